#include "engine/foundation/VLMContainersRecordID.h"

#include <utility>

TVLMRecordIDArray::TVLMRecordIDArray(int32_t size, int32_t maxAllocBy, int32_t allocBy)
    : TVLMGrowableArray<TVLMRecordID>(size, maxAllocBy, allocBy, TVLMArrayErrorCodes{11903, 11904, 11905}) {}

int TVLMRecordIDArray::CompareRecordID(const TVLMRecordID& a, const TVLMRecordID& b) const {
  return ::CompareRecordID(a, b, RecordIDOrderFor(FIsMemoryEngine, FIsTemporaryEngine));
}

void TVLMRecordIDArray::Sort() {
  if (ItemCount() > 1) QuickSort(0, ItemCount() - 1);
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
