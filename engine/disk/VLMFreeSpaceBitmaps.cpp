/*
 * Derives and checks the placement of the PFS, GAM and SGAM bitmaps from a header, checks a new
 * database's ExtentPageCount, counts bits, reads and writes single bitmap pages, and runs work
 * under the free-space lock. Saving and loading mirror each other. A save builds the whole page
 * header and, when encrypted, enciphers the page twice and hands the store both the stored bytes
 * and the plain page. A load reads the stored bytes and reuses a page the store kept for them, or
 * else deciphers twice. It then checks the signature and page type and copies out only the data
 * area.
 */
#include "engine/disk/VLMFreeSpaceBitmaps.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/disk/VLMDBHeader.h"
#include "engine/disk/VLMDiskPageStore.h"
#include "engine/disk/VLMFreeSpaceManager.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"

namespace {

// Rejects any value other than the three enumerators, which an integer cast to the enum can still
// carry.
bool KnownKind(TVLMFreeSpaceManagerPageType kind) {
  return kind == fsmPFS || kind == fsmGAM || kind == fsmSGAM;
}

uint16_t PageTypeOf(TVLMFreeSpaceManagerPageType kind) {
  switch (kind) {
    case fsmPFS:
      return PageTypeIDPFS;
    case fsmGAM:
      return PageTypeIDGAM;
    case fsmSGAM:
      return PageTypeIDSGAM;
  }
  // Reached only for a kind outside the three, which the callers reject first.
  return PageTypeIDUnknown;
}

}  // namespace

TVLMFreeSpaceGeometry TVLMFreeSpaceGeometry::OfHeader(const TVLMDBHeader& header,
                                                      int64_t headerOffset) {
  TVLMFreeSpaceGeometry g;
  g.D = int64_t{header.PageSize} - VLMPageHeaderSize;
  g.B = g.D * 8;
  g.E = header.ExtentPageCount;
  g.PC = header.PageCount;
  // With PageSize 4096 and a 40-byte page header, D is 4056 and B is 32448. E = 8 divides B and
  // passes, while E = 7 leaves a remainder and is reported as damage.
  if (g.D < 1 || g.E < kFreeSpaceMinExtentPageCount || g.B % g.E != 0)
    VLMRaiseDamaged(kFreeSpaceDamagedExtentCode, "ExtentPageCount", g.E,
                    TVLMStoredPlace{-1, headerOffset + kDBHeaderExtentPageCountOffset});
  g.I = g.B * g.E;
  // A file never ends between an interval's PFS page and its SGAM page.
  if (g.PC < 3 || g.PC % g.I == 1 || g.PC % g.I == 2)
    VLMRaiseDamaged(kFreeSpaceDamagedPageCountCode, "PageCount", g.PC,
                    TVLMStoredPlace{-1, headerOffset + kDBHeaderPageCountOffset});
  return g;
}

void VLMCheckExtentPageCount(int32_t pageSize, int32_t extentPageCount) {
  if (extentPageCount < kFreeSpaceMinExtentPageCount)
    throw EVLMException(kFreeSpaceTooSmallExtentCode, ErrorFInvalidExtPageCount);
  // Computed in 64 bits so that pageSize times 8 cannot overflow. A page no larger than its header
  // gives bits < 1.
  const int64_t bits = (int64_t{pageSize} - VLMPageHeaderSize) * 8;
  if (bits < 1 || bits % extentPageCount != 0)
    throw EVLMException(kFreeSpaceExtentNotDividingCode, ErrorFExtentNotDividing, extentPageCount,
                        bits, pageSize);
}

// Reads single bits up to a byte boundary, whole bytes by popcount, then the leftover bits. For
// first = 5 and count = 14, bits 5 to 7 are read singly, byte 1 is counted whole, and bits 16 to
// 18 are read singly. A count of zero or less returns 0.
int64_t VLMCountBitmapBits(const uint8_t* bitmap, int64_t first, int64_t count) {
  int64_t n = 0;
  int64_t bit = first;
  const int64_t end = first + count;
  for (; bit < end && (bit & 7) != 0; ++bit) n += VLMBitmapBit(bitmap, bit);
  for (; bit + 8 <= end; bit += 8) n += std::popcount(bitmap[bit >> 3]);
  for (; bit < end; ++bit) n += VLMBitmapBit(bitmap, bit);
  return n;
}

namespace {

// Raises the invalid-page error of the kind when the page is not a bitmap page of it.
void CheckBitmapPage(const uint8_t* page, TVLMFreeSpaceManagerPageType kind, int32_t number,
                     bool encrypted) {
  // The error code is the base plus the kind, so PFS, GAM and SGAM get consecutive codes.
  if (!VLMHasPageSignature(page) || VLMGetPageType(page) != PageTypeOf(kind))
    throw EVLMException((encrypted ? kFreeSpaceEncryptedInvalidPFSPageCode
                                   : kFreeSpaceInvalidPFSPageCode) +
                            static_cast<int32_t>(kind),
                        ErrorFInvalidPage, number, static_cast<int32_t>(kind));
}

}  // namespace

