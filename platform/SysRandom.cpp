/*
 * Advances one atomic seed per draw with a compare-exchange loop, so concurrent draws never reuse
 * a step. The accessors read or replace that same seed directly.
 */
#include "platform/SysRandom.h"

#include <atomic>

namespace {

std::atomic<uint32_t> gRandSeed{0};

constexpr uint32_t kMultiplier = 0x08088405u;

}  // namespace

int32_t Random(int32_t range) noexcept {
  uint32_t seed = gRandSeed.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = seed * kMultiplier + 1u;
  } while (!gRandSeed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  if (range <= 0) return 0;
  // Scales by multiplying rather than by remainder: range 10 with next 0x80000000 gives (2^31 *
  // 10) >> 32 = 5.
  return static_cast<int32_t>((static_cast<uint64_t>(next) * static_cast<uint32_t>(range)) >> 32);
}

uint32_t GetRandSeed() noexcept { return gRandSeed.load(std::memory_order_relaxed); }

void SetRandSeed(uint32_t seed) noexcept { gRandSeed.store(seed, std::memory_order_relaxed); }
