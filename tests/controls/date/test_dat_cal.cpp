// The month calendar on a shown form: the grid mapping against the platform's weekdays, the
// layout from the pinned font, the date parts and their single reports, and the user's ways in:
// buttons with their repeat, title menus, keys and the mouse, all by real events.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <string>
#include <vector>

#include "controls/DialogKeys.h"
#include "controls/date/DatCal.h"
#include "controls/date/DatUtils.h"
#include "platform/Convert.h"
#include "tests/controls/date/TestCalendar.h"

namespace {

using MonthCalendar = CalendarTest;
using B = TCustomCalendarEdit;

// Builds a midnight TDateTime from year, month and day, casting each part to uint16_t for
// EncodeDate; the casts only fit the years 1 to 9999 used here.
TDateTime Ymd(int y, int m, int d) {
  return EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
}

// ---- Grid mapping ----

TEST_F(MonthCalendar, FirstOfEveryMonthInTheFirstRowUnderItsWeekday) {
  // Every month of a 400-year cycle, for every first day of the week.
  for (int sow = 0; sow < 7; ++sow) {
    // The loop casts 0..6 to TStartOfWeek, so each start of the week is checked for every month
    // below.
    const auto start = static_cast<TStartOfWeek>(sow);
    Calendar->SetStartOfWeek(start);
    // The Gregorian calendar repeats every 400 years, so 2000..2399 meets every pairing of a
    // month's length with the weekday of its 1st. That includes leap February, plain February and
    // the 2100 century rule.
    for (int year = 2000; year < 2400; ++year) {
      for (int month = 1; month <= 12; ++month) {
        // Year is set before month on each pass, so each month is read in its own year.
        Calendar->SetYear(year);
        Calendar->SetMonth(month);
        // Zero means not found: only row 1 is scanned for the cell whose day number is 1.
        int column = 0;
        for (int col = 1; col <= 7; ++col)
          if (Calendar->DayNumberOfCell(col, 1) == 1) column = col;
        ASSERT_NE(column, 0) << year << "-" << month << " start " << sow
                             << ": the 1st is not in row 1";
        // The column's weekday under this start must equal the platform's weekday of the real 1st,
        // which ties the grid to DayOfWeek's numbering.
        ASSERT_EQ(DatCal::ColumnWeekday(column, start), DayOfWeek(Ymd(year, month, 1)))
            << year << "-" << month << " start " << sow;
        // The cells run on day by day: the last day of the month lies within the six rows.
        const int last =
            DatUtils::DaysInMonthAndYear(static_cast<uint16_t>(month), static_cast<uint16_t>(year));
        // The top-left cell's number is 1 or less, and six rows hold 42 cells, so the last day may
        // lie at most 41 cells on. For example, a 31-day month whose 1st sits in column 7 starts
        // at -5, and 31 - (-5) = 36.
        ASSERT_LE(last - Calendar->DayNumberOfCell(1, 1), 41);
      }
    }
  }
  // 2023-10-01 is a Sunday: the seventh column with weeks from Monday, the first with weeks from
  // Sunday.
  Calendar->SetYear(2023);
  // October 2023 is used for both starts; only the start of the week changes below, and the 1st
  // moves from column 7 to column 1.
  Calendar->SetMonth(10);
  Calendar->SetStartOfWeek(swMonday);
  EXPECT_EQ(Calendar->DayNumberOfCell(7, 1), 1);
  Calendar->SetStartOfWeek(swSunday);
  EXPECT_EQ(Calendar->DayNumberOfCell(1, 1), 1);
}

// ---- Layout ----

struct TLayoutCase {
  // Shown by SCOPED_TRACE, so a failing expectation names its case.
  const char* Name;
  bool AutoSize;
  bool MonthButtons;
  bool YearButtons;
  // A zero width also turns the bevel off and leaves the control's width at 1, while the expected
  // arithmetic counts the bevel through mb as 0.
  int MonthBevelWidth;  // 0: no month bevel
};

// Each case's expected geometry is recomputed here from font metrics and glyph sizes, then
// compared with the control's own layout before and after a paint.
TEST_F(MonthCalendar, LayoutFromThePinnedFontAndTheGlyphs) {
  const TLayoutCase cases[] = {
      {"auto, all buttons", true, true, true, 0},
      {"auto, month buttons only", true, true, false, 0},
      {"auto, year buttons only, bevel 2", true, false, true, 2},
      {"auto, no buttons", true, false, false, 0},
      {"fixed, all buttons, bevel 3", false, true, true, 3},
      {"fixed, no buttons", false, false, false, 0},
  };
  // Used only for the cases with AutoSize off, where the control keeps the size it is given.
  constexpr int kFixedWidth = 380, kFixedHeight = 260;
  Show();
  // The metrics come from the calendar's own date, header and day fonts after Show, so the
  // expectations follow whatever fonts the shown control holds.
  const QFontMetrics date(Calendar->DateFont().Font);
  const QFontMetrics header(Calendar->DayHeaderFont().Font);
  const QFontMetrics day(Calendar->DayFont().Font);
  // The expected button widths below use half of each glyph image's width plus 10, and the heights
  // use the full image height plus 8.
  const QImage glyphs[4] = {
      LoadCalendarGlyph("DateEditPrevMonth"), LoadCalendarGlyph("DateEditNextMonth"),
      LoadCalendarGlyph("DateEditPrevYear"), LoadCalendarGlyph("DateEditNextYear")};
  // The title sample: 9999-09-29 in the long date format, by the platform's formatter.
  const std::string sample = FormatDateTime(FormatSettings().LongDateFormat, Ymd(9999, 9, 29));
  // Pins the sample string, so a different long date format fails here first instead of in every
  // width below.
  EXPECT_EQ(sample, "Wednesday, September 29, 9999");
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Calendar->SetAutoSize(c.AutoSize);
    // The fixed size is applied before the button and bevel setters, so every relayout they cause
    // starts from 380 by 260.
    if (!c.AutoSize) Calendar->resize(kFixedWidth, kFixedHeight);
    Calendar->SetShowMonthButtons(c.MonthButtons);
    Calendar->SetShowYearButtons(c.YearButtons);
    Calendar->SetMonthBevel(c.MonthBevelWidth > 0 ? bvLowered : bvNone);
    Calendar->SetMonthBevelWidth(c.MonthBevelWidth > 0 ? c.MonthBevelWidth : 1);
    const int mb = c.MonthBevelWidth;

    // The title text is the sample's advance plus 4, and its height is the font height plus 2.
    const int textWidth = date.horizontalAdvance(QString::fromLatin1(sample.c_str())) + 4;
    const int textHeight = date.height() + 2;
    const int monthWidth = c.MonthButtons ? glyphs[0].width() / 2 + 10 : 0;
    const int yearWidth = c.YearButtons ? glyphs[2].width() / 2 + 10 : 0;
    int barHeight = 0;
    // The bar is as tall as the taller shown glyph plus 8, and 0 with no buttons.
    if (c.MonthButtons) barHeight = glyphs[0].height() + 8;
    if (c.YearButtons) barHeight = std::max(barHeight, glyphs[2].height() + 8);
    // The 7-pixel gap is added to the automatic width only when some button is shown.
    const int gap = c.MonthButtons || c.YearButtons ? 7 : 0;
    // The title bar takes the taller of the button bar and the text, each plus 2.
    const int titleBar = std::max(barHeight + 2, textHeight + 2);
    const int headerHeight = header.height() + 2;
    // The grid starts 4 pixels from the top, past the title bar and the day header, plus 1.
    const int gridTop = 4 + titleBar + headerHeight + 1;

    int width = 0, columnWidth = 0, rowHeight = 0, height = 0;
    // A column is never narrower than "We" in the wider of the header and day fonts, plus 4.
    const int minColumn = std::max(header.horizontalAdvance("We"), day.horizontalAdvance("We")) + 4;
    if (c.AutoSize) {
      // The automatic width is the title row: two month buttons, the text, two year buttons, the
      // gap and 5.
      width = 2 * monthWidth + textWidth + 2 * yearWidth + gap + 5;
      // Adding 6 before dividing by 7 rounds the column up. For a width of 300 and mb 2: (300 - 17
      // + 6) / 7 = 41, and 7 * 41 + 17 = 304.
      columnWidth = std::max((width - (2 * mb + 13) + 6) / 7, minColumn);
      // The width then grows to fit the seven rounded columns, 300 to 304 in that example, and
      // otherwise stays at the title's width.
      width = std::max(width, 7 * columnWidth + 13 + 2 * mb);
      rowHeight = day.height() + 2;
      // Six rows, the grid top, 8 pixels below and both bevel sides give the automatic height.
      height = 6 * rowHeight + gridTop + 8 + 2 * mb;
    } else {
      width = kFixedWidth;
      height = kFixedHeight;
      // With a fixed width the division truncates, so spare pixels stay outside the columns and go
      // into the centring checked below.
      columnWidth = std::max((width - (2 * mb + 13)) / 7, minColumn);
      // Rows share the height left below the grid top, but are never shorter than the day font
      // plus 2. For 260 high, a grid top of 60 and mb 3: (260 - 74) / 6 = 31.
      rowHeight = std::max(day.height() + 2, (height - (gridTop + 8 + 2 * mb)) / 6);
    }
    EXPECT_EQ(Calendar->width(), width);
    EXPECT_EQ(Calendar->height(), height);
    EXPECT_EQ(Calendar->ColumnWidth(), columnWidth);
    EXPECT_EQ(Calendar->RowHeight(), rowHeight);
    EXPECT_EQ(Calendar->GridTop(), gridTop);
    // The previous-month button is pinned at (5, 4), and its width is 0 when month buttons are
    // hidden.
    EXPECT_EQ(Calendar->ButtonRect(B::cbPrevMonth), (TRect{5, 4, 5 + monthWidth, 4 + barHeight}));
    // The next-month button ends 7 pixels from the right edge.
    EXPECT_EQ(Calendar->ButtonRect(B::cbNextMonth),
              (TRect{width - 7 - monthWidth, 4, width - 7, 4 + barHeight}));
    EXPECT_EQ(Calendar->ButtonRect(B::cbPrevYear).Width(), yearWidth);
    // The year buttons sit inside the month buttons, so the next-year button ends where next-month
    // begins.
    EXPECT_EQ(Calendar->ButtonRect(B::cbNextYear).Right, width - 7 - monthWidth);
    // The title lies between the year buttons and is only as tall as its text plus 2, not the
    // whole title bar.
    EXPECT_EQ(Calendar->TitleRect(),
              (TRect{5 + monthWidth + yearWidth, 4, width - 7 - monthWidth - yearWidth,
                     4 + textHeight + 2}));
    const TRect grid = Calendar->DayGridRect();
    // The grid rectangle is one pixel wider and taller than its cells, plus the bevel on both
    // sides.
    EXPECT_EQ(grid.Width(), 7 * columnWidth + 1 + 2 * mb);
    EXPECT_EQ(grid.Height(), 6 * rowHeight + 1 + 2 * mb);
    // The day header starts right under the title bar.
    EXPECT_EQ(Calendar->DayHeaderRect().Top, 4 + titleBar);
    if (c.AutoSize) {
      EXPECT_EQ(grid.Left, 5);
    } else {
      // Centred: as much room on either side, but for the two pixels the grid leans left.
      EXPECT_EQ(grid.Left, width / 2 - (7 * columnWidth + 2 * mb) / 2 - 2);
      // The left and right edges must sum to the width within 6; in that example 7 + 371 = 378,
      // which is 2 off.
      EXPECT_LE(std::abs((grid.Left + grid.Right) - width), 6);
    }
    // A paint computes the same layout.
    Grab();
    EXPECT_EQ(Calendar->ColumnWidth(), columnWidth);
    EXPECT_EQ(Calendar->DayGridRect(), grid);
  }
}

