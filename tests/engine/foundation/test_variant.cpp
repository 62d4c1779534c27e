// TVLMVariant: state, buffer ownership, typed accessors and the Variant bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ContainersTestSupport.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMVariant.h"

using containers_test::RaisedCode;

namespace {

// Checks that no engine memory is left behind by a test body.
class VariantTest : public ::testing::Test {
 protected:
  // Records the engine memory in use before the test, so TearDown can report any buffer a
  // TVLMVariant failed to free.
  void SetUp() override { FHeld = MemoryManager.CurrentSize(); }
  void TearDown() override { EXPECT_EQ(MemoryManager.CurrentSize(), FHeld) << "engine memory leaked"; }

 private:
  // Engine memory in use when the test started.
  uint64_t FHeld = 0;
};

}  // namespace

// A value created with only a type is null: no buffer, size 0, not borrowed. Typed getters and
// CheckDataForNull raise 30016 on it.
TEST_F(VariantTest, NewValueIsNullOfItsType) {
  TVLMVariant v(bftSignedInt32);
  EXPECT_EQ(v.DataType, bftSignedInt32);
  EXPECT_TRUE(v.GetIsNull());
  EXPECT_EQ(v.Data, nullptr);
  EXPECT_EQ(v.DataSize, 0);
  EXPECT_FALSE(v.BorrowedData);
  EXPECT_EQ(RaisedCode([&] { v.GetDataAsSignedInt32(); }), 30016);
  EXPECT_EQ(RaisedCode([&] { v.CheckDataForNull(); }), 30016);
  EXPECT_TRUE(v.CheckInvariants());
}

// A value keeps its storage type: stored values are converted into it.
TEST_F(VariantTest, ValueKeepsItsStorageType) {
  // "42" is parsed into the value's 4-byte bftSignedInt32 storage; "x" cannot be converted and
  // raises 30051.
  TVLMVariant v(bftSignedInt32);
  v.SetDataAsString("42");
  EXPECT_EQ(v.DataType, bftSignedInt32);
  EXPECT_EQ(v.DataSize, 4);
  EXPECT_EQ(v.GetDataAsSignedInt32(), 42);
  EXPECT_EQ(v.GetDataAsString(), "42");
  EXPECT_EQ(RaisedCode([&] { v.SetDataAsString("x"); }), 30051);

  // A value constructed without a type takes bftDouble from its first store; the later int8 store
  // is converted into that double instead of changing the type.
  TVLMVariant d;
  d.SetDataAsDouble(1.5);
  EXPECT_EQ(d.DataType, bftDouble);
  d.SetDataAsSignedInt8(-3);
  EXPECT_EQ(d.DataType, bftDouble);
  EXPECT_EQ(d.GetDataAsDouble(), -3.0);
  EXPECT_EQ(d.GetDataAsSignedInt64(), -3);
  EXPECT_EQ(d.GetDataAsString(), "-3");

  TVLMVariant date(bftDate);
  // The fraction is dropped when reading a date: 1.75 gives the same day number that TDate 1.0
  // gives in the round-trip test.
  date.SetDataAsTDateTime(1.75);  // 1899-12-31 18:00
  EXPECT_EQ(date.GetDataAsVLMDate(), 693595);
  EXPECT_TRUE(date.CheckInvariants());
}

// For each type listed, numeric and CLOB included, storing an empty narrow or wide string frees
// the buffer and leaves the value null, with StrLen -1.
TEST_F(VariantTest, EmptyStringLeavesANullValue) {
  for (TVLMBaseFieldType type : {bftUnknown, bftVarchar, bftChar, bftWideVarchar, bftSignedInt32, bftClob}) {
    TVLMVariant v(type);
    v.SetDataAsString("1");
    ASSERT_FALSE(v.GetIsNull());
    v.SetDataAsString("");
    EXPECT_TRUE(v.GetIsNull()) << BftToStr(type);
    EXPECT_EQ(v.Data, nullptr);
    EXPECT_EQ(v.StrLen(), -1);
    v.SetDataAsWideString(u"");
    EXPECT_TRUE(v.GetIsNull());
  }
}

