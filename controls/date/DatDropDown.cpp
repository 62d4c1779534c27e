// The date edit's drop-down calendar, its options and the century options.
#include <QApplication>
#include <cmath>

#include "controls/date/DatBase.h"
#include "controls/date/DatUtils.h"
#include "platform/Convert.h"
#include "platform/SysUtils.h"

// ---- Century ----

void TCenturyOptions::SetYearsToLookAhead(int value) {
  // Values outside 1 to 99 throw and leave the setting unchanged.
  if (value < 1 || value > 99)
    throw EInvalidOperation("Years to look ahead should be between 1 and 99.");
  FYearsToLookAhead = value;
}

// Returns year / 100 for cmCurrent and FFixed for cmFixed. Look-ahead compares the two-digit parts
// of today and FLastYear. With today 2024 and 20 years ahead, 50 is 26 years ahead (more than 20),
// so it gives century 19. With today 2095, 10 is 85 years back (at least 80), so it gives century
// 21.
int TCenturyOptions::GetCentury(TDateTime today) const {
  const int thisYear = DatUtils::ReturnYear(today);
  const int century = thisYear / 100;
  switch (FMethod) {
    case cmCurrent:
      return century;
    case cmFixed:
      return FFixed;
    case cmLookAhead: {
      const int t = thisYear - 100 * century;
      const int y = FLastYear - 100 * (FLastYear / 100);
      if (y > t && y - t > FYearsToLookAhead) return century - 1;
      if (y < t && t - y >= 100 - FYearsToLookAhead) return century + 1;
      return century;
    }
  }
  return century;
}

// Replaces FLastYear's century with the one chosen: FLastYear 50 with century 19 gives 1950.
int TCenturyOptions::GetYear(TDateTime today) const {
  return FLastYear - 100 * (FLastYear / 100) + 100 * GetCentury(today);
}

// ---- Options ----

TCalendarOptions::TCalendarOptions(TCustomDateEditPlus* owner)
    : TsdiDropDownOptions(owner, clBtnFace), FEdit(owner) {
  // Defaults: the long date format, all four fonts from the owner's font (or the application
  // font), a bold header and white selected-day text.
  FCustomDateFormat = FormatSettings().LongDateFormat;
  const QFont font = owner ? owner->Font() : QApplication::font();
  FDateFont.Font = FDayFont.Font = FDayHeaderFont.Font = FSelectedDayFont.Font = font;
  FDayHeaderFont.Font.setBold(true);
  FSelectedDayFont.Color = clWhite;
}

// A calendar exists only while the edit holds one. Each setter below stores the value here and
// forwards it when a calendar exists.
TDropDownCalendar* TCalendarOptions::Calendar() const {
  return FEdit ? FEdit->Calendar() : nullptr;
}

TCustomCalendarEdit* TCalendarOptions::CalendarBase() const {
  return Calendar();
}

std::string TCalendarOptions::CustomDateFormat() const {
  if (TDropDownCalendar* c = Calendar()) return c->CustomDateFormat();
  return DatMisc::DateFormatText(FDateFormat, FCustomDateFormat);
}

// Setting the custom format also switches the kind to cfCustom.
void TCalendarOptions::SetCustomDateFormat(const std::string& value) {
  FCustomDateFormat = value;
  FDateFormat = cfCustom;
  if (TDropDownCalendar* c = Calendar()) c->SetCustomDateFormat(value);
}

void TCalendarOptions::SetDateFormat(TDateFormat value) {
  FDateFormat = value;
  if (TDropDownCalendar* c = Calendar()) c->SetDateFormat(value);
}

void TCalendarOptions::SetDateFont(const TCalendarFont& value) {
  FDateFont = value;
  FontChanged();
  if (TDropDownCalendar* c = Calendar()) c->SetDateFont(value);
}

void TCalendarOptions::SetDayFont(const TCalendarFont& value) {
  FDayFont = value;
  FontChanged();
  if (TDropDownCalendar* c = Calendar()) c->SetDayFont(value);
}

void TCalendarOptions::SetDayHeaderFont(const TCalendarFont& value) {
  FDayHeaderFont = value;
  FontChanged();
  if (TDropDownCalendar* c = Calendar()) c->SetDayHeaderFont(value);
}

void TCalendarOptions::SetSelectedDayFont(const TCalendarFont& value) {
  FSelectedDayFont = value;
  FontChanged();
  if (TDropDownCalendar* c = Calendar()) c->SetSelectedDayFont(value);
}

