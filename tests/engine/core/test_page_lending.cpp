// Pages handed out without copying: a page lent by the memory store shares the stored bytes
// until its holder makes it its own copy, so that a change never reaches the store before the
// session applies it and a cancel leaves the stored bytes as they were; applying lets the store
// take the written buffer over unless another holder is lent that page; callers that did not
// ask for a lent page always get their own copy. The change stamp that remembered positions
// rely on, and the page-number index of the cache's lists (a model test).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/core/VLMPage.h"
#include "platform/MemoryFile.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using namespace page_test;

constexpr bool kLend = true;
constexpr int32_t kOther = 7;  // a second session

// A page of the memory store committed with `fill`; its number.
int32_t Committed(TVLMMemoryPageManager& m, uint8_t fill) {
  return AddCommitted(m, fill);
}

TEST(PageLending, ALentPageSharesTheStoredBytesUntilItsHolderChangesIt) {
  TVLMMemoryPageManager m(256);
  const int32_t n = Committed(m, 0x11);
  const uint8_t* stored = m.MemoryStore().StoredPage(n);

  TVLMPage* page = m.GetPage(kSession, n, {}, kLend);
  EXPECT_EQ(page->PageBuffer, stored);
  EXPECT_FALSE(page->OwnBuffer);
  // The holder makes it its own copy before it changes it: the store keeps its bytes.
  m.OwnPageBuffer(*page);
  EXPECT_TRUE(page->OwnBuffer);
  EXPECT_NE(page->PageBuffer, stored);
  EXPECT_EQ(PageBytes(*page), Bytes(256, 0x11));
  SetPageBytes(*page, Bytes(256, 0x22));
  m.PutPage(page);
  EXPECT_EQ(Bytes(stored, stored + 256), Bytes(256, 0x11));
  EXPECT_TRUE(m.CheckInvariants());

  // A cancel drops the change; the next reader is lent the stored bytes again.
  m.CancelChanges(kSession);
  page = m.GetPage(kSession, n, {}, kLend);
  EXPECT_EQ(page->PageBuffer, m.MemoryStore().StoredPage(n));
  EXPECT_EQ(PageBytes(*page), Bytes(256, 0x11));
  m.PutPage(page);
  EXPECT_TRUE(m.CheckInvariants());
}

TEST(PageLending, ApplyTakesTheWrittenBufferOverAndTheOldOneServesTheNextCopy) {
  TVLMMemoryPageManager m(256);
  const int32_t a = Committed(m, 0x11);
  const int32_t b = Committed(m, 0x33);
  const uint8_t* before = m.MemoryStore().StoredPage(a);

  TVLMPage* page = m.GetPage(kSession, a, {}, kLend);
  m.OwnPageBuffer(*page);
  const uint8_t* copy = page->PageBuffer;
  SetPageBytes(*page, Bytes(256, 0x22));
  m.PutPage(page);
  m.ApplyChanges(kSession);
  // The store holds the page's buffer now, and the page (back in the shared list) is lent it.
  EXPECT_EQ(m.MemoryStore().StoredPage(a), copy);
  const TVLMPage* shared = m.SharedList().Find(a);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->PageBuffer, copy);
  EXPECT_FALSE(shared->OwnBuffer);

  // The buffer the store gave back is the next copy's.
  page = m.GetPage(kSession, b, {}, kLend);
  m.OwnPageBuffer(*page);
  EXPECT_EQ(page->PageBuffer, before);
  EXPECT_EQ(PageBytes(*page), Bytes(256, 0x33));
  m.PutPage(page);
  EXPECT_EQ(ReadPage(m, a), Bytes(256, 0x22));
  EXPECT_TRUE(m.CheckInvariants());
}

