// Opening databases by name through a session: the on-demand Temporary component and its release
// on every failure (with the dropped error kept as a cause), reference counts and KeepConnection,
// DropConnections, and the name lists of a session.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/access/VLMMain.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMDBDataList.h"
#include "platform/Component.h"
#include "platform/StringList.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

class OpenDatabase : public access_test::AccessTest {
 protected:
  OpenDatabase() { FSession = Sessions->OpenSession("Work"); }

  // A database component of the session, not Temporary.
  TVLMDatabase* Named(const std::string& Name, const std::string& FileName = "") {
    auto* database = NewComponent<TVLMDatabase>(FSession);
    database->SetDatabaseName(Name);
    database->SetDatabaseFileName(FileName);
    return database;
  }

  TVLMSession* FSession = nullptr;
};

TEST_F(OpenDatabase, UnknownNameMakesATemporaryComponent) {
  FSession->SetKeepConnections(false);
  std::string cause = "stale";
  TVLMDatabase* database = FSession->DoOpenDatabase("MEMORY", nullptr, &cause);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(cause, "");
  EXPECT_TRUE(database->Temporary());
  EXPECT_FALSE(database->KeepConnection());
  EXPECT_EQ(database->Owner(), FSession);
  EXPECT_EQ(database->DatabaseName(), "MEMORY");
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->RefCount(), 1);
  // The same name in another case finds the same component and counts another reference.
  EXPECT_EQ(FSession->OpenDatabase("memory"), database);
  EXPECT_EQ(database->RefCount(), 2);
  EXPECT_EQ(FSession->DatabaseCount(), 1);

  FSession->CloseDatabase(database);
  EXPECT_EQ(database->RefCount(), 1);
  EXPECT_TRUE(database->Connected());
  std::vector<TVLMDatabaseEvent> events;
  FSession->OnDatabaseNotify = [&](TVLMDatabaseEvent e, const void*) { events.push_back(e); };
  FSession->CloseDatabase(database);  // the last user of a Temporary one without KeepConnection
  EXPECT_EQ(FSession->DatabaseCount(), 0);
  EXPECT_EQ(events, (std::vector<TVLMDatabaseEvent>{dbClose, dbRemove}));
}

TEST_F(OpenDatabase, KeepConnectionKeepsItOpen) {
  TVLMDatabase* database = FSession->OpenDatabase("TEMP");
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->KeepConnection());  // the session's KeepConnections
  FSession->CloseDatabase(database);
  EXPECT_EQ(database->RefCount(), 0);
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(FSession->DatabaseCount(), 1);
  FSession->CloseDatabase(database);  // never below 0
  EXPECT_EQ(database->RefCount(), 0);
  // Switching KeepConnection off closes it, as nothing holds it.
  database->SetKeepConnection(false);
  EXPECT_FALSE(database->Connected());
}

TEST_F(OpenDatabase, ANamedComponentIsClosedNotFreed) {
  TVLMDatabase* database = Named("Mem");
  database->SetDatabaseName("MEMORY");
  database->SetKeepConnection(false);
  ASSERT_EQ(FSession->OpenDatabase("memory"), database);
  EXPECT_FALSE(database->Temporary());
  FSession->CloseDatabase(database);
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(FSession->DatabaseCount(), 1);
}

TEST_F(OpenDatabase, RealFileOpensThroughTheComponentOfItsName) {
  const std::string file = Path("garden.vdb");
  access_test::CreateDatabaseFile(file);
  TVLMDatabase* database = Named("Garden", file);
  std::vector<std::string> order;
  database->BeforeConnect = [&](TVLMDatabase*) { order.push_back("BeforeConnect"); };
  database->AfterConnect = [&](TVLMDatabase*) { order.push_back("AfterConnect"); };
  FSession->OnDatabaseNotify = [&](TVLMDatabaseEvent e, const void*) {
    if (e == dbOpen) order.push_back("dbOpen");
  };
  ASSERT_EQ(FSession->OpenDatabase("GARDEN"), database);
  EXPECT_EQ(order, (std::vector<std::string>{"BeforeConnect", "dbOpen", "AfterConnect"}));
  EXPECT_EQ(database->RefCount(), 1);
  ASSERT_NE(database->Handle(), nullptr);
  TStringList tables;
  tables.Add("stale");
  FSession->GetTableNames("Garden", tables);
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_EQ(database->RefCount(), 1);  // GetTableNames gave its reference back
}

