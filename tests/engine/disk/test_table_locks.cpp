// Table and record locks of a process (TVLMTableLocksManager) over the table-locks files: the
// compatibility matrix between two sessions of one process and between two processes, where the
// bytes lie, counts, record locks, releasing a session's locks, the X lock's bytes, and every
// wait bounded by the lock parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/disk/VLMTableLocksManager.h"
#include "platform/FaultFile.h"
#include "platform/Text1252.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using disk_test::Crypto;
using disk_test::ExpectConsistentDatabase;
using disk_test::ExpectEngineError;
using lock_test::KindName;
using lock_test::TLockSide;

struct LockDatabase {
  explicit LockDatabase(const TVLMCryptoInfo& crypto = disk_test::Crypto(craNone))
      : Folder("sowbrook-table-locks"), Name(Folder.File("locks.vdb")), Cipher(crypto) {
    lock_test::CreateLockDatabase(PosixFileSystem(), Name, crypto, {"T", "T2"});
  }
  std::unique_ptr<TLockSide> Side(const TVLMLockParams& params = disk_test::QuickLocks(),
                                  TVLMWaitClock& clock = VLMSystemWaitClock()) const {
    return std::make_unique<TLockSide>(PosixFileSystem(), Name, Cipher, params, clock);
  }
  std::unique_ptr<test_support::ChildPeer> Peer() const { return lock_test::LockPeer(Name, Cipher); }
  test_support::ScratchFolder Folder;
  std::string Name;
  TVLMCryptoInfo Cipher;
};

std::string Command(const std::string& verb, int32_t session, TVLMLockType kind,
                    const std::string& table = "T") {
  return verb + " " + table + " " + std::to_string(session) + " " + KindName(kind);
}

// ---- The matrix ------------------------------------------------------------------------------

TEST(TableLocks, CompatibilityMatrixBetweenSessionsAndBetweenProcesses) {
  struct Case {
    TVLMLockType Held;
    TVLMLockType Requested;
    bool Granted;
  };
  const Case cases[] = {
      {ltIS, ltIS, true},   {ltIS, ltS, true},    {ltIS, ltIRW, true},  {ltIS, ltRW, true},
      {ltIS, ltX, false},   {ltS, ltIS, true},    {ltS, ltS, true},     {ltS, ltIRW, true},
      {ltS, ltRW, false},   {ltS, ltX, false},    {ltIRW, ltIS, true},  {ltIRW, ltS, true},
      {ltIRW, ltIRW, false}, {ltIRW, ltRW, false}, {ltIRW, ltX, false},  {ltRW, ltIS, true},
      {ltRW, ltS, false},   {ltRW, ltIRW, false}, {ltRW, ltRW, false},  {ltRW, ltX, false},
      {ltX, ltIS, false},   {ltX, ltS, false},    {ltX, ltIRW, false},  {ltX, ltRW, false},
      {ltX, ltX, false},
  };
  LockDatabase db;
  auto side = db.Side();
  auto peer = db.Peer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.Held)) + " held, " + KindName(c.Requested) + " asked");
    // Two sessions of one process.
    ASSERT_TRUE(side->Lock("T", 0, c.Held));
    EXPECT_EQ(side->Lock("T", 1, c.Requested), c.Granted) << "in one process";
    if (c.Granted) {
      EXPECT_TRUE(side->Locks().UnlockTableAll("T", 1, nullptr));
    }
    EXPECT_TRUE(side->Locks().UnlockTableAll("T", 0, nullptr));
    EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
    // Two processes: the peer's session 2 holds the lock.
    ASSERT_EQ(peer->Ask(Command("lock", 2, c.Held)), "1");
    EXPECT_EQ(side->Lock("T", 0, c.Requested), c.Granted) << "between two processes";
    if (c.Granted) {
      EXPECT_TRUE(side->Locks().UnlockTableAll("T", 0, nullptr));
    }
    EXPECT_EQ(peer->Ask("unlockall T 2"), "1");
    EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
  }
  ExpectConsistentDatabase(side->Pages());
}

TEST(TableLocks, NamesDifferingInCaseShareOneItem) {
  LockDatabase db;
  auto side = db.Side();
  const TVLMTableListItem& item = side->Item("T");
  ASSERT_TRUE(side->Locks().LockTable(1, item, "t", 0, ltS, nullptr));
  EXPECT_FALSE(side->Locks().LockTable(1, item, "T", 1, ltRW, nullptr));
  EXPECT_EQ(side->Locks().TableLockItemCount(), 1);
  EXPECT_TRUE(side->Locks().UnlockTable("T", 0, ltS, nullptr, false));
  EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
  ExpectConsistentDatabase(side->Pages());
}