// A holder about to take bytes out of a run on a lent page has the copy made with the rest of
// the run moved down: the page then holds what the copy followed by the move would hold, byte
// for byte (the bytes past the run's new end included: saved pages must not change), and the
// store keeps its bytes. A page that owns its buffer is left to the holder.
TEST(PageLending, ACopyThatTakesBytesOutOfARunHoldsWhatCopyAndMoveWouldHold) {
  struct TCase {
    size_t From, Count, End;
  };
  const TCase cases[] = {
      {0, 4, 100},     // at the start of the page
      {40, 8, 120},    // inside the run
      {92, 8, 100},    // the last bytes of the run: nothing moves
      {200, 16, 256},  // a run to the page's end
      {0, 256, 256},   // the whole page
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "from " << c.From << ", count " << c.Count << ", end " << c.End);
    TVLMMemoryPageManager m(256);
    const int32_t n = Committed(m, 0);
    Bytes stored(256);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 7 + 3);
    TVLMPage* page = m.GetPage(kSession, n);
    SetPageBytes(*page, stored);
    m.PutPage(page);
    m.ApplyChanges(kSession);

    Bytes expected = stored;
    std::memmove(expected.data() + c.From, expected.data() + c.From + c.Count,
                 c.End - c.From - c.Count);
    page = m.GetPage(kSession, n, {}, kLend);
    ASSERT_FALSE(page->OwnBuffer);
    EXPECT_TRUE(m.OwnPageBufferRemoving(*page, c.From, c.Count, c.End));
    EXPECT_TRUE(page->OwnBuffer);
    EXPECT_EQ(PageBytes(*page), expected);
    const uint8_t* storedBytes = m.MemoryStore().StoredPage(n);
    EXPECT_EQ(Bytes(storedBytes, storedBytes + 256), stored);
    // Owned now: the holder moves the bytes itself.
    EXPECT_FALSE(m.OwnPageBufferRemoving(*page, c.From, c.Count, c.End));
    EXPECT_EQ(PageBytes(*page), expected);
    page->IsDirty = true;
    m.PutPage(page);
    m.ApplyChanges(kSession);
    EXPECT_EQ(ReadPage(m, n), expected);
    EXPECT_TRUE(m.CheckInvariants());
  }
}

TEST(PageLending, ACallerThatDidNotAskForALentPageGetsItsOwnCopy) {
  TVLMMemoryPageManager m(256);
  const int32_t n = Committed(m, 0x11);
  // A lent copy stays in the cache ...
  m.PutPage(m.GetPage(kSession, n, {}, kLend));
  ASSERT_FALSE(m.SharedList().Find(n)->OwnBuffer);
  // ... and a plain GetPage gets it as its own copy, which it may change in place.
  TVLMPage* page = m.GetPage(kSession, n);
  EXPECT_TRUE(page->OwnBuffer);
  EXPECT_NE(page->PageBuffer, m.MemoryStore().StoredPage(n));
  SetPageBytes(*page, Bytes(256, 0x44));
  m.PutPage(page);
  EXPECT_EQ(Bytes(m.MemoryStore().StoredPage(n), m.MemoryStore().StoredPage(n) + 256),
            Bytes(256, 0x11));
  m.CancelChanges(kSession);
  EXPECT_EQ(ReadPage(m, n), Bytes(256, 0x11));
}

TEST(PageLending, APageMarkedChangedWhileLentGetsItsOwnCopyWhenReleased) {
  TVLMMemoryPageManager m(256);
  const int32_t n = Committed(m, 0x11);
  TVLMPage* page = m.GetPage(kSession, n, {}, kLend);
  page->IsDirty = true;  // marked without a change: the dirty list holds copies only
  m.PutPage(page);
  const TVLMPageList* dirty = m.DirtyList(kSession);
  ASSERT_NE(dirty, nullptr);
  ASSERT_EQ(dirty->Count(), 1);
  EXPECT_TRUE(dirty->First()->OwnBuffer);
  EXPECT_TRUE(m.CheckInvariants());
  m.ApplyChanges(kSession);
  EXPECT_EQ(ReadPage(m, n), Bytes(256, 0x11));
}

// Another session holds the page lent while a session applies its change of it: the store's
// buffer is written in place (the holder sees the applied bytes, as a held clean copy gets
// them), never taken away from under the holder.
TEST(PageLending, ApplyWritesInPlaceWhileAnotherSessionIsLentThePage) {
  TVLMMemoryPageManager m(256);
  const int32_t n = Committed(m, 0x11);
  const uint8_t* stored = m.MemoryStore().StoredPage(n);
  TVLMPage* changed = m.GetPage(kSession, n, {}, kLend);
  m.OwnPageBuffer(*changed);
  SetPageBytes(*changed, Bytes(256, 0x22));
  m.PutPage(changed);  // now in the session's dirty list
  TVLMPage* held = m.GetPage(kOther, n, {}, kLend);
  EXPECT_EQ(held->PageBuffer, stored);
  EXPECT_EQ(PageBytes(*held), Bytes(256, 0x11));  // the other session reads the applied bytes
  m.ApplyChanges(kSession);
  EXPECT_EQ(m.MemoryStore().StoredPage(n), stored);
  EXPECT_EQ(held->PageBuffer, stored);
  EXPECT_EQ(PageBytes(*held), Bytes(256, 0x22));
  m.PutPage(held);
  EXPECT_TRUE(m.CheckInvariants());
  EXPECT_EQ(ReadPage(m, n), Bytes(256, 0x22));
}

