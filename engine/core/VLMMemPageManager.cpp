/*
 * Keeps fixed-size pages in memory buffers indexed by page number, with a bitmap marking which
 * numbers are allocated, and serves them to the page cache that TVLMMemoryPageManager builds over
 * it. Adding a page picks a number, either a clear bit or one past the highest used, grows the
 * bitmap by the growth step and the buffer vector to match, and gives the page a fresh buffer of
 * its own. Removing a page only clears the bit, so its buffer stays for reuse. Reads copy the
 * stored bytes into the page's own buffer and writes copy them back; lending points the page at
 * the stored buffer, and adoption moves the page's buffer into the store. Loading checks every
 * field into a separate store and swaps it in only after all reads pass.
 */
#include "engine/core/VLMMemPageManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/VLMFileCalls.h"
#include "engine/core/VLMPage.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/CheckedMath.h"
#include "platform/Classes.h"

namespace {

// Prefetch stride in InternalLendPage: one request per 64-byte line, so a 4096-byte page issues 64
// prefetches.
constexpr size_t kCacheLineSize = 64;

// Rejects 0 here and, through CheckedNarrow, any value outside uint16_t, so a negative size or
// 65536 fails before the store exists.
uint16_t CheckedPageSize(int32_t pageSize) {
  if (pageSize == 0) throw ERangeError();
  return CheckedNarrow<uint16_t>(pageSize);
}

// The block is wrapped in a TVLMMemPtr, so callers either keep it in FBuffers or release() it into
// a page.
TVLMMemPtr NewZeroBuffer(uint16_t size) {
  return TVLMMemPtr(static_cast<uint8_t*>(MemoryManager.AllocMem(size)));
}

// Scans from the top bit down, so the first set bit met is the highest; -1 for an empty or
// all-clear bitmap.
int32_t HighestSetBit(const TVLMBitsArray& bits) {
  for (int32_t n = bits.BitCount() - 1; n >= 0; --n)
    if (bits.GetBit(n)) return n;
  return -1;
}

}  // namespace

TVLMMemoryPageStore::TVLMMemoryPageStore(int32_t pageSize) : FPageSize(CheckedPageSize(pageSize)) {}

TVLMMemoryPageStore::~TVLMMemoryPageStore() = default;

// Needs both a set bit and an existing buffer, so a number past FBuffers is rejected before it is
// used as an index; negative numbers fail the first test.
bool TVLMMemoryPageStore::IsAllocated(int32_t pageNo) const {
  return pageNo >= 0 && pageNo < FUsedPages->BitCount() && FUsedPages->GetBit(pageNo) &&
         pageNo < static_cast<int32_t>(FBuffers.size());
}

// Missing buffers are allocated into a local vector first, so an allocation failure leaves
// FBuffers unchanged; after the reserve, the moves into FBuffers need no further allocation.
void TVLMMemoryPageStore::GrowBuffersTo(int32_t count) {
  const auto length = static_cast<int32_t>(FBuffers.size());
  if (length >= count) return;
  std::vector<TVLMMemPtr> added;
  added.reserve(static_cast<size_t>(count - length));
  for (int32_t i = length; i < count; ++i) added.push_back(NewZeroBuffer(FPageSize));
  // Geometric growth: the buffers are added some slots at a time, thousands of times for a large
  // table.
  if (FBuffers.capacity() < static_cast<size_t>(count))
    FBuffers.reserve(std::max(static_cast<size_t>(count), 2 * FBuffers.capacity()));
  for (auto& buffer : added) FBuffers.push_back(std::move(buffer));
}

