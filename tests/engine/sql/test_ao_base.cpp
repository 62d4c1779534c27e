// The operator base over small stored tables: result columns from select lists (a table of
// cases), the errors of the column operations with their texts, the two naming schemes, the
// order-list conversions, materialisation (TOP, filter, DISTINCT with NULLs, the result index,
// auto-increment columns, links re-pointed, children freed), SELECT ... INTO targets in MEMORY
// and in a database file (a failure leaves no target it made), reading through children and
// the lock order. Every test ends with the TEMP database's tables as it started.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AOTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMSessions.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMAODistinct.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/Component.h"
#include "platform/Text1252.h"
#include "tests/support/ScratchFolder.h"

namespace ao_base_test {

using ao_test::MakeTable;
using ao_test::OperatorRows;
using ao_test::ParseSelect;
using ao_test::TPair;
using ao_test::TPassThrough;
using ao_test::TTestLeaf;
using parser_test::ErrorOf;

// Table PLANT in MEMORY: ID auto-increment, NAME, HEIGHT, TRAY (NULL in two rows); no index.
class AOBase : public ao_test::AOTest {
 protected:
  void SetUp() override {
    AOTest::SetUp();
    MakeTable("MEMORY", "PLANT",
              {{"ID", aftAutoInc}, {"NAME", aftString, 20}, {"HEIGHT", aftInteger},
               {"TRAY", aftInteger}},
              {{"1", "Bean", "10", "1"},
               {"2", "Pea", "20", "null"},
               {"3", "Leek", "10", "1"},
               {"4", "Kale", "30", "null"},
               {"5", "Corn", "20", "2"}});
  }
  std::unique_ptr<TTestLeaf> Leaf(const std::string& Alias = "") {
    return std::make_unique<TTestLeaf>("MEMORY", "PLANT", Alias);
  }
  // The display names of the projected columns, joined by ",".
  static std::string Shown(const TVLMAO& AO) {
    std::string text;
    for (int32_t i = 0; i < AO.Projection.ItemCount(); ++i)
      text += (i > 0 ? "," : "") + AO.FieldLinks[static_cast<size_t>(AO.Projection[i])].DisplayName;
    return text;
  }
};

// ---- Result columns ---------------------------------------------------------------------------

struct TColumnsCase {
  const char* Select;  // parsed for its select list and DISTINCT
  const char* Alias;   // the leaf's table alias
  const char* Shown;   // display names of the projection ("Expr" stands for any generated name)
  const char* Result;  // the result table's field names after Execute, or the error text
  const char* Rows;    // its rows
};

const TColumnsCase kColumnCases[] = {
    {"select * from plant", "", "ID,NAME,HEIGHT,TRAY", "ID,NAME,HEIGHT,TRAY",
     "1|Bean|10|1 / 2|Pea|20|null / 3|Leek|10|1 / 4|Kale|30|null / 5|Corn|20|2"},
    {"select plant.* from plant", "", "ID,NAME,HEIGHT,TRAY", "ID,NAME,HEIGHT,TRAY",
     "1|Bean|10|1 / 2|Pea|20|null / 3|Leek|10|1 / 4|Kale|30|null / 5|Corn|20|2"},
    {"select p.* from plant p", "P", "ID,NAME,HEIGHT,TRAY", "ID,NAME,HEIGHT,TRAY",
     "1|Bean|10|1 / 2|Pea|20|null / 3|Leek|10|1 / 4|Kale|30|null / 5|Corn|20|2"},
    // The same column twice: two result columns, the second a copy of the first link.
    {"select height, height from plant", "", "height,height", "height,height_1",
     "10|10 / 20|20 / 10|10 / 30|30 / 20|20"},
    // The display rule: the name as written when it names the column.
    {"select name from plant", "", "name", "name", "Bean / Pea / Leek / Kale / Corn"},
    {"select Name, ID from plant", "", "Name,ID", "Name,ID", "Bean|1 / Pea|2 / Leek|3 / Kale|4 / Corn|5"},
    {"select p.name n, id as k from plant p", "P", "n,k", "n,k",
     "Bean|1 / Pea|2 / Leek|3 / Kale|4 / Corn|5"},
    {"select name, height + 1 from plant", "", "name,Expr", "name,Expr",
     "Bean|11 / Pea|21 / Leek|11 / Kale|31 / Corn|21"},
    {"select height * 2 as twice, tray from plant", "", "twice,tray", "twice,tray",
     "20|1 / 40|null / 20|1 / 60|null / 40|2"},
    // A qualifier that names another table, and an unknown column.
    {"select seed.name from plant", "", "",
     "Cannot find field name - Native error: 10305", ""},
    {"select colour from plant", "", "", "Cannot find field colour - Native error: 10305", ""},
    {"select plant.* from plant p", "P", "ID,NAME,HEIGHT,TRAY", "ID,NAME,HEIGHT,TRAY",
     "1|Bean|10|1 / 2|Pea|20|null / 3|Leek|10|1 / 4|Kale|30|null / 5|Corn|20|2"},
    {"select seed.* from plant p", "P", "", "Cannot find field * - Native error: 10305", ""},
    // DISTINCT compares every select-list column; the rows come in the result index's order.
    {"select distinct height from plant", "", "height", "height", "10 / 20 / 30"},
    {"select distinct tray, height from plant", "", "tray,height", "tray,height",
     "null|20 / null|30 / 1|10 / 2|20"},
    {"select distinct tray from plant", "", "tray", "tray", "null / 1 / 2"},
    {"select distinct height + 0 from plant", "", "Expr", "Expr", "10 / 20 / 30"},
};

// The generated names begin with "Expr"; they are shown as "Expr".
std::string Generalised(std::string names) {
  std::string out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    std::string name = names.substr(start, comma - start);
    if (name.rfind("Expr", 0) == 0) name = "Expr";
    out += (out.empty() && start == 0 ? "" : ",") + name;
    start = comma + 1;
  }
  return out;
}

