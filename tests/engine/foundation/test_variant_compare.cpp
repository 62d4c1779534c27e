// Comparison and order of engine values: nulls first, text by the fixed collation (partial,
// case-insensitive), character BLOBs against strings, numbers across types, dates against
// date-times, logical values; and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ContainersTestSupport.h"
#include "VariantTestSupport.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMVariant.h"

using containers_test::RaisedCode;
using namespace variant_test;

namespace {

// A character BLOB value as the engine holds it: the bytes, no terminator.
TValue Clob(const std::string& text) { return Raw(bftClob, text.data(), static_cast<int32_t>(text.size())); }
// The byte length is twice the code-unit count because each char16_t unit takes two bytes, so
// u"abc" becomes a 6-byte buffer with no terminator.
TValue WideClob(const std::u16string& text) {
  return Raw(bftWideClob, text.data(), static_cast<int32_t>(text.size() * 2));
}

// Gives the result expected once the operands are swapped. Lower and greater trade places, as do
// the left-null and right-null results, while equal and both-null are symmetric and fall through
// the default unchanged.
TVLMCompareResult Mirror(TVLMCompareResult r) {
  switch (r) {
    case cmprLower: return cmprGreater;
    case cmprGreater: return cmprLower;
    case cmprLeftNull: return cmprRightNull;
    case cmprRightNull: return cmprLeftNull;
    default: return r;
  }
}

// Runs f and returns the message of the engine Exception it throws. It returns an empty string
// when f returns normally, so a check against an expected message also fails when nothing was
// raised. Exceptions of other types propagate out of the helper.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// One row of a comparison table. Left and Right are factories, so each row builds fresh values
// when the loop runs, and the two flags go straight into Compare's case-insensitive and partial
// arguments.
struct TCompareCase {
  const char* Name;
  TMake Left;
  TMake Right;
  bool CaseInsensitive;
  bool Partial;
  TVLMCompareResult Expected;  // with null results
};

}  // namespace

