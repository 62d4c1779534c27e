/*
 * Publishes the single application object through a file-level pointer for ControlApplication and
 * ApplicationTitle, and runs every event delivery inside the event guard, giving the focus exits
 * the first look at it.
 */
#include "controls/Application.h"

#include "controls/FocusExit.h"
#include "controls/Guard.h"

namespace {
TControlApplication* GApplication = nullptr;
}

TControlApplication::TControlApplication(int& argc, char** argv) : QApplication(argc, argv) {
  GApplication = this;
  InstallFocusExits();
}

TControlApplication::~TControlApplication() {
  // Cleared so that ControlApplication and ApplicationTitle report no application once it is gone.
  GApplication = nullptr;
}

bool TControlApplication::notify(QObject* receiver, QEvent* event) {
  bool result = true;  // an event whose handling raised counts as handled
  GuardedCall([&] {
    // A true answer stops delivery here: Qt never sees the event, and it counts as handled.
    if (FocusExitsBeforeEvent(receiver, event)) return;
    result = QApplication::notify(receiver, event);
  });
  return result;
}

TControlApplication* ControlApplication() {
  return GApplication;
}

std::string ApplicationTitle() {
  return GApplication ? GApplication->Title : std::string();
}
