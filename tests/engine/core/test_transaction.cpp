// Transactions: the table-lock matrix, lock kinds by phase, commit and rollback with the page
// cache over the test page store, cursor positions, and the failures of each step; and, on every
// engine, whether its sessions may start one and what a rollback and a commit leave.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/core/SessionTestSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/EngineUnderTest.h"

namespace {

using namespace session_test;
using page_test::Bytes;

using Grants = std::vector<std::pair<std::string, TVLMLockType>>;

TEST(TableLockMatrix, FollowsTheMultipleGranularityMatrix) {
  // The textbook matrix (held in rows, requested in columns) over IS, IX, S, SIX, X.
  enum Textbook { IS, IX, S, SIX, X };
  const bool textbook[5][5] = {
      /* IS  */ {true, true, true, true, false},
      /* IX  */ {true, true, false, false, false},
      /* S   */ {true, false, true, false, false},
      /* SIX */ {true, false, false, false, false},
      /* X   */ {false, false, false, false, false},
  };
  // Our kinds: intention to read, read, intention to write rows, write at commit, exclusive.
  const std::vector<std::pair<TVLMLockType, Textbook>> kinds = {
      {ltIS, IS}, {ltS, S}, {ltIRW, IX}, {ltRW, X}, {ltX, X}};
  for (const auto& [held, heldTextbook] : kinds) {
    for (const auto& [requested, requestedTextbook] : kinds) {
      SCOPED_TRACE(std::string(VLMLockTypeName(held)) + " held, " + VLMLockTypeName(requested) +
                   " requested");
      EXPECT_EQ(VLMTableLocksCompatible(held, requested),
                textbook[heldTextbook][requestedTextbook]);
    }
  }
  // The update lock goes with readers only, both ways, and not with another update lock.
  for (const auto& [other, expected] : std::vector<std::pair<TVLMLockType, bool>>{
           {ltIS, true}, {ltS, true}, {ltIRW, false}, {ltRW, false}, {ltU, false}, {ltX, false}}) {
    SCOPED_TRACE(VLMLockTypeName(other));
    EXPECT_EQ(VLMTableLocksCompatible(ltU, other), expected);
    EXPECT_EQ(VLMTableLocksCompatible(other, ltU), expected);
  }
}

class Transaction : public ::testing::Test {
 protected:
  void SetUp() override {
    A = MakeSession(Files, World, "data.vdb");
    A->SetConnected(true);
    Db = static_cast<FakeDiskDatabaseData*>(A->GetDatabaseData());
    Cache = &Db->UseTestCache();
    IdA = A->SessionID;
  }
  void TearDown() override {
    // Cursors go before the sessions whose database data owns their tables.
    Cursors.clear();
    if (B) B->SetConnected(false);
    A->SetConnected(false);
    EXPECT_EQ(World.AliveDatabases, 0);
  }
  SessionCursor& OpenCursor(TVLMLocalSession& session, const std::string& table) {
    Cursors.push_back(std::make_unique<SessionCursor>(session, table));
    return *Cursors.back();
  }
  TVLMLocalSession& SessionB() {
    B = MakeSession(Files, World, "data.vdb");
    B->SetConnected(true);
    return *B;
  }
  // Session `id` changes page n to `fill` (a private copy until applied).
  void ChangePage(int32_t id, int32_t n, uint8_t fill) {
    TVLMPage* page = Cache->Manager->GetPage(id, n);
    std::memset(page->PageBuffer, fill, static_cast<size_t>(page->PageSize));
    page->IsDirty = true;
    Cache->Manager->PutPage(page);
  }
  uint8_t Stored(int32_t n) { return Cache->Store->Pages.at(n).at(0); }
  std::string Call(const char* what, const std::string& table) {
    return std::string(what) + " " + table + " " + std::to_string(IdA);
  }

