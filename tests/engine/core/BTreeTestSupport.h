// Shared pieces of the B-tree tests: a tree of node pages on a memory page manager with the
// helpers the tests drive it through, a leaf walk, and a structural check that goes beyond
// CheckIntegrity (whole levels chained, every page of the store reachable, root in place).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/core/VLMBTree.h"
#include "engine/core/VLMPage.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/ByteOrder.h"
#include "tests/engine/foundation/ContainersTestSupport.h"

namespace btree_test {

using Bytes = std::vector<uint8_t>;
using containers_test::ModelSeed;
using containers_test::RaisedCode;

// One key part of `type` whose memory data is `dataSize` bytes.
inline TVLMKeyPart Part(int32_t keyOffset, TVLMBaseFieldType type, int32_t dataSize,
                        bool descending = false, bool caseInsensitive = false) {
  TVLMKeyPart part;
  part.KeyOffset = keyOffset;
  part.Size = dataSize + 1;
  part.BaseType = type;
  part.Descending = descending;
  part.CaseInsensitive = caseInsensitive;
  return part;
}

// A key reference over the given parts with 6-byte record references.
inline void SetParts(TVLMBTreeKeyRef& keyRef, const std::vector<TVLMKeyPart>& parts) {
  keyRef.Parts = parts;
  keyRef.KeySize = 0;
  for (const TVLMKeyPart& p : parts) keyRef.KeySize += p.Size;
  keyRef.ComparedPartCount = keyRef.GetPartCount();
  keyRef.ReferenceSize = sizeof(TVLMRecordID);
}

// The key of one int32 part: null byte, then the value little-endian.
inline Bytes IntKey(std::optional<int32_t> value) {
  Bytes key(5, 0);
  if (value) {
    StoreLEInt32(key.data() + 1, *value);
  } else {
    key[0] = 1;
  }
  return key;
}

inline std::optional<int32_t> IntOfKey(const uint8_t* key) {
  if (key[0] == 1) return std::nullopt;
  return LoadLEInt32(key + 1);
}

inline TVLMRecordID Rid(uint32_t n) {
  return TVLMRecordID{n, static_cast<uint16_t>(n % 7)};
}

// An entry as the leaf walk finds it.
struct TLeafEntry {
  Bytes Key;
  TVLMRecordID Reference;
  int32_t PageNo;
  int32_t EntryNo;
};

// A tree on its own memory page manager, driven by session 0.
class TTestTree {
 public:
  explicit TTestTree(int32_t pageSize, const std::vector<TVLMKeyPart>& parts)
      : Pages(pageSize), Source(Pages, KeyRef) {
    SetParts(KeyRef, parts);
  }
  ~TTestTree() {
    try {
      Pages.CancelChanges(kSession);
    } catch (...) {
    }
  }

  void Create() {
    TVLMBTreePagePtr root = Source.AddIndexPage(kSession);
    root->InitAsRoot();
    root->SetIsDirty(true);
    RootPageNo = root->PageNo();
  }
  TVLMBTreePagePtr Root() { return Source.GetIndexPage(kSession, RootPageNo); }
  void Apply() { Pages.ApplyChanges(kSession); }

  void Insert(const Bytes& key, const TVLMRecordID& rid) {
    TVLMKeyPath path;
    Root()->InsertLeafEntry(kSession, key.data(), path, &rid);
  }
  bool Delete(const Bytes& key, const TVLMRecordID& rid) {
    TVLMKeyPath path;
    return Root()->DeleteLeafEntry(kSession, key.data(), path, &rid);
  }
  bool FindEntry(const Bytes* key, const TVLMRecordID& rid, TVLMKeyPath& path) {
    path.Clear();
    return Root()->FindEntry(kSession, key ? key->data() : nullptr, path, &rid);
  }
  bool Find(bool first, TVLMSearchCondition condition, const Bytes* key, TVLMKeyPath& path) {
    path.Clear();
    return Root()->FindByCondition(kSession, first, path, condition, key ? key->data() : nullptr);
  }
  void CheckIntegrity() {
    TVLMKeyPath path;
    Root()->CheckIntegrity(kSession, path);
  }
  void FreeAllPages() { Root()->FreeAllPages(kSession); }

