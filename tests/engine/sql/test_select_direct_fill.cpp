// A result copied into its TEMP table record by record, straight through the table's cursor: the
// rows and their order are those of SQLite for the same text, where outer joins give NULLs at
// each level of a chain, where nothing matches or nothing is there at all, where a text fills
// its field to the last character, and beside the statements that still copy through the
// dataset (DISTINCT, TOP, SELECT ... INTO). In MEMORY and in a database file (checked after each
// case), and on the application's enciphered data file with the schedule grid's own statement.
// The TEMP table holds only the columns shown and ordered on (not the join keys), with the
// same rows where that could matter: ORDER BY a column not shown, expressions over join keys,
// DISTINCT, TOP, GROUP BY, a column shown twice, an alias naming another column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppStatementSupport.h"
#include "SelectTestSupport.h"

namespace select_direct_fill_test {

using select_test::Joined;
using select_test::TRows;
using select_test::TSelectStore;

// SCHED rows point at KIND (K), VAR (V) and PLANT (P); VAR rows point at PLANT. Some keys find
// nothing at each level: K 9, V 70, a VAR whose plant 99 is missing, P 0 and P 99.
class SelectDirectFill : public select_test::SelectTest,
                         public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    Make("KIND", {{"K", aftInteger}, {"ORD", aftInteger}},
         {{"1", "1"}, {"2", "2"}, {"3", "4"}, {"4", "null"}});
    Make("PLANT", {{"P", aftInteger}, {"NAME", aftString, 6}},
         {{"1", "Bean"}, {"2", "Pea"}, {"3", "Radish"}, {"4", "null"}});
    Make("VAR", {{"V", aftInteger}, {"P", aftInteger}, {"VNAME", aftString, 8}},
         {{"10", "1", "Runner"},
          {"11", "1", "Broad"},
          {"20", "2", "Sugar"},
          {"30", "99", "Lost"},
          {"40", "4", "null"},
          {"50", "null", "Loose"}});
    std::vector<select_test::TRow> rows;
    const char* const kinds[] = {"1", "2", "3", "4", "9", "null"};
    const char* const varieties[] = {"0", "10", "11", "20", "30", "40", "50", "70", "null"};
    const char* const plants[] = {"1", "2", "3", "0", "99", "null"};
    for (int i = 0; i < 120; ++i)
      rows.push_back({std::to_string(i), kinds[i % 6], varieties[(i * 5) % 9], plants[(i * 7) % 6],
                      std::to_string(1 + i % 12),
                      i % 13 == 5 ? "null" : std::to_string(1 + i % 4)});
    Make("SCHED",
         {{"ID", aftInteger},
          {"K", aftInteger},
          {"V", aftInteger},
          {"P", aftInteger},
          {"MTH", aftInteger},
          {"WK", aftInteger}},
         rows);
    Make("NONE", {{"ID", aftInteger}, {"K", aftInteger}}, {});
  }
  // The rows of Text joined, or the message of the engine's error.
  std::string SelectedOrFailure(const std::string& Text) {
    try {
      return Joined(Select(Text));
    } catch (const Exception& e) {
      return "error: " + e.Message();
    }
  }
  // Text gives SQLite's rows for OracleText (empty: the same text), which are not empty.
  struct TOracleCase {
    std::string Text;
    std::string OracleText;
  };
  void ExpectSQLitesRows(const TOracleCase& Case) {
    SCOPED_TRACE(Case.Text);
    const TRows expected = Oracle.Query(Case.OracleText.empty() ? Case.Text : Case.OracleText);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(SelectedOrFailure(Case.Text), Joined(expected));
  }
  // The number of fields of the table behind the open result of Text.
  int32_t StoredFieldCount(const std::string& Text) {
    auto query = NewQuery(Text);
    query->Open();
    const int32_t count = query->Handle()->FFieldDefs->GetCount();
    query->Close();
    return count;
  }
};

const char kChain[] =
    "select s.id, s.mth, s.wk, s.k, k.ord, s.v, v.vname, vp.name vp_name, p.name p_name from "
    "sched s left outer join kind k on k.k = s.k left outer join var v on v.v = s.v left outer "
    "join plant vp on vp.p = v.p left outer join plant p on p.p = s.p";

