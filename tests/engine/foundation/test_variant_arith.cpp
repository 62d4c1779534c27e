// Arithmetic of engine values: the common type of the operands, the operators of every type,
// the null rules, checked integer and floating-point results (no wrapping, no SIGFPE), the
// division handler and unary minus.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "VariantTestSupport.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMVariant.h"

using namespace variant_test;

namespace {

// Each helper's parameter type converts the literal to its type's storage width before Fixed
// receives it. Bool takes the raw 16-bit word, so a test can store a non-canonical true such as 1
// as well as the canonical 0xFFFF.
TValue I8(int8_t v) { return Fixed(bftSignedInt8, v); }
TValue I16(int16_t v) { return Fixed(bftSignedInt16, v); }
TValue I32(int32_t v) { return Fixed(bftSignedInt32, v); }
TValue I64(int64_t v) { return Fixed(bftSignedInt64, v); }
TValue U8(uint8_t v) { return Fixed(bftUnsignedInt8, v); }
TValue U16(uint16_t v) { return Fixed(bftUnsignedInt16, v); }
TValue U32(uint32_t v) { return Fixed(bftUnsignedInt32, v); }
TValue Sgl(float v) { return Fixed(bftSingle, v); }
TValue Dbl(double v) { return Fixed(bftDouble, v); }
TValue Cur(double v) { return Fixed(bftCurrency, v); }
TValue Date(int32_t v) { return Fixed(bftDate, v); }
TValue Time(int32_t v) { return Fixed(bftTime, v); }
TValue Bool(uint16_t word) { return Fixed(bftLogical, word); }

// Selects which of the four in-place binary operators Apply calls. Unary minus is tested
// separately through InvertValue.
enum TOp { opAdd, opSub, opMul, opDiv };

// The operator mutates left in place and only reads right. The table later checks that right is
// unchanged after each call.
void Apply(TVLMVariant& left, const TVLMVariant& right, TOp op) {
  switch (op) {
    case opAdd: left.Add(right); break;
    case opSub: left.Sub(right); break;
    case opMul: left.Mul(right); break;
    case opDiv: left.Division(right); break;
  }
}

// How an operation ended: the engine code, or a platform exception's message, or "ok".
std::string Outcome(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVLMException& e) {
    return std::to_string(e.NativeError);
  } catch (const Exception& e) {
    return e.Message();
  }
  // Reached only when f returned normally.
  return "ok";
}

// Left, Right and Expected are factories, called anew for each row, so no row sees values changed
// by an earlier one.
struct TArithCase {
  const char* Name;
  TMake Left;
  TOp Op;
  TMake Right;
  TMake Expected;         // value and type after success; nullptr when an error is expected
  const char* Failure;    // engine code or platform message when Expected is nullptr
};

}  // namespace