// ---- Date parts and OnChange ----

TEST_F(MonthCalendar, StartsOnTodaysMonthWithNoDayAndReportsNothing) {
  // The fixture's today falls in May 2024; day 0 means no day is selected.
  EXPECT_EQ(Calendar->Year(), 2024);
  EXPECT_EQ(Calendar->Month(), 5);
  EXPECT_EQ(Calendar->Day(), 0);
  Show();
  // Showing the control alone raises no OnChange.
  EXPECT_EQ(Changes, 0);
}

TEST_F(MonthCalendar, OneReportForEachChangeAndNoneWithout) {
  // A quarter day on top is a time of day, which the date keeps without it being a date part.
  Calendar->SetDate(Ymd(2024, 1, 31) + 0.25);
  EXPECT_EQ(Changes, 1);
  // Only the time differs, and only date parts raise reports.
  Calendar->SetDate(Ymd(2024, 1, 31) + 0.5);  // the time alone: no part changed
  EXPECT_EQ(Changes, 1);
  // Each setter gets the value it already has, so nothing is reported.
  Calendar->SetDay(31);
  Calendar->SetMonth(1);
  Calendar->SetYear(2024);
  EXPECT_EQ(Changes, 1);
  // Year, month and day all change, yet SetDate reports once.
  Calendar->SetDate(Ymd(2025, 3, 4));  // three parts, one report
  EXPECT_EQ(Changes, 2);
  // Separate setters report one each, which brings 2 up to 5.
  Calendar->SetDay(5);
  Calendar->SetMonth(6);
  Calendar->SetYear(2026);
  EXPECT_EQ(Changes, 5);
  // Reported holds day, month and year in that order, after the last setter.
  EXPECT_EQ(Reported.back(), (TReport{5, 6, 2026}));
  EXPECT_EQ(Calendar->Date(), Ymd(2026, 6, 5));
  // Out-of-range parts are refused without a report.
  Calendar->SetDay(32);  // no such day: no change
  Calendar->SetMonth(13);
  EXPECT_EQ(Changes, 5);
}

