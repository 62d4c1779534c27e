// The free-space bitmaps of a database file: where the PFS, GAM and SGAM pages stand, what their
// bits mean, and reading and writing one bitmap page. Shared by the free-space manager
// (VLMDatabaseFreeSpaceManager.h) and the bitmap check (VLMFreeSpaceCheck.h).
//
// Quantities (from the header; computed in 64-bit arithmetic):
//   D = PageDataSize (PageSize - 40)   B = D x 8, the bits of one bitmap page
//   E = ExtentPageCount                I = B x E, the pages of one allocation interval
//   PC = PageCount
// E must divide B, so that no extent straddles two PFS pages (refused at creation; a header
// whose E does not divide B is damaged).
//
// Placement:
//   - PFS page j stands at page j x B and covers pages j x B .. j x B + B - 1; its bit b stands
//     for page j x B + b. A PFS page records itself as used.
//   - Interval k covers pages k x I .. k x I + I - 1; its first page is a PFS page, its GAM page
//     is page k x I + 1 and its SGAM page k x I + 2. Bit x of the interval's GAM and SGAM pages
//     stands for extent x of the interval: pages k x I + x x E .. k x I + x x E + E - 1.
//   - Pages 0, 1 and 2 are the first PFS, GAM and SGAM pages.
//   - PFSCount = (PC - 1) div B + 1, IntervalCount = (PC - 1) div I + 1.
//
// Bit meanings: PFS bit set = the page is in use (bitmap pages included). GAM bit set = the
// extent holds at least one used page. SGAM bit set = the extent is full (all E pages in use).
// No bit stands for a page at or past PC.
//
// Bit order: bit n is bit n mod 8 (least significant first) of byte n div 8 of the data area.
//
// A bitmap page on disk (PageSize bytes):
//
//   offset | size | field                   | value
//   -------+------+-------------------------+----------------------------------------------
//    0     | 4    | page signature          | "VMSP"
//    4     | 4    | reserved                | 0
//    8     | 2    | u16 page type           | 4 (PFS), 2 (GAM) or 3 (SGAM)
//   10     | 4    | i32 next page           | -1
//   14     | 8    | reserved                | 0
//   22     | 4    | i32 owner object ID     | -5
//   26     | 14   | reserved                | 0
//   40     | D    | the bitmap              | bits as above
//
// In a plain database the page is written and read as it stands. In an encrypted database the
// whole page (header and bitmap, PageSize bytes) is enciphered as one block here, and the page
// region write (TVLMDiskPageStore::WritePageRegion) enciphers it a second time; reading
// deciphers twice in the opposite order. Files depend on this double encipherment. An open
// keeps the bytes of the bitmap pages it last read or wrote with their deciphered page
// (TVLMDiskPageStore::BitmapMemos): a load that reads the same bytes again takes that page
// instead of deciphering twice; bytes another process wrote differ and are deciphered.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/VLMPageHeader.h"
#include "engine/foundation/VLMRecords.h"

class TVLMDiskPageStore;
struct TVLMDBHeader;

// The three kinds of bitmap page.
enum TVLMFreeSpaceManagerPageType : int32_t { fsmPFS = 0, fsmGAM = 1, fsmSGAM = 2 };

inline constexpr int32_t kFreeSpaceOwnerObjectID = -5;
inline constexpr int32_t kFreeSpaceMinExtentPageCount = 4;

// Codes of the bitmap page I/O and of the geometry checks.
inline constexpr int32_t kFreeSpaceLoadUnknownKindCode = 50013;
inline constexpr int32_t kFreeSpaceSaveUnknownKindCode = 50014;
inline constexpr int32_t kFreeSpaceInvalidPFSPageCode = 50015;   // plain: 50015 + kind
inline constexpr int32_t kFreeSpaceInvalidGAMPageCode = 50016;
inline constexpr int32_t kFreeSpaceInvalidSGAMPageCode = 50017;
inline constexpr int32_t kFreeSpaceEncryptedInvalidPFSPageCode = 10726;  // encrypted: + kind
inline constexpr int32_t kFreeSpaceEncryptedInvalidGAMPageCode = 10727;
inline constexpr int32_t kFreeSpaceEncryptedInvalidSGAMPageCode = 10728;
inline constexpr int32_t kFreeSpaceEncryptedUnknownKindCode = 10729;
// Creating a database whose ExtentPageCount does not divide the bits of a bitmap page.
inline constexpr int32_t kFreeSpaceExtentNotDividingCode = 50029;
// A header whose page count or ExtentPageCount no database with bitmaps can have.
inline constexpr int32_t kFreeSpaceDamagedPageCountCode = 50005;
inline constexpr int32_t kFreeSpaceDamagedExtentCode = 50006;

