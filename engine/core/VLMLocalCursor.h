// TVLMLocalCursor: the engine's cursor (the implementation of TVLMCursor, VLMCursor.h).
//
// The table and dataset components create one per open table; the engine core creates private
// ones for foreign-key checks and actions, table deletion, index building and repair. A local
// cursor binds to the shared table data object of its table (VLMTableData.h) through the shared
// database data of its session (TVLMLocalSession, VLMLocalSession.h) and forwards nearly every
// operation to the table data, passing itself so that the table data reaches its buffers,
// filters, range and position. Opening and definition operations: VLMLocalCursor.cpp; records
// and positions: VLMLocalCursorRecords.cpp; filters, ranges, projection, BLOB fields and table
// locks: VLMLocalCursorViews.cpp.
//
// Before opening, the creator sets FTableName, FSession, and the flags FInMemory (the table is
// in "MEMORY"), FTemporary ("TEMP") and FExclusive. The creator also gives the cursor its record
// buffers (FCurrentRecordBuffer, FOldRecordBuffer, the range and key buffers of SearchState);
// the cursor does not own them. What differs between engines the cursor asks its session's
// database data and its table data (VLMDatabaseData.h, VLMTableData.h: tables listed or made on
// demand, made on open, transactions, repair, query results), never its own flags.
//
// Record buffer layout (set by InternalInitFieldDefs), FRecordBufferSize bytes:
//   offset               | size | content
//   ---------------------+------+-----------------------------------------------------------
//   0                    | B    | the table fields' null flags and data (VLMFieldAccess.h);
//                        |      | B = last field's MemoryOffset + MemoryDataSize
//   FBookmarkOffset (=B) | 4    | record ID: PageNo, u32 little-endian (the bookmark)
//   B + 4                | 2    | record ID: PageItemNo, u16 little-endian
//   B + 6                | 1    | bookmark flag (TVLMBookmarkFlag; abfInserted = 3 after an
//                        |      | insert)
//   FRecordBufferSize = B + 7; key buffers have the same layout and size.
//
// Record statuses (FStatusCode / FStatusMessage after InternalPost, InternalDelete,
// InternalEdit, InternalCancel): 0 success (message empty); -1 the insert was refused ("Error
// adding record", ErrorLAddingRecord); -2 the update failed (ErrorLUpdatingRecord, followed by
// the exception's message when it raised); -3 the delete failed (the exception's message when
// it raised); -8 a constraint check failed (its message); -9 / -10 / -11 edit / delete / cancel
// on a temporary table (message unchanged).
//
// Ownership: the cursor owns its definition collections, filter expressions (the SQL filter
// from SetSQLFilter on), record bitmap, BLOB-stream list (and the streams in it) and saved
// position. It does not own the table data (the database data does) or the session.
//
// Sessions: a cursor opened with OpenTableByFieldDefs registers with its TVLMLocalSession
// (AddCursor) and unregisters on CloseTable, so transactions reach it.
//
// Failures: EVLMException with the codes named at each operation; the table data's errors
// pass through unless an operation says otherwise. Every operation that takes the database
// data's lock leaves it on every path.
//
// Threads: one thread at a time, as every cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/core/VLMScan.h"

class TVLMDatabaseData;
class TVLMTableData;

// Status codes left by the record operations.
inline constexpr int32_t kVLMStatusOK = 0;
inline constexpr int32_t kVLMStatusInsertFailed = -1;
inline constexpr int32_t kVLMStatusUpdateFailed = -2;
inline constexpr int32_t kVLMStatusDeleteFailed = -3;
// The record was changed (-5) or removed (-7) by another session or process since the cursor
// read it: found by an edit or a delete once it holds the record's lock. Read it again and retry.
inline constexpr int32_t kVLMStatusRecordModified = -5;
inline constexpr int32_t kVLMStatusRecordDeleted = -7;
inline constexpr int32_t kVLMStatusConstraintFailed = -8;
inline constexpr int32_t kVLMStatusTemporaryEdit = -9;
inline constexpr int32_t kVLMStatusTemporaryDelete = -10;
inline constexpr int32_t kVLMStatusTemporaryCancel = -11;

// Offsets behind FBookmarkOffset in a record buffer.
inline constexpr int32_t kVLMBookmarkPageNoOffset = 0;
inline constexpr int32_t kVLMBookmarkPageItemNoOffset = 4;
inline constexpr int32_t kVLMBookmarkFlagOffset = 6;
inline constexpr int32_t kVLMBookmarkSize = 7;

