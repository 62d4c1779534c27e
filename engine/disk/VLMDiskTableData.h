// TVLMDiskTableData: the disk engine's table data object (engine/core/VLMTableData.h), one per
// table of a database file in a process, shared by every cursor and session of the process that
// uses the table.
//
// The disk database data (VLMDiskDatabaseData.h) makes it (CreateTableData) when a cursor opens,
// creates or changes a table, names it after the table and owns it (its table-data list): it
// stays listed, closed, after its last cursor has gone. It ties the table's item of the table
// list (VLMTableListFile.h) to the core's managers (field, constraint, sequence, index) and to
// the disk record manager (VLMDiskRecordManager.h), and brackets every operation with the
// table's critical section, the table and record locks between sessions and processes
// (TVLMDiskTableLocks, VLMDiskTableLocks.h), a fresh copy of the page map and most-updated data
// (TVLMDiskTableTransactions, VLMDiskTableTransactions.h) and the page cache's apply step.
//
// Which file holds what:
//   file                        | what
//   ----------------------------+----------------------------------------------------------------
//   VLMDiskTableData.cpp        | the object, the managers, metadata and most-updated data,
//                               | opening and closing, locks, transactions, synchronisation
//   VLMDiskTableDefinition.cpp  | creating, deleting, emptying and renaming tables, fields,
//                               | indexes and constraints
//   VLMDiskTableRecords.cpp     | the record operations: reads, the write hooks of the core's
//                               | insert / update / delete skeleton, counts, record and bitmap
//                               | numbers, BLOB streams, last autoincrement values
//   VLMDiskTableStream.cpp      | saving the table to a stream and loading it from one
//
// The table's files (first pages in its list item, created in this order, each owned by the
// table's ID): the metadata file (the field manager's stream, then the constraint manager's:
// VLMTableFiles.h), the most-updated file (the sequences, then the index definitions with their
// root pages), the PFS-map file (the page maps, VLMPfsMapFile.h) and the table-locks file
// (VLMTableLockFile.h). Structural work (creating, deleting, emptying files and the list) runs as
// session -2 and ends with applying session -2's changes and flushing the file; the other
// definition changes apply the calling cursor's session. Loading the metadata and most-updated
// data raises the database's object-ID generator to the highest ID found, so that no loaded ID
// is handed out again.
//
// States: constructed closed (no managers) -> the first OpenTable builds the managers
// (InternalOpenTable) -> open while cursors are listed (or, with none left, until the
// transaction active on it ends: CloseTable) -> the last CloseTable frees them
// (InternalCloseTable), keeping the field, constraint and sequence managers (and the index
// manager with the most-updated data) for the next open while nothing but this process's own
// commits changed the file since they were read and no metadata was written here since
// (FKeptMetadata; the index manager only while the file has not changed at all) -> closed.
// CreateTable, DeleteTable, RenameTable and RenameField build managers only for their own time.
// The table's exclusive flag is taken from the cursor that opens it first.
//
// Opening. The first open looks the table's item up under the table-list lock byte and, still
// holding it, makes one attempt at the cursor's table lock (X for an exclusive cursor, else IS):
// granted, the item is the one listed, as no process changes the list without the byte. Refused,
// the byte is let go, the lock is waited for with the lock parameters and the item is looked up
// again: a table another process deleted meanwhile is found gone (10797) before any of its files
// is read, and one made anew under the name is locked and opened as that table. Holding its table
// lock, the table cannot be deleted by another process. A table opened exclusively refuses cursors
// of other sessions (10810); cursors of the same session share it (the engine opens tables through
// short-lived cursors of the caller's session).
//
// Records. Outside a transaction and on a shared table, every operation reads the page map from
// the file (the record count is the map's), and before a read or write through the indexes
// loads the most-updated data again when another process has changed it (compared byte for
// byte with what this object last loaded or wrote): the index roots another process made are
// used, never a private root. A write that changes an index root writes the most-updated data.
// Writes take the RW table lock outside a transaction (the session's transaction holds the
// table inside one), updates and deletes the record's U lock, and outside a transaction apply
// the session's page changes when done; a write that fails outside a transaction cancels them
// and puts the page map back. Inside a transaction a failed write leaves the session's earlier
// changes pending (they are the transaction's), with the map and the index roots put back.
//
// Sequences (the autoincrement values) are shared by the sessions of the process with the rest
// of the most-updated data. A draw takes the RW table lock, which every transaction holding
// the table (its S lock) refuses to other sessions and processes; outside a transaction it
// reads the most-updated data and writes it back (applied at once on a shared table, as an
// unsynced commit: other processes draw after it at once, and the durable commit of the row it
// is drawn for makes it durable first, VLMDiskPageStore.h "Unsynced commits"; the look at the
// file taken after that commit spares the row's write its read of the most-updated data while
// no process has committed and no page of this process has changed since). Inside
// one it changes the sequences in memory only and is the session's change of the table, as a
// write is (its IRW lock, the table active for it): the commit writes them, so a value drawn in
// a transaction and stored after its commit is not drawn again. A record stored with an
// autoincrement value its sequence has not covered (given by hand, or drawn in a transaction
// that was rolled back) moves the sequence (AdvanceSequencesToRecord), and the write writes
// the most-updated data. A rolled-back draw is not kept: until such a record is stored, its
// value may be drawn again (the unique index of the field, when there is one, refuses the
// second record). Asking for a session's last value (LastAutoincValue, under the S table lock)
// reads the most-updated data outside a transaction on a shared table, unless the last look at
// the file finds that no process has committed and no page of this process has changed since.
//
// Record and bitmap numbers are 64-bit: a record's bitmap number is (page << b) | item, b the
// bit length of the most records a page holds (VLMTablePageMap.h); a number whose page does not
// fit 32 bits, or a bitmap size past 2^62, raises kTableBitmapCapacityCode.
//
// Lock order (VLMDatabaseData.h): the table's critical section is taken before the table-list
// lock byte, the table locks and the page cache; it is left while foreign-key checks and actions
// open other tables.
//
// Failures (EVLMException), by code:
//   10025 / 10515 ErrorLNoFields            CreateTable without fields / GetRecordSize
//   10779, 10782, 10785, 10789 ErrorLTableIsInUse    CreateTable, DeleteTable, EmptyTable,
//                                            RenameTable on an opened table
//   10616, 11503, 11501, 10790, 11507, 10796, 10785 ErrorLCannotLockTables
//   10617, 11504, 11502, 10624, 10794, 11508, 10798, 10786 ErrorLCannotUnlockTables
//   10780, 10791, 10797 ErrorLTableDoesNotExists   DeleteTable, RenameTable, OpenTable
//   11490 ErrorLCannotRenameTableAlreadyExists       RenameTable to a listed name
//   11493 ErrorLCannotEmptyTableWithForeignKeyActionsDelete   EmptyTable
//   10836, 10837, 10834, 10835 ErrorLCannotPerformThisOperationInsideATransaction
//   10804, 10609, 10610, 10611 ErrorLTableIsNotOpenedExclusively
//   10810 ErrorLTableIsOpenedInExclusiveMode         OpenTable
//   10669, 10801 ErrorLInvalidSessionID              OpenTable, CloseTable
//   lock / unlock refusals (ErrorLCannotLockTable / ErrorLCannotUnlockTable): 10783 / 10784
//         (deleting), 10792 / 10793 (renaming), 10799 / 10802 (X), 10800 / 10803 (IS),
//         kTableEmptyLockCode / kTableEmptyUnlockCode (emptying), and the record operations' codes
//         (kVLMDiskRecordCodes below)
//   11246 ErrorLUnlockTableWasNotCalled              the last CloseTable with read locks left
//   11506 ErrorLNilPointer                           RenameTable without a cursor
//   kDiskLoadTableFromStreamCode (11975), kDiskSaveTableToStreamCode (11976)   table streams
//         (see LoadTableFromStream / SaveTableToStream), 11170 ErrorLTableExists (loading)
//   kReadOnlyWriteCode (11973) "Error - database is in read only mode"   a write or definition
//         change on a file open read only, refused before it starts
// and the record operations' codes (VLMDiskTableRecords.cpp, listed at each operation), those
// of the files, the locks, the page cache and the core's managers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMTableData.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskTableLocks.h"
#include "engine/disk/VLMDiskTableTransactions.h"
#include "engine/disk/VLMTableFiles.h"
#include "engine/disk/VLMTableListFile.h"
#include "engine/foundation/VLMBLOBStreamFormat.h"

