/*
 * Works out how rows of one size are placed on a row page, and reads and writes the page's slot
 * bitmap, where a set bit marks a free slot.
 */
#include "engine/disk/VLMRowPage.h"

#include <bit>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"

TVLMRowLayout VLMRowLayoutFor(int32_t diskRecordSize, int32_t pageDataSize) {
  TVLMRowLayout layout;
  // With D = 4000, rows of 2000 bytes exceed 1999 and are large.
  if (diskRecordSize > (pageDataSize - 1) / 2) {
    layout.LargeRecords = true;
    return layout;
  }
  // With D = 4000 and 100-byte rows, n starts at 40, but 5 bitmap bytes plus 4000 overflow the
  // page; 39 fits in 5 + 3900 = 3905 bytes.
  int64_t n = diskRecordSize > 0 ? pageDataSize / diskRecordSize : 0;
  while (n > 0 && (n + 7) / 8 + n * diskRecordSize > pageDataSize) --n;
  // A size of 0 or less leaves n at 0 and raises here.
  if (n < 2)
    throw EVLMException(kRecordsPerPageCode, ErrorLCannotCalculateRecordsPerPage, n, diskRecordSize,
                        pageDataSize);
  layout.RecordsPerPage = static_cast<int32_t>(n);
  layout.BitmapSize = static_cast<int32_t>((n + 7) / 8);
  return layout;
}

void VLMSetRowSlotFree(uint8_t* data, int32_t slot, bool free) {
  const auto bit = static_cast<uint8_t>(1u << (slot % 8));
  data[slot / 8] = static_cast<uint8_t>(free ? data[slot / 8] | bit : data[slot / 8] & ~bit);
}

int32_t VLMFirstUsedRowSlot(const uint8_t* data, int32_t from, int32_t count) {
  for (int32_t s = from < 0 ? 0 : from; s < count; ++s) {
    if (!VLMIsRowSlotFree(data, s)) return s;
  }
  return -1;
}

int32_t VLMLastUsedRowSlot(const uint8_t* data, int32_t from) {
  for (int32_t s = from; s >= 0; --s) {
    if (!VLMIsRowSlotFree(data, s)) return s;
  }
  return -1;
}

int32_t VLMFirstFreeRowSlot(const uint8_t* data, int32_t count) {
  // Eight bytes at a time, then a byte at a time (a 0 is as many used slots as it has bits),
  // reading the bitmap's (count + 7) / 8 bytes alone.
  const int64_t bytes = (int64_t{count} + 7) / 8;
  int64_t byte = 0;
  int64_t slot = -1;
  for (; byte + 8 <= bytes; byte += 8) {
    // A non-zero word holds a free slot; loaded little-endian, its lowest set bit is the lowest
    // slot.
    if (const uint64_t word = LoadLE64(data + byte); word != 0) {
      slot = byte * 8 + std::countr_zero(word);
      break;
    }
  }
  for (; slot < 0 && byte < bytes; ++byte) {
    if (data[byte] != 0) slot = byte * 8 + std::countr_zero(static_cast<unsigned>(data[byte]));
  }
  // Bits past count in the bitmap's last byte may be set, so a slot at or beyond count answers -1.
  return slot >= 0 && slot < count ? static_cast<int32_t>(slot) : -1;
}

int32_t VLMUsedRowSlotCount(const uint8_t* data, int32_t count) {
  int32_t used = 0;
  for (int32_t s = 0; s < count; ++s) used += VLMIsRowSlotFree(data, s) ? 0 : 1;
  return used;
}
