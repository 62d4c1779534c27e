/*
 * Holds one table's field, constraint, index, record and sequence managers, the list of cursors
 * that have it open, a read-lock counter and one record buffer shared by those cursors. The
 * Create* methods build each manager from caller-supplied definitions, and FillDefsByObjectId
 * gives those definitions fresh object ids from the database data first. Methods that touch the
 * cursor list, the counter or the constraint and index managers take TVLMTableDataLock. Record
 * numbering, record ids and CreateTable raise AbstractErrorProc here, so a derived table must
 * supply them.
 */
#include "engine/core/VLMTableData.h"

#include <algorithm>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMMetadataFormat.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "platform/CheckedMath.h"
#include "platform/SysUtils.h"

TVLMTableData::TVLMTableData(TVLMDatabaseData* DatabaseData) : FDatabaseData(DatabaseData) {}

// The managers are destroyed while the table is still registered with the database data; the
// shared buffer is released last.
TVLMTableData::~TVLMTableData() {
  FIndexManager.reset();
  FFieldManager.reset();
  FConstraintManager.reset();
  FRecordManager.reset();
  FSequenceManager.reset();
  try {
    FDatabaseData->RemoveTableData(this);
  } catch (...) {
    // A destructor never throws; removing from a vector cannot fail in practice.
  }
  FSharedRecordBuffer.reset();
}

TVLMFieldDefs* TVLMTableData::FieldDefs() const {
  return FFieldManager ? &FFieldManager->FieldDefs : nullptr;
}

// Relies on RecalcFieldOffsets placing fields in order, so the last field's end is the buffer
// size: a last field at offset 40 with 8 data bytes gives 48. The sum is overflow-checked.
int32_t TVLMTableData::GetRecordBufferSize() {
  const TVLMFieldDefs* defs = FieldDefs();
  if (defs == nullptr || defs->GetCount() == 0) throw EVLMException(10131, ErrorLNoFields);
  const TVLMFieldDef& last = *defs->GetDef(defs->GetCount() - 1);
  return CheckedAdd<int32_t>(last.MemoryOffset, last.MemoryDataSize);
}

void TVLMTableData::InitCursor(TVLMCursor* Cursor) {
  const TVLMFieldDefs* defs = FieldDefs();
  if (defs == nullptr || defs->GetCount() == 0) throw EVLMException(10131, ErrorLNoFields);
  // A cursor's field data start at the first field's offset; bytes before it belong to the record
  // header.
  Cursor->FFieldDataOffset = defs->GetDef(0)->MemoryOffset;
  Cursor->FRecordBufferSize = GetRecordBufferSize();
}

int64_t TVLMTableData::GetBitmapRecNoByRecordID(const TVLMRecordID&) { AbstractErrorProc(); }
TVLMRecordID TVLMTableData::GetRecordIDByBitmapRecNo(int64_t) { AbstractErrorProc(); }
void TVLMTableData::CreateTable(TVLMCursor*, TVLMFieldDefs*, TVLMIndexDefs*, TVLMConstraintDefs*) {
  AbstractErrorProc();
}
void TVLMTableData::InternalSetRecNo(TVLMCursor*, int64_t) { AbstractErrorProc(); }
int64_t TVLMTableData::InternalGetRecNo(TVLMCursor*) { AbstractErrorProc(); }

void TVLMTableData::FillDefsByObjectId(TVLMMetaObjectDefs& Defs) {
  // Any object id a definition already carries is overwritten, and the caller's definitions keep
  // the new ids.
  for (int32_t i = 0; i < Defs.GetCount(); ++i)
    Defs.GetDef(i)->ObjectId = FDatabaseData->GetNewObjectId();
}

void TVLMTableData::CreateFieldManager(TVLMFieldDefs& FieldDefs) {
  // The sequence manager may still be null here; CreateSequenceManager passes it on later, so the
  // two may be created in either order.
  FFieldManager.reset();
  FFieldManager = std::make_unique<TVLMBaseFieldManager>(this, FSequenceManager.get());
  FillDefsByObjectId(FieldDefs);
  TVLMFieldDefs& own = FFieldManager->FieldDefs;
  own.Assign(FieldDefs);
  own.RecalcFieldOffsets();
  // HasBLOBFields is recomputed from scratch. A BLOB field with BLOBBlockSize 0 raises 10421 while
  // the new manager is already in place.
  HasBLOBFields = false;
  for (int32_t i = 0; i < own.GetCount(); ++i) {
    const TVLMFieldDef& field = *own.GetDef(i);
    if (!IsBLOBFieldType(field.BaseFieldType)) continue;
    HasBLOBFields = true;
    if (field.BLOBBlockSize == 0) {
      throw EVLMException(10421, ErrorLZeroBlockSizeIsNotAllowedForField, field.Name.str());
    }
  }
}

