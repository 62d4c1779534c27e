// TVLMDiskPageManager: the page cache (engine/core/VLMPageCache.h) bound to one database file.
//
// The cache (shared page list, per-session dirty, added and removed pages, commit and rollback)
// is the core's; its store (TVLMDiskPageStore, VLMDiskPageStore.h) forwards the store contract to
// this class, which reads and writes whole pages, allocates and frees page numbers through the
// free-space manager (VLMFreeSpaceManager.h), counts pages and keeps the header's change counter.
// Around that it creates, opens and closes the file (VLMDatabaseFile.h), keeps the header copy
// (VLMDBHeader.h), enciphers pages, reads and writes page regions for the free-space manager,
// takes the file's lock bytes, journals every change (below), and finds, tests and removes a
// database appended to an executable. One page manager exists per open database; a short-lived one answers questions
// about a closed file (open it read-only, shared, without the key check; ask; destroy it).
//
// States: closed (no file, no free-space manager) -> CreateAndOpenDatabase / OpenDatabase ->
// open -> CloseDatabase -> closed. A failed create or open leaves the manager closed.
//
// Encryption. CryptoInfo is the database's settings; at open its algorithm and mode are replaced
// by header bytes 286 and 287 (the session supplies only the key or password). Pages are
// enciphered exactly when the algorithm is not craNone: a whole page, its 40-byte header
// included, is one block for VLMEncryptBuffer / VLMDecryptBuffer; a page region is one block of
// its own size. A new page of an encrypted database is first filled from VLMGenerateRandomBuffer.
//
// The change counter (the protocol between processes). Every commit of page changes (the
// cache's ApplyChanges) calls UpdateState once its pages are written: under the free-space lock
// byte (file byte 296, taken with TryUsingTimeOut) the header is re-read, ChangeCounter raised
// by one and the header written back. (Raised before the writes, another process could read a
// page's old bytes under the new counter and keep them as current.) GetState re-reads the header and answers ChangeCounter; the cache compares it
// with the stamp of a cached page and re-reads the page when they differ, so a process sees
// another's committed pages at its next read. A commit is durable: the cache ends ApplyChanges
// with FlushFileBuffers, which syncs the file (fsync) before the commit reports success.
//
// The journal (VLMDiskJournal.h). Every change of the file's existing bytes happens while the
// free-space lock byte is held, and is journalled there: the outermost hold of the byte is one
// change. Before the first write of a change the journal begins (the file's length then); before
// each page (or the header) is first written over, its bytes as they stand go to the journal and
// the journal's records are written; before the file is cut, the pages cut off go there too; the
// outermost release deletes the journal. A commit (the cache's ApplyChanges, bracketed by
// BeginApply / EndApply of the store) takes the byte for its whole run and is durable: the pages
// it overwrites and the header are journalled and the journal synced before its first write,
// the file synced before the journal goes (pages it adds need no journal: nothing refers to
// them before the commit). Allocations and releases outside a commit (the free-space manager,
// object IDs) keep the order without syncing. Whoever next takes the byte (or opens the file)
// and finds a journal rolls it back first: its writer released the byte only after deleting it,
// so it is gone (VLMRollbackJournal: the pages back, the file's old length, the change counter
// moved on). A read-only open that finds one raises kJournalReadOnlyCode. Writes outside the
// byte (the lock files' record IDs, a new file's first pages) are not journalled: they never
// write over what a committed structure holds.
//
// Page reads. A page comes into the cache with one positioned read of the file (deciphered when
// the database is encrypted) and is kept there: every database keeps up to kPageCacheBytes of
// pages (at most an eighth of the memory available when it opens) in the shared page list
// instead of the cache's default 30. Pages are not lent from a memory view of the file: measured
// on the table benchmark (100,000 rows), the view's first touch of each page made the first read
// after an open 2-20 times slower than SQLite's and a scan in storage order 4x, where reads into
// kept pages gave 1.5x and 2.9x, lookups and scans in index order unchanged; an encrypted file
// needs a copy anyway. The shared list's rules hold for every page it keeps: a page read before
// another process's commit is read (and deciphered) again at its next use once the change counter
// has moved (see "The change counter"), and none is ever handed out under a holder that changed it.
// The scan hints below answer nothing then (no page is lent).
//
// Header caching. Every LoadDBHeader re-reads the header from the file while the database is
// open shared, so that another process's changes are always seen; so do GetPageCount and
// GetState, except inside a header snapshot (below). Opened exclusively no other open of the
// file can exist, so the header copy is the file's and LoadDBHeader reads the file only once
// after the open. A header read is one positioned read of the header and the lock-area length
// (they are contiguous while HeaderSize is 294).
//
// Header snapshots (TVLMHeaderSnapshot). A table operation that holds its table's S or RW lock
// (or more) knows that no other session or process can commit to that table while it runs, so
// one look at the header serves all its page accesses: while a snapshot lives on a thread, the
// store's GetState and GetPageCount on that thread read the header only when it has been
// neither read from nor written to the file since the snapshot began (by any thread of the
// process). Rules:
//   - a snapshot begins after its table's lock is taken, under the cache's lock, so every
//     header read it reuses happened after the lock;
//   - the copy only ever gets newer (reads and writes of the header are serialised by the cache's
//     lock), and a newer counter or page count than the operation needs only causes a re-read;
//   - LoadDBHeader itself (the free-space manager under its lock byte, UpdateState, the
//     database's own questions) always reads the file: allocation and commits never use a
//     snapshot;
//   - a snapshot started inside another one (another table, another lock) begins anew: the
//     outer table's lock says nothing about the inner table's pages;
//   - other threads, and this thread outside the snapshot, read as before;
//   - a lock held over many operations (a read lock) keeps the moment its snapshot began; each
//     operation under it makes a snapshot that began then (TVLMHeaderSnapshot(manager, epoch)),
//     so the lock's one header read serves every operation until it is released.
// Pages of other tables read inside a snapshot may be stamped with a counter older than the
// file's; a stamp older than the bytes only causes one re-read later, never a stale page.
//
// Read-only. A database opened read-only (asked, or the file's mode bits deny writing) never
// writes a byte of its file: SaveDBHeader and FlushFileBuffers do nothing, and writes raise the
// file's write error. Its lock bytes are still held against every other process
// (platform/PosixFile.h).
//
// Locks. Every operation runs under the cache's critical section (re-entrant). Between
// processes: the free-space lock byte (296) orders counter updates and allocations; the
// table-list lock byte (297) is taken by the table-list code through InternalLockTables; page
// bytes of lock files through LockPageByte. Opened exclusively no byte is ever locked (the file
// answers true at once).
//
// Failures (EVLMException), besides those of TVLMDatabaseFile with the transfer codes below:
//   10459 / 10460 "Error - database file is not opened."    header load / save while closed
//   10461 / 10462 "Error - database file %s is in use."     create / open while open
//   kRemoveExeInUseCode (10485), same message               RemoveDatabaseFromExe while open
//   11289 "Invalid database file %s - Vellumark signature not found"
//   10470 "Invalid signature = %s. Should be %s"
//   10637 "Invalid version number = %f. Should be %f"
//   kNoKeyCode (11972) "Error opening database file '%s', the database is encrypted: a
//         password or key is needed"   an encrypted file opened with neither
//   10712 "Error opening database file '%s', invalid encryption key" (a key check that raises
//         for an unknown algorithm or mode passes the crypto glue's 10700 / 10702 on)
//   10638 / 10639 "Error locking / unlocking State in database '%s'"
//   kChangeCounterOverflowCode (10484)                      the counter would pass 2^32 - 1
//   10707 "Invalid PageNo = %d"                             the allocator gave no usable page
//   10476 / 10477 "Error - invalid page offset = %d, page size = %d"  region outside the page
//   11296 "Invalid parameter DatabaseFileName = %s, FDatabaseFile.FileName = %s"
//   kInvalidNewPageSizeCode (10479)                         create with PageSize <= 40
//   kDamagedHeaderCode (10478, VLMDamage.h message)         a header whose PageSize (<= 40),
//         ExtentPageCount (< 4) or PageCount (> 2^31 - 1) no database can have, or, at
//         open, a PageCount whose pages the file does not hold
//   20097 / 11956 (the cache's)                             CloseDatabase with pending changes
//                                                           or pages in use
//   10905 .. 10909 (VLMDiskJournal.h)                        the journal cannot be written,
//         read, deleted or rolled back; a read-only open finds one (10908)
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMDBHeader.h"
#include "engine/disk/VLMDatabaseFile.h"
#include "engine/disk/VLMDiskJournal.h"
#include "engine/disk/VLMFreeSpaceManager.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

