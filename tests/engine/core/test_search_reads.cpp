// Reads and moves of the table search: contradictions read nothing, Locate and FindKey, the
// equality-on-a-prefix range case, show on demand, the bitmap upkeep after writes, and the
// visibility helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "SearchTestSupport.h"
#include "engine/foundation/VLMException.h"

namespace {

using namespace search_test;

int32_t gFilterCalls = 0;
bool CountingFilter(const uint8_t*, void*) {
  ++gFilterCalls;
  return true;
}

struct SearchReads : ::testing::Test {
  TVLMMemoryDatabaseData Db;
  SearchTable Table{&Db, {"a", "b", "c"}};
  int32_t IA = -1;   // on (a)
  int32_t IAB = -1;  // on (a, b)

  void SetUp() override {
    IA = Table.AddIndex({0});
    IAB = Table.AddIndex({0, 1});
  }
  std::vector<TVLMRecordID> Fill(const std::vector<std::vector<int32_t>>& rows) {
    std::vector<TVLMRecordID> ids;
    for (const auto& r : rows) ids.push_back(Table.Add(r));
    return ids;
  }
  // Every record the cursor walks forward from the start.
  std::vector<uint32_t> Walk(SearchCursor& cursor) {
    std::vector<uint32_t> out;
    cursor.InternalFirst();
    while (Table.GetRecordBuffer(&cursor, grmNext) == grrOK) {
      out.push_back(uint32_t{cursor.FCurrentRecordID.PageNo});
      if (out.size() > 100) break;
    }
    return out;
  }
};

TEST_F(SearchReads, AnEmptyTableFindsNothingAndReadsNothing) {
  SearchCursor cursor(Table);
  cursor.FFirstFilter =
      std::make_unique<FieldExpression>(Table, std::vector<FieldExpression::Term>{{0, scEqual, 1}});
  EXPECT_FALSE(
      Table.FindRecord(&cursor, nullptr, nullptr, true, true, nullptr, nullptr, false, false));
  EXPECT_EQ(Table.GetRecordBuffer(&cursor, grmNext), grrEOF);
  EXPECT_EQ(static_cast<FieldExpression*>(cursor.FFirstFilter.get())->Evaluations, 0);
}

TEST_F(SearchReads, IncompatibleConditionsReadNoRecord) {
  Fill({{5, 0, 0}, {2, 0, 0}, {5, 1, 1}, {1, 1, 1}});
  SearchCursor cursor(Table);
  cursor.UseBitmap();
  cursor.FCurrentIndexID = IA;
  // Range a < 3 and a filter a = 5 that lends its comparison to the search.
  std::vector<uint8_t> end = Table.L.Record({3});
  cursor.FRangeEnd = end.data();
  cursor.SearchState.RangeEndFieldCount = 1;
  cursor.SearchState.RangeEndExclusive = true;
  auto* filter = new FieldExpression(Table, {{0, scEqual, 5}, {2, scEqual, 0}}, /*lend=*/true);
  cursor.FFirstFilter.reset(filter);
  cursor.SearchState.FilterFunction = &CountingFilter;
  gFilterCalls = 0;
  const int64_t reads = Table.Index(IA).Reads + Table.Index(IA).Finds;
  EXPECT_FALSE(
      Table.FindRecord(&cursor, nullptr, nullptr, true, true, nullptr, nullptr, false, false));
  EXPECT_EQ(Walk(cursor), std::vector<uint32_t>{});
  EXPECT_TRUE(cursor.Bitmap->Active());
  EXPECT_EQ(cursor.Bitmap->GetRecordCount(), 0);
  EXPECT_EQ(gFilterCalls, 0);
  EXPECT_EQ(filter->Evaluations, 0);
  EXPECT_EQ(Table.Index(IA).Reads + Table.Index(IA).Finds, reads);
  EXPECT_EQ(filter->Terms.size(), 2u);  // the lent comparison came back
}

// A range with an exclusive end (3, 5) on the two-column index plus a filter a = 3 lent to the
// search: (3, 4) lies in both, so the search must not give up.
TEST_F(SearchReads, AnEqualityOnAPrefixAndAnExclusiveLongerBoundKeepBoth) {
  const auto ids = Fill({{3, 4, 0}, {3, 5, 0}, {2, 9, 0}, {3, 1, 0}, {4, 0, 0}});
  for (bool exclusiveStart : {false, true}) {
    SearchCursor cursor(Table);
    cursor.UseBitmap();
    cursor.FCurrentIndexID = IAB;
    std::vector<uint8_t> start = Table.L.Record({3, 1});
    std::vector<uint8_t> end = Table.L.Record({3, 5});
    cursor.FRangeStart = start.data();
    cursor.SearchState.RangeStartFieldCount = 2;
    cursor.SearchState.RangeStartExclusive = exclusiveStart;
    cursor.FRangeEnd = end.data();
    cursor.SearchState.RangeEndFieldCount = 2;
    cursor.SearchState.RangeEndExclusive = true;
    cursor.FFirstFilter = std::make_unique<FieldExpression>(
        Table, std::vector<FieldExpression::Term>{{0, scEqual, 3}}, /*lend=*/true);
    std::vector<uint32_t> expected;
    if (!exclusiveStart) expected.push_back(uint32_t{ids[3].PageNo});
    expected.push_back(uint32_t{ids[0].PageNo});
    EXPECT_EQ(Walk(cursor), expected);
  }
}

TEST_F(SearchReads, LocateFindsTheFirstMatchAndKeepsThePositionWhenItFails) {
  const auto ids = Fill({{1, 0, 0}, {2, 7, 0}, {3, 7, 0}, {2, 8, 0}});
  SearchCursor cursor(Table);
  ASSERT_EQ(Table.GetRecordBuffer(&cursor, grmNext), grrOK);
  ASSERT_EQ(Table.GetRecordBuffer(&cursor, grmNext), grrOK);  // on the second record
  const std::vector<uint8_t> bufferBefore = cursor.Buffer;
  FieldExpression missing(Table, {{1, scEqual, 9}});
  EXPECT_FALSE(Table.Locate(&cursor, &missing));
  EXPECT_EQ(cursor.FCurrentRecordID, ids[1]);
  EXPECT_FALSE(cursor.FBOF);
  EXPECT_FALSE(cursor.FEOF);
  EXPECT_EQ(cursor.Buffer, bufferBefore);

  cursor.InternalLast();
  FieldExpression b8(Table, {{1, scEqual, 8}}, /*lend=*/true);
  EXPECT_TRUE(Table.Locate(&cursor, &b8));
  EXPECT_EQ(cursor.FCurrentRecordID, ids[3]);
  EXPECT_FALSE(cursor.FEOF);
  EXPECT_EQ(Table.L.Get(cursor.Buffer.data(), 1), 8);
  EXPECT_EQ(b8.Terms.size(), 1u);

  try {
    Table.Locate(&cursor, nullptr);
    FAIL();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 11375);
  }
}