class TVLMLocalCursor : public TVLMCursor, public TVLMSearchCursorState {
 public:
  // Closed: no table data, no definitions, no BLOB-stream list, no bitmap, no filters, no saved
  // position, every flag false, status 0 with an empty message.
  explicit TVLMLocalCursor(TVLMMemoryManager& memory = MemoryManager);
  // CloseTable, swallowing its failures.
  ~TVLMLocalCursor() override;

  // ---- Table definition (VLMLocalCursor.cpp) ---------------------------------------------
  // The definition operations below (except Save/LoadTableFromStream) first close the cursor.
  // They work on the table data that the session's database data holds for FTableName and
  // hold the database data's lock throughout; a disk table data made just for the operation is
  // freed at its end. Failure: 10523 "Nil pointer occured" when the session has no database
  // data (not connected), or none could be made.

  // Replaces an existing in-memory or temporary table of that name, then creates the table
  // from the lists (nil lists allowed); index definitions get ObjectId -1 first.
  void CreateTable(TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                   TVLMConstraintDefs* ConstraintDefs) override;
  // Failure: 10027 no such table; 10838 inside a transaction (disk tables).
  void DeleteTable(bool Flag) override;
  // Failure: 10073 no such table.
  void EmptyTable() override;
  // Afterwards FTableName is NewName and the cursor is closed. Failure: 10151 no such table;
  // 10839 inside a transaction (disk tables).
  void RenameTable(const std::string& NewName) override;
  // Failure: 11166 no such table; 11165 inside a transaction (disk tables).
  void RenameField(const std::string& OldName, const std::string& NewName) override;
  // True for in-memory and temporary tables (nothing to repair). A disk table is opened (false
  // when it cannot be) and copied record by record, BLOB values through streams, into a new
  // table "<name>_REPAIRED_<number>" made with its definitions through a second cursor of
  // Session (nil: this cursor's session): forward from the first record and, when a read
  // fails, backward from the last one until a read fails or the record where the forward pass
  // stopped is reached (the records between are lost). Each auto-increment field of the copy
  // gets the original's last value (LastAutoincValue), or the largest value copied when that
  // is larger or the last value cannot be read, so that the sequence goes on where it stood
  // (a failure to set it counts as a record that cannot be written). Only when each pass ended
  // at the end of the table or at an unreadable record does the copy replace the original
  // (dropped, the copy renamed), answering true. When the new table cannot be made, or a record
  // cannot be written to it, the original stays, the copy is dropped and the answer is false.
  // Log gets, for each failed read, the table name and the error's text (11167 forward, 11168
  // backward), and the reason of a false answer, each followed by CRLF. The cursor is closed
  // afterwards.
  // When Session is on another database, the copy goes there and the original stays as it is:
  // the copy, made without the table's foreign keys and the actions of keys on it (the tables
  // they link may not exist there yet; the caller adds them once they do), takes the table's
  // name; a table of that name there already answers false with the cannot-create line. The
  // copy's rows go in one transaction of Session (unless one is open there already). The
  // copy's indexes are built anew (not from the original's roots).
  // Failure: 11165 when the cursor does not hold the table exclusively; the drop and rename's
  // errors.
  bool RepairTable(std::string& Log, TVLMBaseSession* Session) override;
  // Failure: 11582 / 11484 when the table is not open, 11583 / 11486 when not exclusive.
  void AddForeignKey(TVLMConstraintDefForeignKey& ForeignKeyDef) override;
  void DeleteConstraint(const std::string& Name, bool Flag1, bool Flag2) override;
  // Loads the stream into the table of this name: into the existing table data (which the
  // engines load all or nothing, so that a damaged stream keeps the previous contents; no
  // cursor may have it open), else into a new one that is freed again when the load raises.
  // Afterwards FTableName is the stream's table name. Failure: 10154 when no table data can be
  // made; 11170 (ErrorLTableExists) when a new table's stream names another table that exists
  // (the new table is dropped again); the table data's errors.
  void LoadTableFromStream(TStream& Stream) override;
  // Saves the table of this name through a closed cursor, which stays closed; an open cursor
  // saves through its own table data and stays open (the engines refuse a table that a cursor
  // has open: 10153). Failure: 10154 no such table; the table data's errors.
  void SaveTableToStream(TStream& Stream, TVLMCompressionAlgorithm CompressionAlgorithm,
                         uint8_t CompressionLevel, int32_t Value) override;
  // TVLMSQLExporter (VLMTableExport.h) over this cursor.
  std::string ExportTableToSQL(bool Flag1, bool Flag2, bool Flag3, bool Flag4, bool Flag5,
                               bool Flag6, bool Flag7) override;
  // Fresh copies of the table data's field definitions (offsets recalculated) and constraint
  // definitions; the visible ones nil (the table's are shown) unless a projection keeps its
  // own; the header's record layout. Failure: 10523 closed; 10131 without fields; EIntOverflow.
  void InternalInitFieldDefs() override;
  // Opens the table when the cursor is not open (else nothing): finds the table data (disk:
  // finds or creates it); a missing in-memory table is created from the lists. Registers with
  // the session, copies the definitions (InternalInitFieldDefs) and makes a new record bitmap.
  // Failure: 10028 "Table not found" for a missing table that is not in-memory; the table
  // data's errors (nothing stays open; a table created here is dropped again).
  void OpenTableByFieldDefs(TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                            TVLMConstraintDefs* ConstraintDefs) override;
  // Index and constraint definitions refreshed from the table data, then
  // InternalInitFieldDefs; nothing when closed.
  void UpdateTableDefinitions() override;
  // Closes the BLOB streams (without writing back), leaves the table data (an in-memory table
  // marked FDeleteTableOnClose is dropped with its last cursor), unregisters from the session
  // and frees the definitions, bitmap, filters and saved position. Closing a closed cursor
  // does nothing.
  void CloseTable() override;
  // Sets the null flags of every table field; with Flag (not for a temporary table) the table
  // data applies default values. Requires: Buffer holds at least the null-flag bytes.
  void InternalInitRecord(uint8_t* Buffer, bool Flag) override;
  // The index definitions, first refreshed from the table data when the cursor is bound (in
  // place: the collection returned before stays the same object; its definitions are new).
  TVLMIndexDefs* GetIndexDefs() override;
  // Failure: 20022 an index of that name exists (nothing changes).
  void AddIndex(TVLMIndexDef& IndexDef) override;
  // Failure: 20021 no index of that name.
  void DeleteIndex(const std::string& Name) override;
  void DeleteAllIndexes() override;
  // Object ID of the index the table data finds, or -1.
  int32_t FindIndex(const std::vector<std::string>& FieldNames,
                    const std::vector<std::string>& AscDescs,
                    const std::vector<std::string>& CaseInsensitivities) override;
  // Failure: always 11394 (not supported).
  int32_t FindOrCreateIndex(const std::vector<std::string>& FieldNames,
                            const std::vector<std::string>& AscDescs,
                            const std::vector<std::string>& CaseInsensitivities) override;

