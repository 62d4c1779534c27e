// The table search over real B-tree indexes: a memory table with a unique integer index, a
// case-insensitive text index and a two-column index (ascending integer, descending
// case-sensitive text), with nulls, filled and changed through the table's own insert, update
// and delete. Random condition lists, ranges, filters, DISTINCT, every scan variant, both
// directions and every cursor order must give exactly the records of a brute-force walk over a
// plain model, in the cursor's order. Seed: SOWBROOK_TEST_SEED.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "IndexTestSupport.h"
#include "SearchTestSupport.h"
#include "engine/core/VLMBTreeIndex.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/Collation.h"
#include "tests/support/StubExpression.h"
#include "tests/support/TestSeed.h"

namespace {

using index_test::AddIndexDef;
using index_test::TableFixture;
using search_test::Holds;

constexpr TVLMSearchCondition kOps[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};

// Windows-1252 texts that differ by case and accents only, and some that do not.
const std::vector<std::string> kNames = {"abc",       "Abc",   "ABC",  "\xE1"
                                                                       "bc",
                                         "\xC1"
                                         "bc",
                                         "abd",       "ecole", "\xE9"
                                                               "cole",
                                         "\xC9"
                                         "COLE",
                                         "zoo",       "Zo\xEB", "a-b", "ab", ""};

struct Row {
  std::optional<int32_t> Id;
  std::optional<std::string> Name;
  std::optional<int32_t> Grp;
};

int32_t CompareInt(const std::optional<int32_t>& a, const std::optional<int32_t>& b) {
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}
int32_t CompareName(const std::optional<std::string>& a, const std::optional<std::string>& b,
                    bool caseInsensitive) {
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  return caseInsensitive ? AnsiCompareText(*a, *b) : AnsiCompareStr(*a, *b);
}

// The order of index position `index` over `count` leading columns (0: all), as the model
// knows it: 0 = Id, 1 = Name ignoring case, 2 = Grp then Name descending with case.
int32_t ModelCompare(int32_t index, const Row& a, const Row& b, int32_t count) {
  switch (index) {
    case 0:
      return CompareInt(a.Id, b.Id);
    case 1:
      return CompareName(a.Name, b.Name, true);
    default: {
      const int32_t c = CompareInt(a.Grp, b.Grp);
      if (c != 0 || count == 1) return c;
      return -CompareName(a.Name, b.Name, false);
    }
  }
}

// A cursor of the tests: the abstract cursor's state plus the search state.
class Cursor : public TVLMCursor, public TVLMSearchCursorState {
 public:
  explicit Cursor(TVLMTableData& table)
      : FTable(table), Buffer(static_cast<size_t>(table.GetRecordBufferSize())) {
    FRecordBufferSize = table.GetRecordBufferSize();
    FKeyBufferSize = FRecordBufferSize;
    FCurrentRecordBuffer = Buffer.data();
    InternalFirst();
  }
  ~Cursor() override { FCurrentRecordBuffer = nullptr; }
  void UseBitmap() {
    Bitmap = std::make_unique<TVLMRecordBitmap>(&FTable);
    SearchState.RecordBitmap = Bitmap.get();
  }

  TVLMTableData& FTable;
  std::vector<uint8_t> Buffer;
  std::unique_ptr<TVLMRecordBitmap> Bitmap;
};

struct World;

// A conjunction of "integer field op constant" (a null field fails). With Lend set it lends each
// comparison on the first column of an index to the search as an index condition.
class Expression : public test_support::StubExpression {
 public:
  struct Term {
    int32_t Field;  // 0 Id or 2 Grp
    TVLMSearchCondition Op;
    int32_t Value;
  };
  Expression(World& world, std::vector<Term> terms, bool lend = false);

  bool GetResult() override;
  bool IsEmpty() override { return Terms.empty(); }
  void ExtractIndexScanConditions(const TVLMIndexDefs& defs,
                                  TVLMScanSearchConditionArray& conditions,
                                  TVLMExtractedConditions& extracted) override;
  void AddNode(TVLMExprNode* node) override {
    Terms.push_back(std::unique_ptr<Term>(reinterpret_cast<Term*>(node)));
  }
  static bool Passes(const std::vector<Term>& terms, const Row& row) {
    for (const Term& t : terms) {
      const std::optional<int32_t>& v = t.Field == 0 ? row.Id : row.Grp;
      if (!v || !Holds(t.Op, *v < t.Value ? -1 : (*v > t.Value ? 1 : 0))) return false;
    }
    return true;
  }