TEST_F(MonthCalendar, JanuaryThirtyFirstMovedToFebruaryKeepsDayThirtyOne) {
  Calendar->SetDate(Ymd(2024, 1, 31) + 0.75);
  Show();
  Changes = 0;
  // February 2024 has 29 days, so the parts read February 31. Date() still returns the January
  // date with its time, because no valid date has been reached.
  Calendar->DoNextMonth();
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Calendar->Month(), 2);
  EXPECT_EQ(Calendar->Day(), 31);
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 1, 31) + 0.75);
  Grab();
  // No cell of February shows a 31st, so no cell is painted as selected.
  EXPECT_TRUE(Calendar->SelectedDayRect().IsEmpty()) << "no visible cell is selected";
  // The next month reaches a valid date again: March 31, the time kept.
  Calendar->DoNextMonth();
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 3, 31) + 0.75);
}

// At each end of the range every step and setter below is refused, and none of them reports.
TEST_F(MonthCalendar, NeverStepsOutsideYearsOneTo9999) {
  Calendar->SetDate(Ymd(9999, 12, 31));
  Changes = 0;
  Calendar->DoNextYear();
  Calendar->DoNextMonth();
  Calendar->DoNextDay();
  Calendar->DoNextWeek();
  Calendar->SetYear(10000);
  // One day past 9999-12-31 is outside the range, so SetDate keeps the old date.
  Calendar->SetDate(Ymd(9999, 12, 31) + 1);
  EXPECT_EQ(Calendar->Year(), 9999);
  EXPECT_EQ(Calendar->Month(), 12);
  EXPECT_EQ(Calendar->Day(), 31);
  EXPECT_EQ(Changes, 0);
  Calendar->SetDate(Ymd(1, 1, 1));
  Changes = 0;
  Calendar->DoPrevYear();
  Calendar->DoPrevMonth();
  Calendar->DoPrevDay();
  Calendar->DoPrevWeek();
  EXPECT_EQ(Calendar->Year(), 1);
  EXPECT_EQ(Calendar->Month(), 1);
  EXPECT_EQ(Calendar->Day(), 1);
  EXPECT_EQ(Changes, 0);
  // Within the range the steps still cross years.
  Calendar->DoNextWeek();
  Calendar->SetDate(Ymd(9998, 12, 31));
  // One day on from 9998-12-31 crosses into 9999.
  Calendar->DoNextDay();
  EXPECT_EQ(Calendar->Date(), Ymd(9999, 1, 1));
}

// ---- Buttons ----

TEST_F(MonthCalendar, HeldButtonStepsAtOnceAndOnEachTickUntilReleasedOrLeft) {
  // The counts below follow from one repeat interval of 180 ms on the fixture's timers.
  Calendar->SetDate(Ymd(2024, 5, 15));
  Show();
  Changes = 0;
  const QPoint next = Centre(Calendar->ButtonRect(B::cbNextMonth));
  // The press steps once at once and starts the repeat timer.
  Press(next);
  EXPECT_EQ(Calendar->Month(), 6) << "one step at once";
  EXPECT_TRUE(Calendar->ButtonDown(B::cbNextMonth));
  EXPECT_EQ(Timers.TimerInterval(Calendar, B::kRepeatTimerId), 180);
  // At 179 ms the interval has not elapsed, so no step happens.
  Timers.Advance(179);
  EXPECT_EQ(Calendar->Month(), 6);
  Timers.Advance(1);
  EXPECT_EQ(Calendar->Month(), 7);
  // 360 ms is two more intervals, so two more steps: 7 to 9.
  Timers.Advance(360);
  EXPECT_EQ(Calendar->Month(), 9);
  // Dragging off releases the button and stops the repeat.
  Drag(Centre(Calendar->TitleRect()));
  // Leaving the button releases it and kills the timer, which then reads -1.
  EXPECT_FALSE(Calendar->ButtonDown(B::cbNextMonth));
  EXPECT_EQ(Timers.TimerInterval(Calendar, B::kRepeatTimerId), -1);
  Timers.Advance(1000);
  EXPECT_EQ(Calendar->Month(), 9);
  // Moves while held elsewhere press nothing; dragging back presses it with one step.
  Drag(next);
  // Coming back onto the held button counts as a new press: one step at once, 9 to 10.
  EXPECT_EQ(Calendar->Month(), 10);
  // A move that stays on the button is not a press and adds no step.
  Drag(next + QPoint(1, 0));  // moving on the held button is no new press
  EXPECT_EQ(Calendar->Month(), 10);
  Timers.Advance(180);
  EXPECT_EQ(Calendar->Month(), 11);
  // Releasing stops every timer, so later time passing steps nothing.
  Release(next);
  EXPECT_FALSE(Calendar->ButtonDown(B::cbNextMonth));
  EXPECT_EQ(Timers.RunningCount(), 0u);
  Timers.Advance(1000);
  EXPECT_EQ(Calendar->Month(), 11);
  // Reports follow steps 6, 7, 8, 9, 10 and 11, so 6 in all.
  EXPECT_EQ(Changes, 6) << "one report per step";
}