  TVLMEngineScope Engine;
  TMemoryFileSystem Files;
  FakeWorld World;
  std::unique_ptr<TVLMLocalSession> A;
  std::unique_ptr<TVLMLocalSession> B;
  FakeDiskDatabaseData* Db = nullptr;
  page_test::TestCache* Cache = nullptr;
  int32_t IdA = 0;
  std::vector<std::unique_ptr<SessionCursor>> Cursors;
};

TEST_F(Transaction, LockKindsByPhase) {
  OpenCursor(*A, "plants");  // open before the start: holds its own IS
  A->StartTransaction();
  EXPECT_EQ(World.Calls, std::vector<std::string>{Call("start", "plants")});
  OpenCursor(*A, "orders");                                // opened inside: IS, S
  A->GetTransaction()->OpenTableForRead("Archive", true);  // exclusive: X
  A->GetTransaction()->StartTableModification("plants");   // first change: IRW
  A->GetTransaction()->StartTableModification("PLANTS");   // later ones: nothing
  A->GetTransaction()->StartTableModification("plants");
  EXPECT_EQ(Db->GrantedTo(IdA), (Grants{{"PLANTS", ltIS},
                                        {"PLANTS", ltS},
                                        {"ORDERS", ltIS},
                                        {"ORDERS", ltS},
                                        {"ARCHIVE", ltX},
                                        {"PLANTS", ltIRW}}));
  ASSERT_EQ(A->GetTransaction()->LockedTables().size(), 3u);
  EXPECT_EQ(A->GetTransaction()->LockedTables()[0]->LockInfo.IRWLockCount, 1);

  World.Calls.clear();
  Db->Events.clear();
  A->Commit(false);
  // Only the modified table is upgraded; every table of the session commits.
  EXPECT_EQ(Db->GrantedTo(IdA), (Grants{{"PLANTS", ltRW}}));
  EXPECT_EQ(World.Calls,
            (std::vector<std::string>{Call("commit", "plants"), Call("commit", "orders")}));
  EXPECT_EQ(Db->Unlocked, (std::vector<std::string>{"PLANTS", "ORDERS", "ARCHIVE"}));
  for (const char* table : {"PLANTS", "ORDERS", "ARCHIVE"}) {
    EXPECT_TRUE(Db->HeldBy(table, IdA).empty()) << table;
  }
  EXPECT_FALSE(A->GetInTransaction());
}

// Only the changed table, once: the change holds that table's lock, and a table marked active
// writes its map at the commit, which RW-locks only the tables changed.
TEST_F(Transaction, FirstChangeMarksTheChangedTableActiveOnce) {
  OpenCursor(*A, "plants");
  OpenCursor(*A, "orders");
  A->StartTransaction();
  World.Calls.clear();
  A->GetTransaction()->StartTableModification("plants");
  A->GetTransaction()->StartTableModification("PLANTS");
  EXPECT_EQ(World.Calls, std::vector<std::string>{Call("active", "plants")});
  A->GetTransaction()->StartTableModification("orders");
  EXPECT_EQ(World.Calls,
            (std::vector<std::string>{Call("active", "plants"), Call("active", "orders")}));
  A->Rollback();
}

// Changes of several tables in any order and spelling: each table takes its IRW lock at its
// first change only, a table the transaction has not opened is refused every time, and the
// next transaction takes the lock again.
TEST_F(Transaction, EachChangedTableTakesItsIRWLockOnceInAnyOrder) {
  OpenCursor(*A, "plants");
  OpenCursor(*A, "orders");
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    A->StartTransaction();
    World.Calls.clear();
    TVLMTransaction& transaction = *A->GetTransaction();
    for (const char* name :
         {"plants", "orders", "plants", "PLANTS", "orders", "Orders", "plants"}) {
      SCOPED_TRACE(name);
      transaction.StartTableModification(name);
      EXPECT_EQ(CodeOf([&] { transaction.StartTableModification("archive"); }), 10830);
    }
    EXPECT_EQ(World.Calls,
              (std::vector<std::string>{Call("active", "plants"), Call("active", "orders")}));
    int32_t irw = 0;
    for (const auto& item : transaction.LockedTables()) {
      EXPECT_EQ(item->LockInfo.IRWLockCount, 1) << item->TableName.str();
      irw += item->LockInfo.IRWLockCount;
    }
    EXPECT_EQ(irw, 2);
    if (round == 0)
      A->Commit(false);
    else
      A->Rollback();
    EXPECT_TRUE(Db->HeldBy("PLANTS", IdA).empty());
    EXPECT_TRUE(Db->HeldBy("ORDERS", IdA).empty());
  }
}

