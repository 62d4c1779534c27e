// The critical section under contention from many threads: exclusion, re-entry, and that every
// thread that sleeps on a held lock is woken once it is free. A lost wake-up would leave a thread
// asleep for ever: each run of threads has a time limit, after which the test fails (and leaves
// the sleepers behind) instead of hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SyncObjs.h"

namespace {

constexpr auto kRunLimit = std::chrono::seconds(60);

// The ThreadSanitizer stage runs each threaded test up to twenty times over and every access there
// costs several times more: there each test does a fifth of its work per run.
#if defined(__SANITIZE_THREAD__)
constexpr int kWorkShare = 5;
#else
constexpr int kWorkShare = 1;
#endif

// Runs body(t) for t in [0, count) on threads of their own and waits until all have ended or
// `kRunLimit` has passed. True when all ended (they are joined); otherwise they are detached and
// keep `keep` (whatever their bodies refer to) alive, and false.
bool RunThreadsWithinLimit(int count, std::function<void(int)> body, std::shared_ptr<void> keep) {
  struct TDone {
    std::mutex M;
    std::condition_variable Cv;
    int Left = 0;
  };
  auto done = std::make_shared<TDone>();
  done->Left = count;
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) {
    threads.emplace_back([done, body, keep, t] {
      body(t);
      std::lock_guard<std::mutex> lock(done->M);
      if (--done->Left == 0) done->Cv.notify_all();
    });
  }
  bool ended;
  {
    std::unique_lock<std::mutex> lock(done->M);
    ended = done->Cv.wait_for(lock, kRunLimit, [&] { return done->Left == 0; });
  }
  for (std::thread& thread : threads) {
    if (ended)
      thread.join();
    else
      thread.detach();
  }
  return ended;
}

// True when another thread can take the section at once (it is free).
bool FreeForAnotherThread(TCriticalSection& cs) {
  bool entered = false;
  std::thread other([&] {
    entered = cs.TryEnter();
    if (entered) cs.Leave();
  });
  other.join();
  return entered;
}

// Many threads take one section for short moments, so that most entries find it held and sleep;
// some hold it across a yield (rarely: on a loaded machine each such yield may cost a time
// slice), some enter twice. Repeated: every run must end (no sleeper is left
// asleep on a free lock) and no increment of the plain counter may be lost.
TEST(CriticalSectionThreads, ContendedEntriesWakeEverySleeperAndLoseNoUpdate) {
  constexpr int kThreads = 8;
  constexpr int kEntries = 400;
  constexpr int kRuns = 20 / kWorkShare;
  struct TState {
    TCriticalSection Cs;
    int64_t Count = 0;
  };
  for (int run = 0; run < kRuns; ++run) {
    auto state = std::make_shared<TState>();
    TState* s = state.get();
    const bool ended = RunThreadsWithinLimit(
        kThreads,
        [s, run](int t) {
          for (int i = 0; i < kEntries; ++i) {
            const bool twice = (i + t + run) % 5 == 0;
            s->Cs.Enter();
            if (twice) s->Cs.Enter();
            const int64_t seen = s->Count;
            if ((i + t) % 64 == 0) std::this_thread::yield();
            s->Count = seen + 1;
            if (twice) s->Cs.Leave();
            s->Cs.Leave();
          }
        },
        state);
    ASSERT_TRUE(ended) << "run " << run << ": a thread still waits for the critical section";
    ASSERT_EQ(s->Count, int64_t{kThreads} * kEntries) << "run " << run;
    ASSERT_TRUE(FreeForAnotherThread(s->Cs)) << "run " << run;
  }
}

// Threads enter two critical sections nested (up to five deep, TryEnter by the holder among the
// entries) and from outside by TryEnter, and hold them across yields and short sleeps so that
// others sleep on the lock meanwhile; the second section is taken both inside the first and
// beside its holder. The plain counters are read and written apart under the locks: no two
// threads are ever inside the first (a mark of the threads inside), no update is lost (each
// counter equals the count of its updates), every sleeper is woken (the run ends), and both
// sections are free afterwards.
TEST(CriticalSectionThreads, NestedEntriesAndTryEnterKeepOneThreadInsideAndLoseNoUpdate) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 2000 / kWorkShare;
  struct TState {
    TCriticalSection First;
    TCriticalSection Second;
    int64_t FirstCount = 0;
    int64_t SecondCount = 0;
    std::atomic<int> Inside{0};
    std::atomic<int> Overlaps{0};
    std::atomic<int> HolderRefused{0};
    std::atomic<int64_t> FirstUpdates{0};
    std::atomic<int64_t> SecondUpdates{0};
  };
  auto state = std::make_shared<TState>();
  TState* s = state.get();
  auto enterMarked = [s] {
    if (s->Inside.fetch_add(1, std::memory_order_relaxed) != 0) s->Overlaps.fetch_add(1);
  };
  auto leaveMarked = [s] { s->Inside.fetch_sub(1, std::memory_order_relaxed); };
  const bool ended = RunThreadsWithinLimit(
      kThreads,
      [=](int t) {
        for (int round = 0; round < kRounds; ++round) {
          const int kind = (round + t) % 4;
          if (kind == 3) {
            // TryEnter from outside: the first counter when it got in, else the second one
            // beside the first section's holder.
            if (!s->First.TryEnter()) {
              TCriticalSectionGuard guard(s->Second);
              const int64_t before = s->SecondCount;
              std::this_thread::yield();
              s->SecondCount = before + 1;
              s->SecondUpdates.fetch_add(1, std::memory_order_relaxed);
              continue;
            }
            enterMarked();
            ++s->FirstCount;
            s->FirstUpdates.fetch_add(1, std::memory_order_relaxed);
            leaveMarked();
            s->First.Leave();
            continue;
          }
          s->First.Enter();
          enterMarked();
          for (int depth = 0; depth < kind; ++depth) s->First.Enter();
          if (!s->First.TryEnter()) {  // the holder always gets in again
            s->HolderRefused.fetch_add(1);
            s->First.Enter();
          }
          const int64_t seen = s->FirstCount;
          if (round % 7 == 0) std::this_thread::yield();
          if (round % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
          s->FirstCount = seen + 1;
          s->FirstUpdates.fetch_add(1, std::memory_order_relaxed);
          s->First.Leave();
          for (int depth = 0; depth < kind; ++depth) s->First.Leave();
          // Still held after the inner entries have left: the second section nested inside.
          {
            TCriticalSectionGuard outer(s->Second);
            TCriticalSectionGuard inner(s->Second);
            const int64_t before = s->SecondCount;
            if (round % 11 == 0) std::this_thread::yield();
            s->SecondCount = before + 1;
            s->SecondUpdates.fetch_add(1, std::memory_order_relaxed);
          }
          leaveMarked();
          s->First.Leave();
        }
      },
      state);
  ASSERT_TRUE(ended) << "a thread still waits for a critical section";
  EXPECT_EQ(s->Overlaps.load(), 0);
  EXPECT_EQ(s->HolderRefused.load(), 0);
  EXPECT_EQ(s->FirstCount, s->FirstUpdates.load());
  EXPECT_EQ(s->SecondCount, s->SecondUpdates.load());
  EXPECT_GE(s->SecondUpdates.load(), int64_t{kThreads} * kRounds * 3 / 4);
  EXPECT_TRUE(FreeForAnotherThread(s->First));
  EXPECT_TRUE(FreeForAnotherThread(s->Second));
}

}  // namespace
