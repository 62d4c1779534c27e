// Record bitmap walks over an unsorted list (a range in index order): the distinct flag through
// the operations that keep, clear and set it, and walks from every place that answer as the
// search from the list's start does, with the list distinct (where the walk steps from its
// place) and with a record listed twice (where it goes on after the record's first place).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "engine/core/VLMBase.h"
#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMRecordBitmap.h"

namespace record_bitmap_distinct_test {

class IndexOrderTable : public TVLMRecordBitmapTable {
 public:
  TVLMRecordIDOrder RecordIDOrder() const override { return rioDisk; }
  uint64_t InternalGetRecordCount() override { return 1000; }
};

// The answer of a walk step from `id` (mode next or prior), as the position search from the
// list's start gives it: the first place of `id`, then its neighbour.
TVLMNavigationInfo Expected(const std::vector<TVLMRecordID>& list, const TVLMRecordID& id,
                            TVLMGetRecordMode mode) {
  TVLMNavigationInfo info;
  info.GetRecordMode = mode;
  size_t i = 0;
  while (i < list.size() && !(list[i] == id)) ++i;
  if (mode == grmNext) {
    info.GetRecordResult = i + 1 < list.size() ? grrOK : grrEOF;
    if (info.GetRecordResult == grrOK) info.RecordID = list[i + 1];
  } else {
    info.GetRecordResult = i > 0 ? grrOK : grrBOF;
    if (info.GetRecordResult == grrOK) info.RecordID = list[i - 1];
  }
  return info;
}

// Every step from every place (each time right after a walk reached that place, so that the
// bitmap's hint stands on it) answers as Expected.
void CheckSteps(TVLMRecordBitmap& bitmap, const std::vector<TVLMRecordID>& list) {
  for (size_t place = 0; place < list.size(); ++place) {
    for (TVLMGetRecordMode mode : {grmNext, grmPrior}) {
      // Reach `place` by walking from the start.
      TVLMNavigationInfo walk;
      walk.GetRecordMode = grmNext;
      walk.FirstPosition = true;
      for (size_t k = 0; k <= place; ++k) {
        bitmap.GetRecord(walk);
        ASSERT_EQ(walk.GetRecordResult, grrOK);
        walk.FirstPosition = false;
      }
      const TVLMRecordID at = walk.RecordID;
      TVLMNavigationInfo step;
      step.GetRecordMode = mode;
      step.RecordID = at;
      bitmap.GetRecord(step);
      const TVLMNavigationInfo want = Expected(list, at, mode);
      ASSERT_EQ(step.GetRecordResult, want.GetRecordResult) << "place " << place;
      if (want.GetRecordResult == grrOK) {
        EXPECT_TRUE(step.RecordID == want.RecordID) << "place " << place;
      }
    }
  }
}

TEST(RecordBitmapDistinct, TheFlagFollowsWhatIsKnownOfTheList) {
  IndexOrderTable table;
  TVLMRecordBitmap bitmap(&table);
  EXPECT_TRUE(bitmap.Distinct());
  // In record-ID order: searched, still distinct.
  bitmap.ShowRecord({5, 0});
  bitmap.ShowRecord({7, 0});
  EXPECT_TRUE(bitmap.Distinct());
  // Below the last one: searched once, then the list is unsorted and appends are not searched.
  bitmap.ShowRecord({3, 0});
  EXPECT_TRUE(bitmap.Distinct());
  bitmap.ShowRecord({9, 0});
  EXPECT_FALSE(bitmap.Distinct());
  bitmap.CheckDistinct();
  EXPECT_TRUE(bitmap.Distinct());
  // A record shown again unsearched: CheckDistinct finds it twice.
  bitmap.ShowRecord({5, 0});
  bitmap.CheckDistinct();
  EXPECT_FALSE(bitmap.Distinct());
  // Checked changes keep the flag as it is; Sort lists each record once.
  bitmap.HideRecord({9, 0});
  EXPECT_FALSE(bitmap.Distinct());
  bitmap.Sort();
  EXPECT_TRUE(bitmap.Distinct());
  bitmap.InsertVisibleRecord({2, 0}, {0, 0}, true, false);
  EXPECT_TRUE(bitmap.Distinct());
  // Show on demand lists a record only when it is not listed.
  bitmap.SetShowOnDemand(true);
  EXPECT_TRUE(bitmap.IsRecordVisible({1, 0}));
  EXPECT_TRUE(bitmap.Distinct());
  bitmap.ShowRecord({4, 4});
  EXPECT_FALSE(bitmap.Distinct());
  bitmap.SetActive(false);
  EXPECT_TRUE(bitmap.Distinct());
  bitmap.ShowRecord({8, 0});
  bitmap.ShowRecord({6, 0});
  bitmap.ShowRecord({6, 1});
  bitmap.ClearVisibleRecords();
  EXPECT_TRUE(bitmap.Distinct());
}

TEST(RecordBitmapDistinct, WalksFromEveryPlaceAnswerAsTheSearch) {
  IndexOrderTable table;
  // Long enough that a sorted list would be searched by halves; in an order of an index.
  std::vector<TVLMRecordID> list;
  for (uint32_t i = 0; i < 40; ++i)
    list.push_back({(i * 17) % 41 + 1, static_cast<uint16_t>(i % 3)});
  for (bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "a record listed twice" : "each record once");
    std::vector<TVLMRecordID> shown = list;
    if (twice) shown.insert(shown.begin() + 30, shown[10]);
    TVLMRecordBitmap bitmap(&table);
    for (const TVLMRecordID& id : shown) bitmap.ShowRecord(id);
    bitmap.CheckDistinct();
    EXPECT_EQ(bitmap.Distinct(), !twice);
    bitmap.SetActive(true);
    CheckSteps(bitmap, shown);
  }
}

