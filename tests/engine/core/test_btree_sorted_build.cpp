// The sorted bulk build of a B-tree index (TVLMBaseIndexManager::DeferIndexes, then
// BuildDeferredIndexes) against the same index kept by one insert per record: the same records
// inserted in the same order into two tables, one of them with its indexes deferred. The two
// trees hold the same key sequence with the same records under each key, answer walks both
// ways, record numbers, positions and ranges alike, pass the tree checker, and the built one
// takes no more leaves. Every index kind: integers, case-insensitive text, descending columns,
// several columns, nulls; shallow and deep trees; rows in and out of key order. The unique
// check of the build names the record that a unique check before each insert refuses first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IndexTestSupport.h"
#include "engine/foundation/VLMContainersScan.h"

namespace btree_sorted_build_test {

using index_test::AddIndexDef;
using index_test::Column;
using index_test::TableFixture;

struct Row {
  std::optional<int32_t> Id;
  std::optional<std::string> Name;
  std::optional<int32_t> Grp;
};

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {
      "abc", "Abc", "ABC", "\xE1" "bc", "\xC1" "bc", "abd", "ecole", "\xE9" "cole", "Ecole",
      "zoo", "Zo\xEB", "a-b", "ab", "a b", "x"};
  return names;
}

// Texts that share their first eight characters or more, and differ after them in case,
// accent, an expansion, the l· contraction, an ignorable byte or only in length.
const std::vector<std::string>& LongNames() {
  static const std::vector<std::string> names = {
      "abcdefgh", "abcdefghi", "ABCDEFGHi", "abcdefgH", "abcdefg\xE1", "abcdefgl\xB7",
      "abcdefgm", "abcdefgl", "abcdefg", "abc\x01" "defgh", "strassenbahn", "stra\xDF" "enbahn",
      "Strassenbahn", "", "abcdefghij", "abcdefgh-j", "abcdefgh j", "\xE6" "bcdefgh", "aebcdefgh"};
  return names;
}

// Rows with many repeated keys and nulls in every column; Sorted: in ascending Id order.
std::vector<Row> MakeRows(int32_t Count, bool Sorted, uint32_t Seed,
                          const std::vector<std::string>& NameSet = Names()) {
  std::mt19937 random(Seed);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  std::vector<Row> rows;
  for (int32_t i = 0; i < Count; ++i) {
    Row row;
    if (Sorted) {
      row.Id = i / 3;
    } else if (pick(9) != 0) {
      row.Id = pick(Count / 2 + 5) - 7;
    }
    if (pick(7) != 0)
      row.Name = NameSet[static_cast<size_t>(pick(static_cast<int>(NameSet.size())))];
    if (pick(5) != 0) row.Grp = pick(6);
    rows.push_back(row);
  }
  return rows;
}

// Every index kind the engine has, on the fixture's fields (Id integer, Name text, Grp integer).
void AddEveryKind(TVLMIndexDefs& Defs, bool Unique) {
  AddIndexDef(Defs, "ById", {{"Id"}}, Unique);
  AddIndexDef(Defs, "ByNameNoCase", {{"Name", false, true}});
  AddIndexDef(Defs, "ByNameDesc", {{"Name", true, false}});
  AddIndexDef(Defs, "ByGrpNameDesc", {{"Grp"}, {"Name", true, false}});
  AddIndexDef(Defs, "ByGrpDescIdNameNoCase", {{"Grp", true, false}, {"Id"}, {"Name", false, true}});
  AddIndexDef(Defs, "ByGrpId", {{"Grp"}, {"Id"}});
  AddIndexDef(Defs, "ByIdDescGrp", {{"Id", true, false}, {"Grp"}});
}
constexpr int32_t kKinds = 7;

// One entry of an index in index order: the key of its record and the record.
struct Entry {
  std::vector<uint8_t> Key;
  TVLMRecordID Id;
  std::vector<uint8_t> Record;
};

uint64_t KeyOf(const TVLMRecordID& Id) { return (uint64_t{Id.PageNo} << 16) | Id.PageItemNo; }