// Read and write codes of the page manager's transfers.
inline constexpr int32_t kHeaderReadCode = 10464;
inline constexpr int32_t kHeaderWriteCode = 10462;
inline constexpr int32_t kLockAreaLengthReadCode = 10465;
inline constexpr int32_t kLockAreaLengthWriteCode = 10463;
inline constexpr int32_t kPageReadCode = 10466;
inline constexpr int32_t kPageWriteCode = 10469;
inline constexpr int32_t kEncryptedPageReadCode = 10716;
inline constexpr int32_t kEncryptedPageWriteCode = 10715;
inline constexpr int32_t kRegionReadCode = 10474;
inline constexpr int32_t kRegionWriteCode = 10475;
inline constexpr int32_t kEncryptedRegionReadCode = 10724;
inline constexpr int32_t kEncryptedRegionWriteCode = 10725;

inline constexpr int32_t kHeaderLoadClosedCode = 10459;
inline constexpr int32_t kHeaderSaveClosedCode = 10460;
inline constexpr int32_t kCreateInUseCode = 10461;
inline constexpr int32_t kOpenInUseCode = 10462;
inline constexpr int32_t kNoSignatureFoundCode = 11289;
inline constexpr int32_t kInvalidSignatureCode = 10470;
inline constexpr int32_t kInvalidVersionCode = 10637;
inline constexpr int32_t kInvalidKeyCode = 10712;
inline constexpr int32_t kNoKeyCode = 11972;
inline constexpr char ErrorLDatabaseNeedsPassword[] =
    "Error opening database file '%s', the database is encrypted: a password or key is needed";
