#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <set>
#include <string>

#include "engine/core/VLMPage.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"

namespace {

// Growth of the added and removed page-number arrays: step 10, capped at 100.
constexpr int32_t kPageNumbersAllocBy = 10;
constexpr int32_t kPageNumbersMaxAllocBy = 100;

std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// The cache the calling thread's innermost THold is on (nullptr: none).
thread_local const TVLMPageManager* tHeldCache = nullptr;

}  // namespace

// ---- The lock ----

TVLMPageManager::THold::THold(TVLMPageManager& manager) : FManager(manager), FOuter(tHeldCache) {
  // Inside a hold of the same cache (the innermost one) the lock is held already, as for TEntry.
  if (FOuter != &manager) FManager.FLock.Enter();
  tHeldCache = &manager;
}

TVLMPageManager::THold::~THold() {
  tHeldCache = FOuter;
  if (FOuter != &FManager) FManager.FLock.Leave();
}

bool TVLMPageManager::HeldByThisThread() const { return tHeldCache == this; }

TVLMPageManager::TEntry::TEntry(const TVLMPageManager& manager)
    : FLock(tHeldCache == &manager ? nullptr : &manager.FLock) {
  if (FLock != nullptr) FLock->Enter();
}

// ---- TVLMPageNumberMap ----

bool TVLMPageNumberMap::Insert(int32_t pageNo, TVLMPage* page) {
  if (Find(pageNo) != nullptr) return false;
  if ((FUsed + 1) * 2 > FSlots.size()) Grow();
  size_t i = Home(pageNo);
  while (FSlots[i].Page != nullptr) i = (i + 1) & FMask;
  FSlots[i] = {pageNo, page};
  ++FUsed;
  return true;
}

void TVLMPageNumberMap::Erase(int32_t pageNo) {
  if (FUsed == 0) return;
  size_t i = Home(pageNo);
  for (;; i = (i + 1) & FMask) {
    if (FSlots[i].Page == nullptr) return;
    if (FSlots[i].PageNo == pageNo) break;
  }
  // Backward shift: every later entry of the probe run that may move into the gap moves.
  size_t gap = i;
  for (size_t j = (gap + 1) & FMask; FSlots[j].Page != nullptr; j = (j + 1) & FMask) {
    const size_t home = Home(FSlots[j].PageNo);
    // The entry at j may fill the gap when its home does not lie cyclically in (gap, j].
    const bool homeBetween = gap < j ? (home > gap && home <= j) : (home > gap || home <= j);
    if (!homeBetween) {
      FSlots[gap] = FSlots[j];
      gap = j;
    }
  }
  FSlots[gap] = TSlot{};
  --FUsed;
}

void TVLMPageNumberMap::Clear() {
  for (TSlot& slot : FSlots) slot = TSlot{};
  FUsed = 0;
}

void TVLMPageNumberMap::Grow() {
  const size_t size = FSlots.empty() ? 64 : FSlots.size() * 2;
  int32_t shift = 32;
  for (size_t n = size; n > 1; n /= 2) --shift;
  std::vector<TSlot> grown(size);
  const size_t mask = size - 1;
  for (const TSlot& slot : FSlots) {
    if (slot.Page == nullptr) continue;
    size_t i = Home(slot.PageNo, shift);
    while (grown[i].Page != nullptr) i = (i + 1) & mask;
    grown[i] = slot;
  }
  FSlots.swap(grown);
  FMask = mask;
  FShift = shift;
}

// ---- TVLMPageList ----

TVLMPageList::TVLMPageList() = default;
TVLMPageList::~TVLMPageList() { Clear(); }

TVLMPage* TVLMPageList::operator[](int32_t i) const {
  if (!FOrderValid) {
    FOrder.clear();
    for (TVLMPage* page = FHead; page != nullptr; page = page->FNext) FOrder.push_back(page);
    FOrderValid = true;
  }
  return FOrder[static_cast<size_t>(i)];
}

TVLMPage* TVLMPageList::Next(const TVLMPage* page) { return page->FNext; }

TVLMPage* TVLMPageList::FindByWalk(int32_t pageNo) const {
  for (TVLMPage* page = FHead; page != nullptr; page = page->FNext)
    if (page->PageNo == pageNo) return page;
  return nullptr;
}

int32_t TVLMPageList::IndexOf(const TVLMPage* page) const {
  int32_t i = 0;
  for (const TVLMPage* p = FHead; p != nullptr; p = p->FNext, ++i)
    if (p == page) return i;
  return -1;
}

bool TVLMPageList::Contains(const TVLMPage* page) const { return page->FPageList == this; }

void TVLMPageList::Append(std::unique_ptr<TVLMPage> owned) {
  TVLMPage* page = owned.release();
  page->FPageList = this;
  page->FListKey = page->PageNo;
  page->FPrev = FTail;
  page->FNext = nullptr;
  (FTail != nullptr ? FTail->FNext : FHead) = page;
  FTail = page;
  ++FCount;
  if (!FByNumber.Insert(page->FListKey, page)) ++FUnindexed;
  if (FOrderValid) FOrder.push_back(page);
}