// Null rows: a null left operand under Add takes the right operand's value and type, so null
// double plus "x" gives the text "x". Under every other operator, and whenever the right operand
// is null, the result is a null of the left's type. A null divisor therefore raises nothing, and
// neither does a null dividend over zero.
TEST(VariantArith, TableOfOperations) {
  // Worked rows: int8 5 plus uint8 200 meets in int16 and gives 205. Date-time {10, 50000000} plus
  // {1, 50000000} sums to 11 days and 100000000 ms; the 86400000 ms of a whole day carry over,
  // giving {12, 13600000}. Date-time division works per field (10/3 = 3 days, 5000/2 = 2500 ms),
  // and a zero day raises 30128 even with time 2. Int64 failures read "Integer overflow", narrower
  // integers "Range check error".
  const TArithCase cases[] = {
      // Text: concatenation only.
      {"text concatenation", [] { return Str("ab"); }, opAdd, [] { return Str("cd"); }, [] { return Str("abcd"); }, ""},
      {"text minus", [] { return Str("ab"); }, opSub, [] { return Str("cd"); }, nullptr, "30125"},
      {"text times", [] { return Str("ab"); }, opMul, [] { return Str("cd"); }, nullptr, "30126"},
      {"text divided", [] { return Str("ab"); }, opDiv, [] { return Str("cd"); }, nullptr, "30127"},
      {"text wins over integers", [] { return I32(7); }, opAdd, [] { return Str("1"); }, [] { return Str("71"); }, ""},
      {"wide wins over 8-bit", [] { return WStr(u"ab"); }, opAdd, [] { return Str("c"); }, [] { return WStr(u"abc"); },
       ""},
      {"text plus memo", [] { return Str("ab"); }, opAdd, [] { return Raw(bftClob, "cd", 2); },
       [] { return Str("abcd", bftChar); }, ""},
      {"wide text plus wide memo", [] { return WStr(u"ab"); }, opAdd, [] { return Raw(bftWideClob, "c\0d\0", 4); },
       [] { return WStr(u"abcd", bftWideChar); }, ""},
      {"wide text minus", [] { return WStr(u"ab"); }, opSub, [] { return WStr(u"c"); }, nullptr, "30125"},
      {"fixed text keeps its type", [] { return Str("ab", bftChar); }, opAdd, [] { return Str("c", bftChar); },
       [] { return Str("abc", bftChar); }, ""},
      // Integers: every result is range-tested into its type.
      {"int8 in range", [] { return I8(100); }, opAdd, [] { return I8(27); }, [] { return I8(127); }, ""},
      {"int8 overflow", [] { return I8(100); }, opAdd, [] { return I8(100); }, nullptr, "Range check error"},
      {"int8 with uint8 meets in int16", [] { return I8(5); }, opAdd, [] { return U8(200); }, [] { return I16(205); },
       ""},
      {"int16 product", [] { return I16(-300); }, opMul, [] { return I16(100); }, [] { return I16(-30000); }, ""},
      {"int16 product overflow", [] { return I16(300); }, opMul, [] { return I16(300); }, nullptr,
       "Range check error"},
      {"uint16 below zero", [] { return U16(1); }, opSub, [] { return U16(2); }, nullptr, "Range check error"},
      {"int32 sum", [] { return I32(2000000000); }, opAdd, [] { return I32(147483647); },
       [] { return I32(INT32_MAX); }, ""},
      {"int32 overflow", [] { return I32(INT32_MAX); }, opAdd, [] { return I32(1); }, nullptr, "Range check error"},
      {"int32 underflow", [] { return I32(INT32_MIN); }, opSub, [] { return I32(1); }, nullptr, "Range check error"},
      {"int32 product overflow", [] { return I32(65536); }, opMul, [] { return I32(65536); }, nullptr,
       "Range check error"},
      {"uint32 sum overflow", [] { return U32(4000000000u); }, opAdd, [] { return U32(300000000u); }, nullptr,
       "Range check error"},
      {"uint32 below zero", [] { return U32(1); }, opSub, [] { return U32(2); }, nullptr, "Range check error"},
      {"uint32 product overflow", [] { return U32(4000000000u); }, opMul, [] { return U32(4000000000u); }, nullptr,
       "Range check error"},
      {"uint32 large in range", [] { return U32(4000000000u); }, opAdd, [] { return U32(294967295u); },
       [] { return U32(UINT32_MAX); }, ""},
      {"int64 overflow", [] { return I64(INT64_MAX); }, opAdd, [] { return I64(1); }, nullptr, "Integer overflow"},
      {"int64 underflow", [] { return I64(INT64_MIN); }, opSub, [] { return I64(1); }, nullptr, "Integer overflow"},
      {"int64 product overflow", [] { return I64(INT64_MAX / 2); }, opMul, [] { return I64(3); }, nullptr,
       "Integer overflow"},
      {"int32 with uint32 meets in int64", [] { return I32(-1); }, opAdd, [] { return U32(4000000000u); },
       [] { return I64(3999999999LL); }, ""},
      {"int32 quotient truncates", [] { return I32(7); }, opDiv, [] { return I32(2); }, [] { return I32(3); }, ""},
      {"negative quotient truncates", [] { return I32(-7); }, opDiv, [] { return I32(2); }, [] { return I32(-3); }, ""},
      {"int32 divided by zero", [] { return I32(7); }, opDiv, [] { return I32(0); }, nullptr, "30128"},
      {"int32 minimum divided by -1", [] { return I32(INT32_MIN); }, opDiv, [] { return I32(-1); }, nullptr, "30128"},
      {"int8 minimum divided by -1", [] { return I8(INT8_MIN); }, opDiv, [] { return I8(-1); }, nullptr, "30128"},
      {"int64 minimum divided by -1", [] { return I64(INT64_MIN); }, opDiv, [] { return I64(-1); }, nullptr, "30128"},
      // Floating point, computed in extended precision and checked.
      {"double sum", [] { return Dbl(1.25); }, opAdd, [] { return Dbl(2.5); }, [] { return Dbl(3.75); }, ""},
      {"double quotient", [] { return Dbl(1); }, opDiv, [] { return Dbl(4); }, [] { return Dbl(0.25); }, ""},
      {"double divided by zero", [] { return Dbl(1); }, opDiv, [] { return Dbl(0); }, nullptr, "30128"},
      {"zero divided by zero", [] { return Dbl(0); }, opDiv, [] { return Dbl(0); }, nullptr, "30128"},
      {"double overflow", [] { return Dbl(1e308); }, opMul, [] { return Dbl(10); }, nullptr,
       "Floating point overflow"},
      {"single overflow on store", [] { return Sgl(3e38f); }, opAdd, [] { return Sgl(3e38f); }, nullptr,
       "Floating point overflow"},
      {"single with integer", [] { return Sgl(1.5f); }, opMul, [] { return I32(3); }, [] { return Sgl(4.5f); }, ""},
      {"extended product", [] { return Ext(1.5L); }, opMul, [] { return Dbl(2); }, [] { return Ext(3.0L); }, ""},
      {"extended beyond double", [] { return Ext(1e300L); }, opMul, [] { return Ext(1e300L); },
       [] { return Ext(1e600L); }, ""},
      {"currency plus integer", [] { return Cur(1.5); }, opAdd, [] { return I32(1); }, [] { return Cur(2.5); }, ""},
      {"integer plus currency", [] { return I32(1); }, opAdd, [] { return Cur(1.5); }, [] { return Cur(2.5); }, ""},
      {"currency divided by zero", [] { return Cur(1.5); }, opDiv, [] { return Cur(0); }, nullptr, "30128"},
      // A float followed by currency meets in currency, currency followed by a float in the float.
      {"double times currency is currency", [] { return Dbl(1.1); }, opMul, [] { return Cur(2); },
       [] { return Cur(2.2); }, ""},
      {"currency times double is double", [] { return Cur(2); }, opMul, [] { return Dbl(1.1); },
       [] { return Dbl(2.2); }, ""},
      {"single plus currency is currency", [] { return Sgl(0.5f); }, opAdd, [] { return Cur(1); },
       [] { return Cur(1.5); }, ""},
      {"extended plus currency is currency", [] { return Ext(0.5L); }, opAdd, [] { return Cur(1); },
       [] { return Cur(1.5); }, ""},
      {"currency plus extended is extended", [] { return Cur(1); }, opAdd, [] { return Ext(0.5L); },
       [] { return Ext(1.5L); }, ""},
      // Dates, times, date-times.
      {"date plus days", [] { return Date(10); }, opAdd, [] { return I32(5); }, [] { return Date(15); }, ""},
      {"date difference", [] { return Date(10); }, opSub, [] { return Date(15); }, [] { return Date(-5); }, ""},
      {"date overflow", [] { return Date(INT32_MAX); }, opAdd, [] { return Date(1); }, nullptr, "Range check error"},
      {"time sum not wrapped", [] { return Time(86000000); }, opAdd, [] { return Time(1000000); },
       [] { return Time(87000000); }, ""},
      {"time divided by zero", [] { return Time(1000); }, opDiv, [] { return Time(0); }, nullptr, "30128"},
      {"date-time carries whole days", [] { return DT(10, 50000000); }, opAdd, [] { return DT(1, 50000000); },
       [] { return DT(12, 13600000); }, ""},
      {"date-time negative time stays", [] { return DT(10, 1000); }, opSub, [] { return DT(1, 5000); },
       [] { return DT(9, -4000); }, ""},
      {"date-time division", [] { return DT(10, 5000); }, opDiv, [] { return DT(3, 2); }, [] { return DT(3, 2500); }, ""},
      {"date-time divided by zero", [] { return DT(10, 5000); }, opDiv, [] { return DT(0, 2); }, nullptr, "30128"},
      // Logical: every operator is OR, true stored as 0xFFFF.
      {"logical or", [] { return Bool(0); }, opAdd, [] { return Bool(1); }, [] { return Bool(0xFFFF); }, ""},
      {"logical times is or", [] { return Bool(0); }, opMul, [] { return Bool(0); }, [] { return Bool(0); }, ""},
      {"logical divided by false", [] { return Bool(0xFFFF); }, opDiv, [] { return Bool(0); },
       [] { return Bool(0xFFFF); }, ""},
      // Nulls.
      {"null plus value", [] { return Null(bftSignedInt32); }, opAdd, [] { return I32(5); }, [] { return I32(5); }, ""},
      {"null plus value takes its type", [] { return Null(bftDouble); }, opAdd, [] { return Str("x"); },
       [] { return Str("x"); }, ""},
      {"value plus null", [] { return I32(5); }, opAdd, [] { return Null(bftSignedInt32); },
       [] { return Null(bftSignedInt32); }, ""},
      {"null minus value", [] { return Null(bftSignedInt32); }, opSub, [] { return I32(5); },
       [] { return Null(bftSignedInt32); }, ""},
      {"null divided by zero", [] { return Null(bftSignedInt32); }, opDiv, [] { return I32(0); },
       [] { return Null(bftSignedInt32); }, ""},
      {"value divided by null", [] { return I32(0); }, opDiv, [] { return Null(bftBlob); },
       [] { return Null(bftSignedInt32); }, ""},
      // Types without the operator or without a common type.
      {"memo plus memo", [] { return Raw(bftClob, "a", 1); }, opAdd, [] { return Raw(bftClob, "b", 1); }, nullptr,
       "30124"},
      {"blob plus blob", [] { return Raw(bftBlob, "a", 1); }, opAdd, [] { return Raw(bftBlob, "b", 1); }, nullptr,
       "30052"},
      {"date plus logical", [] { return Date(1); }, opMul, [] { return Bool(1); }, nullptr, "30052"},
      {"bad text as a date", [] { return Date(1); }, opAdd, [] { return Str("x"); }, nullptr, "30051"},
  };
  for (const TArithCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both operands are built fresh because the operation overwrites the left one.
    const TValue left = c.Left(), right = c.Right();
    // The call runs inside the lambda so that Outcome catches whatever it throws.
    const std::string outcome = Outcome([&] { Apply(*left, *right, c.Op); });
    // Failure rows compare only the outcome string. The left operand's state after a failure is
    // checked in StateAfterFailure.
    if (!c.Expected) {
      EXPECT_EQ(outcome, c.Failure);
      continue;
    }
    // ASSERT ends the whole test rather than only this row, since the value checks below would be
    // meaningless after an error.
    ASSERT_EQ(outcome, "ok");
    const TValue expected = c.Expected();
    EXPECT_EQ(left->DataType, expected->DataType);
    EXPECT_EQ(left->GetIsNull(), expected->GetIsNull());
    // Two nulls compare as cmprBothNull rather than cmprEqual, so the expected result depends on
    // whether the expected value is null.
    EXPECT_EQ(left->Compare(*expected, true, false, false), expected->GetIsNull() ? cmprBothNull : cmprEqual);
    EXPECT_TRUE(left->CheckInvariants());
    // The right operand is never changed.
    EXPECT_EQ(right->Compare(*c.Right(), true, false, false), right->GetIsNull() ? cmprBothNull : cmprEqual);
  }
}

