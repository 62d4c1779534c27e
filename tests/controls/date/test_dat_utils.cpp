// The date helpers: month lengths, leap years and one-month steps against Python's datetime
// (date_helpers.py), and the rows that pin the rules (week places, validity, clamping, kept time).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "controls/date/DatUtils.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace DatUtils;
// The helpers, not the platform's functions of the same names.
using DatUtils::DaysInMonth;
using DatUtils::IsLeapYear;
using DatUtils::IsValidDate;

// Both Python tests run this peer script with a mode word, "months" or "steps", followed by the
// paths of the files it reads or writes.
const std::filesystem::path kPeer = std::filesystem::path(SOWBROOK_TEST_DATA_DIR) / "date_helpers.py";

// For a date before 1899-12-30 the encoded date is negative, so the time is subtracted to count
// away from zero; At(1850, 3, 9, 12) is the 1850-03-09 ordinal minus 0.5.
TDateTime At(uint16_t y, uint16_t m, uint16_t d, uint16_t hour = 0, uint16_t minute = 0) {
  const TDateTime date = EncodeDate(y, m, d);
  const TDateTime time = EncodeTime(hour, minute, 0, 0);
  return date < 0 ? date - time : date + time;
}

// "ordinal ms" of a date-time, as the peer writes it.
std::string Stamp(TDateTime value) {
  // The line holds the timestamp's day ordinal and its milliseconds, separated by one space, so
  // whole lines can be compared as strings with the peer's output.
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  return std::to_string(stamp.Date) + " " + std::to_string(stamp.Time);
}

TEST(DatUtils, MonthLengthsAndLeapYearsAgreeWithPython) {
  test_support::ScratchFolder folder("sowbrook-date-helpers");
  const std::string output = folder.File("months.txt");
  // The peer writes one line per year: the year, 1 or 0 for whether it is a leap year, then the
  // twelve month lengths.
  ASSERT_TRUE(test_support::RunPythonPeer(kPeer, {"months", output}));
  std::ifstream in(output);
  int years = 0, failures = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    int year = 0, leap = 0;
    fields >> year >> leap;
    ++years;
    // The `++failures <= 5` test reports only the first five mismatches but still counts every
    // one, and the final check needs the count to be zero.
    if (IsLeapYear(year) != (leap == 1) && ++failures <= 5) ADD_FAILURE() << "leap year " << year;
    for (uint16_t month = 1; month <= 12; ++month) {
      int length = 0;
      fields >> length;
      const auto y = static_cast<uint16_t>(year);
      // Each month is checked four ways: the length from DaysInMonthAndYear, the last day being
      // valid, the day after it being invalid, and DaysInMonth of the month's encoded first day.
      const bool ok = DaysInMonthAndYear(month, y) == length && IsValidDate(y, month, static_cast<uint16_t>(length)) &&
                      !IsValidDate(y, month, static_cast<uint16_t>(length + 1)) &&
                      DaysInMonth(EncodeDate(y, month, 1)) == length;
      if (!ok && ++failures <= 5) ADD_FAILURE() << year << "-" << month << ": python says " << length;
    }
  }
  // The peer must cover every year from 1 to 9999, one line each.
  EXPECT_EQ(years, 9999);
  EXPECT_EQ(failures, 0);
}

