// The database component on real database files: open and close (plain and encrypted), the
// events in order, the file's own settings read back, read-only files, bad input that writes
// nothing, the naming rules, transactions, statistics, the encryption queries on a closed
// component, create, delete and rename, executable databases, shared handles, and the record,
// SQL and progress events.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMMain.h"
#include "engine/core/VLMDBDataList.h"
#include "platform/Component.h"
#include "platform/StringList.h"
#include "platform/Variant.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/ArrayDataSet.h"
#include "tests/support/ScratchFolder.h"

namespace {

using access_test::ExpectDatabaseError;
using access_test::ExpectEngineError;

// Reads the whole file in binary mode, so every byte arrives unchanged and two reads can be
// compared byte for byte; a file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fills only the algorithm, mode and password and leaves every other member as
// default-constructed; the tests hand the result to access_test::CreateDatabaseFile to make a file
// keyed by a password.
TVLMCryptoInfo PasswordCrypto(TVLMCryptoAlgorithm Algorithm, TVLMCryptoMode Mode,
                              const std::string& Password) {
  TVLMCryptoInfo crypto;
  crypto.CryptoAlgorithm = Algorithm;
  crypto.CryptoMode = Mode;
  crypto.Password = Password;
  return crypto;
}

// Each component the fixture makes gets FForm as its owner. FEvents is the single log that every
// handler installed by Watch appends to, so a test clears it before the open and close it wants to
// check.
class DatabaseComponent : public access_test::AccessTest {
 protected:
  // A component of the default session (owned by FForm) on FileName.
  TVLMDatabase* Component(const std::string& FileName, const std::string& Name = "Data") {
    // The name passed here lets several components on different files, or on one file, exist side
    // by side in the default session.
    auto* database = NewComponent<TVLMDatabase>(&FForm);
    database->SetDatabaseName(Name);
    database->SetDatabaseFileName(FileName);
    return database;
  }
  // Records the component's events and the session's open and close notices, in order.
  std::vector<std::string>& Watch(TVLMDatabase* Database) {
    // The connect and disconnect handlers log under their own names, so the order of the strings
    // in FEvents is the order in which the component fired them.
    Database->BeforeConnect = [this](TVLMDatabase*) { FEvents.push_back("BeforeConnect"); };
    Database->AfterConnect = [this](TVLMDatabase*) { FEvents.push_back("AfterConnect"); };
    Database->BeforeDisconnect = [this](TVLMDatabase*) { FEvents.push_back("BeforeDisconnect"); };
    Database->AfterDisconnect = [this](TVLMDatabase*) { FEvents.push_back("AfterDisconnect"); };
    // This replaces the session's OnDatabaseNotify and ignores the pointer, so it logs dbOpen and
    // dbClose for any database of that session. Every other event kind is dropped.
    Database->Session()->OnDatabaseNotify = [this](TVLMDatabaseEvent e, const void*) {
      if (e == dbOpen) FEvents.push_back("dbOpen");
      if (e == dbClose) FEvents.push_back("dbClose");
    };
    // The same FEvents is returned on every call; the tests ignore it and read FEvents directly.
    return FEvents;
  }

