// Finding a page with room through the map's room summaries (of map pages in the session's dirty
// list, and of map pages it has not changed since a commit or rollback): every answer must be
// the first page with room in file order, as a plain search of the entries gives it, after any
// mix of new pages, changed counts and room, freed pages, commits and rollbacks of the same map
// object.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>

#include "engine/disk/VLMTablePageMap.h"
#include "tests/engine/disk/PageMapTestSupport.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace disk_test;

struct TRoomPage {
  TVLMTablePageType Kind;
  uint16_t Value;
};
using TRoomModel = std::map<int32_t, TRoomPage>;

class PageMapRoom {
 public:
  // commitPercent: the share of steps that commit first (the map pages clean until changed).
  // appends: the steps of a table being filled (mostly requests for room of two kinds, now and
  // then a page changed, freed or added before the pages being filled) instead of an even mix.
  PageMapRoom(TTestDatabase& db, uint32_t seed, uint32_t commitPercent = 0, bool appends = false)
      : FDb(db),
        FRandom(seed),
        FItem(db.AddTable("t")),
        FCommitPercent(commitPercent),
        FAppends(appends) {
    // A search limit above any map-page count: the map pages are searched in order.
    FMaps = db.OpenMaps(FItem, 1000000);
    FSaved = FMaps->SaveState();
  }
  ~PageMapRoom() { TVLMTablePageMapsManager::FreeState(FSaved); }

  void Step() {
    if (FRandom() % 100 < FCommitPercent) Commit();
    const uint32_t roll = FRandom() % 100;
    if (FAppends) {
      if (roll < 3) {
        Add();
      } else if (roll < 8) {
        Change();
      } else if (roll < 11) {
        Free();
      } else if (roll < 99) {
        FindRoom();
      } else if (FRandom() % 4 == 0) {
        Rollback();
      } else {
        Commit();
      }
      return;
    }
    if (roll < 30) {
      Add();
    } else if (roll < 55) {
      Change();
    } else if (roll < 62) {
      Free();
    } else if (roll < 97) {
      FindRoom();
    } else if (roll < 99) {
      Commit();
    } else {
      Rollback();
    }
  }

  int32_t MapPageCount() const { return FMaps->MapFile().MapPageCount(); }
  int32_t Hits() const { return FHits; }
  int64_t LastAnswers() const { return FMaps->LastAnswerCount(); }
  void Finish() { Commit(); }

