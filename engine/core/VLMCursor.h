// TVLMCursor: the engine's abstract cursor, the one object through which the components, the
// engine core's own foreign-key and definition work and the SQL processor reach a table.
//
// A cursor is one view of one table: it holds the record buffers of that view, the table's
// field, index and constraint definitions, its position (current record ID, BOF, EOF) and the
// filters, range and DISTINCT applied to the view. Its 63 virtual operations are listed below in
// slot order; all of them raise EAbstractError (AbstractErrorProc, platform/SysUtils.h) in this
// class except RenameField, GetIndexDefs and UpdateTableDefinitions, which have shared
// implementations. The local cursor overrides them all. The non-virtual operations are shared by
// every cursor.
//
// Field numbers: a "table field number" indexes FFieldDefs (all fields of the table, in table
// order); a "cursor field number" indexes FVisibleFieldDefs (the fields shown after a projection,
// each carrying its table field number in TableFieldNo; nil: the table's fields, numbered as
// FFieldDefs). The record buffers have the layout of FFieldDefs (VLMFieldAccess.h), so null
// flags and offsets are always taken from the table field.
//
// Ownership: the cursor owns its definition collections and its filter expressions (they go
// with the cursor). It does not own FSession, FCurrentRecordBuffer or the range bounds: the
// subclass or the component that sets them frees them. Streams returned by
// InternalCreateBlobStream stay the cursor's until InternalCloseBLOB or ClearBLOBStreams closes
// them.
//
// Saved position (SavePosition), a block of the cursor's memory manager:
//   offset | size | content
//   -------+------+----------------------------------------------------
//   0      | 1    | BOF (0 or 1)
//   1      | 1    | EOF (0 or 1)
//   2      | 4    | current record ID: PageNo, u32 little-endian
//   6      | 2    | current record ID: PageItemNo, u16 little-endian
//
// Errors (EVLMException, texts of VLMConst.h) are named at each operation; a refused call leaves
// the cursor as it was.
//
// Threads: a cursor belongs to one session and is used by one thread at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMStreams.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"

class TVLMBaseSession;
class TVLMCursor;

// A cursor field resolved for reads (TVLMCursor::ResolveFieldRead): the cursor, the table
// field behind the field number and its number. Nil Cursor: not resolved.
struct TVLMFieldRead {
  const TVLMCursor* Cursor = nullptr;
  const TVLMFieldDef* Field = nullptr;
  int32_t TableFieldNo = -1;
};

// Offsets of a saved position.
inline constexpr int32_t kVLMPositionBOFOffset = 0;
inline constexpr int32_t kVLMPositionEOFOffset = 1;
inline constexpr int32_t kVLMPositionPageNoOffset = 2;
inline constexpr int32_t kVLMPositionPageItemNoOffset = 6;
inline constexpr int32_t kVLMPositionSize = 8;

// What a cursor's creator gives it before its table is opened, as one value (SetOpenParams):
// the database (the session that holds it), the table, the index, the engine flags, the range
// bounds and the SQL filter.
struct TVLMCursorOpenParams {
  TVLMBaseSession* Session = nullptr;  // the database; not owned
  std::string TableName;
  std::string IndexName;   // empty: natural order
  bool InMemory = false;   // the table belongs to "MEMORY"
  bool Temporary = false;  // the table belongs to "TEMP"
  bool Exclusive = false;
  bool KeepTable = false;          // a temporary table survives the cursor's close
  int32_t MemoryTableAllocBy = 0;  // record slots per growth; 0: the cursor's default
  uint8_t* RangeStart = nullptr;   // key buffers; not owned; nil = open end
  uint8_t* RangeEnd = nullptr;
  std::unique_ptr<TVLMExpression> SQLFilter;  // taken over by the cursor; nil = none
};

class TVLMCursor {
 public:
  // A closed cursor: no session, no definitions, no buffers, no filters; index ID -1; BOF and EOF
  // false; MemoryTableAllocBy VLMDefaultMemoryTableAllocBy. Record buffers, key buffers and
  // saved positions come from `memory`, which must outlive the cursor.
  explicit TVLMCursor(TVLMMemoryManager& memory = MemoryManager);
  virtual ~TVLMCursor();
  TVLMCursor(const TVLMCursor&) = delete;
  TVLMCursor& operator=(const TVLMCursor&) = delete;

  // ---- Virtual operations, in slot order --------------------------------------------------
  // The meaning of the flags and integers left unnamed here is the local cursor's.

