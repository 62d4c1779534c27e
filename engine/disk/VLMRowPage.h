// The pages that hold a disk table's rows (page type 12), and the row image.
//
// Row image (DiskRecordBufferSize bytes; the table's field definitions give the offsets):
//
//   bytes                          | content
//   -------------------------------+----------------------------------------------------------
//    0 .. F - 1, F = ceil(fields/8) | null flags: field i is bit i mod 8 of byte i div 8, least
//                                   | significant first; set = null
//    DiskOffset, DiskDataSize bytes | a fixed field: its bytes as in the record buffer; a varchar
//                                   | or BLOB field: the 6-byte record ID of its stored value
//                                   | (u32 page number, u16 item number); a null field's bytes
//                                   | are not written
//
// Small rows (DiskRecordBufferSize <= (D - 1) div 2): a page holds RecordsPerPage slots.
//
//   data-area bytes              | content
//   -----------------------------+-------------------------------------------------------------
//    0 .. B - 1                  | slot bitmap, B = ceil(RecordsPerPage / 8): slot s is bit
//                                | s mod 8 of byte s div 8, least significant first; set = free
//    B + s x DiskRecordBufferSize | the row in slot s, s = 0 .. RecordsPerPage - 1
//    the rest                    | unused
//
// The page's next page number is -1; its owner ID is the table ID; its count in the page maps
// (tptRowStart) is the number of used slots. A row's item number is its slot.
//
// Large rows: each row takes a chain of ceil(DiskRecordBufferSize / D) pages, page k holding
// bytes k x D onward of the image at 0; the first page is tptRowStart with count 1, the others
// tptRowContinue with count 0; next page numbers link them (the last -1). The row's record ID
// is (first page, 0).
#pragma once

#include <cstdint>

inline constexpr int32_t kRecordsPerPageCode = 10522;

struct TVLMRowLayout {
  bool LargeRecords = false;
  int32_t RecordsPerPage = 1;
  int32_t BitmapSize = 0;  // B; 0 for large rows
};

// The layout of rows of diskRecordSize bytes on pages of pageDataSize data bytes: large when
// diskRecordSize > (D - 1) div 2; else the most slots n with ceil(n / 8) + n x size <= D.
// Failure: 10522 when fewer than 2 slots fit (with the size 0 or below, too).
TVLMRowLayout VLMRowLayoutFor(int32_t diskRecordSize, int32_t pageDataSize);

// The slot bitmap at the start of a small-row page's data area (the look inline: every row read
// makes one).
inline bool VLMIsRowSlotFree(const uint8_t* data, int32_t slot) {
  return (data[slot / 8] >> (slot % 8)) & 1;
}
void VLMSetRowSlotFree(uint8_t* data, int32_t slot, bool free);
// The first used slot in from .. count - 1, the last used slot in 0 .. from; -1 for none.
int32_t VLMFirstUsedRowSlot(const uint8_t* data, int32_t from, int32_t count);
int32_t VLMLastUsedRowSlot(const uint8_t* data, int32_t from);
// The first free slot below count; -1 for none.
int32_t VLMFirstFreeRowSlot(const uint8_t* data, int32_t count);
// The used slots among 0 .. count - 1.
int32_t VLMUsedRowSlotCount(const uint8_t* data, int32_t count);
