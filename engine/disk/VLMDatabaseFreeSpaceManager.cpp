#include "engine/disk/VLMDatabaseFreeSpaceManager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/disk/VLMDiskPageStore.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

// Tells the page store when an allocation or release fails: pages may then be left recorded
// as used without an owner (VLMLeakedPages.h keeps the allocation mark for them).
class TLossNote {
 public:
  explicit TLossNote(TVLMDiskPageStore& store) : FStore(store) {}
  ~TLossNote() {
    if (std::uncaught_exceptions() > FExceptions) FStore.NoteLostPages();
  }
  TLossNote(const TLossNote&) = delete;
  TLossNote& operator=(const TLossNote&) = delete;

 private:
  TVLMDiskPageStore& FStore;
  int FExceptions = std::uncaught_exceptions();
};

}  // namespace

TVLMFreeSpaceManagerFactory VLMDefaultFreeSpaceManagerFactory() {
  return [](TVLMDiskPageStore& store, const TVLMLockParams& lockParams) {
    return std::make_unique<TVLMDatabaseFreeSpaceManager>(store, lockParams);
  };
}

// The bitmaps of one operation: filled by Begin, cleared when it ends (also by a failure).
class TVLMDatabaseFreeSpaceManager::TOperation {
 public:
  explicit TOperation(TVLMDatabaseFreeSpaceManager& manager) : FManager(manager) {
    FManager.Begin();
  }
  ~TOperation() { FManager.ClearBitmaps(); }
  TOperation(const TOperation&) = delete;
  TOperation& operator=(const TOperation&) = delete;

 private:
  TVLMDatabaseFreeSpaceManager& FManager;
};

TVLMDatabaseFreeSpaceManager::TVLMDatabaseFreeSpaceManager(TVLMDiskPageStore& store,
                                                           const TVLMLockParams& lockParams)
    : FStore(store), FLockParams(lockParams) {}

// ---- The public operations -----------------------------------------------------------------

void TVLMDatabaseFreeSpaceManager::CreateFreeSpaceManager() {
  const TVLMDBHeader& header = FStore.Header();
  VLMCheckExtentPageCount(header.PageSize, header.ExtentPageCount);
  const int64_t dataSize = FStore.PageDataSize();
  for (TBitmapPage* bitmap : {&FPFS, &FGAM, &FSGAM}) bitmap->Bits.assign(dataSize, 0);
  FPFS.PageNo = 0;
  FGAM.PageNo = 1;
  FSGAM.PageNo = 2;
  for (const int64_t bit : {0, 1, 2}) VLMSetBitmapBit(FPFS.Bits.data(), bit, true);
  VLMSetBitmapBit(FGAM.Bits.data(), 0, true);
  try {
    for (TBitmapPage* bitmap : {&FGAM, &FSGAM, &FPFS})
      VLMSaveBitmapPage(FStore, bitmap->PageNo, bitmap->Kind, bitmap->Bits.data());
    FStore.ExtendFile(3);
  } catch (...) {
    ClearBitmaps();
    throw;
  }
  ClearBitmaps();
}

int32_t TVLMDatabaseFreeSpaceManager::GetPage(int32_t /*hint*/) {
  if (FRunWriters > 0) ++FRunHandedOut;
  const int64_t expected = FExpectedPages;  // this page included
  if (FExpectedPages > 0) --FExpectedPages;
  if (FRunNext < FRun.size()) return static_cast<int32_t>(FRun[FRunNext++]);
  FRun.clear();
  FRunNext = 0;
  const int64_t count = FRunWriters == 0 ? 1
                        : expected > 0   ? std::min(expected, kMaxExpectedRun)
                                         : FNextRunSize;
  TLossNote note(FStore);
  VLMWithFreeSpaceLock(FStore, FLockParams, kFreeSpaceGetPageLockCode,
                       kFreeSpaceGetPageUnlockCode, [&] {
                         TOperation operation(*this);
                         const int64_t pageCount = FGeometry.PC;
                         try {
                           TakeRun(count);
                         } catch (...) {
                           FRun.clear();
                           Rollback(pageCount);
                           throw;
                         }
                       });
  if (FRunWriters > 0 && expected <= 0) FNextRunSize = std::min(count * 2, kMaxPageRun);
  return static_cast<int32_t>(FRun[FRunNext++]);
}

void TVLMDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
  ReleasePages({pageNo});
  // One of the run's unused pages (only damaged data frees one) leaves the run.
  const auto unused = std::find(FRun.begin() + static_cast<std::ptrdiff_t>(FRunNext), FRun.end(),
                                int64_t{pageNo});
  if (unused != FRun.end()) FRun.erase(unused);
}

void TVLMDatabaseFreeSpaceManager::FreePages(const std::vector<int32_t>& pages) {
  if (pages.empty()) return;
  std::vector<int64_t> sorted(pages.begin(), pages.end());
  std::sort(sorted.begin(), sorted.end());
  ReleasePages(sorted);
  // Unused pages of the run among them (only damaged data frees one) leave the run.
  const auto unused = FRun.begin() + static_cast<std::ptrdiff_t>(FRunNext);
  FRun.erase(std::remove_if(unused, FRun.end(),
                            [&](int64_t pageNo) {
                              return std::binary_search(sorted.begin(), sorted.end(), pageNo);
                            }),
             FRun.end());
}

void TVLMDatabaseFreeSpaceManager::ReleasePages(const std::vector<int64_t>& pages,
                                                bool keepEnd) {
  TLossNote note(FStore);
  VLMWithFreeSpaceLock(FStore, FLockParams, kFreeSpaceFreePageLockCode,
                       kFreeSpaceFreePageUnlockCode, [&] {
                         TOperation operation(*this);
                         FAllocating = false;
                         const int64_t pageCount = FGeometry.PC;
                         try {
                           for (const int64_t pageNo : pages) Release(pageNo);
                           SaveChanged();
                           if (!keepEnd) CheckShrinking();
                         } catch (...) {
                           Rollback(pageCount);
                           throw;
                         }
                       });
  FEndKept = keepEnd;
}

int32_t TVLMDatabaseFreeSpaceManager::GetFreePageCount() {
  int64_t count = 0;
  VLMWithFreeSpaceLock(FStore, FLockParams, kFreeSpaceCountLockCode,
                       kFreeSpaceCountUnlockCode, [&] {
                         TOperation operation(*this);
                         count = CountFreePages();
                       });
  return static_cast<int32_t>(count + static_cast<int64_t>(FRun.size() - FRunNext));
}

void TVLMDatabaseFreeSpaceManager::BeginPageRuns() { ++FRunWriters; }

void TVLMDatabaseFreeSpaceManager::EndPageRuns() { EndRuns(false); }

void TVLMDatabaseFreeSpaceManager::ExpectPages(int64_t count) {
  BeginPageRuns();
  FExpectedPages += std::max<int64_t>(count, 0);
}

void TVLMDatabaseFreeSpaceManager::EndExpectedPages() {
  if (FRunWriters > 0) --FRunWriters;
  // Pages a failed writer expected and did not take stay expected while another writer runs
  // (its runs are larger for it; their unused pages are given back at its end).
  if (FRunWriters > 0) return;
  FExpectedPages = 0;
  FRunHandedOut = 0;
  // As EndRuns, but the next run's size and free pages a commit left at the file's end stay.
  const std::vector<int64_t> unused = UnusedRunPages();
  FRun.clear();
  FRunNext = 0;
  if (!unused.empty()) ReleasePages(unused);
}

void TVLMDatabaseFreeSpaceManager::EndPageRunsAfterCommit() {
  EndRuns(true);
}

void TVLMDatabaseFreeSpaceManager::EndRuns(bool committed) {
  if (FRunWriters > 0) --FRunWriters;
  if (FRunWriters > 0) return;
  FExpectedPages = 0;  // what an announcing writer that ended early left
  const int64_t needed = std::max<int64_t>(FRunHandedOut, 1);
  FRunHandedOut = 0;
  if (!committed) {
    FNextRunSize = 1;
    ReturnPageRun();
    return;
  }
  FNextRunSize = 1;
  while (FNextRunSize < needed && FNextRunSize < kMaxPageRun) FNextRunSize *= 2;
  // Dropped first, as in ReturnPageRun.
  const std::vector<int64_t> unused = UnusedRunPages();
  FRun.clear();
  FRunNext = 0;
  if (!unused.empty()) ReleasePages(unused, true);
}