void TVLMPageList::Unlink(TVLMPage* page) {
  (page->FPrev != nullptr ? page->FPrev->FNext : FHead) = page->FNext;
  (page->FNext != nullptr ? page->FNext->FPrev : FTail) = page->FPrev;
  page->FPrev = nullptr;
  page->FNext = nullptr;
}

std::unique_ptr<TVLMPage> TVLMPageList::Take(TVLMPage* page) {
  Unlink(page);
  --FCount;
  FOrderValid = false;
  if (FByNumber.Find(page->FListKey) == page) {
    FByNumber.Erase(page->FListKey);
    if (FUnindexed > 0) {
      // Another object of the number takes over the index entry.
      for (TVLMPage* p = FHead; p != nullptr; p = p->FNext)
        if (p->FListKey == page->FListKey) {
          FByNumber.Insert(p->FListKey, p);
          --FUnindexed;
          break;
        }
    }
  } else {
    --FUnindexed;
  }
  page->FPageList = nullptr;
  page->FListKey = -1;
  return std::unique_ptr<TVLMPage>(page);
}

std::unique_ptr<TVLMPage> TVLMPageList::Take(int32_t index) { return Take((*this)[index]); }

void TVLMPageList::MoveToEnd(TVLMPage* page) {
  if (page == FTail) return;
  Unlink(page);
  page->FPrev = FTail;
  FTail->FNext = page;
  FTail = page;
  FOrderValid = false;
}

std::vector<std::unique_ptr<TVLMPage>> TVLMPageList::TakeAll() {
  std::vector<std::unique_ptr<TVLMPage>> pages;
  pages.reserve(static_cast<size_t>(FCount));
  for (TVLMPage* page = FHead; page != nullptr;) {
    TVLMPage* next = page->FNext;
    page->FPrev = nullptr;
    page->FNext = nullptr;
    page->FPageList = nullptr;
    page->FListKey = -1;
    pages.emplace_back(page);
    page = next;
  }
  FHead = FTail = nullptr;
  FCount = 0;
  FUnindexed = 0;
  FByNumber.Clear();
  FOrder.clear();
  FOrderValid = true;
  return pages;
}

void TVLMPageList::Clear() { TakeAll(); }

bool TVLMPageList::CheckLinks() const {
  int32_t count = 0;
  size_t indexed = 0;
  const TVLMPage* prev = nullptr;
  for (const TVLMPage* page = FHead; page != nullptr; prev = page, page = page->FNext) {
    if (page->FPrev != prev || page->FPageList != this || page->FListKey != page->PageNo)
      return false;
    const TVLMPage* entry = FByNumber.Find(page->FListKey);
    if (entry == nullptr) return false;
    indexed += entry == page;
    if (++count > FCount) return false;
  }
  return prev == FTail && count == FCount && indexed == FByNumber.Size() &&
         static_cast<int32_t>(indexed) + FUnindexed == FCount;
}

// ---- TVLMPageManager ----

TVLMPageManager::TSession::TSession(int32_t id)
    : SessionID(id),
      AddedPages(0, kPageNumbersMaxAllocBy, kPageNumbersAllocBy),
      RemovedPages(0, kPageNumbersMaxAllocBy, kPageNumbersAllocBy) {}

TVLMPageManager::TVLMPageManager(std::unique_ptr<TVLMPageStore> store)
    : FStore(std::move(store)),
      FStoreHasState(FStore->HasState()),
      FCacheCapacity(VLMDefaultPageMangerCacheCapactiy) {
  FSpareBuffers.reserve(kMaxSparePages);
}

TVLMPageManager::~TVLMPageManager() {
  // Page objects go before the store they came from.
  FSessions.clear();
  FLastSession = nullptr;
  FSharedList.Clear();
  FSparePages.clear();
  FSpareLentPages.clear();
  FSpareBuffers.clear();
}

TVLMPageManager::TSession* TVLMPageManager::FindSession(int32_t sessionID) const {
  if (FLastSession != nullptr && FLastSession->SessionID == sessionID) return FLastSession;
  for (const auto& session : FSessions)
    if (session->SessionID == sessionID) return FLastSession = session.get();
  return nullptr;
}

TVLMPageManager::TSession& TVLMPageManager::FindOrAddSession(int32_t sessionID) {
  if (TSession* session = FindSession(sessionID)) return *session;
  FSessions.push_back(std::make_unique<TSession>(sessionID));
  return *FSessions.back();
}

std::unique_ptr<TVLMPage> TVLMPageManager::NewPage() {
  return std::make_unique<TVLMPage>(*this);
}

std::unique_ptr<TVLMPage> TVLMPageManager::NewReadPage() {
  if (FSparePages.empty()) return NewPage();
  std::unique_ptr<TVLMPage> page = std::move(FSparePages.back());
  FSparePages.pop_back();
  return page;
}

