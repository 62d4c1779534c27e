// Small database files (1 KB pages) as the engine writes them: an empty database, tables with a few
// rows and BLOBs (small, page-sized and chained; compressed and not), rows updated and deleted, and
// the same encrypted. Each opens again, holds its rows and passes the consistency checker. They are
// the seeds of the whole-file fuzz target (tests/fuzz/corpus/fuzz_disk_database): with
// SOWBROOK_FUZZ_SEED_DIR set the test copies them there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace stress_test;

struct TSeedFile {
  const char* Name;
  bool Encrypted;
  int32_t Rows;        // rows put into each table
  int32_t MaxDocSize;  // BLOB sizes up to this
  bool Changes;        // then every third row updated and every fifth deleted
};

TEST(DiskSeedFiles, SmallFilesOpenAgainWithTheirRowsAndPassTheChecker) {
  VLMRegisterDiskEngine();
  TVLMEngineScope engine;
  test_support::ScratchFolder dir("sowbrook-disk-seeds");
  const std::vector<TSeedFile> seeds = {
      {"empty_database", false, 0, 0, false},        {"rows_small_blobs", false, 3, 40, false},
      {"rows_chained_blobs", false, 4, 9000, false}, {"rows_updated_deleted", false, 12, 700, true},
      {"encrypted_rows", true, 4, 2000, true},
  };
  const char* out = std::getenv("SOWBROOK_FUZZ_SEED_DIR");
  for (const TSeedFile& seed : seeds) {
    SCOPED_TRACE(seed.Name);
    const std::string file = dir.File(std::string(seed.Name) + ".vdb");
    const TVLMCryptoInfo crypto =
        seed.Encrypted ? disk_test::Crypto(craRijndael_128, acmCBC) : disk_test::Crypto(craNone);
    TStressSession::CreateDatabase(PosixFileSystem(), file, crypto, 1024);
    TRows expected;
    {
      TStressSession session(PosixFileSystem(), file, crypto);
      for (const std::string& table : TableNames()) {
        TTableRows& rows = expected[table];
        for (int32_t id = 1; id <= seed.Rows; ++id) {
          const TRowState row{id * 7, 0, seed.MaxDocSize * id / std::max(seed.Rows, 1)};
          session.Put(table, id, row, false);
          rows[id] = row;
        }
        if (!seed.Changes) continue;
        for (int32_t id = 1; id <= seed.Rows; ++id) {
          if (id % 5 == 0) {
            session.Delete(table, id);
            rows.erase(id);
          } else if (id % 3 == 0) {
            const TRowState row{id, 1, seed.MaxDocSize / 2 + id};
            session.Put(table, id, row, true);
            rows[id] = row;
          }
        }
      }
    }
    TStressSession reader(PosixFileSystem(), file, crypto);
    std::vector<std::string> problems;
    EXPECT_TRUE(reader.ReadAll(problems) == expected);
    EXPECT_TRUE(problems.empty());
    const TVLMCheckReport report = reader.Check();
    EXPECT_TRUE(report.IsClean()) << report.ToString();
    if (out != nullptr)
      std::filesystem::copy_file(file, std::filesystem::path(out) / seed.Name,
                                 std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
