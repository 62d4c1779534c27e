// TVLMDiskPageManager: the file that create makes, the checks of open, page counts, regions,
// header caching, executable databases and the closed-file questions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMPageHeader.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

// Each test gets a fresh fixture, so files made in one test's in-memory file system never show up
// in another.
class DiskPageManager : public ::testing::Test {
 protected:
  TMemoryFileSystem FFiles;
};

TEST_F(DiskPageManager, CreateWritesTheHeaderTheLockAreaAndTheFixedPages) {
  CreateDatabase(FFiles, "a.vdb");
  const std::vector<uint8_t> bytes = FileBytes(FFiles, "a.vdb");
  // A 16-bit lock-area length of 2 sits at offset 294 and is followed by those 2 lock bytes, so
  // page 0 starts at 298. With page size 4096 and three pages, the file is 298 + 12288 = 12586
  // bytes.
  ASSERT_EQ(bytes.size(), 298u + 3 * 4096) << "298 bytes, then pages 0 to 2";
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VMS2");
  EXPECT_EQ(LoadLE16(&bytes[4]), 294);
  EXPECT_EQ(LoadLE16(&bytes[14]), 4096);
  EXPECT_EQ(LoadLE16(&bytes[16]), 8);
  EXPECT_EQ(LoadLE32(&bytes[18]), 3u) << "PageCount";
  EXPECT_EQ(LoadLE32(&bytes[22]), 0u) << "ChangeCounter";
  EXPECT_EQ(bytes[286], 0) << "not encrypted";
  EXPECT_EQ(LoadLE16(&bytes[294]), 2) << "the lock-area length";
  struct PageCase {
    int32_t PageNo;
    uint16_t Type;
    uint8_t FirstBitmapByte;
  };
  // The page header is 40 bytes (4096 - 40 = 4056, the data size checked below), so byte 40 is
  // each page's first data byte. Page 0 expects three low bits set, page 1 one bit and page 2
  // none.
  for (const PageCase c : {PageCase{0, 4, 0x07}, PageCase{1, 2, 0x01}, PageCase{2, 3, 0x00}}) {
    // Page n starts at 298 + n * 4096. For example, page 2 starts at 8490.
    const uint8_t* page = &bytes[298 + static_cast<size_t>(c.PageNo) * 4096];
    EXPECT_EQ(std::string(page, page + 4), "VMSP") << c.PageNo;
    EXPECT_EQ(LoadLE16(page + 8), c.Type) << c.PageNo;
    EXPECT_EQ(LoadLEInt32(page + 10), -1) << c.PageNo;
    EXPECT_EQ(LoadLEInt32(page + 22), -5) << c.PageNo;
    EXPECT_EQ(page[40], c.FirstBitmapByte) << c.PageNo;
  }
}

TEST_F(DiskPageManager, CreateRefusals) {
  auto manager = NewManager(FFiles);
  // A page size of 40 is refused with 10479 before any file is created, so no file is left behind.
  EXPECT_EQ(CodeOf([&] { manager->CreateAndOpenDatabase("a.vdb", 40, 8); }), 10479);
  EXPECT_FALSE(FFiles.Exists("a.vdb"));
  // A third argument of 3 instead of 8 is refused with 50028, and the manager stays closed, so the
  // later create on the same name still works.
  EXPECT_EQ(CodeOf([&] { manager->CreateAndOpenDatabase("a.vdb", 4096, 3); }), 50028);
  EXPECT_FALSE(manager->GetIsOpened());
  manager->CreateAndOpenDatabase("a.vdb", 4096, 8);
  // Once open, the manager refuses a second create (10461) and a second open (10462). The failed
  // open leaves the first database exclusive and writable.
  EXPECT_EQ(CodeOf([&] { manager->CreateAndOpenDatabase("b.vdb", 4096, 8); }), 10461);
  bool readOnly = false;
  EXPECT_EQ(CodeOf([&] { manager->OpenDatabase("a.vdb", readOnly, false, false); }), 10462);
  EXPECT_TRUE(manager->Exclusive());
  EXPECT_FALSE(manager->ReadOnly());
}

