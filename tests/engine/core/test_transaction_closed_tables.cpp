// Transactions over tables that the session closes before the transaction ends, on every engine
// with transactions: a commit keeps and a rollback takes back the session's writes to a table
// it no longer has open, whether another session of the process still has the table open or
// not, and whether the session opened the table again in the same transaction and wrote more.
// Afterwards the table is free for the other session's transactions, and the database, read
// again from its store, holds exactly the committed rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/EngineUnderTest.h"

namespace {

using test_support::BuiltCursor;

// What the other session does with the table while the session's transaction runs.
enum class TOther { LeavesItClosed, KeepsItOpen, ClosesItLast };
// Whether the session opens the table again in the transaction after closing it, and writes.
enum class TReopen { No, AndKeepsItOpen, AndClosesItAgain };

struct Case {
  TOther Other;
  TReopen Reopen;
  bool Commit;  // else rollback
  bool Writes;  // else the transaction only reads the table

  std::string Name() const {
    static const char* const others[] = {"no other session has the table open",
                                         "another session keeps the table open",
                                         "another session's close after the session's is the last"};
    static const char* const reopens[] = {"", ", opened again and written, kept open",
                                          ", opened again and written, closed again"};
    return std::string(Commit ? "commit" : "rollback") + (Writes ? "" : " of reads") + "; " +
           others[static_cast<int>(Other)] + reopens[static_cast<int>(Reopen)];
  }
};

class TransactionsOverClosedTables : public test_support::EngineSuite {
 protected:
  // Table FTableName with an integer field and an index on it.
  test_support::CursorBuilder Plants(TVLMLocalSession& Session) const {
    return test_support::CursorBuilder(Session)
        .Engine(Kind())
        .Table(FTableName)
        .KeepTable()
        .Field("N", aftInteger)
        .Index("ByN", {"N"});
  }
  // A second session of this process on the test's database.
  std::unique_ptr<TVLMLocalSession> OtherSession() const {
    auto other = std::make_unique<TVLMLocalSession>();
    other->DatabaseName = Session().DatabaseName;
    other->DatabaseFileName = Session().DatabaseFileName;
    other->Settings = Session().Settings;
    other->LockParams = Session().LockParams;
    other->CryptoInfo = Session().CryptoInfo;
    other->SetConnected(true);
    return other;
  }
  static void Append(BuiltCursor& Cursor, int32_t N) {
    Cursor->InternalInitRecord(Cursor->FCurrentRecordBuffer, false);
    Cursor->SetFieldData(0, Cursor->FCurrentRecordBuffer, &N);
    Cursor->InternalPost(true);
    if (Cursor->FStatusCode != kVLMStatusOK)
      throw std::runtime_error("the insert failed: " + Cursor->FStatusMessage);
  }
  static void CloseCursor(std::unique_ptr<BuiltCursor>& Cursor) {
    (*Cursor)->CloseTable();
    Cursor.reset();
  }
  void RunCase(const Case& c, int32_t& Stored);

  std::string FTableName = "Plants";
};

// One case on its own table: the session's transaction writes 3 rows (or reads), closes its
// cursor, maybe opens the table again and writes one more, and ends; then the other session
// writes one row in a transaction and one outside. Stored counts the committed rows.
void TransactionsOverClosedTables::RunCase(const Case& c, int32_t& Stored) {
  auto other = OtherSession();
  std::unique_ptr<BuiltCursor> otherCursor;
  if (c.Other != TOther::LeavesItClosed) otherCursor = Plants(*other).Open();

  Session().StartTransaction();
  auto cursor = Plants(Session()).Open();
  int32_t next = 1;
  int32_t written = 0;
  if (c.Writes) {
    for (; written < 3; ++written) Append(*cursor, next++);
  } else {
    EXPECT_EQ((*cursor)->GetRecordCount(), Stored);
  }
  CloseCursor(cursor);
  if (c.Other == TOther::ClosesItLast) CloseCursor(otherCursor);
  if (c.Reopen != TReopen::No) {
    cursor = Plants(Session()).Open();
    EXPECT_EQ((*cursor)->GetRecordCount(), Stored + written);
    Append(*cursor, next++);
    ++written;
    EXPECT_EQ((*cursor)->GetRecordCount(), Stored + written);
    if (c.Reopen == TReopen::AndClosesItAgain) CloseCursor(cursor);
  }
  // The other session does not see the rows before the commit.
  EXPECT_EQ(Plants(*other).Open()->get()->GetRecordCount(), Stored);
  if (c.Commit) {
    Session().Commit(true);
    Stored += written;
  } else {
    Session().Rollback();
  }
  if (cursor) CloseCursor(cursor);

  // What each session sees now.
  if (otherCursor) {
    EXPECT_EQ((*otherCursor)->GetRecordCount(), Stored);
  }
  EXPECT_EQ(Plants(Session()).Open()->get()->GetRecordCount(), Stored);
  // The table is no longer the session's: the other session's transaction changes it.
  if (!otherCursor) otherCursor = Plants(*other).Open();
  other->StartTransaction();
  Append(*otherCursor, next++);
  other->Commit(true);
  ++Stored;
  EXPECT_EQ((*otherCursor)->GetRecordCount(), Stored);
  // And its writes outside a transaction reach the store at once.
  Append(*otherCursor, next++);
  ++Stored;
  CloseCursor(otherCursor);
  other->SetConnected(false);
}

TEST_P(TransactionsOverClosedTables, TheEndOfTheTransactionReachesTablesClosedBeforeIt) {
  std::vector<Case> cases;
  for (TOther other : {TOther::LeavesItClosed, TOther::KeepsItOpen, TOther::ClosesItLast})
    for (TReopen reopen : {TReopen::No, TReopen::AndKeepsItOpen, TReopen::AndClosesItAgain})
      for (bool commit : {true, false}) {
        cases.push_back({other, reopen, commit, true});
        if (reopen == TReopen::No) cases.push_back({other, reopen, commit, false});
      }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name());
    // A table of its own for each case, so that a failure of one leaves the others to run.
    FTableName = "Plants" + std::to_string(&c - cases.data());
    Plants(Session()).Create().reset();
    int32_t stored = 0;
    try {
      RunCase(c, stored);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      if (Session().GetInTransaction()) Session().Rollback();
      continue;
    }
    // Read again from the store (checked first).
    Reopen();
    EXPECT_EQ(Plants(Session()).Open()->get()->GetRecordCount(), stored);
  }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TransactionsOverClosedTables);
INSTANTIATE_TEST_SUITE_P(Engines, TransactionsOverClosedTables,
                         test_support::EnginesWith({&test_support::EngineUnderTest::Transactions}),
                         test_support::EngineName);

}  // namespace
