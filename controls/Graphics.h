// Colours, rectangles and the 3D frames the controls paint with, on a QPainter.
//
// TColor is the class library's colour: a fixed colour is 0x00BBGGRR; a system colour has the
// high bit set and the system's colour index in its low byte (clBtnFace = 0x8000000F). System
// colours resolve through one table to roles of the widget's QPalette (active group, except
// clGrayText: the disabled group's text), so that a pinned palette gives pinned pixels:
//
//   clBtnFace -> Button          clBtnHighlight -> Light      clBtnShadow -> Dark
//   cl3DLight -> Midlight        cl3DDkShadow -> Shadow       clWindowFrame -> Shadow
//   clHighlight -> Highlight     clHighlightText -> HighlightedText
//   clWindow -> Base             clWindowText -> Text         clBtnText -> ButtonText
//   clGrayText -> Text (disabled)  clInfoBk -> ToolTipBase   clInfoText -> ToolTipText
//   clMenu -> Window             clMenuText -> WindowText
//
// A system index the table does not hold resolves to black (as the system answers an unknown
// index). clNone is transparent; clDefault is the palette's Base.
//
// TRect is the class library's rectangle: Right and Bottom lie just outside it.
#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <cstdint>

class QPainter;

using TColor = int32_t;

constexpr TColor SystemColor(int index) {
  return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index));
}
constexpr bool IsSystemColor(TColor color) {
  return color < 0;
}
constexpr TColor RGBColor(int r, int g, int b) {
  return r | (g << 8) | (b << 16);
}

constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);

constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clMaroon = RGBColor(128, 0, 0);
constexpr TColor clGreen = RGBColor(0, 128, 0);
constexpr TColor clOlive = RGBColor(128, 128, 0);
constexpr TColor clNavy = RGBColor(0, 0, 128);
constexpr TColor clPurple = RGBColor(128, 0, 128);
constexpr TColor clTeal = RGBColor(0, 128, 128);
constexpr TColor clGray = RGBColor(128, 128, 128);
constexpr TColor clSilver = RGBColor(192, 192, 192);
constexpr TColor clRed = RGBColor(255, 0, 0);
constexpr TColor clLime = RGBColor(0, 255, 0);
constexpr TColor clYellow = RGBColor(255, 255, 0);
constexpr TColor clBlue = RGBColor(0, 0, 255);
constexpr TColor clFuchsia = RGBColor(255, 0, 255);
constexpr TColor clAqua = RGBColor(0, 255, 255);
constexpr TColor clWhite = RGBColor(255, 255, 255);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The colour on screen of `color` under `palette`.
QColor ColorToQColor(TColor color, const QPalette& palette);
// The same as a fixed colour (0x00BBGGRR); clNone stays clNone.
TColor ColorToRGB(TColor color, const QPalette& palette);

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  void Inflate(int dx, int dy) {
    Left -= dx;
    Top -= dy;
    Right += dx;
    Bottom += dy;
  }
  QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
  static TRect FromQRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  bool operator==(const TRect&) const = default;
};

// Fills the rectangle with a solid colour (nothing for clNone or an empty rectangle).
void FillRect(QPainter& painter, const QPalette& palette, const TRect& rect, TColor color);

// The class library's Frame3D: `width` rings of one pixel, from the outside in. In each ring the
// left column and the top row are `topColor` and the right column and the bottom row are
// `bottomColor`, which also takes the top-right and bottom-left corner pixels. `rect` shrinks by
// one on every side per ring. Requires: width >= 0.
void Frame3D(QPainter& painter, const QPalette& palette, TRect& rect, TColor topColor,
             TColor bottomColor, int width);

// A bevel: raised, lowered, or none. bvSpace is drawn as raised, as a panel draws it.
enum class TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
using enum TBevelCut;

// The bevel's two colours: lowered gives clBtnShadow over clBtnHighlight, anything else
// clBtnHighlight over clBtnShadow.
void BevelColors(TBevelCut bevel, TColor& topColor, TColor& bottomColor);
// Frame3D with the bevel's colours; bvNone draws nothing and leaves `rect` alone.
void DrawBevel(QPainter& painter, const QPalette& palette, TRect& rect, TBevelCut bevel, int width);
