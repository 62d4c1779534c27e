// The record writes of every engine: one insert, update and delete skeleton over the engines'
// record-write hooks (contract in VLMTableData.h).
#include <cstring>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTableSearch.h"
#include "engine/core/VLMTempPageManager.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/SysUtils.h"

namespace {

// The session of a record write: the cursor's, 0 without one (as the indexes take it).
int32_t WriteSession(const TVLMCursor* Cursor) {
  return Cursor->SessionIDOr(0);
}

// The cursor's active record bitmap, or nil.
TVLMRecordBitmap* ActiveBitmap(TVLMCursor* Cursor) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state == nullptr || state->RecordBitmap == nullptr || !state->RecordBitmap->Active()) {
    return nullptr;
  }
  return state->RecordBitmap;
}

// Runs the engine's BeginRecordWrite now and its EndRecordWrite when the scope ends: after a
// failure swallowing the end's own failure (the first one is reported), after Succeed letting
// it pass.
class TRecordWriteFrame {
 public:
  TRecordWriteFrame(TVLMTableData& Table, TVLMCursor* Cursor, TVLMRecordWriteKind Kind)
      : FTable(Table), FCursor(Cursor), FKind(Kind) {
    FTable.BeginRecordWrite(FCursor, FKind);
  }
  ~TRecordWriteFrame() {
    if (FEnded) return;
    try {
      FTable.EndRecordWrite(FCursor, FKind, false);
    } catch (...) {
      // The write's own failure is the one to report.
    }
  }
  TRecordWriteFrame(const TRecordWriteFrame&) = delete;
  TRecordWriteFrame& operator=(const TRecordWriteFrame&) = delete;

  // Ends the frame of a write that got to its end; the end's failure passes on.
  template <typename TResult>
  TResult Finish(TResult Result) {
    FEnded = true;
    FTable.EndRecordWrite(FCursor, FKind, true);
    return Result;
  }

 private:
  TVLMTableData& FTable;
  TVLMCursor* FCursor;
  TVLMRecordWriteKind FKind;
  bool FEnded = false;
};

// The stored record that an update (IsUpdate) or a delete changes, read into Stored, after the
// table's ON UPDATE / ON DELETE foreign-key actions ran outside the table's lock; false when the
// table holds no such record, before or after the actions.
bool ReadRecordToChange(TVLMTableData& Table, TVLMTableDataLock& Lock, TVLMCursor* Cursor,
                        int32_t Session, bool IsUpdate, std::vector<uint8_t>& Stored) {
  if (!Table.ReadStoredRecord(Cursor, Session, Stored.data())) return false;
  if (!Table.HasForeignKeyActions(IsUpdate)) return true;
  Lock.Leave();
  Table.ExecuteForeignKeyActions(Cursor, IsUpdate);
  Lock.Enter();
  // The actions may have removed the record.
  return Table.ReadStoredRecord(Cursor, Session, Stored.data());
}

// The index upkeep, then the store step, of an update or a delete. When either raises, or the
// store step answers false, the record's keys go back (PutKeysBack) and the write's page changes
// are cancelled; the answer is the store step's.
template <typename TIndexes, typename TStore, typename TPutKeysBack>
bool StoreWithIndexes(TVLMTableData& Table, int32_t Session, TIndexes&& Indexes, TStore&& Store,
                      TPutKeysBack&& PutKeysBack) {
  const TVLMIndexRoots roots = Table.IndexRoots();
  try {
    Indexes();
  } catch (...) {
    Table.CancelRecordWriteChanges(Session, roots);
    throw;
  }
  bool stored = false;
  try {
    stored = Store();
  } catch (...) {
    PutKeysBack();
    Table.CancelRecordWriteChanges(Session, roots);
    throw;
  }
  if (!stored) {
    PutKeysBack();
    Table.CancelRecordWriteChanges(Session, roots);
  }
  return stored;
}

