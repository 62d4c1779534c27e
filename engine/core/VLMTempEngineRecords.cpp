/*
 * Keeps one table's append-only, fixed-size records, first in chunked memory blocks up to a memory
 * limit and then in a temporary spill file, and moves the whole store to and from a stream. Adds
 * go through InternalAddRecord, or InternalAddCopies for repeated records; these grow memory
 * through GrowMemory and, past the limit, gather records in the page buffer that SaveTempPage
 * writes out. Reads go through InternalReadRecord, which takes a record from memory, from the
 * waiting page, or from a one-page read buffer filled from the file. Every public operation holds
 * FLock. LoadFromStream fills a second manager and takes its state with SwapState only after every
 * read and check has passed.
 */
#include "engine/core/VLMTempEngineRecords.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMFileCalls.h"
#include "engine/core/VLMRecordNavigation.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"

namespace {

// Bytes moved per call when the spill file is copied to or from a stream.

// The fixed part of the stream field by field, in stream order, with the codes a failed write
// and a failed read (or a value out of range, RaiseBadField) raise.
struct TFixedField {
  // Byte position inside the fixed buffer, one of the kVLMTemp...Offset constants.
  int32_t Offset;
  int32_t Size;
  int32_t SaveCode;
  int32_t LoadCode;
};
// Save and load both walk this table, so the fixed fields keep one order in both directions. The
// record count is the only 8-byte field.
constexpr TFixedField kFixedFields[] = {
    {kVLMTempRecordSizeOffset, 4, 11215, 11217},      {kVLMTempRecordCountOffset, 8, 11216, 11218},
    {kVLMTempRecordsPerPageOffset, 4, 11208, 11219},  {kVLMTempPageBytesOffset, 4, 11209, 11220},
    {kVLMTempRecordsInMemoryOffset, 4, 11210, 11221}, {kVLMTempCapacityOffset, 4, 11211, 11222},
    {kVLMTempMemoryLimitOffset, 4, 11212, 11223},     {kVLMTempGrowthStepOffset, 4, 11213, 11224},
};

// The value is clamped to int32 because counts and lengths arrive as int64.
[[noreturn]] void RaiseBadField(int32_t code, int64_t value) {
  throw EVLMException(code, ErrorLCannotReadFromStreamInvalidReadSize, VLMClamp32(value));
}

// The most records in memory the constructor can give a table of RecordSize bytes.
int64_t MaxMemoryLimit(int32_t recordSize) {
  // Matches the constructor, whose free memory saturates at 0xFFFFFFFF: a record size of 100
  // allows at most 429496729 / 100 = 4294967 records.
  return int64_t{0xFFFFFFFFu / 10u} / recordSize;
}

}  // namespace

TVLMTemporaryRecordManager::TVLMTemporaryRecordManager(int32_t RecordSize, int32_t RecordsPerPage,
                                                       int32_t GrowthStep, TFileSystem& FileSystem,
                                                       const TVLMFreeMemoryFunction& FreeMemory)
    : TVLMBaseRecordManager(RecordSize),
      FFileSystem(&FileSystem),
      FRecordsPerPage(std::max(RecordsPerPage, 1)),
      FPageBytes(0),
      FMemoryLimit(0),
      FGrowthStep(std::max(GrowthStep, 1)) {
  // Checked before the page multiplication and the division by RecordSize below.
  if (RecordSize <= 0) throw EVLMException(10124, ErrorLInvalidRecordSize);
  // CheckedMul raises an overflow error when a page does not fit in int32 bytes.
  FPageBytes = CheckedMul<int32_t>(FRecordsPerPage, RecordSize);
  // Doubles the chunk while twice as many records still fit kVLMTempChunkBytes: 100-byte records
  // stop at shift 9 (512 records, 51200 bytes), and a 70000-byte record stays at shift 0 (one
  // record per chunk).
  while (FChunkShift < 30 && (int64_t{2} << FChunkShift) * RecordSize <= kVLMTempChunkBytes)
    ++FChunkShift;
  FChunkMask = (int32_t{1} << FChunkShift) - 1;
  // With no FreeMemory function the figure is 0, so the limit is 0 and every record spills.
  // LoadFromStream relies on this and then sets the limit itself.
  const uint32_t freeMemory = VLMSaturatedFreeMemory(FreeMemory ? FreeMemory() : 0);
  // Example: 1 GiB free and 100-byte records give 1073741824 / 10 / 100 = 1073741 records in
  // memory.
  FMemoryLimit = static_cast<int32_t>(freeMemory / 10u / static_cast<uint32_t>(RecordSize));
}

