// The session lock across threads: it nests on the thread that holds it and keeps every other
// thread out until the last UnlockSession (run under ThreadSanitizer by tools/tsan.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/access/VLMMain.h"
#include "tests/engine/access/AccessTestSupport.h"

namespace {

class SessionLockThreads : public access_test::AccessTest {};

TEST_F(SessionLockThreads, NestsOnOneThreadAndExcludesAnother) {
  TVLMSession* session = Sessions->OpenSession("Shared");
  for (int round = 0; round < 20; ++round) {
    session->LockSession();
    session->LockSession();
    EXPECT_EQ(session->LockCount(), 2);
    EXPECT_EQ(CurrentSessionHandle, session->Handle());

    std::atomic<bool> released{false};
    std::atomic<bool> entered{false};
    bool enteredEarly = false;
    std::thread other([&] {
      session->LockSession();  // waits for the last UnlockSession below
      enteredEarly = !released.load();
      entered = true;
      session->UnlockSession();
    });
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    EXPECT_FALSE(entered.load());
    session->UnlockSession();
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    EXPECT_FALSE(entered.load());  // one level is still held
    released = true;
    session->UnlockSession();
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_FALSE(enteredEarly);
    EXPECT_EQ(session->LockCount(), 0);
  }
  // Nothing holds SessionListLock any more.
  std::thread probe([] {
    ASSERT_TRUE(SessionListLock->TryEnter());
    SessionListLock->Leave();
  });
  probe.join();
}

TEST_F(SessionLockThreads, GuardsWorkOfSeveralThreads) {
  TVLMSession* session = Sessions->OpenSession("Busy");
  int64_t counter = 0;  // a plain integer: only the session lock guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        TVLMSessionLockGuard outer(*session);
        TVLMSessionLockGuard inner(*session);
        const int64_t seen = counter;
        counter = seen + 1;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 500);
  EXPECT_EQ(session->LockCount(), 0);
}

TEST_F(SessionLockThreads, AFailedFirstLockGivesTheLockBack) {
  auto session = std::make_unique<TVLMSession>(nullptr);  // no name: cannot start
  EXPECT_THROW(session->LockSession(), EDatabaseError);
  EXPECT_EQ(session->LockCount(), 0);
  std::thread probe([] {
    ASSERT_TRUE(SessionListLock->TryEnter());
    SessionListLock->Leave();
  });
  probe.join();
}

}  // namespace
