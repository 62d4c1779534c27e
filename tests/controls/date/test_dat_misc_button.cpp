// The date controls' own button painter, probed pixel by pixel on a grabbed paint box: black in
// the glyph shows the face colour, the glyph sits one pixel right of centre (one more right and
// down when pressed), the glyph is kept out of the final fill, and the frames follow the flags.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "controls/Graphics.h"
#include "controls/date/DatMiscButton.h"
#include "tests/controls/TestControls.h"
#include "tests/support/ControlsFixture.h"

namespace {

using DatButton = ControlsTest;

constexpr TColor kFace = clAqua;
constexpr TColor kWhite = clWhite;
constexpr TColor kRed = clRed;
constexpr TColor kBlue = clBlue;

// Two 5 x 5 glyphs side by side. Enabled (left): white with a black top-left pixel and a red
// centre; disabled (right): blue.
QImage Glyph() {
  QImage image(10, 5, QImage::Format_RGB32);
  image.fill(QColor(255, 255, 255));
  for (int y = 0; y < 5; ++y) {
    for (int x = 5; x < 10; ++x) image.setPixelColor(x, y, QColor(0, 0, 255));
  }
  image.setPixelColor(0, 0, QColor(0, 0, 0));
  image.setPixelColor(2, 2, QColor(255, 0, 0));
  return image;
}

struct TFlags {
  bool Glyph = true, Enabled = true, Pressed = false, Hot = false, Flat = false, Sunken = false;
};

struct TProbe {
  int X, Y;
  TColor Expected;
};

struct TCase {
  const char* Name;
  TFlags Flags;
  std::vector<TProbe> Probes;
};

TEST_F(DatButton, GlyphFillAndFramesByFlags) {
  // The button is 21 x 15: the 5 x 5 glyph's left edge is (21 - 5) / 2 + 1 = 9, its top
  // (15 - 5) / 2 = 5.
  const TCase cases[] = {
      {"raised",
       {},
       {{0, 0, cl3DLight}, {20, 14, clWindowFrame}, {20, 0, clWindowFrame}, {1, 1, clBtnHighlight},
        {19, 13, clBtnShadow}, {9, 5, kFace}, {10, 5, kWhite}, {11, 7, kRed}, {13, 9, kWhite},
        {8, 7, kFace}, {14, 7, kFace}, {2, 2, kFace}, {18, 12, kFace}}},
      {"pressed: one shadow frame, the glyph one more right and down",
       {.Pressed = true},
       {{0, 0, clBtnShadow}, {20, 14, clBtnShadow}, {1, 1, kFace}, {10, 6, kFace}, {11, 6, kWhite},
        {12, 8, kRed}, {9, 5, kFace}, {19, 13, kFace}}},
      {"pressed and sunken",
       {.Pressed = true, .Sunken = true},
       {{0, 0, clBtnShadow}, {20, 14, clBtnHighlight}, {1, 1, clWindowFrame}, {19, 13, cl3DLight},
        {2, 2, kFace}, {12, 8, kRed}}},
      {"flat, not hot: no frame",
       {.Flat = true},
       {{0, 0, kFace}, {20, 14, kFace}, {11, 7, kRed}}},
      {"flat and hot: raised",
       {.Hot = true, .Flat = true},
       {{0, 0, clBtnHighlight}, {20, 14, clBtnShadow}, {1, 1, kFace}}},
      {"flat and pressed: lowered",
       {.Pressed = true, .Flat = true},
       {{0, 0, clBtnShadow}, {20, 14, clBtnHighlight}, {1, 1, kFace}, {12, 8, kRed}}},
      {"disabled glyph from the right half",
       {.Enabled = false},
       {{9, 5, kBlue}, {11, 7, kBlue}, {13, 9, kBlue}, {8, 7, kFace}}},
      {"no glyph: the face is the button colour",
       {.Glyph = false},
       {{0, 0, cl3DLight}, {2, 2, clBtnFace}, {11, 7, clBtnFace}, {18, 12, clBtnFace}}},
  };
  const QImage glyph = Glyph();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget window;
    auto* box = new TPaintBox(&window);
    box->setGeometry(0, 0, 21, 15);
    box->OnPaint = [&](QPainter& painter) {
      painter.fillRect(0, 0, 21, 15, QColor(1, 2, 3));  // anything not painted would show
      DatMisc::DrawButton(TRect{0, 0, 21, 15}, painter, box->palette(), c.Flags.Glyph ? &glyph : nullptr, kFace,
                          c.Flags.Enabled, c.Flags.Pressed, c.Flags.Hot, c.Flags.Flat, c.Flags.Sunken);
      // The painter's clip is back: this pixel lies inside the glyph.
      painter.fillRect(12, 6, 1, 1, QColor(0, 255, 0));
    };
    ShowActive(window);
    const QImage image = box->grab().toImage();
    for (const TProbe& p : c.Probes) {
      EXPECT_EQ(image.pixelColor(p.X, p.Y).rgb(), ColorToQColor(p.Expected, box->palette()).rgb())
          << "at " << p.X << "," << p.Y;
    }
    EXPECT_EQ(image.pixelColor(12, 6).rgb(), QColor(0, 255, 0).rgb()) << "clip restored";
  }
}

TEST_F(DatButton, AdjustColorsSwapsForLowered) {
  TColor top = clNone, bottom = clNone;
  DatMisc::AdjustColors(bvRaised, top, bottom);
  EXPECT_EQ(top, clBtnHighlight);
  EXPECT_EQ(bottom, clBtnShadow);
  DatMisc::AdjustColors(bvLowered, top, bottom);
  EXPECT_EQ(top, clBtnShadow);
  EXPECT_EQ(bottom, clBtnHighlight);
  DatMisc::AdjustColors(bvNone, top, bottom);
  EXPECT_EQ(top, clBtnHighlight);
}

}  // namespace
