// The date-function node: EXTRACT of every part checked against Python's datetime (year 1,
// leap days, the whole range), TODATE narrowing to a date or a time, TOSTRING through the date
// masks, and SYSDATE, CURRENT_DATE and CURRENT_TIME from a clock the test sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "platform/DateTime.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/ScratchFolder.h"

using namespace expr_test;

namespace {

// Builds a date-function node that owns its argument. The mask matters to TODATE and TOSTRING
// here, and the argument is nullptr for the clock functions.
TNode DateFn(TVLMDataOperator op, TNode argument, const std::string& mask = "") {
  return std::make_unique<TVLMExprNodeDateFunction>(op, std::move(argument), mask);
}

// One line of the Python output: a day ordinal and milliseconds, followed by the parts datetime
// derives from them. The two names are single words, so stream extraction splits them correctly.
struct TPythonDay {
  int32_t Ordinal, Msecs;
  int Year, Month, Day, Hour, Minute, Second, MSecond, IsoWeekday;
  std::string DayName, MonthName;
};

// Runs the Python script, which writes the day list to a scratch file. If it fails, the function
// records a failure and returns an empty list, and the size assertion in the caller then stops the
// test.
std::vector<TPythonDay> PythonDays() {
  test_support::ScratchFolder folder("sowbrook-date-parts");
  const std::string output = folder.File("days.txt");
  if (!test_support::RunPythonPeer(std::filesystem::path(SOWBROOK_TEST_DATA_DIR) / "date_parts.py",
                                   {output})) {
    ADD_FAILURE() << "python3 could not list the days";
    return {};
  }
  std::vector<TPythonDay> days;
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TPythonDay d{};
    fields >> d.Ordinal >> d.Msecs >> d.Year >> d.Month >> d.Day >> d.Hour >> d.Minute >>
        d.Second >> d.MSecond >> d.IsoWeekday >> d.DayName >> d.MonthName;
    days.push_back(d);
  }
  return days;
}

TEST(ExprDate, PartsAgreeWithPythonsDatetime) {
  const std::vector<TPythonDay> days = PythonDays();
  // Guards against an empty or truncated list, which would otherwise make the loop pass vacuously.
  ASSERT_GT(days.size(), 800u);
  for (const TPythonDay& d : days) {
    SCOPED_TRACE("day " + std::to_string(d.Ordinal) + ", ms " + std::to_string(d.Msecs));
    // Worked examples: QUARTER of month 7 is 6/3+1 = 3. WEEKDAY maps ISO Monday 1 to 2 and Sunday
    // 7 to 7%7+1 = 1.
    const std::vector<std::pair<TVLMDataOperator, std::string>> expected = {
        {doYEAR, std::to_string(d.Year)},
        {doQUARTER, std::to_string((d.Month - 1) / 3 + 1)},
        {doMONTH, std::to_string(d.Month)},
        {doDAY, std::to_string(d.Day)},
        {doWEEKDAY, std::to_string(d.IsoWeekday % 7 + 1)},  // Sunday = 1
        {doDAYOFWEEK, std::to_string(d.IsoWeekday)},        // Monday = 1
        {doDAYNAME, d.DayName},
        {doMONTHNAME, d.MonthName},
        {doHOUR, std::to_string(d.Hour)},
        {doMINUTE, std::to_string(d.Minute)},
        {doSECOND, std::to_string(d.Second)},
        {doMSECOND, std::to_string(d.MSecond)},
    };
    for (const auto& [op, value] : expected) {
      TNode part = DateFn(op, DateTime(d.Ordinal, d.Msecs));
      ASSERT_EQ(EvalOrError(*part), value) << "part " << static_cast<int>(op);
      // Relies on the operator enum listing the date parts before doHOUR, so only date parts are
      // checked again on a plain date.
      if (op < doHOUR) {
        // A date alone gives the same date parts.
        TNode ofDate = DateFn(op, Date(d.Ordinal));
        ASSERT_EQ(EvalOrError(*ofDate), value) << "part " << static_cast<int>(op) << " of a date";
      }
    }
  }
}

