// The join operator over table operators on small MEMORY tables: a table of cases (no, one and
// three matches, an empty side, duplicates, NULL keys, many-to-many) run for every join type
// with and without an index on each join column and checked against a nested-loop join made
// here; the choice of the scanned side (indexes, counts, the varchar weighting, indexes that
// do not count); a FULL OUTER join of a few scanned rows with many matches; a chain of four
// LEFT OUTER joins with rows missing at each level; NATURAL joins and a table joined to itself;
// the construction errors with their texts; unique column names and the plain names shown
// again where the projection leaves no clash. Every test ends with the TEMP database's tables
// as it started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AOTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMSessions.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMAOJoin.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/Component.h"
#include "tests/support/ScratchFolder.h"

namespace ao_join_test {

using ao_test::RowText;
using ao_test::TColumnSpec;
using ao_test::TRow;
using parser_test::ErrorOf;

// The rows of a result text ("a|b / c|d") as a sorted list.
std::vector<std::string> Multiset(const std::string& Rows) {
  std::vector<std::string> rows = ao_test::SplitRows(Rows);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The join as a plain nested loop over the rows (key in column 0; NULL keys never match).
std::vector<std::string> NestedLoop(TVLMJoinType Type, const std::vector<TRow>& L,
                                    const std::vector<TRow>& R) {
  std::vector<std::string> rows;
  const TRow nullLeft(2, "null"), nullRight(2, "null");
  std::vector<bool> rightMatched(R.size(), false);
  for (const TRow& l : L) {
    bool matched = false;
    for (size_t j = 0; j < R.size(); ++j) {
      const bool equal = l[0] != "null" && R[j][0] != "null" && l[0] == R[j][0];
      if (Type != ajtCross && !equal) continue;
      matched = true;
      rightMatched[j] = true;
      rows.push_back(RowText(l) + "|" + RowText(R[j]));
    }
    if (!matched && (Type == ajtLeftOuter || Type == ajtFullOuter))
      rows.push_back(RowText(l) + "|" + RowText(nullRight));
  }
  if (Type == ajtRightOuter || Type == ajtFullOuter)
    for (size_t j = 0; j < R.size(); ++j)
      if (!rightMatched[j]) rows.push_back(RowText(nullLeft) + "|" + RowText(R[j]));
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The same over rows of any width: the key of a left row in cell LeftKey, of a right row in
// cell RightKey.
std::vector<TRow> NestedLoopRows(TVLMJoinType Type, const std::vector<TRow>& L,
                                 const std::vector<TRow>& R, size_t LeftKey, size_t RightKey,
                                 size_t LeftWidth, size_t RightWidth) {
  std::vector<TRow> rows;
  std::vector<bool> rightMatched(R.size(), false);
  const auto joined = [](const TRow& A, const TRow& B) {
    TRow row = A;
    row.insert(row.end(), B.begin(), B.end());
    return row;
  };
  for (const TRow& l : L) {
    bool matched = false;
    for (size_t j = 0; j < R.size(); ++j) {
      const bool equal =
          l[LeftKey] != "null" && R[j][RightKey] != "null" && l[LeftKey] == R[j][RightKey];
      if (Type != ajtCross && !equal) continue;
      matched = true;
      rightMatched[j] = true;
      rows.push_back(joined(l, R[j]));
    }
    if (!matched && (Type == ajtLeftOuter || Type == ajtFullOuter))
      rows.push_back(joined(l, TRow(RightWidth, "null")));
  }
  if (Type == ajtRightOuter || Type == ajtFullOuter)
    for (size_t j = 0; j < R.size(); ++j)
      if (!rightMatched[j]) rows.push_back(joined(TRow(LeftWidth, "null"), R[j]));
  return rows;
}

// (A join B on A.K = B.K) join C on B.J = C.J for rows A (K, N), B (K, J) and C (J, N), as
// sorted row texts.
std::vector<std::string> ThreeTableRows(TVLMJoinType First, TVLMJoinType Second,
                                        const std::vector<TRow>& A, const std::vector<TRow>& B,
                                        const std::vector<TRow>& C) {
  std::vector<std::string> rows;
  for (const TRow& row :
       NestedLoopRows(Second, NestedLoopRows(First, A, B, 0, 0, 2, 2), C, 3, 0, 4, 2))
    rows.push_back(RowText(row));
  std::sort(rows.begin(), rows.end());
  return rows;
}

using ao_test::FieldList;
using ao_test::JoinTypeName;

// MEMORY tables made for one test and dropped at its end.
class AOJoin : public ao_test::AOTest {
 protected:
  void TearDown() override {
    DropAll();
    AOTest::TearDown();
  }
  // Indexes: name, ";" fields, descending fields, case-insensitive fields.
  void Make(const std::string& Name, const std::vector<TColumnSpec>& Columns,
            const std::vector<TRow>& Rows,
            const std::vector<std::vector<std::string>>& Indexes = {}) {
    MakeIn("MEMORY", Name, Columns, Rows, Indexes);
    FMade.push_back(Name);
  }
  void MakeIn(const std::string& Database, const std::string& Name, const std::vector<TColumnSpec>& Columns,
            const std::vector<TRow>& Rows,
            const std::vector<std::vector<std::string>>& Indexes = {}) {
    TVLMAOResultTable table;
    table.SetDatabaseName(Database);
    table.SetTableName(Name);
    for (const TColumnSpec& c : Columns) table.AddFieldDef(c.Name, c.Type, c.Size);
    for (const auto& index : Indexes) table.AddIndexDef(index[0], index[1], index[2], index[3]);
    table.CreateTable();
    table.Open();
    for (const TRow& row : Rows) {
      table.Insert();
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] == "null") continue;
        TVLMVariant value;
        value.SetDataAsString(row[i]);
        table.SetFieldValue(value, static_cast<int32_t>(i), false);
      }
      table.Post();
    }
  }
  void DropAll() {
    for (const std::string& name : FMade) {
      TVLMAOResultTable table;
      table.SetDatabaseName("MEMORY");
      table.SetTableName(name);
      if (table.GetTableExists()) table.DeleteTable();
    }
    FMade.clear();
  }
  static std::unique_ptr<TVLMAOTable> Leaf(const std::string& Table,
                                           const std::string& Alias = "") {
    return std::make_unique<TVLMAOTable>("MEMORY", "", Table, Alias, true, false, "");
  }
  // Every column selected, executed into a result table; its rows as text.
  static std::string Run(TVLMAOJoin& Join) {
    Join.SetResultFields(nullptr, -1, false);
    Join.LockTable();
    Join.Execute(true);
    Join.UnlockTable();
    return ao_test::Rows(*Join.ResultTable);
  }

