/*
 * Stores fixed-size records in one contiguous block of slots, with a parallel bitmap in which a
 * set bit marks a free slot; a record ID carries its slot in PageNo. New records always go after
 * the last used slot, growing both blocks by AllocBy slots, so deleted slots are not reused.
 * FFirstUsedSlot, FLastUsedSlot and FRecordCount track the used range and count. Navigation,
 * record-number lookup and positions walk the bitmap, and FDense lets lookups use slot = record
 * number until a delete clears it. Loading runs LoadFromStream, then AddLoadedRecord for each
 * record, then FinishLoading.
 */
#include "engine/core/VLMMemRecordManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/VLMRecordNavigation.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"

namespace {

// The slot of a record ID, or -1 when it cannot be one.
int64_t SlotOf(const TVLMRecordID& RecordID) {
  // PageNo is unsigned, so the result lies in 0..UINT32_MAX; callers compare it with INT32_MAX or
  // FSlotCount before narrowing.
  return static_cast<int64_t>(RecordID.PageNo);
}

// PageItemNo is always 0; the slot alone identifies the record.
TVLMRecordID IdOf(int32_t Slot) {
  return TVLMRecordID{static_cast<uint32_t>(Slot), 0};
}

// Offsets of the state's stream form (see the header).
constexpr int32_t kStateSlotCount = 0;
constexpr int32_t kStateDense = 4;
constexpr int32_t kStateFirst = 5;
constexpr int32_t kStateLast = 9;
// 13 = 4 + 1 + 4 + 4. The fields share one array but are each written and read separately with
// their own code.
constexpr int32_t kStateFixedSize = 13;

[[noreturn]] void RaiseBadState(int32_t code, int64_t value) {
  throw EVLMException(code, ErrorLCannotReadFromStreamInvalidReadSize, value);
}

}  // namespace

// AllocBy is clamped to at least 1, so growth in AddRecord always adds a slot.
TVLMMemoryRecordManager::TVLMMemoryRecordManager(TVLMTableData* TableData, int32_t RecordSize,
                                                 int32_t AllocBy)
    : TVLMBaseRecordManager(RecordSize), FTableData(TableData), FAllocBy(std::max(AllocBy, 1)) {
  if (RecordSize <= 0) throw EVLMException(10011, ErrorLInvalidRecordSize);
  // FZeroBits[b] counts the zero bits of byte b, e.g. 0x0F gives 4; zero bits are used slots, so
  // it counts the records in one bitmap byte.
  for (int b = 0; b < 256; ++b) {
    int zeros = 0;
    for (int bit = 0; bit < 8; ++bit) zeros += ((b >> bit) & 1) == 0 ? 1 : 0;
    FZeroBits[static_cast<size_t>(b)] = static_cast<uint8_t>(zeros);
  }
}

TVLMMemoryRecordManager::~TVLMMemoryRecordManager() {
  try {
    // Frees both blocks; the catch keeps any exception inside the destructor.
    ResizeBlocks(0);
  } catch (...) {
    // A destructor never throws; a damaged block is reported by the memory manager's counters.
  }
}

bool TVLMMemoryRecordManager::IsSlotFree(int32_t Slot) const {
  // Slot 13 is bit 5 of byte 1. No bounds check: callers keep Slot below FSlotCount.
  return (FBitmap[Slot / 8] >> (Slot % 8) & 1) != 0;
}

void TVLMMemoryRecordManager::SetSlotFree(int32_t Slot, bool Free) {
  const uint8_t mask = static_cast<uint8_t>(1u << (Slot % 8));
  if (Free) {
    FBitmap[Slot / 8] |= mask;
  } else {
    FBitmap[Slot / 8] &= static_cast<uint8_t>(~mask);
  }
}

uint8_t* TVLMMemoryRecordManager::SlotAddress(int32_t Slot) const {
  // Multiplied in size_t so large slot numbers do not overflow int.
  return FRecords + static_cast<size_t>(Slot) * static_cast<size_t>(FRecordSize);
}

