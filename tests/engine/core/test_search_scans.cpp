// The four scans and the cursor moves against a brute-force walk: random small tables, indexes,
// condition lists, ranges and filters; every scan variant and every choice of driving
// conditions must give exactly the records that satisfy every condition evaluated directly, in
// the cursor's order. Seed: SOWBROOK_TEST_SEED.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "SearchTestSupport.h"

namespace {

using namespace search_test;

// Reads the seed as a decimal number from SOWBROOK_TEST_SEED and falls back to a fixed value when
// the variable is unset, so a failing run can be repeated by setting the seed that SCOPED_TRACE
// prints. Text that strtoul cannot parse gives seed 0.
uint32_t Seed() {
  const char* text = std::getenv("SOWBROOK_TEST_SEED");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20261210u;
}

// The five comparison operators. Every draw `kOps[rng() % 5]` picks a valid entry, and Holds tests
// one of them against a three-way comparison result.
constexpr TVLMSearchCondition kOps[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};

// One random table per trial with columns a, b and c, three indexes on (a), (a, b) and (b, c), and
// field values 0..3. It is built from the shared generator, so the whole test depends only on the
// seed.
struct World {
  TVLMMemoryDatabaseData Db;
  SearchTable Table{&Db, {"a", "b", "c"}};
  std::vector<int32_t> IndexIDs;

  explicit World(std::mt19937& rng) {
    IndexIDs.push_back(Table.AddIndex({0}));
    IndexIDs.push_back(Table.AddIndex({0, 1}));
    IndexIDs.push_back(Table.AddIndex({1, 2}));
    // 0..20 records, so empty tables are among the cases.
    const int32_t n = static_cast<int32_t>(rng() % 21);
    std::vector<TVLMRecordID> ids;
    for (int32_t i = 0; i < n; ++i)
      ids.push_back(Table.Add({static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4),
                               static_cast<int32_t>(rng() % 4)}));
    // Some deleted records leave holes in the record-ID order.
    for (const TVLMRecordID& id : ids)
      if (rng() % 5 == 0) Table.Delete(id);
  }

  // The table's records in the order of a cursor on `indexID` (-1: record-ID order).
  std::vector<FakeIndex::Entry> InOrder(int32_t indexID) {
    // -1 gives record-ID order: a copy of the records sorted with the table's own CompareRecordID.
    if (indexID == -1) {
      std::vector<FakeIndex::Entry> records = Table.Records;
      std::sort(records.begin(), records.end(), [&](const auto& x, const auto& y) {
        return Table.CompareRecordID(x.ID, y.ID) < 0;
      });
      return records;
    }
    // For an index, its Entries are taken as the cursor's order as they stand.
    return Table.Index(indexID).Entries;
  }
};

// The filter function of the tests: field c differs from *data.
bool CNotEqual(const uint8_t* record, void* data) {
  // `data` points at two int32 values: [0] is the byte offset of field c in the record layout and
  // [1] is the value to reject. memcpy reads the four bytes without assuming the record is
  // aligned.
  const int32_t* layoutAndValue = static_cast<const int32_t*>(data);
  int32_t v = 0;
  std::memcpy(&v, record + layoutAndValue[0], 4);
  return v != layoutAndValue[1];
}

// Records are compared by PageNo alone in every expectation of this file.
std::vector<uint32_t> Ids(const std::vector<FakeIndex::Entry>& entries) {
  std::vector<uint32_t> out;
  for (const auto& e : entries) out.push_back(uint32_t{e.ID.PageNo});
  return out;
}

// Bitmap record numbers run from 1 to GetRecordCount, read in bitmap order.
std::vector<uint32_t> BitmapIds(const TVLMRecordBitmap& bitmap) {
  std::vector<uint32_t> out;
  for (int64_t i = 1; i <= bitmap.GetRecordCount(); ++i)
    out.push_back(uint32_t{bitmap.GetRecordIDByRecNo(i).PageNo});
  return out;
}

