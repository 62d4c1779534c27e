#include "engine/disk/VLMDiskPageStore.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <set>

#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDBHeaderSearch.h"
#include "engine/disk/VLMDiskJournal.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMFreeSpaceBitmaps.h"
#include "engine/disk/VLMLeakedPages.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"
#include "platform/Memory.h"

namespace {

// The most bytes of page images a store keeps between commits (see EndApply).
constexpr size_t kKeptApplyImageBytes = size_t{4} << 20;

}  // namespace

TVLMDiskPageStore::TVLMDiskPageStore(TVLMPageManager& cache, const TVLMLockParams& lockParams,
                                     TFileSystem& fileSystem, TVLMWaitClock& waitClock,
                                     TVLMFreeSpaceManagerFactory freeSpaceManagerFactory)
    : FCache(cache),
      FFileSystem(fileSystem),
      FWaitClock(waitClock),
      FFreeSpaceManagerFactory(freeSpaceManagerFactory ? std::move(freeSpaceManagerFactory)
                                                       : VLMDefaultFreeSpaceManagerFactory()),
      FLockParams(lockParams),
      FDatabaseFile(fileSystem) {}

TVLMDiskPageStore::~TVLMDiskPageStore() {
  CloseQuietly();
}

uint16_t TVLMDiskPageStore::PageHeaderSize() const {
  return static_cast<uint16_t>(VLMPageHeaderSize);
}

void TVLMDiskPageStore::CloseQuietly() noexcept {
  try {
    if (FFreeSpaceManager && FDatabaseFile.GetIsOpened()) FFreeSpaceManager->ReturnPageRun();
  } catch (...) {
    // The run's pages stay recorded as used.
  }
  try {
    FlushFileBuffers();
  } catch (...) {
    // Closing regardless: what could not be synced is reported by no one.
  }
  try {
    FPrefetchLimit.store(0, std::memory_order_relaxed);
    FPrefetchBase.store(nullptr, std::memory_order_relaxed);
    if (FDatabaseFile.GetIsOpened()) FDatabaseFile.CloseFile();
  } catch (...) {
    // The handle is released by the file object's destructor at the latest.
  }
  ResetClosed();  // a journal still active is ended (its change stopped part way)
}

void TVLMDiskPageStore::ResetClosed() {
  FDeferredReleases.clear();
  for (TBitmapMemo& memo : FBitmapMemos) memo.PageNo = -1;
  FFreeSpaceManager.reset();
  FJournal.reset();
  FFreeSpaceLockDepth = 0;
  FApplyOpen = false;
  FApplyKeeps = false;
  FApplyImagePages.clear();
  FJournalling = false;
  FAllocationMarked = false;
  FHeaderLoaded = false;
  FHeaderBytesKept = false;
  FUnsynced = false;
  FViewMapped = false;
  FHeaderReadsUnmapped = 0;
}

// ---- Open and close (the cache's part is the page manager's) -------------------------------

void TVLMDiskPageStore::CreateAndOpenDatabase(const std::string& fileName, uint16_t pageSize,
                                              uint16_t extentPageCount) {
  TCacheGuard guard(FCache);
  if (GetIsOpened())
    throw EVLMException(kCreateInUseCode, ErrorLDatabaseFileIsInUse, FDatabaseFile.GetFileName());
  if (pageSize <= VLMPageHeaderSize)
    throw EVLMException(kInvalidNewPageSizeCode, ErrorLInvalidNewPageSize, pageSize,
                        VLMPageHeaderSize);
  TVLMCryptoHeader cryptoHeader{};
  VLMCreateCryptoHeader(FCryptoInfo, cryptoHeader);  // before the file: a bad setting creates none
  FDatabaseFile.CreateAndOpenFile(fileName);
  try {
    // A new file needs no journal until its first commit: a failed creation leaves no database.
    FJournal = std::make_unique<TVLMDiskJournal>(FFileSystem, fileName);
    FJournalling = false;
    FFreeSpaceLockDepth = 0;
    FApplyOpen = false;
    FReadOnly = false;
    InitDBHeader();
    FHeader.PageSize = pageSize;
    FHeader.ExtentPageCount = extentPageCount;
    FHeader.CryptoHeader = cryptoHeader;
    FPageSize = pageSize;
    FLayout = TVLMDBFileLayout{0, kDBHeaderSize, kDBDefaultLockAreaLength, pageSize};
    FHeaderLoaded = true;
    FExclusive = true;
    SaveDBHeader();
    FFreeSpaceManager = FFreeSpaceManagerFactory(*this, FLockParams);
    FFreeSpaceManager->CreateFreeSpaceManager();
    FlushFileBuffers();
    FJournalling = true;
  } catch (...) {
    CloseQuietly();
    throw;
  }
}

