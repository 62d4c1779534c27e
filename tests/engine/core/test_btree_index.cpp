// The B-tree index over an in-memory table: maintenance through the table's writes, positions,
// record numbers, range scans, approximate counts, DISTINCT and unique keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "IndexTestSupport.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/foundation/VLMContainersScan.h"
#include "tests/support/FailingIndexManager.h"

namespace {

using index_test::AddIndexDef;
using index_test::CodeOf;
using index_test::TableFixture;

// Reads each record ID back through the record manager into one reused buffer sized by
// GetRecordBufferSize and returns the Id column, in the order the IDs were given. A read that does
// not give grrOK is reported as a test failure, but the loop still goes on.
std::vector<int32_t> IdsOf(TableFixture& t, const std::vector<TVLMRecordID>& ids) {
  std::vector<int32_t> out;
  std::vector<uint8_t> buffer(static_cast<size_t>(t.Table->GetRecordBufferSize()));
  for (const TVLMRecordID& id : ids) {
    TVLMNavigationInfo info;
    info.RecordID = id;
    info.RecordBuffer = buffer.data();
    t.Table->RecordManager()->GetRecordBuffer(info);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    out.push_back(t.IdOf(buffer.data()));
  }
  return out;
}

// A table indexed on Id, holding the given Ids in that insertion order.
struct IdTable : TableFixture {
  // Each Id is stored with Name "n" plus the Id and Grp equal to Id % 3. Records[i] is the record
  // ID of ids[i]. Tests that later look a record up by its key rebuild that same full buffer, for
  // example Record(4, "n4", 1).
  explicit IdTable(const std::vector<int32_t>& ids, int32_t pageSize = 4096, bool unique = false)
      : TableFixture(pageSize) {
    TVLMIndexDefs defs;
    AddIndexDef(defs, "ById", {{"Id"}}, unique);
    CreateIndexes(defs);
    for (int32_t id : ids) Records.push_back(Insert(Record(id, "n" + std::to_string(id), id % 3)));
  }
  std::vector<TVLMRecordID> Records;
};

TEST(BTreeIndex, FirstInsertCreatesTheRootAndStoresItInTheDefinition) {
  // With no records the definition holds -1 as its root page, and the walk is empty.
  IdTable t({});
  EXPECT_EQ(t.Manager().IndexDefs().GetDef(0)->RootPageNo, -1);
  EXPECT_TRUE(t.Walk(0).empty());
  t.Insert(t.Record(5));
  const int32_t root = t.Manager().IndexDefs().GetDef(0)->RootPageNo;
  EXPECT_NE(root, -1);
  EXPECT_EQ(t.BTree(0).RootPageNo(), root);
  EXPECT_EQ(IdsOf(t, t.Walk(0)), (std::vector<int32_t>{5}));
  // The session's page changes were applied with the record.
  EXPECT_FALSE(t.Table->Pages.HasPendingChanges());
}

TEST(BTreeIndex, InsertUpdateDeleteKeepTheOrderInDeepTrees) {
  std::vector<int32_t> ids;
  // 7919 shares no factor with 300, so (i * 7919) % 300 visits each of 0..299 exactly once, in a
  // scattered order. For example, i = 1 gives 119.
  for (int32_t i = 0; i < 300; ++i) ids.push_back((i * 7919) % 300);
  // Pages of 128 bytes hold few entries, so 300 keys need a tree of several levels.
  IdTable t(ids, 128);
  std::vector<int32_t> expected(300);
  for (int32_t i = 0; i < 300; ++i) expected[i] = i;
  EXPECT_EQ(IdsOf(t, t.Walk(0)), expected);
  // The walk with its flag set must give the same order as the plain walk.
  EXPECT_EQ(IdsOf(t, t.Walk(0, true)), expected);
  t.BTree(0).CheckIntegrity(0);
  // Move every even Id to Id + 1000, delete every multiple of 3.
  for (int32_t i = 0; i < 300; ++i) {
    // The choice is made on the original Id, so each even Id, including the even multiples of 3,
    // moves up by 1000.
    if (ids[i] % 2 == 0) {
      ASSERT_TRUE(t.Update(t.Records[i], t.Record(ids[i] + 1000)));
    }
  }
  for (int32_t i = 0; i < 300; ++i) {
    // The choice again uses the original Id. A record whose Id was already raised by 1000 is
    // deleted through its record ID all the same.
    if (ids[i] % 3 == 0) {
      ASSERT_TRUE(t.Delete(t.Records[i]));
    }
  }
  expected.clear();
  // Odd Ids that are not multiples of 3 keep their keys and come first (1, 5, 7, ...). The moved
  // even ones (1002, 1004, 1008, ...) are all above 299, so they follow.
  for (int32_t v = 0; v < 300; ++v) {
    if (v % 3 != 0 && v % 2 != 0) expected.push_back(v);
  }
  for (int32_t v = 0; v < 300; ++v) {
    if (v % 3 != 0 && v % 2 == 0) expected.push_back(v + 1000);
  }
  EXPECT_EQ(IdsOf(t, t.Walk(0)), expected);
  EXPECT_EQ(IdsOf(t, t.Walk(0, true)), expected);
  t.BTree(0).CheckIntegrity(0);
}

TEST(BTreeIndex, NextAndPriorFromARecordAndAtTheEnds) {
  // In insertion order, Records[0] holds Id 3, Records[1] Id 1 and Records[2] Id 2.
  IdTable t({3, 1, 2});
  TVLMNavigationInfo info;
  std::vector<uint8_t> buffer = t.Record(1);
  info.IndexID = t.IndexID(0);
  info.RecordBuffer = buffer.data();
  info.RecordID = t.Records[1];  // Id 1
  info.GetRecordMode = grmNext;
  // Navigation starts from the record ID and its key in the buffer, and grmNext overwrites the
  // buffer with the next record in key order.
  t.Manager().GetRecordBuffer(0, info);
  ASSERT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(t.IdOf(buffer.data()), 2);
  info.GetRecordMode = grmPrior;
  t.Manager().GetRecordBuffer(0, info);
  ASSERT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(t.IdOf(buffer.data()), 1);
  // A second prior step from Id 1, the first key, gives BOF with FirstPosition set.
  t.Manager().GetRecordBuffer(0, info);
  EXPECT_EQ(info.GetRecordResult, grrBOF);
  EXPECT_TRUE(info.FirstPosition);
  EXPECT_FALSE(info.LastPosition);
  // From the last entry, next gives EOF with LastPosition.
  buffer = t.Record(3, "n3", 0);
  info = {};
  info.IndexID = t.IndexID(0);
  info.RecordBuffer = buffer.data();
  info.RecordID = t.Records[0];
  info.GetRecordMode = grmNext;
  t.BTree(0).GetRecordBuffer(0, info);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  EXPECT_TRUE(info.LastPosition);
  EXPECT_FALSE(info.FirstPosition);
  info.GetRecordMode = grmCurrent;
  // After the EOF, reading the current record is expected to fail with code 20053.
  EXPECT_EQ(CodeOf([&] { t.BTree(0).GetRecordBuffer(0, info); }), 20053);
}

TEST(BTreeIndex, PositionsCompareInIndexOrder) {
  IdTable t({20, 10, 30});
  TVLMBTreeIndex& index = t.BTree(0);
  auto p10 = index.CreateIndexPosition();
  auto p30 = index.CreateIndexPosition();
  auto ten = t.Record(10, "n10", 1);
  auto thirty = t.Record(30, "n30", 0);
  // Records[1] is the record holding Id 10, because the Ids went in as 20, 10, 30.
  index.GetIndexPosition(0, t.Records[1], ten.data(), *p10);
  EXPECT_TRUE(index.GetIndexPositionFound());
  index.GetIndexPosition(0, t.Records[2], thirty.data(), *p30);
  EXPECT_EQ(index.CompareRecordPositionsInIndex(*p10, *p30), -1);
  EXPECT_EQ(index.CompareRecordPositionsInIndex(*p30, *p10), 1);
  EXPECT_EQ(index.CompareRecordPositionsInIndex(*p10, *p10), 0);
  // A record that is not there (wrong key for its ID) is not found.
  index.GetIndexPosition(0, t.Records[1], thirty.data(), *p10);
  EXPECT_FALSE(index.GetIndexPositionFound());
  // Freeing a position through the index also sets the caller's pointer to null.
  index.FreeIndexPosition(p10);
  EXPECT_EQ(p10, nullptr);
}

TEST(BTreeIndex, RecordNumbersBothWaysWithAndWithoutBitmap) {
  std::vector<int32_t> ids;
  for (int32_t i = 60; i >= 1; --i) ids.push_back(i);  // record i-1 holds Id 61 - i
  IdTable t(ids, 128);
  TVLMBTreeIndex& index = t.BTree(0);
  for (int32_t n = 1; n <= 60; ++n) {
    // Record numbers count from 1 in key order, so number n gives the record holding Id n.
    const TVLMRecordID id = index.GetRecordIDByRecNo(0, n, nullptr);
    EXPECT_EQ(IdsOf(t, {id}), (std::vector<int32_t>{n}));
    auto buffer = t.Record(n, "n" + std::to_string(n), n % 3);
    // The reverse lookup needs the record's key buffer as well as its ID.
    EXPECT_EQ(index.GetRecNoByRecordID(0, id, buffer.data(), nullptr), n);
  }
  // Record number 0 and below read the first record, never an entry before it.
  EXPECT_EQ(IdsOf(t, {index.GetRecordIDByRecNo(0, 0, nullptr)}), (std::vector<int32_t>{1}));
  EXPECT_EQ(IdsOf(t, {index.GetRecordIDByRecNo(0, -5, nullptr)}), (std::vector<int32_t>{1}));
  EXPECT_EQ(CodeOf([&] { index.GetRecordIDByRecNo(0, 61, nullptr); }), 20075);
  auto missing = t.Record(999);
  // Records[0] holds Id 60; paired with the key 999 it is not in the index, and the lookup gives
  // -1.
  EXPECT_EQ(index.GetRecNoByRecordID(0, t.Records[0], missing.data(), nullptr), -1);

  // A bitmap showing the records with even Ids: numbers count only those.
  TVLMRecordBitmap bitmap(t.Table.get());
  // ids[i] is even for 30 of the 60 records, so the k-th shown record in key order is Id 2k.
  for (size_t i = 0; i < t.Records.size(); ++i) {
    if (ids[i] % 2 == 0) bitmap.ShowRecord(t.Records[i]);
  }
  bitmap.SetActive(true);
  for (int32_t k = 1; k <= 30; ++k) {
    const TVLMRecordID id = index.GetRecordIDByRecNo(0, k, &bitmap);
    EXPECT_EQ(IdsOf(t, {id}), (std::vector<int32_t>{2 * k}));
    auto buffer = t.Record(2 * k, "n" + std::to_string(2 * k), (2 * k) % 3);
    EXPECT_EQ(index.GetRecNoByRecordID(0, id, buffer.data(), &bitmap), k);
  }
  EXPECT_EQ(IdsOf(t, {index.GetRecordIDByRecNo(0, 0, &bitmap)}), (std::vector<int32_t>{2}));
  // Number 31 is past the 30 shown records and fails with the same code as a number past the end
  // of the whole index.
  EXPECT_EQ(CodeOf([&] { index.GetRecordIDByRecNo(0, 31, &bitmap); }), 20075);

  IdTable empty({});
  empty.Insert(empty.Record(1));
  ASSERT_TRUE(empty.Delete(empty.Cursor.FCurrentRecordID));
  // A tree whose only entry was deleted fails with 20074, a code apart from the 20075 given past
  // the end of a non-empty tree.
  EXPECT_EQ(CodeOf([&] { empty.BTree(0).GetRecordIDByRecNo(0, 1, nullptr); }), 20074);
}

// The condition keeps a pointer into key, so the vector must outlive the condition and must not be
// resized while the condition is in use.
TVLMScanSearchCondition Condition(std::vector<uint8_t>& key, TVLMSearchCondition op) {
  TVLMScanSearchCondition c;
  c.SearchCondition = op;
  c.KeyRecordBuffer = key.data();
  c.FieldCount = 1;
  return c;
}

TEST(BTreeIndex, RangeScanFromThreeToSevenBothWays) {
  std::vector<int32_t> ids;
  for (int32_t i = 10; i >= 1; --i) ids.push_back(i);
  // A page size of 96 spreads the ten keys over several levels. The results must match those of a
  // single 4096-byte leaf.
  for (int32_t pageSize : {4096, 96}) {
    IdTable t(ids, pageSize);
    TVLMBTreeIndex& index = t.BTree(0);
    auto low = t.Record(3);
    auto high = t.Record(7);
    const TVLMScanSearchCondition from = Condition(low, scGreaterEqual);
    const TVLMScanSearchCondition to = Condition(high, scLowerEqual);
    for (bool forward : {true, false}) {
      auto info = index.CreateSearchInfo();
      std::vector<TVLMRecordID> found;
      TVLMRecordID id{0, 0};
      bool restart = true;
      // A backward scan starts at the upper bound and stops at the lower one, so the two
      // conditions swap roles.
      const TVLMScanSearchCondition& start = forward ? from : to;
      const TVLMScanSearchCondition& end = forward ? to : from;
      // Restart is true only on the first call; after that, each call continues from the position
      // kept in the search info.
      while (index.FindRecord(0, restart, forward, &start, &end, nullptr, id, *info)) {
        found.push_back(id);
        restart = false;
        ASSERT_LT(found.size(), 20u);
      }
      std::vector<int32_t> expected = {3, 4, 5, 6, 7};
      if (!forward) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(IdsOf(t, found), expected) << "page size " << pageSize << " forward " << forward;
      // On this search info, after its walk has ended, a restarting call is expected to fail with
      // code 20078.
      EXPECT_EQ(
          CodeOf([&] { index.FindRecord(0, true, forward, &start, &end, nullptr, id, *info); }),
          20078);
      index.FreeSearchInfo(info);
    }
    // Bounds outside the keys: nothing.
    auto big = t.Record(50);
    const TVLMScanSearchCondition above = Condition(big, scGreaterEqual);
    auto info = index.CreateSearchInfo();
    TVLMRecordID id{0, 0};
    // A lower bound of 50 lies above every key, so the first call already finds nothing.
    EXPECT_FALSE(index.FindRecord(0, true, true, &above, nullptr, nullptr, id, *info));
  }
}

// Ids 1 to 10 on pages of 96 bytes (a tree of several levels), with the bounds of the range 3
// to 7.
struct TOneToTen {
  static std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= 10; ++i) ids.push_back(i);
    return ids;
  }
  // Members are set up in declaration order: the table, then the key buffers built from it, then
  // the conditions that point into those buffers. A copy of this struct would keep pointers into
  // the source's vectors.
  IdTable t{Ids(), 96};
  std::vector<uint8_t> low = t.Record(3);
  std::vector<uint8_t> high = t.Record(7);
  const TVLMScanSearchCondition from = Condition(low, scGreaterEqual);
  const TVLMScanSearchCondition to = Condition(high, scLowerEqual);
};

