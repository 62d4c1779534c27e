/*
 * Checks each table's B-tree indexes: it walks every index tree level by level from its root,
 * checks the node headers and links, and collects the leaf entries. When the table's metadata and
 * page map are sound, the records are also read. Each sound tree's leaf entries are then compared
 * with those records for order, uniqueness, coverage and key contents. Every problem goes to the
 * check context's report; a tree with any problem is not compared with the records.
 */
#include "engine/disk/VLMTableIndexCheck.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/VLMBTreeKey.h"
#include "engine/core/VLMBTreeNode.h"
#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMMetadataFormat.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/disk/VLMCheckedRowWalk.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMHeldPage.h"
#include "platform/ByteOrder.h"
#include "platform/Classes.h"
#include "platform/Format.h"

namespace {

// The size of a leaf entry's reference: a record ID (u32 page, u16 item).
constexpr int32_t kLeafReferenceSize = 6;

// A node's header, read from untrusted bytes.
struct TNode {
  // The node's page number is kept so that later level checks can name it and compare neighbour
  // links.
  int32_t PageNo = -1;
  bool IsRoot = false;
  bool IsLeaf = false;
  int32_t LeftPageNo = -1;
  int32_t RightPageNo = -1;
  int32_t EntryCount = 0;
  // Child page numbers in entry order, read only for inner nodes; leaf entries go straight to the
  // walk's list.
  std::vector<int32_t> Children;  // inner nodes
};

// One leaf entry: its key bytes and the record it names.
struct TLeafEntry {
  std::vector<uint8_t> Key;
  // The page is stored as u32 and the item as u16, matching the leaf reference layout.
  TVLMRecordID RecordID{0, 0};
};

class TIndexWalk {
 public:
  TIndexWalk(TVLMCheckContext& context, const std::string& table, const TVLMIndexDef& index)
      : FContext(context),
        FManager(context.PageManager()),
        FOwner(Format("the index '%s' of table '%s'", index.Name.str(), table)),
        FRoot(index.RootPageNo) {}

  // The leaf entries in tree order, once Run has walked a sound tree.
  const std::vector<TLeafEntry>& Leaves() const { return FLeaves; }
  bool Sound() const { return FSound; }

