// The bitmap pages of an encrypted file kept deciphered by each open (the bytes it last read or
// wrote with their page): two opens of one file take pages in turn, so each one's next load
// finds the bitmap the other wrote since, then the bitmap it wrote itself. A kept page taken for
// bytes that moved would hand out a page the other open holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/disk/VLMFreeSpaceCheck.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace disk_test;
using test_support::ScratchFolder;

TEST(FreeSpaceBitmapMemo, OpensTakingPagesInTurnEachSeeTheOthersBitmaps) {
  ScratchFolder folder("sowbrook-bitmap-memo");
  const std::string name = folder.File("memo.vdb");
  for (const TVLMCryptoAlgorithm algorithm : {craNone, craBlowfish, craRijndael_128}) {
    SCOPED_TRACE("algorithm " + std::to_string(static_cast<int32_t>(algorithm)));
    std::filesystem::remove(name);
    const TVLMCryptoInfo crypto = Crypto(algorithm);
    // Pages of 512 bytes: 70 pages fill more than one extent bitmap byte and the run crosses
    // several extents, so every kind of bitmap page changes.
    CreateDatabase(PosixFileSystem(), name, crypto, 512);
    auto first = OpenDatabase(PosixFileSystem(), name, crypto);
    auto second = OpenDatabase(PosixFileSystem(), name, crypto);
    std::set<int32_t> taken;
    // Turns of one, two and three pages: a turn's first load finds the other's bytes, the
    // next ones its own.
    for (int32_t turn = 0; turn < 24; ++turn) {
      TVLMDiskPageManager& open = turn % 2 == 0 ? *first : *second;
      for (int32_t i = 0; i <= turn % 3; ++i) {
        const int32_t pageNo = AddPage(open, PageData(472, static_cast<uint8_t>(turn)));
        EXPECT_TRUE(taken.insert(pageNo).second) << "page " << pageNo << " handed out twice";
      }
      EXPECT_EQ(first->GetFreePageCount(), second->GetFreePageCount()) << "turn " << turn;
    }
    for (TVLMDiskPageManager* open : {first.get(), second.get()}) {
      EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*open, [&](int32_t p) { return taken.count(p) != 0; }),
                std::vector<std::string>());
    }
  }
}

}  // namespace