  std::vector<std::string> FMade;
};

// ---- The table of cases -----------------------------------------------------------------------

struct TJoinCase {
  const char* Name;
  std::vector<TRow> L;
  std::vector<TRow> R;
};

TEST_F(AOJoin, EveryTypeWithAndWithoutIndexesEqualsTheNestedLoop) {
  const std::vector<TJoinCase> cases = {
      {"no match", {{"1", "a"}, {"2", "b"}}, {{"3", "x"}}},
      {"one match", {{"1", "a"}, {"2", "b"}}, {{"2", "x"}, {"4", "y"}}},
      {"three matches", {{"1", "a"}, {"2", "b"}}, {{"2", "x"}, {"2", "y"}, {"5", "w"}, {"2", "z"}}},
      {"empty left", {}, {{"1", "x"}, {"2", "y"}}},
      {"empty right", {{"1", "a"}}, {}},
      {"both empty", {}, {}},
      {"duplicate rows", {{"1", "a"}, {"1", "a"}, {"2", "b"}}, {{"1", "x"}, {"1", "x"}}},
      {"NULL keys",
       {{"null", "a"}, {"1", "b"}, {"null", "c"}},
       {{"null", "x"}, {"1", "y"}, {"3", "z"}, {"null", "w"}}},
      {"many to many",
       {{"1", "a"}, {"1", "b"}, {"2", "c"}, {"3", "d"}},
       {{"1", "x"}, {"2", "z"}, {"1", "y"}, {"2", "w"}, {"4", "v"}}},
      {"one scanned row, many matches",
       {{"7", "a"}},
       {{"7", "1"}, {"7", "2"}, {"7", "3"}, {"7", "4"}, {"7", "5"}, {"7", "6"}, {"8", "7"},
        {"7", "8"}, {"7", "9"}, {"7", "10"}, {"7", "11"}, {"7", "12"}}},
  };
  const TVLMJoinType types[] = {ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter};
  for (const TJoinCase& c : cases) {
    for (int indexes = 0; indexes < 4; ++indexes) {
      std::vector<std::vector<std::string>> leftIndex, rightIndex;
      if ((indexes & 1) != 0) leftIndex.push_back({"L_BY_K", "K", "", ""});
      if ((indexes & 2) != 0) rightIndex.push_back({"R_BY_K", "K", "", ""});
      Make("L", {{"K", aftInteger}, {"A", aftString, 8}}, c.L, leftIndex);
      Make("R", {{"K", aftInteger}, {"B", aftString, 8}}, c.R, rightIndex);
      for (TVLMJoinType type : types) {
        SCOPED_TRACE(std::string(c.Name) + ", " + JoinTypeName(type) + ", indexes " +
                     std::to_string(indexes));
        TVLMAOJoin join(Leaf("L"), Leaf("R"), type, false, FieldList({{"L", "K"}}),
                        FieldList({{"R", "K"}}));
        const std::vector<std::string> rows = Multiset(Run(join));
        EXPECT_EQ(rows, NestedLoop(type, c.L, c.R));
        if (type == ajtFullOuter) {
          // Every row of each side appears at least once.
          for (const TRow& l : c.L)
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
              return row.rfind(RowText(l) + "|", 0) == 0;
            }));
          for (const TRow& r : c.R)
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
              return row.size() >= RowText(r).size() &&
                     row.compare(row.size() - RowText(r).size(), std::string::npos, RowText(r)) ==
                         0;
            }));
        }
      }
      DropAll();
    }
  }
}

