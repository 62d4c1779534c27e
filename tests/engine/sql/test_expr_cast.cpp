// CAST: every pair of convertible types as a table of outcomes, values that matter, NULL, the
// string target's size, and the conversion errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExprTestSupport.h"

using namespace expr_test;

namespace {

// One sample value per convertible storage type, in the order of the outcome table below.
struct TSample {
  TVLMBaseFieldType Type;
  TMake Make;
};
const std::vector<TSample>& Samples() {
  static const std::vector<TSample> samples = {
      {bftChar, [] { return Str("42", bftChar); }},
      {bftWideChar,
       [] {
         auto n = Const();
         n->Value().Clear(bftWideChar);
         n->Value().SetDataAsWideString(u"42");
         return TNode(std::move(n));
       }},
      {bftVarchar, [] { return Str("42"); }},
      {bftWideVarchar, [] { return WStr(u"42"); }},
      {bftSignedInt8, [] { return Fixed(bftSignedInt8, int8_t{42}); }},
      {bftSignedInt16, [] { return I16(42); }},
      {bftSignedInt32, [] { return I32(42); }},
      {bftSignedInt64, [] { return Int(42); }},
      {bftUnsignedInt8, [] { return U8(42); }},
      {bftUnsignedInt16, [] { return Fixed(bftUnsignedInt16, uint16_t{42}); }},
      {bftUnsignedInt32, [] { return Fixed(bftUnsignedInt32, uint32_t{42}); }},
      {bftSingle, [] { return Fixed(bftSingle, 42.5f); }},
      {bftDouble, [] { return Dbl(42.5); }},
      {bftExtended, [] { return Ext(42.5L); }},
      {bftDate, [] { return Date(737975); }},
      {bftTime, [] { return Time(3600000); }},
      {bftDateTime, [] { return DateTime(737975, 3600000); }},
      {bftLogical, [] { return Bool(true); }},
      {bftCurrency, [] { return Cur(42.5); }},
  };
  return samples;
}

// Every convertible advanced type: the targets CAST accepts.
std::vector<TVLMAdvancedFieldType> Targets() {
  std::vector<TVLMAdvancedFieldType> targets;
  for (int t = aftChar; t <= aftTimeStamp; ++t)
    if (IsConvertableFieldType(static_cast<TVLMAdvancedFieldType>(t)))
      targets.push_back(static_cast<TVLMAdvancedFieldType>(t));
  return targets;
}

// Row: a source sample; column: a target in the order of Targets(), aftChar to aftTimeStamp:
// Char String WideChar WideString, Shortint Smallint Integer Largeint Byte Word Cardinal, the
// eight auto-increment types (AutoInc, Shortint, Smallint, Integer, Largeint, Byte, Word,
// Cardinal), Single Double Extended, Boolean Currency, Date Time DateTime TimeStamp.
// "+" the cast gives a value of the target type, "1" it raises 30051 (the value does not
// convert: "42" is no date, day 737975 does not fit 8 or 16 bits), "2" it raises 30052 (the
// pair has no conversion).
// clang-format off
//                                  strings  integers   auto-increment  flt B $ dates
const std::vector<std::string> kOutcomes = {
    /* Char        '42'  */ "++++" "+++++++" "++++++++" "+++" "++" "1111",
    /* WideChar    '42'  */ "++++" "+++++++" "++++++++" "+++" "++" "1111",
    /* Varchar     '42'  */ "++++" "+++++++" "++++++++" "+++" "++" "1111",
    /* WideVarchar '42'  */ "++++" "+++++++" "++++++++" "+++" "++" "1111",
    /* Int8        42    */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* Int16       42    */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* Int32       42    */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* Int64       42    */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* UInt8       42    */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* UInt16      42    */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* UInt32      42    */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* Single      42.5  */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* Double      42.5  */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* Extended    42.5  */ "++++" "+++++++" "++++++++" "+++" "++" "++++",
    /* Date   737975     */ "++++" "11++11+" "+11++11+" "+++" "++" "++++",
    /* Time   3600000 ms */ "++++" "11++11+" "+11++11+" "+++" "++" "++++",
    /* DateTime          */ "++++" "11++11+" "+11++11+" "+++" "++" "++++",
    /* Logical     TRUE  */ "++++" "+++++++" "++++++++" "+++" "+2" "2222",
    /* Currency    42.5  */ "++++" "+++++++" "++++++++" "+++" "++" "2222",
};
// clang-format on

TEST(ExprCast, EveryPairOfConvertibleTypes) {
  const std::vector<TVLMAdvancedFieldType> targets = Targets();
  ASSERT_EQ(targets.size(), 28u);
  ASSERT_EQ(kOutcomes.size(), Samples().size());
  for (size_t row = 0; row < Samples().size(); ++row) {
    const TSample& sample = Samples()[row];
    std::string outcomes;
    for (TVLMAdvancedFieldType target : targets) {
      SCOPED_TRACE(BftToStr(sample.Type) + " AS " + AftToStr(target));
      TVLMExprNodeCast cast(sample.Make(), target);
      EXPECT_EQ(cast.GetDataType(), target);
      const std::string outcome = Outcome([&] {
        const TVLMVariant& value = cast.GetDataValue();
        EXPECT_FALSE(value.GetIsNull());
        EXPECT_EQ(value.DataType, AdvancedFieldTypeToBaseFieldType(target));
        EXPECT_TRUE(value.CheckInvariants());
      });
      outcomes += outcome == "ok"       ? "+"
                  : outcome == "E30051" ? "1"
                  : outcome == "E30052" ? "2"
                                        : "?";
      // A NULL of the source type casts to a NULL of the target type, whatever the pair.
      TVLMExprNodeCast nullCast(Null(sample.Type), target);
      const TVLMVariant& null = nullCast.GetDataValue();
      EXPECT_TRUE(null.GetIsNull());
      EXPECT_EQ(null.DataType, AdvancedFieldTypeToBaseFieldType(target));
    }
    EXPECT_EQ(outcomes, kOutcomes[row]) << "source " << BftToStr(sample.Type);
  }
}

TEST(ExprCast, Values) {
  struct TCase {
    const char* Name;
    TMake Operand;
    const char* Target;    // SQL type name
    std::string Expected;  // Show of the result, or the error
    int32_t Size;          // GetDataSize
  };
  const std::vector<TCase> cases = {
      {"CAST('42' AS INTEGER)", [] { return Str("42"); }, "INTEGER", "42", 0},
      {"CAST(' 42' AS INTEGER)", [] { return Str(" 42"); }, "INTEGER", "42", 0},
      {"CAST('42 ' AS INTEGER)", [] { return Str("42 "); }, "INTEGER", "E30051", 0},
      {"CAST('x' AS INTEGER)", [] { return Str("x"); }, "INTEGER", "E30051", 0},
      {"CAST('300' AS BYTE)", [] { return Str("300"); }, "BYTE", "E30051", 0},
      {"CAST(-1 AS WORD)", [] { return Int(-1); }, "WORD", "E30051", 0},
      {"CAST(42.5 AS INTEGER) truncates", [] { return Dbl(42.5); }, "INTEGER", "42", 0},
      {"CAST(-42.5 AS INTEGER) truncates", [] { return Dbl(-42.5); }, "INTEGER", "-42", 0},
      {"CAST(1e10 AS INTEGER)", [] { return Dbl(1e10); }, "INTEGER", "E30051", 0},
      {"CAST(1e300 AS SINGLE)", [] { return Dbl(1e300); }, "SINGLE", "E30051", 0},
      {"CAST(42.5 AS MONEY)", [] { return Dbl(42.5); }, "MONEY", "cur:42.5", 0},
      {"CAST('2.25' AS FLOAT)", [] { return Str("2.25"); }, "FLOAT", "2.25", 0},
      {"CAST(42 AS VARCHAR)", [] { return Int(42); }, "VARCHAR", "42", 255},
      {"CAST('abc' AS CHAR)", [] { return Str("abc"); }, "CHAR", "abc", 3},
      {"CAST('abc' AS WIDESTRING)", [] { return Str("abc"); }, "WIDESTRING", "abc", 3},
      {"CAST(2.5 AS STRING)", [] { return Dbl(2.5); }, "STRING", "2.5", 255},
      {"CAST(TRUE AS VARCHAR)", [] { return Bool(true); }, "VARCHAR", "True", 255},
      {"CAST('true' AS BOOLEAN)", [] { return Str("true"); }, "BOOLEAN", "TRUE", 0},
      {"CAST('1' AS BOOLEAN)", [] { return Str("1"); }, "BOOLEAN", "TRUE", 0},
      {"CAST('yes' AS BOOLEAN)", [] { return Str("yes"); }, "BOOLEAN", "FALSE", 0},
      {"CAST(0 AS BOOLEAN)", [] { return Int(0); }, "BOOLEAN", "FALSE", 0},
      {"CAST(date AS VARCHAR)", [] { return Date(737975); }, "VARCHAR", "7/4/2021", 255},
      {"CAST('7/4/2021' AS DATE)", [] { return Str("7/4/2021"); }, "DATE", "date:737975", 0},
      {"CAST('2021-07-04' AS DATE)", [] { return Str("2021-07-04"); }, "DATE", "E30051", 0},
      {"CAST(date AS INTEGER)", [] { return Date(737975); }, "INTEGER", "737975", 0},
      {"CAST(date AS DATETIME)", [] { return Date(737975); }, "DATETIME", "datetime:737975,-1", 0},
      {"CAST(datetime AS DATE)", [] { return DateTime(737975, 3600000); }, "DATE", "date:737975",
       0},
      {"CAST(datetime AS TIME)", [] { return DateTime(737975, 3600000); }, "TIME", "time:3600000",
       0},
      {"CAST(datetime AS VARCHAR)", [] { return DateTime(737975, 3600000); }, "VARCHAR",
       "7/4/2021 1:00:00 AM", 255},
      {"CAST(time AS VARCHAR)", [] { return Time(13 * 3600000 + 5000); }, "VARCHAR", "1:00:05 PM",
       255},
      {"CAST(NULL AS INTEGER)", [] { return Null(); }, "INTEGER", "NULL", 0},
      {"CAST(NULL AS VARCHAR)", [] { return Null(); }, "VARCHAR", "NULL", 255},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVLMAdvancedFieldType target = SQLTypeNameToAdvFieldType(c.Target);
    ASSERT_NE(target, aftUnknown);
    TVLMExprNodeCast cast(c.Operand(), target);
    EXPECT_EQ(EvalOrError(cast), c.Expected);
    EXPECT_EQ(cast.GetDataSize(), c.Size);
  }
}

TEST(ExprCast, StringTargetTakesItsOperandsSize) {
  TVLMExprNodeCast ofColumn(Column(aftString, 40), aftString);
  EXPECT_EQ(ofColumn.GetDataSize(), 40);
  TVLMExprNodeCast ofUnknown(Column(aftString, 0), aftWideString);
  EXPECT_EQ(ofUnknown.GetDataSize(), 255);
  TVLMExprNodeCast toNumber(Column(aftString, 40), aftInteger);
  EXPECT_EQ(toNumber.GetDataSize(), 0);
}

}  // namespace
