// The memory and temporary page managers: numbering and reuse, the memory page limit from an
// injected free-memory figure, cancel restoring the stored bytes, release and the
// "pages not released" errors, and the store consistency errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "platform/MemoryFile.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using namespace page_test;


// Removes page n and applies at once, so the number is free for the next add; in the first test,
// removing 3 and then adding gives 3 again, not 51.
void RemoveCommitted(TVLMPageManager& m, int32_t n) {
  m.RemovePage(kSession, n);
  m.ApplyChanges(kSession);
}

// Overwrites the whole page with `fill` and puts it back without applying, which leaves a pending
// change in kSession for CancelChanges or ApplyChanges to settle.
void ChangePage(TVLMPageManager& m, int32_t n, uint8_t fill) {
  TVLMPage* page = m.GetPage(kSession, n);
  SetPageBytes(*page, Bytes(page->PageSize, fill));
  m.PutPage(page);
}

// Free memory that gives a memory page limit of `pages` pages of 4096 bytes.
TVLMFreeMemoryFunction FreeMemoryFor(int32_t pages) {
  // The limit is a tenth of free memory in whole pages: for pages = 4, 10 × 4096 × 4 = 163840
  // bytes, a tenth is 16384, and 16384 / 4096 = 4.
  return [pages] { return uint64_t{10} * 4096 * static_cast<uint64_t>(pages); };
}

// The store grows in steps of 50 slots: page 0 allocates slots 0..49, pages 1..49 fill them, and
// page 50 adds another 50.
TEST(MemoryPageManager, NumbersGrowBy50SlotsAndReuseFreedNumbers) {
  TVLMMemoryPageManager m;
  TVLMMemoryPageStore& store = m.MemoryStore();
  EXPECT_EQ(m.PageSize(), 4096);
  EXPECT_EQ(m.PageHeaderSize(), 0);
  EXPECT_EQ(AddCommitted(m, 0), 0);
  EXPECT_EQ(store.SlotCount(), 50);
  // Each page's fill byte is its own number, so later reads show which page came back.
  for (int32_t i = 1; i < 50; ++i) EXPECT_EQ(AddCommitted(m, static_cast<uint8_t>(i)), i);
  EXPECT_EQ(store.SlotCount(), 50);
  EXPECT_EQ(AddCommitted(m, 50), 50);  // the 51st page
  EXPECT_EQ(store.SlotCount(), 100);
  EXPECT_EQ(m.GetPageCount(), 51);
  // Freeing a number below the highest means the next add takes 3 instead of 51.
  RemoveCommitted(m, 3);
  EXPECT_EQ(m.GetPageCount(), 50);
  EXPECT_EQ(AddCommitted(m, 0xAA), 3);
  EXPECT_EQ(ReadPage(m, 3), Bytes(4096, 0xAA));
  EXPECT_EQ(ReadPage(m, 50), Bytes(4096, 50));
  EXPECT_TRUE(m.CheckInvariants());
  // Every page must be removed and applied before Close, because Close raises while pages remain.
  for (int32_t n = 0; n <= 50; ++n) m.RemovePage(kSession, n);
  m.ApplyChanges(kSession);
  EXPECT_NO_THROW(m.Close());
}

// ChangePage alters a copy: the store still holds 0x11 while the manager reads 0x22, until
// ApplyChanges writes the copy back.
TEST(MemoryPageManager, PagesWorkOnCopiesSoCancelRestoresTheStore) {
  TVLMMemoryPageManager m;
  const int32_t kept = AddCommitted(m, 0x11);
  ChangePage(m, kept, 0x22);
  TVLMPage* added = m.AddPage(kSession);
  const int32_t addedNo = added->PageNo;
  std::memset(added->PageBuffer, 0x33, 4096);
  m.PutPage(added);
  EXPECT_EQ(Bytes(m.MemoryStore().StoredPage(kept), m.MemoryStore().StoredPage(kept) + 4096),
            Bytes(4096, 0x11));
  EXPECT_EQ(ReadPage(m, kept), Bytes(4096, 0x22));
  // Cancel drops both the changed copy and the added page, so the count goes back to 1 and the
  // added number is unallocated.
  m.CancelChanges(kSession);
  EXPECT_EQ(ReadPage(m, kept), Bytes(4096, 0x11));
  EXPECT_FALSE(m.MemoryStore().IsAllocated(addedNo));
  EXPECT_EQ(m.GetPageCount(), 1);
  ChangePage(m, kept, 0x44);
  m.ApplyChanges(kSession);
  EXPECT_EQ(Bytes(m.MemoryStore().StoredPage(kept), m.MemoryStore().StoredPage(kept) + 4096),
            Bytes(4096, 0x44));
  RemoveCommitted(m, kept);
}

