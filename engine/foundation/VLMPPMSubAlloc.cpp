/*
 * Manages the model's arena: Start maps the block, then Init must run before any allocation, since
 * it derives the low and high ends from FSize and empties every free list. Sizes are grouped into
 * classes of 1 to 128 units, each with a free list linked through the first 4 bytes of its free
 * blocks; a zero link ends a list. AllocUnitsRare hands out the reserve once and otherwise splits
 * a larger free block, while ExpandUnits and ShrinkUnits move a block to another class, copying
 * only its live bytes.
 */
#include "engine/foundation/VLMPPMSubAlloc.h"

#include "platform/Memory.h"

namespace {

constexpr std::array<uint8_t, kPPMIndexCount> MakeIndexUnits() {
  std::array<uint8_t, kPPMIndexCount> units{};
  int i = 0;
  uint8_t k = 1;
  for (; i < 4; ++i, k += 1) units[i] = k;                     // 1 2 3 4
  for (k += 1; i < 8; ++i, k += 2) units[i] = k;               // 6 8 10 12
  for (k += 1; i < 12; ++i, k += 3) units[i] = k;              // 15 18 21 24
  for (k += 1; i < kPPMIndexCount; ++i, k += 4) units[i] = k;  // 28 32 ... 128
  return units;
}

constexpr std::array<uint8_t, kPPMIndexCount> kUnits = MakeIndexUnits();
static_assert(kUnits[4] == 6 && kUnits[8] == 15 && kUnits[12] == 28 && kUnits[37] == 128);

// Maps each unit count k to the smallest class holding at least k units; for k = 5, kUnits[3] = 4
// < 5 moves i to 4, the 6-unit class.
constexpr std::array<uint8_t, 128> MakeUnitsIndex() {
  std::array<uint8_t, 128> index{};
  int i = 0;
  for (int k = 1; k <= 128; ++k) {
    if (kUnits[i] < k) ++i;
    index[k - 1] = static_cast<uint8_t>(i);
  }
  return index;
}

}  // namespace

const std::array<uint8_t, kPPMIndexCount> TPPMSubAllocator::kIndexUnits = kUnits;
const std::array<uint8_t, 128> TPPMSubAllocator::kUnitsIndex = MakeUnitsIndex();

void TPPMSubAllocator::TFreeArena::operator()(uint8_t* p) const noexcept {
  SysFreeLargeMem(p, Size);
}

namespace {

int64_t& ThreadArenasTaken() {
  thread_local int64_t taken = 0;
  return taken;
}

}  // namespace

TPPMSubAllocator::~TPPMSubAllocator() = default;

int64_t TPPMSubAllocator::ArenasTakenByThread() noexcept {
  return ThreadArenasTaken();
}

bool TPPMSubAllocator::Start(int32_t memoryMB) {
  if (memoryMB < 1 || memoryMB > 256) return false;
  const uint32_t size = static_cast<uint32_t>(memoryMB) << 20;
  // An arena of the requested size is kept as it is; a different size is released before the new
  // one is mapped.
  if (FArena && FSize == size) return true;
  Stop();
  // The arena is touched all over: huge pages save most of its TLB misses. The block may be one
  // an earlier call gave back, full of its model: the model reads only what it has written.
  const size_t mapped = size_t{size} + kPPMArenaBias;
  FArena = std::unique_ptr<uint8_t, TFreeArena>(static_cast<uint8_t*>(SysGetLargeMem(mapped)), TFreeArena{mapped});
  if (!FArena) return false;
  ++ThreadArenasTaken();
  FBase = FArena.get();
  FSize = size;
  std::memset(FBase, 0, kPPMArenaBias);
  return true;
}

void TPPMSubAllocator::Stop() {
  FArena.reset();
  FBase = nullptr;
  FSize = 0;
}

void TPPMSubAllocator::Init() {
  FFreeList.fill(0);
  // The reserve sits just after the bias and below FLoUnit, so it is excluded from normal
  // allocation until AllocUnitsRare releases it.
  FLoUnit = kPPMArenaBias + kPPMReserveSize;
  FHiUnit = kPPMArenaBias + FSize / kPPMUnitSize * kPPMUnitSize;
  FReserveGiven = false;
}

