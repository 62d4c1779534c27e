// Counts set on map pages the session has changed already: the values, kinds and record totals
// stay exactly those of a plain model through runs of changes of every sort (a value written
// again, a value changed, a kind changed, a page removed, commits in between), as a manager
// that reads the map afresh sees them, and the checker agrees; a value written again does not
// touch the page.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/disk/VLMTablePageMap.h"
#include "tests/engine/disk/PageMapTestSupport.h"

namespace {

using namespace disk_test;

struct TEntry {
  TVLMTablePageType Kind;
  uint16_t Value;
};

int64_t ModelTotal(const std::map<int32_t, TEntry>& model) {
  int64_t total = 0;
  for (const auto& [pageNo, entry] : model)
    if (entry.Kind == tptRowStart && entry.Value != kPageMapNotInTable) total += entry.Value;
  return total;
}

void ExpectMapIs(TVLMTablePageMapsManager& maps, const std::map<int32_t, TEntry>& model,
                 const char* when) {
  for (const auto& [pageNo, entry] : model) {
    TVLMTablePageType kind{};
    uint16_t value = 0;
    maps.GetPageTypeAndRecordCount(kWorkSession, pageNo, kind, value);
    ASSERT_EQ(value, entry.Value) << when << ", page " << pageNo;
    if (value != kPageMapNotInTable) {
      ASSERT_EQ(kind, entry.Kind) << when << ", page " << pageNo;
    }
  }
  ASSERT_EQ(maps.GetRecordCount(), ModelTotal(model)) << when;
}

struct TCountRun {
  uint32_t Seed;
  int32_t Pages;        // pages of the table (on 256-byte pages: several map pages)
  int32_t Steps;
  int32_t CommitEvery;  // 0: one commit at the end
};

class TablePageMapCounts : public ::testing::TestWithParam<TCountRun> {};

TEST_P(TablePageMapCounts, AgreeWithAModelAndWithAFreshRead) {
  const TCountRun run = GetParam();
  TTestDatabase db(256);
  const TVLMTableListItem item = db.AddTable("t");
  auto maps = db.OpenMaps(item);
  std::mt19937 random(run.Seed);
  const TVLMTablePageType kinds[] = {tptRowStart, tptRowContinue, tptVarchar, tptBLOB};
  std::map<int32_t, TEntry> model;
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < run.Pages; ++i) {
    const TVLMTablePageType kind = kinds[random() % 4];
    const auto value = static_cast<uint16_t>(random() % 40);
    const int32_t pageNo = AddTablePage(*maps, kind, value);
    pages.push_back(pageNo);
    model[pageNo] = {kind, value};
  }
  ASSERT_GE(pages.back() / maps->EntriesPerMapPage(), 1) << "the pages span several map pages";
  ExpectMapIs(*maps, model, "after the adds");
  for (int32_t step = 1; step <= run.Steps; ++step) {
    const int32_t pageNo = pages[random() % pages.size()];
    TEntry& entry = model[pageNo];
    if (entry.Value == kPageMapNotInTable) continue;
    const uint32_t what = random() % 10;
    // The caller's kind is sometimes wrong: the stored one decides the totals.
    const TVLMTablePageType said = random() % 4 == 0 ? kinds[random() % 4] : entry.Kind;
    if (what < 4) {
      maps->SetPageRecordCount(kWorkSession, pageNo, entry.Value, said);  // the same again
    } else if (what < 8) {
      entry.Value = static_cast<uint16_t>(random() % 40);
      maps->SetPageRecordCount(kWorkSession, pageNo, entry.Value, said);
    } else if (what < 9) {
      // To the other kind of the same page type (the header stays right for the checker).
      entry.Kind = entry.Kind == tptRowStart      ? tptRowContinue
                   : entry.Kind == tptRowContinue ? tptRowStart
                   : entry.Kind == tptVarchar     ? tptBLOB
                                                  : tptVarchar;
      maps->SetPageType(kWorkSession, pageNo, entry.Kind);
    } else {
      FreeTablePage(*maps, pageNo, said);
      entry.Value = kPageMapNotInTable;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectMapIs(*maps, model, "during the run"));
    if (run.CommitEvery > 0 && step % run.CommitEvery == 0) Commit(*maps);
  }
  Commit(*maps);
  ASSERT_NO_FATAL_FAILURE(ExpectMapIs(*maps, model, "after the commit"));
  auto fresh = db.OpenMaps(item);
  ASSERT_NO_FATAL_FAILURE(ExpectMapIs(*fresh, model, "read afresh"));
  ExpectConsistentPageMaps(*db.Manager);
}

INSTANTIATE_TEST_SUITE_P(Runs, TablePageMapCounts,
                         ::testing::Values(TCountRun{1, 300, 3000, 0}, TCountRun{2, 300, 3000, 97},
                                           TCountRun{3, 120, 2000, 7}));

TEST(TablePageMapCountsTouch, AValueWrittenAgainLeavesTheChangedMapPageAlone) {
  TTestDatabase db(256);
  auto maps = db.OpenMaps(db.AddTable("t"));
  const int32_t row = AddTablePage(*maps, tptRowStart, 3);
  const int32_t text = AddTablePage(*maps, tptVarchar, 90);
  // The same values again: the page cache sees no page released changed.
  uint64_t stamp = db.Manager->ChangeStamp();
  maps->SetPageRecordCount(kWorkSession, row, 3, tptRowStart);
  maps->SetPageRecordCount(kWorkSession, text, 90, tptVarchar);
  EXPECT_EQ(db.Manager->ChangeStamp(), stamp);
  // New values are written to the page.
  maps->SetPageRecordCount(kWorkSession, row, 4, tptRowStart);
  EXPECT_NE(db.Manager->ChangeStamp(), stamp);
  EXPECT_EQ(maps->GetRecordCount(), 4);
  // After a commit the map page is clean for the session: a value written again reads it.
  Commit(*maps);
  stamp = db.Manager->ChangeStamp();
  maps->SetPageRecordCount(kWorkSession, row, 4, tptRowStart);
  EXPECT_NE(db.Manager->ChangeStamp(), stamp);
  EXPECT_EQ(maps->GetPageRecordCount(kWorkSession, row), 4);
  EXPECT_EQ(maps->GetPageRecordCount(kWorkSession, text), 90);
  Commit(*maps);
  ExpectConsistentPageMaps(*db.Manager);
}

}  // namespace
