/*
 * Splits date format strings into numbered cells and builds or rewrites the shown date text cell
 * by cell. TScan walks a string and starts a new cell at each change of kind. Kinds are: a run of
 * one letter M, D or Y (up to four letters, so "dd/MM/yyyy" has 5 cells), a run of separator
 * characters, or other text, with quoted characters counted as text. The text can be paired with a
 * map string of the same length whose letters mark each character's cell, so cells are found by
 * scanning the map. An empty map means the text itself is scanned. _CopyFormat fills text and map
 * from a format and a date, and the _Set*Cell functions rewrite cells in place.
 */
#include "controls/date/DatMisc.h"

#include <algorithm>
#include <climits>

#include "controls/date/DatUtils.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"

namespace DatMisc {

namespace {

// One step of the scanner over `s`. Position counts from 0 (before the first character).
struct TScan {
  // 1-based index of the last character read, 0 before the first.
  int Position = 0;
  // Number of cells begun so far, which is also the number of the cell holding the last character.
  int Count = 0;
  bool InQuote = false;
  // Kind of the current cell. A quote toggles InQuote without changing it, so a quote belongs to
  // the cell it sits in.
  TCellType Type = ctUnknown;

  // Reads the next character; false (nothing changed but the position) past the end.
  bool Step(const std::string& s) {
    ++Position;
    if (Position > static_cast<int>(s.size())) return false;
    const char ch = s[static_cast<size_t>(Position - 1)];
    const char upper = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (ch == '\'') {
      InQuote = !InQuote;
    } else if (!InQuote && upper == 'M') {
      Climb(ctM, ctMMMM);
    } else if (!InQuote && upper == 'D') {
      Climb(ctD, ctDDDD);
    } else if (!InQuote && upper == 'Y') {
      Climb(ctY, ctYYYY);
    } else if (!InQuote && _IsValidSeparator(ch)) {
      Begin(ctSeparator);
    } else {
      Begin(ctText);
    }
    return true;
  }

 private:
  // Relies on each family's types being consecutive. Another letter of the same family raises the
  // type by one, up to last, so "MMMMM" stays one ctMMMM cell. A letter of another family starts a
  // new cell.
  void Climb(TCellType first, TCellType last) {
    if (Type < first || Type > last) {
      ++Count;
      Type = first;
    } else if (Type != last) {
      Type = static_cast<TCellType>(static_cast<int>(Type) + 1);
    }
  }
  void Begin(TCellType type) {
    if (Type != type) ++Count;
    Type = type;
  }
};

// Capped at INT_MAX / 2, so positions plus 1 cannot overflow.
int Size(const std::string& s) {
  return static_cast<int>(std::min<size_t>(s.size(), INT_MAX / 2));
}

// The map, when present, decides the cell boundaries. A month name such as "January" would
// otherwise scan as text.
const std::string& Source(const std::string& text, const std::string& map) {
  return map.empty() ? text : map;
}

// Groups types so that _GetCellStartType extends a cell's type only over letters of its own
// family.
int Family(TCellType type) {
  if (IsMonthType(type)) return 1;
  if (IsDayType(type)) return 2;
  if (IsYearType(type)) return 3;
  return 0;
}

// Delete and insert at 1-based positions: a deletion outside the string does nothing, an insertion
// past its end appends.
void DeleteAt(std::string& s, int position, int count) {
  if (position < 1 || position > Size(s) || count <= 0) return;
  s.erase(static_cast<size_t>(position - 1), static_cast<size_t>(count));
}

void InsertAt(std::string& s, int position, const std::string& value) {
  const int at = std::clamp(position, 1, Size(s) + 1);
  s.insert(static_cast<size_t>(at - 1), value);
}

// "%.<digits>d": at least `digits` digits after the sign.
std::string ZeroPadded(int value, int digits) {
  const bool negative = value < 0;
  std::string magnitude = std::to_string(negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
  if (Size(magnitude) < digits) magnitude.insert(0, static_cast<size_t>(digits - Size(magnitude)), '0');
  return negative ? "-" + magnitude : magnitude;
}

std::string CellText(TCellType type, int value) {
  const TFormatSettings& settings = FormatSettings();
  switch (type) {
    case ctM:
    case ctD:
      return std::to_string(value);
    case ctMM:
    case ctDD:
      return ZeroPadded(value, 2);
    case ctMMM:
      // Names are indexed from 1. A value out of range gives a placeholder name rather than
      // reading outside the array.
      return value >= 1 && value <= 12 ? settings.ShortMonthNames[value - 1] : "UKN";
    case ctMMMM:
      return value >= 1 && value <= 12 ? settings.LongMonthNames[value - 1] : "Unknown";
    case ctDDD:
      return value >= 1 && value <= 7 ? settings.ShortDayNames[value - 1] : "UKN";
    case ctDDDD:
      return value >= 1 && value <= 7 ? settings.LongDayNames[value - 1] : "Unknown";
    case ctYY:
      // A negative year keeps its sign: -5 gives "-05".
      return ZeroPadded(value % 100, 2);  // the value less its century
    case ctYYYY:
      return ZeroPadded(value, 4);
    default:
      return {};
  }
}

bool ValidDate(int year, int month, int day) {
  // Each part is range-checked before the uint16_t cast, so a negative or large int cannot wrap
  // around into a valid word.
  const auto word = [](int v) { return v >= 0 && v <= 0xFFFF; };
  return word(year) && word(month) && word(day) &&
         DatUtils::IsValidDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                               static_cast<uint16_t>(day));
}

int WeekdayOf(int year, int month, int day) {
  // An invalid date gives 0, which CellText writes as the placeholder day name.
  if (!ValidDate(year, month, day)) return 0;
  return DayOfWeek(EncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day)));
}

