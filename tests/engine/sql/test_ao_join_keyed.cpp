// The join operator's keyed rows (a small searched side with integer join columns read once and
// kept by key) against the filters it replaces: a table of cases (NULL keys on either side,
// non-unique searched keys, scanned rows without a partner, an empty side) for INNER, LEFT and
// RIGHT OUTER joins over every pair of integer key types, each run once with the searched side
// kept by key and once with it padded past the keyed limit (the filters then search it): both
// equal the nested loop made here, and give their rows in the same order (on disk the keyed LEFT
// OUTER runs alone, against the nested loop); a few scanned rows search an indexed side instead.
// Keys of other types, a join predicate and FULL OUTER joins stay on the filters; a searched side
// with a BLOB column that the join shows is not kept, one with a hidden BLOB column is. A
// searched side whose cursor shows its columns in another order keeps both readings of each
// column apart. MEMORY and disk tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AOTestSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMSessions.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/sql/VLMAOJoin.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/Component.h"
#include "tests/support/ScratchFolder.h"

namespace ao_join_keyed_test {

using ao_test::RowText;
using ao_test::SplitRows;
using ao_test::TColumnSpec;
using ao_test::TRow;

// The join as a plain nested loop over rows of two cells, the key first; NULL keys never match.
// Rows in the scanned side's order, each with its partners in the searched side's order.
std::vector<std::string> NestedLoop(TVLMJoinType Type, const std::vector<TRow>& L,
                                    const std::vector<TRow>& R) {
  const bool scanLeft = Type != ajtRightOuter;
  const std::vector<TRow>& scanned = scanLeft ? L : R;
  const std::vector<TRow>& searched = scanLeft ? R : L;
  std::vector<std::string> rows;
  for (const TRow& s : scanned) {
    bool matched = false;
    for (const TRow& t : searched) {
      if (s[0] == "null" || t[0] == "null" || s[0] != t[0]) continue;
      matched = true;
      rows.push_back(scanLeft ? RowText(s) + "|" + RowText(t) : RowText(t) + "|" + RowText(s));
    }
    if (!matched && Type != ajtInner)
      rows.push_back(scanLeft ? RowText(s) + "|null|null" : "null|null|" + RowText(s));
  }
  return rows;
}

std::vector<std::string> SortedRows(std::vector<std::string> Rows) {
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

using ao_test::FieldList;
using ao_test::JoinTypeName;

class AOJoinKeyed : public ao_test::AOStoreTest {
 protected:
  AOJoinKeyed() : AOStoreTest("Keyed") {}
  // Every column selected, executed into a result table; its rows as text, in their order.
  static std::vector<std::string> Run(TVLMAOJoin& Join) {
    Join.SetResultFields(nullptr, -1, false);
    Join.LockTable();
    Join.Execute(true);
    Join.UnlockTable();
    return SplitRows(ao_test::Rows(*Join.ResultTable));
  }
  // L(K, A) and R(K, B) of the rows given, joined on K by `Type`: every column selected and both
  // sides executed, the join itself not yet.
  std::unique_ptr<TVLMAOJoin> JoinOfExecutedSides(TVLMJoinType Type, const std::vector<TRow>& L,
                                                  const std::vector<TRow>& R) {
    Make("L", {{"K", aftInteger}, {"A", aftInteger}}, L);
    Make("R", {{"K", aftInteger}, {"B", aftInteger}}, R);
    auto join = std::make_unique<TVLMAOJoin>(Leaf("L"), Leaf("R"), Type, false,
                                             FieldList({{"L", "K"}}), FieldList({{"R", "K"}}));
    join->SetResultFields(nullptr, -1, false);
    join->Left->Execute(false);
    join->Right->Execute(false);
    return join;
  }
};

struct TKeyedCase {
  const char* Name;
  std::vector<TRow> L;
  std::vector<TRow> R;
};

const std::vector<TKeyedCase>& KeyedCases() {
  static const std::vector<TKeyedCase> cases = {
      {"one partner each", {{"1", "1"}, {"2", "2"}, {"3", "3"}}, {{"3", "30"}, {"1", "10"}, {"2", "20"}}},
      {"partners missing", {{"1", "1"}, {"2", "2"}, {"4", "4"}}, {{"2", "20"}, {"5", "50"}}},
      {"non-unique searched keys",
       {{"7", "1"}, {"8", "2"}, {"7", "3"}},
       {{"7", "71"}, {"9", "90"}, {"7", "72"}, {"8", "80"}, {"7", "73"}}},
      {"NULL keys on both sides",
       {{"null", "1"}, {"1", "2"}, {"null", "3"}, {"2", "4"}},
       {{"null", "90"}, {"1", "10"}, {"null", "91"}, {"2", "20"}}},
      {"negative and zero keys", {{"-3", "1"}, {"0", "2"}, {"3", "3"}}, {{"0", "0"}, {"-3", "30"}}},
      // A NULL key's bytes read as a number would be 0.
      {"NULL scanned keys beside a zero searched key",
       {{"null", "1"}, {"0", "2"}, {"null", "3"}},
       {{"0", "10"}, {"null", "11"}, {"0", "12"}}},
      {"empty searched side", {{"1", "1"}, {"2", "2"}}, {}},
  };
  return cases;
}

// Rows after a case's own whose key (99, which fits every integer type) matches nothing, enough
// that the searched side is too big to keep by key.
std::vector<TRow> Padded(std::vector<TRow> Rows, size_t ScannedRows) {
  const size_t pad = 2 * ScannedRows + 300;
  for (size_t i = 0; i < pad; ++i) Rows.push_back({"99", std::to_string(i)});
  return Rows;
}

// Cells A and B (the second of each side) of joined rows of two cells a side.
std::vector<std::string> NonKeyCells(const std::vector<std::string>& Rows) {
  std::vector<std::string> cells;
  for (const std::string& row : Rows) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar = row.find('|'); bar != std::string::npos; bar = row.find('|', start)) {
      parts.push_back(row.substr(start, bar - start));
      start = bar + 1;
    }
    parts.push_back(row.substr(start));
    cells.push_back(parts.size() == 4 ? parts[1] + "|" + parts[3] : row);
  }
  std::sort(cells.begin(), cells.end());
  return cells;
}

