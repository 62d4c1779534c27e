// The date edit: formats, the date parts and their cells, the keys, focus, exit and undo, and its
// drop-down calendar's window.
#include "controls/date/DatBase.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "controls/Guard.h"
#include "controls/date/DatUtils.h"
#include "platform/Convert.h"
#include "platform/SysUtils.h"

using namespace DatMisc;

namespace {

// Clamps to 0..65535 before narrowing, so a negative or oversized part cannot wrap around: -1
// becomes 0 and 70000 becomes 65535.
uint16_t W(int value) {
  return static_cast<uint16_t>(std::clamp(value, 0, 65535));
}

// Strings of different lengths never match. Each byte is cast to unsigned char before
// std::tolower, because a byte above 127 held in a signed char would be a negative argument.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// The 1-based index of `text` among `names` (ignoring case), 0 when none.
template <size_t N>
int IndexOfName(const std::string (&names)[N], const std::string& text) {
  // The names are scanned in order, so when two names match, the lower index wins.
  for (size_t i = 0; i < N; ++i)
    if (EqualIgnoringCase(names[i], text)) return static_cast<int>(i) + 1;
  return 0;
}

// The decimal number of a run of digits, saturating far above any date part.
int DigitsValue(const std::string& s) {
  // Reading stops at the first non-digit, so "12a" gives 12 and an empty string gives 0. The cap
  // keeps value * 10 within int, since 1000000 * 10 + 9 still fits.
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    value = std::min(value * 10 + (c - '0'), 1000000);
  }
  return value;
}

}  // namespace

// ---- The drop-down window: a frameless window that the calendar fills ----

class TCustomDateEditPlus::TCalendarWindow final : public TsdiDropDownControl {
 public:
  // The window has no Qt parent. Its lifetime runs through the edit's FWindow, which the
  // destructor, DestroyDropDown and CalendarGone each handle.
  explicit TCalendarWindow(TCustomDateEditPlus* edit) : TsdiDropDownControl(nullptr) {
    MakeDropDownWindow(this, edit);
  }
  // CreateDropDown sets this right after construction. While it is null, every event goes to the
  // base handler.
  TDropDownCalendar* Calendar = nullptr;

 protected:
  // A press dragged from the edit's button arrives here: it goes on to the calendar.
  bool WndProc(QEvent* event) override {
    const auto type = event->type();
    if (Calendar && (type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                     type == QEvent::MouseButtonRelease)) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The global pointer position is mapped into the calendar's coordinates, so the calendar
      // sees the press under the pointer and not where it lies in this window.
      const QPointF local = Calendar->mapFromGlobal(mouse->globalPosition());
      QMouseEvent forwarded(type, local, local, mouse->globalPosition(), mouse->button(),
                            mouse->buttons(), mouse->modifiers());
      QApplication::sendEvent(Calendar, &forwarded);
      // The forwarded copy is sent synchronously, and returning true keeps the original from
      // reaching the base handler.
      return true;
    }
    return TsdiDropDownControl::WndProc(event);
  }
};

// ---- Construction ----

TCustomDateEditPlus::TCustomDateEditPlus(QWidget* parent) : TsdiCustomEdit(parent) {
  // ClearDate comes last, so the edit starts blank, with its parts set to match the cells of the
  // edit format.
  SetButtonStyle(bsCalendar);
  FCurrentCell = 1;
  FCurrentFormat = FormatSettings().ShortDateFormat;
  FCalendarOptions = std::make_unique<TCalendarOptions>(this);
  FCenturyOptions = std::make_unique<TCenturyOptions>();
  ClearDate();
}

TCustomDateEditPlus::~TCustomDateEditPlus() {
  // When CalendarGone has already cleared FWindow, this deletes a null pointer, which does
  // nothing.
  delete FWindow.data();
}

TsdiDropDownControl* TCustomDateEditPlus::BaseDropDownControl() {
  return FWindow.data();
}

TsdiDropDownOptions* TCustomDateEditPlus::BaseDropDownOptions() {
  return FCalendarOptions.get();
}

// ---- Formats ----

std::string TCustomDateEditPlus::EditFormatString() const {
  // Only the two Windows kinds return early. efCustom, and any value not listed, falls through to
  // the stored custom string.
  switch (FEditFormat) {
    case efWindowsLong:
      return FormatSettings().LongDateFormat;
    case efWindowsShort:
      return FormatSettings().ShortDateFormat;
    case efCustom:
      break;
  }
  return FCustomEditFormat;
}

std::string TCustomDateEditPlus::DisplayFormatString() const {
  // dfEditFormat makes the shown format follow whatever the edit format resolves to, including a
  // custom edit string.
  switch (FDisplayFormat) {
    case dfEditFormat:
      return EditFormatString();
    case dfWindowsLong:
      return FormatSettings().LongDateFormat;
    case dfWindowsShort:
      return FormatSettings().ShortDateFormat;
    case dfCustom:
      break;
  }
  return FCustomDisplayFormat;
}

// Returns the resolved display format, not just the stored custom string, so it gives the Windows
// format when the display kind is not custom.
std::string TCustomDateEditPlus::GetCustomDisplayFormat() const {
  return DisplayFormatString();
}

std::string TCustomDateEditPlus::GetCustomEditFormat() const {
  return EditFormatString();
}

void TCustomDateEditPlus::SetCustomDisplayFormat(const std::string& value) {
  // Storing a custom string always switches the display kind to custom, which may reformat the
  // text.
  FCustomDisplayFormat = value;
  SetDisplayFormat(dfCustom);
}

void TCustomDateEditPlus::SetCustomEditFormat(const std::string& value) {
  FCustomEditFormat = value;
  SetEditFormat(efCustom);
}

void TCustomDateEditPlus::SetDisplayFormat(TDisplayFormat value) {
  FDisplayFormat = value;
  // The text is reformatted only when the display format is the one shown, that is, when the edit
  // format is not in force.
  if (!EditFormatInForce()) SetCurrentFormat(DisplayFormatString());
}

