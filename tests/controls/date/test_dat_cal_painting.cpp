// The month calendar's pixels, probed on grab(): the selected day, the weekend colours, the
// neighbouring months' days, the focus mark and the disabled look.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "controls/date/DatCal.h"
#include "tests/controls/date/TestCalendar.h"

namespace {

TDateTime Ymd(int y, int m, int d) {
  return EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
}

// Text is drawn smoothed: its pixels are told apart by hue, not by an exact colour.
bool Reddish(QRgb c) {
  return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110;
}
bool Greenish(QRgb c) {
  return qGreen(c) > 90 && qRed(c) < 80 && qBlue(c) < 80;
}
bool Dark(QRgb c) {
  return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90;
}

class CalendarProbe : public CalendarTest {
 protected:
  // Pixels of `area` (client coordinates) in `image` that pass `test`.
  int Count(const QImage& image, const TRect& area, const std::function<bool(QRgb)>& test) const {
    int count = 0;
    for (int y = area.Top; y < area.Bottom; ++y) {
      for (int x = area.Left; x < area.Right; ++x) {
        const QPoint p = At(x, y);
        if (p.x() >= 0 && p.y() >= 0 && p.x() < image.width() && p.y() < image.height() &&
            test(image.pixel(p) & 0xFFFFFF))
          ++count;
      }
    }
    return count;
  }
  // Pixels that differ from the area's top-left pixel: something is drawn there.
  int Drawn(const QImage& image, const TRect& area) const {
    const QRgb background = PixelAt(image, area.Left + 2, area.Top + 2);
    return Count(image, {area.Left + 2, area.Top + 2, area.Right - 2, area.Bottom - 2},
                 [background](QRgb c) { return c != background; });
  }
  TRect HeaderCell(int col) const {
    const TRect header = Calendar->DayHeaderRect();
    const int w = Calendar->ColumnWidth();
    return {header.Left + (col - 1) * w, header.Top, header.Left + col * w + 1, header.Bottom};
  }
};

TEST_F(CalendarProbe, SelectedDayInItsColourWithAFrameAndAWhiteNumber) {
  Calendar->SetDate(Ymd(2024, 5, 15));
  Show();
  const QImage image = Grab("selected");
  const TRect cell = Calendar->ReturnDayRect(15);
  EXPECT_EQ(PixelAt(image, cell.Left, cell.Top), Rgb(clWindowFrame)) << "the single border";
  EXPECT_EQ(PixelAt(image, cell.Right - 1, cell.Bottom - 1), Rgb(clWindowFrame));
  EXPECT_EQ(PixelAt(image, cell.Left + 1, cell.Top + 1), Rgb(clBtnHighlight)) << "the raised bevel";
  EXPECT_EQ(PixelAt(image, cell.Right - 2, cell.Bottom - 2), Rgb(clBtnShadow));
  EXPECT_EQ(PixelAt(image, cell.Left + 2, cell.Top + 2), Rgb(clBlue)) << "SelectedDayColor";
  EXPECT_GT(Count(image, cell, [](QRgb c) { return c == 0xFFFFFF; }), 5) << "the number in white";
  // Another day of the month: DayColor and a dark number, no frame.
  const TRect other = Calendar->ReturnDayRect(16);
  EXPECT_EQ(PixelAt(image, other.Left + 2, other.Top + 2), Rgb(clBtnFace));
  EXPECT_EQ(Count(image, other, [](QRgb c) { return (c & 0xFFFFFF) == Rgb(clBlue); }), 0);
  EXPECT_GT(Count(image, other, Dark), 5);
  // A new colour repaints the selected day in it.
  Calendar->SetSelectedDayColor(clGreen);
  EXPECT_EQ(PixelAt(Grab(), cell.Left + 2, cell.Top + 2), Rgb(clGreen));
}

TEST_F(CalendarProbe, SundaysAndSaturdaysInTheirColoursHeadersIncluded) {
  Calendar->SetDate(Ymd(2024, 5, 15));
  Calendar->SetSundayTextColor(clRed);
  Calendar->SetSaturdayTextColor(clGreen);
  for (TStartOfWeek start : {swSunday, swMonday}) {
    SCOPED_TRACE(static_cast<int>(start));
    Calendar->SetStartOfWeek(start);
    if (!Form->isVisible()) Show();
    const QImage image = Grab(start == swSunday ? "weekend-sunday" : "weekend-monday");
    const int sundayCol = start == swSunday ? 1 : 7;
    const int saturdayCol = start == swSunday ? 7 : 6;
    for (int col = 1; col <= 7; ++col) {
      SCOPED_TRACE(col);
      const TRect header = HeaderCell(col);
      // May 2024: the second row holds a day of the month in every column.
      const int day = Calendar->DayNumberOfCell(col, 2);
      const TRect cell = Calendar->ReturnDayRect(day);
      const bool sunday = col == sundayCol, saturday = col == saturdayCol;
      EXPECT_EQ(Count(image, header, Reddish) > 0, sunday);
      EXPECT_EQ(Count(image, cell, Reddish) > 0, sunday);
      EXPECT_EQ(Count(image, header, Greenish) > 0, saturday);
      EXPECT_EQ(Count(image, cell, Greenish) > 0, saturday);
      if (!sunday && !saturday) {
        EXPECT_GT(Count(image, cell, Dark), 0);
      }
    }
  }
}

TEST_F(CalendarProbe, NeighbouringMonthsDaysOnlyWithNonMonthDays) {
  // May 2024 from Sunday: April 28..30 in the first row, June 1..8 in the last two.
  Calendar->SetDate(Ymd(2024, 5, 15));
  Calendar->SetNonMonthDaysColorText(clRed);
  Calendar->SetNonMonthDaysColorBK(clYellow);
  Show();
  QImage image = Grab("non-month-off");
  for (int n : {-2, 0, 32, 39}) {
    SCOPED_TRACE(n);
    const TRect cell = Calendar->ReturnDayRect(n);
    EXPECT_EQ(Drawn(image, cell), 0) << "an empty cell";
    EXPECT_EQ(PixelAt(image, cell.Left + 3, cell.Top + 3), Rgb(clBtnFace));
  }
  Calendar->SetNonMonthDays(true);
  image = Grab("non-month-on");
  for (int n : {-2, 0, 32, 39}) {
    SCOPED_TRACE(n);
    const TRect cell = Calendar->ReturnDayRect(n);
    EXPECT_EQ(PixelAt(image, cell.Left + 2, cell.Top + 2), Rgb(clYellow)) << "NonMonthDaysColorBK";
    EXPECT_GT(Count(image, cell, Reddish), 3) << "the number in NonMonthDaysColorText";
  }
  // The month's own days keep their look.
  EXPECT_EQ(Count(image, Calendar->ReturnDayRect(10), Reddish), 0);
  EXPECT_EQ(
      PixelAt(image, Calendar->ReturnDayRect(10).Left + 2, Calendar->ReturnDayRect(10).Top + 2),
      Rgb(clBtnFace));
}

TEST_F(CalendarProbe, FocusMarkOnTheSelectedDayOrDayOneWhileFocused) {
  Calendar->SetCanGetFocus(true);
  Calendar->SetTabStop(true);
  Show();
  Calendar->clearFocus();
  ASSERT_FALSE(Calendar->hasFocus());
  // No day selected: day 1 carries the mark.
  const TRect first = Calendar->ReturnDayRect(1);
  const QImage unfocused = Grab();
  Calendar->SetFocus();
  ASSERT_TRUE(Calendar->hasFocus());
  const QImage focused = Grab("focus-day-one");
  int changed = 0;
  for (int x = first.Left + 1; x < first.Right - 1; ++x)
    if (PixelAt(unfocused, x, first.Top + 1) != PixelAt(focused, x, first.Top + 1)) ++changed;
  EXPECT_GT(changed, 3) << "a dotted line along the cell's top";
  EXPECT_LT(changed, first.Width() - 2) << "dotted, not solid";
  // A selected day takes it: dots in the number's colour on the selected day's edge.
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  ASSERT_EQ(Calendar->Day(), 2);
  const QImage selected = Grab("focus-selected");
  const TRect inner = Calendar->SelectedDayRect();
  EXPECT_GT(Count(selected, {inner.Left, inner.Top, inner.Right, inner.Top + 1},
                  [](QRgb c) { return c == 0xFFFFFF; }),
            2);
  EXPECT_EQ(PixelAt(selected, first.Left + 3, first.Top + 1),
            PixelAt(unfocused, first.Left + 3, first.Top + 1))
      << "day 1 lost the mark";
  // Losing the focus takes it away.
  Calendar->clearFocus();
  const QImage after = Grab();
  EXPECT_EQ(Count(after, {inner.Left, inner.Top, inner.Right, inner.Top + 1},
                  [](QRgb c) { return c == 0xFFFFFF; }),
            0);
}

TEST_F(CalendarProbe, DisabledTextIsGrey) {
  Calendar->SetDate(Ymd(2024, 5, 15));
  Calendar->SetSundayTextColor(clRed);
  Show();
  const QRgb grey = Rgb(clGrayText);
  const auto darkerThanGrey = [grey](QRgb c) { return qGray(c) < qGray(grey) - 8; };
  const QImage enabled = Grab();
  EXPECT_GT(Count(enabled, Calendar->TitleRect(), darkerThanGrey), 10);
  EXPECT_GT(Count(enabled, Calendar->DayGridRect(), Reddish), 10);
  Calendar->setEnabled(false);
  const QImage disabled = Grab("disabled");
  TRect header = Calendar->DayHeaderRect();
  header.Inflate(-1, -1);  // inside its bevel
  for (const TRect& area : {Calendar->TitleRect(), header}) {
    EXPECT_EQ(Count(disabled, area, darkerThanGrey), 0);
    EXPECT_GT(Drawn(disabled, area), 10) << "the text is still there";
  }
  EXPECT_EQ(Count(disabled, Calendar->DayGridRect(), Reddish), 0) << "Sundays grey too";
  // The grid's text is grey (the frames round the selected day are no text).
  for (int day : {3, 10, 20}) {
    const TRect cell = Calendar->ReturnDayRect(day);
    EXPECT_EQ(Count(disabled, cell, darkerThanGrey), 0) << day;
    EXPECT_GT(Drawn(disabled, cell), 3) << day;
  }
  // The buttons show their disabled glyphs: no black ink.
  const TRect button = Calendar->ButtonRect(TCustomCalendarEdit::cbPrevYear);
  EXPECT_GT(Count(enabled, button, [](QRgb c) { return c == 0; }), 5);
  EXPECT_EQ(Count(disabled, {button.Left + 2, button.Top + 2, button.Right - 2, button.Bottom - 2},
                  [](QRgb c) { return c == 0; }),
            0);
}

TEST_F(CalendarProbe, OverviewWithEveryPart) {
  // For the eye: a month with a selected day, weekend colours, neighbouring days and a bevel.
  Calendar->SetDate(Ymd(2024, 5, 15));
  Calendar->SetStartOfWeek(swMonday);
  Calendar->SetSundayTextColor(clRed);
  Calendar->SetSaturdayTextColor(clNavy);
  Calendar->SetNonMonthDays(true);
  Calendar->SetNonMonthDaysColorText(clGray);
  Calendar->SetMonthBevel(bvLowered);
  Show();
  const QImage image = Grab("overview");
  // The title text says the date.
  EXPECT_EQ(Calendar->TitleText(), "Wednesday, May 15, 2024");
  EXPECT_GT(Drawn(image, Calendar->TitleRect()), 50);
  // The bevel round the grid.
  const TRect grid = Calendar->DayGridRect();
  EXPECT_EQ(PixelAt(image, grid.Left, grid.Top), Rgb(clBtnShadow));
  EXPECT_EQ(PixelAt(image, grid.Right - 1, grid.Bottom - 1), Rgb(clBtnHighlight));
  // The panel: a single border, then the raised bevels.
  const QImage whole = Calendar->grab().toImage();
  EXPECT_EQ(whole.pixel(0, 0) & 0xFFFFFF, Rgb(clWindowFrame));
  EXPECT_EQ(whole.pixel(1, 1) & 0xFFFFFF, Rgb(clBtnHighlight));
  EXPECT_EQ(whole.pixel(whole.width() - 2, whole.height() - 2) & 0xFFFFFF, Rgb(clBtnShadow));
}

}  // namespace
