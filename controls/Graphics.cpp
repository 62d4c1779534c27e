/*
 * Turns class-library colours into Qt colours, and paints solid fills and one-pixel 3D rings with
 * them. ColorToQColor is the single place where a TColor is resolved. It handles the special
 * values first, then system colours through the palette-role table, then fixed colours by
 * unpacking their bytes. ColorToRGB, FillRect and Frame3D all resolve colours through it, and
 * DrawBevel takes its two colours from BevelColors before calling Frame3D.
 */
#include "controls/Graphics.h"

#include <QPainter>

namespace {

// One row of the lookup: a system colour, and the palette group and role it reads.
struct TSystemColorRole {
  TColor Color;
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

// The one table from system colours to palette roles.
constexpr TSystemColorRole kSystemColors[] = {
    {clBtnFace, QPalette::Active, QPalette::Button},
    {clBtnHighlight, QPalette::Active, QPalette::Light},
    {clBtnShadow, QPalette::Active, QPalette::Dark},
    {cl3DLight, QPalette::Active, QPalette::Midlight},
    {cl3DDkShadow, QPalette::Active, QPalette::Shadow},
    {clWindowFrame, QPalette::Active, QPalette::Shadow},
    {clHighlight, QPalette::Active, QPalette::Highlight},
    {clHighlightText, QPalette::Active, QPalette::HighlightedText},
    {clWindow, QPalette::Active, QPalette::Base},
    {clWindowText, QPalette::Active, QPalette::Text},
    {clBtnText, QPalette::Active, QPalette::ButtonText},
    {clGrayText, QPalette::Disabled, QPalette::Text},
    {clInfoBk, QPalette::Active, QPalette::ToolTipBase},
    {clInfoText, QPalette::Active, QPalette::ToolTipText},
    {clMenu, QPalette::Active, QPalette::Window},
    {clMenuText, QPalette::Active, QPalette::WindowText},
    {clScrollBar, QPalette::Active, QPalette::Mid},
};

}  // namespace

QColor ColorToQColor(TColor color, const QPalette& palette) {
  if (color == clNone) return QColor(Qt::transparent);
  if (color == clDefault) return palette.color(QPalette::Active, QPalette::Base);
  // A system index that the table lacks, such as SystemColor(1), matches no row and falls through
  // to black.
  if (IsSystemColor(color)) {
    for (const TSystemColorRole& entry : kSystemColors) {
      if (entry.Color == color) return palette.color(entry.Group, entry.Role);
    }
    return QColor(0, 0, 0);
  }
  // Red is the low byte, so 0x00FF8000 gives red 0, green 128 and blue 255.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor ColorToRGB(TColor color, const QPalette& palette) {
  // clNone is returned as it is, because its transparent QColor has zero channels and would
  // otherwise come back as clBlack.
  if (color == clNone) return clNone;
  const QColor c = ColorToQColor(color, palette);
  return RGBColor(c.red(), c.green(), c.blue());
}

void FillRect(QPainter& painter, const QPalette& palette, const TRect& rect, TColor color) {
  if (color == clNone || rect.IsEmpty()) return;
  painter.fillRect(rect.ToQRect(), ColorToQColor(color, palette));
}

void Frame3D(QPainter& painter, const QPalette& palette, TRect& rect, TColor topColor,
             TColor bottomColor, int width) {
  const QColor top = ColorToQColor(topColor, palette);
  const QColor bottom = ColorToQColor(bottomColor, palette);
  for (int ring = 0; ring < width; ++ring) {
    if (!rect.IsEmpty()) {
      const int w = rect.Width();
      const int h = rect.Height();
      // Top-left first; the bottom-right lines then take the two shared corners.
      painter.fillRect(QRect(rect.Left, rect.Top, 1, h), top);
      painter.fillRect(QRect(rect.Left, rect.Top, w, 1), top);
      // Right and Bottom lie just outside the rectangle, so a ring of {0, 0, 10, 10} puts its
      // right column at x = 9 and its bottom row at y = 9.
      painter.fillRect(QRect(rect.Right - 1, rect.Top, 1, h), bottom);
      painter.fillRect(QRect(rect.Left, rect.Bottom - 1, w, 1), bottom);
    }
    // The rectangle shrinks even when a ring is skipped as empty, so `rect` always ends inset by
    // `width` on each side.
    rect.Inflate(-1, -1);
  }
}

void BevelColors(TBevelCut bevel, TColor& topColor, TColor& bottomColor) {
  if (bevel == bvLowered) {
    topColor = clBtnShadow;
    bottomColor = clBtnHighlight;
  } else {
    topColor = clBtnHighlight;
    bottomColor = clBtnShadow;
  }
}

void DrawBevel(QPainter& painter, const QPalette& palette, TRect& rect, TBevelCut bevel,
               int width) {
  if (bevel == bvNone) return;
  TColor top = clBtnHighlight;
  TColor bottom = clBtnShadow;
  BevelColors(bevel, top, bottom);
  Frame3D(painter, palette, rect, top, bottom, width);
}
