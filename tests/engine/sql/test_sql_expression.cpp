// The expression container over real tables on MEMORY, TEMP and disk: dataset filters through
// the local cursor (beside SQLite), index scans taken out of filters against a scan of every
// record, Locate, foreign-key checks and action filters, the error table and the type names.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/sql/VLMExprParser.h"
#include "engine/sql/VLMExpressions.h"
#include "engine/sql/VLMSQLExpression.h"
#include "engine/sql/VLMSQLText.h"
#include "platform/Variant.h"
#include "tests/support/EngineUnderTest.h"
#include "tests/support/TestSeed.h"

namespace {

// "ok", or "E<code>: <message>" for an engine error.
template <class F>
std::string Raised(F&& action) {
  // Only EVLMException is caught; any other exception leaves Raised. Everything from " - Native
  // error:" onward is cut from the message, so expectations match only the engine's own text,
  // prefixed by "E" and NativeError.
  try {
    action();
  } catch (const EVLMException& e) {
    std::string message = e.Message();
    const size_t suffix = message.find(" - Native error:");
    if (suffix != std::string::npos) message.resize(suffix);
    return "E" + std::to_string(e.NativeError) + ": " + message;
  }
  return "ok";
}

// One column of a test table.
struct TColumn {
  // Size is passed straight to the builder's Field; the tables here give 4 for strings and 0 for
  // the other types.
  std::string Name;
  TVLMAdvancedFieldType Type;
  int32_t Size;
};
// One index: its column (the first), descending, case-insensitive.
struct TIndex {
  // Descending and CaseInsensitive apply to every listed column, because MakeTable repeats one
  // direction and one case flag for each column.
  std::string Name;
  std::vector<std::string> Columns;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// A table of the engine under test with the given columns and indexes (directions and case
// flags as given), opened.
std::unique_ptr<test_support::BuiltCursor> MakeTable(test_support::CursorBuilder builder,
                                                     const std::vector<TColumn>& columns,
                                                     const std::vector<TIndex>& indexes) {
  // The columns go into the builder first, so BuildDefinitions includes them. The defs lambda
  // fills a fresh pair of definition lists on each call, because creating the table and opening it
  // each take their own lists.
  for (const TColumn& c : columns) builder.Field(c.Name, c.Type, c.Size);
  auto defs = [&](TVLMFieldDefs& fields, TVLMIndexDefs& indexDefs) {
    builder.BuildDefinitions(fields, indexDefs);
    for (const TIndex& spec : indexes) {
      TVLMIndexDef* index = indexDefs.AddCreated();
      index->Name = spec.Name;
      // Each column gets the same entry. For Columns {"A", "B"}, ascending and case-sensitive, the
      // lists are {"ASC", "ASC"} and {"CASE", "CASE"}.
      index->AssignByNames(
          spec.Columns,
          std::vector<std::string>(spec.Columns.size(), spec.Descending ? "DESC" : "ASC"),
          std::vector<std::string>(spec.Columns.size(), spec.CaseInsensitive ? "NO_CASE" : "CASE"));
    }
  };
  {
    // The creating cursor lives only in this block, so it is destroyed before the table is opened
    // through a second closed cursor.
    auto creator = builder.Closed();
    TVLMFieldDefs fields;
    TVLMIndexDefs indexDefs;
    defs(fields, indexDefs);
    creator->CreateTable(&fields, &indexDefs, nullptr);
  }
  auto built = std::make_unique<test_support::BuiltCursor>(builder.Closed());
  TVLMFieldDefs fields;
  TVLMIndexDefs indexDefs;
  defs(fields, indexDefs);
  (*built)->OpenTableByFieldDefs(&fields, indexDefs.GetCount() > 0 ? &indexDefs : nullptr, nullptr);
  built->GiveBuffer();
  return built;
}

// A cell: NULL when IsNull.
struct TCell {
  // Insert reads only the member that matches the column's base type: Str for string columns, Dbl
  // for double columns, and Int for the rest.
  bool IsNull = true;
  int64_t Int = 0;
  double Dbl = 0;
  std::string Str;
};
// Each of these makers clears IsNull and fills one value; NullCell keeps the defaults, so its
// IsNull stays true.
TCell IntCell(int64_t v) {
  return {false, v, 0, {}};
}
TCell DblCell(double v) {
  return {false, 0, v, {}};
}
TCell StrCell(std::string v) {
  return {false, 0, 0, std::move(v)};
}
TCell NullCell() {
  return {};
}

// The record buffer is reset first, so columns past the end of row keep their initial state. A
// NULL cell is written as a typed variant with no data. Each cell is written by position, so a
// row's order must follow the table's columns.
void Insert(TVLMLocalCursor& c, const std::vector<TCell>& row) {
  c.InternalInitRecord(c.FCurrentRecordBuffer, false);
  for (size_t i = 0; i < row.size(); ++i) {
    const TVLMFieldDef& def = *c.FFieldDefs->GetDef(static_cast<int32_t>(i));
    TVLMVariant v(def.BaseFieldType);
    if (!row[i].IsNull) {
      if (IsStringFieldType(def.BaseFieldType)) {
        v.SetDataAsString(row[i].Str);
      } else if (def.BaseFieldType == bftDouble) {
        v.SetDataAsDouble(row[i].Dbl);
      } else {
        // Every non-string, non-double column is written as a signed 32-bit value, so Int is
        // narrowed to 32 bits here.
        v.Clear(bftSignedInt32);
        v.SetDataAsSignedInt32(static_cast<int32_t>(row[i].Int));
      }
    }
    c.SetFieldValue(v, static_cast<int32_t>(i), true, nullptr);
  }
  // The engine's own insert on the table data must report success for the row to count.
  ASSERT_TRUE(c.TableData()->InsertRecord(&c));
}

// Column 0 holds the ID in every table these tests build.
int32_t IdOf(TVLMLocalCursor& c) {
  TVLMVariant id;
  c.GetFieldValue(id, 0, true, true);
  return id.GetDataAsSignedInt32();
}

// The ids the cursor shows (its filter applied), sorted.
std::vector<int32_t> Shown(TVLMLocalCursor& c) {
  // The ids are sorted so that comparisons do not depend on the order the cursor walks, which
  // changes with descending indexes.
  std::vector<int32_t> ids;
  c.InternalFirst();
  while (c.GetRecordBuffer(grmNext) == grrOK) ids.push_back(IdOf(c));
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The ids for which the condition holds, evaluated record by record with no index in play.
std::vector<int32_t> BruteForce(TVLMLocalCursor& c, const std::string& condition,
                                bool caseInsensitive = false) {
  // No filter is active here, so every record is visited and the parsed tree is evaluated against
  // each record's buffer. A NULL result counts as not holding, as in a WHERE clause. A parse or
  // type error raises EVLMException, which callers catch with Raised.
  auto root = VLMParseConditionText(condition, nullptr, &c, caseInsensitive, false);
  std::vector<int32_t> ids;
  c.InternalFirst();
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    root->AssignCursorBuffer(c.FCurrentRecordBuffer);
    const TVLMVariant& r = root->GetDataValue();
    if (!r.GetIsNull() && r.GetDataAsBoolean()) ids.push_back(IdOf(c));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Each id is followed by a space, so {1, 3} gives "1 3 " and an empty list gives "". The expected
// strings in the tests keep that trailing space.
std::string Show(const std::vector<int32_t>& ids) {
  std::string s;
  for (int32_t id : ids) s += std::to_string(id) + " ";
  return s;
}

// Suites on the real expression engine: installed for the test, taken away afterwards.
class SQLExpressions : public test_support::EngineSuite {
 protected:
  // The SQL expression factory is registered for each test. TearDown resets the factory to nullptr
  // before the base teardown runs.
  void SetUp() override { VLMRegisterSQLExpressions(); }
  void TearDown() override {
    VLMSetExpressionFactory(nullptr);
    EngineSuite::TearDown();
  }

  // Insert and the SQLite statement builder rely on these positions: 0 ID, 1 X, 2 S (a string of
  // size 4), 3 D (a double).
  const std::vector<TColumn> kColumns = {
      {"ID", aftInteger, 0}, {"X", aftInteger, 0}, {"S", aftString, 4}, {"D", aftDouble, 0}};
};

// ---- Filters through the cursor ----------------------------------------------------------------

TEST_P(SQLExpressions, CursorFiltersSelectWhatSQLiteSelects) {
  // The same rows go into the engine's table and into an in-memory SQLite table. Each filter must
  // then select exactly the ids SQLite selects.
  auto t = MakeTable(Builder().Table("T"), kColumns, {{"BYX", {"X"}}, {"BYS", {"S"}}});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t (id INTEGER, x INTEGER, s TEXT, d REAL)", nullptr, nullptr,
               nullptr);
  // Each of X, S and D is NULL in at least one row, and S holds strings of one to four characters.
  const std::vector<std::vector<TCell>> rows = {
      {IntCell(1), IntCell(5), StrCell("ab"), DblCell(1.5)},
      {IntCell(2), NullCell(), StrCell("abcd"), DblCell(-2)},
      {IntCell(3), IntCell(1), NullCell(), NullCell()},
      {IntCell(4), IntCell(-3), StrCell("b"), DblCell(0.25)},
      {IntCell(5), IntCell(5), StrCell("ba"), DblCell(5)},
  };
  for (const auto& row : rows) {
    Insert(**t, row);
    std::string sql = "INSERT INTO t VALUES (";
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) sql += ", ";
      // Column 2 is quoted with VLMQuoteSQLString; column 3 is written with std::to_string, so 1.5
      // becomes "1.500000".
      if (row[i].IsNull)
        sql += "NULL";
      else if (i == 2)
        sql += VLMQuoteSQLString(row[i].Str);
      else if (i == 3)
        sql += std::to_string(row[i].Dbl);
      else
        sql += std::to_string(row[i].Int);
    }
    sqlite3_exec(db, (sql + ")").c_str(), nullptr, nullptr, nullptr);
  }
  // ORDER BY id gives SQLite's ids in the same ascending order that Shown returns.
  auto sqlite = [&](const std::string& where) {
    std::vector<int32_t> ids;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT id FROM t WHERE " + where + " ORDER BY id";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    return ids;
  };
  // The texts cover a constant on the left, integers compared with fractions, strings longer than
  // the size-4 column, a trailing space, LIKE, IN and OR. SQLite compares 'abcd ' and 'abcd' as
  // different texts, so the engine must not match them either.
  for (const std::string text :
       {"x = 5", "x < 5", "x >= 1 AND x <= 5", "5 > x", "x > 1.5", "x < 1.5", "s = 'ab'",
        "s > 'ab' AND s < 'bb'", "s = 'abcde'", "s < 'abcde'", "x = 5 AND s = 'ba'",
        "d > 0 AND x > 0 AND s IS NOT NULL", "(x = 5 AND d > 2) OR x = -3", "x IN (1, 5)",
        "s LIKE 'a%'", "s = 'abcd '", "s = 'abcd'", "s >= 'abcd'", "x = 5.0"}) {
    SCOPED_TRACE(text);
    (*t)->ActivateFilters(text, false, false);
    EXPECT_EQ(Show(Shown(**t)), Show(sqlite(text)));
    (*t)->DeactivateFilters();
  }
  sqlite3_close(db);
}

TEST_P(SQLExpressions, FilterTextErrorsCarryCodeAndPosition) {
  // Only the first Outcome.size() characters are compared, so "E30066" checks just the code for "x
  // =". The column is counted from 1: in "x = 1 xyz", 'xyz' starts at column 7.
  auto t = MakeTable(Builder().Table("T"), kColumns, {});
  struct TCase {
    std::string Text, Outcome;
  };
  const std::vector<TCase> cases = {
      {"   ", "E30119: Blank SQL command"},
      {"/* only a comment */", "E30119: Blank SQL command"},
      {"x = 1 xyz", "E30387: Unexpected token 'xyz' found at line 1, column 7"},
      {"nosuch = 1", "E30115: Field 'nosuch' not found"},
      {"x =", "E30066"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string outcome = Raised([&] { (*t)->ActivateFilters(c.Text, false, false); });
    EXPECT_EQ(outcome.substr(0, c.Outcome.size()), c.Outcome) << outcome;
  }
}

// ---- Index scans: the same rows with and without the indexes ---------------------------------

TEST_P(SQLExpressions, IndexScansFindTheRowsAFullScanFinds) {
  // The generator is seeded, so each run makes the same rows and conditions. In each of the 6
  // rounds, BYX and BYS are descending in odd rounds and BYS is case-insensitive in rounds 2 and
  // 5. BYD always takes the opposite direction to BYX.
  std::mt19937 random(test_support::ModelSeed(7301));
  const std::vector<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
  const std::vector<std::string> texts = {"a",    "A",     "ab", "aB",    "abc", "abcd",
                                          "ABCD", "abcde", "b",  "abcd ", "ba",  "zzzzzz"};
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // One case in six gives NULL, and one gives a fraction from -4.5 to 4.5 (pick 3 gives "-1.5").
  // One gives a quoted text for any column. The other three give a text for S and an integer from
  // -4 to 4 for X and D.
  auto constantFor = [&](char column) -> std::string {
    switch (pick(6)) {
      case 0:
        return "NULL";
      case 1:
        return std::to_string(static_cast<int32_t>(pick(9)) - 4) + ".5";
      case 2:
        return "'" + texts[pick(texts.size())] + "'";
      default:
        if (column == 'S') return "'" + texts[pick(texts.size())] + "'";
        return std::to_string(static_cast<int32_t>(pick(9)) - 4);
    }
  };
  for (int32_t round = 0; round < 6; ++round) {
    const bool descending = round % 2 == 1;
    const bool noCase = round % 3 == 2;
    const std::string name = "T" + std::to_string(round);
    auto indexed = MakeTable(Builder().Table(name), kColumns,
                             {{"BYX", {"X"}, descending, false},
                              {"BYS", {"S"}, descending, noCase},
                              {"BYD", {"D"}, !descending, false}});
    // Each of X, S and D is NULL with chance 1/5. S comes from the first ten texts cut to 4
    // characters, so "abcde" and "abcd " both become "abcd". D runs from -4 to 4 in steps of 0.5.
    for (int32_t id = 1; id <= 14; ++id) {
      std::vector<TCell> row = {IntCell(id)};
      row.push_back(pick(5) == 0 ? NullCell() : IntCell(static_cast<int64_t>(pick(9)) - 4));
      row.push_back(pick(5) == 0 ? NullCell() : StrCell(texts[pick(10)].substr(0, 4)));
      row.push_back(pick(5) == 0 ? NullCell() : DblCell(static_cast<double>(pick(17)) / 2 - 4));
      Insert(**indexed, row);
    }
    for (int32_t n = 0; n < 60; ++n) {
      std::string condition;
      // One to three comparisons are joined by AND. Each one uses the first chosen column half the
      // time, so ranges on a single column arise often. The constant sits on the left in about a
      // third of them.
      const size_t parts = 1 + pick(3);
      const char column = "XSD"[pick(3)];
      for (size_t p = 0; p < parts; ++p) {
        const char c = pick(2) == 0 ? column : "XSD"[pick(3)];  // often the same column
        const std::string op = ops[pick(ops.size())];
        const std::string k = constantFor(c);
        if (p > 0) condition += " AND ";
        condition += pick(3) == 0 ? k + " " + op + " " + std::string(1, c)
                                  : std::string(1, c) + " " + op + " " + k;
      }
      // The same case flag goes to the record-by-record parse and to ActivateFilters, so both
      // sides compare texts by the same rule.
      const bool ci = pick(2) == 0;
      SCOPED_TRACE(condition + (ci ? " (case-insensitive)" : ""));
      std::vector<int32_t> expected;
      // The brute force runs first; a condition it cannot parse or evaluate is skipped. A
      // condition it accepts must then filter without raising and must show the same ids.
      const std::string parsed = Raised([&] { expected = BruteForce(**indexed, condition, ci); });
      if (parsed != "ok") continue;  // types the comparison refuses (a text against a number)
      std::vector<int32_t> found;
      const std::string filtered = Raised([&] {
        (*indexed)->ActivateFilters(condition, ci, false);
        found = Shown(**indexed);
      });
      (*indexed)->DeactivateFilters();
      ASSERT_EQ(filtered, "ok");
      ASSERT_EQ(Show(found), Show(expected));
    }
  }
}

// The operator each comparison lends, or "-" when it stays in the expression.
TEST_P(SQLExpressions, ComparisonsMapToScanOperators) {
  // BYS is case-insensitive and BYD is descending. The cases show the rules. A constant on the
  // left mirrors the operator (5 < x gives GT). The descending index flips a range again (d < 5
  // gives GT; 5 < d gives LT). Equality is never flipped. Comparisons whose match the index cannot
  // mirror stay in the expression: <>, NULL, a fraction or text against X, a constant past the
  // 32-bit range, S under another case rule, and a text longer than the column.
  auto t = MakeTable(
      Builder().Table("T"), kColumns,
      {{"BYX", {"X"}, false, false}, {"BYS", {"S"}, false, true}, {"BYD", {"D"}, true, false}});
  const TVLMIndexDefs& defs = *(*t)->TableData()->GetIndexDefs();
  struct TCase {
    std::string Text;
    bool CaseInsensitive;
    std::string Lent;  // scan operators in order, "-" for none
    bool EmptyAfter;   // nothing left to evaluate per record
  };
  // Any search condition other than these five is shown as "?".
  auto name = [](TVLMSearchCondition c) {
    switch (c) {
      case scEqual:
        return std::string("EQ");
      case scLower:
        return std::string("LT");
      case scGreater:
        return std::string("GT");
      case scLowerEqual:
        return std::string("LE");
      case scGreaterEqual:
        return std::string("GE");
      default:
        return std::string("?");
    }
  };
  const std::vector<TCase> cases = {
      {"x = 5", false, "EQ", true},
      {"x < 5", false, "LT", true},
      {"x > 5", false, "GT", true},
      {"x <= 5", false, "LE", true},
      {"x >= 5", false, "GE", true},
      {"5 < x", false, "GT", true},
      {"5 >= x", false, "LE", true},
      {"x <> 5", false, "-", false},
      {"x = NULL", false, "-", false},
      {"x < 1.5", false, "-", false},
      {"x = 2.0", false, "EQ", true},
      {"x = 'abc'", false, "-", false},
      {"x = 99999999999", false, "-", false},
      {"d < 5", false, "GT", true},
      {"d >= 5", false, "LE", true},
      {"5 < d", false, "LT", true},
      {"d = 1.5", false, "EQ", true},
      {"s = 'ab'", true, "EQ", true},
      {"s = 'ab'", false, "-", false},
      {"s = 'abcde'", true, "-", false},
      {"s < 'abcd'", true, "LT", true},
      {"s = 'ab*'", true, "EQ", true},
      {"x > 1 AND x < 4 AND d = 2", false, "GT LT EQ", true},
      {"x > 1 AND s LIKE 'a%'", true, "GT", false},
      {"x > 1 OR x < -1", false, "-", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TVLMSQLExpression e;
    // Parsing binds the expression's fields to the cursor. Extraction then moves each lendable
    // comparison into conditions and records it in lent, one entry per condition. The expression
    // is empty only when every comparison was lent.
    e.ParseForFilter(t->get(), c.Text, c.CaseInsensitive, false);
    TVLMScanSearchConditionArray conditions;
    TVLMExtractedConditions lent;
    e.ExtractIndexScanConditions(defs, conditions, lent);
    std::string shown;
    for (int32_t i = 0; i < conditions.ItemCount(); ++i)
      shown += (i > 0 ? " " : "") + name(conditions[i].SearchCondition);
    EXPECT_EQ(shown.empty() ? "-" : shown, c.Lent);
    EXPECT_EQ(e.IsEmpty(), c.EmptyAfter);
    EXPECT_EQ(lent.Count(), conditions.ItemCount());
    lent.ReturnAll();
    // Once ReturnAll has run, every lent comparison is back in the tree, so no case leaves the
    // expression empty.
    EXPECT_FALSE(e.IsEmpty());
  }
  // A bound comparison offered an index without columns.
  TVLMSQLExpression e;
  // The root of "x = 5" is a single comparison bound to X. An index definition with no columns is
  // refused by CanUseIndex, and lending it anyway raises E20057.
  e.ParseForFilter(t->get(), "x = 5", false, false);
  auto& comparison = dynamic_cast<TVLMExprNodeComparison&>(*e.Root());
  TVLMIndexDef noColumns;
  TVLMScanSearchConditionArray conditions;
  TVLMExtractedConditions lent;
  EXPECT_FALSE(comparison.CanUseIndex(noColumns));
  EXPECT_EQ(Raised([&] { comparison.AddAsIndexScanCondition(conditions, noColumns, lent, &e); }),
            "E20057: Invalid index for search");
}

// A model of the table under writes, with filters written as text: after every few inserts the
// rows the filtered cursor shows, and its record count, are those of the model for which the
// condition holds (evaluated in the test, with SQL's three-valued logic on the model's values).
TEST_P(SQLExpressions, FilteredCursorFollowsAModelUnderInserts) {
  // BYX is descending and BYD ascending. Twelve steps each insert five rows with S always NULL. X
  // is -5..5 (NULL one time in four) and D is -1..3 in steps of 0.5 (NULL one time in four). Each
  // step checks one filter picked at random against the model.
  std::mt19937 random(test_support::ModelSeed(7302));
  auto t = MakeTable(Builder().Table("T"), kColumns, {{"BYX", {"X"}, true}, {"BYD", {"D"}}});
  struct TModelRow {
    int32_t Id;
    std::optional<int32_t> X;
    std::optional<double> D;
  };
  std::vector<TModelRow> model;
  struct TFilter {
    std::string Text;
    bool (*Holds)(const TModelRow&);
  };
  // A missing value makes a model predicate false, which agrees with WHERE, where an unknown
  // comparison selects nothing. In the OR filter, one true side suffices even when the other side
  // is unknown.
  const std::vector<TFilter> filters = {
      {"x > 2", [](const TModelRow& r) { return r.X && *r.X > 2; }},
      {"x <= -1 AND d > 0.5",
       [](const TModelRow& r) { return r.X && *r.X <= -1 && r.D && *r.D > 0.5; }},
      {"3 >= x AND x >= 0", [](const TModelRow& r) { return r.X && *r.X >= 0 && *r.X <= 3; }},
      {"x < 2.5", [](const TModelRow& r) { return r.X && *r.X < 2.5; }},
      {"d = 1.5 OR x = 4",
       [](const TModelRow& r) { return (r.D && *r.D == 1.5) || (r.X && *r.X == 4); }},
      {"x IS NULL AND d < 2", [](const TModelRow& r) { return !r.X && r.D && *r.D < 2; }},
  };
  for (int32_t step = 0; step < 12; ++step) {
    for (int32_t n = 0; n < 5; ++n) {
      // The ids continue from the model's size, so they stay unique and match the order of
      // insertion.
      TModelRow row{static_cast<int32_t>(model.size()) + 1, std::nullopt, std::nullopt};
      if (random() % 4 != 0) row.X = static_cast<int32_t>(random() % 11) - 5;
      if (random() % 4 != 0) row.D = static_cast<double>(random() % 9) / 2 - 1;
      Insert(**t, {IntCell(row.Id), row.X ? IntCell(*row.X) : NullCell(), NullCell(),
                   row.D ? DblCell(*row.D) : NullCell()});
      model.push_back(row);
    }
    const TFilter& f = filters[random() % filters.size()];
    SCOPED_TRACE(f.Text + " after " + std::to_string(model.size()) + " rows");
    std::vector<int32_t> expected;
    for (const TModelRow& r : model)
      if (f.Holds(r)) expected.push_back(r.Id);
    (*t)->ActivateFilters(f.Text, false, false);
    EXPECT_EQ(Show(Shown(**t)), Show(expected));
    // The record count under the filter must also equal the number of model rows that hold.
    EXPECT_EQ((*t)->GetRecordCount(), static_cast<int64_t>(expected.size()));
    (*t)->DeactivateFilters();
  }
}

// A comparison given back after a scan counts again, also when the whole AND was lent.
TEST_P(SQLExpressions, LentComparisonsComeBackWhole) {
  // Both comparisons use BYX, so extraction lends the whole AND and leaves the expression empty.
  // After ReturnAll, the full condition is evaluated again: x = 2 passes, and x = 7 fails x < 5.
  auto t = MakeTable(Builder().Table("T"), kColumns, {{"BYX", {"X"}}});
  Insert(**t, {IntCell(1), IntCell(2), NullCell(), NullCell()});
  Insert(**t, {IntCell(2), IntCell(7), NullCell(), NullCell()});
  TVLMSQLExpression e;
  e.ParseForFilter(t->get(), "x > 1 AND x < 5", false, false);
  {
    TVLMScanSearchConditionArray conditions;
    TVLMExtractedConditions lent;
    e.ExtractIndexScanConditions(*(*t)->TableData()->GetIndexDefs(), conditions, lent);
    EXPECT_TRUE(e.IsEmpty());
    lent.ReturnAll();
  }
  std::vector<int32_t> ids;
  (*t)->InternalFirst();
  while ((*t)->GetRecordBuffer(grmNext) == grrOK) {
    e.AssignCursorBuffer((*t)->FCurrentRecordBuffer);
    if (e.GetResult()) ids.push_back(IdOf(**t));
  }
  EXPECT_EQ(Show(ids), "1 ");
}

// ---- Locate
// --------------------------------------------------------------------------------------

TEST_P(SQLExpressions, LocateFindsByEveryForm) {
  // Each case searches from the first record and expects the id of the record Locate stops on, or
  // 0. A NULL value finds a NULL cell. Case-insensitive search finds "Bean" from "bean". Partial
  // matching accepts a prefix, so "pe" finds "pea" but "peas" finds nothing. Several field names
  // are separated by ';', and spaces or upper case in the names are accepted.
  auto t = MakeTable(Builder().Table("T"), kColumns, {{"BYS", {"S"}}, {"BYX", {"X"}}});
  Insert(**t, {IntCell(1), IntCell(3), StrCell("Bean"), DblCell(1)});
  Insert(**t, {IntCell(2), NullCell(), StrCell("pea"), DblCell(2)});
  Insert(**t, {IntCell(3), IntCell(4), NullCell(), DblCell(3)});
  Insert(**t, {IntCell(4), IntCell(3), StrCell("kale"), NullCell()});
  // The values for several fields form one variant array with bounds 0..1, one element per field
  // in the order of the names.
  auto pair = [](Variant a, Variant b) {
    Variant v = VarArrayCreate(0, 1, varVariant);
    v.SetElement(0, a);
    v.SetElement(1, b);
    return v;
  };
  struct TCase {
    std::string Fields;
    Variant Values;
    bool CaseInsensitive, Partial;
    int32_t Found;  // 0: none
  };
  const std::vector<TCase> cases = {
      {"x", Variant(int32_t{4}), false, false, 3},
      {"x", Variant::Null(), false, false, 2},
      {"s", Variant::Null(), false, false, 3},
      {"s", Variant("bean"), false, false, 0},
      {"s", Variant("bean"), true, false, 1},
      {"s", Variant("pe"), false, true, 2},
      {"s", Variant("BE"), true, true, 1},
      {"s", Variant("peas"), false, false, 0},
      {"x;s", pair(Variant(int32_t{3}), Variant("kale")), false, false, 4},
      {"X; S", pair(Variant::Null(), Variant("pea")), false, false, 2},
      {"x;d", pair(Variant(int32_t{3}), Variant::Null()), false, false, 4},
      {"x;s", pair(Variant(int32_t{4}), Variant("kale")), false, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fields + " #" + std::to_string(c.Found));
    (*t)->InternalFirst();
    const bool found = (*t)->Locate(c.Fields, c.Values, c.CaseInsensitive, c.Partial);
    EXPECT_EQ(found ? IdOf(**t) : 0, c.Found);
  }
  // The number of field names must equal the number of key values. Two names with a single value,
  // or one name with a two-element array, both raise E30112.
  EXPECT_EQ(Raised([&] { (*t)->Locate("x;s", Variant(int32_t{1}), false, false); }),
            "E30112: Count of FieldNames (2) not equal counts of KeyValues (1)");
  EXPECT_EQ(Raised([&] {
              (*t)->Locate("x", pair(Variant(int32_t{1}), Variant(int32_t{2})), false, false);
            }),
            "E30112: Count of FieldNames (1) not equal counts of KeyValues (2)");
}

// ---- Foreign keys
// ----------------------------------------------------------------------------------

TEST_P(SQLExpressions, ForeignKeyConditionsByMatchType) {
  // Master: (ID, A, B) with primary index on (A, B); detail: (ID, FA, FB).
  auto master = MakeTable(Builder().Table("M"),
                          {{"ID", aftInteger, 0}, {"A", aftInteger, 0}, {"B", aftString, 4}},
                          {{"PK", {"A", "B"}}});
  auto detail = MakeTable(Builder().Table("D"),
                          {{"ID", aftInteger, 0}, {"FA", aftInteger, 0}, {"FB", aftString, 4}}, {});
  const std::vector<std::vector<TCell>> masters = {
      {IntCell(1), IntCell(1), StrCell("x")},
      {IntCell(2), IntCell(1), StrCell("y")},
      {IntCell(3), IntCell(2), StrCell("x")},
      {IntCell(4), IntCell(2), NullCell()},
  };
  for (const auto& r : masters) Insert(**master, r);
  // The master's primary index PK covers (A, B). The foreign key names the detail columns FA and
  // FB in the same order.
  const TVLMIndexDef& pk = *(*master)->TableData()->GetIndexDefs()->GetIndexDefByName("PK");
  TVLMConstraintDefForeignKey fk;
  fk.Columns = {{TVLMShortString("FA"), -1}, {TVLMShortString("FB"), -1}};

  // Which master rows a detail key refers to (the check's condition over the master).
  auto checked = [&](const TCell& a, const TCell& b) {
    (*detail)->InternalInitRecord((*detail)->FCurrentRecordBuffer, false);
    Insert(**detail, {IntCell(9), a, b});
    TVLMSQLExpression e;
    e.PrepareForeignKeyCheck(master->get(), detail->get(), fk, pk);
    if (e.IsEmpty()) return std::string("empty");
    std::vector<int32_t> ids;
    (*master)->InternalFirst();
    while ((*master)->GetRecordBuffer(grmNext) == grrOK) {
      e.AssignCursorBuffer((*master)->FCurrentRecordBuffer);
      if (e.GetResult()) ids.push_back(IdOf(**master));
    }
    return Show(ids);
  };
  EXPECT_EQ(checked(IntCell(1), StrCell("y")), "2 ");
  EXPECT_EQ(checked(IntCell(2), NullCell()), "3 4 ");  // only A = 2 is asked
  // B = 'x' alone selects masters 1 and 3, whatever their A.
  EXPECT_EQ(checked(NullCell(), StrCell("x")), "1 3 ");
  EXPECT_EQ(checked(NullCell(), NullCell()), "empty");  // all NULL: nothing to check

  // Which detail rows an action on a master row reaches (the filter over the detail).
  auto detailRows =
      MakeTable(Builder().Table("D2"),
                {{"ID", aftInteger, 0}, {"FA", aftInteger, 0}, {"FB", aftString, 4}}, {});
  const std::vector<std::vector<TCell>> details = {
      {IntCell(1), IntCell(2), StrCell("x")},
      {IntCell(2), IntCell(2), NullCell()},
      {IntCell(3), NullCell(), StrCell("x")},
      {IntCell(4), IntCell(1), StrCell("x")},
  };
  for (const auto& r : details) Insert(**detailRows, r);
  struct TCase {
    TVLMConstraintForeignKeyMatchType Match;
    int32_t MasterId;
    std::string Reached;
  };
  // Master 3 is (2, 'x'), and it reaches detail 1 under every match type. Master 4 is (2, NULL).
  // Under the default and full types, it reaches every detail with FA = 2, which are details 1 and
  // 2; under partial, it reaches none. Master 1 is (1, 'x') and reaches detail 4.
  const std::vector<TCase> cases = {
      {cfkmtDefault, 3, "1 "},   {cfkmtFull, 3, "1 "},   {cfkmtPartial, 3, "1 "},
      {cfkmtDefault, 4, "1 2 "}, {cfkmtFull, 4, "1 2 "}, {cfkmtPartial, 4, ""},
      {cfkmtDefault, 1, "4 "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Match) + " master " + std::to_string(c.MasterId));
    TVLMConstraintDefForeignKeyAction action;
    action.MatchType = c.Match;
    action.Columns = fk.Columns;
    (*master)->InternalFirst();
    // The empty loop advances until the wanted master is current, because the action filter takes
    // its key from the master's current record.
    while ((*master)->GetRecordBuffer(grmNext) == grrOK && IdOf(**master) != c.MasterId) {
    }
    TVLMSQLExpression e;
    e.PrepareForeignKeyActionFilter(detailRows->get(), master->get(), action, pk);
    std::vector<int32_t> ids;
    (*detailRows)->InternalFirst();
    while ((*detailRows)->GetRecordBuffer(grmNext) == grrOK) {
      e.AssignCursorBuffer((*detailRows)->FCurrentRecordBuffer);
      // An empty action filter is taken to reach every detail row.
      if (e.IsEmpty() || e.GetResult()) ids.push_back(IdOf(**detailRows));
    }
    EXPECT_EQ(Show(ids), c.Reached);
  }
}

// The suite runs on every engine that EnginesWith() gives, and EngineName names each instance.
INSTANTIATE_TEST_SUITE_P(Engines, SQLExpressions, test_support::EnginesWith(),
                         test_support::EngineName);

// The table data's own foreign-key checks and actions, and a delete through a filter text, on
// the engines that hold foreign keys.
class SQLExpressionForeignKeys : public SQLExpressions {};

TEST_P(SQLExpressionForeignKeys, ChecksAndCascadesRunOnParsedConditions) {
  // The master holds one integer key A with index PK_M. The detail table is created and its handle
  // released at once, so the exclusive open below can take the table.
  auto master = Builder()
                    .Table("M")
                    .Field("ID", aftInteger)
                    .Field("A", aftInteger)
                    .Index("PK_M", {"A"}, true, true)
                    .Create();
  Builder().Table("D").Field("ID", aftInteger).Field("FA", aftInteger).Create().reset();
  {
    // The foreign key from D.FA to M cascades on delete. It is added while D is held exclusively,
    // and that hold ends with the block, before the normal open.
    auto exclusive = Builder().Table("D").Exclusive().Open();
    TVLMConstraintDefForeignKey fk;
    fk.Name = "FK_D";
    fk.Pair1.Name = "M";
    fk.OnDeleteAction = cfkaCascade;
    TVLMConstraintColumn column;
    column.FieldName = "FA";
    fk.Columns.push_back(column);
    (*exclusive)->AddForeignKey(fk);
  }
  auto detail = Builder().Table("D").Open();
  // post writes the id and a key (left NULL when key is empty), posts the record and returns the
  // status code; 0 means the post succeeded.
  auto post = [](TVLMLocalCursor& c, int32_t id, std::optional<int32_t> key) {
    c.InternalInitRecord(c.FCurrentRecordBuffer, false);
    TVLMVariant v;
    v.SetDataAsSignedInt32(id);
    c.SetFieldValue(v, 0, true, nullptr);
    TVLMVariant k(bftSignedInt32);
    if (key) k.SetDataAsSignedInt32(*key);
    c.SetFieldValue(k, 1, true, nullptr);
    c.InternalPost(true);
    return c.FStatusCode;
  };
  ASSERT_EQ(post(**master, 1, 1), 0);
  ASSERT_EQ(post(**master, 2, 2), 0);
  EXPECT_EQ(post(**detail, 10, 1), 0);
  EXPECT_EQ(post(**detail, 11, 2), 0);
  EXPECT_EQ(post(**detail, 12, std::nullopt), 0);  // a NULL key refers to nothing
  EXPECT_NE(post(**detail, 13, 9), 0);             // no master 9
  EXPECT_EQ(Show(Shown(**detail)), "10 11 12 ");
  (*master)->ActivateFilters("a = 1", false, false);
  EXPECT_EQ((*master)->GetRecordCount(), 1);
  (*master)->DeleteVisibleRecords();
  (*master)->DeactivateFilters();
  EXPECT_EQ(Show(Shown(**master)), "2 ");
  EXPECT_EQ(Show(Shown(**detail)), "11 12 ");
}

// This suite runs only on engines that have the ForeignKeys feature.
INSTANTIATE_TEST_SUITE_P(Engines, SQLExpressionForeignKeys,
                         test_support::EnginesWith({&test_support::EngineUnderTest::ForeignKeys}),
                         test_support::EngineName);

// ---- The container without tables --------------------------------------------------------------

TEST(SQLExpressionTree, AndPartsAreFlattenedExceptTheLast) {
  // Parts lists each child operator of a root AND followed by a space, or just the root's operator
  // name when the root is not an AND.
  struct TCase {
    std::string Text, Parts;
  };
  const std::vector<TCase> cases = {
      {"(a = 1 AND b = 2) AND c = 3", "= = = "},
      {"c = 3 AND (a = 1 AND b = 2)", "= AND "},
      // b = 2 and the inner AND move to the end; the inner AND is then last and stays.
      {"a = 1 AND (b = 2 AND (c = 3 AND d = 4)) AND e = 5", "= = = AND "},
      {"a = 1 OR b = 2", "OR"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TVLMSQLExpression e;
    // The lexer must be moved onto its first command before an expression can be parsed from it.
    TVLMLexer lexer(c.Text, nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    e.ParseForBooleanExpression(lexer);
    std::string parts;
    if (e.Root()->Operator() != doAND) {
      parts = GetOperatorName(e.Root()->Operator());
    } else {
      for (int32_t i = 0; i < e.Root()->ChildCount(); ++i)
        parts += GetOperatorName(e.Root()->Child(i).Operator()) + " ";
    }
    EXPECT_EQ(parts, c.Parts);
  }
  // The first flattened child is c = 3: the nested parts go to the end.
  TVLMSQLExpression e;
  TVLMLexer lexer("(a = 1 AND b = 2) AND c = 3", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  e.ParseForBooleanExpression(lexer);
  // The root's first child is the comparison c = 3, and that comparison's first child is the field
  // node.
  auto* first = dynamic_cast<TVLMExprNodeField*>(&e.Root()->Child(0).Child(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ColumnName(), "c");
}

TEST(SQLExpressionTree, ErrorsHaveTheirCodesAndTexts) {
  // An expression that was never parsed raises E30110 from GetResult and returns nullptr from
  // GetValue(false). A text holding only a comment counts as a blank command.
  TVLMSQLExpression empty;
  EXPECT_EQ(Raised([&] { empty.GetResult(); }), "E30110: Value is Null");
  EXPECT_EQ(empty.GetValue(false), nullptr);
  EXPECT_EQ(Raised([&] { empty.ParseForFilter(nullptr, " -- nothing", false, false); }),
            "E30119: Blank SQL command");
  {
    // Every token is read first, so the parser meets the end of the command at once. Boolean and
    // value parsing report this case with different codes, 30118 and 30136. Only the first 50
    // characters are compared.
    TVLMLexer lexer("a = 1", nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    TToken t;
    while (lexer.GetNextToken(t)) {
    }
    TVLMSQLExpression e;
    EXPECT_EQ(Raised([&] { e.ParseForBooleanExpression(lexer); }).substr(0, 50),
              "E30118: Unexpected end of SQL command found at lin");
    EXPECT_EQ(Raised([&] { e.ParseForValueExpression(lexer); }).substr(0, 50),
              "E30136: Unexpected end of SQL command found at lin");
  }
  {
    // "1 + 2" is not a field, so GetFieldInfo raises E30198.
    TVLMLexer lexer("1 + 2", nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    TVLMSQLExpression e;
    e.ParseForValueExpression(lexer);
    EXPECT_FALSE(e.IsField());
    std::string table, field;
    EXPECT_EQ(Raised([&] { e.GetFieldInfo(table, field); }), "E30198: Node is not field");
  }
  {
    // A qualified name splits into its table part "p" and its field part "name".
    TVLMLexer lexer("p.name", nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    TVLMSQLExpression e;
    e.ParseForValueExpression(lexer);
    std::string table, field;
    e.GetFieldInfo(table, field);
    EXPECT_EQ(table + "|" + field, "p|name");
  }
  // A NULL condition: false through GetValue(false), NULL through GetValue(true).
  {
    TVLMSQLExpression e(VLMParseConditionText("NULL LIKE 'a'", nullptr, nullptr, false, false));
    EXPECT_TRUE(e.GetValue(true)->GetIsNull());
    EXPECT_FALSE(e.GetValue(false)->GetIsNull());
    EXPECT_FALSE(e.GetResult());
  }
}

TEST(SQLExpressionTree, IndexScanOperationsRefuseBrokenInput) {
  // The comparisons below are built directly, with no cursor. A comparison of two constants cannot
  // use an index, and lending it raises E20055.
  TVLMIndexDef index;
  index.ObjectId = 7;
  index.AssignByNames({"X"}, {"ASC"}, {"CASE"});
  TVLMIndexDef noColumns;
  TVLMScanSearchConditionArray conditions;
  TVLMExtractedConditions lent;
  // Two constants: no column.
  TVLMExprNodeComparison constants(doEQ, VLMParseValueText("1", nullptr, nullptr),
                                   VLMParseValueText("2", nullptr, nullptr), true, false, false);
  EXPECT_FALSE(constants.CanUseIndex(index));
  EXPECT_EQ(Raised([&] { constants.AddAsIndexScanCondition(conditions, index, lent, nullptr); }),
            "E20055: Pointer is nil");
  // A column bound to no cursor.
  TVLMExprNodeComparison unbound(doEQ, std::make_unique<TVLMExprNodeField>(nullptr, "", "X"),
                                 VLMParseValueText("2", nullptr, nullptr), true, false, false);
  // A field bound to no cursor raises E20054 even with the index that has no columns. The cursor
  // is therefore checked before the columns, since a bound field with that index raises E20057.
  EXPECT_EQ(Raised([&] { unbound.AddAsIndexScanCondition(conditions, index, lent, nullptr); }),
            "E20054: Pointer is nil");
  EXPECT_EQ(Raised([&] { unbound.AddAsIndexScanCondition(conditions, noColumns, lent, nullptr); }),
            "E20054: Pointer is nil");
  // A lent node that is no longer in the tree.
  TVLMSQLExpression e(VLMParseConditionText("x = 1 AND y = 2", nullptr, nullptr, false, false));
  // (The list hands the stranger to the expression when it goes, which then frees it.)
  auto* stranger =
      new TVLMExprNodeComparison(doEQ, VLMParseValueText("1", nullptr, nullptr),
                                 VLMParseValueText("1", nullptr, nullptr), true, false, false);
  TVLMExtractedConditions foreign;
  foreign.Append({nullptr, stranger, &e});
  // Returning a lent node that the tree does not hold raises E20059.
  EXPECT_EQ(Raised([&] { e.RemoveExtractedNodes(foreign); }), "E20059: Invalid index No (IndexOf)");
}

TEST(SQLExpressionTree, TypeNamesAgreeOverTheWholeTable) {
  // Every row's name resolves to its type, as written and in lower case. The type's SQL name
  // resolves back to that type and equals the name of the first row of that type. The unsigned
  // char cast keeps tolower defined for bytes above 127.
  for (const TSQLFieldType& row : SQLFieldTypes) {
    SCOPED_TRACE(std::string(row.Name));
    std::string lower(row.Name);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(GetFieldType(std::string(row.Name)), row.AdvancedFieldType);
    EXPECT_EQ(GetFieldType(lower), row.AdvancedFieldType);
    const std::string name = GetFieldTypeSQLName(row.AdvancedFieldType);
    EXPECT_EQ(GetFieldType(name), row.AdvancedFieldType);
    // The name is the first row's of that type.
    for (const TSQLFieldType& other : SQLFieldTypes) {
      if (other.AdvancedFieldType != row.AdvancedFieldType) continue;
      EXPECT_EQ(name, other.Name);
      break;
    }
  }
  // Names outside the first rows also resolve: varchar2 gives aftString. An unknown name gives
  // aftUnknown, and aftUnknown has the empty name.
  EXPECT_EQ(GetFieldType("varchar2"), aftString);
  EXPECT_EQ(GetFieldType("nosuchtype"), aftUnknown);
  EXPECT_EQ(GetFieldTypeSQLName(aftWideMemo), "WIDEMEMO");
  EXPECT_EQ(GetFieldTypeSQLName(aftDouble), "FLOAT");
  EXPECT_EQ(GetFieldTypeSQLName(aftBoolean), "LOGICAL");
  EXPECT_EQ(GetFieldTypeSQLName(aftUnknown), "");
}

}  // namespace
