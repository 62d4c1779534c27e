// TVLMTableSearch: the searches of one table data object (VLMTableData.h), as a collaborator of
// its own. Every search (a restricted cursor's next or prior record, Locate, FindKey, the fill
// of a record bitmap) becomes a list of scan search conditions (VLMContainersScan.h), which is
// merged per index, checked for contradictions, freed of duplicates, and then drives one of
// four scans. What a search needs of a cursor beyond TVLMCursor (its record bitmap, range
// bounds' field counts and exclusive flags, record-filter function, key buffer, ...) comes from
// TVLMCursorSearchState (VLMScan.h); a cursor without one searches with its defaults.
//
// The table data keeps its search operations (FindRecord, GetRecordBuffer and IsRecordExists,
// which engines override, and Locate, FindKey, InternalGetRecordBuffer, the bitmap upkeep and
// the condition operations the tests drive) and forwards them here; the object is made for one
// call on the stack and holds nothing but the table. The scans go through the table's virtual
// operations (OpenSearchIndex, FindRecord, GetRecordBuffer, InternalGetRecordCount,
// CompareRecordID, the record manager), so an engine's own versions take part. All of these run
// under the table lock (taken by the entry points FindRecord, GetRecordBuffer, Locate, FindKey
// and BuildCursorRecordBitmap).
//
// Search conditions and scan choice: VLMTableSearchConditions.cpp (with the merge rule);
// scans, reads, Locate, FindKey and the bitmap upkeep: VLMTableSearchScans.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMRecords.h"

class TVLMCursor;
class TVLMExpression;
class TVLMIndexPosition;
class TVLMRecordBitmap;

class TVLMTableSearch {
 public:
  using TRecordFilterFunction = TVLMTableData::TRecordFilterFunction;

  // Table must outlive the object.
  explicit TVLMTableSearch(TVLMTableData& Table) : FTable(Table) {}
  TVLMTableSearch(const TVLMTableSearch&) = delete;
  TVLMTableSearch& operator=(const TVLMTableSearch&) = delete;

  // ---- Search conditions and scan choice (VLMTableSearchConditions.cpp) ----
  // Fills the empty list Conditions: a copy of Condition (may be nil), Expression (may be nil),
  // the cursor's filters, its range bounds, and the DISTINCT bound beyond its current record.
  void PrepareConditions(TVLMCursor* Cursor, TVLMScanSearchConditionArray& Conditions,
                         const TVLMScanSearchCondition* Condition, TVLMExpression* Expression,
                         bool Forward);
  // Replaces Conditions by the index conditions merged per index (groups in order of first
  // appearance, duplicates removed), then the expression conditions. NoRecords is set (and the
  // list left as it was) when no record can satisfy the list.
  void OptimizeSearchConditions(TVLMScanSearchConditionArray& Conditions, bool& NoRecords);
  // The pairwise rule: Incompatible when the two cannot hold together; Merged when First now
  // stands for both. Keys compare through First's index over the smaller field count.
  // Failure: 20058 when First's index cannot be opened.
  void MergeAndCheckSearchConditionsCompatibility(TVLMScanSearchCondition& First,
                                                  TVLMScanSearchCondition& Second,
                                                  bool& Incompatible, bool& Merged);
  bool IsEqualConditions(const TVLMScanSearchCondition& First,
                         const TVLMScanSearchCondition& Second);
  // Of each group of equal conditions the last one stays.
  void RemoveDuplicateConditions(TVLMScanSearchConditionArray& Conditions);
  // Unique definition, or an auto-increment first column.
  bool IsIndexUnique(int32_t IndexID);
  // The columns a range bound of the index IndexID compares: FieldCount, or every column of
  // the index for a count of 0 or less (also when the index is unknown: 0 stays 0).
  int32_t RangeKeyFieldCount(int32_t IndexID, int32_t FieldCount);
  // StartCondNo / EndCondNo: the positions of the one or two conditions that drive an index
  // scan (ordered so that the scan starts at the bound that comes first in its direction), or
  // -1. Two conditions drive a scan together only when they bound one index from opposite
  // sides (a lower and an upper bound). The heuristics take a unique equality, else the only
  // index condition or the two ends of one range when they lie on the current index; the last
  // resort (any index) takes the first index condition with the first such partner that
  // follows it. Failure: 20058 / 20059 when a candidate's index cannot be opened; EIntOverflow on
  // the range-count arithmetic.
  void ChooseScanConditions(int32_t SessionID, TVLMScanSearchConditionArray& Conditions,
                            int32_t CurrentIndexID, const TVLMRecordID& StartRecordID, bool Forward,
                            int32_t& StartCondNo, int32_t& EndCondNo);
  bool ChooseScanConditionsByHeuristsics(TVLMScanSearchConditionArray& Conditions,
                                         int32_t CurrentIndexID, int32_t& StartCondNo,
                                         int32_t& EndCondNo);
  bool ChooseScanConditionsWithMinRangeRecordCount(int32_t SessionID,
                                                   TVLMScanSearchConditionArray& Conditions,
                                                   int32_t CurrentIndexID,
                                                   const TVLMRecordID& StartRecordID,
                                                   int32_t& StartCondNo, int32_t& EndCondNo);
  bool ChooseScanConditionsByAnyIndex(TVLMScanSearchConditionArray& Conditions,
                                      int32_t& StartCondNo, int32_t& EndCondNo);
  // The record's key against the condition's key through the condition's index.
  bool IsRecordMatchCondition(const TVLMScanSearchCondition& Condition,
                              const uint8_t* RecordBuffer);
  // Every condition but StartCondNo and EndCondNo, then FilterFunction (may be nil).
  bool IsRecordMatchConditions(TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
                               int32_t EndCondNo, TRecordFilterFunction FilterFunction,
                               void* FilterData, const uint8_t* RecordBuffer);
  bool IsRecordMatchConditionsExists(TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
                                     TRecordFilterFunction FilterFunction, int32_t EndCondNo);

