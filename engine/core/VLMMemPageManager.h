// The memory page store and its page cache, TVLMMemoryPageManager: every page in a buffer of
// the engine memory manager. Each in-memory table data object owns one for its B-tree index
// pages (page-header size 0: B-tree nodes carry no page header) and saves it in its table
// stream. The store has no state: GetState and UpdateState answer 0, so cached pages are never
// read again.
//
// Numbering: a new page takes the lowest free number; when every slot is used, the next number
// after the highest ever used, and the slots grow by the growth step (50): the first page of an
// empty store gets 0 and 50 slots, the 51st page gets 50 and 100 slots. Freed numbers are
// reused; their buffers stay allocated.
//
// Changed pages work on copies: a new page gets a zero-filled buffer of its own, a page read
// from the store its own buffer with the stored bytes, and the store's buffer changes only when
// the cache writes the page (ApplyChanges). Dropping a changed page (CancelChanges) therefore
// leaves the stored bytes as they were applied. The store also lends its pages: a page the
// cache hands out for reading may point at the stored bytes themselves (no copy), and its
// holder makes it its own copy before changing it (TVLMPageManager::OwnPageBuffer); a written
// page that owns its buffer is taken over instead of copied, and then lends it.
//
// Stream form (little-endian, each field through SaveDataToStream / LoadDataFromStream with
// its code):
//   order | field                                  | size             | save  | load
//   ------+----------------------------------------+------------------+-------+------
//   1     | slot count                             | i32              | 10362 | 10369
//   2     | highest page number ever allocated     | i32              | 10363 | 10370
//   3     | growth step                            | i32              | 10364 | 10371
//   4     | page size                              | u16              | 10365 | 10372
//   5     | page-header size                       | u16              | 10366 | 10373
//   6     | page count (allocated pages)           | i32              | 10367 | 10374
//   7     | used-page bitmap (TVLMBitsArray form)  | 8 + bits         | its own codes
//   8     | one buffer per slot, in number order   | slot count x size| 10368 | 10375
// Loading bounds every field before it allocates (raising the field's load code): slot count
// >= 0 and its buffers within the stream's remaining bytes; page size equal to the store's and
// page-header size 0; growth step 1 .. kMaxMemoryPageGrowthStep; page count 0 .. slot count and
// equal to the bitmap's set bits; the bitmap as long as the slot count; the highest number
// below the slot count and not below any set bit. A failed load leaves the store as it was.
//
// Failures (EVLMException):
//   20037 / 10392 / 10393 "Not released page is allocated"  add found its number used / read /
//                                       write of a number that is not allocated
//   11959 "Invalid PageNo = %d"         free of a number that is not allocated
//   20023 "Index pages are not released"  Close with pages still allocated
//   ERangeError                         a page size of 0 or above 65535
//   the memory manager's errors (the store unchanged)
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMPageStore.h"
#include "engine/foundation/VLMContainersBits.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMMemory.h"

inline constexpr int32_t kMemoryPageGrowthStep = 50;
inline constexpr int32_t kMaxMemoryPageGrowthStep = 1024;
// The page cache's capacity over a memory store (see TVLMMemoryPageManager).
inline constexpr int32_t kMemoryPageCacheCapacity = 256;

inline constexpr char ErrorLInvalidPageSizeInStream[] = "Invalid page size = %d. Should be = %d";
inline constexpr char ErrorLInvalidPageHeaderSizeInStream[] =
    "Invalid page header size = %d. Should be = %d";

class TVLMMemoryPageStore : public TVLMPageStore {
 public:
  explicit TVLMMemoryPageStore(int32_t pageSize = VLMDefaultMemoryPageSize);
  ~TVLMMemoryPageStore() override;

  uint16_t PageSize() const override { return FPageSize; }
  uint16_t PageHeaderSize() const override { return 0; }
  int32_t GetPageCount() const override { return FPageCount; }
  bool HasState() const override { return false; }
  bool WritesCanFail() const override { return false; }

  void InternalAddPage(TVLMPage& page) override;
  void InternalRemovePage(int32_t pageNo) override;
  void InternalReadPage(TVLMPage& page) override;
  void InternalWritePage(TVLMPage& page) override;
  // Failure: 10392 / 10393 for a number that is not allocated (nothing changes).
  bool InternalLendPage(TVLMPage& page) override;
  bool InternalAdoptPage(TVLMPage& page, TVLMMemPtr& previous) override;

  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  void Close() override;
  bool CheckInvariants() const override;

  int32_t SlotCount() const { return FSlotCount; }
  int32_t GrowthStep() const { return FGrowthStep; }
  int32_t HighestPageNo() const { return FHighestPageNo; }
  bool IsAllocated(int32_t pageNo) const;
  // The stored bytes of an allocated page (for tests). Requires: IsAllocated(pageNo).
  const uint8_t* StoredPage(int32_t pageNo) const {
    return FBuffers[static_cast<size_t>(pageNo)].get();
  }

 private:
  // Gives every slot below `count` a buffer.
  void GrowBuffersTo(int32_t count);
  void Swap(TVLMMemoryPageStore& other) noexcept;

  uint16_t FPageSize;
  std::unique_ptr<TVLMBitsArray> FUsedPages = std::make_unique<TVLMBitsArray>();
  int32_t FSlotCount = 0;
  int32_t FGrowthStep = kMemoryPageGrowthStep;
  int32_t FHighestPageNo = 0;
  int32_t FPageCount = 0;
  std::vector<TVLMMemPtr> FBuffers;
};

// The page cache over a memory store, with room for kMemoryPageCacheCapacity pages: the pages
// it reads are lent, so a cached page holds no copy of the bytes.
class TVLMMemoryPageManager : public TVLMPageManager {
 public:
  explicit TVLMMemoryPageManager(int32_t pageSize = VLMDefaultMemoryPageSize);
  const char* ClassName() const override { return "TVLMMemoryPageManager"; }
  TVLMMemoryPageStore& MemoryStore() const { return static_cast<TVLMMemoryPageStore&>(Store()); }
};
