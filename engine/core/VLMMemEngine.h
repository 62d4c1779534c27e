// The in-memory engine's database data and table data: the "MEMORY" database, whose tables
// keep their records in process memory (TVLMMemoryRecordManager, VLMMemRecordManager.h) and
// their index pages in a memory page store of their own.
//
// Exactly one TVLMMemoryDatabaseData exists while the engine is started: the start-up creates
// it in DBDataList (VLMDBDataList.h) and the shut-down frees it, and with it every in-memory
// table.
//
// Lock order as in VLMDatabaseData.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMMemPageManager.h"
#include "engine/core/VLMMemRecordManager.h"
#include "engine/core/VLMTableData.h"

// The codes of the record writes' refusals (missing record manager or record buffer).
inline constexpr TVLMRecordWriteCodes kVLMMemoryRecordWriteCodes{
    10010, 10018,  // insert
    10014, 10017,  // update
    10013, 10013,  // delete
};

class TVLMMemoryDatabaseData : public TVLMDatabaseData {
 public:
  // Named "MEMORY"; no page manager of its own.
  explicit TVLMMemoryDatabaseData(TVLMRandomGenerator random = {});
  const char* ClassName() const override { return "TVLMMemoryDatabaseData"; }

  // One per process, found by its name; no transactions; its tables are its table data objects,
  // a missing table is created by the cursor that opens it; nothing stored to repair.
  TVLMEngineKind EngineKind() const override { return TVLMEngineKind::Memory; }
  bool IsBuiltIn() const override { return true; }
  bool SupportsTransactions() const override { return false; }
  bool ListsEveryTable() const override { return true; }
  bool CreatesTablesOnOpen() const override { return true; }
  bool TablesCanNeedRepair() const override { return false; }

  // Drops every table of the database (DeleteTable with no session, foreign keys ignored),
  // which frees it; a table that refuses is freed directly. Never throws.
  ~TVLMMemoryDatabaseData() override;

  // Every session of the memory database has session ID 0: the ID is set, then the session
  // joins the list as in the base. Session may be nil (nothing is set then).
  void ConnectSession(TVLMBaseSession* Session) override;
  // A TVLMMemoryTableData named after the request's table, growing by the request's
  // MemoryTableAllocBy slots, appended to the table-data list (under the lock).
  TVLMTableData* CreateTableData(const TVLMTableDataRequest& Request) override;
};

// One table of the "MEMORY" database. It owns its record manager (a TVLMMemoryRecordManager),
// its index manager and the memory page manager that holds its index pages; the database data
// object owns the table data object itself (its table-data list) until DeleteTable or the
// database's destruction frees it.
//
// Session IDs: record writes hand the cursor's session ID (0 without a session) to the indexes
// and apply that session's index page changes once the record and its entries are written;
// definition changes use the cursor's session ID, -2 without a cursor or session.
//
// BLOB values: a stored record owns one reference to each of its value blocks (VLMBLOBValues.h);
// buffers read from it borrow them (tag not modified). Insert and update hand the blocks that
// the cursor's buffer owns (tag modified) over to the stored record, and give the stored record
// a reference of its own to a block the buffer only borrows; the buffer's tags then say not
// modified. The blocks of a stored record are released exactly once: when its slot is freed by
// a delete, when the table is emptied, or when an update replaces them.
class TVLMMemoryTableData : public TVLMTableData {
 public:
  // AllocBy: record slots added at each growth of the table's record manager (below 1: 1).
  TVLMMemoryTableData(TVLMDatabaseData* DatabaseData, int32_t AllocBy);
  // Releases the BLOB values of every record, frees the record manager, drops every index and
  // applies the index pages' changes (session -2), then frees the page manager. Never throws.
  ~TVLMMemoryTableData() override;
  const char* ClassName() const override { return "TVLMMemoryTableData"; }
  // Record IDs are slots (rioMemory); a bitmap lists every visible record at once.
  TVLMEngineKind EngineKind() const override { return TVLMEngineKind::Memory; }
  TVLMRecordIDOrder RecordIDOrder() const override { return rioMemory; }
  bool ListsRecordsOnDemand() const override { return false; }
  bool NewRecordsComeLast() const override { return true; }

  TVLMPageManager* GetPageManager() override { return FPageManager.get(); }
  // Replaces the record manager by a TVLMMemoryRecordManager. Failure: 10011 for RecordSize 0.
  void CreateRecordManager(int32_t RecordSize) override;
  // The base's: replaces the index manager (the old one's pages are not freed: callers replace
  // it only on a table without index pages, at creation or before a load), under the lock.
  void CreateIndexManager(TVLMIndexDefs& IndexDefs) override;
  // Record IDs compare by slot: -1, 0, 1.
  int32_t CompareRecordID(const TVLMRecordID& RecordID1, const TVLMRecordID& RecordID2) override;
  // The record manager's count. Failure: 10009 without a record manager.
  uint64_t InternalGetRecordCount() override;
  // Every write maintains the indexes under the table's lock and applies its pages at once;
  // no record is private to a session.
  bool RecordsChangeWithIndexPages() const override { return true; }
  // The record manager's count read under the table's lock alone. Failure: 10009 without a
  // record manager.
  bool IsEmptyUnderTableLock() override;