// Writes `value` into every cell of the format whose type passes `pick`, but exceptCell.
template <typename Pick>
void SetCells(std::string& text, std::string& map, const std::string& format, int exceptCell, int value,
              int year, int month, int day, Pick pick) {
  const int cells = _GetTotalCells(format, {});
  for (int cell = 1; cell <= cells; ++cell) {
    if (cell == exceptCell) continue;
    const TCellType type = _GetCellType(cell, format);
    if (pick(type)) _SetCell(cell, type, text, map, format, value, year, month, day);
  }
}

}  // namespace

bool IsMonthType(TCellType type) {
  return type >= ctM && type <= ctMMMM;
}
bool IsDayType(TCellType type) {
  return type >= ctD && type <= ctDDDD;
}
bool IsDayNumberType(TCellType type) {
  return type == ctD || type == ctDD;
}
bool IsDayNameType(TCellType type) {
  return type == ctDDD || type == ctDDDD;
}
bool IsYearType(TCellType type) {
  return type >= ctY && type <= ctYYYY;
}

bool _IsValidSeparator(char ch) {
  const auto code = static_cast<unsigned char>(ch);
  // Accepts ASCII space through '/' and ':' through '@', which excludes letters and digits. The
  // quote falls in this range but TScan handles it first.
  return (code >= 32 && code <= 47) || (code >= 58 && code <= 64);
}

int _GetTotalCells(const std::string& text, const std::string& map) {
  const std::string& s = Source(text, map);
  TScan scan;
  while (scan.Step(s)) {
  }
  return scan.Count;
}

// Returns the 1-based position where the cell begins and sets its full type, so "dd" gives ctDD
// and not the ctD its first letter alone gives. Returns 0 for cell 0 or an empty string. A
// negative cell gives the last cell, and a cell past the count gives the first.
int _GetCellStartType(int cell, const std::string& text, const std::string& map, TCellType& type) {
  type = ctUnknown;
  const std::string& s = Source(text, map);
  if (cell == 0 || s.empty()) return 0;
  TScan scan;
  while (scan.Step(s)) {
    if (scan.Count != cell) continue;
    const int start = scan.Position;
    type = scan.Type;
    const int family = Family(type);
    if (family != 0) {
      for (TScan next = scan; next.Step(s) && next.Count == cell && Family(next.Type) == family;) type = next.Type;
    }
    return start;
  }
  if (scan.Count == 0) return 0;
  return _GetCellStartType(cell < 1 ? scan.Count : 1, text, map, type);
}

int _GetCellStart(int cell, const std::string& text, const std::string& map) {
  TCellType type;
  return _GetCellStartType(cell, text, map, type);
}

TCellType _GetCellType(int cell, const std::string& format) {
  if (cell > _GetTotalCells(format, {})) return ctUnknown;
  TCellType type;
  _GetCellStartType(cell, format, {}, type);
  // A format year is taken as two or four digits: a single y and "yyy" both count as yy.
  if (type == ctY || type == ctYYY) type = ctYY;
  return type;
}

// Ends just before the next cell starts, or at the end of the text. Scanning the map but measuring
// the text relies on the two having the same length. A trailing quote that is not the cell's first
// character is left out.
int _GetCellEnd(int cell, const std::string& text, const std::string& map) {
  const std::string& s = Source(text, map);
  int end = Size(text);
  if (cell < INT_MAX) {
    TScan scan;
    while (scan.Step(s)) {
      if (scan.Count == cell + 1) {
        end = scan.Position - 1;
        break;
      }
    }
  }
  if (end >= 1 && end <= Size(text) && text[static_cast<size_t>(end - 1)] == '\'' &&
      end > _GetCellStart(cell, text, map)) {
    --end;
  }
  return end;
}