TEST_F(SearchReads, FindKeySearchesTheCurrentIndexAndKeepsThePositionWhenItFails) {
  const auto ids = Fill({{4, 0, 0}, {2, 0, 0}, {6, 0, 0}});
  SearchCursor cursor(Table);
  cursor.FCurrentIndexID = IA;
  std::vector<uint8_t> key = Table.L.Record({3});
  cursor.SearchState.KeyRecordBuffer = key.data();
  cursor.SearchState.KeyFieldCount = 1;
  cursor.InternalLast();
  EXPECT_FALSE(Table.FindKey(&cursor, scEqual));
  EXPECT_TRUE(cursor.FEOF);
  EXPECT_FALSE(cursor.FBOF);
  EXPECT_TRUE(Table.FindKey(&cursor, scGreaterEqual));  // the first key at or after 3
  EXPECT_EQ(cursor.FCurrentRecordID, ids[0]);
  EXPECT_FALSE(cursor.FEOF);
  EXPECT_TRUE(Table.FindKey(&cursor, scLower));  // the first key below 3
  EXPECT_EQ(cursor.FCurrentRecordID, ids[1]);
  // No index: nothing to search, the position stays.
  cursor.FCurrentIndexID = -1;
  EXPECT_FALSE(Table.FindKey(&cursor, scGreaterEqual));
  EXPECT_EQ(cursor.FCurrentRecordID, ids[1]);
}

