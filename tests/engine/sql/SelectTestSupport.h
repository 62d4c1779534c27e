// Helpers of the SELECT tests: a fixture whose tables live in MEMORY or in a database file
// "Beds" of the default session (checked by the consistency checker at the end), SELECTs run
// through a query component with the SQL processor registered, their rows as text, the same
// tables loaded into SQLite (the oracle of the tables of statements), and the counters that show
// what a statement leaves behind: TEMP's tables and the tables' read locks.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AOTestSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableData.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "platform/Component.h"
#include "tests/support/ScratchFolder.h"

namespace select_test {

using ao_test::TColumnSpec;
using ao_test::TRow;

// Rows as text: fields joined by "|", rows by " / ", NULL "null".
using TRows = std::vector<std::string>;

inline std::string Joined(const TRows& Rows) {
  std::string text;
  for (const std::string& row : Rows) text += (text.empty() ? "" : " / ") + row;
  return text;
}

inline TRows Sorted(TRows Rows) {
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

// The rows of an open dataset from its first record.
inline TRows DatasetRows(TDataSet& Data) {
  TRows rows;
  Data.First();
  while (!Data.Eof()) {
    std::string row;
    for (int32_t i = 0; i < Data.Fields().Count(); ++i) {
      const TField* field = Data.Fields()[i];
      row += (i > 0 ? "|" : "") + (field->IsNull() ? std::string("null") : field->AsString());
    }
    rows.push_back(row);
    Data.Next();
  }
  return rows;
}

// The field names of an open dataset, joined by ",".
inline std::string DatasetFieldNames(TDataSet& Data) {
  std::string text;
  for (int32_t i = 0; i < Data.Fields().Count(); ++i)
    text += (i > 0 ? "," : "") + Data.Fields()[i]->FieldName();
  return text;
}

// SQLite in memory, holding copies of the fixture's tables.
class TSqliteOracle {
 public:
  TSqliteOracle() { EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK); }
  ~TSqliteOracle() { sqlite3_close(FDb); }
  TSqliteOracle(const TSqliteOracle&) = delete;
  TSqliteOracle& operator=(const TSqliteOracle&) = delete;

  void Exec(const std::string& Sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << Sql << ": " << (error != nullptr ? error : "");
    sqlite3_free(error);
  }
  void AddTable(const std::string& Name, const std::vector<TColumnSpec>& Columns,
                const std::vector<TRow>& Rows) {
    std::string create = "CREATE TABLE " + Name + " (";
    for (size_t i = 0; i < Columns.size(); ++i) {
      const bool text = Columns[i].Type == aftString || Columns[i].Type == aftChar;
      create += (i > 0 ? ", " : "") + Columns[i].Name + (text ? " TEXT" : " INTEGER");
    }
    Exec(create + ")");
    for (const TRow& row : Rows) {
      std::string insert = "INSERT INTO " + Name + " VALUES (";
      for (size_t i = 0; i < row.size(); ++i) {
        const bool text = Columns[i].Type == aftString || Columns[i].Type == aftChar;
        const std::string value = row[i] == "null" ? "NULL" : text ? "'" + row[i] + "'" : row[i];
        insert += (i > 0 ? ", " : "") + value;
      }
      Exec(insert + ")");
    }
  }
  TRows Query(const std::string& Sql) {
    TRows rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "SQLite cannot prepare " << Sql << ": " << sqlite3_errmsg(FDb);
      return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row += (i > 0 ? "|" : "") + (sqlite3_column_type(statement, i) == SQLITE_NULL
                                         ? std::string("null")
                                         : std::string(reinterpret_cast<const char*>(text)));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  sqlite3* FDb = nullptr;
};

enum class TSelectStore { Memory, Disk };

inline const char* SelectStoreName(const ::testing::TestParamInfo<TSelectStore>& Info) {
  return Info.param == TSelectStore::Memory ? "Memory" : "Disk";
}

// Tables in MEMORY or in the database file "Beds" (a second file "Sheds" on request); every
// table made also goes to the SQLite oracle.
class SelectTest : public ao_test::AOTest {
 protected:
  void OpenStore(TSelectStore Store) {
    VLMRegisterSQLProcessor();
    FStore = Store;
    if (Store == TSelectStore::Memory) {
      FDatabaseName = "MEMORY";
      return;
    }
    FDatabaseName = "Beds";
    FDatabase = OpenFile("Beds", "beds.vdb");
  }
  TVLMDatabase* OpenFile(const std::string& Name, const std::string& File) {
    auto* database = NewComponent<TVLMDatabase>(DefaultSession);
    database->SetDatabaseName(Name);
    database->SetDatabaseFileName(FDir.File(File));
    database->CreateDatabase();
    database->Open();
    FFiles.push_back(database);
    return database;
  }
  void TearDown() override {
    FKept.clear();
    for (TVLMDatabase* database : FFiles) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(database->Handle()->GetDatabaseData());
      EXPECT_NE(data, nullptr);
      if (data != nullptr) {
        const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
        EXPECT_TRUE(report.IsClean()) << report.ToString();
      }
      database->Close();
      delete database;
    }
    FFiles.clear();
    VLMSetSQLProcessorFactory(nullptr);
    AOTest::TearDown();
  }

  // Makes the table in the store (indexes: name, ";" fields, descending fields), keeps it open
  // and copies it into the oracle.
  void Make(const std::string& Name, const std::vector<TColumnSpec>& Columns,
            const std::vector<TRow>& Rows,
            const std::vector<std::vector<std::string>>& Indexes = {},
            const std::string& Database = "") {
    auto table = ao_test::MakeOpenTable(Database.empty() ? FDatabaseName : Database, Name,
                                        Columns, Rows, Indexes);
    FKept.push_back(std::move(table));
    if (Database.empty()) Oracle.AddTable(Name, Columns, Rows);
  }

  // A query component on the store's database with Text; not opened.
  std::unique_ptr<TVLMQuery> NewQuery(const std::string& Text, bool Live = false) {
    auto query = std::make_unique<TVLMQuery>(nullptr);
    query->SetDatabaseName(FDatabaseName);
    query->SetRequestLive(Live);
    query->SQL().SetText(Text);
    return query;
  }
  // The rows of Text run through a query component.
  TRows Select(const std::string& Text) {
    auto query = NewQuery(Text);
    query->Open();
    TRows rows = DatasetRows(*query);
    query->Close();
    return rows;
  }
  // Each statement's rows, in order, as SQLite gives them; with NonEmpty, SQLite's must hold rows.
  void ExpectRowsAsOracle(const std::vector<std::string>& Statements, bool NonEmpty = false) {
    for (const std::string& text : Statements) {
      SCOPED_TRACE(text);
      TRows ours;
      try {
        ours = Select(text);
      } catch (const Exception& e) {
        ADD_FAILURE() << e.Message();
        continue;
      }
      const TRows expected = Oracle.Query(text);
      if (NonEmpty) {
        EXPECT_FALSE(expected.empty());
      }
      EXPECT_EQ(Joined(ours), Joined(expected));
    }
  }
  // The code Text raises (0 when it runs).
  int32_t CodeOf(const std::string& Text) {
    try {
      auto query = NewQuery(Text);
      query->Open();
    } catch (const EVLMException& e) {
      return e.NativeError;
    }
    return 0;
  }
  // The read locks held on a stored table (-1: no table data).
  int32_t ReadLocks(const std::string& Table) {
    TVLMAOResultTable probe;
    probe.SetDatabaseName(FDatabaseName);
    probe.SetTableName(Table);
    probe.Open();
    auto* cursor = dynamic_cast<TVLMLocalCursor*>(probe.Handle());
    return cursor == nullptr || cursor->TableData() == nullptr
               ? -1
               : cursor->TableData()->ReadLockCount();
  }
  // The stored rows of a table, read afresh.
  TRows Stored(const std::string& Table, const std::string& Database = "") {
    TVLMAOResultTable probe;
    probe.SetDatabaseName(Database.empty() ? FDatabaseName : Database);
    probe.SetTableName(Table);
    probe.Open();
    return DatasetRows(probe);
  }
  bool OnDisk() const { return FStore == TSelectStore::Disk; }
  std::vector<std::string> TablesOfTemp() const { return ao_test::TablesOf("TEMP"); }
  const std::vector<std::string>& TempBefore() const { return FTempBefore; }

  TSelectStore FStore = TSelectStore::Memory;
  std::string FDatabaseName;
  TSqliteOracle Oracle;
  test_support::ScratchFolder FDir{"sowbrook-select"};
  std::vector<TVLMDatabase*> FFiles;
  TVLMDatabase* FDatabase = nullptr;
  std::vector<std::unique_ptr<TVLMAOResultTable>> FKept;
};

}  // namespace select_test
