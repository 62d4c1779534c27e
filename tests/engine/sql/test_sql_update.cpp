// UPDATE through a query component on MEMORY, a plain and an encrypted database file: the final
// table and RowsAffected against SQLite running the same statement, in bulk and row by row (the
// choice as the statement makes it, and row by row forced by update events), each matched row
// changed exactly once whatever SET does to the order or the condition, SET values computed from
// the row as it was, the update events and their veto, the errors with nothing written, and a
// failure part way outside and inside a transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SQLModifySupport.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/sql/VLMSQLInsert.h"
#include "engine/sql/VLMSQLModify.h"

using modify_test::SQLModifyTest;
using modify_test::TSqliteOracle;
using statement_test::MessageOf;
using statement_test::TFixedOwner;

namespace update_test {

struct TUpdateCase {
  const char* Text;
  bool Bulk;  // the mode the statement chooses without update events
  const char* SqliteText = nullptr;  // SQLite's text where it differs
};

class SQLUpdate : public SQLModifyTest {
 protected:
  void CompareWithSQLite(const TUpdateCase& c);
  std::string Garden() { return RowsBy("t", "id;a;b;s", "id"); }
  // Runs Text as one UPDATE statement made directly (not through the dispatcher), so that the
  // mode it chose can be read; answers RowsAffected and sets Bulk.
  int32_t RunUpdate(const std::string& Text, bool& Bulk) {
    TFixedOwner owner;
    owner.DatabaseName = GetParam().DatabaseName;
    owner.InMemory = !IsDisk();
    TVLMQuery query(nullptr);
    query.SetDatabaseName(GetParam().DatabaseName);
    TVLMLexer lexer(Text, nullptr);
    EXPECT_TRUE(lexer.GetNextCommand());
    auto statement = VLMMakeStatement<TVLMSQLUpdate>(&lexer, &query, &owner);
    bool readOnly = false;
    statement->ExecSQL(&query, true, false, readOnly);
    Bulk = statement->RanInBulk;
    return statement->RowsAffected;
  }
};


// Each statement on a fresh table: the chosen mode, and row by row under update events (which
// fire once per changed row), give SQLite's table and SQLite's count of changed rows.
void SQLUpdate::CompareWithSQLite(const TUpdateCase& c) {
  SCOPED_TRACE(c.Text);
  TSqliteOracle sqlite;
  MakeGarden(&sqlite);
  const int32_t changes = sqlite.Exec(c.SqliteText != nullptr ? c.SqliteText : c.Text);
  const std::string expected = sqlite.Rows("select id, a, b, s from t order by id");
  bool bulk = !c.Bulk;
  EXPECT_EQ(RunUpdate(c.Text, bulk), changes);
  EXPECT_EQ(bulk, c.Bulk);
  EXPECT_EQ(Garden(), expected);

  MakeGarden();
  int32_t events = 0;
  Database().AfterUpdateRecord = [&](TVLMDataSet*, const std::string&, const TVLMFieldValues&,
                                     const TVLMFieldValues&) { ++events; };
  // On a file this pass runs inside a transaction: one commit instead of one per row.
  if (IsDisk()) Run("start transaction");
  EXPECT_EQ(Run(c.Text), changes);
  if (IsDisk()) Run("commit");
  Database().AfterUpdateRecord = nullptr;
  EXPECT_EQ(events, changes);
  EXPECT_EQ(Garden(), expected);
}

TEST_P(SQLUpdate, ConstantValuesRunInBulk) {
  const TUpdateCase cases[] = {
      {"update t set b = 1 where a = 7", true},
      {"update t set b = 5, s = 'x' where a > 3", true},
      {"update t set b = 5 where 1 = 0", true},
      {"update t set b = null where id in (2, 4)", true},
  };
  for (const TUpdateCase& c : cases) CompareWithSQLite(c);
}

// Each matched row changed once, also when SET moves it forward in the index order of the scan
// (a + 1 on the indexed a) or out of the condition (a - 10); a = b, b = a swaps.
TEST_P(SQLUpdate, OtherValuesRunRowByRow) {
  const TUpdateCase cases[] = {
      {"update t set b = -b where b is not null", false},
      {"update t set a = a + 1 where a > 5", false},
      {"update t set a = a - 10 where a > 5", false},
      // The scan in the order of the index on a: each row moves forward in it.
      {"update t set a = a + 1 where a > 5 order by a", false, "update t set a = a + 1 where a > 5"},
      {"update t set a = a + 1 where a > 1 order by a", false, "update t set a = a + 1 where a > 1"},
      {"update t set a = 10 - a where a > 0 order by a", false, "update t set a = 10 - a"},
      {"update t set a = b, b = a", false},
      {"update t set s = s || '!' where s like 'p%'", false},
      {"update t set b = b + a where a between 2 and 6", false},
      {"update t set id = id + 100 where id > 6", false},
  };
  for (const TUpdateCase& c : cases) CompareWithSQLite(c);
}

// Sub-queries in WHERE and in SET, over the table being changed too: each is computed from the
// table as it was before the statement, as in SQLite.
TEST_P(SQLUpdate, SubQueriesSeeTheTableAsItWas) {
  const TUpdateCase cases[] = {
      {"update t set b = 0 where id in (select id from t where a > 5)", true},
      {"update t set b = b + 1 where a > (select avg(a) from t)", false},
      {"update t set a = a + 10 where a < (select max(a) from t) - 3", false},
      {"update t set b = (select max(b) from t) + a where a < 4", false},
      {"update t set b = (select count(*) from t where b is not null)", false},
  };
  for (const TUpdateCase& c : cases) CompareWithSQLite(c);
}

// A BLOB target forces row by row; the bytes arrive whole.
TEST_P(SQLUpdate, ABLOBTargetRunsRowByRow) {
  MakeGarden();
  bool bulk = true;
  EXPECT_EQ(RunUpdate("update t set p = 'seed\x01' where a < 3", bulk), 2);
  EXPECT_FALSE(bulk);
  TVLMTable& table = NewTable("t");
  table.SetIndexFieldNames("id");
  table.Open();
  std::string blobs;
  for (table.First(); !table.Eof(); table.Next())
    blobs += modify_test::BlobText(table, "p") + "|";
  EXPECT_EQ(blobs, "||||seed\x01||seed\x01||");
}

// The Before event sees each row once with its old and new values; a veto at the third row stops
// the statement with the event's message: the two rows before it stay changed (no statement
// rollback), the rest are untouched.
TEST_P(SQLUpdate, UpdateEventsAndTheirVeto) {
  MakeGarden();
  std::vector<std::string> seen;
  Database().BeforeUpdateRecord = [&](TVLMDataSet*, const std::string& table,
                                      const TVLMFieldValues& oldValues,
                                      const TVLMFieldValues& newValues, bool& abort) {
    auto text = [](const TVLMVariant* v) { return v->GetIsNull() ? "-" : v->GetDataAsString(); };
    seen.push_back(table + ":" + text(oldValues[0]) + ":" + text(oldValues[2]) + ">" +
                   text(newValues[2]));
    abort = seen.size() == 3;
  };
  EXPECT_EQ(Fails("update t set b = 0 where id <= 4"),
            "Update record is blocked by database event");
  Database().BeforeUpdateRecord = nullptr;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "t:1:10>0");
  EXPECT_EQ(seen[1], "t:2:20>0");
  EXPECT_EQ(Garden(),
            "1/3/0/pea 2/7/0/bean 3/6/-/leek 4/9/40/- 5/1/50/kale 6/8/60/pumpkin 7/2/70/onion "
            "8/5/80/parsnip");
}