// Every row also holds in the other order with the mirrored result: an order that depends on
// which operand comes first would corrupt an index.
TEST(VariantCompare, TableOfCasesHoldsInBothOrders) {
  // Built from a single code unit so the lambdas can capture it by value. The rows pair it with
  // the 8-bit byte \xE9 to check that the 8-bit and wide forms of the same letter meet as equal.
  const std::u16string eAcute(1, u'\u00E9');
  // Some rows need their trace to be read. "10" against 9 is lower, so text and number are ordered
  // as text, where '1' comes before '9'. A null of a type that could not otherwise be compared
  // still gives a null result. A zero unit inside a wide CLOB ends its text, so "ab\0zz" equals
  // "ab". BLOB bytes meet a string as equal text.
  const TCompareCase cases[] = {
      {"case differs", [] { return Str("abc"); }, [] { return Str("ABC"); }, false, false, cmprLower},
      {"case ignored", [] { return Str("abc"); }, [] { return Str("ABC"); }, true, false, cmprEqual},
      {"wide case ignored", [] { return WStr(u"abc"); }, [] { return WStr(u"ABC"); }, true, false, cmprEqual},
      {"wide case differs", [] { return WStr(u"abc"); }, [] { return WStr(u"ABC"); }, false, false, cmprLower},
      {"prefix partial", [] { return Str("ab"); }, [] { return Str("abc"); }, false, true, cmprEqual},
      {"prefix whole", [] { return Str("ab"); }, [] { return Str("abc"); }, false, false, cmprLower},
      {"partial still differs", [] { return Str("ac"); }, [] { return Str("abc"); }, false, true, cmprGreater},
      {"hyphen and case", [] { return Str("co-op"); }, [] { return Str("coop"); }, false, false, cmprLower},
      {"accent before next letter", [] { return Str("\xE1"); }, [] { return Str("b"); }, false, false, cmprLower},
      {"accent after base", [] { return Str("a"); }, [] { return Str("\xE1"); }, false, false, cmprLower},
      {"8-bit against wide", [] { return Str("b"); }, [] { return WStr(u"a"); }, false, false, cmprGreater},
      {"fixed against variable", [] { return Str("abc", bftChar); }, [] { return Str("abc"); }, false, false, cmprEqual},
      {"text wins over numbers", [] { return Str("10"); }, [] { return Fixed<int32_t>(bftSignedInt32, 9); }, false,
       false, cmprLower},
      {"null left", [] { return Null(bftSignedInt32); }, [] { return Fixed<int32_t>(bftSignedInt32, 5); }, false,
       false, cmprLeftNull},
      {"both null", [] { return Null(bftVarchar); }, [] { return Null(bftSignedInt32); }, false, false, cmprBothNull},
      {"null of incompatible type", [] { return Null(bftBlob); }, [] { return Fixed<int32_t>(bftSignedInt32, 5); },
       false, false, cmprLeftNull},
      {"signed against unsigned", [] { return Fixed<int8_t>(bftSignedInt8, -1); },
       [] { return Fixed<uint16_t>(bftUnsignedInt16, 5); }, false, false, cmprLower},
      {"unsigned above int32", [] { return Fixed<uint32_t>(bftUnsignedInt32, 4000000000u); },
       [] { return Fixed<int32_t>(bftSignedInt32, -1); }, false, false, cmprGreater},
      {"unsigned order", [] { return Fixed<uint32_t>(bftUnsignedInt32, 4000000000u); },
       [] { return Fixed<uint32_t>(bftUnsignedInt32, 1); }, false, false, cmprGreater},
      {"int64 extremes", [] { return Fixed<int64_t>(bftSignedInt64, INT64_MIN); },
       [] { return Fixed<int64_t>(bftSignedInt64, INT64_MAX); }, false, false, cmprLower},
      {"currency against integer", [] { return Fixed<double>(bftCurrency, 1.5); },
       [] { return Fixed<int32_t>(bftSignedInt32, 1); }, false, false, cmprGreater},
      {"currency against int64", [] { return Fixed<double>(bftCurrency, -0.5); },
       [] { return Fixed<int64_t>(bftSignedInt64, 0); }, false, false, cmprLower},
      {"single against double", [] { return Fixed<float>(bftSingle, 1.5f); }, [] { return Fixed<double>(bftDouble, 1.5); },
       false, false, cmprEqual},
      {"double against extended", [] { return Fixed<double>(bftDouble, 1.5); }, [] { return Ext(2.5L); }, false, false,
       cmprLower},
      {"integer against double", [] { return Fixed<int16_t>(bftSignedInt16, 2); },
       [] { return Fixed<double>(bftDouble, 1.75); }, false, false, cmprGreater},
      {"null date sorts first as a value", [] { return Fixed<int32_t>(bftDate, INT32_MIN); },
       [] { return Fixed<int32_t>(bftDate, 1); }, false, false, cmprLower},
      {"no time sorts first", [] { return Fixed<int32_t>(bftTime, -1); }, [] { return Fixed<int32_t>(bftTime, 0); }, false,
       false, cmprLower},
      {"date against date-time at noon", [] { return Fixed<int32_t>(bftDate, 730121); }, [] { return DT(730121, 43200000); },
       false, false, cmprEqual},
      {"time against date-time", [] { return Fixed<int32_t>(bftTime, 1000); }, [] { return DT(5, 2000); }, false, false,
       cmprLower},
      {"date-time by time", [] { return DT(5, 10); }, [] { return DT(5, 20); }, false, false, cmprLower},
      {"date-time by date first", [] { return DT(6, 0); }, [] { return DT(5, 86399999); }, false, false, cmprGreater},
      {"text against date", [] { return Str("1/2/2000"); }, [] { return Fixed<int32_t>(bftDate, 730121); }, false, false,
       cmprEqual},
      {"logical true bits", [] { return Fixed<uint16_t>(bftLogical, 0x0001); },
       [] { return Fixed<uint16_t>(bftLogical, 0xFFFF); }, false, false, cmprEqual},
      {"logical false first", [] { return Fixed<uint16_t>(bftLogical, 0); }, [] { return Fixed<uint16_t>(bftLogical, 2); },
       false, false, cmprLower},
      {"logical meets a number", [] { return Fixed<uint16_t>(bftLogical, 0xFFFF); },
       [] { return Fixed<int32_t>(bftSignedInt32, 1); }, false, false, cmprEqual},
      {"memo against string", [] { return Clob("abc"); }, [] { return Str("abc"); }, false, false, cmprEqual},
      {"memo against longer string", [] { return Clob("abc"); }, [] { return Str("abcd"); }, false, false, cmprLower},
      {"memo against string partial", [] { return Clob("abcdef"); }, [] { return Str("abc"); }, false, true, cmprEqual},
      {"memo against wide string", [] { return Clob("abc"); }, [] { return WStr(u"abc"); }, false, false, cmprEqual},
      {"memo accent against wide string", [] { return Clob("\xE9"); }, [eAcute] { return WStr(eAcute); }, false, false,
       cmprEqual},
      {"wide memo against string", [] { return WideClob(u"abd"); }, [] { return Str("abc"); }, false, false, cmprGreater},
      {"wide memo accent against string", [eAcute] { return WideClob(eAcute); }, [] { return Str("\xE9"); }, false, false,
       cmprEqual},
      {"wide memo zero unit ends text", [] { return WideClob(std::u16string(u"ab\0zz", 5)); }, [] { return WStr(u"ab"); },
       false, false, cmprEqual},
      {"blob bytes against string", [] { return Raw(bftBlob, "xyz", 3); }, [] { return Str("xyz"); }, false, false,
       cmprEqual},
      {"memo against memo", [] { return Clob("abc"); }, [] { return Clob("abd"); }, false, false, cmprLower},
      {"memo against memo partial", [] { return Clob("abc"); }, [] { return Clob("abd"); }, false, true, cmprLower},
      {"memo against wide memo", [] { return Clob("abc"); }, [] { return WideClob(u"abc"); }, false, false, cmprEqual},
      {"memo case ignored", [] { return Clob("ABC"); }, [] { return Str("abc"); }, true, false, cmprEqual},
  };
  // Each row is checked as written and with the operands swapped, always with null results on, so
  // null rows must give the mirrored null result too.
  for (const TCompareCase& c : cases) {
    // Names the row in any failure, since the loop line alone would not say which row broke.
    SCOPED_TRACE(c.Name);
    const TValue left = c.Left(), right = c.Right();
    // The three flags are null results, case-insensitive and partial, in that order, as the calls
    // in NullsSortFirstWithoutNullResults show for the first.
    EXPECT_EQ(left->Compare(*right, true, c.CaseInsensitive, c.Partial), c.Expected);
    EXPECT_EQ(right->Compare(*left, true, c.CaseInsensitive, c.Partial), Mirror(c.Expected));
  }
}

