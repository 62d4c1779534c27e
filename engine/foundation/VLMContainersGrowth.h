// The growth rule shared by the engine's growable arrays, and the array base built on it.
//
// SetSize(n) on an array with capacity C, ItemCount N and steps AllocBy, DeAllocBy, MaxAllocBy:
//   1. n = 0: capacity 0, storage freed.
//   2. n > C: AllocBy := min(2 * AllocBy, MaxAllocBy); the new capacity is C + AllocBy when
//      that exceeds n, otherwise exactly n.
//   3. n < N and C - n > DeAllocBy: DeAllocBy := min(2 * DeAllocBy, MaxAllocBy); the storage
//      shrinks to exactly n.
//   4. ItemCount := n.
// So the first growth already doubles the initial step (AllocBy 4, MaxAllocBy 16: capacities 8,
// then 24), and a shrink happens only when more than the current shrink step would stay unused.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"

template <class Count>
struct TVLMGrowthRule {
  Count AllocBy;
  Count DeAllocBy;
  Count MaxAllocBy;

  // The capacity after SetSize(n), updating the steps. Requires: n >= 0.
  Count NewCapacity(Count capacity, Count itemCount, Count n) {
    if (n == 0) return 0;
    if (n > capacity) {
      AllocBy = Doubled(AllocBy);
      const Count room = std::numeric_limits<Count>::max() - capacity;
      if (AllocBy > room) return std::numeric_limits<Count>::max();
      return capacity + AllocBy > n ? capacity + AllocBy : n;
    }
    if (n < itemCount && capacity - n > DeAllocBy) {
      DeAllocBy = Doubled(DeAllocBy);
      return n;
    }
    return capacity;
  }

 private:
  Count Doubled(Count step) const {
    if (step > std::numeric_limits<Count>::max() / 2) return MaxAllocBy;
    return std::min<Count>(step * 2, MaxAllocBy);
  }
};

// Gives each of the parallel vectors exactly `capacity` elements, the storage the growth rule
// chose: new elements value-initialised, the allocations fitted. Every vector reserves before
// any is resized, so a refused allocation leaves them all at their sizes.
template <class... Vectors>
void FitStorage(size_t capacity, Vectors&... vectors) {
  ((capacity > vectors.capacity() ? vectors.reserve(capacity) : void()), ...);
  (vectors.resize(capacity), ...);
  (vectors.shrink_to_fit(), ...);
}

// Codes of the internal-consistency errors of one array class, one per raise site.
// Each raises ErrorLInvalidItemNumber with the index and ItemCount.
struct TVLMArrayErrorCodes {
  int32_t Insert;   // Insert with a negative index
  int32_t Delete;   // Delete with an index outside 0 .. ItemCount - 1
  int32_t SetSize;  // SetSize with a negative count
};

// A growable array of trivially copyable items under the shared growth rule. The storage holds
// AllocatedItemCount items; the first ItemCount of them are the array's items. Items added by
// growth are zero until set.
template <class T>
class TVLMGrowableArray {
 public:
  TVLMGrowableArray(int32_t size, int32_t maxAllocBy, int32_t allocBy, TVLMArrayErrorCodes codes)
      : FRule{allocBy, allocBy, maxAllocBy}, FCodes(codes) {
    SetSize(size);
  }
  TVLMGrowableArray(const TVLMGrowableArray&) = delete;
  TVLMGrowableArray& operator=(const TVLMGrowableArray&) = delete;

  int32_t ItemCount() const { return FItemCount; }
  int32_t AllocatedItemCount() const { return static_cast<int32_t>(FItems.size()); }
  int32_t AllocBy() const { return FRule.AllocBy; }
  int32_t DeAllocBy() const { return FRule.DeAllocBy; }
  int32_t MaxAllocBy() const { return FRule.MaxAllocBy; }
  void SetAllocBy(int32_t value) { FRule.AllocBy = value; }
  void SetDeAllocBy(int32_t value) { FRule.DeAllocBy = value; }
  void SetMaxAllocBy(int32_t value) { FRule.MaxAllocBy = value; }

  // Requires: 0 <= i < ItemCount.
  T& operator[](int32_t i) {
    assert(i >= 0 && i < FItemCount);
    return FItems[static_cast<size_t>(i)];
  }
  const T& operator[](int32_t i) const {
    assert(i >= 0 && i < FItemCount);
    return FItems[static_cast<size_t>(i)];
  }
  std::span<T> Items() { return std::span<T>(FItems.data(), static_cast<size_t>(FItemCount)); }
  std::span<const T> Items() const { return std::span<const T>(FItems.data(), static_cast<size_t>(FItemCount)); }

  // The growth rule, then ItemCount := n. Failure: the SetSize code for n < 0.
  void SetSize(int32_t n) {
    if (n < 0) throw EVLMException(FCodes.SetSize, ErrorLInvalidItemNumber, n, FItemCount);
    const int32_t capacity = FRule.NewCapacity(AllocatedItemCount(), FItemCount, n);
    if (capacity != AllocatedItemCount()) FitStorage(static_cast<size_t>(capacity), FItems);
    // Items between the old and the new count read as zero.
    for (int32_t i = FItemCount; i < n; ++i) FItems[static_cast<size_t>(i)] = T{};
    FItemCount = n;
  }

  // ItemCount := 0 with the room kept: a scratch list emptied between uses grows once instead
  // of being freed and grown again on every use (SetSize(0) frees the room).
  void ClearKeepingRoom() { FItemCount = 0; }

  void Append(const T& value) {
    const T copy = value;
    SetSize(CheckedAdd(FItemCount, int32_t{1}));
    FItems[static_cast<size_t>(FItemCount - 1)] = copy;
  }

  // Items from i on move up by one and item i := value; an i at or past ItemCount appends.
  // Failure: the Insert code for i < 0.
  void Insert(int32_t i, const T& value) {
    if (i < 0) throw EVLMException(FCodes.Insert, ErrorLInvalidItemNumber, i, FItemCount);
    if (i >= FItemCount) {
      Append(value);
      return;
    }
    const T copy = value;
    SetSize(CheckedAdd(FItemCount, int32_t{1}));
    std::copy_backward(FItems.begin() + i, FItems.begin() + (FItemCount - 1), FItems.begin() + FItemCount);
    FItems[static_cast<size_t>(i)] = copy;
  }

  // Items after i move down by one. Failure: the Delete code for i outside 0 .. ItemCount - 1.
  void Delete(int32_t i) {
    if (i < 0 || i >= FItemCount) throw EVLMException(FCodes.Delete, ErrorLInvalidItemNumber, i, FItemCount);
    std::copy(FItems.begin() + i + 1, FItems.begin() + FItemCount, FItems.begin() + i);
    SetSize(FItemCount - 1);
  }

  // Same size and items as `source`.
  void Assign(const TVLMGrowableArray& source) {
    if (&source == this) return;
    SetSize(source.FItemCount);
    std::copy(source.FItems.begin(), source.FItems.begin() + source.FItemCount, FItems.begin());
  }

 private:
  TVLMGrowthRule<int32_t> FRule;
  TVLMArrayErrorCodes FCodes;
  std::vector<T> FItems;
  int32_t FItemCount = 0;
};