TEST(MemoryPageManager, CloseReportsPagesNotReleased) {
  TVLMMemoryPageManager m;
  const int32_t n = AddCommitted(m, 1);
  // With only committed pages left, Close raises 20023; once a change is pending, 20097 is
  // reported instead, so pending changes are checked first.
  ExpectVLMError([&] { m.Close(); }, 20023, "Index pages are not released");
  TVLMPage* page = m.GetPage(kSession, n);
  SetPageBytes(*page, Bytes(4096, 2));
  m.PutPage(page);
  ExpectVLMError([&] { m.Close(); }, 20097,
                 "Cannot free not commited pages, page manager classname = TVLMMemoryPageManager");
  // Cancelling the change and removing the page is what lets Close succeed.
  m.CancelChanges(kSession);
  RemoveCommitted(m, n);
  EXPECT_NO_THROW(m.Close());
}

// The destructor runs with a committed page and a pending change, and the reset must still
// complete without an exception.
TEST(MemoryPageManager, DestructorWithPagesDoesNotThrow) {
  auto m = std::make_unique<TVLMMemoryPageManager>();
  AddCommitted(*m, 1);
  ChangePage(*m, 0, 2);
  m.reset();
}

TEST(MemoryPageStore, ConsistencyErrors) {
  TVLMMemoryPageManager m;
  TVLMMemoryPageStore& store = m.MemoryStore();
  // A page object the manager never handed out, used on an empty store to reach the store's
  // internal checks directly.
  TVLMPage page(m);
  page.PageNo = 0;
  ExpectVLMError([&] { store.InternalReadPage(page); }, 10392, "Not released page is allocated");
  page.AllocPageBuffer();
  ExpectVLMError([&] { store.InternalWritePage(page); }, 10393, "Not released page is allocated");
  ExpectVLMError([&] { store.InternalRemovePage(0); }, 11959, "Invalid PageNo = 0");
  page.PageNo = -7;
  // A negative page number goes down the same read check and gets the same code.
  EXPECT_EQ(RaisedCode([&] { store.InternalReadPage(page); }), 10392);
  // Page sizes of 65536 and 0 are both refused when the manager is built.
  EXPECT_THROW(TVLMMemoryPageManager(65536), ERangeError);
  EXPECT_THROW(TVLMMemoryPageManager(0), ERangeError);
}

TEST(TemporaryPageManager, PagesAtOrAboveTheLimitLiveInTheFile) {
  TMemoryFileSystem files;
  // With a limit of 4, pages 0..3 live in memory and pages from 4 up go to the file.
  TVLMTemporaryPageManager m(files, FreeMemoryFor(4));
  TVLMTemporaryPageStore& store = m.TemporaryStore();
  ASSERT_EQ(store.MemoryPageLimit(), 4);
  EXPECT_EQ(AddCommitted(m, 0), 0);
  EXPECT_EQ(AddCommitted(m, 1), 1);
  EXPECT_EQ(AddCommitted(m, 2), 2);
  RemoveCommitted(m, 1);
  EXPECT_EQ(AddCommitted(m, 0x11), 1);  // in-memory numbers are reused
  EXPECT_EQ(AddCommitted(m, 3), 3);
  // No page has reached the limit yet, so no temporary file is opened.
  EXPECT_FALSE(store.HasFile());
  EXPECT_EQ(files.OpenTemporaryCount(), 0);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(AddCommitted(m, static_cast<uint8_t>(4 + k)), 4 + k);
    ASSERT_TRUE(store.HasFile());
    // Page n sits at n × 4096, so adding page 4 makes the file 5 × 4096 bytes even though pages
    // 0..3 are not stored there.
    EXPECT_EQ(store.File()->Size(), int64_t{4096} * (4 + k + 1));
  }
  // The inner memory store counts only the four pages below the limit, while the manager counts
  // all seven.
  EXPECT_EQ(store.InnerStore().GetPageCount(), 4);
  EXPECT_EQ(m.GetPageCount(), 7);
  RemoveCommitted(m, 5);
  EXPECT_EQ(AddCommitted(m, 7), 7);  // file numbers are not reused
  // The file holds page n at n x page size.
  Bytes onFile(4096);
  store.File()->ReadAt(int64_t{4096} * 6, onFile.data(), 4096);
  EXPECT_EQ(onFile, Bytes(4096, 6));
  m.SetCacheCapacity(0);
  EXPECT_EQ(ReadPage(m, 6), Bytes(4096, 6));
  EXPECT_EQ(ReadPage(m, 1), Bytes(4096, 0x11));
  EXPECT_TRUE(m.CheckInvariants());

  // The temporary manager raises its own code for the same message the memory manager gives as
  // 20023.
  ExpectVLMError([&] { m.Close(); }, 20036, "Index pages are not released");
  for (int32_t n : {0, 1, 2, 3, 4, 6, 7}) m.RemovePage(kSession, n);
  m.ApplyChanges(kSession);
  // Removing every page keeps the file open; only Close releases it.
  EXPECT_EQ(files.OpenTemporaryCount(), 1);
  m.Close();
  EXPECT_EQ(files.OpenTemporaryCount(), 0);  // the temporary file is gone
}

