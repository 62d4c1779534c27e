// Shared helpers of the free-space tests: a model of which page a request gets and of the bitmap
// pages a state must have, written from the bitmap layout (engine/disk/VLMFreeSpaceBitmaps.h)
// independently of the manager; raw access to the bitmap pages of a plain database file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskPageManager.h"
#include "engine/foundation/VLMCrypto.h"
#include "platform/ByteOrder.h"

namespace free_space_test {

// The pages of a database and the bitmap pages they call for.
//   Request: a complete last interval gets a new interval (PFS, GAM, SGAM and the page handed
//   out); a page count that is a multiple of B gets a new PFS page and the page after it;
//   otherwise the lowest free page below the page count, else the page at the end.
//   Release: the page is free; free pages at the end are cut off down to the last used page
//   (bitmap pages are always used, so the cut stops at them).
struct FreeSpaceModel {
  FreeSpaceModel(int32_t pageSize, int32_t extentPageCount)
      : B((int64_t{pageSize} - 40) * 8), E(extentPageCount), I(B * E), PageSize(pageSize) {}

  int64_t B, E, I;
  int32_t PageSize;
  int64_t PC = 3;
  std::vector<bool> Used{true, true, true};

  bool IsBitmapPage(int64_t p) const { return p % B == 0 || p % I == 1 || p % I == 2; }
  bool IsUsed(int64_t p) const { return p < PC && Used[static_cast<size_t>(p)]; }

  // All pages below pageCount in use except `freePages`.
  void SetState(int64_t pageCount, const std::vector<int64_t>& freePages = {}) {
    PC = pageCount;
    Used.assign(static_cast<size_t>(pageCount), true);
    for (const int64_t p : freePages) Used[static_cast<size_t>(p)] = false;
  }

  int64_t Request() {
    const int64_t base = PC;
    if (PC % I == 0) {
      Grow(4);
      return base + 3;
    }
    if (PC % B == 0) {
      Grow(2);
      return base + 1;
    }
    for (int64_t p = 0; p < PC; ++p)
      if (!Used[static_cast<size_t>(p)]) {
        Used[static_cast<size_t>(p)] = true;
        return p;
      }
    Grow(1);
    return base;
  }

  void Grow(int64_t count) {
    PC += count;
    Used.resize(static_cast<size_t>(PC), true);
  }

  void Release(int64_t p) {
    Used[static_cast<size_t>(p)] = false;
    while (!Used[static_cast<size_t>(PC - 1)]) --PC;
    Used.resize(static_cast<size_t>(PC));
  }

  int64_t FreeCount() const {
    int64_t n = 0;
    for (int64_t p = 0; p < PC; ++p) n += !Used[static_cast<size_t>(p)];
    return n;
  }

  // Every bitmap page below the page count, whole (page header and bitmap) as the layout has it.
  std::map<int64_t, std::vector<uint8_t>> BitmapPages() const {
    std::map<int64_t, std::vector<uint8_t>> pages;
    const auto setBit = [](std::vector<uint8_t>& page, int64_t bit) {
      page[static_cast<size_t>(40 + bit / 8)] |= static_cast<uint8_t>(1u << (bit % 8));
    };
    for (int64_t pfs = 0; pfs < PC; pfs += B) {
      auto& page = pages[pfs] = EmptyPage(4);
      for (int64_t b = 0; b < B && pfs + b < PC; ++b)
        if (Used[static_cast<size_t>(pfs + b)]) setBit(page, b);
    }
    for (int64_t k = 0; k * I < PC; ++k) {
      auto& gam = pages[k * I + 1] = EmptyPage(2);
      auto& sgam = pages[k * I + 2] = EmptyPage(3);
      for (int64_t x = 0; x < B; ++x) {
        int64_t used = 0;
        for (int64_t p = k * I + x * E; p < k * I + x * E + E; ++p) used += IsUsed(p);
        if (used > 0) setBit(gam, x);
        if (used == E) setBit(sgam, x);
      }
    }
    return pages;
  }

  // A bitmap page with an empty bitmap: "VMSP", zeros, the type, next page -1, owner -5.
  std::vector<uint8_t> EmptyPage(uint16_t type) const {
    std::vector<uint8_t> page(static_cast<size_t>(PageSize), 0);
    std::memcpy(page.data(), "VMSP", 4);
    StoreLE16(page.data() + 8, type);
    StoreLE32(page.data() + 10, 0xFFFFFFFFu);
    StoreLE32(page.data() + 22, static_cast<uint32_t>(-5));
    return page;
  }
};

// Whole bitmap page `pageNo` (its header and data) as it stands in a plain database; in an
// encrypted one the region read deciphers it once and this the second time.
inline std::vector<uint8_t> RawPage(TVLMDiskPageManager& manager, int64_t pageNo) {
  std::vector<uint8_t> page(manager.PageSize());
  manager.ReadPageRegion(page.data(), static_cast<int32_t>(pageNo), -40, manager.PageSize());
  if (manager.IsEncrypted()) VLMDecryptBuffer(manager.CryptoInfo(), page.data(), manager.PageSize());
  return page;
}

inline void WriteRawPage(TVLMDiskPageManager& manager, int64_t pageNo,
                         std::vector<uint8_t> page) {
  if (manager.IsEncrypted()) VLMEncryptBuffer(manager.CryptoInfo(), page.data(), manager.PageSize());
  manager.WritePageRegion(page.data(), static_cast<int32_t>(pageNo), -40, manager.PageSize());
}

// Puts the model's state into a database: its bitmap pages and page count (the file is set to
// that many pages; on a real file the pages in between stay sparse).
inline void WriteState(TVLMDiskPageManager& manager, const FreeSpaceModel& model) {
  for (const auto& [pageNo, page] : model.BitmapPages()) WriteRawPage(manager, pageNo, page);
  manager.SetPageCount(static_cast<int32_t>(model.PC - 1));
}

// Every bitmap page of the database equals the model's, and the page count too.
inline void ExpectState(TVLMDiskPageManager& manager, const FreeSpaceModel& model) {
  EXPECT_EQ(manager.GetPageCount(), model.PC);
  for (const auto& [pageNo, page] : model.BitmapPages()) {
    const std::vector<uint8_t> actual = RawPage(manager, pageNo);
    if (actual == page) continue;
    size_t at = 0;
    while (actual[at] == page[at]) ++at;
    ADD_FAILURE() << "bitmap page " << pageNo << " differs first at byte " << at << ": "
                  << int(actual[at]) << " instead of " << int(page[at]);
  }
}

}  // namespace free_space_test
