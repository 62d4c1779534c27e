// The temporary engine's record manager, TVLMTemporaryRecordManager: the append-only records of
// one table of the "TEMP" database (VLMTempEngine.h), in memory up to a limit and then in a
// spill file.
//
// Store. Records are fixed-size (the record size, the table's record buffer size) and numbered
// from 0 in the order they were added; nothing is ever updated or deleted. Records below the
// memory limit lie in memory chunks of chunk-records each (the most records, a power of two,
// that kVLMTempChunkBytes hold; at least one): record n in chunk n / chunk-records at
// (n mod chunk-records) x record size. A chunk, once full, never moves again, so the store grows
// without copying what it holds. The last chunk grows as records arrive: the first chunk by the
// growth step, or by half the capacity when that is more; a new chunk after a full one at once
// to its full size; never past a chunk's full size nor past the memory limit. The capacity is
// the records all chunks hold.
// Record n at or above the limit lies in the spill file at (n - memory limit) x record size;
// new spilled records gather in a page buffer (records per page of them) that is written out
// when it is full, before the next record is taken, and before a save. Reads of spilled records
// go through a read buffer of one page, so a scan costs one file read per page.
//
// The memory limit (in records) is (free memory / 10) / record size, the free memory taken as
// an unsigned 32-bit figure that saturates at 0xFFFFFFFF (VLMSaturatedFreeMemory): 6 GiB free
// counts as 0xFFFFFFFF bytes, never as 2 GiB. A limit of 0 spills every record.
//
// Record IDs: the record's number n in the 6 bytes, low bits first: PageNo = the low 32 bits,
// PageItemNo = the high 16 bits. Record numbers (1-based) are n + 1.
//
// Stream form (SaveToStream / LoadFromStream). Little-endian; each field moves through
// SaveDataToStream / LoadDataFromStream with its own code:
//   offset  size  field                                                     write / read
//   0       4     record size, int32                                        11215 / 11217
//   4       8     record count, int64                                       11216 / 11218
//   12      4     records per page, int32                                   11208 / 11219
//   16      4     page bytes, int32 (= max(records per page, 1) x size)     11209 / 11220
//   20      4     records in memory, int32                                  11210 / 11221
//   24      4     memory capacity, int32 (records the block holds)          11211 / 11222
//   28      4     memory limit, int32 (records)                             11212 / 11223
//   32      4     growth step, int32                                        11213 / 11224
//   36      M     the in-memory records, M = records in memory x record     11214 / 11225
//                 size; present only when the capacity is above 0
//   36 + M  8     spill length L, int64: (record count - memory limit) x     11226 / 11227
//                 record size when the count exceeds the limit, else 0
//   44 + M  L     the spilled records, in order                             11226 / 11227
// The stream is left behind the spilled records.
//
// Loading trusts nothing it reads. Before anything is allocated it checks (raising the field's
// read code with "Cannot read from stream. ReadSize = %d" and the value): the record size equals
// this manager's; 0 <= record count < 2^48; records per page >= 0 and page bytes = max(records
// per page, 1) x record size; growth step >= 1; 0 <= memory limit <= 0xFFFFFFFF / 10 / record
// size (the most the constructor can give); records in memory <= capacity <= memory limit and
// records in memory = min(record count, memory limit); M and L within the stream's remaining
// bytes, and L exactly as above. Only the records present are allocated (the capacity becomes
// the records in memory, in chunks as above); the page buffer is allocated when spilling needs it. A load
// replaces the store only when it succeeds; after a failure the manager is as before.
//
// Files go through the file seam: the spill file is a temporary file of the file system given
// to the constructor ("VLM" prefix, deleted when closed).
//
// Failures (EVLMException):
//   10124 "Invalid record size = 0"             a record size of 0 or below (constructor)
//   10125 "Error writing to stream"             the spill file refused to be created or
//                                               written (the seam's message appended); the
//                                               record that needed it is not added
//   10126 "Invalid record count = %d. ..."      more records wait than a page holds
//   10128 / 10129                               a spill position that cannot be reached
//   10130 "Cannot read from stream. ..."        a spilled record could not be read
//   the codes of the stream form; the memory manager's errors (the store unchanged then).
// Threads: every operation takes the manager's lock (lock order in VLMDatabaseData.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMTempPageManager.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