// FindKey against the first record in the cursor's index order that holds the key and passes
// the view, for every operator, both key lengths, a unique index, and each kind of view beside
// the key (none, a record filter, a filter expression lent or not, a range); and a key on
// another index than the cursor's. A failed search keeps the position.
TEST_F(SearchReads, FindKeyFindsTheFirstMatchInIndexOrderWhateverStandsBesideIt) {
  const int32_t unique = Table.AddIndex({2, 0}, /*unique=*/true);
  // Distinct (a, b) and (c, a) pairs, added out of key order.
  std::vector<std::vector<int32_t>> rows;
  for (int32_t a : {5, 1, 7, 3, 2, 6, 4})
    for (int32_t b : {3, 1, 5}) rows.push_back({a, b, (a * 3 + b) % 7});
  Fill(rows);
  auto oddC = [](const uint8_t* record, void* layout) {
    return static_cast<const Layout*>(layout)->Get(record, 2) % 2 == 1;
  };
  enum View { kNone, kFunction, kFilter, kLentFilter, kRange };
  const TVLMSearchCondition ops[] = {scEqual, scLower, scLowerEqual, scGreater, scGreaterEqual};
  struct KeyCase {
    const int32_t* Index;
    std::vector<int32_t> Key;  // values of the index's columns, in column order
    std::vector<int32_t> Columns;
  };
  const std::vector<KeyCase> keys = {
      {&IA, {3}, {0}},        {&IA, {0}, {0}},           {&IA, {8}, {0}},
      {&IAB, {4}, {0}},       {&IAB, {4, 2}, {0, 1}},    {&IAB, {2, 5}, {0, 1}},
      {&IAB, {7, 6}, {0, 1}}, {&unique, {3, 4}, {2, 0}},
  };
  for (const KeyCase& k : keys) {
    const int32_t index = *k.Index;
    std::vector<uint8_t> key = Table.L.Record({});
    for (size_t i = 0; i < k.Key.size(); ++i) Table.L.Set(key.data(), k.Columns[i], k.Key[i]);
    const auto count = static_cast<int32_t>(k.Key.size());
    std::vector<uint8_t> rangeStart = Table.L.Record({2});
    std::vector<uint8_t> rangeEnd = Table.L.Record({6});
    for (View view : {kNone, kFunction, kFilter, kLentFilter, kRange}) {
      for (TVLMSearchCondition op : ops) {
        SCOPED_TRACE("index " + std::to_string(index) + " key " + std::to_string(k.Key[0]) +
                     " count " + std::to_string(count) + " view " + std::to_string(view) + " op " +
                     std::to_string(op));
        // The model: the first entry of the index that holds the key and passes the view.
        const FakeIndex& model = Table.Index(index);
        const TVLMRecordID* expected = nullptr;
        for (const auto& e : model.Entries) {
          const uint8_t* r = e.Record.data();
          if (!Holds(op, model.Compare(r, key.data(), count))) continue;
          if ((view == kFunction && Table.L.Get(r, 2) % 2 != 1) ||
              ((view == kFilter || view == kLentFilter) && Table.L.Get(r, 0) >= 5) ||
              (view == kRange && (Table.L.Get(r, 0) < 2 || Table.L.Get(r, 0) > 6)))
            continue;
          expected = &e.ID;
          break;
        }
        SearchCursor cursor(Table);
        cursor.FCurrentIndexID = index;
        cursor.SearchState.KeyRecordBuffer = key.data();
        cursor.SearchState.KeyFieldCount = count;
        if (view == kFunction) {
          cursor.SearchState.FilterFunction = oddC;
          cursor.SearchState.FilterData = &Table.L;
        }
        if (view == kFilter || view == kLentFilter)
          cursor.FFirstFilter = std::make_unique<FieldExpression>(
              Table, std::vector<FieldExpression::Term>{{0, scLower, 5}}, view == kLentFilter);
        if (view == kRange && index != unique) {
          cursor.FRangeStart = rangeStart.data();
          cursor.FRangeEnd = rangeEnd.data();
          cursor.SearchState.RangeStartFieldCount = 1;
          cursor.SearchState.RangeEndFieldCount = 1;
        } else if (view == kRange) {
          continue;  // a range over (c, a) would need keys of its own
        }
        cursor.InternalLast();
        const TVLMRecordID before = cursor.FCurrentRecordID;
        ASSERT_EQ(Table.FindKey(&cursor, op), expected != nullptr);
        EXPECT_EQ(cursor.FCurrentRecordID, expected != nullptr ? *expected : before);
        EXPECT_EQ(cursor.FEOF, expected == nullptr);
      }
    }
  }
  // A key on another index than the cursor's: the first match in the cursor's order.
  OwnedCondition onA(Table.L, IA, scGreaterEqual, {{0, 4}}, 1);
  for (int32_t cursorIndex : {IAB, unique}) {
    SearchCursor cursor(Table);
    cursor.FCurrentIndexID = cursorIndex;
    const TVLMRecordID* expected = nullptr;
    for (const auto& e : Table.Index(cursorIndex).Entries)
      if (Table.L.Get(e.Record.data(), 0) >= 4) {
        expected = &e.ID;
        break;
      }
    ASSERT_NE(expected, nullptr);
    TVLMRecordID found{0, 0};
    ASSERT_TRUE(Table.FindRecord(&cursor, nullptr, &onA.Condition, true, true, &found, nullptr,
                                 false, false));
    EXPECT_EQ(found, *expected) << cursorIndex;
  }
}

