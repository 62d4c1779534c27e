#include "engine/disk/VLMInternalDBFile.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMHeldPage.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"

// Four stored signature bytes as text for a message (bytes outside printable ASCII as '?').
std::string VLMSignatureText(const uint8_t* bytes) {
  std::string text(4, '?');
  for (size_t i = 0; i < 4; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F) text[i] = static_cast<char>(bytes[i]);
  }
  return text;
}

namespace {

void CheckPage(const uint8_t* header, int32_t pageNo, uint16_t pageType, bool first) {
  if (!VLMHasPageSignature(header))
    throw EVLMException(kInternalFileSignatureCode, ErrorLInternalFileSignature,
                        VLMSignatureText(header), std::string("VMSP"), pageNo);
  if (VLMGetPageType(header) != pageType)
    throw EVLMException(kInternalFilePageTypeCode, ErrorLInvalidPageType1,
                        int32_t{VLMGetPageType(header)}, int32_t{pageType}, pageNo);
  const uint8_t* data = header + VLMPageHeaderSize;
  if (first && std::memcmp(data + kInternalFileMagicOffset, VLMInternalFileMagic, 4) != 0)
    throw EVLMException(kInternalFileSignatureCode, ErrorLInternalFileSignature,
                        VLMSignatureText(data + kInternalFileMagicOffset), std::string("VMSF"),
                        pageNo);
}

// What a read walk deciphers of a first page before it knows the file's size, its header
// included: a quarter of the page, where most internal files (the system directory, the table
// list, a table's most-updated data and page maps) fit.
constexpr int32_t kFirstPagePrefixShare = 4;

// One page of a walk, as the session sees it: held from the cache, or, where the walk needs
// only the start of a page of an encrypted file that the cache does not keep, that start read
// past the cache (TVLMDiskPageManager::ReadUncachedPagePrefix) into Prefix.
class TWalkPage {
 public:
  TWalkPage(TVLMPageManager& pageManager, int32_t sessionID,
            const TVLMSynchronizationPredicate& resyncTest)
      : FPages(pageManager),
        FDisk(dynamic_cast<TVLMDiskPageManager*>(&pageManager)),
        FSessionID(sessionID),
        FResyncTest(resyncTest),
        FHeld(pageManager) {}

  // Takes page pageNo up, whole or its first `bytes` bytes (the whole page for bytes <= 0).
  void Take(int32_t pageNo, int64_t bytes) {
    FHeld.Put();
    FBytes = FPages.PageSize();
    if (FDisk != nullptr && bytes > 0 && bytes < FBytes) {
      FPrefix.resize(static_cast<size_t>(bytes));
      if (FDisk->ReadUncachedPagePrefix(FSessionID, pageNo, FPrefix.data(),
                                        static_cast<int32_t>(bytes))) {
        FHeader = FPrefix.data();
        FBytes = bytes;
        return;
      }
    }
    FHeld.Hold(FPages.GetPage(FSessionID, pageNo, FResyncTest));
    FHeader = FHeld->GetPageHeader();
  }
  const uint8_t* Header() const { return FHeader; }
  const uint8_t* Data() const { return FHeader + VLMPageHeaderSize; }
  // The bytes of the page taken up, its header included.
  int64_t Bytes() const { return FBytes; }

