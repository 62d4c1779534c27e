// B-tree node pages: the typed view over one index page (TVLMBTreePage) and the two controllers
// that carry the tree algorithms, one for leaves and one for inner nodes.
//
// Every page of a tree is a node. A leaf holds (key, record reference) entries in key order; an
// inner node holds (key, child page number) entries. The pages of each level are chained both
// ways, and the root stays on the same page for the life of the tree: it begins as a leaf, and
// a root split moves its entries into two new pages so that the tree grows one level under it.
//
// Node layout, from the first byte of the page buffer (index pages carry no page header;
// integers little-endian):
//   offset  | size            | field            | meaning
//   --------+-----------------+------------------+------------------------------------------
//   0       | 1               | IsRoot           | 1 for the root page
//   1       | 1               | IsLeaf           | 1 for a leaf
//   2       | 4               | LeftPageNo       | i32 left sibling on the same level; -1 none
//   6       | 4               | RightPageNo      | i32 right sibling; -1 none
//   10      | 1               | HasKeys          | 1: entries carry keys
//   11      | 1               | HasSuffixes      | 1: each entry ends with a 6-byte suffix
//   12      | 2               | KeyPrefixSize    | u16 key bytes stored in each entry
//   14      | 2               | EntryCount       | u16 number of entries
//   16      | 2               | PagePrefixSize   | u16 length of the page prefix at offset 18
//   18      | PagePrefixSize  | page prefix      |
//   18 + PagePrefixSize | EntryCount x entry size | entries
// Entry: KeyPrefixSize key bytes (VLMBTreeKey.h), then the reference (leaf: the key
// reference's ReferenceSize bytes, a 6-byte TVLMRecordID; inner node: an i32 child page
// number), then, with HasSuffixes, a 6-byte suffix pointer. Pages written here have HasKeys 1,
// HasSuffixes 0, PagePrefixSize 0 and KeyPrefixSize = the key size; readers honour all three.
//
// Routing: in an inner node, for i >= 1, entry i's key is no greater than any key in child i's
// subtree and no smaller than any key in child i - 1's subtree (equal keys may lie on both
// sides). Entry 0's key is never compared (keys are searched from entry 1); it is zero in the
// root's first entry after the root's first split.
//
// Splits and merges: a page that overflows splits at n div 2 (the root into two new pages under
// it, so its page number never changes; any other page into itself and a new right sibling, whose
// first key becomes its separator in the parent), except that a page with no right sibling that
// overflows by an entry added after all of its own keeps them and gives the new entry alone to
// the new page: ascending keys (autoincrement) fill their pages. A non-root page that falls below
// half full after a deletion merges into its left sibling when both fit in one page, else into
// its right sibling, whether or not the sibling has the same parent; a page left empty always
// leaves its level, and an inner node left without children leaves in turn. The separators above
// a merge move so that every key stays reachable: after a left merge the separator above the
// merged subtree takes the next child's separator; after a right merge the separator of the
// receiving subtree takes the lowest key that moved. The tree never gets shallower.
//
// Pages come from a TVLMBTreePageSource (the index): every page an operation visits is fetched
// with GetIndexPage and released when its TVLMBTreePagePtr goes; new and freed pages go through
// AddIndexPage and RemoveIndexPage; a page an operation changes is set dirty before it is
// released. Pages are fetched lent (they may share the store's bytes, VLMPageCache.h): every
// change goes through an operation of the page that first makes it its own copy
// (TVLMBTreePage::BeginChange). Page bytes are untrusted: GetIndexPage checks the header of every page it hands out
// (kBTreeDamagedPageCode) so that no operation reads past a page, and every descent is bounded
// by the 32 levels of a TVLMKeyPath, so a damaged tree raises an error and never loops.
//
// Failures (EVLMException):
//   20020 / 20024 "Internal index error"   InsertNodeEntry / DeleteNodeEntry on a leaf
//   20025 "Index error: page is empty"     DeleteEntry on a page without entries
//   20028 .. 20031 "Index integrity violated. PageNo=%d EntryNo=%d"  CheckIntegrity: keys out of
//                                          order in a leaf (20028) or an inner node (20029), a
//                                          separator below its left subtree (20030) or above
//                                          its own subtree (20031)
//   20032 "Index integrity violated. Circular links. PageNo=%d EntryNo=%d"
//   20033 / 20034 "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d"  a child's
//                                          left / right sibling is not its neighbour's child
//   11981 "Index page is damaged. PageNo=%d: %s"  a header that does not describe a node of this
//                                          tree (sizes, flags, counts past the page)
//   11982 "Index key of %d bytes does not fit pages of %d bytes"  fewer than 3 entries would
//                                          fit a page (InitAsRoot)
//   11983 "Index integrity violated. Invalid child page. PageNo=%d EntryNo=%d"  CheckIntegrity:
//                                          a child page that cannot be read
//   11984 "Index integrity violated. Unbalanced tree. PageNo=%d EntryNo=%d"  CheckIntegrity: a
//                                          child that is the root, or children of different kinds
//   ERangeError                            a tree deeper than 32 levels; EntryCount above 65535
// A failure in the middle of an insertion or deletion leaves the pages changed so far dirty in
// the session's list; the session's CancelChanges discards them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/VLMBTreeKey.h"
#include "engine/core/VLMPage.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/ByteOrder.h"

