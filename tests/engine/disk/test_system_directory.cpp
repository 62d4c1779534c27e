// The system directory at page 3: its bytes as the format gives them, its entries in order, and
// directories that cannot be loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMSystemDirectory.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

// Each test starts from a fresh in-memory database with no system files; tests that need them call
// CreateSystemFiles.
class SystemDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    FManager = NewManager(FFiles);
    FManager->CreateAndOpenDatabase("a.vdb", 4096, 8);
  }
  TMemoryFileSystem FFiles;
  std::unique_ptr<TVLMDiskPageManager> FManager;
};

TEST_F(SystemDirectory, ANewDatabaseHoldsTwoEntriesAtPageThreeInCreationOrder) {
  // CreateSystemFiles puts the directory on page 3, then the slot file and the table list on pages
  // 4 and 5 in that order.
  const TSystemFiles files = CreateSystemFiles(*FManager);
  EXPECT_EQ(files.SessionSlotsFirstPageNo, 4);
  EXPECT_EQ(files.TableListFirstPageNo, 5);

  // Page 3 byte by byte: the page header, the internal file's preamble, two 5-byte entries.
  const std::vector<uint8_t> page = [&] {
    TVLMPage* p = FManager->GetPage(1, 3);
    // The file's data starts at byte 40 of the page; 22 bytes cover the 9-byte preamble, 3
    // unwritten bytes and two 5-byte entries, since 9 + 3 + 10 = 22.
    std::vector<uint8_t> bytes(p->GetPageHeader(), p->GetPageHeader() + 40 + 22);
    FManager->PutPage(p);
    return bytes;
  }();
  const std::vector<uint8_t> header = {'V', 'M', 'S', 'P', 0, 0, 0, 0,        // signature, u32
                                       5, 0,                                  // type 5
                                       0xFF, 0xFF, 0xFF, 0xFF};               // next -1
  // Only the first 14 header bytes are compared; bytes 14 to 21 are left unchecked.
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 14), header);
  const std::vector<uint8_t> owner = {0xFE, 0xFF, 0xFF, 0xFF};               // owner -2
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 22, page.begin() + 26), owner);
  // The Size field, 10, is two 5-byte entries. Each entry is a type byte followed by a
  // little-endian page number, and the session entry comes first because it was created first.
  const std::vector<uint8_t> data = {'V', 'M', 'S', 'F', 10, 0, 0, 0, 0,     // magic, Size, 0
                                     0, 0, 0,                                 // not written
                                     2, 4, 0, 0, 0,                           // sessions, page 4
                                     1, 5, 0, 0, 0};                          // tables, page 5
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 40, page.end()), data);

  TVLMSystemDirectory directory(*FManager);
  // Once loaded, GetFileFirstPageNo looks up an entry by its type and returns -1 for a type that
  // has no entry.
  directory.LoadDirectory();
  ASSERT_EQ(directory.Entries().size(), 2u);
  EXPECT_EQ(directory.Entries()[0].FileType, dbftActiveSessionsList);
  EXPECT_EQ(directory.Entries()[1].FileType, dbftTablesList);
  EXPECT_EQ(directory.GetFileFirstPageNo(dbftActiveSessionsList), 4);
  EXPECT_EQ(directory.GetFileFirstPageNo(dbftTablesList), 5);
  EXPECT_EQ(directory.GetFileFirstPageNo(dbftUnknown), -1);
  EXPECT_TRUE(directory.File().KeepLoaded());
  ExpectConsistentDatabase(*FManager);
}

// A directory saved with no entries, and then with one entry, fails to load with the count error
// each time; the checker's message asks for at least 2 entries.
TEST_F(SystemDirectory, AMissingEntryGives10633) {
  TVLMSystemDirectory directory(*FManager);
  directory.CreateDirectory();
  directory.SaveDirectory();
  // The saved pages are applied under session -2, so a new directory object can load them.
  FManager->ApplyChanges(-2);
  for (const int32_t count : {0, 1}) {
    SCOPED_TRACE(count);
    if (count == 1) {
      // Only the second round adds an entry, to the same directory object, which makes the count
      // 1.
      directory.CreateFile(dbftTablesList, 4);
      directory.SaveDirectory();
      FManager->ApplyChanges(-2);
    }
    TVLMSystemDirectory loaded(*FManager);
    ExpectEngineError([&] { loaded.LoadDirectory(); }, kSystemDirectoryCountCode,
                      "files count - " + std::to_string(count) + ", PageNo = 3");
  }
  // The checker sees the last saved state, a single entry.
  const TVLMCheckReport report = VLMCheckDatabase(*FManager);
  EXPECT_TRUE(report.Mentions("1 entries instead of at least 2")) << report.ToString();
}

TEST_F(SystemDirectory, TheDirectoryMustGetPageThree) {
  // DirectAddPage takes page 3 first, so CreateDirectory would land on page 4 and refuses with an
  // error that names both pages.
  ASSERT_EQ(FManager->DirectAddPage(), 3);  // page 3 is taken
  TVLMSystemDirectory directory(*FManager);
  ExpectEngineError([&] { directory.CreateDirectory(); }, kSystemDirectoryPageCode,
                    "SystemDirectoryPageNo=4. Real PageNo=3.");
}

// Cases run one after another on the same database: each overwrites the directory file's data with
// its raw entries, applies the change, and runs the checker.
TEST_F(SystemDirectory, TheCheckerReportsEntriesThatPointNowhereOrTwice) {
  CreateSystemFiles(*FManager);
  struct Case {
    const char* Name;
    std::vector<TVLMSystemDirectoryEntry> Entries;
    const char* Reported;
  };
  // Page 1 is a bitmap page, as the case name says; 900 lies beyond the file; pointing the session
  // entry at page 5 gives it the table list's page type.
  const std::vector<Case> cases = {
      {"a bitmap page", {{dbftActiveSessionsList, 4}, {dbftTablesList, 1}}, "first page 1 is not"},
      {"beyond the file", {{dbftActiveSessionsList, 4}, {dbftTablesList, 900}}, "first page 900"},
      {"the wrong file", {{dbftActiveSessionsList, 5}, {dbftTablesList, 5}},
       "invalid page type = 7 instead of 6"},
      {"twice", {{dbftActiveSessionsList, 4}, {dbftTablesList, 5}, {dbftTablesList, 5}},
       "second entry of file type 1"},
      {"unknown", {{dbftActiveSessionsList, 4}, {dbftTablesList, 5}, {9, 5}}, "unknown file type 9"},
      {"none of the tables", {{dbftActiveSessionsList, 4}, {dbftActiveSessionsList, 4}},
       "no entry of the table list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Rewrite the directory's bytes.
    TVLMInternalDBFile file(*FManager, PageTypeIDFileSystemDirectory);
    file.OpenFile(3, false);
    // Five bytes per entry: the type byte, then the first page number as little-endian.
    file.ResizeFileData(static_cast<int32_t>(c.Entries.size()) * 5);
    for (size_t i = 0; i < c.Entries.size(); ++i) {
      file.Data()[i * 5] = c.Entries[i].FileType;
      StoreLE32(file.Data() + i * 5 + 1, c.Entries[i].FirstPageNo);
    }
    // Written under session -2 and applied before the check, so the checker reads the new bytes.
    file.WriteFile(-2);
    FManager->ApplyChanges(-2);
    const TVLMCheckReport report = VLMCheckDatabase(*FManager);
    EXPECT_TRUE(report.Mentions(c.Reported)) << report.ToString();
  }
}

}  // namespace
