// Growable int32 arrays: TVLMIntegerArray and its variant with a lock, TVLMThreadIntArray.
//
// Both follow the shared growth rule (VLMContainersGrowth.h). None of the operations locks:
// users of a TVLMThreadIntArray bracket every access with Lock/Unlock.
//
// Failures (EVLMException ErrorLInvalidItemNumber with the index and ItemCount):
//   11900 Insert with a negative index; 11901 Delete with an index outside the items;
//   11902 SetSize with a negative count. The array is unchanged then.
#pragma once

#include <cstdint>

#include "engine/foundation/VLMContainersGrowth.h"
#include "platform/SyncObjs.h"

class TVLMIntegerArray : public TVLMGrowableArray<int32_t> {
 public:
  // Both steps start at `allocBy`; then SetSize(size).
  TVLMIntegerArray(int32_t size, int32_t maxAllocBy, int32_t allocBy);
  virtual ~TVLMIntegerArray() = default;

  // Deletes the first item equal to `value`; nothing when there is none.
  void Remove(int32_t value);
  // Linear search.
  bool IsValueExists(int32_t value) const;
  // Appends `value` unless present; true when appended.
  bool Add(int32_t value);
  // The index of the first item equal to `value`, or -1.
  int32_t IndexOf(int32_t value) const;
};

class TVLMThreadIntArray : public TVLMIntegerArray {
 public:
  using TVLMIntegerArray::TVLMIntegerArray;

  // Enter and leave the array's re-entrant critical section.
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

 private:
  TCriticalSection FLock;
};
