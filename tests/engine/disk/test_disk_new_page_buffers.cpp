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
#include "engine/foundation/VLMMemory.h"
#include "platform/ByteOrder.h"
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
