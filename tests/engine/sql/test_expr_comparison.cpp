// The comparison node as a table over types, NULL on either side and its three flags; the
// column reference bound to a relational operator (an operator double with fixed columns) and
// rebound; PatchWideStrings.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/foundation/VLMConst.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMExprNodeComparison.h"
#include "engine/sql/VLMExprNodeField.h"
#include "platform/Text1252.h"

using namespace expr_test;

namespace {

// Builds a comparison node that takes ownership of both operands. The defaults keep NULL results
// and compare strings whole and case-sensitively, which is what the SQLite test and the operator
// test below rely on.
TNode Cmp(TVLMDataOperator op, TNode left, TNode right, bool keepNull = true,
          bool caseInsensitive = false, bool partial = false) {
  return std::make_unique<TVLMExprNodeComparison>(op, std::move(left), std::move(right), keepNull,
                                                  caseInsensitive, partial);
}

// The six operators' results over one pair, as "=<>><>=<=" flags: e.g. "FTFTFT".
std::string AllOps(const TMake& left, const TMake& right, bool keepNull, bool ci, bool partial) {
  // One character per operator, in the same order as the Results column of the table below. For
  // example, 2 against 1.5 gives "FTTFTF".
  std::string out;
  // Each operator gets freshly made operands, because Cmp takes ownership of the nodes it is
  // given.
  for (TVLMDataOperator op : {doEQ, doNE, doGT, doLT, doGE, doLE}) {
    TNode node = Cmp(op, left(), right(), keepNull, ci, partial);
    const std::string shown = EvalOrError(*node);
    // Anything other than TRUE or FALSE is kept in brackets in its place. A pair that raises on
    // every operator therefore reads "[E30044]" six times.
    out += shown == "TRUE" ? "T" : shown == "FALSE" ? "F" : "[" + shown + "]";
  }
  return out;
}

// Each row runs all six operators over one pair of operands under one combination of the three
// flags.
TEST(ExprComparison, TypesNullsAndFlags) {
  struct TCase {
    std::string Name;
    TMake Left, Right;
    bool KeepNull, CaseInsensitive, Partial;
    // The letters follow AllOps' operator order. For example, NULL against 1 with keep-null gives
    // "FTFFFF": only <> is true.
    std::string Results;  // = <> > < >= <=
  };
  const std::vector<TCase> cases = {
      {"int = int", [] { return Int(2); }, [] { return Int(2); }, true, false, false, "TFFFTT"},
      {"int < int", [] { return Int(1); }, [] { return Int(2); }, true, false, false, "FTFTFT"},
      {"int32 against int64", [] { return I32(-5); }, [] { return Int(3); }, true, false, false,
       "FTFTFT"},
      {"int against float", [] { return Int(2); }, [] { return Dbl(1.5); }, true, false, false,
       "FTTFTF"},
      {"float against currency", [] { return Dbl(2.5); }, [] { return Cur(2.5); }, true, false,
       false, "TFFFTT"},
      {"dates", [] { return Date(738000); }, [] { return Date(738001); }, true, false, false,
       "FTFTFT"},
      // A date-time meets a date in the date type: the time of day drops out.
      {"date-time against date", [] { return DateTime(738000, 1); }, [] { return Date(738000); },
       true, false, false, "TFFFTT"},
      {"strings", [] { return Str("apple"); }, [] { return Str("banana"); }, true, false, false,
       "FTFTFT"},
      {"case respected", [] { return Str("ann"); }, [] { return Str("ANN"); }, true, false, false,
       "FTFTFT"},
      {"case ignored", [] { return Str("ann"); }, [] { return Str("ANN"); }, true, true, false,
       "TFFFTT"},
      {"wide against 8-bit", [] { return WStr(u"ann"); }, [] { return Str("ann"); }, true, false,
       false, "TFFFTT"},
      {"whole strings differ", [] { return Str("Annette"); }, [] { return Str("Ann"); }, true,
       false, false, "FTTFTF"},
      {"partial: the shorter length", [] { return Str("Annette"); }, [] { return Str("Ann"); },
       true, false, true, "TFFFTT"},
      // Kept as designed: a prefix comparison covers the shorter of the two, so "An" matches a
      // pattern 'Ann*' too.
      {"partial: a shorter value", [] { return Str("An"); }, [] { return Str("Ann"); }, true, false,
       true, "TFFFTT"},
      {"partial and case", [] { return Str("ANNETTE"); }, [] { return Str("ann"); }, true, true,
       true, "TFFFTT"},
      {"booleans", [] { return Bool(false); }, [] { return Bool(true); }, true, false, false,
       "FTFTFT"},
      // NULL: with keep-null-results every operator but <> is false (never NULL).
      {"NULL left, kept", [] { return Null(); }, [] { return Int(1); }, true, false, false,
       "FTFFFF"},
      {"NULL right, kept", [] { return Int(1); }, [] { return Null(); }, true, false, false,
       "FTFFFF"},
      {"NULL both, kept", [] { return Null(); }, [] { return Null(); }, true, false, false,
       "FTFFFF"},
      // Without it NULL sorts first and equals NULL (Locate, foreign keys).
      {"NULL left, sorted", [] { return Null(); }, [] { return Int(1); }, false, false, false,
       "FTFTFT"},
      {"NULL right, sorted", [] { return Str("a"); }, [] { return Null(bftVarchar); }, false, false,
       false, "FTTFTF"},
      {"NULL both, sorted", [] { return Null(); }, [] { return Null(bftDate); }, false, false,
       false, "TFFFTT"},
      // Types that do not meet raise the value comparison's error.
      {"date against string", [] { return Date(1); }, [] { return Bool(true); }, true, false, false,
       "[E30044][E30044][E30044][E30044][E30044][E30044]"},
  };
  // The case name is traced, so a failing row shows which pair and which flags produced the wrong
  // letters.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(AllOps(c.Left, c.Right, c.KeepNull, c.CaseInsensitive, c.Partial), c.Results);
  }
}