void TVLMDiskPageStore::OpenDatabase(const std::string& fileName, bool& readOnly, bool exclusive,
                                     bool noKeyCheck) {
  TCacheGuard guard(FCache);
  if (GetIsOpened())
    throw EVLMException(kOpenInUseCode, ErrorLDatabaseFileIsInUse, FDatabaseFile.GetFileName());
  TVLMAccessMode access = readOnly ? amReadOnly : amReadWrite;
  TVLMShareMode share = exclusive ? smExclusive : smShared;
  FDatabaseFile.OpenFile(fileName, access, share);
  try {
    FExclusive = exclusive;
    FReadOnly = access == amReadOnly;
    readOnly = FReadOnly;
    FHeaderLoaded = false;
    FHeaderBytesKept = false;
    for (TBitmapMemo& memo : FBitmapMemos) memo.PageNo = -1;
    FViewMapped = false;
    FHeaderReadsUnmapped = 0;
    FUnsynced = false;
    FFreeSpaceLockDepth = 0;
    FApplyOpen = false;
    FLostPages = false;
    // A journal left by a process that stopped is rolled back before anything is read: under the
    // free-space lock byte (at file byte 296 whatever the header's place), as any holder does.
    // A byte held by another process means a journal that is being written: its writer works
    // on, and the file is read as while any commit is written (the change counter tells).
    FJournal = std::make_unique<TVLMDiskJournal>(FFileSystem, fileName);
    FJournalling = true;
    FLayout = TVLMDBFileLayout{0, kDBHeaderSize, kDBDefaultLockAreaLength, 0};
    if (FJournal->Exists() && LockFreeSpaceManager() && !UnlockFreeSpaceManager())
      throw EVLMException(kUnlockStateCode, ErrorLCannotUnlockState, fileName);
    const int64_t headerOffset = VLMGetOffsetToDBHeader(FDatabaseFile);
    if (headerOffset < 0)
      throw EVLMException(kNoSignatureFoundCode, ErrorLInvalidDatabaseFile, fileName);
    FLayout = TVLMDBFileLayout{headerOffset, kDBHeaderSize, kDBDefaultLockAreaLength, 0};
    LoadDBHeader();
    FCryptoInfo.CryptoAlgorithm = FHeader.CryptoHeader.CryptoAlgorithm;
    FCryptoInfo.CryptoMode = FHeader.CryptoHeader.CryptoMode;
    if (!FHeader.HasSignature())
      throw EVLMException(kInvalidSignatureCode, ErrorLInvalidSignature, FHeader.SignatureText(),
                          std::string(VLMDiskSignature.begin(), VLMDiskSignature.end()));
    if (!FHeader.IsVersionAccepted())
      throw EVLMException(kInvalidVersionCode, ErrorLInvalidVersion, FHeader.Version,
                          VLMDiskFormatVersion);
    if (!noKeyCheck && FCryptoInfo.CryptoAlgorithm != craNone && FCryptoInfo.Password.empty() &&
        FCryptoInfo.KeySize == 0)
      throw EVLMException(kNoKeyCode, ErrorLDatabaseNeedsPassword, fileName);
    if (!noKeyCheck && !VLMIsKeyValid(FHeader.CryptoHeader, FCryptoInfo))
      throw EVLMException(kInvalidKeyCode, ErrorLInvalidCryptoKeyInfo, fileName);
    const TVLMStoredPlace place{-1, headerOffset};
    VLMCheckStored(FHeader.PageSize, VLMPageHeaderSize + 1, 0xFFFF, kDamagedHeaderCode, "PageSize",
                   place);
    VLMCheckStored(FHeader.ExtentPageCount, 4, 0xFFFF, kDamagedHeaderCode, "ExtentPageCount",
                   place);
    FPageSize = FHeader.PageSize;
    FLayout.PageSize = FPageSize;
    // The pages the header counts are in the file (a file is never shorter than its count:
    // it grows before the count does and shrinks after it): a count past its end is damage,
    // not room to extend into.
    // A process that shrinks the file writes the header first and cuts the file after, both
    // under the free-space lock byte: a header read before such a change and a size read after
    // it disagree without any damage, so the two are read again under the byte before the
    // count is called damaged.
    if (FLayout.FileSizeFor(FHeader.PageCount) > FDatabaseFile.GetSize() && !FExclusive) {
      if (!TryUsingTimeOut([this] { return LockFreeSpaceManager(); }, FLockParams, FWaitClock))
        throw EVLMException(kLockStateCode, ErrorLCannotLockState, fileName);
      try {
        FHeaderLoaded = false;
        LoadDBHeader();
      } catch (...) {
        try {
          UnlockFreeSpaceManager();
        } catch (...) {
          // The read's failure is the one reported.
        }
        throw;
      }
      if (!UnlockFreeSpaceManager())
        throw EVLMException(kUnlockStateCode, ErrorLCannotUnlockState, fileName);
    }
    if (FLayout.FileSizeFor(FHeader.PageCount) > FDatabaseFile.GetSize())
      VLMRaiseDamaged(kDamagedHeaderCode, "PageCount", FHeader.PageCount,
                      TVLMStoredPlace{-1, headerOffset + kDBHeaderPageCountOffset});
    FFreeSpaceManager = FFreeSpaceManagerFactory(*this, FLockParams);
  } catch (...) {
    CloseQuietly();
    throw;
  }
}

