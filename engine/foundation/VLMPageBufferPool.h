// Page buffers carved from large blocks.
//
// A big transaction gives a page buffer to every page it touches, and the page cache keeps them
// all until the commit. Taken from the heap one by one, each fresh buffer costs a fault per
// system page on its first write, and is cleared although the system just cleared it. A pool
// hands out slots of one size from chunks of kVLMPageChunkSize bytes, aligned to their size and
// hinted to be backed by huge pages (one fault per chunk where the system grants them). A slot
// that was never handed out is still the system's zero, which the pool reports, so that a caller
// that wants zeros need not clear it.
//
// Chunk layout (never stored):
//
//   offset from chunk start | size                  | field
//   ------------------------+-----------------------+----------------------------------------
//    0                      | sizeof(TChunkHeader)  | the pool, list links, counters
//    ...                    | 2 * slots per chunk   | free slot numbers (u16), a stack
//    FirstSlotOffset        | SlotSize * slots      | the slots, each 16-byte aligned
//
// A slot's chunk is its address with the low bits cleared. Slots of the free stack and slots
// beyond the chunk's fresh mark are free; a slot below the fresh mark was handed out at least
// once and its bytes are what its last owner left.
//
// Ownership: a slot belongs to its taker until given back to the pool that gave it (TakeSlot
// and the static GiveSlot). A chunk whose slots are all free is returned to the system, except
// the last kVLMRetainedEmptyChunks of each pool (kVLMRetainedEmptyLargeChunks of a large-block
// pool), which stay for the next buffers.
// Under AddressSanitizer every free slot is poisoned and a slot is unpoisoned when handed out,
// so that a use of a page buffer after it was freed is reported as it is for heap blocks.
//
// Thread safety: every pool has a lock of its own; any thread may take and give.
// Failures: none are raised; TakeSlot returns nullptr when the system refuses a chunk (callers
// then use the heap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>

inline constexpr size_t kVLMPageChunkSize = size_t{2} << 20;
inline constexpr uint32_t kVLMRetainedEmptyChunks = 1;
// The slot sizes a pool serves (user size plus the memory manager's framing): smaller buffers
// gain nothing from a chunk, larger ones would leave too few slots per chunk.
inline constexpr size_t kVLMMinPageSlotSize = 512;
inline constexpr size_t kVLMMaxPageSlotSize = size_t{64} << 10;
// The number of slot sizes served at once; further sizes go to the heap.
inline constexpr size_t kVLMPageBufferPools = 4;

// Large blocks. The memory manager's other blocks of more than kVLMMinLargeBlockSize bytes
// (framing included; a temporary table's record chunks, sort buffers) are served by pools of
// fixed slot classes, so that the first result of a process faults in whole chunks rather than
// every system page of them. A block takes the smallest class that holds it (less than a quarter of
// its slot is unused); blocks beyond the largest class go to the heap. These pools keep up to
// kVLMRetainedEmptyLargeChunks empty chunks each for the next result, as the heap keeps its top.
inline constexpr size_t kVLMMinLargeBlockSize = size_t{32} << 10;
inline constexpr size_t kVLMLargeSlotSizes[] = {(size_t{40} << 10) + 64, (size_t{48} << 10) + 64,
                                                (size_t{56} << 10) + 64, (size_t{64} << 10) + 64};
inline constexpr size_t kVLMLargeBlockPools = std::size(kVLMLargeSlotSizes);
inline constexpr size_t kVLMMaxLargeSlotSize = kVLMLargeSlotSizes[kVLMLargeBlockPools - 1];
inline constexpr uint32_t kVLMRetainedEmptyLargeChunks = 8;

