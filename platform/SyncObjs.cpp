/*
 * Holds the out-of-line parts of TCriticalSection (the futex sleep and wake), and clocks built on
 * steady_clock.
 */
#include "platform/SyncObjs.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// The futex call takes an int*, so the atomic must have an int's layout and be lock-free for the
// cast below to address the word.
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the lock word is the futex word");

void TCriticalSection::WaitForFree(int seen) {
  int* word = reinterpret_cast<int*>(&FState);
  // If seen is 1, the thread first marks the word 2; if that exchange returns 0, the lock came
  // free meanwhile and is taken without sleeping.
  int old = seen == 2 ? 2 : FState.exchange(2, std::memory_order_acquire);
  while (old != 0) {
    // Sleeps only while the word still reads 2; returns at once otherwise, on a wake-up and on a
    // signal. Every return looks at the word again.
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
    // The word is taken as 2, not 1, because this thread cannot tell whether others still sleep.
    old = FState.exchange(2, std::memory_order_acquire);
  }
}

void TCriticalSection::WakeOne() {
  // The count of 1 wakes at most one sleeper.
  syscall(SYS_futex, reinterpret_cast<int*>(&FState), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint32_t GetTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Keeping the low 32 bits wraps every 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

int64_t QueryPerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The counter counts nanoseconds, hence 10^9 per second.
int64_t QueryPerformanceFrequency() { return 1000000000; }
