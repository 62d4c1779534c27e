// System colours through the palette, fixed colours, and 3D frames probed pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "controls/Graphics.h"
#include "tests/controls/TestControls.h"
#include "tests/support/ControlsFixture.h"

namespace {

using Graphics = ControlsTest;

// Pixels compare as 8-bit RGB: a palette colour may carry more precision than a grabbed pixel.
QRgb Rgb(const QColor& color) {
  // QColor::rgb() gives 8-bit channels with alpha forced opaque, so a palette colour and a grabbed
  // pixel compare on red, green and blue alone.
  return color.rgb();
}

TEST_F(Graphics, SystemColoursComeFromThePalette) {
  struct TCase {
    TColor Color;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
  };
  const TCase cases[] = {
      {clBtnFace, QPalette::Active, QPalette::Button},
      {clBtnHighlight, QPalette::Active, QPalette::Light},
      {clBtnShadow, QPalette::Active, QPalette::Dark},
      {cl3DLight, QPalette::Active, QPalette::Midlight},
      {clWindowFrame, QPalette::Active, QPalette::Shadow},
      {clHighlight, QPalette::Active, QPalette::Highlight},
      {clHighlightText, QPalette::Active, QPalette::HighlightedText},
      {clWindow, QPalette::Active, QPalette::Base},
      {clWindowText, QPalette::Active, QPalette::Text},
      {clGrayText, QPalette::Disabled, QPalette::Text},
  };
  // A palette whose every role differs shows that each colour takes its own role.
  QPalette palette;
  // Each group and role gets its own colour: the first role of the Active group is (10, 245, 5),
  // the next (13, 242, 6). The first channel grows by 3 each time, so no two entries are equal
  // while it stays below 256.
  int shade = 10;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled, QPalette::Inactive}) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      palette.setColor(group, static_cast<QPalette::ColorRole>(role),
                       QColor(shade, 255 - shade, shade / 2));
      shade += 3;
    }
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Color & 0xFF);
    EXPECT_EQ(ColorToQColor(c.Color, palette), palette.color(c.Group, c.Role));
    const QColor qt = palette.color(c.Group, c.Role);
    // ColorToRGB must agree with ColorToQColor, packing the same palette colour through RGBColor.
    EXPECT_EQ(ColorToRGB(c.Color, palette), RGBColor(qt.red(), qt.green(), qt.blue()));
  }
  // A system colour with no palette role mapped to it falls back to opaque black rather than
  // raising.
  EXPECT_EQ(ColorToQColor(SystemColor(99), palette), QColor(0, 0, 0))
      << "an unknown system colour is black";
}

TEST_F(Graphics, FixedColoursAreBlueGreenRed) {
  struct TCase {
    TColor Color;
    QColor Expected;
  };
  // The last case shows the byte order: 0x00332211 is red 0x11, green 0x22, blue 0x33, so red sits
  // in the low byte.
  const TCase cases[] = {{clBlack, QColor(0, 0, 0)},
                         {clOlive, QColor(128, 128, 0)},
                         {clNavy, QColor(0, 0, 128)},
                         {clRed, QColor(255, 0, 0)},
                         {clBlue, QColor(0, 0, 255)},
                         {clSilver, QColor(192, 192, 192)},
                         {0x00332211, QColor(0x11, 0x22, 0x33)}};
  const QPalette palette = QApplication::palette();
  for (const TCase& c : cases) {
    EXPECT_EQ(ColorToQColor(c.Color, palette), c.Expected) << std::hex << c.Color;
    // A fixed colour passes through ColorToRGB unchanged, because it already is an RGB value.
    EXPECT_EQ(ColorToRGB(c.Color, palette), c.Color);
  }
  // clNone becomes a fully transparent QColor, and ColorToRGB hands it back as it came.
  EXPECT_EQ(ColorToQColor(clNone, palette).alpha(), 0);
  EXPECT_EQ(ColorToRGB(clNone, palette), clNone);
}

