// The disk database data through the local session: a database created, opened by its first
// session and closed by its last, one object per file (by file identity), session IDs from the
// session slots (or 1, 2, 3 on an exclusive file), a failed connect giving its slot back, the
// table list and table locks, questions about closed files, executable databases, and object
// IDs that continue across sessions and processes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMDBDataList.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMSessionSlots.h"
#include "engine/disk/VLMTableLocksManager.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/FaultFile.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

using disk_test::Crypto;
using disk_test::ExpectConsistentDatabase;
using disk_test::ExpectEngineError;
using disk_test::SetUpDiskSession;

// Crypto info with only the password set. The closed-file cases below give the session just this,
// and expect it to take the algorithm from the file.
TVLMCryptoInfo Password(const std::string& password) {
  TVLMCryptoInfo info;
  info.Password = password;
  return info;
}

// The constructor body runs after FEngine has been constructed, so the disk engine is registered
// inside that engine scope. Every file the tests make lives in FDir's scratch folder.
class DiskDatabaseData : public ::testing::Test {
 protected:
  DiskDatabaseData() : FDir("sowbrook-disk-data") { VLMRegisterDiskEngine(); }

  std::string Path(const std::string& name) const { return FDir.File(name); }
  // A new session on the file (not connected).
  std::unique_ptr<TVLMLocalSession> NewSession(const std::string& fileName,
                                               const TVLMCryptoInfo& crypto = TVLMCryptoInfo(),
                                               TVLMDiskDatabaseDataFactory factory = {}) {
    // The factory is moved into the session. When it is left empty, the session gets its default
    // database data. A test passes one to put a fault-injecting file system under the data object.
    auto session = std::make_unique<TVLMLocalSession>(PosixFileSystem(), std::move(factory));
    SetUpDiskSession(*session, fileName, crypto);
    return session;
  }
  // The creating session is a temporary and is destroyed at the end of the statement. The file is
  // therefore closed again when this returns, and the tests then find no object left for it in
  // DBDataList.
  std::string Create(const std::string& name, const TVLMCryptoInfo& crypto = TVLMCryptoInfo()) {
    const std::string fileName = Path(name);
    NewSession(fileName, crypto)->CreateDatabase();
    return fileName;
  }
  // The cast gives nullptr when the session's database data is not the disk kind. The first test
  // asserts on that before the others rely on it.
  static TVLMDiskDatabaseData* DataOf(TVLMLocalSession& session) {
    return dynamic_cast<TVLMDiskDatabaseData*>(session.GetDatabaseData());
  }
  // Whether the file can be opened exclusively now (nobody has it open).
  static bool OpensExclusively(const std::string& fileName) {
    // A page manager of its own with quick locks, so a refused open fails fast instead of waiting.
    // Any EVLMException from the open counts as "not now". On success the file is closed at once
    // so the probe leaves it free.
    TVLMDiskPageManager manager(disk_test::QuickLocks(), PosixFileSystem());
    bool readOnly = false;
    try {
      manager.OpenDatabase(fileName, readOnly, true, true);
    } catch (const EVLMException&) {
      return false;
    }
    manager.CloseDatabase();
    return true;
  }
  // Opens a separate manager on the file, so the check reads what is on disk rather than a
  // connected session's state.
  static void ExpectConsistentFile(const std::string& fileName) {
    auto manager = disk_test::OpenDatabase(PosixFileSystem(), fileName);
    ExpectConsistentDatabase(*manager);
  }

  TVLMEngineScope FEngine;
  test_support::ScratchFolder FDir;
};

// ---- Create, connect, disconnect ---------------------------------------------------------------

