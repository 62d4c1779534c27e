// The PPM model's memory: one arena cut into 12-byte units and handed out by size class.
//
// Everything of a PPM model lives in the arena and is addressed by 32-bit references (byte
// offsets from Base()); 0 is the nil reference and never addresses a unit. How the arena is cut
// decides when a model runs out of memory and restarts, and the decoder must restart at exactly
// the symbol where the encoder did: the rules below are therefore part of the coded format and
// must not change.
//
// Arena layout (arena start = Base() + kPPMArenaBias, arena size = MB x 1048576 bytes):
//   [start, start + 196608)          reserve: 128 blocks of 128 units (1536 bytes), handed to
//                                    the free list of class 37 the first time units run out
//   [start + 196608, low end)        units cut upward (state arrays, overflow contexts)
//   [high end, start + size/12*12)   contexts cut downward, one unit each
// Size classes (38): units 1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28, 32, ..., 128 (step 4).
// A block of k units (1 to 128) belongs to the first class whose unit count is >= k. A free
// block heads a single-linked list per class through its first 4 bytes (u32 reference).
//
// States: Stopped (no arena) -> Start -> Started; Init empties the lists and the two ends and
// may be called again at any time (a model restart); Stop or the destructor frees the arena.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

inline constexpr uint32_t kPPMUnitSize = 12;
inline constexpr int kPPMIndexCount = 38;
inline constexpr uint32_t kPPMReserveBlocks = 128;
inline constexpr uint32_t kPPMReserveBlockUnits = 128;
inline constexpr uint32_t kPPMReserveSize =
    kPPMReserveBlocks * kPPMReserveBlockUnits * kPPMUnitSize;
// Bytes before the arena start, so that no unit has the reference 0. They read as zeros.
inline constexpr uint32_t kPPMArenaBias = 16;

class TPPMSubAllocator {
 public:
  TPPMSubAllocator() = default;
  ~TPPMSubAllocator();
  TPPMSubAllocator(const TPPMSubAllocator&) = delete;
  TPPMSubAllocator& operator=(const TPPMSubAllocator&) = delete;

  // Takes an arena of memoryMB x 1048576 bytes (memoryMB 1 to 256); keeps one of that size
  // already held. Returns false when the heap refuses it. Init must follow before use.
  bool Start(int32_t memoryMB);
  // Frees the arena.
  void Stop();
  // Empties every free list; low end = arena start + 196608; high end = arena start +
  // (size / 12) x 12; the reserve is not handed out yet.
  void Init();

  // A block of `units` units (1 to 128), or 0 when none is left.
  uint32_t AllocUnits(uint32_t units) {
    const int index = UnitsToIndex(units);
    if (FFreeList[index] != 0) return RemoveNode(index);
    const uint32_t size = IndexToUnits(index) * kPPMUnitSize;
    if (FHiUnit - FLoUnit >= size) {
      const uint32_t block = FLoUnit;
      FLoUnit += size;
      return block;
    }
    return AllocUnitsRare(index);
  }
  // One unit for a context: from the high end while it is above the low end, else as
  // AllocUnits(1); 0 when none is left.
  uint32_t AllocContext() {
    if (FHiUnit != FLoUnit) {
      // Contexts are cut one after another downward from here, into memory not written yet
      // in this call: start fetching the lines a few contexts ahead.
      __builtin_prefetch(FBase + FHiUnit - kContextPrefetchDistance, 1);
      return FHiUnit -= kPPMUnitSize;
    }
    return AllocUnits(1);
  }
  // The block grown from oldUnits to oldUnits + 1 units (contents kept); the same block when
  // its class holds both; 0 when no memory is left (the old block stays valid).
  uint32_t ExpandUnits(uint32_t block, uint32_t oldUnits);
  // The block shrunk from oldUnits to newUnits units (the first newUnits units kept).
  uint32_t ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
  // Returns a block of `units` units to the free list of its class.
  void FreeUnits(uint32_t block, uint32_t units);

  uint8_t* Base() const { return FBase; }
  // Invariant check for tests: free lists hold only blocks inside the arena, the ends are in
  // order. Returns false on a violation.
  bool CheckInvariants() const;

  // Tests: how many arenas the calling thread has taken from the heap (SysGetLargeMem).
  static int64_t ArenasTakenByThread() noexcept;

  static uint32_t IndexToUnits(int index) { return kIndexUnits[index]; }
  static int UnitsToIndex(uint32_t units) { return kUnitsIndex[units - 1]; }

 private:
  struct TFreeArena {
    size_t Size;  // bytes mapped, bias included (value-initialised to 0)
    void operator()(uint8_t* p) const noexcept;
  };
  static constexpr uint32_t kContextPrefetchDistance = 256;
  static const std::array<uint8_t, kPPMIndexCount> kIndexUnits;
  static const std::array<uint8_t, 128> kUnitsIndex;

  void InsertNode(uint32_t block, int index) {
    std::memcpy(FBase + block, &FFreeList[index], 4);
    FFreeList[index] = block;
  }
  uint32_t RemoveNode(int index) {
    const uint32_t block = FFreeList[index];
    std::memcpy(&FFreeList[index], FBase + block, 4);
    return block;
  }
  // Returns the tail of a block of class oldIndex beyond newIndex's units to the free lists.
  void SplitBlock(uint32_t block, int oldIndex, int newIndex);
  uint32_t AllocUnitsRare(int index);

  std::unique_ptr<uint8_t, TFreeArena> FArena;
  uint8_t* FBase = nullptr;
  uint32_t FSize = 0;  // arena size in bytes (without the bias)
  uint32_t FLoUnit = 0;
  uint32_t FHiUnit = 0;
  bool FReserveGiven = false;
  std::array<uint32_t, kPPMIndexCount> FFreeList{};
};