void TVLMDiskPageStore::CloseDatabase() {
  TCacheGuard guard(FCache);
  if (!GetIsOpened()) {
    FFreeSpaceManager.reset();
    return;
  }
  std::exception_ptr failure;
  try {
    if (FFreeSpaceManager) FFreeSpaceManager->ReturnPageRun();  // pages taken ahead, unused
  } catch (...) {
    failure = std::current_exception();
  }
  // Every page this open took is owned or given back: it leaves the allocation mark's count.
  if (!failure) ReleaseAllocationMark();
  try {
    FlushFileBuffers();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    FPrefetchLimit.store(0, std::memory_order_relaxed);
    FPrefetchBase.store(nullptr, std::memory_order_relaxed);
    FDatabaseFile.CloseFile();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  ResetClosed();
  // The keyed cipher stays in the glue's store (see "Encryption" in the header).
  if (failure) std::rethrow_exception(failure);
}

// ---- The header ----------------------------------------------------------------------------

void TVLMDiskPageStore::InitDBHeader() {
  FHeader = TVLMDBHeader{};
  FLayout.LockAreaLength = kDBDefaultLockAreaLength;
}

void TVLMDiskPageStore::LoadDBHeader() {
  TCacheGuard guard(FCache);
  if (!GetIsOpened()) throw EVLMException(kHeaderLoadClosedCode, ErrorLDatabaseFileIsNotOpened);
  if (FHeaderLoaded && FExclusive) return;
  // The header and the lock-area length that follows it, in one read while the header has its
  // usual size (the size is the header's own field: another size reads the length apart).
  // Read calls until the open has read the header kHeaderReadsBeforeView times, through the
  // file's view from then on (see "Header reads" in the header).
  if (!FViewMapped && FHeaderReadsUnmapped >= kHeaderReadsBeforeView) {
    FDatabaseFile.RefreshView();
    FViewMapped = true;
  }
  constexpr int32_t kRead = kDBHeaderSize + kDBLockAreaLengthSize;
  const int64_t at = FLayout.HeaderOffset;
  // The bytes of the last decode still in the file: compared in the view itself, as ReadView
  // would read them (a view cut under the compare reads again below, which raises).
  if (FViewMapped && FHeaderBytesKept && FHeaderBytesAt == at) {
    const uint8_t* seen = FDatabaseFile.ViewBytes(at, kRead);
    if (seen != nullptr && std::memcmp(seen, FHeaderBytes.data(), kRead) == 0 &&
        !FDatabaseFile.ViewCut()) {
      FDatabaseFile.SetPosition(at + kRead);
      TakeLoadedHeader(FHeaderOfBytes, FLockAreaLengthOfBytes);
      return;
    }
  }
  std::array<uint8_t, kRead> bytes{};
  const bool viewed = FViewMapped && FDatabaseFile.ReadView(bytes.data(), at, kRead);
  if (!viewed) FDatabaseFile.ReadBuffer(bytes.data(), at, kRead, kHeaderReadCode);
  if (!FViewMapped) ++FHeaderReadsUnmapped;
  if (FHeaderBytesKept && FHeaderBytesAt == at && bytes == FHeaderBytes) {
    TakeLoadedHeader(FHeaderOfBytes, FLockAreaLengthOfBytes);
    return;
  }
  // Bytes to decode that came through the view: a file cut by another program inside the view's
  // last system page shows zeros past the cut there, without a fault. The file's length comes
  // first; when it no longer holds the header, the read call raises the header's read error.
  if (viewed && FDatabaseFile.GetSize() < at + kRead)
    FDatabaseFile.ReadBuffer(bytes.data(), at, kRead, kHeaderReadCode);
  const TVLMDBHeader header = TVLMDBHeader::Decode(bytes.data());
  const uint8_t* length = bytes.data() + kDBHeaderSize;
  if (header.HeaderSize != kDBHeaderSize) {
    TVLMDBFileLayout layout = FLayout;
    layout.HeaderSize = header.HeaderSize;
    FDatabaseFile.ReadBuffer(bytes.data() + kDBHeaderSize, layout.LockAreaLengthOffset(),
                             kDBLockAreaLengthSize, kLockAreaLengthReadCode);
  }
  const uint16_t lockAreaLength = LoadLE16(length);
  VLMCheckStored(header.PageCount, 0, std::numeric_limits<int32_t>::max(), kDamagedHeaderCode,
                 "PageCount", TVLMStoredPlace{-1, at + kDBHeaderPageCountOffset});
  TakeLoadedHeader(header, lockAreaLength);
  // Kept only while the one read holds the whole header and its length.
  FHeaderBytesKept = header.HeaderSize == kDBHeaderSize;
  if (FHeaderBytesKept) {
    FHeaderBytes = bytes;
    FHeaderBytesAt = at;
    FHeaderOfBytes = header;
    FLockAreaLengthOfBytes = lockAreaLength;
  }
}

void TVLMDiskPageStore::TakeLoadedHeader(const TVLMDBHeader& header, uint16_t lockAreaLength) {
  // A file whose change counter or page count moved may have been cut shorter by another
  // process: the file's view, once made, looks at its size again before a page is read through
  // it.
  const bool moved = !FHeaderLoaded || header.ChangeCounter != FHeader.ChangeCounter ||
                     header.PageCount != FHeader.PageCount;
  if (moved) {
    FPrefetchLimit.store(0, std::memory_order_relaxed);
    if (FViewMapped) FDatabaseFile.RefreshView();
  }
  ++FHeaderReads;
  ++FHeaderEpoch;
  FHeader = header;
  // The layout is read by the lock-byte operations outside the cache's lock (another thread's
  // table-list or free-space lock byte): it is only written when the file's says otherwise,
  // which it never does while the file is open, so a reload does not race with those reads.
  if (header.HeaderSize != FLayout.HeaderSize || lockAreaLength != FLayout.LockAreaLength) {
    TVLMDBFileLayout layout = FLayout;
    layout.HeaderSize = header.HeaderSize;
    layout.LockAreaLength = lockAreaLength;
    FLayout = layout;
  }
  FHeaderLoaded = true;
}

uint32_t TVLMDiskPageStore::ReadChangeCounter() {
  TCacheGuard guard(FCache);
  if (!GetIsOpened()) throw EVLMException(kHeaderLoadClosedCode, ErrorLDatabaseFileIsNotOpened);
  if (FHeaderLoaded && FExclusive) return FHeader.ChangeCounter;
  // The same bytes LoadDBHeader reads, from the same source (read calls until the view is
  // made), so the value is the one a whole header read at this moment would decode.
  if (!FViewMapped && FHeaderReadsUnmapped >= kHeaderReadsBeforeView) {
    FDatabaseFile.RefreshView();
    FViewMapped = true;
  }
  std::array<uint8_t, 4> bytes{};
  const int64_t at = FLayout.HeaderOffset + kDBHeaderChangeCounterOffset;
  const bool viewed = FViewMapped && FDatabaseFile.ReadView(bytes.data(), at, 4);
  if (!viewed) FDatabaseFile.ReadBuffer(bytes.data(), at, 4, kHeaderReadCode);
  if (!FViewMapped) ++FHeaderReadsUnmapped;
  // A counter that moved, read through the view: the zeros of a file cut inside the view's last
  // system page are not a counter (see LoadDBHeader).
  if (viewed && FHeaderLoaded && LoadLE32(bytes.data()) != FHeader.ChangeCounter &&
      FDatabaseFile.GetSize() < at + 4)
    FDatabaseFile.ReadBuffer(bytes.data(), at, 4, kHeaderReadCode);
  ++FChangeCounterReads;
  return LoadLE32(bytes.data());
}

uint64_t TVLMDiskPageStore::HeaderEpoch() {
  TCacheGuard guard(FCache);
  return FHeaderEpoch.load(std::memory_order_relaxed);
}

double TVLMDiskPageStore::HeaderVersion() {
  TCacheGuard guard(FCache);
  return FHeader.Version;
}

void TVLMDiskPageStore::SaveDBHeader() { WriteDBHeader(true); }

void TVLMDiskPageStore::WriteDBHeader(bool withLength, bool counterOnly) {
  if (FReadOnly) return;
  TCacheGuard guard(FCache);
  if (!GetIsOpened()) throw EVLMException(kHeaderSaveClosedCode, ErrorLDatabaseFileIsNotOpened);
  std::array<uint8_t, kDBHeaderSize> bytes;
  if (counterOnly) {
    std::memcpy(bytes.data(), FHeaderBytes.data(), kDBHeaderSize);
    StoreLE32(bytes.data() + kDBHeaderChangeCounterOffset, FHeader.ChangeCounter);
    assert(bytes == FHeader.Encode());
  } else {
    bytes = FHeader.Encode();
  }
  uint8_t length[kDBLockAreaLengthSize];
  StoreLE16(length, FLayout.LockAreaLength);
  JournalBeforeWrite(kJournalHeaderPageNo, FLayout.HeaderOffset,
                     kDBHeaderSize + kDBLockAreaLengthSize);
  FUnsynced = true;
  FDatabaseFile.WriteBuffer(bytes.data(), FLayout.HeaderOffset, kDBHeaderSize, kHeaderWriteCode);
  if (withLength)
    FDatabaseFile.WriteBuffer(length, FLayout.LockAreaLengthOffset(), kDBLockAreaLengthSize,
                              kLockAreaLengthWriteCode);
  ++FHeaderEpoch;  // the copy is the file's
  // The bytes written are the file's now: the next read that finds them (no one changed them
  // since) takes the header they decode to without reading and decoding them again. The length
  // that follows is kept only when written here or kept from the read before.
  if (FHeader.HeaderSize == kDBHeaderSize && FLayout.HeaderSize == kDBHeaderSize &&
      (withLength || (FHeaderBytesKept && FHeaderBytesAt == FLayout.HeaderOffset))) {
    std::memcpy(FHeaderBytes.data(), bytes.data(), kDBHeaderSize);
    if (withLength) {
      std::memcpy(FHeaderBytes.data() + kDBHeaderSize, length, kDBLockAreaLengthSize);
      FLockAreaLengthOfBytes = FLayout.LockAreaLength;
    }
    if (counterOnly)
      FHeaderOfBytes.ChangeCounter = FHeader.ChangeCounter;  // what Decode would give
    else
      FHeaderOfBytes = TVLMDBHeader::Decode(bytes.data());
    FHeaderBytesAt = FLayout.HeaderOffset;
    FHeaderBytesKept = true;
  }
  if (FDatabaseFile.GetSize() < FLayout.PageAreaStart()) {
    JournalBeforeResize(FLayout.PageAreaStart());
    FDatabaseFile.SetSize(FLayout.PageAreaStart());
  }
}

// ---- Page counts ---------------------------------------------------------------------------

void TVLMDiskPageStore::ResizeToPageCount(int64_t pageCount, bool growOnly) {
  if (pageCount < 0 || pageCount > std::numeric_limits<int32_t>::max())
    throw EVLMException(kInvalidNewPageNoCode, ErrorLInvalidPageNo, pageCount);
  const uint32_t previous = FHeader.PageCount;
  FHeader.PageCount = static_cast<uint32_t>(pageCount);
  try {
    const int64_t size = FLayout.FileSizeFor(pageCount);
    const int64_t current = FDatabaseFile.GetSize();
    // The file grows before the header counts the new pages and shrinks after it stopped
    // counting the old ones: a process that dies in between leaves a file that holds every
    // page its header counts.
    const bool shrink = current > size && !growOnly;
    if (shrink) SaveDBHeader();
    if (growOnly ? current < size : current != size) {
      FUnsynced = true;
      // The scan hints read no byte the file is about to lose.
      if (size < FPrefetchLimit.load(std::memory_order_relaxed))
        FPrefetchLimit.store(size, std::memory_order_relaxed);
      JournalBeforeResize(size);
      FDatabaseFile.SetSize(size);
    }
    if (!shrink) SaveDBHeader();
  } catch (...) {
    FHeader.PageCount = previous;
    throw;
  }
}

void TVLMDiskPageStore::ExtendFile(int32_t count) {
  if (count <= 0) return;
  TCacheGuard guard(FCache);
  ResizeToPageCount(int64_t{FHeader.PageCount} + count, true);
}

void TVLMDiskPageStore::SetPageCount(int32_t lastPageNo) {
  TCacheGuard guard(FCache);
  ResizeToPageCount(int64_t{lastPageNo} + 1, false);
}

int32_t TVLMDiskPageStore::DirectAddPage() {
  TCacheGuard guard(FCache);
  if (!FFreeSpaceManager) throw EVLMException(kHeaderLoadClosedCode, ErrorLDatabaseFileIsNotOpened);
  if (!FAllocationMarked && FJournalling && !FReadOnly)
    VLMWithFreeSpaceLock(*this, FLockParams, kFreeSpaceGetPageLockCode, kFreeSpaceGetPageUnlockCode,
                         [this] { MakeAllocationMark(); });
  const int32_t pageNo = FFreeSpaceManager->GetPage(-1);
  if (pageNo < 0 || static_cast<uint32_t>(pageNo) >= FHeader.PageCount)
    throw EVLMException(kInvalidNewPageNoCode, ErrorLInvalidPageNo, pageNo);
  return pageNo;
}

int32_t TVLMDiskPageStore::GetFreePageCount() {
  TCacheGuard guard(FCache);
  if (!FFreeSpaceManager) throw EVLMException(kHeaderLoadClosedCode, ErrorLDatabaseFileIsNotOpened);
  return FFreeSpaceManager->GetFreePageCount();
}

// ---- Regions and lock bytes ----------------------------------------------------------------

uint8_t* TVLMDiskPageStore::Scratch(size_t size) {
  if (FScratch.size() < size) FScratch.resize(size);
  return FScratch.data();
}

int64_t TVLMDiskPageStore::RegionOffset(int32_t pageNo, int32_t offset, int32_t size,
                                        int32_t boundCode) const {
  const int64_t end = int64_t{offset} + size + VLMPageHeaderSize;
  if (offset < -VLMPageHeaderSize || size < 0 || end > FPageSize)
    throw EVLMException(boundCode, ErrorLInvalidPageOffset, end, FPageSize);
  return GetPageOffset(pageNo) + VLMPageHeaderSize + offset;
}

void TVLMDiskPageStore::ReadStoredRegion(void* buffer, int32_t pageNo, int32_t offset,
                                         int32_t size) {
  TCacheGuard guard(FCache);
  const int64_t at = RegionOffset(pageNo, offset, size, kRegionReadOffsetCode);
  FFileReads.fetch_add(1, std::memory_order_acq_rel);
  FDatabaseFile.ReadBuffer(buffer, at, size,
                           IsEncrypted() ? kEncryptedRegionReadCode : kRegionReadCode);
}

void TVLMDiskPageStore::WriteStoredRegion(const void* buffer, int32_t pageNo, int32_t offset,
                                          int32_t size) {
  TCacheGuard guard(FCache);
  const int64_t at = RegionOffset(pageNo, offset, size, kRegionWriteOffsetCode);
  JournalBeforeWrite(pageNo, GetPageOffset(pageNo), FPageSize);
  FUnsynced = true;
  FDatabaseFile.WriteBuffer(buffer, at, size,
                            IsEncrypted() ? kEncryptedRegionWriteCode : kRegionWriteCode);
}

void TVLMDiskPageStore::ReadPageRegion(void* buffer, int32_t pageNo, int32_t offset, int32_t size) {
  if (!IsEncrypted()) {
    ReadStoredRegion(buffer, pageNo, offset, size);
    return;
  }
  TCacheGuard guard(FCache);
  uint8_t* scratch = Scratch(static_cast<size_t>(size));
  ReadStoredRegion(scratch, pageNo, offset, size);
  VLMDecryptBuffer(FCryptoInfo, scratch, size);
  std::memcpy(buffer, scratch, static_cast<size_t>(size));
}

void TVLMDiskPageStore::ReadPagePrefix(uint8_t* buffer, int32_t pageNo, int32_t size) {
  TCacheGuard guard(FCache);
  assert(size > 0 && size <= FPageSize);
  const int32_t read = std::min<int32_t>(
      FPageSize, (size + kPagePrefixAlignment - 1) / kPagePrefixAlignment * kPagePrefixAlignment);
  const int64_t at = GetPageOffset(pageNo);
  FFileReads.fetch_add(1, std::memory_order_acq_rel);
  uint8_t* scratch = Scratch(static_cast<size_t>(read));
  if (IsEncrypted()) {
    FDatabaseFile.ReadBuffer(scratch, at, read, kEncryptedPageReadCode);
    VLMDecryptBuffer(FCryptoInfo, scratch, read);
  } else {
    FDatabaseFile.ReadBuffer(scratch, at, read, kPageReadCode);
  }
  std::memcpy(buffer, scratch, static_cast<size_t>(size));
}

void TVLMDiskPageStore::WritePageRegion(const void* buffer, int32_t pageNo, int32_t offset,
                                        int32_t size) {
  if (!IsEncrypted()) {
    WriteStoredRegion(buffer, pageNo, offset, size);
    return;
  }
  TCacheGuard guard(FCache);
  uint8_t* scratch = Scratch(static_cast<size_t>(size));
  std::memcpy(scratch, buffer, static_cast<size_t>(size));
  VLMEncryptBuffer(FCryptoInfo, scratch, size);
  WriteStoredRegion(scratch, pageNo, offset, size);
}

bool TVLMDiskPageStore::TakeKeptBitmapPage(int32_t pageNo, uint8_t* page) {
  TCacheGuard guard(FCache);
  const auto size = static_cast<size_t>(FPageSize);
  for (const TBitmapMemo& memo : FBitmapMemos) {
    if (memo.PageNo == pageNo && std::memcmp(memo.Stored.data(), page, size) == 0) {
      std::memcpy(page, memo.Plain.data(), size);
      return true;
    }
  }
  return false;
}

void TVLMDiskPageStore::KeepBitmapPage(int32_t pageNo, const uint8_t* stored,
                                       const uint8_t* plain) {
  TCacheGuard guard(FCache);
  // The page's entry, else a free one, else the oldest (the entries move up one).
  TBitmapMemo* memo = nullptr;
  for (TBitmapMemo& m : FBitmapMemos)
    if (m.PageNo == pageNo) memo = &m;
  for (TBitmapMemo& m : FBitmapMemos)
    if (memo == nullptr && m.PageNo < 0) memo = &m;
  if (memo == nullptr) {
    for (size_t i = 0; i + 1 < FBitmapMemos.size(); ++i)
      std::swap(FBitmapMemos[i], FBitmapMemos[i + 1]);
    memo = &FBitmapMemos.back();
  }
  const auto size = static_cast<size_t>(FPageSize);
  memo->PageNo = -1;
  memo->Stored.assign(stored, stored + size);
  memo->Plain.assign(plain, plain + size);
  memo->PageNo = pageNo;
}

// ---- Executable databases ------------------------------------------------------------------

bool TVLMDiskPageStore::IsVellumarkDatabaseFile(const std::string& fileName) {
  TCacheGuard guard(FCache);
  if (GetIsOpened()) {
    if (fileName != FDatabaseFile.GetFileName())
      throw EVLMException(kExeFileNameMismatchCode, ErrorLInvalidDatabaseFileName, fileName,
                          FDatabaseFile.GetFileName());
    return VLMGetOffsetToDBHeader(FDatabaseFile) >= 0;
  }
  TVLMDatabaseFile file(FFileSystem);
  TVLMAccessMode access = amReadOnly;
  TVLMShareMode share = smShared;
  file.OpenFile(fileName, access, share);
  const bool found = VLMGetOffsetToDBHeader(file) >= 0;
  file.CloseFile();
  return found;
}

void TVLMDiskPageStore::RemoveDatabaseFromExe(const std::string& fileName) {
  TCacheGuard guard(FCache);
  if (GetIsOpened())
    throw EVLMException(kRemoveExeInUseCode, ErrorLDatabaseFileIsInUse,
                        FDatabaseFile.GetFileName());
  if (!FFileSystem.Exists(fileName)) return;
  TVLMDatabaseFile file(FFileSystem);
  TVLMAccessMode access = amReadWrite;
  TVLMShareMode share = smExclusive;
  file.OpenFile(fileName, access, share);
  const int64_t headerOffset = VLMGetOffsetToDBHeader(file);
  if (headerOffset >= 0) {
    file.SetSize(headerOffset);
    file.FlushFileBuffers();
  }
  file.CloseFile();
}

// ---- The store contract --------------------------------------------------------------------

int32_t TVLMDiskPageStore::GetPageCount() const {
  // The count is read from the file: the store contract's const stands for the stored pages.
  auto* self = const_cast<TVLMDiskPageStore*>(this);
  self->LoadDBHeaderForReadHeld();
  return static_cast<int32_t>(self->FHeader.PageCount);
}

uint32_t TVLMDiskPageStore::GetState() {
  LoadDBHeaderForReadHeld();
  return FHeader.ChangeCounter;
}

int32_t TVLMDiskPageStore::ReadPageCount() {
  LoadDBHeaderForRead();
  return static_cast<int32_t>(FHeader.PageCount);
}

uint32_t TVLMDiskPageStore::ReadState() {
  LoadDBHeaderForRead();
  return FHeader.ChangeCounter;
}

void TVLMDiskPageStore::LoadDBHeaderForRead() {
  TCacheGuard guard(FCache);
  LoadDBHeaderForReadHeld();
}

void TVLMDiskPageStore::LoadDBHeaderForReadHeld() {
  if (FHeaderLoaded && (FExclusive || TVLMHeaderSnapshot::Covers(*this))) return;
  LoadDBHeader();
}

uint32_t TVLMDiskPageStore::UpdateState() {
  TCacheGuard guard(FCache);
  if (!TryUsingTimeOut([this] { return LockFreeSpaceManager(); }, FLockParams, FWaitClock))
    throw EVLMException(kLockStateCode, ErrorLCannotLockState, FDatabaseFile.GetFileName());
  uint32_t counter = 0;
  try {
    LoadDBHeader();
    counter = FHeader.ChangeCounter;
    if (counter == std::numeric_limits<uint32_t>::max())
      throw EVLMException(kChangeCounterOverflowCode, ErrorLChangeCounterOverflow,
                          FDatabaseFile.GetFileName(), counter);
    // Shared, the read just now took the copy from the kept bytes (found in the file or decoded
    // from it): only the counter differs from them once it is raised.
    const bool counterOnly = !FExclusive && FHeaderBytesKept &&
                             FHeaderBytesAt == FLayout.HeaderOffset;
    FHeader.ChangeCounter = counter + 1;
    try {
      // Shared, the header and the lock-area length were read from the file just now, under
      // this lock: the length's bytes there are the layout's, and only the header is written.
      // Exclusive, the copy was not read again, and the length is written as ever.
      WriteDBHeader(FExclusive, counterOnly);
    } catch (...) {
      FHeader.ChangeCounter = counter;
      throw;
    }
  } catch (...) {
    try {
      UnlockFreeSpaceManager();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  if (!UnlockFreeSpaceManager())
    throw EVLMException(kUnlockStateCode, ErrorLCannotUnlockState, FDatabaseFile.GetFileName());
  return counter + 1;
}

void TVLMDiskPageStore::ExpectNewPages(int64_t count) {
  TCacheGuard guard(FCache);
  if (FFreeSpaceManager && !FReadOnly) FFreeSpaceManager->ExpectPages(count);
}

void TVLMDiskPageStore::EndNewPages() {
  TCacheGuard guard(FCache);
  if (FFreeSpaceManager && !FReadOnly) FFreeSpaceManager->EndExpectedPages();
}

void TVLMDiskPageStore::InternalAddPage(TVLMPage& page) {
  const int32_t pageNo = DirectAddPage();
  try {
    const bool encrypted = IsEncrypted();
    if (page.PageBuffer == nullptr) {
      // Encrypted: every byte is written below. Plain: the pool clears only a buffer that is
      // not known to be zero already.
      if (encrypted)
        page.AllocPageBufferForFill();
      else
        page.PageBuffer = static_cast<uint8_t*>(
            MemoryManager.AllocPageMem(CheckedNarrow<uint32_t>(page.PageSize)));
      page.OwnBuffer = true;
    } else if (!encrypted) {
      std::memset(page.PageBuffer, 0, FPageSize);
    }
    if (encrypted) FPadding.Fill(page.PageBuffer, FPageSize);
    uint8_t* header = page.PageBuffer;
    std::memcpy(header + kPageHeaderSignatureOffset, VLMPageSignature.data(),
                VLMPageSignature.size());
    StoreLE32(header + kPageHeaderReserved1Offset, 0);
    VLMSetPageType(header, PageTypeIDEmpty);
    VLMSetNextPageNo(header, -1);
    VLMSetPageOwnerObjectID(header, -1);
  } catch (...) {
    try {
      FFreeSpaceManager->FreePage(pageNo);
    } catch (...) {
      // The number stays allocated; the first failure is the one reported.
    }
    throw;
  }
  page.PageNo = pageNo;
}

void TVLMDiskPageStore::InternalRemovePage(int32_t pageNo) {
  if (!FFreeSpaceManager) throw EVLMException(kHeaderLoadClosedCode, ErrorLDatabaseFileIsNotOpened);
  if (FApplyOpen && FJournal->Active() && FJournal->Durable()) {
    FDeferredReleases.push_back(pageNo);  // freed with the others when the cache flushes
    return;
  }
  try {
    FFreeSpaceManager->FreePage(pageNo);
  } catch (const EVLMException& e) {
    // Outside a commit (which holds the byte for its whole run) a page is given back when a
    // change is cancelled: refused by another process's hold of the free-space lock byte, the
    // page stays taken without an owner (noted: this open stays counted in the allocation mark,
    // and the next open with no session connected gives it back), and the cancel goes on, so
    // that a rollback is not reported as failed once its changes are gone.
    if (FApplyOpen || e.NativeError != kFreeSpaceFreePageLockCode) throw;
    NoteLostPages();
  }
}

bool TVLMDiskPageStore::InternalLendPage(TVLMPage& /*page*/) {
  // Pages are read and kept, never lent from the file's view (see "Page reads").
  return false;
}

void TVLMDiskPageStore::InternalReadPage(TVLMPage& page) {
  const int64_t at = GetPageOffset(page.PageNo);
  if (!page.OwnBuffer) {
    // A lent page read again: the view shows the file as it is now, where it still covers it.
    if (InternalLendPage(page)) return;
    page.PageBuffer = nullptr;
    page.OwnBuffer = true;
  }
  // A new buffer holds nothing to keep: the read goes straight into it, uncleared, and one that
  // fails leaves it as a new page buffer is (zeros under the initial header).
  const bool newBuffer = page.PageBuffer == nullptr;
  if (newBuffer) {
    page.AllocPageBufferForFill();
    page.OwnBuffer = true;
  }
  ++FPageReads;
  FFileReads.fetch_add(1, std::memory_order_acq_rel);
  const auto readInto = [&](uint8_t* bytes) {
    if (IsEncrypted()) {
      FDatabaseFile.ReadBuffer(bytes, at, FPageSize, kEncryptedPageReadCode);
      VLMDecryptBuffer(FCryptoInfo, bytes, FPageSize);
    } else {
      FDatabaseFile.ReadBuffer(bytes, at, FPageSize, kPageReadCode);
    }
  };
  if (newBuffer) {
    try {
      readInto(page.PageBuffer);
    } catch (...) {
      page.ClearPageBuffer();
      if (page.PageSize >= VLMPageHeaderSize) page.InitHeader();
      throw;
    }
    return;
  }
  // Into the scratch first: a read that fails leaves a cached page's bytes as they were.
  uint8_t* scratch = Scratch(FPageSize);
  readInto(scratch);
  std::memcpy(page.PageBuffer, scratch, FPageSize);
}

void TVLMDiskPageStore::InternalWritePage(TVLMPage& page) {
  if (!IsEncrypted()) {
    WriteStoredPage(page.PageNo, page.PageBuffer, kPageWriteCode);
    return;
  }
  uint8_t* scratch = Scratch(FPageSize);
  std::memcpy(scratch, page.PageBuffer, FPageSize);
  VLMEncryptBuffer(FCryptoInfo, scratch, FPageSize);
  WriteStoredPage(page.PageNo, scratch, kEncryptedPageWriteCode);
}

void TVLMDiskPageStore::InternalWritePages(TVLMPage* const* pages, int32_t count,
                                           int32_t& written) {
  written = 0;
  if (count < 2) {
    for (; written < count; ++written) InternalWritePage(*pages[written]);
    return;
  }
  const bool encrypted = IsEncrypted();
  const int32_t errorCode = encrypted ? kEncryptedPageWriteCode : kPageWriteCode;
  const size_t pageSize = FPageSize;
  const size_t groupSize = pageSize * static_cast<size_t>(std::min(count, kMaxWriteGroup));
  if (encrypted && FWriteGroup.size() < groupSize) FWriteGroup.resize(groupSize);
  uint8_t* buffers[kMaxWriteGroup];
  int32_t sizes[kMaxWriteGroup];
  const uint8_t* bytes[kMaxWriteGroup];
  for (int32_t at = 0; at < count; at += kMaxWriteGroup) {
    const int32_t n = std::min(count - at, kMaxWriteGroup);
    for (int32_t i = 0; i < n; ++i) {
      if (!encrypted) {
        bytes[i] = pages[at + i]->PageBuffer;
        continue;
      }
      buffers[i] = FWriteGroup.data() + pageSize * static_cast<size_t>(i);
      sizes[i] = FPageSize;
      std::memcpy(buffers[i], pages[at + i]->PageBuffer, pageSize);
      bytes[i] = buffers[i];
    }
    if (encrypted) VLMEncryptBuffers(FCryptoInfo, buffers, sizes, n);
    WriteStoredPages(pages + at, bytes, n, errorCode, written);
  }
}

void TVLMDiskPageStore::WriteStoredPages(TVLMPage* const* pages, const uint8_t* const* bytes,
                                         int32_t count, int32_t errorCode, int32_t& written) {
  if (!FApplyOpen) {
    for (int32_t i = 0; i < count; ++i, ++written) WriteStoredPage(pages[i]->PageNo, bytes[i], errorCode);
    return;
  }
  TFileSpan spans[kMaxWriteGroup];
  for (int32_t i = 0; i < count;) {
    const int64_t at = GetPageOffset(pages[i]->PageNo);
    int32_t run = 1;
    while (i + run < count && GetPageOffset(pages[i + run]->PageNo) == at + int64_t{FPageSize} * run) ++run;
    for (int32_t j = 0; j < run; ++j) spans[j] = TFileSpan{bytes[i + j], FPageSize};
    FUnsynced = true;
    int64_t done = 0;
    try {
      FDatabaseFile.WriteBuffers(spans, run, at, errorCode, done);
    } catch (...) {
      written += static_cast<int32_t>(done / FPageSize);
      throw;
    }
    written += run;
    i += run;
  }
}

void TVLMDiskPageStore::WriteStoredPage(int32_t pageNo, const uint8_t* bytes, int32_t errorCode) {
  const int64_t at = GetPageOffset(pageNo);
  // A commit's pages were journalled when it began (the pages it added need no old bytes).
  if (!FApplyOpen) JournalBeforeWrite(pageNo, at, FPageSize);
  FUnsynced = true;
  FDatabaseFile.WriteBuffer(bytes, at, FPageSize, errorCode);
}

void TVLMDiskPageStore::FlushFileBuffers() {
  if (!FDeferredReleases.empty()) ReleaseDeferredPages();
  // An unsynced commit leaves its bytes to the next sync (FUnsynced stays set).
  if (FApplyOpen && FApplyUnsynced) return;
  if (!GetIsOpened() || FReadOnly || !FUnsynced) return;
  FDatabaseFile.FlushFileBuffers();
  FUnsynced = false;
}

// ---- The free-space lock byte and the journal ----------------------------------------------

bool TVLMDiskPageStore::LockFreeSpaceManager() {
  TCacheGuard guard(FCache);
  if (FFreeSpaceLockDepth > 0) {
    ++FFreeSpaceLockDepth;
    return true;
  }
  if (!FDatabaseFile.LockByte(1, FLayout.LockAreaStart())) return false;
  FFreeSpaceLockDepth = 1;
  try {
    RecoverHotJournal();
  } catch (...) {
    FFreeSpaceLockDepth = 0;
    try {
      FDatabaseFile.UnlockByte(1, FLayout.LockAreaStart());
    } catch (...) {
      // The rollback's failure is the one reported.
    }
    throw;
  }
  return true;
}

bool TVLMDiskPageStore::UnlockFreeSpaceManager() {
  TCacheGuard guard(FCache);
  if (FFreeSpaceLockDepth > 1) {
    --FFreeSpaceLockDepth;
    return true;
  }
  if (FFreeSpaceLockDepth == 0) return FDatabaseFile.UnlockByte(1, FLayout.LockAreaStart());
  std::exception_ptr failure;
  try {
    EndJournal();
  } catch (...) {
    failure = std::current_exception();
  }
  FFreeSpaceLockDepth = 0;
  const bool unlocked = FDatabaseFile.UnlockByte(1, FLayout.LockAreaStart());
  if (failure) std::rethrow_exception(failure);
  return unlocked;
}

void TVLMDiskPageStore::RecoverHotJournal() {
  if (!FJournalling || !FJournal || FJournal->Active() || !FJournal->Exists()) return;
  if (FReadOnly)
    throw EVLMException(kJournalReadOnlyCode, ErrorLJournalReadOnly, FDatabaseFile.GetFileName(),
                        FJournal->Name());
  if (!VLMRollbackJournal(FFileSystem, FDatabaseFile)) return;
  // The file's length and header changed under the copy and the view.
  FHeaderLoaded = false;
  FUnsynced = false;
  FPrefetchLimit.store(0, std::memory_order_relaxed);
  if (FViewMapped) FDatabaseFile.RefreshView();
  ++FHeaderEpoch;
}

void TVLMDiskPageStore::BeginJournal(bool durable) {
  FJournal->Begin(FPageSize, FDatabaseFile.GetSize(), FLayout.HeaderOffset, durable);
}

void TVLMDiskPageStore::JournalBytes(int32_t pageNo, int64_t offset, const uint8_t* image,
                                     int32_t count) {
  if (FJournal->Contains(offset)) return;
  const int64_t end =
      std::min({offset + count, FJournal->StartFileSize(), FDatabaseFile.GetSize()});
  if (end <= offset) return;
  FJournal->Append(pageNo, offset, image, static_cast<int32_t>(end - offset));
}

void TVLMDiskPageStore::JournalImage(int32_t pageNo, int64_t offset, int32_t count) {
  if (FJournal->Contains(offset)) return;
  // Bytes past the file's length at the journal's start are cut off by a rollback; bytes past
  // its length now were journalled before they were cut.
  const int64_t end =
      std::min({offset + count, FJournal->StartFileSize(), FDatabaseFile.GetSize()});
  if (end <= offset) return;
  const int32_t size = static_cast<int32_t>(end - offset);
  if (FJournalScratch.size() < static_cast<size_t>(size))
    FJournalScratch.resize(static_cast<size_t>(size));
  uint8_t* image = FJournalScratch.data();
  if (!FViewMapped || !FDatabaseFile.ReadView(image, offset, size))
    FDatabaseFile.ReadBuffer(image, offset, size, pageNo < 0 ? kHeaderReadCode : kPageReadCode);
  FJournal->Append(pageNo, offset, image, size);
}

void TVLMDiskPageStore::JournalBeforeWrite(int32_t pageNo, int64_t offset, int32_t count) {
  if (FFreeSpaceLockDepth == 0 || !FJournalling || FReadOnly) return;
  if (!FJournal->Active()) BeginJournal(false);
  if (FApplyOpen && FJournal->Durable() && !FJournal->Contains(offset)) JournalBitmapGroup(pageNo);
  JournalImage(pageNo, offset, count);
  FJournal->Flush();
}

void TVLMDiskPageStore::JournalBitmapGroup(int32_t pageNo) {
  // A commit frees the pages it removed after its writes: the free-space manager then writes
  // the bitmap pages over them (the PFS page's bit, the GAM and SGAM pages' extent bits), one
  // after the other, each needing its journal record synced first. Journalled together when the
  // first of them is, they cost the commit one sync instead of one each.
  if (pageNo < 0 || !FFreeSpaceManager) return;
  TVLMFreeSpaceGeometry g;
  try {
    g = TVLMFreeSpaceGeometry::OfHeader(FHeader, FLayout.HeaderOffset);
  } catch (const EVLMException&) {
    return;  // the free-space manager reports a damaged header itself
  }
  if (!g.IsBitmapPage(pageNo)) return;
  const int64_t interval = g.IntervalOf(pageNo);
  for (const int64_t bitmap : {g.PFSPageOf(pageNo), g.PFSPageOf(g.GAMPage(interval)),
                               g.GAMPage(interval), g.SGAMPage(interval)}) {
    if (bitmap != pageNo && bitmap < g.PC)
      JournalImage(static_cast<int32_t>(bitmap), GetPageOffset(static_cast<int32_t>(bitmap)),
                   FPageSize);
  }
}

void TVLMDiskPageStore::JournalBeforeResize(int64_t size) {
  if (FFreeSpaceLockDepth == 0 || !FJournalling || FReadOnly) return;
  if (!FJournal->Active()) BeginJournal(false);
  const int64_t current = FDatabaseFile.GetSize();
  const int64_t kept = std::min(current, FJournal->StartFileSize());
  for (int64_t at = std::max(size, FLayout.PageAreaStart()); at < kept; at += FPageSize) {
    const int64_t pageNo = (at - FLayout.PageAreaStart()) / FPageSize;
    JournalImage(static_cast<int32_t>(pageNo), at, FPageSize);
  }
  FJournal->Flush();
}

void TVLMDiskPageStore::ReleaseDeferredPages() {
  std::vector<int32_t> pages;
  pages.swap(FDeferredReleases);
  try {
    TVLMFreeSpaceGeometry g;
    bool known = true;
    try {
      g = TVLMFreeSpaceGeometry::OfHeader(FHeader, FLayout.HeaderOffset);
    } catch (const EVLMException&) {
      known = false;  // the free-space manager reports a damaged header itself
    }
    if (known) {
      auto journal = [this](int64_t pageNo) {
        if (pageNo >= 0 && pageNo < static_cast<int64_t>(FHeader.PageCount))
          JournalImage(static_cast<int32_t>(pageNo), GetPageOffset(static_cast<int32_t>(pageNo)),
                       FPageSize);
      };
      // The bitmap pages each release writes: the page's PFS page, its interval's GAM and SGAM
      // pages and their PFS page.
      std::set<int64_t> bitmaps;
      for (const int32_t pageNo : pages) {
        if (pageNo < 0 || pageNo >= g.PC) continue;
        const int64_t interval = g.IntervalOf(pageNo);
        bitmaps.insert({g.PFSPageOf(pageNo), g.PFSPageOf(g.GAMPage(interval)), g.GAMPage(interval),
                        g.SGAMPage(interval)});
      }
      for (const int64_t bitmap : bitmaps) journal(bitmap);
      // The pages the file may lose: from its last page down, those released here, the bitmap
      // pages among them and, past the last PFS page, the pages that were free already (its
      // bits, as they stand before the releases, tell). The walk stops at the first page that
      // stays used, so that the cut journals nothing with a sync of its own.
      const std::set<int32_t> released(pages.begin(), pages.end());
      const int64_t lastPFS = g.PC > 0 ? g.PFSPageOf(g.PC - 1) : 0;
      std::vector<uint8_t> lastBits;
      if (g.PC > 0 && lastPFS < g.PC - 1) {
        lastBits.resize(static_cast<size_t>(g.D));
        VLMLoadBitmapPage(*this, lastPFS, fsmPFS, lastBits.data());
      }
      for (int64_t pageNo = g.PC - 1; pageNo >= 0; --pageNo) {
        const bool freeBefore = !lastBits.empty() && pageNo > lastPFS &&
                                !VLMBitmapBit(lastBits.data(), pageNo - lastPFS);
        if (released.count(static_cast<int32_t>(pageNo)) == 0 && !g.IsBitmapPage(pageNo) &&
            !freeBefore)
          break;
        journal(pageNo);
      }
      FJournal->Flush();
    }
    FFreeSpaceManager->FreePages(pages);
  } catch (...) {
    NoteLostPages();
    throw;
  }
}

void TVLMDiskPageStore::EndJournal() {
  if (!FJournal || !FJournal->Active()) return;
  std::exception_ptr failure;
  if (FJournal->Durable()) {
    try {
      FlushFileBuffers();  // the change durable before its journal goes
    } catch (...) {
      // The writes stand, as the failed flush reports them; the journal must not undo them.
      failure = std::current_exception();
    }
  }
  FJournal->End();
  if (failure) std::rethrow_exception(failure);
}

void TVLMDiskPageStore::BeginApply(const std::vector<int32_t>& pageNos) {
  TCacheGuard guard(FCache);
  if (!FJournalling || FReadOnly || !GetIsOpened()) return;
  if (!TryUsingTimeOut([this] { return LockFreeSpaceManager(); }, FLockParams, FWaitClock))
    throw EVLMException(kLockStateCode, ErrorLCannotLockState, FDatabaseFile.GetFileName());
  FApplyOpen = true;
  FApplyKeeps = false;
  FApplyImagePages.clear();
  // A commit that overwrites no page (it only adds pages, or moves the counter on) leaves the
  // journal to its header and bitmap writes; one that does is durable: every page it overwrites
  // and the header in the journal, synced, before its first write.
  if (pageNos.empty()) {
    FApplyKeeps = true;  // nothing to put back: the commit's pages are new
    return;
  }
  try {
    if (!FJournal->Active())
      BeginJournal(!FApplyUnsynced);
    else if (!FApplyUnsynced)
      FJournal->MakeDurable();
    // Each page's stored bytes are read once, straight into the journal, which keeps them for
    // a put-back. A page the journal holds older bytes of (it began before this commit), or
    // none or a part of (past the file's length when it began), is read into a copy of its own.
    // Room for every page's record and the header's, taken at once: a record past the room
    // would copy every record before it into a buffer twice as large.
    const size_t pageSize = FPageSize;
    constexpr size_t kRecordOverhead = kJournalRecordHeaderSize + kJournalRecordCheckSize;
    FJournal->Reserve(pageNos.size() * (pageSize + kRecordOverhead) + kRecordOverhead +
                      kDBHeaderSize + kDBLockAreaLengthSize);
    const int32_t readCode = IsEncrypted() ? kEncryptedPageReadCode : kPageReadCode;
    // A read call each, not the file's view: the view's first touch of pages the cache read
    // with read calls cost more (bench_disk_table, update and delete phases).
    auto read = [&](uint8_t* image, int64_t at) {
      FDatabaseFile.ReadBuffer(image, at, FPageSize, readCode);
    };
    const int64_t journalled = std::min(FJournal->StartFileSize(), FDatabaseFile.GetSize());
    size_t copies = 0;
    for (const int32_t pageNo : pageNos) {
      const int64_t at = GetPageOffset(pageNo);
      if (!FJournal->Contains(at) && at + FPageSize <= journalled) {
        uint8_t* image = FJournal->BeginRecord(pageNo, at, FPageSize);
        try {
          read(image, at);
        } catch (...) {
          FJournal->CancelRecord();
          throw;
        }
        FJournal->EndRecord();
        FApplyImagePages.push_back({pageNo, -1});
        continue;
      }
      if (FApplyImagesSize < (copies + 1) * pageSize) {
        const size_t size = std::max((copies + 1) * pageSize, FApplyImagesSize * 2);
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(size);
        if (copies > 0) std::memcpy(grown.get(), FApplyImages.get(), copies * pageSize);
        FApplyImages = std::move(grown);
        FApplyImagesSize = size;
      }
      uint8_t* image = FApplyImages.get() + copies * pageSize;
      read(image, at);
      JournalBytes(pageNo, at, image, FPageSize);
      FApplyImagePages.push_back({pageNo, static_cast<int64_t>(copies++)});
    }
    JournalImage(kJournalHeaderPageNo, FLayout.HeaderOffset, kDBHeaderSize + kDBLockAreaLengthSize);
    FJournal->Flush();
    FApplyKeeps = true;
  } catch (...) {
    FApplyOpen = false;
    FApplyImagePages.clear();
    try {
      UnlockFreeSpaceManager();
    } catch (...) {
      // The journal's failure is the one reported.
    }
    throw;
  }
}

void TVLMDiskPageStore::PutBackPage(int32_t pageNo) {
  TCacheGuard guard(FCache);
  if (!FApplyKeeps) return;
  for (const auto& [number, copy] : FApplyImagePages) {
    if (number != pageNo) continue;
    const int64_t at = GetPageOffset(pageNo);
    const uint8_t* image = copy >= 0 ? FApplyImages.get() + static_cast<size_t>(copy) * FPageSize
                                     : FJournal->Image(at, FPageSize);
    if (image == nullptr) return;  // cannot happen: the journal keeps its records while active
    FUnsynced = true;
    FDatabaseFile.WriteBuffer(image, at, FPageSize,
                              IsEncrypted() ? kEncryptedPageWriteCode : kPageWriteCode);
    return;
  }
}

void TVLMDiskPageStore::EndApply() {
  TCacheGuard guard(FCache);
  if (!FApplyOpen) return;
  FApplyKeeps = false;
  FApplyImagePages.clear();
  // A large commit's images are not kept for the next one.
  if (FApplyImagesSize > kKeptApplyImageBytes) {
    FApplyImages.reset();
    FApplyImagesSize = 0;
  }
  std::exception_ptr failure;
  try {
    // Pages the commit removed and did not reach its flush: they have no owner any more.
    if (!FDeferredReleases.empty()) ReleaseDeferredPages();
  } catch (...) {
    failure = std::current_exception();
  }
  FApplyOpen = false;
  if (failure) {
    try {
      UnlockFreeSpaceManager();
    } catch (...) {
      // The release's failure is the one reported.
    }
    std::rethrow_exception(failure);
  }
  if (!UnlockFreeSpaceManager())
    throw EVLMException(kUnlockStateCode, ErrorLCannotUnlockState, FDatabaseFile.GetFileName());
}

void TVLMDiskPageStore::MakeAllocationMark() {
  if (FAllocationMarked || !FJournalling || FReadOnly) return;
  const std::string name = VLMAllocationMarkName(FDatabaseFile.GetFileName());
  try {
    VLMAddToAllocationMark(FFileSystem, name, 1);
  } catch (const std::exception& e) {
    throw EVLMException(kJournalWriteCode, ErrorLJournalWrite, name, e.what());
  }
  FAllocationMarked = true;
}

void TVLMDiskPageStore::ReleaseAllocationMark() noexcept {
  if (!FAllocationMarked || FLostPages || FReadOnly) return;
  try {
    VLMWithFreeSpaceLock(*this, FLockParams, kFreeSpaceGetPageLockCode, kFreeSpaceGetPageUnlockCode,
                         [this] {
                           VLMAddToAllocationMark(
                               FFileSystem, VLMAllocationMarkName(FDatabaseFile.GetFileName()), -1);
                         });
    FAllocationMarked = false;
  } catch (...) {
    // The open stays counted: the next open with no session connected looks for lost pages.
  }
}
