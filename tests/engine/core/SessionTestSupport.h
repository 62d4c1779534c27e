// A fake disk database data for the tests of the local session and transactions: it connects
// sessions with IDs of its own, frees itself when the last session leaves (as the disk engine
// does), answers the database-level queries with fixed values, keeps a lock manager that grants
// by the engine's compatibility matrix (VLMTableLocksCompatible), can have a page cache over the
// test page store, and makes table data that record the transaction calls they get.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTransaction.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "platform/MemoryFile.h"
#include "platform/Text1252.h"
#include "tests/engine/core/CursorTestSupport.h"
#include "tests/engine/core/PageTestSupport.h"
#include "tests/engine/core/TableDataTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace session_test {

using test_support::CodeOf;

// What the tests share with the fakes they make: live objects, calls and planned failures.
struct FakeWorld {
  int32_t AliveDatabases = 0;
  int32_t NextSessionID = 1;
  std::vector<std::string> Calls;  // "start T 1", "commit T 1", "rollback T 1", "active T 1"
  bool FailConnect = false;
  bool FailCreateDatabase = false;
  std::set<std::string> FailCommitIn;  // table names whose Commit raises 99201
};

// A table data that records the transaction calls.
class FakeTableData : public TVLMTableData {
 public:
  FakeTableData(TVLMDatabaseData* Database, FakeWorld& World)
      : TVLMTableData(Database), FWorld(World) {
    TVLMFieldDefs fields;
    tabledata_test::AddField(fields, "ID", aftInteger);
    CreateFieldManager(fields);
  }
  TVLMPageManager* GetPageManager() override { return nullptr; }
  void CreateRecordManager(int32_t) override {}
  int32_t CompareRecordID(const TVLMRecordID&, const TVLMRecordID&) override { return 0; }
  uint64_t InternalGetRecordCount() override { return 0; }
  void StartTransaction(int32_t SessionID) override { Note("start", SessionID); }
  void Commit(int32_t SessionID) override {
    Note("commit", SessionID);
    if (FWorld.FailCommitIn.count(TableName) != 0) throw EVLMException(99201, "commit refused");
  }
  void Rollback(int32_t SessionID) override { Note("rollback", SessionID); }
  void SetActiveTransaction(int32_t SessionID) override { Note("active", SessionID); }

 private:
  void Note(const char* what, int32_t SessionID) {
    FWorld.Calls.push_back(std::string(what) + " " + TableName + " " + std::to_string(SessionID));
  }
  FakeWorld& FWorld;
};

// One lock taken: which table, session and kind.
struct LockEvent {
  std::string Table;
  int32_t SessionID;
  TVLMLockType Kind;
  bool Granted;
};

class FakeDiskDatabaseData : public TVLMDatabaseData {
 public:
  explicit FakeDiskDatabaseData(FakeWorld& World) : FWorld(World) { ++FWorld.AliveDatabases; }
  ~FakeDiskDatabaseData() override {
    --FWorld.AliveDatabases;
    if (FCache) FCache->Manager.reset();
  }
  const char* ClassName() const override { return "FakeDiskDatabaseData"; }

  void ConnectSession(TVLMBaseSession* Session) override {
    if (FWorld.FailConnect) throw EVLMException(99100, "cannot open the file");
    TVLMDatabaseData::ConnectSession(Session);
    Session->SessionID = FWorld.NextSessionID++;
  }
  void FreeIfNoSessionsConnected() override {
    if (SessionCount() == 0) delete this;
  }
  void CreateDatabase(TVLMBaseSession*) override {
    if (FWorld.FailCreateDatabase) throw EVLMException(99101, "cannot create the file");
    ++CreateDatabaseCalls;
  }
  TVLMTableData* CreateTableData(const TVLMTableDataRequest& Request) override {
    auto table = std::make_unique<FakeTableData>(this, FWorld);
    table->TableName = Request.TableName;
    AddTableData(table.get());
    return table.release();
  }
  double GetFormatVersion(TVLMBaseSession*) override { return 4.5; }
  int32_t GetTotalPageCount(TVLMBaseSession*) override { return 120; }
  int32_t GetFreePageCount(TVLMBaseSession*) override { return 7; }
  bool IsDatabaseEncrypted(TVLMBaseSession*) override { return true; }
  bool TableExists(std::string_view TableName) override { return TableName == "plants"; }
  void GetTablesList(TStringList& List) override { List.Add("plants"); }

