// Opening a table that another process deletes or makes anew: an opener refused its table lock
// at once waits for it and looks the table up again, so a table deleted while the open waited for
// its lock is found gone (a clean "does not exist") before any of its freed pages is read; and a
// table of the same name made since is opened as the new table.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/disk/VLMTryUsingTimeOut.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/EngineErrors.h"

namespace {

using disk_test::StepClock;
using disk_test::TableFile;

// The lock delay of the test's sessions; the lock files' own waits sleep 1 ms.
constexpr int32_t kDelay = 7;

// The other process's side: a session of its own on the file, commands "connect", "hold" (Plants
// open exclusively: its X lock held), "drop" (the cursor closed, Plants deleted and another table
// made in its pages), "create" (Plants made anew with other fields).
struct PeerSide {
  std::unique_ptr<TVLMLocalSession> Session;
  std::unique_ptr<test_support::BuiltCursor> Holder;
};

std::string PeerCommand(const std::string& fileName, PeerSide& side, const std::string& command) {
  if (command == "connect") {
    side.Session = std::make_unique<TVLMLocalSession>();
    disk_test::SetUpDiskSession(*side.Session, fileName);
    side.Session->LockParams = TVLMLockParams{50, kDelay};
    side.Session->SetConnected(true);
    return "1";
  }
  if (command == "hold") {
    side.Holder = TableFile::Plants(*side.Session).Exclusive().Open();
    return "1";
  }
  if (command == "drop") {
    side.Holder.reset();
    TableFile::Plants(*side.Session).Closed()->DeleteTable(false);
    TableFile::Plants(*side.Session, "Other").Create();
    return "1";
  }
  if (command == "create") {
    test_support::CursorBuilder(*side.Session)
        .Engine(TVLMEngineKind::Disk)
        .Table("Plants")
        .Field("Code", aftString, 8)
        .Create();
    return "1";
  }
  return "unknown command " + command;
}

TEST(DiskTableProcesses, ATableDeletedWhileAnOpenWaitsForItsLockIsFoundGone) {
  StepClock clock(kDelay / 2);
  TableFile file("processes", PosixFileSystem(), clock);
  // The peer is made before this process opens the file: it starts with no database of its own.
  auto side = std::make_shared<PeerSide>();
  test_support::ChildPeer peer([name = file.Name(), side](const std::string& command) {
    return PeerCommand(name, *side, command);
  });
  auto session = file.Connect(TVLMLockParams{50, kDelay});
  {
    auto plants = TableFile::Plants(*session).Create();
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(TableFile::Insert(**plants, id, "p"), 0);
  }
  ASSERT_EQ(peer.Ask("connect"), "1");
  ASSERT_EQ(peer.Ask("hold"), "1");
  // This process finds the table listed and waits for its lock; while it waits, the other
  // process deletes the table and reuses its pages.
  clock.SetStep([&] { EXPECT_EQ(peer.Ask("drop"), "1"); });
  EXPECT_EQ(test_support::CodeOf([&] { TableFile::Plants(*session).Open(); }), 10797);
  EXPECT_EQ(clock.StepsRun(), 1);
  EXPECT_FALSE(session->TableExists("Plants"));
  EXPECT_TRUE(session->TableExists("Other"));
  TableFile::ExpectConsistent(*session);

  // A table of the name made by the other process is opened as that table.
  ASSERT_EQ(peer.Ask("create"), "1");
  auto again = test_support::CursorBuilder(*session).Engine(TVLMEngineKind::Disk).Table("Plants").Open();
  EXPECT_EQ((*again)->FFieldDefs->GetCount(), 1);
  EXPECT_EQ((*again)->FFieldDefs->GetDef(0)->Name.str(), "Code");
  EXPECT_EQ((*again)->GetRecordCount(), 0);
  again.reset();
  TableFile::ExpectConsistent(*session);
}

}  // namespace