bool TVLMMemoryRecordManager::InUsedRange(int32_t Slot) const {
  // The FRecordCount test is needed because an empty table keeps both bounds at 0, which would
  // otherwise make slot 0 look in range.
  return FRecordCount > 0 && Slot >= FFirstUsedSlot && Slot <= FLastUsedSlot;
}

int32_t TVLMMemoryRecordManager::NextUsedSlot(int32_t From, int32_t Limit) const {
  // Limit is inclusive; -1 means no used slot in range (PriorUsedSlot below works the same way
  // downwards).
  for (int32_t slot = From; slot <= Limit; ++slot) {
    if (!IsSlotFree(slot)) return slot;
  }
  return -1;
}

int32_t TVLMMemoryRecordManager::PriorUsedSlot(int32_t From, int32_t Limit) const {
  for (int32_t slot = From; slot >= Limit; --slot) {
    if (!IsSlotFree(slot)) return slot;
  }
  return -1;
}

// Worked example: 1000 slots of 100 bytes need 100000 record bytes and (1000 + 7) / 8 = 125 bitmap
// bytes, with overflow checked. New slots are marked free and their record bytes are not
// initialised; shrinking keeps the surviving bits. A count of 0 frees both blocks.
void TVLMMemoryRecordManager::ResizeBlocks(int32_t NewCount) {
  if (NewCount == 0) {
    if (FRecords != nullptr) MemoryManager.FreeAndNilMem(FRecords);
    if (FBitmap != nullptr) MemoryManager.FreeAndNilMem(FBitmap);
    FSlotCount = 0;
    return;
  }
  const uint32_t recordBytes = CheckedNarrow<uint32_t>(
      CheckedMul<int64_t>(static_cast<int64_t>(NewCount), static_cast<int64_t>(FRecordSize)));
  const uint32_t oldBitmapBytes = static_cast<uint32_t>((FSlotCount + 7) / 8);
  const uint32_t bitmapBytes = static_cast<uint32_t>((static_cast<int64_t>(NewCount) + 7) / 8);
  // Grow the bitmap first: when the records block then fails, a larger bitmap is harmless.
  if (FBitmap == nullptr) {
    FBitmap = static_cast<uint8_t*>(MemoryManager.GetMem(bitmapBytes));
  } else {
    MemoryManager.ReallocMem(FBitmap, bitmapBytes);
  }
  if (FRecords == nullptr) {
    FRecords = static_cast<uint8_t*>(MemoryManager.GetMem(recordBytes));
  } else {
    MemoryManager.ReallocMem(FRecords, recordBytes);
  }
  // Whole new bytes are set to 0xFF, which is all free.
  if (bitmapBytes > oldBitmapBytes) {
    std::memset(FBitmap + oldBitmapBytes, 0xFF, bitmapBytes - oldBitmapBytes);
  }
  // Bits of the old last byte beyond the old slot count are free too.
  for (int32_t slot = FSlotCount; slot < NewCount && slot % 8 != 0; ++slot) SetSlotFree(slot, true);
  FSlotCount = NewCount;
}

// Frees both blocks and resets count and bounds; FDense is left as it was.
void TVLMMemoryRecordManager::Empty(int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  ResizeBlocks(0);
  FRecordCount = 0;
  FFirstUsedSlot = 0;
  FLastUsedSlot = 0;
}

// MarkUsed is false only for a sparse load, whose loaded bitmap already marks the slot used. The
// first record sets both bounds.
void TVLMMemoryRecordManager::StoreInSlot(int32_t Slot, const uint8_t* Buffer, bool MarkUsed) {
  std::memcpy(SlotAddress(Slot), Buffer, static_cast<size_t>(FRecordSize));
  if (MarkUsed) SetSlotFree(Slot, false);
  if (FRecordCount == 0) {
    FFirstUsedSlot = Slot;
    FLastUsedSlot = Slot;
  } else {
    FFirstUsedSlot = std::min(FFirstUsedSlot, Slot);
    FLastUsedSlot = std::max(FLastUsedSlot, Slot);
  }
  ++FRecordCount;
}

