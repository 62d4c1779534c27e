// Room bounds of the page maps: an append that finds room only on the last map page does not
// fetch the full map pages before it again for every new page it asks for, and whatever gives
// one of those pages room again (a change through the map, another map object's commit, a
// rollback) makes the next search find it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/disk/VLMTablePageMap.h"
#include "tests/engine/disk/PageMapTestSupport.h"

namespace {

using namespace disk_test;

constexpr uint16_t kRowsPerPage = 10;

// A table on 1024-byte pages (440 entries per map page) whose first 1,000 row pages are full,
// committed: its map pages are clean for the work session.
class PageMapBounds : public ::testing::Test {
 protected:
  PageMapBounds() : FDb(1024), FItem(FDb.AddTable("t")) {
    FMaps = FDb.OpenMaps(FItem, 1000000);  // the map pages are searched in order
    for (int i = 0; i < 1000; ++i) {
      const int32_t pageNo = AddTablePage(*FMaps, tptRowStart, kRowsPerPage);
      if (i == 3) FEarly = pageNo;
    }
    Commit(*FMaps);
  }

  // The page a new row goes to (a new one counted with its first row); its count before.
  int32_t FindRoom(TVLMTablePageMapsManager& maps, uint16_t& value, int32_t session = kWorkSession) {
    TVLMPage* page = maps.GetPageForAddingNewData(session, tptRowStart, kRowsPerPage, value);
    const int32_t pageNo = page->PageNo;
    if (value == kPageMapNotInTable) {
      VLMSetPageType(page->GetPageHeader(), PageTypeIDTableRows);
      VLMSetPageOwnerObjectID(page->GetPageHeader(), maps.TableID());
      page->IsDirty = true;
    }
    FDb.Manager->PutPage(page);
    return pageNo;
  }
  // A row added: the page found, its count one more.
  int32_t Append() {
    uint16_t value = 0;
    const int32_t pageNo = FindRoom(*FMaps, value);
    const uint16_t count = value == kPageMapNotInTable ? 1 : static_cast<uint16_t>(value + 1);
    FMaps->SetPageRecordCount(kWorkSession, pageNo, count, tptRowStart);
    return pageNo;
  }
  int32_t MapIndex(int32_t pageNo) const { return pageNo / FMaps->EntriesPerMapPage(); }

