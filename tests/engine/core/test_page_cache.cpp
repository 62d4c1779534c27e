// The page cache: acquisition and release, eviction, the use-count errors, synchronisation with
// a store whose state moves, and apply and cancel, including their failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/VLMPage.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using namespace page_test;

// A cache over a store that already holds `count` pages, page i filled with byte i.
struct SeededCache : TestCache {
  explicit SeededCache(int32_t count) {
    for (int32_t i = 0; i < count; ++i) Store->Pages[i] = Bytes(64, static_cast<uint8_t>(i));
    Store->NextPageNo = count;
  }
  Bytes Read(int32_t session, int32_t n) {
    TVLMPage* page = Manager->GetPage(session, n);
    Bytes b = PageBytes(*page);
    Manager->PutPage(page);
    return b;
  }
  void Change(int32_t session, int32_t n, uint8_t fill) {
    TVLMPage* page = Manager->GetPage(session, n);
    SetPageBytes(*page, Bytes(64, fill));
    Manager->PutPage(page);
  }
  int32_t SharedCopies(int32_t n) const {
    int32_t copies = 0;
    for (int32_t i = 0; i < Manager->SharedList().Count(); ++i)
      copies += Manager->SharedList()[i]->PageNo == n;
    return copies;
  }
};

TEST(PageCache, SameSessionGetsTheSameObjectTwice) {
  SeededCache cache(1);
  TVLMPage* a = cache.Manager->GetPage(1, 0);
  TVLMPage* b = cache.Manager->GetPage(1, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->UseCount, 2);
  EXPECT_EQ(a->SessionID(), 1);
  cache.Manager->PutPage(a);
  cache.Manager->SetCacheCapacity(0);
  cache.Manager->PutPage(a);  // only now can it be evicted
  EXPECT_EQ(cache.Manager->SharedList().Count(), 0);
  EXPECT_EQ(cache.Store->ReadCount, 1);
}

TEST(PageCache, PageHeldByAnotherSessionIsRefused) {
  SeededCache cache(1);
  TVLMPage* page = cache.Manager->GetPage(1, 0);
  ExpectVLMError([&] { cache.Manager->GetPage(2, 0); }, 20090, "Page is used by other session");
  EXPECT_EQ(page->UseCount, 1);
  EXPECT_EQ(page->SessionID(), 1);
  cache.Manager->PutPage(page);
  EXPECT_EQ(cache.Read(2, 0), Bytes(64, 0));
  EXPECT_TRUE(cache.Manager->CheckInvariants());
}

TEST(PageCache, ChangesStayPrivateUntilApplied) {
  SeededCache cache(2);
  cache.Change(1, 0, 0xAA);
  EXPECT_EQ(cache.Read(1, 0), Bytes(64, 0xAA));
  EXPECT_EQ(cache.Read(2, 0), Bytes(64, 0));
  ASSERT_NE(cache.Manager->DirtyList(1), nullptr);
  EXPECT_EQ(cache.Manager->DirtyList(1)->Count(), 1);
  EXPECT_TRUE(cache.Manager->CheckInvariants());
  cache.Manager->ApplyChanges(1);
  EXPECT_EQ(cache.Read(2, 0), Bytes(64, 0xAA));
  EXPECT_EQ(cache.Store->Pages[0], Bytes(64, 0xAA));
}

TEST(PageCache, EvictionAtCapacitySkipsPagesInUse) {
  SeededCache cache(40);
  ASSERT_EQ(cache.Manager->CacheCapacity(), 30);
  TVLMPage* held0 = cache.Manager->GetPage(1, 0);
  TVLMPage* held1 = cache.Manager->GetPage(2, 1);
  for (int32_t n = 2; n < 32; ++n) cache.Read(1, n);  // 32 objects: the walk must free two
  const TVLMPageList& shared = cache.Manager->SharedList();
  EXPECT_EQ(shared.Count(), 30);
  EXPECT_EQ(shared[0], held0);
  EXPECT_EQ(shared[1], held1);
  EXPECT_EQ(shared.Find(2), nullptr);  // the least recently released unused pages went
  EXPECT_EQ(shared.Find(3), nullptr);
  EXPECT_NE(shared.Find(4), nullptr);
  // Releasing a page re-appends it: it becomes the most recent.
  cache.Manager->PutPage(held0);
  EXPECT_EQ(shared[shared.Count() - 1], held0);
  EXPECT_EQ(shared.Count(), 30);
  cache.Manager->PutPage(held1);
  EXPECT_EQ(shared.Count(), 30);
  cache.Read(1, 32);  // one more: the head (page 4) goes, the released pages stay
  EXPECT_EQ(shared.Count(), 30);
  EXPECT_EQ(shared.Find(4), nullptr);
  EXPECT_NE(shared.Find(0), nullptr);
}

