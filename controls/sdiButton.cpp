// The drop-down button: cursors, the painter and the glyphs.
//
// The glyphs are drawn here as pixel art: '#' is the glyph's ink, '.' the transparent olive.
// The disabled image is the same art in the shadow grey with a white copy one pixel down and to
// the right, as disabled glyphs are embossed.
#include <QImage>
#include <QPainter>
#include <cstring>

#include "controls/sdiBase.h"

namespace {

// One glyph as text art, which LoadButtonGlyph finds by Name and GlyphFromArt reads row by row,
// Width characters to a row.
struct TGlyphArt {
  const char* Name;
  int Width;
  int Height;
  const char* Rows;  // Height rows of Width characters
};

// Adjacent string literals are joined, so each entry's Rows is one string of Width times Height
// characters.
constexpr TGlyphArt kGlyphs[] = {
    {"SDICOMBONEWBUTTON", 7, 4,
     "#######"
     ".#####."
     "..###.."
     "...#..."},
    {"SDICOMBOOLDBUTTON", 7, 7,
     "...#..."
     "..###.."
     ".#####."
     "#######"
     "......."
     "......."
     "#######"},
    {"SDIELLIPSISBUTTON", 8, 2,
     "##.##.##"
     "##.##.##"},
    {"SDICALENDARBUTTON", 11, 9,
     "###########"
     "###########"
     "#.........#"
     "#.#.#.#.#.#"
     "#.........#"
     "#.#.#.#.#.#"
     "#.........#"
     "#.#.#.#.#.#"
     "###########"},
    {"SDIMEMOBUTTON", 9, 7,
     "#########"
     "........."
     "#######.."
     "........."
     "#########"
     "........."
     "#####...."},
};

}  // namespace

// Builds an image in two halves: the left holds the enabled glyph in black, and the right holds
// the disabled glyph in grey over a white copy shifted one pixel. Both sit on olive, which
// DrawButton later makes transparent.
QImage GlyphFromArt(int width, int height, const char* rows) {
  // One pixel of room for the disabled image's white copy.
  const int w = width + 1;
  const int h = height + 1;
  // For 7x4 art each half is 8x5 and the whole image 16x5, and the white copy's last column, w +
  // width, still falls inside it.
  QImage image(2 * w, h, QImage::Format_RGB32);
  image.fill(QColor(128, 128, 0));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (rows[y * width + x] != '#') continue;
      image.setPixelColor(x, y, QColor(0, 0, 0));
      image.setPixelColor(w + x + 1, y + 1, QColor(255, 255, 255));
    }
  }
  // The grey pass runs after the white one, so grey wins wherever the shifted white copy overlaps
  // the ink.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (rows[y * width + x] == '#') image.setPixelColor(w + x, y, QColor(128, 128, 128));
    }
  }
  return image;
}

QImage LoadButtonGlyph(const char* name) {
  for (const TGlyphArt& art : kGlyphs) {
    if (std::strcmp(art.Name, name) != 0) continue;
    return GlyphFromArt(art.Width, art.Height, art.Rows);
  }
  // An unknown name gives a null image, which DrawButton treats as no glyph.
  return QImage();
}

Qt::CursorShape CursorShapeOf(TCursor cursor) {
  switch (cursor) {
    case crCross:
      return Qt::CrossCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    case crSizeWE:
      return Qt::SizeHorCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    default:
      return Qt::ArrowCursor;
  }
}

void AdjustColors(TBevelCut bevel, TColor& topColor, TColor& bottomColor) {
  BevelColors(bevel, topColor, bottomColor);
}

void DrawButton(const TRect& rect, QPainter& canvas, const QPalette& palette, const QImage* glyph,
                TColor /*faceColor*/, bool enabledGlyph, bool pressed, bool hot, bool flat,
                bool sunken) {
  canvas.save();
  FillRect(canvas, palette, rect, clBtnFace);
  const bool hasGlyph = glyph && !glyph->isNull();
  if (hasGlyph) {
    // Only half the width is drawn, because the image holds the enabled and disabled glyphs side
    // by side.
    const int w = glyph->width() / 2;
    const int h = glyph->height();
    // The glyph is centred in the rect: a width of 20 and a half-width of 8 give x = Left + 6.
    // Pressing moves it one pixel down and right.
    int x = rect.Left + (rect.Width() - w) / 2;
    int y = rect.Top + (rect.Height() - h) / 2;
    if (pressed) {
      ++x;
      ++y;
    }
    // Converting to ARGB32 lets the olive background be replaced by fully transparent pixels
    // below.
    QImage half = glyph->copy(enabledGlyph ? 0 : w, 0, w, h).convertToFormat(QImage::Format_ARGB32);
    const QRgb olive = qRgb(128, 128, 0);
    for (int py = 0; py < h; ++py) {
      auto* line = reinterpret_cast<QRgb*>(half.scanLine(py));
      for (int px = 0; px < w; ++px) {
        // The alpha byte is masked off so that RGB32 olive, which is stored with alpha 0xFF, still
        // matches.
        if ((line[px] & 0xFFFFFF) == (olive & 0xFFFFFF)) line[px] = 0;
      }
    }
    const QRect clip =
        canvas.hasClipping() ? canvas.clipBoundingRect().toAlignedRect() : rect.ToQRect();
    canvas.setClipRect(rect.ToQRect().intersected(clip));
    canvas.drawImage(x, y, half);
    // The glyph's rect is cut out of the clip, so the frame and face fill below paint around the
    // glyph rather than over it.
    const QRegion rest = QRegion(rect.ToQRect().intersected(clip)).subtracted(QRect(x, y, w, h));
    canvas.setClipRegion(rest);
  }
  TRect r = rect;
  TColor top = clBtnHighlight;
  TColor bottom = clBtnShadow;
  // A raised two-ring frame when neither pressed nor flat. Flat buttons get one raised ring only
  // when hot. Pressed buttons get a lowered ring when flat, an inverted two-ring frame when
  // sunken, and otherwise one shadow ring.
  if (!pressed && !flat) {
    Frame3D(canvas, palette, r, cl3DLight, clWindowFrame, 1);
    Frame3D(canvas, palette, r, clBtnHighlight, clBtnShadow, 1);
  } else if (!pressed && hot) {
    AdjustColors(bvRaised, top, bottom);
    Frame3D(canvas, palette, r, top, bottom, 1);
  } else if (pressed && flat) {
    AdjustColors(bvLowered, top, bottom);
    Frame3D(canvas, palette, r, top, bottom, 1);
  } else if (pressed && sunken) {
    Frame3D(canvas, palette, r, clBtnShadow, clBtnHighlight, 1);
    Frame3D(canvas, palette, r, clWindowFrame, cl3DLight, 1);
  } else if (pressed) {
    Frame3D(canvas, palette, r, clBtnShadow, clBtnShadow, 1);
  }
  if (hasGlyph || !hot) FillRect(canvas, palette, r, clBtnFace);
  // Restores the clip and the other painter state saved at the start.
  canvas.restore();
}