// Every record read asks for the session's entry by the table's name as the cursor gives it:
// matched as the items' names are (the fixed Windows-1252 upper-case table), per session.
TEST(TableLocks, SessionEntriesAreFoundByNameInAnyCaseAndOnlyForTheirSession) {
  LockDatabase db;
  auto side = db.Side();
  TVLMTableLocksManager& locks = side->Locks();
  ASSERT_TRUE(locks.LockTable(1, side->Item("T"), "T", 0, ltS, nullptr));
  ASSERT_TRUE(locks.LockTable(1, side->Item("T2"), "t2", 1, ltIS, nullptr));
  ASSERT_TRUE(locks.LockTable(1, side->Item("T"), "\xE4rger", 2, ltIS, nullptr));  // "ärger"
  struct Case {
    const char* Name;
    int32_t Session;
    bool Found;
  };
  const Case cases[] = {
      {"T", 0, true},           {"t", 0, true},         {"T", 1, false},
      {"T2", 1, true},          {"t2", 1, true},        {"T2", 0, false},
      {"T ", 0, false},         {"", 0, false},         {"T2", 2, false},
      {"\xC4RGER", 2, true},    {"\xE4rGeR", 2, true},  {"aRGER", 2, false},
      {"\xC4RGE", 2, false},    {"T", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " for session " + std::to_string(c.Session));
    const TVLMSessionLockItem* entry = locks.FindSessionItem(c.Name, c.Session);
    EXPECT_EQ(entry != nullptr, c.Found);
    if (entry != nullptr) {
      EXPECT_EQ(entry->SessionID, c.Session);
    }
  }
  EXPECT_EQ(locks.FindSessionItem("t", 0)->LockInfo.SLockCount, 1);
  EXPECT_EQ(locks.FindSessionItem("T2", 1)->LockInfo.ISLockCount, 1);
  EXPECT_TRUE(locks.UnlockTableAll("T", 0, nullptr));
  EXPECT_TRUE(locks.UnlockTableAll("T2", 1, nullptr));
  EXPECT_TRUE(locks.UnlockTableAll("\xE4RGER", 2, nullptr));
  EXPECT_EQ(locks.TableLockItemCount(), 0);
  EXPECT_EQ(locks.FindSessionItem("T", 0), nullptr);
  ExpectConsistentDatabase(side->Pages());
}

// Locking, unlocking and the release of all of a session's kinds find the table's item by the
// name in any case, as upper-casing both names and comparing them would: every one-byte name
// against every other (the Windows-1252 table, letters without a case and bytes that are no
// letters included).
TEST(TableLocks, EveryOneByteNameFindsTheItemsOfTheSameUpperCase) {
  LockDatabase db;
  auto side = db.Side();
  TVLMTableLocksManager& locks = side->Locks();
  const TVLMTableListItem& item = side->Item("T");
  for (int a = 1; a < 256; ++a) {
    const std::string held(1, static_cast<char>(a));
    ASSERT_TRUE(locks.LockTable(1, item, held, 0, ltIS, nullptr));
    for (int b = 1; b < 256; ++b) {
      const std::string asked(1, static_cast<char>(b));
      const bool same = AnsiUpperCase(held) == AnsiUpperCase(asked);
      SCOPED_TRACE("held " + std::to_string(a) + ", asked " + std::to_string(b));
      // Found: session 1 joins the item; not found: a new item of its own.
      ASSERT_TRUE(locks.LockTable(1, item, asked, 1, ltIS, nullptr));
      ASSERT_EQ(locks.TableLockItemCount(), same ? 1 : 2);
      ASSERT_EQ(locks.FindSessionItem(held, 1) != nullptr, same);
      if (b % 2 == 0) {
        ASSERT_TRUE(locks.UnlockTable(asked, 1, ltIS, nullptr, false));
      } else {
        ASSERT_TRUE(locks.UnlockTableAll(asked, 1, nullptr));
      }
      ASSERT_EQ(locks.TableLockItemCount(), 1);
      if (!same) {
        ExpectEngineError([&] { locks.UnlockTable(asked, 0, ltIS, nullptr, false); },
                          kLocksInvalidItemUnlockCode, "ItemNo = -1");
      }
    }
    ASSERT_TRUE(locks.UnlockTable(held, 0, ltIS, nullptr, false));
    ASSERT_EQ(locks.TableLockItemCount(), 0);
  }
  // Names of other lengths are other tables, also where one begins with the other.
  ASSERT_TRUE(locks.LockTable(1, item, "Seed", 0, ltIS, nullptr));
  for (const auto& [asked, same] : std::vector<std::pair<std::string, bool>>{
           {"See", false}, {"Seeds", false}, {"sEED", true}, {"Seed ", false}, {"S", false}}) {
    SCOPED_TRACE(asked);
    ASSERT_TRUE(locks.LockTable(1, item, asked, 1, ltIS, nullptr));
    EXPECT_EQ(locks.TableLockItemCount(), same ? 1 : 2);
    ASSERT_TRUE(locks.UnlockTable(asked, 1, ltIS, nullptr, false));
    EXPECT_EQ(locks.TableLockItemCount(), 1);
  }
  ASSERT_TRUE(locks.UnlockTableAll("SEED", 0, nullptr));
  EXPECT_EQ(locks.TableLockItemCount(), 0);
  ExpectConsistentDatabase(side->Pages());
}

