/*
 * Runs every engine allocation through blocks that carry a header (size, kind, head signature)
 * before the caller's bytes and a tail signature after them. NewBlock reserves bytes against the
 * optional limit, takes storage from a page buffer pool, the backing allocator or the system heap,
 * writes the header and tail, and returns the address just past the header. FreeBlock checks the
 * signatures, clears the head signature and returns the storage to wherever the kind byte says it
 * came from. ReallocMem resizes plain heap blocks in place and otherwise copies into a new block.
 * Byte totals and call counts are relaxed atomics on the single global MemoryManager.
 */
#include "engine/foundation/VLMMemory.h"

#include <cstring>
#include <limits>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMPageBufferPool.h"
#include "platform/Memory.h"
#include "platform/SysUtils.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer, marks the bytes so any access to them is reported; otherwise only the
// arguments are evaluated.
#define VLM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#else
#define VLM_POISON(p, n) ((void)(p), (void)(n))
#endif

// constinit makes the manager ready before any dynamic initialization, so other static
// initializers can already allocate through it.
constinit TVLMMemoryManager MemoryManager;

namespace {

// Header layout: size at 0, the kind byte at 4, the head signature at 12. The bytes in between are
// zeroed by NewBlock.
constexpr size_t kSizeOffset = 0;
constexpr size_t kKindOffset = 4;
constexpr size_t kHeadSignatureOffset = 12;

constexpr uint8_t kKindHeap = 0;
constexpr uint8_t kKindPagePool = 1;

bool IsKnownKind(uint8_t kind) { return kind == kKindHeap || kind == kKindPagePool; }

uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Only meaningful for addresses returned by NewBlock, which sit kVLMBlockHeaderSize bytes into
// their block.
uint8_t* BlockOf(const void* userPointer) {
  return static_cast<uint8_t*>(const_cast<void*>(userPointer)) - kVLMBlockHeaderSize;
}

// True when `p` is not nil and carries the head signature.
bool HasHeadSignature(const void* p) {
  // A freed block fails this check because FreeBlock zeroes its signature.
  return p != nullptr && LoadU32(BlockOf(p) + kHeadSignatureOffset) == kVLMBlockHeadSignature;
}

// Raised inside GetMem when the heap refuses, as the runtime reports it; GetMem wraps it.
[[noreturn]] void RaiseOutOfMemory() { throw EOutOfMemory(); }

}  // namespace

// The limit is checked against the proposed total inside the compare-exchange loop. With a limit
// of 1000, a current total of 900 and a request of 200, the total 1100 raises 30004 and nothing is
// reserved.
void TVLMMemoryManager::ReserveBytes(uint32_t size) {
  uint64_t current = FCurrentSize.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    next = current + size;
    if (FMemoryLimit != 0 && next > FMemoryLimit)
      throw EVLMException(30004, ErrorGMemoryLimitExceeded, FMemoryLimit);
  } while (!FCurrentSize.compare_exchange_weak(current, next, std::memory_order_relaxed));
  uint64_t peak = FPeakSize.load(std::memory_order_relaxed);
  // Retries only while the stored peak is below this total, so the peak never drops.
  while (next > peak && !FPeakSize.compare_exchange_weak(peak, next, std::memory_order_relaxed)) {
  }
}

void TVLMMemoryManager::ReleaseBytes(uint32_t size) { FCurrentSize.fetch_sub(size, std::memory_order_relaxed); }

// Page pools are used only without a backing allocator. A pooled request tries the slot-sized pool
// first, and any request may fall back to the large-block pool; an empty pool falls through to the
// heap. The kind tells the free path where to return the block, and zeroed is true only when the
// pool says so.
void* TVLMMemoryManager::ObtainBlock(size_t total, bool pooled, uint8_t& kind, bool& zeroed) {
  zeroed = false;
  if (FBacking == nullptr) {
    TVLMPageBufferPool* pool = pooled ? TVLMPageBufferPool::ForSlotSize(total) : nullptr;
    if (pool == nullptr) pool = TVLMPageBufferPool::ForLargeBlock(total);
    if (pool != nullptr) {
      if (void* slot = pool->TakeSlot(zeroed)) {
        // The slot's bytes past the block are nobody's: a write there is an overrun.
        VLM_POISON(static_cast<uint8_t*>(slot) + total, pool->SlotSize() - total);
        kind = kKindPagePool;
        return slot;
      }
    }
  }
  kind = kKindHeap;
  void* block = FBacking != nullptr ? FBacking->Allocate(total) : SysGetMem(total);
  // A null result becomes EOutOfMemory, which NewBlock turns into 30015.
  if (block == nullptr) RaiseOutOfMemory();
  return block;
}

void TVLMMemoryManager::ReleaseBlock(void* block, uint8_t kind) {
  if (!IsKnownKind(kind)) throw EVLMException(30340, ErrorGUnknownGetMemType, static_cast<int32_t>(kind));
  if (kind == kKindPagePool)
    TVLMPageBufferPool::GiveSlot(block);
  else if (FBacking != nullptr)
    FBacking->Release(block);
  else
    SysFreeMem(block);
}

