// The bitmap check on its own: a consistent database passes; each kind of disagreement (a PFS
// bit against the pages in use, GAM and SGAM bits against the PFS bits, bits past the page
// count, unreadable bitmap pages, a header no bitmaps fit) is one finding naming the place; the
// findings are capped.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/disk/VLMFreeSpaceCheck.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/engine/disk/test_free_space_support.h"

namespace {

using Findings = std::vector<std::string>;

// 48-byte pages at 4 pages per extent (64 pages per PFS page, 256 per interval), pages 0 to 299
// in use except 9 and 70.
class FreeSpaceCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    FManager = disk_test::NewManager(FFiles);
    FManager->CreateAndOpenDatabase("c.vdb", 48, 4);
    free_space_test::FreeSpaceModel model(48, 4);
    model.SetState(300, {9, 70});
    free_space_test::WriteState(*FManager, model);
    for (int32_t p = 3; p < 300; ++p)
      if (model.IsUsed(p) && !model.IsBitmapPage(p)) FOwned.insert(p);
  }
  Findings Check() {
    return VLMCheckFreeSpaceBitmaps(*FManager, [this](int32_t p) { return FOwned.count(p) != 0; });
  }
  void Flip(int64_t pageNo, int64_t bit) {
    std::vector<uint8_t> page = free_space_test::RawPage(*FManager, pageNo);
    page[static_cast<size_t>(40 + bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
    free_space_test::WriteRawPage(*FManager, pageNo, page);
  }
  TMemoryFileSystem FFiles;
  std::unique_ptr<TVLMDiskPageManager> FManager;
  std::set<int32_t> FOwned;
};

TEST_F(FreeSpaceCheck, AConsistentDatabasePasses) {
  EXPECT_EQ(Check(), Findings());
  // ... also after the manager's own work.
  FOwned.insert(FManager->DirectAddPage());
  FManager->FreeSpaceManager()->FreePage(150);
  FOwned.erase(150);
  EXPECT_EQ(Check(), Findings());
}

TEST_F(FreeSpaceCheck, EachDisagreementIsOneFinding) {
  struct Case {
    const char* Name;
    std::function<void()> Damage;
    Findings Expected;
  };
  const Case cases[] = {
      {"an owned page marked free",
       [this] { Flip(0, 20); },
       {"PFS bit of page 20 is clear but the page is in use",
        "SGAM bit 5 of interval 0 (pages 20 to 23, 3 used) is set"}},
      {"a free page marked used",
       [this] { Flip(64, 70 - 64); },
       {"PFS bit of page 70 is set but the page is free",
        "SGAM bit 17 of interval 0 (pages 68 to 71, 4 used) is clear"}},
      {"a bitmap page marked free",
       [this] { Flip(256, 1); },
       {"PFS bit of page 257 is clear but the page is in use",
        "SGAM bit 0 of interval 1 (pages 256 to 259, 3 used) is set"}},
      {"a GAM bit of an extent in use cleared",
       [this] { Flip(1, 3); },
       {"GAM bit 3 of interval 0 (pages 12 to 15, 4 used) is clear"}},
      {"an SGAM bit of an extent with room set",
       [this] { Flip(2, 2); },
       {"SGAM bit 2 of interval 0 (pages 8 to 11, 3 used) is set"}},
      {"bits past the page count",
       [this] {
         Flip(256, 300 - 256);
         Flip(257, 11);
         Flip(258, 63);
       },
       {"PFS bit of page 300 is set past the page count",
        "GAM bit 11 of interval 1 is set for pages past the page count",
        "SGAM bit 63 of interval 1 is set for pages past the page count"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    c.Damage();
    EXPECT_EQ(Check(), c.Expected);
  }
}

TEST_F(FreeSpaceCheck, UnreadableBitmapPagesAndDamagedHeadersAreFindingsNotErrors) {
  std::vector<uint8_t> page = free_space_test::RawPage(*FManager, 128);
  StoreLE16(page.data() + 8, 12);
  free_space_test::WriteRawPage(*FManager, 128, page);
  const Findings findings = Check();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0],
            "PFS page 128 cannot be read: Error - invalid FSM page, pageNo = 128, page type = 0 "
            "- Native error: 50015");

  FManager->MutableHeader().ExtentPageCount = 5;
  FManager->SaveDBHeader();
  ASSERT_EQ(Check().size(), 1u);
  EXPECT_EQ(Check()[0].rfind("the header cannot hold bitmaps: ", 0), 0u) << Check()[0];
}

TEST_F(FreeSpaceCheck, FindingsAreCapped) {
  FOwned.clear();  // 289 pages in use by the bitmaps are now free: 289 findings
  const Findings findings = Check();
  ASSERT_EQ(findings.size(), static_cast<size_t>(kFreeSpaceCheckMaxFindings) + 1);
  EXPECT_EQ(findings.back(), "... and 189 further findings");
}

}  // namespace