// Copies the edit's date and every option into the calendar with editing locked, so SetEditing
// calls made during the copy are ignored. The lock is released on an exception too. The calendar's
// window is then sized to the calendar's new layout.
void TCalendarOptions::InitDropDown() {
  TsdiDropDownOptions::InitDropDown();
  TDropDownCalendar* c = Calendar();
  if (!c || !FEdit) return;
  c->SetEditingLocked(true);
  try {
    c->SetDayLow(FEdit->Day());
    c->SetMonthLow(FEdit->Month());
    c->SetYearLow(FEdit->Year());
    // The calendar's setter of the custom format switches its kind: the kind follows it.
    if (FDateFormat == cfCustom) c->SetCustomDateFormat(FCustomDateFormat);
    c->SetDateFormat(FDateFormat);
    c->SetDateFont(FDateFont);
    c->SetDayAlignment(FDayAlignment);
    c->SetDayBevel(FDayBevel);
    c->SetDayBevelWidth(FDayBevelWidth);
    c->SetDayBorderStyle(FDayBorderStyle);
    c->SetDayColor(FDayColor);
    c->SetDayFont(FDayFont);
    c->SetDayHeaderBevel(FDayHeaderBevel);
    c->SetDayHeaderBevelWidth(FDayHeaderBevelWidth);
    c->SetDayHeaderColor(FDayHeaderColor);
    c->SetDayHeaderFont(FDayHeaderFont);
    c->SetMonthBevel(FMonthBevel);
    c->SetMonthBevelWidth(FMonthBevelWidth);
    c->SetNonMonthDays(FNonMonthDays);
    c->SetNonMonthDaysBevel(FNonMonthDaysBevel);
    c->SetNonMonthDaysBevelWidth(FNonMonthDaysBevelWidth);
    c->SetNonMonthDaysColorBK(FNonMonthDaysColorBK);
    c->SetNonMonthDaysColorText(FNonMonthDaysColorText);
    c->SetNonMonthDaysSelectable(FNonMonthDaysSelectable);
    c->SetSaturdayTextColor(FSaturdayTextColor);
    c->SetSelectedDayBevel(FSelectedDayBevel);
    c->SetSelectedDayBevelWidth(FSelectedDayBevelWidth);
    c->SetSelectedDayBorderStyle(FSelectedDayBorderStyle);
    c->SetSelectedDayColor(FSelectedDayColor);
    c->SetSelectedDayFont(FSelectedDayFont);
    c->SetShowMonthButtons(FShowMonthButtons);
    c->SetShowTitleButtons(FShowTitleButtons);
    c->SetShowYearButtons(FShowYearButtons);
    c->SetShowButtonsFlat(FShowButtonsFlat);
    c->SetStartOfWeek(FStartOfWeek);
    c->SetSundayTextColor(FSundayTextColor);
    c->SetColor(Color());
  } catch (...) {
    c->SetEditingLocked(false);
    throw;
  }
  c->SetEditingLocked(false);
  c->ResetSize();
  if (QWidget* window = c->parentWidget()) window->resize(c->size());
}

// ---- The calendar ----

TDropDownCalendar::TDropDownCalendar(TCustomDateEditPlus* edit, QWidget* parent)
    : TCustomCalendarEdit(parent), FEdit(edit) {
  // The calendar never takes focus and sits at its window's origin.
  SetCanGetFocus(false);
  move(0, 0);
}

// Inside WndProc the free is only flagged, and the outermost WndProc carries it out. Otherwise the
// edit is told and the parent window is deleted at once, and with it this child calendar.
void TDropDownCalendar::FreeWhenDone() {
  if (FInMessage > 0) {
    FFreePending = true;
    return;
  }
  if (FEdit) FEdit->CalendarGone();
  delete parentWidget();
}

// FInMessage counts nested handlers, so a free requested during one waits until the outermost
// returns. That deferred free hides the window and uses deleteLater, because this call is still
// running on the calendar.
bool TDropDownCalendar::WndProc(QEvent* event) {
  ++FInMessage;
  bool result = false;
  try {
    result = TCustomCalendarEdit::WndProc(event);
    // The calendar's mouse events end here: none goes on to its window, which hands the presses
    // dragged from the edit's button to the calendar.
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove) {
      event->accept();
      result = true;
    }
  } catch (...) {
    --FInMessage;
    throw;
  }
  if (--FInMessage == 0 && FFreePending) {
    FFreePending = false;
    if (FEdit) FEdit->CalendarGone();
    if (QWidget* window = parentWidget()) {
      window->hide();
      window->deleteLater();
    }
  }
  return result;
}

// Ignored while InitDropDown holds the lock.
void TDropDownCalendar::SetEditing(bool value) {
  if (!FEditingLocked) TCustomCalendarEdit::SetEditing(value);
}

// The edit gets the calendar's date before the base class's own update.
void TDropDownCalendar::UpdateEdit() {
  if (!FEdit) {
    TCustomCalendarEdit::UpdateEdit();
    return;
  }
  FEdit->TakeFromCalendar(Day(), Month(), Year(), true);
  TCustomCalendarEdit::UpdateEdit();
}

// Days can be picked only when the edit's format shows a day.
bool TDropDownCalendar::CanSelectDay() {
  return FEdit && FEdit->EditFormatHasDay();
}

bool TDropDownCalendar::CanModify() {
  return TCustomCalendarEdit::CanModify() && FEdit && FEdit->CanModify();
}

// Ending day tracking also closes the drop-down.
void TDropDownCalendar::StopDayTracking() {
  TCustomCalendarEdit::StopDayTracking();
  if (FEdit) FEdit->CloseUp();
}
