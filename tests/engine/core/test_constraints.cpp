// Constraint checking, linking, generated names and the constraints that indexes stand for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/VLMConstraints.h"
#include "tests/engine/core/TableDataTestSupport.h"

namespace {

using namespace tabledata_test;

class FKTable : public FakeIndexedTable {
 public:
  using FakeIndexedTable::FakeIndexedTable;
  // Makes every foreign key check report a missing parent exactly when ParentMissing is set,
  // ignoring the cursor and key definition, so no parent table is needed.
  bool IsForeignKeyConstraintFailed(TVLMCursor* /*Cursor*/,
                                    const TVLMConstraintDefForeignKey& /*ForeignKey*/) override {
    return ParentMissing;
  }
  // Defaults to false, so foreign keys pass unless a test sets it before CheckConstraints.
  bool ParentMissing = false;
};

// Builds a one-column index on field with the "ASC" and "CASE" settings; the returned definition
// stays owned by defs.
TVLMIndexDef* AddIndex(TVLMIndexDefs& defs, const std::string& name, const std::string& field,
                       bool primary, bool unique) {
  TVLMIndexDef* index = defs.AddCreated();
  index->Name = name;
  index->Primary = primary;
  index->Unique = unique;
  index->AssignByNames({field}, {"ASC"}, {"CASE"});
  return index;
}

// Fields Id, Code, Name, Qty; indexes PK_Id (primary) and UQ_Code (unique).
struct ConstraintTable {
  // Declared before Db, so it is built before Db receives its generator and destroyed after Db.
  ScriptedRandom Random;
  std::unique_ptr<TVLMMemoryDatabaseData> Db;
  // Declared after Db, so the table is destroyed before the database it was constructed with.
  std::unique_ptr<FKTable> Table;

  // The answers are returned, in order, whenever the engine draws a random number for a generated
  // name; tests that need no draws pass none.
  explicit ConstraintTable(std::vector<int32_t> answers = {}) {
    Random.Answers = std::move(answers);
    Db = std::make_unique<TVLMMemoryDatabaseData>(Random.Generator());
    Table = std::make_unique<FKTable>(Db.get(), 4);
    Table->TableName = "Stock";
    AddIndex(Table->IndexDefs, "PK_Id", "Id", true, true);
    AddIndex(Table->IndexDefs, "UQ_Code", "Code", false, true);
    // Runs after both indexes are added; IndexId later reads the ObjectId of each definition.
    Table->FillDefsByObjectId(Table->IndexDefs);
  }

  // No null check, so name must be "PK_Id" or "UQ_Code".
  int32_t IndexId(const char* name) const { return Table->IndexDefs.GetDefByName(name)->ObjectId; }

