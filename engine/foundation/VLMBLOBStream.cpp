/*
 * Presents a BLOB stored in a raw stream either as plain bytes at the start position or as a chain
 * of compressed blocks, each a header followed by its data. The constructor positions the raw
 * stream and chooses the block size; for a compressed BLOB, LoadHeaders then walks and checks
 * every header and keeps it with its raw position. FBlockHeaders, FUncompressedSize and the
 * working FDescriptor are shared state that RefreshDescriptor keeps in step. SetSize grows by
 * appending inside an undo scope and shrinks by cutting the chain, and CheckInvariants walks the
 * headers again to confirm the fields agree.
 */
#include "engine/foundation/VLMBLOBStream.h"

#include <limits>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"

namespace {

// For messages about positions read from damaged headers, which may lie anywhere.
int64_t SaturatedAdd(int64_t a, int64_t b) {
  // On overflow the result clamps toward the sign of b, so a start of max-5 plus a length of 10
  // reports the int64 maximum instead of wrapping.
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}

}  // namespace

TVLMCompressedBLOBStream::TVLMCompressedBLOBStream(TStream& RawStream,
                                                   const TVLMBLOBDescriptor& Descriptor,
                                                   bool TolerateShortRaw, bool NewBLOB)
    : FTolerateShortRaw(TolerateShortRaw),
      FStartPosition(Descriptor.StartPosition),
      FLevel(Descriptor.CompressionLevel),
      FAlgorithm(Descriptor.CompressionAlgorithm),
      FRawStream(RawStream),
      FDescriptor(Descriptor) {
  // A negative start is rejected before any seek, under the same code that a failed seek gives.
  if (FStartPosition < 0)
    throw EVLMException(10103, ErrorLCannotSetPosition, FStartPosition, FRawStream.GetPosition(),
                        FRawStream.GetSize());
  SetStreamPosition(FRawStream, FStartPosition, 10103);
  // A descriptor block size of 0 falls back to the size for the level; CheckedNarrow rejects a
  // value that does not fit int32.
  const uint32_t copyBlockSize =
      ChainBlockSize() != 0 ? ChainBlockSize() : GetBLOBBlockSizeByLevel(FLevel);
  SetBlockSize(CheckedNarrow<int32_t>(copyBlockSize));

  if (!Compressed()) {
    const int64_t position = FRawStream.GetPosition();
    if (position != FStartPosition)
      throw EVLMException(10079, ErrorLCannotSetPosition, FStartPosition, position,
                          FRawStream.GetSize());
    // A negative stored size is clamped to 0, and the clamped value is written back to the
    // descriptor below.
    FUncompressedSize = NewBLOB ? 0 : FDescriptor.UncompressedSize;
    if (FUncompressedSize < 0) FUncompressedSize = 0;
    if (!NewBLOB && !FTolerateShortRaw) {
      const int64_t rawSize = FRawStream.GetSize();
      // CheckedAdd guards the sum; for example, start 100 with size 50 needs a raw size of at
      // least 150.
      const int64_t needed = CheckedAdd(FStartPosition, FUncompressedSize);
      if (rawSize < needed) throw EVLMException(10081, ErrorLStreamSizeTooSmall, rawSize, needed);
    }
    FDescriptor.UncompressedSize = FUncompressedSize;
    return;
  }

  // Every later division by the block size relies on it being positive.
  FDescriptor.BlockSize = copyBlockSize;
  // With the block count at 0, LoadHeaders reads no headers and its total check compares 0 with 0.
  if (NewBLOB) {
    FDescriptor.BlockCount = 0;
    FDescriptor.UncompressedSize = 0;
  }
  LoadHeaders();
  FPosition = 0;
  FCurrentBlock = 0;
  // Under TolerateShortRaw this shrinks the descriptor's block count and size to those of the
  // complete blocks.
  RefreshDescriptor();
}

