// LASTAUTOINC: the key that the engine session's own last insert gave, over one disk file open
// in two engine sessions of this process that insert into one table by turns; the value is read
// anew on every evaluation; the node's errors; the loan of the FROM's table component, taken
// only for the node's own table and session and given up when its lender recalls it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AOTestSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/access/VLMTable.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMExprNodeAggregated.h"
#include "engine/sql/VLMQueryProcessor.h"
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

// The operator lends its component to the select list's LASTAUTOINC of its table and recalls
// the loan before the component goes: when a copy ends, and when the operator is destroyed; the
// node then answers through a table of its own.
TEST_F(LastAutoincRead, TheOperatorRecallsItsLoan) {
  ao_test::MakeTable("MEMORY", "PLANT_KEYS", {{"ID", aftAutoInc}, {"NAME", aftString, 10}},
                     {{"null", "bean"}, {"null", "pea"}, {"null", "leek"}});
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copied" : "destroyed before materialising");
    auto parsed = ao_test::ParseSelect("select lastautoinc(memory plant_keys, id) k from plant_keys");
    auto* node = dynamic_cast<TVLMExprNodeSystem*>(parsed.Items()[0].Expression->Root());
    ASSERT_NE(node, nullptr);
    // The parser's names: the owner's database and session.
    auto op = std::make_unique<TVLMAOTable>(parsed.Owner->DatabaseName, parsed.Owner->SessionName,
                                            "PLANT_KEYS", "", true, false, "");
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    EXPECT_TRUE(node->ReadsLentTable());
    if (copy) {
      op->Execute(true);
      EXPECT_EQ(ao_test::Rows(*op->ResultTable), "3 / 3 / 3");
      EXPECT_FALSE(node->ReadsLentTable());
      EXPECT_EQ(node->GetDataValue().GetDataAsSignedInt64(), 3);
    }
    op.reset();
    EXPECT_FALSE(node->ReadsLentTable());
    EXPECT_EQ(node->GetDataValue().GetDataAsSignedInt64(), 3);
  }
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

namespace lastautoinc_test {

// A node takes the loan of a table component only for its own table: the same name (compared
// as the engine compares table names), database, session and memory flag, with the column.
TEST_F(LastAutoinc, BorrowsOnlyAComponentOfItsOwnTable) {
  ao_test::MakeTable("Seeds", "OTHER", {{"ID", aftAutoInc}}, {{"null"}, {"null"}, {"null"}});
  Insert("", "pea");
  Insert("SECOND", "bean");
  TVLMTable lent(nullptr);
  lent.SetDatabaseName("Seeds");
  lent.SetTableName("SOWING");
  lent.Open();
  auto loan = std::make_shared<TVLMTableLoan>();
  loan->Table = &lent;
  struct Case {
    const char* Table;
    const char* Column;
    bool Memory;
    const char* Session;
    const char* Database;
    bool Borrows;
    int64_t Value;  // the session's last key, -1 when not read
  };
  const Case cases[] = {
      {"SOWING", "ID", false, "", "Seeds", true, 1},
      {"sowing", "id", false, "", "Seeds", true, 1},
      {"OTHER", "ID", false, "", "Seeds", false, 3},
      {"SOWING", "ID", false, "SECOND", "Seeds", false, 2},
      {"SOWING", "ID", true, "", "Seeds", false, -1},
      {"SOWING", "ID", false, "", "OtherSeeds", false, -1},
      {"SOWING", "NOPE", false, "", "Seeds", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + "." + c.Column + " " + c.Session + "/" + c.Database +
                 (c.Memory ? " memory" : ""));
    TVLMExprNodeSystem node(doLASTAUTOINC, c.Table, c.Column, c.Memory, c.Session, c.Database);
    EXPECT_EQ(node.BorrowTable(loan), c.Borrows);
    EXPECT_EQ(node.ReadsLentTable(), c.Borrows);
    if (c.Value >= 0) {
      EXPECT_EQ(node.GetDataValue().GetDataAsSignedInt64(), c.Value);
    }
  }
  // Nothing to borrow: no loan, a recalled one, a closed component.
  TVLMExprNodeSystem node(doLASTAUTOINC, "SOWING", "ID", false, "", "Seeds");
  EXPECT_FALSE(node.BorrowTable(nullptr));
  auto recalled = std::make_shared<TVLMTableLoan>();
  EXPECT_FALSE(node.BorrowTable(recalled));
  lent.Close();
  EXPECT_FALSE(node.BorrowTable(loan));
}

// Borrowed, the node reads the session's value anew through the lent component; once the lender
// recalls the loan and frees its component, the node opens the table itself and reads on.
TEST_F(LastAutoinc, ARecalledLoanLeavesTheNodeItsOwnTable) {
  Insert("", "pea");
  auto lent = std::make_unique<TVLMTable>(nullptr);
  lent->SetDatabaseName("Seeds");
  lent->SetTableName("SOWING");
  lent->Open();
  auto loan = std::make_shared<TVLMTableLoan>();
  loan->Table = lent.get();
  TVLMExprNodeSystem node(doLASTAUTOINC, "SOWING", "ID", false, "", "Seeds");
  ASSERT_TRUE(node.BorrowTable(loan));
  EXPECT_EQ(node.GetDataType(), aftAutoInc);
  EXPECT_EQ(node.GetDataValue().GetDataAsSignedInt64(), 1);
  Insert("SECOND", "bean");
  Insert("", "leek");
  EXPECT_EQ(node.GetDataValue().GetDataAsSignedInt64(), 3);
  loan->Table = nullptr;
  lent.reset();
  EXPECT_FALSE(node.ReadsLentTable());
  EXPECT_EQ(node.GetDataValue().GetDataAsSignedInt64(), 3);
  EXPECT_EQ(node.GetDataType(), aftAutoInc);
  Insert("", "kale");
  EXPECT_EQ(node.GetDataValue().GetDataAsSignedInt64(), 4);
  // A node with its own table keeps it: a later loan is refused.
  auto again = std::make_unique<TVLMTable>(nullptr);
  again->SetDatabaseName("Seeds");
  again->SetTableName("SOWING");
  again->Open();
  auto second = std::make_shared<TVLMTableLoan>();
  second->Table = again.get();
  EXPECT_FALSE(node.BorrowTable(second));
}

// Through the processor, where the FROM's table operator lends its component: a LASTAUTOINC of
// another table, of the MEMORY table of the same name, or in another session gives that table's
// (that session's) value, never the FROM's.
class LastAutoincStatement : public LastAutoinc {
 protected:
  void SetUp() override {
    LastAutoinc::SetUp();
    VLMRegisterSQLProcessor();
  }
  void TearDown() override {
    FQuery.reset();
    FSecondQuery.reset();
    VLMSetSQLProcessorFactory(nullptr);
    LastAutoinc::TearDown();
  }
  static std::unique_ptr<TVLMQuery> NewQuery(const std::string& Session) {
    auto query = std::make_unique<TVLMQuery>(nullptr);
    query->SetSessionName(Session);
    query->SetDatabaseName("Seeds");
    query->SetParamCheck(false);
    return query;
  }
  static void Exec(TVLMQuery& Query, const std::string& Text) {
    Query.Close();
    Query.SQL().SetText(Text);
    Query.ExecSQL();
  }
  // The rows of Text: fields joined by "|", rows by " / ".
  static std::string Rows(TVLMQuery& Query, const std::string& Text) {
    Query.Close();
    Query.SQL().SetText(Text);
    Query.Open();
    std::string rows;
    for (Query.First(); !Query.Eof(); Query.Next()) {
      std::string row;
      for (int32_t i = 0; i < Query.Fields().Count(); ++i)
        row += (i == 0 ? "" : "|") + Query.Fields()[i]->AsString();
      rows += (rows.empty() ? "" : " / ") + row;
    }
    Query.Close();
    return rows;
  }