  // Builds the table with the constraints that Add puts into the list.
  void Build(const std::function<void(TVLMConstraintDefs&)>& add) {
    // The order fixes the field numbers the tests use: Id is 0, Code 1, Name 2, Qty 3.
    TVLMFieldDefs fields;
    AddField(fields, "Id", aftInteger);
    AddField(fields, "Code", aftInteger);
    AddField(fields, "Name", aftString, 10);
    AddField(fields, "Qty", aftInteger);
    TVLMConstraintDefs constraints;
    // Constraints are filled before BuildTable, so linking and any linking error happen inside
    // Build, where the link tests catch them.
    add(constraints);
    BuildTable(*Table, fields, constraints);
  }
};

// Adds six constraints in this order: primary key, unique, not null on Name, QtyRange, CodeMax,
// FK_Code. The linking test reads them back by positions 0, 2 and 5.
void AddStandardConstraints(ConstraintTable& t, TVLMConstraintDefs& c) {
  AddConstraintForIndex(*t.Table->IndexDefs.GetIndexDefByName("PK_Id"), c);
  AddConstraintForIndex(*t.Table->IndexDefs.GetIndexDefByName("UQ_Code"), c);
  // Left unnamed; linking generates "$C_NotNull$Stock$Name".
  c.AddNotNull()->FieldPair.Name = "Name";
  TVLMConstraintDefCheck* qty = c.AddCheck();
  qty->Name = "QtyRange";
  qty->FieldPair.Name = "Qty";
  // Both bounds are inclusive: the cases expect Qty 1 and 10 to pass, and 0 and 11 to fail.
  qty->MinValue.SetDataAsSignedInt32(1);
  qty->MaxValue.SetDataAsSignedInt32(10);
  TVLMConstraintDefCheck* code = c.AddCheck();  // only a maximum
  code->Name = "CodeMax";
  code->FieldPair.Name = "Code";
  // No MinValue is set, so any Code up to 100 passes, even -1000.
  code->MaxValue.SetDataAsSignedInt32(100);
  TVLMConstraintDefForeignKey* fk = c.AddFK();
  fk->Name = "FK_Code";
  // -1 is the field id before linking; the linking test expects it to be replaced by Code's
  // ObjectId.
  fk->Columns.push_back({"Code", -1});
}

struct CheckCase {
  const char* Name;
  std::function<void(TVLMTableData&, std::vector<uint8_t>&)> Change;
  // Copied into FKTable so the foreign key check fails.
  bool ParentMissing;
  // Passed as the last argument of CheckConstraints.
  bool SkipForeignKeys;
  // Expected error code; 0 means the check must not raise.
  int32_t Code;
};

class ConstraintChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ConstraintChecks, RaiseOnTheFirstViolatedConstraint) {
  const CheckCase& c = GetParam();
  ConstraintTable t;
  t.Build([&](TVLMConstraintDefs& defs) { AddStandardConstraints(t, defs); });
  // Stored keys: Ids 1 and 2 and Code 50 already exist, so a record with Id 2 or Code 50 is a
  // duplicate.
  t.Table->Keys[t.IndexId("PK_Id")] = {1, 2};
  t.Table->Keys[t.IndexId("UQ_Code")] = {50};
  t.Table->ParentMissing = c.ParentMissing;
  // The baseline record is Id 7, Code 60, a non-null Name and Qty 5. It passes every constraint,
  // so each case's change isolates one violation.
  std::vector<uint8_t> record = NullRecord(*t.Table);
  PutInt32(*t.Table, record, 0, 7);
  PutInt32(*t.Table, record, 1, 60);
  // Only Name's null flag is cleared; no value is written into it.
  SetNullFlag(false, 2, record.data());
  PutInt32(*t.Table, record, 3, 5);
  // Applied after the baseline, so a case's change overrides those values.
  c.Change(*t.Table, record);
  EXPECT_EQ(CodeOf([&] {
              // Receives the record buffer, a zero record id and the case's flag for skipping
              // foreign keys.
              t.Table->CheckConstraints(nullptr, 0, record.data(), nullptr, true,
                                        TVLMRecordID{0, 0}, c.SkipForeignKeys);
            }),
            c.Code);
}

void Nothing(TVLMTableData&, std::vector<uint8_t>&) {}
auto SetInt(int32_t field, int32_t value) {
  return [=](TVLMTableData& t, std::vector<uint8_t>& r) { PutInt32(t, r, field, value); };
}
auto SetNull(int32_t field) {
  return [=](TVLMTableData&, std::vector<uint8_t>& r) { SetNullFlag(true, field, r.data()); };
}

// The name lambda turns each case's Name into the test name, so names must be unique. The cases
// show that a null Code passes the unique and CodeMax constraints, and that a null Qty passes
// QtyRange. Skipping foreign keys turns the missing parent's 11420 into 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstraintChecks,
    ::testing::Values(CheckCase{"Valid", Nothing, false, false, 0},
                      CheckCase{"PrimaryKeyDuplicate", SetInt(0, 2), false, false, 30319},
                      CheckCase{"PrimaryKeyNullBeforeDuplicateTest",
                                [](TVLMTableData& t, std::vector<uint8_t>& r) {
                                  // The case expects 30330 rather than the duplicate code 30319,
                                  // so a null primary key is rejected before any duplicate lookup.
                                  PutInt32(t, r, 0, 2);  // a duplicate value under the null flag
                                  SetNullFlag(true, 0, r.data());
                                },
                                false, false, 30330},
                      CheckCase{"UniqueDuplicate", SetInt(1, 50), false, false, 30320},
                      CheckCase{"UniqueNullIsNotTestedForNull", SetNull(1), false, false, 0},
                      CheckCase{"NotNullViolated", SetNull(2), false, false, 30026},
                      CheckCase{"CheckNullPasses", SetNull(3), false, false, 0},
                      CheckCase{"CheckAtMinimum", SetInt(3, 1), false, false, 0},
                      CheckCase{"CheckAtMaximum", SetInt(3, 10), false, false, 0},
                      CheckCase{"CheckBelowMinimum", SetInt(3, 0), false, false, 30029},
                      CheckCase{"CheckAboveMaximum", SetInt(3, 11), false, false, 30030},
                      CheckCase{"OnlyMaximumLetsLowValuesPass", SetInt(1, -1000), false, false, 0},
                      CheckCase{"OnlyMaximumAtMaximum", SetInt(1, 100), false, false, 0},
                      CheckCase{"OnlyMaximumAbove", SetInt(1, 101), false, false, 30030},
                      CheckCase{"ForeignKeyWithoutParent", Nothing, true, false, 11420},
                      CheckCase{"ForeignKeySkipped", Nothing, true, true, 0}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.Name); });