bool TVLMMemoryRecordManager::AddRecord(const uint8_t* Buffer, TVLMRecordID& RecordID,
                                        int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  // Always after the last used slot, never into a hole: with 0..9 used and 4 deleted, the next
  // record goes to 10. An empty table starts again at 0. When slot 10 is needed with 10 slots and
  // AllocBy 10, the blocks grow to 20.
  const int32_t slot = FRecordCount == 0 ? 0 : CheckedAdd<int32_t>(FLastUsedSlot, 1);
  if (FSlotCount <= slot) ResizeBlocks(CheckedAdd<int32_t>(FSlotCount, FAllocBy));
  StoreInSlot(slot, Buffer, true);
  RecordID = IdOf(slot);
  return true;
}

bool TVLMMemoryRecordManager::UpdateRecord(uint8_t* Buffer, const TVLMRecordID& RecordID,
                                           int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  const int64_t slot = SlotOf(RecordID);
  // IDs beyond int32 or outside the used range are rejected before narrowing.
  if (slot > INT32_MAX || !InUsedRange(static_cast<int32_t>(slot))) return false;
  const int32_t s = static_cast<int32_t>(slot);
  if (IsSlotFree(s)) return false;
  // BLOB values are rewritten while the old record bytes still sit in the slot, since the copy
  // below overwrites them.
  if (FTableData != nullptr && FTableData->HasBLOBFields) {
    FTableData->RewriteBLOBValues(SlotAddress(s), Buffer);
  }
  std::memcpy(SlotAddress(s), Buffer, static_cast<size_t>(FRecordSize));
  return true;
}

bool TVLMMemoryRecordManager::DeleteRecord(TVLMRecordID& RecordID, int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  // On success with records left, PageNo is set to the new last used slot; a failed delete leaves
  // PageNo unchanged.
  RecordID.PageItemNo = 0;
  const int64_t slot = SlotOf(RecordID);
  if (FRecordCount == 0 || slot > INT32_MAX || !InUsedRange(static_cast<int32_t>(slot))) {
    return false;
  }
  const int32_t s = static_cast<int32_t>(slot);
  if (IsSlotFree(s)) return false;
  SetSlotFree(s, true);
  --FRecordCount;
  if (FRecordCount > 0) {
    // The bounds shrink by scanning only when the deleted slot was an end; e.g. deleting slot 3 of
    // 3..7 gives NextUsedSlot(4, 7). A used slot remains, so neither scan returns -1.
    if (s == FFirstUsedSlot) FFirstUsedSlot = NextUsedSlot(s + 1, FLastUsedSlot);
    if (s == FLastUsedSlot) FLastUsedSlot = PriorUsedSlot(s - 1, FFirstUsedSlot);
    RecordID.PageNo = static_cast<uint32_t>(FLastUsedSlot);
  } else {
    FFirstUsedSlot = 0;
    FLastUsedSlot = 0;
  }
  // A delete leaves a hole, so record numbers no longer equal slots.
  FDense = false;
  return true;
}

bool TVLMMemoryRecordManager::IsRecordExists(const TVLMRecordID& RecordID, int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  const int64_t slot = SlotOf(RecordID);
  // Compared with FSlotCount rather than the used range; once it passes, the narrowing is exact
  // because FSlotCount is int32.
  if (FRecordCount == 0 || slot >= FSlotCount) return false;
  return !IsSlotFree(static_cast<int32_t>(slot));
}

void TVLMMemoryRecordManager::GetRecordBuffer(TVLMNavigationInfo& Info) {
  TCriticalSectionGuard guard(FLock);
  ReadRecord(Info);
}

void TVLMMemoryRecordManager::GetRecordBufferUnderTableLock(TVLMNavigationInfo& Info) {
  // The caller holds the table lock, so FLock is not taken.
  ReadRecord(Info);
}

