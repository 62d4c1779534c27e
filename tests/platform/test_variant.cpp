// Variant: type codes, empty versus null, conversions between kinds, byte and variant arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "platform/SysUtils.h"
#include "platform/Variant.h"

namespace {

TEST(Variant, ConstructorsCarryTheOleTypeCodes) {
  struct Row {
    // The codes are the OLE VARTYPE values (empty 0, null 1, I2 2, I4 3, ... bool 11, I1 16 to UI8
    // 21). Narrow strings, built from a C string or a std::string alike, use 0x100. Arrays combine
    // the 0x2000 array flag with the element code, so an array of bytes is 0x2011 and an array of
    // variants is 0x200C.
    Variant Value;
    TVarType Type;
  };
  const Row rows[] = {
      {Variant(), 0},
      {Variant::Null(), 1},
      {Variant(int16_t(1)), 2},
      {Variant(1), 3},
      {Variant(1.5f), 4},
      {Variant(1.5), 5},
      {Variant(Currency::FromRaw(15000)), 6},
      {Variant::FromDate(39512.0), 7},
      {Variant(u"wide"), 8},
      {Variant(true), 11},
      {Variant(int8_t(-1)), 16},
      {Variant(uint8_t(1)), 17},
      {Variant(uint16_t(1)), 18},
      {Variant(uint32_t(1)), 19},
      {Variant(int64_t(1)), 20},
      {Variant(uint64_t(1)), 21},
      {Variant("text"), 0x100},
      {Variant(std::string("text")), 0x100},
      {VarArrayCreate(0, 3, varByte), 0x2011},
      {VarArrayOf({1, "a"}), 0x200C},
  };
  for (const Row& r : rows) EXPECT_EQ(VarType(r.Value), r.Type);
}

TEST(Variant, EmptyIsNotNull) {
  const Variant empty;
  const Variant null = Variant::Null();
  EXPECT_TRUE(VarIsEmpty(empty));
  EXPECT_FALSE(VarIsNull(empty));
  EXPECT_TRUE(VarIsNull(null));
  EXPECT_FALSE(VarIsEmpty(null));
  // Empty converts to zero values; null converts to nothing.
  EXPECT_EQ(empty.AsInteger(), 0);
  EXPECT_EQ(empty.AsString(), "");
  EXPECT_FALSE(empty.AsBoolean());
  EXPECT_EQ(empty.AsDouble(), 0.0);
  // VarToStr is the one conversion shown here that turns null into an empty string instead of
  // throwing.
  EXPECT_EQ(VarToStr(null), "");
  try {
    null.AsInteger();
    ADD_FAILURE();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_STREQ(e.what(), "Invalid variant type conversion");
  }
  EXPECT_THROW(null.AsString(), EVariantTypeCastError);
  EXPECT_THROW(null.AsDouble(), EVariantTypeCastError);
  EXPECT_THROW(null.AsBoolean(), EVariantTypeCastError);
  EXPECT_THROW(null.AsCurrency(), EVariantTypeCastError);
}

TEST(Variant, ConversionsToIntegersRoundHalvesToEven) {
  struct Row {
    Variant Value;
    int64_t Expected;
  };
  // Halves round to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Currency carries four
  // implied decimals, so raw 35000 is 3.5 (giving 4), -15000 is -1.5 (giving -2) and 12345 is
  // 1.2345 (giving 1). true converts to -1, and "$10" is read as hex 10 = 16.
  const Row rows[] = {
      {Variant(2.5), 2},   {Variant(3.5), 4},   {Variant(-2.5), -2}, {Variant(2.4999), 2},
      {Variant(Currency::FromRaw(25000)), 2},   {Variant(Currency::FromRaw(35000)), 4},
      {Variant(Currency::FromRaw(-15000)), -2}, {Variant(Currency::FromRaw(12345)), 1},
      {Variant(true), -1}, {Variant(false), 0}, {Variant("42"), 42},     {Variant(" -7"), -7},
      {Variant("$10"), 16}, {Variant("1.5"), 2}, {Variant(u"2.5"), 2},   {Variant::FromDate(39512.75), 39513},
      {Variant(uint32_t(4000000000u)), 4000000000},
  };
  for (const Row& r : rows) EXPECT_EQ(r.Value.AsInt64(), r.Expected) << VarToStr(r.Value);
}

TEST(Variant, RangeAndTextFailures) {
  auto overflow = [](auto f) {
    try {
      f();
      ADD_FAILURE() << "no exception";
    } catch (const EVariantTypeCastError&) {
      ADD_FAILURE() << "a range failure is not a cast failure";
    } catch (const EVariantError& e) {
      EXPECT_STREQ(e.what(), "Variant overflow");
    }
  };
  overflow([] { Variant(300).AsByte(); });
  overflow([] { Variant(-1).AsWord(); });
  overflow([] { Variant(true).AsByte(); });  // true is -1
  overflow([] { Variant(int64_t(1) << 40).AsInteger(); });
  // 2^63 is one above the largest int64.
  overflow([] { Variant(uint64_t(1) << 63).AsInt64(); });
  overflow([] { Variant(1e300).AsInt64(); });
  // NaN counts as a range failure, not a cast failure.
  overflow([] { Variant(std::numeric_limits<double>::quiet_NaN()).AsInteger(); });
  overflow([] { Variant(1e300).AsSingle(); });
  overflow([] { Variant(1e300).AsCurrency(); });
  // 70000 is above the Smallint maximum of 32767.
  overflow([] { Variant("70000").AsSmallint(); });
  EXPECT_EQ(Variant(uint64_t(1) << 63).AsUInt64(), uint64_t(1) << 63);
  EXPECT_EQ(Variant(-128).AsShortInt(), -128);
  // Empty text, a comma as decimal separator and trailing characters are each refused.
  for (const char* text : {"abc", "", "1,5", "12x"}) {
    EXPECT_THROW(Variant(text).AsInteger(), EVariantTypeCastError) << text;
    EXPECT_THROW(Variant(text).AsDouble(), EVariantTypeCastError) << text;
  }
  EXPECT_THROW(Variant("maybe").AsBoolean(), EVariantTypeCastError);
  // Day-first text does not parse, because 31 cannot be a month.
  EXPECT_THROW(Variant("31/12/2008").AsDate(), EVariantTypeCastError);
}

TEST(Variant, ConversionsToText) {
  // The clock is pinned so the conversions do not depend on the moment the test runs; it is reset
  // at the end.
  SetClock([] { return 45000.0; });
  struct Row {
    Variant Value;
    const char* Text;
  };
  const Row rows[] = {
      {Variant(-42), "-42"},
      {Variant(uint64_t(18446744073709551615u)), "18446744073709551615"},
      {Variant(1.5), "1.5"},
      {Variant(1e20), "1E20"},
      {Variant(0.1f), "0.100000001490116"},  // the single's own value, 15 digits
      {Variant(Currency::FromRaw(12500)), "1.25"},
      {Variant::FromDate(39512.5), "3/5/2008 12:00:00 PM"},
      {Variant::FromDate(39512.0), "3/5/2008"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(u"Gr\u00FC\u00DFe \u20AC \u0100"), "Gr\xFC\xDF" "e \x80 ?"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.Value.AsString(), r.Text);
  // Narrow text is read as Windows-1252, so byte 0x80 becomes the euro sign.
  EXPECT_EQ(Variant("\x80\xE9").AsOleStr(), u"\u20AC\u00E9");
  EXPECT_EQ(Variant(7).AsOleStr(), u"7");
  SetClock({});
}

TEST(Variant, ConversionsFromText) {
  SetClock([] { return EncodeDate(2024, 6, 15); });
  EXPECT_EQ(Variant("1.5").AsDouble(), 1.5);
  EXPECT_EQ(Variant(u"-0.25").AsSingle(), -0.25f);
  // Currency keeps four decimals, so 1.23456 rounds to 1.2346, which is raw 12346.
  EXPECT_EQ(Variant("1.23456").AsCurrency().Raw(), 12346);
  EXPECT_EQ(Variant("3/5/2008 1:00 PM").AsDate(), EncodeDate(2008, 3, 5) + EncodeTime(13, 0, 0, 0));
  // With the clock set to 2024, the two-digit year 99 is read as 1999.
  EXPECT_EQ(Variant("12/31/99").AsDate(), EncodeDate(1999, 12, 31));
  // Boolean text ignores case, and numeric text also works: "0" is false and "-1" is true.
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("False").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  EXPECT_TRUE(Variant("-1").AsBoolean());
  SetClock({});
}

TEST(Variant, OtherConversions) {
  EXPECT_EQ(Variant(Currency::FromRaw(15000)).AsDouble(), 1.5);
  // Currency raw values are scaled by 10000, so 3 becomes 30000.
  EXPECT_EQ(Variant(3).AsCurrency().Raw(), 30000);
  EXPECT_EQ(Variant(1.23456).AsCurrency().Raw(), 12346);
  EXPECT_EQ(Variant(true).AsDouble(), -1.0);
  EXPECT_EQ(Variant(2.0).AsDate(), 2.0);
  EXPECT_TRUE(Variant(0.5).AsBoolean());
  EXPECT_FALSE(Variant(Currency()).AsBoolean());
  EXPECT_TRUE(Variant(uint8_t(3)).AsBoolean());
  // VarAsType converts the value and changes its type code to the one requested.
  const Variant asSmallint = VarAsType(Variant("12"), varSmallint);
  EXPECT_EQ(VarType(asSmallint), varSmallint);
  EXPECT_EQ(asSmallint.AsSmallint(), 12);
  EXPECT_EQ(VarType(VarAsType(Variant(5), varOleStr)), varOleStr);
  EXPECT_EQ(VarAsType(Variant(5), varOleStr).AsOleStr(), u"5");
  EXPECT_TRUE(VarIsNull(VarAsType(Variant(5), varNull)));
  // A scalar cannot become an array.
  EXPECT_THROW(VarAsType(Variant(5), varArray | varByte), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(Variant::Null(), varInteger), EVariantTypeCastError);
}

TEST(Variant, ByteArraysHaveBoundsAndContiguousBytes) {
  Variant a = VarArrayCreate(1, 3, varByte);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  ASSERT_EQ(a.ByteCount(), 3u);
  a.SetElement(2, Variant(0xAB));
  a.SetElement(3, Variant("7"));
  // ByteData()[0] is the element at low bound 1; elements not yet set read as 0.
  EXPECT_EQ(a.ByteData()[0], 0);
  EXPECT_EQ(a.ByteData()[1], 0xAB);
  EXPECT_EQ(a.GetElement(3).AsByte(), 7);
  EXPECT_EQ(VarType(a.GetElement(2)), varByte);
  // 256 does not fit in a byte.
  EXPECT_THROW(a.SetElement(1, Variant(256)), EVariantError);
  // The extremes are checked along with the indices just outside the bounds.
  for (int32_t outside : {0, 4, INT32_MIN, INT32_MAX}) {
    try {
      a.GetElement(outside);
      ADD_FAILURE() << outside;
    } catch (const EVariantError& e) {
      EXPECT_STREQ(e.what(), "Variant or safe array index out of bounds");
    }
  }
  // Copies are deep.
  Variant copy = a;
  copy.SetElement(2, Variant(1));
  EXPECT_EQ(a.GetElement(2).AsInteger(), 0xAB);
  // Arrays convert to nothing.
  EXPECT_THROW(a.AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(a.AsString(), EVariantTypeCastError);

  const unsigned char bytes[] = {1, 2, 250};
  // Arrays built from raw bytes start at index 0.
  const Variant b = VarArrayFromBytes(bytes, sizeof bytes);
  EXPECT_EQ(VarType(b), varArray | varByte);
  EXPECT_EQ(VarArrayLowBound(b, 1), 0);
  EXPECT_EQ(VarArrayHighBound(b, 1), 2);
  EXPECT_EQ(std::memcmp(b.ByteData(), bytes, 3), 0);

  // A high bound one below the low bound makes an empty array; anything lower, such as -2 (see
  // ArrayMisuse), is refused.
  const Variant none = VarArrayCreate(0, -1, varByte);
  EXPECT_EQ(none.ByteCount(), 0u);
  EXPECT_EQ(VarArrayHighBound(none, 1), -1);
}

TEST(Variant, ArrayMisuse) {
  try {
    VarArrayLowBound(Variant(5), 1);
    ADD_FAILURE();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Variant is not an array");
  }
  try {
    // Asking for dimension 2 of a one-dimensional array is an invalid argument, not a bounds
    // error.
    VarArrayHighBound(VarArrayCreate(0, 1, varByte), 2);
    ADD_FAILURE();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument");
  }
  EXPECT_THROW(VarArrayCreate(0, -2, varByte), EVariantError);
  EXPECT_THROW(VarArrayCreate(0, 1, varNull), EVariantError);
  EXPECT_THROW(VarArrayCreate(0, 1, 0x7F), EVariantError);
  EXPECT_THROW(Variant(5).ByteData(), EVariantError);
  // Asking a variant array for its bytes is a type mismatch, so the cast error is thrown here
  // rather than the plain array error.
  EXPECT_THROW(VarArrayOf({1}).ByteData(), EVariantTypeCastError);
  EXPECT_EQ(VarArrayDimCount(Variant()), 0);
}

TEST(Variant, VariantArraysKeepTheirElements) {
  // VarArrayOf starts at index 0, and each element keeps its own type.
  const Variant a = VarArrayOf({1, "a", Variant::Null(), 2.5});
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarType(a.GetElement(0)), varInteger);
  EXPECT_EQ(a.GetElement(1).AsString(), "a");
  EXPECT_TRUE(VarIsNull(a.GetElement(2)));
  EXPECT_EQ(a.GetElement(3).AsDouble(), 2.5);
  // Typed arrays convert what they are given.
  Variant ints = VarArrayCreate(-1, 0, varInteger);
  // The elements of a typed array start out with the array's element type.
  EXPECT_EQ(VarType(ints.GetElement(-1)), varInteger);
  ints.SetElement(0, Variant("12"));
  EXPECT_EQ(VarType(ints.GetElement(0)), varInteger);
  EXPECT_EQ(ints.GetElement(0).AsInteger(), 12);
  // "x" cannot become an integer, so the store is refused.
  EXPECT_THROW(ints.SetElement(-1, Variant("x")), EVariantTypeCastError);
}

}  // namespace
