// The class library's date-time: a double counting days from 1899-12-30 (day 0); the fraction
// is the time of day. Negative values count back from 1899-12-30, with the fraction still the
// time of that day: -1.25 is 1899-12-29 06:00 (date = the whole part, truncated toward zero;
// time = the absolute value of the fraction).
//
// Dates run from 0001-01-01 to 9999-12-31 in the proleptic Gregorian calendar. The time stamp
// form counts days from 0001-01-01 as day 1 (a Monday), so that 1899-12-30 is day 693594 (the
// same numbering as Python's date.toordinal()), and milliseconds since midnight.
//
// Failures: EncodeDate/EncodeTime raise EConvertError "Invalid argument to date encode" /
// "Invalid argument to time encode" (the Try forms return false instead); decoding a value that
// is not finite or too large for a time stamp raises EInvalidOp (the class library's rounding
// trap); a finite date outside 0001-01-01..9999-12-31 decodes as year, month and day 0.
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <functional>

using TDateTime = double;  // days since 1899-12-30

constexpr int32_t DateDelta = 693594;     // day number of 1899-12-30 in the time stamp form
constexpr int32_t MaxDateNumber = 3652059;  // day number of 9999-12-31
constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerHour = 60;
constexpr int32_t SecsPerMin = 60;
constexpr int32_t MSecsPerSec = 1000;
constexpr int32_t SecsPerDay = 86400;
constexpr int32_t MSecsPerDay = 86400000;

struct TTimeStamp {
  int32_t Time;  // milliseconds since midnight, 0..86399999
  int32_t Date;  // days since 0000-12-31: 0001-01-01 is 1
};

// The value times 86400000 rounded to the nearest millisecond (halves to even), split into
// whole days (truncated toward zero, plus DateDelta) and the absolute remainder.
// Raises EInvalidOp for NaN, infinities and values beyond +-1e8 days.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Requires: stamp.Time in 0..86399999. Date + time of day, or date - time of day for a date
// before 1899-12-30 (the inverse of DateTimeToTimeStamp).
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

bool IsLeapYear(uint16_t year);
// Raises ERangeError for a month outside 1..12.
int DaysInMonth(uint16_t year, uint16_t month);
bool IsValidDate(uint16_t year, uint16_t month, uint16_t day);
bool IsValidTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec);

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& result);
TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec);
bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& result);

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
// Day number (1 = 0001-01-01) to year, month and day; false (all 0) outside 1..MaxDateNumber.
bool DecodeDayNumber(int32_t dayNumber, uint16_t& year, uint16_t& month, uint16_t& day);

// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// The current local date and time, from the clock (the system clock unless a test set one).
TDateTime Now();
TDateTime Date();  // Now() without its time
TDateTime Time();  // the time of day of Now()
// Replaces the clock of Now/Date/Time; an empty function restores the system clock.
void SetClock(std::function<TDateTime()> clock);

// The class library's Trunc and Frac of a date-time: toward zero, so DateTimeFrac(-1.25) is -0.25.
double DateTimeTrunc(TDateTime value);
double DateTimeFrac(TDateTime value);
