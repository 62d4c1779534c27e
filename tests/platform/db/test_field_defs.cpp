// Field definitions: properties, numbers, lookups by name, copying, and the Updated protocol
// with the dataset that fills them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDataSet.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"

namespace {

using Calls = std::vector<std::string>;

TEST(FieldDefs, DefinitionsKeepTheirPropertiesAndNumberThemselvesByPosition) {
  TFieldDefs defs;
  defs.Add("plant_id", ftAutoInc, 0, true);
  defs.Add("name", ftString, 40);
  TFieldDef* notes = defs.AddFieldDef();
  notes->SetName("notes");
  notes->SetDataType(ftMemo);
  notes->SetPrecision(3);
  ASSERT_EQ(defs.Count(), 3);
  EXPECT_EQ(defs[0]->Name(), "plant_id");
  EXPECT_EQ(defs[0]->DataType(), ftAutoInc);
  EXPECT_TRUE(defs[0]->Required());
  EXPECT_EQ(defs[1]->Size(), 40);
  EXPECT_FALSE(defs[1]->Required());
  EXPECT_EQ(notes->Precision(), 3);
  EXPECT_EQ(notes->Size(), 0);

  // FieldNo follows the position until a number is given.
  EXPECT_EQ(defs[2]->FieldNo(), 3);
  defs[1]->SetFieldNo(7);
  defs.Delete(0);
  EXPECT_EQ(defs[0]->FieldNo(), 7);
  EXPECT_EQ(defs[1]->FieldNo(), 2);
  EXPECT_EQ(notes->Index(), 1);

  for (int32_t bad : {-1, 2}) {
    EXPECT_THROW(defs.Items(bad), EListError);
    EXPECT_THROW(defs.Delete(bad), EListError);
  }
  EXPECT_EQ(defs.Count(), 2);
}

TEST(FieldDefs, NamesAreFoundWithTheCaseIgnoredByTheFixedTable) {
  TFieldDefs defs;
  defs.Add("Gr\xF6\xDF""e", ftInteger);  // Größe
  defs.Add("name", ftString, 10);
  defs.Add("NAME", ftString, 20);  // the first of a name wins
  struct Row {
    const char* Sought;
    int32_t Index;
  };
  const Row rows[] = {
      {"name", 1}, {"Name", 1}, {"GR\xD6\xDF""E", 0}, {"GROESSE", -1}, {"Gr\xF6sse", -1}, {"", -1}, {"nam", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Sought);
    EXPECT_EQ(defs.IndexOf(row.Sought), row.Index);
    if (row.Index >= 0) {
      EXPECT_EQ(defs.Find(row.Sought), defs[row.Index]);
    } else {
      try {
        defs.Find(row.Sought);
        ADD_FAILURE();
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), std::string("Field '") + row.Sought + "' not found");
        EXPECT_EQ(e.Component(), nullptr);  // a list without a dataset
      }
    }
  }
}

TEST(FieldDefs, AssignCopiesEveryPropertyAndReportsOnce) {
  TFakeDataSet source("Source");
  source.FieldDefs.Add("a", ftFloat, 0, true);
  source.FieldDefs[0]->SetPrecision(2);
  source.FieldDefs[0]->SetFieldNo(5);
  source.FieldDefs.Add("b", ftString, 12);
  TFakeDataSet target("Target");
  target.FieldDefs.Add("old", ftInteger);
  target.FieldDefs.SetUpdated(true);
  target.Calls.clear();

  target.FieldDefs.Assign(source.FieldDefs);
  ASSERT_EQ(target.FieldDefs.Count(), 2);
  const TFieldDef* a = target.FieldDefs[0];
  EXPECT_EQ(a->Name(), "a");
  EXPECT_EQ(a->DataType(), ftFloat);
  EXPECT_TRUE(a->Required());
  EXPECT_EQ(a->Precision(), 2);
  EXPECT_EQ(a->FieldNo(), 5);
  EXPECT_EQ(target.FieldDefs[1]->Size(), 12);
  EXPECT_EQ(target.FieldDefs[1]->FieldNo(), 2);
  EXPECT_EQ(target.Calls, Calls{"DefChanged fields"});
  EXPECT_FALSE(target.FieldDefs.Updated());
  // The copies are the target's own.
  source.FieldDefs[1]->SetName("changed");
  EXPECT_EQ(target.FieldDefs[1]->Name(), "b");

  target.Calls.clear();
  target.FieldDefs.Assign(target.FieldDefs);
  target.FieldDefs[0]->Assign(*target.FieldDefs[0]);
  EXPECT_TRUE(target.Calls.empty());
  target.FieldDefs[1]->Assign(*source.FieldDefs[0]);
  EXPECT_EQ(target.FieldDefs[1]->Name(), "a");
  EXPECT_EQ(target.Calls, Calls{"DefChanged fields"});
}

