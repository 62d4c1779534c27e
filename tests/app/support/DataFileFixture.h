// The fixture of the application's tests that work on the data file: a fresh common
// application-data folder (a scratch folder named by SOWBROOK_COMMON_APPDATA for the test's
// length, the variable restored afterwards) holding Brackwell/Sowbrook/sowbrook.vdb made by the
// data-file builder, as an installer delivers it. The access layer is started, the SQL processor
// and the expression engine are installed (as at the program's start-up), and OpenDataFile opens
// the file as the main window does (DataFileSettings.h) under the database name "Sowbrook". The
// fixture's statement helper runs on one query component bound to it. TearDown runs the
// consistency checker on a file that is still open, then closes it.
//
// Plain C++ (no Qt): usable by the plain tests and by the Qt ones alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/datafile/AppStatement.h"
#include "app/datafile/DataFileBuilder.h"
#include "app/datafile/DataFileSettings.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"
#include "tests/support/ScratchFolder.h"

namespace app_test {

inline constexpr char kCommonAppDataVariableName[] = "SOWBROOK_COMMON_APPDATA";
inline constexpr const char* kAppDatabaseName = data_file::kDatabaseName;

// Sets an environment variable for the object's life and restores what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (FOld) {
      ::setenv(FName.c_str(), FOld->c_str(), 1);
    } else {
      ::unsetenv(FName.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VLMRegisterSQLProcessor();
    VLMRegisterSQLExpressions();
    const std::string folder = std::getenv(kCommonAppDataVariableName);
    std::filesystem::create_directories(std::filesystem::path(folder) / data_file::kCompanyFolder /
                                        data_file::kProductFolder);
    FFile = data_file::DataFilePath(folder);
    const data_file::TBuildOutcome outcome = data_file::BuildDataFile(FFile);
    ASSERT_EQ(outcome.Result, data_file::TBuildResult::Made) << outcome.Message;
  }
  void TearDown() override {
    CloseDataFile(true);
    VLMSetSQLProcessorFactory(nullptr);
    VLMSetExpressionFactory(nullptr);
  }

  // Opens the data file as the main window does (with `password` in place of the program's when
  // one is given).
  TVLMDatabase& OpenDataFile(const std::string* password = nullptr) {
    if (FDatabase == nullptr) {
      FDatabase.reset(new TVLMDatabase(DefaultSession));
      FDatabase->SetDatabaseName(kAppDatabaseName);
      FDatabase->SetDatabaseFileName(FFile);
      data_file::ApplyDataFileSettings(*FDatabase);
    }
    if (password != nullptr) data_file::ApplyDataFileCrypto(*FDatabase, *password);
    FDatabase->Open();
    return *FDatabase;
  }
  // Checks the open file's consistency (when asked), closes it and frees the component.
  void CloseDataFile(bool check) {
    FStatement.reset();
    FQuery.reset();
    if (FDatabase == nullptr) return;
    if (check && FDatabase->Connected()) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << "the data file is not consistent:\n" << report.ToString();
    }
    FDatabase.reset();
  }
  // The statement helper on the form's query (the data file opened first when it is not).
  data_file::TAppStatement& Statement() {
    if (FDatabase == nullptr || !FDatabase->Connected()) OpenDataFile();
    if (FStatement == nullptr) {
      FQuery = std::make_unique<TVLMQuery>(nullptr);
      FQuery->SetDatabaseName(kAppDatabaseName);
      FStatement = std::make_unique<data_file::TAppStatement>(*FQuery);
    }
    return *FStatement;
  }
  // The integer column `column` of the first row of `text` (opened and closed again).
  int32_t FirstInt(const std::string& text, const char* column) {
    data_file::TAppStatement& statement = Statement();
    statement.Open(text);
    const int32_t value = statement.Eof() ? -999999 : statement.Int(column);
    statement.Close();
    return value;
  }
  // A plant named `name` with plain figures (germination 7-14 days, maturing in 10-13 weeks, no
  // thinning, no transplanting); its id.
  int32_t InsertPlant(const std::string& name) {
    return FirstInt("insert into plant(plant_name, dys_germination_start, dys_germination_end, "
                    "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(" +
                        data_file::SQLText(name) +
                        ", 7, 14, 10, 13, 0, 0);\nselect lastautoinc(plant, plant_id) plant_id "
                        "from plant",
                    "plant_id");
  }
  // A variety of `plant` named `name` with zero figures and empty notes; its id.
  int32_t InsertVariety(int32_t plant, const std::string& name) {
    return FirstInt("insert into variety(plant_id, variety_name, dys_germination_start, "
                    "dys_germination_end, wks_mature_start, wks_mature_end, wks_thin, "
                    "wks_transplant, notes) values(" +
                        data_file::SQLInt(plant) + ", " + data_file::SQLText(name) +
                        ", 0, 0, 0, 0, 0, 0, '');\nselect lastautoinc(variety, variety_id) "
                        "variety_id from variety",
                    "variety_id");
  }
  // The rows of `text`: the columns (names) joined by "/", rows by " | ", null "-".
  std::string Rows(const std::string& text, std::initializer_list<const char*> columns) {
    data_file::TAppStatement& statement = Statement();
    statement.Open(text);
    std::string rows;
    for (statement.First(); !statement.Eof(); statement.Next()) {
      std::string row;
      for (const char* column : columns)
        row += (row.empty() ? "" : "/") +
               (statement.IsNull(column) ? std::string("-") : statement.Text(column));
      rows += (rows.empty() ? "" : " | ") + row;
    }
    statement.Close();
    return rows;
  }

  TVLMMainScope FAccess;
  test_support::ScratchFolder FFolder{"sowbrook-appdata"};
  ScopedEnvironment FVariable{kCommonAppDataVariableName, FFolder.Path().string()};
  std::string FFile;
  std::unique_ptr<TVLMDatabase> FDatabase;
  std::unique_ptr<TVLMQuery> FQuery;
  std::unique_ptr<data_file::TAppStatement> FStatement;
};

}  // namespace app_test
