// The memory manager's resize of heap blocks through the heap itself: growing a block in many
// steps (as a record store grows) keeps every byte, clears the tail on request, keeps the byte
// counts and the signatures right, and leaves a block of another backing to the copying path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMMemory.h"

namespace {

TEST(MemoryResize, GrowingInManyStepsKeepsEveryByteAndTheCounts) {
  TVLMMemoryManager manager;
  constexpr uint32_t kStep = 64 * 1024;
  auto* p = static_cast<uint8_t*>(manager.GetMem(kStep));
  std::vector<uint8_t> expected(kStep);
  for (uint32_t i = 0; i < kStep; ++i) p[i] = expected[i] = static_cast<uint8_t>(i * 7);
  for (uint32_t size = 2 * kStep; size <= 64 * kStep; size += kStep) {
    const auto old = static_cast<uint32_t>(expected.size());
    manager.ReallocMemAndClearTail(p, size);
    for (uint32_t i = old; i < size; i += 4093) ASSERT_EQ(p[i], 0) << "tail at " << i;
    expected.resize(size, 0);
    for (uint32_t i = old; i < size; ++i) p[i] = expected[i] = static_cast<uint8_t>(i * 13 + 1);
    ASSERT_EQ(manager.GetMemoryBufferSize(p), size);
    ASSERT_EQ(manager.CurrentSize(), size);
  }
  ASSERT_EQ(std::memcmp(p, expected.data(), expected.size()), 0);
  manager.ReallocMem(p, 100);
  EXPECT_EQ(std::memcmp(p, expected.data(), 100), 0);
  EXPECT_EQ(manager.CurrentSize(), 100u);
  EXPECT_EQ(manager.GetMemCount(), 1);
  EXPECT_EQ(manager.FreeMemCount(), 0);
  manager.FreeAndNilMem(p);  // head and tail signatures intact after the moves
  EXPECT_EQ(manager.CurrentSize(), 0u);
}

// A backing that counts its blocks: the copying path allocates a new block for each resize.
int gAllocations = 0;
void* CountingAllocate(size_t size) {
  ++gAllocations;
  return ::operator new(size);
}
void CountingRelease(void* block) { ::operator delete(block); }
const TVLMMemoryBacking kCounting{&CountingAllocate, &CountingRelease};

TEST(MemoryResize, ABlockOfAnotherBackingIsCopied) {
  gAllocations = 0;
  TVLMMemoryManager manager(0, &kCounting);
  auto* p = static_cast<uint8_t*>(manager.GetMem(16));
  std::memset(p, 0x5A, 16);
  manager.ReallocMem(p, 4096);
  EXPECT_EQ(gAllocations, 2);
  EXPECT_EQ(p[15], 0x5A);
  manager.FreeAndNilMem(p);
  EXPECT_EQ(manager.CurrentSize(), 0u);
}

}  // namespace
