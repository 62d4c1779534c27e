// The database file's layout and its 294-byte header (TVLMDBHeader).
//
// File layout (little-endian; offsets are 64-bit and signed):
//
//   region            | starts at        | size                   | content
//   ------------------+------------------+------------------------+-----------------------------
//   prefix            | 0                | H                      | nothing (H = 0), or an
//                     |                  |                        | executable with the database
//                     |                  |                        | appended to it
//   header            | H                | 294                    | TVLMDBHeader, below
//   lock-area length  | H + 294          | 2                      | u16 N (2 in every new file)
//   lock area         | H + 296          | N                      | bytes only ever locked
//   page area         | H + 296 + N      | PageCount x PageSize   | pages 0 .. PageCount - 1
//
// The lock bytes are taken at absolute file offsets 296 (free-space lock) and 297 (table-list
// lock): HeaderSize + 2, without H, so in a database appended to an executable they lie inside
// the prefix. Page p starts at PageAreaStart + p x PageSize; every page is a 40-byte page header
// (engine/core/VLMPageHeader.h) and PageSize - 40 bytes of data. Pages 0, 1 and 2 are the first
// PFS, GAM and SGAM pages, page 3 the first page of the system directory.
//
// The header (TVLMDBHeader, 294 bytes at H):
//
//   offset | size | field            | content
//   -------+------+------------------+------------------------------------------------------
//    0     | 4    | Signature        | "VMS2" (VLMDiskSignature), compared as raw bytes
//    4     | 2    | HeaderSize       | u16, 294
//    6     | 8    | Version          | f64 (IEEE double), 4.2 when created:
//          |      |                  | cd cc cc cc cc cc 10 40
//   14     | 2    | PageSize         | u16, bytes per page, set at creation
//   16     | 2    | ExtentPageCount  | u16, pages per extent, set at creation
//   18     | 4    | PageCount        | u32, pages in the page area; 0 in a new header
//   22     | 4    | ChangeCounter    | u32, raised by one for every commit of page changes
//   26     | 256  | crypto header:   | the 256 random bytes, enciphered with the key
//          |      | RandomData       |
//  282     | 4    |   CRC            | u32, reflected CRC-32 of the plain random bytes (table
//          |      |                  | 0xEDB88320, started at 0, nothing inverted)
//  286     | 1    |   CryptoAlgorithm| TVLMCryptoAlgorithm ordinal (0 = craNone: not encrypted)
//  287     | 1    |   CryptoMode     | TVLMCryptoMode ordinal
//  288     | 1    |   PasswordFlag   | 1 when the key comes from a password, else 0
//  289     | 4    |   LastObjectID   | u32, the last object identifier the database handed out
//          |      |                  | (0: none yet; VLMDiskDatabaseData.h), in plain
//  293     | 1    |   Reserved       | zero
//
// With craNone only bytes 286 and 289 .. 292 have a meaning; a new plain header holds zeros at
// 26 .. 285 and 287 .. 293. Bytes 26 .. 293 are the crypto glue's TVLMCryptoHeader (engine/foundation/
// VLMCrypto.h) field by field; the struct is never copied to disk as it lies in memory.
//
// Bytes read from a file are untrusted: Decode takes any 294 bytes; the callers check the
// signature, the version window and every size before they use them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMDefaults.h"

inline constexpr int32_t kDBHeaderSize = 294;
inline constexpr int32_t kDBHeaderSignatureOffset = 0;
inline constexpr int32_t kDBHeaderHeaderSizeOffset = 4;
inline constexpr int32_t kDBHeaderVersionOffset = 6;
inline constexpr int32_t kDBHeaderPageSizeOffset = 14;
inline constexpr int32_t kDBHeaderExtentPageCountOffset = 16;
inline constexpr int32_t kDBHeaderPageCountOffset = 18;
inline constexpr int32_t kDBHeaderChangeCounterOffset = 22;
inline constexpr int32_t kDBHeaderCryptoHeaderOffset = 26;
inline constexpr int32_t kDBHeaderCryptoRandomDataOffset = 26;
inline constexpr int32_t kDBHeaderCryptoCRCOffset = 282;
inline constexpr int32_t kDBHeaderCryptoAlgorithmOffset = 286;
inline constexpr int32_t kDBHeaderCryptoModeOffset = 287;
inline constexpr int32_t kDBHeaderCryptoPasswordFlagOffset = 288;
inline constexpr int32_t kDBHeaderCryptoReservedOffset = 289;
inline constexpr int32_t kDBHeaderCryptoReservedSize = 5;
// LastObjectID: the first four of the crypto header's reserved bytes, which no cipher covers.
inline constexpr int32_t kDBHeaderLastObjectIDOffset = 289;

