// TVLMDiskPageStore: the page store (engine/core/VLMPageStore.h) of a disk database: the
// database file (VLMDatabaseFile.h), its header copy (VLMDBHeader.h), the page cipher, the
// rollback journal (VLMDiskJournal.h) and the free-space manager (VLMFreeSpaceManager.h), which
// works on the file through this store. The page cache over it is TVLMDiskPageManager
// (VLMDiskPageManager.h): it owns the store and passes its database operations on to it.
//
//   store operation     | what it does
//   --------------------+--------------------------------------------------------------------
//   PageSize            | the open database's PageSize (0 while closed); PageHeaderSize 40
//   GetPageCount        | the header's PageCount, re-read when shared (once per header snapshot)
//   GetState            | the header's ChangeCounter, re-read when shared (once per snapshot)
//   UpdateState         | ChangeCounter + 1 under the free-space lock byte
//   InternalAddPage     | DirectAddPage (the free-space manager), a new page header over zeros
//                       | (plain; a pool buffer known to be zero is not cleared again) or over
//                       | the padding's random bytes (encrypted)
//   ExpectNewPages/End  | the free-space manager's ExpectPages / EndExpectedPages (not read-only)
//   InternalRemovePage  | the free-space manager's FreePage
//   InternalRead/Write  | one whole page at its offset, enciphered as one block when encrypted;
//                       | a read into a page without a buffer goes straight into a new one
//                       | (zeros under the initial header if it fails), a read into the page's
//                       | own buffer through a scratch (its bytes kept if it fails)
//   InternalLendPage    | never lends (see "Page reads" in VLMDiskPageManager.h)
//   FlushFileBuffers    | fsync when bytes were written since the last one (not read-only)
//   BeginApply/EndApply | the commit's journal: the free-space lock byte held, the overwritten
//                       | pages and the header journalled and synced / the journal deleted
//   Close               | nothing: CloseDatabase closes the file
//
// States: closed (no file, no free-space manager) -> CreateAndOpenDatabase / OpenDatabase ->
// open -> CloseDatabase -> closed. A failed create or open leaves the store closed.
//
// Ownership and locks. The store is made and owned by its page cache and keeps a reference to
// it for one thing: the cache's critical section (re-entrant), under which every operation of
// the store runs (the cache calls the store contract holding it; the database operations take
// it). The store takes no lock of its own inside the process. The free-space manager is owned
// (made by the factory at create and open, freed at close) and calls back into the store under
// the same critical section.
//
// Encryption. CryptoInfo is the database's settings; at open its algorithm and mode are replaced
// by header bytes 286 and 287 (the session supplies only the key or password). Pages are
// enciphered exactly when the algorithm is not craNone: a whole page, its 40-byte header
// included, is one block for VLMEncryptBuffer / VLMDecryptBuffer; a page region is one block of
// its own size. A new page of an encrypted database is first filled with random bytes: a fast
// generator seeded once from VLMGenerateRandomBuffer (VLMPagePadding.h).
// The cipher keyed for the settings is kept by the crypto glue's store (VLMCrypto.h) when the
// database closes, so that opening it again with the same password keys no cipher: the store
// answers only to the same settings in full (algorithm, mode, vector, key and password bytes), so
// a wrong password keys a cipher of its own and fails the key check at the open as before, and
// files of different passwords each have theirs (a few at most, the least recently used
// dropped). The store lives in the process's memory only, like the password the session keeps;
// it is wiped when the engine shuts down (VLMEngine.h) or VLMClearCryptoCache is called.
//
// The change counter (the protocol between processes). Every commit of page changes (the cache's
// ApplyChanges) calls UpdateState once its pages are written: under the free-space lock byte (file
// byte 296, taken with TryUsingTimeOut) the header is re-read, ChangeCounter raised by one and the
// header written back (a shared open leaves the lock-area length it has just read as it is).
// (Raised before the writes, another process could read a page's old bytes
// under the new counter and keep them as current.) GetState re-reads the header and answers
// ChangeCounter; the cache compares it with the stamp of a cached page and re-reads the page when
// they differ, so a process sees another's committed pages at its next read. A commit is durable:
// the cache ends ApplyChanges with FlushFileBuffers, which syncs the file (fsync) before the commit
// reports success.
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
// them before the commit). The pages such a commit removes are freed together, when the cache
// flushes: the bitmap pages their release writes and the pages at the end of the file that it
// may cut off are journalled first under one sync, so that a commit syncs at most three times
// (the journal with the old pages, the journal with the old bitmaps and the cut-off pages, the
// file), also when it shortens the file. Allocations and releases outside a commit (the free-space manager,
// object IDs) keep the order without syncing. Whoever next takes the byte (or opens the file)
// and finds a journal rolls it back first: its writer released the byte only after deleting it,
// so it is gone (VLMRollbackJournal: the pages back, the file's old length, the change counter
// moved on). A read-only open that finds one raises kJournalReadOnlyCode. Writes outside the
// byte (the lock files' record IDs, a new file's first pages) are not journalled: they never
// write over what a committed structure holds.
//
// Unsynced commits. A commit made through TVLMDiskPageManager::ApplyChangesUnsynced keeps the
// journal's order against a killed process (each page it overwrites and the header reach the
// journal before the page is written, the journal goes after the change counter is raised) but
// syncs neither the journal nor the file: its bytes become durable with the next sync of the
// file, by any commit of any process (a sync of the file covers every byte written to it) or by
// the close. A power cut before then can lose such a commit whole (or, on a disk that tears a
// page write, leave the page it was writing torn; README "Limits"). Its only user is an
// autoincrement draw outside a transaction: the row the value is drawn for is committed
// durably after it, and that commit's sync makes the draw durable first, so a draw a power cut
// loses was never the value of a committed row.
//
// Header caching. Every LoadDBHeader re-reads the header from the file while the database is open
// shared, so that another process's changes are always seen; so do GetPageCount and GetState,
// except inside a header snapshot (VLMDiskPageManager.h). Opened exclusively no other open of the
// file can exist, so the header copy is the file's and LoadDBHeader reads the file only once after
// the open. A header read is one positioned read of the header and the lock-area length (they are
// contiguous while HeaderSize is 294). Bytes equal to those the last read decoded are not
// decoded again: the header they gave is taken (through the view they are compared where they
// lie, without a copy). Every read still reads the file's bytes, so any byte another process
// changed is seen as before.
//
// Header reads. An open reads the header with read calls; once it has read it
// kHeaderReadsBeforeView times (a shared open reads it once per locked operation) the file is
// mapped (VLMDatabaseFile.h, ReadView) and the header read through the mapping from then on, as
// are the journal's old bytes. Mapped at each open, the mapping's first touch and its removal at
// close made a reopen with its first read cost twice a read call's (bench_disk_table, 10,000 rows:
// 540-680 us against 313-372 us); made later it still saves its read call on every lookup of a
// long run (12-15 % of a lookup by Id). A file cut by another program inside the view's last
// system page reads zeros past the cut through the view, without a fault: header bytes (or a
// change counter) that moved since the last decode are taken from the view only while the
// file's length still holds them; otherwise the read call raises the header's read error
// (kHeaderReadCode), as it does for an open that reads with read calls. Pages are read with
// read calls, whose read past the end raises their read error.
//
// Read-only. A database opened read-only (asked, or the file's mode bits deny writing) never
// writes a byte of its file: SaveDBHeader and FlushFileBuffers do nothing, and writes raise the
// file's write error. Its lock bytes are still held against every other process
// (platform/PosixFile.h).
//
// Locks. Every operation runs under the cache's critical section (see above). Between processes:
// the free-space lock byte (296) orders counter updates and allocations; the table-list lock byte
// (297) is taken by the table-list code through InternalLockTables; page bytes of lock files
// through LockPageByte. Opened exclusively no byte is ever locked (the file answers true at once).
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

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMPageStore.h"
#include "engine/disk/VLMDBHeader.h"
#include "engine/disk/VLMDatabaseFile.h"
#include "engine/disk/VLMDiskJournal.h"
#include "engine/disk/VLMFreeSpaceManager.h"
#include "engine/disk/VLMPagePadding.h"
#include "engine/disk/VLMScopedLock.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMRecords.h"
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
// The header reads of an open made with read calls before the file is mapped ("Header reads").
inline constexpr int32_t kHeaderReadsBeforeView = 256;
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

