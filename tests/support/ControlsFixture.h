// The widget tests' harness: a pinned look (Fusion style and palette, DejaVu Sans at a fixed
// pixel size), a pinned clock, and the services' recorders installed for each test.
//
// The screen is pinned by the platform's configuration (tests/controls/screens.json: one
// 1024 x 768 screen at 96 dpi, no frame margins); ControlsMain.cpp creates the application object.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

#include "controls/Application.h"
#include "controls/ServiceRecorders.h"
#include "platform/DateTime.h"

namespace controls_harness {

constexpr int kFontPixelSize = 13;
// The pinned now: Wednesday 2024-05-15 10:30.
inline TDateTime PinnedNow() {
  return EncodeDate(2024, 5, 15) + EncodeTime(10, 30, 0, 0);
}

// Fusion with its own palette, DejaVu Sans at kFontPixelSize pixels. Idempotent.
inline void PinAppearance() {
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  }
  QApplication::setPalette(QApplication::style()->standardPalette());
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(kFontPixelSize);
  QApplication::setFont(font);
}

}  // namespace controls_harness

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls_harness::PinAppearance();
    SetClock([] { return controls_harness::PinnedNow(); });
    FPrevious = SetServices({&Beeps, &Timers, &Screen, &Errors});
  }

  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a test left a window behind";
    SetServices(FPrevious);
    SetClock({});
  }

  // Shows a top-level widget and waits until it is the active window.
  static void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  TBeepRecorder Beeps;
  TManualTimers Timers;
  TFixedScreenMetrics Screen;
  TExceptionRecorder Errors;

 private:
  TServices FPrevious;
};
