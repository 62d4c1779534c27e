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
  try {
    if (FPosition > FUncompressedSize) InternalWriteBeyondEOF();
    const auto* data = static_cast<const uint8_t*>(Buffer);
    const int64_t count = FBlockHeaders.ItemCount();
    FCurrentBlock = count > 0 ? count - 1 : 0;
    int32_t written = 0;
    if (FUncompressedSize % ChainBlockSize() > 0) written = AppendToLastBlock(data, Count);
    if (written < Count) AppendBlocks(data + written, Count - written);
  } catch (...) {
    RefreshDescriptor();
    throw;
  }
  RefreshDescriptor();
  return Count;
}

// The last block holds fewer than ChainBlockSize() bytes: decompress it, add new bytes up to the
// block size and write it again at its place. Nothing follows the last block, so its compressed
// length may change freely.
int32_t TVLMCompressedBLOBStream::AppendToLastBlock(const uint8_t* Data, int32_t Count) {
  const int64_t last = FBlockHeaders.ItemCount() - 1;
  const int64_t headerPosition = FBlockHeaders.Position(last);
  const TVLMCompressedStreamBlockHeader oldHeader = FBlockHeaders.Header(last);
  const uint32_t offset = oldHeader.UncompressedSize;

  TVLMMemPtr work(static_cast<uint8_t*>(MemoryManager.GetMem(ChainBlockSize())));
  {
    const TVLMHeapBuffer old = LoadBlock(last);
    std::memcpy(work.get(), old.get(), offset);
  }
  const auto added = static_cast<int32_t>(std::min<int64_t>(ChainBlockSize() - offset, Count));
  std::memcpy(work.get() + offset, Data, static_cast<size_t>(added));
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
void TVLMCompressedBLOBStream::AppendBlocks(const uint8_t* Data, int32_t Count) {
  FCurrentBlock = FBlockHeaders.ItemCount();
  SetStreamPosition(FRawStream, AppendPosition(), 10102);
  int32_t done = 0;
  while (done < Count) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(ChainBlockSize(), Count - done));
    const int64_t headerPosition = FRawStream.GetPosition();
    const TVLMCompressedStreamBlockHeader header =
        InternalWriteBlock(headerPosition, Data + done, piece);
    FBlockHeaders.AppendItem(header, headerPosition);
    FCompressedSize += header.CompressedSize;
    FUncompressedSize += piece;
    FPosition += piece;
    done += piece;
    ++FCurrentBlock;
  }
}

void TVLMCompressedBLOBStream::InternalWriteBeyondEOF() {
  const int64_t target = FPosition;
  SetSize(target);
  InternalSeek(target);
  if (FPosition != target)
    throw EVLMException(10091, ErrorLCannotSetPosition, target, FPosition, FUncompressedSize);
  if (FUncompressedSize != target)
    throw EVLMException(10092, ErrorLInvalidStreamSize, FUncompressedSize, target);
}

// Appends zero bytes through Write, the first piece filling the last block up, the others whole
// blocks; the position is kept.
void TVLMCompressedBLOBStream::InternalIncreaseSize(int64_t NewSize) {
  const int64_t extension = NewSize - FUncompressedSize;
  if (extension <= 0)
    throw EVLMException(10098, ErrorLInvalidExtensionSize, NewSize, FUncompressedSize, extension);
  const int64_t saved = FPosition;
  const auto pieceMost = static_cast<int32_t>(std::min<int64_t>(ChainBlockSize(), extension));
  TVLMMemPtr zeros(static_cast<uint8_t*>(MemoryManager.AllocMem(static_cast<uint32_t>(pieceMost))));
  FPosition = FUncompressedSize;
  const int64_t partial = FUncompressedSize % ChainBlockSize();
  int64_t piece = partial > 0 ? ChainBlockSize() - partial : ChainBlockSize();
  int64_t left = extension;
  while (left > 0) {
    const auto n = static_cast<int32_t>(std::min(piece, left));
    SaveDataToStream(zeros.get(), n, *this, 10097);
    left -= n;
    piece = ChainBlockSize();
  }
  FPosition = saved;
}

// Cuts the chain after NewSize bytes. A cut inside a block rewrites that block, holding its first
// bytes, as the new last block at its place, and the raw stream ends after it; a cut at a block
// boundary leaves the raw stream's bytes after the chain, for the next append to overwrite.
void TVLMCompressedBLOBStream::InternalDecreaseSize(int64_t NewSize) {
  const int64_t q = NewSize / ChainBlockSize();
  const auto r = static_cast<int32_t>(NewSize % ChainBlockSize());
  if (r == 0) {
    FBlockHeaders.SetSize(q);
    FUncompressedSize = NewSize;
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
  FUncompressedSize = NewSize;
}

int32_t TVLMCompressedBLOBStream::PassThroughRead(void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition >= FUncompressedSize) return 0;
  const auto wanted = static_cast<int32_t>(std::min<int64_t>(Count, FUncompressedSize - FPosition));
  SetStreamPosition(FRawStream, CheckedAdd(FStartPosition, FPosition), 10090);
  const int32_t got = FRawStream.Read(Buffer, wanted);
  if (got != wanted && !FTolerateShortRaw)
    throw EVLMException(10090, ErrorLCannotReadFromStreamInvalidReadSize, wanted);
  const int32_t moved = got > 0 ? got : 0;
  FPosition += moved;
  return moved;
}

int32_t TVLMCompressedBLOBStream::PassThroughWrite(const void* Buffer, int32_t Count) {
  if (Count <= 0) {
    RefreshDescriptor();
    return 0;
  }
  SetStreamPosition(FRawStream, CheckedAdd(FStartPosition, FPosition), 10102);
  const int32_t written = FRawStream.Write(Buffer, Count);
  FUncompressedSize = FRawStream.GetSize() - FStartPosition;
  FPosition = FRawStream.GetPosition() - FStartPosition;
  RefreshDescriptor();
  return written;
}
