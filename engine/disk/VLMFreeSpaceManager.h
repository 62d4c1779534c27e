// The seam between the disk page store and its free-space manager: which page number a new
// page gets and what becomes of a freed one.
//
// The page store (VLMDiskPageStore.h) owns one free-space manager while its database is open
// (made by its factory at create and open, freed at close) and calls it from DirectAddPage,
// InternalRemovePage and the free-page count, always under the page cache's critical section.
// A free-space manager works on the file through its store only: the header (LoadDBHeader /
// SaveDBHeader, ExtendFile, SetPageCount), page regions (ReadPageRegion / WritePageRegion) and
// the free-space lock byte (LockFreeSpaceManager / UnlockFreeSpaceManager, taken with
// TryUsingTimeOut and the store's lock parameters).
//
// Contract of every implementation:
//   - CreateFreeSpaceManager: at database creation, writes the fixed bitmap pages 0, 1 and 2
//     (PFS, GAM and SGAM) of the new file, growing it by three pages. Failure: 50028 when the
//     header's ExtentPageCount is below 4.
//   - GetPage(hint): a page number now recorded as used, below the header's PageCount (the file
//     grows when no free page is found); `hint` is not looked at (callers pass -1).
//   - FreePage(pageNo): records the page as free; the file shrinks when its end is free.
//     Failure: 50001 for a page that cannot be freed (a PFS, GAM or SGAM page, a page outside
//     the file), with no bit changed.
//   - FreePages(pages): FreePage of each page in turn, with the same result on the file; an
//     implementation may free them in one operation (the bitmap pages read and written once,
//     the file cut once). On failure it may leave every page of the list recorded as used
//     (the page store then counts them lost, as after a failed FreePage).
//   - GetFreePageCount: the number of free pages below PageCount (the pages of a run held, see
//     below, count as free).
//   - Page runs: between BeginPageRuns and the matching EndPageRuns (they nest: a counter of
//     writers) GetPage may record several pages as used at once, the run, and hand them out one
//     by one without looking at the file again. The run's pages stay recorded as used on disk
//     while it is held, so that no other process gets them; the unused ones are recorded as free
//     again when the last writer ends (EndPageRuns), at ReturnPageRun, and by a FreePage of one
//     of them. When giving them back fails, the run is dropped all the same (its pages stay
//     recorded as used: lost to the file, as after a failed write) and the error is raised (the
//     lock codes of FreePage, the write's). Outside runs GetPage takes one page at a time.
//     EndPageRunsAfterCommit ends a writer as EndPageRuns does, for a writer whose transaction
//     committed: the unused pages are recorded as free all the same, but the file is not cut
//     (they stay free pages at its end, which the next transaction takes again instead of
//     growing the file); a later release, a rollback's EndPageRuns and ReturnPageRun cut them.
//   - ExpectPages(count) / EndExpectedPages (optional): a writer about to take `count` pages
//     one after the other says so first and ends with EndExpectedPages (also after a failure).
//     In between, runs are held as between BeginPageRuns and EndPageRuns (the pair counts as
//     a writer), and a run taken while some of the expected pages are still to come takes those
//     instead of its usual size (at most an implementation's limit): the same page numbers, in
//     the same order, as one page at a time, with the bitmaps and the file's size changed once
//     per run. EndExpectedPages gives back what was not handed out, as EndPageRuns does.
//   - Each public operation holds the free-space lock byte for its whole run (failure to take it:
//     50000 / 50002 / 50030; to release it: 50003 / 50004 / 50031) and re-reads the header first,
//     so that the allocations of every process are serialised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/VLMRecords.h"

class TVLMDiskPageStore;

class TVLMFreeSpaceManager {
 public:
  virtual ~TVLMFreeSpaceManager() = default;
  virtual void CreateFreeSpaceManager() = 0;
  virtual int32_t GetPage(int32_t hint) = 0;
  virtual void FreePage(int32_t pageNo) = 0;
  virtual void FreePages(const std::vector<int32_t>& pages) {
    for (const int32_t pageNo : pages) FreePage(pageNo);
  }
  virtual int32_t GetFreePageCount() = 0;
  virtual void BeginPageRuns() {}
  virtual void EndPageRuns() {}
  virtual void EndPageRunsAfterCommit() { EndPageRuns(); }
  virtual void ReturnPageRun() {}
  virtual void ExpectPages(int64_t /*count*/) {}
  virtual void EndExpectedPages() {}
};

// Makes the free-space manager of a page store (which outlives it) with its lock parameters.
using TVLMFreeSpaceManagerFactory = std::function<std::unique_ptr<TVLMFreeSpaceManager>(
    TVLMDiskPageStore& store, const TVLMLockParams& lockParams)>;

// The factory a page manager uses when it is given none.
TVLMFreeSpaceManagerFactory VLMDefaultFreeSpaceManagerFactory();

inline constexpr int32_t kFreeSpaceGetPageLockCode = 50000;
inline constexpr int32_t kFreeSpaceFreePFSPageCode = 50001;
inline constexpr int32_t kFreeSpaceFreePageLockCode = 50002;
inline constexpr int32_t kFreeSpaceGetPageUnlockCode = 50003;
inline constexpr int32_t kFreeSpaceFreePageUnlockCode = 50004;
inline constexpr int32_t kFreeSpaceTooSmallExtentCode = 50028;
inline constexpr int32_t kFreeSpaceCountLockCode = 50030;
inline constexpr int32_t kFreeSpaceCountUnlockCode = 50031;
