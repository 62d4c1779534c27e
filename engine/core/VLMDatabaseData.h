// The database data object: the one shared object per open database inside the process.
//
// Every session that connects to one database (a file, the in-memory database "MEMORY" or the
// temporary database "TEMP") works through the same TVLMDatabaseData. It keeps the connected
// sessions (not owned), owns the table data objects of the database (one per open table, shared
// by every cursor on it), hands out object identifiers from its own sequence and refers to the
// database's page cache. It is an abstract base: each engine derives its own kind and overrides
// CreateTableData (and whatever else it implements); every other operation has a harmless
// default.
//
// Lock order. The engine's locks are always taken in this order (outermost first), never the
// other way round; each is re-entrant for the thread that holds it:
//   1. the database-data list (DBDataList, VLMDBDataList.h);
//   2. a database data object (this class: Sessions and TableDataList);
//   3. a table data object (VLMTableData.h: every record, index and BLOB operation on a table);
//      a table operation lets its table's lock go before it reaches another table (foreign-key
//      checks and actions), and a transaction marks the tables it has not changed as active only
//      at its commit, outside every table's lock (VLMTransaction.h);
//   4. the disk database's table list (TVLMDiskDatabaseData, VLMDiskDatabaseData.h: the table
//      list file and the table-lock entry points, which a table's transactional write reaches
//      with its table data's lock held);
//   5. a record manager (VLMRecordManager.h: the engine's record store);
//   6. the page cache (VLMPageCache.h);
//   7. the object-ID generator (this class: GetNewObjectId of the base, GetObjectIdValue,
//      RaiseObjectIdValue; nothing is taken under it).
// A thread that holds a lock of a later rank never waits for one of an earlier rank: in
// particular nothing that runs under a table data's lock may take the database data's. The
// sequence and constraint managers have no lock of their own: they run under their table data
// object's lock.
//
// Injected dependencies: the random generator that draws the numbers of generated names
// (sequence and constraint names, VLMSequences.h and VLMConstraints.h). It is given to the
// constructor; without one the runtime's generator (platform/SysRandom.h) is used.
//
// Failures: EVLMException with the codes named at each operation; ERangeError when an object
// identifier no longer fits int32.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/StringList.h"
#include "platform/SyncObjs.h"

class TVLMBaseSession;
class TVLMCursor;
class TVLMPageManager;
class TVLMTableData;

// The names of the two built-in databases (compared exactly: a session named "memory" is a disk
// database of its file).
inline constexpr char kVLMMemoryDatabaseName[] = "MEMORY";
inline constexpr char kVLMTemporaryDatabaseName[] = "TEMP";
// Whether Name is one of them.
inline bool VLMIsBuiltInDatabaseName(std::string_view Name) {
  return Name == kVLMMemoryDatabaseName || Name == kVLMTemporaryDatabaseName;
}

// The kinds of storage engine. The kind says which engine an object belongs to (the factory a
// database data comes from, the flags of a cursor opened on a partner table, a test's
// parameter); what an engine does differently is asked through the virtual questions of the
// database data and table data objects, never by comparing kinds.
enum class TVLMEngineKind : uint8_t { Disk, Memory, Temporary };
// "Disk", "Memory", "Temporary".
const char* VLMEngineKindName(TVLMEngineKind Kind);

// Draws a number n with 0 <= n < range (range > 0). Must be safe to call from several threads.
using TVLMRandomGenerator = std::function<int32_t(int32_t range)>;

// The counts of one session's locks on one table, and its record lock there (one per session
// and table). It is empty when the five counts are 0; the record fields are the disk engine's
// lock manager's (VLMTableLocksManager.h) and are only copied here.
struct TVLMTableLockInfo {
  int32_t XLockCount = 0;
  int32_t ISLockCount = 0;
  int32_t SLockCount = 0;
  int32_t IRWLockCount = 0;
  int32_t RWLockCount = 0;
  bool RecordLocked = false;            // the session holds its record lock on the table
  TVLMRecordID LockedRecordID{0, 0};    // the locked record
};

