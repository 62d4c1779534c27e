// Model-based test of the page cache: random Get/Modify/Put/Add/Remove/Apply/Cancel steps of
// several sessions (and, for the map store, writes of another process behind the cache's back),
// checked after every step against a model: the committed bytes of every page plus, per
// session, the bytes it changed and has not applied. Every session then reads every page it can
// see and must get the model's bytes, or 20090 when another session holds the shared copy.
//
// Seed: SOWBROOK_TEST_SEED overrides the fixed one; it is printed and traced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "platform/MemoryFile.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using namespace page_test;

// Map, MapMoving and MapExclusive run the manager over a TTestPageStore (the last in exclusive
// mode); only MapMoving lets Step write pages behind the cache's back; Memory and Temporary use
// their own page managers.
enum class StoreKind { Map, MapMoving, MapExclusive, Memory, Temporary };

// Names each store kind for the trace and the test-name suffix; the final empty return is reached
// only for a value outside the enumerators.
std::string KindName(StoreKind kind) {
  switch (kind) {
    case StoreKind::Map:
      return "Map";
    case StoreKind::MapMoving:
      return "MapMoving";
    case StoreKind::MapExclusive:
      return "MapExclusive";
    case StoreKind::Memory:
      return "Memory";
    case StoreKind::Temporary:
      return "Temporary";
  }
  return "";
}

constexpr uint16_t kPageSize = 64;
// RandomSession indexes this with FRng() % 3, so it must hold exactly three session ids.
constexpr int32_t kSessions[] = {1, 2, -2};
constexpr int32_t kSteps = 1000;
// DoAdd adds nothing once committed pages plus pending added pages of all sessions reach this
// count.
constexpr size_t kMostPages = 45;

// One page a session got or added and has not put back yet.
struct Held {
  int32_t PageNo;
  TVLMPage* Page;
  // Decided when the page is taken: true if the model's dirty list of the session held it then, or
  // it was just added.
  bool Private;  // from the session's dirty list
};

// The model of one session's uncommitted state; Check skips a session until it has got, added or
// removed a page (Seen).
struct SessionModel {
  std::map<int32_t, Bytes> Overlay;  // bytes this session changed and has not applied
  std::set<int32_t> DirtyList;       // of those, the ones in its dirty list
  std::set<int32_t> Added;
  std::set<int32_t> Removed;
  std::vector<Held> HeldPages;
  bool Seen = false;

  // Zero here tells DoPut that the last hold has ended; Check expects UseCount to be this plus its
  // own hold.
  int32_t HeldCount(int32_t n) const {
    return static_cast<int32_t>(std::count_if(HeldPages.begin(), HeldPages.end(),
                                              [&](const Held& h) { return h.PageNo == n; }));
  }
  // While true, DoApply and DoCancel expect the manager to refuse, with 10823 and 10821.
  bool HoldsPrivate() const {
    return std::any_of(HeldPages.begin(), HeldPages.end(), [](const Held& h) { return h.Private; });
  }
};

class CacheModel {
 public:
  CacheModel(StoreKind kind, uint32_t seed) : FKind(kind), FRng(seed) {
    if (kind == StoreKind::Memory) {
      FManager = std::make_unique<TVLMMemoryPageManager>(kPageSize);
    } else if (kind == StoreKind::Temporary) {
      // Six pages in memory, the rest in the file.
      FManager = std::make_unique<TVLMTemporaryPageManager>(
          FFiles, [] { return uint64_t{6 * kPageSize * 10}; }, kPageSize);
    } else {
      auto store = std::make_unique<TTestPageStore>(kPageSize);
      FMapStore = store.get();
      FManager = std::make_unique<TVLMPageManager>(std::move(store));
      FManager->SetExclusive(kind == StoreKind::MapExclusive);
    }
  }

  // Stops at the first failing step so that later steps do not pile follow-on failures on it;
  // Finish runs only after a clean run.
  void Run(int32_t steps) {
    for (int32_t step = 0; step < steps; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      Step();
      Check();
      if (testing::Test::HasFatalFailure() || testing::Test::HasFailure()) return;
    }
    Finish();
  }

 private:
  SessionModel& S(int32_t id) { return FSessions[id]; }
  int32_t RandomSession() { return kSessions[FRng() % 3]; }
  template <class C>
  auto Pick(const C& c) {
    auto it = c.begin();
    std::advance(it, static_cast<long>(FRng() % c.size()));
    return *it;
  }