inline constexpr char ErrorLInvalidNewPageSize[] =
    "Invalid page size = %d. A page must hold its %d-byte header and data";
inline constexpr char ErrorLChangeCounterOverflow[] =
    "Error - the change counter of database '%s' cannot be raised past %d";

// The unit a page prefix is read and deciphered in: a multiple of every cipher's block size, so
// that the prefix's blocks decipher as they do within the whole page.
inline constexpr int32_t kPagePrefixAlignment = 64;

class TVLMDiskPageStore : public TVLMPageStore {
 public:
  // A closed store of `cache` (which owns it and outlives it). The file system and the wait
  // clock must outlive it; the factory makes its free-space manager (empty:
  // VLMDefaultFreeSpaceManagerFactory()).
  TVLMDiskPageStore(TVLMPageManager& cache, const TVLMLockParams& lockParams,
                    TFileSystem& fileSystem, TVLMWaitClock& waitClock,
                    TVLMFreeSpaceManagerFactory freeSpaceManagerFactory);
  // Closes an open file quietly.
  ~TVLMDiskPageStore() override;

  // ---- The store contract (VLMPageStore.h), called by the cache under its lock ----
  uint16_t PageSize() const override { return FPageSize; }
  uint16_t PageHeaderSize() const override;
  int32_t GetPageCount() const override;
  uint32_t GetState() override;
  uint32_t UpdateState() override;
  void InternalAddPage(TVLMPage& page) override;
  void ExpectNewPages(int64_t count) override;
  void EndNewPages() override;
  void InternalRemovePage(int32_t pageNo) override;
  void InternalReadPage(TVLMPage& page) override;
  bool InternalLendPage(TVLMPage& page) override;
  void InternalWritePage(TVLMPage& page) override;
  // Encrypted: the pages enciphered side by side (VLMEncryptBuffers). Inside a commit (between
  // BeginApply and EndApply, the old bytes journalled there) each run of pages that lie one
  // after the other in the file is written with one gathered write (TFile::WriteGatheredAt);
  // outside one, page by page as InternalWritePage writes them. `written` counts the pages
  // wholly written before a failure.
  void InternalWritePages(TVLMPage* const* pages, int32_t count, int32_t& written) override;
  void FlushFileBuffers() override;
  void BeginApply(const std::vector<int32_t>& pageNos) override;
  void EndApply() override;
  // Whether the commits from now on are unsynced (see "Unsynced commits"); set and reset around
  // one ApplyChanges by TVLMDiskPageManager::ApplyChangesUnsynced.
  void SetApplyUnsynced(bool unsynced) { FApplyUnsynced = unsynced; }
  // The stored bytes of the pages BeginApply named, read there for the journal, are kept until
  // EndApply: the cache puts a page back from them after a failed write (VLMPageStore.h).
  bool KeepsOverwrittenPages() const override { return FApplyOpen && FApplyKeeps; }
  void PutBackPage(int32_t pageNo) override;