TEST_P(SelectDirectFill, CopiedRowsGiveSQLitesRows) {
  const std::string chain = kChain;
  const TOracleCase cases[] = {
      // The grid's shape, ordered and in the order the joins give.
      {chain + " order by s.mth, s.wk, k.ord, s.id", ""},
      {chain + " where s.mth >= 10 or s.mth <= 3 order by s.mth, s.wk, k.ord, s.id", ""},
      {chain + " order by s.id", ""},
      // NULL from one level of the chain at a time, and from every level at once.
      {chain + " where k.k is null order by s.id", ""},
      {chain + " where v.v is null and s.v is not null and s.v <> 0 order by s.id", ""},
      {chain + " where vp.p is null and v.v is not null order by s.id", ""},
      {chain + " where p.p is null order by s.id", ""},
      {chain + " where k.k is null and v.v is null and p.p is null order by s.id", ""},
      // A kept side read twice, and a text as long as its field.
      {"select s.id, p.name, p.name n2, p.p from sched s left outer join plant p on p.p = s.p "
       "where p.name = 'Radish' order by s.id",
       ""},
      // Inner joins that drop rows, and an outer join whose right table is empty.
      {"select s.id, v.vname from sched s join var v on v.v = s.v order by v.vname, s.id", ""},
      {"select s.id, n.id nid from sched s left outer join none n on n.k = s.k order by s.id", ""},
      // Copied through the dataset still: DISTINCT and TOP beside the others.
      {"select distinct v.vname from sched s left outer join var v on v.v = s.v order by v.vname",
       ""},
      {"select top 7 s.id, v.vname from sched s left outer join var v on v.v = s.v order by s.id",
       "select s.id, v.vname from sched s left outer join var v on v.v = s.v order by s.id "
       "limit 7"},
  };
  for (const TOracleCase& c : cases) ExpectSQLitesRows(c);
}

TEST_P(SelectDirectFill, EmptyResultsStayEmpty) {
  const std::string chain = kChain;
  const std::string cases[] = {
      chain + " where s.id < 0 order by s.mth",
      chain + " where s.id < 0",
      "select n.id, k.ord from none n left outer join kind k on k.k = n.k order by n.id",
      "select n.id, k.ord from none n left outer join kind k on k.k = n.k",
      "select s.id from sched s join none n on n.k = s.k order by s.id",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Oracle.Query(text).empty());
    EXPECT_EQ(SelectedOrFailure(text), "");
  }
  EXPECT_EQ(TablesOfTemp(), TempBefore());
}

TEST_P(SelectDirectFill, SelectIntoStoresTheSameRows) {
  const std::string columns =
      "select s.id, s.k, k.ord, s.v, v.vname, vp.name vp_name, p.name p_name";
  const std::string from =
      " from sched s left outer join kind k on k.k = s.k left outer join var v on v.v = s.v left "
      "outer join plant vp on vp.p = v.p left outer join plant p on p.p = s.p where s.mth <= 6";
  const TRows expected = Select(columns + from + " order by s.id");
  ASSERT_FALSE(expected.empty());
  auto query = NewQuery(columns + " into copied" + from);
  query->ExecSQL();
  EXPECT_EQ(Joined(select_test::Sorted(Stored("COPIED"))), Joined(select_test::Sorted(expected)));
}

// A TEMP result keeps only the columns it shows and the ones its order needs: the join keys a
// select list leaves out are not stored. The rows stay SQLite's where a left-out column could
// matter.
const char kFrom[] =
    " from sched s left outer join kind k on k.k = s.k left outer join var v on v.v = s.v left "
    "outer join plant vp on vp.p = v.p left outer join plant p on p.p = s.p";

TEST_P(SelectDirectFill, RowsAreSQLitesWhereALeftOutColumnCouldMatter) {
  const std::string from = kFrom;
  const TOracleCase cases[] = {
      // ORDER BY on columns not shown, NULLs of each level of the chain among them.
      {"select s.id, v.vname" + from + " order by k.ord, s.id", ""},
      {"select s.id, p.name" + from + " order by vp.p desc, k.ord, s.id", ""},
      {"select v.vname, s.id" + from + " order by p.p, v.p desc, s.id", ""},
      {"select s.id" + from + " where p.p is null order by vp.name, s.mth desc, s.id", ""},
      // Expressions over join keys, and a filter on keys the result does not show.
      {"select s.id, s.k * 100 + s.p kp, v.p + 1 vp1" + from + " order by s.id", ""},
      {"select s.id, vp.name" + from + " where v.p = s.p or s.k = 9 order by s.id", ""},
      // A column shown twice, an alias that names another column, ORDER BY a number.
      {"select p.name, p.name n2, s.id" + from + " order by s.id", ""},
      {"select s.id + 0 p, p.name" + from + " order by p.p, s.id", ""},
      {"select s.id, vp.name" + from + " order by 2, 1", ""},
      // DISTINCT, TOP and GROUP BY beside it.
      {"select distinct v.p, vp.name" + from + " order by v.p", ""},
      {"select distinct vp.name" + from + " order by vp.name", ""},
      {"select top 6 s.id, v.vname" + from + " order by k.ord, s.id",
       "select s.id, v.vname" + from + " order by k.ord, s.id limit 6"},
      {"select top 4 s.id" + from + " order by p.p desc, s.id",
       "select s.id" + from + " order by p.p desc, s.id limit 4"},
      {"select v.p, count(*) n" + from + " group by v.p order by v.p", ""},
      {"select k.ord, count(*) n, max(s.id) m" + from + " group by k.ord order by k.ord", ""},
  };
  for (const TOracleCase& c : cases) ExpectSQLitesRows(c);
}

