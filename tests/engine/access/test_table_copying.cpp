// The table component importing, exporting, restructuring and repairing its table by copying
// its records, on MEMORY and database files (plain and encrypted): types adapted on import,
// the creating callback of export, the log texts, foreign keys other tables hold carried over,
// and a failure planted at each step of restructure and repair leaving the table whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMPage.h"
#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "platform/Classes.h"
#include "platform/StringList.h"
#include "platform/db/DBError.h"
#include "tests/engine/access/TableTestSupport.h"
#include "tests/support/ArrayDataSet.h"

namespace table_copying_test {

// A table component that raises at one step of restructure and repair, or has the new table
// refuse the record whose LABEL is Refuse.
class FaultyTable : public TVLMTable {
 public:
  using TVLMTable::TVLMTable;
  int32_t FailAt = -1;
  std::string Refuse;

 protected:
  void MaintenanceStep(int32_t Step, TVLMTable& NewTable) override {
    if (Step == FailAt) throw EDatabaseError("planned fault");
    if (Step == 8 && !Refuse.empty()) {
      NewTable.BeforePost = [this](TDataSet& DataSet) {
        if (DataSet.FieldByName("LABEL")->AsString() == Refuse) throw EDatabaseError("bad page");
      };
    }
  }
};

class TableCopying : public table_test::TableTest {
 protected:
  // A TEMP table lives only while a cursor has it: it is not rebuilt by name (the tests of
  // restructure and repair skip TEMP).
  bool Rebuildable() const { return !IsTemp(); }

  // CROP (CODE integer primary, LABEL string 16, WEEKS integer) with BY_LABEL and three rows,
  // and BED (NO integer, CROP_CODE integer), empty, holding the foreign key BED_CROP on CROP
  // (checking rows against a key needs the SQL processor, which these tests leave out).
  void MakeCrops() {
    Database();
    TVLMTable& crop = NewTable("CROP");
    TVLMTable& bed = NewTable("BED");
    table_test::MakeCropAndBed(crop, bed, fkaCascade);
  }

  // The table names of the store, ";"-joined in the database's order.
  std::string TableNames() {
    TStringList list;
    NewTable("CROP").GetTableNames(list);
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ";") + name;
    return text;
  }