TEST_F(AOJoin, FullOuterOfFewScannedRowsKeepsEveryMatch) {
  // Two scanned rows (fewer than ten) match 40 searched rows between them; the index makes the
  // indexed side the searched one.
  std::vector<TRow> many;
  for (int i = 0; i < 40; ++i) many.push_back({i % 2 == 0 ? "1" : "2", std::to_string(i)});
  many.push_back({"3", "unmatched"});
  Make("FEW", {{"K", aftInteger}, {"A", aftString, 8}}, {{"1", "a"}, {"2", "b"}, {"9", "c"}});
  Make("MANY", {{"K", aftInteger}, {"B", aftString, 12}}, many, {{"MANY_K", "K", "", ""}});
  TVLMAOJoin join(Leaf("FEW"), Leaf("MANY"), ajtFullOuter, false, FieldList({{"FEW", "K"}}),
                  FieldList({{"MANY", "K"}}));
  const std::vector<std::string> rows = Multiset(Run(join));
  EXPECT_TRUE(join.ScanLeft());
  EXPECT_EQ(rows.size(), 42u);
  EXPECT_EQ(rows, NestedLoop(ajtFullOuter, {{"1", "a"}, {"2", "b"}, {"9", "c"}}, many));
}

TEST_F(AOJoin, FullOuterYieldsScannedRowsThenUnmatchedSearchedRows) {
  Make("L", {{"K", aftInteger}, {"A", aftString, 8}}, {{"2", "a"}, {"1", "b"}, {"4", "c"}});
  Make("R", {{"K", aftInteger}, {"B", aftString, 8}}, {{"3", "x"}, {"1", "y"}, {"5", "z"}});
  TVLMAOJoin join(Leaf("L"), Leaf("R"), ajtFullOuter, false, FieldList({{"L", "K"}}),
                  FieldList({{"R", "K"}}));
  EXPECT_EQ(Run(join),
            "2|a|null|null / 1|b|1|y / 4|c|null|null / null|null|3|x / null|null|5|z");
}

// ---- The scanned side -------------------------------------------------------------------------

struct TSideCase {
  const char* Name;
  TVLMJoinType Type;
  const char* JoinField;  // K (integer) or S (string)
  int32_t LeftRows;
  int32_t RightRows;
  std::vector<std::string> LeftIndex;   // name, fields, descending, case-insensitive
  std::vector<std::string> RightIndex;
  bool ScanLeft;
};