inline constexpr int32_t kLockStateCode = 10638;
inline constexpr int32_t kUnlockStateCode = 10639;
inline constexpr int32_t kInvalidNewPageNoCode = 10707;
inline constexpr int32_t kRegionReadOffsetCode = 10476;
inline constexpr int32_t kRegionWriteOffsetCode = 10477;
inline constexpr int32_t kExeFileNameMismatchCode = 11296;
inline constexpr int32_t kDamagedHeaderCode = 10478;
inline constexpr int32_t kInvalidNewPageSizeCode = 10479;
inline constexpr int32_t kChangeCounterOverflowCode = 10484;
inline constexpr int32_t kRemoveExeInUseCode = 10485;

// The most bytes of pages a database keeps in its cache, and the share of the available memory
// it takes at most (see "Page reads").
inline constexpr uint64_t kPageCacheBytes = uint64_t{256} << 20;
inline constexpr uint64_t kPageCacheShare = 8;

inline constexpr char ErrorLInvalidNewPageSize[] =
    "Invalid page size = %d. A page must hold its %d-byte header and data";
inline constexpr char ErrorLChangeCounterOverflow[] =
    "Error - the change counter of database '%s' cannot be raised past %d";

class TVLMDiskPageManager : public TVLMPageManager {
 public:
  // A closed page manager. The file system and the wait clock must outlive it; the factory
  // makes its free-space manager (empty: VLMDefaultFreeSpaceManagerFactory()).
  explicit TVLMDiskPageManager(const TVLMLockParams& lockParams,
                               TFileSystem& fileSystem = PosixFileSystem(),
                               TVLMWaitClock& waitClock = VLMSystemWaitClock(),
                               TVLMFreeSpaceManagerFactory freeSpaceManagerFactory = {});
  // Closes an open database quietly (pending changes are lost) and wipes the crypto settings.
  ~TVLMDiskPageManager() override;
  const char* ClassName() const override { return "TVLMDiskPageManager"; }

