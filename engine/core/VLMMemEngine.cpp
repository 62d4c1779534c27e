#include "engine/core/VLMMemEngine.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTempPageManager.h"
#include "engine/core/VLMVisibleRecords.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "platform/ByteOrder.h"
#include "platform/SysUtils.h"

namespace {

constexpr int32_t kCodeNoFields = 10025;
constexpr int32_t kCodeNoRecordManager = 10009;
constexpr int32_t kCodeGetRecNoNoRecordManager = 10033;
constexpr int32_t kCodeSetRecNoNoRecordManager = 10074;
constexpr int32_t kCodeBLOBNilBlock = 10118;
constexpr int32_t kCodeNilTableData = 10258;
constexpr int32_t kCodeSetAutoincFieldNotFound = 10575;
constexpr int32_t kCodeVisibleCountAboveRecords = 11311;
constexpr int32_t kCodeDeleteVisibleNoRecordManager = 11312;
constexpr int32_t kCodeUpdateVisibleNoRecordManager = 11450;
constexpr int32_t kCodeRenameTargetExists = 11491;
constexpr int32_t kCodeEmptyWithDeleteActions = 11494;
constexpr int32_t kCodeDeleteVisibleNilCursor = 11509;
constexpr int32_t kCodeLastAutoincFieldNotFound = 30335;
constexpr int32_t kNoSession = -2;

// The session of a record write: the cursor's, 0 without one (as the indexes take it).
int32_t WriteSession(const TVLMCursor* Cursor) {
  return Cursor->SessionIDOr(0);
}
// The session of a definition change: the cursor's, -2 without a cursor or session.
int32_t DefinitionSession(const TVLMCursor* Cursor) {
  return Cursor != nullptr ? Cursor->SessionIDOr(kNoSession) : kNoSession;
}

uint32_t BLOBHandle(const uint8_t* Buffer, const TVLMFieldDef& Field) {
  return LoadLE32(Buffer + Field.MemoryOffset + kVLMBLOBSlotHandleOffset);
}
void SetBLOBHandle(uint8_t* Buffer, const TVLMFieldDef& Field, uint32_t Handle) {
  StoreLE32(Buffer + Field.MemoryOffset + kVLMBLOBSlotHandleOffset, Handle);
}

// The table field numbers of the BLOB fields.
std::vector<int32_t> BLOBFieldNumbers(const TVLMFieldDefs* Fields) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; Fields != nullptr && i < Fields->GetCount(); ++i) {
    if (IsBLOBFieldType(Fields->GetDef(i)->BaseFieldType)) numbers.push_back(i);
  }
  return numbers;
}

// The block handles of a stored record's non-null BLOB fields, in field order.
std::vector<uint32_t> StoredBLOBHandles(const TVLMFieldDefs* Fields, const uint8_t* Record) {
  std::vector<uint32_t> handles;
  for (int32_t i : BLOBFieldNumbers(Fields)) {
    if (CheckNullFlag(i, Record)) continue;
    const uint32_t handle = BLOBHandle(Record, *Fields->GetDef(i));
    if (handle != 0) handles.push_back(handle);
  }
  return handles;
}

// One reference less on each handle; a handle without a block is skipped (never a double free).
void ReleaseHandles(const std::vector<uint32_t>& Handles) noexcept {
  for (uint32_t handle : Handles) {
    try {
      BLOBValues().Release(handle, kCodeBLOBNilBlock);
    } catch (...) {
      // No block behind the handle: nothing to release (a damaged slot), never a double free.
    }
  }
}

// Releases the references that every record of Records holds to its BLOB values (records of
// the layout Fields).
void ReleaseRecordsBLOBValues(TVLMBaseRecordManager& Records, const TVLMFieldDefs* Fields) {
  if (BLOBFieldNumbers(Fields).empty()) return;
  std::vector<uint8_t> record(static_cast<size_t>(Records.RecordSize()));
  TVLMNavigationInfo info;
  info.SessionID = kNoSession;
  info.RecordBuffer = record.data();
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  for (;;) {
    Records.GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) break;
    ReleaseHandles(StoredBLOBHandles(Fields, record.data()));
    info.FirstPosition = false;
  }
}

}  // namespace

// ---- TVLMMemoryDatabaseData -------------------------------------------------------------------

TVLMMemoryDatabaseData::TVLMMemoryDatabaseData(TVLMRandomGenerator random)
    : TVLMDatabaseData(std::move(random)) {
  DatabaseName = kVLMMemoryDatabaseName;
}

