// The database component against a second process on the same file: the peer sees committed
// rows only after Commit and never rolled-back ones, and an exclusive open is refused while the
// other process holds the file, both ways round.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/access/VLMMain.h"
#include "engine/core/VLMLocalSession.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/FieldValues.h"

namespace {

constexpr char kTable[] = "crops";

test_support::CursorBuilder Crops(TVLMBaseSession& Session) {
  return test_support::CursorBuilder(Session)
      .Engine(TVLMEngineKind::Disk)
      .Table(kTable)
      .Field("Id", aftInteger);
}

void Insert(test_support::BuiltCursor& Cursor, int32_t Id) {
  Cursor->InternalInitRecord(Cursor->FCurrentRecordBuffer, true);
  test_support::SetIntField(*Cursor, 0, Id);
  Cursor->InternalPost(true);
  ASSERT_EQ(Cursor->FStatusCode, 0) << Cursor->FStatusMessage;
}

// The peer's side: an engine session of its own on the file. Commands: "open", "open exclusive",
// "count" (the table's committed rows), "close"; answers "1", a number, or "E:" and the error.
test_support::ChildPeer::Handler PeerOn(const std::string& FileName) {
  auto session = std::make_shared<std::unique_ptr<TVLMLocalSession>>();
  return [session, FileName](const std::string& command) -> std::string {
    if (command == "open" || command == "open exclusive") {
      auto made = std::make_unique<TVLMLocalSession>();
      made->DatabaseName = "Peer";
      made->DatabaseFileName = FileName;
      made->Settings = TVLMOptions();
      made->LockParams = TVLMLockParams{2, 1};
      made->Exclusive = command == "open exclusive";
      made->SetConnected(true);
      *session = std::move(made);
      return "1";
    }
    if (command == "count") {
      auto cursor = Crops(**session).Open();
      return std::to_string((*cursor)->GetRecordCount());
    }
    if (command == "close") {
      session->reset();
      return "1";
    }
    return "E:unknown command";
  };
}

class DatabaseProcesses : public access_test::AccessTest {
 protected:
  // A file with the table and one committed row (made before any peer starts).
  std::string MakeFile() {
    const std::string file = Path("shared.vdb");
    access_test::CreateDatabaseFile(file);
    TVLMDatabase* database = Component(file, "Maker");
    database->Open();
    {
      auto cursor = Crops(*database->Handle()).Create();
      Insert(*cursor, 1);
    }
    delete database;
    return file;
  }
  TVLMDatabase* Component(const std::string& FileName, const std::string& Name) {
    auto* database = NewComponent<TVLMDatabase>(&FForm);
    database->SetDatabaseName(Name);
    database->SetDatabaseFileName(FileName);
    database->LockParams().SetLockParams({2, 1});
    return database;
  }

  TComponent FForm{nullptr};
};

TEST_F(DatabaseProcesses, APeerSeesRowsOnlyAfterCommit) {
  const std::string file = MakeFile();
  test_support::ChildPeer peer(PeerOn(file));
  TVLMDatabase* database = Component(file, "Garden");
  database->Open();
  ASSERT_EQ(peer.Ask("open"), "1");
  ASSERT_EQ(peer.Ask("count"), "1");
  {
    auto cursor = Crops(*database->Handle()).Open();
    database->StartTransaction();
    Insert(*cursor, 2);
    Insert(*cursor, 3);
    EXPECT_EQ(peer.Ask("count"), "1");
    database->Commit();
    EXPECT_EQ(peer.Ask("count"), "3");

    database->StartTransaction();
    Insert(*cursor, 4);
    EXPECT_EQ(peer.Ask("count"), "3");
    database->Rollback();
    EXPECT_EQ(peer.Ask("count"), "3");
    EXPECT_EQ((*cursor)->GetRecordCount(), 3);

    // A transaction left open when the component closes is rolled back.
    database->StartTransaction();
    Insert(*cursor, 5);
  }
  database->Close();
  EXPECT_EQ(peer.Ask("count"), "3");
  EXPECT_EQ(peer.Ask("close"), "1");
}

TEST_F(DatabaseProcesses, ExclusiveOpensAreRefusedWhileTheOtherHoldsTheFile) {
  const std::string file = MakeFile();
  test_support::ChildPeer peer(PeerOn(file));
  TVLMDatabase* database = Component(file, "Mine");
  database->SetExclusive(true);
  bool afterConnect = false;
  database->AfterConnect = [&](TVLMDatabase*) { afterConnect = true; };

  ASSERT_EQ(peer.Ask("open"), "1");
  EXPECT_THROW(database->Open(), EVLMException);
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(afterConnect);
  ASSERT_EQ(peer.Ask("close"), "1");

  database->Open();
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(peer.Ask("open").rfind("E:", 0), 0u);
  EXPECT_EQ(peer.Ask("open exclusive").rfind("E:", 0), 0u);
  database->Close();
  EXPECT_EQ(peer.Ask("open exclusive"), "1");
  database->SetExclusive(false);
  EXPECT_THROW(database->Open(), EVLMException);
  EXPECT_EQ(peer.Ask("close"), "1");
  database->AfterConnect = nullptr;
}

}  // namespace
