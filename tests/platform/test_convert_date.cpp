// Date and time text: reading (StrToDate/Time/DateTime) and writing (DateToStr, FormatDateTime),
// with the clock pinned so that two-digit years and month/day dates do not depend on today.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/Convert.h"
#include "platform/SysUtils.h"

namespace {

// The clock is pinned at 2024-06-15 09:00 for every test, so the current year and the
// two-digit-year window are fixed. TearDown clears the clock with an empty function and puts the
// locale back to "C".
class DateText : public testing::Test {
 protected:
  void SetUp() override {
    // With a window of 50, 2024 - 50 gives 1974, so two-digit years map into 1974..2073.
    SetClock([] { return EncodeDate(2024, 6, 15) + EncodeTime(9, 0, 0, 0); });
  }
  void TearDown() override {
    SetClock({});
    std::setlocale(LC_ALL, "C");
  }

  // These are shorthands that keep the table rows short; T's seconds and milliseconds default to
  // 0.
  static TDateTime D(uint16_t y, uint16_t m, uint16_t d) { return EncodeDate(y, m, d); }
  static TDateTime T(uint16_t h, uint16_t n, uint16_t s = 0, uint16_t ms = 0) { return EncodeTime(h, n, s, ms); }
};

// Parts are month, day, year, with spaces allowed around each. A one- or two-digit year goes
// through the window, so "1" gives 2001. Day 0 of TDateTime is 12/30/1899.
TEST_F(DateText, StrToDateReadsMonthDayYear) {
  struct Row {
    const char* Text;
    TDateTime Value;
  };
  const Row rows[] = {
      {"3/5/2008", D(2008, 3, 5)},
      {" 3 / 5 / 2008 ", D(2008, 3, 5)},
      {"03/05/2008", D(2008, 3, 5)},
      {"3/5/2008/", D(2008, 3, 5)},  // a trailing separator is allowed
      {"12/31/99", D(1999, 12, 31)},  // window: 1974 to 2073 for the year 2024
      {"1/1/74", D(1974, 1, 1)},
      {"1/1/73", D(2073, 1, 1)},
      {"1/1/30", D(2030, 1, 1)},
      {"1/1/0099", D(99, 1, 1)},      // four digits: the year as written
      {"1/1/1", D(2001, 1, 1)},
      {"1/1/0", D(2000, 1, 1)},
      {"3/5", D(2024, 3, 5)},         // the current year
      {"2/29/2000", D(2000, 2, 29)},
      {"12/30/1899", 0.0},
      {"1/1/0001", D(1, 1, 1)},
      {"12/31/9999", D(9999, 12, 31)},
  };
  for (const Row& r : rows) {
    TDateTime v = -1;
    EXPECT_TRUE(TryStrToDate(r.Text, v)) << r.Text;
    EXPECT_EQ(v, r.Value) << r.Text;
  }
  // Impossible days are refused (1900 is not a leap year), as are months or days out of range,
  // other separators, trailing text or a time, and years beyond four digits.
  for (const char* text : {"", "3", "3/", "3/5/", "2/30/2008", "2/29/1900", "13/1/2008", "0/1/2008", "1/0/2008",
                           "3-5-2008", "3/5/2008x", "3/5/2008 10", "3/5/12345", "1/1/10000", "a/b/c",
                           "3.5.2008"}) {
    TDateTime v = 7;
    EXPECT_FALSE(TryStrToDate(text, v)) << text;
    EXPECT_EQ(v, 7);
    try {
      StrToDate(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid date");
    }
  }
}

// AM/PM may come before or after the time, in either case and with or without a space. 12 AM is 0
// and 12 PM is 0.5 (noon), and up to three fractional digits of a second are accepted.
TEST_F(DateText, StrToTimeReadsHoursMinutesSecondsAndAmPm) {
  struct Row {
    const char* Text;
    TDateTime Value;
  };
  const Row rows[] = {
      {"10:15", T(10, 15)},
      {"10", T(10, 0)},
      {" 1:05:09 PM ", T(13, 5, 9)},
      {"1:05:09pm", T(13, 5, 9)},
      {"12:00 AM", 0.0},
      {"12:00 PM", 0.5},
      {"12:30 am", T(0, 30)},
      {"PM 3:00", T(15, 0)},
      {"3 pm", T(15, 0)},
      {"23:59:59", T(23, 59, 59)},
      {"10:15:30.5", T(10, 15, 30, 500)},   // a decimal fraction of a second
      {"10:15:30.25", T(10, 15, 30, 250)},
      {"10:15:30.007", T(10, 15, 30, 7)},
      {"0:00", 0.0},
  };
  for (const Row& r : rows) {
    TDateTime v = -1;
    EXPECT_TRUE(TryStrToTime(r.Text, v)) << r.Text;
    EXPECT_EQ(v, r.Value) << r.Text;
  }
  // With AM/PM the hour must be 1..12, so "13:00 PM" and "0:30 AM" fail. A fourth fractional
  // digit, a dangling separator and a second AM/PM are refused too.
  for (const char* text : {"", "PM", "13:00 PM", "0:30 AM", "24:00", "10:60", "10:15:60", "10:", "10:15:",
                           "10:15:30.", "10:15:30.2500", "10:15 XM", "10:15 AMX", "10.15", "-1:00", "1:00 PM PM"}) {
    TDateTime v = 7;
    EXPECT_FALSE(TryStrToTime(text, v)) << text;
    EXPECT_EQ(v, 7);
    try {
      StrToTime(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid time");
    }
  }
}

TEST_F(DateText, StrToDateTimeReadsADateAndAnOptionalTime) {
  EXPECT_EQ(StrToDateTime("3/5/2008 1:05:09 PM"), D(2008, 3, 5) + T(13, 5, 9));
  EXPECT_EQ(StrToDateTime("3/5/2008"), D(2008, 3, 5));
  EXPECT_EQ(StrToDateTime("3/5/2008 10"), D(2008, 3, 5) + T(10, 0));
  EXPECT_EQ(StrToDateTime("10:15"), T(10, 15));  // a time alone
  // Day -1 is 12/29/1899 and 6:00 is 0.25 of a day, so the value is -(1 + 0.25) = -1.25.
  EXPECT_EQ(StrToDateTime("12/29/1899 6:00 AM"), -1.25);  // before day 0 the time counts forward
  TDateTime v = 7;
  for (const char* text : {"3/5/2008 junk", "3/5/2008 25:00", "", "junk", "3/5/2008 10:15 XM"}) {
    // Each failure leaves v at the marker 7, including a valid date with bad trailing text.
    EXPECT_FALSE(TryStrToDateTime(text, v)) << text;
    EXPECT_EQ(v, 7);
  }
  try {
    StrToDateTime("3/5/2008 junk");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'3/5/2008 junk' is not a valid date and time");
  }
}

// DateTimeToStr appends the time only when it is nonzero at one-second precision, so a single
// millisecond still prints the date alone.
TEST_F(DateText, DateAndTimeToText) {
  struct Row {
    TDateTime Value;
    const char* Date;
    const char* Time;
    const char* DateTime;
  };
  const Row rows[] = {
      {D(2008, 3, 5), "3/5/2008", "12:00:00 AM", "3/5/2008"},
      {D(2008, 3, 5) + T(13, 5, 9), "3/5/2008", "1:05:09 PM", "3/5/2008 1:05:09 PM"},
      {D(2008, 12, 25) + 0.5, "12/25/2008", "12:00:00 PM", "12/25/2008 12:00:00 PM"},
      {D(2008, 3, 5) + T(0, 0, 0, 1), "3/5/2008", "12:00:00 AM", "3/5/2008"},  // milliseconds alone: no time
      {0.0, "12/30/1899", "12:00:00 AM", "12/30/1899"},
      {-1.25, "12/29/1899", "6:00:00 AM", "12/29/1899 6:00:00 AM"},
      {D(1, 1, 1), "1/1/0001", "12:00:00 AM", "1/1/0001"},
      {T(23, 59, 59, 999), "12/30/1899", "11:59:59 PM", "12/30/1899 11:59:59 PM"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(DateToStr(r.Value), r.Date);
    EXPECT_EQ(TimeToStr(r.Value), r.Time);
    EXPECT_EQ(DateTimeToStr(r.Value), r.DateTime);
  }
  // Writing and reading dates use the fixed settings, so installed locales must not change the
  // text.
  for (const char* name : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    EXPECT_EQ(DateTimeToStr(D(2008, 3, 5) + T(13, 5, 9)), "3/5/2008 1:05:09 PM") << name;
    EXPECT_EQ(StrToDate("3/5/2008"), D(2008, 3, 5)) << name;
  }
}

// No value carries milliseconds, because the text stops at seconds and they would not come back.
TEST_F(DateText, TextRoundTripsToTheSecond) {
  for (TDateTime v : {D(2008, 3, 5) + T(13, 5, 9), D(1999, 12, 31) + T(23, 59, 59), D(2024, 2, 29) + T(0, 0, 1),
                      D(1, 1, 1) + T(12, 0, 0), D(9999, 12, 31) + T(11, 59, 59)}) {
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v)), v) << DateTimeToStr(v);
  }
}

// Format letters are case-insensitive, "yyy" and longer give four digits, and an empty format acts
// like "c". Quoted text is copied, an unclosed quote runs to the end, and two adjacent quoted
// parts join with nothing between them.
TEST_F(DateText, FormatDateTimeLanguage) {
  const TDateTime v = D(2008, 3, 5) + T(13, 5, 9, 42);  // a Wednesday
  struct Row {
    const char* Format;
    const char* Text;
  };
  const Row rows[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2008-03-05 13:05:09.042"},
      {"YYYY-MM-DD HH:NN:SS", "2008-03-05 13:05:09"},
      {"d/m/yy", "5/3/08"},
      {"y", "08"},
      {"yyy", "2008"},
      {"dddd, mmmm d, yyyy", "Wednesday, March 5, 2008"},
      {"ddd mmm", "Wed Mar"},
      {"ddddd", "3/5/2008"},
      {"dddddd", "Wednesday, March 5, 2008"},
      {"c", "3/5/2008 1:05:09 PM"},
      {"", "3/5/2008 1:05:09 PM"},
      {"t", "1:05 PM"},
      {"tt", "1:05:09 PM"},
      {"h:mm", "13:05"},             // m after h is the minute
      {"hh:mm am/pm", "01:05 pm"},
      {"H:MM AM/PM", "1:05 PM"},
      {"h:mm a/p", "1:05 p"},
      {"h:mm A/P", "1:05 P"},
      {"h ampm", "1 PM"},
      {"m/d h:m", "3/5 13:5"},
      {"z zz zzz", "42 42 042"},
      {"'Week' d", "Week 5"},
      {"\"mm\" mm", "mm 03"},
      {"'unterminated", "unterminated"},
      {"aaaa aaa", "Wednesday Wed"},
      {"a", "a"},                    // an "a" that begins no field is text
      {"hh 'o''clock'", "13 oclock"},
      {"dd.mm.yyyy", "05.03.2008"},
      {"e g", "2008 A.D."},
      {"n:s", "5:9"},
      {"[x]", "[x]"},
  };
  for (const Row& r : rows) EXPECT_EQ(FormatDateTime(r.Format, v), r.Text) << r.Format;

  // In AMPM form midnight is 12 AM and noon 12 PM, while the 24-hour "hh" gives 00.
  EXPECT_EQ(FormatDateTime("h:nn AMPM", T(0, 30)), "12:30 AM");
  EXPECT_EQ(FormatDateTime("h:nn AMPM", T(12, 30)), "12:30 PM");
  EXPECT_EQ(FormatDateTime("hh:nn", T(0, 30)), "00:30");
  // As in DateTimeToStr, "c" leaves out a zero time.
  EXPECT_EQ(FormatDateTime("c", D(2008, 3, 5)), "3/5/2008");
  EXPECT_EQ(FormatDateTime("mmmm", D(2008, 9, 1)), "September");
  EXPECT_EQ(FormatDateTime("yyyy/m/d", -693594.0), "0000/0/0");  // before 0001-01-01: no date
  // NaN cannot be split into date and time, so it raises EInvalidOp instead of producing text.
  EXPECT_THROW(FormatDateTime("c", std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
}

// Passing settings replaces the fixed ones for this call only. "/" in the format takes the date
// separator, and month names are indexed from zero, so index 2 is the third month.
TEST_F(DateText, FormatDateTimeWithOtherSettings) {
  TFormatSettings german;
  german.DateSeparator = '.';
  german.ShortDateFormat = "dd/mm/yyyy";
  german.LongMonthNames[2] = "M\xE4rz";
  EXPECT_EQ(FormatDateTime("ddddd", D(2008, 3, 5), german), "05.03.2008");
  EXPECT_EQ(FormatDateTime("d. mmmm", D(2008, 3, 5), german), "5. M\xE4rz");
}

}  // namespace
