/*
 * Keeps the held ranges in one flat vector that is searched from end to end under the table's
 * critical section. TryLock refuses any overlap, so no two nonzero ranges in the vector ever
 * overlap. Unlock removes one exact match, and ReleaseAll drops every range of an owner.
 */
#include "platform/RangeLocks.h"

#include <algorithm>

namespace {
bool Overlaps(int64_t aOffset, int64_t aLength, int64_t bOffset, int64_t bLength) {
  // Half-open ranges: [0, 10) and [10, 15) only touch (offset 0, length 10 against offset 10,
  // length 5: 0 < 15 holds, 10 < 10 fails), so both may be held at once.
  return aOffset < bOffset + bLength && bOffset < aOffset + aLength;
}
}  // namespace

bool TRangeLockTable::TryLock(const void* owner, int64_t offset, int64_t length) {
  // A zero-length range returns before the table is locked and is never stored; Unlock returns
  // true for it in the same way, so the pair stays balanced.
  if (length == 0) return true;
  TCriticalSectionGuard guard(FLock);
  for (const TRange& r : FRanges)
    if (Overlaps(r.Offset, r.Length, offset, length)) return false;
  FRanges.push_back({owner, offset, length});
  return true;
}

bool TRangeLockTable::Unlock(const void* owner, int64_t offset, int64_t length) {
  if (length == 0) return true;
  TCriticalSectionGuard guard(FLock);
  auto it = std::find_if(FRanges.begin(), FRanges.end(), [&](const TRange& r) {
    return r.Owner == owner && r.Offset == offset && r.Length == length;
  });
  // Freeing part of a held range (same owner, different offset or length) returns false and leaves
  // the table unchanged.
  if (it == FRanges.end()) return false;
  // At most one entry can match, since overlapping ranges are never both stored.
  FRanges.erase(it);
  return true;
}

void TRangeLockTable::ReleaseAll(const void* owner) {
  TCriticalSectionGuard guard(FLock);
  std::erase_if(FRanges, [&](const TRange& r) { return r.Owner == owner; });
}

bool TRangeLockTable::HeldByOther(const void* owner, int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(FLock);
  for (const TRange& r : FRanges)
    if (r.Owner != owner && Overlaps(r.Offset, r.Length, offset, length)) return true;
  return false;
}

size_t TRangeLockTable::Count() {
  TCriticalSectionGuard guard(FLock);
  return FRanges.size();
}