TEST(BTreeIndex, RangeScanContinuesFromTheCurrentRecord) {
  TOneToTen r;
  TVLMBTreeIndex& index = r.t.BTree(0);
  // (current record's Id, the Ids the scan then returns)
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> cases = {
      {1, {3, 4, 5, 6, 7}}, {5, {6, 7}}, {7, {}}};
  for (const auto& [current, expected] : cases) {
    SCOPED_TRACE(current);
    auto info = index.CreateSearchInfo();
    auto buffer = r.t.Record(current, "n" + std::to_string(current), current % 3);
    // The Ids went in as 1..10, so Id n is Records[n - 1].
    TVLMRecordID id = r.t.Records[static_cast<size_t>(current - 1)];
    std::vector<TVLMRecordID> found;
    // Restart is false and a buffer is given, so the first call continues from the given record ID
    // and key rather than from the start bound.
    while (index.FindRecord(0, false, true, &r.from, &r.to, buffer.data(), id, *info)) {
      found.push_back(id);
      ASSERT_LT(found.size(), 20u);
    }
    EXPECT_EQ(IdsOf(r.t, found), expected);
  }
  // Without a record buffer there is no current record to continue from.
  auto info = index.CreateSearchInfo();
  TVLMRecordID id = r.t.Records[0];
  // This call has no bounds and no buffer, and it finds nothing.
  EXPECT_FALSE(index.FindRecord(0, false, true, nullptr, nullptr, nullptr, id, *info));
}

