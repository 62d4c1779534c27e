// TVLMCompressedBLOBStream: a BLOB value as a stream of its uncompressed bytes, stored inside
// another ("raw") stream as a chain of independently compressed blocks (stored forms in
// VLMBLOBStreamFormat.h). Bytes are read at any position and written by appending. A BLOB with
// algorithm acaNone is passed through to the raw stream unchanged.
//
// Ownership: the raw stream is not owned and must outlive this stream. The descriptor is copied;
// the owner reads the working copy back after writing (Descriptor(): block size, block count and
// uncompressed size) and stores it.
//
// Two kinds, fixed at construction by the descriptor's algorithm:
//   - pass-through (acaNone): the BLOB's bytes lie at StartPosition of the raw stream as they
//     are; Read, Write, Seek and SetSize act on the raw stream there (Write anywhere, also
//     before the end). No block headers.
//   - compressed (any other value): the block headers are read once when the stream opens and
//     kept in memory; Read decompresses every block it touches (blocks are not cached); Write
//     only appends: the last block, when partial, is decompressed, filled up and rewritten in
//     place, then whole new blocks follow it. A write at a position before the end writes
//     nothing and returns 0. Seeking costs no I/O; a position past the end is allowed, and a
//     write there first fills the gap with zero bytes. SetSize grows with zero bytes and
//     shrinks by cutting the chain (a cut inside a block rewrites that block as the new last).
//
// A chain read from the raw stream is input, not trusted. Opening checks every header: block
// length = 20 + compressed size (10083), compressed data within the raw stream's bytes (10082),
// uncompressed size = block size for every block but the last and 1 to block size for the last
// (10088), and the headers' total = the descriptor's uncompressed size (10088, "UncompSize" being
// the descriptor's size). Reading a block caps its decompression at the header's size, so damaged
// data never produces more than the block size. A descriptor block size of 0 means the size by
// level for an existing BLOB as for a new one; a block size above the int32 range raises
// ERangeError.
//
// TolerateShortRaw: a raw stream that ends before the chain does is accepted; the chain is cut
// before the first block whose header or data is incomplete (the descriptor's block count and
// uncompressed size become those of the complete blocks). Pass-through: the raw stream may hold
// fewer bytes than the descriptor's size, and a read then returns what is there.
//
// Failures (EVLMException, texts of VLMConst.h; the raw stream is left where the failure
// happened):
//   10103  the raw stream cannot be set to the start position (also a negative start)
//   10079  pass-through: the raw stream is not at the start position after seeking
//   10081  pass-through: "Stream size = %d too small. Should be at least = %d" (not tolerated)
//   10080  compressed: the raw position is not the start position when reading the headers
//   10082  "Stream size = %d too small. Should be at least = %d": a header or its data passes the
//          raw stream's end (not tolerated)
//   10083  "Cannot set stream position to %d. Position = %d, Size = %d": a block length that is
//          not 20 + compressed size, or the next header cannot be reached
//   10086  "Cannot read from stream. Position = %d, ...": a block's data cannot be read
//   10087  "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d": the front end
//          failed, also for data that would decode to more than the header says
//   10088  "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d": a block decoded to
//          another size than its header says, or a header's size is wrong (above)
//   10089  "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d"
//   10090  pass-through: the raw stream cannot be positioned for a read, or a read comes short
//          (not tolerated): "Cannot read from stream. ReadSize = %d"
//   10085  "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d"
//   10091 / 10092  after filling a gap before a write: position / size not as asked
//   10097  a short write while growing with SetSize
//   10098  "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d"
//   10099 / 10100 / 10101  writing a block: seek to its header / short header / short data
//   10102  the raw stream cannot be set to the append position (pass-through: to the write
//          position)
//   10093 / 10094  shrinking inside a block: the raw stream's size after the cut / its position
//   10095 / 10096  shrinking inside a block: "Error writing to stream" (header / data)
// The compression front end's own exceptions (zlib, bzip2, PPM level) pass through, and so do
// the memory manager's and the raw stream's.
//
// Threads: no operation takes the lock; Lock/Unlock serve callers that share the stream.
#pragma once

#include <cstdint>

#include "engine/foundation/VLMBLOBStreamFormat.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMContainersBlocks.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStreams.h"

