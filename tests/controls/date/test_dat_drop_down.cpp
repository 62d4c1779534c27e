// The date edit's drop-down calendar, by real mouse events: its options and their copy into the
// calendar, the month buttons and a picked day going into the edit, an edit format without a day,
// a read-only edit, the keyboard staying with the edit, the deferred freeing, and its look.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <string>

#include "controls/date/DatBase.h"
#include "platform/Convert.h"
#include "tests/controls/date/TestDateEdit.h"

namespace {

using DateDropDown = DateEditTest;
using Cal = TCustomCalendarEdit;

// Checks the calendar options a new edit starts with. It then checks that the two format
// properties are tied: choosing a named format copies its pattern into CustomDateFormat, and
// setting a pattern by hand switches DateFormat to cfCustom.
TEST_F(DateDropDown, CalendarOptionsDefaults) {
  TCalendarOptions& o = Edit->CalendarOptions();
  EXPECT_EQ(o.AlignHorizontally(), daLeft);
  EXPECT_EQ(o.AlignVertically(), daBottom);
  EXPECT_TRUE(o.Ctl3D());
  EXPECT_EQ(o.Cursor(), crDefault);
  EXPECT_FALSE(o.ParentColor());
  EXPECT_TRUE(o.ParentCtl3D());
  EXPECT_TRUE(o.ParentFont());
  EXPECT_EQ(o.Color(), clBtnFace);
  // The default pattern is the locale's long date format, which matches the cfWindowsLong default
  // checked next.
  EXPECT_EQ(o.CustomDateFormat(), FormatSettings().LongDateFormat);
  EXPECT_EQ(o.DateFormat(), cfWindowsLong);
  EXPECT_FALSE(o.DateFont().Font.bold());
  EXPECT_TRUE(o.DayHeaderFont().Font.bold());
  EXPECT_EQ(o.SelectedDayFont().Color, clWhite);
  EXPECT_EQ(o.DayAlignment(), daCenter);
  EXPECT_EQ(o.DayBevel(), bvNone);
  EXPECT_EQ(o.DayBevelWidth(), 1);
  EXPECT_EQ(o.DayBorderStyle(), bsNone);
  EXPECT_EQ(o.DayColor(), clBtnFace);
  EXPECT_EQ(o.DayHeaderColor(), clBtnFace);
  EXPECT_EQ(o.NonMonthDaysColorBK(), clBtnFace);
  EXPECT_EQ(o.DayHeaderBevel(), bvRaised);
  EXPECT_EQ(o.DayHeaderBevelWidth(), 1);
  EXPECT_EQ(o.MonthBevel(), bvNone);
  EXPECT_EQ(o.MonthBevelWidth(), 1);
  EXPECT_FALSE(o.NonMonthDays());
  EXPECT_FALSE(o.NonMonthDaysSelectable());
  EXPECT_EQ(o.NonMonthDaysBevel(), bvNone);
  EXPECT_EQ(o.NonMonthDaysBevelWidth(), 1);
  EXPECT_EQ(o.NonMonthDaysColorText(), clBlack);
  EXPECT_EQ(o.SaturdayTextColor(), clBlack);
  EXPECT_EQ(o.SundayTextColor(), clBlack);
  EXPECT_EQ(o.SelectedDayBevel(), bvRaised);
  EXPECT_EQ(o.SelectedDayBevelWidth(), 1);
  EXPECT_EQ(o.SelectedDayBorderStyle(), bsSingle);
  EXPECT_EQ(o.SelectedDayColor(), clBlue);
  EXPECT_TRUE(o.ShowMonthButtons());
  EXPECT_TRUE(o.ShowTitleButtons());
  EXPECT_TRUE(o.ShowYearButtons());
  EXPECT_FALSE(o.ShowButtonsFlat());
  EXPECT_EQ(o.StartOfWeek(), swSunday);
  o.SetDateFormat(cfWindowsShort);
  // A named format replaces whatever pattern CustomDateFormat held before.
  EXPECT_EQ(o.CustomDateFormat(), "M/d/yyyy");
  o.SetCustomDateFormat("mmmm yyyy");
  EXPECT_EQ(o.DateFormat(), cfCustom);
  EXPECT_EQ(o.CustomDateFormat(), "mmmm yyyy");
}

// Options and the date are set on the edit before any calendar exists, and the test expects them
// to be copied into the calendar when the drop-down opens.
TEST_F(DateDropDown, TheOptionsAndTheDateGoIntoTheCalendarAtEachShowing) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2023, 11, 9));
  TCalendarOptions& o = Edit->CalendarOptions();
  o.SetStartOfWeek(swMonday);
  o.SetSelectedDayColor(clRed);
  o.SetSundayTextColor(clMaroon);
  o.SetShowYearButtons(false);
  o.SetNonMonthDays(true);
  o.SetCustomDateFormat("mmmm yyyy");
  ShowAndEnter();
  ClickEditButton();
  ASSERT_TRUE(Edit->DroppedDown());
  TDropDownCalendar* c = Edit->Calendar();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Day(), 9);
  EXPECT_EQ(c->Month(), 11);
  EXPECT_EQ(c->Year(), 2023);
  // Loading the edit's date into the calendar is expected to leave it outside editing mode.
  EXPECT_FALSE(c->Editing()) << "filling the calendar is no edit";
  EXPECT_EQ(c->StartOfWeek(), swMonday);
  EXPECT_EQ(c->SelectedDayColor(), clRed);
  EXPECT_EQ(c->SundayTextColor(), clMaroon);
  EXPECT_FALSE(c->ShowYearButtons());
  EXPECT_TRUE(c->NonMonthDays());
  EXPECT_EQ(c->DateFormat(), cfCustom);
  // The custom pattern "mmmm yyyy" applied to 9 November 2023 gives this title.
  EXPECT_EQ(c->TitleText(), "November 2023");
  // The window below the edit, as large as the calendar.
  QWidget* window = c->window();
  EXPECT_EQ(window->size(), c->size());
  // The popup's top edge equals the edit's bottom edge in global coordinates, so it drops straight
  // below the edit.
  EXPECT_EQ(window->geometry().top(), Edit->mapToGlobal(QPoint(0, Edit->height())).y());
  // A setter reaches the shown calendar; its own format is what the options read while shown.
  o.SetSelectedDayColor(clGreen);
  EXPECT_EQ(c->SelectedDayColor(), clGreen);
  // While shown, the getter reads the calendar's value, so a change made on the calendar itself
  // appears in the options.
  c->SetCustomDateFormat("yyyy");
  EXPECT_EQ(o.CustomDateFormat(), "yyyy");
  // None of the option traffic touched the edit's date.
  EXPECT_EQ(Changes, 0);
}

