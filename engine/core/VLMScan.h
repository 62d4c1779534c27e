// What a table search needs of a cursor beyond the abstract cursor's own state.
//
// The table data object's search (VLMTableData.h: FindRecord, GetRecordBuffer, Locate, FindKey,
// BuildCursorRecordBitmap and the bitmap upkeep) reads the cursor's position, index, record
// buffer, filters, range bounds and DISTINCT field count from TVLMCursor, and the rest from the
// cursor's TVLMCursorSearchState, which a cursor offers by deriving from TVLMSearchCursorState
// as well. A cursor that does not searches with the defaults below: no record bitmap, inclusive
// range bounds over every column of the current index, no record filter, no key buffer.
//
// Ownership: the state owns the filtered walk's record buffer and nothing else; the bitmap and
// the other buffers belong to the cursor.
// Threads: read and written under the table data object's lock, by the cursor's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/core/VLMTableData.h"

struct TVLMCursorSearchState {
  TVLMRecordBitmap* RecordBitmap = nullptr;  // the cursor's visible records; nil = none
  // The range bounds (TVLMCursor::FRangeStart / FRangeEnd): leading index columns that take
  // part (0 = every column of the index) and whether the bound itself is excluded.
  int32_t RangeStartFieldCount = 0;
  int32_t RangeEndFieldCount = 0;
  bool RangeStartExclusive = false;
  bool RangeEndExclusive = false;
  // A record filter besides the filter expressions; nil = none.
  TVLMTableData::TRecordFilterFunction FilterFunction = nullptr;
  void* FilterData = nullptr;
  // A filled bitmap keeps the order of the scan's index instead of being sorted.
  bool KeepIndexOrder = false;
  // Handed to the record manager for the duration of one GetRecordBuffer.
  uint8_t ReadOption = 0;
  // The key of FindKey: a record buffer with the key values in the current index's columns,
  // and the number of leading columns that take part.
  uint8_t* KeyRecordBuffer = nullptr;
  int32_t KeyFieldCount = 0;
  // The record buffer before the cursor's update (UpdateRecordBitmapAfterUpdateRecord).
  uint8_t* OldRecordBuffer = nullptr;
  // Set by GetRecordBuffer for the duration of a DISTINCT move: the current record, beyond
  // whose DISTINCT key the next record lies.
  uint8_t* DistinctKeyRecordBuffer = nullptr;
  // The filtered walk (VLMSetFilteredWalk below): set by the cursor's owner; the SQL filter a
  // walk under way was started with (nil: no walk under way), kept by the table search.
  bool FilteredWalk = false;
  const TVLMExpression* FilteredWalkFilter = nullptr;
  // The walk's own record buffer, to which the filter stays bound between moves, and the
  // thread's binding count when it was bound (0: to bind).
  std::vector<uint8_t> FilteredWalkRecord;
  uint64_t FilteredWalkBindings = 0;
};

// The filtered walk, a mode of a cursor whose view is restricted by its SQL filter alone (no
// other filter expression, record filter, range, DISTINCT or index) and whose record bitmap is
// not built: a move to the next record (and a read of the current one) then walks the table
// in storage order and tests the filter on each record it reads, as the fill of the bitmap
// would, instead of filling the bitmap with every visible record first and then reading each
// one again through it. The records shown, their order, the position (BOF, EOF, record ID)
// and the answers are those of the bitmap; only the table's records are read once instead of
// twice. A walk starts with a move from the edge (the cursor's First); there the table search
// checks that the bitmap's fill would read the table in storage order (the filter lends no
// comparison to an index); otherwise, for any other move (prior, a record number, a count, a
// Locate), and once the bitmap is built by any of those, the cursor goes through its bitmap as
// without the mode. A walk continues only under the SQL filter it started with; a new filter
// needs a move from the edge.
// VLMSetFilteredWalk sets or clears the mode; false (nothing set) for a cursor without a search
// state or without a record bitmap. The owner sets it for cursors read forward by one reader
// (a statement's operator reading a table it restricted); it changes no table and no state but
// the cursor's.
bool VLMSetFilteredWalk(TVLMCursor* Cursor, bool On);
// The cursor's visible records counted up to Limit: min(visible records, Limit). A cursor in
// the filtered walk whose bitmap is not built counts by a walk from the edge that stops at the
// Limit-th visible record (the bitmap stays unbuilt), with a record buffer of its own, and then
// stands where it stood with its current record read again; any other cursor answers through
// GetRecordCount. Failure: the cursor's moves' and GetRecordCount's errors (the cursor's
// position and record buffer put back first).
int64_t VLMVisibleRecordsUpTo(TVLMCursor* Cursor, int64_t Limit);

// Mixed into a cursor class that offers its search state.
class TVLMSearchCursorState {
 public:
  virtual ~TVLMSearchCursorState() = default;
  TVLMCursorSearchState SearchState;
};

// The cursor's search state, or nil for a cursor that offers none. It is asked for on every
// move of a cursor: the cross-cast is made once per cursor class (per thread), and its result
// for that class (where the state lies in such an object, or that there is none) reused.
inline TVLMCursorSearchState* VLMCursorSearchState(TVLMCursor* Cursor) {
  if (Cursor == nullptr) return nullptr;
  struct TLastClass {
    const std::type_info* Class = nullptr;
    bool HasState = false;
    std::ptrdiff_t Offset = 0;  // of the state from the cursor's address
  };
  static thread_local TLastClass last;
  const std::type_info* cursorClass = &typeid(*Cursor);
  if (cursorClass != last.Class) {
    auto* holder = dynamic_cast<TVLMSearchCursorState*>(Cursor);
    last.HasState = holder != nullptr;
    if (holder != nullptr)
      last.Offset = reinterpret_cast<const char*>(&holder->SearchState) -
                    reinterpret_cast<const char*>(Cursor);
    last.Class = cursorClass;
  }
  if (!last.HasState) return nullptr;
  return reinterpret_cast<TVLMCursorSearchState*>(reinterpret_cast<char*>(Cursor) + last.Offset);
}
