// Foreign keys through local cursors, on every engine that holds them: adding a key (with the check
// of the existing records), the record check and its null rules per match type, the actions on
// delete and update of referenced records, renames and temporary names. The checks and filters are
// expressions made through the expression factory; the tests install the test expression, so
// they run unchanged on the real expression engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ExpressionTestSupport.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/ByteOrder.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/EngineUnderTest.h"
#include "tests/support/TestSeed.h"

namespace {

using expression_test::TestExpression;
using test_support::CodeOf;

using Row = std::vector<std::optional<int32_t>>;

struct TableShape {
  std::string Name;
  std::vector<std::string> Fields;      // integer fields
  std::vector<std::string> PrimaryKey;  // the primary index's fields, in order
  std::vector<std::optional<int32_t>> Defaults = {};
  std::vector<TVLMAdvancedFieldType> Types = {};  // aftInteger where not given
};

class ForeignKeys : public test_support::EngineSuite {
 protected:
  ~ForeignKeys() override {
    Cursors.clear();
    Holders.clear();
  }

  // A table made as an engine makes one: fields, primary index, no constraints yet. In a
  // database of files the table is created in the file and held open by a cursor of the test
  // (Hold), so that its table data keeps the managers the tests look into.
  TVLMTableData* Make(const TableShape& shape) {
    TVLMFieldDefs fields;
    for (size_t i = 0; i < shape.Fields.size(); ++i) {
      TVLMFieldDef* field = fields.AddCreated();
      field->Name = shape.Fields[i];
      field->SetFieldDefDataType(i < shape.Types.size() ? shape.Types[i] : aftInteger, 0);
      if (i < shape.Defaults.size() && shape.Defaults[i])
        field->DefaultValue.SetDataAsSignedInt32(*shape.Defaults[i]);
    }
    TVLMIndexDefs indexes;
    if (!shape.PrimaryKey.empty()) {
      TVLMIndexDef* pk = indexes.AddCreated();
      pk->Name = "PK_" + shape.Name;
      pk->Primary = true;
      pk->Unique = true;
      pk->SetColumnCount(static_cast<int32_t>(shape.PrimaryKey.size()));
      for (size_t i = 0; i < shape.PrimaryKey.size(); ++i)
        pk->GetIndexColumn(static_cast<int32_t>(i)).FieldName = shape.PrimaryKey[i];
    }
    TVLMConstraintDefs constraints;
    if (!ListsEveryTable()) {
      Builder().Table(shape.Name).Closed()->CreateTable(&fields, &indexes, &constraints);
      return Hold(shape.Name);
    }
    TVLMTableDataRequest request;
    request.TableName = shape.Name;
    request.MemoryTableAllocBy = 4;
    TVLMTableData* table = Session().GetDatabaseData()->CreateTableData(request);
    table->CreateSequenceManager();
    table->CreateFieldManager(fields);
    table->CreateRecordManager(table->GetRecordBufferSize());
    table->CreateIndexManager(indexes);
    table->CreateConstraintManager(constraints);
    return table;
  }
  bool ListsEveryTable() const { return Session().GetDatabaseData()->ListsEveryTable(); }
  // A database of files keeps a table's managers only while a cursor has it open: a cursor of
  // the test holds it (nothing in a database whose tables are their table data objects).
  TVLMTableData* Hold(const std::string& name) {
    if (ListsEveryTable()) return Session().GetDatabaseData()->FindTableData(name);
    std::unique_ptr<TVLMLocalCursor> holder = Builder().Table(name).Closed();
    holder->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    TVLMTableData* table = holder->TableData();
    Holders.push_back(std::move(holder));
    return table;
  }
  void Release(TVLMTableData* table) {
    std::erase_if(Holders, [table](const auto& holder) { return holder->TableData() == table; });
  }
  // The cursors that have the table open, the holders left out.
  int32_t OpenedByTest(TVLMTableData* table) const {
    int32_t held = 0;
    for (const auto& holder : Holders) held += holder->TableData() == table;
    return table->OpenCount() - held;
  }

  // A local cursor on the table Name, open, with a record buffer of its own.
  TVLMLocalCursor* Open(const std::string& name, bool exclusive = false) {
    std::unique_ptr<TVLMLocalCursor> cursor = Builder().Table(name).Exclusive(exclusive).Closed();
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    Buffers.push_back(
        std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(cursor->FRecordBufferSize), 0));
    cursor->FCurrentRecordBuffer = Buffers.back()->data();
    cursor->InternalFirst();
    Cursors.push_back(std::move(cursor));
    return Cursors.back().get();
  }

