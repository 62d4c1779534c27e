// The main of the widget tests: GoogleTest over the controls' application object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>

#include "controls/Application.h"
#include "tests/support/ControlsFixture.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // Listing the tests (CTest's discovery at build time) needs no window system.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Run by hand, the tests still get the pinned offscreen screen.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen")
    qputenv("QT_QPA_PLATFORM", SOWBROOK_QPA_PLATFORM);
  QApplication::setDesktopSettingsAware(false);
  TControlApplication application(argc, argv);
  application.Title = "Sowbrook";
  controls_harness::PinAppearance();
  return RUN_ALL_TESTS();
}