TEST_P(SelectDirectFill, EmptyResultsOrderedOnColumnsNotShownStayEmpty) {
  const std::string from = kFrom;
  for (const std::string& text :
       {"select s.id, v.vname" + from + " where s.id < 0 order by k.ord, s.id",
        "select s.id" + from + " where s.id < 0 order by p.p desc",
        "select top 3 s.id" + from + " where s.id < 0 order by v.p"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SelectedOrFailure(text), "");
  }
  EXPECT_EQ(TablesOfTemp(), TempBefore());
}

// The result table itself: the shown columns and the ORDER BY columns, not the join keys.
TEST_P(SelectDirectFill, TheResultTableHoldsOnlyWhatIsShownOrOrdered) {
  const std::string from = kFrom;
  struct Case {
    std::string Text;
    int32_t Fields;
  };
  const Case cases[] = {
      {"select s.id, v.vname, p.name" + from + " order by s.id", 3},
      {"select s.id, v.vname" + from + " order by k.ord, s.id", 3},
      {"select s.id" + from + " order by p.p desc, vp.p", 3},
      {"select s.id, s.k * 100 + s.p kp" + from, 2},
      {"select top 5 s.id" + from + " order by k.ord, s.id", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StoredFieldCount(c.Text), c.Fields);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectDirectFill,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

// The schedule grid's statement on the application's enciphered file: schedule rows of a
// plant, of a variety, of a variety whose plant is gone, of a variety that is gone, of an
// activity kind that is not there, and a month nobody sows in.
class DirectFillAppFile : public app_statement_test::AppStatementTest {};

TEST_F(DirectFillAppFile, TheGridsFillReadsEveryLevelsNulls) {
  for (const char* text :
       {"insert into plant(plant_id, plant_name) values(1, 'Bean')",
        "insert into plant(plant_id, plant_name) values(2, 'Pea')",
        "insert into variety(variety_id, plant_id, variety_name) values(10, 1, 'Runner')",
        "insert into variety(variety_id, plant_id, variety_name) values(20, 7, 'Orphan')",
        "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
        "wk_start) values(1, 1, 2, 0, 3, 1)",
        "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
        "wk_start) values(2, 3, 0, 10, 3, 1)",
        "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
        "wk_start) values(3, 2, 0, 20, 4, 2)",
        "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
        "wk_start) values(4, 4, 0, 30, 4, 1)",
        "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
        "wk_start) values(5, 8, 5, 0, 12, 4)"})
    Exec(text);
  const std::string select =
      "select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
      "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, t.sort_order "
      "from schedule s left outer join activity_type t on t.activity_type_id = "
      "s.activity_type_id left outer join variety v on v.variety_id = s.variety_id left outer "
      "join plant vp on vp.plant_id = v.plant_id left outer join plant p on p.plant_id = "
      "s.plant_id";
  const char fields[] =
      "mth_start;wk_start;activity_id;activity_type_id;variety_id;variety_name;vp_plant_name;"
      "p_plant_name;sort_order";
  struct Case {
    const char* Condition;
    const char* Rows;
  };
  const Case cases[] = {
      {" where s.mth_start >= 1 and s.mth_start <= 12",
       "3/1/1/1/0/-/-/Pea/1 | 3/1/2/3/10/Runner/Bean/-/4 | 4/1/4/4/30/-/-/-/3 | "
       "4/2/3/2/20/Orphan/-/-/2 | 12/4/5/8/0/-/-/-/-"},
      {" where s.mth_start >= 4 or s.mth_start <= 3",
       "3/1/1/1/0/-/-/Pea/1 | 3/1/2/3/10/Runner/Bean/-/4 | 4/1/4/4/30/-/-/-/3 | "
       "4/2/3/2/20/Orphan/-/-/2 | 12/4/5/8/0/-/-/-/-"},
      {" where s.mth_start = 12", "12/4/5/8/0/-/-/-/-"},
      {" where s.mth_start = 6", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Condition);
    EXPECT_EQ(
        Open(select + c.Condition + " order by s.mth_start, s.wk_start, t.sort_order", fields),
        c.Rows);
    CheckConsistency();
  }
}

}  // namespace select_direct_fill_test