// The engine's message joins its text and " - Native error: " with the code. Each text operator
// has its own code: Sub 30125, Mul 30126, Division 30127.
TEST(VariantArith, MessagesOfTheEngineCodes) {
  const TValue text = Str("ab");
  EXPECT_EQ(Outcome([&] { text->Mul(*Str("c")); }), "30126");
  try {
    text->Sub(*Str("c"));
    // Reached only if Sub did not throw.
    FAIL();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.Message(), "Not numeric argument in numeric operator '-' - Native error: 30125");
  }
  try {
    // An integer zero divisor gives the engine's division error, not a platform exception.
    I32(7)->Division(*I32(0));
    FAIL();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.Message(), "Division error: Division by zero - Native error: 30128");
  }
  try {
    // A floating zero divisor gives the same engine code instead of an infinity.
    Dbl(1)->Division(*Dbl(0));
    FAIL();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30128);
  }
  // An engine error inside Division passes through unchanged.
  EXPECT_EQ(Outcome([] { Str("a")->Division(*Str("b")); }), "30127");
}

// A failed cast leaves the left operand unchanged; a failed range test leaves it in the common
// type with its old value.
TEST(VariantArith, StateAfterFailure) {
  // A cast failure from text "x" to date happens before any arithmetic, so the date keeps type and
  // value.
  const TValue date = Date(7);
  EXPECT_EQ(Outcome([&] { date->Add(*Str("x")); }), "30051");
  EXPECT_EQ(date->DataType, bftDate);
  EXPECT_EQ(date->GetDataAsVLMDate(), 7);

  const TValue small = I8(100);
  // 100 + 200 meets in int16; the left operand takes the common type, and 300 fits there.
  EXPECT_EQ(Outcome([&] { small->Add(*U8(200)); }), "ok");
  EXPECT_EQ(small->GetDataAsSignedInt16(), 300);
  const TValue tiny = I8(120);
  // Both operands are int8, so the common type is int8. 120 + 120 = 240 exceeds 127, and the left
  // operand keeps int8 120.
  EXPECT_EQ(Outcome([&] { tiny->Add(*I8(120)); }), "Range check error");
  EXPECT_EQ(tiny->DataType, bftSignedInt8);
  EXPECT_EQ(tiny->GetDataAsSignedInt8(), 120);
}

