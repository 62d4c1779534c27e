// The month calendar's layout and painting, and its glyphs.
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "controls/WidgetText.h"
#include "controls/date/DatCal.h"
#include "controls/date/DatUtils.h"
#include "controls/sdiBase.h"
#include "platform/Convert.h"

// ---- The glyphs ----
// Pixel art as the drop-down edit's glyphs are drawn: '#' ink, '.' the transparent olive. The
// disabled image is the art in the shadow grey over a white copy one pixel down and right.

namespace {

// One glyph's pixel art: Rows is Width times Height characters, row after row, built from the
// concatenated string literals, so a 4 by 7 glyph takes 28 characters.
struct TCalendarGlyphArt {
  const char* Name;
  int Width;
  int Height;
  const char* Rows;
};

// LoadCalendarGlyph searches this table by name. Each year glyph is its month arrow drawn twice
// with a one-column gap, so it is 9 columns wide against the month glyph's 4.
constexpr TCalendarGlyphArt kCalendarGlyphs[] = {
    {"DateEditPrevMonth", 4, 7,
     "...#"
     "..##"
     ".###"
     "####"
     ".###"
     "..##"
     "...#"},
    {"DateEditNextMonth", 4, 7,
     "#..."
     "##.."
     "###."
     "####"
     "###."
     "##.."
     "#..."},
    {"DateEditPrevYear", 9, 7,
     "...#....#"
     "..##...##"
     ".###..###"
     "####.####"
     ".###..###"
     "..##...##"
     "...#....#"},
    {"DateEditNextYear", 9, 7,
     "#....#..."
     "##...##.."
     "###..###."
     "####.####"
     "###..###."
     "##...##.."
     "#....#..."},
};

// Rounds a quotient up when the divisor is positive. For value <= 0, C++ division truncates toward
// zero, which already rounds up. Examples: CeilDiv(15, 7) = 3, CeilDiv(14, 7) = 2, CeilDiv(-6, 7)
// = 0.
int CeilDiv(int value, int divisor) {
  if (value <= 0) return value / divisor;
  return (value + divisor - 1) / divisor;
}

}  // namespace

// Matches the name exactly with strcmp, so name must be a valid C string. An unknown name returns
// a null QImage.
QImage LoadCalendarGlyph(const char* name) {
  for (const TCalendarGlyphArt& art : kCalendarGlyphs) {
    if (std::strcmp(art.Name, name) != 0) continue;
    return GlyphFromArt(art.Width, art.Height, art.Rows);
  }
  return QImage();
}

// Gives the x of the day grid's left edge from the column width PaintDayCells stored, so the value
// holds only after a layout pass. With auto size the edge is fixed at 5. Otherwise the grid is
// centred in FAutoWidth, less 2. For example, width 200, column 25 and bevel 2 give 100 - 179/2 -
// 2 = 9.
int TCustomCalendarEdit::GridLeft() const {
  const int mb = FMonthBevel != bvNone ? FMonthBevelWidth : 0;
  if (FAutoSize) return 5;
  return FAutoWidth / 2 - (7 * FColumnWidth + 2 * mb) / 2 - 2;
}

// ---- Layout and painting ----

void TCustomCalendarEdit::ResetSize() {
  // Without a parent nothing is laid out. With auto size, the passes start from 0 by 0 and each
  // one only grows FAutoWidth and FAutoHeight to what its band needs. Otherwise they lay out
  // within the current widget size.
  if (!parentWidget()) return;
  FSizing = true;
  if (FAutoSize) {
    FAutoWidth = 0;
    FAutoHeight = 0;
  } else {
    FAutoWidth = width();
    FAutoHeight = height();
  }
  // A null painter makes the passes compute geometry only.
  RunPasses(nullptr);
  if (FAutoSize) {
    // The passes again at the size reached, as a paint runs them: the buttons placed against the
    // final width.
    RunPasses(nullptr);
  }
  FSizing = false;
  // The widget is resized only when the size the passes reached differs. FResizing stays set
  // around the resize, so a nested call made while it runs skips the resize.
  if (FAutoSize && !FResizing && (width() != FAutoWidth || height() != FAutoHeight)) {
    FResizing = true;
    resize(FAutoWidth, FAutoHeight);
    FResizing = false;
  }
}

