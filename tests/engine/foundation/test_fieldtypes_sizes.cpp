// In-memory sizes of storage types and the byte length of zero-terminated texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMTypes.h"

// Text types add their terminator to the declared length: bftChar 10 gives 10 + 1 = 11, and a wide
// type 10 gives 10 * 2 + 2 = 22, so length 0 still gives 1 or 2. Byte types take the length as it
// is, with no terminator, and every other type has a fixed size that ignores the length.
TEST(FieldTypeSizes, SizeForDeclaredLength) {
  struct Case {
    TVLMBaseFieldType Type;
    int32_t Length;
    int32_t Size;
  };
  const Case cases[] = {
      {bftChar, 10, 11},          {bftChar, 0, 1},           {bftVarchar, 255, 256},
      {bftWideChar, 10, 22},      {bftWideVarchar, 10, 22},  {bftWideVarchar, 0, 2},
      {bftSignedInt8, 10, 1},     {bftSignedInt16, 10, 2},   {bftSignedInt32, 10, 4},
      {bftSignedInt64, 10, 8},    {bftUnsignedInt8, 10, 1},  {bftUnsignedInt16, 10, 2},
      {bftUnsignedInt32, 10, 4},  {bftSingle, 10, 4},        {bftDouble, 10, 8},
      {bftExtended, 10, 10},      {bftDate, 10, 4},          {bftTime, 10, 4},
      {bftDateTime, 10, 8},       {bftBlob, 10, 8},          {bftClob, 10, 8},
      {bftWideClob, 10, 8},       {bftLogical, 10, 2},       {bftCurrency, 10, 8},
      {bftBytes, 10, 10},         {bftVarBytes, 0, 0},       {bftVarBytes, 7, 7},
      // The length is ignored for fixed-size types, even when it is nonsense.
      {bftExtended, -3, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDataSizeInMemory(c.Type, c.Length), c.Size) << BftToStr(c.Type) << " " << c.Length;
  }
}

// Every value here, named or not, raises EVLMException with native error 30050, and the message
// reads 'Unknown' for each of them, bftBFile included.
TEST(FieldTypeSizes, TypesWithoutSizeRaise30050) {
  for (int v : {int(bftUnknown), int(bftBFile), 26, 255}) {
    try {
      GetDataSizeInMemory(static_cast<TVLMBaseFieldType>(v), 4);
      ADD_FAILURE() << "no error for " << v;
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, 30050);
      EXPECT_EQ(e.Message(), "Unknown DataType: 'Unknown' - Native error: 30050");
    }
    // A bare nullptr cannot convert to int32_t, so this picks the overload that takes a data
    // pointer, and that overload fails for these types too.
    EXPECT_THROW(GetDataSizeInMemory(static_cast<TVLMBaseFieldType>(v), nullptr), EVLMException);
  }
}

// Negative lengths raise ERangeError, and a size that no longer fits int32_t raises EIntOverflow.
// For bftWideChar, INT32_MAX / 2 is 1073741823 and 1073741823 * 2 + 2 = 2147483648 exceeds
// INT32_MAX, while one less gives 1073741822 * 2 + 2 = 2147483646, which is INT32_MAX - 1.
TEST(FieldTypeSizes, LengthsThatCannotBeSizesRaise) {
  EXPECT_THROW(GetDataSizeInMemory(bftChar, -1), ERangeError);
  EXPECT_THROW(GetDataSizeInMemory(bftWideVarchar, -1), ERangeError);
  EXPECT_THROW(GetDataSizeInMemory(bftBytes, -1), ERangeError);
  EXPECT_THROW(GetDataSizeInMemory(bftVarchar, INT32_MAX), EIntOverflow);
  EXPECT_THROW(GetDataSizeInMemory(bftWideChar, INT32_MAX / 2), EIntOverflow);
  EXPECT_EQ(GetDataSizeInMemory(bftWideChar, INT32_MAX / 2 - 1), INT32_MAX - 1);
}

// The pointer overload measures the value itself: "abc" is 3 bytes plus a 1-byte terminator, 4.
// The wide value read from offset 1 is two 2-byte units and a zero unit, 6, and the 'z' after the
// terminator is not counted. A null pointer counts as an empty text, leaving only the terminator.
TEST(FieldTypeSizes, SizeOfTheValueAtData) {
  const char narrow[] = "abc";
  // "ab" in UTF-16LE starting at an odd address.
  const unsigned char wideBytes[] = {0xEE, 'a', 0, 'b', 0, 0, 0, 'z', 0};
  const void* wide = wideBytes + 1;
  EXPECT_EQ(GetDataSizeInMemory(bftChar, static_cast<const void*>(narrow)), 4);
  EXPECT_EQ(GetDataSizeInMemory(bftVarchar, static_cast<const void*>(narrow)), 4);
  EXPECT_EQ(GetDataSizeInMemory(bftWideChar, wide), 6);
  EXPECT_EQ(GetDataSizeInMemory(bftWideVarchar, wide), 6);
  EXPECT_EQ(GetDataSizeInMemory(bftChar, static_cast<const void*>(nullptr)), 1);
  EXPECT_EQ(GetDataSizeInMemory(bftWideVarchar, static_cast<const void*>(nullptr)), 2);
  // Other types ignore the data.
  EXPECT_EQ(GetDataSizeInMemory(bftSignedInt32, static_cast<const void*>(narrow)), 4);
  // Byte types get 0 from this overload; only a declared length gives them a size.
  EXPECT_EQ(GetDataSizeInMemory(bftBytes, static_cast<const void*>(narrow)), 0);
}