 private:
  TVLMPageManager& FPages;
  TVLMDiskPageManager* FDisk;
  int32_t FSessionID;
  const TVLMSynchronizationPredicate& FResyncTest;
  TVLMHeldPage FHeld;
  std::vector<uint8_t> FPrefix;
  const uint8_t* FHeader = nullptr;
  int64_t FBytes = 0;
};

// Writes the first page's preamble: the magic, Size and the zero byte.
void WritePreamble(uint8_t* data, int32_t size) {
  std::memcpy(data + kInternalFileMagicOffset, VLMInternalFileMagic, 4);
  StoreLE32(data + kInternalFileSizeOffset, static_cast<uint32_t>(size));
  data[kInternalFileZeroOffset] = 0;
}

// Grows `buffer` (holding `capacity` bytes) to hold at least `needed` bytes: doubling, never
// beyond `limit`. The bytes held are kept.
void GrowBuffer(TVLMMemPtr& buffer, int64_t& capacity, int64_t needed, int64_t limit) {
  if (needed <= capacity) return;
  const int64_t next = std::min(limit, std::max(needed, capacity * 2));
  uint8_t* raw = buffer.release();
  try {
    if (raw == nullptr)
      raw = static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(next)));
    else
      MemoryManager.ReallocMem(raw, static_cast<uint32_t>(next));
  } catch (...) {
    buffer.reset(raw);
    throw;
  }
  buffer.reset(raw);
  capacity = next;
}

}  // namespace

int64_t VLMInternalFilePagesFor(int64_t size, int32_t pageDataSize) {
  const int64_t firstRoom = pageDataSize - kInternalFileFirstDataOffset;
  if (size <= firstRoom) return 1;
  return 1 + (size - firstRoom + pageDataSize - 1) / pageDataSize;
}

int64_t VLMInternalFileCapacity(int64_t pageCount, int32_t pageDataSize) {
  if (pageCount <= 0) return 0;
  return pageCount * pageDataSize - kInternalFileFirstDataOffset;
}

void VLMWalkInternalFileChain(TVLMPageManager& pageManager, int32_t sessionID,
                              const TVLMSynchronizationPredicate& resyncTest,
                              int32_t firstPageNo, uint16_t pageType, TVLMChainWalkEnd end,
                              TVLMInternalFileChain& chain, const TVLMChainPageVisitor& visit) {
  assert(pageManager.PageHeaderSize() == VLMPageHeaderSize);
  chain.Pages.clear();
  chain.StoredSize = -1;
  chain.LastPageNo = firstPageNo;
  const int64_t dataSize = pageManager.PageSize() - pageManager.PageHeaderSize();
  const int64_t pageCount = pageManager.GetPageCount();
  if (firstPageNo < kFirstInternalFilePageNo || firstPageNo >= pageCount)
    VLMRaiseDamaged(kInternalFileFirstPageCode, "first page of an internal file", firstPageNo,
                    TVLMStoredPlace{});
  // The pages met are chain.Pages: searched in place while the chain is short, through a set
  // (filled once it is needed) beyond.
  constexpr size_t kListedMet = 32;
  std::unordered_set<int32_t> met;
  int64_t held = 0;  // the bytes the pages walked so far can hold
  int32_t pageNo = firstPageNo;
  // A read walk needs of each page only the header and the stored bytes on it; a walk to the
  // last link, or a visitor of a walk that does not stop at the stored size, the whole page.
  const bool toSize = end == TVLMChainWalkEnd::ToStoredSize;
  TWalkPage page(pageManager, sessionID, resyncTest);
  for (;;) {
    chain.LastPageNo = pageNo;
    const bool first = chain.Pages.empty();
    int64_t wanted = 0;
    if (toSize)
      wanted = first ? std::max<int64_t>(pageManager.PageSize() / kFirstPagePrefixShare,
                                         VLMPageHeaderSize + kInternalFileFirstDataOffset)
                     : VLMPageHeaderSize + std::min(dataSize, chain.StoredSize - held);
    page.Take(pageNo, wanted);
    CheckPage(page.Header(), pageNo, pageType, first);
    if (first) {
      held = dataSize - kInternalFileFirstDataOffset;
      // The first page's stored bytes beyond the start read: the page again, as far as they go
      // (at most the whole page, which holds them all).
      for (;;) {
        chain.StoredSize = LoadLE32(page.Data() + kInternalFileSizeOffset);
        const int64_t needed = VLMPageHeaderSize + kInternalFileFirstDataOffset +
                               std::min(held, chain.StoredSize);
        if (needed <= page.Bytes()) break;
        page.Take(pageNo, needed);
        CheckPage(page.Header(), pageNo, pageType, first);
      }
    } else {
      held += dataSize;
    }
    chain.Pages.push_back(pageNo);
    if (chain.Pages.size() > kListedMet) {
      if (met.empty()) met.insert(chain.Pages.begin(), chain.Pages.end() - 1);
      met.insert(pageNo);
    }
    if (visit) visit(chain.Pages.size() - 1, page.Data());
    const int32_t next = VLMGetNextPageNo(page.Header());
    if (toSize && held >= chain.StoredSize) return;
    if (next == -1) return;
    if (next < kFirstInternalFilePageNo || next >= pageCount)
      VLMRaiseDamaged(kInternalFileNextPageCode, "next page of an internal file", next,
                      TVLMStoredPlace{pageNo, kPageHeaderNextPageNoOffset});
    const bool seen =
        chain.Pages.size() <= kListedMet
            ? std::find(chain.Pages.begin(), chain.Pages.end(), next) != chain.Pages.end()
            : met.count(next) != 0;
    if (seen)
      throw EVLMException(kInternalFileCycleCode, ErrorLInternalFileCycle, int32_t{pageType},
                          firstPageNo, next);
    pageNo = next;
  }
}

