// The rows a compact posts into its new file, table by table: a table whose only keys are unique
// ones (posted without a per-row constraint check, its keys checked when its indexes are built)
// beside tables with a primary key, a required column or a foreign key (posted with the check). Each table is compared with the source row by row and field by field, and by
// every index's walk, after a compact of a plain and of a Blowfish/CTS file; the checker finds
// the new file clean. A primary key added over rows that break it still fails the compact.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMTable.h"
#include "platform/db/Fields.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/IndexWalkSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace rebuild_posts_test {

constexpr char kPassword[] = "potting-shed";
constexpr int32_t kRows = 300;

using Index = access_test::IndexSpec;

// PLOT: unique keys only (none primary), text keys ascending, descending and ignoring case.
const std::vector<Index>& PlotIndexes() {
  static const std::vector<Index> indexes = {
      {"UQ_PLOT_ID", "ID", {ixUnique}, "", ""},
      {"UQ_PLOT_CODE", "CODE", {ixUnique}, "", ""},
      {"BY_NAME", "NAME", {}, "", ""},
      {"BY_NAME_DESC", "NAME", {}, "NAME", ""},
      {"BY_NAME_NOCASE", "NAME", {ixCaseInsensitive}, "", ""},
      {"BY_NOTE_ID", "NOTE;ID", {}, "ID", ""},
  };
  return indexes;
}

// BED: a primary key and a required column.
const std::vector<Index>& BedIndexes() {
  static const std::vector<Index> indexes = {
      {"PK_BED", "ID", {ixPrimary, ixUnique}, "", ""},
      {"BY_CROP", "CROP_CODE", {}, "", ""},
  };
  return indexes;
}

// Texts sharing long beginnings, differing in case, accents, an expansion and the l· pair.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {
      "abcdefghij", "ABCDEFGHIJ", "abcdefgh\xE9j", "abcdefghej", "abcdefgl\xB7", "abcdefgl",
      "stra\xDF" "enbahn", "strassenbahn", "a-b", "ab", "\xE6" "rial", "aerial", "",
      std::string(59, 'q'), std::string(58, 'q') + "Q"};
  return names;
}

