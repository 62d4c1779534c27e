// The stored form of varchar and BLOB values of a disk table: the 20-byte value descriptor in
// front of every stored value, and the item map at the end of a shared value page.
//
// Value descriptor TVLMPartialTemporaryBLOBDescriptor (little-endian):
//
//   offset | size | field          | meaning
//   -------+------+----------------+-------------------------------------------------------------
//    0     | 4    | BlobTag        | 0xFFFFFFFF for a varchar value; for a BLOB value bytes 0-3 of
//          |      |                | the 12-byte header of its memory block (VLMBLOBValues.h)
//    4     | 8    | DataSize       | varchar: its length in bytes, terminator included, before
//          |      |                | compression; BLOB: bytes 4-11 of that header
//   12     | 8    | CompressedSize | the number of stored bytes that follow the descriptor
//
// Shared value page (page type 10), data area of D bytes:
//
//   offset              | size      | content
//   --------------------+-----------+----------------------------------------------------------
//    0                  | sum Size  | the stored values (descriptor + bytes), packed in item-map
//                       |           | order: entry j's value starts at the sum of the Sizes of
//                       |           | entries 0 .. j-1
//    ...                | free      |
//    D - 2 - 4 x Count  | 4 x Count | the item map, entry 0 lowest; each entry TVLMDataItem:
//                       |           |   +0 u16 ItemNo (the value's item number on the page)
//                       |           |   +2 u16 Size (descriptor included)
//    D - 2              | 2         | u16 Count
//
// Loading an item map checks it before it is used: Count <= (D - 2) / 4, every Size at least 20
// (a descriptor), and the values end before the map; otherwise kValueDamagedCode (VLMDamage.h),
// or the caller's code for a Count of 0.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

inline constexpr int32_t kValueDescriptorSize = 20;
inline constexpr int32_t kValueDescriptorBlobTagOffset = 0;
inline constexpr int32_t kValueDescriptorDataSizeOffset = 4;
inline constexpr int32_t kValueDescriptorCompressedSizeOffset = 12;
inline constexpr uint32_t kVarcharBlobTag = 0xFFFFFFFF;

inline constexpr int32_t kDataItemSize = 4;
inline constexpr int32_t kDataItemItemNoOffset = 0;
inline constexpr int32_t kDataItemSizeOffset = 2;
inline constexpr int32_t kDataItemCountSize = 2;

// Damaged value pages and descriptors (the bound checks that have no message of their own).
inline constexpr int32_t kValueDamagedCode = 10507;

struct TVLMPartialTemporaryBLOBDescriptor {
  uint32_t BlobTag = kVarcharBlobTag;
  int64_t DataSize = 0;
  int64_t CompressedSize = 0;

  void Encode(uint8_t* bytes) const;
  // Inline: every value read decodes one.
  static TVLMPartialTemporaryBLOBDescriptor Decode(const uint8_t* bytes) {
    TVLMPartialTemporaryBLOBDescriptor descriptor;
    descriptor.BlobTag = LoadLE32(bytes + kValueDescriptorBlobTagOffset);
    descriptor.DataSize = LoadLEInt64(bytes + kValueDescriptorDataSizeOffset);
    descriptor.CompressedSize = LoadLEInt64(bytes + kValueDescriptorCompressedSizeOffset);
    return descriptor;
  }
};

struct TVLMDataItem {
  uint16_t ItemNo = 0;
  uint16_t Size = 0;
  bool operator==(const TVLMDataItem&) const = default;
};

// The item map of a shared value page's data area (D bytes, pageNo for messages). A Count of 0
// raises countErrorCode ("Invalid item count - ItemCount = %d"); the checks above raise
// kValueDamagedCode.
std::vector<TVLMDataItem> VLMLoadDataItemsMap(int32_t countErrorCode, const uint8_t* data,
                                             int32_t pageDataSize, int32_t pageNo);
// The same into `items` (its storage reused).
void VLMLoadDataItemsMap(int32_t countErrorCode, const uint8_t* data, int32_t pageDataSize,
                         int32_t pageNo, std::vector<TVLMDataItem>& items);
// The item `itemNo` of the map and the offset of its bytes in the data area, without copying the
// map: false when the map has no such item. The map's items up to it are checked as above (the
// same errors).
bool VLMFindDataItem(int32_t countErrorCode, const uint8_t* data, int32_t pageDataSize,
                     int32_t pageNo, uint16_t itemNo, TVLMDataItem& item, int32_t& offset);
// Where a value is appended to a shared value page: the number of entries of its map, the end
// of its values (the sum of the Sizes) and the lowest item number no entry uses (at most the
// count), read from the map as stored without copying it. The map is checked as
// VLMLoadDataItemsMap checks it, with the same errors in the same order.
struct TVLMDataItemsAppendPoint {
  int32_t Count = 0;
  int32_t End = 0;
  uint16_t FreeItemNo = 0;
};
// `used` is scratch (its storage reused), needed only when the item numbers are not 0 .. Count - 1
// in map order.
TVLMDataItemsAppendPoint VLMFindDataItemsAppendPoint(int32_t countErrorCode, const uint8_t* data,
                                                     int32_t pageDataSize, int32_t pageNo,
                                                     std::vector<uint8_t>& used);
// Where item maps are read many times: the offset and size of item numbers' entries.
struct TVLMDataItemPlace {
  int32_t Offset = 0;
  uint16_t Size = 0;  // 0: no entry
};
// The places of a map's items, indexed by item number, as VLMFindDataItem finds them: the first
// entry of each number, over the entries from the first on while each passes VLMFindDataItem's
// checks (and the Count its checks). Numbers past what a map can hold ((D - 2) / 4 and above),
// and those whose first entry lies after an entry that fails, are left out (Size 0):
// VLMFindDataItem answers or reports the damage for them. `places` is reused (as many entries as
// the highest number placed + 1, at least Count).
void VLMPlaceDataItems(const uint8_t* data, int32_t pageDataSize,
                       std::vector<TVLMDataItemPlace>& places);
// Writes the map and its Count. Requires: the map fits (4 x count + 2 <= D).
void VLMSaveDataItemsMap(uint8_t* data, int32_t pageDataSize, const std::vector<TVLMDataItem>& items);
// Appends `item` to a map of `count` entries as stored (the map grows down by one entry, the
// entries keep their order), as VLMSaveDataItemsMap of the entries and the item would. Requires:
// the longer map fits.
void VLMAppendDataItem(uint8_t* data, int32_t pageDataSize, int32_t count, const TVLMDataItem& item);
// Removes entry `index` from a map of `count` entries as stored (the entries before it move up
// by one entry, those after it stay, Count goes down), as VLMSaveDataItemsMap of the other
// entries would. Requires: 0 <= index < count, and the map as stored fits.
void VLMRemoveDataItem(uint8_t* data, int32_t pageDataSize, int32_t count, int32_t index);
// The free bytes of a page holding `items`: D - 2 - 4 x count - the sum of the Sizes.
int32_t VLMSharedPageFree(const std::vector<TVLMDataItem>& items, int32_t pageDataSize);
