/*
 * Manages the pages of a B-tree index. A page source takes pages from the page manager and wraps
 * each in a view, whose release functor hands the page back and keeps the view's storage for
 * reuse. A view reads and writes the node header and the fixed-size entries (a key prefix followed
 * by a reference) in the page buffer, and takes ownership of the buffer and marks it dirty before
 * any write. Each view's leaf and node controllers do the searching and the changes: node
 * controllers binary-search separators to choose child pages and push every step onto a key path,
 * and leaf controllers change entries. An overflow splits a page and sends a separator up to the
 * parent, and an underflow merges pages and repairs separators up the path, so the path's levels
 * must match the pages being visited.
 */
#include "engine/core/VLMBTreeNode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"
#include "platform/SysUtils.h"

namespace {

using TKey = std::vector<uint8_t>;

// Copies the key bytes into a vector of its own, so the key no longer points into a page buffer
// while pages are changed, relinked or released.
TKey CopyKey(const uint8_t* key, int32_t size) {
  return TKey(key, key + size);
}

// Every damaged-page error goes through here with the page number and a short reason text.
[[noreturn]] void Damaged(int32_t pageNo, const char* reason) {
  throw EVLMException(kBTreeDamagedPageCode, ErrorABTreeDamagedPage, pageNo, reason);
}

}  // namespace

// ---- TVLMBTreePageRelease / TVLMBTreePageSource ----

void TVLMBTreePageRelease::operator()(TVLMBTreePage* page) const noexcept {
  // A null view has no page to return.
  if (page == nullptr) return;
  try {
    // The page goes back through the view's own source, the one that handed it out.
    page->Source().PutIndexPage(page);
  } catch (...) {
    // PutIndexPage frees the view whatever happens; a bookkeeping error of the cache cannot be
    // reported from a destructor.
  }
}

TVLMBTreePageSource::TVLMBTreePageSource(TVLMPageManager& pageManager, TVLMBTreeKeyRef& keyRef,
                                         TVLMSynchronizationPredicate synchronizationRequired)
    : FPageManager(pageManager),
      FKeyRef(keyRef),
      FSynchronizationRequired(std::move(synchronizationRequired)) {
  // Reserving the full spare capacity up front means the push_back in the noexcept FreeView never
  // has to reallocate, because FreeView only pushes while the size is below kMaxSpareViews.
  FSpareViews.reserve(kMaxSpareViews);
}

TVLMBTreePageSource::~TVLMBTreePageSource() {
  // Each spare entry is raw storage whose view FreeView has already destroyed, so only the memory
  // is released here and no destructor runs.
  for (void* storage : FSpareViews) ::operator delete(storage);
}

TVLMBTreePage* TVLMBTreePageSource::NewView(TVLMPage& page) {
  // With no spare storage left, a fresh view is allocated.
  if (FSpareViews.empty()) return new TVLMBTreePage(*this, page);
  void* storage = FSpareViews.back();
  FSpareViews.pop_back();
  // Reuses a block that FreeView kept. Placement new builds the view in it, and every such block
  // came from a TVLMBTreePage allocation, so it is large enough.
  return ::new (storage) TVLMBTreePage(*this, page);
}

void TVLMBTreePageSource::FreeView(TVLMBTreePage* view) noexcept {
  // Once the spare list is full the view is deleted outright, so the list never grows past what
  // the constructor reserved.
  if (FSpareViews.size() >= kMaxSpareViews) {
    delete view;
    return;
  }
  // Ends the view's lifetime but keeps its memory for the next NewView.
  view->~TVLMBTreePage();
  FSpareViews.push_back(view);
}

// The new page's header is not checked here. Callers fill it before use, through CopyFrom in the
// splits or through InitAsRoot.
TVLMBTreePagePtr TVLMBTreePageSource::AddIndexPage(int32_t sessionID) {
  TVLMPage* page = FPageManager.AddPage(sessionID);
  return TVLMBTreePagePtr(NewView(*page));
}

TVLMBTreePagePtr TVLMBTreePageSource::GetIndexPage(int32_t sessionID, int32_t pageNo) {
  // Negative page numbers, including the -1 that marks a missing sibling, are reported as damage
  // before the page manager is asked for them.
  if (pageNo < 0) Damaged(pageNo, "invalid page number");
  TVLMPage* page = FPageManager.GetPage(sessionID, pageNo, FSynchronizationRequired, true);
  TVLMBTreePagePtr result(NewView(*page));
  // The header is checked before the view is handed out. If the check throws, result's release
  // returns the page.
  result->CheckHeader();
  return result;
}

void TVLMBTreePageSource::PutIndexPage(TVLMBTreePage* page) {
  // The guard's destructor runs FreeView after PutPage has finished with page->Page(), whether
  // PutPage returns or throws, so the view is always recycled.
  struct Free {
    TVLMBTreePageSource& Source;
    TVLMBTreePage* View;
    ~Free() { Source.FreeView(View); }
  } free{*this, page};
  FPageManager.PutPage(&page->Page());
}

// Removes the page by its number alone. TryMergeWithPage and DeleteNodeEntry call this on the page
// of a view that is still held, after marking that view dirty.
void TVLMBTreePageSource::RemoveIndexPage(int32_t sessionID, int32_t pageNo) {
  FPageManager.RemovePage(sessionID, pageNo);
}

// ---- TVLMBTreePage: header and entries ----

TVLMBTreePage::TVLMBTreePage(TVLMBTreePageSource& source, TVLMPage& page)
    : TVLMPageController(page), FSource(source), FLeafController(*this), FNodeController(*this) {}

// Every header setter calls BeginChange first, so a shared buffer becomes this page's own copy and
// is marked dirty before the byte is written.
void TVLMBTreePage::SetIsRoot(bool value) {
  BeginChange();
  PageBuffer()[kBTreeNodeIsRootOffset] = value ? 1 : 0;
}
void TVLMBTreePage::SetIsLeaf(bool value) {
  BeginChange();
  PageBuffer()[kBTreeNodeIsLeafOffset] = value ? 1 : 0;
}
void TVLMBTreePage::SetLeftPageNo(int32_t value) {
  BeginChange();
  StoreLEInt32(PageBuffer() + kBTreeNodeLeftPageNoOffset, value);
}
void TVLMBTreePage::SetRightPageNo(int32_t value) {
  BeginChange();
  StoreLEInt32(PageBuffer() + kBTreeNodeRightPageNoOffset, value);
}
void TVLMBTreePage::SetHasKeys(bool value) {
  BeginChange();
  PageBuffer()[kBTreeNodeHasKeysOffset] = value ? 1 : 0;
}
void TVLMBTreePage::SetHasSuffixes(bool value) {
  BeginChange();
  PageBuffer()[kBTreeNodeHasSuffixesOffset] = value ? 1 : 0;
}
// The three 16-bit header fields (key prefix size, entry count and page prefix size) take their
// values through CheckedNarrow to uint16_t, not through a plain cast.
void TVLMBTreePage::SetKeyPrefixSize(int32_t value) {
  BeginChange();
  StoreLE16(PageBuffer() + kBTreeNodeKeyPrefixSizeOffset, CheckedNarrow<uint16_t>(value));
}
void TVLMBTreePage::SetEntryCount(int32_t value) {
  BeginChange();
  StoreLE16(PageBuffer() + kBTreeNodeEntryCountOffset, CheckedNarrow<uint16_t>(value));
}
void TVLMBTreePage::SetPagePrefixSize(int32_t value) {
  BeginChange();
  StoreLE16(PageBuffer() + kBTreeNodePagePrefixSizeOffset, CheckedNarrow<uint16_t>(value));
}

// Overwrites only the key prefix of entry i and leaves its reference alone. i is not range-checked
// here.
void TVLMBTreePage::UpdateKey(int32_t i, const uint8_t* key) {
  BeginChange();
  std::memcpy(GetPKey(i), key, static_cast<size_t>(KeyPrefixSize()));
}

// A buffer still shared with the page manager is copied to this page before the first write. After
// that only the dirty flag is set.
void TVLMBTreePage::BeginChange() {
  if (!OwnBuffer()) PageManager()->OwnPageBuffer(Page());
  SetIsDirty(true);
}