TEST(PageLending, TheTemporaryStoreLendsItsMemoryPagesButNotItsFilePages) {
  TMemoryFileSystem files;
  TVLMTemporaryPageManager m(files, [] { return uint64_t{10} * 4096 * 2; });  // 2 in memory
  const int32_t inMemory = AddCommitted(m, 0x11);
  AddCommitted(m, 0x22);
  const int32_t inFile = AddCommitted(m, 0x33);
  ASSERT_GE(inFile, m.TemporaryStore().MemoryPageLimit());
  // Its commits wrote copies (a store over a file may fail a write, so nothing is taken
  // over): drop the cached copies so that the store is asked.
  m.SetCacheCapacity(0);
  m.PutPage(m.GetPage(kSession, inFile));
  m.SetCacheCapacity(VLMDefaultPageMangerCacheCapactiy);
  TVLMPage* lent = m.GetPage(kSession, inMemory, {}, kLend);
  TVLMPage* read = m.GetPage(kSession, inFile, {}, kLend);
  EXPECT_FALSE(lent->OwnBuffer);
  EXPECT_TRUE(read->OwnBuffer);
  EXPECT_EQ(PageBytes(*read), Bytes(4096, 0x33));
  m.OwnPageBuffer(*lent);
  SetPageBytes(*lent, Bytes(4096, 0x44));
  m.PutPage(lent);
  m.PutPage(read);
  m.CancelChanges(kSession);
  EXPECT_EQ(ReadPage(m, inMemory), Bytes(4096, 0x11));
  EXPECT_TRUE(m.CheckInvariants());
}

// Whether `action` moves the cache's stamp that `stamp` reads.
template <class TAction>
bool Moves(uint64_t (TVLMPageManager::*stamp)() const, const TVLMPageManager& m,
           const TAction& action) {
  const uint64_t before = (m.*stamp)();
  action();
  return (m.*stamp)() != before;
}

// Every event that can change what a session reads moves the stamp on; reading does not.
TEST(PageLending, TheChangeStampMovesWithEveryChangeAndOnlyThen) {
  TestCache cache;
  TVLMPageManager& m = *cache.Manager;
  const int32_t n = cache.Committed(0x11);
  auto moves = [&](const auto& action) { return Moves(&TVLMPageManager::ChangeStamp, m, action); };
  EXPECT_FALSE(moves([&] { m.PutPage(m.GetPage(kSession, n)); }));
  EXPECT_FALSE(moves([&] { m.PutPage(m.GetPage(kSession, n, {}, kLend)); }));
  EXPECT_FALSE(moves([&] { m.GetState(); }));
  TVLMPage* added = nullptr;
  EXPECT_TRUE(moves([&] { added = m.AddPage(kSession); }));
  EXPECT_TRUE(moves([&] { m.PutPage(added); }));  // released as changed
  EXPECT_TRUE(moves([&] { m.CancelChanges(kSession); }));
  EXPECT_TRUE(moves([&] {
    TVLMPage* page = m.GetPage(kSession, n);
    SetPageBytes(*page, Bytes(64, 0x22));
    m.PutPage(page);
  }));
  EXPECT_TRUE(moves([&] { m.ApplyChanges(kSession); }));
  EXPECT_TRUE(moves([&] { m.RemovePage(kSession, n); }));
  EXPECT_TRUE(moves([&] { m.ApplyChanges(kSession); }));
  // Another process wrote the store: the stamp moves when the cache sees the new state.
  const int32_t k = cache.Committed(0x55);
  m.GetState();
  cache.Store->ExternalWrite(k, Bytes(64, 0x66));
  EXPECT_TRUE(moves([&] { m.GetState(); }));
  EXPECT_FALSE(moves([&] { m.GetState(); }));
}