// Node header byte table (see above).
inline constexpr int32_t kBTreeNodeIsRootOffset = 0;
inline constexpr int32_t kBTreeNodeIsLeafOffset = 1;
inline constexpr int32_t kBTreeNodeLeftPageNoOffset = 2;
inline constexpr int32_t kBTreeNodeRightPageNoOffset = 6;
inline constexpr int32_t kBTreeNodeHasKeysOffset = 10;
inline constexpr int32_t kBTreeNodeHasSuffixesOffset = 11;
inline constexpr int32_t kBTreeNodeKeyPrefixSizeOffset = 12;
inline constexpr int32_t kBTreeNodeEntryCountOffset = 14;
inline constexpr int32_t kBTreeNodePagePrefixSizeOffset = 16;
inline constexpr int32_t kBTreeNodeHeaderSize = 18;
inline constexpr int32_t kBTreeSuffixPtrSize = 6;
inline constexpr int32_t kBTreeChildReferenceSize = 4;
// A leaf entry's reference to its record (a TVLMRecordID).
inline constexpr int32_t kBTreeRecordReferenceSize = 6;
// A leaf of at most this many entries is searched for a record's entry by the reference first
// (FindEntryOnPage): below it, a pass over the references costs less than a binary search by
// a key that is not compared inline.
inline constexpr int32_t kBTreeReferenceScanMaxEntries = 256;
// The fewest entries a page must hold for splits to leave both halves and the new root valid.
inline constexpr int32_t kBTreeMinEntriesPerPage = 3;

inline constexpr int32_t kBTreeDamagedPageCode = 11981;
inline constexpr int32_t kBTreeKeyTooLongCode = 11982;
inline constexpr int32_t kBTreeInvalidChildCode = 11983;
inline constexpr int32_t kBTreeUnbalancedCode = 11984;
inline constexpr char ErrorABTreeDamagedPage[] = "Index page is damaged. PageNo=%d: %s";
inline constexpr char ErrorABTreeKeyTooLong[] =
    "Index key of %d bytes does not fit pages of %d bytes";
inline constexpr char ErrorAIndexIntegrityInvalidChild[] =
    "Index integrity violated. Invalid child page. PageNo=%d EntryNo=%d";
inline constexpr char ErrorAIndexIntegrityUnbalanced[] =
    "Index integrity violated. Unbalanced tree. PageNo=%d EntryNo=%d";

// TVLMKeySearchType (kstFirst, kstLast, kstAny) comes from VLMRecords.h.
enum TVLMKeyPathPosition : uint8_t {
  kppUnknown,
  kppOnKey,
  kppBeforeKey,
  kppAfterKey,
  kppBOF,
  kppEOF
};

class TVLMBTreePage;
class TVLMBTreePageSource;

// Releases a page to its source when the pointer goes. A release that fails (a page cache
// bookkeeping error) is not reported from here: destructors do not raise.
struct TVLMBTreePageRelease {
  void operator()(TVLMBTreePage* page) const noexcept;
};
using TVLMBTreePagePtr = std::unique_ptr<TVLMBTreePage, TVLMBTreePageRelease>;

