// The memory manager's large blocks: which blocks the large-block pools serve, their framing and
// counting (as for heap blocks), reuse of retained chunks, the heap when the system refuses a
// chunk, and overruns past a block inside its slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ContainersTestSupport.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMPageBufferPool.h"
#include "platform/Memory.h"  // SysGetMem for a backing of its own

using containers_test::ExpectVLMError;

namespace {

void TrimLargePools() {
  for (size_t slot : kVLMLargeSlotSizes) TVLMPageBufferPool::ForLargeBlock(slot)->Trim();
}

// The user size whose block (framing included) is `total` bytes.
uint32_t UserSizeFor(size_t total) {
  return static_cast<uint32_t>(total - kVLMBlockOverhead);
}

// Restores the system's answer when a test ends, also by a failed assertion.
struct TRefusedMaps {
  TRefusedMaps() { TVLMPageBufferPool::RefuseChunksForTesting(true); }
  ~TRefusedMaps() { TVLMPageBufferPool::RefuseChunksForTesting(false); }
};

}  // namespace

// The class boundaries: a block goes to the smallest class that holds it, and only blocks above
// the threshold and up to the largest class are pooled.
TEST(LargeBlocks, EachSizeGoesToTheSmallestClassHoldingIt) {
  const struct {
    size_t Total;
    int Class;  // index into kVLMLargeSlotSizes; -1: the heap
  } cases[] = {
      {kVLMMinLargeBlockSize - 1, -1},
      {kVLMMinLargeBlockSize, -1},
      {kVLMMinLargeBlockSize + 1, 0},
      {kVLMLargeSlotSizes[0], 0},
      {kVLMLargeSlotSizes[0] + 1, 1},
      {kVLMLargeSlotSizes[2] + 1, 3},
      {(size_t{64} << 10) + kVLMBlockOverhead, 3},  // a full chunk of a temporary table
      {kVLMMaxLargeSlotSize, 3},
      {kVLMMaxLargeSlotSize + 1, -1},
      {size_t{1} << 20, -1},
  };
  TVLMMemoryManager manager;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "block of " << c.Total << " bytes");
    TVLMPageBufferPool* pool = TVLMPageBufferPool::ForLargeBlock(c.Total);
    if (c.Class < 0) {
      EXPECT_EQ(pool, nullptr);
    } else {
      ASSERT_NE(pool, nullptr);
      EXPECT_EQ(pool, TVLMPageBufferPool::ForLargeBlock(kVLMLargeSlotSizes[c.Class]));
      EXPECT_GE(pool->SlotSize(), c.Total);
      // Less than a quarter of a slot goes unused.
      EXPECT_LT((pool->SlotSize() - c.Total) * 4, pool->SlotSize());
      EXPECT_EQ(pool->RetainedEmptyChunks(), kVLMRetainedEmptyLargeChunks);
    }
    // Through the manager: the block is framed, counted and freed as a heap block is.
    const uint32_t size = UserSizeFor(c.Total);
    const size_t slotsBefore = TVLMPageBufferPool::LargeSlotsInUse();
    auto* p = static_cast<uint8_t*>(manager.GetMem(size));
    ASSERT_EQ(TVLMPageBufferPool::LargeSlotsInUse(), slotsBefore + (c.Class < 0 ? 0 : 1));
    if (c.Class >= 0) {
      EXPECT_EQ(TVLMPageBufferPool::SlotSizeOf(p - kVLMBlockHeaderSize), pool->SlotSize());
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 0x5A, size);
    EXPECT_EQ(manager.GetMemoryBufferSize(p), size);
    EXPECT_EQ(manager.CurrentSize(), size);
    manager.FreeAndNilMem(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(manager.CurrentSize(), 0u);
    EXPECT_EQ(TVLMPageBufferPool::LargeSlotsInUse(), slotsBefore);
  }
}

// Many blocks taken and freed in rounds: the chunks of the first round serve the later ones, and
// what stays mapped once all are freed is the retained chunks.
TEST(LargeBlocks, FreedChunksServeTheNextRoundAndAreReturnedBeyondTheRetained) {
  TrimLargePools();
  TVLMMemoryManager manager;
  const uint32_t size = 60000;
  TVLMPageBufferPool* pool = TVLMPageBufferPool::ForLargeBlock(size + kVLMBlockOverhead);
  ASSERT_NE(pool, nullptr);
  const size_t count = pool->SlotsPerChunk() * (kVLMRetainedEmptyLargeChunks + 3);
  size_t chunksOfFirstRound = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::vector<void*> blocks;
    for (size_t i = 0; i < count; ++i) {
      blocks.push_back(manager.AllocMem(size));
      static_cast<uint8_t*>(blocks.back())[size - 1] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(pool->SlotsInUse(), count);
    EXPECT_EQ(pool->ChunkCount(), kVLMRetainedEmptyLargeChunks + 3);
    if (round == 0) chunksOfFirstRound = pool->ChunkCount();
    EXPECT_EQ(pool->ChunkCount(), chunksOfFirstRound);
    for (size_t i = 0; i < count; ++i)
      ASSERT_EQ(static_cast<uint8_t*>(blocks[i])[size - 1], static_cast<uint8_t>(i)) << i;
    for (void*& p : blocks) manager.FreeAndNilMem(p);
    EXPECT_EQ(manager.CurrentSize(), 0u);
    EXPECT_EQ(pool->SlotsInUse(), 0u);
    EXPECT_EQ(pool->ChunkCount(), size_t{kVLMRetainedEmptyLargeChunks});
    EXPECT_TRUE(pool->CheckInvariants());
  }
  pool->Trim();
  EXPECT_EQ(pool->ChunkCount(), 0u);
}

