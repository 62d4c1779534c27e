// TVLMTable: creating, dropping, emptying and renaming the table, adding and dropping indexes
// (see VLMTable.h).
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDataSetCopy.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMErrorText.h"
#include "engine/access/VLMTable.h"
#include "engine/access/VLMTableScopes.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/Collation.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"

using vlm_table_scopes::TDBFlagScope;
using vlm_table_scopes::TFlagScope;

// Raises the read-only error only when the table has a database and that database reports
// read-only; a table with no database passes.
void TVLMTable::CheckDatabaseWritable() const {
  if (Database() != nullptr && Database()->ReadOnly())
    DatabaseError(ErrorLDatabaseFileIsInReadOnlyMode, this);
}

// Builds a cursor for one maintenance call, configured but not opened; the caller owns it, and in
// the one-line callers below it is destroyed as soon as the call on it returns. Exclusive is
// always requested, and KeepTable is passed through unchanged.
std::unique_ptr<TVLMCursor> TVLMTable::MaintenanceCursor(int32_t NoCursorCode, bool KeepTable) {
  std::unique_ptr<TVLMCursor> cursor = CreateCursor();
  if (cursor == nullptr) throw EVLMException(NoCursorCode, ErrorLCannotCreateCursor);
  TVLMCursorOpenParams params;
  params.Session = GetDBHandle();
  params.TableName = TableName();
  params.InMemory = InMemory() || AnsiSameText(Database()->DatabaseName(), "MEMORY");
  params.Temporary = Temporary() || AnsiSameText(Database()->DatabaseName(), "TEMP");
  params.Exclusive = true;
  params.KeepTable = KeepTable;
  params.MemoryTableAllocBy = MemoryTableAllocBy();
  cursor->SetOpenParams(std::move(params));
  return cursor;
}

// Sets up the definitions in order: field defs from the data fields, then the advanced field defs,
// then the index defs, then the engine field defs and constraints. The cursor creates the table
// only after all of them are filled. The table flag stays set until return, and the cursor is
// asked to keep the table.
void TVLMTable::CreateTable() {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  CheckDatabaseWritable();
  std::unique_ptr<TVLMCursor> cursor = MaintenanceCursor(kVLMCodeCreateTableNoCursor, true);
  {
    // FFillingDefs is set only while the definitions are edited; the scope ends before the engine
    // definitions are built.
    TFlagScope filling(FFillingDefs);
    for (int32_t i = 0; i < Fields().Count(); ++i) {
      const TField* field = Fields()[i];
      // Only fkData fields are added, and only if no field def has that name yet. For example, a
      // data field "Id" that is already in FieldDefs is not added a second time.
      if (field->FieldKind() != fkData || FieldDefs().IndexOf(field->FieldName()) != -1) continue;
      FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
    if (AdvFieldDefs().Count() > 0) {
      ConvertAdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    } else {
      ConvertFieldDefsToAdvFieldDefs(FieldDefs(), MutableAdvFieldDefs());
    }
    // Engine index defs are rebuilt only when IndexDefs has entries; with none, the existing
    // engine index defs are left as they are.
    if (IndexDefs().Count() > 0) {
      MutableVLMIndexDefs().Clear();
      ConvertIndexDefsToVLMIndexDefs(IndexDefs(), MutableVLMIndexDefs(), FieldDefs(),
                                     AdvFieldDefs());
    }
  }
  // Uses the same temporary test as MaintenanceCursor; the field conversion is told whether the
  // table is temporary.
  const bool temporary = Temporary() || AnsiSameText(Database()->DatabaseName(), "TEMP");
  ConvertAdvFieldDefsToVLMFieldDefs(AdvFieldDefs(), MutableVLMFieldDefs(), MutableVLMIndexDefs(),
                                    MutableConstraintDefs(), temporary);
  // Foreign keys are added to the constraint defs after the field conversion has filled them.
  VLMConvertForeignKeyDefsToConstraintDefs(ForeignKeyDefs(), MutableConstraintDefs());
  cursor->CreateTable(&MutableVLMFieldDefs(), &MutableVLMIndexDefs(), &MutableConstraintDefs());
}

void TVLMTable::DeleteTable(bool Flag) {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  CheckDatabaseWritable();
  MaintenanceCursor(kVLMCodeDeleteTableNoCursor, false)->DeleteTable(Flag);
}

void TVLMTable::EmptyTable() {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  CheckDatabaseWritable();
  MaintenanceCursor(kVLMCodeEmptyTableNoCursor, false)->EmptyTable();
}

// The component takes NewName only after the cursor's rename returns; if the rename throws,
// TableName keeps its old value.
void TVLMTable::RenameTable(const std::string& NewName) {
  CheckInactive();
  CheckDatabaseWritable();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  CheckDatabaseWritable();
  MaintenanceCursor(kVLMCodeRenameTableNoCursor, false)->RenameTable(NewName);
  SetTableName(NewName);
}

// Runs an index operation on the open handle when the table is active, or otherwise on a handle of
// its own that is released afterwards. An open handle must be in browse mode and be in-memory,
// temporary or exclusive, or NotExclusiveCode is thrown. IndexDefs is marked not updated on both
// paths.
void TVLMTable::WithIndexCursor(int32_t NotExclusiveCode,
                                const std::function<void(TVLMCursor& Cursor)>& Operation) {
  FieldDefs().Update();
  TDBFlagScope flag(*this, kVLMDBFlagIndexList);
  // When there is no handle, FExclusive is forced true so that the handle GetHandle opens is
  // exclusive; with a handle, it keeps its value. The scope restores the old value on exit.
  TFlagScope exclusive(FExclusive, Handle() == nullptr ? true : FExclusive);
  std::unique_ptr<TVLMCursor> own;
  TVLMCursor* cursor = Handle();
  try {
    if (cursor == nullptr) {
      own = GetHandle();
      cursor = own.get();
    } else {
      CheckBrowseMode();
      CursorPosChanged();
      if (!cursor->FInMemory && !cursor->FTemporary && !cursor->FExclusive)
        throw EVLMException(NotExclusiveCode, ErrorLTableIsNotOpenedExclusively, TableName());
    }
    Operation(*cursor);
  } catch (...) {
    own.reset();  // before the flag gives the database back
    IndexDefs().SetUpdated(false);
    throw;
  }
  // On the normal path the own handle is released before IndexDefs is marked, which is the same
  // order the catch block uses.
  own.reset();
  IndexDefs().SetUpdated(false);
}

void TVLMTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                         const std::string& DescFields, const std::string& CaseInsFields) {
  // The name and field checks run inside the operation, so they happen after the handle has been
  // obtained and the exclusivity test has passed.
  WithIndexCursor(kVLMCodeAddIndexNotExclusive, [&](TVLMCursor& Cursor) {
    if (Name.empty())
      throw EVLMException(kVLMCodeTableAddIndexNoName, ErrorAInvalidIndexName, Name);
    if (Fields.empty())
      throw EVLMException(kVLMCodeTableAddIndexNoFields, ErrorACannotFindIndexField, Fields);
    TVLMIndexDef index;
    // The index def is built from the strings and options and checked against this table's field
    // defs and advanced field defs.
    FillVLMIndexDef(index, Name, Fields, Options, DescFields, CaseInsFields, FieldDefs(),
                    AdvFieldDefs());
    Cursor.AddIndex(index);
  });
}