// ---- Where the bytes are -----------------------------------------------------------------------

TEST(TableLocksFile, SlotsAndKindsLieWhereTheByteTableSays) {
  LockDatabase db;
  auto side = db.Side();
  TVLMTableLocksFile file(side->Pages(), disk_test::QuickLocks());
  const int32_t first = file.CreateFile(367, 42);
  EXPECT_EQ(file.GetMaxSessionCount(), 367);
  EXPECT_EQ(file.File().FileSize(), 4037);
  EXPECT_EQ(file.File().Pages().size(), 1u);  // 4037 + 12 bytes fit one 4056-byte data area
  EXPECT_EQ(file.GetStartPageNo(), first);
  const struct {
    int32_t Slot;
    TVLMLockType Kind;
    bool Record;
    int32_t Byte;
  } cases[] = {{0, ltIS, false, 0},         {366, ltIS, false, 366},   {0, ltS, false, 367},
               {366, ltRW, false, 1467},    {0, ltU, false, 1468},     {366, ltU, false, 1834},
               {0, ltU, true, 1835},        {366, ltU, true, 4031}};
  for (const auto& c : cases)
    EXPECT_EQ(file.GetByteNo(c.Slot, c.Kind, c.Record), c.Byte) << c.Slot << " " << KindName(c.Kind);
  TVLMTableLocksFile closed(side->Pages(), disk_test::QuickLocks());
  ExpectEngineError([&] { closed.GetStartPageNo(); }, kTableLocksNoFileCode, "Nil pointer");
  ExpectEngineError([&] { file.LockTableIfLockAllowed(1, 367, ltIS); }, kTableLocksSessionIDCode,
                    "invalid session ID = 367");
  ExpectEngineError([&] { file.LockTableIfLockAllowed(1, 0, ltU); }, kTableLocksLockTypeCode,
                    "invalid lock type = 4");
  ExpectConsistentDatabase(side->Pages(), {disk_test::OwnedFilesCheck(
                                              {{first, PageTypeIDTableLocks, 42, "the new file"}})});
}

TEST(TableLocksProcesses, AnXLockIsTheFileWideByteAndTheFirstAndLastSlotsAreTested) {
  LockDatabase db;
  auto side = db.Side();
  auto peer = db.Peer();
  // X takes byte 0 of the first page and no byte of its own. (Both file objects that look at
  // the file are opened first: an open waits while the file's X lock is held.)
  ASSERT_EQ(peer->Ask("holdx T"), "1");
  ASSERT_EQ(peer->Ask("releasex T"), "1");
  TVLMTableLocksFile& own = side->OwnLocksFile("T");
  ASSERT_TRUE(side->Lock("T", 3, ltX));
  EXPECT_EQ(peer->Ask("holdx T"), "0");
  EXPECT_TRUE(own.File().IsFileLocked());
  EXPECT_FALSE(own.File().IsRegionLocked(0, lock_test::kSlots * 5));
  EXPECT_TRUE(side->Unlock("T", 3, ltX));
  EXPECT_EQ(peer->Ask("holdx T"), "1");
  EXPECT_EQ(peer->Ask("releasex T"), "1");
  // The lowest and the highest slot against each other and against their neighbours.
  const int32_t last = lock_test::kSlots - 1;
  const struct {
    int32_t Holder;
    int32_t Asker;
  } pairs[] = {{0, last}, {last, 0}, {1, 0}, {last - 1, last}, {0, 1}, {last, last - 1}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::to_string(p.Holder) + " holds, " + std::to_string(p.Asker) + " asks");
    ASSERT_EQ(peer->Ask(Command("lock", p.Holder, ltIRW)), "1");
    EXPECT_FALSE(side->Lock("T", p.Asker, ltIRW));
    EXPECT_FALSE(side->Lock("T", p.Asker, ltX));
    EXPECT_TRUE(side->Lock("T", p.Asker, ltS));
    EXPECT_TRUE(side->Locks().UnlockTableAll("T", p.Asker, nullptr));
    EXPECT_EQ(peer->Ask(Command("unlock", p.Holder, ltIRW)), "1");
    EXPECT_TRUE(side->Lock("T", p.Asker, ltIRW));
    EXPECT_TRUE(side->Unlock("T", p.Asker, ltIRW));
  }
  ExpectConsistentDatabase(side->Pages());
}

