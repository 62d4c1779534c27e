// BLOB values while they live in record buffers: the temporary value blocks, the process-wide
// table of handles through which record buffers refer to them, and the byte layouts of a BLOB
// field's slot and of a value block.
//
// A BLOB field's slot in a record buffer (MemoryDataSize 8 bytes at the field's MemoryOffset):
//   offset | size | content
//   -------+------+---------------------------------------------------------------------
//   0      | 4    | block handle, u32 little-endian; 0 = nil (no block)
//   4      | 2    | modified tag, u16 little-endian: 0x0F0F = the buffer owns a reference to
//          |      | the block and releases it when the field is cleared; 0xF0F0 = the buffer
//          |      | borrows the block (a stored record owns it)
//   6      | 2    | unused (left as they are)
// The field's null flag is set when the field has no value; a non-null field has a block.
// The slot holds a 4-byte handle, never a pointer, so the record layout and the streams that
// store record buffers raw are the same on every platform.
//
// A temporary BLOB value block (its length is the allocation's size, at least 12):
//   offset | size | content
//   -------+------+---------------------------------------------------------------------
//   0      | 4    | uncompressed size of the BLOB, int32 little-endian
//   4      | 4    | block size of the compressed chain (TVLMBLOBDescriptor::BlockSize), u32
//   8      | 4    | block count of the chain (TVLMBLOBDescriptor::BlockCount), int32
//   12     | rest | the BLOB's bytes in the compressed block format (VLMBLOBStream.h)
// Bytes of a block are untrusted when read back: sizes are bounded before use.
//
// Reference rule: every block carries a reference count. Allocate gives a block with one
// reference; AddReference adds one for each further owner (a stored record or a buffer whose tag
// says modified); Release drops one and frees the block exactly once, when the last reference
// goes. A buffer whose tag says not modified borrows its block and never releases it. A handle is
// never handed out again while its block is referenced, and handles are issued in sequence so a
// stale handle is not reused for the 2^32 - 1 allocations that follow. Releasing a handle that
// has no block (a double release, a stale or damaged slot) is refused with the caller's error
// code (EVLMException) and changes nothing: never a double free.
//
// Threads: the table is thread-safe (one lock around the handle map). The bytes of a block are
// not guarded: they are written once, right after Allocate, by the one owner, and read while the
// reader holds or borrows a reference.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "engine/foundation/VLMMemory.h"

// Offsets of a BLOB field's slot.
inline constexpr int32_t kVLMBLOBSlotHandleOffset = 0;
inline constexpr int32_t kVLMBLOBSlotTagOffset = 4;
inline constexpr int32_t kVLMBLOBSlotSize = 8;
inline constexpr uint16_t kVLMBLOBTagModified = 0x0F0F;
inline constexpr uint16_t kVLMBLOBTagNotModified = 0xF0F0;

// Codes of the BLOB values in record buffers (VLMTableData.h): a slot or block that cannot be
// read (a nil or unknown handle, a block shorter than its header, sizes in it out of range).
inline constexpr int32_t kVLMCodeBLOBBlockUnreadable = 10112;

// Offsets of a temporary BLOB value block.
inline constexpr int32_t kVLMBLOBBlockUncompressedSizeOffset = 0;
inline constexpr int32_t kVLMBLOBBlockChainBlockSizeOffset = 4;
inline constexpr int32_t kVLMBLOBBlockChainBlockCountOffset = 8;
inline constexpr int32_t kVLMBLOBBlockDataOffset = 12;

// A block as the table hands it out: Data points at Size bytes.
struct TVLMBLOBBlock {
  uint8_t* Data = nullptr;
  uint32_t Size = 0;
};

class TVLMBLOBValueTable {
 public:
  // Blocks come from `memory`, which must outlive the table.
  explicit TVLMBLOBValueTable(TVLMMemoryManager& memory = MemoryManager);
  // Frees every block still held.
  ~TVLMBLOBValueTable();
  TVLMBLOBValueTable(const TVLMBLOBValueTable&) = delete;
  TVLMBLOBValueTable& operator=(const TVLMBLOBValueTable&) = delete;

  // A new block of Size bytes (contents undefined) with one reference; returns its handle
  // (never 0). Failure: the memory manager's errors (nothing held then).
  uint32_t Allocate(uint32_t Size);
  // The block of Handle. Failure: EVLMException(ErrorCode, "Nil pointer occured") when Handle
  // has no block.
  TVLMBLOBBlock Get(uint32_t Handle, int32_t ErrorCode);
  // One more reference. Failure: as Get.
  void AddReference(uint32_t Handle, int32_t ErrorCode);
  // One reference less; the last frees the block. Failure: as Get, nothing released.
  void Release(uint32_t Handle, int32_t ErrorCode);

  // Snapshots, for tests and diagnostics: the references of Handle (0 when it has no block),
  // the blocks held, and the blocks freed since construction.
  int32_t ReferenceCount(uint32_t Handle);
  size_t BlockCount();
  uint64_t FreedCount();

 private:
  struct Entry {
    uint8_t* Data;
    uint32_t Size;
    int32_t References;
  };
  Entry& Find(uint32_t Handle, int32_t ErrorCode);

  TVLMMemoryManager& FMemory;
  std::mutex FMutex;
  std::unordered_map<uint32_t, Entry> FEntries;
  uint32_t FLastHandle = 0;
  uint64_t FFreed = 0;
};

// The process-wide table that record buffers' BLOB handles refer to.
TVLMBLOBValueTable& BLOBValues();
