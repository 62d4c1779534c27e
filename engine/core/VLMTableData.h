// The table data object: the one shared object that stands for one open table of one database,
// for every cursor and session of the process that uses the table.
//
// The database data object (VLMDatabaseData.h) finds or creates it when a cursor opens the
// table and owns it. It owns the table's managers (field, constraint, record and sequence
// managers: VLMFieldManager.h, VLMConstraints.h, VLMRecordManager.h, VLMSequences.h), keeps the
// list of cursors that have the table open (not owned; its length is the open count) and one
// shared scratch record buffer that exists exactly while that list is not empty, and
// serialises the work on the table through its own lock. Each engine derives its own kind.
//
// States: constructed (no managers) -> managers made by the engine's table creation or opening
// (the factories below) -> open while cursors are in the list -> destroyed. Every definition
// that a factory hands to a manager gets a fresh object ID from the database data object.
//
// Lock order (VLMDatabaseData.h): database data, then table data, then record manager, then page
// cache. The table data lock is re-entrant; it is taken by OpenTable and CloseTable (they change
// the cursor list and the shared buffer, which threads share), by the record, constraint,
// default-value and read-lock operations, and by the engines' record operations.
//
// What an engine fills in. The base class answers as the disk engine does and holds every
// operation that all engines share; an engine derives its table data and overrides:
//   - what it is (EngineKind, RecordIDOrder, ListsRecordsOnDemand, HoldsQueryResults);
//   - its stores (GetPageManager, CreateRecordManager, CreateIndexManager, CompareRecordID,
//     InternalGetRecordCount, the record numbers and bitmap numbers);
//   - the record-write hooks of the one write skeleton (RecordWriteCodes, BeginRecordWrite /
//     EndRecordWrite, the BLOB hand-over, UndoAddedRecord, the index upkeep, the apply and
//     cancel of page changes), and the bulk-operation hooks;
//   - table locks, transactions and page synchronisation (TryToLockTable*, LockTableForRead,
//     StartTransaction / Commit / Rollback, SetActiveTransaction, IsSynchronizationRequired);
//   - its table creation, deletion and stream form, and the definition slots it must store,
//     running the base's checks and definition changes first.
//
// Which file holds what:
//   file                               | what
//   -----------------------------------+-----------------------------------------------------
//   VLMTableData.cpp                   | the object, its managers and factories, open and
//                                      | close, record checks, default values, read locks
//   VLMTableDataWrites.cpp             | the insert, update and delete skeleton and the base
//                                      | bodies of its hooks
//   VLMTableDataDefinition.cpp         | definition changes (tables, fields, indexes,
//                                      | constraints) and the definition checks
//   VLMTableDataBLOB.cpp               | BLOB values in record buffers and BLOB streams
//   VLMTableSearchConditions.cpp       | search conditions and scan choice (TVLMTableSearch,
//                                      | VLMTableSearch.h)
//   VLMTableSearchScans.cpp            | FindRecord, the scans, reads and moves, Locate,
//                                      | FindKey, the bitmap upkeep after writes
//   VLMVisibleRecords.cpp              | bulk deletes and updates, counts and record numbers
//                                      | of a cursor's view (TVLMVisibleRecords,
//                                      | VLMVisibleRecords.h)
//   VLMVisibleRecordsBitmap.cpp        | the visibility test and the fill of a record bitmap
//   VLMForeignKeyActions.cpp           | foreign keys: checks, actions, renames
//                                      | (TVLMForeignKeyActions, VLMForeignKeyActions.h)
//
// Failures: EVLMException with the codes named at each operation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMSequences.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/Classes.h"
#include "platform/SyncObjs.h"

class TVLMBaseIndexManager;
class TVLMBaseSession;
class TVLMCursor;
class TVLMDatabaseData;
class TVLMExpression;
class TVLMIndex;
class TVLMIndexPosition;
class TVLMLocalBLOBStream;
class TVLMPageManager;
class TVLMScanSearchCondition;
class TVLMScanSearchConditionArray;
struct TVLMNavigationInfo;

// Which record write a record-write hook serves.
enum class TVLMRecordWriteKind : uint8_t { Insert, Update, Delete };

// The codes an engine's record writes raise for a missing record manager or record buffer
// (one table per engine, in its header).
struct TVLMRecordWriteCodes {
  int32_t InsertNoRecordManager;
  int32_t InsertNoBuffer;
  int32_t UpdateNoRecordManager;
  int32_t UpdateNoBuffer;
  int32_t DeleteNoRecordManager;
  int32_t DeleteNoBuffer;
};

// What an insert's HandOverRecordBLOBValues did, so that TakeBackRecordBLOBValues can undo it:
// the fields whose values the stored record took over, and the references it added to values
// the buffer only borrowed.
struct TVLMRecordBLOBHandOver {
  std::vector<int32_t> OwnedFields;
  std::vector<uint32_t> AddedReferences;
};

// Names refused when a table is changed (the checks of a new table have messages of their own).
inline constexpr int32_t kVLMCodeRenameFieldNoName = 11965;
inline constexpr int32_t kVLMCodeRenameTableNoName = 11966;
inline constexpr int32_t kVLMCodeAddIndexNoName = 11967;
inline constexpr int32_t kVLMCodeAddIndexNameTaken = 11968;
inline constexpr char ErrorLRenameFieldNoName[] =
    "Cannot rename field '%s' in table '%s' - unnamed fields are not allowed";
inline constexpr char ErrorLRenameTableNoName[] =
    "Cannot rename table '%s' - unnamed tables are not allowed";
inline constexpr char ErrorLAddIndexNoName[] =
    "Cannot add an index to table '%s' - unnamed indexes are not allowed";