TEST_F(AOBase, ResultColumnsFromSelectLists) {
  for (const TColumnsCase& c : kColumnCases) {
    SCOPED_TRACE(c.Select);
    ao_test::TParsedSelect parsed = ParseSelect(c.Select);
    auto leaf = Leaf(c.Alias);
    std::string shown, result, rows;
    const std::string error = ErrorOf([&] {
      leaf->SetResultFields(parsed.Items(), parsed.High(), parsed.Statement->Distinct);
      shown = Generalised(Shown(*leaf));
      leaf->Execute(true);
      result = Generalised(ao_test::FieldNames(*leaf->ResultTable));
      rows = ao_test::Rows(*leaf->ResultTable);
    });
    if (error != "ok") {
      EXPECT_EQ(error, c.Result);
      continue;
    }
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(rows, c.Rows);
    EXPECT_TRUE(leaf->Materialized);
    EXPECT_EQ(leaf->GetRecordCount(), static_cast<int64_t>(std::count(rows.begin(), rows.end(), '/') + 1));
  }
}

TEST_F(AOBase, SameColumnTwiceIsACopiedLinkAndExpressionsAreMarked) {
  auto leaf = Leaf();
  auto parsed = ParseSelect("select height, height, height * 2 from plant");
  leaf->SetResultFields(parsed.Items(), parsed.High(), false);
  ASSERT_EQ(leaf->FieldCount, 6);
  ASSERT_EQ(leaf->Projection.ItemCount(), 3);
  EXPECT_EQ(leaf->Projection[0], 2);
  EXPECT_EQ(leaf->Projection[1], 4);
  EXPECT_EQ(leaf->Projection[2], 5);
  const TVLMFieldLink& copy = leaf->FieldLinks[4];
  EXPECT_EQ(copy.FieldName, "HEIGHT");
  EXPECT_EQ(copy.DataSet, leaf->FieldLinks[2].DataSet);
  EXPECT_EQ(copy.FieldNo, 2);
  const TVLMFieldLink& expr = leaf->FieldLinks[5];
  EXPECT_TRUE(expr.IsExpression);
  EXPECT_EQ(expr.SourceAO, leaf.get());
  EXPECT_EQ(expr.FieldName.rfind("Expr", 0), 0u);
  EXPECT_EQ(expr.DisplayName, expr.FieldName);
  EXPECT_EQ(expr.SourceFieldName, expr.FieldName);
  EXPECT_EQ(expr.DataType, aftLargeint);
  EXPECT_TRUE(leaf->HasExpressions);
  EXPECT_FALSE(leaf->HasAggregates);
  // Columns not selected stay hidden; the selected ones are read through the leaf's rows.
  EXPECT_TRUE(leaf->FieldLinks[1].Hidden);
  EXPECT_EQ(OperatorRows(*leaf), "10|10|20 / 20|20|40 / 10|10|20 / 30|30|60 / 20|20|40");
}

// ---- Errors -----------------------------------------------------------------------------------

// An operator whose materialisation makes its table without the result index it then wants.
class TNoIndexOperator : public TPassThrough {
 public:
  using TPassThrough::TPassThrough;
  void DoMaterialize() override {
    std::vector<std::string> sources, results;
    CreateTableForMaterialize(sources, results);
    CreateResultIndexLists(true);
    UseResultIndex = true;
    FinalizeMaterialize(sources, results);
  }
};