// Each way DoOpenDatabase fails: null, no Temporary component left, and the dropped error's
// text as the cause (none when the file simply does not exist).
TEST_F(OpenDatabase, FailuresReturnNullAndLeaveNoTemporaryComponent) {
  const std::string missing = Path("missing.vdb");
  const std::string garbage = Path("garbage.vdb");
  test_support::WriteWholeFile(garbage, std::string(5000, 'x'));
  Named("Missing", missing);
  Named("Garbage", garbage);
  TVLMDatabase* remote = Named("Remote");
  remote->SetLocalDatabase(false);
  struct Case {
    std::string Name;
    bool CauseGiven;
    int32_t Components;  // of the session afterwards
  };
  const std::vector<Case> cases = {
      {"Missing", false, 3},     // a named component whose file does not exist
      {"Garbage", true, 3},      // a named component whose file is not a database
      {"Remote", false, 3},      // not local: it never exists
      {"NoSuchThing", true, 3},  // on demand, without a file: the engine refuses to connect
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string cause;
    EXPECT_EQ(FSession->DoOpenDatabase(c.Name, nullptr, &cause), nullptr);
    EXPECT_EQ(!cause.empty(), c.CauseGiven) << cause;
    EXPECT_EQ(FSession->DatabaseCount(), c.Components);
    for (int32_t i = 0; i < FSession->DatabaseCount(); ++i) {
      EXPECT_FALSE(FSession->Databases(i)->Temporary());
      EXPECT_FALSE(FSession->Databases(i)->Connected());
      EXPECT_EQ(FSession->Databases(i)->RefCount(), 0);
    }
  }
  // Only the built-in databases are in the engine's list: no half-opened file stays.
  EXPECT_EQ(DBDataList->Count(), 2);
}

TEST_F(OpenDatabase, TheDatasetErrorCarriesTheCause) {
  const std::string garbage = Path("garbage.vdb");
  test_support::WriteWholeFile(garbage, std::string(5000, 'x'));
  Named("Garbage", garbage);
  std::string cause;
  ASSERT_EQ(FSession->DoOpenDatabase("Garbage", nullptr, &cause), nullptr);
  try {
    VLMRaiseCannotOpenDatabase("Garbage", cause);
    FAIL() << "no error";
  } catch (const EVLMCannotOpenDatabase& e) {
    EXPECT_EQ(e.NativeError, 11245);
    EXPECT_EQ(e.Message(), "Cannot open database 'Garbage' - Native error: 11245");
    EXPECT_EQ(e.Cause(), cause);
    EXPECT_NE(e.Cause(), "");
  }
}

