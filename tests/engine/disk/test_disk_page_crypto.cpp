// Whole-page encryption with every cipher and mode of the crypto glue: pages and regions round
// trip through the file, the stored bytes are not the plain ones, and new pages start random.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/VLMCrypto.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTestSupport.h"

namespace {

using namespace disk_test;

// One cipher and mode to run the round-trip test with.
struct CipherCase {
  TVLMCryptoAlgorithm Algorithm;
  TVLMCryptoMode Mode;
};

// Lists no cipher once, then every algorithm from craRijndael_128 to craDES_Triple_24 paired with
// every mode from acmCTS to acmOFB. The loops step through the enum values one by one, so they
// rely on those values being contiguous.
std::vector<CipherCase> AllCiphers() {
  std::vector<CipherCase> cases{{craNone, acmCTS}};
  for (int a = craRijndael_128; a <= craDES_Triple_24; ++a)
    for (int m = acmCTS; m <= acmOFB; ++m)
      cases.push_back({static_cast<TVLMCryptoAlgorithm>(a), static_cast<TVLMCryptoMode>(m)});
  return cases;
}

class DiskPageCrypto : public ::testing::TestWithParam<CipherCase> {};

TEST_P(DiskPageCrypto, PagesAndRegionsRoundTripThroughTheFile) {
  const TVLMCryptoInfo crypto = Crypto(GetParam().Algorithm, GetParam().Mode, "pass phrase");
  const bool encrypted = GetParam().Algorithm != craNone;
  TMemoryFileSystem files;
  CreateDatabase(files, "a.vdb", crypto, 1024);
  // 984 bytes fill a 1024-byte page after its 40-byte header; the checks below read the data from
  // offset 40.
  const std::vector<uint8_t> data = PageData(984, 5);
  const std::vector<uint8_t> region = PageData(77, 200);
  int32_t pageNo = -1;
  {
    auto manager = OpenDatabase(files, "a.vdb", crypto);
    pageNo = AddPage(*manager, data);
    // Adds page pageNo + 1 to the file, so the 77-byte region written at offset 13 lands on a page
    // that exists.
    manager->ExtendFile(1);
    manager->WritePageRegion(region.data(), pageNo + 1, 13, 77);
  }
  const std::vector<uint8_t> bytes = FileBytes(files, "a.vdb");
  // The page's data as stored: its slot of 1024 bytes counted from byte 298 of the file, plus 40
  // bytes of header.
  const auto stored = bytes.begin() + 298 + pageNo * 1024 + 40;
  // The plain bytes are found in the file only when no cipher is used.
  EXPECT_EQ(std::equal(data.begin(), data.end(), stored), !encrypted)
      << "the page is stored enciphered exactly when the database is";
  // A fresh open (a new manager, a new cache) reads both back.
  auto manager = OpenDatabase(files, "a.vdb", crypto);
  EXPECT_EQ(ReadPage(*manager, pageNo), data);
  std::vector<uint8_t> back(77);
  manager->ReadPageRegion(back.data(), pageNo + 1, 13, 77);
  EXPECT_EQ(back, region);
  // The whole stored page, header included, is one block of the cipher.
  std::vector<uint8_t> page(bytes.begin() + 298 + pageNo * 1024, bytes.begin() + 298 + (pageNo + 1) * 1024);
  VLMDecryptBuffer(manager->CryptoInfo(), page.data(), 1024);
  EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "VMSP");
  EXPECT_TRUE(std::equal(data.begin(), data.end(), page.begin() + 40));
}

std::string CipherName(const ::testing::TestParamInfo<CipherCase>& info) {
  return "Algorithm" + std::to_string(info.param.Algorithm) + "Mode" +
         std::to_string(info.param.Mode);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, DiskPageCrypto, ::testing::ValuesIn(AllCiphers()), CipherName);

TEST(DiskPageCryptoRandom, NewPagesOfAnEncryptedFileStartFromRandomBytes) {
  TMemoryFileSystem files;
  for (const bool encrypted : {false, true}) {
    const TVLMCryptoInfo crypto = encrypted ? Crypto(craRijndael_128, acmCBC) : Crypto(craNone);
    const std::string name = encrypted ? "e.vdb" : "p.vdb";
    CreateDatabase(files, name, crypto);
    auto manager = OpenDatabase(files, name, crypto);
    TVLMPage* first = manager->AddPage(1);
    TVLMPage* second = manager->AddPage(1);
    // Each page's first 4056 data bytes are compared.
    const std::vector<uint8_t> zeros(4056, 0);
    const std::vector<uint8_t> a(first->GetPageData(), first->GetPageData() + 4056);
    const std::vector<uint8_t> b(second->GetPageData(), second->GetPageData() + 4056);
    // Plain new pages read as zeros, and encrypted ones do not. Two encrypted pages also differ,
    // so the filler is not one fixed pattern.
    EXPECT_EQ(a == zeros, !encrypted);
    if (encrypted) {
      EXPECT_NE(a, b);
    }
    manager->PutPage(first);
    manager->PutPage(second);
    // The added pages are given back and the changes cancelled, so neither file keeps them.
    manager->CancelChanges(1);
  }
}

}  // namespace
