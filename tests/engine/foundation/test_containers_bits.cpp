/*
 * Tests the bit array's rank (GetBitPositionByBitNo), select (GetBitNoByBitPosition), Find, kept
 * set-bit count and stream form. It also tests the rule that no bit is set at or above BitCount.
 * The stream form is a 4-byte bit count, a 4-byte set-bit count and the packed bits, lowest bit
 * first. Loading checks sizes and recounts the bits, and ShortStream cuts writes short to reach
 * each write error. A random test compares every query with a std::vector<bool> after each step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ContainersTestSupport.h"
#include "engine/foundation/VLMContainersBits.h"
#include "platform/Classes.h"

using containers_test::ExpectVLMError;
using containers_test::ModelSeed;

namespace {

// A memory stream that accepts at most `limit` bytes in all.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int32_t limit) : FLimit(limit) {}
  // Passes on at most the room left below FLimit and returns the shortened count, so SaveToStream
  // sees a short write.
  int32_t Write(const void* buffer, int32_t count) override {
    const int32_t room = FLimit - static_cast<int32_t>(GetSize());
    return TMemoryStream::Write(buffer, count < room ? count : room);
  }

 private:
  int32_t FLimit;
};

// Copies every byte the stream holds, independent of its current position.
std::vector<uint8_t> StreamBytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return {p, p + s.GetSize()};
}

void Fill(TMemoryStream& s, const std::vector<uint8_t>& bytes) {
  // An empty vector writes nothing. The rewind lets LoadFromStream start at offset 0.
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
}

}  // namespace

TEST(BitsArray, RankAndSelectOnTenBits) {
  TVLMBitsArray bits;
  bits.SetSize(10);
  EXPECT_NE(bits.Bits(), nullptr);
  // 10 bits need (10 + 7) / 8 = 2 bytes.
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(bits.Bits()), 2u);
  bits.SetAllBits();
  EXPECT_EQ(bits.NonZeroBitCount(), 10);
  // SetAllBits sets only bits 8 and 9 in the second byte, so it reads 0x03.
  EXPECT_EQ(bits.Bits()[1], 0x03);  // nothing set above bit 9
  // The rank of bit 4 is the number of set bits below it, 4 while all are set. Select of 9 is the
  // position of the tenth set bit, 9.
  EXPECT_EQ(bits.GetBitPositionByBitNo(4), 4);
  EXPECT_EQ(bits.GetBitNoByBitPosition(9), 9);
  bits.SetBit(3, false);
  EXPECT_EQ(bits.NonZeroBitCount(), 9);
  // With bit 3 clear, bits 0 to 2 are the set bits below 4, so the rank is 3. The fourth set bit,
  // select of 3, is bit 4.
  EXPECT_EQ(bits.GetBitPositionByBitNo(4), 3);
  EXPECT_EQ(bits.GetBitNoByBitPosition(3), 4);
  EXPECT_EQ(bits.GetBitPositionByBitNo(3), 3);  // rank of a clear bit: set bits below it
  int32_t n = -1;
  // Find gives the lowest bit with the asked value: the first clear bit is 3 and the first set bit
  // is 0.
  EXPECT_TRUE(bits.Find(false, n));
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(bits.Find(true, n));
  EXPECT_EQ(n, 0);
}

// Shrinking and SetAllBits leave nothing set at or above BitCount, so a later growth shows only
// clear bits and the count agrees with a recount.
TEST(BitsArray, NoStaleBitsAppearWhenTheArrayGrowsAgain) {
  TVLMBitsArray bits;
  bits.SetSize(10);
  bits.SetAllBits();
  // Shrinking to 5 drops bits 5 to 9, leaving 5 set.
  bits.SetSize(5);
  EXPECT_EQ(bits.NonZeroBitCount(), 5);
  bits.SetSize(16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bits.GetBit(i), i < 5) << i;
  EXPECT_EQ(bits.NonZeroBitCount(), 5);
  EXPECT_EQ(bits.GetNonZeroBitCount(), 5);
  int32_t n = -1;
  EXPECT_TRUE(bits.Find(false, n));
  EXPECT_EQ(n, 5);

  TVLMBitsArray odd;
  odd.SetSize(3);
  odd.SetAllBits();
  // Going from 3 to 8 bits stays in the same byte, so only the three low bits are set: 0x07.
  odd.SetSize(8);  // the same byte
  EXPECT_EQ(odd.Bits()[0], 0x07);
  EXPECT_EQ(odd.GetNonZeroBitCount(), 3);
  odd.SetSize(0);
  // Size 0 frees the buffer.
  EXPECT_EQ(odd.Bits(), nullptr);
  EXPECT_EQ(odd.NonZeroBitCount(), 0);
}

TEST(BitsArray, OutOfRangeArgumentsRaiseTheirCodes) {
  TVLMBitsArray bits;
  bits.SetSize(10);
  bits.SetBit(2, true);
  bits.SetBit(7, true);
  ExpectVLMError([&] { bits.GetBit(10); }, 10394, "Invalid bit no = 10, number of bits = 10");
  ExpectVLMError([&] { bits.GetBit(-1); }, 10394, "Invalid bit no = -1, number of bits = 10");
  ExpectVLMError([&] { bits.SetBit(10, true); }, 10395, "Invalid bit no = 10, number of bits = 10");
  // Select takes an index among the set bits, so its limit is the set-bit count 2, which the
  // message shows as the number of bits.
  ExpectVLMError([&] { bits.GetBitNoByBitPosition(2); }, 10428, "Invalid bit no = 2, number of bits = 2");
  ExpectVLMError([&] { bits.GetBitNoByBitPosition(-1); }, 10428, "Invalid bit no = -1, number of bits = 2");
  // Rank rejects a BitNo equal to BitCount as well.
  ExpectVLMError([&] { bits.GetBitPositionByBitNo(10); }, 10429, "Invalid bit no = 10, number of bits = 10");
  ExpectVLMError([&] { bits.SetSize(-1); }, 11909, "Invalid bit no = -1, number of bits = 10");
  // The rejected calls changed neither the size nor the set bits.
  EXPECT_EQ(bits.BitCount(), 10);
  EXPECT_EQ(bits.NonZeroBitCount(), 2);

  TVLMBitsArray empty;
  int32_t n = 42;
  // On an empty array Find returns false for both values and leaves n at 42.
  EXPECT_FALSE(empty.Find(true, n));
  EXPECT_FALSE(empty.Find(false, n));
  EXPECT_EQ(n, 42);
  ExpectVLMError([&] { empty.GetBitNoByBitPosition(0); }, 10428, "Invalid bit no = 0, number of bits = 0");
}

// Random operations checked against std::vector<bool> after every step: bits, count, Find,
// rank and select.
TEST(BitsArray, MatchesABoolVectorModel) {
  std::mt19937 random(ModelSeed(2024));
  TVLMBitsArray bits;
  std::vector<bool> model;
  for (int step = 0; step < 1500; ++step) {
    // Op 0 resizes to 0..149. Op 1 sets all bits on one draw in four; otherwise it falls through
    // to setting one bit, like every other op, with true chosen two times in three.
    const int op = static_cast<int>(random() % 10);
    if (op == 0) {
      const int32_t n = static_cast<int32_t>(random() % 150);
      bits.SetSize(n);
      model.resize(static_cast<size_t>(n), false);
    } else if (op == 1 && random() % 4 == 0) {
      bits.SetAllBits();
      model.assign(model.size(), true);
    } else if (!model.empty()) {
      const auto n = static_cast<int32_t>(random() % model.size());
      const bool value = random() % 3 != 0;
      bits.SetBit(n, value);
      model[static_cast<size_t>(n)] = value;
    }
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(bits.BitCount(), static_cast<int32_t>(model.size()));
    ASSERT_TRUE(bits.CheckInvariants());
    std::vector<int32_t> setBits;
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(bits.GetBit(static_cast<int32_t>(i)), model[i]);
      // Before bit i joins setBits, the vector holds exactly the set bits below i, which is the
      // expected rank.
      ASSERT_EQ(bits.GetBitPositionByBitNo(static_cast<int32_t>(i)), static_cast<int32_t>(setBits.size()));
      if (model[i]) setBits.push_back(static_cast<int32_t>(i));
    }
    ASSERT_EQ(bits.NonZeroBitCount(), static_cast<int32_t>(setBits.size()));
    // The k-th entry of setBits is the expected select result for k.
    for (size_t k = 0; k < setBits.size(); ++k) ASSERT_EQ(bits.GetBitNoByBitPosition(static_cast<int32_t>(k)), setBits[k]);
    for (bool value : {false, true}) {
      int32_t n = -1;
      const auto it = std::find(model.begin(), model.end(), value);
      ASSERT_EQ(bits.Find(value, n), it != model.end());
      if (it != model.end()) {
        ASSERT_EQ(n, it - model.begin());
      }
    }
  }
  // After all steps, the recount still agrees with the kept count.
  ASSERT_EQ(bits.GetNonZeroBitCount(), bits.NonZeroBitCount());
}

TEST(BitsArray, StreamFormRoundTrips) {
  TVLMBitsArray bits;
  bits.SetSize(12);
  for (int n : {0, 3, 11}) bits.SetBit(n, true);
  TMemoryStream stream;
  bits.SaveToStream(stream);
  // After the little-endian counts 12 and 3, bits 0 and 3 give 0x09, and bit 11, bit 3 of the
  // second byte, gives 0x08.
  EXPECT_EQ(StreamBytes(stream), (std::vector<uint8_t>{12, 0, 0, 0, 3, 0, 0, 0, 0x09, 0x08}));

  stream.SetPosition(0);
  TVLMBitsArray loaded;
  // Loading replaces this 40-bit all-set array completely, size included.
  loaded.SetSize(40);
  loaded.SetAllBits();
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.BitCount(), 12);
  EXPECT_EQ(loaded.NonZeroBitCount(), 3);
  EXPECT_TRUE(loaded.GetBit(11));
  EXPECT_FALSE(loaded.GetBit(10));
  // The position ends after all 10 bytes: 8 of counts and 2 of data.
  EXPECT_EQ(stream.GetPosition(), 10);

  TVLMBitsArray empty;
  TMemoryStream emptyStream;
  empty.SaveToStream(emptyStream);
  // An empty array writes only the two zero counts.
  EXPECT_EQ(StreamBytes(emptyStream), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  emptyStream.SetPosition(0);
  loaded.LoadFromStream(emptyStream);
  EXPECT_EQ(loaded.BitCount(), 0);
  EXPECT_EQ(loaded.Bits(), nullptr);
}

// Stored bytes are input: stale bits above the count are dropped and the set-bit count is
// recounted; damaged counts and short streams raise.
TEST(BitsArray, LoadingDistrustsTheStream) {
  {
    TMemoryStream stream;
    // Bit count 10, a stored set count of 99, and two 0xFF bytes whose bits 10 to 15 lie above the
    // count.
    Fill(stream, {10, 0, 0, 0, 99, 0, 0, 0, 0xFF, 0xFF});
    TVLMBitsArray bits;
    bits.LoadFromStream(stream);
    EXPECT_TRUE(bits.CheckInvariants());
    // The stored 99 is ignored: bits 10 to 15 are dropped and the ten remaining bits are counted.
    EXPECT_EQ(bits.NonZeroBitCount(), 10);
    EXPECT_EQ(bits.Bits()[1], 0x03);
    bits.SetSize(16);
    // Bit 12 came from the stream's 0xFF but was dropped on load, so growing shows it clear.
    EXPECT_FALSE(bits.GetBit(12));
  }
  struct Row {
    std::vector<uint8_t> bytes;
    int32_t code;
    std::string text;
  };
  // Rows 1 and 2 run out while reading the bit count and the set count. Row 3 has a negative
  // count. In row 4, 0x7FFFFFFF bits need (0x7FFFFFFF + 7) / 8 = 268435456 data bytes plus 8 of
  // counts, 268435464. In row 5, 17 bits need 3 data bytes, 11 in all.
  const Row rows[] = {
      {{10, 0, 0}, 10401, "Cannot read from stream. Position = 0, Stream size = 3, Block size = 4, Bytes Read = 3"},
      {{10, 0, 0, 0, 1}, 10426, "Cannot read from stream. Position = 4, Stream size = 5, Block size = 4, Bytes Read = 1"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 11913, "Invalid item count - ItemCount = -1"},
      {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1}, 11912, "Stream size = 9 too small. Should be at least = 268435464"},
      {{17, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 11912, "Stream size = 10 too small. Should be at least = 11"},
  };
  for (const Row& row : rows) {
    TMemoryStream stream;
    Fill(stream, row.bytes);
    TVLMBitsArray bits;
    // The array starts with 3 bits so that the reset to 0 bits after a failed load is visible.
    bits.SetSize(3);
    ExpectVLMError([&] { bits.LoadFromStream(stream); }, row.code, row.text);
    EXPECT_EQ(bits.BitCount(), 0);
    EXPECT_TRUE(bits.CheckInvariants());
  }
}

TEST(BitsArray, ShortWritesRaiseTheirCodes) {
  TVLMBitsArray bits;
  // 20 bits save as 8 bytes of counts plus 3 data bytes.
  bits.SetSize(20);
  // Limit 2 cuts the bit-count write and 6 the set-count write, where 2 of its 4 bytes fit. Limit
  // 9 cuts the data write. Each stage has its own code.
  const std::pair<int32_t, int32_t> rows[] = {{2, 10398}, {6, 10427}, {9, 10400}};
  for (const auto& [limit, code] : rows) {
    ShortStream stream(limit);
    try {
      bits.SaveToStream(stream);
      ADD_FAILURE() << limit;
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, code);
    }
  }
  ShortStream stream(9);
  // At limit 9 the data write starts at position 8 and only 1 of its 3 bytes fits.
  ExpectVLMError([&] { bits.SaveToStream(stream); }, 10400,
                 "Cannot write to stream. Position = 8, Stream size = 9, Block size = 3, Bytes Write = 1");
}