  static void Fill(TVLMCursor* cursor, const Row& row) {
    cursor->InternalInitRecord(cursor->FCurrentRecordBuffer, false);
    for (size_t i = 0; i < row.size(); ++i) {
      TVLMVariant value;
      if (row[i]) value.SetDataAsSignedInt32(*row[i]);
      cursor->SetFieldValue(value, static_cast<int32_t>(i), true, nullptr);
    }
  }
  // Inserts through the cursor; the status it leaves (0, or -8 for a refused constraint).
  static int32_t Insert(TVLMCursor* cursor, const Row& row) {
    Fill(cursor, row);
    cursor->InternalPost(true);
    return cursor->FStatusCode;
  }
  // The table's rows in storage order, read under a read lock (which a table of a file takes
  // from what the file holds now).
  static std::vector<Row> Rows(TVLMTableData* table) {
    table->LockTableForRead(0);
    struct TUnlock {
      TVLMTableData* table;
      ~TUnlock() { table->UnlockTableForRead(0); }
    } unlock{table};
    std::vector<Row> rows;
    std::vector<uint8_t> buffer(static_cast<size_t>(table->GetRecordBufferSize()));
    TVLMNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = buffer.data();
    const TVLMFieldDefs& fields = *table->FieldDefs();
    for (;;) {
      table->InternalGetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK || rows.size() > 1000) break;
      info.FirstPosition = false;
      Row row;
      for (int32_t i = 0; i < fields.GetCount(); ++i) {
        if (CheckNullFlag(i, buffer.data())) {
          row.push_back(std::nullopt);
        } else {
          int32_t v = 0;
          std::memcpy(&v, buffer.data() + fields.GetDef(i)->MemoryOffset, 4);
          row.push_back(v);
        }
      }
      rows.push_back(row);
    }
    return rows;
  }
  static std::unique_ptr<TVLMConstraintDefForeignKey> Key(
      const std::string& name, const std::string& master, const std::vector<std::string>& columns,
      TVLMConstraintForeignKeyAction onDelete = cfkaDefault,
      TVLMConstraintForeignKeyAction onUpdate = cfkaDefault,
      TVLMConstraintForeignKeyMatchType match = cfkmtDefault) {
    auto fk = std::make_unique<TVLMConstraintDefForeignKey>();
    fk->Name = name;
    fk->Pair1.Name = master;
    fk->OnDeleteAction = onDelete;
    fk->OnUpdateAction = onUpdate;
    fk->MatchType = match;
    for (const std::string& c : columns) {
      TVLMConstraintColumn column;
      column.FieldName = c;
      fk->Columns.push_back(column);
    }
    return fk;
  }
  // Adds the key through an exclusive cursor on the detail table (closed again).
  void AddKey(const std::string& detail, std::unique_ptr<TVLMConstraintDefForeignKey> fk) {
    TVLMLocalCursor* cursor = Open(detail, true);
    cursor->AddForeignKey(*fk);
    Close(cursor);
  }
  void Close(TVLMLocalCursor* cursor) { cursor->CloseTable(); }
  static const TVLMConstraintDef* Constraint(TVLMTableData* table, const std::string& name) {
    return static_cast<const TVLMConstraintDef*>(
        table->ConstraintManager()->ConstraintDefs.GetDefByName(name));
  }
  static int32_t CountOfType(TVLMTableData* table, TVLMConstraintType type) {
    int32_t n = 0;
    const TVLMConstraintDefs& defs = table->ConstraintManager()->ConstraintDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i) n += defs.GetDef(i)->GetConstraintType() == type;
    return n;
  }
  // Deletes (through the table's visible-record delete) the rows whose field equals value.
  // The cursor is closed on every path.
  void DeleteWhere(const std::string& table, const std::string& field, int32_t value) {
    TVLMLocalCursor* cursor = Open(table);
    cursor->FFirstFilter = TestExpression::IntCompare(cursor, field, scEqual, value);
    cursor->DisableRecordBitmap();
    try {
      cursor->GetRecordCount();  // builds the bitmap of the filtered view
      cursor->DeleteVisibleRecords();
    } catch (...) {
      Close(cursor);
      throw;
    }
    Close(cursor);
  }
  void UpdateWhere(const std::string& table, const std::string& field, int32_t value,
                   const std::string& target, int32_t newValue) {
    TVLMLocalCursor* cursor = Open(table);
    cursor->FFirstFilter = TestExpression::IntCompare(cursor, field, scEqual, value);
    cursor->DisableRecordBitmap();
    TVLMVariant v;
    v.SetDataAsSignedInt32(newValue);
    try {
      cursor->UpdateVisibleRecords({target}, {&v}, 0, false);
    } catch (...) {
      Close(cursor);
      throw;
    }
    Close(cursor);
  }

  // Plants (Id, Info) <- Seeds (Id, PlantId, Qty) <- Sprouts (Id, SeedId).
  void Garden(TVLMConstraintForeignKeyAction onDelete, TVLMConstraintForeignKeyAction onUpdate) {
    Plants = Make({"Plants", {"Id", "Info"}, {"Id"}});
    Seeds = Make({"Seeds", {"Id", "PlantId", "Qty"}, {"Id"}, {std::nullopt, 0, std::nullopt}});
    TVLMLocalCursor* p = Open("Plants");
    for (int32_t id : {0, 1, 2, 3}) ASSERT_EQ(Insert(p, {id, 100 + id}), 0);
    TVLMLocalCursor* s = Open("Seeds");
    ASSERT_EQ(Insert(s, {10, 1, 5}), 0);
    ASSERT_EQ(Insert(s, {11, 1, 6}), 0);
    ASSERT_EQ(Insert(s, {20, 2, 7}), 0);
    ASSERT_EQ(Insert(s, {30, std::nullopt, 8}), 0);
    Close(p);
    Close(s);
    AddKey("Seeds", Key("FK_Seeds", "Plants", {"PlantId"}, onDelete, onUpdate));
  }

  expression_test::ScopedTestExpressions Expressions;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> Buffers;
  std::vector<std::unique_ptr<TVLMLocalCursor>> Cursors;
  std::vector<std::unique_ptr<TVLMLocalCursor>> Holders;
  TVLMTableData* Plants = nullptr;
  TVLMTableData* Seeds = nullptr;
};

// ---- Adding keys ----------------------------------------------------------------------------

TEST_P(ForeignKeys, AddingAKeyLinksBothHalves) {
  Garden(cfkaCascade, cfkaSetNull);
  const auto* fk = static_cast<const TVLMConstraintDefForeignKey*>(Constraint(Seeds, "FK_Seeds"));
  ASSERT_NE(fk, nullptr);
  EXPECT_EQ(fk->GetConstraintType(), ctFK);
  EXPECT_EQ(fk->Pair2.Name, "FK_Seeds_Action");
  const auto* action =
      static_cast<const TVLMConstraintDefForeignKeyAction*>(Constraint(Plants, "FK_Seeds_Action"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetConstraintType(), ctFKAction);
  EXPECT_EQ(fk->Pair2.ObjectId, action->ObjectId);
  EXPECT_NE(fk->ObjectId, -1);
  EXPECT_EQ(action->Pair2.ObjectId, fk->ObjectId);
  EXPECT_EQ(action->Pair1.Name, "Seeds");
  EXPECT_EQ(action->Pair2.Name, "FK_Seeds");
  EXPECT_EQ(action->OnDeleteAction, cfkaCascade);
  EXPECT_EQ(action->OnUpdateAction, cfkaSetNull);
  EXPECT_EQ(fk->Columns[0].FieldObjectId, Seeds->FieldDefs()->GetDefByName("PlantId")->ObjectId);
  EXPECT_TRUE(Plants->HasForeignKeyActions(false));
  EXPECT_TRUE(Plants->HasForeignKeyActions(true));
  EXPECT_FALSE(Seeds->HasForeignKeyActions(false));
}

// An existing record without a parent refuses the key; neither table changes.
TEST_P(ForeignKeys, AddingAKeyChecksTheExistingRecords) {
  Plants = Make({"Plants", {"Id", "Info"}, {"Id"}});
  Seeds = Make({"Seeds", {"Id", "PlantId", "Qty"}, {"Id"}});
  TVLMLocalCursor* p = Open("Plants");
  ASSERT_EQ(Insert(p, {1, 0}), 0);
  TVLMLocalCursor* s = Open("Seeds");
  ASSERT_EQ(Insert(s, {10, 1, 0}), 0);
  ASSERT_EQ(Insert(s, {11, 9, 0}), 0);  // no plant 9
  Close(p);
  Close(s);
  TVLMLocalCursor* exclusive = Open("Seeds", true);
  auto fk = Key("FK_Seeds", "Plants", {"PlantId"});
  EXPECT_EQ(CodeOf([&] { exclusive->AddForeignKey(*fk); }), 11586);
  EXPECT_EQ(CountOfType(Seeds, ctFK), 0);
  EXPECT_EQ(CountOfType(Plants, ctFKAction), 0);
  EXPECT_EQ(OpenedByTest(Plants), 0);  // the master's cursor went on the failing path
  // The cursor's own position and buffer came back.
  EXPECT_TRUE(exclusive->FBOF);
  EXPECT_EQ(exclusive->FCurrentRecordBuffer, Buffers.back()->data());
}

TEST_P(ForeignKeys, AddingAKeyRefusals) {
  Plants = Make({"Plants", {"Id", "Info"}, {"Id"}});
  Make({"NoKey", {"Id"}, {}});
  Make({"TwoKey", {"A", "B"}, {"A", "B"}});
  Seeds = Make({"Seeds", {"Id", "PlantId", "Qty"}, {"Id"}});
  TVLMLocalCursor* s = Open("Seeds", true);
  struct Case {
    const char* Name;
    std::unique_ptr<TVLMConstraintDefForeignKey> Fk;
    int32_t Code;
  };
  std::vector<Case> cases;
  cases.push_back({"MasterMissing", Key("F1", "Nope", {"PlantId"}), 11435});
  cases.push_back({"ColumnMissing", Key("F2", "Plants", {"Nope"}), 11587});
  cases.push_back({"MasterWithoutPrimaryKey", Key("F3", "NoKey", {"PlantId"}), 11442});
  cases.push_back({"ColumnCountDiffers", Key("F4", "TwoKey", {"PlantId"}), 11443});
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CodeOf([&] { s->AddForeignKey(*c.Fk); }), c.Code);
    EXPECT_EQ(CountOfType(Seeds, ctFK), 0);
  }
  s->AddForeignKey(*Key("F5", "Plants", {"PlantId"}));
  auto again = Key("f5", "Plants", {"Qty"});
  EXPECT_EQ(CodeOf([&] { s->AddForeignKey(*again); }), 11588);
  EXPECT_EQ(CountOfType(Seeds, ctFK), 1);
  EXPECT_EQ(CountOfType(Plants, ctFKAction), 1);
}

