// Sub-queries in SELECT statements run through a query component with the SQL processor (MEMORY
// and a database file, the checker after the disk cases): IN, NOT IN, EXISTS, NOT EXISTS and
// scalar sub-queries beside SQLite's rows where both engines agree; the engine's own answers
// where NULL meets IN (the search is the sub-query's Locate: a NULL operand finds a NULL row,
// and a NULL among the sub-query's rows does not make NOT IN unknown); 10848 and 10849 with
// the tables unlocked afterwards; and sub-queries of dataset filters evaluated on every
// navigation, also when their SELECT fails.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SelectTestSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMTable.h"
#include "engine/sql/VLMSQLExpression.h"

namespace subquery_sql_test {

using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;
using select_test::TSelectStore;

// PLANT (ID, NAME, HEIGHT): 1 Bean 10, 2 Pea 20, 3 Leek NULL, 4 Kale 40, 5 Chard 20.
// PICK (ID, NOTE): 2 a, 4 b, 9 c. NONE (ID) empty. HOLES (ID): 1, NULL.
class SubQuerySQL : public select_test::SelectTest,
                    public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    // The IN form searches its query with Locate, which the expression engine answers.
    VLMRegisterSQLExpressions();
    OpenStore(GetParam());
    Make("PLANT", {{"ID", aftInteger}, {"NAME", aftString, 12}, {"HEIGHT", aftInteger}},
         {{"1", "Bean", "10"},
          {"2", "Pea", "20"},
          {"3", "Leek", "null"},
          {"4", "Kale", "40"},
          {"5", "Chard", "20"}},
         {{"BY_ID", "ID", ""}});
    Make("PICK", {{"ID", aftInteger}, {"NOTE", aftString, 4}},
         {{"2", "a"}, {"4", "b"}, {"9", "c"}});
    Make("NONE", {{"ID", aftInteger}}, {});
    Make("HOLES", {{"ID", aftInteger}}, {{"1"}, {"null"}});
  }

  // The rows the statement gives, or "E<code>".
  std::string Outcome(const std::string& text) {
    try {
      return Joined(Sorted(Select(text)));
    } catch (const EVLMException& e) {
      return "E" + std::to_string(e.NativeError);
    }
  }
  void ExpectUnlocked() {
    for (const char* table : {"PLANT", "PICK", "NONE", "HOLES"})
      EXPECT_EQ(ReadLocks(table), 0) << table;
  }
};

// Where NULL plays no part the rows are SQLite's.
TEST_P(SubQuerySQL, RowsBesideSQLite) {
  const std::vector<std::string> statements = {
      "select name from plant where id in (select id from pick)",
      "select name from plant where id not in (select id from pick)",
      "select name from plant where id in (select id from pick where note <> 'a')",
      "select name from plant where id in (select id + 1 from pick)",
      "select id from plant where name in (select name from plant where height = 20)",
      "select name from plant where exists (select id from pick)",
      "select name from plant where not exists (select id from pick)",
      "select name from plant where exists (select id from none)",
      "select name from plant where not exists (select id from none)",
      "select name from plant where id not in (select id from none)",
      "select name from plant where height = (select max(height) from plant)",
      "select name from plant where height > (select min(height) from plant)",
      "select name from plant where id = (select id from pick where note = 'b')",
      "select name from plant where height < (select count(*) from pick) * 10",
      "select p.name, k.note from plant p, pick k where p.id = k.id and "
      "p.height in (select height from plant where id > 3)",
      "select height, count(*) from plant where id in (select id from plant where height > 10) "
      "group by height",
      "select name from plant where id in (select id from pick) and "
      "height >= (select min(height) from plant where id in (select id from pick))",
      "select id from plant where id in (select id from pick) order by id desc",
      "select id from plant where 3 = (select count(*) from pick) and "
      "id not in (select id from pick)",
  };
  for (const std::string& text : statements) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Outcome(text), Joined(Sorted(Oracle.Query(text))));
    ExpectUnlocked();
  }
}

// NULL and IN: the engine's rule, beside what SQLite (three-valued) answers.
TEST_P(SubQuerySQL, NullMeetsINByTheEnginesRule) {
  struct TCase {
    std::string Text;
    std::string Ours;
    std::string Sqlite;
  };
  const std::vector<TCase> cases = {
      // A NULL operand finds a NULL row, and nothing else.
      {"select name from plant where height in (select id from holes)", "Leek", ""},
      {"select name from plant where height not in (select id from holes)",
       "Bean / Chard / Kale / Pea", ""},
      {"select name from plant where height not in (select height from plant where id < 3)",
       "Kale / Leek", "Kale"},
      // A NULL among the rows: a value that is not there is NOT IN.
      {"select name from plant where id not in (select id from holes)", "Chard / Kale / Leek / Pea",
       ""},
      {"select name from plant where id in (select id from holes)", "Bean", "Bean"},
      // The scalar form yields the NULL it reads; a comparison with it holds for <> only.
      {"select name from plant where height = (select height from plant where id = 3)", "", ""},
      {"select name from plant where height <> (select height from plant where id = 3)",
       "Bean / Chard / Kale / Leek / Pea", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Outcome(c.Text), c.Ours);
    EXPECT_EQ(Joined(Sorted(Oracle.Query(c.Text))), c.Sqlite);
  }
}