  void Run() {
    // A root outside the page file is reported and the walk ends, since no page can be read from
    // it.
    if (FRoot < 0 || FRoot >= FContext.PageCount()) {
      Report(Format("its root page %d lies outside the file", FRoot), FRoot);
      return;
    }
    // The tree is walked one level at a time, breadth first, so that each level's pages can be
    // checked as a left-to-right chain.
    std::vector<int32_t> level{FRoot};
    for (int32_t depth = 0; !level.empty(); ++depth) {
      // Depth is capped at kVLMKeyPathMaxItems levels, which also stops a tree whose children lead
      // back up from looping without end.
      if (depth >= kVLMKeyPathMaxItems) {
        Report("it is deeper than 32 levels", FRoot);
        return;
      }
      std::vector<TNode> nodes;
      for (int32_t pageNo : level) {
        // A page the context will not let this index claim is skipped, so a page reached twice is
        // not read or walked again.
        if (!FContext.ClaimPage(pageNo, FOwner)) continue;
        TNode node;
        if (!ReadNode(pageNo, node)) continue;
        // Only depth 0 may carry the root flag; a mismatch is reported but the node is still used.
        if (node.IsRoot != (depth == 0))
          Report(Format("page %d is %s the root flag", pageNo,
                        std::string(node.IsRoot ? "not the root but carries" : "the root but lacks")),
                 pageNo);
        nodes.push_back(std::move(node));
      }
      CheckLevel(nodes);
      // When an inner node leads the level, leaf entries gathered so far are dropped; in a tree
      // whose leaves all sit on the bottom level, only that level's entries remain.
      if (!nodes.empty() && !nodes.front().IsLeaf) FLeaves.clear();
      std::vector<int32_t> next;
      for (const TNode& node : nodes) {
        for (int32_t child : node.Children) {
          // Children outside the file are reported and left out of the next level instead of being
          // read.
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
    // Any report makes the walk unsound, which keeps its leaves from being compared with the
    // records.
    FSound = false;
    FContext.Report().Add(FOwner + ": " + what, {pageNo});
  }

  bool ReadNode(int32_t pageNo, TNode& node) {
    // The held page keeps the page from the cache, read as the checker's session, for as long as
    // this method runs.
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
    // An entry is the key, then a leaf's 6-byte record reference or an inner node's child
    // reference, then a suffix pointer when the node has suffixes.
    const int32_t entrySize = keySize + (node.IsLeaf ? kLeafReferenceSize : kBTreeChildReferenceSize) +
                              (suffixes ? kBTreeSuffixPtrSize : 0);
    // 64-bit arithmetic keeps a large entry count from overflowing: 10 leaf entries of 8-byte keys
    // without suffixes need 140 bytes after the header and prefix, and must end within the page
    // size.
    const int64_t first = int64_t{kBTreeNodeHeaderSize} + prefixSize;
    if (bytes[kBTreeNodeIsRootOffset] > 1 || bytes[kBTreeNodeIsLeafOffset] > 1 ||
        first + int64_t{node.EntryCount} * entrySize > size ||
        (!node.IsLeaf && node.EntryCount == 0)) {
      Report(Format("page %d is not a node of the tree (entries %d of %d bytes)", pageNo,
                    node.EntryCount, entrySize),
             pageNo);
      return false;
    }
    for (int32_t i = 0; i < node.EntryCount; ++i) {
      // Entries start after the header and the page prefix and are entrySize bytes apart.
      const uint8_t* entry = bytes + first + int64_t{i} * entrySize;
      if (!node.IsLeaf) {
        // An inner entry's child page number follows its key bytes.
        node.Children.push_back(LoadLEInt32(entry + keySize));
        continue;
      }
      TLeafEntry leaf;
      leaf.Key.assign(entry, entry + keySize);
      // The record ID sits after the key: page number at keySize, item number at keySize + 4.
      leaf.RecordID = TVLMRecordID{LoadLE32(entry + keySize), LoadLE16(entry + keySize + 4)};
      FLeaves.push_back(std::move(leaf));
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
      // The expected neighbours are the pages next to it in the order the parents listed them,
      // with -1 at each end of the level.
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
  bool FSound = true;
  std::vector<TLeafEntry> FLeaves;
};

// The table's records read through a record manager of its own (the checker's session): their
// IDs and record buffers.
struct TTableRecords {
  TVLMFieldDefs Fields;
  std::map<uint64_t, std::vector<uint8_t>> Buffers;  // by IdKey
};

// The page number goes above the 16 item bits, so page 5, item 3 gives 5·65536 + 3 = 327683;
// distinct IDs give distinct keys.
uint64_t IdKey(const TVLMRecordID& id) { return (uint64_t{id.PageNo} << 16) | id.PageItemNo; }

// Reads every record of the table into a map of buffers keyed by record ID; answers false after
// reporting when anything fails.
bool LoadRecords(TVLMCheckContext& context, const TVLMCheckedTable& table, TTableRecords& records) {
  const std::string name = table.Item.Name.str();
  try {
    TMemoryStream stream;
    // The field definitions are loaded from a copy of the checked metadata, read with the database
    // header's format version.
    stream.WriteBuffer(table.Metadata.Data.data(), static_cast<int32_t>(table.Metadata.Data.size()));
    stream.SetPosition(0);
    TVLMBaseFieldManager fields(nullptr, nullptr);
    fields.FormatVersion = context.PageManager().HeaderVersion();
    fields.LoadFromStream(stream);
    records.Fields.Assign(fields.FieldDefs);
    records.Fields.RecalcFieldOffsets();
    TVLMCheckedRowWalk walk(context, table, records.Fields);
    // The walk is capped at the page count times 0xFFFF reads, whatever the row chain holds.
    for (int64_t read = 0; read <= context.PageCount() * 0xFFFF; ++read) {
      if (!walk.Next()) break;
      // A record ID met twice keeps its last buffer.
      records.Buffers[IdKey(walk.Info.RecordID)] = walk.Buffer;
    }
    return true;
  } catch (const std::exception& e) {
    context.Report().Add(Format("the indexes of table '%s' cannot be checked against its records: %s",
                                name, std::string(e.what())),
                         {table.Metadata.FirstPageNo});
    return false;
  }
}

// The leaf entries against the records: one entry per record, keyed as its record, in key order.
void CheckAgainstRecords(TVLMCheckContext& context, const std::string& table,
                         const TVLMIndexDef& index, const std::vector<TLeafEntry>& leaves,
                         const TTableRecords& records) {
  const std::string owner = Format("the index '%s' of table '%s'", index.Name.str(), table);
  TVLMBTreeKeyRef key;
  key.Assign(index, &records.Fields);
  std::set<uint64_t> named;
  int64_t outOfOrder = 0;
  int64_t strangers = 0;
  int64_t twice = 0;
  int64_t wrongKeys = 0;
  int64_t equal = 0;
  const bool unique = index.Unique || index.Primary;
  std::vector<uint8_t> made(static_cast<size_t>(key.KeySize));
  for (size_t i = 0; i < leaves.size(); ++i) {
    const TLeafEntry& leaf = leaves[i];
    // Every key must have the index's key size; on the first mismatch the check reports once and
    // stops, since the comparisons below would read past the key.
    if (static_cast<int32_t>(leaf.Key.size()) != key.KeySize) {
      context.Report().Add(owner + Format(": its keys have %d bytes instead of %d",
                                          static_cast<int32_t>(leaf.Key.size()), key.KeySize));
      return;
    }
    if (i > 0) {
      // Each key is compared with the one before it; a greater earlier key is out of order, and an
      // equal one is counted only in a unique or primary index.
      const int32_t order = key.CompareKeys(leaves[i - 1].Key.data(), leaf.Key.data());
      if (order > 0) ++outOfOrder;
      if (order == 0 && unique) ++equal;
    }
    // The insert fails for a record already named, counting each repeat once.
    if (!named.insert(IdKey(leaf.RecordID)).second) ++twice;
    const auto record = records.Buffers.find(IdKey(leaf.RecordID));
    if (record == records.Buffers.end()) {
      ++strangers;
      continue;
    }
    // The key is rebuilt from the record's buffer and compared with the stored key, so a stale
    // entry is counted as wrong.
    key.MakeKeyFromRecordBuffer(record->second.data(), made.data());
    if (key.CompareKeys(made.data(), leaf.Key.data()) != 0) ++wrongKeys;
  }
  int64_t missing = 0;
  // A record counts as missing when no leaf entry named its ID.
  for (const auto& [id, buffer] : records.Buffers) missing += named.count(id) == 0;
  if (outOfOrder > 0) context.Report().Add(owner + Format(": %d keys out of order", outOfOrder));
  if (equal > 0)
    context.Report().Add(owner +
                         Format(": %d keys equal to the key before them in a unique index", equal));
  if (twice > 0) context.Report().Add(owner + Format(": %d records named twice", twice));
  if (strangers > 0)
    context.Report().Add(owner + Format(": %d entries name no record of the table", strangers));
  if (wrongKeys > 0)
    context.Report().Add(owner + Format(": %d entries' keys differ from their records'", wrongKeys));
  if (missing > 0) context.Report().Add(owner + Format(": %d records have no entry", missing));
}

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
    // The most-updated stream holds the sequences first, so they must be read to reach the index
    // definitions behind them.
    LoadSequencesFromStream(sequences, stream);
    indexes.LoadFromStream(stream);
  } catch (const std::exception& e) {
    context.Report().Add(Format("the most-updated data of table '%s' does not load: %s", name,
                                std::string(e.what())),
                         {table.MostUpdated.FirstPageNo});
    return;
  }
  if (indexes.GetCount() == 0) return;
  TTableRecords records;
  // Without sound metadata and page map, the records are not loaded; the trees are still walked,
  // but not compared with the records.
  const bool withRecords = table.Metadata.Sound && table.PFSMap.Sound &&
                           LoadRecords(context, table, records);
  std::set<int32_t> roots;
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TVLMIndexDef& index = *indexes.GetIndexDef(i);
    // A root of -1 marks an index with no pages, which is reported only when the table holds
    // records.
    if (index.RootPageNo == -1) {
      if (withRecords && !records.Buffers.empty())
        context.Report().Add(Format("the index '%s' of table '%s' has no pages, the table %d records",
                                    index.Name.str(), name,
                                    static_cast<int64_t>(records.Buffers.size())));
      continue;
    }
    // A root already used by an earlier index is reported and not walked a second time.
    if (!roots.insert(index.RootPageNo).second) {
      context.Report().Add(Format("the index '%s' of table '%s' shares its root page %d", index.Name.str(),
                                  name, index.RootPageNo),
                           {index.RootPageNo});
      continue;
    }
    TIndexWalk walk(context, name, index);
    walk.Run();
    // Only a tree walked without any report is compared with the records.
    if (!walk.Sound() || !withRecords) continue;
    try {
      CheckAgainstRecords(context, name, index, walk.Leaves(), records);
    } catch (const std::exception& e) {
      context.Report().Add(Format("the index '%s' of table '%s' cannot be checked against its records: %s",
                                  index.Name.str(), name, std::string(e.what())));
    }
  }
}

}  // namespace

TVLMDatabaseCheck VLMTableIndexesCheck() {
  // Builds the check from CheckTableIndexes through VLMPerTableCheck, under the names "table
  // indexes" and "indexes".
  return VLMPerTableCheck("table indexes", "indexes", CheckTableIndexes);
}
