// Re-entrant critical sections, sleeping and tick counts.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define SOWBROOK_TSAN_MUTEX(call) call
#else
#define SOWBROOK_TSAN_MUTEX(call) ((void)0)
#endif

// A re-entrant lock, as the operating system's critical section: the owning thread may enter
// again and must leave as often as it entered. Enter and Leave never throw; Leave by a thread
// that does not hold the lock is a fault of the caller (as with the system's critical section).
//
// The lock word: 0 free, 1 held, 2 held and threads may be asleep on it. A thread's first entry
// takes the word from 0 to 1 with one compare-and-swap (acquire). A thread that finds it held
// exchanges in 2 and sleeps on the word (the kernel's futex, out of line) for as long as it reads
// 2; woken, it exchanges in 2 again and owns the lock when the exchange returned 0 (taking it as
// 2, since other sleepers may remain). The holder's last Leave exchanges in 0 (release) and, when
// the old word was 2, wakes one sleeper. Every sleeper has written 2 before it sleeps, and a
// word that reads 2 is only ever cleared by a Leave that then wakes: no wake-up is lost.
// Entries by the holder only count: the owner is the holder's thread tag (the address of a
// thread-local byte, which no other live thread reads as its own); the owner and the depth are
// written by the holder only. What one holder wrote is seen by the next. Not copyable.
// Under ThreadSanitizer the lock is announced to it as a re-entrant mutex (ordering and
// lock-order checks as for the system's mutexes).
class TCriticalSection {
 public:
  TCriticalSection() { SOWBROOK_TSAN_MUTEX(__tsan_mutex_create(this, 0)); }
  ~TCriticalSection() { SOWBROOK_TSAN_MUTEX(__tsan_mutex_destroy(this, 0)); }
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() {
    SOWBROOK_TSAN_MUTEX(__tsan_mutex_pre_lock(this, 0));
    const void* self = ThisThreadTag();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
    } else {
      int seen = 0;
      if (!FState.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                          std::memory_order_relaxed))
        WaitForFree(seen);
      FOwner.store(self, std::memory_order_relaxed);
      FDepth = 1;
    }
    SOWBROOK_TSAN_MUTEX(__tsan_mutex_post_lock(this, 0, 0));
  }
  void Leave() {
    SOWBROOK_TSAN_MUTEX(__tsan_mutex_pre_unlock(this, 0));
    if (--FDepth == 0) {
      FOwner.store(nullptr, std::memory_order_relaxed);
      if (FState.exchange(0, std::memory_order_release) == 2) WakeOne();
    }
    SOWBROOK_TSAN_MUTEX(__tsan_mutex_post_unlock(this, 0));
  }
  bool TryEnter() {
    SOWBROOK_TSAN_MUTEX(__tsan_mutex_pre_lock(this, __tsan_mutex_try_lock));
    const void* self = ThisThreadTag();
    bool entered = true;
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
    } else {
      int seen = 0;
      entered = FState.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                               std::memory_order_relaxed);
      if (entered) {
        FOwner.store(self, std::memory_order_relaxed);
        FDepth = 1;
      }
    }
    SOWBROOK_TSAN_MUTEX(__tsan_mutex_post_lock(
        this, entered ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
        0));
    return entered;
  }

 private:
  static const void* ThisThreadTag() {
    static thread_local char tag = 0;
    return &tag;
  }
  // The contended entry: `seen` is the word the failed compare-and-swap read (1 or 2).
  void WaitForFree(int seen);
  // Wakes one thread asleep on the word.
  void WakeOne();

  std::atomic<int> FState{0};
  std::atomic<const void*> FOwner{nullptr};
  uint32_t FDepth = 0;
};

// Holds a critical section for the life of the guard.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection& cs) : FCs(cs) { FCs.Enter(); }
  ~TCriticalSectionGuard() { FCs.Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection& FCs;
};

// Suspends the calling thread for `milliseconds`.
void Sleep(uint32_t milliseconds);

// Milliseconds of a monotonic clock, wrapping at 2^32 as the operating system's tick count.
uint32_t GetTickCount();

// A monotonic high-resolution counter and its frequency in counts per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();