inline void TVLMMemoryRecordManager::ReadRecord(TVLMNavigationInfo& Info) {
  if (FRecordCount == 0) {
    Info.GetRecordResult = grrEOF;
    return;
  }
  const int64_t slot = SlotOf(Info.RecordID);
  // For the ID's slot, the lambdas give the slot itself if used, the next used slot and the prior
  // used slot, each -1 when none; VLMNavigationTargetOf picks among them from Info.
  const TVLMNavigationTarget target = VLMNavigationTargetOf(
      Info, FFirstUsedSlot, FLastUsedSlot,
      [&]() -> int64_t {
        const bool used = slot <= FLastUsedSlot && slot >= FFirstUsedSlot &&
                          !IsSlotFree(static_cast<int32_t>(slot));
        return used ? slot : -1;
      },
      [&]() -> int64_t {
        if (slot >= static_cast<int64_t>(FSlotCount) - 1) return -1;
        return NextUsedSlot(static_cast<int32_t>(slot) + 1, FLastUsedSlot);
      },
      [&]() -> int64_t {
        if (slot < 1) return -1;
        // Clamped to the last used slot, so slot 100 with last used 40 starts the search at 40.
        return PriorUsedSlot(static_cast<int32_t>(std::min<int64_t>(slot - 1, FLastUsedSlot)),
                             FFirstUsedSlot);
      });
  const auto found = static_cast<int32_t>(target.Position);
  if (found < 0) {
    Info.GetRecordResult = target.Result;
    return;
  }
  Info.FirstPosition = false;
  Info.LastPosition = false;
  std::memcpy(Info.RecordBuffer, SlotAddress(found), static_cast<size_t>(FRecordSize));
  Info.RecordID = IdOf(found);
  Info.GetRecordResult = grrOK;
}