// The definition check against a master cursor: a table of refusals in the order of the check.
TEST_P(ForeignKeys, DefinitionCheck) {
  Plants = Make({"Plants", {"Id", "Info"}, {"Id"}});
  Make({"NoKey", {"Id"}, {}});
  Make({"TwoKey", {"A", "B"}, {"A", "B"}});
  Seeds = Make({"Seeds", {"Id", "PlantId", "Qty"}, {"Id"}});
  struct Case {
    const char* Master;
    std::vector<std::string> Columns;
    int32_t Code;
  };
  const Case cases[] = {
      {"Plants", {"PlantId"}, 0},
      {"NoKey", {"PlantId"}, 11442},
      {"TwoKey", {"PlantId"}, 11443},
      {"Plants", {"Nope"}, 11444},
      {"TwoKey", {"PlantId", "Nope"}, 11444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Master) + " " + c.Columns.back());
    TVLMLocalCursor* master = Open(c.Master);
    EXPECT_EQ(
        CodeOf([&] { Seeds->CheckForeignKeyDefinition(*Key("F", c.Master, c.Columns), master); }),
        c.Code);
    Close(master);
  }
  // Types without a common type, or a type that does not convert: 11446.
  Make({"Docs", {"Id", "Body"}, {"Body"}, {}, {aftInteger, aftBlob}});
  TVLMTableData* refs = Make({"DocRefs", {"Id", "DocId"}, {"Id"}});
  TVLMLocalCursor* docs = Open("Docs");
  EXPECT_EQ(CodeOf([&] { refs->CheckForeignKeyDefinition(*Key("F", "Docs", {"DocId"}), docs); }),
            11446);
  // A primary-key column the master cursor does not show: 11445.
  TVLMLocalCursor* master = Open("Plants");
  master->FFieldDefs->GetDef(0)->Name = "Renamed";
  EXPECT_EQ(
      CodeOf([&] { Seeds->CheckForeignKeyDefinition(*Key("F", "Plants", {"PlantId"}), master); }),
      11445);
}

// ---- The record check -----------------------------------------------------------------------

TEST_P(ForeignKeys, OrphanInsertIsRefusedUnlessSkipped) {
  Garden(cfkaDefault, cfkaDefault);
  TVLMLocalCursor* s = Open("Seeds");
  EXPECT_EQ(Insert(s, {40, 9, 0}), kVLMStatusConstraintFailed);
  EXPECT_NE(s->FStatusMessage.find("FK_Seeds"), std::string::npos) << s->FStatusMessage;
  EXPECT_EQ(CodeOf([&] {
              Seeds->CheckConstraints(s, 0, s->FCurrentRecordBuffer, nullptr, true,
                                      TVLMRecordID{0, 0}, false);
            }),
            11420);
  EXPECT_EQ(CodeOf([&] {
              Seeds->CheckConstraints(s, 0, s->FCurrentRecordBuffer, nullptr, true,
                                      TVLMRecordID{0, 0}, true);
            }),
            0);
  EXPECT_EQ(Insert(s, {41, 3, 0}), 0);
  EXPECT_EQ(Insert(s, {42, std::nullopt, 0}), 0);
  EXPECT_EQ(Rows(Seeds).size(), 6u);
  EXPECT_EQ(OpenedByTest(Plants), 0);
}

// A foreign key as the detail's only constraint (no primary key there): an orphan is refused,
// a key with a parent and a null key are stored; once the key is dropped, orphans are stored too.
TEST_P(ForeignKeys, AKeyAloneOnItsTableRefusesAnOrphan) {
  Plants = Make({"Plants", {"Id", "Info"}, {"Id"}});
  TVLMLocalCursor* p = Open("Plants");
  ASSERT_EQ(Insert(p, {1, 101}), 0);
  Close(p);
  Seeds = Make({"Loose", {"Id", "PlantId"}, {}});
  AddKey("Loose", Key("FK_Loose", "Plants", {"PlantId"}));
  ASSERT_EQ(Seeds->ConstraintManager()->ConstraintDefs.GetCount(), 1);
  TVLMLocalCursor* s = Open("Loose");
  EXPECT_EQ(Insert(s, {1, 9}), kVLMStatusConstraintFailed);
  EXPECT_NE(s->FStatusMessage.find("FK_Loose"), std::string::npos) << s->FStatusMessage;
  EXPECT_EQ(Insert(s, {2, 1}), 0) << s->FStatusMessage;
  EXPECT_EQ(Insert(s, {3, std::nullopt}), 0) << s->FStatusMessage;
  EXPECT_EQ(Rows(Seeds), (std::vector<Row>{{2, 1}, {3, std::nullopt}}));
  Close(s);
  TVLMLocalCursor* owner = Open("Loose", true);
  owner->DeleteConstraint("FK_Loose", false, false);
  Close(owner);
  EXPECT_EQ(Seeds->ConstraintManager()->ConstraintDefs.GetCount(), 0);
  s = Open("Loose");
  EXPECT_EQ(Insert(s, {4, 9}), 0) << s->FStatusMessage;
  EXPECT_EQ(Rows(Seeds).size(), 3u);
  Close(s);
}