class TVLMPageBufferPool {
 public:
  // A pool serving no size yet (ForSlotSize gives it one).
  constexpr TVLMPageBufferPool() = default;
  // A pool of its own serving `slotSize` (rounded up to 16; tests use one), keeping up to
  // `retainedEmpty` empty chunks. Requires: slotSize in [kVLMMinPageSlotSize, kVLMMaxLargeSlotSize].
  explicit TVLMPageBufferPool(size_t slotSize, uint32_t retainedEmpty = kVLMRetainedEmptyChunks) {
    Configure(slotSize, retainedEmpty);
  }
  // Chunks still held stay mapped: at the end of the process page buffers may outlive the
  // process-wide pools. A pool of its own gives its slots back and calls Trim before it goes.
  ~TVLMPageBufferPool() = default;
  TVLMPageBufferPool(const TVLMPageBufferPool&) = delete;
  TVLMPageBufferPool& operator=(const TVLMPageBufferPool&) = delete;

  // The process-wide pool of slots of `slotSize` bytes (rounded up to 16): the one serving that
  // size, or a pool that served none and now serves it; nullptr when the size is outside
  // [kVLMMinPageSlotSize, kVLMMaxPageSlotSize] or every pool serves another size.
  static TVLMPageBufferPool* ForSlotSize(size_t slotSize);
  // The process-wide pool of the smallest large-block class holding `blockSize` bytes; nullptr
  // when blockSize is kVLMMinLargeBlockSize or less, or beyond kVLMMaxLargeSlotSize.
  static TVLMPageBufferPool* ForLargeBlock(size_t blockSize);
  // The slots handed out and the chunks held by the large-block pools together.
  static size_t LargeSlotsInUse();
  static size_t LargeChunkCount();
  // The size of the slot `slot` (of TakeSlot, not given back since).
  static size_t SlotSizeOf(const void* slot);

  // A slot of SlotSize() bytes, 16-byte aligned; `zeroed` tells whether its bytes are all zero.
  // nullptr when the system refuses a new chunk.
  void* TakeSlot(bool& zeroed);
  // Gives back a slot of TakeSlot (of any pool: the slot's chunk names its pool).
  // Requires: `slot` came from TakeSlot and was not given back since.
  static void GiveSlot(void* slot);
  // Returns the retained empty chunks to the system.
  void Trim();
  // Tests: while `refuse` is set, every pool finds the system refusing new chunks (as when it is
  // out of address space), so that the callers' fallbacks can be run. Thread-safe.
  static void RefuseChunksForTesting(bool refuse);

  size_t SlotSize() const { return FSlotSize; }
  uint32_t SlotsPerChunk() const { return FSlotsPerChunk; }
  uint32_t RetainedEmptyChunks() const { return FRetainedEmpty; }
  // Chunks held (in use or retained empty) and slots handed out, under the lock.
  size_t ChunkCount() const;
  size_t SlotsInUse() const;
  // Checks the chunk list and the counters of every chunk against each other; false when any
  // disagrees.
  bool CheckInvariants() const;

 private:
  struct TChunkHeader;
  void Configure(size_t slotSize, uint32_t retainedEmpty);
  TChunkHeader* NewChunk();
  void Unlink(TChunkHeader* chunk);
  void PushFront(TChunkHeader* chunk);
  void PushBack(TChunkHeader* chunk);
  // Under the lock; returns a chunk to unmap (outside the lock) or nullptr.
  TChunkHeader* Give(TChunkHeader* chunk, uint8_t* slot);

  mutable std::mutex FLock;
  size_t FSlotSize = 0;
  uint32_t FSlotsPerChunk = 0;
  uint32_t FRetainedEmpty = kVLMRetainedEmptyChunks;
  size_t FFirstSlotOffset = 0;
  // Every chunk, those with a free slot before the full ones (a chunk moves to the front when a
  // slot of it is given back, to the back when its last free slot is taken). FAll counts them,
  // FEmpty the retained ones with no slot in use, FInUse the slots handed out.
  TChunkHeader* FFirst = nullptr;
  TChunkHeader* FLast = nullptr;
  size_t FAll = 0;
  uint32_t FEmpty = 0;
  size_t FInUse = 0;
};