TEST(SearchScans, EveryScanVariantMatchesABruteForceWalk) {
  const uint32_t seed = Seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Counts the runs of each scan variant: 0 has no driving condition, 1 is driven on the cursor's
  // own index, 2 has a cursor in record-ID order, and 3 is driven on another index. The final
  // check needs each one more than 50 times.
  int64_t variantsRun[4] = {0, 0, 0, 0};
  for (int32_t trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    World w(rng);
    SearchTable& t = w.Table;
    // A random list: up to three index conditions, an expression, a filter function.
    std::vector<std::unique_ptr<OwnedCondition>> owned;
    TVLMScanSearchConditionArray list;
    // 0..3 index conditions, each on a random one of the three indexes.
    const int32_t indexConds = static_cast<int32_t>(rng() % 4);
    for (int32_t i = 0; i < indexConds; ++i) {
      const size_t which = rng() % 3;
      const FakeIndex& index = t.Index(w.IndexIDs[which]);
      // Compares 1..column-count leading fields. For index (a, b), count is 1 or 2. Values are
      // drawn for every column, but only the first `count` go into the comparison.
      const int32_t count = 1 + static_cast<int32_t>(rng() % index.Columns.size());
      std::vector<std::pair<int32_t, int32_t>> values;
      for (int32_t col : index.Columns) values.push_back({col, static_cast<int32_t>(rng() % 4)});
      owned.push_back(
          std::make_unique<OwnedCondition>(t.L, w.IndexIDs[which], kOps[rng() % 5], values, count));
      list.AddCondition(owned.back()->Condition);
    }
    // 0..2 terms, each a field 0..2, an operator and a value 0..3.
    std::vector<FieldExpression::Term> terms;
    for (uint32_t k = rng() % 3; k > 0; --k)
      terms.push_back(
          {static_cast<int32_t>(rng() % 3), kOps[rng() % 5], static_cast<int32_t>(rng() % 4)});
    FieldExpression expression(t, terms);
    if (rng() % 2 == 0) list.AddExpression(&expression);
    // The filter rejects records whose c equals filterData[1]. It is used in about one trial in
    // three.
    int32_t filterData[2] = {t.L.Offsets[2], static_cast<int32_t>(rng() % 4)};
    const bool useFilter = rng() % 3 == 0;
    const TVLMTableData::TRecordFilterFunction filter = useFilter ? &CNotEqual : nullptr;

    // The brute force: every original condition evaluated directly.
    auto passes = [&](const FakeIndex::Entry& e) {
      for (const auto& c : owned) {
        const FakeIndex& index = t.Index(c->Condition.IndexID);
        if (!Holds(c->Condition.SearchCondition,
                   index.Compare(e.Record.data(), c->Key.data(), c->Condition.FieldCount)))
          return false;
      }
      // The expression counts only if the list holds a non-index item. It is pointed at the record
      // under test, and an empty expression passes everything.
      for (int32_t i = 0; i < list.ItemCount(); ++i)
        if (!list[i].IsIndexCondition()) {
          expression.AssignCursorBuffer(const_cast<uint8_t*>(e.Record.data()));
          if (!expression.IsEmpty() && !expression.GetResult()) return false;
        }
      return !useFilter || CNotEqual(e.Record.data(), filterData);
    };

    bool noRecords = false;
    t.OptimizeSearchConditions(list, noRecords);
    // A reported contradiction is accepted only if no record passes the direct check. The trial
    // then ends, because no scan is run.
    if (noRecords) {
      for (const auto& e : t.Records) ASSERT_FALSE(passes(e)) << "a contradiction that is not";
      continue;
    }
    // Every scan is checked under four cursor orders: record ID and each of the three indexes.
    for (int32_t cursorIndex : {-1, w.IndexIDs[0], w.IndexIDs[1], w.IndexIDs[2]}) {
      std::vector<FakeIndex::Entry> expected;
      for (const auto& e : w.InOrder(cursorIndex))
        if (passes(e)) expected.push_back(e);
      const std::vector<FakeIndex::Entry> order = w.InOrder(cursorIndex);
      // Choices: no condition, each index condition alone, each pair on one index.
      const auto choices = ScanConditionChoices(list);
      for (auto [first, second] : choices) {
        for (bool forward : {true, false}) {
          int32_t s = first;
          int32_t e = second;
          // With two driving conditions, CompareConditions decides which is the low bound. For
          // example, with c < 0, first 0 and second 1: forward gives s 0, e 1, and backward gives
          // s 1, e 0.
          if (second != -1) {
            const int32_t c =
                t.Index(list[first].IndexID).CompareConditions(list[first], list[second]);
            const int32_t low = c < 0 ? first : second;
            const int32_t high = c < 0 ? second : first;
            s = forward ? low : high;
            e = forward ? high : low;
          }
          SCOPED_TRACE("cursor index " + std::to_string(cursorIndex) + " start " +
                       std::to_string(s) + " end " + std::to_string(e) +
                       (forward ? " forward" : " backward"));
          // Classifies the call into the four variants counted in variantsRun.
          const int variant = s == -1                          ? 0
                              : cursorIndex == -1              ? 2
                              : list[s].IndexID == cursorIndex ? 1
                                                               : 3;
          ++variantsRun[variant];
          // Filling a bitmap (always forward).
          if (forward) {
            TVLMRecordBitmap bitmap(&t);
            TVLMRecordID found{0, 0};
            EXPECT_FALSE(t.FindRecordByScan(0, list, s, e, cursorIndex, filter, filterData, {0, 0},
                                            true, true, &found, &bitmap, false, false));
            EXPECT_EQ(BitmapIds(bitmap), Ids(expected));
          }
          // From the edge.
          TVLMRecordID found{0, 0};
          // From the edge (flag true, start {0, 0}), a hit must be the first passing record going
          // forward or the last going backward.
          const bool hit = t.FindRecordByScan(0, list, s, e, cursorIndex, filter, filterData,
                                              {0, 0}, true, forward, &found, nullptr, false, false);
          ASSERT_EQ(hit, !expected.empty());
          if (hit) {
            EXPECT_EQ(found.PageNo, (forward ? expected.front() : expected.back()).ID.PageNo);
          }
          // From every record of the table.
          for (size_t k = 0; k < order.size(); ++k) {
            std::optional<uint32_t> want;
            if (forward) {
              // Forward wants the first passing record after position k.
              for (size_t j = k + 1; j < order.size() && !want; ++j)
                if (passes(order[j])) want = order[j].ID.PageNo;
            } else {
              // Backward counts j down from k - 1. At k 0 the loop does not run, so no hit is
              // expected.
              for (size_t j = k; j-- > 0 && !want;)
                if (passes(order[j])) want = order[j].ID.PageNo;
            }
            TVLMRecordID next{0, 0};
            // Starting at order[k] with the edge flag false, the scan must return the next passing
            // record in the cursor's order, never order[k] itself.
            const bool got =
                t.FindRecordByScan(0, list, s, e, cursorIndex, filter, filterData, order[k].ID,
                                   false, forward, &next, nullptr, false, false);
            ASSERT_EQ(got, want.has_value()) << "from record " << order[k].ID.PageNo;
            if (got) {
              EXPECT_EQ(next.PageNo, *want) << "from record " << order[k].ID.PageNo;
            }
          }
        }
      }
    }
    // After all scans, no index position or search info may still be live.
    for (int32_t id : w.IndexIDs) {
      EXPECT_EQ(t.Index(id).LivePositions, 0);
      EXPECT_EQ(t.Index(id).LiveSearchInfos, 0);
    }
  }
  // Shows that the random lists reached every scan variant often enough to be tested.
  for (int64_t n : variantsRun) EXPECT_GT(n, 50);
}

