// Ordered results sorted before they are stored (the result table's sorted fill: no result
// index, the rows in the table's own order) against the result index they stand in for: each
// statement runs three ways through a query component, with the sorted fill, without it (the
// memory limit 0: the index built over the rows as before) and with a limit of a few records (the
// fill falls back to the index half way), and the three give the same rows in the same order,
// equal keys included. Every kind of integer column, dates, nulls, duplicates, extremes, both
// directions, keys of one to five columns, a join's NULL-extended keys, an order column that is
// not shown, an empty result, a grouping over an ordered input; one table's copy and text keys
// keep their index; statements whose order decides every row are compared with SQLite's rows
// too. MEMORY and a database file (the checker after the disk cases), and no TEMP table is left
// behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SelectTestSupport.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/sql/VLMAOResultTable.h"

namespace select_sorted_fill_test {

using select_test::Joined;
using select_test::TRows;
using select_test::TSelectStore;

// KINDS: SEQ unique; a column of each integer kind and a date, each drawn from a few values with
// the kind's extremes, negatives and NULLs (many equal keys); NOTE text. SMALL: ranks of U8's
// values 0 to 5 (some missing, one NULL rank).
class SelectSortedFill : public select_test::SelectTest,
                         public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    FLimit = VLMSortedFillMemoryLimit();
    const std::vector<std::vector<std::string>> pools = {
        {"-128", "-1", "0", "1", "127"},                                    // I8
        {"-32768", "-300", "0", "255", "256", "32767"},                     // I16
        {"-2147483648", "-65536", "-1", "0", "1", "65536", "2147483647"},  // I32
        {"-9223372036854775807", "-4294967296", "-1", "0", "4294967296",
         "9223372036854775807"},                                            // I64
        {"0", "1", "2", "3", "4", "5", "128", "255"},                       // U8
        {"0", "1", "255", "256", "32768", "65535"},                         // U16
        {"0", "1", "2147483647", "2147483648", "4294967295"},               // U32
        {"1/2/1850", "12/31/1899", "1/1/1900", "3/15/2026", "3/16/2026"},  // D
    };
    uint32_t seed = 20261214;
    const auto draw = [&seed](size_t n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<size_t>((seed >> 8) % n);
    };
    std::vector<select_test::TRow> rows;
    for (int i = 0; i < kRows; ++i) {
      select_test::TRow row{std::to_string(i)};
      for (const auto& pool : pools)
        row.push_back(draw(9) == 0 ? "null" : pool[draw(pool.size())]);
      row.push_back("n" + std::to_string(draw(50)));
      rows.push_back(row);
    }
    Make("KINDS",
         {{"SEQ", aftInteger},
          {"I8", aftShortint},
          {"I16", aftSmallint},
          {"I32", aftInteger},
          {"I64", aftLargeint},
          {"U8", aftByte},
          {"U16", aftWord},
          {"U32", aftCardinal},
          {"D", aftDate},
          {"NOTE", aftString, 8}},
         rows);
    Make("SMALL", {{"ID", aftInteger}, {"RANK", aftInteger}},
         {{"1", "30"}, {"2", "10"}, {"3", "null"}, {"4", "10"}, {"5", "-20"}});
  }
  void TearDown() override {
    VLMSortedFillMemoryLimit() = FLimit;
    SelectTest::TearDown();
  }

  struct TRun {
    TRows Rows;
    int32_t Indexes = 0;  // of the result's table
  };
  // Text's rows through a query component with the sorted fill's memory limit at Limit.
  TRun Run(const std::string& Text, size_t Limit) {
    VLMSortedFillMemoryLimit() = Limit;
    TRun run;
    try {
      auto query = NewQuery(Text);
      query->Open();
      const TVLMIndexDefs* indexes = query->Handle()->GetIndexDefs();
      run.Indexes = indexes == nullptr ? 0 : indexes->GetCount();
      run.Rows = select_test::DatasetRows(*query);
      query->Close();
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
    }
    VLMSortedFillMemoryLimit() = FLimit;
    EXPECT_EQ(TablesOfTemp(), TempBefore());
    return run;
  }

  // Enough rows for every key place to vary and for runs of equal keys of every kind (a
  // wrong order, a skipped or unstable sort pass and a fall-back losing a kept record show at
  // this size already).
  static constexpr int kRows = 600;
  // Records of KINDS' results are at least 20 bytes: a few of them, then the index.
  static constexpr size_t kFewRecords = 200;
  size_t FLimit = 0;
};

