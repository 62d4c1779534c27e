// TVLMCompressedStreamBlockHeadersArray: the block headers of a compressed BLOB stream with the
// raw-stream position of each header, in chain order. The BLOB stream reads and writes the
// headers (and owns their stored byte layout); this array only keeps them.
//
// The array follows the shared growth rule with 64-bit counts (AllocBy 10, DeAllocBy 10,
// MaxAllocBy 10000).
//
// Failures (EVLMException ErrorLInvalidItemNumber with the index and ItemCount):
//   11910 SetSize below 0; 11911 Header/Position/SetItem with an index outside the items.
#pragma once

#include <cstdint>
#include <vector>

// One block of the chain: CompressedSize bytes of compressed data follow the 20-byte stored
// header and stand for UncompressedSize bytes whose CRC32 (seed 0) is Checksum; the next
// header starts BlockLength (20 + CompressedSize) bytes after this one.
struct TVLMCompressedStreamBlockHeader {
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint32_t Checksum = 0;
  int64_t BlockLength = 0;
};

class TVLMCompressedStreamBlockHeadersArray {
 public:
  TVLMCompressedStreamBlockHeadersArray() = default;
  TVLMCompressedStreamBlockHeadersArray(const TVLMCompressedStreamBlockHeadersArray&) = delete;
  TVLMCompressedStreamBlockHeadersArray& operator=(const TVLMCompressedStreamBlockHeadersArray&) = delete;

  int64_t ItemCount() const { return FItemCount; }
  int64_t AllocatedItemCount() const { return static_cast<int64_t>(FHeaders.size()); }

  // The growth rule; items added by growth are zero until set.
  void SetSize(int64_t n);
  void AppendItem(const TVLMCompressedStreamBlockHeader& header, int64_t position);

  const TVLMCompressedStreamBlockHeader& Header(int64_t i) const;
  int64_t Position(int64_t i) const;
  void SetItem(int64_t i, const TVLMCompressedStreamBlockHeader& header, int64_t position);

  // The index of the block whose position is the greatest one not above `position`; -1 when
  // the array is empty or `position` lies before the first block.
  // Requires: positions ascend with the index.
  int64_t FindPosition(int64_t position) const;

 private:
  void CheckIndex(int64_t i) const;

  int64_t FAllocBy = 10;
  int64_t FDeAllocBy = 10;
  int64_t FMaxAllocBy = 10000;
  std::vector<TVLMCompressedStreamBlockHeader> FHeaders;
  std::vector<int64_t> FPositions;
  int64_t FItemCount = 0;
};