TVLMTemporaryRecordManager::~TVLMTemporaryRecordManager() {
  // Each release is guarded so that the steps after it still run.
  try {
    FreeChunks();
    if (FPageBuffer != nullptr) MemoryManager.FreeAndNilMem(FPageBuffer);
    if (FReadBuffer != nullptr) MemoryManager.FreeAndNilMem(FReadBuffer);
    if (FSpillFile != nullptr) FSpillFile->Close();
  } catch (...) {
    // A destructor never throws; the memory manager's counters report a damaged block.
  }
}

// Moves every part of the store but the record size, the file system, the lock and the chunk shift
// and mask. Both managers share the record size, so their shift and mask already agree.
void TVLMTemporaryRecordManager::SwapState(TVLMTemporaryRecordManager& Other) noexcept {
  std::swap(FRecordCount, Other.FRecordCount);
  std::swap(FRecordsPerPage, Other.FRecordsPerPage);
  std::swap(FPageBytes, Other.FPageBytes);
  std::swap(FRecordsInMemory, Other.FRecordsInMemory);
  std::swap(FChunks, Other.FChunks);
  std::swap(FCapacity, Other.FCapacity);
  std::swap(FPageBuffer, Other.FPageBuffer);
  std::swap(FWaiting, Other.FWaiting);
  std::swap(FSpillFile, Other.FSpillFile);
  std::swap(FMemoryLimit, Other.FMemoryLimit);
  std::swap(FGrowthStep, Other.FGrowthStep);
  std::swap(FReadBuffer, Other.FReadBuffer);
  std::swap(FReadFirst, Other.FReadFirst);
  std::swap(FReadCount, Other.FReadCount);
}

// The spill file is created on the first write that needs it. A refusal surfaces as 10125, and
// FSpillFile stays null then.
TFile& TVLMTemporaryRecordManager::EnsureSpillFile() {
  if (FSpillFile == nullptr) {
    VLMFileCall(10125, ErrorLWriteToStream,
                [&] { FSpillFile = FFileSystem->CreateTemporary("VLM"); });
  }
  return *FSpillFile;
}

// Allocated once with FPageBytes bytes; Empty keeps it, so later spills reuse it.
uint8_t* TVLMTemporaryRecordManager::EnsurePageBuffer() {
  if (FPageBuffer == nullptr) {
    FPageBuffer = static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(FPageBytes)));
  }
  return FPageBuffer;
}

// FReadFirst is left as it is; setting FReadCount to 0 already marks the read buffer empty.
void TVLMTemporaryRecordManager::Empty(int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  FRecordCount = 0;
  FRecordsInMemory = 0;
  FCapacity = 0;
  FWaiting = 0;
  FReadCount = 0;
  FreeChunks();
  if (FSpillFile != nullptr) {
    // Moving the file out first leaves FSpillFile null even when Close throws.
    std::unique_ptr<TFile> file = std::move(FSpillFile);
    try {
      file->Close();
    } catch (const Exception&) {
      // The handle is gone either way; the file system deletes a temporary file with it.
    }
  }
}

// Writes the waiting records at their place in the spill file, which is reached from the record
// count.
void TVLMTemporaryRecordManager::SaveTempPage() {
  if (FWaiting == 0) return;
  if (FWaiting > FRecordsPerPage) {
    throw EVLMException(10126, ErrorLInvalidRecordCount, FWaiting, FRecordsPerPage);
  }
  // First file slot of the waiting records. Example: limit 1000, count 1050, 20 waiting gives slot
  // 30, so byte 30 x record size.
  const int64_t first = FRecordCount - FMemoryLimit - FWaiting;
  if (first < 0) throw EVLMException(10128, ErrorLCannotSetPosition, VLMClamp32(first), 0, 0);
  const int64_t offset = CheckedMul<int64_t>(first, FRecordSize);
  TFile& file = EnsureSpillFile();
  VLMFileCall(10125, ErrorLWriteToStream,
              [&] { file.WriteAt(offset, FPageBuffer, int64_t{FWaiting} * FRecordSize); });
  // Cleared only after the write succeeds, so a failed write keeps the records waiting in the
  // page.
  FWaiting = 0;
}

