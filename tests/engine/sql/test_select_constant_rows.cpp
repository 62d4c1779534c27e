// A select whose shown columns read no field of its one table ("select lastautoinc(t, k) k from
// t", "select 1 + 2 c from t") gives one row per record of the table without reading the
// records. Each statement is compared with the same statement made to read every record (a
// column of the row beside it, or a filter every row passes, which take the copy that reads the
// records), and, where the dialect is common, with SQLite over the same rows: empty tables, NULL
// values, rows over many pages, the session's own uncommitted inserts and deletes, and another
// process's committed inserts; MEMORY tables and disk files plain and Blowfish/CTS, the checker
// after each disk case.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/sql/AOTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace select_constant_rows_test {

enum class TStore { Memory, Plain, Blowfish };

constexpr char kPassword[] = "Sb7-qWm2#Lr9xTe4!Kd8vNa5&Hc1zYp6";

std::string StoreName(TStore Store) {
  switch (Store) {
    case TStore::Memory:
      return "Memory";
    case TStore::Plain:
      return "Plain";
    default:
      return "Blowfish";
  }
}

// The rows of Text, each its first Columns columns joined by "|" (NULL "-"), rows by " / ".
std::string Rows(TVLMQuery& Query, const std::string& Text, int32_t Columns) {
  Query.Close();
  Query.SQL().SetText(Text);
  Query.Open();
  std::string rows;
  for (Query.First(); !Query.Eof(); Query.Next()) {
    std::string row;
    for (int32_t i = 0; i < Columns; ++i) {
      TField& field = *Query.Fields()[i];
      row += (i == 0 ? "" : "|") + (field.IsNull() ? std::string("-") : field.AsString());
    }
    rows += (rows.empty() ? "" : " / ") + row;
  }
  Query.Close();
  return rows;
}

// The number of rows in a text of Rows.
int32_t RowCount(const std::string& Rows) {
  if (Rows.empty()) return 0;
  int32_t count = 1;
  for (size_t at = Rows.find(" / "); at != std::string::npos; at = Rows.find(" / ", at + 3))
    ++count;
  return count;
}

// SQLite's rows of Text in the same form.
std::string SqliteRows(sqlite3* Db, const std::string& Text) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(Db, Text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "SQLite: " << sqlite3_errmsg(Db) << " in " << Text;
    return "";
  }
  std::string rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      row += (i == 0 ? "" : "|") +
             (text == nullptr ? std::string("-") : std::string(reinterpret_cast<const char*>(text)));
    }
    rows += (rows.empty() ? "" : " / ") + row;
  }
  sqlite3_finalize(statement);
  return rows;
}