// Update asks the dataset to fill the list when it is stale; what the dataset does meanwhile
// is not a change; any other change marks the list stale and is reported.
TEST(FieldDefs, UpdateFillsAStaleListThroughTheDatasetOnce) {
  TFakeDataSet dataset("Table1");
  TFieldDefs& defs = dataset.FieldDefs;
  int fills = 0;
  dataset.FillFields = [&] {
    ++fills;
    defs.Clear();
    defs.Add("id", ftInteger);
    defs.Add("name", ftString, 30);
    defs.Update();  // from inside the hook: nothing
  };
  EXPECT_FALSE(defs.Updated());
  defs.Update();
  EXPECT_TRUE(defs.Updated());
  EXPECT_EQ(defs.Count(), 2);
  defs.Update();  // up to date: nothing
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(dataset.Calls, Calls{"InitFieldDefs"});

  // A change from outside: stale, reported.
  dataset.Calls.clear();
  defs[1]->SetSize(31);
  EXPECT_FALSE(defs.Updated());
  EXPECT_EQ(dataset.Calls, Calls{"DefChanged fields"});
  defs.Update();
  EXPECT_EQ(defs[1]->Size(), 30);
  EXPECT_EQ(fills, 2);

  // Many changes in a bracket: one report at the outermost end; an empty bracket says nothing.
  dataset.Calls.clear();
  defs.BeginUpdate();
  defs.BeginUpdate();
  defs.Add("a", ftBoolean);
  defs.EndUpdate();
  defs.Delete(0);
  defs[0]->SetRequired(true);
  EXPECT_TRUE(dataset.Calls.empty());
  defs.EndUpdate();
  EXPECT_EQ(dataset.Calls, Calls{"DefChanged fields"});
  dataset.Calls.clear();
  defs.BeginUpdate();
  defs.EndUpdate();
  defs.EndUpdate();  // without BeginUpdate: nothing
  defs.Clear();
  defs.Clear();  // empty already: no change
  EXPECT_EQ(dataset.Calls, Calls{"DefChanged fields"});

  // Marked stale by the dataset itself (as opening does): filled again, not reported.
  defs.Update();
  dataset.Calls.clear();
  defs.SetUpdated(false);
  defs.Update();
  EXPECT_EQ(dataset.Calls, Calls{"InitFieldDefs"});
}

TEST(FieldDefs, AFailingFillLeavesTheListStaleAndTheErrorPasses) {
  TFakeDataSet dataset("Table1");
  bool fail = true;
  dataset.FillFields = [&] {
    dataset.FieldDefs.Add("half", ftInteger);
    if (fail) throw EAbort();
  };
  EXPECT_THROW(dataset.FieldDefs.Update(), EAbort);
  EXPECT_FALSE(dataset.FieldDefs.Updated());
  EXPECT_EQ(dataset.FieldDefs.Count(), 1);
  fail = false;
  dataset.FieldDefs.Clear();
  dataset.FieldDefs.Update();  // tried again, not stuck
  EXPECT_TRUE(dataset.FieldDefs.Updated());
  EXPECT_EQ(dataset.FieldDefs.Count(), 1);
}

}  // namespace