TEST(BTreeIndex, SearchInfoIsTenBytesOfHandlesNotPointers) {
  TVLMBTreeSearchInfo info;
  EXPECT_EQ(info.Record().size(), 10u);
  // Byte 0 holds the direction and byte 1 whether the search is positioned. Byte 2 gets the end
  // path's handle once that path is created, and byte 6 holds the current path's handle.
  EXPECT_EQ(info.Record()[0], 1);  // forward
  EXPECT_EQ(info.Record()[1], 0);  // not positioned
  EXPECT_EQ(info.EndPath(), nullptr);
  TVLMKeyPath& end = info.CreateEndPath();
  EXPECT_EQ(info.EndPath(), &end);
  EXPECT_EQ(info.Record()[2], TVLMBTreeSearchInfo::kEndPathHandle);
  EXPECT_EQ(info.Record()[6], TVLMBTreeSearchInfo::kCurrentPathHandle);
}

// Search information given back after a search stopped halfway (positioned, backwards, with
// an end path) is, when the index hands it out again, as new: a search from it restarts.
TEST(BTreeIndex, SearchInfoTakenAgainAfterAnUnfinishedSearchIsAsNew) {
  TOneToTen r;
  TVLMBTreeIndex& index = r.t.BTree(0);
  TVLMRecordID id{0, 0};
  auto info = index.CreateSearchInfo();
  // A backward search from 7 toward 3, stopped after two steps, leaves the info positioned,
  // running backwards, and holding an end path.
  ASSERT_TRUE(index.FindRecord(0, true, false, &r.to, &r.from, nullptr, id, *info));
  ASSERT_TRUE(index.FindRecord(0, false, false, &r.to, &r.from, nullptr, id, *info));
  // Freeing the info sets the caller's pointer to null.
  index.FreeSearchInfo(info);
  EXPECT_EQ(info, nullptr);

  info = index.CreateSearchInfo();
  // The info handed out again must be the B-tree's own type. It is then compared byte for byte
  // with a default-built one.
  auto* again = dynamic_cast<TVLMBTreeSearchInfo*>(info.get());
  ASSERT_NE(again, nullptr);
  const TVLMBTreeSearchInfo fresh;
  EXPECT_EQ(again->Record(), fresh.Record());
  EXPECT_EQ(again->EndPath(), nullptr);
  EXPECT_FALSE(again->EndPending());
  std::vector<TVLMRecordID> found;
  for (bool restart = true; index.FindRecord(0, restart, true, &r.from, &r.to, nullptr, id, *info);
       restart = false) {
    found.push_back(id);
    ASSERT_LT(found.size(), 20u);
  }
  EXPECT_EQ(IdsOf(r.t, found), (std::vector<int32_t>{3, 4, 5, 6, 7}));
  index.FreeSearchInfo(info);
}

