// TVLMDatabaseFreeSpaceManager: the free-space manager of a database file. It decides which page
// number a new page gets and takes freed pages back, through the PFS, GAM and SGAM bitmap pages
// (layout and placement: VLMFreeSpaceBitmaps.h); it grows the file when no free page is found
// and cuts free pages off the end of the file. It implements the seam of VLMFreeSpaceManager.h
// and is what VLMDefaultFreeSpaceManagerFactory() makes.
//
// The bitmap pages are read and written directly with page-region I/O, outside the page cache:
// an allocation or a release is on disk at once, whether or not the session's transaction
// commits later. Between operations the manager holds no bitmap content: every public operation
// takes the free-space lock byte (file byte 296), re-reads the header and reads the bitmap pages
// it needs, so that the allocations of every process on the file are serialised and each sees
// the others' changes.
//
// Allocating (GetPage), with L = the pages of the last interval:
//   1. L = I (the last interval is complete): a new interval at the end (its PFS, GAM and SGAM
//      pages and the page handed out, four pages).
//   2. PC a multiple of B: a new PFS page at the end and the page after it (two pages).
//   3. Otherwise, interval by interval, the lowest extent whose SGAM bit is clear (up to extent
//      L div E in the last interval), and in it the lowest page whose PFS bit is clear. A page
//      below PC is taken: its PFS bit and its extent's GAM bit are set, and the SGAM bit when the
//      extent has become full. No such page in the last interval: the page at PC is appended.
//      An extent whose SGAM bit says it has room while every PFS bit of it is set, outside the
//      last interval, and a bitmap page whose PFS bit is clear mean that the bitmaps disagree
//      (kFreeSpaceBitmapsDisagreeCode): no bitmap page is ever handed out.
//   The result is the lowest free page below PC, except that steps 1 and 2 come first.
//
// Freeing (FreePage): the page's PFS bit is cleared, its extent's SGAM bit too, and the GAM bit
// when the extent is now empty. Then the file is cut back to its last used page, but never
// below the PFS page that covers its last page (a file ending with a PFS page is not cut) and
// never through a GAM or SGAM page.
//
// Freeing a list (FreePages, a commit's removed pages): the same under one lock byte, the pages
// taken in ascending order so that each bitmap page is read (and deciphered) once and written
// once, and the file cut once at the end. The bits and the file size come out as freeing them
// one at a time would leave them: clearing bits does not depend on their order, and every cut
// stops at the same last used page or PFS page. A page that cannot be freed fails the list
// whole (no bit changed, as the failed operation's writes are put back).
//
// Counting (GetFreePageCount): the clear PFS bits below PC, plus the unused pages of the run.
//
// Page runs (the seam's BeginPageRuns / EndPageRuns / ReturnPageRun): while a writer holds runs,
// GetPage takes N pages under one lock byte, N = 1, 2, 4 .. kMaxPageRun doubling from run to run
// (back to 1 when the last writer ends without a commit; after a commit see below): the pages
// the allocation above would give one after the other, with each bitmap page written once and
// the file grown once for all of them. Only a run's first page may append bitmap pages (a new
// PFS page or interval): the run stops before and after such an append, so that once its unused
// pages are given back the file is what one page at a time would have made of it. The pages are
// handed out in that order without the lock. Giving the unused pages back is the freeing above
// for each of them, with the bitmap pages written once and the file cut once. A run that cannot
// be given back is dropped and the failure raised: its pages stay recorded as used (the checker
// reports them as unowned), never handed out again by this manager, so no page is ever held by
// two owners.
//
// Expected pages (ExpectPages): while pages announced are still to come, a new run takes that
// many (at most kMaxExpectedRun) instead of the doubling size, which it leaves alone; the run
// still stops at a bitmap append. A sorted index build knows its page count: its pages then
// cost one lock byte, one bitmap write each and one growth of the file per run.
//
// Runs after a commit (EndPageRunsAfterCommit, the last writer): the unused pages are recorded as
// free as above, but the file is not cut: they stay free pages at its end, where the next
// transaction finds them (the lowest free pages) instead of growing the file again, and any
// process may take them meanwhile. The next run starts at the size the ended writers needed
// (their pages handed out, rounded up to a power of two, at most kMaxPageRun), so that a long
// writer committing every few hundred rows takes its pages in one or two runs per transaction
// instead of doubling from 1 again. The free pages at the end are cut by the next release that
// cuts (FreePage, a rollback's EndPageRuns) or by ReturnPageRun (closing the file). A crash
// leaves them free pages, which the bitmaps record as free: nothing is lost.
//
// Sound behaviour where a plain reading of the rules goes wrong (files at ExtentPageCount 8 stay
// byte for byte what those rules make):
//   - An extent's SGAM bit is set exactly when its last free page is taken (E - 1 pages were in
//     use), whatever E is; appends set it only for the extent they fill. A new PFS page leaves the
//     SGAM bit of the extent before it alone (it is set already when that extent is full).
//   - FreePage refuses (kFreeSpaceFreePFSPageCode, no bit changed) a negative page, a page at or
//     past PC and every bitmap page (PFS, GAM, SGAM).
//   - Every page an operation reads is read before it writes any; appends write their bitmap
//     pages before the header's page count grows, so a failed write leaves no page counted
//     whose bitmap page is missing.
//
// Failures (EVLMException), besides the region I/O's and those of VLMFreeSpaceBitmaps.h:
//   50000 / 50002 / 50030  the lock byte not obtained (GetPage / FreePage / GetFreePageCount)
//   50003 / 50004 / 50031  the lock byte not released
//   50001 "Error - cannot free PFS page, pageNo = %d"   a page that cannot be freed (above)
//   50028, 50029 (VLMCheckExtentPageCount)             creating with an ExtentPageCount below 4
//                                                       or one that does not divide B
//   50026 "Error - invalid BitNo = %d, PageDataSize = %d"  the bitmaps disagree (above)
//   50018, same message                                a page appended past the PFS page the
//                                                       search had in hand (damaged bitmaps)
//   50005 / 50006 (damaged data)                       a header page count below 3 or ending
//                                                       inside an interval's bitmap pages, an
//                                                       ExtentPageCount that does not divide B
// A failed operation leaves the lock byte free and the manager ready for the next one. An
// allocation or a release that fails part way (a write of a bitmap page or of the header, the
// file's growth) puts back what it wrote: the bitmap pages, the page count and the file size of
// its start (Rollback), so a failed write leaks no page.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/disk/VLMFreeSpaceBitmaps.h"
#include "engine/disk/VLMFreeSpaceManager.h"