// The record events of INSERT, UPDATE and DELETE (each row by row under the events) see the
// query that runs the statement as their table's SQLOwner; a change made directly through a
// table component has none.
TEST_P(SQLUpdate, RecordEventsSeeTheRunningQuery) {
  MakeGarden();
  TVLMQuery query(nullptr);
  query.SetDatabaseName(GetParam().DatabaseName);
  std::vector<std::string> owners;
  auto note = [&](const char* event, TVLMDataSet* sender) {
    const TDataSet* owner = sender->SQLOwner();
    owners.push_back(std::string(event) +
                     (owner == &query ? ":query" : owner == nullptr ? ":none" : ":other"));
  };
  Database().BeforeInsertRecord = [&](TVLMDataSet* sender, const std::string&,
                                      const TVLMFieldValues&, bool&) { note("ins", sender); };
  Database().AfterUpdateRecord = [&](TVLMDataSet* sender, const std::string&,
                                     const TVLMFieldValues&,
                                     const TVLMFieldValues&) { note("upd", sender); };
  Database().BeforeDeleteRecord = [&](TVLMDataSet* sender, const std::string&,
                                      const TVLMFieldValues&, bool&) { note("del", sender); };
  for (const char* text : {"insert into t (id, a) values (9, 4)",
                           "update t set b = 1 where a = 4", "delete from t where id = 9"}) {
    query.SQL().SetText(text);
    query.ExecSQL();
  }
  TVLMTable& table = NewTable("t");
  table.Open();
  table.Insert();
  table.FieldByName("id")->SetAsInteger(10);
  table.Post();
  table.Edit();
  table.FieldByName("a")->SetAsInteger(11);
  table.Post();
  table.Delete();
  table.Close();
  Database().BeforeInsertRecord = nullptr;
  Database().AfterUpdateRecord = nullptr;
  Database().BeforeDeleteRecord = nullptr;
  EXPECT_EQ(owners, (std::vector<std::string>{"ins:query", "upd:query", "del:query", "ins:none",
                                              "upd:none", "del:none"}));
}