  // ---- Open and close ----
  // Creates the file (exclusive, read-write), writes the header (H = 0, the lock-area length 2,
  // the crypto header of CryptoInfo) and lets the free-space manager write pages 0 to 2.
  // Afterwards the database is open, exclusive and writable.
  void CreateAndOpenDatabase(const std::string& fileName, uint16_t pageSize,
                             uint16_t extentPageCount);
  // Opens the file (read-only when asked or when the file is read-only; exclusive or shared),
  // finds the header, checks signature, version and (unless noKeyCheck) the key, and takes the
  // algorithm and mode from the header into CryptoInfo. readOnly receives the effective mode.
  // No page is read. Nothing is written to the file, whatever fails.
  void OpenDatabase(const std::string& fileName, bool& readOnly, bool exclusive, bool noKeyCheck);
  // Closes the cache (its errors pass on with the database still open), flushes the file (not
  // when read-only), closes it and frees the free-space manager. Nothing when closed.
  void CloseDatabase();
  bool GetIsOpened() const { return FDatabaseFile.GetIsOpened(); }
  // Whether the file exists (the database need not be open).
  bool GetExists(const std::string& fileName) { return FFileSystem.Exists(fileName); }

  // ---- The header ----
  // Re-reads the header and the lock-area length (see "Header caching").
  void LoadDBHeader();
  // Writes the header copy and the lock-area length; extends a file shorter than its page
  // area's start. Nothing when read-only.
  void SaveDBHeader();
  // Puts a new header into the copy: "VMS2", 294, 4.2, PageCount 0, not encrypted, N = 2.
  void InitDBHeader();
  // The copy; a reload (LoadDBHeader) rewrites it under the cache's lock, so a reader that
  // another thread may race holds that lock or asks HeaderVersion.
  const TVLMDBHeader& Header() const { return FHeader; }
  // The copy's format version, read under the cache's lock.
  double HeaderVersion();
  // The copy, for the free-space manager's changes before SaveDBHeader.
  TVLMDBHeader& MutableHeader() { return FHeader; }
  uint16_t LockAreaLength() const { return FLayout.LockAreaLength; }
  int64_t HeaderOffset() const { return FLayout.HeaderOffset; }
  int64_t PageAreaStart() const { return FLayout.PageAreaStart(); }
  int64_t LockAreaStart() const { return FLayout.LockAreaStart(); }
  const TVLMDBFileLayout& Layout() const { return FLayout; }

  // ---- Page counts and the file's size ----
  // PageCount += count (nothing for count <= 0); the file grows to hold the pages; the header
  // is saved.
  void ExtendFile(int32_t count);
  // PageCount := lastPageNo + 1; the file is set to exactly that many pages (this is how it
  // shrinks); the header is saved.
  void SetPageCount(int32_t lastPageNo);
  // The file offset of a page (10471 for a negative number).
  int64_t GetPageOffset(int32_t pageNo) const { return FLayout.PageOffset(pageNo); }
  uint16_t PageDataSize() const { return static_cast<uint16_t>(FPageSize - VLMPageHeaderSize); }

  // ---- Pages outside the cache ----
  // A new page number from the free-space manager (10707 when it is -1 or not below PageCount).
  // The first one of an open counts the open in the allocation mark (VLMLeakedPages.h), under
  // the free-space lock byte (50000 when it is not had; 10905 when the mark cannot be written).
  int32_t DirectAddPage();
  // Reads or writes `size` bytes at `offset` from the start of the page's data area (offset
  // -40 takes in the page header), enciphered as one block of `size` bytes when the database is.
  void ReadPageRegion(void* buffer, int32_t pageNo, int32_t offset, int32_t size);
  void WritePageRegion(const void* buffer, int32_t pageNo, int32_t offset, int32_t size);
  // The number of free pages (the free-space manager's count).
  int32_t GetFreePageCount();

  // ---- Pages left without an owner (VLMLeakedPages.h) ----
  // Notes that an allocation or release failed part way, or pages could not be given back:
  // some may be recorded as used without an owner until the next reclaim. Cleared at open.
  void NoteLostPages() { FLostPages = true; }
  bool LostPages() const { return FLostPages; }

