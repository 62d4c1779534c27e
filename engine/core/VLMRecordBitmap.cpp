#include "engine/core/VLMRecordBitmap.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

TVLMRecordBitmap::TVLMRecordBitmap(TVLMRecordBitmapTable* tableData)
    : FVisibleRecords(0, kInitialMaxAllocBy, kInitialAllocBy), FTableData(tableData) {
  if (FTableData == nullptr) throw EVLMException(10425, ErrorLNilPointer);
  // The list keeps the order as the two flags of its engine.
  const TVLMRecordIDOrder order = FTableData->RecordIDOrder();
  FVisibleRecords.SetIsMemoryEngine(order == rioMemory);
  FVisibleRecords.SetIsTemporaryEngine(order == rioTemporary);
}

void TVLMRecordBitmap::SetActive(bool value) {
  if (!value) {
    FVisibleRecords.SetSize(0);
    FVisibleRecords.SetIsSorted(true);
    FShowOnDemand = false;
    FDistinct = true;
  }
  FActive = value;
}

void TVLMRecordBitmap::PrepareBitmapForActivation() {
  const uint64_t tenth = FTableData->InternalGetRecordCount() / 10;
  constexpr uint64_t kInt32Max = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  int32_t n = static_cast<int32_t>(std::min(tenth, kInt32Max));
  if (n <= 0) n = kSmallTableMaxAllocBy;
  const int32_t step = std::max(n / 100, kMinAllocBy);
  FVisibleRecords.SetAllocBy(step);
  FVisibleRecords.SetMaxAllocBy(std::max(n, step));
}

int64_t TVLMRecordBitmap::GetRecNoByRecordID(const TVLMRecordID& recordID) const {
  const int32_t i = FVisibleRecords.FindRecordByID(recordID);
  return i < 0 ? -1 : int64_t{i} + 1;
}

TVLMRecordID TVLMRecordBitmap::GetRecordIDByRecNo(int64_t recNo) const {
  const int64_t count = GetRecordCount();
  if (recNo < 1 || recNo > count) {
    const int64_t itemNo = recNo == std::numeric_limits<int64_t>::min() ? recNo : recNo - 1;
    throw EVLMException(11326, ErrorLInvalidItemNumber, itemNo, count);
  }
  return FVisibleRecords[static_cast<int32_t>(recNo - 1)];
}

bool TVLMRecordBitmap::IsRecordVisible(const TVLMRecordID& recordID) {
  const bool listed = FVisibleRecords.FindRecordByID(recordID) >= 0;
  if (!FShowOnDemand) return listed;
  if (!listed) {
    // Not listed: the append keeps the list as distinct as it was.
    const bool distinct = FDistinct;
    ShowRecord(recordID);
    FDistinct = distinct;
  }
  return true;
}

namespace {

// Raises `code` with the record's page and item numbers (copied out of the packed record).
[[noreturn]] void RaiseForRecord(int32_t code, const char* message, const TVLMRecordID& recordID) {
  const uint32_t pageNo = recordID.PageNo;
  const uint16_t pageItemNo = recordID.PageItemNo;
  throw EVLMException(code, message, pageNo, pageItemNo);
}

}  // namespace

void TVLMRecordBitmap::ShowRecord(const TVLMRecordID& recordID) {
  if (FVisibleRecords.ItemCount() == 0) {
    FVisibleRecords.Append(recordID);
    FVisibleRecords.SetLastShownRecordID(recordID);
    return;
  }
  if (!FVisibleRecords.IsSorted()) {
    FVisibleRecords.Append(recordID);
    FDistinct = false;  // not searched: it may be listed already
    return;
  }
  const int c = FVisibleRecords.CompareRecordID(recordID, FVisibleRecords.LastShownRecordID());
  // While sorted the last shown ID is the greatest listed one: an equal ID is listed, and a
  // smaller one is found by the binary search.
  if (c == 0 || (c < 0 && FVisibleRecords.FindRecordByID(recordID) >= 0))
    RaiseForRecord(11328, ErrorLDuplicateRecordID, recordID);
  FVisibleRecords.Append(recordID);
  if (c > 0)
    FVisibleRecords.SetLastShownRecordID(recordID);
  else
    FVisibleRecords.SetIsSorted(false);
}

void TVLMRecordBitmap::InsertVisibleRecord(const TVLMRecordID& recordID,
                                           const TVLMRecordID& afterRecordID, bool atStart,
                                           bool append) {
  if (FVisibleRecords.FindRecordByID(recordID) >= 0)
    RaiseForRecord(11328, ErrorLDuplicateRecordID, recordID);
  if (append) {
    FVisibleRecords.Append(recordID);
  } else if (atStart) {
    FVisibleRecords.Insert(0, recordID);
  } else {
    const int32_t after = FVisibleRecords.FindRecordByID(afterRecordID);
    if (after < 0) RaiseForRecord(11332, ErrorLRecordDoesNotExist, afterRecordID);
    FVisibleRecords.Insert(after + 1, recordID);
  }
  FVisibleRecords.SetIsSorted(false);
}