// DataSize counts the terminator: "abc" takes 3 + 1 = 4 bytes narrow and 4 × 2 = 8 bytes wide;
// StrLen excludes it and gives -1 for a non-string.
TEST_F(VariantTest, StringsHoldTheirTerminator) {
  TVLMVariant narrow;
  narrow.SetDataAsString("abc");
  EXPECT_EQ(narrow.DataType, bftVarchar);
  EXPECT_EQ(narrow.DataSize, 4);
  EXPECT_EQ(narrow.StrLen(), 3);
  TVLMVariant wide;
  wide.SetDataAsWideString(u"abc");
  EXPECT_EQ(wide.DataType, bftWideVarchar);
  EXPECT_EQ(wide.DataSize, 8);
  EXPECT_EQ(wide.StrLen(), 3);
  EXPECT_EQ(wide.GetDataAsString(), "abc");
  TVLMVariant number;
  number.SetDataAsSignedInt32(1);
  EXPECT_EQ(number.StrLen(), -1);

  // Text ends at its first zero and never reads past DataSize.
  const char embedded[] = {'a', 'b', 0, 'c', 'd', 0};
  TVLMVariant v;
  // All 6 bytes are copied, but the text stops at the first zero, giving "ab".
  v.SetData(embedded, 6, bftVarchar, true);
  EXPECT_EQ(v.GetDataAsString(), "ab");
  const char unterminated[] = {'x', 'y', 'z'};
  TVLMVariant memo;
  // Without a terminator, the text ends at DataSize: 3 bytes give "xyz".
  memo.SetData(unterminated, 3, bftClob, true);
  EXPECT_EQ(memo.GetDataAsString(), "xyz");
  const char16_t wideUnterminated[] = {u'p', u'q'};
  TVLMVariant wideMemo;
  // 4 bytes hold 2 char16_t characters.
  wideMemo.SetData(wideUnterminated, 4, bftWideClob, true);
  EXPECT_EQ(wideMemo.GetDataAsWideString(), u"pq");
}

// The typed getters never write more than the result's size: an oversized buffer of the same
// type raises 20056 instead of overrunning the caller's variable.
TEST_F(VariantTest, GettersAreBoundedByTheirResult) {
  // A 32-byte buffer whose first byte is 1; it is larger than every fixed-size result tested
  // below.
  const uint8_t big[32] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    TVLMBaseFieldType Type;
    void (*Get)(const TVLMVariant&);
  };
  const Case cases[] = {
      {bftSignedInt8, [](const TVLMVariant& v) { v.GetDataAsSignedInt8(); }},
      {bftSignedInt32, [](const TVLMVariant& v) { v.GetDataAsSignedInt32(); }},
      {bftUnsignedInt16, [](const TVLMVariant& v) { v.GetDataAsUnsignedInt16(); }},
      {bftDouble, [](const TVLMVariant& v) { v.GetDataAsDouble(); }},
      {bftExtended, [](const TVLMVariant& v) { v.GetDataAsExtended(); }},
      {bftDateTime, [](const TVLMVariant& v) { v.GetDataAsVLMDateTime(); }},
      {bftLogical, [](const TVLMVariant& v) { v.GetDataAsBoolean(); }},
      {bftCurrency, [](const TVLMVariant& v) { v.GetDataAsCurrency(); }},
  };
  for (const Case& c : cases) {
    TVLMVariant v;
    // The buffer is copied in as the given type, but at 32 bytes, so each getter finds the stored
    // size larger than its result and raises 20056.
    v.SetData(big, 32, c.Type, true);
    EXPECT_EQ(RaisedCode([&] { c.Get(v); }), 20056) << BftToStr(c.Type);
  }
  // A shorter buffer is converted without reading past it.
  TVLMVariant shortValue;
  // 2 bytes tagged bftSignedInt64: reading it as int32 raises the conversion error 30051 instead
  // of reading 8 bytes.
  shortValue.SetData(big, 2, bftSignedInt64, true);
  EXPECT_EQ(RaisedCode([&] { shortValue.GetDataAsSignedInt32(); }), 30051);

  TVLMVariant v;
  v.SetDataAsSignedInt64(7);
  int64_t out = 0;
  // A destination of 4 bytes for 8 stored bytes raises 20056; a destination of 8 bytes receives
  // the value and returns true; a null value returns false.
  EXPECT_EQ(RaisedCode([&] { v.CopyDataToAddress(&out, 4); }), 20056);
  EXPECT_TRUE(v.CopyDataToAddress(&out, 8));
  EXPECT_EQ(out, 7);
  TVLMVariant null;
  EXPECT_FALSE(null.CopyDataToAddress(&out, -1));
}

