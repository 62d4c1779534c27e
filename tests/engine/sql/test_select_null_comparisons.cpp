// Comparisons meeting NULL in SELECTs (MEMORY and a database file, the checker after the disk
// cases; without indexes and with ascending and descending ones on the compared columns): each
// statement beside SQLite's rows for a text that spells out this engine's rule, under which a
// comparison is never NULL: with a NULL operand it is false for =, <, >, <= and >= and true for
// <>, so that NOT of a comparison with NULL is true. SQLite's text wraps each comparison that may
// meet NULL in coalesce(comparison, 1) for <> and coalesce(comparison, 0) for the others. The
// operators on either side of a constant and between two columns, in WHERE, ON and HAVING, under
// AND, OR and NOT, on the driving table and on the NULL-supplying side of an outer join; an index
// range must not take NULL for a value lower than every other (NULL sorts first in an index).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "SelectTestSupport.h"

namespace select_null_comparisons_test {

using select_test::Joined;
using select_test::TSelectStore;

enum class TIndexes { None, Ascending, Descending };

using TParam = std::tuple<TSelectStore, TIndexes>;

// T: X and Y with NULLs, some rows NULL in both. U: keys that T.X finds (0, 1, 5) and misses,
// a NULL key and a NULL W.
class SelectNullComparisons : public select_test::SelectTest,
                              public ::testing::WithParamInterface<TParam> {
 protected:
  void SetUp() override {
    OpenStore(std::get<0>(GetParam()));
    std::vector<std::vector<std::string>> onT;
    std::vector<std::vector<std::string>> onU;
    switch (std::get<1>(GetParam())) {
      case TIndexes::None:
        break;
      case TIndexes::Ascending:
        onT = {{"T_X", "X", ""}, {"T_Y", "Y", ""}};
        onU = {{"U_K", "K", ""}, {"U_W", "W", ""}};
        break;
      case TIndexes::Descending:
        onT = {{"T_X", "X", "X"}, {"T_Y", "Y", "Y"}};
        onU = {{"U_K", "K", "K"}, {"U_W", "W", "W"}};
        break;
    }
    Make("T", {{"ID", aftInteger}, {"X", aftInteger}, {"Y", aftInteger}},
         {{"1", "0", "5"},
          {"2", "1", "null"},
          {"3", "null", "2"},
          {"4", "5", "5"},
          {"5", "null", "null"},
          {"6", "-3", "0"},
          {"7", "2", "1"}},
         onT);
    Make("U", {{"K", aftInteger}, {"W", aftInteger}},
         {{"0", "10"}, {"1", "null"}, {"5", "50"}, {"9", "90"}, {"null", "70"}}, onU);
  }
  // The rows of Text joined, or the message of the engine's error.
  std::string SelectedOrFailure(const std::string& Text) {
    try {
      return Joined(Select(Text));
    } catch (const Exception& e) {
      return "error: " + e.Message();
    }
  }
};

TEST_P(SelectNullComparisons, RowsFollowTheEnginesRuleAsSQLiteSpellsIt) {
  struct Case {
    const char* Ours;
    const char* Sqlite;  // nullptr: the same text (no NULL changes the outcome)
  };
  const Case cases[] = {
      // A column of the driving table against a constant, on either side.
      {"select id from t where x = 0 order by id", nullptr},
      {"select id from t where x <> 0 order by id",
       "select id from t where coalesce(x <> 0, 1) order by id"},
      {"select id from t where 0 <> x order by id",
       "select id from t where coalesce(0 <> x, 1) order by id"},
      {"select id from t where x < 1 order by id", nullptr},
      {"select id from t where x <= 1 order by id", nullptr},
      {"select id from t where x > 0 order by id", nullptr},
      {"select id from t where x >= 0 order by id", nullptr},
      {"select id from t where 1 > x order by id", nullptr},
      {"select id from t where 0 <= x order by id", nullptr},
      {"select id from t where x > -5 and x < 3 order by id", nullptr},
      {"select id from t where x <> 0 and x < 3 order by id",
       "select id from t where coalesce(x <> 0, 1) and x < 3 order by id"},
      // Two columns, NULL on one side or both.
      {"select id from t where x = y order by id", nullptr},
      {"select id from t where x <> y order by id",
       "select id from t where coalesce(x <> y, 1) order by id"},
      {"select id from t where x < y order by id", nullptr},
      {"select id from t where x >= y order by id", nullptr},
      // NOT, AND and OR around them.
      {"select id from t where not (x = 0) order by id",
       "select id from t where not coalesce(x = 0, 0) order by id"},
      {"select id from t where not (x < 1) order by id",
       "select id from t where not coalesce(x < 1, 0) order by id"},
      {"select id from t where not (x <> 0) order by id",
       "select id from t where not coalesce(x <> 0, 1) order by id"},
      {"select id from t where x <> 0 and y > 1 order by id",
       "select id from t where coalesce(x <> 0, 1) and y > 1 order by id"},
      {"select id from t where x < 0 or y <> 5 order by id",
       "select id from t where x < 0 or coalesce(y <> 5, 1) order by id"},
      {"select id from t where not (x > 0 or y > 1) order by id",
       "select id from t where not (coalesce(x > 0, 0) or coalesce(y > 1, 0)) order by id"},
      {"select id from t where x = 1 or not (y >= 2) order by id",
       "select id from t where x = 1 or not coalesce(y >= 2, 0) order by id"},
      // The NULL-supplying side of an outer join in WHERE, and the driving side beside it.
      {"select t.id, u.w from t left outer join u on u.k = t.x where u.k is null and t.x <> 0 "
       "order by t.id",
       "select t.id, u.w from t left outer join u on u.k = t.x where u.k is null and "
       "coalesce(t.x <> 0, 1) order by t.id"},
      {"select t.id, u.w from t left outer join u on u.k = t.x where u.w <> 10 order by t.id",
       "select t.id, u.w from t left outer join u on u.k = t.x where coalesce(u.w <> 10, 1) "
       "order by t.id"},
      {"select t.id, u.w from t left outer join u on u.k = t.x where u.w < 60 order by t.id",
       nullptr},
      {"select t.id, u.w from t left outer join u on u.k = t.x where not (u.w = 10) "
       "order by t.id",
       "select t.id, u.w from t left outer join u on u.k = t.x where not coalesce(u.w = 10, 0) "
       "order by t.id"},
      {"select t.id, u.w from t left outer join u on u.k = t.x where u.w > 10 or t.y <> 5 "
       "order by t.id",
       "select t.id, u.w from t left outer join u on u.k = t.x where u.w > 10 or "
       "coalesce(t.y <> 5, 1) order by t.id"},
      // In ON: a part on the NULL-supplying side, one on the driving side, one across both.
      {"select t.id, u.w from t left outer join u on u.k = t.x and u.w <> 10 order by t.id",
       "select t.id, u.w from t left outer join u on u.k = t.x and coalesce(u.w <> 10, 1) "
       "order by t.id"},
      {"select t.id, u.w from t left outer join u on u.k = t.x and t.y <> 5 order by t.id",
       "select t.id, u.w from t left outer join u on u.k = t.x and coalesce(t.y <> 5, 1) "
       "order by t.id"},
      {"select t.id, u.k from t left outer join u on u.k < t.x order by t.id, u.k", nullptr},
      {"select t.id, u.k from t join u on u.k = t.x and u.w >= 10 where t.y <> 2 "
       "order by t.id",
       "select t.id, u.k from t join u on u.k = t.x and u.w >= 10 where coalesce(t.y <> 2, 1) "
       "order by t.id"},
      // In HAVING: a grouped column and aggregates that are NULL for a group.
      {"select y, count(*) from t group by y having y <> 5 order by y",
       "select y, count(*) from t group by y having coalesce(y <> 5, 1) order by y"},
      {"select y, max(x) from t group by y having max(x) <> 5 order by y",
       "select y, max(x) from t group by y having coalesce(max(x) <> 5, 1) order by y"},
      {"select y, min(x) from t group by y having min(x) < 1 order by y", nullptr},
      {"select y, count(*) from t group by y having not (min(x) >= 0) order by y",
       "select y, count(*) from t group by y having not coalesce(min(x) >= 0, 0) order by y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ours);
    EXPECT_EQ(SelectedOrFailure(c.Ours),
              Joined(Oracle.Query(c.Sqlite != nullptr ? c.Sqlite : c.Ours)));
  }
}

std::string ParamName(const ::testing::TestParamInfo<TParam>& Info) {
  const char* const indexes[] = {"NoIndexes", "Ascending", "Descending"};
  return std::string(std::get<0>(Info.param) == TSelectStore::Memory ? "Memory" : "Disk") +
         indexes[static_cast<int>(std::get<1>(Info.param))];
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectNullComparisons,
                         ::testing::Combine(::testing::Values(TSelectStore::Memory,
                                                              TSelectStore::Disk),
                                            ::testing::Values(TIndexes::None, TIndexes::Ascending,
                                                              TIndexes::Descending)),
                         ParamName);

}  // namespace select_null_comparisons_test
