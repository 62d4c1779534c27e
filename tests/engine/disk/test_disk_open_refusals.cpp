// Opening a database file that cannot be used as asked: a file the process may not write opens
// read only and refuses each write at once with the read-only error (nothing written, the rows
// still read); a directory says it is one; an encrypted file opened without a password says a
// password is needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using disk_test::TableFile;
using test_support::CodeOf;

TEST(DiskOpenRefusals, AFileThatMayNotBeWrittenIsReadOnlyFromTheOpen) {
  TableFile file("readonly");
  {
    auto session = file.Connect();
    TableFile::CreatePlantsWithKey(*session);
    auto cursor = TableFile::Plants(*session).Open();
    ASSERT_EQ(TableFile::Insert(**cursor, 1, "kept", 3), 0);
  }
  namespace fs = std::filesystem;
  fs::permissions(file.Name(),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::vector<uint8_t> before = disk_test::FileBytes(PosixFileSystem(), file.Name());
  {
    auto session = file.Connect();
    EXPECT_TRUE(session->ReadOnly);
    auto cursor = TableFile::Plants(*session).Open();
    EXPECT_EQ(TableFile::Ids(**cursor), std::vector<int32_t>{1});
    // Each kind of write is refused before it starts.
    EXPECT_EQ(CodeOf([&] { TableFile::Insert(**cursor, 2, "new"); }), 11973);
    ASSERT_EQ(TableFile::Ids(**cursor, "ById"), std::vector<int32_t>{1});
    EXPECT_EQ(CodeOf([&] { (*cursor)->InternalEdit(); }), 11973);
    EXPECT_EQ(CodeOf([&] { (*cursor)->DeleteVisibleRecords(); }), 11973);
    EXPECT_EQ(CodeOf([&] { TableFile::Plants(*session, "Other").Create(); }), 11973);
    EXPECT_EQ((*cursor)->GetRecordCount(), 1);
  }
  EXPECT_EQ(disk_test::FileBytes(PosixFileSystem(), file.Name()), before);
  fs::permissions(file.Name(), fs::perms::owner_write, fs::perm_options::add);
}

TEST(DiskOpenRefusals, ADirectoryAndAMissingPasswordSayWhatIsWrong) {
  TableFile file("refusals");
  const std::string folder = file.Name() + ".d";
  std::filesystem::create_directory(folder);
  auto session = file.NewSession();
  session->DatabaseFileName = folder;
  EXPECT_EQ(test_support::MessageOf([&] { session->SetConnected(true); }),
            "Error - database file '" + folder + "' is a directory - Native error: 11971");
  std::filesystem::remove(folder);

  // An encrypted file, opened by a session that gives no password.
  const std::string secret = file.Name() + ".secret";
  {
    auto maker = file.NewSession();
    disk_test::SetUpDiskSession(*maker, secret, disk_test::Crypto(craBlowfish, acmCTS, "pw"));
    maker->CreateDatabase();
  }
  auto bare = file.NewSession();
  disk_test::SetUpDiskSession(*bare, secret);
  EXPECT_EQ(CodeOf([&] { bare->SetConnected(true); }), 11972);
  EXPECT_FALSE(bare->GetConnected());
}

}  // namespace
