/*
 * Implements a content file stored as a chain of database pages, whose bytes are read and written
 * straight to and from the database file and also serve as lock bytes. CreateFile or OpenFile
 * fills three pieces of in-memory state: the page list, the start page and the content size. Every
 * later transfer, lock test or delete maps a content position to a chain index and data offset
 * with GetPageNo and GetPageOffset, then to a file offset through the page manager. Creation,
 * transfers and byte-lock calls hold a scoped lock on the page manager. Create and open both call
 * Close first and set the state only at their end, so a failure leaves the object closed.
 */
#include "engine/disk/VLMInternalLockedDBFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMScopedLock.h"
#include "engine/disk/VLMInternalDBFile.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"

namespace {

using TFileGuard = TVLMScopedLock<TVLMDiskPageManager>;

// Each triple lists codes in the order CheckRange picks them. Index 0 covers a negative position
// or count, or a start page outside the chain. Index 1 covers an end page outside the chain. Index
// 2 covers an end beyond the content size.
constexpr int32_t kReadCodes[3] = {kLockedFileReadStartCode, kLockedFileReadEndCode,
                                   kLockedFileReadSizeCode};
constexpr int32_t kWriteCodes[3] = {kLockedFileWriteStartCode, kLockedFileWriteEndCode,
                                    kLockedFileWriteSizeCode};
constexpr int32_t kByteCodes[3] = {kLockedFileByteStartCode, kLockedFileBytePageCode,
                                   kLockedFileByteSizeCode};
constexpr int32_t kRegionCodes[3] = {kLockedFileRegionStartCode, kLockedFileRegionEndCode,
                                     kLockedFileRegionSizeCode};

// What an open reads of each page of the chain: the first page's header and preamble up to the
// content size, a later page's header up to the owner ID. Each is read and deciphered alone, as a
// prefix of whole cipher blocks (8 or 16 bytes): every chaining mode deciphers forward, so such
// a prefix comes out as the same bytes of the page deciphered whole, and the content bytes
// (enciphered per transfer) are not deciphered for nothing.
constexpr int32_t kOpenFirstPageBytes = VLMPageHeaderSize + kInternalFileZeroOffset;
// Stops inside the page header and past the next-page field, as the asserts below require, so a
// later page's chain fields are read without touching content.
constexpr int32_t kOpenLaterPageBytes = kPageHeaderOwnerObjectIDOffset + 10;
// A multiple of 16 is a whole number of cipher blocks for both the 8- and the 16-byte block sizes.
static_assert(kOpenFirstPageBytes % 16 == 0 && kOpenLaterPageBytes % 16 == 0);
// The first-page read must take in all four size bytes, or OpenFile would check a size it had not
// read.
static_assert(kOpenFirstPageBytes >= VLMPageHeaderSize + kInternalFileSizeOffset + 4);
static_assert(kOpenLaterPageBytes >= kPageHeaderNextPageNoOffset + 4 &&
              kOpenLaterPageBytes <= VLMPageHeaderSize);

}  // namespace

TVLMInternalLockedDBFile::TVLMInternalLockedDBFile(TVLMDiskPageManager& pageManager,
                                                   uint16_t fileType)
    : FPageManager(pageManager), FFileType(fileType) {}

int32_t TVLMInternalLockedDBFile::DataSize() const {
  return FPageManager.PageDataSize();
}

// Content byte 0 sits kInternalFileFirstDataOffset bytes into the first page's data area, so the
// position is shifted before dividing. With D = 4056 and an offset of 12, position 4044 gives
// (4044 + 12) / 4056 = chain index 1, and GetPageOffset gives data offset 0.
int32_t TVLMInternalLockedDBFile::GetPageNo(int64_t position) const {
  return static_cast<int32_t>((position + kInternalFileFirstDataOffset) / DataSize());
}

int32_t TVLMInternalLockedDBFile::GetPageOffset(int64_t position) const {
  return static_cast<int32_t>((position + kInternalFileFirstDataOffset) % DataSize());
}

void TVLMInternalLockedDBFile::CheckFileOpened(const char* operationName) const {
  if (!IsOpened())
    throw EVLMException(kLockedFileClosedCode, ErrorGIFClosed, std::string(operationName));
}

// The chain index is not checked here: callers pass positions that CheckRange or an equal test has
// already accepted.
int64_t TVLMInternalLockedDBFile::FileOffset(int64_t position) const {
  return FPageManager.GetPageOffset(FPages[static_cast<size_t>(GetPageNo(position))]) +
         VLMPageHeaderSize + GetPageOffset(position);
}