// The operands are non-NULL only. With keep-null, this node gives FALSE or TRUE where SQL gives
// NULL, so NULL cases would not agree.
TEST(ExprComparison, AgreesWithSQLiteOnNonNullOperands) {
  TSqlitePeer sqlite;
  struct TCase {
    TMake Left, Right;
    std::string SqlLeft, SqlRight;
  };
  const std::vector<TCase> cases = {
      {[] { return Int(2); }, [] { return Int(2); }, "2", "2"},
      {[] { return Int(-7); }, [] { return Int(3); }, "-7", "3"},
      {[] { return Int(2); }, [] { return Dbl(2.5); }, "2", "2.5"},
      {[] { return Dbl(1e300); }, [] { return Dbl(-1e300); }, "1e300", "-1e300"},
      {[] { return Str("apple"); }, [] { return Str("apples"); }, "'apple'", "'apples'"},
      {[] { return Str("pea"); }, [] { return Str("bean"); }, "'pea'", "'bean'"},
      {[] { return Str("same"); }, [] { return Str("same"); }, "'same'", "'same'"},
  };
  // Pairs each operator with its SQL token. Truth is compared directly with Eval, so it must
  // answer in Eval's TRUE/FALSE form.
  const std::vector<std::pair<TVLMDataOperator, std::string>> ops = {
      {doEQ, "="}, {doNE, "<>"}, {doGT, ">"}, {doLT, "<"}, {doGE, ">="}, {doLE, "<="}};
  for (const TCase& c : cases) {
    for (const auto& [op, text] : ops) {
      // Gives text such as "2 < 2.5", which is both the query sent to SQLite and the trace label.
      const std::string sql = c.SqlLeft + " " + text + " " + c.SqlRight;
      SCOPED_TRACE(sql);
      // Cmp's defaults apply here: keep NULL results, case respected, whole-string comparison.
      TNode node = Cmp(op, c.Left(), c.Right());
      EXPECT_EQ(Eval(*node), sqlite.Truth(sql));
    }
  }
}

// Building a node with LIKE does not fail. The error only comes when GetDataValue evaluates it.
TEST(ExprComparison, UnknownOperatorAndResultType) {
  TNode node = Cmp(doLIKE, Int(1), Int(1));
  EXPECT_EQ(parser_test::ErrorOf([&] { node->GetDataValue(); }),
            "Unknown operator: 'LIKE' - Native error: 30117");
  // A comparison reports its operands' common type, and a fresh one holds a NULL boolean.
  TNode ints = Cmp(doEQ, I32(1), Int(2));
  // A 32-bit integer against a 64-bit one meets in the 64-bit Largeint type.
  EXPECT_EQ(ints->GetDataType(), aftLargeint);
}

// ---- Column references bound to an operator -------------------------------------------------