void TVLMCompressedBLOBStream::LoadHeaders() {
  // The totals are rebuilt only from the headers read in this call.
  FUncompressedSize = 0;
  FCompressedSize = 0;
  FBlockHeaders.SetSize(0);
  int64_t position = FRawStream.GetPosition();
  const int64_t rawSize = FRawStream.GetSize();
  if (position != FStartPosition)
    throw EVLMException(10080, ErrorLCannotSetPosition, FStartPosition, position, rawSize);

  const int64_t count = FDescriptor.BlockCount;
  bool cut = false;
  for (int64_t i = 0; i < count; ++i) {
    // For example, a header at 100 puts data at 120; a compressed size of 30 puts the next header
    // at 150 and requires a BlockLength of 50.
    const int64_t dataPosition = CheckedAdd<int64_t>(position, kVLMCompressedBlockHeaderSize);
    if (rawSize < dataPosition) {
      if (FTolerateShortRaw) {
        cut = true;
        break;
      }
      throw EVLMException(10082, ErrorLStreamSizeTooSmall, rawSize, dataPosition);
    }
    TVLMCompressedBlockHeaderBytes bytes;
    FRawStream.ReadBuffer(bytes.data(), kVLMCompressedBlockHeaderSize);
    const TVLMCompressedStreamBlockHeader header = BlockHeaderFromBytes(bytes);

    // The header is input: its length, its data and its size must fit the chain.
    const int64_t next = CheckedAdd<int64_t>(dataPosition, header.CompressedSize);
    // SaturatedAdd is used because BlockLength comes from a possibly damaged header and may
    // overflow.
    if (header.BlockLength != int64_t{kVLMCompressedBlockHeaderSize} + header.CompressedSize)
      throw EVLMException(10083, ErrorLCannotSetPosition,
                          SaturatedAdd(position, header.BlockLength), dataPosition, rawSize);
    if (rawSize < next) {
      if (FTolerateShortRaw) {
        cut = true;
        break;
      }
      throw EVLMException(10082, ErrorLStreamSizeTooSmall, rawSize, next);
    }
    // With a block size of 65536 and 100000 bytes, there are two blocks, holding 65536 and 34464
    // bytes.
    const bool last = i == count - 1;
    if (last ? header.UncompressedSize == 0 || header.UncompressedSize > ChainBlockSize()
             : header.UncompressedSize != ChainBlockSize())
      throw EVLMException(10088, ErrorLDecompressBufferFailedInvalidSize, ChainBlockSize(),
                          header.UncompressedSize);

    FUncompressedSize += header.UncompressedSize;
    FCompressedSize += header.CompressedSize;
    // The stored header position is what AppendPosition and CheckInvariants rely on.
    FBlockHeaders.AppendItem(header, position);
    // This seeks past the block's data without reading it.
    SetStreamPosition(FRawStream, next, 10083);
    position = next;
  }
  // After a cut, the total covers only the complete blocks, so it is not compared with the
  // descriptor.
  if (!cut && FUncompressedSize != FDescriptor.UncompressedSize)
    throw EVLMException(10088, ErrorLDecompressBufferFailedInvalidSize,
                        FDescriptor.UncompressedSize, FUncompressedSize);
}

int64_t TVLMCompressedBLOBStream::AppendPosition() const {
  const int64_t count = FBlockHeaders.ItemCount();
  if (count == 0) return FStartPosition;
  // The chain ends at the last header's position plus that block's length.
  return CheckedAdd(FBlockHeaders.Position(count - 1), FBlockHeaders.Header(count - 1).BlockLength);
}

void TVLMCompressedBLOBStream::RefreshDescriptor() {
  // Pass-through streams keep no headers, so their block count is left as it is.
  if (Compressed()) FDescriptor.BlockCount = FBlockHeaders.ItemCount();
  FDescriptor.UncompressedSize = FUncompressedSize;
  // This is called for its side effect of recomputing FCompressedSize and the rate.
  GetCompressionRate();
}

