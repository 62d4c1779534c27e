// The in-memory engine's record manager: a table's records in one growing array of fixed-size
// slots, with a bitmap of free slots.
//
// Store. Slot i lies at i x record size in one block of slot count x record size bytes. Bit i of
// the free-slot bitmap (byte i / 8, bit i % 8, least significant first) is set when slot i holds
// no record. Records go to the slot after the last used one (slot 0 in an empty table); when the
// slots run out, the slot count grows by the allocation step (never by one slot). Slots are never
// compacted: a deleted slot stays free until the last-used-slot rule hands it out again. Every
// slot above the last used slot is free (its bit is set when the blocks grow).
//
// Record IDs are (slot number, 0) and compare by slot. While no slot below the last used one was
// ever freed the store is "dense": record number n (0-based) is slot n.
//
// State: first used slot <= last used slot whenever a record exists; both 0 when none does.
// CheckInvariants() checks the counters against the bitmap (for tests).
//
// Stream form of the manager's state (SaveToStream / LoadFromStream), part of the in-memory
// table stream, where it precedes the records (which are added back one by one through
// AddLoadedRecord). Little-endian, each item through SaveDataToStream / LoadDataFromStream:
//   offset  size  meaning                                           write / read
//   0       4     slot count S, int32 (>= 0)                        10444 / 10449
//   4       1     dense flag (0 or 1; any non-zero byte reads true)  10445 / 10450
//   5       4     first used slot, int32                            10446 / 10451
//   9       4     last used slot, int32                             10447 / 10452
//   13      B     free-slot bitmap, B = ceil(S / 8) bytes, only      10448 / 10453
//                 when S > 0
// Loading checks what it reads before it allocates: S must be >= 0 and its bitmap must fit in
// the bytes left in the stream (else 10449); the used slots must satisfy 0 <= first <= last < S,
// or both be 0 (else 10451 / 10452); each with "Cannot read from stream. ReadSize = %d" and the
// value read. So no load allocates more than 8 x (bytes left) slots.
//
// Failures: 10011 for a record size of 0 (or below); the memory manager's errors when a block
// cannot grow (the store unchanged then); EIntOverflow when the slot count or the block size
// would pass their types; 10454 / 10847 / 10457 as named below.
// Threads: every operation takes the manager's lock (Lock order in VLMDatabaseData.h), except
// those for a caller that holds the table data object's lock (GetRecordBufferUnderTableLock and
// the scan hints below), which read without it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/VLMRecordManager.h"

class TVLMTableData;

class TVLMMemoryRecordManager : public TVLMBaseRecordManager {
 public:
  // TableData (not owned, may be nil) is asked to release the BLOB values of a record that
  // UpdateRecord overwrites. An AllocBy below 1 counts as 1.
  // Failure: 10011 when RecordSize <= 0.
  TVLMMemoryRecordManager(TVLMTableData* TableData, int32_t RecordSize, int32_t AllocBy);
  ~TVLMMemoryRecordManager() override;

  const char* ClassName() const override { return "TVLMMemoryRecordManager"; }