// Division by zero and the one overflowing quotient, for every numeric type: always the engine
// error, never a trap.
TEST(VariantArith, DivisionNeverTraps) {
  // A zero of each of the 14 numeric and temporal types, using the helpers' storage widths.
  const TMake zeros[] = {[] { return I8(0); },   [] { return I16(0); }, [] { return I32(0); }, [] { return I64(0); },
                         [] { return U8(0); },   [] { return U16(0); }, [] { return U32(0); }, [] { return Sgl(0); },
                         [] { return Dbl(0); },  [] { return Ext(0); }, [] { return Cur(0); }, [] { return Date(0); },
                         [] { return Time(0); }, [] { return DT(0, 0); }};
  // Every zero serves as both dividend and divisor, so all 196 ordered pairs are tried, 0/0
  // included.
  for (const TMake& zero : zeros) {
    for (const TMake& dividend : zeros) {
      const TValue left = dividend(), right = zero();
      // A pair without a common type cannot be divided at all, so it cannot show a
      // division-by-zero result.
      if (GetCommonDataType(left->DataType, right->DataType) == bftUnknown) continue;  // currency with dates
      SCOPED_TRACE(BftToStr(left->DataType) + " / " + BftToStr(right->DataType));
      // Every remaining pair must end in engine code 30128, never in a signal or an infinite
      // result.
      EXPECT_EQ(Outcome([&] { left->Division(*right); }), "30128");
    }
  }
  // The minimum divided by -1 is the one quotient of two's-complement integers that exceeds its
  // range: -128 / -1 = 128 > 127. Date is stored in 32 bits and is included too.
  const TMake minimums[] = {[] { return I8(INT8_MIN); }, [] { return I16(INT16_MIN); }, [] { return I32(INT32_MIN); },
                            [] { return I64(INT64_MIN); }, [] { return Date(INT32_MIN); }};
  for (const TMake& minimum : minimums) {
    const TValue left = minimum();
    SCOPED_TRACE(BftToStr(left->DataType));
    // The int8 divisor -1 widens to each dividend's common type, so the overflowing quotient is
    // reached for every width.
    EXPECT_EQ(Outcome([&] { left->Division(*I8(-1)); }), "30128");
  }
}

