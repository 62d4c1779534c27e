/*
 * Integer array operations on top of the growable array: IndexOf is a linear scan, and Add, Remove
 * and IsValueExists are each built on it, so each of them looks at every item in the worst case.
 */
#include "engine/foundation/VLMContainersInt.h"

#include <algorithm>

TVLMIntegerArray::TVLMIntegerArray(int32_t size, int32_t maxAllocBy, int32_t allocBy)
    : TVLMGrowableArray<int32_t>(size, maxAllocBy, allocBy, TVLMArrayErrorCodes{11900, 11901, 11902}) {}

int32_t TVLMIntegerArray::IndexOf(int32_t value) const {
  const auto items = Items();
  const auto it = std::find(items.begin(), items.end(), value);
  return it == items.end() ? -1 : static_cast<int32_t>(it - items.begin());
}

void TVLMIntegerArray::Remove(int32_t value) {
  const int32_t i = IndexOf(value);
  if (i >= 0) Delete(i);
}

bool TVLMIntegerArray::IsValueExists(int32_t value) const { return IndexOf(value) >= 0; }

bool TVLMIntegerArray::Add(int32_t value) {
  // Add checks for the value before appending it, so an array filled only through Add never holds
  // a value twice.
  if (IsValueExists(value)) return false;
  Append(value);
  return true;
}
