// TVLMRecordBitmap: the records one cursor may see when its view is restricted (a filter, a
// range or DISTINCT), as a list of record IDs in the order in which the cursor walks them.
// Despite its name it holds record IDs, not bits. Record numbers are 1-based positions in the
// list.
//
// The table data object fills the list by a search (each visible record through ShowRecord),
// then activates it; the cursor moves (GetRecord), counts and numbers records through it; the
// write paths keep it up to date (ShowRecord, InsertVisibleRecord, HideRecord). One bitmap
// belongs to one cursor and is used under its table data object's lock; it takes no lock of
// its own.
//
// States:
//   inactive: after construction and SetActive(false): the list is empty and sorted, show on
//             demand off. A fill shows records while the bitmap is inactive.
//   active:   SetActive(true): the list is complete and used for navigation.
//   show on demand (set by the fill of a disk table without condition or filter): every record
//             counts as visible and joins the list the first time IsRecordVisible asks about
//             it. Activation keeps this mode; deactivation ends it. Navigation, counts and
//             record numbers cover only the records listed so far.
//
// Sorted flag: while the list's IsSorted flag is set, its items are strictly ascending in the
// record-ID order of the table's engine kind and the array's last shown record ID is the last
// item, so lookups by ID are binary searches and ShowRecord can append in order with one
// comparison. Showing in ascending order keeps the flag; showing an ID below the last one,
// InsertVisibleRecord, and SortByKey into another order clear it; Sort sets it.
//
// Walking: GetRecord remembers the position of the record it answered (a mutable hint, no
// state of the list). A walk asks next for that very record: where the lookup would be a binary
// search, the hint's position is taken instead once its item is checked to be the only one that
// compares equal to the record, so the answer is the search's. An unsorted list (a range or a
// filter walked in index order) is searched item by item, which finds a record's first place:
// there the hint is taken while the list is known to hold no record twice (the distinct flag,
// below), so that a walk of n records costs n steps, not n * n / 2. Any other record is
// searched for. The hint is only ever checked against the list, so no change of the list needs
// to reset it.
//
// Distinct flag: set while the list is known to hold no record twice. An empty list, a sorted
// one, and one that only the checked operations (InsertVisibleRecord, HideRecord, Sort,
// SortByKey) changed keep it; an unchecked append to an unsorted list (ShowRecord) clears it,
// and CheckDistinct (the fill's last step) sets it again when it finds no record listed twice.
//
// Failures raise EVLMException and leave the list as it was:
//   10425 ErrorLNilPointer: construction without table data;
//   11326 ErrorLInvalidItemNumber: GetRecordIDByRecNo outside 1 .. count (RecNo - 1, count);
//   11327 ErrorLRecordDoesNotExist: HideRecord of a record not listed (page, item);
//   11328 ErrorLDuplicateRecordID: showing or inserting a record that is listed (page, item);
//   11332 ErrorLRecordDoesNotExist: InsertVisibleRecord after a record not listed (its page,
//         item);
//   11329 ErrorLErrorSoringRecordsByID from the array's Sort.
// A list never holds more than INT32_MAX records: growing past it raises the checked-arithmetic
// overflow error.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/VLMNavigationInfo.h"
#include "engine/foundation/VLMContainersRecordID.h"
#include "engine/foundation/VLMRecords.h"

// What a record bitmap asks of its table; the table data object (TVLMTableData) answers it.
// The bitmap does not own it; it must outlive the bitmap.
class TVLMRecordBitmapTable {
 public:
  TVLMRecordBitmapTable() = default;
  virtual ~TVLMRecordBitmapTable() = default;
  TVLMRecordBitmapTable(const TVLMRecordBitmapTable&) = delete;
  TVLMRecordBitmapTable& operator=(const TVLMRecordBitmapTable&) = delete;

  // The record-ID order of the table's engine (VLMRecords.h): read once, when the bitmap is
  // created.
  virtual TVLMRecordIDOrder RecordIDOrder() const = 0;
  // The number of records in the table.
  virtual uint64_t InternalGetRecordCount() = 0;
};

// An order of record IDs chosen by the caller, such as the walking order of an index: negative,
// zero or positive as `a` comes before, with or after `b`. It may raise; it must not change the
// bitmap it sorts.
using TVLMRecordIDCompareFunc = std::function<int(const TVLMRecordID& a, const TVLMRecordID& b)>;

class TVLMRecordBitmap {
 public:
  // Growth of the list at creation (before PrepareBitmapForActivation sizes it for a fill).
  static constexpr int32_t kInitialMaxAllocBy = 100;
  static constexpr int32_t kInitialAllocBy = 10;
  // PrepareBitmapForActivation: the cap of the growth step when the table has fewer than 10
  // records, and the smallest growth step.
  static constexpr int32_t kSmallTableMaxAllocBy = 1000;
  static constexpr int32_t kMinAllocBy = 10;

  // An empty, inactive, sorted list in the record-ID order of `tableData`'s engine kind.
  // Failure: 10425 when `tableData` is null.
  explicit TVLMRecordBitmap(TVLMRecordBitmapTable* tableData);
  TVLMRecordBitmap(const TVLMRecordBitmap&) = delete;
  TVLMRecordBitmap& operator=(const TVLMRecordBitmap&) = delete;