// An operator with fixed result columns: (qualifier, name, type, size) and one current row.
class TOperatorDouble : public TVLMAO {
 public:
  // One column: its qualifier, its name, its advanced type and its declared size. A size of 0 is
  // used for non-string columns.
  struct TColumn {
    std::string Table, Name;
    TVLMAdvancedFieldType Type;
    int32_t Size;
  };
  // Creates one empty variant per column, so Cell(n) and GetFieldValue(n) address the same slot as
  // column position n.
  explicit TOperatorDouble(std::vector<TColumn> columns) : FColumns(std::move(columns)) {
    for (size_t i = 0; i < FColumns.size(); ++i) FRow.push_back(std::make_unique<TVLMVariant>());
  }
  // Appends every matching position and returns how many matched. A column reference treats zero
  // matches or two matches as "not found" (see the 30197 test).
  int32_t FieldExists(const std::string& fieldName, const std::string& tableName, bool bindFlag,
                      TVLMIntegerArray& positions, bool pushDownFlag) override {
    // Binding a column reference is expected to pass both flags as true. Any other caller fails
    // here.
    EXPECT_TRUE(bindFlag);
    EXPECT_TRUE(pushDownFlag);
    int32_t count = 0;
    for (size_t i = 0; i < FColumns.size(); ++i) {
      // Names compare case-insensitively, and "*" matches every column.
      const bool name =
          fieldName == "*" || AnsiUpperCase(fieldName) == AnsiUpperCase(FColumns[i].Name);
      // An empty qualifier matches any table, which is why an unqualified "id" finds both P.ID and
      // V.ID.
      const bool table =
          tableName.empty() || AnsiUpperCase(tableName) == AnsiUpperCase(FColumns[i].Table);
      if (name && table) {
        positions.Append(static_cast<int32_t>(i));
        ++count;
      }
    }
    return count;
  }
  TVLMAdvancedFieldType GetFieldType(int32_t n) override {
    return FColumns[static_cast<size_t>(n)].Type;
  }
  int32_t GetFieldSize(int32_t n) override { return FColumns[static_cast<size_t>(n)].Size; }
  // Counts each read, then copies the current cell into the caller's variant.
  void GetFieldValue(TVLMVariant& value, int32_t n, bool, bool) override {
    ++Reads;
    value.Assign(*FRow[static_cast<size_t>(n)], true);
  }
  // Lets a test write the row that the next evaluation will read.
  TVLMVariant& Cell(int32_t n) { return *FRow[static_cast<size_t>(n)]; }
  int32_t Reads = 0;

 private:
  std::vector<TColumn> FColumns;
  std::vector<std::unique_ptr<TVLMVariant>> FRow;
};

// Covers the unbound state, binding, reading the row including NULL, rebinding to another
// operator, and unbinding.
TEST(ExprColumnReference, BindsToOneOperatorColumnAndReadsItsRow) {
  TOperatorDouble plants({{"P", "ID", aftInteger, 0}, {"P", "NAME", aftString, 20}});
  TOperatorDouble joined(
      {{"P", "ID", aftInteger, 0}, {"V", "ID", aftInteger, 0}, {"V", "NAME", aftWideString, 30}});
  // With no dataset and no qualifier, the reference resolves only once an operator is assigned.
  TVLMExprNodeField name(nullptr, "", "name");
  // The column number stays -1 until a bind succeeds.
  EXPECT_EQ(name.ColumnNumber(), -1);
  EXPECT_EQ(parser_test::ErrorOf([&] { name.GetDataValue(); }),
            "Dataset and AO not assigned - Native error: 30196");
  EXPECT_EQ(parser_test::ErrorOf([&] { name.GetDataType(); }),
            "Cannot determine expression type - Native error: 30284");

  // Only NAME matches "name" in plants, so the reference binds to column 1 and takes its type and
  // its size of 20.
  name.AssignAO(&plants);
  EXPECT_EQ(name.ColumnNumber(), 1);
  EXPECT_EQ(name.GetDataType(), aftString);
  EXPECT_EQ(name.GetDataSize(), 20);
  plants.Cell(1).SetDataAsString("Bean");
  EXPECT_EQ(Eval(name), "Bean");
  // Clearing the cell to a varchar type leaves a typed NULL, which evaluates to "NULL".
  plants.Cell(1).Clear(bftVarchar);
  EXPECT_EQ(Eval(name), "NULL");

  // Rebinding at any time: the other operator's column.
  name.AssignAO(&joined);
  // In joined, the unqualified "name" matches only V.NAME, at position 2. Type and size follow
  // that column: WideString, 30.
  EXPECT_EQ(name.ColumnNumber(), 2);
  EXPECT_EQ(name.GetDataType(), aftWideString);
  EXPECT_EQ(name.GetDataSize(), 30);
  // A nil operator unbinds.
  name.AssignAO(nullptr);
  EXPECT_EQ(parser_test::ErrorOf([&] { name.GetDataValue(); }),
            "Dataset and AO not assigned - Native error: 30196");
}

