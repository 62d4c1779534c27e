// TVLMDataSet: the dataset over an engine cursor, the common base of the table and query
// components. This part of it: how it finds its session and database by name, the DB-flag
// protocol through which every use of a dataset holds its database, the creation and release
// of its cursor (Handle), and what opening and closing do (field definitions, index
// information, key buffers).
//
// DB flags (TVLMDBFlags, bits 0..15): each is a use of the dataset that holds its database.
//   0 open (OpenCursor / CloseCursor)   1 prepared (query)   2 exec SQL (query)
//   3 table operation   4 field list read   5 index list read   10 provider
// While the set is not empty the dataset holds one reference on its database component
// (Database() non-nil) and is in that component's list of datasets. Setting the first flag
// opens the database through the session (SessionName, else the default session), which makes
// a Temporary database component when none of that name exists; clearing the last one gives
// the reference back to the session (which may close or free the component, VLMSessions.h).
// Setting a set flag or clearing a clear one does nothing.
//
// States (with the class library's, platform/db/DataSet.h):
//   Closed: no flag 0, no Handle --Open--> OpenCursor: flag 0 set (database opened and
//     referenced), ReadOnly forced on a read-only database, Handle := CreateHandle ->
//     the class library's OpenCursor -> InternalOpen (field definitions, index information,
//     fields, key buffers, PrepareCursor) -> Open (dsBrowse). The field definitions come from
//     the cursor's copy of the table's definitions: a cursor the dataset has just made for
//     itself (not a kept handle, not a projection) copied them when it opened the table, so
//     that copy is taken as it is; any other cursor copies them again first.
//   Open --Close--> InternalClose (values, key buffers, fields, index information) ->
//     CloseCursor: DestroyHandle, then flag 0 cleared (the last flag releases the database);
//     the advanced field and engine index definitions cleared -> Closed.
//   An open that fails anywhere after the flag was set runs CloseCursor, so that it leaves no
//   cursor, no flag 0 and no reference behind (an unknown database leaves no Temporary
//   component either).
//
// Key buffers: six buffers (TVLMKeyIndex: kiLookup .. kiSave) of the cursor's key-buffer size,
// taken from the cursor while open. A key buffer has the cursor's record layout; the 6-byte key
// header stands where a record keeps its bookmark (the cursor's FBookmarkOffset), which a key
// never uses:
//   offset            | size | content
//   ------------------+------+--------------------------------------------------
//   KeyHeaderOffset   | 1    | Modified (0 / 1)
//   + 1               | 1    | Exclusive (0 / 1)
//   + 2               | 4    | FieldCount, int32 little-endian (0: all index fields)
//
// Record buffers (the class library's, GetRecordBufferSize bytes each, laid out by the cursor):
//   offset                     | size | content
//   ---------------------------+------+-----------------------------------------------------
//   0                          | R    | the engine record (R = GetRecordSize, the cursor's
//                              |      | FBookmarkOffset); read and written through the cursor
//   R                          | 4    | bookmark: record ID PageNo, u32 little-endian
//   R + 4                      | 2    | bookmark: record ID PageItemNo, u16 little-endian
//   R + 6                      | 1    | bookmark flag: 0 current, 1 BOF, 2 EOF, 3 inserted
//   R + 7 (GetCalcFieldsOffset)| C    | calculated fields (C = CalcFieldsSize)
// A bookmark is the 7 bytes from R. A new record (InitRecord) carries FFFFFFFF / FFFF and the
// flag 3 (an appended one the flag 2). Fetching (GetRecord) writes the cursor's record ID and
// flag 0. Two short-cuts save fetches: after a post the stored record stands ready and the
// next fetch of the current record copies it (current-record-ready); after a delete the cursor
// already stands where the next fetch starts (cursor-positioned). Bookmarks compare by the
// cursor's record numbers; the bookmark of a record that is gone counts as -1.
//
// Editing (VLMDataSetEditing.cpp): Edit copies the record into the edit buffer (the old
// record for the engine's checks of the post) and holds the engine's record lock on a disk
// table; Post stores the active buffer; Cancel and Close drop the edit buffer. The record
// events of the database component (Before/After Insert/Update/Delete Record) get the table
// name and the old and new values (read only when an event that takes them is assigned,
// cleared after every operation); a Before event vetoes with a database error and nothing is
// written. Every non-zero cursor status after an edit, post, add or delete is a database error
// (the table in VLMDataSetEditing.cpp); the dataset stays in its state with its buffer.
//
// Ownership: the dataset owns its Handle (unless it is the kept handle of a projection), its
// key buffers (given back to the cursor before the cursor goes), its definition lists and its
// value arrays. It does not own Database() (its session does). It is in VLMDatasets from its
// constructor to its destructor.
//
// Failures: EVLMException 20002 (unknown SessionName), 11245 "Cannot open database '%s'" (the
// database cannot be opened; the cause is kept in EVLMCannotOpenDatabase::Cause), 20001 "Error
// creating table handle" (no cursor), 10325 "Cannot find index %s", 10280 / 10281 / 10287
// "Nil pointer occured" (a key-buffer operation without a cursor); the class library's database
// error "Cannot perform this operation on an open database" for a DatabaseName change while a
// database is attached, and the class library's inactive check for changes while open.
// Destructors never throw.
//
// Threads: a dataset is used by one thread at a time; VLMDatasets is locked for each insertion
// and removal.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/VLMDefinitions.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/db/DataSet.h"
#include "platform/db/IndexDefs.h"
#include "platform/db/Provider.h"

class TVLMDatabase;
class TVLMLocalBLOBStream;
class TVLMSession;
class TVLMLocalSession;