  // A pending removal by any session hides the page from every session and from external writes.
  bool RemovedByAnyone(int32_t n) const {
    for (const auto& [id, s] : FSessions)
      if (s.Removed.count(n)) return true;
    return false;
  }
  // A get of n by a session that does not have n in its own dirty list must then fail with 20090.
  bool HeldSharedByOther(int32_t self, int32_t n) const {
    for (const auto& [id, s] : FSessions)
      if (id != self)
        for (const Held& h : s.HeldPages)
          if (h.PageNo == n && !h.Private) return true;
    return false;
  }
  // The pages a session may read: committed ones and its own changes, none being removed.
  std::vector<int32_t> Visible(int32_t id) {
    std::set<int32_t> pages;
    for (const auto& [n, b] : FCommitted) pages.insert(n);
    for (const auto& [n, b] : S(id).Overlay) pages.insert(n);
    std::vector<int32_t> result;
    for (int32_t n : pages)
      if (!RemovedByAnyone(n)) result.push_back(n);
    return result;
  }
  // What a read of page n by session id must give.
  const Bytes& Expected(int32_t id, int32_t n) {
    auto it = S(id).Overlay.find(n);
    // at() does not throw here because Visible only offers pages that are committed or in the
    // session's overlay.
    return it != S(id).Overlay.end() ? it->second : FCommitted.at(n);
  }

  // op in 0..99 picks the step: 0–27 get, 28–39 modify, 40–61 put, 62–71 add, 72–77 remove, 78–89
  // apply, 90–94 cancel, 95–99 external write (MapMoving) or get. Holding four or more pages turns
  // op < 40 into a put, which caps the holds.
  void Step() {
    const int32_t id = RandomSession();
    SessionModel& s = S(id);
    const uint32_t op = FRng() % 100;
    if (s.HeldPages.size() >= 4 && op < 40) return DoPut(id);
    if (op < 28) return DoGet(id);
    if (op < 40) return DoModify(s);
    if (op < 62) return DoPut(id);
    if (op < 72) return DoAdd(id);
    if (op < 78) return DoRemove(id);
    // A statement usually ends with its pages released.
    if (op < 95 && FRng() % 4 != 0)
      while (!s.HeldPages.empty()) DoPut(id);
    if (op < 90) return DoApply(id);
    if (op < 95) return DoCancel(id);
    if (FKind == StoreKind::MapMoving) return DoExternalWrite();
    return DoGet(id);
  }

  void DoGet(int32_t id) {
    const std::vector<int32_t> pages = Visible(id);
    if (pages.empty()) return;
    const int32_t n = Pick(pages);
    SessionModel& s = S(id);
    s.Seen = true;
    // A page in the session's own dirty list is its private copy, so another session's shared hold
    // does not block it.
    if (!s.DirtyList.count(n) && HeldSharedByOther(id, n)) {
      EXPECT_EQ(RaisedCode([&] { FManager->GetPage(id, n); }), 20090);
      return;
    }
    TVLMPage* page = FManager->GetPage(id, n);
    ASSERT_EQ(page->PageNo, n);
    EXPECT_EQ(PageBytes(*page), Expected(id, n)) << "session " << id << " page " << n;
    s.HeldPages.push_back({n, page, s.DirtyList.count(n) > 0});
  }

  // The changed bytes enter the overlay at once, but the page joins the model's dirty list only in
  // DoPut.
  void DoModify(SessionModel& s) {
    if (s.HeldPages.empty()) return;
    const Held h = Pick(s.HeldPages);
    const Bytes bytes = RandomBytes(FRng, kPageSize);
    SetPageBytes(*h.Page, bytes);
    s.Overlay[h.PageNo] = bytes;
  }

  void DoPut(int32_t id) {
    SessionModel& s = S(id);
    if (s.HeldPages.empty()) return;
    const size_t i = FRng() % s.HeldPages.size();
    const Held h = s.HeldPages[i];
    s.HeldPages.erase(s.HeldPages.begin() + static_cast<long>(i));
    FManager->PutPage(h.Page);
    // Only a released change counts as pending in the dirty list; a page still held elsewhere by
    // this session waits for its last put.
    if (s.HeldCount(h.PageNo) == 0 && s.Overlay.count(h.PageNo)) s.DirtyList.insert(h.PageNo);
  }