// Errors while parsing or running: each with its code, text and position, nothing changed.
TEST_P(SQLUpdate, ErrorsWriteNothing) {
  MakeGarden();
  const std::string before = Garden();
  struct Case {
    const char* Text;
    const char* Message;
  };
  const Case cases[] = {
      {"update", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30161"},
      {"update = set a = 1",
       "Table name expected, but '=' found at line 1, column 8 - Native error: 30217"},
      {"update memory = set a = 1",
       "Table name expected, but '=' found at line 1, column 15 - Native error: 30218"},
      {"update t password x set a = 1",
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, "
       "column 19 - Native error: 30219"},
      {"update t a = 1", "Token 'SET' expected, but 'a' found at line 1, column 10 - Native "
                         "error: 30220"},
      {"update t set a 1", "Token '=' expected, but '1' found at line 1, column 16 - Native "
                           "error: 30221"},
      {"update t set a = 1 b = 2",
       "Token ',' expected, but 'b' found at line 1, column 20 - Native error: 30222"},
      {"update t set a = 1,",
       "Unexpected end of SQL command found at line 1, column 19 - Native error: 30223"},
      {"update t set a = , b = 1",
       "Error parsing parameter ',' at line 1, column 18 - Native error: 30357"},
      {"update t set zz = 1 where a = 7", "Cannot find field zz in table t - Native error: 11590"},
      {"update t set a = 1 where", ""},
      {"update t set a = 1 where a = 1 union select * from t",
       "Unexpected token 'union' found at line 1, column 32 - Native error: 30387"},
      {"update t set b = 1 where a = 7 order by s",
       "Cannot change the rows of a query result that is not a single stored table (a join, "
       "grouping, DISTINCT or an order without an index copies the rows) - Native error: 30225"},
      {"update t set b = 'many' where a = 7", ""},
      {"update nosuch set b = 1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string message = Fails(c.Text);
    if (*c.Message != '\0')
      EXPECT_EQ(message, c.Message);
    else
      EXPECT_NE(message, "");
    EXPECT_EQ(Garden(), before);
  }
}

// A unique key broken at the fifth of ten rows: outside a transaction the four rows before it
// stay changed; inside one, ROLLBACK takes them back.
TEST_P(SQLUpdate, AFailureAtTheFifthRow) {
  Run("create table k (id integer, u integer)");
  Run("create unique index byU on k (u)");
  Run("create index kId on k (id)");
  for (int32_t id = 1; id <= 10; ++id)
    Run("insert into k values (" + std::to_string(id) + ", " + std::to_string(id * 10) + ")");
  Run("insert into k values (11, 55)");
  const char* update = "update k set u = u / 10 * 11 where id <= 10";
  const std::string message = Fails(update);
  EXPECT_NE(message, "");
  EXPECT_EQ(RowsBy("k", "u", "id"), "11 22 33 44 50 60 70 80 90 100 55");
  if (!IsDisk()) return;
  Run("update k set u = id * 10 where id <= 10");
  Run("start transaction");
  EXPECT_EQ(Fails(update), message);
  EXPECT_TRUE(Database().InTransaction());
  Run("rollback");
  EXPECT_EQ(RowsBy("k", "u", "id"), "10 20 30 40 50 60 70 80 90 100 55");
}

// A statement made on a command without tokens (the dispatcher never makes one) raises its own
// blank error.
TEST(SQLModifyParse, BlankCommands) {
  TFixedOwner owner;
  TVLMLexer lexer("", nullptr);
  EXPECT_FALSE(lexer.GetNextCommand());
  EXPECT_EQ(MessageOf([&] { VLMMakeStatement<TVLMSQLInsert>(&lexer, nullptr, &owner); }),
            "Blank SQL command - Native error: 30204");
  EXPECT_EQ(MessageOf([&] { VLMMakeStatement<TVLMSQLUpdate>(&lexer, nullptr, &owner); }),
            "Blank SQL command - Native error: 30216");
  EXPECT_EQ(MessageOf([&] { VLMMakeStatement<TVLMSQLDelete>(&lexer, nullptr, &owner); }),
            "Unexpected end of SQL command found at line 0, column 0 - Native error: 30224");
}

INSTANTIATE_TEST_SUITE_P(Stores, SQLUpdate, ::testing::ValuesIn(modify_test::kModifyStores),
                         modify_test::ModifyStoreName);

}  // namespace update_test
