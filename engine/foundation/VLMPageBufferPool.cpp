/*
 * Hands out fixed-size slots cut from chunks that are aligned to their own size, so that a slot's
 * chunk header, and through it its pool, is found by clearing the low address bits. Up to four
 * process-wide pools are claimed by page-buffer slot sizes in the order the sizes are first asked
 * for. Each large-block class has a pool that is configured at its first use. TakeSlot serves from
 * the front chunk, which holds a free slot whenever any chunk does, and reports whether the slot
 * is still the system's zero. GiveSlot pushes the slot's number onto its chunk's free stack and
 * unmaps chunks left empty beyond the retained count.
 */
#include "engine/foundation/VLMPageBufferPool.h"

#include <atomic>
#include <cassert>
#include <new>

#include "platform/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VLM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VLM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VLM_POISON(p, n) ((void)(p), (void)(n))
#define VLM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Placed at the start of every chunk. Used + FreeCount == Fresh holds throughout, as
// CheckInvariants verifies.
struct TVLMPageBufferPool::TChunkHeader {
  TVLMPageBufferPool* Pool;
  TChunkHeader* Prev;
  TChunkHeader* Next;
  uint32_t Used;       // slots handed out
  uint32_t Fresh;      // slots [Fresh, SlotsPerChunk) were never handed out: still zero
  uint32_t FreeCount;  // entries of the free stack, which follows the header

  uint16_t* FreeStack() {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(this) + sizeof(TChunkHeader));
  }
  uint8_t* Base() { return reinterpret_cast<uint8_t*>(this); }
  // A slot is free when it is on the free stack or at or beyond the fresh mark.
  bool HasFreeSlot(uint32_t slotsPerChunk) const { return FreeCount > 0 || Fresh < slotsPerChunk; }
};

