// When a disk table lets the page cache use a cached page without looking at the file's change
// counter again (IsSynchronizationRequired): the rule as a table of cases, and the counter
// values a transaction and a read lock take.
#include <gtest/gtest.h>

#include <string>

#include "engine/disk/VLMDiskTableTransactions.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/TableTransactionSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace tx_test;
using test_support::CodeOf;

struct SyncCase {
  const char* Name;
  bool Exclusive;
  int32_t TransactionCount;
  uint32_t StartState;
  int32_t ReadLockCount;
  uint32_t ReadLockState;
  uint32_t PageState;
  bool ReRead;
  uint32_t ExclusiveState = 0;  // the counter when the table was opened exclusively
};

TEST(TableSyncRules, ReReadOrNotAsATableOfCases) {
  const SyncCase cases[] = {
      // An exclusive table: no other process can have changed a page read since it was opened.
      {"exclusive, nothing else", true, 0, 0, 0, 0, 5, false},
      {"exclusive, in a transaction, page older than it", true, 1, 9, 0, 0, 5, false},
      {"exclusive, read-locked, page older than the lock", true, 0, 0, 1, 9, 5, false},
      {"exclusive, page read at the open", true, 0, 0, 0, 0, 5, false, 5},
      {"exclusive, page read after the open", true, 0, 0, 0, 0, 6, false, 5},
      // A page cached before the open: another process may have written it meanwhile.
      {"exclusive, page read before the open", true, 0, 0, 0, 0, 4, true, 5},
      // Shared, no transaction, no read lock: always compare with the file's counter.
      {"shared, idle, page at the counter", false, 0, 0, 0, 0, 7, true},
      {"shared, idle, stale start state left over", false, 0, 3, 0, 0, 7, true},
      // In a transaction: pages read since it started are kept; older ones are re-read.
      {"in a transaction, page read at its start", false, 1, 7, 0, 0, 7, false},
      {"in a transaction, page read after its start", false, 2, 7, 0, 0, 8, false},
      {"in a transaction, page read before its start", false, 1, 7, 0, 0, 6, true},
      // Read-locked (outside a transaction): pages read since the lock are kept.
      {"read-locked, page read at the lock", false, 0, 0, 1, 4, 4, false},
      {"read-locked, page read after the lock", false, 0, 0, 3, 4, 9, false},
      {"read-locked, page read before the lock", false, 0, 0, 1, 4, 3, true},
      // Both: either rule keeps a page.
      {"transaction and read lock, page between them", false, 1, 8, 1, 4, 6, false},
      {"transaction and read lock, page older than both", false, 1, 8, 1, 4, 3, true},
      // A read lock count of 0 ignores the read-lock state, a count of 0 the start state.
      {"no read lock, read-lock state left over", false, 0, 0, 0, 2, 5, true},
      // Counters compare unsigned.
      {"counter past 2^31", false, 1, 0x80000000u, 0, 0, 0x80000001u, false},
      {"page older than a counter past 2^31", false, 1, 0x80000001u, 0, 0, 0x7FFFFFFFu, true},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMTableSyncState state;
    state.Exclusive = c.Exclusive;
    state.ExclusiveState = c.ExclusiveState;
    state.TransactionCount = c.TransactionCount;
    state.TransactionStartState = c.StartState;
    state.ReadLockCount = c.ReadLockCount;
    state.ReadLockState = c.ReadLockState;
    EXPECT_EQ(VLMIsSynchronizationRequired(state, c.PageState), c.ReRead);
  }
}

class TableSyncStates : public ::testing::Test {
 protected:
  void SetUp() override { CreateTableDatabase(FFiles, "t.vdb"); }
  // Moves the file's change counter on by committing a row from another side.
  void CommitElsewhere(int32_t value) {
    TTableSide other(FFiles, "t.vdb");
    other.Insert(5, value);
  }
  TMemoryFileSystem FFiles;
};