// With null results off, a null orders below any value and two nulls are equal. With null results
// on, the same null-against-value pair yields cmprLeftNull instead.
TEST(VariantCompare, NullsSortFirstWithoutNullResults) {
  // otherNull is a varchar null, so null equality does not depend on the two types matching.
  const TValue null = Null(bftSignedInt32), five = Fixed<int32_t>(bftSignedInt32, 5), otherNull = Null(bftVarchar);
  EXPECT_EQ(null->Compare(*five, false, false, false), cmprLower);
  EXPECT_EQ(five->Compare(*null, false, false, false), cmprGreater);
  EXPECT_EQ(null->Compare(*otherNull, false, false, false), cmprEqual);
  EXPECT_EQ(null->Compare(*five, true, false, false), cmprLeftNull);
  // A value whose null flag is clear but which has no buffer is null too.
  TVLMVariant noBuffer(bftSignedInt32);
  // The flag is cleared by hand while the buffer stays empty. Compare must still see a null here,
  // so a check on the flag alone would not be enough.
  noBuffer.IsNullFlag = false;
  EXPECT_EQ(noBuffer.Compare(*five, true, false, false), cmprLeftNull);
}

// CompareValueBuffersForOrder folds every result into -1, 0 or 1 for sorting. A left null counts
// as -1, a right null as 1 and two nulls as 0, so nulls sort first.
TEST(VariantCompare, OrderFoldsEveryResult) {
  const int32_t one = 1, two = 2;
  // Fixes both types to int32 and passes -1 as the length, the value every whole-value comparison
  // here uses.
  auto order = [&](const void* a, const void* b, bool nullA, bool nullB) {
    return CompareValueBuffersForOrder(a, b, bftSignedInt32, bftSignedInt32, nullA, nullB, -1, false);
  };
  EXPECT_EQ(order(&one, &two, false, false), -1);
  EXPECT_EQ(order(&two, &one, false, false), 1);
  EXPECT_EQ(order(&one, &one, false, false), 0);
  // A null buffer is accepted when that side's null flag is set.
  EXPECT_EQ(order(nullptr, &one, true, false), -1);
  EXPECT_EQ(order(&one, nullptr, false, true), 1);
  EXPECT_EQ(order(nullptr, nullptr, true, true), 0);
  // Nothing but the flags is looked at when a value is null.
  EXPECT_EQ(CompareValueBuffers(nullptr, nullptr, bftBlob, bftSignedInt32, true, false, -1, false), cmprLeftNull);
}