TEST_F(Transaction, LocksThatRemainAtTheStartRefuseIt) {
  struct Case {
    const char* Name;
    TVLMLockType Kind;
    bool Flag;
    int32_t Code;
  };
  const Case cases[] = {{"S", ltS, false, 10824},   {"IRW", ltIRW, false, 10824},
                        {"RW", ltRW, false, 10824}, {"flag", ltIS, true, 10824},
                        {"IS", ltIS, false, 0},     {"X", ltX, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Db->Hold("AAA", IdA, ltIS);  // fine on its own: taken again by the start
    Db->Hold("BBB", IdA, c.Kind);
    if (c.Flag) Db->FlaggedTables.insert("BBB");
    Db->Events.clear();
    try {
      A->StartTransaction();
      EXPECT_EQ(c.Code, 0);
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, c.Code);
      EXPECT_NE(std::string(e.what()).find("'BBB'"), std::string::npos);
    }
    if (c.Code != 0) {
      EXPECT_FALSE(A->GetInTransaction());
      // The locks the failed start took are gone; the session's own IS lock is back.
      EXPECT_EQ(Db->HeldBy("AAA", IdA), std::vector<TVLMLockType>{ltIS});
    } else {
      ASSERT_TRUE(A->GetInTransaction());
      const Grants expected =
          c.Kind == ltX ? Grants{{"AAA", ltIS}, {"AAA", ltS}, {"BBB", ltX}}
                        : Grants{{"AAA", ltIS}, {"AAA", ltS}, {"BBB", ltIS}, {"BBB", ltS}};
      EXPECT_EQ(Db->GrantedTo(IdA), expected);
      A->Rollback();
      EXPECT_TRUE(Db->HeldBy("AAA", IdA).empty());
    }
    TVLMTableLockInfo info;
    Db->UnlockTableAll("AAA", IdA, info);
    Db->UnlockTableAll("BBB", IdA, info);
    Db->FlaggedTables.clear();
  }
}

TEST_F(Transaction, ARefusedWriteLockRollsBackAndRestoresTheCursors) {
  const int32_t n = Cache->Committed(0x11);
  SessionCursor& plants = OpenCursor(*A, "plants");
  plants.MoveTo(5, 1);
  A->StartTransaction();
  plants.MoveTo(9, 2);
  ChangePage(IdA, n, 0x22);
  A->GetTransaction()->StartTableModification("plants");
  // Another session starts reading the table: IS goes with IRW but not with RW.
  OpenCursor(SessionB(), "plants");
  World.Calls.clear();

  EXPECT_EQ(CodeOf([&] { A->Commit(true); }), 10826);
  EXPECT_EQ(Stored(n), 0x11);
  EXPECT_EQ(Cache->Manager->DirtyList(IdA)->Count(), 0);
  EXPECT_EQ(plants.PageNo(), 5u);
  EXPECT_EQ(World.Calls, std::vector<std::string>{Call("rollback", "plants")});
  EXPECT_TRUE(Db->HeldBy("PLANTS", IdA).empty());
  EXPECT_EQ(Db->HeldBy("PLANTS", B->SessionID), std::vector<TVLMLockType>{ltIS});
  EXPECT_FALSE(A->GetInTransaction());
  EXPECT_TRUE(Cache->Manager->CheckInvariants());

  // A new transaction starts and locks again.
  Db->Events.clear();
  A->StartTransaction();
  EXPECT_EQ(Db->GrantedTo(IdA), (Grants{{"PLANTS", ltIS}, {"PLANTS", ltS}}));
  A->Rollback();
}

