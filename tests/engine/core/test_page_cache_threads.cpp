// The page cache under several threads: each thread is a session that changes and commits its
// own pages and reads a page shared by all; the cache's lock keeps lists and counts whole, also
// for a thread whose operations run under its hold of the lock (THold) without entering it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "engine/core/VLMPage.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using namespace page_test;

TEST(PageCacheThreads, SessionsOnThreadsKeepTheirCommits) {
  constexpr int32_t kThreads = 4;
  constexpr int32_t kRounds = 150;
  TVLMMemoryPageManager m(64);
  TVLMPage* common = m.AddPage(-2);
  std::memset(common->PageBuffer, 0x5C, 64);
  m.PutPage(common);
  std::vector<int32_t> own;
  for (int32_t t = 0; t < kThreads; ++t) {
    TVLMPage* page = m.AddPage(-2);
    own.push_back(page->PageNo);
    m.PutPage(page);
  }
  m.ApplyChanges(-2);
  m.SetCacheCapacity(2);  // evictions run concurrently too

  std::atomic<int32_t> refused{0};
  std::atomic<bool> wrongBytes{false};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t round = 1; round <= kRounds; ++round) {
        // Every other round the page steps run under the thread's hold of the lock.
        std::optional<TVLMPageManager::THold> hold;
        if (round % 2 == 0) hold.emplace(m);
        TVLMPage* page = m.GetPage(t, own[static_cast<size_t>(t)]);
        std::memset(page->PageBuffer, round & 0xFF, 64);
        page->IsDirty = true;
        m.PutPage(page);
        hold.reset();
        try {
          TVLMPage* shared = m.GetPage(t, 0);
          if (shared->PageBuffer[63] != 0x5C) wrongBytes = true;
          m.PutPage(shared);
        } catch (const EVLMException& e) {
          if (e.NativeError != 20090) wrongBytes = true;
          ++refused;  // another thread held it at that moment
        }
        m.ApplyChanges(t);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(wrongBytes);
  EXPECT_TRUE(m.CheckInvariants());
  for (int32_t t = 0; t < kThreads; ++t) {
    TVLMPage* page = m.GetPage(9, own[static_cast<size_t>(t)]);
    EXPECT_EQ(PageBytes(*page), Bytes(64, kRounds & 0xFF));
    m.PutPage(page);
  }
  m.RemovePage(-2, 0);
  for (int32_t n : own) m.RemovePage(-2, n);
  m.ApplyChanges(-2);
  EXPECT_NO_THROW(m.Close());
}

// Which cache a thread's operations find held: the innermost hold's, on that thread only.
TEST(PageCacheThreads, InnermostHoldOfTheThreadDecides) {
  TVLMMemoryPageManager a(64);
  TVLMMemoryPageManager b(64);
  EXPECT_FALSE(a.HeldByThisThread());
  {
    const TVLMPageManager::THold holdA(a);
    EXPECT_TRUE(a.HeldByThisThread());
    EXPECT_FALSE(b.HeldByThisThread());
    {
      const TVLMPageManager::THold holdB(b);
      EXPECT_FALSE(a.HeldByThisThread());
      EXPECT_TRUE(b.HeldByThisThread());
      {
        const TVLMPageManager::THold again(a);
        EXPECT_TRUE(a.HeldByThisThread());
      }
      EXPECT_TRUE(b.HeldByThisThread());
      // Under the inner hold the outer cache is used as ever (its lock entered again).
      TVLMPage* page = a.AddPage(1);
      a.PutPage(page);
    }
    EXPECT_TRUE(a.HeldByThisThread());
    bool otherThreadSees = true;
    std::thread([&] { otherThreadSees = a.HeldByThisThread(); }).join();
    EXPECT_FALSE(otherThreadSees);
  }
  EXPECT_FALSE(a.HeldByThisThread());
  a.ApplyChanges(1);
  EXPECT_TRUE(a.CheckInvariants());
}

// A thread whose operations skip the lock under its hold of one cache still waits for the lock
// of another cache, and another thread waits for the held one: rows name the cache the waiting
// thread holds itself (none, or the other one) while it calls the held cache, and whether the
// holder made and ended holds of the same cache inside its own first (they enter nothing, and
// their end leaves the lock held).
TEST(PageCacheThreads, OtherThreadsWaitForTheHold) {
  struct TCase {
    const char* Name;
    bool WaiterHoldsOtherCache;
    int32_t NestedHolds;
  };
  const TCase cases[] = {{"waiter holds nothing", false, 0},
                         {"waiter holds another cache", true, 0},
                         {"holder's nested holds ended", false, 3},
                         {"holder's nested holds ended, waiter holds another", true, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMMemoryPageManager held(64);
    TVLMMemoryPageManager other(64);
    TVLMPage* page = held.AddPage(-2);
    const int32_t pageNo = page->PageNo;
    held.PutPage(page);
    held.ApplyChanges(-2);
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
      const TVLMPageManager::THold hold(held);
      for (int32_t n = 0; n < c.NestedHolds; ++n) {
        const TVLMPageManager::THold inner(held);
        const TVLMPageManager::THold innermost(held);
        TVLMPage* own = held.GetPage(-2, pageNo);
        held.PutPage(own);
      }
      holding = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      released = true;
    });
    while (!holding) std::this_thread::yield();
    bool releasedFirst = false;
    {
      std::optional<TVLMPageManager::THold> own;
      if (c.WaiterHoldsOtherCache) own.emplace(other);
      TVLMPage* got = held.GetPage(5, pageNo);
      releasedFirst = released;
      held.PutPage(got);
    }
    holder.join();
    EXPECT_TRUE(releasedFirst);
    EXPECT_TRUE(held.CheckInvariants());
  }
}

}  // namespace