// Offsets are passed relative to the buffer start. When the page manager has to copy the buffer,
// it is given the count bytes at `at`, up to `end`, to leave out of the copy. DeleteEntry reads a
// true result as "the entry is already gone" and skips its own memmove.
bool TVLMBTreePage::BeginChangeRemoving(const uint8_t* at, size_t count, const uint8_t* end) {
  bool copied = false;
  if (!OwnBuffer()) {
    const uint8_t* buffer = PageBuffer();
    copied = PageManager()->OwnPageBufferRemoving(Page(), static_cast<size_t>(at - buffer), count,
                                                  static_cast<size_t>(end - buffer));
  }
  SetIsDirty(true);
  return copied;
}

// Resets every header field to the empty state: clear flags, no sibling on either side (-1), and
// zero sizes and count.
void TVLMBTreePage::Init() {
  SetIsRoot(false);
  SetIsLeaf(false);
  SetLeftPageNo(-1);
  SetRightPageNo(-1);
  SetHasKeys(false);
  SetHasSuffixes(false);
  SetKeyPrefixSize(0);
  SetEntryCount(0);
  SetPagePrefixSize(0);
}

// Worked example: with a key of 8 bytes and references of 6, the widest entry is 8 + 6 = 14. With
// references of 2 it is 8 + 4 = 12, because an inner entry stores its child page number in 4 bytes
// (StoreLEInt32). The room after the header must hold kBTreeMinEntriesPerPage entries of that
// width.
void TVLMBTreePage::InitAsRoot() {
  const TVLMBTreeKeyRef& keyRef = KeyRef();
  const int32_t room = PageSize() - kBTreeNodeHeaderSize;
  const int32_t widest = keyRef.KeySize + std::max<int32_t>(keyRef.ReferenceSize, 4);
  // The 65535 limit comes from the key prefix size being stored in a 16-bit header field.
  if (keyRef.KeySize > 65535 || room < kBTreeMinEntriesPerPage * widest)
    throw EVLMException(kBTreeKeyTooLongCode, ErrorABTreeKeyTooLong, keyRef.KeySize, PageSize());
  Init();
  SetIsRoot(true);
  SetIsLeaf(true);
  SetHasKeys(true);
  SetHasSuffixes(false);
  SetPagePrefixSize(0);
  SetKeyPrefixSize(keyRef.KeySize);
}

// Run on every page that GetIndexPage hands out, so the controllers can rely on these bounds.
void TVLMBTreePage::CheckHeader() const {
  const uint8_t* b = PageBuffer();
  if (b == nullptr || PageSize() < kBTreeNodeHeaderSize) Damaged(PageNo(), "no node header");
  // The flag bytes are only ever written as 0 or 1, so any other value means damage.
  if (b[kBTreeNodeIsRootOffset] > 1 || b[kBTreeNodeIsLeafOffset] > 1 ||
      b[kBTreeNodeHasSuffixesOffset] > 1)
    Damaged(PageNo(), "invalid flags");
  if (!HasKeys()) Damaged(PageNo(), "entries without keys");
  if (KeyPrefixSize() != KeyRef().KeySize) Damaged(PageNo(), "key size differs from the index");
  // The sum is taken in 64 bits: an entry count of up to 65535 times the entry size can overflow
  // 32 bits.
  const int64_t end = static_cast<int64_t>(GetEntriesOffset()) +
                      static_cast<int64_t>(EntryCount()) * GetEntrySize();
  if (end > PageSize()) Damaged(PageNo(), "entries beyond the page");
  // An inner node needs entry 0, because descent can pick child 0 or child i - 1, and GetLastKey
  // and GetLastPosition read child n - 1.
  if (!IsLeaf() && EntryCount() == 0) Damaged(PageNo(), "inner node without entries");
}

// Rebuilds the page from count raw entries. The count is written last, so if the fit check throws,
// the page keeps the zero count that Init set.
void TVLMBTreePage::FillNode(bool root, bool leaf, int32_t leftPageNo, int32_t rightPageNo,
                             const uint8_t* entries, int32_t count) {
  Init();
  SetIsRoot(root);
  SetIsLeaf(leaf);
  SetLeftPageNo(leftPageNo);
  SetRightPageNo(rightPageNo);
  SetHasKeys(true);
  SetKeyPrefixSize(KeyRef().KeySize);
  const int64_t size = static_cast<int64_t>(count) * GetEntrySize();
  if (count < 0 || GetEntriesOffset() + size > PageSize()) Damaged(PageNo(), "entries do not fit");
  if (size > 0) std::memcpy(GetPKey(0), entries, static_cast<size_t>(size));
  SetEntryCount(count);
}

// Copies the source's header and any bytes up to its entries offset verbatim, so flags, links and
// prefix sizes all come from the source. It then copies entries [first, first + count). The splits
// fix the root flag and the sibling links afterwards.
void TVLMBTreePage::CopyFrom(const TVLMBTreePage& source, int32_t first, int32_t count) {
  BeginChange();
  const int32_t entrySize = source.GetEntrySize();
  const int32_t offset = source.GetEntriesOffset();
  if (static_cast<int64_t>(offset) + static_cast<int64_t>(count) * entrySize > PageSize() ||
      first < 0 || count < 0 || first + count > source.EntryCount())
    Damaged(PageNo(), "entries do not fit");
  // memmove rather than memcpy, so the copy still holds if source and target overlap.
  std::memmove(PageBuffer(), source.PageBuffer(), static_cast<size_t>(offset));
  std::memmove(PageBuffer() + offset, source.GetPKey(first),
               static_cast<size_t>(count) * static_cast<size_t>(entrySize));
  SetEntryCount(count);
}

// Adds entries after this page's own. Example: with n = 10 and count = 5, the copies land at
// 10..14 and the count becomes 15. Both pages must use the same entry size.
void TVLMBTreePage::AppendFrom(const TVLMBTreePage& source, int32_t first, int32_t count) {
  BeginChange();
  const int32_t entrySize = GetEntrySize(), n = EntryCount();
  if (source.GetEntrySize() != entrySize || first < 0 || count < 0 ||
      first + count > source.EntryCount() ||
      static_cast<int64_t>(GetEntriesOffset()) + static_cast<int64_t>(n + count) * entrySize >
          PageSize())
    Damaged(PageNo(), "entries do not fit");
  std::memmove(GetPKey(n), source.GetPKey(first),
               static_cast<size_t>(count) * static_cast<size_t>(entrySize));
  SetEntryCount(n + count);
}

// Puts the source entries in front of this page's own. Example: with n = 3 and count = 2, entries
// 0..2 first move to 2..4, then the source entries fill 0..1. Copying first would overwrite the
// page's own entries before they move.
void TVLMBTreePage::InsertFrom(const TVLMBTreePage& source, int32_t first, int32_t count) {
  BeginChange();
  const int32_t entrySize = GetEntrySize(), n = EntryCount();
  if (source.GetEntrySize() != entrySize || first < 0 || count < 0 ||
      first + count > source.EntryCount() ||
      static_cast<int64_t>(GetEntriesOffset()) + static_cast<int64_t>(n + count) * entrySize >
          PageSize())
    Damaged(PageNo(), "entries do not fit");
  std::memmove(GetPKey(count), GetPKey(0), static_cast<size_t>(n) * static_cast<size_t>(entrySize));
  std::memmove(GetPKey(0), source.GetPKey(first),
               static_cast<size_t>(count) * static_cast<size_t>(entrySize));
  SetEntryCount(n + count);
}

// An empty page answers false without asking the controller.
bool TVLMBTreePage::FindByCondition(int32_t sessionID, bool first, TVLMKeyPath& path,
                                    TVLMSearchCondition condition, const uint8_t* key,
                                    TVLMBTreePagePtr* leaf) {
  if (EntryCount() == 0) return false;
  return Controller().FindByCondition(sessionID, first, path, condition, key, leaf);
}

void TVLMBTreePage::InsertNodeEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                                    int32_t childPageNo) {
  // Separator entries are only valid on inner pages. Code 20020 matches the path check in
  // TVLMBTreeNodeController::InsertNodeEntry.
  if (IsLeaf()) throw EVLMException(20020, ErrorABTreeInvalidCall);
  FNodeController.InsertNodeEntry(sessionID, key, path, childPageNo);
}