// GetMem and GetPageMem differ only in the pooled flag; a GetMem block can still come from the
// large-block pool.
void* TVLMMemoryManager::GetMem(uint32_t size) {
  FGetMemCount.fetch_add(1, std::memory_order_relaxed);
  bool zeroed;
  return NewBlock(size, false, zeroed);
}

void* TVLMMemoryManager::GetPageMem(uint32_t size) {
  FGetMemCount.fetch_add(1, std::memory_order_relaxed);
  bool zeroed;
  return NewBlock(size, true, zeroed);
}

void* TVLMMemoryManager::AllocPageMem(uint32_t size) {
  FAllocMemCount.fetch_add(1, std::memory_order_relaxed);
  FGetMemCount.fetch_add(1, std::memory_order_relaxed);
  bool zeroed;
  void* p = NewBlock(size, true, zeroed);
  // Only the caller's bytes are cleared, and only when the pool did not hand over a zeroed slot.
  if (!zeroed) std::memset(p, 0, size);
  return p;
}

void* TVLMMemoryManager::NewBlock(uint32_t size, bool pooled, bool& zeroed) {
  // Raised before anything is reserved.
  if (size == 0) throw EVLMException(30286, ErrorGCannotAllocateZeroBytes);
  ReserveBytes(size);
  uint8_t* block;
  try {
    uint8_t kind;
    // The total is computed in size_t, so a size near 4 GB plus the overhead does not wrap around
    // in 32 bits.
    block = static_cast<uint8_t*>(ObtainBlock(size_t{size} + kVLMBlockOverhead, pooled, kind, zeroed));
    // Zeroing gives the unused header bytes between the kind and the signature a known content.
    std::memset(block, 0, kVLMBlockHeaderSize);
    StoreU32(block + kSizeOffset, size);
    block[kKindOffset] = kind;
    StoreU32(block + kHeadSignatureOffset, kVLMBlockHeadSignature);
    // The tail sits right after the caller's bytes. A write past size changes it, and FreeBlock
    // then reports 30137.
    StoreU32(block + kVLMBlockHeaderSize + size, kVLMBlockTailSignature);
  } catch (const Exception& e) {
    ReleaseBytes(size);
    throw EVLMException(30015, ErrorGGetMemError, e.Message());
  } catch (const std::exception& e) {
    ReleaseBytes(size);
    throw EVLMException(30015, ErrorGGetMemError, e.what());
  }
  return block + kVLMBlockHeaderSize;
}

void* TVLMMemoryManager::AllocMem(uint32_t size) {
  FAllocMemCount.fetch_add(1, std::memory_order_relaxed);
  void* p = GetMem(size);
  std::memset(p, 0, size);
  return p;
}

// Steps 2-6 of freeing; `p` is set to nil once the block is released.
void TVLMMemoryManager::FreeBlock(void*& p) {
  // The tail is read and the kind checked while the block is still owned. Clearing the signature,
  // releasing the bytes and nulling p all happen before the storage goes back, and the overrun
  // error comes last, so an overrun block is still freed.
  if (!HasHeadSignature(p)) throw EVLMException(30001, ErrorGInvalidPointer);
  uint8_t* block = BlockOf(p);
  const uint32_t size = LoadU32(block + kSizeOffset);
  const uint8_t kind = block[kKindOffset];
  const bool tailIntact = LoadU32(block + kVLMBlockHeaderSize + size) == kVLMBlockTailSignature;
  if (!IsKnownKind(kind)) throw EVLMException(30340, ErrorGUnknownGetMemType, static_cast<int32_t>(kind));
  // A stale copy of the pointer must not pass the signature check once the block is gone.
  StoreU32(block + kHeadSignatureOffset, 0);
  ReleaseBytes(size);
  p = nullptr;
  ReleaseBlock(block, kind);
  if (!tailIntact) throw EVLMException(30137, ErrorGMemoryOverrunDetected);
}

// An EVLMException passes through unchanged; any other failure is wrapped as 30138.
void TVLMMemoryManager::FreeAndNilMem(void*& p) {
  FFreeMemCount.fetch_add(1, std::memory_order_relaxed);
  try {
    FreeBlock(p);
  } catch (const EVLMException&) {
    throw;
  } catch (const Exception& e) {
    throw EVLMException(30138, ErrorGFreeMemError, e.Message());
  } catch (const std::exception& e) {
    throw EVLMException(30138, ErrorGFreeMemError, e.what());
  }
}

