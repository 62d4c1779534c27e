// Helpers of the INSERT, UPDATE and DELETE tests: a fixture on MEMORY, a plain and an encrypted
// database file (the consistency checker after each disk case) that runs SQL texts through a
// query component and reads tables back as text; SQLite running the same statements as the
// oracle of the final table contents; and a child process that reads a table of the file through
// a database component of its own.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SQLStatementSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"
#include "platform/Classes.h"
#include "tests/engine/access/TableTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace modify_test {

inline const table_test::Store kModifyStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"PlainFile", "Garden", TVLMEngineKind::Disk, false},
    {"EncryptedFile", "Garden", TVLMEngineKind::Disk, true},
};

inline std::string ModifyStoreName(const ::testing::TestParamInfo<table_test::Store>& Info) {
  return Info.param.Name;
}

// The rows of a table component as text, each field "-" for NULL.
inline std::string TableRows(TVLMTable& Table, const std::string& Fields) {
  return table_test::Rows(Table, Fields);
}

// The whole content of a BLOB or memo field of Table's current record.
inline std::string BlobText(TVLMDataSet& Table, const std::string& Name) {
  TField& field = *Table.FieldByName(Name);
  std::unique_ptr<TStream> stream = Table.CreateBlobStream(field, bmRead);
  std::string text(static_cast<size_t>(stream->GetSize()), '\0');
  if (!text.empty()) stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
  return text;
}

class TSqliteOracle;

class SQLModifyTest : public table_test::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    BeforeOpen();
    VLMRegisterSQLProcessor();
    // Conditions the cursors parse themselves (an IN sub-query's look-up) take the SQL
    // expressions too.
    VLMRegisterSQLExpressions();
    Database();
  }
  // Runs after the store's file is made, before this process opens it (a child process that
  // shares the file starts here).
  virtual void BeforeOpen() {}
  void TearDown() override {
    TableTest::TearDown();
    VLMSetSQLProcessorFactory(nullptr);
    VLMSetExpressionFactory(nullptr);
  }

  // Runs Text through a query component on the store's database; Setup may fill its
  // parameters. Returns the query's RowsAffected.
  int32_t Run(const std::string& Text,
              const std::function<void(TVLMQuery&)>& Setup = nullptr) {
    TVLMQuery query(nullptr);
    query.SetDatabaseName(GetParam().DatabaseName);
    query.SQL().SetText(Text);
    if (Setup) Setup(query);
    query.ExecSQL();
    return query.RowsAffected();
  }
  // The message of what running Text raises ("" when nothing): the engine's error or the
  // class library's database error.
  std::string Fails(const std::string& Text) {
    try {
      Run(Text);
    } catch (const EVLMException& e) {
      return e.Message();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // The rows of table Name (fields ";"-separated) as a fresh component reads them.
  std::string Rows(const std::string& Name, const std::string& Fields) {
    TVLMTable& table = NewTable(Name);
    table.Open();
    std::string rows = table_test::Rows(table, Fields);
    table.Close();
    return rows;
  }
  // The same in the order of IndexFieldNames.
  std::string RowsBy(const std::string& Name, const std::string& Fields,
                     const std::string& IndexFieldNames) {
    TVLMTable& table = NewTable(Name);
    table.SetIndexFieldNames(IndexFieldNames);
    table.Open();
    std::string rows = table_test::Rows(table, Fields);
    table.Close();
    return rows;
  }
  // Table "t" (id, a, b, s, p BLOB) with eight rows, an index on a and a unique one on id,
  // made by SQL (a table "t" there already is emptied first); SQLite gets the same table and
  // rows when given.
  void MakeGarden(TSqliteOracle* Sqlite = nullptr);
  void Reopen() {
    FTables.clear();
    FDatabase->Close();
    FDatabase->Open();
  }
};

// SQLite in memory, running the same statements; its rows read as table_test::Rows writes them.
class TSqliteOracle {
 public:
  TSqliteOracle() { EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK); }
  ~TSqliteOracle() { sqlite3_close(FDb); }
  TSqliteOracle(const TSqliteOracle&) = delete;
  TSqliteOracle& operator=(const TSqliteOracle&) = delete;

  // Runs Sql; the number of rows it changed (-1 when SQLite refuses it).
  int32_t Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      sqlite3_free(error);
      return -1;
    }
    return sqlite3_changes(FDb);
  }
  // The rows of Select, each "v1/v2/..." ("-" for NULL), separated by blanks; a REAL without a
  // fraction is written as an integer.
  std::string Rows(const std::string& Select) {
    std::string text;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Select.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "SQLite cannot prepare " << Select << ": " << sqlite3_errmsg(FDb);
      return text;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        std::string value;
        if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
          value = "-";
        } else {
          const unsigned char* chars = sqlite3_column_text(statement, i);
          value = chars != nullptr ? reinterpret_cast<const char*>(chars) : "";
        }
        row += (i == 0 ? "" : "/") + value;
      }
      text += (text.empty() ? "" : " ") + row;
    }
    sqlite3_finalize(statement);
    return text;
  }

 private:
  sqlite3* FDb = nullptr;
};

