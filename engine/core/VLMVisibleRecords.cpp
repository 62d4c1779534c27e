// The records a cursor sees, as a whole: deleting or updating all of them, counting them, and
// record numbers in the cursor's order (TVLMVisibleRecords, VLMVisibleRecords.h), and the table
// data's operations that forward to it.
#include "engine/core/VLMVisibleRecords.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndex.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

constexpr int32_t kCodeCannotLoadRecordForDelete = 11466;
constexpr int32_t kCodeFieldNotFound = 11447;
constexpr int32_t kCodeInvalidValueCount = 11448;
constexpr int32_t kCodeCannotLoadRecordForUpdate = 11449;

// The session a bulk write works for: the cursor's own, else the table's current one. The table's
// session is read under its lock: the memory engine lets that lock go before a bulk write (the
// foreign-key actions open other tables), and other sessions' writes change it meanwhile.
int32_t BulkSession(TVLMTableData& table, TVLMCursor* cursor) {
  TVLMTableDataLock lock(table);
  return cursor->SessionIDOr(table.SessionID);
}

// The bitmap that holds the cursor's visible set, built when it is not active; nil when the
// cursor sees the whole table (unrestricted view, or a show-on-demand bitmap) or has no bitmap.
TVLMRecordBitmap* VisibleBitmap(TVLMTableData& table, TVLMCursor* cursor) {
  TVLMCursorSearchState* state = VLMCursorSearchState(cursor);
  TVLMRecordBitmap* bitmap = state == nullptr ? nullptr : state->RecordBitmap;
  // A bitmap left active after the restriction went (a cursor that dropped its filter without
  // deactivating the bitmap) no longer says what the cursor sees.
  if (bitmap == nullptr || !cursor->IsViewRestricted()) return nullptr;
  if (!bitmap->Active()) table.BuildCursorRecordBitmap(cursor);
  return bitmap->ShowOnDemand() ? nullptr : bitmap;
}

// Whether the cursor sees only part of the table but offers no bitmap to say which part.
bool NeedsVisibilityTest(TVLMCursor* cursor) {
  const TVLMCursorSearchState* state = VLMCursorSearchState(cursor);
  return cursor->IsViewRestricted() && (state == nullptr || state->RecordBitmap == nullptr);
}

// Reads the record RecordID into Buffer; true when it was read.
bool ReadRecord(TVLMTableData& table, int32_t sessionID, const TVLMRecordID& recordID,
                uint8_t* buffer) {
  TVLMNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = recordID;
  info.RecordBuffer = buffer;
  table.InternalGetRecordBuffer(sessionID, info);
  return info.GetRecordResult == grrOK;
}

// The record IDs of the cursor's visible set, in the cursor's order for a bitmap, else in
// storage order. The cursor's record buffer serves as the scratch buffer of the visibility
// test; its contents are undefined afterwards.
std::vector<TVLMRecordID> VisibleRecordIDs(TVLMTableData& table, TVLMCursor* cursor,
                                           int32_t sessionID) {
  std::vector<TVLMRecordID> ids;
  if (TVLMRecordBitmap* bitmap = VisibleBitmap(table, cursor); bitmap != nullptr) {
    const int64_t count = bitmap->GetRecordCount();
    ids.reserve(static_cast<size_t>(count));
    for (int64_t recNo = 1; recNo <= count; ++recNo)
      ids.push_back(bitmap->GetRecordIDByRecNo(recNo));
    return ids;
  }
  const bool test = NeedsVisibilityTest(cursor);
  // The walk cannot meet more records than the table holds; the bound also ends a walk through
  // a damaged store.
  const uint64_t limit = table.InternalGetRecordCount();
  if (limit == 0) return ids;
  std::vector<uint8_t> scratch(static_cast<size_t>(table.GetRecordBufferSize()));
  TVLMNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = scratch.data();
  uint8_t* const own = cursor->FCurrentRecordBuffer;
  while (ids.size() < limit) {
    info.GetRecordResult = grrError;
    table.InternalGetRecordBuffer(sessionID, info);
    if (info.GetRecordResult != grrOK) break;
    info.FirstPosition = false;
    if (test) {
      cursor->FCurrentRecordBuffer = scratch.data();
      bool visible = false;
      try {
        visible = table.IsRecordVisible(cursor);
      } catch (...) {
        cursor->FCurrentRecordBuffer = own;
        throw;
      }
      cursor->FCurrentRecordBuffer = own;
      if (!visible) continue;
    }
    ids.push_back(info.RecordID);
  }
  return ids;
}

