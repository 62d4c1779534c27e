// Waiting writers (TVLMTableLocksManager::TryToLockTable over the table-locks file's wait bytes):
// a session waiting for its RW lock keeps new readers and writers out, in its process and in
// others, until its turn; a session holding the table (S, IRW, RW or X), which the writer waits
// for anyway, is never refused by them; and a wait that cannot end while the session holds what
// it holds gives up at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/disk/VLMTableLocksManager.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using disk_test::ExpectConsistentDatabase;
using lock_test::TLockSide;

// A clock that takes no real time and runs a step at each sleep (the sleep's number, from 1).
class WaitStepClock : public lock_test::FakeClock {
 public:
  void Sleep(int32_t milliseconds) override {
    lock_test::FakeClock::Sleep(milliseconds);
    if (OnSleep) OnSleep(SleepCount);
  }
  std::function<void(int32_t)> OnSleep;
};

struct WaitDatabase {
  WaitDatabase() : Folder("sowbrook-lock-wait-bytes"), Name(Folder.File("waits.vdb")) {
    lock_test::CreateLockDatabase(PosixFileSystem(), Name, disk_test::Crypto(craNone), {"T", "T2"});
  }
  std::unique_ptr<TLockSide> Side(TVLMWaitClock& clock = VLMSystemWaitClock()) const {
    return std::make_unique<TLockSide>(PosixFileSystem(), Name, disk_test::Crypto(craNone),
                                       disk_test::QuickLocks(), clock);
  }
  test_support::ScratchFolder Folder;
  std::string Name;
};

constexpr TVLMLockParams kWaitParams{6, 1};

bool Wait(TLockSide& side, const std::string& table, int32_t session, TVLMLockType kind,
          TVLMWaitClock& clock) {
  return side.Locks().TryToLockTable(side.Item(table), table, session, kind, nullptr, kWaitParams,
                                     clock);
}

TEST(TableLockWaits, AWaitingWriterKeepsNewReadersOfOtherProcessesOutUntilItsTurn) {
  WaitDatabase db;
  auto side = db.Side();
  auto peer = lock_test::LockPeer(db.Name, disk_test::Crypto(craNone));
  ASSERT_EQ(peer->Ask("lock T 2 S"), "1");
  WaitStepClock clock;
  clock.OnSleep = [&](int32_t sleep) {
    if (sleep != 2) return;
    // The writer waits: a new reader and a new writer of the peer are refused, an IS lock is not.
    EXPECT_EQ(peer->Ask("lock T 3 S"), "0");
    EXPECT_EQ(peer->Ask("lock T 3 IRW"), "0");
    EXPECT_EQ(peer->Ask("lock T 3 IS"), "1");
    EXPECT_EQ(peer->Ask("unlockall T 3"), "1");
    // The reader it waits for finishes; the writer's next attempt gets the table.
    EXPECT_EQ(peer->Ask("unlockall T 2"), "1");
  };
  EXPECT_TRUE(Wait(*side, "T", 0, ltRW, clock));
  EXPECT_GE(clock.SleepCount, 2);
  EXPECT_TRUE(side->Unlock("T", 0, ltRW));
  // The wait is over: the wait byte went with it.
  EXPECT_EQ(peer->Ask("lock T 3 S"), "1");
  EXPECT_EQ(peer->Ask("unlockall T 3"), "1");
  // A wait that is refused throughout gives its wait byte back too.
  ASSERT_EQ(peer->Ask("lock T 2 S"), "1");
  lock_test::FakeClock quiet;
  EXPECT_FALSE(Wait(*side, "T", 0, ltRW, quiet));
  EXPECT_EQ(peer->Ask("lock T 3 S"), "1");
  EXPECT_EQ(peer->Ask("unlockall T 3"), "1");
  EXPECT_EQ(peer->Ask("unlockall T 2"), "1");
  EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
  ExpectConsistentDatabase(side->Pages());
}

TEST(TableLockWaits, AnotherProcessesWaitByteRefusesNewReadersAndWritersButNotAHolder) {
  WaitDatabase db;
  auto side = db.Side();
  auto peer = lock_test::LockPeer(db.Name, disk_test::Crypto(craNone));
  for (const int32_t byte : {kTableLocksWriterWaitByte, kTableLocksCommitWaitByte}) {
    SCOPED_TRACE(byte);
    ASSERT_EQ(peer->Ask("holdwait T " + std::to_string(byte)), "1");
    EXPECT_FALSE(side->Lock("T", 0, ltS));
    EXPECT_FALSE(side->Lock("T", 0, ltIRW));
    EXPECT_FALSE(side->Lock("T", 0, ltRW));
    EXPECT_TRUE(side->Lock("T", 0, ltIS));
    EXPECT_TRUE(side->Lock("T2", 0, ltS)) << "another table's readers do not wait";
    ASSERT_EQ(peer->Ask("releasewait T " + std::to_string(byte)), "1");
    // A session that holds the table (S, IRW, RW or X) is what the waiting writer waits for:
    // its locks are not refused.
    const std::string hold = "holdwait T " + std::to_string(byte);
    const std::string release = "releasewait T " + std::to_string(byte);
    ASSERT_TRUE(side->Lock("T", 0, ltIRW));
    ASSERT_EQ(peer->Ask(hold), "1");
    EXPECT_TRUE(side->Lock("T", 0, ltS));
    EXPECT_TRUE(side->Lock("T", 0, ltRW)) << "a writer";
    EXPECT_TRUE(side->Locks().UnlockTableAll("T", 0, nullptr));
    EXPECT_FALSE(side->Lock("T", 2, ltS)) << "a new reader";
    ASSERT_EQ(peer->Ask(release), "1");
    ASSERT_TRUE(side->Lock("T", 1, ltS));
    ASSERT_EQ(peer->Ask(hold), "1");
    EXPECT_TRUE(side->Lock("T", 1, ltIRW)) << "a reader";
    ASSERT_EQ(peer->Ask(release), "1");
    EXPECT_TRUE(side->Locks().UnlockTableAll("T", 1, nullptr));
    EXPECT_TRUE(side->Locks().UnlockTableAll("T2", 0, nullptr));
  }
  EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
}

