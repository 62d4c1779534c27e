// The class library's conversions between text and numbers, currency, booleans and date-times,
// with one fixed set of format settings (English, United States). Nothing here reads the
// process locale, so QApplication's setlocale() changes no result.
//
// Text forms:
//   Integers   [blanks] [+|-] digits, or hexadecimal after "$", "x", "X", "0x" or "0X"; no
//              trailing characters. Decimal text must fit the type; hexadecimal text may use all
//              32 (64) bits and is taken as two's complement ("$FFFFFFFF" is -1 for StrToInt).
//   Floats     [blanks] [+|-] digits [. digits] [E|e [+|-] digits] [blanks], at least one
//              digit before the exponent; no thousands separators, no INF/NAN. The result is
//              the nearest double; text below the double range gives 0. Text up to
//              1.79769313486232E308 in magnitude (what FloatToStr writes for the largest
//              doubles) gives +-DBL_MAX; text beyond it fails.
//   Currency   the float syntax, rounded exactly to 4 decimals (halves to even); beyond
//              +-922337203685477.5807 fails.
//   Dates      month/day/year (ShortDateFormat order), [blanks] around each part; a year of
//              1 or 2 digits lies within TwoDigitYearCenturyWindow (50) years before the
//              current year or after it; month/day alone takes the current year.
//   Times      hour[:minute[:second[.fraction]]] with an optional AM or PM (TimeAMString,
//              TimePMString, or "AM"/"PM", any case) before or after; with AM/PM the hour is
//              1-12. The fraction is a decimal fraction of a second, 1 to 3 digits.
//   Date-times a date, then optionally a time; failing that, a time alone (date 0).
// Writing: IntToStr decimal; FloatToStr the general format with 15 significant digits
// ("0.1", "1E20", "1.5E-5", "INF", "NAN"); CurrToStr up to 4 decimals without trailing zeros;
// DateToStr ShortDateFormat ("3/5/2008"); TimeToStr LongTimeFormat ("1:05:09 PM");
// DateTimeToStr both, the time omitted when it is midnight to the second.
//
// Failures raise EConvertError with the class library's texts, the input quoted:
// "'%s' is not a valid integer value", "'%s' is not a valid floating point value" (also for
// currency), "'%s' is not a valid date", "'%s' is not a valid time",
// "'%s' is not a valid date and time", "'%s' is not a valid boolean value".
// The Try forms return false instead and leave the result unchanged.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  int TwoDigitYearCenturyWindow = 50;
  std::string CurrencyString = "$";
  uint8_t CurrencyFormat = 0;  // "$1"
  uint8_t NegCurrFormat = 0;   // "($1)"
  uint8_t CurrencyDecimals = 2;
  std::string ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string LongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
  std::string ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string LongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::string TrueBoolStr = "True";
  std::string FalseBoolStr = "False";
};

// The one fixed set of settings (never from the process locale).
const TFormatSettings& FormatSettings();

// The class library's Currency: a signed 64-bit count of ten-thousandths.
class Currency {
 public:
  static constexpr int64_t Scale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromRaw(int64_t raw) { return Currency(raw); }
  // The value rounded to 4 decimals, halves to even. Raises EInvalidOp for NaN, infinities and
  // values outside the Currency range.
  static Currency FromDouble(double value);
  static Currency FromInt(int64_t value);  // raises EIntOverflow outside the range

  constexpr int64_t Raw() const { return FValue; }
  double ToDouble() const { return static_cast<double>(FValue) / Scale; }
  long double ToExtended() const { return static_cast<long double>(FValue) / Scale; }

  friend constexpr auto operator<=>(Currency, Currency) = default;

 private:
  constexpr explicit Currency(int64_t raw) : FValue(raw) {}
  int64_t FValue = 0;
};

// Raises EConvertError with `format` (one %s) filled with the refused text.
[[noreturn]] void RaiseConvertError(const char* format, std::string_view text);

int32_t StrToInt(std::string_view s);
bool TryStrToInt(std::string_view s, int32_t& value);
int32_t StrToIntDef(std::string_view s, int32_t defaultValue);
int64_t StrToInt64(std::string_view s);
bool TryStrToInt64(std::string_view s, int64_t& value);
int64_t StrToInt64Def(std::string_view s, int64_t defaultValue);

double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, char decimalSeparator);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator);

Currency StrToCurr(std::string_view s);
bool TryStrToCurr(std::string_view s, Currency& value);

// "True"/"False" (TrueBoolStr/FalseBoolStr, case ignored) or an integer (0 is false).
bool StrToBool(std::string_view s);
bool TryStrToBool(std::string_view s, bool& value);

TDateTime StrToDate(std::string_view s);
bool TryStrToDate(std::string_view s, TDateTime& value);
TDateTime StrToTime(std::string_view s);
bool TryStrToTime(std::string_view s, TDateTime& value);
TDateTime StrToDateTime(std::string_view s);
bool TryStrToDateTime(std::string_view s, TDateTime& value);

std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);  // a separate name: IntToStr(int) must not be ambiguous
// Upper-case hexadecimal with at least `digits` digits (clamped to 0..32); a negative value
// prints its 64-bit two's complement.
std::string IntToHex(int64_t value, int digits);
std::string FloatToStr(long double value);
std::string CurrToStr(Currency value);
// useBoolStrs: "True"/"False"; otherwise "-1"/"0".
std::string BoolToStr(bool b, bool useBoolStrs = false);

std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);

// The class library's date-time format language (letters in any case):
//   c         ShortDateFormat, then " " and LongTimeFormat unless the time is 00:00:00
//   d dd      day (dd: two digits);  ddd dddd  short/long day name;  ddddd  ShortDateFormat;
//   dddddd    LongDateFormat
//   m mm      month, or minutes right after an h/hh field;  mmm mmmm  short/long month name
//   yy yyyy   two-/four-digit year;  e  year;  g  era ("A.D.")
//   h hh      hour, 1-12 when an AM/PM field follows before the next h, else 0-23
//   n nn  s ss  minute, second;  z zzz  milliseconds;  t tt  ShortTimeFormat, LongTimeFormat
//   am/pm a/p  "am"/"pm" or "a"/"p" in the case written;  ampm  TimeAMString/TimePMString
//   aaa aaaa  short/long day name;  /  DateSeparator;  :  TimeSeparator
//   '...' "..."  literal text; any other character stands for itself.
// An empty format means "c". Raises EInvalidOp for a value that is not a finite date-time.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);