// The root page numbers of a table's index definitions, in order: what a record write takes
// before it changes anything, for its rollback. The first few are held inline, so that taking
// them allocates nothing for a table of ordinary size.
class TVLMIndexRoots {
 public:
  // Failure: std::bad_alloc past the inline ones.
  void Add(int32_t Root) {
    if (FCount < kInline)
      FInline[FCount] = Root;
    else
      FMore.push_back(Root);
    ++FCount;
  }
  size_t Size() const { return FCount; }
  void Clear() {
    FCount = 0;
    FMore.clear();
  }
  // Requires: i < Size().
  int32_t operator[](size_t i) const { return i < kInline ? FInline[i] : FMore[i - kInline]; }
  // Becomes the roots of Defs, in order, over what it held (its storage kept). Failure:
  // std::bad_alloc past the inline ones (it holds a prefix of them then).
  void Take(const TVLMIndexDefs& Defs) {
    Clear();
    // The base's count and definitions, read without a virtual call each: every record write
    // takes the roots and compares them, and index collections override neither.
    const TVLMMetaObjectDefs& all = Defs;
    const int32_t count = all.TVLMMetaObjectDefs::GetCount();
    for (int32_t i = 0; i < count; ++i)
      Add(static_cast<const TVLMIndexDef*>(all.GetDef(i))->RootPageNo);
  }
  // Whether these are the roots of Defs (as many, equal in order).
  bool Match(const TVLMIndexDefs& Defs) const {
    const TVLMMetaObjectDefs& all = Defs;
    const int32_t count = all.TVLMMetaObjectDefs::GetCount();
    if (FCount != static_cast<size_t>(count)) return false;
    for (int32_t i = 0; i < count; ++i)
      if (static_cast<const TVLMIndexDef*>(all.GetDef(i))->RootPageNo !=
          (*this)[static_cast<size_t>(i)])
        return false;
    return true;
  }

 private:
  static constexpr size_t kInline = 8;
  std::array<int32_t, kInline> FInline{};
  size_t FCount = 0;
  std::vector<int32_t> FMore;
};
class TVLMTableData : public TVLMRecordBitmapTable {
 public:
  friend class TVLMForeignKeyActions;
  friend class TVLMTableSearch;
  friend class TVLMVisibleRecords;
  // Requires: DatabaseData is not nil and outlives this object. The creator sets TableName and
  // appends the object to the database data's list (TVLMDatabaseData::AddTableData).
  explicit TVLMTableData(TVLMDatabaseData* DatabaseData);
  // Frees the index, field, constraint, record and sequence managers (in that order), takes this
  // object out of its database data's list and frees the shared record buffer.
  virtual ~TVLMTableData();
  TVLMTableData(const TVLMTableData&) = delete;
  TVLMTableData& operator=(const TVLMTableData&) = delete;

  // ---- BLOB values in record buffers (VLMTableDataBLOB.cpp) ------------------------------
  // Slot and block layouts and the reference rule: VLMBLOBValues.h. A buffer's block is released
  // through ClearBLOBFieldInRecordBuffer; CancelRecord and ClearTemporaryBLOBValues release only
  // the blocks the buffer owns (tag modified). Each operation that takes the table lock leaves
  // it on every path.

