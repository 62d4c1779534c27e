#include "engine/disk/VLMDiskJournal.h"

#include <array>
#include <atomic>
#include <cstring>
#include <algorithm>
#include <exception>
#include <limits>
#include <random>

#include "crypto/CRC.h"
#include "engine/disk/VLMDBHeader.h"
#include "engine/disk/VLMDatabaseFile.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/SysUtils.h"

namespace {

constexpr std::array<uint8_t, 8> kJournalMagic = {'V', 'M', 'S', 'J', 'R', 'N', 'L', '1'};
constexpr int32_t kNonceOffset = 8;
constexpr int32_t kPageSizeOffset = 12;
constexpr int32_t kFileSizeOffset = 16;
constexpr int32_t kHeaderOffsetOffset = 24;
constexpr int32_t kHeaderCheckOffset = 60;
// The journal's bytes kept in memory at most (a record larger than that has room of its own
// while it is pending): records past it are written out to the file before more are added.
std::atomic<size_t> GJournalWindowBytes{kJournalDefaultWindowBytes};

size_t WindowBytes() { return GJournalWindowBytes.load(std::memory_order_relaxed); }

uint32_t Check(uint32_t nonce, const uint8_t* bytes, size_t count) {
  return CRC32Update(nonce, bytes, count);
}

uint32_t NewNonce() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator());
}

std::string ReasonOf(const std::exception& e) {
  if (const auto* engine = dynamic_cast<const Exception*>(&e)) return engine->Message();
  return e.what();
}

}  // namespace

const size_t* TVLMDiskJournal::TOffsetPlaces::Find(int64_t offset) const {
  if (!FMap.empty()) {
    const auto at = FMap.find(offset);
    return at == FMap.end() ? nullptr : &at->second;
  }
  for (const auto& [kept, place] : FList)
    if (kept == offset) return &place;
  return nullptr;
}

void TVLMDiskJournal::TOffsetPlaces::Set(int64_t offset, size_t place) {
  if (!FMap.empty()) {
    FMap[offset] = place;
    return;
  }
  for (auto& [kept, at] : FList) {
    if (kept == offset) {
      at = place;
      return;
    }
  }
  if (FList.size() < kListMost) {
    FList.emplace_back(offset, place);
    return;
  }
  FMap.reserve(2 * kListMost);
  FMap.insert(FList.begin(), FList.end());
  FMap[offset] = place;
  FList.clear();
}

void TVLMDiskJournal::TOffsetPlaces::Erase(int64_t offset) {
  if (!FMap.empty()) {
    FMap.erase(offset);
    return;
  }
  for (auto at = FList.begin(); at != FList.end(); ++at) {
    if (at->first == offset) {
      FList.erase(at);
      return;
    }
  }
}

void TVLMDiskJournal::TOffsetPlaces::Clear() {
  FList.clear();
  if (!FMap.empty()) FMap.clear();
}

std::string VLMJournalName(const std::string& databaseFileName) {
  return databaseFileName + "-journal";
}

TVLMJournalContents VLMParseJournal(const std::vector<uint8_t>& bytes) {
  TVLMJournalContents contents;
  if (bytes.size() < static_cast<size_t>(kJournalHeaderSize)) return contents;
  const uint8_t* header = bytes.data();
  if (std::memcmp(header, kJournalMagic.data(), kJournalMagic.size()) != 0) return contents;
  const uint32_t nonce = LoadLE32(header + kNonceOffset);
  if (Check(nonce, header, kHeaderCheckOffset) != LoadLE32(header + kHeaderCheckOffset))
    return contents;
  contents.Start.Nonce = nonce;
  contents.Start.PageSize = LoadLE32(header + kPageSizeOffset);
  contents.Start.FileSize = static_cast<int64_t>(LoadLE64(header + kFileSizeOffset));
  contents.Start.HeaderOffset = static_cast<int64_t>(LoadLE64(header + kHeaderOffsetOffset));
  if (contents.Start.FileSize < 0 || contents.Start.HeaderOffset < 0) return contents;
  contents.Sound = true;
  size_t at = kJournalHeaderSize;
  while (bytes.size() - at >= static_cast<size_t>(kJournalRecordHeaderSize)) {
    const uint8_t* record = bytes.data() + at;
    const int32_t pageNo = static_cast<int32_t>(LoadLE32(record));
    const int64_t count = static_cast<int32_t>(LoadLE32(record + 4));
    const int64_t offset = static_cast<int64_t>(LoadLE64(record + 8));
    if (count <= 0 || count > kJournalMaxImage || offset < 0) break;
    const size_t size = kJournalRecordHeaderSize + static_cast<size_t>(count) + kJournalRecordCheckSize;
    if (bytes.size() - at < size) break;
    const size_t checked = size - kJournalRecordCheckSize;
    if (Check(nonce, record, checked) != LoadLE32(record + checked)) break;
    TVLMJournalRecord item;
    item.PageNo = pageNo;
    item.Offset = offset;
    item.Image.assign(record + kJournalRecordHeaderSize, record + checked);
    contents.Records.push_back(std::move(item));
    at += size;
  }
  return contents;
}