TEST_F(VariantTest, TypedAccessorsRoundTrip) {
  TVLMVariant v;
  v.SetDataAsSignedInt8(-128);
  EXPECT_EQ(v.GetDataAsSignedInt8(), -128);
  v.Clear();
  v.SetDataAsSignedInt16(-32768);
  EXPECT_EQ(v.GetDataAsSignedInt16(), -32768);
  v.Clear();
  v.SetDataAsSignedInt64(INT64_MIN);
  EXPECT_EQ(v.GetDataAsSignedInt64(), INT64_MIN);
  v.Clear();
  v.SetDataAsUnsignedInt8(255);
  EXPECT_EQ(v.GetDataAsUnsignedInt8(), 255);
  v.Clear();
  v.SetDataAsUnsignedInt16(65535);
  EXPECT_EQ(v.GetDataAsUnsignedInt16(), 65535);
  v.Clear();
  v.SetDataAsUnsignedInt32(4294967295u);
  EXPECT_EQ(v.GetDataAsUnsignedInt32(), 4294967295u);
  // 4294967295 does not fit in int32, so the conversion raises 30051.
  EXPECT_EQ(RaisedCode([&] { v.GetDataAsSignedInt32(); }), 30051);
  v.Clear();
  v.SetDataAsSingle(0.25f);
  EXPECT_EQ(v.GetDataAsSingle(), 0.25f);
  v.Clear();
  v.SetDataAsExtended(1.0L / 3);
  // Extended values are stored in 10 bytes.
  EXPECT_EQ(v.DataSize, 10);
  EXPECT_EQ(v.GetDataAsExtended(), 1.0L / 3);
  v.Clear();
  v.SetDataAsVLMTime(1000);
  EXPECT_EQ(v.GetDataAsVLMTime(), 1000);
  // VLM times count milliseconds, and a day holds 86400000 of them, so 1000 ms is 1000 / 86400000
  // of a day.
  EXPECT_DOUBLE_EQ(v.GetDataAsTTime(), 1000.0 / 86400000);
  v.Clear();
  v.SetDataAsTTime(0.5);
  // Half a day is 43200000 ms.
  EXPECT_EQ(v.GetDataAsVLMTime(), 43200000);
  v.Clear();
  v.SetDataAsTDate(1.0);
  EXPECT_EQ(v.GetDataAsVLMDate(), 693595);
  EXPECT_EQ(v.GetDataAsTDate(), 1.0);
  v.Clear();
  v.SetDataAsVLMDateTime({693595, 43200000});
  // Day 693595 plus 43200000 ms reads back as TDateTime 1.0 + 0.5.
  EXPECT_EQ(v.GetDataAsTDateTime(), 1.5);
  v.Clear();
  v.SetDataAsTDateTime(2.25);
  // 2.25 splits into the day after 693595 and 0.25 × 86400000 = 21600000 ms.
  EXPECT_EQ(v.GetDataAsVLMDateTime().Date, 693596);
  EXPECT_EQ(v.GetDataAsVLMDateTime().Time, 21600000);
  v.Clear();
  v.SetDataAsBoolean(true);
  uint16_t word = 0;
  ASSERT_TRUE(v.CopyDataToAddress(&word, 2));
  // True is stored as a 2-byte word with all bits set.
  EXPECT_EQ(word, 0xFFFF);
  EXPECT_TRUE(v.GetDataAsBoolean());
  EXPECT_EQ(v.GetDataAsString(), "True");
  v.Clear();
  v.SetDataAsCurrency(12.5);
  EXPECT_EQ(v.DataType, bftCurrency);
  EXPECT_EQ(v.GetDataAsCurrency(), 12.5);
  EXPECT_EQ(v.GetDataAsString(), "12.5");
  EXPECT_TRUE(v.CheckInvariants());
}

