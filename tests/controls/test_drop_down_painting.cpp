// The drop-down edit base's pixels: the glyphs, the button painter over every combination of its
// flags, and the edit's own painting probed with grab().
#include <gtest/gtest.h>

#include <QPainter>
#include <memory>
#include <string>

#include "controls/sdiBase.h"
#include "tests/controls/TestDropDownEdit.h"
#include "tests/support/ControlsFixture.h"

namespace {

// The resource name of each stock glyph, all checked by the glyph test below.
const char* const kGlyphNames[] = {"SDICALENDARBUTTON", "SDICOMBONEWBUTTON", "SDICOMBOOLDBUTTON",
                                   "SDIELLIPSISBUTTON", "SDIMEMOBUTTON"};

// Compares RGB only, ignoring the top byte, over an inclusive rectangle.
bool HasColor(const QImage& image, const QRect& area, QRgb color) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) return true;
  return false;
}

QRgb Rgb(TColor color) {
  // A TColor may be a system colour, so it is resolved through the application palette before
  // comparing.
  return ColorToQColor(color, QApplication::palette()).rgb();
}

TEST(ButtonGlyphs, TwoImagesSideBySideOnOlive) {
  for (const char* name : kGlyphNames) {
    SCOPED_TRACE(name);
    const QImage glyph = LoadButtonGlyph(name);
    ASSERT_FALSE(glyph.isNull());
    // A glyph is two equal images side by side, the enabled one on the left, so its width must be
    // even.
    ASSERT_EQ(glyph.width() % 2, 0);
    const int w = glyph.width() / 2;
    const QRect left(0, 0, w, glyph.height());
    const QRect right(w, 0, w, glyph.height());
    // Both halves are drawn on olive, which the button test below checks never shows when painted.
    EXPECT_TRUE(HasColor(glyph, left, qRgb(128, 128, 0)));
    EXPECT_TRUE(HasColor(glyph, left, qRgb(0, 0, 0))) << "the enabled image is black";
    EXPECT_TRUE(HasColor(glyph, right, qRgb(128, 128, 128))) << "the disabled image is grey";
    EXPECT_TRUE(HasColor(glyph, right, qRgb(255, 255, 255)));
    EXPECT_FALSE(HasColor(glyph, right, qRgb(0, 0, 0)));
  }
  // An unknown resource name gives a null image rather than an error.
  EXPECT_TRUE(LoadButtonGlyph("SDINOSUCHBUTTON").isNull());
}

TEST(ButtonGlyphs, EveryStyleLoadsItsGlyphAndARunTimeBitmapIsCustom) {
  TTestDropDownEdit edit;
  const std::pair<TDropDownButtonStyle, const char*> styles[] = {
      {bsCalendar, "SDICALENDARBUTTON"}, {bsComboAuto, "SDICOMBONEWBUTTON"},
      {bsComboNew, "SDICOMBONEWBUTTON"}, {bsComboOld, "SDICOMBOOLDBUTTON"},
      {bsEllipsis, "SDIELLIPSISBUTTON"}, {bsMemo, "SDIMEMOBUTTON"}};
  for (const auto& [style, name] : styles) {
    edit.SetButtonStyle(style);
    EXPECT_EQ(edit.ButtonBitmap(), LoadButtonGlyph(name)) << name;
    // A stock style's glyph is not counted as stored; IsBitmapStored turns true only through
    // SetButtonBitmap.
    EXPECT_FALSE(edit.IsBitmapStored());
  }
  edit.SetButtonStyle(bsCustom);
  EXPECT_TRUE(edit.ButtonBitmap().isNull());
  edit.SetButtonStyle(bsMemo);
  // Setting a bitmap switches the style to bsCustom, whatever style was set before.
  edit.SetButtonBitmap(LoadButtonGlyph("SDIELLIPSISBUTTON"));
  EXPECT_EQ(edit.ButtonStyle(), bsCustom);
  EXPECT_TRUE(edit.IsBitmapStored());
  EXPECT_EQ(edit.ButtonBitmap(), LoadButtonGlyph("SDIELLIPSISBUTTON"));
}

// ---- DrawButton ----

struct TFrameExpectation {
  TColor OuterTop, OuterBottom;  // pixels (0, 0) and (w-1, h-1)
  TColor InnerTop, InnerBottom;  // pixels (1, 1) and (w-2, h-2)
};

// The order of the tests decides the case: an unpressed non-flat button is always raised whatever
// hot and sunken are; hot matters only when unpressed and flat; sunken only when pressed and not
// flat.
TFrameExpectation ExpectedFrames(bool pressed, bool hot, bool flat, bool sunken) {
  if (!pressed && !flat) return {cl3DLight, clWindowFrame, clBtnHighlight, clBtnShadow};
  if (!pressed && hot) return {clBtnHighlight, clBtnShadow, clBtnFace, clBtnFace};
  if (!pressed) return {clBtnFace, clBtnFace, clBtnFace, clBtnFace};
  if (flat) return {clBtnShadow, clBtnHighlight, clBtnFace, clBtnFace};
  if (sunken) return {clBtnShadow, clBtnHighlight, clWindowFrame, cl3DLight};
  return {clBtnShadow, clBtnShadow, clBtnFace, clBtnFace};
}