// Worked example: in an empty store Find fails and FSlotCount is 0, so n = 0 and slotCount becomes
// 50. With pages 0..49 used, Find fails, n = 49 + 1 = 50 >= 50, so slotCount becomes 100. A freed
// number is found by Find(false) and reused without growth.
void TVLMMemoryPageStore::InternalAddPage(TVLMPage& page) {
  // The buffer is allocated before any state changes, so a memory failure leaves the store as it
  // was.
  TVLMMemPtr buffer = NewZeroBuffer(FPageSize);
  int32_t n = 0;
  int32_t slotCount = FSlotCount;
  if (!FUsedPages->Find(false, n)) {
    n = FSlotCount == 0 ? 0 : CheckedAdd(FHighestPageNo, int32_t{1});
    if (n >= FSlotCount) slotCount = CheckedAdd(FSlotCount, FGrowthStep);
  }
  // A number already marked used means the bookkeeping disagrees; failing here keeps two pages
  // from sharing one slot.
  if (n < FUsedPages->BitCount() && FUsedPages->GetBit(n))
    throw EVLMException(20037, ErrorANotReleasedPageIsAllocated);
  // Buffers reach both n + 1 and the new slot count, keeping FBuffers.size() >= FSlotCount as
  // CheckInvariants requires.
  GrowBuffersTo(std::max(CheckedAdd(n, int32_t{1}), slotCount));
  // The bitmap is resized only after the buffers were obtained, so a failed growth does not leave
  // bits without buffers.
  if (slotCount != FSlotCount) {
    FUsedPages->SetSize(slotCount);
    FSlotCount = slotCount;
  }
  FUsedPages->SetBit(n, true);
  ++FPageCount;
  FHighestPageNo = std::max(FHighestPageNo, n);
  page.PageNo = n;
  // An owned buffer is freed before the pointer is overwritten; a lent one belongs to the store
  // and is left alone.
  if (page.OwnBuffer && page.PageBuffer != nullptr) page.FreeAndNilPageBuffer();
  // The page gets its own buffer, not the slot's, so the stored bytes change only through a write
  // or an adoption.
  page.PageBuffer = buffer.release();
  page.OwnBuffer = true;
}

// Only the bit and the count change; the slot buffer keeps its bytes and FHighestPageNo stays, so
// numbering of later adds is unaffected.
void TVLMMemoryPageStore::InternalRemovePage(int32_t pageNo) {
  if (!IsAllocated(pageNo)) throw EVLMException(11959, ErrorLInvalidPageNo, pageNo);
  FUsedPages->SetBit(pageNo, false);
  --FPageCount;
}

void TVLMMemoryPageStore::InternalReadPage(TVLMPage& page) {
  if (!IsAllocated(page.PageNo)) throw EVLMException(10392, ErrorANotReleasedPageIsAllocated);
  // A page with no buffer, or one lent from the store, gets a fresh owned buffer, so the copy
  // below never writes into the store's own bytes.
  if (page.PageBuffer == nullptr || !page.OwnBuffer) {
    page.PageBuffer = NewZeroBuffer(FPageSize).release();
    page.OwnBuffer = true;
  }
  std::memcpy(page.PageBuffer, FBuffers[static_cast<size_t>(page.PageNo)].get(), FPageSize);
}

void TVLMMemoryPageStore::InternalWritePage(TVLMPage& page) {
  if (!IsAllocated(page.PageNo)) throw EVLMException(10393, ErrorANotReleasedPageIsAllocated);
  uint8_t* stored = FBuffers[static_cast<size_t>(page.PageNo)].get();
  // The copy is skipped when the page already points at the stored buffer, as it does after a lend
  // or an adoption.
  if (stored != page.PageBuffer) std::memcpy(stored, page.PageBuffer, FPageSize);
}

bool TVLMMemoryPageStore::InternalLendPage(TVLMPage& page) {
  if (!IsAllocated(page.PageNo)) throw EVLMException(10392, ErrorANotReleasedPageIsAllocated);
  // An owned copy is freed first because its pointer is replaced by the stored one.
  if (page.OwnBuffer && page.PageBuffer != nullptr) page.FreeAndNilPageBuffer();
  uint8_t* bytes = FBuffers[static_cast<size_t>(page.PageNo)].get();
  // A page the cache did not hold is likely out of the processor's caches as well: its lines
  // are asked for at once, instead of one by one as a search through the page reaches them.
  for (size_t offset = 0; offset < FPageSize; offset += kCacheLineSize)
    __builtin_prefetch(bytes + offset);
  page.PageBuffer = bytes;
  page.OwnBuffer = false;
  return true;
}

