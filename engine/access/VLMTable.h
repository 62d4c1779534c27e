// TVLMTable: the dataset that opens one engine table by name (TableName) of its database
// (DatabaseName: a database component, "MEMORY" or "TEMP"). The SQL processor opens every table
// of a statement through one; an application may use one directly. Fetching, editing and field
// access are those of TVLMDataSet (VLMDataSet.h); this class adds how the cursor is made, which
// index orders it, key searches, ranges, master-detail linking and the auto-increment
// accessors.
//
// Opening: Open -> OpenCursor (DB flag 0) -> CreateHandle: "Missing TableName property" for an
// empty TableName; the index definitions flagged stale; GetHandle makes and opens the cursor
// (CreateCursor, then the open parameters: the database's engine session, TableName, Exclusive
// (or the database's), InMemory, MemoryTableAllocBy, the temporary flag; the field and index
// definitions the component holds, which make a missing in-memory table; the cursor freed on
// any failure); the index definitions read again; the index spec resolved and, when it names
// an index, made the cursor's. PrepareCursor then puts a master-detail range in force.
//
// Definitions without opening: FieldDefs().Update() (InitFieldDefs) reads the field
// definitions through a cursor of its own while DB flag 4 holds the database; IndexDefs()
// .Update() (UpdateIndexDefs) reads the index definitions likewise under DB flag 5 (through the
// open cursor when there is one). Either frees the cursor it made, also on failure. Definitions
// read here do not count as the application's own (StoreDefs stays as it is); a change the
// application makes to FieldDefs or IndexDefs sets StoreDefs.
//
// Index spec: IndexName (an index name) or IndexFieldNames (";"-separated field names, served
// by the first index definition whose leading fields they are, ascending and with case). On a
// closed table a change is only stored. On an open one the cursor switches to the index, a
// master-detail range stays in force, and the window is re-read around the record that was
// current (it stays current). The same spec of the same kind does nothing.
//
// Keys. Six key buffers (TVLMKeyIndex), each with the 6-byte header of VLMDataSet.h:
//   Modified u8 (0 / 1), Exclusive u8 (0 / 1), FieldCount int32 LE unaligned (0 = all index
//   fields).
// SetKey / EditKey / SetRangeStart / SetRangeEnd / EditRangeStart / EditRangeEnd enter dsSetKey
// with one buffer current (Set...: cleared; Edit...: as it was) and a copy of it kept in
// kiSave; the index fields are then written through the dataset's fields into that buffer;
// Post keeps the buffer (Modified := the dataset's Modified), Cancel restores the copy. The
// key accessors (KeyExclusive, KeyFieldCount) work on the current buffer in dsSetKey only.
// FindKey / FindNearest write their values into kiLookup (FieldCount := the number of values)
// and search; GotoKey searches kiLookup for an equal key (found: the window is re-read
// centred on it, else the position stays); GotoNearest for the first key >= (Exclusive: >)
// and stands on the last record when there is none. A key field count beyond the current
// index's columns, or more values than index fields, raises before the cursor reads the key.
//
// Ranges: SetRange(start, end) / ApplyRange put the kiRangeStart..kiRangeEnd range in force
// when either buffer differs byte-wise from the range in force (kiCurRangeStart /
// kiCurRangeEnd), then go to the first record; an unchanged range touches nothing. A bound
// whose buffer is not Modified is open (no bound). CancelRange drops a range in force and
// re-reads the window (nothing when none is in force). The cursor reads the bounds from the
// kiCurRange buffers, so a bound edited but not applied does not change the view.
//
// Master-detail: MasterSource (a data source on the master) and MasterFields (";"-separated
// master fields, matched in order to the current index's fields). While the link is active
// the detail shows the range whose both bounds are the master's current values (a null
// 64-bit integer master value ranges on null); the master's record changing moves the range;
// the link going inactive cancels it. A new detail record takes the master's values into its
// index fields before OnNewRecord.
//
// Ownership: the table owns its master link; it does not own MasterSource. The cursor and key
// buffers are the dataset base's.
//
// Failures: EVLMException with the codes of VLMAccessCodes.h ("Nil pointer occured" for the
// key operations without a cursor, 10915 CreateCursor without a database, 10916 no cursor made,
// 11382 FindIndex without a cursor, 11391 / 11392 not supported, 10292-10295 a key that does
// not fit the index); the class library's database errors "Missing TableName property",
// "Dataset not in edit or insert mode" (key accessors outside dsSetKey), "No index currently
// active" (SetKeyFields without an index), "Field index out of range", "Cannot access index
// field '%s'", "Circular datalinks are not allowed"; the cursor's and the index definitions'
// errors pass on. A failed key search leaves the position and the state as they were.
//
// Threads: one thread at a time, as every dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "platform/StringList.h"
#include "platform/Variant.h"
#include "platform/db/DataLinks.h"

