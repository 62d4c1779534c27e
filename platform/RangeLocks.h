// The in-process table of byte-range locks behind TFile::LockRange for one file.
//
// Each lock belongs to one owner (a TFile handle). A range can be taken only when it overlaps no
// range held by anyone, its own owner included; it is released only by its owner with exactly
// the offset and length it was taken with. The table has its own lock (a critical section, held
// only for the walk of the ranges), so handles on different threads may share it. Nothing is
// called back while the lock is held.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/SyncObjs.h"

class TRangeLockTable {
 public:
  // True when the range [offset, offset + length) was free and is now held by owner.
  // A length of 0 holds nothing and always succeeds.
  bool TryLock(const void* owner, int64_t offset, int64_t length);
  // True when owner held exactly that range; it is then free.
  bool Unlock(const void* owner, int64_t offset, int64_t length);
  // Frees every range of owner.
  void ReleaseAll(const void* owner);
  // True when some range of another owner than `owner` overlaps [offset, offset + length).
  bool HeldByOther(const void* owner, int64_t offset, int64_t length);
  // True when some range of any owner overlaps [offset, offset + length).
  bool Held(int64_t offset, int64_t length) { return HeldByOther(nullptr, offset, length); }
  // The number of ranges held (by anyone).
  size_t Count();

 private:
  struct TRange {
    const void* Owner;
    int64_t Offset;
    int64_t Length;
  };
  TCriticalSection FLock;
  std::vector<TRange> FRanges;
};
