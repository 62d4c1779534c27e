/*
 * Installs this object's exception handler into the controls' services for its life, funnels every
 * escaped exception into one message box through HandleException, and offers the lookups of the
 * application object and its main form.
 */
#include "app/Application.h"

#include "app/Services.h"
#include "app/password/PasswordConstants.h"
#include "controls/FocusExit.h"
#include "platform/SysUtils.h"

TApplication::TApplication(int& argc, char** argv)
    : TControlApplication(argc, argv), FTitle(kProductName) {
  TControlApplication::Title = FTitle;
  // SetServices hands back the services it replaced; they are kept and installed again with only
  // the exception handler swapped.
  TServices services = SetServices(TServices{});
  FPreviousControlServices = services;
  services.Exceptions = &FControlExceptions;
  SetServices(services);
}

TApplication::~TApplication() {
  // The handler installed in the constructor is a member of this object, so the earlier services
  // go back before it is destroyed.
  SetServices(FPreviousControlServices);
}

void TApplication::TControlExceptions::HandleException(const Exception& error) noexcept {
  FApplication.HandleException(error);
}

TForm* TApplication::MainForm() const {
  return FMainForm.data();
}

void TApplication::SetMainForm(TForm* form) {
  FMainForm = form;
}

void TApplication::ShowException(const Exception& e) {
  Services().MessageBox(e.Message(), FTitle, kStyleErrorOk);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    // True means the focus exit took the event, and it is not delivered on.
    if (FocusExitsBeforeEvent(receiver, event)) return true;
    return QApplication::notify(receiver, event);
  } catch (const Exception& e) {
    HandleException(e);
  } catch (...) {
    // Exceptions outside the library's family still produce a box, with an empty message.
    HandleException(Exception(""));
  }
  // Reached only after a caught exception.
  return false;
}

void TApplication::HandleException(const Exception& e) {
  try {
    ShowException(e);
  } catch (...) {
  }
}

TApplication* Application() {
  // Null when no QApplication exists or it is not a TApplication.
  return dynamic_cast<TApplication*>(QCoreApplication::instance());
}

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Exception& e) {
    if (TApplication* application = Application()) application->HandleException(e);
  } catch (...) {
    if (TApplication* application = Application()) application->HandleException(Exception(""));
  }
}

bool PostMessageToMainForm(uint32_t msg, intptr_t wParam, intptr_t lParam) {
  const TApplication* application = Application();
  if (application == nullptr) return false;
  return PostMessage(application->MainForm(), msg, wParam, lParam);
}
