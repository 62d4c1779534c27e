// Model-based test of the page maps: two tables share one file and take random turns adding,
// filling, freeing and finding pages, walking and numbering their rows; the model is a map of
// page ownership. Frees come in waves, so that low pages are free while higher map pages exist
// and new map pages get numbers below older ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/disk/VLMTablePageMap.h"
#include "tests/engine/disk/PageMapTestSupport.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace disk_test;

struct TModelPage {
  int32_t Table;
  TVLMTablePageType Kind;
  uint16_t Value;
};

class PageMapModel {
 public:
  PageMapModel(TTestDatabase& db, uint32_t seed) : FDb(db), FRandom(seed) {
    for (const char* name : {"a", "b"}) {
      FItems.push_back(db.AddTable(name));
      FMaps.push_back(db.OpenMaps(FItems.back(), 3));
      FMaps.back()->SetRandomSource([this] { return static_cast<int32_t>(FRandom() >> 1); });
    }
  }

  void Step(int32_t step) {
    const int32_t t = static_cast<int32_t>(FRandom() % 2);
    // Waves: mostly growth, every fourth stretch of 200 steps, the first one included, mostly frees.
    const bool freeing = (step / 200) % 4 == 0;
    const uint32_t roll = FRandom() % 100;
    if (freeing) {
      // In a wave b frees pages (committed at once) and a grows into the holes only.
      if (roll < 50) {
        Free(1);
        CommitAndReload(1);
      } else if (roll < 90) {
        if (FDb.Manager->GetFreePageCount() >= 2) Add(0);
      } else {
        CheckAgainstModel(t);
      }
      return;
    }
    if (roll < 45) {
      Add(t);
    } else if (roll < 65) {
      Fill(t);
    } else if (roll < 72) {
      Free(t);
    } else if (roll < 85) {
      FindRoom(t);
    } else {
      CheckAgainstModel(t);
    }
    if (FRandom() % 10 == 0) CommitAndReload(t);
  }

  // Table b fills the file; one of its low pages is freed; table a's first page takes it, so
  // a's first map page lands at the end of the file, above the pages b frees later.
  void Prologue() {
    for (int32_t i = 0; i < 200; ++i) AddKind(1, tptRowStart);
    const int32_t low = FPages.begin()->first;
    FreeTablePage(*FMaps[1], low, FPages[low].Kind);
    FPages.erase(low);
    CommitAndReload(1);
    AddKind(0, tptRowStart);
    ASSERT_EQ(FPages.begin()->first, low);
  }

  void CheckAgainstModel(int32_t t) {
    TVLMTablePageMapsManager& maps = *FMaps[static_cast<size_t>(t)];
    std::vector<int32_t> rows;
    int64_t total = 0;
    for (const auto& [pageNo, page] : FPages) {
      if (page.Table != t) continue;
      TVLMTablePageType kind{};
      uint16_t value = 0;
      maps.GetPageTypeAndRecordCount(kWorkSession, pageNo, kind, value);
      ASSERT_EQ(kind, page.Kind) << pageNo;
      ASSERT_EQ(value, page.Value) << pageNo;
      if (page.Kind == tptRowStart) {
        rows.push_back(pageNo);
        total += page.Value;
      }
    }
    ASSERT_EQ(WalkForward(maps), rows);
    ASSERT_EQ(WalkBackward(maps), std::vector<int32_t>(rows.rbegin(), rows.rend()));
    ASSERT_EQ(maps.GetRecordCount(), total);
    // Record numbers: the first record of each row page, and one inside it.
    int64_t before = 0;
    for (const int32_t pageNo : rows) {
      const TVLMRecordID id{static_cast<uint32_t>(pageNo), 0};
      ASSERT_EQ(maps.GetRecNoByRecordID(kWorkSession, id), before) << pageNo;
      const uint16_t count = FPages[pageNo].Value;
      TVLMRecordID found{0, 0};
      maps.GetRecordIDByRecNo(kWorkSession, found, before + count - 1);
      ASSERT_EQ(uint32_t{found.PageNo}, static_cast<uint32_t>(pageNo));
      ASSERT_EQ(int32_t{found.PageItemNo}, count - 1);
      before += count;
    }
    TVLMRecordID none{0, 0};
    maps.GetRecordIDByRecNo(kWorkSession, none, total);
    ASSERT_EQ(uint32_t{none.PageNo}, 0xFFFFFFFFu);
  }

  void Finish() {
    for (int32_t t = 0; t < 2; ++t) {
      CommitAndReload(t);
      CheckAgainstModel(t);
    }
  }

  int32_t MapPageCount(int32_t t) const { return FMaps[static_cast<size_t>(t)]->MapFile().MapPageCount(); }
  bool SawMapPageBelowAnOlderOne() const { return FSawLowerMapPage; }

