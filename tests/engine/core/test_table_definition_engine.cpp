// Definition changes end to end: local cursors of a session of each engine's database, over the
// engine's tables, whose overrides run the base definition changes first.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/foundation/VLMEngine.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/EngineUnderTest.h"

namespace {

using test_support::CodeOf;

using Names = std::vector<std::string>;

// A cursor on table Plants (Id integer, Name string of 20, Grp integer) of the database of
// Session (a connected local session), exclusive, keeping its table when it closes, with a
// record buffer while open.
class PlantsCursor : public TVLMLocalCursor {
 public:
  explicit PlantsCursor(TVLMBaseSession& Session) {
    FSession = &Session;
    const TVLMEngineKind kind =
        static_cast<TVLMLocalSession&>(Session).GetDatabaseData()->EngineKind();
    FInMemory = kind == TVLMEngineKind::Memory;
    FTemporary = kind == TVLMEngineKind::Temporary;
    FExclusive = true;
    FKeepTable = true;
    FTableName = "Plants";
  }
  ~PlantsCursor() override { Close(); }

  // Opens the table, creating it from the lists when it does not exist (by the open itself
  // where the engine creates tables on open).
  void Open(TVLMFieldDefs* Fields = nullptr, TVLMIndexDefs* Indexes = nullptr,
            TVLMConstraintDefs* Constraints = nullptr) {
    TVLMDatabaseData* data = static_cast<TVLMLocalSession*>(FSession)->GetDatabaseData();
    if (Fields != nullptr && !data->CreatesTablesOnOpen() && !FSession->TableExists(FTableName)) {
      CreateTable(Fields, Indexes, Constraints);
    }
    OpenTableByFieldDefs(Fields, Indexes, Constraints);
    FreeRecordBuffer(FCurrentRecordBuffer);
    FCurrentRecordBuffer = AllocateRecordBuffer();
  }
  void Close() {
    CloseTable();
    FreeRecordBuffer(FCurrentRecordBuffer);
  }
  // Posts a new record; answers the status code.
  int32_t Insert(int32_t Id, const std::string& Name, int32_t Grp) {
    InternalInitRecord(FCurrentRecordBuffer, false);
    SetFieldData(0, FCurrentRecordBuffer, &Id);
    char text[21] = {};
    std::strncpy(text, Name.c_str(), 20);
    SetFieldData(1, FCurrentRecordBuffer, text);
    SetFieldData(2, FCurrentRecordBuffer, &Grp);
    InternalPost(true);
    return FStatusCode;
  }
  // Posts a new record whose missing values are null; answers the status code.
  int32_t InsertOrNull(std::optional<int32_t> Id, std::optional<std::string> Name,
                       std::optional<int32_t> Grp) {
    InternalInitRecord(FCurrentRecordBuffer, false);
    if (Id) SetFieldData(0, FCurrentRecordBuffer, &*Id);
    if (Name) {
      char text[21] = {};
      std::strncpy(text, Name->c_str(), 20);
      SetFieldData(1, FCurrentRecordBuffer, text);
    }
    if (Grp) SetFieldData(2, FCurrentRecordBuffer, &*Grp);
    InternalPost(true);
    return FStatusCode;
  }
  Names ConstraintNames() const {
    Names names;
    for (int32_t i = 0; i < FConstraintDefs->GetCount(); ++i)
      names.push_back(FConstraintDefs->GetDef(i)->Name.str());
    return names;
  }
};

void PlantsFields(TVLMFieldDefs& Fields) {
  for (const auto& [name, type, size] :
       {std::tuple{"Id", aftInteger, 0}, {"Name", aftString, 20}, {"Grp", aftInteger, 0}}) {
    TVLMFieldDef* field = Fields.AddCreated();
    field->Name = name;
    field->SetFieldDefDataType(type, size);
  }
}

void AddIndex(TVLMIndexDefs& Indexes, const std::string& Name, const std::string& Field,
              bool Unique, bool Primary) {
  TVLMIndexDef* index = Indexes.AddCreated();
  index->Name = Name;
  index->Unique = Unique;
  index->Primary = Primary;
  index->SetColumnCount(1);
  index->GetIndexColumn(0).FieldName = Field;
}

// Plants with the primary index Pk on Id and its primary key, and three records.
void CreatePlants(PlantsCursor& Cursor) {
  TVLMFieldDefs fields;
  PlantsFields(fields);
  TVLMIndexDefs indexes;
  AddIndex(indexes, "Pk", "Id", true, true);
  TVLMConstraintDefs constraints;
  TVLMConstraintDefPrimary* key = constraints.AddPK();
  key->Name = "Pk";
  key->IndexPair.Name = "Pk";
  TVLMConstraintColumn column;
  column.FieldName = "Id";
  key->Columns.push_back(column);
  Cursor.Open(&fields, &indexes, &constraints);
  for (int32_t id : {1, 2, 3}) ASSERT_EQ(Cursor.Insert(id, "p" + std::to_string(id), 0), 0);
}

class TableDefinitionEngine : public test_support::EngineSuite {
 protected:
  // The refusal of a definition change of a table another cursor has open: the core's, or the
  // disk table's "is in use".
  int32_t InUseCode() const { return Kind() == TVLMEngineKind::Disk ? 10785 : 10072; }

