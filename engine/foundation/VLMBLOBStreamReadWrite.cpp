// Read, Write and resizing of TVLMCompressedBLOBStream.
#include <algorithm>
#include <cstring>

#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"

int32_t TVLMCompressedBLOBStream::Read(void* Buffer, int32_t Count) {
  if (!Compressed()) return PassThroughRead(Buffer, Count);
  if (Count <= 0 || FPosition >= FUncompressedSize) return 0;
  const int64_t wanted = std::min<int64_t>(Count, FUncompressedSize - FPosition);
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  int64_t index = FPosition / ChainBlockSize();
  while (done < wanted) {
    FCurrentBlock = index;
    const TVLMHeapBuffer block = LoadBlock(index);
    const int64_t blockBytes = FBlockHeaders.Header(index).UncompressedSize;
    const int64_t offset = FPosition - index * ChainBlockSize();
    const int64_t take = std::min(blockBytes - offset, wanted - done);
    if (offset < 0 || take <= 0) break;  // unreachable while the headers hold (CheckInvariants)
    std::memcpy(out + done, static_cast<const uint8_t*>(block.get()) + offset,
                static_cast<size_t>(take));
    done += take;
    FPosition += take;
    ++index;
  }
  return static_cast<int32_t>(done);
}

int32_t TVLMCompressedBLOBStream::Write(const void* Buffer, int32_t Count) {
  if (!Compressed()) return PassThroughWrite(Buffer, Count);
  if (Count <= 0 || FPosition < FUncompressedSize) {
    RefreshDescriptor();
    return 0;
  }
  TAppendUndo undo;
  BeginAppend(undo);
  try {
    if (FPosition > FUncompressedSize) InternalWriteBeyondEOF();
    AppendBytes(static_cast<const uint8_t*>(Buffer), Count);
  } catch (...) {
    UndoAppend(undo);
    throw;
  }
  EndAppend();
  RefreshDescriptor();
  return Count;
}

// Appends count bytes at the end (the position is the size): the partial last block is filled
// up first, then whole blocks and a remainder follow.
int32_t TVLMCompressedBLOBStream::AppendBytes(const uint8_t* data, int32_t count) {
  const int64_t blocks = FBlockHeaders.ItemCount();
  FCurrentBlock = blocks > 0 ? blocks - 1 : 0;
  int32_t written = 0;
  if (FUncompressedSize % ChainBlockSize() > 0) written = AppendToLastBlock(data, count);
  if (written < count) AppendBlocks(data + written, count - written);
  return count;
}

// The last block holds fewer than ChainBlockSize() bytes: decompress it, add new bytes up to the
// block size and write it again at its place. Nothing follows the last block, so its compressed
// length may change freely. The append's undo record keeps the block's old compressed bytes
// before the rewrite starts.
int32_t TVLMCompressedBLOBStream::AppendToLastBlock(const uint8_t* data, int32_t count) {
  const int64_t last = FBlockHeaders.ItemCount() - 1;
  const int64_t headerPosition = FBlockHeaders.Position(last);
  const TVLMCompressedStreamBlockHeader oldHeader = FBlockHeaders.Header(last);
  const uint32_t offset = oldHeader.UncompressedSize;

  TVLMMemPtr work(static_cast<uint8_t*>(MemoryManager.GetMem(ChainBlockSize())));
  {
    TVLMMemPtr compressed = ReadBlockData(last);
    const TVLMHeapBuffer old = DecodeBlock(last, compressed.get());
    std::memcpy(work.get(), old.get(), offset);
    if (FUndo != nullptr && FUndo->LastIndex == last && FUndo->LastData == nullptr)
      FUndo->LastData = std::move(compressed);
  }
  const auto added = static_cast<int32_t>(std::min<int64_t>(ChainBlockSize() - offset, count));
  std::memcpy(work.get() + offset, data, static_cast<size_t>(added));
  const TVLMCompressedStreamBlockHeader header =
      InternalWriteBlock(headerPosition, work.get(), static_cast<int32_t>(offset) + added);
  FBlockHeaders.SetItem(last, header, headerPosition);
  FCompressedSize += int64_t{header.CompressedSize} - oldHeader.CompressedSize;
  FUncompressedSize += added;
  FPosition += added;
  FCurrentBlock = last + 1;
  return added;
}

// New blocks after the last one, each recorded once it is written.
void TVLMCompressedBLOBStream::AppendBlocks(const uint8_t* data, int32_t count) {
  FCurrentBlock = FBlockHeaders.ItemCount();
  SetStreamPosition(FRawStream, AppendPosition(), 10102);
  int32_t done = 0;
  while (done < count) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(ChainBlockSize(), count - done));
    const int64_t headerPosition = FRawStream.GetPosition();
    const TVLMCompressedStreamBlockHeader header =
        InternalWriteBlock(headerPosition, data + done, piece);
    FBlockHeaders.AppendItem(header, headerPosition);
    FCompressedSize += header.CompressedSize;
    FUncompressedSize += piece;
    FPosition += piece;
    done += piece;
    ++FCurrentBlock;
  }
}