  TVLMRecordBitmapTable* TableData() const { return FTableData; }

  bool Active() const { return FActive; }
  // Active := value. Deactivation also empties the list, flags it sorted and ends show on
  // demand; activation keeps show on demand as the fill left it.
  void SetActive(bool value);
  // Whether the cursor walks an index order (set by the filler, kept for it).
  bool Indexed() const { return FIndexed; }
  void SetIndexed(bool value) { FIndexed = value; }
  bool ShowOnDemand() const { return FShowOnDemand; }
  void SetShowOnDemand(bool value) { FShowOnDemand = value; }

  // Sizes the list's growth before a fill from the table's record count: n := count / 10
  // (at most INT32_MAX; 0 gives kSmallTableMaxAllocBy); AllocBy := max(n / 100, kMinAllocBy);
  // MaxAllocBy := max(n, AllocBy).
  void PrepareBitmapForActivation();

  // The number of listed records.
  int64_t GetRecordCount() const { return FVisibleRecords.ItemCount(); }
  // The 1-based position of `recordID`, or -1 when it is not listed.
  int64_t GetRecNoByRecordID(const TVLMRecordID& recordID) const;
  // The record at 1-based position `recNo`. Failure: 11326 when recNo is outside 1 .. count
  // (0 and negative numbers included).
  TVLMRecordID GetRecordIDByRecNo(int64_t recNo) const;

  // Whether `recordID` is listed. In show-on-demand mode every record is visible: one not yet
  // listed is shown (appended), and the answer is true.
  bool IsRecordVisible(const TVLMRecordID& recordID);
  // Appends `recordID` at the end of the list (see the sorted flag above). Failure: 11328 when
  // the list is sorted and already holds it (an unsorted list is not searched: its filler shows
  // each record once).
  void ShowRecord(const TVLMRecordID& recordID);
  // Puts a record the cursor has just written into the list: with `append` at the end, else
  // with `atStart` first, else right after `afterRecordID`. Clears the sorted flag. Failures:
  // 11328 when `recordID` is listed already; 11332 when `afterRecordID` is needed and not
  // listed.
  void InsertVisibleRecord(const TVLMRecordID& recordID, const TVLMRecordID& afterRecordID,
                           bool atStart, bool append);
  // Removes `recordID` from the list. Failure: 11327 when it is not listed.
  void HideRecord(const TVLMRecordID& recordID);
  // Empties the list and flags it sorted.
  void ClearVisibleRecords();

  // Whether the list is known to hold no record twice (see the distinct flag above).
  bool Distinct() const { return FDistinct; }
  // Looks at the whole list (a hash set of its records, one pass) and sets the distinct flag
  // when no record is listed twice.
  void CheckDistinct();

  // Puts the list into record-ID order and flags it sorted; a record listed more than once
  // (which only an unsorted list can hold) is listed once afterwards.
  void Sort();
  // Puts the list into the order of `compare`; records that compare equal keep their order
  // (a stable sort that stays within the list whatever `compare` answers). The list is flagged
  // sorted only when the result is strictly ascending in record-ID order. When `compare`
  // raises, the exception passes and the list is as it was.
  void SortByKey(const TVLMRecordIDCompareFunc& compare);

  // Navigation: sets info.GetRecordResult and, on grrOK only, info.RecordID; reads no other
  // field than GetRecordMode, RecordID, FirstPosition and LastPosition, and changes none else.
  //   inactive: grrError; empty list: grrEOF; FirstPosition set: from before the first record;
  //   else LastPosition set: from after the last; else from info.RecordID:
  //   start            grmCurrent   grmNext                        grmPrior
  //   first position   grrError     grrOK, the first record        grrBOF
  //   last position    grrError     grrEOF                         grrOK, the last record
  //   a listed record  grrOK, it    grrEOF at the last, else the   grrBOF at the first, else
  //                                 following record               the preceding record
  //   not listed       grrError     grrError                       grrError
  // A mode outside the enumeration answers grrError.
  void GetRecord(TVLMNavigationInfo& info) const;
  // The three starts of GetRecord, for any activation state; an empty list answers grrEOF.
  void GetRecordFromFirstPosition(TVLMNavigationInfo& info) const;
  void GetRecordFromLastPosition(TVLMNavigationInfo& info) const;
  void GetRecordFromAnyPosition(TVLMNavigationInfo& info) const;

  // The list, for reading (its sorted flag, growth steps and order flags included).
  const TVLMRecordIDArray& VisibleRecords() const { return FVisibleRecords; }

  // The sorted-flag invariant above.
  bool CheckInvariants() const;

 private:
  // After a change that may have moved the last item: re-establishes the last shown ID.
  void SyncLastShown();
  // The position of `id` in the list, or -1 (the hint first, see Walking).
  int32_t PositionOf(const TVLMRecordID& id) const;

  TVLMRecordIDArray FVisibleRecords;
  TVLMRecordBitmapTable* FTableData;  // not owned
  bool FActive = false;
  bool FIndexed = false;
  bool FShowOnDemand = false;
  mutable int32_t FPositionHint = -1;  // the position GetRecord answered last
  bool FDistinct = true;               // no record is listed twice (see above)
};
