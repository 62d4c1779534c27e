// The stream form of TVLMVariant, byte for byte, and the checks made when loading it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStreams.h"
#include "engine/foundation/VLMVariant.h"

namespace {

// Captures the exact bytes SaveToStream writes, from the start of the memory stream up to its
// size.
std::vector<uint8_t> Save(const TVLMVariant& v) {
  TVLMMemoryStream stream;
  v.SaveToStream(stream);
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return std::vector<uint8_t>(p, p + stream.Size());
}

// Loads `bytes` into `v`; returns the engine error code, 0 on success.
int32_t Load(TVLMVariant& v, const std::vector<uint8_t>& bytes) {
  TVLMMemoryStream stream;
  // The stream is rewound after writing so that LoadFromStream reads from the first byte; an empty
  // vector leaves the stream empty for the empty-stream case.
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  try {
    v.LoadFromStream(stream);
  } catch (const EVLMException& e) {
    // Only engine exceptions become codes; any other exception escapes and fails the test.
    return e.NativeError;
  }
  return 0;
}

}  // namespace

TEST(VariantStream, NullValueIsTwoBytes) {
  TVLMVariant v(bftDate);
  // A null value is its type byte (15 here, 7 for a signed int32) followed by a 0xFF null flag,
  // with no size or data; SetNull after a value also drops back to these two bytes.
  EXPECT_EQ(Save(v), (std::vector<uint8_t>{15, 0xFF}));
  TVLMVariant nulled;
  nulled.SetDataAsSignedInt32(5);
  nulled.SetNull();
  EXPECT_EQ(Save(nulled), (std::vector<uint8_t>{7, 0xFF}));

  TVLMVariant loaded;
  loaded.SetDataAsString("old");
  // Loading a null form over a string value replaces its type and leaves Data empty.
  ASSERT_EQ(Load(loaded, {15, 0xFF}), 0);
  EXPECT_EQ(loaded.DataType, bftDate);
  EXPECT_TRUE(loaded.GetIsNull());
  EXPECT_EQ(loaded.Data, nullptr);
  // Any non-zero null byte reads as null.
  ASSERT_EQ(Load(loaded, {7, 0x01, 4, 0, 0, 0}), 0);
  EXPECT_TRUE(loaded.GetIsNull());
  EXPECT_EQ(loaded.DataType, bftSignedInt32);
}

