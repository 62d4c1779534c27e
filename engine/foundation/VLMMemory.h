// The engine's memory manager.
//
// Every engine buffer (record buffers, value data, page images, bit arrays, compression buffers,
// memory streams) is taken from and returned to the one process-wide manager `MemoryManager`.
// Each block is framed by a signed header and a signed tail, so that freeing or resizing a
// pointer that did not come from the manager, and a write past the end of a block, are detected.
// The manager keeps byte and call statistics and can enforce a limit on the bytes held.
//
// Block layout (never stored; user pointers are 16-byte aligned because the heap's are):
//
//   offset from block start | size      | field
//   ------------------------+-----------+-------------------------------------------------
//    0                      | 4         | user size (u32): the number of bytes asked for
//    4                      | 1         | allocation kind that obtained the block (0 = heap,
//                           |           | 1 = a slot of a page-buffer pool, VLMPageBufferPool.h)
//    5                      | 7         | zero
//   12                      | 4         | head signature 0xACCACCAC
//   16                      | user size | the user bytes; callers receive this address
//   16 + user size          | 4         | tail signature 0xACCEACCE (unaligned)
//
// A block thus costs the user size plus kVLMBlockOverhead bytes; CurrentSize counts user bytes.
//
// Thread safety: one manager serves every thread. Byte counters are atomic (the limit is
// reserved atomically, so concurrent callers cannot pass it together); call counters are
// relaxed statistics. Allocation itself relies on the heap's thread safety.
//
// Failures (EVLMException, message table of VLMConst.h):
//   30286 ErrorGCannotAllocateZeroBytes  GetMem/AllocMem of 0 bytes
//   30004 ErrorGMemoryLimitExceeded      the limit would be passed (with the limit)
//   30015 ErrorGGetMemError              the heap refused (with the heap's message)
//   30001 ErrorGInvalidPointer           FreeAndNilMem of nil or a foreign pointer
//   30340 ErrorGUnknownGetMemType        a block header names an unknown kind
//   30137 ErrorGMemoryOverrunDetected    FreeAndNilMem found the tail damaged; the block is
//                                        released and the pointer nil
//   30138 ErrorGFreeMemError             any other failure while freeing
//   30014 ErrorGReallocMemError          any failure while resizing; the inner message is
//                                        kept, e.g. that of 30002 ErrorGInvalidPointer
//   30005 ErrorGInvalidPointer           GetMemoryBufferSize of a foreign pointer
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr uint32_t kVLMBlockHeadSignature = 0xACCACCACu;
inline constexpr uint32_t kVLMBlockTailSignature = 0xACCEACCEu;
inline constexpr size_t kVLMBlockHeaderSize = 16;
inline constexpr size_t kVLMBlockOverhead = kVLMBlockHeaderSize + 4;

// Where a manager obtains and releases whole blocks. The default is the platform heap
// (SysGetMem/SysFreeMem); tests pass a backing that refuses or fails on purpose.
// Allocate returns nullptr when it cannot provide the bytes; Release may throw.
struct TVLMMemoryBacking {
  void* (*Allocate)(size_t size);
  void (*Release)(void* block);
};

class TVLMMemoryManager {
 public:
  // No limit.
  constexpr TVLMMemoryManager() = default;
  // A limit of 0 means none; otherwise the most user bytes that may be held at once.
  // `backing` (not owned; must outlive the manager) replaces the platform heap.
  constexpr explicit TVLMMemoryManager(uint32_t memoryLimit, const TVLMMemoryBacking* backing = nullptr)
      : FMemoryLimit(memoryLimit), FBacking(backing) {}
  // Live blocks are not freed.
  ~TVLMMemoryManager() = default;
  TVLMMemoryManager(const TVLMMemoryManager&) = delete;
  TVLMMemoryManager& operator=(const TVLMMemoryManager&) = delete;

  // A new block of `size` user bytes with undefined contents. Never returns nullptr.
  // Failure: 30286, 30004, 30015; nothing is held then.
  void* GetMem(uint32_t size);
  // GetMem, then the user bytes set to zero.
  void* AllocMem(uint32_t size);
  // GetMem and AllocMem for page buffers: the block is a slot of the process-wide page-buffer
  // pool of its size where one serves it (a manager with a backing of its own never uses the
  // pools), otherwise a heap block. Freed, resized and measured as any block: resizing moves
  // the contents to a heap block. AllocPageMem clears only a slot that is not known to be zero.
  // Failure: as GetMem.
  void* GetPageMem(uint32_t size);
  void* AllocPageMem(uint32_t size);

  // Frees the block and sets `p` to nil.
  // Failure: 30001 (p unchanged, nothing freed); 30137 (block freed, p nil); 30138; 30340.
  void FreeAndNilMem(void*& p);
  template <class T>
  void FreeAndNilMem(T*& p) {
    WithVoidPointer(p, [this](void*& v) { FreeAndNilMem(v); });
  }