void TVLMInternalLockedDBFile::CheckRange(int64_t position, int64_t count,
                                          const int32_t (&codes)[3], const char* message) const {
  const auto pageCount = static_cast<int64_t>(FPages.size());
  const auto raise = [&](int32_t code) {
    throw EVLMException(code, message, position, count, pageCount, int64_t{FFileSize});
  };
  if (position < 0 || count < 0 || GetPageNo(position) >= pageCount) raise(codes[0]);
  // A count of 0 still tests the page of the position itself. For example, position 4044 with
  // count 0 and D = 4056 tests chain index 1.
  const int64_t last = position + std::max<int64_t>(count, 1) - 1;
  if (GetPageNo(last) >= pageCount) raise(codes[1]);
  // An end equal to FFileSize passes, since the range then ends on the last content byte.
  if (position + count > FFileSize) raise(codes[2]);
}

// ---- Create, open, delete ------------------------------------------------------------------

void TVLMInternalLockedDBFile::CreateFile(int32_t size, int32_t ownerID) {
  // Checked before Close, so a bad size leaves an open object as it was.
  if (size < 1) throw EVLMException(kLockedFileSizeCode, ErrorLInvalidFileSize, size);
  const int32_t dataSize = DataSize();
  const int64_t pageCount = VLMInternalFilePagesFor(size, dataSize);
  Close();
  // Held across both the page allocation and the writes, so no other user of the page manager
  // interleaves with them.
  TFileGuard guard(FPageManager);
  std::vector<int32_t> pages;
  try {
    for (int64_t i = 0; i < pageCount; ++i) pages.push_back(FPageManager.DirectAddPage());
    std::vector<uint8_t> page(FPageManager.PageSize());
    for (size_t i = 0; i < pages.size(); ++i) {
      // In an encrypted database the content bytes start as random bytes; otherwise they start as
      // zeros. The header is zeroed next in both cases.
      if (FPageManager.IsEncrypted())
        VLMGenerateRandomBuffer(page.data(), static_cast<int32_t>(page.size()));
      else
        std::fill(page.begin(), page.end(), 0);
      uint8_t* header = page.data();
      std::fill(header, header + VLMPageHeaderSize, 0);
      VLMInitPageHeader(header);
      VLMSetPageType(header, FFileType);
      VLMSetPageOwnerObjectID(header, ownerID);
      // The last page gets -1, which ends the chain.
      VLMSetNextPageNo(header, i + 1 < pages.size() ? pages[i + 1] : -1);
      if (i == 0) {
        uint8_t* data = header + VLMPageHeaderSize;
        std::memcpy(data + kInternalFileMagicOffset, VLMInternalFileMagic, 4);
        StoreLE32(data + kInternalFileSizeOffset, static_cast<uint32_t>(size));
        data[kInternalFileZeroOffset] = 0;
      }
      // The negative offset addresses the page from its header onward, so the whole page goes out
      // as one block, header included.
      FPageManager.WritePageRegion(page.data(), pages[i], -VLMPageHeaderSize,
                                   static_cast<int32_t>(page.size()));
    }
  } catch (...) {
    // Gives back every page taken so far, including pages already written. A failure while freeing
    // one page does not stop the others from being freed.
    for (const int32_t pageNo : pages) {
      try {
        FPageManager.FreeSpaceManager()->FreePage(pageNo);
      } catch (...) {
        // The page stays allocated; the first failure is the one reported.
      }
    }
    throw;
  }
  // The object is opened only after every page is written.
  FPages = std::move(pages);
  FStartPageNo = FPages.front();
  FFileSize = size;
}

void TVLMInternalLockedDBFile::WaitForPage(int32_t pageNo) {
  const TVLMLockParams& params = FPageManager.LockParams();
  TVLMWaitClock& clock = FPageManager.WaitClock();
  // Each pass tests byte 0 once, holding the page-manager lock only for that test so the sleep
  // does not hold it. With RetryCount 3 there are three tests and two sleeps before 10650 is
  // raised; a RetryCount of 1 or less gives one test and no sleep.
  for (int32_t attempt = 1;; ++attempt) {
    {
      TFileGuard guard(FPageManager);
      if (!FPageManager.IsPageByteLocked(pageNo, 0)) return;
    }
    if (attempt >= params.RetryCount)
      throw EVLMException(kLockedFileOpenWaitCode, ErrorLLockByTimeoutFailed, params.RetryCount,
                          params.Delay);
    clock.Sleep(params.Delay);
  }
}