void TVLMTable::DeleteIndex(const std::string& Name) {
  WithIndexCursor(kVLMCodeDeleteIndexNotExclusive,
                  [&](TVLMCursor& Cursor) { Cursor.DeleteIndex(Name); });
}

void TVLMTable::DeleteAllIndexes() {
  WithIndexCursor(kVLMCodeDeleteAllIndexesNotExclusive,
                  [](TVLMCursor& Cursor) { Cursor.DeleteAllIndexes(); });
}

// FieldDefs is marked not updated so that the next read picks up the new field name.
void TVLMTable::RenameField(const std::string& OldName, const std::string& NewName) {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  MaintenanceCursor(kVLMCodeRenameFieldNoCursor, false)->RenameField(OldName, NewName);
  FieldDefs().SetUpdated(false);
}

// The component's compression enum is converted to the engine's enum. Level and Value go to the
// cursor unchanged.
void TVLMTable::SaveTableToStream(TStream& Stream, TCompressionAlgorithm Algorithm, uint8_t Level,
                                  int32_t Value) {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  // Saving reads the table: a TEMP table stays after the save's cursor is done with it.
  MaintenanceCursor(kVLMCodeSaveTableNoCursor, true)
      ->SaveTableToStream(Stream, ConvertCompressionAlgorithmToVLMCompressionAlgorithm(Algorithm),
                          Level, Value);
}

// After the load, the component takes the name held by the cursor's FTableName, which can differ
// from the TableName it had before.
void TVLMTable::LoadTableFromStream(TStream& Stream) {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckDatabaseWritable();
  std::unique_ptr<TVLMCursor> cursor = MaintenanceCursor(kVLMCodeLoadTableNoCursor, true);
  cursor->LoadTableFromStream(Stream);
  SetTableName(cursor->FTableName);
}

void TVLMTable::SaveTableToFile(const std::string& FileName, TCompressionAlgorithm Algorithm,
                                uint8_t Level) {
  // The file is opened in create mode, and SaveTableToStream's default Value is used.
  TVLMFileStream stream(FileName, VLMFileModeCreate);
  SaveTableToStream(stream, Algorithm, Level);
}