namespace {

constexpr size_t kPoolSlotAlignment = 16;

// Example: PoolRoundUp(520, 16) = 535 / 16 x 16 = 528.
constexpr size_t PoolRoundUp(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

// The process-wide pools; never destroyed (buffers may be freed by static destructors).
union TPoolStorage {
  TVLMPageBufferPool Pool;
  // The constexpr constructor lets constinit build the pools before any dynamic initialiser runs.
  // The empty union destructor keeps the pool's destructor from ever running.
  constexpr TPoolStorage() : Pool() {}
  ~TPoolStorage() {}
};
constinit TPoolStorage gPools[kVLMPageBufferPools];
// The slot size each process-wide pool serves (0: none yet); set once under gClaimLock.
constinit std::atomic<size_t> gPoolSizes[kVLMPageBufferPools] = {};
constinit std::mutex gClaimLock;
// The large-block pools, one per class of kVLMLargeSlotSizes; each configured at its first use
// (under gClaimLock), never destroyed.
constinit TPoolStorage gLargePools[kVLMLargeBlockPools];
constinit std::atomic<bool> gLargePoolsReady[kVLMLargeBlockPools] = {};
// Read by NewChunk, so that it makes every pool fail as if the system refused a chunk.
constinit std::atomic<bool> gRefuseChunks{false};

}  // namespace

// Must run before the pool's first TakeSlot; it fixes the chunk layout that TakeSlot, Give and
// CheckInvariants all compute with.
void TVLMPageBufferPool::Configure(size_t slotSize, uint32_t retainedEmpty) {
  assert(slotSize >= kVLMMinPageSlotSize && slotSize <= kVLMMaxLargeSlotSize);
  FSlotSize = PoolRoundUp(slotSize, kPoolSlotAlignment);
  FRetainedEmpty = retainedEmpty;
  // Slots and their free-stack entries share the chunk after the fixed header.
  const size_t room = kVLMPageChunkSize - sizeof(TChunkHeader);
  // The first estimate ignores the 16-byte rounding of the slot offset, so the loop below may drop
  // a slot or two. For slotSize 4096 the estimate is 511, and the rounded header and stack plus
  // 511 x 4096 still fit in 2097152 bytes, so 511 stays.
  uint32_t slots = static_cast<uint32_t>(room / (FSlotSize + sizeof(uint16_t)));
  while (PoolRoundUp(sizeof(TChunkHeader) + slots * sizeof(uint16_t), kPoolSlotAlignment) +
             slots * FSlotSize >
         kVLMPageChunkSize)
    --slots;
  FSlotsPerChunk = slots;
  // A 16-aligned offset with a slot size that is a multiple of 16 keeps every slot 16-byte
  // aligned.
  FFirstSlotOffset =
      PoolRoundUp(sizeof(TChunkHeader) + slots * sizeof(uint16_t), kPoolSlotAlignment);
}

TVLMPageBufferPool* TVLMPageBufferPool::ForSlotSize(size_t slotSize) {
  if (slotSize < kVLMMinPageSlotSize || slotSize > kVLMMaxPageSlotSize) return nullptr;
  // A pool is matched on its rounded size, so 1000 and 1008 share one pool.
  const size_t size = PoolRoundUp(slotSize, kPoolSlotAlignment);
  // Lock-free fast path; the acquire load pairs with the release store below, so a pool seen as
  // serving a size is already configured.
  for (size_t i = 0; i < kVLMPageBufferPools; ++i)
    if (gPoolSizes[i].load(std::memory_order_acquire) == size) return &gPools[i].Pool;
  std::lock_guard<std::mutex> guard(gClaimLock);
  // Checked again under the lock, because another thread may have claimed a pool for this size
  // between the two loops.
  for (size_t i = 0; i < kVLMPageBufferPools; ++i) {
    const size_t served = gPoolSizes[i].load(std::memory_order_relaxed);
    if (served == size) return &gPools[i].Pool;
    if (served == 0) {
      gPools[i].Pool.Configure(size, kVLMRetainedEmptyChunks);
      gPoolSizes[i].store(size, std::memory_order_release);
      return &gPools[i].Pool;
    }
  }
  return nullptr;
}

TVLMPageBufferPool* TVLMPageBufferPool::ForLargeBlock(size_t blockSize) {
  if (blockSize <= kVLMMinLargeBlockSize) return nullptr;
  // Classes ascend, so the first class that holds the block is the smallest. Example: 45000 bytes
  // passes over 41024 and takes 49216.
  for (size_t i = 0; i < kVLMLargeBlockPools; ++i) {
    if (blockSize > kVLMLargeSlotSizes[i]) continue;
    // Double-checked: only the first user of a class configures it, under gClaimLock.
    if (!gLargePoolsReady[i].load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> guard(gClaimLock);
      if (!gLargePoolsReady[i].load(std::memory_order_relaxed)) {
        gLargePools[i].Pool.Configure(kVLMLargeSlotSizes[i], kVLMRetainedEmptyLargeChunks);
        gLargePoolsReady[i].store(true, std::memory_order_release);
      }
    }
    return &gLargePools[i].Pool;
  }
  return nullptr;
}

size_t TVLMPageBufferPool::LargeSlotsInUse() {
  size_t n = 0;
  // Pools not yet configured are skipped. Each pool is read under its own lock, so the sum is not
  // one snapshot of all pools.
  for (size_t i = 0; i < kVLMLargeBlockPools; ++i)
    if (gLargePoolsReady[i].load(std::memory_order_acquire)) n += gLargePools[i].Pool.SlotsInUse();
  return n;
}

size_t TVLMPageBufferPool::LargeChunkCount() {
  size_t n = 0;
  for (size_t i = 0; i < kVLMLargeBlockPools; ++i)
    if (gLargePoolsReady[i].load(std::memory_order_acquire)) n += gLargePools[i].Pool.ChunkCount();
  return n;
}

size_t TVLMPageBufferPool::SlotSizeOf(const void* slot) {
  // Relies on every chunk being aligned to kVLMPageChunkSize; the header's Pool names the pool
  // that cut the slot.
  const auto* chunk = reinterpret_cast<const TChunkHeader*>(reinterpret_cast<uintptr_t>(slot) &
                                                            ~(uintptr_t{kVLMPageChunkSize} - 1));
  return chunk->Pool->FSlotSize;
}

void TVLMPageBufferPool::RefuseChunksForTesting(bool refuse) {
  gRefuseChunks.store(refuse, std::memory_order_relaxed);
}

TVLMPageBufferPool::TChunkHeader* TVLMPageBufferPool::NewChunk() {
  // Called under the pool's lock from TakeSlot.
  if (gRefuseChunks.load(std::memory_order_relaxed)) return nullptr;
  void* memory = SysMapAlignedMem(kVLMPageChunkSize);
  if (memory == nullptr) return nullptr;
  // Fresh starts at 0, so every slot of the new chunk counts as never handed out and still zero.
  auto* chunk = new (memory) TChunkHeader{this, nullptr, nullptr, 0, 0, 0};
  VLM_POISON(chunk->Base() + FFirstSlotOffset, FSlotsPerChunk * FSlotSize);
  ++FAll;
  return chunk;
}

void TVLMPageBufferPool::Unlink(TChunkHeader* chunk) {
  (chunk->Prev != nullptr ? chunk->Prev->Next : FFirst) = chunk->Next;
  (chunk->Next != nullptr ? chunk->Next->Prev : FLast) = chunk->Prev;
  chunk->Prev = chunk->Next = nullptr;
}

void TVLMPageBufferPool::PushFront(TChunkHeader* chunk) {
  chunk->Prev = nullptr;
  chunk->Next = FFirst;
  (FFirst != nullptr ? FFirst->Prev : FLast) = chunk;
  FFirst = chunk;
}

void TVLMPageBufferPool::PushBack(TChunkHeader* chunk) {
  chunk->Next = nullptr;
  chunk->Prev = FLast;
  (FLast != nullptr ? FLast->Next : FFirst) = chunk;
  FLast = chunk;
}

void* TVLMPageBufferPool::TakeSlot(bool& zeroed) {
  std::lock_guard<std::mutex> guard(FLock);
  TChunkHeader* chunk = FFirst;
  // Free chunks are kept ahead of full ones, so a full or missing front chunk means every chunk is
  // full.
  if (chunk == nullptr || !chunk->HasFreeSlot(FSlotsPerChunk)) {
    chunk = NewChunk();
    if (chunk == nullptr) return nullptr;
    PushFront(chunk);
  } else if (chunk->Used == 0) {
    // An empty chunk at the front is a retained one, so it leaves the FEmpty count.
    --FEmpty;  // a retained empty chunk in use again
  }
  uint32_t index;
  // A reused slot holds its last owner's bytes; a fresh slot was never written since the chunk was
  // mapped, so it is reported as zeroed.
  if (chunk->FreeCount > 0) {
    index = chunk->FreeStack()[--chunk->FreeCount];
    zeroed = false;
  } else {
    index = chunk->Fresh++;
    zeroed = true;
  }
  ++chunk->Used;
  ++FInUse;
  // A chunk that has just filled moves behind the chunks that still have room.
  if (!chunk->HasFreeSlot(FSlotsPerChunk)) {
    Unlink(chunk);
    PushBack(chunk);
  }
  uint8_t* slot = chunk->Base() + FFirstSlotOffset + size_t{index} * FSlotSize;
  VLM_UNPOISON(slot, FSlotSize);
  return slot;
}

TVLMPageBufferPool::TChunkHeader* TVLMPageBufferPool::Give(TChunkHeader* chunk, uint8_t* slot) {
  const size_t offset = static_cast<size_t>(slot - chunk->Base()) - FFirstSlotOffset;
  // Checks that the slot lies on a slot boundary, below the fresh mark, in a chunk with a slot in
  // use.
  assert(offset % FSlotSize == 0 && offset / FSlotSize < chunk->Fresh && chunk->Used > 0);
  VLM_POISON(slot, FSlotSize);
  // Taken before the push, which makes the chunk non-full.
  const bool wasFull = !chunk->HasFreeSlot(FSlotsPerChunk);
  chunk->FreeStack()[chunk->FreeCount++] = static_cast<uint16_t>(offset / FSlotSize);
  --chunk->Used;
  --FInUse;
  if (chunk->Used == 0) {
    // Example: with FRetainedEmpty 1 and one empty chunk already retained, a second chunk that
    // empties is unlinked and returned for unmapping.
    if (FEmpty >= FRetainedEmpty) {
      Unlink(chunk);
      --FAll;
      return chunk;
    }
    ++FEmpty;
  }
  // Moving the chunk to the front keeps chunks with room ahead of full ones; a non-full chunk
  // already at the front stays where it is.
  if (wasFull || chunk != FFirst) {
    Unlink(chunk);
    PushFront(chunk);
  }
  return nullptr;
}

void TVLMPageBufferPool::GiveSlot(void* slot) {
  auto* bytes = static_cast<uint8_t*>(slot);
  auto* chunk = reinterpret_cast<TChunkHeader*>(reinterpret_cast<uintptr_t>(bytes) &
                                                ~(uintptr_t{kVLMPageChunkSize} - 1));
  // The pool is read from the chunk, so any thread can give back a slot of any pool.
  TVLMPageBufferPool* pool = chunk->Pool;
  TChunkHeader* dropped;
  {
    std::lock_guard<std::mutex> guard(pool->FLock);
    dropped = pool->Give(chunk, bytes);
  }
  // The chunk was already unlinked under the lock, so the unmap runs without holding it.
  if (dropped != nullptr) {
    // Clears the chunk's poisoning before unmapping, so the range is not reported when the
    // addresses are mapped again.
    VLM_UNPOISON(dropped->Base(), kVLMPageChunkSize);
    SysUnmapAlignedMem(dropped, kVLMPageChunkSize);
  }
}

void TVLMPageBufferPool::Trim() {
  std::lock_guard<std::mutex> guard(FLock);
  TChunkHeader* chunk = FFirst;
  while (chunk != nullptr) {
    // Saved first, because the link lives inside the chunk that may be unmapped.
    TChunkHeader* next = chunk->Next;
    if (chunk->Used == 0) {
      Unlink(chunk);
      --FAll;
      // Every chunk in the list with no slot in use is a retained one, so FEmpty reaches 0.
      --FEmpty;
      VLM_UNPOISON(chunk->Base(), kVLMPageChunkSize);
      SysUnmapAlignedMem(chunk, kVLMPageChunkSize);
    }
    chunk = next;
  }
}

size_t TVLMPageBufferPool::ChunkCount() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FAll;
}