TVLMMemoryDatabaseData::~TVLMMemoryDatabaseData() {
  while (TVLMTableData* table = FirstTableData()) {
    try {
      table->DeleteTable(nullptr, true, false);  // frees the table
    } catch (...) {
      // Refused (still open, say): the database goes, so the table goes with it. It was not
      // freed: DeleteTable frees only after its checks and drops have passed.
      delete table;
    }
  }
}

void TVLMMemoryDatabaseData::ConnectSession(TVLMBaseSession* Session) {
  if (Session != nullptr) Session->SessionID = 0;
  TVLMDatabaseData::ConnectSession(Session);
}

TVLMTableData* TVLMMemoryDatabaseData::CreateTableData(const TVLMTableDataRequest& Request) {
  Lock();
  try {
    auto table = std::make_unique<TVLMMemoryTableData>(this, Request.MemoryTableAllocBy);
    table->TableName = Request.TableName;
    AddTableData(table.get());
    Unlock();
    return table.release();
  } catch (...) {
    Unlock();
    throw;
  }
}

// ---- TVLMMemoryTableData: construction and managers --------------------------------------------

TVLMMemoryTableData::TVLMMemoryTableData(TVLMDatabaseData* DatabaseData, int32_t AllocBy)
    : TVLMTableData(DatabaseData),
      FAllocBy(std::max(AllocBy, 1)),
      FPageManager(std::make_unique<TVLMMemoryPageManager>()) {}

TVLMMemoryTableData::~TVLMMemoryTableData() {
  try {
    if (FRecordManager) InternalEmptyTable();
  } catch (...) {
    // The records go with the record manager below; a value block that could not be released
    // stays with the process-wide table.
  }
  FRecordManager.reset();
  try {
    if (FIndexManager) FIndexManager->DropAllIndexes(kNoSession);
    FPageManager->ApplyChanges(kNoSession);
  } catch (...) {
    // The pages go with the page manager below.
  }
  // The indexes go before the page store they refer to.
  FIndexManager.reset();
}

void TVLMMemoryTableData::CreateRecordManager(int32_t RecordSize) {
  TVLMTableDataLock lock(*this);
  FRecordManager.reset();
  FRecordManager = std::make_unique<TVLMMemoryRecordManager>(this, RecordSize, FAllocBy);
}

void TVLMMemoryTableData::CreateIndexManager(TVLMIndexDefs& IndexDefs) {
  TVLMTableDataLock lock(*this);
  TVLMTableData::CreateIndexManager(IndexDefs);
}

int32_t TVLMMemoryTableData::CompareRecordID(const TVLMRecordID& RecordID1,
                                             const TVLMRecordID& RecordID2) {
  return ::CompareRecordID(RecordID1, RecordID2, rioMemory);
}

bool TVLMMemoryTableData::IsEmptyUnderTableLock() {
  if (!FRecordManager) throw EVLMException(kCodeNoRecordManager, ErrorLNilPointer);
  return FRecordManager->RecordCountUnderTableLock() == 0;
}

uint64_t TVLMMemoryTableData::InternalGetRecordCount() {
  if (!FRecordManager) throw EVLMException(kCodeNoRecordManager, ErrorLNilPointer);
  return static_cast<uint64_t>(FRecordManager->GetRecordCount());
}

void TVLMMemoryTableData::ApplyCursorChanges(TVLMCursor* Cursor) {
  if (Cursor != nullptr && Cursor->FSession != nullptr) {
    GetPageManager()->ApplyChanges(Cursor->FSession->SessionID);
    return;
  }
  GetPageManager()->ApplyChanges(0);
  GetPageManager()->ApplyChanges(kNoSession);
}

// ---- Table definition --------------------------------------------------------------------------