std::unique_ptr<TVLMPage> TVLMPageManager::NewLentPage() {
  if (FSpareLentPages.empty()) return NewPage();
  std::unique_ptr<TVLMPage> page = std::move(FSpareLentPages.back());
  FSpareLentPages.pop_back();
  return page;
}

void TVLMPageManager::Recycle(std::unique_ptr<TVLMPage> page) {
  const bool lent = !page->OwnBuffer;
  std::vector<std::unique_ptr<TVLMPage>>& spares = lent ? FSpareLentPages : FSparePages;
  if (spares.size() >= kMaxSparePages || page->PageBuffer == nullptr) return;
  if (lent) {
    // A lent page leaves the store's bytes behind: the object is kept for the next lent read.
    page->PageBuffer = nullptr;
    page->OwnBuffer = true;
  }
  page->PageNo = -1;
  page->Memo.reset();
  page->IsDirty = false;
  page->IsDirty.FSetInHold = false;
  page->UseCount = 0;
  page->FSessionID = 0;
  page->FStateStamp = 0;
  spares.push_back(std::move(page));
}

void TVLMPageManager::SetCacheCapacity(int32_t value) {
  const TEntry entry(*this);
  FCacheCapacity = std::max(value, 0);
}

namespace {

// The hold and release failures, out of the page steps' way (they only test and go on).
[[noreturn, gnu::noinline, gnu::cold]] void RaisePageUsedByOtherSession() {
  throw EVLMException(20090, ErrorAPageIsUsedByOtherSession);
}

[[noreturn, gnu::noinline, gnu::cold]] void RaisePutPageRefused(const TVLMPage& page) {
  if (page.PageNo == -1) throw EVLMException(20065, ErrorAInvalidPageNo);
  if (page.PageList() == nullptr) throw EVLMException(20040, ErrorAUsedPageWasReleased);
  throw EVLMException(10665, ErrorLInvalidUseCount, page.UseCount - 1, page.PageNo);
}

}  // namespace

TVLMPage* TVLMPageManager::GetPage(int32_t sessionID, int32_t pageNo,
                                   const TVLMSynchronizationPredicate& synchronizationRequired,
                                   bool lend) {
  const TEntry entry(*this);
  TSession& session = GetSession(sessionID);
  TVLMPage* page = session.DirtyList.Find(pageNo);
  if (page == nullptr) {
    page = FSharedList.Find(pageNo);
    if (page == nullptr) {
      page = ReadIntoSharedList(sessionID, pageNo, lend);
    } else {
      // A page held by another session is neither handed out nor read again under its holder.
      if (page->UseCount > 0 && page->FSessionID != sessionID) RaisePageUsedByOtherSession();
      // A store without a state never has a page to read again.
      if (!FExclusive && !page->IsDirty && FStoreHasState &&
          (!synchronizationRequired || synchronizationRequired(page->FStateStamp)))
        page->SynchronizeTo(GetState());
      // A caller that did not ask for a lent page may change it in place.
      if (!lend) OwnPageBuffer(*page);
    }
  }
  if (page->UseCount > 0 && page->FSessionID != sessionID) RaisePageUsedByOtherSession();
#ifndef NDEBUG
  if (page->UseCount == 0 && page->IsDirty) {
    page->FBytesAtHold = std::make_unique<uint8_t[]>(static_cast<size_t>(page->PageSize));
    std::memcpy(page->FBytesAtHold.get(), page->PageBuffer, static_cast<size_t>(page->PageSize));
  }
#endif
  page->FSessionID = sessionID;
  ++page->UseCount;
  return page;
}

TVLMPage* TVLMPageManager::ReadIntoSharedList(int32_t sessionID, int32_t pageNo, bool lend) {
  std::unique_ptr<TVLMPage> fresh = lend ? NewLentPage() : NewReadPage();
  fresh->PageNo = pageNo;
  fresh->FSessionID = sessionID;
  // The state is taken before the read: a change that lands between the two then causes one
  // read too many later, never a stale page.
  const uint32_t state = FStoreHasState ? GetState() : FStore->GetState();
  if (!lend || !FStore->InternalLendPage(*fresh)) FStore->InternalReadPage(*fresh);
  fresh->FStateStamp = state;
  TVLMPage* page = fresh.get();
  FSharedList.Append(std::move(fresh));
  return page;
}

bool TVLMPageManager::HoldAgain(TVLMPage* page, int32_t sessionID, int32_t pageNo,
                                uint64_t stamp) {
  const TEntry entry(*this);
  // The stamp moves under this lock: unmoved here, the object is still in the dirty list.
  if (page == nullptr || OutsideChangeStamp() != stamp) return false;
  if (page->PageNo != pageNo || page->FSessionID != sessionID || !InDirtyList(*page)) return false;
#ifndef NDEBUG
  if (page->UseCount == 0) {
    page->FBytesAtHold = std::make_unique<uint8_t[]>(static_cast<size_t>(page->PageSize));
    std::memcpy(page->FBytesAtHold.get(), page->PageBuffer, static_cast<size_t>(page->PageSize));
  }
#endif
  ++page->UseCount;
  return true;
}

