#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/foundation/VLMConverts.h"
#include "engine/foundation/VLMDefaults.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

// Day numbers checked against Python's date.toordinal().
TEST(VLMDates, DayNumbersCountFromTheFirstOfJanuaryOfYearOne) {
  struct Case {
    uint16_t Year, Month, Day;
    int32_t DayNumber;
  };
  const Case cases[] = {
      {1, 1, 1, 1},         {1600, 3, 1, 584083},  {1899, 12, 29, 693593}, {1899, 12, 30, 693594},
      {1900, 1, 1, 693596}, {2000, 2, 29, 730179}, {2024, 3, 15, 738960},  {9999, 12, 31, 3652059},
  };
  for (const Case& c : cases) {
    const TDateTime date = EncodeDate(c.Year, c.Month, c.Day);
    EXPECT_EQ(DateToVLMDate(date), c.DayNumber) << c.Year << "-" << c.Month << "-" << c.Day;
    EXPECT_EQ(VLMDateToDate(c.DayNumber), date);
  }
  EXPECT_EQ(DateToVLMDate(0.0), 693594);
  EXPECT_EQ(DateToVLMDate(0.75), 693594);   // the time does not count
  EXPECT_EQ(DateToVLMDate(-1.25), 693593);  // truncated toward zero
  EXPECT_EQ(DateToVLMDate(-0.5), 693594);
  EXPECT_EQ(VLMDateToDate(DATE_IS_NULL), 0.0);  // the null date reads as 1899-12-30
}

TEST(VLMDates, DayNumbersOutsideInt32AreRangeErrors) {
  EXPECT_EQ(DateToVLMDate(2147483647.0 - 693594), std::numeric_limits<int32_t>::max());
  EXPECT_THROW(DateToVLMDate(2147483648.0 - 693594), ERangeError);
  EXPECT_THROW(DateToVLMDate(-3e9), ERangeError);
  EXPECT_THROW(DateToVLMDate(1e300), EInvalidOp);  // beyond what a day count can be
  EXPECT_THROW(DateToVLMDate(std::nan("")), EInvalidOp);
}

TEST(VLMTimes, TimeOfDayRoundsToTheNearestMillisecondHalvesToEven) {
  struct Case {
    double Fraction;
    int32_t Milliseconds;
  };
  const Case cases[] = {
      {0.0, 0},
      {0.5, 43200000},
      {0.5 + 0.4 / 86400000, 43200000},  // noon plus 0.4 ms
      {0.5 + 0.6 / 86400000, 43200001},
      {0.5 / 86400000, 0},  // exact halves go to the even neighbour
      {1.5 / 86400000, 2},
      {2.5 / 86400000, 2},
      {86399999.0 / 86400000, 86399999},
      {0.25, 21600000},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeToVLMTime(c.Fraction), c.Milliseconds) << c.Fraction;
  EXPECT_EQ(TimeToVLMTime(-1.25), 21600000);  // before 1899-12-30 the time is |fraction|
  EXPECT_EQ(VLMTimeToTime(kVLMTimeIsNull), 0.0);
  EXPECT_EQ(VLMTimeToTime(43200000), 0.5);
  EXPECT_EQ(VLMTimeToTime(0), 0.0);
  EXPECT_THROW(TimeToVLMTime(std::nan("")), EInvalidOp);
}

// A fraction within half a millisecond of 1 must not be stored as 24:00 on the same day.
TEST(VLMTimes, TimeThatRoundsToMidnightCarriesIntoTheNextDayOrClamps) {
  const double almostOne = 1.0 - 0.3 / 86400000;
  EXPECT_EQ(TimeToVLMTime(almostOne), 86399999);

  TVLMDateTime v = DateTimeToVLMDateTime(45000 + almostOne);
  EXPECT_EQ(v.Date, 45001 + 693594);
  EXPECT_EQ(v.Time, 0);

  v = DateTimeToVLMDateTime(-1 - almostOne);  // 1899-12-29 23:59:59.9997
  EXPECT_EQ(v.Date, 693594);
  EXPECT_EQ(v.Time, 0);
  EXPECT_EQ(VLMDateTimeToDateTime(v), 0.0);

  v = DateTimeToVLMDateTime(45000 + 86399999.0 / 86400000);  // the last millisecond stays
  EXPECT_EQ(v.Date, 45000 + 693594);
  EXPECT_EQ(v.Time, 86399999);
}

TEST(VLMDateTimes, PairsConvertBothWaysWithTheNullRules) {
  EXPECT_EQ(VLMDateTimeToDateTime({693595, kVLMTimeIsNull}), 1.0);
  EXPECT_EQ(VLMDateTimeToDateTime({DATE_IS_NULL, 43200000}), 0.5);  // a null date adds nothing
  EXPECT_EQ(VLMDateTimeToDateTime({DATE_IS_NULL, kVLMTimeIsNull}), 0.0);
  EXPECT_EQ(VLMDateTimeToDateTime({693593, 21600000}), -1.25);  // 1899-12-29 06:00

  // Every (day, millisecond) pair comes back as it went in, and agrees with the class
  // library's own split of a date-time into day and time.
  const int32_t days[] = {1, 584083, 693593, 693594, 693595, 738960, 3652059};
  const int32_t times[] = {0, 1, 999, 43200000, 43200001, 86399998, 86399999};
  for (int32_t day : days) {
    for (int32_t ms : times) {
      const TDateTime x = VLMDateTimeToDateTime({day, ms});
      const TVLMDateTime back = DateTimeToVLMDateTime(x);
      EXPECT_EQ(back.Date, day) << day << " " << ms;
      EXPECT_EQ(back.Time, ms) << day << " " << ms;
      const TTimeStamp stamp = DateTimeToTimeStamp(x);
      EXPECT_EQ(stamp.Date, day) << day << " " << ms;
      EXPECT_EQ(stamp.Time, ms) << day << " " << ms;
    }
  }
}