  // ---- Open and close (the cache's lock held by the caller) ----
  // Creates the file (exclusive, read-write), writes the header (H = 0, the lock-area length 2,
  // the crypto header of CryptoInfo) and lets the free-space manager write pages 0 to 2.
  // Afterwards the file is open, exclusive and writable.
  void CreateAndOpenDatabase(const std::string& fileName, uint16_t pageSize,
                             uint16_t extentPageCount);
  // Opens the file (read-only when asked or when the file is read-only; exclusive or shared),
  // finds the header, checks signature, version and (unless noKeyCheck) the key, and takes the
  // algorithm and mode from the header into CryptoInfo. readOnly receives the effective mode.
  // No page is read. Nothing is written to the file, whatever fails.
  void OpenDatabase(const std::string& fileName, bool& readOnly, bool exclusive, bool noKeyCheck);
  // After the cache is closed: gives back the pages taken ahead, flushes the file (not when
  // read-only), closes it and frees the free-space manager; the first failure is raised after
  // all of it. When closed, only frees the free-space manager.
  void CloseDatabase();
  // The same without raising (pending journal changes are lost).
  void CloseQuietly() noexcept;
  bool GetIsOpened() const { return FDatabaseFile.GetIsOpened(); }
  bool GetExists(const std::string& fileName) { return FFileSystem.Exists(fileName); }