// Where the pages of one tree come from: a page cache, the key layout and the synchronisation
// predicate of the tree's table. The index derives from it. Holds references only: the page
// manager and the key reference outlive it.
class TVLMBTreePageSource {
 public:
  TVLMBTreePageSource(TVLMPageManager& pageManager, TVLMBTreeKeyRef& keyRef,
                      TVLMSynchronizationPredicate synchronizationRequired = {});
  // Requires: no view of this source is held any more.
  virtual ~TVLMBTreePageSource();
  TVLMBTreePageSource(const TVLMBTreePageSource&) = delete;
  TVLMBTreePageSource& operator=(const TVLMBTreePageSource&) = delete;

  // A new page of the cache (AddPage), held by the caller; its bytes are not a node yet.
  virtual TVLMBTreePagePtr AddIndexPage(int32_t sessionID);
  // The page as the session sees it, its header checked (11981). Failure: the cache's errors,
  // 11981 (the page is released again).
  virtual TVLMBTreePagePtr GetIndexPage(int32_t sessionID, int32_t pageNo);
  // Releases the page (PutPage) and frees the view. Failure: the cache's errors.
  virtual void PutIndexPage(TVLMBTreePage* page);
  // Frees the page when the session applies its changes (RemovePage).
  virtual void RemoveIndexPage(int32_t sessionID, int32_t pageNo);

  TVLMBTreeKeyRef& KeyRef() const { return FKeyRef; }
  TVLMPageManager& PageManager() const { return FPageManager; }

 private:
  // A view over the page, in the storage of a released one when there is one.
  TVLMBTreePage* NewView(TVLMPage& page);
  void FreeView(TVLMBTreePage* view) noexcept;

  TVLMPageManager& FPageManager;
  TVLMBTreeKeyRef& FKeyRef;
  TVLMSynchronizationPredicate FSynchronizationRequired;
  // Storage of released views (an operation holds a few pages at a time).
  static constexpr size_t kMaxSpareViews = 8;
  std::vector<void*> FSpareViews;
};

class TVLMBTreeLeafController;
class TVLMBTreeNodeController;

// The algorithms on one node. The page hands each operation to the controller that fits its
// leaf flag; the base holds what both share.
class TVLMBTreePageController {
 public:
  explicit TVLMBTreePageController(TVLMBTreePage& page) : FPage(page) {}
  virtual ~TVLMBTreePageController() = default;
  TVLMBTreePageController(const TVLMBTreePageController&) = delete;
  TVLMBTreePageController& operator=(const TVLMBTreePageController&) = delete;

  virtual void InsertLeafEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                               const void* reference) = 0;
  virtual bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                               const void* reference) = 0;
  virtual void FreeAllPages(int32_t sessionID, int32_t depth) = 0;
  virtual void CheckIntegrity(int32_t sessionID, TVLMKeyPath& path) = 0;
  virtual bool FindEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                         const void* reference) = 0;
  virtual bool GetFirstPosition(int32_t sessionID, TVLMKeyPath& path) = 0;
  virtual bool GetLastPosition(int32_t sessionID, TVLMKeyPath& path) = 0;
  // `leaf`, when given, gets the leaf of the entry found while a node holds it (left empty on a
  // leaf: its holder has it).
  virtual bool FindByCondition(int32_t sessionID, bool first, TVLMKeyPath& path,
                               TVLMSearchCondition condition, const uint8_t* key,
                               TVLMBTreePagePtr* leaf) = 0;
  virtual bool GetFirstKey(int32_t sessionID, uint8_t* keyBuffer, int32_t depth) = 0;
  virtual bool GetLastKey(int32_t sessionID, uint8_t* keyBuffer, int32_t depth) = 0;

  // Capacity (E entry size, n entries, P page size, p page prefix size).
  bool CanAddEntry() const;   // 18 + p + (n + 1) x E <= P
  bool IsOverflow() const;    // 18 + p + n x E > P
  bool CanUnderflow() const;  // not the root, and (P - 18 - p) div 2 > n x E
  bool CanMergeWithPage(const TVLMBTreePage& other) const;  // (n + n') x E + offset' < P'
  void EnlargePageBuffer();                                 // room for one entry beyond the page

  int32_t CompareKeys(const uint8_t* key, int32_t i) const;
  bool CompareReferences(const void* reference, int32_t i) const;
  // Whether the keys are one 32-bit integer, date or time column, which GetKeyPosition
  // compares inline rather than through the key reference.
  bool KeysCompareInline() const;
  // Binary search from entry `start`; see the node algorithms in the implementation.
  int32_t GetKeyPosition(const uint8_t* key, int32_t start, TVLMKeySearchType searchType,
                         TVLMKeyPathPosition& position) const;
  bool KeyMatch(int32_t i, const uint8_t* key, TVLMSearchCondition condition) const;

  // Inserts an entry at i (key null: zero key bytes); the buffer grows by one entry first when
  // the page is full. Deletes entry i (20025 on an empty page).
  void InsertEntry(const uint8_t* key, const void* reference, int32_t i);
  void DeleteEntry(int32_t i);

  // Splits the overflowing page, whose entry `inserted` was just added: entries from the cut on
  // move (see "Splits and merges" above).
  void Split(int32_t sessionID, TVLMKeyPath& path, int32_t inserted);
  void RootSplit(int32_t sessionID, TVLMKeyPath& path, int32_t cut);
  void NonRootSplit(int32_t sessionID, TVLMKeyPath& path, int32_t cut);
  // Merges this page into a sibling when it underflows (never the root). True when merged.
  bool TryMerge(int32_t sessionID, TVLMKeyPath& path);
  bool TryMergeWithPage(int32_t sessionID, int32_t siblingPageNo, TVLMKeyPath& path);
  void MergeWithLeftPage(int32_t sessionID, TVLMBTreePage& left, TVLMKeyPath& path);
  void MergeWithRightPage(int32_t sessionID, TVLMBTreePage& right, TVLMKeyPath& path);

  TVLMBTreePage& Page() const { return FPage; }

 protected:
  TVLMBTreePage& FPage;
};