TEST_F(AOBase, ColumnErrorsWithTheirTexts) {
  auto leaf = Leaf();
  auto parsed = ParseSelect("select name, height from plant");
  leaf->SetResultFields(parsed.Items(), parsed.High(), false);
  TVLMVariant value;
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldName(4, false); }),
            "Invalid field number - FieldNo = 4, FieldCount = 4 - Native error: 10306");
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldValue(value, -1, false, false); }),
            "Invalid field number - FieldNo = -1, FieldCount = 4 - Native error: 10307");
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldType(9); }),
            "Invalid field number - FieldNo = 9, FieldCount = 4 - Native error: 10376");
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldSize(4); }),
            "Invalid field number - FieldNo = 4, FieldCount = 4 - Native error: 10377");
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldPrecision(-2); }),
            "Invalid field number - FieldNo = -2, FieldCount = 4 - Native error: 10378");
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldNameByOrderByColumnNumber(0); }),
            "Invalid column number in ORDER BY clause = 0 - Native error: 11395");
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldNameByOrderByColumnNumber(3); }),
            "Invalid column number in ORDER BY clause = 3 - Native error: 11395");
  EXPECT_EQ(leaf->GetFieldNameByOrderByColumnNumber(2), "HEIGHT");
  leaf->First();
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldValue(value, 0, false, false); }),
            "Cannot access hidden field: table name = PLANT, field name = ID, display name = , "
            "FieldNo = 0 - Native error: 10310");
  leaf->GetFieldValue(value, 0, false, true);
  EXPECT_EQ(ao_test::Text(value), "1");
  TVLMFieldLink orphan;
  orphan.FieldName = "LOST";
  const int32_t lost = leaf->AppendLink(orphan);
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldValue(value, lost, false, true); }),
            "Invalid field link: table name = PLANT, FieldNo = 4 - Native error: 10309");

  // A projected column that was hidden again, or that has no display name.
  auto hidden = Leaf();
  hidden->SetResultFields(parsed.Items(), parsed.High(), false);
  hidden->FieldLinks[2].Hidden = true;
  EXPECT_EQ(ErrorOf([&] { hidden->Execute(true); }),
            "Cannot access hidden field: table name = PLANT, field name = HEIGHT, display name = "
            "height, FieldNo = 2 - Native error: 10312");
  auto unnamed = Leaf();
  unnamed->SetResultFields(parsed.Items(), parsed.High(), false);
  unnamed->FieldLinks[1].DisplayName.clear();
  EXPECT_EQ(ErrorOf([&] { unnamed->Execute(true); }),
            "Error - empty field display name, table name = PLANT, field name = NAME, field no = "
            "1 - Native error: 11499");
  // DISTINCT without its index; a result index wanted where the table has none.
  auto distinct = Leaf();
  distinct->SetResultFields(parsed.Items(), parsed.High(), false);
  distinct->Distinct = true;
  EXPECT_EQ(ErrorOf([&] { distinct->Execute(true); }),
            "Invalid index count = 0 - Native error: 11388");
  TNoIndexOperator noIndex(Leaf());
  noIndex.SetResultFields(parsed.Items(), parsed.High(), false);
  EXPECT_EQ(ErrorOf([&] { noIndex.Execute(true); }),
            "Invalid index count = 0 - Native error: 11385");
}

// ---- Names ------------------------------------------------------------------------------------

TEST_F(AOBase, TheTwoNamingSchemes) {
  // The join's renaming: A, A_1, A_12, A_123 (and an expression column without a name gets
  // one).
  TPassThrough join(Leaf());
  for (int32_t i = 0; i < 3; ++i) {
    TVLMFieldLink link = join.FieldLinks[2];
    join.AppendLink(link);
  }
  TVLMFieldLink unnamed;
  unnamed.SourceAO = &join;
  unnamed.IsExpression = true;
  join.AppendLink(unnamed);
  join.SetFieldNames();
  std::vector<std::string> names;
  for (const TVLMFieldLink& link : join.FieldLinks) names.push_back(link.FieldName);
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
            (std::vector<std::string>{"ID", "NAME", "HEIGHT", "TRAY", "HEIGHT_1", "HEIGHT_12",
                                      "HEIGHT_123"}));
  EXPECT_EQ(names[7].rfind("Expr", 0), 0u);

  // The result table's renaming: A, A_1, A_2.
  auto leaf = Leaf();
  auto parsed = ParseSelect("select height, height h, height from plant");
  leaf->SetResultFields(parsed.Items(), parsed.High(), false);
  leaf->Execute(true);
  const TVLMFieldDefs& defs = leaf->ResultTable->NewFieldDefs();
  ASSERT_EQ(defs.GetCount(), 3);
  EXPECT_EQ(defs.GetDef(0)->Name, "HEIGHT");
  EXPECT_EQ(defs.GetDef(1)->Name, "HEIGHT_1");
  EXPECT_EQ(defs.GetDef(2)->Name, "HEIGHT_2");
  EXPECT_EQ(ao_test::FieldNames(*leaf->ResultTable), "height,h,height_1");
}