// Same type, fixed size: the owned buffer is overwritten in place.
TEST_F(VariantTest, SettingTheSameTypeReusesTheBuffer) {
  // SetNull keeps the owned buffer, so storing the same fixed-size type again writes into the same
  // address.
  TVLMVariant v;
  v.SetDataAsSignedInt32(1);
  void* buffer = v.Data;
  v.SetNull();
  EXPECT_TRUE(v.GetIsNull());
  v.SetDataAsSignedInt32(2);
  EXPECT_EQ(v.Data, buffer);
  EXPECT_FALSE(v.GetIsNull());
  EXPECT_EQ(v.GetDataAsSignedInt32(), 2);
}

// SetDataType converts the current value; when conversion fails, it leaves a null value of the new
// type instead of raising.
TEST_F(VariantTest, SetDataTypeSwallowsAFailedCast) {
  TVLMVariant v;
  v.SetDataAsString("abc");
  v.SetDataType(bftSignedInt32);
  EXPECT_EQ(v.DataType, bftSignedInt32);
  EXPECT_TRUE(v.GetIsNull());
  EXPECT_EQ(v.Data, nullptr);

  TVLMVariant ok;
  ok.SetDataAsString("17");
  ok.SetDataType(bftSignedInt16);
  EXPECT_EQ(ok.DataType, bftSignedInt16);
  EXPECT_EQ(ok.DataSize, 2);
  EXPECT_EQ(ok.GetDataAsSignedInt16(), 17);

  TVLMVariant bytes;
  bytes.SetDataAsSignedInt32(5);
  // Retyping to bftBytes does not convert, so the value becomes null.
  bytes.SetDataType(bftBytes);  // no conversion
  EXPECT_EQ(bytes.DataType, bftBytes);
  EXPECT_TRUE(bytes.GetIsNull());

  // A null value is only retyped.
  TVLMVariant null(bftVarchar);
  null.SetDataType(bftSignedInt32);
  EXPECT_EQ(null.DataType, bftSignedInt32);
  TVLMVariant nulled;
  nulled.SetDataAsString("x");
  nulled.SetNull();
  nulled.SetDataType(bftDouble);
  EXPECT_EQ(nulled.DataType, bftDouble);
  EXPECT_EQ(nulled.Data, nullptr);
}

// Unlike SetDataType, Cast raises on failure: 300 does not fit in int8 (30051), and the value
// keeps its type and 300; casting to bftUnknown raises 30052.
TEST_F(VariantTest, CastConvertsOrLeavesTheValueUnchanged) {
  TVLMVariant v;
  v.SetDataAsString("300");
  v.Cast(bftSignedInt16);
  EXPECT_EQ(v.DataType, bftSignedInt16);
  EXPECT_EQ(v.GetDataAsSignedInt16(), 300);
  EXPECT_EQ(RaisedCode([&] { v.Cast(bftSignedInt8); }), 30051);
  EXPECT_EQ(v.DataType, bftSignedInt16);
  EXPECT_EQ(v.GetDataAsSignedInt16(), 300);
  EXPECT_EQ(RaisedCode([&] { v.Cast(bftUnknown); }), 30052);
  TVLMVariant null(bftVarchar);
  null.Cast(bftSignedInt32);
  EXPECT_EQ(null.DataType, bftSignedInt32);
  EXPECT_TRUE(null.GetIsNull());
}

