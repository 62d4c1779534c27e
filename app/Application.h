// TApplication: the application object (a QApplication), standing for the class library's:
// the title, the main form, and the handling of exceptions that escape an event handler.
//
// Exceptions: an exception of the class library's family (Exception and its subclasses,
// platform/SysUtils.h) that escapes a handler is shown by ShowException; any other is shown as
// an Exception with an empty message; then the loop goes on. Two guards do it:
//   - RunGuarded, around the program's own handlers that Qt calls (TForm's message table, the
//     slots the forms connect to signals). It catches before the exception reaches any frame
//     of Qt's: Qt is built without exception cleanups, so unwinding through it skips its
//     destructors (it leaks the event being delivered and can leave a widget half changed, a
//     button held down).
//   - notify(), around the delivery of every event, as the last resort: nothing crosses Qt's
//     event loop. The event then counts as not handled.
// The edit controls (controls/) guard their own events and hand what escapes them to the
// controls' exception handler, which this object installs for its life: those exceptions are
// shown by ShowException too. It is the controls' application object as well
// (TControlApplication, controls/Application.h), so the controls' exits run (controls/FocusExit.h):
// notify asks the active control's exit before a Tab key or a mouse press moves the focus.
//
// There is one TApplication per process (the program's entry or the test harness makes it);
// Application() returns it, or null when the QApplication is not one. Main thread only.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "app/Form.h"
#include "controls/Application.h"
#include "controls/Services.h"

class Exception;

class TApplication : public TControlApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // The caption of ShowException's message box; "Sowbrook" until set.
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) {
    FTitle = title;
    TControlApplication::Title = title;
  }

  // The form that receives the application's private messages; not owned (a QPointer: it reads
  // null once the form is destroyed).
  TForm* MainForm() const;
  void SetMainForm(TForm* form);

  // Shows the exception's message in a message box captioned with Title(), error icon and OK
  // (style 16), through Services().
  virtual void ShowException(const Exception& e);

  // ShowException, dropping whatever escapes from showing (a modal box runs events of its own).
  void HandleException(const Exception& e);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  // Hands the controls' exceptions to HandleException.
  class TControlExceptions : public IExceptionHandler {
   public:
    explicit TControlExceptions(TApplication& application) : FApplication(application) {}
    void HandleException(const Exception& error) noexcept override;

   private:
    TApplication& FApplication;
  };

  std::string FTitle;
  TControlExceptions FControlExceptions{*this};
  TServices FPreviousControlServices;
  QPointer<TForm> FMainForm;
};

TApplication* Application();

// Runs the handler; an exception that escapes it goes to the application object's
// HandleException (with no application object it is dropped) and no further.
void RunGuarded(const std::function<void()>& handler);

// Posts the message to the application's main form; false (nothing posted) when there is no
// application object or no main form.
bool PostMessageToMainForm(uint32_t msg, intptr_t wParam, intptr_t lParam);