class TVLMDiskDatabaseData;
class TVLMDiskPageManager;
class TVLMDiskRecordManager;
class TVLMTableDataLock;
class TVLMTableLocksManager;

// The codes of the record writes' refusals (missing record manager or record buffer).
inline constexpr TVLMRecordWriteCodes kVLMDiskRecordWriteCodes{
    10531, 10532,  // insert
    10556, 10557,  // update
    10560, 10560,  // delete
};

inline constexpr int32_t kReadOnlyWriteCode = 11973;
inline constexpr int32_t kDiskLoadTableFromStreamCode = 11975;
inline constexpr int32_t kDiskSaveTableToStreamCode = 11976;

// Definition changes.
inline constexpr int32_t kTableCreateNoFieldsCode = 10025;
inline constexpr int32_t kTableRecordSizeNoFieldsCode = 10515;
inline constexpr int32_t kTableCreateInUseCode = 10779;
inline constexpr int32_t kTableDeleteInUseCode = 10782;
inline constexpr int32_t kTableEmptyInUseCode = 10785;
inline constexpr int32_t kTableRenameInUseCode = 10789;
inline constexpr int32_t kTableCreateLockTablesCode = 10616;
inline constexpr int32_t kTableCreateUnlockTablesCode = 10617;
inline constexpr int32_t kTableCreateLookUpLockTablesCode = 11503;
inline constexpr int32_t kTableCreateLookUpUnlockTablesCode = 11504;
inline constexpr int32_t kTableCreateUndoLockTablesCode = 11501;
inline constexpr int32_t kTableCreateUndoUnlockTablesCode = 11502;
inline constexpr int32_t kTableDeleteLockTablesCode = 10616;
inline constexpr int32_t kTableDeleteUnlockTablesCode = 10624;
inline constexpr int32_t kTableDeleteItemLockTablesCode = 10785;
inline constexpr int32_t kTableDeleteItemUnlockTablesCode = 10786;
inline constexpr int32_t kTableRenameLockTablesCode = 10790;
inline constexpr int32_t kTableRenameUnlockTablesCode = 10794;
inline constexpr int32_t kTableRenameItemLockTablesCode = 11507;
inline constexpr int32_t kTableRenameItemUnlockTablesCode = 11508;
inline constexpr int32_t kTableOpenLockTablesCode = 10796;
inline constexpr int32_t kTableOpenUnlockTablesCode = 10798;
inline constexpr int32_t kTableDeleteNotFoundCode = 10780;
inline constexpr int32_t kTableRenameNotFoundCode = 10791;
inline constexpr int32_t kTableOpenNotFoundCode = 10797;
inline constexpr int32_t kTableRenameTakenCode = 11490;
inline constexpr int32_t kTableEmptyDeleteActionsCode = 11493;
inline constexpr int32_t kTableEmptyInTransactionCode = 10836;
inline constexpr int32_t kTableRenameFieldInTransactionCode = 10837;
inline constexpr int32_t kTableAddIndexInTransactionCode = 10834;
inline constexpr int32_t kTableDeleteIndexInTransactionCode = 10835;
inline constexpr int32_t kTableRenameFieldNotExclusiveCode = 10804;
inline constexpr int32_t kTableAddIndexNotExclusiveCode = 10609;
inline constexpr int32_t kTableDeleteIndexNotExclusiveCode = 10610;
inline constexpr int32_t kTableDeleteAllIndexesNotExclusiveCode = 10611;
inline constexpr int32_t kTableOpenExclusiveCode = 10810;
inline constexpr int32_t kTableOpenSessionCode = 10669;
inline constexpr int32_t kTableCloseSessionCode = 10801;
inline constexpr int32_t kTableDeleteLockXCode = 10783;
inline constexpr int32_t kTableDeleteUnlockXCode = 10784;
inline constexpr int32_t kTableRenameLockXCode = 10792;
inline constexpr int32_t kTableRenameUnlockXCode = 10793;
inline constexpr int32_t kTableOpenLockXCode = 10799;
inline constexpr int32_t kTableOpenLockISCode = 10800;
inline constexpr int32_t kTableCloseUnlockXCode = 10802;
inline constexpr int32_t kTableCloseUnlockISCode = 10803;
inline constexpr int32_t kTableCloseReadLocksLeftCode = 11246;
inline constexpr int32_t kTableRenameNoCursorCode = 11506;
// Emptying a table takes the RW table lock for the time it empties (the other operations that
// change records take it too).
inline constexpr int32_t kTableEmptyLockCode = 10533;
inline constexpr int32_t kTableEmptyUnlockCode = 10534;
// A bitmap number or size that the 64-bit numbering cannot hold.
inline constexpr int32_t kTableBitmapCapacityCode = 10587;
inline constexpr char ErrorLBitmapCapacity[] =
    "Error - record bitmap capacity exceeded, table name = '%s'";

