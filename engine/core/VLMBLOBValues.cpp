/*
 * Keeps the process-wide table of temporary BLOB value blocks and reads a stored block's header.
 * Allocate takes the memory first and then, under the one mutex, issues the next free handle. Get,
 * AddReference and Release look the handle up under that mutex and refuse an unknown handle with
 * the caller's error code. Release frees the block outside the lock once its count reaches zero.
 * VLMStoredBLOBDescriptor bounds the header's sizes, and VLMCheckStoredBLOBValue opens a
 * compressed stream over the data bytes to prove they can be read.
 */
#include "engine/core/VLMBLOBValues.h"

#include <limits>

#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"

TVLMBLOBValueTable::TVLMBLOBValueTable(TVLMMemoryManager& memory) : FMemory(memory) {}

// Frees every block still in the map, whatever its reference count. A failing free is swallowed,
// and that block is lost.
TVLMBLOBValueTable::~TVLMBLOBValueTable() {
  for (auto& [handle, entry] : FEntries) {
    void* p = entry.Data;
    try {
      FMemory.FreeAndNilMem(p);
    } catch (...) {  // a destructor never throws; the block is lost then
    }
  }
}

uint32_t TVLMBLOBValueTable::Allocate(uint32_t Size) {
  // The memory is taken before the lock, so the manager's call never runs under the map's mutex.
  // If it throws, nothing has been entered in the table.
  auto* data = static_cast<uint8_t*>(FMemory.GetMem(Size));
  std::lock_guard<std::mutex> guard(FMutex);
  // Next handle in sequence, skipping 0 and any handle still held.
  uint32_t handle = FLastHandle;
  // Example: with FLastHandle at 0xFFFFFFFF the increment wraps to 0, which is skipped, so handle
  // 1 is tried; if 1 is still held, 2 is tried next.
  do {
    ++handle;
  } while (handle == 0 || FEntries.contains(handle));
  FLastHandle = handle;
  FEntries.emplace(handle, Entry{data, Size, 1});
  return handle;
}

TVLMBLOBValueTable::Entry& TVLMBLOBValueTable::Find(uint32_t Handle, int32_t ErrorCode) {
  const auto it = FEntries.find(Handle);
  if (it == FEntries.end()) throw EVLMException(ErrorCode, ErrorLNilPointer);
  return it->second;
}

TVLMBLOBBlock TVLMBLOBValueTable::Get(uint32_t Handle, int32_t ErrorCode) {
  std::lock_guard<std::mutex> guard(FMutex);
  const Entry& entry = Find(Handle, ErrorCode);
  return TVLMBLOBBlock{entry.Data, entry.Size};
}

void TVLMBLOBValueTable::AddReference(uint32_t Handle, int32_t ErrorCode) {
  std::lock_guard<std::mutex> guard(FMutex);
  ++Find(Handle, ErrorCode).References;
}

void TVLMBLOBValueTable::Release(uint32_t Handle, int32_t ErrorCode) {
  void* data = nullptr;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    Entry& entry = Find(Handle, ErrorCode);
    // The block stays while any owner still holds a reference; nothing is freed then.
    if (--entry.References > 0) return;
    data = entry.Data;
    FEntries.erase(Handle);
    ++FFreed;
  }
  // The entry is already erased, so no other caller can reach this block, and the memory manager
  // runs outside the mutex.
  FMemory.FreeAndNilMem(data);
}

int32_t TVLMBLOBValueTable::ReferenceCount(uint32_t Handle) {
  std::lock_guard<std::mutex> guard(FMutex);
  const auto it = FEntries.find(Handle);
  return it == FEntries.end() ? 0 : it->second.References;
}

size_t TVLMBLOBValueTable::BlockCount() {
  std::lock_guard<std::mutex> guard(FMutex);
  return FEntries.size();
}

uint64_t TVLMBLOBValueTable::FreedCount() {
  std::lock_guard<std::mutex> guard(FMutex);
  return FFreed;
}

TVLMBLOBValueTable& BLOBValues() {
  // Function-local static: built on the first call, over the default MemoryManager.
  static TVLMBLOBValueTable table;
  return table;
}

TVLMBLOBDescriptor VLMStoredBLOBDescriptor(const TVLMFieldDef& Field, const TVLMBLOBBlock& Block,
                                           int32_t Code) {
  // The block's header is untrusted: a block too short for it, or negative sizes, refuse.
  if (Block.Data == nullptr || Block.Size < static_cast<uint32_t>(kVLMBLOBBlockDataOffset)) {
    throw EVLMException(Code, ErrorLNilPointer);
  }
  // Read as int32 so that a stored value with its top bit set comes out negative and is refused
  // below.
  const auto uncompressed =
      static_cast<int32_t>(LoadLE32(Block.Data + kVLMBLOBBlockUncompressedSizeOffset));
  const auto blockCount =
      static_cast<int32_t>(LoadLE32(Block.Data + kVLMBLOBBlockChainBlockCountOffset));
  if (uncompressed < 0 || blockCount < 0) throw EVLMException(Code, ErrorLNilPointer);
  TVLMBLOBDescriptor descriptor;
  descriptor.CompressionAlgorithm = Field.BLOBCompressionAlgorithm;
  descriptor.CompressionLevel = Field.BLOBCompressionLevel;
  descriptor.BlockSize = static_cast<uint32_t>(Field.BLOBBlockSize);
  // The chain keeps the block size it was written with.
  const uint32_t chainBlockSize = LoadLE32(Block.Data + kVLMBLOBBlockChainBlockSizeOffset);
  // A chain block size of 0 means the chain names none, so the field's own block size stays.
  VLMCheckStored(chainBlockSize, 0, std::numeric_limits<int32_t>::max(), Code,
                 "BLOB chain block size", {-1, kVLMBLOBBlockChainBlockSizeOffset});
  if (chainBlockSize != 0) descriptor.BlockSize = chainBlockSize;
  descriptor.UncompressedSize = uncompressed;
  descriptor.BlockCount = blockCount;
  return descriptor;
}

void VLMCheckStoredBLOBValue(const TVLMFieldDef& Field, const TVLMBLOBBlock& Block, int32_t Code,
                             TVLMStoredPlace Place) {
  const TVLMBLOBDescriptor descriptor = VLMStoredBLOBDescriptor(Field, Block, Code);
  VLMCheckStored(descriptor.BlockSize, 0, std::numeric_limits<int32_t>::max(), Code,
                 "BLOB block size", Place);  // the field's own, when the chain names none
  TVLMMemoryStream raw;
  // This cannot underflow, because the first check guaranteed Size is at least the data offset.
  const uint32_t dataSize = Block.Size - static_cast<uint32_t>(kVLMBLOBBlockDataOffset);
  if (dataSize > 0) {
    SaveDataToStream(Block.Data + kVLMBLOBBlockDataOffset, static_cast<int32_t>(dataSize), raw,
                     Code);
  }
  try {
    // Building the stream is the check itself, and the stream is dropped at once. An EVLMException
    // passes through unchanged; any other failure is reported as damage, with the uncompressed
    // size.
    TVLMCompressedBLOBStream opened(raw, descriptor, false, false);
  } catch (const EVLMException&) {
    throw;
  } catch (...) {
    VLMRaiseDamaged(Code, "BLOB size", descriptor.UncompressedSize, Place);
  }
}