// Assign with true copies into an owned buffer; with false it shares the source's pointer and sets
// BorrowedData.
TEST_F(VariantTest, AssignCopiesOrBorrows) {
  auto source = std::make_unique<TVLMVariant>();
  source->SetDataAsString("shared");
  TVLMVariant copy;
  copy.Assign(*source, true);
  EXPECT_NE(copy.Data, source->Data);
  EXPECT_FALSE(copy.BorrowedData);
  EXPECT_EQ(copy.GetDataAsString(), "shared");
  {
    TVLMVariant borrowed;
    borrowed.Assign(*source, false);
    EXPECT_EQ(borrowed.Data, source->Data);
    EXPECT_TRUE(borrowed.BorrowedData);
  }
  // Freeing the borrowing value left the source's buffer intact.
  EXPECT_EQ(source->GetDataAsString(), "shared");
  EXPECT_TRUE(source->CheckInvariants());
  // The owned copy stays readable after the source is destroyed.
  source.reset();
  EXPECT_EQ(copy.GetDataAsString(), "shared");

  TVLMVariant null(bftDate);
  // Assigning a null value copies its type and nullness.
  copy.Assign(null, true);
  EXPECT_EQ(copy.DataType, bftDate);
  EXPECT_TRUE(copy.GetIsNull());
  EXPECT_TRUE(copy.CheckInvariants());
  // Assigning a value to itself keeps its type.
  copy.Assign(copy, true);
  EXPECT_EQ(copy.DataType, bftDate);
}

// SetData with false borrows the caller's int32 without copying it.
TEST_F(VariantTest, SetDataCopiesOrBorrowsAndSetDataSizeResizes) {
  int32_t external = 99;
  TVLMVariant v;
  v.SetData(&external, 4, bftSignedInt32, false);
  EXPECT_TRUE(v.BorrowedData);
  EXPECT_EQ(v.Data, &external);
  EXPECT_EQ(v.GetDataAsSignedInt32(), 99);
  // Storing into a borrowed value never writes through it.
  v.SetDataAsSignedInt32(5);
  EXPECT_EQ(external, 99);
  EXPECT_FALSE(v.BorrowedData);
  EXPECT_EQ(v.GetDataAsSignedInt32(), 5);

  // SetDataSize on a borrowed value moves the data into an owned 8-byte buffer and keeps the first
  // 4 bytes.
  v.SetData(&external, 4, bftSignedInt32, false);
  v.SetDataSize(8);
  EXPECT_FALSE(v.BorrowedData);
  EXPECT_NE(v.Data, &external);
  EXPECT_EQ(std::memcmp(v.Data, &external, 4), 0);
  // DataType is a plain field and is changed here without conversion.
  v.DataType = bftSignedInt64;
  v.SetDataSize(2);
  EXPECT_EQ(v.DataSize, 2);
  // Size 0 leaves the value null; a negative size throws ERangeError.
  v.SetDataSize(0);
  EXPECT_TRUE(v.GetIsNull());
  EXPECT_THROW(v.SetDataSize(-1), ERangeError);

  const int64_t value = 1234;
  TVLMVariant copy;
  copy.SetData(&value, 8, bftSignedInt64, true);
  void* buffer = copy.Data;
  const int64_t other = 5678;
  // A copy of the same type and size reuses the owned buffer.
  copy.SetData(&other, 8, bftSignedInt64, true);
  EXPECT_EQ(copy.Data, buffer);
  EXPECT_EQ(copy.GetDataAsSignedInt64(), 5678);
  // A null pointer with size 0 leaves a null value of the new type, bftDouble.
  copy.SetData(nullptr, 0, bftDouble, true);
  EXPECT_TRUE(copy.GetIsNull());
  EXPECT_EQ(copy.DataType, bftDouble);
  EXPECT_TRUE(copy.CheckInvariants());
}