// Paints a 20 x 12 box filled with clBtnFace inside two frames and probes it.
TEST_F(Graphics, Frame3DRingsOnTheScreen) {
  QWidget window;
  auto* box = new TPaintBox(&window);
  box->setGeometry(0, 0, 20, 12);
  TRect inner;
  box->OnPaint = [&](QPainter& painter) {
    TRect rect{0, 0, 20, 12};
    // Each Frame3D call draws one ring and shrinks rect by the width: {0,0,20,12} becomes
    // {1,1,19,11} after the first ring and {2,2,18,10} after the second. FillRect then fills only
    // what is left.
    Frame3D(painter, box->palette(), rect, cl3DLight, clWindowFrame, 1);
    Frame3D(painter, box->palette(), rect, clBtnHighlight, clBtnShadow, 1);
    FillRect(painter, box->palette(), rect, clBtnFace);
    inner = rect;
  };
  ShowActive(window);
  // grab() renders the box off its own widget, so the probes read what OnPaint drew.
  const QImage image = box->grab().toImage();
  EXPECT_EQ(inner, (TRect{2, 2, 18, 10})) << "each ring shrinks the rectangle by one";

  struct TProbe {
    int X, Y;
    TColor Expected;
    const char* Where;
  };
  // The right and bottom coordinates are exclusive, so 19 and 11 are the outermost pixels. The
  // top-right and bottom-left corners belong to the bottom colour, not the top one.
  const TProbe probes[] = {
      {0, 0, cl3DLight, "outer top-left corner"},
      {10, 0, cl3DLight, "outer top"},
      {0, 6, cl3DLight, "outer left"},
      {19, 0, clWindowFrame, "outer top-right corner: bottom colour"},
      {0, 11, clWindowFrame, "outer bottom-left corner: bottom colour"},
      {19, 6, clWindowFrame, "outer right"},
      {10, 11, clWindowFrame, "outer bottom"},
      {1, 1, clBtnHighlight, "inner top-left"},
      {10, 1, clBtnHighlight, "inner top"},
      {18, 1, clBtnShadow, "inner top-right corner"},
      {1, 10, clBtnShadow, "inner bottom-left corner"},
      {18, 10, clBtnShadow, "inner bottom-right"},
      {2, 2, clBtnFace, "face"},
      {17, 9, clBtnFace, "face"},
  };
  for (const TProbe& p : probes) {
    EXPECT_EQ(Rgb(image.pixelColor(p.X, p.Y)), Rgb(ColorToQColor(p.Expected, box->palette())))
        << p.Where << " at " << p.X << "," << p.Y;
  }
}

TEST_F(Graphics, BevelsTakeTheirColoursAndNoneDrawsNothing) {
  struct TCase {
    TBevelCut Bevel;
    TColor Top, Bottom;
    TRect After;
  };
  // A width of 2 shrinks the 10 x 10 rectangle to {2,2,8,8}. By this table bvSpace draws like
  // bvRaised, while bvNone leaves both the rectangle and every pixel untouched.
  const TCase cases[] = {
      {bvRaised, clBtnHighlight, clBtnShadow, {2, 2, 8, 8}},
      {bvSpace, clBtnHighlight, clBtnShadow, {2, 2, 8, 8}},
      {bvLowered, clBtnShadow, clBtnHighlight, {2, 2, 8, 8}},
      {bvNone, clWhite, clWhite, {0, 0, 10, 10}},
  };
  const QPalette palette = QApplication::palette();
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Bevel));
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TRect rect{0, 0, 10, 10};
    DrawBevel(painter, palette, rect, c.Bevel, 2);
    painter.end();
    EXPECT_EQ(rect, c.After);
    // Columns 0 and 1 are the two rings of the left edge, and column 9 and row 8 lie on the right
    // and bottom rings.
    EXPECT_EQ(Rgb(image.pixelColor(0, 4)), Rgb(ColorToQColor(c.Top, palette)));
    EXPECT_EQ(Rgb(image.pixelColor(1, 4)), Rgb(ColorToQColor(c.Top, palette))) << "second ring";
    EXPECT_EQ(Rgb(image.pixelColor(9, 4)), Rgb(ColorToQColor(c.Bottom, palette)));
    EXPECT_EQ(Rgb(image.pixelColor(4, 8)), Rgb(ColorToQColor(c.Bottom, palette)));
    // The centre stays white, since DrawBevel draws rings only and fills nothing inside them.
    EXPECT_EQ(Rgb(image.pixelColor(5, 5)), Rgb(QColor(Qt::white)));
  }
}

}  // namespace
