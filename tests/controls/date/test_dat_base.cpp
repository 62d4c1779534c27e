// The date edit on a shown form, driven by real keys and mouse: formats, typing cell by cell,
// centuries, the exit with a bad date, undo, the change reports and the text's guards.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <string>

#include "platform/SysUtils.h"
#include "tests/controls/date/TestDateEdit.h"

namespace {

using DateEdit = DateEditTest;

// ---- Formats ----

TEST_F(DateEdit, DisplayFormatWithoutTheFocusEditFormatWithIt) {
  // The display format applies while unfocused and the custom edit format while focused; the 0.25
  // is a quarter day, a time of 6:00 that must survive both switches.
  Edit->SetDisplayFormat(dfWindowsLong);
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  EXPECT_EQ(Edit->EditFormat(), efCustom) << "a custom format makes its kind custom";
  Edit->SetDate(Ymd(2024, 5, 15) + 0.25);
  EXPECT_EQ(Text(), "Wednesday, May 15, 2024");
  EXPECT_EQ(Changes, 0) << "the program's write";
  // ShowAndEnter zeroes Changes before its tab, so the 1 below is the switch to the edit format
  // alone.
  ShowAndEnter();
  EXPECT_EQ(Text(), "15/05/2024");
  EXPECT_EQ(Selected(), "15") << "cell 1 on entry";
  EXPECT_EQ(Edit->GetCurrentCell(), 1);
  EXPECT_EQ(Changes, 1) << "the switch at entry reports once";
  Keys("{Tab}");
  EXPECT_TRUE(Other->hasFocus());
  EXPECT_EQ(Text(), "Wednesday, May 15, 2024");
  EXPECT_EQ(Changes, 2) << "and the one at exit";
  EXPECT_DOUBLE_EQ(Edit->Date(), Ymd(2024, 5, 15) + 0.25) << "the time of day is kept";

  // With the focus elsewhere, the new display format shows at once: "d mmm yy" turns 15 May 2024
  // into "15 May 24".
  Edit->SetCustomDisplayFormat("d mmm yy");
  EXPECT_EQ(Edit->DisplayFormat(), dfCustom);
  EXPECT_EQ(Text(), "15 May 24");
  EXPECT_EQ(Edit->GetCustomDisplayFormat(), "d mmm yy");
  // A system display format exposes its pattern through GetCustomDisplayFormat, here the short
  // pattern that renders "5/15/2024".
  Edit->SetDisplayFormat(dfWindowsShort);
  EXPECT_EQ(Text(), "5/15/2024");
  EXPECT_EQ(Edit->GetCustomDisplayFormat(), "M/d/yyyy");
}

TEST_F(DateEdit, TheSystemFormatsAreTheDefaults) {
  EXPECT_EQ(Edit->DisplayFormat(), dfEditFormat);
  EXPECT_EQ(Edit->EditFormat(), efWindowsShort);
  EXPECT_EQ(Edit->ButtonStyle(), bsCalendar);
  EXPECT_TRUE(Edit->IsBlank());
  EXPECT_EQ(Text(), "");
  // Under the short system format, 7 March is shown month first, as "3/7/2024".
  Edit->SetDate(Ymd(2024, 3, 7));
  EXPECT_EQ(Text(), "3/7/2024");
  Edit->SetEditFormat(efWindowsLong);
  EXPECT_EQ(Text(), "Thursday, March 7, 2024");
  EXPECT_EQ(Edit->GetCustomEditFormat(), "dddd, MMMM d, yyyy");
}

TEST_F(DateEdit, EnteringByAClickSelectsTheCellUnderIt) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowActive(*Form);
  Other->setFocus();
  QApplication::processEvents();
  // Inside "2024", well right of "15/05/".
  const int x = Edit->fontMetrics().horizontalAdvance("15/05/20") + 8;
  QTest::mouseClick(Edit, Qt::LeftButton, Qt::NoModifier, QPoint(x, 12));
  QApplication::processEvents();
  ASSERT_TRUE(Edit->hasFocus());
  // Separators count as cells: in dd/mm/yyyy the day is cell 1, the '/' cell 2, the month 3, the
  // '/' 4 and the year 5.
  EXPECT_EQ(Edit->GetCurrentCell(), 5);
  EXPECT_EQ(Selected(), "2024");
}