// A master that cannot be opened: the record check reports 11423 with the opening error.
TEST_P(ForeignKeys, MasterThatCannotBeOpened) {
  if (!ListsEveryTable())
    GTEST_SKIP() << "the master is hidden by renaming its table data, which a file's table list "
                    "does not follow";
  Garden(cfkaDefault, cfkaDefault);
  Plants->TableName = "Elsewhere";
  TVLMLocalCursor* s = Open("Seeds");
  Fill(s, {40, 1, 0});
  try {
    Seeds->CheckConstraints(s, 0, s->FCurrentRecordBuffer, nullptr, true, TVLMRecordID{0, 0},
                            false);
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 11423);
    EXPECT_NE(e.Message().find("referenced table 'Plants' does not exist"), std::string::npos)
        << e.Message();
  }
  // Nulls settle the check without opening anything.
  Fill(s, {40, std::nullopt, 0});
  EXPECT_FALSE(Seeds->IsForeignKeyConstraintFailed(
      s, *static_cast<const TVLMConstraintDefForeignKey*>(Constraint(Seeds, "FK_Seeds"))));
  Plants->TableName = "Plants";
}

// The null rule of each match type over a two-column key; masters (1,1) and (1,2).
TEST_P(ForeignKeys, NullRulesPerMatchType) {
  Make({"Pairs", {"A", "B"}, {"A", "B"}});
  TVLMTableData* refs = Make({"Refs", {"Id", "X", "Y"}, {"Id"}});
  TVLMLocalCursor* pairs = Open("Pairs");
  ASSERT_EQ(Insert(pairs, {1, 1}), 0);
  ASSERT_EQ(Insert(pairs, {1, 2}), 0);
  Close(pairs);
  AddKey("Refs", Key("FK_Refs", "Pairs", {"X", "Y"}));
  TVLMConstraintDefForeignKey fk;
  fk.Assign(*Constraint(refs, "FK_Refs"));
  TVLMLocalCursor* r = Open("Refs");
  struct Case {
    std::optional<int32_t> X, Y;
    bool FailsDefault, FailsFull, FailsPartial;
  };
  const std::optional<int32_t> n = std::nullopt;
  const Case cases[] = {
      {n, n, false, false, false},  // every column null: no lookup
      {1, n, false, true, false},   // mixed: default passes, full fails, partial looks up A = 1
      {9, n, false, true, true},    // partial finds no A = 9
      {n, 2, false, true, false},   // partial looks up B = 2
      {1, 2, false, false, false}, {1, 3, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X.value_or(-1) << "," << c.Y.value_or(-1));
    Fill(r, {0, c.X, c.Y});
    for (auto [match, fails] :
         {std::pair{cfkmtDefault, c.FailsDefault}, std::pair{cfkmtFull, c.FailsFull},
          std::pair{cfkmtPartial, c.FailsPartial}}) {
      SCOPED_TRACE(static_cast<int>(match));
      fk.MatchType = match;
      EXPECT_EQ(refs->IsForeignKeyConstraintFailed(r, fk), fails);
      bool mixed = false;
      const bool settled = refs->IsForeignKeyNullValuesOK(r, fk, mixed);
      EXPECT_EQ(mixed, match == cfkmtFull && c.X.has_value() != c.Y.has_value());
      if (match == cfkmtDefault) {
        EXPECT_EQ(settled, !c.X || !c.Y);
      }
    }
  }
  fk.MatchType = static_cast<TVLMConstraintForeignKeyMatchType>(7);
  EXPECT_EQ(CodeOf([&] { refs->IsForeignKeyConstraintFailed(r, fk); }), 11421);
  fk.MatchType = cfkmtDefault;
  fk.Columns[1].FieldObjectId = -77;
  EXPECT_EQ(CodeOf([&] { refs->IsForeignKeyConstraintFailed(r, fk); }), 11422);
}

// ---- Actions --------------------------------------------------------------------------------

// cfkaDefault refuses the delete or the key update of a referenced master record, and changes
// nothing; records no detail refers to go, and an update that leaves the key alone passes.
TEST_P(ForeignKeys, DefaultActionRestricts) {
  Garden(cfkaDefault, cfkaDefault);
  const std::vector<Row> plants = Rows(Plants);
  const std::vector<Row> seeds = Rows(Seeds);
  EXPECT_EQ(CodeOf([&] { DeleteWhere("Plants", "Id", 1); }), 11455);
  EXPECT_EQ(CodeOf([&] { UpdateWhere("Plants", "Id", 2, "Id", 12); }), 11454);
  EXPECT_EQ(Rows(Plants), plants);
  EXPECT_EQ(Rows(Seeds), seeds);
  DeleteWhere("Plants", "Id", 3);
  EXPECT_EQ(Rows(Plants).size(), 3u);
  UpdateWhere("Plants", "Id", 1, "Info", 555);
  EXPECT_EQ(Rows(Plants)[1], (Row{1, 555}));
  EXPECT_EQ(OpenedByTest(Plants), 0);
  EXPECT_EQ(OpenedByTest(Seeds), 0);
}

// A damaged action (an unknown action value, a master without primary index) is refused
// before any record changes.
TEST_P(ForeignKeys, DamagedActions) {
  Garden(cfkaCascade, cfkaCascade);
  auto& action = static_cast<TVLMConstraintDefForeignKeyAction&>(
      *Plants->ConstraintManager()->ConstraintDefs.GetDefByName("FK_Seeds_Action"));
  const std::vector<Row> plants = Rows(Plants);
  const std::vector<Row> seeds = Rows(Seeds);
  action.OnDeleteAction = static_cast<TVLMConstraintForeignKeyAction>(9);
  EXPECT_EQ(CodeOf([&] { DeleteWhere("Plants", "Id", 1); }), 11456);
  DeleteWhere("Plants", "Id", 3);  // no seeds: the action has nothing to do
  action.OnDeleteAction = cfkaCascade;
  // An index definition changed in memory only: a table of a file reads its stored definitions
  // again before it writes.
  if (ListsEveryTable()) {
    Plants->GetIndexManager()->IndexDefs().GetDef(0)->Primary = false;
    EXPECT_EQ(CodeOf([&] { DeleteWhere("Plants", "Id", 1); }), 11457);
    Plants->GetIndexManager()->IndexDefs().GetDef(0)->Primary = true;
  }
  EXPECT_EQ(Rows(Seeds), seeds);
  EXPECT_EQ(Rows(Plants).size(), plants.size() - 1);
  EXPECT_EQ(OpenedByTest(Seeds), 0);
}

