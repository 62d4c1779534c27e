/*
 * Converts the database file header to and from its fixed byte layout and works out where each
 * area lies in the file. Integers are stored little-endian at fixed offsets and the version as the
 * bit pattern of a double, so the bytes do not depend on the host's byte order. The last object ID
 * has no field of its own and lives in the first four bytes of the crypto reserved area.
 * TVLMDBFileLayout chains header, lock-area length, lock area and pages, with every sum checked
 * for overflow.
 */
#include "engine/disk/VLMDBHeader.h"

#include <bit>
#include <cstring>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"

std::array<uint8_t, kDBHeaderSize> TVLMDBHeader::Encode() const {
  // Zero-filled, so gaps between fields are written as zeros.
  std::array<uint8_t, kDBHeaderSize> bytes{};
  uint8_t* p = bytes.data();
  std::memcpy(p + kDBHeaderSignatureOffset, Signature.data(), Signature.size());
  StoreLE16(p + kDBHeaderHeaderSizeOffset, HeaderSize);
  StoreLE64(p + kDBHeaderVersionOffset, std::bit_cast<uint64_t>(Version));
  StoreLE16(p + kDBHeaderPageSizeOffset, PageSize);
  StoreLE16(p + kDBHeaderExtentPageCountOffset, ExtentPageCount);
  StoreLE32(p + kDBHeaderPageCountOffset, PageCount);
  StoreLE32(p + kDBHeaderChangeCounterOffset, ChangeCounter);
  std::memcpy(p + kDBHeaderCryptoRandomDataOffset, CryptoHeader.RandomData,
              kVLMCryptoHeaderRandomBytes);
  StoreLE32(p + kDBHeaderCryptoCRCOffset, CryptoHeader.CRC);
  p[kDBHeaderCryptoAlgorithmOffset] = static_cast<uint8_t>(CryptoHeader.CryptoAlgorithm);
  p[kDBHeaderCryptoModeOffset] = static_cast<uint8_t>(CryptoHeader.CryptoMode);
  p[kDBHeaderCryptoPasswordFlagOffset] = CryptoHeader.PasswordFlag;
  std::memcpy(p + kDBHeaderCryptoReservedOffset, CryptoHeader.Reserved, kDBHeaderCryptoReservedSize);
  return bytes;
}

// p must point at kDBHeaderSize readable bytes; no field is checked here.
TVLMDBHeader TVLMDBHeader::Decode(const uint8_t* p) {
  TVLMDBHeader header;
  std::memcpy(header.Signature.data(), p + kDBHeaderSignatureOffset, header.Signature.size());
  header.HeaderSize = LoadLE16(p + kDBHeaderHeaderSizeOffset);
  header.Version = std::bit_cast<double>(LoadLE64(p + kDBHeaderVersionOffset));
  header.PageSize = LoadLE16(p + kDBHeaderPageSizeOffset);
  header.ExtentPageCount = LoadLE16(p + kDBHeaderExtentPageCountOffset);
  header.PageCount = LoadLE32(p + kDBHeaderPageCountOffset);
  header.ChangeCounter = LoadLE32(p + kDBHeaderChangeCounterOffset);
  std::memcpy(header.CryptoHeader.RandomData, p + kDBHeaderCryptoRandomDataOffset,
              kVLMCryptoHeaderRandomBytes);
  header.CryptoHeader.CRC = LoadLE32(p + kDBHeaderCryptoCRCOffset);
  header.CryptoHeader.CryptoAlgorithm =
      static_cast<TVLMCryptoAlgorithm>(p[kDBHeaderCryptoAlgorithmOffset]);
  header.CryptoHeader.CryptoMode = static_cast<TVLMCryptoMode>(p[kDBHeaderCryptoModeOffset]);
  header.CryptoHeader.PasswordFlag = p[kDBHeaderCryptoPasswordFlagOffset];
  std::memcpy(header.CryptoHeader.Reserved, p + kDBHeaderCryptoReservedOffset,
              kDBHeaderCryptoReservedSize);
  return header;
}

uint32_t VLMGetLastObjectID(const TVLMDBHeader& header) {
  // Shares its bytes with Reserved, so Encode and Decode carry it with no extra step.
  static_assert(kDBHeaderLastObjectIDOffset == kDBHeaderCryptoReservedOffset);
  return LoadLE32(header.CryptoHeader.Reserved);
}

void VLMSetLastObjectID(TVLMDBHeader& header, uint32_t value) {
  StoreLE32(header.CryptoHeader.Reserved, value);
}

bool TVLMDBHeader::IsVersionAccepted() const {
  return kDBMinVersion <= Version && Version <= kDBMaxVersion;
}

std::string TVLMDBHeader::SignatureText() const {
  std::string text(Signature.begin(), Signature.end());
  // NUL bytes become '?', so the signature still shows as text.
  for (char& c : text)
    if (c == '\0') c = '?';
  return text;
}

bool VLMIsDBHeaderBytesValid(const uint8_t* bytes) {
  if (std::memcmp(bytes + kDBHeaderSignatureOffset, VLMDiskSignature.data(),
                  VLMDiskSignature.size()) != 0)
    return false;
  const double version = std::bit_cast<double>(LoadLE64(bytes + kDBHeaderVersionOffset));
  // Accepts versions from kDBMinVersion up to but not including kDBMaxVersion.
  return kDBMinVersion <= version && version < kDBMaxVersion;
}

int64_t TVLMDBFileLayout::LockAreaLengthOffset() const {
  return CheckedAdd<int64_t>(HeaderOffset, HeaderSize);
}

// With HeaderOffset 0, HeaderSize 512, a 4-byte length field and LockAreaLength 1024, pages start
// at 1540, and page 3 of 4096 bytes lies at 1540 + 12288 = 13828.
int64_t TVLMDBFileLayout::PageAreaStart() const {
  return CheckedAdd<int64_t>(LockAreaLengthOffset(),
                             int64_t{kDBLockAreaLengthSize} + LockAreaLength);
}

int64_t TVLMDBFileLayout::CheckedPageOffset(int64_t pageNo) const {
  if (pageNo < 0) throw EVLMException(kInvalidPageOffsetPageNoCode, ErrorLInvalidPageNo, pageNo);
  try {
    return CheckedAdd<int64_t>(PageAreaStart(), CheckedMul<int64_t>(pageNo, PageSize));
  } catch (const EIntOverflow&) {
    throw EVLMException(kPageOffsetOverflowCode, ErrorLInvalidPageNo, pageNo);
  }
}

std::string PageTypeToStr(uint16_t pageType) {
  if (pageType >= VLMPageTypeCount)
    throw EVLMException(kUnknownPageTypeCode, ErrorGUnknownPageType, pageType);
  return std::string(VLMPageTypeNames[pageType]);
}