TEST_F(DateEdit, ABlankDateClearsThePartsWhoseCellsTheEditFormatHas) {
  // mm/yyyy has no day cell, so the later blanking clears the month and year but the day of 21
  // August stays 21.
  Edit->SetCustomEditFormat("mm/yyyy");
  Edit->SetDate(Ymd(2023, 8, 21));
  EXPECT_EQ(Text(), "08/2023");
  Edit->SetCanBeBlank(true);
  ShowAndEnter();
  // Ctrl+A and Delete empty the whole text in one edit, hence a single change.
  Keys("{^A}{Del}");
  EXPECT_TRUE(Edit->IsBlank());
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Edit->Month(), 0);
  EXPECT_EQ(Edit->Year(), 0);
  EXPECT_EQ(Edit->Day(), 21) << "no day cell: the day is kept";
  EXPECT_EQ(Changes, 1);
  Keys("{Tab}");
  EXPECT_TRUE(Other->hasFocus()) << "an empty text that may be blank passes";
  EXPECT_EQ(BadDates, 0);
}

// ---- Typing ----

struct TTypingCase {
  const char* Name;
  const char* Format;
  bool StartBlank;  // else 15/05/2024
  bool CanBeBlank;
  const char* Keys;
  const char* Text;
  // The current cell after the keys, with separators counted as cells (day 1, month 3, year 5 in
  // dd/mm/yyyy).
  int Cell;
  const char* SelectedText;
  int Day, Month, Year;
  // How many beeps the keys caused; the loop below requires each one to be of kind 0.
  size_t Beeps;
  int Changes;
};

TEST_F(DateEdit, TypingTable) {
  // Trace of the first case: "1" and "2" make day 12; "0" would make 120, so it goes into the
  // month cell as 0, giving "12/0" in cell 3, one change per key. In "12013" the year's "3" takes
  // the current century, giving 2003. In the last case, typing 2024 over the selected year gives
  // four changes, and the fifth digit has no cell to go to, so it beeps.
  const TTypingCase cases[] = {
      {"1,2,0 overflows into the month", "dd/mm/yyyy", true, false, "120", "12/0", 3, "", 12, 0,
       0, 0, 3},
      {"then 1,3: month 1, year starts with 3", "dd/mm/yyyy", true, false, "12013", "12/01/3", 5,
       "", 12, 1, 2003, 0, 5},
      {"a letter in a number cell beeps", "dd/mm/yyyy", true, false, "1a", "1", 1, "", 1, 0, 0, 1,
       1},
      {"0 is accepted first in every number cell", "dd/mm/yyyy", true, false, "0/0/0", "0/0/0", 5,
       "", 0, 0, 2000, 0, 5},
      {"the separator moves on (1/2)", "dd/mm/yyyy", true, false, "1/2", "1/2", 3, "", 1, 2, 0, 0,
       3},
      {"a whole date with separators", "dd/mm/yyyy", true, false, "1/2/2024", "1/2/2024", 5, "", 1,
       2, 2024, 0, 8},
      {"the separator selects the next cell", "dd/mm/yyyy", false, false, "3/", "3/05/2024", 3,
       "05", 3, 5, 2024, 0, 1},
      {"a second separator beeps", "dd/mm/yyyy", true, false, "1//", "1/", 3, "", 1, 0, 0, 1, 2},
      {"s completes to September", "dd/mmmm/yyyy", true, false, "01/s", "01/September", 3,
       "eptember", 1, 9, 0, 0, 4},
      {"a name no month starts with beeps", "dd/mmmm/yyyy", true, false, "01/x", "01/", 3, "", 1,
       0, 0, 1, 3},
      {"day names complete and move the date", "ddd dd/mm/yyyy", false, false, "m",
       "Mon 13/05/2024", 1, "on", 13, 5, 2024, 0, 1},
      {"Left in the first cell selects the last", "dd/mm/yyyy", false, false, "{L}", "15/05/2024",
       5, "2024", 15, 5, 2024, 0, 0},
      {"Right in the last cell selects the first", "dd/mm/yyyy", false, false, "{End}{R}",
       "15/05/2024", 1, "15", 15, 5, 2024, 0, 0},
      {"Right steps over the separator", "dd/mm/yyyy", false, false, "{R}", "15/05/2024", 3, "05",
       15, 5, 2024, 0, 0},
      {"Backspace on a whole cell moves to the cell before", "dd/mm/yyyy", false, false,
       "{R}{BS}", "15/05/2024", 1, "", 15, 5, 2024, 0, 0},
      {"Backspace widens the selection back", "dd/mm/yyyy", false, false, "{R}{BS}{BS}",
       "15/05/2024", 1, "5", 15, 5, 2024, 0, 0},
      {"Delete removes within a cell", "dd/mm/yyyy", false, false, "{R}{BS}{BS}{Del}",
       "1/05/2024", 1, "", 1, 5, 2024, 0, 1},
      {"Delete leaving no valid value beeps", "dd/mm/yyyy", false, false, "{Del}", "15/05/2024",
       1, "15", 15, 5, 2024, 1, 0},
      {"Delete over a separator beeps", "dd/mm/yyyy", false, false, "{R}{BS}{Del}", "15/05/2024",
       1, "", 15, 5, 2024, 1, 0},
      {"Delete over the whole text blanks with CanBeBlank", "dd/mm/yyyy", false, true,
       "{^A}{Del}", "", 1, "", 0, 0, 0, 0, 1},
      {"and beeps without it", "dd/mm/yyyy", false, false, "{^A}{Del}", "15/05/2024", 1,
       "15/05/2024", 15, 5, 2024, 1, 0},
      {"a full year overflows nowhere", "dd/mm/yyyy", false, false, "{End}20245", "15/05/2024", 5,
       "", 15, 5, 2024, 1, 4},
  };
  for (const TTypingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh form, so the counters, beeps, bad-date action and formats of the case
    // before are gone.
    MakeForm();
    Edit->SetCustomEditFormat(c.Format);
    Edit->SetCanBeBlank(c.CanBeBlank);
    if (!c.StartBlank) Edit->SetDate(Ymd(2024, 5, 15));
    ShowAndEnter();
    // Zeroed after entering, so the count covers only the case's keys.
    Changes = 0;
    Keys(c.Keys);
    EXPECT_EQ(Text(), c.Text);
    EXPECT_EQ(Edit->GetCurrentCell(), c.Cell);
    EXPECT_EQ(Selected(), c.SelectedText);
    EXPECT_EQ(Edit->Day(), c.Day);
    EXPECT_EQ(Edit->Month(), c.Month);
    EXPECT_EQ(Edit->Year(), c.Year);
    EXPECT_EQ(Beeps.Kinds.size(), c.Beeps);
    for (uint32_t kind : Beeps.Kinds) EXPECT_EQ(kind, 0u);
    EXPECT_EQ(Changes, c.Changes);
  }
}