  struct {
    TVLMLocalSession& Session;
  } m{Session()};
};
class TableDefinitionForeignKeys : public TableDefinitionEngine {};

TEST_P(TableDefinitionEngine, CreatingATableRunsTheDefinitionChecks) {
  {
    PlantsCursor cursor(m.Session);
    TVLMFieldDefs fields;
    PlantsFields(fields);
    fields.AddCreated()->Name = "GRP";
    fields.GetDef(3)->SetFieldDefDataType(aftInteger, 0);
    EXPECT_EQ(CodeOf([&] { cursor.Open(&fields); }), 11430);
  }
  {
    PlantsCursor cursor(m.Session);
    TVLMFieldDefs fields;
    PlantsFields(fields);
    TVLMIndexDefs indexes;
    AddIndex(indexes, "Pk1", "Id", true, true);
    AddIndex(indexes, "Pk2", "Name", true, true);
    EXPECT_EQ(CodeOf([&] { cursor.Open(&fields, &indexes); }), 11427);
  }
  EXPECT_FALSE(m.Session.TableExists("Plants"));
}

TEST_P(TableDefinitionEngine, IndexesBringTheirConstraints) {
  PlantsCursor cursor(m.Session);
  CreatePlants(cursor);
  EXPECT_EQ(cursor.Insert(2, "again", 0), kVLMStatusConstraintFailed);  // the primary key

  TVLMIndexDefs defs;
  AddIndex(defs, "UName", "Name", true, false);
  cursor.AddIndex(*defs.GetDef(0));
  EXPECT_EQ(cursor.ConstraintNames(), (Names{"Pk", "UName"}));
  EXPECT_EQ(cursor.Insert(4, "p1", 0), kVLMStatusConstraintFailed);

  cursor.DeleteIndex("UName");
  EXPECT_EQ(cursor.ConstraintNames(), Names{"Pk"});
  cursor.Close();
  Reopen();
  cursor.Open();
  EXPECT_EQ(cursor.ConstraintNames(), Names{"Pk"});
  EXPECT_EQ(cursor.GetIndexDefs()->GetCount(), 1);
  EXPECT_EQ(cursor.Insert(4, "p1", 0), 0);

  // Dropping the primary key drops its index.
  cursor.DeleteConstraint("PK", false, false);
  cursor.UpdateTableDefinitions();
  EXPECT_TRUE(cursor.ConstraintNames().empty());
  EXPECT_EQ(cursor.GetIndexDefs()->GetCount(), 0);
  cursor.Close();
  Reopen();
  cursor.Open();
  EXPECT_TRUE(cursor.ConstraintNames().empty());
  EXPECT_EQ(cursor.GetIndexDefs()->GetCount(), 0);
  EXPECT_EQ(cursor.Insert(2, "again", 0), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 5);
}

TEST_P(TableDefinitionEngine, RenamingAFieldOfAnIndexIsRefused) {
  PlantsCursor cursor(m.Session);
  CreatePlants(cursor);
  cursor.Close();
  EXPECT_EQ(CodeOf([&] { cursor.RenameField("id", "Key"); }), 11489);
  cursor.RenameField("Grp", "Kind");
  Reopen();
  cursor.Open();
  EXPECT_EQ(cursor.FFieldDefs->GetDef(2)->Name.str(), "Kind");
  EXPECT_EQ(cursor.GetRecordCount(), 3);
}

TEST_P(TableDefinitionEngine, EmptyingAndDroppingATable) {
  PlantsCursor cursor(m.Session);
  CreatePlants(cursor);
  // Another cursor has the table open.
  PlantsCursor other(m.Session);
  other.Open();
  EXPECT_EQ(CodeOf([&] { cursor.EmptyTable(); }), InUseCode());
  other.Close();
  cursor.Open();  // a definition change closes the cursor first
  EXPECT_EQ(cursor.GetRecordCount(), 3);

  cursor.EmptyTable();
  Reopen();
  cursor.Open();
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_EQ(cursor.Insert(2, "again", 0), 0);  // the primary index took no old key along
  EXPECT_EQ(cursor.Insert(2, "twice", 0), kVLMStatusConstraintFailed);
  cursor.Close();

  cursor.DeleteTable(false);
  EXPECT_FALSE(m.Session.TableExists("Plants"));
  Reopen();
  EXPECT_FALSE(m.Session.TableExists("Plants"));
}

// One kind of constraint alone on a table, so that a check skipped for a table that has some
// (but not this kind) shows. Each table takes {1, "p1", 5}; then the refused records, each
// breaking only this constraint, change nothing, and the accepted ones are stored. Without any
// constraint every one of those records is stored.
using PlantRow =
    std::tuple<std::optional<int32_t>, std::optional<std::string>, std::optional<int32_t>>;
struct LoneConstraintCase {
  const char* Name;
  std::function<void(TVLMIndexDefs&, TVLMConstraintDefs&)> Define;
  std::vector<PlantRow> Refused;
  std::vector<PlantRow> Accepted;
};

TEST_P(TableDefinitionEngine, EachConstraintKindAloneRefusesWhatBreaksIt) {
  const auto none = [](TVLMIndexDefs&, TVLMConstraintDefs&) {};
  const auto keyOn = [](bool Primary) {
    return [Primary](TVLMIndexDefs& Indexes, TVLMConstraintDefs& Constraints) {
      const std::string field = Primary ? "Id" : "Name";
      AddIndex(Indexes, "Key", field, true, Primary);
      TVLMConstraintDefUnique* key = Primary ? Constraints.AddPK() : Constraints.AddUnique();
      key->Name = "Key";
      key->IndexPair.Name = "Key";
      TVLMConstraintColumn column;
      column.FieldName = field;
      key->Columns.push_back(column);
    };
  };
  const auto notNull = [](TVLMIndexDefs&, TVLMConstraintDefs& Constraints) {
    TVLMConstraintDefNotNull* def = Constraints.AddNotNull();
    def->Name = "NameGiven";
    def->FieldPair.Name = "Name";
  };
  const auto range = [](std::optional<int32_t> Min, std::optional<int32_t> Max) {
    return [=](TVLMIndexDefs&, TVLMConstraintDefs& Constraints) {
      TVLMConstraintDefCheck* def = Constraints.AddCheck();
      def->Name = "GrpRange";
      def->FieldPair.Name = "Grp";
      if (Min) def->MinValue.SetDataAsSignedInt32(*Min);
      if (Max) def->MaxValue.SetDataAsSignedInt32(*Max);
    };
  };
  const std::vector<LoneConstraintCase> cases = {
      {"none",
       none,
       {},
       {{1, "p1", 5}, {std::nullopt, std::nullopt, std::nullopt}, {2, "p1", -100}}},
      {"primary key",
       keyOn(true),
       {{1, "other", 5}, {std::nullopt, "p2", 5}},
       {{2, "p1", std::nullopt}}},
      {"unique", keyOn(false), {{2, "p1", 5}}, {{2, "p2", 5}, {3, std::nullopt, 5}}},
      {"not null", notNull, {{2, std::nullopt, 5}}, {{1, "p1", std::nullopt}}},
      {"check of both bounds",
       range(1, 10),
       {{2, "p2", 0}, {2, "p2", 11}},
       {{2, "p2", 1}, {3, "p3", 10}, {4, "p4", std::nullopt}}},
      {"check of a minimum", range(1, std::nullopt), {{2, "p2", -1}}, {{2, "p2", 1000}}},
      {"check of a maximum", range(std::nullopt, 10), {{2, "p2", 11}}, {{2, "p2", -1000}}},
  };
  for (const LoneConstraintCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PlantsCursor cursor(m.Session);
    TVLMFieldDefs fields;
    PlantsFields(fields);
    TVLMIndexDefs indexes;
    TVLMConstraintDefs constraints;
    c.Define(indexes, constraints);
    cursor.Open(&fields, &indexes, &constraints);
    ASSERT_EQ(cursor.InsertOrNull(1, "p1", 5), 0) << cursor.FStatusMessage;
    int64_t count = 1;
    for (const auto& [id, name, grp] : c.Refused) {
      EXPECT_EQ(cursor.InsertOrNull(id, name, grp), kVLMStatusConstraintFailed);
      EXPECT_EQ(cursor.GetRecordCount(), count);
    }
    for (const auto& [id, name, grp] : c.Accepted) {
      EXPECT_EQ(cursor.InsertOrNull(id, name, grp), 0) << cursor.FStatusMessage;
      EXPECT_EQ(cursor.GetRecordCount(), ++count);
    }
    cursor.Close();
    cursor.DeleteTable(false);
  }
}

// Master (the primary key Pk on Id) is referenced by the foreign key ToMaster of Detail on Grp.
struct MasterAndDetail {
  explicit MasterAndDetail(TVLMBaseSession& Session) : Master(Session), Detail(Session) {
    Master.FTableName = "Master";
    CreatePlants(Master);
    Detail.FTableName = "Detail";
    TVLMFieldDefs fields;
    PlantsFields(fields);
    Detail.Open(&fields);
    TVLMConstraintDefForeignKey key;
    key.Name = "ToMaster";
    key.Pair1.Name = "Master";
    TVLMConstraintColumn column;
    column.FieldName = "Grp";
    key.Columns.push_back(column);
    Detail.AddForeignKey(key);
    Detail.UpdateTableDefinitions();
    Master.UpdateTableDefinitions();
  }
  PlantsCursor Master;
  PlantsCursor Detail;
};

TEST_P(TableDefinitionForeignKeys, DroppingTablesAndKeysWithForeignKeys) {
  {
    MasterAndDetail t(m.Session);
    ASSERT_EQ(t.Master.ConstraintNames(), (Names{"Pk", "ToMaster_Action"}));
    t.Detail.Close();
    t.Master.Close();
    Reopen();
    t.Master.Open();
    EXPECT_EQ(t.Master.ConstraintNames(), (Names{"Pk", "ToMaster_Action"}));
    t.Detail.Open();
    EXPECT_EQ(t.Detail.ConstraintNames(), Names{"ToMaster"});
    t.Detail.Close();
    EXPECT_EQ(CodeOf([&] { t.Detail.DeleteTable(false); }), 11481);
    EXPECT_TRUE(m.Session.TableExists("Detail"));
    // With foreign keys ignored, the master's half goes with the table.
    t.Detail.DeleteTable(true);
    EXPECT_FALSE(m.Session.TableExists("Detail"));
    t.Master.UpdateTableDefinitions();
    EXPECT_EQ(t.Master.ConstraintNames(), Names{"Pk"});
    t.Master.Close();
    Reopen();
    t.Master.Open();
    EXPECT_EQ(t.Master.ConstraintNames(), Names{"Pk"});
    t.Master.Close();
    t.Master.DeleteTable(false);
  }
  {
    MasterAndDetail t(m.Session);
    t.Detail.Close();
    EXPECT_EQ(CodeOf([&] { t.Master.DeleteConstraint("Pk", false, false); }), 11483);
    // Ignoring the references drops the action, the detail's key and the primary index.
    t.Master.DeleteConstraint("Pk", true, false);
    t.Master.UpdateTableDefinitions();
    EXPECT_TRUE(t.Master.ConstraintNames().empty());
    EXPECT_EQ(t.Master.GetIndexDefs()->GetCount(), 0);
    t.Master.Close();
    Reopen();
    t.Master.Open();
    EXPECT_TRUE(t.Master.ConstraintNames().empty());
    EXPECT_EQ(t.Master.GetIndexDefs()->GetCount(), 0);
    t.Detail.Open();
    EXPECT_TRUE(t.Detail.ConstraintNames().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, TableDefinitionEngine, test_support::EnginesWith(),
                         test_support::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, TableDefinitionForeignKeys,
                         test_support::EnginesWith({&test_support::EngineUnderTest::ForeignKeys}),
                         test_support::EngineName);

}  // namespace