TEST(BTreeIndex, ApproximateRangeCountInOneLeafOfAThousandKeys) {
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 1000; ++i) ids.push_back(i);
  // With 16384-byte pages, all 1000 keys fit in one leaf.
  IdTable t(ids, 16384);
  TVLMBTreeIndex& index = t.BTree(0);
  auto five = t.Record(5);
  auto ten = t.Record(10);
  const TVLMScanSearchCondition above5 = Condition(five, scGreater);
  const TVLMScanSearchCondition below10 = Condition(ten, scLower);
  // The approximate count for > 5 and < 10 is expected to be 3, whichever order the two bounds are
  // given in.
  EXPECT_EQ(index.GetApproxRangeRecordCount(0, 1000, above5, below10), 3);
  EXPECT_EQ(index.GetApproxRangeRecordCount(0, 1000, below10, above5), 3);
  // The same condition twice: one bound.
  const TVLMScanSearchCondition from5 = Condition(five, scGreaterEqual);
  // Passing the same condition as both bounds makes it the only bound. The expected estimate is
  // 995.
  EXPECT_EQ(index.GetApproxRangeRecordCount(0, 1000, from5, from5), 995);
  auto far = t.Record(5000);
  const TVLMScanSearchCondition none = Condition(far, scGreater);
  // A lower bound above every key gives 0, whatever the upper bound.
  EXPECT_EQ(index.GetApproxRangeRecordCount(0, 1000, none, below10), 0);
  EXPECT_EQ(index.CompareConditions(above5, below10), -1);
  EXPECT_EQ(index.CompareConditions(below10, above5), 1);
}