  // Table definition.
  virtual void CreateTable(TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                           TVLMConstraintDefs* ConstraintDefs);
  virtual void DeleteTable(bool Flag);
  virtual void EmptyTable();
  virtual void RenameTable(const std::string& NewName);
  // Shared implementation: renames the table field definition OldName (found case-insensitively)
  // to NewName (at most 255 characters kept). The cursor field definitions are not touched.
  // Failure: 30345 "Field '%s' not found" (OldName) when FFieldDefs has no such field or the
  // cursor has no field definitions; 30346 "Cannot rename field '%s'. Field '%s' already exists"
  // (OldName, NewName) when a table field is already named NewName (case-insensitively).
  virtual void RenameField(const std::string& OldName, const std::string& NewName);
  // Repairs the table, appending to Log; Session may be nil. Answers success.
  virtual bool RepairTable(std::string& Log, TVLMBaseSession* Session);
  virtual void AddForeignKey(TVLMConstraintDefForeignKey& ForeignKeyDef);
  virtual void DeleteConstraint(const std::string& Name, bool Flag1, bool Flag2);
  virtual void LoadTableFromStream(TStream& Stream);
  virtual void SaveTableToStream(TStream& Stream, TVLMCompressionAlgorithm CompressionAlgorithm,
                                 uint8_t CompressionLevel, int32_t Value);
  // The table as SQL text.
  virtual std::string ExportTableToSQL(bool Flag1, bool Flag2, bool Flag3, bool Flag4, bool Flag5,
                                       bool Flag6, bool Flag7);
  // Fills the cursor's field definitions and record layout from the table.
  virtual void InternalInitFieldDefs();
  // Opens the table (creating it where the engine does); nil lists are allowed.
  virtual void OpenTableByFieldDefs(TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                                    TVLMConstraintDefs* ConstraintDefs);
  // Refreshes the definitions after a change. Shared implementation: does nothing.
  virtual void UpdateTableDefinitions();
  virtual void CloseTable();
  // Makes Buffer an empty record of the table.
  virtual void InternalInitRecord(uint8_t* Buffer, bool Flag);
  // Shared implementation: the cursor's index definitions (nil while it has none); the cursor
  // keeps ownership.
  virtual TVLMIndexDefs* GetIndexDefs();
  virtual void AddIndex(TVLMIndexDef& IndexDef);
  virtual void DeleteIndex(const std::string& Name);
  virtual void DeleteAllIndexes();
  // Object ID of a matching index or -1 (TVLMIndexDefs::FindIndex).
  virtual int32_t FindIndex(const std::vector<std::string>& FieldNames,
                            const std::vector<std::string>& AscDescs,
                            const std::vector<std::string>& CaseInsensitivities);
  virtual int32_t FindOrCreateIndex(const std::vector<std::string>& FieldNames,
                                    const std::vector<std::string>& AscDescs,
                                    const std::vector<std::string>& CaseInsensitivities);

  // Records and positions.
  virtual bool IsRecordExists();
  virtual int64_t GetRecordCount();
  // Moves by Mode in the cursor's current order, fills FCurrentRecordBuffer and
  // FCurrentRecordID; grrOK when a record was read.
  virtual TVLMGetRecordResult GetRecordBuffer(TVLMGetRecordMode Mode);
  virtual void SetRecNo(int64_t RecNo);  // 1-based
  virtual int64_t GetRecNo();            // 1-based
  virtual void InternalInsert();
  virtual void InternalEdit();
  virtual void InternalCancel(bool Flag);
  virtual void InternalPost(bool Flag);
  virtual void InternalDelete();
  virtual void DeleteVisibleRecords();
  // Values[i] is the new value of FieldNames[i]; the values stay the caller's.
  virtual void UpdateVisibleRecords(const std::vector<std::string>& FieldNames,
                                    const std::vector<TVLMVariant*>& Values, int32_t Value,
                                    bool Flag);
  virtual void DisableRecordBitmap();

