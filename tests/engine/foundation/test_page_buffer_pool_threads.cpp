// The page-buffer pool under threads that take and give slots at once (ThreadSanitizer runs it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMPageBufferPool.h"

// Each thread fills every slot it takes with its own byte t + 1 and checks that byte before giving
// the slot back, so a mismatch means two threads held the same slot or one wrote over another's.
// About two takes for each give (random() % 3 != 0) keep the live count growing, so chunks are
// added while other threads take and give. Each thread's seed of 100 + t gives it its own order.
TEST(PageBufferPoolThreads, TakeAndGiveConcurrently) {
  TVLMPageBufferPool pool(2048);
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &failures, t] {
      std::mt19937 random(static_cast<uint32_t>(100 + t));
      std::vector<uint8_t*> mine;
      for (int step = 0; step < 20000; ++step) {
        if (mine.empty() || random() % 3 != 0) {
          bool zeroed = false;
          auto* slot = static_cast<uint8_t*>(pool.TakeSlot(zeroed));
          std::memset(slot, t + 1, pool.SlotSize());
          mine.push_back(slot);
        } else {
          uint8_t* slot = mine.back();
          mine.pop_back();
          // Only the first and last bytes are checked, which is enough to catch a slot shared
          // with, or overlapping, another thread's slot.
          if (slot[0] != t + 1 || slot[pool.SlotSize() - 1] != t + 1)
            ++failures[static_cast<size_t>(t)];
          TVLMPageBufferPool::GiveSlot(slot);
        }
      }
      // Every slot left over is given back, so SlotsInUse can reach 0 after the join.
      for (uint8_t* slot : mine) TVLMPageBufferPool::GiveSlot(slot);
    });
  }
  for (auto& thread : threads) thread.join();
  // Each thread counts into its own element, so no counter is shared during the run, and the
  // counts are read only after every join.
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_TRUE(pool.CheckInvariants());
  EXPECT_EQ(pool.SlotsInUse(), 0u);
  // The pool is empty at this point, so Trim can unmap every chunk before the pool goes away.
  pool.Trim();
}

// Threads take page buffers of the process-wide pools through the memory manager, the first
// use of a size claiming its pool while others do the same.
TEST(PageBufferPoolThreads, ManagerPageBuffersOfSeveralSizes) {
  constexpr int kThreads = 4;
  // Two threads share size 3000, so they reach the same process-wide pool at once, including its
  // first use.
  const uint32_t sizes[kThreads] = {3000, 3000, 6000, 9000};
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&sizes, &failures, t] {
      const uint32_t size = sizes[t];
      std::vector<uint8_t*> mine;
      for (int step = 0; step < 3000; ++step) {
        if (step % 4 != 3) {
          // AllocPageMem must return zeros even when the slot was freed dirty by another thread
          // that filled it with its own byte.
          auto* p = static_cast<uint8_t*>(MemoryManager.AllocPageMem(size));
          if (p[0] != 0 || p[size - 1] != 0) ++failures[static_cast<size_t>(t)];
          std::memset(p, t + 1, size);
          mine.push_back(p);
        } else {
          uint8_t* p = mine.back();
          mine.pop_back();
          if (p[size / 2] != t + 1) ++failures[static_cast<size_t>(t)];
          MemoryManager.FreeAndNilMem(p);
        }
      }
      for (uint8_t*& p : mine) MemoryManager.FreeAndNilMem(p);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  for (uint32_t size : {3000u, 6000u, 9000u}) {
    // The pool serving a page buffer is found by the buffer size plus kVLMBlockOverhead, for
    // example 3000 + kVLMBlockOverhead.
    TVLMPageBufferPool* pool = TVLMPageBufferPool::ForSlotSize(size + kVLMBlockOverhead);
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(pool->CheckInvariants());
  }
}