  // ---- The header ----
  // Re-reads the header and the lock-area length (see "Header caching").
  void LoadDBHeader();
  // The file's change counter alone: its four bytes read where LoadDBHeader reads them (the
  // file's view once mapped, else one read call), not decoded into the copy. The copy, its epoch,
  // the view and the header read count stay as they are, so a caller that only compares the
  // counter with one it noted changes nothing another reader relies on. Opened exclusively: the
  // copy's (no other open can commit). Failures: 10459 while closed, the file's read error.
  uint32_t ReadChangeCounter();
  // Writes the header copy and the lock-area length; extends a file shorter than its page
  // area's start. Nothing when read-only.
  void SaveDBHeader();
  // Puts a new header into the copy: "VMS2", 294, 4.2, PageCount 0, not encrypted, N = 2.
  void InitDBHeader();
  const TVLMDBHeader& Header() const { return FHeader; }
  double HeaderVersion();
  TVLMDBHeader& MutableHeader() { return FHeader; }
  const TVLMDBFileLayout& Layout() const { return FLayout; }
  // The header's PageCount and ChangeCounter as the store contract reads them (re-read unless
  // a header snapshot of this thread covers the copy).
  int32_t ReadPageCount();
  uint32_t ReadState();
  int64_t HeaderReadCount() const { return FHeaderReads; }
  // How often ReadChangeCounter read the counter from the file, for the tests.
  int64_t ChangeCounterReadCount() const { return FChangeCounterReads; }
  // How often a whole page was read from the file (and deciphered), for the tests.
  int64_t PageReadCount() const { return FPageReads; }
  // How often page bytes were read from the file, whole pages and regions, by any thread: a
  // count that has not moved over a stretch of work says every page it used came from the
  // cache (the reads without a lock rely on it, VLMDiskTableRecords.cpp). Read without a lock.
  uint64_t FileReadCount() const { return FFileReads.load(std::memory_order_acquire); }
  uint64_t HeaderEpoch();
  // The same, read without the cache's lock (it moves only under it, with every read and every
  // write of the header copy): while it stands, the copy is the one it stood for, byte for byte.
  uint64_t HeaderEpochNow() const { return FHeaderEpoch.load(std::memory_order_acquire); }