// One table on which a session holds locks (GetTableLocksListForSession).
struct TVLMTableLockItemForSession {
  TVLMShortString TableName;
  TVLMTableLockInfo LockInfo;
};

// What a database data object needs to know of the cursor for which it creates table data.
// The cursor-taking entry points of the layers above fill it from the cursor.
struct TVLMTableDataRequest {
  std::string TableName;
  int32_t MemoryTableAllocBy = VLMDefaultMemoryTableAllocBy;  // in-memory allocation step
  TVLMCursor* Cursor = nullptr;                               // may be nil
};

class TVLMDatabaseData {
 public:
  // Empty lists, the object-ID sequence at 0 (the first identifier handed out is 1), no page
  // manager. `random` draws the numbers of generated names; empty = the runtime's generator.
  explicit TVLMDatabaseData(TVLMRandomGenerator random = {});
  // Frees the object-ID sequence, then every table data object (always the first of the list;
  // each one takes itself out), then removes this object from DBDataList (when it is there).
  // Requires: no other thread uses the object any more.
  virtual ~TVLMDatabaseData();
  TVLMDatabaseData(const TVLMDatabaseData&) = delete;
  TVLMDatabaseData& operator=(const TVLMDatabaseData&) = delete;

  virtual const char* ClassName() const { return "TVLMDatabaseData"; }

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  // The next object identifier: 1, 2, ... Failure: ERangeError when the sequence passes int32
  // (the sequence has advanced then); 30009 when the sequence itself is exhausted. An engine
  // whose identifiers outlive the process (the disk engine keeps its last one in the file)
  // overrides it; the override raises the generator to what it hands out.
  virtual int32_t GetNewObjectId();
  // A number from 0 to range - 1 drawn from the injected generator (0 when range <= 0).
  int32_t Random(int32_t range) const;
  // ---- stream: the object-ID generator in table streams (VLMMemTableStream.h) ----
  // The identifier the generator handed out last (0 before the first).
  int64_t GetObjectIdValue();
  // Raises the generator to Value when it stands below it (the next identifier is then Value +
  // 1); never lowers it. Requires: 0 <= Value <= INT32_MAX (ERangeError otherwise, unchanged).
  void RaiseObjectIdValue(int64_t Value);
  // ---- end stream ----

  // ---- What this engine is and does (answered by each engine; the base answers as the disk
  // engine does) ----------------------------------------------------------------------------
  virtual TVLMEngineKind EngineKind() const { return TVLMEngineKind::Disk; }
  // Whether the database is one of the process's built-in databases: made at the engine's
  // start-up, found by its name (DatabaseName), never by a file.
  virtual bool IsBuiltIn() const { return false; }
  // Whether sessions of this database may start transactions.
  virtual bool SupportsTransactions() const { return true; }
  // Whether the table data objects are the tables themselves: a table exists exactly while its
  // table data is listed, and none is made for a table that is not (no file to open it from).
  // Otherwise a table data is made on demand for a table of the database's file, also for one
  // definition change by a closed cursor.
  virtual bool ListsEveryTable() const { return false; }
  // Whether a cursor that opens a missing table creates it from its definitions (and may drop
  // it with its last cursor, FDeleteTableOnClose).
  virtual bool CreatesTablesOnOpen() const { return false; }
  // Whether stored tables can be damaged, so that repair has work to do.
  virtual bool TablesCanNeedRepair() const { return true; }