  // ---- Records and positions (VLMLocalCursorRecords.cpp) ---------------------------------
  // Each forwards to the table data. Failure: 10523 when the cursor is not open.
  bool IsRecordExists() override;
  int64_t GetRecordCount() override;
  TVLMGetRecordResult GetRecordBuffer(TVLMGetRecordMode Mode) override;
  // 1-based. Failure: 10530 for RecNo below 1 (the cursor does not move).
  void SetRecNo(int64_t RecNo) override;
  int64_t GetRecNo() override;
  void InternalInsert() override;  // does nothing
  void InternalEdit() override;
  void InternalCancel(bool Flag) override;
  // Checks the constraints, closes the writable BLOB streams and writes the record; reports
  // through FStatusCode (header). Only an exception of the table data's InsertRecord passes on.
  void InternalPost(bool Flag) override;
  void InternalDelete() override;
  void DeleteVisibleRecords() override;
  // The values are copied; Value is not used by the engine.
  void UpdateVisibleRecords(const std::vector<std::string>& FieldNames,
                            const std::vector<TVLMVariant*>& Values, int32_t Value,
                            bool Flag) override;
  int64_t LastAutoincValue(int32_t FieldNo) override;
  void SetLastAutoincValue(int64_t Value, int32_t FieldNo) override;

  // The one saved position of the cursor (transactions use it): SavePosition and a copy of the
  // current record buffer when there is one.
  void SaveCurrentPosition();
  // Puts a saved position back (the buffer copy into the current record buffer; without a copy
  // the current record buffer reference is cleared) and frees it; nothing when none is saved.
  void RestoreSavedPosition();
  void FreeSavedPosition();
  bool HasSavedPosition() const { return FSavedPosition.Holds(); }