void TVLMBTreePage::DeleteNodeEntry(int32_t sessionID, TVLMKeyPath& path, bool fromLeftMerge,
                                    const uint8_t* separator) {
  if (IsLeaf()) throw EVLMException(20024, ErrorABTreeInvalidCall);
  FNodeController.DeleteNodeEntry(sessionID, path, fromLeftMerge, separator);
}

// ---- TVLMBTreePageController: shared operations ----

bool TVLMBTreePageController::CanAddEntry() const {
  // True when one more entry still fits. These size checks count the header and the page prefix,
  // not GetEntriesOffset.
  return kBTreeNodeHeaderSize + FPage.PagePrefixSize() +
             (FPage.EntryCount() + 1) * FPage.GetEntrySize() <=
         FPage.PageSize();
}

bool TVLMBTreePageController::IsOverflow() const {
  // True when the entries already run past the page size. InsertEntry can cause this by enlarging
  // the buffer, and the callers then split the page.
  return kBTreeNodeHeaderSize + FPage.PagePrefixSize() + FPage.EntryCount() * FPage.GetEntrySize() >
         FPage.PageSize();
}

// A root never underflows. Example: with 4000 usable bytes and 14-byte entries, the half is 2000.
// 142 entries (1988 bytes) underflow, 143 entries (2002 bytes) do not.
bool TVLMBTreePageController::CanUnderflow() const {
  if (FPage.IsRoot()) return false;
  return (FPage.PageSize() - kBTreeNodeHeaderSize - FPage.PagePrefixSize()) / 2 >
         FPage.EntryCount() * FPage.GetEntrySize();
}

// The combined entries plus the other page's entries offset must stay strictly below its page
// size, so the merged page is never completely full.
bool TVLMBTreePageController::CanMergeWithPage(const TVLMBTreePage& other) const {
  return (FPage.EntryCount() + other.EntryCount()) * FPage.GetEntrySize() +
             other.GetEntriesOffset() <
         other.PageSize();
}

void TVLMBTreePageController::EnlargePageBuffer() {
  // Grows the buffer by exactly one entry, enough for InsertEntry to place one entry past the page
  // size until the caller splits.
  FPage.EnlargePageBuffer(CheckedAdd(FPage.PageSize(), FPage.GetEntrySize()));
}

int32_t TVLMBTreePageController::CompareKeys(const uint8_t* key, int32_t i) const {
  // Compares the key against entry i, in the order the index's key description defines.
  return FPage.KeyRef().CompareKeys(key, FPage.GetPKey(i));
}

bool TVLMBTreePageController::CompareReferences(const void* reference, int32_t i) const {
  // Returns true when the reference matches entry i's reference. FindEntryOnPage uses it this way.
  return TVLMBTreeKeyRef::CompareReferences(reference, FPage.GetPReference(i),
                                            FPage.GetReferenceSize());
}