// The index's entries walked forward through the index manager, each with its record's key.
std::vector<Entry> Entries(TableFixture& T, int32_t Position) {
  TVLMBTreeIndex& index = T.BTree(Position);
  std::vector<Entry> entries;
  std::vector<uint8_t> buffer(static_cast<size_t>(T.Table->GetRecordBufferSize()), 0);
  TVLMNavigationInfo info;
  info.IndexID = T.IndexID(Position);
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  for (;;) {
    T.Manager().GetRecordBuffer(0, info);
    if (info.GetRecordResult != grrOK) break;
    Entry entry{std::vector<uint8_t>(static_cast<size_t>(index.KeyRef().KeySize)), info.RecordID,
                buffer};
    index.KeyRef().MakeKeyFromRecordBuffer(buffer.data(), entry.Key.data());
    entries.push_back(std::move(entry));
    if (entries.size() > 100000) break;
  }
  return entries;
}

// The records by the positions walk, and the number of leaves it crosses.
std::vector<TVLMRecordID> PositionWalk(TVLMBTreeIndex& Index, int32_t& LeafCount) {
  std::vector<TVLMRecordID> ids;
  LeafCount = 0;
  TVLMKeyPath path;
  if (!Index.GetFirstPosition(0, path)) return ids;
  int32_t leaf = -1;
  do {
    const int32_t page = path.Item(path.ItemCount - 1).PageNo;
    if (page != leaf) ++LeafCount;
    leaf = page;
    TVLMRecordID id{0, 0};
    Index.GetRecordID(0, path, id);
    ids.push_back(id);
  } while (Index.GetNextPosition(0, path) && ids.size() <= 100000);
  return ids;
}

// The records of a range by FindRecord.
std::vector<TVLMRecordID> Range(TVLMBTreeIndex& Index, const TVLMScanSearchCondition& Start,
                                const TVLMScanSearchCondition* End, bool Forward) {
  std::vector<TVLMRecordID> ids;
  auto info = Index.CreateSearchInfo();
  TVLMRecordID id{0, 0};
  bool restart = true;
  while (Index.FindRecord(0, restart, Forward, &Start, End, nullptr, id, *info)) {
    restart = false;
    ids.push_back(id);
    if (ids.size() > 100000) break;
  }
  Index.FreeSearchInfo(info);
  return ids;
}

std::set<uint64_t> Records(const std::vector<TVLMRecordID>& Ids) {
  std::set<uint64_t> set;
  for (const TVLMRecordID& id : Ids) set.insert(KeyOf(id));
  return set;
}

// The same key sequence (keys equal in the index's order: text that ignores case may differ in
// case), and under each run of equal keys the same records.
void ExpectSameEntries(const TVLMBTreeKeyRef& KeyRef, const std::vector<Entry>& Inserted,
                       const std::vector<Entry>& Built) {
  ASSERT_EQ(Built.size(), Inserted.size());
  size_t run = 0;
  for (size_t i = 0; i <= Inserted.size(); ++i) {
    if (i < Inserted.size()) {
      ASSERT_EQ(KeyRef.CompareKeys(Built[i].Key.data(), Inserted[i].Key.data()), 0)
          << "entry " << i;
      if (i == run || KeyRef.CompareKeys(Inserted[run].Key.data(), Inserted[i].Key.data()) == 0)
        continue;
    }
    std::set<uint64_t> inserted, built;
    for (size_t j = run; j < i; ++j) {
      inserted.insert(KeyOf(Inserted[j].Id));
      built.insert(KeyOf(Built[j].Id));
    }
    ASSERT_EQ(built, inserted) << "the run of equal keys from entry " << run;
    run = i;
  }
}

struct BuildCase {
  const char* Name;
  int32_t PageSize;
  int32_t Rows;
  bool Sorted;
};

