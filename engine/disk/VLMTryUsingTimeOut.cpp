/*
 * Supplies the real wait clock over the platform's Sleep and tick count, and the random spread of
 * lock-retry delays.
 */
#include "engine/disk/VLMTryUsingTimeOut.h"

#include <cstdint>
#include <random>

#include "platform/SyncObjs.h"

namespace {

class TVLMSystemWaitClock : public TVLMWaitClock {
 public:
  void Sleep(int32_t milliseconds) override {
    if (milliseconds > 0) ::Sleep(static_cast<uint32_t>(milliseconds));
  }
  uint32_t TickCount() override { return GetTickCount(); }
};

}  // namespace

TVLMWaitClock& VLMSystemWaitClock() {
  static TVLMSystemWaitClock* clock = new TVLMSystemWaitClock();
  return *clock;
}

int32_t VLMSpreadLockDelay(int32_t delay) {
  if (delay <= 0) return 0;
  // Seeded per thread from the system's entropy: forked processes and threads draw apart.
  thread_local std::minstd_rand generator(std::random_device{}());
  // Example: a delay of 5 spreads over 2 to 8, and a delay of 4 over 2 to 6.
  const int32_t low = delay / 2;
  const int32_t high = delay + (delay + 1) / 2;
  return std::uniform_int_distribution<int32_t>(low, high)(generator);
}