  std::unique_ptr<TVLMQuery> FQuery = NewQuery("");
  std::unique_ptr<TVLMQuery> FSecondQuery = NewQuery("SECOND");
};

TEST_F(LastAutoincStatement, TheValueOfTheNamedTableAndSession) {
  Exec(*FQuery, "create table other (id autoinc, note varchar(10))");
  Exec(*FQuery, "create table memory sowing (id autoinc, note varchar(10))");
  for (const char* note : {"pea", "bean"})
    Exec(*FQuery, std::string("insert into sowing (note) values ('") + note + "')");
  Exec(*FSecondQuery, "insert into sowing (note) values ('leek')");
  for (int i = 0; i < 5; ++i) Exec(*FQuery, "insert into memory sowing (note) values ('m')");
  for (int i = 0; i < 4; ++i) Exec(*FQuery, "insert into other (note) values ('o')");
  struct Case {
    bool Second;  // run in session SECOND
    const char* Text;
    const char* Rows;
  };
  const Case cases[] = {
      {false, "select lastautoinc(sowing, id) k from sowing", "2 / 2 / 2"},
      {false, "select lastautoinc(other, id) k from sowing", "4 / 4 / 4"},
      {false, "select lastautoinc(memory sowing, id) k from sowing", "5 / 5 / 5"},
      {false, "select lastautoinc(sowing, id) k from memory sowing", "2 / 2 / 2 / 2 / 2"},
      {false, "select lastautoinc(memory sowing, id) k from memory sowing", "5 / 5 / 5 / 5 / 5"},
      {false, "select lastautoinc(SOWING, ID) k, note from sowing where id > 1",
       "2|bean / 2|leek"},
      {false, "select lastautoinc(other, id) k, note from sowing where id < 3", "4|pea / 4|bean"},
      {false,
       "select lastautoinc(sowing, id) k, o.id from sowing s join other o on s.id = o.id "
       "order by o.id",
       "2|1 / 2|2 / 2|3"},
      {true, "select lastautoinc(sowing, id) k from sowing", "3 / 3 / 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Rows(c.Second ? *FSecondQuery : *FQuery, c.Text), c.Rows);
  }
  // Read anew on every execution of the same text.
  Exec(*FQuery, "insert into sowing (note) values ('kale')");
  EXPECT_EQ(Rows(*FQuery, "select lastautoinc(sowing, id) k from sowing"), "4 / 4 / 4 / 4");
  EXPECT_EQ(Rows(*FSecondQuery, "select lastautoinc(sowing, id) k from sowing"),
            "3 / 3 / 3 / 3");
  // SECOND drew no key of OTHER (30012), the FROM's table has no such column (30337).
  EXPECT_ANY_THROW(Rows(*FSecondQuery, "select lastautoinc(other, id) k, note from sowing"));
  EXPECT_ANY_THROW(Rows(*FQuery, "select lastautoinc(sowing, nope) k from sowing"));
  Exec(*FQuery, "drop table memory sowing");
}

}  // namespace lastautoinc_test