TEST_F(VariantTest, TypePredicates) {
  // A CLOB counts as both a string type and a blob type; a wide CLOB is a wide string type.
  TVLMVariant v(bftClob);
  EXPECT_TRUE(v.IsStringDataType());
  EXPECT_TRUE(v.IsBlobDataType());
  EXPECT_FALSE(v.IsWideStringDataType());
  v.Clear(bftWideClob);
  EXPECT_TRUE(v.IsWideStringDataType());
  v.Clear(bftCurrency);
  EXPECT_TRUE(v.IsNumericDataType());
  v.Clear(bftLogical);
  // Logical is not numeric, while currency is.
  EXPECT_FALSE(v.IsNumericDataType());
  v.Clear(bftTime);
  EXPECT_TRUE(v.IsDateTimeDataType());
}

// SetDataAsVariant chooses the storage type from the Variant's type; each row gives that type and
// its text form.
TEST_F(VariantTest, FromVariant) {
  struct Case {
    Variant Value;
    TVLMBaseFieldType Type;
    std::string Text;
  };
  const Case cases[] = {
      {Variant(int16_t{-2}), bftSignedInt16, "-2"},
      {Variant(int32_t{70000}), bftSignedInt32, "70000"},
      {Variant(0.5f), bftSingle, "0.5"},
      {Variant(2.5), bftDouble, "2.5"},
      {Variant(Currency::FromDouble(1.25)), bftCurrency, "1.25"},
      {Variant::FromDate(1.5), bftDateTime, "12/31/1899 12:00:00 PM"},
      {Variant(std::u16string(u"wide")), bftWideVarchar, "wide"},
      {Variant(true), bftLogical, "True"},
      {Variant(int8_t{-8}), bftSignedInt8, "-8"},
      {Variant(uint8_t{200}), bftUnsignedInt8, "200"},
      {Variant(uint16_t{60000}), bftUnsignedInt16, "60000"},
      {Variant(uint32_t{4000000000u}), bftUnsignedInt32, "4000000000"},
      {Variant(int64_t{-5000000000}), bftSignedInt64, "-5000000000"},
      {Variant(std::string("text")), bftVarchar, "text"},
  };
  for (const Case& c : cases) {
    TVLMVariant v;
    v.SetDataAsVariant(c.Value);
    EXPECT_EQ(v.DataType, c.Type) << c.Text;
    EXPECT_EQ(v.GetDataAsString(), c.Text);
  }
  TVLMVariant bytes;
  const uint8_t raw[] = {0, 1, 0xFF};
  // A byte array is stored raw as bftBytes, 3 bytes here.
  bytes.SetDataAsVariant(VarArrayFromBytes(raw, 3));
  EXPECT_EQ(bytes.DataType, bftBytes);
  ASSERT_EQ(bytes.DataSize, 3);
  EXPECT_EQ(std::memcmp(bytes.Data, raw, 3), 0);

  TVLMVariant null;
  null.SetDataAsSignedInt32(1);
  // A Null Variant clears the value to null; an empty Variant raises 30113, with its type number
  // in the message.
  null.SetDataAsVariant(Variant::Null());
  EXPECT_TRUE(null.GetIsNull());
  try {
    null.SetDataAsVariant(Variant());
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30113);
    EXPECT_EQ(e.Message(), "Unsupported Variant Type 0 - Native error: 30113");
  }
  // An array of anything other than bytes also raises 30113.
  EXPECT_EQ(RaisedCode([&] { null.SetDataAsVariant(VarArrayOf({Variant(1)})); }), 30113);
}