class SelectConstantRows : public access_test::AccessTest,
                           public ::testing::WithParamInterface<TStore> {
 protected:
  void SetUp() override {
    VLMRegisterSQLProcessor();
    VLMRegisterSQLExpressions();
    ASSERT_EQ(sqlite3_open(":memory:", &FSqlite), SQLITE_OK);
    if (GetParam() == TStore::Memory) {
      FName = "MEMORY";
    } else {
      FFile = Path("constant.vdb");
      FName = "Constant";
      FDatabase = OpenNewFile("constant.vdb", FName,
                              GetParam() == TStore::Blowfish ? kPassword : nullptr);
    }
    FQuery = std::make_unique<TVLMQuery>(nullptr);
    FQuery->SetDatabaseName(FName);
    FQuery->SetParamCheck(false);
    Exec("create table seeds (id autoinc, k integer, name varchar(10))");
    Exec("create table none_here (id autoinc, k integer)");
    Sqlite("create table seeds (id integer primary key, k integer, name varchar(10))");
    Sqlite("create table none_here (id integer primary key, k integer)");
  }
  void TearDown() override {
    if (FName == "MEMORY") {
      Exec("drop table seeds");
      Exec("drop table none_here");
    }
    FQuery.reset();
    if (FDatabase != nullptr) ao_test::CheckAndCloseDatabase(FDatabase);
    sqlite3_close(FSqlite);
    VLMSetSQLProcessorFactory(nullptr);
    VLMSetExpressionFactory(nullptr);
  }

  void Exec(const std::string& Text) {
    FQuery->Close();
    FQuery->SQL().SetText(Text);
    FQuery->ExecSQL();
  }
  void Sqlite(const std::string& Text) {
    char* error = nullptr;
    if (sqlite3_exec(FSqlite, Text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << "SQLite: " << (error != nullptr ? error : "?") << " in " << Text;
      sqlite3_free(error);
    }
  }
  // Rows first .. last into seeds on both engines; every third k NULL, every fifth name NULL.
  void AddRows(int32_t First, int32_t Last) {
    for (int32_t i = First; i <= Last; ++i) {
      const std::string k = i % 3 == 0 ? "null" : std::to_string(i % 7);
      const std::string name = i % 5 == 0 ? "null" : "'n" + std::to_string(i) + "'";
      Exec("insert into seeds(k, name) values(" + k + ", " + name + ")");
      Sqlite("insert into seeds(id, k, name) values(" + std::to_string(i) + ", " + k + ", " +
             name + ")");
    }
  }

  struct TCase {
    const char* Text;     // reads no field of its table
    int32_t Columns;      // its columns
    const char* Reading;  // the same rows, read record by record (the columns first)
    bool Common;          // SQLite speaks it
  };
  // Every case on the engine against the reading statement and, where common, SQLite.
  void ExpectCases(const std::string& Stage, bool WithSqlite) {
    const TCase cases[] = {
        {"select 1 + 2 c from seeds", 1, "select 1 + 2 c, k from seeds", true},
        {"select 'x' a, null b, 4 * 5 c from seeds", 3,
         "select 'x' a, null b, 4 * 5 c from seeds where k is null or k is not null", true},
        {"select lastautoinc(seeds, id) k from seeds", 1,
         "select lastautoinc(seeds, id) k, name from seeds", false},
        // Values the result's fields store under another type than the value's own (a
        // fraction, a negative, texts made and cast, narrow integers): every row as the first one.
        {"select 2.5 f, -7 n, 'ab' || 'cd' t, cast(42 as string) s from seeds", 4,
         "select 2.5 f, -7 n, 'ab' || 'cd' t, cast(42 as string) s, k from seeds", false},
        {"select 1 + 2.25 g, cast(9 as smallint) x, cast(-42.5 as integer) i from seeds", 3,
         "select 1 + 2.25 g, cast(9 as smallint) x, cast(-42.5 as integer) i, name from seeds",
         false},
        {"select 7 c from none_here", 1, "select 7 c, k from none_here", true},
        {"select lastautoinc(none_here, id) k from none_here", 1,
         "select lastautoinc(none_here, id) k, id from none_here", false},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(Stage + ": " + c.Text);
      const std::string rows = Rows(*FQuery, c.Text, c.Columns);
      EXPECT_EQ(rows, Rows(*FQuery, c.Reading, c.Columns));
      if (WithSqlite && c.Common) {
        EXPECT_EQ(rows, SqliteRows(FSqlite, c.Text));
      }
    }
  }

  sqlite3* FSqlite = nullptr;
  std::string FName;
  std::string FFile;
  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<TVLMQuery> FQuery;
};

TEST_P(SelectConstantRows, OneRowPerRecordAsTheCopyAndSQLiteGiveThem) {
  ExpectCases("empty", true);
  AddRows(1, 1);
  ExpectCases("one row", true);
  // Over many pages of a disk table.
  AddRows(2, 700);
  ExpectCases("700 rows", true);
  Exec("delete from seeds where k = 2");
  Sqlite("delete from seeds where k = 2");
  ExpectCases("after a delete", true);
}

TEST_P(SelectConstantRows, TheSessionsOwnChangesCountInATransaction) {
  if (GetParam() == TStore::Memory) GTEST_SKIP() << "MEMORY tables have no transactions";
  AddRows(1, 40);
  FDatabase->StartTransaction();
  Exec("insert into seeds(k, name) values(1, 'new')");
  Exec("delete from seeds where k = 3");
  ExpectCases("in the transaction", false);
  EXPECT_EQ(RowCount(Rows(*FQuery, "select 1 c from seeds", 1)), 40 + 1 - 4);
  FDatabase->Rollback();
  ExpectCases("rolled back", true);
}

TEST_P(SelectConstantRows, AnotherProcessesCommittedRowsCount) {
  if (GetParam() == TStore::Memory) GTEST_SKIP() << "MEMORY tables are not shared";
  AddRows(1, 30);
  // The peer starts while this process has the file closed: it opens its own.
  FQuery->Close();
  FDatabase->Close();
  const std::string file = FFile;
  const bool keyed = GetParam() == TStore::Blowfish;
  auto form = std::make_shared<std::unique_ptr<TComponent>>();
  test_support::ChildPeer peer([form, file, keyed](const std::string& Command) -> std::string {
    if (Command == "open") {
      *form = std::make_unique<TComponent>(nullptr);
      auto* session = NewComponent<TVLMSession>(form->get());
      session->SetSessionName("PEER");
      session->Open();
      auto* database = NewComponent<TVLMDatabase>(form->get());
      database->SetSessionName("PEER");
      database->SetDatabaseName("Peer");
      database->SetDatabaseFileName(file);
      if (keyed) database->CryptoParams().SetPassword(kPassword);
      database->Open();
      return "1";
    }
    if (Command == "close") {
      form->reset();
      return "1";
    }
    TVLMQuery query(nullptr);
    query.SetSessionName("PEER");
    query.SetDatabaseName("Peer");
    query.SetParamCheck(false);
    for (int i = 0; i < std::stoi(Command); ++i) {
      query.SQL().SetText("insert into seeds(k, name) values(9, 'peer')");
      query.ExecSQL();
    }
    return "1";
  });
  FDatabase->Open();
  ASSERT_EQ(peer.Ask("open"), "1");
  // A key of this session's own to read back.
  AddRows(31, 31);
  ExpectCases("before the other process's inserts", true);
  ASSERT_EQ(peer.Ask("25"), "1");
  ExpectCases("after the other process's inserts", false);
  EXPECT_EQ(RowCount(Rows(*FQuery, "select 1 c from seeds", 1)), 56);
  EXPECT_EQ(peer.Ask("close"), "1");
}

// The rows after the first are stored as one run of the first row's record, where its store
// kept its values (or gave LASTAUTOINC's integer the field's integer type): at the counts where
// the run is shortest (one more row) and where it passes the length of a run in records (512),
// as many rows as records, each as the reading statement gives it.
TEST_P(SelectConstantRows, EveryRowAsTheFirstAtCountsAroundARun) {
  const TCase cases[] = {
      {"select lastautoinc(seeds, id) k, 'ab' t, null n from seeds", 3,
       "select lastautoinc(seeds, id) k, 'ab' t, null n, name from seeds", false},
      {"select 2.5 f, -7 n, 'x' t from seeds", 3, "select 2.5 f, -7 n, 'x' t, k from seeds",
       false},
  };
  const int32_t counts[] = {2, 3, 513, 514};
  int32_t added = 0;
  for (int32_t count : counts) {
    AddRows(added + 1, count);
    added = count;
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(count) + " rows: " + c.Text);
      const std::string rows = Rows(*FQuery, c.Text, c.Columns);
      EXPECT_EQ(RowCount(rows), count);
      EXPECT_EQ(rows, Rows(*FQuery, c.Reading, c.Columns));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectConstantRows,
                         ::testing::Values(TStore::Memory, TStore::Plain, TStore::Blowfish),
                         [](const ::testing::TestParamInfo<TStore>& Info) {
                           return StoreName(Info.param);
                         });

}  // namespace select_constant_rows_test