// A connected database is not asked again whether its file is there: it holds the file open,
// and its datasets keep reading what it opened when the name is deleted or replaced in the
// folder. Only a new connection looks at the folder again.
TEST_F(OpenDatabase, AConnectedDatabaseKeepsItsFileWhenTheNameChanges) {
  struct Case {
    const char* Name;
    bool Replace;          // another database file takes the name (else the name is deleted)
    const char* Password;  // Blowfish/CTS as the application keys its file; nil: plain
  };
  for (const Case& c : {Case{"deleted", false, nullptr}, Case{"replaced", true, nullptr},
                        Case{"deleted-keyed", false, "garden-key"},
                        Case{"replaced-keyed", true, "garden-key"}}) {
    SCOPED_TRACE(c.Name);
    const std::string file = Path(std::string("garden-") + c.Name + ".vdb");
    CreateWithComponent(file, c.Password);
    TVLMDatabase* database = Named(std::string("Garden-") + c.Name, file);
    if (c.Password != nullptr) database->CryptoParams().SetPassword(c.Password);
    database->Open();
    {
      auto plants = PlantTableIn(*database, TVLMEngineKind::Disk).Create();
      AddBeanAndPea(*plants);
    }
    const auto countPlants = [&] {
      TVLMTable table(nullptr);
      table.SetSessionName("Work");
      table.SetDatabaseName(database->DatabaseName());
      table.SetTableName("PLANT");
      table.Open();
      int32_t records = 0;
      for (table.First(); !table.Eof(); table.Next()) ++records;
      return records;
    };
    ASSERT_EQ(countPlants(), 2);

    if (c.Replace) {
      const std::string other = Path(std::string("other-") + c.Name + ".vdb");
      CreateWithComponent(other, c.Password);
      std::filesystem::rename(other, file);
    } else {
      ASSERT_TRUE(std::filesystem::remove(file));
    }
    std::string cause = "stale";
    ASSERT_EQ(FSession->DoOpenDatabase(database->DatabaseName(), nullptr, &cause), database);
    EXPECT_EQ(cause, "");
    FSession->CloseDatabase(database);
    EXPECT_EQ(countPlants(), 2);
    EXPECT_EQ(database->RefCount(), 0);
    ExpectFileConsistent(database);

    // A new connection sees the folder as it is now.
    database->Close();
    TVLMDatabase* again = FSession->DoOpenDatabase(database->DatabaseName(), nullptr, &cause);
    if (c.Replace) {
      ASSERT_EQ(again, database);
      EXPECT_FALSE(database->TableExists("PLANT"));
      FSession->CloseDatabase(database);
    } else {
      EXPECT_EQ(again, nullptr);
      EXPECT_EQ(cause, "");
      EXPECT_FALSE(database->Connected());
    }
  }
}

TEST_F(OpenDatabase, AnOwnersSharedComponentComesFirst) {
  TComponent form(nullptr);
  TVLMDatabase* plain = Named("Shared");
  plain->SetDatabaseName("MEMORY");
  auto* mine = NewComponent<TVLMDatabase>(&form);
  mine->SetSessionName("Work");
  mine->SetHandleShared(true);
  plain->SetHandleShared(true);
  mine->SetDatabaseName("MEMORY");
  EXPECT_EQ(FSession->DoFindDatabase("memory", &form), mine);
  EXPECT_EQ(FSession->DoFindDatabase("memory", nullptr), plain);
  EXPECT_EQ(FSession->FindDatabaseHandle("MEMORY"), nullptr);
  ASSERT_EQ(FSession->DoOpenDatabase("MEMORY", &form), mine);
  EXPECT_EQ(FSession->FindDatabaseHandle("memory"), mine->Handle());
}

TEST_F(OpenDatabase, DropConnectionsFreesOnlyUnreferencedTemporaries) {
  TVLMDatabase* named = Named("Kept");
  named->SetDatabaseName("MEMORY");
  named->Open();
  TVLMDatabase* held = FSession->OpenDatabase("TEMP");
  ASSERT_NE(held, nullptr);
  // A second on-demand component, whose reference is given back at once.
  auto* idle = NewComponent<TVLMDatabase>(FSession);
  idle->SetTemporary(true);
  idle->SetDatabaseName("Idle");
  EXPECT_EQ(FSession->DatabaseCount(), 3);

  FSession->DropConnections();
  ASSERT_EQ(FSession->DatabaseCount(), 2);
  EXPECT_EQ(FSession->Databases(0), named);
  EXPECT_EQ(FSession->Databases(1), held);
  FSession->CloseDatabase(held);
  FSession->DropConnections();
  ASSERT_EQ(FSession->DatabaseCount(), 1);
  EXPECT_TRUE(named->Connected());
}

TEST_F(OpenDatabase, DatabaseNamesAreSortedOnce) {
  Named("beta");
  Named("Alpha");
  TVLMDatabase* other = NewComponent<TVLMDatabase>(FSession);
  other->SetDatabaseName("gamma");
  TStringList names;
  FSession->GetDatabaseNames(names);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names[0], "Alpha");
  EXPECT_EQ(names[1], "beta");
  EXPECT_EQ(names[2], "gamma");
}

}  // namespace
