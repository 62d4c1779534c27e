// What the free-space manager refuses and how it meets damaged bitmaps: extent sizes a new
// database cannot have, frees of bitmap pages and of pages outside the file, a lock byte held
// elsewhere, bitmap pages of the wrong type, SGAM bits that disagree with the PFS bits, a
// header that no bitmaps fit, and failing writes in the middle of an allocation. Refusals and
// damage raise the engine's codes and change no byte; nothing crashes or loops.
//
// Most cases use 48-byte pages (64 pages per PFS page; at 4 pages per extent 256 per interval).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/disk/VLMDatabaseFreeSpaceManager.h"
#include "engine/disk/VLMFreeSpaceCheck.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/engine/disk/test_free_space_support.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FaultFileSystem.h"

namespace {

using free_space_test::FreeSpaceModel;
using test_support::CodeOf;

constexpr int32_t kTinyPage = 48;

struct ExtentSetting {
  int32_t PageSize;
  int32_t ExtentPageCount;
  int32_t Code;  // 0: accepted
};

TEST(FreeSpaceCreate, ExtentSizesThatDoNotDivideABitmapPageAreRefused) {
  const ExtentSetting settings[] = {
      {4096, 0, 50028},     {4096, 3, 50028},    {4096, 5, 50029},   {4096, 7, 50029},
      {1025, 16, 50029},    {4096, 64896, 50029}, {4096, 4, 0},      {4096, 6, 0},
      {4096, 8, 0},         {4096, 12, 0},       {4096, 16, 0},      {1024, 16, 0},
      {kTinyPage, 16, 0},   {4096, 32448, 0}};
  for (const ExtentSetting& s : settings) {
    SCOPED_TRACE(std::to_string(s.PageSize) + " / " + std::to_string(s.ExtentPageCount));
    TMemoryFileSystem files;
    auto manager = disk_test::NewManager(files);
    EXPECT_EQ(CodeOf([&] {
                manager->CreateAndOpenDatabase("a.vdb", static_cast<uint16_t>(s.PageSize),
                                               static_cast<uint16_t>(s.ExtentPageCount));
              }),
              s.Code);
    EXPECT_EQ(manager->GetIsOpened(), s.Code == 0);
    EXPECT_EQ(CodeOf([&] { VLMCheckExtentPageCount(s.PageSize, s.ExtentPageCount); }), s.Code);
  }
}

// A database of 48-byte pages at 4 pages per extent, in the model's state.
class FreeSpaceFile {
 public:
  void Make(int64_t pageCount, const std::vector<int64_t>& freePages = {},
            const TVLMCryptoInfo& crypto = disk_test::Crypto(craNone)) {
    FManager = disk_test::NewManager(FFiles, crypto);
    FManager->CreateAndOpenDatabase("e.vdb", kTinyPage, 4);
    FModel.SetState(pageCount, freePages);
    free_space_test::WriteState(*FManager, FModel);
  }
  // Sets or clears one bit of a bitmap page.
  void SetBit(int64_t pageNo, int64_t bit, bool value) {
    std::vector<uint8_t> page = free_space_test::RawPage(*FManager, pageNo);
    const auto mask = static_cast<uint8_t>(1u << (bit % 8));
    uint8_t& byte = page[static_cast<size_t>(40 + bit / 8)];
    byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    free_space_test::WriteRawPage(*FManager, pageNo, page);
  }
  void SetPageType(int64_t pageNo, uint16_t type) {
    std::vector<uint8_t> page = free_space_test::RawPage(*FManager, pageNo);
    StoreLE16(page.data() + 8, type);
    free_space_test::WriteRawPage(*FManager, pageNo, page);
  }
  void SetHeader(uint32_t pageCount, uint16_t extentPageCount) {
    if (pageCount != 0) FManager->MutableHeader().PageCount = pageCount;
    if (extentPageCount != 0) FManager->MutableHeader().ExtentPageCount = extentPageCount;
    FManager->SaveDBHeader();
  }
  std::vector<uint8_t> Bytes() { return disk_test::FileBytes(FFiles, "e.vdb"); }
  int32_t GetPage() { return FManager->DirectAddPage(); }
  void FreePage(int64_t pageNo) {
    FManager->FreeSpaceManager()->FreePage(static_cast<int32_t>(pageNo));
  }