TEST(BTreeSortedBuild, TheBuiltIndexAnswersAsTheInsertedOne) {
  const BuildCase cases[] = {
      {"empty", 4096, 0, false},          {"one row", 4096, 1, false},
      {"one leaf", 4096, 40, false},      {"two levels", 4096, 900, false},
      {"deep, random", 160, 700, false},  {"deep, in key order", 160, 700, true},
      {"large pages, in order", 4096, 2000, true},
  };
  const uint32_t seed = test_support::ModelSeed(20261213);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<Row> rows = MakeRows(c.Rows, c.Sorted, seed);
    TableFixture inserted(c.PageSize), built(c.PageSize);
    TVLMIndexDefs defs;
    AddEveryKind(defs, false);
    inserted.CreateIndexes(defs);
    built.CreateIndexes(defs);
    built.Manager().DeferIndexes();
    ASSERT_TRUE(built.Manager().HasDeferredIndexes());
    for (const Row& row : rows) {
      const TVLMRecordID a = inserted.Insert(inserted.Record(row.Id, row.Name, row.Grp));
      const TVLMRecordID b = built.Insert(built.Record(row.Id, row.Name, row.Grp));
      ASSERT_EQ(KeyOf(a), KeyOf(b));
    }
    // Deferred: nothing entered yet.
    for (int32_t k = 0; k < kKinds; ++k) {
      int32_t leaves = 0;
      ASSERT_TRUE(PositionWalk(built.BTree(k), leaves).empty());
    }
    EXPECT_TRUE(built.Manager().BuildDeferredIndexes(&built.Cursor).empty());
    ASSERT_FALSE(built.Manager().HasDeferredIndexes());

    std::mt19937 random(seed);
    for (int32_t k = 0; k < kKinds; ++k) {
      SCOPED_TRACE("index " + std::to_string(k));
      TVLMBTreeIndex& a = inserted.BTree(k);
      TVLMBTreeIndex& b = built.BTree(k);
      b.CheckIntegrity(0);
      const std::vector<Entry> expected = Entries(inserted, k);
      const std::vector<Entry> got = Entries(built, k);
      ExpectSameEntries(a.KeyRef(), expected, got);
      if (HasFatalFailure()) return;
      std::vector<TVLMRecordID> ids;
      for (const Entry& e : got) ids.push_back(e.Id);
      EXPECT_EQ(built.Walk(k, true), built.Walk(k));
      int32_t leavesA = 0, leavesB = 0;
      PositionWalk(a, leavesA);
      const std::vector<TVLMRecordID> positions = PositionWalk(b, leavesB);
      EXPECT_EQ(Records(positions), Records(ids));
      ASSERT_EQ(positions.size(), ids.size());
      for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(KeyOf(positions[i]), KeyOf(ids[i]));
      EXPECT_LE(leavesB, leavesA);
      // Each record is found where it stands, with its number.
      const size_t stride = std::max<size_t>(1, got.size() / 150);
      for (size_t i = 0; i < got.size(); i += stride) {
        ASSERT_EQ(b.GetRecNoByRecordID(0, got[i].Id, got[i].Record.data(), nullptr),
                  static_cast<int64_t>(i + 1));
        ASSERT_EQ(KeyOf(b.GetRecordIDByRecNo(0, static_cast<int64_t>(i + 1), nullptr)),
                  KeyOf(got[i].Id));
      }
      // Ranges over the first column, both ways, with every bound.
      constexpr TVLMSearchCondition kOps[] = {scEqual, scLower, scGreater, scLowerEqual,
                                              scGreaterEqual};
      for (int32_t trial = 0; trial < 40 && !rows.empty(); ++trial) {
        const Row& low = rows[random() % rows.size()];
        const Row& high = rows[random() % rows.size()];
        std::vector<uint8_t> lowRecord = built.Record(low.Id, low.Name, low.Grp);
        std::vector<uint8_t> highRecord = built.Record(high.Id, high.Name, high.Grp);
        TVLMScanSearchCondition start;
        start.SearchCondition = kOps[random() % 5];
        start.KeyRecordBuffer = lowRecord.data();
        start.FieldCount = 1;
        TVLMScanSearchCondition end = start;
        end.SearchCondition = kOps[random() % 5];
        end.KeyRecordBuffer = highRecord.data();
        const bool forward = random() % 2 == 0;
        SCOPED_TRACE("range " + std::to_string(trial));
        EXPECT_EQ(Records(Range(b, start, &end, forward)), Records(Range(a, start, &end, forward)));
        EXPECT_EQ(Records(Range(b, start, nullptr, forward)),
                  Records(Range(a, start, nullptr, forward)));
      }
    }
  }
}