void TVLMInternalLockedDBFile::OpenFile(int32_t startPageNo) {
  Close();
  const int64_t pageCount = FPageManager.GetPageCount();
  if (startPageNo < kFirstLockedFilePageNo || startPageNo >= pageCount)
    throw EVLMException(kLockedFileStartPageCode, ErrorLCannotOpenFileInvalidStartPage,
                        int32_t{FFileType}, startPageNo);
  const int32_t dataSize = DataSize();
  // Sized for the longer first-page read; later pages fill only its first kOpenLaterPageBytes.
  uint8_t page[kOpenFirstPageBytes];
  std::vector<int32_t> pages;
  std::unordered_set<int32_t> met;
  int64_t size = 0;
  // Starts at 1 so the loop reads the first page. That page's size then sets the real count.
  int64_t needed = 1;
  int32_t pageNo = startPageNo;
  while (static_cast<int64_t>(pages.size()) < needed) {
    WaitForPage(pageNo);
    FPageManager.ReadPageRegion(page, pageNo, -VLMPageHeaderSize,
                                pages.empty() ? kOpenFirstPageBytes : kOpenLaterPageBytes);
    const uint8_t* header = page;
    if (!VLMHasPageSignature(header))
      throw EVLMException(kLockedFileSignatureCode, ErrorLInvalidSignature, VLMSignatureText(header),
                          std::string("VMSP"));
    if (VLMGetPageType(header) != FFileType)
      throw EVLMException(kLockedFilePageTypeCode, ErrorLInvalidPageType1,
                          int32_t{VLMGetPageType(header)}, int32_t{FFileType}, pageNo);
    if (pages.empty()) {
      const uint8_t* data = header + VLMPageHeaderSize;
      if (std::memcmp(data + kInternalFileMagicOffset, VLMInternalFileMagic, 4) != 0)
        throw EVLMException(kLockedFileSignatureCode, ErrorLInvalidSignature,
                            VLMSignatureText(data + kInternalFileMagicOffset), std::string("VMSF"));
      // Going through int32_t turns a stored value of 2^31 or more negative, so the test below
      // rejects it too.
      size = static_cast<int32_t>(LoadLE32(data + kInternalFileSizeOffset));
      if (size <= 0) throw EVLMException(kLockedFileSizeCode, ErrorLInvalidFileSize, size);
      needed = VLMInternalFilePagesFor(size, dataSize);
      // A size needing more pages than the database has cannot be a real chain. This is reported
      // as damage at the size field.
      if (needed > pageCount)
        VLMRaiseDamaged(kLockedFileChainCode, "size of a locked file", size,
                        TVLMStoredPlace{pageNo, VLMPageHeaderSize + kInternalFileSizeOffset});
    }
    pages.push_back(pageNo);
    met.insert(pageNo);
    // The last needed page's next-page number is never read, so it can hold -1 or anything else.
    if (static_cast<int64_t>(pages.size()) == needed) break;
    const int32_t next = VLMGetNextPageNo(header);
    // A number seen before would close a loop; the set turns that case into damage instead of an
    // endless walk. A -1 on a page before the last needed one fails here too.
    if (next < kFirstLockedFilePageNo || next >= pageCount || met.count(next) != 0)
      VLMRaiseDamaged(kLockedFileChainCode, "next page of a locked file", next,
                      TVLMStoredPlace{pageNo, kPageHeaderNextPageNoOffset});
    pageNo = next;
  }
  FPages = std::move(pages);
  FStartPageNo = startPageNo;
  FFileSize = static_cast<int32_t>(size);
}

void TVLMInternalLockedDBFile::DeleteFile() {
  CheckFileOpened("DeleteFile");
  // Pages are only recorded as removed under the system directory's session; whether they are
  // released depends on what that session does next.
  for (const int32_t pageNo : FPages) FPageManager.RemovePage(kSystemDirectorySessionID, pageNo);
  Close();
}

// Touches no page and no lock byte.
void TVLMInternalLockedDBFile::Close() {
  FStartPageNo = -1;
  FFileSize = 0;
  FPages.clear();
}

// ---- Direct transfers ----------------------------------------------------------------------