 private:
  uint16_t RandomValue(TVLMTablePageType kind) {
    return static_cast<uint16_t>(kind == tptRowStart ? 1 + FRandom() % 20 : FRandom() % 200);
  }
  TVLMTablePageType RandomKind() {
    const uint32_t r = FRandom() % 10;
    return r < 6 ? tptRowStart : static_cast<TVLMTablePageType>(1 + r % 3);
  }
  // A random page of table t, or -1.
  int32_t PickPage(int32_t t) {
    std::vector<int32_t> pages;
    for (const auto& [pageNo, page] : FPages)
      if (page.Table == t) pages.push_back(pageNo);
    return pages.empty() ? -1 : pages[FRandom() % pages.size()];
  }
  void NoteMapPages(int32_t t) {
    const auto& items = FMaps[static_cast<size_t>(t)]->MapFile().Items();
    for (size_t k = 1; k < items.size(); ++k)
      if (items[k].PageNo < items[k - 1].PageNo) FSawLowerMapPage = true;
  }

  void Add(int32_t t) { AddKind(t, RandomKind()); }
  void AddKind(int32_t t, TVLMTablePageType kind) {
    const uint16_t value = RandomValue(kind);
    const int32_t pageNo = AddTablePage(*FMaps[static_cast<size_t>(t)], kind, value);
    ASSERT_EQ(FPages.count(pageNo), 0u) << "page " << pageNo << " handed out twice";
    FPages[pageNo] = TModelPage{t, kind, value};
    NoteMapPages(t);
  }
  void Fill(int32_t t) {
    const int32_t pageNo = PickPage(t);
    if (pageNo < 0) return;
    TModelPage& page = FPages[pageNo];
    page.Value = RandomValue(page.Kind);
    FMaps[static_cast<size_t>(t)]->SetPageRecordCount(kWorkSession, pageNo, page.Value, page.Kind);
  }
  void Free(int32_t t) {
    const int32_t pageNo = PickPage(t);
    if (pageNo < 0) return;
    FreeTablePage(*FMaps[static_cast<size_t>(t)], pageNo, FPages[pageNo].Kind);
    FPages.erase(pageNo);
  }
  void FindRoom(int32_t t) {
    TVLMTablePageMapsManager& maps = *FMaps[static_cast<size_t>(t)];
    const TVLMTablePageType kind = RandomKind();
    const uint16_t needed = RandomValue(kind);
    uint16_t value = 0;
    TVLMPage* page = maps.GetPageForAddingNewData(kWorkSession, kind, needed, value);
    const int32_t pageNo = page->PageNo;
    if (value == kPageMapNotInTable) {
      VLMSetPageType(page->GetPageHeader(), PageTypeOfKind(kind));
      VLMSetPageOwnerObjectID(page->GetPageHeader(), maps.TableID());
      page->IsDirty = true;
    }
    FDb.Manager->PutPage(page);
    if (value == kPageMapNotInTable) {
      ASSERT_EQ(FPages.count(pageNo), 0u);
      const uint16_t newValue = RandomValue(kind);
      maps.SetPageRecordCount(kWorkSession, pageNo, newValue, kind);
      FPages[pageNo] = TModelPage{t, kind, newValue};
      NoteMapPages(t);
      return;
    }
    ASSERT_EQ(FPages.count(pageNo), 1u);
    const TModelPage& found = FPages[pageNo];
    ASSERT_EQ(found.Table, t);
    ASSERT_EQ(found.Kind, kind);
    ASSERT_EQ(found.Value, value);
    ASSERT_TRUE(kind == tptRowStart ? value < needed : value >= needed);
  }
  void CommitAndReload(int32_t t) {
    for (auto& maps : FMaps) maps->SaveFile(kWorkSession);
    FDb.Manager->ApplyChanges(kWorkSession);
    FMaps[static_cast<size_t>(t)] = FDb.OpenMaps(FItems[static_cast<size_t>(t)], 3);
    FMaps[static_cast<size_t>(t)]->SetRandomSource([this] { return static_cast<int32_t>(FRandom() >> 1); });
  }

  TTestDatabase& FDb;
  std::mt19937 FRandom;
  std::vector<TVLMTableListItem> FItems;
  std::vector<std::unique_ptr<TVLMTablePageMapsManager>> FMaps;
  std::map<int32_t, TModelPage> FPages;
  bool FSawLowerMapPage = false;
};

TEST(TablePageMapModel, TwoTablesSharingAFileAgreeWithAModelOfPageOwnership) {
  const uint32_t seed = test_support::ModelSeed(4123);
  TTestDatabase db(256);
  PageMapModel model(db, seed);
  model.Prologue();
  for (int32_t step = 0; step < 4000 && !::testing::Test::HasFatalFailure(); ++step) {
    SCOPED_TRACE(step);
    model.Step(step);
  }
  model.Finish();
  EXPECT_GT(model.MapPageCount(0) + model.MapPageCount(1), 4);
  EXPECT_TRUE(model.SawMapPageBelowAnOlderOne());
  ExpectConsistentPageMaps(*db.Manager);
}

}  // namespace
