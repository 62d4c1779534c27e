// New pages of a disk file take their buffers from the page-buffer pools, where a buffer may hold
// what a freed page left. A new page must read as the empty page (header, then zeros; random
// bytes on an encrypted file) whatever its buffer held, in the cache and in the file afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDiskPageStore.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/ByteOrder.h"
#include "platform/FaultFile.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace disk_test;

// Takes `count` page buffers of `pageSize`, fills them with 0xEE and frees them, so that the
// pool of that size hands out dirty buffers next.
void DirtyPageBuffers(uint16_t pageSize, int count) {
  std::vector<void*> buffers;
  for (int i = 0; i < count; ++i) {
    void* p = MemoryManager.GetPageMem(pageSize);
    std::memset(p, 0xEE, pageSize);
    buffers.push_back(p);
  }
  for (void*& p : buffers) MemoryManager.FreeAndNilMem(p);
}

// The fields a new page's header holds (VLMPageHeader.h); the other bytes are left as they are.
void WriteEmptyPageHeader(uint8_t* header) {
  std::memcpy(header, VLMPageSignature.data(), VLMPageSignature.size());
  StoreLE32(header + 4, 0);
  VLMSetPageType(header, PageTypeIDEmpty);
  VLMSetNextPageNo(header, -1);
  VLMSetPageOwnerObjectID(header, -1);
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

struct TNewPageCase {
  TVLMCryptoAlgorithm Algorithm;
  uint16_t PageSize;
};

class DiskNewPageBuffers : public ::testing::TestWithParam<TNewPageCase> {};

TEST_P(DiskNewPageBuffers, ANewPageIsTheEmptyPageWhateverItsBufferHeld) {
  const TNewPageCase c = GetParam();
  const bool encrypted = c.Algorithm != craNone;
  test_support::ScratchFolder folder("sowbrook-new-page-buffers");
  const std::string name = folder.File("a.vdb");
  TFileSystem& files = PosixFileSystem();
  {
    auto manager = NewManager(files, Crypto(c.Algorithm));
    manager->CreateAndOpenDatabase(name, c.PageSize, 8);
    CreateSystemFiles(*manager);
    manager->CloseDatabase();
  }
  auto manager = OpenDatabase(files, name, Crypto(c.Algorithm));
  constexpr int kPages = 40;
  DirtyPageBuffers(c.PageSize, kPages * 2);
  std::vector<int32_t> pageNos;
  for (int i = 0; i < kPages; ++i) {
    TVLMPage* page = manager->AddPage(1);
    const auto size = static_cast<size_t>(page->GetPageSize());
    const std::vector<uint8_t> bytes(page->GetPageHeader(), page->GetPageHeader() + size);
    // Plain: the empty header over zeros. Encrypted: the page's own random bytes with the empty
    // header's fields, which must then be there already.
    std::vector<uint8_t> expected = encrypted ? bytes : std::vector<uint8_t>(size, 0);
    WriteEmptyPageHeader(expected.data());
    EXPECT_TRUE(bytes == expected) << "page " << page->PageNo;
    if (encrypted) {
      // Random filler: not what the freed buffer held.
      const auto leftover =
          static_cast<size_t>(std::count(bytes.begin(), bytes.end(), uint8_t{0xEE}));
      EXPECT_LT(leftover, size / 16) << "page " << page->PageNo;
    }
    pageNos.push_back(page->PageNo);
    manager->PutPage(page);
  }
  manager->ApplyChanges(1);
  manager->CloseDatabase();

  // The file holds the same pages: a new manager reads them from disk.
  auto reopened = OpenDatabase(files, name, Crypto(c.Algorithm));
  if (!encrypted) {
    for (int32_t pageNo : pageNos) {
      const std::vector<uint8_t> data = ReadPage(*reopened, pageNo);
      EXPECT_TRUE(AllZero(data.data(), data.size())) << "page " << pageNo;
    }
  }
  // The test's pages belong to no file: given back, the database is as created.
  for (int32_t pageNo : pageNos) reopened->RemovePage(1, pageNo);
  reopened->ApplyChanges(1);
  ExpectConsistentDatabase(*reopened);
}

// A page read from the file into a buffer the pool hands out dirty holds the stored bytes. A
// read that fails leaves a new buffer as a new page buffer is (zeros under the initial header)
// and a buffer the page had already with the bytes it held.
TEST_P(DiskNewPageBuffers, AReadGivesTheStoredBytesAndAFailedReadLeavesTheBufferAsItWas) {
  const TNewPageCase c = GetParam();
  test_support::ScratchFolder folder("sowbrook-read-page-buffers");
  const std::string name = folder.File("a.vdb");
  TFaultFileSystem faulty(PosixFileSystem());
  std::vector<TFaultFile*> opened;
  faulty.OnFile = [&](TFaultFile& file) {
    if (file.Name() == name) opened.push_back(&file);
  };
  {
    auto manager = NewManager(faulty, Crypto(c.Algorithm));
    manager->CreateAndOpenDatabase(name, c.PageSize, 8);
    CreateSystemFiles(*manager);
    manager->CloseDatabase();
  }
  auto manager = OpenDatabase(faulty, name, Crypto(c.Algorithm));
  ASSERT_FALSE(opened.empty());
  TFaultFile& file = *opened.back();
  const int32_t dataSize = c.PageSize - static_cast<int32_t>(VLMPageHeaderSize);
  std::vector<int32_t> pageNos;
  for (uint8_t seed = 1; seed <= 3; ++seed)
    pageNos.push_back(AddPage(*manager, PageData(dataSize, seed)));
  const int32_t readCode = c.Algorithm == craNone ? kPageReadCode : kEncryptedPageReadCode;
  std::vector<uint8_t> emptyBuffer(c.PageSize, 0);
  VLMInitPageHeader(emptyBuffer.data());

  for (size_t i = 0; i < pageNos.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(pageNos[i]));
    const std::vector<uint8_t> stored = PageData(dataSize, static_cast<uint8_t>(i + 1));
    DirtyPageBuffers(c.PageSize, 8);
    TVLMPage page(*manager);
    page.PageNo = pageNos[i];
    manager->Store().InternalReadPage(page);
    ASSERT_NE(page.PageBuffer, nullptr);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), page.GetPageData()));
    EXPECT_TRUE(VLMHasPageSignature(page.GetPageHeader()));

    // A new buffer: the failed read leaves the empty buffer, not what the pool or the read left.
    DirtyPageBuffers(c.PageSize, 8);
    TVLMPage fresh(*manager);
    fresh.PageNo = pageNos[i];
    file.FailOn(TFaultOp::Read, 1);
    try {
      manager->Store().InternalReadPage(fresh);
      ADD_FAILURE() << "the read did not fail";
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, readCode);
    }
    ASSERT_NE(fresh.PageBuffer, nullptr);
    EXPECT_TRUE(fresh.OwnBuffer);
    EXPECT_TRUE(std::equal(emptyBuffer.begin(), emptyBuffer.end(), fresh.PageBuffer));

    // The page's own buffer: kept as it was.
    std::memset(page.PageBuffer, 0x5A, c.PageSize);
    file.FailOn(TFaultOp::Read, 1);
    EXPECT_THROW(manager->Store().InternalReadPage(page), EVLMException);
    EXPECT_EQ(std::count(page.PageBuffer, page.PageBuffer + c.PageSize, uint8_t{0x5A}), c.PageSize);

    // Read again without a fault, into the same buffers: the stored bytes.
    manager->Store().InternalReadPage(fresh);
    manager->Store().InternalReadPage(page);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), fresh.GetPageData()));
    EXPECT_TRUE(std::equal(page.PageBuffer, page.PageBuffer + c.PageSize, fresh.PageBuffer));
  }
  for (int32_t pageNo : pageNos) manager->RemovePage(1, pageNo);
  manager->ApplyChanges(1);
  ExpectConsistentDatabase(*manager);
}

INSTANTIATE_TEST_SUITE_P(PlainAndBlowfish, DiskNewPageBuffers,
                         ::testing::Values(TNewPageCase{craNone, 1024}, TNewPageCase{craNone, 4096},
                                           TNewPageCase{craNone, 16384},
                                           TNewPageCase{craBlowfish, 4096}),
                         [](const ::testing::TestParamInfo<TNewPageCase>& info) {
                           return std::string(info.param.Algorithm == craNone ? "Plain"
                                                                              : "Blowfish") +
                                  std::to_string(info.param.PageSize);
                         });

}  // namespace