  TMemoryFileSystem FFiles;
  std::unique_ptr<TVLMDiskPageManager> FManager;
  FreeSpaceModel FModel{kTinyPage, 4};
};

class FreeSpaceErrors : public ::testing::Test, public FreeSpaceFile {};

TEST_F(FreeSpaceErrors, BitmapPagesAndPagesOutsideTheFileCannotBeFreed) {
  Make(300);
  const std::vector<uint8_t> before = Bytes();
  for (const int64_t pageNo : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}, int64_t{64},
                               int64_t{128}, int64_t{256}, int64_t{257}, int64_t{258},
                               int64_t{300}, int64_t{301},
                               int64_t{std::numeric_limits<int32_t>::max()}}) {
    EXPECT_EQ(CodeOf([&] { FreePage(pageNo); }), kFreeSpaceFreePFSPageCode) << "page " << pageNo;
  }
  EXPECT_EQ(Bytes(), before) << "no bit changed";
  // Any other page below the page count is freed, the system directory's page 3 among them.
  for (const int64_t pageNo : {3, 63, 65, 255, 259, 299}) FreePage(pageNo);
  EXPECT_EQ(FManager->GetFreePageCount(), 5) << "page 299 was cut off the end";
  EXPECT_EQ(FManager->GetPageCount(), 299);
}

TEST_F(FreeSpaceErrors, ALockByteHeldElsewhereRaisesTheOperationsCode) {
  disk_test::CreateDatabase(FFiles, "e.vdb");
  auto other = disk_test::OpenDatabase(FFiles, "e.vdb");
  FManager = disk_test::OpenDatabase(FFiles, "e.vdb");
  ASSERT_TRUE(other->LockFreeSpaceManager());
  EXPECT_EQ(CodeOf([&] { GetPage(); }), kFreeSpaceGetPageLockCode);
  EXPECT_EQ(CodeOf([&] { FreePage(3); }), kFreeSpaceFreePageLockCode);
  EXPECT_EQ(CodeOf([&] { FManager->GetFreePageCount(); }), kFreeSpaceCountLockCode);
  EXPECT_EQ(CodeOf([&] { VLMCheckFreeSpaceBitmaps(*FManager, [](int32_t) { return false; }); }),
            kFreeSpaceCountLockCode);
  ASSERT_TRUE(other->UnlockFreeSpaceManager());
  EXPECT_EQ(CodeOf([&] { FreePage(0); }), kFreeSpaceFreePFSPageCode);
  EXPECT_TRUE(other->LockFreeSpaceManager()) << "a failed operation releases the lock byte";
  ASSERT_TRUE(other->UnlockFreeSpaceManager());
  EXPECT_EQ(GetPage(), 3);
  EXPECT_EQ(other->DirectAddPage(), 4) << "the other manager sees the first one's page";
}

struct Damage {
  const char* Name;
  int64_t PageCount;
  std::vector<int64_t> FreePages;
  std::function<void(FreeSpaceFile&)> Apply;
  std::function<void(FreeSpaceFile&)> Operation;
  int32_t Code;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.Name; }

class FreeSpaceDamage : public ::testing::TestWithParam<Damage>, public FreeSpaceFile {};

TEST_P(FreeSpaceDamage, RaisesAndChangesNoByte) {
  const Damage& d = GetParam();
  Make(d.PageCount, d.FreePages);
  d.Apply(*this);
  const std::vector<uint8_t> before = Bytes();
  EXPECT_EQ(CodeOf([&] { d.Operation(*this); }), d.Code);
  EXPECT_EQ(Bytes(), before);
}

const auto kGet = [](FreeSpaceFile& f) { f.GetPage(); };
const auto kFree5 = [](FreeSpaceFile& f) { f.FreePage(5); };
const auto kCount = [](FreeSpaceFile& f) { f.FManager->GetFreePageCount(); };
std::function<void(FreeSpaceFile&)> Type(int64_t pageNo, uint16_t type) {
  return [=](FreeSpaceFile& f) { f.SetPageType(pageNo, type); };
}
std::function<void(FreeSpaceFile&)> Bit(int64_t pageNo, int64_t bit, bool value) {
  return [=](FreeSpaceFile& f) { f.SetBit(pageNo, bit, value); };
}
std::function<void(FreeSpaceFile&)> Header(uint32_t pageCount, uint16_t extentPageCount) {
  return [=](FreeSpaceFile& f) { f.SetHeader(pageCount, extentPageCount); };
}