// Covers the result type of each part, NULL input, text and float arguments, and dates beyond the
// calendar.
TEST(ExprDate, PartsOfOtherValues) {
  struct TCase {
    const char* Name;
    TVLMDataOperator Op;
    TMake Argument;
    std::string Expected;
    TVLMBaseFieldType Type;  // of the result
  };
  // Dbl(0.75) is three quarters of a day, so its hour is 18. A time alone sits on day 0, which is
  // in 1899.
  const std::vector<TCase> cases = {
      {"DAYNAME of a Monday", doDAYNAME, [] { return Date(738942); }, "Monday", bftVarchar},
      {"WEEKDAY of a Monday", doWEEKDAY, [] { return Date(738942); }, "2", bftUnsignedInt16},
      {"DAYOFWEEK of a Monday", doDAYOFWEEK, [] { return Date(738942); }, "1", bftUnsignedInt16},
      {"YEAR of NULL", doYEAR, [] { return Null(bftDate); }, "NULL", bftUnsignedInt16},
      {"DAYNAME of NULL", doDAYNAME, [] { return Null(bftDate); }, "NULL", bftVarchar},
      {"MONTH of a text", doMONTH, [] { return Str("7/4/2021"); }, "7", bftUnsignedInt16},
      {"HOUR of a time", doHOUR, [] { return Time(13 * 3600000); }, "13", bftUnsignedInt16},
      {"YEAR of a time is 1899", doYEAR, [] { return Time(1000); }, "1899", bftUnsignedInt16},
      {"HOUR of a float date-time", doHOUR, [] { return Dbl(0.75); }, "18", bftUnsignedInt16},
      {"YEAR of a text that is no date", doYEAR, [] { return Str("soon"); }, "E30051", bftUnknown},
      // Past 9999-12-31 the calendar has no year, month or day.
      {"YEAR past the calendar", doYEAR, [] { return Date(MaxDateNumber + 1); }, "0",
       bftUnsignedInt16},
      {"QUARTER past the calendar", doQUARTER, [] { return Date(MaxDateNumber + 1); }, "0",
       bftUnsignedInt16},
      {"MONTHNAME past the calendar", doMONTHNAME, [] { return Date(MaxDateNumber + 1); }, "NULL",
       bftVarchar},
      {"DAYNAME past the calendar", doDAYNAME, [] { return Date(MaxDateNumber + 1); }, "Saturday",
       bftVarchar},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNode node = DateFn(c.Op, c.Argument());
    EXPECT_EQ(EvalOrError(*node), c.Expected);
    // bftUnknown marks the error row, which has no value whose type could be checked.
    if (c.Type != bftUnknown) {
      EXPECT_EQ(node->GetDataValue().DataType, c.Type);
    }
  }
}

// Worked example: "10:30 PM" is 22.5 hours, 22*3600000 + 30*60000 = 81000000 ms, so it comes back
// as a time with no date.
TEST(ExprDate, ToDateNarrowsToADateOrATime) {
  struct TCase {
    std::string Text, Mask, Expected;
  };
  const std::vector<TCase> cases = {
      {"2008-05-01", "YYYY-MM-DD", "date:733163"},
      {"10:30", "HH:NN", "time:37800000"},
      {"10:30 PM", "HH:NN AMPM", "time:81000000"},
      {"2008-05-01 10:30", "YYYY-MM-DD HH24:NN", "datetime:733163,37800000"},
      {"29.02.2024 00:00:01", "DD.MM.YYYY HH24:NN:SS", "datetime:738945,1000"},
      {"0001-01-01", "YYYY-MM-DD", "date:1"},
      // Midnight of day 0 is neither a time nor has it a fraction: 1899-12-30 as a date.
      {"00:00", "HH24:NN", "date:693594"},
      {"31.12.1899 06:00", "DD.MM.YYYY HH24:NN", "datetime:693595,21600000"},
      {"29 February 2024", "DD MONTH YYYY", "date:738945"},
      {"2023-02-29", "YYYY-MM-DD", "Invalid argument to date encode"},
      {"20x8-05-01", "YYYY-MM-DD", "'20x8' is not a valid integer value"},
      {"10:30 XM", "HH:NN AMPM", "E30129"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text + " by " + c.Mask);
    TNode node = DateFn(doTODATE, Str(c.Text), c.Mask);
    EXPECT_EQ(EvalOrError(*node), c.Expected);
  }
  // A NULL text still gives a typed NULL, and the node reports the date-time type.
  TNode ofNull = DateFn(doTODATE, Null(bftVarchar), "YYYY");
  EXPECT_EQ(Eval(*ofNull), "NULL");
  EXPECT_EQ(ofNull->GetDataValue().DataType, bftDateTime);
}