TEST_F(DiskPageManager, OpenRefusesWithoutTouchingTheFile) {
  CreateDatabase(FFiles, "plain.vdb");
  CreateDatabase(FFiles, "secret.vdb", Crypto(craRijndael_256, acmCBC, "right"));
  // Writes one byte straight into the memory file, around the manager, to build headers the
  // manager itself would never write.
  auto poke = [&](const std::string& name, size_t offset, uint8_t value) {
    FFiles.Find(name)->Bytes[offset] = value;
  };
  // The empty file and the 5000 bytes of 't' both carry no database signature.
  FFiles.Create("empty.vdb")->Close();
  FFiles.Create("text.vdb")->WriteAt(0, std::string(5000, 't').data(), 5000);
  FFiles.Create("unknown.vdb");
  FFiles.Find("unknown.vdb")->Bytes = FFiles.Find("secret.vdb")->Bytes;
  // Byte 286, which is 0 in an unencrypted header, is set to 99 in a copy of the encrypted file.
  poke("unknown.vdb", 286, 99);
  FFiles.Create("pagesize.vdb");
  FFiles.Find("pagesize.vdb")->Bytes = FFiles.Find("plain.vdb")->Bytes;
  // The 16-bit page size at offset 14 becomes 20.
  poke("pagesize.vdb", 14, 20);
  poke("pagesize.vdb", 15, 0);
  // Page counts past the end of the file: one page, and the largest a header may hold.
  for (const auto& [name, count] : {std::pair<std::string, uint32_t>{"onepast.vdb", 4},
                                    std::pair<std::string, uint32_t>{"farpast.vdb", 0x7FFFFFFF}}) {
    FFiles.Create(name);
    FFiles.Find(name)->Bytes = FFiles.Find("plain.vdb")->Bytes;
    // Overwrites PageCount at offset 18. The value 4 is one page more than the file holds, and
    // 0x7FFFFFFF is the largest positive 32-bit count.
    StoreLE32(&FFiles.Find(name)->Bytes[18], count);
  }
  struct Case {
    const char* File;
    TVLMCryptoInfo Crypto;
    int32_t Code;
  };
  const Case cases[] = {
      {"missing.vdb", disk_test::Crypto(craNone), 11351},
      {"empty.vdb", disk_test::Crypto(craNone), 11289},
      {"text.vdb", disk_test::Crypto(craNone), 11289},
      {"secret.vdb", disk_test::Crypto(craRijndael_256, acmCBC, "wrong"), 10712},
      {"secret.vdb", disk_test::Crypto(craNone), 11972},
      {"unknown.vdb", disk_test::Crypto(craRijndael_256, acmCBC, "right"), 10700},
      {"pagesize.vdb", disk_test::Crypto(craNone), 10478},
      {"onepast.vdb", disk_test::Crypto(craNone), 10478},
      {"farpast.vdb", disk_test::Crypto(craNone), 10478},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    // Snapshot taken before the open so the check below can prove a refused open writes nothing.
    const std::vector<uint8_t> before =
        FFiles.Exists(c.File) ? FileBytes(FFiles, c.File) : std::vector<uint8_t>();
    auto manager = NewManager(FFiles, c.Crypto);
    bool readOnly = false;
    // CodeOf runs the call and yields the engine error code it raises.
    EXPECT_EQ(CodeOf([&] { manager->OpenDatabase(c.File, readOnly, false, false); }), c.Code);
    EXPECT_FALSE(manager->GetIsOpened()) << "a failed open leaves the manager closed";
    // missing.vdb has no file and is skipped here, so this check says nothing about whether the
    // failed open created one.
    if (FFiles.Exists(c.File)) {
      EXPECT_EQ(FileBytes(FFiles, c.File), before);
    }
  }
}