  // ---- Views, BLOB fields, locks (VLMLocalCursorViews.cpp) -------------------------------
  // Deactivates the record bitmap, so that the next move rebuilds it. The bitmap lists the
  // visible records in the order of the current index: the reads below also deactivate it when
  // the current index changed (SetIndexName) since it was last used.
  void DisableRecordBitmap() override;
  // Failure: always 11393 (not supported).
  void ApplyDistinct(const std::vector<std::string>& FieldNames,
                     const std::vector<std::string>& AscDescs,
                     const std::vector<std::string>& CaseInsensitivities) override;
  // The visible fields become copies of the named table fields, in that order, each named by
  // its alias when not empty. Failure: 10321 lists of different length; 10322 no field; 10323
  // a field the table lacks (the visible fields as before in every case).
  void ApplyProjection(const std::vector<std::string>& FieldNames,
                       const std::vector<std::string>& AliasNames) override;
  // Flag1: case-insensitive, Flag2: partial compare. Failure: the expression engine's (the old
  // filter stays then).
  void ActivateFilters(const std::string& FilterText, bool Flag1, bool Flag2) override;
  // Drops the text filter; nothing while an SQL filter is set.
  void DeactivateFilters() override;
  // KeyFields separated by ';'. Flag1: case-insensitive, Flag2: partial compare. True when a
  // record was found and made current.
  bool Locate(const std::string& KeyFields, const Variant& KeyValues, bool Flag1,
              bool Flag2) override;
  // Searches the current index with SearchState.KeyRecordBuffer / KeyFieldCount.
  bool FindKey(TVLMSearchCondition SearchCondition) override;
  void ResetRange() override;
  // StartKey / EndKey: key buffers (not owned, nil = open end); Value1 / Value2: the leading
  // index columns of each bound (0 = all); Flag1 / Flag2: the bound itself is excluded.
  void ApplyRange(uint8_t* StartKey, uint8_t* EndKey, int32_t Value1, int32_t Value2, bool Flag1,
                  bool Flag2) override;
  void SetSQLFilter(std::unique_ptr<TVLMExpression> Filter) override;
  // FieldNo: a table field number. Failure: 10110 for a FieldNo that is not a table field;
  // 10113 when the cursor is not open; 10115 a second writable stream on the field.
  TVLMStream* InternalCreateBlobStream(bool FromRecordBuffer, int32_t FieldNo,
                                       TVLMBLOBOpenMode OpenMode) override;
  // Reads the current record buffer's value of BLOB field FieldNo (a table field number) whole
  // or in part: its first min(size, Capacity) bytes go to Buffer; returns its size (0 for a null
  // field). The bytes a read-only stream from InternalCreateBlobStream (true, FieldNo, bomRead)
  // would read, without a stream kept in the cursor's list (the table data may read a stored
  // value straight into Buffer); the cursor's open streams are left as they are.
  // Failure: 10110 for a FieldNo that is not a table field; 10113 when the cursor is not open;
  // the errors of a read-only stream's creation and reads.
  int64_t InternalReadBLOB(int32_t FieldNo, void* Buffer, int64_t Capacity);
  // Closes every stream on the field, writing writable ones into the current record buffer.
  // Failure: 10118 bad FieldNo; 10119 when not open; the write-back's errors (the stream is
  // freed all the same).
  void InternalCloseBLOB(int32_t FieldNo) override;
  // Closes Stream alone (written back when writable); the other streams on the field stay.
  // Failure: as InternalCloseBLOB.
  void CloseBLOBStream(TVLMStream* Stream, int32_t FieldNo) override;
  // Flag: only the writable streams. A stream with an owner has its owner freed (which closes
  // the field); one without is not written back: it is ended (TVLMLocalBLOBStream::End), and
  // the cursor keeps it until it is destroyed, so that a caller still holding it gets 11171 on
  // its next use.
  void ClearBLOBStreams(bool Flag) override;
  void LockTableForRead() override;
  void UnlockTableForRead() override;
  // Inside the session's transaction nothing happens (the transaction holds its own locks);
  // otherwise the table data's TryTo operation, false raising ErrorCode with
  // ErrorLCannotLockTable / ErrorLCannotUnlockTable.
  void LockTableS(int32_t ErrorCode) override;
  void UnlockTableS(int32_t ErrorCode) override;
  void LockTableIRW(int32_t ErrorCode) override;
  void UnlockTableIRW(int32_t ErrorCode) override;
  void LockTableRW(int32_t ErrorCode) override;
  void UnlockTableRW(int32_t ErrorCode) override;
  // True inside a transaction; otherwise the table data's answer.
  bool TryToLockTableS() override;
  bool TryToUnlockTableS() override;
  bool TryToLockTableIRW() override;
  bool TryToUnlockTableIRW() override;
  bool TryToLockTableRW() override;
  bool TryToUnlockTableRW() override;