// ---- TVLMInternalDBFile ----------------------------------------------------------------------

TVLMInternalDBFile::TVLMInternalDBFile(TVLMPageManager& pageManager, uint16_t pageType,
                                       TVLMSynchronizationPredicate resyncTest)
    : FPageManager(pageManager), FPageType(pageType), FResyncTest(std::move(resyncTest)) {}

void TVLMInternalDBFile::CheckOpened(const char* operationName) const {
  if (FFirstPageNo == -1)
    throw EVLMException(kInternalFileClosedCode, ErrorGIFClosed, std::string(operationName));
}

void TVLMInternalDBFile::DropData() {
  FData.reset();
  FSize = 0;
}

int32_t TVLMInternalDBFile::PageDataSize() const {
  return FPageManager.PageSize() - FPageManager.PageHeaderSize();
}

void TVLMInternalDBFile::CreateFile(int32_t sessionID, int32_t ownerID) {
  TVLMHeldPage page(FPageManager, FPageManager.AddPage(sessionID));
  uint8_t* header = page->GetPageHeader();
  VLMSetPageType(header, FPageType);
  VLMSetPageOwnerObjectID(header, ownerID);
  VLMSetNextPageNo(header, -1);
  WritePreamble(page->GetPageData(), 0);
  page->IsDirty = true;
  const int32_t pageNo = page->PageNo;
  page.Put();
  DropData();
  FFirstPageNo = pageNo;
  FPageList = {pageNo};
  FKeepLoaded = false;
  FLoaded = false;
}

void TVLMInternalDBFile::OpenFile(int32_t firstPageNo, bool keepLoaded) {
  if (firstPageNo < kFirstInternalFilePageNo)
    throw EVLMException(kInternalFileOpenPageCode, ErrorLCannotOpenFileInvalidStartPage,
                        int32_t{FPageType}, firstPageNo);
  DropData();
  FFirstPageNo = firstPageNo;
  FPageList = {firstPageNo};
  FKeepLoaded = keepLoaded;
  FLoaded = false;
}

void TVLMInternalDBFile::Unload() {
  DropData();
  FLoaded = false;
}