TEST_F(DiskPageManager, TheFileSuppliesTheAlgorithmAndModeTheSessionOnlyTheKey) {
  CreateDatabase(FFiles, "secret.vdb", Crypto(craBlowfish, acmCFB, "pw"));
  auto manager = NewManager(FFiles, Crypto(craNone, acmCTS, ""));
  // Before opening, only the password is set. The session's own algorithm and mode (none, CTS) are
  // overwritten by the file's.
  manager->CryptoInfo().Password = "pw";
  bool readOnly = false;
  manager->OpenDatabase("secret.vdb", readOnly, false, false);
  EXPECT_EQ(manager->CryptoInfo().CryptoAlgorithm, craBlowfish);
  EXPECT_EQ(manager->CryptoInfo().CryptoMode, acmCFB);
  EXPECT_TRUE(manager->IsEncrypted());
}

TEST_F(DiskPageManager, PageCountsGrowAndCutTheFile) {
  auto manager = NewManager(FFiles);
  manager->CreateAndOpenDatabase("a.vdb", 1024, 8);
  EXPECT_EQ(manager->GetPageCount(), 3);
  // A count of zero or below adds nothing.
  manager->ExtendFile(0);
  manager->ExtendFile(-2);
  EXPECT_EQ(manager->GetPageCount(), 3);
  // 3 + 12 = 15 pages, and the file grows to 298 + 15 * 1024 = 15658 bytes.
  manager->ExtendFile(12);
  EXPECT_EQ(manager->GetPageCount(), 15);
  EXPECT_EQ(FFiles.Find("a.vdb")->Bytes.size(), 298u + 15 * 1024);
  // Asking for 9 leaves 10 pages. The file length and the PageCount field at offset 18 both follow
  // that 10.
  manager->SetPageCount(9);
  EXPECT_EQ(manager->GetPageCount(), 10);
  EXPECT_EQ(FFiles.Find("a.vdb")->Bytes.size(), 298u + 10 * 1024);
  EXPECT_EQ(LoadLE32(&FFiles.Find("a.vdb")->Bytes[18]), 10u);
  // Pages counted by ExtendFile alone are free in the bitmaps: the free-space manager hands
  // out the lowest (3), and freeing it cuts the free pages off the end of the file.
  EXPECT_EQ(manager->GetFreePageCount(), 7);
  const int32_t pageNo = AddPage(*manager, PageData(manager->PageDataSize(), 1));
  EXPECT_EQ(pageNo, 3);
  EXPECT_EQ(manager->GetPageCount(), 10);
  EXPECT_EQ(manager->GetFreePageCount(), 6);
  // Removing page 3 and applying the change leaves only free pages past page 2. The file is cut
  // back to the fixed pages, so the free count drops to 0.
  manager->RemovePage(1, pageNo);
  manager->ApplyChanges(1);
  EXPECT_EQ(manager->GetPageCount(), 3);
  EXPECT_EQ(FFiles.Find("a.vdb")->Bytes.size(), 298u + 3 * 1024);
  EXPECT_EQ(manager->GetFreePageCount(), 0);
}

TEST_F(DiskPageManager, ANewPageHasTheEmptyPageHeader) {
  auto manager = NewManager(FFiles);
  manager->CreateAndOpenDatabase("a.vdb", 4096, 8);
  // The page belongs to session 1's pending changes. PutPage returns it and CancelChanges drops
  // the addition, so nothing reaches the file.
  TVLMPage* page = manager->AddPage(1);
  const uint8_t* header = page->GetPageHeader();
  EXPECT_TRUE(VLMHasPageSignature(header));
  EXPECT_EQ(LoadLE32(header + 4), 0u);
  EXPECT_EQ(VLMGetPageType(header), PageTypeIDEmpty);
  EXPECT_EQ(VLMGetNextPageNo(header), -1);
  EXPECT_EQ(VLMGetPageOwnerObjectID(header), -1);
  EXPECT_EQ(page->GetPageDataSize(), 4056);
  manager->PutPage(page);
  manager->CancelChanges(1);
}