// The bytes of a full memory chunk (a record larger than that has a chunk of its own).
inline constexpr int32_t kVLMTempChunkBytes = 65536;

// Offsets of the fixed part of the stream form.
inline constexpr int32_t kVLMTempRecordSizeOffset = 0;
inline constexpr int32_t kVLMTempRecordCountOffset = 4;
inline constexpr int32_t kVLMTempRecordsPerPageOffset = 12;
inline constexpr int32_t kVLMTempPageBytesOffset = 16;
inline constexpr int32_t kVLMTempRecordsInMemoryOffset = 20;
inline constexpr int32_t kVLMTempCapacityOffset = 24;
inline constexpr int32_t kVLMTempMemoryLimitOffset = 28;
inline constexpr int32_t kVLMTempGrowthStepOffset = 32;
inline constexpr int32_t kVLMTempFixedSize = 36;
// The highest record number + 1 that a record ID can carry.
inline constexpr int64_t kVLMTempMaxRecordCount = int64_t{1} << 48;

// The record ID of record number n, and back.
inline TVLMRecordID VLMTempRecordID(int64_t n) {
  return TVLMRecordID{static_cast<uint32_t>(n & 0xFFFFFFFF), static_cast<uint16_t>(n >> 32)};
}
inline int64_t VLMTempRecordNumber(const TVLMRecordID& id) {
  return (int64_t{id.PageItemNo} << 32) | int64_t{id.PageNo};
}

class TVLMTemporaryRecordManager : public TVLMBaseRecordManager {
 public:
  // RecordsPerPage 0 counts as 1; GrowthStep below 1 as 1. FreeMemory is called once, here.
  // FileSystem must outlive the manager. Failure: 10124 for RecordSize <= 0; EIntOverflow when
  // a page does not fit int32 bytes.
  TVLMTemporaryRecordManager(int32_t RecordSize, int32_t RecordsPerPage, int32_t GrowthStep,
                             TFileSystem& FileSystem, const TVLMFreeMemoryFunction& FreeMemory);
  ~TVLMTemporaryRecordManager() override;

  const char* ClassName() const override { return "TVLMTemporaryRecordManager"; }

  // No records, the block freed, the spill file closed (and so deleted).
  void Empty(int32_t SessionID) override;
  // Appends a copy of Buffer; RecordID = its number. Always true. Failure: see the header; the
  // manager is unchanged then.
  bool AddRecord(const uint8_t* Buffer, TVLMRecordID& RecordID, int32_t SessionID) override;
  // Count records, the i-th a copy of Records + Order[i] * Size, added one after another as
  // Count AddRecord calls add them, under one hold of the lock. Added: how many were added
  // (counted up from its value on entry, which the caller sets to 0); Last: the number of the
  // last of them (unchanged while none). A run of the same number in Order is stored in memory
  // by doubling copies of its first record. Failure: AddRecord's; the records before the
  // failing one stay added, Added and Last saying so.
  void AddRecords(const uint8_t* Records, size_t Size, const uint32_t* Order, size_t Count,
                  size_t& Added, TVLMRecordID& Last);
  // The number is below the record count.
  bool IsRecordExists(const TVLMRecordID& RecordID, int32_t SessionID) override;
  // Navigation in number order. An empty store answers grrEOF. From the first position grmNext
  // gives record 0 and grmPrior grrBOF; from the last, grmPrior gives the last record and grmNext
  // grrEOF; grmCurrent there is grrError. From record n: grmCurrent gives n when it exists, else
  // grrError; grmNext n + 1 (grrEOF at the last); grmPrior n - 1 (grrBOF at 0). A record that
  // cannot be read answers grrError. The edge flags clear on success.
  void GetRecordBuffer(TVLMNavigationInfo& Info) override;
  // The number + 1 when the record exists, else -1.
  int64_t GetApproximateRecNo(const TVLMRecordID& RecordID, int32_t SessionID) override;
  void LoadFromStream(TStream& Stream) override;
  // Writes waiting records to the spill file first. Failure: the write codes, 10125.
  void SaveToStream(TStream& Stream) override;

