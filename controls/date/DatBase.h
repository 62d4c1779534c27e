// The date edit: TCustomDateEditPlus, a one-line date edit on the drop-down edit base edited cell
// by cell, and TDateEditPlus, the form control that publishes it; TDropDownCalendar, the month
// calendar as its drop-down, with TCalendarOptions, the calendar's settings that the edit keeps;
// TCenturyOptions, the century of two-digit years.
//
// ---- The date ----
// The edit keeps a date-time and its parts Day, Month and Year (0 for a part a blank date leaves
// unset). The parts may name no valid date while the user types (31/02, a month not yet typed): the
// date-time then keeps its last valid value, and the exit asks OnBadDate. A year above 9999 (set
// by the program) is such an invalid date too: no operation encodes a triple that is not a valid
// date (DatUtils::IsValidDate), so none raises EncodeDate's error.
//
// Blank: after construction and after a blank by the user (Delete over the whole text with
// CanBeBlank), the text is empty and every part whose cell the edit format has is 0 (a part without
// a cell keeps its value, or takes the current month, day 1, the current year when 0). Any write
// of a part makes the date not blank.
//
// ---- Formats ----
// The display format (DisplayFormat: dfCustom CustomDisplayFormat, dfEditFormat the edit format,
// dfWindowsLong / dfWindowsShort the platform's fixed "dddd, MMMM d, yyyy" / "M/d/yyyy") is shown
// while the edit has no focus, the edit format (EditFormat: efCustom CustomEditFormat,
// efWindowsLong, efWindowsShort) from the entry to the exit of a focus period. Setting a custom
// format makes its kind custom. A switch rebuilds the text from the parts (a blank date stays
// empty) and reports a change of text once. The text is kept with its format map (DatMisc.h).
//
// ---- Editing (focused) ----
// Entering selects cell 1 (a press in the text places the caret instead; its release selects
// the cell under the caret). Keys:
//   characters  go into the current cell when the cell's value stays valid (0 alone is valid in
//               a number cell; month and day names complete themselves as typed); otherwise a full
//               cell overflows into the next editable cell (literal cells written from the format
//               on the way), the separator that follows the cell moves on to the next editable cell
//               and selects it, and anything else is refused with a beep (MessageBeep(0)). A
//               selection over a literal character refuses every character.
//   Left/Right  the cell before / after (over separators), wrapping from the first to the last.
//   Home/End    cell 1 / the last cell.
//   Backspace   deletes nothing: it widens the selection back within the cell, then moves to the
//               end of the cell before.
//   Delete      over the whole text with GetCanSetToBlank: the date becomes blank; otherwise it
//               removes the selection or the next character within the current cell, refused with
//               a beep when the cell's rest is no valid value or a literal character would go.
//   Esc         the base's: with an open calendar it closes; else undo to the date at the entry.
// The text changes in no other way: cut, paste, clear, drops, the middle-button paste and every
// other editing shortcut of the Qt edit leave it as it is (a change the edit did not make itself
// is put back at once, unreported).
//
// Two-digit years (a year cell's number below 100) take the century of CenturyOptions:
// cmCurrent today's, cmFixed Fixed, cmLookAhead the one that puts the year within
// today's year - (99 - YearsToLookAhead) .. today's year + YearsToLookAhead.
//
// ---- Events ----
// OnChange (the base's): once for each change of text the user makes (a typed cell, Delete, a
// blank, an undo, a pick or a button in the calendar), and once for a format switch at entry or
// exit that changes the text; never for the program's SetDate, SetDay, SetMonth, SetYear.
// OnBadDate on the exit when the parts name no valid date and the date was edited (an empty text
// that may be blank passes): daAbort keeps the focus (the exit is refused silently), daContinue
// (the default) returns to the date of the entry when the date is still not valid, and leaves.
//
// ---- The drop-down calendar ----
// Made at each drop-down (floating, owned by the edit's window, never taking the focus: keys stay
// with the edit), filled by CalendarOptions.InitDropDown, hidden and freed at each close-up: at
// once, or when the calendar is handling an event of its own (a release on a day closes it from
// its own mouse handler), once that event is done. Every change made in the calendar (a month or
// year button, a menu, a day) goes into the edit at once for the parts whose cells the edit format
// has (OnChange once each) and selects the whole text; releasing the mouse on a day closes it; an
// open title menu of the calendar keeps it open (the menu's opening and its presses close
// nothing). The calendar selects no day when the edit format has no day cell, and is inert when
// the edit cannot be modified.
//
// Ownership: the edit owns its option objects and its calendar (freed by the destructor at the
// latest); the calendar knows its edit through a guarded pointer. Raises: SetYearsToLookAhead
// (EInvalidOperation); a handler's exception travels to the event guard. User-interface thread
// only.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "controls/sdiBase.h"
#include "controls/date/DatCal.h"
#include "controls/date/DatMisc.h"
#include "platform/DateTime.h"