// The outside-change stamp moves only with what a session's holders did not do themselves
// (apply, cancel, a new store state, close), and a page is in its session's dirty list exactly
// from its changed release until its session applies or cancels.
TEST(PageLending, TheOutsideChangeStampIgnoresHoldersOwnChanges) {
  TestCache cache;
  TVLMPageManager& m = *cache.Manager;
  const int32_t n = cache.Committed(0x11);
  auto moves = [&](const auto& action) {
    return Moves(&TVLMPageManager::OutsideChangeStamp, m, action);
  };
  auto inDirtyList = [&](int32_t pageNo) {
    TVLMPage* page = m.GetPage(kSession, pageNo);
    const bool result = m.InDirtyList(*page);
    m.PutPage(page);
    return result;
  };
  EXPECT_FALSE(moves([&] { m.PutPage(m.GetPage(kSession, n)); }));
  EXPECT_FALSE(inDirtyList(n));
  TVLMPage* added = nullptr;
  EXPECT_FALSE(moves([&] { added = m.AddPage(kSession); }));
  EXPECT_TRUE(m.InDirtyList(*added));
  const int32_t addedNo = added->PageNo;
  EXPECT_FALSE(moves([&] { m.PutPage(added); }));
  EXPECT_FALSE(moves([&] {
    TVLMPage* page = m.GetPage(kSession, n);
    EXPECT_FALSE(m.InDirtyList(*page));  // changed, not yet released
    SetPageBytes(*page, Bytes(64, 0x22));
    m.PutPage(page);
  }));
  EXPECT_TRUE(inDirtyList(n));
  EXPECT_TRUE(inDirtyList(addedNo));
  EXPECT_FALSE(moves([&] { m.RemovePage(kSession, addedNo); }));
  EXPECT_TRUE(moves([&] { m.CancelChanges(kSession); }));
  EXPECT_FALSE(inDirtyList(n));
  EXPECT_FALSE(moves([&] {
    TVLMPage* page = m.GetPage(kSession, n);
    SetPageBytes(*page, Bytes(64, 0x33));
    m.PutPage(page);
  }));
  EXPECT_TRUE(moves([&] { m.ApplyChanges(kSession); }));
  EXPECT_FALSE(inDirtyList(n));
  // Another process wrote the store: the stamp moves when the cache sees the new state.
  m.GetState();
  cache.Store->ExternalWrite(n, Bytes(64, 0x66));
  EXPECT_TRUE(moves([&] { m.GetState(); }));
  EXPECT_FALSE(moves([&] { m.GetState(); }));
  EXPECT_TRUE(moves([&] { m.Close(); }));
}

TEST(PageNumberMap, AgreesWithAPlainMapUnderRandomChanges) {
  std::mt19937 random(ModelSeed(20261213));
  TVLMPageNumberMap map;
  std::map<int32_t, TVLMPage*> model;
  std::vector<TVLMPage*> pages;
  // Distinct non-null pointers to stand for pages; never dereferenced.
  std::vector<char> storage(1000);
  for (char& c : storage) pages.push_back(reinterpret_cast<TVLMPage*>(&c));
  for (int32_t step = 0; step < 20000; ++step) {
    // Numbers from a small range with many sharing low bits, so that probe runs meet.
    const int32_t pageNo = static_cast<int32_t>(random() % 300) * (step % 3 == 0 ? 1024 : 1);
    TVLMPage* page = pages[random() % pages.size()];
    switch (random() % 3) {
      case 0: {
        const bool added = map.Insert(pageNo, page);
        ASSERT_EQ(added, model.count(pageNo) == 0) << "step " << step;
        if (added) model[pageNo] = page;
        break;
      }
      case 1:
        map.Erase(pageNo);
        model.erase(pageNo);
        break;
      default: {
        const auto it = model.find(pageNo);
        ASSERT_EQ(map.Find(pageNo), it == model.end() ? nullptr : it->second) << "step " << step;
      }
    }
    ASSERT_EQ(map.Size(), model.size());
    if (step % 997 == 0) {
      for (const auto& [number, object] : model) ASSERT_EQ(map.Find(number), object);
    }
    if (step == 15000) {
      map.Clear();
      model.clear();
    }
  }
}

}  // namespace
