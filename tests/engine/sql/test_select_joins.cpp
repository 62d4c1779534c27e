// SELECTs over several tables run through a query component (MEMORY and a database file, the
// checker after the disk cases), each beside SQLite's rows for the same text: comma joins with
// WHERE equalities, join chains with ON, USING and NATURAL, outer joins with ON and WHERE parts
// on either side, grouping with HAVING, ORDER BY by name and by number, TOP, DISTINCT. ON
// conditions of outer joins are placed with their join: parts on the NULL-supplying side are
// pushed into it, the other parts decide which pairs match, and a WHERE equality across an
// outer join stays a filter above it. (A comparison with NULL is false here except for <>, which
// is true: the engine's rule, so the cases avoid <> over NULLs.)
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SelectTestSupport.h"

namespace select_joins_test {

using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;
using select_test::TSelectStore;

// Three small tables with unmatched keys, duplicates and NULLs on both sides.
class SelectJoins : public select_test::SelectTest,
                    public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    Make("A", {{"K", aftInteger}, {"F", aftInteger}, {"NAME", aftString, 10}},
         {{"1", "1", "pea"},
          {"2", "2", "bean"},
          {"3", "1", "kale"},
          {"null", "1", "leek"},
          {"5", "null", "corn"},
          {"2", "1", "beet"}},
         {{"A_K", "K", ""}});
    Make("B", {{"K", aftInteger}, {"F", aftInteger}, {"V", aftInteger}},
         {{"1", "1", "10"},
          {"2", "1", "20"},
          {"2", "2", "21"},
          {"4", "1", "40"},
          {"null", "1", "90"},
          {"3", "null", "30"}});
    Make("C", {{"K", aftInteger}, {"W", aftInteger}},
         {{"1", "100"}, {"2", "200"}, {"4", "400"}, {"2", "201"}});
    Make("E", {{"K", aftInteger}, {"X", aftInteger}}, {});
  }
};