class TVLMBTreeLeafController : public TVLMBTreePageController {
 public:
  using TVLMBTreePageController::TVLMBTreePageController;

  void InsertLeafEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                       const void* reference) override;
  bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                       const void* reference) override;
  void FreeAllPages(int32_t sessionID, int32_t depth) override;
  void CheckIntegrity(int32_t sessionID, TVLMKeyPath& path) override;
  bool FindEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                 const void* reference) override;
  bool GetFirstPosition(int32_t sessionID, TVLMKeyPath& path) override;
  bool GetLastPosition(int32_t sessionID, TVLMKeyPath& path) override;
  bool FindByCondition(int32_t sessionID, bool first, TVLMKeyPath& path,
                       TVLMSearchCondition condition, const uint8_t* key,
                       TVLMBTreePagePtr* leaf) override;
  bool GetFirstKey(int32_t sessionID, uint8_t* keyBuffer, int32_t depth) override;
  bool GetLastKey(int32_t sessionID, uint8_t* keyBuffer, int32_t depth) override;

  // Without a key every entry is tested for the reference; with one, the first entry equal to
  // both (on a short leaf of keys not compared inline, found by the reference first).
  bool FindEntryOnPage(const uint8_t* key, const void* reference, int32_t& index) const;
  // The second half of DeleteLeafEntry: deletes entry `index` of this leaf, whose inner path is
  // `path` (its level at the leaf), and merges the leaf when it underflows.
  void DeleteEntryAt(int32_t sessionID, int32_t index, TVLMKeyPath& path);
  bool FindFirstByCondition(const uint8_t* key, TVLMSearchCondition condition,
                            int32_t& index) const;
  bool FindLastByCondition(const uint8_t* key, TVLMSearchCondition condition, int32_t& index) const;
};

class TVLMBTreeNodeController : public TVLMBTreePageController {
 public:
  using TVLMBTreePageController::TVLMBTreePageController;