  // ---- Page counts and the file's size ----
  // PageCount += count (nothing for count <= 0); the file grows to hold the pages; the header
  // is saved.
  void ExtendFile(int32_t count);
  // PageCount := lastPageNo + 1; the file is set to exactly that many pages (this is how it
  // shrinks); the header is saved.
  void SetPageCount(int32_t lastPageNo);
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
  // The region's bytes as the file holds them, enciphered as they lie when the database is:
  // read and written as ReadPageRegion / WritePageRegion would (the same checks, journal record,
  // counts and error codes) without their encipherment, which goes through them.
  void ReadStoredRegion(void* buffer, int32_t pageNo, int32_t offset, int32_t size);
  void WriteStoredRegion(const void* buffer, int32_t pageNo, int32_t offset, int32_t size);
  // The free-space bitmap pages of an encrypted file as last read or written by this open: the
  // bytes the file held and their deciphered page (VLMFreeSpaceBitmaps.cpp), kBitmapMemoSize
  // of them. Deciphering is a function of the bytes and the open's key alone, so equal bytes
  // give the kept page. Emptied at every open and close; kept and taken under the cache's lock.
  // TakeKeptBitmapPage: when `page` (PageSize bytes) holds the bytes kept for pageNo, they are
  // replaced by the kept page, true; else false and `page` is left as it is.
  bool TakeKeptBitmapPage(int32_t pageNo, uint8_t* page);
  void KeepBitmapPage(int32_t pageNo, const uint8_t* stored, const uint8_t* plain);
  // The first `size` bytes of the whole page (its header first) as InternalReadPage would give
  // them, deciphered from the leading cipher blocks alone: a page is enciphered as one chained
  // block, whose leading blocks decipher alike whatever follows them, so a reader that needs
  // only the start of a page deciphers only that (rounded up to kPagePrefixAlignment bytes).
  // Counted as a file read (FileReadCount), not as a page read. Requires: 0 < size <= PageSize.
  // Failure: the file's read errors (kEncryptedPageReadCode / kPageReadCode).
  void ReadPagePrefix(uint8_t* buffer, int32_t pageNo, int32_t size);
  int32_t GetFreePageCount();

  // ---- Pages left without an owner (VLMLeakedPages.h) ----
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
  const TVLMDiskJournal& Journal() const { return *FJournal; }
  bool InternalLockTables() { return FDatabaseFile.LockByte(1, FLayout.LockAreaStart() + 1); }
  bool InternalUnlockTables() { return FDatabaseFile.UnlockByte(1, FLayout.LockAreaStart() + 1); }
  // Inline: every table-lock decision makes several of these calls.
  bool LockPageByte(int32_t pageNo, uint16_t byteNo) {
    return FDatabaseFile.LockByte(1, GetPageOffset(pageNo) + byteNo);
  }
  bool UnlockPageByte(int32_t pageNo, uint16_t byteNo) {
    return FDatabaseFile.UnlockByte(1, GetPageOffset(pageNo) + byteNo);
  }
  bool IsPageByteLocked(int32_t pageNo, uint16_t byteNo) {
    return FDatabaseFile.IsByteLocked(GetPageOffset(pageNo) + byteNo);
  }
  bool IsPageRegionLocked(int32_t pageNo, uint16_t byteNo, uint16_t count) {
    return FDatabaseFile.IsRegionLocked(count, GetPageOffset(pageNo) + byteNo);
  }

  // ---- Databases appended to an executable (see TVLMDiskPageManager) ----
  bool IsVellumarkDatabaseFile(const std::string& fileName);
  void RemoveDatabaseFromExe(const std::string& fileName);

  // ---- Settings ----
  TVLMCryptoInfo& CryptoInfo() { return FCryptoInfo; }
  bool IsEncrypted() const { return FCryptoInfo.CryptoAlgorithm != craNone; }
  bool ReadOnly() const { return FReadOnly; }
  const TVLMLockParams& LockParams() const { return FLockParams; }
  TVLMWaitClock& WaitClock() const { return FWaitClock; }
  TVLMDatabaseFile& DatabaseFile() { return FDatabaseFile; }
  TVLMFreeSpaceManager* FreeSpaceManager() const { return FFreeSpaceManager.get(); }

  // ---- Scan hints (see TVLMDiskPageManager::HintPage) ----
  // False while HintPage answers nothing for every page (no view to look through).
  bool HintsAnswer() const { return FPrefetchBase.load(std::memory_order_relaxed) != nullptr; }
  const uint8_t* HintPage(int64_t pageNo) const {
    // The reach first: the base then is at least as recent as the lend that set the reach, and
    // views only grow, so it covers the reach.
    const int64_t limit = FPrefetchLimit.load(std::memory_order_acquire);
    const uint8_t* base = FPrefetchBase.load(std::memory_order_relaxed);
    if (base == nullptr || pageNo < 0 || pageNo > std::numeric_limits<int32_t>::max())
      return nullptr;
    const int64_t at = GetPageOffset(static_cast<int32_t>(pageNo));
    if (at > limit - FPageSize) return nullptr;
    return base + at;
  }