  // Every component made through Component and through the tests' NewComponent(&FForm) calls is
  // handed this owner.
  TComponent FForm{nullptr};
  std::vector<std::string> FEvents;
};

// ---- Open and close ---------------------------------------------------------------------------

TEST_F(DatabaseComponent, OpensAndClosesPlainAndEncryptedFiles) {
  // One file per case: the algorithm and mode it is created with, and the name of the file and the
  // components.
  struct Case {
    const char* Name;
    TVLMCryptoAlgorithm Algorithm;
    TVLMCryptoMode Mode;
  };
  // The plain case still passes acmCTS; with craNone no cipher is chosen, and the later check only
  // wants the mode read back.
  const std::vector<Case> cases = {
      {"plain", craNone, acmCTS},
      {"blowfish-cts", craBlowfish, acmCTS},  // as the application keys its file
      {"rijndael-cbc", craRijndael_256, acmCBC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own file, so no case opens a file another case made.
    const std::string file = Path(std::string(c.Name) + ".vdb");
    {
      // The creator has its own name and is deleted before the reading component opens the file.
      // The settings read back later can therefore come only from the file, not from a live
      // component.
      TVLMDatabase* creator = Component(file, std::string("Create") + c.Name);
      // The page size of 8192 is not the reader's default, so the PageSize check after Open shows
      // that the value was read from the file.
      creator->Options().SetPageSize(8192);
      creator->CryptoParams().SetCryptoAlgorithm(c.Algorithm);
      creator->CryptoParams().SetCryptoMode(c.Mode);
      creator->CryptoParams().SetPassword("garden-key");
      // CreateDatabase writes the file but does not connect, as the next check confirms.
      creator->CreateDatabase();
      EXPECT_FALSE(creator->Connected());
      delete creator;
    }
    // A component that only knows the password learns the file's settings when it opens.
    TVLMDatabase* database = Component(file, c.Name);
    // Only the password is set. Algorithm, mode and page size stay at the component's defaults
    // until Open replaces them with the file's values.
    database->CryptoParams().SetPassword("garden-key");
    // The log is cleared before the handlers go on, so the expected list holds only this
    // component's open and close.
    FEvents.clear();
    Watch(database);
    database->Open();
    ASSERT_TRUE(database->Connected());
    EXPECT_NE(database->Handle(), nullptr);
    EXPECT_FALSE(database->ReadOnly());
    EXPECT_EQ(database->Options().PageSize(), 8192);
    EXPECT_EQ(database->CryptoParams().CryptoAlgorithm(), c.Algorithm);
    EXPECT_EQ(database->CryptoParams().CryptoMode(), c.Mode);
    // A second Open on a connected component adds nothing: the expected list has one BeforeConnect
    // and one dbOpen. The same holds for the second Close below.
    database->Open();  // nothing, nothing fired
    database->Close();
    database->Close();
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->Handle(), nullptr);
    EXPECT_EQ(FEvents,
              (std::vector<std::string>{"BeforeConnect", "dbOpen", "AfterConnect",
                                        "BeforeDisconnect", "dbClose", "AfterDisconnect"}));
    // The count goes back to the 2 seen in the other tests, so no database data entry for this
    // file survives the close.
    EXPECT_EQ(DBDataList->Count(), 2);  // the file's database data went with its last session
    delete database;
  }
}

// Setting only read bits for owner, group and others leaves the file without write permission;
// Open still succeeds without ReadOnly having been set.
TEST_F(DatabaseComponent, AFileWithoutWritePermissionOpensReadOnly) {
  const std::string file = Path("locked.vdb");
  access_test::CreateDatabaseFile(file);
  // std::filesystem::permissions with a plain mask replaces every permission bit, so no write bit
  // is left.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  TVLMDatabase* database = Component(file);
  database->Open();
  EXPECT_TRUE(database->ReadOnly());
  database->Close();
  EXPECT_TRUE(database->ReadOnly());  // what the engine forced stays visible
}

// Each bad file fails with the engine's own error and code, writes nothing, and leaves the
// component closed without a handle and without AfterConnect.
TEST_F(DatabaseComponent, BadInputFailsAndWritesNothing) {
  // Blowfish in CTS mode under the password "right"; the first two cases try it with a wrong
  // password and with none.
  const std::string keyed = Path("keyed.vdb");
  access_test::CreateDatabaseFile(keyed, PasswordCrypto(craBlowfish, acmCTS, "right"));
  const std::string plain = Path("plain.vdb");
  access_test::CreateDatabaseFile(plain);
  const std::string cut = Path("cut.vdb");
  // The first 100 bytes of a valid plain file: the start of a real header, cut short.
  test_support::WriteWholeFile(cut, ReadBytes(plain).substr(0, 100));
  const std::string garbage = Path("garbage.vdb");
  // 8192 bytes of filler with no database header at all.
  test_support::WriteWholeFile(garbage, std::string(8192, 'g'));
  struct Case {
    const char* Name;
    std::string File;
    std::string Password;
  };
  const std::vector<Case> cases = {
      {"wrong password", keyed, "wrong"},
      {"no password", keyed, ""},
      {"missing file", Path("missing.vdb"), ""},
      {"not a database", garbage, ""},
      {"cut header", cut, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Recorded so the missing-file case can check that a failed Open did not create the file.
    const bool existed = std::filesystem::exists(c.File);
    // The bytes before the attempt; they must still be the same afterwards.
    const std::string before = existed ? ReadBytes(c.File) : "";
    TVLMDatabase* database = Component(c.File, "Bad");
    database->CryptoParams().SetPassword(c.Password);
    bool afterConnect = false;
    // The flag shows AfterConnect never fired, even though Open went far enough to read the file.
    database->AfterConnect = [&](TVLMDatabase*) { afterConnect = true; };
    try {
      database->Open();
      // Reached only if Open returned without throwing.
      ADD_FAILURE() << "opened";
    } catch (const EVLMException& e) {
      // Every case needs a positive native code, and a message carrying the " - Native error: "
      // part that reports it.
      EXPECT_GT(e.NativeError, 0);
      EXPECT_NE(e.Message().find(" - Native error: "), std::string::npos);
    }
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->Handle(), nullptr);
    EXPECT_FALSE(afterConnect);
    EXPECT_EQ(std::filesystem::exists(c.File), existed);
    if (existed) {
      EXPECT_EQ(ReadBytes(c.File), before);
    }
    // A failed open leaves no database data entry behind either.
    EXPECT_EQ(DBDataList->Count(), 2);
    delete database;
  }
  // The right password still opens the keyed file afterwards.
  TVLMDatabase* database = Component(keyed, "Good");
  database->CryptoParams().SetPassword("right");
  database->Open();
  EXPECT_TRUE(database->Connected());
}

// ---- Names ------------------------------------------------------------------------------------

TEST_F(DatabaseComponent, NamingRules) {
  // This component gets no name from the test, so the checks below see the generated default.
  auto* database = NewComponent<TVLMDatabase>(&FForm);
  const std::string name = database->DatabaseName();
  // The default name starts with a fixed prefix of 12 characters.
  ASSERT_EQ(name.rfind("VellumarkDB_", 0), 0u) << name;
  // Together with the check below: at least one character follows the prefix, and every character
  // after index 12 is a digit.
  ASSERT_GT(name.size(), 12u);
  EXPECT_EQ(name.find_first_not_of("0123456789", 12), std::string::npos) << name;
  EXPECT_EQ(database->SessionName(), "Default");
  // The format version is compared exactly as the double 4.2.
  EXPECT_EQ(database->FormatVersion(), 4.2);
  EXPECT_TRUE(database->KeepConnection());
  EXPECT_TRUE(database->LocalDatabase());
  EXPECT_FALSE(database->Exclusive());

  // With an empty name, Open is refused before any file is touched. StartTransaction and
  // FlushFileBuffers on the closed component fail with "not opened" instead.
  database->SetDatabaseName("");
  ExpectDatabaseError([&] { database->Open(); }, "Database name missing");
  ExpectDatabaseError([&] { database->StartTransaction(); }, "Database is not opened");
  ExpectDatabaseError([&] { database->FlushFileBuffers(); }, "Database is not opened");

  // Once MEMORY is open, renaming the database or session and creating are all refused with the
  // open-database message. The name stays as it was.
  database->SetDatabaseName("MEMORY");
  database->Open();
  ExpectDatabaseError([&] { database->SetDatabaseName("Other"); },
                      "Cannot perform this operation on an open database");
  ExpectDatabaseError([&] { database->SetSessionName("Other"); },
                      "Cannot perform this operation on an open database");
  ExpectDatabaseError([&] { database->CreateDatabase(); },
                      "Cannot perform this operation on an open database");
  EXPECT_EQ(database->DatabaseName(), "MEMORY");

  // A second component may not take the name of one in use ...
  auto* second = NewComponent<TVLMDatabase>(&FForm);
  // "memory" clashes with the open "MEMORY", so names are matched without regard to case. The
  // refusal uses the same open-database message.
  ExpectDatabaseError([&] { second->SetDatabaseName("memory"); },
                      "Cannot perform this operation on an open database");
  // ... but an unused Temporary namesake is freed to make room.
  TVLMDatabase* temporary = DefaultSession->OpenDatabase("TEMP");
  ASSERT_NE(temporary, nullptr);
  DefaultSession->CloseDatabase(temporary);
  std::vector<TVLMDatabaseEvent> events;
  // Only notices about the temporary component are logged, so notices for other databases do not
  // change the expected list.
  DefaultSession->OnDatabaseNotify = [&](TVLMDatabaseEvent e, const void* p) {
    if (p == temporary) events.push_back(e);
  };
  second->SetDatabaseName("temp");
  // Taking the name "temp" first closes and then removes the unused namesake, in that order. After
  // that the session finds the new component under TEMP.
  EXPECT_EQ(events, (std::vector<TVLMDatabaseEvent>{dbClose, dbRemove}));
  EXPECT_EQ(DefaultSession->FindDatabase("TEMP"), second);
  // An unknown session name is refused when the component opens.
  second->SetSessionName("Nobody");
  ExpectEngineError([&] { second->Open(); }, 20002, "Invalid session name 'Nobody'");
}

TEST_F(DatabaseComponent, ChangingTheFileNameDisconnects) {
  const std::string file = Path("a.vdb");
  access_test::CreateDatabaseFile(file);
  TVLMDatabase* database = Component(file);
  database->Open();
  // Setting the file name to the current one keeps the connection; any other name disconnects.
  // b.vdb need not exist because nothing opens it.
  database->SetDatabaseFileName(file);  // the same name: stays open
  EXPECT_TRUE(database->Connected());
  database->SetDatabaseFileName(Path("b.vdb"));
  EXPECT_FALSE(database->Connected());
}

TEST_F(DatabaseComponent, LoadingRemembersConnectedAndActive) {
  // A form of its own, so the loading state never touches the fixture's components.
  TComponent form(nullptr);
  // While loading, SetActive and SetConnected are only recorded: both report false until EndLoad,
  // which applies them.
  form.BeginLoad();
  auto* session = NewComponent<TVLMSession>(&form);
  session->SetSessionName("Loaded");
  session->SetActive(true);
  auto* database = NewComponent<TVLMDatabase>(&form);
  database->SetSessionName("Loaded");
  database->SetDatabaseName("MEMORY");
  database->SetConnected(true);
  EXPECT_FALSE(session->Active());
  EXPECT_FALSE(database->Connected());
  form.EndLoad();
  EXPECT_TRUE(session->Active());
  EXPECT_TRUE(database->Connected());
  // After loading, the database is bound to the session it named.
  EXPECT_EQ(database->Session(), session);
}

TEST_F(DatabaseComponent, ClosingClosesTheAttachedDatasets) {
  using test_support::TArrayDataSet;
  auto* database = NewComponent<TVLMDatabase>(&FForm);
  database->SetDatabaseName("MEMORY");
  std::vector<std::unique_ptr<TArrayDataSet>> datasets;
  for (int i = 0; i < 2; ++i) {
    // Two array datasets, each with one integer column and one row, are opened before the database
    // is.
    datasets.push_back(std::make_unique<TArrayDataSet>(
        nullptr, std::vector<TArrayDataSet::TColumn>{{"id", ftInteger}}));
    datasets.back()->Rows.push_back({Variant(i)});
    datasets.back()->Open();
    database->AddDataSet(datasets.back().get());
  }
  // Adding the same dataset again does not add a second entry; the count stays 2, and index 1 is
  // the second dataset added.
  database->AddDataSet(datasets[0].get());  // once only
  ASSERT_EQ(database->DataSetCount(), 2);
  EXPECT_EQ(database->DataSets(1), datasets[1].get());
  // Closing the database detaches every attached dataset (the count drops to 0) and closes each of
  // them.
  database->Open();
  database->Close();
  EXPECT_EQ(database->DataSetCount(), 0);
  EXPECT_FALSE(datasets[0]->Active());
  EXPECT_FALSE(datasets[1]->Active());
}

// ---- Transactions -----------------------------------------------------------------------------

TEST_F(DatabaseComponent, TransactionErrors) {
  // The built-in MEMORY and TEMP databases both refuse transactions with code 10831. Each
  // component is deleted before the next is made.
  for (const char* builtIn : {"MEMORY", "TEMP"}) {
    auto* database = NewComponent<TVLMDatabase>(&FForm);
    database->SetDatabaseName(builtIn);
    database->Open();
    ExpectEngineError([&] { database->StartTransaction(); }, 10831,
                      "Cannot start transaction. Only disk databases are allowed for this");
    delete database;
  }
  const std::string file = Path("tx.vdb");
  access_test::CreateDatabaseFile(file);
  TVLMDatabase* database = Component(file);
  database->Open();
  // The engine's messages name the database data's own name, not the component's "Data", so the
  // expected text is built from the handle.
  const std::string name = database->Handle()->GetDatabaseData()->DatabaseName;
  EXPECT_FALSE(database->InTransaction());
  // Commit and Rollback without a transaction fail with different codes, 10816 and 10818; a nested
  // StartTransaction fails with 10814.
  ExpectEngineError([&] { database->Commit(); }, 10816,
                    "Transaction is not started in database '" + name + "'");
  ExpectEngineError([&] { database->Rollback(); }, 10818,
                    "Transaction is not started in database '" + name + "'");
  database->StartTransaction();
  EXPECT_TRUE(database->InTransaction());
  ExpectEngineError([&] { database->StartTransaction(); }, 10814,
                    "Transaction already started in database '" + name + "'");
  // Commit(false) ends the transaction, as the next check shows.
  database->Commit(false);
  EXPECT_FALSE(database->InTransaction());
  database->StartTransaction();
  database->Rollback();
  database->StartTransaction();
  // A transaction still open at Close is not carried over: after reopening, InTransaction is
  // false.
  database->Close();  // rolls the open transaction back
  database->Open();
  EXPECT_FALSE(database->InTransaction());
}

// ---- Statistics and queries -------------------------------------------------------------------

TEST_F(DatabaseComponent, PageCountsAndDensity) {
  const std::string file = Path("stats.vdb");
  access_test::CreateDatabaseFile(file);
  TVLMDatabase* database = Component(file);
  // On a closed component the statistics are all 0 and nothing is opened to get them, unlike the
  // table list further down.
  EXPECT_EQ(database->TotalPageCount(), 0);
  EXPECT_EQ(database->FreePageCount(), 0);
  EXPECT_EQ(database->UsedPageCount(), 0);
  EXPECT_EQ(database->Density(), 0);
  database->Open();
  const int32_t total = database->TotalPageCount();
  const int32_t free = database->FreePageCount();
  EXPECT_GT(total, 0);
  // Used pages are total minus free. Density is used over total times 100: 10 pages with 2 free
  // gives 8 used and a density of 80.
  EXPECT_EQ(database->UsedPageCount(), total - free);
  EXPECT_DOUBLE_EQ(database->Density(), static_cast<double>(total - free) / total * 100.0);
  database->Close();

  // The in-memory database has no pages: a zero total gives a density of 0.
  auto* memory = NewComponent<TVLMDatabase>(&FForm);
  memory->SetDatabaseName("MEMORY");
  memory->Open();
  EXPECT_EQ(memory->TotalPageCount(), 0);
  EXPECT_EQ(memory->Density(), 0);
}

// Every query runs on a closed component: it reads the file without connecting and adds no
// database data entry.
TEST_F(DatabaseComponent, EncryptionQueriesLeaveAClosedComponentClosed) {
  const std::string keyed = Path("keyed.vdb");
  access_test::CreateDatabaseFile(keyed, PasswordCrypto(craBlowfish, acmCTS, "right"));
  const std::string plain = Path("plain.vdb");
  access_test::CreateDatabaseFile(plain);
  const std::string garbage = Path("garbage.vdb");
  test_support::WriteWholeFile(garbage, std::string(8192, 'g'));
  struct Case {
    std::string File;
    std::string Password;
    // ByPassword is checked only for encrypted files. Valid means the component's password fits
    // the file; a plain file counts as valid with an empty password.
    bool Encrypted, ByPassword, Valid, IsDatabase;
  };
  const std::vector<Case> cases = {
      {keyed, "right", true, true, true, true},
      {keyed, "wrong", true, true, false, true},
      {plain, "", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File + " / " + c.Password);
    TVLMDatabase* database = Component(c.File, "Query");
    database->CryptoParams().SetPassword(c.Password);
    EXPECT_EQ(database->IsDatabaseEncrypted(), c.Encrypted);
    EXPECT_EQ(database->IsCryptoParamsValid(), c.Valid);
    if (c.Encrypted) {
      EXPECT_EQ(database->IsDatabaseEncryptedByPassword(), c.ByPassword);
    }
    EXPECT_EQ(database->IsVellumarkDatabaseFile(), c.IsDatabase);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(DBDataList->Count(), 2);
    delete database;
  }
  // A file with no header is simply not a database file; that query does not throw.
  TVLMDatabase* notADatabase = Component(garbage, "Garbage");
  EXPECT_FALSE(notADatabase->IsVellumarkDatabaseFile());
  TVLMDatabase* missing = Component(Path("missing.vdb"), "Missing");
  // The expected text must match the engine's message exactly, character for character.
  const std::string text = "Database file '" + Path("missing.vdb") + "' does not exists";
  // For a missing file each encryption query throws with its own code (10735, 10736, 10737). The
  // file-type query just returns false.
  ExpectEngineError([&] { missing->IsDatabaseEncrypted(); }, 10735, text);
  ExpectEngineError([&] { missing->IsDatabaseEncryptedByPassword(); }, 10736, text);
  ExpectEngineError([&] { missing->IsCryptoParamsValid(); }, 10737, text);
  EXPECT_FALSE(missing->IsVellumarkDatabaseFile());
  // On an open component the queries ask its own handle and it stays open.
  TVLMDatabase* open = Component(keyed, "Open");
  open->CryptoParams().SetPassword("right");
  open->Open();
  // With the right password on the open keyed file, both queries answer true.
  EXPECT_TRUE(open->IsDatabaseEncrypted());
  EXPECT_TRUE(open->IsCryptoParamsValid());
  EXPECT_TRUE(open->Connected());
}

TEST_F(DatabaseComponent, TableListsThroughATemporaryConnection) {
  const std::string file = Path("tables.vdb");
  access_test::CreateDatabaseFile(file);
  TVLMDatabase* database = Component(file);
  // A null list is refused with code 10877 before any connection is made.
  ExpectEngineError([&] { database->GetTablesList(nullptr); }, 10877, "Nil pointer occured");
  TStringList tables;
  // The stale entry must be gone afterwards: the list is replaced, not appended to, and the new
  // file has no tables.
  tables.Add("stale");
  database->GetTablesList(&tables);
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_FALSE(database->TableExists("plant"));
  // The closed component opened only for the duration of the list and table query, and is closed
  // again afterwards.
  EXPECT_FALSE(database->Connected());
  database->Open();
  database->GetTablesList(&tables);
  EXPECT_TRUE(database->Connected());  // a connected component stays connected
  // A failed temporary connection passes the engine's error on and leaves the component closed.
  TVLMDatabase* missing = Component(Path("missing.vdb"), "Missing");
  // For a missing file the temporary connection fails with EVLMException, and the component stays
  // closed.
  EXPECT_THROW(missing->GetTablesList(&tables), EVLMException);
  EXPECT_FALSE(missing->Connected());
}

// ---- Files ------------------------------------------------------------------------------------

TEST_F(DatabaseComponent, CreateDeleteAndRename) {
  const std::string file = Path("made.vdb");
  TVLMDatabase* database = Component(file);
  // CreateDatabase makes the file at a path that did not exist before.
  database->CreateDatabase();
  EXPECT_TRUE(std::filesystem::exists(file));

  const std::string renamed = Path("renamed.vdb");
  // Renaming moves the file on disk and also updates DatabaseFileName.
  database->RenameDatabase(renamed);
  EXPECT_EQ(database->DatabaseFileName(), renamed);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(renamed));

