// Condition texts parsed over a local cursor and evaluated record by record on MEMORY, TEMP and
// disk tables, beside SQLite running the same WHERE over the same rows. Where the two dialects
// mean different things the difference is listed with both answers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ParserTestSupport.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/sql/VLMSQLText.h"
#include "tests/support/EngineUnderTest.h"
#include "tests/support/TestSeed.h"

namespace {

constexpr int32_t kId = 0, kName = 1, kPrice = 2, kQty = 3;

struct TPlantRow {
  int32_t Id;
  const char* Name;  // nullptr: NULL
  double Price;      // < 0: NULL
  int32_t Qty;       // < 0: NULL
};

// Rows without NULLs, names of lower-case letters and blanks only (where the engine's collation
// and SQLite's binary order agree), prices exact in binary.
const std::vector<TPlantRow>& FullRows() {
  static const std::vector<TPlantRow> rows = {
      {1, "bean", 2.5, 4},   {2, "pea", 1.0, 0},        {3, "beet", 3.0, 2},
      {4, "kale", 0.25, 10}, {5, "carrot", 0.5, 7},     {6, "leek", 4.0, 1},
      {7, "bean", 2.0, 3},   {8, "broad bean", 1.5, 3}, {9, "onion", 6.75, 12},
  };
  return rows;
}

const std::vector<TPlantRow>& Rows() {
  static const std::vector<TPlantRow> rows = {
      {1, "bean", 2.5, 4}, {2, "pea", 1.0, -1},       {3, nullptr, 3.0, 2},
      {4, "beet", -1, 10}, {5, "carrot", 0.5, 7},     {6, "o'brien", 4.0, 1},
      {7, "bean", 2.0, 0}, {8, "broad bean", 1.5, 3},
  };
  return rows;
}

// SQLite with the same rows in a table "plants".
class TSqlitePlants {
 public:
  explicit TSqlitePlants(const std::vector<TPlantRow>& rows = Rows()) {
    EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
    Exec("CREATE TABLE plants (id INTEGER, name TEXT, price REAL, qty INTEGER)");
    Exec("PRAGMA case_sensitive_like = ON");
    for (const TPlantRow& r : rows) {
      Exec("INSERT INTO plants VALUES (" + std::to_string(r.Id) + ", " +
           (r.Name ? VLMQuoteSQLString(r.Name) : std::string("NULL")) + ", " +
           (r.Price < 0 ? std::string("NULL") : std::to_string(r.Price)) + ", " +
           (r.Qty < 0 ? std::string("NULL") : std::to_string(r.Qty)) + ")");
    }
  }
  ~TSqlitePlants() { sqlite3_close(FDb); }
  TSqlitePlants(const TSqlitePlants&) = delete;
  TSqlitePlants& operator=(const TSqlitePlants&) = delete;

  // The ids of the rows the condition selects, in id order.
  std::vector<int32_t> Select(const std::string& where) {
    std::vector<int32_t> ids;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT id FROM plants WHERE " + where + " ORDER BY id";
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "SQLite cannot prepare " << sql << ": " << sqlite3_errmsg(FDb);
      return ids;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(sqlite3_column_int(statement, 0));
    sqlite3_finalize(statement);
    return ids;
  }

 private:
  void Exec(const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  sqlite3* FDb = nullptr;
};

class ParsedConditions : public test_support::EngineSuite {
 protected:
  // The plants table of the engine under test, filled with Rows().
  std::unique_ptr<test_support::BuiltCursor> Plants(const std::vector<TPlantRow>& rows = Rows()) {
    auto cursor = Builder()
                      .Table("PLANTS")
                      .Field("ID", aftInteger)
                      .Field("NAME", aftString, 20)
                      .Field("PRICE", aftDouble)
                      .Field("QTY", aftInteger)
                      .Create();
    TVLMLocalCursor& c = **cursor;
    for (const TPlantRow& r : rows) {
      c.InternalInitRecord(c.FCurrentRecordBuffer, false);
      TVLMVariant v;
      v.SetDataAsSignedInt32(r.Id);
      c.SetFieldValue(v, kId, true, nullptr);
      TVLMVariant name(bftVarchar);
      if (r.Name != nullptr) name.SetDataAsString(r.Name);
      c.SetFieldValue(name, kName, true, nullptr);
      TVLMVariant price(bftDouble);
      if (r.Price >= 0) price.SetDataAsDouble(r.Price);
      c.SetFieldValue(price, kPrice, true, nullptr);
      TVLMVariant qty(bftSignedInt32);
      if (r.Qty >= 0) qty.SetDataAsSignedInt32(r.Qty);
      c.SetFieldValue(qty, kQty, true, nullptr);
      EXPECT_TRUE(c.TableData()->InsertRecord(&c));
    }
    return cursor;
  }