// A view whose search has no condition and no record filter (DISTINCT from the start) on a
// disk table: the fill switches show on demand on and activation keeps it; moves then go
// through the whole table and list each record reached once.
TEST_F(SearchReads, ShowOnDemandNavigatesTheWholeTable) {
  Table.ActAsDiskTable();
  const auto ids = Fill({{1, 0, 0}, {3, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}});
  SearchCursor cursor(Table);
  cursor.UseBitmap();
  cursor.FCurrentIndexID = IA;
  cursor.FDistinctFieldCount = 1;
  Table.BuildCursorRecordBitmap(&cursor);
  EXPECT_TRUE(cursor.Bitmap->Active());
  EXPECT_TRUE(cursor.Bitmap->ShowOnDemand());
  EXPECT_EQ(cursor.Bitmap->GetRecordCount(), 0);
  // One record per distinct a, in index order.
  EXPECT_EQ(Walk(cursor), (std::vector<uint32_t>{ids[0].PageNo, ids[3].PageNo, ids[1].PageNo}));
  EXPECT_EQ(cursor.Bitmap->GetRecordCount(), 3);
  // Walking again lists nothing twice.
  EXPECT_EQ(Walk(cursor).size(), 3u);
  EXPECT_EQ(cursor.Bitmap->GetRecordCount(), 3);
  EXPECT_TRUE(cursor.Bitmap->ShowOnDemand());

  // The in-memory engine lists every record at once instead.
  TVLMMemoryDatabaseData db;
  SearchTable memory(&db, {"a"});
  memory.Add({1});
  memory.Add({2});
  SearchCursor other(memory);
  other.UseBitmap();
  other.FCurrentIndexID = memory.AddIndex({0});
  other.FDistinctFieldCount = 1;
  memory.BuildCursorRecordBitmap(&other);
  EXPECT_FALSE(other.Bitmap->ShowOnDemand());
  EXPECT_EQ(other.Bitmap->GetRecordCount(), 2);
}

TEST_F(SearchReads, BuildingTheBitmapKeepsTheCursorsBufferAndPosition) {
  const auto ids = Fill({{1, 0, 0}, {2, 0, 0}, {1, 0, 0}});
  SearchCursor cursor(Table);
  cursor.UseBitmap();
  cursor.FFirstFilter =
      std::make_unique<FieldExpression>(Table, std::vector<FieldExpression::Term>{{0, scEqual, 1}});
  cursor.FCurrentRecordID = ids[1];
  cursor.FBOF = false;
  cursor.SetRecord(Table.Records[1].Record);
  uint8_t* const buffer = cursor.FCurrentRecordBuffer;
  Table.BuildCursorRecordBitmap(&cursor);
  EXPECT_EQ(cursor.FCurrentRecordBuffer, buffer);
  EXPECT_EQ(cursor.Buffer, Table.Records[1].Record);
  EXPECT_EQ(cursor.FCurrentRecordID, ids[1]);
  EXPECT_FALSE(cursor.FBOF);
  EXPECT_EQ(cursor.Bitmap->GetRecordCount(), 2);
  EXPECT_TRUE(cursor.Bitmap->VisibleRecords().IsSorted());
}

