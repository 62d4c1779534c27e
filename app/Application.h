// TApplication: the application object (a QApplication), standing for the class library's:
// the title, the main form, and the handling of exceptions that escape an event handler.
//
// Exceptions: notify() runs every event's handling inside a guard, so no exception crosses
// Qt's event loop. An exception of the class library's family (Exception and its subclasses,
// platform/SysUtils.h) is shown by ShowException; any other is shown as an Exception with an
// empty message. The event then counts as not handled, and the loop goes on.
//
// There is one TApplication per process (the program's entry or the test harness makes it);
// Application() returns it, or null when the QApplication is not one. Main thread only.
#pragma once

#include <QApplication>
#include <QPointer>
#include <cstdint>
#include <string>

#include "app/Form.h"

class Exception;

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // The caption of ShowException's message box; "Sowbrook" until set.
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) { FTitle = title; }

  // The form that receives the application's private messages; not owned (a QPointer: it reads
  // null once the form is destroyed).
  TForm* MainForm() const;
  void SetMainForm(TForm* form);

  // Shows the exception's message in a message box captioned with Title(), error icon and OK
  // (style 16), through Services().
  virtual void ShowException(const Exception& e);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void ShowGuarded(const Exception& e);

  std::string FTitle;
  QPointer<TForm> FMainForm;
};

TApplication* Application();

// Posts the message to the application's main form; false (nothing posted) when there is no
// application object or no main form.
bool PostMessageToMainForm(uint32_t msg, intptr_t wParam, intptr_t lParam);
