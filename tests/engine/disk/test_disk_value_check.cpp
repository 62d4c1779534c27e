// The consistency checker reads what the tables store as reading them would: a compressed BLOB
// whose stored bytes were changed on disk (its block no longer decodes to what its checksum
// says) and a file whose format version makes its table definitions unreadable are reported;
// an intact file with BLOBs plain and compressed checks clean.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDBHeader.h"
#include "platform/ByteOrder.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace stress_test;

class DiskValueCheck : public ::testing::Test {
 protected:
  DiskValueCheck() {
    VLMRegisterDiskEngine();
    TStressSession::CreateDatabase(PosixFileSystem(), FName, TVLMCryptoInfo());
    TStressSession session(PosixFileSystem(), FName, TVLMCryptoInfo());
    for (const std::string& table : TableNames()) {
      session.Put(table, 1, {1, 0, 6000}, false);  // a chain of value pages
      session.Put(table, 2, {2, 0, 40}, false);    // on a shared value page
    }
    const TVLMCheckReport report = session.Check();
    EXPECT_TRUE(report.IsClean()) << report.ToString();
  }

  TVLMEngineScope FEngine;
  test_support::ScratchFolder FDir{"sowbrook-value-check"};
  std::string FName = FDir.File("values.vdb");
};

TEST_F(DiskValueCheck, ACompressedBLOBThatDoesNotReadIsReported) {
  TStressSession session(PosixFileSystem(), FName, TVLMCryptoInfo());
  TVLMDiskPageManager& manager = *session.Data().DiskPageManager();
  // Bytes of every page of the long values changed: the plain BLOB reads back changed (the
  // file has no page checksums), the compressed one's blocks no longer decode to their checksums.
  std::vector<int32_t> chainPages;
  for (int32_t p = 3; p < manager.GetPageCount(); ++p) {
    TVLMPage* page = manager.GetPage(9, p);
    if (VLMGetPageType(page->GetPageHeader()) == PageTypeIDTableDataLarge) chainPages.push_back(p);
    manager.PutPage(page);
  }
  ASSERT_GE(chainPages.size(), 2u);
  for (const int32_t p : chainPages) {
    disk_test::PatchPage(manager, p, [](uint8_t* page) {
      for (int32_t i = 200; i < 240; ++i) page[i] ^= 0x5A;
    });
  }
  const TVLMCheckReport report = session.Check();
  EXPECT_TRUE(report.Mentions("of table 'SOWINGS': the BLOB of field 'DOC' does not read"))
      << report.ToString();
  EXPECT_FALSE(report.Mentions("of table 'PLANTS'")) << report.ToString();
}

TEST_F(DiskValueCheck, DefinitionsThatDoNotLoadForTheFilesVersionAreReported) {
  {
    auto file = PosixFileSystem().Open(FName, false);
    uint8_t version[8];
    StoreLE64(version, std::bit_cast<uint64_t>(1.3));
    file->WriteAt(kDBHeaderVersionOffset, version, 8);
  }
  TStressSession session(PosixFileSystem(), FName, TVLMCryptoInfo());
  std::vector<std::string> problems;
  EXPECT_ANY_THROW(session.ReadAll(problems)) << "the tables do not open";
  session.CloseCursors();
  const TVLMCheckReport report = session.Check();
  EXPECT_TRUE(report.Mentions("the definitions of table 'PLANTS' in its metadata file do not load"))
      << report.ToString();
}

}  // namespace