TEST_F(DiskDatabaseData, ANewFileIsClosedConsistentAndOpenedByItsFirstSession) {
  const std::string fileName = Create("new.vdb");
  // With no file open the list holds 2 entries in every test here. Each open file adds one object,
  // and the object goes when the file's last session disconnects.
  EXPECT_EQ(DBDataList->Count(), 2) << "creating leaves no object behind";
  {
    auto manager = disk_test::OpenDatabase(PosixFileSystem(), fileName);
    EXPECT_EQ(manager->GetPageCount(), 6);  // bitmaps, directory, session slots, table list
    const TVLMCheckReport report = ExpectConsistentDatabase(*manager);
    EXPECT_TRUE(report.IsClean());
  }
  auto first = NewSession(fileName);
  auto second = NewSession(fileName);
  first->SetConnected(true);
  second->SetConnected(true);
  TVLMDiskDatabaseData* data = DataOf(*first);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(DataOf(*second), data) << "one object per file";
  EXPECT_EQ(data->PageManager, data->DiskPageManager());
  // Session IDs are slot numbers taken in connect order: the first session gets 0 and the second
  // gets 1.
  EXPECT_EQ(first->SessionID, 0);
  EXPECT_EQ(second->SessionID, 1);
  EXPECT_EQ(first->Settings.MaxSessionCount, 8);
  EXPECT_EQ(first->Settings.PageSize, 4096);
  EXPECT_EQ(first->Settings.ExtentPageCount, 8);
  // Refused while either session is connected. It is refused again after the first one leaves,
  // because the second still holds the file.
  EXPECT_FALSE(OpensExclusively(fileName));
  first->SetConnected(false);
  // 3 entries: the file's object stays while the second session is connected.
  EXPECT_EQ(DBDataList->Count(), 3);
  EXPECT_FALSE(OpensExclusively(fileName));
  ExpectConsistentDatabase(*data->DiskPageManager());
  second->SetConnected(false);
  EXPECT_EQ(DBDataList->Count(), 2) << "the last session frees the object";
  EXPECT_TRUE(OpensExclusively(fileName));
  ExpectConsistentFile(fileName);
}

TEST_F(DiskDatabaseData, CreatingIsRefusedWhileOpenAndAFailedCreationLeavesNoFile) {
  const std::string fileName = Create("created.vdb");
  auto session = NewSession(fileName);
  session->SetConnected(true);
  const auto before = test_support::ReadWholeFile(fileName);
  ExpectEngineError([&] { DataOf(*session)->CreateDatabase(session.get()); },
                    kDiskDatabaseInUseCode, "is in use");
  // A new, unconnected session also fails to create over the existing file. The next line shows
  // that neither refusal changed a byte.
  ExpectEngineError([&] { NewSession(fileName)->CreateDatabase(); }, 20092, "");
  EXPECT_EQ(test_support::ReadWholeFile(fileName), before);
  // A read-only first session makes every session of the file read-only.
  session->SetConnected(false);
  // ReadOnly is set before connecting. The writer below never asked for read-only, yet it is
  // read-only because the file was opened that way by its first session.
  session->ReadOnly = true;
  session->SetConnected(true);
  auto writer = NewSession(fileName);
  writer->SetConnected(true);
  EXPECT_TRUE(writer->ReadOnly);
  writer->SetConnected(false);
  session->SetConnected(false);

  auto broken = NewSession(Path("broken.vdb"));
  broken->Settings.MaxSessionCount = 0;  // no session slot: the creation fails half-way
  // The creation fails with the locked-file-size code, and the half-made file is deleted.
  ExpectEngineError([&] { broken->CreateDatabase(); }, kLockedFileSizeCode, "invalid file size = 0");
  EXPECT_FALSE(std::filesystem::exists(Path("broken.vdb")));
  EXPECT_EQ(DBDataList->Count(), 2);
  ExpectConsistentFile(fileName);
}

TEST_F(DiskDatabaseData, AnExclusiveFileNumbersItsSessions) {
  const std::string fileName = Create("exclusive.vdb");
  std::vector<std::unique_ptr<TVLMLocalSession>> sessions;
  for (int32_t i = 0; i < 3; ++i) {
    sessions.push_back(NewSession(fileName));
    sessions.back()->Exclusive = true;
    sessions.back()->SetConnected(true);
    // On an exclusive file, numbering starts at 1 rather than at slot 0.
    EXPECT_EQ(sessions.back()->SessionID, i + 1);
  }
  sessions[1]->SetConnected(false);
  auto fourth = NewSession(fileName);
  // The fourth session does not ask for Exclusive. It joins the file already opened exclusively,
  // and takes number 2, the lowest one freed.
  fourth->SetConnected(true);
  EXPECT_EQ(fourth->SessionID, 2);
  EXPECT_TRUE(DataOf(*fourth)->DiskPageManager()->Exclusive());
  ExpectConsistentDatabase(*DataOf(*fourth)->DiskPageManager());
}

