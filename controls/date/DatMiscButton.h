// The date controls' own button painter and bevel colours. No control of this library calls
// them (the month calendar paints with the drop-down edit's painter); they are offered to forms.
//
// DrawButton differs from the drop-down edit's painter: the glyph is copied with the face colour
// as brush and black as the transparent colour (black pixels show the face colour), it sits one
// pixel right of centre (one more right and down when pressed), and the rest of the rectangle is
// always filled.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPalette>

#include "controls/Graphics.h"

namespace DatMisc {

// clBtnHighlight over clBtnShadow; bvLowered swaps them.
void AdjustColors(TBevelCut bevel, TColor& topColor, TColor& bottomColor);

// Paints a button into `rect` on `painter` (system colours through `palette`):
//  1. fills the rectangle with clBtnFace;
//  2. with a glyph (not null): the image holds two glyphs of equal width side by side, the left
//     for enabledGlyph, the right otherwise; the glyph's rectangle is centred (halves truncated),
//     moved 1 pixel right, and 1 more right and down when pressed; its black pixels take
//     faceColor; then the glyph's rectangle is left out of everything painted below;
//  3. the frames, one pixel each, from the outside in:
//       not pressed, not flat: cl3DLight over clWindowFrame, then clBtnHighlight over clBtnShadow;
//       not pressed, flat, hot: AdjustColors(bvRaised); not pressed, flat, not hot: none;
//       pressed, flat: AdjustColors(bvLowered);
//       pressed, not flat, sunken: clBtnShadow over clBtnHighlight, then clWindowFrame over cl3DLight;
//       pressed, not flat, not sunken: clBtnShadow all round;
//  4. fills what the frames leave: with faceColor when a glyph was drawn, else clBtnFace.
// The painter's state (clip, pen, brush) is as it was on return.
void DrawButton(const TRect& rect, QPainter& painter, const QPalette& palette, const QImage* glyph,
                TColor faceColor, bool enabledGlyph, bool pressed, bool hot, bool flat, bool sunken);

}  // namespace DatMisc
