// Long runs of equal keys: most records of the table share one key of an integer index (compared
// inline) and one key of a text index (leaves short enough to be searched by reference first),
// on small pages, so that each run spreads over many leaves. Random deletes, key changes and
// inserts from a logged seed; after every batch each tree's order and links are checked
// (CheckIntegrity) and its walk holds exactly the model's records, in key order. The index pages
// live in a memory page cache and in a TEMP store that keeps no page in memory (every page in
// its file).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "IndexTestSupport.h"
#include "engine/core/VLMTempPageManager.h"
#include "platform/FileSystem.h"

namespace {

using index_test::AddIndexDef;
using index_test::TableFixture;

enum class TPages { Memory, Temp };

constexpr int32_t kPageSize = 256;

struct Row {
  std::optional<std::string> Name;
  std::optional<int32_t> Grp;
};

int CompareRows(int32_t Index, const Row& A, const Row& B) {
  if (Index == 0) {
    if (!A.Grp || !B.Grp) return A.Grp.has_value() - B.Grp.has_value();
    return (*A.Grp > *B.Grp) - (*A.Grp < *B.Grp);
  }
  if (!A.Name || !B.Name) return A.Name.has_value() - B.Name.has_value();
  return A.Name->compare(*B.Name) > 0 ? 1 : (A.Name->compare(*B.Name) < 0 ? -1 : 0);
}

uint64_t Key(const TVLMRecordID& Id) {
  return (uint64_t{Id.PageNo} << 16) | Id.PageItemNo;
}

class BTreeEqualKeyRuns : public ::testing::TestWithParam<TPages> {};

TEST_P(BTreeEqualKeyRuns, DeletesAmongLongRunsFollowTheModel) {
  const uint32_t seed = test_support::ModelSeed(20261213);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };

  std::unique_ptr<TVLMTemporaryPageManager> temp;
  TableFixture t(kPageSize);
  if (GetParam() == TPages::Temp) {
    temp = std::make_unique<TVLMTemporaryPageManager>(
        PosixFileSystem(), [] { return uint64_t{0}; }, kPageSize);
    t.Table->PagesInUse = temp.get();
  }
  TVLMIndexDefs defs;
  AddIndexDef(defs, "ByGrp", {{"Grp"}});
  AddIndexDef(defs, "ByName", {{"Name"}});
  t.CreateIndexes(defs);

  // Mostly the one key of each index, a few others, some NULLs.
  auto randomRow = [&] {
    Row row;
    const int32_t g = pick(20);
    if (g != 0) row.Grp = g < 17 ? 0 : g - 16;
    const int32_t n = pick(20);
    if (n != 0) row.Name = n < 17 ? "bean" : (n < 19 ? "pea" : "leek");
    return row;
  };
  std::map<uint64_t, std::pair<TVLMRecordID, Row>> model;
  auto insert = [&] {
    const Row row = randomRow();
    const TVLMRecordID id = t.Insert(t.Record(0, row.Name, row.Grp));
    model[Key(id)] = {id, row};
  };
  for (int32_t i = 0; i < 1200; ++i) insert();

  auto check = [&](const std::string& Stage) {
    SCOPED_TRACE(Stage);
    for (int32_t index = 0; index < 2; ++index) {
      SCOPED_TRACE("index " + std::to_string(index));
      t.BTree(index).CheckIntegrity(0);
      const std::vector<TVLMRecordID> walk = t.Walk(index);
      ASSERT_EQ(walk.size(), model.size());
      std::map<uint64_t, int> seen;
      for (size_t i = 0; i < walk.size(); ++i) {
        const auto it = model.find(Key(walk[i]));
        ASSERT_NE(it, model.end()) << "a record not in the model at " << i;
        ASSERT_EQ(++seen[Key(walk[i])], 1) << "a record twice at " << i;
        if (i > 0) {
          ASSERT_LE(CompareRows(index, model.at(Key(walk[i - 1])).second, it->second.second), 0)
              << "out of order at " << i;
        }
      }
    }
  };
  check("made");
  for (int32_t batch = 0; batch < 12 && !HasFatalFailure(); ++batch) {
    for (int32_t op = 0; op < 60 && !model.empty(); ++op) {
      const int32_t kind = pick(10);
      if (kind == 0) {
        insert();
        continue;
      }
      auto it = model.begin();
      std::advance(it, pick(static_cast<int32_t>(model.size())));
      const TVLMRecordID id = it->second.first;
      if (kind < 3) {
        const Row row = randomRow();
        ASSERT_TRUE(t.Update(id, t.Record(0, row.Name, row.Grp)));
        it->second.second = row;
      } else {
        // The cursor's buffer holds other values: the entries go by the stored record.
        t.Buffer = t.Record(12345, "stale", 7);
        ASSERT_TRUE(t.Delete(id));
        model.erase(it);
      }
    }
    check("batch " + std::to_string(batch));
  }
  // The rest, in a random order, down to an empty tree.
  while (!model.empty() && !HasFatalFailure()) {
    auto it = model.begin();
    std::advance(it, pick(static_cast<int32_t>(model.size())));
    ASSERT_TRUE(t.Delete(it->second.first));
    model.erase(it);
  }
  check("empty");
  t.Table.reset();  // its index pages go before the cache they live in
}

INSTANTIATE_TEST_SUITE_P(Pages, BTreeEqualKeyRuns, ::testing::Values(TPages::Memory, TPages::Temp),
                         [](const ::testing::TestParamInfo<TPages>& Info) {
                           return std::string(Info.param == TPages::Memory ? "Memory" : "Temp");
                         });

}  // namespace
