// DELETE through a query component on MEMORY, a plain and an encrypted database file: the final
// table and RowsAffected against SQLite, in bulk and row by row under delete events (once per
// row, a veto stopping the statement), the errors with nothing deleted, and INSERT, UPDATE and
// DELETE inside transactions as another process sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SQLModifySupport.h"
#include "engine/foundation/VLMException.h"
#include "tests/support/ChildPeer.h"

using modify_test::SQLModifyTest;
using modify_test::TSqliteOracle;

namespace delete_test {

class SQLDelete : public SQLModifyTest {
 protected:
  std::string Garden() { return RowsBy("t", "id;a;b;s", "id"); }
};

TEST_P(SQLDelete, BulkAndRowByRowGiveSQLitesRows) {
  const char* const statements[] = {
      "delete from t where a > 5",
      "delete from t where s is null or b is null",
      "delete from t where id in (1, 3, 8)",
      "delete from t where a = 100",
      "delete from t where s like 'p%' and b >= 60",
      "delete from t",
  };
  for (const char* text : statements) {
    SCOPED_TRACE(text);
    for (bool events : {false, true}) {
      SCOPED_TRACE(events ? "row by row" : "bulk");
      TSqliteOracle sqlite;
      MakeGarden(&sqlite);
      const int32_t changes = sqlite.Exec(text);
      int32_t fired = 0;
      if (events) {
        Database().AfterDeleteRecord = [&](TVLMDataSet*, const std::string&,
                                           const TVLMFieldValues&) { ++fired; };
      }
      // Row by row on a file inside a transaction: one commit instead of one per row.
      if (events && IsDisk()) Run("start transaction");
      EXPECT_EQ(Run(text), changes);
      if (events && IsDisk()) Run("commit");
      Database().AfterDeleteRecord = nullptr;
      EXPECT_EQ(fired, events ? changes : 0);
      EXPECT_EQ(Garden(), sqlite.Rows("select id, a, b, s from t order by id"));
    }
  }
}

// Rows found through sub-queries (the plant editor finds a plant's varieties so), over another
// table and over the table itself, in bulk and row by row: SQLite's rows and counts. A
// sub-query over the table being changed sees it as it was before the statement.
TEST_P(SQLDelete, SubQueryConditionsGiveSQLitesRows) {
  const char* const varieties[] = {"create table v (vid integer, plant integer, b integer)",
                                   "insert into v values (1, 2, 20)",
                                   "insert into v values (2, 2, 60)",
                                   "insert into v values (3, 1, 10)",
                                   "insert into v values (4, 3, null)"};
  for (const char* text : varieties) Run(text);
  const char* const statements[] = {
      "delete from t where id = 1 or b in (select b from v where plant = 2)",
      "delete from t where id = 4 or b in (select b from v where plant = 9)",
      "delete from t where a not in (select vid from v)",
      "delete from t where id in (select vid from v where b is not null)",
      "delete from t where a > (select avg(a) from t)",
      "delete from t where id in (select id from t where a > 5)",
      "delete from t where b = (select max(b) from t)",
  };
  for (const char* text : statements) {
    SCOPED_TRACE(text);
    for (bool events : {false, true}) {
      SCOPED_TRACE(events ? "row by row" : "bulk");
      TSqliteOracle sqlite;
      MakeGarden(&sqlite);
      for (const char* variety : varieties) sqlite.Exec(variety);
      const int32_t changes = sqlite.Exec(text);
      int32_t fired = 0;
      if (events) {
        Database().AfterDeleteRecord = [&](TVLMDataSet*, const std::string&,
                                           const TVLMFieldValues&) { ++fired; };
      }
      if (events && IsDisk()) Run("start transaction");
      EXPECT_EQ(Run(text), changes);
      if (events && IsDisk()) Run("commit");
      Database().AfterDeleteRecord = nullptr;
      EXPECT_EQ(fired, events ? changes : 0);
      EXPECT_EQ(Garden(), sqlite.Rows("select id, a, b, s from t order by id"));
    }
  }
  EXPECT_EQ(Rows("v", "vid"), "1 2 3 4");
}

// A Before event's veto at the third row stops the statement with its message; the two rows
// deleted before it stay deleted.
TEST_P(SQLDelete, DeleteEventsAndTheirVeto) {
  MakeGarden();
  std::vector<std::string> seen;
  Database().BeforeDeleteRecord = [&](TVLMDataSet*, const std::string& table,
                                      const TVLMFieldValues& values, bool& abort) {
    seen.push_back(table + ":" + values[0]->GetDataAsString());
    abort = seen.size() == 3;
  };
  const std::string message = Fails("delete from t where a < 6");
  Database().BeforeDeleteRecord = nullptr;
  EXPECT_EQ(message, "Delete record is blocked by database event");
  EXPECT_EQ(seen.size(), 3u);
  const std::string rows = RowsBy("t", "a", "id");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), ' '), 5) << rows;  // six rows left
}