TEST(Constraints, ViolationMessagesNameTheConstraintFieldAndBound) {
  ConstraintTable t;
  t.Build([&](TVLMConstraintDefs& defs) { AddStandardConstraints(t, defs); });
  std::vector<uint8_t> record = NullRecord(*t.Table);
  PutInt32(*t.Table, record, 0, 7);
  SetNullFlag(false, 2, record.data());
  // Code stays null, and null passes its unique and CodeMax constraints, so Qty 42 against
  // QtyRange's maximum of 10 is the first violation, with code 30030.
  PutInt32(*t.Table, record, 3, 42);
  try {
    // The final true skips foreign keys, so the left-over ParentMissing default does not matter.
    t.Table->CheckConstraints(nullptr, 0, record.data(), nullptr, true, TVLMRecordID{0, 0}, true);
    FAIL() << "no violation";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30030);
    // The message is matched as a substring and must keep the engine's exact wording, "greater
    // then" included.
    EXPECT_NE(std::string(e.what()).find("Constraint 'QtyRange' violated. Value in field 'Qty' "
                                         "cannot be greater then '10'"),
              std::string::npos)
        << e.what();
  }
}

struct LinkCase {
  const char* Name;
  std::function<void(TVLMConstraintDefs&)> Add;
  int32_t Code;
};

class ConstraintLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ConstraintLinks, UnknownNamesRaiseTheirCodes) {
  const LinkCase& c = GetParam();
  ConstraintTable t;
  // Wrapping Build lets CodeOf catch the error that BuildTable raises while linking.
  EXPECT_EQ(CodeOf([&] { t.Build(c.Add); }), c.Code);
}

template <class T>
std::function<void(TVLMConstraintDefs&)> UniqueOn(const char* index, const char* field) {
  return [=](TVLMConstraintDefs& defs) {
    // Add returns a position that GetDef turns back into the new definition; the static_cast
    // requires T to derive from TVLMConstraintDefUnique.
    auto* def = static_cast<TVLMConstraintDefUnique*>(defs.GetDef(defs.Add(std::make_unique<T>())));
    def->Name = "U";
    def->IndexPair.Name = index;
    def->Columns.push_back({field, -1});
  };
}

// "pk_id" still finds PK_Id because lookups ignore case, so only the missing field can fail there.
// Primary and unique constraints raise different codes for a missing index or field, while not
// null and check both raise 30027.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstraintLinks,
    ::testing::Values(
        LinkCase{"PrimaryIndexMissing", UniqueOn<TVLMConstraintDefPrimary>("Nope", "Id"), 30325},
        LinkCase{"PrimaryFieldMissing", UniqueOn<TVLMConstraintDefPrimary>("pk_id", "Nope"), 30331},
        LinkCase{"UniqueIndexMissing", UniqueOn<TVLMConstraintDefUnique>("Nope", "Code"), 30326},
        LinkCase{"UniqueFieldMissing", UniqueOn<TVLMConstraintDefUnique>("UQ_Code", "Nope"), 30332},
        LinkCase{"ForeignKeyFieldMissing",
                 [](TVLMConstraintDefs& d) {
                   TVLMConstraintDefForeignKey* fk = d.AddFK();
                   fk->Name = "F";
                   fk->Columns.push_back({"Nope", -1});
                 },
                 11419},
        LinkCase{"NotNullFieldMissing",
                 [](TVLMConstraintDefs& d) { d.AddNotNull()->FieldPair.Name = "Nope"; }, 30027},
        LinkCase{"CheckFieldMissing",
                 [](TVLMConstraintDefs& d) { d.AddCheck()->FieldPair.Name = "Nope"; }, 30027},
        LinkCase{"NamesIgnoreCase",
                 [](TVLMConstraintDefs& d) {
                   UniqueOn<TVLMConstraintDefPrimary>("PK_ID", "iD")(d);
                   d.AddNotNull()->FieldPair.Name = "NAME";
                 },
                 0}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.Name); });