// Lays out the three bands top to bottom from y = 4. Each pass advances position by its band's
// height and may widen FAutoWidth, which the later passes then use. With a null painter nothing is
// drawn.
void TCustomCalendarEdit::RunPasses(QPainter* painter) {
  int position = 4;
  PaintButtonBar(painter, position);
  PaintDayHeaders(painter, position);
  PaintDayCells(painter, position);
}

// The title width is measured on a wide sample date, so the space reserved for it does not change
// with the current date.
void TCustomCalendarEdit::PaintButtonBar(QPainter* painter, int& position) {
  const QFontMetrics metrics(FDateFont.Font);
  const std::string sample = FormatTitle(9999, 9, 29);
  const int textWidth = metrics.horizontalAdvance(AnsiToQString(sample)) + 4;
  const int textHeight = metrics.height() + 2;
  int monthWidth = 0, yearWidth = 0, barHeight = 0, gap = 0;
  if (FShowMonthButtons) {
    // Each button is half its glyph image's width plus 10, so an image 8 wide gives a button 14
    // wide. A hidden kind of button keeps width 0.
    monthWidth = std::max(FGlyphs[cbPrevMonth].width(), FGlyphs[cbNextMonth].width()) / 2 + 10;
    barHeight = std::max(FGlyphs[cbPrevMonth].height(), FGlyphs[cbNextMonth].height()) + 8;
  }
  if (FShowYearButtons) {
    yearWidth = std::max(FGlyphs[cbPrevYear].width(), FGlyphs[cbNextYear].width()) / 2 + 10;
    barHeight = std::max(barHeight,
                         std::max(FGlyphs[cbPrevYear].height(), FGlyphs[cbNextYear].height()) + 8);
  }
  // The 7-pixel gap is reserved only when some button is shown.
  if (FShowMonthButtons || FShowYearButtons) gap = 7;
  const int titleBarHeight = std::max(barHeight + 2, textHeight + 2);
  if (FAutoSize) {
    // For example, month buttons of 14, a title of 100, year buttons of 19 and the gap give 28 +
    // 100 + 38 + 7 + 5 = 178.
    FAutoWidth = std::max(FAutoWidth, 2 * monthWidth + textWidth + 2 * yearWidth + gap + 5);
    FAutoHeight = std::max(FAutoHeight, position + titleBarHeight);
  }
  const int top = position;
  const int bottom = position + barHeight;
  // The previous-month button sits at x = 5 with the previous-year button right after it. The
  // next-month button ends 7 pixels before the right edge, with the next-year button to its left.
  // The title spans the space between the two year buttons, so zero-width buttons widen it. These
  // rects depend on FAutoWidth, which is why the passes run a second time after auto sizing.
  FButtonRects[cbPrevMonth] = {5, top, 5 + monthWidth, bottom};
  FButtonRects[cbNextMonth] = {FAutoWidth - 7 - monthWidth, top, FAutoWidth - 7, bottom};
  FButtonRects[cbPrevYear] = {FButtonRects[cbPrevMonth].Right, top,
                              FButtonRects[cbPrevMonth].Right + yearWidth, bottom};
  FButtonRects[cbNextYear] = {FButtonRects[cbNextMonth].Left - yearWidth, top,
                              FButtonRects[cbNextMonth].Left, bottom};
  FTitleRect = {FButtonRects[cbPrevYear].Right, top, FButtonRects[cbNextYear].Left,
                top + textHeight + 2};
  // Buttons are drawn only while painting, with no update pending and when the date can be
  // modified. The loop treats indices 0 and 1 as the month buttons and 2 and 3 as the year
  // buttons.
  if (painter && FUpdateCount == 0 && CanModify()) {
    for (int b = 0; b < 4; ++b) {
      const bool shown = b < 2 ? FShowMonthButtons : FShowYearButtons;
      if (!shown) continue;
      DrawButton(FButtonRects[b], *painter, palette(), &FGlyphs[b], FColor, isEnabled(),
                 FButtonDown[b], FButtonHot[b], FShowButtonsFlat, true);
    }
  }
  // Called even when nothing is drawn, so the title item spans used by HotTitleRect are recomputed
  // on every layout pass.
  PaintDate(FUpdateCount == 0 ? painter : nullptr);
  position += titleBarHeight;
}