TEST(PageCache, ListStaysAboveCapacityWhenEveryPageIsInUse) {
  SeededCache cache(33);
  std::vector<TVLMPage*> held;
  for (int32_t n = 0; n < 33; ++n) held.push_back(cache.Manager->GetPage(1, n));
  held.push_back(cache.Manager->GetPage(1, 0));
  cache.Manager->PutPage(held.back());  // use count 2 -> 1: a trim finds nothing to free
  EXPECT_EQ(cache.Manager->SharedList().Count(), 33);
  for (int32_t n = 0; n < 33; ++n) cache.Manager->PutPage(held[static_cast<size_t>(n)]);
  EXPECT_EQ(cache.Manager->SharedList().Count(), 30);
}

TEST(PageCache, UseCountErrors) {
  SeededCache cache(1);
  TVLMPage* page = cache.Manager->GetPage(1, 0);
  cache.Manager->PutPage(page);
  ExpectVLMError([&] { cache.Manager->PutPage(page); }, 10665,
                 "Error - invalid use count = -1, pageNo = 0");
  EXPECT_EQ(page->UseCount, 0);  // not left negative
  EXPECT_TRUE(cache.Manager->CheckInvariants());

  TVLMPage stray(*cache.Manager);  // a page no list holds
  stray.PageNo = 5;
  stray.UseCount = 1;
  ExpectVLMError([&] { cache.Manager->PutPage(&stray); }, 20040,
                 "Used page was released too early");
  stray.PageNo = -1;
  ExpectVLMError([&] { cache.Manager->PutPage(&stray); }, 20065, "Invalid page number");

  // A page of another cache is not in this cache's lists.
  SeededCache other(1);
  TVLMPage* foreign = other.Manager->GetPage(1, 0);
  EXPECT_EQ(RaisedCode([&] { cache.Manager->PutPage(foreign); }), 0);  // its own list names it
  EXPECT_EQ(foreign->UseCount, 0);
}

TEST(PageCache, AddPageWithoutNumberRaises20064) {
  struct NoNumberStore : TTestPageStore {
    void InternalAddPage(TVLMPage&) override {}
  };
  TVLMPageManager manager(std::make_unique<NoNumberStore>());
  ExpectVLMError([&] { manager.AddPage(1); }, 20064, "Invalid page number");
  EXPECT_FALSE(manager.HasPendingChanges());
}

TEST(PageCache, ResynchronisesWhenTheStoreStateMoves) {
  SeededCache cache(1);
  EXPECT_EQ(cache.Read(1, 0), Bytes(64, 0));
  cache.Store->ExternalWrite(0, Bytes(64, 5));
  EXPECT_EQ(cache.Read(1, 0), Bytes(64, 5));
  EXPECT_EQ(cache.Store->ReadCount, 2);
  EXPECT_EQ(cache.Read(2, 0), Bytes(64, 5));  // state unchanged since: no read
  EXPECT_EQ(cache.Store->ReadCount, 2);
}

// A commit of the cache's own moves the state by one from the state it saw last: its other
// clean pages still hold the stored bytes and are not read again. One that lands after another
// writer's move the cache has not seen moves it by two: the pages are read again.
TEST(PageCache, OwnCommitsKeepCleanPagesCurrentButNotAfterAnotherWritersUnseenMove) {
  SeededCache cache(3);
  for (int32_t n = 0; n < 3; ++n) cache.Read(1, n);
  cache.Change(1, 2, 0x21);
  cache.Manager->ApplyChanges(1);
  int32_t reads = cache.Store->ReadCount;
  EXPECT_EQ(cache.Read(1, 0), Bytes(64, 0));
  EXPECT_EQ(cache.Read(2, 1), Bytes(64, 1));
  EXPECT_EQ(cache.Read(1, 2), Bytes(64, 0x21));
  EXPECT_EQ(cache.Store->ReadCount, reads) << "nothing is read again after an own commit";

  // The commit adds a page: it looks at no page the other writer may have changed first.
  cache.Store->ExternalWrite(0, Bytes(64, 5));
  AddCommitted(*cache.Manager, 0x33);
  reads = cache.Store->ReadCount;
  EXPECT_EQ(cache.Read(1, 0), Bytes(64, 5));
  EXPECT_EQ(cache.Read(1, 1), Bytes(64, 1));
  EXPECT_EQ(cache.Read(1, 2), Bytes(64, 0x21));
  EXPECT_EQ(cache.Store->ReadCount, reads + 3) << "the pages are read again";
}