// An index created on a table that holds rows (TVLMBaseIndexManager::CreateIndex) is built
// sorted; the same index created by one insert per stored record (InternalCreateIndex row by
// row) holds the same entries. Rows inserted, some deleted and updated, before either exists.
void ExpectCreatedOverStoredRowsAsRowByRow(const BuildCase& c, const std::vector<Row>& rows) {
  TableFixture byRow(c.PageSize), sorted(c.PageSize);
  for (TableFixture* t : {&byRow, &sorted}) {
    TVLMIndexDefs none;
    t->CreateIndexes(none);
    std::vector<TVLMRecordID> ids;
    for (const Row& row : rows) ids.push_back(t->Insert(t->Record(row.Id, row.Name, row.Grp)));
    for (size_t i = 0; i < ids.size(); i += 5) ASSERT_TRUE(t->Delete(ids[i]));
    for (size_t i = 2; i < ids.size(); i += 5)
      ASSERT_TRUE(t->Update(ids[i], t->Record(static_cast<int32_t>(i % 11), "u", 3)));
  }
  TVLMIndexDefs defs;
  AddEveryKind(defs, false);
  for (int32_t k = 0; k < kKinds; ++k) {
    TVLMIndexDef a, b;
    a.Assign(*defs.GetIndexDef(k));
    b.Assign(*defs.GetIndexDef(k));
    a.ObjectId = 9000 + k;
    byRow.Manager().IndexDefs().AddCreated()->Assign(a);
    byRow.Manager().InternalCreateIndex(&byRow.Cursor, a);
    sorted.Manager().CreateIndex(&sorted.Cursor, b);
  }
  for (int32_t k = 0; k < kKinds; ++k) {
    SCOPED_TRACE("index " + std::to_string(k));
    sorted.BTree(k).CheckIntegrity(0);
    ExpectSameEntries(byRow.BTree(k).KeyRef(), Entries(byRow, k), Entries(sorted, k));
    if (testing::Test::HasFatalFailure()) return;
    int32_t leavesRow = 0, leavesSorted = 0;
    PositionWalk(byRow.BTree(k), leavesRow);
    PositionWalk(sorted.BTree(k), leavesSorted);
    EXPECT_LE(leavesSorted, leavesRow);
  }
  // Kept row by row from here.
  sorted.Insert(sorted.Record(-9, "zz", 1));
  sorted.BTree(0).CheckIntegrity(0);
  const size_t live = rows.size() - (rows.size() + 4) / 5 + 1;
  EXPECT_EQ(sorted.Walk(0).size(), live);
}

TEST(BTreeSortedBuild, AnIndexCreatedOverStoredRowsHoldsTheRowByRowEntries) {
  const BuildCase cases[] = {
      {"empty", 4096, 0, false},
      {"one leaf", 4096, 40, false},
      {"deep, random", 160, 900, false},
      {"deep, in key order", 160, 700, true},
      {"large pages", 4096, 3000, false},
  };
  const uint32_t seed = test_support::ModelSeed(20261214);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectCreatedOverStoredRowsAsRowByRow(c, MakeRows(c.Rows, c.Sorted, seed));
    if (HasFatalFailure()) return;
  }
}

// Text keys decided only after their first eight characters, or by case, accents and the
// other levels below the first, sort as one insert per record puts them.
TEST(BTreeSortedBuild, TextKeysSharingLongBeginningsAreBuiltAsInserted) {
  const BuildCase cases[] = {
      {"one leaf", 4096, 60, false},
      {"deep, random", 160, 1200, false},
      {"large pages", 4096, 4000, false},
  };
  const uint32_t seed = test_support::ModelSeed(20261215);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectCreatedOverStoredRowsAsRowByRow(c, MakeRows(c.Rows, c.Sorted, seed, LongNames()));
    if (HasFatalFailure()) return;
  }
}

