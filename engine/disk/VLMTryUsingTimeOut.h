// Retrying a lock attempt: TryUsingTimeOut and TryUsingTimeOutForTableLocks, through which every
// byte-lock attempt of the disk engine goes, and the wait clock they sleep on.
//
// Retry: with RetryCount < 1 the answer is false and the attempt is never made. Otherwise the
// attempt is made up to RetryCount times; the first success answers true at once. Between two
// attempts the caller's thread sleeps Delay milliseconds (the same delay every time; the table
// and record locks' retries spread it at random, below); after the
// last failed attempt it does not sleep again, and the answer is false. A caller that gets false
// raises its own error. An exception of the attempt passes through at once.
//
// The wait clock (TVLMWaitClock) is the one road to sleeping and to the tick count for the
// disk engine's waits, so that tests count the sleeps and move time without waiting.
#pragma once

#include <cstdint>

#include "engine/foundation/VLMRecords.h"

class TVLMWaitClock {
 public:
  virtual ~TVLMWaitClock() = default;
  // Suspends the calling thread for the milliseconds (nothing for 0 or less).
  virtual void Sleep(int32_t milliseconds) = 0;
  // Milliseconds of a monotonic clock, wrapping at 2^32 (the system tick count).
  virtual uint32_t TickCount() = 0;
};

// The real clock: the platform's Sleep and GetTickCount (process-wide, never freed).
TVLMWaitClock& VLMSystemWaitClock();

// Retries attempt() as above. TAttempt: a callable returning bool.
template <class TAttempt>
bool TryUsingTimeOut(TAttempt&& attempt, const TVLMLockParams& lockParams,
                     TVLMWaitClock& clock = VLMSystemWaitClock()) {
  for (int32_t attemptNo = 1; attemptNo <= lockParams.RetryCount; ++attemptNo) {
    if (attempt()) return true;
    if (attemptNo < lockParams.RetryCount) clock.Sleep(lockParams.Delay);
  }
  return false;
}

// A wait of about `delay` milliseconds, spread at random over delay / 2 to delay + delay / 2
// (rounded; 0 to 2 for a delay of 1): waiters that were refused together try again apart, so
// that none of them keeps meeting the same holder. Each thread draws from a generator of its
// own, seeded apart in every process. A delay of 0 or less gives 0.
int32_t VLMSpreadLockDelay(int32_t delay);

// The same, with the 1-based number of the attempt passed to attempt(attemptNo) (the table-lock
// attempts spin longer on their last try). The waits between the table and record lock attempts
// are spread at random around Delay (VLMSpreadLockDelay): several writers retrying one table do
// not retry in step, and each gets its turn.
template <class TAttempt>
bool TryUsingTimeOutForTableLocks(TAttempt&& attempt, const TVLMLockParams& lockParams,
                                  TVLMWaitClock& clock = VLMSystemWaitClock()) {
  for (int32_t attemptNo = 1; attemptNo <= lockParams.RetryCount; ++attemptNo) {
    if (attempt(attemptNo)) return true;
    if (attemptNo < lockParams.RetryCount) clock.Sleep(VLMSpreadLockDelay(lockParams.Delay));
  }
  return false;
}