  // ---- Lock manager ----------------------------------------------------------------------
  void GetTableLocksListForSession(
      int32_t SessionID, std::vector<std::unique_ptr<TVLMTableLockItemForSession>>& List) override {
    for (const auto& [table, sessions] : FHeld) {
      const auto it = sessions.find(SessionID);
      if (it == sessions.end() || it->second.empty()) continue;
      auto item = std::make_unique<TVLMTableLockItemForSession>();
      item->TableName = table;
      for (TVLMLockType kind : it->second) Count(item->LockInfo, kind);
      if (FlaggedTables.count(table) != 0) item->LockInfo.RecordLocked = true;
      List.push_back(std::move(item));
    }
  }
  bool TryToLockTable(std::string_view TableName, int32_t SessionID, TVLMLockType LockType,
                      TVLMTableLockInfo& LockInfo) override {
    const std::string table(TableName);
    bool granted = true;
    for (const auto& [other, kinds] : FHeld[table]) {
      if (other == SessionID) continue;
      for (TVLMLockType held : kinds) {
        if (!VLMTableLocksCompatible(held, LockType)) granted = false;
      }
    }
    Events.push_back({table, SessionID, LockType, granted});
    if (!granted) return false;
    FHeld[table][SessionID].push_back(LockType);
    Count(LockInfo, LockType);
    return true;
  }
  bool UnlockTableAll(std::string_view TableName, int32_t SessionID,
                      TVLMTableLockInfo& LockInfo) override {
    const std::string table(TableName);
    Unlocked.push_back(table);
    if (RefuseUnlock.count(table) != 0) return false;
    FHeld[table].erase(SessionID);
    LockInfo = TVLMTableLockInfo{};
    return true;
  }
  // Sets up a lock held outside any transaction (as a cursor's own table lock would be).
  void Hold(const std::string& Table, int32_t SessionID, TVLMLockType Kind) {
    FHeld[Table][SessionID].push_back(Kind);
  }
  // The kinds the session holds on the table now.
  std::vector<TVLMLockType> HeldBy(const std::string& Table, int32_t SessionID) {
    const auto& sessions = FHeld[Table];
    const auto it = sessions.find(SessionID);
    return it == sessions.end() ? std::vector<TVLMLockType>{} : it->second;
  }
  // Every granted kind of the session, in order.
  std::vector<std::pair<std::string, TVLMLockType>> GrantedTo(int32_t SessionID) const {
    std::vector<std::pair<std::string, TVLMLockType>> result;
    for (const LockEvent& e : Events) {
      if (e.SessionID == SessionID && e.Granted) result.emplace_back(e.Table, e.Kind);
    }
    return result;
  }

  // Gives the database a page cache over the test page store.
  page_test::TestCache& UseTestCache() {
    FCache = std::make_unique<page_test::TestCache>();
    PageManager = FCache->Manager.get();
    return *FCache;
  }

  int32_t CreateDatabaseCalls = 0;
  std::vector<LockEvent> Events;
  std::vector<std::string> Unlocked;
  std::set<std::string> RefuseUnlock;
  std::set<std::string> FlaggedTables;

 private:
  static void Count(TVLMTableLockInfo& Info, TVLMLockType Kind) {
    switch (Kind) {
      case ltX:
        ++Info.XLockCount;
        break;
      case ltIS:
        ++Info.ISLockCount;
        break;
      case ltS:
        ++Info.SLockCount;
        break;
      case ltIRW:
        ++Info.IRWLockCount;
        break;
      case ltRW:
        ++Info.RWLockCount;
        break;
      case ltU:
        break;
    }
  }

  FakeWorld& FWorld;
  std::map<std::string, std::map<int32_t, std::vector<TVLMLockType>>> FHeld;
  std::unique_ptr<page_test::TestCache> FCache;
};

// A maker of fake disk database data for sessions.
inline TVLMDiskDatabaseDataFactory FakeFactory(FakeWorld& World) {
  return [&World](const TVLMBaseSession&) -> std::unique_ptr<TVLMDatabaseData> {
    return std::make_unique<FakeDiskDatabaseData>(World);
  };
}

// A session on a file of the given memory file system, made by the fake maker.
inline std::unique_ptr<TVLMLocalSession> MakeSession(TMemoryFileSystem& Files, FakeWorld& World,
                                                     const std::string& FileName,
                                                     const std::string& DatabaseName = "db") {
  auto session = std::make_unique<TVLMLocalSession>(Files, FakeFactory(World));
  session->DatabaseName = DatabaseName;
  session->DatabaseFileName = FileName;
  return session;
}

// Creates an empty file in the memory file system.
inline void MakeFile(TMemoryFileSystem& Files, const std::string& FileName) {
  Files.Create(FileName);
}

// A cursor of a session with one table open through the table data, locked as the disk engine's
// table data locks it: through the transaction when one is open, else by an IS lock of its own.
class SessionCursor {
 public:
  SessionCursor(TVLMLocalSession& Session, const std::string& Table)
      : FSession(Session), FCursor(std::vector<cursor_test::FieldDecl>{{"id", bftSignedInt32}}) {
    FCursor.FSession = &Session;
    FCursor.FTableName = Table;
    TVLMTableDataRequest request;
    request.TableName = Table;
    request.Cursor = &FCursor;
    FTable = Session.GetDatabaseData()->FindOrCreateTableData(request);
    FTable->OpenTable(&FCursor);
    Session.AddCursor(&FCursor);
    if (TVLMTransaction* transaction = Session.GetTransaction()) {
      transaction->OpenTableForRead(Table, false);
    } else if (auto* fake = dynamic_cast<FakeDiskDatabaseData*>(Session.GetDatabaseData())) {
      fake->Hold(AnsiUpperCase(Table), Session.SessionID, ltIS);
    }
  }
  ~SessionCursor() {
    FSession.RemoveCursor(&FCursor);
    FTable->CloseTable(&FCursor);
  }
  // Puts the cursor on a record position.
  void MoveTo(uint32_t PageNo, uint16_t Item) {
    FCursor.FCurrentRecordID = TVLMRecordID{PageNo, Item};
    FCursor.FBOF = false;
    FCursor.FEOF = false;
  }
  uint32_t PageNo() const { return FCursor.FCurrentRecordID.PageNo; }
  TVLMTableData* Table() const { return FTable; }
  cursor_test::TFakeCursor& Cursor() { return FCursor; }

 private:
  TVLMLocalSession& FSession;
  cursor_test::TFakeCursor FCursor;
  TVLMTableData* FTable = nullptr;
};

}  // namespace session_test