void TVLMTableData::CreateConstraintManager(TVLMConstraintDefs& ConstraintDefs) {
  // The old manager is dropped first, so an unknown constraint type (30040) leaves the table with
  // no constraint manager.
  FConstraintManager.reset();
  FillDefsByObjectId(ConstraintDefs);
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    TVLMConstraintDef* def = ConstraintDefs.GetDef(i);
    switch (def->GetConstraintType()) {
      case ctPK:
      case ctUnique:
        // The table name is written into the caller's definitions before they are copied, so the
        // manager's copy carries it.
        static_cast<TVLMConstraintDefUnique*>(def)->Pair2.Name = TableName;
        break;
      case ctNotNull:
      case ctCheck:
        static_cast<TVLMConstraintDefNotNull*>(def)->Pair2.Name = TableName;
        break;
      case ctFK:
      case ctFKAction:
        break;
      default:
        throw EVLMException(30040, ErrorGNotImplementedYet);
    }
  }
  // Object ids are linked and automatic names filled on the manager's copy, after all types were
  // accepted.
  FConstraintManager = std::make_unique<TVLMBaseConstraintManager>(this);
  FConstraintManager->ConstraintDefs.Assign(ConstraintDefs);
  FConstraintManager->LinkObjectIds();
  FConstraintManager->FillConstraintAutoNames();
}

void TVLMTableData::CreateSequenceManager() {
  FSequenceManager.reset();
  FSequenceManager = std::make_unique<TVLMBaseSequenceManager>(FDatabaseData);
  if (FFieldManager) FFieldManager->SetSequenceManager(FSequenceManager.get());
}

void TVLMTableData::BuildSequences() {
  if (!FFieldManager || !FSequenceManager) throw EVLMException(10258, ErrorLNilPointer);
  TVLMFieldDefs& fields = FFieldManager->FieldDefs;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    TVLMFieldDef& field = *fields.GetDef(i);
    // Only autoincrement fields get a sequence; each sequence takes its range, start, step and
    // cycling from the field.
    if (!IsAutoincFieldType(field.AdvancedFieldType)) continue;
    const std::string name =
        FSequenceManager->GenerateSequenceName(true, TableName, field.Name.str());
    const int32_t id = FDatabaseData->GetNewObjectId();
    TVLMSequenceDef* sequence = FSequenceManager->SequenceDefs.AddCreated();
    sequence->Name = name;
    sequence->ObjectId = id;
    sequence->ValueType = field.BaseFieldType;
    sequence->MinValue = field.AutoincMinValue;
    sequence->MaxValue = field.AutoincMaxValue;
    sequence->Value = field.AutoincInitialValue;
    sequence->Increment = field.AutoincIncrement;
    sequence->Cycled = field.AutoincCycled;
    // Links the field to its sequence by the id just allotted, which is also the sequence's own
    // object id.
    field.SequenceObjectId = id;
  }
}

void TVLMTableData::LoadSequencesFromStream(TStream& Stream) {
  if (!FSequenceManager) throw EVLMException(10258, ErrorLNilPointer);
  ::LoadSequencesFromStream(FSequenceManager->SequenceDefs, Stream);
}

void TVLMTableData::SaveSequencesToStream(TStream& Stream) {
  if (!FFieldManager || !FSequenceManager) throw EVLMException(10258, ErrorLNilPointer);
  ::SaveSequencesToStream(FFieldManager->FieldDefs, FSequenceManager->SequenceDefs, Stream);
}

void TVLMTableData::OpenTable(TVLMCursor* Cursor) {
  TVLMTableDataLock guard(*this);
  if (!FSharedRecordBuffer) {
    // Allocated only by the first open; later cursors share the same buffer, sized from the
    // current field definitions.
    const auto size = static_cast<uint32_t>(GetRecordBufferSize());
    FSharedRecordBuffer.reset(static_cast<uint8_t*>(MemoryManager.AllocMem(size)));
  }
  // The same cursor opened twice is listed twice, and CloseTable removes one entry per call.
  FCursors.push_back(Cursor);
}

void TVLMTableData::CloseTable(TVLMCursor* Cursor) {
  TVLMTableDataLock guard(*this);
  const auto it = std::find(FCursors.begin(), FCursors.end(), Cursor);
  if (it != FCursors.end()) FCursors.erase(it);
  // The buffer is freed once no cursor remains, even when the cursor given was not in the list.
  if (FCursors.empty()) FSharedRecordBuffer.reset();
}

void TVLMTableData::LockTableForRead(int32_t /*SessionID*/) {
  TVLMTableDataLock guard(*this);
  // Only a count is kept; the session id is not recorded, so any session's unlock lowers it.
  ++FReadLockCount;
}

void TVLMTableData::UnlockTableForRead(int32_t /*SessionID*/) {
  TVLMTableDataLock guard(*this);
  --FReadLockCount;
}