// The hot title item's span, widened by 3 pixels on each side and as tall as the title. Returns an
// empty rect when no item is hot or the index is out of range.
TRect TCustomCalendarEdit::HotTitleRect() const {
  if (FHotTitleItem < 0 || FHotTitleItem >= static_cast<int>(FTitleItems.size())) return {};
  const TButtonWidthItem& item = FTitleItems[FHotTitleItem];
  return {FTitleTextLeft + item.StartPos - 3, FTitleRect.Top, FTitleTextLeft + item.EndPos + 3,
          FTitleRect.Bottom};
}

// Builds the title text from the format, centres it in FTitleRect and rebuilds FTitleItems. The
// list holds the x span of each month, day-name and year cell, relative to FTitleTextLeft. Day
// numbers and literal cells advance x but get no item.
void TCustomCalendarEdit::PaintDate(QPainter* painter) {
  const std::string format = CustomDateFormat();
  std::string text, map;
  DatMisc::_CopyFormat(text, map, format, FYear, FMonth, FDay);
  const QFontMetrics metrics(FDateFont.Font);
  const QString title = AnsiToQString(text);
  // A title wider than its rect puts FTitleTextLeft left of the rect.
  FTitleTextLeft = FTitleRect.Left + (FTitleRect.Width() - metrics.horizontalAdvance(title)) / 2;
  const int hot = FHotTitleItem;
  FTitleItems.clear();
  const int cells = DatMisc::_GetTotalCells(format, {});
  int x = 0;
  for (int cell = 1; cell <= cells; ++cell) {
    const std::string value = DatMisc::_GetCellValue(cell, text, map);
    const int width = metrics.horizontalAdvance(AnsiToQString(value));
    const TCellType type = DatMisc::_GetCellType(cell, format);
    if (DatMisc::IsMonthType(type) || DatMisc::IsDayNameType(type) || DatMisc::IsYearType(type))
      FTitleItems.push_back({type, x, x + width, value});
    x += width;
  }
  // Clears the hot item when the rebuilt list has become too short for it, for example after a
  // format change.
  if (hot >= static_cast<int>(FTitleItems.size())) FHotTitleItem = -1;
  if (!painter) return;
  painter->save();
  FillRect(*painter, palette(), FTitleRect, FColor);
  if (FHotTitleItem >= 0 && FShowTitleButtons && CanModify()) {
    DrawButton(HotTitleRect(), *painter, palette(), nullptr, FColor, isEnabled(), FTitleMenuOpen,
               true, true, false);
  }
  painter->setFont(FDateFont.Font);
  painter->setPen(QtColor(isEnabled() ? FDateFont.Color : clGrayText));
  painter->drawText(QPoint(FTitleTextLeft, FTitleRect.Top + 1 + metrics.ascent()), title);
  painter->restore();
}