// InvertValue negates in place: numbers change sign, logical values flip, nulls stay null, and
// time, date-time, text and memo are refused with 30123.
TEST(VariantArith, InvertValue) {
  struct TInvertCase {
    const char* Name;
    TMake Value;
    TMake Expected;  // nullptr: Failure expected
    const char* Failure;
  };
  // Worked cases: -INT64_MAX negates to INT64_MAX, but INT64_MIN has no positive counterpart and
  // overflows. Unsigned values accept only 0. Any non-zero logical word such as 1 counts as true
  // and becomes false (0); false becomes 0xFFFF.
  const TInvertCase cases[] = {
      {"int32", [] { return I32(5); }, [] { return I32(-5); }, ""},
      {"int64", [] { return I64(-INT64_MAX); }, [] { return I64(INT64_MAX); }, ""},
      {"int8 minimum", [] { return I8(INT8_MIN); }, nullptr, "Integer overflow"},
      {"int32 minimum", [] { return I32(INT32_MIN); }, nullptr, "Integer overflow"},
      {"int64 minimum", [] { return I64(INT64_MIN); }, nullptr, "Integer overflow"},
      {"unsigned zero", [] { return U8(0); }, [] { return U8(0); }, ""},
      {"unsigned non-zero", [] { return U32(5); }, nullptr, "Range check error"},
      {"double", [] { return Dbl(1.5); }, [] { return Dbl(-1.5); }, ""},
      {"extended", [] { return Ext(-2.25L); }, [] { return Ext(2.25L); }, ""},
      {"currency", [] { return Cur(3.5); }, [] { return Cur(-3.5); }, ""},
      {"date", [] { return Date(730121); }, [] { return Date(-730121); }, ""},
      {"true", [] { return Bool(1); }, [] { return Bool(0); }, ""},
      {"false", [] { return Bool(0); }, [] { return Bool(0xFFFF); }, ""},
      {"null", [] { return Null(bftTime); }, [] { return Null(bftTime); }, ""},
      {"time", [] { return Time(1000); }, nullptr, "30123"},
      {"date-time", [] { return DT(1, 1); }, nullptr, "30123"},
      {"text", [] { return Str("1"); }, nullptr, "30123"},
      {"memo", [] { return Raw(bftClob, "1", 1); }, nullptr, "30123"},
  };
  for (const TInvertCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TValue value = c.Value();
    // Only the outcome is checked for failure rows. Successful rows compare type and value below.
    const std::string outcome = Outcome([&] { value->InvertValue(); });
    if (!c.Expected) {
      EXPECT_EQ(outcome, c.Failure);
      continue;
    }
    ASSERT_EQ(outcome, "ok");
    const TValue expected = c.Expected();
    EXPECT_EQ(value->DataType, expected->DataType);
    EXPECT_EQ(value->Compare(*expected, false, false, false), cmprEqual);
  }
  // True is written as the word 0xFFFF.
  const TValue f = Bool(0);
  // A false value inverted here must come out as the canonical true word.
  f->InvertValue();
  uint16_t word = 0;
  // Copies the raw two stored bytes, so the exact bit pattern is checked rather than its truth
  // value.
  ASSERT_TRUE(f->CopyDataToAddress(&word, 2));
  EXPECT_EQ(word, 0xFFFF);
  try {
    Time(1)->InvertValue();
    FAIL();
  } catch (const EVLMException& e) {
    // The message names the type by its SQL name, 'TIME', followed by the code.
    EXPECT_EQ(e.Message(), "Cannot invert value with not numeric type 'TIME' - Native error: 30123");
  }
}