void TVLMInternalLockedDBFile::DirectReadBuffer(void* buffer, int32_t count, int32_t position) {
  CheckFileOpened("DirectReadBuffer");
  CheckRange(position, count, kReadCodes, ErrorLCannotReadFromFile);
  if (count == 0) return;
  TFileGuard guard(FPageManager);
  const bool encrypted = FPageManager.IsEncrypted();
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int64_t at = int64_t{position} + done;
    // The span stops at the end of the current page's data area. For example, position 4040 and
    // count 10 with D = 4056 read 4 bytes at data offset 4052 of chain index 0, then 6 bytes at
    // offset 0 of index 1.
    const int32_t span = std::min(count - done, DataSize() - GetPageOffset(at));
    FPageManager.DatabaseFile().ReadBuffer(bytes + done, FileOffset(at), span,
                                           encrypted ? kEncryptedRegionReadCode : kRegionReadCode);
    done += span;
  }
  // Deciphered as one block of count bytes after all the pieces are in place. This matches
  // DirectWriteBuffer, so a value must be read with the same position and count it was written
  // with.
  if (encrypted) VLMDecryptBuffer(FPageManager.CryptoInfo(), bytes, count);
}

void TVLMInternalLockedDBFile::DirectWriteBuffer(const void* buffer, int32_t count,
                                                 int32_t position) {
  CheckFileOpened("DirectWriteBuffer");
  CheckRange(position, count, kWriteCodes, ErrorLCannotReadFromFile);
  if (count == 0) return;
  TFileGuard guard(FPageManager);
  const bool encrypted = FPageManager.IsEncrypted();
  // The copy is enciphered, leaving the caller's buffer unchanged.
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(buffer),
                             static_cast<const uint8_t*>(buffer) + count);
  // Enciphered as one block before it is split across pages.
  if (encrypted) VLMEncryptBuffer(FPageManager.CryptoInfo(), bytes.data(), count);
  int32_t done = 0;
  while (done < count) {
    const int64_t at = int64_t{position} + done;
    const int32_t span = std::min(count - done, DataSize() - GetPageOffset(at));
    FPageManager.DatabaseFile().WriteBuffer(
        bytes.data() + done, FileOffset(at), span,
        encrypted ? kEncryptedRegionWriteCode : kRegionWriteCode);
    done += span;
  }
}

// ---- Byte locks ----------------------------------------------------------------------------

bool TVLMInternalLockedDBFile::OnFileByte(const char* operationName, TByteOperation operation,
                                          int32_t byteNo) {
  CheckFileOpened(operationName);
  // Only bytes of the first page's header (0 .. VLMPageHeaderSize - 1) are accepted; they are
  // addressed on the start page.
  if (byteNo < 0 || byteNo >= VLMPageHeaderSize)
    throw EVLMException(kLockedFileByteStartCode, ErrorLCannotAccessByteInFile, int64_t{byteNo},
                        int64_t{1}, static_cast<int64_t>(FPages.size()), int64_t{FFileSize});
  TFileGuard guard(FPageManager);
  // Calls the page manager's member function that the caller chose, with the byte number counted
  // from the page start.
  return (FPageManager.*operation)(FStartPageNo, static_cast<uint16_t>(byteNo));
}

bool TVLMInternalLockedDBFile::OnContentByte(const char* operationName, int32_t n,
                                             TByteOperation operation) {
  CheckFileOpened(operationName);
  // The chain page and data offset of the byte, found once; a byte outside the file raises as
  // CheckRange says.
  const int32_t dataSize = DataSize();
  const int64_t at = int64_t{n} + kInternalFileFirstDataOffset;
  // A negative n keeps page at -1 so the test below rejects it before any division result is used.
  const int64_t page = n >= 0 ? at / dataSize : -1;
  if (n < 0 || n >= FFileSize || page >= static_cast<int64_t>(FPages.size())) {
    // Raises the start, page or size code that fits the bad position.
    CheckRange(n, 1, kByteCodes, ErrorLCannotAccessByteInFile);
    throw EVLMException(kLockedFileByteSizeCode, ErrorLCannotAccessByteInFile, int64_t{n},
                        int64_t{1}, static_cast<int64_t>(FPages.size()), int64_t{FFileSize});
  }
  TFileGuard guard(FPageManager);
  // The byte number counts from the page start, header included. For example, n = 10 with an
  // offset of 12 and a 40-byte header gives chain index 0 and byte 40 + 22 = 62.
  return (FPageManager.*operation)(FPages[static_cast<size_t>(page)],
                                   static_cast<uint16_t>(VLMPageHeaderSize + at % dataSize));
}