enum class TDisplayFormat : uint8_t { dfCustom, dfEditFormat, dfWindowsLong, dfWindowsShort };
using enum TDisplayFormat;
enum class TEditFormat : uint8_t { efCustom, efWindowsLong, efWindowsShort };
using enum TEditFormat;
enum class TBadDateAction : uint8_t { daContinue, daAbort };
using enum TBadDateAction;
using TBadDateEvent = TEvent<TObject*, TBadDateAction& /*Action*/>;
enum class TCenturyMethod : uint8_t { cmCurrent, cmFixed, cmLookAhead };
using enum TCenturyMethod;

class TCustomDateEditPlus;
class TDropDownCalendar;

// The century of two-digit years. YearsToLookAhead accepts 1..99; anything else raises
// EInvalidOperation "Years to look ahead should be between 1 and 99." and keeps the old value.
class TCenturyOptions {
 public:
  int Fixed() const { return FFixed; }
  void SetFixed(int value) { FFixed = value; }
  TCenturyMethod Method() const { return FMethod; }
  void SetMethod(TCenturyMethod value) { FMethod = value; }
  int YearsToLookAhead() const { return FYearsToLookAhead; }
  void SetYearsToLookAhead(int value);
  // The year last read from a year cell.
  int LastYear() const { return FLastYear; }
  void SetLastYear(int value) { FLastYear = value; }
  // The century (year / 100) for LastYear by Method, today being `today`.
  int GetCentury(TDateTime today) const;
  // LastYear with its century replaced by GetCentury.
  int GetYear(TDateTime today) const;

 private:
  int FFixed = 19;
  TCenturyMethod FMethod = cmCurrent;
  int FYearsToLookAhead = 20;
  int FLastYear = 0;
};

// The drop-down calendar's settings, kept by the edit and copied into the calendar before each
// showing (InitDropDown). Every setter stores and, while the calendar exists, sets the calendar's
// property of the same name. The four fonts belong to the options; setting one turns ParentFont
// off (the base's FontChanged).
class TCalendarOptions : public TsdiDropDownOptions {
 public:
  explicit TCalendarOptions(TCustomDateEditPlus* owner);

  // Reads the calendar's own while it exists; otherwise the format in force for DateFormat.
  std::string CustomDateFormat() const;
  // Also switches DateFormat to cfCustom.
  void SetCustomDateFormat(const std::string& value);
  TDateFormat DateFormat() const { return FDateFormat; }
  void SetDateFormat(TDateFormat value);

  const TCalendarFont& DateFont() const { return FDateFont; }
  const TCalendarFont& DayFont() const { return FDayFont; }
  const TCalendarFont& DayHeaderFont() const { return FDayHeaderFont; }
  const TCalendarFont& SelectedDayFont() const { return FSelectedDayFont; }
  void SetDateFont(const TCalendarFont& value);
  void SetDayFont(const TCalendarFont& value);
  void SetDayHeaderFont(const TCalendarFont& value);
  void SetSelectedDayFont(const TCalendarFont& value);

