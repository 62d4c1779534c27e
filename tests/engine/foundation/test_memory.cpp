/*
 * Tests the engine memory manager, which hands out blocks framed by a header (carrying a kind
 * byte) and head and tail signatures that are checked when a block is released or resized. Sizes,
 * limits and statistics count user bytes only, so a manager with a limit refuses a request that
 * would push its live user bytes past it. Each failure raises its own native error code, and a
 * backing, a pair of allocate and release functions, can replace the heap under a manager to force
 * the out-of-memory and failed-release paths. The global manager, the owning TVLMMemPtr and the
 * overlap-safe VLMMove are checked as well.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "ContainersTestSupport.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/Memory.h"
#include "platform/SysUtils.h"

using containers_test::ExpectVLMError;

namespace {

// A backing allocator that refuses every request, so GetMem must report its out-of-memory code
// 30015 and count nothing.
void* RefuseAll(size_t) { return nullptr; }
void* HeapAllocate(size_t size) { return SysGetMem(size); }
// The block is freed before the throw so the test leaks nothing, yet the manager sees its release
// fail and must raise 30138 while still setting the caller's pointer to nullptr.
void FailingRelease(void* block) {
  SysFreeMem(block);
  throw EInvalidPointer();
}

const TVLMMemoryBacking kRefusingBacking{RefuseAll, SysFreeMem};
const TVLMMemoryBacking kFailingReleaseBacking{HeapAllocate, FailingRelease};

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

}  // namespace

TEST(MemoryManager, AllocMemGivesZeroedAlignedBlockAndCountsUserBytes) {
  TVLMMemoryManager manager;
  void* p = manager.AllocMem(10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Bytes(p)[i], 0) << i;
  // The reported size is the 10 requested bytes, not header plus signatures; a nullptr asks for
  // size 0 instead of raising.
  EXPECT_EQ(manager.GetMemoryBufferSize(p), 10u);
  EXPECT_EQ(manager.CurrentSize(), 10u);
  EXPECT_EQ(manager.GetMemoryBufferSize(nullptr), 0u);
  // FreeAndNilMem takes the pointer by reference and nulls it, while PeakSize keeps the high-water
  // mark after the release.
  manager.FreeAndNilMem(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(manager.CurrentSize(), 0u);
  EXPECT_EQ(manager.PeakSize(), 10u);
}

TEST(MemoryManager, OverrunIsReportedAfterTheBlockIsReleased) {
  TVLMMemoryManager manager;
  auto* p = static_cast<uint8_t*>(manager.GetMem(10));
  p[10] = 0x55;  // one byte past the user bytes, into the tail signature
  // The block is still released and the pointer nulled before the overrun is raised, so detecting
  // it costs no leak.
  ExpectVLMError([&] { manager.FreeAndNilMem(p); }, 30137, "Memory overrun detected");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(manager.CurrentSize(), 0u);
}

TEST(MemoryManager, ReallocKeepsContentsAndClearsTailOnRequest) {
  TVLMMemoryManager manager;
  auto* p = static_cast<uint8_t*>(manager.GetMem(4));
  std::memcpy(p, "\x01\x02\x03\x04", 4);
  // Growing from 4 to 8 with the tail cleared keeps bytes 0..3 and zeroes bytes 4..7.
  manager.ReallocMemAndClearTail(p, 8);
  EXPECT_EQ(manager.GetMemoryBufferSize(p), 8u);
  const uint8_t grown[8] = {1, 2, 3, 4, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(p, grown, 8), 0);
  // Neither later step can raise the peak: 3 or 5 live bytes stay below the 12 of the first grow.
  manager.ReallocMem(p, 3);
  EXPECT_EQ(manager.GetMemoryBufferSize(p), 3u);
  EXPECT_EQ(std::memcmp(p, grown, 3), 0);
  manager.ReallocMem(p, 5, false);
  // Only the three bytes kept from the shrink are compared after growing back to 5.
  EXPECT_EQ(std::memcmp(p, grown, 3), 0);
  EXPECT_EQ(manager.CurrentSize(), 5u);
  EXPECT_EQ(manager.PeakSize(), 12u);  // 4 + 8 while the contents moved
  manager.FreeAndNilMem(p);
  EXPECT_EQ(manager.CurrentSize(), 0u);
}

TEST(MemoryManager, LimitRefusesAndFreeingMakesRoom) {
  TVLMMemoryManager manager(100);
  void* first = manager.GetMem(60);
  // 60 live plus 60 more is 120 > 100, so the second request is refused and nothing is added to
  // the count.
  ExpectVLMError([&] { manager.GetMem(60); }, 30004, "Memory limit exceeded (Limit = 100 bytes)");
  EXPECT_EQ(manager.CurrentSize(), 60u);
  manager.FreeAndNilMem(first);
  void* second = manager.GetMem(60);
  // 60 + 40 = 100 is accepted: the limit may be reached, only passing it is refused.
  void* rest = manager.GetMem(40);  // exactly up to the limit
  EXPECT_EQ(manager.CurrentSize(), 100u);
  EXPECT_EQ(manager.GetFreeMemorySize(), 100u);
  manager.FreeAndNilMem(second);
  manager.FreeAndNilMem(rest);
}

TEST(MemoryManager, EachFailureRaisesItsCode) {
  TVLMMemoryManager manager;
  // A foreign pointer: inside a block of ours, where no head signature precedes it.
  auto* host = static_cast<uint8_t*>(manager.AllocMem(64));
  void* foreign = host + 32;
  void* nil = nullptr;

  ExpectVLMError([&] { manager.GetMem(0); }, 30286, "Cannot alocate 0 bytes");
  ExpectVLMError([&] { manager.AllocMem(0); }, 30286, "Cannot alocate 0 bytes");
  ExpectVLMError([&] { manager.FreeAndNilMem(nil); }, 30001, "Invalid pointer");
  ExpectVLMError([&] { manager.FreeAndNilMem(foreign); }, 30001, "Invalid pointer");
  // A failed release of a foreign pointer leaves it as it was, unlike the overrun case where the
  // block is still released.
  EXPECT_EQ(foreign, host + 32);
  // ReallocMem wraps the inner failure as 30014 and appends the inner code, here 30002, where
  // FreeAndNilMem raises 30001 for the same pointer.
  ExpectVLMError([&] { manager.ReallocMem(nil, 8); }, 30014,
                 "ReallocMem error: Invalid pointer - Native error: 30002");
  ExpectVLMError([&] { manager.ReallocMem(foreign, 8); }, 30014,
                 "ReallocMem error: Invalid pointer - Native error: 30002");
  ExpectVLMError([&] { manager.GetMemoryBufferSize(foreign); }, 30005, "Invalid pointer");
  // None of the refused calls touched the count: only host's 64 bytes are live.
  EXPECT_EQ(manager.CurrentSize(), 64u);
  manager.FreeAndNilMem(host);

  // A limit of 0 sets no cap, as the 16-byte GetMem on failingRelease below shows.
  TVLMMemoryManager refusing(0, &kRefusingBacking);
  ExpectVLMError([&] { refusing.GetMem(16); }, 30015, "GetMem error: Out of memory");
  EXPECT_EQ(refusing.CurrentSize(), 0u);

  TVLMMemoryManager failingRelease(0, &kFailingReleaseBacking);
  void* p = failingRelease.GetMem(16);
  ExpectVLMError([&] { failingRelease.FreeAndNilMem(p); }, 30138, "FreeAndNillMem error: Invalid pointer operation");
  EXPECT_EQ(p, nullptr);
}

TEST(MemoryManager, UnknownAllocationKindInHeaderIsRefused) {
  TVLMMemoryManager manager;
  void* p = manager.GetMem(8);
  // The header sits kVLMBlockHeaderSize bytes before the user pointer, with the kind byte 4 bytes
  // into it.
  Bytes(p)[4 - static_cast<int>(kVLMBlockHeaderSize)] = 7;  // the kind byte
  ExpectVLMError([&] { manager.FreeAndNilMem(p); }, 30340, "Unknown GetMem method type: 7");
  // The refused release leaves the pointer set, so writing 0 back makes the block releasable
  // again.
  ASSERT_NE(p, nullptr);
  Bytes(p)[4 - static_cast<int>(kVLMBlockHeaderSize)] = 0;
  manager.FreeAndNilMem(p);
}

TEST(MemoryManager, FailedReallocLeavesTheOldBlockLive) {
  TVLMMemoryManager manager(16);
  auto* p = static_cast<uint8_t*>(manager.GetMem(10));
  std::memset(p, 0xAB, 10);
  uint8_t* before = p;
  // The old block stays counted while the new one is requested: 10 + 12 = 22 > 16, though 12 alone
  // would fit.
  ExpectVLMError([&] { manager.ReallocMem(p, 12); }, 30014,
                 "ReallocMem error: Memory limit exceeded (Limit = 16 bytes) - Native error: 30004");
  ExpectVLMError([&] { manager.ReallocMem(p, 0); }, 30014,
                 "ReallocMem error: Cannot alocate 0 bytes - Native error: 30286");
  // Both failed resizes leave the pointer, the counted size and the contents as they were.
  EXPECT_EQ(p, before);
  EXPECT_EQ(manager.GetMemoryBufferSize(p), 10u);
  EXPECT_EQ(p[9], 0xAB);
  EXPECT_EQ(manager.CurrentSize(), 10u);
  manager.FreeAndNilMem(p);
}

TEST(MemoryManager, ReallocOfOverrunBlockReleasesBothBlocks) {
  TVLMMemoryManager manager;
  auto* p = static_cast<uint8_t*>(manager.GetMem(6));
  // Zeroing the first tail byte breaks the signature, and the resize then ends with nothing live
  // and the pointer nulled.
  p[6] = 0;
  ExpectVLMError([&] { manager.ReallocMem(p, 20); }, 30014,
                 "ReallocMem error: Memory overrun detected - Native error: 30137");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(manager.CurrentSize(), 0u);
}

TEST(MemoryManager, StatisticsCountUserCallsOnly) {
  TVLMMemoryManager manager;
  void* a = manager.GetMem(5);
  void* b = manager.AllocMem(7);
  manager.ReallocMem(a, 50);
  manager.ReallocMem(a, 2);
  manager.FreeAndNilMem(a);
  manager.FreeAndNilMem(b);
  EXPECT_EQ(manager.GetMemCount(), 2);  // AllocMem goes through GetMem
  EXPECT_EQ(manager.AllocMemCount(), 1);
  EXPECT_EQ(manager.ReallocMemCount(), 2);
  EXPECT_EQ(manager.FreeMemCount(), 2);
  // The peak comes from the first grow: 5 + 7 = 12 live, then 5 + 7 + 50 = 62 while a moved; the
  // later shrink, 50 + 7 + 2 = 59, stays below.
  EXPECT_EQ(manager.PeakSize(), 62u);
  EXPECT_EQ(manager.CurrentSize(), 0u);
}

TEST(MemoryManager, ConcurrentUsersNeverPassTheLimit) {
  constexpr uint32_t kLimit = 4000;
  TVLMMemoryManager manager(kLimit);
  std::atomic<int> refusals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        try {
          // (i * 7 + t) % 400 spreads the sizes over 100..499 and differs per thread; each thread
          // frees before its next GetMem.
          void* p = manager.GetMem(static_cast<uint32_t>(100 + (i * 7 + t) % 400));
          // This reading is taken with other threads allocating, so it holds only if the limit
          // check and the count update act as one step.
          if (manager.CurrentSize() > kLimit) ADD_FAILURE() << "limit passed";
          manager.FreeAndNilMem(p);
        } catch (const EVLMException& e) {
          // Any refusal must carry the limit code; a different code fails the test.
          EXPECT_EQ(e.NativeError, 30004);
          ++refusals;
        }
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(manager.CurrentSize(), 0u);
  EXPECT_LE(manager.PeakSize(), kLimit);
}

TEST(MemoryManager, GlobalManagerHasNoLimitAndOwnersFreeTheirBlocks) {
  EXPECT_EQ(MemoryManager.MemoryLimit(), 0u);
  const uint64_t before = MemoryManager.CurrentSize();
  {
    TVLMMemPtr block(static_cast<uint8_t*>(MemoryManager.GetMem(100)));
    EXPECT_EQ(MemoryManager.CurrentSize(), before + 100);
  }
  EXPECT_EQ(MemoryManager.CurrentSize(), before);
  EXPECT_GT(MemoryManager.GetFreeMemorySize(), 0u);
  // For the global manager, which has no limit, both calls report the same value.
  EXPECT_EQ(MemoryManager.FreePhysicalMemory(), MemoryManager.GetFreeMemorySize());
}

// VLMMove against an independent model (copy out, then in) for every small distance, both
// directions, and a few counts.
TEST(MemoryManager, VLMMoveIsSafeForOverlappingRanges) {
  for (int distance = -9; distance <= 9; ++distance)
    for (int count : {0, 1, 3, 5, 17}) {
      uint8_t buffer[64];
      for (int i = 0; i < 64; ++i) buffer[i] = static_cast<uint8_t>(i + 1);
      uint8_t expected[64];
      std::memcpy(expected, buffer, sizeof buffer);
      const int source = 20;
      // The model copies the source range out to a temporary and then in, which is right for any
      // overlap; source 20 with distance -9..9 and count up to 17 stays inside the 64 bytes.
      std::vector<uint8_t> temp(buffer + source, buffer + source + count);
      std::copy(temp.begin(), temp.end(), expected + source + distance);

      VLMMove(buffer + source, buffer + source + distance, count);
      EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0) << "distance " << distance << " count " << count;
    }
  uint8_t untouched[4] = {1, 2, 3, 4};
  // A negative count moves nothing.
  VLMMove(untouched, untouched + 1, -3);
  EXPECT_EQ(untouched[1], 2);
}
