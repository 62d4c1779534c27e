// Fuzz target: node pages of a B-tree loaded from damaged or hostile bytes and walked.
//
// Input: up to 8 pages of 64 bytes, page 0 the root, of a tree keyed by one int32 part (5-byte
// keys, 6-byte record references). The pages are stored as they are; then CheckIntegrity, every
// search operator for the first and the last match, first and last position, first and last
// key, a few inserts and deletes, and FreeAllPages run on them, each on its own.
// Checks: no crash, no hang, no unbounded allocation, only the engine's and the class library's
// exceptions; every page is released after each operation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/core/VLMBTree.h"
#include "engine/core/VLMPage.h"
#include "platform/ByteOrder.h"
#include "platform/SysUtils.h"

namespace {

constexpr int32_t kPageSize = 64;
constexpr int32_t kMaxPages = 8;

void Check(bool condition) {
  if (!condition) std::abort();
}

void Quietly(TVLMPageManager& pages, const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception&) {
    // EVLMException for damaged pages; the class library's for ranges (a tree too deep).
  }
  for (int32_t i = 0; i < pages.SharedList().Count(); ++i)
    Check(pages.SharedList()[i]->UseCount == 0);
  const TVLMPageList* dirty = pages.DirtyList(0);
  for (int32_t i = 0; dirty != nullptr && i < dirty->Count(); ++i)
    Check((*dirty)[i]->UseCount == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > static_cast<size_t>(kPageSize * kMaxPages)) return 0;
  const int32_t count = static_cast<int32_t>((size + kPageSize - 1) / kPageSize);

  TVLMMemoryPageManager pages(kPageSize);
  TVLMBTreeKeyRef keyRef;
  TVLMKeyPart part;
  part.BaseType = bftSignedInt32;
  part.Size = 5;
  keyRef.Parts = {part};
  keyRef.KeySize = 5;
  keyRef.ComparedPartCount = 1;
  keyRef.ReferenceSize = sizeof(TVLMRecordID);
  TVLMBTreePageSource source(pages, keyRef);

  for (int32_t n = 0; n < count; ++n) {
    TVLMPage* page = pages.AddPage(0);
    const size_t offset = static_cast<size_t>(n) * kPageSize;
    std::memcpy(page->PageBuffer, data + offset, std::min<size_t>(kPageSize, size - offset));
    pages.PutPage(page);
  }
  pages.ApplyChanges(0);

  uint8_t key[5] = {0, 0, 0, 0, 0};
  const TVLMRecordID rid{1, 0};
  Quietly(pages, [&] {
    TVLMKeyPath path;
    source.GetIndexPage(0, 0)->CheckIntegrity(0, path);
  });
  for (int32_t probe : {-1, 0, 5, 1000}) {
    StoreLEInt32(key + 1, probe);
    for (TVLMSearchCondition condition :
         {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual})
      for (bool first : {true, false})
        Quietly(pages, [&] {
          TVLMKeyPath path;
          source.GetIndexPage(0, 0)->FindByCondition(0, first, path, condition, key);
        });
    Quietly(pages, [&] {
      TVLMKeyPath path;
      source.GetIndexPage(0, 0)->FindEntry(0, key, path, &rid);
    });
  }
  Quietly(pages, [&] {
    TVLMKeyPath path;
    source.GetIndexPage(0, 0)->GetFirstPosition(0, path);
    path.Clear();
    source.GetIndexPage(0, 0)->GetLastPosition(0, path);
    uint8_t bound[5];
    source.GetIndexPage(0, 0)->GetFirstKey(0, bound);
    source.GetIndexPage(0, 0)->GetLastKey(0, bound);
  });
  for (int32_t k = 0; k < 12; ++k) {
    StoreLEInt32(key + 1, k * 3);
    Quietly(pages, [&] {
      TVLMKeyPath path;
      source.GetIndexPage(0, 0)->InsertLeafEntry(0, key, path, &rid);
    });
  }
  for (int32_t k = 0; k < 12; ++k) {
    StoreLEInt32(key + 1, k * 3);
    Quietly(pages, [&] {
      TVLMKeyPath path;
      source.GetIndexPage(0, 0)->DeleteLeafEntry(0, key, path, &rid);
    });
  }
  Quietly(pages, [&] { source.GetIndexPage(0, 0)->FreeAllPages(0); });
  pages.CancelChanges(0);
  return 0;
}