enum TVLMBatchMode : uint8_t;  // VLMBatchMove.h

class TVLMTable : public TVLMDataSet {
 public:
  // The dataset base; not temporary; the master link made; MemoryTableAllocBy 1000.
  explicit TVLMTable(TComponent* AOwner);
  // Closes (errors swallowed) while the table's hooks still exist, then frees the master link.
  ~TVLMTable() override;

  // ---- Names and flags ---------------------------------------------------------------------
  const std::string& TableName() const { return FTableName; }
  // While loading: stored. Otherwise the same name (exact) does nothing; a new one needs the
  // table closed (CheckInactive), is stored and dePropertyChange goes out.
  void SetTableName(const std::string& Value);
  bool Exclusive() const { return FExclusive; }
  // CheckInactive; stored.
  void SetExclusive(bool Value);
  bool Temporary() const { return FTemporary; }
  // CheckInactive; stored; true also sets DatabaseName "TEMP".
  void SetTemporary(bool Value);
  int32_t MemoryTableAllocBy() const { return FMemoryTableAllocBy; }
  void SetMemoryTableAllocBy(int32_t Value) { FMemoryTableAllocBy = Value; }
  // Whether TableName exists in the database: through the database the table holds, else one
  // opened through the session for the question (and given back); false when no database can
  // be had.
  bool Exists();