class DatabaseRebuildPosts : public access_test::AccessTest,
                             public ::testing::WithParamInterface<bool> {
 protected:
  const char* Password() const { return GetParam() ? kPassword : nullptr; }

  TVLMDatabase& Garden(const std::string& File) {
    return ExclusiveComponent(&FForm, File, "Garden" + std::to_string(++FNames), Password());
  }
  static std::unique_ptr<TVLMTable> Table(TVLMDatabase& Database, const std::string& Name) {
    return TableOf(Database, Name);
  }

  // PLOT (out of key order, nulls in every column but ID (one in the unique CODE), a third
  // deleted), CROP with three rows, BED with a row for every other PLOT row (a third deleted)
  // and SOWING.
  std::string MakeFile() {
    const std::string file = Path("garden.vdb");
    CreateWithComponent(file, Password());
    TVLMDatabase& database = Garden(file);
    database.Open();
    auto plot = Table(database, "PLOT");
    plot->FieldDefs().Add("ID", ftInteger);
    plot->FieldDefs().Add("CODE", ftInteger);
    plot->FieldDefs().Add("NAME", ftString, 60);
    plot->FieldDefs().Add("NOTE", ftString, 250);
    access_test::AddIndexDefs(*plot, PlotIndexes());
    plot->CreateTable();
    auto crop = Table(database, "CROP");
    crop->FieldDefs().Add("CODE", ftInteger, 0, true);
    crop->FieldDefs().Add("LABEL", ftString, 16);
    crop->IndexDefs().Add("PK_CROP", "CODE", {ixPrimary, ixUnique});
    crop->CreateTable();
    crop->Open();
    for (int32_t code : {2, 3, 1}) {
      crop->Append();
      crop->FieldByName("CODE")->SetAsInteger(code);
      crop->FieldByName("LABEL")->SetAsString("crop " + std::to_string(code));
      crop->Post();
    }
    crop->Close();
    auto bed = Table(database, "BED");
    bed->FieldDefs().Add("ID", ftInteger, 0, true);
    bed->FieldDefs().Add("CROP_CODE", ftInteger, 0, true);
    bed->FieldDefs().Add("WEEKS", ftInteger);
    access_test::AddIndexDefs(*bed, BedIndexes());
    bed->CreateTable();

    std::mt19937 random(23);
    plot->Open();
    bed->Open();
    for (int32_t id : access_test::ShuffledIds(kRows, random)) {
      plot->Append();
      plot->FieldByName("ID")->SetAsInteger(id);
      if (id != 17) plot->FieldByName("CODE")->SetAsInteger((id * 7919) % 100003);
      const std::string& name = Names()[random() % Names().size()];
      if (id % 13 != 0) plot->FieldByName("NAME")->SetAsString(name);
      if (id % 4 != 0)
        plot->FieldByName("NOTE")->SetAsString(std::string(150 + id % 100, 'n') +
                                               std::to_string(id % 17));
      plot->Post();
      if (id % 2 == 0) continue;
      bed->Append();
      bed->FieldByName("ID")->SetAsInteger(id);
      bed->FieldByName("CROP_CODE")->SetAsInteger(1 + id % 3);
      if (id % 5 != 0) bed->FieldByName("WEEKS")->SetAsInteger(id % 40);
      bed->Post();
    }
    access_test::DeleteEveryThird(*plot);
    access_test::DeleteEveryThird(*bed);
    bed->Close();
    // SOWING, empty, holds a foreign key on CROP (checking rows against a key needs the SQL
    // processor, which these tests leave out).
    auto sowing = Table(database, "SOWING");
    sowing->FieldDefs().Add("ID", ftInteger);
    sowing->FieldDefs().Add("CROP_CODE", ftInteger);
    sowing->CreateTable();
    TVLMForeignKeyDef key;
    key.Name = "SOWING_CROP";
    key.ColumnNames = "CROP_CODE";
    key.ReferenceTableName = "CROP";
    key.DeleteAction = fkaCascade;
    sowing->AddForeignKey(key);
    plot->Close();
    database.Close();
    return file;
  }

  // Each table's rows (every field, by ID) and each index's walk; the checker on the file.
  struct TableState {
    std::map<std::string, std::string> Rows;
    std::vector<std::string> Order;  // the IDs in the table's own order
    std::map<std::string, std::vector<access_test::KeyedRow>> Walks;
  };
  std::map<std::string, TableState> StateOf(TVLMDatabase& Database) {
    std::map<std::string, TableState> state;
    Database.Open();
    const std::vector<std::pair<std::string, const std::vector<Index>*>> tables = {
        {"PLOT", &PlotIndexes()}, {"BED", &BedIndexes()}, {"CROP", nullptr}};
    for (const auto& [name, indexes] : tables) {
      TableState& own = state[name];
      auto table = Table(Database, name);
      table->Open();
      for (table->First(); !table->Eof(); table->Next()) {
        std::string row;
        for (int32_t i = 0; i < table->Fields().Count(); ++i) {
          TField* field = table->Fields()[i];
          row += (field->IsNull() ? std::string("<null>") : field->AsString()) + "|";
        }
        own.Rows[table->Fields()[0]->AsString()] = row;
        own.Order.push_back(table->Fields()[0]->AsString());
      }
      table->Close();
      if (indexes == nullptr) continue;
      for (const Index& index : *indexes) {
        auto walked = Table(Database, name);
        walked->SetIndexName(index.Name);
        walked->Open();
        own.Walks[index.Name] = access_test::WalkRows(*walked, index);
        walked->Close();
      }
    }
    ExpectFileConsistent(&Database);
    Database.Close();
    return state;
  }

  TComponent FForm{nullptr};
  int32_t FNames = 0;
};