int64_t TVLMCompressedBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target = Offset;
  // For example, soEnd with an offset of -10 on a size of 100 gives 90.
  if (Origin == soCurrent)
    target = CheckedAdd(FPosition, Offset);
  else if (Origin == soEnd)
    target = CheckedAdd(FUncompressedSize, Offset);
  InternalSeek(target);
  return FPosition;
}

void TVLMCompressedBLOBStream::InternalSeek(int64_t position) {
  const int64_t target = position > 0 ? position : 0;
  if (Compressed()) {
    FPosition = target;
    return;
  }
  FRawStream.Seek(CheckedAdd(FStartPosition, target), soBeginning);
  // The position is read back from the raw stream rather than assumed from the target.
  FPosition = FRawStream.GetPosition() - FStartPosition;
}

void TVLMCompressedBLOBStream::SetSize(int64_t NewSize) {
  const int64_t n = NewSize > 0 ? NewSize : 0;
  if (!Compressed()) {
    FRawStream.SetSize(CheckedAdd(FStartPosition, n));
  } else if (n > FUncompressedSize) {
    // On any exception the undo record restores the state before rethrowing; EndAppend runs only
    // on success.
    TAppendUndo undo;
    BeginAppend(undo);
    try {
      InternalIncreaseSize(n);
    } catch (...) {
      UndoAppend(undo);
      throw;
    }
    EndAppend();
  } else if (n < FUncompressedSize) {
    InternalDecreaseSize(n);
  }
  // The size is set after every branch, pass-through included.
  FUncompressedSize = n;
  RefreshDescriptor();
  if (FPosition > n) FPosition = n;
}

int64_t TVLMCompressedBLOBStream::GetCompressedSize() {
  return FRawStream.GetSize();
}

double TVLMCompressedBLOBStream::GetCompressionRate() {
  int64_t compressed = 0;
  // The sum is taken from the headers again, so FCompressedSize follows any change to the chain.
  for (int64_t i = 0; i < FBlockHeaders.ItemCount(); ++i)
    compressed += FBlockHeaders.Header(i).CompressedSize;
  FCompressedSize = compressed;
  if (!Compressed() || FUncompressedSize == 0) {
    FCompressionRate = 0;
    return FCompressionRate;
  }
  // For example, 25 compressed bytes for 100 uncompressed bytes gives 75.
  FCompressionRate =
      (1.0 - static_cast<double>(compressed) / static_cast<double>(FUncompressedSize)) * 100.0;
  return FCompressionRate;
}

bool TVLMCompressedBLOBStream::CheckInvariants() const {
  if (FPosition < 0 || FUncompressedSize < 0) return false;
  if (FDescriptor.UncompressedSize != FUncompressedSize) return false;
  if (!Compressed()) return FBlockHeaders.ItemCount() == 0;
  const int64_t count = FBlockHeaders.ItemCount();
  if (ChainBlockSize() == 0 || FDescriptor.BlockCount != count) return false;
  int64_t total = 0;
  int64_t compressed = 0;
  // Walking from the start position checks that each block begins right after the one before it.
  int64_t expectedPosition = FStartPosition;
  for (int64_t i = 0; i < count; ++i) {
    const TVLMCompressedStreamBlockHeader& h = FBlockHeaders.Header(i);
    if (FBlockHeaders.Position(i) != expectedPosition) return false;
    if (h.BlockLength != int64_t{kVLMCompressedBlockHeaderSize} + h.CompressedSize) return false;
    if (i < count - 1 ? h.UncompressedSize != ChainBlockSize()
                      : h.UncompressedSize == 0 || h.UncompressedSize > ChainBlockSize())
      return false;
    total += h.UncompressedSize;
    compressed += h.CompressedSize;
    expectedPosition += h.BlockLength;
  }
  return total == FUncompressedSize && compressed == FCompressedSize;
}