size_t VLMSetJournalWindowBytes(size_t bytes) {
  return GJournalWindowBytes.exchange(std::max<size_t>(bytes, 1), std::memory_order_relaxed);
}

TVLMDiskJournal::TVLMDiskJournal(TFileSystem& fileSystem, std::string databaseFileName)
    : FFileSystem(fileSystem), FName(VLMJournalName(databaseFileName)) {}

TVLMDiskJournal::~TVLMDiskJournal() {
  if (!Active()) return;
  try {
    End();
  } catch (...) {
    // Nothing to report from a destructor: a journal left behind is rolled back by its finder.
  }
}

void TVLMDiskJournal::WriteAll(int64_t offset, const void* bytes, int64_t count) {
  try {
    FFile->WriteAt(offset, bytes, count);
  } catch (const std::exception& e) {
    throw EVLMException(kJournalWriteCode, ErrorLJournalWrite, FName, ReasonOf(e));
  }
}

void TVLMDiskJournal::Begin(uint32_t pageSize, int64_t fileSize, int64_t headerOffset,
                            bool durable) {
  FStart = TVLMJournalStart{NewNonce(), pageSize, fileSize, headerOffset};
  FDurable = durable;
  FWritten.Clear();
  FSize = 0;
  FEnd = 0;
  FBase = 0;
  FWrittenOut = 0;
  FPendingOffsets.clear();
  FNeedsSync = false;
  try {
    FFile = FFileSystem.Create(FName, TFileShare::None);
  } catch (const std::exception& e) {
    throw EVLMException(kJournalWriteCode, ErrorLJournalWrite, FName, ReasonOf(e));
  }
  std::array<uint8_t, kJournalHeaderSize> header{};
  std::memcpy(header.data(), kJournalMagic.data(), kJournalMagic.size());
  StoreLE32(header.data() + kNonceOffset, FStart.Nonce);
  StoreLE32(header.data() + kPageSizeOffset, pageSize);
  StoreLE64(header.data() + kFileSizeOffset, static_cast<uint64_t>(fileSize));
  StoreLE64(header.data() + kHeaderOffsetOffset, static_cast<uint64_t>(headerOffset));
  StoreLE32(header.data() + kHeaderCheckOffset, Check(FStart.Nonce, header.data(), kHeaderCheckOffset));
  FHeader = header;
  // The header goes out with the first records (Flush): until then no database byte is written.
  Grow(kJournalHeaderSize);
  std::memcpy(FBytes.get(), header.data(), kJournalHeaderSize);
  FSize = kJournalHeaderSize;
}

void TVLMDiskJournal::Grow(size_t bytes) {
  if (FSize - FBase + bytes <= FCapacity) return;
  // A full window goes out to the file (not synced: the records are there before any page they
  // hold is written over, and Flush syncs them with the rest) and its room serves again, so a
  // large change touches no more memory than the window.
  if (FSize > FBase && FSize - FBase + bytes > WindowBytes()) {
    if (FSize > FWrittenOut)
      WriteOut();
    else
      FBase = FSize;  // everything in the window is in the file already
    if (bytes <= FCapacity) return;
  }
  Resize(std::max(FSize - FBase + bytes, std::min(FCapacity * 2, WindowBytes())));
}

void TVLMDiskJournal::Reserve(size_t bytes) {
  const size_t kept = FSize - FBase;
  Resize(std::min(kept + bytes, std::max(WindowBytes(), kept)));
}

void TVLMDiskJournal::Resize(size_t capacity) {
  if (capacity <= FCapacity) return;
  // Not zeroed: a commit's records are most of its journal's bytes, and zeroing them first cost
  // as much as reading them.
  const size_t kept = FSize - FBase;
  auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (kept > 0) std::memcpy(grown.get(), FBytes.get(), kept);
  FBytes = std::move(grown);
  FCapacity = capacity;
}

