// The grouping operator and the aggregates, as hand-built trees over MEMORY tables: one table
// of aggregate queries (with and without DISTINCT and GROUP BY, integer, float, currency and
// string columns with NULLs and all-NULL groups, HAVING, expressions over aggregates) whose
// rows agree with SQLite's; the date column, the result types and the empty inputs against
// fixed answers; COUNT(*) answered from the record count without reading a row; the errors at
// their sites; the DISTINCT tables gone with their nodes, also after an error (the fixture
// checks TEMP after every test).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AOTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAOGroupBy.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMExprNodeAggregated.h"
#include "platform/Text1252.h"
#include "engine/sql/VLMSQLSelect.h"

namespace ao_group_test {

using ao_test::MakeTable;
using ao_test::ParseSelect;
using ao_test::TRow;
using parser_test::ErrorOf;

// CROP: G the group key (NULL in two rows), I integer, F float, C currency, S string (mixed
// case: MIN and MAX ignore case), D date. Group 3 holds only NULLs.
const std::vector<TRow> kCropRows = {
    {"1", "10", "1.5", "2.25", "pea", "3/1/2026"},
    {"1", "20", "null", "1.5", "Bean", "1/15/2026"},
    {"1", "10", "2.5", "null", "kale", "null"},
    {"2", "1", "0.25", "10", "null", "5/2/2026"},
    {"2", "2", "0.25", "10", "Leek", "12/31/2025"},
    {"null", "7", "7.75", "3.5", "corn", "2/2/2026"},
    {"null", "null", "null", "null", "Apple", "null"},
    {"3", "null", "null", "null", "null", "null"},
};

void MakeCrop(const std::string& Name, bool Empty) {
  MakeTable("MEMORY", Name,
            {{"G", aftInteger}, {"I", aftInteger}, {"F", aftDouble}, {"C", aftCurrency},
             {"S", aftString, 12}, {"D", aftDate}},
            Empty ? std::vector<TRow>{} : kCropRows);
}

// A cell as compared: "null", a number to 9 significant digits, else the text.
std::string Cell(const std::string& Text) {
  if (Text == "null") return Text;
  char* end = nullptr;
  const double number = std::strtod(Text.c_str(), &end);
  if (!Text.empty() && end != nullptr && *end == '\0') {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", number == 0 ? 0.0 : number);
    return buffer;
  }
  return Text;
}

// The rows of an operator's result table as sorted texts (fields joined by "|").
std::vector<std::string> RowsOf(TVLMAOResultTable& Table) {
  std::vector<std::string> rows;
  for (Table.First(); !Table.Eof(); Table.Next()) {
    std::string row;
    for (int32_t i = 0; i < Table.FieldCount(); ++i) {
      TVLMVariant value;
      Table.GetFieldValue(value, i, true, false);
      row += (i > 0 ? "|" : "") + Cell(ao_test::Text(value));
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The statement run as the processor's tree: the table leaf under a grouping operator, the
// select list and HAVING on the grouping operator.
std::unique_ptr<TVLMAOGroupBy> GroupTree(const std::string& Select, const std::string& Table) {
  auto parsed = ParseSelect(Select);
  auto leaf = std::make_unique<TVLMAOTable>("MEMORY", "", Table, "", true, false, "");
  auto group = std::make_unique<TVLMAOGroupBy>(std::move(leaf), parsed.Statement->GroupBy.get());
  group->SetResultFields(parsed.Items(), parsed.High(), false);
  if (parsed.Statement->Having != nullptr) group->SetFilter(std::move(parsed.Statement->Having));
  return group;
}

std::vector<std::string> Ours(const std::string& Select, const std::string& Table = "CROP") {
  auto group = GroupTree(Select, Table);
  group->Execute(true);
  return RowsOf(*group->ResultTable);
}

// SQLite over the same rows; strings without regard to case, as the engine's MIN and MAX.
class TSqliteCrop {
 public:
  explicit TSqliteCrop(bool Empty) {
    EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
    Exec("create table crop (g integer, i integer, f real, c real, s text collate nocase, "
         "d text)");
    if (Empty) return;
    for (const TRow& row : kCropRows) {
      std::string values;
      for (size_t i = 0; i < row.size(); ++i) {
        const bool text = i >= 4 && row[i] != "null";
        values += (i > 0 ? "," : "") + (text ? "'" + row[i] + "'" : row[i]);
      }
      Exec("insert into crop values (" + values + ")");
    }
  }
  ~TSqliteCrop() { sqlite3_close(FDb); }
  TSqliteCrop(const TSqliteCrop&) = delete;
  TSqliteCrop& operator=(const TSqliteCrop&) = delete;

  std::vector<std::string> Rows(const std::string& Sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "SQLite cannot prepare " << Sql << ": " << sqlite3_errmsg(FDb);
      return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        const std::string cell =
            sqlite3_column_type(statement, i) == SQLITE_NULL ? "null"
                                                              : reinterpret_cast<const char*>(text);
        row += (i > 0 ? "|" : "") + Cell(cell);
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  void Exec(const std::string& Sql) {
    EXPECT_EQ(sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << Sql;
  }
  sqlite3* FDb = nullptr;
};

class AOGroup : public ao_test::AOTest {};

// Both engines speak these.
const char* const kAgreedSelects[] = {
    "select count(*) from crop",
    "select count(*), count(i), count(f), count(c), count(s), count(d) from crop",
    "select sum(i), sum(f), sum(c), avg(i), avg(f), avg(c) from crop",
    "select min(i), max(i), min(f), max(f), min(c), max(c), min(s), max(s) from crop",
    "select count(distinct i), sum(distinct i), avg(distinct i) from crop",
    "select count(distinct f), sum(distinct c), count(distinct s), count(distinct d) from crop",
    "select min(distinct i), max(distinct s) from crop",
    "select g, count(*), count(i), sum(i), avg(i), min(s), max(s) from crop group by g",
    "select g, sum(f), avg(f), sum(c), avg(c), min(f), max(c) from crop group by g",
    "select g, count(distinct i), sum(distinct i), count(distinct c) from crop group by g",
    "select count(*) from crop group by g",
    "select g from crop group by g",
    "select g, count(*) from crop group by g having count(*) > 1",
    "select g, sum(i) from crop group by g having sum(i) >= 3",
    "select count(*) from crop having count(*) > 0",
    "select count(*) from crop having count(*) > 100",
    // Expressions over aggregates: computed, not the COUNT(*) shortcut.
    "select count(*) * 2 from crop",
    "select count(*) + 1 from crop",
    "select count(*) + sum(i) from crop",
    "select sum(i) / count(i) from crop",
    "select g, max(i) - min(i) from crop group by g",
};

TEST_F(AOGroup, GroupedAggregatesAgreeWithSQLite) {
  for (const bool empty : {false, true}) {
    MakeCrop("CROP", empty);
    TSqliteCrop peer(empty);
    for (const char* select : kAgreedSelects) {
      SCOPED_TRACE(std::string(select) + (empty ? " (empty)" : ""));
      EXPECT_EQ(Ours(select), peer.Rows(select));
    }
  }
}

// What SQLite cannot say: the date column, and the empty inputs spelt out.
TEST_F(AOGroup, DatesAndEmptyInputs) {
  MakeCrop("CROP", false);
  TVLMVariant date;
  date.SetNull(bftDate);
  const auto dateText = [](const char* iso) {
    TVLMVariant v;
    v.SetDataAsString(iso);
    v.Cast(bftDate);
    return Cell(v.GetDataAsString());
  };
  EXPECT_EQ(Ours("select min(d), max(d), count(d), count(distinct d) from crop"),
            std::vector<std::string>{dateText("12/31/2025") + "|" + dateText("5/2/2026") +
                                     "|5|5"});
  EXPECT_EQ(Ours("select g, min(d) from crop group by g"),
            (std::vector<std::string>{"1|" + dateText("1/15/2026"),
                                      "2|" + dateText("12/31/2025"), "3|null",
                                      "null|" + dateText("2/2/2026")}));
  MakeCrop("NOTHING", true);
  // Without GROUP BY: one row of initial aggregates; with it: no group at all.
  EXPECT_EQ(Ours("select count(*), count(i), sum(i), avg(f), min(s), max(d) from nothing",
                 "NOTHING"),
            std::vector<std::string>{"0|0|null|null|null|null"});
  EXPECT_EQ(Ours("select g, count(*) from nothing group by g", "NOTHING"),
            std::vector<std::string>{});
  EXPECT_EQ(Ours("select count(*) from nothing group by g", "NOTHING"),
            std::vector<std::string>{});
}

TEST_F(AOGroup, AggregateTypes) {
  MakeCrop("CROP", false);
  auto group = GroupTree(
      "select sum(i), sum(f), sum(c), avg(i), avg(c), count(s), count(*), min(s), max(d), "
      "min(c) from crop",
      "CROP");
  std::vector<TVLMAdvancedFieldType> types;
  for (int32_t i = 0; i < group->Projection.ItemCount(); ++i)
    types.push_back(group->FieldLinks[static_cast<size_t>(group->Projection[i])].DataType);
  EXPECT_EQ(types, (std::vector<TVLMAdvancedFieldType>{aftLargeint, aftDouble, aftCurrency,
                                                       aftDouble, aftDouble, aftInteger,
                                                       aftInteger, aftString, aftDate,
                                                       aftCurrency}));
  group->Execute(true);
  // AVG in double: the integer average of 1 and 2 is 1.5, not 1.
  EXPECT_EQ(Ours("select avg(i) from crop group by g having g = 2"),
            std::vector<std::string>{"1.5"});
}

// A leaf that stays a stream (no copy of its rows) and counts the rows it is asked for.
class TCountingLeaf : public ao_test::TTestLeaf {
 public:
  using TTestLeaf::TTestLeaf;
  void DoMaterialize() override {}
  void InternalFirst() override {
    ++Reads;
    TTestLeaf::InternalFirst();
  }
  void InternalNext() override {
    ++Reads;
    TTestLeaf::InternalNext();
  }
  int32_t Reads = 0;
};

TEST_F(AOGroup, CountAllAloneReadsNoRow) {
  MakeCrop("CROP", false);
  struct TCase {
    const char* Select;
    bool Shortcut;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {"select count(*) from crop", true, {"8"}},
      {"select count(*) as n from crop", true, {"8"}},
      // HAVING needs the count accumulated; expressions over COUNT(*) are computed.
      {"select count(*) from crop having count(*) > 0", false, {"8"}},
      {"select count(*) * 2 from crop", false, {"16"}},
      {"select count(*) + 1 from crop", false, {"9"}},
      {"select count(*) + sum(i) from crop", false, {"58"}},
      {"select count(*), sum(i) from crop", false, {"8|50"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Select);
    auto parsed = ParseSelect(c.Select);
    TVLMAOGroupBy group(std::make_unique<TCountingLeaf>("MEMORY", "CROP"),
                        parsed.Statement->GroupBy.get());
    group.SetResultFields(parsed.Items(), parsed.High(), false);
    if (parsed.Statement->Having != nullptr) group.SetFilter(std::move(parsed.Statement->Having));
    group.Execute(true);
    EXPECT_EQ(RowsOf(*group.ResultTable), c.Rows);
  }
  // The reads are counted before the leaf goes with the materialisation.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("reads: ") + c.Select);
    auto parsed = ParseSelect(c.Select);
    auto leaf = std::make_unique<TCountingLeaf>("MEMORY", "CROP");
    TCountingLeaf* counted = leaf.get();
    TVLMAOGroupBy group(std::move(leaf), parsed.Statement->GroupBy.get());
    group.SetResultFields(parsed.Items(), parsed.High(), false);
    if (parsed.Statement->Having != nullptr) group.SetFilter(std::move(parsed.Statement->Having));
    if (parsed.Statement->Having != nullptr) group.Filter->AssignAO(&group);
    group.First();
    EXPECT_EQ(counted->Reads, c.Shortcut ? 0 : 9);
  }
}

// Group keys: NULL keys form one group; a string key groups case-sensitively as the engine
// compares keys.
TEST_F(AOGroup, NullKeysFormOneGroup) {
  MakeTable("MEMORY", "BEDS", {{"K", aftInteger}, {"V", aftInteger}},
            {{"null", "1"}, {"2", "5"}, {"null", "2"}, {"1", "7"}, {"null", "3"}, {"2", "1"}});
  EXPECT_EQ(Ours("select k, count(*), sum(v) from beds group by k", "BEDS"),
            (std::vector<std::string>{"1|1|7", "2|2|6", "null|3|6"}));
  // The same through a fitting index: the leaf stays live and steps back on its own table.
  MakeTable("MEMORY", "BEDS_BY_K", {{"K", aftInteger}, {"V", aftInteger}},
            {{"null", "1"}, {"2", "5"}, {"null", "2"}, {"1", "7"}, {"null", "3"}, {"2", "1"}},
            {{"BY_K", "K"}});
  EXPECT_EQ(Ours("select k, count(*), sum(v) from beds_by_k group by k", "BEDS_BY_K"),
            (std::vector<std::string>{"1|1|7", "2|2|6", "null|3|6"}));
  EXPECT_EQ(Ours("select k, v, count(*) from beds group by k, v", "BEDS"),
            (std::vector<std::string>{"1|7|1", "2|1|1", "2|5|1", "null|1|1", "null|2|1",
                                      "null|3|1"}));
}

int32_t CodeOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EVLMException& e) {
    return e.NativeError;
  }
  return 0;
}

TEST_F(AOGroup, ErrorsAndDistinctTablesAfterThem) {
  MakeCrop("CROP", false);
  EXPECT_EQ(ErrorOf([] { GroupTree("select g from crop group by nope", "CROP"); }),
            "Invalid field for join operation. Table name = '', FieldName = 'nope', i = 0, "
            "FieldExists = 0 - Native error: 10343");
  EXPECT_EQ(CodeOf([] { GroupTree("select g from crop group by nope", "CROP"); }), 10343);
  EXPECT_EQ(CodeOf([] { GroupTree("select nope, count(*) from crop group by g", "CROP"); }),
            10341);
  EXPECT_EQ(CodeOf([] { GroupTree("select i, count(*) from crop group by g", "CROP"); }),
            10342);
  EXPECT_EQ(CodeOf([] { GroupTree("select i, count(*) from crop", "CROP"); }), 10342);
  // SUM and AVG of a string; the DISTINCT tables made for them are gone with the tree.
  EXPECT_EQ(CodeOf([] { Ours("select sum(s) from crop"); }), 30132);
  EXPECT_EQ(CodeOf([] { Ours("select avg(distinct s) from crop"); }), 30133);
  EXPECT_EQ(CodeOf([] { Ours("select g, count(distinct s), sum(distinct s) from crop group by g"); }),
            30132);
  TVLMExprNodeAggregated foreign(doADD, nullptr, false);
  EXPECT_EQ(CodeOf([&] { foreign.Accumulate(); }), 30134);
  TVLMExprNodeAggregated countAll(doCOUNTALL, nullptr, true);
  EXPECT_EQ(CodeOf([&] { countAll.Init(); }), 11338);
}

// A DISTINCT table lives in TEMP from Init to the next Init or the node's end.
TEST_F(AOGroup, DistinctTableLifetime) {
  MakeCrop("CROP", false);
  auto group = GroupTree("select count(distinct i) from crop", "CROP");
  auto* node = dynamic_cast<TVLMExprNodeAggregated*>(
      group->FieldLinks[static_cast<size_t>(group->Projection[0])].Expression->Root());
  ASSERT_NE(node, nullptr);
  const auto inTemp = [](const std::string& name) {
    const std::vector<std::string> tables = ao_test::TablesOf("TEMP");
    return std::find_if(tables.begin(), tables.end(), [&](const std::string& t) {
             return AnsiUpperCase(t) == AnsiUpperCase(name);
           }) != tables.end();
  };
  EXPECT_EQ(node->DistinctTableName(), "");
  node->Init();
  const std::string first = node->DistinctTableName();
  EXPECT_EQ(first.rfind("TEMPORARY_TABLE_", 0), 0u);
  EXPECT_TRUE(inTemp(first));
  node->Init();
  EXPECT_FALSE(inTemp(first));
  EXPECT_TRUE(inTemp(node->DistinctTableName()));
}

}  // namespace ao_group_test