void TCustomDateEditPlus::SetEditFormat(TEditFormat value) {
  FEditFormat = value;
  // A blank date's parts follow the cells of the edit format in force (a part without a cell
  // gets its default), as they would had the format been there when the date was blanked.
  if (IsBlank()) ClearDate();
  // The edit format is applied when it is in force. Otherwise it matters only when the display
  // format follows it.
  if (EditFormatInForce()) {
    SetCurrentFormat(EditFormatString());
  } else if (FDisplayFormat == dfEditFormat) {
    SetCurrentFormat(DisplayFormatString());
  }
}

void TCustomDateEditPlus::ResetDateFormat() {
  // The flag stops re-entry, since SetCurrentFormat rewrites the text and calls Change, which can
  // lead back here. The catch clears the flag so that an exception does not leave resetting
  // blocked for good.
  if (FResettingFormat) return;
  FResettingFormat = true;
  try {
    const std::string format = EditFormatInForce() ? EditFormatString() : DisplayFormatString();
    // An unchanged format rewrites nothing, so no Change is raised.
    if (format != FCurrentFormat) SetCurrentFormat(format);
  } catch (...) {
    FResettingFormat = false;
    throw;
  }
  FResettingFormat = false;
}

void TCustomDateEditPlus::SetCurrentFormat(const std::string& format) {
  FCurrentFormat = format;
  // A blank date keeps its empty text. Only the format is recorded, and it is used when a part is
  // next set.
  if (IsBlank()) return;
  EditQuietly([&] {
    // SetMonthDayYearLow starts from FFormatMap, so emptying it first means the parts are laid out
    // with no map left over from the old format.
    FFormatMap.clear();
    SetMonthDayYearLow(FMonth, FDay, FYear);
  });
  // The repaint and the single Change come after the quiet rewrite.
  update();
  Change();
}

bool TCustomDateEditPlus::FormatHas(bool (*family)(TCellType)) const {
  // Reads the edit format, not the current one, so ClearDate decides which parts to blank by the
  // edit format even while the display format is shown.
  const std::string format = EditFormatString();
  const int count = _GetTotalCells(format, {});
  for (int i = 1; i <= count; ++i)
    if (family(_GetCellType(i, format))) return true;
  return false;
}

bool TCustomDateEditPlus::EditFormatHasMonth() const {
  // The predicate picks the family of cell types that FormatHas looks for.
  return FormatHas(&IsMonthType);
}
bool TCustomDateEditPlus::EditFormatHasDay() const {
  return FormatHas(&IsDayType);
}
bool TCustomDateEditPlus::EditFormatHasYear() const {
  return FormatHas(&IsYearType);
}

// ---- The text ----

void TCustomDateEditPlus::WriteText(const std::string& text, const std::string& map) {
  // FText and FFormatMap are updated before the widget is written, so the Change that the write
  // raises compares equal and is not undone. FOwnWrite is a counter, so nested writes stay marked
  // as the edit's own until the outermost one ends.
  FFormatMap = map;
  FText = text;
  ++FOwnWrite;
  try {
    // Inside SetDate, SetDay, SetMonth or SetYear the write goes through SetText; every other
    // write goes through SetTextLow.
    if (FSettingDate) {
      SetText(text);
    } else {
      SetTextLow(text);
    }
  } catch (...) {
    --FOwnWrite;
    throw;
  }
  --FOwnWrite;
}

void TCustomDateEditPlus::Change() {
  // Text that reached the widget by any route other than WriteText, and differs from FText, is
  // overwritten with FText and not reported. The counter is raised around the restore, so a Change
  // that the restore raises does not land in this branch again.
  if (FOwnWrite == 0 && GetWindowText() != FText) {
    // Not the edit's own write (a paste, a drop, an editing shortcut): put back, unreported.
    ++FOwnWrite;
    EditQuietly([this] { SetWindowText(FText); });
    --FOwnWrite;
    return;
  }
  TsdiCustomEdit::Change();
}

// ---- The date ----

void TCustomDateEditPlus::SetDate(TDateTime value) {
  // The old flag is restored rather than set to false, so a setter nested in another keeps it
  // true. The catch restores it before rethrowing. SetDay, SetMonth and SetYear follow the same
  // pattern.
  const bool saved = FSettingDate;
  FSettingDate = true;
  try {
    SetDateLow(value);
  } catch (...) {
    FSettingDate = saved;
    throw;
  }
  FSettingDate = saved;
}

void TCustomDateEditPlus::SetDay(int value) {
  const bool saved = FSettingDate;
  FSettingDate = true;
  try {
    SetDayLow(value);
    // Cell -1 selects the whole text with the caret at 0.
    SetCurrentCell(-1);
  } catch (...) {
    FSettingDate = saved;
    throw;
  }
  FSettingDate = saved;
}

void TCustomDateEditPlus::SetMonth(int value) {
  const bool saved = FSettingDate;
  FSettingDate = true;
  try {
    SetMonthLow(value);
    SetCurrentCell(-1);
  } catch (...) {
    FSettingDate = saved;
    throw;
  }
  FSettingDate = saved;
}

void TCustomDateEditPlus::SetYear(int value) {
  const bool saved = FSettingDate;
  FSettingDate = true;
  try {
    SetYearLow(value);
    SetCurrentCell(-1);
  } catch (...) {
    FSettingDate = saved;
    throw;
  }
  FSettingDate = saved;
}

void TCustomDateEditPlus::SetDateLow(TDateTime value) {
  // The format is reset first, so the new date is laid out in the format now in force.
  ResetDateFormat();
  // FDate takes the full value, time included. The part setters below re-encode it only when their
  // combination is a valid date.
  FDate = value;
  uint16_t y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  SetMonthDayYearLow(m, d, y);
}