void TVLMDiskJournal::WriteOut() {
  try {
    FFile->WriteAt(static_cast<int64_t>(FWrittenOut), FBytes.get() + (FWrittenOut - FBase),
                   static_cast<int64_t>(FSize - FWrittenOut));
  } catch (const std::exception& e) {
    DropPending();
    throw EVLMException(kJournalWriteCode, ErrorLJournalWrite, FName, ReasonOf(e));
  }
  FWrittenOut = FSize;
  FBase = FSize;
}

void TVLMDiskJournal::DropPending() noexcept {
  // The records since the last Flush are not in the journal: their pages must not be written
  // over. The header stays pending until it is written.
  for (const int64_t offset : FPendingOffsets) FWritten.Erase(offset);
  FPendingOffsets.clear();
  if (FEnd == 0) {
    std::memcpy(FBytes.get(), FHeader.data(), kJournalHeaderSize);
    FBase = 0;
    FSize = kJournalHeaderSize;
    FWrittenOut = 0;
    return;
  }
  FBase = std::min(FBase, FEnd);  // flushed bytes still in the window stay there
  FSize = FEnd;
  FWrittenOut = FEnd;
}

uint8_t* TVLMDiskJournal::BeginRecord(int32_t pageNo, int64_t offset, int32_t count) {
  Grow(kJournalRecordHeaderSize + static_cast<size_t>(count) + kJournalRecordCheckSize);
  FRecordStart = FSize;
  uint8_t* record = FBytes.get() + (FSize - FBase);
  StoreLE32(record, static_cast<uint32_t>(pageNo));
  StoreLE32(record + 4, static_cast<uint32_t>(count));
  StoreLE64(record + 8, static_cast<uint64_t>(offset));
  FSize += kJournalRecordHeaderSize + static_cast<size_t>(count) + kJournalRecordCheckSize;
  return record + kJournalRecordHeaderSize;
}

void TVLMDiskJournal::EndRecord() {
  uint8_t* record = FBytes.get() + (FRecordStart - FBase);
  const size_t checked = FSize - FRecordStart - kJournalRecordCheckSize;
  StoreLE32(record + checked, Check(FStart.Nonce, record, checked));
  const auto offset = static_cast<int64_t>(LoadLE64(record + 8));
  FWritten.Set(offset, FRecordStart + kJournalRecordHeaderSize);
  FPendingOffsets.push_back(offset);
}

void TVLMDiskJournal::CancelRecord() { FSize = FRecordStart; }

void TVLMDiskJournal::Append(int32_t pageNo, int64_t offset, const uint8_t* image, int32_t count) {
  std::memcpy(BeginRecord(pageNo, offset, count), image, static_cast<size_t>(count));
  EndRecord();
}

const uint8_t* TVLMDiskJournal::Image(int64_t offset, int32_t count) {
  const size_t* at = FWritten.Find(offset);
  if (at == nullptr) return nullptr;
  const size_t record = *at - kJournalRecordHeaderSize;
  if (record >= FBase) {
    const uint8_t* image = FBytes.get() + (*at - FBase);
    if (static_cast<int32_t>(LoadLE32(image - kJournalRecordHeaderSize + 4)) != count) return nullptr;
    return image;
  }
  // Written out of the window: read back from the file, as it was written.
  const size_t size = kJournalRecordHeaderSize + static_cast<size_t>(std::max(count, 0));
  if (FReadBack.size() < size) FReadBack.resize(size);
  try {
    FFile->ReadAt(static_cast<int64_t>(record), FReadBack.data(), static_cast<int64_t>(size));
  } catch (const std::exception& e) {
    throw EVLMException(kJournalReadCode, ErrorLJournalRead, FName, ReasonOf(e));
  }
  if (static_cast<int32_t>(LoadLE32(FReadBack.data() + 4)) != count ||
      static_cast<int64_t>(LoadLE64(FReadBack.data() + 8)) != offset)
    return nullptr;
  return FReadBack.data() + kJournalRecordHeaderSize;
}

void TVLMDiskJournal::Flush() {
  if (FSize == FEnd && !FNeedsSync) return;
  try {
    if (FSize > FWrittenOut)
      FFile->WriteAt(static_cast<int64_t>(FWrittenOut), FBytes.get() + (FWrittenOut - FBase),
                     static_cast<int64_t>(FSize - FWrittenOut));
    if (FDurable) FFile->Sync();
  } catch (const std::exception& e) {
    DropPending();
    throw EVLMException(kJournalWriteCode, ErrorLJournalWrite, FName, ReasonOf(e));
  }
  FWrittenOut = FSize;
  FEnd = FSize;
  FPendingOffsets.clear();
  FNeedsSync = false;
}