TEST_F(AOBase, FieldNamesFromSourcesAndResult) {
  auto leaf = Leaf();
  TVLMAO* source = leaf.get();
  TPassThrough top(std::move(leaf));
  top.FieldLinks[1].FieldName = "RENAMED";
  // A link without a dataset asks its source unless the source name is wanted.
  EXPECT_EQ(top.GetFieldName(1, false), "NAME");
  EXPECT_EQ(top.GetFieldName(1, true), "RENAMED");
  // A link with a dataset other than the result table gives the dataset's field name.
  source->FieldLinks[1].FieldName = "X";
  EXPECT_EQ(source->GetFieldName(1, true), "NAME");
  EXPECT_EQ(source->GetFieldName(1, false), "NAME");
}

// ---- Order lists ------------------------------------------------------------------------------

TEST(AOOrderLists, ConvertBothWays) {
  TStringList fields, directions, cases;
  ConvertIndexFieldNamesToLists("a;b", "b", "", fields, directions, cases);
  EXPECT_EQ(fields.Text(), "A\r\nB\r\n");
  EXPECT_EQ(directions.Text(), "ASC\r\nDESC\r\n");
  EXPECT_EQ(cases.Text(), "CASE\r\nCASE\r\n");
  std::string names = "x", desc = "x", noCase = "x";
  ConvertListsToIndexFieldNames(names, desc, noCase, fields, directions, cases);
  EXPECT_EQ(names, "A;B");
  EXPECT_EQ(desc, "B");
  EXPECT_EQ(noCase, "");
  // Appended, not cleared; a name listed case-insensitive.
  ConvertIndexFieldNamesToLists("Name;Height", "", "name", fields, directions, cases);
  EXPECT_EQ(fields.Text(), "NAME\r\nHEIGHT\r\n");
  EXPECT_EQ(directions.Text(), "ASC\r\nDESC\r\nASC\r\nASC\r\n");
  EXPECT_EQ(cases.Text(), "CASE\r\nCASE\r\nNO_CASE\r\nCASE\r\n");
}

TEST_F(AOBase, SetIndexAndDistinctShareTheResultIndex) {
  auto leaf = Leaf();
  leaf->ApplyDistinct("height;name");
  EXPECT_TRUE(leaf->Distinct);
  EXPECT_EQ(leaf->IndexFieldNames->Text(), "HEIGHT\r\nNAME\r\n");
  // ORDER BY after DISTINCT: the order's columns first, the DISTINCT ones follow.
  leaf->SetIndex("name", "name", "", "IX", true);
  EXPECT_EQ(leaf->IndexFieldNames->Text(), "NAME\r\nHEIGHT\r\n");
  EXPECT_EQ(leaf->IndexDirections->Text(), "DESC\r\nASC\r\n");
  EXPECT_EQ(leaf->IndexName, "IX");
  EXPECT_TRUE(leaf->UseResultIndex);
  leaf->ApplyDistinct("");
  EXPECT_FALSE(leaf->Distinct);
}

// ---- Materialisation --------------------------------------------------------------------------

TEST_F(AOBase, TopFilterAndOrder) {
  struct TCase {
    int64_t First, Count;
    const char* Where;  // condition on the pass-through operator, or ""
    const char* Order;  // ";" fields, "" for none; "-" before a name: descending
    const char* Rows;
  } cases[] = {
      {-1, 0, "", "", ""},
      {2, 3, "", "", "Pea|20 / Leek|10 / Kale|30"},
      {-1, 2, "", "", "Bean|10 / Pea|20"},
      {4, 10, "", "", "Kale|30 / Corn|20"},
      {9, 10, "", "", ""},
      // The row counter counts before the filter; the limit counts rows stored.
      {2, 2, "height = 10 or height = 30", "", "Leek|10 / Kale|30"},
      {-1, -1, "height >= 20", "", "Pea|20 / Kale|30 / Corn|20"},
      {-1, -1, "", "-height;name", "Kale|30 / Corn|20 / Pea|20 / Bean|10 / Leek|10"},
      // Ordered first, then cut: the three first names, not the first three rows sorted.
      {-1, 3, "", "name", "Bean|10 / Corn|20 / Kale|30"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + "," + std::to_string(c.Count) + " " + c.Where + " " +
                 c.Order);
    TPassThrough top(Leaf());
    auto parsed = ParseSelect(std::string("select name, height from plant") +
                              (*c.Where ? std::string(" where ") + c.Where : ""));
    if (c.Count >= 0) top.SetTopRowCount(c.First, c.Count);
    top.SetResultFields(parsed.Items(), parsed.High(), false);
    if (parsed.Statement->Where) top.SetFilter(std::move(parsed.Statement->Where));
    if (*c.Order) {
      std::string fields, desc;
      std::string order = c.Order;
      size_t start = 0;
      while (start < order.size()) {
        size_t semi = order.find(';', start);
        if (semi == std::string::npos) semi = order.size();
        std::string name = order.substr(start, semi - start);
        if (name[0] == '-') {
          name = name.substr(1);
          desc += (desc.empty() ? "" : ";") + name;
        }
        fields += (fields.empty() ? "" : ";") + name;
        start = semi + 1;
      }
      top.SetIndex(fields, desc, "", "", true);
    }
    top.Execute(true);
    EXPECT_EQ(ao_test::Rows(*top.ResultTable), c.Rows);
    EXPECT_EQ(top.TopRowCount, -1);
    EXPECT_EQ(top.IndexFieldNames, nullptr);  // the lists end with Execute
    EXPECT_EQ(top.Left, nullptr);             // children freed
    EXPECT_TRUE(top.ResultTable->Temporary());
    EXPECT_EQ(top.ResultTable->TableName().rfind("TEMPORARY_TABLE_", 0), 0u);
  }
}