void TVLMInternalDBFile::ReadFile(int32_t sessionID) {
  CheckOpened("ReadFile");
  if (FKeepLoaded && FLoaded) return;
  DropData();
  FLoaded = false;
  const int32_t dataSize = PageDataSize();
  // A chain has at most one page for every page from 3 up: Size can be no more than those hold.
  const int64_t most = std::min<int64_t>(
      std::numeric_limits<int32_t>::max(),
      VLMInternalFileCapacity(int64_t{FPageManager.GetPageCount()} - kFirstInternalFilePageNo,
                              dataSize));
  TVLMMemPtr buffer;
  int64_t capacity = 0;
  int64_t size = 0;
  int64_t read = 0;
  TVLMInternalFileChain chain;
  try {
    VLMWalkInternalFileChain(
        FPageManager, sessionID, FResyncTest, FFirstPageNo, FPageType,
        TVLMChainWalkEnd::ToStoredSize, chain, [&](size_t index, const uint8_t* data) {
          int32_t start = 0;
          if (index == 0) {
            size = chain.StoredSize;
            if (size > most) throw EVLMException(kInternalFileReadSizeCode, ErrorLCannotReadFile, size, read);
            start = kInternalFileFirstDataOffset;
          }
          const int64_t chunk = std::min<int64_t>(dataSize - start, size - read);
          if (chunk <= 0) return;
          GrowBuffer(buffer, capacity, read + chunk, size);
          std::memcpy(buffer.get() + read, data + start, static_cast<size_t>(chunk));
          read += chunk;
        });
  } catch (...) {
    FPageList = {FFirstPageNo};
    throw;
  }
  if (read != size) {
    FPageList = {FFirstPageNo};
    throw EVLMException(kInternalFileReadSizeCode, ErrorLCannotReadFile, size, read);
  }
  FData = std::move(buffer);
  FSize = static_cast<int32_t>(size);
  FPageList = std::move(chain.Pages);
  FLoaded = true;
}

void TVLMInternalDBFile::ResizeFileData(int32_t newSize) {
  if (newSize < 0)
    throw EVLMException(kInternalFileNegativeSizeCode, ErrorLInvalidFileSize, newSize);
  // A buffer of that size already serves (its contents are the caller's to fill either way).
  if (newSize == FSize && (newSize == 0 || FData)) return;
  TVLMMemPtr buffer;
  if (newSize > 0)
    buffer.reset(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(newSize))));
  FData = std::move(buffer);
  FSize = newSize;
}

std::vector<int32_t> TVLMInternalDBFile::WalkWholeChain(int32_t sessionID,
                                                        int32_t firstPageNo) const {
  TVLMInternalFileChain chain;
  VLMWalkInternalFileChain(FPageManager, sessionID, FResyncTest, firstPageNo, FPageType,
                           TVLMChainWalkEnd::ToLastLink, chain);
  return std::move(chain.Pages);
}

void TVLMInternalDBFile::WriteFile(int32_t sessionID) {
  CheckOpened("WriteFile");
  if (FSize == 0) {
    EmptyFile(sessionID);
    return;
  }
  try {
    if (!WriteOverLonePage(sessionID))
      WriteChain(sessionID, WalkWholeChain(sessionID, FFirstPageNo));
  } catch (...) {
    FPageList = {FFirstPageNo};
    FLoaded = false;
    throw;
  }
}

bool TVLMInternalDBFile::WriteOverLonePage(int32_t sessionID) {
  const int32_t dataSize = PageDataSize();
  if (VLMInternalFilePagesFor(FSize, dataSize) != 1) return false;
  // The walk's checks of a first page, in its order.
  if (FFirstPageNo < kFirstInternalFilePageNo || FFirstPageNo >= FPageManager.GetPageCount())
    VLMRaiseDamaged(kInternalFileFirstPageCode, "first page of an internal file", FFirstPageNo,
                    TVLMStoredPlace{});
  TVLMHeldPage page(FPageManager, FPageManager.GetPage(sessionID, FFirstPageNo, FResyncTest));
  uint8_t* header = page->GetPageHeader();
  CheckPage(header, FFirstPageNo, FPageType, true);
  // A longer chain is walked whole (and checked) before any of its pages changes.
  if (VLMGetNextPageNo(header) != -1) return false;
  uint8_t* data = page->GetPageData();
  WritePreamble(data, FSize);
  std::memcpy(data + kInternalFileFirstDataOffset, FData.get(), static_cast<size_t>(FSize));
  page->IsDirty = true;
  page.Put();
  FPageList.assign(1, FFirstPageNo);
  return true;
}

