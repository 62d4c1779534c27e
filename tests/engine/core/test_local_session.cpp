// The local session: finding or creating the shared database data, connecting and
// disconnecting, database-level queries that attach only for the call, creating a database and
// the transaction-state errors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/core/SessionTestSupport.h"

namespace {

using namespace session_test;

// A file system in which "./name" reaches the same file as "name" (as a path with a redundant
// component does on a real file system).
class AliasingFileSystem : public TMemoryFileSystem {
 public:
  bool SameFile(const std::string& a, const std::string& b) override {
    return TMemoryFileSystem::SameFile(Plain(a), Plain(b));
  }

 private:
  static std::string Plain(const std::string& name) {
    return name.rfind("./", 0) == 0 ? name.substr(2) : name;
  }
};

class LocalSession : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFile(Files, "data.vdb");
    MakeFile(Files, "Data.vdb");
  }
  std::unique_ptr<TVLMLocalSession> Session(const std::string& file,
                                            const std::string& name = "db") {
    return MakeSession(Files, World, file, name);
  }

  TVLMEngineScope Engine;
  AliasingFileSystem Files;
  FakeWorld World;
};

TEST_F(LocalSession, TwoSessionsOnOneFileShareOneDatabaseDataUntilTheLastLeaves) {
  auto a = Session("data.vdb");
  auto b = Session("./data.vdb");  // another text for the same file
  a->SetConnected(true);
  b->SetConnected(true);
  ASSERT_TRUE(a->GetConnected());
  EXPECT_EQ(a->GetDatabaseData(), b->GetDatabaseData());
  EXPECT_EQ(a->GetDatabaseData()->DatabaseName, "data.vdb");
  EXPECT_EQ(a->GetDatabaseData()->SessionCount(), 2);
  EXPECT_EQ(DBDataList->Count(), 3);
  EXPECT_EQ(World.AliveDatabases, 1);
  EXPECT_NE(a->SessionID, b->SessionID);
  a->SetConnected(true);  // already connected: nothing happens
  EXPECT_EQ(b->GetDatabaseData()->SessionCount(), 2);

  a->SetConnected(false);
  EXPECT_FALSE(a->GetConnected());
  EXPECT_EQ(a->SessionID, -1);
  EXPECT_EQ(World.AliveDatabases, 1);
  b->SetConnected(false);
  EXPECT_EQ(World.AliveDatabases, 0);
  EXPECT_EQ(DBDataList->Count(), 2);
}

TEST_F(LocalSession, FilesAreMatchedByIdentityNotByUpperCasedName) {
  auto lower = Session("data.vdb");
  auto upper = Session("Data.vdb");  // a different file on a case-sensitive file system
  lower->SetConnected(true);
  upper->SetConnected(true);
  EXPECT_NE(lower->GetDatabaseData(), upper->GetDatabaseData());
  EXPECT_EQ(DBDataList->Count(), 4);
  EXPECT_TRUE(lower->IsAppropriateDatabaseData(lower->GetDatabaseData()));
  EXPECT_FALSE(lower->IsAppropriateDatabaseData(upper->GetDatabaseData()));
  // A file that does not exist yet is still found by its exact name.
  auto fresh1 = Session("new.vdb");
  auto fresh2 = Session("new.vdb");
  fresh1->SetConnected(true);
  fresh2->SetConnected(true);
  EXPECT_EQ(fresh1->GetDatabaseData(), fresh2->GetDatabaseData());
}

TEST_F(LocalSession, MemoryAndTempNamesReachTheSingletons) {
  auto memory = Session("whatever.vdb", "MEMORY");
  memory->SessionID = 42;
  memory->SetConnected(true);
  EXPECT_EQ(memory->GetDatabaseData(), DBDataList->Find("MEMORY"));
  EXPECT_EQ(memory->SessionID, 0);
  auto temp = Session("", "TEMP");
  temp->SetConnected(true);
  EXPECT_EQ(temp->GetDatabaseData(), DBDataList->Find("TEMP"));
  EXPECT_EQ(DBDataList->Count(), 2);
  // Lower case is a disk database of its file name.
  auto lower = Session("data.vdb", "memory");
  lower->SetConnected(true);
  EXPECT_STREQ(lower->GetDatabaseData()->ClassName(), "FakeDiskDatabaseData");
  EXPECT_EQ(DBDataList->Count(), 3);
  // The singletons stay when their sessions leave.
  memory->SetConnected(false);
  temp->SetConnected(false);
  EXPECT_EQ(DBDataList->Find("MEMORY")->SessionCount(), 0);
  EXPECT_NE(DBDataList->Find("TEMP"), nullptr);
}