size_t TVLMPageBufferPool::SlotsInUse() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FInUse;
}

bool TVLMPageBufferPool::CheckInvariants() const {
  std::lock_guard<std::mutex> guard(FLock);
  size_t all = 0, inUse = 0;
  uint32_t empty = 0;
  bool seenFull = false;
  const TChunkHeader* prev = nullptr;
  for (const TChunkHeader* chunk = FFirst; chunk != nullptr; prev = chunk, chunk = chunk->Next) {
    // Walks the list forward and checks each back link and each chunk's owning pool.
    if (chunk->Prev != prev || chunk->Pool != this) return false;
    if (chunk->Fresh > FSlotsPerChunk || chunk->Used + chunk->FreeCount != chunk->Fresh)
      return false;
    const bool full = !chunk->HasFreeSlot(FSlotsPerChunk);
    // Once a full chunk is seen, a later chunk with room breaks the front-to-back order.
    if (seenFull && !full) return false;  // free slots come first
    seenFull = seenFull || full;
    ++all;
    inUse += chunk->Used;
    if (chunk->Used == 0) ++empty;
  }
  // prev == FLast confirms that the tail pointer names the last chunk reached.
  return prev == FLast && all == FAll && inUse == FInUse && empty == FEmpty &&
         empty <= FRetainedEmpty;
}