TEST(Constraints, LinkingFillsFieldAndIndexIdsAndTheTableName) {
  ConstraintTable t;
  t.Build([&](TVLMConstraintDefs& defs) { AddStandardConstraints(t, defs); });
  const TVLMConstraintDefs& defs = t.Table->ConstraintManager()->ConstraintDefs;
  // Positions follow AddStandardConstraints: 0 is the primary key, 2 the not-null constraint, 5
  // the foreign key.
  const auto& pk = static_cast<const TVLMConstraintDefUnique&>(*defs.GetDef(0));
  EXPECT_EQ(pk.GetConstraintType(), ctPK);
  EXPECT_EQ(pk.IndexPair.ObjectId, t.IndexId("PK_Id"));
  EXPECT_EQ(pk.Columns[0].FieldObjectId, t.Table->FieldDefs()->GetFieldDefByName("Id")->ObjectId);
  // Linking puts the owning table's name into Pair2.
  EXPECT_EQ(pk.Pair2.Name, "Stock");
  const auto& notNull = static_cast<const TVLMConstraintDefNotNull&>(*defs.GetDef(2));
  EXPECT_EQ(notNull.FieldPair.ObjectId, t.Table->FieldDefs()->GetFieldDefByName("Name")->ObjectId);
  EXPECT_EQ(notNull.Pair2.Name, "Stock");
  EXPECT_EQ(notNull.Name, "$C_NotNull$Stock$Name");
  const auto& fk = static_cast<const TVLMConstraintDefForeignKey&>(*defs.GetDef(5));
  EXPECT_EQ(fk.Columns[0].FieldObjectId, t.Table->FieldDefs()->GetFieldDefByName("Code")->ObjectId);
}

TEST(Constraints, GeneratedNamesAreUniqueAndDrawnFromTheirRanges) {
  // 4321 goes to the second not-null name, and 17 to the foreign key name.
  ConstraintTable t({4321, 17});
  t.Build([](TVLMConstraintDefs& d) {
    d.AddNotNull()->FieldPair.Name = "Name";
    // Its generated name repeats the first, so it gets the first scripted answer as a suffix:
    // "$C_NotNull$Stock$Name4321".
    d.AddNotNull()->FieldPair.Name = "Name";
    d.AddCheck()->FieldPair.Name = "Qty";
    // An unnamed foreign key becomes "FOREIGN_KEY_" followed by the next answer.
    d.AddFK()->Columns.push_back({"Code", -1});
  });
  const TVLMConstraintDefs& defs = t.Table->ConstraintManager()->ConstraintDefs;
  EXPECT_EQ(defs.GetDef(0)->Name, "$C_NotNull$Stock$Name");
  EXPECT_EQ(defs.GetDef(1)->Name, "$C_NotNull$Stock$Name4321");
  EXPECT_EQ(defs.GetDef(2)->Name, "$C_Check$Stock$Qty");
  EXPECT_EQ(defs.GetDef(3)->Name, "FOREIGN_KEY_17");
  // Ranges records the limit of each draw in order; the check constraint's name needs no draw.
  EXPECT_EQ(*t.Random.Ranges, (std::vector<int32_t>{65535, 2147483647}));
  ConstraintTable unnamedPrimary;
  EXPECT_EQ(CodeOf([&] {
              unnamedPrimary.Build([](TVLMConstraintDefs& d) {
                UniqueOn<TVLMConstraintDefPrimary>("PK_Id", "Id")(d);
                // A primary key's name is not generated, so an empty name makes Build raise 30038.
                d.GetDef(0)->Name = "";
              });
            }),
            30038);
}

TEST(Constraints, AnIndexStandsForAPrimaryOrUniqueConstraintOrNone) {
  struct Case {
    bool Primary, Unique;
    int32_t Count;
    TVLMConstraintType Type;
  };
  // Primary takes precedence over unique. An index with neither gives no constraint and a null
  // result, so the ctPK in the last row is never compared.
  const Case cases[] = {{true, true, 1, ctPK},
                        {true, false, 1, ctPK},
                        {false, true, 1, ctUnique},
                        {false, false, 0, ctPK}};
  for (const Case& c : cases) {
    TVLMIndexDefs indexes;
    TVLMIndexDef* index = indexes.AddCreated();
    index->Name = "IX";
    // The index's ObjectId is expected in the constraint's IndexPair.
    index->ObjectId = 42;
    index->Primary = c.Primary;
    index->Unique = c.Unique;
    index->AssignByNames({"A", "B"}, {"ASC", "DESC"}, {"CASE", "CASE"});
    TVLMConstraintDefs defs;
    TVLMConstraintDef* def = AddConstraintForIndex(*index, defs);
    ASSERT_EQ(defs.GetCount(), c.Count);
    if (c.Count == 0) {
      EXPECT_EQ(def, nullptr);
      continue;
    }
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetConstraintType(), c.Type);
    const auto& unique = static_cast<const TVLMConstraintDefUnique&>(*def);
    EXPECT_EQ(unique.Name, "IX");
    EXPECT_EQ(unique.IndexPair.Name, "IX");
    EXPECT_EQ(unique.IndexPair.ObjectId, 42);
    ASSERT_EQ(unique.Columns.size(), 2u);
    EXPECT_EQ(unique.Columns[1].FieldName, "B");
    // Field ids stay -1 because AddConstraintForIndex alone does not link against a table.
    EXPECT_EQ(unique.Columns[1].FieldObjectId, -1);
  }
}