// Frees each chunk on its own so that one failure does not keep the others.
void TVLMTemporaryRecordManager::FreeChunks() noexcept {
  for (uint8_t*& chunk : FChunks) {
    try {
      MemoryManager.FreeAndNilMem(chunk);
    } catch (...) {
      // The memory manager's counters report a damaged block; the others go all the same.
    }
  }
  FChunks.clear();
}

// Called by LoadFromStream on a fresh manager. Example with 512-record chunks and 1300 records:
// (1300 + 511) >> 9 = 3 chunks of 512, 512 and 276 records.
void TVLMTemporaryRecordManager::AllocateChunks(int32_t Records) {
  const int32_t full = FChunkMask + 1;
  FChunks.reserve(static_cast<size_t>((Records + int64_t{FChunkMask}) >> FChunkShift));
  for (int32_t done = 0; done < Records;) {
    const int32_t count = std::min(Records - done, full);
    FChunks.push_back(static_cast<uint8_t*>(
        MemoryManager.GetMem(static_cast<uint32_t>(int64_t{count} * FRecordSize))));
    done += count;
  }
}

// Called only while FCapacity < FMemoryLimit; adds room for at least one record.
void TVLMTemporaryRecordManager::GrowMemory() {
  const int32_t full = FChunkMask + 1;
  // Records held by the last chunk. Example: 512-record chunks, capacity 1100 in 3 chunks gives
  // 1100 - 2 x 512 = 76.
  const auto inLast =
      FChunks.empty() ? full : FCapacity - static_cast<int32_t>((FChunks.size() - 1) << FChunkShift);
  // A full last chunk, or no chunk at all, means a new chunk.
  if (inLast >= full) {
    // A new chunk: the first one starts small, a later one at its full size.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(
        {FChunks.empty() ? int64_t{FGrowthStep} : int64_t{full}, full,
         int64_t{FMemoryLimit} - FCapacity}));
    // Reserving before GetMem means push_back cannot throw after the block is allocated, so a new
    // block is never lost.
    if (FChunks.size() == FChunks.capacity()) FChunks.reserve(FChunks.size() * 2 + 4);
    FChunks.push_back(static_cast<uint8_t*>(
        MemoryManager.GetMem(CheckedNarrow<uint32_t>(int64_t{count} * FRecordSize))));
    FCapacity += count;
    return;
  }
  // The last chunk grows in place up to its full size; only its records move.
  const int32_t step = std::max(FGrowthStep, FCapacity / 2);
  // Example: growth step 16, capacity 40 in one 512-record chunk, limit 10000: step max(16, 20) =
  // 20, count min(60, 512, 10000) = 60, and the capacity becomes 60.
  const int32_t count = static_cast<int32_t>(std::min<int64_t>(
      {int64_t{inLast} + step, full, int64_t{inLast} + FMemoryLimit - FCapacity}));
  MemoryManager.ReallocMem(FChunks.back(), CheckedNarrow<uint32_t>(int64_t{count} * FRecordSize));
  FCapacity += count - inLast;
}

bool TVLMTemporaryRecordManager::AddRecord(const uint8_t* Buffer, TVLMRecordID& RecordID,
                                           int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  InternalAddRecord(Buffer);
  // The new record is the last one, number FRecordCount - 1.
  RecordID = VLMTempRecordID(FRecordCount - 1);
  return true;
}

void TVLMTemporaryRecordManager::AddRecords(const uint8_t* Records, size_t Size,
                                            const uint32_t* Order, size_t Count, size_t& Added,
                                            TVLMRecordID& Last) {
  TCriticalSectionGuard guard(FLock);
  // Consecutive equal entries of Order form a run. For example, {4, 4, 4, 7} is a run of three
  // copies of record 4, then one of record 7.
  for (size_t i = 0; i < Count;) {
    const uint8_t* record = Records + static_cast<size_t>(Order[i]) * Size;
    size_t run = 1;
    while (i + run < Count && Order[i + run] == Order[i]) ++run;
    while (run > 0) {
      // The copy path is tried only for runs longer than one; a 0 falls back to one
      // InternalAddRecord, which may spill or throw.
      size_t stored = run > 1 ? InternalAddCopies(record, run) : 0;
      if (stored == 0) {
        InternalAddRecord(record);
        stored = 1;
      }
      // Last and Added are updated after each store, so an exception leaves them matching what was
      // stored.
      Last = VLMTempRecordID(FRecordCount - 1);
      Added += stored;
      i += stored;
      run -= stored;
    }
  }
}