// GetStrLength returns bytes. Wide types scan whole 2-byte units from the start: 'a'0, then 0'b',
// then 00 stops the scan, giving 4. Narrow types stop at the first zero byte, at offset 1. A null
// pointer gives 0.
TEST(FieldTypeSizes, StrLengthCountsBytesBeforeTheTerminator) {
  // 'a' 0 | 0 'b' | 0 0: the two zero bytes at offsets 1-2 are not an aligned wide terminator.
  const unsigned char text[] = {'a', 0, 0, 'b', 0, 0, 'c', 0};
  EXPECT_EQ(GetStrLength(text, aftWideString), 4);
  EXPECT_EQ(GetStrLength(text, aftWideChar), 4);
  EXPECT_EQ(GetStrLength(text, aftWideMemo), 4);
  EXPECT_EQ(GetStrLength(text, aftString), 1);
  EXPECT_EQ(GetStrLength(text, aftMemo), 1);
  EXPECT_EQ(GetStrLength("hello", aftChar), 5);
  EXPECT_EQ(GetStrLength("", aftChar), 0);
  EXPECT_EQ(GetStrLength(nullptr, aftWideString), 0);
  EXPECT_EQ(GetStrLength(nullptr, aftString), 0);
}

// For text types the source points at a std::string or std::u16string. The value goes with its
// terminator into a MemoryManager block, and size receives the byte count. The two units of "hé"
// become 4 little-endian bytes plus a 2-byte terminator, 6.
TEST(AllocMemAndSetData, StringsAreCopiedWithTheirTerminator) {
  const std::string narrow = "abc";
  void* data = nullptr;
  int32_t size = -1;
  AllocMemAndSetData(bftVarchar, &narrow, data, size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(data), 4u);
  EXPECT_EQ(std::memcmp(data, "abc", 4), 0);
  MemoryManager.FreeAndNilMem(data);

  // BLOB values hold their whole text, not an 8-byte reference.
  const std::string memo(300, 'm');
  AllocMemAndSetData(bftClob, &memo, data, size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 301);
  EXPECT_EQ(std::memcmp(data, memo.c_str(), 301), 0);
  MemoryManager.FreeAndNilMem(data);

  const std::u16string wide = u"h\u00e9";
  AllocMemAndSetData(bftWideChar, &wide, data, size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 6);
  const unsigned char expected[] = {'h', 0, 0xE9, 0, 0, 0};
  EXPECT_EQ(std::memcmp(data, expected, 6), 0);
  MemoryManager.FreeAndNilMem(data);
}

// Empty strings, a null source and both byte types yield a null data pointer and size 0, and
// CurrentSize ends where it started.
TEST(AllocMemAndSetData, EmptyValuesGetNoBuffer) {
  const std::string empty8;
  const std::u16string empty16;
  const unsigned char bytes[4] = {1, 2, 3, 4};
  struct Case {
    TVLMBaseFieldType Type;
    const void* Source;
  };
  const Case cases[] = {{bftChar, &empty8}, {bftVarchar, &empty8}, {bftWideVarchar, &empty16},
                        {bftChar, nullptr}, {bftBytes, bytes},     {bftVarBytes, bytes}};
  const uint64_t held = MemoryManager.CurrentSize();
  for (const Case& c : cases) {
    // A non-null start pointer and a size of -1 show that both outputs are written, not merely
    // left as they were.
    void* data = reinterpret_cast<void*>(1);
    int32_t size = -1;
    AllocMemAndSetData(c.Type, c.Source, data, size);
    EXPECT_EQ(data, nullptr) << BftToStr(c.Type);
    EXPECT_EQ(size, 0) << BftToStr(c.Type);
  }
  EXPECT_EQ(MemoryManager.CurrentSize(), held);
}

// Fixed types copy exactly their fixed size from the raw source pointer; the 10-byte source covers
// the largest case, bftExtended.
TEST(AllocMemAndSetData, FixedTypesCopyTheirSize) {
  const unsigned char source[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Case {
    TVLMBaseFieldType Type;
    int32_t Size;
  };
  const Case cases[] = {{bftSignedInt32, 4}, {bftCurrency, 8}, {bftExtended, 10}, {bftLogical, 2}, {bftDateTime, 8}};
  for (const Case& c : cases) {
    void* data = nullptr;
    int32_t size = 0;
    AllocMemAndSetData(c.Type, source, data, size);
    EXPECT_EQ(size, c.Size) << BftToStr(c.Type);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, source, c.Size), 0);
    MemoryManager.FreeAndNilMem(data);
  }
}

// An unsized type raises native error 30050, and a null source for a fixed type raises
// EInvalidPointer. The pointer and the 77 must survive both failures, and CurrentSize must not
// grow.
TEST(AllocMemAndSetData, FailuresLeaveTheOutputsAlone) {
  const unsigned char source[8] = {};
  void* data = reinterpret_cast<void*>(1);
  int32_t size = 77;
  const uint64_t held = MemoryManager.CurrentSize();
  try {
    AllocMemAndSetData(bftBFile, source, data, size);
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30050);
  }
  EXPECT_THROW(AllocMemAndSetData(bftDouble, nullptr, data, size), EInvalidPointer);
  EXPECT_EQ(data, reinterpret_cast<void*>(1));
  EXPECT_EQ(size, 77);
  EXPECT_EQ(MemoryManager.CurrentSize(), held);
}
