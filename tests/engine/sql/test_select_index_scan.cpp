// A SELECT over one table whose WHERE compares an indexed column with a constant reads that
// column's key range through the index, also when its result is copied (a query that does not
// ask for a live result): the records the copy tests with the rest of the filter are counted
// (TVLMAOTable::FilterEvaluations), and the rows are those of the same statement with the
// column hidden from every index (brute force: "k + 0") and SQLite's. The key's index is
// descending, the others ascending. MEMORY and a database file.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SelectTestSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "engine/sql/VLMSQLSelect.h"

namespace select_index_scan_test {

using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;
using select_test::TSelectStore;

constexpr int kCrops = 240;

// Rows of CROP: keys 1..240 in a scattered order, twelve groups, names with a few NULLs.
std::vector<ao_test::TRow> CropRows() {
  std::vector<ao_test::TRow> rows;
  for (int i = 0; i < kCrops; ++i) {
    const int k = (i * 97) % kCrops + 1;
    const std::string grp = k % 41 == 0 ? "null" : std::to_string(k % 12);
    const std::string name = k % 53 == 0 ? "null" : "n" + std::to_string(100 + (k * 7) % kCrops);
    rows.push_back({std::to_string(k), grp, name, std::to_string(k % 5)});
  }
  return rows;
}

// What one execution showed: its rows and the records its table operator tested with the rest
// of the filter (-1: the plan's root is no table operator).
struct TRun {
  TRows Rows;
  int64_t Tested = -1;
};

class SelectIndexScan : public select_test::SelectTest,
                        public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    // One commit for the rows of a file, not one for each.
    if (FDatabase != nullptr) FDatabase->StartTransaction();
    Make("CROP",
         {{"K", aftInteger}, {"GRP", aftInteger}, {"NAME", aftString, 16}, {"ROW_NO", aftInteger}},
         CropRows(), {{"BY_K", "K", "K"}, {"BY_GRP", "GRP", ""}, {"BY_NAME", "NAME", ""}});
    if (FDatabase != nullptr) FDatabase->Commit();
  }

  static TRun Run(TVLMQuery& Query) {
    TRun run;
    Query.Open();
    run.Rows = select_test::DatasetRows(Query);
    auto* processor = dynamic_cast<TVLMLocalSQLProcessor*>(Query.Statement());
    auto* command = processor != nullptr
                        ? dynamic_cast<TVLMSQLCursorCommand*>(processor->CurrentCommand())
                        : nullptr;
    auto* table = command != nullptr ? dynamic_cast<TVLMAOTable*>(command->Plan.get()) : nullptr;
    if (table != nullptr) run.Tested = table->FilterEvaluations();
    Query.Close();
    return run;
  }
  TRun Run(const std::string& Text) { return Run(*NewQuery(Text)); }
  int64_t OracleCount(const std::string& Where) {
    return std::stoll(Oracle.Query("select count(*) from crop where " + Where).at(0));
  }
};

// Every comparison an index can serve, with a rest that the index cannot, beside the same
// statement with the column out of the index's reach and SQLite: the same rows, and no record
// tested beyond the key range of the comparison.
TEST_P(SelectIndexScan, AnIndexedComparisonReadsItsKeyRangeOnly) {
  struct Column {
    const char* Name;
    const char* Hidden;  // the column as an expression no index serves
    std::vector<std::string> Values;
  };
  const Column columns[] = {
      {"k", "k + 0", {"1", "57", "240", "0", "241"}},
      {"grp", "grp + 0", {"0", "5", "12"}},
      {"name", "rtrim(name)", {"'n100'", "'n187'", "'n2'", "'zz'"}},
  };
  const char* const ops[] = {"=", "<", ">", "<=", ">="};
  const char* const rests[] = {"", " and (row_no = 1 or grp > 6)"};
  int cases = 0;
  for (const Column& column : columns) {
    for (const std::string& value : column.Values) {
      for (const char* op : ops) {
        for (const char* rest : rests) {
          const std::string part = std::string(column.Name) + " " + op + " " + value;
          const std::string hidden = std::string(column.Hidden) + " " + op + " " + value;
          const std::string select = "select k, grp, name, row_no from crop where ";
          SCOPED_TRACE(part + rest);
          const TRun indexed = Run(select + part + rest);
          const TRun brute = Run(select + hidden + rest);
          const TRows expected = Oracle.Query(select + part + rest);
          EXPECT_EQ(Joined(Sorted(indexed.Rows)), Joined(Sorted(expected)));
          EXPECT_EQ(Joined(Sorted(brute.Rows)), Joined(Sorted(expected)));
          // Brute force tests every record; the index only those of its key range.
          EXPECT_EQ(brute.Tested, kCrops);
          EXPECT_GE(indexed.Tested, 0);
          EXPECT_LE(indexed.Tested, OracleCount(part));
          if (*rest == '\0') {
            EXPECT_EQ(indexed.Tested, 0) << "a filter the index answers whole";
          }
          ++cases;
        }
      }
    }
  }
  EXPECT_EQ(cases, 2 * (5 + 3 + 4) * 5);
}

