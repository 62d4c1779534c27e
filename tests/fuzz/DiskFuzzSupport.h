// Shared pieces of the disk storage's fuzz targets: the check that aborts, one step whose
// engine errors drop the session's page changes, and byte patches applied to a set of pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "platform/ByteOrder.h"
#include "platform/Classes.h"

namespace disk_fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Runs one step as `session`; the engine's and the class library's errors are what damaged
// pages may raise, and a failed step's page changes are dropped. The cache stays sound.
template <class F>
void Step(TVLMDiskPageManager& manager, int32_t session, F step) {
  try {
    step();
    manager.ApplyChanges(session);
  } catch (const Exception&) {
    manager.CancelChanges(session);
  }
  Check(manager.CheckInvariants());
}

// Applies the input as patches to `pages` (whole pages, headers included) and commits them:
// each 3-byte record is a u16 little-endian index into the pages taken as one region (modulo
// its size) and the byte to write there.
inline void ApplyBytePatches(TVLMDiskPageManager& manager, const std::vector<int32_t>& pages,
                             const uint8_t* data, size_t size) {
  const size_t pageSize = manager.PageSize();
  const size_t region = pages.size() * pageSize;
  for (size_t at = 0; at + 3 <= size && region > 0; at += 3) {
    const size_t index = LoadLE16(data + at) % region;
    TVLMPage* page = manager.GetPage(9, pages[index / pageSize]);
    page->GetPageHeader()[index % pageSize] = data[at + 2];
    page->IsDirty = true;
    manager.PutPage(page);
  }
  manager.ApplyChanges(9);
}

}  // namespace disk_fuzz