// ---- Counts ----------------------------------------------------------------------------------

TEST(TableLocksProcesses, OnlyTheFirstLockOfAKindReachesTheFileAndTheLastReleasesIt) {
  LockDatabase db;
  auto side = db.Side();
  auto peer = db.Peer();
  ASSERT_TRUE(side->Lock("T", 0, ltS));
  ASSERT_TRUE(side->Lock("T", 0, ltS));
  EXPECT_EQ(side->Locks().FindSessionItem("T", 0)->LockInfo.SLockCount, 2);
  EXPECT_EQ(peer->Ask(Command("lock", 2, ltRW)), "0");
  EXPECT_TRUE(side->Unlock("T", 0, ltS));
  EXPECT_EQ(peer->Ask(Command("lock", 2, ltRW)), "0") << "one S lock is still held";
  EXPECT_TRUE(side->Unlock("T", 0, ltS));
  EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
  EXPECT_EQ(peer->Ask(Command("lock", 2, ltRW)), "1");
  EXPECT_EQ(peer->Ask("unlockall T 2"), "1");

  // Unlocking with All a kind whose count is 0 touches nothing.
  ASSERT_TRUE(side->Lock("T", 0, ltIS));
  EXPECT_TRUE(side->Locks().UnlockTable("T", 0, ltS, nullptr, true));
  EXPECT_EQ(side->Locks().FindSessionItem("T", 0)->LockInfo.ISLockCount, 1);
  EXPECT_EQ(peer->Ask(Command("lock", 2, ltX)), "0");

  // UnlockTableAll with a lock info lowers each kind by its counts; without one it clears all.
  TVLMTableLockInfo info;
  ASSERT_TRUE(side->Lock("T", 0, ltS, 1, &info));
  ASSERT_TRUE(side->Lock("T", 0, ltS, 1, &info));
  ASSERT_TRUE(side->Lock("T", 0, ltIS, 1, &info));
  EXPECT_EQ(info.SLockCount, 2);
  EXPECT_EQ(info.ISLockCount, 1);
  EXPECT_TRUE(side->Locks().UnlockTableAll("T", 0, &info));
  const TVLMSessionLockItem* entry = side->Locks().FindSessionItem("T", 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->LockInfo.SLockCount, 0);
  EXPECT_EQ(entry->LockInfo.ISLockCount, 1);
  EXPECT_EQ(peer->Ask(Command("lock", 2, ltRW)), "1") << "the S byte went with the last S lock";
  EXPECT_EQ(peer->Ask("unlockall T 2"), "1");
  const TVLMTableLockInfo empty;
  EXPECT_TRUE(side->Locks().UnlockTable("T", 0, ltIS, &empty, false));  // nothing to do
  EXPECT_TRUE(side->Locks().UnlockTableAll("T", 0, nullptr));
  EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
  EXPECT_EQ(peer->Ask(Command("lock", 2, ltX)), "1");
  EXPECT_EQ(peer->Ask("unlockall T 2"), "1");
  ExpectConsistentDatabase(side->Pages());
}