void TVLMMemoryRecordManager::PrefetchRecord(const TVLMRecordID& RecordID, int32_t /*Ahead*/) {
  const int64_t slot = SlotOf(RecordID);
  // Takes no lock and ignores Ahead; it returns for a missing block or a slot past the end.
  if (FRecords == nullptr || slot >= FSlotCount) return;
  // Every cache line of the slot: a record of a few fields spans two or three.
  constexpr uintptr_t kLine = 64;
  const auto begin = reinterpret_cast<uintptr_t>(SlotAddress(static_cast<int32_t>(slot)));
  const uintptr_t end = begin + static_cast<uintptr_t>(FRecordSize);
  // Lines are aligned down: begin 0x1030 with 100 bytes ends at 0x1094, prefetching 0x1000, 0x1040
  // and 0x1080.
  for (uintptr_t line = begin & ~(kLine - 1); line < end; line += kLine)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

// Interpolates linearly between the first and last used slot, ignoring holes: with first 0, last
// 99, 51 records and slot 50, the ratio is 50/99, × 50 = 25.25, rounded to 25, + 1 = 26. The
// result is clamped to 1..count.
int64_t TVLMMemoryRecordManager::GetApproximateRecNo(const TVLMRecordID& RecordID,
                                                     int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  const int64_t slot = SlotOf(RecordID);
  if (FRecordCount == 0 || slot < FFirstUsedSlot || slot > FLastUsedSlot) return -1;
  if (FRecordCount == 1 || FLastUsedSlot == FFirstUsedSlot) return 1;
  const long double ratio = static_cast<long double>(slot - FFirstUsedSlot) /
                            static_cast<long double>(FLastUsedSlot - FFirstUsedSlot);
  const int64_t recNo = std::llroundl(ratio * static_cast<long double>(FRecordCount - 1)) + 1;
  return std::clamp<int64_t>(recNo, 1, FRecordCount);
}

void TVLMMemoryRecordManager::AddLoadedRecord(const uint8_t* Buffer, int32_t& Slot) {
  TCriticalSectionGuard guard(FLock);
  // Slot is the previously loaded slot, -1 before the first record. Dense loads take the next slot
  // directly; sparse loads skip free bits to the next used one.
  int32_t slot = Slot < 0 ? 0 : CheckedAdd<int32_t>(Slot, 1);
  if (!FDense) {
    while (slot < FSlotCount && IsSlotFree(slot)) ++slot;
    // Running past the bitmap's last byte raises 10454; a slot inside the last byte but past the
    // slot count raises 10847 below.
    if (slot >= FSlotCount && slot / 8 >= (FSlotCount + 7) / 8) {
      throw EVLMException(10454, ErrorLInvalidRecordNo, slot / 8);
    }
  }
  if (slot >= FSlotCount) throw EVLMException(10847, ErrorLInvalidRecordNo, FSlotCount);
  StoreInSlot(slot, Buffer, FDense);
  Slot = slot;
}

// With 12 as the last used slot and 20 slots, slots 13..15 are freed bit by bit, then firstByte
// (13 + 7) / 8 = 2 up to byteCount 3 frees byte 2 by memset.
void TVLMMemoryRecordManager::FinishLoading() {
  TCriticalSectionGuard guard(FLock);
  if (FRecordCount == 0) {
    FFirstUsedSlot = 0;
    FLastUsedSlot = 0;
  }
  const int32_t firstFree = FRecordCount == 0 ? 0 : FLastUsedSlot + 1;
  for (int32_t slot = firstFree; slot < FSlotCount && slot % 8 != 0; ++slot) SetSlotFree(slot, true);
  const int32_t firstByte = (firstFree + 7) / 8;
  const int32_t byteCount = (FSlotCount + 7) / 8;
  if (byteCount > firstByte) {
    std::memset(FBitmap + firstByte, 0xFF, static_cast<size_t>(byteCount - firstByte));
  }
}

void TVLMMemoryRecordManager::SetRecordCount(int32_t Count) {
  TCriticalSectionGuard guard(FLock);
  if (Count < 0) throw EVLMException(10847, ErrorLInvalidRecordNo, Count);
  // Only sizes the blocks; the record count and the bounds stay as they are.
  ResizeBlocks(Count);
}

int64_t TVLMMemoryRecordManager::GetBitmapSize() {
  TCriticalSectionGuard guard(FLock);
  // The slots up to and including the last used one; 0 when empty.
  return FRecordCount == 0 ? 0 : static_cast<int64_t>(FLastUsedSlot) + 1;
}

// RecNo is zero-based. Whole bytes are skipped by their FZeroBits count, and only the byte holding
// the answer is scanned bit by bit. E.g. a first byte 0xF0 holds 4 records, so RecNo 5 skips it
// and returns the second used slot of the next byte.
int32_t TVLMMemoryRecordManager::FindRecord(int64_t RecNo) {
  TCriticalSectionGuard guard(FLock);
  if (RecNo < 0 || RecNo >= FRecordCount) return -1;
  if (FDense) return static_cast<int32_t>(RecNo);
  const int32_t byteCount = (FSlotCount + 7) / 8;
  int64_t seen = 0;  // records in the bytes before `index`
  for (int32_t index = 0; index < byteCount; ++index) {
    const uint8_t bits = FBitmap[index];
    int32_t clear = FZeroBits[bits];
    const bool partial = index == byteCount - 1 && FSlotCount % 8 != 0;
    // In a partial last byte, only bits below FSlotCount % 8 are counted as records.
    if (partial) {
      clear = 0;
      for (int32_t bit = 0; bit < FSlotCount % 8; ++bit) clear += ((bits >> bit) & 1) == 0;
    }
    if (seen + clear <= RecNo) {
      seen += clear;
      continue;
    }
    for (int32_t bit = 0; bit < 8; ++bit) {
      const int32_t slot = index * 8 + bit;
      if (slot >= FSlotCount) break;
      if (((bits >> bit) & 1) == 0 && seen++ == RecNo) return slot;
    }
  }
  // Reached only when FRecordCount exceeds the used bits in the bitmap.
  throw EVLMException(10457, ErrorLInvalidBitNo, static_cast<int32_t>(RecNo), FSlotCount);
}

// Returns a 1-based position by counting used slots up to and including Slot. For slot 10, byte 0
// is counted through the table, then slots 8..10 one at a time.
int64_t TVLMMemoryRecordManager::GetTablePositionByRecordID(int32_t Slot) {
  TCriticalSectionGuard guard(FLock);
  if (Slot < 0 || Slot >= FSlotCount || IsSlotFree(Slot)) return -1;
  if (FDense) return static_cast<int64_t>(Slot) + 1;
  int64_t count = 0;
  const int32_t fullBytes = Slot / 8;
  for (int32_t index = 0; index < fullBytes; ++index) count += FZeroBits[FBitmap[index]];
  for (int32_t slot = fullBytes * 8; slot <= Slot; ++slot) count += IsSlotFree(slot) ? 0 : 1;
  return count;
}

// Recounts the bitmap and compares the count and both bounds; an empty table must hold 0 for both
// bounds.
bool TVLMMemoryRecordManager::CheckInvariants() {
  TCriticalSectionGuard guard(FLock);
  int64_t used = 0;
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t slot = 0; slot < FSlotCount; ++slot) {
    if (IsSlotFree(slot)) continue;
    ++used;
    if (first < 0) first = slot;
    last = slot;
  }
  if (used != FRecordCount) return false;
  if (used == 0) return FFirstUsedSlot == 0 && FLastUsedSlot == 0;
  return first == FFirstUsedSlot && last == FLastUsedSlot;
}

