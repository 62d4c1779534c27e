/*
 * Checks the pinned environment the app tests run in: the offscreen platform with a single screen
 * of the harness's fixed size, the program's own application object, and a fixed font family,
 * point size and locale.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include "app/Application.h"
#include "tests/app/harness/AppHarness.h"

TEST(AppHarness, RunsOnTheOffscreenPlatformWithThePinnedScreen) {
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  EXPECT_EQ(QGuiApplication::primaryScreen()->size(),
            QSize(kHarnessScreenWidth, kHarnessScreenHeight));
  // Exactly one screen, so every window lands on the pinned primary screen.
  EXPECT_EQ(QGuiApplication::screens().size(), 1);
}

TEST(AppHarness, TheOneApplicationObjectIsTheProgramsOwn) {
  ASSERT_NE(Application(), nullptr);
  // The program's application is the one QCoreApplication instance, not a second object.
  EXPECT_EQ(Application(), QCoreApplication::instance());
  EXPECT_EQ(Application()->Title(), "Sowbrook");
}

TEST(AppHarness, FontAndLocaleArePinned) {
  const QFont font = QGuiApplication::font();
  const QFontInfo info(font);
  EXPECT_EQ(info.family(), kHarnessFontFamily);
  EXPECT_EQ(info.pointSize(), kHarnessFontPointSize);
  // DejaVu Sans at 9 points on a 96 dpi screen: 12 pixels, lines of 14.
  EXPECT_EQ(info.pixelSize(), 12);
  EXPECT_EQ(QFontMetrics(font).height(), 14);
  EXPECT_EQ(QLocale().name(), "en_US");
}