void TVLMRecordBitmap::HideRecord(const TVLMRecordID& recordID) {
  const int32_t i = FVisibleRecords.FindRecordByID(recordID);
  if (i < 0) RaiseForRecord(11327, ErrorLRecordDoesNotExist, recordID);
  FVisibleRecords.Delete(i);
  SyncLastShown();
}

void TVLMRecordBitmap::ClearVisibleRecords() {
  FVisibleRecords.SetSize(0);
  FVisibleRecords.SetIsSorted(true);
  FDistinct = true;
}

namespace {

// One integer per record ID, equal for two IDs exactly when they compare equal in `order`:
// the memory engine orders (and tells apart) by page number alone, the others by both parts.
uint64_t DistinctKey(const TVLMRecordID& id, TVLMRecordIDOrder order) {
  if (order == rioMemory) return id.PageNo;
  return (uint64_t{id.PageNo} << 16) | id.PageItemNo;
}

}  // namespace

void TVLMRecordBitmap::CheckDistinct() {
  const auto items = FVisibleRecords.Items();
  if (FDistinct || items.size() < 2) {
    FDistinct = true;
    return;
  }
  const TVLMRecordIDOrder order = RecordIDOrderFor(FVisibleRecords.IsMemoryEngine(),
                                                   FVisibleRecords.IsTemporaryEngine());
  // One pass through a hash set of the keys (open addressing in a table at most half full; a
  // key is stored plus one, 0 marks a free slot).
  size_t size = 4;
  while (size < 2 * items.size()) size *= 2;
  int32_t shift = 64;
  for (size_t s = size; s > 1; s /= 2) --shift;
  std::vector<uint64_t> slots(size, 0);
  for (const TVLMRecordID& id : items) {
    const uint64_t stored = DistinctKey(id, order) + 1;
    for (size_t i = static_cast<size_t>((stored * 0x9E3779B97F4A7C15ull) >> shift);;
         i = (i + 1) & (size - 1)) {
      if (slots[i] == stored) return;
      if (slots[i] == 0) {
        slots[i] = stored;
        break;
      }
    }
  }
  FDistinct = true;
}

void TVLMRecordBitmap::SyncLastShown() {
  const int32_t count = FVisibleRecords.ItemCount();
  if (FVisibleRecords.IsSorted() && count > 0)
    FVisibleRecords.SetLastShownRecordID(FVisibleRecords[count - 1]);
}

void TVLMRecordBitmap::Sort() {
  FVisibleRecords.Sort();
  // A record listed twice (only an unsorted list can hold one) keeps its first entry.
  int32_t kept = 0;
  for (int32_t i = 0; i < FVisibleRecords.ItemCount(); ++i)
    if (kept == 0 ||
        FVisibleRecords.CompareRecordID(FVisibleRecords[kept - 1], FVisibleRecords[i]) != 0)
      FVisibleRecords[kept++] = FVisibleRecords[i];
  if (kept < FVisibleRecords.ItemCount()) FVisibleRecords.SetSize(kept);
  FDistinct = true;
  SyncLastShown();
}

// A top-down merge sort on a copy: stable, and its indices depend only on the count, never on
// what `compare` answers, so an inconsistent order cannot take it outside the list.
void TVLMRecordBitmap::SortByKey(const TVLMRecordIDCompareFunc& compare) {
  const auto items = FVisibleRecords.Items();
  std::vector<TVLMRecordID> keys(items.begin(), items.end());
  std::vector<TVLMRecordID> scratch(keys.size());
  for (size_t width = 1; width < keys.size(); width *= 2) {
    for (size_t lo = 0; lo < keys.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, keys.size());
      const size_t hi = std::min(lo + 2 * width, keys.size());
      size_t i = lo;
      size_t j = mid;
      size_t k = lo;
      while (i < mid && j < hi)
        scratch[k++] = compare(keys[j], keys[i]) < 0 ? keys[j++] : keys[i++];
      while (i < mid) scratch[k++] = keys[i++];
      while (j < hi) scratch[k++] = keys[j++];
    }
    keys.swap(scratch);
  }
  bool ascending = true;
  for (size_t i = 1; i < keys.size() && ascending; ++i)
    ascending = FVisibleRecords.CompareRecordID(keys[i - 1], keys[i]) < 0;
  std::copy(keys.begin(), keys.end(), items.begin());
  FVisibleRecords.SetIsSorted(ascending);
  SyncLastShown();
}

