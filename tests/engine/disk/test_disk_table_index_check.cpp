// The consistency checker's index check against a table's records: a disk table with an index
// written through the cursor checks clean; each damage of the index's leaf (an entry naming no
// record, an entry whose key is not its record's, two entries swapped, a record named twice, an
// entry dropped) is reported as what it is; so are equal keys in a unique index.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/VLMBTreeNode.h"
#include "platform/ByteOrder.h"
#include "tests/engine/disk/DiskTableTestSupport.h"

namespace {

using disk_test::TableFile;

// The entries of a leaf page as the checker reads them (no page prefix: whole keys).
struct TLeaf {
  uint8_t* Page;
  int32_t EntrySize;
  int32_t KeySize;
  int32_t Count() const { return LoadLE16(Page + kBTreeNodeEntryCountOffset); }
  uint8_t* Entry(int32_t i) const {
    return Page + kBTreeNodeHeaderSize + LoadLE16(Page + kBTreeNodePagePrefixSizeOffset) +
           i * EntrySize;
  }
};

TLeaf LeafOf(uint8_t* page) {
  TLeaf leaf{page, 0, LoadLE16(page + kBTreeNodeKeyPrefixSizeOffset)};
  leaf.EntrySize = leaf.KeySize + 6 + (page[kBTreeNodeHasSuffixesOffset] == 1 ? kBTreeSuffixPtrSize : 0);
  return leaf;
}

struct TIndexDamage {
  std::string Name;
  std::function<void(TLeaf&)> Damage;
  std::vector<std::string> Reported;
};

std::vector<TIndexDamage> IndexDamages() {
  return {
      {"an entry naming no record",
       [](TLeaf& leaf) { StoreLE16(leaf.Entry(0) + leaf.KeySize + 4, 0xFFFE); },
       {"1 entries name no record of the table", "1 records have no entry"}},
      {"a key that is not its record's",
       // The last key (a null flag, then the name's bytes) renamed 'z': still in order.
       [](TLeaf& leaf) { leaf.Entry(leaf.Count() - 1)[1] = 'z'; },
       {"1 entries' keys differ from their records'"}},
      {"two entries swapped",
       [](TLeaf& leaf) {
         std::vector<uint8_t> first(leaf.Entry(0), leaf.Entry(0) + leaf.EntrySize);
         std::memcpy(leaf.Entry(0), leaf.Entry(1), leaf.EntrySize);
         std::memcpy(leaf.Entry(1), first.data(), leaf.EntrySize);
       },
       {"1 keys out of order"}},
      {"a record named twice",
       [](TLeaf& leaf) { std::memcpy(leaf.Entry(1), leaf.Entry(0), leaf.EntrySize); },
       {"1 records named twice", "1 records have no entry"}},
      {"an entry dropped",
       [](TLeaf& leaf) {
         StoreLE16(leaf.Page + kBTreeNodeEntryCountOffset, static_cast<uint16_t>(leaf.Count() - 1));
       },
       {"1 records have no entry"}},
  };
}

TEST(DiskTableIndexCheck, EachDamageOfAnIndexAgainstItsRecordsIsReported) {
  for (const TIndexDamage& damage : IndexDamages()) {
    SCOPED_TRACE(damage.Name);
    TableFile file("indexcheck");
    auto session = file.Connect();
    int32_t root = -1;
    {
      auto cursor = TableFile::Plants(*session).Create();
      for (int32_t id = 1; id <= 5; ++id)
        ASSERT_EQ(TableFile::Insert(**cursor, id, std::string(1, static_cast<char>('a' + id))), 0);
      root = (*cursor)->TableData()->GetIndexDefs()->GetIndexDefByName("ByName")->RootPageNo;
    }
    ASSERT_GE(root, 0);
    TableFile::ExpectConsistent(*session);
    disk_test::PatchPage(*TableFile::Data(*session).DiskPageManager(), root, [&](uint8_t* page) {
      ASSERT_EQ(page[kBTreeNodeIsLeafOffset], 1);
      TLeaf leaf = LeafOf(page);
      ASSERT_EQ(leaf.Count(), 5);
      damage.Damage(leaf);
    });
    const TVLMCheckReport report =
        VLMCheckDatabase(*TableFile::Data(*session).DiskPageManager(), VLMDefaultDatabaseChecks());
    for (const std::string& text : damage.Reported)
      EXPECT_TRUE(report.Mentions("the index 'ByName' of table 'Plants': " + text)) << report.ToString();
    // Nothing else: the other index and the pages are sound.
    EXPECT_EQ(report.Violations().size(), damage.Reported.size()) << report.ToString();
  }
}

// The unique index ById without the key constraint that would refuse the second Id 1: the
// checker finds what the constraint should have kept out.
TEST(DiskTableIndexCheck, EqualKeysInAUniqueIndexAreReported) {
  TableFile file("uniquecheck");
  auto session = file.Connect();
  {
    auto cursor = TableFile::Plants(*session).Create();
    ASSERT_EQ(TableFile::Insert(**cursor, 1, "a"), 0);
    ASSERT_EQ(TableFile::Insert(**cursor, 2, "b"), 0);
    ASSERT_EQ(TableFile::Insert(**cursor, 1, "c"), 0);
  }
  const TVLMCheckReport report =
      VLMCheckDatabase(*TableFile::Data(*session).DiskPageManager(), VLMDefaultDatabaseChecks());
  EXPECT_TRUE(report.Mentions(
      "the index 'ById' of table 'Plants': 1 keys equal to the key before them in a unique index"))
      << report.ToString();
  EXPECT_EQ(report.Violations().size(), 1u) << report.ToString();
}

}  // namespace
