// TVLMInternalLockedDBFile: a page-chained file inside the database file whose bytes are read
// and written straight from and to the file, past the page cache, and locked byte by byte.
//
// Processes that share a database file coordinate through operating-system byte-range locks on
// the bytes of such files: the session-slot file (VLMSessionSlots.h) and one table-locks file per
// table (VLMTableLockFile.h) are built on it.
//
// On disk a locked file has the layout of an internal file (VLMInternalDBFile.h): a chain of
// pages, each with the 40-byte page header (signature "VMSP", the file's page type, the next
// page number, -1 on the last page, and the owner ID); the first page's data area starts with
// "VMSF", the u32 content size and a 0 byte, and content byte 0 is at data offset 12; every
// later page carries content from data offset 0. With D = PageDataSize (PageSize - 40):
//
//   content byte n | lies in
//   ---------------+--------------------------------------------------------------------------
//   page           | chain page (n + 12) div D                                  (GetPageNo)
//   data offset    | (n + 12) mod D                                         (GetPageOffset)
//   file offset    | PageOffset(page) + 40 + (n + 12) mod D
//
//   file                | page type | owner ID        | content size
//   --------------------+-----------+-----------------+---------------------------------------
//   session-slot file   | 6         | -3              | one byte per session slot
//   table-locks file    | 9         | the table's ID  | 11 bytes per session slot
//
// The file-wide lock byte is file byte 0 of the first page (the first byte of its page header):
// LockFile / UnlockFile / IsFileLocked. The other bytes of the first page's header (1 .. 39) are
// there to be locked too (LockHeaderByte and its companions; the table-locks file's waiting
// writers, VLMTableLockFile.h): like every lock byte they are never written for it.
//
// Encryption. CreateFile writes every page as one whole-page block (header and data area, a new
// page filled with random bytes first), exactly as the page cache writes a page, so that the
// page cache and the consistency checker read the header and the first page's preamble like
// those of any internal file. A content transfer (DirectReadBuffer / DirectWriteBuffer) is
// enciphered as one block of its own Count bytes: a stored value must be read back with the same
// position and count as it was written. Content writes never reach the first 48 bytes of the
// first page or the first 32 of a later page, and every chaining mode of the engine's ciphers
// (blocks of at most 16 bytes) deciphers forward only, so the header fields that the chain
// checks read (signature, type, next page, owner, "VMSF", size) stay readable through the cache.
// The content bytes themselves are only ever read back through this class. For the same reason
// OpenFile reads and deciphers only what it checks: the first 48 bytes of the first page and
// the first 32 of every later page, each on its own, whole cipher blocks from the page's start.
//
// States: closed (StartPageNo -1) until CreateFile or OpenFile; open; closed again after
// DeleteFile or Close. Every byte operation, transfer and delete requires the open state
// (10642 with the operation's name).
//
// Bytes read from the file are untrusted: OpenFile checks every page's signature and type, the
// first page's magic, a content size of at least 1 that the file's pages can hold, and every
// next-page number (4 .. PageCount - 1, not a page the walk has met), and walks exactly the pages
// the size needs.
//
// Locks. The object has none of its own: callers hold the table locks manager's critical section
// or the database data's lock. Every file access and byte lock runs under the page cache's lock
// (the page manager's file handle is used by one thread at a time). An exclusively opened
// database answers every lock and unlock with true without touching the file.
//
// Failures (EVLMException):
//   10642 "Cannot perform this operation (%s) on closed internal file"
//   10643 "Error - invalid page type = %d instead of %d, pageNo = %d"   opening
//   10644 "Invalid signature = %s. Should be %s"                        opening: no "VMSP" on a
//         page, no "VMSF" on the first page
//   10645 "Error - invalid file size = %d"                              opening a size below 1;
//         creating a file of size below 1
//   kLockedFileChainCode (10646, VLMDamage.h message)                   opening: a next-page
//         number outside 4 .. PageCount - 1 or met before, a chain shorter than its size, a size
//         more than the file's pages can hold
//   10697 "Error - cannot open internal file, type = %d, pageNo = %d"   opening at page 3 or below
//         (or at or beyond the page count)
//   kLockedFileOpenWaitCode (10650) "Error - cannot lock object, timeout = %d, delay (ms) = %d"
//         opening: another process held byte 0 of a page of the chain for RetryCount x Delay ms
//   10647 / 10648 / 10649 "Cannot read from file. Position = %d, Count = %d, PageCount = %d,
//         FSize = %d"   direct read: negative position or count / end page outside the chain /
//         end beyond the size
//   10651 / 10652 / 10653   the same for a direct write
//   10655 / 10656 / 10657 "Cannot access byte in the file. Position = %d, Count = %d, PageCount =
//         %d, FSize = %d"   byte lock, unlock or test: negative / page outside the chain /
//         beyond the size
//   10658 / 10659 / 10660   region test outside the file (the read message)
//   10729 "Invalid item count - ItemCount = %d"   region test with a count of 0 or less
// The file's and the page manager's errors pass through.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/VLMRecords.h"

class TVLMDiskPageManager;