TVLMPage* TVLMPageManager::AddPage(int32_t sessionID) {
  const TEntry entry(*this);
  TSession& session = GetSession(sessionID);
  std::unique_ptr<TVLMPage> page = NewPage();
  Changed();
  FStore->InternalAddPage(*page);
  if (page->PageNo == -1) throw EVLMException(20064, ErrorAInvalidPageNo);
  try {
    session.AddedPages.Append(page->PageNo);
  } catch (...) {
    FStore->InternalRemovePage(page->PageNo);
    throw;
  }
  page->UseCount = 1;
  page->IsDirty = true;
  page->FSessionID = sessionID;
  TVLMPage* result = page.get();
  session.DirtyList.Append(std::move(page));
  return result;
}

void TVLMPageManager::PutPage(TVLMPage* page) {
  const TEntry entry(*this);
  // Refused, in this order: page -1 (20065), a page in no list (20040), one not held (10665).
  TVLMPageList* list = page->FPageList;
  if (page->PageNo == -1 || list == nullptr || page->UseCount < 1) RaisePutPageRefused(*page);
  // A hold that set IsDirty changed the page; one of a page dirty before it that did not only
  // read it: nothing another reader derived from the page changes then.
  if (page->IsDirty.FSetInHold) {
    // A dirty page never shares the store's bytes (a holder that marked a lent page changed
    // without changing it).
    OwnPageBuffer(*page);
    page->Memo.reset();
    Changed();
  }
  if (page->UseCount == 1 && list == &FSharedList && page->IsDirty) {
    // The last hold of a changed shared page: it moves to its session's dirty list. Out of
    // line, as the clean release is the common one. The list is found (and a session record
    // made) before anything changes.
    const auto releaseIntoDirtyList = [this](TVLMPage* changed) __attribute__((noinline)) {
      TVLMPageList& target = GetSession(changed->FSessionID).DirtyList;
      --changed->UseCount;
      EndHold(*changed);
      target.Append(FSharedList.Take(changed));
    };
    releaseIntoDirtyList(page);
    return;
  }
  --page->UseCount;
  if (page->UseCount == 0) EndHold(*page);
  if (list != &FSharedList) return;
  if (page->UseCount == 0) list->MoveToEnd(page);
  if (FSharedList.Count() > FCacheCapacity) TrimSharedList();
}

void TVLMPageManager::EndHold(TVLMPage& page) {
#ifndef NDEBUG
  assert((page.IsDirty.FSetInHold || page.FBytesAtHold == nullptr ||
          std::memcmp(page.FBytesAtHold.get(), page.PageBuffer,
                      static_cast<size_t>(page.PageSize)) == 0) &&
         "a holder changed a page without setting IsDirty");
  page.FBytesAtHold.reset();
#endif
  page.IsDirty.FSetInHold = false;
}

void TVLMPageManager::TrimSharedList() {
  TVLMPage* page = FSharedList.First();
  while (FSharedList.Count() > FCacheCapacity && page != nullptr) {
    TVLMPage* next = TVLMPageList::Next(page);
    if (page->UseCount == 0) Recycle(FSharedList.Take(page));
    page = next;
  }
}

void TVLMPageManager::NoteUnheldChange(TVLMPage& page) {
  const TEntry entry(*this);
  page.Memo.reset();
  Changed();
}

void TVLMPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
  const TEntry entry(*this);
  GetSession(sessionID).RemovedPages.Add(pageNo);
  Changed();
}

bool TVLMPageManager::InDirtyList(const TVLMPage& page) const {
  // A held page changes lists only through its holder's PutPage.
  return page.IsDirty && page.FPageList != nullptr && page.FPageList != &FSharedList;
}

void TVLMPageManager::OwnPageBuffer(TVLMPage& page) {
  OwnPageBufferRemoving(page, 0, 0, 0);
}

bool TVLMPageManager::OwnPageBufferRemoving(TVLMPage& page, size_t from, size_t count, size_t end) {
  if (page.OwnBuffer || page.PageBuffer == nullptr) return false;
  const TEntry entry(*this);
  const auto size = static_cast<size_t>(page.PageSize);
  TVLMMemPtr copy;
  if (!FSpareBuffers.empty()) {
    copy = std::move(FSpareBuffers.back());
    FSpareBuffers.pop_back();
  } else {
    copy.reset(static_cast<uint8_t*>(MemoryManager.GetPageMem(static_cast<uint32_t>(size))));
  }
  const uint8_t* source = page.PageBuffer;
  uint8_t* target = copy.get();
  if (count == 0) {
    std::memcpy(target, source, size);
  } else {
    std::memcpy(target, source, from);
    std::memcpy(target + from, source + from + count, end - from - count);
    std::memcpy(target + end - count, source + end - count, size - (end - count));
  }
  page.PageBuffer = copy.release();
  page.OwnBuffer = true;
  return true;
}