// Fills the gap between the size and the position with zero bytes, inside the running append.
void TVLMCompressedBLOBStream::InternalWriteBeyondEOF() {
  const int64_t target = FPosition;
  InternalIncreaseSize(target);
  InternalSeek(target);
  if (FPosition != target)
    throw EVLMException(10091, ErrorLCannotSetPosition, target, FPosition, FUncompressedSize);
  if (FUncompressedSize != target)
    throw EVLMException(10092, ErrorLInvalidStreamSize, FUncompressedSize, target);
}

// Appends zero bytes, the first piece filling the last block up, the others whole blocks; the
// position is kept. Runs inside an append (Write or SetSize), which undoes it on failure.
void TVLMCompressedBLOBStream::InternalIncreaseSize(int64_t newSize) {
  const int64_t extension = newSize - FUncompressedSize;
  if (extension <= 0)
    throw EVLMException(10098, ErrorLInvalidExtensionSize, newSize, FUncompressedSize, extension);
  const int64_t saved = FPosition;
  const auto pieceMost = static_cast<int32_t>(std::min<int64_t>(ChainBlockSize(), extension));
  TVLMMemPtr zeros(static_cast<uint8_t*>(MemoryManager.AllocMem(static_cast<uint32_t>(pieceMost))));
  FPosition = FUncompressedSize;
  const int64_t partial = FUncompressedSize % ChainBlockSize();
  int64_t piece = partial > 0 ? ChainBlockSize() - partial : ChainBlockSize();
  int64_t left = extension;
  while (left > 0) {
    const auto n = static_cast<int32_t>(std::min(piece, left));
    const int32_t written = AppendBytes(zeros.get(), n);
    if (written != n)
      throw EVLMException(10097, ErrorLCannotWriteToStream, FPosition, FUncompressedSize, n,
                          written);
    left -= n;
    piece = ChainBlockSize();
  }
  FPosition = saved;
}

// Cuts the chain after newSize bytes. A cut inside a block rewrites that block, holding its first
// bytes, as the new last block at its place, and the raw stream ends after it; a cut at a block
// boundary leaves the raw stream's bytes after the chain, for the next append to overwrite.
void TVLMCompressedBLOBStream::InternalDecreaseSize(int64_t newSize) {
  const int64_t q = newSize / ChainBlockSize();
  const auto r = static_cast<int32_t>(newSize % ChainBlockSize());
  if (r == 0) {
    FBlockHeaders.SetSize(q);
    FUncompressedSize = newSize;
    return;
  }
  TVLMCompressedStreamBlockHeader header;
  TVLMHeapBuffer compressed;
  {
    const TVLMHeapBuffer block = LoadBlock(q);
    compressed = PrepareBufferForWriting(static_cast<const uint8_t*>(block.get()), r, header);
  }
  const int64_t headerPosition = FBlockHeaders.Position(q);
  try {
    FRawStream.SetSize(headerPosition);
    const int64_t rawSize = FRawStream.GetSize();
    if (rawSize != headerPosition)
      throw EVLMException(10093, ErrorLInvalidStreamSize, rawSize, headerPosition);
    SetStreamPosition(FRawStream, headerPosition, 10094);
    const TVLMCompressedBlockHeaderBytes bytes = BlockHeaderToBytes(header);
    if (FRawStream.Write(bytes.data(), kVLMCompressedBlockHeaderSize) !=
        kVLMCompressedBlockHeaderSize)
      throw EVLMException(10095, ErrorLWriteToStream);
    const auto compressedSize = static_cast<int32_t>(header.CompressedSize);
    if (FRawStream.Write(compressed.get(), compressedSize) != compressedSize)
      throw EVLMException(10096, ErrorLWriteToStream);
  } catch (...) {
    // Blocks from q on may be gone from the raw stream: keep the whole blocks before q.
    FBlockHeaders.SetSize(q);
    FUncompressedSize = q * ChainBlockSize();
    if (FPosition > FUncompressedSize) FPosition = FUncompressedSize;
    RefreshDescriptor();
    throw;
  }
  FBlockHeaders.SetSize(q + 1);
  FBlockHeaders.SetItem(q, header, headerPosition);
  FUncompressedSize = newSize;
}

int32_t TVLMCompressedBLOBStream::PassThroughRead(void* buffer, int32_t count) {
  if (count <= 0 || FPosition >= FUncompressedSize) return 0;
  const auto wanted = static_cast<int32_t>(std::min<int64_t>(count, FUncompressedSize - FPosition));
  SetStreamPosition(FRawStream, CheckedAdd(FStartPosition, FPosition), 10090);
  const int32_t got = FRawStream.Read(buffer, wanted);
  if (got != wanted && !FTolerateShortRaw)
    throw EVLMException(10090, ErrorLCannotReadFromStreamInvalidReadSize, wanted);
  const int32_t moved = got > 0 ? got : 0;
  FPosition += moved;
  return moved;
}

int32_t TVLMCompressedBLOBStream::PassThroughWrite(const void* buffer, int32_t count) {
  if (count <= 0) {
    RefreshDescriptor();
    return 0;
  }
  SetStreamPosition(FRawStream, CheckedAdd(FStartPosition, FPosition), 10102);
  const int32_t written = FRawStream.Write(buffer, count);
  FUncompressedSize = FRawStream.GetSize() - FStartPosition;
  FPosition = FRawStream.GetPosition() - FStartPosition;
  RefreshDescriptor();
  return written;
}