TEST_F(AOBase, AFilterOnAColumnNotSelectedReadsItThroughMaterialisedChildren) {
  // The middle operator copies only its visible columns; the top's filter reads HEIGHT, which
  // nothing selects, through it.
  TPassThrough top(std::make_unique<TPassThrough>(Leaf()));
  auto parsed = ParseSelect("select name from plant where height > 10 and tray is null");
  top.SetResultFields(parsed.Items(), parsed.High(), false);
  top.SetFilter(std::move(parsed.Statement->Where));
  top.Execute(true);
  EXPECT_EQ(ao_test::Rows(*top.ResultTable), "Pea / Kale");
  // A hidden column of a materialised operator reads nothing.
  TPassThrough child(Leaf());
  TVLMIntegerArray scratch(0, 8, 8);
  child.FieldExists("name", "", true, scratch, false);
  child.Execute(false);
  TVLMVariant value;
  child.First();
  EXPECT_EQ(ErrorOf([&] { child.GetFieldValue(value, 2, false, true); }),
            "Invalid field link: table name = , FieldNo = 2 - Native error: 10309");
  child.GetFieldValue(value, 1, false, false);
  EXPECT_EQ(ao_test::Text(value), "Bean");
}

TEST_F(AOBase, DistinctCountsTwoNullsAsEqual) {
  // Over the same input: DISTINCT on TRAY (two NULLs) and on (TRAY, HEIGHT) where the NULL
  // rows differ in HEIGHT.
  TPassThrough one(Leaf());
  auto parsed = ParseSelect("select distinct tray from plant");
  one.SetResultFields(parsed.Items(), parsed.High(), true);
  one.Execute(true);
  EXPECT_EQ(ao_test::Rows(*one.ResultTable), "null / 1 / 2");

  MakeTable("MEMORY", "SOWN", {{"WEEK", aftInteger}, {"NOTE", aftString, 10}},
            {{"null", "null"}, {"1", "a"}, {"null", "null"}, {"1", "a"}, {"null", "b"}});
  TTestLeaf sown("MEMORY", "SOWN");
  auto all = ParseSelect("select distinct week, note from sown");
  sown.SetResultFields(all.Items(), all.High(), true);
  sown.Execute(true);
  EXPECT_EQ(ao_test::Rows(*sown.ResultTable), "null|null / null|b / 1|a");
}