TEST(ExprDate, ToStringThroughTheMask) {
  struct TCase {
    TMake Value;
    std::string Mask, Expected;
    int32_t Size;
  };
  const std::vector<TCase> cases = {
      {[] { return Date(737975); }, "DD.MM.YYYY", "04.07.2021", 10},
      {[] { return DateTime(737975, 13 * 3600000 + 5 * 60000 + 9000); }, "YYYY-MM-DD HH24:NN:SS",
       "2021-07-04 13:05:09", 19},
      {[] { return DateTime(737975, 13 * 3600000); }, "HH12 AMPM", "01 PM", 5},
      {[] { return Date(737975); }, "DAY, D MONTH YYYY", "Sunday, 4 July 2021", 31},
      {[] { return Date(1); }, "YYYY-MM-DD DY", "0001-01-01 Mon", 14},
      {[] { return Date(738945); }, "DDD 'of' YYYY", "60 of 2024", 11},
      {[] { return Str("7/4/2021"); }, "Q RM", "3 VII", 6},
      {[] { return Null(bftDate); }, "YYYY", "NULL", 4},
      {[] { return Date(MaxDateNumber + 1); }, "YYYY", "'2958466' is not a valid date", 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask);
    TNode node = DateFn(doTOSTRING, c.Value(), c.Mask);
    EXPECT_EQ(EvalOrError(*node), c.Expected);
    EXPECT_EQ(node->GetDataSize(), c.Size);
    // GetDataValue may raise, so Outcome guards the call. A NULL result has no text to check.
    const bool gaveText = Outcome([&] { node->GetDataValue(); }) == "ok" && c.Expected != "NULL";
    if (gaveText) {
      EXPECT_EQ(node->GetDataValue().DataType, bftVarchar);
      EXPECT_LE(static_cast<int32_t>(c.Expected.size()), c.Size);
    }
  }
}

// Puts the class library's clock back when the test ends.
class TFixedClock {
 public:
  // Replaces the clock with one that always returns now, until the destructor passes an empty
  // function.
  explicit TFixedClock(TDateTime now) {
    SetClock([now] { return now; });
  }
  ~TFixedClock() { SetClock({}); }
};

TEST(ExprDate, CurrentMomentComesFromTheClock) {
  // 2024-02-29 13:45:30.250
  TFixedClock clock(EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250));
  // (13*60+45)*60+30 = 49530 seconds, so the moment is 49530250 ms into the day.
  const int32_t msecs = ((13 * 60 + 45) * 60 + 30) * 1000 + 250;
  TNode sysdate = DateFn(doSYSDATE, nullptr);
  EXPECT_EQ(Eval(*sysdate), "datetime:738945," + std::to_string(msecs));
  TNode currentDate = DateFn(doCURRENT_DATE, nullptr);
  EXPECT_EQ(Eval(*currentDate), "date:738945");
  TNode currentTime = DateFn(doCURRENT_TIME, nullptr);
  EXPECT_EQ(Eval(*currentTime), "time:" + std::to_string(msecs));
  // Each evaluation reads the clock anew.
  SetClock([] { return EncodeDate(1, 1, 1); });
  EXPECT_EQ(Eval(*currentDate), "date:1");
  EXPECT_EQ(Eval(*sysdate), "datetime:1,0");
}

}  // namespace