  TTestDatabase FDb;
  TVLMTableListItem FItem;
  std::unique_ptr<TVLMTablePageMapsManager> FMaps;
  int32_t FEarly = -1;  // a full page on the first map page
};

TEST_F(PageMapBounds, AnAppendFetchesTheFullMapPagesOnce) {
  ASSERT_GE(FMaps->MapFile().MapPageCount(), 3);
  const int64_t before = FMaps->RoomSearchFetchCount();
  int32_t page = Append();
  const int64_t afterFirst = FMaps->RoomSearchFetchCount();
  EXPECT_GE(afterFirst - before, 2) << "the first search looks at every map page";
  // 40 pages' worth of rows: each row on the page of the row before until it is full.
  for (int row = 1; row < 40 * kRowsPerPage; ++row) {
    const int32_t next = Append();
    if (row % kRowsPerPage != 0) {
      ASSERT_EQ(next, page) << row;
    } else {
      ASSERT_GT(next, page) << row;
    }
    page = next;
  }
  EXPECT_EQ(FMaps->RoomSearchFetchCount(), afterFirst) << "no full map page fetched again";
  Commit(*FMaps);
  ExpectConsistentPageMaps(*FDb.Manager);
}

// A row's values: the search for its first one found the map pages clean (just committed), and
// the row keeps the page and its room in hand, not yet in the map. A next value of the kind
// takes that page from the answer while it fits there and the request is no less scarce, for
// the same session, until the next commit.
TEST_F(PageMapBounds, ARowsNextValueStandsOnTheAnswerFoundOnCleanMapPages) {
  const int32_t page = AddTablePage(*FMaps, tptVarchar, 500);
  Commit(*FMaps);
  uint16_t value = 0;
  TVLMPage* held = FMaps->GetPageForAddingNewData(kWorkSession, tptVarchar, 100, value);
  ASSERT_EQ(held->PageNo, page);
  ASSERT_EQ(value, 500);
  struct Case {
    const char* Name;
    int32_t Session;
    TVLMTablePageType Kind;
    uint16_t Needed;
    uint16_t Room;  // left on the page by the row
    bool Stands;
  };
  const Case cases[] = {
      {"fits", kWorkSession, tptVarchar, 100, 390, true},
      {"fits exactly, scarcer", kWorkSession, tptVarchar, 390, 390, true},
      {"no room left for it", kWorkSession, tptVarchar, 100, 90, false},
      {"less scarce than the answer's", kWorkSession, tptVarchar, 50, 390, false},
      {"another kind", kWorkSession, tptBLOB, 100, 390, false},
      {"another session", kWorkSession + 1, tptVarchar, 100, 390, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FMaps->LastAnswerStandsFor(c.Session, c.Kind, c.Needed, page, c.Room), c.Stands);
  }
  FDb.Manager->PutPage(held);
  FMaps->SetPageRecordCount(kWorkSession, page, 390, tptVarchar);
  Commit(*FMaps);
  EXPECT_FALSE(FMaps->LastAnswerStandsFor(kWorkSession, tptVarchar, 100, page, 390))
      << "a commit moved the stamp";
  ExpectConsistentPageMaps(*FDb.Manager);
}

// Each way a page on the first map page gets room while the searches know that map page as
// full: the next search finds that page, as a search of every entry would.
struct RoomBackCase {
  const char* Name;
  void (*GiveRoom)(TVLMTablePageMapsManager& maps, int32_t pageNo, TTestDatabase& db,
                   const TVLMTableListItem& item);
  bool OtherObject;  // the change came through another map object (reloaded before the commit)
};

class PageMapBoundsRoomBack : public PageMapBounds,
                              public ::testing::WithParamInterface<RoomBackCase> {};

TEST_P(PageMapBoundsRoomBack, TheNextSearchFindsThePage) {
  // A page with room on the last map page: the searches pass the full map pages to reach it.
  const int32_t last = AddTablePage(*FMaps, tptRowStart, 0);
  ASSERT_GT(MapIndex(last), MapIndex(FEarly) + 1);
  Commit(*FMaps);
  uint16_t value = 0;
  ASSERT_EQ(FindRoom(*FMaps, value), last);
  const int64_t fetches = FMaps->RoomSearchFetchCount();
  const int64_t answers = FMaps->LastAnswerCount();
  ASSERT_EQ(FindRoom(*FMaps, value), last);
  // The map pages clean and unchanged since the first search: its answer stands, and no map
  // page is fetched (the full ones least of all).
  ASSERT_EQ(FMaps->RoomSearchFetchCount() - fetches, 0);
  ASSERT_EQ(FMaps->LastAnswerCount() - answers, 1);

  GetParam().GiveRoom(*FMaps, FEarly, FDb, FItem);
  EXPECT_EQ(FindRoom(*FMaps, value), FEarly);
  EXPECT_EQ(value, 4);
  if (GetParam().OtherObject) FMaps->LoadFile(kWorkSession);
  Commit(*FMaps);
  ExpectConsistentPageMaps(*FDb.Manager);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PageMapBoundsRoomBack,
    ::testing::Values(
        // A delete through the same map object.
        RoomBackCase{"ChangeThroughTheMap",
                     [](TVLMTablePageMapsManager& maps, int32_t pageNo, TTestDatabase&,
                        const TVLMTableListItem&) {
                       maps.SetPageRecordCount(kWorkSession, pageNo, 4, tptRowStart);
                     },
                     false},
        // Another map object of the table (as another process's) commits the delete: the page
        // cache sees the change, the work session's map object is not told.
        RoomBackCase{"CommitOfAnotherMapObject",
                     [](TVLMTablePageMapsManager&, int32_t pageNo, TTestDatabase& db,
                        const TVLMTableListItem& item) {
                       const int32_t other = kWorkSession + 1;
                       auto maps = std::make_unique<TVLMTablePageMapsManager>(
                           *db.Manager, item.TableID, 1000000);
                       maps->OpenTablePageMapsManager(item.PFSMapFirstPageNo, false);
                       maps->LoadFile(other);
                       maps->SetPageRecordCount(other, pageNo, 4, tptRowStart);
                       Commit(*maps, other);
                     },
                     true}),
    [](const ::testing::TestParamInfo<RoomBackCase>& info) { return std::string(info.param.Name); });

// The page had room when the transaction began; the transaction filled it and searched on past
// its map page, then rolled back: the page has its room again and the next search takes it.
TEST_F(PageMapBounds, ARollbackGivesTheRoomBack) {
  FMaps->SetPageRecordCount(kWorkSession, FEarly, 4, tptRowStart);
  Commit(*FMaps);
  auto saved = FMaps->SaveState();
  FMaps->SetPageRecordCount(kWorkSession, FEarly, kRowsPerPage, tptRowStart);
  const int32_t last = AddTablePage(*FMaps, tptRowStart, 0);
  uint16_t value = 0;
  ASSERT_EQ(FindRoom(*FMaps, value), last);
  const int64_t fetches = FMaps->RoomSearchFetchCount();
  ASSERT_EQ(FindRoom(*FMaps, value), last);
  ASSERT_EQ(FMaps->RoomSearchFetchCount(), fetches) << "the full map pages are passed over";

  FDb.Manager->CancelChanges(kWorkSession);
  FMaps->UnloadFile();
  FMaps->RestoreState(saved.get());
  TVLMTablePageMapsManager::FreeState(saved);
  EXPECT_EQ(FindRoom(*FMaps, value), FEarly);
  EXPECT_EQ(value, 4);
  Commit(*FMaps);
  ExpectConsistentPageMaps(*FDb.Manager);
}

// Entries past the map's coverage that the session's summary holds otherwise than the page (a
// rolled-back transaction had given them to the table): a search on the clean map page finds the
// covered entries equal and takes the summary; when the map then grows over those entries
// (another table took the first of them, this table a page past them), the summary no longer
// speaks for the page and the next search finds only what the page holds.
TEST_F(PageMapBounds, EntriesTheMapGrowsOverAreTheirsOnThePage) {
  TVLMTableListItem otherItem = FDb.AddTable("u");
  auto other = FDb.OpenMaps(otherItem);
  Commit(*other);
  Commit(*FMaps);
  auto saved = FMaps->SaveState();
  const int32_t first = AddTablePage(*FMaps, tptVarchar, 500);
  ASSERT_EQ(AddTablePage(*FMaps, tptVarchar, 500), first + 1);
  FDb.Manager->CancelChanges(kWorkSession);
  FMaps->UnloadFile();
  FMaps->RestoreState(saved.get());
  TVLMTablePageMapsManager::FreeState(saved);

  ASSERT_EQ(AddTablePage(*other, tptRowStart, 1), first) << "the other table's page";
  uint16_t value = 0;
  TVLMPage* page = FMaps->GetPageForAddingNewData(kWorkSession, tptVarchar, 300, value);
  const int32_t added = page->PageNo;
  VLMSetPageType(page->GetPageHeader(), PageTypeOfKind(tptVarchar));
  VLMSetPageOwnerObjectID(page->GetPageHeader(), FMaps->TableID());
  page->IsDirty = true;
  FDb.Manager->PutPage(page);
  ASSERT_GT(added, first + 1) << "the map grows over both rolled-back pages";
  ASSERT_EQ(value, kPageMapNotInTable);
  FMaps->SetPageRecordCount(kWorkSession, added, 400, tptVarchar);
  // Less scarce than the request before: searched, not taken from its answer.
  page = FMaps->GetPageForAddingNewData(kWorkSession, tptVarchar, 100, value);
  EXPECT_EQ(page->PageNo, added) << "pages " << first << " and " << first + 1
                                 << " are not the table's";
  EXPECT_EQ(value, 400);
  FDb.Manager->PutPage(page);
  Commit(*FMaps);
  Commit(*other);
  ExpectConsistentPageMaps(*FDb.Manager);
}

}  // namespace
