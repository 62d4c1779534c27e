// TVLMTable: creating, dropping, emptying and renaming the table, adding and dropping indexes
// (see VLMTable.h).
#include <string>
#include <utility>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMTable.h"
#include "engine/access/VLMTableScopes.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/Collation.h"
#include "platform/db/DBError.h"

using vlm_table_scopes::TDBFlagScope;
using vlm_table_scopes::TFlagScope;

void TVLMTable::CheckDatabaseWritable() const {
  if (Database() != nullptr && Database()->ReadOnly())
    DatabaseError(ErrorLDatabaseFileIsInReadOnlyMode, this);
}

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

void TVLMTable::CreateTable() {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  CheckDatabaseWritable();
  std::unique_ptr<TVLMCursor> cursor = MaintenanceCursor(kVLMCodeCreateTableNoCursor, true);
  {
    TFlagScope filling(FFillingDefs);
    for (int32_t i = 0; i < Fields().Count(); ++i) {
      const TField* field = Fields()[i];
      if (field->FieldKind() != fkData || FieldDefs().IndexOf(field->FieldName()) != -1) continue;
      FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
    if (AdvFieldDefs().Count() > 0) {
      ConvertAdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    } else {
      ConvertFieldDefsToAdvFieldDefs(FieldDefs(), MutableAdvFieldDefs());
    }
    if (IndexDefs().Count() > 0) {
      MutableVLMIndexDefs().Clear();
      ConvertIndexDefsToVLMIndexDefs(IndexDefs(), MutableVLMIndexDefs(), FieldDefs(),
                                     AdvFieldDefs());
    }
  }
  const bool temporary = Temporary() || AnsiSameText(Database()->DatabaseName(), "TEMP");
  ConvertAdvFieldDefsToVLMFieldDefs(AdvFieldDefs(), MutableVLMFieldDefs(), MutableVLMIndexDefs(),
                                    MutableConstraintDefs(), temporary);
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

void TVLMTable::RenameTable(const std::string& NewName) {
  CheckInactive();
  CheckDatabaseWritable();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  CheckDatabaseWritable();
  MaintenanceCursor(kVLMCodeRenameTableNoCursor, false)->RenameTable(NewName);
  SetTableName(NewName);
}

void TVLMTable::WithIndexCursor(int32_t NotExclusiveCode,
                                const std::function<void(TVLMCursor& Cursor)>& Operation) {
  FieldDefs().Update();
  TDBFlagScope flag(*this, kVLMDBFlagIndexList);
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
  own.reset();
  IndexDefs().SetUpdated(false);
}

void TVLMTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                         const std::string& DescFields, const std::string& CaseInsFields) {
  WithIndexCursor(kVLMCodeAddIndexNotExclusive, [&](TVLMCursor& Cursor) {
    if (Name.empty())
      throw EVLMException(kVLMCodeTableAddIndexNoName, ErrorAInvalidIndexName, Name);
    if (Fields.empty())
      throw EVLMException(kVLMCodeTableAddIndexNoFields, ErrorACannotFindIndexField, Fields);
    TVLMIndexDef index;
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

void TVLMTable::RenameField(const std::string& OldName, const std::string& NewName) {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  MaintenanceCursor(kVLMCodeRenameFieldNoCursor, false)->RenameField(OldName, NewName);
  FieldDefs().SetUpdated(false);
}

void TVLMTable::SaveTableToStream(TStream& Stream, TCompressionAlgorithm Algorithm, uint8_t Level,
                                  int32_t Value) {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  MaintenanceCursor(kVLMCodeSaveTableNoCursor, false)
      ->SaveTableToStream(Stream, ConvertCompressionAlgorithmToVLMCompressionAlgorithm(Algorithm),
                          Level, Value);
}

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
  TVLMFileStream stream(FileName, VLMFileModeCreate);
  SaveTableToStream(stream, Algorithm, Level);
}

void TVLMTable::LoadTableFromFile(const std::string& FileName) {
  TVLMFileStream stream(FileName, VLMFileModeReadDenyWrite);
  LoadTableFromStream(stream);
}

std::string TVLMTable::ExportTableToSQL(bool Flag1, bool Flag2, bool Flag3, bool Flag4, bool Flag5,
                                        bool Flag6, bool Flag7) {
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

void TVLMTable::AddForeignKey(const TVLMForeignKeyDef& ForeignKey) {
  CheckInactive();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  CheckBlankTableName();
  if (!Database()->TableExists(TableName()))
    DatabaseErrorFmt(ErrorLTableDoesNotExist, {TableName()}, this);
  std::unique_ptr<TVLMCursor> cursor = MaintenanceCursor(kVLMCodeAddForeignKeyNoCursor, false);
  TVLMConstraintDefForeignKey constraint;
  VLMConvertForeignKeyDefToConstraintDef(ForeignKey, constraint);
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
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  cursor->DeleteConstraint(Name, Cascade, false);
}

bool TVLMTable::RepairTableByCursor(std::string& Log, TVLMDatabase* Target) {
  CheckInactive();
  CheckBlankTableName();
  TDBFlagScope flag(*this, kVLMDBFlagTableOperation);
  return MaintenanceCursor(kVLMCodeRepairTableNoCursor, false)
      ->RepairTable(Log, Target != nullptr ? Target->Handle() : nullptr);
}
