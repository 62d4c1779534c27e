// Inside the PPM codec: the sub-allocator's size classes and cutting rules (they decide when a
// model restarts, so both sides must follow them alike), the restart when the arena runs out,
// the model's invariants and the range coder's output bound.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/VLMPPMModel.h"
#include "engine/foundation/VLMPPMRangeCoder.h"
#include "engine/foundation/VLMPPMSubAlloc.h"
#include "test_ppm_corpus.h"

using namespace ppm_test;

namespace {

constexpr uint32_t kArenaStart = kPPMArenaBias;
constexpr uint32_t kUnitsStart = kArenaStart + kPPMReserveSize;
constexpr uint32_t kOneMBEnd = kArenaStart + (1u << 20) / 12 * 12;

struct EncodeResult {
  bool Ok;
  Bytes Coded;  // coder bytes only, without the 4-byte header
  int32_t Restarts;
  bool Invariants;
};

EncodeResult ModelEncode(const Bytes& data, int32_t memoryMB, int32_t order, int64_t capacity) {
  TPPMModel model;
  EXPECT_TRUE(model.Start(memoryMB, order));
  Bytes out(static_cast<size_t>(capacity));
  TPPMRangeEncoder coder(out.data(), capacity);
  const bool ok = model.EncodeBuffer(data.data(), static_cast<int64_t>(data.size()), coder);
  out.resize(static_cast<size_t>(coder.Written()));
  return {ok, out, model.RestartCount(), model.CheckInvariants()};
}

struct DecodeResult {
  Bytes Data;
  int32_t Restarts;
};

DecodeResult ModelDecode(const Bytes& coded, int32_t memoryMB, int32_t order, int64_t expected) {
  TPPMModel model;
  EXPECT_TRUE(model.Start(memoryMB, order));
  TPPMRangeDecoder coder(coded.data(), static_cast<int64_t>(coded.size()));
  Bytes out(static_cast<size_t>(expected));
  const int64_t n = model.DecodeBuffer(coder, out.data(), expected);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return {out, model.RestartCount()};
}

}  // namespace