// Each statement's rows against SQLite's (a second text where the dialects differ); ordered
// results compared in order, the others as multisets.
TEST_P(SelectJoins, RowsAsSQLiteGivesThem) {
  struct Case {
    const char* Ours;
    const char* Sqlite;  // nullptr: the same text
    bool Ordered;
  };
  const Case cases[] = {
      // Comma joins: inner on the WHERE equalities, cross without.
      {"select a.k, b.v from a, b where a.k = b.k", nullptr, false},
      {"select a.name, b.v, c.w from a, b, c where a.k = b.k and c.k = b.k", nullptr, false},
      {"select a.name, b.v from a, b where a.f < b.f", nullptr, false},
      {"select a.name, c.w from a, c", nullptr, false},
      {"select a.name, b.v from a, b where a.k = b.k and a.f = 1 and b.v > 15", nullptr, false},
      {"select a.name, b.v from a, b where b.k = a.k and a.f = b.f", nullptr, false},
      // Join chains.
      {"select a.name, b.v from a join b on a.k = b.k", nullptr, false},
      {"select a.name, b.v from a inner join b on a.k = b.k and a.f = 1", nullptr, false},
      {"select a.name, b.v from a join b on a.f < b.f", nullptr, false},
      {"select a.name, b.v from a join b on a.k = b.k where b.f = a.f", nullptr, false},
      {"select a.name, b.v from a join b using (k)", nullptr, false},
      {"select a.name, c.w from a natural join c", nullptr, false},
      {"select a.name, b.v, c.w from a join b on a.k = b.k join c on c.k = b.k", nullptr, false},
      {"select a.name, b.v from a cross join b where b.v > 35", nullptr, false},
      // Outer joins with ON parts on either side and WHERE parts on either side.
      {"select a.name, b.v from a left join b on a.k = b.k", nullptr, false},
      {"select a.name, b.v from a left join b on a.k = b.k and a.f = 1", nullptr, false},
      {"select a.name, b.v from a left join b on a.k = b.k and b.f = 1", nullptr, false},
      {"select a.name, b.v from a left join b on a.k = b.k and a.f < b.f", nullptr, false},
      {"select a.name, b.v from a left join b on a.k = b.k and a.f = b.f", nullptr, false},
      {"select a.name, b.v from a left join b on a.k = b.k and 1 = 0", nullptr, false},
      {"select a.name, b.v from a left join b on a.k = b.k where b.f = 1", nullptr, false},
      {"select a.name, b.v from a left join b on a.k = b.k where a.f = 1", nullptr, false},
      {"select a.name, b.v from a left join b on a.k = b.k where b.v is null", nullptr, false},
      {"select a.name, b.v from a left join b on a.k = b.k where a.f = b.f", nullptr, false},
      {"select a.name, b.v from a right join b on a.k = b.k", nullptr, false},
      {"select a.name, b.v from a right join b on a.k = b.k and a.f = 1", nullptr, false},
      {"select a.name, b.v from a right join b on a.k = b.k and b.f = 1", nullptr, false},
      {"select a.name, b.v from a right join b on a.k = b.k where a.f = 1", nullptr, false},
      {"select a.name, b.v from a right join b on a.k = b.k where b.f = a.f", nullptr, false},
      {"select a.name, b.v from a full join b on a.k = b.k", nullptr, false},
      {"select a.name, b.v from a full outer join b on a.k = b.k and a.f = 1", nullptr, false},
      {"select a.name, b.v from a full join b on a.k = b.k and b.f = 1", nullptr, false},
      {"select a.name, b.v from a full join b on a.k = b.k and a.f > b.f", nullptr, false},
      {"select a.name, b.v from a full join b on a.k = b.k where a.f = 1", nullptr, false},
      {"select a.name, b.v from a full join b on a.k = b.k where b.v > 20", nullptr, false},
      {"select a.name, b.v, c.w from a left join b on a.k = b.k left join c on c.k = b.k", nullptr,
       false},
      {"select a.name, b.v, c.w from a join b on a.k = b.k left join c on c.k = a.k and "
       "c.w > 150",
       nullptr, false},
      {"select a.name, b.v, c.w from a left join b on a.k = b.k, c where c.k = a.k", nullptr,
       false},
      {"select a.name, b.v, c.w from a left join b on a.k = b.k, c where c.k = b.k", nullptr,
       false},
      {"select a.name, b.v from a left join b using (k)", nullptr, false},
      {"select a.name, c.w from a natural left join c", nullptr, false},
      {"select a.name, c.w from c natural right join a where a.f = 1", nullptr, false},
      {"select x.name, b.v, c.w, y.name from a x left join b on x.k = b.k, c, a y where "
       "c.k = x.k and y.k = c.k and b.v is null",
       nullptr, false},
      // Outer joins whose ON has no equality between the sides: every pair is tried.
      {"select a.name, b.v from a left join b on a.f < b.f", nullptr, false},
      {"select a.name, b.v from a left join b on b.f = 1", nullptr, false},
      {"select a.name, b.v from a left join b on a.f = 1", nullptr, false},
      {"select a.name, b.v from a left join b on a.k + 1 = b.k and b.v < 40", nullptr, false},
      {"select a.name, b.v from a left join b on b.v > 1000", nullptr, false},
      {"select a.name, b.v from a left join b", "select a.name, b.v from a left join b on 1 = 1",
       false},
      {"select a.name, b.v from a left join b on a.f < b.f where b.v is null", nullptr, false},
      {"select a.name, b.v from a right join b on a.f > b.f", nullptr, false},
      {"select a.name, b.v from a right join b on a.f = 2 and b.f = 1", nullptr, false},
      {"select a.name, b.v from a full join b on a.k < b.k", nullptr, false},
      {"select a.name, b.v from a full join b on b.f = 2", nullptr, false},
      {"select a.name, b.v from a full outer join b on a.f > b.f and b.v < 30", nullptr, false},
      {"select a.name, b.v from a full join b on a.k < b.k where a.f = 1", nullptr, false},
      {"select a.name, e.x from a left join e on a.k < e.k", nullptr, false},
      {"select a.name, e.x from e full join a on e.k < a.k", nullptr, false},
      {"select a.name, e.x from a full join e on a.f = 1", nullptr, false},
      {"select count(*), count(b.v) from a full join b on a.f < b.f", nullptr, false},
      {"select a.name, b.v, c.w from a left join b on a.f < b.f left join c on c.k = b.k", nullptr,
       false},
      {"select a.name, b.v, c.w from a full join b on a.k < b.k full join c on c.w < b.v",
       nullptr, false},
      {"select a.name, b.v, c.w from a join c on c.k = a.k right join b on a.f > b.f", nullptr,
       false},
      {"select a.name, b.v, c.w from a left join (b full join c on b.v > c.k) on a.k = b.k",
       nullptr, false},
      {"select a.name, b.v, c.w from a left join (b left join c on c.k = b.k) on c.w > 150",
       nullptr, false},
      // A join without an ON of its own takes the equalities across its sides from an inner
      // operand's ON (SQLite does not let a nested ON name an outer table: the same join in
      // its words).
      {"select a.name, b.v, c.w from a join (b join c on b.k = c.k and a.k = b.k)",
       "select a.name, b.v, c.w from a join b join c on b.k = c.k and a.k = b.k", false},
      {"select a.name, b.v, c.w from (a join b on a.f = b.f and b.k = c.k) join c",
       "select a.name, b.v, c.w from a join b join c on a.f = b.f and b.k = c.k", false},
      {"select a.name, b.v, c.w from a join (b join c on b.k = c.k and a.f < b.f)",
       "select a.name, b.v, c.w from a join b join c on b.k = c.k and a.f < b.f", false},
      {"select a.name, b.v, c.w from a left join (b join c on b.k = c.k and a.k = b.k)",
       "select a.name, x.v, x.w from a left join (select b.k as bk, b.v as v, c.w as w from b "
       "join c on b.k = c.k) x on a.k = x.bk",
       false},
      {"select a.name, b.v, c.w from a full join (b join c on c.k = b.k and b.f = a.f)",
       "select a.name, x.v, x.w from a full join (select b.f as bf, b.v as v, c.w as w from b "
       "join c on b.k = c.k) x on x.bf = a.f",
       false},
      // Grouping, order, TOP and DISTINCT over joins.
      {"select a.k, count(*), sum(b.v) from a join b on a.k = b.k group by a.k", nullptr, false},
      {"select a.k, count(*) from a join b on a.k = b.k group by a.k having count(*) > 1", nullptr,
       false},
      {"select a.name, count(b.v) from a left join b on a.k = b.k group by a.name", nullptr, false},
      {"select count(*) from a left join b on a.k = b.k and b.f = 1", nullptr, false},
      {"select a.name, b.v from a, b where a.k = b.k order by b.v desc, a.name", nullptr, true},
      {"select a.name, b.v from a, b where a.k = b.k order by 2, 1", nullptr, true},
      {"select a.name as n, b.v from a join b on a.k = b.k order by n, 2 desc", nullptr, true},
      {"select top 3 a.name, b.v from a, b where a.k = b.k order by b.v, a.name",
       "select a.name, b.v from a, b where a.k = b.k order by b.v, a.name limit 3", true},
      {"select top 2, 2 a.name, b.v from a, b where a.k = b.k order by b.v, a.name",
       "select a.name, b.v from a, b where a.k = b.k order by b.v, a.name limit 2 offset 1", true},
      {"select distinct a.k from a, b where a.k = b.k", nullptr, false},
      {"select distinct b.f from a left join b on a.k = b.k", nullptr, false},
      {"select * from a join c on a.k = c.k", nullptr, false},
      {"select a.*, c.w from a left join c on a.k = c.k", nullptr, false},
      {"select b.k, count(*) from a join b on a.k = b.k group by b.k order by 2 desc, 1", nullptr,
       true},
      {"select a.f, count(*) from a left join b on a.k = b.k group by a.f having count(b.v) > 1",
       nullptr, false},
      {"select x.name, y.name from a x join a y on x.k = y.f where x.k > 1", nullptr, false},
      {"select a.name, b.v from a join b on a.k = b.k and b.v > 15 join c on c.k = a.k and "
       "c.w < 201",
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ours);
    TRows ours;
    try {
      ours = Select(c.Ours);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    const TRows expected = Oracle.Query(c.Sqlite != nullptr ? c.Sqlite : c.Ours);
    if (c.Ordered)
      EXPECT_EQ(Joined(ours), Joined(expected));
    else
      EXPECT_EQ(Joined(Sorted(ours)), Joined(Sorted(expected)));
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectJoins,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_joins_test