  // A name that cannot be used: the error names the file and the reason; nothing changes.
  const std::string nowhere = Path("no-such-folder/renamed.vdb");
  // The target folder does not exist, so the rename fails. The message must start with both paths,
  // then ": ", then a reason; the size check below requires some text after the prefix.
  try {
    database->RenameDatabase(nowhere);
    ADD_FAILURE() << "renamed";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message().rfind(
                  "Cannot rename database file '" + renamed + "' to '" + nowhere + "': ", 0),
              0u)
        << e.Message();
    EXPECT_GT(e.Message().size(),
              ("Cannot rename database file '" + renamed + "' to '" + nowhere + "': ").size());
    // The error carries the component that raised it.
    EXPECT_EQ(e.Component(), database);
  }
  // After the failed rename, neither the name nor the file has changed.
  EXPECT_EQ(database->DatabaseFileName(), renamed);
  EXPECT_TRUE(std::filesystem::exists(renamed));

  // While open, both delete and rename are refused with the open-database message.
  database->Open();
  ExpectDatabaseError([&] { database->DeleteDatabase(); },
                      "Cannot perform this operation on an open database");
  ExpectDatabaseError([&] { database->RenameDatabase(file); },
                      "Cannot perform this operation on an open database");
  database->Close();
  database->DeleteDatabase();
  EXPECT_FALSE(std::filesystem::exists(renamed));
  // Deleting a file that is already gone fails with a message starting with the file name and ":
  // ".
  try {
    database->DeleteDatabase();
    ADD_FAILURE() << "deleted twice";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot delete database file '" + renamed + "': ", 0), 0u)
        << e.Message();
  }
}