TEST_F(DiskDatabaseData, OneObjectPerFileFoundByFileIdentity) {
  const std::string lower = Create("a.vdb");
  const std::string upper = Create("A.vdb");
  const std::string link = Path("link.vdb");
  std::filesystem::create_symlink(lower, link);
  auto a = NewSession(lower);
  auto capitalA = NewSession(upper);
  auto linked = NewSession(link);
  a->SetConnected(true);
  capitalA->SetConnected(true);
  linked->SetConnected(true);
  EXPECT_NE(DataOf(*a), DataOf(*capitalA)) << "a.vdb and A.vdb are two files";
  EXPECT_EQ(DataOf(*a), DataOf(*linked)) << "a link to a file is the file";
  // Through the link, the session joins a.vdb's object and takes slot 1. capitalA has its own
  // object, so it gets slot 0.
  EXPECT_EQ(linked->SessionID, 1);
  EXPECT_EQ(capitalA->SessionID, 0);
  // The baseline 2, plus one object for a.vdb and one for A.vdb.
  EXPECT_EQ(DBDataList->Count(), 4);
}

// ---- Two processes -----------------------------------------------------------------------------

// A peer with one session of its own: "connect", "disconnect", "id" (a new object ID). The child
// starts with a copy of this process's engine: make the peer before this process opens a file.
std::unique_ptr<test_support::ChildPeer> SessionPeer(const std::string& fileName) {
  // The state sits behind a shared_ptr, so every copy of the handler shares one engine scope and
  // one session. Both are created on the first command, in the child.
  auto state = std::make_shared<std::pair<std::unique_ptr<TVLMEngineScope>,
                                          std::unique_ptr<TVLMLocalSession>>>();
  return std::make_unique<test_support::ChildPeer>([state, fileName](const std::string& command) {
    if (!state->first) {
      state->first = std::make_unique<TVLMEngineScope>();
      VLMRegisterDiskEngine();
      state->second = std::make_unique<TVLMLocalSession>();
      SetUpDiskSession(*state->second, fileName);
    }
    TVLMLocalSession& session = *state->second;
    try {
      if (command == "connect") {
        session.SetConnected(true);
        // A connect answers with the slot number, and a disconnect answers with "1". An engine
        // error comes back as "E" followed by its native code, so the test can compare it with a
        // code constant.
        return std::to_string(session.SessionID);
      }
      if (command == "disconnect") {
        session.SetConnected(false);
        return std::string("1");
      }
      if (command == "id") return std::to_string(session.GetDatabaseData()->GetNewObjectId());
    } catch (const EVLMException& e) {
      return "E" + std::to_string(e.NativeError);
    }
    return "unknown command " + command;
  });
}

TEST_F(DiskDatabaseData, TwoProcessesGetDifferentSlotsAndTheLastCloseReleasesTheFile) {
  const std::string fileName = Create("shared.vdb");
  auto peer = SessionPeer(fileName);  // made before this process opens anything
  auto session = NewSession(fileName);
  session->SetConnected(true);
  EXPECT_EQ(session->SessionID, 0);
  // The peer gets slot 1 because this process holds slot 0.
  EXPECT_EQ(peer->Ask("connect"), "1");
  session->SetConnected(false);
  // Only the peer is connected now, yet an exclusive open is still refused.
  EXPECT_FALSE(OpensExclusively(fileName));
  auto exclusive = NewSession(fileName);
  exclusive->Exclusive = true;
  // The first connect for this file fails. The next line checks that the failure leaves no
  // database object behind.
  ExpectEngineError([&] { exclusive->SetConnected(true); }, kDBFileOpenFailedCode, "");
  EXPECT_EQ(DBDataList->Count(), 2) << "a failed first connect leaves no object";
  session->SetConnected(true);
  // Slot 0 was freed by this process's disconnect, and the peer still holds slot 1.
  EXPECT_EQ(session->SessionID, 0) << "the lowest free slot";
  EXPECT_EQ(peer->Ask("disconnect"), "1");
  session->SetConnected(false);
  exclusive->SetConnected(true);
  // Exclusive numbering starts at 1, as in AnExclusiveFileNumbersItsSessions. The peer's connect
  // is refused while the file is held exclusively.
  EXPECT_EQ(exclusive->SessionID, 1);
  EXPECT_EQ(peer->Ask("connect"), "E" + std::to_string(kDBFileOpenFailedCode));
  exclusive->SetConnected(false);
  ExpectConsistentFile(fileName);
}