// Raw buffers as record buffers hold them: at any offset, text zero-terminated, and a length
// that may exceed the shorter text.
TEST(VariantCompare, RawBuffersAtOddOffsetsAndLengths) {
  // The record is zero-filled and 4-aligned, so record+1, +3 and +13 are surely misaligned for the
  // 2-, 8- and 10-byte values copied there, and the comparisons must read unaligned memory.
  alignas(4) unsigned char record[32] = {};
  const char16_t wide[] = u"abc";
  // sizeof wide includes the zero terminator: four units, 8 bytes, filling record[1..8].
  std::memcpy(record + 1, wide, sizeof wide);  // UTF-16 at an odd offset
  const char16_t other[] = u"abd";
  // Length -1 compares the whole texts, and "abc" against "abd" differs at the third unit, giving
  // lower.
  EXPECT_EQ(CompareValueBuffers(record + 1, other, bftWideVarchar, bftWideVarchar, false, false, -1, false), cmprLower);
  // Length 2 counts code units, not bytes, so only "ab" against "ab" is compared and the result is
  // equal.
  EXPECT_EQ(CompareValueBuffers(record + 1, other, bftWideVarchar, bftWideVarchar, false, false, 2, false), cmprEqual);
  // A length past the end of a text stops at its terminator.
  EXPECT_EQ(CompareValueBuffers("ab", "ab", bftVarchar, bftVarchar, false, false, 40, false), cmprEqual);
  // "ab" ends at its terminator long before length 40 while "abc" goes on, so the shorter text is
  // lower.
  EXPECT_EQ(CompareValueBuffers("ab", "abc", bftVarchar, bftVarchar, false, false, 40, false), cmprLower);
  // A length of 2 cuts both texts to "ab", so varchar against fixed char is equal despite the
  // different lengths.
  EXPECT_EQ(CompareValueBuffers("ab", "abc", bftVarchar, bftChar, false, false, 2, false), cmprEqual);
  // Fixed-size values at unaligned offsets.
  const int64_t big = INT64_MAX - 1;
  // Overwrites record[3..10], part of the wide text, which is harmless because the wide
  // comparisons above have already run.
  std::memcpy(record + 3, &big, sizeof big);
  const int16_t small = 7;
  // Both operands are integers of different widths, and INT64_MAX - 1 against 7 is greater.
  EXPECT_EQ(CompareValueBuffers(record + 3, &small, bftSignedInt64, bftSignedInt16, false, false, -1, false),
            cmprGreater);
  const long double ext = -2.5L;
  // Copies only the first 10 bytes of the long double into record[13..22]. The extended comparison
  // reads just those bytes, and they do not overlap the int64 at record[3..10].
  std::memcpy(record + 13, &ext, 10);
  const double dbl = -2.5;
  // -2.5 is exact in both the extended and the double form, so the result is equal.
  EXPECT_EQ(CompareValueBuffers(record + 13, &dbl, bftExtended, bftDouble, false, false, -1, false), cmprEqual);
}

