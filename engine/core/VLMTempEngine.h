// The temporary engine: the "TEMP" database, whose tables hold the intermediate and result tables
// of SQL queries and the tables a component declares temporary. Records are append-only and
// live in memory up to a limit, then in a spill file (TVLMTemporaryRecordManager,
// VLMTempEngineRecords.h); BLOB values go to one BLOB file per table; indexes are B-tree
// indexes on the table's own temporary page manager (VLMTempPageManager.h). Nothing survives
// the process.
//
// Exactly one TVLMTemporaryDatabaseData exists while the engine is started: the start-up creates
// it in DBDataList (VLMDBDataList.h) next to the "MEMORY" one, and the shut-down frees it, and
// with it every temporary table.
//
// Dependencies, given to the database data and handed on to every table it creates: the file
// system in which the spill, BLOB and page files are made (temporary files, deleted when
// closed), and the free-memory figure (a function; VLMSystemFreeMemory by default, and for an
// empty function) from which each record manager and page manager computes its memory limit
// once, when it is made.
//
// BLOB file of a table: in memory while it holds at most a tenth of the free memory (the figure
// asked when the file is made, saturated as VLMSaturatedFreeMemory) and at most
// kVLMTempBlobMemoryCap bytes, then a temporary file of the file system (VLMSpillFile.h), so that
// a result with a few BLOB values makes no file. Every BLOB value written is appended as an entry
// and never removed:
//   offset  size  field
//   0       4     block count of the compressed chain, u32
//   4       8     uncompressed size, int64
//   12      8     stored length S, int64
//   20      S     the stored bytes: the compressed block chain (VLMBLOBStream.h), or the raw
//                 bytes for acaNone
// A BLOB field's 8-byte slot in a record buffer holds the file position P of its entry head, in
// the two parts of the slot that the shared slot layout (VLMBLOBValues.h) does not give to the
// modified tag, so that the tag operations of the table data base never change it:
//   slot offset  size  content
//   0            4     P's low 32 bits, u32
//   4            2     the modified tag (not used by this engine; left as it is)
//   6            2     P's high 16 bits, u16
// Reading an entry trusts nothing: P + 20 and P + 20 + S must lie within the file, the sizes
// must not be negative, and the chain is checked by the compressed stream when it opens.
//
// Table stream form (SaveTableToStream / LoadTableFromStream), the parts back to back: the field
// manager's stream form (VLMFieldManager.h), the index manager's (the index definitions, then
// the page manager's, VLMIndexManager.h), the record manager's (VLMTempEngineRecords.h), then
//   size  field                                                        write / read
//   8     BLOB file length B, int64                                    11194 / 11195
//   B     the BLOB file's bytes                                        11194 / 11195
// The stream is left at its end. Loading checks B against the stream's remaining bytes before it
// copies anything, and replaces the table (managers, page manager, BLOB file, name) only when
// the whole form was read: after a failure the table is as before.
//
// Lock order as in VLMDatabaseData.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTempEngineRecords.h"
#include "engine/core/VLMTempPageManager.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

// The codes of the record writes' refusals (missing record manager or record buffer); updates
// and deletes never raise them (the table holds query results).
inline constexpr TVLMRecordWriteCodes kVLMTemporaryRecordWriteCodes{
    10134, 10135,  // insert
    10134, 10135,  // update
    10134, 10135,  // delete
};
// The prefix of the name a table takes when it is loaded from a stream.
inline constexpr char kVLMTemporaryTableNamePrefix[] = "TEMPORARY_TABLE_";
// Codes: a loaded record size that a record page cannot hold (ErrorLDamagedData).
inline constexpr int32_t kVLMCodeTempLoadRecordSize = 11964;
inline constexpr int32_t kVLMTempRecordsPerPage = 1000;
inline constexpr int32_t kVLMTempGrowthStep = 10;

// Offsets of a BLOB file entry head, and of the position in a BLOB field's slot.
inline constexpr int32_t kVLMTempBlobBlockCountOffset = 0;
inline constexpr int32_t kVLMTempBlobUncompressedSizeOffset = 4;
inline constexpr int32_t kVLMTempBlobStoredLengthOffset = 12;
inline constexpr int32_t kVLMTempBlobHeadSize = 20;
inline constexpr int32_t kVLMTempBlobSlotLowOffset = 0;
inline constexpr int32_t kVLMTempBlobSlotHighOffset = 6;
// The first BLOB file position that a slot cannot hold.
inline constexpr int64_t kVLMTempBlobMaxPosition = int64_t{1} << 48;
// The most bytes a table's BLOB file keeps in memory before it moves to a temporary file.
inline constexpr int64_t kVLMTempBlobMemoryCap = int64_t{4} << 20;

