// A disk table's transactions between two processes (a peer process with its own side of the
// database file): what each process sees before and after a commit or a rollback, the other
// process's cached pages read again after a commit, isolation as a user meets it (one process
// inserting in a transaction, the other counting and scanning), and a read lock that another
// process's writer refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/FileSystem.h"
#include "tests/engine/disk/TableTransactionSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace tx_test;
using test_support::CodeOf;

// This process works as sessions 1 and 2, the peer as 3 and 4.
class TableTransactionsProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateTableDatabase(PosixFileSystem(), FName);
    FPeer = TablePeer(FName);
    ASSERT_EQ(FPeer->Ask("open 3"), "1");
    FSide = std::make_unique<TTableSide>(PosixFileSystem(), FName);
    FSide->Open(1);
  }
  void TearDown() override {
    if (FSide) FSide->Close(1);
    FSide.reset();
    FPeer.reset();
    TTableSide reopened(PosixFileSystem(), FName);
    disk_test::ExpectConsistentDatabase(reopened.Pages());
  }
  std::string Ask(const std::string& command) { return FPeer->Ask(command); }

  test_support::ScratchFolder FDir{"sowbrook-tables"};
  std::string FName = FDir.File("shared.vdb");
  std::unique_ptr<test_support::ChildPeer> FPeer;
  std::unique_ptr<TTableSide> FSide;
};

TEST_F(TableTransactionsProcesses, CommitAndRollbackAreSeenByTheOtherProcess) {
  TTableSide& side = *FSide;
  side.Insert(1, 100);
  EXPECT_EQ(Ask("count 3"), "1");
  EXPECT_EQ(Ask("scan 3"), "100") << "the peer now has the table's pages cached";

  // This process's transaction, rolled back: nothing of it is seen anywhere.
  side.Begin(1);
  for (int32_t v = 1; v <= 30; ++v) side.Insert(1, v);
  EXPECT_EQ(side.Count(1), 31);
  EXPECT_EQ(Ask("count 3"), "1");
  EXPECT_EQ(Ask("scan 3"), "100");
  side.Rollback(1);
  EXPECT_EQ(side.Count(1), 1);
  EXPECT_EQ(Join(side.Scan(1)), "100");
  EXPECT_EQ(Ask("count 3"), "1");
  EXPECT_EQ(Ask("scan 3"), "100");
  // The rollback ended the transaction here: a row the peer commits afterwards is seen (with
  // the transaction still counted, the pages read during it would be trusted and stay stale).
  EXPECT_EQ(Ask("insert 3 150"), "1");
  EXPECT_EQ(side.Count(1), 2);
  EXPECT_EQ(Join(side.Scan(1)), "100,150");

  // Committed: everything is seen in both processes; the peer reads its cached pages again
  // because the file's change counter moved.
  side.Begin(1);
  for (int32_t v = 1; v <= 30; ++v) side.Insert(1, v);
  const uint32_t before = side.Pages().GetState();
  EXPECT_EQ(Ask("state"), std::to_string(before));
  side.Commit(1);
  EXPECT_EQ(Ask("state"), std::to_string(side.Pages().GetState()));
  EXPECT_NE(side.Pages().GetState(), before);
  std::vector<int32_t> all = {100, 150};
  for (int32_t v = 1; v <= 30; ++v) all.push_back(v);
  EXPECT_EQ(Ask("count 3"), "32");
  EXPECT_EQ(Ask("scan 3"), Join(all));
  EXPECT_EQ(Join(side.Scan(1)), Join(all));

  // The other way round: the peer's transaction, rolled back and then committed.
  EXPECT_EQ(Ask("begin 3"), "1");
  EXPECT_EQ(Ask("insert 3 200"), "1");
  EXPECT_EQ(Ask("count 3"), "33");
  EXPECT_EQ(side.Count(1), 32);
  EXPECT_EQ(Ask("rollback 3"), "1");
  EXPECT_EQ(Ask("count 3"), "32");
  EXPECT_EQ(side.Count(1), 32);
  EXPECT_EQ(Ask("begin 3"), "1");
  EXPECT_EQ(Ask("insert 3 201"), "1");
  EXPECT_EQ(Ask("commit 3"), "1");
  EXPECT_EQ(Ask("tc"), "0");
  all.push_back(201);
  EXPECT_EQ(side.Count(1), 33);
  EXPECT_EQ(Join(side.Scan(1)), Join(all));
}

