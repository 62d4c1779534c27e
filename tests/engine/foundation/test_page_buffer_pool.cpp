#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "ContainersTestSupport.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMPageBufferPool.h"

using containers_test::ExpectVLMError;

namespace {

uint8_t* Bytes(void* p) {
  return static_cast<uint8_t*>(p);
}

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// A slot handed out, with the byte its taker filled it with.
struct TLiveSlot {
  uint8_t Fill;
};

// Takes and gives slots of a pool of its own in a seeded random order, checked after each step
// against a map of the live slots: slots are distinct, aligned and inside their chunk, a slot
// reported zero is zero, no slot's bytes are changed by work on another, the counters agree.
void RunPoolModel(size_t slotSize, uint32_t seed, int steps) {
  SCOPED_TRACE(testing::Message() << "slot size " << slotSize << ", seed " << seed);
  TVLMPageBufferPool pool(slotSize);
  const size_t size = pool.SlotSize();
  std::mt19937 random(seed);
  std::map<uint8_t*, TLiveSlot> live;
  auto check = [&](uint8_t* slot, const TLiveSlot& state) {
    for (size_t i = 0; i < size; i += 97) ASSERT_EQ(slot[i], state.Fill) << "offset " << i;
    ASSERT_EQ(slot[size - 1], state.Fill);
  };
  for (int step = 0; step < steps; ++step) {
    // Phases of growth and shrinking, so that chunks fill, empty and come back.
    const bool growing = (step / 2000) % 2 == 0;
    const bool take = live.empty() || random() % 100 < (growing ? 70u : 30u);
    if (take) {
      bool zeroed = false;
      auto* slot = static_cast<uint8_t*>(pool.TakeSlot(zeroed));
      ASSERT_NE(slot, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(slot) % 16, 0u);
      const uintptr_t chunk =
          reinterpret_cast<uintptr_t>(slot) & ~(uintptr_t{kVLMPageChunkSize} - 1);
      ASSERT_LE(reinterpret_cast<uintptr_t>(slot) + size, chunk + kVLMPageChunkSize);
      ASSERT_EQ(live.count(slot), 0u) << "a slot handed out twice";
      if (zeroed) {
        ASSERT_TRUE(AllZero(slot, size)) << "a slot reported zero is not";
      }
      const auto fill = static_cast<uint8_t>(1 + random() % 255);
      std::memset(slot, fill, size);
      live[slot] = {fill};
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(random() % live.size()));
      check(it->first, it->second);
      TVLMPageBufferPool::GiveSlot(it->first);
      live.erase(it);
    }
    if (step % 97 == 0) {
      ASSERT_TRUE(pool.CheckInvariants()) << "step " << step;
      for (auto& [slot, state] : live) check(slot, state);
    }
    ASSERT_EQ(pool.SlotsInUse(), live.size());
  }
  for (auto& [slot, state] : live) {
    check(slot, state);
    TVLMPageBufferPool::GiveSlot(slot);
  }
  EXPECT_TRUE(pool.CheckInvariants());
  EXPECT_EQ(pool.SlotsInUse(), 0u);
  EXPECT_LE(pool.ChunkCount(), size_t{kVLMRetainedEmptyChunks});
  pool.Trim();
  EXPECT_EQ(pool.ChunkCount(), 0u);
}

}  // namespace

TEST(PageBufferPool, ModelRunOverSlotSizes) {
  const struct {
    size_t SlotSize;
    uint32_t Seed;
  } cases[] = {
      {kVLMMinPageSlotSize, 11},       // the most slots per chunk
      {4096 + kVLMBlockOverhead, 12},  // a default page in its block
      {16384 + kVLMBlockOverhead, 13},
      {kVLMMaxPageSlotSize, 14},  // the fewest
  };
  for (const auto& c : cases) RunPoolModel(c.SlotSize, c.Seed, 12000);
}

TEST(PageBufferPool, ChunksAreReturnedWhenEmptyBeyondTheRetainedOne) {
  TVLMPageBufferPool pool(4096 + kVLMBlockOverhead);
  std::vector<void*> slots;
  bool zeroed = false;
  for (uint32_t i = 0; i < pool.SlotsPerChunk() * 3 + 1; ++i)
    slots.push_back(pool.TakeSlot(zeroed));
  EXPECT_EQ(pool.ChunkCount(), 4u);
  EXPECT_TRUE(pool.CheckInvariants());
  for (void* slot : slots) TVLMPageBufferPool::GiveSlot(slot);
  EXPECT_EQ(pool.ChunkCount(), size_t{kVLMRetainedEmptyChunks});
  EXPECT_TRUE(pool.CheckInvariants());
  // The retained chunk serves again, no new chunk is mapped.
  void* again = pool.TakeSlot(zeroed);
  EXPECT_EQ(pool.ChunkCount(), size_t{kVLMRetainedEmptyChunks});
  TVLMPageBufferPool::GiveSlot(again);
  pool.Trim();
  EXPECT_EQ(pool.ChunkCount(), 0u);
}

