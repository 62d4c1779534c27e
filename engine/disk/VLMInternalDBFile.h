// TVLMInternalDBFile: a byte string of any length kept in a chain of pages of the database file.
//
// Everything the disk storage keeps besides rows, values and index nodes lives in internal files:
// the system directory, the table list, each table's metadata, most-updated and page-map files.
// An internal file object reads the whole file into one buffer (Data, Size) and writes a buffer
// back, growing or shortening the chain. Its pages go through the page cache (VLMPageCache.h)
// for the session given to each call, so internal files take part in a session's commit and
// rollback like any page. One exception, for reads of an encrypted file: a page the cache does
// not keep (for the session or shared) is not taken into it; only its header and the file's
// bytes on it are read and deciphered (TVLMDiskPageManager::ReadUncachedPagePrefix), which is
// what the cache would have read, and a small file costs a fraction of a page's deciphering
// (a database's open reads five of them).
//
// On disk: a chain of pages linked through the page header's next-page number (-1 ends it).
// Every page carries the file's page type; the first page's owner object ID is the owner given
// at creation, later pages keep -1. The chain holds exactly as many pages as Size needs (an
// empty file keeps its first page). With D = the page's data size (PageSize - 40):
//
//   first page, data area
//   offset | size          | content
//   -------+---------------+--------------------------------------------------------------
//    0     | 4             | the magic "VMSF"
//    4     | 4             | u32 Size, the file's length in bytes
//    8     | 1             | 0
//    9     | 3             | not written
//   12     | up to D - 12  | the first bytes of the file
//
//   every later page, data area
//    0     | up to D       | the file's next bytes
//
// So a file of D - 12 bytes fits one page, one byte more takes a second page holding that byte
// at offset 0 (VLMInternalFilePagesFor).
//
// States: closed (FirstPageNo -1) until CreateFile or OpenFile; open; closed again after
// DeleteFile. Data lives from a read or a resize until the next read, resize, open, emptying or
// destruction. KeepLoaded (given at open): the first complete read is kept for the life of the
// object and later reads do nothing (the system directory, an exclusive table's most-updated
// data); Unload forgets it (after the session's changes were rolled back).
//
// Writing never trusts what the object remembers of the chain: WriteFile, EmptyFile and
// DeleteFile first walk the chain as the session sees it in the cache, so a KeepLoaded file, a
// file written twice without a read, or a file whose changes were rolled back never writes into
// pages it gave back. (A write of a file that fits one page over a first page that links nowhere
// takes that page once: it is the whole walk, checked as the walk checks it.) After WriteFile the
// page list is exactly the chain it left, and every kept page's next-page number is set explicitly.
//
// Bytes read from the file are untrusted. Every walk checks each page's signature "VMSP" and page
// type, the first page's magic "VMSF", every next-page number (3 to PageCount - 1, and not a page
// the walk has met already), so no walk visits more pages than the file has. The stored Size is
// bounded by what the file's pages can hold before anything is allocated, and the buffer grows
// with the bytes actually read, so a damaged size never allocates more than the chain holds.
//
// Failures (EVLMException):
//   30389 "Cannot perform this operation (%s) on closed internal file"  read, write or empty
//         while closed ("ReadFile", "WriteFile", "EmptyFile")
//   10698 "Error - cannot open internal file, type = %d, pageNo = %d"  open or delete at a page
//         below 3
//   10663 "Cannot read file. Size = %d, BytesRead = %d"  the chain holds fewer bytes than its
//         stored Size, or the Size is more than the file's pages could hold or 2^31 or more
//         (Data dropped, Size 0)
//   10664 "Cannot write file. Size = %d, BytesWrite = %d"  a write did not place exactly Size bytes
//   kInternalFilePageTypeCode (10670) "Error - invalid page type = %d instead of %d, pageNo = %d"
//   kInternalFileSignatureCode (10671) a page without "VMSP" or a first page without "VMSF"
//   kInternalFileFirstPageCode (10674) a first page at or beyond the page count (VLMDamage.h)
//   kInternalFileNextPageCode (10672) a next-page number outside 3 .. PageCount - 1 (VLMDamage.h)
//   kInternalFileCycleCode (10673) a next-page number that leads back into the chain
//   kInternalFileNegativeSizeCode (10675) "Error - invalid file size = %d"  ResizeFileData with a
//         negative size
// The page cache's and the store's errors pass through. After a failed read the object holds no
// data; after a failed write or emptying the session's changes are incomplete and the caller
// cancels them (the object forgets what it knew of the chain).
//
// No lock of its own: the page cache guards page access; callers hold the database's or the
// table's critical section and, between processes, the file's lock bytes where a file is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/VLMPageCache.h"
#include "engine/foundation/VLMMemory.h"