TEST_F(DatabaseComponent, ExecutableDatabases) {
  // A program file of 3000 bytes, all 0x7F, so its part of the bundle is easy to compare.
  const std::string program = Path("program.bin");
  const std::string programBytes(3000, '\x7F');
  test_support::WriteWholeFile(program, programBytes);
  const std::string file = Path("attached.vdb");
  access_test::CreateDatabaseFile(file);
  const std::string databaseBytes = ReadBytes(file);
  const std::string bundle = Path("bundle.bin");

  TVLMDatabase* database = Component(file);
  // Without exclusive mode both bundle operations fail with codes 11287 and 11299, and the message
  // names the component "Data".
  ExpectEngineError([&] { database->MakeExeDatabase(program, bundle); }, 11287,
                    "Database 'Data' is not opened in exclusive mode");
  ExpectEngineError([&] { database->RemoveDatabaseFromExe(); }, 11299,
                    "Database 'Data' is not opened in exclusive mode");
  database->SetExclusive(true);
  // Exclusive but closed: the bundle is the program's bytes followed by the database's bytes, and
  // the database file itself is left unchanged.
  database->MakeExeDatabase(program, bundle);
  EXPECT_EQ(ReadBytes(bundle), programBytes + databaseBytes);
  EXPECT_EQ(ReadBytes(file), databaseBytes);
  database->Open();
  // Once open, building a bundle is refused like other file operations.
  ExpectDatabaseError([&] { database->MakeExeDatabase(program, bundle); },
                      "Cannot perform this operation on an open database");
  database->Close();

  // The bundle opens as a database, and gives its program back.
  TVLMDatabase* attached = Component(bundle, "Bundle");
  // The bundle opens as a database with pages of its own. Removing the database from the closed
  // bundle cuts it back to exactly the program's bytes.
  attached->SetExclusive(true);
  EXPECT_TRUE(attached->IsVellumarkDatabaseFile());
  attached->Open();
  EXPECT_GT(attached->TotalPageCount(), 0);
  attached->Close();
  attached->RemoveDatabaseFromExe();
  EXPECT_EQ(ReadBytes(bundle), programBytes);

  TVLMDatabase* missing = Component(Path("missing.vdb"), "Missing");
  missing->SetExclusive(true);
  const std::string text = "Database file '" + Path("missing.vdb") + "' does not exists";
  // For a missing database file the bundle operations fail with codes 11286 and 11297, and both
  // carry the missing-file text.
  ExpectEngineError([&] { missing->MakeExeDatabase(program, bundle); }, 11286, text);
  ExpectEngineError([&] { missing->RemoveDatabaseFromExe(); }, 11297, text);
}