// Integers of every width and signedness, and currency, against each other: the result is the
// order of their mathematical values, in either operand order.
TEST(VariantCompare, NumbersAcrossTypesFollowTheirValues) {
  // Holds a type and the range drawn for it. Every range stays far below 2^53 in magnitude: int64
  // goes to about 8.6e9, currency to 1e6 and double to 1e8. The double oracle below is therefore
  // exact.
  struct TKind {
    TVLMBaseFieldType Type;
    int64_t Min, Max;
  };
  const TKind kinds[] = {{bftSignedInt8, INT8_MIN, INT8_MAX},         {bftSignedInt16, INT16_MIN, INT16_MAX},
                         {bftSignedInt32, INT32_MIN, INT32_MAX},      {bftSignedInt64, INT32_MIN * 4LL, INT32_MAX * 4LL},
                         {bftUnsignedInt8, 0, UINT8_MAX},             {bftUnsignedInt16, 0, UINT16_MAX},
                         {bftUnsignedInt32, 0, UINT32_MAX},           {bftCurrency, -1000000, 1000000},
                         {bftDouble, -100000000, 100000000}};
  // Stores v in the C++ type matching the field type. half adds 0.5 only in the default branch,
  // which covers currency and double.
  auto make = [](TVLMBaseFieldType type, int64_t v, bool half) -> TValue {
    switch (type) {
      case bftSignedInt8: return Fixed(type, static_cast<int8_t>(v));
      case bftSignedInt16: return Fixed(type, static_cast<int16_t>(v));
      case bftSignedInt32: return Fixed(type, static_cast<int32_t>(v));
      case bftSignedInt64: return Fixed(type, v);
      case bftUnsignedInt8: return Fixed(type, static_cast<uint8_t>(v));
      case bftUnsignedInt16: return Fixed(type, static_cast<uint16_t>(v));
      case bftUnsignedInt32: return Fixed(type, static_cast<uint32_t>(v));
      default: return Fixed(type, static_cast<double>(v) + (half ? 0.5 : 0.0));
    }
  };
  const uint32_t seed = 20240607;
  // Prints the seed with any failure so the same sequence of draws can be rerun.
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  for (int i = 0; i < 2000; ++i) {
    const TKind& a = kinds[rng() % std::size(kinds)];
    const TKind& b = kinds[rng() % std::size(kinds)];
    // Values near each other often enough to hit equality.
    const int64_t va = std::uniform_int_distribution<int64_t>(a.Min, a.Max)(rng);
    // Clamps a window of va ± 2 into b's range. The window is empty when va lies outside it: va =
    // -100 against an unsigned type gives lo = 0 and hi = -98, and the full range of b is used
    // instead.
    const int64_t lo = std::max(b.Min, va - 2), hi = std::min(b.Max, va + 2);
    // About half the draws take the window, so equal pairs come up often enough to test equality.
    const int64_t vb = lo <= hi && rng() % 2 ? std::uniform_int_distribution<int64_t>(lo, hi)(rng)
                                                : std::uniform_int_distribution<int64_t>(b.Min, b.Max)(rng);
    // Only a currency left operand can carry the half. Integer types stay whole, and the right
    // operand never gets one.
    const bool halfA = a.Type == bftCurrency && rng() % 2;
    const TValue left = make(a.Type, va, halfA), right = make(b.Type, vb, false);
    // The oracle compares in double, which is exact here because of the bounded ranges.
    const double exactA = static_cast<double>(va) + (halfA ? 0.5 : 0.0), exactB = static_cast<double>(vb);
    const TVLMCompareResult expected = exactA < exactB ? cmprLower : exactA > exactB ? cmprGreater : cmprEqual;
    SCOPED_TRACE(testing::Message() << BftToStr(a.Type) << " " << exactA << " vs " << BftToStr(b.Type) << " " << vb);
    // ASSERT stops the loop at the first wrong draw rather than flooding the output with failures.
    ASSERT_EQ(left->Compare(*right, true, false, false), expected);
    ASSERT_EQ(right->Compare(*left, true, false, false), Mirror(expected));
  }
}