void VLMLoadBitmapPage(TVLMDiskPageStore& store, int64_t pageNo,
                       TVLMFreeSpaceManagerPageType kind, uint8_t* bitmap) {
  const bool encrypted = store.IsEncrypted();
  if (!KnownKind(kind))
    throw EVLMException(encrypted ? kFreeSpaceEncryptedUnknownKindCode
                                  : kFreeSpaceLoadUnknownKindCode,
                        ErrorFUnknownPageType, static_cast<int32_t>(kind));
  const int32_t pageSize = store.PageSize();
  // Every byte is read into it: no fill first.
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(pageSize));
  uint8_t* page = buffer.get();
  const auto number = static_cast<int32_t>(pageNo);
  if (!encrypted) {
    // The offset of minus the header size together with the full page size makes the region the
    // whole page. The signature and type checks need the header.
    store.ReadPageRegion(page, number, -VLMPageHeaderSize, pageSize);
    CheckBitmapPage(page, kind, number, false);
  } else {
    // The bytes the file holds: the page they gave when this open last read or wrote them, else
    // deciphered twice (the region's encipherment, then the page's own) and kept.
    store.ReadStoredRegion(page, number, -VLMPageHeaderSize, pageSize);
    // When it returns true, page already holds the kept plain page and no deciphering is done.
    if (store.TakeKeptBitmapPage(number, page)) {
      CheckBitmapPage(page, kind, number, true);
    } else {
      // Copied before the in-place deciphering, so the store keeps the bytes as the file holds
      // them.
      const std::vector<uint8_t> stored(page, page + static_cast<size_t>(pageSize));
      VLMDecryptBuffer(store.CryptoInfo(), page, pageSize);
      VLMDecryptBuffer(store.CryptoInfo(), page, pageSize);
      CheckBitmapPage(page, kind, number, true);
      // Kept only after the check passes, so a page of the wrong type is never reused.
      store.KeepBitmapPage(number, stored.data(), page);
    }
  }
  // The caller's bitmap must hold PageDataSize bytes; the header is not copied.
  std::memcpy(bitmap, page + VLMPageHeaderSize, static_cast<size_t>(store.PageDataSize()));
}

void VLMSaveBitmapPage(TVLMDiskPageStore& store, int64_t pageNo,
                       TVLMFreeSpaceManagerPageType kind, const uint8_t* bitmap) {
  if (!KnownKind(kind))
    throw EVLMException(kFreeSpaceSaveUnknownKindCode, ErrorFUnknownPageType,
                        static_cast<int32_t>(kind));
  const int32_t pageSize = store.PageSize();
  // The header zeroed but for its fields below, then the data: every byte is written.
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(pageSize));
  uint8_t* page = buffer.get();
  // Only the header is zeroed, because the memcpy below fills the whole data area.
  std::memset(page, 0, static_cast<size_t>(VLMPageHeaderSize));
  std::memcpy(page + kPageHeaderSignatureOffset, VLMPageSignature.data(), VLMPageSignature.size());
  VLMSetPageType(page, PageTypeOf(kind));
  VLMSetNextPageNo(page, -1);
  VLMSetPageOwnerObjectID(page, kFreeSpaceOwnerObjectID);
  std::memcpy(page + VLMPageHeaderSize, bitmap, static_cast<size_t>(store.PageDataSize()));
  const auto number = static_cast<int32_t>(pageNo);
  if (!store.IsEncrypted()) {
    store.WritePageRegion(page, number, -VLMPageHeaderSize, pageSize);
    return;
  }
  // Encrypted: enciphered twice, as the page's own block and then as the region written.
  const std::vector<uint8_t> plain(page, page + pageSize);
  VLMEncryptBuffer(store.CryptoInfo(), page, pageSize);
  VLMEncryptBuffer(store.CryptoInfo(), page, pageSize);
  store.WriteStoredRegion(page, number, -VLMPageHeaderSize, pageSize);
  store.KeepBitmapPage(number, page, plain.data());
}

void VLMWithFreeSpaceLock(TVLMDiskPageStore& store, const TVLMLockParams& lockParams,
                          int32_t lockCode, int32_t unlockCode, const std::function<void()>& work) {
  // When the lock is not obtained, work never runs.
  if (!TryUsingTimeOut([&] { return store.LockFreeSpaceManager(); }, lockParams,
                       store.WaitClock()))
    throw EVLMException(lockCode, ErrorFLockByTimeoutFailed, lockParams.RetryCount,
                        lockParams.Delay);
  try {
    work();
  } catch (...) {
    // A failed unlock during unwinding is dropped so that work's exception is the one rethrown.
    try {
      store.UnlockFreeSpaceManager();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  // The unlock result is checked only on the success path.
  if (!store.UnlockFreeSpaceManager()) throw EVLMException(unlockCode, ErrorFUnlockFailed);
}
