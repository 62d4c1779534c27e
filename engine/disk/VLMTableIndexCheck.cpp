#include "engine/disk/VLMTableIndexCheck.h"

#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "engine/core/VLMBTreeNode.h"
#include "engine/core/VLMMetadataFormat.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMHeldPage.h"
#include "platform/ByteOrder.h"
#include "platform/Classes.h"
#include "platform/Format.h"

namespace {

// The size of a leaf entry's reference: a record ID (u32 page, u16 item).
constexpr int32_t kLeafReferenceSize = 6;

// A node's header, read from untrusted bytes.
struct TNode {
  int32_t PageNo = -1;
  bool IsRoot = false;
  bool IsLeaf = false;
  int32_t LeftPageNo = -1;
  int32_t RightPageNo = -1;
  int32_t EntryCount = 0;
  std::vector<int32_t> Children;  // inner nodes
};

class TIndexWalk {
 public:
  TIndexWalk(TVLMCheckContext& context, const std::string& table, const TVLMIndexDef& index)
      : FContext(context),
        FManager(context.PageManager()),
        FOwner(Format("the index '%s' of table '%s'", index.Name.str(), table)),
        FRoot(index.RootPageNo) {}

  void Run() {
    if (FRoot < 0 || FRoot >= FContext.PageCount()) {
      Report(Format("its root page %d lies outside the file", FRoot), FRoot);
      return;
    }
    std::vector<int32_t> level{FRoot};
    for (int32_t depth = 0; !level.empty(); ++depth) {
      if (depth >= kVLMKeyPathMaxItems) {
        Report("it is deeper than 32 levels", FRoot);
        return;
      }
      std::vector<TNode> nodes;
      for (int32_t pageNo : level) {
        if (!FContext.ClaimPage(pageNo, FOwner)) continue;
        TNode node;
        if (!ReadNode(pageNo, node)) continue;
        if (node.IsRoot != (depth == 0))
          Report(Format("page %d is %s the root flag", pageNo,
                        std::string(node.IsRoot ? "not the root but carries" : "the root but lacks")),
                 pageNo);
        nodes.push_back(std::move(node));
      }
      CheckLevel(nodes);
      std::vector<int32_t> next;
      for (const TNode& node : nodes) {
        for (int32_t child : node.Children) {
          if (child < 0 || child >= FContext.PageCount()) {
            Report(Format("page %d names the child page %d outside the file", node.PageNo, child),
                   node.PageNo);
            continue;
          }
          next.push_back(child);
        }
      }
      level = std::move(next);
    }
  }

 private:
  void Report(const std::string& what, int64_t pageNo) {
    FContext.Report().Add(FOwner + ": " + what, {pageNo});
  }

  bool ReadNode(int32_t pageNo, TNode& node) {
    TVLMHeldPage page(FManager, FManager.GetPage(kDatabaseCheckerSessionID, pageNo));
    const uint8_t* bytes = page->GetPageHeader();
    const int32_t size = page->GetPageSize();
    node.PageNo = pageNo;
    node.IsRoot = bytes[kBTreeNodeIsRootOffset] == 1;
    node.IsLeaf = bytes[kBTreeNodeIsLeafOffset] == 1;
    node.LeftPageNo = LoadLEInt32(bytes + kBTreeNodeLeftPageNoOffset);
    node.RightPageNo = LoadLEInt32(bytes + kBTreeNodeRightPageNoOffset);
    node.EntryCount = LoadLE16(bytes + kBTreeNodeEntryCountOffset);
    const int32_t keySize = LoadLE16(bytes + kBTreeNodeKeyPrefixSizeOffset);
    const int32_t prefixSize = LoadLE16(bytes + kBTreeNodePagePrefixSizeOffset);
    const bool suffixes = bytes[kBTreeNodeHasSuffixesOffset] == 1;
    const int32_t entrySize = keySize + (node.IsLeaf ? kLeafReferenceSize : kBTreeChildReferenceSize) +
                              (suffixes ? kBTreeSuffixPtrSize : 0);
    const int64_t first = int64_t{kBTreeNodeHeaderSize} + prefixSize;
    if (bytes[kBTreeNodeIsRootOffset] > 1 || bytes[kBTreeNodeIsLeafOffset] > 1 ||
        first + int64_t{node.EntryCount} * entrySize > size ||
        (!node.IsLeaf && node.EntryCount == 0)) {
      Report(Format("page %d is not a node of the tree (entries %d of %d bytes)", pageNo,
                    node.EntryCount, entrySize),
             pageNo);
      return false;
    }
    if (!node.IsLeaf) {
      for (int32_t i = 0; i < node.EntryCount; ++i)
        node.Children.push_back(LoadLEInt32(bytes + first + int64_t{i} * entrySize + keySize));
    }
    return true;
  }

  // The pages of one level: all leaves or all inner nodes, chained left to right in order.
  void CheckLevel(const std::vector<TNode>& nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      const TNode& node = nodes[i];
      if (node.IsLeaf != nodes.front().IsLeaf)
        Report(Format("page %d is not of the kind of the other pages of its level", node.PageNo),
               node.PageNo);
      const int32_t left = i == 0 ? -1 : nodes[i - 1].PageNo;
      const int32_t right = i + 1 == nodes.size() ? -1 : nodes[i + 1].PageNo;
      if (node.LeftPageNo != left || node.RightPageNo != right)
        Report(Format("page %d links to %d and %d instead of its neighbours %d and %d",
                      node.PageNo, node.LeftPageNo, node.RightPageNo, left, right),
               node.PageNo);
    }
  }

  TVLMCheckContext& FContext;
  TVLMDiskPageManager& FManager;
  std::string FOwner;
  int32_t FRoot;
};

void CheckTableIndexes(TVLMCheckContext& context, const TVLMCheckedTable& table) {
  // An empty file stores no index definitions (the file layer's own tables have none).
  if (!table.MostUpdated.Sound || table.MostUpdated.Data.empty()) return;
  const std::string name = table.Item.Name.str();
  TVLMIndexDefs indexes;
  try {
    TMemoryStream stream;
    if (!table.MostUpdated.Data.empty())
      stream.WriteBuffer(table.MostUpdated.Data.data(),
                         static_cast<int32_t>(table.MostUpdated.Data.size()));
    stream.SetPosition(0);
    TVLMSequenceDefs sequences;
    LoadSequencesFromStream(sequences, stream);
    indexes.LoadFromStream(stream);
  } catch (const std::exception& e) {
    context.Report().Add(Format("the most-updated data of table '%s' does not load: %s", name,
                                std::string(e.what())),
                         {table.MostUpdated.FirstPageNo});
    return;
  }
  std::set<int32_t> roots;
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TVLMIndexDef& index = *indexes.GetIndexDef(i);
    if (index.RootPageNo == -1) continue;
    if (!roots.insert(index.RootPageNo).second) {
      context.Report().Add(Format("the index '%s' of table '%s' shares its root page %d", index.Name.str(),
                                  name, index.RootPageNo),
                           {index.RootPageNo});
      continue;
    }
    TIndexWalk(context, name, index).Run();
  }
}

}  // namespace

TVLMDatabaseCheck VLMTableIndexesCheck() {
  return {"table indexes", TVLMCheckPhase::Ownership, [](TVLMCheckContext& context) {
            for (const TVLMCheckedTable& table : context.Found().Tables) {
              try {
                CheckTableIndexes(context, table);
              } catch (const std::exception& e) {
                context.Report().Add(Format("the indexes of table '%s' cannot be checked: %s",
                                            table.Item.Name.str(), std::string(e.what())));
              }
            }
          }};
}