// Each button click rewrites the edit at once and counts as a change while the calendar stays
// open. Only a click on a day closes it.
TEST_F(DateDropDown, MonthButtonsChangeTheEditAtOnceAndADayPicksAndCloses) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowAndEnter();
  ClickEditButton();
  TDropDownCalendar* c = Edit->Calendar();
  ASSERT_NE(c, nullptr);
  ClickCalendar(Centre(c, c->ButtonRect(Cal::cbNextMonth)));
  // Next month from 15/05/2024 keeps day 15, giving 15/06/2024. The whole text is expected to stay
  // selected.
  EXPECT_EQ(Text(), "15/06/2024") << "the month cell at once";
  EXPECT_EQ(Selected(), "15/06/2024");
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(Edit->DroppedDown());
  // Previous year from June 2024 gives June 2023, still on day 15.
  ClickCalendar(Centre(c, c->ButtonRect(Cal::cbPrevYear)));
  EXPECT_EQ(Text(), "15/06/2023");
  EXPECT_EQ(Changes, 2);
  // Releasing on a day sets it and closes.
  ClickCalendar(Centre(c, c->ReturnDayRect(20)));
  EXPECT_FALSE(Edit->DroppedDown());
  EXPECT_EQ(CloseUps, 1);
  EXPECT_EQ(Text(), "20/06/2023");
  EXPECT_DOUBLE_EQ(Edit->Date(), Ymd(2023, 6, 20));
  EXPECT_EQ(Changes, 3);
  EXPECT_TRUE(Edit->hasFocus()) << "the calendar never takes the keyboard";
  // Closed from its own mouse handler: freed once that was done.
  Settle();
  EXPECT_EQ(Edit->Calendar(), nullptr);
  // Typing goes on in the edit, and the next drop-down shows the typed date.
  Keys("{Home}07");
  EXPECT_EQ(Text(), "07/06/2023");
  ClickEditButton();
  ASSERT_NE(Edit->Calendar(), nullptr);
  EXPECT_EQ(Edit->Calendar()->Day(), 7);
  Keys("{Esc}");
  EXPECT_FALSE(Edit->DroppedDown());
  // Esc only closes the drop-down; the typed day stays.
  EXPECT_EQ(Text(), "07/06/2023") << "Esc closes the calendar and undoes nothing";
  Keys("{Tab}");
  // Leaving the edit with a valid date raises no bad-date event.
  EXPECT_EQ(BadDates, 0);
}