void TVLMPageManager::WritePage(TVLMPage& page) {
  if (page.OwnBuffer) {
    TVLMPage* other = FSharedList.Find(page.PageNo);
    const bool otherLent = other != nullptr && !other->OwnBuffer;
    // A copy in use that is lent the old bytes sees the write.
    if (otherLent && other->UseCount > 0) other->Memo.reset();
    if (!otherLent || other->UseCount == 0) {
      // An unused copy lent the old bytes goes now: its bytes are about to be released.
      if (otherLent) Recycle(FSharedList.Take(other));
      TVLMMemPtr previous;
      if (FStore->InternalAdoptPage(page, previous)) {
        if (previous != nullptr && FSpareBuffers.size() < kMaxSparePages &&
            MemoryManager.GetMemoryBufferSize(previous.get()) >= static_cast<uint32_t>(page.PageSize))
          FSpareBuffers.push_back(std::move(previous));
        return;
      }
    }
  }
  FStore->InternalWritePage(page);
}

void TVLMPageManager::CheckChangesBeforeApply(const TSession& session) const {
  for (const TVLMPage* page = session.DirtyList.First(); page != nullptr;
       page = TVLMPageList::Next(page)) {
    if (!page->IsDirty) throw EVLMException(10822, ErrorLPageIsNotDirty, page->PageNo);
    if (page->UseCount > 0)
      throw EVLMException(10823, ErrorLCannotRemoveUsedPage, page->PageNo, page->UseCount);
  }
  for (const int32_t pageNo : session.RemovedPages.Items()) {
    const TVLMPage* shared = FSharedList.Find(pageNo);
    if (shared != nullptr && shared->UseCount > 0)
      throw EVLMException(10823, ErrorLCannotRemoveUsedPage, pageNo, shared->UseCount);
  }
}

void TVLMPageManager::CheckChangesBeforeCancel(const TSession& session) const {
  for (const TVLMPage* page = session.DirtyList.First(); page != nullptr;
       page = TVLMPageList::Next(page)) {
    if (!page->IsDirty) throw EVLMException(10820, ErrorLPageIsNotDirty, page->PageNo);
    if (page->UseCount > 0)
      throw EVLMException(10821, ErrorLCannotRemoveUsedPage, page->PageNo, page->UseCount);
  }
}

void TVLMPageManager::ReturnWrittenPage(std::unique_ptr<TVLMPage> page, uint32_t state) {
  page->IsDirty = false;
  page->FStateStamp = state;
  TVLMPage* other = FSharedList.Find(page->PageNo);
  if (other == nullptr) {
    FSharedList.Append(std::move(page));
    return;
  }
  if (other->UseCount == 0) {
    // An older clean copy read by another session meanwhile: the written page replaces it.
    FSharedList.Take(other);
    FSharedList.Append(std::move(page));
  } else if (!other->IsDirty) {
    // Held clean by another session: it gets the written bytes in place (a lent copy has them
    // already).
    if (other->OwnBuffer && other->PageBuffer != page->PageBuffer)
      std::memcpy(other->PageBuffer, page->PageBuffer, static_cast<size_t>(page->PageSize));
    other->Memo.reset();
    other->FStateStamp = state;
  }
  // Held and being changed by another session: its holder keeps its copy, which leaves the
  // shared list when released; the written bytes are in the store.
}

void TVLMPageManager::DropRemovedPage(TSession& session, int32_t pageNo) {
  if (TVLMPage* own = session.DirtyList.Find(pageNo)) session.DirtyList.Take(own);
  TVLMPage* shared = FSharedList.Find(pageNo);
  if (shared != nullptr && shared->UseCount == 0) FSharedList.Take(shared);
}

void TVLMPageManager::ReturnWrittenPages(TSession& session, int32_t count, uint32_t state) {
  if (count == session.DirtyList.Count()) {
    while (TVLMPage* page = session.DirtyList.First())
      ReturnWrittenPage(session.DirtyList.Take(page), state);
    return;
  }
  std::vector<std::unique_ptr<TVLMPage>> pages = session.DirtyList.TakeAll();
  for (size_t i = static_cast<size_t>(count); i < pages.size(); ++i)
    session.DirtyList.Append(std::move(pages[i]));
  for (int32_t i = 0; i < count; ++i) ReturnWrittenPage(std::move(pages[static_cast<size_t>(i)]), state);
}

void TVLMPageManager::DropChanges(TSession& session) {
  session.DirtyList.Clear();
  session.AddedPages.SetSize(0);
  session.RemovedPages.SetSize(0);
}