// A key compared with a negative literal ("k = -3", a minus node over the constant 3) is read
// through the index as any other constant, on an ascending (K) and a descending (D) index, the
// literal on either side; a negation that no key stores exactly (a fraction, beyond the
// column's range) stays in the filter. Rows beside brute force ("k + 0") and SQLite.
TEST_P(SelectIndexScan, ANegativeLiteralIsAKeyForTheIndex) {
  constexpr int kSigned = 120;
  std::vector<ao_test::TRow> rows;
  for (int i = 0; i < kSigned; ++i) {
    const int k = (i * 37) % kSigned - 60;  // -60..59, scattered
    rows.push_back({std::to_string(k), std::to_string(k), std::to_string(i)});
  }
  if (FDatabase != nullptr) FDatabase->StartTransaction();
  Make("SIGNED", {{"K", aftInteger}, {"D", aftInteger}, {"ROW_NO", aftInteger}}, rows,
       {{"S_BY_K", "K", ""}, {"S_BY_D", "D", "D"}});
  if (FDatabase != nullptr) FDatabase->Commit();
  const char* const parts[] = {
      "k = -3",   "k < -3",    "k >= -60",        "k > -1",          "k <= -61",       "-3 = k",
      "-3 < k",   "-(7) >= k", "d = -59",         "d > -3",          "d <= -60",       "-5 > d",
      "k = -2.5", "k > -2.5",  "k = -2147483649", "k > -2147483649", "d < -2147483649"};
  for (const char* part : parts) {
    SCOPED_TRACE(part);
    const std::string select = "select k, d, row_no from signed where ";
    std::string hidden = part;
    for (const char* column : {"k", "d"}) {
      const size_t at = hidden.find(column);
      if (at != std::string::npos) hidden.replace(at, 1, std::string(column) + " + 0");
    }
    const TRun indexed = Run(select + part);
    const TRun brute = Run(select + hidden);
    const TRows expected = Oracle.Query(select + part);
    EXPECT_EQ(Joined(Sorted(indexed.Rows)), Joined(Sorted(expected)));
    EXPECT_EQ(Joined(Sorted(brute.Rows)), Joined(Sorted(expected)));
    EXPECT_EQ(brute.Tested, kSigned);
    const std::string text = part;
    if (text.find('.') == std::string::npos && text.find("2147483649") == std::string::npos)
      EXPECT_EQ(indexed.Tested, 0) << "the index answers the comparison whole";
    else
      EXPECT_EQ(indexed.Tested, kSigned) << "no key stores the value: the filter tests each record";
  }
}

// A point select as the application sends it: prepared once, a new key for each execution.
// Each execution reads its own record, whatever the keys before it, and a key that is not
// there gives no row.
TEST_P(SelectIndexScan, APreparedPointSelectReadsOneRecordPerExecution) {
  auto query = NewQuery("select name, row_no from crop where k = :key and row_no >= 0");
  query->Prepare();
  for (int key : {57, 1, 240, 57, 0, 300, -3, 12}) {
    SCOPED_TRACE(key);
    query->ParamByName("key")->SetAsInteger(key);
    const TRun run = Run(*query);
    const TRows expected =
        Oracle.Query("select name, row_no from crop where k = " + std::to_string(key));
    EXPECT_EQ(Joined(run.Rows), Joined(expected));
    EXPECT_EQ(run.Tested, static_cast<int64_t>(expected.size()));
  }
}