// The steps run in order from 2024-01-10, each from where the last one left off, and the day 10 is
// kept.
TEST_F(MonthCalendar, EachButtonStepsItsWay) {
  Calendar->SetDate(Ymd(2024, 1, 10));
  Show();
  struct TStep {
    B::TCalendarButton Button;
    int Year, Month;
  };
  // January's previous month falls in the year before, and December's next month returns to the
  // same year.
  const TStep steps[] = {{B::cbPrevMonth, 2023, 12},
                         {B::cbNextMonth, 2024, 1},
                         {B::cbNextYear, 2025, 1},
                         {B::cbPrevYear, 2024, 1}};
  for (const TStep& step : steps) {
    Click(Centre(Calendar->ButtonRect(step.Button)));
    EXPECT_EQ(Calendar->Year(), step.Year);
    EXPECT_EQ(Calendar->Month(), step.Month);
    EXPECT_EQ(Calendar->Day(), 10);
  }
  // At the end of the range the button steps nothing, held or not.
  Calendar->SetDate(Ymd(9999, 11, 1));
  const QPoint next = Centre(Calendar->ButtonRect(B::cbNextMonth));
  Press(next);
  // From 9999-12 each repeat tick is refused, so five intervals leave the month at 12.
  Timers.Advance(180 * 5);
  Release(next);
  EXPECT_EQ(Calendar->Year(), 9999);
  EXPECT_EQ(Calendar->Month(), 12);
}

// Pixels at the button's corners are compared with the system colours to tell a frame from none.
TEST_F(MonthCalendar, FlatButtonsRiseUnderThePointer) {
  Calendar->SetShowButtonsFlat(true);
  Show();
  const TRect button = Calendar->ButtonRect(B::cbNextYear);
  // A flat button, not hovered, shows the plain face at its corner.
  EXPECT_EQ(PixelAt(Grab(), button.Left, button.Top), Rgb(clBtnFace)) << "flat: no frame";
  // Hovering marks the button hot and draws a raised frame: light at top-left, shadow at
  // bottom-right.
  Hover(Centre(button));
  EXPECT_TRUE(Calendar->ButtonHot(B::cbNextYear));
  EXPECT_EQ(PixelAt(Grab("flat-hot"), button.Left, button.Top), Rgb(clBtnHighlight));
  // Right and Bottom are sampled minus 1, the last pixel inside the button.
  EXPECT_EQ(PixelAt(Grab(), button.Right - 1, button.Bottom - 1), Rgb(clBtnShadow));
  Hover(Centre(Calendar->TitleRect()));
  EXPECT_FALSE(Calendar->ButtonHot(B::cbNextYear));
  EXPECT_EQ(PixelAt(Grab(), button.Left, button.Top), Rgb(clBtnFace));
  // Not flat: the raised frame always.
  Calendar->SetShowButtonsFlat(false);
  // A button that is not flat draws its frame with no hover.
  EXPECT_EQ(PixelAt(Grab(), button.Left, button.Top), Rgb(cl3DLight));
}

// ---- Title menus ----

class CalendarMenus : public CalendarTest {
 protected:
  // Each menu the calendar asks for is counted, so a test can tell that no menu was made.
  void SetUp() override {
    CalendarTest::SetUp();
    Calendar->MenuFactory = [this](QWidget* parent) {
      auto* menu = new QMenu(parent);
      ++MenusMade;
      return menu;
    };
  }

  // Presses the title's item of `type`.
  void PressTitleItem(bool (*family)(TCellType)) {
    // The first title item of the family is used. Its StartPos and EndPos are offsets from
    // TitleTextLeft, so their midpoint plus that left edge gives the item's centre.
    for (const TButtonWidthItem& item : Calendar->TitleItems()) {
      if (!family(item.CellType)) continue;
      const TRect title = Calendar->TitleRect();
      const QPoint p = At(Calendar->TitleTextLeft() + (item.StartPos + item.EndPos) / 2,
                          (title.Top + title.Bottom) / 2);
      // The pointer is hovered first, as a real pointer would be, then pressed and released on the
      // item.
      Hover(p);
      Press(p);
      Release(p);
      return;
    }
    // Reached when the title format has no item of that family.
    FAIL() << "no such title item";
  }

  // Gives an empty list when no title menu is open.
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    if (QMenu* menu = Calendar->TitleMenu())
      for (QAction* action : menu->actions()) captions.push_back(action->text().toStdString());
    return captions;
  }

  // Clicks the menu's item with this caption, as the user does.
  void Choose(const std::string& caption) {
    // The menu must be open and visible, or there is nothing for the user to click.
    QMenu* menu = Calendar->TitleMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    for (QAction* action : menu->actions()) {
      if (action->text().toStdString() != caption) continue;
      // Clicks the centre of the item's own geometry; processEvents then lets the triggered action
      // and the closing run.
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                        menu->actionGeometry(action).center());
      QCoreApplication::processEvents();
      return;
    }
    FAIL() << "no item " << caption;
  }

  // Builds the expected year page: "&PREV", the years from first to last, then "&NEXT", with the &
  // as Qt's mnemonic mark.
  static std::vector<std::string> Years(int first, int last) {
    std::vector<std::string> years{"&PREV"};
    for (int y = first; y <= last; ++y) years.push_back(std::to_string(y));
    years.push_back("&NEXT");
    return years;
  }

  int MenusMade = 0;
};

