// A commit hands its pages to the store in groups (TVLMPageStore::InternalWritePages) and an
// encrypted store enciphers a group's pages side by side. Every stored page must still be the
// page enciphered as one block of its own: each page of commits of every group size and
// remainder, deciphered alone from the file's bytes, gives what was written, on the chaining
// ciphers (Blowfish, Rijndael) and on a mode coded buffer by buffer (CFB). A write that fails
// within a group leaves the file with every page as it was before the commit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/VLMCrypto.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/FaultFileSystem.h"

namespace {

using namespace disk_test;

constexpr uint16_t kPageSize = 1024;
constexpr int32_t kDataSize = kPageSize - 40;
constexpr int64_t kFirstPageOffset = 298;  // the database header and its lock area

struct TGroupCipher {
  const char* Name;
  TVLMCryptoAlgorithm Algorithm;
  TVLMCryptoMode Mode;
};
const TGroupCipher kCiphers[] = {{"plain", craNone, acmCTS},
                                 {"Blowfish CTS", craBlowfish, acmCTS},
                                 {"Blowfish CBC", craBlowfish, acmCBC},
                                 {"Rijndael 128 CTS", craRijndael_128, acmCTS},
                                 {"Blowfish CFB", craBlowfish, acmCFB}};

// The page's stored bytes deciphered by themselves: its data area.
std::vector<uint8_t> StoredData(const std::vector<uint8_t>& file, const TVLMCryptoInfo& crypto,
                                int32_t pageNo) {
  const auto at = static_cast<size_t>(kFirstPageOffset + int64_t{pageNo} * kPageSize);
  std::vector<uint8_t> page(file.begin() + static_cast<ptrdiff_t>(at),
                            file.begin() + static_cast<ptrdiff_t>(at + kPageSize));
  VLMDecryptBuffer(crypto, page.data(), kPageSize);
  EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "VMSP") << "page " << pageNo;
  return std::vector<uint8_t>(page.begin() + 40, page.end());
}

// The checker, with the test's pages claimed as the test's.
void ExpectConsistentWithPages(TVLMDiskPageManager& manager, const std::vector<int32_t>& pageNos) {
  ExpectConsistentDatabase(
      manager, {{"pages of the test", TVLMCheckPhase::Ownership,
                 [pageNos](TVLMCheckContext& context) {
                   for (const int32_t pageNo : pageNos) context.ClaimPage(pageNo, "the test");
                 }}});
}

// Gives page i of pageNos the data of seed + i in session 1, not committed.
void ChangePages(TVLMDiskPageManager& manager, const std::vector<int32_t>& pageNos, int32_t seed) {
  for (size_t i = 0; i < pageNos.size(); ++i) {
    TVLMPage* page = manager.GetPage(1, pageNos[i]);
    const std::vector<uint8_t> data = PageData(kDataSize, static_cast<uint8_t>(seed + static_cast<int32_t>(i)));
    std::memcpy(page->GetPageData(), data.data(), data.size());
    page->IsDirty = true;
    manager.PutPage(page);
  }
}

// Adds `count` pages in one commit, then rewrites them all in another.
TEST(DiskPageWriteGroups, EveryPageOfACommitIsStoredAsItsOwnBlock) {
  for (const TGroupCipher& cipher : kCiphers) {
    for (const int32_t count : {1, 2, 7, 8, 9, 17}) {
      SCOPED_TRACE(std::string(cipher.Name) + ", " + std::to_string(count) + " pages");
      const TVLMCryptoInfo crypto = Crypto(cipher.Algorithm, cipher.Mode, "group pass");
      TMemoryFileSystem files;
      CreateDatabase(files, "g.vdb", crypto, kPageSize);
      auto manager = OpenDatabase(files, "g.vdb", crypto);
      CreateSystemFiles(*manager);
      std::vector<int32_t> pageNos;
      for (int32_t i = 0; i < count; ++i) {
        TVLMPage* page = manager->AddPage(1);
        std::memcpy(page->GetPageData(), PageData(kDataSize, static_cast<uint8_t>(i)).data(),
                    kDataSize);
        pageNos.push_back(page->PageNo);
        manager->PutPage(page);
      }
      manager->ApplyChanges(1);
      ChangePages(*manager, pageNos, 100);
      manager->ApplyChanges(1);
      const std::vector<uint8_t> file = FileBytes(files, "g.vdb");
      for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(StoredData(file, manager->CryptoInfo(), pageNos[static_cast<size_t>(i)]),
                  PageData(kDataSize, static_cast<uint8_t>(100 + i)))
            << "page " << i;
      ExpectConsistentWithPages(*manager, pageNos);
    }
  }
}

// Eleven pages rewritten in one commit (a group of eight and one of three) with the file's
// n-th write failing: the commit raises and every page keeps its old bytes, or the fault came
// after the commit's writes and every page has its new bytes.
TEST(DiskPageWriteGroups, AWriteFailingWithinAGroupLeavesEveryPageAsItWas) {
  constexpr int32_t kCount = 11;
  const TVLMCryptoInfo crypto = Crypto(craBlowfish, acmCTS, "group pass");
  for (int32_t n = 1; n <= kCount + 3; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    test_support::FaultFileSystem files;
    CreateDatabase(files, "f.vdb", crypto, kPageSize);
    auto manager = OpenDatabase(files, "f.vdb", crypto);
    CreateSystemFiles(*manager);
    std::vector<int32_t> pageNos;
    for (int32_t i = 0; i < kCount; ++i)
      pageNos.push_back(AddPage(*manager, PageData(kDataSize, static_cast<uint8_t>(i))));
    ChangePages(*manager, pageNos, 50);
    files.Last().FailOn(TFaultOp::Write, n);
    bool failed = false;
    try {
      manager->ApplyChanges(1);
    } catch (const EVLMException&) {
      failed = true;
    }
    files.Last().ClearFaults();
    const std::vector<uint8_t> file = FileBytes(files.Inner(), "f.vdb");
    for (int32_t i = 0; i < kCount; ++i) {
      const auto seed = static_cast<uint8_t>(failed ? i : 50 + i);
      EXPECT_EQ(StoredData(file, crypto, pageNos[static_cast<size_t>(i)]),
                PageData(kDataSize, seed))
          << "page " << i << (failed ? " after the failed commit" : " after the commit");
    }
    if (n <= kCount) {
      EXPECT_TRUE(failed) << "a page write failed";
    }
    manager.reset();
    auto reopened = OpenDatabase(files.Inner(), "f.vdb", crypto);
    ExpectConsistentWithPages(*reopened, pageNos);
  }
}

}  // namespace