// The stored record an update read, while its index upkeep runs (the row stays as read, under
// the table's lock, until the store step that follows): ReadStoredRecord of that record by the
// same table and session, on the upkeep's thread, answers with these bytes instead of reading
// the record again (the index manager and each index read it to find the old keys). Set for the
// upkeep's scope; an upkeep inside it (none is known) finds its own and puts this one back.
class TRecordBeforeUpdate {
 public:
  TRecordBeforeUpdate(const TVLMTableData* Table, int32_t Session, const TVLMRecordID& RecordID,
                      const uint8_t* Bytes)
      : Bytes(Bytes),
        FTable(Table),
        FSession(Session),
        FRecordID(RecordID),
        FOuter(tRecordBeforeUpdate) {
    tRecordBeforeUpdate = this;
  }
  ~TRecordBeforeUpdate() { tRecordBeforeUpdate = FOuter; }
  TRecordBeforeUpdate(const TRecordBeforeUpdate&) = delete;
  TRecordBeforeUpdate& operator=(const TRecordBeforeUpdate&) = delete;

  // The innermost on this thread, or nil.
  static const TRecordBeforeUpdate* Current() { return tRecordBeforeUpdate; }
  bool Answers(const TVLMTableData* Table, int32_t Session, const TVLMRecordID& RecordID) const {
    return Table == FTable && Session == FSession && RecordID == FRecordID;
  }

  const uint8_t* const Bytes;

 private:
  const TVLMTableData* FTable;
  int32_t FSession;
  TVLMRecordID FRecordID;
  const TRecordBeforeUpdate* FOuter;
  static thread_local const TRecordBeforeUpdate* tRecordBeforeUpdate;
};

thread_local const TRecordBeforeUpdate* TRecordBeforeUpdate::tRecordBeforeUpdate = nullptr;

}  // namespace

// ---- Hooks: the base behaviour -----------------------------------------------------------------

TVLMRecordWriteCodes TVLMTableData::RecordWriteCodes() const {
  AbstractErrorProc();
}

void TVLMTableData::UndoAddedRecord(const TVLMRecordID& RecordID, int32_t Session) {
  TVLMRecordID id = RecordID;
  FRecordManager->DeleteRecord(id, Session);
}

void TVLMTableData::MaintainIndexesOnInsert(TVLMCursor* Cursor) {
  if (FIndexManager) FIndexManager->InsertRecord(Cursor);
}

void TVLMTableData::MaintainIndexesOnUpdate(TVLMCursor* Cursor) {
  if (FIndexManager) FIndexManager->UpdateRecord(Cursor);
}

void TVLMTableData::MaintainIndexesOnDelete(TVLMCursor* Cursor) {
  if (!FIndexManager) return;
  if (FDeletedRecord != nullptr)
    FIndexManager->DeleteRecord(Cursor, FDeletedRecord);
  else
    FIndexManager->DeleteRecord(Cursor);
}

void TVLMTableData::ApplyRecordWriteChanges(int32_t Session) {
  if (HasIndexes()) GetPageManager()->ApplyChanges(Session);
}

void TVLMTableData::CancelRecordWriteChanges(int32_t Session,
                                             const TVLMIndexRoots& Roots) noexcept {
  try {
    if (TVLMPageManager* pages = GetPageManager(); pages != nullptr) pages->CancelChanges(Session);
  } catch (...) {
    // The entries were already put back one by one; the pages stay as that left them.
  }
  if (RestoreIndexRoots(Roots)) {
    try {
      FIndexManager->GetTemporaryPageManager()->CancelChanges(Session);
    } catch (...) {
      // As above.
    }
  }
}

bool TVLMTableData::RestoreIndexRoots(const TVLMIndexRoots& Roots) noexcept {
  try {
    if (!FIndexManager) return false;
    TVLMIndexDefs& defs = FIndexManager->IndexDefs();
    bool anyTemporary = false;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      TVLMIndexDef* def = defs.GetIndexDef(i);
      anyTemporary = anyTemporary || def->Temporary;
      if (static_cast<size_t>(i) < Roots.Size()) def->RootPageNo = Roots[static_cast<size_t>(i)];
      FIndexManager->CloseIndex(def->ObjectId);  // reopened from the restored definition
    }
    return anyTemporary;
  } catch (...) {
    return false;
  }
}

TVLMIndexRoots TVLMTableData::IndexRoots() const {
  TVLMIndexRoots roots;
  if (FIndexManager) roots.Take(FIndexManager->IndexDefs());
  return roots;
}

bool TVLMTableData::HasIndexes() const {
  return FIndexManager && FIndexManager->IndexDefs().GetCount() > 0;
}

