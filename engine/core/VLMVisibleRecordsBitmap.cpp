// Visibility of records in a cursor's view (TVLMVisibleRecords, VLMVisibleRecords.h): the range
// test, the whole visibility test and the fill of a cursor's record bitmap.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndex.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableSearch.h"
#include "engine/core/VLMVisibleRecords.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMRecords.h"

namespace {

// DISTINCT over a filled bitmap: walks the cursor's index from its first entry and keeps, of
// each run of listed records whose keys are equal over the cursor's DISTINCT field count, the
// first one; the list is then rebuilt in that walking order. The walk reads every record of
// the table once and is bounded like the scans' walks (10432 when it does not end).
// Requires: the cursor has an index applied; the bitmap is filled and not in show-on-demand
// mode (there each move finds the next distinct record itself).
void ApplyCursorDistinct(TVLMTableData& table, TVLMCursor& cursor, TVLMRecordBitmap& bitmap) {
  TVLMIndex* index = table.OpenSearchIndex(cursor.FCurrentIndexID);
  if (index == nullptr) throw EVLMException(20018, ErrorAIndexNotFound);
  auto order = [](const TVLMRecordID& a, const TVLMRecordID& b) {
    const uint32_t pageA = a.PageNo;
    const uint32_t pageB = b.PageNo;
    const uint16_t itemA = a.PageItemNo;
    const uint16_t itemB = b.PageItemNo;
    return pageA != pageB ? pageA < pageB : itemA < itemB;
  };
  std::vector<TVLMRecordID> listed;
  listed.reserve(static_cast<size_t>(bitmap.GetRecordCount()));
  for (int64_t recNo = 1; recNo <= bitmap.GetRecordCount(); ++recNo)
    listed.push_back(bitmap.GetRecordIDByRecNo(recNo));
  std::sort(listed.begin(), listed.end(), order);

  const size_t size = static_cast<size_t>(table.GetRecordBufferSize());
  std::vector<uint8_t> buffer(size);
  std::vector<uint8_t> lastKey(size);
  bool haveKey = false;
  std::vector<TVLMRecordID> kept;
  TVLMNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.IndexID = cursor.FCurrentIndexID;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  const int64_t limit = 2 * static_cast<int64_t>(table.InternalGetRecordCount()) + 1024;
  for (int64_t steps = 0;; ++steps) {
    info.GetRecordResult = grrError;
    table.InternalGetRecordBuffer(cursor.SessionIDOr(table.SessionID), info);
    if (info.GetRecordResult != grrOK) break;
    if (steps >= limit)
      throw EVLMException(10432, ErrorLCannotFindRecordPositionInIndex, cursor.FCurrentIndexID,
                          info.RecordID.PageNo, info.RecordID.PageItemNo);
    info.FirstPosition = false;
    if (!std::binary_search(listed.begin(), listed.end(), info.RecordID, order)) continue;
    if (haveKey && index->CompareRecordBuffersByIndex(buffer.data(), lastKey.data(),
                                                      cursor.FDistinctFieldCount) == 0)
      continue;
    std::memcpy(lastKey.data(), buffer.data(), size);
    haveKey = true;
    kept.push_back(info.RecordID);
  }
  bitmap.ClearVisibleRecords();
  for (const TVLMRecordID& id : kept) bitmap.ShowRecord(id);
}

}  // namespace

bool TVLMVisibleRecords::IsRecordInRange(TVLMCursor* Cursor) {
  if (!Cursor->IsRangeApplied()) return true;
  TVLMIndex* index = FTable.OpenSearchIndex(Cursor->FCurrentIndexID);
  if (index == nullptr) throw EVLMException(20018, ErrorAIndexNotFound);
  const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  const TVLMCursorSearchState defaults;
  if (state == nullptr) state = &defaults;
  if (Cursor->FRangeStart != nullptr) {
    const int32_t c = index->CompareRecordBuffersByIndex(
        Cursor->FCurrentRecordBuffer, Cursor->FRangeStart,
        TVLMTableSearch(FTable).RangeKeyFieldCount(Cursor->FCurrentIndexID,
                                                   state->RangeStartFieldCount));
    if (state->RangeStartExclusive ? c <= 0 : c < 0) return false;
  }
  if (Cursor->FRangeEnd != nullptr) {
    const int32_t c =
        index->CompareRecordBuffersByIndex(Cursor->FCurrentRecordBuffer, Cursor->FRangeEnd,
                                           TVLMTableSearch(FTable).RangeKeyFieldCount(
                                               Cursor->FCurrentIndexID, state->RangeEndFieldCount));
    if (state->RangeEndExclusive ? c >= 0 : c > 0) return false;
  }
  return true;
}

bool TVLMVisibleRecords::IsRecordVisible(TVLMCursor* Cursor) {
  if (!IsRecordInRange(Cursor)) return false;
  for (TVLMExpression* filter :
       {Cursor->FFirstFilter.get(), Cursor->FSecondFilter.get(), Cursor->FSQLFilter.get()}) {
    if (filter == nullptr || filter->IsEmpty()) continue;
    TVLMTableSearch::NoteFiltersBound();
    filter->AssignCursorBuffer(Cursor->FCurrentRecordBuffer);
    if (!filter->GetResult()) return false;
  }
  const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  return state == nullptr || state->FilterFunction == nullptr ||
         state->FilterFunction(Cursor->FCurrentRecordBuffer, state->FilterData);
}

void TVLMVisibleRecords::BuildCursorRecordBitmap(TVLMCursor* Cursor) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state == nullptr || state->RecordBitmap == nullptr) return;
  FTable.Lock();
  struct TUnlock {
    TVLMTableData& table;
    ~TUnlock() { table.Unlock(); }
  } unlock{FTable};
  TVLMRecordBitmap& bitmap = *state->RecordBitmap;
  bitmap.SetActive(false);
  bitmap.SetIndexed(Cursor->IsIndexApplied());
  bitmap.PrepareBitmapForActivation();
  if (FTable.InternalGetRecordCount() > 0) {
    std::vector<uint8_t> scratch(static_cast<size_t>(FTable.GetRecordBufferSize()));
    uint8_t* const buffer = Cursor->FCurrentRecordBuffer;
    TVLMSavedPosition position = Cursor->SavedPosition();
    position.RestoreWhenDone();
    struct TRestoreBuffer {
      TVLMCursor& cursor;
      uint8_t* buffer;
      ~TRestoreBuffer() { cursor.FCurrentRecordBuffer = buffer; }
    } restoreBuffer{*Cursor, buffer};
    Cursor->FCurrentRecordBuffer = scratch.data();
    // From the edge: no DISTINCT bound from a current record.
    Cursor->InternalFirst();
    FTable.FindRecord(Cursor, nullptr, nullptr, true, true, nullptr, &bitmap, false, false);
    // The fill starts from the edge, where no DISTINCT bound applies: it listed every visible
    // record. Keep one per DISTINCT key.
    if (Cursor->IsDistinctApplied() && Cursor->IsIndexApplied() && !bitmap.ShowOnDemand())
      ApplyCursorDistinct(FTable, *Cursor, bitmap);
    // A list in index order was appended to unsearched: known to hold each record once, the
    // walks through it step from their place instead of searching for it.
    bitmap.CheckDistinct();
  }
  bitmap.SetActive(true);
}
