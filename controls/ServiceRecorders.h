// The services' test doubles: they record what the controls asked and let a test drive time.
// Install them with SetServices (controls/Services.h); each must outlive its installation.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "controls/Services.h"

// Records every beep's kind, in order.
class TBeepRecorder final : public IBeep {
 public:
  void MessageBeep(uint32_t kind) override { Kinds.push_back(kind); }
  std::vector<uint32_t> Kinds;
};

// Window timers on a clock that only Advance moves (it starts at 0 ms). A timer set at time t
// with effective interval i fires at t + i, t + 2i, ...; Advance fires every tick that falls due
// up to its end, in time order (ties in the order the timers were set), each inside the event
// guard, and a timer set, restarted or killed by a WMTimer takes effect for the ticks that follow.
class TManualTimers final : public IWindowTimers {
 public:
  void SetTimer(ITimerTarget* target, uint32_t id, uint32_t interval) override;
  void KillTimer(ITimerTarget* target, uint32_t id) override;
  void KillTimers(ITimerTarget* target) override;
  int64_t TimerInterval(const ITimerTarget* target, uint32_t id) const override;

  // Moves the clock on by `milliseconds`, firing what falls due.
  void Advance(uint32_t milliseconds);
  uint64_t Now() const { return FNow; }
  size_t RunningCount() const { return FTimers.size(); }

 private:
  struct TTimer {
    ITimerTarget* Target;
    uint32_t Id;
    uint32_t Interval;  // effective
    uint64_t Due;
    uint64_t Order;  // when it was set: breaks ties between timers due together
  };
  std::vector<TTimer>::iterator Find(const ITimerTarget* target, uint32_t id);

  std::vector<TTimer> FTimers;
  uint64_t FNow = 0;
  uint64_t FNextOrder = 0;
};

// Answers fixed metrics: by default the harness's screen (1024 x 768), a scroll bar of 16, border
// 1 and edge 2; Set changes one.
class TFixedScreenMetrics final : public IScreenMetrics {
 public:
  TFixedScreenMetrics();
  int GetSystemMetrics(int index) const override;
  void Set(int index, int value) { FValues[index] = value; }

 private:
  std::map<int, int> FValues;
};

// Records the message of every exception handed to the application's handler, in order.
class TExceptionRecorder final : public IExceptionHandler {
 public:
  void HandleException(const Exception& error) noexcept override;
  std::vector<std::string> Messages;
};
