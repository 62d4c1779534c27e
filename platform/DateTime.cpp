/*
 * Converts between date-time doubles, time stamps (day number plus milliseconds) and calendar
 * fields. Encoding counts the days before a date by formula. Decoding first rounds the value to a
 * millisecond through DateTimeToTimeStamp, then DecodeDayNumber splits the day number into 400-,
 * 100-, 4- and 1-year cycles. Now, Date and Time read the clock that SetClock installs under
 * gClockLock, or the system's local time when none is set.
 */
#include "platform/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/SysUtils.h"

namespace {

// Row 0 is for common years and row 1 for leap years, indexed by the bool that IsLeapYear returns.
constexpr uint16_t kMonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Days in 400, 100, 4 and 1 Gregorian years: 146097 = 400 * 365 + 97 leap days.
constexpr int32_t kDays400 = 146097;
constexpr int32_t kDays100 = 36524;
constexpr int32_t kDays4 = 1461;
constexpr int32_t kDays1 = 365;
constexpr double kMaxDays = 1e8;  // beyond any date; keeps the millisecond count in int64

std::mutex gClockLock;
std::function<TDateTime()> gClock;  // guarded by gClockLock; empty: the system clock

TDateTime SystemNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // A negative remainder, from a clock before 1970, is clamped to 0 before the uint16_t cast
  // below.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  const TDateTime date = EncodeDate(static_cast<uint16_t>(local.tm_year + 1900),
                                    static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday));
  // A leap second (tm_sec 60) is held at the last whole second.
  const auto sec = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  const TDateTime time = EncodeTime(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min), sec,
                                    static_cast<uint16_t>(ms < 0 ? 0 : ms));
  return date + time;
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  if (!std::isfinite(value) || std::fabs(value) > kMaxDays) throw EInvalidOp();
  // Example: 1.5 days gives 129600000 ms; nearbyint rounds halves to even under the default
  // rounding mode.
  const auto ms = static_cast<int64_t>(std::nearbyint(static_cast<long double>(value) * MSecsPerDay));
  TTimeStamp stamp;
  // Division truncates toward zero: -1.25 gives ms -108000000, Date 693594 - 1 = 693593 and Time
  // 21600000 (06:00).
  stamp.Date = static_cast<int32_t>(DateDelta + ms / MSecsPerDay);
  stamp.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  int64_t ms = (static_cast<int64_t>(stamp.Date) - DateDelta) * MSecsPerDay;
  // Undoes the split above: Date 693593 gives -86400000 ms, and the time is subtracted because
  // that day lies before 1899-12-30, giving back -108000000 (-1.25).
  ms += ms >= 0 ? stamp.Time : -static_cast<int64_t>(stamp.Time);
  return static_cast<double>(ms) / MSecsPerDay;
}

bool IsLeapYear(uint16_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(uint16_t year, uint16_t month) {
  if (month < 1 || month > 12) throw ERangeError();
  return kMonthDays[IsLeapYear(year)][month - 1];
}

bool IsValidDate(uint16_t year, uint16_t month, uint16_t day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec) {
  return hour < HoursPerDay && min < MinsPerHour && sec < SecsPerMin && msec < MSecsPerSec;
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& result) {
  if (!IsValidDate(year, month, day)) return false;
  int32_t dayOfYear = day;
  for (int m = 1; m < month; ++m) dayOfYear += kMonthDays[IsLeapYear(year)][m - 1];
  const int32_t y = year - 1;
  // Days in the years before, plus their leap days, plus the day of the year, rebased to
  // 1899-12-30. For 1899-12-30, y = 1898 gives 692770 + 474 - 18 + 4 = 693230; adding day 364 and
  // subtracting 693594 gives 0.
  result = y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - DateDelta;
  return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& result) {
  if (!IsValidTime(hour, min, sec, msec)) return false;
  const int32_t ms = ((hour * MinsPerHour + min) * SecsPerMin + sec) * MSecsPerSec + msec;
  result = static_cast<double>(ms) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, min, sec, msec, result)) throw EConvertError("Invalid argument to time encode");
  return result;
}

bool DecodeDayNumber(int32_t dayNumber, uint16_t& year, uint16_t& month, uint16_t& day) {
  if (dayNumber < 1 || dayNumber > MaxDateNumber) {
    year = month = day = 0;
    return false;
  }
  int32_t t = dayNumber - 1;  // whole days since 0001-01-01
  int32_t y = 1;
  y += 400 * (t / kDays400);
  t %= kDays400;
  int32_t i = t / kDays100;
  t %= kDays100;
  // t / kDays100 is 4 only for t = 146096, which is folded back into the fourth century as its day
  // 36524.
  if (i == 4) {  // the last day of a 400-year cycle
    --i;
    t += kDays100;
  }
  y += 100 * i;
  y += 4 * (t / kDays4);
  t %= kDays4;
  i = t / kDays1;
  t %= kDays1;
  if (i == 4) {  // the last day of a leap year
    --i;
    t += kDays1;
  }
  y += i;
  const uint16_t* days = kMonthDays[IsLeapYear(static_cast<uint16_t>(y))];
  int32_t m = 0;
  while (t >= days[m]) t -= days[m++];
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m + 1);
  day = static_cast<uint16_t>(t + 1);
  return true;
}

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
  DecodeDayNumber(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  int32_t t = DateTimeToTimeStamp(value).Time;
  msec = static_cast<uint16_t>(t % MSecsPerSec);
  t /= MSecsPerSec;
  sec = static_cast<uint16_t>(t % SecsPerMin);
  t /= SecsPerMin;
  min = static_cast<uint16_t>(t % MinsPerHour);
  hour = static_cast<uint16_t>(t / MinsPerHour);
}

int DayOfWeek(TDateTime value) {
  const int32_t date = DateTimeToTimeStamp(value).Date;
  // Day 1 (0001-01-01, a Monday) gives 2. The added 7 keeps dates before day 1, which can be
  // reached down to -1e8 days, within 1..7.
  return ((date % 7) + 7) % 7 + 1;
}

TDateTime Now() {
  std::function<TDateTime()> clock;
  {
    std::lock_guard<std::mutex> guard(gClockLock);
    // The function is copied under the lock and called after the lock is released, so a clock that
    // calls SetClock or Now cannot deadlock.
    clock = gClock;
  }
  return clock ? clock() : SystemNow();
}

TDateTime Date() { return DateTimeTrunc(Now()); }
TDateTime Time() { return DateTimeFrac(Now()); }

void SetClock(std::function<TDateTime()> clock) {
  std::lock_guard<std::mutex> guard(gClockLock);
  gClock = std::move(clock);
}

double DateTimeTrunc(TDateTime value) { return std::trunc(value); }
double DateTimeFrac(TDateTime value) { return value - std::trunc(value); }
