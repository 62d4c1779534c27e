// Large blocks for model arenas: page alignment, the block kept for the next request of its
// size, and that a kept block is never handed to two callers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Memory.h"

namespace {

constexpr size_t kSize = (3u << 20) + 16;  // the shape of a model arena: MBs and a small bias

bool PageAligned(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & 4095) == 0;
}

}  // namespace

TEST(LargeMemory, BlockGivenBackServesTheNextRequestOfItsSize) {
  SysTrimLargeMem();
  auto* first = static_cast<uint8_t*>(SysGetLargeMem(kSize));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(PageAligned(first));
  first[0] = 1;
  first[kSize - 1] = 2;
  SysFreeLargeMem(first, kSize);

  auto* again = static_cast<uint8_t*>(SysGetLargeMem(kSize));
  EXPECT_EQ(again, first);
  // Its contents are unspecified (the kernel may have taken the pages), but it is usable.
  std::memset(again, 0x5A, kSize);
  EXPECT_EQ(again[kSize / 2], 0x5A);
  SysFreeLargeMem(again, kSize);
  SysTrimLargeMem();
}

TEST(LargeMemory, OtherSizesGetBlocksOfTheirOwn) {
  SysTrimLargeMem();
  void* kept = SysGetLargeMem(kSize);
  ASSERT_NE(kept, nullptr);
  SysFreeLargeMem(kept, kSize);
  // Another size never receives the kept block (it is smaller than asked for).
  const size_t larger = 2 * kSize;
  auto* other = static_cast<uint8_t*>(SysGetLargeMem(larger));
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(PageAligned(other));
  std::memset(other, 0x33, larger);
  EXPECT_EQ(other[larger - 1], 0x33);
  SysFreeLargeMem(other, larger);
  // The block given back last is the one kept.
  EXPECT_EQ(SysGetLargeMem(larger), other);
  SysFreeLargeMem(other, larger);
  SysTrimLargeMem();
}

TEST(LargeMemory, EdgeArguments) {
  EXPECT_EQ(SysGetLargeMem(0), nullptr);
  SysFreeLargeMem(nullptr, kSize);  // ignored
  SysTrimLargeMem();
  SysTrimLargeMem();  // nothing kept: ignored
}

TEST(LargeMemory, ConcurrentCallersNeverShareABlock) {
  // Each thread marks its block with its own number at both ends and checks the marks are still
  // its own after yielding: a block handed out twice would show another thread's mark.
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &clashes] {
      for (int round = 0; round < kRounds; ++round) {
        auto* p = static_cast<uint8_t*>(SysGetLargeMem(kSize));
        if (p == nullptr) {
          ++clashes;
          return;
        }
        const uint8_t mark = static_cast<uint8_t>(t + 1);
        p[0] = mark;
        p[kSize - 1] = mark;
        std::this_thread::yield();
        if (p[0] != mark || p[kSize - 1] != mark) ++clashes;
        SysFreeLargeMem(p, kSize);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(clashes.load(), 0);
  SysTrimLargeMem();
}