namespace {

// The binary searches of GetKeyPosition over entries [start, n) of `entries`, with `compare`
// (key against entry) giving the order.
template <class Compare>
int32_t SearchEntries(const uint8_t* key, const uint8_t* entries, ptrdiff_t entrySize, int32_t n,
                      int32_t start, TVLMKeySearchType searchType, TVLMKeyPathPosition& position,
                      const Compare& compareKeys) {
  // compare(i) compares the key against entry i: negative means the key is lower, positive means
  // it is higher.
  auto compare = [&](int32_t i) { return compareKeys(key, entries + i * entrySize); };
  int32_t low = start, high = n - 1;
  // On a miss, low ends as the first entry above the key.
  if (searchType == kstAny) {
    while (low <= high) {
      const int32_t mid = (low + high) / 2;
      const int32_t c = compare(mid);
      if (c < 0) {
        high = mid - 1;
      } else if (c > 0) {
        low = mid + 1;
      } else {
        position = kppOnKey;
        return mid;
      }
    }
    position = kppBeforeKey;
    return low;
  }
  // Example over keys [1, 3, 3, 5] with key 3: mid 1 is equal, so the search goes left with high
  // 0. Mid 0 is below the key, so low becomes 1 and the loop ends: kppOnKey at 1. With key 4 it
  // ends at low 3 with the last comparison unequal: kppBeforeKey at 3.
  if (searchType == kstFirst) {
    // low = the first entry that is not below the key.
    bool equal = false;
    while (low <= high) {
      const int32_t mid = (low + high) / 2;
      const int32_t c = compare(mid);
      if (c > 0) {
        low = mid + 1;
      } else {
        equal = c == 0;
        high = mid - 1;
      }
    }
    // The last entry that sent the search left is `low` itself.
    position = low < n && equal ? kppOnKey : kppBeforeKey;
    return low;
  }
  // kstLast: low = the first entry above the key.
  bool equal = false;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int32_t c = compare(mid);
    if (c >= 0) {
      equal = c == 0;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  // low - 1 below start means nothing at or after start sent the search right, so no entry there
  // equals the key.
  if (low - 1 >= start && equal) {
    position = kppOnKey;
    return low - 1;
  }
  position = kppBeforeKey;
  return low;
}

}  // namespace

// True only for a key of exactly one part with at least one compared part, whose type is a 32-bit
// integer, date or time and whose part size is 5. GetKeyPosition, InsertLeafEntry and
// FindEntryOnPage take their fast paths on this test.
bool TVLMBTreePageController::KeysCompareInline() const {
  const TVLMBTreeKeyRef& keyRef = FPage.KeyRef();
  if (keyRef.GetPartCount() != 1 || keyRef.ComparedPartCount < 1) return false;
  const TVLMBaseFieldType type = keyRef.Parts[0].BaseType;
  return (type == bftSignedInt32 || type == bftDate || type == bftTime) &&
         keyRef.Parts[0].Size == 5;
}

// kstAny: any entry equal to the key (binary search); kstFirst: the first entry not below the
// key; kstLast: the last entry equal to the key, else the first above it. The position is
// kppOnKey when the entry equals the key, else kppBeforeKey with the first entry above the key
// (n when none). Entries below `start` are not looked at.
int32_t TVLMBTreePageController::GetKeyPosition(const uint8_t* key, int32_t start,
                                                TVLMKeySearchType searchType,
                                                TVLMKeyPathPosition& position) const {
  const int32_t n = FPage.EntryCount();
  // An empty page gives kppEOF at index 0. InsertLeafEntry maps it to position 0.
  if (n == 0) {
    position = kppEOF;
    return 0;
  }
  const TVLMBTreeKeyRef& keyRef = FPage.KeyRef();
  const uint8_t* entries = FPage.GetPKey(0);
  const ptrdiff_t entrySize = FPage.GetEntrySize();
  // One column of a 32-bit integer, date or time, the common key: compared here as CompareKeys
  // compares it.
  const TVLMBaseFieldType type = keyRef.GetPartCount() == 1 ? keyRef.Parts[0].BaseType : bftUnknown;
  if (KeysCompareInline()) {
    const int32_t offset = keyRef.Parts[0].KeyOffset;
    const bool descending = keyRef.Parts[0].Descending;
    return SearchEntries(key, entries, entrySize, n, start, searchType, position,
                         [offset, descending](const uint8_t* a, const uint8_t* b) {
                           int32_t r = TVLMBTreeKeyRef::CompareInt32Part(a + offset, b + offset);
                           // A descending part flips the sign, so the searches keep one ascending
                           // logic for both orders.
                           return descending ? -r : r;
                         });
  }
  // One column of 8-bit text: likewise.
  if ((type == bftChar || type == bftVarchar) && keyRef.ComparedPartCount >= 1) {
    const TVLMKeyPart& part = keyRef.Parts[0];
    return SearchEntries(key, entries, entrySize, n, start, searchType, position,
                         [&part](const uint8_t* a, const uint8_t* b) {
                           const int32_t r = TVLMBTreeKeyRef::CompareText8Part(
                               part, a + part.KeyOffset, b + part.KeyOffset);
                           return part.Descending ? -r : r;
                         });
  }
  // Every other key shape goes through the general comparison of all parts.
  return SearchEntries(
      key, entries, entrySize, n, start, searchType, position,
      [&keyRef](const uint8_t* a, const uint8_t* b) { return keyRef.CompareKeys(a, b); });
}

bool TVLMBTreePageController::KeyMatch(int32_t i, const uint8_t* key,
                                       TVLMSearchCondition condition) const {
  // scNone, and every condition that comes after scGreaterEqual in the enumeration, matches every
  // entry.
  if (condition == scNone || condition > scGreaterEqual) return true;
  // CompareKeys gives the key against the entry; the condition reads entry against key.
  const int32_t c = CompareKeys(key, i);
  // Example: with key 5 and entry 7, CompareKeys gives a negative value, so 1 is passed, meaning
  // the entry lies above the key.
  return VLMSearchConditionHolds(condition, c > 0 ? -1 : (c < 0 ? 1 : 0));
}

void TVLMBTreePageController::InsertEntry(const uint8_t* key, const void* reference, int32_t i) {
  const int32_t n = FPage.EntryCount();
  // i may equal n, which appends the entry.
  if (i < 0 || i > n) throw ERangeError();
  // The buffer is made this page's own before the room test, so a possible enlargement applies to
  // the page's own copy.
  FPage.BeginChange();
  if (!CanAddEntry()) {
    // A page that is already past its size should have been split earlier, so a second overflow
    // counts as damage.
    if (IsOverflow()) Damaged(FPage.PageNo(), "page already overfull");
    EnlargePageBuffer();
  }
  const int32_t entrySize = FPage.GetEntrySize();
  uint8_t* entry = FPage.GetPKey(i);
  std::memmove(entry + entrySize, entry,
               static_cast<size_t>(n - i) * static_cast<size_t>(entrySize));
  // The entry is zeroed first, so a null key leaves an all-zero key prefix. RootSplit inserts its
  // first separator this way, and node searches start at entry 1.
  std::memset(entry, 0, static_cast<size_t>(entrySize));
  if (key != nullptr) std::memcpy(entry, key, static_cast<size_t>(FPage.KeyPrefixSize()));
  std::memcpy(entry + FPage.KeyPrefixSize(), reference,
              static_cast<size_t>(FPage.GetReferenceSize()));
  FPage.SetEntryCount(n + 1);
}

// Removes entry i and closes the gap. An empty page is an error of its own kind, apart from an
// index out of range.
void TVLMBTreePageController::DeleteEntry(int32_t i) {
  const int32_t n = FPage.EntryCount();
  if (n == 0) throw EVLMException(20025, ErrorABTreeEmptyPage);
  if (i < 0 || i >= n) throw ERangeError();
  const auto entrySize = static_cast<size_t>(FPage.GetEntrySize());
  // Bytes of the entries after i. Example: with n = 5 and i = 1 that is 3 entries.
  const size_t after = static_cast<size_t>(n - 1 - i) * entrySize;
  // A lent page is copied with the entry taken out on the way.
  if (!FPage.BeginChangeRemoving(FPage.GetPKey(i), entrySize,
                                 FPage.GetPKey(i) + entrySize + after)) {
    uint8_t* entry = FPage.GetPKey(i);
    std::memmove(entry, entry + entrySize, after);
  }
  FPage.SetEntryCount(n - 1);
}

// ---- Splits ----

void TVLMBTreePageController::Split(int32_t sessionID, TVLMKeyPath& path, int32_t inserted) {
  const int32_t n = FPage.EntryCount();
  // An entry added after every other on the last page of its level (keys arriving in ascending
  // order) goes alone to the new page, the entries that filled this page stay; else half moves.
  const int32_t cut = inserted == n - 1 && FPage.RightPageNo() == -1 ? n - 1 : n / 2;
  if (FPage.IsRoot())
    RootSplit(sessionID, path, cut);
  else
    NonRootSplit(sessionID, path, cut);
}

// The root's entries move into two new pages; the root becomes an inner node over them and
// keeps its page number.
void TVLMBTreePageController::RootSplit(int32_t sessionID, TVLMKeyPath& path, int32_t h) {
  TVLMBTreePageSource& source = FPage.Source();
  const int32_t n = FPage.EntryCount();
  // Both halves go to new pages, and CopyFrom also copies the root's header, including its leaf
  // flag.
  TVLMBTreePagePtr left = source.AddIndexPage(sessionID);
  TVLMBTreePagePtr right = source.AddIndexPage(sessionID);
  left->CopyFrom(FPage, 0, h);
  right->CopyFrom(FPage, h, n - h);
  left->SetIsRoot(false);
  right->SetIsRoot(false);
  left->SetLeftPageNo(-1);
  left->SetRightPageNo(right->PageNo());
  right->SetLeftPageNo(left->PageNo());
  right->SetRightPageNo(-1);
  left->SetIsDirty(true);
  right->SetIsDirty(true);
  // The right page's first key becomes its separator in the root.
  const TKey rightKey = CopyKey(right->GetPKey(0), FPage.KeyPrefixSize());

  // The root becomes an inner node with no entries. With fewer than two entries, InsertNodeEntry
  // appends without reading the path, so the left child lands at 0 under an all-zero key and the
  // right child at 1.
  FPage.SetIsLeaf(false);
  FPage.SetEntryCount(0);
  FPage.InsertNodeEntry(sessionID, nullptr, path, left->PageNo());
  FPage.InsertNodeEntry(sessionID, rightKey.data(), path, right->PageNo());
  FPage.SetIsDirty(true);
}

// The upper half moves to a new right sibling N, whose first key becomes N's separator in
// the parent (which may split in turn).
void TVLMBTreePageController::NonRootSplit(int32_t sessionID, TVLMKeyPath& path, int32_t h) {
  TVLMBTreePageSource& source = FPage.Source();
  const int32_t n = FPage.EntryCount();
  TVLMBTreePagePtr next = source.AddIndexPage(sessionID);
  // Entries [h, n) move, and the new page takes this page's header and then its own links: this
  // page on its left, this page's old right neighbour on its right.
  next->CopyFrom(FPage, h, n - h);
  next->SetIsRoot(false);
  next->SetRightPageNo(FPage.RightPageNo());
  next->SetLeftPageNo(FPage.PageNo());
  next->SetIsDirty(true);
  // The old right neighbour's back link must point to the new page, or walks leftward would skip
  // it.
  if (FPage.RightPageNo() != -1) {
    TVLMBTreePagePtr oldRight = source.GetIndexPage(sessionID, FPage.RightPageNo());
    oldRight->SetLeftPageNo(next->PageNo());
    oldRight->SetIsDirty(true);
  }
  FPage.SetRightPageNo(next->PageNo());
  // Only the count shrinks. The moved entries' bytes stay behind, past the count.
  FPage.SetEntryCount(h);
  FPage.SetIsDirty(true);
  const TKey nextKey = CopyKey(next->GetPKey(0), FPage.KeyPrefixSize());

  // At the parent's level, the path's current item is this page's entry in the parent, so
  // InsertNodeEntry places the new separator right after it. The level is restored afterwards for
  // the callers below.
  path.DecLevel();
  {
    // The parent view lives only inside this block, so it is released before the path level goes
    // back down.
    TVLMBTreePagePtr parent = source.GetIndexPage(sessionID, path.GetCurrentPageNo());
    parent->InsertNodeEntry(sessionID, nextKey.data(), path, next->PageNo());
  }
  path.IncLevel();
}

// ---- Merges ----

bool TVLMBTreePageController::TryMerge(int32_t sessionID, TVLMKeyPath& path) {
  // The left sibling is tried first and the right one only if that fails. A root has no siblings
  // to merge with.
  if (FPage.IsRoot()) return false;
  const int32_t left = FPage.LeftPageNo();
  if (left != -1 && TryMergeWithPage(sessionID, left, path)) return true;
  const int32_t right = FPage.RightPageNo();
  if (right != -1 && TryMergeWithPage(sessionID, right, path)) return true;
  return false;
}

// An empty page always goes, whatever room its sibling has: empty non-root pages would break
// first-key and first-position lookups.
bool TVLMBTreePageController::TryMergeWithPage(int32_t sessionID, int32_t siblingPageNo,
                                               TVLMKeyPath& path) {
  TVLMBTreePageSource& source = FPage.Source();
  TVLMBTreePagePtr sibling = source.GetIndexPage(sessionID, siblingPageNo);
  // Siblings are linked only within one level, so a sibling that differs in leaf flag or entry
  // size means the links are damaged.
  if (sibling->IsLeaf() != FPage.IsLeaf() || sibling->GetEntrySize() != FPage.GetEntrySize())
    Damaged(siblingPageNo, "sibling of another kind");
  if (FPage.EntryCount() != 0 && !CanMergeWithPage(*sibling)) return false;
  const int32_t pageNo = FPage.PageNo();
  // Which merge runs depends on whether the sibling is this page's left link. Either way this
  // page's entries leave, and this page is removed below.
  if (siblingPageNo == FPage.LeftPageNo())
    MergeWithLeftPage(sessionID, *sibling, path);
  else
    MergeWithRightPage(sessionID, *sibling, path);
  // Changed like any other page, so that a session's cancel drops this copy too.
  FPage.SetIsDirty(true);
  source.RemoveIndexPage(sessionID, pageNo);
  return true;
}

void TVLMBTreePageController::MergeWithLeftPage(int32_t sessionID, TVLMBTreePage& left,
                                                TVLMKeyPath& path) {
  TVLMBTreePageSource& source = FPage.Source();
  const int32_t n = FPage.EntryCount();
  // This page's right neighbour now links back to the left page, skipping this one.
  if (FPage.RightPageNo() != -1) {
    TVLMBTreePagePtr right = source.GetIndexPage(sessionID, FPage.RightPageNo());
    right->SetLeftPageNo(FPage.LeftPageNo());
    right->SetIsDirty(true);
  }
  // Entry 0 becomes a routing entry in the left page: it needs a real separator.
  if (!FPage.IsLeaf() && n > 0) {
    TKey first(static_cast<size_t>(FPage.KeyPrefixSize()));
    if (FPage.GetFirstKey(sessionID, first.data())) FPage.UpdateKey(0, first.data());
  }
  // All of this page's entries go after the left page's own, and the left page takes over this
  // page's right link.
  left.AppendFrom(FPage, 0, n);
  left.SetRightPageNo(FPage.RightPageNo());
  left.SetIsDirty(true);

  // At the parent's level the current item is this page's entry, which the parent deletes.
  // fromLeftMerge tells it to repair the separator above its subtree if that entry was its first.
  path.DecLevel();
  {
    TVLMBTreePagePtr parent = source.GetIndexPage(sessionID, path.GetCurrentPageNo());
    parent->DeleteNodeEntry(sessionID, path, true, nullptr);
  }
  path.IncLevel();
}

void TVLMBTreePageController::MergeWithRightPage(int32_t sessionID, TVLMBTreePage& right,
                                                 TVLMKeyPath& path) {
  TVLMBTreePageSource& source = FPage.Source();
  const int32_t n = FPage.EntryCount();
  if (FPage.LeftPageNo() != -1) {
    TVLMBTreePagePtr left = source.GetIndexPage(sessionID, FPage.LeftPageNo());
    left->SetRightPageNo(FPage.RightPageNo());
    left->SetIsDirty(true);
  }
  // The lowest key that moves: the new lower bound of the right page's subtree.
  TKey separator;
  // With no entries to move there is no new lower bound, and a null separator tells the parent not
  // to touch any key.
  if (n > 0) {
    separator.resize(static_cast<size_t>(FPage.KeyPrefixSize()));
    if (!FPage.GetFirstKey(sessionID, separator.data())) separator.clear();
  }
  // The right page's entry 0 becomes a routing entry: it needs a real separator.
  if (!right.IsLeaf() && right.EntryCount() > 0 && n > 0) {
    TKey first(static_cast<size_t>(right.KeyPrefixSize()));
    if (right.GetFirstKey(sessionID, first.data())) right.UpdateKey(0, first.data());
  }
  // This page's entries go in front of the right page's own, and the right page takes over this
  // page's left link.
  right.InsertFrom(FPage, 0, n);
  right.SetLeftPageNo(FPage.LeftPageNo());
  right.SetIsDirty(true);

  path.DecLevel();
  {
    TVLMBTreePagePtr parent = source.GetIndexPage(sessionID, path.GetCurrentPageNo());
    parent->DeleteNodeEntry(sessionID, path, false, separator.empty() ? nullptr : separator.data());
  }
  path.IncLevel();
}

// ---- Leaf controller ----

void TVLMBTreeLeafController::InsertLeafEntry(int32_t sessionID, const uint8_t* key,
                                              TVLMKeyPath& path, const void* reference) {
  // An integer key above the leaf's last entry (an ascending key's append) goes after it: what
  // the binary search answers then, without its steps (compared as the search compares it).
  const int32_t n = FPage.EntryCount();
  // -1 means the position is not yet decided.
  int32_t i = -1;
  if (n > 0 && KeysCompareInline()) {
    const TVLMKeyPart& part = FPage.KeyRef().Parts[0];
    const int32_t r = TVLMBTreeKeyRef::CompareInt32Part(key + part.KeyOffset,
                                                        FPage.GetPKey(n - 1) + part.KeyOffset);
    // Example: ascending keys with 100 last and key 101 give r > 0, so i = n. An equal key (r ==
    // 0) falls through to the search.
    if (part.Descending ? r < 0 : r > 0) i = n;
  }
  if (i < 0) {
    TVLMKeyPathPosition position;
    // kstAny puts an equal key in front of the matching entry it finds, and a new key in front of
    // the first entry above it.
    i = GetKeyPosition(key, 0, kstAny, position);
    if (position == kppEOF) i = 0;
  }
  InsertEntry(key, reference, i);
  // The insert may have enlarged the page past its size, and Split takes the index so it can tell
  // an append at the end of a level.
  if (IsOverflow())
    Split(sessionID, path, i);
  else
    FPage.SetIsDirty(true);
}

bool TVLMBTreeLeafController::DeleteLeafEntry(int32_t sessionID, const uint8_t* key,
                                              TVLMKeyPath& path, const void* reference) {
  int32_t i = 0;
  // The entry must match both the key and the reference. If nothing matches, the page is not
  // changed.
  if (!FindEntryOnPage(key, reference, i)) return false;
  DeleteEntryAt(sessionID, i, path);
  return true;
}

void TVLMBTreeLeafController::DeleteEntryAt(int32_t sessionID, int32_t index, TVLMKeyPath& path) {
  DeleteEntry(index);
  // Merging is only tried when the page is less than half full. A successful merge marks the page
  // dirty itself before removing it.
  const bool merged = CanUnderflow() && TryMerge(sessionID, path);
  if (!merged) FPage.SetIsDirty(true);
}

void TVLMBTreeLeafController::FreeAllPages(int32_t sessionID, int32_t /*depth*/) {
  // A leaf has no children, so only its own page is removed.
  FPage.Source().RemoveIndexPage(sessionID, FPage.PageNo());
}

void TVLMBTreeLeafController::CheckIntegrity(int32_t /*sessionID*/, TVLMKeyPath& /*path*/) {
  const TVLMBTreeKeyRef& keyRef = FPage.KeyRef();
  // Adjacent keys must not descend. Equal keys are allowed.
  for (int32_t i = 0; i + 1 < FPage.EntryCount(); ++i)
    if (keyRef.CompareKeys(FPage.GetPKey(i), FPage.GetPKey(i + 1)) > 0)
      throw EVLMException(20028, ErrorAIndexIntegrityViolated, FPage.PageNo(), i);
}

bool TVLMBTreeLeafController::FindEntry(int32_t /*sessionID*/, const uint8_t* key,
                                        TVLMKeyPath& path, const void* reference) {
  int32_t i = 0;
  if (!FindEntryOnPage(key, reference, i)) return false;
  // The path gets this leaf's page, the entry's index and the entry count.
  path.AddItem(FPage.PageNo(), i, FPage.EntryCount());
  return true;
}

bool TVLMBTreeLeafController::GetFirstPosition(int32_t /*sessionID*/, TVLMKeyPath& path) {
  // An empty leaf has no first entry and adds nothing to the path.
  if (FPage.EntryCount() == 0) return false;
  path.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
  return true;
}

bool TVLMBTreeLeafController::GetLastPosition(int32_t /*sessionID*/, TVLMKeyPath& path) {
  const int32_t n = FPage.EntryCount();
  if (n == 0) return false;
  path.AddItem(FPage.PageNo(), n - 1, n);
  return true;
}

bool TVLMBTreeLeafController::FindByCondition(int32_t /*sessionID*/, bool first, TVLMKeyPath& path,
                                              TVLMSearchCondition condition, const uint8_t* key,
                                              TVLMBTreePagePtr* /*leaf*/) {
  int32_t i = 0;
  const bool found =
      first ? FindFirstByCondition(key, condition, i) : FindLastByCondition(key, condition, i);
  // The path item is added only on success, so callers higher up can drop their own item on
  // failure.
  if (found) path.AddItem(FPage.PageNo(), i, FPage.EntryCount());
  return found;
}

bool TVLMBTreeLeafController::GetFirstKey(int32_t /*sessionID*/, uint8_t* keyBuffer,
                                          int32_t /*depth*/) {
  if (FPage.EntryCount() == 0) return false;
  // keyBuffer must hold KeyPrefixSize bytes.
  std::memcpy(keyBuffer, FPage.GetPKey(0), static_cast<size_t>(FPage.KeyPrefixSize()));
  return true;
}

bool TVLMBTreeLeafController::GetLastKey(int32_t /*sessionID*/, uint8_t* keyBuffer,
                                         int32_t /*depth*/) {
  const int32_t n = FPage.EntryCount();
  if (n == 0) return false;
  std::memcpy(keyBuffer, FPage.GetPKey(n - 1), static_cast<size_t>(FPage.KeyPrefixSize()));
  return true;
}

bool TVLMBTreeLeafController::FindEntryOnPage(const uint8_t* key, const void* reference,
                                              int32_t& index) const {
  const int32_t n = FPage.EntryCount();
  // With no key, the first entry whose reference matches is taken, whatever its key.
  if (key == nullptr) {
    for (int32_t i = 0; i < n; ++i)
      if (CompareReferences(reference, i)) {
        index = i;
        return true;
      }
    return false;
  }
  // Where keys are dear to compare (anything but the one-integer key the search compares
  // inline) and the page is not long, the entry is found by its reference and then checked
  // for the key: the first entry equal to both, as the search by key gives it (the entries
  // equal to the key are one run), with one comparison of keys instead of a binary search's.
  // A stored key byte for byte the same as the key is equal to it (every key order is
  // reflexive) without being compared.
  const TVLMBTreeKeyRef& keyRef = FPage.KeyRef();
  if (FPage.GetReferenceSize() == kBTreeRecordReferenceSize && n <= kBTreeReferenceScanMaxEntries &&
      !KeysCompareInline()) {
    // The byte-for-byte test needs the whole key stored. If the prefix is shorter than the key
    // size, only CompareKeys is used.
    const size_t keySize =
        FPage.KeyPrefixSize() >= keyRef.KeySize ? static_cast<size_t>(keyRef.KeySize) : 0;
    const uint8_t* entry = FPage.GetPKey(0);
    const ptrdiff_t entrySize = FPage.GetEntrySize(), referenceOffset = FPage.KeyPrefixSize();
    for (int32_t i = 0; i < n; ++i, entry += entrySize) {
      // The cheap reference test comes first, and keys are compared only on entries whose
      // reference already matches.
      if (std::memcmp(entry + referenceOffset, reference, kBTreeRecordReferenceSize) != 0) continue;
      if ((keySize > 0 && std::memcmp(entry, key, keySize) == 0) || CompareKeys(key, i) == 0) {
        index = i;
        return true;
      }
    }
    return false;
  }
  // The entries equal to the key are one run, [first, last]: both ends come from the binary
  // searches (which compare the common keys inline), and the run is then searched for the
  // reference alone. Equal keys are not ordered by their references (an insert goes anywhere in
  // the run), so every entry of the run may have to be looked at: a run of thousands of equal
  // keys costs a comparison of 6 bytes an entry, not a comparison of keys.
  TVLMKeyPathPosition position;
  const int32_t first = GetKeyPosition(key, 0, kstFirst, position);
  if (position != kppOnKey) return false;
  // The second search starts at first, so it only looks inside the run already found.
  const int32_t last = GetKeyPosition(key, first, kstLast, position);
  if (position != kppOnKey) return false;
  const ptrdiff_t entrySize = FPage.GetEntrySize();
  const size_t referenceSize = static_cast<size_t>(FPage.GetReferenceSize());
  // entry walks the references of the run, one entry size at a time.
  const uint8_t* entry = FPage.GetPReference(first);
  for (int32_t i = first; i <= last; ++i, entry += entrySize)
    if (std::memcmp(entry, reference, referenceSize) == 0) {
      index = i;
      return true;
    }
  return false;
}

bool TVLMBTreeLeafController::FindFirstByCondition(const uint8_t* key,
                                                   TVLMSearchCondition condition,
                                                   int32_t& index) const {
  const int32_t n = FPage.EntryCount();
  if (n == 0) return false;
  // With no key or no condition, the first entry always qualifies.
  if (key == nullptr || condition == scNone) {
    index = 0;
    return true;
  }
  TVLMKeyPathPosition position;
  int32_t i = 0;
  switch (condition) {
    case scEqual:
      i = GetKeyPosition(key, 0, kstFirst, position);
      index = i;
      return position == kppOnKey;
    case scLower:
      i = GetKeyPosition(key, 0, kstFirst, position);
      // scLower: the first entry qualifies when some entry lies below the key, that is when the
      // first entry not below the key is not entry 0. Example: over [1, 3, 5] with key 3, i = 1
      // and the answer is entry 0.
      index = 0;
      return i >= 1;
    case scGreater: {
      i = GetKeyPosition(key, 0, kstLast, position);
      // On the key, kstLast gives the last equal entry, so the one after it is the first above.
      // Otherwise i already is the first above. Example: over [1, 3, 3, 5] with key 3, i = 2 and j
      // = 3.
      const int32_t j = position == kppOnKey ? i + 1 : i;
      index = j;
      return j < n;
    }
    case scLowerEqual:
      i = GetKeyPosition(key, 0, kstFirst, position);
      index = 0;
      // Fails only when entry 0 already lies above the key.
      return !(i == 0 && position != kppOnKey);
    case scGreaterEqual:
      i = GetKeyPosition(key, 0, kstFirst, position);
      index = i;
      return i < n;
    default:
      return false;
  }
}

bool TVLMBTreeLeafController::FindLastByCondition(const uint8_t* key, TVLMSearchCondition condition,
                                                  int32_t& index) const {
  const int32_t n = FPage.EntryCount();
  if (n == 0) return false;
  if (key == nullptr || condition == scNone) {
    // With no key or no condition, the last entry always qualifies.
    index = n - 1;
    return true;
  }
  TVLMKeyPathPosition position;
  int32_t i = 0;
  switch (condition) {
    case scEqual:
      i = GetKeyPosition(key, 0, kstLast, position);
      index = i;
      return position == kppOnKey;
    case scLower:
      i = GetKeyPosition(key, 0, kstFirst, position);
      // The entry just before the first one not below the key is the last one below it.
      index = i - 1;
      return i >= 1;
    case scGreater: {
      i = GetKeyPosition(key, 0, kstLast, position);
      const int32_t j = position == kppOnKey ? i + 1 : i;
      // Any entry above the key means the page's last entry qualifies.
      index = n - 1;
      return j < n;
    }
    case scLowerEqual: {
      i = GetKeyPosition(key, 0, kstLast, position);
      // Example: over [1, 3, 5] with key 4, kstLast gives 2 off the key, so j = 1 (key 3). Key 3
      // gives 1 on the key, so j = 1.
      const int32_t j = position == kppOnKey ? i : i - 1;
      index = j;
      return j >= 0;
    }
    case scGreaterEqual:
      // kstAny returns an index below n exactly when some entry is equal to or above the key, and
      // then the last entry qualifies.
      i = GetKeyPosition(key, 0, kstAny, position);
      index = n - 1;
      return i < n;
    default:
      return false;
  }
}

// ---- Node controller ----

int32_t TVLMBTreeNodeController::ChildPageNo(int32_t i) const {
  // An inner entry's reference holds the child page number as a 32-bit little-endian value, as
  // InsertNodeEntry stores it.
  return LoadLEInt32(FPage.GetPReference(i));
}

void TVLMBTreeNodeController::GetChildPagesToCheck(const uint8_t* key,
                                                   TVLMSearchCondition condition, int32_t& last,
                                                   int32_t& first) const {
  const int32_t n = FPage.EntryCount();
  first = 0;
  last = n - 1;
  // With no key or no condition, every child is a candidate. Inner nodes always have entries, so n
  // - 1 is at least 0.
  if (key == nullptr || condition == scNone) return;
  TVLMKeyPathPosition position;
  // Searches start at entry 1, because entry 0's key is no separator. Child i holds the keys from
  // separator i up to separator i + 1.
  switch (condition) {
    case scEqual: {
      const int32_t i = GetKeyPosition(key, 1, kstFirst, position);
      if (position == kppOnKey) {
        // Example: with separators [-, 10, 20, 30] and key 20, kstFirst gives 2 on the key, so
        // first = 1 (equal keys may start in the child left of that separator) and last = 2. Key
        // 25 gives 3 off the key, so first = last = 2. Key 5 gives first = last = 0.
        first = std::max(i - 1, 0);
        last = GetKeyPosition(key, 1, kstLast, position);
      } else {
        first = i - 1;
        last = first;
      }
      break;
    }
    case scLower:
      last = GetKeyPosition(key, 1, kstFirst, position) - 1;
      break;
    case scGreater: {
      const int32_t i = GetKeyPosition(key, 1, kstLast, position);
      // On the key, i is the last equal separator, and everything above the key lies in its child
      // or later ones.
      first = position == kppOnKey ? i : i - 1;
      break;
    }
    case scLowerEqual: {
      const int32_t i = GetKeyPosition(key, 1, kstLast, position);
      last = position == kppOnKey ? i : i - 1;
      break;
    }
    case scGreaterEqual:
      first = GetKeyPosition(key, 1, kstFirst, position) - 1;
      break;
    default:
      break;
  }
  // The clamps keep both bounds inside [0, n - 1]. first may still come out above last, which
  // FindByCondition treats as no candidates.
  first = std::max(first, 0);
  last = std::min(last, n - 1);
}

void TVLMBTreeNodeController::InsertLeafEntry(int32_t sessionID, const uint8_t* key,
                                              TVLMKeyPath& path, const void* reference) {
  const int32_t n = FPage.EntryCount();
  TVLMKeyPathPosition position;
  const int32_t i = GetKeyPosition(key, 1, kstAny, position);
  // Example: with separators [-, 10, 20] and key 15, the search gives 2 off the key, so child 1.
  // Key 20 gives child 2, and key 5 gives child 0.
  const int32_t child = position == kppOnKey ? i : i - 1;
  // The item records the chosen child, so a split or merge below can find this node's entry for it
  // through the path.
  path.AddItem(FPage.PageNo(), child, n);
  TVLMBTreePagePtr page = FPage.Source().GetIndexPage(sessionID, ChildPageNo(child));
  page->InsertLeafEntry(sessionID, key, path, reference);
}

bool TVLMBTreeNodeController::DeleteLeafEntry(int32_t sessionID, const uint8_t* key,
                                              TVLMKeyPath& path, const void* reference) {
  const int32_t n = FPage.EntryCount();
  int32_t first = 0, last = 0;
  // Equal keys can span several children, so each candidate child is tried in turn.
  GetChildPagesToCheck(key, scEqual, last, first);
  for (int32_t i = first; i <= last; ++i) {
    path.AddItem(FPage.PageNo(), i, n);
    TVLMBTreePagePtr child = FPage.Source().GetIndexPage(sessionID, ChildPageNo(i));
    if (child->DeleteLeafEntry(sessionID, key, path, reference)) return true;
    // A child that did not have the entry takes its path item off before the next child is tried.
    path.DeleteLastItem();
  }
  return false;
}

void TVLMBTreeNodeController::FreeAllPages(int32_t sessionID, int32_t depth) {
  // Too deep a descent can only come from links that loop, so it is reported as circular links
  // rather than recursing on.
  if (depth >= kVLMKeyPathMaxItems)
    throw EVLMException(20032, ErrorAIndexIntegrityCircularLinks, FPage.PageNo(), 0);
  // Children are removed before this page, depth first.
  if (FPage.PageNo() == -1) return;
  for (int32_t i = 0; i < FPage.EntryCount(); ++i) {
    TVLMBTreePagePtr child = FPage.Source().GetIndexPage(sessionID, ChildPageNo(i));
    child->Controller().FreeAllPages(sessionID, depth + 1);
  }
  FPage.Source().RemoveIndexPage(sessionID, FPage.PageNo());
}

void TVLMBTreeNodeController::CheckIntegrity(int32_t sessionID, TVLMKeyPath& path) {
  const int32_t n = FPage.EntryCount(), pageNo = FPage.PageNo();
  const TVLMBTreeKeyRef& keyRef = FPage.KeyRef();
  // The child numbers are read up front, before the loop loads other pages.
  std::vector<int32_t> children(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) children[static_cast<size_t>(i)] = ChildPageNo(i);
  bool childrenAreLeaves = false;
  for (int32_t i = 0; i < n; ++i) {
    // If this page is already on the path, a child link has led back to it.
    if (path.PageExists(pageNo))
      throw EVLMException(20032, ErrorAIndexIntegrityCircularLinks, pageNo, i);
    if (path.Level >= kVLMKeyPathMaxItems - 1)
      throw EVLMException(kBTreeUnbalancedCode, ErrorAIndexIntegrityUnbalanced, pageNo, i);
    path.AddItem(pageNo, i, n);
    TVLMBTreePagePtr child;
    try {
      child = FPage.Source().GetIndexPage(sessionID, children[static_cast<size_t>(i)]);
    } catch (const EVLMException&) {
      throw EVLMException(kBTreeInvalidChildCode, ErrorAIndexIntegrityInvalidChild, pageNo, i);
    }
    // Every child must be a non-root page with the same leaf flag as the first child, or the tree
    // is unbalanced.
    if (i == 0) childrenAreLeaves = child->IsLeaf();
    if (child->IsRoot() || child->IsLeaf() != childrenAreLeaves)
      throw EVLMException(kBTreeUnbalancedCode, ErrorAIndexIntegrityUnbalanced, pageNo, i);
    // Sibling links are checked against the neighbours in this node only.
    if (i > 0 && child->LeftPageNo() != children[static_cast<size_t>(i - 1)])
      throw EVLMException(20033, ErrorAIndexIntegrityLeafLinks, pageNo, i);
    if (i < n - 1 && child->RightPageNo() != children[static_cast<size_t>(i + 1)])
      throw EVLMException(20034, ErrorAIndexIntegrityLeafLinks, pageNo, i);
    child->CheckIntegrity(sessionID, path);
    // The child is released before its path item is dropped and the next child loaded.
    child.reset();
    path.DeleteLastItem();
  }
  // Separators: in order, and each between the last key of the subtree on its left and the
  // first key of its own subtree.
  TKey bound(static_cast<size_t>(keyRef.KeySize));
  // Each check holds only one child page at a time. bound receives the subtree's last key and then
  // its first key.
  for (int32_t i = 1; i < n; ++i) {
    if (i + 1 < n && keyRef.CompareKeys(FPage.GetPKey(i), FPage.GetPKey(i + 1)) > 0)
      throw EVLMException(20029, ErrorAIndexIntegrityViolated, pageNo, i);
    {
      TVLMBTreePagePtr left =
          FPage.Source().GetIndexPage(sessionID, children[static_cast<size_t>(i - 1)]);
      // depth starts one below this node's level, so GetLastKey and GetFirstKey allow the same
      // depth as the path did.
      if (left->Controller().GetLastKey(sessionID, bound.data(), path.Level + 1) &&
          keyRef.CompareKeys(bound.data(), FPage.GetPKey(i)) > 0)
        throw EVLMException(20030, ErrorAIndexIntegrityViolated, pageNo, i);
    }
    TVLMBTreePagePtr own = FPage.Source().GetIndexPage(sessionID, children[static_cast<size_t>(i)]);
    if (own->Controller().GetFirstKey(sessionID, bound.data(), path.Level + 1) &&
        keyRef.CompareKeys(FPage.GetPKey(i), bound.data()) > 0)
      throw EVLMException(20031, ErrorAIndexIntegrityViolated, pageNo, i);
  }
}

bool TVLMBTreeNodeController::FindEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                                        const void* reference) {
  const int32_t n = FPage.EntryCount();
  int32_t first = 0, last = 0;
  // Same candidate walk as DeleteLeafEntry, without changing anything.
  GetChildPagesToCheck(key, scEqual, last, first);
  for (int32_t i = first; i <= last; ++i) {
    path.AddItem(FPage.PageNo(), i, n);
    TVLMBTreePagePtr child = FPage.Source().GetIndexPage(sessionID, ChildPageNo(i));
    if (child->FindEntry(sessionID, key, path, reference)) return true;
    path.DeleteLastItem();
  }
  return false;
}