  // CROP as it was made: its rows by BY_LABEL, and the foreign key of BED on it.
  void ExpectCropsWhole() {
    TVLMTable& crop = NewTable("CROP");
    crop.SetIndexName("BY_LABEL");
    crop.Open();
    EXPECT_EQ(table_test::Rows(crop, "CODE;LABEL;WEEKS"), "3/beet/10 2/kale/12 1/rye/30");
    crop.Close();
    TVLMTable& bed = NewTable("BED");
    bed.Open();
    ASSERT_EQ(bed.ForeignKeyDefs().Count(), 1);
    EXPECT_EQ(bed.ForeignKeyDefs().Defs(0)->Name, "BED_CROP");
    EXPECT_EQ(bed.ForeignKeyDefs().Defs(0)->ReferenceTableName, "CROP");
    EXPECT_EQ(bed.ForeignKeyDefs().Defs(0)->DeleteAction, fkaCascade);
    bed.Close();
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, TableCopying, ::testing::ValuesIn(table_test::kTableStores),
                         table_test::StoreName);

// Restructure rebuilds CROP through a temporary table that then takes the name: the rows, the
// index and the foreign key BED holds (made again as VLMFKTNP_BED_CROP on the new table, whose
// rename gives it its name back) are there, nothing else is left.
TEST_P(TableCopying, RestructureAndRepairKeepEverything) {
  if (!Rebuildable()) GTEST_SKIP() << "TEMP tables are not rebuilt by name";
  MakeCrops();
  TVLMTable& crop = NewTable("CROP");
  std::string log;
  EXPECT_TRUE(crop.RestructureTable(log)) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(crop.TableName(), "CROP");
  EXPECT_EQ(TableNames(), "BED;CROP");
  ExpectCropsWhole();

  TVLMTable& again = NewTable("CROP");
  EXPECT_TRUE(again.RepairTable(log, false)) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(TableNames(), "BED;CROP");
  ExpectCropsWhole();

  // An import from the open table takes its columns and indexes.
  TVLMTable& source = NewTable("CROP");
  source.Open();
  TVLMTable& copy = NewTable("CROP_COPY");
  EXPECT_TRUE(copy.ImportTable(source, log)) << log;
  source.Close();
  TStringList indexes;
  copy.GetIndexNames(indexes);
  EXPECT_NE(indexes.IndexOf("BY_LABEL"), -1);
  copy.SetIndexName("BY_LABEL");
  copy.Open();
  EXPECT_EQ(table_test::Rows(copy, "CODE;LABEL;WEEKS"), "3/beet/10 2/kale/12 1/rye/30");
  copy.Close();
}

// A failure at any step leaves CROP with its rows, indexes and the foreign key BED holds; the
// log gets one message and the result is false. Where the new table already has the name (the
// drop of the original failing), the original stays aside under a temporary name.
TEST_P(TableCopying, FailureAtEachStepLeavesTheTableWhole) {
  if (!Rebuildable()) GTEST_SKIP() << "TEMP tables are not rebuilt by name";
  MakeCrops();
  struct Case {
    int32_t Step;
    const char* Text;
  };
  const Case cases[] = {
      {4, "Cannot create structure for new table due to error: "},
      {5, "Cannot create temporary table '"},
      {50, "Cannot create temporary table '"},
      {6, "Cannot open temporary table '"},
      {7, "Cannot open source table due to error: "},
      {8, "Cannot copy records to temporary table due to error: "},
      {10, "Cannot recreate foreign keys referencing this table due to error: "},
      {11, "Cannot close temporary table '"},
      {12, "Cannot delete table due to error: "},
      {120, "Cannot rename temporary table '"},
  };
  for (const bool repair : {false, true}) {
    for (const Case& c : cases) {
      // Repair shares the steps: a few of them are enough.
      if (repair && c.Step != 4 && c.Step != 8 && c.Step != 12) continue;
      SCOPED_TRACE(std::to_string(c.Step) + (repair ? " repair" : " restructure"));
      FaultyTable& crop = NewTable<FaultyTable>("CROP");
      crop.FailAt = c.Step;
      std::string log = "before\r\n";
      EXPECT_FALSE(repair ? crop.RepairTable(log, false) : crop.RestructureTable(log));
      const std::string head = std::string("before\r\nError - ") +
                               (repair ? "repair" : "restructure") + " table 'CROP' failed. " +
                               c.Text;
      EXPECT_EQ(log.rfind(head, 0), 0u) << log;
      const std::string tail = "\r\nplanned fault\r\n";
      ASSERT_GE(log.size(), tail.size());
      EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
      EXPECT_EQ(log.find("Error", head.size()), std::string::npos) << "one message: " << log;
      EXPECT_FALSE(crop.Active());
      EXPECT_FALSE(crop.Exclusive());
      if (c.Step == 120) {
        // The new table keeps its temporary name; the original has its own back.
        const std::string names = TableNames();
        ASSERT_EQ(names.rfind("BED;CROP;TEMP_TABLE_CROP_", 0), 0u) << names;
        NewTable(names.substr(9)).DeleteTable(true);
      }
      EXPECT_EQ(TableNames(), "BED;CROP");
      ExpectCropsWhole();
    }
  }
}

// The drop of the original failing after the new table took the name: the data is in CROP, the
// original stays aside, and the log says so.
TEST_P(TableCopying, FailedDropKeepsTheOriginalAside) {
  if (!Rebuildable()) GTEST_SKIP() << "TEMP tables are not rebuilt by name";
  MakeCrops();
  FaultyTable& crop = NewTable<FaultyTable>("CROP");
  crop.FailAt = 121;
  std::string log;
  EXPECT_FALSE(crop.RestructureTable(log));
  EXPECT_EQ(log.rfind("Error - restructure table 'CROP' failed. Cannot delete table due to error: "
                      "\r\nplanned fault\r\n",
                      0),
            0u)
      << log;
  const std::string names = TableNames();
  EXPECT_EQ(names.rfind("BED;CROP;TEMP_TABLE_CROP_", 0), 0u) << names;
  TVLMTable& fresh = NewTable("CROP");
  fresh.SetIndexName("BY_LABEL");
  fresh.Open();
  EXPECT_EQ(table_test::Rows(fresh, "CODE;LABEL;WEEKS"), "3/beet/10 2/kale/12 1/rye/30");
  fresh.Close();
  TVLMTable& aside = NewTable(names.substr(9));
  aside.Open();
  EXPECT_EQ(aside.RecordCount(), 3);
  aside.Close();
}

// Records that cannot be copied: a repair keeps the rows it saved, logs the others and keeps the
// original aside; a restructure leaves the table as it was and returns false.
TEST_P(TableCopying, RecordsThatCannotBeCopied) {
  if (!Rebuildable()) GTEST_SKIP() << "TEMP tables are not rebuilt by name";
  MakeCrops();
  const std::string lost =
      "Cannot copy data due to error: \r\nError copying table. Record #2 was not imported due "
      "to error: bad page\r\n\r\n";
  FaultyTable& restructure = NewTable<FaultyTable>("CROP");
  restructure.Refuse = "kale";
  std::string log;
  EXPECT_FALSE(restructure.RestructureTable(log));
  EXPECT_EQ(log, "Error - restructure table 'CROP' failed. " + lost);
  EXPECT_EQ(TableNames(), "BED;CROP");
  ExpectCropsWhole();

  // The repair keeps the original aside, under the name the log gives, instead of dropping it.
  FaultyTable& repair = NewTable<FaultyTable>("CROP");
  repair.Refuse = "kale";
  log.clear();
  EXPECT_TRUE(repair.RepairTable(log, false));
  const std::string names = TableNames();
  ASSERT_EQ(names.rfind("BED;CROP;TEMP_TABLE_CROP_", 0), 0u) << names;
  const std::string aside = names.substr(9);
  EXPECT_EQ(log, "Error - repair table 'CROP' failed. " + lost + "The original table is kept as '" +
                     aside + "'.\r\n");
  TVLMTable& crop = NewTable("CROP");
  crop.SetIndexName("BY_LABEL");
  crop.Open();
  EXPECT_EQ(table_test::Rows(crop, "CODE;LABEL;WEEKS"), "3/beet/10 1/rye/30");
  crop.Close();
  TVLMTable& original = NewTable(aside);
  original.Open();
  EXPECT_EQ(original.RecordCount(), 3);
  original.Close();
}

// Repair into another database (MEMORY): the original stays, the copy has its name there, and
// the foreign keys of the table go to the caller instead of the copy.
TEST_P(TableCopying, RepairIntoAnotherDatabase) {
  if (!IsDisk()) GTEST_SKIP() << "the copy goes from a database file to MEMORY";
  MakeCrops();
  TVLMDatabase* memory = DefaultSession->OpenDatabase("MEMORY");
  TVLMTable& bed = NewTable("BED");
  TVLMForeignKeyDefs keys;
  std::string log;
  EXPECT_TRUE(bed.RepairTable(log, false, memory, &keys)) << log;
  EXPECT_EQ(log, "");
  ASSERT_EQ(keys.Count(), 1);
  EXPECT_EQ(keys.Defs(0)->Name, "BED_CROP");
  TVLMTable copy(nullptr);
  copy.SetDatabaseName("MEMORY");
  copy.SetTableName("BED");
  copy.Open();
  EXPECT_EQ(copy.FieldDefs().Count(), 2);
  EXPECT_EQ(copy.ForeignKeyDefs().Count(), 0);
  copy.Close();
  copy.DeleteTable(true);
  DefaultSession->CloseDatabase(memory);
  EXPECT_EQ(TableNames(), "BED;CROP");
  ExpectCropsWhole();
}

// Restructure to changed columns, rows compared after each: a wider text, an integer turned
// into a text and a text into a 64-bit integer, a column dropped and one added (null in every
// row); a text that is no number fails the restructure and leaves the table as it was; a
// narrower text keeps the characters that fit.
TEST_P(TableCopying, RestructureToChangedColumns) {
  if (!Rebuildable()) GTEST_SKIP() << "TEMP tables are not rebuilt by name";
  MakeCrops();
  struct Step {
    const char* What;
    std::function<void(TVLMAdvFieldDefs&)> Change;
    bool Succeeds;
    std::string Fields;  // the columns afterwards, name:type:size
    std::string Rows;    // the rows by CODE afterwards
  };
  const std::string whole = "1/rye/30 2/kale/12 3/beet/10";
  const std::vector<Step> steps = {
      {"wider LABEL, WEEKS as text",
       [](TVLMAdvFieldDefs& Columns) {
         Columns.Find("LABEL")->Size = 24;
         Columns.Find("WEEKS")->DataType = aftString;
         Columns.Find("WEEKS")->Size = 6;
       },
       true, "CODE:3:0 LABEL:1:24 WEEKS:1:6", whole},
      {"WEEKS back to a number, as a 64-bit integer; NOTE added",
       [](TVLMAdvFieldDefs& Columns) {
         Columns.Find("WEEKS")->DataType = aftLargeint;
         Columns.Find("WEEKS")->Size = 0;
         Columns.Add("NOTE", aftString, 10, false);
       },
       true, "CODE:3:0 LABEL:1:24 WEEKS:25:0 NOTE:1:10", "1/rye/30/- 2/kale/12/- 3/beet/10/-"},
      {"WEEKS dropped",
       [](TVLMAdvFieldDefs& Columns) { Columns.DeleteFieldDef("WEEKS"); }, true,
       "CODE:3:0 LABEL:1:24 NOTE:1:10", "1/rye/- 2/kale/- 3/beet/-"},
      {"LABEL as a number", [](TVLMAdvFieldDefs& Columns) {
         Columns.Find("LABEL")->DataType = aftInteger;
         Columns.Find("LABEL")->Size = 0;
       },
       false, "CODE:3:0 LABEL:1:24 NOTE:1:10", "1/rye/- 2/kale/- 3/beet/-"},
      // A narrower text keeps what fits, as assigning a text to a shorter field does.
      {"LABEL cut to 3 characters",
       [](TVLMAdvFieldDefs& Columns) { Columns.Find("LABEL")->Size = 3; }, true,
       "CODE:3:0 LABEL:1:3 NOTE:1:10", "1/rye/- 2/kal/- 3/bee/-"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.What);
    TVLMTable& crop = NewTable("CROP");
    crop.FieldDefs().Update();
    step.Change(crop.RestructureFieldDefs());
    std::string log;
    EXPECT_EQ(crop.RestructureTable(log), step.Succeeds) << log;
    EXPECT_EQ(log.empty(), step.Succeeds) << log;
    EXPECT_EQ(TableNames(), "BED;CROP");
    TVLMTable& after = NewTable("CROP");
    after.Open();
    std::string fields;
    std::string columns;
    for (int32_t i = 0; i < after.FieldDefs().Count(); ++i) {
      const TFieldDef& field = *after.FieldDefs()[i];
      fields += (fields.empty() ? "" : " ") + field.Name() + ":" +
                std::to_string(static_cast<int>(field.DataType())) + ":" +
                std::to_string(field.Size());
      columns += (columns.empty() ? "" : ";") + field.Name();
    }
    EXPECT_EQ(fields, step.Fields);
    EXPECT_EQ(table_test::Rows(after, columns), step.Rows);
    // The index and the foreign key BED holds come through every step.
    TStringList indexes;
    after.GetIndexNames(indexes);
    EXPECT_NE(indexes.IndexOf("BY_LABEL"), -1);
    after.Close();
    TVLMTable& bed = NewTable("BED");
    bed.Open();
    ASSERT_EQ(bed.ForeignKeyDefs().Count(), 1);
    EXPECT_EQ(bed.ForeignKeyDefs().Defs(0)->ReferenceTableName, "CROP");
    bed.Close();
  }
}

// A row page damaged by hand (its page type overwritten, as a stray write would): the repair
// through the engine's cursor copies every row it can read, around the damaged page from both
// ends, logs the failure, and the table that takes the name holds every other row, each whole;
// the checker finds the file clean afterwards. The repair by copy stops at the damage and keeps
// the original aside.
TEST_P(TableCopying, RepairSalvagesAroundADamagedRowPage) {
  if (!IsDisk()) GTEST_SKIP() << "a row page is a page of a database file";
  Database();
  auto make = [&](const std::string& Name) {
    TVLMTable& plot = NewTable(Name);
    plot.FieldDefs().Add("ID", ftInteger, 0, true);
    plot.FieldDefs().Add("NOTE", ftFixedChar, 300);
    plot.IndexDefs().Add("PK_" + Name, "ID", {ixPrimary, ixUnique});
    plot.CreateTable();
    plot.Open();
    for (int32_t id = 1; id <= 60; ++id) {
      plot.Append();
      plot.FieldByName("ID")->SetAsInteger(id);
      plot.FieldByName("NOTE")->SetAsString(std::string(250, static_cast<char>('a' + id % 26)));
      plot.Post();
    }
    plot.Close();
  };
  auto* data = dynamic_cast<TVLMDiskDatabaseData*>(Database().Handle()->GetDatabaseData());
  ASSERT_NE(data, nullptr);
  TVLMDiskPageManager& pages = *data->DiskPageManager();
  // The row pages of the file, in page order.
  auto rowPages = [&] {
    std::vector<int32_t> found;
    for (int32_t no = 0; no < pages.GetPageCount(); ++no) {
      TVLMPage* page = pages.GetPage(9, no);
      if (VLMGetPageType(page->GetPageHeader()) == 12) found.push_back(no);
      pages.PutPage(page);
    }
    return found;
  };
  auto damage = [&](int32_t PageNo) {
    TVLMPage* page = pages.GetPage(9, PageNo);
    VLMSetPageType(page->GetPageHeader(), 11);
    page->IsDirty = true;
    pages.PutPage(page);
    pages.ApplyChanges(9);
  };
  // The IDs of table Name, each row's note checked.
  auto ids = [&](const std::string& Name) {
    std::vector<int32_t> found;
    TVLMTable& table = NewTable(Name);
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      const int32_t id = table.FieldByName("ID")->AsInteger();
      EXPECT_EQ(table.FieldByName("NOTE")->AsString(),
                std::string(250, static_cast<char>('a' + id % 26)))
          << id;
      found.push_back(id);
    }
    table.Close();
    return found;
  };