TEST_F(Transaction, RollbackCancelsPageChanges) {
  const int32_t n = Cache->Committed(0x11);
  SessionCursor& plants = OpenCursor(*A, "plants");
  plants.MoveTo(3, 0);
  A->StartTransaction();
  ChangePage(IdA, n, 0x22);
  TVLMPage* added = Cache->Manager->AddPage(IdA);
  const int32_t addedNo = added->PageNo;
  Cache->Manager->PutPage(added);
  plants.MoveTo(4, 0);
  A->GetTransaction()->StartTableModification("plants");
  World.Calls.clear();

  A->Rollback();
  EXPECT_EQ(Stored(n), 0x11);
  EXPECT_EQ(Cache->Store->Pages.count(addedNo), 0u);  // the added page is freed again
  EXPECT_EQ(page_test::ReadPage(*Cache->Manager, n), Bytes(64, 0x11));
  EXPECT_EQ(plants.PageNo(), 3u);
  EXPECT_EQ(World.Calls, std::vector<std::string>{Call("rollback", "plants")});
  EXPECT_TRUE(Db->HeldBy("PLANTS", IdA).empty());
  EXPECT_FALSE(A->GetInTransaction());
}

TEST_F(Transaction, CommitWritesEveryChangedPage) {
  const int32_t n1 = Cache->Committed(0x11);
  const int32_t n2 = Cache->Committed(0x11);
  SessionCursor& plants = OpenCursor(*A, "plants");
  A->StartTransaction();
  plants.MoveTo(8, 0);
  ChangePage(IdA, n1, 0x33);
  ChangePage(IdA, n2, 0x44);
  A->GetTransaction()->StartTableModification("plants");
  A->Commit(true);
  EXPECT_EQ(Stored(n1), 0x33);
  EXPECT_EQ(Stored(n2), 0x44);
  EXPECT_EQ(plants.PageNo(), 8u);  // a commit leaves the cursors where they are
  EXPECT_FALSE(A->GetInTransaction());
  EXPECT_TRUE(Db->HeldBy("PLANTS", IdA).empty());
}

TEST_F(Transaction, AWriteFailureInsideTheCommitRollsBackAndEndsTheTransaction) {
  const int32_t n1 = Cache->Committed(0x11);
  const int32_t n2 = Cache->Committed(0x11);
  OpenCursor(*A, "plants");
  A->StartTransaction();
  ChangePage(IdA, n1, 0x55);
  ChangePage(IdA, n2, 0x55);
  A->GetTransaction()->StartTableModification("plants");
  Cache->Store->FailWriteIn = 2;  // the first page is written, the second fails

  // The cache puts the first page back; the transaction is rolled back.
  EXPECT_EQ(CodeOf([&] { A->Commit(false); }), kApplyChangesFailedCode);
  EXPECT_EQ(Stored(n1), 0x11);
  EXPECT_EQ(Stored(n2), 0x11);
  EXPECT_FALSE(A->GetInTransaction());
  EXPECT_TRUE(Db->HeldBy("PLANTS", IdA).empty());
  EXPECT_FALSE(Cache->Manager->HasPendingChanges());

  // The session goes on: a new transaction locks its tables and may change them.
  Db->Events.clear();
  A->StartTransaction();
  A->GetTransaction()->StartTableModification("plants");
  EXPECT_EQ(Db->GrantedTo(IdA), (Grants{{"PLANTS", ltIS}, {"PLANTS", ltS}, {"PLANTS", ltIRW}}));
  ChangePage(IdA, n2, 0x66);
  A->Commit(false);
  EXPECT_EQ(Stored(n2), 0x66);
}