bool TVLMTableData::ReadStoredRecord(TVLMCursor* Cursor, int32_t Session, uint8_t* Buffer) {
  if (const TRecordBeforeUpdate* before = TRecordBeforeUpdate::Current();
      before != nullptr && before->Answers(this, Session, Cursor->FCurrentRecordID)) {
    std::memcpy(Buffer, before->Bytes, static_cast<size_t>(FRecordManager->RecordSize()));
    return true;
  }
  TVLMNavigationInfo info;
  info.SessionID = Session;
  info.GetRecordMode = grmCurrent;
  info.RecordID = Cursor->FCurrentRecordID;
  info.RecordBuffer = Buffer;
  FRecordManager->GetRecordBuffer(info);
  return info.GetRecordResult == grrOK;
}

// ---- The skeleton ------------------------------------------------------------------------------

bool TVLMTableData::InsertRecord(TVLMCursor* Cursor) {
  const TVLMRecordWriteCodes codes = RecordWriteCodes();
  TVLMTableDataLock lock(*this);
  if (!FRecordManager) throw EVLMException(codes.InsertNoRecordManager, ErrorLNilPointer);
  if (Cursor == nullptr || Cursor->FCurrentRecordBuffer == nullptr) {
    throw EVLMException(codes.InsertNoBuffer, ErrorLNilPointer);
  }
  TRecordWriteFrame frame(*this, Cursor, TVLMRecordWriteKind::Insert);
  const int32_t session = WriteSession(Cursor);
  SessionID = session;
  uint8_t* buffer = Cursor->FCurrentRecordBuffer;
  const TVLMSavedPosition saved = Cursor->SavedPosition();
  TVLMRecordBLOBHandOver handOver;
  HandOverRecordBLOBValues(buffer, handOver);
  TVLMRecordID id{0, 0};
  bool added = false;
  try {
    added = FRecordManager->AddRecord(buffer, id, session);
  } catch (...) {
    TakeBackRecordBLOBValues(buffer, handOver);
    throw;
  }
  if (!added) {
    TakeBackRecordBLOBValues(buffer, handOver);
    return frame.Finish(false);
  }
  // While every index is deferred the insert changes no index, so no root can move: none kept.
  const TVLMIndexRoots roots =
      FIndexManager && FIndexManager->EveryIndexDeferred() ? TVLMIndexRoots() : IndexRoots();
  Cursor->FCurrentRecordID = id;
  try {
    MaintainIndexesOnInsert(Cursor);
    ApplyRecordWriteChanges(session);
  } catch (...) {
    CancelRecordWriteChanges(session, roots);
    UndoAddedRecord(id, session);
    TakeBackRecordBLOBValues(buffer, handOver);
    saved.Restore();
    throw;
  }
  Cursor->SetPosition(false, false);
  // The record is stored: a failure of the bitmap's upkeep leaves it stored.
  UpdateRecordBitmapAfterInsertRecord(Cursor, saved.Get());
  return frame.Finish(true);
}

bool TVLMTableData::UpdateRecord(TVLMCursor* Cursor) {
  if (HoldsQueryResults()) return false;
  const TVLMRecordWriteCodes codes = RecordWriteCodes();
  TVLMTableDataLock lock(*this);
  if (!FRecordManager) throw EVLMException(codes.UpdateNoRecordManager, ErrorLNilPointer);
  if (Cursor == nullptr || Cursor->FCurrentRecordBuffer == nullptr) {
    throw EVLMException(codes.UpdateNoBuffer, ErrorLNilPointer);
  }
  TRecordWriteFrame frame(*this, Cursor, TVLMRecordWriteKind::Update);
  const int32_t session = WriteSession(Cursor);
  SessionID = session;
  std::vector<uint8_t> old(static_cast<size_t>(FRecordManager->RecordSize()), 0);
  if (!ReadRecordToChange(*this, lock, Cursor, session, true, old)) return frame.Finish(false);
  const bool updated = StoreWithIndexes(
      *this, session,
      [&] {
        const TRecordBeforeUpdate before(this, session, Cursor->FCurrentRecordID, old.data());
        MaintainIndexesOnUpdate(Cursor);
      },
      [&] {
        return FRecordManager->UpdateRecord(Cursor->FCurrentRecordBuffer, Cursor->FCurrentRecordID,
                                            session);
      },
      [&] {
        if (FIndexManager) FIndexManager->RestoreRecordKeys(Cursor, old.data());
      });
  if (!updated) return frame.Finish(false);
  AfterRecordUpdated(Cursor);
  ApplyRecordWriteChanges(session);
  UpdateRecordBitmapAfterUpdateRecord(Cursor);
  return frame.Finish(true);
}