TEST_P(AOJoinKeyed, KeyedAndFilteredRunsGiveTheNestedLoopsRowsInOneOrder) {
  const std::pair<TVLMAdvancedFieldType, TVLMAdvancedFieldType> keyTypes[] = {
      {aftInteger, aftInteger}, {aftSmallint, aftLargeint}, {aftLargeint, aftInteger},
      {aftInteger, aftShortint}};
  const TVLMJoinType types[] = {ajtInner, ajtLeftOuter, ajtRightOuter};
  // On disk (slow to fill) one pair of key types, LEFT OUTER joins, and no padded run: the keyed
  // rows against the nested loop.
  const size_t typePairs = GetParam() ? 1 : std::size(keyTypes);
  for (size_t pair = 0; pair < typePairs; ++pair) {
    const auto& [leftType, rightType] = keyTypes[pair];
    for (const TKeyedCase& c : KeyedCases()) {
      for (const TVLMJoinType type : types) {
        if (GetParam() && type != ajtLeftOuter) continue;
        SCOPED_TRACE(std::string(c.Name) + ", " + JoinTypeName(type) + ", key types " +
                     std::to_string(leftType) + "/" + std::to_string(rightType));
        // The searched side (the right one, the left for RIGHT OUTER) is padded in the
        // filtered run.
        const bool searchLeft = type == ajtRightOuter;
        std::vector<std::string> rows[2];
        for (const bool padded : {false, true}) {
          if (padded && GetParam()) {
            rows[1] = rows[0];
            continue;
          }
          const std::vector<TRow> l = padded && searchLeft ? Padded(c.L, c.R.size()) : c.L;
          const std::vector<TRow> r = padded && !searchLeft ? Padded(c.R, c.L.size()) : c.R;
          Make("L", {{"K", leftType}, {"A", aftInteger}}, l);
          Make("R", {{"K", rightType}, {"B", aftInteger}}, r, {{"R_BY_K", "K", ""}});
          TVLMAOJoin join(Leaf("L"), Leaf("R"), type, false, FieldList({{"L", "K"}}),
                          FieldList({{"R", "K"}}));
          rows[padded] = Run(join);
          EXPECT_EQ(join.ScanLeft(), !searchLeft);
          // Nothing is kept when either side is empty.
          EXPECT_EQ(join.KeyedRows(), !padded && !l.empty() && !r.empty());
          EXPECT_EQ(SortedRows(rows[padded]), SortedRows(NestedLoop(type, l, r)));
          DropAll();
        }
        EXPECT_EQ(rows[0], rows[1]);
      }
    }
  }
}

