#include "engine/core/VLMMemEngine.h"

#include <algorithm>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTempPageManager.h"

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

TVLMMemoryDatabaseData::TVLMMemoryDatabaseData(TVLMRandomGenerator random)
    : TVLMDatabaseData(std::move(random)) {
  DatabaseName = kVLMMemoryDatabaseName;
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

TVLMMemoryTableData::TVLMMemoryTableData(TVLMDatabaseData* DatabaseData, int32_t AllocBy)
    : TVLMTableData(DatabaseData),
      FAllocBy(std::max(AllocBy, 1)),
      FPageManager(std::make_unique<TVLMMemoryPageManager>()) {
  FInMemory = true;
  FTemporary = false;
}

TVLMMemoryTableData::~TVLMMemoryTableData() {
  // The indexes and the records go before the page store they may refer to.
  FIndexManager.reset();
  FRecordManager.reset();
}

void TVLMMemoryTableData::CreateRecordManager(int32_t RecordSize) {
  Lock();
  try {
    FRecordManager.reset();
    FRecordManager = std::make_unique<TVLMMemoryRecordManager>(this, RecordSize, FAllocBy);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

int32_t TVLMMemoryTableData::CompareRecordID(const TVLMRecordID& RecordID1,
                                             const TVLMRecordID& RecordID2) {
  return ::CompareRecordID(RecordID1, RecordID2, rioMemory);
}

uint64_t TVLMMemoryTableData::InternalGetRecordCount() {
  if (!FRecordManager) throw EVLMException(10009, ErrorLNilPointer);
  return static_cast<uint64_t>(FRecordManager->GetRecordCount());
}

namespace {

int32_t CursorSession(const TVLMCursor* Cursor) { return Cursor->SessionIDOr(0); }

// Holds the table data object's lock for a scope.
class TTableLock {
 public:
  explicit TTableLock(TVLMTableData& Table) : FTable(Table) { FTable.Lock(); }
  ~TTableLock() { FTable.Unlock(); }
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

 private:
  TVLMTableData& FTable;
};

}  // namespace

void TVLMMemoryTableData::CheckWritable(TVLMCursor* Cursor) const {
  if (!FRecordManager || !FIndexManager || Cursor == nullptr ||
      Cursor->FCurrentRecordBuffer == nullptr) {
    throw EVLMException(10009, ErrorLNilPointer);
  }
}

std::vector<int32_t> TVLMMemoryTableData::IndexRoots() const {
  std::vector<int32_t> roots;
  const TVLMIndexDefs& defs = FIndexManager->IndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) roots.push_back(defs.GetIndexDef(i)->RootPageNo);
  return roots;
}

void TVLMMemoryTableData::CancelIndexChanges(int32_t SessionID,
                                             const std::vector<int32_t>& Roots) noexcept {
  try {
    GetPageManager()->CancelChanges(SessionID);
    TVLMIndexDefs& defs = FIndexManager->IndexDefs();
    bool anyTemporary = false;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      TVLMIndexDef* def = defs.GetIndexDef(i);
      anyTemporary = anyTemporary || def->Temporary;
      if (static_cast<size_t>(i) < Roots.size()) def->RootPageNo = Roots[static_cast<size_t>(i)];
      FIndexManager->CloseIndex(def->ObjectId);  // reopened from the restored definition
    }
    if (anyTemporary) FIndexManager->GetTemporaryPageManager()->CancelChanges(SessionID);
  } catch (...) {
    // The entries were already put back one by one; the pages stay as that left them.
  }
}

bool TVLMMemoryTableData::ReadStored(TVLMCursor* Cursor, std::vector<uint8_t>& Buffer) {
  Buffer.assign(static_cast<size_t>(FRecordManager->RecordSize()), 0);
  TVLMNavigationInfo info;
  info.SessionID = CursorSession(Cursor);
  info.GetRecordMode = grmCurrent;
  info.RecordID = Cursor->FCurrentRecordID;
  info.RecordBuffer = Buffer.data();
  FRecordManager->GetRecordBuffer(info);
  return info.GetRecordResult == grrOK;
}

bool TVLMMemoryTableData::InsertRecord(TVLMCursor* Cursor) {
  TTableLock lock(*this);
  CheckWritable(Cursor);
  const int32_t session = CursorSession(Cursor);
  TVLMRecordID id{0, 0};
  if (!FRecordManager->AddRecord(Cursor->FCurrentRecordBuffer, id, session)) return false;
  const TVLMRecordID saved = Cursor->FCurrentRecordID;
  const std::vector<int32_t> roots = IndexRoots();
  Cursor->FCurrentRecordID = id;
  try {
    FIndexManager->InsertRecord(Cursor);
  } catch (...) {
    CancelIndexChanges(session, roots);
    FRecordManager->DeleteRecord(id, session);
    Cursor->FCurrentRecordID = saved;
    throw;
  }
  Cursor->FBOF = false;
  Cursor->FEOF = false;
  GetPageManager()->ApplyChanges(session);
  return true;
}

bool TVLMMemoryTableData::UpdateRecord(TVLMCursor* Cursor) {
  TTableLock lock(*this);
  CheckWritable(Cursor);
  const int32_t session = CursorSession(Cursor);
  std::vector<uint8_t> old;
  if (!ReadStored(Cursor, old)) return false;
  const std::vector<int32_t> roots = IndexRoots();
  try {
    FIndexManager->UpdateRecord(Cursor);
  } catch (...) {
    CancelIndexChanges(session, roots);
    throw;
  }
  bool updated = false;
  try {
    updated = FRecordManager->UpdateRecord(Cursor->FCurrentRecordBuffer, Cursor->FCurrentRecordID,
                                           session);
  } catch (...) {
    FIndexManager->RestoreRecordKeys(Cursor, old.data());
    CancelIndexChanges(session, roots);
    throw;
  }
  if (!updated) {
    FIndexManager->RestoreRecordKeys(Cursor, old.data());
    CancelIndexChanges(session, roots);
    return false;
  }
  GetPageManager()->ApplyChanges(session);
  return true;
}

bool TVLMMemoryTableData::DeleteRecord(TVLMCursor* Cursor) {
  TTableLock lock(*this);
  CheckWritable(Cursor);
  const int32_t session = CursorSession(Cursor);
  std::vector<uint8_t> stored;
  if (!ReadStored(Cursor, stored)) return false;
  const std::vector<int32_t> roots = IndexRoots();
  try {
    FIndexManager->DeleteRecord(Cursor);
  } catch (...) {
    CancelIndexChanges(session, roots);
    throw;
  }
  TVLMRecordID id = Cursor->FCurrentRecordID;
  bool deleted = false;
  try {
    deleted = FRecordManager->DeleteRecord(id, session);
  } catch (...) {
    FIndexManager->ReinsertRecordKeys(Cursor, stored.data());
    CancelIndexChanges(session, roots);
    throw;
  }
  if (!deleted) {
    FIndexManager->ReinsertRecordKeys(Cursor, stored.data());
    CancelIndexChanges(session, roots);
    return false;
  }
  GetPageManager()->ApplyChanges(session);
  return true;
}