// GetDataAsVariant maps char, varchar and blob to varString and wide strings to varOleStr. Single,
// extended, currency, VLM date and VLM time all become varDouble, and only TDateTime gives
// varDate.
TEST_F(VariantTest, ToVariant) {
  struct Case {
    void (*Set)(TVLMVariant&);
    TVarType Type;
  };
  const Case cases[] = {
      {[](TVLMVariant& v) { v.SetData("ab", 3, bftChar, true); }, varString},
      {[](TVLMVariant& v) { v.SetDataAsString("ab"); }, varString},
      {[](TVLMVariant& v) { v.SetData("ab", 3, bftBlob, true); }, varString},
      {[](TVLMVariant& v) { v.SetDataAsWideString(u"ab"); }, varOleStr},
      {[](TVLMVariant& v) { v.SetDataAsSignedInt8(1); }, varShortInt},
      {[](TVLMVariant& v) { v.SetDataAsSignedInt16(1); }, varSmallint},
      {[](TVLMVariant& v) { v.SetDataAsSignedInt32(1); }, varInteger},
      {[](TVLMVariant& v) { v.SetDataAsSignedInt64(1); }, varInt64},
      {[](TVLMVariant& v) { v.SetDataAsUnsignedInt8(1); }, varByte},
      {[](TVLMVariant& v) { v.SetDataAsUnsignedInt16(1); }, varWord},
      {[](TVLMVariant& v) { v.SetDataAsUnsignedInt32(1); }, varLongWord},
      {[](TVLMVariant& v) { v.SetDataAsSingle(1); }, varDouble},
      {[](TVLMVariant& v) { v.SetDataAsExtended(1); }, varDouble},
      {[](TVLMVariant& v) { v.SetDataAsCurrency(1); }, varDouble},
      {[](TVLMVariant& v) { v.SetDataAsVLMDate(693595); }, varDouble},
      {[](TVLMVariant& v) { v.SetDataAsVLMTime(43200000); }, varDouble},
      {[](TVLMVariant& v) { v.SetDataAsTDateTime(1.5); }, varDate},
      {[](TVLMVariant& v) { v.SetDataAsBoolean(true); }, varBoolean},
  };
  for (const Case& c : cases) {
    TVLMVariant v;
    c.Set(v);
    const Variant result = v.GetDataAsVariant();
    EXPECT_EQ(result.VarType(), c.Type) << BftToStr(v.DataType);
    if (c.Type == varString || c.Type == varOleStr) {
      EXPECT_EQ(result.AsString(), "ab");
    }
  }
  TVLMVariant date;
  date.SetDataAsVLMDate(693595);
  // VLM date 693595 is returned as the double 1.0.
  EXPECT_EQ(date.GetDataAsVariant().AsDouble(), 1.0);
  TVLMVariant logical;
  const uint16_t odd = 2;
  // Any nonzero logical word, 2 here, reads as true.
  logical.SetData(&odd, 2, bftLogical, true);
  EXPECT_TRUE(logical.GetDataAsVariant().AsBoolean());

  TVLMVariant bytes;
  const uint8_t raw[] = {7, 8};
  bytes.SetData(raw, 2, bftBytes, true);
  // Bytes become a zero-based byte array: 2 bytes give bounds 0 to 1.
  const Variant array = bytes.GetDataAsVariant();
  EXPECT_EQ(array.VarType(), varArray | varByte);
  EXPECT_EQ(array.LowBound(), 0);
  EXPECT_EQ(array.HighBound(), 1);
  EXPECT_EQ(array.ByteData()[1], 8);

  // A null bytes value gives an Empty Variant and a null CLOB gives Null, but a null varchar
  // raises 30016.
  EXPECT_TRUE(TVLMVariant(bftBytes).GetDataAsVariant().IsEmpty());
  EXPECT_TRUE(TVLMVariant(bftClob).GetDataAsVariant().IsNull());
  EXPECT_EQ(RaisedCode([] { TVLMVariant(bftVarchar).GetDataAsVariant(); }), 30016);
  TVLMVariant memo;
  // A CLOB that holds data cannot be converted and raises 30114.
  memo.SetData("m", 2, bftClob, true);
  try {
    memo.GetDataAsVariant();
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30114);
    EXPECT_EQ(e.Message(), "Unsupported Variant Type MEMO - Native error: 30114");
  }
}