TEST_F(DiskDatabaseData, AFailedConnectGivesItsSlotBack) {
  const std::string fileName = Create("fault.vdb");
  TFaultFileSystem faulty(PosixFileSystem());
  TFaultFile* handle = nullptr;
  // The hook runs for each file the fault file system opens, and handle keeps the last one.
  faulty.OnFile = [&](TFaultFile& file) { handle = &file; };
  const TVLMDiskDatabaseDataFactory factory = [&](const TVLMBaseSession&) {
    return std::unique_ptr<TVLMDatabaseData>(std::make_unique<TVLMDiskDatabaseData>(faulty));
  };
  // The peer opens the session-slot file before the test begins (an open waits while its first
  // byte is held), then answers whether slot <n> is locked.
  test_support::ChildPeer peer([fileName, held = std::make_shared<std::pair<
                                              std::unique_ptr<TVLMDiskPageManager>,
                                              std::unique_ptr<TVLMInternalLockedDBFile>>>()](
                                   const std::string& command) {
    // The peer opens the session-slot file as the engine does, through the directory. The manager
    // and the file are kept in the shared pair so they stay open between commands.
    if (command == "open") {
      held->first = std::make_unique<TVLMDiskPageManager>(disk_test::QuickLocks(), PosixFileSystem());
      bool readOnly = false;
      held->first->OpenDatabase(fileName, readOnly, false, false);
      TVLMSystemDirectory directory(*held->first);
      directory.LoadDirectory();
      held->second = std::make_unique<TVLMInternalLockedDBFile>(*held->first, PageTypeIDActiveSessionList);
      held->second->OpenFile(directory.GetFileFirstPageNo(dbftActiveSessionsList));
      return std::string("1");
    }
    // Any other command is read with std::stoi as a slot number. The answer says whether that
    // slot's byte is locked as seen from the peer's process.
    return std::string(held->second->IsByteLocked(std::stoi(command)) ? "1" : "0");
  });
  ASSERT_EQ(peer.Ask("open"), "1");
  auto first = NewSession(fileName, TVLMCryptoInfo(), factory);
  auto second = NewSession(fileName, TVLMCryptoInfo(), factory);
  first->SetConnected(true);
  ASSERT_NE(handle, nullptr);
  // The second connect: the slot file's byte taken, slot 0 refused, slot 1 taken, and the
  // release of the slot file's byte fails.
  handle->FailOn(TFaultOp::Lock, 4);
  // The connect fails with the unlock-failure code and leaves the second session unconnected.
  ExpectEngineError([&] { second->SetConnected(true); }, kDBFileUnlockFailedCode, "injected");
  EXPECT_FALSE(second->GetConnected());
  TVLMDiskDatabaseData* data = DataOf(*first);
  TVLMInternalLockedDBFile& slots = data->ActiveSessionsFile()->File();
  // Seen from another process: slot 0 is held, slot 1 is free again.
  EXPECT_EQ(peer.Ask("0"), "1");
  EXPECT_EQ(peer.Ask("1"), "0");
  // The slot file's byte stayed held by the failed release; this process gives it back.
  EXPECT_TRUE(slots.UnlockFile());
  second->SetConnected(true);
  EXPECT_EQ(second->SessionID, 1);
  second->SetConnected(false);
  first->SetConnected(false);
  ExpectConsistentFile(fileName);
}

