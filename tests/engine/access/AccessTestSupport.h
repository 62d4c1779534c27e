// Helpers of the access component tests: a fixture that starts the access layer for each test
// and gives it a scratch folder, the making and opening of a real database file (or the keeping
// of a built-in one), the consistency check of an open file, a small PLANT table, and checks of
// engine and database errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMSessions.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMException.h"
#include "platform/db/DBError.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/FieldValues.h"
#include "tests/support/ScratchFolder.h"

namespace access_test {

// Makes a new, empty database file FileName (plain, or keyed by Crypto).
inline void CreateDatabaseFile(const std::string& FileName,
                               const TVLMCryptoInfo& Crypto = TVLMCryptoInfo()) {
  TVLMLocalSession session;
  session.DatabaseName = FileName;
  session.DatabaseFileName = FileName;
  session.Settings = TVLMOptions();
  session.LockParams = TVLMLockParams{2, 1};
  session.CryptoInfo = Crypto;
  session.CreateDatabase();
}

// Runs Action and expects EVLMException with Code and the text Text (before " - Native error").
inline void ExpectEngineError(const std::function<void()>& Action, int32_t Code,
                              const std::string& Text) {
  try {
    Action();
    ADD_FAILURE() << "no error, expected " << Code;
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, Code) << e.Message();
    EXPECT_EQ(e.Message(), Text + " - Native error: " + std::to_string(Code));
  }
}

// Runs Action and expects the class library's database error with exactly Text.
inline void ExpectDatabaseError(const std::function<void()>& Action, const std::string& Text) {
  try {
    Action();
    ADD_FAILURE() << "no error, expected \"" << Text << "\"";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), Text);
  }
}

// Every test runs with the access layer started, and a scratch folder of its own.
class AccessTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& Name) const { return FDir.File(Name); }
  // Creates the database file `File` through a component of its own (Blowfish/CTS with
  // `Password` when one is given, else plain), which is freed again.
  static void CreateWithComponent(const std::string& File, const char* Password = nullptr) {
    auto* creator = NewComponent<TVLMDatabase>(DefaultSession);
    creator->SetDatabaseName("Creator");
    creator->SetDatabaseFileName(File);
    if (Password != nullptr) {
      creator->CryptoParams().SetCryptoAlgorithm(craBlowfish);
      creator->CryptoParams().SetCryptoMode(acmCTS);
      creator->CryptoParams().SetPassword(Password);
    }
    creator->CreateDatabase();
    delete creator;
  }
  // A new database file File in the scratch folder (made as CreateWithComponent makes it), open
  // through a database component named Name that gives the password Password when one is given.
  TVLMDatabase* OpenNewFile(const std::string& File, const std::string& Name,
                            const char* Password = nullptr) const {
    const std::string path = Path(File);
    CreateWithComponent(path, Password);
    auto* database = NewComponent<TVLMDatabase>(DefaultSession);
    database->SetDatabaseName(Name);
    database->SetDatabaseFileName(path);
    if (Password != nullptr) database->CryptoParams().SetPassword(Password);
    database->Open();
    return database;
  }
  // A database component of Owner for the file File, named Name, exclusive unless told
  // otherwise, with lock waits of two tries a millisecond apart, giving Blowfish/CTS with
  // Password when one is given.
  static TVLMDatabase& ExclusiveComponent(TComponent* Owner, const std::string& File,
                                          const std::string& Name, const char* Password,
                                          bool Exclusive = true) {
    auto* database = NewComponent<TVLMDatabase>(Owner);
    database->SetDatabaseName(Name);
    database->SetDatabaseFileName(File);
    database->LockParams().SetLockParams({2, 1});
    database->SetExclusive(Exclusive);
    if (Password != nullptr) {
      database->CryptoParams().SetCryptoAlgorithm(craBlowfish);
      database->CryptoParams().SetCryptoMode(acmCTS);
      database->CryptoParams().SetPassword(Password);
    }
    return *database;
  }
  // A table component (not open) of table Name of Database.
  static std::unique_ptr<TVLMTable> TableOf(TVLMDatabase& Database, const std::string& Name) {
    auto table = std::make_unique<TVLMTable>(nullptr);
    table->SetDatabaseName(Database.DatabaseName());
    table->SetTableName(Name);
    return table;
  }
  // The default session's built-in database Name (MEMORY, TEMP), opened and given back at once:
  // it stays connected, unreferenced (KeepConnection). Null when there is none of that name.
  static TVLMDatabase* KeepBuiltIn(const std::string& Name) {
    TVLMDatabase* database = DefaultSession->OpenDatabase(Name);
    if (database != nullptr) DefaultSession->CloseDatabase(database);
    return database;
  }
  // The consistency checker over the file of a connected database (nothing for one that is not
  // there or not connected); Note goes before the report of a failure.
  static void ExpectFileConsistent(TVLMDatabase* Database, const std::string& Note = "") {
    if (Database == nullptr || !Database->Connected()) return;
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(Database->Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << Note << report.ToString();
  }

  // Table PLANT of Database on engine Kind: ID integer, NAME string of 20, HEIGHT integer;
  // primary index PK_PLANT on ID.
  static test_support::CursorBuilder PlantTableIn(TVLMDatabase& Database, TVLMEngineKind Kind) {
    return test_support::CursorBuilder(*Database.Handle())
        .Engine(Kind)
        .Table("PLANT")
        .Field("ID", aftInteger)
        .Field("NAME", aftString, 20)
        .Field("HEIGHT", aftInteger)
        .Index("PK_PLANT", {"ID"}, true, true);
  }
  // Inserts the rows 1 Bean and 2 Pea (no HEIGHT) through the cursor on PLANT.
  static void AddBeanAndPea(test_support::BuiltCursor& Plants) {
    for (const auto& [id, name] :
         std::vector<std::pair<int32_t, std::string>>{{1, "Bean"}, {2, "Pea"}}) {
      Plants->InternalInitRecord(Plants.Buffer(), true);
      test_support::SetIntField(*Plants, 0, id);
      test_support::SetStringField(*Plants, 1, name);
      Plants->InternalPost(true);
      ASSERT_EQ(Plants->FStatusCode, 0);
    }
  }

  TVLMMainScope FAccess;
  test_support::ScratchFolder FDir{"sowbrook-access"};
};

