// A TEMP result keeps only the columns it shows and the ones its order needs: the join keys a
// select list leaves out are not stored. The rows and their order stay SQLite's for the same
// text where a left-out column could matter: ORDER BY on a column not shown (NULLs from outer
// joins at each level among them), expressions over join keys, DISTINCT, TOP, GROUP BY, a
// column shown twice, an alias that names another column, ORDER BY a column number, empty
// results. In MEMORY and in a database file (checked after each case).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectTestSupport.h"

namespace select_stored_columns_test {

using select_test::Joined;
using select_test::TRows;
using select_test::TSelectStore;

// SCHED rows point at KIND (K), VAR (V) and PLANT (P); VAR rows point at PLANT. Some keys find
// nothing at each level: K 9, V 70, a VAR whose plant 99 is missing, P 0 and P 99.
class SelectStoredColumns : public select_test::SelectTest,
                            public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    Make("KIND", {{"K", aftInteger}, {"ORD", aftInteger}},
         {{"1", "3"}, {"2", "1"}, {"3", "2"}, {"4", "null"}});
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
    for (int i = 0; i < 90; ++i)
      rows.push_back({std::to_string(i), kinds[(i * 5) % 6], varieties[(i * 4) % 9],
                      plants[(i * 7) % 6], std::to_string(1 + i % 12)});
    Make("SCHED",
         {{"ID", aftInteger}, {"K", aftInteger}, {"V", aftInteger}, {"P", aftInteger},
          {"MTH", aftInteger}},
         rows);
  }
  std::string SelectedOrFailure(const std::string& Text) {
    try {
      return Joined(Select(Text));
    } catch (const Exception& e) {
      return "error: " + e.Message();
    }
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

const char kFrom[] =
    " from sched s left outer join kind k on k.k = s.k left outer join var v on v.v = s.v left "
    "outer join plant vp on vp.p = v.p left outer join plant p on p.p = s.p";

TEST_P(SelectStoredColumns, RowsAreSQLitesWhereALeftOutColumnCouldMatter) {
  const std::string from = kFrom;
  struct Case {
    std::string Text;
    std::string OracleText;  // empty: the same text
  };
  const Case cases[] = {
      // ORDER BY on columns not shown, NULLs of each level of the chain among them.
      {"select s.id, v.vname" + from + " order by k.ord, s.id", ""},
      {"select s.id, p.name" + from + " order by vp.p desc, k.ord, s.id", ""},
      {"select v.vname, s.id" + from + " order by p.p, v.p desc, s.id", ""},
      {"select s.id" + from + " where p.p is null order by vp.name, s.mth desc, s.id", ""},
      // Expressions over join keys, and a filter on keys the result does not show.
      {"select s.id, s.k * 100 + s.p kp, v.p + 1 vp1" + from + " order by s.id", ""},
      {"select s.id, vp.name" + from + " where v.p = s.p or k.k = 9 order by s.id", ""},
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const TRows expected = Oracle.Query(c.OracleText.empty() ? c.Text : c.OracleText);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(SelectedOrFailure(c.Text), Joined(expected));
  }
}

TEST_P(SelectStoredColumns, EmptyResultsStayEmpty) {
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
TEST_P(SelectStoredColumns, TheResultTableHoldsOnlyWhatIsShownOrOrdered) {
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

INSTANTIATE_TEST_SUITE_P(Stores, SelectStoredColumns,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_stored_columns_test