TEST_F(DatabaseComponent, NonLocalDatabasesOnlyRaise) {
  auto* remote = NewComponent<TVLMDatabase>(&FForm);
  remote->SetDatabaseName("Remote");
  // A non-local component cannot open: Open fails with a generic error, AfterConnect does not
  // fire, and Exists is false.
  remote->SetLocalDatabase(false);
  bool afterConnect = false;
  remote->AfterConnect = [&](TVLMDatabase*) { afterConnect = true; };
  ExpectDatabaseError([&] { remote->Open(); }, "Database open error");
  EXPECT_FALSE(afterConnect);
  EXPECT_FALSE(remote->Exists());
  // File-level operations are refused as unsupported. CreateDatabase fails with a message of its
  // own.
  ExpectDatabaseError([&] { remote->IsVellumarkDatabaseFile(); },
                      "Error - operation is not supported");
  ExpectDatabaseError([&] { remote->MakeExeDatabase("a", "b"); },
                      "Error - operation is not supported");
  ExpectDatabaseError([&] { remote->RemoveDatabaseFromExe(); },
                      "Error - operation is not supported");
  ExpectDatabaseError([&] { remote->CreateDatabase(); }, "Cannot create database");
  // On a closed non-local component, messaging fails with "not opened", so that check comes before
  // the support check.
  ExpectDatabaseError([&] { remote->SendTextMessage("hello"); }, "Database is not opened");

  auto* local = NewComponent<TVLMDatabase>(&FForm);
  // An open local database refuses each messaging call as unsupported.
  local->SetDatabaseName("MEMORY");
  local->Open();
  ExpectDatabaseError([&] { local->SendTextMessage("hello"); },
                      "Error - operation is not supported");
  ExpectDatabaseError([&] { local->SendBinaryMessage("x", 1); },
                      "Error - operation is not supported");
  ExpectDatabaseError([&] { local->SendStreamMessage(nullptr); },
                      "Error - operation is not supported");
  ExpectDatabaseError([&] { local->ReceiveMessage(); }, "Error - operation is not supported");
}