TEST(PageCache, ExclusiveCacheNeverResynchronises) {
  SeededCache cache(1);
  cache.Manager->SetExclusive(true);
  EXPECT_EQ(cache.Read(1, 0), Bytes(64, 0));
  cache.Store->ExternalWrite(0, Bytes(64, 5));
  EXPECT_EQ(cache.Read(1, 0), Bytes(64, 0));
  EXPECT_EQ(cache.Store->ReadCount, 1);
}

TEST(PageCache, PredicateDecidesWhetherToResynchronise) {
  SeededCache cache(1);
  cache.Read(1, 0);
  const uint32_t stamp = cache.Manager->SharedList()[0]->StateStamp();
  cache.Store->ExternalWrite(0, Bytes(64, 5));
  uint32_t seen = 0;
  TVLMPage* page = cache.Manager->GetPage(1, 0, [&](uint32_t s) {
    seen = s;
    return false;
  });
  EXPECT_EQ(seen, stamp);
  EXPECT_EQ(PageBytes(*page), Bytes(64, 0));
  cache.Manager->PutPage(page);
  page = cache.Manager->GetPage(1, 0, [](uint32_t) { return true; });
  EXPECT_EQ(PageBytes(*page), Bytes(64, 5));
  cache.Manager->PutPage(page);
}

TEST(PageCache, PageBeingChangedIsNotReadAgainUnderItsHolder) {
  SeededCache cache(1);
  TVLMPage* page = cache.Manager->GetPage(1, 0);
  SetPageBytes(*page, Bytes(64, 0x77));
  cache.Store->ExternalWrite(0, Bytes(64, 5));
  TVLMPage* again = cache.Manager->GetPage(1, 0);
  EXPECT_EQ(PageBytes(*again), Bytes(64, 0x77));
  cache.Manager->PutPage(again);
  cache.Manager->PutPage(page);
  EXPECT_EQ(cache.Read(1, 0), Bytes(64, 0x77));
}

// After a commit the cache holds one shared object per page number, carrying the committed
// bytes, whatever copies other sessions read meanwhile; also when exclusive (no re-read).
TEST(PageCache, ApplyLeavesOneSharedCopyWithTheCommittedBytes) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive);
    SeededCache cache(1);
    cache.Manager->SetExclusive(exclusive);
    cache.Change(1, 0, 0xA1);
    EXPECT_EQ(cache.Read(2, 0), Bytes(64, 0));  // session 2 caches the old bytes
    cache.Manager->ApplyChanges(1);
    EXPECT_EQ(cache.SharedCopies(0), 1);
    EXPECT_EQ(cache.Read(2, 0), Bytes(64, 0xA1));
    EXPECT_EQ(cache.Read(3, 0), Bytes(64, 0xA1));
    EXPECT_TRUE(cache.Manager->CheckInvariants());
  }
}

TEST(PageCache, ApplyRefreshesACleanCopyHeldByAnotherSession) {
  SeededCache cache(1);
  cache.Manager->SetExclusive(true);
  cache.Change(1, 0, 0xA1);
  TVLMPage* held = cache.Manager->GetPage(2, 0);
  cache.Manager->ApplyChanges(1);
  EXPECT_EQ(cache.SharedCopies(0), 1);
  EXPECT_EQ(PageBytes(*held), Bytes(64, 0xA1));
  cache.Manager->PutPage(held);
  EXPECT_EQ(cache.Read(3, 0), Bytes(64, 0xA1));
}