const Damage kDamages[] = {
    {"PFSPageOfAnotherTypeOnRequest", 20, {9}, Type(0, 12), kGet, 50015},
    {"PFSPageOfAnotherTypeOnFree", 20, {}, Type(0, 12), kFree5, 50015},
    {"PFSPageOfAnotherTypeOnCount", 20, {}, Type(0, 1), kCount, 50015},
    {"GAMPageOfAnotherType", 20, {9}, Type(1, 4), kGet, 50016},
    {"SGAMPageOfAnotherType", 20, {9}, Type(2, 2), kGet, 50017},
    {"GAMPageOfAnotherTypeOnFree", 20, {}, Type(1, 0), kFree5, 50016},
    // Extent 5 (pages 20 to 23) is full, its SGAM bit says it has room, and the interval is not
    // the last: the bitmaps disagree.
    {"SGAMRoomInAFullExtentOfAnEarlierInterval", 300, {}, Bit(2, 5, false), kGet, 50026},
    // The last interval (pages 256 to 339): extent 1 (pages 260 to 263, PFS page 256) is full
    // but marked with room; the page at the end (340) belongs to PFS page 320.
    {"SGAMRoomInAFullExtentOfAnEarlierPFSPage", 340, {}, Bit(258, 1, false), kGet, 50018},
    {"APFSPageRecordedAsFree", 20, {},
     [](FreeSpaceFile& f) {
       f.SetBit(0, 0, false);
       f.SetBit(2, 0, false);
     },
     kGet, 50026},
    {"PageCountBelowThree", 20, {}, Header(2, 0), kGet, 50005},
    {"PageCountEndingBeforeAnIntervalsSGAMPage", 300, {}, Header(258, 0), kGet, 50005},
    {"ExtentPageCountNotDividingABitmapPage", 20, {}, Header(0, 5), kFree5, 50006},
};

INSTANTIATE_TEST_SUITE_P(Bitmaps, FreeSpaceDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           return std::string(info.param.Name);
                         });

TEST(FreeSpaceDamageEncrypted, ABitmapPageOfAnotherTypeHasTheEncryptedCodes) {
  for (const auto& [kind, code] : {std::pair{0, 10726}, std::pair{1, 10727}, std::pair{2, 10728}}) {
    TMemoryFileSystem files;
    auto manager = disk_test::NewManager(files, disk_test::Crypto(craBlowfish, acmCBC));
    manager->CreateAndOpenDatabase("x.vdb", 64, 4);
    std::vector<uint8_t> page = free_space_test::RawPage(*manager, kind);
    StoreLE16(page.data() + 8, 12);
    free_space_test::WriteRawPage(*manager, kind, page);
    EXPECT_EQ(CodeOf([&] { manager->DirectAddPage(); }), code) << "kind " << kind;
  }
}

// Damage that the manager can live with: it hands out the page at the end (never a used one),
// and the bitmap check names what is wrong.
TEST_F(FreeSpaceErrors, DamageInThePFSPageAtTheEndStillGivesAnUnusedPage) {
  Make(300);
  SetBit(258, 2, false);  // extent 2 of interval 1 (pages 264 to 267) is full, marked with room
  SetBit(256, 302 - 256, true);  // page 302, past the end, marked used
  EXPECT_EQ(GetPage(), 300);
  EXPECT_EQ(GetPage(), 301);
  const auto findings = VLMCheckFreeSpaceBitmaps(*FManager, [](int32_t) { return true; });
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0], "PFS bit of page 302 is set past the page count");
  EXPECT_EQ(findings[1], "SGAM bit 2 of interval 1 (pages 264 to 267, 4 used) is clear");
}

TEST_F(FreeSpaceErrors, ThePageCountBeyondTheFileRaisesAReadError) {
  Make(20, {9});
  FManager->MutableHeader().PageCount = 5000;  // the PFS page of page 4999 is not in the file
  FManager->SaveDBHeader();
  EXPECT_NE(CodeOf([&] { FManager->GetFreePageCount(); }), 0);
  EXPECT_EQ(GetPage(), 9) << "pages below the end of the file are still handed out";
}

