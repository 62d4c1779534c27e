// The 40-byte header at the start of every page of the database file, and the page types.
//
// Pages of the in-memory and temporary page stores carry no header (their page-header size is
// 0); the disk storage writes this header on every page it allocates and reads the type, the
// chain link and the owner back from it.
//
// Page header (little-endian, written and read only through the helpers below):
//
//   offset | size | field                         | value written by VLMInitPageHeader
//   -------+------+-------------------------------+-----------------------------------------
//    0     | 4    | signature, ASCII "VMSP"       | "VMSP"
//    4     | 4    | u32 reserved                  | 0 (the disk store clears it on allocation)
//    8     | 2    | u16 page type (TVLMPageType)  | 0 (PageTypeIDUnknown)
//   10     | 4    | i32 next page in a chain      | -1 (end of chain)
//   14     | 4    | u32 reserved                  | 0
//   18     | 4    | four reserved bytes           | 0, 0, 0, 0
//   22     | 4    | i32 owner object (table) ID   | -1 (none)
//   26     | 4    | i32 reserved                  | -1
//   30     | 2    | u16 reserved                  | 0
//   32     | 8    | not initialised               | untouched
//
// Bytes read from a file are untrusted: VLMGetPageType returns the stored number as it is, and
// callers check it against VLMPageTypeCount before indexing VLMPageTypeNames.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/foundation/VLMDefaults.h"

inline constexpr int32_t VLMPageHeaderSize = 40;

inline constexpr int32_t kPageHeaderSignatureOffset = 0;
inline constexpr int32_t kPageHeaderReserved1Offset = 4;
inline constexpr int32_t kPageHeaderPageTypeOffset = 8;
inline constexpr int32_t kPageHeaderNextPageNoOffset = 10;
inline constexpr int32_t kPageHeaderReserved2Offset = 14;
inline constexpr int32_t kPageHeaderReserved3Offset = 18;
inline constexpr int32_t kPageHeaderOwnerObjectIDOffset = 22;
inline constexpr int32_t kPageHeaderReserved4Offset = 26;
inline constexpr int32_t kPageHeaderReserved5Offset = 30;
// Bytes from here to VLMPageHeaderSize are left as the buffer held them.
inline constexpr int32_t kPageHeaderInitialisedSize = 32;

inline constexpr std::array<char, 4> VLMPageSignature{'V', 'M', 'S', 'P'};

// The page types (u16 at kPageHeaderPageTypeOffset); VLMPageTypeNames (VLMDefaults.h) holds
// their printed names, indexed by the type.
enum TVLMPageType : uint16_t {
  PageTypeIDUnknown = 0,
  PageTypeIDEmpty = 1,
  PageTypeIDGAM = 2,
  PageTypeIDSGAM = 3,
  PageTypeIDPFS = 4,
  PageTypeIDFileSystemDirectory = 5,
  PageTypeIDActiveSessionList = 6,
  PageTypeIDTableList = 7,
  PageTypeIDTablePFSMap = 8,
  PageTypeIDTableLocks = 9,
  PageTypeIDTableDataSmall = 10,
  PageTypeIDTableDataLarge = 11,
  PageTypeIDTableRows = 12,
  PageTypeIDTablePFS = 13,
  VLMPageTypeIDTableMetadata = 14,
  VLMPageTypeIDTableMostUpdated = 15,
};
static_assert(VLMPageTypeIDTableMostUpdated + 1 == VLMPageTypeCount);

// Writes bytes 0 to 31 of the header as in the table above.
// Requires: `header` points to at least VLMPageHeaderSize bytes.
void VLMInitPageHeader(uint8_t* header);

// Field accessors. Requires: `header` points to at least VLMPageHeaderSize bytes.
bool VLMHasPageSignature(const uint8_t* header);
uint16_t VLMGetPageType(const uint8_t* header);
void VLMSetPageType(uint8_t* header, uint16_t pageType);
int32_t VLMGetNextPageNo(const uint8_t* header);
void VLMSetNextPageNo(uint8_t* header, int32_t pageNo);
int32_t VLMGetPageOwnerObjectID(const uint8_t* header);
void VLMSetPageOwnerObjectID(uint8_t* header, int32_t objectID);

// The printed name of a page type; "" for a number outside 0 .. VLMPageTypeCount - 1.
std::string_view VLMPageTypeName(uint16_t pageType);
