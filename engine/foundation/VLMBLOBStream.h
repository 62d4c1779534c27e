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
// (10088), and the headers' total = the descriptor's uncompressed size (10088, naming the
// descriptor's size first). Reading a block asks the front end for exactly the header's size, so
// damaged data never produces more than the block size, nor passes with fewer bytes. A
// descriptor block size of 0 means the size by level for an existing BLOB as for a new one; a
// block size above the int32 range raises ERangeError.
//
// A failed append or growth (Write, SetSize to a larger size) puts the stream back as it was
// before the call: the same size, position and descriptor, and the same bytes in the raw stream
// from the chain's start to the old chain end, so the BLOB reads back unchanged in this object
// and when opened again from its descriptor. (It keeps the old last block's compressed bytes
// while it rewrites that block and writes them back after a failure; the raw stream is cut back
// to its old size when it can be, and bytes it keeps after the chain are not part of the BLOB.)
// When the old last block cannot be written back (the raw stream refuses that too), the stream
// drops that block, keeping the whole blocks before it, which were never written over: size,
// position and descriptor then stand for those blocks only and Damaged() is true, so the stream
// never claims bytes it cannot read. In every case the call's own exception passes through.
// A shrink (SetSize to a smaller size) that fails inside a block keeps the whole blocks before
// the cut.
//
// TolerateShortRaw: a raw stream that ends before the chain does is accepted; the chain is cut
// before the first block whose header or data is incomplete (the descriptor's block count and
// uncompressed size become those of the complete blocks). Pass-through: the raw stream may hold
// fewer bytes than the descriptor's size, and a read then returns what is there.
//
// Failures (EVLMException with these codes; the raw stream's position is left where the
// failure happened):
//   10103  the raw stream cannot be set to the start position (also a negative start)
//   10079  pass-through: the raw stream is not at the start position after seeking
//   10081  pass-through: the raw stream ends before start + size (not tolerated); the message
//          names the raw size and the size needed
//   10080  compressed: the raw position is not the start position when reading the headers
//   10082  a header or its data passes the raw stream's end (not tolerated); the message names
//          the raw size and the size needed
//   10083  a block length that is not 20 + compressed size, or the next header cannot be
//          reached; the message names the position asked for, the position and the raw size
//   10086  a block's data cannot be read (the message of SetStreamPosition/LoadDataFromStream)
//   10087  the front end failed to decompress a block: damaged data, or data that decodes to
//          another size than its header says (the message names algorithm, compressed size and
//          the header's size)
//   10088  a header's uncompressed size is wrong (above), or a block came back from the front end
//          with another size than its header's (the message names both sizes)
//   10089  a block's checksum differs from its header's (the message names both)
//   10090  pass-through: the raw stream cannot be positioned for a read, or a read comes short
//          (not tolerated); the message names the count asked for
//   10085  the front end failed to compress a block (the message names algorithm, level,
//          input size and output size)
//   10091 / 10092  after filling a gap before a write: position / size not as asked
//   10097  a short write while growing with SetSize
//   10098  a growth by 0 bytes or less reached InternalIncreaseSize (the message names the new
//          size, the size and the extension)
//   10099 / 10100 / 10101  writing a block: seek to its header / short header / short data
//   10102  the raw stream cannot be set to the append position (pass-through: to the write
//          position)
//   10093 / 10094  shrinking inside a block: the raw stream's size after the cut / its position
//   10095 / 10096  shrinking inside a block: a short write of the new last block's header / data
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
  // Failure (compressed): the stream is put back as it was before the call (see above; Damaged()
  // when the old last block could not be written back), then the exception passes through.
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Moves the position; a target below 0 gives 0. No I/O when compressed.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  // Grows with zero bytes or shrinks (below 0: 0); a position past the new size moves to it.
  // Failure: a growth is undone as a failed Write is; a shrink keeps the blocks before the cut.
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
  // True once a failed write could not put the old last block back: the stream (and its
  // descriptor) then hold only the blocks before that block. It stays true for the object's life.
  bool Damaged() const { return FDamaged; }
  // The block headers with the raw position of each header (empty for pass-through).
  const TVLMCompressedStreamBlockHeadersArray& BlockHeaders() const { return FBlockHeaders; }

  // True when the fields agree with each other and with the headers: every block but the last
  // full, the last holding 1 to block size bytes, their total the size, each header after the
  // previous block, lengths = 20 + compressed size, the descriptor current (for tests).
  bool CheckInvariants() const;

 private:
  // What a failing append needs to put the stream back (see Write). The old last block's
  // compressed bytes are kept once the append starts rewriting that block.
  struct TAppendUndo {
    int64_t BlockCount = 0;
    int64_t UncompressedSize = 0;
    int64_t Position = 0;
    int64_t CurrentBlock = 0;
    int64_t RawSize = 0;
    int64_t LastIndex = -1;  // the last block when it is partial (it will be rewritten), else -1
    int64_t LastPosition = 0;
    TVLMCompressedStreamBlockHeader LastHeader;
    TVLMMemPtr LastData;  // its compressed bytes, once read for the rewrite
  };

  uint32_t ChainBlockSize() const { return FDescriptor.BlockSize; }
  bool Compressed() const { return FAlgorithm != acaNone; }
  int64_t AppendPosition() const;
  void RefreshDescriptor();

  void LoadHeaders();
  // The compressed bytes of block index, read from the raw stream (10086).
  TVLMMemPtr ReadBlockData(int64_t index);
  // The uncompressed bytes of block index (Header.UncompressedSize of them) decoded from its
  // compressed bytes, checked (10087, 10088, 10089).
  TVLMHeapBuffer DecodeBlock(int64_t index, const uint8_t* compressed);
  TVLMHeapBuffer LoadBlock(int64_t index);
  // Header (without BlockLength) and compressed bytes for count bytes at data.
  TVLMHeapBuffer PrepareBufferForWriting(const uint8_t* data, int32_t count,
                                         TVLMCompressedStreamBlockHeader& header);
  // Compresses count bytes and writes header and data at headerPosition; returns the header.
  TVLMCompressedStreamBlockHeader InternalWriteBlock(int64_t headerPosition, const uint8_t* data,
                                                     int32_t count);

  // Appending. Write and the growth of SetSize run between BeginAppend and either EndAppend or,
  // after a failure, UndoAppend.
  void BeginAppend(TAppendUndo& undo);
  void EndAppend() { FUndo = nullptr; }
  void UndoAppend(TAppendUndo& undo);
  // Writes the old last block's header and bytes back unless the raw stream still holds them;
  // true when it holds them afterwards. Raises nothing.
  bool PutBackLastBlock(const TAppendUndo& undo);
  // True when the raw stream holds header and data at position. Raises nothing.
  bool RawHolds(int64_t position, const TVLMCompressedBlockHeaderBytes& header, const uint8_t* data,
                int32_t size);
  int32_t AppendBytes(const uint8_t* data, int32_t count);
  int32_t AppendToLastBlock(const uint8_t* data, int32_t count);
  void AppendBlocks(const uint8_t* data, int32_t count);
  void InternalWriteBeyondEOF();
  void InternalIncreaseSize(int64_t newSize);
  void InternalDecreaseSize(int64_t newSize);
  void InternalSeek(int64_t position);

  int32_t PassThroughRead(void* buffer, int32_t count);
  int32_t PassThroughWrite(const void* buffer, int32_t count);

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
  bool FDamaged = false;
  TAppendUndo* FUndo = nullptr;  // the append running now, if any
};