void TVLMTable::LoadTableFromFile(const std::string& FileName) {
  // The file is opened for reading and denies writers for as long as the load runs.
  TVLMFileStream stream(FileName, VLMFileModeReadDenyWrite);
  LoadTableFromStream(stream);
}

std::string TVLMTable::ExportTableToSQL(bool Flag1, bool Flag2, bool Flag3, bool Flag4, bool Flag5,
                                        bool Flag6, bool Flag7) {
  // "opened" means this call opened the table, so only then is it closed again, on both the
  // success and the error path. A table that is already active has its field and index defs
  // refreshed instead.
  const bool opened = !Active();
  if (opened) {
    Open();
  } else {
    FieldDefs().Update();
    IndexDefs().Update();
  }
  std::string text;
  try {
    text = Handle()->ExportTableToSQL(Flag1, Flag2, Flag3, Flag4, Flag5, Flag6, Flag7);
  } catch (...) {
    if (opened) Close();
    throw;
  }
  if (opened) Close();
  return text;
}

// The table must exist. The cursor is opened by field defs with null arguments, and its field defs
// are initialised before the constraint is added.
void TVLMTable::AddForeignKey(const TVLMForeignKeyDef& ForeignKey) {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  if (!Database()->TableExists(TableName()))
    DatabaseErrorFmt(ErrorLTableDoesNotExist, {TableName()}, this);
  std::unique_ptr<TVLMCursor> cursor = MaintenanceCursor(kVLMCodeAddForeignKeyNoCursor, false);
  TVLMConstraintDefForeignKey constraint;
  VLMConvertForeignKeyDefToConstraintDef(ForeignKey, constraint);
  // The constraint is converted before the cursor opens, so a failed conversion never opens the
  // cursor.
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  cursor->InternalInitFieldDefs();
  cursor->AddForeignKey(constraint);
}

void TVLMTable::DeleteConstraint(const std::string& Name, bool Cascade) {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  if (!Database()->TableExists(TableName()))
    DatabaseErrorFmt(ErrorLTableDoesNotExist, {TableName()}, this);
  std::unique_ptr<TVLMCursor> cursor = MaintenanceCursor(kVLMCodeDeleteConstraintNoCursor, false);
  // Unlike AddForeignKey, no field def initialisation happens before the constraint is dropped.
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  cursor->DeleteConstraint(Name, Cascade, false);
}

bool TVLMTable::RepairTableByCursor(std::string& Log, TVLMDatabase* Target) {
  CheckInactive();
  CheckBlankTableName();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  // The target database is passed as its handle, or as null when there is no target; the result is
  // the cursor's own result.
  return MaintenanceCursor(kVLMCodeRepairTableNoCursor, false)
      ->RepairTable(Log, Target != nullptr ? Target->Handle() : nullptr);
}

// ---- Import, export, restructure and repair ----------------------------------------------------

namespace {

// The base keeps the foreign-key definitions read from a table; a table being made takes
// others (import, restructure, repair).
TVLMForeignKeyDefs& WritableForeignKeys(const TVLMDataSet& DataSet) {
  return const_cast<TVLMForeignKeyDefs&>(DataSet.ForeignKeyDefs());
}

// To is cleared first, so the copy replaces its contents. Each def is assigned into a newly added
// def, in the same order.
void CopyForeignKeys(const TVLMForeignKeyDefs& From, TVLMForeignKeyDefs& To) {
  To.Clear();
  for (int32_t i = 0; i < From.Count(); ++i) To.AddForeignKeyDef()->Assign(*From.Defs(i));
}

// Closes Table; a TEMP table is kept after its cursor closes (it is made or read again later).
void CloseKeeping(TVLMTable& Table) {
  // FKeepTable is set only when a handle exists and the cursor, the component or the database name
  // "TEMP" (any case) marks the table as temporary.
  TVLMCursor* cursor = Table.Handle();
  if (cursor != nullptr &&
      (cursor->FTemporary || Table.Temporary() ||
       (Table.Database() != nullptr && AnsiSameText(Table.Database()->DatabaseName(), "TEMP"))))
    cursor->FKeepTable = true;
  Table.Close();
}

}  // namespace

// Gives write access to the stored advanced field defs, which the restructure reads as the new
// table's layout.
TVLMAdvFieldDefs& TVLMTable::RestructureFieldDefs() {
  return const_cast<TVLMAdvFieldDefs&>(StoredAdvFieldDefs());
}

// Gives write access to the stored foreign-key defs, which the restructure copies to the new
// table.
TVLMForeignKeyDefs& TVLMTable::RestructureForeignKeyDefs() {
  return const_cast<TVLMForeignKeyDefs&>(StoredForeignKeyDefs());
}