  TsdiDayAlignment DayAlignment() const { return FDayAlignment; }
  void SetDayAlignment(TsdiDayAlignment v) { Set(FDayAlignment, v, &Cal::SetDayAlignment); }
  TBevelCut DayBevel() const { return FDayBevel; }
  void SetDayBevel(TBevelCut v) { Set(FDayBevel, v, &Cal::SetDayBevel); }
  int DayBevelWidth() const { return FDayBevelWidth; }
  void SetDayBevelWidth(int v) { Set(FDayBevelWidth, v, &Cal::SetDayBevelWidth); }
  TCalendarBorderStyle DayBorderStyle() const { return FDayBorderStyle; }
  void SetDayBorderStyle(TCalendarBorderStyle v) { Set(FDayBorderStyle, v, &Cal::SetDayBorderStyle); }
  TColor DayColor() const { return FDayColor; }
  void SetDayColor(TColor v) { Set(FDayColor, v, &Cal::SetDayColor); }
  TBevelCut DayHeaderBevel() const { return FDayHeaderBevel; }
  void SetDayHeaderBevel(TBevelCut v) { Set(FDayHeaderBevel, v, &Cal::SetDayHeaderBevel); }
  int DayHeaderBevelWidth() const { return FDayHeaderBevelWidth; }
  void SetDayHeaderBevelWidth(int v) {
    Set(FDayHeaderBevelWidth, v, &Cal::SetDayHeaderBevelWidth);
  }
  TColor DayHeaderColor() const { return FDayHeaderColor; }
  void SetDayHeaderColor(TColor v) { Set(FDayHeaderColor, v, &Cal::SetDayHeaderColor); }
  TBevelCut MonthBevel() const { return FMonthBevel; }
  void SetMonthBevel(TBevelCut v) { Set(FMonthBevel, v, &Cal::SetMonthBevel); }
  int MonthBevelWidth() const { return FMonthBevelWidth; }
  void SetMonthBevelWidth(int v) { Set(FMonthBevelWidth, v, &Cal::SetMonthBevelWidth); }
  bool NonMonthDays() const { return FNonMonthDays; }
  void SetNonMonthDays(bool v) { Set(FNonMonthDays, v, &Cal::SetNonMonthDays); }
  TBevelCut NonMonthDaysBevel() const { return FNonMonthDaysBevel; }
  void SetNonMonthDaysBevel(TBevelCut v) { Set(FNonMonthDaysBevel, v, &Cal::SetNonMonthDaysBevel); }
  int NonMonthDaysBevelWidth() const { return FNonMonthDaysBevelWidth; }
  void SetNonMonthDaysBevelWidth(int v) {
    Set(FNonMonthDaysBevelWidth, v, &Cal::SetNonMonthDaysBevelWidth);
  }
  TColor NonMonthDaysColorBK() const { return FNonMonthDaysColorBK; }
  void SetNonMonthDaysColorBK(TColor v) {
    Set(FNonMonthDaysColorBK, v, &Cal::SetNonMonthDaysColorBK);
  }
  TColor NonMonthDaysColorText() const { return FNonMonthDaysColorText; }
  void SetNonMonthDaysColorText(TColor v) {
    Set(FNonMonthDaysColorText, v, &Cal::SetNonMonthDaysColorText);
  }
  bool NonMonthDaysSelectable() const { return FNonMonthDaysSelectable; }
  void SetNonMonthDaysSelectable(bool v) {
    Set(FNonMonthDaysSelectable, v, &Cal::SetNonMonthDaysSelectable);
  }
  TColor SaturdayTextColor() const { return FSaturdayTextColor; }
  void SetSaturdayTextColor(TColor v) { Set(FSaturdayTextColor, v, &Cal::SetSaturdayTextColor); }
  TBevelCut SelectedDayBevel() const { return FSelectedDayBevel; }
  void SetSelectedDayBevel(TBevelCut v) { Set(FSelectedDayBevel, v, &Cal::SetSelectedDayBevel); }
  int SelectedDayBevelWidth() const { return FSelectedDayBevelWidth; }
  void SetSelectedDayBevelWidth(int v) {
    Set(FSelectedDayBevelWidth, v, &Cal::SetSelectedDayBevelWidth);
  }
  TCalendarBorderStyle SelectedDayBorderStyle() const { return FSelectedDayBorderStyle; }
  void SetSelectedDayBorderStyle(TCalendarBorderStyle v) {
    Set(FSelectedDayBorderStyle, v, &Cal::SetSelectedDayBorderStyle);
  }
  TColor SelectedDayColor() const { return FSelectedDayColor; }
  void SetSelectedDayColor(TColor v) { Set(FSelectedDayColor, v, &Cal::SetSelectedDayColor); }
  bool ShowMonthButtons() const { return FShowMonthButtons; }
  void SetShowMonthButtons(bool v) { Set(FShowMonthButtons, v, &Cal::SetShowMonthButtons); }
  bool ShowTitleButtons() const { return FShowTitleButtons; }
  void SetShowTitleButtons(bool v) { Set(FShowTitleButtons, v, &Cal::SetShowTitleButtons); }
  bool ShowYearButtons() const { return FShowYearButtons; }
  void SetShowYearButtons(bool v) { Set(FShowYearButtons, v, &Cal::SetShowYearButtons); }
  bool ShowButtonsFlat() const { return FShowButtonsFlat; }
  void SetShowButtonsFlat(bool v) { Set(FShowButtonsFlat, v, &Cal::SetShowButtonsFlat); }
  TStartOfWeek StartOfWeek() const { return FStartOfWeek; }
  void SetStartOfWeek(TStartOfWeek v) { Set(FStartOfWeek, v, &Cal::SetStartOfWeek); }
  TColor SundayTextColor() const { return FSundayTextColor; }
  void SetSundayTextColor(TColor v) { Set(FSundayTextColor, v, &Cal::SetSundayTextColor); }