bool TVLMBTreeNodeController::GetFirstPosition(int32_t sessionID, TVLMKeyPath& path) {
  // Follows child 0 down to the first leaf, adding an item at every level.
  path.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
  TVLMBTreePagePtr child = FPage.Source().GetIndexPage(sessionID, ChildPageNo(0));
  return child->GetFirstPosition(sessionID, path);
}

bool TVLMBTreeNodeController::GetLastPosition(int32_t sessionID, TVLMKeyPath& path) {
  const int32_t n = FPage.EntryCount();
  // Follows the last child down to the last leaf.
  path.AddItem(FPage.PageNo(), n - 1, n);
  TVLMBTreePagePtr child = FPage.Source().GetIndexPage(sessionID, ChildPageNo(n - 1));
  return child->GetLastPosition(sessionID, path);
}

bool TVLMBTreeNodeController::FindByCondition(int32_t sessionID, bool first, TVLMKeyPath& path,
                                              TVLMSearchCondition condition, const uint8_t* key,
                                              TVLMBTreePagePtr* leaf) {
  const int32_t n = FPage.EntryCount();
  int32_t firstChild = 0, lastChild = 0;
  GetChildPagesToCheck(key, condition, lastChild, firstChild);
  // A search for the first match walks the candidates forward, a search for the last walks them
  // backward.
  const int32_t step = first ? 1 : -1;
  const int32_t begin = first ? firstChild : lastChild,
                end = first ? lastChild + 1 : firstChild - 1;
  if (firstChild > lastChild) return false;
  for (int32_t i = begin; i != end; i += step) {
    path.AddItem(FPage.PageNo(), i, n);
    TVLMBTreePagePtr child = FPage.Source().GetIndexPage(sessionID, ChildPageNo(i));
    if (child->FindByCondition(sessionID, first, path, condition, key, leaf)) {
      // Only the level just above the leaf finds *leaf still null, so *leaf ends up holding the
      // leaf itself, as long as the caller passed it null.
      if (leaf != nullptr && *leaf == nullptr) *leaf = std::move(child);
      return true;
    }
    path.DeleteLastItem();
  }
  return false;
}

