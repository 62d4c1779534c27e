// Model-based test of the positions a B-tree index remembers: paused scans over three indexes of
// an in-memory table with small pages (deep trees, frequent splits and merges), stepped now and
// then while records are inserted, updated and deleted between their steps: the record a scan
// stands on, its neighbours, records a scan just stepped from, keys next to a scan's key. Every
// step is checked three ways: against a fresh index object over the same pages (which has
// remembered nothing, so it searches from the root), against a walk of the leaf pages, and the
// walk against the model. A unique-key check followed by its insert, by the insert of another
// key, or by a change in between must all insert where the full search would. Seed printed;
// SOWBROOK_TEST_SEED repeats a run.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "IndexTestSupport.h"
#include "platform/Collation.h"

namespace {

using index_test::AddIndexDef;
using index_test::TableFixture;

struct Row {
  int32_t Id = 0;
  std::optional<std::string> Name;
  std::optional<int32_t> Grp;
};

uint64_t Key(const TVLMRecordID& id) {
  return (uint64_t{id.PageNo} << 16) | id.PageItemNo;
}

bool Same(const TVLMRecordID& a, const TVLMRecordID& b) {
  return a.PageNo == b.PageNo && a.PageItemNo == b.PageItemNo;
}

// The leftmost leaf of an index's tree, reached along the first child of every inner page (-1:
// no tree).
int32_t FirstLeafPageNo(TVLMBTreeIndex& index, TVLMBTreePageSource& pages) {
  int32_t pageNo = index.RootPageNo();
  for (int32_t depth = 0; pageNo != -1 && depth < kVLMKeyPathMaxItems; ++depth) {
    TVLMBTreePagePtr page = pages.GetIndexPage(0, pageNo);
    if (page->IsLeaf()) break;
    pageNo = page->NodeController().ChildPageNo(0);
  }
  return pageNo;
}

// The records of an index in the order of its leaves, read page by page from the first leaf
// along the right links: what the tree holds, read without the index object.
std::vector<TVLMRecordID> LeafWalk(TableFixture& t, int32_t position) {
  TVLMBTreeIndex& index = t.BTree(position);
  TVLMBTreePageSource pages(*t.Table->GetPageManager(), index.KeyRef());
  std::vector<TVLMRecordID> ids;
  int32_t pageNo = FirstLeafPageNo(index, pages);
  for (int32_t guard = 0; pageNo != -1 && guard < 100000; ++guard) {
    TVLMBTreePagePtr leaf = pages.GetIndexPage(0, pageNo);
    for (int32_t i = 0; i < leaf->EntryCount(); ++i)
      ids.push_back(TVLMBTreeIndex::DecodeReference(leaf->GetPReference(i)));
    pageNo = leaf->RightPageNo();
  }
  return ids;
}

// The last record of every leaf but the rightmost one, in leaf order.
std::vector<TVLMRecordID> InnerLeafEnds(TableFixture& t, int32_t position) {
  TVLMBTreeIndex& index = t.BTree(position);
  TVLMBTreePageSource pages(*t.Table->GetPageManager(), index.KeyRef());
  std::vector<TVLMRecordID> ends;
  int32_t pageNo = FirstLeafPageNo(index, pages);
  for (int32_t guard = 0; pageNo != -1 && guard < 100000; ++guard) {
    TVLMBTreePagePtr leaf = pages.GetIndexPage(0, pageNo);
    pageNo = leaf->RightPageNo();
    if (pageNo != -1 && leaf->EntryCount() > 0)
      ends.push_back(TVLMBTreeIndex::DecodeReference(leaf->GetPReference(leaf->EntryCount() - 1)));
  }
  return ends;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The model's order of each index, for the walk (ties in any order).
int CompareBy(int32_t index, const Row& a, const Row& b) {
  auto text = [](const std::optional<std::string>& x, const std::optional<std::string>& y,
                 bool ignoreCase) {
    if (!x || !y) return (x ? 1 : 0) - (y ? 1 : 0);
    return Sign(ignoreCase ? AnsiCompareText(*x, *y) : AnsiCompareStr(*x, *y));
  };
  switch (index) {
    case 0:
      return Sign(a.Id - b.Id);
    case 1:
      return text(a.Name, b.Name, true);
    default: {
      if (a.Grp != b.Grp) {
        if (!a.Grp || !b.Grp) return (a.Grp ? 1 : 0) - (b.Grp ? 1 : 0);
        return Sign(*a.Grp - *b.Grp);
      }
      return -text(a.Name, b.Name, false);
    }
  }
}

// A scan stopped on a record of one index, stepped now and then.
struct TPausedScan {
  int32_t Index = 0;
  TVLMRecordID On{0, 0};
  bool Forward = true;
  bool Placed = false;
};

class TWorld {
 public:
  explicit TWorld(uint32_t seed) : FRandom(seed), T(256) {
    TVLMIndexDefs defs;
    AddIndexDef(defs, "ById", {{"Id"}}, true);
    AddIndexDef(defs, "ByName", {{"Name", false, true}});
    AddIndexDef(defs, "ByGrpNameDesc", {{"Grp"}, {"Name", true, false}});
    T.CreateIndexes(defs);
    FNames = {"abc", "Abc", "ABC", "\xE1" "bc", "abd", "ecole", "\xE9" "cole", "Ecole",
              "zoo", "Zo\xEB", "a-b", "ab", "m", "mm", "mmm"};
  }

  int32_t Pick(int32_t n) { return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(n)); }

  Row RandomRow() {
    Row row;
    do {
      row.Id = Pick(4000) - 500;
    } while (FIds.count(row.Id) != 0);
    if (Pick(7) != 0) row.Name = FNames[static_cast<size_t>(Pick(static_cast<int32_t>(FNames.size())))];
    if (Pick(5) != 0) row.Grp = Pick(4);
    return row;
  }
  std::vector<uint8_t> RecordOf(const Row& row) { return T.Record(row.Id, row.Name, row.Grp); }

  void Insert(const Row& row) {
    const TVLMRecordID id = T.Insert(RecordOf(row));
    Model[Key(id)] = {id, row};
    FIds.insert(row.Id);
  }
  void Delete(const TVLMRecordID& id) {
    const auto it = Model.find(Key(id));
    ASSERT_NE(it, Model.end());
    // The cursor's buffer holds other values: the entries go by the stored record.
    T.Buffer = T.Record(99999, "stale", 7);
    ASSERT_TRUE(T.Delete(id));
    FIds.erase(it->second.second.Id);
    Model.erase(it);
  }
  void Update(const TVLMRecordID& id, const Row& row) {
    auto it = Model.find(Key(id));
    ASSERT_NE(it, Model.end());
    ASSERT_TRUE(T.Update(id, RecordOf(row)));
    FIds.erase(it->second.second.Id);
    FIds.insert(row.Id);
    it->second.second = row;
  }
  TVLMRecordID AnyRecord() {
    auto it = Model.begin();
    std::advance(it, Pick(static_cast<int32_t>(Model.size())));
    return it->second.first;
  }

  // Steps the scan once through the index manager (which reads the current record first) and
  // checks the answer against a fresh index object and against the leaf walk.
  void Step(TPausedScan& scan) {
    TVLMNavigationInfo info;
    info.IndexID = T.IndexID(scan.Index);
    info.GetRecordMode = scan.Forward ? grmNext : grmPrior;
    info.RecordID = scan.On;
    info.FirstPosition = !scan.Placed && scan.Forward;
    info.LastPosition = !scan.Placed && !scan.Forward;
    std::vector<uint8_t> buffer(static_cast<size_t>(T.Table->GetRecordBufferSize()), 0);
    info.RecordBuffer = buffer.data();
    TVLMNavigationInfo expected = info;
    std::vector<uint8_t> expectedBuffer = buffer;
    expected.RecordBuffer = expectedBuffer.data();

    // The full search: a new index object over the same tree, after the same read of the
    // current record.
    {
      TVLMBTreeIndex fresh(&T.Manager());
      fresh.OpenIndex(*T.Manager().IndexDefs().GetDef(scan.Index));
      if (!expected.FirstPosition && !expected.LastPosition) {
        TVLMNavigationInfo current = expected;
        current.GetRecordMode = grmCurrent;
        T.Table->RecordManager()->GetRecordBuffer(current);
        if (current.GetRecordResult == grrOK) fresh.GetRecordBuffer(0, expected);
      } else {
        fresh.GetRecordBuffer(0, expected);
      }
    }
    T.Manager().GetRecordBuffer(0, info);

    ASSERT_EQ(info.GetRecordResult, expected.GetRecordResult) << "step of index " << scan.Index;
    ASSERT_EQ(info.FirstPosition, expected.FirstPosition);
    ASSERT_EQ(info.LastPosition, expected.LastPosition);
    if (info.GetRecordResult == grrOK) {
      ASSERT_TRUE(Same(info.RecordID, expected.RecordID)) << "step of index " << scan.Index;
      ASSERT_EQ(buffer, expectedBuffer) << "the record read";
    }

    // The leaf walk says the same.
    const std::vector<TVLMRecordID> walk = LeafWalk(T, scan.Index);
    std::optional<size_t> at;
    for (size_t i = 0; i < walk.size(); ++i)
      if (Same(walk[i], scan.On)) at = i;
    if (!scan.Placed) {
      if (walk.empty()) {
        ASSERT_NE(info.GetRecordResult, grrOK);
      } else {
        ASSERT_TRUE(Same(info.RecordID, scan.Forward ? walk.front() : walk.back()));
      }
    } else if (!at) {
      ASSERT_EQ(info.GetRecordResult, grrError) << "a scan on a record that is gone";
    } else if (scan.Forward ? *at + 1 == walk.size() : *at == 0) {
      ASSERT_EQ(info.GetRecordResult, scan.Forward ? grrEOF : grrBOF);
    } else {
      ASSERT_EQ(info.GetRecordResult, grrOK);
      ASSERT_TRUE(Same(info.RecordID, walk[scan.Forward ? *at + 1 : *at - 1]));
    }

    ++Steps;
    if (info.GetRecordResult == grrOK) {
      scan.On = info.RecordID;
      scan.Placed = true;
    } else {
      // At an end or on a record that is gone: the scan starts again from an edge.
      scan.Placed = false;
      scan.Forward = Pick(2) == 0;
    }
  }

  // The record number the index gives a record is its place in the leaf walk.
  void CheckRecNo(int32_t index, const TVLMRecordID& id) {
    const auto it = Model.find(Key(id));
    if (it == Model.end()) return;
    const std::vector<TVLMRecordID> walk = LeafWalk(T, index);
    int64_t expected = -1;
    for (size_t i = 0; i < walk.size(); ++i)
      if (Same(walk[i], id)) expected = static_cast<int64_t>(i) + 1;
    const std::vector<uint8_t> record = RecordOf(it->second.second);
    ASSERT_EQ(T.BTree(index).GetRecNoByRecordID(0, id, record.data(), nullptr), expected);
  }

  // The trees are sound and hold what the model holds, in its order.
  void Check() {
    for (int32_t index = 0; index < 3; ++index) {
      SCOPED_TRACE("index " + std::to_string(index));
      T.BTree(index).CheckIntegrity(0);
      const std::vector<TVLMRecordID> walk = LeafWalk(T, index);
      ASSERT_EQ(walk.size(), Model.size());
      std::set<uint64_t> seen;
      for (size_t i = 0; i < walk.size(); ++i) {
        const auto it = Model.find(Key(walk[i]));
        ASSERT_NE(it, Model.end());
        ASSERT_TRUE(seen.insert(Key(walk[i])).second);
        if (i > 0) {
          ASSERT_LE(CompareBy(index, Model.at(Key(walk[i - 1])).second, it->second.second), 0)
              << "out of order at " << i;
        }
      }
    }
  }

  // A unique-key check of a new record followed by its insert; between the two, sometimes an
  // insert of another record, and sometimes the record inserted is another one.
  void CheckThenInsert() {
    const Row row = RandomRow();
    ASSERT_TRUE(T.BTree(0).CanInsertRecord(0, RecordOf(row).data()));
    // A key that is there is refused.
    if (!Model.empty()) {
      const Row& existing = Model.at(Key(AnyRecord())).second;
      ASSERT_FALSE(T.BTree(0).CanInsertRecord(0, RecordOf(existing).data()));
      ASSERT_TRUE(T.BTree(0).CanInsertRecord(0, RecordOf(row).data()));
    }
    switch (Pick(4)) {
      case 0:
        Insert(row);
        break;
      case 3:
        // The tree changes by a delete between the check and the insert.
        if (!Model.empty()) Delete(AnyRecord());
        Insert(row);
        break;
      case 1: {
        Row other = RandomRow();
        while (other.Id == row.Id) other = RandomRow();
        Insert(other);
        if (FIds.count(row.Id) == 0) Insert(row);
        break;
      }
      default: {
        Row other = RandomRow();
        while (other.Id == row.Id) other = RandomRow();
        Insert(other);
        break;
      }
    }
  }

  // A row of the given Id with a random name and group.
  Row RowWithId(int32_t id) {
    Row row = RandomRow();
    row.Id = id;
    return row;
  }
  // Insert's record and keys as a write inside a transaction leaves them: stored, the session's
  // pages not applied (a table's insert applies them, which moves the cache's outside-change
  // stamp and so ends what the indexes remember).
  void InsertUnapplied(const Row& row) {
    T.Buffer = RecordOf(row);
    TVLMRecordID id{0, 0};
    ASSERT_TRUE(T.Table->RecordManager()->AddRecord(T.Buffer.data(), id, 0));
    T.Cursor.FCurrentRecordBuffer = T.Buffer.data();
    T.Cursor.FCurrentRecordID = id;
    T.Manager().InsertRecord(&T.Cursor);
    Model[Key(id)] = {id, row};
    FIds.insert(row.Id);
  }
  bool HasId(int32_t id) const { return FIds.count(id) != 0; }
  int32_t MaxId() const { return FIds.empty() ? 0 : *FIds.rbegin(); }
  TVLMRecordID RecordOfId(int32_t id) const {
    for (const auto& [key, entry] : Model)
      if (entry.second.Id == id) return entry.first;
    return {0, 0};
  }

  // The unique check of the Id index answers as a new index object over the same tree (which
  // searches from the root) and as the model; the answer.
  bool CheckUnique(const Row& row) {
    const std::vector<uint8_t> record = RecordOf(row);
    TVLMBTreeIndex fresh(&T.Manager());
    fresh.OpenIndex(*T.Manager().IndexDefs().GetDef(0));
    const bool full = fresh.CanInsertRecord(0, record.data());
    const bool answer = T.BTree(0).CanInsertRecord(0, record.data());
    EXPECT_EQ(answer, full) << "Id " << row.Id;
    EXPECT_EQ(answer, !HasId(row.Id)) << "Id " << row.Id;
    return answer;
  }

  std::map<uint64_t, std::pair<TVLMRecordID, Row>> Model;
  std::vector<TPausedScan> Scans;
  int32_t Steps = 0;

 private:
  std::mt19937 FRandom;

 public:
  TableFixture T;

 private:
  std::vector<std::string> FNames;
  std::set<int32_t> FIds;
};

TEST(BTreePositionsModel, StepsFromRememberedPositionsAnswerAsTheFullSearchUnderEdits) {
  const uint32_t seed = test_support::ModelSeed(20261211);
  SCOPED_TRACE("seed " + std::to_string(seed));
  TWorld w(seed);
  for (int32_t i = 0; i < 120; ++i) w.Insert(w.RandomRow());
  for (int32_t i = 0; i < 6; ++i) w.Scans.push_back({i % 3, {0, 0}, i % 2 == 0, false});

  for (int32_t batch = 0; batch < 60; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    for (int32_t op = 0; op < 40; ++op) {
      TPausedScan& scan = w.Scans[static_cast<size_t>(w.Pick(static_cast<int32_t>(w.Scans.size())))];
      const int32_t kind = w.Pick(20);
      if (kind < 8 || w.Model.empty()) {
        // Several steps in a row, as a scan runs, then a pause.
        const int32_t steps = 1 + w.Pick(6);
        for (int32_t s = 0; s < steps; ++s) {
          w.Step(scan);
          if (testing::Test::HasFatalFailure()) return;
        }
      } else if (kind < 11) {
        // A burst of inserts: splits under the paused scans.
        const int32_t count = 1 + w.Pick(12);
        for (int32_t n = 0; n < count; ++n) w.Insert(w.RandomRow());
      } else if (kind < 13 && scan.Placed && w.Model.count(Key(scan.On)) != 0) {
        // The record the scan stands on goes, or one next to it in its index.
        const std::vector<TVLMRecordID> walk = LeafWalk(w.T, scan.Index);
        size_t at = 0;
        while (at < walk.size() && !Same(walk[at], scan.On)) ++at;
        const int32_t offset = w.Pick(5) - 2;
        const auto target = static_cast<int64_t>(at) + offset;
        if (target >= 0 && target < static_cast<int64_t>(walk.size()))
          w.Delete(walk[static_cast<size_t>(target)]);
      } else if (kind < 14 && scan.Placed && w.Model.count(Key(scan.On)) != 0) {
        // The scan steps on; the record it stepped from is looked up, or goes.
        const TVLMRecordID from = scan.On;
        w.Step(scan);
        if (testing::Test::HasFatalFailure()) return;
        if (w.Pick(2) == 0) {
          w.CheckRecNo(scan.Index, from);
          if (scan.Placed) w.CheckRecNo(scan.Index, scan.On);
          w.Step(scan);
        } else if (w.Model.count(Key(from)) != 0) {
          w.Delete(from);
        }
      } else if (kind < 16) {
        // A burst of deletes: merges under the paused scans.
        const int32_t count = 1 + w.Pick(10);
        for (int32_t n = 0; n < count && !w.Model.empty(); ++n) w.Delete(w.AnyRecord());
      } else if (kind < 18) {
        // A key changes: the scan's own record, or any.
        const TVLMRecordID id =
            scan.Placed && w.Model.count(Key(scan.On)) != 0 && w.Pick(2) == 0 ? scan.On
                                                                                : w.AnyRecord();
        w.Update(id, w.RandomRow());
      } else {
        w.CheckThenInsert();
      }
      if (testing::Test::HasFatalFailure()) return;
    }
    w.Check();
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(w.Steps, 1000);
}

// Ascending keys, as an autoincrement Id gives them, checked and inserted one after another
// (the check of a key above the last one appended answers without a search), mixed with what
// breaks the run: a duplicate of the last key or of another, a key in a gap below, a check of one
// key followed by the insert of another, deletes of the largest key or any, key changes, splits
// and merges of the small pages. Every unique check is compared with a new index object's full
// search and with the model; the trees are checked and walked against the model after each batch.
TEST(BTreePositionsModel, ChecksAboveTheLastAppendedKeyAnswerAsTheFullSearch) {
  const uint32_t seed = test_support::ModelSeed(20261213);
  SCOPED_TRACE("seed " + std::to_string(seed));
  TWorld w(seed);
  int32_t appended = 0;
  for (int32_t batch = 0; batch < 40; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    for (int32_t op = 0; op < 60; ++op) {
      const int32_t kind = w.Model.empty() ? 0 : w.Pick(40);
      const int32_t max = w.MaxId();
      if (kind < 24) {
        // The next key of the run, sometimes past a gap.
        const Row row = w.RowWithId(max + 1 + w.Pick(3));
        if (w.CheckUnique(row)) w.InsertUnapplied(row);
        ++appended;
      } else if (kind < 27) {
        // The last key again, and another key that is there: refused.
        w.CheckUnique(w.RowWithId(max));
        w.CheckUnique(w.RowWithId(w.Model.at(Key(w.AnyRecord())).second.Id));
      } else if (kind < 29) {
        // A key in a gap below the largest.
        const int32_t id = max - 1 - w.Pick(40);
        const Row row = w.RowWithId(id);
        if (w.CheckUnique(row)) w.InsertUnapplied(row);
      } else if (kind < 32) {
        // A key at the end of a leaf that is not the rightmost (every key above it in the leaves
        // to its right), then the next key of the run.
        const std::vector<TVLMRecordID> ends = InnerLeafEnds(w.T, 0);
        if (!ends.empty()) {
          const TVLMRecordID end = ends[static_cast<size_t>(w.Pick(static_cast<int32_t>(ends.size())))];
          const int32_t endId = w.Model.at(Key(end)).second.Id;
          // Room on that leaf (the run fills its pages): a key just below goes.
          for (int32_t id = endId - 1; id > endId - 4; --id)
            if (w.HasId(id)) {
              w.Delete(w.RecordOfId(id));
              break;
            }
          const Row row = w.RowWithId(endId + 1);
          if (w.CheckUnique(row)) w.InsertUnapplied(row);
          const Row next = w.RowWithId(w.MaxId() + 1);
          if (w.CheckUnique(next)) w.InsertUnapplied(next);
        }
      } else if (kind < 33) {
        // A key above the run checked, then another inserted in its place.
        w.CheckUnique(w.RowWithId(max + 1));
        const Row other = w.RowWithId(w.Pick(2) == 0 ? max + 2 : max - 1 - w.Pick(30));
        if (!w.HasId(other.Id)) w.InsertUnapplied(other);
      } else if (kind < 35) {
        // The largest key goes (then a key equal to it is new again), or any.
        w.Delete(w.Pick(2) == 0 ? w.RecordOfId(max) : w.AnyRecord());
      } else if (kind < 37) {
        // The largest key moves up, or down into a gap.
        const int32_t id = w.Pick(2) == 0 ? max + 3 : max - 1 - w.Pick(40);
        if (!w.HasId(id)) w.Update(w.RecordOfId(max), w.RowWithId(id));
      } else if (kind < 39) {
        // A burst of deletes from the top: merges along the rightmost leaves.
        for (int32_t n = 0; n < 1 + w.Pick(15) && !w.Model.empty(); ++n)
          w.Delete(w.RecordOfId(w.MaxId()));
      } else {
        w.CheckThenInsert();
      }
      if (testing::Test::HasFailure()) return;
    }
    w.Check();
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(appended, 800);
  EXPECT_GT(w.Model.size(), 300u);
}

}  // namespace