 private:
  TVLMTablePageType RandomKind() {
    // Rows and one kind of value, as a table of rows with texts is filled.
    if (FAppends) return FRandom() % 4 == 0 ? tptRowStart : tptVarchar;
    const uint32_t r = FRandom() % 10;
    return r < 5 ? tptRowStart : static_cast<TVLMTablePageType>(1 + r % 3);
  }
  uint16_t RandomValue(TVLMTablePageType kind) {
    return static_cast<uint16_t>(kind == tptRowStart ? FRandom() % 30 : FRandom() % 300);
  }
  int32_t PickPage() {
    if (FPages.empty()) return -1;
    auto it = FPages.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(FRandom() % FPages.size()));
    return it->first;
  }

  void Add() {
    const TVLMTablePageType kind = RandomKind();
    const uint16_t value = RandomValue(kind);
    FPages[AddTablePage(*FMaps, kind, value)] = TRoomPage{kind, value};
  }
  // Fills or empties a page: more room (fewer records) as often as less.
  void Change() {
    const int32_t pageNo = PickPage();
    if (pageNo < 0) return;
    TRoomPage& page = FPages[pageNo];
    page.Value = RandomValue(page.Kind);
    FMaps->SetPageRecordCount(kWorkSession, pageNo, page.Value, page.Kind);
  }
  void Free() {
    const int32_t pageNo = PickPage();
    if (pageNo < 0) return;
    FreeTablePage(*FMaps, pageNo, FPages[pageNo].Kind);
    FPages.erase(pageNo);
  }
  void FindRoom() {
    const TVLMTablePageType kind = RandomKind();
    const uint16_t needed = RandomValue(kind);
    // The plain search: the first page of the kind with room, in file order.
    int32_t expected = -1;
    for (const auto& [pageNo, page] : FPages) {
      if (page.Kind == kind && (kind == tptRowStart ? page.Value < needed : page.Value >= needed)) {
        expected = pageNo;
        break;
      }
    }
    uint16_t value = 0;
    TVLMPage* page = FMaps->GetPageForAddingNewData(kWorkSession, kind, needed, value);
    const int32_t pageNo = page->PageNo;
    if (value == kPageMapNotInTable) {
      VLMSetPageType(page->GetPageHeader(), PageTypeOfKind(kind));
      VLMSetPageOwnerObjectID(page->GetPageHeader(), FMaps->TableID());
      page->IsDirty = true;
    }
    FDb.Manager->PutPage(page);
    if (value == kPageMapNotInTable) {
      ASSERT_EQ(expected, -1) << "a new page while page " << expected << " has room";
      ASSERT_EQ(FPages.count(pageNo), 0u);
      const uint16_t newValue = RandomValue(kind);
      FMaps->SetPageRecordCount(kWorkSession, pageNo, newValue, kind);
      FPages[pageNo] = TRoomPage{kind, newValue};
      return;
    }
    ++FHits;
    ASSERT_EQ(pageNo, expected);
    ASSERT_EQ(value, FPages[pageNo].Value);
    // The caller takes the room it asked for.
    TRoomPage& found = FPages[pageNo];
    found.Value = kind == tptRowStart ? static_cast<uint16_t>(found.Value + 1)
                                      : static_cast<uint16_t>(found.Value - needed);
    FMaps->SetPageRecordCount(kWorkSession, pageNo, found.Value, kind);
  }
  void Commit() {
    FMaps->SaveFile(kWorkSession);
    FDb.Manager->ApplyChanges(kWorkSession);
    TVLMTablePageMapsManager::FreeState(FSaved);
    FSaved = FMaps->SaveState();
    FCommitted = FPages;
  }
  // The session's changes dropped, the same map object put back as it was at the last commit
  // (as a cancelled write does it).
  void Rollback() {
    FDb.Manager->CancelChanges(kWorkSession);
    FMaps->UnloadFile();
    FMaps->RestoreState(FSaved.get());
    FPages = FCommitted;
  }

  TTestDatabase& FDb;
  std::mt19937 FRandom;
  TVLMTableListItem FItem;
  uint32_t FCommitPercent;
  bool FAppends;
  std::unique_ptr<TVLMTablePageMapsManager> FMaps;
  std::unique_ptr<TVLMPFSMapState> FSaved;
  TRoomModel FPages;
  TRoomModel FCommitted;
  int32_t FHits = 0;
};

// Steps of the model from `seed` (commitPercent as PageMapRoom takes it) on 1024-byte pages (440
// entries per map page: several blocks and map pages soon), then the map's consistency.
// Returns the number of requests answered from a last answer.
int64_t RunRoomModel(uint32_t seed, uint32_t commitPercent, int32_t steps, bool appends = false) {
  TTestDatabase db(1024);
  PageMapRoom model(db, seed, commitPercent, appends);
  for (int32_t step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
    SCOPED_TRACE(step);
    model.Step();
  }
  model.Finish();
  EXPECT_GE(model.MapPageCount(), 3);
  EXPECT_GT(model.Hits(), 500);
  ExpectConsistentPageMaps(*db.Manager);
  return model.LastAnswers();
}

TEST(TablePageMapRoom, FirstPageWithRoomAsAPlainSearchFindsIt) {
  RunRoomModel(test_support::ModelSeed(4507), 0, 6000);
}

// Commits between most steps: the searches mostly go through map pages the session has not
// changed since, whose summaries are kept beside copies of their entries.
TEST(TablePageMapRoom, FirstPageWithRoomOnMapPagesNotChangedSinceACommit) {
  RunRoomModel(test_support::ModelSeed(5711), 40, 4000);
}

}  // namespace

// A table being filled: requests at least as scarce as the last one of their kind are answered
// by the page handed out last (no search), the others search; every answer is still the first
// page with room in file order,
// also right after an earlier page gained room, was freed or added, a commit or a rollback.
TEST(TablePageMapRoom, TheLastPageHandedOutAnswersAsThePlainSearch) {
  for (const uint32_t commitPercent : {0u, 5u}) {
    SCOPED_TRACE(commitPercent);
    const int64_t lastAnswers =
        RunRoomModel(test_support::ModelSeed(6113 + commitPercent), commitPercent, 6000, true);
    EXPECT_GT(lastAnswers, 50);
  }
}

namespace {

// A memo of a map page, to see whether a change drops it.
struct TMarkMemo final : TVLMPageMemo {
  static const char kKind;
  TMarkMemo() : TVLMPageMemo(&kKind) {}
};
const char TMarkMemo::kKind = 0;

}  // namespace