TEST(Constraints, IndexConstraintsAreAddedLinkedAndDeletedByIndexId) {
  ConstraintTable t;
  // Built with no constraints, so the manager starts empty.
  t.Build([](TVLMConstraintDefs&) {});
  TVLMBaseConstraintManager& m = *t.Table->ConstraintManager();
  // Unlike AddConstraintForIndex alone, this is expected to give the constraint a positive
  // ObjectId and link its field ids.
  TVLMConstraintDef* pk = m.AddConstraintFromIndex(*t.Table->IndexDefs.GetIndexDefByName("PK_Id"));
  ASSERT_NE(pk, nullptr);
  EXPECT_GT(pk->ObjectId, 0);
  EXPECT_EQ(static_cast<TVLMConstraintDefUnique*>(pk)->Columns[0].FieldObjectId,
            t.Table->FieldDefs()->GetFieldDefByName("Id")->ObjectId);
  m.AddConstraintFromIndex(*t.Table->IndexDefs.GetIndexDefByName("UQ_Code"));
  m.ConstraintDefs.AddNotNull()->FieldPair.Name = "Name";
  // Only the primary key's constraint is removed; the unique one moves up to position 0 and the
  // not-null one stays.
  m.DeleteConstraintForIndexID(t.IndexId("PK_Id"));
  ASSERT_EQ(m.ConstraintDefs.GetCount(), 2);
  EXPECT_EQ(m.ConstraintDefs.GetDef(0)->GetConstraintType(), ctUnique);
  // An index id with no constraint leaves the list unchanged.
  m.DeleteConstraintForIndexID(12345);
  EXPECT_EQ(m.ConstraintDefs.GetCount(), 2);
}

TEST(Constraints, ForeignKeyActionsCopyTheKeyAndGetUniqueNames) {
  // 99 is used as the suffix of the second action's name.
  ConstraintTable t({99});
  t.Build([](TVLMConstraintDefs&) {});
  TVLMConstraintDefForeignKey fk;
  fk.Name = "FK1";
  fk.ObjectId = 500;
  fk.OnDeleteAction = cfkaCascade;
  fk.OnUpdateAction = cfkaSetNull;
  fk.MatchType = cfkmtPartial;
  // Field id 7 is expected to be copied unchanged into the action.
  fk.Columns.push_back({"Code", 7});
  TVLMBaseConstraintManager& m = *t.Table->ConstraintManager();
  // The table name and id given here go into Pair1, while the key's own name and ObjectId go into
  // Pair2.
  TVLMConstraintDefForeignKeyAction* a = m.AddForeignKeyAction(fk, "Orders", -1);
  EXPECT_EQ(a->Name, "FK1_Action");
  EXPECT_EQ(a->Pair1.Name, "Orders");
  EXPECT_EQ(a->Pair1.ObjectId, -1);
  EXPECT_EQ(a->Pair2.Name, "FK1");
  EXPECT_EQ(a->Pair2.ObjectId, 500);
  EXPECT_EQ(a->OnDeleteAction, cfkaCascade);
  EXPECT_EQ(a->OnUpdateAction, cfkaSetNull);
  EXPECT_EQ(a->MatchType, cfkmtPartial);
  ASSERT_EQ(a->Columns.size(), 1u);
  EXPECT_EQ(a->Columns[0].FieldObjectId, 7);
  // The second action for the same key would repeat "FK1_Action", so it gets "_99" from a draw
  // whose limit is 2147483647.
  EXPECT_EQ(m.AddForeignKeyAction(fk, "Orders", -1)->Name, "FK1_Action_99");
  EXPECT_EQ(t.Random.Ranges->back(), 2147483647);
}

}  // namespace
