/*
 * Converts BLOB descriptors and block headers to and from their fixed-size little-endian byte
 * arrays, one field at a time at the offsets the header defines. Each ToBytes/FromBytes pair
 * mirrors the other, so a value written and read back compares equal. Nothing is validated here.
 * The level-to-block-size lookup is used when a descriptor's block size is 0.
 */
#include "engine/foundation/VLMBLOBStreamFormat.h"

#include "platform/ByteOrder.h"

TVLMBLOBDescriptorBytes BLOBDescriptorToBytes(const TVLMBLOBDescriptor& descriptor) {
  // The fields written below (4+8+8+8+1+1+2 bytes) cover all 32 bytes.
  TVLMBLOBDescriptorBytes bytes{};
  uint8_t* const p = bytes.data();
  StoreLE32(p + kBLOBDescriptorBlockSizeOffset, descriptor.BlockSize);
  StoreLEInt64(p + kBLOBDescriptorBlockCountOffset, descriptor.BlockCount);
  StoreLEInt64(p + kBLOBDescriptorUncompressedSizeOffset, descriptor.UncompressedSize);
  StoreLEInt64(p + kBLOBDescriptorStartPositionOffset, descriptor.StartPosition);
  // The algorithm is kept as a single byte, so only the enum's low byte is stored.
  p[kBLOBDescriptorAlgorithmOffset] = static_cast<uint8_t>(descriptor.CompressionAlgorithm);
  p[kBLOBDescriptorLevelOffset] = descriptor.CompressionLevel;
  // The reserved bytes are copied through, so a descriptor that is read and then written again
  // keeps them unchanged.
  p[kBLOBDescriptorReservedOffset] = descriptor.Reserved[0];
  p[kBLOBDescriptorReservedOffset + 1] = descriptor.Reserved[1];
  return bytes;
}

TVLMBLOBDescriptor BLOBDescriptorFromBytes(const TVLMBLOBDescriptorBytes& bytes) {
  const uint8_t* const p = bytes.data();
  TVLMBLOBDescriptor d;
  d.BlockSize = LoadLE32(p + kBLOBDescriptorBlockSizeOffset);
  d.BlockCount = LoadLEInt64(p + kBLOBDescriptorBlockCountOffset);
  d.UncompressedSize = LoadLEInt64(p + kBLOBDescriptorUncompressedSizeOffset);
  d.StartPosition = LoadLEInt64(p + kBLOBDescriptorStartPositionOffset);
  // Any byte value becomes an enum value here without a check; an unknown algorithm is left for
  // the stream to reject.
  d.CompressionAlgorithm = static_cast<TVLMCompressionAlgorithm>(p[kBLOBDescriptorAlgorithmOffset]);
  d.CompressionLevel = p[kBLOBDescriptorLevelOffset];
  d.Reserved = {p[kBLOBDescriptorReservedOffset], p[kBLOBDescriptorReservedOffset + 1]};
  return d;
}

TVLMCompressedBlockHeaderBytes BlockHeaderToBytes(const TVLMCompressedStreamBlockHeader& header) {
  TVLMCompressedBlockHeaderBytes bytes{};
  uint8_t* const p = bytes.data();
  StoreLE32(p + kBlockHeaderCompressedSizeOffset, header.CompressedSize);
  StoreLE32(p + kBlockHeaderUncompressedSizeOffset, header.UncompressedSize);
  StoreLE32(p + kBlockHeaderChecksumOffset, header.Checksum);
  // The header fields (4+4+4+8 bytes) fill all 20 bytes.
  StoreLEInt64(p + kBlockHeaderBlockLengthOffset, header.BlockLength);
  return bytes;
}

TVLMCompressedStreamBlockHeader BlockHeaderFromBytes(const TVLMCompressedBlockHeaderBytes& bytes) {
  const uint8_t* const p = bytes.data();
  TVLMCompressedStreamBlockHeader h;
  h.CompressedSize = LoadLE32(p + kBlockHeaderCompressedSizeOffset);
  h.UncompressedSize = LoadLE32(p + kBlockHeaderUncompressedSizeOffset);
  h.Checksum = LoadLE32(p + kBlockHeaderChecksumOffset);
  h.BlockLength = LoadLEInt64(p + kBlockHeaderBlockLengthOffset);
  return h;
}

// The thresholds are checked in order. For example, level 5 fails the first two tests and returns
// 1048576, and level 12 falls through to the last size, 1572864.
uint32_t GetBLOBBlockSizeByLevel(uint8_t level) {
  if (level == 0) return kVLMBLOBBlockSizeLevel0;
  if (level <= 3) return kVLMBLOBBlockSizeLevel1To3;
  if (level <= 6) return kVLMBLOBBlockSizeLevel4To6;
  return kVLMBLOBBlockSizeLevel7To9;
}