  // ---- Lock bytes (one attempt each; true when it succeeded) ----
  // The free-space lock byte, held in nested calls: the outermost lock takes the byte (and rolls
  // back a journal left by a process that stopped, see "The journal"), the matching unlock ends
  // the journal and releases the byte; inner calls only count. Failure of the lock: the
  // journal's rollback errors (the byte released); of the unlock: the journal's end errors (the
  // byte released all the same).
  bool LockFreeSpaceManager();
  bool UnlockFreeSpaceManager();
  // The rollback journal (VLMDiskJournal.h), for tests. Requires: open.
  const TVLMDiskJournal& Journal() const { return *FJournal; }
  bool InternalLockTables() { return FDatabaseFile.LockByte(1, LockAreaStart() + 1); }
  bool InternalUnlockTables() { return FDatabaseFile.UnlockByte(1, LockAreaStart() + 1); }
  // The file byte at GetPageOffset(pageNo) + byteNo (the lock files' slots).
  bool LockPageByte(int32_t pageNo, uint16_t byteNo);
  bool UnlockPageByte(int32_t pageNo, uint16_t byteNo);
  bool IsPageByteLocked(int32_t pageNo, uint16_t byteNo);
  bool IsPageRegionLocked(int32_t pageNo, uint16_t byteNo, uint16_t count);

  // ---- Databases appended to an executable ----
  // Whether the file holds a database header anywhere (H >= 0). While open, fileName must be the
  // open file's name exactly (11296) and the open file is searched; otherwise the file is opened
  // read-only and shared for the search (its open errors pass on).
  bool IsVellumarkDatabaseFile(const std::string& fileName);
  // Cuts the file at its header, leaving only the executable prefix (a plain database file
  // becomes empty). Refused with kRemoveExeInUseCode while this manager has a database open (the
  // file would be cut under its sessions); a file open elsewhere is refused by the exclusive
  // open (30364). A missing file: nothing happens.
  void RemoveDatabaseFromExe(const std::string& fileName);
  // Accept their names and do nothing.
  void DeleteDatabase(const std::string& /*fileName*/) {}
  void RenameDatabase(const std::string& /*oldName*/, const std::string& /*newName*/) {}

  // ---- Settings ----
  TVLMCryptoInfo& CryptoInfo() { return FCryptoInfo; }
  bool IsEncrypted() const { return FCryptoInfo.CryptoAlgorithm != craNone; }
  bool ReadOnly() const { return FReadOnly; }
  const TVLMLockParams& LockParams() const { return FLockParams; }
  TVLMWaitClock& WaitClock() const { return FWaitClock; }
  TVLMDatabaseFile& DatabaseFile() { return FDatabaseFile; }
  TVLMFreeSpaceManager* FreeSpaceManager() const { return FFreeSpaceManager.get(); }
  // How often the header was read from the file (for the benchmark and the tests).
  int64_t HeaderReadCount() const { return FHeaderReads; }
  // The snapshots' clock now (see "Header snapshots"): a header read or write after this moves
  // it past the value.
  uint64_t HeaderEpoch();