TEST_F(TableSyncStates, ATransactionAndAReadLockTakeTheCounterAtTheirStart) {
  TTableSide side(FFiles, "t.vdb");
  TVLMDiskTableTransactions& tx = side.Transactions();
  CommitElsewhere(1);
  CommitElsewhere(2);
  const uint32_t counter = side.Pages().GetState();

  EXPECT_TRUE(tx.IsSynchronizationRequired(counter)) << "idle: every page is checked";
  side.Begin(1);
  EXPECT_EQ(tx.SyncState().TransactionStartState, counter);
  EXPECT_FALSE(tx.IsSynchronizationRequired(counter));
  EXPECT_TRUE(tx.IsSynchronizationRequired(counter - 1));
  side.Begin(2);  // a second transaction keeps the first one's start
  EXPECT_EQ(tx.SyncState().TransactionStartState, counter);
  side.Rollback(1);
  EXPECT_FALSE(tx.IsSynchronizationRequired(counter)) << "one transaction is still running";
  side.Rollback(2);
  EXPECT_TRUE(tx.IsSynchronizationRequired(counter)) << "the last one has ended";

  CommitElsewhere(3);
  const uint32_t later = side.Pages().GetState();
  tx.LockTableForRead(1);
  EXPECT_EQ(tx.SyncState().ReadLockState, later);
  tx.LockTableForRead(2);  // a second read lock keeps the first one's counter
  EXPECT_EQ(tx.SyncState().ReadLockState, later);
  EXPECT_FALSE(tx.IsSynchronizationRequired(later));
  EXPECT_TRUE(tx.IsSynchronizationRequired(later - 1));
  tx.UnlockTableForRead(2);
  tx.UnlockTableForRead(1);
  EXPECT_TRUE(tx.IsSynchronizationRequired(later));
}

// The table's own answer (what the page cache asks) is the rule's over its state, in each state
// a table passes through, for pages read before, at and after the counters it keeps.
void ExpectTheRulesAnswer(TVLMDiskTableTransactions& tx, uint32_t counter, const char* when) {
  SCOPED_TRACE(when);
  const TVLMTableSyncState state = tx.SyncState();
  for (const uint32_t page : {0u, counter - 1, counter, counter + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(tx.IsSynchronizationRequired(page), VLMIsSynchronizationRequired(state, page));
  }
}

TEST_F(TableSyncStates, TheTablesAnswerIsTheRuleInEveryState) {
  TTableSide side(FFiles, "t.vdb");
  TVLMDiskTableTransactions& tx = side.Transactions();
  CommitElsewhere(1);
  const uint32_t counter = side.Pages().GetState();
  ExpectTheRulesAnswer(tx, counter, "idle");
  side.Begin(1);
  ExpectTheRulesAnswer(tx, counter, "in a transaction");
  tx.LockTableForRead(1);
  ExpectTheRulesAnswer(tx, counter, "in a transaction, read-locked");
  side.Rollback(1);
  ExpectTheRulesAnswer(tx, counter, "read-locked");
  tx.UnlockTableForRead(1);
  ExpectTheRulesAnswer(tx, counter, "idle again");

  CreateTableDatabase(FFiles, "e.vdb");
  TTableSide exclusive(FFiles, "e.vdb", disk_test::QuickLocks(), true);
  ExpectTheRulesAnswer(exclusive.Transactions(), exclusive.Pages().GetState(), "exclusive");
}

TEST_F(TableSyncStates, AnExclusiveTableNeverAsksForAReRead) {
  TTableSide side(FFiles, "t.vdb", disk_test::QuickLocks(), true);
  TVLMDiskTableTransactions& tx = side.Transactions();
  for (const uint32_t page : {0u, 1u, side.Pages().GetState(), 0xFFFFFFFFu})
    EXPECT_FALSE(tx.IsSynchronizationRequired(page));
  side.Begin(1);
  EXPECT_FALSE(tx.IsSynchronizationRequired(0));
  side.Rollback(1);
}

// What the rule means for a page of the table's map: read before a commit of another side, it
// is read again at the next look outside a transaction, and kept while a transaction that
// started before that commit... cannot exist (the transaction's S lock refuses the writer's RW).
TEST_F(TableSyncStates, APageOfTheMapIsReadAgainAfterAnotherSidesCommit) {
  TTableSide side(FFiles, "t.vdb");
  side.Open(1);
  EXPECT_EQ(side.Count(1), 0);
  CommitElsewhere(7);
  EXPECT_EQ(side.Count(1), 1) << "the cached map pages were read again";
  EXPECT_EQ(Join(side.Scan(1)), "7");
  side.Begin(1);
  TTableSide other(FFiles, "t.vdb");
  EXPECT_EQ(CodeOf([&] { other.Insert(5, 8); }), 10533)
      << "a writer elsewhere waits for the transaction's S lock";
  side.Rollback(1);
  other.Insert(5, 8);
  EXPECT_EQ(Join(side.Scan(1)), "7,8");
  side.Close(1);
}

}  // namespace
