// TVLMVisibleRecords: the records a cursor sees, as a collaborator of its table data object
// (VLMTableData.h). The table data keeps the operations (DeleteVisibleRecords,
// UpdateVisibleRecords, GetRecordCount, SetRecNo, GetRecNo, IsRecordVisible, IsRecordInRange,
// BuildCursorRecordBitmap: engines override the virtual ones and call the base) and forwards
// their base bodies here; the object is made for one call on the stack and holds nothing but
// the table. Bulk writes and counts: VLMVisibleRecords.cpp; the visibility test and the fill of
// a cursor's record bitmap: VLMVisibleRecordsBitmap.cpp.
//
// The visible set. A cursor whose view is restricted (a range, filters or DISTINCT) sees the
// records of its record bitmap, which is built first when it is not active; a bitmap in
// show-on-demand mode stands for the whole table (every record is visible). Any other cursor
// sees the whole table in storage order, whatever state its bitmap was left in. A restricted
// cursor without a bitmap (one that offers no search state) sees the records of the table that
// pass IsRecordVisible.
//
// The bulk operations take the record IDs of the visible set before they change anything and
// then work through that list: deleting or rewriting a record never renumbers the records still
// to come, so each visible record is handled exactly once. They go through the table's
// virtual operations and hooks (InternalGetRecordBuffer, CheckConstraints, the foreign-key
// actions, ApplyBulkRecordIndexChanges, ReleaseStoredBLOBValues), so an engine's own versions
// take part.
//
// Failures: EVLMException with the codes named at each operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/VLMVariant.h"

class TVLMCursor;
class TVLMTableData;

class TVLMVisibleRecords {
 public:
  // Table must outlive the object.
  explicit TVLMVisibleRecords(TVLMTableData& Table) : FTable(Table) {}
  TVLMVisibleRecords(const TVLMVisibleRecords&) = delete;
  TVLMVisibleRecords& operator=(const TVLMVisibleRecords&) = delete;

  // Deletes every visible record, one by one, each with its ON DELETE foreign-key actions (run
  // outside the table's lock); a record whose delete is under way further out is left to it.
  // The deleted records leave the cursor's active bitmap. Failure: 11466 when a listed record
  // cannot be read (or removed); the writes' errors.
  void DeleteVisibleRecords(TVLMCursor* Cursor);
  // Gives every visible record the Values of the fields FieldNames (each record checked with
  // CheckConstraints, foreign keys skipped when Flag), with its ON UPDATE actions. The
  // cursor's old-record buffer holds each record as it was; the previous one comes back.
  // Failure: 11448 for an empty or mismatched value list; 11447 for an unknown field; 11449
  // when a listed record cannot be read (or rewritten).
  void UpdateVisibleRecords(TVLMCursor* Cursor, const std::vector<std::string>& FieldNames,
                            const std::vector<TVLMVariant>& Values, bool Flag);
  // How an engine's bulk delete of the cursor's visible records goes: nothing (no record
  // visible), the whole table at once (every record visible, counted beforehand, and no
  // foreign-key actions on the table), or record by record (DeleteVisibleRecords above). A
  // restricted view's bitmap is built first when inactive. Failure: CountAboveRecordsCode when
  // the bitmap counts more records than the table holds.
  enum class TBulkDelete { Nothing, WholeTable, OneByOne };
  TBulkDelete PlanBulkDelete(TVLMCursor* Cursor, int32_t CountAboveRecordsCode);
  // After the whole table went at once: the cursor's active record bitmap lists nothing.
  void ClearCursorBitmap(TVLMCursor* Cursor);
  // The number of visible records; 1-based record numbers in the cursor's order and view.
  uint64_t GetRecordCount(TVLMCursor* Cursor, bool Flag);
  void SetRecNo(TVLMCursor* Cursor, int64_t RecNo);
  int64_t GetRecNo(TVLMCursor* Cursor);

  // Whether the record in the cursor's record buffer lies in the cursor's range and passes its
  // filters and its record filter.
  bool IsRecordVisible(TVLMCursor* Cursor);
  bool IsRecordInRange(TVLMCursor* Cursor);
  // Fills the cursor's record bitmap with its visible records and activates it; the cursor's
  // record buffer and position are as before afterwards. Nothing happens for a cursor without a
  // bitmap. With DISTINCT over the cursor's index the list keeps the first visible record of
  // each key in index order (a show-on-demand list finds them as the cursor moves).
  void BuildCursorRecordBitmap(TVLMCursor* Cursor);

 private:
  TVLMTableData& FTable;
};
