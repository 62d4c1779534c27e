// The string-function node at its edges: concatenation and NULL, case mapping by the fixed
// Windows-1252 table under any process locale, TRIM of codes 0 to 32 only, LENGTH of NULL,
// 1-based POSITION, SUBSTRING bounds that never allocate past the source; FillFieldNames.
// SQLite checks what both engines compute alike.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/StringList.h"
#include "tests/support/EngineErrors.h"

using namespace expr_test;

namespace {

TMake S(const std::string& s) {
  return [s] { return Str(s); };
}
TMake W(const std::u16string& s) {
  return [s] { return WStr(s); };
}
TMake I(int64_t v) {
  return [v] { return Int(v); };
}
const TMake NullInt = [] { return Null(); };

// Sql is set only where SQLite's function gives the same text; cases that rely on engine-only
// rules, such as dates, wide text or an empty text being NULL, leave it null.
struct TCase {
  const char* Name;
  TVLMDataOperator Op;
  std::vector<TMake> Operands;
  std::string Expected;       // Show of the result (UTF-8 for wide text, Windows-1252 bytes else)
  const char* Sql = nullptr;  // the same in SQL text where SQLite computes the same
};

// The bounds of int32 for the SUBSTRING edge cases; kMax32 + 1 is the first value that does not
// fit in int32.
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();

// Builds a string-function node for each case and compares EvalOrError with Expected, then sends
// Sql, where set, to one shared SQLite connection.
void RunCases(const std::vector<TCase>& cases) {
  TSqlitePeer sqlite;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNode node = StrFn(c.Op, Make(c.Operands));
    EXPECT_EQ(EvalOrError(*node), c.Expected);
    if (c.Sql != nullptr) {
      EXPECT_EQ(sqlite.Eval(c.Sql), c.Expected);
    }
  }
}

TEST(ExprString, Concatenation) {
  // Any NULL operand makes the whole result NULL. Numbers join as their decimal text, a date as
  // its shown text (DateDelta + 1 gives 12/31/1899), and a wide operand makes the result wide.
  RunCases({
      {"'a' || 'b' || 'c'", doCONCAT, {S("a"), S("b"), S("c")}, "abc", "'a' || 'b' || 'c'"},
      {"'a' || NULL", doCONCAT, {S("a"), NullInt}, "NULL", "'a' || NULL"},
      {"NULL || 'a'", doCONCAT, {NullInt, S("a")}, "NULL", "NULL || 'a'"},
      {"'a' || NULL || 'b'", doCONCAT, {S("a"), NullInt, S("b")}, "NULL", "'a' || NULL || 'b'"},
      {"'n' || 5", doCONCAT, {S("n"), I(5)}, "n5", "'n' || 5"},
      {"5 || 'n'", doCONCAT, {I(5), S("n")}, "5n", "5 || 'n'"},
      {"'sown ' || a date",
       doCONCAT,
       {S("sown "), [] { return Date(DateDelta + 1); }},
       "sown 12/31/1899"},
      {"a date || '!'", doCONCAT, {[] { return Date(DateDelta + 1); }, S("!")}, "12/31/1899!"},
      {"wide || 8-bit", doCONCAT, {W(u"\u0101"), S("b")}, "\u0101b"},
  });
}

TEST(ExprString, CaseMapping) {
  // The mappings by byte: 0xDF and 0xB5 stay as they are, 0xFF upper-cases to 0x9F, 0x9A/0x9C/0x9E
  // go to 0x8A/0x8C/0x8E, and 0xD7 has no lower partner. Wide text maps by Unicode, Greek
  // included.
  RunCases({
      {"upper('abc')", doUPPER, {S("abc")}, "ABC", "upper('abc')"},
      {"lower('ABC')", doLOWER, {S("ABC")}, "abc", "lower('ABC')"},
      {"upper(NULL)", doUPPER, {NullInt}, "NULL", "upper(NULL)"},
      {"upper(12)", doUPPER, {I(12)}, "12", "upper(12)"},
      // Windows-1252: a-z, à-þ, š œ ž ÿ have upper partners; ß and µ do not.
      {"upper of Windows-1252 letters",
       doUPPER,
       {S("stra\xDF"
          "e \xE9\xE0 \x9A\x9C\x9E\xFF \xB5")},
       "STRA\xDF"
       "E \xC9\xC0 \x8A\x8C\x8E\x9F \xB5"},
      {"lower of Windows-1252 letters",
       doLOWER,
       {S("\xC9\xC0\xDE \x8A\x9F \xD7")},
       "\xE9\xE0\xFE \x9A\xFF \xD7"},
      {"upper of wide text", doUPPER, {W(u"\u0101\u03b2i")}, "\u0100\u0392I"},
      {"lower of wide text", doLOWER, {W(u"\u0100\u0392I")}, "\u0101\u03b2i"},
  });
}