// ---- Shared handles ---------------------------------------------------------------------------

TEST_F(DatabaseComponent, ASharedHandleNeverOutlivesItsOwner) {
  const std::string file = Path("shared.vdb");
  access_test::CreateDatabaseFile(file);
  // The owner opens the file under the name "Shared". The borrower has only that name and no file
  // name, so opening shares the owner's handle.
  TVLMDatabase* owner = Component(file, "Shared");
  owner->SetHandleShared(true);
  TComponent otherForm(nullptr);
  // The borrower has a different owner from the fixture's FForm.
  auto* borrower = NewComponent<TVLMDatabase>(&otherForm);
  borrower->SetHandleShared(true);
  borrower->SetDatabaseName("Shared");
  owner->Open();
  borrower->Open();
  ASSERT_TRUE(borrower->Connected());
  EXPECT_TRUE(borrower->HandleBorrowed());
  // Borrowing hands over the owner's own handle pointer, not a new handle.
  EXPECT_EQ(borrower->Handle(), owner->Handle());
  // Closing the borrower leaves the owner connected.
  borrower->Close();
  EXPECT_TRUE(owner->Connected());
  EXPECT_NE(owner->Handle(), nullptr);

  // Closing the owner first closes the borrower (under ASan a later use of the freed handle would
  // show).
  borrower->Open();
  std::vector<std::string> order;
  // Both handlers log into one list, so the list shows which component disconnected first.
  borrower->AfterDisconnect = [&](TVLMDatabase*) { order.push_back("borrower"); };
  owner->AfterDisconnect = [&](TVLMDatabase*) { order.push_back("owner"); };
  owner->Close();
  // Closing the owner disconnects the borrower before the owner's own AfterDisconnect fires.
  EXPECT_EQ(order, (std::vector<std::string>{"borrower", "owner"}));
  // Cleared so the later close and free do not add to order.
  borrower->AfterDisconnect = nullptr;
  owner->AfterDisconnect = nullptr;
  EXPECT_FALSE(borrower->Connected());
  EXPECT_EQ(borrower->Handle(), nullptr);

  // Freeing the owner does the same.
  owner->Open();
  borrower->Open();
  ASSERT_TRUE(borrower->HandleBorrowed());
  // Freeing the owner disconnects the borrower too. Its page count then reads 0, as on any closed
  // component.
  delete owner;
  EXPECT_FALSE(borrower->Connected());
  EXPECT_EQ(borrower->TotalPageCount(), 0);
  // The borrower, on its own now, opens a handle of its own.
  borrower->SetDatabaseFileName(file);
  borrower->Open();
  EXPECT_FALSE(borrower->HandleBorrowed());
  EXPECT_GT(borrower->TotalPageCount(), 0);
}