TEST_P(AOJoinKeyed, OtherKeyTypesPredicatesAndFullOuterJoinsUseTheFilters) {
  const std::vector<TRow> left = {{"1", "1"}, {"2", "2"}, {"null", "3"}, {"4", "4"}};
  const std::vector<TRow> right = {{"2", "20"}, {"1", "10"}, {"2", "21"}, {"null", "90"}};
  struct TCase {
    TVLMAdvancedFieldType LeftType, RightType;
    TVLMJoinType Type;
    bool Keyed;
  };
  const TCase cases[] = {
      {aftInteger, aftInteger, ajtLeftOuter, true},
      {aftInteger, aftDouble, ajtLeftOuter, false},
      {aftDouble, aftInteger, ajtInner, false},
      {aftString, aftString, ajtLeftOuter, false},
      {aftInteger, aftInteger, ajtFullOuter, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(JoinTypeName(c.Type)) + " " + std::to_string(c.LeftType) + "/" +
                 std::to_string(c.RightType));
    const auto size = [](TVLMAdvancedFieldType Type) { return Type == aftString ? 8 : 0; };
    Make("L", {{"K", c.LeftType, size(c.LeftType)}, {"A", aftInteger}}, left);
    Make("R", {{"K", c.RightType, size(c.RightType)}, {"B", aftInteger}}, right);
    TVLMAOJoin join(Leaf("L"), Leaf("R"), c.Type, false, FieldList({{"L", "K"}}),
                    FieldList({{"R", "K"}}));
    const std::vector<std::string> rows = Run(join);
    EXPECT_EQ(join.KeyedRows(), c.Keyed);
    if (c.Type == ajtFullOuter) {
      EXPECT_EQ(SortedRows(rows), SortedRows({"1|1|1|10", "2|2|2|20", "2|2|2|21", "null|3|null|null",
                                              "4|4|null|null", "null|null|null|90"}));
    } else {
      EXPECT_EQ(NonKeyCells(rows), NonKeyCells(NestedLoop(c.Type, left, right)));
    }
    DropAll();
  }
  // A join predicate (a part of the ON that decides which pairs match) keeps the filters.
  Make("L", {{"K", aftInteger}, {"A", aftInteger}}, left);
  Make("R", {{"K", aftInteger}, {"B", aftInteger}}, right);
  TVLMAOJoin join(Leaf("L"), Leaf("R"), ajtLeftOuter, false, FieldList({{"L", "K"}}),
                  FieldList({{"R", "K"}}));
  ao_test::TParsedSelect on = ao_test::ParseSelect("select * from R where B > 20");
  join.AddJoinPredicate(std::move(on.Statement->Where));
  EXPECT_EQ(SortedRows(Run(join)),
            SortedRows({"1|1|null|null", "2|2|2|21", "null|3|null|null", "4|4|null|null"}));
  EXPECT_FALSE(join.KeyedRows());
}