// Lays out the header row with the same column width rule as PaintDayCells, so the headers line up
// with the days. Auto size rounds up, a fixed size rounds down, and every column is at least as
// wide as "We" plus 4. For example, width 178 with no bevel leaves 165: auto size gives 24, fixed
// gives 23.
void TCustomCalendarEdit::PaintDayHeaders(QPainter* painter, int& position) {
  const int mb = FMonthBevel != bvNone ? FMonthBevelWidth : 0;
  const QFontMetrics metrics(FDayHeaderFont.Font);
  const int available = FAutoWidth - (2 * mb + 13);
  int columnWidth = FAutoSize ? CeilDiv(available, 7) : available / 7;
  columnWidth = std::max(columnWidth, metrics.horizontalAdvance(QStringLiteral("We")) + 4);
  const int headerHeight = metrics.height() + 2;
  if (FAutoSize) {
    // With the 24-pixel columns above, auto size grows the width to 7 × 24 + 13 = 181.
    FAutoWidth = std::max(FAutoWidth, 7 * columnWidth + 13 + 2 * mb);
    FAutoHeight = std::max(FAutoHeight, position + headerHeight + 7);
  }
  FHeaderColumnWidth = columnWidth;
  // Uses the same formula as GridLeft, but with this pass's own column width.
  const int x0 = FAutoSize ? 5 : FAutoWidth / 2 - (7 * columnWidth + 2 * mb) / 2 - 2;
  FDayHeaderRect = {x0, position, x0 + 7 * columnWidth + 1 + 2 * mb, position + headerHeight};
  const int bw = FDayHeaderBevel != bvNone ? FDayHeaderBevelWidth : 0;
  // This first loop only records the Saturday and Sunday cells. Weekday 1 is taken as Sunday and 7
  // as Saturday, as the text colours below also take them.
  for (int col = 1; col <= 7; ++col) {
    const int weekday = DatCal::ColumnWeekday(col, FStartOfWeek);
    const TRect cell = {x0 + mb + (col - 1) * columnWidth, position,
                        x0 + mb + col * columnWidth + 1, position + headerHeight};
    if (weekday == 1) FSundayRect = cell;
    if (weekday == 7) FSaturdayRect = cell;
  }
  if (painter && FUpdateCount == 0) {
    painter->save();
    TRect rect = FDayHeaderRect;
    TColor topColor = clBtnHighlight, bottomColor = clBtnShadow;
    AdjustColors(FDayHeaderBevel, topColor, bottomColor);
    if (FDayHeaderBevel != bvNone)
      Frame3D(*painter, palette(), rect, topColor, bottomColor, FDayHeaderBevelWidth);
    FillRect(*painter, palette(), rect, FDayHeaderColor);
    painter->setFont(FDayHeaderFont.Font);
    for (int col = 1; col <= 7; ++col) {
      const int weekday = DatCal::ColumnWeekday(col, FStartOfWeek);
      TRect cell = {x0 + mb + (col - 1) * columnWidth, position, x0 + mb + col * columnWidth + 1,
                    position + headerHeight};
      // Each cell is shrunk by the header bevel width. The name is centred on the column and then
      // shifted back by that width.
      cell.Inflate(-bw, -bw);
      // Shows the first two characters of the short day name, indexed from weekday 1.
      const QString name = AnsiToQString(FormatSettings().ShortDayNames[weekday - 1].substr(0, 2));
      TColor color = FDayHeaderFont.Color;
      if (weekday == 1) color = FSundayTextColor;
      if (weekday == 7) color = FSaturdayTextColor;
      if (!isEnabled()) color = clGrayText;
      painter->setPen(QtColor(color));
      const int x = cell.Left + columnWidth / 2 - metrics.horizontalAdvance(name) / 2 - bw;
      const int y = cell.Top + 1 - bw;
      painter->drawText(QPoint(x, y + metrics.ascent()), name);
    }
    painter->restore();
  }
  position += headerHeight + 1;
}

// Lays out six rows of seven day slots, 42 in all. With a fixed size, the height left below the
// headers is shared among the rows. For example, height 200 at position 50 with no bevel leaves
// 142, so each row is 23 pixels tall.
void TCustomCalendarEdit::PaintDayCells(QPainter* painter, int& position) {
  const int mb = FMonthBevel != bvNone ? FMonthBevelWidth : 0;
  const QFontMetrics metrics(FDayFont.Font);
  const int available = FAutoWidth - (2 * mb + 13);
  int columnWidth = FAutoSize ? CeilDiv(available, 7) : available / 7;
  columnWidth = std::max(columnWidth, metrics.horizontalAdvance(QStringLiteral("We")) + 4);
  int rowHeight = metrics.height() + 2;
  // In auto mode FAutoHeight still holds only what the earlier bands need, so left can be small or
  // negative. CeilDiv then yields 0 or less, and the font's row height wins.
  const int left = FAutoHeight - (position + 8 + 2 * mb);
  const int shared = FAutoSize ? CeilDiv(left, 6) : left / 6;
  rowHeight = std::max(rowHeight, shared);
  if (FAutoSize) {
    FAutoWidth = std::max(FAutoWidth, 7 * columnWidth + 13 + 2 * mb);
    FAutoHeight = std::max(FAutoHeight, 6 * rowHeight + position + 8 + 2 * mb);
  }
  FColumnWidth = columnWidth;
  FRowHeight = rowHeight;
  FGridTop = position;
  const int x0 = GridLeft();
  FDayGridRect = {x0, position, x0 + 7 * columnWidth + 1 + 2 * mb,
                  position + 6 * rowHeight + 1 + 2 * mb};
  // Cleared here and set again by PaintDay when it draws the selected day. It stays empty when
  // nothing is painted.
  FSelectedDayRect = {};
  if (painter && FUpdateCount == 0) {
    TRect rect = FDayGridRect;
    DrawBevel(*painter, palette(), rect, FMonthBevel, FMonthBevelWidth);
    // Slots hold day numbers from offset to offset + 41. Numbers below 1 belong to the previous
    // month and numbers above days to the next. Slots outside the month are drawn first, then the
    // month's days, then the selected day once more. Cells overlap their neighbours by one pixel,
    // so the selected frame ends on top.
    const int offset = DatCal::GridOffset(FYear, FMonth, FStartOfWeek);
    const int days =
        DatUtils::DaysInMonthAndYear(static_cast<uint16_t>(FMonth), static_cast<uint16_t>(FYear));
    for (int n = offset; n < offset + 42; ++n)
      if (n < 1 || n > days) PaintDay(*painter, n);
    for (int n = 1; n <= days; ++n) PaintDay(*painter, n);
    if (FDay >= 1 && FDay <= days) PaintDay(*painter, FDay);
  }
  // The grid band ends 8 pixels below its six rows plus both bevels.
  position += 6 * rowHeight + 8 + 2 * mb;
}