  void InsertLeafEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                       const void* reference) override;
  bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                       const void* reference) override;
  void FreeAllPages(int32_t sessionID, int32_t depth) override;
  void CheckIntegrity(int32_t sessionID, TVLMKeyPath& path) override;
  bool FindEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                 const void* reference) override;
  bool GetFirstPosition(int32_t sessionID, TVLMKeyPath& path) override;
  bool GetLastPosition(int32_t sessionID, TVLMKeyPath& path) override;
  bool FindByCondition(int32_t sessionID, bool first, TVLMKeyPath& path,
                       TVLMSearchCondition condition, const uint8_t* key,
                       TVLMBTreePagePtr* leaf) override;
  bool GetFirstKey(int32_t sessionID, uint8_t* keyBuffer, int32_t depth) override;
  bool GetLastKey(int32_t sessionID, uint8_t* keyBuffer, int32_t depth) override;

  // The range of children that can hold keys matching (key, condition); a null key: all.
  void GetChildPagesToCheck(const uint8_t* key, TVLMSearchCondition condition, int32_t& last,
                            int32_t& first) const;
  // Adds (child, index) at the path's level: index = the path's entry number + 1 when the node
  // has 2 or more entries, else the end; splits on overflow.
  void InsertNodeEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                       int32_t childPageNo);
  // Removes the entry of a child merged away (the path's item at the current level), fixing
  // the separators above it: `separator` is the new lower bound of the subtree that received
  // the entries (a right merge) and may be null for a left merge. A node left without entries
  // is removed in turn; an underflowing node tries to merge.
  void DeleteNodeEntry(int32_t sessionID, TVLMKeyPath& path, bool fromLeftMerge,
                       const uint8_t* separator);
  int32_t ChildPageNo(int32_t i) const;
};

// The typed view over one node page. Created by a TVLMBTreePageSource around a page it holds;
// owns its two controllers, not the page.
class TVLMBTreePage : public TVLMPageController {
 public:
  TVLMBTreePage(TVLMBTreePageSource& source, TVLMPage& page);

  TVLMBTreePageSource& Source() const { return FSource; }
  TVLMBTreeKeyRef& KeyRef() const { return FSource.KeyRef(); }

  // Header fields.
  bool IsRoot() const { return PageBuffer()[kBTreeNodeIsRootOffset] == 1; }
  void SetIsRoot(bool value);
  bool IsLeaf() const { return PageBuffer()[kBTreeNodeIsLeafOffset] == 1; }
  void SetIsLeaf(bool value);
  int32_t LeftPageNo() const { return LoadLEInt32(PageBuffer() + kBTreeNodeLeftPageNoOffset); }
  void SetLeftPageNo(int32_t value);
  int32_t RightPageNo() const { return LoadLEInt32(PageBuffer() + kBTreeNodeRightPageNoOffset); }
  void SetRightPageNo(int32_t value);
  bool HasKeys() const { return PageBuffer()[kBTreeNodeHasKeysOffset] == 1; }
  void SetHasKeys(bool value);
  bool HasSuffixes() const { return PageBuffer()[kBTreeNodeHasSuffixesOffset] == 1; }
  void SetHasSuffixes(bool value);
  int32_t KeyPrefixSize() const { return LoadLE16(PageBuffer() + kBTreeNodeKeyPrefixSizeOffset); }
  void SetKeyPrefixSize(int32_t value);
  int32_t EntryCount() const { return LoadLE16(PageBuffer() + kBTreeNodeEntryCountOffset); }
  // Failure: ERangeError above 65535 or below 0.
  void SetEntryCount(int32_t value);
  int32_t PagePrefixSize() const {
    return LoadLE16(PageBuffer() + kBTreeNodePagePrefixSizeOffset);
  }
  void SetPagePrefixSize(int32_t value);

  // Leaf: the key reference's; inner node: 4.
  int32_t GetReferenceSize() const {
    return IsLeaf() ? KeyRef().ReferenceSize : kBTreeChildReferenceSize;
  }
  int32_t GetSuffixPtrSize() const { return kBTreeSuffixPtrSize; }
  int32_t GetEntrySize() const {
    return KeyPrefixSize() + GetReferenceSize() + (HasSuffixes() ? kBTreeSuffixPtrSize : 0);
  }
  int32_t GetEntriesOffset() const { return kBTreeNodeHeaderSize + PagePrefixSize(); }
  // Entries and keys are read through these pointers; before changing bytes through them the
  // caller calls BeginChange (every changing operation of the page does).
  uint8_t* GetPKey(int32_t i) const {
    return PageBuffer() + GetEntriesOffset() + static_cast<ptrdiff_t>(i) * GetEntrySize();
  }
  uint8_t* GetPReference(int32_t i) const { return GetPKey(i) + KeyPrefixSize(); }
  void UpdateKey(int32_t i, const uint8_t* key);