// Order: slot count (LE), dense flag byte, first, last, then (slots + 7) / 8 bitmap bytes; the
// records themselves are not written here.
void TVLMMemoryRecordManager::SaveToStream(TStream& Stream) {
  TCriticalSectionGuard guard(FLock);
  uint8_t fixed[kStateFixedSize];
  StoreLE32(fixed + kStateSlotCount, static_cast<uint32_t>(FSlotCount));
  fixed[kStateDense] = FDense ? 1 : 0;
  StoreLE32(fixed + kStateFirst, static_cast<uint32_t>(FFirstUsedSlot));
  StoreLE32(fixed + kStateLast, static_cast<uint32_t>(FLastUsedSlot));
  SaveDataToStream(fixed + kStateSlotCount, 4, Stream, 10444);
  SaveDataToStream(fixed + kStateDense, 1, Stream, 10445);
  SaveDataToStream(fixed + kStateFirst, 4, Stream, 10446);
  SaveDataToStream(fixed + kStateLast, 4, Stream, 10447);
  if (FSlotCount > 0) SaveDataToStream(FBitmap, (FSlotCount + 7) / 8, Stream, 10448);
}

void TVLMMemoryRecordManager::LoadFromStream(TStream& Stream) {
  TCriticalSectionGuard guard(FLock);
  Empty(0);
  uint8_t fixed[kStateFixedSize];
  LoadDataFromStream(fixed + kStateSlotCount, 4, Stream, 10449);
  LoadDataFromStream(fixed + kStateDense, 1, Stream, 10450);
  LoadDataFromStream(fixed + kStateFirst, 4, Stream, 10451);
  LoadDataFromStream(fixed + kStateLast, 4, Stream, 10452);
  const int32_t slotCount = static_cast<int32_t>(LoadLE32(fixed + kStateSlotCount));
  const int32_t first = static_cast<int32_t>(LoadLE32(fixed + kStateFirst));
  const int32_t last = static_cast<int32_t>(LoadLE32(fixed + kStateLast));
  const int64_t bitmapBytes = (static_cast<int64_t>(slotCount) + 7) / 8;
  // The bitmap must fit in the bytes left in the stream, so a huge count fails before anything is
  // allocated.
  if (slotCount < 0 || bitmapBytes > Stream.GetSize() - Stream.GetPosition()) {
    RaiseBadState(10449, slotCount);
  }
  // first = last = 0 passes as the empty state even with 0 slots.
  const bool noneUsed = first == 0 && last == 0;
  if (!noneUsed && (first < 0 || first >= slotCount)) RaiseBadState(10451, first);
  if (!noneUsed && (last < first || last >= slotCount)) RaiseBadState(10452, last);
  try {
    ResizeBlocks(slotCount);
    if (slotCount > 0)
      LoadDataFromStream(FBitmap, static_cast<int32_t>(bitmapBytes), Stream, 10453);
  } catch (...) {
    ResizeBlocks(0);
    throw;
  }
  // FRecordCount stays 0 from Empty; AddLoadedRecord counts the records as they arrive.
  FDense = fixed[kStateDense] != 0;
  FFirstUsedSlot = first;
  FLastUsedSlot = last;
}