TEST_F(AOJoin, ScannedSideFollowsIndexesAndCounts) {
  const std::vector<std::string> none;
  const std::vector<TSideCase> cases = {
      {"index on the right only", ajtInner, "K", 1, 5, none, {"RI", "K", "", ""}, true},
      {"index on the left only", ajtInner, "K", 1, 5, {"LI", "K", "", ""}, none, false},
      {"index on both, left larger", ajtInner, "K", 3, 2, {"LI", "K", "", ""},
       {"RI", "K", "", ""}, false},
      {"index on both, left smaller", ajtInner, "K", 2, 3, {"LI", "K", "", ""},
       {"RI", "K", "", ""}, true},
      {"no index, a tie", ajtInner, "K", 3, 3, none, none, true},
      {"no index, right smaller", ajtInner, "K", 3, 1, none, none, false},
      {"no index, left smaller", ajtInner, "K", 1, 3, none, none, true},
      {"index led by another column", ajtInner, "K", 3, 1, none, {"RI", "S;K", "", ""}, false},
      {"full, index on the left only", ajtFullOuter, "K", 1, 4, {"LI", "K", "", ""}, none,
       false},
      {"left outer scans the left", ajtLeftOuter, "K", 4, 1, {"LI", "K", "", ""}, none, true},
      {"right outer scans the right", ajtRightOuter, "K", 1, 4, none, {"RI", "K", "", ""},
       false},
      {"case-insensitive string index does not count", ajtInner, "S", 3, 1, none,
       {"RI", "S", "", "S"}, false},
      {"descending string index does not count", ajtInner, "S", 3, 1, none,
       {"RI", "S", "S", ""}, false},
      {"case-sensitive ascending string index counts", ajtInner, "S", 3, 1, none,
       {"RI", "S", "", ""}, true},
      {"descending integer index counts", ajtInner, "K", 3, 1, none, {"RI", "K", "K", ""},
       true},
  };
  for (const TSideCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TRow> left, right;
    for (int32_t i = 0; i < c.LeftRows; ++i) left.push_back({std::to_string(i), "s" + std::to_string(i)});
    for (int32_t i = 0; i < c.RightRows; ++i)
      right.push_back({std::to_string(i), "s" + std::to_string(i)});
    const std::vector<TColumnSpec> columns = {{"K", aftInteger}, {"S", aftString, 8}};
    Make("L", columns, left, c.LeftIndex.empty() ? std::vector<std::vector<std::string>>{}
                                                 : std::vector<std::vector<std::string>>{c.LeftIndex});
    Make("R", columns, right, c.RightIndex.empty() ? std::vector<std::vector<std::string>>{}
                                                   : std::vector<std::vector<std::string>>{c.RightIndex});
    TVLMAOJoin join(Leaf("L"), Leaf("R"), c.Type, false, FieldList({{"L", c.JoinField}}),
                    FieldList({{"R", c.JoinField}}));
    Run(join);
    EXPECT_EQ(join.ScanLeft(), c.ScanLeft);
    DropAll();
  }
}

TEST_F(AOJoin, DiskTableWithVarcharWeighsFiveTimes) {
  // Two disk rows with a varchar field weigh 10 against five MEMORY rows: the MEMORY side is
  // scanned. Without the varchar field, or in MEMORY, the two rows weigh 2.
  test_support::ScratchFolder dir{"sowbrook-ao-join"};
  TVLMDatabase* database = NewComponent<TVLMDatabase>(DefaultSession);
  database->SetDatabaseName("Rows");
  database->SetDatabaseFileName(dir.File("rows.vdb"));
  database->CreateDatabase();
  database->Open();
  const std::vector<TRow> five = {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}};
  Make("M", {{"K", aftInteger}, {"N", aftInteger}}, five);
  MakeIn("Rows", "DV", {{"K", aftInteger}, {"S", aftString, 8}}, {{"1", "a"}, {"2", "b"}});
  MakeIn("Rows", "DI", {{"K", aftInteger}, {"N", aftInteger}}, {{"1", "7"}, {"2", "8"}});
  Make("MV", {{"K", aftInteger}, {"S", aftString, 8}}, {{"1", "a"}, {"2", "b"}});
  const auto scanLeft = [&](const std::string& Database, const std::string& Table) {
    auto left = std::make_unique<TVLMAOTable>(Database, "", Table, "", Database == "MEMORY",
                                              false, "");
    TVLMAOJoin join(std::move(left), Leaf("M"), ajtInner, false, FieldList({{Table, "K"}}),
                    FieldList({{"M", "K"}}));
    EXPECT_EQ(Multiset(Run(join)).size(), 2u);
    return join.ScanLeft();
  };
  EXPECT_FALSE(scanLeft("Rows", "DV"));
  EXPECT_TRUE(scanLeft("Rows", "DI"));
  EXPECT_TRUE(scanLeft("MEMORY", "MV"));
  auto* data = dynamic_cast<TVLMDiskDatabaseData*>(database->Handle()->GetDatabaseData());
  ASSERT_NE(data, nullptr);
  const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
  EXPECT_TRUE(report.IsClean()) << report.ToString();
  database->Close();
  delete database;
}