// Takes the records a bulk delete removed out of the cursor's active bitmap: all of them at
// once when the delete removed every record the bitmap listed, a few one by one, and for many
// the bitmap is deactivated instead (the cursor's next use rebuilds it), which keeps the cost
// linear.
void HideDeletedRecords(TVLMCursor* cursor, const std::vector<TVLMRecordID>& deleted,
                        bool everyListedRecord) noexcept {
  constexpr size_t kHideOneByOne = 64;
  TVLMCursorSearchState* state = VLMCursorSearchState(cursor);
  TVLMRecordBitmap* bitmap = state == nullptr ? nullptr : state->RecordBitmap;
  if (bitmap == nullptr || !bitmap->Active() || deleted.empty()) return;
  try {
    if (everyListedRecord) {
      bitmap->ClearVisibleRecords();
      return;
    }
    if (deleted.size() <= kHideOneByOne) {
      for (const TVLMRecordID& id : deleted) {
        if (bitmap->GetRecNoByRecordID(id) != -1) bitmap->HideRecord(id);
      }
      return;
    }
  } catch (...) {
    // Falls through to the rebuild.
  }
  bitmap->SetActive(false);
}

}  // namespace

void TVLMVisibleRecords::DeleteVisibleRecords(TVLMCursor* Cursor) {
  const int32_t session = BulkSession(FTable, Cursor);
  const int32_t pageSession = Cursor->SessionIDOr(0);
  Cursor->SetPosition(false, false);
  std::vector<TVLMRecordID> ids;
  // Whether the walk is the bitmap's own list: then deleting all of it empties the bitmap.
  bool fromBitmap = false;
  {
    TVLMTableDataLock lock(FTable);
    ids = VisibleRecordIDs(FTable, Cursor, session);
    fromBitmap = VisibleBitmap(FTable, Cursor) != nullptr;
  }
  const bool actions = FTable.HasForeignKeyActions(false);
  std::vector<TVLMRecordID> deleted;
  deleted.reserve(ids.size());
  struct THide {
    TVLMCursor* cursor;
    const std::vector<TVLMRecordID>& deleted;
    bool all;
    ~THide() { HideDeletedRecords(cursor, deleted, all); }
  } hide{Cursor, deleted, false};
  for (const TVLMRecordID& id : ids) {
    // A record whose delete is under way further out (a cascade that came back to it) is left
    // to that delete.
    if (FTable.IsDeleteUnderWay(id)) continue;
    {
      TVLMTableDataLock lock(FTable);
      if (!ReadRecord(FTable, session, id, Cursor->FCurrentRecordBuffer)) {
        // A record that a cascade of this very walk (a self-reference) or another cursor has
        // deleted meanwhile is gone already: nothing to do for it.
        if (FTable.FRecordManager != nullptr && !FTable.FRecordManager->IsRecordExists(id, session))
          continue;
        throw EVLMException(kCodeCannotLoadRecordForDelete, ErrorLCannotLoadRecord,
                            static_cast<int64_t>(id.PageNo), static_cast<int64_t>(id.PageItemNo),
                            FTable.TableName);
      }
      Cursor->FCurrentRecordID = id;
    }
    if (actions) FTable.ExecuteForeignKeyActions(Cursor, false);
    TVLMTableDataLock lock(FTable);
    // The actions may have changed the cursor's buffer through a self-reference: the stored
    // record is the one removed.
    std::vector<uint8_t> stored(static_cast<size_t>(FTable.GetRecordBufferSize()));
    if (!ReadRecord(FTable, session, id, stored.data())) continue;
    Cursor->FCurrentRecordID = id;
    if (FTable.FIndexManager != nullptr && FTable.FIndexManager->IndexDefs().GetCount() > 0) {
      FTable.FIndexManager->DeleteRecord(Cursor);
    }
    TVLMRecordID recordID = id;
    bool done = false;
    try {
      done = FTable.FRecordManager->DeleteRecord(recordID, session);
    } catch (...) {
      if (FTable.FIndexManager != nullptr)
        FTable.FIndexManager->ReinsertRecordKeys(Cursor, stored.data());
      throw;
    }
    if (!done) {
      if (FTable.FIndexManager != nullptr)
        FTable.FIndexManager->ReinsertRecordKeys(Cursor, stored.data());
      FTable.ApplyBulkRecordIndexChanges(pageSession);
      throw EVLMException(kCodeCannotLoadRecordForDelete, ErrorLCannotLoadRecord,
                          static_cast<int64_t>(id.PageNo), static_cast<int64_t>(id.PageItemNo),
                          FTable.TableName);
    }
    FTable.ApplyBulkRecordIndexChanges(pageSession);
    deleted.push_back(id);
    FTable.ReleaseStoredBLOBValues(stored);
  }
  hide.all = fromBitmap && deleted.size() == ids.size();
}

