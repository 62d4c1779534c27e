// The page cache under several threads: each thread is a session that changes and commits its
// own pages and reads a page shared by all; the cache's lock keeps lists and counts whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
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
        TVLMPage* page = m.GetPage(t, own[static_cast<size_t>(t)]);
        std::memset(page->PageBuffer, round & 0xFF, 64);
        page->IsDirty = true;
        m.PutPage(page);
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

}  // namespace
