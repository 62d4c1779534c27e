// The stored forms of compressed BLOBs: the 32-byte BLOB descriptor and the 20-byte block header
// of the block chain. Both are little-endian, byte by byte as the tables say (no struct is
// copied to or from the bytes); the converters below are the only code that reads or writes
// them.
//
// TVLMBLOBDescriptor, the BLOB's reference kept by its owner (record managers, disk storage):
//   offset | size | field
//   -------+------+--------------------------------------------------------------
//    0     | 4    | BlockSize (u32): uncompressed bytes per block; 0 = by level
//    4     | 8    | BlockCount (int64): blocks in the chain
//   12     | 8    | UncompressedSize (int64): the BLOB's size in bytes
//   20     | 8    | StartPosition (int64): where the chain starts in the raw stream
//   28     | 1    | CompressionAlgorithm (TVLMCompressionAlgorithm)
//   29     | 1    | CompressionLevel (0 to 9)
//   30     | 2    | Reserved: not used, kept as read (0 when new)
//
// Block chain in the raw stream, starting at StartPosition; the blocks lie back to back, each a
// 20-byte header (TVLMCompressedStreamBlockHeader) followed by its data:
//   offset | size            | field
//   -------+-----------------+---------------------------------------------------------
//    0     | 4               | CompressedSize (u32): bytes of compressed data after the header
//    4     | 4               | UncompressedSize (u32): bytes the block stands for
//    8     | 4               | Checksum (u32): CRC32 (seed 0) of the uncompressed bytes
//   12     | 8               | BlockLength (int64): 20 + CompressedSize; the next header
//          |                 | starts this many bytes after this one
//   20     | CompressedSize  | the block's bytes compressed with the BLOB's algorithm and level
// Every block but the last stands for exactly BlockSize bytes; the last for the rest (1 to
// BlockSize bytes). A block is always stored compressed, even when that makes it larger.
//
// The converters below only move bytes: they check nothing. The values are input when read;
// TVLMCompressedBLOBStream checks them when it opens a chain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMContainersBlocks.h"

inline constexpr int32_t kVLMBLOBDescriptorSize = 32;
inline constexpr int32_t kVLMCompressedBlockHeaderSize = 20;

// Field offsets of the descriptor (first table above).
inline constexpr size_t kBLOBDescriptorBlockSizeOffset = 0;
inline constexpr size_t kBLOBDescriptorBlockCountOffset = 4;
inline constexpr size_t kBLOBDescriptorUncompressedSizeOffset = 12;
inline constexpr size_t kBLOBDescriptorStartPositionOffset = 20;
inline constexpr size_t kBLOBDescriptorAlgorithmOffset = 28;
inline constexpr size_t kBLOBDescriptorLevelOffset = 29;
inline constexpr size_t kBLOBDescriptorReservedOffset = 30;

// Field offsets of the block header (second table above).
inline constexpr size_t kBlockHeaderCompressedSizeOffset = 0;
inline constexpr size_t kBlockHeaderUncompressedSizeOffset = 4;
inline constexpr size_t kBlockHeaderChecksumOffset = 8;
inline constexpr size_t kBlockHeaderBlockLengthOffset = 12;

// The block sizes a BLOB gets by its level when its descriptor says 0.
inline constexpr uint32_t kVLMBLOBBlockSizeLevel0 = 102400;
inline constexpr uint32_t kVLMBLOBBlockSizeLevel1To3 = 524288;
inline constexpr uint32_t kVLMBLOBBlockSizeLevel4To6 = 1048576;
inline constexpr uint32_t kVLMBLOBBlockSizeLevel7To9 = 1572864;

struct TVLMBLOBDescriptor {
  uint32_t BlockSize = 0;
  int64_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;
  TVLMCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionLevel = 0;
  std::array<uint8_t, 2> Reserved{};

  bool operator==(const TVLMBLOBDescriptor&) const = default;
};

using TVLMBLOBDescriptorBytes = std::array<uint8_t, kVLMBLOBDescriptorSize>;
using TVLMCompressedBlockHeaderBytes = std::array<uint8_t, kVLMCompressedBlockHeaderSize>;

TVLMBLOBDescriptorBytes BLOBDescriptorToBytes(const TVLMBLOBDescriptor& descriptor);
// Any byte value is taken as it is (the algorithm byte too).
TVLMBLOBDescriptor BLOBDescriptorFromBytes(const TVLMBLOBDescriptorBytes& bytes);

TVLMCompressedBlockHeaderBytes BlockHeaderToBytes(const TVLMCompressedStreamBlockHeader& header);
TVLMCompressedStreamBlockHeader BlockHeaderFromBytes(const TVLMCompressedBlockHeaderBytes& bytes);

// The block size for a descriptor block size of 0: level 0 -> 102400; 1 to 3 -> 524288; 4 to 6
// -> 1048576; 7 to 9 -> 1572864. A level above 9 (which no compressor accepts) gets the size of
// level 9, so that the stream still has a usable block size until compression refuses.
uint32_t GetBLOBBlockSizeByLevel(uint8_t level);
