/*
 * Holds one page's buffer for a page manager, whose header and page sizes are copied at
 * construction. The buffer is allocated, cleared, grown or freed through the memory manager, and
 * freed on destruction only when the page owns it. Synchronize takes the manager's lock and calls
 * SynchronizeTo, which rereads the page from the store once its stamp is no longer current.
 */
#include "engine/core/VLMPage.h"

#include <cstring>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/CheckedMath.h"

TVLMPage::TVLMPage(TVLMPageManager& pageManager)
    : PageManager(&pageManager),
      PageHeaderSize(pageManager.PageHeaderSize()),
      PageSize(pageManager.PageSize()) {}

TVLMPage::~TVLMPage() {
  if (OwnBuffer && PageBuffer != nullptr) TVLMMemDeleter{}(PageBuffer);
}

int32_t TVLMPage::GetPageDataSize() const {
  return CheckedSub(PageSize, PageHeaderSize);
}

void TVLMPage::InitHeader() {
  VLMInitPageHeader(PageBuffer);
}

void TVLMPage::ClearPageBuffer() {
  std::memset(PageBuffer, 0, static_cast<size_t>(PageSize));
}

void TVLMPage::AllocPageBuffer() {
  PageBuffer = static_cast<uint8_t*>(MemoryManager.AllocPageMem(CheckedNarrow<uint32_t>(PageSize)));
  // A page too small for a header gets none.
  if (PageSize >= VLMPageHeaderSize) InitHeader();
}

void TVLMPage::AllocPageBufferForFill() {
  PageBuffer = static_cast<uint8_t*>(MemoryManager.GetPageMem(CheckedNarrow<uint32_t>(PageSize)));
}

void TVLMPage::FreeAndNilPageBuffer() {
  if (PageBuffer != nullptr) MemoryManager.FreeAndNilMem(PageBuffer);
}

void TVLMPage::EnlargePageBuffer(int32_t newSize) {
  if (PageBuffer == nullptr) throw EVLMException(20038, ErrorAInvalidPageBuffer);
  const auto size = CheckedNarrow<uint32_t>(newSize);
  // Growing only: a size below PageSize raises 20039.
  if (newSize < PageSize) throw EVLMException(20039, ErrorAInvalidPageModification);
  if (OwnBuffer) {
    MemoryManager.ReallocMemAndClearTail(PageBuffer, size);
    return;
  }
  // A borrowed buffer is copied (its first PageSize bytes) into new memory, which the page owns
  // from here on.
  auto* copy = static_cast<uint8_t*>(MemoryManager.AllocMem(size));
  std::memcpy(copy, PageBuffer, static_cast<size_t>(PageSize));
  PageBuffer = copy;
  OwnBuffer = true;
}

void TVLMPage::Synchronize() {
  PageManager->Lock();
  // Unlocks even when SynchronizeTo throws.
  struct Leave {
    TVLMPageManager* Manager;
    ~Leave() { Manager->Unlock(); }
  } leave{PageManager};
  SynchronizeTo(PageManager->GetState());
}

void TVLMPage::SynchronizeTo(uint32_t state) {
  if (!PageManager->IsStampCurrent(FStateStamp, state)) {
    Memo.reset();
    PageManager->Store().InternalReadPage(*this);
  }
  // Set only after a successful read, so a failed read is retried on the next call.
  FStateStamp = state;
}