  // The ids of the records for which the parsed condition holds (a NULL result counts as
  // false), read in the table's order and sorted.
  static std::vector<int32_t> Select(TVLMLocalCursor& cursor, const std::string& condition,
                                     bool caseInsensitive = false, bool partial = false) {
    auto root = VLMParseConditionText(condition, nullptr, &cursor, caseInsensitive, partial);
    std::vector<int32_t> ids;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      const TVLMVariant& result = root->GetDataValue();
      if (result.GetIsNull() || !result.GetDataAsBoolean()) continue;
      TVLMVariant id;
      cursor.GetFieldValue(id, kId, true, true);
      ids.push_back(id.GetDataAsSignedInt32());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_P(ParsedConditions, SelectTheRowsSQLiteSelects) {
  auto cursor = Plants();
  TSqlitePlants sqlite;
  struct TCase {
    std::string Engine;
    std::string Sqlite;  // empty: the same text
  };
  const std::vector<TCase> cases = {
      {"id = 3", ""},
      {"price > 1.5", ""},
      {"price >= 2.5 AND qty < 5", ""},
      {"qty BETWEEN 2 AND 7", ""},
      {"qty NOT BETWEEN 2 AND 7", ""},
      {"name LIKE 'b%'", ""},
      {"name NOT LIKE '%ea%'", ""},
      {"name LIKE '_ea'", ""},
      {"name IS NULL", ""},
      {"price IS NOT NULL AND qty IS NOT NULL", ""},
      {"id IN (1, 3, 5, 99)", ""},
      {"qty NOT IN (1, 2)", ""},
      {"name IN ('bean', 'pea')", ""},
      {"price * qty > 5", ""},
      {"id - qty * 2 > 0", ""},
      {"-qty < -3", ""},
      {"qty / 2 = 2", ""},
      {"name = 'pea' OR qty > 5 OR id = 1", ""},
      {"name = 'pea' OR qty > 5 AND id = 5", ""},
      {"(name = 'pea' OR qty > 5) AND id = 5", ""},
      {"NOT (id = 2 OR id = 3)", ""},
      {"name || 'x' = 'beanx'", ""},
      {"name = 'o''brien'", ""},
      {"name > 'bean' AND name < 'carrot'", ""},
      {"UPPER(name) = 'BEET'", ""},
      {"LENGTH(name) = 3", ""},
      {"POSITION('ea' IN name) = 2", "instr(name, 'ea') = 2"},
      {"SUBSTRING(name FROM 1 FOR 2) = 'be'", "substr(name, 1, 2) = 'be'"},
      {"TRIM(name) = 'pea'", ""},
      {"CAST(price AS INTEGER) = 2", "CAST(price AS INTEGER) = 2"},
      {"0 = ISNULL(qty, 0)", "0 = ifnull(qty, 0)"},
      {"qty = NULL", ""},
      {"name = 'bean' IS TRUE", "(name = 'bean') IS TRUE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Engine);
    EXPECT_EQ(Select(**cursor, c.Engine), sqlite.Select(c.Sqlite.empty() ? c.Engine : c.Sqlite));
  }
}

TEST_P(ParsedConditions, KnownDifferencesFromSQLite) {
  auto cursor = Plants();
  TSqlitePlants sqlite;
  struct TCase {
    std::string Text;
    std::vector<int32_t> Engine, Sqlite;
  };
  // A comparison is never NULL here: with a NULL operand it is false, and "<>" true; so its
  // negation holds for NULL too. SQLite's comparison with NULL is NULL.
  const std::vector<TCase> cases = {
      {"qty <> 4", {2, 3, 4, 5, 6, 7, 8}, {3, 4, 5, 6, 7, 8}},
      {"NOT qty > 5", {1, 2, 3, 6, 7, 8}, {1, 3, 6, 7, 8}},
      {"NOT name LIKE 'b%'", {2, 5, 6}, {2, 5, 6}},  // LIKE keeps NULL: the same answer
      {"name = 'bean' IS FALSE", {2, 3, 4, 5, 6, 8}, {2, 4, 5, 6, 8}},
      // The engine's LIKE matcher lets a "%" match the empty rest of a text only when it is the
      // pattern's last character: "%%" at the end needs at least one more character.
      {"name LIKE '%n%%'", {}, {1, 6, 7, 8}},
      {"name LIKE '%n%'", {1, 6, 7, 8}, {1, 6, 7, 8}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Select(**cursor, c.Text), c.Engine);
    EXPECT_EQ(sqlite.Select(c.Text), c.Sqlite);
  }
  // A leading "(" always opens a search condition: an arithmetic expression in parentheses
  // cannot start a comparison (write price * qty > 5). Nothing but that spelling is lost.
  EXPECT_EQ(
      parser_test::ErrorOf([&] { Select(**cursor, "(price * qty) > 5"); }),
      "Boolean expression expected, but ')' found at line 1, column 13 - Native error: 30066");
  EXPECT_EQ(sqlite.Select("(price * qty) > 5"), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Select(**cursor, "price * qty > 5"), (std::vector<int32_t>{1, 3}));
  // A condition that starts with ISNULL is that function alone: the comparison after it is
  // refused. With ISNULL on the right the comparison reads as SQLite's does.
  EXPECT_EQ(parser_test::ErrorOf([&] { Select(**cursor, "ISNULL(qty, 0) = 0"); }),
            "Unexpected token '=' found at line 1, column 16 - Native error: 30387");
  EXPECT_EQ(sqlite.Select("ifnull(qty, 0) = 0"), (std::vector<int32_t>{2, 7}));
}

TEST_P(ParsedConditions, FilterFlagsCaseAndPartialCompare) {
  auto cursor = Plants();
  // 'BEAN*' with partial comparison and case ignored: every name that starts with "bean" and,
  // by design, every name shorter than the prefix that matches as far as it goes.
  EXPECT_EQ(Select(**cursor, "name = 'BEAN*'", true, true), (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(Select(**cursor, "name = 'BE*'", true, true), (std::vector<int32_t>{1, 4, 7}));
  EXPECT_EQ(Select(**cursor, "name = 'peas*'", false, true), (std::vector<int32_t>{2}));
  EXPECT_EQ(Select(**cursor, "name = 'BEAN'", true, false), (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(Select(**cursor, "name = 'BEAN'", false, false), (std::vector<int32_t>{}));
  // '*' alone matches every text that is not NULL.
  EXPECT_EQ(Select(**cursor, "name = '*'", false, true),
            (std::vector<int32_t>{1, 2, 4, 5, 6, 7, 8}));
}

TEST_P(ParsedConditions, ColumnsBindToTheCursorAndReadAnyRecordBuffer) {
  auto cursor = Plants();
  TVLMLocalCursor& c = **cursor;
  EXPECT_EQ(parser_test::ErrorOf([&] { Select(c, "nosuch = 1"); }),
            "Field 'nosuch' not found - Native error: 30115");
  EXPECT_EQ(
      parser_test::ErrorOf([&] { TVLMExprNodeField(nullptr, "", "ID").AssignCursor(nullptr); }),
      "Value is Null - Native error: 30202");

  // A buffer of the caller's: the node reads it, and the cursor keeps its own buffer.
  auto root = VLMParseConditionText("qty IS NULL", nullptr, &c, false, false);
  auto value = VLMParseValueText("price * 2", nullptr, &c);
  uint8_t* buffer = c.AllocateRecordBuffer();
  c.InternalInitRecord(buffer, false);
  TVLMVariant qty(bftSignedInt32);
  c.SetFieldValue(qty, kQty, true, buffer);  // NULL: the null flag set
  TVLMVariant price;
  price.SetDataAsDouble(1.25);
  c.SetFieldValue(price, kPrice, true, buffer);
  uint8_t* own = c.FCurrentRecordBuffer;
  root->AssignCursorBuffer(buffer);
  value->AssignCursorBuffer(buffer);
  EXPECT_EQ(expr_test::Eval(*root), "TRUE");
  EXPECT_EQ(expr_test::Eval(*value), "2.5");
  EXPECT_EQ(c.FCurrentRecordBuffer, own);
  TVLMVariant four;
  four.SetDataAsSignedInt32(4);
  c.SetFieldValue(four, kQty, true, buffer);
  EXPECT_EQ(expr_test::Eval(*root), "FALSE");

  // A column whose buffer is read without a cursor.
  TVLMExprNodeField orphan(&c, "", "QTY");
  orphan.AssignAO(nullptr);
  orphan.AssignCursorBuffer(buffer);
  EXPECT_EQ(parser_test::ErrorOf([&] { orphan.GetDataValue(); }),
            "Nil pointer occured - Native error: 11300");
  c.FreeRecordBuffer(buffer);
}

TEST_P(ParsedConditions, AProjectedNameFindsItsTableField) {
  auto cursor = Plants();
  TVLMLocalCursor& c = **cursor;
  c.ApplyProjection({"ID", "NAME"}, {"ID", "PLANT_NAME"});
  EXPECT_EQ(Select(c, "plant_name = 'pea' OR name = 'beet'"), (std::vector<int32_t>{2, 4}));
}

// Random conditions of the part of the dialect both engines read alike (no NULLs, no division,
// no arithmetic in parentheses on the left of a comparison, lower-case text).
class TConditionMaker {
 public:
  explicit TConditionMaker(uint32_t seed) : FRandom(seed) {}

  std::string Condition(int32_t depth = 0) {
    switch (depth > 2 ? Pick(5) : Pick(9)) {
      case 0:
        return Number(depth, false) + " " + Comparison() + " " + Number(depth, true);
      case 1:
        return Text(depth) + " " + Comparison() + " " + Quoted();
      case 2:
        return std::string("name ") + (Pick(2) ? "NOT " : "") + "LIKE " + Pattern();
      case 3:
        return Number(depth, false) + (Pick(2) ? " NOT" : "") + " BETWEEN " + Small() + " AND " +
               Small();
      case 4:
        return Pick(2) ? "qty IN (" + Small() + ", " + Small() + ", " + Small() + ")"
                       : "name NOT IN (" + Quoted() + ", " + Quoted() + ")";
      case 5:
        return Condition(depth + 1) + " AND " + Condition(depth + 1);
      case 6:
        return Condition(depth + 1) + " OR " + Condition(depth + 1);
      case 7:
        return "NOT (" + Condition(depth + 1) + ")";
      default:
        return "(" + Condition(depth + 1) + ")" + (Pick(2) ? " AND " : " OR ") +
               Condition(depth + 1);
    }
  }

 private:
  int32_t Pick(int32_t n) { return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(n)); }
  std::string Small() { return std::to_string(Pick(13)); }
  std::string Comparison() {
    static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
    return ops[Pick(6)];
  }
  std::string Number(int32_t depth, bool parenthesesAllowed) {
    switch (depth > 3 ? Pick(4) : Pick(8)) {
      case 0:
        return "id";
      case 1:
        return "qty";
      case 2:
        return "price";
      case 3:
        return Pick(2) ? Small() : Small() + ".5";
      case 4:
        return Number(depth + 1, false) + " + " + Number(depth + 1, true);
      case 5:
        return Number(depth + 1, false) + " - " + Number(depth + 1, true);
      case 6:
        return Number(depth + 1, false) + " * " + Number(depth + 1, true);
      default:
        return parenthesesAllowed ? "(" + Number(depth + 1, false) + ")" : "LENGTH(name)";
    }
  }
  std::string Text(int32_t depth) {
    switch (depth > 3 ? 0 : Pick(4)) {
      case 0:
        return "name";
      case 1:
        return "name || " + Quoted();
      case 2:
        return "TRIM(name)";
      default:
        return "LOWER(name)";
    }
  }
  std::string Quoted() {
    static const char* words[] = {"bean", "pea", "beet", "b", "leek", "onion", "broad bean", "z"};
    return VLMQuoteSQLString(words[Pick(8)]);
  }
  std::string Pattern() {
    static const char* pieces[] = {"%", "_", "b", "e", "ea", "n", "%n", "o%"};
    std::string pattern;
    for (int32_t i = 0, n = 1 + Pick(3); i < n; ++i) pattern += pieces[Pick(8)];
    // "%%" is a known difference (KnownDifferencesFromSQLite): one "%" stands for it.
    for (size_t at = pattern.find("%%"); at != std::string::npos; at = pattern.find("%%"))
      pattern.erase(at, 1);
    return VLMQuoteSQLString(pattern);
  }

  std::mt19937 FRandom;
};

TEST_P(ParsedConditions, RandomConditionsAgreeWithSQLite) {
  auto cursor = Plants(FullRows());
  TSqlitePlants sqlite(FullRows());
  TConditionMaker maker(test_support::ModelSeed(72));
  for (int32_t i = 0; i < 300; ++i) {
    const std::string condition = maker.Condition();
    SCOPED_TRACE(condition);
    EXPECT_EQ(Select(**cursor, condition), sqlite.Select(condition));
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ParsedConditions, test_support::EnginesWith(),
                         test_support::EngineName);

}  // namespace