// The file is cut back to the last used page, but never through a GAM or SGAM page, even when
// damage has cleared their PFS bits.
TEST_F(FreeSpaceErrors, ShrinkingStopsAtBitmapPagesWhateverTheirBits) {
  Make(262);
  SetBit(256, 1, false);
  SetBit(256, 2, false);
  FreePage(261);
  FreePage(260);
  FreePage(259);
  EXPECT_EQ(FManager->GetPageCount(), 259) << "the file ends with the SGAM page";
}

// A write that fails anywhere in an allocation (bitmap pages, the header) raises and puts back
// what the allocation wrote; afterwards allocations go on, never hand out a page twice, and the
// bitmaps record exactly the pages in use (none leaked, none in use recorded as free).
// A database of 48-byte pages on a fault-injecting file system, in the model's state; `Owned`
// holds its pages in use (bitmap pages aside).
struct FaultyFile {
  FaultyFile(int64_t pageCount, const std::vector<int64_t>& freePages) {
    disk_test::NewManager(Files)->CreateAndOpenDatabase("f.vdb", kTinyPage, 4);
    Manager = disk_test::OpenDatabase(Files, "f.vdb");
    Model.SetState(pageCount, freePages);
    free_space_test::WriteState(*Manager, Model);
    for (int64_t p = 3; p < pageCount; ++p)
      if (Model.IsUsed(p) && !Model.IsBitmapPage(p)) Owned.insert(p);
  }
  test_support::FaultFileSystem Files;
  std::unique_ptr<TVLMDiskPageManager> Manager;
  FreeSpaceModel Model{kTinyPage, 4};
  std::set<int64_t> Owned;
};

TEST(FreeSpaceFaults, AFailedWriteDuringARequestLosesNoUsedPage) {
  struct State {
    int64_t PageCount;
    std::vector<int64_t> FreePages;
  };
  for (const State& state : {State{64, {}}, State{256, {}}, State{70, {}}, State{70, {10}}}) {
    for (int32_t n = 1; n <= 6; ++n) {
      SCOPED_TRACE("page count " + std::to_string(state.PageCount) + ", write " +
                   std::to_string(n));
      FaultyFile file(state.PageCount, state.FreePages);
      test_support::FaultFileSystem& files = file.Files;
      std::unique_ptr<TVLMDiskPageManager>& manager = file.Manager;
      std::set<int64_t>& owned = file.Owned;
      files.Last().FailOn(TFaultOp::Write, n);
      try {
        owned.insert(manager->DirectAddPage());
      } catch (const EVLMException&) {
        // The planned fault.
      }
      files.Last().ClearFaults();
      for (int i = 0; i < 3; ++i) {
        const int64_t pageNo = manager->DirectAddPage();
        EXPECT_TRUE(owned.insert(pageNo).second) << "page " << pageNo << " handed out twice";
      }
      for (const std::string& finding : VLMCheckFreeSpaceBitmaps(
               *manager, [&](int32_t p) { return owned.count(p) != 0; }))
        ADD_FAILURE() << finding;
    }
  }
}

}  // namespace