  // Scan hints (a record manager's PrefetchRecord). They go through the file's view as last lent
  // (StoreLendPage), take no lock, and answer nothing for an encrypted file or a page past what
  // lent pages reached since the view last looked at the file's size (the file holds those
  // bytes). Results never depend on them. While pages are read and kept rather than lent (see
  // "Page reads") they answer nothing.
  //
  // Asks the processor for the lines of the page that a reader of the row at DataOffset of its
  // data looks at first (header, slot bitmap, the row). A prefetch never faults.
  void PrefetchRow(int64_t pageNo, int32_t dataOffset, int32_t rowSize) const {
    const uint8_t* page = HintPage(pageNo);
    if (page == nullptr || dataOffset < 0 || rowSize <= 0) return;
    const uint8_t* row = page + VLMPageHeaderSize + dataOffset;
    __builtin_prefetch(page);
    __builtin_prefetch(page + VLMPageHeaderSize);
    __builtin_prefetch(row);
    __builtin_prefetch(row + rowSize - 1);
  }
  // The same for a value page: its header and the last line of its data (the items' count).
  void PrefetchValuePage(int64_t pageNo) const {
    const uint8_t* page = HintPage(pageNo);
    if (page == nullptr) return;
    __builtin_prefetch(page);
    __builtin_prefetch(page + FPageSize - 1);
  }
  // The lines of a value page's items' map, from the count at the end of its data (asked for by
  // PrefetchValuePage a step earlier): the map is ItemSize bytes an item before the count, of
  // CountSize bytes.
  void PrefetchValueMap(int64_t pageNo, int32_t itemSize, int32_t countSize) const {
    const uint8_t* page = HintPage(pageNo);
    if (page == nullptr || itemSize <= 0 || countSize <= 0) return;
    const uint8_t* end = page + FPageSize;
    const int64_t count = LoadLE16(end - countSize);
    const int64_t bytes = std::min<int64_t>(count * itemSize + countSize, FPageSize - VLMPageHeaderSize);
    for (int64_t back = 64; back < bytes + 64; back += 64) __builtin_prefetch(end - std::min(back, bytes));
  }
  // The bytes of the page through the view (see above), or nil: only to choose what to prefetch.
  // Requires: no caller reads past the page.
  const uint8_t* HintPage(int64_t pageNo) const {
    // The reach first: the base then is at least as recent as the lend that set the reach, and
    // views only grow, so it covers the reach.
    const int64_t limit = FPrefetchLimit.load(std::memory_order_acquire);
    const uint8_t* base = FPrefetchBase.load(std::memory_order_relaxed);
    if (base == nullptr || pageNo < 0 || pageNo > std::numeric_limits<int32_t>::max()) return nullptr;
    const int64_t at = GetPageOffset(static_cast<int32_t>(pageNo));
    if (at > limit - FPageSize) return nullptr;
    return base + at;
  }

 private:
  friend class TVLMDiskPageStore;
  friend class TVLMHeaderSnapshot;

  // LoadDBHeader, unless this thread's innermost snapshot of this manager finds the copy read or
  // written since it began.
  void LoadDBHeaderForRead();

  // The store contract (VLMPageStore.h), called by TVLMDiskPageStore under the cache's lock.
  int32_t StorePageCount();
  uint32_t StoreUpdateState();
  uint32_t StoreGetState();
  void StoreAddPage(TVLMPage& page);
  void StoreRemovePage(int32_t pageNo);
  void StoreReadPage(TVLMPage& page);
  bool StoreLendPage(TVLMPage& page);
  void StoreWritePage(TVLMPage& page);
  void StoreFlush();
  void StoreBeginApply(const std::vector<int32_t>& pageNos);
  void StoreEndApply();

  // The journal (see "The journal"). Before `count` bytes at `offset` of page pageNo (-1: the
  // header) are written inside a change: the journal begins when it has not, the page's bytes
  // as they stand go to it once, and its records are written (synced when durable).
  void JournalBeforeWrite(int32_t pageNo, int64_t offset, int32_t count);
  // Inside a commit, before a free-space bitmap page is first written over: the other bitmap
  // pages of its interval that a release writes (its PFS page, the interval's GAM and SGAM
  // pages) go to the journal with it, so that one sync serves them all.
  void JournalBitmapGroup(int32_t pageNo);
  // Before the file is set to `size` bytes inside a change: the pages it would cut off are
  // journalled.
  void JournalBeforeResize(int64_t size);
  void BeginJournal(bool durable);
  // Adds the bytes at offset (up to count, within the file's length at the journal's start and
  // now) to the journal unless they are in it.
  void JournalImage(int32_t pageNo, int64_t offset, int32_t count);
  // At the outermost unlock: the database synced when the change was durable, then the journal
  // deleted.
  void EndJournal();
  // At the outermost lock: rolls back a journal that is there (its writer is gone).
  void RecoverHotJournal();
  // Before the first page is taken: this open is counted in the allocation mark
  // (VLMLeakedPages.h). Requires: the free-space lock byte held.
  void MakeAllocationMark();
  // At a clean close (every page taken ahead given back, none lost): this open leaves the
  // mark's count (under the free-space lock byte). Quiet: when it cannot, the open stays counted.
  void ReleaseAllocationMark() noexcept;

