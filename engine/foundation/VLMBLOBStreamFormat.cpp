#include "engine/foundation/VLMBLOBStreamFormat.h"

#include "platform/ByteOrder.h"

TVLMBLOBDescriptorBytes BLOBDescriptorToBytes(const TVLMBLOBDescriptor& Descriptor) {
  TVLMBLOBDescriptorBytes bytes{};
  uint8_t* const p = bytes.data();
  StoreLE32(p + kBLOBDescriptorBlockSizeOffset, Descriptor.BlockSize);
  StoreLEInt64(p + kBLOBDescriptorBlockCountOffset, Descriptor.BlockCount);
  StoreLEInt64(p + kBLOBDescriptorUncompressedSizeOffset, Descriptor.UncompressedSize);
  StoreLEInt64(p + kBLOBDescriptorStartPositionOffset, Descriptor.StartPosition);
  p[kBLOBDescriptorAlgorithmOffset] = static_cast<uint8_t>(Descriptor.CompressionAlgorithm);
  p[kBLOBDescriptorLevelOffset] = Descriptor.CompressionLevel;
  p[kBLOBDescriptorReservedOffset] = Descriptor.Reserved[0];
  p[kBLOBDescriptorReservedOffset + 1] = Descriptor.Reserved[1];
  return bytes;
}

TVLMBLOBDescriptor BLOBDescriptorFromBytes(const TVLMBLOBDescriptorBytes& Bytes) {
  const uint8_t* const p = Bytes.data();
  TVLMBLOBDescriptor d;
  d.BlockSize = LoadLE32(p + kBLOBDescriptorBlockSizeOffset);
  d.BlockCount = LoadLEInt64(p + kBLOBDescriptorBlockCountOffset);
  d.UncompressedSize = LoadLEInt64(p + kBLOBDescriptorUncompressedSizeOffset);
  d.StartPosition = LoadLEInt64(p + kBLOBDescriptorStartPositionOffset);
  d.CompressionAlgorithm = static_cast<TVLMCompressionAlgorithm>(p[kBLOBDescriptorAlgorithmOffset]);
  d.CompressionLevel = p[kBLOBDescriptorLevelOffset];
  d.Reserved = {p[kBLOBDescriptorReservedOffset], p[kBLOBDescriptorReservedOffset + 1]};
  return d;
}

TVLMCompressedBlockHeaderBytes BlockHeaderToBytes(const TVLMCompressedStreamBlockHeader& Header) {
  TVLMCompressedBlockHeaderBytes bytes{};
  uint8_t* const p = bytes.data();
  StoreLE32(p + kBlockHeaderCompressedSizeOffset, Header.CompressedSize);
  StoreLE32(p + kBlockHeaderUncompressedSizeOffset, Header.UncompressedSize);
  StoreLE32(p + kBlockHeaderChecksumOffset, Header.Checksum);
  StoreLEInt64(p + kBlockHeaderBlockLengthOffset, Header.BlockLength);
  return bytes;
}

TVLMCompressedStreamBlockHeader BlockHeaderFromBytes(const TVLMCompressedBlockHeaderBytes& Bytes) {
  const uint8_t* const p = Bytes.data();
  TVLMCompressedStreamBlockHeader h;
  h.CompressedSize = LoadLE32(p + kBlockHeaderCompressedSizeOffset);
  h.UncompressedSize = LoadLE32(p + kBlockHeaderUncompressedSizeOffset);
  h.Checksum = LoadLE32(p + kBlockHeaderChecksumOffset);
  h.BlockLength = LoadLEInt64(p + kBlockHeaderBlockLengthOffset);
  return h;
}

uint32_t GetBLOBBlockSizeByLevel(uint8_t Level) {
  if (Level == 0) return kVLMBLOBBlockSizeLevel0;
  if (Level <= 3) return kVLMBLOBBlockSizeLevel1To3;
  if (Level <= 6) return kVLMBLOBBlockSizeLevel4To6;
  return kVLMBLOBBlockSizeLevel7To9;
}