void TCustomDateEditPlus::SetMonthDayYearLow(int month, int day, int year) {
  std::string text = GetWindowText();
  std::string map = FFormatMap;
  // The parts are set day, month, year, and each setter checks validity against the others as they
  // stand at that moment. Going from 31 Jan 2023 to 29 Feb 2024: day 29 gives 29 Jan 2023, month 2
  // with 2023 is invalid so FDate stays, and year 2024 then encodes 29 Feb 2024.
  if (day <= 31) SetDayLowWithFormat(text, map, FCurrentFormat, day);
  SetMonthLowWithFormat(text, map, FCurrentFormat, month);
  SetYearLowWithFormat(text, map, FCurrentFormat, year);
  // Calls the base directly, so the blank override, which would run ClearDate for true, is
  // bypassed.
  TsdiCustomEdit::SetIsBlankLow(false);
  WriteText(text, map);
}

void TCustomDateEditPlus::SetDayLow(int value) {
  // Days above 31 are ignored here. Negative days are dropped by SetDayLowWithFormat's own range
  // check.
  if (value > 31) return;
  std::string text = GetWindowText(), map = FFormatMap;
  SetDayLowWithFormat(text, map, FCurrentFormat, value);
  TsdiCustomEdit::SetIsBlankLow(false);
  WriteText(text, map);
}

void TCustomDateEditPlus::SetMonthLow(int value) {
  // Months above 12 are ignored. Negative months are dropped by SetMonthLowWithFormat.
  if (value > 12) return;
  std::string text = GetWindowText(), map = FFormatMap;
  SetMonthLowWithFormat(text, map, FCurrentFormat, value);
  TsdiCustomEdit::SetIsBlankLow(false);
  WriteText(text, map);
}

void TCustomDateEditPlus::SetYearLow(int value) {
  // No range check is needed here, because SetYearLowWithFormat clamps the year.
  std::string text = GetWindowText(), map = FFormatMap;
  SetYearLowWithFormat(text, map, FCurrentFormat, value);
  TsdiCustomEdit::SetIsBlankLow(false);
  WriteText(text, map);
}

void TCustomDateEditPlus::SetDayLowWithFormat(std::string& text, std::string& map,
                                              const std::string& format, int day) {
  // 0 is allowed, because it is the blank value that ClearDate uses. The part is stored even when
  // the date it makes is invalid, so FDate keeps its last valid date while FDay holds what was
  // typed.
  if (day < 0 || day >= 32) return;
  if (DatUtils::IsValidDate(W(FYear), W(FMonth), W(day)))
    FDate = DatUtils::EncodeDateKeepTime(FDate, W(FYear), W(FMonth), W(day));
  FDay = day;
  SetDayCell(text, map, format);
  // Keeps an open calendar in step with the edit.
  if (FCalendar) FCalendar->SetDayLow(day);
}

void TCustomDateEditPlus::SetMonthLowWithFormat(std::string& text, std::string& map,
                                                const std::string& format, int month) {
  if (month < 0 || month >= 13) return;
  if (DatUtils::IsValidDate(W(FYear), W(month), W(FDay)))
    FDate = DatUtils::EncodeDateKeepTime(FDate, W(FYear), W(month), W(FDay));
  FMonth = month;
  SetMonthCell(text, map, format);
  if (FCalendar) FCalendar->SetMonthLow(month);
}

void TCustomDateEditPlus::SetYearLowWithFormat(std::string& text, std::string& map,
                                               const std::string& format, int year) {
  // Clamping before the check makes the value stored in FYear the same one that was validated.
  year = std::clamp(year, 0, 65535);
  if (DatUtils::IsValidDate(W(year), W(FMonth), W(FDay)))
    FDate = DatUtils::EncodeDateKeepTime(FDate, W(year), W(FMonth), W(FDay));
  FYear = year;
  SetYearCell(text, map, format);
  if (FCalendar) FCalendar->SetYearLow(year);
}

int TCustomDateEditPlus::FirstDayOfWeek() const {
  // The helpers take a 1-based first weekday, so a StartOfWeek of 0 becomes 1.
  return static_cast<int>(FCalendarOptions->StartOfWeek()) + 1;
}

void TCustomDateEditPlus::SetDayCell(std::string& text, std::string& map,
                                     const std::string& format) {
  // The day name depends on all three parts, so it is rebuilt after every part change.
  // FCellBeingWritten tells the helpers which cell is being typed.
  _SetDayCell(text, map, format, FCellBeingWritten, FYear, FMonth, FDay);
  _ResetDayNameCell(text, map, format, FCellBeingWritten, FYear, FMonth, FDay, FirstDayOfWeek());
}

void TCustomDateEditPlus::SetMonthCell(std::string& text, std::string& map,
                                       const std::string& format) {
  _SetMonthCell(text, map, format, FCellBeingWritten, FYear, FMonth, FDay);
  _ResetDayNameCell(text, map, format, FCellBeingWritten, FYear, FMonth, FDay, FirstDayOfWeek());
}

void TCustomDateEditPlus::SetYearCell(std::string& text, std::string& map,
                                      const std::string& format) {
  _SetYearCell(text, map, format, FCellBeingWritten, FYear, FMonth, FDay);
  _ResetDayNameCell(text, map, format, FCellBeingWritten, FYear, FMonth, FDay, FirstDayOfWeek());
}

void TCustomDateEditPlus::SetDayNameCell(std::string& text, std::string& map,
                                         const std::string& format, int weekday) {
  // The helper works on copies. When it returns true it has moved the date to the typed weekday,
  // and the new parts are applied year, month, day, each validated against the others.
  int y = FYear, m = FMonth, d = FDay;
  if (_SetDayNameCell(text, map, format, weekday, FirstDayOfWeek(), FCellBeingWritten, y, m, d)) {
    SetYearLowWithFormat(text, map, format, y);
    SetMonthLowWithFormat(text, map, format, m);
    SetDayLowWithFormat(text, map, format, d);
  }
}

