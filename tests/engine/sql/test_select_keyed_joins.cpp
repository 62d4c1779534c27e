// Chains of outer joins of the schedule grid's shape, run through a query component (MEMORY and a
// database file, the checker after the disk cases) beside SQLite's rows for the same text: 160
// scanned rows joined to small tables whose keys are missing, NULL, duplicated or of another
// integer type, a hidden and a selected memo column on a searched table, columns of searched
// tables read only by an expression, a WHERE part, the order or a grouping, a WHERE part
// above the outer joins, outer joins over inner, outer and full joins, and joins on a
// floating-point column; every ORDER BY covers the rows, so the order is compared too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectTestSupport.h"

namespace select_keyed_joins_test {

using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;
using select_test::TSelectStore;

// SCHED (160 rows) -> TYP (4 rows, type 0 missing), VAR (on VA; ids 1..120, ten of them twice,
// some without a plant or with a plant that does not exist, a memo column), PLANT (largeint
// ids 1..40, a smallint copy of the id, a float one).
class SelectKeyedJoins : public select_test::SelectTest,
                         public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    std::vector<select_test::TRow> sched;
    for (int i = 0; i < 160; ++i) {
      const std::string va = i % 11 == 0 ? "null" : i % 4 == 0 ? "0" : std::to_string(i % 130);
      const std::string pl = i % 13 == 0 ? "null" : i % 4 == 0 ? std::to_string(i % 45) : "0";
      sched.push_back({std::to_string(i), std::to_string(i % 5), pl, va, std::to_string(1 + i % 12),
                       std::to_string(1 + i % 4)});
    }
    Make("SCHED",
         {{"ACT", aftInteger}, {"TYP", aftInteger}, {"PL", aftInteger}, {"VA", aftInteger},
          {"MTH", aftInteger}, {"WK", aftInteger}},
         sched, {{"SCHED_WEEK", "MTH;WK", ""}});
    Make("TYP", {{"TYP_ID", aftInteger}, {"SORT_ORDER", aftInteger}, {"TNAME", aftString, 10}},
         {{"1", "10", "sow"}, {"2", "40", "harvest"}, {"3", "20", "thin"}, {"4", "30", "move"}},
         {{"TYP_PK", "TYP_ID", ""}});
    // VAR goes to the oracle by hand: its memo column is TEXT there.
    std::vector<select_test::TRow> var;
    for (int i = 1; i <= 130; ++i) {
      const int id = i <= 120 ? i : i - 120 + 20;
      const std::string pl = i % 17 == 0 ? "null" : std::to_string(i % 50);
      var.push_back({std::to_string(id), pl, "v" + std::to_string(i), "note " + std::to_string(i)});
    }
    Make("VAR",
         {{"VA_ID", aftInteger}, {"PL", aftInteger}, {"VNAME", aftString, 10}, {"NOTES", aftMemo}},
         var, {{"VAR_PK", "VA_ID", ""}}, FDatabaseName);
    Oracle.Exec("CREATE TABLE VAR (VA_ID INTEGER, PL INTEGER, VNAME TEXT, NOTES TEXT)");
    for (const select_test::TRow& row : var)
      Oracle.Exec("INSERT INTO VAR VALUES (" + row[0] + ", " + (row[1] == "null" ? "NULL" : row[1]) +
                  ", '" + row[2] + "', '" + row[3] + "')");
    std::vector<select_test::TRow> plant;
    for (int i = 1; i <= 40; ++i)
      plant.push_back({std::to_string(i), std::to_string(i), std::to_string(i), "p" + std::to_string(i)});
    Make("PLANT",
         {{"PL_ID", aftLargeint}, {"SPL", aftSmallint}, {"FPL", aftDouble}, {"PNAME", aftString, 10}},
         plant, {{"PLANT_PK", "PL_ID", ""}});
  }
};