// The uses of a dataset that hold its database (bits 0..15).
using TVLMDBFlags = uint16_t;
inline constexpr int32_t kVLMDBFlagOpen = 0;
inline constexpr int32_t kVLMDBFlagPrepared = 1;
inline constexpr int32_t kVLMDBFlagExecSQL = 2;
inline constexpr int32_t kVLMDBFlagTableOperation = 3;
inline constexpr int32_t kVLMDBFlagFieldList = 4;
inline constexpr int32_t kVLMDBFlagIndexList = 5;
inline constexpr int32_t kVLMDBFlagProvider = 10;

// The key header inside a key buffer (see the table above).
inline constexpr int32_t kVLMKeyModifiedOffset = 0;
inline constexpr int32_t kVLMKeyExclusiveOffset = 1;
inline constexpr int32_t kVLMKeyFieldCountOffset = 2;
inline constexpr int32_t kVLMKeyHeaderSize = 6;
inline constexpr int32_t kVLMKeyBufferCount = 6;

// The engine version that CurrentVersion formats.
inline constexpr double kVLMEngineVersion = 4.2;

class TVLMDataSet : public TDataSet, public TProviderSupport {
 public:
  // No database, no cursor, empty definitions; joins VLMDatasets (when the access layer runs).
  explicit TVLMDataSet(TComponent* AOwner);
  // Closes (errors swallowed), leaves VLMDatasets, frees the definitions.
  ~TVLMDataSet() override;

  // ---- Names ---------------------------------------------------------------------------------
  const std::string& DatabaseName() const { return FDatabaseName; }
  // While loading: assigns and recomputes InMemory. Otherwise, when Name differs (exactly):
  // CheckInactive; a set Database raises "Cannot perform this operation on an open database";
  // assigns; InMemory := Name is "MEMORY" ignoring case; dePropertyChange.
  void SetDatabaseName(const std::string& Name);
  // Assigns DatabaseName without any check.
  void ChangeCurrentDatabaseName(const std::string& Name) { FDatabaseName = Name; }
  const std::string& SessionName() const { return FSessionName; }
  // CheckInactive; assigns; dePropertyChange.
  void SetSessionName(const std::string& Name);
  bool InMemory() const { return FInMemory; }
  // CheckInactive; assigns; true also sets DatabaseName to "MEMORY".
  void SetInMemory(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  // The engine version with two decimals and a point, then a blank: "4.20 ", whatever the
  // process locale.
  std::string CurrentVersion() const;

  // ---- Database and session ------------------------------------------------------------------
  TVLMDatabase* Database() const { return FDatabase; }
  TVLMDBFlags DBFlags() const { return FDBFlags; }
  bool DBFlag(int32_t Flag) const { return (FDBFlags >> Flag) & 1u; }
  // See the header comment. Failure: 11245 (nothing set, no Temporary component left), 20002.
  virtual void SetDBFlag(int32_t Flag, bool Value);
  // The database's session when a database is set, else the session named SessionName, else
  // DefaultSession.
  TVLMSession* GetDBSession() const;
  // The database's engine session when a database is set, else nil.
  TVLMLocalSession* GetDBHandle() const;
  // Closes the dataset (the database component calls it when it closes).
  virtual void Disconnect() { Close(); }

  // ---- Cursor --------------------------------------------------------------------------------
  TVLMCursor* Handle() const { return FHandle.get(); }

  // ---- Definitions ---------------------------------------------------------------------------
  TIndexDefs& IndexDefs() { return FIndexDefs; }
  // IndexDefs takes a copy of Value.
  void SetIndexDefs(const TIndexDefs& Value) { FIndexDefs.Assign(Value); }
  const TVLMFieldDefs& VLMFieldDefs() const { return FVLMFieldDefs; }
  const TVLMIndexDefs& VLMIndexDefs() const { return FVLMIndexDefs; }
  const TVLMConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }
  // Made from VLMFieldDefs when first asked for after an open (below).
  const TVLMAdvFieldDefs& AdvFieldDefs() const {
    MakeAdvFieldDefs();
    return FAdvFieldDefs;
  }
  const TVLMForeignKeyDefs& ForeignKeyDefs() const { return FForeignKeyDefs; }
  // The restructure copy of the advanced field definitions: as AdvFieldDefs stood when the
  // definitions were last taken from a cursor (TakeFieldDefsFrom), until the table component
  // changes it. The copy is made when it is first asked for, or before AdvFieldDefs changes
  // (MutableAdvFieldDefs, the cursor's close); until then it is AdvFieldDefs itself.
  const TVLMAdvFieldDefs& StoredAdvFieldDefs() const;
  const TVLMForeignKeyDefs& StoredForeignKeyDefs() const { return FStoredForeignKeyDefs; }
  bool FieldDefsStored() { return FStoreDefs && FieldDefs().Count() > 0; }
  bool IndexDefsStored() const { return FStoreDefs && FIndexDefs.Count() > 0; }

  // ---- Index information ---------------------------------------------------------------------
  // From the cursor's current index (FIndexName): the index field count, the map (per column
  // the 1-based number of its field among the cursor's shown fields; 0 for a column that no
  // shown field has) and the key size (the summed MemoryDataSize of the columns' fields). No
  // cursor or no index name: all empty. Failure: 10325 "Cannot find index %s" when the cursor
  // has no index of that name.
  void GetIndexInfo();
  int32_t IndexFieldCount() const { return FIndexFieldCount; }
  const std::vector<uint16_t>& IndexFieldMap() const { return FIndexFieldMap; }
  int32_t KeySize() const { return FKeySize; }
  // Whether Field's FieldNo is positive and in the index field map.
  bool GetIsIndexField(const TField& Field) const;