// cfkaNoAction neither tests nor touches the detail records: they stay as they are, now
// without a master.
TEST_P(ForeignKeys, NoActionLeavesDetailsUntouched) {
  Garden(cfkaNoAction, cfkaNoAction);
  const int32_t filters = TestExpression::ActionFilters;
  const std::vector<Row> seeds = Rows(Seeds);
  DeleteWhere("Plants", "Id", 1);
  UpdateWhere("Plants", "Id", 2, "Id", 22);
  EXPECT_EQ(TestExpression::ActionFilters, filters);
  EXPECT_EQ(Rows(Seeds), seeds);
  EXPECT_EQ(Rows(Plants), (std::vector<Row>{{0, 100}, {22, 102}, {3, 103}}));
  EXPECT_FALSE(Plants->HasForeignKeyActions(false));
  EXPECT_FALSE(Plants->HasForeignKeyActions(true));
}

// Deleting a plant deletes its seeds, and the seeds' sprouts in turn.
TEST_P(ForeignKeys, CascadeDeleteTwoLevels) {
  Garden(cfkaCascade, cfkaNoAction);
  TVLMTableData* sprouts = Make({"Sprouts", {"Id", "SeedId"}, {"Id"}});
  TVLMLocalCursor* sp = Open("Sprouts");
  for (auto [id, seed] : {std::pair{100, 10}, {101, 10}, {102, 11}, {103, 20}, {104, 30}})
    ASSERT_EQ(Insert(sp, {id, seed}), 0);
  Close(sp);
  AddKey("Sprouts", Key("FK_Sprouts", "Seeds", {"SeedId"}, cfkaCascade, cfkaNoAction));
  DeleteWhere("Plants", "Id", 1);
  EXPECT_EQ(Rows(Plants), (std::vector<Row>{{0, 100}, {2, 102}, {3, 103}}));
  EXPECT_EQ(Rows(Seeds), (std::vector<Row>{{20, 2, 7}, {30, std::nullopt, 8}}));
  EXPECT_EQ(Rows(sprouts), (std::vector<Row>{{103, 20}, {104, 30}}));
  // The whole table at once: the cascade runs for every plant (update action: no action).
  TVLMLocalCursor* all = Open("Plants");
  all->DeleteVisibleRecords();
  Close(all);
  EXPECT_TRUE(Rows(Plants).empty());
  EXPECT_EQ(Rows(Seeds), (std::vector<Row>{{30, std::nullopt, 8}}));
  EXPECT_EQ(Rows(sprouts), (std::vector<Row>{{104, 30}}));
}

// A new key gives the detail records the new values; records of other masters stay.
TEST_P(ForeignKeys, CascadeUpdate) {
  Garden(cfkaDefault, cfkaCascade);
  UpdateWhere("Plants", "Id", 1, "Id", 7);
  EXPECT_EQ(Rows(Plants), (std::vector<Row>{{0, 100}, {7, 101}, {2, 102}, {3, 103}}));
  EXPECT_EQ(Rows(Seeds),
            (std::vector<Row>{{10, 7, 5}, {11, 7, 6}, {20, 2, 7}, {30, std::nullopt, 8}}));
}

TEST_P(ForeignKeys, SetNullAndSetDefault) {
  Garden(cfkaSetNull, cfkaSetDefault);
  DeleteWhere("Plants", "Id", 1);
  const std::optional<int32_t> n = std::nullopt;
  EXPECT_EQ(Rows(Seeds), (std::vector<Row>{{10, n, 5}, {11, n, 6}, {20, 2, 7}, {30, n, 8}}));
  // The default (0) refers to plant 0, which exists: the detail passes its own check.
  UpdateWhere("Plants", "Id", 2, "Id", 9);
  EXPECT_EQ(Rows(Seeds), (std::vector<Row>{{10, n, 5}, {11, n, 6}, {20, 0, 7}, {30, n, 8}}));
  // A default without a master is refused by the detail's own key check; the master stays.
  DeleteWhere("Plants", "Id", 0);  // seed 20 loses its plant: set null
  TVLMLocalCursor* s = Open("Seeds");
  ASSERT_EQ(Insert(s, {50, 3, 0}), 0);
  Close(s);
  EXPECT_EQ(CodeOf([&] { UpdateWhere("Plants", "Id", 3, "Id", 13); }), 11420);
  EXPECT_EQ(Rows(Plants), (std::vector<Row>{{9, 102}, {3, 103}}));
  EXPECT_EQ(Rows(Seeds).back(), (Row{50, 3, 0}));
}

// The memory engine's single-record delete and update run the actions as well.
TEST_P(ForeignKeys, SingleRecordWritesRunTheActions) {
  Garden(cfkaCascade, cfkaCascade);
  TVLMLocalCursor* p = Open("Plants");
  // Moves to the plant with Id and writes its record ID into the buffer's bookmark.
  const auto moveTo = [&](int32_t id) {
    p->InternalFirst();
    while (p->GetRecordBuffer(grmNext) == grrOK) {
      int32_t v = 0;
      std::memcpy(&v, p->FCurrentRecordBuffer + p->FFieldDefs->GetDef(0)->MemoryOffset, 4);
      if (v != id) continue;
      uint8_t* bookmark = p->FCurrentRecordBuffer + p->FBookmarkOffset;
      StoreLE32(bookmark + kVLMBookmarkPageNoOffset, p->FCurrentRecordID.PageNo);
      StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, p->FCurrentRecordID.PageItemNo);
      return true;
    }
    return false;
  };
  ASSERT_TRUE(moveTo(1));
  p->InternalDelete();
  EXPECT_EQ(p->FStatusCode, 0) << p->FStatusMessage;
  EXPECT_EQ(Rows(Seeds), (std::vector<Row>{{20, 2, 7}, {30, std::nullopt, 8}}));

  ASSERT_TRUE(moveTo(2));
  std::vector<uint8_t> old(p->FCurrentRecordBuffer, p->FCurrentRecordBuffer + p->FRecordBufferSize);
  p->FOldRecordBuffer = old.data();
  p->InternalEdit();
  TVLMVariant id;
  id.SetDataAsSignedInt32(12);
  p->SetFieldValue(id, 0, true, nullptr);
  p->InternalPost(false);
  p->FOldRecordBuffer = nullptr;
  EXPECT_EQ(p->FStatusCode, 0) << p->FStatusMessage;
  EXPECT_EQ(Rows(Seeds), (std::vector<Row>{{20, 12, 7}, {30, std::nullopt, 8}}));
  EXPECT_EQ(Rows(Plants), (std::vector<Row>{{0, 100}, {12, 102}, {3, 103}}));
}