TEST_F(Transaction, ATableThatFailsToCommitRollsEverythingBack) {
  const int32_t n = Cache->Committed(0x11);
  SessionCursor& plants = OpenCursor(*A, "plants");
  plants.MoveTo(2, 0);
  A->StartTransaction();
  plants.MoveTo(6, 0);
  ChangePage(IdA, n, 0x77);
  A->GetTransaction()->StartTableModification("plants");
  World.FailCommitIn.insert("plants");
  World.Calls.clear();

  EXPECT_EQ(CodeOf([&] { A->Commit(false); }), 99201);
  EXPECT_EQ(Stored(n), 0x11);
  EXPECT_FALSE(Cache->Manager->HasPendingChanges());
  EXPECT_EQ(plants.PageNo(), 2u);
  EXPECT_EQ(World.Calls,
            (std::vector<std::string>{Call("commit", "plants"), Call("rollback", "plants")}));
  EXPECT_FALSE(A->GetInTransaction());
  EXPECT_TRUE(Db->HeldBy("PLANTS", IdA).empty());
}

TEST_F(Transaction, RefusedLocksWhileOpeningAndChanging) {
  TVLMLocalSession& b = SessionB();
  struct Case {
    const char* Table;
    TVLMLockType OtherHolds;
    bool Exclusive;
    bool Change;
    int32_t Code;
  };
  const Case cases[] = {
      {"T1", ltIS, true, false, 10827},    // X wanted, a reader is there
      {"T2", ltX, false, false, 10828},    // IS wanted, the table is held exclusively
      {"T3", ltIRW, false, false, 10829},  // IS granted, S not beside a writer's intention
      {"T4", ltS, false, true, 10831},     // IRW wanted beside a reader
      {"T5", ltIS, false, true, 0},        // IRW goes with IS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table);
    Db->Hold(c.Table, b.SessionID, c.OtherHolds);
    A->StartTransaction();
    TVLMTransaction& t = *A->GetTransaction();
    const int32_t code = CodeOf([&] {
      t.OpenTableForRead(c.Table, c.Exclusive);
      if (c.Change) t.StartTableModification(c.Table);
    });
    EXPECT_EQ(code, c.Code);
    // A refused lock leaves the table in the transaction's list, released at the end.
    EXPECT_EQ(t.LockedTables().size(), 1u);
    A->Rollback();
    EXPECT_TRUE(Db->HeldBy(c.Table, IdA).empty());
  }
  A->StartTransaction();
  EXPECT_EQ(CodeOf([&] { A->GetTransaction()->StartTableModification("never"); }), 10830);
  A->Rollback();
}

TEST_F(Transaction, AnUnfinishedTransactionIsNotFreedSilently) {
  auto transaction = std::make_unique<TVLMTransaction>(A.get(), Db);
  transaction->OpenTableForRead("plants", false);
  EXPECT_FALSE(transaction->Finished());
  EXPECT_EQ(CodeOf([&] { TVLMTransaction::Free(transaction); }), 10819);
  ASSERT_NE(transaction, nullptr);
  transaction->Rollback();
  EXPECT_TRUE(transaction->Finished());
  TVLMTransaction::Free(transaction);
  EXPECT_EQ(transaction, nullptr);

  // Destroyed unfinished (after a failure elsewhere): its locks are released all the same.
  auto dropped = std::make_unique<TVLMTransaction>(A.get(), Db);
  dropped->OpenTableForRead("orders", false);
  EXPECT_FALSE(Db->HeldBy("ORDERS", IdA).empty());
  dropped.reset();
  EXPECT_TRUE(Db->HeldBy("ORDERS", IdA).empty());
}