// ---- Tables and table locks --------------------------------------------------------------------

TEST_F(DiskDatabaseData, TablesAreListedAndLockedThroughTheDatabase) {
  // The table is created straight through a page manager. The block closes that manager before any
  // session connects, so the sessions read the table list from the file.
  const std::string fileName = Create("tables.vdb");
  {
    auto manager = disk_test::OpenDatabase(PosixFileSystem(), fileName);
    TVLMSystemDirectory directory(*manager);
    directory.LoadDirectory();
    TVLMTableListFile list(*manager);
    list.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
    disk_test::CreateTestTable(*manager, list, "Plants");
  }
  auto first = NewSession(fileName);
  auto second = NewSession(fileName);
  first->SetConnected(true);
  second->SetConnected(true);
  TStringList names;
  first->GetTablesList(names);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names[0], "Plants");
  // Table names match without regard to case: "Plants" is found as "PLANTS", and it is locked
  // below as "plants".
  EXPECT_TRUE(first->TableExists("PLANTS"));
  EXPECT_FALSE(first->TableExists("Varieties"));
  TVLMDiskDatabaseData* data = DataOf(*first);
  TVLMTableLockInfo info;
  EXPECT_FALSE(data->TryToLockTable("Varieties", first->SessionID, ltIS, info));
  ASSERT_TRUE(data->TryToLockTable("plants", first->SessionID, ltX, info));
  EXPECT_EQ(info.XLockCount, 1);
  TVLMTableLockInfo other;
  // While the first session holds X on the table, the second session's IS lock on it is refused.
  EXPECT_FALSE(data->TryToLockTable("Plants", second->SessionID, ltIS, other));
  std::vector<std::unique_ptr<TVLMTableLockItemForSession>> list;
  data->GetTableLocksListForSession(first->SessionID, list);
  ASSERT_EQ(list.size(), 1u);
  // The lock list stores the name in upper case.
  EXPECT_EQ(list[0]->TableName.str(), "PLANTS");
  // A session's locks go when it disconnects.
  first->SetConnected(false);
  EXPECT_TRUE(data->TryToLockTable("Plants", second->SessionID, ltX, other));
  EXPECT_TRUE(data->UnlockTableAll("Plants", second->SessionID, other));
  ExpectConsistentDatabase(*data->DiskPageManager());
}

// ---- Questions about a closed file ---------------------------------------------------------------

