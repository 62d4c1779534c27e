// Node pages: the byte layout against hand-written pages, capacity and splits, searches on a
// hand-made page with a page prefix and entry suffixes, and damaged pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMBTree.h"
#include "platform/SysUtils.h"
#include "tests/engine/core/BTreeTestSupport.h"

namespace {

using namespace btree_test;
using containers_test::ExpectVLMError;

Bytes StoredBytes(TTestTree& tree, int32_t pageNo, size_t count) {
  const uint8_t* p = tree.Pages.MemoryStore().StoredPage(pageNo);
  return Bytes(p, p + count);
}

// Replaces the stored bytes of a page (as if the store had been damaged or written by hand).
void WritePage(TTestTree& tree, int32_t pageNo, const Bytes& bytes) {
  TVLMPage* page = tree.Pages.GetPage(TTestTree::kSession, pageNo);
  std::memcpy(page->PageBuffer, bytes.data(), bytes.size());
  page->IsDirty = true;
  tree.Pages.PutPage(page);
  tree.Apply();
}

TEST(BTreeNode, RootLeafBytesFollowTheLayout) {
  TTestTree tree(64, {Part(0, bftSignedInt32, 4)});
  tree.Create();
  tree.Insert(IntKey(7), TVLMRecordID{1, 2});
  tree.Insert(IntKey(3), TVLMRecordID{0x0A0B0C0D, 0x0E0F});
  tree.Apply();
  const Bytes expected = {
      0x01, 0x01,                          // IsRoot, IsLeaf
      0xFF, 0xFF, 0xFF, 0xFF,              // LeftPageNo -1
      0xFF, 0xFF, 0xFF, 0xFF,              // RightPageNo -1
      0x01, 0x00,                          // HasKeys, HasSuffixes
      0x05, 0x00,                          // KeyPrefixSize 5
      0x02, 0x00,                          // EntryCount 2
      0x00, 0x00,                          // PagePrefixSize 0
      0x00, 0x03, 0x00, 0x00, 0x00,        // entry 0: key 3 (not null)
      0x0D, 0x0C, 0x0B, 0x0A, 0x0F, 0x0E,  //          record ID page 0x0A0B0C0D, item 0x0E0F
      0x00, 0x07, 0x00, 0x00, 0x00,        // entry 1: key 7
      0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  //          record ID page 1, item 2
  };
  EXPECT_EQ(StoredBytes(tree, tree.RootPageNo, expected.size()), expected);
}

// Five keys in a 64-byte page (room for four 11-byte entries) split the root: entries 0-1 go
// to a new left leaf, 2-4 to a new right leaf, and the root becomes an inner node over them.
// The fifth key lands before the last one (a key after all others would go alone to the right).
TEST(BTreeNode, RootSplitBytesFollowTheLayout) {
  TTestTree tree(64, {Part(0, bftSignedInt32, 4)});
  tree.Create();
  for (const int32_t k : {1, 2, 3, 5, 4})
    tree.Insert(IntKey(k), TVLMRecordID{static_cast<uint32_t>(k), 0});
  tree.Apply();
  ASSERT_EQ(tree.RootPageNo, 0);
  const Bytes root = {
      0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // root, inner, no siblings
      0x01, 0x00, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00,              // keys, 5-byte keys, 2 entries
      0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,        // entry 0: zero key, child 1
      0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,        // entry 1: key 3, child 2
  };
  EXPECT_EQ(StoredBytes(tree, 0, root.size()), root);
  const Bytes left = {
      0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00,  // leaf, left -1, right 2
      0x01, 0x00, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(StoredBytes(tree, 1, left.size()), left);
  const Bytes right = {
      0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // leaf, left 1, right -1
      0x01, 0x00, 0x05, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(StoredBytes(tree, 2, right.size()), right);
  tree.CheckIntegrity();
}

// A page written by another writer with a 3-byte page prefix and 6-byte entry suffixes: the
// entries start at 21 and are 17 bytes apart.
TEST(BTreeNode, ReaderHonoursPagePrefixAndSuffixes) {
  TTestTree tree(128, {Part(0, bftSignedInt32, 4)});
  tree.Create();
  tree.Apply();
  const Bytes page = {
      0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x05,
      0x00, 0x03, 0x00, 0x03, 0x00,  // suffixes, 3 entries, 3-byte prefix
      0xAA, 0xBB, 0xCC,              // page prefix
      0x00, 0x0A, 0x00, 0x00, 0x00, 0x01, 0,    0,    0,    0,    0,    0x99, 0x99,
      0x99, 0x99, 0x99, 0x99, 0x00, 0x14, 0x00, 0x00, 0x00, 0x02, 0,    0,    0,
      0,    0,    0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x00, 0x1E, 0x00, 0x00, 0x00,
      0x03, 0,    0,    0,    0,    0,    0x99, 0x99, 0x99, 0x99, 0x99, 0x99,
  };
  WritePage(tree, tree.RootPageNo, page);
  TVLMKeyPath path;
  const Bytes key = IntKey(20);
  ASSERT_TRUE(tree.Find(true, scGreaterEqual, &key, path));
  EXPECT_EQ(tree.EntryAt(path).EntryNo, 1);
  EXPECT_EQ(tree.EntryAt(path).Reference.PageNo, 2u);
  ASSERT_TRUE(tree.Find(false, scLower, &key, path));
  EXPECT_EQ(tree.EntryAt(path).Reference.PageNo, 1u);
  ASSERT_TRUE(tree.FindEntry(&key, TVLMRecordID{2, 0}, path));
  tree.CheckIntegrity();
  // An insert keeps the prefix and gives the new entry a zero suffix.
  tree.Insert(IntKey(15), TVLMRecordID{4, 0});
  tree.Apply();
  const Bytes stored = StoredBytes(tree, tree.RootPageNo, 21 + 4 * 17);
  EXPECT_EQ(stored[14], 4);
  EXPECT_EQ(Bytes(stored.begin() + 18, stored.begin() + 21), Bytes({0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(Bytes(stored.begin() + 21 + 17, stored.begin() + 21 + 34),
            Bytes({0x00, 0x0F, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// (4096 - 18) div 14 = 291 entries of an 8-byte key fit a leaf; the 292nd splits it 146/146.
TEST(BTreeNode, The292ndEntrySplitsALeaf146And146) {
  TTestTree tree(4096, {Part(0, bftSignedInt16, 2), Part(3, bftSignedInt32, 4)});
  ASSERT_EQ(tree.KeyRef.KeySize, 8);
  tree.Create();
  auto key = [](int32_t k) {
    Bytes b(8, 0);
    StoreLEInt32(b.data() + 4, k);
    return b;
  };
  for (int32_t k = 0; k < 291; ++k) tree.Insert(key(k * 2), Rid(static_cast<uint32_t>(k)));
  {
    TVLMBTreePagePtr root = tree.Root();
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->EntryCount(), 291);
    EXPECT_FALSE(root->LeafController().CanAddEntry());
  }
  tree.Insert(key(101), Rid(999));
  tree.Apply();
  TVLMBTreePagePtr root = tree.Root();
  EXPECT_EQ(root->PageNo(), tree.RootPageNo);
  EXPECT_FALSE(root->IsLeaf());
  ASSERT_EQ(root->EntryCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    TVLMBTreePagePtr leaf = tree.Source.GetIndexPage(0, root->NodeController().ChildPageNo(i));
    EXPECT_EQ(leaf->EntryCount(), 146);
  }
  root.reset();
  tree.CheckIntegrity();
  EXPECT_EQ(tree.CheckStructure(true), 2);
}

// Where an overflowing page is cut. Keys arriving in ascending order (an autoincrement key) fill
// every page but the last of each level: the entry added after all others on a level's last page
// goes alone to the new page. In any other order pages split at half and hold at least half of a
// full page. In every order the leaves hold exactly the entries inserted, in key order, and the
// tree's links are whole.
TEST(BTreeNode, AscendingKeysFillTheirPagesOtherOrdersSplitAtHalf) {
  struct TOrder {
    const char* Name;
    bool Fills;
    std::function<std::vector<int32_t>()> Keys;
  };
  constexpr int32_t kCount = 3000;
  // 512-byte pages: (512 - 18) div 11 = 44 leaf entries of a 5-byte key, (512 - 18) div 9 = 54
  // inner entries.
  constexpr int32_t kLeafRoom = 44, kNodeRoom = 54;
  const TOrder orders[] = {
      {"ascending", true,
       [] {
         std::vector<int32_t> keys(kCount);
         for (int32_t i = 0; i < kCount; ++i) keys[static_cast<size_t>(i)] = i;
         return keys;
       }},
      // An equal key goes wherever the search met its run, mostly not after all others.
      {"ascending runs of equal keys", false,
       [] {
         std::vector<int32_t> keys(kCount);
         for (int32_t i = 0; i < kCount; ++i) keys[static_cast<size_t>(i)] = i / 3;
         return keys;
       }},
      {"descending", false,
       [] {
         std::vector<int32_t> keys(kCount);
         for (int32_t i = 0; i < kCount; ++i) keys[static_cast<size_t>(i)] = kCount - i;
         return keys;
       }},
      {"shuffled", false,
       [] {
         std::vector<int32_t> keys(kCount);
         for (int32_t i = 0; i < kCount; ++i) keys[static_cast<size_t>(i)] = i * 7919 % kCount;
         return keys;
       }},
  };
  for (const TOrder& order : orders) {
    SCOPED_TRACE(order.Name);
    TTestTree tree(512, {Part(0, bftSignedInt32, 4)});
    tree.Create();
    const std::vector<int32_t> keys = order.Keys();
    std::vector<std::pair<int32_t, uint32_t>> expected;
    for (size_t i = 0; i < keys.size(); ++i) {
      tree.Insert(IntKey(keys[i]), Rid(static_cast<uint32_t>(i)));
      expected.emplace_back(keys[i], static_cast<uint32_t>(i));
    }
    tree.Apply();
    tree.CheckIntegrity();
    ASSERT_GE(tree.CheckStructure(true), 3);
    // The leaves: every entry once, keys not decreasing.
    std::vector<std::pair<int32_t, uint32_t>> walked;
    for (const auto& entry : tree.LeafWalk())
      walked.emplace_back(IntOfKey(entry.Key.data()).value_or(-1), entry.Reference.PageNo);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    std::sort(walked.begin(), walked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
    // Level by level from the root: every page but the last full, or at least half full.
    std::vector<int32_t> level{tree.RootPageNo};
    while (!level.empty()) {
      std::vector<int32_t> counts, next;
      int32_t full = 0;
      for (const int32_t pageNo : level) {
        TVLMBTreePagePtr page = tree.Source.GetIndexPage(0, pageNo);
        counts.push_back(page->EntryCount());
        full = page->IsLeaf() ? kLeafRoom : kNodeRoom;
        if (page->EntryCount() == full) {
          EXPECT_FALSE(page->IsLeaf() ? page->LeafController().CanAddEntry()
                                      : page->NodeController().CanAddEntry());
        }
        if (!page->IsLeaf())
          for (int32_t e = 0; e < page->EntryCount(); ++e)
            next.push_back(page->NodeController().ChildPageNo(e));
      }
      if (level.size() > 1) {
        for (size_t i = 0; i + 1 < counts.size(); ++i) {
          if (order.Fills)
            EXPECT_EQ(counts[i], full) << "page " << level[i];
          else
            EXPECT_GE(counts[i] * 2, full) << "page " << level[i];
        }
      }
      level = std::move(next);
    }
    ASSERT_FALSE(HasFailure());
  }
}

// The first leaf under the root's second subtree has its left sibling under another parent:
// emptying it merges it there, and the separators above must move so that the moved keys stay
// reachable. Then the same on the right: the last leaf of the first subtree merges into the
// first leaf of the second.
TEST(BTreeNode, MergesIntoSiblingsUnderAnotherParent) {
  constexpr int32_t kAbove = 1000;
  for (const bool leftSide : {true, false}) {
    SCOPED_TRACE(leftSide ? "left" : "right");
    TTestTree tree(64, {Part(0, bftSignedInt32, 4)});
    tree.Create();
    // A key above all the others, inserted first, keeps each later key off the end of its
    // page: the leaves split at half (two entries each), where one deletion underflows.
    tree.Insert(IntKey(kAbove), Rid(kAbove));
    for (int32_t k = 0; k < 120; ++k) tree.Insert(IntKey(k), Rid(static_cast<uint32_t>(k)));
    tree.Apply();
    ASSERT_GE(tree.CheckStructure(true), 3);
    int32_t leaf = -1;
    {
      TVLMBTreePagePtr page = tree.Root();
      page = tree.Source.GetIndexPage(0, page->NodeController().ChildPageNo(leftSide ? 1 : 0));
      while (!page->IsLeaf()) {
        const int32_t n = page->EntryCount();
        page =
            tree.Source.GetIndexPage(0, page->NodeController().ChildPageNo(leftSide ? 0 : n - 1));
      }
      leaf = page->PageNo();
    }
    std::vector<std::pair<Bytes, TVLMRecordID>> entries;
    {
      TVLMBTreePagePtr page = tree.Source.GetIndexPage(0, leaf);
      ASSERT_NE(leftSide ? page->LeftPageNo() : page->RightPageNo(), -1);
      for (int32_t i = 0; i < page->EntryCount(); ++i) {
        TVLMRecordID rid;
        std::memcpy(&rid, page->GetPReference(i), sizeof rid);
        entries.emplace_back(Bytes(page->GetPKey(i), page->GetPKey(i) + 5), rid);
      }
    }
    if (!leftSide) {
      // Fill the left sibling (same parent) so that only the right one can take the entries.
      Bytes firstKey;
      int32_t left = -1;
      {
        TVLMBTreePagePtr page = tree.Source.GetIndexPage(0, leaf);
        left = page->LeftPageNo();
        TVLMBTreePagePtr sibling = tree.Source.GetIndexPage(0, left);
        firstKey.assign(sibling->GetPKey(0), sibling->GetPKey(0) + 5);
      }
      while (tree.Source.GetIndexPage(0, left)->EntryCount() < 4)
        tree.Insert(
            firstKey,
            Rid(static_cast<uint32_t>(1000 + tree.Source.GetIndexPage(0, left)->EntryCount())));
      tree.CheckIntegrity();
      tree.Apply();
    }
    const int32_t sibling = leftSide ? tree.Source.GetIndexPage(0, leaf)->LeftPageNo()
                                     : tree.Source.GetIndexPage(0, leaf)->RightPageNo();
    {
      // The leaf and the sibling have different parents.
      TVLMKeyPath leafPath, siblingPath;
      ASSERT_TRUE(tree.FindEntry(&entries[0].first, entries[0].second, leafPath));
      TVLMBTreePagePtr page = tree.Source.GetIndexPage(0, sibling);
      TVLMRecordID rid;
      std::memcpy(&rid, page->GetPReference(0), sizeof rid);
      const Bytes key(page->GetPKey(0), page->GetPKey(0) + 5);
      page.reset();
      ASSERT_TRUE(tree.FindEntry(&key, rid, siblingPath));
      ASSERT_EQ(tree.EntryAt(siblingPath).PageNo, sibling);
      EXPECT_NE(leafPath.Item(leafPath.ItemCount - 2).PageNo,
                siblingPath.Item(siblingPath.ItemCount - 2).PageNo);
    }
    const int32_t pagesBefore = tree.Pages.GetPageCount();
    // One deletion makes the leaf underflow and merge; every key must still be found.
    ASSERT_TRUE(tree.Delete(entries[0].first, entries[0].second));
    tree.CheckIntegrity();
    tree.Apply();
    tree.CheckStructure(true);
    EXPECT_LT(tree.Pages.GetPageCount(), pagesBefore);
    for (int32_t k = 0; k < 120; ++k) {
      const Bytes key = IntKey(k);
      TVLMKeyPath path;
      EXPECT_EQ(tree.FindEntry(&key, Rid(static_cast<uint32_t>(k)), path), key != entries[0].first)
          << k;
    }
    if (leftSide) {
      EXPECT_EQ(tree.LeafWalk().size(), 120u);
    }
    // The entries that stayed are now in the sibling under the other parent.
    TVLMKeyPath path;
    ASSERT_TRUE(tree.FindEntry(&entries[1].first, entries[1].second, path));
    EXPECT_EQ(tree.EntryAt(path).PageNo, sibling);
  }
}

// Pages of 62 bytes hold exactly four 11-byte leaf entries. A leaf emptied beside a full
// sibling (no room to merge by the size rule) still leaves the tree: an empty leaf would make
// the first position of a non-empty tree fail.
TEST(BTreeNode, EmptyLeafLeavesTheTreeBesideAFullSibling) {
  TTestTree tree(62, {Part(0, bftSignedInt32, 4)});
  tree.Create();
  // 40 overflows the root before 50: the split leaves 10 and 20 on the left.
  for (const int32_t k : {10, 20, 30, 50, 40, 45})
    tree.Insert(IntKey(k), Rid(static_cast<uint32_t>(k)));
  tree.Apply();
  int32_t left = -1;
  {
    TVLMBTreePagePtr root = tree.Root();
    ASSERT_EQ(root->EntryCount(), 2);
    left = root->NodeController().ChildPageNo(0);
    EXPECT_EQ(tree.Source.GetIndexPage(0, root->NodeController().ChildPageNo(1))->EntryCount(), 4);
  }
  ASSERT_TRUE(tree.Delete(IntKey(10), Rid(10)));
  ASSERT_TRUE(tree.Delete(IntKey(20), Rid(20)));
  tree.CheckIntegrity();
  tree.Apply();
  tree.CheckStructure(true);
  TVLMBTreePagePtr root = tree.Root();
  EXPECT_EQ(root->EntryCount(), 1);
  EXPECT_NE(root->NodeController().ChildPageNo(0), left);
  TVLMKeyPath path;
  ASSERT_TRUE(root->GetFirstPosition(0, path));
  root.reset();
  EXPECT_EQ(IntOfKey(tree.EntryAt(path).Key.data()), 30);
}

TEST(BTreeNode, KeyPositionsAndConditionsOnOnePage) {
  TTestTree tree(256, {Part(0, bftSignedInt32, 4)});
  tree.Create();
  const int32_t keys[] = {10, 20, 20, 20, 30};
  for (uint32_t i = 0; i < 5; ++i) tree.Insert(IntKey(keys[i]), Rid(i));
  TVLMBTreePagePtr root = tree.Root();
  TVLMBTreeLeafController& leaf = root->LeafController();
  struct TRow {
    int32_t Key;
    TVLMKeySearchType Type;
    int32_t Index;
    TVLMKeyPathPosition Position;
  };
  const TRow rows[] = {
      {20, kstFirst, 1, kppOnKey},    {20, kstLast, 3, kppOnKey},
      {5, kstAny, 0, kppBeforeKey},   {25, kstFirst, 4, kppBeforeKey},
      {25, kstLast, 4, kppBeforeKey}, {35, kstAny, 5, kppBeforeKey},
      {10, kstLast, 0, kppOnKey},     {30, kstFirst, 4, kppOnKey},
  };
  for (const TRow& row : rows) {
    TVLMKeyPathPosition position = kppUnknown;
    const Bytes key = IntKey(row.Key);
    EXPECT_EQ(leaf.GetKeyPosition(key.data(), 0, row.Type, position), row.Index) << row.Key;
    EXPECT_EQ(position, row.Position) << row.Key;
  }
  // Nothing below the smallest key, nothing at or above one beyond the largest.
  int32_t index = -1;
  const Bytes low = IntKey(1), high = IntKey(99);
  EXPECT_FALSE(leaf.FindFirstByCondition(low.data(), scLower, index));
  EXPECT_FALSE(leaf.FindLastByCondition(low.data(), scLower, index));
  EXPECT_FALSE(leaf.FindFirstByCondition(high.data(), scGreaterEqual, index));
  EXPECT_FALSE(leaf.FindLastByCondition(high.data(), scGreaterEqual, index));
  const Bytes twenty = IntKey(20);
  EXPECT_TRUE(leaf.KeyMatch(0, twenty.data(), scLower));
  EXPECT_TRUE(leaf.KeyMatch(2, twenty.data(), scEqual));
  EXPECT_FALSE(leaf.KeyMatch(4, twenty.data(), scLowerEqual));
}

// A new entry goes where the leaf's binary search (GetKeyPosition, any equal entry) puts its key,
// also when the key is above every entry (an append, which is found without the search), equal
// to the last entry (not an append: the search lands inside the run) or below it: keys that
// mostly ascend, with runs of equal keys and steps back, on one leaf of inline-compared
// integers, of descending integers and of case-insensitive text.
TEST(BTreeNode, ANewEntryGoesWhereTheLeafsSearchPutsItsKey) {
  struct TKind {
    const char* Name;
    std::vector<TVLMKeyPart> Parts;
    std::function<Bytes(int32_t)> Key;
  };
  const std::vector<TKind> kinds = {
      {"integer", {Part(0, bftSignedInt32, 4)}, [](int32_t v) { return IntKey(v); }},
      {"descending integer", {Part(0, bftSignedInt32, 4, true)}, [](int32_t v) { return IntKey(-v); }},
      {"text", {Part(0, bftVarchar, 8, false, true)},
       [](int32_t v) {
         Bytes key(9, 0);  // not null, 7 characters and their terminator
         const std::string text = (v % 2 == 0 ? "k" : "K") + std::to_string(100000 + v / 2);
         std::memcpy(key.data() + 1, text.data(), std::min<size_t>(text.size(), 7));
         return key;
       }},
  };
  std::mt19937 random(9091);
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    TTestTree tree(8192, kind.Parts);
    tree.Create();
    int32_t value = 0;
    // Few enough entries for one leaf: the position is the leaf's own.
    for (uint32_t n = 0; n < 300; ++n) {
      const uint32_t step = random() % 10;
      value += step < 6 ? 2 : step < 8 ? 0 : -static_cast<int32_t>(random() % 40);
      const Bytes key = kind.Key(value);
      TVLMKeyPathPosition position = kppUnknown;
      int32_t expected = 0;
      {
        TVLMBTreePagePtr root = tree.Root();
        ASSERT_TRUE(root->IsLeaf());
        expected = root->LeafController().GetKeyPosition(key.data(), 0, kstAny, position);
        if (position == kppEOF) expected = 0;
      }
      tree.Insert(key, Rid(n));
      TVLMBTreePagePtr root = tree.Root();
      ASSERT_TRUE(root->IsLeaf());
      ASSERT_EQ(root->EntryCount(), static_cast<int32_t>(n + 1));
      TVLMRecordID at{};
      std::memcpy(&at, root->GetPReference(expected), sizeof(TVLMRecordID));
      ASSERT_EQ(uint32_t{at.PageNo}, n) << "entry " << n << " at " << expected;
    }
    tree.CheckIntegrity();
  }
}

// A record's entry on one leaf of case-insensitive text keys with long runs of equal keys,
// a short leaf (searched by the reference first) and one too long for that (searched by key):
// every entry is found by its own key and by the same text in other letter cases, never by a
// key that differs or a record that has no entry there, and deletes by the other case take out
// exactly the record's entry.
TEST(BTreeNode, FindsAndDeletesARecordsEntryAmongEqualTextKeys) {
  auto textKey = [](const std::string& text) {
    Bytes key(9, 0);  // not null, up to 7 characters and their terminator
    std::memcpy(key.data() + 1, text.data(), text.size());
    return key;
  };
  auto otherCase = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                                   ? std::tolower(static_cast<unsigned char>(c))
                                                   : std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string names[] = {"apple", "Apple", "APPLE", "pear", "pEAR", "fig"};
  struct TRow {
    int32_t PageSize, Count;
    bool ScannedByReference;
  };
  // (4096 - 18) div 15 = 271 entries fit the larger leaf.
  const TRow rows[] = {{2048, 120, true},
                       {4096, kBTreeReferenceScanMaxEntries, true},
                       {4096, kBTreeReferenceScanMaxEntries + 14, false}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Count);
    TTestTree tree(row.PageSize, {Part(0, bftVarchar, 8, false, true)});
    tree.Create();
    std::vector<std::pair<std::string, TVLMRecordID>> entries;
    for (int32_t k = 0; k < row.Count; ++k) {
      entries.emplace_back(names[k % 6], Rid(static_cast<uint32_t>(1000 - k)));
      tree.Insert(textKey(entries.back().first), entries.back().second);
    }
    tree.Apply();
    ASSERT_TRUE(tree.Root()->IsLeaf());
    EXPECT_EQ(tree.Root()->EntryCount() <= kBTreeReferenceScanMaxEntries,
              row.ScannedByReference);
    TVLMKeyPath path;
    for (const auto& [name, rid] : entries) {
      for (const std::string& text : {name, otherCase(name)}) {
        const Bytes key = textKey(text);
        ASSERT_TRUE(tree.FindEntry(&key, rid, path)) << text;
        const TLeafEntry found = tree.EntryAt(path);
        EXPECT_EQ(std::memcmp(&found.Reference, &rid, sizeof rid), 0) << text;
        EXPECT_EQ(tree.KeyRef.CompareKeys(found.Key.data(), key.data()), 0) << text;
      }
      const Bytes differing = textKey(name == "fig" ? "pear" : "fig");
      EXPECT_FALSE(tree.FindEntry(&differing, rid, path)) << name;
    }
    const Bytes apple = textKey("apple");
    EXPECT_FALSE(tree.FindEntry(&apple, TVLMRecordID{77, 3}, path));
    EXPECT_FALSE(tree.Delete(apple, TVLMRecordID{77, 3}));
    // Every other record goes, each by its key in the other case.
    std::vector<std::pair<std::string, TVLMRecordID>> kept;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i % 2 == 0) {
        ASSERT_TRUE(tree.Delete(textKey(otherCase(entries[i].first)), entries[i].second));
      } else {
        kept.push_back(entries[i]);
      }
    }
    tree.Apply();
    tree.CheckIntegrity();
    const std::vector<TLeafEntry> walk = tree.LeafWalk();
    ASSERT_EQ(walk.size(), kept.size());
    for (const auto& [name, rid] : kept) {
      const auto at = std::find_if(walk.begin(), walk.end(), [&](const TLeafEntry& e) {
        return std::memcmp(&e.Reference, &rid, sizeof rid) == 0;
      });
      ASSERT_NE(at, walk.end()) << name;
      EXPECT_EQ(at->Key, textKey(name));
    }
  }
}

TEST(BTreeNode, GuardsOfNodeOperations) {
  TTestTree tree(64, {Part(0, bftSignedInt32, 4)});
  tree.Create();
  TVLMBTreePagePtr root = tree.Root();
  TVLMKeyPath path;
  ExpectVLMError([&] { root->InsertNodeEntry(0, nullptr, path, 3); }, 20020,
                 "Internal index error");
  ExpectVLMError([&] { root->DeleteNodeEntry(0, path, true, nullptr); }, 20024,
                 "Internal index error");
  ExpectVLMError([&] { root->LeafController().DeleteEntry(0); }, 20025,
                 "Index error: page is empty");
  EXPECT_FALSE(root->FindByCondition(0, true, path, scNone, nullptr));
  EXPECT_FALSE(root->GetFirstPosition(0, path));
  EXPECT_THROW(root->SetEntryCount(65536), ERangeError);
  // A key that leaves room for fewer than three entries per page is refused.
  TTestTree wide(64, {Part(0, bftChar, 12)});
  TVLMBTreePagePtr page = wide.Source.AddIndexPage(0);
  ExpectVLMError([&] { page->InitAsRoot(); }, kBTreeKeyTooLongCode,
                 "Index key of 13 bytes does not fit pages of 64 bytes");
}

// A tree of 64-byte pages three levels deep, then one damage per row: CheckIntegrity raises the
// row's code, releases every page, and loops nowhere.
TEST(BTreeNode, DamagedPagesRaiseTheirIntegrityCode) {
  struct TRow {
    const char* Name;
    std::function<void(TTestTree&, Bytes& page, int32_t pageNo)> Damage;
    bool OnInner;  // damage the root's first child (inner) rather than the leftmost leaf
    int32_t Code;
  };
  auto childRef = [](Bytes& page, int32_t i) { return page.data() + 18 + i * 9 + 5; };
  const TRow rows[] = {
      {"leaf keys out of order",
       [](TTestTree&, Bytes& p, int32_t) { StoreLEInt32(p.data() + 18 + 1, 1000); }, false, 20028},
      {"leaf count past the page",
       [](TTestTree&, Bytes& p, int32_t) { StoreLE16(p.data() + 14, 9); }, false,
       kBTreeInvalidChildCode},
      {"leaf count of 65535",
       [](TTestTree&, Bytes& p, int32_t) { StoreLE16(p.data() + 14, 65535); }, false,
       kBTreeInvalidChildCode},
      {"inner separators out of order",
       [](TTestTree&, Bytes& p, int32_t) { StoreLEInt32(p.data() + 18 + 9 + 1, 100000); }, true,
       20029},
      {"child past the store",
       [childRef](TTestTree&, Bytes& p, int32_t) { StoreLEInt32(childRef(p, 0), 5000); }, true,
       kBTreeInvalidChildCode},
      {"negative child",
       [childRef](TTestTree&, Bytes& p, int32_t) { StoreLEInt32(childRef(p, 0), -7); }, true,
       kBTreeInvalidChildCode},
      {"child is the root",
       [childRef](TTestTree& t, Bytes& p, int32_t) { StoreLEInt32(childRef(p, 0), t.RootPageNo); },
       true, kBTreeUnbalancedCode},
      {"child is its own parent",
       [childRef](TTestTree&, Bytes& p, int32_t self) { StoreLEInt32(childRef(p, 0), self); }, true,
       20034},
      {"inner node without entries",
       [](TTestTree&, Bytes& p, int32_t) { StoreLE16(p.data() + 14, 0); }, true,
       kBTreeInvalidChildCode},
      {"wrong key size", [](TTestTree&, Bytes& p, int32_t) { StoreLE16(p.data() + 12, 4); }, false,
       kBTreeInvalidChildCode},
      {"leaf flag flipped", [](TTestTree&, Bytes& p, int32_t) { p[1] = 0; }, false, -1},
      {"broken right link", [](TTestTree&, Bytes& p, int32_t) { StoreLEInt32(p.data() + 6, 9999); },
       false, 20034},
      {"flag byte out of range", [](TTestTree&, Bytes& p, int32_t) { p[0] = 7; }, false,
       kBTreeInvalidChildCode},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TTestTree tree(64, {Part(0, bftSignedInt32, 4)});
    tree.Create();
    for (int32_t k = 0; k < 60; ++k) tree.Insert(IntKey(k * 10), Rid(static_cast<uint32_t>(k)));
    tree.Apply();
    ASSERT_GE(tree.CheckStructure(true), 3);
    int32_t inner = -1, leaf = -1;
    {
      TVLMBTreePagePtr root = tree.Root();
      inner = root->NodeController().ChildPageNo(0);
      TVLMBTreePagePtr child = tree.Source.GetIndexPage(0, inner);
      int32_t pageNo = inner;
      while (!child->IsLeaf()) {
        pageNo = child->NodeController().ChildPageNo(0);
        child = tree.Source.GetIndexPage(0, pageNo);
      }
      leaf = pageNo;
    }
    const int32_t target = row.OnInner ? inner : leaf;
    Bytes page = StoredBytes(tree, target, 64);
    row.Damage(tree, page, target);
    WritePage(tree, target, page);
    const int32_t code = RaisedCode([&] { tree.CheckIntegrity(); });
    if (row.Code == -1) {
      EXPECT_NE(code, 0);
    } else {
      EXPECT_EQ(code, row.Code);
    }
    for (int32_t i = 0; i < tree.Pages.SharedList().Count(); ++i)
      EXPECT_EQ(tree.Pages.SharedList()[i]->UseCount, 0);
    // Other operations on the damaged tree raise or answer; none crashes or loops.
    TVLMKeyPath path;
    const Bytes key = IntKey(5);
    auto survive = [](const std::function<void()>& action) {
      try {
        action();
      } catch (const Exception&) {
      }
    };
    survive([&] { tree.Find(true, scGreaterEqual, &key, path); });
    survive([&] { tree.Insert(key, Rid(77)); });
    survive([&] { tree.Delete(IntKey(0), Rid(0)); });
    for (int32_t i = 0; i < tree.Pages.SharedList().Count(); ++i)
      EXPECT_EQ(tree.Pages.SharedList()[i]->UseCount, 0);
  }
}

}  // namespace