TEST(BTreeIndex, DistinctKeepsTheFirstRecordOfEachKey) {
  IdTable t({});
  TVLMIndexDefs defs;
  AddIndexDef(defs, "ByGrp", {{"Grp"}});
  t.CreateIndexes(defs);
  std::vector<TVLMRecordID> ids;
  const std::vector<int32_t> groups = {1, 1, 2, 2, 2, 3};
  for (size_t i = 0; i < groups.size(); ++i) {
    // Record i has Id i, so an Id read back gives its position in groups.
    ids.push_back(t.Insert(t.Record(static_cast<int32_t>(i), "x", groups[i])));
  }
  // The first record of each key in the index's own order (equal keys keep no fixed order).
  std::vector<int32_t> firsts;
  int32_t lastGroup = -1;
  // The walk is taken in index order, and the first Id at each change of group is kept. lastGroup
  // starts at -1, which matches no group.
  for (int32_t position : IdsOf(t, t.Walk(0))) {
    if (groups[static_cast<size_t>(position)] != lastGroup) firsts.push_back(position);
    lastGroup = groups[static_cast<size_t>(position)];
  }
  TVLMRecordBitmap bitmap(t.Table.get());
  for (const TVLMRecordID& id : ids) bitmap.ShowRecord(id);
  bitmap.SetActive(true);
  // Of each run of equal keys among the shown records, only one record stays in the bitmap.
  t.BTree(0).ApplyDistinctToRecordBitmap(0, bitmap);
  ASSERT_EQ(bitmap.GetRecordCount(), 3);
  std::vector<int32_t> kept;
  for (int64_t n = 1; n <= bitmap.GetRecordCount(); ++n) {
    kept.push_back(IdsOf(t, {bitmap.GetRecordIDByRecNo(n)})[0]);
  }
  // Both lists are sorted, so the check does not depend on the bitmap's order.
  std::sort(kept.begin(), kept.end());
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(kept, firsts);
}