  // ---- Scans and reads (VLMTableSearchScans.cpp) ----
  // Runs the scan that StartCondNo and the cursor's order call for. Failure: 10382 for a
  // StartCondNo beyond the list; with a cursor ordered by another index than the condition's,
  // ErrorLCannotFindRecordPositionInIndex when that index lacks a record: 10386 the cursor's
  // record, 10387 the cursor's record cannot be read, 10414 a hit while filling a bitmap, 10415
  // a hit otherwise; 10432 when an index walk does not end (a damaged index).
  bool FindRecordByScan(int32_t SessionID, TVLMScanSearchConditionArray& Conditions,
                        int32_t StartCondNo, int32_t EndCondNo, int32_t CurrentIndexID,
                        TRecordFilterFunction FilterFunction, void* FilterData,
                        const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
                        TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool KeepIndexOrder,
                        bool FirstMatch);
  bool FindRecordByScanWithoutCondition(
      int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
      int32_t EndCondNo, int32_t CurrentIndexID, TRecordFilterFunction FilterFunction,
      void* FilterData, const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
      TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool KeepIndexOrder, bool FirstMatch);
  bool FindRecordByScanWithConditionAndConditionIndex(
      int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
      int32_t EndCondNo, int32_t CurrentIndexID, TRecordFilterFunction FilterFunction,
      void* FilterData, const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
      TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool KeepIndexOrder, bool FirstMatch);
  bool FindRecordByScanWithConditionAndWihtoutCurrentIndex(
      int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
      int32_t EndCondNo, int32_t CurrentIndexID, TRecordFilterFunction FilterFunction,
      void* FilterData, const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
      TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool KeepIndexOrder, bool FirstMatch);
  bool FindRecordByScanWithConditionAndNonConditionIndex(
      int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
      int32_t EndCondNo, int32_t CurrentIndexID, TRecordFilterFunction FilterFunction,
      void* FilterData, const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
      TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool KeepIndexOrder, bool FirstMatch);
  // Sorts RecordIDs together with Positions (one per record) into the order of the index.
  void SortRecordIDByIndex(std::vector<TVLMRecordID>& RecordIDs,
                           std::vector<std::unique_ptr<TVLMIndexPosition>>& Positions,
                           int32_t IndexID);
  // One record through the index of the info (next or prior) or the record manager.
  // Failure: 10015 without record manager, 10380 when the info's index cannot be opened, 10016
  // without record buffer in the info.
  void InternalGetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo);
  // InternalGetRecordBuffer for a caller that holds the table data object's lock: a read the
  // record manager answers (storage order, or the current record) goes through its
  // GetRecordBufferUnderTableLock, which an engine may answer without a lock of its own (a
  // filtered scan reads every record of the table). The same failures.
  void InternalGetRecordBufferUnderTableLock(int32_t SessionID, TVLMNavigationInfo& NavigationInfo);
  TVLMGetRecordResult InternalFindOrGetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode Mode,
                                                    TVLMRecordBitmap* Bitmap);
  // The move of InternalFindOrGetRecordBuffer (next or prior, the cursor on a record of an
  // unrestricted view, in the order of an index) when the index answers it without the current
  // record's key (TVLMIndex::StepWithoutKey): true with Result, and the cursor moved as that
  // would move it; false with nothing done. Without ReadRecord only the cursor's record ID
  // moves: the record reached is not read into its buffer.
  // Requires: the table's records change only with its index pages
  // (TVLMTableData::RecordsChangeWithIndexPages), so that the current record is there to be
  // stepped from while the index remembers it, and the record an entry names is there; the
  // caller holds the table's lock; SessionID is the cursor's session (SessionIDOr of the table's).
  bool StepWithoutKey(TVLMCursor* Cursor, TVLMGetRecordMode Mode, int32_t SessionID,
                      TVLMGetRecordResult& Result, bool ReadRecord = true);
  // The filtered walk's move (VLMScan.h): true with Result when the cursor is in the mode and
  // the move is one the walk makes (next, or the current record of a walk under way), the
  // cursor moved as its bitmap would have moved it; false with nothing done otherwise.
  // Requires: the caller holds the table's lock.
  bool FilteredWalkStep(TVLMCursor* Cursor, TVLMGetRecordMode Mode, TVLMGetRecordResult& Result);
  // Whether the bitmap's fill for the cursor reads the whole table in storage order and tests
  // the cursor's filters on each record: no filter lends a comparison to an index.
  bool FillsWithoutCondition(TVLMCursor* Cursor);
  // To be called by whoever binds a cursor's filter expression to a record buffer
  // (AssignCursorBuffer) outside the table search's own scans: a filtered walk then binds its
  // filter again before its next test.
  static void NoteFiltersBound();
  // Make the found record current; a failure leaves the cursor where it was. Locate reads the
  // record; FindKey does not. Failure: 11375 for a nil Expression.
  bool Locate(TVLMCursor* Cursor, TVLMExpression* Expression);
  bool FindKey(TVLMCursor* Cursor, TVLMSearchCondition SearchCondition);
  // Keep the cursor's record bitmap up to date after the cursor wrote its current record.
  void UpdateRecordBitmapAfterInsertRecord(TVLMCursor* Cursor, const void* SavedPosition);
  void UpdateRecordBitmapAfterUpdateRecord(TVLMCursor* Cursor);
  // Puts the cursor's current record into its bitmap at its place in the cursor's order.
  void ShowRecord(TVLMCursor* Cursor);

  // The navigation request of the cursor's move, and the cursor placed by its answer (on the
  // record found, or before the first / after the last); the answer is returned as it came.
  static TVLMNavigationInfo CursorMove(const TVLMCursor* Cursor, TVLMGetRecordMode Mode);
  static TVLMGetRecordResult PlaceCursor(TVLMCursor* Cursor, const TVLMNavigationInfo& Info);

 private:
  // PlaceCursor, and grrError for a record the cursor's view does not show.
  TVLMGetRecordResult TakeCursorMove(TVLMCursor* Cursor, const TVLMNavigationInfo& Info);

  TVLMTableData& FTable;
};
