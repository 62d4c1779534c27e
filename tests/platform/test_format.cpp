/*
 * Checks Format, a printf-like formatter, against expected text and expected errors. The first
 * test builds a table of expected strings and Format results and compares them one by one. The
 * second wraps each bad call in a lambda so the throw happens inside the try, then checks the
 * EConvertError message. The third checks the width cap at its edge and a negative "*" width.
 * Format runs while each table is built, so an unexpected throw in the first table ends that whole
 * test instead of failing one case.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cstdint>
#include <string>

#include "platform/SysUtils.h"

namespace {

// Pairs the expected text with Format's output. Format has already run when the case is built.
struct FormatCase {
  std::string expected;
  std::string actual;
};

// Worked cases: "%.5d" with -5 pads the digits to five and puts the sign outside, giving "-00005".
// "%u" takes its range from the argument's type: int -1 gives 4294967295, int64_t -1 gives the
// 64-bit maximum. "%x" writes uppercase digits, and plain "%f" gives two decimals. In "%1:s %0:s
// %s", the unindexed "%s" takes the argument after the last indexed one (1), so the result is "b a
// b".
TEST(Format, SpecifiersWithWidthAndPrecision) {
  const FormatCase cases[] = {
      {"42", Format("%d", 42)},
      {"-42", Format("%d", -42)},
      {"00123", Format("%.5d", 123)},
      {"-00005", Format("%.5d", -5)},
      {"  123", Format("%5d", 123)},
      {"123  |", Format("%-5d|", 123)},
      {"9223372036854775807", Format("%d", INT64_MAX)},
      {"-9223372036854775808", Format("%d", INT64_MIN)},
      {"4294967295", Format("%u", -1)},
      {"18446744073709551615", Format("%u", int64_t{-1})},
      {"4294967295", Format("%u", 4294967295u)},
      {"FF", Format("%x", 255)},
      {"00FF", Format("%.4x", 255)},
      {"FFFFFFFF", Format("%x", -1)},
      {"abc", Format("%s", "abc")},
      {"ab", Format("%.2s", "abc")},
      {"   ab", Format("%5s", std::string("ab"))},
      {"ab   |", Format("%-5s|", "ab")},
      {"x", Format("%s", 'x')},
      {"3.14", Format("%f", 3.14159)},
      {"3.142", Format("%.3f", 3.14159)},
      {"-0.50", Format("%f", -0.5)},
      {"0.13", Format("%f", 0.125)},  // half away from zero on the decimal text
      {"2", Format("%.0f", 1.5)},
      {"1.00", Format("%f", 0.999)},
      {"1,234,567.89", Format("%n", 1234567.891)},
      {"$1,234.50", Format("%m", 1234.5)},
      {"($1.50)", Format("%m", -1.5)},
      {"1.23450000000000E+003", Format("%e", 1234.5)},
      {"1.2E-005", Format("%.2e", 0.000012)},
      {"0.00000000000000E+000", Format("%e", 0.0)},
      {"1234.5", Format("%g", 1234.5)},
      {"1E20", Format("%g", 1e20)},
      {"0.1", Format("%g", 0.1)},
      {"100%", Format("%d%%", 100)},
      {"b a", Format("%1:s %0:s", "a", "b")},
      {"b a b", Format("%1:s %0:s %s", "a", "b")},
      {"   7", Format("%*d", 4, 7)},
      {"ab", Format("%.*s", 2, "abcdef")},
      {"0000000000000000", Format("%p", static_cast<const void*>(nullptr))},
      {"no placeholders", Format("no placeholders")},
      {"Cannot open file. FileName = a.vdb, Mode = 32",
       Format("Cannot open file. FileName = %s, Mode = %d", "a.vdb", 32)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(Format, RefusesWrongOrMissingArguments) {
  const std::string invalid = "Format '%s' invalid or incompatible with argument";
  // The format text is kept only to label failures. The call is held in a std::function so it runs
  // inside the try below.
  struct Case {
    std::string format;
    std::string message;
    std::function<std::string()> call;
  };
  // Every message quotes the whole format string. A missing argument gets its own message, while a
  // type mismatch or unknown specifier gets the "invalid" one. The capped cases go past 1000000,
  // past the int range, or past 32 bits, and each is refused the same way.
  const Case cases[] = {
      {"%s", "Format '%s' invalid or incompatible with argument", [] { return Format("%s", 5); }},
      {"%d", "Format '%d' invalid or incompatible with argument", [] { return Format("%d", "x"); }},
      {"%d", "Format '%d' invalid or incompatible with argument", [] { return Format("%d", 1.5); }},
      {"%f", "Format '%f' invalid or incompatible with argument", [] { return Format("%f", 1); }},
      {"%x", "Format '%x' invalid or incompatible with argument", [] { return Format("%x", 'c'); }},
      {"% b", "Format '% b' invalid or incompatible with argument", [] { return Format("% b", 1); }},
      {"%q", "Format '%q' invalid or incompatible with argument", [] { return Format("%q", 1); }},
      {"abc %", "Format 'abc %' invalid or incompatible with argument", [] { return Format("abc %"); }},
      {"%d %d", "No argument for format '%d %d'", [] { return Format("%d %d", 1); }},
      {"%s", "No argument for format '%s'", [] { return Format("%s"); }},
      {"%*d", "Format '%*d' invalid or incompatible with argument", [] { return Format("%*d", "w", 1); }},
      // Widths, precisions and indexes are capped alike whether written or given by "*".
      {"%1000001d", "Format '%1000001d' invalid or incompatible with argument",
       [] { return Format("%1000001d", 1); }},
      {"%*d", "Format '%*d' invalid or incompatible with argument", [] { return Format("%*d", 1000001, 1); }},
      {"%*d", "Format '%*d' invalid or incompatible with argument", [] { return Format("%*d", 1LL << 31, 1); }},
      {"%*d", "Format '%*d' invalid or incompatible with argument", [] { return Format("%*d", 1LL << 40, 1); }},
      {"%*d", "Format '%*d' invalid or incompatible with argument",
       [] { return Format("%*d", uint64_t{1} << 63, 1); }},
      {"%.*s", "Format '%.*s' invalid or incompatible with argument", [] { return Format("%.*s", 1LL << 40, "x"); }},
      {"%.*d", "Format '%.*d' invalid or incompatible with argument",
       [] { return Format("%.*d", 4294967295u + 1ULL, 1); }},
      {"%*:d", "Format '%*:d' invalid or incompatible with argument", [] { return Format("%*:d", 1LL << 40, 1); }},
  };
  // A call that returns is recorded and the loop goes on. An exception other than EConvertError is
  // not caught here, so it ends the test.
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(c.message, e.Message()) << c.format;
    }
  }
}

// The cap is inclusive, and a negative width from "*" pads nothing, however large.
TEST(Format, StarWidthAtTheCapAndBelowZero) {
  // The width 1000000 is exactly at the cap, so the padded text is exactly that long. The
  // precision case reaches the same length with leading zeros.
  EXPECT_EQ(Format("%*d", 1000000, 7).size(), 1000000u);
  EXPECT_EQ(Format("%.*d", 1000000, 7).size(), 1000000u);
  // Unlike the positive 1LL << 40 that is refused above, this large negative width is accepted and
  // leaves the bare digit.
  EXPECT_EQ(Format("%*d", -(1LL << 40), 7), "7");
}

}  // namespace