  // Frees both blocks; no slots, no records.
  void Empty(int32_t SessionID) override;
  // Always stores the record (true); see the header comment for the slot it takes.
  bool AddRecord(const uint8_t* Buffer, TVLMRecordID& RecordID, int32_t SessionID) override;
  // False when the slot lies outside [first used, last used] or is free (a record deleted by
  // another cursor is never written back into its freed slot); otherwise the table data object
  // releases the replaced BLOB values, the buffer is copied into the slot, true.
  bool UpdateRecord(uint8_t* Buffer, const TVLMRecordID& RecordID, int32_t SessionID) override;
  // Item part := 0. False when the table is empty, the slot lies outside [first used, last
  // used] or is already free. Otherwise frees the slot; a freed first (last) used slot moves to
  // the next (previous) used slot and RecordID's slot becomes the new last used slot; dense is
  // cleared. True.
  bool DeleteRecord(TVLMRecordID& RecordID, int32_t SessionID) override;
  // True when the slot holds a record.
  bool IsRecordExists(const TVLMRecordID& RecordID, int32_t SessionID) override;
  void GetRecordBuffer(TVLMNavigationInfo& Info) override;
  // GetRecordBuffer without the manager's lock (see the base).
  void GetRecordBufferUnderTableLock(TVLMNavigationInfo& Info) override;
  // Scan hints: the record of the next entry of an index scan is asked of the processor while
  // the current one is read (a scan in an index's order meets the slots in no order of theirs,
  // so beyond the processor's caches each record would otherwise be waited for). Only for a
  // block larger than PrefetchBlockBytes (kPrefetchBlockBytes unless set): a smaller one stays
  // in the processor's caches, where a hint costs more than it saves. Both read the block's
  // size and address without the manager's lock: their caller holds the table data object's
  // lock, under which every change of the store is made. An ID outside the slots is passed over.
  static constexpr int64_t kPrefetchBlockBytes = int64_t{1} << 20;
  int32_t PrefetchDepth() const override {
    return int64_t{FSlotCount} * FRecordSize > FPrefetchBlockBytes ? 1 : 0;
  }
  void PrefetchRecord(const TVLMRecordID& RecordID, int32_t Ahead) override;
  // For tests: the block size above which scans are hinted (0: always). Requires: no other
  // thread uses the manager.
  void SetPrefetchBlockBytes(int64_t Bytes) { FPrefetchBlockBytes = Bytes; }
  // -1 when the table is empty or the slot lies outside [first used, last used]; 1 with one
  // record; else round((slot - first) / (last - first) x (count - 1)) + 1, clamped to
  // 1..count.
  int64_t GetApproximateRecNo(const TVLMRecordID& RecordID, int32_t SessionID) override;
  // Writes the state (table above). Failure: the write codes.
  void SaveToStream(TStream& Stream) override;
  // Empties the store, reads the state, sets the slot count (allocating both blocks) and reads
  // the bitmap; the records come afterwards through AddLoadedRecord (the record count starts at
  // 0). Failure: the read codes and bounds above (the store then empty); the memory manager's
  // errors.
  void LoadFromStream(TStream& Stream) override;
  // Counts the record and puts it into the next slot that is not free: from slot 0 when Slot is
  // -1, else from Slot + 1; skips free slots when the store is not dense. Slot receives the slot
  // used. Failure: 10454 (the byte index) when the scan passes the bitmap; 10847 (the slot
  // count) when the slot is not below the slot count.
  void AddLoadedRecord(const uint8_t* Buffer, int32_t& Slot) override;
  // Ends a load after the last AddLoadedRecord: every slot above the last loaded record is
  // marked free (none at all without records), so that a stream whose bitmap marks more slots
  // used than it carries records leaves no used slot without a record. Afterwards
  // CheckInvariants() holds.
  void FinishLoading();

  // Sets the slot count to Count, growing or shrinking both blocks (0 frees them). Slots beyond
  // the old count are free. Failure: 10847 for a negative Count.
  void SetRecordCount(int32_t Count);
  // Last used slot + 1 (0 for an empty table).
  int64_t GetBitmapSize();
  // The slot of the record with 0-based number RecNo; -1 when RecNo is negative or not below
  // the record count. Failure: 10457 when the bitmap ends before the record is found (a damaged
  // store).
  int32_t FindRecord(int64_t RecNo);
  // The 1-based record number of the record in Slot; -1 when the slot is negative, not below the
  // slot count, or free.
  int64_t GetTablePositionByRecordID(int32_t Slot);

  // Figures for tests and for the table data object, read without the lock: call them only
  // while no other thread changes the store.
  int32_t SlotCount() const { return FSlotCount; }
  int32_t AllocBy() const { return FAllocBy; }
  int32_t FirstUsedSlot() const { return FFirstUsedSlot; }
  int32_t LastUsedSlot() const { return FLastUsedSlot; }
  bool Dense() const { return FDense; }
  bool IsSlotFree(int32_t Slot) const;
  bool CheckInvariants();

 private:
  // Grows or shrinks both blocks to NewCount slots; new slots are free.
  void ResizeBlocks(int32_t NewCount);
  void SetSlotFree(int32_t Slot, bool Free);
  // Copies Buffer into Slot (its bit cleared when MarkUsed), widens the used range and counts
  // the record.
  void StoreInSlot(int32_t Slot, const uint8_t* Buffer, bool MarkUsed);
  uint8_t* SlotAddress(int32_t Slot) const;
  // GetRecordBuffer's read, the lock taken by the caller as its contract says.
  void ReadRecord(TVLMNavigationInfo& Info);
  bool InUsedRange(int32_t Slot) const;
  int32_t NextUsedSlot(int32_t From, int32_t Limit) const;   // first used slot in [From, Limit]
  int32_t PriorUsedSlot(int32_t From, int32_t Limit) const;  // last used slot in [Limit, From]

  TVLMTableData* FTableData;
  uint8_t* FRecords = nullptr;  // MemoryManager block
  uint8_t* FBitmap = nullptr;   // MemoryManager block
  int32_t FSlotCount = 0;
  int32_t FAllocBy;
  int32_t FFirstUsedSlot = 0;
  int32_t FLastUsedSlot = 0;
  std::array<uint8_t, 256> FZeroBits{};  // clear bits per byte value
  bool FDense = true;
  int64_t FPrefetchBlockBytes = kPrefetchBlockBytes;
};