TEST_P(DatabaseRebuildPosts, EveryTableReadsAsBeforeAfterACompact) {
  const std::string file = MakeFile();
  const auto before = StateOf(Garden(file));
  ASSERT_EQ(before.at("PLOT").Rows.size(), static_cast<size_t>(kRows - kRows / 3));
  ASSERT_EQ(before.at("CROP").Rows.size(), 3u);
  ASSERT_GT(before.at("BED").Rows.size(), 50u);
  Garden(file).CompactDatabase();
  const auto after = StateOf(Garden(file));
  for (const auto& [name, table] : before) {
    SCOPED_TRACE(name);
    EXPECT_EQ(after.at(name).Rows, table.Rows);
    for (const auto& [index, walk] : table.Walks) {
      SCOPED_TRACE(index);
      access_test::ExpectSameWalk(walk, after.at(name).Walks.at(index));
    }
  }

  // The keys, the required column and the foreign key hold after the compact as before it.
  TVLMDatabase& again = Garden(file);
  again.Open();
  auto plot = Table(again, "PLOT");
  plot->Open();
  plot->Append();
  plot->FieldByName("ID")->SetAsInteger(1);
  EXPECT_THROW(plot->Post(), Exception);
  plot->Cancel();
  plot->Append();
  plot->FieldByName("ID")->SetAsInteger(kRows + 1);
  plot->FieldByName("CODE")->SetAsInteger(7919);
  EXPECT_THROW(plot->Post(), Exception);
  plot->Cancel();
  plot->Close();
  auto sowing = Table(again, "SOWING");
  sowing->Open();
  ASSERT_EQ(sowing->ForeignKeyDefs().Count(), 1);
  EXPECT_EQ(sowing->ForeignKeyDefs().Defs(0)->Name, "SOWING_CROP");
  EXPECT_EQ(sowing->ForeignKeyDefs().Defs(0)->ReferenceTableName, "CROP");
  sowing->Close();
  auto bed = Table(again, "BED");
  bed->Open();
  bed->Append();
  bed->FieldByName("ID")->SetAsInteger(kRows + 1);
  EXPECT_THROW(bed->Post(), Exception);  // CROP_CODE required
  bed->Cancel();
  bed->Close();
  again.Close();
}

// The repair by the engine's cursor fills its new file as the compact does (indexes built once
// at the end, unchecked posts for PLOT): each table reads as the compact's copy of the same file
// does, in its own order and in every index's order with equal keys in the same order, and as
// the source row by row; the checker finds both files clean.
TEST_P(DatabaseRebuildPosts, TheRepairByCursorReadsAsTheCompactAndTheSource) {
  const std::string file = MakeFile();
  const std::string compacted = Path("compacted.vdb");
  std::filesystem::copy_file(file, compacted);
  const auto before = StateOf(Garden(file));
  Garden(compacted).CompactDatabase();
  const auto compact = StateOf(Garden(compacted));
  std::string log;
  EXPECT_TRUE(Garden(file).RepairDatabase(log, true));
  EXPECT_EQ(log, "");
  const auto repaired = StateOf(Garden(file));
  for (const auto& [name, table] : before) {
    SCOPED_TRACE(name);
    EXPECT_EQ(repaired.at(name).Rows, table.Rows);
    EXPECT_EQ(repaired.at(name).Order, table.Order);
    EXPECT_EQ(repaired.at(name).Order, compact.at(name).Order);
    for (const auto& [index, walk] : table.Walks) {
      SCOPED_TRACE(index);
      access_test::ExpectSameWalk(walk, repaired.at(name).Walks.at(index));
      EXPECT_EQ(repaired.at(name).Walks.at(index), compact.at(name).Walks.at(index));
    }
  }
}

// A primary key added over rows that hold a null in it: the compact's check of the posted rows
// refuses the first such row, the compact fails and the file stays as it was.
TEST_P(DatabaseRebuildPosts, APrimaryKeyAddedOverANullStillFailsTheCompact) {
  const std::string file = Path("keyed.vdb");
  CreateWithComponent(file, Password());
  TVLMDatabase& database = Garden(file);
  database.Open();
  auto sown = Table(database, "SOWN");
  sown->FieldDefs().Add("ID", ftInteger);
  sown->FieldDefs().Add("LABEL", ftString, 20);
  sown->CreateTable();
  sown->Open();
  for (int32_t id : {3, 1, 0, 2}) {
    sown->Append();
    if (id != 0) sown->FieldByName("ID")->SetAsInteger(id);
    sown->FieldByName("LABEL")->SetAsString("row " + std::to_string(id));
    sown->Post();
  }
  sown->Close();
  sown->SetExclusive(true);
  sown->AddIndex("PK_SOWN", "ID", {ixPrimary, ixUnique});
  database.Close();

  try {
    Garden(file).CompactDatabase();
    ADD_FAILURE() << "the compact copied a row its primary key refuses";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.Message()).find("Record #3 was not copied due to error: "),
              std::string::npos)
        << e.Message();
  }
  TVLMDatabase& again = Garden(file);
  again.Open();
  auto table = Table(again, "SOWN");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 4);
  table->Close();
  ExpectFileConsistent(&again);
  again.Close();
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, DatabaseRebuildPosts, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Encrypted" : "Plain");
                         });

}  // namespace rebuild_posts_test