void TCustomDateEditPlus::ClearDate() {
  // Only the time of day is kept. fabs keeps the fraction positive for a date before the epoch:
  // -1.25 truncates to -1, which leaves -0.25 and gives 0.25.
  FDate = std::fabs(FDate - std::trunc(FDate));
  const TDateTime today = ::Date();
  const int thisYear = DatUtils::ReturnYear(today);
  const int thisMonth = DatUtils::ReturnMonth(today);
  // A part that has a cell in the edit format is blanked to 0. A part without a cell keeps its
  // value, or when it is 0 gets today's month, day 1 or this year, so that a typed date is
  // complete.
  if (EditFormatHasMonth()) {
    FMonth = 0;
  } else if (FMonth == 0) {
    FMonth = thisMonth;
  }
  if (EditFormatHasDay()) {
    FDay = 0;
  } else if (FDay == 0) {
    FDay = 1;
  }
  if (EditFormatHasYear()) {
    FYear = 0;
  } else if (FYear == 0) {
    FYear = thisYear;
  }
  TsdiCustomEdit::SetIsBlankLow(true);
  // A blank date has an empty text and an empty map.
  WriteText({}, {});
}

void TCustomDateEditPlus::SetIsBlankLow(bool value) {
  if (value) {
    // Blanking always goes through ClearDate, so the parts are reset as well as the flag.
    ClearDate();
  } else {
    TsdiCustomEdit::SetIsBlankLow(false);
  }
}

// ---- Cells ----

int TCustomDateEditPlus::GetNumCells() const {
  // Counts the cells of the text actually shown, through its map, whereas GetCellTypes counts the
  // cells of the current format.
  return _GetTotalCells(FText, FFormatMap);
}

TCellType TCustomDateEditPlus::GetCellTypes(int cell) const {
  // A cell outside the format gives ctUnknown, so a look at cell + 1 past the last cell finds no
  // separator.
  if (cell < 1 || cell > _GetTotalCells(FCurrentFormat, {})) return ctUnknown;
  return _GetCellType(cell, FCurrentFormat);
}

std::string TCustomDateEditPlus::GetCellValues(int cell) const {
  return _GetCellValue(cell, FText, FFormatMap);
}

int TCustomDateEditPlus::GetCurrentCell() const {
  // An empty text, or the whole-text state -1, reads as cell 1.
  if (FCurrentCell < 1 || FText.empty()) return 1;
  return FCurrentCell;
}

void TCustomDateEditPlus::SetCurrentCell(int cell) {
  const std::string text = GetWindowText();
  // -1 selects the whole text with the caret at 0.
  if (cell == -1) {
    FCurrentCell = -1;
    setCursorPosition(0);
    HighlightText(0, static_cast<int>(text.size()));
    return;
  }
  const int count = _GetTotalCells(text, FFormatMap);
  // 0 means the last cell, and any other out-of-range cell wraps to the first: with 5 cells, 0
  // gives 5 and 6 gives 1.
  if (cell == 0) cell = count;
  if (cell > count || cell < 1) cell = 1;
  FCurrentCell = cell;
  if (text.empty()) {
    SetSelStart(0);
    return;
  }
  // Cell bounds are 1-based and inclusive. A cell spanning 4..5 puts the caret at 5 and highlights
  // from offset 3 for 2 characters.
  const int start = _GetCellStart(cell, text, FFormatMap);
  const int end = _GetCellEnd(cell, text, FFormatMap);
  SetSelStart(end);
  HighlightText(start - 1, std::max(0, end - start + 1));
}

int TCustomDateEditPlus::GetCell(int cell, TCellType type, const std::string& text,
                                 const std::string& map) {
  // Numeric cells read as their digits. Name cells read as their 1-based index in the format
  // settings, and an unknown name reads as 0.
  const std::string value = _GetCellValue(cell, text, map);
  const TFormatSettings& fs = FormatSettings();
  switch (type) {
    case ctM:
    case ctMM:
    case ctD:
    case ctDD:
      return DigitsValue(value);
    case ctMMM:
      return IndexOfName(fs.ShortMonthNames, value);
    case ctMMMM:
      return IndexOfName(fs.LongMonthNames, value);
    case ctDDD:
      return IndexOfName(fs.ShortDayNames, value);
    case ctDDDD:
      return IndexOfName(fs.LongDayNames, value);
    case ctY:
    case ctYY:
    case ctYYY:
    case ctYYYY: {
      // Every year cell reports its typed value to FCenturyOptions. A value under 100 is then
      // replaced by the year FCenturyOptions gives against today, so "0012" reads as 12 and is
      // completed just as "12" is.
      int year = DigitsValue(value);
      FCenturyOptions->SetLastYear(year);
      if (year < 100) year = FCenturyOptions->GetYear(::Date());
      return year;
    }
    default:
      return 0;
  }
}

// ---- Checks ----

bool TCustomDateEditPlus::IsValidInteger(const std::string& s) {
  // Only a non-empty run of ASCII digits passes; a sign, a space or an empty string fails.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool TCustomDateEditPlus::IsZeroOK(const std::string& value, TCellType type) {
  // A lone "0" is accepted as the first digit of a two-digit entry such as "05", for these types
  // only. "00" is not accepted here.
  switch (type) {
    case ctM:
    case ctMM:
    case ctD:
    case ctDD:
    case ctYY:
    case ctYYYY:
      return value == "0";
    default:
      return false;
  }
}

