// Pages: the page header written by AllocPageBuffer, the page's buffer operations, Synchronize
// and the controller view.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/VLMPage.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using namespace page_test;

// The 40 header bytes after AllocPageBuffer, field by field from the header's byte table.
const Bytes kFreshHeader = {
    'V',  'M',  'S',  'P',               // 0: signature
    0x00, 0x00, 0x00, 0x00,              // 4: reserved
    0x00, 0x00,                          // 8: page type 0 (Unknown)
    0xFF, 0xFF, 0xFF, 0xFF,              // 10: next page -1
    0x00, 0x00, 0x00, 0x00,              // 14: reserved
    0x00, 0x00, 0x00, 0x00,              // 18: four reserved bytes
    0xFF, 0xFF, 0xFF, 0xFF,              // 22: owner -1
    0xFF, 0xFF, 0xFF, 0xFF,              // 26: reserved -1
    0x00, 0x00,                          // 30: reserved
    0,    0,    0,    0,    0, 0, 0, 0,  // 32: not initialised (fresh buffer: zero)
};

// A page made without AllocPageBuffer has number -1, no buffer and OwnBuffer already true, and its
// sizes come from the cache it was made with: 4096 bytes less the 40-byte header gives 4056 data
// bytes.
TEST(Page, FreshPageHasNoNumberNoBufferAndIsUnused) {
  TestCache cache(4096, VLMPageHeaderSize);
  TVLMPage page(*cache.Manager);
  EXPECT_EQ(page.PageNo, -1);
  EXPECT_EQ(page.PageBuffer, nullptr);
  EXPECT_TRUE(page.OwnBuffer);
  EXPECT_FALSE(page.IsDirty);
  EXPECT_EQ(page.UseCount, 0);
  EXPECT_EQ(page.GetPageSize(), 4096);
  EXPECT_EQ(page.GetPageHeaderSize(), 40);
  EXPECT_EQ(page.GetPageDataSize(), 4056);
}

TEST(Page, AllocPageBufferWritesTheHeader) {
  TestCache cache(4096, VLMPageHeaderSize);
  TVLMPage page(*cache.Manager);
  // Allocating writes the header laid out in kFreshHeader, and the readers below decode it back:
  // type Unknown, next page -1, owner -1, with data starting 40 bytes in.
  page.AllocPageBuffer();
  EXPECT_EQ(Bytes(page.PageBuffer, page.PageBuffer + 40), kFreshHeader);
  EXPECT_EQ(page.GetPageData(), page.PageBuffer + 40);
  EXPECT_TRUE(VLMHasPageSignature(page.GetPageHeader()));
  EXPECT_EQ(VLMGetPageType(page.PageBuffer), PageTypeIDUnknown);
  EXPECT_EQ(VLMGetNextPageNo(page.PageBuffer), -1);
  EXPECT_EQ(VLMGetPageOwnerObjectID(page.PageBuffer), -1);
  // The rest of the page is zero.
  EXPECT_EQ(Bytes(page.PageBuffer + 40, page.PageBuffer + 4096), Bytes(4056, 0));
}

TEST(Page, InitHeaderLeavesBytes32To39AndSettersUseTheirOffsets) {
  TestCache cache(128, VLMPageHeaderSize);
  TVLMPage page(*cache.Manager);
  page.AllocPageBuffer();
  // Filling all 128 bytes with 0xAB before InitHeader shows which bytes it rewrites: 0 to 31 come
  // back as the fresh header, 32 to 39 keep 0xAB.
  std::memset(page.PageBuffer, 0xAB, 128);
  page.InitHeader();
  Bytes expected = kFreshHeader;
  std::fill(expected.begin() + 32, expected.end(), 0xAB);
  EXPECT_EQ(Bytes(page.PageBuffer, page.PageBuffer + 40), expected);

  VLMSetPageType(page.PageBuffer, PageTypeIDTableRows);
  VLMSetNextPageNo(page.PageBuffer, 0x01020304);
  VLMSetPageOwnerObjectID(page.PageBuffer, -2);
  // Each setter writes little-endian at its own offset: the type as two bytes at 8 (12, 0), next
  // page 0x01020304 at 10 as 4, 3, 2, 1, and owner -2 at 22 as FE FF FF FF.
  EXPECT_EQ(Bytes(page.PageBuffer + 8, page.PageBuffer + 14), (Bytes{12, 0, 4, 3, 2, 1}));
  EXPECT_EQ(Bytes(page.PageBuffer + 22, page.PageBuffer + 26), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));

  // ClearPageBuffer zeroes the header too, not only the data area.
  page.ClearPageBuffer();
  EXPECT_EQ(PageBytes(page), Bytes(128, 0));
}

