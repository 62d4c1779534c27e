// Joins whose searched side is kept by key, read at its columns' sources: the searched side a
// table, or itself a join (its result copied first), with NULL keys and NULL values at each
// level, duplicated and missing keys, a searched or a scanned side with no rows, and the
// select list reading the searched columns in another order than the table's; MEMORY and a
// database file (checked afterwards), beside SQLite's rows for the same text. Every ORDER BY
// covers the rows, so the order is compared too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectTestSupport.h"

namespace select_keyed_searched_sides_test {

using select_test::Joined;
using select_test::TRows;
using select_test::TSelectStore;

// LOGS (90 rows) -> KIND (5 kinds, kind 0 missing, a NULL name), ITEM (ids 1..60, some twice,
// some without a kind or with a missing one, NULL names), EMPTIED (no rows).
class SelectKeyedSearchedSides : public select_test::SelectTest,
                                 public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    std::vector<select_test::TRow> rows;
    for (int i = 0; i < 90; ++i) {
      const std::string item = i % 9 == 0 ? "null" : std::to_string(i % 70);
      rows.push_back({std::to_string(i), item, std::to_string(i % 6)});
    }
    Make("LOGS", {{"RID", aftInteger}, {"ITEM", aftInteger}, {"KTYPE", aftSmallint}}, rows);
    Make("KIND", {{"KID", aftInteger}, {"KNAME", aftString, 8}, {"ORD", aftInteger}},
         {{"1", "sow", "30"}, {"2", "null", "10"}, {"3", "thin", "null"}, {"4", "move", "20"},
          {"5", "crop", "40"}},
         {{"KIND_PK", "KID", ""}});
    std::vector<select_test::TRow> items;
    for (int i = 1; i <= 66; ++i) {
      const int id = i <= 60 ? i : i - 60 + 10;
      const std::string kind = i % 7 == 0 ? "null" : std::to_string(i % 7);
      const std::string name = i % 11 == 0 ? "null" : "i" + std::to_string(i);
      items.push_back({std::to_string(id), kind, name, std::to_string(i * 3 % 17)});
    }
    Make("ITEM",
         {{"IID", aftInteger}, {"IKIND", aftLargeint}, {"INAME", aftString, 10}, {"QTY", aftInteger}},
         items, {{"ITEM_PK", "IID", ""}});
    Make("EMPTIED", {{"NID", aftInteger}, {"NNAME", aftString, 8}}, {});
  }
};

TEST_P(SelectKeyedSearchedSides, AgreeWithSQLite) {
  const std::vector<std::string> statements = {
      // A table searched, its columns selected out of their order.
      "select r.rid, i.qty, i.iname, i.iid from logs r left outer join item i on i.iid = r.item "
      "order by r.rid, i.iname, i.qty",
      // The searched side itself a join, outer and inner, NULLs at both levels.
      "select r.rid, i.iname, k.kname, k.ord from logs r left outer join (item i left outer "
      "join kind k on k.kid = i.ikind) on i.iid = r.item order by r.rid, i.iname, k.kname",
      "select r.rid, i.iname, k.kname from logs r inner join (item i inner join kind k on "
      "k.kid = i.ikind) on i.iid = r.item order by r.rid, i.iname",
      "select r.rid, i.iname, k.ord from (item i left outer join kind k on k.kid = i.ikind) "
      "right outer join logs r on i.iid = r.item order by r.rid, i.iname, k.ord",
      // Two keyed levels in a chain, the second keyed on the first's searched column.
      "select r.rid, i.iname, k.kname, k2.kname from logs r left outer join item i on i.iid = "
      "r.item left outer join kind k on k.kid = i.ikind left outer join kind k2 on k2.kid = "
      "r.ktype order by r.rid, i.iname, k.kname",
      // Nothing to search, nothing to scan.
      "select r.rid, n.nname from logs r left outer join emptied n on n.nid = r.item "
      "order by r.rid",
      "select n.nid, i.iname from emptied n left outer join item i on i.iid = n.nid "
      "order by n.nid",
      "select r.rid, n.nname from logs r inner join emptied n on n.nid = r.item order by r.rid",
  };
  ExpectRowsAsOracle(statements);
}

// A chain whose upper join searches by a column of the lower join's kept rows, the lower
// join's searched side storing columns the statement never reads (they stay hidden), so that
// the column's number in the lower join and in its searched side are far apart and each lands
// on an unread column in the other's numbering: the kept key must still be the one read.
TEST_P(SelectKeyedSearchedSides, ChainReadsKeptKeyPastUnreadColumns) {
  std::vector<select_test::TRow> scanned;
  for (int i = 0; i < 40; ++i) {
    const std::string link = i % 8 == 0 ? "null" : std::to_string(i % 13);
    scanned.push_back({std::to_string(i), link, "0", "0", "0"});
  }
  Make("WIDEA",
       {{"AID", aftInteger},
        {"ALINK", aftInteger},
        {"AUNA", aftInteger},
        {"AUNB", aftInteger},
        {"AUNC", aftInteger}},
       scanned);
  std::vector<select_test::TRow> searched;
  for (int i = 1; i <= 12; ++i) {
    const std::string to = i % 5 == 0 ? "null" : std::to_string(i * 7 % 9);
    searched.push_back({std::to_string(i), "1", "2", to, "3", "4", "5", "6", "7", "8"});
  }
  Make("WIDEB",
       {{"BID", aftInteger},
        {"BUN1", aftInteger},
        {"BUN2", aftInteger},
        {"BTO", aftInteger},
        {"BUN3", aftInteger},
        {"BUN4", aftInteger},
        {"BUN5", aftInteger},
        {"BUN6", aftInteger},
        {"BUN7", aftInteger},
        {"BUN8", aftInteger}},
       searched);
  std::vector<select_test::TRow> target;
  for (int i = 0; i < 9; ++i) target.push_back({std::to_string(i), "t" + std::to_string(i)});
  Make("WIDEC", {{"CID", aftInteger}, {"CNAME", aftString, 8}}, target);
  const std::vector<std::string> statements = {
      "select a.aid, b.bid, c.cname from widea a left outer join wideb b on b.bid = a.alink "
      "left outer join widec c on c.cid = b.bto order by a.aid",
      "select a.aid, c.cname from widea a inner join wideb b on b.bid = a.alink inner join "
      "widec c on c.cid = b.bto order by a.aid",
  };
  ExpectRowsAsOracle(statements, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectKeyedSearchedSides,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_keyed_searched_sides_test