  void DoAdd(int32_t id) {
    if (FCommitted.size() + AddedCount() >= kMostPages) return;
    SessionModel& s = S(id);
    s.Seen = true;
    TVLMPage* page = FManager->AddPage(id);
    const int32_t n = page->PageNo;
    // A new page number must differ from every committed page and from every page any session has
    // added.
    EXPECT_EQ(FCommitted.count(n), 0u) << "page " << n << " handed out twice";
    for (const auto& [other, os] : FSessions)
      EXPECT_EQ(os.Added.count(n), 0u) << "page " << n << " added twice";
    EXPECT_TRUE(page->IsDirty);
    // Whatever bytes a new page starts with become the session's overlay, and it is dirty and held
    // privately from the start.
    s.Overlay[n] = PageBytes(*page);
    s.DirtyList.insert(n);
    s.Added.insert(n);
    s.HeldPages.push_back({n, page, true});
  }

  size_t AddedCount() const {
    size_t count = 0;
    for (const auto& [id, s] : FSessions) count += s.Added.size();
    return count;
  }

  void DoRemove(int32_t id) {
    // Pages are freed once the store holds more than the cache keeps, so that eviction runs.
    if (FCommitted.size() < 32) return DoAdd(id);
    std::vector<int32_t> candidates;
    SessionModel& s = S(id);
    // Excludes pages held by any session, this one included, and pages another session changed or
    // removed, so a removal never meets another's pending work.
    auto usedElsewhere = [&](int32_t n) {
      for (const auto& [other, os] : FSessions) {
        if (os.HeldCount(n) > 0) return true;
        if (other != id && (os.Overlay.count(n) || os.Removed.count(n))) return true;
      }
      return false;
    };
    for (const auto& [n, b] : FCommitted)
      if (!usedElsewhere(n) && !s.Removed.count(n)) candidates.push_back(n);
    for (int32_t n : s.Added)
      if (!usedElsewhere(n) && !s.Removed.count(n)) candidates.push_back(n);
    if (candidates.empty()) return;
    const int32_t n = Pick(candidates);
    s.Seen = true;
    FManager->RemovePage(id, n);
    s.Removed.insert(n);
  }

  // The model follows a successful apply: dirty-list bytes become committed and removed pages
  // leave both maps; overlay entries not in the dirty list stay pending.
  void DoApply(int32_t id) {
    SessionModel& s = S(id);
    if (s.HoldsPrivate()) {
      EXPECT_EQ(RaisedCode([&] { FManager->ApplyChanges(id); }), 10823);
      ++FStats.RefusedCommits;
      return;
    }
    FManager->ApplyChanges(id);
    FStats.AppliedPages += static_cast<int32_t>(s.DirtyList.size());
    FStats.RemovedPages += static_cast<int32_t>(s.Removed.size());
    for (int32_t n : s.DirtyList) {
      FCommitted[n] = s.Overlay.at(n);
      s.Overlay.erase(n);
    }
    for (int32_t n : s.Removed) {
      FCommitted.erase(n);
      s.Overlay.erase(n);
    }
    s.DirtyList.clear();
    s.Added.clear();
    s.Removed.clear();
  }

  // Cancelling drops the dirty-list bytes; added pages are in the dirty list from DoAdd, so they
  // leave the overlay too.
  void DoCancel(int32_t id) {
    SessionModel& s = S(id);
    if (s.HoldsPrivate()) {
      EXPECT_EQ(RaisedCode([&] { FManager->CancelChanges(id); }), 10821);
      return;
    }
    FManager->CancelChanges(id);
    FStats.CancelledPages += static_cast<int32_t>(s.DirtyList.size());
    for (int32_t n : s.DirtyList) s.Overlay.erase(n);
    s.DirtyList.clear();
    s.Added.clear();
    s.Removed.clear();
  }

  // Writes straight into the map store, bypassing the manager; the committed model follows, so
  // later reads must give these bytes.
  void DoExternalWrite() {
    std::vector<int32_t> candidates;
    for (const auto& [n, b] : FCommitted)
      if (!RemovedByAnyone(n)) candidates.push_back(n);
    if (candidates.empty()) return;
    const int32_t n = Pick(candidates);
    const Bytes bytes = RandomBytes(FRng, kPageSize);
    FMapStore->ExternalWrite(n, bytes);
    FCommitted[n] = bytes;
    ++FStats.ExternalWrites;
  }

