/*
 * Turns a bus error on an access inside a watched memory range into a read of zeros plus a flag.
 * Each TViewWatch claims one of the kOwners owner slots and registers the address ranges of its
 * views in the shared gRanges table through Cover. On the first construction a SIGBUS handler is
 * installed. It scans that table, maps a read-only zero page over the faulting page and marks the
 * owner as cut, which Cut reports afterwards. A fault outside every range goes to the handler that
 * was installed before, and destruction releases the owner's ranges and its slot.
 */
#include "platform/ViewWatch.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

constexpr int32_t kOwners = 256;
constexpr int32_t kRanges = 1024;

struct TRange {
  std::atomic<uintptr_t> Begin{0};
  std::atomic<uintptr_t> End{0};  // 0: free
  std::atomic<int32_t> Owner{-1};
};

TRange gRanges[kRanges];
std::atomic<bool> gOwnerUsed[kOwners];
std::atomic<bool> gOwnerCut[kOwners];
uintptr_t gPageSize = 4096;
struct sigaction gPrevious {};
std::once_flag gInstalled;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (TRange& range : gRanges) {
    // End is read first because 0 marks a range that is free or only half registered: Cover stores
    // End last and the destructor clears it first.
    const uintptr_t end = range.End.load(std::memory_order_acquire);
    if (end == 0 || at >= end) continue;
    const uintptr_t begin = range.Begin.load(std::memory_order_acquire);
    const int32_t owner = range.Owner.load(std::memory_order_acquire);
    if (owner < 0 || at < begin) continue;
    // Rounds down to the start of the page: with 4096-byte pages, 0x7f001234 becomes 0x7f001000.
    void* page = reinterpret_cast<void*>(at & ~(gPageSize - 1));
    // When the zero page cannot be mapped, the fault is passed on as if the address were not
    // watched.
    if (::mmap(page, gPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED)
      break;
    gOwnerCut[owner].store(true, std::memory_order_release);
    return;  // the read runs again, over zeros
  }
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
    gPrevious.sa_sigaction(signal, info, context);
    return;
  }
  if ((gPrevious.sa_flags & SA_SIGINFO) == 0 && gPrevious.sa_handler != SIG_DFL &&
      gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(signal);
    return;
  }
  // The default action: the access runs again and stops the process.
  ::signal(signal, SIG_DFL);
}

void Install() {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) gPageSize = static_cast<uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &gPrevious);
}

}  // namespace

TViewWatch::TViewWatch() {
  std::call_once(gInstalled, Install);
  for (int32_t owner = 0; owner < kOwners; ++owner) {
    bool used = false;
    // The first free slot is claimed atomically; when all kOwners slots are taken, no slot is
    // claimed.
    if (gOwnerUsed[owner].compare_exchange_strong(used, true)) {
      gOwnerCut[owner].store(false, std::memory_order_release);
      FOwner = owner;
      return;
    }
  }
}

TViewWatch::~TViewWatch() {
  if (FOwner < 0) return;
  for (TRange& range : gRanges) {
    if (range.Owner.load(std::memory_order_acquire) != FOwner) continue;
    range.End.store(0, std::memory_order_release);
    range.Begin.store(0, std::memory_order_release);
    range.Owner.store(-1, std::memory_order_release);
  }
  gOwnerCut[FOwner].store(false, std::memory_order_release);
  gOwnerUsed[FOwner].store(false, std::memory_order_release);
}

bool TViewWatch::Cover(const uint8_t* base, int64_t end) {
  if (FOwner < 0 || base == nullptr || end <= 0) return false;
  // A range that already covers this base only ever grows: a smaller end leaves it as it is.
  if (base == FBase && FRange >= 0) {
    if (end > FEnd) {
      FEnd = end;
      gRanges[FRange].End.store(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(end),
                                std::memory_order_release);
    }
    return true;
  }
  // A new view (the file's view grew: earlier ones stay mapped, and watched).
  for (int32_t r = 0; r < kRanges; ++r) {
    // This is reset on every pass, because a failed compare_exchange_strong writes the range's
    // current owner into it.
    int32_t free = -1;
    if (!gRanges[r].Owner.compare_exchange_strong(free, FOwner)) continue;
    gRanges[r].Begin.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    gRanges[r].End.store(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(end),
                         std::memory_order_release);
    FRange = r;
    FBase = base;
    FEnd = end;
    return true;
  }
  return false;
}

bool TViewWatch::Cut() const {
  return FOwner >= 0 && gOwnerCut[FOwner].load(std::memory_order_acquire);
}
