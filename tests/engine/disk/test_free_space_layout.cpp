// The free-space manager's arithmetic at 4 KB pages (B = 32448 pages per PFS page; at 8 pages
// per extent I = 259584 pages per interval): which page a request gets and which bitmap bytes
// change, for page counts at the PFS and interval boundaries, frees at the end of the file, and
// extents of 4, 8 and 16 pages. The expected bytes are worked out from the bitmap layout; every
// row also compares all bitmap pages with the model of test_free_space_support.h.
//
// Large page counts are set directly (the header's page count and the bitmap pages) in a real
// file, whose pages in between stay sparse: no row writes more than a few bitmap pages.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskPageManager.h"
#include "platform/FileSystem.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/engine/disk/test_free_space_support.h"
#include "tests/support/ScratchFolder.h"

namespace {

using free_space_test::FreeSpaceModel;

constexpr int64_t B = 32448;
constexpr int64_t I8 = 259584;   // B x 8
constexpr int64_t I4 = 129792;   // B x 4
constexpr int64_t I16 = 519168;  // B x 16

struct DataByte {
  int64_t PageNo;
  int32_t Offset;  // in the page's data area
  uint8_t Value;
};

struct LayoutCase {
  const char* Name;
  int32_t ExtentPageCount;
  int64_t PageCount;
  std::vector<int64_t> FreePages;  // below PageCount; all other pages are in use
  int64_t FreedPage;               // -1: a request
  int64_t Result;                  // the page handed out (requests)
  int64_t PageCountAfter;
  std::vector<DataByte> Bytes;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

class FreeSpaceLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FreeSpaceLayout, PageAndBitmapBytes) {
  const LayoutCase& c = GetParam();
  test_support::ScratchFolder dir("sowbrook-fsm-layout");
  TVLMDiskPageManager manager(disk_test::QuickLocks(), PosixFileSystem());
  manager.CreateAndOpenDatabase(dir.File("a.vdb"), 4096,
                                static_cast<uint16_t>(c.ExtentPageCount));
  FreeSpaceModel model(4096, c.ExtentPageCount);
  model.SetState(c.PageCount, c.FreePages);
  free_space_test::WriteState(manager, model);

