// Helpers of the application statement tests: a disk database file keyed as the application keys
// its data file (Blowfish in CTS mode, key size 56, a 32-character password), made by the
// application's schema script (app/data/schema.sql) with the four activity kinds in place; one
// query component with parameter checking off through which every statement goes as a form
// sends it (close, set the text, Open or ExecSQL); the other party's own session and database
// component on the file; the rows of a result read as text; the consistency checker after
// every case.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"
#include "platform/Classes.h"
#include "tests/engine/access/AccessTestSupport.h"

namespace app_statement_test {

// The data file's password: 32 characters, as the application's password builder makes them.
inline constexpr char kDataFilePassword[] = "Sb7-qWm2#Lr9xTe4!Kd8vNa5&Hc1zYp6";
static_assert(sizeof(kDataFilePassword) == 33, "the data file password has 32 characters");

inline constexpr char kDatabaseName[] = "Sowbrook";

// Keys Database as the application keys its data file.
inline void KeyAsTheApplication(TVLMDatabase& Database) {
  Database.CryptoParams().SetCryptoAlgorithm(craBlowfish);
  Database.CryptoParams().SetCryptoMode(acmCTS);
  Database.CryptoParams().SetKeySize(56);
  Database.CryptoParams().SetUseInitVector(false);
  Database.CryptoParams().SetPassword(kDataFilePassword);
}

// Creates the database file File keyed as the application keys its data file.
inline void CreateKeyedAsTheApplication(const std::string& File) {
  auto* creator = NewComponent<TVLMDatabase>(DefaultSession);
  creator->SetDatabaseName("Creator");
  creator->SetDatabaseFileName(File);
  KeyAsTheApplication(*creator);
  creator->CreateDatabase();
  delete creator;
}

// Opens, owned by Form, a session named SessionName and a database component DatabaseName on
// File (keyed as the application keys its data file when Keyed): the other party's own way to
// the file in a two-party test.
inline void OpenOwnDatabase(TComponent& Form, const std::string& SessionName,
                            const std::string& DatabaseName, const std::string& File,
                            bool Keyed = true) {
  auto* session = NewComponent<TVLMSession>(&Form);
  session->SetSessionName(SessionName);
  session->Open();
  auto* database = NewComponent<TVLMDatabase>(&Form);
  database->SetSessionName(SessionName);
  database->SetDatabaseName(DatabaseName);
  database->SetDatabaseFileName(File);
  database->LockParams().SetLockParams({2, 1});
  if (Keyed) KeyAsTheApplication(*database);
  database->Open();
}

inline std::string SchemaScript() {
  std::ifstream file(std::string(SOWBROOK_APP_DATA_DIR) + "/schema.sql", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The rows of an open dataset from its first record to Eof: fields (";"-separated names) joined
// by "/", rows by " | ", a null field "-". Sorted: the rows in byte order (for statements
// without ORDER BY, whose order the application does not rely on).
inline std::string DataSetRows(TDataSet& Data, const std::string& Fields, bool Sorted = false) {
  std::vector<TField*> fields;
  Data.GetFieldList(fields, Fields);
  std::vector<std::string> rows;
  Data.First();
  while (!Data.Eof()) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i)
      row += (i == 0 ? "" : "/") + (fields[i]->IsNull() ? std::string("-") : fields[i]->AsString());
    rows.push_back(row);
    Data.Next();
  }
  if (Sorted) std::sort(rows.begin(), rows.end());
  std::string text;
  for (const std::string& row : rows) text += (text.empty() ? "" : " | ") + row;
  return text;
}

// Runs Text once by a query of its own on DatabaseName (parameters unchecked).
inline void ExecOnce(const std::string& DatabaseName, const std::string& Text) {
  TVLMQuery query(nullptr);
  query.SetDatabaseName(DatabaseName);
  query.SetParamCheck(false);
  query.SQL().SetText(Text);
  query.ExecSQL();
}

// The rows of Text (DataSetRows of Fields) read once by a query of its own on DatabaseName.
inline std::string RowsOnce(const std::string& DatabaseName, const std::string& Text,
                            const std::string& Fields) {
  TVLMQuery query(nullptr);
  query.SetDatabaseName(DatabaseName);
  query.SQL().SetText(Text);
  query.Open();
  std::string rows = DataSetRows(query, Fields);
  query.Close();
  return rows;
}

// One statement as a form sends it and what it gives: with Fields, the text is opened and its
// rows read (Fields starting with "~": compared in sorted order); without, it is run with ExecSQL
// and Expected is its RowsAffected.
struct Step {
  const char* Text;
  const char* Fields;
  const char* Expected;
};

class AppStatementTest : public access_test::AccessTest {
 protected:
  void SetUp() override {
    // As the application does at start-up: the query component's processor, and the expression
    // engine (which a sub-query's IN needs for its Locate).
    VLMRegisterSQLProcessor();
    VLMRegisterSQLExpressions();
    FFile = Path("sowbrook.vdb");
    CreateKeyedAsTheApplication(FFile);
    OpenDatabase();
    const std::string script = SchemaScript();
    ASSERT_FALSE(script.empty());
    Exec(script);
    for (const char* kind : {"(1, 'Sow', 32768, 1)", "(2, 'Transplant', 16711680, 2)",
                             "(3, 'Harvest', 255, 4)", "(4, 'Thin', 65535, 3)"})
      Exec(std::string("insert into activity_type(activity_type_id, activity_type, colour_value, "
                       "sort_order) values") +
           kind);
  }
  void TearDown() override {
    FQuery.reset();
    if (FDatabase != nullptr && FDatabase->Connected()) {
      CheckConsistency();
      FDatabase->Close();
    }
    delete FDatabase;
    FDatabase = nullptr;
    VLMSetSQLProcessorFactory(nullptr);
    VLMSetExpressionFactory(nullptr);
  }