// The process locale never changes the case tables: not Turkish (i/I), not German.
TEST(ExprString, CaseMappingIgnoresTheProcessLocale) {
  // setlocale with nullptr only queries the locale; the name is copied so it can be restored at
  // the end.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"tr_TR.UTF-8", "de_DE.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    // The test fails if the machine has no such locale installed.
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << "locale not installed";
    // Under a Turkish locale the i of "insert" must still become a plain I, and the three accented
    // bytes must map 0x20 down (0xE4 to 0xC4).
    TNode upper = StrFn(doUPPER, Make({S("insert \xE4\xF6\xFC")}));
    EXPECT_EQ(Eval(*upper), "INSERT \xC4\xD6\xDC");
    TNode lower = StrFn(doLOWER, Make({S("ITEM \xC4\xD6\xDC")}));
    EXPECT_EQ(Eval(*lower), "item \xE4\xF6\xFC");
  }
  // Restores the locale so that later tests run under the one they started with.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(ExprString, Trim) {
  // TRIM strips only codes 0 to 32 from the ends. 0x21, 0x7F and no-break space 0xA0 stay, and a
  // text made only of stripped codes trims to the empty text, which reads as NULL.
  RunCases({
      {"trim(' x ')", doTRIM, {S(" x ")}, "x", "trim(' x ')"},
      {"ltrim('  x  ')", doLTRIM, {S("  x  ")}, "x  ", "ltrim('  x  ')"},
      {"rtrim('  x  ')", doRTRIM, {S("  x  ")}, "  x", "rtrim('  x  ')"},
      {"controls and blanks", doTRIM, {S("\t\r\n\x01\x1F x y \x1F\n")}, "x y"},
      {"0x21 and 0x7F stay",
       doTRIM,
       {S("!\x7F"
          "x\x7F!")},
       "!\x7F"
       "x\x7F!"},
      {"no-break space stays", doTRIM, {S("\xA0x\xA0")}, "\xA0x\xA0"},
      {"only blanks gives the empty text, NULL", doTRIM, {S(" \t ")}, "NULL"},
      {"trim(NULL)", doTRIM, {NullInt}, "NULL", "trim(NULL)"},
      {"wide text", doTRIM, {W(u" \u00a0\u0101\t")}, "\u00a0\u0101"},
      {"a number", doRTRIM, {I(7)}, "7"},
  });
}

TEST(ExprString, LengthAndPosition) {
  // LENGTH counts characters, not bytes (3 for the wide and the 8-bit text alike) and gives 0 for
  // NULL and ''. POSITION is 1-based, finds the first match, respects case, and gives 0 when there
  // is no match or either side is NULL. SQLite's instr takes the searched text first.
  RunCases({
      {"length('abc')", doLENGTH, {S("abc")}, "3", "length('abc')"},
      {"length(12345)", doLENGTH, {I(12345)}, "5", "length(12345)"},
      {"length(NULL) is 0", doLENGTH, {NullInt}, "0"},
      {"length('') is 0", doLENGTH, {S("")}, "0"},
      {"length of wide text", doLENGTH, {W(u"\u00e9t\u00e9")}, "3"},
      {"length of 8-bit accents", doLENGTH, {S("\xE9t\xE9")}, "3"},
      {"position('b' IN 'abc')", doPOS, {S("b"), S("abc")}, "2", "instr('abc', 'b')"},
      {"position('x' IN 'abc')", doPOS, {S("x"), S("abc")}, "0", "instr('abc', 'x')"},
      {"position('abc' IN 'abc')", doPOS, {S("abc"), S("abc")}, "1", "instr('abc', 'abc')"},
      {"position('c' IN 'abcabc')", doPOS, {S("c"), S("abcabc")}, "3", "instr('abcabc', 'c')"},
      {"position('abcd' IN 'abc')", doPOS, {S("abcd"), S("abc")}, "0", "instr('abc', 'abcd')"},
      {"position('B' IN 'abc')", doPOS, {S("B"), S("abc")}, "0", "instr('abc', 'B')"},
      {"position(1 IN 312)", doPOS, {I(1), I(312)}, "2", "instr(312, 1)"},
      {"position(NULL IN 'abc') is 0", doPOS, {NullInt, S("abc")}, "0"},
      {"position('a' IN NULL) is 0", doPOS, {S("a"), NullInt}, "0"},
      {"wide in 8-bit", doPOS, {W(u"\u00e9"), S("caf\xE9")}, "4"},
      {"8-bit in wide", doPOS, {S("f"), W(u"caf\u00e9")}, "3"},
  });
}