size_t TVLMTemporaryRecordManager::InternalAddCopies(const uint8_t* Buffer, size_t Count) {
  // Same growth rule as InternalAddRecord, so both fill memory alike.
  if (FRecordsInMemory >= FCapacity && FCapacity < FMemoryLimit) GrowMemory();
  // Below the capacity every record lies in memory (the record count is the records in memory),
  // and the room there is the last chunk's: a chunk is added only when the ones before are full.
  const int64_t room = std::min<int64_t>(
      {int64_t{FCapacity} - FRecordsInMemory, kVLMTempMaxRecordCount - 1 - FRecordCount});
  // No room: the caller stores this record through InternalAddRecord.
  if (room <= 0) return 0;
  // Example: capacity 60, 50 in memory, Count 25 gives room 10; 10 are stored now, and the
  // caller's loop handles the other 15.
  const auto count = static_cast<int64_t>(std::min<uint64_t>(Count, static_cast<uint64_t>(room)));
  const auto size = static_cast<size_t>(FRecordSize);
  uint8_t* first = RecordInMemory(FRecordsInMemory);
  std::memcpy(first, Buffer, size);
  // The copies made so far are copied after themselves: log2(count) copies, not count.
  for (int64_t made = 1; made < count;) {
    const int64_t more = std::min(made, count - made);
    std::memcpy(first + static_cast<size_t>(made) * size, first, static_cast<size_t>(more) * size);
    made += more;
  }
  FRecordsInMemory += static_cast<int32_t>(count);
  FRecordCount += count;
  return static_cast<size_t>(count);
}

inline void TVLMTemporaryRecordManager::InternalAddRecord(const uint8_t* Buffer) {
  // Record numbers must fit the 48 bits of a record ID.
  if (FRecordCount >= kVLMTempMaxRecordCount - 1) {
    throw EVLMException(10126, ErrorLInvalidRecordCount, VLMClamp32(FRecordCount),
                        VLMClamp32(kVLMTempMaxRecordCount));
  }
  if (FRecordsInMemory >= FCapacity && FCapacity < FMemoryLimit) GrowMemory();
  // Below the capacity the record takes the next memory slot, and RecordInMemory finds its chunk.
  if (FRecordsInMemory < FCapacity) {
    std::memcpy(RecordInMemory(FRecordsInMemory), Buffer, static_cast<size_t>(FRecordSize));
    ++FRecordsInMemory;
  } else {
    // Spill: a full page buffer goes to the file first; a failure leaves the record out.
    uint8_t* page = EnsurePageBuffer();
    // Flushing first keeps FWaiting at most FRecordsPerPage. If the flush throws, neither FWaiting
    // nor the count has changed.
    if (FWaiting >= FRecordsPerPage) SaveTempPage();
    std::memcpy(page + static_cast<size_t>(FWaiting) * static_cast<size_t>(FRecordSize), Buffer,
                static_cast<size_t>(FRecordSize));
    ++FWaiting;
  }
  // Counted last, so a failure in any step above leaves the store as it was.
  ++FRecordCount;
}

void TVLMTemporaryRecordManager::DropLastRecord() {
  TCriticalSectionGuard guard(FLock);
  if (FRecordCount == 0) return;
  const int64_t last = FRecordCount - 1;
  // Numbers below the limit lie in memory; the others wait in the page or already lie in the file.
  if (last < FMemoryLimit) {
    --FRecordsInMemory;
  } else if (FWaiting > 0) {
    --FWaiting;
  }
  // A record already in the file is written over by the next spilled record.
  if (last >= FReadFirst && last < FReadFirst + FReadCount) FReadCount = 0;
  FRecordCount = last;
}

void TVLMTemporaryRecordManager::ReadRecord(uint8_t* Buffer, int64_t n) {
  TCriticalSectionGuard guard(FLock);
  InternalReadRecord(Buffer, n);
}

