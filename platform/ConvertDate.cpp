// Reading dates and times from text (StrToDate, StrToTime, StrToDateTime and their Try forms).
#include <string_view>

#include "platform/Collation.h"
#include "platform/Convert.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"

namespace {

// A cursor over the text with the class library's scanning steps; every step skips blanks
// before it looks.
class Scanner {
 public:
  // FPos only moves forward and never passes the end of FText. A failed step leaves it in place,
  // apart from any blanks already skipped.
  explicit Scanner(std::string_view s) : FText(s) {}

  bool AtEnd() {
    SkipBlanks();
    return FPos >= FText.size();
  }

  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }

  // Up to four digits (reading stops once the number reaches 1000); `count` digits taken.
  bool Number(int& value, int& count) {
    SkipBlanks();
    size_t i = FPos;
    int n = 0;
    // The n < 1000 test stops after four digits, so "12345" yields 1234 and leaves "5" for later
    // steps. count feeds the two-digit-year rule.
    while (i < FText.size() && FText[i] >= '0' && FText[i] <= '9' && n < 1000) {
      n = n * 10 + (FText[i] - '0');
      ++i;
    }
    if (i == FPos) return false;
    count = static_cast<int>(i - FPos);
    FPos = i;
    value = n;
    return true;
  }

  // A decimal fraction of 1 to 3 digits, as milliseconds ("5" is 500).
  bool Milliseconds(int& value) {
    // Skips no blanks, so the digits must follow the decimal separator directly. scale runs 100,
    // 10, 1, so "05" is 50 ms and a fourth digit fails.
    size_t i = FPos;
    int n = 0;
    int scale = 100;
    while (i < FText.size() && FText[i] >= '0' && FText[i] <= '9') {
      if (scale == 0) return false;
      n += (FText[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == FPos) return false;
    FPos = i;
    value = n;
    return true;
  }

  bool Char(char c) {
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }

  // `symbol`, case ignored.
  bool Symbol(std::string_view symbol) {
    SkipBlanks();
    // An empty symbol never matches, and the length check keeps substr within the text.
    if (symbol.empty() || FText.size() - FPos < symbol.size()) return false;
    if (!AnsiSameText(FText.substr(FPos, symbol.size()), symbol)) return false;
    FPos += symbol.size();
    return true;
  }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

enum class DateOrder { MDY, DMY, YMD };

// The first d, m or y letter decides, so "M/d/yyyy" gives MDY; a format containing none of them
// falls back to MDY.
DateOrder OrderOf(std::string_view shortDateFormat) {
  for (char c : shortDateFormat) {
    if (c == 'd' || c == 'D') return DateOrder::DMY;
    if (c == 'm' || c == 'M') return DateOrder::MDY;
    if (c == 'y' || c == 'Y') return DateOrder::YMD;
  }
  return DateOrder::MDY;
}

int CurrentYear() {
  uint16_t y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

// A month and a day are required and a year is optional. A year of one or two digits is placed in
// [Y - 50, Y + 50) for current year Y and the default window: the century of Y - 50 is added, then
// 100 more if the result is still below Y - 50. Without a year, YMD order reads month before day.
// Calendar validity is left to TryEncodeDate.
bool ScanDate(Scanner& sc, const TFormatSettings& fs, TDateTime& date) {
  int n1, n2, n3, l1, l2, l3;
  if (!(sc.Number(n1, l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, l2))) return false;
  const DateOrder order = OrderOf(fs.ShortDateFormat);
  int y, m, d;
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n3, l3)) return false;
    int yearLength;
    switch (order) {
      case DateOrder::MDY: y = n3, yearLength = l3, m = n1, d = n2; break;
      case DateOrder::DMY: y = n3, yearLength = l3, d = n1, m = n2; break;
      default: y = n1, yearLength = l1, m = n2, d = n3; break;
    }
    if (yearLength <= 2) {
      const int centuryBase = CurrentYear() - fs.TwoDigitYearCenturyWindow;
      y += centuryBase / 100 * 100;
      if (fs.TwoDigitYearCenturyWindow > 0 && y < centuryBase) y += 100;
    }
  } else {
    y = CurrentYear();
    if (order == DateOrder::DMY) {
      d = n1, m = n2;
    } else {
      m = n1, d = n2;
    }
  }
  sc.Char(fs.DateSeparator);  // a trailing separator is allowed
  sc.SkipBlanks();
  // Checked before the narrowing casts to uint16_t.
  if (y < 0 || y > 9999) return false;
  return TryEncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d), date);
}

// -1 none, 0 AM, 12 PM.
int ScanAmPm(Scanner& sc, const TFormatSettings& fs) {
  // The settings' strings are tried before the literal "AM"/"PM", with case ignored in every
  // comparison.
  if (sc.Symbol(fs.TimeAMString) || sc.Symbol("AM")) return 0;
  if (sc.Symbol(fs.TimePMString) || sc.Symbol("PM")) return 12;
  return -1;
}

// An AM/PM marker may come before the number or after the whole time. With a marker the hour must
// be 1-12, and 12 maps to 0 before the offset is added, so "12 AM" is hour 0, "12 PM" is 12 and "1
// PM" is 13. Without a marker the hour passes as read, and TryEncodeTime decides.
bool ScanTime(Scanner& sc, const TFormatSettings& fs, TDateTime& time) {
  int baseHour = ScanAmPm(sc, fs);
  int hour, min = 0, sec = 0, msec = 0, count;
  if (!sc.Number(hour, count)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(min, count)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(sec, count)) return false;
      if (sc.Char(fs.DecimalSeparator) && !sc.Milliseconds(msec)) return false;
    }
  }
  if (baseHour < 0) baseHour = ScanAmPm(sc, fs);
  if (baseHour >= 0) {
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += baseHour;
  }
  sc.SkipBlanks();
  return TryEncodeTime(static_cast<uint16_t>(hour), static_cast<uint16_t>(min), static_cast<uint16_t>(sec),
                       static_cast<uint16_t>(msec), time);
}

}  // namespace

bool TryStrToDate(std::string_view s, TDateTime& value) {
  Scanner sc(s);
  TDateTime d;
  if (!ScanDate(sc, FormatSettings(), d) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& value) {
  Scanner sc(s);
  TDateTime t;
  if (!ScanTime(sc, FormatSettings(), t) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

// Reads a date with an optional time, and both must reach the end. Failing that, a fresh scan
// reads the whole text as a time alone, with date 0.
bool TryStrToDateTime(std::string_view s, TDateTime& value) {
  Scanner sc(s);
  TDateTime date;
  TDateTime time = 0;
  if (ScanDate(sc, FormatSettings(), date) && (sc.AtEnd() || ScanTime(sc, FormatSettings(), time)) && sc.AtEnd()) {
    // Below zero the time is subtracted, so date -2 with time 0.25 gives -2.25.
    value = date >= 0 ? date + time : date - time;
    return true;
  }
  return TryStrToTime(s, value);
}

TDateTime StrToDate(std::string_view s) {
  TDateTime v;
  if (!TryStrToDate(s, v)) RaiseConvertError("'%s' is not a valid date", s);
  return v;
}

TDateTime StrToTime(std::string_view s) {
  TDateTime v;
  if (!TryStrToTime(s, v)) RaiseConvertError("'%s' is not a valid time", s);
  return v;
}

TDateTime StrToDateTime(std::string_view s) {
  TDateTime v;
  if (!TryStrToDateTime(s, v)) RaiseConvertError("'%s' is not a valid date and time", s);
  return v;
}

std::string DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
std::string TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }
std::string DateTimeToStr(TDateTime value) { return FormatDateTime("", value); }