 private:
  friend class TVLMHeaderSnapshot;
  using TCacheGuard = TVLMScopedLock<TVLMPageManager>;

  // LoadDBHeader, unless this thread's innermost snapshot of this store finds the copy read or
  // written since it began.
  void LoadDBHeaderForRead();
  // The same for a caller that holds the cache's lock already (the store contract's GetPageCount
  // and GetState, which the cache calls only under it): no second enter of the lock for the
  // look that most often finds the copy good. Requires: the cache's lock.
  void LoadDBHeaderForReadHeld();
  // The end of a header read: `header` and the lock-area length read with it become the copy
  // and the layout (the view looks at the file's size again when the counter or the page count
  // moved). Requires: the cache's lock; a header the read checked.
  void TakeLoadedHeader(const TVLMDBHeader& header, uint16_t lockAreaLength);
  // SaveDBHeader; `withLength` false leaves the lock-area length's bytes alone (the caller read
  // them into the layout under the free-space lock it still holds: they are the layout's).
  // `counterOnly`: the copy is the kept bytes' header but for ChangeCounter (the caller took it
  // from them just now), so the bytes written are the kept bytes with the counter's four put in:
  // Encode gives any decoded bytes back field by field, so they are the copy's encoding.
  void WriteDBHeader(bool withLength, bool counterOnly = false);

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
  // The pages a durable commit removed, given back to the free-space manager at once (see "The
  // journal"): first the bitmap pages their release writes and the pages at the file's end that
  // it may cut off go to the journal under one sync, then the pages are freed in one call of
  // the free-space manager (FreePages). A failure leaves the pages not freed taken without an
  // owner (NoteLostPages).
  void ReleaseDeferredPages();
  void BeginJournal(bool durable);
  // Adds the bytes at offset (up to count, within the file's length at the journal's start and
  // now) to the journal unless they are in it.
  void JournalImage(int32_t pageNo, int64_t offset, int32_t count);
  // The same for bytes at hand (`image`, count bytes as the file holds them at offset).
  void JournalBytes(int32_t pageNo, int64_t offset, const uint8_t* image, int32_t count);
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
  // The state every close leaves.
  void ResetClosed();

  // PageCount := pageCount (0 .. 2^31 - 1, else 10707); the file is set to hold exactly that
  // many pages (growOnly: only when it is shorter); the header is saved. On failure the copy
  // keeps its page count.
  void ResizeToPageCount(int64_t pageCount, bool growOnly);
  // The region's file offset after its bound check (error code readOrWrite).
  int64_t RegionOffset(int32_t pageNo, int32_t offset, int32_t size, int32_t boundCode) const;
  uint8_t* Scratch(size_t size);
  // Journals the page's old bytes when no commit is open, then writes PageSize() bytes (already
  // enciphered when the database is) at the page's offset; the file's errors as errorCode.
  void WriteStoredPage(int32_t pageNo, const uint8_t* bytes, int32_t errorCode);
  // The stored bytes (already enciphered) of `count` pages (at most kMaxWriteGroup), as
  // InternalWritePages describes; `written` goes up by the pages wholly written, also when it
  // raises.
  void WriteStoredPages(TVLMPage* const* pages, const uint8_t* const* bytes, int32_t count,
                        int32_t errorCode, int32_t& written);
  // The most pages InternalWritePages enciphers side by side.
  static constexpr int32_t kMaxWriteGroup = 8;

