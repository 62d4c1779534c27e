// Shared helpers of the table-transaction tests: a database file with one table of rows
// ("crops": id int32, name varchar), and one process's side of it built the way the disk table
// data object builds a table: the page cache, the database's table locks manager, the table's
// record manager, its lock road (TVLMDiskTableLocks) and its transactions part
// (TVLMDiskTableTransactions), one critical section for the table.
//
// The side's operations run in the order the table data object's operations and the engine's
// transaction object take their steps:
//   Open / Close(s)       the IS table lock held while the session has the table open
//   Begin(s)              a transaction: IS and S held for it, then StartTransaction
//   Insert(s, v)          outside a transaction: the RW lock, the map prepared, AddRecord, the
//                         map kept, the session's pages applied, RW released; inside: the first
//                         change takes IRW and makes the session active
//   Count(s)              outside a transaction (tc = 0): under the S lock, the map read; else
//                         the chosen state restored; the record count
//   Scan(s)               under LockTableForRead: every row's id in file order
//   Commit(s)             RW (refused: rolled back, 10826), the table's Commit, ApplyChanges
//                         (failed: cancelled and the table rolled back), the transaction's locks
//                         released
//   Rollback(s)           CancelChanges, the table's Rollback, the locks released
// Session IDs are the slots of the table's lock file (0 .. 7): distinct across the processes of
// a test.
//
// A peer process runs a side through text commands (TTableSide::Run): "open s", "close s",
// "begin s", "insert s v", "count s", "scan s" (ids joined with ","), "commit s", "rollback s",
// "readlock s", "readunlock s", "hold s KIND", "release s KIND", "tc", "state"; answers are "1",
// numbers, lists or "E<code>" for an engine error.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/VLMNavigationInfo.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMDiskTableLocks.h"
#include "engine/disk/VLMDiskTableTransactions.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTableFiles.h"
#include "engine/disk/VLMTableListFile.h"
#include "engine/disk/VLMTableLocksManager.h"
#include "engine/foundation/VLMException.h"
#include "platform/SyncObjs.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/engine/disk/RowTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace tx_test {

inline constexpr char kTable[] = "crops";

inline std::vector<disk_test::TFieldSpec> TableFields() {
  return {{"id", aftInteger}, {"name", aftString, 40}};
}

// Creates the database with the table (its metadata holds the field definitions) and closes it.
inline void CreateTableDatabase(TFileSystem& files, const std::string& name,
                                const TVLMCryptoInfo& crypto = disk_test::Crypto(craNone)) {
  auto manager = disk_test::NewManager(files, crypto);
  manager->CreateAndOpenDatabase(name, 4096, 8);
  const disk_test::TSystemFiles system = disk_test::CreateSystemFiles(*manager);
  TVLMTableListFile list(*manager);
  list.OpenFile(system.TableListFirstPageNo);
  const TVLMTableListItem item = disk_test::CreateTestTable(*manager, list, kTable);
  TVLMFieldDefs fields;
  disk_test::BuildFields(fields, TableFields());
  TVLMBaseFieldManager fieldManager(nullptr, nullptr);
  fieldManager.FieldDefs.Assign(fields);
  TMemoryStream stream;
  fieldManager.SaveToStream(stream);
  TVLMConstraintDefs().SaveToStream(stream);  // none, as the engine stores them
  TVLMTableMetadataFile(*manager).WriteFile(-2, item.MetadataFirstPageNo, stream);
  manager->ApplyChanges(-2);
  manager->CloseDatabase();
}

// The text a row with id v holds in its varchar field.
inline std::string NameOf(int32_t v) { return "row " + std::to_string(v); }