bool TCustomDateEditPlus::IsValidCellData(int cell, const std::string& value,
                                          TCellType type) const {
  const TFormatSettings& fs = FormatSettings();
  switch (type) {
    case ctM:
    case ctMM: {
      // At most two digits with a value of 1..12, so "012" fails on its length, and "0" gets
      // through only by IsZeroOK.
      if (!IsValidInteger(value) || value.size() > 2) return false;
      const int v = DigitsValue(value);
      return v >= 1 && v <= 12;
    }
    case ctD:
    case ctDD: {
      if (!IsValidInteger(value) || value.size() > 2) return false;
      const int v = DigitsValue(value);
      return v >= 1 && v <= 31;
    }
    case ctY:
    case ctYY:
    case ctYYY:
    case ctYYYY:
      // Any one to four digits pass, with no range check. Completing a short year is GetCell's
      // job.
      return IsValidInteger(value) && value.size() <= 4;
    case ctMMM:
      return IndexOfName(fs.ShortMonthNames, value) > 0;
    case ctMMMM:
      return IndexOfName(fs.LongMonthNames, value) > 0;
    case ctDDD:
      return IndexOfName(fs.ShortDayNames, value) > 0;
    case ctDDDD:
      return IndexOfName(fs.LongDayNames, value) > 0;
    case ctText:
      // A literal cell is valid only when it equals the format's separator text at that cell,
      // ignoring case.
      return EqualIgnoringCase(_GetSeparator(cell, FCurrentFormat), value);
    default:
      return false;
  }
}

// ---- Typing ----

void TCustomDateEditPlus::Refuse() {
  // The audible refusal for keys the edit rejects.
  MessageBeep(0);
}

bool TCustomDateEditPlus::WholeTextSelected() const {
  // An empty text never counts as wholly selected.
  return !FText.empty() && SelLength() == static_cast<int>(FText.size());
}

void TCustomDateEditPlus::IncLookup(int cell, std::string& text, int caret, std::string& map) {
  TCellType type = ctUnknown;
  // Only the start comes from the text. The type is taken again from the format, and a start below
  // 1 means the cell does not exist.
  const int start = _GetCellStartType(cell, text, map, type);
  type = GetCellTypes(cell);
  if (start < 1) return;
  // typed counts the characters from the cell's start up to the caret. With the cell starting at 4
  // and the caret at 5 it is 2, and the prefix is text[3..4].
  const int typed = caret - (start - 1);
  if (typed <= 0) return;
  const std::string prefix = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(typed));
  const TFormatSettings& fs = FormatSettings();
  std::vector<std::string> candidates;
  switch (type) {
    case ctMMM:
      candidates.assign(std::begin(fs.ShortMonthNames), std::end(fs.ShortMonthNames));
      break;
    case ctMMMM:
      candidates.assign(std::begin(fs.LongMonthNames), std::end(fs.LongMonthNames));
      break;
    case ctDDD:
      candidates.assign(std::begin(fs.ShortDayNames), std::end(fs.ShortDayNames));
      break;
    case ctDDDD:
      candidates.assign(std::begin(fs.LongDayNames), std::end(fs.LongDayNames));
      break;
    case ctText:
      candidates.push_back(_GetSeparator(cell, FCurrentFormat));
      break;
    default:
      return;
  }
  // The first candidate in settings order whose start matches the prefix, ignoring case, replaces
  // the whole cell. The map is cut to its own length, and the new name's span is then marked with
  // the cell's type.
  for (const std::string& name : candidates) {
    if (name.size() < prefix.size() ||
        !EqualIgnoringCase(std::string_view(name).substr(0, prefix.size()), prefix))
      continue;
    const int end = _GetCellEnd(cell, text, map);
    const size_t length = static_cast<size_t>(std::max(0, end - start + 1));
    text.replace(static_cast<size_t>(start - 1), length, name);
    map.erase(static_cast<size_t>(start - 1), std::min(length, map.size() - (start - 1)));
    _SetFormatMap(type, map, start, static_cast<int>(name.size()));
    return;
  }
}

void TCustomDateEditPlus::InsertCellData(int cell, char ch, std::string& text, std::string& map,
                                         int& caret, int& selLength) {
  // The caret and the selection are clamped into the text, so erase stays in range. The map is cut
  // only where it reaches the caret.
  caret = std::clamp(caret, 0, static_cast<int>(text.size()));
  const size_t length =
      static_cast<size_t>(std::clamp(selLength, 0, static_cast<int>(text.size()) - caret));
  text.erase(static_cast<size_t>(caret), length);
  if (static_cast<size_t>(caret) < map.size())
    map.erase(static_cast<size_t>(caret), std::min(length, map.size() - caret));
  selLength = 0;
  text.insert(text.begin() + caret, ch);
  // The inserted character's 1-based position is marked in the map with the cell's type, and
  // IncLookup may then complete it into a full name.
  _SetFormatMap(GetCellTypes(cell), map, caret + 1, 1);
  ++caret;
  IncLookup(cell, text, caret, map);
}

