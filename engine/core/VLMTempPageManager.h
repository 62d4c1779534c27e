// The temporary page store and its page cache, TVLMTemporaryPageManager: pages numbered below a
// memory page limit live in an inner memory store (VLMMemPageManager.h), pages at or above it
// in a temporary file. Each temporary table data object owns one for its B-tree index pages;
// the index manager makes one for temporary index work. Page-header size 0, no state.
//
// Dependencies, given to the constructor:
//   - the file system (platform/FileSystem.h) in which the temporary file "VLMxxxx.tmp" is
//     created (CreateTemporary: exclusive, owner-only, deleted when closed). It must outlive
//     the store;
//   - the free memory in bytes (a function, called once by the constructor), taken as an
//     unsigned 32-bit figure that saturates at 0xFFFFFFFF. The memory page limit is
//     (free memory / 10) / page size, both divisions truncating.
//
// Numbering: while the page-number count (one more than the highest number handed out) is
// below the limit, the inner store allocates (and reuses freed numbers); from then on every new
// page takes the count as its number, goes into the file, and the file is sized to page size x
// count. File numbers are never reused; the file is addressed by page number from offset 0, so
// the bytes of the in-memory numbers stay unused in it. A new file page starts with the bytes
// of AllocPageBuffer (a page header, then zeros). Changed pages work on copies, as in the memory
// store; the in-memory pages are lent and taken over as there, the file pages never.
//
// Stream form (little-endian, fields through SaveDataToStream / LoadDataFromStream):
//   order | field                                      | size      | save  | load
//   ------+--------------------------------------------+-----------+-------+------
//   1     | the inner memory store's stream form       |           | its own codes
//   2     | used-page bitmap (TVLMBitsArray form)      |           | its own codes
//   3     | page-number count                          | i32       | 11196 | 11202
//   4     | memory page limit                          | i32       | 11197 | 11203
//   5     | page size                                  | u16       | 11198 | 11204
//   6     | page-header size                           | u16       | 11199 | 11205
//   7     | page count (allocated pages)               | i32       | 11200 | 11206
//   8     | file size (0: no file)                     | i64       | 11201 | 11207
//   9     | the file's bytes, when the size is above 0 | file size | 11957 | 11958
// The limit is taken from the stream, not computed again. Loading bounds every field (raising
// its load code): count >= 0 and equal to the bitmap's length; limit >= 0; page size equal to
// the store's, page-header size 0; page count 0 .. count and equal to the bitmap's set bits;
// below the limit the bitmap agrees with the inner store's; the file size is 0 when no page
// number reaches the limit, else exactly page size x count, and within the stream's remaining
// bytes. A load replaces the store (and its file) only when it succeeds; afterwards the stream
// stands after the file's bytes.
//
// Failures (EVLMException):
//   10396 / 10397 "Not released page is allocated"  read / write of a number not allocated
//   11960 "Invalid PageNo = %d"                     free of a number not allocated
//   11951 "Cannot read from file. ..."              the file refused a read
//   11952 "Cannot write to file. ..."               the file refused a write
//   11953 "Cannot write to file. ..."               the file could not be created or sized
//   20036 "Index pages are not released"            Close with pages still allocated
//   the inner store's and the memory manager's errors.
// The messages of 11951-11953 end with the file seam's own message. After any failure of an
// operation the store is as it was before the call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/VLMMemPageManager.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMPageStore.h"
#include "engine/foundation/VLMContainersBits.h"
#include "engine/foundation/VLMDefaults.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

// The free memory in bytes, as the system reports it (any width).
using TVLMFreeMemoryFunction = std::function<uint64_t()>;

// The figure saturated to an unsigned 32-bit number.
inline uint32_t VLMSaturatedFreeMemory(uint64_t bytes) {
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// The engine memory manager's free-memory figure (the system's available memory, or the
// manager's limit).
uint64_t VLMSystemFreeMemory();

class TVLMTemporaryPageStore : public TVLMPageStore {
 public:
  // Failure: ERangeError for a page size of 0 or above 65535.
  TVLMTemporaryPageStore(TFileSystem& fileSystem, uint64_t freeMemory,
                         int32_t pageSize = VLMDefaultTemporaryPageSize);
  ~TVLMTemporaryPageStore() override;

  uint16_t PageSize() const override { return FPageSize; }
  uint16_t PageHeaderSize() const override { return 0; }
  int32_t GetPageCount() const override { return FPageCount; }
  bool HasState() const override { return false; }

  void InternalAddPage(TVLMPage& page) override;
  void InternalRemovePage(int32_t pageNo) override;
  void InternalReadPage(TVLMPage& page) override;
  void InternalWritePage(TVLMPage& page) override;
  bool InternalLendPage(TVLMPage& page) override;
  bool InternalAdoptPage(TVLMPage& page, TVLMMemPtr& previous) override;

  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  // 20036 when pages are allocated; otherwise closes (and so deletes) the temporary file.
  void Close() override;
  bool CheckInvariants() const override;

  int32_t MemoryPageLimit() const { return FMemoryPageLimit; }
  int32_t PageNumberCount() const { return FPageNumberCount; }
  bool HasFile() const { return FFile != nullptr; }
  // The temporary file (for tests), or nullptr.
  TFile* File() const { return FFile.get(); }
  const TVLMMemoryPageStore& InnerStore() const { return *FInner; }
  bool IsAllocated(int32_t pageNo) const;

 private:
  TFile& EnsureFile();
  int64_t FileOffset(int32_t pageNo) const { return int64_t{pageNo} * FPageSize; }
  void Swap(TVLMTemporaryPageStore& other) noexcept;

  TFileSystem* FFileSystem;
  uint16_t FPageSize;
  int32_t FMemoryPageLimit;
  std::unique_ptr<TVLMBitsArray> FUsedPages = std::make_unique<TVLMBitsArray>();
  int32_t FPageNumberCount = 0;
  int32_t FPageCount = 0;
  std::unique_ptr<TFile> FFile;
  std::unique_ptr<TVLMMemoryPageStore> FInner;
};

// The page cache over a temporary store.
class TVLMTemporaryPageManager : public TVLMPageManager {
 public:
  explicit TVLMTemporaryPageManager(TFileSystem& fileSystem = PosixFileSystem(),
                                    const TVLMFreeMemoryFunction& freeMemory = VLMSystemFreeMemory,
                                    int32_t pageSize = VLMDefaultTemporaryPageSize);
  const char* ClassName() const override { return "TVLMTemporaryPageManager"; }
  TVLMTemporaryPageStore& TemporaryStore() const {
    return static_cast<TVLMTemporaryPageStore&>(Store());
  }
};