// Tries every way to put in or remove text other than typing: Ctrl+V, Shift+Insert, Ctrl+X,
// Shift+Delete, Ctrl+K, Ctrl+Backspace, a middle-button paste, a text drop, and QLineEdit's own
// paste and del; the text, the day and the change count must all stay as they were.
TEST_F(DateEdit, CutPasteClearDropAndMiddleButtonChangeNothing) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowAndEnter();
  // The clipboard and the selection hold different texts, so a paste from either would show up in
  // the text.
  QApplication::clipboard()->setText(QStringLiteral("77"));
  QApplication::clipboard()->setText(QStringLiteral("88"), QClipboard::Selection);
  QTest::keyClick(Edit, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(Edit, Qt::Key_Insert, Qt::ShiftModifier);
  QTest::keyClick(Edit, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(Edit, Qt::Key_Delete, Qt::ShiftModifier);
  QTest::keyClick(Edit, Qt::Key_K, Qt::ControlModifier);
  QTest::keyClick(Edit, Qt::Key_Backspace, Qt::ControlModifier);
  QTest::mouseClick(Edit, Qt::MiddleButton, Qt::NoModifier, QPoint(20, 12));
  // A drop of text.
  QMimeData mime;
  mime.setText(QStringLiteral("99"));
  // The drag-enter event is sent before the drop, as in a real drag.
  QDragEnterEvent enter(QPoint(20, 12), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Edit, &enter);
  QDropEvent drop(QPointF(20, 12), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Edit, &drop);
  // Qt's own paste and delete, as the context menu's commands would run them.
  Edit->paste();
  Edit->del();
  QApplication::processEvents();
  EXPECT_EQ(Text(), "15/05/2024");
  EXPECT_EQ(Edit->Day(), 15);
  EXPECT_EQ(Changes, 0);
}

// ---- Centuries ----

struct TCenturyCase {
  TCenturyMethod Method;
  int Fixed;
  const char* Typed;
  int Year;
};

// With look-ahead, two-digit years up to 20 years past 2024 take 20xx and the rest take 19xx: 44
// gives 2044 and 45 gives 1945. cmCurrent always takes 20xx, cmFixed takes the Fixed century (21
// and "07" give 2107), and a four-digit year stands as typed.
TEST_F(DateEdit, TwoDigitYearsTakeTheirCentury) {
  // Today is 2024-05-15 (the harness's clock); looking ahead 20 years.
  const TCenturyCase cases[] = {
      {cmLookAhead, 19, "30", 2030}, {cmLookAhead, 19, "50", 1950}, {cmLookAhead, 19, "44", 2044},
      {cmLookAhead, 19, "45", 1945}, {cmLookAhead, 19, "5", 2005},  {cmLookAhead, 19, "04", 2004},
      {cmCurrent, 19, "30", 2030},   {cmCurrent, 19, "50", 2050},   {cmCurrent, 19, "99", 2099},
      {cmFixed, 19, "30", 1930},     {cmFixed, 19, "50", 1950},     {cmFixed, 21, "07", 2107},
      {cmLookAhead, 19, "1999", 1999},
  };
  for (const TCenturyCase& c : cases) {
    SCOPED_TRACE(std::string(c.Typed) + " method " + std::to_string(static_cast<int>(c.Method)));
    MakeForm();
    Edit->SetCustomEditFormat("dd/mm/yyyy");
    Edit->SetDate(Ymd(2024, 5, 15));
    Edit->CenturyOptions().SetMethod(c.Method);
    Edit->CenturyOptions().SetFixed(c.Fixed);
    ShowAndEnter();
    // {End} selects the year cell, so the typed digits replace 2024.
    Keys(std::string("{End}") + c.Typed);
    EXPECT_EQ(Edit->Year(), c.Year);
    // The whole date follows the new year; the day and month stay 15 and 5.
    EXPECT_DOUBLE_EQ(Edit->Date(), Ymd(c.Year, 5, 15));
  }
}

TEST_F(DateEdit, YearsToLookAheadTakesOneToNinetyNine) {
  TCenturyOptions& o = Edit->CenturyOptions();
  EXPECT_EQ(o.YearsToLookAhead(), 20);
  EXPECT_EQ(o.Method(), cmCurrent);
  EXPECT_EQ(o.Fixed(), 19);
  // 0, 100 and -1 each throw EInvalidOperation with this message and leave 20 in place; the bounds
  // 1 and 99 are accepted below.
  for (int bad : {0, 100, -1}) {
    try {
      o.SetYearsToLookAhead(bad);
      ADD_FAILURE() << bad << " was taken";
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), "Years to look ahead should be between 1 and 99.");
    }
    EXPECT_EQ(o.YearsToLookAhead(), 20) << "the old value stays";
  }
  o.SetYearsToLookAhead(1);
  EXPECT_EQ(o.YearsToLookAhead(), 1);
  o.SetYearsToLookAhead(99);
  EXPECT_EQ(o.YearsToLookAhead(), 99);
}