// Step 3 of a typed character that the current cell cannot take: the following separator, or
// the overflow into the next editable cell. Returns false when the character is refused.
bool TCustomDateEditPlus::TypeCharacter(char ch) {
  // These are the values before the key. Every retry below starts again from them.
  const std::string text = FText;
  const std::string& map = FFormatMap;
  const int selStart = SelStart();
  const int selLength = SelLength();
  // A selection (not the whole text) over a literal character takes no character.
  if (selLength > 0 && !WholeTextSelected()) {
    // Map positions under the selection are checked for the literal mark ':'. Selecting the whole
    // text is exempt, because typing then replaces everything.
    for (int i = selStart; i < selStart + selLength && i < static_cast<int>(map.size()); ++i)
      if (map[static_cast<size_t>(i)] == ':') return false;
  }
  int cell = GetCurrentCell();
  TCellType type = GetCellTypes(cell);
  std::string t = text, m = map;
  int caret = selStart, length = selLength;
  // The first attempt types into the current cell. A lone zero or a valid value is accepted at
  // once.
  InsertCellData(cell, ch, t, m, caret, length);
  std::string value = _GetCellValue(cell, t, m);
  if (IsZeroOK(value, type) || IsValidCellData(cell, value, type)) {
    FCurrentCell = cell;
    SetNewText(t, m, caret);
    return true;
  }
  // The cell is full or the character belongs elsewhere: start again from the stored text.
  t = text;
  m = map;
  caret = selStart;
  length = selLength;
  const std::string own = _GetCellValue(cell, text, map);
  // When the current cell's own value is not valid, a non-literal cell refuses the key. A literal
  // cell steps back one, so the search below starts from the cell before it.
  if (!IsZeroOK(own, type) && !IsValidCellData(cell, own, type)) {
    if (type != ctText) return false;
    cell = std::max(cell - 1, 0);
  }
  const int formatCells = _GetTotalCells(FCurrentFormat, {});
  // The separator after the current cell, or an empty string when the next cell is not a
  // separator. An empty string never contains ch.
  const std::string separator =
      GetCellTypes(cell + 1) == ctSeparator ? _GetSeparator(cell + 1, FCurrentFormat) : std::string();
  if (separator.find(ch) != std::string::npos) {
    // The separator moves on to the next editable cell, which becomes current and selected.
    _AdvanceToNextCell(cell, t, m, caret, length, FCurrentFormat, false);
    // Stepping past the format's last cell refuses the key.
    if (cell > formatCells) return false;
    FCurrentCell = cell;
    SetNewText(t, m, caret);
    return true;
  }
  // Otherwise the character overflows. Each pass moves on one cell and tries ch there. A
  // non-literal cell that rejects it refuses the key. A literal cell is restored, the caret is put
  // past the old selection, and the next cell is tried.
  for (;;) {
    _AdvanceToNextCell(cell, t, m, caret, length, FCurrentFormat, false);
    if (cell < 1 || cell > formatCells) return false;
    type = GetCellTypes(cell);
    const std::string beforeText = t, beforeMap = m;
    const int beforeCaret = caret, beforeLength = length;
    InsertCellData(cell, ch, t, m, caret, length);
    value = _GetCellValue(cell, t, m);
    const bool ok = IsZeroOK(value, type) || IsValidCellData(cell, value, type);
    if (ok) break;
    if (type != ctText) return false;
    t = beforeText;
    m = beforeMap;
    caret = beforeCaret + beforeLength;
    length = 0;
  }
  FCurrentCell = cell;
  SetNewText(t, m, caret);
  return true;
}

// The parameters are copies, so the part setters below can change them freely. A cell beyond the
// text takes size + 1 as its start.
void TCustomDateEditPlus::SetNewText(std::string text, std::string map, int caret) {
  const int cell = GetCurrentCell();
  const TCellType type = GetCellTypes(cell);
  const bool exists = cell >= 1 && cell <= _GetTotalCells(text, map);
  const int oldStart = exists ? _GetCellStart(cell, text, map) : static_cast<int>(text.size()) + 1;
  if (exists) {
    // FCellBeingWritten marks the typed cell only while the part setters run, and is cleared to 0
    // on an exception as well.
    FCellBeingWritten = cell;
    try {
      // The number goes to the part that matches the cell's type. An unknown name gives 0, which
      // the setters store as a blank part.
      const int number = GetCell(cell, type, text, map);
      if (IsMonthType(type)) {
        SetMonthLowWithFormat(text, map, FCurrentFormat, number);
      } else if (IsDayNumberType(type)) {
        SetDayLowWithFormat(text, map, FCurrentFormat, number);
      } else if (IsDayNameType(type)) {
        SetDayNameCell(text, map, FCurrentFormat, number);
      } else if (IsYearType(type)) {
        SetYearLowWithFormat(text, map, FCurrentFormat, number);
      }
    } catch (...) {
      FCellBeingWritten = 0;
      throw;
    }
    FCellBeingWritten = 0;
  }
  // The parts a blank date kept (those without a cell) name the date once it is typed again.
  if (DatUtils::IsValidDate(W(FYear), W(FMonth), W(FDay)))
    FDate = DatUtils::EncodeDateKeepTime(FDate, W(FYear), W(FMonth), W(FDay));
  WriteText(text, map);
  const int size = static_cast<int>(text.size());
  const bool stillExists = cell >= 1 && cell <= _GetTotalCells(text, map);
  const int newStart = stillExists ? _GetCellStart(cell, text, map) : size + 1;
  // The caret keeps its offset inside the cell even when the cell moves. If a longer month name
  // moves the cell's start from 4 to 6, a caret at 5 becomes 7. The highlight then runs from the
  // caret to the cell's end.
  const int position = std::clamp(newStart + caret - oldStart, 0, size);
  const int end = stillExists ? _GetCellEnd(cell, text, map) : size;
  HighlightText(position, std::max(0, end - position));
}

void TCustomDateEditPlus::DeleteKey() {
  // Delete on a wholly selected text blanks the date, provided blanking is allowed.
  if (WholeTextSelected() && GetCanSetToBlank()) {
    SetEditing(true);
    ClearDate();
    SetCurrentCell(1);
    if (AutoDropDown() == adChanged) DropDown(dsChanged);
    return;
  }
  const int cell = GetCurrentCell();
  if (cell < 1 || FText.empty()) {
    Refuse();
    return;
  }
  std::string t = FText, m = FFormatMap;
  const int caret = SelStart();
  int length = SelLength();
  // With no selection the character after the caret is deleted. At the end of the text nothing is
  // deleted and the key is refused.
  if (length == 0) length = caret < static_cast<int>(t.size()) ? 1 : 0;
  if (length == 0) {
    Refuse();
    return;
  }
  // Nothing of a literal cell goes.
  for (int i = caret; i < caret + length; ++i) {
    // Positions past the map count as literal. Nothing marked ':' or 'T' is ever deleted.
    const char kind = i < static_cast<int>(m.size()) ? m[static_cast<size_t>(i)] : ':';
    if (kind == ':' || kind == 'T') {
      Refuse();
      return;
    }
  }
  t.erase(static_cast<size_t>(caret), static_cast<size_t>(length));
  m.erase(static_cast<size_t>(caret), static_cast<size_t>(length));
  // What is left of the cell must still be valid. An empty value fails every check, so Delete
  // cannot empty a cell.
  if (!IsValidCellData(cell, _GetCellValue(cell, t, m), GetCellTypes(cell))) {
    Refuse();
    return;
  }
  SetEditing(true);
  SetNewText(t, m, caret);
  if (AutoDropDown() == adChanged) DropDown(dsChanged);
}