  // ---- Binding ---------------------------------------------------------------------------
  // Binds the cursor to TableData (which the caller holds and keeps alive) without locking,
  // without joining the table data's cursor list and without registering with the session:
  // copies the definitions (InternalInitFieldDefs), makes a new bitmap. CloseTable then leaves
  // the table data alone. Failure: as InternalInitFieldDefs (the cursor stays closed).
  void OpenTable(TVLMTableData* TableData);

  bool IsOpen() const { return FActive; }
  TVLMTableData* TableData() const { return FTableData; }
  TVLMDatabaseData* DatabaseData() const { return FDatabaseData; }
  TVLMRecordBitmap* RecordBitmap() const { return FRecordBitmap.get(); }
  TVLMLocalBLOBStreamList* BLOBStreams() const { return FBLOBStreams.get(); }
  bool IsProjectionApplied() const { return FProjection; }
  bool IsLoading() const { return FLoading; }
  bool IsRepairing() const { return FRepairing; }

  // An in-memory table is dropped when its last cursor closes it.
  bool FDeleteTableOnClose = false;

 private:
  // Raises 10523 unless the cursor is bound to a table data.
  TVLMTableData& BoundTableData() const;
  // BoundTableData for an operation that reads through the record bitmap: the bitmap lists
  // records in the order of the index it was built for, so a change of the current index
  // (SetIndexName) deactivates it and the next read rebuilds it.
  TVLMTableData& ViewTableData();
  // The session's database data, remembered in FDatabaseData. Failure: 10523 without one.
  TVLMDatabaseData& SessionDatabaseData();
  bool InTransaction() const;
  // The table data of FTableName for a definition operation (FindTableData); for a disk table
  // that has none and CreateDisk, a new one made for the operation (Private set).
  TVLMTableData* AcquireTableData(TVLMDatabaseData& Data, bool CreateDisk, bool& Private);
  // Clears FTableData; a private table data is freed when its database data still lists it.
  void ReleaseTableData(TVLMDatabaseData& Data, bool Private) noexcept;
  // Copies of the table data's definitions, the BLOB-stream list, the record layout and a new
  // bitmap; UnbindDefinitions frees them all.
  void BindDefinitions();
  void UnbindDefinitions() noexcept;
  // Fresh index and constraint definitions from the table data; the current index ID follows.
  void RefreshIndexAndConstraintDefs();
  // The table field behind a BLOB FieldNo. Failure: BadCode for a FieldNo that is not a table
  // field, NilCode when there is no stream list.
  int32_t CheckBLOBField(int32_t FieldNo, int32_t BadCode, int32_t NilCode) const;
  void LockOrRaise(bool (TVLMTableData::*TryTo)(), const char* Mode, bool Unlock,
                   int32_t ErrorCode);
  bool TryOrTrue(bool (TVLMTableData::*TryTo)());
  // An auto-increment field of a table under repair and the value its copy is to carry.
  struct TAutoincCarry {
    int32_t FieldNo;
    std::optional<int64_t> Value;
  };
  // Inserts the current record into Target's table (BLOB values copied through streams); each
  // entry of Autoinc takes the record's value of its field when that is larger.
  // Failure: 11169 when Target refused the record (its status message follows); the BLOB
  // streams' errors.
  void CopyRecordForRepair(TVLMLocalCursor& Target, std::vector<TAutoincCarry>& Autoinc);
  // After Target took the current record: 11169 when it refused it (its status message
  // follows), else each entry of Autoinc takes the record's value of its field when larger.
  void CarryPostedRecord(const TVLMLocalCursor& Target, std::vector<TAutoincCarry>& Autoinc);

  TVLMTableData* FTableData = nullptr;        // not owned
  TVLMDatabaseData* FDatabaseData = nullptr;  // not owned
  bool FActive = false;
  bool FOpenedDirectly = false;
  bool FLoading = false;
  bool FRepairing = false;
  bool FProjection = false;  // the visible definitions are a projection's
  std::unique_ptr<TVLMRecordBitmap> FRecordBitmap;
  std::unique_ptr<TVLMLocalBLOBStreamList> FBLOBStreams;
  // Streams that ClearBLOBStreams ended; freed with the cursor.
  std::vector<std::unique_ptr<TVLMLocalBLOBStream>> FEndedBLOBStreams;
  TVLMSavedPosition FSavedPosition;       // owned
  uint8_t* FSavedRecordBuffer = nullptr;  // owned; nil = no copy
  int32_t FSavedRecordBufferSize = 0;
  bool FRegistered = false;     // AddCursor was called on the session
  int32_t FBitmapIndexID = -1;  // the current index when the bitmap was last used
};