TEST_F(AOJoin, FilterPushedToTheSearchedTableStaysInForce) {
  // The searched table's own condition is its cursor's SQL filter; the join's equality goes
  // into the dataset-filter slot beside it, so both hold for every match.
  Make("L", {{"K", aftInteger}, {"A", aftString, 8}}, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
  Make("R", {{"K", aftInteger}, {"B", aftString, 8}},
       {{"1", "x"}, {"1", "y"}, {"2", "y"}, {"3", "z"}}, {{"R_K", "K", "", ""}});
  ao_test::TParsedSelect where = ao_test::ParseSelect("select * from R where B <> 'y'");
  auto right = Leaf("R");
  right->SetFilter(std::move(where.Statement->Where));
  TVLMAOJoin join(Leaf("L"), std::move(right), ajtLeftOuter, false, FieldList({{"L", "K"}}),
                  FieldList({{"R", "K"}}));
  EXPECT_EQ(Run(join), "1|a|1|x / 2|b|null|null / 3|c|3|z");
}

TEST(AOJoinSides, VarcharWeightingAndTheChoiceRule) {
  // A disk table with a varchar field counts five times; MEMORY and TEMP tables, and tables
  // without varchar fields, count their records.
  EXPECT_EQ(TVLMAOJoin::WeightRecordCount(10, true, true), 50);
  EXPECT_EQ(TVLMAOJoin::WeightRecordCount(10, false, true), 10);
  EXPECT_EQ(TVLMAOJoin::WeightRecordCount(10, true, false), 10);
  EXPECT_EQ(TVLMAOJoin::WeightRecordCount(0, true, true), 0);
  struct TChoice {
    TVLMJoinType Type;
    bool LeftIndexed, RightIndexed;
    int64_t LeftWeighted, RightWeighted;
    bool ScanLeft;
  };
  const TChoice choices[] = {
      {ajtInner, false, true, 100, 1, true},     {ajtInner, true, false, 1, 100, false},
      {ajtInner, true, true, 50, 20, false},     {ajtInner, false, false, 20, 20, true},
      {ajtFullOuter, false, false, 21, 20, false}, {ajtLeftOuter, true, false, 1, 9, true},
      {ajtRightOuter, false, true, 9, 1, false},
      // A disk table of 10 varchar rows weighs more than a MEMORY table of 30.
      {ajtInner, false, false, TVLMAOJoin::WeightRecordCount(10, true, true), 30, false},
  };
  for (const TChoice& c : choices)
    EXPECT_EQ(TVLMAOJoin::ChooseScanLeft(c.Type, c.LeftIndexed, c.RightIndexed, c.LeftWeighted,
                                         c.RightWeighted),
              c.ScanLeft)
        << JoinTypeName(c.Type) << " " << c.LeftWeighted << " " << c.RightWeighted;
}

// ---- Chains, NATURAL, self-joins --------------------------------------------------------------

TEST_F(AOJoin, ChainOfFourLeftOuterJoinsReadsNullBeyondAMissingRow) {
  // Row n of T1 has partners down to level n: a missing partner makes that table and every
  // table joined through it read NULL.
  Make("T1", {{"ID", aftInteger}, {"N", aftString, 4}},
       {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}});
  Make("T2", {{"ID", aftInteger}, {"UP", aftInteger}},
       {{"20", "2"}, {"30", "3"}, {"40", "4"}, {"50", "5"}}, {{"T2_UP", "UP", "", ""}});
  Make("T3", {{"ID", aftInteger}, {"UP", aftInteger}}, {{"300", "30"}, {"400", "40"}, {"500", "50"}});
  Make("T4", {{"ID", aftInteger}, {"UP", aftInteger}}, {{"4000", "400"}, {"5000", "500"}});
  Make("T5", {{"ID", aftInteger}, {"UP", aftInteger}}, {{"50000", "5000"}, {"7", "null"}});
  auto j1 = std::make_unique<TVLMAOJoin>(Leaf("T1"), Leaf("T2"), ajtLeftOuter, false,
                                         FieldList({{"T1", "ID"}}), FieldList({{"T2", "UP"}}));
  auto j2 = std::make_unique<TVLMAOJoin>(std::move(j1), Leaf("T3"), ajtLeftOuter, false,
                                         FieldList({{"T2", "ID"}}), FieldList({{"T3", "UP"}}));
  auto j3 = std::make_unique<TVLMAOJoin>(std::move(j2), Leaf("T4"), ajtLeftOuter, false,
                                         FieldList({{"T3", "ID"}}), FieldList({{"T4", "UP"}}));
  TVLMAOJoin j4(std::move(j3), Leaf("T5"), ajtLeftOuter, false, FieldList({{"T4", "ID"}}),
                FieldList({{"T5", "UP"}}));
  EXPECT_EQ(Run(j4),
            "1|a|null|null|null|null|null|null|null|null / "
            "2|b|20|2|null|null|null|null|null|null / "
            "3|c|30|3|300|30|null|null|null|null / "
            "4|d|40|4|400|40|4000|400|null|null / "
            "5|e|50|5|500|50|5000|500|50000|5000");
  EXPECT_EQ(ao_test::FieldNames(*j4.ResultTable), "ID,N,ID_1,UP,ID_12,UP_1,ID_123,UP_12,ID_1234,UP_123");
}