  World& FWorld;
  bool Lend;
  std::vector<std::unique_ptr<Term>> Terms;
};

uint64_t Key(const TVLMRecordID& id) { return (uint64_t{id.PageNo} << 16) | id.PageItemNo; }

// The table, its three indexes and the model of its records.
struct World {
  TableFixture T{256};
  std::mt19937& Rng;
  std::map<uint64_t, std::pair<TVLMRecordID, Row>> Model;
  std::vector<int32_t> IndexIDs;

  // With grpDescending the table has the one index ByGrpDesc (Grp descending) instead.
  explicit World(std::mt19937& rng, bool grpDescending = false) : Rng(rng) {
    TVLMIndexDefs defs;
    if (grpDescending) {
      AddIndexDef(defs, "ByGrpDesc", {{"Grp", true}});
      T.CreateIndexes(defs);
      IndexIDs.push_back(T.IndexID(0));
      return;
    }
    AddIndexDef(defs, "ById", {{"Id"}}, /*Unique=*/true);
    AddIndexDef(defs, "ByName", {{"Name", false, true}});
    AddIndexDef(defs, "ByGrpNameDesc", {{"Grp"}, {"Name", true, false}});
    T.CreateIndexes(defs);
    for (int32_t i = 0; i < 3; ++i) IndexIDs.push_back(T.IndexID(i));
  }

  int32_t Pick(int32_t n) { return static_cast<int32_t>(Rng() % static_cast<uint32_t>(n)); }
  std::optional<std::string> RandomName() {
    if (Pick(6) == 0) return std::nullopt;
    return kNames[static_cast<size_t>(Pick(static_cast<int32_t>(kNames.size())))];
  }
  std::optional<int32_t> RandomGrp() {
    if (Pick(5) == 0) return std::nullopt;
    return Pick(4);
  }
  // A free Id (the Id index is unique). The range widens once every Id in it is taken.
  int32_t FreeId() {
    std::set<int32_t> used;
    for (const auto& [_, entry] : Model)
      if (entry.second.Id) used.insert(*entry.second.Id);
    int32_t span = 80;
    while (used.size() >= static_cast<size_t>(span)) span *= 2;
    for (;;) {
      const int32_t id = Pick(span) - 10;
      if (used.count(id) == 0) return id;
    }
  }
  std::vector<uint8_t> RecordOf(const Row& row) { return T.Record(row.Id, row.Name, row.Grp); }
  Row RowOf(const uint8_t* buffer) {
    Row row;
    int32_t v = 0;
    if (!CheckNullFlag(0, buffer)) {
      std::memcpy(&v, buffer + T.Table->FieldDefs()->GetDef(0)->MemoryOffset, 4);
      row.Id = v;
    }
    if (!CheckNullFlag(1, buffer))
      row.Name = std::string(
          reinterpret_cast<const char*>(buffer + T.Table->FieldDefs()->GetDef(1)->MemoryOffset));
    if (!CheckNullFlag(2, buffer)) {
      std::memcpy(&v, buffer + T.Table->FieldDefs()->GetDef(2)->MemoryOffset, 4);
      row.Grp = v;
    }
    return row;
  }

  // Random inserts, updates and deletes through the table.
  void Change(int32_t steps) {
    for (int32_t s = 0; s < steps; ++s) {
      const int32_t kind = Model.empty() ? 0 : Pick(10);
      if (kind < 6) {
        const Row row{FreeId(), RandomName(), RandomGrp()};
        const TVLMRecordID id = T.Insert(RecordOf(row));
        Model[Key(id)] = {id, row};
        continue;
      }
      auto it = Model.begin();
      std::advance(it, Pick(static_cast<int32_t>(Model.size())));
      const TVLMRecordID id = it->second.first;
      if (kind < 9) {
        Row row = it->second.second;
        if (Pick(3) == 0) row.Id = FreeId();
        row.Name = RandomName();
        row.Grp = RandomGrp();
        ASSERT_TRUE(T.Update(id, RecordOf(row)));
        it->second.second = row;
      } else {
        ASSERT_TRUE(T.Delete(id));
        Model.erase(it);
      }
    }
  }