  make("PLOT");
  std::vector<int32_t> rows = rowPages();
  ASSERT_GE(rows.size(), 4u);
  make("BEDS");
  std::vector<int32_t> beds;
  for (int32_t no : rowPages())
    if (std::find(rows.begin(), rows.end(), no) == rows.end()) beds.push_back(no);
  ASSERT_GE(beds.size(), 4u);
  damage(rows[1]);
  damage(beds[1]);
  std::string log;
  EXPECT_TRUE(NewTable("PLOT").RepairTable(log, true)) << log;
  EXPECT_NE(log.find("PLOT\r\n"), std::string::npos) << log;
  const std::vector<int32_t> kept = ids("PLOT");
  // The rows of the damaged page are gone, all the others are there: 1 and 60 among them.
  ASSERT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), 60u);
  EXPECT_GT(kept.size(), 30u);
  std::set<int32_t> present(kept.begin(), kept.end());
  EXPECT_EQ(present.size(), kept.size());
  EXPECT_EQ(present.count(1), 1u);
  EXPECT_EQ(present.count(60), 1u);
  int32_t gaps = 0;
  for (int32_t id = 2; id <= 60; ++id) gaps += present.count(id) == 0 && present.count(id - 1) == 1;
  EXPECT_EQ(gaps, 1) << "the lost rows are the ones of one page";

  // A sound table with its primary key repairs whole (the copy's index was once the
  // original's tree, so every row was a duplicate).
  log.clear();
  EXPECT_TRUE(NewTable("PLOT").RepairTable(log, true)) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(ids("PLOT"), kept);

  // The repair by copy reads forwards only: it keeps the rows before the damage, logs where it
  // stopped and keeps the original aside under the name it gives.
  log.clear();
  EXPECT_TRUE(NewTable("BEDS").RepairTable(log, false)) << log;
  // The line that says where the copy stopped names the error underneath: the damaged page's
  // own message with the engine's code.
  const size_t stopped = log.find("Cannot retieve record #");
  ASSERT_NE(stopped, std::string::npos) << log;
  const std::string line = log.substr(stopped, log.find("\r\n", stopped) - stopped);
  const size_t named = log.find("The original table is kept as '");
  ASSERT_NE(named, std::string::npos) << log;
  const std::string aside = log.substr(named + 31, log.find('\'', named + 31) - named - 31);
  const std::vector<int32_t> copied = ids("BEDS");
  ASSERT_FALSE(copied.empty());
  EXPECT_LT(copied.size(), 60u);
  for (size_t i = 0; i < copied.size(); ++i) EXPECT_EQ(copied[i], static_cast<int32_t>(i + 1));
  EXPECT_EQ(line, "Cannot retieve record #" + std::to_string(copied.size() + 1) +
                      ", operation aborted. " + std::to_string(copied.size()) +
                      " records were successfully copied. Damaged data: row page type = 11 is out "
                      "of range (page " + std::to_string(beds[1]) +
                      ", offset 8) - Native error: 10508");
  NewTable(aside).DeleteTable(true);
  CheckConsistency();
}