// ---- Self-reference -------------------------------------------------------------------------

TEST_P(ForeignKeys, SelfReference) {
  TVLMTableData* nodes = Make({"Nodes", {"Id", "Parent"}, {"Id"}});
  TVLMLocalCursor* c = Open("Nodes");
  const std::optional<int32_t> n = std::nullopt;
  for (Row row : {Row{1, n}, Row{2, 1}, Row{3, 2}, Row{4, 1}, Row{5, 5}, Row{6, n}})
    ASSERT_EQ(Insert(c, row), 0);
  Close(c);
  TVLMLocalCursor* exclusive = Open("Nodes", true);
  const int32_t before = static_cast<int32_t>(Cursors.size());
  TestExpression::LastMaster = nullptr;
  exclusive->AddForeignKey(*Key("FK_Parent", "Nodes", {"Parent"}, cfkaCascade));
  // The records were checked through the given cursor itself: no second cursor was opened.
  EXPECT_EQ(TestExpression::LastMaster, exclusive);
  EXPECT_EQ(TestExpression::LastDetail, exclusive);
  EXPECT_EQ(OpenedByTest(nodes), 1);
  EXPECT_EQ(static_cast<int32_t>(Cursors.size()), before);
  EXPECT_EQ(CountOfType(nodes, ctFK), 1);
  EXPECT_EQ(CountOfType(nodes, ctFKAction), 1);
  Close(exclusive);
  // A record whose parent is itself goes once, without the cascade coming back to it forever.
  DeleteWhere("Nodes", "Id", 5);
  // The subtree of 1 goes with it.
  DeleteWhere("Nodes", "Id", 1);
  EXPECT_EQ(Rows(nodes), (std::vector<Row>{{6, n}}));
  // An orphan of a self-reference is refused on insert.
  TVLMLocalCursor* d = Open("Nodes");
  EXPECT_EQ(Insert(d, {7, 99}), kVLMStatusConstraintFailed);
  EXPECT_EQ(Insert(d, {7, 6}), 0);
}

// Deleting every record of a self-referencing table whose key cascades: each record goes once.
TEST_P(ForeignKeys, SelfReferenceDeleteAll) {
  TVLMTableData* nodes = Make({"Nodes", {"Id", "Parent"}, {"Id"}});
  TVLMLocalCursor* c = Open("Nodes");
  const std::optional<int32_t> n = std::nullopt;
  for (Row row : {Row{1, n}, Row{2, 1}, Row{3, 2}, Row{4, 3}, Row{5, 1}})
    ASSERT_EQ(Insert(c, row), 0);
  Close(c);
  AddKey("Nodes", Key("FK_Parent", "Nodes", {"Parent"}, cfkaCascade));
  TVLMLocalCursor* all = Open("Nodes");
  all->DeleteVisibleRecords();
  EXPECT_TRUE(Rows(nodes).empty());
  EXPECT_EQ(nodes->InternalGetRecordCount(), 0u);
}

// A row that refers to itself follows the change of its own key as the other rows do: its
// reference takes the new key (cascade) or becomes null (set null), through a single-record
// edit and through the bulk update alike; a reference that the edit itself sets stays.
TEST_P(ForeignKeys, SelfReferencingRowFollowsItsOwnKeyChange) {
  const std::optional<int32_t> n = std::nullopt;
  struct Case {
    TVLMConstraintForeignKeyAction OnUpdate;
    std::vector<Row> AfterEdit;  // row 5 becomes 50
    std::vector<Row> AfterBulk;  // row 7 becomes 70
    std::vector<Row> AfterOwn;   // row 50 becomes 500 with its reference set to 8
  };
  const Case cases[] = {
      {cfkaCascade,
       {{50, 50}, {6, 50}, {7, 7}, {8, n}},
       {{50, 50}, {6, 50}, {70, 70}, {8, n}},
       {{500, 8}, {6, 500}, {70, 70}, {8, n}}},
      {cfkaSetNull,
       {{50, n}, {6, n}, {7, 7}, {8, n}},
       {{50, n}, {6, n}, {70, n}, {8, n}},
       {{500, 8}, {6, n}, {70, n}, {8, n}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.OnUpdate));
    TVLMTableData* nodes = Make({"Nodes", {"Id", "Parent"}, {"Id"}});
    TVLMLocalCursor* w = Open("Nodes");
    for (Row row : {Row{5, 5}, Row{6, 5}, Row{7, 7}, Row{8, n}}) ASSERT_EQ(Insert(w, row), 0);
    Close(w);
    AddKey("Nodes", Key("FK_Parent", "Nodes", {"Parent"}, cfkaDefault, c.OnUpdate));

    // A single-record edit of the row with Id From: the given fields get the given values.
    const auto edit = [&](int32_t from, const std::vector<std::pair<int32_t, int32_t>>& values) {
      TVLMLocalCursor* p = Open("Nodes");
      p->InternalFirst();
      for (;;) {
        ASSERT_EQ(p->GetRecordBuffer(grmNext), grrOK);
        int32_t v = 0;
        std::memcpy(&v, p->FCurrentRecordBuffer + p->FFieldDefs->GetDef(0)->MemoryOffset, 4);
        if (v == from) break;
      }
      uint8_t* bookmark = p->FCurrentRecordBuffer + p->FBookmarkOffset;
      StoreLE32(bookmark + kVLMBookmarkPageNoOffset, p->FCurrentRecordID.PageNo);
      StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, p->FCurrentRecordID.PageItemNo);
      std::vector<uint8_t> old(p->FCurrentRecordBuffer,
                               p->FCurrentRecordBuffer + p->FRecordBufferSize);
      p->FOldRecordBuffer = old.data();
      p->InternalEdit();
      for (const auto& [field, value] : values) {
        TVLMVariant v;
        v.SetDataAsSignedInt32(value);
        p->SetFieldValue(v, field, true, nullptr);
      }
      p->InternalPost(false);
      p->FOldRecordBuffer = nullptr;
      EXPECT_EQ(p->FStatusCode, 0) << p->FStatusMessage;
      Close(p);
    };
    edit(5, {{0, 50}});
    EXPECT_EQ(Rows(nodes), c.AfterEdit);
    UpdateWhere("Nodes", "Id", 7, "Id", 70);
    EXPECT_EQ(Rows(nodes), c.AfterBulk);
    edit(50, {{0, 500}, {1, 8}});
    EXPECT_EQ(Rows(nodes), c.AfterOwn);

    TVLMLocalCursor* drop = Open("Nodes", true);
    drop->DeleteConstraint("FK_Parent", false, false);
    Close(drop);
    Cursors.clear();
    Release(nodes);
    nodes->DeleteTable(nullptr, true, false);
  }
}