void TVLMTemporaryRecordManager::InternalReadRecord(uint8_t* Buffer, int64_t n) {
  if (n < 0 || n >= FRecordCount) {
    throw EVLMException(10129, ErrorLCannotSetPosition, VLMClamp32(n), 0, VLMClamp32(FRecordCount));
  }
  const size_t size = static_cast<size_t>(FRecordSize);
  // Numbers below the limit are below FRecordsInMemory here, because memory fills before anything
  // spills.
  if (n < FMemoryLimit) {
    std::memcpy(Buffer, RecordInMemory(n), size);
    return;
  }
  // Example: limit 1000, count 1200, 8 waiting gives flushedEnd 1192, so record 1195 is at index 3
  // of the page buffer.
  const int64_t flushedEnd = FRecordCount - FWaiting;  // records from here wait in the page
  if (n >= flushedEnd) {
    std::memcpy(Buffer, FPageBuffer + static_cast<size_t>(n - flushedEnd) * size, size);
    return;
  }
  if (n < FReadFirst || n >= FReadFirst + FReadCount) {
    // Read the page that holds n, as far as the file holds it.
    if (FReadBuffer == nullptr) {
      FReadBuffer = static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(FPageBytes)));
    }
    const int64_t spilled = n - FMemoryLimit;
    // The page starts at a multiple of records per page beyond the limit. Example with 64 per
    // page: record 1100 gives spilled 100, first 1064, and file offset 64 x record size.
    const int64_t first = FMemoryLimit + spilled / FRecordsPerPage * FRecordsPerPage;
    // The last flushed page may be partial; waiting records are not yet in the file.
    const auto count = static_cast<int32_t>(std::min<int64_t>(FRecordsPerPage, flushedEnd - first));
    const int64_t offset = (first - FMemoryLimit) * FRecordSize;
    // Reset before the read, so a failed read leaves the buffer marked empty.
    FReadCount = 0;
    if (FSpillFile == nullptr) {
      throw EVLMException(10130, ErrorLCannotReadFromStream, VLMClamp32(offset), 0,
                          VLMClamp32(int64_t{count} * FRecordSize), 0);
    }
    VLMFileCall(10130,
                Format(ErrorLCannotReadFromStream, VLMClamp32(offset),
                       VLMClamp32(FRecordCount - FMemoryLimit),
                       VLMClamp32(int64_t{count} * FRecordSize), 0),
                [&] { FSpillFile->ReadAt(offset, FReadBuffer, int64_t{count} * FRecordSize); });
    FReadFirst = first;
    FReadCount = count;
  }
  std::memcpy(Buffer, FReadBuffer + static_cast<size_t>(n - FReadFirst) * size, size);
}

bool TVLMTemporaryRecordManager::IsRecordExists(const TVLMRecordID& RecordID,
                                                int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  // A 48-bit number is never negative, so only the upper bound is checked.
  return VLMTempRecordNumber(RecordID) < FRecordCount;
}

void TVLMTemporaryRecordManager::GetRecordBuffer(TVLMNavigationInfo& Info) {
  TCriticalSectionGuard guard(FLock);
  if (FRecordCount == 0) {
    Info.GetRecordResult = grrEOF;
    return;
  }
  const int64_t n = VLMTempRecordNumber(Info.RecordID);
  // The three lambdas give the current, next and prior position from n; -1 means there is none,
  // and target.Result then carries the answer.
  const TVLMNavigationTarget target = VLMNavigationTargetOf(
      Info, 0, FRecordCount - 1, [&] { return n < FRecordCount ? n : int64_t{-1}; },
      [&] { return n < FRecordCount - 1 ? n + 1 : int64_t{-1}; },
      [&] { return n > 0 ? std::min(n - 1, FRecordCount - 1) : int64_t{-1}; });
  const int64_t found = target.Position;
  if (found < 0) {
    Info.GetRecordResult = target.Result;
    return;
  }
  // A read failure becomes grrError instead of an exception for the navigation caller.
  try {
    InternalReadRecord(Info.RecordBuffer, found);
  } catch (const Exception&) {
    Info.GetRecordResult = grrError;
    return;
  }
  Info.FirstPosition = false;
  Info.LastPosition = false;
  Info.RecordID = VLMTempRecordID(found);
  Info.GetRecordResult = grrOK;
}

