// Number, currency and boolean conversions: tables with their boundaries and failing inputs.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/Convert.h"
#include "platform/SysUtils.h"

namespace {

// Hexadecimal text, whether marked by "$", "x" or "0x" in either case, is read as a 32-bit
// pattern, so "$FFFFFFFF" gives -1 and "$80000000" gives INT32_MIN, while decimal text must fit
// the signed range from INT32_MIN to INT32_MAX.
TEST(Convert, StrToIntAcceptsDecimalAndHexadecimal) {
  struct Row {
    const char* Text;
    int32_t Value;
  };
  const Row rows[] = {
      {"0", 0},           {"42", 42},           {"  12", 12},        {"+7", 7},          {"-15", -15},
      {"007", 7},         {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"$FF", 255},       {"$ff", 255},         {"x10", 16},         {"X10", 16},        {"0x1A", 26},
      {"0X1a", 26},       {"-$10", -16},        {"$7FFFFFFF", INT32_MAX}, {"$FFFFFFFF", -1}, {"$80000000", INT32_MIN},
  };
  for (const Row& r : rows) {
    int32_t v = 0;
    // TryStrToInt and StrToInt are checked against the same row, so both parse alike.
    EXPECT_TRUE(TryStrToInt(r.Text, v)) << r.Text;
    EXPECT_EQ(v, r.Value) << r.Text;
    EXPECT_EQ(StrToInt(r.Text), r.Value) << r.Text;
  }
}

// Only leading spaces are skipped: "\t12", a trailing "12 " and an inner "1 2" all fail.
// "$100000000" needs 33 bits and fails, while "$FFFFFFFF" in the table above is accepted.
TEST(Convert, StrToIntRefusesEverythingElse) {
  for (const char* text : {"", " ", "-", "+", "12 ", "1 2", "\t12", "2147483648", "-2147483649", "1.5", "1e3", "12a",
                           "$", "0x", "$G", "$100000000", "--1", "99999999999999999999", "\xB9"}) {
    // The 77 is a marker: a failed TryStrToInt must leave its output untouched.
    int32_t v = 77;
    EXPECT_FALSE(TryStrToInt(text, v)) << text;
    EXPECT_EQ(v, 77) << text;
    // Each refused text yields the default of StrToIntDef instead of an exception.
    EXPECT_EQ(StrToIntDef(text, -5), -5) << text;
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid integer value");
    }
  }
}

// The same hexadecimal wrap applies at 64 bits ("$FFFFFFFFFFFFFFFF" gives -1), and "$100000000",
// refused as a 32-bit value, fits here.
TEST(Convert, StrToInt64Boundaries) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("$100000000"), 0x100000000);
  EXPECT_EQ(StrToInt64(" -42"), -42);
  int64_t v = 0;
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", v));
  EXPECT_FALSE(TryStrToInt64("-9223372036854775809", v));
  EXPECT_FALSE(TryStrToInt64("$10000000000000000", v));
  EXPECT_EQ(StrToInt64Def("x", 3), 3);
  // A thousands separator is not part of the integer syntax.
  EXPECT_THROW(StrToInt64("1,000"), EConvertError);
}

