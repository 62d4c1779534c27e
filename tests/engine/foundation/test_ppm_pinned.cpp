// The coded form of the PPM codec is stored in files: these inputs must keep coding to exactly
// the same bytes. Each row holds the size and the CRC-32 of the coded buffer (header included)
// as the codec wrote them when the rows were recorded; a change of a single byte fails here,
// whatever the change was meant to do (speed work, clean-up, a new compiler).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMPPMSubAlloc.h"
#include "platform/Memory.h"
#include "test_ppm_corpus.h"

using namespace ppm_test;

namespace {

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(PPMCodec, CodedBytesStayTheSame) {
  struct Row {
    const char* Name;
    Bytes Data;
    int Level;
    size_t Size;
    uint32_t Crc;
  };
  const Bytes english = EnglishText(60000, 41);
  const Bytes source = SourceText(60000, 42);
  const Bytes runs = LongRuns(60000, 43);
  // Random bytes exhaust the 2 MB arena of level 1 and restart the model, then text follows.
  const Bytes restart = Concat(RandomBytes(100000, 44), EnglishText(30000, 45));
  // Rows of one level follow each other: from the second on, the call takes the arena the
  // call before gave back, full of another model (platform/Memory.h keeps it).
  const Row rows[] = {
      {"english", english, 1, 12421, 0x5724013E},
      {"source", source, 1, 5904, 0x5982E546},
      {"restart", restart, 1, 109142, 0xB86C5668},
      {"runs", runs, 2, 87, 0xC098AF52},
      {"english", english, 3, 10641, 0x33BB16FD},
      {"english", english, 5, 11239, 0x634E45EA},
      {"source", source, 5, 4221, 0x1695A222},
      {"english", english, 7, 11462, 0x87E058F6},
      {"english", english, 9, 11506, 0x0A74F8A9},
      {"source", source, 9, 3802, 0xD44D2BB9},
      {"runs", runs, 9, 100, 0x0CA67BA6},
      {"restart", restart, 9, 109167, 0xFDCB1CD6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Name) + " at level " + std::to_string(row.Level));
    const Bytes coded = Encode(row.Data, row.Level);
    EXPECT_EQ(coded.size(), row.Size);
    EXPECT_EQ(CRC32(0, coded.data(), static_cast<uint32_t>(coded.size())), row.Crc);
    EXPECT_EQ(Decode(coded, static_cast<int32_t>(row.Data.size())).Data, row.Data);
  }
}

TEST(PPMCodec, ArenaFullOfOtherBytesGivesTheSameBytes) {
  // The model reads only what it wrote: an arena handed over full of 0xA5 bytes (a block kept
  // from an earlier call) codes and decodes exactly as a fresh one.
  const Bytes data = Concat(RandomBytes(100000, 44), EnglishText(30000, 45));
  const size_t mapped = (size_t{2} << 20) + kPPMArenaBias;  // level 1: 2 MB
  const auto dirty = [mapped] {
    void* block = SysGetLargeMem(mapped);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, mapped);
    SysFreeLargeMem(block, mapped);
  };
  dirty();
  const Bytes coded = Encode(data, 1);
  EXPECT_EQ(coded.size(), 109142u);
  EXPECT_EQ(CRC32(0, coded.data(), static_cast<uint32_t>(coded.size())), 0xB86C5668u);
  dirty();
  EXPECT_EQ(Decode(coded, static_cast<int32_t>(data.size())).Data, data);
  SysTrimLargeMem();
}
