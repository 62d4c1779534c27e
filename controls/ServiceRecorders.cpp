/*
 * Bodies of the test doubles. TManualTimers keeps its running timers in a vector, one entry per
 * (target, id), and fires them only from Advance. The screen metrics are a map filled with the
 * harness's defaults, and the exception recorder stores messages.
 */
#include "controls/ServiceRecorders.h"

#include <algorithm>

#include "controls/Guard.h"
#include "platform/SysUtils.h"

std::vector<TManualTimers::TTimer>::iterator TManualTimers::Find(const ITimerTarget* target,
                                                                 uint32_t id) {
  return std::find_if(FTimers.begin(), FTimers.end(),
                      [&](const TTimer& t) { return t.Target == target && t.Id == id; });
}

void TManualTimers::SetTimer(ITimerTarget* target, uint32_t id, uint32_t interval) {
  const uint32_t effective = EffectiveTimerInterval(interval);
  // A restart overwrites the entry with a fresh due time and a new Order, so it loses ties to
  // timers set earlier. Interval 0 at time 100 runs at 10 ms and is due at 110.
  const TTimer timer{target, id, effective, FNow + effective, FNextOrder++};
  auto it = Find(target, id);
  if (it == FTimers.end()) {
    FTimers.push_back(timer);
  } else {
    *it = timer;
  }
}

void TManualTimers::KillTimer(ITimerTarget* target, uint32_t id) {
  auto it = Find(target, id);
  if (it != FTimers.end()) FTimers.erase(it);
}

void TManualTimers::KillTimers(ITimerTarget* target) {
  std::erase_if(FTimers, [&](const TTimer& t) { return t.Target == target; });
}

int64_t TManualTimers::TimerInterval(const ITimerTarget* target, uint32_t id) const {
  for (const TTimer& t : FTimers) {
    if (t.Target == target && t.Id == id) return t.Interval;
  }
  return -1;
}

void TManualTimers::Advance(uint32_t milliseconds) {
  const uint64_t end = FNow + milliseconds;
  for (;;) {
    // The earliest timer is searched afresh on each round because a tick may add, restart or
    // remove timers.
    auto next =
        std::min_element(FTimers.begin(), FTimers.end(), [](const TTimer& a, const TTimer& b) {
          return a.Due != b.Due ? a.Due < b.Due : a.Order < b.Order;
        });
    if (next == FTimers.end() || next->Due > end) break;
    // The clock and the next due time move before the tick, so Now() inside WMTimer reads the
    // tick's time and a restart made there overrides the advanced Due. Interval 30 from 0 with
    // Advance(100) fires at 30, 60 and 90, and the clock ends at 100.
    FNow = next->Due;
    next->Due += next->Interval;
    ITimerTarget* target = next->Target;
    const uint32_t id = next->Id;
    // The tick may set, kill or destroy anything: `next` is not used after it.
    GuardedCall([&] { target->WMTimer(id); });
  }
  FNow = end;
}

TFixedScreenMetrics::TFixedScreenMetrics()
    : FValues{{SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768}, {SM_CXVSCROLL, 16}, {SM_CYHSCROLL, 16},
              {SM_CXBORDER, 1},    {SM_CYBORDER, 1},   {SM_CXEDGE, 2},     {SM_CYEDGE, 2}} {}

int TFixedScreenMetrics::GetSystemMetrics(int index) const {
  auto it = FValues.find(index);
  // An index that was never set answers 0.
  return it == FValues.end() ? 0 : it->second;
}

void TExceptionRecorder::HandleException(const Exception& error) noexcept {
  try {
    // Any failure to store the message is swallowed, as the override is noexcept.
    Messages.push_back(error.Message());
  } catch (...) {
  }
}