void TVLMRecordBitmap::GetRecord(TVLMNavigationInfo& info) const {
  if (!FActive) {
    info.GetRecordResult = grrError;
  } else if (FVisibleRecords.ItemCount() == 0) {
    info.GetRecordResult = grrEOF;
  } else if (info.FirstPosition) {
    GetRecordFromFirstPosition(info);
  } else if (info.LastPosition) {
    GetRecordFromLastPosition(info);
  } else {
    GetRecordFromAnyPosition(info);
  }
}

void TVLMRecordBitmap::GetRecordFromFirstPosition(TVLMNavigationInfo& info) const {
  const int32_t count = FVisibleRecords.ItemCount();
  if (count == 0) {
    info.GetRecordResult = grrEOF;
    return;
  }
  switch (info.GetRecordMode) {
    case grmNext:
      info.RecordID = FVisibleRecords[0];
      info.GetRecordResult = grrOK;
      FPositionHint = 0;
      return;
    case grmPrior:
      info.GetRecordResult = grrBOF;
      return;
    default:
      info.GetRecordResult = grrError;
  }
}

void TVLMRecordBitmap::GetRecordFromLastPosition(TVLMNavigationInfo& info) const {
  const int32_t count = FVisibleRecords.ItemCount();
  if (count == 0) {
    info.GetRecordResult = grrEOF;
    return;
  }
  switch (info.GetRecordMode) {
    case grmNext:
      info.GetRecordResult = grrEOF;
      return;
    case grmPrior:
      info.RecordID = FVisibleRecords[count - 1];
      info.GetRecordResult = grrOK;
      FPositionHint = count - 1;
      return;
    default:
      info.GetRecordResult = grrError;
  }
}

void TVLMRecordBitmap::GetRecordFromAnyPosition(TVLMNavigationInfo& info) const {
  const int32_t count = FVisibleRecords.ItemCount();
  if (count == 0) {
    info.GetRecordResult = grrEOF;
    return;
  }
  const int32_t i = PositionOf(info.RecordID);
  if (i < 0) {
    info.GetRecordResult = grrError;
    return;
  }
  switch (info.GetRecordMode) {
    case grmCurrent:
      info.GetRecordResult = grrOK;
      FPositionHint = i;
      return;
    case grmNext:
      if (i == count - 1) {
        info.GetRecordResult = grrEOF;
      } else {
        info.RecordID = FVisibleRecords[i + 1];
        info.GetRecordResult = grrOK;
        FPositionHint = i + 1;
      }
      return;
    case grmPrior:
      if (i == 0) {
        info.GetRecordResult = grrBOF;
      } else {
        info.RecordID = FVisibleRecords[i - 1];
        info.GetRecordResult = grrOK;
        FPositionHint = i - 1;
      }
      return;
    default:
      info.GetRecordResult = grrError;
  }
}

int32_t TVLMRecordBitmap::PositionOf(const TVLMRecordID& id) const {
  const TVLMRecordIDArray& list = FVisibleRecords;
  const int32_t count = list.ItemCount();
  const int32_t hint = FPositionHint;
  // Only where the search would be a binary search: it finds an item that compares equal in
  // the table's record-ID order, and when the hint's item is the only one (its neighbours
  // differ) that is the hint. (A linear search, in an unsorted list that may hold a record
  // twice, finds the first; it is left to do so.)
  if (hint >= 0 && hint < count && list.IsSorted() &&
      count > TVLMRecordIDArray::kLinearSearchLimit && list.CompareRecordID(list[hint], id) == 0 &&
      (hint == 0 || list.CompareRecordID(list[hint - 1], id) != 0) &&
      (hint == count - 1 || list.CompareRecordID(list[hint + 1], id) != 0))
    return hint;
  // Where the search goes item by item and the list holds each record once, the hint's item,
  // when it is the record, is the record's only place.
  if (hint >= 0 && hint < count && FDistinct &&
      !(list.IsSorted() && count > TVLMRecordIDArray::kLinearSearchLimit) && list[hint] == id)
    return hint;
  return list.FindRecordByID(id);
}

bool TVLMRecordBitmap::CheckInvariants() const {
  if (!FVisibleRecords.IsSorted()) return true;
  const auto items = FVisibleRecords.Items();
  for (size_t i = 1; i < items.size(); ++i)
    if (FVisibleRecords.CompareRecordID(items[i - 1], items[i]) >= 0) return false;
  return items.empty() || items.back() == FVisibleRecords.LastShownRecordID();
}
