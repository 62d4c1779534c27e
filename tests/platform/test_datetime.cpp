// The class library's date-time: encode/decode against ordinal day numbers (0001-01-01 is
// day 1, a Monday; 1899-12-30 is day 693594, the date-time 0), negative date-times, the clock.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace {

// Independent of the code under test: steps the calendar one day at a time.
struct CivilDate {
  // Starts on the first day of year 1, the day this test gives ordinal 1, so the date and the
  // ordinal can advance together.
  int Year = 1, Month = 1, Day = 1;
  // Advances one day by the Gregorian rules, using its own leap test. In 1900, which is divisible
  // by 100 but not by 400, February ends at 28, so day 29 rolls over to the first of March.
  void Next() {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
    const int last = Month == 2 && leap ? 29 : kDays[Month - 1];
    if (++Day > last) {
      Day = 1;
      if (++Month > 12) {
        Month = 1;
        ++Year;
      }
    }
  }
};

TEST(DateTime, EncodeAndDecodeMatchOrdinalsForEveryDay) {
  // Ordinal n (Python's date.toordinal()) is the date-time n - 693594; weekday (n - 1) % 7 is
  // 0 for Monday; the class library's DayOfWeek counts from Sunday = 1.
  CivilDate d;
  int failures = 0;
  // The increment steps the ordinal and the civil date together, so inside the body d is always
  // the date of ordinal. After the loop, d has gone one day past MaxDateNumber.
  for (int32_t ordinal = 1; ordinal <= MaxDateNumber; ++ordinal, d.Next()) {
    const auto y = static_cast<uint16_t>(d.Year), m = static_cast<uint16_t>(d.Month), day = static_cast<uint16_t>(d.Day);
    const TDateTime encoded = EncodeDate(y, m, day);
    uint16_t dy, dm, dd;
    DecodeDate(encoded, dy, dm, dd);
    // Ordinal 1 is a Monday, giving 1 % 7 + 1 = 2. Ordinal 7 is a Sunday, giving 0 + 1 = 1,
    // because DayOfWeek counts Sunday as 1.
    const int expectedDayOfWeek = ordinal % 7 + 1;  // ordinal 1 (Monday) -> 2
    if (encoded != ordinal - DateDelta || dy != y || dm != m || dd != day || DayOfWeek(encoded) != expectedDayOfWeek) {
      // Only the first five mismatches are reported, but all are counted, so an error on every day
      // still gives a short log and a failing total.
      if (++failures <= 5) ADD_FAILURE() << d.Year << "-" << d.Month << "-" << d.Day << " ordinal " << ordinal;
    }
  }
  EXPECT_EQ(failures, 0);
  // d was stepped once past the last ordinal, so landing on year 10000 shows that MaxDateNumber is
  // the last day of year 9999.
  EXPECT_EQ(d.Year, 10000);
}

TEST(DateTime, KnownOrdinals) {
  // Values from Python: date(y, m, d).toordinal() - 693594 and isoweekday().
  struct Row {
    uint16_t Y, M, D;
    double Value;
    int DayOfWeek;  // 1 = Sunday
  };
  // The rows cover date-time 0 and the day before it, the first and last encodable days, leap days
  // in 1600 and 2000, and days after the non-leap Februaries of 1900 and 2100.
  const Row rows[] = {
      {1, 1, 1, -693593, 2},    {1899, 12, 30, 0, 7},     {1899, 12, 29, -1, 6}, {1900, 3, 1, 61, 5},
      {1970, 1, 1, 25569, 5},   {2000, 2, 29, 36585, 3},  {2008, 3, 5, 39512, 4}, {1600, 2, 29, -109512, 3},
      {2100, 3, 1, 73110, 2},   {9999, 12, 31, 2958465, 6},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EncodeDate(r.Y, r.M, r.D), r.Value) << r.Y << "-" << r.M << "-" << r.D;
    EXPECT_EQ(DayOfWeek(r.Value), r.DayOfWeek) << r.Y << "-" << r.M << "-" << r.D;
    // A time stamp counts days from ordinal 1, so its Date is the whole date-time plus DateDelta,
    // and date-time 0 maps to DateDelta itself.
    EXPECT_EQ(DateTimeToTimeStamp(r.Value).Date, static_cast<int32_t>(r.Value) + DateDelta);
  }
}

