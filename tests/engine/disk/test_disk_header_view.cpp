// The header's reads through the file's view: an open reads the header with read calls and maps
// the file only once it has read the header kHeaderReadsBeforeView times; from then on the
// header comes through the mapping and still shows another open's commits at once, also when
// the file grew past what the mapping covered, and an exclusive open never maps the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskPageStore.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace disk_test;
using test_support::ScratchFolder;

// Adds `count` pages in one commit, page i filled from seed + i; the last one's number.
int32_t AddPages(TVLMDiskPageManager& manager, int32_t count, uint8_t seed) {
  int32_t pageNo = -1;
  for (int32_t i = 0; i < count; ++i) {
    TVLMPage* page = manager.AddPage(1);
    const std::vector<uint8_t> data = PageData(4056, static_cast<uint8_t>(seed + i));
    std::memcpy(page->GetPageData(), data.data(), data.size());
    pageNo = page->PageNo;
    manager.PutPage(page);
  }
  manager.ApplyChanges(1);
  return pageNo;
}

// Whether the open's file is mapped (its view hands out the header's bytes).
bool Mapped(TVLMDiskPageManager& manager) {
  return manager.DiskStore().DatabaseFile().ViewBytes(0, 64) != nullptr;
}

TEST(DiskHeaderView, TheFileIsMappedOnlyAfterManyHeaderReadsAndTheMappingSeesOtherCommits) {
  ScratchFolder folder("sowbrook-header-view");
  const std::string name = folder.File("a.vdb");
  for (const TVLMCryptoInfo& crypto : {Crypto(craNone), Crypto(craBlowfish)}) {
    std::filesystem::remove(name);
    CreateDatabase(PosixFileSystem(), name, crypto);
    auto own = OpenDatabase(PosixFileSystem(), name, crypto);
    auto other = OpenDatabase(PosixFileSystem(), name, crypto);
    // The open's own header reads count towards the threshold.
    while (own->HeaderReadCount() < kHeaderReadsBeforeView) own->LoadDBHeader();
    EXPECT_FALSE(Mapped(*own)) << "a short open reads the header with read calls";
    own->LoadDBHeader();
    ASSERT_TRUE(Mapped(*own)) << "a long open maps the file";

    // Another open's commits, one of them growing the plain file past 2 MiB (past what the
    // mapping of the small file covers): the next header read through the mapping shows each
    // one, and their pages read back.
    for (int32_t round = 0; round < 3; ++round) {
      const uint32_t counter = own->GetState();
      const int32_t count = round == 1 && crypto.CryptoAlgorithm == craNone ? 520 : 1;
      const int32_t last = AddPages(*other, count, static_cast<uint8_t>(round * 50));
      own->LoadDBHeader();
      EXPECT_TRUE(Mapped(*own));
      EXPECT_NE(own->GetState(), counter) << "round " << round;
      EXPECT_EQ(own->Header().PageCount, other->Header().PageCount) << "round " << round;
      EXPECT_EQ(ReadPage(*own, last), PageData(4056, static_cast<uint8_t>(round * 50 + count - 1)))
          << "round " << round;
    }
  }
  // Opened exclusively the header is read once: the file is never mapped.
  auto exclusive = OpenDatabase(PosixFileSystem(), name, Crypto(craBlowfish), true);
  for (int32_t i = 0; i < kHeaderReadsBeforeView + 8; ++i) exclusive->LoadDBHeader();
  EXPECT_FALSE(Mapped(*exclusive));
}

}  // namespace