// The DISTINCT test of rows read in key order (previous row) and of rows in any order (a
// search of the result index) keeps the same rows: two NULLs are equal on both ways, and a
// NO_CASE column compares without case on both.
TEST_F(AOBase, BothDistinctTestsKeepTheSameRows) {
  {
    TVLMAOResultTable sown;
    sown.SetInMemory(true);
    sown.SetTableName("SOWN");
    sown.AddFieldDef("WEEK", aftInteger, 0);
    sown.AddFieldDef("NOTE", aftString, 10);
    sown.AddIndexDef("BY_KEY", "WEEK;NOTE", "", "NOTE");
    sown.CreateTable();
  }
  MakeTable("MEMORY", "SOWN_ROWS", {{"WEEK", aftInteger}, {"NOTE", aftString, 10}}, {});
  const std::vector<ao_test::TRow> rows = {{"null", "null"}, {"1", "a"},    {"null", "null"},
                                           {"1", "A"},       {"null", "b"}, {"1", "a"},
                                           {"2", "null"},    {"2", "null"}, {"null", "B"}};
  {
    TVLMAOResultTable fill;
    fill.SetInMemory(true);
    fill.SetTableName("SOWN");
    fill.Open();
    for (const ao_test::TRow& row : rows) {
      fill.Insert();
      for (int32_t i = 0; i < 2; ++i) {
        if (row[static_cast<size_t>(i)] == "null") continue;
        TVLMVariant value;
        value.SetDataAsString(row[static_cast<size_t>(i)]);
        fill.SetFieldValue(value, i, false);
      }
      fill.Post();
    }
  }
  std::string kept[2];
  for (int32_t ordered = 0; ordered < 2; ++ordered) {
    SCOPED_TRACE(ordered ? "in key order" : "by searching");
    TTestLeaf leaf("MEMORY", "SOWN");
    auto parsed = ParseSelect("select distinct week, note from sown");
    leaf.SetResultFields(parsed.Items(), parsed.High(), true);
    leaf.SetIndex("WEEK;NOTE", "", "NOTE", "", true);
    if (ordered) leaf.Source->SetIndexName("BY_KEY");
    TVLMAOResultTable result;
    result.SetTemporary(true);
    result.SetTableName("DISTINCT_ROWS");
    result.AddFieldDef("WEEK", aftInteger, 0);
    result.AddFieldDef("NOTE", aftString, 10);
    result.AddIndexDef("IX", "WEEK;NOTE", "", "NOTE");
    result.CreateTable();
    result.SetIndexName("IX");
    result.Open();
    TVLMAODistinctKeys keys(leaf, result, ordered == 1, 10323, false);
    int64_t stored = 0;
    TVLMVariant value;
    for (leaf.First(); !leaf.GetEof(); leaf.Next()) {
      if (!keys.IsNew(stored)) continue;
      result.Insert();
      for (int32_t i = 0; i < 2; ++i) {
        leaf.GetFieldValue(value, i, false, false);
        result.SetFieldValue(value, i, false);
      }
      result.Post();
      ++stored;
    }
    kept[ordered] = ao_test::Rows(result);
  }
  // Which spelling of b / B stays depends on the reading order; that it is one row does not.
  EXPECT_EQ(AnsiUpperCase(kept[0]), "NULL|NULL / NULL|B / 1|A / 2|NULL");
  EXPECT_EQ(AnsiUpperCase(kept[1]), AnsiUpperCase(kept[0]));

  // A key column that the operator does not show.
  TTestLeaf leaf("MEMORY", "SOWN");
  auto parsed = ParseSelect("select week from sown");
  leaf.SetResultFields(parsed.Items(), parsed.High(), false);
  leaf.SetIndex("WEEK;NOTE", "", "", "", true);
  TVLMAOResultTable unused;
  TVLMAODistinctKeys keys(leaf, unused, true, 10323, false);
  leaf.First();
  EXPECT_EQ(ErrorOf([&] { keys.IsNew(0); }), "Cannot find field NOTE - Native error: 10323");
}

TEST_F(AOBase, CopiedColumnsKeepTheirValuesAndLinksPointAtTheResult) {
  // A child materialises without a projection: its visible links then read its result table.
  TPassThrough child(Leaf());
  TVLMIntegerArray scratch(0, 8, 8);
  EXPECT_EQ(child.FieldExists("*", "", true, scratch, false), 4);
  child.FieldLinks[3].Hidden = true;
  child.Execute(false);
  ASSERT_TRUE(child.Materialized);
  EXPECT_EQ(child.Left, nullptr);
  const TVLMFieldDefs& defs = child.ResultTable->VLMFieldDefs();
  ASSERT_EQ(defs.GetCount(), 3);
  EXPECT_EQ(defs.GetDef(0)->AdvancedFieldType, aftInteger);  // was auto-increment
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(child.FieldLinks[static_cast<size_t>(i)].DataSet, child.ResultTable.get());
    EXPECT_EQ(child.FieldLinks[static_cast<size_t>(i)].SourceAO, nullptr);
    EXPECT_EQ(child.FieldLinks[static_cast<size_t>(i)].FieldNo, i);
  }
  EXPECT_EQ(OperatorRows(child),
            "1|Bean|10 / 2|Pea|20 / 3|Leek|10 / 4|Kale|30 / 5|Corn|20");
  EXPECT_EQ(child.GetRecordCount(), 5);
  // A second materialisation does nothing.
  child.DoMaterialize();
  EXPECT_EQ(child.GetRecordCount(), 5);

  // With a projection the result table holds the rows; the links no longer read anything.
  auto leaf = Leaf();
  auto parsed = ParseSelect("select id, height + 1 from plant");
  leaf->SetResultFields(parsed.Items(), parsed.High(), false);
  leaf->Execute(true);
  EXPECT_EQ(leaf->ResultTable->VLMFieldDefs().GetDef(0)->AdvancedFieldType, aftInteger);
  EXPECT_EQ(leaf->FieldLinks[4].Expression, nullptr);  // released
  TVLMVariant value;
  EXPECT_EQ(ErrorOf([&] { leaf->GetFieldValue(value, 0, false, false); }),
            "Invalid field link: table name = PLANT, FieldNo = 0 - Native error: 10309");
}