  // The cache's capacity for the open file (see "Page reads").
  void SetPageCacheCapacity();
  void CloseQuietly() noexcept;
  // PageCount := pageCount (0 .. 2^31 - 1, else 10707); the file is set to hold exactly that
  // many pages (growOnly: only when it is shorter); the header is saved. On failure the copy
  // keeps its page count.
  void ResizeToPageCount(int64_t pageCount, bool growOnly);
  // The region's file offset after its bound check (error code readOrWrite).
  int64_t RegionOffset(int32_t pageNo, int32_t offset, int32_t size, int32_t boundCode) const;
  uint8_t* Scratch(size_t size);

  TFileSystem& FFileSystem;
  TVLMWaitClock& FWaitClock;
  TVLMFreeSpaceManagerFactory FFreeSpaceManagerFactory;
  TVLMLockParams FLockParams;
  TVLMDatabaseFile FDatabaseFile;
  std::unique_ptr<TVLMFreeSpaceManager> FFreeSpaceManager;
  TVLMDBHeader FHeader;
  TVLMDBFileLayout FLayout;
  TVLMCryptoInfo FCryptoInfo;
  uint16_t FPageSize = 0;
  // The hints' view: the start of the file's bytes as the last lent page saw them (earlier views
  // stay mapped until the file is closed), and how far lent pages reached since the view last
  // looked at the file's size (set after the base, with release; see HintPage).
  std::atomic<const uint8_t*> FPrefetchBase{nullptr};
  std::atomic<int64_t> FPrefetchLimit{0};
  bool FReadOnly = false;
  bool FHeaderLoaded = false;  // the copy is the file's (exclusive opens read it once)
  bool FUnsynced = false;      // bytes written since the last sync
  int64_t FHeaderReads = 0;
  // Raised by every read of the header from the file and every write of it (under the cache's
  // lock): the snapshots' clock.
  uint64_t FHeaderEpoch = 0;
  std::vector<uint8_t> FScratch;
  std::vector<uint8_t> FJournalScratch;
  std::unique_ptr<TVLMDiskJournal> FJournal;  // while open
  int32_t FFreeSpaceLockDepth = 0;            // nested holds of the free-space lock byte
  bool FApplyOpen = false;                    // between StoreBeginApply and StoreEndApply
  bool FJournalling = false;                  // changes are journalled (not while creating)
  bool FAllocationMarked = false;             // this open is counted in the allocation mark
  bool FLostPages = false;                    // see NoteLostPages
};

// A header snapshot of one page manager on the calling thread (see "Header snapshots" above).
// Begin it after the table lock that makes it safe; it ends with its scope. Nests (an inner one
// begins anew); a null or closed page manager makes an inactive snapshot.
class TVLMHeaderSnapshot {
 public:
  // A snapshot that begins now (armed), or one that waits (not armed: it covers nothing) for
  // the code that takes its table's lock to arm it (ArmWaiting).
  explicit TVLMHeaderSnapshot(TVLMDiskPageManager* pageManager, bool armed = true);
  // A snapshot that began at `epoch` (an earlier snapshot's Epoch(), or the HeaderEpoch() of
  // the page manager when a table lock was taken): for the reads of a table lock held since
  // then (a read lock over many operations, a transaction's hold of a table for writing).
  TVLMHeaderSnapshot(TVLMDiskPageManager* pageManager, uint64_t epoch);
  ~TVLMHeaderSnapshot();
  TVLMHeaderSnapshot(const TVLMHeaderSnapshot&) = delete;
  TVLMHeaderSnapshot& operator=(const TVLMHeaderSnapshot&) = delete;

  // Whether the header copy of `pageManager` may stand for the file on this thread now.
  static bool Covers(const TVLMDiskPageManager& pageManager);
  // Begins the waiting snapshots of `pageManager` on this thread, from the innermost outward up
  // to the first one that has begun: called right after a table lock is taken, on behalf of the
  // operation that made them before taking it.
  static void ArmWaiting(TVLMDiskPageManager* pageManager);
  // Whether the snapshot has begun, and when (the header epoch it began at).
  bool Armed() const { return FArmed; }
  uint64_t Epoch() const { return FEpoch; }

 private:
  void Arm();

  const TVLMDiskPageManager* FPageManager;
  uint64_t FEpoch = 0;
  bool FArmed = false;
  TVLMHeaderSnapshot* FOuter;
};
