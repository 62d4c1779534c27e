// The restructure copy of a table component's advanced field definitions (StoredAdvFieldDefs)
// holds the definitions as the component last took them from a cursor, whatever happens to the
// component's own list afterwards: a field added to AdvFieldDefs while the table is open or after
// it closed, the close itself (which empties AdvFieldDefs), a copy asked for before or after
// those, and a table that another component rebuilt between two opens. A restructure started from
// a closed component works on that copy. On MEMORY, TEMP and database files (plain and
// Blowfish/CTS; the checker after every disk case). The advanced definitions themselves, made at
// the open or only when first asked for, hold every property that converting the cursor's
// definitions at that open gives, through the same sequences.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/access/VLMTable.h"
#include "engine/core/VLMCursor.h"
#include "tests/engine/access/TableTestSupport.h"

namespace table_stored_definitions_test {

std::string Names(const TVLMAdvFieldDefs& Defs) {
  std::string text;
  for (int32_t i = 0; i < Defs.Count(); ++i)
    text += (text.empty() ? "" : ";") + Defs.Defs(i)->Name + ":" +
            std::to_string(static_cast<int>(Defs.Defs(i)->DataType));
  return text;
}

class TableStoredDefinitions : public table_test::TableTest {
 protected:
  // CROP (CODE integer, LABEL string 16, WEEKS integer) with its rows, closed.
  void MakeCrop() {
    Database();
    if (IsTemp()) {
      MakeTable("CROP",
                {{"CODE", aftInteger}, {"LABEL", aftString, 16}, {"WEEKS", aftInteger}},
                {table_test::Ascending("PK_CROP", {"CODE"}, true, true)},
                {{Variant(1), Variant("rye"), Variant(30)}, {Variant(2), Variant("kale"), Variant(12)}});
      return;
    }
    TVLMTable& crop = NewTable("CROP");
    TVLMTable& bed = NewTable("BED");
    table_test::MakeCropAndBed(crop, bed, fkaCascade);
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, TableStoredDefinitions,
                         ::testing::ValuesIn(table_test::kTableStores), table_test::StoreName);

TEST_P(TableStoredDefinitions, CopyIsTheDefinitionsLastTakenFromACursor) {
  MakeCrop();
  const std::string taken = "CODE:7;LABEL:2;WEEKS:7";
  struct Case {
    const char* What;
    std::function<void(TVLMTable&)> Steps;
    std::string Adv;     // AdvFieldDefs afterwards
    std::string Stored;  // StoredAdvFieldDefs afterwards
  };
  const std::vector<Case> cases = {
      {"open", [](TVLMTable& T) { T.Open(); }, taken, taken},
      {"open, a field added to the component's list",
       [](TVLMTable& T) {
         T.Open();
         T.MutableAdvFieldDefs().Add("NOTE", aftString, 8, false);
       },
       taken + ";NOTE:2", taken},
      {"open, the copy read, a field added",
       [](TVLMTable& T) {
         T.Open();
         EXPECT_EQ(T.StoredAdvFieldDefs().Count(), 3);
         T.MutableAdvFieldDefs().Add("NOTE", aftString, 8, false);
       },
       taken + ";NOTE:2", taken},
      {"open, close", [](TVLMTable& T) { T.Open(); T.Close(); }, "", taken},
      {"open, the copy read, close",
       [](TVLMTable& T) {
         T.Open();
         EXPECT_EQ(T.StoredAdvFieldDefs().Count(), 3);
         T.Close();
       },
       "", taken},
      {"open, close, a field added",
       [](TVLMTable& T) {
         T.Open();
         T.Close();
         T.MutableAdvFieldDefs().Add("NOTE", aftString, 8, false);
       },
       "NOTE:2", taken},
      {"open twice with a close between",
       [](TVLMTable& T) {
         T.Open();
         T.MutableAdvFieldDefs().Add("NOTE", aftString, 8, false);
         T.Close();
         T.Open();
       },
       taken, taken},
      {"the copy changed, then the table opened again",
       [](TVLMTable& T) {
         T.Open();
         T.Close();
         const_cast<TVLMAdvFieldDefs&>(T.StoredAdvFieldDefs()).Add("NOTE", aftString, 8, false);
         EXPECT_EQ(Names(T.StoredAdvFieldDefs()), "CODE:7;LABEL:2;WEEKS:7;NOTE:2");
         T.Open();
       },
       taken, taken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVLMTable& table = NewTable("CROP");
    c.Steps(table);
    EXPECT_EQ(Names(table.AdvFieldDefs()), c.Adv);
    EXPECT_EQ(Names(table.StoredAdvFieldDefs()), c.Stored);
    table.Close();
  }
}

TEST_P(TableStoredDefinitions, ReopenAfterAnotherComponentRebuiltTheTableShowsTheNewFields) {
  if (IsTemp()) GTEST_SKIP() << "TEMP tables are not rebuilt by name";
  MakeCrop();
  TVLMTable& reader = NewTable("CROP");
  reader.Open();
  reader.Close();
  EXPECT_EQ(Names(reader.StoredAdvFieldDefs()), "CODE:7;LABEL:2;WEEKS:7");

  // Another component adds NOTE through its restructure copy, read only after its close.
  TVLMTable& changer = NewTable("CROP");
  changer.Open();
  changer.Close();
  changer.RestructureFieldDefs().Add("NOTE", aftString, 8, false);
  std::string log;
  ASSERT_TRUE(changer.RestructureTable(log)) << log;

  reader.Open();
  EXPECT_EQ(Names(reader.AdvFieldDefs()), "CODE:7;LABEL:2;WEEKS:7;NOTE:2");
  EXPECT_EQ(Names(reader.StoredAdvFieldDefs()), "CODE:7;LABEL:2;WEEKS:7;NOTE:2");
  EXPECT_EQ(table_test::Rows(reader, "CODE;LABEL;WEEKS;NOTE"), "1/rye/30/- 2/kale/12/- 3/beet/10/-");
  reader.Close();
}

// Every property of each definition, so that two lists compare whole.
std::string Whole(const TVLMAdvFieldDefs& Defs) {
  std::string text;
  for (int32_t i = 0; i < Defs.Count(); ++i) {
    const TVLMAdvFieldDef& d = *Defs.Defs(i);
    auto value = [](const TVLMVariant& v) {
      return v.GetIsNull() ? std::string("-") : v.GetDataAsString();
    };
    text += (text.empty() ? "" : "; ") + d.Name + ":" +
            std::to_string(static_cast<int>(d.DataType)) + "/" + std::to_string(d.Size) +
            (d.Required ? "/req" : "/opt") + "/def=" + value(d.DefaultValue) +
            "/min=" + value(d.MinValue) + "/max=" + value(d.MaxValue) +
            "/inc=" + std::to_string(d.AutoincIncrement) + "," +
            std::to_string(d.AutoincInitialValue) + "," + std::to_string(d.AutoincMinValue) + "," +
            std::to_string(d.AutoincMaxValue) + (d.AutoincCycled ? ",cyc" : "") +
            "/blob=" + std::to_string(static_cast<int>(d.BlobCompressionAlgorithm)) + "," +
            std::to_string(d.BlobCompressionMode) + "," + std::to_string(d.BlobBlockSize);
  }
  return text;
}

// What the open table's advanced definitions are: its cursor's shown field definitions, its
// table field definitions and its constraints converted, at once, here.
std::string FromCursor(const TVLMTable& Table) {
  const TVLMCursor& cursor = *Table.Handle();
  const TVLMFieldDefs& shown =
      cursor.FVisibleFieldDefs != nullptr ? *cursor.FVisibleFieldDefs : *cursor.FFieldDefs;
  TVLMConstraintDefs none;
  TVLMAdvFieldDefs defs;
  ConvertVLMFieldDefsToAdvFieldDefs(
      shown, *cursor.FFieldDefs, cursor.FConstraintDefs != nullptr ? *cursor.FConstraintDefs : none,
      defs);
  return Whole(defs);
}

// SEED tables of every kind of definition a field carries (an auto-increment with its own
// steps, a default, a compressed memo, a date, a float), keyed on ID and unique on NAME; one
// with NAME required (NOT NULL), one with a range on WEIGHT (CHECK), which the open converts at
// once, and the others made when asked for. SEEDLOT holds a foreign key on SEED.
class TableAdvancedDefinitions : public table_test::TableTest {
 protected:
  void MakeSeed(const std::string& Name, bool Required, bool Range) {
    TVLMTable& table = NewTable(Name);
    TVLMAdvFieldDefs& defs = table.MutableAdvFieldDefs();
    TVLMAdvFieldDef* id = defs.Add("ID", aftAutoInc, 0, false);
    id->AutoincIncrement = 5;
    id->AutoincInitialValue = 100;
    TVLMAdvFieldDef* name = defs.Add("NAME", aftString, 40, Required);
    name->DefaultValue.Clear(bftVarchar);
    name->DefaultValue.SetDataAsString("none");
    TVLMAdvFieldDef* weight = defs.Add("WEIGHT", aftDouble, 0, false);
    if (Range) {
      weight->MinValue.Clear(bftDouble);
      weight->MinValue.SetDataAsDouble(0.5);
      weight->MaxValue.Clear(bftDouble);
      weight->MaxValue.SetDataAsDouble(50);
    }
    TVLMAdvFieldDef* notes = defs.Add("NOTES", aftMemo, 0, false);
    notes->BlobCompressionAlgorithm = caZLIB;
    notes->BlobCompressionMode = 6;
    notes->BlobBlockSize = 1024;
    defs.Add("SOWN", aftDateTime, 0, false);
    table.IndexDefs().Add("PK_" + Name, "ID", {ixPrimary, ixUnique});
    table.IndexDefs().Add("BY_NAME_" + Name, "NAME", {ixUnique});
    table.CreateTable();
    table.Open();
    for (const char* seed : {"Bean", "Pea"}) {
      table.Append();
      table.FieldByName("NAME")->SetAsString(seed);
      table.FieldByName("WEIGHT")->SetAsFloat(2.5);
      table.Post();
    }
    table.Close();
  }
  void MakeSeeds() {
    Database();
    MakeSeed("SEED", false, false);
    MakeSeed("SEEDREQ", true, false);
    MakeSeed("SEEDRANGE", false, true);
    TVLMTable& lot = NewTable("SEEDLOT");
    lot.FieldDefs().Add("LOT", ftInteger);
    lot.FieldDefs().Add("SEED_ID", ftInteger);
    lot.CreateTable();
    TVLMForeignKeyDef key;
    key.Name = "LOT_SEED";
    key.ColumnNames = "SEED_ID";
    key.ReferenceTableName = "SEED";
    key.DeleteAction = fkaCascade;
    lot.AddForeignKey(key);
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, TableAdvancedDefinitions,
                         ::testing::ValuesIn(table_test::kTableStores), table_test::StoreName);

// Whether made at the open or when asked for, the advanced definitions and their restructure
// copy hold, after every sequence of opens, reads, changes and closes, what converting the
// cursor's definitions at that open gives (the model: the open's conversion, a field added to
// the component's list, a close emptying it, the copy standing as taken).
TEST_P(TableAdvancedDefinitions, MadeWhenAskedForTheyHoldWhatTheOpenConverts) {
  if (IsTemp()) GTEST_SKIP() << "a TEMP table goes with its last cursor";
  MakeSeeds();
  struct Case {
    const char* What;
    // Runs on the closed component; answers the cursor's conversion at the last open.
    std::function<std::string(TVLMTable&)> Steps;
    bool AdvEmpty;  // AdvFieldDefs empty afterwards (closed), else the conversion
    bool AdvExtra;  // AdvFieldDefs hold EXTRA last
  };
  auto open = [](TVLMTable& T) {
    T.Open();
    return FromCursor(T);
  };
  auto addExtra = [](TVLMTable& T) { T.MutableAdvFieldDefs().Add("EXTRA", aftInteger, 0, false); };
  const std::vector<Case> cases = {
      {"open", [&](TVLMTable& T) { return open(T); }, false, false},
      {"open, the copy read first",
       [&](TVLMTable& T) {
         const std::string taken = open(T);
         EXPECT_EQ(Whole(T.StoredAdvFieldDefs()), taken);
         return taken;
       },
       false, false},
      {"open, close",
       [&](TVLMTable& T) {
         const std::string taken = open(T);
         T.Close();
         return taken;
       },
       true, false},
      {"open, close, the engine field definitions changed",
       [&](TVLMTable& T) {
         const std::string taken = open(T);
         T.Close();
         T.MutableVLMFieldDefs().Clear();
         return taken;
       },
       true, false},
      {"open, close, the constraint definitions changed",
       [&](TVLMTable& T) {
         const std::string taken = open(T);
         T.Close();
         T.MutableConstraintDefs().Clear();
         return taken;
       },
       true, false},
      {"open, a field added",
       [&](TVLMTable& T) {
         const std::string taken = open(T);
         addExtra(T);
         return taken;
       },
       false, true},
      {"open, close, a field added",
       [&](TVLMTable& T) {
         const std::string taken = open(T);
         T.Close();
         addExtra(T);
         return taken;
       },
       true, true},
      {"open, a field added, close, open",
       [&](TVLMTable& T) {
         open(T);
         addExtra(T);
         T.Close();
         return open(T);
       },
       false, false},
      {"open, close, open",
       [&](TVLMTable& T) {
         open(T);
         T.Close();
         return open(T);
       },
       false, false},
      {"open, the field definitions read again while open",
       [&](TVLMTable& T) {
         open(T);
         T.FieldDefs().SetUpdated(false);
         T.FieldDefs().Update();
         return FromCursor(T);
       },
       false, false},
      {"the field definitions read while closed",
       [&](TVLMTable& T) {
         T.FieldDefs().Update();
         return open(T);
       },
       false, false},
  };
  for (const char* name : {"SEED", "SEEDREQ", "SEEDRANGE", "SEEDLOT"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.What);
      TVLMTable& table = NewTable(name);
      const std::string taken = c.Steps(table);
      ASSERT_FALSE(taken.empty());
      const std::string added = [] {
        TVLMAdvFieldDefs one;
        one.Add("EXTRA", aftInteger, 0, false);
        return Whole(one);
      }();
      std::string adv = c.AdvEmpty ? std::string() : taken;
      if (c.AdvExtra) adv += (adv.empty() ? "" : "; ") + added;
      EXPECT_EQ(Whole(table.AdvFieldDefs()), adv);
      EXPECT_EQ(Whole(table.StoredAdvFieldDefs()), taken);
      table.Close();
    }
  }
}

}  // namespace table_stored_definitions_test