TEST_F(AOBase, MemoAndFloatColumnsAreCopiedWhole) {
  const std::string longNote(5000, 'x');
  MakeTable("MEMORY", "JOURNAL",
            {{"DAY", aftInteger}, {"NOTES", aftMemo}, {"RAIN", aftDouble}},
            {{"2", longNote, "1.25"}, {"1", "null", "null"}, {"3", "short", "0.5"}});
  TPassThrough top(std::make_unique<TTestLeaf>("MEMORY", "JOURNAL"));
  auto parsed = ParseSelect("select notes, rain * 2 as wet from journal");
  top.SetResultFields(parsed.Items(), parsed.High(), false);
  top.SetIndex("WET", "WET", "", "", true);
  top.Execute(true);
  EXPECT_EQ(top.ResultTable->VLMFieldDefs().GetDef(0)->AdvancedFieldType, aftMemo);
  EXPECT_EQ(ao_test::Rows(*top.ResultTable), longNote + "|2.5 / short|1 / null|null");
}

TEST_F(AOBase, AnEmptyInputGivesAnEmptyResult) {
  MakeTable("MEMORY", "EMPTY", {{"K", aftInteger}}, {});
  TTestLeaf leaf("MEMORY", "EMPTY");
  auto parsed = ParseSelect("select distinct k from empty");
  leaf.SetResultFields(parsed.Items(), parsed.High(), true);
  leaf.Execute(true);
  EXPECT_TRUE(leaf.Materialized);
  EXPECT_EQ(leaf.GetRecordCount(), 0);
  leaf.First();
  EXPECT_TRUE(leaf.GetEof());
}

// ---- SELECT ... INTO --------------------------------------------------------------------------

TEST_F(AOBase, IntoAMemoryTable) {
  {
    TPassThrough top(Leaf());
    auto parsed = ParseSelect("select name, height * 10 as cm from plant where height > 10");
    top.SetResultFields(parsed.Items(), parsed.High(), false);
    top.SetFilter(std::move(parsed.Statement->Where));
    top.SetResultTable(true, "TALL", "");
    top.Execute(true);
    EXPECT_FALSE(top.ResultTable->Temporary());
  }
  // The target stays after the operator.
  ao_test::TTestLeaf tall("MEMORY", "TALL");
  EXPECT_EQ(ao_test::Rows(*tall.Source), "Pea|200 / Kale|300 / Corn|200");
  EXPECT_EQ(ao_test::FieldNames(*tall.Source), "NAME,cm");
}

TEST_F(AOBase, AFailedIntoLeavesNoTargetItMade) {
  const std::vector<std::string> memoryBefore = ao_test::TablesOf("MEMORY");
  auto leaf = Leaf();
  leaf->FailAtRow = 3;
  TPassThrough top(std::move(leaf));
  auto parsed = ParseSelect("select name from plant");
  top.SetResultFields(parsed.Items(), parsed.High(), false);
  top.SetResultTable(true, "HALF", "");
  EXPECT_EQ(ErrorOf([&] { top.Execute(true); }), "leaf failed - Native error: 99001");
  EXPECT_EQ(ao_test::TablesOf("MEMORY"), memoryBefore);
  // A target in a database that cannot be opened.
  TPassThrough nowhere(Leaf());
  nowhere.SetResultFields(parsed.Items(), parsed.High(), false);
  nowhere.SetResultTable(false, "LOST", "NOWHERE");
  EXPECT_EQ(ErrorOf([&] { nowhere.Execute(true); }).rfind("Cannot open database 'NOWHERE'", 0),
            0u);
  // A temporary result fails the same way and leaves nothing in TEMP (checked at the end).
  auto again = Leaf();
  again->FailAtRow = 2;
  TPassThrough temp(std::move(again));
  temp.SetResultFields(parsed.Items(), parsed.High(), false);
  EXPECT_EQ(ErrorOf([&] { temp.Execute(true); }), "leaf failed - Native error: 99001");
}

// A database file "Garden" of the default session, with table BED (K, NAME).
class AOOnDisk : public ao_test::AOTest {
 protected:
  void SetUp() override {
    AOTest::SetUp();
    FFile = FDir.File("garden.vdb");
    FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
    FDatabase->SetDatabaseName("Garden");
    FDatabase->SetDatabaseFileName(FFile);
    FDatabase->CreateDatabase();
    FDatabase->Open();
    MakeTable("Garden", "BED", {{"K", aftInteger}, {"NAME", aftString, 12}},
              {{"1", "north"}, {"2", "south"}, {"3", "east"}}, {{"BY_K", "K"}});
  }
  void TearDown() override {
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << report.ToString();
    FDatabase->Close();
    delete FDatabase;
    AOTest::TearDown();
  }
  test_support::ScratchFolder FDir{"sowbrook-ao"};
  std::string FFile;
  TVLMDatabase* FDatabase = nullptr;
};