TEST_F(DiskDatabaseData, ClosedFilesAnswerQuestionsAboutThemselves) {
  const std::string plain = Create("plain.vdb");
  const std::string encrypted = Create("encrypted.vdb", Crypto(craBlowfish, acmCTS, "right"));
  const std::string exe = Path("program.exe");
  test_support::WriteWholeFile(exe, std::vector<uint8_t>(1000, 0x4D));
  const std::string appended = Path("appended.exe");
  // The maker session is never connected. Making the executable works from the closed file, and
  // this appended file is one of the cases below.
  NewSession(plain)->MakeExeDatabase(exe, appended);
  const std::string missing = Path("missing.vdb");
  struct Case {
    const char* What;
    std::string File;
    TVLMCryptoInfo Key;
    bool Exists;
    bool Encrypted;
    bool KeyValid;
  };
  const Case cases[] = {
      {"plain", plain, TVLMCryptoInfo(), true, false, true},
      {"encrypted, right password", encrypted, Password("right"), true, true, true},
      {"encrypted, wrong password", encrypted, Password("wrong"), true, true, false},
      {"appended to an executable", appended, TVLMCryptoInfo(), true, false, true},
      {"missing", missing, TVLMCryptoInfo(), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The session gives only the password; the file says algorithm and mode.
    auto session = NewSession(c.File, c.Key);
    EXPECT_EQ(session->IsDatabaseEncrypted(), c.Encrypted);
    EXPECT_EQ(session->IsDatabaseEncryptedByPassword(), c.Encrypted);
    EXPECT_EQ(session->IsCryptoParamsValid(), c.KeyValid);
    EXPECT_EQ(session->IsVellumarkDatabaseFile(), c.Exists);
    // The session was given a password only, and after the questions it reports the algorithm read
    // from the file.
    EXPECT_EQ(session->CryptoInfo.CryptoAlgorithm, c.Encrypted ? craBlowfish : craNone);
    if (c.Exists) {
      EXPECT_DOUBLE_EQ(session->GetFormatVersion(), 4.2);
      EXPECT_EQ(session->GetTotalPageCount(), 6);
      // The free-page count needs a valid key. With the wrong password it raises the invalid-key
      // error, while the page count and the format version still answer.
      if (c.KeyValid)
        EXPECT_EQ(session->GetFreePageCount(), 0);
      else
        ExpectEngineError([&] { session->GetFreePageCount(); }, kInvalidKeyCode, "invalid encryption key");
    } else {
      ExpectEngineError([&] { session->GetFormatVersion(); }, kDBFileDoesNotExistCode, "");
      ExpectEngineError([&] { session->GetTotalPageCount(); }, kDBFileDoesNotExistCode, "");
    }
    // The questions leave the session unconnected and create no database object.
    EXPECT_FALSE(session->GetConnected());
    EXPECT_EQ(DBDataList->Count(), 2);
  }
  // Open, the answers come from the open file.
  auto open = NewSession(encrypted, Password("right"));
  open->SetConnected(true);
  EXPECT_TRUE(open->IsDatabaseEncrypted());
  EXPECT_EQ(open->GetTotalPageCount(), 6);
  EXPECT_TRUE(open->IsVellumarkDatabaseFile());
  ExpectConsistentDatabase(*DataOf(*open)->DiskPageManager());
}

// ---- Executable databases ----------------------------------------------------------------------

TEST_F(DiskDatabaseData, ADatabaseAppendedToAnExecutableOpensAndIsRemovedOnlyWhenClosed) {
  const std::string database = Create("data.vdb");
  const std::string exe = Path("program.exe");
  std::vector<uint8_t> image(1000);
  // Each byte is i * 7 truncated to 8 bits, so the comparisons below would notice a shift in the
  // image's bytes.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  test_support::WriteWholeFile(exe, image);
  const std::string appended = Path("appended.exe");
  auto maker = NewSession(database);
  maker->MakeExeDatabase(exe, appended);
  const auto bytes = test_support::ReadWholeFile(appended);
  const auto databaseBytes = test_support::ReadWholeFile(database);
  // The appended file is the image's 1000 bytes followed by the database file's bytes, unchanged.
  ASSERT_EQ(bytes.size(), image.size() + databaseBytes.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin()));
  EXPECT_TRUE(std::equal(databaseBytes.begin(), databaseBytes.end(), bytes.begin() + 1000));

  // It opens as a database; removing it is refused while it is open.
  auto session = NewSession(appended);
  session->SetConnected(true);
  // The header is found after the image, at offset 1000.
  EXPECT_EQ(DataOf(*session)->DiskPageManager()->HeaderOffset(), 1000);
  ExpectConsistentDatabase(*DataOf(*session)->DiskPageManager());
  ExpectEngineError([&] { session->RemoveDatabaseFromExe(); }, kRemoveExeInUseCode, "is in use");
  auto other = NewSession(appended);
  // Removal is refused both from the connected session and from another session on the same file.
  ExpectEngineError([&] { other->RemoveDatabaseFromExe(); }, kRemoveExeInUseCode, "is in use");
  session->SetConnected(false);
  EXPECT_TRUE(other->IsVellumarkDatabaseFile());
  // Removing the database from the executable leaves the image's bytes exactly, and the file no
  // longer reads as a database.
  other->RemoveDatabaseFromExe();
  EXPECT_EQ(test_support::ReadWholeFile(appended), image);
  EXPECT_FALSE(other->IsVellumarkDatabaseFile());
  NewSession(Path("missing.vdb"))->RemoveDatabaseFromExe();  // nothing to do

  // The copy never writes over one of its sources.
  ExpectEngineError([&] { maker->MakeExeDatabase(exe, exe); }, kMakeExeSameFileCode, "overwrite");
  ExpectEngineError([&] { maker->MakeExeDatabase(exe, database); }, kMakeExeSameFileCode,
                    "overwrite");
  EXPECT_EQ(test_support::ReadWholeFile(exe), image);
  EXPECT_EQ(test_support::ReadWholeFile(database), databaseBytes);
  // Nor from a database that is open.
  maker->SetConnected(true);
  // Making the executable fails while the source database is connected, and no output file is
  // left.
  ExpectEngineError([&] { maker->MakeExeDatabase(exe, Path("second.exe")); }, kDBFileOpenFailedCode,
                    "");
  EXPECT_FALSE(std::filesystem::exists(Path("second.exe")));
  maker->SetConnected(false);
  ExpectConsistentFile(database);
}

