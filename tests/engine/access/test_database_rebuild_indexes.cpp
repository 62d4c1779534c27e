// The indexes of a compacted file, which the rebuild builds once from the copied rows sorted by
// key: a table with an index of every kind (primary, unique, case-insensitive text, descending
// text and integer, several columns, integers only among them, nulls), its rows entered out of
// key order with repeated keys and a third deleted again, compacted as a plain and as an
// encrypted file. Each index reads the same keys in the same order as before with the same rows
// under each key, answers FindKey and ranges as before, refuses a duplicate of a unique key, and
// the checker finds the file clean.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMTable.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "platform/db/Fields.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/IndexWalkSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace rebuild_indexes_test {

constexpr char kPassword[] = "cold-frame";
constexpr int32_t kRows = 400;

using Index = access_test::IndexSpec;
const std::vector<Index>& Indexes() {
  static const std::vector<Index> indexes = {
      {"PK_SEED", "ID", {ixPrimary, ixUnique}, "", ""},
      {"UQ_CODE", "CODE", {ixUnique}, "", ""},
      {"BY_NAME_NOCASE", "NAME", {ixCaseInsensitive}, "", ""},
      {"BY_NAME_DESC", "NAME", {}, "NAME", ""},
      {"BY_GRP_NAME", "GRP;NAME", {}, "NAME", ""},
      {"BY_GRP_DESC_NAME_NOCASE", "GRP;NAME", {}, "GRP", "NAME"},
      {"BY_CODE_DESC", "CODE", {}, "CODE", ""},
      {"BY_GRP_DESC_CODE", "GRP;CODE", {}, "GRP", ""},
  };
  return indexes;
}

// One row as an index walk reads it: the key (case folded where the index ignores case) and
// the row's ID.
using access_test::KeyedRow;

// What one index answers: its walk, the key of the row FindKey finds, and the rows of a range.
struct Answers {
  std::vector<KeyedRow> Walk;
  std::string Found;
  std::set<std::string> Range;
};

class DatabaseRebuildIndexes : public access_test::AccessTest,
                               public ::testing::WithParamInterface<bool> {
 protected:
  const char* Password() const { return GetParam() ? kPassword : nullptr; }

  TVLMDatabase& Seeds(const std::string& File) {
    return ExclusiveComponent(&FForm, File, "Seeds" + std::to_string(++FNames), Password());
  }
  static std::unique_ptr<TVLMTable> Table(TVLMDatabase& Database) {
    return TableOf(Database, "SEED");
  }

  std::string MakeFile() {
    const std::string file = Path("seeds.vdb");
    CreateWithComponent(file, Password());
    TVLMDatabase& database = Seeds(file);
    database.Open();
    auto table = Table(database);
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("CODE", ftInteger);
    table->FieldDefs().Add("NAME", ftString, 20);
    table->FieldDefs().Add("GRP", ftInteger);
    access_test::AddIndexDefs(*table, Indexes());
    table->CreateTable();
    const std::vector<std::string> names = {"abc", "Abc", "ABC", "\xE1" "bc", "\xC1" "bc",
                                            "abd", "ecole", "\xE9" "cole", "Ecole", "zoo",
                                            "Zo\xEB", "a-b", "ab", ""};
    std::mt19937 random(11);
    const std::vector<int32_t> ids = access_test::ShuffledIds(kRows, random);
    table->Open();
    for (int32_t id : ids) {
      table->Append();
      table->FieldByName("ID")->SetAsInteger(id);
      if (id != 17) table->FieldByName("CODE")->SetAsInteger((id * 7919) % 100003);
      const std::string& name = names[random() % names.size()];
      if (!name.empty()) table->FieldByName("NAME")->SetAsString(name);
      if (random() % 5 != 0) table->FieldByName("GRP")->SetAsInteger(static_cast<int32_t>(random() % 4));
      table->Post();
    }
    access_test::DeleteEveryThird(*table);
    table->Close();
    database.Close();
    return file;
  }

  // Every index's answers, and the checker on the file.
  std::map<std::string, Answers> AnswersOf(TVLMDatabase& Database) {
    std::map<std::string, Answers> answers;
    Database.Open();
    for (const Index& index : Indexes()) {
      auto table = Table(Database);
      table->SetIndexName(index.Name);
      table->Open();
      std::vector<TField*> fields;
      table->GetFieldList(fields, index.Fields);
      auto keyOf = [&] { return access_test::WalkKey(fields, index); };
      Answers& own = answers[index.Name];
      own.Walk = access_test::WalkRows(*table, index);
      // A lookup and a range on the first column.
      const std::string first = index.Fields;
      const Variant probe = first.rfind("GRP", 0) == 0 ? Variant(2)
                            : first == "NAME"          ? Variant(std::string("ABC"))
                            : first == "ID"            ? Variant(101)
                                                       : Variant((101 * 7919) % 100003);
      own.Found = table->FindKey({probe}) ? keyOf() : "<none>";
      table->SetRange({probe}, {probe});
      for (table->First(); !table->Eof(); table->Next())
        own.Range.insert(table->FieldByName("ID")->AsString());
      table->CancelRange();
      table->Close();
    }
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(Database.Handle()->GetDatabaseData());
    EXPECT_NE(data, nullptr);
    if (data != nullptr) {
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << report.ToString();
    }
    Database.Close();
    return answers;
  }

  TComponent FForm{nullptr};
  int32_t FNames = 0;
};