TEST_P(SelectKeyedJoins, OuterJoinChainsGiveSQLitesRowsInOrder) {
  const std::string chain =
      "from sched s left outer join typ t on t.typ_id = s.typ "
      "left outer join var v on v.va_id = s.va "
      "left outer join plant vp on vp.pl_id = v.pl "
      "left outer join plant p on p.pl_id = s.pl";
  const std::string order = " order by s.mth, s.wk, t.sort_order, s.act, v.vname";
  const char* const columns =
      "select s.act, s.mth, s.wk, s.va, t.sort_order, v.vname, vp.pname vp_pname, "
      "p.pname p_pname ";
  const std::vector<std::string> statements = {
      // The grid's fill: a month window, four outer joins.
      std::string(columns) + chain + " where s.mth >= 3 or s.mth <= 2" + order,
      std::string(columns) + chain + " where s.mth = 5" + order,
      // The searched table's memo selected too.
      "select s.act, v.vname, v.notes " + chain + " order by s.act, v.vname",
      // A WHERE part over the NULL-supplying side, above the outer joins.
      std::string(columns) + chain + " where v.vname is null" + order,
      std::string(columns) + chain + " where vp.pname = 'p3' or p.pname = 'p4'" + order,
      // Non-unique keys on the searched side (plants to their varieties), outer and inner.
      "select p.pname, v.vname from plant p left outer join var v on v.pl = p.pl_id "
      "order by p.pname, v.vname",
      "select p.pname, v.vname from plant p inner join var v on v.pl = p.pl_id "
      "order by p.pname, v.vname",
      "select p.pname, v.vname from var v right outer join plant p on v.pl = p.pl_id "
      "order by p.pname, v.vname",
      // Outer joins over an inner, a right outer and a full outer join, and a right outer join
      // over a left outer one: the inner join's rows read as they are made.
      "select s.act, t.tname, v.vname from sched s inner join typ t on t.typ_id = s.typ "
      "left outer join var v on v.va_id = s.va order by s.act, v.vname",
      "select s.act, t.tname, v.vname from typ t right outer join sched s on t.typ_id = s.typ "
      "left outer join var v on v.va_id = s.va where t.sort_order > 15 order by s.act, v.vname",
      "select s.act, t.tname, v.vname from sched s full outer join typ t on t.typ_id = s.typ "
      "left outer join var v on v.va_id = s.va order by s.act, t.tname, v.vname",
      "select p.pname, s.act, v.vname from plant p right outer join (sched s left outer join var "
      "v on v.va_id = s.va) on p.pl_id = v.pl order by s.act, v.vname",
      "select count(*), count(v.vname), count(p.pname) from sched s left outer join var v on "
      "v.va_id = s.va left outer join plant p on p.fpl = v.pl",
      // Columns of the kept tables that only an expression, a WHERE part, the order or a
      // grouping reads, none of them selected as they are.
      "select s.act, t.sort_order * 2 + p.spl x, upper(v.vname) u " + chain +
          " order by s.act, u",
      "select s.act, v.vname " + chain +
          " where t.tname = 'thin' or p.fpl > 30 order by s.act, v.vname",
      "select s.act " + chain + " order by t.tname, vp.spl desc, s.act",
      "select t.tname, count(*) n, sum(p.spl) m " + chain + " group by t.tname order by t.tname",
      // Keys of other types: a smallint and a float copy of the plant's key.
      "select v.vname, p.pname from var v left outer join plant p on p.spl = v.pl "
      "order by v.vname",
      "select v.vname, p.pname from var v left outer join plant p on p.fpl = v.pl "
      "order by v.vname",
      "select s.act, p.pname from sched s inner join plant p on p.fpl = s.pl order by s.act",
  };
  ExpectRowsAsOracle(statements, true);
}

// Keys read in place from the scanned record at fields 1, 9 and 10 (null flags in its first and
// second byte), of three integer widths, NULL on some rows, 0 or past 16 bits or negative on
// others, joined to a table that holds the keys 0, 65537 and -2; and a key kept by the join
// below (Y.YREF), NULL where that join found no row or where the kept value is NULL: a NULL key
// finds nothing, every other key exactly its own rows.
TEST_P(SelectKeyedJoins, NullAndWideKeysAnywhereInTheRecordFindExactlyTheirRows) {
  std::vector<select_test::TRow> far;
  const char* const k1s[] = {"0", "1", "65537", "-2", "2"};
  for (int i = 0; i < 48; ++i) {
    const std::string k1 = i % 7 == 0 ? "null" : k1s[i % 5];
    const std::string k9 = i % 5 == 0 ? "null" : std::to_string(i % 4 - 1);
    const std::string k10 = i % 6 == 0 ? "null" : i % 3 == 0 ? "65537" : std::to_string(i % 2);
    far.push_back({std::to_string(i), k1, "2", "3", "4", "5", "6", "7", "8", k9, k10});
  }
  Make("FAR",
       {{"ID", aftInteger}, {"K1", aftInteger}, {"C2", aftInteger}, {"C3", aftInteger},
        {"C4", aftInteger}, {"C5", aftInteger}, {"C6", aftInteger}, {"C7", aftInteger},
        {"C8", aftInteger}, {"K9", aftSmallint}, {"K10", aftLargeint}},
       far);
  Make("Z", {{"ZK", aftInteger}, {"ZN", aftString, 10}},
       {{"0", "z0"}, {"1", "z1"}, {"65537", "zwide"}, {"-2", "zneg"}, {"null", "znull"}});
  // Y: for some FAR.K1 values a reference to a Z key (0 and 65537 among them), NULL for one.
  Make("Y", {{"YK", aftInteger}, {"YREF", aftInteger}},
       {{"1", "0"}, {"65537", "65537"}, {"-2", "null"}, {"2", "-2"}});
  const std::vector<std::string> statements = {
      "select f.id, a.zn, b.zn, c.zn from far f left outer join z a on a.zk = f.k1 "
      "left outer join z b on b.zk = f.k9 left outer join z c on c.zk = f.k10 order by f.id",
      "select f.id, y.yref, z.zn from far f left outer join y on y.yk = f.k1 "
      "left outer join z on z.zk = y.yref order by f.id",
      "select f.id, z.zn from far f inner join z on z.zk = f.k10 order by f.id",
  };
  ExpectRowsAsOracle(statements, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectKeyedJoins,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_keyed_joins_test