// A table operator that notes, as it goes, whether it was read live and whether it made a
// result table.
class TReportingLeaf : public TVLMAOTable {
 public:
  TReportingLeaf(const std::string& Table, std::vector<std::string>& Notes)
      : TVLMAOTable("MEMORY", "", Table, "", true, false, ""), FNotes(Notes) {}
  ~TReportingLeaf() override {
    FNotes.push_back(TableName + (IsLive() ? " live" : " copied") +
                     (ResultTableMade() ? " made" : " none"));
  }

 private:
  std::vector<std::string>& FNotes;
};

// An operator makes its result table when it first needs one: a join copies its rows into its
// own, while a table side that a join reads live makes none, whatever the joins ask it while
// they are built and run (their column names, the searched side's dataset). Checked on two
// joins over three tables for every pair of join types, with and without indexes on the join
// columns (an index decides which side is searched), the rows against the nested loop.
TEST_F(AOJoin, ResultTablesAreMadeOnlyByTheOperatorsThatCopyRows) {
  const std::vector<TRow> a = {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"null", "d"}};
  const std::vector<TRow> b = {{"1", "10"}, {"1", "20"}, {"2", "null"}, {"4", "30"}};
  const std::vector<TRow> c = {{"10", "x"}, {"30", "z"}, {"40", "w"}};
  const TVLMJoinType types[] = {ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter};
  for (int indexed = 0; indexed < 2; ++indexed) {
    const auto index = [&](const char* Name, const char* Field) {
      return indexed != 0 ? std::vector<std::vector<std::string>>{{Name, Field, "", ""}}
                          : std::vector<std::vector<std::string>>{};
    };
    Make("A", {{"K", aftInteger}, {"N", aftString, 4}}, a, index("A_K", "K"));
    Make("B", {{"K", aftInteger}, {"J", aftInteger}}, b, index("B_K", "K"));
    Make("C", {{"J", aftInteger}, {"N", aftString, 4}}, c, index("C_J", "J"));
    for (TVLMJoinType first : types) {
      for (TVLMJoinType second : types) {
        SCOPED_TRACE(std::string(JoinTypeName(first)) + " then " + JoinTypeName(second) +
                     (indexed != 0 ? ", indexed" : ""));
        std::vector<std::string> notes;
        {
          auto ab = std::make_unique<TVLMAOJoin>(
              std::make_unique<TReportingLeaf>("A", notes),
              std::make_unique<TReportingLeaf>("B", notes), first, false,
              FieldList({{"A", "K"}}), FieldList({{"B", "K"}}));
          TVLMAOJoin abc(std::move(ab), std::make_unique<TReportingLeaf>("C", notes), second,
                         false, FieldList({{"B", "J"}}), FieldList({{"C", "J"}}));
          EXPECT_EQ(Multiset(Run(abc)), ThreeTableRows(first, second, a, b, c));
          EXPECT_TRUE(abc.ResultTableMade());
        }
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(notes, (std::vector<std::string>{"A live none", "B live none", "C live none"}));
      }
    }
    DropAll();
  }
}

TEST_F(AOJoin, ThreeTablesWithEveryPairOfJoinTypes) {
  // (A join B on A.K = B.K) join C on B.J = C.J: the second join's key comes from the middle
  // table, which an outer first join may have left NULL.
  const std::vector<TRow> a = {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"null", "d"}};
  const std::vector<TRow> b = {{"1", "10"}, {"1", "20"}, {"2", "null"}, {"4", "30"}, {"5", "10"}};
  const std::vector<TRow> c = {{"10", "x"}, {"10", "y"}, {"30", "z"}, {"40", "w"}};
  const TVLMJoinType types[] = {ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter};
  for (int indexed = 0; indexed < 2; ++indexed) {
    Make("A", {{"K", aftInteger}, {"N", aftString, 4}}, a);
    Make("B", {{"K", aftInteger}, {"J", aftInteger}}, b);
    Make("C", {{"J", aftInteger}, {"N", aftString, 4}}, c,
         indexed != 0 ? std::vector<std::vector<std::string>>{{"C_J", "J", "", ""}}
                      : std::vector<std::vector<std::string>>{});
    for (TVLMJoinType first : types) {
      for (TVLMJoinType second : types) {
        SCOPED_TRACE(std::string(JoinTypeName(first)) + " then " + JoinTypeName(second) +
                     (indexed != 0 ? ", C indexed" : ""));
        auto ab = std::make_unique<TVLMAOJoin>(Leaf("A"), Leaf("B"), first, false,
                                               FieldList({{"A", "K"}}), FieldList({{"B", "K"}}));
        TVLMAOJoin abc(std::move(ab), Leaf("C"), second, false, FieldList({{"B", "J"}}),
                       FieldList({{"C", "J"}}));
        EXPECT_EQ(Multiset(Run(abc)), ThreeTableRows(first, second, a, b, c));
      }
    }
    DropAll();
  }
}