std::string _GetCellValue(int cell, const std::string& text, const std::string& map) {
  if (cell < 1 || cell > _GetTotalCells(text, map)) return {};
  const int start = _GetCellStart(cell, text, map);
  const int end = std::min(_GetCellEnd(cell, text, map), Size(text));
  if (start < 1 || start > end) return {};
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1));
}

std::string _GetSeparator(int cell, const std::string& format) {
  return _GetCellValue(cell, format, {});
}

// Finds the cell holding the 1-based position. A separator counts toward the cell before it, so in
// "05/09" position 3 gives cell 1.
int _GetCellNumber(const std::string& text, const std::string& map, int position) {
  if (position <= 0) return 0;
  const std::string& s = Source(text, map);
  TScan scan;
  while (scan.Position < position && scan.Step(s)) {
  }
  if (scan.Type == ctSeparator) return scan.Count - 1;
  return scan.Count;
}

// Inserts length marker letters at the position: 'M', 'D', 'Y', ':' for separators and 'T' for
// text. The map then scans into the same cells as the text it marks.
void _SetFormatMap(TCellType type, std::string& map, int position, int length) {
  if (length <= 0) return;
  char letter = 'T';
  if (IsMonthType(type)) {
    letter = 'M';
  } else if (IsDayType(type)) {
    letter = 'D';
  } else if (type >= ctYY && type <= ctYYYY) {
    letter = 'Y';
  } else if (type == ctSeparator) {
    letter = ':';
  }
  InsertAt(map, position, std::string(static_cast<size_t>(length), letter));
}

namespace {

// _SetCell; `fill` off for the writes of _CopyFormat itself. There a text short of cell - 1
// cells no longer follows the format (two of its cells have run together, say after a literal
// cell was overwritten), and filling it again would recurse without end: the value is appended.
void SetCell(int cell, TCellType type, std::string& text, std::string& map, const std::string& format,
             int value, int year, int month, int day, bool fill) {
  if (cell < 1) return;
  // An empty map means the text is not tracked, so it is rebuilt from nothing.
  if (map.empty()) text.clear();
  int cells = _GetTotalCells(text, map);
  if (cells < cell - 1 && fill) {
    _CopyFormat(text, map, format, year, month, day);
    cells = _GetTotalCells(text, map);
  }
  // When the cell is the next to add, any literal cells of the format from that cell on are
  // appended first.
  if (cells == cell - 1 && cell > 1) {
    int previous = cell - 1;
    int selStart = 0, selLength = 0;
    _AdvanceToNextCell(previous, text, map, selStart, selLength, format, true);
    cells = _GetTotalCells(text, map);
  }
  const std::string old = _GetCellValue(cell, text, map);
  // A cell still missing is appended after the text.
  const int start = cells >= cell ? _GetCellStart(cell, text, map) : Size(text) + 1;
  DeleteAt(text, start, Size(old));
  DeleteAt(map, start, Size(old));
  const std::string written = CellText(type, value);
  InsertAt(text, start, written);
  _SetFormatMap(type, map, start, Size(written));
}

}  // namespace

void _SetCell(int cell, TCellType type, std::string& text, std::string& map, const std::string& format,
              int value, int year, int month, int day) {
  SetCell(cell, type, text, map, format, value, year, month, day, true);
}

void _AdvanceToNextCell(int& cell, std::string& text, std::string& map, int& selStart, int& selLength,
                        const std::string& format, bool copyText) {
  // Moves to the next cell. Each separator cell, and each text cell when copyText is set or when
  // it is the first cell reached, is rewritten from the format into the text and map. The move
  // stops at a value cell or at the format's end. The selection then covers the reached cell, with
  // a 0-based start. A cell starting at position 1 or not found puts the start at the text's end.
  if (cell < 0) cell = 0;
  if (cell < INT_MAX) ++cell;  // a cell past the format's count is ctUnknown: the loop stops there
  const int first = cell;
  for (TCellType type = _GetCellType(cell, format);
       type == ctSeparator || (type == ctText && (copyText || cell == first));
       type = _GetCellType(++cell, format)) {
    const std::string literal = _GetSeparator(cell, format);
    if (_GetTotalCells(text, map) >= cell) {
      const std::string old = _GetCellValue(cell, text, map);
      const int start = _GetCellStart(cell, text, map);
      DeleteAt(text, start, Size(old));
      DeleteAt(map, start, Size(old));
      InsertAt(text, start, literal);
      _SetFormatMap(type, map, start, Size(literal));
    } else {
      const int end = Size(text) + 1;
      InsertAt(text, end, literal);
      _SetFormatMap(type, map, end, Size(literal));
    }
  }
  const int start = _GetCellStart(cell, text, map);
  selStart = start <= 1 ? Size(text) : start - 1;
  selLength = start <= Size(text) ? std::max(0, _GetCellEnd(cell, text, map) - selStart) : 0;
}