// The menu is made on the press but no modal loop runs, so the test chooses an item afterwards.
TEST_F(CalendarMenus, MonthMenuListsTheTwelveMonthsAndSetsTheMonth) {
  Calendar->SetDate(Ymd(2024, 5, 15));
  Show();
  Changes = 0;
  PressTitleItem(DatMisc::IsMonthType);
  ASSERT_EQ(MenusMade, 1);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"January", "February", "March", "April", "May",
                                                  "June", "July", "August", "September", "October",
                                                  "November", "December"}));
  EXPECT_EQ(Calendar->Month(), 5) << "no modal loop ran: nothing chosen yet";
  Choose("September");
  EXPECT_EQ(Calendar->Month(), 9);
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 9, 15));
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Calendar->TitleMenu(), nullptr) << "closed";
}

// The day menu lists the week from the start of the week, and a choice moves to that weekday
// within the current week.
TEST_F(CalendarMenus, DayMenuStartsWithTheFirstDayOfTheWeekAndMovesWithinTheWeek) {
  Calendar->SetStartOfWeek(swMonday);
  Calendar->SetDate(Ymd(2024, 5, 15));  // a Wednesday
  Show();
  PressTitleItem(DatMisc::IsDayNameType);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Monday", "Tuesday", "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"}));
  Choose("Sunday");
  // With weeks from Monday, the week of Wednesday the 15th runs from the 13th to the 19th.
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 5, 19)) << "Sunday ends a week from Monday";
  Calendar->SetStartOfWeek(swSunday);
  PressTitleItem(DatMisc::IsDayNameType);
  EXPECT_EQ(Captions().front(), "Sunday");
  Choose("Saturday");
  // With weeks from Sunday, the 19th's week runs from Sunday the 19th to Saturday the 25th.
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 5, 25));
  // With no valid date, day 1 is taken first: 2024-05-01 is a Wednesday, its Monday April 29.
  Calendar->SetDay(0);
  Calendar->SetStartOfWeek(swMonday);
  PressTitleItem(DatMisc::IsDayNameType);
  Choose("Monday");
  // Day 1's week starts in April, so the choice changes the month as well.
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 4, 29));
  EXPECT_EQ(Calendar->Month(), 4);
}

// The opening page is the decade that holds the current year: 2024 gives 2020..2029.
TEST_F(CalendarMenus, YearMenuPagesByTenYearsWithinOneTo9999) {
  Calendar->SetDate(Ymd(2024, 5, 15));
  Show();
  PressTitleItem(DatMisc::IsYearType);
  EXPECT_EQ(Captions(), Years(2020, 2029));
  Choose("&NEXT");
  EXPECT_EQ(Captions(), Years(2030, 2039));
  // Choosing a year keeps the month and day.
  Choose("2031");
  EXPECT_EQ(Calendar->Year(), 2031);
  EXPECT_EQ(Calendar->Date(), Ymd(2031, 5, 15));
  Calendar->SetYear(2024);
  PressTitleItem(DatMisc::IsYearType);
  Choose("&PREV");
  EXPECT_EQ(Captions(), Years(2010, 2019));
  Choose("2010");
  EXPECT_EQ(Calendar->Year(), 2010);
  // By keys: Down to "&PREV", Enter pages back; Up from "&PREV" wraps to "&NEXT".
  PressTitleItem(DatMisc::IsYearType);
  // By keys, Down from nothing highlights "&PREV", the first item, and Return pages without
  // closing the menu.
  QMenu* menu = Calendar->TitleMenu();
  ASSERT_NE(menu, nullptr);
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_EQ(Captions(), Years(1996, 2005));
  // Up from the first item wraps to the last, "&NEXT".
  QTest::keyClick(menu, Qt::Key_Up);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_EQ(Captions(), Years(2006, 2015));
  // Escape closes the menu without choosing, so the year stays 2010.
  QTest::keyClick(menu, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(Calendar->TitleMenu(), nullptr);
  EXPECT_EQ(Calendar->Year(), 2010);
  // Near the ends of the range the ten years stay within it.
  Calendar->SetYear(3);
  // Year 3's page is clamped to 1..10, and "&PREV" there shows the same page.
  PressTitleItem(DatMisc::IsYearType);
  EXPECT_EQ(Captions(), Years(1, 10));
  Choose("&PREV");
  EXPECT_EQ(Captions(), Years(1, 10));
  Choose("1");
  EXPECT_EQ(Calendar->Year(), 1);
  Calendar->SetYear(9998);
  // Year 9998's page is clamped to 9990..9999, and "&NEXT" cannot page past it.
  PressTitleItem(DatMisc::IsYearType);
  EXPECT_EQ(Captions(), Years(9990, 9999));
  Choose("&NEXT");
  EXPECT_EQ(Captions(), Years(9990, 9999));
  Choose("9999");
  EXPECT_EQ(Calendar->Year(), 9999);
}

// Only a title item under the pointer is hot; the title's left edge lies outside the text, where
// none is.
TEST_F(CalendarMenus, TitleItemLightsUpUnderThePointer) {
  Calendar->SetDate(Ymd(2024, 5, 15));
  Show();
  const TRect title = Calendar->TitleRect();
  const int y = (title.Top + title.Bottom) / 2;
  Hover(At(title.Left + 1, y));
  EXPECT_EQ(Calendar->HotTitleItem(), -1);
  // In the long format the items run day name, month, day and year, so index 1 is the month.
  const TButtonWidthItem& month = Calendar->TitleItems()[1];
  ASSERT_EQ(month.Text, "May");
  ASSERT_EQ(month.CellType, ctMMMM);
  Hover(At(Calendar->TitleTextLeft() + month.StartPos + 1, y));
  EXPECT_EQ(Calendar->HotTitleItem(), 1);
  // The hot part is framed as a raised flat button, 3 pixels beyond the text.
  EXPECT_EQ(PixelAt(Grab("title-hot"), Calendar->TitleTextLeft() + month.StartPos - 3, title.Top),
            Rgb(clBtnHighlight));
  // A Leave event clears the hot item, as the pointer leaving the control would.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(Calendar, &leave);
  EXPECT_EQ(Calendar->HotTitleItem(), -1);
  // With title buttons off, hovering lights nothing and a press opens no menu.
  Calendar->SetShowTitleButtons(false);
  Hover(At(Calendar->TitleTextLeft() + month.StartPos + 1, y));
  EXPECT_EQ(Calendar->HotTitleItem(), -1);
  Press(At(Calendar->TitleTextLeft() + month.StartPos + 1, y));
  EXPECT_EQ(Calendar->TitleMenu(), nullptr);
  EXPECT_EQ(MenusMade, 0);
}

// Read-only blocks the buttons, a day click and the title menu; no change, report, timer or menu
// follows.
TEST_F(CalendarMenus, ReadOnlyMakesButtonsDaysAndMenusInert) {
  Calendar->SetDate(Ymd(2024, 5, 15));
  Calendar->SetReadOnly(true);
  Show();
  Changes = 0;
  Click(Centre(Calendar->ButtonRect(B::cbNextMonth)));
  Click(Centre(Calendar->ReturnDayRect(20)));
  PressTitleItem(DatMisc::IsMonthType);
  EXPECT_EQ(MenusMade, 0);
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 5, 15));
  EXPECT_EQ(Changes, 0);
  // A press on a read-only button starts no repeat timer.
  EXPECT_EQ(Timers.RunningCount(), 0u);
  // The buttons are not drawn: the panel's colour where they would be.
  const TRect button = Calendar->ButtonRect(B::cbPrevMonth);
  // Where the button would be, only the face colour is painted.
  EXPECT_EQ(PixelAt(Grab("read-only"), button.Left, button.Top), Rgb(clBtnFace));
}

