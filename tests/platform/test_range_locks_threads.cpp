// The in-process range-lock table shared by threads: every handle of a file in the process takes
// and tests its byte locks through one table, from whatever thread it runs on.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/RangeLocks.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 400;
#else
constexpr int kRounds = 2000;
#endif

// Eight threads, each its own owner: all of them try ranges that overlap one another's (so at
// most one may hold one at a time), and each also takes a byte no other thread asks for (which
// must always be granted, seen as held by the thread and by nobody else, and given back).
TEST(RangeLockTableThreads, OverlappingRangesHaveOneHolderAndOwnBytesAreAlwaysGranted) {
  constexpr int kThreads = 8;
  TRangeLockTable table;
  std::array<char, kThreads> owners{};
  std::atomic<int> inside{0};
  std::atomic<int> faults{0};
  int64_t counter = 0;  // written only by the holder of the shared range
  std::array<int64_t, kThreads> granted{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const void* owner = &owners[static_cast<size_t>(t)];
      // [10, 14), [11, 15) and [12, 16): any two overlap.
      const int64_t shared = 10 + t % 3;
      const int64_t own = 100 + 2 * t;
      for (int i = 0; i < kRounds; ++i) {
        if (table.TryLock(owner, shared, 4)) {
          if (inside.fetch_add(1) != 0) ++faults;
          ++counter;
          ++granted[static_cast<size_t>(t)];
          if (i % 16 == 0) std::this_thread::yield();
          inside.fetch_sub(1);
          if (!table.Unlock(owner, shared, 4)) ++faults;
        }
        if (!table.TryLock(owner, own, 1)) ++faults;
        if (table.HeldByOther(owner, own, 1) || !table.Held(own, 1)) ++faults;
        if (table.Unlock(&owners[static_cast<size_t>((t + 1) % kThreads)], own, 1)) ++faults;
        if (!table.Unlock(owner, own, 1)) ++faults;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);
  int64_t total = 0;
  for (const int64_t n : granted) total += n;
  EXPECT_EQ(counter, total);
  EXPECT_GT(total, 0);
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_TRUE(table.TryLock(&owners[0], 0, 200));
}

}  // namespace