inline constexpr int32_t kFreeSpaceBitmapsDisagreeCode = 50026;
inline constexpr int32_t kFreeSpaceAppendBitNoCode = 50018;

class TVLMDatabaseFreeSpaceManager : public TVLMFreeSpaceManager {
 public:
  // The manager of the page store's database (which outlives it).
  TVLMDatabaseFreeSpaceManager(TVLMDiskPageStore& store, const TVLMLockParams& lockParams);

  // At database creation (no lock byte: the file is new and exclusive): refuses an
  // ExtentPageCount that VLMCheckExtentPageCount refuses, then writes PFS page 0 (bits 0 to 2),
  // GAM page 1 (bit 0) and an empty SGAM page 2, and grows the file to three pages.
  void CreateFreeSpaceManager() override;
  int32_t GetPage(int32_t hint) override;
  void FreePage(int32_t pageNo) override;
  void FreePages(const std::vector<int32_t>& pages) override;
  int32_t GetFreePageCount() override;
  void BeginPageRuns() override;
  void EndPageRuns() override;
  void EndPageRunsAfterCommit() override;
  void ReturnPageRun() override;
  void ExpectPages(int64_t count) override;
  void EndExpectedPages() override;

  // The longest run.
  static constexpr int64_t kMaxPageRun = 64;
  // The longest run taken for expected pages (16 MB of 4 KB pages).
  static constexpr int64_t kMaxExpectedRun = 4096;
  // The pages of the run not yet handed out (lowest number first).
  std::vector<int64_t> UnusedRunPages() const;