// Currency against the floating-point types: arithmetic meets them in a type that depends on
// the operand order, comparison must not. Each row holds in both orders with the mirrored
// result, through Compare and through the raw-buffer comparison.
TEST(VariantCompare, CurrencyAndFloatsCompareAlikeInEitherOrder) {
  // The first row's comment explains why single 0.1 sorts above currency 0.1. The large rows check
  // that a value beyond the other type's range orders correctly in both directions.
  const TCompareCase cases[] = {
      // Single 0.1 is 0.100000001490116...; currency and double 0.1 are 0.1000000000000000055...
      {"currency against single", [] { return Fixed<double>(bftCurrency, 0.1); },
       [] { return Fixed<float>(bftSingle, 0.1f); }, false, false, cmprLower},
      {"currency against equal single", [] { return Fixed<double>(bftCurrency, 1.5); },
       [] { return Fixed<float>(bftSingle, 1.5f); }, false, false, cmprEqual},
      {"currency against double", [] { return Fixed<double>(bftCurrency, 0.1); },
       [] { return Fixed<double>(bftDouble, 0.1); }, false, false, cmprEqual},
      {"currency against nearest double above", [] { return Fixed<double>(bftCurrency, 0.1); },
       [] { return Fixed<double>(bftDouble, std::nextafter(0.1, 1.0)); }, false, false, cmprLower},
      // Extended 0.1 is 0.1000000000000000000013...: below the double nearest to 0.1.
      {"currency against extended", [] { return Fixed<double>(bftCurrency, 0.1); }, [] { return Ext(0.1L); }, false,
       false, cmprGreater},
      {"currency against equal extended", [] { return Fixed<double>(bftCurrency, -2.5); }, [] { return Ext(-2.5L); },
       false, false, cmprEqual},
      // Beyond the narrower type's range: no conversion, so no overflow in either order.
      {"large currency against single", [] { return Fixed<double>(bftCurrency, 1e300); },
       [] { return Fixed<float>(bftSingle, std::numeric_limits<float>::max()); }, false, false, cmprGreater},
      {"large extended against currency", [] { return Ext(1e4000L); }, [] { return Fixed<double>(bftCurrency, 1.0); },
       false, false, cmprGreater},
      {"negative zero currency", [] { return Fixed<double>(bftCurrency, -0.0); },
       [] { return Fixed<double>(bftDouble, 0.0); }, false, false, cmprEqual},
      {"single against extended", [] { return Fixed<float>(bftSingle, 0.1f); }, [] { return Ext(0.1L); }, false,
       false, cmprGreater},
      {"null currency against single", [] { return Null(bftCurrency); }, [] { return Fixed<float>(bftSingle, 1.0f); },
       false, false, cmprLeftNull},
  };
  // Every row is checked four ways: Compare in both orders, and CompareValueBuffers in both orders
  // on each value's Data, DataType and null flag. The two paths must agree.
  for (const TCompareCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TValue left = c.Left(), right = c.Right();
    EXPECT_EQ(left->Compare(*right, true, false, false), c.Expected);
    EXPECT_EQ(right->Compare(*left, true, false, false), Mirror(c.Expected));
    // For the null currency row the buffer may be empty. That is accepted because the flag from
    // GetIsNull is set, as OrderFoldsEveryResult shows.
    EXPECT_EQ(CompareValueBuffers(left->Data, right->Data, left->DataType, right->DataType, left->GetIsNull(),
                                  right->GetIsNull(), -1, false),
              c.Expected);
    EXPECT_EQ(CompareValueBuffers(right->Data, left->Data, right->DataType, left->DataType, right->GetIsNull(),
                                  left->GetIsNull(), -1, false),
              Mirror(c.Expected));
  }
}