void TVLMInternalDBFile::WriteChain(int32_t sessionID, const std::vector<int32_t>& oldChain) {
  const int32_t dataSize = PageDataSize();
  const int64_t needed = VLMInternalFilePagesFor(FSize, dataSize);
  const auto kept = static_cast<size_t>(std::min<int64_t>(needed, static_cast<int64_t>(oldChain.size())));
  std::vector<int32_t> chain(oldChain.begin(), oldChain.begin() + static_cast<ptrdiff_t>(kept));
  TVLMHeldPage current(FPageManager, FPageManager.GetPage(sessionID, chain[0], FResyncTest));
  TVLMHeldPage following(FPageManager);
  int64_t written = 0;
  for (int64_t i = 0; i < needed; ++i) {
    // The page after this one: the next kept page of the old chain, or a new page.
    int32_t next = -1;
    if (i + 1 < needed) {
      if (static_cast<size_t>(i + 1) < kept) {
        next = chain[static_cast<size_t>(i + 1)];
      } else {
        following.Hold(FPageManager.AddPage(sessionID));
        VLMSetPageType(following->GetPageHeader(), FPageType);
        next = following->PageNo;
        chain.push_back(next);
      }
    }
    uint8_t* data = current->GetPageData();
    int32_t start = 0;
    if (i == 0) {
      WritePreamble(data, FSize);
      start = kInternalFileFirstDataOffset;
    }
    const int64_t chunk = std::min<int64_t>(dataSize - start, FSize - written);
    std::memcpy(data + start, FData.get() + written, static_cast<size_t>(chunk));
    written += chunk;
    VLMSetNextPageNo(current->GetPageHeader(), next);
    current->IsDirty = true;
    current.Put();
    if (next == -1) break;
    if (following.get() != nullptr)
      current.TakeFrom(following);
    else
      current.Hold(FPageManager.GetPage(sessionID, next, FResyncTest));
  }
  if (written != FSize)
    throw EVLMException(kInternalFileWriteSizeCode, ErrorLCannotWriteFile, FSize, written);
  for (size_t i = kept; i < oldChain.size(); ++i) FPageManager.RemovePage(sessionID, oldChain[i]);
  FPageList = std::move(chain);
}

void TVLMInternalDBFile::EmptyFile(int32_t sessionID) {
  CheckOpened("EmptyFile");
  DropData();
  try {
    const std::vector<int32_t> oldChain = WalkWholeChain(sessionID, FFirstPageNo);
    TVLMHeldPage page(FPageManager, FPageManager.GetPage(sessionID, FFirstPageNo, FResyncTest));
    uint8_t* header = page->GetPageHeader();
    VLMSetPageType(header, FPageType);
    VLMSetNextPageNo(header, -1);
    WritePreamble(page->GetPageData(), 0);
    page->IsDirty = true;
    page.Put();
    for (size_t i = 1; i < oldChain.size(); ++i) FPageManager.RemovePage(sessionID, oldChain[i]);
  } catch (...) {
    FPageList = {FFirstPageNo};
    FLoaded = false;
    throw;
  }
  FPageList = {FFirstPageNo};
}

void TVLMInternalDBFile::DeleteFile(int32_t sessionID, int32_t firstPageNo) {
  if (firstPageNo < kFirstInternalFilePageNo)
    throw EVLMException(kInternalFileOpenPageCode, ErrorLCannotOpenFileInvalidStartPage,
                        int32_t{FPageType}, firstPageNo);
  const std::vector<int32_t> chain = WalkWholeChain(sessionID, firstPageNo);
  DropData();
  FPageList.clear();
  FLoaded = false;
  for (const int32_t pageNo : chain) FPageManager.RemovePage(sessionID, pageNo);
  FFirstPageNo = -1;
}