// Finds the slot index as day minus the grid offset: row index / 7, column index % 7, so index 17
// is row 2, column 3. The rect is one pixel wider and taller than a cell, so neighbours share
// borders. A day outside the 42 slots gives an empty rect.
TRect TCustomCalendarEdit::ReturnDayRect(int day) {
  const int index = day - DatCal::GridOffset(FYear, FMonth, FStartOfWeek);
  if (index < 0 || index > 41) return {};
  const int mb = FMonthBevel != bvNone ? FMonthBevelWidth : 0;
  const int col = index % 7;
  const int row = index / 7;
  const int left = GridLeft() + mb + col * FColumnWidth;
  const int top = FGridTop + mb + row * FRowHeight;
  return {left, top, left + FColumnWidth + 1, top + FRowHeight + 1};
}

void TCustomCalendarEdit::PaintDay(QPainter& painter, int dayNum) {
  const int offset = DatCal::GridOffset(FYear, FMonth, FStartOfWeek);
  const int index = dayNum - offset;
  if (index < 0 || index > 41) return;
  const int col = index % 7 + 1;
  const int days =
      DatUtils::DaysInMonthAndYear(static_cast<uint16_t>(FMonth), static_cast<uint16_t>(FYear));
  int shown = dayNum;
  bool nonMonth = false;
  // A leading slot shows the previous month's numbers: after a 31-day month, dayNum 0 shows 31 and
  // -1 shows 30. January takes December of the year before. A trailing slot shows dayNum - days,
  // so days + 1 shows 1.
  if (dayNum < 1) {
    const int prevMonth = FMonth == 1 ? 12 : FMonth - 1;
    const int prevYear = FMonth == 1 ? FYear - 1 : FYear;
    shown = dayNum + DatUtils::DaysInMonthAndYear(static_cast<uint16_t>(prevMonth),
                                                  static_cast<uint16_t>(prevYear));
    nonMonth = true;
  } else if (dayNum > days) {
    shown = dayNum - days;
    nonMonth = true;
  }
  // Only a day of this month equal to FDay is selected.
  const bool selected = !nonMonth && dayNum == FDay;
  const TRect cell = ReturnDayRect(dayNum);
  painter.save();
  const QPalette& pal = palette();
  const TCalendarBorderStyle border = selected ? FSelectedDayBorderStyle : FDayBorderStyle;
  if (border == bsSingle) {
    TRect frame = cell;
    Frame3D(painter, pal, frame, clWindowFrame, clWindowFrame, 1);
    if (nonMonth && !FNonMonthDays) FillRect(painter, pal, frame, FDayColor);
  } else if (selected && FSelectedDayBevel == bvNone) {
    TRect frame = cell;
    Frame3D(painter, pal, frame, FSelectedDayColor, FSelectedDayColor, 1);
  } else if (nonMonth && FNonMonthDays) {
    TRect frame = cell;
    Frame3D(painter, pal, frame, FNonMonthDaysColorBK, FNonMonthDaysColorBK, 1);
  } else {
    FillRect(painter, pal, cell, FDayColor);
  }
  TRect inner = cell;
  inner.Inflate(-1, -1);
  // A day outside the month gets its number and bevel only when FNonMonthDays is on. Otherwise
  // only its background or frame is drawn.
  const bool numbered = !nonMonth || FNonMonthDays;
  TBevelCut bevel = bvNone;
  int bevelWidth = 0;
  TColor brush = FDayColor;
  const TCalendarFont* font = &FDayFont;
  TColor textColor = FDayFont.Color;
  const int weekday = DatCal::ColumnWeekday(col, FStartOfWeek);
  // Style precedence runs: selected first, then in-month days with their weekend text colours,
  // then outside days when they are shown. Disabled overrides the text colour with grey.
  if (selected) {
    bevel = FSelectedDayBevel;
    bevelWidth = FSelectedDayBevelWidth;
    brush = FSelectedDayColor;
    font = &FSelectedDayFont;
    textColor = FSelectedDayFont.Color;
  } else if (!nonMonth) {
    bevel = FDayBevel;
    bevelWidth = FDayBevelWidth;
    if (weekday == 1) textColor = FSundayTextColor;
    if (weekday == 7) textColor = FSaturdayTextColor;
  } else if (FNonMonthDays) {
    bevel = FNonMonthDaysBevel;
    bevelWidth = FNonMonthDaysBevelWidth;
    brush = FNonMonthDaysColorBK;
    textColor = FNonMonthDaysColorText;
  }
  if (!isEnabled()) textColor = clGrayText;
  const int bw = bevel != bvNone ? bevelWidth : 0;
  if (numbered) {
    DrawBevel(painter, pal, inner, bevel, bevelWidth);
    FillRect(painter, pal, inner, brush);
    if (selected) FSelectedDayRect = inner;
    const QFontMetrics metrics(font->Font);
    const QString number = QString::number(shown);
    const int tw = metrics.horizontalAdvance(number);
    const int th = metrics.height();
    int x = inner.Left, y = inner.Top;
    switch (FDayAlignment) {
      case daTopLeft:
        break;
      case daTopRight:
        x = inner.Right - tw;
        break;
      case daBottomLeft:
        y = inner.Bottom - th;
        break;
      case daBottomRight:
        x = inner.Right - tw;
        y = inner.Bottom - th;
        break;
      // For example, inner.Left 10, column 24, text width 12 and no bevel give x = 10 + 12 - 6 =
      // 16.
      case daCenter:
        x = inner.Left + FColumnWidth / 2 - tw / 2 - bw;
        y = inner.Top + FRowHeight / 2 - th / 2 - 1 - bw;
        break;
    }
    painter.setFont(font->Font);
    painter.setPen(QtColor(textColor));
    painter.drawText(QPoint(x, y + metrics.ascent()), number);
    // The dotted focus mark goes on the selected day, or on day 1 when no day is selected (FDay
    // 0). Its rect is one pixel smaller so the pen stays inside the cell.
    const bool focusMark = selected || (FDay == 0 && dayNum == 1);
    if (focusMark && hasFocus() && !inner.IsEmpty()) {
      QPen pen(QtColor(textColor));
      pen.setStyle(Qt::DotLine);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(QRect(inner.Left, inner.Top, inner.Width() - 1, inner.Height() - 1));
    }
  }
  // Called for every slot that is drawn, numbered or not, after the default drawing.
  DoDrawDayCell(inner, shown, selected, nonMonth);
  painter.restore();
}

// Lays out with the real widget size rather than the auto size, shifted by ClientOffset. The
// border, outer bevel and inner bevel are then drawn in that order over the whole client area.
void TCustomCalendarEdit::Paint(QPainter& painter) {
  const int offset = ClientOffset();
  painter.fillRect(rect(), QtColor(FColor));
  FAutoWidth = width();
  FAutoHeight = height();
  painter.save();
  painter.translate(offset, offset);
  RunPasses(&painter);
  painter.restore();
  TRect client = {0, 0, width(), height()};
  if (FBorderStyle == bsSingle)
    Frame3D(painter, palette(), client, clWindowFrame, clWindowFrame, 1);
  DrawBevel(painter, palette(), client, FBevelOuter, 1);
  DrawBevel(painter, palette(), client, FBevelInner, 1);
}
