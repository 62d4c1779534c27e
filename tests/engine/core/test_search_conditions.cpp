// Search conditions: the merge rule against a brute-force oracle, duplicates, contradictions,
// the optimised list's shape and the scan choice.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "SearchTestSupport.h"
#include "engine/foundation/VLMException.h"

namespace {

using namespace search_test;

// Tests a table's search-condition logic: merging two conditions on one index, dropping
// duplicates, optimising a mixed list of conditions and expressions, and choosing which conditions
// drive a scan. Each test builds indexes on a small in-memory table. It wraps keys in
// OwnedCondition objects, whose Condition points at the key each owns, and calls the table's
// methods directly. The merge test checks every operator pair against a grid of records. The
// ScanChoice tests set each index's ApproxCount by hand, so the counts the choice reads are fixed
// and not measured.
constexpr std::array<TVLMSearchCondition, 5> kOps = {scEqual, scLower, scGreater, scLowerEqual,
                                                     scGreaterEqual};

// Each test gets a fresh in-memory database and a three-column table over it. Db is declared
// before Table, so it is built first and still exists when Table is constructed with its address.
struct SearchConditions : ::testing::Test {
  TVLMMemoryDatabaseData Db;
  SearchTable Table{&Db, {"a", "b", "c"}};
};

// Compares the record with the condition's key over the first FieldCount of fields 0 and 1, which
// match the (a, b) index that every test here builds. Holds then decides whether the operator
// accepts that comparison result.
bool Accepts(const SearchTable& t, const TVLMScanSearchCondition& c, const uint8_t* record) {
  return Holds(c.SearchCondition,
               CompareKeys(t.L, {0, 1}, record, c.KeyRecordBuffer, c.FieldCount));
}

// Every pair of operators and field counts (1 or 2) with keys over {0..3}^2 (stored doubled, so
// that record values -1..7 lie between and beyond every pair of keys): the rule answers Inc
// exactly when no record satisfies both, and a merged condition accepts exactly the records
// that satisfy both.
TEST_F(SearchConditions, MergeRuleAgreesWithBruteForce) {
  // The index covers (a, b), so a one-field condition constrains a alone and a two-field condition
  // compares the pair lexicographically.
  const int32_t index = Table.AddIndex({0, 1});
  std::vector<std::vector<uint8_t>> records;
  // 9 × 9 = 81 records. Since keys are even numbers 0..6, each key has records equal to it, on
  // both sides of it and beyond the whole key range.
  for (int32_t a = -1; a <= 7; ++a)
    for (int32_t b = -1; b <= 7; ++b) records.push_back(Table.L.Record({a, b}));
  int64_t incompatibleCases = 0;
  int64_t mergedCases = 0;
  for (TVLMSearchCondition op1 : kOps)
    for (TVLMSearchCondition op2 : kOps)
      for (int32_t f = 1; f <= 2; ++f)
        for (int32_t s = 1; s <= 2; ++s)
          for (int32_t k1 = 0; k1 < 16; ++k1)
            for (int32_t k2 = 0; k2 < 16; ++k2) {
              // k1 packs two key values, each 0..3, which are then doubled. For example, k1 = 6
              // gives k1/4 = 1 and k1%4 = 2, so the key is (2, 4). Across all loops there are
              // 5·5·2·2·16·16 = 25 600 cases.
              OwnedCondition first(Table.L, index, op1, {{0, 2 * (k1 / 4)}, {1, 2 * (k1 % 4)}}, f);
              OwnedCondition second(Table.L, index, op2, {{0, 2 * (k2 / 4)}, {1, 2 * (k2 % 4)}}, s);
              // The condition is copied before the call, because a merge rewrites first.Condition
              // in place, while the oracle must test against what the condition was.
              const TVLMScanSearchCondition original = first.Condition;
              bool incompatible = false;
              bool merged = false;
              Table.MergeAndCheckSearchConditionsCompatibility(first.Condition, second.Condition,
                                                               incompatible, merged);
              bool anyBoth = false;
              bool mergedExact = true;
              // The oracle uses the original first condition. Once merged, first.Condition alone
              // must accept exactly the records that both originals accept.
              for (const auto& r : records) {
                const bool both = Accepts(Table, original, r.data()) &&
                                  Accepts(Table, second.Condition, r.data());
                anyBoth = anyBoth || both;
                if (merged && Accepts(Table, first.Condition, r.data()) != both)
                  mergedExact = false;
              }
              // Names the failing combination, since a single failure among 25 600 cases is
              // otherwise untraceable.
              SCOPED_TRACE("op1=" + std::to_string(op1) + " op2=" + std::to_string(op2) +
                           " f=" + std::to_string(f) + " s=" + std::to_string(s) +
                           " k1=" + std::to_string(k1) + " k2=" + std::to_string(k2));
              // Incompatibility must be exact over the grid: it is reported when no record
              // satisfies both conditions, and only then.
              ASSERT_EQ(incompatible, !anyBoth);
              ASSERT_FALSE(incompatible && merged);
              ASSERT_TRUE(mergedExact);
              // A condition that is not merged must come back unchanged in operator, key pointer
              // and field count.
              if (!merged) {
                ASSERT_EQ(first.Condition.SearchCondition, original.SearchCondition);
                ASSERT_EQ(first.Condition.KeyRecordBuffer, original.KeyRecordBuffer);
                ASSERT_EQ(first.Condition.FieldCount, original.FieldCount);
              }
              // The merge never moves a condition to another index, whatever the outcome.
              ASSERT_EQ(first.Condition.IndexID, index);
              incompatibleCases += incompatible;
              mergedCases += merged;
            }
  // The rule is not vacuous: it finds contradictions and merges often.
  EXPECT_GT(incompatibleCases, 1000);
  // Without these lower bounds, a rule that never merged and never reported a contradiction would
  // pass every assertion above.
  EXPECT_GT(mergedCases, 1000);
}

// The cases named in the rule's description.
TEST_F(SearchConditions, MergeExamples) {
  const int32_t index = Table.AddIndex({0, 1});
  struct Case {
    TVLMSearchCondition op1;
    int32_t v1;
    int32_t f;
    TVLMSearchCondition op2;
    int32_t v2;
    int32_t s;
    bool incompatible;
    bool merged;
    TVLMSearchCondition op;
    int32_t value;
    int32_t count;
  };
  // Each row gives two operators with their first key values and field counts, the expected flags,
  // then the merged operator, first key value and field count. For example, in the second row, ≥ 3
  // and ≤ 3 on one column leave only a = 3, so they merge to = 3 over one field.
  const Case cases[] = {
      {scEqual, 5, 1, scLower, 3, 1, true, false, scEqual, 5, 1},
      {scGreaterEqual, 3, 1, scLowerEqual, 3, 1, false, true, scEqual, 3, 1},
      {scGreater, 3, 1, scGreaterEqual, 7, 1, false, true, scGreaterEqual, 7, 1},
      {scLower, 3, 1, scLower, 3, 2, false, true, scLower, 3, 1},
      {scLower, 3, 2, scLower, 3, 1, false, true, scLower, 3, 1},
      // An equality on one column against an exclusive bound on two with the same first value:
      // (3, 4) satisfies both, so both stay.
      {scEqual, 3, 1, scLower, 3, 2, false, false, scEqual, 3, 1},
      {scGreater, 3, 2, scEqual, 3, 1, false, false, scGreater, 3, 2},
      {scEqual, 3, 2, scLower, 3, 1, true, false, scEqual, 3, 2},
  };
  for (const Case& c : cases) {
    // The second key column is always 5. Only the first matters to one-field conditions, and it
    // sets the tie-break for two-field ones.
    OwnedCondition first(Table.L, index, c.op1, {{0, c.v1}, {1, 5}}, c.f);
    OwnedCondition second(Table.L, index, c.op2, {{0, c.v2}, {1, 5}}, c.s);
    bool incompatible = false;
    bool merged = false;
    Table.MergeAndCheckSearchConditionsCompatibility(first.Condition, second.Condition,
                                                     incompatible, merged);
    EXPECT_EQ(incompatible, c.incompatible) << c.op1 << " " << c.op2;
    EXPECT_EQ(merged, c.merged) << c.op1 << " " << c.op2;
    if (merged) {
      EXPECT_EQ(first.Condition.SearchCondition, c.op);
      EXPECT_EQ(Table.L.Get(first.Condition.KeyRecordBuffer, 0), c.value);
      EXPECT_EQ(first.Condition.FieldCount, c.count);
    }
  }
}

// Both flags start true, so the assertions show that the method clears them even when it does
// nothing.
TEST_F(SearchConditions, NothingHappensWithoutKeysOrOperators) {
  const int32_t index = Table.AddIndex({0});
  OwnedCondition first(Table.L, index, scNone, {{0, 1}}, 1);
  OwnedCondition second(Table.L, index, scEqual, {{0, 2}}, 1);
  bool incompatible = true;
  bool merged = true;
  Table.MergeAndCheckSearchConditionsCompatibility(first.Condition, second.Condition, incompatible,
                                                   merged);
  EXPECT_FALSE(incompatible);
  EXPECT_FALSE(merged);
  first.Condition.SearchCondition = scEqual;
  // A missing key buffer is treated like a missing operator: no contradiction and no merge.
  first.Condition.KeyRecordBuffer = nullptr;
  Table.MergeAndCheckSearchConditionsCompatibility(first.Condition, second.Condition, incompatible,
                                                   merged);
  EXPECT_FALSE(incompatible);
  EXPECT_FALSE(merged);
}

// Index ia gets > 3, ≥ 7 and < 20. The first two merge into ≥ 7, and the upper bound stays
// separate. Index ib gets the same < 9 twice. The six items reduce to four.
TEST_F(SearchConditions, OptimisedListGroupsByIndexMergesAndKeepsExpressionsLast) {
  const int32_t ia = Table.AddIndex({0});
  const int32_t ib = Table.AddIndex({1});
  FieldExpression filter(Table, {{2, scEqual, 1}});
  OwnedCondition a1(Table.L, ia, scGreater, {{0, 3}}, 1);
  OwnedCondition b1(Table.L, ib, scLower, {{1, 9}}, 1);
  OwnedCondition a2(Table.L, ia, scGreaterEqual, {{0, 7}}, 1);
  OwnedCondition a3(Table.L, ia, scLower, {{0, 20}}, 1);
  OwnedCondition b2(Table.L, ib, scLower, {{1, 9}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(a1.Condition);
  list.AddExpression(&filter);
  list.AddCondition(b1.Condition);
  list.AddCondition(a2.Condition);
  list.AddCondition(a3.Condition);
  list.AddCondition(b2.Condition);
  bool noRecords = true;
  Table.OptimizeSearchConditions(list, noRecords);
  EXPECT_FALSE(noRecords);
  ASSERT_EQ(list.ItemCount(), 4);
  EXPECT_EQ(list[0].IndexID, ia);
  EXPECT_EQ(list[0].SearchCondition, scGreaterEqual);
  EXPECT_EQ(Table.L.Get(list[0].KeyRecordBuffer, 0), 7);
  EXPECT_EQ(list[1].IndexID, ia);
  EXPECT_EQ(list[1].SearchCondition, scLower);
  // The merged lower bound and the upper bound on ia come first, then ib's single bound, and the
  // expression last, even though it was added second.
  EXPECT_EQ(list[2].IndexID, ib);  // the duplicate "< 9" once
  EXPECT_EQ(list[3].Expression, &filter);
}

// = 5 and < 3 on the same field contradict each other. The search is reported empty, and both
// items remain in the list.
TEST_F(SearchConditions, ContradictionLeavesTheListAndReportsNoRecords) {
  const int32_t ia = Table.AddIndex({0});
  OwnedCondition eq(Table.L, ia, scEqual, {{0, 5}}, 1);
  OwnedCondition lower(Table.L, ia, scLower, {{0, 3}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(eq.Condition);
  list.AddCondition(lower.Condition);
  bool noRecords = false;
  Table.OptimizeSearchConditions(list, noRecords);
  EXPECT_TRUE(noRecords);
  EXPECT_EQ(list.ItemCount(), 2);

  // An incompatible expression among several empties the search, whatever its place.
  FieldExpression never(Table, {{2, scEqual, 1}});
  // An expression flagged incompatible in first place makes the whole search empty, although the
  // expression after it is acceptable.
  never.Incompatible = true;
  FieldExpression fine(Table, {{2, scEqual, 1}});
  TVLMScanSearchConditionArray exprs;
  exprs.AddExpression(&never);
  exprs.AddExpression(&fine);
  Table.OptimizeSearchConditions(exprs, noRecords);
  EXPECT_TRUE(noRecords);
}

TEST_F(SearchConditions, DuplicatesKeepTheLastOfEachGroup) {
  const int32_t ia = Table.AddIndex({0, 1});
  // x1 and x2 differ only in b, which their field count of 1 ignores, so they count as equal. y
  // has the same key but two fields, so it differs from both.
  OwnedCondition x1(Table.L, ia, scLower, {{0, 3}, {1, 1}}, 1);  // equal to x2 over 1 column
  OwnedCondition y(Table.L, ia, scLower, {{0, 3}}, 2);
  OwnedCondition x2(Table.L, ia, scLower, {{0, 3}, {1, 2}}, 1);
  OwnedCondition z(Table.L, ia, scGreater, {{0, 3}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(x1.Condition);
  list.AddCondition(y.Condition);
  list.AddCondition(x2.Condition);
  list.AddCondition(z.Condition);
  Table.RemoveDuplicateConditions(list);
  ASSERT_EQ(list.ItemCount(), 3);
  // The later duplicate x2 survives in its own position, so y moves to the front and the order
  // otherwise holds.
  EXPECT_EQ(list[0].KeyRecordBuffer, y.Key.data());
  EXPECT_EQ(list[1].KeyRecordBuffer, x2.Key.data());
  EXPECT_EQ(list[2].KeyRecordBuffer, z.Key.data());
  EXPECT_FALSE(Table.IsEqualConditions(x1.Condition, y.Condition));  // field counts differ
  EXPECT_TRUE(Table.IsEqualConditions(x1.Condition, x2.Condition));
}

// ---- Scan choice ------------------------------------------------------------------------------

struct ScanChoice : SearchConditions {
  // Record i holds (i, i % 7, i % 3), so b repeats every 7 records and c every 3.
  void Fill(int32_t n) {
    for (int32_t i = 0; i < n; ++i) Table.Add({i, i % 7, i % 3});
  }
  std::pair<int32_t, int32_t> Choose(TVLMScanSearchConditionArray& list, int32_t currentIndex,
                                     bool forward, TVLMRecordID start = {0, 0}) {
    // -2 is never a valid answer, so it shows whether the method wrote each output. The two
    // outputs are positions in the list, with -1 meaning none.
    int32_t s = -2;
    int32_t e = -2;
    Table.ChooseScanConditions(0, list, currentIndex, start, forward, s, e);
    return {s, e};
  }
};

// The non-unique index reports a smaller ApproxCount, yet the equality on the unique index, at
// position 1, is chosen alone with no end condition.
TEST_F(ScanChoice, UniqueEqualityWinsOverASmallerRange) {
  Fill(50);
  const int32_t ia = Table.AddIndex({0}, /*unique=*/true);
  const int32_t ib = Table.AddIndex({1});
  Table.Index(ia).ApproxCount = 40;
  Table.Index(ib).ApproxCount = 1;
  OwnedCondition b(Table.L, ib, scEqual, {{1, 3}}, 1);
  OwnedCondition a(Table.L, ia, scEqual, {{0, 3}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(b.Condition);
  list.AddCondition(a.Condition);
  EXPECT_EQ(Choose(list, -1, true), std::make_pair(1, -1));
}

TEST_F(ScanChoice, AnAutoincrementFirstColumnCountsAsUnique) {
  TVLMMemoryDatabaseData db;
  // A table whose first field is an auto-increment integer.
  SearchTable t(&db, {"id", "v"});
  // Making field 0 auto-increment is enough for a plain index on it to count as unique. An index
  // on another field is not unique, and an unknown index id reports not unique.
  t.FieldDefs()->GetDef(0)->SetFieldDefDataType(aftAutoIncInteger, 0);
  const int32_t ia = t.AddIndex({0});
  const int32_t ib = t.AddIndex({1});
  EXPECT_TRUE(t.IsIndexUnique(ia));
  EXPECT_FALSE(t.IsIndexUnique(ib));
  EXPECT_FALSE(t.IsIndexUnique(999));
}

// With 10 records and an ApproxCount of 10, the product 100 exceeds 10. The sole condition is
// chosen anyway, because its index is the current one.
TEST_F(ScanChoice, TheOnlyConditionOnTheCurrentIndexIsChosenWithoutCounting) {
  Fill(10);
  const int32_t ia = Table.AddIndex({0});
  Table.Index(ia).ApproxCount = 10;  // would be dropped by the count rule
  OwnedCondition a(Table.L, ia, scGreater, {{0, 3}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(a.Condition);
  EXPECT_EQ(Choose(list, ia, true), std::make_pair(0, -1));
  // So are the two ends of one range on it, in the scan's direction.
  OwnedCondition b(Table.L, ia, scLowerEqual, {{0, 8}}, 1);
  list.AddCondition(b.Condition);
  EXPECT_EQ(Choose(list, ia, true), std::make_pair(0, 1));
  // Forward, the scan starts at the lower bound, > 3 at position 0. Backward, it starts at the
  // upper bound, ≤ 8 at position 1.
  EXPECT_EQ(Choose(list, ia, false), std::make_pair(1, 0));
}

// ib's two bounds count as one range with ApproxCount 3, so they tie with ic's single condition.
// The earlier ib wins. ia is the current index, but with a larger count it loses.
TEST_F(ScanChoice, TheSmallestRangeIsChosenAndTiesKeepTheEarlier) {
  Fill(1000);
  const int32_t ia = Table.AddIndex({0});
  const int32_t ib = Table.AddIndex({1});
  const int32_t ic = Table.AddIndex({2});
  Table.Index(ia).ApproxCount = 5;
  Table.Index(ib).ApproxCount = 3;
  Table.Index(ic).ApproxCount = 3;
  OwnedCondition a(Table.L, ia, scGreater, {{0, 3}}, 1);
  OwnedCondition b1(Table.L, ib, scGreater, {{1, 1}}, 1);
  OwnedCondition b2(Table.L, ib, scLower, {{1, 5}}, 1);
  OwnedCondition c(Table.L, ic, scGreater, {{2, 1}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(a.Condition);
  list.AddCondition(b1.Condition);
  list.AddCondition(b2.Condition);
  list.AddCondition(c.Condition);
  EXPECT_EQ(Choose(list, ia, true), std::make_pair(1, 2));  // the pair counts once
  // Backward, the scan starts at the upper bound.
  EXPECT_EQ(Choose(list, ia, false), std::make_pair(2, 1));
}

TEST_F(ScanChoice, ARangeTooLargeForTheRestOfANaturalOrderScanIsDropped) {
  // 100 000 records are not needed: the rule reads only the count and the approximate record
  // number, so a table reporting that count stands in for it.
  struct BigTable : SearchTable {
    using SearchTable::SearchTable;
    uint64_t InternalGetRecordCount() override { return Count; }
    // Count is a plain member, so the test can raise it later to force the overflow.
    uint64_t Count = 100000;
  };
  TVLMMemoryDatabaseData db;
  BigTable t(&db, {"a"});
  // The first record's ID is the scan start that the count rule reads.
  const TVLMRecordID first = t.Add({1});
  const int32_t ia = t.AddIndex({0});
  OwnedCondition a(t.L, ia, scGreater, {{0, 3}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(a.Condition);
  int32_t s = -2;
  int32_t e = -2;
  // With ApproxCount 300, the count rule rejects this range.
  t.Index(ia).ApproxCount = 300;  // 300 * 300 > (100 000 - 1) / 5
  t.ChooseScanConditions(0, list, -1, first, true, s, e);
  // The drop leaves the first index condition to the last resort.
  EXPECT_EQ(s, 0);
  // The count rule alone reports failure and resets the start to -1. The position 0 above came
  // from the fallback inside ChooseScanConditions.
  EXPECT_FALSE(t.ChooseScanConditionsWithMinRangeRecordCount(0, list, -1, first, s, e));
  EXPECT_EQ(s, -1);
  t.Index(ia).ApproxCount = 140;  // 19 600 <= 19 999
  EXPECT_TRUE(t.ChooseScanConditionsWithMinRangeRecordCount(0, list, -1, first, s, e));
  EXPECT_EQ(s, 0);
  // Ordered by an index, the limit is the whole count.
  t.Index(ia).ApproxCount = 300;
  // 300 × 300 = 90 000 fits within the full 100 000.
  EXPECT_TRUE(t.ChooseScanConditionsWithMinRangeRecordCount(0, list, ia, first, s, e));
  // A product beyond int64 raises instead of wrapping.
  t.Index(ia).ApproxCount = int64_t{1} << 40;
  t.Count = uint64_t{1} << 62;
  EXPECT_THROW(t.ChooseScanConditionsWithMinRangeRecordCount(0, list, ia, first, s, e),
               EIntOverflow);
}

// A range too large for the count rule still drives the scan from both ends: the last resort
// takes the first index condition with the bound on the other side of its range.
TEST_F(ScanChoice, TheLastResortTakesBothEndsOfARange) {
  // Index ib is the current index, yet its condition at position 2 is passed over. The fallback
  // pairs ia's two bounds, at positions 0 and 1, ordered by scan direction.
  Fill(10);
  const int32_t ia = Table.AddIndex({0});
  const int32_t ib = Table.AddIndex({1});
  Table.Index(ia).ApproxCount = 9;  // 81 > 10: dropped by the count rule
  Table.Index(ib).ApproxCount = 9;
  OwnedCondition low(Table.L, ia, scGreaterEqual, {{0, 2}}, 1);
  OwnedCondition other(Table.L, ib, scLower, {{1, 6}}, 1);
  OwnedCondition high(Table.L, ia, scLowerEqual, {{0, 8}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(low.Condition);
  list.AddCondition(high.Condition);
  list.AddCondition(other.Condition);
  EXPECT_EQ(Choose(list, ib, true), std::make_pair(0, 1));
  EXPECT_EQ(Choose(list, ib, false), std::make_pair(1, 0));
  // Two bounds on one side never drive a scan together, by either rule.
  OwnedCondition lowShort(Table.L, ia, scGreaterEqual, {{0, 2}}, 1);
  // Both conditions are lower bounds on ia. Only the first is chosen, with no end, whether the
  // count rule fails (81 > 10) or passes once ApproxCount is 1.
  OwnedCondition lowLong(Table.L, ia, scGreater, {{0, 2}, {1, 3}}, 2);
  TVLMScanSearchConditionArray sameSide;
  sameSide.AddCondition(lowShort.Condition);
  sameSide.AddCondition(lowLong.Condition);
  EXPECT_EQ(Choose(sameSide, ib, true), std::make_pair(0, -1));
  Table.Index(ia).ApproxCount = 1;
  EXPECT_EQ(Choose(sameSide, ib, true), std::make_pair(0, -1));
}

// The list holds the upper bound first. So backward gives (0, 1) and forward gives (1, 0), which
// shows the choice follows operators and not list order.
TEST_F(ScanChoice, BackwardRangeStartsAtTheUpperBound) {
  Fill(10);
  const int32_t ia = Table.AddIndex({0});
  OwnedCondition low(Table.L, ia, scGreater, {{0, 10}}, 1);
  OwnedCondition high(Table.L, ia, scLower, {{0, 20}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(high.Condition);
  list.AddCondition(low.Condition);
  Table.Index(ia).ApproxCount = 1;
  EXPECT_EQ(Choose(list, ia, false), std::make_pair(0, 1));
  EXPECT_EQ(Choose(list, ia, true), std::make_pair(1, 0));
}

// An expression alone never drives an index scan, so both outputs report none.
TEST_F(ScanChoice, NothingIsChosenForAnEmptyListOrExpressionsOnly) {
  Fill(3);
  TVLMScanSearchConditionArray list;
  EXPECT_EQ(Choose(list, -1, true), std::make_pair(-1, -1));
  FieldExpression f(Table, {{0, scEqual, 1}});
  list.AddExpression(&f);
  EXPECT_EQ(Choose(list, -1, true), std::make_pair(-1, -1));
}

TEST_F(ScanChoice, AnIndexThatCannotBeOpenedRaises) {
  Fill(3);
  // Index 555 was never added to the table.
  OwnedCondition a(Table.L, 555, scGreater, {{0, 3}}, 1);
  OwnedCondition b(Table.L, 555, scLower, {{0, 9}}, 1);
  TVLMScanSearchConditionArray list;
  list.AddCondition(a.Condition);
  list.AddCondition(b.Condition);
  int32_t s = 0;
  int32_t e = 0;
  try {
    Table.ChooseScanConditionsWithMinRangeRecordCount(0, list, -1, {0, 0}, s, e);
    // Reaching this line means nothing was thrown, which fails the test. The catch then checks the
    // native error code.
    FAIL();
  } catch (const EVLMException& ex) {
    EXPECT_EQ(ex.NativeError, 20058);
  }
}

}  // namespace
