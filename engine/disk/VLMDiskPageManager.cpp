#include "engine/disk/VLMDiskPageManager.h"

#include <algorithm>
#include <memory>

#include "engine/disk/VLMScopedLock.h"
#include "engine/foundation/VLMConst.h"
#include "platform/Memory.h"

// Holds the cache's critical section for the life of the guard.
using TCacheGuard = TVLMScopedLock<TVLMPageManager>;

namespace {

// The store is made before the cache that owns it, with a reference to that cache (its lock).
std::unique_ptr<TVLMDiskPageStore> MakeStore(TVLMPageManager& cache,
                                             const TVLMLockParams& lockParams,
                                             TFileSystem& fileSystem, TVLMWaitClock& waitClock,
                                             TVLMFreeSpaceManagerFactory factory) {
  return std::make_unique<TVLMDiskPageStore>(cache, lockParams, fileSystem, waitClock,
                                             std::move(factory));
}

}  // namespace

TVLMDiskPageManager::TVLMDiskPageManager(const TVLMLockParams& lockParams, TFileSystem& fileSystem,
                                         TVLMWaitClock& waitClock,
                                         TVLMFreeSpaceManagerFactory freeSpaceManagerFactory)
    : TVLMPageManager(
          MakeStore(*this, lockParams, fileSystem, waitClock, std::move(freeSpaceManagerFactory))),
      FDiskStore(static_cast<TVLMDiskPageStore*>(&Store())) {}

TVLMDiskPageManager::~TVLMDiskPageManager() {
  FDiskStore->CloseQuietly();
}

// ---- Open and close ------------------------------------------------------------------------

void TVLMDiskPageManager::CreateAndOpenDatabase(const std::string& fileName, uint16_t pageSize,
                                                uint16_t extentPageCount) {
  TCacheGuard guard(*this);
  FDiskStore->CreateAndOpenDatabase(fileName, pageSize, extentPageCount);
  SetExclusive(true);
  SetPageCacheCapacity();
}

void TVLMDiskPageManager::OpenDatabase(const std::string& fileName, bool& readOnly, bool exclusive,
                                       bool noKeyCheck) {
  TCacheGuard guard(*this);
  if (!GetIsOpened()) SetExclusive(exclusive);  // an open database refuses (10462) as it is
  FDiskStore->OpenDatabase(fileName, readOnly, exclusive, noKeyCheck);
  SetPageCacheCapacity();
}

void TVLMDiskPageManager::SetPageCacheCapacity() {
  uint64_t budget = kPageCacheBytes;
  const uint64_t available = RecentAvailablePhysicalMemory();
  if (available > 0) budget = std::min<uint64_t>(budget, available / kPageCacheShare);
  const uint64_t pages = PageSize() > 0 ? budget / PageSize() : 0;
  const uint64_t capacity = std::max<uint64_t>(pages, VLMDefaultPageMangerCacheCapactiy);
  SetCacheCapacity(static_cast<int32_t>(capacity));
}

void TVLMDiskPageManager::ApplyChangesUnsynced(int32_t sessionID) {
  TCacheGuard guard(*this);
  FDiskStore->SetApplyUnsynced(true);
  try {
    ApplyChanges(sessionID);
  } catch (...) {
    FDiskStore->SetApplyUnsynced(false);
    throw;
  }
  FDiskStore->SetApplyUnsynced(false);
}

void TVLMDiskPageManager::CloseDatabase() {
  TCacheGuard guard(*this);
  if (GetIsOpened()) TVLMPageManager::Close();  // pending changes or pages in use: stays open
  FDiskStore->CloseDatabase();
}

// ---- Header snapshots ----------------------------------------------------------------------

constinit thread_local TVLMHeaderSnapshot* TVLMHeaderSnapshot::tInnermost = nullptr;

TVLMHeaderSnapshot::TVLMHeaderSnapshot(TVLMDiskPageManager* pageManager, bool armed)
    : FStore(pageManager != nullptr ? &pageManager->DiskStore() : nullptr),
      FOuter(tInnermost) {
  if (armed) Arm();
  tInnermost = this;
}

void TVLMHeaderSnapshot::Arm() {
  if (FStore == nullptr) return;
  // Under the cache's lock: a header read that finishes after this saw the file after it.
  FEpoch = FStore->HeaderEpoch();
  FArmed = true;
}

void TVLMHeaderSnapshot::ArmWaiting(TVLMDiskPageManager* pageManager) {
  if (pageManager == nullptr) return;
  const TVLMDiskPageStore* store = &pageManager->DiskStore();
  for (TVLMHeaderSnapshot* s = tInnermost; s != nullptr; s = s->FOuter) {
    if (s->FStore != store) continue;
    if (s->FArmed) return;
    s->Arm();
  }
}

void TVLMHeaderSnapshot::UnlinkOutOfOrder() noexcept {
  for (TVLMHeaderSnapshot** link = &tInnermost; *link != nullptr; link = &(*link)->FOuter) {
    if (*link == this) {
      *link = FOuter;
      return;
    }
  }
}

void TVLMDiskPageManager::LookAtState(uint64_t& lookEpoch) {
  const TVLMDiskPageStore& store = *FDiskStore;
  const uint64_t epoch = store.HeaderEpochNow();
  if (epoch == lookEpoch && epoch != 0 && TVLMHeaderSnapshot::Covers(store)) return;
  // A state memo of this thread answers GetState with its state and changes nothing; nor does
  // it change what the last look here took.
  if (TVLMPageStateMemo::For(*this) != nullptr) return;
  GetState();
  // Kept only when that look took its answer from the copy of `epoch` (no read of the header
  // came between).
  lookEpoch = store.HeaderEpochNow() == epoch ? epoch : 0;
}

bool TVLMDiskPageManager::ReadUncachedPagePrefix(int32_t sessionID, int32_t pageNo,
                                                 uint8_t* buffer, int32_t size) {
  THold hold(*this);
  if (!IsPageUncached(sessionID, pageNo)) return false;
  FDiskStore->ReadPagePrefix(buffer, pageNo, size);
  return true;
}

bool TVLMDiskPageManager::IsPageUncached(int32_t sessionID, int32_t pageNo) const {
  THold hold(const_cast<TVLMDiskPageManager&>(*this));
  if (!FDiskStore->IsEncrypted()) return false;
  const TVLMPageList* dirty = DirtyList(sessionID);
  if (dirty != nullptr && dirty->Find(pageNo) != nullptr) return false;
  return SharedList().Find(pageNo) == nullptr;
}