  // The base's part, then, with a calendar: its permission to set Editing withdrawn, its day,
  // month and year from the edit's (low setters), every option above copied in the calendar's
  // property order (custom date format, date format, date font, day alignment, day bevel and
  // width, day border style, day colour and font, day-header bevel, width, colour and font, month
  // bevel and width, non-month days with their bevel, width and colours, non-month days
  // selectable, Saturday colour, selected-day bevel, width, border style, colour and font, the
  // three show-buttons flags, flat buttons, start of week, Sunday colour) and the options' Color,
  // the permission given back; last the drop-down window takes the calendar's size.
  void InitDropDown() override;

 private:
  using Cal = TCustomCalendarEdit;
  TDropDownCalendar* Calendar() const;
  template <class T>
  void Set(T& field, T value, void (Cal::*setter)(T)) {
    field = value;
    if (Cal* c = CalendarBase()) (c->*setter)(value);
  }
  Cal* CalendarBase() const;

  TCustomDateEditPlus* FEdit;
  std::string FCustomDateFormat;
  TDateFormat FDateFormat = cfWindowsLong;
  TCalendarFont FDateFont, FDayFont, FDayHeaderFont, FSelectedDayFont;
  TsdiDayAlignment FDayAlignment = daCenter;
  TBevelCut FDayBevel = bvNone;
  int FDayBevelWidth = 1;
  TCalendarBorderStyle FDayBorderStyle = bsNone;
  TColor FDayColor = clBtnFace;
  TBevelCut FDayHeaderBevel = bvRaised;
  int FDayHeaderBevelWidth = 1;
  TColor FDayHeaderColor = clBtnFace;
  TBevelCut FMonthBevel = bvNone;
  int FMonthBevelWidth = 1;
  bool FNonMonthDays = false;
  TBevelCut FNonMonthDaysBevel = bvNone;
  int FNonMonthDaysBevelWidth = 1;
  TColor FNonMonthDaysColorBK = clBtnFace;
  TColor FNonMonthDaysColorText = clBlack;
  bool FNonMonthDaysSelectable = false;
  TColor FSaturdayTextColor = clBlack;
  TBevelCut FSelectedDayBevel = bvRaised;
  int FSelectedDayBevelWidth = 1;
  TCalendarBorderStyle FSelectedDayBorderStyle = bsSingle;
  TColor FSelectedDayColor = clBlue;
  bool FShowMonthButtons = true;
  bool FShowTitleButtons = true;
  bool FShowYearButtons = true;
  bool FShowButtonsFlat = false;
  TStartOfWeek FStartOfWeek = swSunday;
  TColor FSundayTextColor = clBlack;
};