void TVLMVisibleRecords::UpdateVisibleRecords(TVLMCursor* Cursor,
                                              const std::vector<std::string>& FieldNames,
                                              const std::vector<TVLMVariant>& Values, bool Flag) {
  if (Values.empty() || Values.size() != FieldNames.size()) {
    throw EVLMException(kCodeInvalidValueCount, ErrorLInvalidItemNumber,
                        static_cast<int64_t>(Values.size()),
                        static_cast<int64_t>(FieldNames.size()));
  }
  const int32_t session = BulkSession(FTable, Cursor);
  const int32_t pageSession = Cursor->SessionIDOr(0);
  // The cursor's old-record buffer holds each record as it was before its update (the
  // foreign-key actions read the old key from it); the cursor's previous one comes back.
  uint8_t* oldBuffer = Cursor->AllocateRecordBuffer();
  uint8_t* const previousOld = Cursor->FOldRecordBuffer;
  Cursor->FOldRecordBuffer = oldBuffer;
  struct TFreeOld {
    TVLMCursor* cursor;
    uint8_t*& buffer;
    uint8_t* previous;
    ~TFreeOld() {
      cursor->FOldRecordBuffer = previous;
      cursor->FreeRecordBuffer(buffer);
    }
  } freeOld{Cursor, oldBuffer, previousOld};

  Cursor->SetPosition(false, false);
  std::vector<TVLMRecordID> ids;
  {
    TVLMTableDataLock lock(FTable);
    ids = VisibleRecordIDs(FTable, Cursor, session);
  }
  // The new values may move records out of (or within) a restricted view: its bitmap is rebuilt
  // on the cursor's next use, also after a failure part way.
  struct TStaleBitmap {
    TVLMCursor* cursor;
    ~TStaleBitmap() {
      TVLMCursorSearchState* state = VLMCursorSearchState(cursor);
      if (state != nullptr && state->RecordBitmap != nullptr && cursor->IsViewRestricted())
        state->RecordBitmap->SetActive(false);
    }
  } staleBitmap{Cursor};
  const bool actions = FTable.HasForeignKeyActions(true);
  const size_t size = static_cast<size_t>(Cursor->FRecordBufferSize);
  std::vector<TVLMVariant> values(Values.size());  // SetFieldValue casts its value in place
  for (const TVLMRecordID& id : ids) {
    // A record whose delete is under way further out (a cascade that came back to it) is left
    // to that delete.
    if (FTable.IsDeleteUnderWay(id)) continue;
    {
      TVLMTableDataLock lock(FTable);
      if (!ReadRecord(FTable, session, id, Cursor->FCurrentRecordBuffer)) {
        throw EVLMException(kCodeCannotLoadRecordForUpdate, ErrorLCannotLoadRecord,
                            static_cast<int64_t>(id.PageNo), static_cast<int64_t>(id.PageItemNo),
                            FTable.TableName);
      }
      Cursor->FCurrentRecordID = id;
      std::memcpy(oldBuffer, Cursor->FCurrentRecordBuffer, size);
      const TVLMFieldDefs* fields = FTable.FieldDefs();
      for (size_t i = 0; i < FieldNames.size(); ++i) {
        const int32_t no = fields == nullptr ? -1 : fields->GetDefNumberByName(FieldNames[i]);
        if (no < 0) {
          throw EVLMException(kCodeFieldNotFound, ErrorLCannotFindFieldInTable, FieldNames[i],
                              FTable.TableName);
        }
        values[i].Assign(Values[i], true);
        Cursor->SetFieldValue(values[i], no, true, nullptr);
      }
    }
    FTable.CheckConstraints(Cursor, session, Cursor->FCurrentRecordBuffer, oldBuffer, false, id,
                            Flag);
    if (actions) FTable.ExecuteForeignKeyActions(Cursor, true);
    TVLMTableDataLock lock(FTable);
    Cursor->FCurrentRecordID = id;
    if (FTable.FIndexManager != nullptr && FTable.FIndexManager->IndexDefs().GetCount() > 0) {
      FTable.FIndexManager->UpdateRecord(Cursor);
    }
    bool done = false;
    try {
      done = FTable.FRecordManager->UpdateRecord(Cursor->FCurrentRecordBuffer, id, session);
    } catch (...) {
      if (FTable.FIndexManager != nullptr)
        FTable.FIndexManager->RestoreRecordKeys(Cursor, oldBuffer);
      throw;
    }
    if (!done) {
      if (FTable.FIndexManager != nullptr)
        FTable.FIndexManager->RestoreRecordKeys(Cursor, oldBuffer);
      FTable.ApplyBulkRecordIndexChanges(pageSession);
      throw EVLMException(kCodeCannotLoadRecordForUpdate, ErrorLCannotLoadRecord,
                          static_cast<int64_t>(id.PageNo), static_cast<int64_t>(id.PageItemNo),
                          FTable.TableName);
    }
    FTable.ApplyBulkRecordIndexChanges(pageSession);
  }
}