// A session named SessionName and its database component DatabaseName on the file FileName
// (keyed by Password unless it is empty), both owned by Owner and opened.
inline TVLMDatabase& OpenSessionDatabase(TComponent* Owner, const std::string& SessionName,
                                         const std::string& DatabaseName,
                                         const std::string& FileName,
                                         const std::string& Password) {
  auto* session = NewComponent<TVLMSession>(Owner);
  session->SetSessionName(SessionName);
  session->Open();
  auto* database = NewComponent<TVLMDatabase>(Owner);
  database->SetSessionName(SessionName);
  database->SetDatabaseName(DatabaseName);
  database->SetDatabaseFileName(FileName);
  database->LockParams().SetLockParams({2, 1});
  if (!Password.empty()) database->CryptoParams().SetPassword(Password);
  database->Open();
  return *database;
}

// The handles of this process on files of `Folder` whose names are gone.
inline int DeletedFilesHeld(const std::filesystem::path& Folder) {
  namespace fs = std::filesystem;
  int held = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(Folder.string() + "/") && target.ends_with(" (deleted)"))
      ++held;
  }
  return held;
}

// A child process's side that holds a database file: "open" connects an engine session of its
// own to FileName, "close" drops it.
inline test_support::ChildPeer::Handler FileHoldingPeer(const std::string& FileName) {
  auto session = std::make_shared<std::unique_ptr<TVLMLocalSession>>();
  return [session, FileName](const std::string& command) -> std::string {
    if (command == "open") {
      auto made = std::make_unique<TVLMLocalSession>();
      made->DatabaseName = "Holder";
      made->DatabaseFileName = FileName;
      made->Settings = TVLMOptions();
      made->LockParams = TVLMLockParams{2, 1};
      made->SetConnected(true);
      *session = std::move(made);
      return "1";
    }
    if (command == "close") {
      session->reset();
      return "1";
    }
    return "E:unknown command";
  };
}

}  // namespace access_test