// The month calendar as the pop-up of one date edit. It lives inside a drop-down window of the
// base (the window the base places, shows and hides) and fills it; presses dragged from the edit's
// button into the window reach it. Constructed with CanGetFocus off.
class TDropDownCalendar : public TCustomCalendarEdit {
 public:
  TDropDownCalendar(TCustomDateEditPlus* edit, QWidget* parent);

  TCustomDateEditPlus* Edit() const { return FEdit; }
  // True while the calendar handles an event of its own.
  bool InMessage() const { return FInMessage > 0; }
  // Frees the calendar (and its window) once the event being handled is done; at once when none is.
  void FreeWhenDone();
  // While locked, SetEditing changes nothing (InitDropDown fills the calendar).
  void SetEditingLocked(bool value) { FEditingLocked = value; }

  void UpdateEdit() override;
  void SetEditing(bool value) override;
  bool CanSelectDay() override;
  bool CanModify() override;
  void StopDayTracking() override;

 protected:
  bool WndProc(QEvent* event) override;

 private:
  QPointer<TCustomDateEditPlus> FEdit;
  int FInMessage = 0;
  bool FFreePending = false;
  bool FEditingLocked = false;
};

class TCustomDateEditPlus : public TsdiCustomEdit {
 public:
  explicit TCustomDateEditPlus(QWidget* parent = nullptr);
  ~TCustomDateEditPlus() override;

  TBadDateEvent OnBadDate;

  // ---- The date ----
  TDateTime Date() const { return FDate; }
  int Day() const { return FDay; }
  int Month() const { return FMonth; }
  int Year() const { return FYear; }
  // The program's writes: no OnChange; the three parts select the whole text.
  void SetDate(TDateTime value);
  void SetDay(int value);
  void SetMonth(int value);
  void SetYear(int value);

  // ---- Formats ----
  TDisplayFormat DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(TDisplayFormat value);
  TEditFormat EditFormat() const { return FEditFormat; }
  void SetEditFormat(TEditFormat value);
  // The display / edit format in force; setting makes the kind custom.
  virtual std::string GetCustomDisplayFormat() const;
  virtual void SetCustomDisplayFormat(const std::string& value);
  virtual std::string GetCustomEditFormat() const;
  virtual void SetCustomEditFormat(const std::string& value);
  // The format string the text is in, and the text's format map.
  const std::string& CurrentFormat() const { return FCurrentFormat; }
  const std::string& FormatMap() const { return FFormatMap; }

  TCalendarOptions& CalendarOptions() { return *FCalendarOptions; }
  TCenturyOptions& CenturyOptions() { return *FCenturyOptions; }

  // ---- Cells of the text ----
  int GetNumCells() const;
  TCellType GetCellTypes(int cell) const;  // of the current format; ctUnknown outside 1..count
  std::string GetCellValues(int cell) const;
  // The stored cell, or 1 when none is stored or the text is empty.
  int GetCurrentCell() const;
  // 0: the last cell; above the count: cell 1; -1: the whole text with the caret at its start.
  // Selects the cell with the caret at its start.
  void SetCurrentCell(int cell);
  // Whether the edit format in force has a month, day or year cell.
  bool EditFormatHasMonth() const;
  bool EditFormatHasDay() const;
  bool EditFormatHasYear() const;

  // ---- Checks ----
  static bool IsValidInteger(const std::string& s);
  static bool IsZeroOK(const std::string& value, TCellType type);
  bool IsValidCellData(int cell, const std::string& value, TCellType type) const;

