/*
 * Reads and writes a page header held in a raw byte buffer, each field at a fixed offset, with
 * multi-byte fields stored little-endian through the byte-order helpers. VLMInitPageHeader fills
 * the first 32 bytes, and each getter or setter then touches one field without any bounds check.
 */
#include "engine/core/VLMPageHeader.h"

#include <cstring>

#include "platform/ByteOrder.h"

void VLMInitPageHeader(uint8_t* header) {
  std::memcpy(header + kPageHeaderSignatureOffset, VLMPageSignature.data(),
              VLMPageSignature.size());
  StoreLE32(header + kPageHeaderReserved1Offset, 0);
  StoreLE16(header + kPageHeaderPageTypeOffset, PageTypeIDUnknown);
  StoreLEInt32(header + kPageHeaderNextPageNoOffset, -1);
  StoreLE32(header + kPageHeaderReserved2Offset, 0);
  std::memset(header + kPageHeaderReserved3Offset, 0, 4);
  StoreLEInt32(header + kPageHeaderOwnerObjectIDOffset, -1);
  StoreLEInt32(header + kPageHeaderReserved4Offset, -1);
  StoreLE16(header + kPageHeaderReserved5Offset, 0);
}

bool VLMHasPageSignature(const uint8_t* header) {
  // Only the four signature bytes are compared, so a true answer says nothing about the other
  // fields.
  return std::memcmp(header + kPageHeaderSignatureOffset, VLMPageSignature.data(),
                     VLMPageSignature.size()) == 0;
}

uint16_t VLMGetPageType(const uint8_t* header) {
  return LoadLE16(header + kPageHeaderPageTypeOffset);
}

void VLMSetPageType(uint8_t* header, uint16_t pageType) {
  StoreLE16(header + kPageHeaderPageTypeOffset, pageType);
}

int32_t VLMGetNextPageNo(const uint8_t* header) {
  return LoadLEInt32(header + kPageHeaderNextPageNoOffset);
}

void VLMSetNextPageNo(uint8_t* header, int32_t pageNo) {
  StoreLEInt32(header + kPageHeaderNextPageNoOffset, pageNo);
}

int32_t VLMGetPageOwnerObjectID(const uint8_t* header) {
  return LoadLEInt32(header + kPageHeaderOwnerObjectIDOffset);
}

void VLMSetPageOwnerObjectID(uint8_t* header, int32_t objectID) {
  StoreLEInt32(header + kPageHeaderOwnerObjectIDOffset, objectID);
}

std::string_view VLMPageTypeName(uint16_t pageType) {
  // With VLMPageTypeCount 16, type 15 is the last named one, and 16 or 65535 read from disk gets
  // the empty view.
  if (pageType >= VLMPageTypeCount) return {};
  return VLMPageTypeNames[pageType];
}