inline constexpr int32_t kInternalFileMagicOffset = 0;
inline constexpr int32_t kInternalFileSizeOffset = 4;
inline constexpr int32_t kInternalFileZeroOffset = 8;
inline constexpr int32_t kInternalFileFirstDataOffset = 12;
inline constexpr char VLMInternalFileMagic[4] = {'V', 'M', 'S', 'F'};

// The first page an internal file may start at: pages 0 to 2 are the free-space bitmaps, page 3
// starts the system directory.
inline constexpr int32_t kFirstInternalFilePageNo = 3;

inline constexpr int32_t kInternalFileClosedCode = 30389;
inline constexpr int32_t kInternalFileOpenPageCode = 10698;
inline constexpr int32_t kInternalFileReadSizeCode = 10663;
inline constexpr int32_t kInternalFileWriteSizeCode = 10664;
inline constexpr int32_t kInternalFilePageTypeCode = 10670;
inline constexpr int32_t kInternalFileSignatureCode = 10671;
inline constexpr int32_t kInternalFileNextPageCode = 10672;
inline constexpr int32_t kInternalFileCycleCode = 10673;
inline constexpr int32_t kInternalFileFirstPageCode = 10674;
inline constexpr int32_t kInternalFileNegativeSizeCode = 10675;

inline constexpr char ErrorLInternalFileSignature[] =
    "Error - invalid signature = %s instead of %s, pageNo = %d";
inline constexpr char ErrorLInternalFileCycle[] =
    "Error - the chain of the internal file of type %d at pageNo = %d leads back to pageNo = %d";

// The number of pages a file of `size` bytes takes (at least 1), and the bytes a chain of
// `pageCount` pages holds. Requires: size >= 0, pageDataSize > 12.
int64_t VLMInternalFilePagesFor(int64_t size, int32_t pageDataSize);
int64_t VLMInternalFileCapacity(int64_t pageCount, int32_t pageDataSize);

// Four stored signature bytes as text for a message (bytes outside printable ASCII as '?').
std::string VLMSignatureText(const uint8_t* bytes);

// ---- Walking a chain ----
// How far a walk goes: to the pages that the stored Size needs (a read), or along the links to
// the page whose next-page number is -1 (learning the whole chain before changing it).
enum class TVLMChainWalkEnd { ToStoredSize, ToLastLink };

struct TVLMInternalFileChain {
  std::vector<int32_t> Pages;  // the pages walked and found sound, in chain order
  int64_t StoredSize = -1;     // the u32 Size of the first page; -1 until it was read
  int32_t LastPageNo = -1;     // the page the walk took up last (the faulty one after a raise)
};

// Called for each sound page of a walk with its position in the chain and its data area
// (PageSize - 40 bytes), while the walk holds the page.
using TVLMChainPageVisitor = std::function<void(size_t index, const uint8_t* data)>;

// Walks the chain of an internal file of `pageType` that starts at `firstPageNo`, as `sessionID`
// sees it (resyncTest goes with every page request). Checks every page as described above and
// raises on the first fault; `chain` then holds the pages found sound before it. The walk does
// not check the stored Size against the chain: ToStoredSize stops when the pages hold Size
// bytes or at the last link, whichever comes first; ToLastLink ignores Size.
// Requires: the page cache's pages carry the 40-byte page header.
void VLMWalkInternalFileChain(TVLMPageManager& pageManager, int32_t sessionID,
                              const TVLMSynchronizationPredicate& resyncTest,
                              int32_t firstPageNo, uint16_t pageType, TVLMChainWalkEnd end,
                              TVLMInternalFileChain& chain,
                              const TVLMChainPageVisitor& visit = {});