TVLMVisibleRecords::TBulkDelete TVLMVisibleRecords::PlanBulkDelete(TVLMCursor* Cursor,
                                                                  int32_t CountAboveRecordsCode) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  TVLMRecordBitmap* bitmap = state == nullptr ? nullptr : state->RecordBitmap;
  bool useBitmap = false;
  bool countKnown = true;
  if (Cursor->IsViewRestricted()) {
    if (bitmap == nullptr) {
      countKnown = false;
    } else {
      if (!bitmap->Active()) FTable.BuildCursorRecordBitmap(Cursor);
      useBitmap = !bitmap->ShowOnDemand();
    }
  }
  const uint64_t recordCount = FTable.InternalGetRecordCount();
  const uint64_t visible =
      useBitmap ? static_cast<uint64_t>(std::max<int64_t>(bitmap->GetRecordCount(), 0))
                : recordCount;
  if (visible == 0) return TBulkDelete::Nothing;
  if (visible > recordCount)
    throw EVLMException(CountAboveRecordsCode, ErrorLInvalidRecordCount,
                        static_cast<int64_t>(visible), static_cast<int64_t>(recordCount));
  if (countKnown && visible == recordCount && !FTable.HasForeignKeyActions(false))
    return TBulkDelete::WholeTable;
  return TBulkDelete::OneByOne;
}

void TVLMVisibleRecords::ClearCursorBitmap(TVLMCursor* Cursor) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state != nullptr && state->RecordBitmap != nullptr && state->RecordBitmap->Active())
    state->RecordBitmap->ClearVisibleRecords();
}

uint64_t TVLMVisibleRecords::GetRecordCount(TVLMCursor* Cursor, bool /*Flag*/) {
  if (!Cursor->IsViewRestricted()) return FTable.InternalGetRecordCount();
  TVLMTableDataLock lock(FTable);
  if (TVLMRecordBitmap* bitmap = VisibleBitmap(FTable, Cursor); bitmap != nullptr) {
    return static_cast<uint64_t>(bitmap->GetRecordCount());
  }
  if (!NeedsVisibilityTest(Cursor)) return FTable.InternalGetRecordCount();
  return VisibleRecordIDs(FTable, Cursor, Cursor->SessionIDOr(FTable.SessionID)).size();
}