inline constexpr int32_t kLockedFileClosedCode = 10642;
inline constexpr int32_t kLockedFilePageTypeCode = 10643;
inline constexpr int32_t kLockedFileSignatureCode = 10644;
inline constexpr int32_t kLockedFileSizeCode = 10645;
inline constexpr int32_t kLockedFileChainCode = 10646;
inline constexpr int32_t kLockedFileStartPageCode = 10697;
inline constexpr int32_t kLockedFileOpenWaitCode = 10650;
inline constexpr int32_t kLockedFileReadStartCode = 10647;
inline constexpr int32_t kLockedFileReadEndCode = 10648;
inline constexpr int32_t kLockedFileReadSizeCode = 10649;
inline constexpr int32_t kLockedFileWriteStartCode = 10651;
inline constexpr int32_t kLockedFileWriteEndCode = 10652;
inline constexpr int32_t kLockedFileWriteSizeCode = 10653;
inline constexpr int32_t kLockedFileByteStartCode = 10655;
inline constexpr int32_t kLockedFileBytePageCode = 10656;
inline constexpr int32_t kLockedFileByteSizeCode = 10657;
inline constexpr int32_t kLockedFileRegionStartCode = 10658;
inline constexpr int32_t kLockedFileRegionEndCode = 10659;
inline constexpr int32_t kLockedFileRegionSizeCode = 10660;
inline constexpr int32_t kLockedFileRegionCountCode = 10729;

// The first page a locked file may start at: page 3 is the system directory.
inline constexpr int32_t kFirstLockedFilePageNo = 4;

class TVLMInternalLockedDBFile {
 public:
  // A closed file of page type fileType over the database's page manager (not owned; it
  // outlives the object).
  TVLMInternalLockedDBFile(TVLMDiskPageManager& pageManager, uint16_t fileType);
  TVLMInternalLockedDBFile(const TVLMInternalLockedDBFile&) = delete;
  TVLMInternalLockedDBFile& operator=(const TVLMInternalLockedDBFile&) = delete;

  // Takes ceil((size + 12) / D) pages straight from the free-space manager (DirectAddPage),
  // writes each one (header with the owner ID, the first page's preamble, content zero, or
  // random in an encrypted database) to the file and opens the object on the chain. A failure
  // gives the pages taken so far back. Requires: the database is open for writing.
  void CreateFile(int32_t size, int32_t ownerID);
  // Walks and checks the chain that starts at startPageNo (see above) and opens the object on
  // it. Before reading each page it waits while another process holds byte 0 of that page (an
  // X lock on a table-locks file, a connect on the session-slot file), at most RetryCount x
  // Delay ms of the page manager's lock parameters. The object stays closed on failure.
  void OpenFile(int32_t startPageNo);
  // Notes every page of the chain as removed by session -2 (RemovePage; the caller applies or
  // cancels session -2) and closes the object.
  void DeleteFile();
  // Closes the object (nothing on the file changes; its byte locks stay with the file handle).
  void Close();

  // Count content bytes at position, read or written straight from or to the file.
  void DirectReadBuffer(void* buffer, int32_t count, int32_t position);
  void DirectWriteBuffer(const void* buffer, int32_t count, int32_t position);

  // The file-wide lock byte: one attempt each; true when it succeeded.
  bool LockFile();
  bool UnlockFile();
  bool IsFileLocked();
  // Byte n (1 .. 39) of the first page's header: one attempt each (10655 outside that range).
  bool LockHeaderByte(int32_t n);
  bool UnlockHeaderByte(int32_t n);
  bool IsHeaderByteLocked(int32_t n);
  // Whether any of the header bytes n .. n + count - 1 (within 1 .. 39) is locked: one test.
  bool IsHeaderRegionLocked(int32_t n, int32_t count);
  // Content byte n: one attempt each.
  bool LockByte(int32_t n);
  bool UnlockByte(int32_t n);
  bool IsByteLocked(int32_t n);
  // True when any content byte of start .. start + count - 1 is locked, by any process or
  // handle, this one included; stops at the first locked page span.
  bool IsRegionLocked(int32_t start, int32_t count);

  // The chain index and the data offset of content byte `position`.
  int32_t GetPageNo(int64_t position) const;
  int32_t GetPageOffset(int64_t position) const;

  bool IsOpened() const { return FStartPageNo != -1; }
  int32_t StartPageNo() const { return FStartPageNo; }
  uint16_t FileType() const { return FFileType; }
  // The content size (0 while closed).
  int32_t FileSize() const { return FFileSize; }
  // The chain's page numbers, in order.
  const std::vector<int32_t>& Pages() const { return FPages; }
  TVLMDiskPageManager& PageManager() const { return FPageManager; }

 private:
  void CheckFileOpened(const char* operationName) const;
  int32_t DataSize() const;
  // Raises `codes` (start, end page, size) unless position .. position + count - 1 lies in the
  // file; the message is `message`.
  void CheckRange(int64_t position, int64_t count, const int32_t (&codes)[3],
                  const char* message) const;
  // The file offset of content byte position. Requires: a checked position.
  int64_t FileOffset(int64_t position) const;
  // Waits while another holder has byte 0 of the page (bounded; 10650).
  void WaitForPage(int32_t pageNo);
  // A page manager's byte operation on the file-wide byte, or on content byte n (checked).
  using TByteOperation = bool (TVLMDiskPageManager::*)(int32_t pageNo, uint16_t byteNo);
  bool OnFileByte(const char* operationName, TByteOperation operation, int32_t byteNo = 0);
  bool OnContentByte(const char* operationName, int32_t n, TByteOperation operation);

  TVLMDiskPageManager& FPageManager;
  int32_t FStartPageNo = -1;
  uint16_t FFileType;
  int32_t FFileSize = 0;
  std::vector<int32_t> FPages;
};
