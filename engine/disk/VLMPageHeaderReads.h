// Inline reads of the two page-header fields that every row and value read checks: the page
// type and the owner table's ID (layout in VLMPageHeader.h). The same values as VLMGetPageType
// and VLMGetPageOwnerObjectID, without their calls: a scan row checks its row page and each of
// its value pages.
#pragma once

#include <cstdint>

#include "engine/core/VLMPageHeader.h"
#include "platform/ByteOrder.h"

// Requires: `header` points to at least VLMPageHeaderSize bytes.
inline uint16_t VLMStoredPageType(const uint8_t* header) {
  return LoadLE16(header + kPageHeaderPageTypeOffset);
}
inline int32_t VLMStoredPageOwner(const uint8_t* header) {
  return LoadLEInt32(header + kPageHeaderOwnerObjectIDOffset);
}