TEST(DateTime, InvalidDatesAndTimesAreRefused) {
  struct Row {
    uint16_t Y, M, D;
  };
  // Each row breaks one rule: year 0 or 10000, month 0 or 13, day 0 or 32, a 29th of February in
  // 1900, or a 31st day of April.
  for (const Row& r : {Row{0, 1, 1}, Row{10000, 1, 1}, Row{2001, 0, 1}, Row{2001, 13, 1}, Row{2001, 1, 0},
                       Row{2001, 1, 32}, Row{1900, 2, 29}, Row{2001, 4, 31}}) {
    // The starting value 123 is no valid result here, so finding it unchanged shows that a refused
    // TryEncodeDate leaves its output alone.
    TDateTime v = 123;
    EXPECT_FALSE(TryEncodeDate(r.Y, r.M, r.D, v));
    EXPECT_EQ(v, 123);
    try {
      EncodeDate(r.Y, r.M, r.D);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
  }
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  EXPECT_THROW(EncodeTime(25, 0, 0, 0), EConvertError);
  // 23:59:59.999 is 86399999 of the 86400000 milliseconds in a day. That quotient is not exact in
  // binary, so a near comparison is used, while noon is exactly 0.5.
  EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
}

TEST(DateTime, DecodeTimeRoundsToTheMillisecondAndCarriesIntoTheDate) {
  struct Row {
    double Value;
    uint16_t Y, M, D, H, N, S, MS;
  };
  // One millisecond is 1 / 86400000 of a day. 0.99999999999 falls short of 1 by about 0.000864 ms,
  // so it rounds up to a full day and carries into the date.
  const Row rows[] = {
      {0.5, 1899, 12, 30, 12, 0, 0, 0},
      {0.25 + 1.0 / 86400000 * 0.4, 1899, 12, 30, 6, 0, 0, 0},  // 0.4 ms rounds down
      {0.25 + 1.0 / 86400000 * 0.6, 1899, 12, 30, 6, 0, 0, 1},  // 0.6 ms rounds up
      {0.99999999999, 1899, 12, 31, 0, 0, 0, 0},                // rounds up to the next midnight
      {39512.0 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400, 2008, 3, 5, 13, 5, 9, 0},
      // Negative: the date is the whole part toward zero, the time the absolute fraction.
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {-0.5, 1899, 12, 30, 12, 0, 0, 0},
      {-693593.0, 1, 1, 1, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    uint16_t y, m, d, h, n, s, ms;
    DecodeDate(r.Value, y, m, d);
    DecodeTime(r.Value, h, n, s, ms);
    EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}), (std::array<int, 7>{r.Y, r.M, r.D, r.H, r.N, r.S, r.MS}))
        << r.Value;
  }
  // -1.25 splits into day -1, taken toward zero, and a quarter day. Date is one below DateDelta,
  // Time is 6 h = 21600000 ms, and converting back gives -1.25 again.
  const TTimeStamp stamp = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(stamp.Date, DateDelta - 1);
  EXPECT_EQ(stamp.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(stamp), -1.25);
  // 43200000 ms is half a day, and DateDelta + 2 is date-time 2, so the stamp gives 2.5.
  EXPECT_EQ(TimeStampToDateTime(TTimeStamp{43200000, DateDelta + 2}), 2.5);
}

TEST(DateTime, DecodingImpossibleValues) {
  uint16_t y = 1, m = 1, d = 1;
  // -693594 is one below -693593, the first day of year 1. The outputs start at 1, so a sum of 0
  // shows that decoding zeroed all three.
  DecodeDate(-693594.0, y, m, d);  // the day before 0001-01-01
  EXPECT_EQ(y + m + d, 0);
  DecodeDate(2958466.0, y, m, d);  // the day after 9999-12-31
  EXPECT_EQ(y + m + d, 0);
  // Day number 0 lies before ordinal 1, the first valid day.
  EXPECT_FALSE(DecodeDayNumber(0, y, m, d));
  // NaN, infinity and 1e300 have no usable whole day part, and each raises EInvalidOp instead of
  // producing a date.
  EXPECT_THROW(DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d), EInvalidOp);
  EXPECT_THROW(DecodeTime(std::numeric_limits<double>::infinity(), y, m, d, y), EInvalidOp);
  EXPECT_THROW(DayOfWeek(1e300), EInvalidOp);
}

TEST(DateTime, TruncAndFracKeepTheSign) {
  EXPECT_EQ(DateTimeTrunc(-1.25), -1.0);
  EXPECT_EQ(DateTimeFrac(-1.25), -0.25);
  EXPECT_EQ(DateTimeTrunc(2.75), 2.0);
  EXPECT_EQ(DateTimeFrac(2.75), 0.75);
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of a zero result is not checked here.
  EXPECT_EQ(DateTimeTrunc(-0.5), 0.0);
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  // Months outside 1 to 12 raise ERangeError rather than returning a length.
  EXPECT_THROW(DaysInMonth(2023, 13), ERangeError);
  EXPECT_THROW(DaysInMonth(2023, 0), ERangeError);
  EXPECT_TRUE(IsValidDate(9999, 12, 31));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
}

TEST(DateTime, ClockCanBeReplaced) {
  const TDateTime fixed = EncodeDate(2024, 6, 15) + EncodeTime(18, 30, 0, 0);
  // Now, Date and Time all read the replaced clock.
  SetClock([fixed] { return fixed; });
  EXPECT_EQ(Now(), fixed);
  EXPECT_EQ(Date(), EncodeDate(2024, 6, 15));
  // The fixed value is a whole day plus a fraction held in one double, so recovering the time
  // loses low bits and only nearness is checked.
  EXPECT_NEAR(Time(), EncodeTime(18, 30, 0, 0), 1e-9);
  // An empty function restores the system clock. Without this, later tests in the same process
  // would keep the fixed time.
  SetClock({});
  EXPECT_NE(Now(), fixed);  // the system clock again
}

}  // namespace
