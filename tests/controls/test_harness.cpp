// The harness itself: the pinned screen, look and clock, and a control shown offscreen, typed
// into and grabbed.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QScreen>
#include <QVBoxLayout>

#include "controls/WidgetText.h"
#include "tests/controls/TestControls.h"
#include "tests/support/ControlsFixture.h"

namespace {

using Harness = ControlsTest;

// Every check here runs before any control is made, so a failure points at the fixture's setup
// rather than at a control. The palette check requires the application palette to be exactly
// Fusion's standard one, with no colours overridden.
TEST_F(Harness, ScreenStyleFontAndClockArePinned) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(QGuiApplication::screens().size(), 1);
  EXPECT_EQ(screen->geometry(), QRect(0, 0, 1024, 768));
  EXPECT_EQ(screen->logicalDotsPerInch(), 96.0);
  EXPECT_EQ(screen->devicePixelRatio(), 1.0);
  EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
  EXPECT_EQ(QApplication::palette(), QApplication::style()->standardPalette());
  const QFontInfo font(QApplication::font());
  EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(font.pixelSize(), controls_harness::kFontPixelSize);
  EXPECT_EQ(Date(), EncodeDate(2024, 5, 15));
  EXPECT_EQ(Now(), controls_harness::PinnedNow());
}

// The edit is a child of the stack-allocated window, so the window deletes it on return and the
// test needs no delete of its own.
TEST_F(Harness, ControlIsShownTypedIntoAndGrabbed) {
  QWidget window;
  auto* edit = new TTestEdit(&window);
  edit->setGeometry(10, 10, 200, 24);
  window.resize(300, 100);
  ShowActive(window);
  // Equal frame and client geometry means the shown window has no decoration, so widget and window
  // coordinates differ only by the widget's own offset.
  EXPECT_EQ(window.frameGeometry(), window.geometry()) << "no frame margins";
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("Sow peas"));
  EXPECT_EQ(QStringToAnsi(edit->text()), "Sow peas");

  // At a device pixel ratio of 1, grab() yields an image the size of the edit's geometry, so image
  // pixels are widget pixels: (190, 12) lies 10 pixels from the right edge, half-way down.
  const QImage image = edit->grab().toImage();
  ASSERT_EQ(image.size(), QSize(200, 24));
  // Right of the text, inside the frame: the edit's background.
  EXPECT_EQ(image.pixelColor(190, 12), ColorToQColor(clWindow, edit->palette()));
}

}  // namespace
