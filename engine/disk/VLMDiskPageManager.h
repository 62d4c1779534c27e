// TVLMDiskPageManager: the page cache (engine/core/VLMPageCache.h) bound to one database file.
//
// The cache (shared page list, per-session dirty, added and removed pages, commit and rollback)
// is the core's. Its store, TVLMDiskPageStore (VLMDiskPageStore.h), owned through the cache, is
// the database file: the header copy, the page cipher, the rollback journal, the lock bytes and
// the free-space manager (VLMFreeSpaceManager.h), which works on the file through the store.
// This class adds what belongs to the cache: its capacity for the open file (below), its
// Exclusive flag (set at create and open: an exclusive open never re-synchronises pages), closing
// the cache before the file, and the header snapshots through which table operations let one
// look at the header serve many page reads. Its database operations (create, open, header, page
// counts, regions, lock bytes, executable databases, settings) are the store's, passed on under
// the cache's critical section; their contract and failures are in VLMDiskPageStore.h. One page
// manager exists per open database; a short-lived one answers questions about a closed file
// (open it read-only, shared, without the key check; ask; destroy it).
//
// States: closed -> CreateAndOpenDatabase / OpenDatabase -> open -> CloseDatabase -> closed (the
// store's). A failed create or open leaves the manager closed.
//
// Lock order: the cache's critical section first; the store takes none of its own inside the
// process, and the free-space manager runs under the same section.
//
// Failures: the store's (VLMDiskPageStore.h); CloseDatabase raises the cache's 20097 / 11956 with
// pending changes or pages in use, the database staying open.
//
// Page reads. A page comes into the cache with one positioned read of the file (deciphered when the
// database is encrypted) and is kept there: every database keeps up to kPageCacheBytes of pages (at
// most an eighth of the memory available when it opens, as the system said it at most a second
// before) in the shared page list instead of the cache's default 30. Pages are not lent from a
// memory view of the file: measured on the table benchmark (100,000 rows), the view's first touch
// of each page made the first read after an open 2-20 times slower than SQLite's and a scan in
// storage order 4x, where reads into kept pages gave 1.5x and 2.9x, lookups and scans in index
// order unchanged; an encrypted file needs a copy anyway. The shared list's rules hold for every
// page it keeps: a page read before another process's commit is read (and deciphered) again at its
// next use once the change counter has moved (see "The change counter" in VLMDiskPageStore.h; the
// moves of this process's own commits leave the pages they did not write current, see "Store state"
// in VLMPageCache.h), and none is ever handed out under a holder that changed it. The scan hints
// below answer nothing then (no page is lent). The header is read with read calls until an open
// has read it often (see "Header reads" in VLMDiskPageStore.h).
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
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMDBHeader.h"
#include "engine/disk/VLMDatabaseFile.h"
#include "engine/disk/VLMDiskJournal.h"
#include "engine/disk/VLMDiskPageStore.h"
#include "engine/disk/VLMFreeSpaceManager.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

// The most bytes of pages a database keeps in its cache, and the share of the available memory
// it takes at most (see "Page reads").
inline constexpr uint64_t kPageCacheBytes = uint64_t{256} << 20;
inline constexpr uint64_t kPageCacheShare = 8;

class TVLMDiskPageManager : public TVLMPageManager {
 public:
  // A closed page manager over a closed store. The file system and the wait clock must outlive
  // it; the factory makes the store's free-space manager (empty:
  // VLMDefaultFreeSpaceManagerFactory()).
  explicit TVLMDiskPageManager(const TVLMLockParams& lockParams,
                               TFileSystem& fileSystem = PosixFileSystem(),
                               TVLMWaitClock& waitClock = VLMSystemWaitClock(),
                               TVLMFreeSpaceManagerFactory freeSpaceManagerFactory = {});
  // Closes an open database quietly (pending changes are lost) and wipes the crypto settings.
  ~TVLMDiskPageManager() override;
  const char* ClassName() const override { return "TVLMDiskPageManager"; }