void TVLMDatabaseFreeSpaceManager::ReturnPageRun() {
  // Dropped first: after a failure the pages stay recorded as used, never handed out again.
  const std::vector<int64_t> unused = UnusedRunPages();
  FRun.clear();
  FRunNext = 0;
  // Free pages a commit left at the file's end are cut with them (or alone).
  if (!unused.empty() || FEndKept) ReleasePages(unused);
}

std::vector<int64_t> TVLMDatabaseFreeSpaceManager::UnusedRunPages() const {
  return {FRun.begin() + static_cast<std::ptrdiff_t>(FRunNext), FRun.end()};
}

// ---- Bitmaps in memory ---------------------------------------------------------------------

void TVLMDatabaseFreeSpaceManager::Begin() {
  ClearBitmaps();
  FStore.LoadDBHeader();
  FGeometry = TVLMFreeSpaceGeometry::OfHeader(FStore.Header(), FStore.Layout().HeaderOffset);
}

void TVLMDatabaseFreeSpaceManager::ClearBitmaps() noexcept {
  // No page held: Load reads the bits again and Fresh clears them, so they need no clearing.
  for (TBitmapPage* bitmap : {&FPFS, &FGAM, &FSGAM}) {
    bitmap->Original.clear();
    bitmap->PageNo = -1;
    bitmap->Changed = false;
  }
  FJournal.clear();
  FAllocating = true;
  FGrowth = 0;
  FRunEnds = false;
}

void TVLMDatabaseFreeSpaceManager::Load(TBitmapPage& bitmap, int64_t pageNo) {
  if (bitmap.PageNo == pageNo) return;
  if (bitmap.Changed) SaveChanged();
  bitmap.Bits.resize(static_cast<size_t>(FGeometry.D));
  bitmap.PageNo = -1;
  bitmap.Changed = false;
  VLMLoadBitmapPage(FStore, pageNo, bitmap.Kind, bitmap.Bits.data());
  bitmap.Original = bitmap.Bits;
  bitmap.PageNo = pageNo;
}

void TVLMDatabaseFreeSpaceManager::Fresh(TBitmapPage& bitmap, int64_t pageNo) {
  if (bitmap.Changed) SaveChanged();
  bitmap.Bits.assign(static_cast<size_t>(FGeometry.D), 0);
  bitmap.Original.clear();
  bitmap.PageNo = pageNo;
  bitmap.Changed = true;
}

void TVLMDatabaseFreeSpaceManager::SaveIfChanged(TBitmapPage& bitmap) {
  if (!bitmap.Changed) return;
  // A page the operation adds lies past the page count of its start: Rollback cuts it off.
  if (!bitmap.Original.empty())
    FJournal.push_back(TJournalEntry{bitmap.Kind, bitmap.PageNo, bitmap.Original});
  VLMSaveBitmapPage(FStore, bitmap.PageNo, bitmap.Kind, bitmap.Bits.data());
  bitmap.Original = bitmap.Bits;
  bitmap.Changed = false;
}

void TVLMDatabaseFreeSpaceManager::SaveChanged() {
  if (FAllocating) {
    for (TBitmapPage* bitmap : {&FGAM, &FSGAM, &FPFS}) SaveIfChanged(*bitmap);
  } else {
    for (TBitmapPage* bitmap : {&FPFS, &FGAM, &FSGAM}) SaveIfChanged(*bitmap);
  }
}

void TVLMDatabaseFreeSpaceManager::Rollback(int64_t pageCount) noexcept {
  for (auto it = FJournal.rbegin(); it != FJournal.rend(); ++it) {
    try {
      VLMSaveBitmapPage(FStore, it->PageNo, it->Kind, it->Bits.data());
    } catch (...) {
      // The page keeps what the failed operation wrote.
    }
  }
  FJournal.clear();
  try {
    FStore.SetPageCount(static_cast<int32_t>(pageCount - 1));
  } catch (...) {
    // The file keeps the size and count the failure left.
  }
}

void TVLMDatabaseFreeSpaceManager::SetBit(TBitmapPage& bitmap, int64_t bit, bool value) {
  if (VLMBitmapBit(bitmap.Bits.data(), bit) == value) return;
  VLMSetBitmapBit(bitmap.Bits.data(), bit, value);
  bitmap.Changed = true;
}