TEST_F(DiskPageManager, RegionsStayInsideTheirPage) {
  auto manager = NewManager(FFiles);
  manager->CreateAndOpenDatabase("a.vdb", 1024, 8);
  // Adds page 3, the first page past the fixed ones, so the regions below have a page to address.
  manager->ExtendFile(1);
  const std::vector<uint8_t> data = PageData(100, 9);
  // Offset 900 + 84 bytes = 984, the data size of a 1024-byte page.
  manager->WritePageRegion(data.data(), 3, 900, 84);  // up to the last byte of the page
  std::vector<uint8_t> back(84);
  manager->ReadPageRegion(back.data(), 3, 900, 84);
  EXPECT_EQ(back, std::vector<uint8_t>(data.begin(), data.begin() + 84));
  // In the file, the region starts at 298 + 3 * 1024 + 40 + 900 = 4410.
  EXPECT_EQ(std::memcmp(&FFiles.Find("a.vdb")->Bytes[298 + 3 * 1024 + 40 + 900], data.data(), 84), 0);
  // Negative offsets reach back into the header. Offset -40 is the header's first byte.
  manager->WritePageRegion(data.data(), 3, -40, 40);  // the page header
  EXPECT_EQ(std::memcmp(&FFiles.Find("a.vdb")->Bytes[298 + 3 * 1024], data.data(), 40), 0);
  // One byte past the page end is refused with 10477 on a write, but reads report 10476. This
  // holds both for 901 + 84 and for -41, one byte before the header.
  EXPECT_EQ(CodeOf([&] { manager->WritePageRegion(data.data(), 3, 900, 85); }), 10477);
  EXPECT_EQ(CodeOf([&] { manager->ReadPageRegion(back.data(), 3, 901, 84); }), 10476);
  EXPECT_EQ(CodeOf([&] { manager->ReadPageRegion(back.data(), 3, -41, 10); }), 10476);
  // Page -1 is refused with 10471 before the offset is looked at.
  EXPECT_EQ(CodeOf([&] { manager->ReadPageRegion(back.data(), -1, 0, 10); }), 10471);
}

TEST_F(DiskPageManager, HeaderQuestionsReadTheFileOnlyWhileShared) {
  CreateDatabase(FFiles, "a.vdb");
  for (const bool exclusive : {true, false}) {
    auto manager = OpenDatabase(FFiles, "a.vdb", Crypto(craNone), exclusive);
    const int64_t before = manager->HeaderReadCount();
    for (int i = 0; i < 10; ++i) {
      manager->GetPageCount();
      manager->GetState();
    }
    // A shared manager rereads the header for each question: 10 rounds of 2 questions = 20 reads.
    // An exclusive one answers from its cached copy.
    EXPECT_EQ(manager->HeaderReadCount() - before, exclusive ? 0 : 20) << exclusive;
  }
}

TEST_F(DiskPageManager, ClosingWithPendingChangesIsRefusedAndKeepsTheDatabaseOpen) {
  auto manager = NewManager(FFiles);
  manager->CreateAndOpenDatabase("a.vdb", 4096, 8);
  TVLMPage* page = manager->AddPage(1);
  // The page taken by AddPage is still out. After PutPage the change is still pending, so close is
  // refused until ApplyChanges.
  EXPECT_EQ(CodeOf([&] { manager->CloseDatabase(); }), 20097);
  manager->PutPage(page);
  EXPECT_EQ(CodeOf([&] { manager->CloseDatabase(); }), 20097);
  EXPECT_TRUE(manager->GetIsOpened());
  manager->ApplyChanges(1);
  manager->CloseDatabase();
  EXPECT_FALSE(manager->GetIsOpened());
  // Closing an already closed manager does nothing, while reading the header of a closed one
  // raises 10459.
  manager->CloseDatabase();  // nothing more
  EXPECT_EQ(CodeOf([&] { manager->LoadDBHeader(); }), 10459);
}

// ---- Executable databases -------------------------------------------------------------------

