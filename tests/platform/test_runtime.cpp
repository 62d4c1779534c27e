/*
 * Checks the platform runtime helpers: heap blocks from SysGetMem and SysReallocMem are 16-byte
 * aligned and keep their bytes when grown, the physical memory figures are positive and
 * consistent, a critical section lets its owner re-enter but refuses other threads, and the tick
 * and performance counters advance across a sleep.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/Memory.h"
#include "platform/SyncObjs.h"

namespace {

TEST(Memory, BlocksAreAlignedAndResizeKeepsContents) {
  for (size_t size : {1u, 7u, 16u, 100u, 4096u, 1000000u}) {
    void* p = SysGetMem(size);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16) << size;
    std::memset(p, 0x5A, size);
    // Growing to three times the size keeps the old bytes. With size 7, the last written byte,
    // index 6, still reads 0x5A.
    p = SysReallocMem(p, size * 3);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16) << size;
    EXPECT_EQ(0x5A, static_cast<unsigned char*>(p)[size - 1]);
    SysFreeMem(p);
  }
  EXPECT_EQ(nullptr, SysGetMem(0));
  EXPECT_EQ(nullptr, SysReallocMem(SysGetMem(8), 0));
  SysFreeMem(nullptr);
}

TEST(Memory, PhysicalMemoryIsReported) {
  EXPECT_GT(TotalPhysicalMemory(), 0u);
  EXPECT_GT(AvailablePhysicalMemory(), 0u);
  EXPECT_LE(AvailablePhysicalMemory(), TotalPhysicalMemory());
  // The recent figure is a real reading, kept for a moment and read again once it has aged.
  const uint64_t recent = RecentAvailablePhysicalMemory();
  EXPECT_GT(recent, 0u);
  EXPECT_LE(recent, TotalPhysicalMemory());
  // Sleeping 20 ms past kRecentMemoryMilliseconds lets the kept figure age, so the next call has
  // to read it again.
  std::this_thread::sleep_for(std::chrono::milliseconds(kRecentMemoryMilliseconds + 20));
  EXPECT_GT(RecentAvailablePhysicalMemory(), 0u);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  TCriticalSection cs;
  cs.Enter();
  cs.Enter();  // the owner may enter again
  bool otherGotIn = true;
  std::thread t([&] { otherGotIn = cs.TryEnter(); });
  t.join();
  EXPECT_FALSE(otherGotIn);
  cs.Leave();
  cs.Leave();
  std::thread t2([&] {
    otherGotIn = cs.TryEnter();
    if (otherGotIn) cs.Leave();
  });
  t2.join();
  EXPECT_TRUE(otherGotIn);
}

TEST(Clock, TicksAndCounterMoveForward) {
  const uint32_t t0 = GetTickCount();
  const int64_t c0 = QueryPerformanceCounter();
  Sleep(20);
  EXPECT_GE(GetTickCount() - t0, 15u);
  // A 20 ms sleep is a fiftieth of a second, so the counter must move at least a hundredth of its
  // frequency. The tick check allows 5 ms of slack.
  EXPECT_GE(QueryPerformanceCounter() - c0, QueryPerformanceFrequency() / 100);
}

}  // namespace
