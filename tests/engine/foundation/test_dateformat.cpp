/*
 * Tests the date mask formatter end to end: looking up reserved words, splitting a mask into word
 * and literal-text tokens, writing a date-time as text, reading text back into a date-time, and
 * the errors for bad input. Further tests cover the largest text a mask can produce and the two
 * day-of-week helpers. The helpers below build values from calendar parts and compare results to
 * the millisecond. The token tests read DebugGetTokenList, which numbers tokens from 1, gives each
 * one's kind and its text as written, and ends every entry with CR LF.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/foundation/VLMDateFormat.h"
#include "engine/foundation/VLMException.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace {

// A date-time is whole days plus a fraction of a day, so adding EncodeDate's day number to
// EncodeTime's fraction gives the instant, e.g. At(2008, 3, 5, 12) is the 2008-03-05 day number
// plus 0.5.
TDateTime At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0,
             uint16_t ms = 0) {
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// With no date part this is day zero plus the time fraction, which is what the reader returns for
// masks that have only time words.
TDateTime TimeOnly(uint16_t h, uint16_t mi, uint16_t s = 0, uint16_t ms = 0) {
  return EncodeTime(h, mi, s, ms);
}

// Two date-times are the same instant to the millisecond.
void ExpectSameInstant(TDateTime actual, TDateTime expected) {
  // Compares whole days and milliseconds of the day separately through the time stamp, so
  // floating-point differences smaller than a millisecond in the day fraction do not fail a round
  // trip.
  const TTimeStamp a = DateTimeToTimeStamp(actual), e = DateTimeToTimeStamp(expected);
  EXPECT_EQ(a.Date, e.Date);
  EXPECT_EQ(a.Time, e.Time);
}

}  // namespace

TEST(DateFormatMask, WordTableAndLookup) {
  // The longest word is five letters, so a scanner never needs to look further ahead than that.
  // Lookup ignores case ("hh24") but needs the whole word: the prefix "MONT" and the empty string
  // both fall back to literal text.
  EXPECT_EQ(DateFormatReservedWordsMaxLength, 5);
  EXPECT_EQ(DateFormatReservedWords[dfAMPM], "AMPM");
  EXPECT_EQ(TDateFormater::GetReservedWord("hh24"), dfHH24);
  EXPECT_EQ(TDateFormater::GetReservedWord("Month"), dfMONTH);
  EXPECT_EQ(TDateFormater::GetReservedWord("MONT"), dfText);
  EXPECT_EQ(TDateFormater::GetReservedWord(""), dfText);
}

// Longest match, case-insensitive, word text kept as written; quotes make literal text.
TEST(DateFormatMask, ParsesLongestWordsAndQuotedText) {
  struct Row {
    const char* mask;
    const char* tokens;
  };
  // "DDDD" is not a word, so the longest match takes DDD and leaves D. "Date" likewise yields D
  // plus the literal "ate". Double quotes also quote, so the apostrophe in "it's" stays literal.
  // An unclosed quote runs to the end of the mask, and "''" gives one empty text token.
  const Row rows[] = {
      {"DD.MM.YYYY",
       "1 <dfDD> = 'DD'\r\n2 <dfText> = '.'\r\n3 <dfMM> = 'MM'\r\n4 <dfText> = '.'\r\n"
       "5 <dfYYYY> = 'YYYY'\r\n"},
      {"monthMONm", "1 <dfMONTH> = 'month'\r\n2 <dfMON> = 'MON'\r\n3 <dfM> = 'm'\r\n"},
      {"HH24HH12HHH",
       "1 <dfHH24> = 'HH24'\r\n2 <dfHH12> = 'HH12'\r\n3 <dfHH> = 'HH'\r\n4 <dfH> = 'H'\r\n"},
      {"DDDD", "1 <dfDDD> = 'DDD'\r\n2 <dfD> = 'D'\r\n"},
      {"Date", "1 <dfD> = 'D'\r\n2 <dfText> = 'ate'\r\n"},
      {"'Week' DW", "1 <dfText> = 'Week'\r\n2 <dfText> = ' '\r\n3 <dfDW> = 'DW'\r\n"},
      {"\"it's\"YY", "1 <dfText> = 'it's'\r\n2 <dfYY> = 'YY'\r\n"},
      {"''", "1 <dfText> = ''\r\n"},
      {"YY'unclosed", "1 <dfYY> = 'YY'\r\n2 <dfText> = 'unclosed'\r\n"},
      {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mask);
    EXPECT_EQ(TDateFormater(r.mask).DebugGetTokenList(), r.tokens);
  }
}

TEST(DateFormatMask, FormatsEveryField) {
  struct Row {
    const char* mask;
    TDateTime value;
    const char* text;
  };
  // HH12 writes both 0 and 12 o'clock as 12, and 13:05 as 01. Words without doubling (H, N, S, Z)
  // write no leading zero. DW counts Monday as 1, so Sunday 2008-03-09 is 7. Q is the quarter, so
  // November gives 4. DDD is the day of the year: 366 on the last day of leap year 2008, 365 in
  // 2007. RM is the Roman month, and YEAR pads to four digits like YYYY.
  const Row rows[] = {
      {"DD.MM.YYYY", At(2008, 3, 5), "05.03.2008"},
      {"D/M/YY", At(2008, 3, 5), "5/3/08"},
      {"HH12:NN AMPM", TimeOnly(12, 30), "12:30 PM"},
      {"HH12:NN AMPM", TimeOnly(0, 30), "12:30 AM"},
      {"HH12:NN AMPM", TimeOnly(13, 5), "01:05 PM"},
      {"H12 H HH24 H24", TimeOnly(23, 0), "11 11 23 23"},
      {"HH24:N:S", TimeOnly(7, 4, 9), "07:4:9"},
      {"SS.ZZZ Z", TimeOnly(0, 0, 5, 7), "05.007 7"},
      {"RM", At(2008, 4, 1), "IV"},
      {"RM RM", At(2008, 12, 1) + 0, "XII XII"},
      {"'Week' DW", At(2008, 3, 5), "Week 3"},
      {"DW", At(2008, 3, 9), "7"},  // a Sunday
      {"DAY, DD MONTH YYYY", At(2008, 3, 5), "Wednesday, 05 March 2008"},
      {"DY MON Q", At(2008, 11, 30), "Sun Nov 4"},
      {"DDD", At(2008, 12, 31), "366"},
      {"DDD", At(2007, 12, 31), "365"},
      {"YYYY YEAR YY", At(5, 1, 2), "0005 0005 05"},
      {"\"DD\" DD", At(2008, 3, 5), "DD 05"},
      {"", At(2008, 3, 5), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mask);
    EXPECT_EQ(TDateFormater(r.mask).ToString(r.value), r.text);
  }
}

TEST(DateFormatMask, FormattingRefusesValuesThatAreNoDate) {
  const TDateFormater mask("DD MONTH YYYY");
  // NaN fails inside the arithmetic as EInvalidOp, while finite values outside the calendar fail
  // conversion. -693593 is 0001-01-01 counted in days from day zero, the lowest value that
  // formats.
  EXPECT_THROW(mask.ToString(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
  EXPECT_THROW(mask.ToString(-700000.0), EConvertError);  // before 0001-01-01
  EXPECT_THROW(mask.ToString(3000000.0), EConvertError);  // after 9999-12-31
  EXPECT_EQ(mask.ToString(-693593.0), "01 January 0001");
}

TEST(DateFormatMask, ReadsDatesAndTimes) {
  struct Row {
    const char* mask;
    const char* text;
    TDateTime value;
  };
  // Two-digit years pivot at 30: 29 reads as 2029, 30 as 1930. ZZZ takes its digits as a count, so
  // ".9" is 9 ms, not 900. In "Q YYYY D", quarter 2 sets April and D the day, giving 2008-04-07.
  // DDD and DW are read but the date comes from the DD.MM.YYYY fields. With AMPM, 12 AM reads as
  // hour 0, while both 00 PM and 12 PM read as 12.
  const Row rows[] = {
      {"DD.MM.YY", "05.03.08", At(2008, 3, 5)},
      {"DD.MM.YY", "05.03.99", At(1999, 3, 5)},
      {"DD.MM.YY", "05.03.29", At(2029, 3, 5)},
      {"DD.MM.YY", "05.03.30", At(1930, 3, 5)},
      {"D/M/YYYY", "5/3/2008", At(2008, 3, 5)},
      {"HH24:NN", "10:15", TimeOnly(10, 15)},
      {"HH24:NN:SS.ZZZ", "23:59:58.9", TimeOnly(23, 59, 58, 9)},
      {"DD-RM-YYYY", "05-IV-2008", At(2008, 4, 5)},
      {"DD-RM-YYYY", "05-xii-2008", At(2008, 12, 5)},
      {"Q YYYY D", "2 2008 7", At(2008, 4, 7)},
      // names are matched in the input, whatever the length of the mask word
      {"DD MONTH YYYY", "05 September 2008", At(2008, 9, 5)},
      {"DD MONTH YYYY", "05 may 2008", At(2008, 5, 5)},
      {"DAY, DD MON YYYY", "Wednesday, 05 Mar 2008", At(2008, 3, 5)},
      {"DY DD MONTH YYYY", "WED 05 JUNE 2008", At(2008, 6, 5)},
      {"DDD DW DD.MM.YYYY", "65 3 05.03.2008", At(2008, 3, 5)},
      // the conventional 12-hour clock
      {"HH:NN AMPM", "12:30 PM", TimeOnly(12, 30)},
      {"HH:NN AMPM", "12:30 AM", TimeOnly(0, 30)},
      {"HH:NN AMPM", "00:30 PM", TimeOnly(12, 30)},
      {"HH:NN AMPM", "01:05 pm", TimeOnly(13, 5)},
      {"HH:NN AMPM", "11:59 am", TimeOnly(11, 59)},
      {"AMPM HH12", "PM 3", TimeOnly(15, 0)},  // AM/PM before the hour
      {"YYYY", "2008", 0.0},                   // no month or day: day zero
      {"", "anything", 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.mask) + " / " + r.text);
    ExpectSameInstant(TDateFormater(r.mask).ToDate(r.text), r.value);
  }
}

TEST(DateFormatMask, ReadingBadTextRaises) {
  // The first check pins the native code and the full message for an unknown AM/PM word. The rows
  // after it only require EConvertError.
  try {
    TDateFormater("HH AMPM").ToDate("07 XM");
    FAIL() << "no exception";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30129);
    EXPECT_EQ(e.Message(), "AM/PM word expected, but 'XM' found - Native error: 30129");
  }
  struct Row {
    const char* mask;
    const char* text;
  };
  // Rows cover non-digits, impossible calendar dates and times, input that ends early, a sign, an
  // abbreviated name that is neither the full nor the short form ("Sept"), malformed or empty
  // Roman numerals, and quarters outside 1 to 4.
  const Row rows[] = {
      {"DD.MM.YYYY", "ab.03.2008"},  // not a number
      {"DD.MM.YYYY", "31.02.2008"},  // no such date
      {"DD.MM.YYYY", "05.03"},       // input ends early
      {"DD.MM.YYYY", "-1.03.2008"},  // negative
      {"HH24:NN", "25:00"},          // no such time
      {"HH24:NN", "10:60"},
      {"DD MONTH YYYY", "05 Sept 2008"},
      {"DY", "Xyz"},
      {"RM", "IIII"},
      {"RM", "XIV"},
      {"RM", ""},
      {"Q", "5"},
      {"Q", "0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.mask) + " / " + r.text);
    EXPECT_THROW(TDateFormater(r.mask).ToDate(r.text), EConvertError);
  }
}

// What ToString writes, ToDate reads back, for every hour of the day (midnight and noon
// included) and for the longest names.
TEST(DateFormatMask, ReadsBackWhatItWrites) {
  // The masks mix padded and unpadded numbers, 12- and 24-hour clocks, day and month names, Roman
  // months, two-digit years and quoted text. Each written text must read back to the same instant
  // and fit within GetStringMaxSize.
  const char* masks[] = {
      "YYYY-MM-DD HH24:NN:SS.ZZZ",
      "DAY DD MONTH YYYY HH12:NN:SS.Z AMPM",
      "DY, D MON YY H:N:S.ZZZ AMPM",
      "DD.RM.YEAR H24.NN.SS.ZZZ DW DDD",
      "'at' HH:NN:SS.ZZZ AMPM 'on' MM/DD/YYYY",
  };
  // 1930 and 2029 sit at the two ends of the two-digit-year window, so the "YY" mask still reads
  // back the same century. Looping over all 24 hours passes through midnight and noon on the
  // 12-hour clock.
  const TDateTime days[] = {At(2008, 9, 17), At(1999, 12, 31), At(2029, 2, 28), At(1930, 1, 1)};
  for (const char* m : masks) {
    const TDateFormater mask(m);
    for (TDateTime day : days) {
      for (uint16_t hour = 0; hour < 24; ++hour) {
        const TDateTime value = day + EncodeTime(hour, 7, 9, 42);
        const std::string text = mask.ToString(value);
        SCOPED_TRACE(std::string(m) + " / " + text);
        ExpectSameInstant(mask.ToDate(text), value);
        EXPECT_LE(static_cast<int32_t>(text.size()), mask.GetStringMaxSize());
      }
    }
  }
}

TEST(DateFormatMask, MaxSizeCoversTheLongestNames) {
  // Each word adds its widest output and each literal its length. For example, 3 + 1 + 3 + 1 + 1 +
  // 1 + 4 + 1 + 3 + 1 + 3 + 1 + 3 is DY, MON, Q, RM at its widest, DDD, ZZZ and Z, with one for
  // each space. An empty mask gives 0.
  EXPECT_EQ(TDateFormater("DD.MM.YYYY").GetStringMaxSize(), 10);
  EXPECT_EQ(TDateFormater("DAY MONTH").GetStringMaxSize(), 12 + 1 + 9);
  EXPECT_EQ(TDateFormater("DY MON Q RM DDD ZZZ Z").GetStringMaxSize(),
            3 + 1 + 3 + 1 + 1 + 1 + 4 + 1 + 3 + 1 + 3 + 1 + 3);
  EXPECT_EQ(TDateFormater("'Week' DW AMPM").GetStringMaxSize(), 4 + 1 + 2 + 1 + 2);
  EXPECT_EQ(TDateFormater("").GetStringMaxSize(), 0);
  // September has the longest month name and noon selects PM, so these masks write near their
  // limit.
  const TDateTime longest = At(2008, 9, 17, 12);  // a Wednesday in September
  for (const char* m : {"MONTH", "DAY", "DAY DD MONTH YYYY HH:NN AMPM", "DY MON"}) {
    const TDateFormater mask(m);
    EXPECT_LE(static_cast<int32_t>(mask.ToString(longest).size()), mask.GetStringMaxSize()) << m;
  }
}

TEST(DateFormatMask, DaysOfTheWeek) {
  struct Row {
    TDateTime value;
    int32_t mondayFirst, sundayFirst;
  };
  // VLMDayOfTheWeek counts from Monday as 1, VLMDayOfWeek from Sunday as 1. Day zero is
  // 1899-12-30. For -1.25 the row expects 1899-12-29 06:00, so a negative value's fraction is read
  // as time after the earlier day, not before day -1.
  const Row rows[] = {
      {At(2008, 3, 5), 3, 4},          // Wednesday
      {At(2008, 3, 9, 23, 59), 7, 1},  // Sunday
      {At(1, 1, 1), 1, 2},             // Monday, day 1
      {0.0, 6, 7},                     // 1899-12-30, Saturday
      {-1.25, 5, 6},                   // 1899-12-29 06:00, Friday
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(VLMDayOfTheWeek(r.value), r.mondayFirst);
    EXPECT_EQ(VLMDayOfWeek(r.value), r.sundayFirst);
  }
  // DayNames starts with Sunday at index 0, and MonthNames is zero-based, so index 11 is December.
  EXPECT_EQ(DayNames[0], "Sunday");
  EXPECT_EQ(MonthNames[11], "December");
}
