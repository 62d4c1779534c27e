// TVLMRecordIDArray: a growable array of record IDs with the order of one engine kind and a
// search that is binary while the array is known to be sorted.
//
// The array follows the shared growth rule (VLMContainersGrowth.h). IsSorted starts true and is
// kept by the owner: Append, Insert and Delete leave it unchanged; Sort sets it.
// The last shown record ID is kept for the record bitmap, which appends in ascending order.
//
// Failures (EVLMException):
//   11903 Insert with a negative index; 11904 Delete with an index outside the items;
//   11905 SetSize with a negative count (all three ErrorLInvalidItemNumber);
//   11329 ErrorLErrorSoringRecordsByID when Sort's indices leave the array.
#pragma once

#include <cstdint>

#include "engine/foundation/VLMContainersGrowth.h"
#include "engine/foundation/VLMRecords.h"

class TVLMRecordIDArray : public TVLMGrowableArray<TVLMRecordID> {
 public:
  // The largest item count that is searched linearly even when the array is sorted.
  static constexpr int32_t kLinearSearchLimit = 10;

  // Both steps start at `allocBy`; then SetSize(size). Disk order until the flags are set.
  TVLMRecordIDArray(int32_t size, int32_t maxAllocBy, int32_t allocBy);

  bool IsSorted() const { return FIsSorted; }
  void SetIsSorted(bool value) { FIsSorted = value; }
  bool IsMemoryEngine() const { return FIsMemoryEngine; }
  void SetIsMemoryEngine(bool value) { FIsMemoryEngine = value; }
  bool IsTemporaryEngine() const { return FIsTemporaryEngine; }
  void SetIsTemporaryEngine(bool value) { FIsTemporaryEngine = value; }
  const TVLMRecordID& LastShownRecordID() const { return FLastShownRecordID; }
  void SetLastShownRecordID(const TVLMRecordID& id) { FLastShownRecordID = id; }

  // -1, 0 or 1 in the order of this array's engine kind (VLMRecords.h).
  int CompareRecordID(const TVLMRecordID& a, const TVLMRecordID& b) const;

  // Sorts in this array's order, then IsSorted := true. The disk and temporary orders sort
  // the IDs as 48-bit numbers (an array already in order is left as it is); the memory order,
  // which ties IDs of one page number, by the quick sort.
  void Sort();

  // The index of `id`, or -1: the binary search when IsSorted and more than
  // kLinearSearchLimit items, otherwise a linear search for equal PageNo and PageItemNo.
  int32_t FindRecordByID(const TVLMRecordID& id) const;
  // Binary search in this array's order. Requires: the items are sorted in that order.
  int32_t FindRecordByIDSorted(const TVLMRecordID& id) const;

 private:
  void QuickSort(int32_t lo, int32_t hi);

  bool FIsSorted = true;
  bool FIsMemoryEngine = false;
  bool FIsTemporaryEngine = false;
  TVLMRecordID FLastShownRecordID{0, 0};
};