// Random values of the four types against each other: the result is the order of the stored
// values, mirrored when the operands are swapped.
TEST(VariantCompare, CurrencyAndFloatsFollowTheirStoredValues) {
  // Takes the seed from ModelSeed with a default, and the trace prints it for reruns.
  const uint32_t seed = containers_test::ModelSeed(20261210u);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  // The samples force rounding to decide. 16777217 is 2^24 + 1, which float cannot hold, and
  // 9007199254740993 is 2^53 + 1, which double cannot hold. 0.1 and 1/3 are inexact in every type.
  const long double samples[] = {0.1L, 1.0L / 3, 2.5L, 1e-5L, 16777217.0L, 9007199254740993.0L, 1e30L, 0.0L};
  const TVLMBaseFieldType types[] = {bftSingle, bftDouble, bftExtended, bftCurrency};
  // Pairs a value with the exact long double of what the type actually stored after rounding.
  struct TOperand {
    TValue Value;
    long double Stored;
  };
  // A single rounds through static_cast<float> and then widens back exactly. Currency and double
  // store a double, and extended keeps v unchanged.
  auto make = [&](TVLMBaseFieldType type, long double v) -> TOperand {
    switch (type) {
      case bftSingle: return {Fixed(type, static_cast<float>(v)), static_cast<float>(v)};
      case bftExtended: return {Ext(v), v};
      default: return {Fixed(type, static_cast<double>(v)), static_cast<double>(v)};
    }
  };
  for (int i = 0; i < 1000; ++i) {
    const long double base = samples[rng() % std::size(samples)] * (rng() % 2 ? -1 : 1);
    // The second operand is often the same number, so that rounding to each type decides.
    const long double other = rng() % 3 ? base : samples[rng() % std::size(samples)];
    const TOperand a = make(types[rng() % 4], base), b = make(types[rng() % 4], other);
    // long double holds every float and double exactly, so the expected order is that of the
    // stored values.
    const TVLMCompareResult expected =
        a.Stored < b.Stored ? cmprLower : (a.Stored > b.Stored ? cmprGreater : cmprEqual);
    SCOPED_TRACE(testing::Message() << BftToStr(a.Value->DataType) << " " << static_cast<double>(a.Stored) << " vs "
                                    << BftToStr(b.Value->DataType) << " " << static_cast<double>(b.Stored));
    ASSERT_EQ(a.Value->Compare(*b.Value, true, false, false), expected);
    ASSERT_EQ(b.Value->Compare(*a.Value, true, false, false), Mirror(expected));
  }
}