class TVLMInternalDBFile {
 public:
  // A closed file of `pageType` over the database's page cache (not owned; it outlives the
  // object). resyncTest (may be empty) goes with every page request.
  TVLMInternalDBFile(TVLMPageManager& pageManager, uint16_t pageType,
                     TVLMSynchronizationPredicate resyncTest = {});
  TVLMInternalDBFile(const TVLMInternalDBFile&) = delete;
  TVLMInternalDBFile& operator=(const TVLMInternalDBFile&) = delete;

  // Allocates the first page for the session with the file's page type and ownerID, writes the
  // empty-file preamble ("VMSF", Size 0, 0) and opens the file on it (no data, not KeepLoaded).
  // The caller reads FirstPageNo to record where the file starts.
  void CreateFile(int32_t sessionID, int32_t ownerID);
  // Opens the file at firstPageNo (10698 below 3); drops any data; the page list holds the first
  // page only. Nothing is read.
  void OpenFile(int32_t firstPageNo, bool keepLoaded);
  // Loads the whole file into Data and Size (nothing when KeepLoaded and already loaded).
  void ReadFile(int32_t sessionID);
  // Stores Data and Size as the file: reuses the chain's pages in order, adds pages for the
  // session when it needs more and removes the pages it no longer needs (the cache frees them
  // when the session commits). Size 0 empties the file.
  void WriteFile(int32_t sessionID);
  // Drops the buffer; Size := newSize and, when positive, a new buffer of that size (contents
  // undefined) for the caller to fill; a buffer of newSize bytes held already is kept for it.
  // 10675 for a negative size (nothing changes).
  void ResizeFileData(int32_t newSize);
  // Makes the file empty: its first page gets next page -1 and the empty-file preamble; every
  // other page of the chain is removed. The data is dropped.
  void EmptyFile(int32_t sessionID);
  // Removes every page of the chain that starts at firstPageNo (10698 below 3) and closes the
  // object. The chain is walked and checked before any page is removed.
  void DeleteFile(int32_t sessionID, int32_t firstPageNo);
  // Forgets the data and the loaded state (the next ReadFile reads again). For callers whose
  // session's changes to the file were rolled back.
  void Unload();

  int32_t FirstPageNo() const { return FFirstPageNo; }
  uint16_t PageType() const { return FPageType; }
  bool KeepLoaded() const { return FKeepLoaded; }
  bool Loaded() const { return FLoaded; }
  int32_t Size() const { return FSize; }
  // Size bytes (nullptr when Size is 0).
  uint8_t* Data() { return FData.get(); }
  const uint8_t* Data() const { return FData.get(); }
  // The pages of the chain as last read or written, in order.
  const std::vector<int32_t>& PageList() const { return FPageList; }
  TVLMPageManager& PageManager() const { return FPageManager; }

 private:
  void CheckOpened(const char* operationName) const;
  void DropData();
  int32_t PageDataSize() const;
  // The whole chain as the session sees it now (ToLastLink).
  std::vector<int32_t> WalkWholeChain(int32_t sessionID, int32_t firstPageNo) const;
  void WriteChain(int32_t sessionID, const std::vector<int32_t>& oldChain);
  // WriteFile's common case without the walk: a file that fits one page, over a chain whose
  // first page (checked as the walk checks it) links nowhere. False, with nothing changed, when
  // either does not hold.
  bool WriteOverLonePage(int32_t sessionID);

  TVLMPageManager& FPageManager;
  int32_t FFirstPageNo = -1;
  uint16_t FPageType;
  bool FKeepLoaded = false;
  bool FLoaded = false;
  TVLMSynchronizationPredicate FResyncTest;
  int32_t FSize = 0;
  TVLMMemPtr FData;
  std::vector<int32_t> FPageList;
};