void TCustomDateEditPlus::BackspaceKey() {
  // Backspace never deletes. Inside a cell it selects from one character before the caret to the
  // cell's end: with the cell spanning 5..6 and the caret at 6, it highlights offset 5 for 1
  // character.
  if (FText.empty()) return;
  const int cell = GetCurrentCell();
  const int start = _GetCellStart(cell, FText, FFormatMap);
  const int end = _GetCellEnd(cell, FText, FFormatMap);
  const int caret = SelStart();
  const bool wholeCell = caret == start - 1 && SelLength() == end - start + 1;
  if (!wholeCell) {
    const int from = std::max(caret - 1, start - 1);
    HighlightText(from, std::max(0, end - from));
    return;
  }
  int previous = cell - 1;
  const int count = _GetTotalCells(FText, FFormatMap);
  // Steps back over separators and wraps from the first cell to the last. The count bounds the
  // loop when every cell is a separator.
  for (int steps = 0; steps < count; ++steps) {
    if (previous < 1) previous = count;
    TCellType type = ctUnknown;
    _GetCellStartType(previous, FText, FFormatMap, type);
    if (type != ctSeparator) break;
    --previous;
  }
  FCurrentCell = previous;
  // The caret goes to the end of the previous cell, with no highlight.
  SetSelStart(_GetCellEnd(previous, FText, FFormatMap));
}

void TCustomDateEditPlus::StepCell(bool forward) {
  const int count = _GetTotalCells(FText, FFormatMap);
  if (count == 0) return;
  int cell = 0;
  if (WholeTextSelected()) {
    // From a whole-text selection both directions land on cell 1 first: 0 + 1 going forward and 2
    // - 1 going back.
    cell = forward ? 0 : 2;
  } else {
    cell = _GetCellNumber(FText, FFormatMap, SelStart() + 1);
  }
  TCellType type = ctUnknown;
  for (int steps = 0; steps <= count; ++steps) {
    cell += forward ? 1 : -1;
    // Stepping off either end stops the loop. A cell below 1 becomes 0, which SetCurrentCell turns
    // into the last cell, and one past the count wraps to cell 1.
    if (cell < 1 || cell > count) break;  // SetCurrentCell wraps
    _GetCellStartType(cell, FText, FFormatMap, type);
    if (type != ctSeparator) break;
  }
  if (cell < 1) cell = 0;
  SetCurrentCell(cell);
}

void TCustomDateEditPlus::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The base sees the key first. Setting Key to 0 marks the key as handled here.
  TsdiCustomEdit::KeyDown(Key, Shift);
  switch (Key) {
    case VK_END:
      SetCurrentCell(0);
      Key = 0;
      break;
    case VK_HOME:
      SetCurrentCell(1);
      Key = 0;
      break;
    case VK_LEFT:
    case VK_RIGHT:
      // Shift with the arrow keys is left to the base, so it can extend the selection.
      if (Shift & ssShift) break;
      StepCell(Key == VK_RIGHT);
      Key = 0;
      break;
    case VK_DELETE:
      // Delete is always consumed, but it deletes only when the edit can be modified and neither
      // Shift nor Ctrl is held.
      Key = 0;
      if (CanModify() && !(Shift & (ssShift | ssCtrl))) DeleteKey();
      break;
    case VK_INSERT:
      if (Shift & ssShift) Key = 0;  // the paste shortcut
      break;
    default:
      break;
  }
}

void TCustomDateEditPlus::KeyPress(char& Key) {
  // The base may clear the key, and 0 then means there is nothing to do.
  TsdiCustomEdit::KeyPress(Key);
  const auto ch = static_cast<unsigned char>(Key);
  if (ch == 0) return;
  // Backspace, character 8, only moves the selection (see BackspaceKey).
  if (ch == 8) {
    Key = 0;
    BackspaceKey();
    return;
  }
  // Key is cleared before typing, so the widget itself never inserts the character. Bytes above
  // 127 are typed as well.
  if (ch >= 32) {
    Key = 0;
    if (!CanModify()) return;
    const std::string before = FText;
    if (TypeCharacter(static_cast<char>(ch))) {
      SetEditing(true);
      TsdiCustomEdit::SetIsBlankLow(false);
      if (AutoDropDown() == adChanged) DropDown(dsChanged);
    } else {
      Refuse();
    }
    return;
  }
  // Control characters: select all and copy pass; the rest would edit the text.
  if (ch != 1 && ch != 3) Key = 0;
}

void TCustomDateEditPlus::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // A left click selects the cell under the caret. After a drag the selection is kept, and only
  // the current cell is recorded.
  if (Button == mbLeft && !FText.empty()) {
    const int cell = _GetCellNumber(FText, FFormatMap, cursorPosition() + 1);
    if (SelLength() == 0) {
      SetCurrentCell(cell);
    } else {
      FCurrentCell = cell;
    }
  }
  TsdiCustomEdit::MouseUp(Button, Shift, X, Y);
}

bool TCustomDateEditPlus::WndProc(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      // Drag events are refused and consumed, so no text can be dropped in.
      event->ignore();
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      // No selection paste by the middle button.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) return true;
      break;
    default:
      break;
  }
  return TsdiCustomEdit::WndProc(event);
}

