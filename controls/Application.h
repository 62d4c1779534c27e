// The application object of a program that uses the controls (the class library's Application).
// A program may derive its own application object from it (and must, to use the controls).
//
// Exactly one exists, created first thing in main (or in the test harness's main) and destroyed
// last. It
//   - delivers every event through the event guard (controls/Guard.h): notify is the backstop
//     that keeps an exception from code outside the library out of Qt's frames;
//   - asks the active control's exit before a Tab key or a mouse press moves the focus, and
//     follows every focus change (controls/FocusExit.h);
//   - hands exceptions to the installed exception handler (controls/Services.h).
#pragma once

#include <QApplication>
#include <string>

class Exception;

class TControlApplication : public QApplication {
 public:
  // Requires: argc and argv live as long as the application (Qt's rule).
  TControlApplication(int& argc, char** argv);
  ~TControlApplication() override;
  TControlApplication(const TControlApplication&) = delete;
  TControlApplication& operator=(const TControlApplication&) = delete;

  bool notify(QObject* receiver, QEvent* event) override;

  // The caption of the exception handler's message box (8-bit).
  std::string Title;
};

// The application object, or null when there is none.
TControlApplication* ControlApplication();
// Its Title, or an empty text when there is no application object.
std::string ApplicationTitle();