bool TVLMBTreeNodeController::GetFirstKey(int32_t sessionID, uint8_t* keyBuffer, int32_t depth) {
  // Same cycle guard as FreeAllPages, counting one level per descent.
  if (depth >= kVLMKeyPathMaxItems)
    throw EVLMException(20032, ErrorAIndexIntegrityCircularLinks, FPage.PageNo(), 0);
  TVLMBTreePagePtr child = FPage.Source().GetIndexPage(sessionID, ChildPageNo(0));
  return child->Controller().GetFirstKey(sessionID, keyBuffer, depth + 1);
}

bool TVLMBTreeNodeController::GetLastKey(int32_t sessionID, uint8_t* keyBuffer, int32_t depth) {
  if (depth >= kVLMKeyPathMaxItems)
    throw EVLMException(20032, ErrorAIndexIntegrityCircularLinks, FPage.PageNo(), 0);
  TVLMBTreePagePtr child =
      FPage.Source().GetIndexPage(sessionID, ChildPageNo(FPage.EntryCount() - 1));
  return child->Controller().GetLastKey(sessionID, keyBuffer, depth + 1);
}

void TVLMBTreeNodeController::InsertNodeEntry(int32_t sessionID, const uint8_t* key,
                                              TVLMKeyPath& path, int32_t childPageNo) {
  const int32_t n = FPage.EntryCount();
  int32_t index = n;
  // With fewer than two entries the entry is appended without reading the path: RootSplit fills a
  // new root this way. Otherwise it goes right after the path's current entry, the child that was
  // split.
  if (n >= 2) {
    const TVLMKeyPathItem& item = path.CurrentItem();
    if (item.PageNo != FPage.PageNo() || item.EntryNo < 0 || item.EntryNo >= n)
      throw EVLMException(20020, ErrorABTreeInvalidCall);
    index = item.EntryNo + 1;
  }
  uint8_t reference[kBTreeChildReferenceSize];
  StoreLEInt32(reference, childPageNo);
  // The new entry may push the node past its size, and then the split can carry upward.
  InsertEntry(key, reference, index);
  if (IsOverflow())
    Split(sessionID, path, index);
  else
    FPage.SetIsDirty(true);
}

