// Re-entrant critical sections, sleeping and tick counts.
#pragma once

#include <cstdint>
#include <mutex>

// A re-entrant lock, as the operating system's critical section: the owning thread may enter
// again and must leave as often as it entered.
class TCriticalSection {
 public:
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }

 private:
  std::recursive_mutex FMutex;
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
