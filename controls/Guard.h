// The event guard: no exception of ours unwinds through Qt's frames.
//
// Every place where Qt calls into the library (each event override of TWinControl, each timer
// tick, each queued call, the focus bookkeeping) runs its work through GuardedCall. An exception
// that escapes the work is handled there and goes no further:
//   - EAbort (the class library's silent abort, raised by Abort()) is swallowed without a word;
//   - any other Exception goes to the application's exception handler (controls/Services.h);
//   - any other std::exception goes to the handler as an Exception with the same message, and
//     anything else as an Exception with kUnknownExceptionText.
// The handler hears of each exception exactly once. TControlApplication::notify is the backstop for
// code that is not the library's (a handler a form connects itself): it uses the same guard.
#pragma once

#include <functional>
#include <utility>

class QObject;

inline constexpr const char* kUnknownExceptionText = "Unknown exception";

// The class library's Abort: raises EAbort, which the guard swallows.
[[noreturn]] void Abort();

// Runs `work`; returns true when it returned normally, false when it raised (and the exception
// was handled as above).
bool GuardedCall(const std::function<void()>& work) noexcept;

// Hands the exception being handled (inside a catch block) to the guard's rules.
void HandleCurrentException() noexcept;

// Runs `work` later, from the event loop, inside the guard, in posting order with other queued
// calls and posted events. When `context` is destroyed before then, `work` never runs.
// Requires: context is not null and lives on the user-interface thread.
void QueueCall(QObject* context, std::function<void()> work);
