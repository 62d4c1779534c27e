// The set operators as hand-built trees: UNION, INTERSECT and EXCEPT, distinct and ALL, over
// MEMORY and disk tables holding duplicates and NULLs (with empty sides), with a table leaf and
// with an operator that is not one on either side; the rows agree with SQLite's where SQLite
// has the operator and with a multiset evaluation made here always. Then the pairing:
// CORRESPONDING, CORRESPONDING BY, positional pairing of three columns against two, surplus
// and reordered columns on either side of INTERSECT and EXCEPT, a pair of an integer and a
// float column, columns that cannot be compared (kept by UNION ALL, refused elsewhere), pairs
// without a common type, and the construction errors with their texts. Every test ends with the
// TEMP database's tables as it started (no key table or result table is left behind).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMAOUnion.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/Component.h"
#include "tests/support/ScratchFolder.h"

namespace ao_union_test {

using ao_test::TColumnSpec;
using ao_test::TRow;
using parser_test::ErrorOf;

const char* OperatorName(TVLMUnionType Type) {
  return Type == autUnion ? "UNION" : Type == autIntersect ? "INTERSECT" : "EXCEPT";
}

// A cell as compared: "null", a number to 9 significant digits, else the text.
std::string UnionCell(const std::string& Text) {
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

std::string RowText(const TRow& Row) {
  std::string text;
  for (size_t i = 0; i < Row.size(); ++i) text += (i > 0 ? "|" : "") + UnionCell(Row[i]);
  return text;
}

// The rows of a result table as sorted texts (fields joined by "|").
std::vector<std::string> SortedRows(TVLMAOResultTable& Table) {
  std::vector<std::string> rows;
  for (Table.First(); !Table.Eof(); Table.Next()) {
    TRow row;
    for (int32_t i = 0; i < Table.FieldCount(); ++i) {
      TVLMVariant value;
      Table.GetFieldValue(value, i, true, false);
      row.push_back(ao_test::Text(value));
    }
    rows.push_back(RowText(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The operators as multisets of row texts (NULL equals NULL): UNION ALL both sides, INTERSECT
// ALL the left rows with a match, EXCEPT ALL the left rows without one; distinct: each row
// once.
std::vector<std::string> Evaluate(TVLMUnionType Type, bool Distinct, const std::vector<TRow>& L,
                                  const std::vector<TRow>& R) {
  std::vector<std::string> left, right, out;
  for (const TRow& row : L) left.push_back(RowText(row));
  for (const TRow& row : R) right.push_back(RowText(row));
  const auto inRight = [&right](const std::string& row) {
    return std::find(right.begin(), right.end(), row) != right.end();
  };
  out = Type == autUnion ? left : std::vector<std::string>{};
  if (Type == autUnion) out.insert(out.end(), right.begin(), right.end());
  for (const std::string& row : left)
    if ((Type == autIntersect && inRight(row)) || (Type == autExcept && !inRight(row)))
      out.push_back(row);
  std::sort(out.begin(), out.end());
  if (Distinct) out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// SQLite's rows of a statement, as sorted texts.
std::vector<std::string> SqliteRows(sqlite3* Db, const std::string& Sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(Db, Sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << Sql;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    TRow row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      row.push_back(text == nullptr ? "null" : reinterpret_cast<const char*>(text));
    }
    rows.push_back(RowText(row));
  }
  sqlite3_finalize(statement);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// L and R: an integer and a string column with duplicates, NULLs in either column and in both,
// rows that differ only by case.
const std::vector<TRow> kLeftRows = {{"1", "pea"},     {"1", "pea"},     {"2", "null"},
                                     {"2", "null"},    {"null", "kale"}, {"3", "Bean"},
                                     {"null", "null"}, {"5", "corn"}};
const std::vector<TRow> kRightRows = {{"1", "pea"},  {"2", "null"}, {"null", "kale"}, {"4", "leek"},
                                      {"4", "leek"}, {"3", "bean"}, {"null", "null"}};

class AOUnion : public ao_test::AOTest {
 protected:
  void TearDown() override {
    TearDownTables();
    AOTest::TearDown();
  }
  void TearDownTables() {
    for (const auto& [database, name] : FMade) {
      TVLMAOResultTable table;
      table.SetDatabaseName(database);
      table.SetTableName(name);
      if (table.GetTableExists()) table.DeleteTable();
    }
    FMade.clear();
  }
  void Make(const std::string& Database, const std::string& Name,
            const std::vector<TColumnSpec>& Columns, const std::vector<TRow>& Rows) {
    ao_test::MakeTable(Database, Name, Columns, Rows);
    FMade.emplace_back(Database, Name);
  }
  // A SELECT's plan over one table: the table operator (or, when !TableLeaf, an operator that
  // is no table operator above it) with the select list given.
  static std::unique_ptr<TVLMAO> Operand(const std::string& Database, const std::string& Table,
                                         bool TableLeaf = true, const std::string& List = "*") {
    auto table =
        std::make_unique<TVLMAOTable>(Database, "", Table, "", Database == "MEMORY", false, "");
    std::unique_ptr<TVLMAO> root = std::move(table);
    if (!TableLeaf) root = std::make_unique<ao_test::TPassThrough>(std::move(root));
    if (List == "*") {
      root->SetResultFields(nullptr, -1, false);
    } else {
      ao_test::TParsedSelect parsed = ao_test::ParseSelect("select " + List + " from t");
      root->SetResultFields(parsed.Items(), parsed.High(), false);
    }
    return root;
  }
  static std::vector<std::string> Run(TVLMAOUnion& Union) {
    Union.Execute(true);
    return SortedRows(*Union.ResultTable);
  }
  // Every operator, distinct and ALL, each side empty or not, each side a table leaf or not,
  // over tables of Database.
  // Shapes 1: the four leaf shapes; 3: both sides table leaves and both sides not.
  void RunOperatorTable(const std::string& Database, int Shapes);

  std::vector<std::pair<std::string, std::string>> FMade;
};

void AOUnion::RunOperatorTable(const std::string& Database, int Shapes) {
  const std::vector<TColumnSpec> columns = {{"A", aftInteger}, {"B", aftString, 8}};
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::vector<TRow> none;
  struct TSides {
    const char* Name;
    const std::vector<TRow>* L;
    const std::vector<TRow>* R;
  };
  const TSides sides[] = {{"both", &kLeftRows, &kRightRows},
                          {"left empty", &none, &kRightRows},
                          {"right empty", &kLeftRows, &none},
                          {"both empty", &none, &none}};
  int made = 0;
  for (const TSides& s : sides) {
    const std::string l = "L" + std::to_string(made), r = "R" + std::to_string(made);
    ++made;
    Make(Database, l, columns, *s.L);
    Make(Database, r, columns, *s.R);
    for (const auto& [name, rows] : {std::pair{l, s.L}, std::pair{r, s.R}}) {
      sqlite3_exec(db, ("create table " + name + " (a integer, b text)").c_str(), nullptr, nullptr,
                   nullptr);
      for (const TRow& row : *rows) {
        const std::string b = row[1] == "null" ? "null" : "'" + row[1] + "'";
        sqlite3_exec(db, ("insert into " + name + " values (" + row[0] + ", " + b + ")").c_str(),
                     nullptr, nullptr, nullptr);
      }
    }
    for (TVLMUnionType type : {autUnion, autIntersect, autExcept}) {
      for (bool distinct : {true, false}) {
        for (int shape = 0; shape < 4; shape += Shapes) {
          const bool leftLeaf = (shape & 1) == 0, rightLeaf = (shape & 2) == 0;
          SCOPED_TRACE(Database + " " + s.Name + " " + OperatorName(type) +
                       (distinct ? "" : " ALL") + " left leaf " + std::to_string(leftLeaf) +
                       " right leaf " + std::to_string(rightLeaf));
          TVLMAOUnion op(Operand(Database, l, leftLeaf), Operand(Database, r, rightLeaf), type,
                         false, distinct, nullptr);
          if (type != autUnion) {
            EXPECT_EQ(op.ScansLeft(), type == autExcept || !distinct || leftLeaf);
          }
          const std::vector<std::string> ours = Run(op);
          EXPECT_EQ(ours, Evaluate(type, distinct, *s.L, *s.R));
          if (distinct || type == autUnion) {
            const std::string sql = "select a, b from " + l + " " + OperatorName(type) +
                                    (distinct ? " " : " all ") + "select a, b from " + r;
            EXPECT_EQ(ours, SqliteRows(db, sql));
          }
        }
      }
    }
  }
  sqlite3_close(db);
}

TEST_F(AOUnion, OperatorsOverDuplicatesAndNullsAgreeWithSQLiteAndTheMultisets) {
  RunOperatorTable("MEMORY", 1);
}

TEST_F(AOUnion, OperatorsOverDiskTablesLeaveTheFileClean) {
  test_support::ScratchFolder dir{"sowbrook-ao-union"};
  TVLMDatabase* database = NewComponent<TVLMDatabase>(DefaultSession);
  database->SetDatabaseName("UnionRows");
  database->SetDatabaseFileName(dir.File("rows.vdb"));
  database->CreateDatabase();
  database->Open();
  RunOperatorTable("UnionRows", 3);
  auto* data = dynamic_cast<TVLMDiskDatabaseData*>(database->Handle()->GetDatabaseData());
  ASSERT_NE(data, nullptr);
  const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
  EXPECT_TRUE(report.IsClean()) << report.ToString();
  TearDownTables();
  database->Close();
  delete database;
}

// ---- Pairing ----------------------------------------------------------------------------------

// A plan's field names joined by ",".
std::string ResultNames(TVLMAOUnion& Union) {
  return ao_test::FieldNames(*Union.ResultTable);
}

TEST_F(AOUnion, CorrespondingAndPositionalPairingWithSurplusColumnsOnEitherSide) {
  // P and Q share A and C in another order, each with a column of its own; Q2 has P's first two
  // columns. The side searched by INTERSECT and EXCEPT holds columns that are not paired, in
  // other places than the scanned side's: a match depends on the paired columns only.
  Make("MEMORY", "P", {{"A", aftInteger}, {"B", aftString, 8}, {"C", aftInteger}},
       {{"1", "x", "10"}, {"2", "y", "20"}, {"3", "z", "null"}, {"4", "w", "40"}});
  Make("MEMORY", "Q", {{"C", aftInteger}, {"X", aftString, 8}, {"A", aftInteger}},
       {{"10", "q", "1"}, {"21", "q", "2"}, {"null", "q", "3"}, {"40", "q", "5"}});
  Make("MEMORY", "Q2", {{"A", aftInteger}, {"B", aftString, 8}},
       {{"1", "x"}, {"2", "q"}, {"4", "w"}});
  struct TCase {
    const char* Left;
    const char* Right;
    TVLMUnionType Type;
    bool Distinct;
    bool Corresponding;
    std::vector<std::string> By;
    const char* Names;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {"P", "Q", autIntersect, true, true, {}, "A,C", {"1|10", "3|null"}},
      {"Q", "P", autIntersect, true, true, {}, "C,A", {"10|1", "null|3"}},
      {"P", "Q", autExcept, true, true, {}, "A,C", {"2|20", "4|40"}},
      {"P", "Q", autIntersect, false, true, {}, "A,C", {"1|10", "3|null"}},
      {"P",
       "Q",
       autUnion,
       true,
       true,
       {},
       "A,C",
       {"1|10", "2|20", "2|21", "3|null", "4|40", "5|40"}},
      {"P",
       "Q",
       autUnion,
       false,
       true,
       {},
       "A,C",
       {"1|10", "1|10", "2|20", "2|21", "3|null", "3|null", "4|40", "5|40"}},
      {"P", "Q", autIntersect, true, true, {"c"}, "C", {"10", "40", "null"}},
      {"P", "Q", autExcept, true, false, {"C", "A"}, "C,A", {"20|2", "40|4"}},
      // BY pairs only names both sides have; a name listed twice adds nothing.
      {"P", "Q", autUnion, true, true, {"B", "A", "A"}, "A", {"1", "2", "3", "4", "5"}},
      // Three columns against two: the third takes no part.
      {"P", "Q2", autIntersect, true, false, {}, "A,B", {"1|x", "4|w"}},
      {"Q2", "P", autIntersect, true, false, {}, "A,B", {"1|x", "4|w"}},
      {"P", "Q2", autExcept, true, false, {}, "A,B", {"2|y", "3|z"}},
      {"Q2", "P", autExcept, false, false, {}, "A,B", {"2|q"}},
      {"P",
       "Q2",
       autUnion,
       false,
       false,
       {},
       "A,B",
       {"1|x", "1|x", "2|q", "2|y", "3|z", "4|w", "4|w"}},
  };
  for (const TCase& c : cases) {
    for (bool leftLeaf : {true, false}) {
      SCOPED_TRACE(std::string(c.Left) + " " + OperatorName(c.Type) + (c.Distinct ? "" : " ALL") +
                   " " + c.Right + " by " + std::to_string(c.By.size()) + " left leaf " +
                   std::to_string(leftLeaf));
      TVLMFields by;
      for (const std::string& name : c.By) {
        TVLMSelectListItem item;
        item.FieldName = name;
        by.Append(item);
      }
      TVLMAOUnion op(Operand("MEMORY", c.Left, leftLeaf), Operand("MEMORY", c.Right, true), c.Type,
                     c.Corresponding, c.Distinct, c.By.empty() ? nullptr : &by);
      EXPECT_EQ(Run(op), c.Rows);
      EXPECT_EQ(ResultNames(op), c.Names);
    }
  }
}

TEST_F(AOUnion, SelectListsOfTheOperandsArePaired) {
  // The operands show their select lists (aliases, a column twice, columns reordered); the
  // pairs are made of what they show.
  Make("MEMORY", "P", {{"A", aftInteger}, {"B", aftString, 8}, {"C", aftInteger}},
       {{"1", "x", "10"}, {"2", "y", "20"}});
  Make("MEMORY", "Q", {{"C", aftInteger}, {"X", aftString, 8}, {"A", aftInteger}},
       {{"10", "x", "1"}, {"20", "q", "2"}});
  TVLMAOUnion positional(Operand("MEMORY", "P", true, "B, A as K"),
                         Operand("MEMORY", "Q", false, "X, A"), autIntersect, false, true, nullptr);
  EXPECT_EQ(Run(positional), (std::vector<std::string>{"x|1"}));
  EXPECT_EQ(ResultNames(positional), "B,K");
  TVLMAOUnion corresponding(Operand("MEMORY", "P", false, "C, A, A"),
                            Operand("MEMORY", "Q", true, "A, C as A_1"), autExcept, true, true,
                            nullptr);
  // Left shows C, A, A_1; right shows A, A_1: A pairs with A and A_1 with the right's C, so
  // (1, 1) and (2, 2) find no (1, 10) or (2, 20).
  EXPECT_EQ(Run(corresponding), (std::vector<std::string>{"1|1", "2|2"}));
  EXPECT_EQ(ResultNames(corresponding), "A,A_1");
}

TEST_F(AOUnion, IntegerAndFloatColumnsMeetInTheirCommonType) {
  // 1 and 1.0 are one value; 1.5 matches no integer. The result has the left side's type.
  Make("MEMORY", "I", {{"N", aftInteger}}, {{"1"}, {"2"}, {"null"}});
  Make("MEMORY", "F", {{"N", aftDouble}}, {{"1"}, {"1.5"}, {"null"}});
  struct TCase {
    const char* Left;
    const char* Right;
    TVLMUnionType Type;
    std::vector<std::string> Rows;
    TVLMAdvancedFieldType ResultType;
  };
  const TCase cases[] = {
      {"I", "F", autIntersect, {"1", "null"}, aftInteger},
      {"I", "F", autExcept, {"2"}, aftInteger},
      {"F", "I", autIntersect, {"1", "null"}, aftDouble},
      {"F", "I", autExcept, {"1.5"}, aftDouble},
      {"F", "I", autUnion, {"1", "1.5", "2", "null"}, aftDouble},
  };
  for (const TCase& c : cases) {
    for (bool leftLeaf : {true, false}) {
      SCOPED_TRACE(std::string(c.Left) + " " + OperatorName(c.Type) + " " + c.Right);
      TVLMAOUnion op(Operand("MEMORY", c.Left, leftLeaf), Operand("MEMORY", c.Right), c.Type, false,
                     true, nullptr);
      EXPECT_EQ(op.GetFieldType(0), c.ResultType);
      EXPECT_EQ(Run(op), c.Rows);
    }
  }
}

TEST_F(AOUnion, AColumnThatCannotBeComparedIsKeptByUnionAllAndRefusedElsewhere) {
  Make("MEMORY", "M", {{"K", aftInteger}, {"N", aftMemo}}, {{"1", "long text"}, {"2", "null"}});
  Make("MEMORY", "M2", {{"K", aftInteger}, {"N", aftMemo}}, {{"1", "long text"}});
  TVLMAOUnion all(Operand("MEMORY", "M"), Operand("MEMORY", "M2"), autUnion, false, false, nullptr);
  EXPECT_EQ(Run(all), (std::vector<std::string>{"1|long text", "1|long text", "2|null"}));
  EXPECT_EQ(ResultNames(all), "K,N");
  for (TVLMUnionType type : {autUnion, autIntersect, autExcept}) {
    for (bool distinct : {true, false}) {
      if (type == autUnion && !distinct) continue;
      SCOPED_TRACE(std::string(OperatorName(type)) + (distinct ? "" : " ALL"));
      EXPECT_EQ(ErrorOf([&] {
                  TVLMAOUnion op(Operand("MEMORY", "M"), Operand("MEMORY", "M2"), type, false,
                                 distinct, nullptr);
                }),
                "Column 'N' cannot be compared in UNION, INTERSECT or EXCEPT - Native error: "
                "30421");
    }
  }
  // Paired by name without the memo column, the same tables intersect.
  TVLMFields by;
  TVLMSelectListItem k;
  k.FieldName = "K";
  by.Append(k);
  TVLMAOUnion keyed(Operand("MEMORY", "M"), Operand("MEMORY", "M2"), autIntersect, true, true, &by);
  EXPECT_EQ(Run(keyed), (std::vector<std::string>{"1"}));
}

TEST_F(AOUnion, ConstructionErrorsNameTheirCause) {
  Make("MEMORY", "P", {{"A", aftInteger}, {"B", aftString, 8}}, {{"1", "x"}});
  Make("MEMORY", "Q", {{"X", aftInteger}, {"Y", aftString, 8}}, {{"1", "x"}});
  Make("MEMORY", "D", {{"A", aftDate}}, {{"1/2/2026"}});
  Make("MEMORY", "G", {{"A", aftBlob}}, {{"null"}});
  TVLMFields empty;
  const auto error = [&](const char* L, const char* R, TVLMUnionType Type, bool Corresponding,
                         bool Distinct, const TVLMFields* By) {
    return ErrorOf([&] {
      TVLMAOUnion op(Operand("MEMORY", L), Operand("MEMORY", R), Type, Corresponding, Distinct, By);
    });
  };
  EXPECT_EQ(error("P", "Q", autUnion, true, true, &empty),
            "Empty field list, item count = 0 - Native error: 10337");
  EXPECT_EQ(error("P", "Q", autUnion, true, true, nullptr),
            "Empty field list, item count = 0 - Native error: 10339");
  EXPECT_EQ(error("P", "Q", autIntersect, true, false, nullptr),
            "Empty field list, item count = 0 - Native error: 10339");
  EXPECT_EQ(error("D", "G", autUnion, false, false, nullptr),
            "Columns 'A' and 'A' have no common type - Native error: 30422");
}

TEST_F(AOUnion, ChildrenAreLockedAndRunLeftThenRight) {
  Make("MEMORY", "P", {{"A", aftInteger}}, {{"1"}, {"2"}});
  Make("MEMORY", "Q", {{"A", aftInteger}}, {{"2"}, {"3"}});
  auto left = std::make_unique<ao_test::TTestLeaf>("MEMORY", "P");
  auto right = std::make_unique<ao_test::TTestLeaf>("MEMORY", "Q");
  right->Journal = left->Journal;
  const auto journal = left->Journal;
  left->SetResultFields(nullptr, -1, false);
  right->SetResultFields(nullptr, -1, false);
  TVLMAOUnion op(std::move(left), std::move(right), autExcept, false, true, nullptr);
  EXPECT_EQ(*journal, (std::vector<std::string>{"lock P", "lock Q"}));
  EXPECT_EQ(Run(op), (std::vector<std::string>{"1"}));
}

}  // namespace ao_union_test