class TVLMDiskTableData : public TVLMTableData {
 public:
  // A closed table of DatabaseData's open file (the database data outlives the object and keeps
  // its file open while the object is used): the lock parameters and the random-search limit
  // copied, session ID -1, not exclusive, no transaction, the metadata and most-updated file
  // objects made. The creator names it and lists it.
  explicit TVLMDiskTableData(TVLMDiskDatabaseData* DatabaseData);
  // Frees the managers, the files' objects and the locks road; touches no page (the file may be
  // closed already).
  ~TVLMDiskTableData() override;
  const char* ClassName() const override { return "TVLMDiskTableData"; }

  // ---- Stores ---------------------------------------------------------------------------------
  // The database's disk page manager (indexes live in the database file).
  TVLMPageManager* GetPageManager() override;
  // The item copy's table ID.
  int32_t GetTableID() override { return FItem.TableID; }
  // Replaces the record manager by a disk record manager on the item's PFS-map file for rows of
  // GetRecordSize bytes and record buffers of RecordSize bytes.
  void CreateRecordManager(int32_t RecordSize) override;
  // The size of a stored row: the last field's disk offset plus its disk data size (10515
  // without fields).
  int32_t GetRecordSize();
  // Page (signed), then item: -1, 0, 1.
  int32_t CompareRecordID(const TVLMRecordID& RecordID1, const TVLMRecordID& RecordID2) override;

  // ---- Metadata and most-updated data ---------------------------------------------------------
  // The field definitions' stream (the header's format version), then the constraints', in the
  // metadata file at FirstPage; reading recalculates the field offsets and the has-BLOB flag.
  // Both move the metadata generation on (FMetadataGeneration).
  void ReadTableMetadata(int32_t SessionID, int32_t FirstPage);
  void WriteTableMetadata(int32_t SessionID, int32_t FirstPage);
  // WriteTableMetadata at the item's metadata file, then the session's changes applied.
  void WriteMetadataChanges(int32_t SessionID) override;
  // The sequences, then the index definitions; reading keeps the temporary index definitions
  // (which are not stored) and closes the open indexes.
  void ReadMostUpdatedData(int32_t SessionID);
  // The read above, skipped when the memo of the last one says nothing changed since.
  void ReadMostUpdatedDataIfChanged(int32_t SessionID);
  // The same against `now`, a look at the file taken just before under the table's lock.
  void ReadMostUpdatedDataIfChanged(int32_t SessionID, const TVLMFileReadMemo& now);
  void WriteMostUpdatedData(int32_t SessionID);

  // ---- Opening and closing --------------------------------------------------------------------
  void OpenTable(TVLMCursor* Cursor) override;
  void CloseTable(TVLMCursor* Cursor) override;
  bool Opened() const { return FOpened; }
  bool Exclusive() const { return FTransactions->Exclusive(); }
  const TVLMTableListItem& Item() const { return FItem; }

