// The checks of a new table's field, index and constraint definitions: each refusal with its
// code and message (the table's name first), the order in which the checks run, and what they
// accept (unnamed constraints, names that differ only in case being duplicates).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "TableDataTestSupport.h"
#include "engine/core/VLMMemEngine.h"

namespace {

using tabledata_test::AddField;

struct ChecksFixture {
  ChecksFixture() : Db(std::make_unique<TVLMMemoryDatabaseData>()), Table(Db.get(), 8) {
    Table.TableName = "Plants";
  }
  std::unique_ptr<TVLMMemoryDatabaseData> Db;
  TVLMMemoryTableData Table;
};

TVLMIndexDef* AddIndex(TVLMIndexDefs& Defs, const std::string& Name, int32_t Columns,
                       bool Primary = false) {
  TVLMIndexDef* def = Defs.AddCreated();
  def->Name = Name;
  def->Primary = Primary;
  def->SetColumnCount(Columns);
  for (int32_t i = 0; i < Columns; ++i) def->GetIndexColumn(i).FieldName = "F" + std::to_string(i);
  return def;
}

// The code and message a check raised; code 0 when it passed.
struct Outcome {
  int32_t Code = 0;
  std::string Message;
};

// The text an engine error carries: the message, then its code.
std::string Raised(const std::string& Message, int32_t Code) {
  return Code == 0 ? Message : Message + " - Native error: " + std::to_string(Code);
}

Outcome OutcomeOf(const std::function<void()>& Check) {
  try {
    Check();
  } catch (const EVLMException& e) {
    return {e.NativeError, e.Message()};
  }
  return {};
}

TEST(TableDefinitionChecks, FieldDefinitions) {
  struct Case {
    const char* Label;
    std::vector<std::string> Names;
    int32_t Code;
    const char* Message;
  };
  const Case cases[] = {
      {"no field", {}, 11429, "Cannot create table 'Plants'. No fields were defined"},
      {"unnamed",
       {"Id", ""},
       11432,
       "Cannot create table 'Plants'. Unnamed fields are not allowed"},
      {"duplicate, other case",
       {"Id", "Name", "NAME"},
       11430,
       "Cannot create table 'Plants'. Duplicate field name 'NAME'"},
      // The loop stops at the first faulty field: an unnamed field after a duplicate is not
      // reported.
      {"duplicate before unnamed",
       {"Id", "id", ""},
       11430,
       "Cannot create table 'Plants'. Duplicate field name 'id'"},
      {"unnamed before duplicate",
       {"Id", "", "id"},
       11432,
       "Cannot create table 'Plants'. Unnamed fields are not allowed"},
      {"accepted", {"Id", "Name", "Grp"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ChecksFixture f;
    TVLMFieldDefs fields;
    for (const std::string& name : c.Names) AddField(fields, name, aftInteger);
    const Outcome outcome = OutcomeOf([&] { f.Table.CheckFieldDefinitions(fields); });
    EXPECT_EQ(outcome.Code, c.Code);
    EXPECT_EQ(outcome.Message, Raised(c.Message, c.Code));
    EXPECT_EQ(fields.GetCount(),
              static_cast<int32_t>(c.Names.size()));  // the check changes nothing
  }
}

TEST(TableDefinitionChecks, IndexDefinitions) {
  struct Index {
    std::string Name;
    int32_t Columns;
    bool Primary;
  };
  struct Case {
    const char* Label;
    std::vector<Index> Indexes;
    int32_t Code;
    const char* Message;
  };
  const Case cases[] = {
      {"none", {}, 0, ""},
      {"unnamed",
       {{"ByName", 1, false}, {"", 1, false}},
       11433,
       "Cannot create table 'Plants'. Unnamed indexes are not allowed"},
      {"no column",
       {{"ByName", 0, false}},
       11434,
       "Cannot create table 'Plants'. No fields defined in index 'ByName'"},
      {"duplicate, other case",
       {{"ByName", 1, false}, {"BYNAME", 2, false}},
       11428,
       "Cannot create table 'Plants'. Duplicate index name 'BYNAME'"},
      // No column is tested before the name is compared with the earlier ones.
      {"duplicate without column",
       {{"ByName", 1, false}, {"byname", 0, false}},
       11434,
       "Cannot create table 'Plants'. No fields defined in index 'byname'"},
      {"two primary",
       {{"Pk1", 1, true}, {"Pk2", 1, true}},
       11427,
       "Cannot create table 'Plants'. Error in indexes definition - multiple primary indexes are "
       "not allowed"},
      // The primary count is tested after the loop: a later unnamed index is reported first.
      {"two primary, then unnamed",
       {{"Pk1", 1, true}, {"Pk2", 1, true}, {"", 1, false}},
       11433,
       "Cannot create table 'Plants'. Unnamed indexes are not allowed"},
      {"one primary and others",
       {{"Pk", 1, true}, {"ByName", 2, false}, {"ByGrp", 1, false}},
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ChecksFixture f;
    TVLMIndexDefs indexes;
    for (const Index& index : c.Indexes)
      AddIndex(indexes, index.Name, index.Columns, index.Primary);
    const Outcome outcome = OutcomeOf([&] { f.Table.CheckIndexDefinitions(indexes); });
    EXPECT_EQ(outcome.Code, c.Code);
    EXPECT_EQ(outcome.Message, Raised(c.Message, c.Code));
  }
}

TEST(TableDefinitionChecks, ConstraintDefinitions) {
  // Unnamed constraints are never compared: two of them pass, whatever their type.
  {
    ChecksFixture f;
    TVLMConstraintDefs constraints;
    constraints.AddNotNull();
    constraints.AddNotNull();
    constraints.AddCheck()->Name = "Positive";
    constraints.AddFK();
    EXPECT_EQ(OutcomeOf([&] { f.Table.CheckConstraintDefinitions(constraints); }).Code, 0);
  }
  // Named ones are compared across types, without regard to case.
  {
    ChecksFixture f;
    TVLMConstraintDefs constraints;
    constraints.AddNotNull()->Name = "Rule";
    constraints.AddNotNull();
    constraints.AddCheck()->Name = "RULE";
    const Outcome outcome = OutcomeOf([&] { f.Table.CheckConstraintDefinitions(constraints); });
    EXPECT_EQ(outcome.Code, 11431);
    EXPECT_EQ(outcome.Message,
              Raised("Cannot create table 'Plants'. Duplicate constraint name 'RULE'", 11431));
  }
}

}  // namespace
