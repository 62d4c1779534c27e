// TVLMDiskPageStore: the page store (engine/core/VLMPageStore.h) of a disk page manager. It
// holds no state of its own: every operation of the store contract goes to the page manager
// that owns the cache (VLMDiskPageManager.h), which reads and writes the database file.
//
//   store operation     | page manager
//   --------------------+--------------------------------------------------------------------
//   PageSize            | the open database's PageSize (0 while closed); PageHeaderSize 40
//   GetPageCount        | the header's PageCount, re-read when shared (once per header snapshot)
//   GetState            | the header's ChangeCounter, re-read when shared (once per snapshot)
//   UpdateState         | ChangeCounter + 1 under the free-space lock byte
//   InternalAddPage     | DirectAddPage (the free-space manager), a new page header
//   InternalRemovePage  | the free-space manager's FreePage
//   InternalRead/Write  | one whole page at its offset, enciphered as one block when encrypted
//   InternalLendPage    | a plain page's bytes in the file's view, where the view covers them
//   FlushFileBuffers    | fsync when bytes were written since the last one (not read-only)
//   BeginApply/EndApply | the commit's journal: the free-space lock byte held, the overwritten
//                       | pages and the header journalled and synced / the journal deleted
//   Close               | nothing: the page manager's CloseDatabase closes the file
#pragma once

#include <cstdint>

#include "engine/core/VLMPageStore.h"

class TVLMDiskPageManager;

class TVLMDiskPageStore : public TVLMPageStore {
 public:
  // The page manager is not owned; it owns the cache that owns this store.
  explicit TVLMDiskPageStore(TVLMDiskPageManager& pageManager) : FPageManager(pageManager) {}

  uint16_t PageSize() const override;
  uint16_t PageHeaderSize() const override;
  int32_t GetPageCount() const override;
  uint32_t GetState() override;
  uint32_t UpdateState() override;
  void InternalAddPage(TVLMPage& page) override;
  void InternalRemovePage(int32_t pageNo) override;
  void InternalReadPage(TVLMPage& page) override;
  bool InternalLendPage(TVLMPage& page) override;
  void InternalWritePage(TVLMPage& page) override;
  void FlushFileBuffers() override;
  void BeginApply(const std::vector<int32_t>& pageNos) override;
  void EndApply() override;

 private:
  TVLMDiskPageManager& FPageManager;
};