bool TVLMTable::ImportTable(TDataSet& Source) {
  std::string log;
  return ImportTable(Source, log);
}

// Clears every definition, refills it from Source, and creates the table. A creation failure is
// logged and returns false without opening. Copy errors are logged, while exceptions after Open
// close the table and are rethrown. The result is true only when Log is unchanged, so text already
// in Log does not count.
bool TVLMTable::ImportTable(TDataSet& Source, std::string& Log) {
  CheckInactive();
  const std::string before = Log;
  {
    TFlagScope filling(FFillingDefs);
    IndexDefs().Clear();
    MutableVLMIndexDefs().Clear();
    FieldDefs().Clear();
    MutableAdvFieldDefs().Clear();
    WritableForeignKeys(*this).Clear();
  }
  try {
    {
      TFlagScope filling(FFillingDefs);
      // An engine dataset supplies advanced field defs, index defs and foreign keys directly; any
      // other dataset supplies only field defs, with some types mapped.
      if (auto* engine = dynamic_cast<TVLMDataSet*>(&Source)) {
        MutableAdvFieldDefs().Assign(engine->AdvFieldDefs());
        IndexDefs().Assign(engine->IndexDefs());
        CopyForeignKeys(engine->ForeignKeyDefs(), WritableForeignKeys(*this));
      } else {
        Source.FieldDefs().Update();
        FieldDefs().Assign(Source.FieldDefs());
        for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
          TFieldDef& def = *FieldDefs()[i];
          switch (def.DataType()) {
            case ftString:
              def.SetDataType(ftFixedChar);
              break;
            case ftWideString:
              // A wide string's size is doubled, for example 100 becomes 200. Sizes above
              // INT32_MAX / 2 (1073741823) would overflow, so they throw, and the catch below logs
              // the error and returns false.
              if (def.Size() > std::numeric_limits<int32_t>::max() / 2)
                throw EDatabaseError(
                    Format("Field '%s' is too large (size %d)", def.Name(), def.Size()));
              def.SetSize(def.Size() * 2);
              break;
            case ftOraBlob:
              def.SetDataType(ftBlob);
              break;
            case ftOraClob:
              def.SetDataType(ftMemo);
              break;
            default:
              break;
          }
        }
      }
    }
    // CreateTable builds the table from the definitions just filled; the FFillingDefs scope has
    // ended by then.
    CreateTable();
  } catch (...) {
    Log += Format("Error importing table. Cannot create table due to error: %s\r\n",
                  VLMErrorMessageOf(std::current_exception()));
    return false;
  }
  Open();
  try {
    if (Handle() == nullptr) throw EVLMException(kVLMCodeImportTableNoCursor, ErrorLNilPointer);
    // CopyDatasets reports problems as text rather than throwing; an empty string means nothing
    // was logged.
    const std::string errors = CopyDatasets(Source, *this, false, tbopImport);
    if (!errors.empty())
      Log += Format("Error importing table. Cannot copy data due to error: %s\r\n", errors);
  } catch (...) {
    CloseKeeping(*this);
    throw;
  }
  CloseKeeping(*this);
  // For example, a Log of "x" on entry that is still "x" here gives true.
  return Log == before;
}

bool TVLMTable::ExportTable(TDataSet& Destination, const std::function<void()>& CreateDestination) {
  std::string log;
  return ExportTable(Destination, CreateDestination, log);
}

// Returns this table to its earlier state through restore, whether it was open on a record or
// closed. Failures to create, open or copy into Destination are logged and skip the later steps
// without throwing. Any other exception runs restore and rethrows the original error.
bool TVLMTable::ExportTable(TDataSet& Destination, const std::function<void()>& CreateDestination,
                            std::string& Log) {
  const std::string before = Log;
  const bool wasActive = Active();
  // A bookmark is taken only when the table is active; restore goes to it only if it is non-empty
  // and still valid.
  const TBookmark bookmark = wasActive ? GetBookmark() : TBookmark();
  // This table as it was: open on its record, or closed.
  auto restore = [&] {
    if (!wasActive) {
      CloseKeeping(*this);
      return;
    }
    if (!Active()) Open();
    if (!bookmark.empty() && BookmarkValid(bookmark)) GotoBookmark(bookmark);
  };
  Destination.Close();
  // Closing first and then opening means the copy always starts from a fresh open, even when the
  // table was already active.
  CloseKeeping(*this);
  Open();
  try {
    if (Handle() == nullptr) throw EVLMException(kVLMCodeExportTableNoCursor, ErrorLNilPointer);
    if (auto* engine = dynamic_cast<TVLMDataSet*>(&Destination)) {
      engine->MutableAdvFieldDefs().Assign(AdvFieldDefs());
    } else {
      Destination.FieldDefs().Assign(FieldDefs());
    }
    bool ok = true;
    try {
      // An empty callback is skipped, so the destination is expected to exist already.
      if (CreateDestination) CreateDestination();
    } catch (...) {
      Log += Format("Error exporting table. Cannot create table due to error: %s\r\n",
                    VLMErrorMessageOf(std::current_exception()));
      ok = false;
    }
    if (ok) {
      try {
        Destination.Open();
      } catch (...) {
        Log += Format("Error exporting table. Cannot open destination table due to error: %s\r\n",
                      VLMErrorMessageOf(std::current_exception()));
        ok = false;
      }
    }
    if (ok) {
      const std::string errors = CopyDatasets(*this, Destination, true, tbopExport);
      if (!errors.empty())
        Log += Format("Error exporting table. Cannot copy data due to error: %s\r\n", errors);
    }
  } catch (...) {
    try {
      restore();
    } catch (...) {
      // the first error is the one to report
    }
    throw;
  }
  restore();
  return Log == before;
}

