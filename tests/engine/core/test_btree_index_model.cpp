// Model-based test of the B-tree indexes of an in-memory table: random inserts, updates and
// deletes through the table's write paths, checked after every batch against a plain model
// sorted by the same rule (nulls first, collated text with or without case, descending columns).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>

#include "IndexTestSupport.h"
#include "engine/core/VLMRecordBitmap.h"
#include "platform/Collation.h"

namespace {

using index_test::AddIndexDef;
using index_test::Column;
using index_test::TableFixture;

// A model row whose empty fields stand for null columns, which the model orders before any value.
struct Row {
  std::optional<int32_t> Id;
  std::optional<std::string> Name;
  std::optional<int32_t> Grp;
};

// Reduces any comparison result to -1, 0 or 1, so callers can negate or compare results from the
// collation functions as plain signs.
int Sign(int v) {
  return (v > 0) - (v < 0);
}

// Nulls sort first and two nulls are equal, so (null, 5) gives -1 and (5, null) gives 1; only two
// values reach the supplied comparison.
template <class T, class F>
int CompareOptional(const std::optional<T>& a, const std::optional<T>& b, F compare) {
  if (!a && !b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  return Sign(compare(*a, *b));
}

int CompareInt(const std::optional<int32_t>& a, const std::optional<int32_t>& b) {
  return CompareOptional(a, b, [](int32_t x, int32_t y) { return (x > y) - (x < y); });
}

// With ignoreCase set, texts go through AnsiCompareText, the function the key tests pair with
// case-insensitive parts; otherwise they go through AnsiCompareStr, which keeps case.
int CompareText(const std::optional<std::string>& a, const std::optional<std::string>& b,
                bool ignoreCase) {
  return CompareOptional(a, b, [ignoreCase](const std::string& x, const std::string& y) {
    return ignoreCase ? AnsiCompareText(x, y) : AnsiCompareStr(x, y);
  });
}

// The three indexes of the table, as the model orders them.
int CompareBy(int32_t index, const Row& a, const Row& b) {
  switch (index) {
    case 0:
      return CompareInt(a.Id, b.Id);
    case 1:
      return CompareText(a.Name, b.Name, true);
    // The third index orders by Grp ascending, then by Name case-kept and negated for the
    // descending column; the negation also moves null names after every value within a group.
    default: {
      const int grp = CompareInt(a.Grp, b.Grp);
      if (grp != 0) return grp;
      return -CompareText(a.Name, b.Name, false);
    }
  }
}

// Packs the page number above a 16-bit item number so a record ID can key std::map, e.g. page 3,
// item 5 gives 0x30005; keys stay distinct while item numbers are below 65536.
uint64_t Key(const TVLMRecordID& id) {
  return (uint64_t{id.PageNo} << 16) | id.PageItemNo;
}

TEST(BTreeIndexModel, WalksAndRecordNumbersFollowTheModel) {
  const uint32_t seed = test_support::ModelSeed(20261210);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Draws a value in 0..n-1 by taking the generator's output modulo n.
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };

  TableFixture t(160);
  TVLMIndexDefs defs;
  AddIndexDef(defs, "ById", {{"Id"}});
  AddIndexDef(defs, "ByName", {{"Name", false, true}});
  AddIndexDef(defs, "ByGrpNameDesc", {{"Grp"}, {"Name", true, false}});
  t.CreateIndexes(defs);

  // The names collide under case-insensitive comparison and also include high bytes and
  // punctuation, so equal and near-equal keys meet in the text indexes.
  const std::vector<std::string> names = {"abc",
                                          "Abc",
                                          "ABC",
                                          "\xE1"
                                          "bc",
                                          "\xC1"
                                          "bc",
                                          "abd",
                                          "ecole",
                                          "\xE9"
                                          "cole",
                                          "Ecole",
                                          "zoo",
                                          "Zo\xEB",
                                          "a-b",
                                          "ab"};
  // About 1 in 8 rows has a null Id, 1 in 6 a null Name and 1 in 5 a null Grp; Id ranges over
  // -10..49 and Grp over 0..3.
  auto randomRow = [&] {
    Row row;
    if (pick(8) != 0) row.Id = pick(60) - 10;
    if (pick(6) != 0)
      row.Name = names[static_cast<size_t>(pick(static_cast<int32_t>(names.size())))];
    if (pick(5) != 0) row.Grp = pick(4);
    return row;
  };
  // Maps Key(record ID) to the ID and the row last written for that record.
  std::map<uint64_t, std::pair<TVLMRecordID, Row>> model;

  auto check = [&](int32_t batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    std::vector<uint8_t> buffer(static_cast<size_t>(t.Table->GetRecordBufferSize()));
    for (int32_t index = 0; index < 3; ++index) {
      SCOPED_TRACE("index " + std::to_string(index));
      TVLMBTreeIndex& tree = t.BTree(index);
      tree.CheckIntegrity(0);
      const std::vector<TVLMRecordID> walk = t.Walk(index);
      // Each index must hold exactly one entry per live record, no more and no fewer.
      ASSERT_EQ(walk.size(), model.size());
      ASSERT_EQ(t.Walk(index, true), walk);
      std::set<uint64_t> seen;
      for (size_t i = 0; i < walk.size(); ++i) {
        const auto it = model.find(Key(walk[i]));
        ASSERT_NE(it, model.end());
        ASSERT_TRUE(seen.insert(Key(walk[i])).second);
        if (i > 0) {
          const Row& prev = model.at(Key(walk[i - 1])).second;
          // Only non-decreasing order is checked, because records with equal keys may sit in
          // either order in the index.
          ASSERT_LE(CompareBy(index, prev, it->second.second), 0) << "at " << i;
        }
        const Row& row = it->second.second;
        // The row rebuilt from the model is passed as the record buffer, so the lookup can locate
        // the entry by its key.
        std::vector<uint8_t> record = t.Record(row.Id, row.Name, row.Grp);
        // Record numbers are 1-based positions in the walk, checked in both directions.
        ASSERT_EQ(tree.GetRecNoByRecordID(0, walk[i], record.data(), nullptr),
                  static_cast<int64_t>(i + 1));
        ASSERT_EQ(tree.GetRecordIDByRecNo(0, static_cast<int64_t>(i + 1), nullptr), walk[i]);
      }
      // A bitmap of about half the records: numbers among the visible ones.
      TVLMRecordBitmap bitmap(t.Table.get());
      std::set<uint64_t> visible;
      for (const auto& [key, entry] : model) {
        if (pick(2) == 0) {
          bitmap.ShowRecord(entry.first);
          visible.insert(key);
        }
      }
      // With the bitmap active, a record's number is its rank among the visible records only; e.g.
      // visible records at walk positions 2 and 5 get numbers 1 and 2.
      bitmap.SetActive(true);
      int64_t number = 0;
      for (const TVLMRecordID& id : walk) {
        if (visible.count(Key(id)) == 0) continue;
        ++number;
        const Row& row = model.at(Key(id)).second;
        std::vector<uint8_t> record = t.Record(row.Id, row.Name, row.Grp);
        ASSERT_EQ(tree.GetRecNoByRecordID(0, id, record.data(), &bitmap), number);
        ASSERT_EQ(tree.GetRecordIDByRecNo(0, number, &bitmap), id);
      }
    }
  };

  for (int32_t batch = 0; batch < 25; ++batch) {
    for (int32_t op = 0; op < 16; ++op) {
      // An empty model forces an insert, because updates and deletes need an existing record;
      // otherwise kinds 0 to 5 insert (60%), 6 to 8 update (30%) and 9 deletes (10%).
      const int32_t kind = model.empty() ? 0 : pick(10);
      if (kind < 6) {
        const Row row = randomRow();
        const TVLMRecordID id = t.Insert(t.Record(row.Id, row.Name, row.Grp));
        model[Key(id)] = {id, row};
      } else {
        auto it = model.begin();
        // Advances by a random count to pick a record uniformly from the model.
        std::advance(it, pick(static_cast<int32_t>(model.size())));
        const TVLMRecordID id = it->second.first;
        if (kind < 9) {
          const Row row = randomRow();
          ASSERT_TRUE(t.Update(id, t.Record(row.Id, row.Name, row.Grp)));
          it->second.second = row;
        } else {
          // The cursor's buffer holds other values: the entries go by the stored record.
          t.Buffer = t.Record(12345, "stale", 7);
          ASSERT_TRUE(t.Delete(id));
          model.erase(it);
        }
      }
    }
    check(batch);
    // An ASSERT inside the check lambda returns only from the lambda, so the test must stop here
    // explicitly.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
