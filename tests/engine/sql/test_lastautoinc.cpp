// LASTAUTOINC: the key that the engine session's own last insert gave, over one disk file open
// in two engine sessions of this process that insert into one table by turns; the value is read
// anew on every evaluation; the node's errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AOTestSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMSessions.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMExprNodeAggregated.h"
#include "platform/Component.h"
#include "tests/support/ScratchFolder.h"

namespace lastautoinc_test {

int32_t SystemErrorCode(TVLMExprNodeSystem& Node) {
  try {
    Node.GetDataValue();
  } catch (const EVLMException& e) {
    return e.NativeError;
  }
  return 0;
}

class LastAutoinc : public ao_test::AOTest {
 protected:
  void SetUp() override {
    AOTest::SetUp();
    FSecond = NewComponent<TVLMSession>(&FForm);
    FSecond->SetSessionName("SECOND");
    FSecond->Open();
    FFirstDb = Database("", true);
    FSecondDb = Database("SECOND", false);
  }
  void TearDown() override {
    FSecondDb->Close();
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FFirstDb->Handle()->GetDatabaseData());
    EXPECT_NE(data, nullptr);
    if (data != nullptr) {
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << report.ToString();
    }
    FFirstDb->Close();
    AOTest::TearDown();
  }
  TVLMDatabase* Database(const std::string& Session, bool Create) {
    auto* db = NewComponent<TVLMDatabase>(&FForm);
    db->SetSessionName(Session);
    db->SetDatabaseName("Seeds");
    db->SetDatabaseFileName(FDir.File("seeds.vdb"));
    if (Create) {
      db->CreateDatabase();
      db->Open();
      ao_test::MakeTable("Seeds", "SOWING", {{"ID", aftAutoInc}, {"NOTE", aftString, 10}}, {});
    } else {
      db->Open();
    }
    return db;
  }
  // One row into SOWING through a dataset of the session.
  static void Insert(const std::string& Session, const std::string& Note) {
    TVLMAOResultTable table;
    table.SetSessionName(Session);
    table.SetDatabaseName("Seeds");
    table.SetTableName("SOWING");
    table.Open();
    table.Insert();
    TVLMVariant value;
    value.SetDataAsString(Note);
    table.SetFieldValue(value, 1, false);
    table.Post();
  }

  test_support::ScratchFolder FDir{"sowbrook-lastautoinc"};
  TComponent FForm{nullptr};
  TVLMSession* FSecond = nullptr;
  TVLMDatabase* FFirstDb = nullptr;
  TVLMDatabase* FSecondDb = nullptr;
};

TEST_F(LastAutoinc, EachEngineSessionReadsItsOwnKeys) {
  TVLMExprNodeSystem first(doLASTAUTOINC, "SOWING", "ID", false, "", "Seeds");
  TVLMExprNodeSystem second(doLASTAUTOINC, "sowing", "id", false, "SECOND", "Seeds");
  EXPECT_EQ(first.GetDataType(), aftAutoInc);
  Insert("", "pea");
  EXPECT_EQ(first.GetDataValue().GetDataAsSignedInt64(), 1);
  Insert("SECOND", "bean");
  EXPECT_EQ(second.GetDataValue().GetDataAsSignedInt64(), 2);
  EXPECT_EQ(first.GetDataValue().GetDataAsSignedInt64(), 1);
  Insert("", "leek");
  Insert("", "kale");
  EXPECT_EQ(first.GetDataValue().GetDataAsSignedInt64(), 4);
  EXPECT_EQ(second.GetDataValue().GetDataAsSignedInt64(), 2);
  Insert("SECOND", "corn");
  EXPECT_EQ(second.GetDataValue().GetDataAsSignedInt64(), 5);
  EXPECT_EQ(first.GetDataValue().GetDataAsSignedInt64(), 4);
}

TEST_F(LastAutoinc, Errors) {
  TVLMExprNodeSystem missing(doLASTAUTOINC, "SOWING", "NOPE", false, "", "Seeds");
  EXPECT_EQ(SystemErrorCode(missing), 30337);
  TVLMExprNodeSystem foreign(doADD, "SOWING", "ID", false, "", "Seeds");
  EXPECT_EQ(SystemErrorCode(foreign), 30338);
}

}  // namespace lastautoinc_test