TEST_P(SQLDelete, ErrorsDeleteNothing) {
  MakeGarden();
  Run("create table u (id integer)");
  Run("insert into u values (1)");
  const std::string before = Garden();
  struct Case {
    const char* Text;
    const char* Message;
  };
  const Case cases[] = {
      {"delete", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30224"},
      {"delete t where a = 1", ""},
      {"delete from where a = 1", ""},
      {"delete from t where", ""},
      {"delete from t where zz = 1", ""},
      {"delete from nosuch", ""},
      {"delete from t where a = 1 union select * from t",
       "Unexpected token 'union' found at line 1, column 27 - Native error: 30387"},
      {"delete from t, u where t.id = u.id",
       "Cannot change the rows of a query result that is not a single stored table (a join, "
       "grouping, DISTINCT or an order without an index copies the rows) - Native error: 30225"},
      {"delete from t order by s",
       "Cannot change the rows of a query result that is not a single stored table (a join, "
       "grouping, DISTINCT or an order without an index copies the rows) - Native error: 30225"},
      {"delete from t group by a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string message = Fails(c.Text);
    if (*c.Message != '\0')
      EXPECT_EQ(message, c.Message);
    else
      EXPECT_NE(message, "");
    EXPECT_EQ(Garden(), before);
    EXPECT_EQ(Rows("u", "id"), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SQLDelete, ::testing::ValuesIn(modify_test::kModifyStores),
                         modify_test::ModifyStoreName);

class SQLModifyOnDisk : public SQLModifyTest {
 protected:
  void BeforeOpen() override {
    FPeer = std::make_unique<test_support::ChildPeer>(modify_test::TableReadingPeer(
        FFile, GetParam().Encrypted ? table_test::kTablePassword : ""));
  }
  void TearDown() override {
    FPeer.reset();
    SQLModifyTest::TearDown();
  }
  std::unique_ptr<test_support::ChildPeer> FPeer;
};

// INSERT, UPDATE and DELETE in one transaction: rolled back they leave no trace, for this process
// and for another one; committed, both see them, also after reopening.
TEST_P(SQLModifyOnDisk, TransactionsSeenFromAnotherProcess) {
  MakeGarden();
  const std::string before = RowsBy("t", "id;a;b;s", "id");
  test_support::ChildPeer& peer = *FPeer;
  EXPECT_EQ(peer.Ask("rows t id;a;b;s id"), before);
  const char* changes =
      "start transaction; insert into t (id, a) values (9, 4); update t set b = b * 2 where a < 5;"
      " delete from t where a > 6";
  EXPECT_EQ(Run(changes), 1 + 4 + 3);
  const std::string changed = "1/3/20/pea 3/6/-/leek 5/1/100/kale 7/2/140/onion 8/5/80/parsnip 9/4/-/-";
  EXPECT_EQ(RowsBy("t", "id;a;b;s", "id"), changed);
  const std::string during = peer.Ask("rows t id;a;b;s id");
  EXPECT_TRUE(during == before || during.rfind("E:", 0) == 0) << during;
  Run("rollback");
  EXPECT_EQ(RowsBy("t", "id;a;b;s", "id"), before);
  EXPECT_EQ(peer.Ask("rows t id;a;b;s id"), before);

  EXPECT_EQ(Run(std::string(changes) + "; commit"), 8);
  EXPECT_EQ(peer.Ask("rows t id;a;b;s id"), changed);
  Reopen();
  EXPECT_EQ(RowsBy("t", "id;a;b;s", "id"), changed);
}

INSTANTIATE_TEST_SUITE_P(Stores, SQLModifyOnDisk,
                         ::testing::Values(modify_test::kModifyStores[1],
                                           modify_test::kModifyStores[2]),
                         modify_test::ModifyStoreName);

}  // namespace delete_test