std::vector<std::unique_ptr<TVLMPage>> TVLMPageManager::ReadStoredCopies(const TSession& session) {
  std::vector<std::unique_ptr<TVLMPage>> copies;
  const std::set<int32_t> added(session.AddedPages.Items().begin(),
                                session.AddedPages.Items().end());
  try {
    for (int32_t i = 0; i < session.DirtyList.Count(); ++i) {
      const int32_t pageNo = session.DirtyList[i]->PageNo;
      if (added.count(pageNo) != 0) {
        copies.push_back(nullptr);  // its stored bytes are nobody's: the page is new
        continue;
      }
      std::unique_ptr<TVLMPage> copy = NewReadPage();
      copy->PageNo = pageNo;
      FStore->InternalReadPage(*copy);
      copies.push_back(std::move(copy));
    }
  } catch (...) {
    for (auto& copy : copies)
      if (copy) Recycle(std::move(copy));
    throw;
  }
  return copies;
}

bool TVLMPageManager::WriteStoredCopies(const TSession& session, bool storeKeeps,
                                        std::vector<std::unique_ptr<TVLMPage>>& copies,
                                        int32_t count) noexcept {
  bool restored = true;
  bool wrote = false;
  if (storeKeeps) {
    for (int32_t i = 0; i < count && i < session.DirtyList.Count(); ++i) {
      try {
        FStore->PutBackPage(session.DirtyList[i]->PageNo);
        wrote = true;
      } catch (...) {
        restored = false;
      }
    }
  }
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(copies.size()); ++i) {
    if (!copies[static_cast<size_t>(i)]) continue;
    try {
      FStore->InternalWritePage(*copies[static_cast<size_t>(i)]);
      wrote = true;
    } catch (...) {
      restored = false;
    }
  }
  if (wrote && restored) {
    try {
      FStore->FlushFileBuffers();  // the put-back bytes as durable as they were before
    } catch (...) {
      // They are written; the store reports its trouble at its next sync.
    }
  }
  for (auto& copy : copies) {
    if (!copy) continue;
    try {
      Recycle(std::move(copy));
    } catch (...) {
      // Keeping a spare does not fail in practice; the copy is freed then.
    }
  }
  return restored;
}

bool TVLMPageManager::IsStampCurrent(uint32_t stamp, uint32_t state) const {
  if (stamp == state) return true;
  // Unsigned distances: the range may wrap.
  return FStateSeen && state == FLastState &&
         static_cast<uint32_t>(stamp - FCurrentSince) <=
             static_cast<uint32_t>(FLastState - FCurrentSince);
}

uint32_t TVLMPageManager::MoveStateOnQuietly() noexcept {
  try {
    // After a failed commit no page read before counts as current: the written pages' bytes
    // may have been put back or torn.
    const uint32_t state = UpdateState();
    FCurrentSince = state;
    return state;
  } catch (...) {
    // The store refused (its lock or its header): the failure being reported is the commit's.
    FCurrentSince = FLastState;
    return FLastState;
  }
}

void TVLMPageManager::ApplyChanges(int32_t sessionID) {
  const TEntry entry(*this);
  TSession* session = FindSession(sessionID);
  if (session == nullptr) return;
  CheckChangesBeforeApply(*session);
  OutsideChanged();
  // A store whose writes can fail: the stored bytes of every page the commit overwrites, so
  // that a failed write can put them back (its pages are written, never taken over). A failed
  // read raises with nothing written.
  const bool putBack = FStore->WritesCanFail();
  if (!putBack) {
    ApplySessionChanges(*session, false);
    return;
  }
  FStore->BeginApply(OverwrittenPages(*session));
  try {
    ApplySessionChanges(*session, true);
  } catch (...) {
    try {
      FStore->EndApply();
    } catch (...) {
      // The step's failure is the one reported.
    }
    throw;
  }
}

std::vector<int32_t> TVLMPageManager::OverwrittenPages(const TSession& session) const {
  const std::set<int32_t> added(session.AddedPages.Items().begin(),
                                session.AddedPages.Items().end());
  std::vector<int32_t> pageNos;
  pageNos.reserve(static_cast<size_t>(session.DirtyList.Count()));
  for (const TVLMPage* page = session.DirtyList.First(); page != nullptr;
       page = TVLMPageList::Next(page))
    if (added.count(page->PageNo) == 0) pageNos.push_back(page->PageNo);
  return pageNos;
}