TEST(VariantStream, ValuesByteForByte) {
  struct Case {
    void (*Set)(TVLMVariant&);
    std::vector<uint8_t> Bytes;
  };
  // A non-null value is the type byte, a null flag of 0, a little-endian int32 size, then the
  // data. For example, -2 is FE FF FF FF, and "ab" has size 3 because its terminator is stored.
  // The wide "é" takes 4 bytes (one code unit and a zero unit), and 1.0 as a double ends in F0 3F.
  const Case cases[] = {
      {[](TVLMVariant& v) { v.SetDataAsSignedInt32(-2); }, {7, 0, 4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {[](TVLMVariant& v) { v.SetDataAsString("ab"); }, {3, 0, 3, 0, 0, 0, 'a', 'b', 0}},
      {[](TVLMVariant& v) { v.SetDataAsWideString(u"\u00e9"); }, {4, 0, 4, 0, 0, 0, 0xE9, 0, 0, 0}},
      {[](TVLMVariant& v) { v.SetDataAsBoolean(true); }, {21, 0, 2, 0, 0, 0, 0xFF, 0xFF}},
      {[](TVLMVariant& v) { v.SetDataAsDouble(1.0); }, {13, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {[](TVLMVariant& v) { v.SetDataAsVLMDateTime({1, 2}); }, {17, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
      {[](TVLMVariant& v) { v.SetDataAsExtended(1.0L); },
       {14, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
  };
  for (const Case& c : cases) {
    TVLMVariant v;
    c.Set(v);
    const std::vector<uint8_t> saved = Save(v);
    EXPECT_EQ(saved, c.Bytes) << BftToStr(v.DataType);
    TVLMVariant loaded;
    ASSERT_EQ(Load(loaded, saved), 0);
    EXPECT_EQ(loaded.DataType, v.DataType);
    ASSERT_EQ(loaded.DataSize, v.DataSize);
    EXPECT_EQ(std::memcmp(loaded.Data, v.Data, static_cast<size_t>(v.DataSize)), 0);
    // The loaded copy must own its buffer and carry the same size and bytes as the saved value.
    EXPECT_FALSE(loaded.BorrowedData);
    EXPECT_TRUE(loaded.CheckInvariants());
  }
}

// A stored size is checked against the stream and against its type before anything is
// allocated or copied.
TEST(VariantStream, LoadRejectsDamagedForms) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int32_t Code;
  };
  // Each code follows the field that fails: 10183 for the type byte, 10184 for the null flag,
  // 10185 for the size or the data, and 10186 for a missing string terminator.
  const Case cases[] = {
      {"empty stream", {}, 10183},
      {"type only", {7}, 10184},
      {"type beyond bftBFile", {26, 0xFF}, 10183},
      {"size cut short", {7, 0, 4, 0}, 10185},
      {"data cut short", {7, 0, 4, 0, 0, 0, 1, 2}, 10185},
      {"negative size", {3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 10185},
      {"size beyond the stream", {18, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 10185},
      {"int32 of 8 bytes", {7, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 10185},
      {"double of 4 bytes", {13, 0, 4, 0, 0, 0, 1, 2, 3, 4}, 10185},
      {"unknown type with data", {0, 0, 1, 0, 0, 0, 1}, 10185},
      {"string without terminator", {3, 0, 2, 0, 0, 0, 'a', 'b'}, 10186},
      {"wide string of odd size", {4, 0, 3, 0, 0, 0, 'a', 0, 0}, 10185},
      {"wide string without terminator", {4, 0, 4, 0, 0, 0, 'a', 0, 'b', 0}, 10186},
  };
  for (const Case& c : cases) {
    TVLMVariant v;
    // Reading the manager's size before the load shows that a rejected form leaves nothing
    // allocated behind.
    const uint64_t held = MemoryManager.CurrentSize();
    EXPECT_EQ(Load(v, c.Bytes), c.Code) << c.Name;
    EXPECT_TRUE(v.GetIsNull()) << c.Name;
    EXPECT_TRUE(v.CheckInvariants()) << c.Name;
    EXPECT_EQ(MemoryManager.CurrentSize(), held) << c.Name;
  }
  // BLOB and byte values take any size; size 0 loads as null.
  TVLMVariant memo;
  // Type 19 accepts three bytes with no terminator and reads back as "abc".
  ASSERT_EQ(Load(memo, {19, 0, 3, 0, 0, 0, 'a', 'b', 'c'}), 0);
  EXPECT_EQ(memo.GetDataAsString(), "abc");
  ASSERT_EQ(Load(memo, {23, 0, 0, 0, 0, 0}), 0);
  EXPECT_EQ(memo.DataType, bftBytes);
  EXPECT_TRUE(memo.GetIsNull());
}

TEST(VariantStream, ShortWriteRaisesItsCode) {
  struct Case {
    int32_t Limit;
    int32_t Code;
  };
  TVLMVariant v;
  v.SetDataAsSignedInt64(1);
  // The int64 form is 14 bytes: the type at 0, the flag at 1, the size at 2..5 and the data at
  // 6..13. A limit of 3 cuts the size write after one byte (10181), and a limit of 10 lets only 4
  // of the 8 data bytes through (10182).
  for (const Case& c : {Case{0, 10179}, Case{1, 10180}, Case{3, 10181}, Case{10, 10182}}) {
    class Limited : public TVLMMemoryStream {
     public:
      explicit Limited(int32_t limit) : FLimit(limit) {}
      int32_t Write(const void* buffer, int32_t count) override {
        // Room is the number of bytes left below FLimit, clamped to 0, so a write past the limit
        // returns a short count instead of growing the stream.
        const int64_t room = FLimit - GetPosition();
        return TVLMMemoryStream::Write(buffer, room < count ? static_cast<int32_t>(room < 0 ? 0 : room) : count);
      }

     private:
      int32_t FLimit;
    } stream(c.Limit);
    try {
      v.SaveToStream(stream);
      // Reaching this line means SaveToStream did not detect the short write.
      ADD_FAILURE() << "no error at limit " << c.Limit;
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, c.Code);
    }
  }
}
