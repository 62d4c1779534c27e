// TThreadList: a list of pointers behind the platform's re-entrant lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/ThreadList.h"

namespace {

TEST(ThreadList, AddsEachItemOnceAndRemovesIt) {
  int a = 0, b = 0, c = 0;
  TThreadList<int> list;
  list.Add(&a);
  list.Add(&b);
  list.Add(&a);  // already there
  list.Add(&c);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(1), &b);
  list.Remove(&b);
  list.Remove(&b);  // not there any more: nothing
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1), &c);
  EXPECT_TRUE(list.Contains(&a));
  EXPECT_FALSE(list.Contains(&b));
  for (int32_t bad : {-1, 2}) {
    try {
      list.Items(bad);
      ADD_FAILURE() << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// The thread that holds the list may use it and lock it again (the lock is re-entrant);
// another thread waits until the outermost UnlockList.
TEST(ThreadList, TheHolderReentersAndOthersWait) {
  int a = 0, b = 0;
  TThreadList<int> list;
  std::atomic<bool> added{false};
  std::thread other;
  {
    TThreadListGuard<int> outer(list);
    outer.List().push_back(&a);
    std::vector<int*>& inner = list.LockList();  // again, same thread
    EXPECT_EQ(list.Count(), 1);
    list.Add(&b);
    EXPECT_EQ(inner.size(), 2u);
    list.UnlockList();
    other = std::thread([&] {
      list.Remove(&a);
      added = true;
    });
    // Still held by the outer guard: the other thread cannot have changed the list.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(added.load());
  }
  other.join();
  EXPECT_TRUE(added.load());
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0), &b);
}

TEST(ThreadList, ConcurrentAddsAndRemovesLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kItems = 500;
  std::vector<int> items(kThreads * kItems);
  TThreadList<int> list;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i) list.Add(&items[static_cast<size_t>(t * kItems + i)]);
      // Every second item of this thread goes again.
      for (int i = 0; i < kItems; i += 2) list.Remove(&items[static_cast<size_t>(t * kItems + i)]);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(list.Count(), kThreads * kItems / 2);
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(list.Contains(&items[i]), i % 2 == 1) << i;
}

}  // namespace