TEST_F(DateDropDown, KeysGoToTheEditWhileTheCalendarIsOpen) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowAndEnter();
  ClickEditButton();
  ASSERT_TRUE(Edit->DroppedDown());
  EXPECT_EQ(Edit->Calendar()->focusPolicy(), Qt::NoFocus);
  // The click lands 200 pixels below the title's centre. Because the calendar has NoFocus, the
  // keyboard focus stays on the edit.
  QTest::mouseClick(Edit->Calendar(), Qt::LeftButton, Qt::NoModifier,
                    Centre(Edit->Calendar(), Edit->Calendar()->TitleRect()) + QPoint(0, 200));
  EXPECT_EQ(QApplication::focusWidget(), Edit);
  Keys("{Home}2");
  // A single digit typed at the start leaves the day cell as "2". The open calendar is expected to
  // move to day 2.
  EXPECT_EQ(Text(), "2/05/2024");
  EXPECT_EQ(Edit->Calendar()->Day(), 2) << "the calendar follows the typed day";
}

// The format "mm/yyyy" has no day cell, so a click on a day neither selects it nor closes the
// popup. The month and year buttons still write into the edit, giving two changes.
TEST_F(DateDropDown, WithoutADayCellDaysAreNotSelectableButButtonsWork) {
  Edit->SetCustomEditFormat("mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowAndEnter();
  ClickEditButton();
  TDropDownCalendar* c = Edit->Calendar();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->CanSelectDay());
  ClickCalendar(Centre(c, c->ReturnDayRect(20)));
  EXPECT_TRUE(Edit->DroppedDown()) << "no day picked, nothing closed";
  EXPECT_EQ(c->Day(), 15);
  EXPECT_EQ(Edit->Day(), 15);
  ClickCalendar(Centre(c, c->ButtonRect(Cal::cbNextMonth)));
  EXPECT_EQ(Text(), "06/2024");
  ClickCalendar(Centre(c, c->ButtonRect(Cal::cbNextYear)));
  EXPECT_EQ(Text(), "06/2025");
  EXPECT_EQ(Changes, 2);
}

// With a read-only edit, the calendar reports CanModify false. Button, day and title clicks are
// all expected to do nothing: no title menu, no new date, no change events. Typed keys leave the
// text as it was.
TEST_F(DateDropDown, AReadOnlyEditGivesAnInertCalendar) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  Edit->SetReadOnly(true);
  ShowAndEnter();
  ClickEditButton();
  TDropDownCalendar* c = Edit->Calendar();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->CanModify());
  ClickCalendar(Centre(c, c->ButtonRect(Cal::cbNextMonth)));
  ClickCalendar(Centre(c, c->ReturnDayRect(20)));
  ClickCalendar(Centre(c, c->TitleRect()));
  EXPECT_EQ(c->TitleMenu(), nullptr) << "no menu";
  EXPECT_EQ(c->Month(), 5);
  EXPECT_EQ(c->Day(), 15);
  EXPECT_EQ(Text(), "15/05/2024");
  EXPECT_EQ(Changes, 0);
  Keys("3");
  EXPECT_EQ(Text(), "15/05/2024");
}

