#include "controls/Application.h"

#include "controls/FocusExit.h"
#include "controls/Guard.h"

namespace {
TApplication* GApplication = nullptr;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  GApplication = this;
  InstallFocusExits();
}

TApplication::~TApplication() {
  GApplication = nullptr;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool result = true;  // an event whose handling raised counts as handled
  GuardedCall([&] {
    if (FocusExitsBeforeEvent(receiver, event)) return;
    result = QApplication::notify(receiver, event);
  });
  return result;
}

TApplication* Application() {
  return GApplication;
}

std::string ApplicationTitle() {
  return GApplication ? GApplication->Title : std::string();
}