TEST(PPMSubAllocator, SizeClassesCoverOneTo128Units) {
  const uint32_t units[kPPMIndexCount] = {1,  2,  3,  4,  6,   8,   10,  12,  15,  18,  21,  24, 28,
                                          32, 36, 40, 44, 48,  52,  56,  60,  64,  68,  72,  76, 80,
                                          84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  for (int i = 0; i < kPPMIndexCount; ++i)
    EXPECT_EQ(TPPMSubAllocator::IndexToUnits(i), units[i]) << i;
  // A block of k units belongs to the first class that holds k.
  for (uint32_t k = 1; k <= 128; ++k) {
    const int i = TPPMSubAllocator::UnitsToIndex(k);
    EXPECT_GE(TPPMSubAllocator::IndexToUnits(i), k);
    if (i > 0) {
      EXPECT_LT(TPPMSubAllocator::IndexToUnits(i - 1), k);
    }
  }
}

TEST(PPMSubAllocator, UnitsRiseFromTheLowEndAndContextsFallFromTheHighEnd) {
  TPPMSubAllocator a;
  ASSERT_TRUE(a.Start(1));
  a.Init();
  EXPECT_EQ(a.AllocUnits(1), kUnitsStart);
  EXPECT_EQ(a.AllocUnits(5), kUnitsStart + 12);  // class of 6 units
  EXPECT_EQ(a.AllocUnits(1), kUnitsStart + 12 + 72);
  EXPECT_EQ(a.AllocContext(), kOneMBEnd - 12);
  EXPECT_EQ(a.AllocContext(), kOneMBEnd - 24);
  EXPECT_TRUE(a.CheckInvariants());

  // A freed block serves the next request of its class, whatever its exact size.
  a.FreeUnits(kUnitsStart + 12, 5);
  EXPECT_EQ(a.AllocUnits(6), kUnitsStart + 12);
  // Init forgets everything.
  a.Init();
  EXPECT_EQ(a.AllocUnits(2), kUnitsStart);
}

TEST(PPMSubAllocator, ExhaustionHandsOutTheReserveThenFails) {
  TPPMSubAllocator a;
  ASSERT_TRUE(a.Start(1));
  a.Init();
  // Use up the space between the ends: 1 MB holds (87381 - 16384) units there.
  uint32_t units = (kOneMBEnd - kUnitsStart) / 12;
  EXPECT_EQ(units, 70997u);
  for (; units >= 128; units -= 128) ASSERT_NE(a.AllocUnits(128), 0u);
  while (units-- > 0) ASSERT_NE(a.AllocContext(), 0u);
  // The largest class is searched only above itself: the reserve does not serve it.
  EXPECT_EQ(a.AllocUnits(128), 0u);
  // A smaller request takes a reserve block and returns its tail by classes: 127 units left
  // are a block of 124 units (class 36) and one of 3 (class 2).
  const uint32_t first = a.AllocUnits(1);
  ASSERT_NE(first, 0u);
  EXPECT_GE(first, kArenaStart);
  EXPECT_LT(first, kUnitsStart);
  EXPECT_EQ(a.AllocUnits(124), first + 12);
  EXPECT_EQ(a.AllocUnits(3), first + 12 + 124 * 12);
  EXPECT_TRUE(a.CheckInvariants());
  // The other 127 reserve blocks, then nothing.
  int blocks = 0;
  while (a.AllocUnits(100) != 0) ++blocks;
  EXPECT_EQ(blocks, 127);
  EXPECT_TRUE(a.CheckInvariants());
}

TEST(PPMSubAllocator, ExpandAndShrinkKeepTheContents) {
  TPPMSubAllocator a;
  ASSERT_TRUE(a.Start(1));
  a.Init();
  uint32_t block = a.AllocUnits(2);
  for (int i = 0; i < 24; ++i) a.Base()[block + i] = static_cast<uint8_t>(i + 1);
  // 2 -> 3 units changes class: a new block with the old bytes; the old block is free.
  const uint32_t grown = a.ExpandUnits(block, 2);
  EXPECT_NE(grown, block);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(a.Base()[grown + i], i + 1);
  EXPECT_EQ(a.AllocUnits(2), block);
  // 5 -> 6 units stays in its class: the same block.
  const uint32_t five = a.AllocUnits(5);
  EXPECT_EQ(a.ExpandUnits(five, 5), five);
  // Shrinking to a class with a free block moves there; otherwise the tail is freed in place.
  a.FreeUnits(block, 2);
  EXPECT_EQ(a.ShrinkUnits(grown, 3, 2), block);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(a.Base()[block + i], i + 1);
  const uint32_t big = a.AllocUnits(8);
  EXPECT_EQ(a.ShrinkUnits(big, 8, 6), big);  // 6 units: class 4; the 2-unit tail is free
  EXPECT_EQ(a.AllocUnits(2), big + 6 * 12);
  EXPECT_TRUE(a.CheckInvariants());
}

TEST(PPMModel, ArenaExhaustionRestartsBothSidesAtTheSameSymbol) {
  // Random bytes fill the 2 MB arena of level 1 (order 2) within about 70 000 symbols.
  const Bytes data = RandomBytes(100000, 21);
  const EncodeResult enc = ModelEncode(data, 2, 2, Room(data.size()));
  ASSERT_TRUE(enc.Ok);
  EXPECT_GE(enc.Restarts, 1);
  EXPECT_TRUE(enc.Invariants);
  const DecodeResult dec = ModelDecode(enc.Coded, 2, 2, static_cast<int64_t>(data.size()));
  EXPECT_EQ(dec.Restarts, enc.Restarts);
  EXPECT_EQ(dec.Data, data);

  // The same through the entry points at level 1: the coded bytes follow the header.
  const Bytes coded = Encode(data, 1);
  ASSERT_EQ(coded.size(), enc.Coded.size() + 4);
  EXPECT_TRUE(std::equal(enc.Coded.begin(), enc.Coded.end(), coded.begin() + 4));
}

TEST(PPMModel, InvariantsHoldAfterCoding) {
  struct Case {
    const char* Name;
    Bytes Data;
    int32_t MemoryMB;
    int32_t Order;
  };
  const Case cases[] = {
      {"english order 5", EnglishText(20000, 22), 16, 5},
      {"source order 16", SourceText(20000, 23), 100, 16},
      {"runs order 8", LongRuns(20000, 24), 30, 8},
      {"binary order 3 after restarts", CompiledBinary(60000), 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const EncodeResult enc = ModelEncode(c.Data, c.MemoryMB, c.Order, Room(c.Data.size()));
    ASSERT_TRUE(enc.Ok);
    EXPECT_TRUE(enc.Invariants);
    EXPECT_EQ(ModelDecode(enc.Coded, c.MemoryMB, c.Order, static_cast<int64_t>(c.Data.size())).Data,
              c.Data);
  }
}

TEST(PPMModel, ExpandingInputCodesInFullWithMoreRoom) {
  // The input the entry point refuses (it would pass InSize + InSize div 20 + 50) is coded
  // soundly when the coder has room: the refusal is the bound, not a coding fault.
  const Bytes data = Permutations(3, kExpandingSeed);
  const EncodeResult enc = ModelEncode(data, 2, 2, 2 * Room(data.size()));
  ASSERT_TRUE(enc.Ok);
  EXPECT_GT(static_cast<int64_t>(enc.Coded.size()) + 4, Room(data.size()));
  EXPECT_EQ(ModelDecode(enc.Coded, 2, 2, static_cast<int64_t>(data.size())).Data, data);
}

TEST(PPMRangeCoder, EncoderStopsAtItsCapacity) {
  Bytes out(16, 0xA5);
  TPPMRangeEncoder coder(out.data(), 8);
  for (int i = 0; i < 200; ++i) {
    coder.Encode(static_cast<uint32_t>(i % 7), static_cast<uint32_t>(i % 7 + 1), 7);
    coder.Normalize();
  }
  coder.Flush();
  EXPECT_TRUE(coder.Failed());
  EXPECT_EQ(coder.Written(), 8);
  for (size_t i = 8; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5);
}

TEST(PPMRangeCoder, IntervalsThatCannotBeCodedFailWithoutStalling) {
  Bytes out(64);
  TPPMRangeEncoder encoder(out.data(), 64);
  encoder.Encode(3, 3, 10);  // empty interval
  EXPECT_TRUE(encoder.Failed());
  encoder.Normalize();  // returns: the range was reset to a codable value

  const Bytes in(8, 0x00);
  TPPMRangeDecoder decoder(in.data(), 8);
  EXPECT_EQ(decoder.GetFreq(10), 0u);
  decoder.Decode(5, 2);
  EXPECT_TRUE(decoder.Failed());
  decoder.Normalize();
  // Reads past the end count as -1: the code becomes all ones.
  TPPMRangeDecoder empty(nullptr, 0);
  EXPECT_GE(empty.GetFreq(100), 99u);
}