  // The store: the file and everything on it.
  TVLMDiskPageStore& DiskStore() const { return *FDiskStore; }

  // ---- Open and close ----
  // The store's create or open (the cache Exclusive for a create, as asked for an open), then
  // the cache's capacity for the file's page size.
  void CreateAndOpenDatabase(const std::string& fileName, uint16_t pageSize,
                             uint16_t extentPageCount);
  void OpenDatabase(const std::string& fileName, bool& readOnly, bool exclusive, bool noKeyCheck);
  // Closes the cache (its errors pass on with the database still open), then the store
  // (TVLMDiskPageStore::CloseDatabase). Nothing but the store's free-space manager when closed.
  void CloseDatabase();
  bool GetIsOpened() const { return FDiskStore->GetIsOpened(); }
  bool GetExists(const std::string& fileName) { return FDiskStore->GetExists(fileName); }

  // The cache's ApplyChanges as an unsynced commit of the store ("Unsynced commits" in
  // VLMDiskPageStore.h): journalled against a killed process, durable with the file's next sync.
  // Failures: ApplyChanges's.
  void ApplyChangesUnsynced(int32_t sessionID);

  // ---- The store's database operations (VLMDiskPageStore.h), under the cache's lock ----
  void LoadDBHeader() { FDiskStore->LoadDBHeader(); }
  uint32_t ReadChangeCounter() { return FDiskStore->ReadChangeCounter(); }
  void SaveDBHeader() { FDiskStore->SaveDBHeader(); }
  void InitDBHeader() { FDiskStore->InitDBHeader(); }
  // The copy; a reload (LoadDBHeader) rewrites it under the cache's lock, so a reader that
  // another thread may race holds that lock or asks HeaderVersion.
  const TVLMDBHeader& Header() const { return FDiskStore->Header(); }
  double HeaderVersion() { return FDiskStore->HeaderVersion(); }
  TVLMDBHeader& MutableHeader() { return FDiskStore->MutableHeader(); }
  uint16_t LockAreaLength() const { return Layout().LockAreaLength; }
  int64_t HeaderOffset() const { return Layout().HeaderOffset; }
  int64_t PageAreaStart() const { return Layout().PageAreaStart(); }
  int64_t LockAreaStart() const { return Layout().LockAreaStart(); }
  const TVLMDBFileLayout& Layout() const { return FDiskStore->Layout(); }

  void ExtendFile(int32_t count) { FDiskStore->ExtendFile(count); }
  void SetPageCount(int32_t lastPageNo) { FDiskStore->SetPageCount(lastPageNo); }
  int64_t GetPageOffset(int32_t pageNo) const { return FDiskStore->GetPageOffset(pageNo); }
  uint16_t PageDataSize() const { return FDiskStore->PageDataSize(); }

  int32_t DirectAddPage() { return FDiskStore->DirectAddPage(); }
  void ReadPageRegion(void* buffer, int32_t pageNo, int32_t offset, int32_t size) {
    FDiskStore->ReadPageRegion(buffer, pageNo, offset, size);
  }
  void WritePageRegion(const void* buffer, int32_t pageNo, int32_t offset, int32_t size) {
    FDiskStore->WritePageRegion(buffer, pageNo, offset, size);
  }
  // For a reader that needs only the start of a page of an encrypted file: when GetPage would
  // read the page from the file for sessionID (the cache keeps no copy the session may see), its
  // first `size` bytes into buffer, deciphered from the leading cipher blocks alone
  // (TVLMDiskPageStore::ReadPagePrefix), the page left out of the cache; true then. False, with
  // nothing read, for a plain file (a whole page costs its read alone) or a page the cache
  // keeps: the caller gets the page. Requires: 0 < size <= PageSize. Failure: the store's.
  bool ReadUncachedPagePrefix(int32_t sessionID, int32_t pageNo, uint8_t* buffer, int32_t size);
  // The question ReadUncachedPagePrefix asks: the file is encrypted, and GetPage(sessionID,
  // pageNo) would read the page from it (neither the session's dirty list nor the shared list
  // holds it).
  bool IsPageUncached(int32_t sessionID, int32_t pageNo) const;
  int32_t GetFreePageCount() { return FDiskStore->GetFreePageCount(); }
  void NoteLostPages() { FDiskStore->NoteLostPages(); }
  bool LostPages() const { return FDiskStore->LostPages(); }

