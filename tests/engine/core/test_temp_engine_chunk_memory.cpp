// Where a temporary table's record chunks live: full chunks in the memory manager's large-block
// pools, given back when the table empties or goes, so that fill after fill the process keeps
// no more than the pools' retained chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/VLMTempEngineRecords.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMPageBufferPool.h"
#include "tests/support/FaultFileSystem.h"

namespace {

TVLMFreeMemoryFunction Free(uint64_t bytes) {
  return [bytes] { return bytes; };
}

std::vector<uint8_t> RecordOf(int32_t size, int64_t n) {
  std::vector<uint8_t> b(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(n * 31 + i);
  return b;
}

}  // namespace

// Fills of several megabytes, one after another, as the rows of successive results: every record
// reads back, the full chunks are pool slots, and once a table empties or goes its chunks are
// free; the pools keep at most their retained chunks, the same after the twentieth fill as after
// the first.
TEST(TempChunkMemory, ManyFillsKeepNoMoreThanTheRetainedChunks) {
  const struct {
    int32_t RecordSize;
    int32_t Records;
    bool Empty;  // emptied and filled again rather than destroyed
  } cases[] = {
      {100, 60000, false},  // chunks of 51,200 bytes
      {72, 90000, true},    // 36,864 bytes
      {4096, 1500, false},  // 65,536 bytes: the largest class
  };
  const uint64_t heldBefore = MemoryManager.CurrentSize();
  const size_t slotsBefore = TVLMPageBufferPool::LargeSlotsInUse();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "record size " << c.RecordSize);
    test_support::FaultFileSystem files;
    // Room for twice the records: none spills.
    const uint64_t plenty = uint64_t(c.RecordSize) * uint64_t(c.Records) * 20;
    size_t chunksAfterFirst = 0;
    std::unique_ptr<TVLMTemporaryRecordManager> kept;
    for (int fill = 0; fill < 20; ++fill) {
      SCOPED_TRACE(fill);
      if (kept == nullptr || !c.Empty)
        kept = std::make_unique<TVLMTemporaryRecordManager>(c.RecordSize, 16, 64, files, Free(plenty));
      TVLMTemporaryRecordManager& m = *kept;
      for (int64_t n = 0; n < c.Records; ++n) {
        TVLMRecordID id{};
        ASSERT_TRUE(m.AddRecord(RecordOf(c.RecordSize, n).data(), id, 0));
      }
      ASSERT_EQ(m.RecordsInMemory(), c.Records);
      // Every full chunk is a pool slot (the last may still be growing on the heap).
      EXPECT_GE(TVLMPageBufferPool::LargeSlotsInUse() - slotsBefore, size_t(m.ChunkCount() - 1));
      std::vector<uint8_t> b(static_cast<size_t>(c.RecordSize));
      for (int64_t n = 0; n < c.Records; n += 997) {
        m.ReadRecord(b.data(), n);
        ASSERT_EQ(b, RecordOf(c.RecordSize, n)) << "record " << n;
      }
      if (c.Empty)
        m.Empty(0);
      else
        kept.reset();
      EXPECT_EQ(TVLMPageBufferPool::LargeSlotsInUse(), slotsBefore);
      EXPECT_EQ(MemoryManager.CurrentSize(), heldBefore);
      const size_t chunks = TVLMPageBufferPool::LargeChunkCount();
      EXPECT_LE(chunks, kVLMLargeBlockPools * kVLMRetainedEmptyLargeChunks);
      if (fill == 0) chunksAfterFirst = chunks;
      EXPECT_EQ(chunks, chunksAfterFirst);
    }
  }
}