int64_t TVLMDatabaseFreeSpaceManager::FirstClearBit(const TBitmapPage& bitmap, int64_t first,
                                                    int64_t end) const {
  const uint8_t* bits = bitmap.Bits.data();
  int64_t bit = first;
  while (bit < end) {
    if ((bit & 63) == 0 && bit + 64 <= end) {
      uint64_t word;
      std::memcpy(&word, bits + (bit >> 3), sizeof word);
      if (word == ~uint64_t{0}) {
        bit += 64;  // 64 used pages (or full extents) at once
        continue;
      }
    }
    if (!VLMBitmapBit(bits, bit)) return bit;
    ++bit;
  }
  return -1;
}

// ---- Allocating ----------------------------------------------------------------------------

void TVLMDatabaseFreeSpaceManager::TakeRun(int64_t count) {
  FRun.reserve(static_cast<size_t>(count));
  // Bitmap pages are added only by a run's first page: a run never leaves the file longer than
  // one page at a time would once its unused pages are given back.
  while (static_cast<int64_t>(FRun.size()) < count && !FRunEnds &&
         (FRun.empty() || !AddsBitmapPages()))
    FRun.push_back(Allocate());
  // Every bitmap page before the page count that covers the appended pages.
  SaveChanged();
  if (FGrowth > 0) FStore.ExtendFile(static_cast<int32_t>(FGrowth));
}

void TVLMDatabaseFreeSpaceManager::Grow(int64_t count) {
  FGeometry.PC += count;
  FGrowth += count;
}

bool TVLMDatabaseFreeSpaceManager::AddsBitmapPages() const {
  const TVLMFreeSpaceGeometry& g = FGeometry;
  return g.PC % g.I == 0 || g.PC % g.B == 0;  // a new interval or a new PFS page (Allocate)
}

int64_t TVLMDatabaseFreeSpaceManager::Allocate() {
  const TVLMFreeSpaceGeometry& g = FGeometry;
  const int64_t lastInterval = g.IntervalCount() - 1;
  const int64_t lastPages = g.PC - lastInterval * g.I;  // L
  if (lastPages == g.I) return AppendNewInterval();
  if (g.PC % g.B == 0) return AppendNewPFSPage();
  for (int64_t i = 0; i <= lastInterval; ++i) {
    const bool last = i == lastInterval;
    Load(FSGAM, g.SGAMPage(i));
    const int64_t extentEnd = last ? lastPages / g.E + 1 : g.B;
    const int64_t extent = FirstClearBit(FSGAM, 0, extentEnd);
    if (extent < 0) {
      if (last) return AppendPage(-1);
      continue;
    }
    // The extent's pages in its PFS page: bits first .. first + E - 1.
    const int64_t pfsPageNo = i * g.I + extent * g.E / g.B * g.B;
    const int64_t first = extent * g.E % g.B;
    Load(FPFS, pfsPageNo);
    const int64_t bit = FirstClearBit(FPFS, first, first + g.E);
    if (bit < 0 || pfsPageNo + bit >= g.PC) {
      if (last) return AppendPage(pfsPageNo);
      throw EVLMException(kFreeSpaceBitmapsDisagreeCode, ErrorFInvalidBitNo,
                          static_cast<int32_t>(bit < 0 ? first : bit),
                          static_cast<int32_t>(g.D));
    }
    if (g.IsBitmapPage(pfsPageNo + bit))  // a bitmap page recorded as free
      throw EVLMException(kFreeSpaceBitmapsDisagreeCode, ErrorFInvalidBitNo,
                          static_cast<int32_t>(bit), static_cast<int32_t>(g.D));
    const int64_t used = VLMCountBitmapBits(FPFS.Bits.data(), first, g.E);
    Load(FGAM, g.GAMPage(i));
    SetBit(FPFS, bit, true);
    SetBit(FGAM, extent, true);
    if (used == g.E - 1) SetBit(FSGAM, extent, true);  // its last free page taken
    return pfsPageNo + bit;
  }
  return -1;  // not reached: the last interval always ends the search
}

int64_t TVLMDatabaseFreeSpaceManager::AppendNewInterval() {
  const TVLMFreeSpaceGeometry& g = FGeometry;
  const int64_t base = g.PC;
  Fresh(FPFS, base);
  Fresh(FGAM, base + 1);
  Fresh(FSGAM, base + 2);
  for (const int64_t bit : {0, 1, 2, 3}) SetBit(FPFS, bit, true);
  SetBit(FGAM, 0, true);
  if (g.E <= 4) SetBit(FSGAM, 0, true);  // the four new pages fill the first extent
  Grow(4);
  FRunEnds = true;
  return base + 3;
}