// ---- Events -----------------------------------------------------------------------------------

TEST_F(DatabaseComponent, RecordSqlAndProgressEvents) {
  // The component is never opened; none of the Do... calls below needs a connection.
  auto* database = NewComponent<TVLMDatabase>(&FForm);
  std::vector<std::string> calls;
  const TVLMFieldValues none;
  auto* sender = reinterpret_cast<TVLMDataSet*>(&FForm);  // identity only: never called through
  auto* query = reinterpret_cast<TVLMQuery*>(&FForm);

  // Without handlers the Before... calls still clear Abort.
  bool abort = true;
  // Each Before... call is entered with abort set to true and returns it as false even without a
  // handler.
  database->DoBeforeInsertRecord(sender, "plant", none, abort);
  EXPECT_FALSE(abort);
  abort = true;
  database->DoBeforeUpdateRecord(sender, "plant", none, none, abort);
  EXPECT_FALSE(abort);
  abort = true;
  database->DoBeforeDeleteRecord(sender, "plant", none, abort);
  EXPECT_FALSE(abort);
  abort = true;
  database->DoBeforeExecuteSQL(query, abort);
  EXPECT_FALSE(abort);
  // After... calls without handlers do nothing and do not throw.
  database->DoAfterInsertRecord(sender, "plant", none);
  database->DoAfterExecuteSQL(query);

  // The handler sees Abort already cleared and may set it.
  database->BeforeInsertRecord = [&](TVLMDataSet* s, const std::string& t, const TVLMFieldValues&,
                                     bool& a) {
    // Logs the table name, whether abort arrived cleared ("go"), and " ?" if the sender is not the
    // one passed in.
    calls.push_back("BeforeInsert " + t + (a ? " abort" : " go") + (s == sender ? "" : " ?"));
    // Only the insert handler sets abort. It stays true after the call returns, so the call does
    // not clear it again once the handler has run.
    a = true;
  };
  database->BeforeUpdateRecord = [&](TVLMDataSet*, const std::string& t, const TVLMFieldValues&,
                                     const TVLMFieldValues&, bool& a) {
    calls.push_back("BeforeUpdate " + t + (a ? " abort" : " go"));
  };
  database->BeforeDeleteRecord = [&](TVLMDataSet*, const std::string& t, const TVLMFieldValues&,
                                     bool& a) {
    calls.push_back("BeforeDelete " + t + (a ? " abort" : " go"));
  };
  database->BeforeExecuteSQL = [&](TVLMQuery* q, bool& a) {
    calls.push_back(std::string("BeforeExecuteSQL") + (a ? " abort" : " go") +
                    (q == query ? "" : " ?"));
  };
  database->AfterInsertRecord = [&](TVLMDataSet*, const std::string& t, const TVLMFieldValues&) {
    calls.push_back("AfterInsert " + t);
  };
  database->AfterUpdateRecord = [&](TVLMDataSet*, const std::string& t, const TVLMFieldValues&,
                                    const TVLMFieldValues&) {
    calls.push_back("AfterUpdate " + t);
  };
  database->AfterDeleteRecord = [&](TVLMDataSet*, const std::string& t, const TVLMFieldValues&) {
    calls.push_back("AfterDelete " + t);
  };
  database->AfterExecuteSQL = [&](TVLMQuery*) { calls.push_back("AfterExecuteSQL"); };
  database->OnError = [&](TComponent*, int32_t code, int32_t native, const std::string& message) {
    calls.push_back("OnError " + std::to_string(code) + " " + std::to_string(native) + " " +
                    message);
  };
  // Every Before... call starts with abort true. Each logged "go" shows that the call cleared it
  // before running the handler.
  abort = true;
  database->DoBeforeInsertRecord(sender, "plant", none, abort);
  EXPECT_TRUE(abort);
  abort = true;
  database->DoBeforeUpdateRecord(sender, "variety", none, none, abort);
  abort = true;
  database->DoBeforeDeleteRecord(sender, "activity", none, abort);
  abort = true;
  database->DoBeforeExecuteSQL(query, abort);
  database->DoAfterInsertRecord(sender, "plant", none);
  database->DoAfterUpdateRecord(sender, "variety", none, none);
  database->DoAfterDeleteRecord(sender, "activity", none);
  database->DoAfterExecuteSQL(query);
  // The error handler gets the component, the code, the native code and the message unchanged.
  database->DoOnError(database, 1, 30001, "boom");
  EXPECT_EQ(calls,
            (std::vector<std::string>{
                "BeforeInsert plant go", "BeforeUpdate variety go", "BeforeDelete activity go",
                "BeforeExecuteSQL go", "AfterInsert plant", "AfterUpdate variety",
                "AfterDelete activity", "AfterExecuteSQL", "OnError 1 30001 boom"}));

  // Progress events carry the operation codes; without handlers nothing happens.
  bool stop = false;
  // Without progress handlers both calls do nothing.
  database->DoOnProgress(50, dbopBackup, stop);
  database->DoOnTableProgress(database, 50, tbopImport, stop);
  std::vector<std::pair<int, double>> progress;
  database->OnProgress = [&](TComponent* s, double p, TVLMDatabaseOperation o, bool& a) {
    EXPECT_EQ(s, database);
    // The recorded number is the operation's enum value: the list shows dbopCompact through
    // dbopRestore as 0 to 5.
    progress.emplace_back(static_cast<int>(o), p);
    // Each call overwrites abort, so stop ends true only because dbopRestore comes last in the
    // loop below.
    a = o == dbopRestore;
  };
  database->OnTableProgress = [&](TComponent*, double p, TVLMTableOperation o, bool&) {
    // Table operations are offset by 100 so they cannot clash with database codes in the same
    // list: tbopBatchDelete gives 109. This handler leaves abort untouched.
    progress.emplace_back(100 + static_cast<int>(o), p);
  };
  for (TVLMDatabaseOperation o :
       {dbopCompact, dbopRepair, dbopCopy, dbopChangeDatabaseSettings, dbopBackup, dbopRestore}) {
    database->DoOnProgress(10, o, stop);
  }
  EXPECT_TRUE(stop);
  database->DoOnTableProgress(database, 100, tbopBatchDelete, stop);
  EXPECT_EQ(progress, (std::vector<std::pair<int, double>>{
                          {0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {109, 100}}));
}

}  // namespace