  void OpenDatabase() {
    if (FDatabase == nullptr) {
      FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
      FDatabase->SetDatabaseName(kDatabaseName);
      FDatabase->SetDatabaseFileName(FFile);
      FDatabase->LockParams().SetLockParams({2, 1});
      KeyAsTheApplication(*FDatabase);
    }
    FDatabase->Open();
  }
  void CloseDatabase() {
    FQuery.reset();
    FDatabase->Close();
  }
  void CheckConsistency() {
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << "the database is not consistent:\n" << report.ToString();
  }

  // The form's query: made once, parameter checking off, bound to the database by name.
  TVLMQuery& Query() {
    if (FQuery == nullptr) {
      FQuery = std::make_unique<TVLMQuery>(nullptr);
      FQuery->SetDatabaseName(kDatabaseName);
      FQuery->SetParamCheck(false);
    }
    return *FQuery;
  }
  // Closes the query and sets Text, as every form step starts.
  TVLMQuery& Prepared(const std::string& Text) {
    TVLMQuery& query = Query();
    query.Close();
    query.SQL().SetText(Text);
    return query;
  }
  int32_t Exec(const std::string& Text) {
    TVLMQuery& query = Prepared(Text);
    query.ExecSQL();
    return query.RowsAffected();
  }
  // Opens Text and answers its rows (DataSetRows), closing the query again.
  std::string Open(const std::string& Text, const std::string& Fields, bool Sorted = false) {
    TVLMQuery& query = Prepared(Text);
    query.Open();
    std::string rows = DataSetRows(query, Fields, Sorted);
    query.Close();
    return rows;
  }
  // Runs Step and checks what it gives.
  void Run(const Step& Step) {
    SCOPED_TRACE(Step.Text);
    try {
      if (Step.Fields == nullptr) {
        EXPECT_EQ(std::to_string(Exec(Step.Text)), Step.Expected);
      } else {
        const bool sorted = Step.Fields[0] == '~';
        EXPECT_EQ(Open(Step.Text, Step.Fields + (sorted ? 1 : 0), sorted), Step.Expected);
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "raised: " << e.what();
      Query().Close();
    }
  }

  std::string FFile;
  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<TVLMQuery> FQuery;
};

}  // namespace app_statement_test