void TVLMMemoryTableData::CreateTable(TVLMCursor* Cursor, TVLMFieldDefs* FieldDefs,
                                      TVLMIndexDefs* IndexDefs,
                                      TVLMConstraintDefs* ConstraintDefs) {
  if (FieldDefs == nullptr || FieldDefs->GetCount() == 0) {
    throw EVLMException(kCodeNoFields, ErrorLNoFields);
  }
  TVLMTableDataLock lock(*this);
  // What the table held before: put back when the creation fails.
  const std::string oldName = TableName;
  const bool oldHasBLOBFields = HasBLOBFields;
  auto oldFields = std::move(FFieldManager);
  auto oldConstraints = std::move(FConstraintManager);
  auto oldRecords = std::move(FRecordManager);
  auto oldSequences = std::move(FSequenceManager);
  auto oldIndexes = std::move(FIndexManager);
  try {
    if (Cursor != nullptr) TableName = Cursor->FTableName;
    CheckDefinitionsAndCreateManagers(*FieldDefs, IndexDefs, ConstraintDefs);
    if (FConstraintManager->ConstraintDefs.HasForeignKeys()) {
      // The master tables are opened through the database data, whose lock comes first.
      lock.Leave();
      CheckForeignKeyDefinitionsAndCreateForeignKeyActions(Cursor);
      lock.Enter();
    }
    CreateRecordManager(GetRecordBufferSize());
    if (Cursor != nullptr) InitCursor(Cursor);
  } catch (...) {
    lock.Enter();
    FIndexManager = std::move(oldIndexes);
    FRecordManager = std::move(oldRecords);
    FConstraintManager = std::move(oldConstraints);
    FFieldManager = std::move(oldFields);
    FSequenceManager = std::move(oldSequences);
    if (FFieldManager) FFieldManager->SetSequenceManager(FSequenceManager.get());
    HasBLOBFields = oldHasBLOBFields;
    TableName = oldName;
    throw;
  }
  // What the table held before goes now: the old records' BLOB values, the old indexes' pages.
  try {
    if (oldRecords && oldFields) ReleaseRecordsBLOBValues(*oldRecords, &oldFields->FieldDefs);
    if (oldIndexes) {
      oldIndexes->DropAllIndexes(kNoSession);
      GetPageManager()->ApplyChanges(kNoSession);
    }
  } catch (...) {
    // The new table stands; what could not be released of the old one stays unreachable.
  }
}

void TVLMMemoryTableData::DeleteTable(TVLMBaseSession* Session, bool Flag1, bool Flag2) {
  TVLMTableData::DeleteTable(Session, Flag1, Flag2);
  {
    TVLMTableDataLock lock(*this);
    if (HasIndexes()) {
      SessionID = Session != nullptr ? Session->SessionID : kNoSession;
      const TVLMIndexRoots roots = IndexRoots();
      try {
        FIndexManager->DropAllIndexes(SessionID);
        GetPageManager()->ApplyChanges(SessionID);
      } catch (...) {
        // Index pages that cannot be walked (a damaged table): the table goes all the same;
        // its pages go with its own page store.
        CancelRecordWriteChanges(SessionID, roots);
      }
    }
  }
  // One owner frees the object, once its lock is left: here, unless cursors still have it open
  // and the caller said so (then the caller frees it after the last close).
  if (Flag2 && OpenCount() > 0) return;
  delete this;
}

void TVLMMemoryTableData::EmptyTable(TVLMCursor* Cursor) {
  if (FConstraintManager &&
      FConstraintManager->ConstraintDefs.GetForeignKeysActionsDeleteExists()) {
    throw EVLMException(kCodeEmptyWithDeleteActions,
                        ErrorLCannotEmptyTableWithForeignKeyActionsDelete, TableName);
  }
  TVLMTableData::EmptyTable(Cursor);
  TVLMTableDataLock lock(*this);
  InternalEmptyTable();
  ApplyCursorChanges(Cursor);
}

void TVLMMemoryTableData::RenameTable(TVLMCursor* Cursor, const std::string& NewName) {
  if (DatabaseData()->FindTableData(NewName) != nullptr) {
    throw EVLMException(kCodeRenameTargetExists, ErrorLCannotRenameTableAlreadyExists, TableName,
                        NewName);
  }
  TVLMTableData::RenameTable(Cursor, NewName);
}

void TVLMMemoryTableData::DeleteConstraint(TVLMCursor* Cursor, const std::string& Name, bool Flag1,
                                           bool Flag2) {
  // Not under this table's lock: dropping a foreign key's partner opens the other table through
  // the database data, whose lock comes first. The base drops indexes under the lock and puts
  // their pages back when a drop fails.
  TVLMTableData::DeleteConstraint(Cursor, Name, Flag1, Flag2);
  TVLMTableDataLock lock(*this);
  ApplyCursorChanges(Cursor);
}