  // ---- Key buffers ---------------------------------------------------------------------------
  // Six buffers of the cursor's key-buffer size, each initialised: the open allows them, and
  // each is made (allocated and initialised) when KeyBuffer first asks for it, as most opens
  // use none. Gives back any made before. Failure: 10281 without a cursor.
  void AllocKeyBuffers();
  // Gives each made buffer back to the cursor; none is made again until AllocKeyBuffers. Never
  // throws.
  void FreeKeyBuffers() noexcept;
  // The cursor zero-fills Buffer and initialises its record part. Failure: 10280 without a
  // cursor.
  void InitKeyBuffer(uint8_t* Buffer);
  // Unless the cursor has an SQL filter: when the current range's start or end key
  // (kiCurRangeStart, kiCurRangeEnd) is modified, both are initialised again and the answer is
  // true; the cursor's range is reset. Failure: 10287 without a cursor.
  bool ResetCursorRange();
  // The buffer of that kind, made now when allowed and not made yet; nullptr while not allowed
  // (no cursor, or before AllocKeyBuffers / after FreeKeyBuffers). Failure: the cursor's memory
  // manager's when the buffer is made.
  uint8_t* KeyBuffer(TVLMKeyIndex Index) const {
    return FKeyBuffers[Index] != nullptr || !FKeyBuffersAllowed ? FKeyBuffers[Index]
                                                                : MakeKeyBuffer(Index);
  }
  // Where the key header stands in a key buffer (the cursor's bookmark offset); -1 without a
  // cursor.
  int32_t KeyHeaderOffset() const;

  // ---- For the table component -----------------------------------------------------------
  // SwitchToIndex: ResetCursorRange; the cursor is put on the active record; its record bitmap
  // (when it has one) deactivated; the cursor's index := IndexName; GetIndexInfo. Failure: as
  // ResetCursorRange and GetIndexInfo (10325 for a name the cursor has no index of).
  void SwitchToIndex(const std::string& IndexName);
  // The definitions a component reads from a cursor that is not its Handle (field setup of a
  // closed table): the engine field and constraint definitions, the advanced field and
  // foreign-key definitions and their restructure copies, and FieldDefs, all from Cursor's
  // (shown) field and constraint definitions. Requires: Cursor's table is open. The advanced
  // field definitions of a table without NOT NULL and CHECK constraints, and the restructure
  // copies, are made when first asked for, with the same contents. Failure: a NOT NULL or CHECK
  // constraint whose field the table lacks raises here (30031 / 30032), a constraint of an
  // unknown kind 30039.
  void TakeFieldDefsFrom(TVLMCursor& Cursor);
  // The definitions the table component builds and rebuilds (GetHandle, UpdateIndexDefs). The
  // advanced field definitions and their restructure copy still to be made from the engine
  // field and constraint definitions are made before those can change.
  TVLMFieldDefs& MutableVLMFieldDefs() {
    KeepAdvFieldDefsSources();
    return FVLMFieldDefs;
  }
  TVLMIndexDefs& MutableVLMIndexDefs() { return FVLMIndexDefs; }
  TVLMConstraintDefs& MutableConstraintDefs() {
    KeepAdvFieldDefsSources();
    return FConstraintDefs;
  }
  TVLMAdvFieldDefs& MutableAdvFieldDefs() {
    KeepStoredAdvFieldDefs();
    MakeAdvFieldDefs();
    return FAdvFieldDefs;
  }
  TIndexDefs& SecondIndexDefs() { return FSecondIndexDefs; }

  // ---- Old and new values --------------------------------------------------------------------
  // One null value per advanced field definition in each array (the old ones freed first).
  // Only record events read them: the arrays are made when they are first asked for (the
  // accessors, SaveValues, EventValues, MakeOldNewFieldValues), with the count of definitions
  // this call saw, so that an open that never edits makes none.
  void CreateOldNewFieldValues();
  void FreeOldNewFieldValues() noexcept;
  // Makes the arrays CreateOldNewFieldValues announced, once; nothing when they exist or after
  // FreeOldNewFieldValues. Failure: bad_alloc, the arrays then unchanged (still to be made).
  void MakeOldNewFieldValues() const;
  const std::vector<std::unique_ptr<TVLMVariant>>& OldFieldValues() const {
    MakeOldNewFieldValues();
    return FOldValues;
  }
  const std::vector<std::unique_ptr<TVLMVariant>>& NewFieldValues() const {
    MakeOldNewFieldValues();
    return FNewValues;
  }

  void SetActive(bool Value) override;

