/*
 * Encodes value descriptors, and reads and edits the item map at the end of a shared value page.
 * Loading the whole map and finding one item go through WalkDataItemsMap, which checks Count and
 * each Size before it hands on an entry. VLMFindDataItemsAppendPoint makes the same checks in its
 * own loop, and VLMPlaceDataItems makes them without raising, stopping at the first failure. The
 * writers change the map in place without checks, so they need a map that fits.
 */
#include "engine/disk/VLMValueDescriptor.h"

#include <cstring>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"

// Writes the 20 bytes, little-endian, at the offsets Decode reads them from.
void TVLMPartialTemporaryBLOBDescriptor::Encode(uint8_t* bytes) const {
  StoreLE32(bytes + kValueDescriptorBlobTagOffset, BlobTag);
  StoreLEInt64(bytes + kValueDescriptorDataSizeOffset, DataSize);
  StoreLEInt64(bytes + kValueDescriptorCompressedSizeOffset, CompressedSize);
}

namespace {

// The map's Count, checked: countErrorCode for 0, kValueDamagedCode when the map cannot fit.
int32_t CheckedItemCount(int32_t countErrorCode, const uint8_t* data, int32_t pageDataSize,
                         int32_t pageNo) {
  const int32_t countOffset = pageDataSize - kDataItemCountSize;
  // Count is the u16 in the last two bytes. Its bound is the number of entries that fit below it,
  // for example 24 for a 100-byte data area.
  const int32_t count = LoadLE16(data + countOffset);
  if (count == 0) throw EVLMException(countErrorCode, ErrorLInvalidItemCount, count);
  VLMCheckStored(count, 1, (pageDataSize - kDataItemCountSize) / kDataItemSize, kValueDamagedCode,
                 "item count", {pageNo, countOffset});
  return count;
}

// Checks the item map (as VLMLoadDataItemsMap) and hands each item and its offset in the data
// area to `visit` in the map's order, until `visit` answers true.
template <class TVisit>
void WalkDataItemsMap(int32_t countErrorCode, const uint8_t* data, int32_t pageDataSize,
                      int32_t pageNo, TVisit&& visit) {
  const int32_t countOffset = pageDataSize - kDataItemCountSize;
  const int32_t count = CheckedItemCount(countErrorCode, data, pageDataSize, pageNo);
  const int32_t mapOffset = countOffset - kDataItemSize * count;
  int64_t end = 0;
  for (int32_t j = 0; j < count; ++j) {
    const uint8_t* entry = data + mapOffset + kDataItemSize * j;
    TVLMDataItem item;
    item.ItemNo = LoadLE16(entry + kDataItemItemNoOffset);
    item.Size = LoadLE16(entry + kDataItemSizeOffset);
    // Each Size must hold a descriptor and fit in the room left before the map, so values packed
    // from offset 0 never reach it. Example: with the map at 80 and earlier values ending at 60,
    // any Size above 20 is damage.
    VLMCheckStored(item.Size, kValueDescriptorSize, mapOffset - end, kValueDamagedCode,
                   "stored value size", {pageNo, mapOffset + kDataItemSize * j + kDataItemSizeOffset});
    // visit gets the value's start before its size is added; answering true stops the walk, and
    // later entries go unchecked.
    if (visit(item, static_cast<int32_t>(end))) return;
    end += item.Size;
  }
}

}  // namespace

std::vector<TVLMDataItem> VLMLoadDataItemsMap(int32_t countErrorCode, const uint8_t* data,
                                             int32_t pageDataSize, int32_t pageNo) {
  std::vector<TVLMDataItem> items;
  VLMLoadDataItemsMap(countErrorCode, data, pageDataSize, pageNo, items);
  return items;
}

void VLMLoadDataItemsMap(int32_t countErrorCode, const uint8_t* data, int32_t pageDataSize,
                         int32_t pageNo, std::vector<TVLMDataItem>& items) {
  // Entries keep map order, duplicate item numbers included.
  items.clear();
  WalkDataItemsMap(countErrorCode, data, pageDataSize, pageNo,
                   [&items](const TVLMDataItem& item, int32_t) {
                     items.push_back(item);
                     return false;
                   });
}

bool VLMFindDataItem(int32_t countErrorCode, const uint8_t* data, int32_t pageDataSize,
                     int32_t pageNo, uint16_t itemNo, TVLMDataItem& item, int32_t& offset) {
  bool found = false;
  WalkDataItemsMap(countErrorCode, data, pageDataSize, pageNo,
                   [&](const TVLMDataItem& each, int32_t at) {
                     // The first entry with the number wins.
                     if (each.ItemNo != itemNo) return false;
                     item = each;
                     offset = at;
                     found = true;
                     return true;
                   });
  return found;
}

