// INSERT through a query component on MEMORY, a plain and an encrypted database file: values by
// name and by position, every field type stored and read back, RowsAffected, the insert events
// and their veto, the parse and run errors with nothing written, scripts failing part way, and
// transactions around INSERT seen from another process. SQLite runs the same statements where
// both speak them and the final tables are compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "SQLModifySupport.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "platform/DateTime.h"
#include "tests/support/ChildPeer.h"

using modify_test::SQLModifyTest;
using statement_test::MessageOf;
using statement_test::TFixedOwner;

namespace insert_test {

class SQLInsert : public SQLModifyTest {
 protected:
  void MakeBed() { Run("CREATE TABLE bed (a INTEGER, b VARCHAR(10), c INTEGER)"); }
};

TEST_P(SQLInsert, ValuesByNameByPositionAndInScripts) {
  MakeBed();
  EXPECT_EQ(Run("insert into bed (a, b) values (1, 'x')"), 1);
  EXPECT_EQ(Run("INSERT INTO bed (c, b, a) VALUES (30, 'y', 2 + 1)"), 1);
  EXPECT_EQ(Run("insert into bed values (4, 'z')"), 1);  // the first two fields, in order
  EXPECT_EQ(Run("insert into [bed] (\"a\") values (null)"), 1);
  EXPECT_EQ(Run("insert into bed (a) values (5); insert into bed (a,c) values (6,7)"), 2);
  EXPECT_EQ(Run("insert into bed password 'unused' (a) values (-8)"), 1);
  EXPECT_EQ(Rows("bed", "a;b;c"), "1/x/- 3/y/30 4/z/- -/-/- 5/-/- 6/-/7 -8/-/-");
}

// The same statements in SQLite give the same table.
TEST_P(SQLInsert, TheSameTableAsSQLite) {
  const std::vector<std::string> statements = {
      "insert into bed (a, b) values (1, 'x')",
      "insert into bed (c, b, a) values (30, 'y', 2 + 1)",
      "insert into bed values (4, 'z', -4)",
      "insert into bed (b) values ('it''s')",
      "insert into bed (a, c) values (7 * 6, 100 - 1)",
      "insert into bed (b, a) values ('a' || 'b', null)",
      "insert into bed (a, b, c) values (-2147483648, '', 2147483647)",
  };
  MakeBed();
  modify_test::TSqliteOracle sqlite;
  ASSERT_EQ(sqlite.Exec("CREATE TABLE bed (a INTEGER, b VARCHAR(10), c INTEGER)"), 0);
  for (const std::string& statement : statements) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(Run(statement), sqlite.Exec(statement));
  }
  // An empty text is NULL in this engine's 8-bit text fields; SQLite keeps it empty.
  std::string expected = sqlite.Rows("select a, b, c from bed");
  const std::string empty = "-2147483648//2147483647";
  ASSERT_NE(expected.find(empty), std::string::npos);
  expected.replace(expected.find(empty), empty.size(), "-2147483648/-/2147483647");
  EXPECT_EQ(Rows("bed", "a;b;c"), expected);
}