TEST(PageCache, ApplyLeavesACopyBeingChangedByAnotherSessionToItsHolder) {
  SeededCache cache(1);
  cache.Change(1, 0, 0xA1);
  TVLMPage* held = cache.Manager->GetPage(2, 0);
  SetPageBytes(*held, Bytes(64, 0xB2));
  cache.Manager->ApplyChanges(1);
  EXPECT_EQ(PageBytes(*held), Bytes(64, 0xB2));
  cache.Manager->PutPage(held);
  EXPECT_EQ(cache.SharedCopies(0), 0);
  EXPECT_EQ(cache.Read(3, 0), Bytes(64, 0xA1));
  EXPECT_EQ(cache.Read(2, 0), Bytes(64, 0xB2));
  cache.Manager->ApplyChanges(2);
  EXPECT_EQ(cache.Read(3, 0), Bytes(64, 0xB2));
  EXPECT_TRUE(cache.Manager->CheckInvariants());
}

TEST(PageCache, ApplyChecksEveryPageBeforeTheFirstWrite) {
  SeededCache cache(3);
  for (int32_t n = 0; n < 3; ++n) cache.Change(1, n, 0x10);
  {
    TVLMPage* last = cache.Manager->GetPage(1, 2);  // the last dirty page is in use
    ExpectVLMError([&] { cache.Manager->ApplyChanges(1); }, 10823,
                   "Cannot remove used page, pageNo = 2, UseCount = 1");
    cache.Manager->PutPage(last);
  }
  {
    TVLMPage* middle = cache.Manager->GetPage(1, 1);  // a clean page in the dirty list
    middle->IsDirty = false;
    cache.Manager->PutPage(middle);
    ExpectVLMError([&] { cache.Manager->ApplyChanges(1); }, 10822, "Page is not dirty, pageNo = 1");
    middle->IsDirty = true;
  }
  SeededCache removing(2);
  removing.Change(1, 0, 0x10);
  removing.Manager->RemovePage(1, 1);
  TVLMPage* reader = removing.Manager->GetPage(2, 1);  // a removed page in use
  ExpectVLMError([&] { removing.Manager->ApplyChanges(1); }, 10823,
                 "Cannot remove used page, pageNo = 1, UseCount = 1");
  removing.Manager->PutPage(reader);
  EXPECT_EQ(removing.Store->WriteCount, 0);
  EXPECT_EQ(removing.Store->Pages.count(1), 1u);

  EXPECT_EQ(cache.Store->WriteCount, 0);
  EXPECT_EQ(cache.Store->Pages[0], Bytes(64, 0));
  EXPECT_EQ(cache.Store->State, 1u);  // the state did not move either
  EXPECT_EQ(cache.Manager->DirtyList(1)->Count(), 3);
  cache.Manager->ApplyChanges(1);
  EXPECT_EQ(cache.Store->WriteCount, 3);
}

TEST(PageCache, FailedWriteLeavesTheStoreAsItWas) {
  SeededCache cache(4);
  for (int32_t n = 0; n < 3; ++n) cache.Change(1, n, 0x20);
  cache.Manager->RemovePage(1, 3);
  TVLMPage* added = cache.Manager->AddPage(1);
  const int32_t addedNo = added->PageNo;
  cache.Manager->PutPage(added);
  cache.Store->FailWriteIn = 2;
  try {
    cache.Manager->ApplyChanges(1);
    FAIL() << "expected 11961";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 11961);
    EXPECT_NE(e.Message().find("not applied: writing pageNo = 1 failed, the store is as it was"),
              std::string::npos)
        << e.Message();
    EXPECT_NE(e.Message().find("write failed (planned fault)"), std::string::npos);
  }
  // Page 0 has its stored bytes back; nothing was freed; the changes are still pending, and
  // cancelling them frees the added page.
  EXPECT_EQ(cache.Store->Pages[0], Bytes(64, 0));
  EXPECT_EQ(cache.Store->Pages[1], Bytes(64, 1));
  EXPECT_EQ(cache.Store->Pages.count(3), 1u);
  EXPECT_EQ(cache.Store->Pages.count(addedNo), 1u);
  EXPECT_TRUE(cache.Manager->HasPendingChanges());
  EXPECT_TRUE(cache.Manager->CheckInvariants());
  cache.Manager->CancelChanges(1);
  EXPECT_EQ(cache.Store->Pages.count(addedNo), 0u);
  EXPECT_TRUE(cache.Manager->CheckInvariants());
  for (int32_t n = 0; n < 3; ++n) EXPECT_EQ(cache.Read(2, n), cache.Store->Pages[n]);
  EXPECT_EQ(cache.Read(1, 1), Bytes(64, 1));
  cache.Change(1, 1, 0x30);  // the cache keeps working
  cache.Manager->ApplyChanges(1);
  EXPECT_EQ(cache.Store->Pages[1], Bytes(64, 0x30));
}