// The BLOB file position held in a slot, and the slot's parts for a position.
int64_t VLMTempBlobSlotPosition(const uint8_t* Slot);
void VLMTempSetBlobSlotPosition(uint8_t* Slot, int64_t Position);

class TVLMTemporaryDatabaseData : public TVLMDatabaseData {
 public:
  // Named "TEMP". FileSystem must outlive the object and its tables.
  explicit TVLMTemporaryDatabaseData(TVLMRandomGenerator random = {},
                                     TFileSystem& FileSystem = PosixFileSystem(),
                                     TVLMFreeMemoryFunction FreeMemory = VLMSystemFreeMemory);
  const char* ClassName() const override { return "TVLMTemporaryDatabaseData"; }

  // One per process, found by its name; no transactions; its tables are its table data
  // objects; nothing stored to repair.
  TVLMEngineKind EngineKind() const override { return TVLMEngineKind::Temporary; }
  bool IsBuiltIn() const override { return true; }
  bool SupportsTransactions() const override { return false; }
  bool ListsEveryTable() const override { return true; }
  bool TablesCanNeedRepair() const override { return false; }

  // A TVLMTemporaryTableData named after the request's table (1000 records per page, growth
  // step 10, this object's file system and free-memory figure), appended to the table-data list
  // under the lock. The database data owns it.
  TVLMTableData* CreateTableData(const TVLMTableDataRequest& Request) override;

  TFileSystem& FileSystem() const { return *FFileSystem; }
  const TVLMFreeMemoryFunction& FreeMemory() const { return FFreeMemory; }

 private:
  TFileSystem* FFileSystem;
  TVLMFreeMemoryFunction FFreeMemory;
};

class TVLMTemporaryTableData : public TVLMTableData {
 public:
  // Not in-memory, temporary. Makes the table's temporary page manager on FileSystem (which
  // must outlive the object) with the free-memory figure. The creator names the object and
  // appends it to the database data's list; the object must come from new, because DeleteTable
  // and CloseTable free it.
  TVLMTemporaryTableData(TVLMDatabaseData* DatabaseData, TFileSystem& FileSystem,
                         TVLMFreeMemoryFunction FreeMemory,
                         int32_t RecordsPerPage = kVLMTempRecordsPerPage,
                         int32_t GrowthStep = kVLMTempGrowthStep);
  // Empties the table (records, BLOB file) and drops every index, then frees the managers and
  // the page manager. Never throws.
  ~TVLMTemporaryTableData() override;
  const char* ClassName() const override { return "TVLMTemporaryTableData"; }
  // Record IDs are 48-bit numbers (rioTemporary); a bitmap lists every visible record at once.
  TVLMEngineKind EngineKind() const override { return TVLMEngineKind::Temporary; }
  TVLMRecordIDOrder RecordIDOrder() const override { return rioTemporary; }
  bool ListsRecordsOnDemand() const override { return false; }
  bool NewRecordsComeLast() const override { return true; }

  TVLMPageManager* GetPageManager() override { return FPageManager.get(); }
  // Replaces the record manager by a TVLMTemporaryRecordManager for RecordSize bytes.
  // Failure: 10124 for a RecordSize of 0 or below (the old manager is gone then).
  void CreateRecordManager(int32_t RecordSize) override;