TEST_F(AOOnDisk, IntoADiskTableAndAFailureThere) {
  {
    TPassThrough top(std::make_unique<TTestLeaf>("Garden", "BED"));
    auto parsed = ParseSelect("select k, name from bed where k <> 2");
    top.SetResultFields(parsed.Items(), parsed.High(), false);
    top.SetFilter(std::move(parsed.Statement->Where));
    top.SetIndex("K", "K", "", "", true);
    top.SetResultTable(false, "PICKED", "Garden");
    top.Execute(true);
    EXPECT_EQ(ao_test::Rows(*top.ResultTable), "3|east / 1|north");
  }
  EXPECT_TRUE(FDatabase->TableExists("PICKED"));
  {
    auto leaf = std::make_unique<TTestLeaf>("Garden", "BED");
    leaf->FailAtRow = 2;
    TPassThrough top(std::move(leaf));
    auto parsed = ParseSelect("select name from bed");
    top.SetResultFields(parsed.Items(), parsed.High(), false);
    top.SetResultTable(false, "BROKEN", "Garden");
    EXPECT_EQ(ErrorOf([&] { top.Execute(true); }), "leaf failed - Native error: 99001");
  }
  EXPECT_FALSE(FDatabase->TableExists("BROKEN"));
}

// ---- Reading through children -----------------------------------------------------------------

TEST_F(AOBase, ColumnsAreFoundAndReadThroughChildren) {
  MakeTable("MEMORY", "SEED", {{"ID", aftInteger}, {"NAME", aftString, 10}},
            {{"7", "Rye"}, {"8", "Oat"}});
  TPair pair(Leaf("P"), std::make_unique<TTestLeaf>("MEMORY", "SEED", "S"));
  TVLMIntegerArray found(0, 8, 8);
  // A name that both children have: one match per child, each made visible here.
  EXPECT_EQ(pair.FieldExists("name", "", true, found, false), 2);
  ASSERT_EQ(found.ItemCount(), 2);
  EXPECT_EQ(found[0], 1);
  EXPECT_EQ(found[1], 5);
  EXPECT_FALSE(pair.FieldLinks[5].Hidden);
  found.SetSize(0);
  EXPECT_EQ(pair.FieldExists("name", "s", true, found, false), 1);
  EXPECT_EQ(found[0], 5);
  found.SetSize(0);
  EXPECT_EQ(pair.FieldExists("*", "p", false, found, false), 4);
  found.SetSize(0);
  EXPECT_EQ(pair.FieldExists("*", "", false, found, false), 6);
  found.SetSize(0);
  EXPECT_EQ(pair.FieldExists("height", "s", false, found, false), 0);
  // Binding keeps this operator's own columns hidden, the children's become visible.
  found.SetSize(0);
  EXPECT_EQ(pair.FieldExists("tray", "", true, found, true), 1);
  EXPECT_TRUE(pair.FieldLinks[3].Hidden);
  EXPECT_FALSE(pair.Left->FieldLinks[3].Hidden);
  // NoUnhide: own columns are never made visible.
  pair.NoUnhide = true;
  found.SetSize(0);
  EXPECT_EQ(pair.FieldExists("height", "", true, found, false), 1);
  EXPECT_TRUE(pair.FieldLinks[2].Hidden);
  pair.NoUnhide = false;

  // Rows paired in step; the shorter side reads NULL once it has ended.
  auto parsed = ParseSelect("select p.name, s.name, s.id from plant p, seed s");
  pair.SetResultFields(parsed.Items(), parsed.High(), false);
  EXPECT_EQ(OperatorRows(pair),
            "Bean|Rye|7 / Pea|Oat|8 / Leek|null|null / Kale|null|null / Corn|null|null");
  // EmptyInput reads NULL for every column that is not aggregated.
  pair.First();
  pair.EmptyInput = true;
  TVLMVariant value;
  pair.GetFieldValue(value, 1, false, false);
  EXPECT_TRUE(value.GetIsNull());
  pair.EmptyInput = false;
  pair.GetFieldValue(value, 1, false, false);
  EXPECT_EQ(ao_test::Text(value), "Bean");
}

TEST_F(AOBase, LocksGoToTheChildrenLeftBeforeRight) {
  MakeTable("MEMORY", "SEED", {{"ID", aftInteger}}, {});
  auto left = Leaf();
  auto right = std::make_unique<TTestLeaf>("MEMORY", "SEED");
  auto journal = left->Journal;
  right->Journal = journal;
  TPassThrough top(std::make_unique<TPair>(std::move(left), std::move(right)));
  top.LockTable();
  top.UnlockTable();
  EXPECT_EQ(*journal,
            (std::vector<std::string>{"lock PLANT", "lock SEED", "unlock PLANT", "unlock SEED"}));
}

}  // namespace ao_base_test