TEST_F(SearchReads, RangeBoundsAndFiltersDecideVisibility) {
  SearchCursor cursor(Table);
  cursor.FCurrentIndexID = IAB;
  std::vector<uint8_t> start = Table.L.Record({2, 5});
  std::vector<uint8_t> end = Table.L.Record({4});
  cursor.FRangeStart = start.data();
  cursor.SearchState.RangeStartFieldCount = 2;
  cursor.FRangeEnd = end.data();
  cursor.SearchState.RangeEndFieldCount = 1;
  struct Case {
    int32_t a, b;
    bool startExclusive, endExclusive, inRange;
  };
  const Case cases[] = {
      {2, 5, false, false, true},  {2, 5, true, false, false}, {2, 4, false, false, false},
      {4, 9, false, false, true},  {4, 0, false, true, false}, {3, 0, true, true, true},
      {5, 0, false, false, false},
  };
  for (const Case& c : cases) {
    cursor.SearchState.RangeStartExclusive = c.startExclusive;
    cursor.SearchState.RangeEndExclusive = c.endExclusive;
    cursor.SetRecord(Table.L.Record({c.a, c.b, 0}));
    EXPECT_EQ(Table.IsRecordInRange(&cursor), c.inRange) << c.a << "," << c.b;
    EXPECT_EQ(Table.IsRecordVisible(&cursor), c.inRange) << c.a << "," << c.b;
  }
  cursor.SearchState.RangeStartExclusive = false;
  cursor.SearchState.RangeEndExclusive = false;
  cursor.SetRecord(Table.L.Record({3, 0, 7}));
  EXPECT_TRUE(Table.IsRecordVisible(&cursor));
  cursor.FSecondFilter =
      std::make_unique<FieldExpression>(Table, std::vector<FieldExpression::Term>{{2, scLower, 7}});
  EXPECT_FALSE(Table.IsRecordVisible(&cursor));
  cursor.FSecondFilter.reset();
  cursor.SearchState.FilterFunction = [](const uint8_t*, void*) { return false; };
  EXPECT_FALSE(Table.IsRecordVisible(&cursor));
  cursor.SearchState.FilterFunction = nullptr;
  // Without a range every record is in it.
  cursor.FRangeStart = nullptr;
  cursor.FRangeEnd = nullptr;
  cursor.SetRecord(Table.L.Record({99, 99, 7}));
  EXPECT_TRUE(Table.IsRecordInRange(&cursor));
}

// After an insert, a record outside the view leaves the bitmap alone and the cursor goes back
// to where it was; a visible one joins the bitmap (at the end in natural order, at its index
// place otherwise).
TEST_F(SearchReads, AnInsertedRecordJoinsTheBitmapOnlyWhenVisible) {
  const auto ids = Fill({{1, 0, 0}, {2, 0, 0}, {1, 0, 0}});
  for (int32_t index : {-1, IA}) {
    SCOPED_TRACE(index);
    SearchCursor cursor(Table);
    cursor.UseBitmap();
    cursor.FCurrentIndexID = index;
    cursor.FFirstFilter = std::make_unique<FieldExpression>(
        Table, std::vector<FieldExpression::Term>{{0, scLowerEqual, 1}});
    ASSERT_EQ(Table.GetRecordBuffer(&cursor, grmNext), grrOK);
    ASSERT_EQ(cursor.Bitmap->GetRecordCount(), 2);
    const TVLMRecordID before = cursor.FCurrentRecordID;
    const std::vector<uint8_t> bufferBefore = cursor.Buffer;

    // Not visible: a = 5.
    void* saved = cursor.SavePosition();
    const TVLMRecordID hidden = Table.Add({5, 0, 0});
    cursor.SetRecord(Table.L.Record({5, 0, 0}));
    cursor.FCurrentRecordID = hidden;
    Table.UpdateRecordBitmapAfterInsertRecord(&cursor, saved);
    EXPECT_EQ(cursor.Bitmap->GetRecordCount(), 2);
    EXPECT_EQ(cursor.Bitmap->GetRecNoByRecordID(hidden), -1);
    EXPECT_EQ(cursor.FCurrentRecordID, before);
    EXPECT_EQ(cursor.Buffer, bufferBefore);

    // Visible: a = 0 comes first in index order, last in natural order.
    const TVLMRecordID shown = Table.Add({0, 0, 0});
    cursor.SetRecord(Table.L.Record({0, 0, 0}));
    cursor.FCurrentRecordID = shown;
    Table.UpdateRecordBitmapAfterInsertRecord(&cursor, saved);
    EXPECT_EQ(cursor.Bitmap->GetRecordCount(), 3);
    EXPECT_EQ(cursor.Bitmap->GetRecNoByRecordID(shown), index == -1 ? 3 : 1);
    cursor.FreePosition(saved);
    Table.Delete(hidden);
    Table.Delete(shown);
  }
  (void)ids;
}

