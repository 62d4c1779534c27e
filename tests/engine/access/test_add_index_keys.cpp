// An index added to a table that holds rows (AddIndex, what CREATE INDEX runs) is built from the
// stored rows reading only the fields of its key. It walks as the same index kept up by the
// inserts and deletes of the same rows in a twin table: integer and text keys, long texts that
// share long beginnings, nulls, a descending and a case-insensitive text, two columns, beside a
// long text that no key holds; on a plain and an encrypted file, the checker clean after.
#include <gtest/gtest.h>

#include <cstdint>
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

namespace add_index_keys_test {

constexpr char kPassword[] = "potting-shed";
constexpr int32_t kRows = 400;

using Index = access_test::IndexSpec;
const std::vector<Index>& Indexes() {
  static const std::vector<Index> indexes = {
      {"BY_VAL", "VAL", {}, "", ""},
      {"BY_VAL_DESC", "VAL", {}, "VAL", ""},
      {"BY_NAME", "NAME", {}, "", ""},
      {"BY_NAME_DESC", "NAME", {}, "NAME", ""},
      {"BY_NAME_NOCASE", "NAME", {ixCaseInsensitive}, "", ""},
      {"BY_GRP_NAME", "GRP;NAME", {}, "GRP", "NAME"},
      {"UQ_CODE", "CODE", {ixUnique}, "", ""},
  };
  return indexes;
}

using access_test::KeyedRow;

class AddIndexKeys : public access_test::AccessTest, public ::testing::WithParamInterface<bool> {
 protected:
  TVLMDatabase& Beds(const std::string& File) {
    return ExclusiveComponent(&FForm, File, "Beds" + std::to_string(++FNames),
                              GetParam() ? kPassword : nullptr);
  }
  static std::unique_ptr<TVLMTable> Table(TVLMDatabase& Database, const std::string& Name) {
    return TableOf(Database, Name);
  }

  // Table Name with the fields, and with the indexes when WithIndexes, its rows entered in a
  // shuffled order and every third deleted again (the same rows whatever the table).
  void Fill(TVLMDatabase& Database, const std::string& Name, bool WithIndexes) {
    auto table = Table(Database, Name);
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("NOTE", ftString, 250);
    table->FieldDefs().Add("GRP", ftInteger);
    table->FieldDefs().Add("NAME", ftString, 160);
    table->FieldDefs().Add("CODE", ftInteger);
    table->FieldDefs().Add("VAL", ftInteger);
    if (WithIndexes) access_test::AddIndexDefs(*table, Indexes());
    table->CreateTable();
    // Long texts that differ only far in, case and accent variants, and the empty text (null).
    const std::string longBeginning(120, 'p');
    const std::vector<std::string> names = {
        longBeginning + "ea", longBeginning + "eb", longBeginning + "Ea", longBeginning,
        "abc", "Abc", "ABC", "\xE1" "bc", "ecole", "\xE9" "cole", "Ecole", "zoo", "a-b", "ab", ""};
    std::mt19937 random(23);
    const std::vector<int32_t> ids = access_test::ShuffledIds(kRows, random);
    table->Open();
    for (int32_t id : ids) {
      table->Append();
      table->FieldByName("ID")->SetAsInteger(id);
      table->FieldByName("NOTE")->SetAsString(std::string(random() % 240 + 1, 'a' + id % 26));
      if (random() % 5 != 0) table->FieldByName("GRP")->SetAsInteger(static_cast<int32_t>(random() % 4));
      const std::string& name = names[random() % names.size()];
      if (!name.empty()) table->FieldByName("NAME")->SetAsString(name);
      if (id != 26) table->FieldByName("CODE")->SetAsInteger((id * 7919) % 100003);
      if (random() % 6 != 0)
        table->FieldByName("VAL")->SetAsInteger(static_cast<int32_t>(random() % 50) - 25);
      table->Post();
    }
    access_test::DeleteEveryThird(*table);
    table->Close();
  }

  std::vector<KeyedRow> Walk(TVLMDatabase& Database, const std::string& Name,
                             const Index& Index) {
    auto table = Table(Database, Name);
    table->SetIndexName(Index.Name);
    table->Open();
    std::vector<KeyedRow> walk = access_test::WalkRows(*table, Index);
    table->Close();
    return walk;
  }

  static void ExpectClean(TVLMDatabase& Database) { ExpectFileConsistent(&Database); }

  TComponent FForm{nullptr};
  int32_t FNames = 0;
};

using access_test::ExpectSameWalk;

TEST_P(AddIndexKeys, AnIndexAddedOverStoredRowsWalksAsTheOneTheInsertsKept) {
  const std::string file = Path("beds.vdb");
  CreateWithComponent(file, GetParam() ? kPassword : nullptr);
  TVLMDatabase& database = Beds(file);
  database.Open();
  Fill(database, "MADE", true);
  Fill(database, "ADDED", false);
  auto added = Table(database, "ADDED");
  added->SetExclusive(true);
  for (const Index& index : Indexes())
    added->AddIndex(index.Name, index.Fields, index.Options, index.DescFields,
                    index.CaseInsFields);
  for (const Index& index : Indexes()) {
    SCOPED_TRACE(index.Name);
    const std::vector<KeyedRow> made = Walk(database, "MADE", index);
    ASSERT_EQ(made.size(), static_cast<size_t>(kRows - kRows / 3));
    ExpectSameWalk(made, Walk(database, "ADDED", index));
  }
  ExpectClean(database);
  database.Close();
  // And after the file is opened again.
  TVLMDatabase& again = Beds(file);
  again.Open();
  for (const Index& index : Indexes()) {
    SCOPED_TRACE(index.Name);
    ExpectSameWalk(Walk(again, "MADE", index), Walk(again, "ADDED", index));
  }
  ExpectClean(again);
  again.Close();
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, AddIndexKeys, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Encrypted" : "Plain");
                         });

}  // namespace add_index_keys_test