TEST(Page, PageTypeNames) {
  EXPECT_EQ(VLMPageTypeName(PageTypeIDUnknown), "PageTypeIDUnknown");
  EXPECT_EQ(VLMPageTypeName(PageTypeIDTablePFS), "PageTypeIDTablePFS");
  EXPECT_EQ(VLMPageTypeName(VLMPageTypeIDTableMetadata), "VLMPageTypeIDTableMetadata");
  EXPECT_EQ(VLMPageTypeName(VLMPageTypeIDTableMostUpdated), "VLMPageTypeIDTableMostUpdated");
  EXPECT_EQ(VLMPageTypeName(16), "");  // a stored number out of range names nothing
}

TEST(Page, EnlargeOwnedBufferKeepsBytes) {
  TestCache cache(64);
  TVLMPage page(*cache.Manager);
  page.AllocPageBuffer();
  std::memset(page.PageBuffer, 7, 64);
  page.EnlargePageBuffer(64);  // the same size is accepted
  // Enlarging grows the allocation but not PageSize: the manager reports 200 bytes while PageSize
  // stays 64 and those 64 bytes still hold 7.
  page.EnlargePageBuffer(200);
  EXPECT_TRUE(page.OwnBuffer);
  EXPECT_EQ(page.PageSize, 64);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(page.PageBuffer), 200u);
  EXPECT_EQ(PageBytes(page), Bytes(64, 7));
}

TEST(Page, EnlargeBorrowedBufferCopiesAndLeavesTheOwnerBytes) {
  TestCache cache(64);
  Bytes storeBytes(64, 9);
  {
    TVLMPage page(*cache.Manager);
    page.PageBuffer = storeBytes.data();
    page.OwnBuffer = false;
    // With OwnBuffer false the page copies the borrowed bytes into a new buffer it owns, so the
    // write to byte 0 lands in the copy and the vector keeps its nines.
    page.EnlargePageBuffer(100);
    EXPECT_TRUE(page.OwnBuffer);
    EXPECT_NE(page.PageBuffer, storeBytes.data());
    page.PageBuffer[0] = 1;
    EXPECT_EQ(PageBytes(page)[1], 9);
  }  // frees only the copy (ASan would see a free of the vector's bytes)
  EXPECT_EQ(storeBytes, Bytes(64, 9));
}

TEST(Page, EnlargeErrorsLeaveThePageUnchanged) {
  TestCache cache(64);
  TVLMPage page(*cache.Manager);
  // Each refusal raises before PageBuffer changes: no buffer gives 20038, a size below the page
  // size (63 < 64) gives 20039, and a negative size raises ERangeError.
  ExpectVLMError([&] { page.EnlargePageBuffer(100); }, 20038, "Invalid page buffer. Buffer is Nil");
  page.AllocPageBuffer();
  uint8_t* before = page.PageBuffer;
  ExpectVLMError([&] { page.EnlargePageBuffer(63); }, 20039, "Invalid page modification");
  EXPECT_EQ(page.PageBuffer, before);
  EXPECT_THROW(page.EnlargePageBuffer(-1), ERangeError);
  EXPECT_EQ(page.PageBuffer, before);
  page.FreeAndNilPageBuffer();
  EXPECT_EQ(page.PageBuffer, nullptr);
  page.FreeAndNilPageBuffer();  // nothing happens
}

TEST(Page, SynchronizeReadsAgainOnlyWhenTheStateMoved) {
  TestCache cache;
  const int32_t n = cache.Committed(1);
  TVLMPage* page = cache.Manager->GetPage(1, n);
  const int32_t reads = cache.Store->ReadCount;
  // Synchronize compares the page's stamp with the store's state: unchanged means no read, while
  // after ExternalWrite it reads once, takes the new bytes and copies the store state into its
  // stamp.
  page->Synchronize();
  EXPECT_EQ(cache.Store->ReadCount, reads);
  cache.Store->ExternalWrite(n, Bytes(64, 2));
  page->Synchronize();
  EXPECT_EQ(cache.Store->ReadCount, reads + 1);
  EXPECT_EQ(PageBytes(*page), Bytes(64, 2));
  EXPECT_EQ(page->StateStamp(), cache.Store->State);
  cache.Manager->PutPage(page);
}

TEST(PageController, ForwardsToThePage) {
  TestCache cache;
  TVLMPage page(*cache.Manager);
  page.AllocPageBuffer();
  // The controller holds no state of its own: setters write through to the page, and after
  // EnlargePageBuffer(80) it still reports the page's current buffer.
  TVLMPageController view(page);
  view.SetPageNo(7);
  view.SetIsDirty(true);
  view.SetUseCount(2);
  EXPECT_EQ(page.PageNo, 7);
  EXPECT_TRUE(page.IsDirty);
  EXPECT_EQ(view.UseCount(), 2);
  EXPECT_EQ(view.PageSize(), 64);
  EXPECT_EQ(view.PageManager(), cache.Manager.get());
  EXPECT_EQ(view.PageBuffer(), page.PageBuffer);
  view.EnlargePageBuffer(80);
  EXPECT_EQ(view.PageBuffer(), page.PageBuffer);
}

}  // namespace
