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
// Failures: EVLMException with the codes named at each operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMSequences.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/Classes.h"
#include "platform/SyncObjs.h"

class TVLMBaseSession;
class TVLMCursor;
class TVLMDatabaseData;
class TVLMLocalBLOBStream;
class TVLMPageManager;

class TVLMTableData : public TVLMRecordBitmapTable {
 public:
  // Requires: DatabaseData is not nil and outlives this object. The creator sets TableName and
  // appends the object to the database data's list (TVLMDatabaseData::AddTableData).
  explicit TVLMTableData(TVLMDatabaseData* DatabaseData);
  // Frees the field, constraint, record and sequence managers (in that order), takes this object
  // out of its database data's list and frees the shared record buffer.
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
  // Releases field FieldNo's block of Buffer and sets its null flag (nothing for a null field or
  // a table without BLOB fields), under the lock. Failure: 10118 "Nil pointer occured" for a nil
  // handle or one that has no block (a second release): nothing released then.
  virtual void ClearBLOBFieldInRecordBuffer(uint8_t* Buffer, int32_t FieldNo);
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

  // ---- Record checks and new records (under the lock) ------------------------------------
  // The constraint manager's CheckConstraints. Failure: 10258 without a constraint manager.
  virtual void CheckConstraints(TVLMCursor* Cursor, int32_t SessionID, const uint8_t* RecordBuffer,
                                const uint8_t* OldRecordBuffer, bool IsInsert,
                                const TVLMRecordID& RecordID, bool SkipForeignKeys);
  // The field manager's ApplyDefaultValuesToRecordBuffer for Session's sequence values.
  // Failure: 10258 without a field manager.
  virtual void ApplyDefaultValuesToRecordBuffer(TVLMSessionSequenceValues* Session,
                                                uint8_t* RecordBuffer, bool ApplyAutoinc);
  // Whether writing RecordBuffer would duplicate a key of the index IndexID. Never true for a
  // table without records. The base has no index to ask: 30043 (the index ID) otherwise.
  virtual bool IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID,
                                        const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer,
                                        bool IsInsert, const TVLMRecordID& RecordID);
  // Whether the foreign key of the cursor's record has no parent. The base cannot tell: 30042.
  virtual bool IsForeignKeyConstraintFailed(TVLMCursor* Cursor,
                                            const TVLMConstraintDefForeignKey& ForeignKey);
  // The table's index definitions; nil while the table has no index manager.
  virtual const TVLMIndexDefs* GetIndexDefs() const { return nullptr; }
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
  bool IsInMemory() const { return FInMemory; }
  bool IsTemporary() const { return FTemporary; }
  // The engine kind, for the record bitmaps of this table's cursors.
  bool IsMemoryEngine() const override { return FInMemory; }
  bool IsTemporaryEngine() const override { return FTemporary; }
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

 protected:
  std::unique_ptr<TVLMBaseFieldManager> FFieldManager;
  std::unique_ptr<TVLMBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TVLMBaseRecordManager> FRecordManager;
  std::unique_ptr<TVLMBaseSequenceManager> FSequenceManager;
  bool FInMemory = false;
  bool FTemporary = false;

 private:
  TCriticalSection FLock;
  TVLMDatabaseData* FDatabaseData;
  std::vector<TVLMCursor*> FCursors;
  int32_t FReadLockCount = 0;
  TVLMMemPtr FSharedRecordBuffer;
};