TEST(TableLocks, MisuseIsRefusedWithItsCode) {
  LockDatabase db;
  auto side = db.Side();
  TVLMTableLocksManager& locks = side->Locks();
  const TVLMRecordID record{7, 1};
  ExpectEngineError([&] { side->Lock("T", 0, ltU); }, kLocksInvalidLockTypeAllowedCode,
                    "invalid lock type = 4");
  ExpectEngineError([&] { locks.UnlockTable("T", 0, ltS, nullptr, false); },
                    kLocksInvalidItemUnlockCode, "ItemNo = -1, ItemCount = 0");
  ExpectEngineError([&] { locks.IsRecordLocked("T", 0, record); }, kLocksInvalidItemRecordTestCode,
                    "ItemNo = -1");
  ExpectEngineError([&] { locks.LockRecord("T", 0, record); }, kLocksInvalidItemLockRecordCode,
                    "ItemNo = -1");
  ASSERT_TRUE(side->Lock("T", 0, ltIS));
  EXPECT_TRUE(side->Unlock("T", 0, ltIS));
  ExpectEngineError([&] { side->Unlock("T", 0, ltIS); }, kLocksInvalidItemUnlockCode, "ItemNo = -1");
  ASSERT_TRUE(side->Lock("T", 0, ltIS));
  TVLMTableLockInfo two;
  two.ISLockCount = 2;
  ExpectEngineError([&] { locks.UnlockTable("T", 0, ltIS, &two, false); }, kLocksInvalidCounterCode,
                    "invalid lock counter = -1, lock type = 0, table name = 'T'");
  ExpectEngineError([&] { locks.UnlockTable("T", 0, ltU, nullptr, false); },
                    kLocksInvalidLockTypeGetCode, "invalid lock type = 4");
  EXPECT_FALSE(locks.UnlockRecord("T", 0, record));  // no record lock held
  ExpectEngineError([&] { locks.UnlockRecord("T", 1, record); }, kLocksInvalidItemUnlockRecordCode,
                    "");
  ASSERT_TRUE(locks.LockRecord("T", 0, record));
  ExpectEngineError([&] { locks.LockRecord("T", 0, TVLMRecordID{8, 2}); },
                    kLocksRecordAlreadyLockedCode,
                    "tableName = 'T', pageNo = 8, pageItemNo = 2, SessionID = 0, locked pageNo = 7, "
                    "locked pageItemNo = 1");
  EXPECT_TRUE(locks.UnlockRecord("T", 0, record));
  EXPECT_TRUE(locks.UnlockTableAll("T", 0, nullptr));
  ExpectConsistentDatabase(side->Pages());
}

// ---- Record locks ----------------------------------------------------------------------------

TEST(TableLocksProcesses, RecordLocksBetweenSessionsAndProcesses) {
  for (const TVLMCryptoInfo& crypto : {Crypto(craNone), Crypto(craRijndael_128, acmCTS)}) {
    SCOPED_TRACE(int32_t{crypto.CryptoAlgorithm});
    LockDatabase db(crypto);
    auto side = db.Side();
    auto peer = db.Peer();
    TVLMTableLocksManager& locks = side->Locks();
    ASSERT_TRUE(side->Lock("T", 0, ltIS));
    ASSERT_TRUE(side->Lock("T", 1, ltIS));
    ASSERT_EQ(peer->Ask("lock T 2 IS"), "1");
    // The peer locks a record: this process sees it (its stored ID read back from the file).
    ASSERT_EQ(peer->Ask("lockrec T 2 9 3"), "1");
    EXPECT_TRUE(locks.IsRecordLocked("T", 0, TVLMRecordID{9, 3}));
    EXPECT_FALSE(locks.IsRecordLocked("T", 0, TVLMRecordID{9, 4}));
    EXPECT_FALSE(locks.IsRecordLocked("T", 0, TVLMRecordID{3, 9}));
    EXPECT_FALSE(locks.LockRecord("T", 0, TVLMRecordID{9, 3}));
    EXPECT_TRUE(locks.LockRecord("T", 0, TVLMRecordID{9, 4}));
    // Session 1 of this process sees session 0's record lock; the peer sees both.
    EXPECT_FALSE(locks.LockRecord("T", 1, TVLMRecordID{9, 4}));
    EXPECT_TRUE(locks.IsRecordLocked("T", 1, TVLMRecordID{9, 4}));
    EXPECT_EQ(peer->Ask("isrec T 2 9 4"), "1");
    EXPECT_EQ(peer->Ask("lockrec T 2 9 4"), "E10767");  // it holds one already
    EXPECT_EQ(peer->Ask("unlockrec T 2 9 3"), "1");
    EXPECT_EQ(peer->Ask("unlockrec T 2 9 3"), "0");  // no record lock any more
    EXPECT_FALSE(locks.IsRecordLocked("T", 1, TVLMRecordID{9, 3}));
    EXPECT_TRUE(locks.LockRecord("T", 1, TVLMRecordID{9, 3}));
    EXPECT_EQ(peer->Ask("lockrec T 2 9 3"), "0");
    // The record locks go with the last table lock of their sessions.
    EXPECT_TRUE(locks.UnlockTableAll("T", 0, nullptr));
    EXPECT_TRUE(locks.UnlockTableAll("T", 1, nullptr));
    EXPECT_EQ(peer->Ask("lockrec T 2 9 4"), "1");
    EXPECT_EQ(peer->Ask("unlockall T 2"), "1");
    EXPECT_EQ(peer->Ask("items"), "0");
    ExpectConsistentDatabase(side->Pages());
  }
}