// The bounding box of the pixels of `color` inside the frames (two pixels in).
QRect BoxOf(const QImage& image, QRgb color) {
  // A default QRect is empty, and uniting it with each matching pixel grows the box; it stays
  // empty if no pixel matches.
  QRect box;
  for (int y = 2; y < image.height() - 2; ++y)
    for (int x = 2; x < image.width() - 2; ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(DrawButtonProbe, EveryCombinationOfPressedFlatHotSunkenAndGlyph) {
  const QImage glyph = LoadButtonGlyph("SDICOMBONEWBUTTON");  // 16 x 5: ink 7 x 4 per half
  const QPalette palette = QApplication::palette();
  // Six flags give 64 combinations, bit 0 for pressed up to bit 5 for enabled.
  for (int bits = 0; bits < 64; ++bits) {
    const bool pressed = bits & 1, hot = bits & 2, flat = bits & 4, sunken = bits & 8;
    const bool withGlyph = bits & 16, enabled = bits & 32;
    SCOPED_TRACE("pressed " + std::to_string(pressed) + " hot " + std::to_string(hot) + " flat " +
                 std::to_string(flat) + " sunken " + std::to_string(sunken) + " glyph " +
                 std::to_string(withGlyph) + " enabled " + std::to_string(enabled));
    QImage image(21, 17, QImage::Format_RGB32);
    // Magenta marks any pixel DrawButton leaves unpainted.
    image.fill(qRgb(255, 0, 255));
    {
      QPainter p(&image);
      DrawButton({0, 0, 21, 17}, p, palette, withGlyph ? &glyph : nullptr, clRed, enabled, pressed,
                 hot, flat, sunken);
    }
    const TFrameExpectation f = ExpectedFrames(pressed, hot, flat, sunken);
    EXPECT_EQ(image.pixel(0, 0), Rgb(f.OuterTop));
    EXPECT_EQ(image.pixel(20, 16), Rgb(f.OuterBottom));
    EXPECT_EQ(image.pixel(1, 1), Rgb(f.InnerTop));
    EXPECT_EQ(image.pixel(19, 15), Rgb(f.InnerBottom));
    EXPECT_FALSE(HasColor(image, image.rect(), qRgb(255, 0, 255))) << "all of it is painted";
    EXPECT_FALSE(HasColor(image, image.rect(), qRgb(128, 128, 0))) << "olive never shows";
    // The glyph's ink is black when enabled and grey when disabled.
    const QRect ink = BoxOf(image, enabled ? qRgb(0, 0, 0) : qRgb(128, 128, 128));
    if (!withGlyph) {
      // Without a glyph no black ink is expected, checked only when enabled.
      EXPECT_TRUE(ink.isEmpty() || !enabled);
      continue;
    }
    // The half is 8 x 5 (the art and its shadow's room): centred at ((21-8)/2, (17-5)/2).
    const int shift = pressed ? 1 : 0;
    // The 8 x 5 half centres at (21 - 8) / 2 = 6 and (17 - 5) / 2 = 6; its 7 x 4 ink starts there,
    // and a press shifts it by one pixel to (7, 7).
    EXPECT_EQ(ink, QRect(6 + shift, 6 + shift, 7, 4));
    if (!enabled) {
      // The disabled glyph also has its white pixels drawn.
      EXPECT_TRUE(HasColor(image, image.rect(), qRgb(255, 255, 255)));
    }
  }
}

// ---- The edit's painting ----

class DropDownPainting : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // Qt Test's widget double click leaves its button down in Qt Test's own state; no press of
    // an earlier test may reach these.
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    FWindow = std::make_unique<QWidget>();
    FWindow->setGeometry(100, 100, 300, 120);
    E = new TTestDropDownEdit(FWindow.get());
    E->setGeometry(10, 10, 150, 24);
    B = new QLineEdit(FWindow.get());
    B->setGeometry(10, 60, 150, 24);
    E->SetText("Peas");
    ShowActive(*FWindow);
  }
  void TearDown() override {
    FWindow.reset();
    ControlsTest::TearDown();
  }
  void Focus(QWidget* w) {
    w->setFocus();
    QApplication::processEvents();
  }
  // The edit's pixels, with the caret parked off the text (after it).
  QImage Grab() {
    QApplication::processEvents();
    // Converted to RGB32 so the pixels compare equal with the images DrawButton paints directly.
    return E->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The button as DrawButton paints it alone.
  QImage ButtonAlone(const TRect& r) {
    QImage image(r.Width(), r.Height(), QImage::Format_RGB32);
    QPainter p(&image);
    // Not pressed, not hot, not flat and not sunken.
    DrawButton({0, 0, r.Width(), r.Height()}, p, E->palette(), &E->ButtonBitmap(), clBtnFace,
               E->isEnabled(), false, false, false, false);
    return image;
  }
  // The text's area inside the frame, from x 3 up to the caret at the text's end (left out).
  QRect TextArea(const std::string& text) {
    const int w = E->fontMetrics().horizontalAdvance(QString::fromLatin1(text.c_str()));
    // Starts at x 3 and y 4 with a height of 16; the width is the text's advance, ending where the
    // caret sits.
    return QRect(3, 4, w, 16);
  }

  std::unique_ptr<QWidget> FWindow;
  TTestDropDownEdit* E = nullptr;
  QLineEdit* B = nullptr;
};

TEST_F(DropDownPainting, TheTextNeverRunsUnderTheButton) {
  for (bool focused : {true, false}) {
    SCOPED_TRACE(focused ? "focused" : "unfocused");
    Focus(focused ? static_cast<QWidget*>(E) : B);
    // Forty W's are far wider than the edit, so any text not kept out of the button would show in
    // its pixels.
    E->SetText(std::string(40, 'W'));
    E->SetSelStart(40);
    const TRect r = E->ButtonRect();
    // 150 - 2 - 16 = 132: the button is 16 pixels wide inside a 2-pixel frame, from y 2 to y 22.
    ASSERT_EQ(r, (TRect{150 - 2 - 16, 2, 148, 22}));
    const QImage image = Grab();
    // The button's pixels match the button painted alone, so no text leaked under it.
    EXPECT_EQ(image.copy(r.ToQRect()), ButtonAlone(r));
    EXPECT_FALSE(HasColor(image, image.rect(), qRgb(128, 128, 0)));
  }
}

TEST_F(DropDownPainting, UnfocusedTextIsPaintedWhereTheFocusedEditPaintsIt) {
  Focus(E);
  E->SetSelStart(4);
  const QImage focused = Grab();
  Focus(B);
  const QImage unfocused = Grab();
  const QRect area = TextArea("Peas");
  // Same pixels in the text area, so the unfocused edit neither moves nor changes its text.
  EXPECT_EQ(unfocused.copy(area), focused.copy(area));
  EXPECT_TRUE(HasColor(unfocused, area, Rgb(clWindowText)));

  // The display text of a subclass, in the same place.
  E->DisplayWhenUnfocused = "Beans";
  const QImage display = Grab();
  Focus(E);
  E->SetText("Beans");
  E->SetSelStart(5);
  const QImage beans = Grab();
  EXPECT_EQ(display.copy(TextArea("Beans")), beans.copy(TextArea("Beans")));
}

TEST_F(DropDownPainting, DisabledTextIsGrey) {
  E->setEnabled(false);
  const QImage image = Grab();
  const QRect area = TextArea("Peas");
  EXPECT_TRUE(HasColor(image, area, qRgb(128, 128, 128)));
  EXPECT_FALSE(HasColor(image, area, Rgb(clWindowText)));
  const TRect r = E->ButtonRect();
  EXPECT_TRUE(HasColor(image, r.ToQRect(), qRgb(128, 128, 128))) << "the disabled glyph";
  EXPECT_FALSE(HasColor(image, r.ToQRect(), qRgb(0, 0, 0)));
}

TEST_F(DropDownPainting, FocusedButtonDisplayShowsOnlyWhileFocusedOrDroppedDown) {
  E->SetButtonDisplay(bdFocused);
  Focus(B);
  // With bdFocused and the edit unfocused the button has no rectangle, no face is painted and no
  // right margin is reserved.
  EXPECT_TRUE(E->ButtonRect().IsEmpty());
  const QRect where(150 - 2 - 16, 2, 16, 20);
  EXPECT_FALSE(HasColor(Grab(), where, Rgb(clBtnFace)));
  EXPECT_EQ(E->textMargins().right(), 0);
  Focus(E);
  EXPECT_EQ(E->ButtonRect().ToQRect(), where);
  EXPECT_GT(E->textMargins().right(), 0) << "the text keeps out of the button";
  EXPECT_TRUE(HasColor(Grab(), where, Rgb(clBtnFace)));
  Focus(B);
  EXPECT_TRUE(E->ButtonRect().IsEmpty());
  E->DropDown(dsUserAction);  // takes the focus as it opens
  EXPECT_FALSE(E->ButtonRect().IsEmpty());
  Focus(B);
  // Moving the focus away closes the list, and the button goes with it.
  EXPECT_FALSE(E->DroppedDown());
  EXPECT_TRUE(E->ButtonRect().IsEmpty());
}

}  // namespace