TEST_F(DiskPageManager, ADatabaseAppendedToAnExecutable) {
  CreateDatabase(FFiles, "plain.vdb");
  // A 1000-byte prefix beginning with "MZ" stands in front of a copy of plain.vdb.
  std::vector<uint8_t> exe(1000, 0x90);
  exe[0] = 'M';
  exe[1] = 'Z';
  const std::vector<uint8_t> database = FileBytes(FFiles, "plain.vdb");
  exe.insert(exe.end(), database.begin(), database.end());
  FFiles.Create("app.exe")->WriteAt(0, exe.data(), static_cast<int64_t>(exe.size()));
  {
    auto manager = OpenDatabase(FFiles, "app.exe");
    EXPECT_EQ(manager->HeaderOffset(), 1000);
    // Page 0 is at the header offset plus the 298 header bytes: 1000 + 298.
    EXPECT_EQ(manager->GetPageOffset(0), 1298);
    EXPECT_EQ(manager->LockAreaStart(), 296) << "the lock bytes stay inside the prefix";
    const int32_t pageNo = AddPage(*manager, PageData(4056, 3));
    EXPECT_EQ(ReadPage(*manager, pageNo), PageData(4056, 3));
    EXPECT_TRUE(manager->IsVellumarkDatabaseFile("app.exe"));
    // other.exe does not exist, so the question raises 11296 instead of answering false.
    EXPECT_EQ(CodeOf([&] { manager->IsVellumarkDatabaseFile("other.exe"); }), 11296);
    EXPECT_EQ(CodeOf([&] { manager->RemoveDatabaseFromExe("app.exe"); }), 10485)
        << "never cut under an open database";
    // Only the page added above grew the file. Nothing was cut by the refused removal.
    EXPECT_EQ(FFiles.Find("app.exe")->Bytes.size(), exe.size() + 4096);
  }
  // This manager is never opened and answers only questions about files.
  TVLMDiskPageManager closed(QuickLocks(), FFiles);
  EXPECT_TRUE(closed.IsVellumarkDatabaseFile("app.exe"));
  EXPECT_TRUE(closed.IsVellumarkDatabaseFile("plain.vdb"));
  FFiles.Create("tool.exe")->WriteAt(0, exe.data(), 1000);
  EXPECT_FALSE(closed.IsVellumarkDatabaseFile("tool.exe"));
  closed.RemoveDatabaseFromExe("app.exe");
  // Removing the database leaves exactly the 1000-byte prefix, after which the file no longer
  // counts as a database.
  EXPECT_EQ(FFiles.Find("app.exe")->Bytes, std::vector<uint8_t>(exe.begin(), exe.begin() + 1000));
  EXPECT_FALSE(closed.IsVellumarkDatabaseFile("app.exe"));
  closed.RemoveDatabaseFromExe("plain.vdb");
  // A file that is only a database is emptied rather than deleted.
  EXPECT_TRUE(FFiles.Find("plain.vdb")->Bytes.empty());
  closed.RemoveDatabaseFromExe("missing.exe");  // nothing happens
  EXPECT_FALSE(FFiles.Exists("missing.exe"));
}

// The short-lived manager of a question about a closed file: read-only, shared, no key check.
TEST_F(DiskPageManager, AQuestionAboutAClosedFileWritesNothing) {
  CreateDatabase(FFiles, "secret.vdb", Crypto(craTwofish_256, acmOFB, "pw"));
  const std::vector<uint8_t> before = FileBytes(FFiles, "secret.vdb");
  const int64_t syncs = FFiles.Find("secret.vdb")->SyncCount;
  {
    TVLMDiskPageManager question(QuickLocks(), FFiles);
    bool readOnly = true;
    // The manager was given no key, yet the encrypted file opens and its header stays readable.
    question.OpenDatabase("secret.vdb", readOnly, false, true);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(question.Header().Version, 4.2);
    EXPECT_EQ(question.GetPageCount(), 3);
    EXPECT_EQ(question.Header().CryptoHeader.CryptoAlgorithm, craTwofish_256);
    EXPECT_EQ(question.Header().CryptoHeader.PasswordFlag, 1);
    EXPECT_EQ(question.GetFreePageCount(), 0);
  }
  // Checked after the closing brace destroyed the manager, so neither the open nor the destruction
  // wrote or synced the file.
  EXPECT_EQ(FileBytes(FFiles, "secret.vdb"), before);
  EXPECT_EQ(FFiles.Find("secret.vdb")->SyncCount, syncs);
}

}  // namespace