// The first record (0-based, in insertion order) whose key a row-by-row unique check on an
// index of Columns finds already there, or -1.
int64_t FirstRefusedBy(const std::vector<Row>& Rows, const std::vector<Column>& Columns) {
  TableFixture t;
  TVLMIndexDefs defs;
  AddIndexDef(defs, "Checked", Columns, true);
  t.CreateIndexes(defs);
  for (size_t i = 0; i < Rows.size(); ++i) {
    std::vector<uint8_t> record = t.Record(Rows[i].Id, Rows[i].Name, Rows[i].Grp);
    if (!t.BTree(0).CanInsertRecord(0, record.data())) return static_cast<int64_t>(i);
    t.Insert(record);
  }
  return -1;
}

int64_t FirstRefused(const std::vector<Row>& Rows) { return FirstRefusedBy(Rows, {{"Id"}}); }

TEST(BTreeSortedBuild, TheUniqueCheckNamesTheFirstRecordAnInsertWouldRefuse) {
  struct UniqueCase {
    const char* Name;
    std::vector<std::optional<int32_t>> Ids;
  };
  const std::vector<UniqueCase> cases = {
      {"none", {}},
      {"all different", {3, 1, 2, 9, -4}},
      {"all different, in order", {1, 2, 3, 4}},
      {"a repeat in order", {1, 2, 2, 3, 3}},
      {"a later pair first", {5, 3, 7, 3, 5, 5}},
      {"three equal", {8, 8, 8}},
      {"two nulls", {std::nullopt, 4, std::nullopt}},
      {"out of order, repeat at the end", {9, 1, 5, 2, 9}},
  };
  for (const UniqueCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Row> rows;
    for (const auto& id : c.Ids) rows.push_back({id, "n", 1});
    const int64_t expected = FirstRefused(rows);
    for (bool unique : {true, false}) {
      TableFixture t;
      TVLMIndexDefs defs;
      AddIndexDef(defs, "ById", {{"Id"}}, unique);
      AddIndexDef(defs, "ByName", {{"Name"}}, unique);
      t.CreateIndexes(defs);
      t.Manager().DeferIndexes();
      for (const Row& row : rows) {
        std::vector<uint8_t> record = t.Record(row.Id, row.Name, row.Grp);
        // Deferred: the check lets every key in.
        ASSERT_TRUE(t.BTree(0).CanInsertRecord(0, record.data()));
        t.Insert(record);
      }
      const auto duplicates = t.Manager().BuildDeferredIndexes(&t.Cursor);
      std::vector<int64_t> byId;
      for (const auto& d : duplicates)
        if (d.IndexID == t.IndexID(0)) byId.push_back(d.RecordNo);
      if (unique && expected >= 0)
        EXPECT_EQ(byId, std::vector<int64_t>{expected});
      else
        EXPECT_TRUE(byId.empty());
      // Built either way, and checked afterwards as a kept index is.
      t.BTree(0).CheckIntegrity(0);
      EXPECT_EQ(t.Walk(0).size(), rows.size());
      if (unique && rows.size() > 1) {
        std::vector<uint8_t> again = t.Record(rows[0].Id, "n", 1);
        EXPECT_FALSE(t.BTree(0).CanInsertRecord(0, again.data()));
      }
    }
  }
}