  // ---- Table definition ------------------------------------------------------------------
  // Makes the table from the definitions: the table takes Cursor's table name; the field, index
  // and constraint definitions are checked (the base's checks); sequence, field, index and
  // constraint managers are made and the auto-increment sequences built; the foreign keys are
  // checked and their actions added to the master tables (when the constraints hold foreign
  // keys); then the record manager, and Cursor gets the record layout (InitCursor). IndexDefs
  // and ConstraintDefs may be nil (none). The definitions get new object IDs.
  // All or nothing for this table: on failure its managers and name are as before the call
  // (foreign-key actions already added to other tables stay, as the foreign-key checks leave
  // them); on success whatever the table held before goes (its records' BLOB values, its index
  // pages). Cursor may be nil (the name stays, no layout is handed out). The foreign-key step
  // runs while the table's lock is left (it opens the master tables).
  // Failure: 10025 when FieldDefs is nil or empty; the checks' codes (11427-11434, ...); 10421
  // for a BLOB field without block size; the foreign-key codes.
  void CreateTable(TVLMCursor* Cursor, TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                   TVLMConstraintDefs* ConstraintDefs) override;
  // The base's checks and foreign-key part (Session may be nil; ignoreForeignKeys,
  // ignoreOpen), then every index is dropped and the index pages' changes applied for the
  // session's ID (-2 without a session); index pages that cannot be walked (a damaged table)
  // do not stop the deletion: they go with the table's page store. Finally the object frees
  // itself unless ignoreOpen is set and cursors still have it open (then its owner frees it
  // later, after the last close).
  // Requires: the caller does not hold this table's lock (the object may be gone on return) and
  // uses the object no more when it was freed. Failure: the base's codes (20017, 11481, ...):
  // nothing is dropped and nothing freed then.
  void DeleteTable(TVLMBaseSession* Session, bool Flag1, bool Flag2) override;
  // Refused with 11494 (the table's name) while a foreign-key action of the table has an ON
  // DELETE action other than cfkaNoAction; else the base (open check 10072, every index
  // emptied), then every record goes (their BLOB values released) and the index pages'
  // changes are applied.
  void EmptyTable(TVLMCursor* Cursor) override;
  // 11491 (old and new name) when the database has a table of the new name (names compared
  // upper-cased, the table itself included); else the base renaming.
  void RenameTable(TVLMCursor* Cursor, const std::string& NewName) override;
  // The base operation, then the index pages' changes applied for the cursor's session. Not
  // under the table's lock as a whole: dropping a foreign key's partner opens the other table
  // (the base takes the lock for the index work).
  void DeleteConstraint(TVLMCursor* Cursor, const std::string& Name, bool Flag1,
                        bool Flag2) override;
  // The base operation under the table's lock, then the index pages' changes applied for the
  // cursor's session; on failure the pages of the index that could not be built are discarded.
  void AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) override;
  // Cursor takes the table's name, then the base (the open list and the shared buffer).
  void OpenTable(TVLMCursor* Cursor) override;
  void CloseTable(TVLMCursor* Cursor) override;

  // ---- Record numbers and bitmaps ---------------------------------------------------------
  // Last used slot + 1 (0 without a record manager).
  uint64_t GetBitmapSize(int32_t SessionID) override;
  // The slot number / the record ID (N, 0). Failure: ERangeError for an N outside 0..2^32-1.
  int64_t GetBitmapRecNoByRecordID(const TVLMRecordID& RecordID) override;
  TVLMRecordID GetRecordIDByBitmapRecNo(int64_t RecNo) override;
  // RecNo is 1-based in storage order. Set: the cursor's record ID becomes the slot of record
  // RecNo; nothing changes when there is no such record (RecNo < 1 or beyond the count).
  // Get: the 1-based number of the cursor's record, -1 when it is not a record of the table.
  // Failure: 10074 / 10033 without a record manager.
  void InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TVLMCursor* Cursor) override;

  // ---- Record writes: the hooks of the shared skeleton (VLMTableData.h) --------------------
  // The writes are all or nothing: afterwards the record is stored with one entry in every
  // index, or neither the record nor any entry of it changed. The cursor's session names the
  // pages' session (0 without one); its page changes are applied once the record and its
  // entries are written.
  // BLOB values: insert hands the blocks that the cursor's buffer owns (tag modified) over to
  // the stored record and gives the stored record a reference of its own to a block the buffer
  // only borrows; the buffer's tags then say not modified (taken back when the insert fails).
  // Update: the replaced BLOB values of the stored record are released (RewriteBLOBValues) and
  // the buffer's tags say not modified. Delete: the stored record's BLOB values are released
  // once; the cursor's buffer releases the blocks it owns and its BLOB fields become null. A
  // second delete of the same record (another cursor) answers false and releases nothing.
  // Codes: kVLMMemoryRecordWriteCodes. Without an index manager the table has no indexes.
  TVLMRecordWriteCodes RecordWriteCodes() const override;
  // Failure: 10118 for a non-null field without a block or a borrowed block that is gone
  // (nothing changed then).
  void HandOverRecordBLOBValues(uint8_t* Buffer, TVLMRecordBLOBHandOver& HandOver) override;
  void TakeBackRecordBLOBValues(uint8_t* Buffer,
                                const TVLMRecordBLOBHandOver& HandOver) noexcept override;
  void AfterRecordUpdated(TVLMCursor* Cursor) override;
  void ReleaseDeletedRecordBLOBValues(TVLMCursor* Cursor, std::vector<uint8_t>& Stored) override;
  // Each record of a bulk operation applies its index page changes at once.
  void ApplyBulkRecordIndexChanges(int32_t PageSessionID) override;
  void ReleaseStoredBLOBValues(std::vector<uint8_t>& StoredRecord) override;
  // Releases the BLOB values of Stored that New replaces and passes New's own blocks to the
  // stored record (header comment); New's tags then say not modified. Called by the record
  // manager before it overwrites a stored record. Checks every reference it must add before it
  // changes anything. Failure: 10118 for a borrowed block that no longer exists (nothing
  // changed then).
  void RewriteBLOBValues(uint8_t* Stored, uint8_t* New) override;

  // ---- Visible records --------------------------------------------------------------------
  // The cursor's visible records: those of its active record bitmap, else every record. With
  // every record visible and no ON DELETE action, the table is emptied at once (BLOB values
  // released, indexes emptied); else the base deletes them one by one (with the foreign-key
  // actions, outside this table's lock), releasing the BLOB values of each deleted record once.
  // The cursor ends at BOF.
  // Failure: 11312 without a record manager, 11509 for a nil cursor, 11311 when the visible
  // count exceeds the record count; the base's codes.
  void DeleteVisibleRecords(TVLMCursor* Cursor) override;
  // The base (which takes the lock record by record), then the index pages' changes.
  // Failure: 11450 without a record manager; the base's codes.
  void UpdateVisibleRecords(TVLMCursor* Cursor, const std::vector<std::string>& FieldNames,
                            const std::vector<TVLMVariant>& Values, bool Flag) override;

  // ---- Sequences and read locks -----------------------------------------------------------
  // The session's last value of the field's sequence. Failure: 30335 for a field number
  // outside the fields; the sequence manager's codes (30011, 30012).
  int64_t LastAutoincValue(int32_t FieldNo, TVLMBaseSession* Session) override;
  // The current value of the field's sequence becomes Value. Failure: 10575 for a field number
  // outside the fields; 30013 when the field has no sequence.
  void SetLastAutoincValue(int64_t Value, int32_t FieldNo, TVLMCursor* Cursor) override;
  void LockTableForRead(int32_t SessionID) override;
  void UnlockTableForRead(int32_t SessionID) override;

  int32_t AllocBy() const { return FAllocBy; }
  TVLMMemoryRecordManager* MemoryRecordManager() const {
    return static_cast<TVLMMemoryRecordManager*>(FRecordManager.get());
  }

  // ---- stream: the "VMS1" table stream (VLMMemTableStream.h, VLMMemTableStream.cpp) -------
  // Loading is all or nothing and never frees the table: the contract for callers is in
  // VLMMemTableStream.h. Failure: the codes listed there.
  void LoadTableFromStream(TVLMCursor* Cursor, TStream& Stream) override;
  // Saves the table under its lock at the stream's position. CompressionMode is the block
  // size recorded in the header of a body that is not compressed.
  void SaveTableToStream(TVLMCursor* Cursor, TStream& Stream,
                         TVLMCompressionAlgorithm CompressionAlgorithm, uint8_t CompressionLevel,
                         int32_t CompressionMode) override;
  friend class TVLMMemTableStreamLoader;
  // ---- end stream ----

 private:
  // Applies the index pages' changes of the cursor's session; without a session those of the
  // IDs 0 and -2 (the record writes' and the definition changes' fallbacks).
  void ApplyCursorChanges(TVLMCursor* Cursor);
  // Every record goes, each BLOB value released once; the record manager is emptied; page
  // changes applied for session -2.
  void InternalEmptyTable();

  int32_t FAllocBy;
  std::unique_ptr<TVLMMemoryPageManager> FPageManager;
};
