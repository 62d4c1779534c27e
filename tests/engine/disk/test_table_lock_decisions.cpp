// How many byte-range lock calls a table-lock decision costs, and that the cheaper test of the
// other slots still refuses every lock it must: one region test over the refusing kinds' rows
// answers "free" when none of their bytes is locked; a locked byte there (another process's, or
// the asking session's own) sends the decision to the rows around the own slot as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/disk/VLMTableLocksManager.h"
#include "tests/engine/disk/LockCallCounting.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using disk_test::ExpectConsistentDatabase;
using lock_test::KindName;
using lock_test::TLockSide;

struct DecisionDatabase : lock_test::TCountedLockDatabase {
  DecisionDatabase() : TCountedLockDatabase("sowbrook-lock-decisions", craNone) {}
};

std::string Command(const std::string& verb, int32_t session, TVLMLockType kind) {
  return verb + " T " + std::to_string(session) + " " + KindName(kind);
}

TEST(TableLockDecisions, EveryKindAtEverySlotCostsOneRegionTestWhenNothingRefuses) {
  DecisionDatabase db;
  const int32_t last = lock_test::kSlots - 1;
  // Per lock and unlock of a table nobody else locks: the file-wide byte taken (1), the
  // refusing rows tested (1), the own byte taken (1) and the file-wide byte released (1), then
  // the own byte released (1); an S, IRW or RW lock also tests the two wait bytes of writers
  // waiting for the table (1). An X lock is the file-wide byte itself: no own byte, nothing
  // released before its unlock. The first lock also opens the lock file (its byte 0 tested:
  // 1 call); the later ones take the file kept open since the last lock went. Before, every
  // row was tested apart, and around a middle slot in two ranges, each test a lock and an
  // unlock (an RW lock at a middle slot: 18).
  const struct {
    TVLMLockType Kind;
    int64_t Calls;
  } cases[] = {{ltIS, 4}, {ltS, 6}, {ltIRW, 6}, {ltRW, 6}, {ltX, 3}};
  bool opened = false;
  for (const int32_t slot : {0, 1, last / 2, last}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(KindName(c.Kind)) + " at slot " + std::to_string(slot));
      const int64_t before = db.Files.Calls();
      ASSERT_TRUE(db.Side->Lock("T", slot, c.Kind));
      ASSERT_TRUE(db.Side->Unlock("T", slot, c.Kind));
      EXPECT_EQ(db.Files.Calls() - before, c.Calls + (opened ? 0 : 1));
      opened = true;
    }
  }
  // A record lock: the U row is tested in one region as well (then the own U byte, the stored
  // record, the file-wide byte released, and the U byte released without it).
  TVLMTableLocksManager& locks = db.Side->Locks();
  ASSERT_TRUE(db.Side->Lock("T", last / 2, ltIS));
  const int64_t before = db.Files.Calls();
  ASSERT_TRUE(locks.LockRecord("T", last / 2, TVLMRecordID{9, 1}));
  ASSERT_TRUE(locks.UnlockRecord("T", last / 2, TVLMRecordID{9, 1}));
  EXPECT_EQ(db.Files.Calls() - before, 5);
  ASSERT_TRUE(db.Side->Unlock("T", last / 2, ltIS));
  EXPECT_EQ(locks.TableLockItemCount(), 0);
  ExpectConsistentDatabase(db.Side->Pages());
}

TEST(TableLocksProcesses, ARefusingByteAnywhereInTheRowsStillRefusesAndOwnBytesDoNot) {
  DecisionDatabase db;
  auto peer = db.Peer();
  const int32_t last = lock_test::kSlots - 1;
  const int32_t middle = last / 2;
  // The asking session at a middle slot; the peer's byte just below, just above, at either end.
  for (const int32_t holder : {middle - 1, middle + 1, 0, last}) {
    SCOPED_TRACE("the peer holds at slot " + std::to_string(holder));
    ASSERT_EQ(peer->Ask(Command("lock", holder, ltS)), "1");
    EXPECT_FALSE(db.Side->Lock("T", middle, ltRW)) << "an S byte refuses RW";
    EXPECT_TRUE(db.Side->Lock("T", middle, ltIRW));
    EXPECT_FALSE(db.Side->Lock("T", middle, ltX));
    EXPECT_TRUE(db.Side->Unlock("T", middle, ltIRW));
    EXPECT_EQ(peer->Ask(Command("unlock", holder, ltS)), "1");
    ASSERT_EQ(peer->Ask(Command("lock", holder, ltIS)), "1");
    EXPECT_FALSE(db.Side->Lock("T", middle, ltX)) << "any byte refuses X";
    ASSERT_EQ(peer->Ask("lockrec T " + std::to_string(holder) + " 7 3"), "1");
    ASSERT_TRUE(db.Side->Lock("T", middle, ltIS));
    EXPECT_TRUE(db.Side->Locks().IsRecordLocked("T", middle, TVLMRecordID{7, 3}));
    EXPECT_FALSE(db.Side->Locks().LockRecord("T", middle, TVLMRecordID{7, 3}));
    EXPECT_TRUE(db.Side->Locks().LockRecord("T", middle, TVLMRecordID{7, 4}));
    EXPECT_TRUE(db.Side->Locks().UnlockTableAll("T", middle, nullptr));
    EXPECT_EQ(peer->Ask("removeall " + std::to_string(holder)), "1");
  }
  // The session's own bytes in the tested rows do not refuse it: S then RW, IS then X, and a
  // record test while it holds a record lock of its own.
  ASSERT_TRUE(db.Side->Lock("T", middle, ltS));
  EXPECT_TRUE(db.Side->Lock("T", middle, ltRW));
  EXPECT_EQ(peer->Ask(Command("lock", last, ltS)), "0");
  EXPECT_TRUE(db.Side->Lock("T", middle, ltX));
  EXPECT_TRUE(db.Side->Unlock("T", middle, ltX));
  EXPECT_TRUE(db.Side->Locks().LockRecord("T", middle, TVLMRecordID{5, 5}));
  EXPECT_FALSE(db.Side->Locks().IsRecordLocked("T", middle, TVLMRecordID{5, 6}));
  ASSERT_EQ(peer->Ask(Command("lock", 1, ltIS)), "1");
  EXPECT_EQ(peer->Ask("isrec T 1 5 5"), "1");
  EXPECT_EQ(peer->Ask("isrec T 1 5 6"), "0");
  EXPECT_EQ(peer->Ask("removeall 1"), "1");
  EXPECT_TRUE(db.Side->Locks().UnlockTableAll("T", middle, nullptr));
  EXPECT_EQ(db.Side->Locks().TableLockItemCount(), 0);
  EXPECT_EQ(peer->Ask(Command("lock", last, ltX)), "1");
  EXPECT_EQ(peer->Ask(Command("unlock", last, ltX)), "1");
  ExpectConsistentDatabase(db.Side->Pages());
}

}  // namespace
