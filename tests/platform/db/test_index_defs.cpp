// Index definitions: properties, copying, field-name lists, and finding the index that serves
// a list of fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDataSet.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/IndexDefs.h"

namespace {

using Calls = std::vector<std::string>;
using Names = std::vector<std::string>;

// Only ';' separates names. Spaces and tabs around each name are trimmed, empty pieces are
// dropped, and spaces inside a name such as "first name" are kept.
TEST(IndexDefs, FieldNameListsSplitAtSemicolonsWithBlanksDropped) {
  struct Row {
    const char* Fields;
    Names Split;
  };
  const Row rows[] = {
      {"a;b", {"a", "b"}},
      {"a; b", {"a", "b"}},
      {" a ;\tb ", {"a", "b"}},
      {"a;;b;", {"a", "b"}},
      {"", {}},
      {" ; ", {}},
      {"first name;b", {"first name", "b"}},
      {"a,b", {"a,b"}},  // only ";" separates here
  };
  // The streamed input names the failing row in the test output.
  for (const Row& row : rows) EXPECT_EQ(SplitFieldNames(row.Fields), row.Split) << row.Fields;
}

TEST(IndexDefs, DefinitionsKeepTheirPropertiesAndCopyWhole) {
  TFakeDataSet source("Source");
  // AddIndexDef appends an empty definition, whose properties are then set one by one.
  source.IndexDefs.Add("PK", "plant_id", {ixPrimary, ixUnique});
  TIndexDef* byName = source.IndexDefs.AddIndexDef();
  byName->SetName("ByName");
  byName->SetFields("name;sown");
  byName->SetOptions({ixCaseInsensitive});
  byName->SetDescFields("sown");
  byName->SetCaseInsFields("name");
  EXPECT_TRUE(source.IndexDefs[0]->Options().Contains(ixPrimary));
  EXPECT_FALSE(source.IndexDefs[0]->Options().Contains(ixDescending));
  // Name lookups ignore case: "byname" finds "ByName" at position 1.
  EXPECT_EQ(source.IndexDefs.IndexOf("byname"), 1);
  EXPECT_EQ(source.IndexDefs.Find("PK"), source.IndexDefs[0]);
  try {
    source.IndexDefs.Find("Missing");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Index 'Missing' not found");
    EXPECT_EQ(e.Component(), &source);
  }
  // Only positions 0 and 1 exist, so 2 raises a list error rather than returning null.
  EXPECT_THROW(source.IndexDefs.Items(2), EListError);

  TFakeDataSet target("Target");
  target.IndexDefs.Add("Old", "x", {});
  // Calls is emptied so only what Assign reports is checked. Assign reports one DefChanged and
  // replaces "Old" outright, leaving a count of 2.
  target.Calls.clear();
  target.IndexDefs.Assign(source.IndexDefs);
  EXPECT_EQ(target.Calls, Calls{"DefChanged indexes"});
  ASSERT_EQ(target.IndexDefs.Count(), 2);
  const TIndexDef* copy = target.IndexDefs[1];
  EXPECT_EQ(copy->Name(), "ByName");
  EXPECT_EQ(copy->Fields(), "name;sown");
  EXPECT_EQ(copy->Options(), TIndexOptions({ixCaseInsensitive}));
  EXPECT_EQ(copy->DescFields(), "sown");
  EXPECT_EQ(copy->CaseInsFields(), "name");
  EXPECT_EQ(copy->Index(), 1);
  // The copy made by Assign does not follow later changes to the source definition.
  byName->SetName("Renamed");
  EXPECT_EQ(copy->Name(), "ByName");
  // Assign on a single definition overwrites every property, including DescFields, which "Old" did
  // not have.
  target.IndexDefs[0]->Assign(*byName);
  EXPECT_EQ(target.IndexDefs[0]->Name(), "Renamed");
  EXPECT_EQ(target.IndexDefs[0]->DescFields(), "sown");
}

TEST(IndexDefs, TheIndexForFieldsServesThemInOrderPreferringAnExactOne) {
  TFakeDataSet dataset("Table1");
  // The fake dataset runs this hook when the definitions must be read. It rebuilds the list from
  // empty each time.
  dataset.FillIndexes = [&] {
    TIndexDefs& defs = dataset.IndexDefs;
    defs.Clear();
    defs.Add("ByPlantWeek", "plant_id;week;month", {});
    defs.Add("ByPlant", "plant_id", {ixUnique});
    defs.Add("ByNameDesc", "name", {ixDescending});
    defs.Add("ByExpr", "name", {ixExpression});
    defs.Add("ByNameNoCase", "name;variety", {ixCaseInsensitive});
    defs.Add("ByVariety", "variety;name", {});
    // Positions follow the order of Add, so 5 is ByVariety, 6 is BySownDown and 7 is ByMonthDays.
    defs[5]->SetCaseInsFields("variety");
    defs.Add("BySownDown", "sown;name", {});
    defs[6]->SetDescFields("sown");
    defs.Add("ByMonthDays", "month;days", {});
    defs[7]->SetDescFields("days");
  };
  struct Row {
    const char* Fields;
    bool CaseInsensitive;
    const char* Index;  // "" for none
  };
  const Row rows[] = {
      {"plant_id", false, "ByPlant"},            // exact wins over the earlier longer one
      {"PLANT_ID", false, "ByPlant"},            // names ignore case
      {"plant_id;week", false, "ByPlantWeek"},   // a leading part of a longer index
      {" plant_id ; week ", false, "ByPlantWeek"},
      {"week", false, ""},                       // not leading
      {"week;plant_id", false, ""},              // order counts
      {"plant_id;week;month;year", false, ""},   // more than any index has
      {"name", false, "ByNameNoCase"},           // descending and expression indexes do not serve
      {"name", true, "ByNameNoCase"},
      {"variety", true, "ByVariety"},            // the field is in CaseInsFields
      {"variety;name", true, ""},                // "name" is not case-insensitive there
      {"variety;name", false, "ByVariety"},
      {"plant_id", true, ""},
      {"sown", false, ""},                       // a descending column
      {"month", false, "ByMonthDays"},           // the descending column is not among those asked
      {"month;days", false, ""},
      {"", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Fields) + (row.CaseInsensitive ? " (case-insensitive)" : ""));
    // GetIndexForFields returns null when no index fits. FindIndexForFields raises instead and
    // takes no case flag, so it is only checked on the case-sensitive rows.
    const TIndexDef* found = dataset.IndexDefs.GetIndexForFields(row.Fields, row.CaseInsensitive);
    EXPECT_EQ(found != nullptr ? found->Name() : "", row.Index);
    if (!row.CaseInsensitive) {
      if (*row.Index != '\0') {
        EXPECT_EQ(dataset.IndexDefs.FindIndexForFields(row.Fields), found);
      } else {
        try {
          dataset.IndexDefs.FindIndexForFields(row.Fields);
          ADD_FAILURE();
        } catch (const EDatabaseError& e) {
          EXPECT_EQ(e.Message(), std::string("No index for fields '") + row.Fields + "'");
          EXPECT_EQ(e.Component(), &dataset);
        }
      }
    }
  }
  // The definitions were read from the dataset once, before the first lookup.
  EXPECT_EQ(dataset.Calls, Calls{"UpdateIndexDefs"});
}

}  // namespace