void TVLMMemoryTableData::AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  try {
    TVLMTableData::AddIndex(IndexDef, Cursor);
  } catch (...) {
    // The pages of an index that could not be built.
    GetPageManager()->CancelChanges(DefinitionSession(Cursor));
    if (Cursor != nullptr) GetPageManager()->CancelChanges(WriteSession(Cursor));
    throw;
  }
  ApplyCursorChanges(Cursor);
}

void TVLMMemoryTableData::OpenTable(TVLMCursor* Cursor) {
  if (Cursor != nullptr) Cursor->FTableName = TableName;
  TVLMTableData::OpenTable(Cursor);
}

void TVLMMemoryTableData::CloseTable(TVLMCursor* Cursor) {
  TVLMTableData::CloseTable(Cursor);
}

// ---- Record numbers and bitmaps ----------------------------------------------------------------

uint64_t TVLMMemoryTableData::GetBitmapSize(int32_t /*SessionID*/) {
  TVLMTableDataLock lock(*this);
  if (!FRecordManager) return 0;
  return static_cast<uint64_t>(MemoryRecordManager()->GetBitmapSize());
}

int64_t TVLMMemoryTableData::GetBitmapRecNoByRecordID(const TVLMRecordID& RecordID) {
  return static_cast<int64_t>(RecordID.PageNo);
}

TVLMRecordID TVLMMemoryTableData::GetRecordIDByBitmapRecNo(int64_t RecNo) {
  if (RecNo < 0 || RecNo > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    throw ERangeError();
  }
  return TVLMRecordID{static_cast<uint32_t>(RecNo), 0};
}

void TVLMMemoryTableData::InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMTableDataLock lock(*this);
  if (!FRecordManager) throw EVLMException(kCodeSetRecNoNoRecordManager, ErrorLNilPointer);
  if (Cursor == nullptr || RecNo < 1) return;
  const int32_t slot = MemoryRecordManager()->FindRecord(RecNo - 1);
  if (slot >= 0) Cursor->FCurrentRecordID = TVLMRecordID{static_cast<uint32_t>(slot), 0};
}