void TVLMTableData::CheckConstraints(TVLMCursor* Cursor, int32_t SessionID,
                                     const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer,
                                     bool IsInsert, const TVLMRecordID& RecordID,
                                     bool SkipForeignKeys) {
  // Foreign keys are checked after the others and outside this table's lock: their check opens
  // the master table through a local cursor, which takes the database data's lock, and that
  // lock comes before a table's (a thread opening this table holds it and waits for ours).
  // Copies of the definitions are taken under the lock. A table without definitions (a query's
  // result table, any table defined without constraints) has nothing that can fail: it returns
  // after that one look, and a table without a foreign key takes no second look for them.
  bool foreignKeys = false;
  {
    TVLMTableDataLock guard(*this);
    if (!FConstraintManager) throw EVLMException(10258, ErrorLNilPointer);
    // A caller that skips the foreign keys (the disk table's check, which has looked at the list
    // itself) goes to the manager straight away: an empty list is an empty walk there.
    if (!SkipForeignKeys) {
      const TVLMConstraintDefs& defs = FConstraintManager->ConstraintDefs;
      const int32_t count = defs.GetCount();
      if (count == 0) return;
      for (int32_t i = 0; i < count && !foreignKeys; ++i)
        foreignKeys = defs.GetDef(i)->GetConstraintType() == ctFK;
    }
    // The true argument is the manager's skip flag: foreign keys are left to the check below, run
    // after the lock is released.
    FConstraintManager->CheckConstraints(Cursor, SessionID, RecordBuffer, OldRecordBuffer,
                                         IsInsert, RecordID, true);
  }
  // Stays false when the caller asked to skip foreign keys, since the scan above did not run.
  if (foreignKeys) CheckForeignKeyConstraints(Cursor);
}

void TVLMTableData::CheckForeignKeyConstraints(TVLMCursor* Cursor) {
  // The foreign keys are copied under the lock, so the checks below, which run without it, work on
  // stable definitions.
  std::vector<std::unique_ptr<TVLMConstraintDefForeignKey>> foreignKeys;
  {
    TVLMTableDataLock guard(*this);
    if (!FConstraintManager) throw EVLMException(10258, ErrorLNilPointer);
    const TVLMConstraintDefs& defs = FConstraintManager->ConstraintDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TVLMConstraintDef& def = *defs.GetDef(i);
      if (def.GetConstraintType() != ctFK) continue;
      foreignKeys.push_back(std::make_unique<TVLMConstraintDefForeignKey>());
      foreignKeys.back()->Assign(def);
    }
  }
  // Keys are checked in definition order; the first violated one raises 11420 with its name and
  // the table name.
  for (const auto& foreignKey : foreignKeys) {
    if (IsForeignKeyConstraintFailed(Cursor, *foreignKey)) {
      throw EVLMException(11420, ErrorLConstraintForeignKeyViolated, foreignKey->Name.str(),
                          TableName);
    }
  }
}

void TVLMTableData::ApplyDefaultValuesToRecordBuffer(TVLMSessionSequenceValues* Session,
                                                     uint8_t* RecordBuffer, bool ApplyAutoinc) {
  TVLMTableDataLock guard(*this);
  if (!FFieldManager) throw EVLMException(10258, ErrorLNilPointer);
  FFieldManager->ApplyDefaultValuesToRecordBuffer(Session, RecordBuffer, ApplyAutoinc);
}

bool TVLMTableData::IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID,
                                             const uint8_t* RecordBuffer,
                                             const uint8_t* OldRecordBuffer, bool IsInsert,
                                             const TVLMRecordID& /*RecordID*/) {
  TVLMTableDataLock guard(*this);
  // An update is checked against the record it replaces: without it there is nothing to compare.
  if (!IsInsert && OldRecordBuffer == nullptr) throw EVLMException(11974, ErrorLNilPointer);
  // An empty table cannot hold a duplicate, so the answer is false before the index manager is
  // needed.
  if (InternalGetRecordCount() == 0) return false;
  if (!FIndexManager) throw EVLMException(30043, ErrorGIndexNameNotFound, std::to_string(IndexID));
  TVLMIndex* index = FIndexManager->OpenIndex(IndexID);
  // A unique violation is the index refusing the record: an insert is checked alone, an update
  // against the record it replaces.
  if (IsInsert) return !index->CanInsertRecord(SessionID, RecordBuffer);
  return !index->CanUpdateRecord(SessionID, OldRecordBuffer, RecordBuffer);
}

const TVLMIndexDefs* TVLMTableData::GetIndexDefs() const {
  // Null until CreateIndexManager has run.
  return FIndexManager ? &FIndexManager->IndexDefs() : nullptr;
}

void TVLMTableData::CreateIndexManager(TVLMIndexDefs& IndexDefs) {
  // Unlike the field and constraint managers, the index manager is replaced under the table's
  // lock.
  TVLMTableDataLock guard(*this);
  FIndexManager.reset();
  FillDefsByObjectId(IndexDefs);
  FIndexManager = std::make_unique<TVLMBaseIndexManager>(this);
  FIndexManager->CreateIndexDefs(IndexDefs);
}

int32_t TVLMTableData::OpenCount() {
  // Read under the lock so the count matches a consistent cursor list.
  TVLMTableDataLock guard(*this);
  return static_cast<int32_t>(FCursors.size());
}

int32_t TVLMTableData::ReadLockCount() {
  TVLMTableDataLock guard(*this);
  return FReadLockCount;
}

bool TVLMTableData::IsOpenedBy(const TVLMCursor* Cursor) {
  TVLMTableDataLock guard(*this);
  return std::find(FCursors.begin(), FCursors.end(), Cursor) != FCursors.end();
}