  // Every session reads every page it can see.
  void Check() {
    // Each visible page is read once per session and put back, which must leave the invariants
    // intact as well.
    ASSERT_TRUE(FManager->CheckInvariants());
    for (int32_t id : kSessions) {
      SessionModel& s = S(id);
      if (!s.Seen) continue;
      for (int32_t n : Visible(id)) {
        if (!s.DirtyList.count(n) && HeldSharedByOther(id, n)) {
          EXPECT_EQ(RaisedCode([&] { FManager->GetPage(id, n); }), 20090)
              << "session " << id << " page " << n;
          ++FStats.RefusedReads;
          continue;
        }
        TVLMPage* page = FManager->GetPage(id, n);
        // ADD_FAILURE instead of an assertion lets the page still be put back below.
        if (std::memcmp(page->PageBuffer, Expected(id, n).data(), kPageSize) != 0)
          ADD_FAILURE() << "session " << id << " reads other bytes of page " << n;
        if (page->UseCount != s.HeldCount(n) + 1) ADD_FAILURE() << "use count of page " << n;
        FManager->PutPage(page);
      }
    }
    ASSERT_TRUE(FManager->CheckInvariants());
    // Finish requires this maximum to exceed the cache capacity, so that eviction was reached.
    FStats.MostPages = std::max(FStats.MostPages, static_cast<int32_t>(FCommitted.size()));
    // Only the map kinds set FMapStore, so the stored bytes are compared just for them.
    if (FKind != StoreKind::MapMoving && FKind != StoreKind::Map &&
        FKind != StoreKind::MapExclusive)
      return;
    // The map store holds exactly the committed pages (plus pages added and not yet applied).
    for (const auto& [n, b] : FCommitted)
      EXPECT_EQ(FMapStore->Pages.at(n), b) << "stored page " << n;
  }

  // Everything is released, applied and freed; then Close must find nothing to report.
  void Finish() {
    std::printf(
        "applied %d, removed %d, cancelled %d, refused commits %d, refused reads %d, external "
        "writes %d, "
        "most pages %d\n",
        FStats.AppliedPages, FStats.RemovedPages, FStats.CancelledPages, FStats.RefusedCommits,
        FStats.RefusedReads, FStats.ExternalWrites, FStats.MostPages);
    // The run reached the paths it is meant to test.
    EXPECT_GT(FStats.AppliedPages, 50);
    EXPECT_GT(FStats.RemovedPages, 10);
    EXPECT_GT(FStats.CancelledPages, 10);
    EXPECT_GT(FStats.RefusedCommits, 0);
    EXPECT_GT(FStats.RefusedReads, 0);
    EXPECT_GT(FStats.MostPages, VLMDefaultPageMangerCacheCapactiy);
    // Holds are put back before cancelling, since a held private page would make the cancel fail.
    for (int32_t id : kSessions) {
      SessionModel& s = S(id);
      for (const Held& h : s.HeldPages) FManager->PutPage(h.Page);
      s.HeldPages.clear();
      FManager->CancelChanges(id);
    }
    // With every change cancelled, session 1 can remove every committed page; the apply must leave
    // the store empty and Close must leave no temporary file open.
    for (const auto& [n, b] : FCommitted) FManager->RemovePage(1, n);
    FManager->ApplyChanges(1);
    EXPECT_EQ(FManager->GetPageCount(), 0);
    EXPECT_NO_THROW(FManager->Close());
    EXPECT_EQ(FFiles.OpenTemporaryCount(), 0);
  }

  struct Stats {
    int32_t AppliedPages = 0, RemovedPages = 0, CancelledPages = 0, RefusedCommits = 0,
            RefusedReads = 0, ExternalWrites = 0, MostPages = 0;
  };

  StoreKind FKind;
  Stats FStats;
  std::mt19937 FRng;
  TMemoryFileSystem FFiles;
  TTestPageStore* FMapStore = nullptr;
  std::unique_ptr<TVLMPageManager> FManager;
  std::map<int32_t, Bytes> FCommitted;
  std::map<int32_t, SessionModel> FSessions;
};

class PageCacheModel : public testing::TestWithParam<StoreKind> {};

TEST_P(PageCacheModel, RandomSessionsAgreeWithTheModel) {
  // The fixed seed is used unless the environment variable named in the header overrides it.
  const uint32_t seed = ModelSeed(20261210);
  SCOPED_TRACE(testing::Message() << "seed " << seed << " store " << KindName(GetParam()));
  CacheModel model(GetParam(), seed);
  model.Run(kSteps);
}

// Runs the same model once per store kind, the test name taking the kind's name.
INSTANTIATE_TEST_SUITE_P(Stores, PageCacheModel,
                         testing::Values(StoreKind::Map, StoreKind::MapMoving,
                                         StoreKind::MapExclusive, StoreKind::Memory,
                                         StoreKind::Temporary),
                         [](const testing::TestParamInfo<StoreKind>& info) {
                           return KindName(info.param);
                         });

}  // namespace