// The u16 lock-area length N after the header, and its value in every file the engine creates.
inline constexpr int32_t kDBLockAreaLengthSize = 2;
inline constexpr uint16_t kDBDefaultLockAreaLength = 2;
// Absolute file offsets of the two lock bytes (HeaderSize + 2 + 0 and + 1, without H).
inline constexpr int64_t kDBLockAreaStart = kDBHeaderSize + kDBLockAreaLengthSize;
inline constexpr int64_t kDBFreeSpaceLockOffset = kDBLockAreaStart;
inline constexpr int64_t kDBTableListLockOffset = kDBLockAreaStart + 1;

// The version written into new headers, and the window of versions a header may carry.
inline constexpr double VLMDiskFormatVersion = 4.2;
inline constexpr double kDBMinVersion = 1.299999;
inline constexpr double kDBMaxVersion = 100.00001;

// The database header as the engine holds it (one field per row of the table above).
struct TVLMDBHeader {
  std::array<char, 4> Signature = VLMDiskSignature;
  uint16_t HeaderSize = kDBHeaderSize;
  double Version = VLMDiskFormatVersion;
  uint16_t PageSize = 0;
  uint16_t ExtentPageCount = 0;
  uint32_t PageCount = 0;
  uint32_t ChangeCounter = 0;
  TVLMCryptoHeader CryptoHeader{};  // all zero: craNone

  // The header's 294 bytes as the table above lays them out.
  std::array<uint8_t, kDBHeaderSize> Encode() const;
  // The header held by 294 bytes (any bytes: nothing is checked).
  static TVLMDBHeader Decode(const uint8_t* bytes);

  bool HasSignature() const { return Signature == VLMDiskSignature; }
  // True when kDBMinVersion <= Version <= kDBMaxVersion (the open's window, both ends in).
  bool IsVersionAccepted() const;
  // The signature as text, for messages (each byte as it is; a zero byte as "\0" would cut
  // the message, so it shows as '?').
  std::string SignatureText() const;
};

// The header's LastObjectID (kept in CryptoHeader.Reserved[0..3], little-endian).
uint32_t VLMGetLastObjectID(const TVLMDBHeader& header);
void VLMSetLastObjectID(TVLMDBHeader& header, uint32_t value);

// True when the 294 bytes are a header the header search accepts: the signature "VMS2" and
// kDBMinVersion <= Version < kDBMaxVersion (the upper end excluded, as the search has it).
bool VLMIsDBHeaderBytesValid(const uint8_t* bytes);

// Where the parts of a database file lie, from the offset H of its header and the header's
// sizes. Every offset is checked: one beyond the int64 range raises.
struct TVLMDBFileLayout {
  int64_t HeaderOffset = 0;  // H
  uint16_t HeaderSize = kDBHeaderSize;
  uint16_t LockAreaLength = kDBDefaultLockAreaLength;  // N
  uint16_t PageSize = 0;

  // H + HeaderSize: where the lock-area length is stored.
  int64_t LockAreaLengthOffset() const;
  // H + HeaderSize + 2 + N: the start of page 0.
  int64_t PageAreaStart() const;
  // HeaderSize + 2: the absolute offset of the first lock byte (H not added).
  int64_t LockAreaStart() const { return int64_t{HeaderSize} + kDBLockAreaLengthSize; }
  // PageAreaStart + pageNo x PageSize. Failure: EVLMException kInvalidPageOffsetPageNoCode for a
  // negative page number (-1 included), EVLMException kPageOffsetOverflowCode when the offset
  // leaves the int64 range.
  int64_t PageOffset(int64_t pageNo) const {
    // Asked for every page read and every lock byte: a page number of 31 bits times a 16-bit
    // page size stays below 2^47, so on a header offset of 0 .. 2^48 - 1 the sum cannot leave
    // the int64 range and needs no checked steps. Anything else takes the checked way.
    if (static_cast<uint64_t>(pageNo) <= uint64_t{INT32_MAX} &&
        static_cast<uint64_t>(HeaderOffset) < (uint64_t{1} << 48))
      return HeaderOffset + HeaderSize + kDBLockAreaLengthSize + LockAreaLength +
             pageNo * PageSize;
    return CheckedPageOffset(pageNo);
  }
  // The file size that holds exactly `pageCount` pages.
  int64_t FileSizeFor(int64_t pageCount) const { return PageOffset(pageCount); }

 private:
  // PageOffset with every step checked.
  int64_t CheckedPageOffset(int64_t pageNo) const;
};

inline constexpr int32_t kInvalidPageOffsetPageNoCode = 10471;
inline constexpr int32_t kPageOffsetOverflowCode = 10472;

// The name of a page type (the u16 at byte 8 of a page header): "PageTypeIDUnknown" ..
// "VLMPageTypeIDTableMostUpdated". Failure: EVLMException kUnknownPageTypeCode,
// "Unknown Page Type: (%d)", for a type above 15.
std::string PageTypeToStr(uint16_t pageType);
inline constexpr int32_t kUnknownPageTypeCode = 30382;