// Counts and room set on map pages the session holds changed (their summaries trusted, so the
// map page is written without a hold of the page cache while no one holds it, and through one
// while someone does): after every step the map page's bytes as the cache hands them out hold
// exactly the model's values and kinds, a change moves the change stamp and drops the map
// page's memo as a hold's release does; a commit writes
// the model, which a map opened anew reads; a rollback gives the committed model back.
TEST(TablePageMapRoom, CountsSetOnTheSessionsOwnMapPagesAreTheMapPagesBytes) {
  TTestDatabase db(1024);
  const TVLMTableListItem item = db.AddTable("t");
  auto maps = db.OpenMaps(item, 1000000);
  const int32_t n = maps->EntriesPerMapPage();
  std::mt19937 random(test_support::ModelSeed(7019));
  TRoomModel pages;
  TRoomModel committed;
  std::unique_ptr<TVLMPFSMapState> saved = maps->SaveState();
  // The map page object of file page p as the session's next fetch gets it (nullptr: not cached).
  auto mapPageOf = [&](int32_t p) {
    return db.Manager->GetPage(kWorkSession, maps->MapFile().Item(p / n).PageNo);
  };
  auto expectBytes = [&](int32_t p, const TRoomPage& want) {
    TVLMPage* map = mapPageOf(p);
    const uint16_t value = VLMPageMapValue(map->GetPageData(), p % n);
    const TVLMTablePageType kind = VLMPageMapKind(map->GetPageData(), n, p % n);
    db.Manager->PutPage(map);
    EXPECT_EQ(value, want.Value) << "page " << p;
    EXPECT_EQ(kind, want.Kind) << "page " << p;
  };
  auto expectModel = [&](TVLMTablePageMapsManager& m, const TRoomModel& model) {
    int64_t total = 0;
    for (const auto& [p, want] : model) {
      TVLMTablePageType kind{};
      uint16_t value = 0;
      m.GetPageTypeAndRecordCount(kWorkSession, p, kind, value);
      ASSERT_EQ(value, want.Value) << "page " << p;
      ASSERT_EQ(kind, want.Kind) << "page " << p;
      if (want.Kind == tptRowStart) total += want.Value;
    }
    EXPECT_EQ(m.GetRecordCount(), total);
  };
  int32_t unheld = 0;
  int32_t held = 0;
  for (int32_t step = 0; step < 4000 && !::testing::Test::HasFailure(); ++step) {
    SCOPED_TRACE(step);
    const uint32_t roll = random() % 100;
    if (roll < 15 || pages.empty()) {
      const TVLMTablePageType kind = random() % 2 == 0 ? tptRowStart : tptVarchar;
      const auto value = static_cast<uint16_t>(random() % 40);
      pages[AddTablePage(*maps, kind, value)] = TRoomPage{kind, value};
      continue;
    }
    if (roll < 17) {
      Commit(*maps);
      TVLMTablePageMapsManager::FreeState(saved);
      saved = maps->SaveState();
      committed = pages;
      expectModel(*db.OpenMaps(item, 1000000), pages);
      continue;
    }
    if (roll < 18) {
      db.Manager->CancelChanges(kWorkSession);
      maps->UnloadFile();
      maps->RestoreState(saved.get());
      pages = committed;
      continue;
    }
    auto it = pages.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(random() % pages.size()));
    const int32_t p = it->first;
    TRoomPage& page = it->second;
    // A room search first, most of the time: it makes the map page's summary the session's.
    if (roll < 70) {
      uint16_t found = 0;
      TVLMPage* data = maps->GetPageForAddingNewData(kWorkSession, page.Kind, 1, found);
      if (found == kPageMapNotInTable) {
        VLMSetPageType(data->GetPageHeader(), PageTypeOfKind(page.Kind));
        VLMSetPageOwnerObjectID(data->GetPageHeader(), maps->TableID());
        data->IsDirty = true;
        const int32_t added = data->PageNo;
        db.Manager->PutPage(data);
        maps->SetPageRecordCount(kWorkSession, added, 0, page.Kind);
        pages[added] = TRoomPage{page.Kind, 0};
        continue;
      }
      db.Manager->PutPage(data);
    }
    const bool same = random() % 8 == 0;
    const auto value = same ? page.Value : static_cast<uint16_t>(random() % 40);
    // Now and then the map page is held meanwhile (the write then goes through a hold of its
    // own); else it carries a memo, which a change must drop.
    const bool hold = random() % 6 == 0;
    TVLMPage* mapPage = mapPageOf(p);
    const bool inDirtyList = db.Manager->InDirtyList(*mapPage);
    if (!hold) {
      mapPage->Memo = std::make_unique<TMarkMemo>();
      db.Manager->PutPage(mapPage);
    }
    const uint64_t stamp = db.Manager->ChangeStamp();
    maps->SetPageRecordCount(kWorkSession, p, value, page.Kind);
    const bool changed = value != page.Value;
    page.Value = value;
    if (hold) {
      ++held;
      // Only read here: the change was made and noted by the map's own hold.
      EXPECT_EQ(VLMPageMapValue(mapPage->GetPageData(), p % n), value);
      db.Manager->PutPage(mapPage);
    } else if (inDirtyList) {
      ++unheld;
      TVLMPage* again = mapPageOf(p);
      EXPECT_EQ(again, mapPage);
      if (changed) {
        EXPECT_NE(db.Manager->ChangeStamp(), stamp);
        EXPECT_EQ(again->Memo, nullptr);
      }
      db.Manager->PutPage(again);
    }
    expectBytes(p, page);
    if (step % 97 == 0) {
      expectModel(*maps, pages);
      EXPECT_TRUE(db.Manager->CheckInvariants());
    }
  }
  EXPECT_GT(unheld, 1000);
  EXPECT_GT(held, 200);
  Commit(*maps);
  expectModel(*db.OpenMaps(item, 1000000), pages);
  TVLMTablePageMapsManager::FreeState(saved);
  ExpectConsistentPageMaps(*db.Manager);
}