// ---- Keys ----

TEST_F(MonthCalendar, KeysStepByDayWeekAndMonth) {
  // The control can take the focus only with CanGetFocus set; the keys need the focus.
  Calendar->SetCanGetFocus(true);
  Calendar->SetTabStop(true);
  Show();
  Calendar->SetFocus();
  ASSERT_TRUE(Calendar->hasFocus());
  Changes = 0;
  // With no day selected, the first key only selects day 1 and drops the fixture's time.
  Key(Qt::Key_Right);
  EXPECT_EQ(Calendar->Day(), 1) << "day 1 first when no day is selected";
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 5, 1)) << "today's date, without the time";
  struct TKeyStep {
    Qt::Key Key;
    TDateTime Expected;
  };
  // Right and Left step a day, Down and Up a week, PageDown and PageUp a month. From May 1, Left
  // crosses into April, and from April 30, PageDown gives May 30.
  const TKeyStep steps[] = {
      {Qt::Key_Right, Ymd(2024, 5, 2)},   {Qt::Key_Left, Ymd(2024, 5, 1)},
      {Qt::Key_Left, Ymd(2024, 4, 30)},   {Qt::Key_Down, Ymd(2024, 5, 7)},
      {Qt::Key_Up, Ymd(2024, 4, 30)},     {Qt::Key_PageDown, Ymd(2024, 5, 30)},
      {Qt::Key_PageUp, Ymd(2024, 4, 30)}, {Qt::Key_PageUp, Ymd(2024, 3, 30)},
  };
  for (const TKeyStep& step : steps) {
    Key(step.Key);
    EXPECT_EQ(DateTimeTrunc(Calendar->Date()), step.Expected) << step.Key;
  }
  // The first key plus eight steps; each key reports once, even where the month and the day both
  // change.
  EXPECT_EQ(Changes, 1 + 8);
  // With a shift key held the keys do nothing.
  Key(Qt::Key_Right, Qt::ShiftModifier);
  // With Shift or Ctrl held, the keys are ignored and the date stays.
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(DateTimeTrunc(Calendar->Date()), Ymd(2024, 3, 30));
}

TEST_F(MonthCalendar, EscUndoesToTheStateAtEntryAndThenReachesTheDialog) {
  // The form's cancel button counts its clicks; SetCancelButton makes it the one Escape should
  // reach.
  auto* cancel = new QPushButton("Cancel", Form.get());
  cancel->move(300, 280);
  int cancelled = 0;
  QObject::connect(cancel, &QPushButton::clicked, [&cancelled] { ++cancelled; });
  SetCancelButton(Form.get(), cancel);
  Calendar->SetDate(Ymd(2024, 5, 15));
  Calendar->SetCanGetFocus(true);
  Calendar->SetTabStop(true);
  Show();
  Calendar->SetFocus();
  ASSERT_TRUE(Calendar->hasFocus());
  EXPECT_FALSE(Calendar->Editing());
  // From May 15: PageDown gives June 15, Down June 22, and the next-year button 2025-06-22.
  Key(Qt::Key_PageDown);
  Key(Qt::Key_Down);
  Click(Centre(Calendar->ButtonRect(B::cbNextYear)));
  EXPECT_EQ(Calendar->Date(), Ymd(2025, 6, 22));
  EXPECT_TRUE(Calendar->Editing());
  Changes = 0;
  // The first Escape while editing restores the date held when editing began, with one report, and
  // ends editing.
  Key(Qt::Key_Escape);
  EXPECT_EQ(Calendar->Year(), 2024);
  EXPECT_EQ(Calendar->Month(), 5);
  EXPECT_EQ(Calendar->Day(), 15);
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 5, 15));
  EXPECT_EQ(Changes, 1);
  EXPECT_FALSE(Calendar->Editing());
  EXPECT_EQ(cancelled, 0) << "while editing, Esc is the calendar's";
  // With editing ended, Escape passes on to the form and clicks Cancel.
  Key(Qt::Key_Escape);
  EXPECT_EQ(cancelled, 1) << "not editing: the dialog's";
  EXPECT_EQ(Changes, 1);
}