  // Cancels an insert or edit of Cursor's record buffer: ClearTemporaryBLOBValues (Cursor).
  virtual void CancelRecord(TVLMCursor* Cursor, bool Flag);
  // A new stream over table field FieldNo of Cursor's record, under the lock. With
  // FromRecordBuffer set, a cursor record buffer and the field not null there, the stream reads
  // the buffer's value (its block copied into a temporary stream, opened as an existing BLOB);
  // otherwise it starts a new empty BLOB. Algorithm, level and block size are the field's. The
  // caller owns the stream. An existing chain is opened with the block size stored in its block.
  // Failure: 10420 for a block size of 0; 10112 "Nil pointer occured" for a nil or unknown block
  // handle, a block shorter than its header or negative sizes in it; the compressed stream's
  // errors (a damaged chain, 10080 to 10089); ERangeError for an out-of-range field number.
  virtual TVLMLocalBLOBStream* InternalCreateBlobStream(TVLMCursor* Cursor, bool FromRecordBuffer,
                                                        int32_t FieldNo, TVLMBLOBOpenMode OpenMode);
  // Reads the value that Cursor's record buffer holds for table field FieldNo, as a stream from
  // InternalCreateBlobStream (Cursor, true, FieldNo, bomRead) reads it from its start: its first
  // min(size, Capacity) bytes go to Buffer (room for Capacity >= 0 bytes; nil when Capacity is
  // 0). Returns the value's size (0 for a null field). Under the lock; the cursor's streams are
  // left as they are. The base reads through such a stream, freed before it returns; an engine
  // may read its stored values without one. Failure: as InternalCreateBlobStream, and the
  // stream's read errors.
  virtual int64_t InternalReadBLOB(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* Buffer,
                                   int64_t Capacity);
  // Stores Stream's content as field FieldNo's value of Cursor's record buffer, under the lock,
  // only when Stream.Inner() says it was modified. An empty stream makes the field null; a new
  // block gets the compressed bytes and the tag modified. The block the buffer owned before is
  // released first. Requires: Stream's inner stream is the TVLMCompressedBLOBStream that
  // InternalCreateBlobStream made, with its image (Stream.Underlying()). Failure: ERangeError for
  // an uncompressed size or block count above int32; 10117 when the compressed bytes cannot be
  // read (the new block released, the field as it was after the old block's release: null) or
  // when the cursor has no record buffer or the stream is not of that kind; the memory
  // manager's errors.
  virtual void WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo,
                                            TVLMLocalBLOBStream& Stream);
  // Takes a stream that a cursor's list has closed (its value written back). The base keeps one
  // such stream, emptied, when it can be made new again (TVLMLocalBLOBStream::Renewable, over a
  // temporary stream in memory), and InternalCreateBlobStream then makes its next new empty BLOB
  // stream of those objects (Renew) instead of allocating them: the stream it returns is the
  // same as a newly allocated one. A stream that cannot be kept, or any stream while one is
  // kept, is freed. An engine whose streams are not the base's overrides this to free them.
  // The kept stream keeps its memory buffer when it holds at most kSpareBLOBStreamCapacity
  // bytes (the next value's bytes go there without a new allocation); a larger buffer is freed.
  // Under the lock; raises nothing.
  virtual void KeepSpareBLOBStream(std::unique_ptr<TVLMLocalBLOBStream> Stream) noexcept;
  static constexpr int32_t kSpareBLOBStreamCapacity = 16384;
  // Releases field FieldNo's block of Buffer and sets its null flag (nothing for a null field or
  // a table without BLOB fields), under the lock. Failure: 10118 "Nil pointer occured" for a nil
  // handle or one that has no block (a second release): nothing released then.
  virtual void ClearBLOBFieldInRecordBuffer(uint8_t* Buffer, int32_t FieldNo);
  // Reads Stream from its start into Buffer as InternalReadBLOB does; Stream's size.
  static int64_t ReadStreamInto(TVLMStream& Stream, uint8_t* Buffer, int64_t Capacity);
  // The tag of Field's slot says modified.
  static bool IsBLOBModified(const uint8_t* Buffer, const TVLMFieldDef& Field);
  static void SetBLOBModified(bool Modified, uint8_t* Buffer, const TVLMFieldDef& Field);
  // ClearBLOBFieldInRecordBuffer for every BLOB field, in field order.
  void ClearBLOBFieldsInRecordBuffer(uint8_t* Buffer);
  // The same for the BLOB fields of Cursor's record buffer whose tag says modified.
  void ClearTemporaryBLOBValues(TVLMCursor* Cursor);
  // Sets the tag of every non-null BLOB field of Cursor's record buffer.
  void SetBLOBValuesModified(bool Modified, TVLMCursor* Cursor);

  virtual const char* ClassName() const { return "TVLMTableData"; }

  // The table's lock, re-entrant (the critical section counts the holder's inner entries: a
  // read of a disk table enters it at each layer). Unlock only on the thread that locked, as
  // often as it locked.
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  // The last field's MemoryOffset plus its MemoryDataSize. Failure: 10131 when there is no
  // field (or no field manager); EIntOverflow when the sum passes int32.
  int32_t GetRecordBufferSize();

  // ---- Factories (called by an engine when it creates or opens a table) ------------------
  // Replaces the field manager by one holding a copy of FieldDefs: FieldDefs first get new
  // object IDs, the copy gets its offsets recalculated; HasBLOBFields follows the fields.
  // Failure: 10421 (the field name) for a BLOB field whose block size is 0 (the new manager
  // stays, with the definitions copied); 10424 for a duplicate name.
  void CreateFieldManager(TVLMFieldDefs& FieldDefs);
  // Replaces the constraint manager: ConstraintDefs get new object IDs; ctPK, ctUnique,
  // ctNotNull and ctCheck definitions get the table's name as Pair2's name; then a copy is
  // linked (LinkObjectIds) and unnamed constraints named (FillConstraintAutoNames).
  // Failure: 30040 for a definition of another type (the old manager already freed); the
  // linking and naming errors (the new manager stays).
  void CreateConstraintManager(TVLMConstraintDefs& ConstraintDefs);
  // Replaces the sequence manager by an empty one (the field manager is pointed at it).
  void CreateSequenceManager();
  // Gives every definition of Defs a new object ID, in list order.
  void FillDefsByObjectId(TVLMMetaObjectDefs& Defs);
  // One sequence per auto-increment field, in field order: a generated name, a new object ID,
  // the field's type, bounds, initial value, increment and cycled flag; the field is linked to
  // it through its SequenceObjectId. Requires: the field and sequence managers exist (10258).
  void BuildSequences();
  // The table's sequence stream (VLMMetadataFormat.h). Requires: the managers exist (10258).
  void LoadSequencesFromStream(TStream& Stream);
  void SaveSequencesToStream(TStream& Stream);

  // ---- Virtual operations (the base behaviour of each engine slot) -----------------------
  virtual TVLMPageManager* GetPageManager() = 0;
  virtual int32_t GetTableID() { return -1; }
  // Replaces the record manager by the engine's kind for records of RecordSize bytes.
  virtual void CreateRecordManager(int32_t RecordSize) = 0;
  // Appends the cursor to the open list; the first cursor allocates the shared record buffer of
  // the current record buffer size. Failure: 10131 (nothing changes then); the memory
  // manager's errors.
  virtual void OpenTable(TVLMCursor* Cursor);
  // Removes the cursor; the last one frees the shared record buffer.
  virtual void CloseTable(TVLMCursor* Cursor);
  virtual void WriteMetadataChanges(int32_t /*SessionID*/) {}
  virtual uint64_t GetBitmapSize(int32_t /*SessionID*/) { return InternalGetRecordCount(); }
  virtual int32_t CompareRecordID(const TVLMRecordID& RecordID1, const TVLMRecordID& RecordID2) = 0;
  virtual void EditRecord(TVLMCursor* /*Cursor*/) {}
  uint64_t InternalGetRecordCount() override = 0;
  virtual int64_t LastAutoincValue(int32_t /*FieldNo*/, TVLMBaseSession* /*Session*/) { return 0; }
  virtual void SetLastAutoincValue(int64_t /*Value*/, int32_t /*FieldNo*/, TVLMCursor* /*Cursor*/) {
  }
  // The read-lock count, under the lock.
  virtual void LockTableForRead(int32_t SessionID);
  virtual void UnlockTableForRead(int32_t SessionID);
  virtual bool TryToLockTableS() { return true; }
  virtual bool TryToUnlockTableS() { return true; }
  virtual bool TryToLockTableIRW() { return true; }
  virtual bool TryToUnlockTableIRW() { return true; }
  virtual bool TryToLockTableRW() { return true; }
  virtual bool TryToUnlockTableRW() { return true; }
  virtual bool TryToLockTableX() { return true; }
  virtual bool TryToUnlockTableX() { return true; }
  virtual bool TryToLockTableIS() { return true; }
  virtual bool TryToUnlockTableIS() { return true; }
  virtual void StartTransaction(int32_t /*SessionID*/) {}
  virtual void Commit(int32_t /*SessionID*/) {}
  virtual void Rollback(int32_t /*SessionID*/) {}
  virtual void SetActiveTransaction(int32_t /*SessionID*/) {}
  virtual bool IsSynchronizationRequired(uint32_t /*State*/) { return false; }

  // ---- Engine slots: layout, definition changes, foreign keys, record writes -------------
  // Base bodies: in the files of the table in the header comment. "Abstract" slots raise the
  // runtime's abstract-call error in the base; each engine overrides them.
  // Session IDs: the cursor's session's ID; without a cursor (or session) -2.

  // Stores in the cursor where field data begin (field 0's MemoryOffset) and the record buffer
  // size.
  virtual void InitCursor(TVLMCursor* Cursor);
  // Abstract. Creates the table's managers from the three definition lists.
  virtual void CreateTable(TVLMCursor* Cursor, TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                           TVLMConstraintDefs* ConstraintDefs);
  // The foreign-key part of dropping the table. Flag1/Flag2 as the engines define them.
  virtual void DeleteTable(TVLMBaseSession* Session, bool Flag1, bool Flag2);
  // Open check, then EmptyAllIndexes.
  virtual void EmptyTable(TVLMCursor* Cursor);
  virtual void RenameTable(TVLMCursor* Cursor, const std::string& NewName);
  virtual void AddForeignKey(TVLMCursor* Cursor, TVLMConstraintDefForeignKey& ForeignKeyDef);
  virtual void DeleteConstraint(TVLMCursor* Cursor, const std::string& Name, bool Flag1,
                                bool Flag2);
  virtual void RenameReferenceTableName(TVLMCursor* Cursor, const std::string& OldName,
                                        const std::string& NewName);
  // Base: only the open checks (10152, 10153).
  virtual void LoadTableFromStream(TVLMCursor* Cursor, TStream& Stream);
  virtual void SaveTableToStream(TVLMCursor* Cursor, TStream& Stream,
                                 TVLMCompressionAlgorithm CompressionAlgorithm,
                                 uint8_t CompressionLevel, int32_t CompressionMode);
  virtual void RenameField(TVLMCursor* Cursor, const std::string& OldName,
                           const std::string& NewName);
  virtual void AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor);
  virtual void DeleteIndex(int32_t IndexObjectId, TVLMCursor* Cursor);
  virtual void EmptyIndex(int32_t IndexObjectId, int32_t SessionID);
  virtual void DeleteAllIndexes(TVLMCursor* Cursor);
  virtual void EmptyAllIndexes(int32_t SessionID);
  // Abstract. Bitmap record numbers (0-based) and record IDs.
  virtual int64_t GetBitmapRecNoByRecordID(const TVLMRecordID& RecordID);
  virtual TVLMRecordID GetRecordIDByBitmapRecNo(int64_t RecNo);
  // Record writes of Cursor's current record buffer / record ID; true when done. One skeleton
  // for every engine (VLMTableDataWrites.cpp); the engines fill in the record-write hooks below.
  // Each write runs under the table's lock, between BeginRecordWrite and EndRecordWrite, and is
  // all or nothing up to its commit point: after a failure the record, its index entries and
  // the cursor are as before.
  //   Insert: the missing-manager and missing-buffer checks (RecordWriteCodes); the cursor's
  //     position saved; HandOverRecordBLOBValues; the record manager's AddRecord (false: the
  //     BLOB values taken back, false answered); the cursor's record ID becomes the new one;
  //     MaintainIndexesOnInsert and ApplyRecordWriteChanges, which, when they fail, are undone by
  //     CancelRecordWriteChanges, UndoAddedRecord, TakeBackRecordBLOBValues and the saved
  //     position; BOF and EOF cleared; the cursor's record bitmap updated
  //     (UpdateRecordBitmapAfterInsertRecord).
  //   Update: false at once for a table that holds query results (HoldsQueryResults); the
  //     checks; the stored record read (none: false); the ON UPDATE foreign-key actions outside
  //     the lock, the record read again; MaintainIndexesOnUpdate; the record manager's
  //     UpdateRecord (a failure or false puts the old keys back and CancelRecordWriteChanges);
  //     AfterRecordUpdated; ApplyRecordWriteChanges; UpdateRecordBitmapAfterUpdateRecord.
  //   Delete: as Update up to the foreign-key actions (ON DELETE); the neighbour the cursor
  //     moves to found in its order and view (the next record, else the prior one);
  //     MaintainIndexesOnDelete; the record manager's DeleteRecord (a failure or false puts the
  //     keys back and CancelRecordWriteChanges); ReleaseDeletedRecordBLOBValues; the record
  //     hidden in the cursor's active bitmap; the cursor on the neighbour, or at BOF without
  //     one; ApplyRecordWriteChanges.
  // The session of a write is the cursor's, 0 without one; it becomes SessionID.
  virtual bool InsertRecord(TVLMCursor* Cursor);
  // A run of inserts by one cursor into a table that fills it (a copy's rows into its new
  // table): where the table supports it, the record write's begin of an insert is taken once
  // and each insert by that cursor until EndInsertRun runs inside it. False, and nothing begun,
  // where it does not (the base) or cannot: each insert then takes its own begin. Overrides say
  // when a run begins and what its end can raise.
  virtual bool BeginInsertRun(TVLMCursor* /*Cursor*/) { return false; }
  virtual void EndInsertRun(TVLMCursor* /*Cursor*/, bool /*Completed*/) {}
  virtual bool DeleteRecord(TVLMCursor* Cursor);
  virtual bool UpdateRecord(TVLMCursor* Cursor);
  // Every record the cursor sees, at once (base bodies: TVLMVisibleRecords,
  // VLMVisibleRecords.h, as the operations below).
  virtual void DeleteVisibleRecords(TVLMCursor* Cursor);
  virtual void UpdateVisibleRecords(TVLMCursor* Cursor, const std::vector<std::string>& FieldNames,
                                    const std::vector<TVLMVariant>& Values, bool Flag);
  // The number of records the cursor sees (Flag as the callers define it); 1-based record
  // numbers in the cursor's order.
  virtual uint64_t GetRecordCount(TVLMCursor* Cursor, bool Flag);
  virtual void SetRecNo(TVLMCursor* Cursor, int64_t RecNo);
  virtual int64_t GetRecNo(TVLMCursor* Cursor);
  // Abstract. Record numbers in storage order (1-based).
  virtual void InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo);
  virtual int64_t InternalGetRecNo(TVLMCursor* Cursor);

  // ---- Definition changes (VLMTableDataDefinition.cpp) -----------------------------------
  // The base bodies of the definition slots above. "Open" means some cursor has the table open
  // (the asking cursor counts). Names compare without regard to case. Each operation raises
  // before it changes anything, or puts the table back as it was when a later step fails,
  // except that partner constraints already dropped in other tables stay dropped.
  //   DeleteTable (Session, IgnoreForeignKeys = Flag1, IgnoreOpen = Flag2): open and not
  //     IgnoreOpen: 20017; holding or referenced by foreign keys and not IgnoreForeignKeys:
  //     11481; then, with a Session, DeletePartnerConstraint for every ctFK / ctFKAction whose
  //     other table is another one; last the table's ctFK and ctFKAction definitions go.
  //   EmptyTable: open: 10072; then EmptyAllIndexes (the cursor's session). Outside a
  //     transaction the session's pending page changes are applied first, so that emptying
  //     that fails part way is cancelled alone and leaves every index as it was.
  //   RenameTable: open: 10150; an empty NewName 11966 (ErrorLRenameTableNoName); with foreign
  //     keys RenameTableInForeignKeys; then TableName.
  //   DeleteConstraint (Cursor, Name, IgnoreReferences = Flag1, SkipPartner = Flag2): no such
  //     constraint: 11482. A ctPK referenced by foreign keys: 11483 unless IgnoreReferences,
  //     else every ctFKAction is dropped first (DeleteConstraint, references ignored, partner
  //     not skipped); then DeleteIndex of its index, and the ctPK goes with it (also when the
  //     drop kept constraints: no cursor, or FKeepConstraints). Another type: a
  //     ctFK / ctFKAction drops its partner first unless SkipPartner (DeletePartnerConstraint,
  //     the cursor's session); then the definition goes.
  //   Load/SaveTableToStream: open: 10152 / 10153.
  //   RenameField: no such field 30343; an empty NewName 11965 (ErrorLRenameFieldNoName);
  //     NewName taken 30344 (by another field, compared as the field would keep it: its first
  //     255 characters, case ignored); an index column names the field
  //     11489; with foreign keys, a ctFK / ctFKAction column holds the field's object ID 11488.
  //     Then the field is renamed, and with it the field names that the table's NOT NULL, CHECK,
  //     primary and unique constraints keep for it (linked by its object ID).
  //   AddIndex (under the lock): an unnamed definition 11967 (ErrorLAddIndexNoName), a name
  //     another index has 11968 (ErrorAIndexAlreadyExists); the index manager's CreateIndex,
  //     then, unless the definition is
  //     temporary or the cursor keeps constraints (FKeepConstraints), AddConstraintFromIndex.
  //     When that fails the new index is dropped again. The cursor's position is restored.
  //   DeleteIndex (under the lock): drops the index (session of the cursor), then, with a
  //     cursor, unless the index is temporary or the cursor keeps constraints, the ctPK or
  //     ctUnique of the index; then the session's page changes are applied. Pending page
  //     changes of the session are applied before the drop, so that a failing drop can be
  //     cancelled alone: the index and its constraint then stay as they were.
  //   EmptyIndex / EmptyAllIndexes (under the lock): the index manager's; nothing without one.
  //     They neither apply nor cancel page changes: after a failure part way the session's
  //     commit or rollback decides (EmptyTable outside a transaction cancels, see above).
  //   DeleteAllIndexes: DeleteIndex of the first index until none is left.
  // Failure: EVLMException with the codes above; 10258 when a manager the operation needs is
  // missing; the index manager's and page cache's errors.

  // Checks of the definitions of a table to be created, in list order; each raises with the
  // table's name first. Fields: none 11429; unnamed 11432; a name seen before 11430. Indexes:
  // unnamed 11433; no column 11434; a name seen before 11428; after the loop, more than one
  // primary index 11427. Constraints: a name seen before among the named ones 11431 (unnamed
  // ones are named later). Nothing is changed.
  void CheckFieldDefinitions(TVLMFieldDefs& FieldDefs);
  void CheckIndexDefinitions(TVLMIndexDefs& IndexDefs);
  void CheckConstraintDefinitions(TVLMConstraintDefs& ConstraintDefs);
  // ---- Shared by the engines' CreateTable (dedup) ----
  // The checks above, then new sequence, field, index and constraint managers built from the
  // definitions, then BuildSequences. A nil IndexDefs or ConstraintDefs counts as an empty list.
  // Failure: the checks' and the factories' errors; a manager replaced before the failure stays
  // replaced (the caller restores what it must).
  void CheckDefinitionsAndCreateManagers(TVLMFieldDefs& FieldDefs, TVLMIndexDefs* IndexDefs,
                                         TVLMConstraintDefs* ConstraintDefs);
  // ---- end (dedup) ----
  // Name of the index the index manager's FindIndex finds for the three lists (per column:
  // field name, "ASC"/"DESC", "CASE"/"NO_CASE"); empty when none or without an index manager.
  // Under the lock. Failure: the lists' errors (10276, 10277, ...); 11384 when the found object
  // ID has no definition.
  std::string FindIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNames,
                        const std::vector<std::string>& DescFields,
                        const std::vector<std::string>& CaseInsFields);
  // Not supported here: raises 11392 at once.
  std::string FindOrCreateIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNames,
                                const std::vector<std::string>& DescFields,
                                const std::vector<std::string>& CaseInsFields);
  // Drops, in the other table of Def (Pair1's name), Def's partner constraint (Pair2's name):
  // through a short-lived local cursor of Session opened on that table in exclusive mode with
  // this table's in-memory flag (CheckForeignKeyOpenReferencedTable), whose DeleteConstraint
  // skips the partner step. The cursor is closed and freed on every path. Nothing happens when
  // the other table does not exist or has no partner of that name (a table whose partner went
  // must still be deleted). Failure: the cursor's and the other table's errors (10523 without a
  // session).
  virtual void DeletePartnerConstraint(TVLMBaseSession* Session,
                                       const TVLMConstraintDefForeignKeyAction& Def);
  // ---- Foreign keys (their bodies: TVLMForeignKeyActions, VLMForeignKeyActions.h) --------
  // For a table being created: checks its foreign keys and adds their actions to the master
  // tables.
  void CheckForeignKeyDefinitionsAndCreateForeignKeyActions(TVLMCursor* Cursor);
  // Runs the ON DELETE (IsUpdate false) or ON UPDATE actions of the masters' foreign-key
  // actions for the cursor's current record.
  void ExecuteForeignKeyActions(TVLMCursor* Cursor, bool IsUpdate);
  // Whether the table holds foreign-key actions whose delete (IsUpdate false) or update action
  // is other than cfkaNoAction.
  bool HasForeignKeyActions(bool IsUpdate);
  // Checks ForeignKey against the master table open on RefCursor.
  void CheckForeignKeyDefinition(const TVLMConstraintDefForeignKey& ForeignKey,
                                 TVLMCursor* RefCursor);
  // The null rule of ForeignKey's match type for the record in Cursor's buffer.
  bool IsForeignKeyNullValuesOK(TVLMCursor* Cursor, const TVLMConstraintDefForeignKey& ForeignKey,
                                bool& MixedNulls);
  // Opens the table that Def names (Pair1) on OtherCursor; closes it again.
  void CheckForeignKeyOpenReferencedTable(TVLMCursor* OtherCursor, TVLMCursor* Cursor,
                                          const TVLMConstraintDefForeignKeyAction& Def,
                                          bool Exclusive);
  void CheckForeignKeyOpenReferencedTable(TVLMCursor* OtherCursor, TVLMBaseSession* Session,
                                          bool InMemory,
                                          const TVLMConstraintDefForeignKeyAction& Def,
                                          bool Exclusive);
  void CheckForeignKeyCloseReferencedTable(TVLMCursor* OtherCursor) noexcept;
  // Adds the ctFKAction half of ForeignKey to this (the master) table.
  TVLMConstraintDefForeignKeyAction* CreateForeignKeyAction(
      const TVLMConstraintDefForeignKey& ForeignKey, const std::string& DetailTableName,
      int32_t ObjectID);
  // After a rename of this table: the other tables' references, then this table's own.
  void RenameTableInForeignKeys(TVLMCursor* Cursor, const std::string& OldName,
                                const std::string& NewName);
  // The name without the temporary prefix "VLMFKTNP_".
  static std::string StripForeignKeyTemporaryName(const std::string& Name);
  // Whether the delete actions of RecordID of this table run on this thread right now.
  bool IsDeleteUnderWay(const TVLMRecordID& RecordID) const;

  // ---- Record-write hooks (VLMTableDataWrites.cpp) ----------------------------------------
  // The codes of the missing-manager and missing-buffer refusals of the three writes. The base
  // raises the runtime's abstract-call error: an engine that stores records names its codes
  // (a code table in its header).
  virtual TVLMRecordWriteCodes RecordWriteCodes() const;
  // Around each write, under the table's lock, after the checks: what the engine must hold while
  // it writes (table locks, a fresh copy of its page map). EndRecordWrite runs on every path
  // once BeginRecordWrite returned: Completed true when the write returned (its failure then
  // passes on), false when it raised (its failure is then swallowed: the first one is
  // reported). The base does nothing.
  virtual void BeginRecordWrite(TVLMCursor* /*Cursor*/, TVLMRecordWriteKind /*Kind*/) {}
  virtual void EndRecordWrite(TVLMCursor* /*Cursor*/, TVLMRecordWriteKind /*Kind*/,
                              bool /*Completed*/) {}
  // Whether the table holds the rows of a query result: filled by appending whole records and
  // read, never edited, deleted, given default values, or updated in place (the writes answer
  // false, the cursor reports its own statuses). The base: false.
  virtual bool HoldsQueryResults() const { return false; }
  // Whether every change to the records a session can read changes the pages of the table's
  // indexes too (the writes maintain the indexes in the same step, under the table's lock, and
  // no record is hidden from a session by anything else): then a record whose index entry an
  // index remembers, while its pages are unchanged, is there to be read, and a step from it
  // needs neither the record's key nor a count of the records. The base: false.
  virtual bool RecordsChangeWithIndexPages() const { return false; }
  // InternalGetRecordCount() == 0, asked on every step of a cursor (GetRecordBuffer) and every
  // search (FindRecord) with the table's lock held: an engine whose record count changes only
  // under that lock may answer without the record manager's. The base asks
  // InternalGetRecordCount.
  virtual bool IsEmptyUnderTableLock() { return InternalGetRecordCount() == 0; }
  // Before a new record is stored: the record takes over the BLOB values of Buffer (HandOver
  // says what was done, for TakeBackRecordBLOBValues). The base does nothing.
  virtual void HandOverRecordBLOBValues(uint8_t* /*Buffer*/, TVLMRecordBLOBHandOver& /*HandOver*/) {
  }
  virtual void TakeBackRecordBLOBValues(uint8_t* /*Buffer*/,
                                        const TVLMRecordBLOBHandOver& /*HandOver*/) noexcept {}
  // Takes back the record just added as RecordID (its index work failed). The base: the record
  // manager's DeleteRecord.
  virtual void UndoAddedRecord(const TVLMRecordID& RecordID, int32_t SessionID);
  // The index upkeep of each write; the base: the index manager's InsertRecord, UpdateRecord or
  // DeleteRecord, nothing without one.
  virtual void MaintainIndexesOnInsert(TVLMCursor* Cursor);
  virtual void MaintainIndexesOnUpdate(TVLMCursor* Cursor);
  virtual void MaintainIndexesOnDelete(TVLMCursor* Cursor);
  // After the record manager rewrote the record: the cursor's BLOB values now belong to the
  // stored record. The base does nothing.
  virtual void AfterRecordUpdated(TVLMCursor* /*Cursor*/) {}
  // After the record manager removed the record whose stored bytes were Stored: the BLOB values
  // it held are released, and the cursor's buffer refers to none of them. The base does nothing
  // (engines that keep BLOB values in their stores release them there).
  virtual void ReleaseDeletedRecordBLOBValues(TVLMCursor* /*Cursor*/,
                                              std::vector<uint8_t>& /*Stored*/) {}
  // Commits the page changes of SessionID's write. The base applies the page manager's changes
  // when the table has indexes.
  virtual void ApplyRecordWriteChanges(int32_t SessionID);
  // After a failed write: SessionID's pending page changes are dropped (the page manager's and
  // the temporary indexes'), the index definitions get Roots back and every open index is
  // closed, to be reopened from them. Never throws.
  virtual void CancelRecordWriteChanges(int32_t SessionID, const TVLMIndexRoots& Roots) noexcept;
  // The index definitions get Roots back and every open index is closed (the index half of
  // CancelRecordWriteChanges); whether an index is temporary. Never throws.
  bool RestoreIndexRoots(const TVLMIndexRoots& Roots) noexcept;
  // The root page numbers of the index definitions, in order (empty without an index manager).
  TVLMIndexRoots IndexRoots() const;
  // Whether the table has an index.
  bool HasIndexes() const;
  // The stored record of Cursor->FCurrentRecordID read for Session into Buffer (of the record
  // manager's record size); false when there is none. Requires: a record manager.
  bool ReadStoredRecord(TVLMCursor* Cursor, int32_t Session, uint8_t* Buffer);

  // ---- Bulk-operation hooks (used by TVLMVisibleRecords) -----------------------------------
  // Index page changes of PageSessionID applied after each record of a bulk operation, for an
  // engine that has no statement or transaction around it that would apply them. The base does
  // nothing.
  virtual void ApplyBulkRecordIndexChanges(int32_t /*PageSessionID*/) {}
  // Releases the BLOB values that a record deleted by a bulk operation held (StoredRecord: its
  // bytes as stored). The base does nothing: engines that keep BLOB values in their stores
  // release them there.
  virtual void ReleaseStoredBLOBValues(std::vector<uint8_t>& /*StoredRecord*/) {}

  // ---- Record checks and new records (under the lock) ------------------------------------
  // The constraint manager's CheckConstraints under the lock, foreign keys left out; then, unless
  // SkipForeignKeys, each foreign key (IsForeignKeyConstraintFailed: 11420) outside the lock,
  // since that check opens the master table. Failure: 10258 without a constraint manager.
  virtual void CheckConstraints(TVLMCursor* Cursor, int32_t SessionID, const uint8_t* RecordBuffer,
                                const uint8_t* OldRecordBuffer, bool IsInsert,
                                const TVLMRecordID& RecordID, bool SkipForeignKeys);
  // The foreign-key half of CheckConstraints: each foreign key outside the lock (11420).
  void CheckForeignKeyConstraints(TVLMCursor* Cursor);
  // Around a post's constraint check and the write that follows it (the local cursor's
  // InternalPost): what the engine holds so that no other session or process writes the table
  // between the check of a unique key and the write that stores it. EndPostHold runs on every
  // path once BeginPostHold returned and never throws. The base holds nothing (its tables live
  // in one process, and the check and the write run under the table's lock).
  virtual void BeginPostHold(TVLMCursor* /*Cursor*/, bool /*IsInsert*/) {}
  virtual void EndPostHold(TVLMCursor* /*Cursor*/) noexcept {}
  // The field manager's ApplyDefaultValuesToRecordBuffer for Session's sequence values.
  // Failure: 10258 without a field manager.
  virtual void ApplyDefaultValuesToRecordBuffer(TVLMSessionSequenceValues* Session,
                                                uint8_t* RecordBuffer, bool ApplyAutoinc);
  // Whether writing RecordBuffer would duplicate a key of the index IndexID: the index's
  // CanInsertRecord (insert) or CanUpdateRecord (update) negated. Never true for a table without
  // records. An update without OldRecordBuffer: 11974 "Nil pointer occured". Without an index
  // manager: 30043 (the index ID); no such index: 20018.
  virtual bool IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID,
                                        const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer,
                                        bool IsInsert, const TVLMRecordID& RecordID);
  // Whether the foreign key of the record in the cursor's buffer has no parent: the null rule
  // of its match type (IsForeignKeyNullValuesOK), else a search of the master table through a
  // cursor of its own. Failure: 30042 without a cursor or record buffer; 11423 when the master
  // cannot be opened (with that error's message); the null rule's and the search's errors.
  virtual bool IsForeignKeyConstraintFailed(TVLMCursor* Cursor,
                                            const TVLMConstraintDefForeignKey& ForeignKey);
  // The table's index definitions: the index manager's; nil while the table has none.
  virtual const TVLMIndexDefs* GetIndexDefs() const;
  // ---- Index manager ----------------------------------------------------------------------
  // Replaces the index manager (VLMIndexManager.h) by a new one for this table holding a copy of
  // IndexDefs; IndexDefs first get new object IDs. The indexes get their roots on the first
  // insert (root page number -1 until then). Requires: the engine's page manager exists.
  virtual void CreateIndexManager(TVLMIndexDefs& IndexDefs);
  // The table's index manager; nil before CreateIndexManager. The table data owns it.
  TVLMBaseIndexManager* GetIndexManager() const { return FIndexManager.get(); }
  // Releases the BLOB values of Stored that New replaces (record managers call it before they
  // overwrite a record of a table with BLOB fields). The base releases nothing.
  virtual void RewriteBLOBValues(uint8_t* /*Stored*/, uint8_t* /*New*/) {}

  // ---- State -----------------------------------------------------------------------------
  TVLMDatabaseData* DatabaseData() const { return FDatabaseData; }
  TVLMBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
  TVLMBaseConstraintManager* ConstraintManager() const { return FConstraintManager.get(); }
  TVLMBaseRecordManager* RecordManager() const { return FRecordManager.get(); }
  TVLMBaseSequenceManager* SequenceManager() const { return FSequenceManager.get(); }
  // The field definitions of the field manager; nil without one.
  TVLMFieldDefs* FieldDefs() const;
  // The engine this table belongs to (VLMDatabaseData.h: behaviour is asked through the
  // questions below, never by the kind). The base: the disk engine.
  virtual TVLMEngineKind EngineKind() const { return TVLMEngineKind::Disk; }
  bool IsInMemory() const { return EngineKind() == TVLMEngineKind::Memory; }
  bool IsTemporary() const { return EngineKind() == TVLMEngineKind::Temporary; }
  // How this table's record IDs are ordered (the record bitmaps of its cursors). The base: the
  // disk order.
  TVLMRecordIDOrder RecordIDOrder() const override { return rioDisk; }
  // Whether a search that every record passes leaves the cursor's bitmap to list the records as
  // the cursor asks about them (show on demand) instead of listing them all at once. The base:
  // true.
  virtual bool ListsRecordsOnDemand() const { return true; }
  // Whether a new record always comes after every record of the table in storage order (its
  // record ID is the highest), so that a cursor's bitmap in storage order lists it last. The
  // base: false (a disk table fills free slots first).
  virtual bool NewRecordsComeLast() const { return false; }
  // Snapshots under the lock.
  int32_t OpenCount();
  int32_t ReadLockCount();
  bool IsOpenedBy(const TVLMCursor* Cursor);
  // The shared scratch record buffer; nil while no cursor has the table open. Use it only
  // while holding the lock.
  uint8_t* SharedRecordBuffer() const { return FSharedRecordBuffer.get(); }

  std::string TableName;
  int32_t SessionID = 0;  // the session working through the object; change it under the lock
  bool HasBLOBFields = false;

  // ---- Table search and record reads (bodies: TVLMTableSearch, VLMTableSearch.h) ----------
  // A record filter: whether the record in RecordBuffer passes (FilterData is the caller's).
  using TRecordFilterFunction = bool (*)(const uint8_t* RecordBuffer, void* FilterData);

  // The index with object ID IndexID, opened through the table's index manager (which keeps
  // ownership); nil for IndexID -1 or a table without an index manager. Failure: 20018 when
  // the manager has no definition with that ID.
  virtual TVLMIndex* OpenSearchIndex(int32_t IndexID);
  // With Bitmap: shows every visible record in the bitmap in the cursor's order and answers
  // false. Without: finds the next (Forward) or prior matching record after the cursor's
  // current record, or the first or last one when FromEdge; its ID goes to FoundRecordID (may
  // be nil). The cursor is not moved. Unused is not read. A comparison that a filter or the
  // Expression lends to the search never holds for a null key (range, DISTINCT and FindKey
  // bounds follow the index order, nulls included).
  virtual bool FindRecord(TVLMCursor* Cursor, TVLMExpression* Expression,
                          const TVLMScanSearchCondition* Condition, bool FromEdge, bool Forward,
                          TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool Unused,
                          bool FirstMatch);
  // Moves the cursor by Mode in its order and view and reads the record into its buffer.
  virtual TVLMGetRecordResult GetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode Mode);
  virtual bool IsRecordExists(TVLMCursor* Cursor);
  // Make the found record current; a failure leaves the cursor where it was. Locate reads the
  // record; FindKey does not. Failure: 11375 for a nil Expression.
  bool Locate(TVLMCursor* Cursor, TVLMExpression* Expression);
  bool FindKey(TVLMCursor* Cursor, TVLMSearchCondition SearchCondition);
  // One record through the index of the info (next or prior) or the record manager.
  void InternalGetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo);
  // Keep the cursor's record bitmap up to date after the cursor wrote its current record.
  void UpdateRecordBitmapAfterInsertRecord(TVLMCursor* Cursor, const void* SavedPosition);
  void UpdateRecordBitmapAfterUpdateRecord(TVLMCursor* Cursor);
  // Puts the cursor's current record into its bitmap at its place in the cursor's order.
  void ShowRecord(TVLMCursor* Cursor);
  // The condition operations, for callers that drive a search by hand.
  void OptimizeSearchConditions(TVLMScanSearchConditionArray& Conditions, bool& NoRecords);
  void MergeAndCheckSearchConditionsCompatibility(TVLMScanSearchCondition& First,
                                                  TVLMScanSearchCondition& Second,
                                                  bool& Incompatible, bool& Merged);
  bool IsEqualConditions(const TVLMScanSearchCondition& First,
                         const TVLMScanSearchCondition& Second);
  void RemoveDuplicateConditions(TVLMScanSearchConditionArray& Conditions);
  bool IsIndexUnique(int32_t IndexID);
  void ChooseScanConditions(int32_t SessionID, TVLMScanSearchConditionArray& Conditions,
                            int32_t CurrentIndexID, const TVLMRecordID& StartRecordID, bool Forward,
                            int32_t& StartCondNo, int32_t& EndCondNo);
  bool ChooseScanConditionsWithMinRangeRecordCount(int32_t SessionID,
                                                   TVLMScanSearchConditionArray& Conditions,
                                                   int32_t CurrentIndexID,
                                                   const TVLMRecordID& StartRecordID,
                                                   int32_t& StartCondNo, int32_t& EndCondNo);
  // Under the table's lock (taken here; the lock is recursive).
  bool FindRecordByScan(int32_t SessionID, TVLMScanSearchConditionArray& Conditions,
                        int32_t StartCondNo, int32_t EndCondNo, int32_t CurrentIndexID,
                        TRecordFilterFunction FilterFunction, void* FilterData,
                        const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
                        TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool KeepIndexOrder,
                        bool FirstMatch);
  void SortRecordIDByIndex(std::vector<TVLMRecordID>& RecordIDs,
                           std::vector<std::unique_ptr<TVLMIndexPosition>>& Positions,
                           int32_t IndexID);

  // Visibility (TVLMVisibleRecords, VLMVisibleRecords.h).
  // Whether the record in the cursor's record buffer lies in the cursor's range and passes its
  // filters and its record filter.
  bool IsRecordVisible(TVLMCursor* Cursor);
  bool IsRecordInRange(TVLMCursor* Cursor);
  // Fills the cursor's record bitmap with its visible records and activates it; the cursor's
  // record buffer and position are as before afterwards. Nothing happens for a cursor
  // without a bitmap. With DISTINCT over the cursor's index the list keeps the first visible
  // record of each key in index order (a show-on-demand list finds them as the cursor moves).
  void BuildCursorRecordBitmap(TVLMCursor* Cursor);

 protected:
  std::unique_ptr<TVLMBaseFieldManager> FFieldManager;
  std::unique_ptr<TVLMBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TVLMBaseRecordManager> FRecordManager;
  std::unique_ptr<TVLMBaseSequenceManager> FSequenceManager;
  std::unique_ptr<TVLMBaseIndexManager> FIndexManager;  // before the page manager it uses goes

 private:
  TCriticalSection FLock;
  TVLMDatabaseData* FDatabaseData;
  std::vector<TVLMCursor*> FCursors;
  int32_t FReadLockCount = 0;
  TVLMMemPtr FSharedRecordBuffer;
  // During DeleteRecord's index upkeep: the stored record it read, for the base
  // MaintainIndexesOnDelete to find the entries by (nil otherwise).
  uint8_t* FDeletedRecord = nullptr;
  // The closed stream kept by KeepSpareBLOBStream (nil when none): empty, no cursor's.
  std::unique_ptr<TVLMLocalBLOBStream> FSpareBLOBStream;
};