void TVLMVisibleRecords::SetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMTableDataLock lock(FTable);
  const uint64_t count = GetRecordCount(Cursor, true);
  // No record, or a number before the first: nothing is found and nothing changes.
  if (count == 0 || RecNo < 1) return;
  if (static_cast<uint64_t>(RecNo) >= count) RecNo = static_cast<int64_t>(count);
  Cursor->SetPosition(false, false);
  if (Cursor->IsViewRestricted()) {
    if (TVLMRecordBitmap* bitmap = VisibleBitmap(FTable, Cursor); bitmap != nullptr) {
      Cursor->FCurrentRecordID = bitmap->GetRecordIDByRecNo(RecNo);
      return;
    }
  }
  if (Cursor->IsIndexApplied()) {
    TVLMIndex* index = FTable.OpenSearchIndex(Cursor->FCurrentIndexID);
    if (index == nullptr) throw EVLMException(20018, ErrorAIndexNotFound);
    Cursor->FCurrentRecordID =
        index->GetRecordIDByRecNo(Cursor->SessionIDOr(FTable.SessionID), RecNo, nullptr);
    return;
  }
  FTable.InternalSetRecNo(Cursor, RecNo);
}

int64_t TVLMVisibleRecords::GetRecNo(TVLMCursor* Cursor) {
  TVLMTableDataLock lock(FTable);
  if (Cursor->FBOF || Cursor->FEOF) return -1;
  if (GetRecordCount(Cursor, true) == 0) return -1;
  if (Cursor->IsViewRestricted()) {
    if (TVLMRecordBitmap* bitmap = VisibleBitmap(FTable, Cursor); bitmap != nullptr) {
      return bitmap->GetRecNoByRecordID(Cursor->FCurrentRecordID);
    }
  }
  if (Cursor->IsIndexApplied()) {
    const int32_t session = Cursor->SessionIDOr(FTable.SessionID);
    std::vector<uint8_t> scratch(static_cast<size_t>(FTable.GetRecordBufferSize()));
    if (!ReadRecord(FTable, session, Cursor->FCurrentRecordID, scratch.data())) return -1;
    TVLMIndex* index = FTable.OpenSearchIndex(Cursor->FCurrentIndexID);
    if (index == nullptr) throw EVLMException(20018, ErrorAIndexNotFound);
    return index->GetRecNoByRecordID(session, Cursor->FCurrentRecordID, scratch.data(), nullptr);
  }
  return FTable.InternalGetRecNo(Cursor);
}

// ---- The table data's operations ---------------------------------------------------------------

void TVLMTableData::DeleteVisibleRecords(TVLMCursor* Cursor) {
  TVLMVisibleRecords(*this).DeleteVisibleRecords(Cursor);
}

void TVLMTableData::UpdateVisibleRecords(TVLMCursor* Cursor,
                                         const std::vector<std::string>& FieldNames,
                                         const std::vector<TVLMVariant>& Values, bool Flag) {
  TVLMVisibleRecords(*this).UpdateVisibleRecords(Cursor, FieldNames, Values, Flag);
}

uint64_t TVLMTableData::GetRecordCount(TVLMCursor* Cursor, bool Flag) {
  return TVLMVisibleRecords(*this).GetRecordCount(Cursor, Flag);
}

void TVLMTableData::SetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMVisibleRecords(*this).SetRecNo(Cursor, RecNo);
}

int64_t TVLMTableData::GetRecNo(TVLMCursor* Cursor) {
  return TVLMVisibleRecords(*this).GetRecNo(Cursor);
}

bool TVLMTableData::IsRecordVisible(TVLMCursor* Cursor) {
  return TVLMVisibleRecords(*this).IsRecordVisible(Cursor);
}

bool TVLMTableData::IsRecordInRange(TVLMCursor* Cursor) {
  return TVLMVisibleRecords(*this).IsRecordInRange(Cursor);
}

void TVLMTableData::BuildCursorRecordBitmap(TVLMCursor* Cursor) {
  TVLMVisibleRecords(*this).BuildCursorRecordBitmap(Cursor);
}