int64_t TVLMMemoryTableData::InternalGetRecNo(TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  if (!FRecordManager) throw EVLMException(kCodeGetRecNoNoRecordManager, ErrorLNilPointer);
  if (Cursor == nullptr) return -1;
  const uint32_t slot = Cursor->FCurrentRecordID.PageNo;
  if (slot > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return -1;
  return MemoryRecordManager()->GetTablePositionByRecordID(static_cast<int32_t>(slot));
}

// ---- BLOB values of stored records -------------------------------------------------------------

void TVLMMemoryTableData::RewriteBLOBValues(uint8_t* Stored, uint8_t* New) {
  if (!HasBLOBFields || Stored == nullptr || New == nullptr) return;
  const TVLMFieldDefs* fields = FieldDefs();
  const std::vector<int32_t> blobFields = BLOBFieldNumbers(fields);
  std::vector<uint32_t> replaced;
  std::vector<uint32_t> added;
  try {
    for (int32_t i : blobFields) {
      const TVLMFieldDef& field = *fields->GetDef(i);
      const uint32_t stored = CheckNullFlag(i, Stored) ? 0 : BLOBHandle(Stored, field);
      if (CheckNullFlag(i, New)) {
        if (stored != 0) replaced.push_back(stored);
        continue;
      }
      const uint32_t incoming = BLOBHandle(New, field);
      if (incoming == 0) throw EVLMException(kCodeBLOBNilBlock, ErrorLNilPointer);
      if (IsBLOBModified(New, field)) {
        // The buffer's own reference passes to the stored record.
        if (stored != 0) replaced.push_back(stored);
      } else if (incoming != stored) {
        // A block borrowed from another record: the stored record takes a reference of its own.
        BLOBValues().AddReference(incoming, kCodeBLOBNilBlock);
        added.push_back(incoming);
        if (stored != 0) replaced.push_back(stored);
      }
    }
  } catch (...) {
    ReleaseHandles(added);
    throw;
  }
  ReleaseHandles(replaced);
  for (int32_t i : blobFields) {
    if (!CheckNullFlag(i, New)) SetBLOBModified(false, New, *fields->GetDef(i));
  }
}

void TVLMMemoryTableData::InternalEmptyTable() {
  if (HasBLOBFields) ReleaseRecordsBLOBValues(*FRecordManager, FieldDefs());
  FRecordManager->Empty(kNoSession);
  GetPageManager()->ApplyChanges(kNoSession);
}

// ---- Record writes -----------------------------------------------------------------------------

TVLMRecordWriteCodes TVLMMemoryTableData::RecordWriteCodes() const {
  return kVLMMemoryRecordWriteCodes;
}

void TVLMMemoryTableData::ApplyBulkRecordIndexChanges(int32_t PageSessionID) {
  // A memory table has no statement or transaction around a bulk operation that would apply
  // its index pages: each record's changes are applied as that record is done.
  if (TVLMPageManager* pages = GetPageManager(); pages != nullptr)
    pages->ApplyChanges(PageSessionID);
}

void TVLMMemoryTableData::ReleaseStoredBLOBValues(std::vector<uint8_t>& StoredRecord) {
  // The BLOB blocks of a memory table's records live in the process-wide block table, one
  // reference held by the stored record.
  if (!HasBLOBFields) return;
  ClearBLOBFieldsInRecordBuffer(StoredRecord.data());
}

namespace {

// Before the cursor's buffer is stored as a new record: the stored record takes over the
// blocks the buffer owns and a reference of its own to those it borrows; the buffer's tags
// then say not modified. Failure: 10118 for a non-null field without a block or a borrowed
// block that is gone (nothing changed then).
void HandOverBLOBs(TVLMTableData& Table, uint8_t* Buffer, TVLMRecordBLOBHandOver& HandOver) {
  if (!Table.HasBLOBFields) return;
  const TVLMFieldDefs* fields = Table.FieldDefs();
  const std::vector<int32_t> blobFields = BLOBFieldNumbers(fields);
  try {
    for (int32_t i : blobFields) {
      if (CheckNullFlag(i, Buffer)) continue;
      const TVLMFieldDef& field = *fields->GetDef(i);
      const uint32_t handle = BLOBHandle(Buffer, field);
      if (handle == 0) throw EVLMException(kCodeBLOBNilBlock, ErrorLNilPointer);
      if (TVLMTableData::IsBLOBModified(Buffer, field)) {
        HandOver.OwnedFields.push_back(i);
      } else {
        BLOBValues().AddReference(handle, kCodeBLOBNilBlock);
        HandOver.AddedReferences.push_back(handle);
      }
    }
  } catch (...) {
    for (uint32_t handle : HandOver.AddedReferences) {
      try {
        BLOBValues().Release(handle, kCodeBLOBNilBlock);
      } catch (...) {
      }
    }
    HandOver.AddedReferences.clear();
    HandOver.OwnedFields.clear();
    throw;
  }
  for (int32_t i : blobFields) {
    if (!CheckNullFlag(i, Buffer))
      TVLMTableData::SetBLOBModified(false, Buffer, *fields->GetDef(i));
  }
}

// Undoes HandOverBLOBs after the record could not be stored.
void TakeBackBLOBs(TVLMTableData& Table, uint8_t* Buffer,
                   const TVLMRecordBLOBHandOver& HandOver) noexcept {
  const TVLMFieldDefs* fields = Table.FieldDefs();
  for (int32_t i : HandOver.OwnedFields) {
    TVLMTableData::SetBLOBModified(true, Buffer, *fields->GetDef(i));
  }
  for (uint32_t handle : HandOver.AddedReferences) {
    try {
      BLOBValues().Release(handle, kCodeBLOBNilBlock);
    } catch (...) {
    }
  }
}

}  // namespace

void TVLMMemoryTableData::HandOverRecordBLOBValues(uint8_t* Buffer,
                                                   TVLMRecordBLOBHandOver& HandOver) {
  HandOverBLOBs(*this, Buffer, HandOver);
}

void TVLMMemoryTableData::TakeBackRecordBLOBValues(
    uint8_t* Buffer, const TVLMRecordBLOBHandOver& HandOver) noexcept {
  TakeBackBLOBs(*this, Buffer, HandOver);
}

void TVLMMemoryTableData::AfterRecordUpdated(TVLMCursor* Cursor) {
  SetBLOBValuesModified(false, Cursor);
}

void TVLMMemoryTableData::ReleaseDeletedRecordBLOBValues(TVLMCursor* Cursor,
                                                         std::vector<uint8_t>& Stored) {
  // The stored record's blocks go once; the cursor's buffer drops what it owns and refers to
  // no block of the deleted record any more.
  if (!HasBLOBFields) return;
  ReleaseHandles(StoredBLOBHandles(FieldDefs(), Stored.data()));
  const TVLMFieldDefs* fields = FieldDefs();
  uint8_t* buffer = Cursor->FCurrentRecordBuffer;
  for (int32_t i : BLOBFieldNumbers(fields)) {
    if (CheckNullFlag(i, buffer)) continue;
    const TVLMFieldDef& field = *fields->GetDef(i);
    if (IsBLOBModified(buffer, field)) ReleaseHandles({BLOBHandle(buffer, field)});
    SetBLOBHandle(buffer, field, 0);
    SetNullFlag(true, i, buffer);
  }
}

// ---- Visible records ---------------------------------------------------------------------------

void TVLMMemoryTableData::DeleteVisibleRecords(TVLMCursor* Cursor) {
  if (!FRecordManager) throw EVLMException(kCodeDeleteVisibleNoRecordManager, ErrorLNilPointer);
  if (Cursor == nullptr) throw EVLMException(kCodeDeleteVisibleNilCursor, ErrorLNilPointer);
  TVLMTableDataLock lock(*this);
  SessionID = WriteSession(Cursor);
  // What the cursor sees, as the base decides it (TVLMVisibleRecords).
  TVLMVisibleRecords visible(*this);
  const TVLMVisibleRecords::TBulkDelete how =
      visible.PlanBulkDelete(Cursor, kCodeVisibleCountAboveRecords);
  if (how != TVLMVisibleRecords::TBulkDelete::Nothing) {
    if (how == TVLMVisibleRecords::TBulkDelete::WholeTable) {
      InternalEmptyTable();
      if (FIndexManager) FIndexManager->EmptyAllIndexes(SessionID);
      visible.ClearCursorBitmap(Cursor);
    } else {
      // One by one: the base runs the foreign-key actions of each record (outside this lock)
      // and releases the BLOB values that each deleted record held.
      lock.Leave();
      TVLMTableData::DeleteVisibleRecords(Cursor);
      lock.Enter();
    }
    if (HasIndexes()) ApplyCursorChanges(Cursor);
  }
  Cursor->SetPosition(true, false);
}

void TVLMMemoryTableData::UpdateVisibleRecords(TVLMCursor* Cursor,
                                               const std::vector<std::string>& FieldNames,
                                               const std::vector<TVLMVariant>& Values, bool Flag) {
  if (!FRecordManager) throw EVLMException(kCodeUpdateVisibleNoRecordManager, ErrorLNilPointer);
  // The base takes the lock record by record, leaving it for the foreign-key actions.
  TVLMTableData::UpdateVisibleRecords(Cursor, FieldNames, Values, Flag);
  TVLMTableDataLock lock(*this);
  if (HasIndexes()) ApplyCursorChanges(Cursor);
}

// ---- Sequences and read locks ------------------------------------------------------------------

int64_t TVLMMemoryTableData::LastAutoincValue(int32_t FieldNo, TVLMBaseSession* Session) {
  TVLMTableDataLock lock(*this);
  const TVLMFieldDefs* fields = FieldDefs();
  if (fields == nullptr || FieldNo < 0 || FieldNo >= fields->GetCount()) {
    throw EVLMException(kCodeLastAutoincFieldNotFound, ErrorGFieldWithObjectIdNotFound, FieldNo);
  }
  if (!FSequenceManager) throw EVLMException(kCodeNilTableData, ErrorLNilPointer);
  return FSequenceManager->GetLastVal(Session, fields->GetDef(FieldNo)->SequenceObjectId);
}

void TVLMMemoryTableData::SetLastAutoincValue(int64_t Value, int32_t FieldNo,
                                              TVLMCursor* /*Cursor*/) {
  TVLMTableDataLock lock(*this);
  const TVLMFieldDefs* fields = FieldDefs();
  if (fields == nullptr || FieldNo < 0 || FieldNo >= fields->GetCount()) {
    throw EVLMException(kCodeSetAutoincFieldNotFound, ErrorGFieldWithObjectIdNotFound, FieldNo);
  }
  if (!FSequenceManager) throw EVLMException(kCodeNilTableData, ErrorLNilPointer);
  FSequenceManager->GetSequenceDef(fields->GetDef(FieldNo)->SequenceObjectId)->Value = Value;
}

void TVLMMemoryTableData::LockTableForRead(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  TVLMTableData::LockTableForRead(SessionID);
}

void TVLMMemoryTableData::UnlockTableForRead(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  TVLMTableData::UnlockTableForRead(SessionID);
}