  // ---- Records, bookmarks and field data (VLMDataSetRecords.cpp) -----------------------------
  // The cursor's record size (record data before the bookmark). Failure: 10055.
  int32_t GetRecordSize() const;
  // The cursor's current record ID. Failure: 11352.
  void GetCurrentRecordID(TVLMRecordID& ID) const;
  // False with no cursor, on an empty dataset or when the active record is not a stored one
  // (bookmark flag not current); otherwise the cursor is put on the active record and fetches
  // it into Buffer: true when the fetch gave a record.
  bool GetCurrentRecord(TRecordBuffer Buffer);
  // Whether the record of Bookmark exists (empty: false); the cursor's position is kept.
  // Failure: 10064.
  bool BookmarkValid(const TBookmark& Bookmark) override;
  // Empty bookmarks: both 0, only Bookmark2 -1, only Bookmark1 1. Otherwise the record numbers
  // of the two records (-1 for one that is gone) compared: -1, 0, 1. The cursor's position and
  // buffer are kept. Failure: 10063.
  int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  // Forgets the short-cuts, re-applies the filter, fetches the current record again (the first
  // one when it is gone) and re-reads the window. Nothing on a closed dataset.
  void Refresh();
  // Field data in the record encoding (platform/db/RecordEncoding.h), converted from and to the
  // engine's (see the conversion table in VLMDataSetRecords.cpp). GetFieldData: 10050 without
  // a cursor; a calculated field reads as null in dsSetKey (a key buffer has no calculated
  // fields). SetFieldData: 10051 without a cursor; 10007 "Dataset not in edit or insert mode"
  // outside the writing states; 20019 "Field %s is not in the current index" in dsSetKey for
  // a field that is no index field or a calculated one; sets the values-changed flag; a value
  // that the field's storage type cannot hold raises the engine's cast error 30051 and leaves
  // the record as it was.
  bool GetFieldData(const TField& Field, uint8_t* Buffer) override;
  void SetFieldData(const TField& Field, const uint8_t* Buffer) override;
  // GetFieldData's value of an integer or 8-bit text data field read in the record (see
  // TDataSet); false for every other field, a calculated one, no cursor or no active record.
  bool ReadInPlace(const TField& Field, TInPlaceValue& Value) override;
  // Field FieldNo (0-based, advanced field definitions) of the active record as an engine
  // value, and back. Flag1 copies (else borrows the record buffer); TableNumbering as the
  // cursor's. Writing: a null value makes the field null; a BLOB field is written whole
  // through a BLOB stream; a text longer than its field raises 10319 ErrorLTooLongStringValue
  // and a value that does not convert the cast errors 30051 / 30052, the record unchanged.
  // Failure: 10315 / 10316 without a cursor or an active buffer.
  void GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool Flag1, bool TableNumbering);
  // GetFieldValue for one field of one active record after another, its field found once:
  // PlanFieldRead answers false (Read untouched) without a cursor and wherever the cursor does
  // (TVLMCursor::ResolveFieldRead); ReadPlannedField then reads field FieldNo as GetFieldValue
  // does with the same arguments. Requires: the dataset is on the cursor the plan was made on,
  // which keeps its field definitions from the plan to the last read (one pass over open rows,
  // as a query's copy makes).
  bool PlanFieldRead(int32_t FieldNo, bool TableNumbering, TVLMFieldRead& Read) const;
  void ReadPlannedField(TVLMVariant& Value, const TVLMFieldRead& Read, int32_t FieldNo, bool Flag1,
                        bool TableNumbering);
  // Planned reads without a value between, for one pass over many records: each answers
  // kVLMPlannedNull for what ReadPlannedField reads as null, kVLMPlannedRead with the result
  // set, and kVLMPlannedNotPlanned (the result empty, nothing read) where it does not apply:
  // the dataset is not on the plan's cursor, or the field is not of the kind it reads; the
  // caller then reads through ReadPlannedField or the field.
  // Requires: as ReadPlannedField. Failure: 10315 "Nil pointer occured" without an active record.
  enum TVLMPlannedRead { kVLMPlannedNotPlanned, kVLMPlannedNull, kVLMPlannedRead };
  // A field stored as a signed 32-bit integer (at least four bytes): the number in the first
  // four bytes of ReadPlannedField's value (Value 0 for null).
  TVLMPlannedRead ReadPlannedInt32(const TVLMFieldRead& Read, int32_t& Value);
  // A field stored as 8-bit text: the bytes of ReadPlannedField's value before its terminator
  // (the field's bytes up to its zero byte, at most its size less one), lent from the active
  // record and valid until the dataset moves; an empty text is null, as that read gives it.
  TVLMPlannedRead ReadPlannedNarrowText(const TVLMFieldRead& Read, std::string_view& Text);
  // Several planned fields of one row read at one look-up of the row's record: PlannedRowRecord
  // is the record the planned reads read now (the active record; nil without one), and the two
  // reads below read Record, which it gave while the dataset stands on the same row, with the
  // same answers as the two above (a nil Record: those two answer, or raise, themselves).
  const uint8_t* PlannedRowRecord() const { return ActiveBuffer(); }
  TVLMPlannedRead ReadPlannedInt32(const uint8_t* Record, const TVLMFieldRead& Read,
                                   int32_t& Value) {
    if (Record == nullptr) return ReadPlannedInt32(Read, Value);
    Value = 0;
    if (!PlannedFor(Read) || Read.Field->BaseFieldType != bftSignedInt32 ||
        Read.Field->MemoryDataSize < 4)
      return kVLMPlannedNotPlanned;
    if (CheckNullFlag(Read.TableFieldNo, Record)) return kVLMPlannedNull;
    std::memcpy(&Value, Record + Read.Field->MemoryOffset, sizeof Value);
    return kVLMPlannedRead;
  }
  TVLMPlannedRead ReadPlannedNarrowText(const uint8_t* Record, const TVLMFieldRead& Read,
                                        std::string_view& Text) {
    if (Record == nullptr) return ReadPlannedNarrowText(Read, Text);
    Text = {};
    if (!PlannedFor(Read) ||
        (Read.Field->BaseFieldType != bftChar && Read.Field->BaseFieldType != bftVarchar))
      return kVLMPlannedNotPlanned;
    if (CheckNullFlag(Read.TableFieldNo, Record)) return kVLMPlannedNull;
    // TVLMCursor::ReadResolvedField's text: up to the zero byte; one without it keeps all but
    // its last byte (the read's own terminator goes there).
    const int32_t size = Read.Field->MemoryDataSize;
    if (size <= 1) return kVLMPlannedNull;
    const char* data = reinterpret_cast<const char*>(Record + Read.Field->MemoryOffset);
    const size_t length = strnlen(data, static_cast<size_t>(size - 1));
    if (length == 0) return kVLMPlannedNull;
    Text = std::string_view(data, length);
    return kVLMPlannedRead;
  }
  void SetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool TableNumbering);
  // Whether Field is a wide memo. Failure: 11233 without a cursor; 11234 "Invalid field
  // number - FieldNo = %d, FieldCount = %d" for a field number outside the definitions.
  bool IsWideMemoField(const TField& Field) const;
  // The text of a wide memo field of the active record, read whole through a BLOB stream
  // (empty for an empty or null value), and written the same way (2 bytes per character; an
  // empty text makes the field null), outside the writing states 10007. Failure: the database
  // error "Field %s is not a wide memo field" for another field; IsWideMemoField's.
  std::u16string GetWideMemoField(const TField& Field);
  void SetWideMemoField(const TField& Field, const std::u16string& Value);

  // ---- Editing and record events (VLMDataSetEditing.cpp) -------------------------------------
  // Clears the values-changed flag; every field of the active record into Values.
  void SaveValues(std::vector<std::unique_ptr<TVLMVariant>>& Values);
  static void ClearValues(std::vector<std::unique_ptr<TVLMVariant>>& Values) noexcept;
  bool IsBeforeInsertRecordAssigned() const;
  bool IsAfterInsertRecordAssigned() const;
  bool IsBeforeUpdateRecordAssigned() const;
  bool IsAfterUpdateRecordAssigned() const;
  bool IsBeforeDeleteRecordAssigned() const;
  bool IsAfterDeleteRecordAssigned() const;
  bool IsBeforeExecuteSQLAssigned() const;
  bool IsAfterExecuteSQLAssigned() const;
  // The cursor's table name, "Unknown table" without a cursor.
  std::string EventTableName() const;
  // Fire the database's events; the Before ones answer true when the handler left Abort false.
  bool DoBeforeInsertRecord();
  bool DoBeforeUpdateRecord();
  bool DoBeforeDeleteRecord();
  void DoAfterInsertRecord();
  void DoAfterUpdateRecord();
  void DoAfterDeleteRecord();
  // The set-wide delete and update of the SQL processor: no record events. Afterwards the
  // window is re-read from the first record. Failure: 11304 / 11463 closed, 11305 / 11464
  // ReadOnly, 11306 / 11465 no cursor; the cursor's errors.
  void DeleteVisibleRecords();
  void UpdateVisibleRecords(const std::vector<std::string>& FieldNames,
                            const std::vector<TVLMVariant*>& Values);
  // The copy of the record being edited (nil outside a successful edit).
  const uint8_t* EditBuffer() const { return FEditBuffer.empty() ? nullptr : FEditBuffer.data(); }
  bool ValuesChanged() const { return FValuesChanged; }
  // The class library's insert-or-append with a ready buffer, in state dsInsert (see the
  // editing contract in VLMDataSetEditing.cpp). Failure: 10075 closed, 10076 not dsInsert,
  // 10077 ReadOnly, 10078 no cursor; "Insert record is blocked by database event"; any
  // non-zero status: the cursor's status text.
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append);

  // ---- BLOB streams and the SQL processor's hooks (VLMDataSetBLOB.cpp) -----------------------
  // A TVLMBlobStream on Field (VLMBlobStream.h). A mode other than bmRead on a ReadOnly
  // dataset: 10107 "Dataset is in read only mode"; such a mode sets the values-changed flag.
  std::unique_ptr<TStream> CreateBlobStream(const TField& Field, TBlobStreamMode Mode) override;
  // The cursor's stream on Field for the active record, opened with Mode (bmRead reads the
  // value the record buffer holds; the other modes may change it). The cursor keeps it until
  // CloseBlob / CloseBlobStream or until it drops its streams (Post, Cancel, Close).
  // Failure: 10108 "Nil pointer occured" without a cursor; 10111 "Dataset not in edit or insert
  // mode" for bmWrite / bmReadWrite outside dsEdit and dsInsert; 10005 for a field that is not
  // one of the cursor's; the cursor's errors (a second writing stream on the field).
  TVLMLocalBLOBStream* InternalCreateBlobStream(const TField& Field, TBlobStreamMode Mode);
  // Closes every stream of the cursor on Field; a changed value goes into the active record
  // buffer. Failure: 10108 without a cursor; the cursor's errors.
  void CloseBlob(const TField& Field);
  // Closes Stream alone (one that InternalCreateBlobStream gave for Field), as CloseBlob does.
  void CloseBlobStream(const TField& Field, TVLMLocalBLOBStream* Stream);
  // A BLOB stream changed Field: the dataset's Modified (in dsEdit / dsInsert) and the
  // values-changed flag are set and deFieldChange goes out for the field.
  void BlobStreamChanged(const TField& Field);
  // The cursor's table field number behind Field. Failure: 10005 for a field that is not one
  // of the cursor's.
  int32_t TableFieldNo(const TField& Field) const;
  // The cursor takes Expression over as the condition of its records (the SQL processor pushes
  // a WHERE condition down this way). Failure: 10300 without a cursor.
  void SetSQLFilter(std::unique_ptr<TVLMExpression> Expression);
  // Whether the cursor has a current index / a range / a DISTINCT. Failure: 10381 / 10298 /
  // 10326 without a cursor.
  bool IsIndexApplied() const;
  bool IsRangeApplied() const;
  bool IsDistinctApplied() const;
  // The class library's active check, then the cursor's read lock of the table and its
  // release; the cursor's lock errors pass on.
  void LockTable();
  void UnlockTable();
  // Narrows the dataset's fields to FieldNames (each shown under its entry of Names, an empty
  // entry keeping the field's name), as the SQL processor does for a SELECT list. When Names
  // are already the dataset's field names, position by position, nothing happens. Otherwise the
  // cursor applies the projection and the dataset is closed and opened again on the same
  // cursor (its database held meanwhile), its fields then being the projection's.
  // Failure: 10320 "Nil pointer occured" without a cursor; the cursor's 10321 (lists of
  // different length), 10322 (no field), 10323 "Cannot find field '%s'" (the dataset as it was
  // in each case); an error of the re-opening leaves the dataset closed.
  void ApplyProjection(const std::vector<std::string>& FieldNames,
                       const std::vector<std::string>& Names);
  // The query whose INSERT, UPDATE or DELETE is changing this dataset's rows: the statement
  // sets it on the table component it changes before the first row, so that a record event's
  // handler (its Sender is this dataset) can tell which query made the change; nil for a change
  // made directly. Not owned: the query outlives the statement's table component.
  TDataSet* SQLOwner() const { return FSQLOwner; }
  void SetSQLOwner(TDataSet* Query) { FSQLOwner = Query; }

  // ---- Data provider (VLMDataSetProvider.cpp) ------------------------------------------------
  // SQL-based, with the quote text " @ " (FixNames, VLMProvider.h, turns it into brackets).
  bool PSIsSQLBased() override { return true; }
  bool PSIsSQLSupported() override { return true; }
  std::string PSGetQuoteChar() override { return " @ "; }
  // With a cursor its session's transaction state; else the database's; else that of the
  // default session's connected database of DatabaseName; else false.
  bool PSInTransaction() override;
  // DB flag 10 (provider) set, then the database's StartTransaction (a failure gives the flag
  // back when this call set it). Failure: the database's 10831 / 10814.
  void PSStartTransaction() override;
  // The database's Commit (flushing the buffers) or Rollback; DB flag 10 is cleared in every
  // case.
  void PSEndTransaction(bool Commit) override;
  // OnUpdateRecord with UpdateKind and an action that starts as uaFail: true when the handler
  // set uaApplied; false without a handler.
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) override;
  // A new query on this dataset's database (InMemory, DatabaseName, SessionName) with SQL
  // through FixNames, a copy of Params and, when there are any, FixParams; ExecSQL; its rows
  // affected. The query goes to ResultSet when given, else it is freed. DB flag 10 is held
  // meanwhile and restored afterwards (also after a failure).
  int32_t PSExecuteStatement(const std::string& SQL, const TParams* Params,
                             std::unique_ptr<TDataSet>* ResultSet) override;
  TUpdateRecordEvent OnUpdateRecord;

  // ---- Filters and searching (VLMDataSetFilters.cpp) -----------------------------------------
  // Both the filter text (parsed by the expression engine through the cursor) and the
  // OnFilterRecord handler are evaluated inside the cursor while it scans: the handler is the
  // cursor's record filter while filters are active and a handler is set. A handler's
  // exception goes to the exception reporter and the record keeps the answer it had.
  // The text: non-empty, the cursor's ActivateFilters (case-insensitive and partial compare
  // from FilterOptions); empty, the cursor's filters go. Failure: 10269 without a cursor; the
  // expression parser's errors (nothing changed then).
  void ActivateFilters();
  // The cursor's filters and record filter go. Failure: 10270 without a cursor.
  void DeactivateFilters();
  // Open: CheckBrowseMode, then without a cursor 10267; a change activates or deactivates the
  // filters, then the first record. Closed: only the property.
  void SetFiltered(bool Value) override;
  // Open: CheckBrowseMode, then without a cursor 10275; going from no handler to one or back
  // re-activates (Filtered) or deactivates the filters; Filtered: the first record.
  void SetOnFilterRecord(TFilterRecordEvent Value) override;
  bool IsOnFilterRecordApplied() const { return Filtered() && OnFilterRecord() != nullptr; }
  // FindFirst / FindNext / FindPrior / FindLast: the filters apply to the search even when the
  // dataset is not Filtered (and are taken off again afterwards). Failure: 10268 without a
  // cursor.
  bool FindRecord(bool Restart, bool GoForward) override;
  // The cursor's Locate from the current position's table into the scratch buffer; the
  // current record does not move. Failure: 10271 without a cursor; the expression parser's
  // errors (an unknown field name: nothing moves).
  bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues,
                    TLocateOptions Options);
  // LocateRecord; when found, the window is re-read on the found record.
  bool Locate(const std::string& KeyFields, const Variant& KeyValues,
              TLocateOptions Options) override;
  // LocateRecord without options; when found, the values of ResultFields of the found record
  // (one field: its value, several: an array), else null. The current record does not move.
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                 const std::string& ResultFields) override;

 protected:
  // Open: CheckBrowseMode, then without a cursor 10266; filters re-activated when Filtered and
  // the text or the options changed; Filtered: the first record.
  void SetFilterData(const std::string& Text, TFilterOptions Options) override;

 public:

 protected:
  // Raises 10319 ErrorLTooLongStringValue when Value is a text longer than Def, a text field
  // (8-bit or wide), holds; its sizes in bytes. Anything else passes.
  static void CheckTextFits(const TVLMVariant& Value, const TVLMFieldDef& Def);
  // Sessions.GetSessionByName(SessionName) (20002), then its DoOpenDatabase with DatabaseName
  // and the dataset's owner; nil when the database cannot be opened (FailureCause gets why).
  TVLMDatabase* OpenDatabase(std::string* FailureCause = nullptr);
  // When non-nil, its session's CloseDatabase.
  void CloseDatabase(TVLMDatabase* Database);
  // With SessionName and DatabaseName set, a session of that name without a database of that
  // name: a database of that name in the default session moves to its own session.
  void CheckDBSessionName();

  // The cursor of the dataset; the base has none (nil). The table and query components make
  // theirs; NewCursor helps them. While a kept handle is set (a projection re-opening the
  // dataset, ApplyProjection) a component returns that cursor.
  virtual std::unique_ptr<TVLMCursor> CreateHandle() { return nullptr; }
  // Whether the dataset's cursor always belongs to someone else (a query's processor): then it
  // stays the kept handle after a projection, so that closing never frees it.
  virtual bool KeepsHandle() const { return false; }
  // Whether the handle CreateHandle just answered was opened by the statement that made it, for
  // this open, and handed over untouched: its definitions are the table's as it opened (a
  // projection on it is told apart by FProjectionApplied). The base never says so.
  virtual bool HandleJustOpened() const { return false; }
  // Whether an open without fields makes the default fields (one TField a shown field
  // definition, freed at the close). A dataset read only through its cursor (GetFieldValue,
  // planned reads, moves), never through fields, may answer false: it then opens with no field
  // and no field definition (Fields(), FieldDefs() empty; VLMFieldDefs() names the columns).
  virtual bool MakesDefaultFields() const { return true; }
  // Frees the cursor unless it is the kept handle; Handle becomes nil.
  virtual void DestroyHandle();
  // Handle and the kept handle become nil; nothing is freed (the cursor belongs to someone
  // else). Key buffers are given back first.
  void ForgetHandle() noexcept;
  // No effect in the base.
  virtual void PrepareCursor() {}
  // A closed local cursor on TableName of the database (set up through SetOpenParams only:
  // the database's engine session; in-memory / temporary by the database's name; exclusive as
  // the database is; IndexName). Requires: a database is set (DB flag held).
  std::unique_ptr<TVLMCursor> NewCursor(const std::string& TableName,
                                        const std::string& IndexName) const;

  // Open and close (see States).
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }

  // Moving through the cursor's records (VLMDataSetRecords.cpp). Without a cursor each raises
  // "Nil pointer occured" with its code (VLMAccessCodes.h); GetRecord with DoCheck raises
  // 10026 "Cannot retreive record" for a fetch that fails.
  void InternalFirst() override;
  void InternalLast() override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  int32_t GetRecordBufferSize() const override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) const override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const override;
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  int32_t GetCalcFieldsOffset() const override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InitRecord(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  // Copies the 6 record-ID bytes of Data into Buffer; empty Data changes nothing.
  void SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data);
  int32_t GetRecNo() override;
  void SetRecNoHook(int32_t Value) override;
  int32_t GetRecordCount() override;
  bool GetDataFieldData(const TField& Field, TRecordBuffer Record, uint8_t* Buffer) override;
  void SetDataFieldData(const TField& Field, TRecordBuffer Record, const uint8_t* Buffer) override;

  // Editing (VLMDataSetEditing.cpp).
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalDelete() override;

  // The projection's cursor (DestroyHandle leaves it alone) and whether the field definitions
  // come from a projection.
  TVLMCursor* FKeptHandle = nullptr;
  bool FProjectionApplied = false;
  // Set while ApplyProjection closes and re-opens the dataset on the kept handle.
  bool FProjectionReopen = false;
  bool FCurrentRecordReady = false;
  bool FCursorPositioned = false;

 private:
  // The table field that data field FieldNo (0-based; Shown its definition on the cursor)
  // reads in Record, nil when null there; the cursor's checks and errors.
  const TVLMFieldDef* StoredFieldIfNotNull(int32_t FieldNo, const TVLMFieldDef& Shown,
                                           TRecordBuffer Record) const;
  // ReadInPlace's plan of one data field (entry FieldNo - 1): what the cursor's definitions
  // say about a field of type Type (kGeneral: the field takes GetFieldData's road). Made only
  // where the definitions hold the field and its layout is usable (else ReadInPlace works it out
  // each time and raises as GetFieldData does). Kind kNone: no plan.
  struct TInPlacePlan {
    enum TKind : uint8_t { kNone, kGeneral, kInteger, kText };
    TKind Kind = kNone;
    TFieldType Type = ftUnknown;
    TVLMBaseFieldType Storage = bftUnknown;  // the shown field's storage type
    uint32_t TableFieldNo = 0;               // its null flag's bit in a record
    int32_t Offset = 0;                      // the table field's bytes in a record
    uint32_t StoredLimit = 0;                // the table field's bytes before its last one
    uint32_t ShownSize = 0;                  // the shown field's bytes
    // An integer's table field bytes where SetDataFieldData may write it on the plan (a
    // fixed-size field of at most kInPlaceWriteSize bytes); 0: it takes the engine's road.
    uint32_t StoredSize = 0;
  };
  static constexpr size_t kInPlaceWriteSize = 16;
  // The plan of data field Field under the definitions Cursor holds now (made when missing);
  // nil when it cannot be planned. Requires: Field.FieldNo() > 0.
  const TInPlacePlan* InPlacePlan(const TVLMCursor& Cursor, const TField& Field,
                                  TRecordBuffer Record);
  // SetDataFieldData of a non-null integer on the field's plan: the same bytes and null flag the
  // engine's SetFieldData writes. False (Record untouched) where the plan does not settle it.
  bool WriteIntegerInPlace(const TField& Field, TRecordBuffer Record, const uint8_t* Buffer);
  // Plans the read of data field Field on Cursor into FInPlacePlans (the plans of another
  // definitions generation dropped first); false when it cannot be planned.
  bool PlanInPlaceRead(const TVLMCursor& Cursor, const TField& Field, TRecordBuffer Record);
  // ReadInPlace beyond its planned reads of the browsing and editing states: every check made
  // here, the plan made when missing.
  [[gnu::noinline]] bool ReadInPlaceGeneral(const TField& Field, TInPlaceValue& Value);
  // The read of Field in Record on its plan Plan (Field's type): false when the plan does not
  // settle it (a field of the general road).
  static bool ReadOnPlan(const TField& Field, const TInPlacePlan& Plan, TRecordBuffer Record,
                         TInPlaceValue& Value);
  // The text read of Plan in Record (its value not null), out of line.
  [[gnu::noinline]] static void ReadPlannedText(const TField& Field, const TInPlacePlan& Plan,
                                                TRecordBuffer Record, TInPlaceValue& Value);
  // ReadInPlace without a plan: the definitions looked up for this one read.
  bool ReadInPlaceUnplanned(const TVLMCursor& Cursor, const TField& Field, TRecordBuffer Record,
                            TInPlaceValue& Value) const;
  // Whether Read was planned on this dataset's cursor (the planned reads' first test).
  bool PlannedFor(const TVLMFieldRead& Read) const {
    return FHandle != nullptr && FHandle.get() == Read.Cursor && Read.Field != nullptr;
  }
  // Makes the restructure copy of the advanced field definitions while it is pending or still
  // to be made.
  void KeepStoredAdvFieldDefs() const;
  // Makes FAdvFieldDefs while they are still to be made (FAdvFieldDefsToMake).
  void MakeAdvFieldDefs() const {
    if (FAdvFieldDefsToMake) BuildAdvFieldDefs();
  }
  void BuildAdvFieldDefs() const;
  // Allocates and initialises FKeyBuffers[Index] (KeyBuffer, while allowed and not made).
  uint8_t* MakeKeyBuffer(TVLMKeyIndex Index) const;
  // Both lists made from FVLMFieldDefs and FConstraintDefs, before either of those changes.
  void KeepAdvFieldDefsSources() const {
    KeepStoredAdvFieldDefs();
    MakeAdvFieldDefs();
  }

  std::unique_ptr<TVLMCursor> FHandle;
  // The cursor was made by this open (for the dataset alone, or by the statement the dataset
  // runs, HandleJustOpened) and copied the table's definitions as it opened: the next
  // InternalInitFieldDefs takes them without copying them again.
  bool FHandleDefinitionsFresh = false;
  // ReadInPlace's plans by data field number, made under the cursor definitions generation
  // FInPlacePlanGeneration (0: none; VLMCursor.h). Trusted only while the cursor in FHandle
  // (whichever it is now) has that generation: every change of its definitions, a projection, a
  // new cursor, takes a new number, so a plan never outlives the definitions it was read from.
  std::vector<TInPlacePlan> FInPlacePlans;
  uint64_t FInPlacePlanGeneration = 0;
  std::string FSessionName;
  std::string FDatabaseName;
  TVLMDatabase* FDatabase = nullptr;
  TVLMDBFlags FDBFlags = 0;
  bool FInMemory = false;
  bool FReadOnly = false;
  bool FStoreDefs = false;

  int32_t FIndexFieldCount = 0;
  std::vector<uint16_t> FIndexFieldMap;
  int32_t FKeySize = 0;
  // Made on first use (KeyBuffer) while FKeyBuffersAllowed; a buffer not made yet reads as an
  // initialised one.
  mutable std::array<uint8_t*, kVLMKeyBufferCount> FKeyBuffers{};
  bool FKeyBuffersAllowed = false;
  int32_t FCalcFieldsOffset = -1;  // in a record buffer; -1 while closed

  TIndexDefs FIndexDefs;
  TIndexDefs FSecondIndexDefs;
  TVLMFieldDefs FVLMFieldDefs;
  TVLMIndexDefs FVLMIndexDefs;
  TVLMConstraintDefs FConstraintDefs;
  // The advanced field definitions of an open take only what the engine field definitions
  // (FVLMFieldDefs, a copy the dataset owns) carry when the table has no NOT NULL and no CHECK
  // constraint: most opens never read them, so they are made from that copy when first asked
  // for (FAdvFieldDefsToMake: FAdvFieldDefs is empty until then). A table with such a
  // constraint has them made at the open, as the constraint's field is found there.
  mutable TVLMAdvFieldDefs FAdvFieldDefs;
  mutable bool FAdvFieldDefsToMake = false;
  TVLMForeignKeyDefs FForeignKeyDefs;
  // While FStoredAdvFieldDefsPending, the restructure copy is FAdvFieldDefs (made or still to be
  // made) and FStoredAdvFieldDefs is stale: KeepStoredAdvFieldDefs copies it over. While
  // FStoredAdvFieldDefsToMake (a close while FAdvFieldDefs were still to be made), the copy is
  // made from FVLMFieldDefs and FConstraintDefs as FAdvFieldDefs would have been.
  mutable TVLMAdvFieldDefs FStoredAdvFieldDefs;
  mutable bool FStoredAdvFieldDefsPending = false;
  mutable bool FStoredAdvFieldDefsToMake = false;
  TVLMForeignKeyDefs FStoredForeignKeyDefs;
  // Made on first use (MakeOldNewFieldValues), hence mutable.
  mutable std::vector<std::unique_ptr<TVLMVariant>> FOldValues;
  mutable std::vector<std::unique_ptr<TVLMVariant>> FNewValues;
  mutable int32_t FOldNewValuesToMake = -1;  // the arrays' length still to be made; -1 none

  // Record data of the last posted record (the current-record-ready short-cut), the copy of
  // the record being edited, and the buffer the cursor reads into for its own checks.
  std::vector<uint8_t> FReadyRecord;
  std::vector<uint8_t> FEditBuffer;
  std::vector<uint8_t> FScratchRecord;
  bool FValuesChanged = false;
  TDataSet* FSQLOwner = nullptr;

  // ActivateFilters with the given text, options and whether a handler is set.
  void ActivateFiltersWith(const std::string& Text, TFilterOptions Options, bool Handler);
  // The cursor's record filter: runs OnFilterRecord on the record the cursor tests.
  static bool CursorRecordFilter(const uint8_t* RecordBuffer, void* DataSet);

  // The field values of one of the two arrays as the events take them (made first when they
  // are still to be made).
  std::vector<TVLMVariant*> EventValues(
      const std::vector<std::unique_ptr<TVLMVariant>>& Values) const;
  // A database error for the cursor's status after a delete.
  [[noreturn]] void RaiseDeleteStatus();
  // The calculated-fields area of Buffer: 10039 / 10040.
  void CheckCalcFieldsArea(TRecordBuffer Buffer) const;
};