TEST_F(Transaction, ARefusedUnlockIsReportedByRollbackOnly) {
  OpenCursor(*A, "plants");
  OpenCursor(*A, "orders");
  Db->RefuseUnlock.insert("PLANTS");
  A->StartTransaction();
  A->Commit(false);  // the refusal is swallowed by a commit
  EXPECT_FALSE(A->GetInTransaction());
  EXPECT_TRUE(Db->HeldBy("ORDERS", IdA).empty());  // the others are released all the same
  // The lock that stayed behind stops the next start.
  EXPECT_EQ(CodeOf([&] { A->StartTransaction(); }), 10824);
  EXPECT_FALSE(A->GetInTransaction());

  Db->RefuseUnlock.clear();
  TVLMTableLockInfo info;
  Db->UnlockTableAll("PLANTS", IdA, info);
  A->StartTransaction();
  // Both tables are open: both are read-locked again, though their own locks went before.
  EXPECT_EQ(A->GetTransaction()->LockedTables().size(), 2u);
  Db->RefuseUnlock.insert("PLANTS");
  EXPECT_EQ(CodeOf([&] { A->Rollback(); }), 10825);
  EXPECT_FALSE(A->GetInTransaction());
  EXPECT_TRUE(Db->HeldBy("ORDERS", IdA).empty());
  Db->RefuseUnlock.clear();
}

TEST_F(Transaction, CursorsThatCloseOrOpenDuringTheTransaction) {
  OpenCursor(*A, "plants").MoveTo(1, 0);
  A->StartTransaction();
  Cursors.clear();  // closes during the transaction: its saved position goes with it
  SessionCursor& late = OpenCursor(*A, "orders");
  late.MoveTo(7, 0);
  World.Calls.clear();
  A->Rollback();
  EXPECT_EQ(late.PageNo(), 7u);  // no position was saved for it
  EXPECT_EQ(World.Calls, std::vector<std::string>{Call("rollback", "orders")});
}

// ---- On every engine ---------------------------------------------------------------------------

class EngineTransactions : public test_support::EngineSuite {
 protected:
  // Table "Log" with one integer field, open, with a record buffer.
  std::unique_ptr<test_support::BuiltCursor> Log() {
    return Builder().Table("Log").KeepTable().Field("N", aftInteger).Create();
  }
  static void Append(TVLMLocalCursor& Cursor, int32_t N) {
    Cursor.InternalInitRecord(Cursor.FCurrentRecordBuffer, false);
    Cursor.SetFieldData(0, Cursor.FCurrentRecordBuffer, &N);
    Cursor.InternalPost(true);
    ASSERT_EQ(Cursor.FStatusCode, kVLMStatusOK) << Cursor.FStatusMessage;
  }
};
class EnginesWithoutTransactions : public EngineTransactions {};

TEST_P(EnginesWithoutTransactions, StartingOneIsRefusedAndTheSessionWorksOn) {
  auto cursor = Log();
  EXPECT_EQ(test_support::CodeOf([&] { Session().StartTransaction(); }), 10831);
  EXPECT_FALSE(Session().GetInTransaction());
  Append(**cursor, 1);
  EXPECT_EQ((*cursor)->GetRecordCount(), 1);
}

TEST_P(EngineTransactions, ARollbackTakesTheWritesBackAndACommitKeepsThem) {
  auto cursor = Log();
  Session().StartTransaction();
  Append(**cursor, 1);
  Session().Rollback();
  EXPECT_EQ((*cursor)->GetRecordCount(), 0);
  Session().StartTransaction();
  Append(**cursor, 2);
  Session().Commit(true);
  EXPECT_EQ((*cursor)->GetRecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, EnginesWithoutTransactions,
                         test_support::EnginesWithout(&test_support::EngineUnderTest::Transactions),
                         test_support::EngineName);
// No engine of the core has transactions: the disk engine's row brings the first.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EngineTransactions);
INSTANTIATE_TEST_SUITE_P(Engines, EngineTransactions,
                         test_support::EnginesWith({&test_support::EngineUnderTest::Transactions}),
                         test_support::EngineName);

}  // namespace
