/*
 * Calendar helpers built on the platform's DecodeDate and EncodeDate. Most take a date-time and
 * split it into a TYmd. They change its year, month or day and encode it again through
 * EncodeDateKeepTime, which puts the original time of day back.
 */
#include "controls/date/DatUtils.h"

#include <cmath>

namespace DatUtils {

namespace {

struct TYmd {
  uint16_t Year = 0, Month = 0, Day = 0;
};

TYmd Decode(TDateTime dateTime) {
  TYmd d;
  DecodeDate(dateTime, d.Year, d.Month, d.Day);
  return d;
}

}  // namespace

uint16_t ReturnMonth(TDateTime dateTime) {
  return Decode(dateTime).Month;
}

uint16_t ReturnDay(TDateTime dateTime) {
  return Decode(dateTime).Day;
}

uint16_t ReturnYear(TDateTime dateTime) {
  return Decode(dateTime).Year;
}

uint16_t ReturnCentury(TDateTime dateTime) {
  return ReturnCenturyOfYear(Decode(dateTime).Year);
}

uint16_t ReturnCenturyOfYear(uint16_t year) {
  return static_cast<uint16_t>(year / 100);
}

// With Sunday 1 and a Monday start, (1 - 2 + 7) % 7 + 1 gives 7, the last place of the week.
// Inputs outside 1..7 can give results outside 1..7: day -10 with first 1 gives -4 % 7 + 1 = -3.
int ReturnDayOfWeek(int day, int firstDayOfWeek) {
  // 64-bit: no overflow for any pair of ints.
  const int64_t place = (static_cast<int64_t>(day) - firstDayOfWeek + 7) % 7 + 1;
  return static_cast<int>(place);
}

bool IsLeapYear(int year) {
  // 1900 is not a leap year and 2000 is.
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool IsValidDate(uint16_t year, uint16_t month, uint16_t day) {
  return month >= 1 && month <= 12 && year >= 1 && year <= 9999 && day >= 1 &&
         day <= DaysInMonthAndYear(month, year);
}

uint16_t DaysInMonth(TDateTime dateTime) {
  const TYmd d = Decode(dateTime);
  return DaysInMonthAndYear(d.Month, d.Year);
}

uint16_t DaysInMonthAndYear(uint16_t month, uint16_t year) {
  static constexpr uint16_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The range test keeps the array index within 0..11.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

TDateTime StartofMonth(TDateTime dateTime) {
  const TYmd d = Decode(dateTime);
  return EncodeDateKeepTime(dateTime, d.Year, d.Month, 1);
}

TDateTime EndofMonth(TDateTime dateTime) {
  const TYmd d = Decode(dateTime);
  return EncodeDateKeepTime(dateTime, d.Year, d.Month, DaysInMonthAndYear(d.Month, d.Year));
}

TDateTime EndofYear(TDateTime dateTime) {
  const TYmd d = Decode(dateTime);
  return EncodeDateKeepTime(dateTime, d.Year, 12, DaysInMonthAndYear(12, d.Year));
}

TDateTime NextMonth(TDateTime dateTime) {
  TYmd d = Decode(dateTime);
  if (d.Month == 12) {
    d.Month = 1;
    ++d.Year;
  } else {
    ++d.Month;
  }
  const uint16_t last = DaysInMonthAndYear(d.Month, d.Year);
  // Clamping keeps the day encodable: 2024-01-31 steps to February, whose last day is 29, giving
  // 2024-02-29.
  if (d.Day > last) d.Day = last;
  return EncodeDateKeepTime(dateTime, d.Year, d.Month, d.Day);
}

TDateTime PrevMonth(TDateTime dateTime) {
  TYmd d = Decode(dateTime);
  if (d.Month <= 1) {
    d.Month = 12;
    --d.Year;  // from year 1 (or from a date outside the range, year 0) this fails to encode
  } else {
    --d.Month;
  }
  const uint16_t last = DaysInMonthAndYear(d.Month, d.Year);
  if (d.Day > last) d.Day = last;
  return EncodeDateKeepTime(dateTime, d.Year, d.Month, d.Day);
}

TDateTime EncodeDateKeepTime(TDateTime dateTime, uint16_t year, uint16_t month, uint16_t day) {
  // Before 1899-12-30 the fraction is negative, so its absolute value is taken and then subtracted
  // from a negative date. From -1.25 with a target date of -5, for example, the time 0.25 is kept
  // and the result is -5.25.
  const double time = std::fabs(DateTimeFrac(dateTime));
  const TDateTime date = EncodeDate(year, month, day);
  return date < 0 ? date - time : date + time;
}

}  // namespace DatUtils