// TabStop reads true only while the control can get the focus; a value set while it cannot is
// dropped.
TEST_F(MonthCalendar, WithoutCanGetFocusTabStopReadsFalseAndNoFocusIsTaken) {
  Calendar->SetTabStop(true);
  EXPECT_FALSE(Calendar->TabStop());
  EXPECT_EQ(Calendar->focusPolicy(), Qt::NoFocus);
  Calendar->SetCanGetFocus(true);
  EXPECT_FALSE(Calendar->TabStop())
      << "the TabStop set while it could not get the focus was not kept";
  Calendar->SetTabStop(true);
  EXPECT_TRUE(Calendar->TabStop());
  // A TabStop set while the control can get the focus is saved through a CanGetFocus off and back
  // on.
  Calendar->SetCanGetFocus(false);
  EXPECT_FALSE(Calendar->TabStop());
  Calendar->SetCanGetFocus(true);
  EXPECT_TRUE(Calendar->TabStop()) << "the saved TabStop comes back";
  Calendar->SetCanGetFocus(false);
  Show();
  // Without the focus a click still selects the day.
  Click(Centre(Calendar->ReturnDayRect(10)));
  EXPECT_FALSE(Calendar->hasFocus());
  EXPECT_EQ(Calendar->Day(), 10);
  Calendar->SetCanGetFocus(true);
  Click(Centre(Calendar->ReturnDayRect(11)));
  EXPECT_TRUE(Calendar->hasFocus()) << "a click takes the focus";
}

// ---- Mouse ----

TEST_F(MonthCalendar, ClickOrDragSelectsADayAndReportsTheClickOnRelease) {
  // The press selects the day, drags move the selection, and the release reports the click with
  // the final day.
  Calendar->SetDate(Ymd(2024, 5, 15));
  std::vector<TReport> clicks, doubleClicks;
  Calendar->OnDayClick = [&](TObject*, int d, int m, int y) { clicks.push_back({d, m, y}); };
  Calendar->OnDayDblClick = [&](TObject*, int d, int m, int y) {
    doubleClicks.push_back({d, m, y});
  };
  Show();
  Changes = 0;
  Press(Centre(Calendar->ReturnDayRect(3)));
  EXPECT_EQ(Calendar->Day(), 3);
  EXPECT_TRUE(clicks.empty()) << "the click is reported on release";
  Drag(Centre(Calendar->ReturnDayRect(4)));
  Drag(Centre(Calendar->ReturnDayRect(12)));
  EXPECT_EQ(Calendar->Day(), 12);
  Release(Centre(Calendar->ReturnDayRect(12)));
  EXPECT_EQ(clicks, (std::vector<TReport>{{12, 5, 2024}}));
  // Days 3, 4 and 12 were each selected once, so 3 changes.
  EXPECT_EQ(Changes, 3);
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 5, 12));
  // A double click: a click, then the second press that Qt reports as a double click.
  Click(Centre(Calendar->ReturnDayRect(20)));
  // Only the second press, which Qt reports as a double click, calls OnDayDblClick, once.
  QTest::mouseDClick(Calendar, Qt::LeftButton, Qt::NoModifier, Centre(Calendar->ReturnDayRect(20)));
  EXPECT_EQ(Calendar->Day(), 20);
  EXPECT_EQ(doubleClicks, (std::vector<TReport>{{20, 5, 2024}}));
  // A press outside the grid selects nothing.
  Click(At(2, Calendar->DayGridRect().Bottom + 2));
  // x 2, below the grid, hits no cell.
  EXPECT_EQ(Calendar->Day(), 20);
}

// Grey days belong to the neighbouring months; a click moves there only when they are both shown
// and selectable.
TEST_F(MonthCalendar, GreyNeighbouringDaysMoveToTheirMonthOnlyWhenSelectable) {
  // May 2024 with weeks from Sunday: April 28..30 before the 1st, June 1..8 after the 31st.
  Calendar->SetDate(Ymd(2024, 5, 15));
  Show();
  const int offset = Calendar->DayNumberOfCell(1, 1);
  // Cell (1, 1) holds day number -2, April 28, so number 0 is April 30 and 33 is June 2.
  ASSERT_EQ(offset, -2);
  Click(Centre(Calendar->ReturnDayRect(33)));  // June 2, grey
  EXPECT_EQ(Calendar->Month(), 5) << "not shown: not selectable";
  Calendar->SetNonMonthDays(true);
  Click(Centre(Calendar->ReturnDayRect(33)));
  EXPECT_EQ(Calendar->Month(), 5) << "shown but not selectable";
  Calendar->SetNonMonthDaysSelectable(true);
  Changes = 0;
  Click(Centre(Calendar->ReturnDayRect(33)));
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 6, 2));
  // Moving to a grey day sets the month and then the day, and each reports.
  EXPECT_EQ(Changes, 2) << "the month, then the day";
  // June 2024 begins on a Saturday: day number 0 is May 31, the previous month's last day.
  ASSERT_EQ(Calendar->DayNumberOfCell(1, 1), -5);
  // Day number 0 is the last day of the previous month, here May 31.
  Click(Centre(Calendar->ReturnDayRect(0)));
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 5, 31));
  // A drag that runs over grey days stays in its month.
  Press(Centre(Calendar->ReturnDayRect(30)));
  // While dragging, grey cells are ignored, so the day selected at the press stays.
  Drag(Centre(Calendar->ReturnDayRect(33)));
  Release(Centre(Calendar->ReturnDayRect(33)));
  EXPECT_EQ(Calendar->Date(), Ymd(2024, 5, 30));
}

// A wide bevel in a fixed 320 by 300 control pushes the centred grid away from x 5, so the test
// can show that hit testing follows the grid's real place.
TEST_F(MonthCalendar, ClickOnEveryCellCentreSelectsThePaintedDayOnACentredGrid) {
  Calendar->SetDate(Ymd(2024, 2, 10));
  Calendar->SetAutoSize(false);
  Calendar->resize(320, 300);
  Calendar->SetMonthBevel(bvLowered);
  Calendar->SetMonthBevelWidth(20);
  Show();
  const int offset = Calendar->DayNumberOfCell(1, 1);
  // Counts the cells whose centres, mapped from x 5 and GridTop, land on some other day.
  int misplaced = 0;  // cells whose centre columns and rows counted from (5, grid top) miss
  for (int day = 1; day <= 29; ++day) {
    const TRect cell = Calendar->ReturnDayRect(day);
    const QPoint centre = Centre(cell);
    const int x = (cell.Left + cell.Right) / 2, y = (cell.Top + cell.Bottom) / 2;
    // The naive number is the top-left day number plus 7 per row and 1 per column.
    const int naive = offset + (y - Calendar->GridTop()) / Calendar->RowHeight() * 7 +
                      (x - 5) / Calendar->ColumnWidth();
    if (naive != day) ++misplaced;
    Click(centre);
    ASSERT_EQ(Calendar->Day(), day);
    Grab();
    // The cell painted as selected lies under the click.
    const TRect selected = Calendar->SelectedDayRect();
    // The click is in control coordinates; ClientOffset is taken off both before comparing with
    // the painted rectangle.
    ASSERT_TRUE(selected.Contains(centre.x() - Calendar->ClientOffset(),
                                  centre.y() - Calendar->ClientOffset()))
        << "day " << day;
  }
  EXPECT_EQ(misplaced, 29) << "a hit test from x 5 and the grid's top would pick a neighbour";
}