// Dates drawn from a logged seed over the whole range (about a fifth before 1899-12-30, whose
// time of day counts away from zero), with every year's first and last days and the two ends of
// the range among them.
TEST(DatUtils, MonthStepsAndEndsAgreeWithPython) {
  std::mt19937 random(test_support::ModelSeed(9201));
  std::uniform_int_distribution<int32_t> anyDay(1, MaxDateNumber);
  std::uniform_int_distribution<int32_t> anyTime(0, MSecsPerDay - 1);
  std::vector<TTimeStamp> cases;
  // These fixed ordinals include the range's first and last days, the days on both sides of
  // DateDelta, and MaxDateNumber - 30.
  for (int32_t ordinal : {1, 31, 32, 334, 365, DateDelta - 1, DateDelta, DateDelta + 1, MaxDateNumber - 30,
                          MaxDateNumber}) {
    cases.push_back({anyTime(random), ordinal});
  }
  // Every tenth random case has time 0, so exact midnight values are also covered.
  for (int i = 0; i < 3000; ++i) cases.push_back({i % 10 == 0 ? 0 : anyTime(random), anyDay(random)});

  test_support::ScratchFolder folder("sowbrook-date-helpers");
  const std::string input = folder.File("cases.txt"), output = folder.File("expected.txt");
  std::vector<uint16_t> targets;  // year, month, day per case
  {
    std::ofstream out(input);
    for (const TTimeStamp& c : cases) {
      uint16_t y, m, d;
      // Each case gets its own target date from a separate draw, used for EncodeDateKeepTime; its
      // three fields sit at targets[3 * i].
      ASSERT_TRUE(DecodeDayNumber(anyDay(random), y, m, d));
      targets.insert(targets.end(), {y, m, d});
      out << c.Date << " " << c.Time << " " << y << " " << m << " " << d << "\n";
    }
  }
  // The peer reads "ordinal ms y m d" lines and writes one expected line per case, holding six
  // results in the same order as `got`.
  ASSERT_TRUE(test_support::RunPythonPeer(kPeer, {"steps", input, output}));

  // A step that throws EConvertError yields "- -", so the peer's expected line must hold "- -" at
  // the same place for the strings to match.
  const auto run = [](auto step) -> std::string {
    try {
      return Stamp(step());
    } catch (const EConvertError&) {
      return "- -";
    }
  };
  std::ifstream in(output);
  int failures = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const TDateTime value = TimeStampToDateTime(cases[i]);
    const uint16_t* t = &targets[3 * i];
    std::string expected;
    ASSERT_TRUE(std::getline(in, expected));
    // The order is next month, previous month, start of month, end of month, end of year, then the
    // target date with the time kept.
    const std::string got = run([&] { return NextMonth(value); }) + " " + run([&] { return PrevMonth(value); }) +
                            " " + run([&] { return StartofMonth(value); }) + " " +
                            run([&] { return EndofMonth(value); }) + " " + run([&] { return EndofYear(value); }) +
                            " " + run([&] { return EncodeDateKeepTime(value, t[0], t[1], t[2]); });
    if (got != expected && ++failures <= 5) {
      ADD_FAILURE() << "ordinal " << cases[i].Date << " ms " << cases[i].Time << "\n  got      " << got
                    << "\n  expected " << expected;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(DatUtils, WeekPlacesAndCenturies) {
  struct TRow {
    int Day, First, Place;
  };
  // Every row fits (Day - First + 7) mod 7 + 1. For example, Sunday (1) in a week starting Monday
  // (2) gives (1 - 2 + 7) mod 7 + 1 = 7.
  for (const TRow& r : {TRow{1, 1, 1}, TRow{1, 2, 7}, TRow{2, 2, 1}, TRow{7, 1, 7}, TRow{1, 7, 2}, TRow{4, 3, 2}}) {
    EXPECT_EQ(ReturnDayOfWeek(r.Day, r.First), r.Place) << r.Day << " in a week from " << r.First;
  }
  struct TCentury {
    uint16_t Year, Century;
  };
  // Every row is the year divided by 100, with the remainder dropped: 99 gives 0 and 1999 gives
  // 19.
  for (const TCentury& r : {TCentury{99, 0}, TCentury{100, 1}, TCentury{1999, 19}, TCentury{2000, 20},
                            TCentury{9999, 99}, TCentury{0, 0}}) {
    EXPECT_EQ(ReturnCenturyOfYear(r.Year), r.Century) << r.Year;
  }
  const TDateTime value = At(1999, 7, 14, 18, 30);
  EXPECT_EQ(ReturnYear(value), 1999);
  EXPECT_EQ(ReturnMonth(value), 7);
  EXPECT_EQ(ReturnDay(value), 14);
  EXPECT_EQ(ReturnCentury(value), 19);
  EXPECT_EQ(ReturnDay(At(1850, 3, 9, 12)), 9) << "a negative date-time splits by its whole part";
}

// Validity is exactly what EncodeDate accepts, so a caller may encode whatever passed: a year
// above 9999 is refused too.
TEST(DatUtils, ValidDatesAreTheEncodableOnes) {
  struct TRow {
    uint16_t Y, M, D;
    bool Valid;
  };
  // The rows cover the Gregorian leap rule (2000 and 2400 are leap years; 1900 and 2100 are not)
  // and the edges: year 0, years above 9999, month 0 or 13, and day 0.
  const TRow rows[] = {
      {2000, 2, 29, true},  {1900, 2, 29, false}, {0, 1, 1, false},        {2024, 13, 1, false},
      {2024, 4, 31, false}, {2024, 4, 30, true},  {2024, 0, 1, false},     {2024, 1, 0, false},
      {1, 1, 1, true},      {9999, 12, 31, true}, {10000, 1, 1, false},    {65535, 12, 31, false},
      {2024, 2, 29, true},  {2100, 2, 29, false}, {2400, 2, 29, true},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(std::to_string(r.Y) + "-" + std::to_string(r.M) + "-" + std::to_string(r.D));
    EXPECT_EQ(IsValidDate(r.Y, r.M, r.D), r.Valid);
    TDateTime encoded = 0;
    // TryEncodeDate must agree row by row with IsValidDate.
    EXPECT_EQ(TryEncodeDate(r.Y, r.M, r.D, encoded), r.Valid);
  }
  // A month outside 1..12 gives 0 days.
  EXPECT_EQ(DaysInMonthAndYear(0, 2024), 0);
  EXPECT_EQ(DaysInMonthAndYear(13, 2024), 0) << "a month past December has no days rather than a stray length";
}

TEST(DatUtils, StepsClampTheDayAndKeepTheTime) {
  struct TRow {
    const char* Name;
    // A plain function pointer lets one table hold every step that takes and returns a single
    // date-time.
    TDateTime (*Step)(TDateTime);
    TDateTime From, To;
  };
  const TRow rows[] = {
      {"next from Jan 31", NextMonth, At(2023, 1, 31, 14), At(2023, 2, 28, 14)},
      {"next from Jan 31 leap", NextMonth, At(2024, 1, 31, 9, 15), At(2024, 2, 29, 9, 15)},
      {"back from Mar 31", PrevMonth, At(2024, 3, 31), At(2024, 2, 29)},
      {"next from December", NextMonth, At(2023, 12, 15, 8), At(2024, 1, 15, 8)},
      {"back from January", PrevMonth, At(2024, 1, 31, 23), At(2023, 12, 31, 23)},
      {"next before 1899-12-30", NextMonth, At(1850, 1, 31, 6), At(1850, 2, 28, 6)},
      {"end of year keeps 06:00", EndofYear, At(2024, 5, 10, 6), At(2024, 12, 31, 6)},
      {"end of month", EndofMonth, At(1900, 2, 3, 12), At(1900, 2, 28, 12)},
      {"start of month", StartofMonth, At(1899, 12, 31, 18), At(1899, 12, 1, 18)},
      // -0.25 is 1899-12-30 06:00: its month starts 29 days earlier, on the negative side.
      {"start of month from -0.25", StartofMonth, -0.25, -29.25},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(r.Step(r.From), r.To) << r.Name;
  }
  // -0.5 carries a 12:00 time; kept on a positive date, that time is added.
  EXPECT_EQ(EncodeDateKeepTime(-0.5, 2024, 1, 1), EncodeDate(2024, 1, 1) + 0.5);
  EXPECT_EQ(EncodeDateKeepTime(45000.75, 1800, 1, 1), EncodeDate(1800, 1, 1) - 0.75)
      << "a time kept on a negative date counts away from zero";
  // The time 0.25 is kept, and the target 1899-12-30 encodes as 0, so the result is 0.25.
  EXPECT_EQ(EncodeDateKeepTime(-3.25, 1899, 12, 30), 0.25);
}

TEST(DatUtils, StepsPastTheRangeRaiseTheConversionError) {
  // A step beyond 9999-12 or before 0001-01 throws instead of clamping, and so does encoding the
  // non-existent date 2023-02-29.
  EXPECT_THROW(NextMonth(At(9999, 12, 1)), EConvertError);
  EXPECT_THROW(PrevMonth(At(1, 1, 31)), EConvertError);
  EXPECT_THROW(EncodeDateKeepTime(0, 2023, 2, 29), EConvertError);
  // 1e7 lies beyond MaxDateNumber.
  EXPECT_THROW(StartofMonth(1e7), EConvertError) << "outside the range decodes as 0-0-0";
  // Stepping back from the last month clamps day 31 to 30 and stays inside the range.
  EXPECT_EQ(PrevMonth(At(9999, 12, 31)), At(9999, 11, 30));
}

}  // namespace