  // Makes the page its own copy of bytes it shares with the store (pages are fetched lent,
  // VLMPageCache.h), so that a change never reaches the store before the session applies it.
  // Every operation below that changes the page calls it first. It sets the page dirty too, so
  // that an operation that fails halfway leaves every page it changed dirty (the session's
  // CancelChanges discards them) and the page cache sees the change (VLMPageCache.h).
  // Failure: the memory manager's (the page as it was).
  void BeginChange();
  // BeginChange for a removal of `count` bytes at `at` from the run of bytes that ends at `end`
  // (pointers into the page), the rest of the run moving down over them: true when the copy
  // made the move as well, false when the caller moves the bytes (the page was its own).
  bool BeginChangeRemoving(const uint8_t* at, size_t count, const uint8_t* end);
  // All fields zero or -1 (siblings).
  void Init();
  // An empty root leaf for the key reference's key size. Failure: 11982 when fewer than 3
  // entries of either kind would fit a page; ERangeError for a key beyond 65535 bytes.
  void InitAsRoot();
  // Checks that the header describes a node of this tree that fits the page's buffer: flags 0
  // or 1, keys present, KeyPrefixSize = the key size, the entries within the buffer, an inner
  // node with entries. Failure: 11981.
  void CheckHeader() const;

  // Makes the page a node of this tree holding `count` entries copied from `entries` (laid out
  // as on a page, in the entry size of the node's kind), with the given flags and siblings; the
  // caller sets it dirty. Failure: 11981 when the entries do not fit the page.
  void FillNode(bool root, bool leaf, int32_t leftPageNo, int32_t rightPageNo,
                const uint8_t* entries, int32_t count);
  void CopyFrom(const TVLMBTreePage& source, int32_t first, int32_t count);
  void AppendFrom(const TVLMBTreePage& source, int32_t first, int32_t count);
  void InsertFrom(const TVLMBTreePage& source, int32_t first, int32_t count);

  // Dispatched by the leaf flag.
  void InsertLeafEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                       const void* reference) {
    Controller().InsertLeafEntry(sessionID, key, path, reference);
  }
  bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                       const void* reference) {
    return Controller().DeleteLeafEntry(sessionID, key, path, reference);
  }
  bool FindEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path, const void* reference) {
    return Controller().FindEntry(sessionID, key, path, reference);
  }
  bool GetFirstPosition(int32_t sessionID, TVLMKeyPath& path) {
    return Controller().GetFirstPosition(sessionID, path);
  }
  bool GetLastPosition(int32_t sessionID, TVLMKeyPath& path) {
    return Controller().GetLastPosition(sessionID, path);
  }
  // Frees every page of the subtree (RemoveIndexPage).
  void FreeAllPages(int32_t sessionID) { Controller().FreeAllPages(sessionID, 0); }
  void CheckIntegrity(int32_t sessionID, TVLMKeyPath& path) {
    Controller().CheckIntegrity(sessionID, path);
  }
  // Copy the first / last key of the subtree; false for an empty leaf.
  bool GetFirstKey(int32_t sessionID, uint8_t* keyBuffer) {
    return Controller().GetFirstKey(sessionID, keyBuffer, 0);
  }
  bool GetLastKey(int32_t sessionID, uint8_t* keyBuffer) {
    return Controller().GetLastKey(sessionID, keyBuffer, 0);
  }
  // The first (or last) entry matching (condition, key), its position in `path`; `leaf`, when
  // given, gets the leaf page of the entry unless this page is that leaf.
  bool FindByCondition(int32_t sessionID, bool first, TVLMKeyPath& path,
                       TVLMSearchCondition condition, const uint8_t* key,
                       TVLMBTreePagePtr* leaf = nullptr);
  // Failure: 20020 / 20024 on a leaf.
  void InsertNodeEntry(int32_t sessionID, const uint8_t* key, TVLMKeyPath& path,
                       int32_t childPageNo);
  void DeleteNodeEntry(int32_t sessionID, TVLMKeyPath& path, bool fromLeftMerge,
                       const uint8_t* separator);

  TVLMBTreePageController& Controller() {
    return IsLeaf() ? static_cast<TVLMBTreePageController&>(FLeafController) : FNodeController;
  }
  TVLMBTreeNodeController& NodeController() { return FNodeController; }
  TVLMBTreeLeafController& LeafController() { return FLeafController; }

 private:
  TVLMBTreePageSource& FSource;
  TVLMBTreeLeafController FLeafController;
  TVLMBTreeNodeController FNodeController;
};
