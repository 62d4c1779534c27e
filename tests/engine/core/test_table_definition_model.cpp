// Model test of index definition changes that fail at random points: seeded random inserts,
// index additions, index drops and table emptying, each definition change with a page add or
// read of the store planned to fail, checked after every step against a plain model (which
// indexes exist, which records each one holds, which unique constraints stand for them). A
// change that fails must leave the table exactly as the model says it was. The seed is printed;
// SOWBROOK_TEST_SEED repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TableDefinitionTestSupport.h"

namespace {

using definition_test::CodeOf;
using definition_test::FillIndexDef;
using definition_test::TableFixture;

struct ModelIndex {
  std::string Field;
  bool Unique = false;
  std::set<int32_t> Ids;  // the records the index holds
};

class DefinitionModel {
 public:
  explicit DefinitionModel(uint32_t Seed) : FRandom(Seed) {
    FTable.Table->Pages->SetCacheCapacity(0);  // every page read reaches the store
  }

  void Step() {
    const int32_t kind = Draw(0, 9);
    if (kind < 4) {
      Insert();
    } else if (kind < 7) {
      AddIndex();
    } else if (kind < 9) {
      DeleteIndex();
    } else {
      EmptyTable();
    }
    Check();
  }

  // Every index dropped: no page is left in the store.
  void Finish() {
    FTable.Table->DeleteAllIndexes(&FTable.Cursor);
    FTable.Table->Pages->ApplyChanges(-2);
    FTable.Table->Pages->ApplyChanges(0);
    EXPECT_EQ(FTable.Table->Store->GetPageCount(), 0);
    EXPECT_EQ(FTable.Constraints().GetCount(), 0);
  }

 private:
  int32_t Draw(int32_t Low, int32_t High) {
    return std::uniform_int_distribution<int32_t>(Low, High)(FRandom);
  }

  void Insert() {
    const int32_t id = FNextId++;
    FTable.Insert(id, "n" + std::to_string(Draw(0, 50)), Draw(0, 5));
    FRecords.insert(id);
    for (auto& [name, index] : FIndexes) index.Ids.insert(id);
  }

  void AddIndex() {
    const std::string name = "I" + std::to_string(Draw(0, 4));
    if (FIndexes.count(name) != 0) return;
    static const char* const kFields[] = {"Id", "Name", "Grp"};
    ModelIndex index{kFields[Draw(0, 2)], Draw(0, 1) == 1, {}};
    TVLMIndexDef def;
    FillIndexDef(def, {name, {index.Field}, index.Unique});
    FTable.Table->Store->FailAddIn = Draw(0, 6);
    const int32_t code = CodeOf([&] { FTable.Table->AddIndex(def, &FTable.Cursor); });
    FTable.Table->Store->FailAddIn = 0;
    FTable.Table->Pages->ApplyChanges(0);
    if (code == 0) {
      index.Ids = FRecords;
      FIndexes[name] = index;
    } else {
      EXPECT_EQ(code, 99010) << "AddIndex " << name;
    }
  }

  void DeleteIndex() {
    if (FIndexes.empty()) return;
    auto it = FIndexes.begin();
    std::advance(it, Draw(0, static_cast<int32_t>(FIndexes.size()) - 1));
    FTable.Table->Store->FailReadIn = Draw(0, 6);
    const int32_t code =
        CodeOf([&] { FTable.Table->DeleteIndex(FTable.IndexID(it->first), &FTable.Cursor); });
    FTable.Table->Store->FailReadIn = 0;
    FTable.Table->Pages->ApplyChanges(-2);
    if (code == 0) {
      FIndexes.erase(it);
    } else {
      EXPECT_EQ(code, 99011) << "DeleteIndex " << it->first;
    }
  }

  void EmptyTable() {
    FTable.Table->Store->FailReadIn = Draw(0, 12);
    const int32_t code = CodeOf([&] { FTable.Table->EmptyTable(&FTable.Cursor); });
    FTable.Table->Store->FailReadIn = 0;
    FTable.Table->Pages->ApplyChanges(-2);
    if (code == 0) {
      for (auto& [name, index] : FIndexes) index.Ids.clear();
    } else {
      EXPECT_EQ(code, 99011) << "EmptyTable";
    }
  }

  void Check() {
    std::vector<std::string> names;
    for (const auto& [name, index] : FIndexes) names.push_back(name);
    std::vector<std::string> actual = FTable.IndexNames();
    std::sort(actual.begin(), actual.end());
    ASSERT_EQ(actual, names);
    std::vector<std::string> constraints;
    for (const auto& [name, index] : FIndexes) {
      const std::vector<int32_t> ids = FTable.IdsInOrder(name);
      ASSERT_EQ(std::set<int32_t>(ids.begin(), ids.end()), index.Ids) << name;
      ASSERT_EQ(ids.size(), index.Ids.size()) << name;
      if (index.Unique) constraints.push_back(name);
    }
    std::vector<std::string> actualConstraints = FTable.ConstraintNames();
    std::sort(actualConstraints.begin(), actualConstraints.end());
    ASSERT_EQ(actualConstraints, constraints);
    for (int32_t i = 0; i < FTable.Constraints().GetCount(); ++i) {
      const auto& key =
          static_cast<const TVLMConstraintDefUnique&>(*FTable.Constraints().GetDef(i));
      ASSERT_EQ(key.IndexPair.ObjectId, FTable.IndexID(key.Name.str()));
    }
  }

  std::mt19937 FRandom;
  TableFixture FTable;
  std::set<int32_t> FRecords;
  std::map<std::string, ModelIndex> FIndexes;
  int32_t FNextId = 1;
};

TEST(TableDefinitionModel, FailedChangesLeaveTheTableAsItWas) {
  const uint32_t base = test_support::ModelSeed(20261210);
  for (uint32_t run = 0; run < 3; ++run) {
    const uint32_t seed = base + run;
    SCOPED_TRACE("seed " + std::to_string(seed));
    DefinitionModel model(seed);
    for (int32_t step = 0; step < 150; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      model.Step();
      if (::testing::Test::HasFatalFailure()) return;
    }
    model.Finish();
  }
}

}  // namespace