TEST_F(SearchReads, AnUpdatedRecordLeavingTheViewIsHiddenAndTheCursorMovesOn) {
  const auto ids = Fill({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
  SearchCursor cursor(Table);
  cursor.UseBitmap();
  cursor.FFirstFilter =
      std::make_unique<FieldExpression>(Table, std::vector<FieldExpression::Term>{{0, scEqual, 1}});
  ASSERT_EQ(Table.GetRecordBuffer(&cursor, grmNext), grrOK);
  ASSERT_EQ(Table.GetRecordBuffer(&cursor, grmNext), grrOK);
  ASSERT_EQ(cursor.FCurrentRecordID, ids[1]);
  // The second record now holds a = 2.
  std::vector<uint8_t> changed = Table.L.Record({2, 0, 0});
  ASSERT_TRUE(Table.RecordManager()->UpdateRecord(changed.data(), ids[1], 0));
  cursor.SetRecord(changed);
  Table.UpdateRecordBitmapAfterUpdateRecord(&cursor);
  EXPECT_EQ(cursor.Bitmap->GetRecordCount(), 2);
  EXPECT_EQ(cursor.Bitmap->GetRecNoByRecordID(ids[1]), -1);
  EXPECT_EQ(cursor.FCurrentRecordID, ids[2]);

  // An update that keeps the record visible and its index key leaves its place alone.
  SearchCursor ordered(Table);
  ordered.UseBitmap();
  ordered.FCurrentIndexID = IA;
  ordered.FFirstFilter =
      std::make_unique<FieldExpression>(Table, std::vector<FieldExpression::Term>{{0, scEqual, 1}});
  ASSERT_EQ(Table.GetRecordBuffer(&ordered, grmNext), grrOK);
  std::vector<uint8_t> old = ordered.Buffer;
  ordered.SearchState.OldRecordBuffer = old.data();
  Table.L.Set(ordered.Buffer.data(), 2, 9);
  Table.UpdateRecordBitmapAfterUpdateRecord(&ordered);
  EXPECT_EQ(ordered.Bitmap->GetRecNoByRecordID(ordered.FCurrentRecordID), 1);
}

// Comparisons that a filter lends to the search never hold for a null field, wherever the
// index sorts nulls; a comparison with a null constant holds for no record. A range keeps the
// index order: an end bound above the nulls takes them.
TEST_F(SearchReads, ALentComparisonNeverAdmitsANullKey) {
  const TVLMSearchCondition ops[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    TVLMMemoryDatabaseData db;
    SearchTable table(&db, {"a", "b"});
    const int32_t index = table.AddIndex({0}, false, descending);
    const int32_t values[] = {FieldExpression::kNull, 0, 1, FieldExpression::kNull, 2, 3};
    for (int32_t v : values)
      table.AddRecord(v == FieldExpression::kNull ? table.L.Record({}) : table.L.Record({v, 7}));
    for (TVLMSearchCondition op : ops) {
      for (int32_t value : {-1, 1, 3, FieldExpression::kNull}) {
        SCOPED_TRACE("op " + std::to_string(op) + " value " + std::to_string(value));
        const std::vector<FieldExpression::Term> terms = {{0, op, value}};
        for (int32_t cursorIndex : {-1, index}) {
          std::vector<uint32_t> expected;
          for (const auto& e : cursorIndex == -1 ? table.Records : table.Index(index).Entries) {
            FieldExpression direct(table, terms);
            direct.AssignCursorBuffer(const_cast<uint8_t*>(e.Record.data()));
            if (direct.GetResult()) expected.push_back(uint32_t{e.ID.PageNo});
          }
          for (bool withBitmap : {true, false}) {
            SearchCursor cursor(table);
            if (withBitmap) cursor.UseBitmap();
            cursor.FCurrentIndexID = cursorIndex;
            cursor.FFirstFilter = std::make_unique<FieldExpression>(table, terms, /*lend=*/true);
            std::vector<uint32_t> walked;
            cursor.InternalFirst();
            while (table.GetRecordBuffer(&cursor, grmNext) == grrOK && walked.size() <= 6)
              walked.push_back(uint32_t{cursor.FCurrentRecordID.PageNo});
            EXPECT_EQ(walked, expected) << (withBitmap ? "bitmap" : "no bitmap");
          }
          SearchCursor cursor(table);
          cursor.FCurrentIndexID = cursorIndex;
          FieldExpression locate(table, terms, /*lend=*/true);
          ASSERT_EQ(table.Locate(&cursor, &locate), !expected.empty());
          if (!expected.empty()) {
            EXPECT_EQ(uint32_t{cursor.FCurrentRecordID.PageNo}, expected.front());
          }
        }
      }
    }
    if (descending) continue;
    // The range a <= 1 on the ascending index takes the nulls below 1; the lent a <= 1 does not.
    SearchCursor ranged(table);
    ranged.UseBitmap();
    ranged.FCurrentIndexID = index;
    std::vector<uint8_t> end = table.L.Record({1});
    ranged.FRangeEnd = end.data();
    ranged.SearchState.RangeEndFieldCount = 1;
    table.BuildCursorRecordBitmap(&ranged);
    EXPECT_EQ(ranged.Bitmap->GetRecordCount(), 4);
    ranged.FFirstFilter = std::make_unique<FieldExpression>(
        table, std::vector<FieldExpression::Term>{{0, scLowerEqual, 1}}, /*lend=*/true);
    table.BuildCursorRecordBitmap(&ranged);
    EXPECT_EQ(ranged.Bitmap->GetRecordCount(), 2);
  }
}

// DISTINCT on a memory table: the bitmap keeps, of each key over the DISTINCT field count, the
// first visible record in index order; a filter decides visibility before the keys are
// compared, and nulls form one key.
TEST_F(SearchReads, DistinctKeepsTheFirstVisibleRecordOfEachKey) {
  const auto ids = Fill({{2, 1, 0}, {1, 5, 1}, {2, 0, 0}, {1, 5, 0}, {3, 3, 1}, {1, 4, 0}});
  const TVLMRecordID nullA = Table.AddRecord(Table.L.Record({}));
  const TVLMRecordID nullB = Table.AddRecord(Table.L.Record({}));
  struct Case {
    int32_t Index;
    int32_t FieldCount;
    bool FilterCIsZero;
    std::vector<TVLMRecordID> Expected;
  };
  const Case cases[] = {
      {IA, 1, false, {nullA, ids[1], ids[0], ids[4]}},
      {IA, 1, true, {nullA, ids[3], ids[0]}},
      {IAB, 1, false, {nullA, ids[5], ids[2], ids[4]}},
      {IAB, 2, false, {nullA, ids[5], ids[1], ids[2], ids[0], ids[4]}},
      {IAB, 2, true, {nullA, ids[5], ids[3], ids[2], ids[0]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Index) + " over " + std::to_string(c.FieldCount) +
                 (c.FilterCIsZero ? " where c = 0" : ""));
    SearchCursor cursor(Table);
    cursor.UseBitmap();
    cursor.FCurrentIndexID = c.Index;
    cursor.FDistinctFieldCount = c.FieldCount;
    if (c.FilterCIsZero) {
      // c = 0 is null for the null records: they pass through the record filter instead.
      cursor.SearchState.FilterFunction = [](const uint8_t* record, void* layout) {
        const Layout& l = *static_cast<const Layout*>(layout);
        return l.IsNull(record, 2) || l.Get(record, 2) == 0;
      };
      cursor.SearchState.FilterData = &Table.L;
    }
    std::vector<uint32_t> expected;
    for (const TVLMRecordID& id : c.Expected) expected.push_back(uint32_t{id.PageNo});
    EXPECT_EQ(Walk(cursor), expected);
    EXPECT_EQ(cursor.Bitmap->GetRecordCount(), static_cast<int64_t>(expected.size()));
    EXPECT_TRUE(cursor.Bitmap->Active());
  }
  (void)nullB;
}

}  // namespace

namespace {

using namespace search_test;

struct SearchSort : ::testing::Test {
  TVLMMemoryDatabaseData Db;
  SearchTable Table{&Db, {"a", "b", "c"}};
};

// The quick sort of record IDs with their index positions, against std::stable_sort's order
// of positions, on many equal keys (the hard case for a partition).
TEST_F(SearchSort, RecordIDsFollowTheirPositionsInTheIndex) {
  std::mt19937 rng(7);
  for (int32_t i = 0; i < 300; ++i) Table.Add({static_cast<int32_t>(rng() % 5), 0, 0});
  const int32_t index = Table.AddIndex({0});
  FakeIndex& fake = Table.Index(index);
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{300}}) {
    std::vector<TVLMRecordID> ids;
    std::vector<std::unique_ptr<TVLMIndexPosition>> positions;
    std::vector<size_t> order(Table.Records.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i = 0; i < n; ++i) {
      ids.push_back(Table.Records[order[i]].ID);
      positions.push_back(fake.CreateIndexPosition());
      fake.GetIndexPosition(0, ids.back(), nullptr, *positions.back());
    }
    Table.SortRecordIDByIndex(ids, positions, index);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(fake.Find(ids[i]), static_cast<const FakePosition&>(*positions[i]).Pos);
      if (i > 0) {
        EXPECT_LE(static_cast<const FakePosition&>(*positions[i - 1]).Pos,
                  static_cast<const FakePosition&>(*positions[i]).Pos);
      }
    }
    for (auto& p : positions) fake.FreeIndexPosition(p);
  }
  std::vector<TVLMRecordID> one = {Table.Records[0].ID};
  std::vector<std::unique_ptr<TVLMIndexPosition>> none;
  try {
    Table.SortRecordIDByIndex(one, none, index);
    FAIL();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 11330);
  }
}