// The index's order, DISTINCT and a live result keep their rows when the filter is served by
// an index of another column.
TEST_P(SelectIndexScan, OrderDistinctAndLiveResultsOverAnIndexedFilter) {
  struct Case {
    const char* Text;
    bool Ordered;
  };
  const Case cases[] = {
      {"select k, name from crop where grp = 4 order by k", true},
      {"select k, name from crop where grp = 4 order by k desc", true},
      {"select k, grp from crop where k > 200 order by grp, k", true},
      {"select k, name from crop where k <= 30 order by name, k", true},
      {"select distinct grp from crop where k >= 100", false},
      {"select distinct row_no from crop where grp = 7", false},
      {"select grp, count(*) from crop where k < 120 group by grp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const TRows ours = Run(c.Text).Rows;
    const TRows expected = Oracle.Query(c.Text);
    if (c.Ordered)
      EXPECT_EQ(Joined(ours), Joined(expected));
    else
      EXPECT_EQ(Joined(Sorted(ours)), Joined(Sorted(expected)));
  }
  auto live = NewQuery("select k, name from crop where k = 57", true);
  live->Open();
  EXPECT_FALSE(live->ReadOnly());
  EXPECT_EQ(Joined(select_test::DatasetRows(*live)),
            Joined(Oracle.Query("select k, name from crop where k = 57")));
  live->Close();
}

// A key read whose rest of the filter no record can meet (a text compared with a constant longer
// than its unindexed field) reads nothing at all: no record is tested, whether the key is one
// value or a range and whichever side of the AND the rest stands on. A rest that records can
// meet is tested on the key range's records only. Rows beside brute force ("k + 0") and SQLite.
TEST_P(SelectIndexScan, ARestNoRecordCanMeetEndsTheKeyReadUnread) {
  std::vector<ao_test::TRow> rows;
  for (int k = 1; k <= 40; ++k)
    rows.push_back({std::to_string(k), k % 7 == 0 ? "null" : "t" + std::to_string(k % 4)});
  if (FDatabase != nullptr) FDatabase->StartTransaction();
  Make("TAGGED", {{"K", aftInteger}, {"TAG", aftString, 6}}, rows, {{"T_BY_K", "K", ""}});
  if (FDatabase != nullptr) FDatabase->Commit();
  struct Case {
    const char* Where;
    const char* Hidden;  // the key out of the index's reach
    int64_t Tested;      // records tested with the rest
  };
  const Case cases[] = {
      {"k = 5 and tag = 'longer than six'", "k + 0 = 5 and tag = 'longer than six'", 0},
      {"tag = 'ABCDEFGH' and k = 5", "tag = 'ABCDEFGH' and k + 0 = 5", 0},
      {"k >= 3 and tag = 'abcdefg'", "k + 0 >= 3 and tag = 'abcdefg'", 0},
      {"k < 9 and tag = 'abcdefg'", "k + 0 < 9 and tag = 'abcdefg'", 0},
      {"k = 5 and tag = 't1'", "k + 0 = 5 and tag = 't1'", 1},
      {"k = 41 and tag = 't1'", "k + 0 = 41 and tag = 't1'", 0},
      {"tag = 't2' and k > 30", "tag = 't2' and k + 0 > 30", 10},
      {"k <= 8 and tag = 'abcdef'", "k + 0 <= 8 and tag = 'abcdef'", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Where);
    const std::string select = "select k, tag from tagged where ";
    const TRun indexed = Run(select + c.Where);
    const TRun brute = Run(select + c.Hidden);
    const TRows expected = Oracle.Query(select + c.Where);
    EXPECT_EQ(Joined(Sorted(indexed.Rows)), Joined(Sorted(expected)));
    EXPECT_EQ(Joined(Sorted(brute.Rows)), Joined(Sorted(expected)));
    EXPECT_EQ(indexed.Tested, c.Tested);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectIndexScan,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_index_scan_test
