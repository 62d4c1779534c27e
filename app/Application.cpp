#include "app/Application.h"

#include "app/password/PasswordConstants.h"

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), FTitle(kProductName) {}

TForm* TApplication::MainForm() const { return FMainForm.data(); }

void TApplication::SetMainForm(TForm* form) { FMainForm = form; }

TApplication* Application() { return dynamic_cast<TApplication*>(QCoreApplication::instance()); }

bool PostMessageToMainForm(uint32_t msg, intptr_t wParam, intptr_t lParam) {
  const TApplication* application = Application();
  if (application == nullptr) return false;
  return PostMessage(application->MainForm(), msg, wParam, lParam);
}