// No date is set, so the edit is blank. The test expects the calendar to open on May 2024 and a
// click on day 3 to fill the edit.
TEST_F(DateDropDown, ABlankEditOpensOnTheCurrentMonth) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  ShowAndEnter();
  ClickEditButton();
  TDropDownCalendar* c = Edit->Calendar();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Month(), 5);
  EXPECT_EQ(c->Year(), 2024);
  ClickCalendar(Centre(c, c->ReturnDayRect(3)));
  EXPECT_EQ(Text(), "03/05/2024");
  EXPECT_FALSE(Edit->IsBlank());
  EXPECT_EQ(Changes, 1);
}

TEST_F(DateDropDown, TheEditAndItsCalendarAsPainted) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDisplayFormat(dfWindowsLong);
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowActive(*Form);
  Other->setFocus();
  QApplication::processEvents();
  const QImage unfocused = Edit->grab().toImage();
  Save(unfocused, "date_edit_unfocused");
  // The calendar glyph on the button: black pixels there, none of the olive ground.
  const TRect b = Edit->ButtonRect();
  int black = 0, olive = 0;
  for (int y = b.Top; y < b.Bottom; ++y)
    for (int x = b.Left; x < b.Right; ++x) {
      const QRgb p = unfocused.pixel(x, y) & 0xFFFFFF;
      if (p == 0) ++black;
      if (p == (qRgb(128, 128, 0) & 0xFFFFFF)) ++olive;
    }
  EXPECT_GT(black, 0);
  EXPECT_EQ(olive, 0);
  // Tab from the other control moves the focus into the edit before it drops down.
  QTest::keyClick(Other, Qt::Key_Tab);
  ClickEditButton();
  TDropDownCalendar* c = Edit->Calendar();
  ASSERT_NE(c, nullptr);
  const QImage calendar = c->grab().toImage();
  Save(Edit->grab().toImage(), "date_edit_focused");
  Save(calendar, "date_edit_calendar");
  // The selected day (15) in the selected-day colour, another day not.
  const TRect day = c->ReturnDayRect(15);
  // The colour is converted to RGB and alpha is masked off, so it compares directly with grabbed
  // pixels.
  const QRgb blue = ColorToQColor(clBlue, QApplication::palette()).rgb() & 0xFFFFFF;
  int inDay = 0;
  for (int y = day.Top + 2; y < day.Bottom - 2; ++y)
    for (int x = day.Left + 2; x < day.Right - 2; ++x)
      if ((calendar.pixel(x + c->ClientOffset(), y + c->ClientOffset()) & 0xFFFFFF) == blue) ++inDay;
  EXPECT_GT(inDay, 0);
  const TRect other = c->ReturnDayRect(16);
  EXPECT_NE(calendar.pixel(other.Left + 3, other.Top + 3) & 0xFFFFFF, blue);
}