  // ---- Table definition (VLMDiskTableDefinition.cpp) ------------------------------------------
  // Makes the table in the file: the definitions checked, a table of the name replaced, the four
  // files made in order, the item listed, the managers built for the metadata and most-updated
  // data to be written, then freed. All or nothing: a failure after the files are made removes
  // the item, frees the files and cancels session -2's changes before the error passes on.
  void CreateTable(TVLMCursor* Cursor, TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                   TVLMConstraintDefs* ConstraintDefs) override;
  // Flag1: ignore foreign keys (the base's); Flag2 is not used.
  void DeleteTable(TVLMBaseSession* Session, bool Flag1, bool Flag2) override;
  void EmptyTable(TVLMCursor* Cursor) override;
  void RenameTable(TVLMCursor* Cursor, const std::string& NewName) override;
  // ---- Table streams (VLMDiskTableStream.cpp) ------------------------------------------------
  // A table of the file streams in the in-memory engine's "VMS1" form (VLMMemTableStream.h), so
  // that a stream saved from a file loads into "MEMORY" or into another file and back. Both
  // directions go through a scratch in-memory table of a private in-memory database (no table
  // of "MEMORY" is touched): the whole table is held in memory for the time of the call.
  //   Save: the base's open check (10153); the table read through a cursor of Cursor's session
  //   under its read lock (one state of the table), its definitions, records with their BLOB
  //   values and last autoincrement values copied into the scratch table, which then takes the
  //   stored foreign keys and foreign-key actions unchanged and saves itself (the stream's
  //   object-ID value is the scratch database's). What the output stream holds after a failure
  //   is as the in-memory saver leaves it. Nil cursor: kDiskSaveTableToStreamCode.
  //   Load: the base's open check (10152); a file open read only refuses (kReadOnlyWriteCode);
  //   the stream is read whole by the in-memory loader with all its checks, before anything of
  //   the file changes. A load never replaces a table of the file: when this object's name, or
  //   the stream's name, is a table of the file, 11170 (ErrorLTableExists). The table is made
  //   under the stream's name with its fields, indexes and constraints (foreign keys included:
  //   their masters must be in the file; the stream's foreign-key actions, the masters' halves
  //   of other tables' keys, are left to those tables), and filled with the records (BLOB
  //   values, autoincrement values and last values kept). All or nothing: when anything fails
  //   the table is dropped again, this object keeps its name and the error passes on. The
  //   object takes the stream's name on success. Nil cursor or a cursor without session, an
  //   unnamed stream: kDiskLoadTableFromStreamCode.
  void LoadTableFromStream(TVLMCursor* Cursor, TStream& Stream) override;
  void SaveTableToStream(TVLMCursor* Cursor, TStream& Stream,
                         TVLMCompressionAlgorithm CompressionAlgorithm, uint8_t CompressionLevel,
                         int32_t Value) override;
  void RenameField(TVLMCursor* Cursor, const std::string& OldName,
                   const std::string& NewName) override;
  void AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) override;
  void DeleteIndex(int32_t IndexObjectId, TVLMCursor* Cursor) override;
  void DeleteAllIndexes(TVLMCursor* Cursor) override;
  void AddForeignKey(TVLMCursor* Cursor, TVLMConstraintDefForeignKey& ForeignKeyDef) override;
  void DeleteConstraint(TVLMCursor* Cursor, const std::string& Name, bool Flag1,
                        bool Flag2) override;
  void RenameReferenceTableName(TVLMCursor* Cursor, const std::string& OldName,
                                const std::string& NewName) override;

  // ---- Records (VLMDiskTableRecords.cpp) ------------------------------------------------------
  TVLMGetRecordResult GetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode Mode) override;
  bool IsRecordExists(TVLMCursor* Cursor) override;
  bool FindRecord(TVLMCursor* Cursor, TVLMExpression* Expression,
                  const TVLMScanSearchCondition* Condition, bool FromEdge, bool Forward,
                  TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool Unused,
                  bool FirstMatch) override;
  void CheckConstraints(TVLMCursor* Cursor, int32_t SessionID, const uint8_t* RecordBuffer,
                        const uint8_t* OldRecordBuffer, bool IsInsert, const TVLMRecordID& RecordID,
                        bool SkipForeignKeys) override;
  // A post on a table with a unique or primary key holds the table for writing from the check
  // to the write: outside a transaction the session's RW lock (insert 10533, update 10558 when
  // refused), inside one the transaction's hold of the table (taken as its first change would).
  void BeginPostHold(TVLMCursor* Cursor, bool IsInsert) override;
  void EndPostHold(TVLMCursor* Cursor) noexcept override;
  uint64_t GetRecordCount(TVLMCursor* Cursor, bool Flag) override;
  void SetRecNo(TVLMCursor* Cursor, int64_t RecNo) override;
  int64_t GetRecNo(TVLMCursor* Cursor) override;
  void ApplyDefaultValuesToRecordBuffer(TVLMSessionSequenceValues* Session, uint8_t* RecordBuffer,
                                        bool ApplyAutoinc) override;
  // Edit and delete take the record's lock (10583 / 10562 when refused), then compare the
  // stored record with the cursor's buffer (the record as the cursor read it): when another
  // process changed it meanwhile, the cursor's status is -5, when it removed it -7 (with the
  // engine's "... record was modified / deleted by other process"), the lock is released again
  // and nothing is written (a delete answers false). A change this process made itself (another
  // of its cursors) is not refused here: the write goes on as on every engine.
  void EditRecord(TVLMCursor* Cursor) override;
  bool DeleteRecord(TVLMCursor* Cursor) override;
  void CancelRecord(TVLMCursor* Cursor, bool Flag) override;
  void DeleteVisibleRecords(TVLMCursor* Cursor) override;
  void UpdateVisibleRecords(TVLMCursor* Cursor, const std::vector<std::string>& FieldNames,
                            const std::vector<TVLMVariant>& Values, bool Flag) override;
  // The map's record total (shared, no transaction, no read lock), else the cached count.
  // Asked outside every frame of this object (the core asks it directly), a shared table reads
  // its map from the file first.
  uint64_t InternalGetRecordCount() override;
  // InternalGetRecordCount() == 0 without taking the table's lock again (the caller holds it).
  bool IsEmptyUnderTableLock() override;
  // 1-based record numbers in file order. Set: 10580 beyond the last record.
  void InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TVLMCursor* Cursor) override;
  uint64_t GetBitmapSize(int32_t SessionID) override;
  int64_t GetBitmapRecNoByRecordID(const TVLMRecordID& RecordID) override;
  TVLMRecordID GetRecordIDByBitmapRecNo(int64_t RecNo) override;
  TVLMLocalBLOBStream* InternalCreateBlobStream(TVLMCursor* Cursor, bool FromRecordBuffer,
                                                int32_t FieldNo,
                                                TVLMBLOBOpenMode OpenMode) override;
  // A stored value (the slot refers to it) is read straight into Buffer when it is stored as it
  // is (the bytes a read-only stream would hold); any other through a stream as the base reads.
  int64_t InternalReadBLOB(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* Buffer,
                           int64_t Capacity) override;
  // Releases the field's block only when the buffer owns it (tag modified); a not-modified slot
  // refers to the stored value. The null flag is set in both cases.
  void ClearBLOBFieldInRecordBuffer(uint8_t* Buffer, int32_t FieldNo) override;
  int64_t LastAutoincValue(int32_t FieldNo, TVLMBaseSession* Session) override;
  void SetLastAutoincValue(int64_t Value, int32_t FieldNo, TVLMCursor* Cursor) override;

  // ---- Insert runs (VLMDiskTableRecords.cpp) -------------------------------------------------
  // A run of inserts by one cursor (a copy's rows into its new table): BeginInsertRun takes the
  // record write's begin of an insert once, and each insert by that cursor until EndInsertRun
  // runs inside it without a begin and an end of its own. Begun only where that is the same as
  // a begin and an end around each insert: inside a transaction of the cursor's session on a
  // table held exclusively, with no write under way (a begin then takes no lock, the
  // transaction holding the table; reads neither the page map nor the most-updated data from
  // the file; and looks at the header as of the transaction's hold, the same for every insert).
  // False, and nothing begun, otherwise or with a run under way: each insert then takes its
  // own. Other writes meanwhile take their own. The run's inserts fill the table's pages in
  // order (the record manager's fill mode: no search for room on earlier pages). Failure: the
  // begin's (nothing begun).
  bool BeginInsertRun(TVLMCursor* Cursor) override;
  // Ends the run begun for Cursor (nothing when none): the record write's end of an insert,
  // Completed as given (its failure then passes on). Requires: called before anything but the
  // run's inserts uses the table (an event handler, an index build, a commit).
  void EndInsertRun(TVLMCursor* Cursor, bool Completed) override;
  bool InInsertRun(const TVLMCursor* Cursor) const {
    return Cursor != nullptr && FInsertRun == Cursor;
  }

  // ---- Record-write hooks of the core's skeleton ----------------------------------------------
  TVLMRecordWriteCodes RecordWriteCodes() const override { return kVLMDiskRecordWriteCodes; }
  // An insert of the cursor of the insert run under way (BeginInsertRun) runs in the run's
  // begin: its own begin and end do nothing.
  void BeginRecordWrite(TVLMCursor* Cursor, TVLMRecordWriteKind Kind) override;
  void EndRecordWrite(TVLMCursor* Cursor, TVLMRecordWriteKind Kind, bool Completed) override;
  void ApplyRecordWriteChanges(int32_t SessionID) override;
  void CancelRecordWriteChanges(int32_t SessionID, const TVLMIndexRoots& Roots) noexcept override;
  void UndoAddedRecord(const TVLMRecordID& RecordID, int32_t SessionID) override;
  void ReleaseDeletedRecordBLOBValues(TVLMCursor* Cursor, std::vector<uint8_t>& Stored) override;

  // ---- Table locks, transactions, synchronisation (TVLMDiskTableTransactions) -----------------
  void LockTableForRead(int32_t SessionID) override;
  void UnlockTableForRead(int32_t SessionID) override;
  bool TryToLockTableS() override;
  bool TryToUnlockTableS() override;
  bool TryToLockTableIRW() override;
  bool TryToUnlockTableIRW() override;
  bool TryToLockTableRW() override;
  bool TryToUnlockTableRW() override;
  bool TryToLockTableX() override;
  bool TryToUnlockTableX() override;
  bool TryToLockTableIS() override;
  bool TryToUnlockTableIS() override;
  void StartTransaction(int32_t SessionID) override;
  void Commit(int32_t SessionID) override;
  void Rollback(int32_t SessionID) override;
  void SetActiveTransaction(int32_t SessionID) override;
  bool IsSynchronizationRequired(uint32_t State) override;

  TVLMDiskTableLocks& Locks() { return *FLocks; }
  TVLMDiskTableTransactions& Transactions() { return *FTransactions; }
  TVLMDiskRecordManager* DiskRecordManager() const;
  TVLMDiskDatabaseData& DiskDatabaseData() const { return *FDiskDatabaseData; }

 private:
  friend class TVLMDiskTableReadFrame;

  TVLMDiskPageManager& DiskPageManager() const;
  // The managers of the open table, from the stored definitions (or the kept ones, below).
  void InternalOpenTable();
  // Frees the managers; KeepMetadata: the field, constraint and sequence managers are kept for
  // the next open instead (FKeptMetadata) when their metadata is still what the file holds
  // (MetadataReadCurrent, the generation), and the index manager with them when it holds
  // nothing but the most-updated data it loaded (IndexManagerKeepable).
  void InternalCloseTable(bool KeepMetadata = false) noexcept;
  // Moves the kept managers back when the table's item is the one they were read for, no
  // metadata was written or read by this object since (the generation), and at `now`, the
  // open's look at the file (taken under the table's lock before anything of the table is
  // read), the metadata is still what was read (MetadataReadCurrent); false otherwise. The
  // kept index manager comes back too on the same page cache (FMostUpdatedLoaded then set):
  // with its look in FMostUpdatedRead while the look has not moved at all since it was in step
  // with the file, else with no look, so that the open's read compares its data with the
  // file's and loads the file's where they differ. Either way nothing stays kept.
  bool TakeKeptMetadata(const TVLMFileReadMemo& now);
  // Whether metadata read at `read` is what the file holds at `now` (same session): the look
  // has not moved, or only this page cache's own commits moved the file's state since (the
  // cache's IsStampCurrent: no other writer committed in between). This object writes every
  // change of its table's metadata in this process and moves the generation when it does, so
  // the caller checks the generation too.
  bool MetadataReadCurrent(const TVLMFileReadMemo& read, const TVLMFileReadMemo& now) const;
  // The has-BLOB flag from the field manager's definitions.
  void NoteBLOBFields();
  // The table kept open for a transaction that has ended on it now (no session active), with
  // still no cursor: closed as its last cursor's close would have.
  void CloseKeptTable() noexcept;
  // Deletes the table of the item copy: the X lock (session -2), the managers built, the core's
  // foreign-key part, the item removed under the table-list lock byte, then the indexes, rows
  // and files freed with session -2. Requires: the database data's lock is held and the table's
  // critical section is not (the foreign-key part opens other tables).
  void InternalDeleteTable(TVLMBaseSession* Session, bool IgnoreForeignKeys);
  // The first open of the table: the item looked up and the cursor's table lock taken, at once
  // under the table-list lock byte or, when that attempt is refused, waited for and the item
  // looked up again (see the header comment).
  void LockAndLookUpForOpen(const std::string& tableName, TVLMLockType kind, int32_t code);
  // The table's item, read under the table-list lock byte; false when it is not listed.
  bool LookUpItem(const std::string& tableName, TVLMTableListItem& item);
  // The item looked up and, when listed, one attempt at the table lock made before the byte is
  // let go; true when the lock was granted (FItem is then the listed item). Raises 10797 when
  // the table is not listed.
  bool LookUpAndLockAtOnce(const std::string& tableName, TVLMLockType kind);
  // Loads the most-updated data from the file when its bytes differ from the last loaded or
  // written ones (a shared table outside a transaction, with indexes). True when it looked (the
  // managers then hold what the file holds, FMostUpdatedRead the look).
  bool RefreshMostUpdatedData(int32_t SessionID);
  // Makes the table's sequences cover the autoincrement values of a record being stored
  // (Buffer, the write's record buffer): a sequence whose last value is short of the record's
  // value (above it for a negative increment) takes that value, so that no stored value is
  // issued again. Cycled sequences are left alone. A shared table without indexes, outside a
  // transaction, reads its most-updated data first (a table with indexes read it when the write
  // began; inside a transaction the sequences in memory are at or ahead of the file's). True
  // when a sequence moved: the caller writes the most-updated data.
  bool AdvanceSequencesToRecord(const uint8_t* Buffer, int32_t SessionID);
  // Whether the table is shared, with no transaction and no read lock on it.
  bool ReadsFromFile() const;
  // Raises the database's object-ID generator to the highest ID the definitions hold.
  void RaiseLoadedObjectIds();
  // The most-updated stream of the managers (AppendMostUpdatedBytes), put into
  // FMostUpdatedScratch: its bytes and their count, valid until the next call.
  std::pair<const uint8_t*, size_t> MostUpdatedBytes();
  void LoadMostUpdatedBytes(const uint8_t* Data, int32_t Size);
  // The session's transaction object (nil outside a transaction).
  static bool InTransaction(TVLMCursor* Cursor);
  void StartTableModificationIfNeeded(TVLMCursor* Cursor);
  // Raises kReadOnlyWriteCode "Error - database is in read only mode" when the file is open
  // read only (it may not be written): every write and definition change asks first, so that
  // it is refused before anything changes, not when its pages are written.
  void RefuseWriteIfReadOnly() const;
  // Whether the stored record of the cursor's record ID is the one in the cursor's buffer, or
  // the one this process last wrote there (or removed: TVLMDiskRecordManager::
  // StoredRowWrittenHere), so that cursors of one process keep the statuses every engine gives
  // them; otherwise another process changed it since the cursor read it, and the cursor's status
  // and text say how (ForEdit: the update's texts, else the delete's). Read under an S frame of
  // its own.
  bool StoredRecordAsRead(TVLMCursor* Cursor, int32_t Session, bool ForEdit);
  // Apply: the temporary indexes' changes, then the page cache's (and a flush when asked); with
  // Unsynced, the page cache's as an unsynced commit (TVLMDiskPageManager::ApplyChangesUnsynced).
  void ApplySession(int32_t SessionID, bool Flush = false, bool Unsynced = false);
  // A definition change of the open table stored: (with MostUpdatedData, the most-updated data,)
  // the metadata, then the session's changes applied. When that fails the session's changes are
  // cancelled and the definitions read again from the file before the error passes on.
  void StoreDefinitionChanges(int32_t SessionID, bool MostUpdatedData);
  // The session's record (U) lock moved to Target: nothing when it holds Target already, else
  // the lock on another record released and Target's taken (Code when refused). WriteStep: the
  // lock lasts one write step of a session whose transaction holds the table for writing (a
  // delete's), and is taken without a byte of the lock file
  // (TVLMTableLocksManager::LockRecordForWriteStep).
  void MoveRecordLock(int32_t Session, const TVLMRecordID& Target, int32_t Code,
                      bool WriteStep = false);
  // The session's record lock released, when it holds one (Code when refused).
  void ReleaseRecordLock(int32_t Session, int32_t Code);
  // A bulk write of the cursor's visible records: Body runs (given the table's lock, which it
  // may leave, and the session) under the RW lock outside a transaction (LockCode /
  // UnlockCode), a read lock and the session's map; then the map is kept, the most-updated data
  // written when a root changed, the session applied. A failure outside a transaction cancels
  // the session's changes and reads the map and most-updated data again.
  void BulkRecordWrite(TVLMCursor* Cursor, int32_t LockCode, int32_t UnlockCode,
                       const std::function<void(TVLMTableDataLock&, int32_t)>& Body);

  TVLMDiskDatabaseData* FDiskDatabaseData;
  TVLMLockParams FLockParams;
  int32_t FRandomSearchRetryCount;
  bool FOpened = false;
  // Open with no cursor: the last one closed while a transaction was active on the table
  // (CloseTable); closed when that transaction ends (CloseKeptTable).
  bool FKeptForTransaction = false;
  TVLMTableListItem FItem;
  // The session that opened the table exclusively (-1: none).
  int32_t FExclusiveSessionID = -1;
  std::unique_ptr<TVLMTableMetadataFile> FMetadataFile;
  std::unique_ptr<TVLMTableMostUpdatedFile> FMostUpdatedFile;
  std::unique_ptr<TVLMDiskTableLocks> FLocks;
  std::unique_ptr<TVLMDiskTableTransactions> FTransactions;
  // Where MostUpdatedBytes puts the bytes: it keeps its room from one call to the next (a
  // single-row insert outside a transaction asks for them two or three times).
  std::vector<uint8_t> FMostUpdatedScratch;

  // The cursor of the insert run under way (BeginInsertRun), or nil.
  const TVLMCursor* FInsertRun = nullptr;
  // The state of the write under way (set by BeginRecordWrite).
  // A write's header snapshot, made in one of FSnapshotSlots: ended (the slot emptied) when
  // this ends or is reset. Moves with the write's state.
  class TSnapshotInSlot {
   public:
    TSnapshotInSlot() = default;
    TSnapshotInSlot(TSnapshotInSlot&& other) noexcept : FSlot(std::exchange(other.FSlot, nullptr)) {}
    TSnapshotInSlot& operator=(TSnapshotInSlot&& other) noexcept {
      if (this != &other) {
        reset();
        FSlot = std::exchange(other.FSlot, nullptr);
      }
      return *this;
    }
    ~TSnapshotInSlot() { reset(); }
    // The snapshot made in `slot` (empty, outliving this) with `args`.
    template <typename... TArgs>
    void Emplace(std::optional<TVLMHeaderSnapshot>& slot, TArgs&&... args) {
      reset();
      slot.emplace(std::forward<TArgs>(args)...);
      FSlot = &slot;
    }
    void reset() noexcept {
      if (FSlot != nullptr) FSlot->reset();
      FSlot = nullptr;
    }

   private:
    std::optional<TVLMHeaderSnapshot>* FSlot = nullptr;
  };
  struct TWriteState {
    TVLMRecordWriteKind Kind = TVLMRecordWriteKind::Insert;
    bool InTransaction = false;
    bool LockedRW = false;
    bool LockedRecord = false;
    bool Begun = false;      // BeginRecordWrite got through (the roots and the map are kept)
    bool Applied = false;
    bool Cancelled = false;  // the write's page changes were cancelled
    TVLMRecordID Record{0, 0};
    const uint8_t* Buffer = nullptr;  // the record stored (insert, update)
    // The cursor that writes, and its record buffer when the write began.
    const TVLMCursor* Cursor = nullptr;
    const uint8_t* CursorBuffer = nullptr;
    TVLMIndexRoots Roots;
    std::unique_ptr<TVLMPFSMapState> Map;
    int64_t CachedRecordCount = 0;
    // The write's refresh looked at the most-updated data (RefreshMostUpdatedData): the
    // managers were in step with the file when the write began.
    bool MostUpdatedChecked = false;
    // The look taken right after the write's commit outside every transaction, under its RW
    // lock. The page map in memory is then what the file holds (the write wrote it), and so is
    // the most-updated data when it was checked as the write began and changed since only by
    // this write, which wrote it: EndRecordWrite keeps the look as the memo of each (while
    // nothing forgot it since) for the next draw, read or write of the table.
    TVLMFileReadMemo After;
    // While the write holds the table (RW, or IRW in a transaction): one header look serves it,
    // and every look since the session's hold began (a transaction's, or the post's around its
    // constraint checks) serves it too.
    TSnapshotInSlot Snapshot;
  };
  // Room for the header snapshots of the writes under way, one a depth of nesting (made when a
  // write first reaches that depth, kept for this object's life: a snapshot is linked by its
  // address while it lasts). Declared before FWrites, which refer to them and go first.
  std::vector<std::unique_ptr<std::optional<TVLMHeaderSnapshot>>> FSnapshotSlots;
  std::vector<TWriteState> FWrites;  // nested writes (foreign-key actions on the same table)
  // Whether a move of Cursor is the delete's step to its record's neighbour: the innermost write
  // is the cursor's delete, begun (the table held for writing, the record as read), and the
  // cursor, still on that record, reads into another buffer than its own (the skeleton's
  // scratch buffer: only the neighbour's ID is wanted, VLMTableDataWrites.cpp).
  bool IsDeleteNeighbourStep(const TVLMCursor* Cursor) const;
  // The posts under way whose hold took the session's RW lock: cursor and session.
  std::vector<std::pair<const TVLMCursor*, int32_t>> FPostHolds;
  // The managers hold most-updated data loaded from or written to the file.
  bool FMostUpdatedLoaded = false;
  // The last look at the most-updated data that found the managers' in step with the file.
  TVLMFileReadMemo FMostUpdatedRead;
  // The look at the file the managers' metadata (field and constraint definitions) was read at.
  TVLMFileReadMemo FMetadataRead;
  // Moved on by every read and write of the metadata (under the table data's lock); the value
  // after the read the managers hold (FMetadataRead). A write since that read leaves them apart.
  uint64_t FMetadataGeneration = 0;
  uint64_t FMetadataReadGeneration = 0;
  // Metadata kept over a close, so that a table closed and opened again (a prepared statement
  // run again: its table is closed between the runs) reads its definitions once. The field,
  // constraint and sequence managers of the last close, the item and the look at the file
  // their metadata was read at, and the generation of that read. Kept only when no metadata
  // was written since the read (the generation) and the file holds it still at the close's
  // look (MetadataReadCurrent: the look unmoved, or moved only by this cache's own commits,
  // none of which wrote this table's metadata); taken back only under the same conditions at
  // the open's look, with the same item. A change of the definitions in memory that is not
  // written is not told apart (as before: no page moves for it).
  // The most-updated data (the sequences' values, the index definitions and their roots) is
  // kept with them in the index manager that holds it (no index open, no temporary index or
  // page, nothing deferred) and taken back on the same page cache. It is trusted as it stands
  // only at the look it was last in step with the file (FMostUpdatedRead, kept with it, the
  // same as the open's); at any other look the open reads the file's most-updated data and
  // compares the bytes with what the kept managers would write, loading the file's where they
  // differ, as a read lock of an open table does. Nothing kept holds a lock, a page or an open
  // index.
  struct TKeptMetadata {
    std::unique_ptr<TVLMBaseFieldManager> FieldManager;
    std::unique_ptr<TVLMBaseConstraintManager> ConstraintManager;
    std::unique_ptr<TVLMBaseSequenceManager> SequenceManager;
    TVLMTableListItem Item;
    TVLMFileReadMemo Read;
    uint64_t Generation = 0;
    std::unique_ptr<TVLMBaseIndexManager> IndexManager;  // nil: the most-updated data not kept
    TVLMFileReadMemo MostUpdatedRead;
    const TVLMPageManager* Pages = nullptr;  // the page cache the index manager works on
  };
  TKeptMetadata FKeptMetadata;
  // Whether the index manager holds nothing but its definitions that the file holds too: no
  // temporary page manager, no deferred index, no temporary definition.
  bool IndexManagerKeepable() const;
  // Forgets both memos of reads from the file: the kept data is about to change in memory.
  // The basis of reads without a lock goes with them.
  void ForgetFileReads() {
    FMostUpdatedRead.Forget();
    FTransactions->ForgetMapRead();
    FUnlockedBasis.Valid = false;
  }
  // Reads without the S lock (VLMDiskTableRecords.cpp, "Reads without a lock"): what the last
  // read under the S lock left in memory, valid for a read that finds, once it is done, no
  // journal beside the file, the file's change counter at State and the page cache's change
  // stamp at Stamp.
  struct TUnlockedReadBasis {
    bool Valid = false;
    uint32_t State = 0;  // the change counter the S-locked read saw
    uint64_t Stamp = 0;  // the page cache's change stamp then
    uint64_t Epoch = 0;  // the header epoch its header snapshot began at
  };
  TUnlockedReadBasis FUnlockedBasis;
  // Runs Read (a read of the core's for the cursor, under the table's lock) without taking the
  // S lock, when the basis allows it, and checks afterwards that no commit (of any process or
  // session) can have touched what it read: true then (Read's exception, if any, passed on).
  // False when it could not be tried or the check failed: the cursor's position is put back, the
  // memos of reads are forgotten, and the caller reads under the S lock.
  template <class TRead>
  bool ReadWithoutLock(TVLMCursor* Cursor, int32_t Session, TRead&& Read);
  // The check after a read without a lock (see ReadWithoutLock); readFromFile: some page was
  // read from the file meanwhile (the journal is looked for only then).
  bool UnlockedReadStillValid(bool readFromFile);
  // Notes the basis, under an S lock that holds the table since the header epoch Epoch, for a
  // read of a shared table outside transactions that left the map and most-updated data as of
  // the S lock.
  void NoteUnlockedReadBasis(uint64_t Epoch);
  // Whether the session holds the table for writing (its IRW, RW or X lock) and, when it does,
  // the header epoch at which that hold began; asked on every record read. The answer is kept
  // while the process's locks have not changed (TVLMTableLocksManager::Changes). Requires: the
  // table's lock (TVLMTableDataLock) held.
  bool SessionWriteHoldEpoch(int32_t Session, uint64_t& Epoch);
  struct TWriteHoldMemo {
    bool Valid = false;
    const TVLMTableLocksManager* Manager = nullptr;
    uint64_t Changes = 0;  // TVLMTableLocksManager::Changes when the answer was taken
    int32_t Session = 0;
    bool Held = false;
    uint64_t Epoch = 0;
  };
  TWriteHoldMemo FWriteHoldMemo;
  // InternalGetRecordCount's count before it is bounded below by 0. Requires: the table's lock.
  int64_t RecordCountUnderTableLock();
  // Read frames under way: while one is (or a write), the map in memory is the one to use.
  int32_t FReadFrames = 0;
  // While read locks hold the table (outside transactions, shared): the header epoch at which
  // the first one's S lock was taken. Every operation under them reads with a header snapshot
  // begun then (the S lock keeps other processes from committing to the table meanwhile).
  bool FReadLockEpochKnown = false;
  uint64_t FReadLockEpoch = 0;
  // Begins `snapshot` at the read locks' epoch when they hold the table for reads from the file;
  // false (nothing begun) otherwise.
  bool BeginReadLockSnapshot(std::optional<TVLMHeaderSnapshot>& snapshot);
  // The read locks each session holds on the table (LockTableForRead less UnlockTableForRead):
  // an operation of a session that holds one runs under its S lock and takes no lock of its own.
  std::vector<std::pair<int32_t, int32_t>> FSessionReadLocks;
  bool SessionHoldsReadLock(int32_t Session) const;
  void CountSessionReadLock(int32_t Session, int32_t Delta);
  // The stored bytes of the BLOB value read last (InternalCreateBlobStream, InternalReadBLOB),
  // kept so that a scan that reads a value per row does not allocate per row: the value block is
  // its first FBLOBReadSize bytes (the block only grows, so that a read fills nothing first).
  std::vector<uint8_t> FBLOBReadBlock;
  size_t FBLOBReadSize = 0;
  // Field FieldNo when Cursor's record buffer refers to its stored value (a BLOB field neither
  // null nor modified there); nil otherwise (no buffer, a bad number).
  const TVLMFieldDef* StoredBLOBField(TVLMCursor* Cursor, int32_t FieldNo);
  // Reads the stored value that Cursor's record buffer refers to for Field (field FieldNo) into
  // FBLOBReadBlock (as a value block: VLMBLOBValues.h; FBLOBReadSize its size), under the locks a
  // record read takes, once
  // the row is known to be as the buffer holds it (CheckBLOBRowAsRead); its descriptor.
  // Requires: the table's lock; StoredBLOBField gave Field. Failure: 10420 for a block size of
  // 0; CheckBLOBRowAsRead's refusals; the read's and VLMStoredBLOBDescriptor's errors.
  TVLMBLOBDescriptor ReadStoredBLOB(TVLMCursor* Cursor, int32_t FieldNo, const TVLMFieldDef& Field);
  // BLOB values of a row read before (VLMDiskTableRecords.cpp): which state of the table a read
  // saw. FromFile: the read looked at the file's change counter (State); Stamp: the page cache's
  // change stamp, which moves with every page change of this process and every new counter seen.
  struct TReadVersion {
    bool FromFile = false;
    uint32_t State = 0;
    uint64_t Stamp = 0;
    bool operator==(const TReadVersion&) const = default;
  };
  // The version the read under way sees. Requires: inside a read's frame (or a read without a
  // lock), under the table's lock.
  TReadVersion CurrentReadVersion();
  // What GetRecordBuffer last read into a record buffer, for the last kBufferReadsKept buffers
  // (a dataset's window of records is far smaller: its buffers keep their addresses as they
  // move through it).
  struct TBufferRead {
    const uint8_t* Buffer = nullptr;
    TVLMRecordID RecordID{0, 0};
    uint64_t Slots = 0;  // BLOBSlotsHash of the buffer as read
    TReadVersion Version;
  };
  static constexpr size_t kBufferReadsKept = 256;
  std::array<TBufferRead, kBufferReadsKept> FBufferReads{};
  size_t FNextBufferRead = 0;
  size_t FLastBufferRead = 0;
  // The entry of Buffer, or nil.
  TBufferRead* FindBufferRead(const uint8_t* Buffer);
  // A hash of the BLOB slots (null flags included) of Buffer.
  uint64_t BLOBSlotsHash(const uint8_t* Buffer);
  // The BLOB fields (slot and null flag places) of the field definitions FBLOBSlotFields was made
  // of (their object and count, as the record manager's row decoding keys its own).
  struct TBLOBSlotFields {
    // A BLOB field's slot offset, and its null flag's byte and mask in the buffer.
    struct TSlot {
      int32_t Offset;
      int32_t NullByte;
      uint8_t NullMask;
    };
    const TVLMFieldDefs* Fields = nullptr;
    int32_t Count = -1;
    std::vector<TSlot> Slots;
  };
  TBLOBSlotFields FBLOBSlotFields;
  // Notes that Cursor's record buffer holds its current record as read at Version.
  void NoteBufferRead(TVLMCursor* Cursor, const TReadVersion& Version);
  // Raises unless the row that Cursor's record buffer holds still refers to the stored value
  // its slot for Field names, with every other value as the buffer holds it (or, while the
  // session holds the row's record lock, whatever the buffer's other values): then the value's
  // bytes and the buffer are of one stored version of the row. Nothing is read when the buffer
  // was read at the version the read under way sees. Failure: 10634 "Error updating record -
  // record was modified by other process" (the row changed), 10635 "Error loading record -
  // record is deleted. ..." (the row is gone); the row read's errors.
  // Requires: as CurrentReadVersion.
  void CheckBLOBRowAsRead(TVLMCursor* Cursor, int32_t Session, int32_t FieldNo,
                          const TVLMFieldDef& Field);
  // The stored row read by CheckBLOBRowAsRead (kept between reads).
  std::vector<uint8_t> FBLOBRowCheck;
  // The value in FBLOBReadBlock, of Descriptor, is its first UncompressedSize stored bytes (not
  // compressed, sizes that fit, small enough to hold in memory).
  bool StoredBLOBIsItsBytes(const TVLMBLOBDescriptor& Descriptor) const;
  // A stream over a copy of the value in FBLOBReadBlock, of Descriptor, for field FieldNo.
  TVLMLocalBLOBStream* StreamOverStoredBLOB(TVLMCursor* Cursor, int32_t FieldNo,
                                            const TVLMBLOBDescriptor& Descriptor,
                                            TVLMBLOBOpenMode OpenMode);
};