// Only heap blocks with no backing allocator and an intact tail are resized here; false makes
// ReallocMem copy instead. Growing from 100 to 150 bytes first reserves 150 and releases 100 only
// after success, so the limit briefly counts both.
bool TVLMMemoryManager::ResizeInPlace(void*& p, uint32_t oldSize, uint32_t newSize, bool clearTail) {
  uint8_t* old = BlockOf(p);
  if (FBacking != nullptr || old[kKindOffset] != kKindHeap) return false;
  if (LoadU32(old + kVLMBlockHeaderSize + oldSize) != kVLMBlockTailSignature) return false;
  if (newSize == 0) throw EVLMException(30286, ErrorGCannotAllocateZeroBytes);
  ReserveBytes(newSize);
  // The old place must not pass the signature check once the heap has moved the block.
  StoreU32(old + kHeadSignatureOffset, 0);
  auto* block = static_cast<uint8_t*>(SysReallocMem(old, size_t{newSize} + kVLMBlockOverhead));
  if (block == nullptr) {
    // The signature and the reservation are restored, so the caller's pointer still passes the
    // checks after this error.
    StoreU32(old + kHeadSignatureOffset, kVLMBlockHeadSignature);
    ReleaseBytes(newSize);
    throw EVLMException(30015, ErrorGGetMemError, EOutOfMemory().Message());
  }
  StoreU32(block + kSizeOffset, newSize);
  StoreU32(block + kHeadSignatureOffset, kVLMBlockHeadSignature);
  StoreU32(block + kVLMBlockHeaderSize + newSize, kVLMBlockTailSignature);
  // Only the grown part is cleared; shrinking clears nothing.
  if (clearTail && oldSize < newSize) {
    std::memset(block + kVLMBlockHeaderSize + oldSize, 0, newSize - oldSize);
  }
  ReleaseBytes(oldSize);
  p = block + kVLMBlockHeaderSize;
  return true;
}

void TVLMMemoryManager::ReallocMem(void*& p, uint32_t newSize, bool clearTail) {
  FReallocMemCount.fetch_add(1, std::memory_order_relaxed);
  try {
    if (!HasHeadSignature(p)) throw EVLMException(30002, ErrorGInvalidPointer);
    const uint32_t oldSize = LoadU32(BlockOf(p) + kSizeOffset);
    if (ResizeInPlace(p, oldSize, newSize, clearTail)) return;
    // The counters are adjusted around the inner GetMem and FreeAndNilMem so that one ReallocMem
    // counts as one call.
    FGetMemCount.fetch_sub(1, std::memory_order_relaxed);  // the inner call is not a user call
    void* fresh = GetMem(newSize);
    // Copies the smaller of the two sizes, so shrinking truncates the data.
    std::memcpy(fresh, p, oldSize < newSize ? oldSize : newSize);
    if (clearTail && oldSize < newSize) std::memset(static_cast<uint8_t*>(fresh) + oldSize, 0, newSize - oldSize);
    try {
      FreeAndNilMem(p);
      FFreeMemCount.fetch_sub(1, std::memory_order_relaxed);
    } catch (...) {
      // One decrement undoes the failed free of the old block, the other undoes the free of fresh
      // below.
      FFreeMemCount.fetch_sub(1, std::memory_order_relaxed);
      // The old block is gone (or unusable): release the new one too, so nothing leaks.
      try {
        FreeAndNilMem(fresh);
      } catch (...) {
      }
      FFreeMemCount.fetch_sub(1, std::memory_order_relaxed);
      throw;
    }
    p = fresh;
  } catch (const Exception& e) {
    throw EVLMException(30014, ErrorGReallocMemError, e.Message());
  } catch (const std::exception& e) {
    throw EVLMException(30014, ErrorGReallocMemError, e.what());
  }
}

// A nil pointer gives 0 instead of raising.
uint32_t TVLMMemoryManager::GetMemoryBufferSize(const void* p) const {
  if (p == nullptr) return 0;
  if (!HasHeadSignature(p)) throw EVLMException(30005, ErrorGInvalidPointer);
  return LoadU32(BlockOf(p) + kSizeOffset);
}

uint32_t TVLMMemoryManager::GetFreeMemorySize() {
  // A figure up to a tenth of a second old: each temporary table asks for it (twice) when it is
  // made, a statement's result may make one, and the file read cost more than a point select.
  const uint64_t available = RecentAvailablePhysicalMemory();
  // Saturates at the uint32 maximum. With 8 GiB available and a 512 MiB limit, the value becomes
  // 4294967295, and the limit is what gets returned.
  const uint32_t saturated = available > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                                : static_cast<uint32_t>(available);
  FFreePhysicalMemory.store(saturated, std::memory_order_relaxed);
  if (FMemoryLimit != 0 && FMemoryLimit < saturated) return FMemoryLimit;
  return saturated;
}

// Note the order: source, then destination. memmove copes with overlapping ranges, and a count of
// zero or less does nothing.
void VLMMove(const void* source, void* dest, int32_t count) {
  if (count <= 0) return;
  std::memmove(dest, source, static_cast<size_t>(count));
}

// FreeAndNilMem nulls only this local copy of the pointer, not the owner's.
void TVLMMemDeleter::operator()(void* p) const noexcept {
  try {
    MemoryManager.FreeAndNilMem(p);
  } catch (...) {
    // An overrun found while an owner is destroyed cannot be raised; the block is released.
  }
}