  // Views.
  virtual void ApplyDistinct(const std::vector<std::string>& FieldNames,
                             const std::vector<std::string>& AscDescs,
                             const std::vector<std::string>& CaseInsensitivities);
  virtual void ApplyProjection(const std::vector<std::string>& FieldNames,
                               const std::vector<std::string>& AliasNames);
  virtual void ActivateFilters(const std::string& FilterText, bool Flag1, bool Flag2);
  virtual void DeactivateFilters();
  virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues, bool Flag1,
                      bool Flag2);
  // Searches the current index with the key buffer.
  virtual bool FindKey(TVLMSearchCondition SearchCondition);
  virtual void ResetRange();
  virtual void ApplyRange(uint8_t* StartKey, uint8_t* EndKey, int32_t Value1, int32_t Value2,
                          bool Flag1, bool Flag2);
  // The cursor takes Filter over.
  virtual void SetSQLFilter(std::unique_ptr<TVLMExpression> Filter);

  // BLOB fields. FieldNo is a table field number. The stream returned stays the cursor's until
  // InternalCloseBLOB (FieldNo) or ClearBLOBStreams closes it; nil means no stream. With
  // FromRecordBuffer set, the stream reads the value that the current record buffer holds for
  // the field (an empty stream when the field is null there); clear, it starts an empty value.
  virtual TVLMStream* InternalCreateBlobStream(bool FromRecordBuffer, int32_t FieldNo,
                                               TVLMBLOBOpenMode OpenMode);
  virtual void InternalCloseBLOB(int32_t FieldNo);
  // Closes Stream, a stream that InternalCreateBlobStream returned for table field FieldNo,
  // and no other stream on the field (a writable one is stored into the current record
  // buffer). The base closes the whole field (InternalCloseBLOB); the local cursor closes the
  // one stream, so that a read of a field (GetFieldValue, the SQL export) leaves a stream that
  // a caller has open on it alone.
  virtual void CloseBLOBStream(TVLMStream* Stream, int32_t FieldNo);
  virtual void ClearBLOBStreams(bool Flag);
  virtual int64_t LastAutoincValue(int32_t FieldNo);
  virtual void SetLastAutoincValue(int64_t Value, int32_t FieldNo);

  // Table locks. The lock and unlock operations raise the code they are given when they fail;
  // the TryTo operations report success without waiting.
  virtual void LockTableForRead();
  virtual void UnlockTableForRead();
  virtual void LockTableS(int32_t ErrorCode);
  virtual void UnlockTableS(int32_t ErrorCode);
  virtual void LockTableIRW(int32_t ErrorCode);
  virtual void UnlockTableIRW(int32_t ErrorCode);
  virtual void LockTableRW(int32_t ErrorCode);
  virtual void UnlockTableRW(int32_t ErrorCode);
  virtual bool TryToLockTableS();
  virtual bool TryToUnlockTableS();
  virtual bool TryToLockTableIRW();
  virtual bool TryToUnlockTableIRW();
  virtual bool TryToLockTableRW();
  virtual bool TryToUnlockTableRW();

  // ---- Shared operations ------------------------------------------------------------------

  // The one way to set up a cursor before its table is opened: every field of Params goes to
  // its field of the cursor (FSession, FTableName, FInMemory, FTemporary, FExclusive,
  // FKeepTable, FRangeStart, FRangeEnd, FSQLFilter; MemoryTableAllocBy when positive), the
  // index through SetIndexName. Requires: the cursor's table is not open (the fields are read
  // when it opens). Failure: none.
  void SetOpenParams(TVLMCursorOpenParams Params);
  // The cursor's position: BOF, EOF and the current record ID, set together.
  void SetPosition(bool AtBOF, bool AtEOF, TVLMRecordID RecordID);
  void SetPosition(bool AtBOF, bool AtEOF) { SetPosition(AtBOF, AtEOF, FCurrentRecordID); }

  // FIndexName := Name; FCurrentIndexID := the object ID of the index definition of that name
  // (case-insensitively), -1 when there is none or the cursor has no index definitions.
  void SetIndexName(const std::string& Name);

  // The engine's GetFieldData (VLMFieldAccess.h) for cursor field FieldNo: the table field it
  // shows is read from Buffer into Dest; false when the field is null.
  // Failure: 10005 "Invalid field number - FieldNo = %d, FieldCount = %d" when FieldNo is not a
  // cursor field number or its table field number is not a table field; GetFieldData's errors.
  bool GetFieldData(int32_t FieldNo, const uint8_t* Buffer, void* Dest) const;
  // GetFieldData without the copy: the definition of the table field that cursor field FieldNo
  // shows, nil when it is null in Buffer. Failure: as GetFieldData.
  const TVLMFieldDef* TableFieldIfNotNull(int32_t FieldNo, const uint8_t* Buffer) const;
  // The same for the cursor field whose definition in FVisibleFieldDefs the caller holds
  // (`Shown`, its number checked there): only the table field it shows is looked up.
  // Requires: FVisibleFieldDefs is set and holds Shown. Failure: as GetFieldData.
  const TVLMFieldDef* TableFieldIfNotNull(const TVLMFieldDef& Shown, const uint8_t* Buffer) const;
  // The same in the other direction (SetFieldData); nil Source stores null. Failure: 10006, and
  // SetFieldData's errors.
  void SetFieldData(int32_t FieldNo, uint8_t* Buffer, const void* Source);

  // Reads a field of FCurrentRecordBuffer into Value. FieldNo is a table field number when
  // TableNumbering is set, else a cursor field number (mapped through its TableFieldNo).
  //   - null field: Value.Clear(field's base type);
  //   - BLOB field (bftBlob, bftClob, bftWideClob): the stored value is read whole through
  //     InternalCreateBlobStream (true, table field number, bomRead); an empty stream leaves
  //     Value null of the field's type (an engine value never holds an empty text); otherwise
  //     Value holds the bytes followed by a terminator (2 zero bytes for bftWideClob, else 1).
  //     CloseBLOBStream closes that stream (and no other stream open on the field) whenever one
  //     was opened, also when reading fails;
  //   - 8-bit or wide string field: the text with its terminator (DataSize = text bytes +
  //     terminator, as the engine value requires), copied or borrowed as Flag says; an empty
  //     text leaves Value null; a text that fills its field without a terminator is copied
  //     with its last character replaced by the terminator;
  //   - any other field: its MemoryDataSize bytes with the field's base type, through
  //     Value.SetData (Copy = Flag: without it Value borrows the record buffer, which must
  //     outlive that use).
  // Failure: 10317 (table numbering) / 10737 (cursor numbering) "Invalid field number - FieldNo
  // = %d, FieldCount = %d", or with "Nil pointer occured" when the cursor has no record buffer;
  // the BLOB stream's errors (EReadError on a short read); ERangeError for a BLOB too long for
  // an engine value.
  void GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool Flag, bool TableNumbering);
  // GetFieldValue in two steps, for reads of one field in one record buffer after another:
  // ResolveFieldRead finds the table field once (false, Read untouched, where GetFieldValue
  // would raise for the field number, and for a BLOB field, which is read through a stream of
  // this cursor); ReadResolvedField then reads it from Buffer as GetFieldValue reads it from
  // FCurrentRecordBuffer. Read stays valid while this cursor keeps its field definitions.
  bool ResolveFieldRead(int32_t FieldNo, bool TableNumbering, TVLMFieldRead& Read) const;
  static void ReadResolvedField(TVLMVariant& Value, const TVLMFieldRead& Read,
                                const uint8_t* Buffer, bool Flag);

  // Writes Value into a field of Buffer, or of FCurrentRecordBuffer when Buffer is nil. FieldNo
  // as for GetFieldValue.
  //   - null Value: the field's null flag is set, nothing else (BLOB fields included);
  //   - BLOB field: refused before anything changes (11589 table numbering / 11591 cursor
  //     numbering, "Setting blob field value is not allowed in this method, FieldNo = %d,
  //     TableName = %s");
  //   - otherwise Value is cast to the field's base type (Value itself is changed, VLMVariant.h);
  //     a string is stored as SetFieldData stores it (cut to the field with its terminator; an
  //     empty text stores null); any other value's bytes are copied, at most MemoryDataSize and
  //     the rest of the field zero-filled; then the null flag is cleared.
  // Failure: 10318 (table numbering) / 10738 (cursor numbering) for a bad field number, or with
  // "Nil pointer occured" when there is no buffer; 11589 / 11591; the cast's 30051 / 30052 (the
  // field unchanged).
  void SetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool TableNumbering, uint8_t* Buffer);

  // Blocks of FRecordBufferSize / FKeyBufferSize bytes, zero-filled, from the cursor's memory
  // manager; the caller frees them with FreeRecordBuffer. Failure: the memory manager's (30286
  // for a size of 0).
  uint8_t* AllocateRecordBuffer();
  uint8_t* AllocateKeyRecordBuffer();
  // Frees Buffer and sets it to nil; a nil Buffer is left alone.
  void FreeRecordBuffer(uint8_t*& Buffer);
  // Zero-fills FKeyBufferSize bytes of Buffer, then InternalInitRecord (Buffer, false).
  // Requires: Buffer holds FKeyBufferSize bytes.
  void InternalInitKeyBuffer(uint8_t* Buffer);

  // Before the first record (BOF set, EOF clear) / after the last (BOF clear, EOF set).
  void InternalFirst();
  void InternalLast();

  // A new saved position (header table) holding FBOF, FEOF and FCurrentRecordID; the caller
  // frees it with FreePosition.
  void* SavePosition();
  // Copies a saved position back. Failure: EInvalidPointer for nil.
  void RestorePosition(const void* Position);
  // Frees a non-nil position and sets it to nil.
  void FreePosition(void*& Position);
  // The cursor's position saved in a guard (TVLMSavedPosition below).
  class TVLMSavedPosition SavedPosition();
  // SavePosition's block written to / read from Block (kVLMPositionSize bytes).
  void SavePositionTo(uint8_t* Block) const;
  void RestorePositionFrom(const uint8_t* Block);

  bool IsIndexApplied() const { return FCurrentIndexID != -1; }
  bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
  bool IsFilterApplied() const {
    return FFirstFilter != nullptr || FSecondFilter != nullptr || FSQLFilter != nullptr ||
           FRecordFilterApplied;
  }
  bool IsRangeApplied() const { return FRangeStart != nullptr || FRangeEnd != nullptr; }
  bool IsViewRestricted() const {
    return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied();
  }

  TVLMMemoryManager& Memory() const { return FMemory; }

  // ---- State ------------------------------------------------------------------------------
  // Read and written by the cursor's engine (the local cursor and the table data objects it
  // works with); change them only as those contracts say.

  int32_t MemoryTableAllocBy;  // record slots per growth of an in-memory table made here
  std::string FTableName;
  std::string FIndexName;                     // empty = none
  int32_t FCurrentIndexID = -1;               // object ID of the current index; -1 = natural order
  TVLMBaseSession* FSession = nullptr;        // not owned
  // The session ID of FSession, or Fallback when the cursor has no session.
  int32_t SessionIDOr(int32_t Fallback) const;
  uint8_t* FCurrentRecordBuffer = nullptr;    // not owned; layout of FFieldDefs
  std::unique_ptr<TVLMFieldDefs> FFieldDefs;  // the table's fields
  std::unique_ptr<TVLMFieldDefs> FVisibleFieldDefs;  // the fields shown; nil: FFieldDefs
  // A number naming the definitions FFieldDefs and FVisibleFieldDefs hold now, unique in the
  // process: a new cursor takes a fresh one, and so does every DefinitionsChanged. Whoever keeps
  // something worked out from those definitions (a reader's plan of offsets and null flags)
  // may trust it while the number is the one it was made under, whatever cursor or address.
  uint64_t DefinitionsGeneration() const { return FDefinitionsGeneration; }
  // Gives DefinitionsGeneration a fresh number. Every writer that replaces, resets or changes
  // FFieldDefs or FVisibleFieldDefs (or a definition in them) calls it afterwards; RenameField,
  // which changes a name alone, does not (nothing kept by number reads names).
  void DefinitionsChanged() noexcept { FDefinitionsGeneration = NewDefinitionsGeneration(); }
  std::unique_ptr<TVLMIndexDefs> FIndexDefs;
  std::unique_ptr<TVLMConstraintDefs> FConstraintDefs;
  int32_t FRecordBufferSize = 0;
  int32_t FFieldDataOffset = 0;  // where field data begin (field 0's MemoryOffset)
  int32_t FKeyBufferSize = 0;
  std::unique_ptr<TVLMExpression> FFirstFilter;
  std::unique_ptr<TVLMExpression> FSecondFilter;
  // Set by whoever installs a record filter function in the cursor's search state (the
  // dataset's OnFilterRecord): the view is then restricted even without a filter expression.
  bool FRecordFilterApplied = false;
  uint8_t* FRangeStart = nullptr;   // not owned
  uint8_t* FRangeEnd = nullptr;     // not owned
  int32_t FDistinctFieldCount = 0;  // fields of an applied DISTINCT; 0 = none
  TVLMRecordID FCurrentRecordID{0, 0};
  bool FBOF = false;
  bool FEOF = false;
  std::unique_ptr<TVLMExpression> FSQLFilter;
  // ---- Definition changes (read by the table data's AddIndex and DeleteIndex) ----
  // Set by the cursor's own code while it restructures the table: adding and dropping indexes
  // then leaves the table's primary-key and unique constraints as they are.
  bool FKeepConstraints = false;

  // ---- Local cursor state ------------------------------------------------------------------
  // Set by the creator of a local cursor before it opens its table (VLMLocalCursor.h), read by
  // the engine core and the components.
  bool FInMemory = false;   // the table belongs to the in-memory database "MEMORY"
  bool FTemporary = false;  // the table belongs to the temporary database "TEMP"
  bool FExclusive = false;  // the table is open exclusively
  // The record before an edit, for the constraint checks of a post (not owned; nil = none).
  uint8_t* FOldRecordBuffer = nullptr;
  // Where the record ID (6 bytes) and the bookmark-flag byte follow the field data in a record
  // buffer; set with the record layout.
  int32_t FBookmarkOffset = 0;
  // What the last post, delete, edit or cancel left: 0 success, otherwise a negative status
  // (VLMLocalCursor.h), and its message.
  int32_t FStatusCode = 0;
  std::string FStatusMessage;
  // ---- End of local cursor state -----------------------------------------------------------

  // ---- Temporary engine (VLMTempEngine.h) ---------------------------------------------------
  // Set: a temporary table survives this cursor's close even when no other cursor has it open;
  // clear (the default): the last close drops the table.
  bool FKeepTable = false;

 private:
  // The table field behind FieldNo (table or cursor numbering); raises code when there is none.
  const TVLMFieldDef& ResolveField(int32_t FieldNo, bool TableNumbering, int32_t code,
                                   int32_t& TableFieldNo) const;
  // The table field that the cursor field defined by Shown stands for; raises code when its
  // table field number is not a table field.
  const TVLMFieldDef& ShownTableField(const TVLMFieldDef& Shown, int32_t code,
                                      int32_t& TableFieldNo) const;
  void ReadBLOBValue(TVLMVariant& Value, const TVLMFieldDef& Field, int32_t TableFieldNo);
  // The next number of the process's one count of definition generations (never 0).
  static uint64_t NewDefinitionsGeneration() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  TVLMMemoryManager& FMemory;
  uint64_t FDefinitionsGeneration = NewDefinitionsGeneration();
};