void TVLMPageManager::ApplySessionChanges(TSession& sessionRef, bool putBack) {
  TSession* session = &sessionRef;
  const int32_t sessionID = session->SessionID;
  // The stored bytes to put back after a failed write: the store's own when it kept them.
  const bool storeKeeps = putBack && FStore->KeepsOverwrittenPages();
  std::vector<std::unique_ptr<TVLMPage>> before;
  if (putBack && !storeKeeps) before = ReadStoredCopies(*session);
  const int32_t total = session->DirtyList.Count();
  int32_t written = 0;
  int32_t failedPageNo = -1;
  // Pages stay in the dirty list while the store writes them (the store may look them up);
  // the written ones then go to the shared list in one pass.
  try {
    if (putBack) {
      // In groups, so that a store can prepare a group's bytes together.
      constexpr int32_t kWriteGroup = 8;
      TVLMPage* group[kWriteGroup];
      TVLMPage* page = session->DirtyList.First();
      while (page != nullptr) {
        int32_t count = 0;
        for (; count < kWriteGroup && page != nullptr; page = TVLMPageList::Next(page))
          group[count++] = page;
        int32_t done = 0;
        try {
          FStore->InternalWritePages(group, count, done);
        } catch (...) {
          written += done;
          failedPageNo = group[done]->PageNo;
          throw;
        }
        written += count;
      }
    } else {
      for (TVLMPage* page = session->DirtyList.First(); page != nullptr;
           page = TVLMPageList::Next(page), ++written) {
        failedPageNo = page->PageNo;
        WritePage(*page);
      }
    }
  } catch (...) {
    const std::string reason = CurrentExceptionMessage();
    // The pages written so far and the one whose write failed (it may be half written) get
    // their stored bytes back; the session's changes stay pending, the store as it was. The
    // state moves on all the same: another process may have read bytes of this commit.
    if (putBack && WriteStoredCopies(*session, storeKeeps, before, written + 1)) {
      MoveStateOnQuietly();
      throw EVLMException(kApplyChangesFailedCode, ErrorLApplyChangesFailed, sessionID,
                          failedPageNo, reason);
    }
    const uint32_t state = MoveStateOnQuietly();
    ReturnWrittenPages(*session, written, state);
    DropChanges(*session);
    throw EVLMException(kApplyChangesIncompleteCode, ErrorLApplyChangesIncomplete, sessionID,
                        written, total, failedPageNo, reason);
  }
  // Only now, with every page written, does the state move on. A process that takes the new
  // state then reads the new bytes; one that read a page meanwhile stamped it with the old
  // state and reads it again at its next look. (Moved on before the writes, a process could
  // read the old bytes under the new state and keep them as current.)
  uint32_t state = 0;
  try {
    state = UpdateState();
  } catch (...) {
    // The store is put back as it was and the changes stay pending; the state error passes on.
    if (putBack && WriteStoredCopies(*session, storeKeeps, before, written)) {
      if (written > 0) MoveStateOnQuietly();
      throw;
    }
    const std::string reason = CurrentExceptionMessage();
    ReturnWrittenPages(*session, written, MoveStateOnQuietly());
    DropChanges(*session);
    throw EVLMException(kApplyChangesIncompleteCode, ErrorLApplyChangesIncompleteAfterWrites,
                        sessionID, written, total, std::string("updating the store's state"),
                        reason);
  }
  WriteStoredCopies(*session, false, before, 0);
  ReturnWrittenPages(*session, written, state);
  failedPageNo = -1;
  try {
    for (const int32_t pageNo : session->RemovedPages.Items()) {
      failedPageNo = pageNo;
      FStore->InternalRemovePage(pageNo);
      DropRemovedPage(*session, pageNo);
    }
    failedPageNo = -1;
    FStore->FlushFileBuffers();  // durable before the commit reports success
    if (putBack) FStore->EndApply();
  } catch (...) {
    // Every page is written: the commit stands, but not every page it removed was freed, or
    // the written pages could not be made durable.
    const std::string reason = CurrentExceptionMessage();
    DropChanges(*session);
    const std::string step = failedPageNo >= 0
                                 ? "freeing the removed pageNo = " + std::to_string(failedPageNo)
                                 : std::string("flushing the file buffers");
    throw EVLMException(kApplyChangesIncompleteCode, ErrorLApplyChangesIncompleteAfterWrites,
                        sessionID, written, total, step, reason);
  }
  session->AddedPages.SetSize(0);
  session->RemovedPages.SetSize(0);
}

void TVLMPageManager::CancelChanges(int32_t sessionID) {
  const TEntry entry(*this);
  TSession* session = FindSession(sessionID);
  if (session == nullptr) return;
  CheckChangesBeforeCancel(*session);
  Changed();
  OutsideChanged();
  session->DirtyList.Clear();
  session->RemovedPages.SetSize(0);
  // The added numbers go back to the store; a copy another session read of one is dropped.
  std::vector<int32_t> added(session->AddedPages.Items().begin(),
                             session->AddedPages.Items().end());
  session->AddedPages.SetSize(0);
  for (const int32_t pageNo : added) {
    FStore->InternalRemovePage(pageNo);
    TVLMPage* shared = FSharedList.Find(pageNo);
    if (shared != nullptr && shared->UseCount == 0) FSharedList.Take(shared);
  }
}

bool TVLMPageManager::HasPendingChanges() const {
  const TEntry entry(*this);
  for (const auto& session : FSessions)
    if (session->DirtyList.Count() > 0 || session->AddedPages.ItemCount() > 0 ||
        session->RemovedPages.ItemCount() > 0)
      return true;
  return false;
}

const TVLMPage* TVLMPageManager::FirstPageInUse() const {
  for (int32_t i = 0; i < FSharedList.Count(); ++i)
    if (FSharedList[i]->UseCount > 0) return FSharedList[i];
  for (const auto& session : FSessions)
    for (int32_t i = 0; i < session->DirtyList.Count(); ++i)
      if (session->DirtyList[i]->UseCount > 0) return session->DirtyList[i];
  return nullptr;
}