// A large block resized keeps its bytes wherever it goes: within its class, to another class, to
// the heap and back from it.
TEST(LargeBlocks, ResizeKeepsTheBytesAcrossSources) {
  TVLMMemoryManager manager;
  const uint32_t start = 50000;
  const struct {
    uint32_t NewSize;
    bool ClearTail;
  } cases[] = {{start + 100, true}, {40000, false}, {65536, true},
               {100000, false},     {1000, false},  {start, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.NewSize);
    auto* p = static_cast<uint8_t*>(manager.GetMem(start));
    for (uint32_t i = 0; i < start; ++i) p[i] = static_cast<uint8_t>(i * 13);
    manager.ReallocMem(p, c.NewSize, c.ClearTail);
    EXPECT_EQ(manager.GetMemoryBufferSize(p), c.NewSize);
    for (uint32_t i = 0; i < std::min(c.NewSize, start); ++i)
      ASSERT_EQ(p[i], static_cast<uint8_t>(i * 13)) << i;
    if (c.ClearTail && c.NewSize > start) {
      EXPECT_TRUE(std::all_of(p + start, p + c.NewSize, [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(manager.CurrentSize(), c.NewSize);
    // Back from wherever it went into a large block.
    manager.ReallocMem(p, start);
    for (uint32_t i = 0; i < std::min(c.NewSize, start); ++i)
      ASSERT_EQ(p[i], static_cast<uint8_t>(i * 13)) << i;
    manager.FreeAndNilMem(p);
  }
  EXPECT_EQ(manager.CurrentSize(), 0u);
}

// When the system refuses a chunk the heap serves the block, and nothing else changes.
TEST(LargeBlocks, TheHeapServesWhenTheSystemRefusesAChunk) {
  TrimLargePools();
  TVLMMemoryManager manager;
  const size_t chunksBefore = TVLMPageBufferPool::LargeChunkCount();
  const size_t slotsBefore = TVLMPageBufferPool::LargeSlotsInUse();
  std::vector<void*> blocks;
  {
    TRefusedMaps refused;
    for (uint32_t size : {40000u, 50000u, 60000u, 65536u}) {
      auto* p = static_cast<uint8_t*>(manager.GetMem(size));
      std::memset(p, 0x33, size);
      EXPECT_EQ(manager.GetMemoryBufferSize(p), size);
      blocks.push_back(p);
    }
    EXPECT_EQ(TVLMPageBufferPool::LargeChunkCount(), chunksBefore);
    EXPECT_EQ(TVLMPageBufferPool::LargeSlotsInUse(), slotsBefore);
  }
  // Once the system grants chunks again, new blocks come from the pools; the heap blocks free.
  void* pooled = manager.GetMem(60000);
  EXPECT_EQ(TVLMPageBufferPool::LargeSlotsInUse(), slotsBefore + 1);
  blocks.push_back(pooled);
  for (void*& p : blocks) manager.FreeAndNilMem(p);
  EXPECT_EQ(manager.CurrentSize(), 0u);
  EXPECT_EQ(TVLMPageBufferPool::LargeSlotsInUse(), slotsBefore);
}

// Limits, zero sizes and damaged tails are reported as for heap blocks; a manager with a backing
// of its own never takes a pool's slot.
TEST(LargeBlocks, ErrorsAndBackingsAreAsForHeapBlocks) {
  const size_t slotsBefore = TVLMPageBufferPool::LargeSlotsInUse();
  TVLMMemoryManager manager;
  auto* p = static_cast<uint8_t*>(manager.GetMem(60000));
  p[60000] = 0x55;  // into the tail signature
  ExpectVLMError([&] { manager.FreeAndNilMem(p); }, 30137, "Memory overrun detected");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(manager.CurrentSize(), 0u);
  EXPECT_EQ(TVLMPageBufferPool::LargeSlotsInUse(), slotsBefore);

  TVLMMemoryManager limited(100000);
  void* first = limited.GetMem(60000);
  ExpectVLMError([&] { limited.GetMem(60000); }, 30004, "Memory limit exceeded (Limit = 100000 bytes)");
  EXPECT_EQ(TVLMPageBufferPool::LargeSlotsInUse(), slotsBefore + 1);
  limited.FreeAndNilMem(first);

  static int allocations = 0;
  static const TVLMMemoryBacking counting{[](size_t size) {
                                            ++allocations;
                                            return SysGetMem(size);
                                          },
                                          [](void* block) { SysFreeMem(block); }};
  TVLMMemoryManager backed(0, &counting);
  void* own = backed.GetMem(60000);
  EXPECT_EQ(allocations, 1);
  EXPECT_EQ(TVLMPageBufferPool::LargeSlotsInUse(), slotsBefore);
  backed.FreeAndNilMem(own);
}

#if defined(__SANITIZE_ADDRESS__)
// A write past a block's tail signature lands in its slot's unused bytes, which nobody owns:
// AddressSanitizer reports it as it would past a heap block.
TEST(LargeBlocksDeathTest, WritePastTheTailIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TVLMMemoryManager manager;
  const uint32_t size = 40000;  // a 40 KiB slot: several KiB past the block are unused
  auto* p = static_cast<uint8_t*>(manager.GetMem(size));
  EXPECT_DEATH({ p[size + 4] = 1; }, "use-after-poison");
  manager.FreeAndNilMem(p);
}
#endif