int64_t TVLMTemporaryRecordManager::GetApproximateRecNo(const TVLMRecordID& RecordID,
                                                        int32_t /*SessionID*/) {
  TCriticalSectionGuard guard(FLock);
  const int64_t n = VLMTempRecordNumber(RecordID);
  // Record numbers are 1-based here.
  return n < FRecordCount ? n + 1 : -1;
}

void TVLMTemporaryRecordManager::SaveToStream(TStream& Stream) {
  TCriticalSectionGuard guard(FLock);
  // Flushing first puts every spilled record in the file, so the spill length matches the file's
  // contents.
  SaveTempPage();
  uint8_t fixed[kVLMTempFixedSize];
  StoreLE32(fixed + kVLMTempRecordSizeOffset, static_cast<uint32_t>(FRecordSize));
  StoreLE64(fixed + kVLMTempRecordCountOffset, static_cast<uint64_t>(FRecordCount));
  StoreLE32(fixed + kVLMTempRecordsPerPageOffset, static_cast<uint32_t>(FRecordsPerPage));
  StoreLE32(fixed + kVLMTempPageBytesOffset, static_cast<uint32_t>(FPageBytes));
  StoreLE32(fixed + kVLMTempRecordsInMemoryOffset, static_cast<uint32_t>(FRecordsInMemory));
  StoreLE32(fixed + kVLMTempCapacityOffset, static_cast<uint32_t>(FCapacity));
  StoreLE32(fixed + kVLMTempMemoryLimitOffset, static_cast<uint32_t>(FMemoryLimit));
  StoreLE32(fixed + kVLMTempGrowthStepOffset, static_cast<uint32_t>(FGrowthStep));
  for (const TFixedField& f : kFixedFields) {
    SaveDataToStream(fixed + f.Offset, f.Size, Stream, f.SaveCode);
  }
  // The in-memory records, chunk by chunk: the form's M as one run (it fits the int32 reads).
  [[maybe_unused]] const int32_t memoryBytes = CheckedMul<int32_t>(FRecordsInMemory, FRecordSize);
  // Chunk by chunk, so the M bytes come out as one contiguous run in record order.
  for (int32_t done = 0; done < FRecordsInMemory;) {
    const int32_t count = std::min(FRecordsInMemory - done, FChunkMask + 1);
    SaveDataToStream(RecordInMemory(done), count * FRecordSize, Stream, 11214);
    done += count;
  }
  // Example: count 1500, limit 1000, 100-byte records give L = 50000.
  const int64_t spillLength = FRecordCount > FMemoryLimit
                                  ? CheckedMul<int64_t>(FRecordCount - FMemoryLimit, FRecordSize)
                                  : 0;
  uint8_t length[8];
  StoreLE64(length, static_cast<uint64_t>(spillLength));
  SaveDataToStream(length, 8, Stream, 11226);
  if (spillLength == 0) return;
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(spillLength, kVLMCopyBlockSize)));
  for (int64_t done = 0; done < spillLength;) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(spillLength - done, kVLMCopyBlockSize));
    // File offset and stream offset run together, starting at 0 in the file.
    VLMFileCall(
        11226,
        Format(ErrorLCannotReadFromStream, VLMClamp32(done), VLMClamp32(spillLength), count, 0),
        [&] { FSpillFile->ReadAt(done, block.data(), count); });
    SaveDataToStream(block.data(), count, Stream, 11226);
    done += count;
  }
}