TEST_F(AOJoin, NaturalJoinsOnEveryCommonName) {
  Make("PLANT", {{"PID", aftInteger}, {"NAME", aftString, 8}}, {{"1", "bean"}, {"2", "pea"}});
  Make("VARIETY", {{"VID", aftInteger}, {"pid", aftInteger}, {"VNAME", aftString, 8}},
       {{"10", "1", "runner"}, {"11", "1", "dwarf"}, {"12", "3", "lost"}});
  TVLMAOJoin join(Leaf("PLANT"), Leaf("VARIETY"), ajtInner, true, TVLMFields(), TVLMFields());
  ASSERT_EQ(join.LeftJoinColumns().ItemCount(), 1);
  EXPECT_EQ(join.LeftJoinColumns()[0], 0);
  EXPECT_EQ(join.RightJoinColumns()[0], 3);
  EXPECT_EQ(Multiset(Run(join)), Multiset("1|bean|10|1|runner / 1|bean|11|1|dwarf"));

  Make("BED", {{"BID", aftInteger}}, {{"1"}});
  EXPECT_EQ(ErrorOf([&] {
              TVLMAOJoin natural(Leaf("PLANT"), Leaf("BED"), ajtLeftOuter, true, TVLMFields(),
                                 TVLMFields());
            }),
            "Empty field list, item count = 0 - Native error: 10333");
}

TEST_F(AOJoin, TableJoinedToItself) {
  // Each plant with the plant that follows it (an alias tells the two sides apart).
  Make("PLANT", {{"PID", aftInteger}, {"NEXT", aftInteger}, {"NAME", aftString, 8}},
       {{"1", "2", "bean"}, {"2", "3", "pea"}, {"3", "null", "leek"}}, {{"BY_PID", "PID", "", ""}});
  TVLMAOJoin join(Leaf("PLANT", "A"), Leaf("PLANT", "B"), ajtLeftOuter, false,
                  FieldList({{"A", "NEXT"}}), FieldList({{"B", "PID"}}));
  EXPECT_EQ(Run(join), "1|2|bean|2|3|pea / 2|3|pea|3|null|leek / 3|null|leek|null|null|null");
  TVLMAOJoin inner(Leaf("PLANT", "A"), Leaf("PLANT", "B"), ajtInner, false,
                   FieldList({{"B", "PID"}}), FieldList({{"A", "NEXT"}}));
  EXPECT_EQ(Multiset(Run(inner)), Multiset("1|2|bean|2|3|pea / 2|3|pea|3|null|leek"));
}

// ---- Errors and names -------------------------------------------------------------------------

TEST_F(AOJoin, ConstructionErrorsWithTheirTexts) {
  Make("L", {{"K", aftInteger}, {"A", aftString, 8}}, {{"1", "a"}});
  Make("R", {{"K", aftInteger}, {"B", aftString, 8}}, {{"1", "x"}});
  const auto error = [&](TVLMJoinType Type, const TVLMFields& LeftFields,
                         const TVLMFields& RightFields) {
    return ErrorOf([&] { TVLMAOJoin join(Leaf("L"), Leaf("R"), Type, false, LeftFields, RightFields); });
  };
  EXPECT_EQ(error(ajtInner, FieldList({{"L", "K"}, {"L", "A"}}), FieldList({{"R", "K"}})),
            "Error - different lists length. L1 = 2, L2 = 1 - Native error: 10330");
  EXPECT_EQ(error(ajtInner, FieldList({{"L", "NOPE"}}), FieldList({{"R", "K"}})),
            "Invalid field for join operation. Table name = 'L', FieldName = 'NOPE', i = 0, "
            "FieldExists = 0 - Native error: 10331");
  EXPECT_EQ(error(ajtInner, FieldList({{"", "K"}}), FieldList({{"R", "K"}})),
            "Invalid field for join operation. Table name = '', FieldName = 'K', i = 0, "
            "FieldExists = 2 - Native error: 10331");
  EXPECT_EQ(error(ajtLeftOuter, FieldList({{"L", "K"}}), FieldList({{"X", "K"}})),
            "Invalid field for join operation. Table name = 'X', FieldName = 'K', i = 0, "
            "FieldExists = 0 - Native error: 10332");
  EXPECT_EQ(error(ajtInner, FieldList({}), FieldList({})),
            "Empty field list, item count = 0 - Native error: 10333");
  EXPECT_EQ(error(ajtInner, FieldList({{"L", "K"}}), FieldList({{"L", "A"}})),
            "Both join fields are from the same table. Field1 = 'K', Field2 = 'A', No1 = 0, "
            "No2 = 1. - Native error: 10334");
  // A CROSS join takes no lists; pairs written right-first are turned round.
  EXPECT_EQ(error(ajtCross, FieldList({{"L", "K"}}), FieldList({})), "ok");
  TVLMAOJoin swapped(Leaf("L"), Leaf("R"), ajtInner, false, FieldList({{"R", "K"}}),
                     FieldList({{"L", "K"}}));
  EXPECT_EQ(swapped.LeftJoinColumns()[0], 0);
  EXPECT_EQ(swapped.RightJoinColumns()[0], 2);
  EXPECT_EQ(swapped.LeftJoinFieldNames(), std::vector<std::string>{"K"});
}