void TPPMSubAllocator::SplitBlock(uint32_t block, int oldIndex, int newIndex) {
  // Example: splitting a 128-unit block for 6 units leaves a 122-unit rest. Its class rounds up to
  // 124, so a 120-unit piece is freed first, then the final 2 units.
  uint32_t rest = IndexToUnits(oldIndex) - IndexToUnits(newIndex);
  uint32_t tail = block + IndexToUnits(newIndex) * kPPMUnitSize;
  int index = UnitsToIndex(rest);
  if (IndexToUnits(index) != rest) {
    // The largest class below the rest, then what remains (1 to 3 units, always a class).
    --index;
    const uint32_t piece = IndexToUnits(index);
    InsertNode(tail, index);
    tail += piece * kPPMUnitSize;
    rest -= piece;
    index = UnitsToIndex(rest);
  }
  InsertNode(tail, index);
}

uint32_t TPPMSubAllocator::AllocUnitsRare(int index) {
  if (!FReserveGiven) {
    FReserveGiven = true;
    for (uint32_t i = 0; i < kPPMReserveBlocks; ++i)
      InsertNode(kPPMArenaBias + i * kPPMReserveBlockUnits * kPPMUnitSize, kPPMIndexCount - 1);
  }
  for (int i = index + 1; i < kPPMIndexCount; ++i) {
    if (FFreeList[i] != 0) {
      const uint32_t block = RemoveNode(i);
      SplitBlock(block, i, index);
      return block;
    }
  }
  return 0;
}

uint32_t TPPMSubAllocator::ExpandUnits(uint32_t block, uint32_t oldUnits) {
  const int oldIndex = UnitsToIndex(oldUnits);
  // A 5-unit block already sits in the 6-unit class, so it can grow to 6 units in place.
  if (oldIndex == UnitsToIndex(oldUnits + 1)) return block;
  const uint32_t grown = AllocUnits(oldUnits + 1);
  // On failure the old block stays allocated and unchanged.
  if (grown == 0) return 0;
  std::memcpy(FBase + grown, FBase + block, oldUnits * kPPMUnitSize);  // the bytes in use
  InsertNode(block, oldIndex);
  return grown;
}

uint32_t TPPMSubAllocator::ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  const int oldIndex = UnitsToIndex(oldUnits);
  const int newIndex = UnitsToIndex(newUnits);
  if (oldIndex == newIndex) return block;
  // A free block of the smaller class is reused when one exists, so the whole old block goes back
  // to its own list; otherwise its tail is split off in place.
  if (FFreeList[newIndex] != 0) {
    const uint32_t moved = RemoveNode(newIndex);
    std::memcpy(FBase + moved, FBase + block, newUnits * kPPMUnitSize);  // the bytes kept
    InsertNode(block, oldIndex);
    return moved;
  }
  SplitBlock(block, oldIndex, newIndex);
  return block;
}

void TPPMSubAllocator::FreeUnits(uint32_t block, uint32_t units) {
  // The class comes from the unit count, so the count passed must map to the same class as the one
  // the block was allocated with.
  InsertNode(block, UnitsToIndex(units));
}

bool TPPMSubAllocator::CheckInvariants() const {
  if (!FBase) return false;
  const uint32_t start = kPPMArenaBias;
  const uint32_t end = kPPMArenaBias + FSize / kPPMUnitSize * kPPMUnitSize;
  if (FLoUnit < start + kPPMReserveSize || FLoUnit > FHiUnit || FHiUnit > end) return false;
  if ((FLoUnit - start) % kPPMUnitSize != 0 || (FHiUnit - start) % kPPMUnitSize != 0) return false;
  for (int i = 0; i < kPPMIndexCount; ++i) {
    uint32_t block = FFreeList[i];
    uint32_t count = 0;
    while (block != 0) {
      const uint32_t size = IndexToUnits(i) * kPPMUnitSize;
      if (block < start || block + size > end || (block - start) % kPPMUnitSize != 0) return false;
      // Free blocks lie in the reserve, below the low end, or are freed contexts (one unit).
      const bool inUnits = block + size <= FLoUnit;
      const bool inContexts = block >= FHiUnit && i == 0;
      if (!inUnits && !inContexts) return false;
      // A list cannot hold more blocks than the arena has units, so a longer walk means the links
      // loop.
      if (++count > FSize / kPPMUnitSize) return false;  // a cycle
      std::memcpy(&block, FBase + block, 4);
    }
  }
  return true;
}