int64_t TVLMDatabaseFreeSpaceManager::AppendNewPFSPage() {
  const TVLMFreeSpaceGeometry& g = FGeometry;
  const int64_t base = g.PC;
  const int64_t interval = g.IntervalOf(base);
  Load(FGAM, g.GAMPage(interval));
  Fresh(FPFS, base);
  SetBit(FPFS, 0, true);
  SetBit(FPFS, 1, true);
  SetBit(FGAM, (base - interval * g.I) / g.E, true);
  Grow(2);
  FRunEnds = true;
  return base + 1;
}

int64_t TVLMDatabaseFreeSpaceManager::AppendPage(int64_t pfsInHand) {
  const TVLMFreeSpaceGeometry& g = FGeometry;
  const int64_t base = g.PC;
  const int64_t interval = g.IntervalOf(base);
  const int64_t pfsPageNo = pfsInHand < 0 ? g.PFSPageOf(base) : pfsInHand;
  const int64_t bit = base - pfsPageNo;
  if (bit >= g.B)  // the search stopped at an extent of an earlier PFS page: damaged bitmaps
    throw EVLMException(kFreeSpaceAppendBitNoCode, ErrorFInvalidBitNo, static_cast<int32_t>(bit),
                        static_cast<int32_t>(g.D));
  const int64_t extent = (base - interval * g.I) / g.E;
  Load(FPFS, pfsPageNo);
  Load(FGAM, g.GAMPage(interval));
  Load(FSGAM, g.SGAMPage(interval));
  SetBit(FPFS, bit, true);
  SetBit(FGAM, extent, true);
  if (VLMCountBitmapBits(FPFS.Bits.data(), bit / g.E * g.E, g.E) == g.E)
    SetBit(FSGAM, extent, true);  // the appended page fills its extent
  Grow(1);
  return base;
}

// ---- Freeing -------------------------------------------------------------------------------

void TVLMDatabaseFreeSpaceManager::Release(int64_t pageNo) {
  const TVLMFreeSpaceGeometry& g = FGeometry;
  if (pageNo < 0 || pageNo >= g.PC || g.IsBitmapPage(pageNo))
    throw EVLMException(kFreeSpaceFreePFSPageCode, ErrorFFreePFSMap, static_cast<int32_t>(pageNo));
  const int64_t pfsPageNo = g.PFSPageOf(pageNo);
  const int64_t interval = g.IntervalOf(pageNo);
  const int64_t extent = (pageNo - interval * g.I) / g.E;
  Load(FPFS, pfsPageNo);
  Load(FGAM, g.GAMPage(interval));
  Load(FSGAM, g.SGAMPage(interval));
  const int64_t bit = pageNo - pfsPageNo;
  SetBit(FPFS, bit, false);
  if (VLMCountBitmapBits(FPFS.Bits.data(), bit / g.E * g.E, g.E) == 0)
    SetBit(FGAM, extent, false);  // the extent is empty now
  SetBit(FSGAM, extent, false);   // and has a free page
}

void TVLMDatabaseFreeSpaceManager::CheckShrinking() {
  const TVLMFreeSpaceGeometry& g = FGeometry;
  const int64_t last = g.PC - 1;
  const int64_t pfsPageNo = g.PFSPageOf(last);
  if (last == pfsPageNo) return;  // the file ends with a PFS page
  Load(FPFS, pfsPageNo);
  int64_t newLast = last;
  while (newLast > pfsPageNo && !g.IsBitmapPage(newLast) &&
         !VLMBitmapBit(FPFS.Bits.data(), newLast - pfsPageNo))
    --newLast;
  if (newLast < last) FStore.SetPageCount(static_cast<int32_t>(newLast));
}

// ---- Counting ------------------------------------------------------------------------------

int64_t TVLMDatabaseFreeSpaceManager::CountFreePages() {
  const TVLMFreeSpaceGeometry& g = FGeometry;
  int64_t free = 0;
  for (int64_t j = 0; j < g.PFSCount(); ++j) {
    Load(FPFS, j * g.B);
    const int64_t bits = std::min(g.B, g.PC - j * g.B);
    free += bits - VLMCountBitmapBits(FPFS.Bits.data(), 0, bits);
  }
  return free;
}