class OrderedTable : public TVLMRecordBitmapTable {
 public:
  explicit OrderedTable(TVLMRecordIDOrder Order) : FOrder(Order) {}
  TVLMRecordIDOrder RecordIDOrder() const override { return FOrder; }
  uint64_t InternalGetRecordCount() override { return 1000; }

 private:
  TVLMRecordIDOrder FOrder;
};

// CheckDistinct against the pairwise comparison of every two listed records in the order of
// each engine kind: random lists (logged seed) whose IDs share pages, items and page numbers
// with the high bit set, where the memory engine's IDs on one page count as one record.
TEST(RecordBitmapDistinct, CheckDistinctAgreesWithComparingEveryPair) {
  for (TVLMRecordIDOrder order : {rioDisk, rioMemory, rioTemporary}) {
    OrderedTable table(order);
    const uint32_t pages[] = {0, 1, 2, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    const uint16_t items[] = {0, 1, 0xFFFF};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
      SCOPED_TRACE("order " + std::to_string(order) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      std::vector<TVLMRecordID> list;
      const size_t count = rng() % 12;
      for (size_t i = 0; i < count; ++i)
        list.push_back({pages[rng() % std::size(pages)], items[rng() % std::size(items)]});
      bool expected = true;
      for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
          if (CompareRecordID(list[i], list[j], order) == 0) expected = false;
      TVLMRecordBitmap bitmap(&table);
      // Unsorted (by an insert, page 3 is no page of the list) before the list is shown
      // unsearched: afterwards the flag is the check's alone.
      bitmap.InsertVisibleRecord({3, 3}, {0, 0}, true, false);
      for (const TVLMRecordID& id : list) bitmap.ShowRecord(id);
      bitmap.HideRecord({3, 3});
      ASSERT_EQ(bitmap.GetRecordCount(), static_cast<int64_t>(list.size()));
      if (list.empty()) continue;
      ASSERT_FALSE(bitmap.Distinct());
      bitmap.CheckDistinct();
      EXPECT_EQ(bitmap.Distinct(), expected);
    }
  }
}

// CheckDistinct on long lists as a range or a filter walked in index order fills them: the IDs of
// a table's records (pages in a run, a few dozen items each) in a shuffled order, the whole table
// or a sample of it, one record repeated, another item of a listed page added, or neither; and
// IDs spread over far pages and items. Against a set of the IDs as each engine kind tells them
// apart (logged seed).
TEST(RecordBitmapDistinct, CheckDistinctOnLongListsAgreesWithASetOfTheIDs) {
  struct TShape {
    const char* Name;
    uint32_t FirstPage, Pages;
    uint16_t ItemsPerPage;
    size_t Count;  // IDs listed (drawn from the pages' records)
  };
  const TShape shapes[] = {
      {"a whole table", 40, 170, 60, 170 * 60},
      {"a range of a big table", 7, 2000, 60, 100},
      {"pages near the top", 0xFFFFFF00u, 200, 3, 500},
      {"far pages and items", 0, 0x7FFFFFFFu, 0xFFFF, 3000},
      {"one page", 5, 1, 0xFFFF, 4000},
  };
  for (TVLMRecordIDOrder order : {rioDisk, rioMemory, rioTemporary}) {
    OrderedTable table(order);
    for (const TShape& shape : shapes) {
      for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(std::string(shape.Name) + ", order " + std::to_string(order) + ", seed " +
                     std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<TVLMRecordID> list;
        std::set<std::pair<uint32_t, uint16_t>> drawn;
        while (list.size() < shape.Count) {
          const TVLMRecordID id{shape.FirstPage + static_cast<uint32_t>(rng() % shape.Pages),
                                static_cast<uint16_t>(rng() % shape.ItemsPerPage)};
          // Distinct in both parts, so that only the repeat below can make the list not so.
          if (!drawn.insert({uint32_t{id.PageNo}, uint16_t{id.PageItemNo}}).second) {
            if (drawn.size() >= uint64_t{shape.Pages} * shape.ItemsPerPage) break;
            continue;
          }
          list.push_back(id);
        }
        const uint32_t kind = seed % 3;  // 0: as drawn, 1: one repeated, 2: a page's neighbour
        if (kind == 1 && list.size() > 1) list.push_back(list[rng() % list.size()]);
        if (kind == 2 && !list.empty())
          list.push_back({list[rng() % list.size()].PageNo, static_cast<uint16_t>(rng())});
        std::shuffle(list.begin(), list.end(), rng);
        std::set<std::pair<uint32_t, uint16_t>> told;
        for (const TVLMRecordID& id : list)
          told.insert({uint32_t{id.PageNo}, order == rioMemory ? uint16_t{0} : uint16_t{id.PageItemNo}});
        const bool expected = told.size() == list.size();

        TVLMRecordBitmap bitmap(&table);
        bitmap.InsertVisibleRecord({3, 3}, {0, 0}, true, false);
        for (const TVLMRecordID& id : list) bitmap.ShowRecord(id);
        bitmap.HideRecord({3, 3});
        ASSERT_EQ(bitmap.GetRecordCount(), static_cast<int64_t>(list.size()));
        bitmap.CheckDistinct();
        EXPECT_EQ(bitmap.Distinct(), expected);
      }
    }
  }
}

}  // namespace record_bitmap_distinct_test