  if (c.FreedPage < 0) {
    EXPECT_EQ(manager.DirectAddPage(), c.Result);
    EXPECT_EQ(model.Request(), c.Result) << "the model agrees with the row";
  } else {
    manager.FreeSpaceManager()->FreePage(static_cast<int32_t>(c.FreedPage));
    model.Release(c.FreedPage);
  }
  EXPECT_EQ(manager.GetPageCount(), c.PageCountAfter);
  EXPECT_EQ(model.PC, c.PageCountAfter) << "the model agrees with the row";
  for (const DataByte& b : c.Bytes) {
    const std::vector<uint8_t> page = free_space_test::RawPage(manager, b.PageNo);
    EXPECT_EQ(page[static_cast<size_t>(40 + b.Offset)], b.Value)
        << "page " << b.PageNo << ", data byte " << b.Offset;
  }
  free_space_test::ExpectState(manager, model);
  EXPECT_EQ(manager.GetFreePageCount(), model.FreeCount());
}

// Bits: PFS bit n is bit n % 8 of data byte n / 8 of PFS page (n div B) x B; GAM and SGAM bit x
// stand for extent x of the interval (pages x E .. x E + E - 1 in interval 0).
const LayoutCase kCases[] = {
    {"FirstRequestOfANewDatabase", 8, 3, {}, -1, 3, 4,
     {{0, 0, 0x0F}, {1, 0, 0x01}, {2, 0, 0x00}}},
    {"RequestThatFillsExtent0", 8, 7, {}, -1, 7, 8, {{0, 0, 0xFF}, {1, 0, 0x01}, {2, 0, 0x01}}},
    {"RequestThatStartsExtent1", 8, 8, {}, -1, 8, 9,
     {{0, 0, 0xFF}, {0, 1, 0x01}, {1, 0, 0x03}, {2, 0, 0x01}}},
    {"TheOnlyFreePageBelowTheEndIsReused", 8, 20, {5}, -1, 5, 20,
     {{0, 0, 0xFF}, {1, 0, 0x07}, {2, 0, 0x03}}},
    {"PageCountBGetsANewPFSPage", 8, B, {}, -1, B + 1, B + 2,
     {{B, 0, 0x03}, {B, 1, 0x00}, {1, 506, 0xFF}, {1, 507, 0x01}, {2, 506, 0xFF},
      {2, 507, 0x00}}},
    // The new PFS page comes first even with a free page before it; that page's extent (pages
    // 32440 to 32447, SGAM bit 4055) keeps its room, and the next request takes the page.
    {"ANewPFSPageLeavesTheExtentBeforeItWithRoom", 8, B, {B - 3}, -1, B + 1, B + 2,
     {{0, 4055, 0xDF}, {2, 506, 0x7F}, {1, 506, 0xFF}, {B, 0, 0x03}}},
    {"ThenTheFreePageBeforeThePFSPageIsTaken", 8, B + 2, {B - 3}, -1, B - 3, B + 2,
     {{0, 4055, 0xFF}, {2, 506, 0xFF}}},
    {"PageCountIGetsANewInterval", 8, I8, {}, -1, I8 + 3, I8 + 4,
     {{I8, 0, 0x0F}, {I8 + 1, 0, 0x01}, {I8 + 2, 0, 0x00}, {1, 4055, 0xFF}, {2, 4055, 0xFF}}},
    {"ExtentsOf4: a new interval fills its first extent", 4, I4, {}, -1, I4 + 3, I4 + 4,
     {{I4, 0, 0x0F}, {I4 + 1, 0, 0x01}, {I4 + 2, 0, 0x01}}},
    {"ExtentsOf4: an extent refilled by reuse is full again", 4, 12, {5}, -1, 5, 12,
     {{0, 0, 0xFF}, {1, 0, 0x07}, {2, 0, 0x07}}},
    {"ExtentsOf16: seven pages in use do not fill an extent", 16, 7, {}, -1, 7, 8,
     {{0, 0, 0xFF}, {1, 0, 0x01}, {2, 0, 0x00}}},
    {"ExtentsOf16: the sixteenth page does", 16, 15, {}, -1, 15, 16,
     {{0, 1, 0xFF}, {1, 0, 0x01}, {2, 0, 0x01}}},
    {"ExtentsOf16: a reused page that leaves a free page does not", 16, 20, {3, 4}, -1, 3, 20,
     {{0, 0, 0xEF}, {1, 0, 0x03}, {2, 0, 0x00}}},
    {"ExtentsOf16: a new interval", 16, I16, {}, -1, I16 + 3, I16 + 4,
     {{I16, 0, 0x0F}, {I16 + 1, 0, 0x01}, {I16 + 2, 0, 0x00}}},
    {"FreeingTheLastPageCutsIt", 8, 10, {}, 9, -1, 9, {{0, 1, 0x01}, {1, 0, 0x03}, {2, 0, 0x01}}},
    {"FreeingTheLastPageCutsTheFreePagesBeforeIt", 8, 12, {9, 10}, 11, -1, 9,
     {{0, 1, 0x01}, {1, 0, 0x03}, {2, 0, 0x01}}},
    {"FreeingTheLastPageOfAnExtentClearsItsGAMBit", 8, 9, {}, 8, -1, 8,
     {{0, 1, 0x00}, {1, 0, 0x01}, {2, 0, 0x01}}},
    {"FreeingAPageInTheMiddleKeepsThePageCount", 8, 20, {}, 5, -1, 20,
     {{0, 0, 0xDF}, {1, 0, 0x07}, {2, 0, 0x02}}},
    {"FreeingThePageAfterAPFSPageLeavesTheFileEndingWithIt", 8, B + 2, {}, B + 1, -1, B + 1,
     {{B, 0, 0x01}, {1, 507, 0x01}, {2, 507, 0x00}}},
    {"AFileEndingWithAPFSPageIsNotCut", 8, B + 1, {B - 2}, B - 1, -1, B + 1,
     {{0, 4055, 0x3F}, {1, 506, 0xFF}, {2, 506, 0x7F}}},
    {"FreeingThePageOfANewIntervalLeavesItsBitmapPages", 8, I8 + 4, {}, I8 + 3, -1, I8 + 3,
     {{I8, 0, 0x07}, {I8 + 1, 0, 0x01}, {I8 + 2, 0, 0x00}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, FreeSpaceLayout, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// Pages 0 to 2 of a new database, byte for byte: the page header ("VMSP", type, next page -1,
// owner -5, zeros elsewhere) and the bitmaps (pages 0 to 2 in use, extent 0 holds used pages).
TEST(FreeSpaceNewDatabase, TheThreeBitmapPagesAsLaidOut) {
  TMemoryFileSystem files;
  auto manager = disk_test::NewManager(files);
  manager->CreateAndOpenDatabase("a.vdb", 1024, 8);
  EXPECT_EQ(manager->GetPageCount(), 3);
  EXPECT_EQ(manager->GetFreePageCount(), 0);
  const std::vector<uint8_t> bytes = disk_test::FileBytes(files, "a.vdb");
  ASSERT_EQ(bytes.size(), 298u + 3 * 1024);
  const uint8_t header[3][40] = {
      {'V', 'M', 'S', 'P', 0, 0, 0, 0, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
       0, 0, 0xFB, 0xFF, 0xFF, 0xFF},
      {'V', 'M', 'S', 'P', 0, 0, 0, 0, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
       0, 0, 0xFB, 0xFF, 0xFF, 0xFF},
      {'V', 'M', 'S', 'P', 0, 0, 0, 0, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
       0, 0, 0xFB, 0xFF, 0xFF, 0xFF}};
  const uint8_t firstDataByte[3] = {0x07, 0x01, 0x00};
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const uint8_t* p = bytes.data() + 298 + page * 1024;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 40), std::vector<uint8_t>(header[page], header[page] + 40));
    EXPECT_EQ(p[40], firstDataByte[page]);
    EXPECT_EQ(std::vector<uint8_t>(p + 41, p + 1024), std::vector<uint8_t>(983, 0));
  }
}

}  // namespace