TEST(BTreeIndex, UniqueKeysCanInsertAndCanUpdate) {
  // The third argument makes the Id index unique, over the keys 1, 2 and 3.
  IdTable t({1, 2, 3}, 4096, true);
  TVLMBTreeIndex& index = t.BTree(0);
  auto two = t.Record(2);
  auto four = t.Record(4);
  EXPECT_FALSE(index.CanInsertRecord(0, two.data()));
  EXPECT_TRUE(index.CanInsertRecord(0, four.data()));
  // Unchanged key columns: true without searching, even though the key exists.
  auto twoRenamed = t.Record(2, "other", 9);
  // Old and new buffers have the same Id and differ only in Name and Grp.
  EXPECT_TRUE(index.CanUpdateRecord(0, two.data(), twoRenamed.data()));
  auto one = t.Record(1);
  // Changing Id 1 to 2 would collide with the stored 2; changing it to 4 would not.
  EXPECT_FALSE(index.CanUpdateRecord(0, one.data(), two.data()));
  EXPECT_TRUE(index.CanUpdateRecord(0, one.data(), four.data()));
  // Through the table data's unique-key test.
  EXPECT_TRUE(t.Table->IsUniqueConstraintFailed(0, t.IndexID(0), two.data(), nullptr, true, {}));
  EXPECT_FALSE(t.Table->IsUniqueConstraintFailed(0, t.IndexID(0), four.data(), nullptr, true, {}));
  EXPECT_TRUE(
      t.Table->IsUniqueConstraintFailed(0, t.IndexID(0), two.data(), one.data(), false, {}));

  // A non-unique index answers true without searching.
  IdTable plain({1, 2}, 4096, false);
  auto dup = plain.Record(2);
  // The key 2 is already stored, yet the non-unique index still allows it.
  EXPECT_TRUE(plain.BTree(0).CanInsertRecord(0, dup.data()));
}