// Appends cells until the text has as many as the format, passing literals and writing each value
// cell from the date. For example, "dd/MM/yyyy" with 2024-09-05 becomes "05/09/2024" with map
// "DD:MM:YYYY".
void _CopyFormat(std::string& text, std::string& map, const std::string& format, int year, int month,
                 int day) {
  const int formatCells = _GetTotalCells(format, {});
  for (int cells = _GetTotalCells(text, map); cells < formatCells;) {
    int cell = cells;
    int selStart = 0, selLength = 0;
    _AdvanceToNextCell(cell, text, map, selStart, selLength, format, true);
    const TCellType type = _GetCellType(cell, format);
    if (IsMonthType(type)) {
      SetCell(cell, type, text, map, format, month, year, month, day, false);
    } else if (IsDayNumberType(type)) {
      SetCell(cell, type, text, map, format, day, year, month, day, false);
    } else if (IsDayNameType(type)) {
      SetCell(cell, type, text, map, format, WeekdayOf(year, month, day), year, month, day, false);
    } else if (IsYearType(type)) {
      SetCell(cell, type, text, map, format, year, year, month, day, false);
    }
    const int now = _GetTotalCells(text, map);
    if (now <= cells) break;  // a text that no longer follows the format: stop rather than loop
    cells = now;
  }
}

// Rewrites every month cell except exceptCell, usually the one being typed in. An out-of-range
// month changes nothing.
void _SetMonthCell(std::string& text, std::string& map, const std::string& format, int exceptCell, int year,
                   int month, int day) {
  if (month < 1 || month > 12) return;
  SetCells(text, map, format, exceptCell, month, year, month, day, IsMonthType);
}

void _SetDayCell(std::string& text, std::string& map, const std::string& format, int exceptCell, int year,
                 int month, int day) {
  // Day names are left alone here; _ResetDayNameCell rewrites them.
  if (day < 1 || day > 31) return;
  SetCells(text, map, format, exceptCell, day, year, month, day, IsDayNumberType);
}

void _SetYearCell(std::string& text, std::string& map, const std::string& format, int exceptCell, int year,
                  int month, int day) {
  SetCells(text, map, format, exceptCell, year, year, month, day, IsYearType);
}

bool _SetDayNameCell(std::string& text, std::string& map, const std::string& format, int dayOfWeek,
                     int firstDayOfWeek, int exceptCell, int& year, int& month, int& day) {
  // Writes the day name, then moves the date to that weekday. Returns true only when the date
  // changed.
  if (dayOfWeek > 7) return false;
  SetCells(text, map, format, exceptCell, dayOfWeek, year, month, day, IsDayNameType);
  return _ResetDayCell(text, format, dayOfWeek, firstDayOfWeek, year, month, day);
}

bool _ResetDayCell(std::string& /*text*/, const std::string& /*format*/, int dayOfWeek, int firstDayOfWeek,
                   int& year, int& month, int& day) {
  if (dayOfWeek < 1 || dayOfWeek > 7 || !ValidDate(year, month, day)) return false;
  const TDateTime date =
      EncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day));
  const int own = DayOfWeek(date);
  if (own == dayOfWeek) return false;
  // Moves the date by the difference of DatUtils::ReturnDayOfWeek of the wanted day and of its own
  // day, both taken with firstDayOfWeek. The date is left unchanged when the result is not a valid
  // date.
  const TDateTime moved =
      date + DatUtils::ReturnDayOfWeek(dayOfWeek, firstDayOfWeek) - DatUtils::ReturnDayOfWeek(own, firstDayOfWeek);
  uint16_t y = 0, m = 0, d = 0;
  DecodeDate(moved, y, m, d);
  if (!DatUtils::IsValidDate(y, m, d)) return false;
  year = y;
  month = m;
  day = d;
  return true;
}

void _ResetDayNameCell(std::string& text, std::string& map, const std::string& format, int exceptCell, int year,
                       int month, int day, int /*firstDayOfWeek*/) {
  SetCells(text, map, format, exceptCell, WeekdayOf(year, month, day), year, month, day, IsDayNameType);
}

// Any kind other than the two system formats, cfCustom included, gives the custom text.
std::string DateFormatText(TDateFormat format, const std::string& custom) {
  switch (format) {
    case cfWindowsLong:
      return FormatSettings().LongDateFormat;
    case cfWindowsShort:
      return FormatSettings().ShortDateFormat;
    case cfCustom:
      break;
  }
  return custom;
}

}  // namespace DatMisc