void TVLMPageManager::FreeAllPages() {
  for (const auto& session : FSessions) session->DirtyList.Clear();
  FSharedList.Clear();
  FSparePages.clear();
  FSpareLentPages.clear();
  FSpareBuffers.clear();
}

void TVLMPageManager::Close() {
  const TEntry entry(*this);
  for (const auto& session : FSessions)
    if (session->DirtyList.Count() > 0)
      throw EVLMException(20097, ErrorAUncommitedPages, ClassName());
  if (const TVLMPage* page = FirstPageInUse())
    throw EVLMException(11956, ErrorLCannotRemoveUsedPage, page->PageNo, page->UseCount);
  FreeAllPages();
  FSessions.clear();
  FLastSession = nullptr;
  Changed();
  OutsideChanged();
  FStore->Close();
}

const TVLMPageList* TVLMPageManager::DirtyList(int32_t sessionID) const {
  const TEntry entry(*this);
  const TSession* session = FindSession(sessionID);
  return session != nullptr ? &session->DirtyList : nullptr;
}

int32_t TVLMPageManager::GetPageCount() {
  const TEntry entry(*this);
  return FStore->GetPageCount();
}

namespace {
thread_local TVLMPageStateMemo* tInnermostStateMemo = nullptr;
}  // namespace

TVLMPageStateMemo::TVLMPageStateMemo(const TVLMPageManager& pageManager, uint32_t state)
    : FPageManager(&pageManager), FState(state), FOuter(tInnermostStateMemo) {
  tInnermostStateMemo = this;
}

TVLMPageStateMemo::~TVLMPageStateMemo() {
  tInnermostStateMemo = FOuter;
}

TVLMPageStateMemo* TVLMPageStateMemo::For(const TVLMPageManager& pageManager) {
  TVLMPageStateMemo* memo = tInnermostStateMemo;
  return memo != nullptr && memo->FPageManager == &pageManager ? memo : nullptr;
}

uint32_t TVLMPageManager::UpdateState() {
  const TEntry entry(*this);
  const uint32_t state = FStore->UpdateState();
  if (TVLMPageStateMemo* memo = TVLMPageStateMemo::For(*this)) memo->SetState(state);
  Changed();
  OutsideChanged();
  // One past the state seen last: this update alone moved it; else another writer did too.
  if (!FStateSeen || state != FLastState + 1) FCurrentSince = state;
  FLastState = state;
  FStateSeen = true;
  return state;
}

uint32_t TVLMPageManager::GetState() {
  if (const TVLMPageStateMemo* memo = TVLMPageStateMemo::For(*this)) return memo->State();
  const TEntry entry(*this);
  const uint32_t state = FStore->GetState();
  if (!FStateSeen || state != FLastState) {
    if (FStateSeen) {
      Changed();
      OutsideChanged();
    }
    FCurrentSince = state;
    FLastState = state;
    FStateSeen = true;
  }
  return state;
}

void TVLMPageManager::LookAtState(uint64_t& /*lookEpoch*/) { GetState(); }

void TVLMPageManager::FlushFileBuffers() {
  const TEntry entry(*this);
  FStore->FlushFileBuffers();
}

void TVLMPageManager::SaveToStream(TStream& stream) {
  const TEntry entry(*this);
  FStore->SaveToStream(stream);
}

void TVLMPageManager::LoadFromStream(TStream& stream) {
  const TEntry entry(*this);
  if (const TVLMPage* page = FirstPageInUse())
    throw EVLMException(11954, ErrorLCannotRemoveUsedPage, page->PageNo, page->UseCount);
  if (HasPendingChanges()) throw EVLMException(11955, ErrorAUncommitedPages, ClassName());
  Changed();
  OutsideChanged();
  FStore->LoadFromStream(stream);
  FSharedList.Clear();
}

bool TVLMPageManager::CheckInvariants() const {
  const TEntry entry(*this);
  auto checkList = [](const TVLMPageList& list, bool dirtyList, int32_t sessionID) {
    if (!list.CheckLinks()) return false;
    std::set<int32_t> numbers;
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TVLMPage* page = list[i];
      if (page->PageList() != &list || page->PageNo < 0 || page->PageBuffer == nullptr)
        return false;
      if (page->UseCount < 0 || !numbers.insert(page->PageNo).second) return false;
      if (dirtyList && (!page->IsDirty || page->SessionID() != sessionID || !page->OwnBuffer))
        return false;
      if (!dirtyList && page->IsDirty && page->UseCount == 0) return false;
    }
    return true;
  };
  if (!checkList(FSharedList, false, 0)) return false;
  std::set<int32_t> ids;
  for (const auto& session : FSessions) {
    if (!ids.insert(session->SessionID).second) return false;
    if (!checkList(session->DirtyList, true, session->SessionID)) return false;
  }
  return FStore->CheckInvariants();
}