// ---- A session's locks released --------------------------------------------------------------

TEST(TableLocksProcesses, RemovingASessionsLocksReleasesEveryByteAndLogsWhatItCouldNot) {
  LockDatabase db;
  TFaultFileSystem faulty(PosixFileSystem());
  TFaultFile* handle = nullptr;
  faulty.OnFile = [&](TFaultFile& file) { handle = &file; };
  TLockSide side(faulty, db.Name, db.Cipher);
  ASSERT_NE(handle, nullptr);
  auto peer = db.Peer();
  TVLMTableLocksManager& locks = side.Locks();
  for (const TVLMLockType kind : {ltIS, ltS, ltIRW}) ASSERT_TRUE(side.Lock("T", 0, kind));
  ASSERT_TRUE(locks.LockRecord("T", 0, TVLMRecordID{4, 4}));
  ASSERT_TRUE(side.Lock("T2", 0, ltRW));
  ASSERT_TRUE(side.Lock("T2", 1, ltIS));

  // While the file refuses every unlock, each table's failure is logged and the rest tried.
  handle->FailOn(TFaultOp::Lock, 1, true);
  try {
    locks.RemoveAllLocksForSession(0);
    ADD_FAILURE() << "no error 11570";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, kLocksRemoveAllFailedCode);
    const std::string message = e.Message();
    EXPECT_EQ(message.rfind("Error removing all locks for session 0. Error log:\r\n", 0), 0u)
        << message;
    EXPECT_NE(message.find("injected fault - Native error: 30384\r\n"), std::string::npos)
        << message;
    EXPECT_NE(message.find("\r\nCannot unlock"), std::string::npos) << "one line per table";
  }
  handle->ClearFaults();
  EXPECT_NE(locks.FindSessionItem("T", 0), nullptr);
  EXPECT_EQ(peer->Ask("lock T 2 X"), "0");

  locks.RemoveAllLocksForSession(0);
  EXPECT_EQ(locks.FindSessionItem("T", 0), nullptr);
  EXPECT_EQ(locks.FindSessionItem("T2", 0), nullptr);
  EXPECT_EQ(locks.TableLockItemCount(), 1);  // session 1's IS on T2
  // Checked from the other process: every byte of session 0 is free.
  EXPECT_EQ(peer->Ask("lock T 2 X"), "1");
  EXPECT_EQ(peer->Ask("lockrec T 2 4 4"), "1");
  EXPECT_EQ(peer->Ask("lock T2 2 RW"), "1");
  EXPECT_EQ(peer->Ask("lock T2 3 X"), "0") << "session 1 still holds IS on T2";
  EXPECT_EQ(peer->Ask("removeall 2"), "1");
  EXPECT_EQ(peer->Ask("items"), "0");
  locks.RemoveAllLocksForSession(1);
  EXPECT_EQ(locks.TableLockItemCount(), 0);
  ExpectConsistentDatabase(side.Pages());
}

// ---- The X lock's bytes ----------------------------------------------------------------------

