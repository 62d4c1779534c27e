// Pages: one page of a page store as the engine handles it, and the typed views over a page.
//
// This is the chief header of the page layer; it also brings in the page header layout
// (VLMPageHeader.h), the store interface (VLMPageStore.h), the page cache (VLMPageCache.h) and
// the memory and temporary page managers (VLMMemPageManager.h, VLMTempPageManager.h).
//
// TVLMPage owns its buffer when OwnBuffer is true (the buffer comes from the engine memory
// manager, as a page buffer of its pools (GetPageMem), and is freed with the page); otherwise
// the buffer belongs to someone else and is never freed by the page. The page cache creates,
// lists and frees page objects; callers hold them between GetPage/AddPage and PutPage only.
//
// Failures (EVLMException):
//   20038 "Invalid page buffer. Buffer is Nil"  EnlargePageBuffer of a page without a buffer
//   20039 "Invalid page modification"           EnlargePageBuffer to less than PageSize
// The page and its buffer are unchanged after either; the memory manager's errors pass
// through with the page unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/VLMPageHeader.h"
#include "engine/core/VLMPageStore.h"

class TVLMPageManager;
class TVLMPageList;

// What a reader derives from the bytes of one page object and keeps with it (a value page's item
// places), freed with the object. Kind tells the makers' memos apart: the address of something of
// the maker's own.
class TVLMPageMemo {
 public:
  explicit TVLMPageMemo(const void* kind) : Kind(kind) {}
  virtual ~TVLMPageMemo() = default;
  TVLMPageMemo(const TVLMPageMemo&) = delete;
  TVLMPageMemo& operator=(const TVLMPageMemo&) = delete;

  const void* const Kind;
};

// A page's dirty flag. It reads and is set as a bool; besides its value it notes whether it was
// set while the page is held (from the acquisition that made the use count 1 until the release
// that makes it 0 again), which the page cache reads at every release: a holder that changes a
// page sets the flag, also when the page is dirty already, so a hold of a changed page that
// only read it is told apart from one that changed it.
class TVLMDirtyFlag {
 public:
  TVLMDirtyFlag& operator=(bool value) {
    FValue = value;
    FSetInHold = FSetInHold || value;
    return *this;
  }
  operator bool() const { return FValue; }  // NOLINT(google-explicit-constructor): reads as a bool

 private:
  friend class TVLMPageManager;
  bool FValue = false;
  bool FSetInHold = false;
};

class TVLMPage {
 public:
  // A page of `pageManager`'s store: PageNo -1, no buffer, OwnBuffer true, clean, unused, with
  // the manager's page size and page-header size. The manager is not owned.
  explicit TVLMPage(TVLMPageManager& pageManager);
  // Frees the buffer when the page owns it.
  virtual ~TVLMPage();
  TVLMPage(const TVLMPage&) = delete;
  TVLMPage& operator=(const TVLMPage&) = delete;

  uint8_t* GetPageHeader() { return PageBuffer; }
  int32_t GetPageHeaderSize() const { return PageHeaderSize; }
  uint8_t* GetPageData() { return PageBuffer + PageHeaderSize; }
  int32_t GetPageDataSize() const;
  int32_t GetPageSize() const { return PageSize; }

  // Writes the page header's fields (bytes 0 to 31, VLMPageHeader.h).
  // Requires: a buffer of at least VLMPageHeaderSize bytes.
  void InitHeader();
  // Zero-fills PageSize bytes of the buffer. Requires: a buffer.
  void ClearPageBuffer();
  // Replaces the buffer pointer with a new zero-filled buffer of PageSize bytes and writes the
  // header into it (InitHeader; pages shorter than a header stay all zero). Does not free a
  // previous buffer nor change OwnBuffer: callers do both. Failure: the memory manager's
  // errors.
  void AllocPageBuffer();
  // As AllocPageBuffer, but the bytes are left undefined (no header, no clearing): for callers
  // that write every byte of the page next (a read from the store, a new page of the store).
  void AllocPageBufferForFill();
  // Frees the buffer (whoever owns it) and sets it to nil; nothing when it is nil.
  void FreeAndNilPageBuffer();
  // Gives the page a buffer of at least `newSize` bytes holding its first PageSize bytes: an
  // owned buffer is resized; a borrowed one is copied into a new owned buffer (the old bytes
  // stay untouched) and OwnBuffer becomes true. Failure: 20038, 20039, ERangeError for a size
  // beyond u32, the memory manager's errors.
  void EnlargePageBuffer(int32_t newSize);
  // Reads the page again from its store when the store's state differs from the page's stamp,
  // then takes the state as the stamp, under the page manager's lock. Failure: the store's
  // read errors (the stamp is then unchanged, so the next call reads again).
  void Synchronize();
  // Synchronize against `state`, the store's state (GetState) as the caller took it.
  // Requires: the page manager's lock held.
  void SynchronizeTo(uint32_t state);