// ---- Focus, exit, undo ----

void TCustomDateEditPlus::InitControl() {
  // The parts and the blank state saved here are what UndoChanges restores.
  TsdiCustomEdit::InitControl();
  FSavedMonth = FMonth;
  FSavedDay = FDay;
  FSavedYear = FYear;
  FSavedBlank = IsBlank();
}

void TCustomDateEditPlus::SetFocused(bool value) {
  // Only the first true of a focus period counts as entering, so a repeated true does nothing
  // more.
  const bool entering = value && !FFocusPeriod;
  // The focus period is set before the base's part, which shows or hides a bdFocused button.
  if (entering) FFocusPeriod = true;
  if (!value) FFocusPeriod = false;
  TsdiCustomEdit::SetFocused(value);
  if (entering) {
    ResetDateFormat();
    // Focus from the keyboard selects the first cell. Focus from the mouse leaves the choice to
    // MouseUp.
    if (!FocusedByMouse()) SetCurrentCell(1);
  } else if (!value) {
    // On leaving, the format in force is restored and the whole text is selected.
    ResetDateFormat();
    SetCurrentCell(-1);
  }
}

bool TCustomDateEditPlus::GetDropDownButtonVisible() {
  // A bdFocused button shows while the edit has focus or while the calendar is open.
  if (ButtonDisplay() == bdFocused) return FFocusPeriod || DroppedDown();
  return TsdiCustomEdit::GetDropDownButtonVisible();
}

void TCustomDateEditPlus::DoOnBadDate(TBadDateAction& action) {
  OnBadDate(this, action);
}

void TCustomDateEditPlus::CMExit() {
  // An empty text that may be blank is never checked. Otherwise an edited invalid date is passed
  // to OnBadDate, with daContinue as the default action.
  const bool emptyMayBeBlank = FText.empty() && GetCanSetToBlank();
  if (!emptyMayBeBlank && Editing() &&
      !DatUtils::IsValidDate(W(FYear), W(FMonth), W(FDay))) {
    TBadDateAction action = daContinue;
    DoOnBadDate(action);
    if (action == daAbort) {
      RegainFocus();
      Abort();
    }
    // Checked again because the handler may have corrected the parts. A date that is still invalid
    // is undone.
    if (!DatUtils::IsValidDate(W(FYear), W(FMonth), W(FDay))) UndoChanges();
  }
  TsdiCustomEdit::CMExit();
}

void TCustomDateEditPlus::UndoChanges() {
  // The whole text is selected, yet the current cell is set back to 1 for the next key.
  if (FSavedBlank) {
    ClearDate();
  } else {
    SetMonthDayYearLow(FSavedMonth, FSavedDay, FSavedYear);
  }
  SetCurrentCell(-1);
  FCurrentCell = 1;
  SetEditing(false);
}

// ---- The drop-down ----

void TCustomDateEditPlus::CreateDropDown() {
  // Only one drop-down exists at a time. The options are set up between BeginUpdate and EndUpdate,
  // and EndUpdate also runs when the setup throws.
  if (FWindow) return;
  auto* window = new TCalendarWindow(this);
  auto* calendar = new TDropDownCalendar(this, window);
  window->Calendar = calendar;
  FWindow = window;
  FCalendar = calendar;
  calendar->BeginUpdate();
  try {
    FCalendarOptions->InitDropDown();
  } catch (...) {
    calendar->EndUpdate();
    throw;
  }
  calendar->EndUpdate();
}

void TCustomDateEditPlus::DestroyDropDown() {
  // When a calendar exists it is asked to free itself through FreeWhenDone. Only a window without
  // a calendar is deleted here.
  if (FCalendar) {
    FCalendar->FreeWhenDone();
  } else {
    delete FWindow.data();
  }
}

void TCustomDateEditPlus::CalendarGone() {
  // Clearing both pointers lets the next CreateDropDown build a new window, and leaves the
  // destructor nothing to delete.
  FCalendar = nullptr;
  FWindow = nullptr;
}

void TCustomDateEditPlus::CloseUp() {
  if (!DroppedDown()) return;
  // A title menu of the calendar is part of it: its opening (which takes the keyboard from the
  // edit) and the presses in it close nothing.
  if (FCalendar && FCalendar->TitleMenu() && FCalendar->TitleMenu()->isVisible()) return;
  // A date the user changed in the calendar is taken as the drop-down closes, without selecting
  // the whole text.
  if (FCalendar && FCalendar->Editing())
    TakeFromCalendar(FCalendar->Day(), FCalendar->Month(), FCalendar->Year(), false);
  TsdiCustomEdit::CloseUp();
}

void TCustomDateEditPlus::TakeFromCalendar(int day, int month, int year, bool selectAll) {
  // The flag is saved and restored, as with FSettingDate. Only the parts that have a cell in the
  // edit format are taken, and the text is written only when at least one part has a cell.
  const bool saved = FSetByCalendar;
  FSetByCalendar = true;
  try {
    SetEditing(true);
    EditQuietly([&] {
      std::string text = GetWindowText(), map = FFormatMap;
      const bool hasDay = EditFormatHasDay(), hasMonth = EditFormatHasMonth(),
                 hasYear = EditFormatHasYear();
      if (hasDay) SetDayLowWithFormat(text, map, FCurrentFormat, day);
      if (hasMonth) SetMonthLowWithFormat(text, map, FCurrentFormat, month);
      if (hasYear) SetYearLowWithFormat(text, map, FCurrentFormat, year);
      if (hasDay || hasMonth || hasYear) {
        TsdiCustomEdit::SetIsBlankLow(false);
        WriteText(text, map);
      }
    });
    if (selectAll) SetCurrentCell(-1);
  } catch (...) {
    FSetByCalendar = saved;
    throw;
  }
  FSetByCalendar = saved;
  // Change is reported once, after the quiet edit and after the flag has been restored.
  Change();
}