TEST_F(LocalSession, AFailedConnectFreesTheDatabaseDataItMade) {
  auto a = Session("data.vdb");
  World.FailConnect = true;
  EXPECT_EQ(CodeOf([&] { a->SetConnected(true); }), 99100);
  EXPECT_FALSE(a->GetConnected());
  EXPECT_EQ(a->SessionID, -1);
  EXPECT_EQ(World.AliveDatabases, 0);
  EXPECT_EQ(DBDataList->Count(), 2);

  // A database data that other sessions use stays.
  World.FailConnect = false;
  auto b = Session("data.vdb");
  b->SetConnected(true);
  World.FailConnect = true;
  EXPECT_EQ(CodeOf([&] { a->SetConnected(true); }), 99100);
  EXPECT_EQ(World.AliveDatabases, 1);
  EXPECT_EQ(b->GetDatabaseData()->SessionCount(), 1);
}

TEST_F(LocalSession, QueriesOnADetachedSessionAttachOnlyForTheCall) {
  struct Query {
    const char* Name;
    std::function<void(TVLMLocalSession&)> Run;
  };
  const std::vector<Query> queries = {
      {"GetFormatVersion", [](TVLMLocalSession& s) { EXPECT_EQ(s.GetFormatVersion(), 4.5); }},
      {"GetTotalPageCount", [](TVLMLocalSession& s) { EXPECT_EQ(s.GetTotalPageCount(), 120); }},
      {"GetFreePageCount", [](TVLMLocalSession& s) { EXPECT_EQ(s.GetFreePageCount(), 7); }},
      {"IsDatabaseEncrypted", [](TVLMLocalSession& s) { EXPECT_TRUE(s.IsDatabaseEncrypted()); }},
      {"IsDatabaseEncryptedByPassword",
       [](TVLMLocalSession& s) { EXPECT_TRUE(s.IsDatabaseEncryptedByPassword()); }},
      {"IsCryptoParamsValid", [](TVLMLocalSession& s) { EXPECT_TRUE(s.IsCryptoParamsValid()); }},
      {"IsVellumarkDatabaseFile",
       [](TVLMLocalSession& s) { EXPECT_FALSE(s.IsVellumarkDatabaseFile()); }},
      {"GetTablesList",
       [](TVLMLocalSession& s) {
         TStringList list;
         s.GetTablesList(list);
         EXPECT_EQ(list.Count(), 1);
       }},
      {"TableExists", [](TVLMLocalSession& s) { EXPECT_TRUE(s.TableExists("plants")); }},
      {"MakeExeDatabase", [](TVLMLocalSession& s) { s.MakeExeDatabase("a.exe", "b.vdb"); }},
      {"RemoveDatabaseFromExe", [](TVLMLocalSession& s) { s.RemoveDatabaseFromExe(); }},
  };
  for (const Query& query : queries) {
    SCOPED_TRACE(query.Name);
    // Nobody has the file open: a database data is made for the call and freed again.
    auto alone = Session("data.vdb");
    query.Run(*alone);
    EXPECT_FALSE(alone->GetConnected());
    EXPECT_EQ(DBDataList->Count(), 2);
    EXPECT_EQ(World.AliveDatabases, 0);

    // Another session has it open: its database data answers and keeps its sessions; when that
    // session leaves, the database data goes, and the queried session connects properly later.
    auto owner = Session("data.vdb");
    owner->SetConnected(true);
    query.Run(*alone);
    EXPECT_FALSE(alone->GetConnected());
    EXPECT_EQ(owner->GetDatabaseData()->SessionCount(), 1);
    owner->SetConnected(false);
    EXPECT_EQ(World.AliveDatabases, 0);
    alone->SetConnected(true);
    EXPECT_TRUE(alone->GetDatabaseData()->HasSession(alone.get()));
    EXPECT_GT(alone->SessionID, 0);
    alone->SetConnected(false);
  }
}

TEST_F(LocalSession, CreateDatabase) {
  auto a = Session("new.vdb");
  a->CreateDatabase();
  EXPECT_FALSE(a->GetConnected());
  EXPECT_EQ(World.AliveDatabases, 0);
  EXPECT_EQ(DBDataList->Count(), 2);

  World.FailCreateDatabase = true;
  EXPECT_EQ(CodeOf([&] { a->CreateDatabase(); }), 99101);
  EXPECT_EQ(World.AliveDatabases, 0);
  World.FailCreateDatabase = false;

  // Refused while the database data exists: the file is open, or it is a singleton.
  auto b = Session("new.vdb");
  b->SetConnected(true);
  EXPECT_EQ(CodeOf([&] { a->CreateDatabase(); }), 20092);
  EXPECT_EQ(CodeOf([&] { Session("", "MEMORY")->CreateDatabase(); }), 20092);
  EXPECT_EQ(CodeOf([&] { Session("", "TEMP")->CreateDatabase(); }), 20092);
}

