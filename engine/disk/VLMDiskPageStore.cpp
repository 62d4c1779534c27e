#include "engine/disk/VLMDiskPageStore.h"

#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDiskPageManager.h"

uint16_t TVLMDiskPageStore::PageSize() const {
  return FPageManager.FPageSize;
}

uint16_t TVLMDiskPageStore::PageHeaderSize() const {
  return static_cast<uint16_t>(VLMPageHeaderSize);
}

int32_t TVLMDiskPageStore::GetPageCount() const {
  return FPageManager.StorePageCount();
}

uint32_t TVLMDiskPageStore::GetState() {
  return FPageManager.StoreGetState();
}

uint32_t TVLMDiskPageStore::UpdateState() {
  return FPageManager.StoreUpdateState();
}

void TVLMDiskPageStore::InternalAddPage(TVLMPage& page) {
  FPageManager.StoreAddPage(page);
}

void TVLMDiskPageStore::InternalRemovePage(int32_t pageNo) {
  FPageManager.StoreRemovePage(pageNo);
}

void TVLMDiskPageStore::InternalReadPage(TVLMPage& page) {
  FPageManager.StoreReadPage(page);
}

bool TVLMDiskPageStore::InternalLendPage(TVLMPage& page) {
  return FPageManager.StoreLendPage(page);
}

void TVLMDiskPageStore::InternalWritePage(TVLMPage& page) {
  FPageManager.StoreWritePage(page);
}

void TVLMDiskPageStore::FlushFileBuffers() {
  FPageManager.StoreFlush();
}

void TVLMDiskPageStore::BeginApply(const std::vector<int32_t>& pageNos) {
  FPageManager.StoreBeginApply(pageNos);
}

void TVLMDiskPageStore::EndApply() {
  FPageManager.StoreEndApply();
}