inline std::string Join(const std::vector<int32_t>& values) {
  std::string text;
  for (const int32_t v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

// One process's side of the database (see the header comment).
class TTableSide {
 public:
  TTableSide(TFileSystem& files, const std::string& name,
             const TVLMLockParams& params = disk_test::QuickLocks(), bool exclusive = false,
             const TVLMCryptoInfo& crypto = disk_test::Crypto(craNone))
      : FPages(params, files) {
    FPages.CryptoInfo() = crypto;
    bool readOnly = false;
    FPages.OpenDatabase(name, readOnly, exclusive, false);
    FLocksManager = std::make_unique<TVLMTableLocksManager>(FPages, params, name);
    TVLMSystemDirectory directory(FPages);
    directory.LoadDirectory();
    TVLMTableListFile list(FPages);
    list.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
    list.Load();
    FItem = *list.GetTableItem(kTable);
    disk_test::BuildFields(FFields, TableFields());
    FLocks = std::make_unique<TVLMDiskTableLocks>(*FLocksManager, params);
    FLocks->SetTable(FItem, kTable);
    FTransactions = std::make_unique<TVLMDiskTableTransactions>(FPages, *FLocks);
    FMostUpdated = std::make_unique<TVLMTableMostUpdatedFile>(
        FPages, FTransactions->SynchronizationPredicate());
    FMostUpdated->OpenFile(FItem.MostUpdatedFirstPageNo, exclusive);
    TVLMDiskRecordTable table;
    table.TableID = FItem.TableID;
    table.TableName = kTable;
    table.FieldDefs = &FFields;
    table.ResyncTest = FTransactions->SynchronizationPredicate();
    table.KeepPageMapsLoaded = exclusive;
    FRows = std::make_unique<TVLMDiskRecordManager>(FItem.PFSMapFirstPageNo,
                                                    disk_test::MemorySize(FFields),
                                                    disk_test::DiskSize(FFields), FPages, table);
    FTransactions->Attach(FRows.get(), FMostUpdated.get());
    FTransactions->Reset();
    FTransactions->SetExclusive(exclusive);
    if (exclusive) {
      FTransactions->ReadTablePFSMapFile(-2);
      FTransactions->SaveTablePFSMapFileState(-2);
      FTransactions->SetCachedRecordCount(FRows->GetRecordCount());
    }
  }
  ~TTableSide() {
    for (auto& [session, kinds] : FHeld)
      for (const TVLMLockType kind : kinds)
        FLocksManager->UnlockTable(kTable, session, kind, nullptr, false);
    FHeld.clear();
    FTransactions->Attach(nullptr, nullptr);
    FRows.reset();
    FLocksManager.reset();
    FPages.CloseDatabase();
  }
  TTableSide(const TTableSide&) = delete;
  TTableSide& operator=(const TTableSide&) = delete;

  TVLMDiskPageManager& Pages() { return FPages; }
  TVLMTableLocksManager& LocksManager() { return *FLocksManager; }
  TVLMDiskTableLocks& Locks() { return *FLocks; }
  TVLMDiskTableTransactions& Transactions() { return *FTransactions; }
  TVLMDiskRecordManager& Rows() { return *FRows; }
  bool InTransaction(int32_t session) const { return FTransactionLocks.count(session) != 0; }
  // The memory record of a row with id `value` (its name NameOf(value)).
  std::vector<uint8_t> RowBuffer(int32_t value) const { return NewBuffer(value); }

  // A table lock held for the session until Release (or the side's end).
  void Hold(int32_t session, TVLMLockType kind, int32_t code = 99901) {
    FLocks->TryToLockTableOrRaise(session, kind, code);
    FHeld[session].push_back(kind);
  }
  void Release(int32_t session, TVLMLockType kind) {
    auto& kinds = FHeld[session];
    const auto it = std::find(kinds.begin(), kinds.end(), kind);
    ASSERT_NE(it, kinds.end());
    kinds.erase(it);
    FLocks->TryToUnlockTableOrRaise(session, kind, 99902);
  }
  void Open(int32_t session) { Hold(session, ltIS, 10800); }
  void Close(int32_t session) { Release(session, ltIS); }

  void Begin(int32_t session) {
    TCriticalSectionGuard guard(FTableLock);
    std::vector<TVLMLockType>& taken = FTransactionLocks[session];
    for (const TVLMLockType kind : {ltIS, ltS}) {
      if (!FLocks->TryToLockTable(session, kind)) {
        EndTransactionLocks(session);
        throw EVLMException(kind == ltIS ? 10828 : 10829, ErrorLCannotLockTable,
                            kind == ltIS ? "IS" : "S", std::string(kTable));
      }
      taken.push_back(kind);
    }
    try {
      FTransactions->StartTransaction(session);
    } catch (...) {
      EndTransactionLocks(session);
      throw;
    }
  }

  TVLMRecordID Insert(int32_t session, int32_t value) {
    TCriticalSectionGuard guard(FTableLock);
    const bool inTransaction = InTransaction(session);
    if (!inTransaction)
      FLocks->TryToLockTableOrRaise(session, ltRW, 10533);
    else if (FTransactions->ActiveTransactionSessionID() != session)
      StartTableModification(session);
    TVLMRecordID id{0, 0};
    try {
      FTransactions->PrepareMap(session);
      std::vector<uint8_t> buffer = NewBuffer(value);
      FRows->AddRecord(buffer.data(), id, session);
      FTransactions->KeepMapChanges(session);
      if (FTransactions->Exclusive())
        FTransactions->SetCachedRecordCount(FTransactions->CachedRecordCount() + 1);
      if (!inTransaction) FPages.ApplyChanges(session);
    } catch (...) {
      if (!inTransaction) {
        FPages.CancelChanges(session);
        FLocks->TryToUnlockTable(session, ltRW);
      }
      throw;
    }
    if (!inTransaction) FLocks->TryToUnlockTableOrRaise(session, ltRW, 10534);
    return id;
  }

  int64_t Count(int32_t session) {
    TCriticalSectionGuard guard(FTableLock);
    const bool ex = FTransactions->Exclusive();
    const bool locked = !ex && FTransactions->TransactionCount() < 1;
    if (locked) FLocks->TryToLockTableOrRaise(session, ltS, 10589);
    int64_t count = 0;
    try {
      if (locked)
        FTransactions->ReadTablePFSMapFile(session);
      else if (!ex)
        FTransactions->RestoreTablePFSMapFileState(session);
      count = FTransactions->RecordCount();
    } catch (...) {
      if (locked) FLocks->TryToUnlockTable(session, ltS);
      throw;
    }
    if (locked) FLocks->TryToUnlockTableOrRaise(session, ltS, 10590);
    return count;
  }

  std::vector<int32_t> Scan(int32_t session) {
    TCriticalSectionGuard guard(FTableLock);
    FTransactions->LockTableForRead(session);
    std::vector<int32_t> ids;
    try {
      FTransactions->PrepareMap(session);
      std::vector<uint8_t> buffer(static_cast<size_t>(disk_test::MemorySize(FFields)), 0);
      TVLMNavigationInfo info;
      info.SessionID = session;
      info.RecordBuffer = buffer.data();
      info.FirstPosition = true;
      for (info.GetRecordMode = grmNext;; info.FirstPosition = false) {
        FRows->GetRecordBuffer(info);
        if (info.GetRecordResult != grrOK) break;
        const int32_t id = LoadLEInt32(buffer.data() + FFields.GetDef(0)->MemoryOffset);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() +
                                                            FFields.GetDef(1)->MemoryOffset)),
                  NameOf(id));
        ids.push_back(id);
      }
    } catch (...) {
      FTransactions->UnlockTableForRead(session);
      throw;
    }
    FTransactions->UnlockTableForRead(session);
    return ids;
  }

  void Commit(int32_t session) {
    TCriticalSectionGuard guard(FTableLock);
    const bool modified = FTransactions->ActiveTransactionSessionID() == session;
    if (modified) {
      if (!FLocks->TryToLockTable(session, ltRW)) {
        Rollback(session);
        throw EVLMException(10826, ErrorLTransactionCannotBeCommittedDueToOtherTableLocks);
      }
      FTransactionLocks[session].push_back(ltRW);
    }
    try {
      FTransactions->Commit(session);
      FPages.ApplyChanges(session);
    } catch (const EVLMException& error) {
      if (error.NativeError == kApplyChangesIncompleteCode) {
        EndTransactionLocks(session);
        throw;
      }
      Rollback(session);
      throw;
    }
    EndTransactionLocks(session);
  }

  void Rollback(int32_t session) {
    TCriticalSectionGuard guard(FTableLock);
    FPages.CancelChanges(session);
    try {
      FTransactions->Rollback(session);
    } catch (...) {
      EndTransactionLocks(session);
      throw;
    }
    EndTransactionLocks(session);
  }

  std::string Run(const std::string& command) {
    std::istringstream in(command);
    std::string verb;
    int32_t session = -1;
    in >> verb >> session;
    try {
      if (verb == "open") return Open(session), "1";
      if (verb == "close") return Close(session), "1";
      if (verb == "begin") return Begin(session), "1";
      if (verb == "commit") return Commit(session), "1";
      if (verb == "rollback") return Rollback(session), "1";
      if (verb == "insert") {
        int32_t value = 0;
        in >> value;
        Insert(session, value);
        return "1";
      }
      if (verb == "count") return std::to_string(Count(session));
      if (verb == "scan") return Join(Scan(session));
      if (verb == "readlock") {
        TCriticalSectionGuard guard(FTableLock);
        FTransactions->LockTableForRead(session);
        return "1";
      }
      if (verb == "readunlock") {
        TCriticalSectionGuard guard(FTableLock);
        FTransactions->UnlockTableForRead(session);
        return "1";
      }
      if (verb == "hold" || verb == "release") {
        std::string kind;
        in >> kind;
        if (verb == "hold")
          Hold(session, lock_test::KindOf(kind));
        else
          Release(session, lock_test::KindOf(kind));
        return "1";
      }
      if (verb == "tc") return std::to_string(FTransactions->TransactionCount());
      if (verb == "state") return std::to_string(FPages.GetState());
      return "unknown command " + command;
    } catch (const EVLMException& e) {
      return "E" + std::to_string(e.NativeError);
    }
  }

 private:
  std::vector<uint8_t> NewBuffer(int32_t value) const {
    std::vector<uint8_t> buffer(static_cast<size_t>(disk_test::MemorySize(FFields)), 0);
    StoreLEInt32(buffer.data() + FFields.GetDef(0)->MemoryOffset, value);
    const std::string name = NameOf(value);
    std::memcpy(buffer.data() + FFields.GetDef(1)->MemoryOffset, name.data(), name.size());
    return buffer;
  }
  // The engine's transaction object on the first change of a table in a transaction.
  void StartTableModification(int32_t session) {
    if (!FLocks->TryToLockTable(session, ltIRW))
      throw EVLMException(10831, ErrorLCannotLockTable, "IRW", std::string(kTable));
    FTransactionLocks[session].push_back(ltIRW);
    FTransactions->SetActiveTransaction(session);
  }
  void EndTransactionLocks(int32_t session) {
    const auto it = FTransactionLocks.find(session);
    if (it == FTransactionLocks.end()) return;
    for (const TVLMLockType kind : it->second) FLocks->TryToUnlockTable(session, kind);
    FTransactionLocks.erase(it);
  }

  TVLMDiskPageManager FPages;
  std::unique_ptr<TVLMTableLocksManager> FLocksManager;
  TVLMTableListItem FItem;
  TVLMFieldDefs FFields;
  std::unique_ptr<TVLMDiskTableLocks> FLocks;
  std::unique_ptr<TVLMDiskTableTransactions> FTransactions;
  std::unique_ptr<TVLMTableMostUpdatedFile> FMostUpdated;
  std::unique_ptr<TVLMDiskRecordManager> FRows;
  TCriticalSection FTableLock;
  std::map<int32_t, std::vector<TVLMLockType>> FHeld;
  std::map<int32_t, std::vector<TVLMLockType>> FTransactionLocks;
};

// A peer process with its own side of the database (opened at its first command).
inline std::unique_ptr<test_support::ChildPeer> TablePeer(
    const std::string& name, const TVLMLockParams& params = disk_test::QuickLocks()) {
  auto side = std::make_shared<std::unique_ptr<TTableSide>>();
  return std::make_unique<test_support::ChildPeer>(
      [side, name, params](const std::string& command) {
        if (!*side) *side = std::make_unique<TTableSide>(PosixFileSystem(), name, params);
        return (*side)->Run(command);
      },
      60000);
}

}  // namespace tx_test