TEST(PageBufferPool, ServesOnlyItsSizeRange) {
  EXPECT_EQ(TVLMPageBufferPool::ForSlotSize(kVLMMinPageSlotSize - 1), nullptr);
  EXPECT_EQ(TVLMPageBufferPool::ForSlotSize(kVLMMaxPageSlotSize + 1), nullptr);
  TVLMPageBufferPool* pool = TVLMPageBufferPool::ForSlotSize(4096 + kVLMBlockOverhead);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->SlotSize() % 16, 0u);
  EXPECT_GE(pool->SlotSize(), 4096 + kVLMBlockOverhead);
  EXPECT_EQ(TVLMPageBufferPool::ForSlotSize(4096 + kVLMBlockOverhead), pool);
}

// Page buffers through the memory manager: the same framing, counting and errors as heap blocks.
TEST(MemoryManagerPageBuffers, AllocPageMemGivesZerosAlsoWhenASlotIsReused) {
  TVLMMemoryManager manager;
  const uint32_t size = 4096;
  std::vector<void*> buffers;
  for (int i = 0; i < 300; ++i) {
    void* p = manager.AllocPageMem(size);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    ASSERT_TRUE(AllZero(Bytes(p), size)) << i;
    std::memset(p, 0xEE, size);
    buffers.push_back(p);
  }
  EXPECT_EQ(manager.CurrentSize(), uint64_t{size} * 300);
  EXPECT_EQ(manager.GetMemoryBufferSize(buffers[7]), size);
  for (void*& p : buffers) manager.FreeAndNilMem(p);
  EXPECT_EQ(manager.CurrentSize(), 0u);
  // The freed slots come back dirty; AllocPageMem clears them, GetPageMem need not.
  for (int i = 0; i < 300; ++i) {
    void* p = manager.AllocPageMem(size);
    ASSERT_TRUE(AllZero(Bytes(p), size)) << i;
    buffers[static_cast<size_t>(i)] = p;
  }
  for (void*& p : buffers) manager.FreeAndNilMem(p);
  EXPECT_EQ(manager.AllocMemCount(), 600);
  EXPECT_EQ(manager.GetMemCount(), 600);
  EXPECT_EQ(manager.FreeMemCount(), 600);
}

TEST(MemoryManagerPageBuffers, ResizeMovesAPageBufferToTheHeapKeepingItsBytes) {
  TVLMMemoryManager manager;
  const struct {
    uint32_t NewSize;
    bool ClearTail;
  } cases[] = {{4096 + 40, true}, {4096 + 40, false}, {100, false}, {70000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.NewSize);
    auto* p = static_cast<uint8_t*>(manager.GetPageMem(4096));
    for (uint32_t i = 0; i < 4096; ++i) p[i] = static_cast<uint8_t>(i * 7);
    manager.ReallocMem(p, c.NewSize, c.ClearTail);
    EXPECT_EQ(manager.GetMemoryBufferSize(p), c.NewSize);
    for (uint32_t i = 0; i < std::min(c.NewSize, 4096u); ++i)
      ASSERT_EQ(p[i], static_cast<uint8_t>(i * 7)) << i;
    if (c.ClearTail && c.NewSize > 4096) {
      EXPECT_TRUE(AllZero(p + 4096, c.NewSize - 4096));
    }
    EXPECT_EQ(manager.CurrentSize(), c.NewSize);
    manager.FreeAndNilMem(p);
  }
  EXPECT_EQ(manager.CurrentSize(), 0u);
}

TEST(MemoryManagerPageBuffers, OverrunAndLimitAreReportedAsForHeapBlocks) {
  TVLMMemoryManager manager;
  auto* p = static_cast<uint8_t*>(manager.GetPageMem(4096));
  p[4096] = 0x55;  // into the tail signature
  ExpectVLMError([&] { manager.FreeAndNilMem(p); }, 30137, "Memory overrun detected");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(manager.CurrentSize(), 0u);

  TVLMMemoryManager limited(5000);
  void* first = limited.AllocPageMem(4096);
  ExpectVLMError([&] { limited.AllocPageMem(4096); }, 30004,
                 "Memory limit exceeded (Limit = 5000 bytes)");
  ExpectVLMError([&] { limited.GetPageMem(0); }, 30286, "Cannot alocate 0 bytes");
  limited.FreeAndNilMem(first);
  EXPECT_EQ(limited.CurrentSize(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer a freed page buffer is poisoned, as a freed heap block would be.
TEST(MemoryManagerPageBuffersDeathTest, UseAfterFreeIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TVLMMemoryManager manager;
  void* keep = manager.AllocPageMem(4096);  // keeps the chunk mapped
  auto* freed = static_cast<uint8_t*>(manager.AllocPageMem(4096));
  uint8_t* stale = freed;
  manager.FreeAndNilMem(freed);
  EXPECT_DEATH({ stale[100] = 1; }, "use-after-poison");
  manager.FreeAndNilMem(keep);
}
#endif