// ---- Exit, undo, changes ----

TEST_F(DateEdit, LeavingWithABadDateAsksOnBadDate) {
  // Each action gets a fresh form; typing "31/02" over 15/05/2024 leaves "31/02/2024", a date that
  // does not exist, so leaving calls OnBadDate.
  for (TBadDateAction action : {daAbort, daContinue}) {
    SCOPED_TRACE(action == daAbort ? "abort" : "continue");
    MakeForm();
    BadAction = action;
    Edit->SetCustomEditFormat("dd/mm/yyyy");
    Edit->SetDate(Ymd(2024, 5, 15));
    ShowAndEnter();
    Keys("31/02");
    EXPECT_EQ(Text(), "31/02/2024");
    Keys("{Tab}");
    EXPECT_EQ(BadDates, 1);
    if (action == daAbort) {
      // With daAbort the focus and the text stay; a mouse click on Other asks again, so BadDates
      // reaches 2.
      EXPECT_TRUE(Edit->hasFocus()) << "Tab refused";
      EXPECT_EQ(Text(), "31/02/2024");
      QTest::mouseClick(Other, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
      QApplication::processEvents();
      EXPECT_TRUE(Edit->hasFocus()) << "a click elsewhere refused";
      EXPECT_EQ(BadDates, 2);
      EXPECT_FALSE(Other->hasFocus());
    } else {
      // With daContinue the focus moves on and the date goes back to the one the edit had on
      // entry.
      EXPECT_TRUE(Other->hasFocus());
      EXPECT_EQ(Text(), "15/05/2024") << "the date of the entry";
      EXPECT_EQ(Edit->Day(), 15);
      EXPECT_EQ(Edit->Month(), 5);
    }
  }
}

TEST_F(DateEdit, AYearAboveTheRangeIsABadDateNotAnError) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowAndEnter();
  // SetYear takes 10000 as a part even though no date-time exists for it: Date keeps 15 May 2024
  // and no error message is shown. The exit treats it as a bad date and, under MakeForm's default
  // daContinue, goes back to the entry's year.
  Edit->SetYear(10000);
  EXPECT_EQ(Edit->Year(), 10000);
  EXPECT_DOUBLE_EQ(Edit->Date(), Ymd(2024, 5, 15)) << "no date-time for an invalid date";
  EXPECT_EQ(Errors.Messages.size(), 0u);
  Keys("{Tab}");
  EXPECT_EQ(BadDates, 1);
  EXPECT_EQ(Edit->Year(), 2024) << "continued: back to the entry's date";
  EXPECT_TRUE(Other->hasFocus());
}