class TVLMCompressedBLOBStream : public TVLMStream {
 public:
  // Opens the BLOB that Descriptor describes in RawStream, or a new empty one (NewBLOB; then a
  // block size of 0 becomes the size by level, and the descriptor's block count and size become
  // 0). The raw stream is positioned at the start; an existing chain's headers are read.
  // Failure: as listed above (10103, 10079, 10081, 10080, 10082, 10083, 10088, ERangeError).
  TVLMCompressedBLOBStream(TStream& RawStream, const TVLMBLOBDescriptor& Descriptor,
                           bool TolerateShortRaw, bool NewBLOB);
  ~TVLMCompressedBLOBStream() override = default;

  // Reads up to Count bytes at the position and advances; 0 at or past the end or for Count < 1.
  int32_t Read(void* Buffer, int32_t Count) override;
  // Compressed: appends Count bytes when the position is at or past the end (a gap is filled
  // with zeros first) and returns Count; returns 0 and writes nothing when the position is
  // before the end or Count < 1. Pass-through: writes the raw stream at the position and returns
  // what it wrote. The working descriptor is refreshed in every case.
  // After a failure the stream holds the bytes of the blocks completed before it.
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Moves the position; a target below 0 gives 0. No I/O when compressed.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  // Grows with zero bytes or shrinks (below 0: 0); a position past the new size moves to it.
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override { return FUncompressedSize; }

  // The raw stream's whole size.
  int64_t GetCompressedSize();
  // (1 - compressed bytes of all blocks / uncompressed size) x 100; 0 for pass-through and for
  // an empty BLOB.
  double GetCompressionRate();

  // The working descriptor: block size, block count and uncompressed size are kept current.
  const TVLMBLOBDescriptor& Descriptor() const { return FDescriptor; }
  TVLMCompressionAlgorithm CompressionAlgorithm() const { return FAlgorithm; }
  uint8_t CompressionLevel() const { return FLevel; }
  bool TolerateShortRaw() const { return FTolerateShortRaw; }
  int64_t Position() const { return FPosition; }
  // The block headers with the raw position of each header (empty for pass-through).
  const TVLMCompressedStreamBlockHeadersArray& BlockHeaders() const { return FBlockHeaders; }

  // True when the fields agree with each other and with the headers: every block but the last
  // full, the last holding 1 to block size bytes, their total the size, each header after the
  // previous block, lengths = 20 + compressed size, the descriptor current (for tests).
  bool CheckInvariants() const;

 private:
  uint32_t ChainBlockSize() const { return FDescriptor.BlockSize; }
  bool Compressed() const { return FAlgorithm != acaNone; }
  int64_t AppendPosition() const;
  void RefreshDescriptor();

  void LoadHeaders();
  // The uncompressed bytes of block Index (Header.UncompressedSize of them), checked.
  TVLMHeapBuffer LoadBlock(int64_t Index);
  // Header (without BlockLength) and compressed bytes for Count bytes at Data.
  TVLMHeapBuffer PrepareBufferForWriting(const uint8_t* Data, int32_t Count,
                                         TVLMCompressedStreamBlockHeader& Header);
  // Compresses Count bytes and writes header and data at HeaderPosition; returns the header.
  TVLMCompressedStreamBlockHeader InternalWriteBlock(int64_t HeaderPosition, const uint8_t* Data,
                                                     int32_t Count);
  int32_t AppendToLastBlock(const uint8_t* Data, int32_t Count);
  void AppendBlocks(const uint8_t* Data, int32_t Count);
  void InternalWriteBeyondEOF();
  void InternalIncreaseSize(int64_t NewSize);
  void InternalDecreaseSize(int64_t NewSize);
  void InternalSeek(int64_t Position);

  int32_t PassThroughRead(void* Buffer, int32_t Count);
  int32_t PassThroughWrite(const void* Buffer, int32_t Count);

  bool FTolerateShortRaw;
  TVLMCompressedStreamBlockHeadersArray FBlockHeaders;
  int64_t FUncompressedSize = 0;
  int64_t FCompressedSize = 0;  // the headers' compressed sizes, summed
  int64_t FStartPosition;
  int64_t FCurrentBlock = 0;
  int64_t FPosition = 0;
  uint8_t FLevel;
  TVLMCompressionAlgorithm FAlgorithm;
  double FCompressionRate = 0;
  TStream& FRawStream;
  TVLMBLOBDescriptor FDescriptor;
};