// ---- Object IDs --------------------------------------------------------------------------------

TEST_F(DiskDatabaseData, ObjectIdsContinueAcrossSessionsReopensAndProcesses) {
  const std::string fileName = Create("ids.vdb");
  auto peer = SessionPeer(fileName);  // made before this process opens anything
  auto session = NewSession(fileName);
  session->SetConnected(true);
  EXPECT_EQ(session->GetDatabaseData()->GetNewObjectId(), 1);
  EXPECT_EQ(session->GetDatabaseData()->GetNewObjectId(), 2);
  session->SetConnected(false);  // the object goes with its last session
  session->SetConnected(true);
  // The next identifier is kept in the file, so after a close and reopen it goes on from 3 and
  // does not restart at 1.
  EXPECT_EQ(session->GetDatabaseData()->GetNewObjectId(), 3);
  // Another process, while this one has the file open.
  EXPECT_EQ(peer->Ask("connect"), "1");
  // Both processes draw identifiers from one sequence: the peer gets 4 and this process gets 5.
  EXPECT_EQ(peer->Ask("id"), "4");
  EXPECT_EQ(session->GetDatabaseData()->GetNewObjectId(), 5);
  // A generator raised by what a table's metadata holds is never gone below.
  session->GetDatabaseData()->RaiseObjectIdValue(40);
  // After the raise to 40, the next identifiers are 41 here and 42 in the peer.
  EXPECT_EQ(session->GetDatabaseData()->GetNewObjectId(), 41);
  EXPECT_EQ(peer->Ask("id"), "42");
  EXPECT_EQ(peer->Ask("disconnect"), "1");
  session->SetConnected(false);
  // Read-only: identifiers come from the stored value and are not stored.
  auto reader = NewSession(fileName);
  reader->ReadOnly = true;
  reader->SetConnected(true);
  // The read-only session is handed 43 but does not store it. The writing session below is
  // therefore handed 43 again.
  EXPECT_EQ(reader->GetDatabaseData()->GetNewObjectId(), 43);
  reader->SetConnected(false);
  session->SetConnected(true);
  EXPECT_EQ(session->GetDatabaseData()->GetNewObjectId(), 43);
  ExpectConsistentDatabase(*DataOf(*session)->DiskPageManager());
}

// ---- The engine's test database -----------------------------------------------------------------

TEST_F(DiskDatabaseData, TheEngineSuitesGetAConnectedDiskDatabase) {
  disk_test::RegisterDiskEngineDatabase();
  // After the registration, a disk test database comes back connected on slot 0 with no tables.
  auto database = test_support::MakeEngineDatabase(TVLMEngineKind::Disk);
  EXPECT_EQ(database->Kind(), TVLMEngineKind::Disk);
  TVLMLocalSession& session = database->Session();
  EXPECT_TRUE(session.GetConnected());
  EXPECT_EQ(session.SessionID, 0);
  EXPECT_EQ(session.GetDatabaseData()->EngineKind(), TVLMEngineKind::Disk);
  TStringList names;
  session.GetTablesList(names);
  EXPECT_EQ(names.Count(), 0);
  database->CheckConsistency();
}

}  // namespace