  // The cache's bookkeeping (read-only outside the cache).
  int32_t SessionID() const { return FSessionID; }
  uint32_t StateStamp() const { return FStateStamp; }
  const TVLMPageList* PageList() const { return FPageList; }

  TVLMPageManager* PageManager;
  int32_t PageNo = -1;
  uint8_t* PageBuffer = nullptr;
  bool OwnBuffer = true;
  TVLMDirtyFlag IsDirty;
  int32_t UseCount = 0;
  int32_t PageHeaderSize;
  int32_t PageSize;
  // What a reader derived from the bytes this object holds, or nil. The page cache drops it
  // whenever they may change other than through a holder: a read from the store (Synchronize, a
  // spare object taken for a read), the bytes of a commit copied into a shared copy, a store
  // write of bytes the object is lent; and at every release with IsDirty set (a holder that
  // changes the page sets IsDirty before it releases it, and reads no memo of it meanwhile), a
  // hold of a page already dirty that only read it keeps it.
  // Used by the holder only, under the locks it holds the page with.
  std::unique_ptr<TVLMPageMemo> Memo;

 private:
  friend class TVLMPageManager;
  friend class TVLMPageList;
  TVLMPageList* FPageList = nullptr;
  // The neighbours in FPageList (nullptr at the ends, and when in no list) and the number the
  // list indexed the page under when it was appended.
  TVLMPage* FPrev = nullptr;
  TVLMPage* FNext = nullptr;
  int32_t FListKey = -1;
  int32_t FSessionID = 0;
  uint32_t FStateStamp = 0;
#ifndef NDEBUG
  // The bytes of a changed page when its hold began, to check at the hold's end that a holder
  // that did not set IsDirty did not change them either.
  std::unique_ptr<uint8_t[]> FBytesAtHold;
#endif
};

// A typed view over one page (the B-tree node view derives from it). It never owns the page;
// every member forwards to the page. Requires: the page outlives the controller.
class TVLMPageController {
 public:
  explicit TVLMPageController(TVLMPage& page) : FPage(&page) {}

  TVLMPage& Page() const { return *FPage; }
  int32_t PageNo() const { return FPage->PageNo; }
  void SetPageNo(int32_t value) { FPage->PageNo = value; }
  int32_t PageSize() const { return FPage->PageSize; }
  uint8_t* PageBuffer() const { return FPage->PageBuffer; }
  void SetPageBuffer(uint8_t* value) { FPage->PageBuffer = value; }
  bool OwnBuffer() const { return FPage->OwnBuffer; }
  void SetOwnBuffer(bool value) { FPage->OwnBuffer = value; }
  bool IsDirty() const { return FPage->IsDirty; }
  void SetIsDirty(bool value) { FPage->IsDirty = value; }
  int32_t UseCount() const { return FPage->UseCount; }
  void SetUseCount(int32_t value) { FPage->UseCount = value; }
  TVLMPageManager* PageManager() const { return FPage->PageManager; }
  void EnlargePageBuffer(int32_t newSize) { FPage->EnlargePageBuffer(newSize); }

 private:
  TVLMPage* FPage;
};

#include "engine/core/VLMMemPageManager.h"   // IWYU pragma: export
#include "engine/core/VLMPageCache.h"        // IWYU pragma: export
#include "engine/core/VLMTempPageManager.h"  // IWYU pragma: export