TVLMDataItemsAppendPoint VLMFindDataItemsAppendPoint(int32_t countErrorCode, const uint8_t* data,
                                                     int32_t pageDataSize, int32_t pageNo,
                                                     std::vector<uint8_t>& used) {
  const int32_t countOffset = pageDataSize - kDataItemCountSize;
  const int32_t count = CheckedItemCount(countErrorCode, data, pageDataSize, pageNo);
  const int32_t mapOffset = countOffset - kDataItemSize * count;
  const uint8_t* map = data + mapOffset;
  int32_t end = 0;
  bool numberedInOrder = true;
  for (int32_t j = 0; j < count; ++j) {
    const uint8_t* entry = map + kDataItemSize * j;
    const int32_t size = LoadLE16(entry + kDataItemSizeOffset);
    // Each Size is bounded by mapOffset, so end cannot overflow.
    if (size < kValueDescriptorSize || size > mapOffset - end)
      VLMRaiseDamaged(kValueDamagedCode, "stored value size", size,
                      {pageNo, mapOffset + kDataItemSize * j + kDataItemSizeOffset});
    // When the entries are numbered 0 .. Count - 1 in map order, Count itself is the lowest free
    // number and no scratch is needed.
    numberedInOrder = numberedInOrder && LoadLE16(entry + kDataItemItemNoOffset) == j;
    end += size;
  }
  TVLMDataItemsAppendPoint point{count, end, static_cast<uint16_t>(count)};
  if (numberedInOrder) return point;
  // Count + 1 slots hold at most Count numbers, and numbers above Count are not marked, so a free
  // slot at or below Count exists and the search ends. Example: numbers 0, 2 and 5 with Count 3
  // mark slots 0 and 2, giving 1.
  used.assign(static_cast<size_t>(count) + 1, 0);
  for (int32_t j = 0; j < count; ++j) {
    const uint16_t itemNo = LoadLE16(map + kDataItemSize * j + kDataItemItemNoOffset);
    if (itemNo <= count) used[itemNo] = 1;
  }
  uint16_t itemNo = 0;
  while (used[itemNo] != 0) ++itemNo;
  point.FreeItemNo = itemNo;
  return point;
}

void VLMPlaceDataItems(const uint8_t* data, int32_t pageDataSize,
                       std::vector<TVLMDataItemPlace>& places) {
  places.clear();
  const int32_t countOffset = pageDataSize - kDataItemCountSize;
  // Never raises: a bad Count leaves places empty, and the first bad entry ends the walk with the
  // places found so far.
  const int32_t count = LoadLE16(data + countOffset);
  // A number is at most the most entries a map can hold: each is the lowest one free when its
  // value was stored, and the map held fewer entries than that then. After deletes the numbers
  // left run past the Count.
  const int32_t limit = countOffset / kDataItemSize;
  if (count < 1 || count > limit) return;
  places.resize(static_cast<size_t>(count));
  const int32_t mapOffset = countOffset - kDataItemSize * count;
  int64_t end = 0;
  for (int32_t j = 0; j < count; ++j) {
    const uint8_t* entry = data + mapOffset + kDataItemSize * j;
    const uint16_t itemNo = LoadLE16(entry + kDataItemItemNoOffset);
    const uint16_t size = LoadLE16(entry + kDataItemSizeOffset);
    if (size < kValueDescriptorSize || size > mapOffset - end) return;
    if (itemNo < limit) {
      if (itemNo >= places.size()) places.resize(size_t{itemNo} + 1);
      // A stored Size is at least 20, so Size 0 marks a number not yet placed; later entries with
      // the same number are left out.
      if (places[itemNo].Size == 0)
        places[itemNo] = TVLMDataItemPlace{static_cast<int32_t>(end), size};
    }
    end += size;
  }
}

void VLMSaveDataItemsMap(uint8_t* data, int32_t pageDataSize, const std::vector<TVLMDataItem>& items) {
  const int32_t count = static_cast<int32_t>(items.size());
  const int32_t countOffset = pageDataSize - kDataItemCountSize;
  const int32_t mapOffset = countOffset - kDataItemSize * count;
  // Entries are written upward from the map's lowest slot, and Count is written last.
  for (int32_t j = 0; j < count; ++j) {
    uint8_t* entry = data + mapOffset + kDataItemSize * j;
    StoreLE16(entry + kDataItemItemNoOffset, items[static_cast<size_t>(j)].ItemNo);
    StoreLE16(entry + kDataItemSizeOffset, items[static_cast<size_t>(j)].Size);
  }
  StoreLE16(data + countOffset, static_cast<uint16_t>(count));
}

void VLMAppendDataItem(uint8_t* data, int32_t pageDataSize, int32_t count, const TVLMDataItem& item) {
  const int32_t countOffset = pageDataSize - kDataItemCountSize;
  const int32_t mapOffset = countOffset - kDataItemSize * count;
  // Every entry moves down one slot into the free space below the map, and the new entry takes the
  // top slot just under Count, last in map order. Example: with count 2, the entries at
  // countOffset - 8 move to countOffset - 12.
  std::memmove(data + mapOffset - kDataItemSize, data + mapOffset,
               static_cast<size_t>(kDataItemSize) * static_cast<size_t>(count));
  uint8_t* entry = data + countOffset - kDataItemSize;
  StoreLE16(entry + kDataItemItemNoOffset, item.ItemNo);
  StoreLE16(entry + kDataItemSizeOffset, item.Size);
  StoreLE16(data + countOffset, static_cast<uint16_t>(count + 1));
}

void VLMRemoveDataItem(uint8_t* data, int32_t pageDataSize, int32_t count, int32_t index) {
  const int32_t countOffset = pageDataSize - kDataItemCountSize;
  const int32_t mapOffset = countOffset - kDataItemSize * count;
  // The entries before index move up one slot, over entry index, and the lowest old slot falls
  // outside the shorter map. Example: with count 3 and index 1, entry 0 takes entry 1's slot and
  // entry 2 stays.
  std::memmove(data + mapOffset + kDataItemSize, data + mapOffset,
               static_cast<size_t>(kDataItemSize) * static_cast<size_t>(index));
  StoreLE16(data + countOffset, static_cast<uint16_t>(count - 1));
}

int32_t VLMSharedPageFree(const std::vector<TVLMDataItem>& items, int32_t pageDataSize) {
  // The result is negative when the items do not fit. Example: three 30-byte items in a 200-byte
  // area leave 200 - 2 - 12 - 90 = 96.
  int32_t used = kDataItemCountSize + kDataItemSize * static_cast<int32_t>(items.size());
  for (const TVLMDataItem& item : items) used += item.Size;
  return pageDataSize - used;
}
