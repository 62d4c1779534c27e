// Ordered results whose index is built once the rows are in: NULL keys stand together, equal
// keys keep their rows, an empty result stays empty, and a result of wide rows that spans many
// memory chunks of the TEMP table reads complete. Each statement runs through a query component
// (MEMORY and a database file, the checker after the disk cases) beside SQLite's rows for the
// same text. (The place of rows among equal keys is the index's own; the TEMP engine's tests
// compare it with the index that takes every row as it comes.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectTestSupport.h"

namespace select_ordered_fill_test {

using select_test::Joined;
using select_test::TRows;
using select_test::TSelectStore;

// ORD: 1500 rows of about 300 bytes in SEQ order; K with 7 values and NULLs, S with 40 values and
// NULLs, WIDE wide. SMALL: a key to a label, K 0 missing.
class SelectOrderedFill : public select_test::SelectTest,
                          public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    std::vector<select_test::TRow> rows;
    for (int i = 0; i < kRows; ++i) {
      const std::string k = i % 9 == 4 ? "null" : std::to_string((i * 5) % 7);
      const std::string s = i % 11 == 6 ? "null" : "s" + std::to_string(10 + (i * 13) % 40);
      rows.push_back({std::to_string(i), k, s, std::string(240, static_cast<char>('a' + i % 26))});
    }
    // One commit for the rows of a file, not one for each.
    if (FDatabase != nullptr) FDatabase->StartTransaction();
    Make("ORD",
         {{"SEQ", aftInteger}, {"K", aftInteger}, {"S", aftString, 8}, {"WIDE", aftString, 250}},
         rows);
    Make("SMALL", {{"K", aftInteger}, {"LABEL", aftString, 8}},
         {{"1", "l3"}, {"2", "l1"}, {"3", "l2"}, {"4", "l1"}, {"5", "l3"}, {"6", "l2"}});
    if (FDatabase != nullptr) FDatabase->Commit();
  }
  static constexpr int kRows = 1500;
};

// The first Width fields of every row, in order.
std::string Keys(const TRows& Rows, size_t Width) {
  TRows keys;
  for (const std::string& row : Rows) {
    size_t end = 0;
    for (size_t k = 0; k < Width && end != std::string::npos; ++k)
      end = row.find('|', end == 0 && k == 0 ? 0 : end + 1);
    keys.push_back(row.substr(0, end));
  }
  return Joined(keys);
}

TEST_P(SelectOrderedFill, OrderedResultsGiveSQLitesRows) {
  struct Case {
    std::string Text;
    size_t KeyWidth;  // 0: the order covers the rows, compared as they come; else the leading
                      // key columns are compared in order and the rows as a set
  };
  const Case cases[] = {
      {"select seq, k from ord order by k, seq", 0},
      {"select seq, k, s, wide from ord order by s, seq", 0},
      {"select seq, k, s from ord order by k, s, seq", 0},
      {"select seq, s from ord where k is null order by s, seq", 0},
      {"select o.seq, t.label from ord o left outer join small t on t.k = o.k "
       "order by t.label, o.seq",
       0},
      // Equal keys: the key order as SQLite's, the rows the same.
      {"select k, seq from ord order by k", 1},
      {"select s, k, seq, wide from ord order by s", 1},
      {"select k, s, seq from ord where k = 3 order by k, s", 2},
      {"select t.label, o.seq from ord o left outer join small t on t.k = o.k order by t.label", 1},
      // DISTINCT looks every row up in the result index as it goes: the index is kept per row.
      {"select distinct k from ord order by k", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TRows ours;
    try {
      ours = Select(c.Text);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    const TRows expected = Oracle.Query(c.Text);
    ASSERT_FALSE(expected.empty());
    if (c.KeyWidth == 0) {
      EXPECT_EQ(Joined(ours), Joined(expected));
    } else {
      EXPECT_EQ(Keys(ours, c.KeyWidth), Keys(expected, c.KeyWidth));
      EXPECT_EQ(Joined(select_test::Sorted(ours)), Joined(select_test::Sorted(expected)));
    }
  }
  // No rows at all.
  EXPECT_TRUE(Select("select seq, k from ord where seq < 0 order by k").empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectOrderedFill,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_ordered_fill_test