TEST_F(LocalSession, OtherOperations) {
  auto a = Session("data.vdb");
  EXPECT_TRUE(a->GetDatabaseExists());
  EXPECT_FALSE(Session("missing.vdb")->GetDatabaseExists());
  EXPECT_EQ(CodeOf([&] { a->FlushFileBuffers(); }), 11235);
  a->RemoveAllLocks();  // detached: nothing
  a->DeleteDatabase();
  a->RenameDatabase("other.vdb");
  a->SetConnected(true);
  a->FlushFileBuffers();
  a->RemoveAllLocks();
}

TEST_F(LocalSession, TransactionStateErrors) {
  auto disk = Session("data.vdb");
  EXPECT_FALSE(disk->GetInTransaction());
  EXPECT_EQ(CodeOf([&] { disk->StartTransaction(); }), 10813);
  EXPECT_EQ(CodeOf([&] { disk->Commit(false); }), 10815);
  EXPECT_EQ(CodeOf([&] { disk->Rollback(); }), 10817);
  disk->SetConnected(true);
  EXPECT_EQ(CodeOf([&] { disk->Commit(false); }), 10816);
  EXPECT_EQ(CodeOf([&] { disk->Rollback(); }), 10818);
  disk->StartTransaction();
  EXPECT_TRUE(disk->GetInTransaction());
  EXPECT_EQ(CodeOf([&] { disk->StartTransaction(); }), 10814);
  disk->Commit(false);
  EXPECT_FALSE(disk->GetInTransaction());
  disk->StartTransaction();
  disk->Rollback();
  EXPECT_FALSE(disk->GetInTransaction());

  for (const char* name : {"MEMORY", "TEMP"}) {
    SCOPED_TRACE(name);
    auto single = Session("", name);
    single->SetConnected(true);
    EXPECT_EQ(CodeOf([&] { single->StartTransaction(); }), 10831);
    EXPECT_FALSE(single->GetInTransaction());
  }
}

TEST_F(LocalSession, DisconnectingRollsAnOpenTransactionBack) {
  auto keeper = Session("data.vdb");  // keeps the database data while the others leave
  keeper->SetConnected(true);
  auto* db = static_cast<FakeDiskDatabaseData*>(keeper->GetDatabaseData());
  auto a = Session("data.vdb");
  a->SetConnected(true);
  const int32_t id = a->SessionID;
  {
    SessionCursor cursor(*a, "plants");
    a->StartTransaction();
    a->GetTransaction()->StartTableModification("plants");
    EXPECT_FALSE(db->HeldBy("PLANTS", id).empty());
    World.Calls.clear();
    a->SetConnected(false);
    EXPECT_EQ(World.Calls, std::vector<std::string>{"rollback plants " + std::to_string(id)});
    EXPECT_TRUE(db->HeldBy("PLANTS", id).empty());
    EXPECT_FALSE(a->GetInTransaction());
    EXPECT_FALSE(a->GetConnected());
  }
  // A session destroyed while connected disconnects the same way.
  auto b = Session("data.vdb");
  b->SetConnected(true);
  const int32_t idB = b->SessionID;
  {
    SessionCursor cursor(*b, "plants");
    b->StartTransaction();
  }
  b.reset();
  EXPECT_TRUE(db->HeldBy("PLANTS", idB).empty());
  EXPECT_EQ(db->SessionCount(), 1);
  keeper->SetConnected(false);
  EXPECT_EQ(World.AliveDatabases, 0);
}

TEST_F(LocalSession, NoDiskEngineOrNoEngine) {
  TVLMLocalSession plain(Files);  // no maker given and none registered
  plain.DatabaseName = "db";
  plain.DatabaseFileName = "data.vdb";
  EXPECT_EQ(CodeOf([&] { plain.SetConnected(true); }), 30048);
  EXPECT_FALSE(plain.GetConnected());
  EXPECT_EQ(CodeOf([&] { plain.GetFormatVersion(); }), 30048);
  EXPECT_EQ(DBDataList->Count(), 2);

  // The process-wide maker is used when the session has none.
  VLMSetDiskDatabaseDataFactory(FakeFactory(World));
  plain.SetConnected(true);
  EXPECT_TRUE(plain.GetConnected());
  plain.SetConnected(false);
  VLMSetDiskDatabaseDataFactory({});
}

TEST(LocalSessionStopped, OperationsNeedTheEngine) {
  TMemoryFileSystem files;
  FakeWorld world;
  auto session = MakeSession(files, world, "data.vdb");
  ASSERT_EQ(DBDataList, nullptr);
  EXPECT_EQ(CodeOf([&] { session->SetConnected(true); }), 11236);
  EXPECT_EQ(CodeOf([&] { session->IsDatabaseEncrypted(); }), 11236);
  EXPECT_FALSE(session->GetConnected());
}

}  // namespace