  // ---- Index selection ---------------------------------------------------------------------
  std::string IndexName() const { return FIndexByFields ? std::string() : FIndexSpec; }
  void SetIndexName(const std::string& Value) { SetIndex(Value, false); }
  std::string IndexFieldNames() const { return FIndexByFields ? FIndexSpec : std::string(); }
  void SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }
  // The index names (definitions read first) / the table names of DatabaseName (when the
  // dataset has a session).
  void GetIndexNames(TStringList& List);
  void GetTableNames(TStringList& List);
  // The object ID of the cursor's index that serves FieldNames in that order, each with ASC /
  // DESC in AscDescs and CASE / NO_CASE in CaseInsensitivities (the engine's matching), or -1.
  // Failure: 11382 without a cursor.
  int32_t FindIndex(const std::vector<std::string>& FieldNames,
                    const std::vector<std::string>& AscDescs,
                    const std::vector<std::string>& CaseInsensitivities);
  // Always raise "Error - operation is not supported" (11391 / 11392).
  int32_t FindOrCreateIndex(const std::vector<std::string>& FieldNames,
                            const std::vector<std::string>& AscDescs,
                            const std::vector<std::string>& CaseInsensitivities);
  void ApplyDistinct(const std::vector<std::string>& FieldNames,
                     const std::vector<std::string>& AscDescs,
                     const std::vector<std::string>& CaseInsensitivities);

  // ---- Keys and ranges (need an open cursor: the codes named) -------------------------------
  // The key buffer of Kind (nil while closed).
  uint8_t* GetKeyBuffer(TVLMKeyIndex Kind) const { return KeyBuffer(Kind); }
  // In dsSetKey only ("Dataset not in edit or insert mode"): the current buffer's Exclusive /
  // FieldCount. 10282 / 10283 / 10284 / 10285 without a cursor; SetKeyFieldCount: 10295 for a
  // count below 0 or beyond the current index's fields.
  bool KeyExclusive();
  void SetKeyExclusive(bool Value);
  int32_t KeyFieldCount();
  void SetKeyFieldCount(int32_t Value);
  void SetKey() { SetKeyBuffer(kiLookup, true); }
  void EditKey() { SetKeyBuffer(kiLookup, false); }
  void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
  void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
  void EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
  void EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }
  // CheckBrowseMode; Kind's buffer current, copied into kiSave, re-initialised with Clear;
  // dsSetKey; Modified := the buffer's Modified; deDataSetChange. 10286 without a cursor.
  void SetKeyBuffer(TVLMKeyIndex Kind, bool Clear);
  // deCheckBrowseMode; Commit: the buffer's Modified := Modified, else kiSave copied back;
  // dsBrowse; deDataSetChange. 10288 without a cursor.
  void PostKeyBuffer(bool Commit);
  // In a temporary dsSetKey: Kind's buffer initialised, value i into index field i,
  // FieldCount := the number of values, Modified := the dataset's Modified; the state before
  // restored in every case. 10289 without a cursor; "No index currently active"; 10294 more
  // values than index fields (nothing written).
  void SetKeyFields(TVLMKeyIndex Kind, const std::vector<Variant>& Values);
  bool FindKey(const std::vector<Variant>& Values);
  void FindNearest(const std::vector<Variant>& Values);
  // See the header comment. 10290 / 10291 without a cursor; 10292 a bad key field count.
  bool GotoKey();
  void GotoNearest();
  void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
  // CheckBrowseMode; when SetCursorRange changed the range, First.
  void ApplyRange();
  // CheckBrowseMode; the cursor put on the active record; a range in force dropped and the
  // window re-read.
  void CancelRange();
  // Whether a master-detail or key range is in force on the cursor (false while closed).
  bool RangeInForce() const;
  // Post in dsSetKey keeps the key buffer (PostKeyBuffer(true)), Cancel restores it (the
  // dataset model's key state calls InternalEndKey).
  // Index field Index (0-based): "Field index out of range" outside 0 .. count - 1; "Cannot
  // access index field '%s'" when no field of the dataset shows that column.
  TField* GetIndexField(int32_t Index);
  void SetIndexField(int32_t Index, const TField& Value) { GetIndexField(Index)->Assign(Value); }
  int32_t GetIndexFieldCount() const { return IndexFieldCount(); }

  // ---- Master-detail ------------------------------------------------------------------------
  TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  // "Circular datalinks are not allowed" for a source that leads back to this table.
  void SetMasterSource(TDataSource* Value);
  TDataSource* GetDataSource() const override { return MasterSource(); }
  const std::string& MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(const std::string& Value) { FMasterLink->SetFieldNames(Value); }

  // ---- Auto-increment values (the cursor's; FieldNo a table field number) ------------------
  int64_t LastAutoincValue(int32_t FieldNo);
  // The field of that name (FieldByName's error when none).
  int64_t LastAutoincValue(const std::string& FieldName);
  void SetLastAutoincValue(int64_t Value, int32_t FieldNo);
  void SetLastAutoincValue(int64_t Value, const std::string& FieldName);

  // ---- Definition and maintenance (VLMTableMaintenance.cpp) ---------------------------------
  // Each of these needs the table closed (CheckInactive) and holds DB flag 3 while it runs. A
  // maintenance cursor (CreateCursor: the database's session, TableName, the temporary flag,
  // InMemory, exclusive) does the work and is freed at the end, also on failure. Failure:
  // "Missing TableName property"; "Error - database is in read only mode" on a read-only
  // database; 10919 / 10920 / 10921 / 10922 when no cursor can be made (database not local);
  // the cursor's errors.
  // CreateTable: the table from the definitions the component holds: the advanced field
  // definitions when there are any (FieldDefs rebuilt from them), else FieldDefs (the advanced
  // ones made from them; a data field of Fields without a definition gets one); IndexDefs;
  // NOT NULL, CHECK, PRIMARY KEY and UNIQUE constraints from them (none for a TEMP table);
  // the foreign keys. The cursor keeps a TEMP table after it closes.
  void CreateTable();
  // Drops the table (Flag is handed to the engine).
  void DeleteTable(bool Flag = true);
  void EmptyTable();
  // TableName := NewName once the engine renamed the table.
  void RenameTable(const std::string& NewName);
  // Adds an index (FillVLMIndexDef of the name, ";"-separated fields, options, descending and
  // case-insensitive fields against FieldDefs and the advanced definitions). Closed: through a
  // cursor of its own opened exclusively (a disk table then must not be open elsewhere). Open:
  // CheckBrowseMode, then through the table's cursor, which must hold a disk table exclusively
  // (11617). 20046 "Invalid index name '%s'" for an empty name, 20047 "Cannot find index field
  // '%s'" for no fields; the definitions' and the cursor's errors. IndexDefs go stale; Exclusive
  // is as before.
  void AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                const std::string& DescFields = std::string(),
                const std::string& CaseInsFields = std::string());
  // As AddIndex (11618 / 11619 for a disk table not held exclusively).
  void DeleteIndex(const std::string& Name);
  void DeleteAllIndexes();
  // A foreign key added to / a constraint dropped from the existing table (held exclusively
  // for the call): "Table '%s' does not exist" when it does not; 11580 / 11579 when no cursor
  // can be made. Cascade lets the constraint go although others reference it.
  void AddForeignKey(const TVLMForeignKeyDef& ForeignKey);
  void DeleteConstraint(const std::string& Name, bool Cascade);
  // The engine's repair of the table, through a maintenance cursor (11166 when none can be
  // made), copying with the session of Target (nil: the table's own). Log gets what was lost.
  bool RepairTableByCursor(std::string& Log, TVLMDatabase* Target = nullptr);
  // Renames a column of the table (10959 when no cursor can be made).
  void RenameField(const std::string& OldName, const std::string& NewName);
  // The table in the cursor's stream form: saved (10924), or loaded into the table of the name
  // the stream carries, which becomes TableName (10923). Algorithm and Level choose the
  // compression; Value is handed to the engine. The form is the engine's: "MEMORY" tables and
  // tables of a database file stream alike (the in-memory form, so that a file's table loads
  // into "MEMORY" and back; a load never replaces a table of a file), a TEMP table in the
  // temporary engine's form, which carries no name (a loaded TEMP table is named
  // "TEMPORARY_TABLE_" and a number). Saving a TEMP table leaves it in place.
  void SaveTableToStream(TStream& Stream, TCompressionAlgorithm Algorithm = caNone,
                         uint8_t Level = 0, int32_t Value = 0);
  void LoadTableFromStream(TStream& Stream);
  // The same through a file: created (replacing one of that name) for saving, opened for
  // reading for loading. Failure: the file stream's (10104 / 10105) besides the above.
  void SaveTableToFile(const std::string& FileName, TCompressionAlgorithm Algorithm = caNone,
                       uint8_t Level = 0);
  void LoadTableFromFile(const std::string& FileName);
  // The all-tables stream of this table's database (TVLMDatabase::SaveTablesToStream,
  // SaveAllTablesToStream, LoadAllTablesFromStream and their file forms), with the database
  // opened through the session for the call and given back after it, also on failure. Needs the
  // table closed. Failure: 11608 / 11340 / 11341 "Nil pointer occured" when the database cannot
  // be opened; the database component's errors.
  void SaveTablesToStream(TStringList* TableNames, TStream& Stream,
                          TCompressionAlgorithm Algorithm = caNone, uint8_t Level = 0);
  void SaveTablesToFile(TStringList* TableNames, const std::string& FileName,
                        TCompressionAlgorithm Algorithm = caNone, uint8_t Level = 0);
  void SaveAllTablesToStream(TStream& Stream, TCompressionAlgorithm Algorithm = caNone,
                             uint8_t Level = 0);
  void SaveAllTablesToFile(const std::string& FileName, TCompressionAlgorithm Algorithm = caNone,
                           uint8_t Level = 0);
  void LoadAllTablesFromStream(TStream& Stream);
  void LoadAllTablesFromFile(const std::string& FileName);
  // The table as SQL text (the seven flags are the engine's); opens the table for the call
  // when it is closed (and closes it again).
  std::string ExportTableToSQL(bool Flag1, bool Flag2, bool Flag3, bool Flag4, bool Flag5,
                               bool Flag6, bool Flag7);

  // ---- Import, export, restructure and repair (VLMTableMaintenance.cpp) ----------------------
  // Each of these copies records with CopyDatasets (VLMDataSetCopy.h) and reports what went
  // wrong by appending "\r\n"-ended texts to Log; the result is true when nothing was appended
  // (RepairTable: see there). Errors outside the logged steps pass on.
  // ImportTable: needs the table closed. The definitions are cleared and taken from Source (an
  // engine dataset: its advanced field, index and foreign-key definitions; another dataset:
  // its FieldDefs, ftString becoming ftFixedChar of the same size, ftWideString twice its size
  // (a size that does not fit is a creation error), ftOraBlob ftBlob, ftOraClob ftMemo); the
  // table is created, opened (10259 without a cursor), the records copied (tbopImport, this
  // table's progress) and the table closed (a TEMP table kept). Logged: "Error importing
  // table. Cannot create table due to error: %s" and "... Cannot copy data due to error: %s".
  bool ImportTable(TDataSet& Source, std::string& Log);
  bool ImportTable(TDataSet& Source);
  // ExportTable: Destination is closed and takes this table's definitions (an engine dataset
  // the advanced ones, another the FieldDefs); CreateDestination makes its table; Destination is
  // opened and the records copied (tbopExport). This table is re-opened for the copy (10262
  // without a cursor) and left as it was: open on the record it stood on, or closed. Logged:
  // "Error exporting table. Cannot create table due to error: %s", "... Cannot open destination
  // table due to error: %s", "... Cannot copy data due to error: %s".
  bool ExportTable(TDataSet& Destination, const std::function<void()>& CreateDestination,
                   std::string& Log);
  bool ExportTable(TDataSet& Destination, const std::function<void()>& CreateDestination);
  // RestructureTable: rebuilds the table to the restructure definitions (StoredAdvFieldDefs,
  // SecondIndexDefs, or IndexDefs while those are empty, StoredForeignKeyDefs) through a new
  // table "TEMP_TABLE_" + name + "_" + a random number, the records copied into it; the new
  // table then takes the name. Foreign keys other tables hold on this table are made again on
  // the new table as "VLMFKTNP_" + their name. The original is renamed aside and dropped only
  // once the new table has its name: any failure leaves it (rows, indexes, foreign keys) as it
  // was, with one log line and false. A rename or key drop of the last step that reports a
  // failure is checked against the tables as they stand (it may have taken effect, its sync
  // failing) before it is undone.
  bool RestructureTable(std::string& Log);
  bool RestructureTable();
  // The restructure definitions, to be changed before RestructureTable (as ALTER TABLE does):
  // the columns and the foreign keys. They are copies of the table's own from the last time
  // the field definitions were read (FieldDefs().Update() on a closed table fills them);
  // SecondIndexDefs holds the indexes. The records are copied by column name: a column that
  // is no longer there is left out, a new one stays null (or takes its default), a changed
  // type is converted, and a value that does not convert fails the restructure.
  TVLMAdvFieldDefs& RestructureFieldDefs();
  TVLMForeignKeyDefs& RestructureForeignKeyDefs();
  // RepairTable by copy (ByCursor false): as RestructureTable with the table's own current
  // definitions, or, with Target, into a table of the same name in Target (the original
  // stays; ForeignKeys, when given, receives its foreign keys, and the copy gets none). Records
  // that cannot be copied are logged and the rest kept, and the original is then kept under a
  // temporary name instead of being dropped ("The original table is kept as '%s'." in the log);
  // the result is true unless a step failed. The copy reads forwards and stops at a record it
  // cannot read. ByCursor true: RepairTableByCursor (which reads a damaged table from both
  // ends).
  bool RepairTable(std::string& Log, bool ByCursor, TVLMDatabase* Target = nullptr,
                   TVLMForeignKeyDefs* ForeignKeys = nullptr);
  bool RepairTable();

  // ---- Progress of long table operations ----------------------------------------------------
  TVLMTableProgress OnProgress;
  void DoOnProgress(double Progress, TVLMTableOperation Operation, bool& Abort);

  // ---- Batch move (VLMBatchMove.cpp) ---------------------------------------------------------
  // Moves Source's records into this table in Mode through a batch move of its own (this table
  // as destination, OnProgress passed on) and returns the moved-record count; raises what the
  // batch move raises.
  int64_t BatchMove(TVLMDataSet& Source, TVLMBatchMode Mode);

  // ---- Data provider (VLMTableProvider.cpp) -------------------------------------------------
  // TableName; PSSetCommandText makes a non-empty text the TableName (an empty one does
  // nothing).
  std::string PSGetTableName() override { return FTableName; }
  void PSSetCommandText(const std::string& Text) override;
  // A new list (the caller's) of the index definitions (read first) that carry at least one of
  // Options; all of them for an empty set.
  std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions Options);
  // The base answer; when that is empty and the table exists, the fields of the first unique
  // (or primary) index definition whose fields all exist in the dataset (every field of the
  // dataset for one without fields); else empty.
  std::string PSGetKeyFields() override;
  // The order of the current index (IndexName, else the index that serves IndexFieldNames)
  // when its fields exist in the dataset; else of the first primary, else of the first unique
  // index whose fields exist; else no order.
  TProviderOrder PSGetDefaultOrder() override;
  // A non-empty Params: the table opened (when closed) and the range from the parameters put
  // in force, the same values as start and end (a named parameter sets the field of its name,
  // an unnamed one the index field of its position; the key compares the leading index fields
  // up to the last one a parameter set). An empty Params cancels a range in force. Then
  // PSReset. A failure leaves the key state (Cancel) and the range in force as they were.
  void PSSetParams(const TParams& Params) override;

 protected:
  // Set while the field definitions are those a projection re-opening the table read (the
  // kept cursor's narrowed fields): the next cursor of the table's own (GetHandle) is made
  // without them, as they do not describe the table.
  bool FProjectionFieldDefs = false;

 public:
  // ---- Definitions (TDefinitionsHost) --------------------------------------------------------
  void InitFieldDefs() override;
  void UpdateIndexDefs() override;
  void DefChanged(TDefCollection& Sender) override;

 protected:
  // A local cursor when the database is local, else nil. 10915 without a database.
  virtual std::unique_ptr<TVLMCursor> CreateCursor();
  // A cursor with the table open (see Opening). 10916 when CreateCursor gives none.
  std::unique_ptr<TVLMCursor> GetHandle();
  std::unique_ptr<TVLMCursor> CreateHandle() override;
  void PrepareCursor() override;
  void DataEvent(TDataEvent Event, intptr_t Info) override;
  void DoOnNewRecord() override;
  TRecordBuffer GetStateBuffer(TDataSetState State) const override;
  void InternalSetKey(bool Clear) override;
  void InternalEndKey(bool Keep) override;

  // Called as each step (4 to 12) of restructure and repair begins, and at the points between
  // (50: the new table made; 120: the original renamed aside; 121: the new table renamed); a
  // test subclass raises here to see a step fail, or sets events on NewTable. Does nothing.
  virtual void MaintenanceStep(int32_t Step, TVLMTable& NewTable) {
    (void)Step;
    (void)NewTable;
  }
  bool InternalRepairOrRestructureTable(bool Repair, std::string& Log, TVLMDatabase* Target,
                                        TVLMForeignKeyDefs* ForeignKeys);
  // "Missing TableName property" for an empty TableName.
  void CheckBlankTableName() const;
  // Fills IndexDefs (and the advanced and second lists) from the cursor's index definitions.
  void TakeIndexDefsFrom(TVLMCursor& cursor);
  // "Error - database is in read only mode" when the database (held) is read-only.
  void CheckDatabaseWritable() const;
  // A maintenance cursor (see CreateTable); NoCursorCode when none can be made.
  std::unique_ptr<TVLMCursor> MaintenanceCursor(int32_t NoCursorCode, bool KeepTable);
  // Runs Operation on the index cursor of AddIndex / DeleteIndex / DeleteAllIndexes.
  void WithIndexCursor(int32_t NotExclusiveCode,
                       const std::function<void(TVLMCursor& Cursor)>& Operation);
  // The index name that Spec (an index name, or field names when ByFields) resolves to
  // (index definitions read first); empty Spec: empty. ByFields without a serving index: the
  // index definitions' "No index for fields '%s'".
  std::string GetIndexParams(const std::string& Spec, bool ByFields);
  void SetIndex(const std::string& Spec, bool ByFields);
  // Puts the kiRangeStart..kiRangeEnd range in force when it differs from the one in force;
  // whether it did. 10296 without a cursor; 10293 a bound's field count beyond the index.
  bool SetCursorRange();
  // The master's values into kiRangeStart (Modified 1, FieldCount the master field count),
  // copied whole into kiRangeEnd. 10299 without a cursor.
  void SetLinkRanges(const std::vector<TField*>& MasterFields);
  void CheckMasterRange();
  void MasterChanged();
  void MasterDisabled();

 private:
  // Operation on this table's database, opened through the session for the call (none:
  // NoDatabaseCode) and given back afterwards.
  void WithStreamDatabase(int32_t NoDatabaseCode,
                          const std::function<void(TVLMDatabase& Database)>& Operation);
  // The key header of Buffer.
  bool HeaderModified(const uint8_t* Buffer) const;
  bool HeaderExclusive(const uint8_t* Buffer) const;
  int32_t HeaderFieldCount(const uint8_t* Buffer) const;
  void SetHeaderModified(uint8_t* Buffer, bool Value) const;
  void SetHeaderExclusive(uint8_t* Buffer, bool Value) const;
  void SetHeaderFieldCount(uint8_t* Buffer, int32_t Value) const;
  // The number of leading index columns a key of Buffer compares (FieldCount, 0 = all),
  // checked against the current index. Failure: Code (ErrorAInvalidKeyFieldCount).
  int32_t KeyColumnCount(const uint8_t* Buffer, int32_t Code) const;
  // Points the cursor's search at the kiLookup key; the condition's column count.
  void PrepareLookup(int32_t Code);
  // Raises "Dataset not in edit or insert mode" outside dsSetKey.
  void CheckSetKeyMode() const;
  // The current key buffer (checked: without a cursor raises Code).
  uint8_t* CurrentKeyBuffer(int32_t Code) const;
  int32_t KeyBufferSize() const;
  // Writes Values into the index fields of the current (dsSetKey) buffer.
  void AssignKeyValues(const std::vector<Variant>& Values);

  std::string FTableName;
  bool FExclusive = false;
  bool FTemporary = false;
  std::string FIndexSpec;
  bool FIndexByFields = false;
  std::unique_ptr<TMasterDataLink> FMasterLink;
  int32_t FMemoryTableAllocBy = 1000;
  TVLMKeyIndex FCurrentKey = kiLookup;
  // Set while the table itself fills FieldDefs or IndexDefs (not a change of the
  // application's).
  bool FFillingDefs = false;
};
