// A join whose parent reads none of its columns (a select list of constants over a cross join)
// still carries its rows: it keeps one column that can be read. When its left side was a join
// copied before it (two outer joins on non-equality conditions, each a loop over all pairs), the
// first column of all was one that copy had not kept, and the statement raised 10309 "Invalid
// field link" instead of giving its rows. Each statement here gives as many rows as the same
// statement reading a column, and the count worked out by hand. MEMORY tables.
#include <gtest/gtest.h>

#include <string>

#include "AOTestSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/sql/VLMQueryProcessor.h"

namespace select_unread_columns_test {

class SelectUnreadColumns : public ao_test::AOTest {
 protected:
  void SetUp() override {
    AOTest::SetUp();
    VLMRegisterSQLProcessor();
    Exec("create table uc0 (k integer, a integer)");
    Exec("insert into uc0 values (3, null)");
    Exec("insert into uc0 values (1, 7)");
    Exec("create table uc1 (k integer, b integer, c varchar(8))");
    Exec("insert into uc1 values (1, 0, 'ba')");
    Exec("insert into uc1 values (5, 2, 'x')");
    Exec("create table uc2 (k integer)");
    Exec("insert into uc2 values (0)");
    Exec("insert into uc2 values (3)");
    Exec("create table uc3 (k integer)");
    Exec("create table uc4 (k integer)");
    Exec("insert into uc4 values (1)");
    Exec("insert into uc4 values (2)");
    Exec("create table uce (k integer)");
  }
  void TearDown() override {
    for (const char* table : {"uc0", "uc1", "uc2", "uc3", "uc4", "uce"})
      Exec(std::string("drop table ") + table);
    VLMSetSQLProcessorFactory(nullptr);
    AOTest::TearDown();
  }
  static void Exec(const std::string& Text) {
    TVLMQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    query.SQL().SetText(Text);
    query.ExecSQL();
  }
  // The rows of a query, each the text of its first column, joined by " / ".
  static std::string Rows(const std::string& Text) {
    TVLMQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    query.SQL().SetText(Text);
    query.Open();
    std::string rows;
    for (query.First(); !query.Eof(); query.Next())
      rows += (rows.empty() ? "" : " / ") + query.Fields()[0]->AsString();
    return rows;
  }
  static int32_t Count(const std::string& Rows) {
    if (Rows.empty()) return 0;
    int32_t count = 1;
    for (char c : Rows) count += c == '/' ? 1 : 0;
    return count;
  }
};

struct TUnreadCase {
  const char* From;  // everything after the select list
  int32_t Rows;
};

// uc0 (3, null), (1, 7); uc1 (1, 0, 'ba'), (5, 2, 'x'); uc2 (0), (3); uc3 empty; uc4 (1), (2);
// uce empty. uc0 left join uc1 on uc0.k >= uc1.k: 3 with (1, 0), 1 with (1, 0); then uc2 on
// uc1.b >= uc2.k: b 0 meets k 0 in both rows: two rows.
const TUnreadCase kUnreadCases[] = {
    {"from uc0 left outer join uc1 on uc0.k >= uc1.k left outer join uc2 on uc1.b >= uc2.k "
     "cross join uc4",
     4},
    {"from uc0 left outer join uc1 on uc0.k >= uc1.k left outer join uc2 on uc1.b >= uc2.k "
     "cross join uc3",
     0},
    {"from uc0 left outer join uc1 on uc0.k >= uc1.k left outer join uc2 on uc1.b >= uc2.k, uc4",
     4},
    {"from uc0 left outer join uc1 on uc0.k >= uc1.k and uc1.c like 'b%' left outer join uc2 on "
     "uc1.b >= uc2.k cross join uc0 x",
     4},
    // Empty NULL-supplying sides: every left row stays, NULL-extended.
    {"from uc0 left outer join uce on uc0.k >= uce.k left outer join uc3 on uce.k >= uc3.k "
     "cross join uc4",
     4},
    {"from uc0 left outer join uc1 on uc0.k >= uc1.k left outer join uc2 on uc1.b >= uc2.k "
     "cross join uc4 cross join uc4 y",
     8},
    // Equality joins and a plain cross join, which worked before: unchanged.
    {"from uc0 left outer join uc1 on uc0.k = uc1.k left outer join uc2 on uc1.b = uc2.k "
     "cross join uc4",
     4},
    {"from uc0 cross join uc4", 4},
};

TEST_F(SelectUnreadColumns, AJoinWhoseColumnsNoOneReadsGivesItsRows) {
  for (const TUnreadCase& c : kUnreadCases) {
    SCOPED_TRACE(c.From);
    const std::string constant = Rows(std::string("select -1 ") + c.From);
    const std::string column = Rows(std::string("select uc0.k ") + c.From);
    EXPECT_EQ(Count(constant), c.Rows);
    EXPECT_EQ(Count(column), c.Rows);
    std::string expected;
    for (int32_t i = 0; i < c.Rows; ++i) expected += (i == 0 ? "" : " / ") + std::string("-1");
    EXPECT_EQ(constant, expected);
  }
}

}  // namespace select_unread_columns_test