TEST(TableLocksProcesses, BytesTakenBeforeAnXLockAreReleasedWithTheirLocks) {
  LockDatabase db;
  auto side = db.Side();
  auto peer = db.Peer();
  // Open shared, then exclusively, then close the shared open and the exclusive one.
  ASSERT_TRUE(side->Lock("T", 0, ltIS));
  ASSERT_TRUE(side->Lock("T", 0, ltX));
  EXPECT_TRUE(side->Unlock("T", 0, ltIS));
  EXPECT_TRUE(side->Unlock("T", 0, ltX));
  EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
  EXPECT_EQ(peer->Ask("lock T 2 X"), "1") << "the IS byte was left behind";
  EXPECT_EQ(peer->Ask("unlock T 2 X"), "1");
  // And the other order: the session's own later locks still work.
  ASSERT_TRUE(side->Lock("T", 0, ltS));
  ASSERT_TRUE(side->Lock("T", 0, ltX));
  EXPECT_TRUE(side->Unlock("T", 0, ltX));
  EXPECT_TRUE(side->Unlock("T", 0, ltS));
  EXPECT_TRUE(side->Lock("T", 0, ltRW));
  EXPECT_TRUE(side->Unlock("T", 0, ltRW));
  EXPECT_EQ(peer->Ask("lock T 2 X"), "1");
  EXPECT_EQ(peer->Ask("unlock T 2 X"), "1");
  ExpectConsistentDatabase(side->Pages());
}

TEST(TableLocksProcesses, LocksTakenUnderAnXLockAreBackedByBytesWhenItGoes) {
  LockDatabase db;
  auto side = db.Side();
  auto peer = db.Peer();
  TVLMTableLocksManager& locks = side->Locks();
  ASSERT_TRUE(side->Lock("T", 0, ltX));
  ASSERT_TRUE(side->Lock("T", 0, ltS));
  ASSERT_TRUE(side->Lock("T", 0, ltIS));
  ASSERT_TRUE(locks.LockRecord("T", 0, TVLMRecordID{6, 2}));
  EXPECT_EQ(peer->Ask("lock T 2 IS"), "0") << "X excludes everyone";
  EXPECT_TRUE(side->Unlock("T", 0, ltX));
  // The S lock and the record lock now hold their bytes.
  EXPECT_EQ(peer->Ask("lock T 2 IS"), "1");
  EXPECT_EQ(peer->Ask("lock T 2 RW"), "0");
  EXPECT_EQ(peer->Ask("lockrec T 2 6 2"), "0");
  EXPECT_EQ(peer->Ask("isrec T 2 6 2"), "1");
  EXPECT_TRUE(side->Unlock("T", 0, ltS));
  EXPECT_EQ(peer->Ask("lock T 2 RW"), "1");
  EXPECT_TRUE(locks.UnlockRecord("T", 0, TVLMRecordID{6, 2}));
  EXPECT_EQ(peer->Ask("lockrec T 2 6 2"), "1");
  EXPECT_TRUE(side->Unlock("T", 0, ltIS));
  EXPECT_EQ(peer->Ask("removeall 2"), "1");
  ExpectConsistentDatabase(side->Pages());
}

// ---- Bounded waits ---------------------------------------------------------------------------