TEST(VariantCompare, ErrorsCarryTheirCodesAndTypeNames) {
  // Two equal BLOBs still raise 30047 naming 'BLOB', although a BLOB against a string compares as
  // text in the table test.
  const TValue blob1 = Raw(bftBlob, "a", 1), blob2 = Raw(bftBlob, "a", 1);
  EXPECT_EQ(RaisedCode([&] { blob1->Compare(*blob2, true, false, false); }), 30047);
  EXPECT_EQ(MessageOf([&] { blob1->Compare(*blob2, true, false, false); }),
            "Unknown DataType: 'BLOB' - Native error: 30047");
  const TValue bytes = Raw(bftBytes, "ab", 2);
  // Bytes against the same value raises the same code, so no BLOB-like pair is compared with
  // itself.
  EXPECT_EQ(RaisedCode([&] { bytes->Compare(*bytes, true, false, false); }), 30047);

  const TValue i32 = Fixed<int32_t>(bftSignedInt32, 1);
  // 30044 is raised when two types have no common comparison. The message names the left type,
  // then the right.
  EXPECT_EQ(RaisedCode([&] { i32->Compare(*blob1, true, false, false); }), 30044);
  EXPECT_EQ(MessageOf([&] { i32->Compare(*blob1, true, false, false); }),
            "Cannot compare Incompatible DataTypes: 'SIGNEDINT32' and 'BLOB' - Native error: 30044");
  const TValue logical = Fixed<uint16_t>(bftLogical, 1), date = Fixed<int32_t>(bftDate, 5);
  // Logical against date and a CLOB against an integer both fall under 30044 as well.
  EXPECT_EQ(RaisedCode([&] { logical->Compare(*date, true, false, false); }), 30044);
  const TValue clob = Clob("1");
  EXPECT_EQ(RaisedCode([&] { clob->Compare(*i32, true, false, false); }), 30044);

  // The operand that cannot be converted to the common type: the cast's own error.
  const TValue text = Str("not a date");
  // Text that does not convert to a date raises the cast's 30051 rather than 30044.
  EXPECT_EQ(RaisedCode([&] { text->Compare(*date, true, false, false); }), 30051);
  // With the operands swapped, the message still reads from 'STRING' to 'DATE', because the text
  // is what gets converted.
  EXPECT_EQ(MessageOf([&] { date->Compare(*text, true, false, false); }),
            "Cannot cast from 'STRING' to 'DATE' - Native error: 30051");

  // A non-null operand without a buffer.
  const int32_t five = 5;
  // 30140 is raised when a side's flag says not null but its buffer is empty, on either side and
  // even when the two types differ.
  EXPECT_EQ(RaisedCode([&] { CompareValueBuffers(nullptr, &five, bftSignedInt32, bftSignedInt32, false, false, -1, false); }),
            30140);
  EXPECT_EQ(RaisedCode([&] { CompareValueBuffers(&five, nullptr, bftSignedInt8, bftSignedInt32, false, false, -1, false); }),
            30140);
  // A length the collation refuses.
  EXPECT_EQ(RaisedCode([] { CompareValueBuffers("a", "b", bftVarchar, bftVarchar, false, false, -2, false); }), 30045);
  // The wide collation refuses a length of -2 with its own code, 30046, apart from the 8-bit
  // 30045.
  EXPECT_EQ(RaisedCode([] { CompareValueBuffers(u"a", u"b", bftWideVarchar, bftWideVarchar, false, false, -2, false); }),
            30046);
  EXPECT_EQ(MessageOf([] { CompareValueBuffers("a", "b", bftVarchar, bftVarchar, false, false, -2, false); }),
            "Unknown return code: 0 - Native error: 30045");
}

// Damaged values (a short buffer, a NaN) raise a clear error instead of reading past the buffer
// or giving an order that is no order.
TEST(VariantCompare, DamagedValuesRaise) {
  const int16_t two = 2;
  // Declared as int32 but holding only the 2 bytes of an int16. The comparison raises 20056 rather
  // than reading 4 bytes.
  const TValue shortInt = Raw(bftSignedInt32, &two, 2), i32 = Fixed<int32_t>(bftSignedInt32, 1);
  EXPECT_EQ(RaisedCode([&] { shortInt->Compare(*i32, true, false, false); }), 20056);
  const TValue nan = Fixed<double>(bftDouble, std::numeric_limits<double>::quiet_NaN());
  const TValue one = Fixed<double>(bftDouble, 1.0);
  // A NaN raises EInvalidOp instead of returning a result, since NaN is neither below, above nor
  // equal to 1.0.
  EXPECT_THROW(nan->Compare(*one, true, false, false), EInvalidOp);
  // A string value that lost its terminator is read only up to its size.
  const TValue unterminated = Raw(bftVarchar, "abc", 3);
  // A 3-byte varchar with no terminator is read only to its size, so it equals both a string and a
  // CLOB of "abc".
  EXPECT_EQ(unterminated->Compare(*Str("abc"), true, false, false), cmprEqual);
  EXPECT_EQ(unterminated->Compare(*Clob("abc"), true, false, false), cmprEqual);
}