TEST_P(AOJoinKeyed, ShownBlobColumnKeepsTheFiltersAHiddenOneDoesNot) {
  Make("L", {{"K", aftInteger}, {"A", aftInteger}}, {{"1", "1"}, {"2", "2"}, {"3", "3"}});
  Make("R", {{"K", aftInteger}, {"N", aftMemo}, {"B", aftInteger}},
       {{"2", "second", "20"}, {"1", "first", "10"}, {"2", "again", "21"}});
  {
    // Every column shown: the memo too.
    TVLMAOJoin join(Leaf("L"), Leaf("R"), ajtLeftOuter, false, FieldList({{"L", "K"}}),
                    FieldList({{"R", "K"}}));
    EXPECT_EQ(SortedRows(Run(join)), SortedRows({"1|1|1|first|10", "2|2|2|second|20",
                                                 "2|2|2|again|21", "3|3|null|null|null"}));
    EXPECT_FALSE(join.KeyedRows());
  }
  {
    // The memo not selected: it stays hidden and is not read.
    TVLMAOJoin join(Leaf("L"), Leaf("R"), ajtLeftOuter, false, FieldList({{"L", "K"}}),
                    FieldList({{"R", "K"}}));
    TVLMSelectListItem items[3];
    items[0].TableName = "L";
    items[0].FieldName = "A";
    items[1].TableName = "R";
    items[1].FieldName = "K";
    items[2].TableName = "R";
    items[2].FieldName = "B";
    join.SetResultFields(items, 2, false);
    join.LockTable();
    join.Execute(true);
    join.UnlockTable();
    EXPECT_TRUE(join.KeyedRows());
    EXPECT_EQ(SortedRows(SplitRows(ao_test::Rows(*join.ResultTable))),
              SortedRows({"1|1|10", "2|2|20", "2|2|21", "3|null|null"}));
  }
}

// A small searched side is kept by key for any number of scanned rows, except when an index led
// by its join column serves the searches and the scanned rows are few (under half the searched
// side): a read by key joined to its partners searches them instead of reading the whole side.
// Both ways give the nested loop's rows.
TEST_P(AOJoinKeyed, AFewScannedRowsSearchAnIndexedSideInsteadOfKeepingIt) {
  std::vector<TRow> searched;
  for (int i = 0; i < 40; ++i) searched.push_back({std::to_string(1 + i % 30), std::to_string(100 + i)});
  struct TCase {
    size_t Scanned;
    bool Indexed;
    bool Keyed;
  };
  const TCase cases[] = {{1, true, false}, {1, false, true},  {19, true, false},
                         {20, true, true}, {3, false, true}, {0, true, false}};
  for (const TCase& c : cases) {
    for (const TVLMJoinType type : {ajtInner, ajtLeftOuter}) {
      SCOPED_TRACE(std::to_string(c.Scanned) + " scanned rows, " +
                   (c.Indexed ? "indexed, " : "no index, ") + JoinTypeName(type));
      std::vector<TRow> scanned;
      for (size_t i = 0; i < c.Scanned; ++i)
        scanned.push_back({std::to_string(1 + (7 * i) % 35), std::to_string(i)});
      Make("L", {{"K", aftInteger}, {"A", aftInteger}}, scanned);
      if (c.Indexed)
        Make("R", {{"K", aftInteger}, {"B", aftInteger}}, searched, {{"R_BY_K", "K", ""}});
      else
        Make("R", {{"K", aftInteger}, {"B", aftInteger}}, searched);
      TVLMAOJoin join(Leaf("L"), Leaf("R"), type, false, FieldList({{"L", "K"}}),
                      FieldList({{"R", "K"}}));
      const std::vector<std::string> rows = Run(join);
      EXPECT_TRUE(join.ScanLeft());
      EXPECT_EQ(join.KeyedRows(), c.Keyed);
      EXPECT_EQ(SortedRows(rows), SortedRows(NestedLoop(type, scanned, searched)));
      DropAll();
    }
  }
}

