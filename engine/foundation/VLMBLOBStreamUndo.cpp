// Undoing a failed append of TVLMCompressedBLOBStream (Write, and SetSize growing).
#include <cstring>

#include "engine/foundation/VLMBLOBStream.h"

void TVLMCompressedBLOBStream::BeginAppend(TAppendUndo& undo) {
  undo.BlockCount = FBlockHeaders.ItemCount();
  undo.UncompressedSize = FUncompressedSize;
  undo.Position = FPosition;
  undo.CurrentBlock = FCurrentBlock;
  undo.RawSize = FRawStream.GetSize();
  if (undo.BlockCount > 0 && FUncompressedSize % ChainBlockSize() > 0) {
    undo.LastIndex = undo.BlockCount - 1;
    undo.LastPosition = FBlockHeaders.Position(undo.LastIndex);
    undo.LastHeader = FBlockHeaders.Header(undo.LastIndex);
  }
  FUndo = &undo;
}

// Blocks before the old last one were never written over: appending writes from the old last
// block's header on. So the stream is whole again once that block is, and the raw stream's bytes
// after the old chain are not part of the BLOB.
void TVLMCompressedBLOBStream::UndoAppend(TAppendUndo& undo) {
  FUndo = nullptr;
  FBlockHeaders.SetSize(undo.BlockCount);
  if (undo.LastIndex >= 0)
    FBlockHeaders.SetItem(undo.LastIndex, undo.LastHeader, undo.LastPosition);
  FUncompressedSize = undo.UncompressedSize;
  FPosition = undo.Position;
  FCurrentBlock = undo.CurrentBlock;

  if (undo.LastData != nullptr && !PutBackLastBlock(undo)) {
    // The old last block's bytes are lost: keep what can still be read.
    FBlockHeaders.SetSize(undo.LastIndex);
    FUncompressedSize = undo.LastIndex * ChainBlockSize();
    if (FPosition > FUncompressedSize) FPosition = FUncompressedSize;
    FCurrentBlock = 0;
    FDamaged = true;
  }
  // Tidying only: the next append overwrites whatever follows the chain.
  try {
    if (FRawStream.GetSize() > undo.RawSize) FRawStream.SetSize(undo.RawSize);
  } catch (...) {
  }
  RefreshDescriptor();
}

bool TVLMCompressedBLOBStream::PutBackLastBlock(const TAppendUndo& undo) {
  const TVLMCompressedBlockHeaderBytes header = BlockHeaderToBytes(undo.LastHeader);
  const auto size = static_cast<int32_t>(undo.LastHeader.CompressedSize);
  if (RawHolds(undo.LastPosition, header, undo.LastData.get(), size)) return true;
  try {
    SetStreamPosition(FRawStream, undo.LastPosition, 10099);
    SaveDataToStream(header.data(), kVLMCompressedBlockHeaderSize, FRawStream, 10100);
    SaveDataToStream(undo.LastData.get(), size, FRawStream, 10101);
  } catch (...) {
    // Whatever reached the raw stream is checked below.
  }
  return RawHolds(undo.LastPosition, header, undo.LastData.get(), size);
}

bool TVLMCompressedBLOBStream::RawHolds(int64_t position,
                                        const TVLMCompressedBlockHeaderBytes& header,
                                        const uint8_t* data, int32_t size) {
  try {
    if (FRawStream.Seek(position, soBeginning) != position) return false;
    TVLMCompressedBlockHeaderBytes stored;
    if (FRawStream.Read(stored.data(), kVLMCompressedBlockHeaderSize) !=
            kVLMCompressedBlockHeaderSize ||
        stored != header)
      return false;
    TVLMMemPtr bytes(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(size))));
    return FRawStream.Read(bytes.get(), size) == size &&
           std::memcmp(bytes.get(), data, static_cast<size_t>(size)) == 0;
  } catch (...) {
    return false;
  }
}