bool TVLMTable::RestructureTable() {
  std::string log;
  return RestructureTable(log);
}

bool TVLMTable::RestructureTable(std::string& Log) {
  return InternalRepairOrRestructureTable(false, Log, nullptr, nullptr);
}

bool TVLMTable::RepairTable() {
  std::string log;
  return RepairTable(log, false);
}

// With ByCursor set, the cursor repair is used: Target is passed as its handle and ForeignKeys is
// ignored.
bool TVLMTable::RepairTable(std::string& Log, bool ByCursor, TVLMDatabase* Target,
                            TVLMForeignKeyDefs* ForeignKeys) {
  if (ByCursor) return RepairTableByCursor(Log, Target);
  return InternalRepairOrRestructureTable(true, Log, Target, ForeignKeys);
}

// Builds a new table under a temporary name, or under the same name in Target's database. It
// copies the structure and records, remakes the foreign keys that detail tables hold on this
// table, and then swaps names: the original is renamed aside, the new table takes its name, and
// the original is dropped. Each failing step goes through fail.
bool TVLMTable::InternalRepairOrRestructureTable(bool Repair, std::string& Log,
                                                 TVLMDatabase* Target,
                                                 TVLMForeignKeyDefs* ForeignKeys) {
  CheckInactive();
  CheckBlankTableName();
  // FExclusive stays true for the whole call and is restored on any return.
  TFlagScope exclusive(FExclusive, true);
  const std::string before = Log;
  const char* operation = Repair ? "repair" : "restructure";
  const std::string name = TableName();
  // For example: "Error - repair table 'Orders' failed. ".
  const std::string prefix = Format("Error - %s table '%s' failed. ", operation, name);

  // A table component on TableName (or another name) of this table's database.
  auto sibling = [&](const std::string& Name, TVLMDatabase* Other) {
    // Each call makes a fresh component with no owner, copying InMemory and, only when it is set,
    // Temporary. Its database and session come from Other when one is given, otherwise from this
    // table.
    auto table = std::make_unique<TVLMTable>(nullptr);
    table->SetInMemory(InMemory());
    if (Temporary()) table->SetTemporary(true);
    table->SetDatabaseName(Other != nullptr ? Other->DatabaseName() : DatabaseName());
    table->SetSessionName(Other != nullptr ? Other->SessionName() : SessionName());
    table->SetTableName(Name);
    return table;
  };
  // Whether TableName Name exists in this table's database.
  auto exists = [&](const std::string& Name) { return sibling(Name, nullptr)->Exists(); };

  std::string newName = name;
  // Temporary names are drawn until one is not in use. With a Target, the new table keeps the
  // original name in the other database.
  if (Target == nullptr) {
    do {
      newName = GetTemporaryName("TEMP_TABLE_" + name + "_");
    } while (exists(newName));
  }
  std::unique_ptr<TVLMTable> fresh = sibling(newName, Target);
  // Tells fail whether the new table exists and so must be dropped.
  bool created = false;
  // The foreign keys other tables hold on this table, each made again on the new table. When
  // the new table does not replace this one, the keys on it are dropped (found by the table they
  // reference: a rename of a referenced table takes the "VLMFKTNP_" prefix off their names),
  // and the original keys, when they were dropped already, are made again.
  struct TRemadeKey {
    std::string DetailName;
    TVLMForeignKeyDef Original;
    bool OriginalDropped = false;
  };
  std::vector<std::unique_ptr<TRemadeKey>> remade;
  // Whether table Detail holds a foreign key named Key.
  auto HasForeignKey = [&](const std::string& Detail, const std::string& Key) {
    std::unique_ptr<TVLMTable> detail = sibling(Detail, nullptr);
    detail->FieldDefs().Update();
    for (int32_t k = 0; k < detail->ForeignKeyDefs().Count(); ++k) {
      if (AnsiSameText(detail->ForeignKeyDefs().Defs(k)->Name, Key)) return true;
    }
    return false;
  };
  // Each entry has its own try block, so one failing detail does not stop the others. The list is
  // cleared at the end, so a second call does nothing.
  auto dropRemade = [&] {
    for (const auto& entry : remade) {
      try {
        std::unique_ptr<TVLMTable> detail = sibling(entry->DetailName, nullptr);
        detail->FieldDefs().Update();
        std::vector<std::string> keys;
        for (int32_t k = 0; k < detail->ForeignKeyDefs().Count(); ++k) {
          const TVLMForeignKeyDef& key = *detail->ForeignKeyDefs().Defs(k);
          // Key names are collected first and dropped after the walk, so the loop never runs over
          // the definitions while drops change them.
          if (AnsiSameText(key.ReferenceTableName, newName)) keys.push_back(key.Name);
        }
        for (const std::string& key : keys) detail->DeleteConstraint(key, true);
        // The original key is made again when the detail lacks it: a drop that reported a
        // failure may have taken effect all the same (its pages written, the sync failing).
        if (entry->OriginalDropped || !HasForeignKey(entry->DetailName, entry->Original.Name)) {
          // The detail is read again so that the original key is not added twice when it is
          // already present.
          if (!HasForeignKey(entry->DetailName, entry->Original.Name))
            sibling(entry->DetailName, nullptr)->AddForeignKey(entry->Original);
          entry->OriginalDropped = false;
        }
      } catch (...) {
        // nothing more to be done here; the log names the failure
      }
    }
    remade.clear();
  };

  // Undoes what stands when a step fails: the source closed; the new table closed and dropped.
  auto fail = [&](const std::string& Text) {
    // Reads std::current_exception, so fail must be called only from inside a catch handler, as
    // every call here is. After logging, it closes this table, undoes the remade keys, and closes
    // the new table, dropping it only when it was created.
    Log += prefix + Text + "\r\n" + VLMErrorMessageOf(std::current_exception()) + "\r\n";
    try {
      CloseKeeping(*this);
    } catch (...) {
    }
    dropRemade();
    try {
      CloseKeeping(*fresh);
      if (created) fresh->DeleteTable(true);
    } catch (...) {
    }
    return false;
  };

  // 4. Structure.
  try {
    MaintenanceStep(4, *fresh);
    fresh->FieldDefs().Clear();
    fresh->MutableAdvFieldDefs().Clear();
    fresh->IndexDefs().Clear();
    fresh->MutableVLMIndexDefs().Clear();
    TVLMForeignKeyDefs foreign;
    // A repair opens the source to read its definitions. A restructure reads the stored
    // definitions without opening, refreshing the field defs only when there are no stored
    // advanced field defs, and uses SecondIndexDefs when it has entries.
    if (Repair) {
      Open();
      fresh->MutableAdvFieldDefs().Assign(AdvFieldDefs());
      fresh->IndexDefs().Assign(IndexDefs());
      CopyForeignKeys(ForeignKeyDefs(), foreign);
      CloseKeeping(*this);
    } else {
      if (StoredAdvFieldDefs().Count() == 0) FieldDefs().Update();
      IndexDefs().Update();
      fresh->MutableAdvFieldDefs().Assign(StoredAdvFieldDefs());
      fresh->IndexDefs().Assign(SecondIndexDefs().Count() > 0 ? SecondIndexDefs() : IndexDefs());
      CopyForeignKeys(StoredForeignKeyDefs(), foreign);
    }
    // With a Target, the keys go to the caller's list if one is given, and the new table gets
    // none. Otherwise they pass through VLMFixForeignKeysSelfReferences with the old and new
    // names.
    if (Target != nullptr) {
      if (ForeignKeys != nullptr) CopyForeignKeys(foreign, *ForeignKeys);
      foreign.Clear();
    } else {
      VLMFixForeignKeysSelfReferences(name, newName, foreign);
    }
    CopyForeignKeys(foreign, WritableForeignKeys(*fresh));
  } catch (...) {
    return fail("Cannot create structure for new table due to error: ");
  }
  // 5. The new table.
  try {
    MaintenanceStep(5, *fresh);
    fresh->CreateTable();
    // Set only after CreateTable returns, so a failed create is never dropped by fail.
    created = true;
    MaintenanceStep(50, *fresh);
  } catch (...) {
    return fail(Format("Cannot create temporary table '%s' due to error: ", newName));
  }
  // 6, 7. Both open.
  try {
    MaintenanceStep(6, *fresh);
    fresh->Open();
  } catch (...) {
    return fail(Format("Cannot open temporary table '%s' due to error: ", newName));
  }
  try {
    MaintenanceStep(7, *fresh);
    Open();
  } catch (...) {
    return fail("Cannot open source table due to error: ");
  }
  // 8. The records.
  if (Log == before) {
    try {
      MaintenanceStep(8, *fresh);
      const std::string errors =
          CopyDatasets(*this, *fresh, true, Repair ? tbopRepair : tbopRestructure);
      // Copy errors are added to Log and do not throw; the next step decides what they mean.
      if (!errors.empty()) Log += prefix + "Cannot copy data due to error: \r\n" + errors + "\r\n";
    } catch (...) {
      return fail("Cannot copy records to temporary table due to error: ");
    }
  }
  // 9. A copy that lost records ends a restructure; a repair keeps what it saved.
  if (Log != before && !Repair) {
    try {
      CloseKeeping(*this);
      CloseKeeping(*fresh);
      fresh->DeleteTable(true);
    } catch (...) {
    }
    return false;
  }
  // 10. The foreign keys other tables hold on this table, made again on the new table.
  if (Target == nullptr) {
    try {
      MaintenanceStep(10, *fresh);
      const TVLMConstraintDefs& constraints = ConstraintDefs();
      for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        const auto* action =
            dynamic_cast<const TVLMConstraintDefForeignKeyAction*>(constraints.GetDef(i));
        if (action == nullptr || action->GetConstraintType() != ctFKAction) continue;
        const std::string detailName(action->Pair1.Name);
        const std::string keyName(action->Pair2.Name);
        if (AnsiSameText(detailName, name)) continue;  // this table's own, made with it
        std::unique_ptr<TVLMTable> detail = sibling(detailName, nullptr);
        detail->Open();
        std::string columns;
        bool found = false;
        for (int32_t k = 0; k < detail->ForeignKeyDefs().Count(); ++k) {
          const TVLMForeignKeyDef& key = *detail->ForeignKeyDefs().Defs(k);
          if (!AnsiSameText(key.Name, keyName)) continue;
          columns = key.ColumnNames;
          found = true;
          break;
        }
        // The detail is closed before the missing-key error is thrown, so it is not left open.
        CloseKeeping(*detail);
        if (!found)
          throw EVLMException(kVLMCodeRestructureForeignKeyMissing, ErrorACannotFindForeignKey,
                              keyName);
        TVLMForeignKeyDef key;
        key.Name = "VLMFKTNP_" + keyName;
        key.ColumnNames = columns;
        key.ReferenceTableName = newName;
        key.MatchType = static_cast<TVLMForeignKeyMatchType>(action->MatchType);
        key.DeleteAction = static_cast<TVLMForeignKeyAction>(action->OnDeleteAction);
        key.UpdateAction = static_cast<TVLMForeignKeyAction>(action->OnUpdateAction);
        auto entry = std::make_unique<TRemadeKey>();
        entry->DetailName = detailName;
        entry->Original.Assign(key);
        entry->Original.Name = keyName;
        entry->Original.ReferenceTableName = name;
        detail->AddForeignKey(key);
        // An entry is recorded only after its key has been added, so dropRemade never looks for a
        // key that was never made.
        remade.push_back(std::move(entry));
      }
    } catch (...) {
      return fail("Cannot recreate foreign keys referencing this table due to error: ");
    }
  }
  // 11. Both closed.
  try {
    // Both tables must be closed here, because RenameTable and DeleteTable begin with
    // CheckInactive.
    MaintenanceStep(11, *fresh);
    CloseKeeping(*fresh);
    CloseKeeping(*this);
  } catch (...) {
    return fail(Format("Cannot close temporary table '%s' due to error: ", newName));
  }
  // 12. The new table takes the name. The original goes aside first and is dropped only once
  // the new table has its name, so that no failure here leaves the table without its data.
  if (Target == nullptr) {
    // The aside name must not match any existing table or the new table's temporary name.
    std::string aside;
    do {
      aside = GetTemporaryName("TEMP_TABLE_" + name + "_");
    } while (exists(aside) || AnsiSameText(aside, newName));
    std::unique_ptr<TVLMTable> original = sibling(name, nullptr);
    try {
      MaintenanceStep(12, *fresh);
      // The original keys go first: the keys made on the new table take their place (and,
      // once this table is renamed, their names).
      for (const auto& entry : remade) {
        sibling(entry->DetailName, nullptr)->DeleteConstraint(entry->Original.Name, true);
        // Set after each drop, so that dropRemade remakes exactly the originals that were taken
        // off.
        entry->OriginalDropped = true;
      }
      original->RenameTable(aside);
    } catch (...) {
      // A rename that reported a failure may have taken effect (its pages written, the sync
      // failing): the original gets its name back before the new table goes.
      try {
        // The name is restored only when the original name is missing and the aside table is
        // present.
        if (!exists(name) && exists(aside)) sibling(aside, nullptr)->RenameTable(name);
      } catch (...) {
      }
      return fail("Cannot delete table due to error: ");
    }
    try {
      MaintenanceStep(120, *fresh);
      fresh->RenameTable(name);
    } catch (...) {
      bool renamed = false;
      try {
        // If the name check itself throws, renamed stays false and the failure path runs.
        renamed = !exists(newName) && exists(name);
      } catch (...) {
      }
      // A rename that took effect although it reported a failure: the original goes as planned.
      if (!renamed) {
        // The new table stays under its temporary name; the original gets its name back.
        Log += prefix + Format("Cannot rename temporary table '%s' due to error: ", newName) +
               "\r\n" + VLMErrorMessageOf(std::current_exception()) + "\r\n";
        try {
          // The original component took the aside name in its earlier rename, so this call renames
          // the aside table back.
          original->RenameTable(name);
        } catch (...) {
        }
        // The new table is not dropped: it stays under its temporary name, while the keys pointing
        // at it are removed and the originals remade.
        dropRemade();
        return false;
      }
    }
    // A repair that lost records keeps the original aside instead of dropping it: the rows it
    // could not copy may still be read from it.
    if (Repair && Log != before) {
      Log += Format("The original table is kept as '%s'.", aside) + "\r\n";
      return true;
    }
    try {
      MaintenanceStep(121, *fresh);
      // The original component now names the aside table, so this call drops the old data, not the
      // renamed new table.
      original->DeleteTable(true);
    } catch (...) {
      Log += prefix + "Cannot delete table due to error: \r\n" +
             VLMErrorMessageOf(std::current_exception()) + "\r\n";
      return false;
    }
  }
  // With a Target, a repair always returns true here, while a restructure returns true only when
  // nothing was logged.
  return Repair || Log == before;
}