inline constexpr char ErrorFExtentNotDividing[] =
    "Error - ExtentPageCount = %d does not divide the %d pages of a bitmap page "
    "(PageSize = %d)";

// Where the bitmaps of a database stand, from its header's sizes and page count.
struct TVLMFreeSpaceGeometry {
  int64_t D = 0;   // bitmap bytes of a page
  int64_t B = 0;   // pages of one PFS page
  int64_t E = 0;   // pages of one extent
  int64_t I = 0;   // pages of one interval
  int64_t PC = 0;  // the page count

  // The geometry of the header. Failure: EVLMException kFreeSpaceDamagedExtentCode when E is
  // below 4 or does not divide B, kFreeSpaceDamagedPageCountCode when PC is below 3 or ends the
  // file between an interval's PFS and SGAM pages (the damaged data message, naming the header
  // field).
  static TVLMFreeSpaceGeometry OfHeader(const TVLMDBHeader& header, int64_t headerOffset);

  int64_t PFSCount() const { return (PC - 1) / B + 1; }
  int64_t IntervalCount() const { return (PC - 1) / I + 1; }
  int64_t PFSPageOf(int64_t pageNo) const { return pageNo / B * B; }
  int64_t IntervalOf(int64_t pageNo) const { return pageNo / I; }
  int64_t GAMPage(int64_t interval) const { return interval * I + 1; }
  int64_t SGAMPage(int64_t interval) const { return interval * I + 2; }
  // True for the PFS, GAM and SGAM pages (never allocated, never freed).
  bool IsBitmapPage(int64_t pageNo) const {
    return pageNo % B == 0 || pageNo % I == 1 || pageNo % I == 2;
  }
};

// Raises EVLMException for an ExtentPageCount that a new database cannot have:
// kFreeSpaceTooSmallExtentCode (50028) below 4, kFreeSpaceExtentNotDividingCode when it does not
// divide the bits of a bitmap page of `pageSize` bytes.
void VLMCheckExtentPageCount(int32_t pageSize, int32_t extentPageCount);

// Bits of a bitmap (no bound check; callers check the index against B first).
inline bool VLMBitmapBit(const uint8_t* bitmap, int64_t bit) {
  return (bitmap[bit >> 3] >> (bit & 7)) & 1;
}
inline void VLMSetBitmapBit(uint8_t* bitmap, int64_t bit, bool value) {
  const auto mask = static_cast<uint8_t>(1u << (bit & 7));
  bitmap[bit >> 3] = value ? static_cast<uint8_t>(bitmap[bit >> 3] | mask)
                           : static_cast<uint8_t>(bitmap[bit >> 3] & ~mask);
}
// The number of set bits among bits first .. first + count - 1.
int64_t VLMCountBitmapBits(const uint8_t* bitmap, int64_t first, int64_t count);

// Reads bitmap page `pageNo` of `kind` into bitmap (D bytes). Failure: the region read's errors;
// EVLMException 50015 + kind (plain) or 10726 + kind (encrypted), "Error - invalid FSM page,
// pageNo = %d, page type = %d" with the page and the kind, when the page does not carry the
// signature and the kind's page type; 50013 / 10729 for a kind outside the three.
void VLMLoadBitmapPage(TVLMDiskPageStore& store, int64_t pageNo,
                       TVLMFreeSpaceManagerPageType kind, uint8_t* bitmap);
// Writes bitmap page `pageNo` of `kind` holding bitmap (D bytes), as laid out above.
// Failure: the region write's errors; 50014 for a kind outside the three.
void VLMSaveBitmapPage(TVLMDiskPageStore& store, int64_t pageNo,
                       TVLMFreeSpaceManagerPageType kind, const uint8_t* bitmap);

// Runs work() holding the free-space lock byte of the page store (taken with TryUsingTimeOut
// and lockParams). Failure: lockCode "Error - cannot lock FreeSpaceManager, RetryCount
// = %d, Delay = %d" when the byte is not obtained; unlockCode "Error - cannot unlock
// FreeSpaceManager" when it is not released after work() succeeded. When work() raises, the
// byte is released and work()'s exception passes on.
void VLMWithFreeSpaceLock(TVLMDiskPageStore& store, const TVLMLockParams& lockParams,
                          int32_t lockCode, int32_t unlockCode, const std::function<void()>& work);