  // Moves the contents to a block of `newSize` bytes (min(old, new) bytes kept) and sets `p`
  // to it; with `clearTail`, bytes from the old size up to `newSize` are zero. A heap block of
  // the default backing is resized by the heap (it may stay where it is, and a large one is
  // not copied byte by byte); a block of another backing, or one whose tail is damaged, is
  // copied into a new block and the old one freed.
  // Failure: 30014 wrapping the inner error. When the failure comes before the old block is
  // released (invalid pointer, 0 bytes, limit, heap refusal) `p` and its block are unchanged;
  // when releasing the old block reports an overrun, both blocks are gone and `p` is nil.
  void ReallocMem(void*& p, uint32_t newSize, bool clearTail = false);
  template <class T>
  void ReallocMem(T*& p, uint32_t newSize, bool clearTail = false) {
    WithVoidPointer(p, [&](void*& v) { ReallocMem(v, newSize, clearTail); });
  }
  template <class T>
  void ReallocMemAndClearTail(T*& p, uint32_t newSize) {
    ReallocMem(p, newSize, true);
  }

  // The user size of a block; 0 for nil. Failure: 30005 for a foreign pointer.
  uint32_t GetMemoryBufferSize(const void* p) const;

  // The available physical memory (saturated at 4 GiB - 1; RecentAvailablePhysicalMemory, a
  // figure at most a tenth of a second old), or the limit when a limit is set and it is smaller.
  // Also stored as FreePhysicalMemory().
  uint32_t GetFreeMemorySize();

  uint32_t MemoryLimit() const { return FMemoryLimit; }
  // User bytes currently held and the most ever held at once. 64-bit so that they never wrap.
  uint64_t CurrentSize() const { return FCurrentSize.load(std::memory_order_relaxed); }
  uint64_t PeakSize() const { return FPeakSize.load(std::memory_order_relaxed); }
  uint32_t FreePhysicalMemory() const { return FFreePhysicalMemory.load(std::memory_order_relaxed); }
  int64_t AllocMemCount() const { return FAllocMemCount.load(std::memory_order_relaxed); }
  int64_t GetMemCount() const { return FGetMemCount.load(std::memory_order_relaxed); }
  int64_t FreeMemCount() const { return FFreeMemCount.load(std::memory_order_relaxed); }
  int64_t ReallocMemCount() const { return FReallocMemCount.load(std::memory_order_relaxed); }

 private:
  // Calls op(v) with v a void* copy of p, and stores v back into p afterwards, also when op
  // raises (the void* routines may have changed the pointer before raising).
  template <class T, class Op>
  static void WithVoidPointer(T*& p, Op op) {
    void* v = const_cast<void*>(static_cast<const void*>(p));
    struct Sync {
      T*& Target;
      void*& Value;
      ~Sync() { Target = static_cast<T*>(Value); }
    } sync{p, v};
    op(v);
  }

  // ReallocMem through the heap's own resize (in place, or by moving pages rather than
  // copying bytes) for a heap block of the default backing whose tail is intact; false (nothing
  // done) for any other block, which takes the copying path. Failure: 30286 for NewSize 0,
  // 30004, 30015 when the heap refuses; p and its block are unchanged then.
  bool ResizeInPlace(void*& p, uint32_t oldSize, uint32_t newSize, bool clearTail);
  // GetMem's work; from a page-buffer pool when `pooled`; `zeroed` tells whether the user
  // bytes are known to be zero.
  void* NewBlock(uint32_t size, bool pooled, bool& zeroed);
  void ReserveBytes(uint32_t size);
  void ReleaseBytes(uint32_t size);
  void* ObtainBlock(size_t total, bool pooled, uint8_t& kind, bool& zeroed);
  void ReleaseBlock(void* block, uint8_t kind);
  void FreeBlock(void*& p);

  uint32_t FMemoryLimit = 0;
  const TVLMMemoryBacking* FBacking = nullptr;
  std::atomic<uint64_t> FCurrentSize{0};
  std::atomic<uint64_t> FPeakSize{0};
  std::atomic<uint32_t> FFreePhysicalMemory{0};
  std::atomic<int64_t> FAllocMemCount{0};
  std::atomic<int64_t> FGetMemCount{0};
  std::atomic<int64_t> FFreeMemCount{0};
  std::atomic<int64_t> FReallocMemCount{0};
};

// The process-wide manager, without limit. Constant-initialised: usable from any static
// initialiser and until the process ends.
extern constinit TVLMMemoryManager MemoryManager;

// A byte move that is safe for every overlap of the two ranges. Count <= 0 moves nothing.
void VLMMove(const void* source, void* dest, int32_t count);

// Frees a MemoryManager block when the owner goes away; errors found then (an overrun) cannot
// be raised from a destructor and are dropped.
struct TVLMMemDeleter {
  void operator()(void* p) const noexcept;
};
// An owned MemoryManager block: TVLMMemPtr buf(static_cast<uint8_t*>(MemoryManager.GetMem(n))).
using TVLMMemPtr = std::unique_ptr<uint8_t, TVLMMemDeleter>;