// Runs under failing writes. A write that fails while a run is taken puts back everything the run
// wrote (nothing is leaked, the next run starts clean). A write that fails while the unused pages
// are given back raises and leaves them recorded as used: lost to the file, but never handed out
// again and never recorded as free while an owner holds them. Either way the file opens and allocations go
// on without handing a page out twice.
TEST(FreeSpaceFaults, AFailedWriteDuringARunLosesNoUsedPageAndSharesNone) {
  struct Case {
    const char* Name;
    int64_t PageCount;
    std::vector<int64_t> FreePages;
    bool FailWhileGivingBack;
  };
  const Case cases[] = {{"appending", 64, {}, false},
                        {"new interval", 256, {}, false},
                        {"holes, then appending", 70, {10, 11, 40}, false},
                        {"giving back at the end", 70, {}, true},
                        {"giving back holes", 90, {20, 21, 22, 50}, true}};
  for (const Case& c : cases) {
    for (int32_t n = 1; n <= 6; ++n) {
      SCOPED_TRACE(std::string(c.Name) + ", write " + std::to_string(n));
      FaultyFile file(c.PageCount, c.FreePages);
      test_support::FaultFileSystem& files = file.Files;
      std::unique_ptr<TVLMDiskPageManager>& manager = file.Manager;
      std::set<int64_t>& owned = file.Owned;
      auto* freeSpace = dynamic_cast<TVLMDatabaseFreeSpaceManager*>(manager->FreeSpaceManager());
      ASSERT_NE(freeSpace, nullptr);
      const auto take = [&] {
        const int64_t pageNo = manager->DirectAddPage();
        EXPECT_TRUE(owned.insert(pageNo).second) << "page " << pageNo << " handed out twice";
      };

      manager->FreeSpaceManager()->BeginPageRuns();
      for (int i = 0; i < 3; ++i) take();  // runs of 1 and 2: the next request takes 4
      std::vector<int64_t> lost;
      if (c.FailWhileGivingBack) {
        take();  // a run of 4: three pages left
        lost = freeSpace->UnusedRunPages();
        ASSERT_EQ(lost.size(), 3u);
        const int64_t writesBefore = files.Last().Calls(TFaultOp::Write);
        files.Last().FailOn(TFaultOp::Write, n);
        bool raised = false;
        try {
          manager->FreeSpaceManager()->EndPageRuns();
        } catch (const EVLMException&) {
          raised = true;
        }
        const bool fired = files.Last().Calls(TFaultOp::Write) - writesBefore >= n;
        EXPECT_EQ(raised, fired);
        EXPECT_TRUE(freeSpace->UnusedRunPages().empty()) << "the run is dropped either way";
        if (!fired) lost.clear();  // the pages were given back
        manager->FreeSpaceManager()->BeginPageRuns();
      } else {
        files.Last().FailOn(TFaultOp::Write, n);
        try {
          take();
        } catch (const EVLMException&) {
          // The planned fault.
        }
      }
      files.Last().ClearFaults();
      for (int i = 0; i < 5; ++i) take();
      manager->FreeSpaceManager()->EndPageRuns();
      EXPECT_TRUE(freeSpace->UnusedRunPages().empty());
      for (const int64_t pageNo : lost)
        EXPECT_EQ(owned.count(pageNo), 0u) << "lost page " << pageNo << " handed out again";
      const auto isUsed = [&](int32_t p) {
        return owned.count(p) != 0 || std::count(lost.begin(), lost.end(), p) != 0;
      };
      for (const std::string& finding : VLMCheckFreeSpaceBitmaps(*manager, isUsed))
        ADD_FAILURE() << finding;
      manager->CloseDatabase();
      auto reopened = disk_test::OpenDatabase(files, "f.vdb");
      for (const std::string& finding : VLMCheckFreeSpaceBitmaps(*reopened, isUsed))
        ADD_FAILURE() << finding;
    }
  }
}

// A page of the run that is freed before it is handed out (only damaged data names it) leaves
// the run: it is recorded as free and handed out once, by the next run.
TEST_F(FreeSpaceErrors, FreeingAnUnusedPageOfARunTakesItOutOfTheRun) {
  Make(40);
  auto* freeSpace = dynamic_cast<TVLMDatabaseFreeSpaceManager*>(FManager->FreeSpaceManager());
  ASSERT_NE(freeSpace, nullptr);
  std::set<int64_t> owned;
  for (int64_t p = 3; p < 40; ++p) owned.insert(p);
  FManager->FreeSpaceManager()->BeginPageRuns();
  for (int i = 0; i < 4; ++i) owned.insert(FManager->DirectAddPage());
  std::vector<int64_t> unused = freeSpace->UnusedRunPages();
  ASSERT_EQ(unused.size(), 3u);
  const int32_t freeBefore = FManager->GetFreePageCount();
  FreePage(static_cast<int32_t>(unused[1]));
  EXPECT_EQ(freeSpace->UnusedRunPages(), (std::vector<int64_t>{unused[0], unused[2]}));
  EXPECT_EQ(FManager->GetFreePageCount(), freeBefore) << "still free, now on disk";
  std::vector<int64_t> handedOut;
  for (int i = 0; i < 3; ++i) {
    const int64_t pageNo = FManager->DirectAddPage();
    EXPECT_TRUE(owned.insert(pageNo).second) << "page " << pageNo << " handed out twice";
    handedOut.push_back(pageNo);
  }
  EXPECT_EQ(handedOut, (std::vector<int64_t>{unused[0], unused[2], unused[1]}));
  FManager->FreeSpaceManager()->EndPageRuns();
  EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*FManager, [&](int32_t p) { return owned.count(p) != 0; }),
            std::vector<std::string>());
}