// ---- Table creation -------------------------------------------------------------------------

TEST_P(ForeignKeys, TableCreationAddsTheActions) {
  Plants = Make({"Plants", {"Id", "Info"}, {"Id"}});
  Make({"Beds", {"Id"}, {"Id"}});
  Seeds = Make({"Seeds", {"Id", "PlantId", "BedId", "Also"}, {"Id"}});
  TVLMConstraintDefs& defs = Seeds->ConstraintManager()->ConstraintDefs;
  for (auto [name, master, column] : {std::tuple{"FK_A", "Plants", "PlantId"},
                                      {"FK_B", "BEDS", "BedId"},
                                      {"FK_C", "plants", "Also"}}) {
    TVLMConstraintDefForeignKey* fk = defs.AddFK();
    fk->Assign(*Key(name, master, {column}));
  }
  Seeds->ConstraintManager()->LinkObjectIds();
  TVLMLocalCursor* s = Open("Seeds");
  Seeds->CheckForeignKeyDefinitionsAndCreateForeignKeyActions(s);
  EXPECT_EQ(CountOfType(Plants, ctFKAction), 2);
  EXPECT_NE(Constraint(Plants, "FK_A_Action"), nullptr);
  EXPECT_NE(Constraint(Plants, "FK_C_Action"), nullptr);
  EXPECT_EQ(static_cast<const TVLMConstraintDefForeignKey*>(Constraint(Seeds, "FK_B"))->Pair2.Name,
            "FK_B_Action");
  EXPECT_EQ(OpenedByTest(Plants), 0);
  // A failing key: the keys before it keep their actions, the cursors are closed.
  TVLMTableData* more = Make({"More", {"Id", "PlantId", "Bad"}, {"Id"}});
  TVLMConstraintDefs& moreDefs = more->ConstraintManager()->ConstraintDefs;
  moreDefs.AddFK()->Assign(*Key("FK_M1", "Plants", {"PlantId"}));
  moreDefs.AddFK()->Assign(*Key("FK_M2", "Nope", {"Bad"}));
  more->ConstraintManager()->LinkObjectIds();
  TVLMLocalCursor* m = Open("More");
  EXPECT_EQ(CodeOf([&] { more->CheckForeignKeyDefinitionsAndCreateForeignKeyActions(m); }), 11435);
  EXPECT_NE(Constraint(Plants, "FK_M1_Action"), nullptr);
  EXPECT_EQ(OpenedByTest(Plants), 0);
}

// ---- Renames and temporary names --------------------------------------------------------------

TEST_P(ForeignKeys, RenamePropagatesToBothHalves) {
  Garden(cfkaCascade, cfkaCascade);
  TVLMLocalCursor* closed = Cursors.emplace_back(Builder().Closed()).get();
  // A table is renamed while no cursor has it open.
  Release(Plants);
  Plants->RenameTable(closed, "Flora");
  EXPECT_EQ(Plants->TableName, "Flora");
  Hold("Flora");
  const auto* fk = static_cast<const TVLMConstraintDefForeignKey*>(Constraint(Seeds, "FK_Seeds"));
  EXPECT_EQ(fk->Pair1.Name, "Flora");
  Release(Seeds);
  Seeds->RenameTable(closed, "Grains");
  Hold("Grains");
  const auto* action =
      static_cast<const TVLMConstraintDefForeignKeyAction*>(Constraint(Plants, "FK_Seeds_Action"));
  EXPECT_EQ(action->Pair1.Name, "Grains");
  EXPECT_EQ(OpenedByTest(Plants), 0);
  EXPECT_EQ(OpenedByTest(Seeds), 0);
  // The renamed tables work together: the cascade finds its detail table by the new name.
  DeleteWhere("Flora", "Id", 1);
  EXPECT_EQ(Rows(Plants).size(), 3u);
  EXPECT_EQ(Rows(Seeds).size(), 2u);
}

TEST_P(ForeignKeys, TemporaryNamesAreStrippedOnRename) {
  EXPECT_EQ(TVLMTableData::StripForeignKeyTemporaryName("VLMFKTNP_FK1"), "FK1");
  EXPECT_EQ(TVLMTableData::StripForeignKeyTemporaryName("vlmfktnp_x"), "x");
  EXPECT_EQ(TVLMTableData::StripForeignKeyTemporaryName("FK1"), "FK1");
  EXPECT_EQ(TVLMTableData::StripForeignKeyTemporaryName("VLMFKTN"), "VLMFKTN");
  EXPECT_EQ(CodeOf([] { TVLMTableData::StripForeignKeyTemporaryName("VLMFKTNP_"); }), 11585);

  Garden(cfkaCascade, cfkaCascade);
  auto& fk = static_cast<TVLMConstraintDefForeignKey&>(
      *Seeds->ConstraintManager()->ConstraintDefs.GetDefByName("FK_Seeds"));
  fk.Name = "VLMFKTNP_FK_Seeds";
  fk.Pair2.Name = "VlmFkTnp_FK_Seeds_Action";
  Seeds->RenameReferenceTableName(nullptr, "Plants", "Flora");
  EXPECT_EQ(fk.Name, "FK_Seeds");
  EXPECT_EQ(fk.Pair2.Name, "FK_Seeds_Action");
  EXPECT_EQ(fk.Pair1.Name, "Flora");
  fk.Name = "VLMFKTNP_";
  EXPECT_EQ(CodeOf([&] { Seeds->RenameReferenceTableName(nullptr, "x", "y"); }), 11585);
}

}  // namespace

namespace {

// ---- Model ---------------------------------------------------------------------------------

// Seeded random deletes and key updates of plants, deletes of seeds and inserts of seeds and
// sprouts, under random actions, checked after every step against a plain model of the three
// tables. Seed: SOWBROOK_TEST_SEED.
class ForeignKeyModel : public ForeignKeys {
 protected:
  using Table = std::map<int32_t, std::optional<int32_t>>;  // Id -> reference (Info for plants)