  TVLMPageManager& FCache;
  TFileSystem& FFileSystem;
  TVLMWaitClock& FWaitClock;
  TVLMFreeSpaceManagerFactory FFreeSpaceManagerFactory;
  TVLMLockParams FLockParams;
  TVLMDatabaseFile FDatabaseFile;
  std::unique_ptr<TVLMFreeSpaceManager> FFreeSpaceManager;
  TVLMDBHeader FHeader;
  TVLMDBFileLayout FLayout;
  TVLMCryptoInfo FCryptoInfo;
  // The random bytes new pages of an encrypted file start from (seeded at its first page).
  TVLMPagePadding FPadding;
  uint16_t FPageSize = 0;
  // The hints' view: the start of the file's bytes as the last lent page saw them (earlier views
  // stay mapped until the file is closed), and how far lent pages reached since the view last
  // looked at the file's size (set after the base, with release; see HintPage).
  std::atomic<const uint8_t*> FPrefetchBase{nullptr};
  std::atomic<int64_t> FPrefetchLimit{0};
  bool FReadOnly = false;
  bool FExclusive = false;     // opened exclusively: no other open of the file exists
  bool FHeaderLoaded = false;  // the copy is the file's (exclusive opens read it once)
  // The bytes (header and lock-area length, at FHeaderBytesAt) of the last header read that
  // decoded them or of the last header write, with what they decode to: a read that finds the
  // same bytes takes those instead of decoding and checking them again. Apart from FHeader,
  // which is also changed in place (MutableHeader, UpdateState, page adds): these are only ever
  // the file's bytes (a write keeps them once it has succeeded).
  bool FHeaderBytesKept = false;
  int64_t FHeaderBytesAt = 0;
  std::array<uint8_t, kDBHeaderSize + kDBLockAreaLengthSize> FHeaderBytes{};
  TVLMDBHeader FHeaderOfBytes;
  uint16_t FLockAreaLengthOfBytes = 0;
  bool FUnsynced = false;      // bytes written since the last sync
  int64_t FHeaderReads = 0;
  int64_t FChangeCounterReads = 0;
  int64_t FPageReads = 0;
  // Whether the file's view was made since the open (see "Header reads"), and the header reads
  // (whole, or the change counter alone) made with read calls before it.
  bool FViewMapped = false;
  int32_t FHeaderReadsUnmapped = 0;
  // Raised before each page or region read from the file (under the cache's lock), read
  // without it (FileReadCount).
  std::atomic<uint64_t> FFileReads{0};
  // Raised by every read of the header from the file and every write of it (under the cache's
  // lock): the snapshots' clock. Read without the lock by HeaderEpochNow and the snapshots.
  std::atomic<uint64_t> FHeaderEpoch{0};
  std::vector<uint8_t> FScratch;
  // The enciphered bytes of a group of pages on their way to the file (InternalWritePages).
  std::vector<uint8_t> FWriteGroup;
  std::vector<uint8_t> FJournalScratch;
  struct TBitmapMemo {
    int32_t PageNo = -1;
    std::vector<uint8_t> Stored;
    std::vector<uint8_t> Plain;
  };
  static constexpr size_t kBitmapMemoSize = 4;
  std::array<TBitmapMemo, kBitmapMemoSize> FBitmapMemos;
  std::unique_ptr<TVLMDiskJournal> FJournal;  // while open
  int32_t FFreeSpaceLockDepth = 0;            // nested holds of the free-space lock byte
  bool FApplyOpen = false;                    // between BeginApply and EndApply
  bool FApplyUnsynced = false;                // see SetApplyUnsynced
  bool FApplyKeeps = false;                   // BeginApply kept the pages' stored bytes
  // The pages BeginApply named, in order, each with where its stored bytes are kept: -1 in the
  // journal's record of it, else the page's place in FApplyImages.
  std::vector<std::pair<int32_t, int64_t>> FApplyImagePages;
  std::unique_ptr<uint8_t[]> FApplyImages;    // copies of stored bytes the journal does not keep
  size_t FApplyImagesSize = 0;                // bytes FApplyImages holds
  std::vector<int32_t> FDeferredReleases;     // pages a durable commit removed, not yet freed
  bool FJournalling = false;                  // changes are journalled (not while creating)
  bool FAllocationMarked = false;             // this open is counted in the allocation mark
  bool FLostPages = false;                    // see NoteLostPages
};
