// A writer's turn (TVLMTableLocksManager::TryToLockTable): while a writer waits for its RW lock
// holding the table's wait byte, no new reader comes in, so the readers it waits for only leave.
// Each one that leaves gives the wait the lock parameters' attempts again: a commit waiting for
// several readers that each take almost the whole wait gets its turn instead of being refused
// and thrown away; readers that stay past a whole wait still refuse it, as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/disk/VLMTableLocksManager.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using lock_test::TLockSide;

// A clock that takes no real time and runs a step at each sleep (the sleep's number, from 1).
class TurnStepClock : public lock_test::FakeClock {
 public:
  void Sleep(int32_t milliseconds) override {
    lock_test::FakeClock::Sleep(milliseconds);
    if (OnSleep) OnSleep(SleepCount);
  }
  std::function<void(int32_t)> OnSleep;
};

constexpr TVLMLockParams kTurnParams{6, 1};

struct TurnDatabase {
  TurnDatabase() : Folder("sowbrook-lock-turns"), Name(Folder.File("turns.vdb")) {
    lock_test::CreateLockDatabase(PosixFileSystem(), Name, disk_test::Crypto(craNone), {"T"});
  }
  test_support::ScratchFolder Folder;
  std::string Name;
};

TEST(TableLockTurns, ACommitWaitsWhileTheReadersItWaitsForLeaveOneByOne) {
  TurnDatabase db;
  TLockSide side(PosixFileSystem(), db.Name, disk_test::Crypto(craNone), disk_test::QuickLocks(),
                 VLMSystemWaitClock());
  auto peer = lock_test::LockPeer(db.Name, disk_test::Crypto(craNone));
  // Session 0 commits (S and IRW held); session 1 of this process and slots 2 and 3 of another
  // process read the table.
  ASSERT_TRUE(side.Lock("T", 0, ltS));
  ASSERT_TRUE(side.Lock("T", 0, ltIRW));
  ASSERT_TRUE(side.Lock("T", 1, ltS));
  ASSERT_EQ(peer->Ask("lock T 2 S"), "1");
  ASSERT_EQ(peer->Ask("lock T 3 S"), "1");
  const auto commit = [&](TVLMWaitClock& clock) {
    return side.Locks().TryToLockTable(side.Item("T"), "T", 0, ltRW, nullptr, kTurnParams, clock);
  };

  // Each reader leaves after five more sleeps: three times almost a whole wait of six attempts.
  TurnStepClock clock;
  clock.OnSleep = [&](int32_t sleep) {
    if (sleep == 5) {
      EXPECT_TRUE(side.Locks().UnlockTableAll("T", 1, nullptr));
    }
    if (sleep == 10) {
      EXPECT_EQ(peer->Ask("unlockall T 2"), "1");
    }
    if (sleep == 14) {
      EXPECT_EQ(peer->Ask("lock T 4 S"), "0") << "a new reader waits";
    }
    if (sleep == 15) {
      EXPECT_EQ(peer->Ask("unlockall T 3"), "1");
    }
  };
  EXPECT_TRUE(commit(clock));
  EXPECT_EQ(clock.SleepCount, 15);
  EXPECT_TRUE(side.Locks().UnlockTableAll("T", 0, nullptr));

  // A reader that stays: after the last one that left, one whole wait, then the commit is
  // refused (and its wait byte goes).
  ASSERT_TRUE(side.Lock("T", 0, ltS));
  ASSERT_TRUE(side.Lock("T", 0, ltIRW));
  ASSERT_EQ(peer->Ask("lock T 2 S"), "1");
  ASSERT_EQ(peer->Ask("lock T 3 S"), "1");
  TurnStepClock stuck;
  stuck.OnSleep = [&](int32_t sleep) {
    if (sleep == 4) {
      EXPECT_EQ(peer->Ask("unlockall T 2"), "1");
    }
  };
  EXPECT_FALSE(commit(stuck));
  EXPECT_EQ(stuck.SleepCount, 4 + kTurnParams.RetryCount);
  EXPECT_EQ(peer->Ask("lock T 4 S"), "1") << "the wait is over";
  EXPECT_EQ(peer->Ask("unlockall T 4"), "1");

  EXPECT_EQ(peer->Ask("unlockall T 3"), "1");
  EXPECT_TRUE(side.Locks().UnlockTableAll("T", 0, nullptr));
  EXPECT_EQ(side.Locks().TableLockItemCount(), 0);
  disk_test::ExpectConsistentDatabase(side.Pages());
}

}  // namespace