// Import from a dataset of the class library adapts its types; from an engine table it takes
// the engine's definitions. Export makes the destination through its callback.
TEST_P(TableCopying, ImportAndExport) {
  Database();
  test_support::TArrayDataSet source(
      nullptr, {{"CODE", ftInteger}, {"LABEL", ftString, 10}, {"NAME", ftWideString, 6}});
  source.Rows = {{Variant(1), Variant("rye"), Variant("Roggen")},
                 {Variant(2), Variant("oat"), Variant()}};
  source.Open();
  TVLMTable& seed = NewTable("SEED");
  std::string log;
  EXPECT_TRUE(seed.ImportTable(source, log)) << log;
  EXPECT_EQ(log, "");
  // (A TEMP table goes with the last cursor that has it: the checks read it open.)
  TVLMTable& reader = NewTable("SEED");
  reader.Open();
  ASSERT_EQ(reader.FieldDefs().Count(), 3);
  EXPECT_EQ(reader.FieldDefs()[1]->DataType(), ftFixedChar);
  EXPECT_EQ(reader.FieldDefs()[1]->Size(), 10);
  EXPECT_EQ(reader.FieldDefs()[2]->Size(), 12);
  EXPECT_EQ(table_test::Rows(reader, "CODE;LABEL;NAME"), "1/rye/Roggen 2/oat/-");
  reader.First();
  reader.Next();

  // Export: the destination takes the definitions and is made by the callback; the table
  // stays open on its record.
  TVLMTable& copy = NewTable("SEED_COPY");
  int32_t made = 0;
  EXPECT_TRUE(reader.ExportTable(
      copy,
      [&] {
        ++made;
        copy.CreateTable();
      },
      log))
      << log;
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(reader.Active());
  EXPECT_EQ(table_test::Current(reader, "CODE"), "2");
  EXPECT_EQ(table_test::Rows(copy, "CODE;LABEL;NAME"), "1/rye/Roggen 2/oat/-");

  // A callback that fails: its message in the log, false.
  TVLMTable& other = NewTable("SEED_OTHER");
  EXPECT_FALSE(reader.ExportTable(
      other, [] { throw EDatabaseError("no room"); }, log));
  EXPECT_EQ(log, "Error exporting table. Cannot create table due to error: no room\r\n");
  log.clear();
  // The destination cannot open (its table was never made).
  EXPECT_FALSE(reader.ExportTable(
      other, [] {}, log));
  EXPECT_EQ(log.rfind("Error exporting table. Cannot open destination table due to error: ", 0),
            0u);
  reader.Close();

  // An engine source gives its advanced definitions.
  TVLMTable& back = NewTable("SEED_BACK");
  TVLMTable& from = copy;
  log.clear();
  EXPECT_TRUE(back.ImportTable(from, log)) << log;
  back.Open();
  EXPECT_EQ(table_test::Rows(back, "CODE;LABEL;NAME"), "1/rye/Roggen 2/oat/-");
  back.Close();
  from.Close();

  // A wide-string column whose doubled size does not fit: the table is not made (the source
  // stays closed: its definitions are all that is read before the failure).
  test_support::TArrayDataSet wide(nullptr, {{"NAME", ftWideString, 0x40000001}});
  TVLMTable& huge = NewTable("HUGE");
  EXPECT_FALSE(huge.ImportTable(wide, log));
  EXPECT_EQ(log.rfind("Error importing table. Cannot create table due to error: ", 0), 0u) << log;
  EXPECT_FALSE(huge.Exists());
}

}  // namespace table_copying_test