bool TVLMTableData::DeleteRecord(TVLMCursor* Cursor) {
  if (HoldsQueryResults()) return false;
  const TVLMRecordWriteCodes codes = RecordWriteCodes();
  TVLMTableDataLock lock(*this);
  if (!FRecordManager) throw EVLMException(codes.DeleteNoRecordManager, ErrorLNilPointer);
  if (Cursor == nullptr || Cursor->FCurrentRecordBuffer == nullptr) {
    throw EVLMException(codes.DeleteNoBuffer, ErrorLNilPointer);
  }
  TRecordWriteFrame frame(*this, Cursor, TVLMRecordWriteKind::Delete);
  const int32_t session = WriteSession(Cursor);
  SessionID = session;
  std::vector<uint8_t> stored(static_cast<size_t>(FRecordManager->RecordSize()), 0);
  if (!ReadRecordToChange(*this, lock, Cursor, session, false, stored)) return frame.Finish(false);

  // The neighbour in the cursor's order and view: the next record, else the prior one.
  const TVLMRecordID target = Cursor->FCurrentRecordID;
  bool hasNeighbour = false;
  TVLMRecordID neighbour{0, 0};
  {
    TVLMRecordScratch scratch(stored.size());
    uint8_t* own = Cursor->FCurrentRecordBuffer;
    TVLMSavedPosition saved = Cursor->SavedPosition();
    saved.RestoreWhenDone();
    struct TOwnBuffer {
      TVLMCursor* Cursor;
      uint8_t* Own;
      ~TOwnBuffer() { Cursor->FCurrentRecordBuffer = Own; }
    } ownBuffer{Cursor, own};
    Cursor->FCurrentRecordBuffer = scratch.data();
    // Only the neighbour's ID is wanted: where the index steps from the remembered record
    // without it, the neighbour's record is not read.
    auto step = [&](TVLMGetRecordMode mode) {
      TVLMGetRecordResult result = grrError;
      if (RecordsChangeWithIndexPages() &&
          TVLMTableSearch(*this).StepWithoutKey(Cursor, mode, session, result, false))
        return result;
      return GetRecordBuffer(Cursor, mode);
    };
    if (step(grmNext) == grrOK) {
      hasNeighbour = true;
    } else {
      saved.Restore();
      hasNeighbour = step(grmPrior) == grrOK;
    }
    if (hasNeighbour) neighbour = Cursor->FCurrentRecordID;
  }
  Cursor->FCurrentRecordID = target;
  if (hasNeighbour && CompareRecordID(neighbour, target) == 0) hasNeighbour = false;

  TVLMRecordID id = target;
  struct TDeletedRecord {
    uint8_t*& Slot;
    uint8_t* Before;
    ~TDeletedRecord() { Slot = Before; }
  } deletedRecord{FDeletedRecord, FDeletedRecord};
  FDeletedRecord = stored.data();
  const bool deleted = StoreWithIndexes(
      *this, session, [&] { MaintainIndexesOnDelete(Cursor); },
      [&] { return FRecordManager->DeleteRecord(id, session); },
      [&] {
        if (FIndexManager) FIndexManager->ReinsertRecordKeys(Cursor, stored.data());
      });
  if (!deleted) return frame.Finish(false);

  ReleaseDeletedRecordBLOBValues(Cursor, stored);
  if (TVLMRecordBitmap* bitmap = ActiveBitmap(Cursor)) {
    if (bitmap->GetRecNoByRecordID(target) != -1) bitmap->HideRecord(target);
  }
  if (hasNeighbour) {
    Cursor->SetPosition(false, false, neighbour);
  } else {
    Cursor->SetPosition(true, false);
  }
  ApplyRecordWriteChanges(session);
  return frame.Finish(true);
}