  // The records in the order of a cursor on index position `index` (-1: record-ID order). Ties
  // of a non-unique key stay in the order the tree holds them; the walk must be the model's
  // records sorted by the model's key order.
  std::vector<TVLMRecordID> Order(int32_t index) {
    std::vector<TVLMRecordID> ids;
    if (index == -1) {
      for (const auto& [_, entry] : Model) ids.push_back(entry.first);
      return ids;
    }
    ids = T.Walk(index);
    EXPECT_EQ(ids.size(), Model.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(Model.count(Key(ids[i])), 1u);
      if (i > 0 && Model.count(Key(ids[i])) && Model.count(Key(ids[i - 1]))) {
        EXPECT_LE(ModelCompare(index, RowAt(ids[i - 1]), RowAt(ids[i]), 0), 0) << "at " << i;
      }
    }
    return ids;
  }
  const Row& RowAt(const TVLMRecordID& id) { return Model.at(Key(id)).second; }
  int32_t PositionOf(int32_t indexID) {
    for (int32_t i = 0; i < 3; ++i)
      if (IndexIDs[static_cast<size_t>(i)] == indexID) return i;
    return -1;
  }
  // A random key row: only the columns that matter are set.
  Row RandomKey() { return Row{Pick(80) - 10, RandomName(), RandomGrp()}; }
};

Expression::Expression(World& world, std::vector<Term> terms, bool lend)
    : FWorld(world), Lend(lend) {
  for (const Term& t : terms) Terms.push_back(std::make_unique<Term>(t));
}

bool Expression::GetResult() {
  std::vector<Term> terms;
  for (const auto& t : Terms) terms.push_back(*t);
  return Passes(terms, FWorld.RowOf(FBuffer));
}

void Expression::ExtractIndexScanConditions(const TVLMIndexDefs& defs,
                                            TVLMScanSearchConditionArray& conditions,
                                            TVLMExtractedConditions& extracted) {
  if (!Lend) return;
  search_test::LendLeadingColumnTerms(this, Terms, *FWorld.T.Table->FieldDefs(), defs, conditions,
                                      extracted, [&](const Term& t) {
                                        Row key;
                                        (t.Field == 0 ? key.Id : key.Grp) = t.Value;
                                        return FWorld.RecordOf(key);
                                      });
}

// A search condition on an index with a key record owned by the test.
struct OwnedCondition {
  Row KeyRow;
  std::vector<uint8_t> Key;
  TVLMScanSearchCondition Condition;
  int32_t Position;
  OwnedCondition(World& w, int32_t position, TVLMSearchCondition op, const Row& key,
                 int32_t count)
      : KeyRow(key), Key(w.RecordOf(key)), Position(position) {
    Condition.SearchCondition = op;
    Condition.FieldCount = count;
    Condition.IndexID = w.IndexIDs[static_cast<size_t>(position)];
    Condition.KeyRecordBuffer = Key.data();
  }
  bool Holds(const Row& row) const {
    return search_test::Holds(Condition.SearchCondition,
                              ModelCompare(Position, row, KeyRow, Condition.FieldCount));
  }
};

// The record filter of the tests: Grp null or different from *data.
bool GrpDiffers(const uint8_t* record, void* data) {
  const int32_t* offsetAndValue = static_cast<const int32_t*>(data);
  if (CheckNullFlag(2, record)) return true;
  int32_t v = 0;
  std::memcpy(&v, record + offsetAndValue[0], 4);
  return v != offsetAndValue[1];
}

std::vector<uint64_t> Keys(const std::vector<TVLMRecordID>& ids) {
  std::vector<uint64_t> out;
  for (const auto& id : ids) out.push_back(Key(id));
  return out;
}
std::vector<uint64_t> BitmapKeys(const TVLMRecordBitmap& bitmap) {
  std::vector<uint64_t> out;
  for (int64_t i = 1; i <= bitmap.GetRecordCount(); ++i)
    out.push_back(Key(bitmap.GetRecordIDByRecNo(i)));
  return out;
}

TEST(SearchBTree, EveryScanVariantMatchesABruteForceWalk) {
  const uint32_t seed = test_support::ModelSeed(20261210);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  World w(rng);
  int64_t variantsRun[4] = {0, 0, 0, 0};
  // Twenty trials grow the table to some sixty records; more only make the test slower.
  for (int32_t trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    w.Change(trial < 10 ? 8 : 3);
    if (HasFatalFailure()) return;
    const int32_t fieldCounts[3] = {1, 1, 2};
    std::vector<std::unique_ptr<OwnedCondition>> owned;
    TVLMScanSearchConditionArray list;
    for (int32_t i = w.Pick(4); i > 0; --i) {
      const int32_t position = w.Pick(3);
      owned.push_back(std::make_unique<OwnedCondition>(
          w, position, kOps[w.Pick(5)], w.RandomKey(), 1 + w.Pick(fieldCounts[position])));
      list.AddCondition(owned.back()->Condition);
    }
    std::vector<Expression::Term> terms;
    for (int32_t k = w.Pick(3); k > 0; --k)
      terms.push_back({w.Pick(2) * 2, kOps[w.Pick(5)], w.Pick(2) == 0 ? w.Pick(4) : w.Pick(70)});
    Expression expression(w, terms);
    const bool useExpression = w.Pick(2) == 0;
    if (useExpression) list.AddExpression(&expression);
    int32_t filterData[2] = {w.T.Table->FieldDefs()->GetDef(2)->MemoryOffset, w.Pick(4)};
    const bool useFilter = w.Pick(3) == 0;
    const TVLMTableData::TRecordFilterFunction filter = useFilter ? &GrpDiffers : nullptr;
    auto passes = [&](const TVLMRecordID& id) {
      const Row& row = w.RowAt(id);
      for (const auto& c : owned)
        if (!c->Holds(row)) return false;
      if (useExpression && !Expression::Passes(terms, row)) return false;
      const std::vector<uint8_t> record = w.RecordOf(row);
      return !useFilter || GrpDiffers(record.data(), filterData);
    };

    bool noRecords = false;
    w.T.Table->OptimizeSearchConditions(list, noRecords);
    if (noRecords) {
      for (const auto& [_, e] : w.Model) ASSERT_FALSE(passes(e.first)) << "not a contradiction";
      continue;
    }
    for (int32_t cursorPosition : {-1, 0, 1, 2}) {
      const int32_t cursorIndex =
          cursorPosition == -1 ? -1 : w.IndexIDs[static_cast<size_t>(cursorPosition)];
      const std::vector<TVLMRecordID> order = w.Order(cursorPosition);
      std::vector<TVLMRecordID> expected;
      for (const auto& id : order)
        if (passes(id)) expected.push_back(id);
      const auto choices = search_test::ScanConditionChoices(list);
      for (auto [first, second] : choices) {
        for (bool forward : {true, false}) {
          int32_t s = first;
          int32_t e = second;
          if (second != -1) {
            const int32_t c = w.T.Table->OpenSearchIndex(list[first].IndexID)
                                  ->CompareConditions(list[first], list[second]);
            const int32_t low = c < 0 ? first : second;
            const int32_t high = c < 0 ? second : first;
            s = forward ? low : high;
            e = forward ? high : low;
          }
          SCOPED_TRACE("cursor index " + std::to_string(cursorPosition) + " start " +
                       std::to_string(s) + " end " + std::to_string(e) +
                       (forward ? " forward" : " backward"));
          ++variantsRun[s == -1                          ? 0
                        : cursorIndex == -1              ? 2
                        : list[s].IndexID == cursorIndex ? 1
                                                         : 3];
          TVLMTableData& t = *w.T.Table;
          if (forward) {
            TVLMRecordBitmap bitmap(&t);
            TVLMRecordID found{0, 0};
            EXPECT_FALSE(t.FindRecordByScan(0, list, s, e, cursorIndex, filter, filterData, {0, 0},
                                            true, true, &found, &bitmap, false, false));
            std::vector<uint64_t> want = Keys(expected);
            std::sort(want.begin(), want.end());
            std::vector<uint64_t> got = BitmapKeys(bitmap);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
          }
          TVLMRecordID found{0, 0};
          const bool hit = t.FindRecordByScan(0, list, s, e, cursorIndex, filter, filterData,
                                              {0, 0}, true, forward, &found, nullptr, false, false);
          ASSERT_EQ(hit, !expected.empty());
          if (hit) {
            EXPECT_EQ(Key(found), Key(forward ? expected.front() : expected.back()));
          }
          for (size_t k = 0; k < order.size(); ++k) {
            std::optional<uint64_t> want;
            if (forward) {
              for (size_t j = k + 1; j < order.size() && !want; ++j)
                if (passes(order[j])) want = Key(order[j]);
            } else {
              for (size_t j = k; j-- > 0 && !want;)
                if (passes(order[j])) want = Key(order[j]);
            }
            TVLMRecordID next{0, 0};
            const bool got = t.FindRecordByScan(0, list, s, e, cursorIndex, filter, filterData,
                                                order[k], false, forward, &next, nullptr, false,
                                                false);
            ASSERT_EQ(got, want.has_value()) << "from record " << order[k].PageNo;
            if (got) {
              EXPECT_EQ(Key(next), *want) << "from record " << order[k].PageNo;
            }
          }
        }
      }
    }
  }
  for (int64_t n : variantsRun) EXPECT_GT(n, 20);
}

// Cursors with ranges on their index, filters whose comparisons the search may borrow, a record
// filter, with and without a record bitmap: walks both ways, Locate and FindKey, and the
// DISTINCT bitmap, against the model.
TEST(SearchBTree, CursorReadsMatchABruteForceWalk) {
  const uint32_t seed = test_support::ModelSeed(20261210) + 1;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  World w(rng);
  TVLMTableData& t = *w.T.Table;
  // A hundred trials grow the table to some 170 records with null names and groups among them
  // (a comparison that a filter lends to the search must still reject a null key).
  for (int32_t trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    w.Change(trial < 10 ? 8 : 3);
    if (HasFatalFailure()) return;
    const int32_t position = w.Pick(4) - 1;
    const int32_t cursorIndex = position == -1 ? -1 : w.IndexIDs[static_cast<size_t>(position)];
    const int32_t columns = position == 2 ? 2 : 1;
    const Row startRow = w.RandomKey();
    const Row endRow = w.RandomKey();
    std::vector<uint8_t> start = w.RecordOf(startRow);
    std::vector<uint8_t> end = w.RecordOf(endRow);
    std::vector<Expression::Term> terms;
    for (int32_t k = w.Pick(3); k > 0; --k)
      terms.push_back({w.Pick(2) * 2, kOps[w.Pick(5)], w.Pick(2) == 0 ? w.Pick(4) : w.Pick(70)});
    const bool lend = w.Pick(2) == 0;
    int32_t filterData[2] = {t.FieldDefs()->GetDef(2)->MemoryOffset, w.Pick(4)};
    const bool useFilter = w.Pick(3) == 0;
    const bool useStart = cursorIndex != -1 && w.Pick(2) == 0;
    const bool useEnd = cursorIndex != -1 && w.Pick(2) == 0;
    const int32_t startCount = 1 + w.Pick(columns);
    const int32_t endCount = 1 + w.Pick(columns);
    const bool startExclusive = w.Pick(2) == 0;
    const bool endExclusive = w.Pick(2) == 0;

    const std::vector<TVLMRecordID> order = w.Order(position);
    auto visible = [&](const TVLMRecordID& id) {
      const Row& row = w.RowAt(id);
      if (useStart) {
        const int32_t c = ModelCompare(position, row, startRow, startCount);
        if (startExclusive ? c <= 0 : c < 0) return false;
      }
      if (useEnd) {
        const int32_t c = ModelCompare(position, row, endRow, endCount);
        if (endExclusive ? c >= 0 : c > 0) return false;
      }
      if (!Expression::Passes(terms, row)) return false;
      const std::vector<uint8_t> record = w.RecordOf(row);
      return !useFilter || GrpDiffers(record.data(), filterData);
    };
    std::vector<uint64_t> expected;
    for (const auto& id : order)
      if (visible(id)) expected.push_back(Key(id));

    auto setUp = [&](Cursor& cursor) {
      cursor.FCurrentIndexID = cursorIndex;
      if (!terms.empty()) cursor.FFirstFilter = std::make_unique<Expression>(w, terms, lend);
      if (useStart) {
        cursor.FRangeStart = start.data();
        cursor.SearchState.RangeStartFieldCount = startCount;
        cursor.SearchState.RangeStartExclusive = startExclusive;
      }
      if (useEnd) {
        cursor.FRangeEnd = end.data();
        cursor.SearchState.RangeEndFieldCount = endCount;
        cursor.SearchState.RangeEndExclusive = endExclusive;
      }
      if (useFilter) {
        cursor.SearchState.FilterFunction = &GrpDiffers;
        cursor.SearchState.FilterData = filterData;
      }
    };

    for (bool withBitmap : {true, false}) {
      SCOPED_TRACE(withBitmap ? "bitmap" : "no bitmap");
      Cursor cursor(t);
      if (withBitmap) cursor.UseBitmap();
      setUp(cursor);
      if (!cursor.IsViewRestricted()) continue;  // the record filter alone is not a view
      std::vector<uint64_t> walked;
      cursor.InternalFirst();
      while (t.GetRecordBuffer(&cursor, grmNext) == grrOK) {
        walked.push_back(Key(cursor.FCurrentRecordID));
        ASSERT_EQ(w.Model.count(walked.back()), 1u);
        ASSERT_EQ(cursor.Buffer, w.RecordOf(w.RowAt(cursor.FCurrentRecordID)));
        ASSERT_LE(walked.size(), w.Model.size());
      }
      EXPECT_EQ(walked, expected);
      std::vector<uint64_t> back;
      cursor.InternalLast();
      while (t.GetRecordBuffer(&cursor, grmPrior) == grrOK) {
        back.push_back(Key(cursor.FCurrentRecordID));
        ASSERT_LE(back.size(), w.Model.size());
      }
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, expected);
      if (!terms.empty()) {
        EXPECT_EQ(static_cast<Expression*>(cursor.FFirstFilter.get())->Terms.size(),
                  terms.size());
      }
    }

    // Locate: the first record of the view, in the cursor's order, that the expression takes.
    {
      Cursor cursor(t);
      setUp(cursor);
      std::vector<Expression::Term> locateTerms = {
          {w.Pick(2) * 2, kOps[w.Pick(5)], w.Pick(2) == 0 ? w.Pick(4) : w.Pick(70)}};
      Expression locate(w, locateTerms, w.Pick(2) == 0);
      std::optional<uint64_t> want;
      for (const auto& id : order)
        if (!want && visible(id) && Expression::Passes(locateTerms, w.RowAt(id))) want = Key(id);
      cursor.InternalLast();
      EXPECT_EQ(t.Locate(&cursor, &locate), want.has_value());
      if (want) {
        EXPECT_EQ(Key(cursor.FCurrentRecordID), *want);
        EXPECT_EQ(cursor.Buffer, w.RecordOf(w.RowAt(cursor.FCurrentRecordID)));
      } else {
        EXPECT_TRUE(cursor.FEOF);
      }
      EXPECT_EQ(locate.Terms.size(), 1u);
    }

    // FindKey on the cursor's index.
    if (cursorIndex != -1) {
      Cursor cursor(t);
      setUp(cursor);
      const Row keyRow = w.RandomKey();
      std::vector<uint8_t> key = w.RecordOf(keyRow);
      cursor.SearchState.KeyRecordBuffer = key.data();
      cursor.SearchState.KeyFieldCount = 1 + w.Pick(columns);
      const TVLMSearchCondition op = kOps[w.Pick(5)];
      std::optional<uint64_t> want;
      for (const auto& id : order)
        if (!want && visible(id) &&
            Holds(op, ModelCompare(position, w.RowAt(id), keyRow,
                                   cursor.SearchState.KeyFieldCount)))
          want = Key(id);
      cursor.InternalLast();
      EXPECT_EQ(t.FindKey(&cursor, op), want.has_value());
      if (want) {
        EXPECT_EQ(Key(cursor.FCurrentRecordID), *want);
      } else {
        EXPECT_TRUE(cursor.FEOF);
      }
    }

    // DISTINCT over the leading columns of the cursor's index: the first visible record of each
    // key, in index order, whether the bitmap lists them or each move searches beyond the
    // current key.
    if (cursorIndex != -1) {
      const int32_t distinctCount = 1 + w.Pick(columns);
      std::vector<uint64_t> firsts;
      for (size_t i = 0; i < expected.size(); ++i)
        if (i == 0 || ModelCompare(position, w.Model.at(expected[i - 1]).second,
                                   w.Model.at(expected[i]).second, distinctCount) != 0)
          firsts.push_back(expected[i]);
      for (bool withBitmap : {true, false}) {
        SCOPED_TRACE(withBitmap ? "DISTINCT, bitmap" : "DISTINCT, no bitmap");
        Cursor cursor(t);
        if (withBitmap) cursor.UseBitmap();
        setUp(cursor);
        cursor.FDistinctFieldCount = distinctCount;
        std::vector<uint64_t> walked;
        cursor.InternalFirst();
        while (t.GetRecordBuffer(&cursor, grmNext) == grrOK) {
          walked.push_back(Key(cursor.FCurrentRecordID));
          ASSERT_LE(walked.size(), w.Model.size());
        }
        EXPECT_EQ(walked, firsts);
        if (withBitmap) {
          EXPECT_EQ(cursor.Bitmap->GetRecordCount(), static_cast<int64_t>(firsts.size()));
        }
      }
    }
  }
}