  // ---- The slot operations ----
  void InitControl() override;
  void CreateDropDown() override;
  void DestroyDropDown() override;
  void SetFocused(bool value) override;
  // bdFocused: shown from the entry to the exit of a focus period (hidden by the exit itself).
  bool GetDropDownButtonVisible() override;
  void SetIsBlankLow(bool value) override;
  TsdiDropDownControl* BaseDropDownControl() override;
  TsdiDropDownOptions* BaseDropDownOptions() override;
  void CloseUp() override;
  void UndoChanges() override;
  void CMExit() override;
  virtual void SetDayLowWithFormat(std::string& text, std::string& map, const std::string& format,
                                   int day);
  virtual void SetMonthLowWithFormat(std::string& text, std::string& map,
                                     const std::string& format, int month);
  virtual void SetYearLowWithFormat(std::string& text, std::string& map,
                                    const std::string& format, int year);
  virtual void IncLookup(int cell, std::string& text, int caret, std::string& map);
  virtual void DoOnBadDate(TBadDateAction& action);
  virtual TDropDownCalendar* Calendar() { return FCalendar; }
  virtual void ClearDate();

  // The low writers (no format switch, no selection); the text reports as the caller's write.
  void SetDateLow(TDateTime value);
  void SetMonthDayYearLow(int month, int day, int year);
  void SetDayLow(int value);
  void SetMonthLow(int value);
  void SetYearLow(int value);

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool WndProc(QEvent* event) override;
  void Change() override;
  void WMCut() override {}
  void WMPaste() override {}
  void WMClear() override {}

 private:
  friend class TDropDownCalendar;
  friend class TCalendarOptions;
  class TCalendarWindow;

  std::string DisplayFormatString() const;
  std::string EditFormatString() const;
  bool EditFormatInForce() const { return FFocusPeriod; }
  void ResetDateFormat();
  void SetCurrentFormat(const std::string& format);
  void WriteText(const std::string& text, const std::string& map);
  void SetNewText(std::string text, std::string map, int caret);
  void InsertCellData(int cell, char ch, std::string& text, std::string& map, int& caret,
                      int& selLength);
  int GetCell(int cell, TCellType type, const std::string& text, const std::string& map);
  void SetDayCell(std::string& text, std::string& map, const std::string& format);
  void SetMonthCell(std::string& text, std::string& map, const std::string& format);
  void SetYearCell(std::string& text, std::string& map, const std::string& format);
  void SetDayNameCell(std::string& text, std::string& map, const std::string& format, int weekday);
  int FirstDayOfWeek() const;
  bool TypeCharacter(char ch);
  void DeleteKey();
  void BackspaceKey();
  void StepCell(bool forward);
  bool WholeTextSelected() const;
  void Refuse();
  void TakeFromCalendar(int day, int month, int year, bool selectAll);
  void CalendarGone();
  bool FormatHas(bool (*family)(TCellType)) const;

  TDateTime FDate = 0;
  int FMonth = 0, FDay = 0, FYear = 0;
  std::string FCurrentFormat;
  std::string FFormatMap;
  std::string FText;  // the window text as the edit last wrote it
  int FCurrentCell = 1;
  int FCellBeingWritten = 0;
  int FSavedMonth = 0, FSavedDay = 0, FSavedYear = 0;
  bool FSavedBlank = true;
  bool FResettingFormat = false;
  bool FSetByCalendar = false;
  bool FSettingDate = false;
  bool FFocusPeriod = false;
  int FOwnWrite = 0;
  TDisplayFormat FDisplayFormat = dfEditFormat;
  std::string FCustomDisplayFormat;
  TEditFormat FEditFormat = efWindowsShort;
  std::string FCustomEditFormat;
  std::unique_ptr<TCalendarOptions> FCalendarOptions;
  std::unique_ptr<TCenturyOptions> FCenturyOptions;
  QPointer<TsdiDropDownControl> FWindow;
  QPointer<TDropDownCalendar> FCalendar;
};

// The form control: publishes the date edit (ButtonStyle bsCalendar, Color clWindow).
class TDateEditPlus : public TCustomDateEditPlus {
 public:
  using TCustomDateEditPlus::TCustomDateEditPlus;
};