// Each field type through INSERT and back: dates at both epochs and in year 1, times,
// date-times, BLOBs with zero bytes and empty, memos empty and of one character, the 64-bit
// extremes, NULL, texts at their field size; read back through a table component and through
// SELECT, posted and (on a file) reopened.
TEST_P(SQLInsert, EveryFieldTypeRoundTrip) {
  Run("CREATE TABLE kinds (id INTEGER, d DATE, t TIME, dt DATETIME, ts TIMESTAMP, b BLOB, "
      "m MEMO, big LARGEINT, s VARCHAR(5), ch CHAR(3), f FLOAT, ok BOOLEAN, raw BYTES(3))");
  const std::string blob("\0\x01\xff\0zero", 8);
  const TDateTime year1 = EncodeDate(1, 1, 1);
  const TDateTime unix = EncodeDate(1970, 1, 1);
  const TDateTime noon = EncodeTime(12, 30, 15, 250);
  const char* text =
      "insert into kinds (id, d, t, dt, ts, b, m, big, s, ch, f, ok, raw) "
      "values (:id, :d, :t, :dt, :ts, :b, :m, :big, :s, :ch, :f, :ok, :raw)";
  auto row = [&](int32_t id, TDateTime d, TDateTime t, TDateTime dt, const std::string& b,
                 const std::string& m, int64_t big, const std::string& s) {
    return Run(text, [&](TVLMQuery& q) {
      q.ParamByName("id")->SetAsInteger(id);
      q.ParamByName("d")->SetAsDate(d);
      q.ParamByName("t")->SetAsTime(t);
      q.ParamByName("dt")->SetAsDateTime(dt);
      q.ParamByName("ts")->SetAsDateTime(dt);
      q.ParamByName("b")->SetAsBlob(b);
      q.ParamByName("m")->SetAsMemo(m);
      q.ParamByName("big")->SetAsLargeInt(big);
      q.ParamByName("s")->SetAsString(s);
      q.ParamByName("ch")->SetAsString(s.substr(0, 3));
      q.ParamByName("f")->SetAsFloat(-0.5);
      q.ParamByName("ok")->SetAsBoolean(id == 1);
      q.ParamByName("raw")->SetAsString("ab");
    });
  };
  EXPECT_EQ(row(1, year1, 0, year1 + noon, blob, "x", std::numeric_limits<int64_t>::min(),
                "abcde"),
            1);
  EXPECT_EQ(row(2, 0, noon, unix + noon, "", "", std::numeric_limits<int64_t>::max(), "v"), 1);
  EXPECT_EQ(Run("insert into kinds values (3, null, null, null, null, null, null, null, null, "
                "null, null, null, null)"),
            1);
  EXPECT_EQ(Run("insert into kinds (id, big, s, m) values (4, 9223372036854775807, 'fghij', "
                "'memo text')"),
            1);

  auto check = [&](TVLMDataSet& read) {
    read.First();
    EXPECT_EQ(read.FieldByName("d")->AsDateTime(), year1);
    EXPECT_EQ(read.FieldByName("t")->AsDateTime(), 0);
    EXPECT_EQ(read.FieldByName("dt")->AsDateTime(), year1 + noon);
    EXPECT_EQ(read.FieldByName("ts")->AsDateTime(), year1 + noon);
    EXPECT_EQ(modify_test::BlobText(read, "b"), blob);
    EXPECT_EQ(read.FieldByName("m")->AsString(), "x");
    EXPECT_EQ(read.FieldByName("big")->AsLargeInt(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(read.FieldByName("s")->AsString(), "abcde");
    EXPECT_EQ(read.FieldByName("ch")->AsString(), "abc");
    EXPECT_EQ(read.FieldByName("f")->AsFloat(), -0.5);
    EXPECT_TRUE(read.FieldByName("ok")->AsBoolean());
    uint8_t raw[3] = {9, 9, 9};
    ASSERT_TRUE(read.FieldByName("raw")->GetData(raw));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 3), std::string("ab\0", 3));
    read.Next();
    EXPECT_EQ(read.FieldByName("d")->AsDateTime(), 0);
    EXPECT_EQ(read.FieldByName("t")->AsDateTime(), noon);
    EXPECT_EQ(read.FieldByName("dt")->AsDateTime(), unix + noon);
    EXPECT_TRUE(read.FieldByName("b")->IsNull());
    EXPECT_TRUE(read.FieldByName("m")->IsNull());
    EXPECT_EQ(read.FieldByName("big")->AsLargeInt(), std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(read.FieldByName("ok")->AsBoolean());
    read.Next();
    EXPECT_EQ(read.FieldByName("id")->AsInteger(), 3);
    for (const char* name : {"d", "t", "dt", "ts", "b", "m", "big", "s", "ch", "f", "ok", "raw"})
      EXPECT_TRUE(read.FieldByName(name)->IsNull()) << name;
    read.Next();
    EXPECT_EQ(read.FieldByName("big")->AsLargeInt(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(read.FieldByName("m")->AsString(), "memo text");
    read.Next();
    EXPECT_TRUE(read.Eof());
  };
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "posted" : "reopened");
    TVLMTable& table = NewTable("kinds");
    table.Open();
    check(table);
    table.Close();
    // The same rows through SELECT, read from its result set.
    TVLMQuery query(nullptr);
    query.SetDatabaseName(GetParam().DatabaseName);
    query.SQL().SetText("select * from kinds");
    query.Open();
    check(query);
    query.Close();
    if (!IsDisk()) break;
    Reopen();
  }
}

// The record events of the database component fire once per INSERT; a Before event's veto stops
// the statement with its message and writes nothing.
TEST_P(SQLInsert, InsertEventsAndTheirVeto) {
  MakeBed();
  int32_t before = 0, after = 0;
  std::string seen;
  bool veto = false;
  Database().BeforeInsertRecord = [&](TVLMDataSet*, const std::string& table,
                                      const TVLMFieldValues& values, bool& abort) {
    ++before;
    seen = table + ":" + values[0]->GetDataAsString() + ":" +
           (values[1]->GetIsNull() ? "-" : values[1]->GetDataAsString());
    abort = veto;
  };
  Database().AfterInsertRecord = [&](TVLMDataSet*, const std::string&, const TVLMFieldValues&) {
    ++after;
  };
  EXPECT_EQ(Run("insert into bed (b, a) values ('pea', 7)"), 1);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(seen, "bed:7:pea");
  veto = true;
  EXPECT_EQ(Fails("insert into bed (a) values (8)"), "Insert record is blocked by database event");
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Rows("bed", "a;b"), "7/pea");
  Database().BeforeInsertRecord = nullptr;
  Database().AfterInsertRecord = nullptr;
}

