#include "engine/foundation/VLMContainersRecordID.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

TVLMRecordIDArray::TVLMRecordIDArray(int32_t size, int32_t maxAllocBy, int32_t allocBy)
    : TVLMGrowableArray<TVLMRecordID>(size, maxAllocBy, allocBy, TVLMArrayErrorCodes{11903, 11904, 11905}) {}

int TVLMRecordIDArray::CompareRecordID(const TVLMRecordID& a, const TVLMRecordID& b) const {
  return ::CompareRecordID(a, b, RecordIDOrderFor(FIsMemoryEngine, FIsTemporaryEngine));
}

namespace {

// The disk and temporary orders are total orders on the 6 bytes of an ID, each the order of one
// 48-bit number: sorting the numbers sorts the IDs, and equal numbers are equal IDs.
uint64_t OrderNumber(const TVLMRecordID& id, TVLMRecordIDOrder order) {
  if (order == rioTemporary) return (uint64_t{id.PageItemNo} << 32) | id.PageNo;
  // PageNo as a signed int32: the sign bit flipped orders it as an unsigned number.
  return (uint64_t{id.PageNo ^ 0x80000000u} << 16) | id.PageItemNo;
}

TVLMRecordID FromOrderNumber(uint64_t number, TVLMRecordIDOrder order) {
  if (order == rioTemporary)
    return TVLMRecordID{static_cast<uint32_t>(number), static_cast<uint16_t>(number >> 32)};
  return TVLMRecordID{static_cast<uint32_t>(number >> 16) ^ 0x80000000u,
                      static_cast<uint16_t>(number)};
}

}  // namespace

void TVLMRecordIDArray::Sort() {
  const int32_t count = ItemCount();
  const TVLMRecordIDOrder order = RecordIDOrderFor(FIsMemoryEngine, FIsTemporaryEngine);
  if (count > 1 && order == rioMemory) {
    // Not a total order on IDs (the item number does not count): the quick sort's own
    // arrangement of equal page numbers stays as it always was.
    QuickSort(0, count - 1);
  } else if (count > 1) {
    auto& self = *this;
    std::vector<uint64_t> numbers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      numbers[static_cast<size_t>(i)] = OrderNumber(self[i], order);
    if (!std::is_sorted(numbers.begin(), numbers.end())) {
      std::sort(numbers.begin(), numbers.end());
      for (int32_t i = 0; i < count; ++i)
        self[i] = FromOrderNumber(numbers[static_cast<size_t>(i)], order);
    }
  }
  FIsSorted = true;
}

// Hoare partition around the middle item; recursion on the smaller part keeps the depth
// logarithmic.
void TVLMRecordIDArray::QuickSort(int32_t lo, int32_t hi) {
  auto& self = *this;
  while (lo < hi) {
    int32_t i = lo;
    int32_t j = hi;
    const TVLMRecordID pivot = self[lo + (hi - lo) / 2];
    while (i <= j) {
      while (CompareRecordID(self[i], pivot) < 0) ++i;
      while (CompareRecordID(self[j], pivot) > 0) --j;
      if (i <= j) {
        if (i < 0 || j < 0 || i >= ItemCount() || j >= ItemCount())
          throw EVLMException(11329, ErrorLErrorSoringRecordsByID, hi, lo, j, i, ItemCount());
        std::swap(self[i], self[j]);
        ++i;
        --j;
      }
    }
    if (j - lo < hi - i) {
      QuickSort(lo, j);
      lo = i;
    } else {
      QuickSort(i, hi);
      hi = j;
    }
  }
}

int32_t TVLMRecordIDArray::FindRecordByIDSorted(const TVLMRecordID& id) const {
  int32_t lo = 0;
  int32_t hi = ItemCount() - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = CompareRecordID((*this)[mid], id);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

int32_t TVLMRecordIDArray::FindRecordByID(const TVLMRecordID& id) const {
  if (FIsSorted && ItemCount() > kLinearSearchLimit) return FindRecordByIDSorted(id);
  const auto items = Items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == id) return static_cast<int32_t>(i);
  return -1;
}
