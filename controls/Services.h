// What the controls ask of the world outside them: the beep, window timers, the screen's size and
// metrics, and the application's exception handler. Each is a small interface with a Qt
// implementation (the default) and a test double (controls/ServiceRecorders.h); the free
// functions below, named after the Windows calls they stand for, go to whichever
// implementation is installed. Dates, date formats and month and day names are the platform's
// (Date(), FormatSettings()), never Qt's locale, and so are no service here.
//
// All of it runs on the user-interface thread only.
#pragma once

#include <cstdint>

class Exception;

// ---- The beep ----
// The kinds the controls use, told apart by the recorder: 0 (the default sound), 1, and 0xFFFF
// (the simple beep). The Qt implementation sounds QApplication::beep for every kind.
class IBeep {
 public:
  virtual ~IBeep() = default;
  virtual void MessageBeep(uint32_t kind) = 0;
};

// ---- Window timers ----
// A window timer belongs to a target (a control) and has an id of the target's choosing. It fires
// WMTimer(id) on the target every interval until killed; setting a timer with an id that is
// running restarts it with the new interval. An interval below the shortest window timer (0
// included) runs at USER_TIMER_MINIMUM (10 ms): never a zero timer that would fire on every pass
// of the event loop.
//
// Each WMTimer runs inside the event guard (controls/Guard.h): an exception goes to the
// application's handler and the timer keeps running. A target kills its timers before it is
// destroyed (TWinControl does so in its destructor), so no timer fires on a destroyed target, not
// even one killed from inside its own WMTimer or one whose target destroys itself there.
class ITimerTarget {
 public:
  virtual void WMTimer(uint32_t id) = 0;

 protected:
  ~ITimerTarget() = default;
};

constexpr uint32_t USER_TIMER_MINIMUM = 10;
// The interval a timer really runs at.
constexpr uint32_t EffectiveTimerInterval(uint32_t interval) {
  return interval < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : interval;
}

class IWindowTimers {
 public:
  virtual ~IWindowTimers() = default;
  // Requires: target is not null.
  virtual void SetTimer(ITimerTarget* target, uint32_t id, uint32_t interval) = 0;
  // Killing a timer that does not run does nothing.
  virtual void KillTimer(ITimerTarget* target, uint32_t id) = 0;
  virtual void KillTimers(ITimerTarget* target) = 0;
  // The effective interval of a running timer, or -1 when it does not run.
  virtual int64_t TimerInterval(const ITimerTarget* target, uint32_t id) const = 0;
};

// ---- Screen size and metrics ----
// The system-metric indexes the controls read. The Qt implementation answers the primary screen's
// size, the style's scroll-bar extent for the scroll-bar width and height, 1 for a border and 2
// for an edge; any other index gives 0.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;

class IScreenMetrics {
 public:
  virtual ~IScreenMetrics() = default;
  virtual int GetSystemMetrics(int index) const = 0;
};

// ---- The application's exception handler ----
// Shows an exception that reached an event guard. The Qt implementation shows a modal message box
// with an error icon and an OK button, captioned with the application's title, holding the
// exception's message. It never raises.
class IExceptionHandler {
 public:
  virtual ~IExceptionHandler() = default;
  virtual void HandleException(const Exception& error) noexcept = 0;
};

// ---- Installing ----
// The installed set. The services are not owned: whoever installs one keeps it alive until it is
// replaced. A null member stands for the Qt implementation.
struct TServices {
  IBeep* Beep = nullptr;
  IWindowTimers* Timers = nullptr;
  IScreenMetrics* Screen = nullptr;
  IExceptionHandler* Exceptions = nullptr;
};

// Installs `services` and returns the set it replaces (to be installed again afterwards).
// Requires: no timer runs in the timers being replaced (their targets would never hear of them).
TServices SetServices(const TServices& services);

IBeep& BeepService();
IWindowTimers& TimerService();
IScreenMetrics& ScreenService();
IExceptionHandler& ExceptionService();

// ---- The calls the controls make ----
void MessageBeep(uint32_t kind);
int GetSystemMetrics(int index);