// A click on the month part of the title opens a menu owned by the calendar. Picking September
// writes 15/09/2024 into the edit, while the calendar stays open and the edit keeps the focus.
TEST_F(DateDropDown, ATitleMenuChoiceGoesIntoTheEditAndTheCalendarStaysOpen) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowAndEnter();
  ClickEditButton();
  TDropDownCalendar* c = Edit->Calendar();
  ASSERT_NE(c, nullptr);
  const TButtonWidthItem* month = nullptr;
  for (const TButtonWidthItem& item : c->TitleItems())
    if (DatMisc::IsMonthType(item.CellType)) month = &item;
  ASSERT_NE(month, nullptr);
  const TRect title = c->TitleRect();
  // StartPos and EndPos count from the title text's left edge, so the item's midpoint is offset by
  // TitleTextLeft. The y coordinate is the middle of the title row.
  const QPoint p = CalendarPoint(c, c->TitleTextLeft() + (month->StartPos + month->EndPos) / 2,
                                 (title.Top + title.Bottom) / 2);
  QTest::mouseMove(c, p);
  QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, p);
  QApplication::processEvents();
  QMenu* menu = c->TitleMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->isVisible());
  EXPECT_TRUE(Edit->DroppedDown()) << "the menu belongs to the calendar";
  // Only the action labelled September is clicked. If no such action exists, nothing is clicked
  // and the text check below fails.
  for (QAction* action : menu->actions()) {
    if (action->text() != QStringLiteral("September")) continue;
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    break;
  }
  QApplication::processEvents();
  EXPECT_EQ(Text(), "15/09/2024");
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(Edit->DroppedDown());
  EXPECT_TRUE(Edit->hasFocus());
  Keys("{Esc}");
  EXPECT_FALSE(Edit->DroppedDown());
  Settle();
}

// A QPointer shows whether the calendar has been deleted. The close-up handler records that the
// calendar is still alive, and still the edit's calendar, while its own release event is handled.
TEST_F(DateDropDown, ClosedFromItsOwnReleaseTheCalendarLivesUntilTheEventIsDone) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  ShowAndEnter();
  ClickEditButton();
  QPointer<TDropDownCalendar> c = Edit->Calendar();
  ASSERT_TRUE(c);
  bool aliveAtCloseUp = false;
  Edit->OnCloseUp = [&](TObject*) { aliveAtCloseUp = !c.isNull() && Edit->Calendar() == c; };
  ClickCalendar(Centre(c, c->ReturnDayRect(9)));
  EXPECT_TRUE(aliveAtCloseUp);
  EXPECT_FALSE(Edit->DroppedDown());
  Settle();
  // Only after Settle lets pending events run is the calendar gone.
  EXPECT_TRUE(c.isNull()) << "freed once its release was handled";
  EXPECT_EQ(Edit->Calendar(), nullptr);
  EXPECT_EQ(Text(), "09/05/2024");
  // Closed by a key, outside any event of its own: freed at once.
  ClickEditButton();
  c = Edit->Calendar();
  ASSERT_TRUE(c);
  // Esc is handled by the edit, not inside a calendar event, so the calendar is deleted at once
  // without Settle.
  Keys("{Esc}");
  EXPECT_TRUE(c.isNull());
}

// With adChanged, the calendar opens only when a keystroke changes the date. Moving the caret does
// not open it.
TEST_F(DateDropDown, AutoDropDownOnAChangeOpensTheCalendarAsTheUserTypes) {
  Edit->SetCustomEditFormat("dd/mm/yyyy");
  Edit->SetDate(Ymd(2024, 5, 15));
  Edit->SetAutoDropDown(adChanged);
  int dropDowns = 0;
  // The state starts as dsUserAction, so finding dsChanged later proves the handler reported it.
  TDropDownState state = dsUserAction;
  Edit->OnDropDown = [&](TObject*, TDropDownState s) {
    ++dropDowns;
    state = s;
  };
  ShowAndEnter();
  EXPECT_FALSE(Edit->DroppedDown());
  Keys("{R}");
  EXPECT_FALSE(Edit->DroppedDown()) << "moving is no change";
  Keys("7");
  EXPECT_TRUE(Edit->DroppedDown());
  EXPECT_EQ(dropDowns, 1);
  EXPECT_EQ(state, dsChanged);
  // The typed 7 lands in the month cell, and the calendar opens on July.
  EXPECT_EQ(Edit->Calendar()->Month(), 7) << "the calendar shows the typed month";
  // The first Esc only closes the calendar, as the earlier test shows, so the second Esc restores
  // 15/05/2024.
  Keys("{Esc}{Esc}");
  EXPECT_EQ(Text(), "15/05/2024");
}

}  // namespace