TEST(ExprString, Substring) {
  // Traced: start -5 FOR 3 gives "abc", so the length counts from position 1, not from the given
  // start. A float start of 2.9 acts as 2, and kMax32 + 1 fails its int32 conversion with E30051.
  RunCases({
      {"substring('abcdef' FROM 3)",
       doSUBSTRING,
       {S("abcdef"), I(3)},
       "cdef",
       "substr('abcdef', 3)"},
      {"substring('abc' FROM 2 FOR 5)",
       doSUBSTRING,
       {S("abc"), I(2), I(5)},
       "bc",
       "substr('abc', 2, 5)"},
      {"substring('abcdef' FROM 2 FOR 3)",
       doSUBSTRING,
       {S("abcdef"), I(2), I(3)},
       "bcd",
       "substr('abcdef', 2, 3)"},
      {"substring('abcdef' FROM 6 FOR 1)",
       doSUBSTRING,
       {S("abcdef"), I(6), I(1)},
       "f",
       "substr('abcdef', 6, 1)"},
      {"substring(NULL FROM 1)", doSUBSTRING, {NullInt, I(1)}, "NULL", "substr(NULL, 1)"},
      {"substring('abc' FROM NULL)",
       doSUBSTRING,
       {S("abc"), NullInt},
       "NULL",
       "substr('abc', NULL)"},
      {"substring('abc' FROM 1 FOR NULL)",
       doSUBSTRING,
       {S("abc"), I(1), NullInt},
       "NULL",
       "substr('abc', 1, NULL)"},
      // A start below 1 counts from 1.
      {"start 0", doSUBSTRING, {S("abcdef"), I(0), I(2)}, "ab"},
      {"negative start", doSUBSTRING, {S("abcdef"), I(-5), I(3)}, "abc"},
      {"smallest start", doSUBSTRING, {S("abcdef"), I(kMin32), I(2)}, "ab"},
      // Past the end, or nothing asked for: the empty text, NULL.
      {"start past the end", doSUBSTRING, {S("abcdef"), I(7)}, "NULL"},
      {"largest start", doSUBSTRING, {S("abcdef"), I(kMax32), I(kMax32)}, "NULL"},
      {"length 0", doSUBSTRING, {S("abcdef"), I(2), I(0)}, "NULL"},
      {"negative length", doSUBSTRING, {S("abcdef"), I(2), I(-1)}, "NULL"},
      {"smallest length", doSUBSTRING, {S("abcdef"), I(2), I(kMin32)}, "NULL"},
      {"largest length", doSUBSTRING, {S("abcdef"), I(1), I(kMax32)}, "abcdef"},
      {"a start that is no int32", doSUBSTRING, {S("abcdef"), I(kMax32 + 1)}, "E30051"},
      {"a float start", doSUBSTRING, {S("abcdef"), [] { return Dbl(2.9); }}, "bcdef"},
      {"a number as text", doSUBSTRING, {I(12345), I(2), I(3)}, "234"},
      {"wide text", doSUBSTRING, {W(u"\u0101\u0102\u0103\u0104"), I(2), I(2)}, "\u0102\u0103"},
  });
}

// Taken literally, start -kMax32 with length kMax32 spans billions of positions. The result must
// be the whole 1000-byte source, with DataSize one more than its length, and peak memory must grow
// by less than 1 MiB.
TEST(ExprString, SubstringOfHugeBoundsAllocatesNoMoreThanTheSource) {
  const std::string source(1000, 'x');
  const uint64_t peakBefore = MemoryManager.PeakSize();
  TNode node = StrFn(doSUBSTRING, Make({S(source), I(-kMax32), I(kMax32)}));
  const TVLMVariant& result = node->GetDataValue();
  EXPECT_EQ(result.GetDataAsString(), source);
  EXPECT_EQ(result.DataSize, static_cast<int32_t>(source.size()) + 1);
  EXPECT_LT(MemoryManager.PeakSize(), peakBefore + 1024 * 1024);
}

// An operator the string node does not handle fails at evaluation with error 30131, naming the
// operator.
TEST(ExprString, UnknownOperator) {
  TNode node = StrFn(doADD, Make({S("a")}));
  EXPECT_EQ(test_support::MessageOf([&] { node->GetDataValue(); }),
            "Unknown operator: '+' - Native error: 30131");
}

// Splits on ';', trims each piece, upper-cases by the same table (ß stays) and keeps empty pieces
// between separators. A trailing empty piece is dropped but a leading one is kept, and an empty
// text gives no names.
TEST(ExprString, FillFieldNames) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {" name ; city;zip ", {"NAME", "CITY", "ZIP"}},
      {"a;;b", {"A", "", "B"}},
      {"a; ;b", {"A", "", "B"}},
      {"", {}},
      {"a;", {"A"}},
      {";a", {"", "A"}},
      {"\tstra\xDF"
       "e\r\n",
       {"STRA\xDF"
        "E"}},
      {"plant_id", {"PLANT_ID"}},
  };
  // The stale entry and the reuse of one list across cases show that each call replaces the list's
  // contents.
  TStringList list;
  list.Add("left over");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    FillFieldNames(list, c.Text);
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    EXPECT_EQ(names, c.Expected);
  }
}

}  // namespace