void TVLMDiskJournal::MakeDurable() {
  if (FDurable) return;
  FDurable = true;
  FNeedsSync = true;
}

void TVLMDiskJournal::End() {
  if (!FFile) return;
  std::unique_ptr<TFile> file = std::move(FFile);
  FSize = 0;
  FEnd = 0;
  FBase = 0;
  FWrittenOut = 0;
  FPendingOffsets.clear();
  FWritten.Clear();
  // Room beyond the window (a record larger than it) is not kept for the next change.
  if (FCapacity > WindowBytes()) {
    FBytes.reset();
    FCapacity = 0;
  }
  FReadBack = std::vector<uint8_t>();
  try {
    file->Close();
  } catch (...) {
    // The handle is gone either way; what matters is the name.
  }
  file.reset();
  if (FFileSystem.Delete(FName) || !FFileSystem.Exists(FName)) return;
  // Not deleted: a wiped header makes it a journal that was never committed to.
  try {
    std::unique_ptr<TFile> again = FFileSystem.Open(FName, false, TFileShare::None);
    const std::array<uint8_t, kJournalHeaderSize> zeros{};
    again->WriteAt(0, zeros.data(), kJournalHeaderSize);
    if (FDurable) again->Sync();
    again->Close();
  } catch (const std::exception& e) {
    throw EVLMException(kJournalDeleteCode, ErrorLJournalDelete, FName, ReasonOf(e));
  }
}

namespace {

// The header's change counter at `headerOffset`, or 0 when the file does not hold it.
uint32_t CounterAt(TFile& file, int64_t headerOffset) {
  if (file.Size() < headerOffset + kDBHeaderSize) return 0;
  uint8_t bytes[4];
  file.ReadAt(headerOffset + kDBHeaderChangeCounterOffset, bytes, 4);
  return LoadLE32(bytes);
}

}  // namespace

bool VLMRollbackJournal(TFileSystem& fileSystem, TVLMDatabaseFile& file) {
  const std::string name = VLMJournalName(file.GetFileName());
  std::vector<uint8_t> bytes;
  try {
    std::unique_ptr<TFile> journal = fileSystem.Open(name, true, TFileShare::None);
    const int64_t size = journal->Size();
    // A journal holds images of the database's pages and a header; one far larger than any
    // database could need is read only as far as a sound journal would reach.
    const int64_t limit = std::max<int64_t>(file.GetSize(), 0) * 2 + (int64_t{64} << 20);
    bytes.resize(static_cast<size_t>(std::min(size, limit)));
    if (!bytes.empty()) journal->ReadAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
    journal->Close();
  } catch (const EVLMException&) {
    throw;
  } catch (const std::exception& e) {
    if (!fileSystem.Exists(name)) return false;  // gone meanwhile: nothing to roll back
    throw EVLMException(kJournalReadCode, ErrorLJournalRead, name, ReasonOf(e));
  }
  const TVLMJournalContents contents = VLMParseJournal(bytes);
  bool changed = false;
  if (contents.Sound) {
    try {
      TFile& database = file.Handle();
      const int64_t headerOffset = contents.Start.HeaderOffset;
      const uint32_t seen = CounterAt(database, headerOffset);
      for (const TVLMJournalRecord& record : contents.Records)
        database.WriteAt(record.Offset, record.Image.data(), static_cast<int64_t>(record.Image.size()));
      if (database.Size() != contents.Start.FileSize) database.Truncate(contents.Start.FileSize);
      // The change counter moves past both the rolled-back one and any another process may have
      // seen meanwhile: every process then reads its cached pages again.
      if (database.Size() >= headerOffset + kDBHeaderSize) {
        const uint32_t counter = std::max(seen, CounterAt(database, headerOffset));
        if (counter != std::numeric_limits<uint32_t>::max()) {
          uint8_t next[4];
          StoreLE32(next, counter + 1);
          database.WriteAt(headerOffset + kDBHeaderChangeCounterOffset, next, 4);
        }
      }
      database.Sync();
    } catch (const std::exception& e) {
      throw EVLMException(kJournalRestoreCode, ErrorLJournalRestore, name, ReasonOf(e));
    }
    changed = true;
  }
  if (!fileSystem.Delete(name) && fileSystem.Exists(name)) {
    try {
      std::unique_ptr<TFile> again = fileSystem.Open(name, false, TFileShare::None);
      again->Truncate(0);
      again->Sync();
      again->Close();
    } catch (const std::exception& e) {
      throw EVLMException(kJournalDeleteCode, ErrorLJournalDelete, name, ReasonOf(e));
    }
  }
  return changed;
}