// The same choice over a scanned side restricted by its pushed-down filter (the table walked
// with the filter tested as it goes): its rows are counted only as far as the choice needs, and
// the choice is the one the whole count gives.
TEST_P(AOJoinKeyed, AFilteredScannedSideIsCountedAsFarAsTheChoiceNeeds) {
  std::vector<TRow> searched;
  for (int i = 0; i < 40; ++i) searched.push_back({std::to_string(1 + i % 30), std::to_string(100 + i)});
  std::vector<TRow> scannedAll;
  for (int i = 0; i < 60; ++i)
    scannedAll.push_back({std::to_string(1 + (7 * i) % 35), std::to_string(i % 2 == 0 ? i / 2 : 100 + i)});
  Make("L", {{"K", aftInteger}, {"A", aftInteger}}, scannedAll);
  Make("R", {{"K", aftInteger}, {"B", aftInteger}}, searched, {{"R_BY_K", "K", ""}});
  struct TCase {
    int32_t Below;  // the filter: A < Below (Below rows pass, every other row of L)
    bool Keyed;     // 40 searched rows: kept from 20 scanned rows on
  };
  const TCase cases[] = {{1, false}, {19, false}, {20, true}, {30, true}, {0, false}};
  for (const TCase& c : cases) {
    for (const TVLMJoinType type : {ajtInner, ajtLeftOuter}) {
      SCOPED_TRACE("A < " + std::to_string(c.Below) + ", " + JoinTypeName(type));
      std::vector<TRow> scanned;
      for (const TRow& row : scannedAll)
        if (std::stoi(row[1]) < c.Below) scanned.push_back(row);
      auto leaf = Leaf("L");
      auto parsed = ao_test::ParseSelect("select K, A from L where A < " + std::to_string(c.Below));
      leaf->SetFilter(std::move(parsed.Statement->Where));
      TVLMAOJoin join(std::move(leaf), Leaf("R"), type, false, FieldList({{"L", "K"}}),
                      FieldList({{"R", "K"}}));
      const std::vector<std::string> rows = Run(join);
      EXPECT_TRUE(join.ScanLeft());
      EXPECT_EQ(join.KeyedRows(), c.Keyed);
      EXPECT_EQ(SortedRows(rows), SortedRows(NestedLoop(type, scanned, searched)));
    }
  }
  DropAll();
}

// One join read from its first row again (as a parent reading it as it makes its rows may do),
// the second time after the searched side was given another row: each run keeps the searched
// rows afresh and reads the scanned keys along routes found for that run, giving the nested
// loop's rows each time.
TEST_P(AOJoinKeyed, ARunFromTheFirstRowAgainKeepsTheRowsAfresh) {
  for (const TKeyedCase& c : KeyedCases()) {
    if (c.L.empty() || c.R.empty()) continue;
    for (const TVLMJoinType type : {ajtInner, ajtLeftOuter, ajtRightOuter}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + JoinTypeName(type));
      const bool searchLeft = type == ajtRightOuter;
      std::vector<TRow> l = c.L;
      std::vector<TRow> r = c.R;
      auto join = JoinOfExecutedSides(type, l, r);
      for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run == 2) {
          // Another searched row, with the last scanned row's key (NULL: it matches nothing).
          std::vector<TRow>& searched = searchLeft ? l : r;
          const TRow added = {(searchLeft ? r : l).back()[0], "77"};
          searched.push_back(added);
          TVLMAOResultTable table;
          table.SetDatabaseName(Store());
          table.SetTableName(searchLeft ? "L" : "R");
          table.Open();
          table.Insert();
          for (size_t i = 0; i < added.size(); ++i) {
            if (added[i] == "null") continue;
            TVLMVariant value;
            value.SetDataAsString(added[i]);
            table.SetFieldValue(value, static_cast<int32_t>(i), false);
          }
          table.Post();
          table.Close();
        }
        EXPECT_EQ(SortedRows(SplitRows(ao_test::OperatorRows(*join))),
                  SortedRows(NestedLoop(type, l, r)));
        EXPECT_TRUE(join->KeyedRows());
      }
      join.reset();
      DropAll();
    }
  }
}