bool TVLMMemoryPageStore::InternalAdoptPage(TVLMPage& page, TVLMMemPtr& previous) {
  if (!IsAllocated(page.PageNo)) throw EVLMException(10393, ErrorANotReleasedPageIsAllocated);
  // Returns false with nothing changed when the page has no owned buffer to give.
  if (!page.OwnBuffer || page.PageBuffer == nullptr) return false;
  TVLMMemPtr& stored = FBuffers[static_cast<size_t>(page.PageNo)];
  // The old stored buffer moves to `previous` before reset() takes the page's pointer; the page
  // keeps pointing at it, now as a lent buffer.
  previous = std::move(stored);
  stored.reset(page.PageBuffer);
  page.OwnBuffer = false;
  return true;
}

void TVLMMemoryPageStore::Close() {
  // Only checks; the buffers and the bitmap are freed with the object.
  if (FPageCount >= 1) throw EVLMException(20023, ErrorAIndexPagesNotReleased);
}

bool TVLMMemoryPageStore::CheckInvariants() const {
  if (FUsedPages->BitCount() != FSlotCount || FUsedPages->NonZeroBitCount() != FPageCount)
    return false;
  if (static_cast<int32_t>(FBuffers.size()) < FSlotCount || FGrowthStep < 1) return false;
  if (FSlotCount > 0 &&
      (FHighestPageNo < HighestSetBit(*FUsedPages) || FHighestPageNo >= FSlotCount))
    return false;
  return FUsedPages->CheckInvariants();
}

// Field order must match LoadFromStream. The header size is written as the constant 0 that
// PageHeaderSize reports.
void TVLMMemoryPageStore::SaveToStream(TStream& stream) {
  const uint16_t headerSize = 0;
  SaveDataToStream(&FSlotCount, sizeof FSlotCount, stream, 10362);
  SaveDataToStream(&FHighestPageNo, sizeof FHighestPageNo, stream, 10363);
  SaveDataToStream(&FGrowthStep, sizeof FGrowthStep, stream, 10364);
  SaveDataToStream(&FPageSize, sizeof FPageSize, stream, 10365);
  SaveDataToStream(&headerSize, sizeof headerSize, stream, 10366);
  SaveDataToStream(&FPageCount, sizeof FPageCount, stream, 10367);
  FUsedPages->SaveToStream(stream);
  // Every slot is saved, freed ones included, so the tail is slot count × page size bytes.
  for (int32_t i = 0; i < FSlotCount; ++i)
    SaveDataToStream(FBuffers[static_cast<size_t>(i)].get(), FPageSize, stream, 10368);
}