TEST_F(SearchSort, AFilledBitmapKeepsTheScanOrderWhenAsked) {
  const TVLMRecordID r0 = Table.Add({3, 0, 0});
  const TVLMRecordID r1 = Table.Add({1, 0, 0});
  const TVLMRecordID r2 = Table.Add({2, 0, 0});
  const int32_t index = Table.AddIndex({0});
  OwnedCondition lower(Table.L, index, scLower, {{0, 9}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(lower.Condition);
  for (bool keep : {false, true}) {
    TVLMRecordBitmap bitmap(&Table);
    Table.FindRecordByScan(0, list, 0, -1, -1, nullptr, nullptr, {0, 0}, true, true, nullptr,
                           &bitmap, keep, false);
    ASSERT_EQ(bitmap.GetRecordCount(), 3);
    const TVLMRecordID first = bitmap.GetRecordIDByRecNo(1);
    EXPECT_EQ(first, keep ? r1 : r0);
    EXPECT_EQ(bitmap.GetRecordIDByRecNo(2), keep ? r2 : r1);
  }
  // FirstMatch takes the first hit in index order, not the smallest record ID.
  TVLMRecordID found{0, 0};
  EXPECT_TRUE(Table.FindRecordByScan(0, list, 0, -1, -1, nullptr, nullptr, {0, 0}, true, true,
                                     &found, nullptr, false, true));
  EXPECT_EQ(found, r1);
  EXPECT_TRUE(Table.FindRecordByScan(0, list, 0, -1, -1, nullptr, nullptr, {0, 0}, true, true,
                                     &found, nullptr, false, false));
  EXPECT_EQ(found, r0);
  // A condition number outside the list.
  try {
    Table.FindRecordByScan(0, list, 1, -1, -1, nullptr, nullptr, {0, 0}, true, true, &found,
                           nullptr, false, false);
    FAIL();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 10382);
  }
}

}  // namespace