void TVLMTemporaryRecordManager::LoadFromStream(TStream& Stream) {
  TCriticalSectionGuard guard(FLock);
  uint8_t fixed[kVLMTempFixedSize];
  // Fields are read in table order into the fixed buffer and decoded afterwards.
  for (const TFixedField& f : kFixedFields) {
    LoadDataFromStream(fixed + f.Offset, f.Size, Stream, f.LoadCode);
  }
  const auto recordSize = static_cast<int32_t>(LoadLE32(fixed + kVLMTempRecordSizeOffset));
  const auto count = static_cast<int64_t>(LoadLE64(fixed + kVLMTempRecordCountOffset));
  const auto perPage = static_cast<int32_t>(LoadLE32(fixed + kVLMTempRecordsPerPageOffset));
  const auto pageBytes = static_cast<int32_t>(LoadLE32(fixed + kVLMTempPageBytesOffset));
  const auto inMemory = static_cast<int32_t>(LoadLE32(fixed + kVLMTempRecordsInMemoryOffset));
  const auto capacity = static_cast<int32_t>(LoadLE32(fixed + kVLMTempCapacityOffset));
  const auto limit = static_cast<int32_t>(LoadLE32(fixed + kVLMTempMemoryLimitOffset));
  const auto growth = static_cast<int32_t>(LoadLE32(fixed + kVLMTempGrowthStepOffset));

  // The fields against each other, before anything is allocated.
  if (recordSize != FRecordSize) RaiseBadField(11217, recordSize);
  if (count < 0 || count >= kVLMTempMaxRecordCount) RaiseBadField(11218, count);
  if (perPage < 0) RaiseBadField(11219, perPage);
  // A stored 0 per page counts as 1, as the constructor treats it.
  const int32_t pagePerPage = std::max(perPage, 1);
  if (int64_t{pageBytes} != int64_t{pagePerPage} * recordSize) RaiseBadField(11220, pageBytes);
  if (limit < 0 || limit > MaxMemoryLimit(recordSize)) RaiseBadField(11223, limit);
  if (capacity < 0 || capacity > limit) RaiseBadField(11222, capacity);
  // Example: count 1500, limit 1000 requires 1000 in memory; count 300 requires 300.
  if (inMemory < 0 || inMemory > capacity || int64_t{inMemory} != std::min<int64_t>(count, limit)) {
    RaiseBadField(11221, inMemory);
  }
  if (growth < 1) RaiseBadField(11224, growth);
  // inMemory <= capacity, so a capacity of 0 means M is empty.
  const int64_t memoryBytes = capacity > 0 ? int64_t{inMemory} * recordSize : 0;
  if (memoryBytes > VLMRemainingBytes(Stream)) {
    throw EVLMException(11225, ErrorLStreamSizeTooSmall, VLMClamp32(VLMRemainingBytes(Stream)),
                        VLMClamp32(memoryBytes));
  }

  // The null free-memory function gives limit 0 at first; the stream's limit is set just below.
  TVLMTemporaryRecordManager loaded(FRecordSize, pagePerPage, growth, *FFileSystem, nullptr);
  loaded.FPageBytes = pageBytes;
  loaded.FMemoryLimit = limit;
  if (memoryBytes > 0) {
    loaded.AllocateChunks(inMemory);
    // The capacity is exactly the records present; later adds grow it through GrowMemory.
    loaded.FCapacity = inMemory;
    for (int32_t done = 0; done < inMemory;) {
      const int32_t n = std::min(inMemory - done, loaded.FChunkMask + 1);
      LoadDataFromStream(loaded.RecordInMemory(done), n * FRecordSize, Stream, 11225);
      done += n;
    }
  }
  loaded.FRecordsInMemory = inMemory;
  loaded.FRecordCount = count;

  uint8_t length[8];
  LoadDataFromStream(length, 8, Stream, 11227);
  const auto spillLength = static_cast<int64_t>(LoadLE64(length));
  // Must equal what SaveToStream wrote for the same count and limit.
  const int64_t expected = count > limit ? (count - limit) * recordSize : 0;
  if (spillLength != expected) RaiseBadField(11227, spillLength);
  if (spillLength > VLMRemainingBytes(Stream)) {
    throw EVLMException(11227, ErrorLStreamSizeTooSmall, VLMClamp32(VLMRemainingBytes(Stream)),
                        VLMClamp32(spillLength));
  }
  if (spillLength > 0) {
    // The new spill file belongs to loaded. On any failure loaded's destructor frees it with the
    // chunks, and this manager is untouched.
    TFile& file = loaded.EnsureSpillFile();
    std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(spillLength, kVLMCopyBlockSize)));
    for (int64_t done = 0; done < spillLength;) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(spillLength - done, kVLMCopyBlockSize));
      LoadDataFromStream(block.data(), n, Stream, 11227);
      VLMFileCall(10125, ErrorLWriteToStream, [&] { file.WriteAt(done, block.data(), n); });
      done += n;
    }
  }
  // The old state moves into loaded, and its destructor releases that state when the function
  // returns.
  SwapState(loaded);
}