// The kept values go in blocks of whole rows: a searched side of a few hundred rows of three
// columns (six values a row, which no block size of a power of two holds evenly) spans several
// blocks, and every scanned row must find its partners' values where their rows were kept, the
// text column's copies among them, against the nested loop. A key kept twice gives two partners.
TEST_P(AOJoinKeyed, KeptRowsAcrossManyBlocksEachGiveTheirOwnValues) {
  constexpr int kKeys = 230;
  std::vector<TRow> r;
  for (int i = 0; i < kKeys; ++i)
    r.push_back({std::to_string(i * 37 % kKeys), "b" + std::to_string(i), std::to_string(-i)});
  r.push_back({"5", "b-twice", "-5555"});
  r.push_back({"null", "b-null", "0"});
  std::vector<TRow> l;
  for (int i = 0; i < 240; ++i) l.push_back({std::to_string(i * 11 % kKeys), std::to_string(i)});
  l.push_back({"null", "-1"});
  for (const TVLMJoinType type : {ajtInner, ajtLeftOuter}) {
    SCOPED_TRACE(JoinTypeName(type));
    // One commit for the rows of a file, not one for each.
    if (FDatabase != nullptr) FDatabase->StartTransaction();
    Make("L", {{"K", aftInteger}, {"A", aftInteger}}, l);
    Make("R", {{"K", aftInteger}, {"B", aftString, 12}, {"C", aftInteger}}, r);
    if (FDatabase != nullptr) FDatabase->Commit();
    TVLMAOJoin join(Leaf("L"), Leaf("R"), type, false, FieldList({{"L", "K"}}),
                    FieldList({{"R", "K"}}));
    const std::vector<std::string> rows = Run(join);
    EXPECT_TRUE(join.KeyedRows());
    // The nested loop's rows, an unmatched scanned row (the NULL key) padded to three cells.
    std::vector<std::string> expected;
    for (const std::string& row : NestedLoop(type, l, r))
      expected.push_back(row.size() > 9 && row.compare(row.size() - 10, 10, "|null|null") == 0
                             ? row + "|null"
                             : row);
    // An INNER join may keep either side: the rows in the order of the side it scans.
    EXPECT_EQ(SortedRows(rows), SortedRows(expected));
    // Read again without a copy, the rows stay kept: the text column's kept values end at their
    // first zero byte (as a field's read gives them), the integer column's are no texts.
    {
      auto reading = std::make_unique<TVLMAOJoin>(Leaf("L"), Leaf("R"), type, false,
                                                  FieldList({{"L", "K"}}), FieldList({{"R", "K"}}));
      reading->SetResultFields(nullptr, -1, false);
      reading->Left->Execute(false);
      reading->Right->Execute(false);
      EXPECT_EQ(SortedRows(SplitRows(ao_test::OperatorRows(*reading))), SortedRows(expected));
      ASSERT_TRUE(reading->KeyedRows());
      // The right side's columns answer for the right side kept (a LEFT OUTER join keeps it).
      const bool rightKept = reading->ScanLeft();
      TVLMColumnRoute text;
      TVLMColumnRoute number;
      reading->RouteColumn(3, false, true, text);
      reading->RouteColumn(4, false, true, number);
      ASSERT_EQ(text.Levels.size(), 1u);
      ASSERT_EQ(number.Levels.size(), 1u);
      EXPECT_EQ(reading->LevelKeptTextsTight(text.Levels.front()), rightKept);
      EXPECT_FALSE(reading->LevelKeptTextsTight(number.Levels.front()));
    }
    DropAll();
  }
}