// Outcome is either the bound column number or the error message. The message is built as
// qualifier + "." + name, so an empty qualifier shows ".id".
TEST(ExprColumnReference, NoColumnOrTwoColumnsRaise30197WithTheQualifier) {
  TOperatorDouble joined({{"P", "ID", aftInteger, 0}, {"V", "ID", aftInteger, 0}});
  struct TCase {
    std::string Qualifier, Name, Outcome;
  };
  const std::vector<TCase> cases = {
      {"p", "id", "0"},
      {"V", "ID", "1"},
      {"", "id", "Field '.id' not found - Native error: 30197"},
      {"t", "a", "Field 't.a' not found - Native error: 30197"},
      {"", "missing", "Field '.missing' not found - Native error: 30197"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Qualifier + "." + c.Name);
    TVLMExprNodeField field(nullptr, c.Qualifier, c.Name);
    // ErrorOf returns "ok" when the call does not throw, which is how the next line tells a bind
    // from an error.
    const std::string error = parser_test::ErrorOf([&] { field.AssignAO(&joined); });
    EXPECT_EQ(error == "ok" ? std::to_string(field.ColumnNumber()) : error, c.Outcome);
  }
}

// Parses a condition text and evaluates it row by row against one operator's current row.
TEST(ExprColumnReference, ParsedConditionsEvaluateOverAnOperator) {
  TOperatorDouble plants({{"PLANT", "PLANT_ID", aftInteger, 0},
                          {"PLANT", "NAME", aftString, 20},
                          {"PLANT", "WEEKS", aftSmallint, 0}});
  auto root = VLMParseConditionText("plant.name = 'Ann*' AND weeks BETWEEN 2 AND 6 OR plant_id = 7",
                                    nullptr, nullptr, true, true);
  // Binding the root lets the parsed condition's column references resolve against plants before
  // any row is evaluated.
  root->AssignAO(&plants);
  struct TRow {
    int32_t Id;
    std::string Name;
    int16_t Weeks;
    bool Match;
  };
  // Trace of row 3: "An" matches 'Ann*' because the prefix comparison covers the shorter value,
  // and 2 lies within 2..6, so it is TRUE. Row 5 fails both the range (7) and the id (5), so it is
  // FALSE. Row 7 matches only through plant_id = 7.
  for (const TRow& row : std::vector<TRow>{{1, "annette", 3, true},
                                           {2, "ANN", 6, true},
                                           {3, "An", 2, true},  // the prefix covers the shorter
                                           {4, "Bob", 3, false},
                                           {5, "Ann", 7, false},
                                           {7, "Bob", 9, true}}) {
    SCOPED_TRACE(row.Name);
    plants.Cell(0).SetDataAsSignedInt32(row.Id);
    plants.Cell(1).SetDataAsString(row.Name);
    // The cell is cleared to the 16-bit type first, so it carries the smallint column's type
    // before the 32-bit setter writes the weeks value.
    plants.Cell(2).Clear(bftSignedInt16);
    plants.Cell(2).SetDataAsSignedInt32(row.Weeks);
    EXPECT_EQ(Eval(*root), row.Match ? "TRUE" : "FALSE");
  }
}

// The same wide constant is compared once against a narrow column and once against a wide one.
TEST(ExprComparison, PatchWideStringsNarrowsAWideConstantAgainstANarrowColumn) {
  TOperatorDouble narrow({{"T", "S", aftString, 10}});
  TOperatorDouble wide({{"T", "S", aftWideString, 10}});
  for (bool isNarrow : {true, false}) {
    SCOPED_TRACE(isNarrow);
    auto field = std::make_unique<TVLMExprNodeField>(nullptr, "", "s");
    field->AssignAO(isNarrow ? &narrow : &wide);
    auto constant = std::make_unique<TVLMExprNodeConst>();
    // Keeps a raw pointer so the constant can still be inspected after the node takes ownership of
    // it.
    TVLMExprNodeConst* c = constant.get();
    c->Value().Clear(bftWideVarchar);
    c->Value().SetDataAsWideString(u"abc");
    TVLMExprNodeComparison node(doEQ, std::move(field), std::move(constant), true, false, false);
    node.PatchWideStrings();
    // Only the narrow column narrows the constant to varchar. In both cases the text "abc" is
    // unchanged, as the next check confirms.
    EXPECT_EQ(c->Value().DataType, isNarrow ? bftVarchar : bftWideVarchar);
    EXPECT_EQ(Show(c->Value()), "abc");
  }
}

}  // namespace