  // Copies record n into Buffer (record size bytes). Failure: 10129 for a number outside the
  // store; 10130 when the spill file refuses the read.
  void ReadRecord(uint8_t* Buffer, int64_t n);
  // The forward step from record n when record n + 1 lies in memory: copies it into Buffer
  // (record size bytes) and answers true. False, nothing copied, when there is no record n + 1
  // or it was spilled: the caller then takes GetRecordBuffer's general step. Never throws.
  bool ReadNextInMemory(uint8_t* Buffer, int64_t n) {
    TCriticalSectionGuard guard(FLock);
    if (n < 0 || n + 1 >= FRecordsInMemory) return false;
    std::memcpy(Buffer, RecordInMemory(n + 1), static_cast<size_t>(FRecordSize));
    return true;
  }
  // Takes back the record added last (the undo of an AddRecord whose table-level work failed
  // afterwards). Nothing for an empty store.
  void DropLastRecord();

  // Figures for the table data object and for tests (read under the lock).
  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  int32_t PageBytes() const { return FPageBytes; }
  int32_t RecordsInMemory() const { return FRecordsInMemory; }
  int32_t MemoryCapacity() const { return FCapacity; }
  int32_t MemoryLimit() const { return FMemoryLimit; }
  int32_t GrowthStep() const { return FGrowthStep; }
  int32_t ChunkRecords() const { return FChunkMask + 1; }
  int32_t ChunkCount() const { return static_cast<int32_t>(FChunks.size()); }
  int32_t WaitingRecords() const { return FWaiting; }
  bool HasSpillFile() const { return FSpillFile != nullptr; }
  // The spill file (nil until a record was spilled).
  TFile* SpillFile() const { return FSpillFile.get(); }

 private:
  void SwapState(TVLMTemporaryRecordManager& Other) noexcept;
  // AddRecord's store for a caller that holds the lock: the record is number FRecordCount - 1
  // after it.
  void InternalAddRecord(const uint8_t* Buffer);
  // Count copies of Buffer as Count InternalAddRecord calls store them, as far as they go in
  // memory at once: within the capacity's room (grown first as InternalAddRecord grows it) and
  // below the record count's limit. The number stored; 0 when
  // the next record takes InternalAddRecord's way (the spill, the count's limit).
  size_t InternalAddCopies(const uint8_t* Buffer, size_t Count);
  // ReadRecord for a caller that holds the lock.
  void InternalReadRecord(uint8_t* Buffer, int64_t n);
  // Writes the waiting records to the spill file. Failure: 10126, 10128, 10125.
  void SaveTempPage();
  TFile& EnsureSpillFile();
  uint8_t* EnsurePageBuffer();
  void GrowMemory();
  // Record n (below the capacity) in its chunk.
  uint8_t* RecordInMemory(int64_t n) const {
    return FChunks[static_cast<size_t>(n >> FChunkShift)] +
           static_cast<size_t>(n & FChunkMask) * static_cast<size_t>(FRecordSize);
  }
  // Allocates the chunks for Records records, each full but the last; nothing for 0.
  void AllocateChunks(int32_t Records);
  void FreeChunks() noexcept;

  TFileSystem* FFileSystem;
  int32_t FRecordsPerPage;
  int32_t FPageBytes;
  int32_t FRecordsInMemory = 0;
  // MemoryManager blocks: each full chunk holds FChunkMask + 1 = 2^FChunkShift records; the
  // last one holds what is left of FCapacity.
  std::vector<uint8_t*> FChunks;
  int32_t FChunkShift = 0;
  int32_t FChunkMask = 0;
  int32_t FCapacity = 0;
  uint8_t* FPageBuffer = nullptr;  // MemoryManager block of FPageBytes; nil until spilling
  int32_t FWaiting = 0;
  std::unique_ptr<TFile> FSpillFile;
  int32_t FMemoryLimit;
  int32_t FGrowthStep;
  // The read buffer: FReadCount spilled records from record FReadFirst (MemoryManager block of
  // FPageBytes; nil until the first read of a spilled record).
  uint8_t* FReadBuffer = nullptr;
  int64_t FReadFirst = 0;
  int32_t FReadCount = 0;
};