// ---- Title formats, fonts, cell painting ----

TEST_F(MonthCalendar, TitleFollowsTheDateFormatAndAnyFormatPaints) {
  // The title text, its menu items and the control's width all follow the chosen date format.
  Calendar->SetDate(Ymd(2024, 5, 15));
  Show();
  EXPECT_EQ(Calendar->TitleText(), "Wednesday, May 15, 2024");
  EXPECT_EQ(Calendar->CustomDateFormat(), FormatSettings().LongDateFormat);
  Calendar->SetDateFormat(cfWindowsShort);
  EXPECT_EQ(Calendar->TitleText(), "5/15/2024");
  // The short format has no month name or day name, so only the month and the year open menus.
  EXPECT_EQ(Calendar->TitleItems().size(), 2u) << "month and year; a day number opens nothing";
  Calendar->SetCustomDateFormat("mmmm yyyy");
  // Setting a custom format switches DateFormat to cfCustom.
  EXPECT_EQ(Calendar->DateFormat(), cfCustom);
  EXPECT_EQ(Calendar->TitleText(), "May 2024");
  const int narrow = Calendar->width();
  Calendar->SetCustomDateFormat("dddd dd mmmm yyyy 'week'");
  EXPECT_EQ(Calendar->TitleText(), "Wednesday 15 May 2024 week");
  // A longer sample widens the automatic layout.
  EXPECT_GT(Calendar->width(), narrow) << "the title sample sizes the calendar";
  // Formats that are no dates at all still give a title, a layout and a paint.
  for (const char* format :
       {"", "'", "''''", "x", ",,,", "mmmmmmmm", "yyyyyyyyy dddddd", "\xff\x01d"}) {
    // Each format is painted and hovered, and none may leave the control without a width.
    SCOPED_TRACE(format);
    Calendar->SetCustomDateFormat(format);
    Grab();
    Hover(Centre(Calendar->TitleRect()));
    EXPECT_GT(Calendar->width(), 0);
  }
}

// A font set on the calendar turns ParentFont off and resizes; ParentFont restores the size and
// then follows the form's font.
TEST_F(MonthCalendar, FontsSizeTheCalendarAndFollowTheParentWhileParentFont) {
  Show();
  const QSize before = Calendar->size();
  TCalendarFont big = Calendar->DayFont();
  big.Font.setPixelSize(20);
  Calendar->SetDayFont(big);
  EXPECT_FALSE(Calendar->ParentFont());
  EXPECT_GT(Calendar->height(), before.height());
  // Rows are the day font's height plus 2.
  EXPECT_EQ(Calendar->RowHeight(), QFontMetrics(big.Font).height() + 2);
  // Back to the parent's font: all four take it, the header bold and the selected day white.
  Calendar->SetParentFont(true);
  // Back on the parent's font, the size returns to the size before.
  EXPECT_EQ(Calendar->size(), before);
  QFont parentFont = Form->font();
  parentFont.setPixelSize(16);
  Form->setFont(parentFont);
  QCoreApplication::processEvents();
  // After the form's font changes to 16 px and events run, the day and date fonts take that size;
  // the header is bold and the selected day white.
  EXPECT_EQ(Calendar->DayFont().Font.pixelSize(), 16);
  EXPECT_EQ(Calendar->DateFont().Font.pixelSize(), 16);
  EXPECT_TRUE(Calendar->DayHeaderFont().Font.bold());
  EXPECT_EQ(Calendar->SelectedDayFont().Color, clWhite);
  EXPECT_GT(Calendar->width(), before.width());
}

// A paint reports each grid cell once, plus the selected day again; BeginUpdate stops reports
// until EndUpdate.
TEST_F(MonthCalendar, DrawDayCellSeesEveryCellOnceWithItsFlags) {
  Calendar->SetDate(Ymd(2024, 2, 10));
  Show();
  struct TCell {
    int Day;
    bool NonMonth, Selected;
  };
  std::vector<TCell> cells;
  Calendar->OnDrawDayCell = [&](TObject*, const TRect& rect, int day, bool nonMonth,
                                bool selected) {
    EXPECT_FALSE(rect.IsEmpty());
    cells.push_back({day, nonMonth, selected});
  };
  // February 2024 starts on a Thursday, so with weeks from Sunday the grid holds 4 January days,
  // 29 February days and 9 March days: 42 cells, plus one for the selected day.
  Grab();
  // February 2024 from Sunday: January 28..31, then 1..29, then March 1..9; the selected day once
  // more.
  ASSERT_EQ(cells.size(), 43u);
  int nonMonth = 0, selected = 0;
  for (const TCell& c : cells) {
    nonMonth += c.NonMonth;
    selected += c.Selected;
    if (c.Selected) {
      EXPECT_EQ(c.Day, 10);
    }
  }
  // January's 4 plus March's 9 grey cells make 13.
  EXPECT_EQ(nonMonth, 13);
  EXPECT_EQ(selected, 2) << "the selected day painted with the month and once more on top";
  // While updating, nothing is drawn.
  cells.clear();
  // Between BeginUpdate and EndUpdate a paint draws no cell.
  Calendar->BeginUpdate();
  Grab();
  EXPECT_TRUE(cells.empty());
  Calendar->EndUpdate();
  Grab();
  EXPECT_EQ(cells.size(), 43u);
}

}  // namespace