  bool LockFreeSpaceManager() { return FDiskStore->LockFreeSpaceManager(); }
  bool UnlockFreeSpaceManager() { return FDiskStore->UnlockFreeSpaceManager(); }
  // The rollback journal (VLMDiskJournal.h), for tests. Requires: open.
  const TVLMDiskJournal& Journal() const { return FDiskStore->Journal(); }
  bool InternalLockTables() { return FDiskStore->InternalLockTables(); }
  bool InternalUnlockTables() { return FDiskStore->InternalUnlockTables(); }
  bool LockPageByte(int32_t pageNo, uint16_t byteNo) {
    return FDiskStore->LockPageByte(pageNo, byteNo);
  }
  bool UnlockPageByte(int32_t pageNo, uint16_t byteNo) {
    return FDiskStore->UnlockPageByte(pageNo, byteNo);
  }
  bool IsPageByteLocked(int32_t pageNo, uint16_t byteNo) {
    return FDiskStore->IsPageByteLocked(pageNo, byteNo);
  }
  bool IsPageRegionLocked(int32_t pageNo, uint16_t byteNo, uint16_t count) {
    return FDiskStore->IsPageRegionLocked(pageNo, byteNo, count);
  }

  // ---- Databases appended to an executable ----
  // Whether the file holds a database header anywhere (H >= 0). While open, fileName must be the
  // open file's name exactly (11296) and the open file is searched; otherwise the file is opened
  // read-only and shared for the search (its open errors pass on).
  bool IsVellumarkDatabaseFile(const std::string& fileName) {
    return FDiskStore->IsVellumarkDatabaseFile(fileName);
  }
  // Cuts the file at its header, leaving only the executable prefix (a plain database file
  // becomes empty). Refused with kRemoveExeInUseCode while this manager has a database open (the
  // file would be cut under its sessions); a file open elsewhere is refused by the exclusive
  // open (30364). A missing file: nothing happens.
  void RemoveDatabaseFromExe(const std::string& fileName) {
    FDiskStore->RemoveDatabaseFromExe(fileName);
  }
  // Accept their names and do nothing.
  void DeleteDatabase(const std::string& /*fileName*/) {}
  void RenameDatabase(const std::string& /*oldName*/, const std::string& /*newName*/) {}

