// The TOP wrapper over the table leaf (rows stored in descending key order) and the
// table-expression wrapper: TOP n and TOP n, m with and without ORDER BY (the order is made
// first, then cut), n past the input, n = 0, a first row past the end, DISTINCT under TOP, a
// TOP over a grouping operator, and SELECT ... INTO a MEMORY table. Every test ends with TEMP
// as it started (the staging table of an ordered TOP is gone).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AOTestSupport.h"
#include "engine/sql/VLMAOGroupBy.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMAOTableExpr.h"
#include "engine/sql/VLMAOTop.h"
#include "engine/sql/VLMSQLSelect.h"

namespace ao_top_test {

using ao_test::MakeTable;
using ao_test::ParseSelect;

class AOTop : public ao_test::AOTest {
 protected:
  void SetUp() override {
    AOTest::SetUp();
    // Stored from the largest key down: the child's order is the reverse of ORDER BY K.
    MakeTable("MEMORY", "TRAY", {{"K", aftInteger}, {"NAME", aftString, 10}, {"W", aftInteger}},
              {{"6", "fig", "2"},
               {"5", "elm", "1"},
               {"4", "dill", "2"},
               {"3", "corn", "1"},
               {"2", "bean", "2"},
               {"1", "ash", "1"}});
  }
  // SELECT TOP Count[, First] <list> FROM tray [ORDER BY Order [DESC Desc]] as the tree.
  static std::string Top(const std::string& Select, int64_t First, int64_t Count,
                         const std::string& Order = "", const std::string& Desc = "",
                         bool Distinct = false) {
    auto parsed = ParseSelect(Select);
    auto top = std::make_unique<TVLMAOSQLTopRowCount>(
        std::make_unique<TVLMAOTable>("MEMORY", "", "TRAY", "", true, false, ""));
    top->SetResultFields(parsed.Items(), parsed.High(), Distinct);
    if (parsed.Statement->Where != nullptr) top->SetFilter(std::move(parsed.Statement->Where));
    if (!Order.empty()) top->SetIndex(Order, Desc, "", "", true);
    top->SetTopRowCount(First, Count);
    top->Execute(true);
    EXPECT_EQ(top->ResultTable->TableName().rfind("TEMPORARY_TABLE_", 0), 0u);
    return ao_test::Rows(*top->ResultTable);
  }
};

TEST_F(AOTop, WindowsWithAndWithoutOrder) {
  struct TCase {
    int64_t First;
    int64_t Count;
    const char* Order;
    const char* Desc;
    const char* Rows;
  };
  const TCase cases[] = {
      // The child's order: stored order.
      {-1, 3, "", "", "6|fig / 5|elm / 4|dill"},
      {2, 2, "", "", "5|elm / 4|dill"},
      {-1, 10, "", "", "6|fig / 5|elm / 4|dill / 3|corn / 2|bean / 1|ash"},
      {-1, 0, "", "", ""},
      {7, 2, "", "", ""},
      {6, 5, "", "", "1|ash"},
      // Ordered: the smallest keys, not the first stored rows sorted.
      {-1, 3, "K", "", "1|ash / 2|bean / 3|corn"},
      {3, 2, "K", "", "3|corn / 4|dill"},
      {-1, 2, "K", "K", "6|fig / 5|elm"},
      {-1, 2, "NAME", "", "1|ash / 2|bean"},
      {-1, 10, "K", "", "1|ash / 2|bean / 3|corn / 4|dill / 5|elm / 6|fig"},
      {-1, 0, "K", "", ""},
      {9, 1, "K", "", ""},
      // Only a first row: the rest from there.
      {5, -1, "K", "", "5|elm / 6|fig"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + "," + std::to_string(c.Count) + " " + c.Order);
    EXPECT_EQ(Top("select k, name from tray", c.First, c.Count, c.Order, c.Desc), c.Rows);
  }
  // The filter applies before the window.
  EXPECT_EQ(Top("select k from tray where w = 2", -1, 2, "K"), "2 / 4");
  // DISTINCT before the window: two distinct W in order.
  EXPECT_EQ(Top("select w from tray", -1, 1, "W", "W", true), "2");
}

// TOP on the grouping operator itself: the groups in the result order, then the cut.
TEST_F(AOTop, TopOverGroups) {
  auto parsed = ParseSelect("select w, count(*), max(name) from tray group by w");
  TVLMAOGroupBy group(std::make_unique<TVLMAOTable>("MEMORY", "", "TRAY", "", true, false, ""),
                      parsed.Statement->GroupBy.get());
  group.SetResultFields(parsed.Items(), parsed.High(), false);
  group.SetIndex("W", "W", "", "", true);
  group.SetTopRowCount(-1, 1);
  group.Execute(true);
  EXPECT_EQ(ao_test::Rows(*group.ResultTable), "2|3|fig");
}

// SELECT TOP 2 ... INTO a MEMORY table ORDER BY K: the target holds the window in order.
TEST_F(AOTop, OrderedWindowIntoATable) {
  {
    auto parsed = ParseSelect("select k, name from tray");
    TVLMAOSQLTopRowCount top(
        std::make_unique<TVLMAOTable>("MEMORY", "", "TRAY", "", true, false, ""));
    top.SetResultFields(parsed.Items(), parsed.High(), false);
    top.SetResultTable(true, "FIRST_TWO", "MEMORY");
    top.SetIndex("K", "", "", "", true);
    top.SetTopRowCount(-1, 2);
    top.Execute(true);
    EXPECT_EQ(ao_test::Rows(*top.ResultTable), "1|ash / 2|bean");
  }
  TVLMAOResultTable stored;
  stored.SetDatabaseName("MEMORY");
  stored.SetTableName("FIRST_TWO");
  stored.Open();
  EXPECT_EQ(stored.RecordCount64(), 2);
}

TEST_F(AOTop, TableExpressionPassesRowsThrough) {
  auto parsed = ParseSelect("select name, k * 2 as twice from tray where w = 1");
  TVLMAOTableExpr expr(std::make_unique<TVLMAOTable>("MEMORY", "", "TRAY", "", true, false, ""));
  expr.SetResultFields(parsed.Items(), parsed.High(), false);
  expr.SetFilter(std::move(parsed.Statement->Where));
  expr.SetIndex("NAME", "", "", "", true);
  expr.Execute(true);
  EXPECT_EQ(ao_test::FieldNames(*expr.ResultTable), "name,twice");
  EXPECT_EQ(ao_test::Rows(*expr.ResultTable), "ash|2 / corn|6 / elm|10");
}

}  // namespace ao_top_test