TEST(TemporaryPageManager, FileIsGoneWhenTheManagerIsDestroyed) {
  TMemoryFileSystem files;
  {
    // A limit of 0 sends even page 0 to the file, so a file exists at once.
    TVLMTemporaryPageManager m(files, FreeMemoryFor(0));
    AddCommitted(m, 1);
    EXPECT_EQ(files.OpenTemporaryCount(), 1);
  }
  EXPECT_EQ(files.OpenTemporaryCount(), 0);
}

TEST(TemporaryPageManager, CancelRestoresFilePages) {
  TMemoryFileSystem files;
  TVLMTemporaryPageManager m(files, FreeMemoryFor(1));
  const int32_t inMemory = AddCommitted(m, 0x10);
  const int32_t onFile = AddCommitted(m, 0x20);
  // With a limit of 1, page 0 is in memory and page 1 is in the file, so cancel is checked on both
  // stores.
  ASSERT_EQ(onFile, 1);
  ChangePage(m, inMemory, 0x30);
  ChangePage(m, onFile, 0x40);
  m.CancelChanges(kSession);
  m.SetCacheCapacity(0);
  EXPECT_EQ(ReadPage(m, inMemory), Bytes(4096, 0x10));
  EXPECT_EQ(ReadPage(m, onFile), Bytes(4096, 0x20));
}

// The free-memory figure is taken as an unsigned 32-bit number that saturates.
TEST(TemporaryPageManager, MemoryPageLimitFromTheFreeMemoryFigure) {
  struct Case {
    uint64_t FreeMemory;
    int32_t Limit;
  };
  const Case cases[] = {
      {0, 0},
      {40959, 0},  // a tenth is not one page
      {40960, 1},
      {uint64_t{2} << 30, 52428},             // 2 GiB
      {0xFFFFFFFFull, 104857},                // 4 GiB - 1
      {uint64_t{8} << 30, 104857},            // 8 GiB saturates instead of wrapping to 0
      {(uint64_t{4} << 30) + 40960, 104857},  // 4 GiB + 10 pages: not a limit of 1
  };
  TMemoryFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FreeMemory);
    TVLMTemporaryPageManager m(files, [&] { return c.FreeMemory; });
    EXPECT_EQ(m.TemporaryStore().MemoryPageLimit(), c.Limit);
  }
  // Values above 32 bits clamp to 0xFFFFFFFF; smaller ones pass through unchanged.
  EXPECT_EQ(VLMSaturatedFreeMemory(uint64_t{1} << 40), 0xFFFFFFFFu);
  EXPECT_EQ(VLMSaturatedFreeMemory(12345), 12345u);
}

TEST(TemporaryPageStore, ConsistencyErrors) {
  TMemoryFileSystem files;
  TVLMTemporaryPageManager m(files, FreeMemoryFor(1));
  TVLMTemporaryPageStore& store = m.TemporaryStore();
  TVLMPage page(m);
  page.PageNo = 3;
  // The temporary store raises its own codes for the same conditions as the memory store.
  ExpectVLMError([&] { store.InternalReadPage(page); }, 10396, "Not released page is allocated");
  page.AllocPageBuffer();
  ExpectVLMError([&] { store.InternalWritePage(page); }, 10397, "Not released page is allocated");
  ExpectVLMError([&] { store.InternalRemovePage(3); }, 11960, "Invalid PageNo = 3");
}

}  // namespace
