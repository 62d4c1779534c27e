// LASTAUTOINC: the key that the engine session's own last insert gave, over one disk file open
// in two engine sessions of this process that insert into one table by turns; the value is read
// anew on every evaluation; the node's errors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "AOTestSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMSessions.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMExprNodeAggregated.h"
#include "platform/Component.h"
#include "tests/support/ChildPeer.h"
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

// The peer process: a session "PEER" of its own on the file. Commands: "open", "insert" (a row
// into SOWING), "last" (its LASTAUTOINC), "close"; answers "1", the value, or "E:" and the error.
test_support::ChildPeer::Handler PeerOn(const std::string& FileName) {
  struct TState {
    std::unique_ptr<TComponent> Form;
    std::unique_ptr<TVLMExprNodeSystem> Node;
    TVLMDatabase* Db = nullptr;
  };
  auto state = std::make_shared<TState>();
  return [state, FileName](const std::string& command) -> std::string {
    if (command == "open") {
      state->Form = std::make_unique<TComponent>(nullptr);
      auto* session = NewComponent<TVLMSession>(state->Form.get());
      session->SetSessionName("PEER");
      session->Open();
      state->Db = NewComponent<TVLMDatabase>(state->Form.get());
      state->Db->SetSessionName("PEER");
      state->Db->SetDatabaseName("PeerSeeds");
      state->Db->SetDatabaseFileName(FileName);
      state->Db->Open();
      state->Node =
          std::make_unique<TVLMExprNodeSystem>(doLASTAUTOINC, "SOWING", "ID", false, "PEER",
                                               "PeerSeeds");
      return "1";
    }
    if (command == "insert") {
      TVLMAOResultTable table;
      table.SetSessionName("PEER");
      table.SetDatabaseName("PeerSeeds");
      table.SetTableName("SOWING");
      table.Open();
      table.Insert();
      table.Post();
      return "1";
    }
    if (command == "last") return std::to_string(state->Node->GetDataValue().GetDataAsSignedInt64());
    if (command == "close") {
      state->Node.reset();
      state->Db->Close();
      state->Form.reset();
      return "1";
    }
    return "E:unknown command";
  };
}

// Two processes on one file insert by turns; each reads back its own keys.
TEST_F(LastAutoinc, TwoProcessesReadTheirOwnKeys) {
  // The peer starts while this process has the file closed: it opens its own.
  FSecondDb->Close();
  FFirstDb->Close();
  test_support::ChildPeer peer(PeerOn(FDir.File("seeds.vdb")));
  FFirstDb->Open();
  FSecondDb->Open();
  ASSERT_EQ(peer.Ask("open"), "1");
  TVLMExprNodeSystem mine(doLASTAUTOINC, "SOWING", "ID", false, "", "Seeds");
  Insert("", "pea");
  EXPECT_EQ(peer.Ask("insert"), "1");
  EXPECT_EQ(peer.Ask("last"), "2");
  EXPECT_EQ(mine.GetDataValue().GetDataAsSignedInt64(), 1);
  Insert("", "leek");
  EXPECT_EQ(mine.GetDataValue().GetDataAsSignedInt64(), 3);
  EXPECT_EQ(peer.Ask("last"), "2");
  EXPECT_EQ(peer.Ask("insert"), "1");
  EXPECT_EQ(peer.Ask("last"), "4");
  EXPECT_EQ(mine.GetDataValue().GetDataAsSignedInt64(), 3);
  EXPECT_EQ(peer.Ask("close"), "1");
}

TEST_F(LastAutoinc, Errors) {
  TVLMExprNodeSystem missing(doLASTAUTOINC, "SOWING", "NOPE", false, "", "Seeds");
  EXPECT_EQ(SystemErrorCode(missing), 30337);
  TVLMExprNodeSystem foreign(doADD, "SOWING", "ID", false, "", "Seeds");
  EXPECT_EQ(SystemErrorCode(foreign), 30338);
}

}  // namespace lastautoinc_test

namespace lastautoinc_test {

// The application's read-back after an INSERT, as the processor's tree: every row of the result
// shows the key of the session's last insert.
class LastAutoincRead : public ao_test::AOTest {};

TEST_F(LastAutoincRead, ThroughATableOperator) {
  ao_test::MakeTable("MEMORY", "PLANT_KEYS", {{"ID", aftAutoInc}, {"NAME", aftString, 10}},
                     {{"null", "bean"}, {"null", "pea"}, {"null", "leek"}});
  auto parsed = ao_test::ParseSelect("select lastautoinc(memory plant_keys, id) k from plant_keys");
  TVLMAOTable op("MEMORY", "", "PLANT_KEYS", "", true, false, "");
  op.SetResultFields(parsed.Items(), parsed.High(), false);
  op.Execute(true);
  EXPECT_EQ(ao_test::Rows(*op.ResultTable), "3 / 3 / 3");
}

// A column that is the same on every row is read once for the copy and stored on each row; a
// column that reads the row beside it keeps its own value per row, and a table without rows
// gives no row.
TEST_F(LastAutoincRead, ARowIndependentColumnBesideRowColumns) {
  ao_test::MakeTable("MEMORY", "PLANT_KEYS", {{"ID", aftAutoInc}, {"NAME", aftString, 10}},
                     {{"null", "bean"}, {"null", "pea"}, {"null", "leek"}});
  ao_test::MakeTable("MEMORY", "NO_KEYS", {{"ID", aftAutoInc}}, {});
  // The key is not the table's first column.
  ao_test::MakeTable("MEMORY", "TRAYS",
                     {{"NAME", aftString, 10}, {"SLOT", aftInteger}, {"ID", aftAutoInc}},
                     {{"a", "7", "null"}, {"b", "8", "null"}});
  struct Case {
    const char* Table;
    const char* Text;
    const char* Rows;
  };
  const Case cases[] = {
      {"PLANT_KEYS",
       "select lastautoinc(memory plant_keys, id) k, id + lastautoinc(memory plant_keys, id) s, "
       "2 * (lastautoinc(memory plant_keys, id) + 1) c, name from plant_keys",
       "3|4|8|bean / 3|5|8|pea / 3|6|8|leek"},
      {"NO_KEYS", "select lastautoinc(memory no_keys, id) k, 7 c from no_keys", ""},
      {"TRAYS", "select lastautoinc(memory trays, id) k from trays", "2 / 2"},
      {"TRAYS", "select lastautoinc(memory trays, id) k, slot from trays", "2|7 / 2|8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    auto parsed = ao_test::ParseSelect(c.Text);
    TVLMAOTable op("MEMORY", "", c.Table, "", true, false, "");
    op.SetResultFields(parsed.Items(), parsed.High(), false);
    op.Execute(true);
    EXPECT_EQ(ao_test::Rows(*op.ResultTable), c.Rows);
  }
}

}  // namespace lastautoinc_test
