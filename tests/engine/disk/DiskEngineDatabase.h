// The disk engine's database for the engine-parameterised suites (tests/support/EngineUnderTest.h)
// and for the disk tests that work through the local session: a database file created in a
// scratch folder, a local session connected to it, and the file's consistency check when the
// test ends.
//
// RegisterDiskEngineDatabase() registers the maker of kind Disk; a test binary that does so at
// static initialisation runs the suites over the disk engine too (EngineTable's Disk row).
// Reopen disconnects the session (the last one closes the file) after the consistency check and
// connects it again.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "tests/support/EngineUnderTest.h"
#include "tests/support/ScratchFolder.h"

namespace disk_test {

// The settings of a test session: 8 session slots, 4096-byte pages, 8 pages per extent, quick
// lock retries.
inline void SetUpDiskSession(TVLMBaseSession& session, const std::string& fileName,
                             const TVLMCryptoInfo& crypto = TVLMCryptoInfo()) {
  session.DatabaseName = "disk";
  session.DatabaseFileName = fileName;
  session.Settings = TVLMOptions{8, 4096, 8, 10};
  session.LockParams = TVLMLockParams{2, 1};
  session.CryptoInfo = crypto;
}

class DiskEngineDatabase : public test_support::EngineDatabase {
 public:
  DiskEngineDatabase()
      : EngineDatabase(TVLMEngineKind::Disk), FFolder("sowbrook-disk-engine") {
    SetUpDiskSession(FSession, FFolder.File("engine.vdb"));
    FSession.CreateDatabase();
    FSession.SetConnected(true);
  }
  ~DiskEngineDatabase() override {
    try {
      FSession.SetConnected(false);
    } catch (...) {
      // The session's destructor tries again and swallows.
    }
  }
  TVLMLocalSession& Session() override { return FSession; }
  void Reopen() override {
    CheckConsistency();
    FSession.SetConnected(false);
    FSession.SetConnected(true);
  }
  // The checker over the session's open file.
  void CheckConsistency() override {
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FSession.GetDatabaseData());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->DiskPageManager(), nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << "the database is not consistent:\n" << report.ToString();
  }

 private:
  test_support::ScratchFolder FFolder;
  TVLMLocalSession FSession;
};

inline void RegisterDiskEngineDatabase() {
  VLMRegisterDiskEngine();
  test_support::RegisterEngineDatabaseMaker(
      TVLMEngineKind::Disk, [] { return std::make_unique<DiskEngineDatabase>(); });
}

}  // namespace disk_test
