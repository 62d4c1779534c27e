/*
 * Implements the sorted int-to-pointer map and a plain pointer list. The map keeps keys ascending
 * in FKeys up to FItemCount, with each value at the same index in FValues. Every lookup starts
 * from lower_bound in FindPositionForInsert. Insert and Delete shift both arrays and resize
 * through SetSize, which asks the growth rule for a capacity. The pointer list is a vector whose
 * index checks raise EListError.
 */
#include "engine/foundation/VLMContainersSorted.h"

#include <algorithm>

#include "platform/Format.h"
#include "platform/SysUtils.h"

TVLMSortedPtrArray::TVLMSortedPtrArray(int32_t size) { SetSize(size); }

void TVLMSortedPtrArray::SetSize(int32_t n) {
  if (n < 0) throw EVLMException(11908, ErrorLInvalidItemNumber, n, FItemCount);
  // Storage is refitted only when the rule's capacity differs from the current one; both arrays
  // are passed together so that they stay parallel.
  const int32_t capacity = FRule.NewCapacity(AllocatedItemCount(), FItemCount, n);
  if (capacity != AllocatedItemCount()) FitStorage(static_cast<size_t>(capacity), FKeys, FValues);
  // Newly counted slots are zeroed, because capacity kept after a shrink can still hold old pairs
  // from earlier deletes.
  for (int32_t i = FItemCount; i < n; ++i) {
    FKeys[static_cast<size_t>(i)] = 0;
    FValues[static_cast<size_t>(i)] = 0;
  }
  FItemCount = n;
}

int32_t TVLMSortedPtrArray::FindPositionForInsert(int32_t key) const {
  const auto end = FKeys.begin() + FItemCount;
  // lower_bound gives the first key not below key. With keys 3, 5, 5, 7, key 5 gives 1 and key 6
  // gives 3.
  return static_cast<int32_t>(std::lower_bound(FKeys.begin(), end, key) - FKeys.begin());
}

int32_t TVLMSortedPtrArray::FindPosition(int32_t key) const {
  const int32_t i = FindPositionForInsert(key);
  // The key is present only if the insertion position holds it. With keys 3, 5, 7, key 4 gives
  // position 1, where the key is 5, so the result is -1.
  return i < FItemCount && FKeys[static_cast<size_t>(i)] == key ? i : -1;
}

intptr_t TVLMSortedPtrArray::Find(int32_t key) const {
  const int32_t i = FindPosition(key);
  // A stored value of -1 looks the same as a miss; FindPosition tells the two apart.
  return i < 0 ? -1 : FValues[static_cast<size_t>(i)];
}

void TVLMSortedPtrArray::InsertByPosition(int32_t i, int32_t key, intptr_t value) {
  if (i < 0 || i > FItemCount) throw EVLMException(11907, ErrorLInvalidItemNumber, i, FItemCount);
  SetSize(CheckedAdd(FItemCount, int32_t{1}));
  // SetSize has already raised FItemCount, so the old items from i onward move one place up,
  // copied from the end because the ranges overlap. Example: keys 3, 7 and inserting 5 at 1: 7
  // moves to index 2, then 5 is written at 1.
  std::copy_backward(FKeys.begin() + i, FKeys.begin() + (FItemCount - 1), FKeys.begin() + FItemCount);
  std::copy_backward(FValues.begin() + i, FValues.begin() + (FItemCount - 1), FValues.begin() + FItemCount);
  FKeys[static_cast<size_t>(i)] = key;
  FValues[static_cast<size_t>(i)] = value;
}

void TVLMSortedPtrArray::Insert(int32_t key, intptr_t value) { InsertByPosition(FindPositionForInsert(key), key, value); }

void TVLMSortedPtrArray::DeleteByPosition(int32_t i) {
  if (i < 0 || i >= FItemCount) throw EVLMException(11906, ErrorLInvalidItemNumber, i, FItemCount);
  // The later items move down over i before SetSize drops the last slot, so the pair removed is
  // the one at i.
  std::copy(FKeys.begin() + i + 1, FKeys.begin() + FItemCount, FKeys.begin() + i);
  std::copy(FValues.begin() + i + 1, FValues.begin() + FItemCount, FValues.begin() + i);
  SetSize(FItemCount - 1);
}

void TVLMSortedPtrArray::Delete(int32_t key) {
  if (FItemCount == 0) throw Exception("TVLMSortedIntArray.Delete - no elements in array!");
  const int32_t i = FindPosition(key);
  if (i < 0)
    throw Exception(Format("TVLMSortedIntArray.Delete - element not found, key = %d, itemCount = %d!", key, FItemCount));
  DeleteByPosition(i);
}

void TVLMSortedStringPtrArray::CheckIndex(int32_t i, int32_t limit) const {
  // limit is Count for access and Count + 1 for Insert, which may also append at the end.
  if (i < 0 || i >= limit) throw EListError(Format("List index out of bounds (%d)", i));
}

void* TVLMSortedStringPtrArray::Items(int32_t i) const {
  CheckIndex(i, Count());
  return FItems[static_cast<size_t>(i)];
}

void TVLMSortedStringPtrArray::SetItems(int32_t i, void* item) {
  CheckIndex(i, Count());
  FItems[static_cast<size_t>(i)] = item;
}

int32_t TVLMSortedStringPtrArray::Add(void* item) {
  FItems.push_back(item);
  return Count() - 1;
}

void TVLMSortedStringPtrArray::Insert(int32_t i, void* item) {
  CheckIndex(i, Count() + 1);
  FItems.insert(FItems.begin() + i, item);
}

void TVLMSortedStringPtrArray::Delete(int32_t i) {
  CheckIndex(i, Count());
  FItems.erase(FItems.begin() + i);
}

int32_t TVLMSortedStringPtrArray::IndexOf(const void* item) const {
  const auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

int32_t TVLMSortedStringPtrArray::Remove(void* item) {
  const int32_t i = IndexOf(item);
  // The index the item had is returned, or -1 with nothing removed.
  if (i >= 0) Delete(i);
  return i;
}
