// The front end's PPM dispatch: levels map to the codec's models, the output capacity is
// InSize + InSize div 20 + 50, and decompression needs (and is bounded by) the exact size.
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMPPM.h"
#include "test_compression_data.h"

using namespace compression_test;

namespace {

uint32_t HeaderOf(const Bytes& coded) {
  return coded[0] | coded[1] << 8 | coded[2] << 16 | static_cast<uint32_t>(coded[3]) << 24;
}

}  // namespace

TEST(CompressionPPM, RoundTripsAtEveryLevelWithTheLevelsModel) {
  const Bytes inputs[] = {Bytes{0x41}, TextBytes(6000, 31), MixedBytes(20000, 32)};
  for (int level = 1; level <= 9; ++level) {
    const TPPMLevelModel& model = PPMLevelModel(level);
    for (const Bytes& data : inputs) {
      SCOPED_TRACE("level " + std::to_string(level) + " size " + std::to_string(data.size()));
      const Output packed = Compress(acaPPM, static_cast<uint8_t>(level), data);
      ASSERT_TRUE(packed.Ok);
      const Bytes coded = packed.ToBytes();
      ASSERT_GE(coded.size(), 8u);  // header, then at least the 4 flush bytes
      EXPECT_LE(packed.Size, static_cast<int32_t>(data.size() + data.size() / 20 + 50));
      const uint32_t header = HeaderOf(coded);
      EXPECT_EQ(header >> 12, 6u);
      EXPECT_EQ(static_cast<int32_t>(header & 0xF) + 1, model.Order);
      EXPECT_EQ(static_cast<int32_t>((header >> 4) & 0xFF) + 1, model.MemoryMB);

      const Output unpacked = Decompress(acaPPM, coded, static_cast<int32_t>(data.size()));
      ASSERT_TRUE(unpacked.Ok);
      EXPECT_EQ(unpacked.ToBytes(), data);
    }
  }
}

TEST(CompressionPPM, DecompressionNeedsTheExactSize) {
  const Bytes data = TextBytes(5000, 33);
  const Bytes coded = Compress(acaPPM, 4, data).ToBytes();
  const int32_t n = static_cast<int32_t>(data.size());

  struct Case {
    const char* Name;
    int32_t Expected;
    bool Ok;
  };
  const Case cases[] = {
      {"size unknown", 0, false},
      {"one short", n - 1, false},
      {"half", n / 2, false},
      {"exact", n, true},
  };
  for (const Case& c : cases) {
    const Output o = Decompress(acaPPM, coded, c.Expected);
    EXPECT_EQ(o.Ok, c.Ok) << c.Name;
    if (c.Ok) {
      EXPECT_EQ(o.ToBytes(), data) << c.Name;
    } else {
      EXPECT_EQ(o.Size, 0) << c.Name;
      EXPECT_EQ(o.Buffer, nullptr) << c.Name;
    }
  }
  // A larger size fails too: the codec stops at the end symbol, short of the size asked for.
  const Output larger = Decompress(acaPPM, coded, n + 100);
  EXPECT_FALSE(larger.Ok);
  EXPECT_EQ(larger.Size, 0);
  EXPECT_EQ(larger.Buffer, nullptr);
}

TEST(CompressionPPM, ForeignHeaderVariantDecodesToNothing) {
  const Bytes data = TextBytes(800, 34);
  Bytes coded = Compress(acaPPM, 2, data).ToBytes();
  coded[2] ^= 0x10;  // bit 12: the variant becomes 7
  const Output o = Decompress(acaPPM, coded, static_cast<int32_t>(data.size()));
  EXPECT_FALSE(o.Ok);
  EXPECT_EQ(o.Buffer, nullptr);
  EXPECT_EQ(Decompress(acaPPM, Bytes{1, 2, 3}, 10).Ok, false);
}