// Unique indexes of integer columns only (one or several, ascending or descending, nulls in
// each): the build's check after its sort names the record the row-by-row check refuses first,
// wherever the first repeat falls and whatever the rows' order.
TEST(BTreeSortedBuild, TheUniqueCheckOfIntegerKeysNamesWhatTheRowByRowCheckRefuses) {
  const std::vector<std::vector<Column>> kinds = {{{"Id"}},
                                                  {{"Id", true, false}},
                                                  {{"Grp"}, {"Id"}},
                                                  {{"Id", true, false}, {"Grp"}},
                                                  {{"Grp", true, false}, {"Id", true, false}}};
  int found = 0;
  for (size_t k = 0; k < kinds.size(); ++k) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE("kind " + std::to_string(k) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed * 7919u + static_cast<uint32_t>(k));
      // Wide ranges on most seeds (the first repeat late or none), narrow on some.
      const uint32_t range = seed % 3 == 0 ? 40u : 4000u;
      std::vector<Row> rows;
      for (int i = 0; i < 160; ++i) {
        Row row;
        if (random() % 10 != 0) row.Id = static_cast<int32_t>(random() % range) - 20;
        if (random() % 6 != 0) row.Grp = static_cast<int32_t>(random() % 3);
        row.Name = "n";
        rows.push_back(row);
      }
      const int64_t expected = FirstRefusedBy(rows, kinds[k]);
      if (expected >= 0) ++found;
      TableFixture t;
      TVLMIndexDefs defs;
      AddIndexDef(defs, "Checked", kinds[k], true);
      t.CreateIndexes(defs);
      t.Manager().DeferIndexes();
      for (const Row& row : rows) t.Insert(t.Record(row.Id, row.Name, row.Grp));
      const auto duplicates = t.Manager().BuildDeferredIndexes(&t.Cursor);
      std::vector<int64_t> named;
      for (const auto& d : duplicates) named.push_back(d.RecordNo);
      EXPECT_EQ(named, expected >= 0 ? std::vector<int64_t>{expected} : std::vector<int64_t>{});
      t.BTree(0).CheckIntegrity(0);
      EXPECT_EQ(t.Walk(0).size(), rows.size());
    }
  }
  EXPECT_GT(found, 20) << "too few cases with a repeat";
}

