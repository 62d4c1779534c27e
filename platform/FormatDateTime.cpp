// FormatDateTime: the class library's date-time format language (see Convert.h).
#include <string_view>

#include "platform/Convert.h"

namespace {

// Only the characters of `s` are upper-cased, so `prefix` must be written in upper case. A
// lower-case letter in `prefix` never matches. Returns false when `s` is shorter than `prefix`.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Only ASCII 'a'..'z' change; every other byte is returned as it is.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// One writer serves one FormatDateTime call. It decodes the date and the time at most once each,
// on first use, and caches the fields. FTwelveHour, once set, stays set for everything written
// afterwards, nested formats included.
class DateTimeWriter {
 public:
  DateTimeWriter(TDateTime value, const TFormatSettings& settings) : FValue(value), FSettings(settings) {}

  // The call from FormatDateTime runs at level 1 and a nested format at level 2. A format named
  // inside a nested one (say "t" inside ShortDateFormat) writes nothing.
  void Append(std::string_view format) {
    // Nested formats (ShortDateFormat inside "c", ...) go one level deep, as in the class library.
    if (FLevel >= 2) return;
    ++FLevel;
    AppendLevel(format);
    --FLevel;
  }

  // Moves the text out, so a second call gives an empty string.
  std::string Result() { return std::move(FOut); }

 private:
  void GetDate() {
    if (!FHaveDate) {
      DecodeDate(FValue, FYear, FMonth, FDay);
      FHaveDate = true;
    }
  }

  void GetTime() {
    if (!FHaveTime) {
      DecodeTime(FValue, FHour, FMin, FSec, FMSec);
      FHaveTime = true;
    }
  }

  // Pads with zeros up to `digits` and never cuts: 7 with 2 gives "07", 2024 with 2 gives "2024",
  // and -5 with 2 gives "-5".
  void Number(int value, int digits) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    FOut += s;
  }

  void MonthName(bool longName) {
    GetDate();
    // A month outside 1..12 writes nothing.
    if (FMonth >= 1 && FMonth <= 12) FOut += (longName ? FSettings.LongMonthNames : FSettings.ShortMonthNames)[FMonth - 1];
  }

  void DayName(bool longName) {
    // The index is DayOfWeek's result minus one, so a result of 1 picks the first name.
    FOut += (longName ? FSettings.LongDayNames : FSettings.ShortDayNames)[DayOfWeek(FValue) - 1];
  }

