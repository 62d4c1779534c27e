// Fuzz target: the free-space manager over damaged bitmaps.
//
// Input: byte 0 picks the pages per extent (4, 8 or 16), byte 1 the page count (3 to 513) of a
// database of 48-byte pages (64 pages per PFS page) whose pages are all in use. Then, for every
// bitmap page below the page count in turn, 9 bytes replace it: a page type (kept when above
// 15) and the 8 bitmap bytes. The rest are operations, one byte each (at most 64): a request, a
// free of the page named by the next two bytes, or a count with the bitmap check.
// Checks: no crash, no hang, nothing but engine errors; a page handed out lies below the page
// count and is never a bitmap page.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMFreeSpaceBitmaps.h"
#include "engine/disk/VLMFreeSpaceCheck.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"

namespace {

constexpr int32_t kPageSize = 48;
constexpr int64_t kBitsPerPage = (kPageSize - 40) * 8;

bool IsBitmapPage(int64_t pageNo, int64_t interval) {
  return pageNo % kBitsPerPage == 0 || pageNo % interval == 1 || pageNo % interval == 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t extent = data[0] % 3 == 0 ? 4 : data[0] % 3 == 1 ? 8 : 16;
  const int64_t interval = kBitsPerPage * extent;
  const int32_t pageCount = 3 + data[1] * 2;
  size_t at = 2;
  TMemoryFileSystem files;
  TVLMDiskPageManager manager(TVLMLockParams{1, 0}, files);
  manager.CreateAndOpenDatabase("fuzz.vdb", kPageSize, static_cast<uint16_t>(extent));
  files.Find("fuzz.vdb")->MaxSize = int64_t{1} << 20;
  try {
    while (manager.GetPageCount() < pageCount) manager.DirectAddPage();
  } catch (const EVLMException&) {
    std::abort();  // undamaged bitmaps
  }
  uint8_t page[kPageSize];
  for (int64_t pageNo = 0; pageNo < manager.GetPageCount() && at + 9 <= size; ++pageNo) {
    if (!IsBitmapPage(pageNo, interval)) continue;
    manager.ReadPageRegion(page, static_cast<int32_t>(pageNo), -40, kPageSize);
    if (data[at] <= 15) StoreLE16(page + 8, data[at]);
    std::memcpy(page + 40, data + at + 1, 8);
    manager.WritePageRegion(page, static_cast<int32_t>(pageNo), -40, kPageSize);
    at += 9;
  }
  for (int32_t op = 0; op < 64 && at < size; ++op) {
    const uint8_t code = data[at++];
    try {
      switch (code % 3) {
        case 0: {
          const int32_t pageNo = manager.FreeSpaceManager()->GetPage(-1);
          if (pageNo < 0 || pageNo >= manager.GetPageCount() || IsBitmapPage(pageNo, interval))
            std::abort();
          break;
        }
        case 1: {
          const int32_t pageNo = at + 2 <= size ? LoadLE16(data + at) : 0;
          at += 2;
          manager.FreeSpaceManager()->FreePage(pageNo);
          break;
        }
        default:
          manager.GetFreePageCount();
          VLMCheckFreeSpaceBitmaps(manager, [](int32_t p) { return p % 3 != 0; });
          break;
      }
    } catch (const EVLMException&) {
      // Damaged bitmaps raise the engine's error.
    }
  }
  return 0;
}