// Statements that fail while running raise and leave the table as it was.
TEST_P(SQLInsert, FailuresWhileRunningWriteNothing) {
  MakeBed();
  Run("create unique index byA on bed (a)");
  Run("insert into bed values (1, 'one', 1)");
  const std::string before = Rows("bed", "a;b;c");
  struct Case {
    const char* Text;
    const char* Part;  // a part of the message
  };
  const Case cases[] = {
      {"insert into bed (a, zz) values (2, 2)", "zz"},
      {"insert into bed values (2, 'two', 2, 2)",
       "4 values for table bed of 3 fields - Native error: 30395"},
      {"insert into nosuchbed values (2)", ""},
      {"insert into bed (a) values ('many')", "'a'"},
      {"insert into bed (b) values ('longer than ten')",
       "String value too long, size (bytes) = 15, maximum size (bytes) = 10 - Native error: "
       "30360"},
      {"insert into bed (b) values ('ten chars!' || 'x')", "30360"},
      {"insert into bed values (1, 'again', 1)", ""},
      {"insert into bed (a) values (2 / 0)", ""},
      {"insert into bed (a) values (b)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string message = Fails(c.Text);
    EXPECT_NE(message, "");
    EXPECT_NE(message.find(c.Part), std::string::npos) << message;
    EXPECT_EQ(Rows("bed", "a;b;c"), before);
  }
}

// A script of ten INSERTs whose fifth breaks the unique key: outside a transaction the four
// before it stay, the rest never run; inside one, ROLLBACK takes all of them back.
TEST_P(SQLInsert, AScriptFailingAtItsFifthRow) {
  MakeBed();
  Run("create unique index byA on bed (a)");
  Run("insert into bed (a) values (5)");
  auto script = [](int32_t base) {
    std::string text;
    for (int32_t i = 1; i <= 10; ++i)
      text += "insert into bed (a) values (" + std::to_string(i == 5 ? 5 : base + i) + ");";
    return text;
  };
  EXPECT_NE(Fails(script(100)), "");
  EXPECT_EQ(Rows("bed", "a"), "5 101 102 103 104");
  if (!IsDisk()) {
    // MEMORY keeps no transactions: START raises the database component's own error, and the
    // INSERT after it in the script does not run.
    const std::string refused = MessageOf([&] { Database().StartTransaction(); });
    EXPECT_NE(refused.find("10831"), std::string::npos) << refused;
    EXPECT_EQ(Fails("start transaction; insert into bed (a) values (300)"), refused);
    EXPECT_EQ(Rows("bed", "a"), "5 101 102 103 104");
    return;
  }
  Run("start transaction");
  EXPECT_NE(Fails(script(200)), "");
  EXPECT_TRUE(Database().InTransaction());
  Run("rollback");
  EXPECT_EQ(Rows("bed", "a"), "5 101 102 103 104");
}

// Every parse error with its code, text and position; a parse error runs nothing (the first
// statement of a failing script has run, the table holds only its row).
TEST_P(SQLInsert, ParseErrorsWriteNothing) {
  MakeBed();
  struct Case {
    const char* Text;
    const char* Message;
  };
  const Case cases[] = {
      {"insert", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30205"},
      {"insert bed values (1)",
       "Token 'INTO' expected, but 'bed' found at line 1, column 8 - Native error: 30206"},
      {"insert into", "Unexpected end of SQL command found at line 1, column 8 - Native error: 30161"},
      {"insert into = values (1)",
       "Table name expected, but '=' found at line 1, column 13 - Native error: 30207"},
      {"insert into memory (a) values (1)",
       "Table name expected, but '(' found at line 1, column 20 - Native error: 30208"},
      {"insert into bed", "Unexpected end of SQL command found at line 1, column 13 - Native error: 30209"},
      {"insert into bed password x values (1)",
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, "
       "column 26 - Native error: 30210"},
      {"insert into bed password 'p'",
       "Unexpected end of SQL command found at line 1, column 26 - Native error: 30211"},
      {"insert into bed (a, =) values (1, 2)",
       "Field name expected, but '=' found at line 1, column 21 - Native error:  2156"},
      {"insert into bed (a b) values (1)",
       "')' or ',' symbol expected, but 'b' found at line 1, column 20 - Native error: 30212"},
      {"insert into bed (a)",
       "Unexpected end of SQL command found at line 1, column 19 - Native error: 30213"},
      {"insert into bed values 1",
       "'(' symbol expected, but '1' found at line 1, column 24 - Native error: 30214"},
      {"insert into bed values ()",
       "Error parsing parameter ')' at line 1, column 25 - Native error: 30357"},
      {"insert into bed values (1, )",
       "Error parsing parameter ')' at line 1, column 28 - Native error: 30357"},
      {"insert into bed values (1 2)",
       "')' or ',' symbol expected, but '2' found at line 1, column 27 - Native error: 30215"},
      {"insert into bed (a, b)\n  values (1)",
       "2 columns named for 1 values at line 1, column 17 - Native error: 30391"},
      {"insert into bed (a) values (1, 2)",
       "1 columns named for 2 values at line 1, column 17 - Native error: 30391"},
      {"insert into bed values (1) (2)",
       "Unexpected token '(' found at line 1, column 28 - Native error: 30387"},
      {"insert into bed default values",
       "Unexpected token 'default' found at line 1, column 17 - Native error: 30387"},
      {"insert into bed (a) select a from bed",
       "A column list cannot be used with INSERT ... SELECT at line 1, column 17 - Native "
       "error: 30393"},
  };
  std::string rows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string message = c.Message;
    message.replace(message.find("line 1"), 6, "line 2");
    EXPECT_EQ(Fails(std::string("insert into bed (a) values (1);\n") + c.Text), message);
    rows += rows.empty() ? "1" : " 1";
    EXPECT_EQ(Rows("bed", "a"), rows);
  }
}

// INSERT ... SELECT copies the SELECT's rows, fields matched by name: RowsAffected is the rows
// added, the table as SQLite makes it (SQLite matches by position, so its texts name the
// columns); a SELECT of the target itself reads its rows before any is added; a copy that
// fails raises 11350 with the copy's log, the rows before the failing one staying.
TEST_P(SQLInsert, InsertFromSelect) {
  MakeBed();
  Run("create index bedA on bed (a)");
  Run("create table bed2 (a integer, b varchar(10), c integer)");
  modify_test::TSqliteOracle sqlite;
  ASSERT_EQ(sqlite.Exec("create table bed (a integer, b varchar(10), c integer)"), 0);
  ASSERT_EQ(sqlite.Exec("create table bed2 (a integer, b varchar(10), c integer)"), 0);
  for (const char* row : {"(1, 'pea', 10)", "(2, 'bean', 20)", "(3, null, 30)", "(4, 'kale', 40)"}) {
    const std::string insert = std::string("insert into bed values ") + row;
    Run(insert);
    sqlite.Exec(insert);
  }
  struct Case {
    const char* Text;
    const char* SqliteText;
  };
  const Case cases[] = {
      {"insert into bed2 select * from bed where a > 1", nullptr},
      {"insert into bed2 select c as a, b from bed where b is not null",
       "insert into bed2 (a, b) select c, b from bed where b is not null"},
      {"insert into bed select a + 10 as a, b, c from bed", "insert into bed select a + 10, b, c from bed"},
      {"insert into bed2 select * from bed where a > 100", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Run(c.Text), sqlite.Exec(c.SqliteText != nullptr ? c.SqliteText : c.Text));
  }
  EXPECT_EQ(RowsBy("bed", "a;b;c", "a"), sqlite.Rows("select a, b, c from bed order by a"));
  EXPECT_EQ(Rows("bed2", "a;b;c"), sqlite.Rows("select a, b, c from bed2"));

  Run("create unique index byA2 on bed2 (a)");
  const std::string before = Rows("bed2", "a");
  EXPECT_EQ(Run("insert into bed2 select a + 1000 as a from bed where a < 3"), 2);
  // The copy goes on past the refused row (the log lists it), so the other row is added.
  const std::string failed =
      Fails("insert into bed2 select a + 1000 as a from bed where a = 2 or a = 4");
  EXPECT_EQ(failed.rfind("Error - INSERT from SELECT failed, table name = bed2, error log: ", 0), 0u)
      << failed;
  EXPECT_NE(failed.find("30320"), std::string::npos) << failed;
  EXPECT_EQ(Rows("bed2", "a"), before + " 1001 1002 1004");
}

class SQLInsertOnDisk : public SQLInsert {
 protected:
  void BeforeOpen() override {
    FPeer = std::make_unique<test_support::ChildPeer>(modify_test::TableReadingPeer(
        FFile, GetParam().Encrypted ? table_test::kTablePassword : ""));
  }
  void TearDown() override {
    FPeer.reset();
    SQLInsert::TearDown();
  }
  std::unique_ptr<test_support::ChildPeer> FPeer;
};

// A rolled-back INSERT leaves no trace, for this process and for another one; a committed one
// (COMMIT NOFLUSH too) is there for both, also after reopening.
TEST_P(SQLInsertOnDisk, TransactionsSeenFromAnotherProcess) {
  MakeBed();
  Run("insert into bed (a) values (1)");
  test_support::ChildPeer& peer = *FPeer;
  EXPECT_EQ(peer.Ask("rows bed a"), "1");

  Run("start transaction; insert into bed (a) values (2); insert into bed (a, b) values (3, 'x')");
  EXPECT_EQ(Rows("bed", "a"), "1 2 3");
  // The other process sees the rows before the transaction, or is kept out until it ends.
  const std::string during = peer.Ask("rows bed a");
  EXPECT_TRUE(during == "1" || during.rfind("E:", 0) == 0) << during;
  Run("rollback");
  EXPECT_EQ(Rows("bed", "a"), "1");
  EXPECT_EQ(peer.Ask("rows bed a"), "1");

  EXPECT_EQ(Run("start transaction; insert into bed (a) values (4); commit noflush"), 1);
  EXPECT_EQ(peer.Ask("rows bed a"), "1 4");
  EXPECT_EQ(Run("start transaction; insert into bed (a) values (5); commit"), 1);
  EXPECT_EQ(peer.Ask("rows bed a;b"), "1/- 4/- 5/-");
  Reopen();
  EXPECT_EQ(Rows("bed", "a"), "1 4 5");
}

INSTANTIATE_TEST_SUITE_P(Stores, SQLInsertOnDisk,
                         ::testing::Values(modify_test::kModifyStores[1],
                                           modify_test::kModifyStores[2]),
                         modify_test::ModifyStoreName);

INSTANTIATE_TEST_SUITE_P(Stores, SQLInsert, ::testing::ValuesIn(modify_test::kModifyStores),
                         modify_test::ModifyStoreName);

}  // namespace insert_test