// The check of a unique key remembers where the key would go; entries deleted meanwhile (their
// pages changed but nothing applied) make the insert that follows search the tree again.
TEST(BTreeIndex, AnInsertAfterOtherChangesOfTheTreeDoesNotStartWhereTheCheckEnded) {
  std::vector<int32_t> ids;
  // These keys are the even numbers 0..598, each once, in a scattered order.
  for (int32_t i = 0; i < 300; ++i) ids.push_back((i * 7919) % 300 * 2);
  IdTable t(ids, 128, true);
  TVLMBTreeIndex& index = t.BTree(0);
  // Key 301 is odd, so it falls between two stored even keys.
  std::vector<uint8_t> fresh = t.Record(301);  // odd: lands among the even keys
  ASSERT_TRUE(index.CanInsertRecord(0, fresh.data()));
  std::vector<uint8_t> buffer;
  std::vector<int32_t> expected;
  // Only the index entries for keys 200..400 are removed here, through the index itself. The
  // records stay in the record manager.
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] < 200 || ids[i] > 400) continue;
    buffer = t.Record(ids[i]);
    t.Cursor.FCurrentRecordBuffer = buffer.data();
    t.Cursor.FCurrentRecordID = t.Records[i];
    index.DeleteRecord(&t.Cursor);
  }
  for (int32_t id = 0; id < 600; id += 2)
    if (id < 200 || id > 400) expected.push_back(id);
  // The new record stored apart, then its entry.
  TVLMRecordID added{0, 0};
  // The record is stored through the record manager alone, without going through the indexes. Its
  // entry is then added by InsertRecord, with the cursor set to its buffer and ID.
  ASSERT_TRUE(t.Table->RecordManager()->AddRecord(fresh.data(), added, 0));
  t.Cursor.FCurrentRecordBuffer = fresh.data();
  t.Cursor.FCurrentRecordID = added;
  index.InsertRecord(&t.Cursor);
  t.Cursor.FCurrentRecordBuffer = t.Buffer.data();
  index.CheckIntegrity(0);
  EXPECT_FALSE(index.CanInsertRecord(0, fresh.data()));
  // Key 300 was among the deleted ones, so lower_bound finds 402, and 301 goes between 198 and
  // 402.
  expected.insert(std::lower_bound(expected.begin(), expected.end(), 301), 301);
  EXPECT_EQ(IdsOf(t, t.Walk(0)), expected);
}

TEST(BTreeIndex, CreateIndexEntersTheRecordsAlreadyStored) {
  IdTable t({4, 2, 9});
  TVLMIndexDef def;
  def.Name = "ByName";
  def.SetColumnCount(1);
  def.GetIndexColumn(0).FieldName = "Name";
  def.GetIndexColumn(0).Descending = true;
  // The index is built over the three records already stored. Its object id comes back, and its
  // root page is written into def.
  const int32_t id = t.Manager().CreateIndex(&t.Cursor, def);
  EXPECT_NE(def.RootPageNo, -1);
  EXPECT_EQ(t.Manager().IndexDefs().GetDefByObjectId(id)->ObjectId, id);
  // The keys are compared descending on Name, so "n9" comes first.
  EXPECT_EQ(IdsOf(t, t.Walk(1)), (std::vector<int32_t>{9, 4, 2}));  // "n9" > "n4" > "n2"
  // Emptying sets the root back to -1; the next insert creates a new root.
  t.Manager().EmptyIndex(0, id);
  EXPECT_EQ(t.Manager().IndexDefs().GetIndexDef(1)->RootPageNo, -1);
  EXPECT_TRUE(t.Walk(1).empty());
  t.Insert(t.Record(7));
  EXPECT_NE(t.Manager().IndexDefs().GetIndexDef(1)->RootPageNo, -1);
  EXPECT_EQ(IdsOf(t, t.Walk(1)), (std::vector<int32_t>{7}));
}

TEST(BTreeIndex, ATemporaryIndexHasItsPagesCommittedAfterEveryWrite) {
  TableFixture t(4096);
  TVLMIndexDefs defs;
  AddIndexDef(defs, "ById", {{"Id"}});
  AddIndexDef(defs, "Scratch", {{"Name"}});
  // The temporary index keeps its pages in the manager's temporary page manager.
  defs.GetIndexDef(1)->Temporary = true;
  t.CreateIndexes(defs);
  const TVLMRecordID a = t.Insert(t.Record(1, "b"));
  t.Insert(t.Record(2, "a"));
  TVLMTemporaryPageManager* temporary = t.Manager().GetTemporaryPageManager();
  EXPECT_GT(temporary->GetPageCount(), 0);
  EXPECT_FALSE(temporary->HasPendingChanges());
  // Name "a" belongs to Id 2 and "b" to Id 1, so the Name index lists 2 before 1.
  EXPECT_EQ(IdsOf(t, t.Walk(1)), (std::vector<int32_t>{2, 1}));
  ASSERT_TRUE(t.Update(a, t.Record(1, "c")));
  EXPECT_FALSE(temporary->HasPendingChanges());
  ASSERT_TRUE(t.Delete(a));
  EXPECT_FALSE(temporary->HasPendingChanges());
  EXPECT_EQ(IdsOf(t, t.Walk(1)), (std::vector<int32_t>{2}));
  // The table's own pages hold only the first index.
  t.Manager().DropTemporaryIndexes(0);
  // Dropping the temporary indexes leaves only the definition of the Id index.
  EXPECT_EQ(t.Manager().IndexDefs().GetCount(), 1);
}

}  // namespace