// A comparison that a filter lends to the search never holds for a null group, whether the
// index puts nulls first (ascending Grp) or last (descending Grp): walks with and without a
// bitmap, in natural and in index order, and Locate give the records a direct evaluation takes.
TEST(SearchBTree, ALentComparisonNeverAdmitsANullKey) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::mt19937 rng(1);
    World w(rng, descending);
    TVLMTableData& t = *w.T.Table;
    const int32_t grpPosition = descending ? 0 : 2;
    const std::optional<int32_t> groups[] = {std::nullopt, 0, 1, std::nullopt, 2, 3, std::nullopt};
    int32_t nextId = 1;
    for (const auto& grp : groups) {
      const Row row{nextId++, "abc", grp};
      const TVLMRecordID id = w.T.Insert(w.RecordOf(row));
      w.Model[Key(id)] = {id, row};
    }
    for (TVLMSearchCondition op : kOps) {
      for (int32_t value : {-1, 1, 3, 9}) {
        SCOPED_TRACE("op " + std::to_string(op) + " value " + std::to_string(value));
        const std::vector<Expression::Term> terms = {{2, op, value}};
        for (int32_t cursorIndex : {-1, w.IndexIDs[static_cast<size_t>(grpPosition)]}) {
          const std::vector<TVLMRecordID> order =
              cursorIndex == -1 ? w.Order(-1) : w.T.Walk(grpPosition);
          std::vector<uint64_t> expected;
          for (const auto& id : order)
            if (Expression::Passes(terms, w.RowAt(id))) expected.push_back(Key(id));
          for (bool withBitmap : {true, false}) {
            Cursor cursor(t);
            if (withBitmap) cursor.UseBitmap();
            cursor.FCurrentIndexID = cursorIndex;
            cursor.FFirstFilter = std::make_unique<Expression>(w, terms, /*lend=*/true);
            std::vector<uint64_t> walked;
            cursor.InternalFirst();
            while (t.GetRecordBuffer(&cursor, grmNext) == grrOK) {
              walked.push_back(Key(cursor.FCurrentRecordID));
              ASSERT_LE(walked.size(), w.Model.size());
            }
            EXPECT_EQ(walked, expected) << (withBitmap ? "bitmap" : "no bitmap");
          }
          Cursor cursor(t);
          cursor.FCurrentIndexID = cursorIndex;
          Expression locate(w, terms, /*lend=*/true);
          cursor.InternalLast();
          ASSERT_EQ(t.Locate(&cursor, &locate), !expected.empty());
          if (!expected.empty()) {
            EXPECT_EQ(Key(cursor.FCurrentRecordID), expected.front());
          }
        }
      }
    }
  }
}

}  // namespace
