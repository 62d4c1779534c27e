// The keyed cipher of an encrypted database outlives its close: a reopen with the same password
// takes it from the crypto glue's store instead of keying one, reads the pages as before, and
// a wrong password or another file's password never reads through it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskPageStore.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMCryptoCipher.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using disk_test::Crypto;
using test_support::CodeOf;

class DiskCipherReuse : public ::testing::Test {
 protected:
  void SetUp() override { VLMClearCryptoCache(); }
  void TearDown() override { VLMClearCryptoCache(); }

  // A new database of the settings with two pages of `seed`'s and seed + 1's bytes; the first
  // one's number (the second follows it).
  int32_t MakeFile(const std::string& name, const TVLMCryptoInfo& crypto, uint8_t seed) {
    disk_test::CreateDatabase(FFiles, name, crypto);
    auto manager = disk_test::OpenDatabase(FFiles, name, crypto);
    const int32_t first = disk_test::AddPage(*manager, disk_test::PageData(4056, seed));
    EXPECT_EQ(disk_test::AddPage(*manager, disk_test::PageData(4056, seed + 1)), first + 1);
    return first;
  }
  // Whether the store holds an idle cipher keyed for the settings (taken and given back).
  static bool Kept(const TVLMCryptoInfo& crypto) {
    TVLMCipherLease lease(crypto);
    return lease.Reused();
  }

  TMemoryFileSystem FFiles;
};

TEST_F(DiskCipherReuse, AReopenWithThePasswordTakesTheKeptCipherAndReadsThePages) {
  const TVLMCryptoInfo right = Crypto(craBlowfish, acmCTS, "right");
  const int32_t pageNo = MakeFile("a.vdb", right, 7);
  EXPECT_EQ(VLMCipherStoreCount(), 1u) << "the close kept the keyed cipher";
  EXPECT_TRUE(Kept(right));
  // Each open has a cache of its own: its pages are read from the file and deciphered.
  for (int open = 0; open < 2; ++open) {
    auto manager = disk_test::OpenDatabase(FFiles, "a.vdb", right);
    EXPECT_EQ(disk_test::ReadPage(*manager, pageNo), disk_test::PageData(4056, 7));
    EXPECT_EQ(VLMCipherStoreCount(), 1u) << "no second cipher for the same settings";
  }
  // The store cleared while the file is open: the next page read keys a cipher anew.
  auto manager = disk_test::OpenDatabase(FFiles, "a.vdb", right);
  EXPECT_EQ(disk_test::ReadPage(*manager, pageNo), disk_test::PageData(4056, 7));
  VLMClearCryptoCache();
  EXPECT_EQ(disk_test::ReadPage(*manager, pageNo + 1), disk_test::PageData(4056, 8));
  EXPECT_TRUE(Kept(right));
}

TEST_F(DiskCipherReuse, AWrongPasswordAfterTheRightOneIsRefusedAndChangesNothing) {
  const TVLMCryptoInfo right = Crypto(craBlowfish, acmCTS, "right");
  const int32_t pageNo = MakeFile("a.vdb", right, 3);
  ASSERT_TRUE(Kept(right));
  // Wrong keys: another password, a prefix and an extension of the right one, and the right
  // one's bytes as a raw key (no password: not hashed, so another key).
  for (const std::string& wrong :
       {std::string("wrong"), std::string("righ"), std::string("right "), std::string()}) {
    TVLMCryptoInfo crypto = right;
    crypto.Password = wrong;
    if (wrong.empty()) {
      crypto.Key = {'r', 'i', 'g', 'h', 't'};
      crypto.KeySize = 5;
    }
    EXPECT_EQ(CodeOf([&] { disk_test::OpenDatabase(FFiles, "a.vdb", crypto); }), kInvalidKeyCode)
        << "password '" << wrong << "'";
  }
  const std::vector<uint8_t> before = disk_test::FileBytes(FFiles, "a.vdb");
  auto manager = disk_test::OpenDatabase(FFiles, "a.vdb", right);
  EXPECT_EQ(disk_test::ReadPage(*manager, pageNo), disk_test::PageData(4056, 3));
  EXPECT_EQ(disk_test::FileBytes(FFiles, "a.vdb"), before);
}

TEST_F(DiskCipherReuse, FilesOfTwoPasswordsEachReadThroughTheirOwnCipher) {
  struct TFile {
    std::string Name;
    TVLMCryptoInfo Crypto;
    uint8_t Seed;
    int32_t PageNo = -1;
  };
  std::vector<TFile> files = {{"a.vdb", Crypto(craBlowfish, acmCTS, "alpha"), 11},
                              {"b.vdb", Crypto(craBlowfish, acmCTS, "beta"), 22},
                              {"c.vdb", Crypto(craRijndael_128, acmCTS, "alpha"), 33}};
  for (TFile& f : files) f.PageNo = MakeFile(f.Name, f.Crypto, f.Seed);
  for (const TFile& f : files) EXPECT_TRUE(Kept(f.Crypto)) << f.Name;
  // All open at once, each page read after the other files' (each open's cache is its own).
  std::vector<std::unique_ptr<TVLMDiskPageManager>> open;
  for (const TFile& f : files) open.push_back(disk_test::OpenDatabase(FFiles, f.Name, f.Crypto));
  for (int32_t page = 0; page < 2; ++page) {
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(disk_test::ReadPage(*open[i], files[i].PageNo + page),
                disk_test::PageData(4056, static_cast<uint8_t>(files[i].Seed + page)))
          << files[i].Name;
    }
  }
  // Each file refuses the other files' passwords (c.vdb's header makes "alpha" an AES key).
  EXPECT_EQ(CodeOf([&] { disk_test::OpenDatabase(FFiles, "a.vdb", files[1].Crypto); }),
            kInvalidKeyCode);
  EXPECT_EQ(CodeOf([&] { disk_test::OpenDatabase(FFiles, "b.vdb", files[0].Crypto); }),
            kInvalidKeyCode);
  TVLMCryptoInfo beta = files[2].Crypto;
  beta.Password = "beta";
  EXPECT_EQ(CodeOf([&] { disk_test::OpenDatabase(FFiles, "c.vdb", beta); }), kInvalidKeyCode);
}

}  // namespace