TEST_P(SelectSortedFill, RowsStandAsTheResultIndexOrdersThem) {
  struct Case {
    std::string Text;
    bool Sorted;  // filled sorted (no index) under the default limit
    bool Oracle;  // the order decides every row and SQLite reads the columns alike
  };
  std::vector<Case> cases;
  // Through a join (whose result is filled sorted): each kind alone, both ways, its equal keys
  // in the order the rows come.
  const std::string kinds = " from kinds k left outer join small s on s.id = k.u8 order by ";
  for (const char* column : {"I8", "I16", "I32", "I64", "U8", "U16", "U32", "D"}) {
    for (const char* direction : {"", " desc"}) {
      const std::string c = std::string("k.") + column;
      cases.push_back({"select k.seq, " + c + ", k.note" + kinds + c + direction, true, false});
      if (std::string(column) != "D")
        cases.push_back({"select " + c + ", k.seq" + kinds + c + direction + ", k.seq", true, true});
    }
  }
  const Case more[] = {
      // Keys of 2 + 5 + 9 bytes (the widest two-word key) and of 9 + 5 + 3 + 2 + 5 bytes.
      {"select k.u8, k.i32, k.i64, k.seq" + kinds + "k.u8 desc, k.i32, k.i64 desc", true, false},
      {"select k.i64, k.i32, k.i16, k.u8, k.seq" + kinds +
           "k.i64, k.i32 desc, k.i16, k.u8 desc, k.seq",
       true, true},
      // A later part ordered against the rows' own order, its varying bytes past a key's
      // first eight.
      {"select k.i32, k.seq" + kinds + "k.i32, k.seq desc", true, true},
      // Not shown, still ordered by.
      {"select k.note" + kinds + "k.u32, k.i8 desc", true, false},
      // The join's NULL-extended ranks, and a NULL rank that matched.
      {"select k.seq, s.rank" + kinds + "s.rank, k.seq desc", true, true},
      {"select s.rank, k.i16, k.seq" + kinds + "s.rank desc, k.i16", true, false},
      // Nothing to order.
      {"select k.seq, k.i8 from kinds k left outer join small s on s.id = k.u8 where k.seq < 0 "
       "order by k.i8",
       true, true},
      // A grouping reads its ordered input forwards and back.
      {"select k.i8, count(*) n from kinds k left outer join small s on s.id = k.u8 "
       "group by k.i8",
       false, false},
      {"select u8, i16, count(*) n, max(seq) m from kinds group by u8, i16", false, false},
      // One table's copy keeps its index (its equal keys stand where the index puts them).
      {"select seq, i16 from kinds where i32 > 0 order by i16 desc, seq", false, true},
      {"select seq, i8, note from kinds order by i8", false, false},
      // Text keys keep their index.
      {"select k.note, k.seq" + kinds + "k.note, k.seq", false, true},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const TRun sorted = Run(c.Text, FLimit);
    const TRun indexed = Run(c.Text, 0);
    const TRun fellBack = Run(c.Text, kFewRecords);
    EXPECT_EQ(Joined(sorted.Rows), Joined(indexed.Rows));
    EXPECT_EQ(Joined(fellBack.Rows), Joined(indexed.Rows));
    const bool grouped = c.Text.find("group by") != std::string::npos;
    if (!grouped) {
      EXPECT_EQ(sorted.Indexes, c.Sorted ? 0 : 1);
      EXPECT_EQ(indexed.Indexes, 1);
      // An empty result falls back from nothing.
      EXPECT_EQ(fellBack.Indexes, c.Sorted && indexed.Rows.empty() ? 0 : 1);
    }
    if (c.Oracle) {
      EXPECT_EQ(Joined(sorted.Rows), Joined(Oracle.Query(c.Text)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectSortedFill,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_sorted_fill_test
