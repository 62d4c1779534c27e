// A statement prepared once and run again with new parameter values after another process, or
// another session of this process, changed its table in between: every run sees the table as
// it is listed then, on a plain data file and on one keyed as the application keys its data file
// (Blowfish/CTS). The changes: rows inserted, a column widened (the wider value read back whole),
// the table dropped (the run raises "Cannot open table") and made anew with other rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AppStatementSupport.h"
#include "engine/access/VLMSessions.h"
#include "engine/foundation/VLMException.h"
#include "tests/support/ChildPeer.h"

namespace prepared_table_changes_test {

using namespace app_statement_test;

struct TChangeCase {
  const char* Name;
  bool Encrypted;
  bool OtherProcess;  // else another session of this process
};

// The other side: a session and a database component of its own on the file; every command is a
// statement run with ExecSQL, answered "1".
test_support::ChildPeer::Handler ChangingPeer(const std::string& FileName, bool Encrypted) {
  auto form = std::make_shared<std::unique_ptr<TComponent>>();
  return [form, FileName, Encrypted](const std::string& command) -> std::string {
    if (*form == nullptr) {
      *form = std::make_unique<TComponent>(nullptr);
      OpenOwnDatabase(**form, "OTHER", "OtherSowbrook", FileName, Encrypted);
    }
    TVLMQuery query(nullptr);
    query.SetSessionName("OTHER");
    query.SetDatabaseName("OtherSowbrook");
    query.SetParamCheck(false);
    query.SQL().SetText(command);
    query.ExecSQL();
    return "1";
  };
}

class PreparedTableChanges : public access_test::AccessTest,
                             public ::testing::WithParamInterface<TChangeCase> {
 protected:
  void SetUp() override {
    VLMRegisterSQLProcessor();
    VLMRegisterSQLExpressions();
    FFile = Path("crops.vdb");
    if (GetParam().Encrypted)
      CreateKeyedAsTheApplication(FFile);
    else
      CreateWithComponent(FFile);
    // A child starts before this process opens the file: it holds nothing of this process's.
    const auto handler = ChangingPeer(FFile, GetParam().Encrypted);
    if (GetParam().OtherProcess)
      FPeer = std::make_unique<test_support::ChildPeer>(handler);
    else
      FLocalPeer = handler;
    FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
    FDatabase->SetDatabaseName(kDatabaseName);
    FDatabase->SetDatabaseFileName(FFile);
    FDatabase->LockParams().SetLockParams({2, 1});
    if (GetParam().Encrypted) KeyAsTheApplication(*FDatabase);
    FDatabase->Open();
  }
  void TearDown() override {
    FQuery.reset();
    FPeer.reset();
    FLocalPeer = nullptr;
    if (FDatabase != nullptr) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << "the database is not consistent:\n" << report.ToString();
      FDatabase->Close();
    }
    delete FDatabase;
    FDatabase = nullptr;
    VLMSetSQLProcessorFactory(nullptr);
    VLMSetExpressionFactory(nullptr);
  }

  std::string Other(const std::string& Text) {
    try {
      return FPeer != nullptr ? FPeer->Ask(Text) : FLocalPeer(Text);
    } catch (const std::exception& e) {
      return std::string("E:") + e.what();
    }
  }
  void Exec(const std::string& Text) {
    TVLMQuery query(nullptr);
    query.SetDatabaseName(kDatabaseName);
    query.SetParamCheck(false);
    query.SQL().SetText(Text);
    query.ExecSQL();
  }
  // The prepared read by key, run with Id: its rows' names, or "E:" and the code it raised.
  std::string NameOf(int32_t Id) {
    if (FQuery == nullptr) {
      FQuery = std::make_unique<TVLMQuery>(nullptr);
      FQuery->SetDatabaseName(kDatabaseName);
      FQuery->SQL().SetText("select name from crop where id = :a");
      FQuery->Prepare();
    }
    FQuery->Params().Items(0)->SetAsInteger(Id);
    try {
      FQuery->Open();
    } catch (const EVLMException& e) {
      return "E:" + std::to_string(e.NativeError);
    }
    std::string rows = DataSetRows(*FQuery, "name");
    FQuery->Close();
    return rows;
  }

  std::string FFile;
  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<TVLMQuery> FQuery;
  std::unique_ptr<test_support::ChildPeer> FPeer;
  test_support::ChildPeer::Handler FLocalPeer;
};

TEST_P(PreparedTableChanges, EveryRunSeesTheTableAsListedThen) {
  Exec("create table crop (id integer, name varchar(20))");
  Exec("insert into crop(id, name) values(1, 'Pea')");
  Exec("insert into crop(id, name) values(2, 'Bean')");
  EXPECT_EQ(NameOf(1), "Pea");
  EXPECT_EQ(NameOf(3), "");

  ASSERT_EQ(Other("insert into crop(id, name) values(3, 'Leek')"), "1");
  EXPECT_EQ(NameOf(3), "Leek");

  ASSERT_EQ(Other("alter table crop modify (name varchar(40))"), "1");
  ASSERT_EQ(Other("update crop set name = 'Purple sprouting broccoli' where id = 2"), "1");
  EXPECT_EQ(NameOf(2), "Purple sprouting broccoli");
  EXPECT_EQ(NameOf(1), "Pea");

  ASSERT_EQ(Other("drop table crop"), "1");
  EXPECT_EQ(NameOf(1), "E:10303");  // the table component could not open it
  EXPECT_FALSE(FDatabase->TableExists("crop"));

  ASSERT_EQ(Other("create table crop (id integer, name varchar(20), note varchar(10))"), "1");
  ASSERT_EQ(Other("insert into crop(id, name, note) values(1, 'Kale', 'new')"), "1");
  EXPECT_EQ(NameOf(1), "Kale");
  EXPECT_EQ(NameOf(2), "");
}

INSTANTIATE_TEST_SUITE_P(Files, PreparedTableChanges,
                         ::testing::Values(TChangeCase{"PlainOtherProcess", false, true},
                                           TChangeCase{"BlowfishOtherProcess", true, true},
                                           TChangeCase{"PlainOtherSession", false, false},
                                           TChangeCase{"BlowfishOtherSession", true, false}),
                         [](const ::testing::TestParamInfo<TChangeCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace prepared_table_changes_test
