/*
 * Provides a free-space manager that grows the file by appending pages and keeps no record of
 * freed ones. The factory hands one to each page manager. CreateFreeSpaceManager writes the three
 * bitmap pages of a new file through SaveBitmapPage. GetPage, FreePage and GetFreePageCount run
 * their work through WithFreeSpaceLock, which holds the page manager's free-space lock byte for
 * the whole call; GetPage and FreePage re-read the database header first and work only on its page
 * count.
 */
#include "engine/disk/VLMAppendOnlyFreeSpaceManager.h"

#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMException.h"

// Each call of the returned function builds a new manager bound to the given page manager, with
// its own copy of the lock parameters.
TVLMFreeSpaceManagerFactory VLMDefaultFreeSpaceManagerFactory() {
  return [](TVLMDiskPageManager& pageManager, const TVLMLockParams& lockParams) {
    return std::make_unique<TVLMAppendOnlyFreeSpaceManager>(pageManager, lockParams);
  };
}

TVLMAppendOnlyFreeSpaceManager::TVLMAppendOnlyFreeSpaceManager(TVLMDiskPageManager& pageManager,
                                                               const TVLMLockParams& lockParams)
    : FPageManager(pageManager), FLockParams(lockParams) {}

namespace {

// Runs work() holding the free-space lock byte of the page manager.
int32_t WithFreeSpaceLock(TVLMDiskPageManager& pageManager, const TVLMLockParams& lockParams,
                          int32_t lockCode, int32_t unlockCode,
                          const std::function<int32_t()>& work) {
  // TryUsingTimeOut retries the lock as lockParams set; when it gives up, the retry count and
  // delay go into the error.
  if (!TryUsingTimeOut([&] { return pageManager.LockFreeSpaceManager(); }, lockParams,
                       pageManager.WaitClock()))
    throw EVLMException(lockCode, ErrorFLockByTimeoutFailed, lockParams.RetryCount,
                        lockParams.Delay);
  int32_t result = 0;
  // If work throws, the lock byte is released before the exception goes on, so it is not left
  // held.
  try {
    result = work();
  } catch (...) {
    try {
      pageManager.UnlockFreeSpaceManager();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  // After work succeeds, a failed unlock raises unlockCode and the result is dropped.
  if (!pageManager.UnlockFreeSpaceManager()) throw EVLMException(unlockCode, ErrorFUnlockFailed);
  return result;
}

}  // namespace

void TVLMAppendOnlyFreeSpaceManager::SaveBitmapPage(int32_t pageNo, uint16_t pageType,
                                                    const uint8_t* bitmap) {
  const int32_t pageSize = FPageManager.PageSize();
  const int32_t dataSize = FPageManager.PageDataSize();
  // The page starts zeroed, so header bytes not set below stay zero; bitmap must hold at least
  // PageDataSize bytes.
  std::vector<uint8_t> page(static_cast<size_t>(pageSize), 0);
  std::memcpy(page.data(), VLMPageSignature.data(), VLMPageSignature.size());
  VLMSetPageType(page.data(), pageType);
  VLMSetNextPageNo(page.data(), -1);
  VLMSetPageOwnerObjectID(page.data(), kFreeSpaceOwnerObjectID);
  std::memcpy(page.data() + VLMPageHeaderSize, bitmap, static_cast<size_t>(dataSize));
  if (FPageManager.IsEncrypted()) {
    // The whole page is enciphered here and once more by the region write.
    VLMEncryptBuffer(FPageManager.CryptoInfo(), page.data(), pageSize);
    // WritePageRegion offsets count from the start of the page's data area, so -VLMPageHeaderSize
    // reaches the header; this single write covers header and data together.
    FPageManager.WritePageRegion(page.data(), pageNo, -VLMPageHeaderSize, pageSize);
  } else {
    FPageManager.WritePageRegion(page.data() + VLMPageHeaderSize, pageNo, 0, dataSize);
    FPageManager.WritePageRegion(page.data(), pageNo, -VLMPageHeaderSize, VLMPageHeaderSize);
  }
}

void TVLMAppendOnlyFreeSpaceManager::CreateFreeSpaceManager() {
  // A new file needs extents of at least four pages.
  if (FPageManager.Header().ExtentPageCount < 4)
    throw EVLMException(kFreeSpaceTooSmallExtentCode, ErrorFInvalidExtPageCount);
  const size_t dataSize = FPageManager.PageDataSize();
  std::vector<uint8_t> pfs(dataSize, 0);
  std::vector<uint8_t> gam(dataSize, 0);
  const std::vector<uint8_t> sgam(dataSize, 0);
  // These are the same bits the bitmap allocator sets, so a new file does not depend on which
  // manager made it.
  for (int32_t bit : {0, 1, 2}) SetNullFlag(true, bit, pfs.data());
  SetNullFlag(true, 0, gam.data());
  FPageManager.ExtendFile(3);
  SaveBitmapPage(1, kFreeSpaceGAMPageType, gam.data());
  SaveBitmapPage(2, kFreeSpaceSGAMPageType, sgam.data());
  SaveBitmapPage(0, kFreeSpacePFSPageType, pfs.data());
}

int32_t TVLMAppendOnlyFreeSpaceManager::GetPage(int32_t /*hint*/) {
  return WithFreeSpaceLock(FPageManager, FLockParams, kFreeSpaceGetPageLockCode,
                           kFreeSpaceGetPageUnlockCode, [this] {
                             // Re-read under the lock so the count is the one on disk now, not a
                             // cached one; the new page's number is that count, so with PageCount
                             // 10 it returns 10 and the file then holds 11 pages.
                             FPageManager.LoadDBHeader();
                             const auto pageNo = static_cast<int32_t>(FPageManager.Header().PageCount);
                             FPageManager.ExtendFile(1);
                             return pageNo;
                           });
}

void TVLMAppendOnlyFreeSpaceManager::FreePage(int32_t pageNo) {
  WithFreeSpaceLock(FPageManager, FLockParams, kFreeSpaceFreePageLockCode,
                    kFreeSpaceFreePageUnlockCode, [&] {
                      FPageManager.LoadDBHeader();
                      const int64_t pageCount = FPageManager.Header().PageCount;
                      const int64_t bitsPerPage = int64_t{FPageManager.PageDataSize()} * 8;
                      // Negative numbers, numbers past the end and every multiple of the bits in
                      // one data area are refused; with a 4,000-byte data area, pages 0, 32,000
                      // and 64,000 fail.
                      if (pageNo < 0 || pageNo % bitsPerPage == 0 || pageNo >= pageCount)
                        throw EVLMException(kFreeSpaceFreePFSPageCode, ErrorFFreePFSMap, pageNo);
                      if (pageNo == pageCount - 1) FPageManager.SetPageCount(pageNo - 1);
                      return 0;
                    });
}

int32_t TVLMAppendOnlyFreeSpaceManager::GetFreePageCount() {
  // Takes and releases the lock but always answers 0.
  return WithFreeSpaceLock(FPageManager, FLockParams, kFreeSpaceCountLockCode,
                           kFreeSpaceCountUnlockCode, [] { return 0; });
}
