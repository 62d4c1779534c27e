// Visibility of records in a cursor's view (VLMTableData.h): the range test, the whole
// visibility test and the fill of a cursor's record bitmap.
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndex.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"

// True when the cursor has no range; otherwise the current record buffer is compared, by the
// cursor's current index, with each bound that is set, over that bound's field count from the
// search state.
bool TVLMTableData::IsRecordInRange(TVLMCursor* Cursor) {
  if (!Cursor->IsRangeApplied()) return true;
  TVLMIndex* index = OpenSearchIndex(Cursor->FCurrentIndexID);
  if (index == nullptr) throw EVLMException(20018, ErrorAIndexNotFound);
  const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  const TVLMCursorSearchState defaults;
  // Without a search state, a default-constructed state supplies the field counts and
  // exclusiveness.
  if (state == nullptr) state = &defaults;
  if (Cursor->FRangeStart != nullptr) {
    const int32_t c = index->CompareRecordBuffersByIndex(
        Cursor->FCurrentRecordBuffer, Cursor->FRangeStart, state->RangeStartFieldCount);
    // An exclusive start refuses a key equal to the bound (c == 0), an inclusive one keeps it; the
    // end bound below mirrors this with c >= 0 and c > 0.
    if (state->RangeStartExclusive ? c <= 0 : c < 0) return false;
  }
  if (Cursor->FRangeEnd != nullptr) {
    const int32_t c = index->CompareRecordBuffersByIndex(
        Cursor->FCurrentRecordBuffer, Cursor->FRangeEnd, state->RangeEndFieldCount);
    if (state->RangeEndExclusive ? c >= 0 : c > 0) return false;
  }
  return true;
}

// The range test comes first, then the three filters in order, each fed the current buffer, and
// last the search state's filter function with its data; the first false ends the test.
bool TVLMTableData::IsRecordVisible(TVLMCursor* Cursor) {
  if (!IsRecordInRange(Cursor)) return false;
  for (TVLMExpression* filter :
       {Cursor->FFirstFilter.get(), Cursor->FSecondFilter.get(), Cursor->FSQLFilter.get()}) {
    if (filter == nullptr || filter->IsEmpty()) continue;
    filter->AssignCursorBuffer(Cursor->FCurrentRecordBuffer);
    if (!filter->GetResult()) return false;
  }
  const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  return state == nullptr || state->FilterFunction == nullptr ||
         state->FilterFunction(Cursor->FCurrentRecordBuffer, state->FilterData);
}

void TVLMTableData::BuildCursorRecordBitmap(TVLMCursor* Cursor) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state == nullptr || state->RecordBitmap == nullptr) return;
  // The table lock is held for the whole fill and released by the guard below, also when the fill
  // raises.
  Lock();
  struct TUnlock {
    TVLMTableData& table;
    ~TUnlock() { table.Unlock(); }
  } unlock{*this};
  TVLMRecordBitmap& bitmap = *state->RecordBitmap;
  bitmap.SetActive(false);
  bitmap.SetIndexed(Cursor->IsIndexApplied());
  bitmap.PrepareBitmapForActivation();
  // An empty table skips the walk, so the bitmap is activated empty.
  if (InternalGetRecordCount() > 0) {
    std::vector<uint8_t> scratch(static_cast<size_t>(GetRecordBufferSize()));
    uint8_t* const buffer = Cursor->FCurrentRecordBuffer;
    // The walk runs on a scratch buffer; the guard puts back the cursor's own buffer and position
    // and frees the saved position, also on a throw.
    void* position = Cursor->SavePosition();
    struct TRestore {
      TVLMCursor& cursor;
      uint8_t* buffer;
      void*& position;
      ~TRestore() {
        cursor.FCurrentRecordBuffer = buffer;
        cursor.RestorePosition(position);
        cursor.FreePosition(position);
      }
    } restore{*Cursor, buffer, position};
    Cursor->FCurrentRecordBuffer = scratch.data();
    // From the edge: no DISTINCT bound from a current record.
    Cursor->InternalFirst();
    FindRecord(Cursor, nullptr, nullptr, true, true, nullptr, &bitmap, false, false);
  }
  // Reached only when the fill returned: after a throw the bitmap stays inactive and the cursor's
  // next use rebuilds it.
  bitmap.SetActive(true);
}