// Sessions 0 and 1 of one process, each as a transaction holds its tables: S on both, IRW on
// the one it changes.
TEST(TableLockWaits, AWaitThatCannotEndGivesUpAtOnce) {
  WaitDatabase db;
  WaitStepClock sideClock;
  auto side = db.Side(sideClock);
  ASSERT_LT(side->Item("T").TableLocksFirstPageNo, side->Item("T2").TableLocksFirstPageNo);
  const auto readBoth = [&](int32_t session) {
    ASSERT_TRUE(side->Lock("T", session, ltS));
    ASSERT_TRUE(side->Lock("T2", session, ltS));
  };
  const auto endTransaction = [&](int32_t session) {
    EXPECT_TRUE(side->Locks().UnlockTableAll("T", session, nullptr));
    EXPECT_TRUE(side->Locks().UnlockTableAll("T2", session, nullptr));
  };

  // Session 0 commits T (its RW lock waits for session 1's S lock); session 1 asks for IRW on T,
  // which would wait for session 0's commit: it gives up without a single retry.
  readBoth(0);
  readBoth(1);
  ASSERT_TRUE(side->Lock("T", 0, ltIRW));
  WaitStepClock commitClock;
  int32_t otherSleeps = -1;
  commitClock.OnSleep = [&](int32_t sleep) {
    if (sleep != 1) return;
    lock_test::FakeClock otherClock;
    const int32_t sideSleeps = sideClock.SleepCount;
    EXPECT_FALSE(Wait(*side, "T", 1, ltIRW, otherClock));
    otherSleeps = otherClock.SleepCount + sideClock.SleepCount - sideSleeps;
    endTransaction(1);  // the refused transaction rolls back
  };
  EXPECT_TRUE(Wait(*side, "T", 0, ltRW, commitClock));
  EXPECT_EQ(otherSleeps, 0);
  endTransaction(0);

  // Two commits that wait for each other's readers: the one on the later table (T2) gives up at
  // once, the one on T waits for its turn.
  readBoth(0);
  readBoth(1);
  ASSERT_TRUE(side->Lock("T", 0, ltIRW));
  ASSERT_TRUE(side->Lock("T2", 1, ltIRW));
  otherSleeps = -1;
  commitClock.OnSleep = [&](int32_t sleep) {
    if (sleep != 1) return;
    lock_test::FakeClock otherClock;
    const int32_t sideSleeps = sideClock.SleepCount;
    EXPECT_FALSE(Wait(*side, "T2", 1, ltRW, otherClock));
    otherSleeps = otherClock.SleepCount + sideClock.SleepCount - sideSleeps;
    endTransaction(1);
  };
  commitClock.SleepCount = 0;
  EXPECT_TRUE(Wait(*side, "T", 0, ltRW, commitClock));
  EXPECT_EQ(otherSleeps, 0);
  endTransaction(0);

  // The same two the other way round: the commit on T does not give up for the one on T2 (it
  // waits, and here is refused throughout, since session 1 is not rolled back).
  readBoth(0);
  readBoth(1);
  ASSERT_TRUE(side->Lock("T", 0, ltIRW));
  ASSERT_TRUE(side->Lock("T2", 1, ltIRW));
  otherSleeps = -1;
  commitClock.OnSleep = [&](int32_t sleep) {
    if (sleep != 1) return;
    lock_test::FakeClock otherClock;
    const int32_t sideSleeps = sideClock.SleepCount;
    EXPECT_FALSE(Wait(*side, "T", 0, ltRW, otherClock));
    otherSleeps = otherClock.SleepCount + sideClock.SleepCount - sideSleeps;
  };
  commitClock.SleepCount = 0;
  EXPECT_FALSE(Wait(*side, "T2", 1, ltRW, commitClock));
  EXPECT_GT(otherSleeps, 0);
  endTransaction(0);
  endTransaction(1);
  EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
  ExpectConsistentDatabase(side->Pages());
}

}  // namespace