// One saved position of a cursor (the block of SavePosition, held by the guard itself, so that
// saving one allocates nothing), dropped with the guard, or earlier by Reset; put back first
// when the guard was told to (RestoreWhenDone). Movable, so that a saved position can be handed
// on; a moved-from or default guard holds none. The cursor must outlive the guard.
class TVLMSavedPosition {
 public:
  TVLMSavedPosition() = default;
  // Saves Cursor's position now.
  explicit TVLMSavedPosition(TVLMCursor& Cursor) : FCursor(&Cursor) {
    Cursor.SavePositionTo(FBlock.data());
  }
  // Puts the position back when told to (RestoreWhenDone); never throws.
  ~TVLMSavedPosition() {
    if (FRestoreWhenDone && Holds()) Restore();
  }
  TVLMSavedPosition(TVLMSavedPosition&& Other) noexcept
      : FCursor(Other.FCursor), FBlock(Other.FBlock), FRestoreWhenDone(Other.FRestoreWhenDone) {
    Other.FCursor = nullptr;
    Other.FRestoreWhenDone = false;
  }
  TVLMSavedPosition& operator=(TVLMSavedPosition&& Other) noexcept {
    if (this != &Other) {
      FCursor = Other.FCursor;
      FBlock = Other.FBlock;
      FRestoreWhenDone = Other.FRestoreWhenDone;
      Other.FCursor = nullptr;
      Other.FRestoreWhenDone = false;
    }
    return *this;
  }
  TVLMSavedPosition(const TVLMSavedPosition&) = delete;
  TVLMSavedPosition& operator=(const TVLMSavedPosition&) = delete;

  // The position goes back into the cursor when the guard ends, on every path.
  void RestoreWhenDone() { FRestoreWhenDone = true; }
  // Whether a position is held.
  bool Holds() const { return FCursor != nullptr; }
  // The saved block (the table in VLMCursor's header), for operations that take the untyped
  // position; nil when none is held.
  const void* Get() const { return Holds() ? FBlock.data() : nullptr; }
  // Puts the position back into the cursor (BOF, EOF, record ID); it stays held. Failure:
  // EInvalidPointer when none is held.
  void Restore() const {
    if (FCursor == nullptr) throw EInvalidPointer();
    FCursor->RestorePositionFrom(FBlock.data());
  }
  // Drops the position now.
  void Reset() noexcept { FCursor = nullptr; }

 private:
  TVLMCursor* FCursor = nullptr;
  std::array<uint8_t, kVLMPositionSize> FBlock{};
  bool FRestoreWhenDone = false;
};