  // ---- Settings ----
  TVLMCryptoInfo& CryptoInfo() { return FDiskStore->CryptoInfo(); }
  bool IsEncrypted() const { return FDiskStore->IsEncrypted(); }
  bool ReadOnly() const { return FDiskStore->ReadOnly(); }
  const TVLMLockParams& LockParams() const { return FDiskStore->LockParams(); }
  TVLMWaitClock& WaitClock() const { return FDiskStore->WaitClock(); }
  TVLMDatabaseFile& DatabaseFile() { return FDiskStore->DatabaseFile(); }
  TVLMFreeSpaceManager* FreeSpaceManager() const { return FDiskStore->FreeSpaceManager(); }
  // How often the header was read from the file (for the benchmark and the tests).
  int64_t HeaderReadCount() const { return FDiskStore->HeaderReadCount(); }
  int64_t ChangeCounterReadCount() const { return FDiskStore->ChangeCounterReadCount(); }
  // The snapshots' clock now (see "Header snapshots"): a header read or write after this moves
  // it past the value.
  uint64_t HeaderEpoch() { return FDiskStore->HeaderEpoch(); }
  // The cache's GetState, unless that look would answer the state seen last and move nothing.
  // It would while a header snapshot covers on this thread (the store answers from its header
  // copy, reading nothing) and the copy is still the one the caller's last look took (the
  // header epoch unchanged since, kept in `lookEpoch`: every read and write of the copy moves
  // it), as the cache's state seen last stays what that copy says until a look at another copy
  // or a commit (whose header write moves the epoch too), and a state memo of this thread
  // leaves both as they are. `lookEpoch` keeps the epoch at which the last GetState here
  // answered from the copy (0: none).
  void LookAtState(uint64_t& lookEpoch) override;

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
    __builtin_prefetch(page + PageSize() - 1);
  }
  // The lines of a value page's items' map, from the count at the end of its data (asked for by
  // PrefetchValuePage a step earlier): the map is ItemSize bytes an item before the count, of
  // CountSize bytes.
  void PrefetchValueMap(int64_t pageNo, int32_t itemSize, int32_t countSize) const {
    const uint8_t* page = HintPage(pageNo);
    if (page == nullptr || itemSize <= 0 || countSize <= 0) return;
    const uint8_t* end = page + PageSize();
    const int64_t count = LoadLE16(end - countSize);
    const int64_t bytes =
        std::min<int64_t>(count * itemSize + countSize, PageSize() - VLMPageHeaderSize);
    for (int64_t back = 64; back < bytes + 64; back += 64)
      __builtin_prefetch(end - std::min(back, bytes));
  }
  // The bytes of the page through the view (see above), or nil: only to choose what to prefetch.
  // Requires: no caller reads past the page.
  const uint8_t* HintPage(int64_t pageNo) const { return FDiskStore->HintPage(pageNo); }
  // False while the hints answer nothing for every page: a scan need not work out what to hint.
  bool HintsAnswer() const { return FDiskStore->HintsAnswer(); }

 private:
  // The cache's capacity for the open file (see "Page reads").
  void SetPageCacheCapacity();

  TVLMDiskPageStore* FDiskStore;  // owned by the cache (TVLMPageManager::Store)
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
  // Inline, as the snapshot's end and Covers are: every operation under a read lock makes one
  // (a scan one per record read and per BLOB read), and every header look asks Covers.
  TVLMHeaderSnapshot(TVLMDiskPageManager* pageManager, uint64_t epoch)
      : FStore(pageManager != nullptr ? &pageManager->DiskStore() : nullptr),
        FEpoch(epoch),
        FArmed(pageManager != nullptr),
        FOuter(tInnermost) {
    tInnermost = this;
  }
  ~TVLMHeaderSnapshot() {
    // Normally the innermost; one that ends out of order is unlinked where it stands.
    if (tInnermost == this)
      tInnermost = FOuter;
    else
      UnlinkOutOfOrder();
  }
  TVLMHeaderSnapshot(const TVLMHeaderSnapshot&) = delete;
  TVLMHeaderSnapshot& operator=(const TVLMHeaderSnapshot&) = delete;

  // Whether the header copy of `store` may stand for the file on this thread now: the innermost
  // snapshot of the store decides.
  static bool Covers(const TVLMDiskPageStore& store) {
    for (const TVLMHeaderSnapshot* s = tInnermost; s != nullptr; s = s->FOuter)
      if (s->FStore == &store)
        return s->FArmed && store.HeaderEpochNow() > s->FEpoch;
    return false;
  }
  // Begins the waiting snapshots of `pageManager` on this thread, from the innermost outward up
  // to the first one that has begun: called right after a table lock is taken, on behalf of the
  // operation that made them before taking it.
  static void ArmWaiting(TVLMDiskPageManager* pageManager);
  // Whether the snapshot has begun, and when (the header epoch it began at).
  bool Armed() const { return FArmed; }
  uint64_t Epoch() const { return FEpoch; }

 private:
  void Arm();
  void UnlinkOutOfOrder() noexcept;

  // The innermost header snapshot of the calling thread (they chain outward through FOuter).
  static constinit thread_local TVLMHeaderSnapshot* tInnermost;

  TVLMDiskPageStore* FStore;  // the page manager's store; null for a null page manager
  uint64_t FEpoch = 0;
  bool FArmed = false;
  TVLMHeaderSnapshot* FOuter;
};