namespace {

using test_support::FailingIndexManager;
using test_support::FailSwitch;

// The index manager fails the operation named by Switch in the index named by Switch. The tests
// assign Switch after construction and expect the manager to act on the new value.
struct FailingTable : TableFixture {
  FailingTable() : TableFixture(96) {
    TVLMIndexDefs defs;
    AddIndexDef(defs, "a", {{"Id"}});
    AddIndexDef(defs, "b", {{"Name"}});
    // Object ids are filled into the definitions before the manager creates the indexes from them.
    Table->FillDefsByObjectId(defs);
    auto manager = std::make_unique<FailingIndexManager>(Table.get(), Switch);
    manager->CreateIndexDefs(defs);
    Table->UseIndexManager(std::move(manager));
  }
  FailSwitch Switch;
};

TEST(BTreeIndex, AWriteThatFailsInAnIndexLeavesEveryTreeAsItWas) {
  // The very first insert: the roots it made are gone again.
  {
    FailingTable t;
    // Inserting into index "b" fails. The check expects code 3, and the roots of both indexes stay
    // -1, including "a", which took its entry first.
    t.Switch = {"b", 'I'};
    EXPECT_EQ(CodeOf([&] { t.Insert(t.Record(1, "one")); }), 3);
    EXPECT_EQ(t.Manager().IndexDefs().GetIndexDef(0)->RootPageNo, -1);
    EXPECT_EQ(t.Manager().IndexDefs().GetIndexDef(1)->RootPageNo, -1);
    EXPECT_EQ(t.Table->RecordManager()->GetRecordCount(), 0);
    t.Switch = {};
    t.Insert(t.Record(1, "one"));
    EXPECT_EQ(IdsOf(t, t.Walk(1)), (std::vector<int32_t>{1}));
  }
  // Operation 'I' is an insert, 'U' an update and 'X' a delete, each failing in one index or the
  // other.
  for (const FailSwitch& failure :
       {FailSwitch{"a", 'I'}, FailSwitch{"b", 'I'}, FailSwitch{"a", 'U'}, FailSwitch{"b", 'U'},
        FailSwitch{"a", 'X'}, FailSwitch{"b", 'X'}}) {
    SCOPED_TRACE(failure.Index + failure.Operation);
    FailingTable t;
    std::vector<TVLMRecordID> ids;
    for (int32_t i = 0; i < 40; ++i) {
      // 37 shares no factor with 40, so the names k0..k39 each appear once, in an order unlike the
      // Ids.
      ids.push_back(t.Insert(t.Record(i, "k" + std::to_string((i * 37) % 40))));
    }
    const std::vector<TVLMRecordID> walkA = t.Walk(0);
    const std::vector<TVLMRecordID> walkB = t.Walk(1);
    t.Switch = failure;
    int32_t code = 0;
    if (failure.Operation == 'I') {
      code = CodeOf([&] { t.Insert(t.Record(100, "k00")); });
    } else if (failure.Operation == 'U') {
      // The update changes both key columns, to Id -7 and Name "a", so the entry would move in
      // both trees.
      code = CodeOf([&] { t.Update(ids[7], t.Record(-7, "a")); });
    } else {
      code = CodeOf([&] { t.Delete(ids[7]); });
    }
    EXPECT_EQ(code, 3);
    t.Switch = {};
    // After the failure the record count, the pending page changes and both walks must all be as
    // they were before the write.
    EXPECT_EQ(t.Table->RecordManager()->GetRecordCount(), 40);
    EXPECT_FALSE(t.Table->Pages.HasPendingChanges());
    EXPECT_EQ(t.Walk(0), walkA);
    EXPECT_EQ(t.Walk(1), walkB);
    t.BTree(0).CheckIntegrity(0);
    t.BTree(1).CheckIntegrity(0);
    // The table goes on working.
    EXPECT_TRUE(t.Delete(ids[7]));
    EXPECT_EQ(t.Walk(0).size(), 39u);
  }
}

}  // namespace