// ---- The all-tables stream of the table's database ---------------------------------------------

void TVLMTable::WithStreamDatabase(int32_t NoDatabaseCode,
                                   const std::function<void(TVLMDatabase& Database)>& Operation) {
  // Opens the database only for this call and closes it on both the normal and the error path; a
  // null database throws NoDatabaseCode.
  CheckInactive();
  TVLMDatabase* database = OpenDatabase();
  if (database == nullptr) throw EVLMException(NoDatabaseCode, ErrorLNilPointer);
  try {
    Operation(*database);
  } catch (...) {
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
}

void TVLMTable::SaveTablesToStream(TStringList* TableNames, TStream& Stream,
                                   TCompressionAlgorithm Algorithm, uint8_t Level) {
  WithStreamDatabase(kVLMCodeSaveTablesNoDatabase, [&](TVLMDatabase& Database) {
    // TableNames, Stream, Algorithm and Level are passed to the database unchanged; the
    // component's compression enum is not converted here.
    Database.SaveTablesToStream(TableNames, Stream, Algorithm, Level);
  });
}

void TVLMTable::SaveTablesToFile(TStringList* TableNames, const std::string& FileName,
                                 TCompressionAlgorithm Algorithm, uint8_t Level) {
  WithStreamDatabase(kVLMCodeSaveTablesNoDatabase, [&](TVLMDatabase& Database) {
    Database.SaveTablesToFile(TableNames, FileName, Algorithm, Level);
  });
}

void TVLMTable::SaveAllTablesToStream(TStream& Stream, TCompressionAlgorithm Algorithm,
                                      uint8_t Level) {
  WithStreamDatabase(kVLMCodeSaveAllTablesNoDatabase, [&](TVLMDatabase& Database) {
    // Same pattern as above, with the database choosing all of its tables.
    Database.SaveAllTablesToStream(Stream, Algorithm, Level);
  });
}

void TVLMTable::SaveAllTablesToFile(const std::string& FileName, TCompressionAlgorithm Algorithm,
                                    uint8_t Level) {
  WithStreamDatabase(kVLMCodeSaveAllTablesNoDatabase, [&](TVLMDatabase& Database) {
    Database.SaveAllTablesToFile(FileName, Algorithm, Level);
  });
}

void TVLMTable::LoadAllTablesFromStream(TStream& Stream) {
  // Loads into the opened database, which is then closed whether or not the load succeeds.
  WithStreamDatabase(kVLMCodeLoadAllTablesNoDatabase,
                     [&](TVLMDatabase& Database) { Database.LoadAllTablesFromStream(Stream); });
}

void TVLMTable::LoadAllTablesFromFile(const std::string& FileName) {
  WithStreamDatabase(kVLMCodeLoadAllTablesNoDatabase,
                     [&](TVLMDatabase& Database) { Database.LoadAllTablesFromFile(FileName); });
}