// A cursor with a range on its index, a filter whose comparisons the search may borrow, and a
// record filter: walking it forward and backward, with and without a record bitmap, gives the
// brute-force records; the filter gets its comparisons back.
TEST(SearchScans, CursorWalksMatchABruteForceWalk) {
  // Seed + 1 gives this test a different random stream from the first test under the same setting.
  const uint32_t seed = Seed() + 1;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int32_t trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    World w(rng);
    SearchTable& t = w.Table;
    // One cursor in four walks in record-ID order, and the others use a random index.
    const int32_t cursorIndex = rng() % 4 == 0 ? -1 : w.IndexIDs[rng() % 3];
    // Both range keys are full records. Only the first RangeStartFieldCount or RangeEndFieldCount
    // index fields are compared.
    std::vector<uint8_t> start =
        t.L.Record({static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4),
                    static_cast<int32_t>(rng() % 4)});
    std::vector<uint8_t> end =
        t.L.Record({static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4),
                    static_cast<int32_t>(rng() % 4)});
    std::vector<FieldExpression::Term> terms;
    for (uint32_t k = rng() % 3; k > 0; --k)
      terms.push_back(
          {static_cast<int32_t>(rng() % 3), kOps[rng() % 5], static_cast<int32_t>(rng() % 4)});
    const bool lend = rng() % 2 == 0;
    int32_t filterData[2] = {t.L.Offsets[2], static_cast<int32_t>(rng() % 4)};
    const bool useFilter = rng() % 3 == 0;

    for (bool withBitmap : {true, false}) {
      SCOPED_TRACE(withBitmap ? "bitmap" : "no bitmap");
      SearchCursor cursor(t);
      if (withBitmap) cursor.UseBitmap();
      cursor.FCurrentIndexID = cursorIndex;
      // The cursor takes ownership through FFirstFilter only when there are terms; otherwise the
      // expression is deleted here.
      auto* filterExpr = new FieldExpression(t, terms, lend);
      if (!terms.empty())
        cursor.FFirstFilter.reset(filterExpr);
      else
        delete filterExpr;
      bool ranged = false;
      // Ranges are set only on index cursors, each bound independently half the time, with a field
      // count of 1..column count and random exclusivity.
      if (cursorIndex != -1) {
        const int32_t cols = static_cast<int32_t>(t.Index(cursorIndex).Columns.size());
        if (rng() % 2 == 0) {
          cursor.FRangeStart = start.data();
          cursor.SearchState.RangeStartFieldCount = 1 + static_cast<int32_t>(rng() % cols);
          cursor.SearchState.RangeStartExclusive = rng() % 2 == 0;
          ranged = true;
        }
        if (rng() % 2 == 0) {
          cursor.FRangeEnd = end.data();
          cursor.SearchState.RangeEndFieldCount = 1 + static_cast<int32_t>(rng() % cols);
          cursor.SearchState.RangeEndExclusive = rng() % 2 == 0;
          ranged = true;
        }
      }
      if (useFilter) {
        cursor.SearchState.FilterFunction = &CNotEqual;
        cursor.SearchState.FilterData = filterData;
      }
      if (!cursor.IsViewRestricted()) continue;  // the record filter alone is not a view
      (void)ranged;

      // The expected records come from the cursor's order: a start bound needs c > 0 (exclusive)
      // or c >= 0, an end bound needs c < 0 or c <= 0, and then every term and the filter must
      // hold.
      std::vector<uint32_t> expected;
      for (const auto& e : w.InOrder(cursorIndex)) {
        bool ok = true;
        if (cursor.FRangeStart != nullptr) {
          const int32_t c = t.Index(cursorIndex)
                                .Compare(e.Record.data(), cursor.FRangeStart,
                                         cursor.SearchState.RangeStartFieldCount);
          ok = ok && (cursor.SearchState.RangeStartExclusive ? c > 0 : c >= 0);
        }
        if (cursor.FRangeEnd != nullptr) {
          const int32_t c = t.Index(cursorIndex)
                                .Compare(e.Record.data(), cursor.FRangeEnd,
                                         cursor.SearchState.RangeEndFieldCount);
          ok = ok && (cursor.SearchState.RangeEndExclusive ? c < 0 : c <= 0);
        }
        for (const auto& term : terms) {
          const int32_t v = t.L.Get(e.Record.data(), term.Field);
          // The field value is turned into -1, 0 or 1 against the term's value before Holds tests
          // the operator.
          ok = ok && Holds(term.Op, v < term.Value ? -1 : (v > term.Value ? 1 : 0));
        }
        ok = ok && (!useFilter || CNotEqual(e.Record.data(), filterData));
        if (ok) expected.push_back(uint32_t{e.ID.PageNo});
      }

      std::vector<uint32_t> walked;
      // Walks with grmNext until the result is anything but grrOK. The buffer must equal the
      // stored record, and the size bound stops an endless walk.
      cursor.InternalFirst();
      while (t.GetRecordBuffer(&cursor, grmNext) == grrOK) {
        walked.push_back(uint32_t{cursor.FCurrentRecordID.PageNo});
        // The record buffer holds the record read.
        const auto it = std::find_if(t.Records.begin(), t.Records.end(), [&](const auto& e) {
          return e.ID == cursor.FCurrentRecordID;
        });
        ASSERT_NE(it, t.Records.end());
        ASSERT_EQ(std::vector<uint8_t>(cursor.Buffer.begin(), cursor.Buffer.end()), it->Record);
        ASSERT_LE(walked.size(), t.Records.size());
      }
      // FEOF is checked only when at least one record was expected.
      if (!expected.empty()) {
        EXPECT_TRUE(cursor.FEOF);
      }
      EXPECT_EQ(walked, expected);
      std::vector<uint32_t> back;
      // The backward walk from InternalLast, once reversed, must give the same records.
      cursor.InternalLast();
      while (t.GetRecordBuffer(&cursor, grmPrior) == grrOK) {
        back.push_back(uint32_t{cursor.FCurrentRecordID.PageNo});
        ASSERT_LE(back.size(), t.Records.size());
      }
      if (!expected.empty()) {
        EXPECT_TRUE(cursor.FBOF);
      }
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, expected);
      if (!terms.empty()) {
        // Every borrowed comparison is back in the filter.
        EXPECT_EQ(static_cast<FieldExpression*>(cursor.FFirstFilter.get())->Terms.size(),
                  terms.size());
      }
    }
  }
}

}  // namespace