  // Creates the table's managers. Refusals before anything is built: 10132 for no fields; 11426
  // for any foreign key (ctFK or ctFKAction) among ConstraintDefs; the base's definition checks.
  // Then the sequence, field, index and constraint managers, the sequences, the record manager,
  // the cursor's layout (InitCursor, when Cursor is not nil) and, for a table with BLOB fields,
  // a new empty BLOB file. IndexDefs and ConstraintDefs may be nil (none).
  void CreateTable(TVLMCursor* Cursor, TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                   TVLMConstraintDefs* ConstraintDefs) override;
  // The base's checks and deletion; then, when the table has indexes, every index is dropped
  // and the page changes applied for the session's ID (-2 without a session; index pages that
  // cannot be walked are left to go with the table's page store); then the object
  // frees itself (and leaves its database's list) unless IgnoreOpen is set and cursors still
  // have it open. The caller must not touch the object afterwards unless it knows it stays.
  void DeleteTable(TVLMBaseSession* Session, bool IgnoreForeignKeys, bool IgnoreOpen) override;
  // The base's emptying (its open check first: nothing changes when it refuses); then the BLOB
  // file is deleted with every value in it, the records go, a table with BLOB fields gets a new
  // empty BLOB file (it stays in use: later values go there), and the page changes are applied
  // for session -2 and, with a cursor, for the cursor's session. Failure: 10145 when the new
  // BLOB file cannot be made (the table is empty then, without a BLOB file).
  void EmptyTable(TVLMCursor* Cursor) override;
  // The base's open check (10152), then the stream form above. The table takes a fresh name
  // "TEMPORARY_TABLE_<n>" that no table of the database has. What was read is checked as a
  // whole before it is taken (VLMCheckLoadedTable, VLMTableLoadCheck.h). Failure: the parts'
  // read codes; 11333 (the field's name) for a BLOB field with block size 0; 11963 / 11964
  // (ErrorLDamagedData, "record size") for fields too large for a record or a record page; the
  // check's codes; the table is as before.
  void LoadTableFromStream(TVLMCursor* Cursor, TStream& Stream) override;
  // The base's open check (10153), then the stream form above. The compression arguments are
  // not used. Failure: the parts' write codes.
  void SaveTableToStream(TVLMCursor* Cursor, TStream& Stream,
                         TVLMCompressionAlgorithm CompressionAlgorithm, uint8_t CompressionLevel,
                         int32_t CompressionMode) override;
  // The base's close; when no cursor is left and the closing cursor's FKeepTable is clear, the
  // table is deleted for the cursor's session (foreign keys ignored, open cursors not) and
  // freed: the caller must not touch it afterwards.
  void CloseTable(TVLMCursor* Cursor) override;
  // Under the table lock: the base's AddIndex, then the page changes applied for the cursor's
  // session.
  void AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) override;
  // ---- Deferred indexes: a bulk fill ------------------------------------------------------
  // A table that is filled completely before anyone reads it by an index (a query's ordered
  // result) may leave its indexes alone while the records arrive and build them once at the
  // end. DeferIndexes starts that, under the lock, when the table is empty and has indexes,
  // none of them unique or primary (no insert then looks an entry up); it answers whether it
  // did. While deferred, an insert stores the record only. Requires: nobody reads the table by
  // an index, nor updates or deletes, until BuildDeferredIndexes.
  bool DeferIndexes();
  // Ends the deferral: every index is built over every record by one sorted build (the keys
  // sorted stably, the tree written bottom-up), so equal keys stand in record order, which is
  // the order of the inserts; the page changes are applied for the cursor's session. Nothing
  // when not deferred.
  // Failure: the index manager's and the page manager's; the deferral ends all the same (the
  // indexes are then unusable: the caller drops the table).
  void BuildDeferredIndexes(TVLMCursor* Cursor);
  bool IndexesDeferred() const { return FIndexesDeferred; }

  // ---- Bulk append: a query's kept records -------------------------------------------------
  // Stores Count records, record Order[i] of Records (the buffer at Records + Order[i] *
  // RecordSize, a cursor's record buffer: its first RecordSize() bytes of the record manager
  // are the record) the i-th, as Count posted inserts of those buffers through Cursor would
  // store them one after another (the insert's constraint check, then InsertRecord), under one
  // hold of the table's lock. Only for a table with no index, no constraint and no BLOB field,
  // whose cursor keeps no active record bitmap: for such a table the check passes every
  // record and the insert appends it and moves the cursor onto it. Answers false, nothing
  // stored and nothing moved, for any other table (or a RecordSize below the record
  // manager's); the caller then inserts one record at a time.
  // After true: the records are the table's last Count in that order; with Count above 0 the
  // cursor stands on the last (as after its insert), its record buffer untouched.
  // Failure: the record manager's (10126 for a full table, the spill's): the records before
  // the failing one stay stored and the cursor stands on the last of them, as after that many
  // inserts; the caller drops the table.
  bool AppendRecords(TVLMCursor* Cursor, const uint8_t* Records, size_t RecordSize,
                     const uint32_t* Order, size_t Count);

  // The 48-bit record number, and back.
  int64_t GetBitmapRecNoByRecordID(const TVLMRecordID& RecordID) override;
  TVLMRecordID GetRecordIDByBitmapRecNo(int64_t RecNo) override;
  // The 48-bit numbers compared: -1, 0, 1.
  int32_t CompareRecordID(const TVLMRecordID& RecordID1, const TVLMRecordID& RecordID2) override;

  // A stream over BLOB field FieldNo of the cursor's record, under the lock. A write open
  // (bomWrite), FromRecordBuffer clear, a cursor without record buffer or a null field start a
  // new empty BLOB with the field's algorithm, level and block size; otherwise the entry at the
  // slot's position is read from the BLOB file and opened with its block count and size. The
  // value is staged in a TVLMTemporaryStream on the table's file system. The caller owns the
  // stream. Failure: 10140 without BLOB file; 10141 for a position outside the file; 10142 for
  // an entry that cannot be read or whose sizes are negative or pass the file; the compressed
  // stream's errors for a damaged chain; ERangeError for a bad field number.
  TVLMLocalBLOBStream* InternalCreateBlobStream(TVLMCursor* Cursor, bool FromRecordBuffer,
                                                int32_t FieldNo,
                                                TVLMBLOBOpenMode OpenMode) override;
  // Appends Stream's value to the BLOB file and points the field of the cursor's record buffer
  // at it, under the lock; only a modified stream is written, and an empty value just sets the
  // field's null flag. Failure: 10144 without BLOB file or without record buffer, or for a
  // stream that is not a compressed BLOB stream over a staged value; 10422 when the file end is
  // beyond what a slot can hold; 10145 when the file refuses the write (the file is cut back);
  // ERangeError for a block count above u32. A failure leaves the slot and the null flag as
  // they were.
  void WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo,
                                    TVLMLocalBLOBStream& Stream) override;
  // Frees the stream: this engine's streams work on its own file system and are not kept.
  void KeepSpareBLOBStream(std::unique_ptr<TVLMLocalBLOBStream> Stream) noexcept override;
  // Nothing: BLOB values stay in the BLOB file.
  void ClearBLOBFieldInRecordBuffer(uint8_t* Buffer, int32_t FieldNo) override;

  // ---- Record writes: the hooks of the shared skeleton (VLMTableData.h) --------------------
  // A temporary table holds query results: inserts append the cursor's record buffer (the
  // record manager's spill errors, 10125, pass on; an index failure drops the record again);
  // updates and deletes answer false and change nothing. Codes: kVLMTemporaryRecordWriteCodes.
  bool HoldsQueryResults() const override { return true; }
  TVLMRecordWriteCodes RecordWriteCodes() const override;
  // Drops the record added last.
  void UndoAddedRecord(const TVLMRecordID& RecordID, int32_t SessionID) override;
  // Raises 11301 "Error - operation is not supported".
  void DeleteVisibleRecords(TVLMCursor* Cursor) override;
  // The cursor's record ID becomes RecNo - 1 for RecNo >= 1, else record 0. Failure: 10136
  // without record manager.
  void InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) override;
  // The cursor's record number + 1. Failure: 10137 without record manager.
  int64_t InternalGetRecNo(TVLMCursor* Cursor) override;
  // Nothing while the indexes are deferred; else the base's.
  void MaintainIndexesOnInsert(TVLMCursor* Cursor) override;
  void ApplyRecordWriteChanges(int32_t SessionID) override;
  // The record manager's count. Failure: 10133 without record manager.
  uint64_t InternalGetRecordCount() override;
  // The same, read under the table's lock alone.
  bool IsEmptyUnderTableLock() override;
  // The base's read. A cursor that sees every record in their own order (no index, no filter,
  // range or distinct) with a record buffer is served by the record manager straight away:
  // nothing of the base's search, index or view steps applies to it, and the session, the
  // empty table's answer and the cursor's move are the base's. The forward step of such a
  // cursor from a record to the next one in memory copies that record at once (the same answer
  // and place as the record manager's step).
  TVLMGetRecordResult GetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode Mode) override;

  TVLMTemporaryRecordManager* TemporaryRecordManager() const {
    return static_cast<TVLMTemporaryRecordManager*>(FRecordManager.get());
  }
  TVLMTemporaryPageManager* TemporaryPageManager() const { return FPageManager.get(); }
  // The BLOB file (nil when the table has none) and the bytes it holds.
  TFile* BlobFile() const { return FBlobFile.get(); }
  int64_t BlobFileSize() const { return FBlobFileSize; }
  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  int32_t GrowthStep() const { return FGrowthStep; }

 private:
  // Closes (and so deletes) the BLOB file. Never throws.
  void DeleteBlobFile() noexcept;
  // A new empty BLOB file: in memory up to the limit below, then a temporary file of the file
  // system (TVLMSpillFile).
  std::unique_ptr<TFile> NewBlobFile();
  // A new empty BLOB file in place of the old one.
  void CreateBlobFile();
  // Records and BLOB file gone, page changes applied for session -2.
  void InternalEmpty();
  std::string NewLoadedTableName();

  TFileSystem* FFileSystem;
  TVLMFreeMemoryFunction FFreeMemory;
  std::unique_ptr<TFile> FBlobFile;
  int64_t FBlobFileSize = 0;
  int32_t FGrowthStep;
  int32_t FRecordsPerPage;
  std::unique_ptr<TVLMTemporaryPageManager> FPageManager;
  bool FIndexesDeferred = false;
};