TEST_F(DateEdit, EscUndoesToTheStateAtEntry) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowAndEnter();
  // "2" replaces the selected day, {R} moves to the month and "1", "1" make 11: three digits,
  // three changes.
  Keys("2{R}11");
  EXPECT_EQ(Text(), "2/11/2024");
  EXPECT_EQ(Changes, 3);
  Keys("{Esc}");
  EXPECT_EQ(Text(), "15/05/2024");
  EXPECT_EQ(Edit->Day(), 15);
  EXPECT_EQ(Edit->Month(), 5);
  EXPECT_FALSE(Edit->Editing());
  EXPECT_EQ(Changes, 4) << "the undo reports once";
  EXPECT_TRUE(Form->isVisible());
  // From blank: the undo blanks again.
  Edit->SetCanBeBlank(true);
  Keys("{^A}{Del}{Tab}");
  ASSERT_TRUE(Other->hasFocus());
  Keys("{Tab}7{Esc}");
  EXPECT_TRUE(Edit->IsBlank());
  EXPECT_EQ(Text(), "");
}

TEST_F(DateEdit, TheProgramsWritesReportNothing) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  ShowAndEnter();
  // While focused, the program's writes to the date and to each part report no change and leave
  // the whole text selected.
  Edit->SetDate(Ymd(2024, 5, 15));
  Edit->SetDay(20);
  Edit->SetMonth(6);
  Edit->SetYear(2025);
  EXPECT_EQ(Text(), "20/06/2025");
  EXPECT_EQ(Selected(), "20/06/2025") << "the parts select the whole text";
  EXPECT_DOUBLE_EQ(Edit->Date(), Ymd(2025, 6, 20));
  EXPECT_EQ(Changes, 0);
  EXPECT_FALSE(Edit->IsBlank());
}

TEST_F(DateEdit, AButtonShownWhenFocusedGoesWithTheExit) {
  // With bdFocused, the button rectangle is empty while unfocused, and the right text margin makes
  // room for the button only while focused.
  Edit->SetButtonDisplay(bdFocused);
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowActive(*Form);
  Other->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(Edit->ButtonRect().IsEmpty());
  QTest::keyClick(Other, Qt::Key_Tab);
  ASSERT_TRUE(Edit->hasFocus());
  EXPECT_FALSE(Edit->ButtonRect().IsEmpty());
  EXPECT_GT(Edit->textMargins().right(), 0);
  Keys("{Tab}");
  ASSERT_TRUE(Other->hasFocus());
  EXPECT_TRUE(Edit->ButtonRect().IsEmpty());
  EXPECT_EQ(Edit->textMargins().right(), 0) << "the text has the whole width again";
}

TEST_F(DateEdit, ABlankDateFollowsANewEditFormat) {
  // Blank since construction under the system's format: every part 0.
  EXPECT_EQ(Edit->Day(), 0);
  // A format without a day cell sets the blank date's day to 1, so the typed month and year form 1
  // May 2024 with no bad date.
  Edit->SetCustomEditFormat("mm/yyyy");
  EXPECT_EQ(Edit->Day(), 1) << "no day cell: day 1";
  EXPECT_TRUE(Edit->IsBlank());
  ShowAndEnter();
  Keys("05/2024{Tab}");
  EXPECT_EQ(BadDates, 0);
  EXPECT_TRUE(Other->hasFocus());
  EXPECT_DOUBLE_EQ(Edit->Date(), Ymd(2024, 5, 1));
  EXPECT_EQ(Text(), "05/2024");
}

}  // namespace
