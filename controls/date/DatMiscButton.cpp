/*
 * Paints a date-control button from a background fill, an optional glyph, frames and a last fill,
 * with AdjustColors giving the bevel colours for flat frames. The glyph is one half of a two-glyph
 * image with its black pixels recoloured. It is cut out of the clip so that frames and fills
 * painted later leave it alone. The painter is saved first and restored last, so the clip change
 * stays inside DrawButton.
 */
#include "controls/date/DatMiscButton.h"

#include <QRegion>
#include <utility>

namespace DatMisc {

void AdjustColors(TBevelCut bevel, TColor& topColor, TColor& bottomColor) {
  topColor = clBtnHighlight;
  bottomColor = clBtnShadow;
  if (bevel == bvLowered) std::swap(topColor, bottomColor);
}

namespace {

// The glyph's pixels with black replaced by `face`.
QImage GlyphWithFace(const QImage& glyph, bool enabledGlyph, const QColor& face) {
  const int width = glyph.width() / 2;
  QImage part = glyph.copy(enabledGlyph ? 0 : width, 0, width, glyph.height())
                    .convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < part.height(); ++y) {
    for (int x = 0; x < part.width(); ++x) {
      // The mask drops the alpha byte, so every pixel whose colour is black takes the face colour,
      // including that colour's own alpha, whatever its alpha was.
      if ((part.pixel(x, y) & 0x00FFFFFFu) == 0) part.setPixel(x, y, face.rgba());
    }
  }
  return part;
}

}  // namespace

void DrawButton(const TRect& rect, QPainter& painter, const QPalette& palette, const QImage* glyph,
                TColor faceColor, bool enabledGlyph, bool pressed, bool hot, bool flat, bool sunken) {
  painter.save();
  FillRect(painter, palette, rect, clBtnFace);
  TColor brush = clBtnFace;
  // Each half must be at least one pixel wide; without a usable glyph nothing is drawn and the
  // brush stays clBtnFace.
  if (glyph != nullptr && !glyph->isNull() && glyph->width() >= 2) {
    const int width = glyph->width() / 2;
    const int height = glyph->height();
    // With a 20-pixel rectangle and an 8-pixel half, left is Left + 6 + 1, that is Left + 7.
    int left = rect.Left + (rect.Width() - width) / 2 + 1;
    int top = rect.Top + (rect.Height() - height) / 2;
    if (pressed) {
      ++left;
      ++top;
    }
    painter.drawImage(left, top, GlyphWithFace(*glyph, enabledGlyph, ColorToQColor(faceColor, palette)));
    brush = faceColor;
    // Intersecting keeps any clip the caller set, and the restore at the end removes the hole
    // again.
    QRegion clip(rect.ToQRect());
    clip -= QRegion(left, top, width, height);
    painter.setClipRegion(clip, Qt::IntersectClip);
  }
  TRect inner = rect;
  TColor topColor = clBtnHighlight, bottomColor = clBtnShadow;
  if (!pressed) {
    if (!flat) {
      Frame3D(painter, palette, inner, cl3DLight, clWindowFrame, 1);
      Frame3D(painter, palette, inner, clBtnHighlight, clBtnShadow, 1);
    } else if (hot) {
      DatMisc::AdjustColors(bvRaised, topColor, bottomColor);
      Frame3D(painter, palette, inner, topColor, bottomColor, 1);
    }
  } else if (flat) {
    DatMisc::AdjustColors(bvLowered, topColor, bottomColor);
    Frame3D(painter, palette, inner, topColor, bottomColor, 1);
  } else if (sunken) {
    Frame3D(painter, palette, inner, clBtnShadow, clBtnHighlight, 1);
    Frame3D(painter, palette, inner, clWindowFrame, cl3DLight, 1);
  } else {
    Frame3D(painter, palette, inner, clBtnShadow, clBtnShadow, 1);
  }
  FillRect(painter, palette, inner, brush);
  painter.restore();
}

}  // namespace DatMisc