TEST(TableLocksProcesses, EveryWaitIsBoundedByTheLockParameters) {
  LockDatabase db;
  lock_test::FakeClock clock;
  const TVLMLockParams params{3, 10};
  auto side = db.Side(params, clock);
  auto peer = db.Peer();
  TVLMTableLocksManager& locks = side->Locks();
  ASSERT_TRUE(side->Lock("T", 1, ltIS));  // the manager has T's lock file open
  ASSERT_TRUE(locks.LockRecord("T", 1, TVLMRecordID{1, 1}));

  // A refused lock spins only on the last attempt, at most Delay ms.
  ASSERT_EQ(peer->Ask("lock T 2 RW"), "1");
  uint32_t before = clock.Now;
  EXPECT_FALSE(side->Lock("T", 0, ltS, 1));
  EXPECT_EQ(clock.Now, before);
  EXPECT_FALSE(side->Lock("T", 0, ltS, 3));
  EXPECT_GE(clock.Now - before, 10u);
  EXPECT_LE(clock.Now - before, 11u);
  ASSERT_EQ(peer->Ask("unlockall T 2"), "1");

  // The peer holds the file-wide byte: table decisions spin at most Delay ms, record operations
  // try RetryCount times, a record test raises.
  ASSERT_EQ(peer->Ask("holdx T"), "1");
  before = clock.Now;
  EXPECT_FALSE(side->Lock("T", 0, ltIS, 3));
  EXPECT_GE(clock.Now - before, 10u);
  EXPECT_LE(clock.Now - before, 11u);
  before = clock.Now;
  ExpectEngineError([&] { locks.IsRecordLocked("T", 0, TVLMRecordID{1, 2}); },
                    kTableLocksLockRecordTestCode, "cannot lock table locks file");
  EXPECT_EQ(clock.Now - before, 20u);  // three tries, two waits
  // A release never waits.
  before = clock.Now;
  EXPECT_TRUE(locks.UnlockRecord("T", 1, TVLMRecordID{1, 1}));
  EXPECT_EQ(clock.Now, before);
  before = clock.Now;
  EXPECT_FALSE(locks.LockRecord("T", 1, TVLMRecordID{1, 1}));
  EXPECT_EQ(clock.Now - before, 20u);
  ASSERT_EQ(peer->Ask("releasex T"), "1");
  EXPECT_TRUE(locks.UnlockTableAll("T", 1, nullptr));

  // An X lock of the peer on a table whose lock file this process has not opened: the file
  // cannot be opened, the lock is refused.
  ASSERT_EQ(peer->Ask("lock T2 2 X"), "1");
  before = clock.Now;
  EXPECT_FALSE(side->Lock("T2", 0, ltIS, 3));
  EXPECT_EQ(clock.Now - before, 20u);  // the bounded wait of the open: three looks, two waits
  EXPECT_EQ(locks.TableLockItemCount(), 0);
  ASSERT_EQ(peer->Ask("unlock T2 2 X"), "1");
  EXPECT_TRUE(side->Lock("T2", 0, ltIS, 3));
  EXPECT_TRUE(side->Unlock("T2", 0, ltIS));
  // On T, whose lock file is kept open since its last lock went, the lock is refused after
  // the decision's wait for the file-wide byte (Delay ms).
  ASSERT_EQ(peer->Ask("lock T 2 X"), "1");
  before = clock.Now;
  EXPECT_FALSE(side->Lock("T", 0, ltIS, 3));
  EXPECT_GE(clock.Now - before, 10u);
  EXPECT_LE(clock.Now - before, 11u);
  EXPECT_EQ(locks.TableLockItemCount(), 0);
  ASSERT_EQ(peer->Ask("unlock T 2 X"), "1");
  EXPECT_TRUE(side->Lock("T", 0, ltIS, 3));
  EXPECT_TRUE(side->Unlock("T", 0, ltIS));
  ExpectConsistentDatabase(side->Pages());
}

// ---- Lifecycle -------------------------------------------------------------------------------

TEST(TableLocksProcesses, ClosingWithLocksLeftReportsThemAndReleasesTheirBytes) {
  LockDatabase db;
  auto side = db.Side();
  auto peer = db.Peer();
  ASSERT_TRUE(side->Lock("T", 0, ltIRW));
  ASSERT_TRUE(side->Lock("T2", 1, ltX));
  ExpectEngineError([&] { side->Locks().Close(); }, kLocksNotAllRemovedCode,
                    "not all locks were removed from database file '" + db.Name + "'");
  EXPECT_EQ(side->Locks().TableLockItemCount(), 0);
  EXPECT_EQ(peer->Ask("lock T 2 X"), "1");
  EXPECT_EQ(peer->Ask("lock T2 2 X"), "1");
  EXPECT_EQ(peer->Ask("removeall 2"), "1");
  side->Locks().Close();  // nothing left: no error
  ExpectConsistentDatabase(side->Pages());
}

TEST(TableLocks, AnExclusiveDatabaseTakesNoFileBytes) {
  LockDatabase db;
  TVLMDiskPageManager pages(disk_test::QuickLocks(), PosixFileSystem());
  bool readOnly = false;
  pages.OpenDatabase(db.Name, readOnly, true, false);
  TVLMTableLocksManager locks(pages, disk_test::QuickLocks(), db.Name);
  EXPECT_TRUE(locks.Exclusive());
  TVLMTableListItem item;
  item.TableLocksFirstPageNo = 1000000;  // never opened
  ASSERT_TRUE(locks.LockTable(1, item, "T", 1, ltIS, nullptr));
  EXPECT_FALSE(locks.LockTable(1, item, "T", 2, ltX, nullptr));
  ASSERT_TRUE(locks.LockTable(1, item, "T", 1, ltX, nullptr));
  ASSERT_TRUE(locks.LockRecord("T", 1, TVLMRecordID{3, 3}));
  EXPECT_TRUE(locks.IsRecordLocked("T", 2, TVLMRecordID{3, 3}));
  EXPECT_FALSE(locks.IsRecordLocked("T", 2, TVLMRecordID{3, 4}));
  locks.RemoveAllLocksForSession(1);
  EXPECT_EQ(locks.TableLockItemCount(), 0);
  ExpectConsistentDatabase(pages);
}

}  // namespace