  static std::vector<Row> Sorted(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static std::vector<Row> RowsOf(const Table& t) {
    std::vector<Row> rows;
    for (const auto& [id, ref] : t) rows.push_back({id, ref});
    return Sorted(rows);
  }
};

TEST_P(ForeignKeyModel, RandomWritesAgainstAModel) {
  const uint32_t seed = test_support::ModelSeed(1210);
  std::mt19937 rng(seed);
  const TVLMConstraintForeignKeyAction kinds[] = {cfkaDefault, cfkaCascade, cfkaSetNull,
                                                  cfkaNoAction};
  const TVLMConstraintForeignKeyAction quiet[] = {cfkaCascade, cfkaSetNull, cfkaNoAction};
  for (int32_t round = 0; round < 8; ++round) {
    const TVLMConstraintForeignKeyAction onDelete = kinds[rng() % 4];
    const TVLMConstraintForeignKeyAction onUpdate = kinds[rng() % 4];
    const TVLMConstraintForeignKeyAction sproutDelete = quiet[rng() % 3];
    SCOPED_TRACE(testing::Message() << "round " << round << " actions " << onDelete << "/"
                                    << onUpdate << "/" << sproutDelete);
    const std::string suffix = std::to_string(round);
    const std::string plantsName = "Plants" + suffix;
    const std::string seedsName = "Seeds" + suffix;
    const std::string sproutsName = "Sprouts" + suffix;
    TVLMTableData* plants = Make({plantsName, {"Id", "Info"}, {"Id"}});
    TVLMTableData* seeds = Make({seedsName, {"Id", "PlantId"}, {"Id"}});
    TVLMTableData* sprouts = Make({sproutsName, {"Id", "SeedId"}, {"Id"}});
    AddKey(seedsName, Key("FK_S" + suffix, plantsName, {"PlantId"}, onDelete, onUpdate));
    AddKey(sproutsName, Key("FK_P" + suffix, seedsName, {"SeedId"}, sproutDelete, cfkaNoAction));
    Table P, S, R;
    int32_t nextId = 0;
    auto pick = [&](const Table& t) -> std::optional<int32_t> {
      if (t.empty()) return std::nullopt;
      auto it = t.begin();
      std::advance(it, rng() % t.size());
      return it->first;
    };
    for (int32_t step = 0; step < 40; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step << " seed " << seed);
      const uint32_t op = rng() % 10;
      if (op < 3 || P.empty()) {  // insert a plant
        const int32_t id = nextId++;
        TVLMLocalCursor* c = Open(plantsName);
        ASSERT_EQ(Insert(c, {id, id * 10}), 0);
        Close(c);
        P[id] = id * 10;
      } else if (op < 6) {  // insert a seed or a sprout, maybe without a parent
        const bool seed = rng() % 2 == 0;
        const Table& parents = seed ? P : S;
        std::optional<int32_t> ref;
        const uint32_t r = rng() % 5;
        if (r == 0)
          ref = std::nullopt;
        else if (r == 1)
          ref = 1000 + static_cast<int32_t>(rng() % 5);
        else
          ref = pick(parents);
        const int32_t id = nextId++;
        TVLMLocalCursor* c = Open(seed ? seedsName : sproutsName);
        const int32_t status = Insert(c, {id, ref});
        Close(c);
        const bool refused = ref && parents.count(*ref) == 0;
        EXPECT_EQ(status, refused ? kVLMStatusConstraintFailed : 0);
        if (!refused) (seed ? S : R)[id] = ref;
      } else if (op < 8) {  // delete a plant
        const int32_t id = *pick(P);
        bool referenced = false;
        for (const auto& [_, ref] : S) referenced = referenced || ref == id;
        const int32_t code = CodeOf([&] { DeleteWhere(plantsName, "Id", id); });
        if (referenced && onDelete == cfkaDefault) {
          EXPECT_EQ(code, 11455);
        } else {
          EXPECT_EQ(code, 0);
          P.erase(id);
          if (referenced) {
            for (auto it = S.begin(); it != S.end();) {
              if (it->second != id) {
                ++it;
                continue;
              }
              if (onDelete == cfkaSetNull) {
                it->second = std::nullopt;
                ++it;
              } else if (onDelete == cfkaCascade) {
                for (auto& [_, ref] : R) {
                  if (ref == it->first && sproutDelete == cfkaSetNull) ref = std::nullopt;
                }
                if (sproutDelete == cfkaCascade) {
                  std::erase_if(R, [&](const auto& e) { return e.second == it->first; });
                }
                it = S.erase(it);
              } else {
                ++it;
              }
            }
          }
        }
      } else if (op < 9) {  // give a plant a new key
        const int32_t id = *pick(P);
        const int32_t newId = nextId++;
        bool referenced = false;
        for (const auto& [_, ref] : S) referenced = referenced || ref == id;
        const int32_t code = CodeOf([&] { UpdateWhere(plantsName, "Id", id, "Id", newId); });
        if (referenced && onUpdate == cfkaDefault) {
          EXPECT_EQ(code, 11454);
        } else {
          EXPECT_EQ(code, 0);
          P[newId] = P[id];
          P.erase(id);
          for (auto& [_, ref] : S) {
            if (ref != id) continue;
            if (onUpdate == cfkaCascade) ref = newId;
            if (onUpdate == cfkaSetNull) ref = std::nullopt;
          }
        }
      } else if (!S.empty()) {  // delete a seed
        const int32_t id = *pick(S);
        EXPECT_EQ(CodeOf([&] { DeleteWhere(seedsName, "Id", id); }), 0);
        S.erase(id);
        for (auto it = R.begin(); it != R.end();) {
          if (it->second == id && sproutDelete == cfkaCascade) {
            it = R.erase(it);
            continue;
          }
          if (it->second == id && sproutDelete == cfkaSetNull) it->second = std::nullopt;
          ++it;
        }
      }
      ASSERT_EQ(Sorted(Rows(plants)), RowsOf(P));
      ASSERT_EQ(Sorted(Rows(seeds)), RowsOf(S));
      ASSERT_EQ(Sorted(Rows(sprouts)), RowsOf(R));
      ASSERT_EQ(OpenedByTest(plants) + OpenedByTest(seeds) + OpenedByTest(sprouts), 0);
    }
    Cursors.clear();
    Buffers.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ForeignKeys,
                         test_support::EnginesWith({&test_support::EngineUnderTest::ForeignKeys}),
                         test_support::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, ForeignKeyModel,
                         test_support::EnginesWith({&test_support::EngineUnderTest::ForeignKeys}),
                         test_support::EngineName);

}  // namespace