  // The leaf entry a path ends on.
  TLeafEntry EntryAt(const TVLMKeyPath& path) {
    const TVLMKeyPathItem& item = path.Item(path.ItemCount - 1);
    TVLMBTreePagePtr leaf = Source.GetIndexPage(kSession, item.PageNo);
    EXPECT_TRUE(leaf->IsLeaf());
    TLeafEntry e;
    e.Key.assign(leaf->GetPKey(item.EntryNo), leaf->GetPKey(item.EntryNo) + KeyRef.KeySize);
    std::memcpy(&e.Reference, leaf->GetPReference(item.EntryNo), sizeof(TVLMRecordID));
    e.PageNo = item.PageNo;
    e.EntryNo = item.EntryNo;
    return e;
  }

  // Every leaf entry from the leftmost leaf along the right links (bounded by the page count).
  std::vector<TLeafEntry> LeafWalk() {
    std::vector<TLeafEntry> entries;
    int32_t pageNo = RootPageNo;
    for (;;) {
      TVLMBTreePagePtr page = Source.GetIndexPage(kSession, pageNo);
      if (page->IsLeaf()) break;
      pageNo = page->NodeController().ChildPageNo(0);
    }
    int32_t guard = Pages.GetPageCount() + 64;
    while (pageNo != -1 && guard-- > 0) {
      TVLMBTreePagePtr leaf = Source.GetIndexPage(kSession, pageNo);
      for (int32_t i = 0; i < leaf->EntryCount(); ++i) {
        TLeafEntry e;
        e.Key.assign(leaf->GetPKey(i), leaf->GetPKey(i) + KeyRef.KeySize);
        std::memcpy(&e.Reference, leaf->GetPReference(i), sizeof(TVLMRecordID));
        e.PageNo = pageNo;
        e.EntryNo = i;
        entries.push_back(e);
      }
      pageNo = leaf->RightPageNo();
    }
    EXPECT_GT(guard, 0) << "leaf chain does not end";
    return entries;
  }

  // Levels chained end to end in child order, the root where it was and the only root, and
  // (after Apply) exactly the reachable pages allocated. Returns the depth.
  int32_t CheckStructure(bool applied) {
    int32_t depth = 0, reachable = 0;
    std::vector<int32_t> level{RootPageNo};
    {
      TVLMBTreePagePtr root = Root();
      EXPECT_TRUE(root->IsRoot());
      EXPECT_EQ(root->LeftPageNo(), -1);
      EXPECT_EQ(root->RightPageNo(), -1);
    }
    while (!level.empty() && depth < kVLMKeyPathMaxItems) {
      ++depth;
      reachable += static_cast<int32_t>(level.size());
      std::vector<int32_t> next;
      for (size_t i = 0; i < level.size(); ++i) {
        TVLMBTreePagePtr page = Source.GetIndexPage(kSession, level[i]);
        EXPECT_EQ(page->IsRoot(), level[i] == RootPageNo);
        if (level[i] != RootPageNo) {
          EXPECT_EQ(page->LeftPageNo(), i == 0 ? -1 : level[i - 1]) << "page " << level[i];
          EXPECT_EQ(page->RightPageNo(), i + 1 == level.size() ? -1 : level[i + 1])
              << "page " << level[i];
        }
        if (!page->IsLeaf())
          for (int32_t e = 0; e < page->EntryCount(); ++e)
            next.push_back(page->NodeController().ChildPageNo(e));
      }
      level = std::move(next);
    }
    if (applied) {
      EXPECT_EQ(Pages.GetPageCount(), reachable);
    }
    for (int32_t i = 0; i < Pages.SharedList().Count(); ++i)
      EXPECT_EQ(Pages.SharedList()[i]->UseCount, 0);
    return depth;
  }

  static constexpr int32_t kSession = 0;
  TVLMMemoryPageManager Pages;
  TVLMBTreeKeyRef KeyRef;
  TVLMBTreePageSource Source;
  int32_t RootPageNo = -1;
};

}  // namespace btree_test