bool TVLMInternalLockedDBFile::LockFile() {
  return OnFileByte("LockFile", &TVLMDiskPageManager::LockPageByte);
}

bool TVLMInternalLockedDBFile::UnlockFile() {
  return OnFileByte("UnlockFile", &TVLMDiskPageManager::UnlockPageByte);
}

bool TVLMInternalLockedDBFile::IsFileLocked() {
  return OnFileByte("IsFileLocked", &TVLMDiskPageManager::IsPageByteLocked);
}

bool TVLMInternalLockedDBFile::LockHeaderByte(int32_t n) {
  // Any n below 1 becomes -1, which OnFileByte rejects with 10655, so these calls can never reach
  // the file-wide byte 0.
  return OnFileByte("LockByte", &TVLMDiskPageManager::LockPageByte, n < 1 ? -1 : n);
}

bool TVLMInternalLockedDBFile::UnlockHeaderByte(int32_t n) {
  return OnFileByte("UnlockByte", &TVLMDiskPageManager::UnlockPageByte, n < 1 ? -1 : n);
}

bool TVLMInternalLockedDBFile::IsHeaderByteLocked(int32_t n) {
  return OnFileByte("IsByteLocked", &TVLMDiskPageManager::IsPageByteLocked, n < 1 ? -1 : n);
}

bool TVLMInternalLockedDBFile::IsHeaderRegionLocked(int32_t n, int32_t count) {
  CheckFileOpened("IsRegionLocked");
  // Byte 0 is kept out of the region, and the region must end inside the header.
  if (n < 1 || count < 1 || n + count > VLMPageHeaderSize)
    throw EVLMException(kLockedFileByteStartCode, ErrorLCannotAccessByteInFile, int64_t{n},
                        int64_t{count}, static_cast<int64_t>(FPages.size()), int64_t{FFileSize});
  TFileGuard guard(FPageManager);
  return FPageManager.IsPageRegionLocked(FStartPageNo, static_cast<uint16_t>(n),
                                         static_cast<uint16_t>(count));
}

bool TVLMInternalLockedDBFile::LockByte(int32_t n) {
  return OnContentByte("LockByte", n, &TVLMDiskPageManager::LockPageByte);
}

bool TVLMInternalLockedDBFile::UnlockByte(int32_t n) {
  return OnContentByte("UnlockByte", n, &TVLMDiskPageManager::UnlockPageByte);
}

bool TVLMInternalLockedDBFile::IsByteLocked(int32_t n) {
  return OnContentByte("IsByteLocked", n, &TVLMDiskPageManager::IsPageByteLocked);
}

bool TVLMInternalLockedDBFile::IsRegionLocked(int32_t start, int32_t count) {
  CheckFileOpened("IsRegionLocked");
  if (count <= 0) throw EVLMException(kLockedFileRegionCountCode, ErrorLInvalidItemCount, count);
  // A region within one page (every table-lock test of a usual file): one look at its place.
  const int32_t dataSize = DataSize();
  const int64_t first = int64_t{start} + kInternalFileFirstDataOffset;
  const int64_t page = start >= 0 ? first / dataSize : -1;
  // The fast path applies only when the whole region is inside the file and inside one page's data
  // area; its page and offset are computed once.
  if (start >= 0 && int64_t{start} + count <= FFileSize &&
      page < static_cast<int64_t>(FPages.size()) && first % dataSize + count <= dataSize) {
    TFileGuard guard(FPageManager);
    return FPageManager.IsPageRegionLocked(
        FPages[static_cast<size_t>(page)],
        static_cast<uint16_t>(VLMPageHeaderSize + first % dataSize), static_cast<uint16_t>(count));
  }
  // Raises for a region outside the file, so the walk below indexes only chain pages.
  CheckRange(start, count, kRegionCodes, ErrorLCannotReadFromFile);
  TFileGuard guard(FPageManager);
  int32_t done = 0;
  while (done < count) {
    const int64_t at = int64_t{start} + done;
    const int32_t offset = GetPageOffset(at);
    const int32_t span = std::min(count - done, DataSize() - offset);
    // Each page's part is tested separately, and the walk returns at the first locked part without
    // testing the rest.
    if (FPageManager.IsPageRegionLocked(FPages[static_cast<size_t>(GetPageNo(at))],
                                        static_cast<uint16_t>(VLMPageHeaderSize + offset),
                                        static_cast<uint16_t>(span)))
      return true;
    done += span;
  }
  return false;
}