void TVLMBTreeNodeController::DeleteNodeEntry(int32_t sessionID, TVLMKeyPath& path,
                                              bool fromLeftMerge, const uint8_t* separator) {
  TVLMBTreePageSource& source = FPage.Source();
  const int32_t n = FPage.EntryCount(), level = path.Level;
  // The item is held by value, so later path changes do not affect it.
  const TVLMKeyPathItem item = path.CurrentItem();
  if (item.PageNo != FPage.PageNo() || item.EntryNo < 0 || item.EntryNo >= n)
    throw EVLMException(20024, ErrorABTreeInvalidCall);
  const int32_t d = item.EntryNo;
  // Fix the separator of the subtree that the entries moved next to.
  if (fromLeftMerge) {
    // The merged child was this node's first: the separator above this subtree (at the first
    // ancestor where it is not the first child) becomes entry 1's key, the new first child's.
    if (d == 0 && n >= 2) {
      const TKey key = CopyKey(FPage.GetPKey(1), FPage.KeyPrefixSize());
      for (int32_t l = level - 1; l >= 0; --l) {
        const TVLMKeyPathItem& up = path.Item(l);
        if (up.EntryNo == 0) continue;
        TVLMBTreePagePtr ancestor = source.GetIndexPage(sessionID, up.PageNo);
        ancestor->UpdateKey(up.EntryNo, key.data());
        ancestor->SetIsDirty(true);
        break;
      }
    }
  } else if (separator != nullptr) {
    // The entries moved into the subtree right of the merged child: its separator (at the
    // first level where the merged child's branch is not the last) takes their lowest key.
    for (int32_t l = level; l >= 0; --l) {
      const TVLMKeyPathItem& up = path.Item(l);
      if (up.EntryNo >= up.EntryCount - 1) continue;
      if (l == level) {
        // At this level the item is this very page, so its own view is updated.
        FPage.UpdateKey(up.EntryNo + 1, separator);
      } else {
        TVLMBTreePagePtr ancestor = source.GetIndexPage(sessionID, up.PageNo);
        ancestor->UpdateKey(up.EntryNo + 1, separator);
        ancestor->SetIsDirty(true);
      }
      break;
    }
  }
  DeleteEntry(d);

  // Only a non-root node is removed here. An empty root stays in place.
  if (FPage.EntryCount() == 0 && !FPage.IsRoot()) {
    // Nothing is left under this node: it leaves its level, and its parent drops it in turn.
    if (FPage.LeftPageNo() != -1) {
      TVLMBTreePagePtr left = source.GetIndexPage(sessionID, FPage.LeftPageNo());
      left->SetRightPageNo(FPage.RightPageNo());
      left->SetIsDirty(true);
    }
    if (FPage.RightPageNo() != -1) {
      TVLMBTreePagePtr right = source.GetIndexPage(sessionID, FPage.RightPageNo());
      right->SetLeftPageNo(FPage.LeftPageNo());
      right->SetIsDirty(true);
    }
    const int32_t pageNo = FPage.PageNo();
    path.DecLevel();
    {
      TVLMBTreePagePtr parent = source.GetIndexPage(sessionID, path.GetCurrentPageNo());
      // The same merge direction and separator go up, so the parent can repair keys the same way.
      parent->DeleteNodeEntry(sessionID, path, fromLeftMerge, separator);
    }
    path.IncLevel();
    // Marked dirty like TryMergeWithPage does, before the page is removed.
    FPage.SetIsDirty(true);
    source.RemoveIndexPage(sessionID, pageNo);
    return;
  }
  // A node that kept entries may still be under half full and merge with a sibling.
  const bool merged = CanUnderflow() && TryMerge(sessionID, path);
  if (!merged) FPage.SetIsDirty(true);
}