 private:
  // One bitmap page in memory: which page it is (-1: none) and whether it changed.
  struct TBitmapPage {
    explicit TBitmapPage(TVLMFreeSpaceManagerPageType kind) : Kind(kind) {}
    TVLMFreeSpaceManagerPageType Kind;
    std::vector<uint8_t> Bits;
    std::vector<uint8_t> Original;  // the bits as loaded (empty for a page the operation adds)
    int64_t PageNo = -1;
    bool Changed = false;
  };
  // A bitmap page as it was before the operation wrote it.
  struct TJournalEntry {
    TVLMFreeSpaceManagerPageType Kind;
    int64_t PageNo;
    std::vector<uint8_t> Bits;
  };
  class TOperation;

  // Re-reads the header and the geometry; clears the bitmaps.
  void Begin();
  // Clears the bitmaps (they hold nothing between operations).
  void ClearBitmaps() noexcept;
  void Load(TBitmapPage& bitmap, int64_t pageNo);
  void Fresh(TBitmapPage& bitmap, int64_t pageNo);
  // Writes a changed bitmap page, journalling what it held before (a page that existed).
  void SaveIfChanged(TBitmapPage& bitmap);
  // Writes the changed bitmap pages: GAM, SGAM, then PFS when allocating (FAllocating); PFS, GAM,
  // then SGAM when freeing. Called before a bitmap page in hand is replaced by another.
  void SaveChanged();
  // After an allocation or release that failed part way: every bitmap page it wrote gets its
  // bytes back and the file its page count and size of the operation's start (pageCount), so
  // that no page is left allocated without an owner or counted without its bitmap. Never throws
  // (what cannot be put back stays as the failure left it).
  void Rollback(int64_t pageCount) noexcept;
  void SetBit(TBitmapPage& bitmap, int64_t bit, bool value);
  // The lowest clear bit among bits first .. end - 1, -1 when all are set.
  int64_t FirstClearBit(const TBitmapPage& bitmap, int64_t first, int64_t end) const;

  // Takes up to `count` pages into the run (bitmaps written, file grown).
  void TakeRun(int64_t count);
  // Grows the page count of the operation by `count` appended pages (the file grows at its end).
  void Grow(int64_t count);
  // True when the next allocation appends bitmap pages (steps 1 and 2 below).
  bool AddsBitmapPages() const;
  int64_t Allocate();
  int64_t AppendNewInterval();
  int64_t AppendNewPFSPage();
  // Appends the page at PC; pfsInHand is the PFS page that FPFS holds, -1 when none.
  int64_t AppendPage(int64_t pfsInHand);
  void Release(int64_t pageNo);
  // Frees the pages (Release each, the bitmap pages written once, the file cut once unless
  // `keepEnd`) under the lock byte; a failure puts back what was written.
  void ReleasePages(const std::vector<int64_t>& pages, bool keepEnd = false);
  // The last writer ends (after a commit: committed).
  void EndRuns(bool committed);
  void CheckShrinking();
  int64_t CountFreePages();

  TVLMDiskPageStore& FStore;
  TVLMLockParams FLockParams;
  TVLMFreeSpaceGeometry FGeometry;
  TBitmapPage FPFS{fsmPFS};
  TBitmapPage FGAM{fsmGAM};
  TBitmapPage FSGAM{fsmSGAM};
  std::vector<TJournalEntry> FJournal;  // this operation's writes, oldest first
  bool FAllocating = true;              // the order of SaveChanged
  int64_t FGrowth = 0;                  // pages appended by this operation
  bool FRunEnds = false;                // an append added bitmap pages
  std::vector<int64_t> FRun;            // the run: pages recorded as used for this manager
  size_t FRunNext = 0;                  // FRun[FRunNext ..] are not handed out yet
  int32_t FRunWriters = 0;
  int64_t FNextRunSize = 1;
  int64_t FRunHandedOut = 0;   // pages handed out since the writers began
  bool FEndKept = false;       // a commit left free pages at the file's end uncut
  int64_t FExpectedPages = 0;  // expected pages not handed out yet (ExpectPages)
};