// A session's search finds its summary of a clean map page to be the page's entries. Before the
// session next changes the page and searches it, the summary is changed in a way the page the
// session then holds does not show: another session's change of its own copy of the page, or
// the session's own change rolled back. Each search must still find room as the session's page
// shows it (the committed entries and its own changes), never as the summary alone would.
TEST(TablePageMapRoom, ASearchAfterAChangeTheSessionsPageDoesNotShowFindsItsOwnRoom) {
  constexpr int32_t kOther = kWorkSession + 1;
  struct TCase {
    const char* Name;
    // Changes `page` to a count of 5 in a way the work session's page will not show.
    std::function<void(TTestDatabase&, TVLMTablePageMapsManager&, int32_t page)> Change;
  };
  const TCase cases[] = {
      {"another session's change",
       [](TTestDatabase&, TVLMTablePageMapsManager& maps, int32_t page) {
         maps.SetPageRecordCount(kOther, page, 5, tptRowStart);
       }},
      {"the session's change rolled back",
       [](TTestDatabase& db, TVLMTablePageMapsManager& maps, int32_t page) {
         const std::unique_ptr<TVLMPFSMapState> saved = maps.SaveState();
         maps.SetPageRecordCount(kWorkSession, page, 5, tptRowStart);
         db.Manager->CancelChanges(kWorkSession);
         maps.UnloadFile();
         maps.RestoreState(saved.get());
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestDatabase db(1024);
    const TVLMTableListItem item = db.AddTable("t");
    auto maps = db.OpenMaps(item, 1000000);
    const int32_t first = AddTablePage(*maps, tptRowStart, 20);
    const int32_t second = AddTablePage(*maps, tptRowStart, 20);
    const int32_t third = AddTablePage(*maps, tptRowStart, 20);
    Commit(*maps);
    // The page a new row of `session` would go to (a row needs a count below `below`).
    auto pageForARow = [&](int32_t session, uint16_t below) {
      uint16_t value = 0;
      TVLMPage* page = maps->GetPageForAddingNewData(session, tptRowStart, below, value);
      const int32_t pageNo = page->PageNo;
      db.Manager->PutPage(page);
      EXPECT_NE(value, kPageMapNotInTable);
      return pageNo;
    };
    ASSERT_EQ(pageForARow(kWorkSession, 21), first);
    c.Change(db, *maps, second);
    maps->SetPageRecordCount(kWorkSession, third, 19, tptRowStart);
    EXPECT_EQ(pageForARow(kWorkSession, 20), third);
    EXPECT_EQ(pageForARow(kWorkSession, 20), third);
    db.Manager->CancelChanges(kOther);
    db.Manager->CancelChanges(kWorkSession);
  }
}
