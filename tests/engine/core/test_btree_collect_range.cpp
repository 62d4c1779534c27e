// The B-tree's walk of a range in one go (TVLMBTreeIndex::CollectRange, the walk of a record
// bitmap's fill) against the entry-by-entry walk of FindRecord: the same records in the same
// order, for random bounds of every kind (and a lone start) over a tree of many small leaves
// holding repeated keys and nulls.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "IndexTestSupport.h"
#include "engine/foundation/VLMContainersScan.h"

namespace btree_collect_range_test {

using index_test::AddIndexDef;
using index_test::TableFixture;

constexpr TVLMSearchCondition kBoundOps[] = {scEqual, scLower, scGreater, scLowerEqual,
                                             scGreaterEqual};

// Ids 0..149 twice each and a few nulls, in a scattered order, on 128-byte pages.
struct RepeatedIds : TableFixture {
  RepeatedIds() : TableFixture(128) {
    TVLMIndexDefs defs;
    AddIndexDef(defs, "ById", {{"Id"}}, false);
    CreateIndexes(defs);
    for (int32_t i = 0; i < 300; ++i) Insert(Record((i * 7919) % 150, "n"));
    for (int32_t i = 0; i < 4; ++i) Insert(Record(std::nullopt, "null"));
  }
};

std::vector<TVLMRecordID> StepWalk(TVLMBTreeIndex& index, const TVLMScanSearchCondition& start,
                                   const TVLMScanSearchCondition* end) {
  std::vector<TVLMRecordID> ids;
  auto info = index.CreateSearchInfo();
  TVLMRecordID id{0, 0};
  bool restart = true;
  while (index.FindRecord(0, restart, true, &start, end, nullptr, id, *info)) {
    restart = false;
    ids.push_back(id);
    if (ids.size() > 1000) break;
  }
  index.FreeSearchInfo(info);
  return ids;
}

bool Same(const std::vector<TVLMRecordID>& a, const std::vector<TVLMRecordID>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].PageNo != b[i].PageNo || a[i].PageItemNo != b[i].PageItemNo) return false;
  return true;
}

TEST(BTreeCollectRange, TheRangeWalkMatchesTheStepWalk) {
  RepeatedIds t;
  TVLMBTreeIndex& index = t.BTree(0);
  std::mt19937 rng(66);
  int64_t entries = 0;
  int32_t empty = 0;
  for (int32_t trial = 0; trial < 400; ++trial) {
    auto keyOf = [&]() -> std::vector<uint8_t> {
      const uint32_t pick = rng() % 170;
      return pick < 10 ? t.Record(std::nullopt) : t.Record(static_cast<int32_t>(pick) - 10);
    };
    std::vector<uint8_t> low = keyOf();
    std::vector<uint8_t> high = keyOf();
    TVLMScanSearchCondition start;
    start.SearchCondition = kBoundOps[rng() % 5];
    start.KeyRecordBuffer = low.data();
    start.FieldCount = 1;
    TVLMScanSearchCondition end = start;
    end.SearchCondition = kBoundOps[rng() % 5];
    end.KeyRecordBuffer = high.data();
    const bool lone = rng() % 4 == 0;
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::vector<TVLMRecordID> expected = StepWalk(index, start, lone ? nullptr : &end);
    std::vector<TVLMRecordID> got;
    ASSERT_TRUE(index.CollectRange(0, start, lone ? nullptr : &end, got));
    ASSERT_TRUE(Same(got, expected)) << got.size() << " entries against " << expected.size();
    entries += static_cast<int64_t>(expected.size());
    if (expected.empty()) ++empty;
  }
  // Ranges across many leaves and empty ones both came up.
  EXPECT_GT(entries, 5000);
  EXPECT_GT(empty, 20);
}

}  // namespace btree_collect_range_test
