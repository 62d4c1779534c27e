#include "engine/disk/VLMTryUsingTimeOut.h"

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