// Rows that reach the build in an index's own key order skip its sort (one pass over the keys
// finds that out); for keys of integer parts that pass compares the parts' numbers. Rows in key
// order, in the reverse order, and in key order but for two neighbours that differ only in a
// later part or only in its direction: each built index holds what a row-by-row index of the
// same rows holds, passes the tree checker, and a unique one names the record the row-by-row
// check refuses first.
TEST(BTreeSortedBuild, RowsArrivingInKeyOrderAreBuiltAsRowByRow) {
  const std::vector<std::vector<Column>> kinds = {{{"Id"}},
                                                  {{"Id", true, false}},
                                                  {{"Grp"}, {"Id"}},
                                                  {{"Grp"}, {"Id", true, false}},
                                                  {{"Id", true, false}, {"Grp"}},
                                                  {{"Grp", true, false}, {"Id", true, false}}};
  enum class Arrangement { KeyOrder, Reversed, LaterPartSwapped };
  const uint32_t seed = test_support::ModelSeed(20261216);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int swapped = 0;
  for (size_t k = 0; k < kinds.size(); ++k) {
    for (const uint32_t range : {6u, 400u}) {
      std::vector<Row> drawn;
      for (int i = 0; i < 300; ++i) {
        Row row;
        if (random() % 8 != 0) row.Id = static_cast<int32_t>(random() % range) - 3;
        if (random() % 6 != 0) row.Grp = static_cast<int32_t>(random() % 4) - 1;
        row.Name = "n";
        drawn.push_back(row);
      }
      // The rows in the index's key order, as a kept index walks them.
      std::vector<Row> ordered;
      {
        TableFixture t;
        TVLMIndexDefs defs;
        AddIndexDef(defs, "Order", kinds[k], false);
        t.CreateIndexes(defs);
        std::vector<uint64_t> ids;
        for (const Row& row : drawn)
          ids.push_back(KeyOf(t.Insert(t.Record(row.Id, row.Name, row.Grp))));
        for (const TVLMRecordID& id : t.Walk(0))
          ordered.push_back(drawn[static_cast<size_t>(
              std::find(ids.begin(), ids.end(), KeyOf(id)) - ids.begin())]);
        ASSERT_EQ(ordered.size(), drawn.size());
      }
      for (const Arrangement arrangement :
           {Arrangement::KeyOrder, Arrangement::Reversed, Arrangement::LaterPartSwapped}) {
        SCOPED_TRACE("kind " + std::to_string(k) + ", range " + std::to_string(range) +
                     ", arrangement " + std::to_string(static_cast<int>(arrangement)));
        std::vector<Row> rows = ordered;
        if (arrangement == Arrangement::Reversed) std::reverse(rows.begin(), rows.end());
        if (arrangement == Arrangement::LaterPartSwapped) {
          // The last pair of neighbours whose first columns are equal and the next differ.
          const std::string first = kinds[k][0].Field;
          auto firstOf = [&](const Row& r) { return first == "Id" ? r.Id : r.Grp; };
          auto laterOf = [&](const Row& r) { return first == "Id" ? r.Grp : r.Id; };
          bool done = kinds[k].size() < 2;
          for (size_t i = rows.size() - 1; !done && i > 0; --i)
            if (firstOf(rows[i - 1]) == firstOf(rows[i]) &&
                laterOf(rows[i - 1]) != laterOf(rows[i])) {
              std::swap(rows[i - 1], rows[i]);
              done = true;
              ++swapped;
            }
          if (kinds[k].size() < 2) continue;
        }
        for (const bool unique : {false, true}) {
          SCOPED_TRACE(unique ? "unique" : "not unique");
          TableFixture kept, deferred;
          TVLMIndexDefs defs;
          AddIndexDef(defs, "Checked", kinds[k], unique);
          kept.CreateIndexes(defs);
          deferred.CreateIndexes(defs);
          deferred.Manager().DeferIndexes();
          for (const Row& row : rows) {
            if (!unique) kept.Insert(kept.Record(row.Id, row.Name, row.Grp));
            deferred.Insert(deferred.Record(row.Id, row.Name, row.Grp));
          }
          const auto duplicates = deferred.Manager().BuildDeferredIndexes(&deferred.Cursor);
          deferred.BTree(0).CheckIntegrity(0);
          EXPECT_EQ(deferred.Walk(0).size(), rows.size());
          if (unique) {
            const int64_t expected = FirstRefusedBy(rows, kinds[k]);
            std::vector<int64_t> named;
            for (const auto& d : duplicates) named.push_back(d.RecordNo);
            EXPECT_EQ(named,
                      expected >= 0 ? std::vector<int64_t>{expected} : std::vector<int64_t>{});
          } else {
            EXPECT_TRUE(duplicates.empty());
            ExpectSameEntries(kept.BTree(0).KeyRef(), Entries(kept, 0), Entries(deferred, 0));
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
  EXPECT_GT(swapped, 4) << "too few rows to swap";
}

// Updates and deletes while deferred leave the deferred indexes alone; the build reads the
// records as they are stored at the end.
TEST(BTreeSortedBuild, ChangesWhileDeferredAreBuiltAsStored) {
  TableFixture t(160);
  TVLMIndexDefs defs;
  AddEveryKind(defs, false);
  t.CreateIndexes(defs);
  t.Manager().DeferIndexes();
  std::vector<TVLMRecordID> ids;
  const std::vector<Row> rows = MakeRows(200, false, 7);
  for (const Row& row : rows) ids.push_back(t.Insert(t.Record(row.Id, row.Name, row.Grp)));
  for (size_t i = 0; i < ids.size(); i += 3) ASSERT_TRUE(t.Delete(ids[i]));
  for (size_t i = 1; i < ids.size(); i += 3) ASSERT_TRUE(t.Update(ids[i], t.Record(1000 + static_cast<int32_t>(i), "u", 2)));
  t.Manager().BuildDeferredIndexes(&t.Cursor);

  TableFixture inserted(160);
  inserted.CreateIndexes(defs);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i % 3 == 0) continue;
    if (i % 3 == 1)
      inserted.Insert(inserted.Record(1000 + static_cast<int32_t>(i), "u", 2));
    else
      inserted.Insert(inserted.Record(rows[i].Id, rows[i].Name, rows[i].Grp));
  }
  for (int32_t k = 0; k < kKinds; ++k) {
    SCOPED_TRACE("index " + std::to_string(k));
    t.BTree(k).CheckIntegrity(0);
    const std::vector<Entry> expected = Entries(inserted, k);
    const std::vector<Entry> got = Entries(t, k);
    // The records differ between the two tables (the deleted ones kept their places): the keys
    // are compared.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(t.BTree(k).KeyRef().CompareKeys(got[i].Key.data(), expected[i].Key.data()), 0) << i;
  }
  // Kept row by row again from here.
  t.Insert(t.Record(-50, "first", 0));
  EXPECT_EQ(t.Walk(0).size(), rows.size() - (rows.size() + 2) / 3 + 1);
  t.BTree(0).CheckIntegrity(0);
}

// While some indexes wait for their build, the others take each insert: a primary index, which
// is never deferred, and an index created while every index was deferred (after another was
// dropped, so that the count of indexes is the one they were deferred with). Each is walked
// before the build against the records sorted by Id.
TEST(BTreeSortedBuild, IndexesNotDeferredTakeEachInsert) {
  std::vector<int32_t> order(300);
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(test_support::ModelSeed(20261215)));
  auto insertRows = [&](TableFixture& T, size_t From, size_t To,
                        std::vector<std::pair<int32_t, uint64_t>>& Stored) {
    for (size_t i = From; i < To; ++i) {
      const TVLMRecordID id =
          T.Insert(T.Record(order[i], Names()[i % Names().size()], static_cast<int32_t>(i % 6)));
      Stored.emplace_back(order[i], KeyOf(id));
    }
  };
  auto byId = [](std::vector<std::pair<int32_t, uint64_t>> Stored) {
    std::sort(Stored.begin(), Stored.end());
    std::vector<uint64_t> ids;
    for (const auto& s : Stored) ids.push_back(s.second);
    return ids;
  };
  auto keys = [](const std::vector<TVLMRecordID>& Ids) {
    std::vector<uint64_t> keys;
    for (const TVLMRecordID& id : Ids) keys.push_back(KeyOf(id));
    return keys;
  };
  {
    SCOPED_TRACE("a primary index beside a deferred one");
    TableFixture t(160);
    TVLMIndexDefs defs;
    AddIndexDef(defs, "ById", {{"Id"}}, true);
    defs.GetIndexDef(0)->Primary = true;
    AddIndexDef(defs, "ByNameNoCase", {{"Name", false, true}});
    t.CreateIndexes(defs);
    t.Manager().DeferIndexes();
    ASSERT_FALSE(t.Manager().IsDeferred(t.IndexID(0)));
    ASSERT_TRUE(t.Manager().IsDeferred(t.IndexID(1)));
    std::vector<std::pair<int32_t, uint64_t>> stored;
    insertRows(t, 0, order.size(), stored);
    EXPECT_EQ(keys(t.Walk(0)), byId(stored));
    EXPECT_TRUE(t.Walk(1).empty());
    EXPECT_TRUE(t.Manager().BuildDeferredIndexes(&t.Cursor).empty());
    EXPECT_EQ(t.Walk(1).size(), order.size());
    t.BTree(0).CheckIntegrity(0);
    t.BTree(1).CheckIntegrity(0);
  }
  {
    SCOPED_TRACE("an index created after one was dropped, every index deferred");
    TableFixture t(160);
    TVLMIndexDefs defs;
    AddIndexDef(defs, "ByNameNoCase", {{"Name", false, true}});
    AddIndexDef(defs, "ByGrp", {{"Grp"}});
    t.CreateIndexes(defs);
    t.Manager().DeferIndexes();
    std::vector<std::pair<int32_t, uint64_t>> stored;
    insertRows(t, 0, order.size() / 2, stored);
    t.Manager().DropIndex(0, t.IndexID(0));
    TVLMIndexDefs more;
    AddIndexDef(more, "ById", {{"Id"}}, true);
    t.Manager().CreateIndex(&t.Cursor, *more.GetIndexDef(0));
    ASSERT_EQ(t.Manager().IndexDefs().GetCount(), 2);
    insertRows(t, order.size() / 2, order.size(), stored);
    EXPECT_EQ(keys(t.Walk(1)), byId(stored));
    t.BTree(1).CheckIntegrity(0);
    EXPECT_TRUE(t.Walk(0).empty());
    EXPECT_TRUE(t.Manager().BuildDeferredIndexes(&t.Cursor).empty());
    EXPECT_EQ(t.Walk(0).size(), order.size());
    t.BTree(0).CheckIntegrity(0);
  }
}

}  // namespace btree_sorted_build_test