// A scalar sub-query over no row or over two raises, the statement leaves no lock behind, and
// the next statement runs.
TEST_P(SubQuerySQL, AScalarSubQueryNeedsExactlyOneRow) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select name from plant where height = (select id from none)", "E10848"},
      {"select name from plant where height = (select id from pick where id > 5)", ""},
      {"select name from plant where height = (select id from pick)", "E10849"},
      {"select name from plant where height = (select height from plant where id = 2)",
       "Chard / Pea"},
      {"select name from plant where id in (select id from missing)", "E?"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const std::string outcome = Outcome(text);
    if (expected == "E?")
      EXPECT_EQ(outcome.substr(0, 1), "E") << outcome;
    else
      EXPECT_EQ(outcome, expected);
    ExpectUnlocked();
  }
}

// Scalar sub-queries in the select list: the column takes the type of the sub-query's first
// column, also when the value read is NULL, and the rows are SQLite's; over an empty outer table
// the sub-query is never counted (no row, no error); over no row or two rows it raises.
TEST_P(SubQuerySQL, ScalarSubQueriesInTheSelectList) {
  const std::vector<std::string> statements = {
      "select id, (select max(height) from plant) from plant",
      "select id, (select avg(height) from plant) from pick",
      "select id, (select note from pick where id = 4) from pick",
      "select id, (select height from plant where id = 3) from pick",
      "select name, (select count(*) from pick) + id from plant where id < 3",
      "select (select name from plant where id = 2) || note from pick",
      "select id, (select id from pick where note = 'c') from none",
      "select id, (select id from none) from none",
      "select id, (select id from pick) from none",
  };
  for (const std::string& text : statements) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Outcome(text), Joined(Sorted(Oracle.Query(text))));
    ExpectUnlocked();
  }
  const std::vector<std::pair<std::string, std::string>> raising = {
      {"select id, (select id from none) from plant", "E10848"},
      {"select id, (select id from pick) from plant", "E10849"},
      {"select id, (select id from missing) from plant", "E?"},
  };
  for (const auto& [text, expected] : raising) {
    SCOPED_TRACE(text);
    const std::string outcome = Outcome(text);
    if (expected == "E?")
      EXPECT_EQ(outcome.substr(0, 1), "E") << outcome;
    else
      EXPECT_EQ(outcome, expected);
    ExpectUnlocked();
  }
}

// Dataset filters with sub-queries over the store's tables: the rows, again on the next
// navigation; a failing sub-query raises on every navigation.
TEST_P(SubQuerySQL, SubQueriesOfADatasetFilter) {
  struct TCase {
    std::string Filter;
    std::string IDs;
  };
  const std::vector<TCase> cases = {
      {"ID IN (SELECT ID FROM PICK WHERE NOTE <> 'c')", "2 4"},
      {"ID NOT IN (SELECT ID FROM PICK)", "1 3 5"},
      {"HEIGHT = (SELECT MAX(HEIGHT) FROM PLANT) OR NOT EXISTS (SELECT ID FROM NONE) AND ID < 2",
       "1 4"},
      {"ID > (SELECT ID FROM NONE)", "E10848"},
      {"ID IN (SELECT ID FROM MISSING)", "E?"},
  };
  TVLMTable table(nullptr);
  table.SetDatabaseName(FDatabaseName);
  table.SetTableName("PLANT");
  table.Open();
  auto ids = [&] {
    std::string text;
    try {
      table.First();
      while (!table.Eof()) {
        text += (text.empty() ? "" : " ") + table.FieldByName("ID")->AsString();
        table.Next();
      }
    } catch (const EVLMException& e) {
      return "E" + std::to_string(e.NativeError);
    }
    return text;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    std::string first;
    try {
      table.SetFiltered(false);
      table.SetFilterText(c.Filter);
      table.SetFiltered(true);
      first = ids();
    } catch (const EVLMException& e) {
      first = "E" + std::to_string(e.NativeError);
    }
    if (c.IDs == "E?")
      EXPECT_EQ(first.substr(0, 1), "E") << first;
    else
      EXPECT_EQ(first, c.IDs);
    EXPECT_EQ(ids(), first) << "the next navigation";
    EXPECT_EQ(ids(), first) << "and the one after";
  }
  table.SetFiltered(false);
  EXPECT_EQ(ids(), "1 2 3 4 5");
  table.Close();
  ExpectUnlocked();
}

INSTANTIATE_TEST_SUITE_P(Stores, SubQuerySQL,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace subquery_sql_test
