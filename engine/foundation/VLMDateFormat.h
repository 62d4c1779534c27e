// Date-format masks: TDateFormater parses a mask such as DD.MM.YYYY HH24:NN into tokens, then
// formats a date-time by it (ToString) or reads a date-time from text by it (ToDate).
//
// Mask words (case-insensitive; longest match first, so MONTH beats MON and M, HH24 beats HH,
// DDD beats DD):
//   YYYY YEAR  four-digit year          YY    two-digit year (reading: 00-29 -> 20xx, else 19xx)
//   Q          quarter 1-4 (reading sets the quarter's first month)
//   MONTH MON  long / short month name  MM M  month, two digits / no leading zero
//   RM         month in Roman numerals I-XII
//   DDD        day of the year 1-366    DD D  day of the month, two digits / no leading zero
//   DAY DY     long / short day name    DW    day of the week, 1 = Monday .. 7 = Sunday
//   HH12 HH    hour on the 12-hour clock, two digits (12 at midnight and at noon)
//   H12 H      hour on the 12-hour clock, no leading zero (12 at midnight and at noon)
//   HH24 H24   hour 00-23 / 0-23        NN N  minutes   SS S  seconds
//   ZZZ Z      milliseconds, three digits / no leading zeros
//   AMPM       "AM" before noon, "PM" from noon on
// Text between apostrophes or double quotes is literal (the quotes are dropped; the other quote
// character is ordinary text inside); any other character is literal too. Unquoted letters that
// form mask words are fields: "Date" is the day D followed by the text "ate".
//
// Month and day names come from the fixed format settings (FormatSettings(), English).
//
// Reading (ToDate) walks the tokens over the input: YYYY and YEAR take the next 4 characters,
// YY 2 and Q 1, as a number; the other numeric fields take one character and then further
// digits, up to 3 characters for ZZZ, Z and DDD, 1 for DW and 2 for the rest; RM takes up to 4
// of I, V, X (either case); MONTH, MON, DAY and DY match the longest name of their kind at the
// input (case ignored; a month name sets the month; DAY, DY, DDD and DW are read and checked
// but set nothing); a text token skips as many characters as it holds; AMPM reads two
// characters. Input left over after the last token is ignored. AM/PM applies to the hour after all
// tokens are read, on the 12-hour clock: 12 AM is hour 0, 12 PM hour 12, 1-11 PM hours 13-23 (0 PM
// is read as hour 12 too). When year, month or day was not read (or is 0) the date
// is 1899-12-30 (date-time 0).
//
// Failures:
//   ToDate: EVLMException 30129 (ErrorGAmPmExpected) when the AMPM field holds neither "AM"
//           nor "PM" (any case); EConvertError for a piece that is not a number (the class
//           library's integer conversion error), a negative number, a name or Roman numeral
//           that does not match, a quarter outside 1-4, or an invalid date or time.
//   ToString: EInvalidOp for a value that is not a finite date-time; EConvertError for a date
//           outside 0001-01-01..9999-12-31.
//   A token of an unknown kind raises Exception "Unknown DateFormatType".
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

enum TDateFormatType : uint8_t {
  dfYYYY,
  dfYY,
  dfYEAR,
  dfQ,
  dfMONTH,
  dfMON,
  dfMM,
  dfM,
  dfRM,
  dfDDD,
  dfDD,
  dfDAY,
  dfDY,
  dfDW,
  dfD,
  dfHH12,
  dfHH24,
  dfHH,
  dfH12,
  dfH24,
  dfH,
  dfNN,
  dfN,
  dfSS,
  dfS,
  dfZZZ,
  dfZ,
  dfAMPM,
  dfText
};

// The mask words, in the order of TDateFormatType (dfText has none).
inline constexpr std::array<std::string_view, dfText> DateFormatReservedWords{
    "YYYY", "YY",  "YEAR", "Q",  "MONTH", "MON",  "MM",   "M",   "RM",  "DDD",
    "DD",   "DAY", "DY",   "DW", "D",     "HH12", "HH24", "HH",  "H12", "H24",
    "H",    "NN",  "N",    "SS", "S",     "ZZZ",  "Z",    "AMPM"};

// The length of the longest mask word (5).
inline constexpr int32_t DateFormatReservedWordsMaxLength = [] {
  size_t longest = 0;
  for (std::string_view w : DateFormatReservedWords) longest = std::max(longest, w.size());
  return static_cast<int32_t>(longest);
}();

// English names for the SQL functions, independent of any settings.
inline constexpr std::array<std::string_view, 7> DayNames{
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
inline constexpr std::array<std::string_view, 12> MonthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// 1 = Monday .. 7 = Sunday, from the day number since 0001-01-01 (day 1, a Monday).
// Raises EInvalidOp for a value that is not a finite date-time.
int32_t VLMDayOfTheWeek(TDateTime dt);
// 1 = Sunday .. 7 = Saturday.
int32_t VLMDayOfWeek(TDateTime dt);

struct TDateFormatToken {
  TDateFormatType TokenType;
  std::string Text;  // a word token: the mask text it was matched from; dfText: the literal text
};

class TDateFormater {
 public:
  // Parses the mask; never fails (an unclosed quote runs to the end of the mask).
  explicit TDateFormater(std::string_view Mask);

  std::string ToString(TDateTime dt) const;
  TDateTime ToDate(std::string_view s) const;
  // The most characters ToString can produce for this mask: 4 for YYYY, YEAR and RM; 1 for Q;
  // 3 for DDD, ZZZ and Z; for MONTH, MON, DAY and DY the longest name of the settings, but at
  // least 9, 3, 12 and 3; the text's length for text; 2 for every other word.
  // Raises EIntOverflow (ERangeError for one text token) when the size does not fit int32.
  int32_t GetStringMaxSize() const;
  // The member whose word equals s upper-cased, else dfText.
  static TDateFormatType GetReservedWord(std::string_view s);
  // One line per token: "<n> <df<word>> = '<text>'" or "<n> <dfText> = '<text>'", each followed
  // by CR LF; n counts from 1.
  std::string DebugGetTokenList() const;

  const std::vector<TDateFormatToken>& Tokens() const { return FTokens; }

 private:
  std::vector<TDateFormatToken> FTokens;
};