// Unlike integers, floats allow spaces on both sides, a bare leading or trailing point and an
// exponent. An exponent far below the range rounds to 0 ("1e-400") instead of failing, and 30
// digits round to the nearest double.
TEST(Convert, StrToFloatReadsTheFixedSyntax) {
  struct Row {
    const char* Text;
    double Value;
  };
  const Row rows[] = {
      {"1.5", 1.5},       {" 1.5 ", 1.5},   {"-0.25", -0.25},   {".5", 0.5},      {"5.", 5.0},
      {"+3", 3.0},        {"1e3", 1000.0},  {"1E-5", 1e-5},     {"2.5e+2", 250.0}, {"0.1", 0.1},
      {"007.50", 7.5},    {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1e-400", 0.0},    {"0e999999", 0.0}, {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const Row& r : rows) {
    double v = -1;
    EXPECT_TRUE(TryStrToFloat(r.Text, v)) << r.Text;
    EXPECT_EQ(v, r.Value) << r.Text;
  }
  // A negative zero keeps its sign bit rather than becoming +0.
  EXPECT_TRUE(std::signbit(StrToFloat("-0")));
}

// Overflow ("1e400", "-1e309") fails, unlike underflow. INF and NAN text are refused even though
// FloatToStr writes them, and the comma is refused under the default separator.
TEST(Convert, StrToFloatRefusesOtherText) {
  for (const char* text : {"", " ", ".", "-", "e5", "1e", "1e+", "1,5", "1,000.5", "INF", "NAN", "inf", "1e400",
                           "-1e309", "--1", "1.5.2", "1 5", "0x10", "$10", "1.5f"}) {
    double v = 9;
    EXPECT_FALSE(TryStrToFloat(text, v)) << text;
    EXPECT_EQ(v, 9) << text;
    try {
      StrToFloat(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid floating point value");
    }
  }
}

// FloatToStr rounds the largest doubles to 15 digits, above the double range; that text and
// anything up to it read back as the largest double, anything beyond still fails.
TEST(Convert, TextOfTheLargestDoublesReadsBack) {
  // The loop walks down from kMax with nextafter, so it covers the four largest doubles and their
  // negatives. All of them print the same 15-digit text, and that text reads back as kMax, so the
  // three smaller ones do not round-trip exactly.
  constexpr double kMax = std::numeric_limits<double>::max();
  double value = kMax;
  for (int i = 0; i < 4; ++i) {
    for (double v : {value, -value}) {
      const std::string text = FloatToStr(v);
      EXPECT_EQ(text, v > 0 ? "1.79769313486232E308" : "-1.79769313486232E308");
      EXPECT_EQ(StrToFloat(text), v > 0 ? kMax : -kMax) << text;
    }
    value = std::nextafter(value, 0.0);
  }
  // A Value of 0 marks a refused row; no accepted row here has 0 as its value.
  const struct {
    std::string Text;
    double Value;  // 0: refused
  } rows[] = {
      {"1.79769313486232E308", kMax},
      {"-1.79769313486232e+308", -kMax},
      {"1.7976931348623158e308", kMax},
      {"179769313486232" + std::string(294, '0') + ".0", kMax},
      {"0.179769313486232E309", kMax},
      {"1.797693134862320000E308", kMax},
      {"1.797693134862321E308", 0},
      {"1.79769313486233E308", 0},
      {"-1.79769313486233E308", 0},
      {"1.8E308", 0},
      {"2E308", 0},
      {"1E309", 0},
  };
  for (const auto& r : rows) {
    double v = 9;
    EXPECT_EQ(TryStrToFloat(r.Text, v), r.Value != 0) << r.Text;
    // On refusal the marker 9 must survive, as in the integer tests.
    EXPECT_EQ(v, r.Value != 0 ? r.Value : 9) << r.Text;
  }
}

// The second argument replaces the decimal separator, and "." is then refused.
TEST(Convert, StrToFloatWithAnotherDecimalSeparator) {
  EXPECT_EQ(StrToFloat("1,5", ','), 1.5);
  EXPECT_THROW(StrToFloat("1.5", ','), EConvertError);
  EXPECT_EQ(StrToFloat("-2,5e1", ','), -25.0);
}

// Locales missing on the host are skipped because setlocale returns null for them. The final reset
// to "C" matters because the locale is process-wide and would otherwise carry into later tests.
TEST(Convert, NumbersIgnoreTheProcessLocale) {
  for (const char* name : {"de_DE.UTF-8", "tr_TR.UTF-8", "C"}) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(StrToFloat("1.5"), 1.5);
    EXPECT_THROW(StrToFloat("1,5"), EConvertError);
    EXPECT_EQ(FloatToStr(1234.5), "1234.5");
    EXPECT_EQ(CurrToStr(StrToCurr("-1.25")), "-1.25");
    EXPECT_EQ(StrToInt("1234"), 1234);
  }
  std::setlocale(LC_ALL, "C");
}

// The text has at most 15 significant digits and switches to exponent form from 1E15 up and below
// 0.0001. The exponent has no plus sign or leading zeros, and negative zero prints as "0".
TEST(Convert, FloatToStrGeneralFormat) {
  struct Row {
    long double Value;
    const char* Text;
  };
  const Row rows[] = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {1.5L, "1.5"},
      {-2.5L, "-2.5"},
      {100.0L, "100"},
      {0.1, "0.1"},  // the double nearest to 0.1
      {1.0L / 3, "0.333333333333333"},
      {2.0L / 3, "0.666666666666667"},
      {1e14L, "100000000000000"},
      {999999999999999.0L, "999999999999999"},
      {1e15L, "1E15"},
      {1e20L, "1E20"},
      {1.5e-7L, "1.5E-7"},
      {1e-5L, "1E-5"},
      {0.0001L, "0.0001"},
      {123456789012345678.0L, "1.23456789012346E17"},
      {std::numeric_limits<long double>::infinity(), "INF"},
      {-std::numeric_limits<long double>::infinity(), "-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const Row& r : rows) EXPECT_EQ(FloatToStr(r.Value), r.Text) << r.Text;
}

// Currency keeps an int64 count of ten-thousandths. "0.00015" is 1.5 units and rounds to even 2,
// "0.00005" is 0.5 and rounds to 0, and a digit string just under half stays 0 however long it is.
TEST(Convert, StrToCurrRoundsExactlyToFourDecimalsHalvesToEven) {
  struct Row {
    const char* Text;
    int64_t Raw;
  };
  const Row rows[] = {
      {"0", 0},
      {"1", 10000},
      {"1.5", 15000},
      {" -12.3456 ", -123456},
      {"1.23456", 12346},   // above half
      {"0.00005", 0},       // half: to even
      {"0.00015", 2},       // half: to even
      {"0.000150001", 2},
      {"-0.00015", -2},
      {"-0.00005", 0},
      {"0.000049999999999999999999", 0},
      {"1e3", 10000000},
      {"1.5e-4", 2},
      {"922337203685477.5807", INT64_MAX},
      {"-922337203685477.5808", INT64_MIN},
      {"922337203685477.58074", INT64_MAX},
  };
  for (const Row& r : rows) {
    Currency c;
    EXPECT_TRUE(TryStrToCurr(r.Text, c)) << r.Text;
    EXPECT_EQ(c.Raw(), r.Raw) << r.Text;
  }
  // These are one unit past either end of the range, a tail (…58075) that rounds up past
  // INT64_MAX, and "1e15", which would need 10^19 units, above INT64_MAX (about 9.22e18).
  for (const char* text : {"922337203685477.5808", "-922337203685477.5809", "922337203685477.58075", "1e15", "1e999",
                           "", "$1", "1,5", "abc"}) {
    // The raw value 5 checks that a failed TryStrToCurr leaves its output as it was.
    Currency c = Currency::FromRaw(5);
    EXPECT_FALSE(TryStrToCurr(text, c)) << text;
    EXPECT_EQ(c.Raw(), 5);
    try {
      StrToCurr(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EConvertError& e) {
      // Currency errors use the floating-point message, not one of their own.
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid floating point value");
    }
  }
  // A tiny exponent rounds to zero, while "1e999" in the refused list overflows.
  EXPECT_EQ(StrToCurr("1e-999").Raw(), 0);
}

// CurrToStr drops trailing zeros of the four decimals. FromDouble rounds to the nearest unit, as
// the 4.88 → 5 and -0.61 → -1 rows show.
TEST(Convert, CurrencyToTextAndFromNumbers) {
  struct Row {
    int64_t Raw;
    const char* Text;
  };
  const Row rows[] = {
      {0, "0"}, {10000, "1"}, {15000, "1.5"}, {12345, "1.2345"}, {-1, "-0.0001"}, {1000, "0.1"},
      {INT64_MAX, "922337203685477.5807"}, {INT64_MIN, "-922337203685477.5808"},
  };
  for (const Row& r : rows) EXPECT_EQ(CurrToStr(Currency::FromRaw(r.Raw)), r.Text);
  EXPECT_EQ(Currency::FromDouble(1.5).Raw(), 15000);
  EXPECT_EQ(Currency::FromDouble(-0.125).Raw(), -1250);
  EXPECT_EQ(Currency::FromDouble(0.00048828125).Raw(), 5);  // 4.8828125 ten-thousandths
  EXPECT_EQ(Currency::FromDouble(-0.25 / 4096).Raw(), -1);   // -0.6103515625 ten-thousandths
  EXPECT_DOUBLE_EQ(Currency::FromRaw(-25).ToDouble(), -0.0025);
  EXPECT_EQ(Currency::FromInt(-7).Raw(), -70000);
  EXPECT_THROW(Currency::FromDouble(std::nan("")), EInvalidOp);
  EXPECT_THROW(Currency::FromDouble(1e15), EInvalidOp);
  // INT64_MAX / 1000 is about 9.22e15, and times 10000 units that is about 9.22e19, above the
  // int64 range.
  EXPECT_THROW(Currency::FromInt(INT64_MAX / 1000), EIntOverflow);
  EXPECT_LT(Currency::FromRaw(-1), Currency());
}

// IntToHex treats the width as a minimum (a 2-digit request on 0xABCDEF keeps all 6 digits) and
// prints negatives as 64-bit patterns.
TEST(Convert, IntegerAndBooleanText) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToStr(7), "7");
  EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(BoolToStr(true, true), "True");
  EXPECT_EQ(BoolToStr(false, true), "False");
  // Without the second argument, true is written as "-1".
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false, false), "0");
  struct Row {
    const char* Text;
    bool Value;
  };
  // Numbers are accepted and any nonzero value counts as true, for example "2.5". Spaces around a
  // number are allowed.
  for (const Row& r : {Row{"True", true}, Row{"true", true}, Row{"FALSE", false}, Row{"0", false}, Row{"-1", true},
                       Row{"2.5", true}, Row{" 0 ", false}}) {
    EXPECT_EQ(StrToBool(r.Text), r.Value) << r.Text;
  }
  bool b = true;
  EXPECT_FALSE(TryStrToBool("yes", b));
  EXPECT_FALSE(TryStrToBool("", b));
  // Both failed TryStrToBool calls left b at its earlier true.
  EXPECT_TRUE(b);
  EXPECT_THROW(StrToBool("Truth"), EConvertError);
}

TEST(Convert, FixedFormatSettings) {
  const TFormatSettings& fs = FormatSettings();
  EXPECT_EQ(fs.DecimalSeparator, '.');
  EXPECT_EQ(fs.ThousandSeparator, ',');
  EXPECT_EQ(fs.DateSeparator, '/');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(fs.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(fs.TwoDigitYearCenturyWindow, 50);
  // The name arrays are indexed from zero, so index 8 is the ninth month and index 0 is Sunday.
  EXPECT_EQ(fs.LongMonthNames[8], "September");
  EXPECT_EQ(fs.ShortDayNames[0], "Sun");
}

}  // namespace