TEST_F(AOJoin, ClashingNamesAreMadeUniqueAndShownPlainWithoutAClash) {
  Make("PLANT", {{"ID", aftInteger}, {"NAME", aftString, 8}}, {{"1", "bean"}});
  Make("VARIETY", {{"ID", aftInteger}, {"PLANT", aftInteger}, {"NAME", aftString, 8}},
       {{"7", "1", "runner"}});
  {
    TVLMAOJoin join(Leaf("PLANT"), Leaf("VARIETY"), ajtInner, false, FieldList({{"PLANT", "ID"}}),
                    FieldList({{"VARIETY", "PLANT"}}));
    EXPECT_EQ(join.FieldLinks[2].FieldName, "ID_1");
    EXPECT_EQ(join.FieldLinks[4].FieldName, "NAME_1");
    EXPECT_EQ(join.FieldLinks[4].SourceFieldName, "NAME");
    // Every column selected: the clash stays, the names stay unique.
    EXPECT_EQ(Run(join), "1|bean|7|1|runner");
    EXPECT_EQ(ao_test::FieldNames(*join.ResultTable), "ID,NAME,ID_1,PLANT,NAME_1");
  }
  {
    // Only the variety's name selected: no clash is left, so it shows as NAME.
    TVLMAOJoin join(Leaf("PLANT"), Leaf("VARIETY"), ajtInner, false, FieldList({{"PLANT", "ID"}}),
                    FieldList({{"VARIETY", "PLANT"}}));
    const ao_test::TParsedSelect select = ao_test::ParseSelect("select PLANT.ID, VARIETY.NAME from t");
    join.SetResultFields(select.Items(), select.High(), false);
    EXPECT_EQ(join.FieldLinks[4].DisplayName, "NAME");
    join.Execute(true);
    EXPECT_EQ(ao_test::FieldNames(*join.ResultTable), "ID,NAME");
    EXPECT_EQ(ao_test::Rows(*join.ResultTable), "1|runner");
  }
  {
    // Both names selected: the second keeps its unique name.
    TVLMAOJoin join(Leaf("PLANT"), Leaf("VARIETY"), ajtInner, false, FieldList({{"PLANT", "ID"}}),
                    FieldList({{"VARIETY", "PLANT"}}));
    const ao_test::TParsedSelect select =
        ao_test::ParseSelect("select PLANT.NAME, VARIETY.NAME from t");
    join.SetResultFields(select.Items(), select.High(), false);
    EXPECT_EQ(join.FieldLinks[1].DisplayName, "NAME");
    EXPECT_EQ(join.FieldLinks[4].DisplayName, "NAME_1");
  }
}

TEST_F(AOJoin, CrossJoinCountsAndPairsEveryRow) {
  Make("L", {{"K", aftInteger}}, {{"1"}, {"2"}});
  Make("R", {{"K", aftInteger}}, {{"7"}, {"8"}, {"9"}});
  TVLMAOJoin join(Leaf("L"), Leaf("R"), ajtCross, false, TVLMFields(), TVLMFields());
  join.SetResultFields(nullptr, -1, false);
  join.Execute(false);
  EXPECT_EQ(join.GetRecordCount(), 6);
  EXPECT_EQ(ao_test::Rows(*join.ResultTable), "1|7 / 1|8 / 1|9 / 2|7 / 2|8 / 2|9");
}

}  // namespace ao_join_test