using access_test::ExpectSameWalk;

TEST_P(DatabaseRebuildIndexes, EveryIndexKindReadsAsBeforeAfterACompact) {
  const std::string file = MakeFile();
  const auto before = AnswersOf(Seeds(file));
  ASSERT_EQ(before.at("PK_SEED").Walk.size(), static_cast<size_t>(kRows - kRows / 3));
  TVLMDatabase& database = Seeds(file);
  database.CompactDatabase();
  const auto after = AnswersOf(Seeds(file));
  for (const Index& index : Indexes()) {
    SCOPED_TRACE(index.Name);
    ExpectSameWalk(before.at(index.Name).Walk, after.at(index.Name).Walk);
    EXPECT_EQ(after.at(index.Name).Found, before.at(index.Name).Found);
    EXPECT_NE(after.at(index.Name).Found, "<none>");
    EXPECT_EQ(after.at(index.Name).Range, before.at(index.Name).Range);
  }

  // The unique keys refuse a duplicate after the compact as before it.
  TVLMDatabase& again = Seeds(file);
  again.Open();
  auto table = Table(again);
  table->Open();
  table->Append();
  table->FieldByName("ID")->SetAsInteger(kRows + 1);
  table->FieldByName("CODE")->SetAsInteger((1 * 7919) % 100003);
  EXPECT_THROW(table->Post(), Exception);
  table->Cancel();
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  EXPECT_THROW(table->Post(), Exception);
  table->Cancel();
  table->Close();
  again.Close();
}

// The compact builds its indexes from the rows as it copies them; an index made anew over the
// compacted file reads the stored rows back. Both walk the same rows in the same order, rows
// of equal keys included.
TEST_P(DatabaseRebuildIndexes, TheCompactsIndexesWalkAsIndexesMadeAnewOverItsRows) {
  const std::string file = MakeFile();
  TVLMDatabase& database = Seeds(file);
  database.CompactDatabase();
  auto walk = [&](TVLMDatabase& Database, const std::string& Name) {
    auto table = Table(Database);
    table->SetIndexName(Name);
    table->Open();
    std::vector<std::string> ids;
    for (table->First(); !table->Eof(); table->Next())
      ids.push_back(table->FieldByName("ID")->AsString());
    table->Close();
    return ids;
  };
  TVLMDatabase& again = Seeds(file);
  again.Open();
  for (const Index& index : Indexes()) {
    if (index.Options.Contains(ixPrimary)) continue;
    SCOPED_TRACE(index.Name);
    const std::vector<std::string> built = walk(again, index.Name);
    EXPECT_EQ(built.size(), static_cast<size_t>(kRows - kRows / 3));
    auto table = Table(again);
    table->SetExclusive(true);
    table->DeleteIndex(index.Name);
    table->AddIndex(index.Name, index.Fields, index.Options, index.DescFields,
                    index.CaseInsFields);
    EXPECT_EQ(walk(again, index.Name), built);
  }
  again.Close();
  AnswersOf(Seeds(file));  // the checker
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, DatabaseRebuildIndexes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Encrypted" : "Plain");
                         });

}  // namespace rebuild_indexes_test