void TVLMMemoryPageStore::LoadFromStream(TStream& stream) {
  // Everything loads into `loaded`; any throw destroys it and leaves this store unchanged.
  TVLMMemoryPageStore loaded(FPageSize);
  int32_t slotCount = 0;
  int32_t highest = 0;
  int32_t growthStep = 0;
  uint16_t pageSize = 0;
  uint16_t headerSize = 0;
  int32_t pageCount = 0;
  LoadDataFromStream(&slotCount, sizeof slotCount, stream, 10369);
  if (slotCount < 0) throw EVLMException(10369, ErrorLInvalidItemCount, slotCount);
  LoadDataFromStream(&highest, sizeof highest, stream, 10370);
  // Highest may be -1. With 0 slots the upper bound becomes 1, so 0 is accepted; with 50 slots the
  // range is -1..49.
  if (highest < -1 || highest >= std::max(slotCount, int32_t{1}))
    throw EVLMException(10370, ErrorLInvalidPageCount, highest, slotCount);
  LoadDataFromStream(&growthStep, sizeof growthStep, stream, 10371);
  if (growthStep < 1 || growthStep > kMaxMemoryPageGrowthStep)
    throw EVLMException(10371, ErrorLInvalidItemCount, growthStep);
  LoadDataFromStream(&pageSize, sizeof pageSize, stream, 10372);
  if (pageSize != FPageSize)
    throw EVLMException(10372, ErrorLInvalidPageSizeInStream, int32_t{pageSize},
                        int32_t{FPageSize});
  LoadDataFromStream(&headerSize, sizeof headerSize, stream, 10373);
  if (headerSize != 0)
    throw EVLMException(10373, ErrorLInvalidPageHeaderSizeInStream, int32_t{headerSize}, 0);
  LoadDataFromStream(&pageCount, sizeof pageCount, stream, 10374);
  if (pageCount < 0 || pageCount > slotCount)
    throw EVLMException(10374, ErrorLInvalidPageCount, pageCount, slotCount);
  loaded.FUsedPages->LoadFromStream(stream);
  if (loaded.FUsedPages->BitCount() != slotCount)
    throw EVLMException(10369, ErrorLInvalidItemCount, loaded.FUsedPages->BitCount());
  if (loaded.FUsedPages->NonZeroBitCount() != pageCount)
    throw EVLMException(10374, ErrorLInvalidPageCount, pageCount,
                        loaded.FUsedPages->NonZeroBitCount());
  // A set bit above the highest number could later be chosen again by InternalAddPage as one past
  // the highest.
  if (slotCount > 0 && highest < HighestSetBit(*loaded.FUsedPages))
    throw EVLMException(10370, ErrorLInvalidPageCount, highest, slotCount);
  // Checked before any buffer is allocated: 1000 slots of 4096 bytes need 4,096,000 bytes. int64
  // keeps the product from overflowing.
  const int64_t needed = int64_t{slotCount} * FPageSize;
  const int64_t remaining = VLMRemainingBytes(stream);
  // Both values are clamped to INT32_MAX so CheckedNarrow cannot throw its own error in place of
  // this one.
  if (needed > remaining)
    throw EVLMException(10375, ErrorLStreamSizeTooSmall,
                        CheckedNarrow<int32_t>(std::min<int64_t>(remaining, INT32_MAX)),
                        CheckedNarrow<int32_t>(std::min<int64_t>(needed, INT32_MAX)));
  loaded.FBuffers.reserve(static_cast<size_t>(slotCount));
  for (int32_t i = 0; i < slotCount; ++i) {
    TVLMMemPtr buffer = NewZeroBuffer(FPageSize);
    LoadDataFromStream(buffer.get(), FPageSize, stream, 10375);
    loaded.FBuffers.push_back(std::move(buffer));
  }
  loaded.FSlotCount = slotCount;
  // A stored -1 becomes 0, the value an empty store starts with.
  loaded.FHighestPageNo = std::max(highest, int32_t{0});
  loaded.FGrowthStep = growthStep;
  loaded.FPageCount = pageCount;
  Swap(loaded);
}

// FPageSize is not swapped; `loaded` was built with the same size. The swap is noexcept, so the
// last step of a load cannot fail.
void TVLMMemoryPageStore::Swap(TVLMMemoryPageStore& other) noexcept {
  std::swap(FUsedPages, other.FUsedPages);
  std::swap(FSlotCount, other.FSlotCount);
  std::swap(FGrowthStep, other.FGrowthStep);
  std::swap(FHighestPageNo, other.FHighestPageNo);
  std::swap(FPageCount, other.FPageCount);
  std::swap(FBuffers, other.FBuffers);
}

TVLMMemoryPageManager::TVLMMemoryPageManager(int32_t pageSize)
    : TVLMPageManager(std::make_unique<TVLMMemoryPageStore>(pageSize)) {
  // Its pages are lent (the cached objects share the stored bytes), so a cached page costs
  // only its object: the inner pages of the trees and a few hundred leaves are kept. (Many
  // more cost more than they save: the cache's own lists and objects leave the processor's
  // caches.)
  SetCacheCapacity(kMemoryPageCacheCapacity);
}