inline const char* const kGardenRows[] = {
    "(1, 3, 10, 'pea')",   "(2, 7, 20, 'bean')",   "(3, 6, null, 'leek')",
    "(4, 9, 40, null)",    "(5, 1, 50, 'kale')",   "(6, 8, 60, 'pumpkin')",
    "(7, 2, 70, 'onion')", "(8, 5, 80, 'parsnip')"};

inline void SQLModifyTest::MakeGarden(TSqliteOracle* Sqlite) {
  const char* create = "create table t (id integer, a integer, b integer, s varchar(12), p blob)";
  if (NewTable("t").Exists()) {
    Run("delete from t");
  } else {
    Run(create);
    Run("create index byA on t (a)");
    Run("create unique index byId on t (id)");
  }
  if (Sqlite != nullptr) {
    EXPECT_EQ(Sqlite->Exec(create), 0);
    EXPECT_EQ(Sqlite->Exec("create index byA on t (a)"), 0);
  }
  // On a file the rows go in with one commit.
  if (IsDisk()) Run("start transaction");
  for (const char* row : kGardenRows) {
    const std::string insert = std::string("insert into t (id, a, b, s) values ") + row;
    Run(insert);
    if (Sqlite != nullptr) {
      EXPECT_EQ(Sqlite->Exec(insert), 1);
    }
  }
  if (IsDisk()) Run("commit");
}

// A child process's side that reads the rows of a table of database file FileName through a
// session and a database component of its own: "rows TABLE FIELDS" answers table_test::Rows of
// it, in the order of INDEXFIELDS when given ("rows TABLE FIELDS [INDEXFIELDS]"; "E:" and the
// error when the table cannot be read now).
inline test_support::ChildPeer::Handler TableReadingPeer(const std::string& FileName,
                                                         const std::string& Password) {
  auto form = std::make_shared<std::unique_ptr<TComponent>>();
  return [form, FileName, Password](const std::string& command) -> std::string {
    if (*form == nullptr) {
      *form = std::make_unique<TComponent>(nullptr);
      access_test::OpenSessionDatabase(form->get(), "PEER", "PeerGarden", FileName, Password);
    }
    const size_t blank = command.find(' ', 5);
    if (command.rfind("rows ", 0) != 0 || blank == std::string::npos) return "E:unknown command";
    const size_t second = command.find(' ', blank + 1);
    TVLMTable table(nullptr);
    table.SetSessionName("PEER");
    table.SetDatabaseName("PeerGarden");
    table.SetTableName(command.substr(5, blank - 5));
    if (second != std::string::npos) table.SetIndexFieldNames(command.substr(second + 1));
    table.Open();
    return table_test::Rows(table, command.substr(blank + 1, second - blank - 1));
  };
}

}  // namespace modify_test
