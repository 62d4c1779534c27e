// A disk table's transactions between the sessions of one process: the active session, what
// each session sees before and after a commit or a rollback, a rollback that ends the
// transaction like a commit, read locks that cannot be taken, and a commit whose pages fail.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/disk/VLMDiskTableTransactions.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/TableTransactionSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FaultFileSystem.h"

namespace {

using namespace tx_test;
using test_support::CodeOf;
using test_support::MessageOf;

class TableTransactions : public ::testing::Test {
 protected:
  void SetUp() override { CreateTableDatabase(FFiles, "t.vdb"); }
  TMemoryFileSystem FFiles;
};

TEST_F(TableTransactions, OnlyOneSessionAtATimeHasChangesOfATransactionOnTheTable) {
  TTableSide side(FFiles, "t.vdb");
  TVLMDiskTableTransactions& tx = side.Transactions();
  tx.StartTransaction(1);
  tx.StartTransaction(2);
  tx.StartTransaction(3);
  EXPECT_EQ(tx.TransactionCount(), 3);
  tx.SetActiveTransaction(1);
  tx.SetActiveTransaction(1);  // the same session again changes nothing
  EXPECT_EQ(tx.ActiveTransactionSessionID(), 1);
  EXPECT_EQ(MessageOf([&] { tx.SetActiveTransaction(2); }),
            "Cannot set active transaction for table 'crops'. FActiveTransactionSessionID = 1, "
            "aSessionID = 2 - Native error: 11616");
  EXPECT_EQ(tx.ActiveTransactionSessionID(), 1);

  tx.Commit(3);  // not the active session: its transaction just ends
  EXPECT_EQ(tx.TransactionCount(), 2);
  EXPECT_EQ(tx.ActiveTransactionSessionID(), 1);
  EXPECT_TRUE(tx.HasSharedState());
  tx.Commit(1);
  side.Pages().ApplyChanges(1);
  EXPECT_EQ(tx.TransactionCount(), 1);
  EXPECT_EQ(tx.ActiveTransactionSessionID(), -1);
  tx.SetActiveTransaction(2);  // after the first session's commit the second may change it
  EXPECT_EQ(tx.ActiveTransactionSessionID(), 2);
  tx.Rollback(2);
  side.Pages().CancelChanges(2);
  EXPECT_EQ(tx.TransactionCount(), 0);
  EXPECT_FALSE(tx.HasSharedState()) << "the last transaction out frees the shared state";
  EXPECT_FALSE(tx.HasTransactionState());
  tx.Commit(4);  // a session that never started one: nothing to end
  EXPECT_EQ(tx.TransactionCount(), 0);
}

TEST_F(TableTransactions, ASessionThatChangesTheTableWithoutHavingStartedIsCounted) {
  TTableSide side(FFiles, "t.vdb");
  TVLMDiskTableTransactions& tx = side.Transactions();
  tx.SetActiveTransaction(1);
  EXPECT_EQ(tx.TransactionCount(), 1);
  EXPECT_TRUE(tx.HasSharedState()) << "a rollback has a committed map to go back to";
  tx.StartTransaction(1);  // once per session
  EXPECT_EQ(tx.TransactionCount(), 1);
  tx.Rollback(1);
  EXPECT_EQ(tx.TransactionCount(), 0);
  EXPECT_EQ(CodeOf([&] { tx.RestoreTablePFSMapFileState(1); }), 10840)
      << "restoring a state that was never saved";
}

TEST_F(TableTransactions, CommitAndRollbackAsTwoSessionsOfOneProcessSeeThem) {
  TTableSide side(FFiles, "t.vdb");
  side.Open(1);
  side.Open(2);
  side.Insert(2, 100);
  const int32_t pages = side.Pages().GetPageCount();

  side.Begin(1);
  for (int32_t v = 1; v <= 3; ++v) side.Insert(1, v);
  EXPECT_EQ(side.Count(1), 4) << "the transaction's session sees its rows";
  EXPECT_EQ(Join(side.Scan(1)), "100,1,2,3");
  EXPECT_EQ(side.Count(2), 1) << "another session sees the last committed rows only";
  EXPECT_EQ(Join(side.Scan(2)), "100");
  side.Rollback(1);
  EXPECT_EQ(side.Transactions().TransactionCount(), 0);
  for (const int32_t session : {1, 2}) {
    SCOPED_TRACE(session);
    EXPECT_EQ(side.Count(session), 1);
    EXPECT_EQ(Join(side.Scan(session)), "100");
  }
  EXPECT_EQ(side.Pages().GetPageCount(), pages) << "the rolled-back pages are given back";
  disk_test::ExpectConsistentDatabase(side.Pages());

  side.Begin(1);
  side.Insert(1, 4);
  side.Insert(1, 5);
  EXPECT_EQ(side.Count(2), 1);
  side.Commit(1);
  for (const int32_t session : {1, 2}) {
    SCOPED_TRACE(session);
    EXPECT_EQ(side.Count(session), 3);
    EXPECT_EQ(Join(side.Scan(session)), "100,4,5");
  }
  side.Close(1);
  side.Close(2);
  disk_test::ExpectConsistentDatabase(side.Pages());
}

// Each insert of a transaction saves the active session's map again over the state it keeps,
// and each look of another session puts the shared state back: after every step both sessions
// count and list what they should, through rows that take new row pages, and a rollback or a
// commit at the end leaves what each row says.
TEST_F(TableTransactions, InterleavedLooksOfTwoSessionsSeeTheirOwnMapAfterEachInsert) {
  struct TCase {
    const char* Name;
    bool Commit;
  };
  for (const TCase& c : {TCase{"rolled back", false}, TCase{"committed", true}}) {
    SCOPED_TRACE(c.Name);
    TMemoryFileSystem files;
    CreateTableDatabase(files, "t.vdb");
    TTableSide side(files, "t.vdb");
    side.Open(1);
    side.Open(2);
    side.Insert(2, 1000);
    side.Begin(1);
    std::string own = "1000";
    constexpr int32_t kRows = 150;
    for (int32_t v = 1; v <= kRows; ++v) {
      side.Insert(1, v);
      own += "," + std::to_string(v);
      ASSERT_EQ(side.Count(2), 1) << v;
      ASSERT_EQ(side.Count(1), v + 1) << v;
      if (v % 50 == 0) {
        EXPECT_EQ(Join(side.Scan(2)), "1000");
        EXPECT_EQ(Join(side.Scan(1)), own);
      }
    }
    if (c.Commit)
      side.Commit(1);
    else
      side.Rollback(1);
    const int64_t expected = c.Commit ? kRows + 1 : 1;
    for (const int32_t session : {1, 2}) {
      SCOPED_TRACE(session);
      EXPECT_EQ(side.Count(session), expected);
      EXPECT_EQ(Join(side.Scan(session)), c.Commit ? own : std::string("1000"));
    }
    side.Close(1);
    side.Close(2);
    disk_test::ExpectConsistentDatabase(side.Pages());
  }
}

// Every record step of a transaction puts the session's chosen map state back, mostly over the
// list that state was just saved from or restored into. Whatever changed the list since (rows
// added and not kept, as a write that fails after its row went in leaves it; the map read from
// the file; another state put in by the record manager), the restore makes the list that state
// again: for the active session's state and for the shared one, after a restore and after a
// write that saved the state.
TEST_F(TableTransactions, RestoringAStateUndoesEveryListChangeSinceItWasSavedOrRestored) {
  struct TCase {
    const char* Name;
    void (*Change)(TTableSide& side, int32_t session, const TVLMPFSMapState& before);
  };
  const TCase cases[] = {
      {"nothing", [](TTableSide&, int32_t, const TVLMPFSMapState&) {}},
      {"a row added, not kept",
       [](TTableSide& side, int32_t session, const TVLMPFSMapState&) {
         TVLMRecordID id{0, 0};
         side.Rows().AddRecord(side.RowBuffer(900).data(), id, session);
       }},
      {"rows added over new pages, not kept",
       [](TTableSide& side, int32_t session, const TVLMPFSMapState&) {
         for (int32_t v = 0; v < 200; ++v) {
           TVLMRecordID id{0, 0};
           side.Rows().AddRecord(side.RowBuffer(2000 + v).data(), id, session);
         }
       }},
      {"the map read from the file",
       [](TTableSide& side, int32_t session, const TVLMPFSMapState&) {
         side.Transactions().ReadTablePFSMapFile(session);
       }},
      {"the state before the transaction put in",
       [](TTableSide& side, int32_t, const TVLMPFSMapState& before) {
         side.Rows().RestoreState(&before);
       }},
  };
  for (const TCase& c : cases) {
    for (const int32_t session : {1, 2}) {
      for (const bool afterWrite : {false, true}) {
        if (afterWrite && session != 1) continue;  // only the active session writes
        SCOPED_TRACE(testing::Message() << c.Name << ", session " << session
                                        << (afterWrite ? ", after a write" : ", after a restore"));
        TMemoryFileSystem files;
        CreateTableDatabase(files, "t.vdb");
        TTableSide side(files, "t.vdb");
        TVLMDiskTableTransactions& tx = side.Transactions();
        side.Open(1);
        side.Open(2);
        side.Insert(2, 1000);
        const std::unique_ptr<TVLMPFSMapState> before = side.Rows().SaveState();
        side.Begin(1);
        side.Begin(2);
        for (int32_t v = 1; v <= 30; ++v) side.Insert(1, v);
        if (afterWrite)
          side.Insert(1, 31);  // the map kept: saved into the session's state
        else
          tx.RestoreTablePFSMapFileState(session);
        const std::unique_ptr<TVLMPFSMapState> expected = side.Rows().SaveState();
        const int64_t rows = afterWrite ? 32 : session == 1 ? 31 : 1;
        ASSERT_EQ(side.Rows().GetRecordCount(), rows);

        c.Change(side, session, *before);
        tx.RestoreTablePFSMapFileState(session);
        const std::unique_ptr<TVLMPFSMapState> now = side.Rows().SaveState();
        EXPECT_EQ(now->Items, expected->Items);
        EXPECT_EQ(now->CoveredPageCount, expected->CoveredPageCount);
        EXPECT_EQ(tx.RecordCount(), rows);
        // Restored again, and then the other session's state and back.
        tx.RestoreTablePFSMapFileState(session);
        EXPECT_EQ(side.Rows().SaveState()->Items, expected->Items);
        EXPECT_EQ(side.Count(3 - session), session == 1 ? 1 : 31);
        EXPECT_EQ(side.Count(session), rows);

        side.Rollback(2);
        side.Rollback(1);
        EXPECT_EQ(side.Count(1), 1);
        EXPECT_EQ(Join(side.Scan(2)), "1000");
        side.Close(1);
        side.Close(2);
        disk_test::ExpectConsistentDatabase(side.Pages());
      }
    }
  }
}

TEST_F(TableTransactions, ACommitWaitsForAnotherSessionsTransaction) {
  TTableSide side(FFiles, "t.vdb");
  side.Begin(1);
  side.Begin(2);
  side.Insert(1, 1);
  EXPECT_EQ(CodeOf([&] { side.Commit(1); }), 10826)
      << "session 2's transaction holds S: the commit is refused and rolled back";
  EXPECT_EQ(side.Count(2), 0);
  side.Rollback(2);
  EXPECT_EQ(side.Count(1), 0);
  EXPECT_EQ(side.Transactions().TransactionCount(), 0);
}

TEST_F(TableTransactions, AfterARollbackRowsInsertedOutsideATransactionAreKeptAndCounted) {
  {
    TTableSide side(FFiles, "t.vdb");
    side.Insert(1, 1);
    side.Begin(1);
    side.Insert(1, 2);
    side.Rollback(1);
    EXPECT_EQ(side.Transactions().TransactionCount(), 0) << "the rollback ended the transaction";
    for (int32_t v = 10; v <= 12; ++v) side.Insert(1, v);
    // A second round, and a rollback of a transaction that changed nothing.
    side.Begin(2);
    side.Rollback(2);
    side.Insert(2, 13);
  }
  TTableSide reopened(FFiles, "t.vdb");
  EXPECT_EQ(reopened.Count(1), 5);
  EXPECT_EQ(Join(reopened.Scan(1)), "1,10,11,12,13");
  disk_test::ExpectConsistentDatabase(reopened.Pages());
}

TEST_F(TableTransactions, AReadLockThatCannotBeTakenRaisesAndCountsNothing) {
  TTableSide side(FFiles, "t.vdb");
  TVLMDiskTableTransactions& tx = side.Transactions();
  side.Insert(2, 1);
  side.Hold(2, ltRW);  // a writer holds the table
  EXPECT_EQ(MessageOf([&] { tx.LockTableForRead(1); }),
            "Error - cannot lock table in 'S' mode, table name = 'crops' - Native error: 10510");
  EXPECT_EQ(tx.ReadLockCount(), 0);
  EXPECT_EQ(side.LocksManager().FindSessionItem(kTable, 1), nullptr) << "no S lock is counted";
  EXPECT_TRUE(tx.IsSynchronizationRequired(side.Pages().GetState()));
  EXPECT_EQ(CodeOf([&] { side.Scan(1); }), 10510) << "a scan does not run unprotected";
  // An unlock without a read lock raises and releases nothing.
  EXPECT_EQ(CodeOf([&] { tx.UnlockTableForRead(1); }), kReadUnlockFailedCode);
  EXPECT_EQ(side.LocksManager().FindSessionItem(kTable, 2)->LockInfo.RWLockCount, 1);

  side.Release(2, ltRW);
  tx.LockTableForRead(1);
  EXPECT_EQ(tx.ReadLockCount(), 1);
  EXPECT_EQ(side.LocksManager().FindSessionItem(kTable, 1)->LockInfo.SLockCount, 1);
  EXPECT_EQ(CodeOf([&] { side.Insert(2, 2); }), 10533) << "the read lock keeps writers out";
  tx.UnlockTableForRead(1);
  EXPECT_EQ(tx.ReadLockCount(), 0);
  EXPECT_EQ(side.LocksManager().FindSessionItem(kTable, 1), nullptr);
  side.Insert(2, 2);
  EXPECT_EQ(Join(side.Scan(1)), "1,2");
}

// A commit reaches the table (its map written, its state taken as the committed one), then its
// pages fail to reach the file: the engine rolls the transaction back, and the table goes back
// to the map committed before.
class TableFailedCommit : public ::testing::TestWithParam<bool> {};  // exclusive

TEST_P(TableFailedCommit, PutsTheMapCommittedBeforeBack) {
  test_support::FaultFileSystem files;
  CreateTableDatabase(files.Inner(), "t.vdb");
  {
    TTableSide side(files, "t.vdb", disk_test::QuickLocks(), GetParam());
    side.Insert(1, 1);
    side.Begin(1);
    for (int32_t v = 2; v <= 40; ++v) side.Insert(1, v);
    files.Last().FailOn(TFaultOp::Write, 1);
    EXPECT_EQ(CodeOf([&] { side.Commit(1); }), kApplyChangesFailedCode);
    EXPECT_EQ(side.Transactions().TransactionCount(), 0);
    EXPECT_EQ(side.Count(1), 1);
    EXPECT_EQ(Join(side.Scan(1)), "1");
    side.Insert(1, 41);
    side.Begin(2);
    side.Insert(2, 42);
    side.Commit(2);
    EXPECT_EQ(Join(side.Scan(1)), "1,41,42");
  }
  TTableSide reopened(files, "t.vdb");
  EXPECT_EQ(reopened.Count(1), 3);
  EXPECT_EQ(Join(reopened.Scan(1)), "1,41,42");
  disk_test::ExpectConsistentDatabase(reopened.Pages());
}

INSTANTIATE_TEST_SUITE_P(Tables, TableFailedCommit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Exclusive" : "Shared");
                         });

TEST_F(TableTransactions, AnExclusiveTableKeepsItsMapAcrossCommitAndRollback) {
  {
    TTableSide side(FFiles, "t.vdb", disk_test::QuickLocks(), true);
    side.Insert(1, 1);
    side.Begin(1);
    side.Insert(1, 2);
    EXPECT_EQ(side.Count(1), 2);
    side.Rollback(1);
    EXPECT_EQ(side.Count(1), 1);
    EXPECT_EQ(Join(side.Scan(1)), "1");
    side.Begin(1);
    side.Insert(1, 3);
    side.Commit(1);
    EXPECT_EQ(side.Count(1), 2);
    side.Insert(1, 4);
    EXPECT_EQ(Join(side.Scan(1)), "1,3,4");
  }
  TTableSide reopened(FFiles, "t.vdb");
  EXPECT_EQ(Join(reopened.Scan(1)), "1,3,4");
  disk_test::ExpectConsistentDatabase(reopened.Pages());
}

}  // namespace