// A kept read planned once (what a copy of the rows does for each column of one level) must give
// on every row what the level's own decision gives: the same kept value where it decides on
// one, nothing where the searched side has no row (an outer join's NULL side) or keeps no row,
// for either numbering; the plan stops answering once the rows are kept again (a run from the
// first row), and a plan made again answers as before. Hidden columns are only planned where
// they are allowed.
TEST_P(AOJoinKeyed, APlannedKeptReadGivesTheLevelsOwnDecisionOnEveryRow) {
  const std::vector<TRow> l = {{"1", "1"}, {"null", "2"}, {"4", "3"}, {"2", "4"}, {"7", "5"}};
  const std::vector<TRow> r = {{"2", "20"}, {"7", "70"}, {"null", "90"}, {"7", "71"}, {"1", "10"}};
  for (const TVLMJoinType type : {ajtInner, ajtLeftOuter, ajtRightOuter}) {
    SCOPED_TRACE(JoinTypeName(type));
    auto join = JoinOfExecutedSides(type, l, r);
    // Every column's routes that have one level of this join, both numberings.
    struct TPlanned {
      TVLMColumnRoute Route;
      TVLMAOJoin::TKeptLevelPlan Plan;
    };
    std::vector<TPlanned> planned;
    for (int32_t n = 0; n < join->FieldCount; ++n) {
      for (const bool passFlag : {false, true}) {
        TPlanned p;
        join->RouteColumn(n, passFlag, true, p.Route);
        if (p.Route.Levels.size() == 1) planned.push_back(std::move(p));
      }
    }
    ASSERT_FALSE(planned.empty());
    int keptRows = 0;
    int otherRows = 0;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      join->First();
      ASSERT_TRUE(join->KeyedRows());
      for (TPlanned& p : planned) {
        const TVLMColumnRoute::TLevel& level = p.Route.Levels.front();
        if (run == 1) {
          // Kept again: the first run's plan is stale, then made again.
          EXPECT_EQ(join->PlannedKeptValue(p.Plan), nullptr);
          EXPECT_NE(p.Plan.Generation, join->KeyedGeneration());
        }
        join->PlanLevelKept(level, p.Route.PassFlag, p.Route.AllowHidden, p.Plan);
        EXPECT_EQ(p.Plan.Tight, join->LevelKeptTextsTight(level));
        // Hidden columns not allowed: never planned (the level tests the links on each row).
        TVLMAOJoin::TKeptLevelPlan strict;
        join->PlanLevelKept(level, p.Route.PassFlag, false, strict);
        EXPECT_FALSE(strict.Kept);
      }
      for (; !join->GetEof(); join->Next()) {
        for (const TPlanned& p : planned) {
          TVLMColumnSource decided;
          const bool decides = join->LevelSource(p.Route.Levels.front(), p.Route.PassFlag,
                                                 p.Route.AllowHidden, decided);
          const TVLMVariant* kept =
              decides && decided.Kind == TVLMColumnSource::TKind::Kept ? decided.Kept : nullptr;
          EXPECT_EQ(join->PlannedKeptValue(p.Plan), kept);
          (kept != nullptr ? keptRows : otherRows) += 1;
        }
      }
    }
    // Both kinds of rows were met.
    EXPECT_GT(keptRows, 0);
    EXPECT_GT(otherRows, 0);
    join.reset();
    DropAll();
  }
}

// A searched table whose cursor shows its columns in another order (a projection: B, K) reads a
// column by its shown place or by its place in the table, as the reader asks: the kept rows keep
// both readings apart, the key by its place in the table. Each row of the join, read both ways,
// against the nested loop (the searched cells swapped when read by their shown places).
TEST_P(AOJoinKeyed, ASearchedSideShowingItsColumnsInAnotherOrderKeepsBothReadings) {
  for (const TKeyedCase& c : KeyedCases()) {
    if (c.L.empty() || c.R.empty()) continue;
    for (const TVLMJoinType type : {ajtInner, ajtLeftOuter}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + JoinTypeName(type));
      auto join = JoinOfExecutedSides(type, c.L, c.R);
      TVLMDataSet* searched = join->Right->FieldLinks[0].DataSet;
      ASSERT_NE(searched, nullptr);
      searched->ApplyProjection({"B", "K"}, {"B", "K"});
      std::vector<std::string> byTable;
      std::vector<std::string> byShown;
      for (join->First(); !join->GetEof(); join->Next()) {
        for (const bool tableNumbering : {true, false}) {
          std::string row;
          for (int32_t n = 0; n < join->FieldCount; ++n) {
            TVLMVariant value;
            join->GetFieldValue(value, n, tableNumbering, false);
            row += (n > 0 ? "|" : "") + ao_test::Text(value);
          }
          (tableNumbering ? byTable : byShown).push_back(row);
        }
      }
      EXPECT_TRUE(join->KeyedRows());
      const std::vector<std::string> expected = NestedLoop(type, c.L, c.R);
      EXPECT_EQ(SortedRows(byTable), SortedRows(expected));
      std::vector<std::string> expectedShown;
      for (const std::string& row : expected) {
        // L.K|L.A|R.K|R.B read as L.K|L.A|R.B|R.K.
        const size_t second = row.find('|', row.find('|') + 1);
        const size_t third = row.find('|', second + 1);
        expectedShown.push_back(row.substr(0, second + 1) + row.substr(third + 1) + "|" +
                                row.substr(second + 1, third - second - 1));
      }
      EXPECT_EQ(SortedRows(byShown), SortedRows(expectedShown));
      join.reset();
      DropAll();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, AOJoinKeyed, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Disk" : "Memory";
                         });

}  // namespace ao_join_keyed_test