TEST(PageCache, CancelDropsChangesFreesAddedPagesAndKeepsRemovedOnes) {
  SeededCache cache(2);
  cache.Change(1, 0, 0x40);
  cache.Manager->RemovePage(1, 1);
  TVLMPage* added = cache.Manager->AddPage(1);
  const int32_t addedNo = added->PageNo;
  ExpectVLMError([&] { cache.Manager->CancelChanges(1); }, 10821,
                 "Cannot remove used page, pageNo = " + std::to_string(addedNo) + ", UseCount = 1");
  EXPECT_EQ(cache.Store->Pages.count(addedNo), 1u);  // checked before anything was freed
  cache.Manager->PutPage(added);
  TVLMPage* page = cache.Manager->GetPage(1, 0);
  page->IsDirty = false;
  cache.Manager->PutPage(page);
  ExpectVLMError([&] { cache.Manager->CancelChanges(1); }, 10820, "Page is not dirty, pageNo = 0");
  page->IsDirty = true;
  cache.Manager->CancelChanges(1);
  EXPECT_EQ(cache.Store->Pages.count(addedNo), 0u);
  EXPECT_EQ(cache.Store->Pages.count(1), 1u);
  EXPECT_EQ(cache.Read(1, 0), Bytes(64, 0));
  EXPECT_FALSE(cache.Manager->HasPendingChanges());
  EXPECT_TRUE(cache.Manager->CheckInvariants());
}

TEST(PageCache, ApplyFreesRemovedPagesAndMovesTheStateForKnownSessionsOnly) {
  SeededCache cache(2);
  cache.Manager->ApplyChanges(7);  // never seen: nothing happens
  EXPECT_EQ(cache.Store->State, 1u);
  cache.Read(1, 1);
  cache.Manager->ApplyChanges(1);  // seen, nothing to do: the state still moves
  EXPECT_EQ(cache.Store->State, 2u);
  cache.Manager->RemovePage(1, 1);
  cache.Manager->RemovePage(1, 1);  // noted once
  cache.Manager->ApplyChanges(1);
  EXPECT_EQ(cache.Store->Pages.count(1), 0u);
  EXPECT_EQ(cache.SharedCopies(1), 0);
  EXPECT_EQ(cache.Store->State, 3u);
}

TEST(PageCache, CloseReportsUncommittedPagesAndTheDestructorDoesNot) {
  {
    SeededCache cache(1);
    cache.Change(1, 0, 1);
    ExpectVLMError([&] { cache.Manager->Close(); }, 20097,
                   "Cannot free not commited pages, page manager classname = TVLMPageManager");
    cache.Manager->ApplyChanges(1);
    cache.Manager->Close();
  }
  SeededCache cache(1);
  cache.Change(1, 0, 1);
  cache.Manager.reset();  // pending changes are dropped quietly
}

TEST(PageCache, CloseRefusesWhileAPageIsInUse) {
  SeededCache cache(1);
  TVLMPage* page = cache.Manager->GetPage(1, 0);
  ExpectVLMError([&] { cache.Manager->Close(); }, 11956,
                 "Cannot remove used page, pageNo = 0, UseCount = 1");
  cache.Manager->PutPage(page);
  cache.Manager->Close();
  EXPECT_EQ(cache.Manager->SharedList().Count(), 0);
}

// A store that enters the cache's lock again from inside a cache operation, as the disk store
// does when it reads its header state.
TEST(PageCache, StoreMayEnterTheCacheLockAgain) {
  struct ReentrantStore : TTestPageStore {
    TVLMPageManager* Manager = nullptr;
    uint32_t GetState() override {
      Manager->Lock();
      const uint32_t state = Manager->GetPageCount() >= 0 ? State : 0;
      Manager->Unlock();
      return state;
    }
  };
  auto owned = std::make_unique<ReentrantStore>();
  ReentrantStore* store = owned.get();
  TVLMPageManager manager(std::move(owned));
  store->Manager = &manager;
  TVLMPage* page = manager.AddPage(1);
  manager.PutPage(page);
  manager.ApplyChanges(1);
  store->ExternalWrite(0, Bytes(64, 3));
  page = manager.GetPage(2, 0);
  EXPECT_EQ(PageBytes(*page), Bytes(64, 3));
  manager.PutPage(page);
}

}  // namespace