  // ---- Virtual operations ----------------------------------------------------------------
  // Appends the session to Sessions, under the lock.
  virtual void ConnectSession(TVLMBaseSession* Session);
  // Removes the session from Sessions, under the lock (nothing when it is not there).
  virtual void DisconnectSession(TVLMBaseSession* Session);
  virtual void FreeIfNoSessionsConnected() {}
  // Adds the table name of every table data object, in list order, under the lock.
  virtual void GetTablesList(TStringList& List);
  // Whether GetTablesList names the table (case ignored). The base knows only open tables.
  virtual bool TableExists(std::string_view TableName);
  virtual void CreateDatabase(TVLMBaseSession* /*Session*/) {}
  // Creates the engine's kind of table data for the request's table and appends it to
  // TableDataList. Abstract in the base.
  virtual TVLMTableData* CreateTableData(const TVLMTableDataRequest& Request);
  // The table data of that table (names compared upper-cased), or nil; under the lock.
  virtual TVLMTableData* FindTableData(std::string_view TableName);
  // FindTableData, else CreateTableData; under the lock, so two sessions opening the same table
  // share one object.
  virtual TVLMTableData* FindOrCreateTableData(const TVLMTableDataRequest& Request);
  virtual void FlushFileBuffers() {}
  virtual double GetFormatVersion(TVLMBaseSession* /*Session*/) { return 0.0; }
  virtual int32_t GetTotalPageCount(TVLMBaseSession* /*Session*/) { return 0; }
  virtual int32_t GetFreePageCount(TVLMBaseSession* /*Session*/) { return 0; }
  virtual bool IsDatabaseEncrypted(TVLMBaseSession* /*Session*/) { return false; }
  virtual bool IsDatabaseEncryptedByPassword(TVLMBaseSession* /*Session*/) { return true; }
  virtual bool IsCryptoParamsValid(TVLMBaseSession* /*Session*/) { return true; }
  virtual void MakeExeDatabase(TVLMBaseSession* /*Session*/, const std::string& /*ExeFileName*/,
                               const std::string& /*DatabaseFileName*/) {}
  virtual void RemoveDatabaseFromExe(TVLMBaseSession* /*Session*/) {}
  virtual bool IsVellumarkDatabaseFile(TVLMBaseSession* /*Session*/) { return false; }
  // Appends one item per table on which the session holds locks; the base appends none.
  virtual void GetTableLocksListForSession(
      int32_t /*SessionID*/, std::vector<std::unique_ptr<TVLMTableLockItemForSession>>& /*List*/) {}
  virtual bool TryToLockTable(std::string_view /*TableName*/, int32_t /*SessionID*/,
                              TVLMLockType /*LockType*/, TVLMTableLockInfo& /*LockInfo*/) {
    return true;
  }
  virtual bool UnlockTableAll(std::string_view /*TableName*/, int32_t /*SessionID*/,
                              TVLMTableLockInfo& /*LockInfo*/) {
    return true;
  }
  virtual void RemoveAllLocks(int32_t /*SessionID*/) {}

  // ---- Lists -----------------------------------------------------------------------------
  // Called by a table data object's constructor / destructor, under the lock.
  void AddTableData(TVLMTableData* TableData);
  void RemoveTableData(TVLMTableData* TableData);
  // Snapshots, taken under the lock.
  int32_t TableDataCount();
  int32_t SessionCount();
  bool HasSession(const TVLMBaseSession* Session);
  // The table data objects in list order (not owned), taken under the lock. Use the entries
  // only while nothing can free them (the owning session's own tables).
  std::vector<TVLMTableData*> TableDataSnapshot();

  std::string DatabaseName;  // set by the creator before the object is shared
  // The database's page cache; nil in the base and the in-memory engine. Not owned.
  TVLMPageManager* PageManager = nullptr;

 protected:
  // The first table data of the list, or nil (under the lock).
  TVLMTableData* FirstTableData();

 private:
  TCriticalSection FLock;
  TCriticalSection FObjectIdLock;  // the object-ID generator only (rank 7 above)
  std::vector<TVLMBaseSession*> FSessions;
  std::vector<TVLMTableData*> FTableDataList;  // owned: each entry is freed by the destructor
  std::unique_ptr<TVLMSequenceDef> FObjectIdSequence;
  TVLMRandomGenerator FRandom;
};