  // After an hour field: is the hour on the 12-hour clock? Looks ahead to the next "h" or "a"
  // outside quotes, which must begin an AM/PM field.
  bool TwelveHourAhead(std::string_view rest) const {
    // Both quote characters toggle the same flag. For "hh:nn am/pm" this gives true. The first
    // unquoted "a" decides the answer, so in "h a am/pm" the lone "a" gives false.
    bool quoted = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      const char c = rest[i];
      if (c == '\'' || c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == 'h' || c == 'H')) {
        return false;
      } else if (!quoted && (c == 'a' || c == 'A')) {
        const std::string_view p = rest.substr(i);
        return StartsWithNoCase(p, "AM/PM") || StartsWithNoCase(p, "A/P") || StartsWithNoCase(p, "AMPM");
      }
    }
    return false;
  }

  // lastToken holds the last letter seen, so an "m" run after an hour letter means minutes. In
  // "hh:mm" the ':' is not a letter, lastToken stays 'H' and "mm" gives minutes, while in "dd/mm"
  // it gives the month.
  void AppendLevel(std::string_view f) {
    size_t i = 0;
    char lastToken = ' ';
    while (i < f.size()) {
      const char starter = f[i++];
      char token = Upper(starter);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // The run of the same letter (any case) that starts here; `count` includes the starter.
      auto getCount = [&]() {
        int count = 1;
        while (i < f.size() && Upper(f[i]) == Upper(starter)) {
          ++i;
          ++count;
        }
        return count;
      };
      switch (token) {
        case 'Y': {
          const int count = getCount();
          GetDate();
          // For 2024, "yy" gives "24" and "yyy" or longer gives "2024".
          if (count <= 2) {
            Number(FYear % 100, 2);
          } else {
            Number(FYear, 4);
          }
          break;
        }
        case 'G':
          getCount();
          FOut += "A.D.";
          break;
        case 'E': {
          const int count = getCount();
          GetDate();
          // "e" writes the year unpadded; "ee" or longer pads it to at least two digits.
          Number(FYear, count <= 1 ? 1 : 2);
          break;
        }
        case 'M': {
          const int count = getCount();
          // For March, "m" gives "3" and "mm" gives "03". Three letters give the short name, four
          // or more the long name.
          if (count <= 2) {
            GetDate();
            Number(FMonth, count);
          } else {
            MonthName(count > 3);
          }
          break;
        }
        case 'D': {
          const int count = getCount();
          // One or two letters give the day number, three the short day name and four the long
          // one. Five give ShortDateFormat and six or more give LongDateFormat.
          if (count <= 2) {
            GetDate();
            Number(FDay, count);
          } else if (count <= 4) {
            DayName(count == 4);
          } else if (count == 5) {
            Append(FSettings.ShortDateFormat);
          } else {
            Append(FSettings.LongDateFormat);
          }
          break;
        }
        case 'H': {
          const int count = getCount();
          GetTime();
          // The hour is 0..23. On the 12-hour clock 0 becomes 12, 13 becomes 1, and 12 stays 12.
          if (TwelveHourAhead(f.substr(i))) FTwelveHour = true;
          int h = FHour;
          if (FTwelveHour) {
            if (h == 0) {
              h = 12;
            } else if (h > 12) {
              h -= 12;
            }
          }
          Number(h, count > 2 ? 2 : count);
          break;
        }
        case 'N': {
          const int count = getCount();
          GetTime();
          Number(FMin, count > 2 ? 2 : count);
          break;
        }
        case 'S': {
          const int count = getCount();
          GetTime();
          Number(FSec, count > 2 ? 2 : count);
          break;
        }
        case 'Z': {
          const int count = getCount();
          GetTime();
          // 7 ms gives "7" with "z" and "007" with "zzz".
          Number(FMSec, count > 3 ? 3 : count);
          break;
        }
        case 'T': {
          const int count = getCount();
          Append(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat);
          break;
        }
        case 'A': {
          GetTime();
          // `i` has already passed the starter, so `p` begins at it. The advances skip the rest of
          // the matched field. "AM/PM" and "A/P" copy the letters from the format itself, in its
          // case, e.g. "pm" for "am/pm" at 12:30. "AMPM" uses the settings' strings. "AM/PM" is
          // tried before "AMPM", and "AAAA" before "AAA". Any other "a" is copied as it is.
          const std::string_view p = f.substr(i - 1);
          const bool pm = FHour >= 12;
          if (StartsWithNoCase(p, "AM/PM")) {
            FOut.append(p.substr(pm ? 3 : 0, 2));
            i += 4;
            FTwelveHour = true;
          } else if (StartsWithNoCase(p, "A/P")) {
            FOut += p[pm ? 2 : 0];
            i += 2;
            FTwelveHour = true;
          } else if (StartsWithNoCase(p, "AMPM")) {
            FOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
            i += 3;
            FTwelveHour = true;
          } else if (StartsWithNoCase(p, "AAAA")) {
            DayName(true);
            i += 3;
          } else if (StartsWithNoCase(p, "AAA")) {
            DayName(false);
            i += 2;
          } else {
            FOut += starter;
          }
          break;
        }
        case 'C': {
          getCount();
          Append(FSettings.ShortDateFormat);
          GetTime();
          // Milliseconds are ignored, so 00:00:00.500 writes the date only.
          if (FHour != 0 || FMin != 0 || FSec != 0) {
            FOut += ' ';
            Append(FSettings.LongTimeFormat);
          }
          break;
        }
        case '/':
          // A '\0' separator writes nothing.
          if (FSettings.DateSeparator != '\0') FOut += FSettings.DateSeparator;
          break;
        case ':':
          if (FSettings.TimeSeparator != '\0') FOut += FSettings.TimeSeparator;
          break;
        case '\'':
        case '"': {
          // Copies up to the next quote of the same kind, so the other kind is literal inside. An
          // unclosed quote copies to the end of the format.
          const size_t start = i;
          while (i < f.size() && f[i] != starter) ++i;
          FOut.append(f.substr(start, i - start));
          if (i < f.size()) ++i;
          break;
        }
        default:
          // Any other character, unknown letters included, is copied in its original case.
          FOut += starter;
          break;
      }
    }
  }

  TDateTime FValue;
  const TFormatSettings& FSettings;
  std::string FOut;
  int FLevel = 0;
  bool FTwelveHour = false;
  bool FHaveDate = false;
  bool FHaveTime = false;
  uint16_t FYear = 0, FMonth = 0, FDay = 0;
  uint16_t FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  DateTimeWriter writer(value, settings);
  // An empty format acts as "c".
  writer.Append(format.empty() ? std::string_view("c") : format);
  return writer.Result();
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  // Uses the settings returned by FormatSettings().
  return FormatDateTime(format, value, FormatSettings());
}