// What a user meets: one process inserts in a transaction, the other counts and scans.
TEST_F(TableTransactionsProcesses, IsolationBetweenAWriterInATransactionAndAReader) {
  TTableSide& writer = *FSide;
  writer.Insert(1, 1);

  // Before the commit the reader sees the last committed rows only, however many rows the
  // writer's transaction holds.
  writer.Begin(1);
  for (int32_t v = 2; v <= 60; ++v) writer.Insert(1, v);
  EXPECT_EQ(Ask("count 3"), "1");
  EXPECT_EQ(Ask("scan 3"), "1");

  // A commit waits for a reader in the middle of a scan (its read lock holds S): when the
  // retries run out the commit is refused and the transaction rolled back.
  EXPECT_EQ(Ask("readlock 3"), "1");
  EXPECT_EQ(CodeOf([&] { writer.Commit(1); }), 10826);
  EXPECT_EQ(Ask("readunlock 3"), "1");
  EXPECT_EQ(writer.Count(1), 1) << "the refused commit rolled the transaction back";
  EXPECT_EQ(Ask("count 3"), "1");

  // Once no reader holds the table, the commit goes through and the reader sees every row.
  writer.Begin(1);
  for (int32_t v = 2; v <= 60; ++v) writer.Insert(1, v);
  writer.Commit(1);
  EXPECT_EQ(Ask("count 3"), "60");
  std::vector<int32_t> all;
  for (int32_t v = 1; v <= 60; ++v) all.push_back(v);
  EXPECT_EQ(Ask("scan 3"), Join(all));

  // A reader inside a transaction reads the same rows throughout: its S lock keeps writers out
  // (an insert outside a transaction and another transaction's commit are both refused).
  EXPECT_EQ(Ask("begin 3"), "1");
  EXPECT_EQ(Ask("count 3"), "60");
  EXPECT_EQ(CodeOf([&] { writer.Insert(1, 61); }), 10533);
  writer.Begin(1);
  writer.Insert(1, 61);
  EXPECT_EQ(CodeOf([&] { writer.Commit(1); }), 10826);
  EXPECT_EQ(Ask("count 3"), "60");
  EXPECT_EQ(Ask("scan 3"), Join(all));
  EXPECT_EQ(Ask("commit 3"), "1");
  writer.Insert(1, 61);
  EXPECT_EQ(Ask("count 3"), "61");
}

TEST_F(TableTransactionsProcesses, AReadLockThatAnotherProcessRefusesRaisesAndCountsNothing) {
  TVLMDiskTableTransactions& tx = FSide->Transactions();
  FSide->Insert(1, 1);
  EXPECT_EQ(Ask("hold 3 RW"), "1");
  EXPECT_EQ(CodeOf([&] { tx.LockTableForRead(2); }), kReadLockFailedCode);
  EXPECT_EQ(tx.ReadLockCount(), 0);
  EXPECT_EQ(FSide->LocksManager().FindSessionItem(kTable, 2), nullptr);
  EXPECT_EQ(CodeOf([&] { FSide->Scan(2); }), kReadLockFailedCode);
  EXPECT_EQ(Ask("release 3 RW"), "1");
  EXPECT_EQ(Join(FSide->Scan(2)), "1");
  EXPECT_EQ(FSide->LocksManager().FindSessionItem(kTable, 2), nullptr);
}

}  // namespace
