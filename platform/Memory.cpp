#include "platform/Memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

// glibc's malloc aligns every block to 16 bytes on amd64, which is what the engine needs.
static_assert(alignof(std::max_align_t) >= 16, "the heap must give 16-byte aligned blocks");

namespace {

// The heap's policy (header comment), set before main runs.
bool TuneHeap() {
  // Both figures fixed (setting either stops glibc's own adjustment of the two).
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapMapThreshold));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeptFree));
  return true;
}
[[maybe_unused]] const bool gHeapTuned = TuneHeap();

}  // namespace

void* SysGetMem(size_t size) { return size == 0 ? nullptr : std::malloc(size); }

void* SysReallocMem(void* p, size_t size) {
  if (size == 0) {
    std::free(p);
    return nullptr;
  }
  return std::realloc(p, size);
}

void SysFreeMem(void* p) { std::free(p); }

namespace {

// A "<Key>: <n> kB" line of /proc/meminfo, in bytes; 0 when missing.
uint64_t MemInfoBytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() || line[key.size()] != ':') continue;
    uint64_t kb = 0;
    for (size_t i = key.size() + 1; i < line.size(); ++i) {
      const char c = line[i];
      if (c >= '0' && c <= '9')
        kb = kb * 10 + static_cast<uint64_t>(c - '0');
      else if (kb != 0)
        break;
    }
    return kb * 1024;
  }
  return 0;
}

}  // namespace

uint64_t TotalPhysicalMemory() { return MemInfoBytes("MemTotal"); }
uint64_t AvailablePhysicalMemory() { return MemInfoBytes("MemAvailable"); }

namespace {

// The figure last read for RecentAvailablePhysicalMemory and when (steady-clock nanoseconds;
// 0 until the first read). The two are stored apart: a reader may pair a new stamp with the
// figure before it, which is at most one refresh old, and as sound as any other recent figure.
std::atomic<uint64_t> gRecentAvailable{0};
std::atomic<int64_t> gRecentAvailableAt{0};

}  // namespace

uint64_t RecentAvailablePhysicalMemory() {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int64_t at = gRecentAvailableAt.load(std::memory_order_acquire);
  constexpr int64_t kMaxAge = kRecentMemoryMilliseconds * 1000000;
  if (at != 0 && now >= at && now - at < kMaxAge)
    return gRecentAvailable.load(std::memory_order_relaxed);
  const uint64_t available = AvailablePhysicalMemory();
  gRecentAvailable.store(available, std::memory_order_relaxed);
  gRecentAvailableAt.store(now == 0 ? 1 : now, std::memory_order_release);
  return available;
}

namespace {

// The block kept by SysFreeLargeMem for the next request of its size.
std::mutex gKeptLock;
void* gKeptBlock = nullptr;
size_t gKeptSize = 0;

// Takes the kept block out of the store; it is the caller's to use or unmap.
void* TakeKept(size_t& size) {
  std::lock_guard<std::mutex> guard(gKeptLock);
  void* p = gKeptBlock;
  size = gKeptSize;
  gKeptBlock = nullptr;
  gKeptSize = 0;
  return p;
}

}  // namespace

void* SysGetLargeMem(size_t size) {
  if (size == 0) return nullptr;
  size_t keptSize = 0;
  if (void* kept = TakeKept(keptSize)) {
    if (keptSize == size) return kept;
    ::munmap(kept, keptSize);  // another size: let its memory go before mapping more
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  ::madvise(p, size, MADV_HUGEPAGE);  // a hint only; failure changes nothing
#endif
  return p;
}

void SysFreeLargeMem(void* p, size_t size) {
  if (p == nullptr) return;
#ifdef MADV_FREE
  // The kernel may take the pages back whenever memory is short, without writing them anywhere;
  // until it does, using them again costs nothing. Where this fails the block is not kept.
  if (::madvise(p, size, MADV_FREE) == 0) {
    void* dropped = p;
    size_t droppedSize = size;
    {
      std::lock_guard<std::mutex> guard(gKeptLock);
      std::swap(dropped, gKeptBlock);
      std::swap(droppedSize, gKeptSize);
    }
    if (dropped != nullptr) ::munmap(dropped, droppedSize);
    return;
  }
#endif
  ::munmap(p, size);
}

void SysTrimLargeMem() {
  size_t size = 0;
  if (void* kept = TakeKept(size)) ::munmap(kept, size);
}

void* SysMapAlignedMem(size_t size) {
  if (size == 0 || (size & (size - 1)) != 0) return nullptr;
  // Twice the size, then the ends cut off, so that an aligned block of `size` remains.
  const size_t span = size * 2;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + size - 1) & ~(uintptr_t{size} - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = start + span;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  auto* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(p, size, MADV_HUGEPAGE);  // a hint only; failure changes nothing
#endif
  return p;
}

void SysUnmapAlignedMem(void* p, size_t size) {
  if (p != nullptr) ::munmap(p, size);
}
