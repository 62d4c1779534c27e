// The sub-query nodes over MEMORY tables and a database file, their SELECT run by a small test
// processor installed as the query component's (as the SQL processor installs its own). The
// processor understands "SELECT column FROM table ..." (the rest ignored): a cursor on the table
// showing the column. It counts the processors made, freed and run, keeps the parameters each
// run was handed, and fails the next FailRuns runs with 99001.
//
// Shown here: a sub-query runs once per node, however often the node is evaluated; the scalar
// form over 0, 1 and 2 rows; IN and NOT IN with NULL on either side (the search is the query's
// Locate, so a NULL operand finds a NULL row); EXISTS and NOT EXISTS; outer parameters reach the
// sub-query; a first run that fails raises its error again on every later evaluation without
// running again; IN sub-queries inside a dataset filter run in the table's own database and are
// evaluated again on every navigation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMQuery.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeSubQuery.h"
#include "engine/sql/VLMExprParser.h"
#include "engine/sql/VLMSQLExpression.h"
#include "tests/engine/access/TableTestSupport.h"

namespace subquery_test {

class TSubQueryProcessor : public TVLMSQLProcessor {
 public:
  static inline int32_t Made = 0;
  static inline int32_t Freed = 0;
  static inline int32_t Runs = 0;
  static inline int32_t FailRuns = 0;
  // "NAME=value" (or "NAME=null") of every parameter of the last run.
  static inline std::vector<std::string> SeenParams;

  explicit TSubQueryProcessor(TVLMQuery& Query) : TVLMSQLProcessor(&Query), FQuery(Query) {
    ++Made;
  }
  ~TSubQueryProcessor() override { ++Freed; }

  TVLMCursor* OpenQuery() override {
    ++Runs;
    FResult.reset();
    SeenParams.clear();
    for (int32_t i = 0; i < Params().GetCount(); ++i) {
      const TVLMSQLParam& p = *Params().GetValue(i);
      SeenParams.push_back(p.Name + "=" + (p.GetIsNull() ? "null" : p.GetDataAsString()));
    }
    if (FailRuns > 0) {
      --FailRuns;
      throw EVLMException(99001, "test processor: the run fails");
    }
    TVLMLexer lexer(GetSQL(), &Params());
    if (!lexer.GetNextCommand()) throw EVLMException(99002, "test processor: no command");
    const std::vector<TToken> tokens = lexer.Tokens();
    if (tokens.size() < 4 || UpperCase(tokens[0].Text) != "SELECT")
      throw EVLMException(99002, "test processor: unknown command");
    auto cursor = std::make_unique<TVLMLocalCursor>();
    TVLMCursorOpenParams params;
    params.Session = FQuery.GetDBHandle();
    params.TableName = tokens[3].Text;
    params.InMemory = FQuery.InMemory();
    cursor->SetOpenParams(std::move(params));
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    cursor->ApplyProjection({tokens[1].Text}, {""});
    FResult = std::move(cursor);
    ReadOnly = true;
    return FResult.get();
  }

  static std::unique_ptr<TVLMSQLProcessor> Make(TVLMQuery& Query) {
    return std::make_unique<TSubQueryProcessor>(Query);
  }

 private:
  TVLMQuery& FQuery;
  std::unique_ptr<TVLMLocalCursor> FResult;
};

using table_test::FieldSpec;
using table_test::Row;

const table_test::Store kSubQueryStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"PlainFile", "Garden", TVLMEngineKind::Disk, false},
};

// PLANT (ID, NAME, HEIGHT): 1 Bean 10, 2 Pea 20, 3 Leek NULL, 4 Kale 40. NONE has no rows, ONE
// the row 7, TWO the rows 5 and 6, HOLES the rows 1 and NULL.
class SubQueryNodes : public table_test::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    VLMRegisterSQLExpressions();
    VLMSetSQLProcessorFactory(&TSubQueryProcessor::Make);
    TSubQueryProcessor::Made = TSubQueryProcessor::Freed = TSubQueryProcessor::Runs = 0;
    TSubQueryProcessor::FailRuns = 0;
    MakeTable("PLANT", {{"ID", aftInteger}, {"NAME", aftString, 20}, {"HEIGHT", aftInteger}}, {},
              {{1, "Bean", 10}, {2, "Pea", 20}, {3, "Leek", Variant()}, {4, "Kale", 40}});
    MakeTable("NONE", {{"ID", aftInteger}}, {}, {});
    MakeTable("ONE", {{"ID", aftInteger}}, {}, {{7}});
    MakeTable("TWO", {{"ID", aftInteger}}, {}, {{5}, {6}});
    MakeTable("HOLES", {{"ID", aftInteger}}, {}, {{1}, {Variant()}});
  }
  void TearDown() override {
    FNodes.clear();
    EXPECT_EQ(TSubQueryProcessor::Made, TSubQueryProcessor::Freed) << "a query was left behind";
    TableTest::TearDown();
    VLMSetSQLProcessorFactory(nullptr);
  }

  // `text` parsed as a statement parses its conditions: the store's database, the parameters.
  TVLMExprNode& Parse(const std::string& text, bool value = false) {
    TVLMLexer lexer(text, &FParams);
    EXPECT_TRUE(lexer.GetNextCommand());
    TVLMExprParser parser(lexer);
    parser.Params = &FParams;
    parser.DatabaseName = GetParam().DatabaseName;
    parser.InMemory = !IsDisk();
    FNodes.push_back(value ? parser.ParseValueExpressionHere() : parser.ParseSearchConditionHere());
    EXPECT_NE(FNodes.back(), nullptr) << text;
    return *FNodes.back();
  }
  // The node's value as text ("null", "true", "7"), or "E<code>" for the error it raised.
  static std::string Evaluate(TVLMExprNode& node) {
    try {
      const TVLMVariant& value = node.GetDataValue();
      if (value.GetIsNull()) return "null";
      if (value.DataType == bftLogical) return value.GetDataAsBoolean() ? "true" : "false";
      return value.GetDataAsString();
    } catch (const EVLMException& e) {
      return "E" + std::to_string(e.NativeError);
    }
  }

  TVLMSQLParams FParams;
  std::vector<std::unique_ptr<TVLMExprNode>> FNodes;
};

// Each form over its rows, evaluated three times: the answers hold and the SELECT ran once. A
// scalar or EXISTS node has let go of its query after the run; an IN node keeps it open.
TEST_P(SubQueryNodes, EachFormAnswersFromOneRun) {
  struct TCase {
    std::string Text;
    bool Value;
    std::string Expected;
    bool KeepsQuery;
  };
  const std::vector<TCase> cases = {
      {"(SELECT ID FROM ONE)", true, "7", false},
      {"(SELECT ID FROM NONE)", true, "E10848", false},
      {"(SELECT ID FROM TWO)", true, "E10849", false},
      {"(SELECT HEIGHT FROM PLANT)", true, "E10849", false},
      // IN and NOT IN over a result without NULL.
      {"2 IN (SELECT ID FROM PLANT)", false, "true", true},
      {"9 IN (SELECT ID FROM PLANT)", false, "false", true},
      {"2 NOT IN (SELECT ID FROM PLANT)", false, "false", true},
      {"9 NOT IN (SELECT ID FROM PLANT)", false, "true", true},
      {"'Pea' IN (SELECT NAME FROM PLANT)", false, "true", true},
      {"'pea' IN (SELECT NAME FROM PLANT)", false, "false", true},  // case-sensitive
      {"9 IN (SELECT ID FROM NONE)", false, "false", true},
      {"9 NOT IN (SELECT ID FROM NONE)", false, "true", true},
      // NULL in the result: found only by NULL; a value not there is NOT IN.
      {"1 IN (SELECT ID FROM HOLES)", false, "true", true},
      {"5 IN (SELECT ID FROM HOLES)", false, "false", true},
      {"5 NOT IN (SELECT ID FROM HOLES)", false, "true", true},
      // A NULL operand searches for NULL.
      {"NULL IN (SELECT HEIGHT FROM PLANT)", false, "true", true},
      {"NULL NOT IN (SELECT HEIGHT FROM PLANT)", false, "false", true},
      {"NULL IN (SELECT ID FROM PLANT)", false, "false", true},
      {"NULL NOT IN (SELECT ID FROM PLANT)", false, "true", true},
      {"NULL IN (SELECT ID FROM NONE)", false, "false", true},
      // EXISTS and NOT EXISTS.
      {"EXISTS (SELECT ID FROM PLANT)", false, "true", false},
      {"EXISTS (SELECT ID FROM NONE)", false, "false", false},
      {"NOT EXISTS (SELECT ID FROM PLANT)", false, "false", false},
      {"NOT EXISTS (SELECT ID FROM NONE)", false, "true", false},
      // Inside a larger condition.
      {"7 = (SELECT ID FROM ONE) AND 3 IN (SELECT ID FROM PLANT)", false, "true", true},
      {"(SELECT ID FROM ONE) + 1", true, "8", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TSubQueryProcessor::Runs = 0;
    TVLMExprNode& node = Parse(c.Text, c.Value);
    EXPECT_EQ(TSubQueryProcessor::Runs, 0) << "parsing runs nothing";
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Evaluate(node), c.Expected) << "pass " << pass;
    EXPECT_EQ(TSubQueryProcessor::Runs, 1 + (c.Text.find(" AND ") != std::string::npos));
    const auto* sub = dynamic_cast<TVLMExprNodeSubQuery*>(&node);
    if (sub == nullptr && node.ChildCount() > 0)
      sub = dynamic_cast<TVLMExprNodeSubQuery*>(&node.Child(node.ChildCount() - 1));
    if (sub != nullptr) {
      EXPECT_TRUE(sub->Executed());
      EXPECT_EQ(sub->Query() != nullptr, c.KeepsQuery);
      EXPECT_EQ(sub->Failed(), c.Expected[0] == 'E');
    }
  }
}

// The sub-query's parameters take the outer values of their names (the lexer has made sure that
// the outer list holds every name).
TEST_P(SubQueryNodes, OuterParametersReachTheSubQuery) {
  TVLMSQLParam* low = FParams.AddCreated();
  low->Name = "LOW";
  low->SetDataAsSignedInt32(15);
  TVLMSQLParam* gone = FParams.AddCreated();
  gone->Name = "GONE";
  TVLMExprNode& node = Parse("EXISTS (SELECT ID FROM PLANT WHERE HEIGHT > :low AND NAME <> :Gone)");
  EXPECT_EQ(Evaluate(node), "true");
  EXPECT_EQ(TSubQueryProcessor::SeenParams, (std::vector<std::string>{"low=15", "Gone=null"}));
}

// A first run that fails keeps its error: every later evaluation raises it again, without
// running the SELECT again and without touching a query (an IN node used to search the query it
// had freed; the others answered NULL from the failed run).
TEST_P(SubQueryNodes, AFailedFirstRunRaisesOnEveryLaterEvaluation) {
  const std::vector<std::string> texts = {
      "(SELECT ID FROM ONE)",
      "2 IN (SELECT ID FROM PLANT)",
      "2 NOT IN (SELECT ID FROM PLANT)",
      "EXISTS (SELECT ID FROM PLANT)",
      "NOT EXISTS (SELECT ID FROM PLANT)",
      "2 IN (SELECT ID FROM MISSING)",  // fails in the engine: no such table
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TSubQueryProcessor::Runs = 0;
    const bool engineFails = text.find("MISSING") != std::string::npos;
    TSubQueryProcessor::FailRuns = engineFails ? 0 : 1;
    TVLMExprNode& node = Parse(text, text[0] == '(');
    const std::string first = Evaluate(node);
    if (!engineFails) {
      EXPECT_EQ(first, "E99001");
    }
    EXPECT_EQ(first[0], 'E');
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Evaluate(node), first) << "pass " << pass;
    EXPECT_EQ(TSubQueryProcessor::Runs, 1);
    const auto* sub = dynamic_cast<TVLMExprNodeSubQuery*>(&node);
    if (sub == nullptr) sub = dynamic_cast<TVLMExprNodeSubQuery*>(&node.Child(0));
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->Executed());
    EXPECT_TRUE(sub->Failed());
    EXPECT_EQ(sub->Query(), nullptr);
  }
  EXPECT_EQ(TSubQueryProcessor::Made, TSubQueryProcessor::Freed);
}

// An IN node without its operand raises 10850 on every evaluation, after running its SELECT
// once.
TEST_P(SubQueryNodes, AnINNodeWithoutOperandRaises10850) {
  TVLMExprNodeSubQueryIN node("SELECT ID FROM PLANT", nullptr, !IsDisk(), GetParam().DatabaseName,
                              "", false, nullptr);
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(Evaluate(node), "E10850");
  EXPECT_EQ(TSubQueryProcessor::Runs, 1);
  EXPECT_FALSE(node.Failed());
}

// An IN node searches its query once for each operand value (type and value): a value met
// again is answered as it was the first time, also NULL and a value that is not there.
TEST_P(SubQueryNodes, AnINNodeSearchesEachOperandValueOnce) {
  auto operand = std::make_unique<TVLMExprNodeConst>();
  TVLMExprNodeConst& key = *operand;
  TVLMExprNodeSubQueryIN node("SELECT HEIGHT FROM PLANT", nullptr, !IsDisk(),
                              GetParam().DatabaseName, "", false, std::move(operand));
  struct TStep {
    const char* Value;  // nullptr: NULL
    const char* Found;
  };
  const TStep steps[] = {{"20", "true"}, {"30", "false"}, {"20", "true"}, {nullptr, "true"},
                         {"30", "false"}, {nullptr, "true"}, {"40", "true"}, {"20", "true"}};
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Value != nullptr ? step.Value : "NULL");
    if (step.Value == nullptr)
      key.Value().SetNull(bftSignedInt32);
    else
      key.Value().SetDataAsSignedInt32(std::stoi(step.Value));
    EXPECT_EQ(Evaluate(node), step.Found);
  }
  EXPECT_EQ(node.Searches(), 4);
  EXPECT_EQ(TSubQueryProcessor::Runs, 1);
}

// The IDs of a table component's records from First to Eof.
std::string FilteredIDs(TVLMTable& table) {
  std::string ids;
  table.First();
  while (!table.Eof()) {
    ids += (ids.empty() ? "" : " ") + table.FieldByName("ID")->AsString();
    table.Next();
  }
  return ids;
}

// A filter's IN sub-query runs in the table's database (the filter names none), once for the
// filter, and answers again on every navigation; NOT IN and a NULL column alike.
TEST_P(SubQueryNodes, AnINSubQueryInADatasetFilterAnswersOnEveryNavigation) {
  struct TCase {
    std::string Filter;
    std::string IDs;
  };
  const std::vector<TCase> cases = {
      {"ID IN (SELECT ID FROM TWO) OR ID IN (SELECT ID FROM HOLES)", "1"},
      {"ID NOT IN (SELECT ID FROM HOLES)", "2 3 4"},
      {"HEIGHT IN (SELECT ID FROM HOLES)", "3"},  // the NULL height finds the NULL row
      {"HEIGHT NOT IN (SELECT HEIGHT FROM PLANT WHERE ID > 1)", ""},
      {"EXISTS (SELECT ID FROM ONE) AND ID > (SELECT ID FROM ONE) - 5", "3 4"},
  };
  TVLMTable& table = NewTable("PLANT");
  table.Open();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    TSubQueryProcessor::Runs = 0;
    table.SetFiltered(false);
    table.SetFilterText(c.Filter);
    table.SetFiltered(true);
    const int32_t runs = TSubQueryProcessor::Runs;
    EXPECT_GE(runs, 1);
    EXPECT_EQ(FilteredIDs(table), c.IDs);
    EXPECT_EQ(FilteredIDs(table), c.IDs) << "navigating again";
    table.Last();
    table.Prior();
    EXPECT_EQ(TSubQueryProcessor::Runs, runs) << "a navigation ran a sub-query again";
  }
  table.SetFiltered(false);
  EXPECT_EQ(FilteredIDs(table), "1 2 3 4");
}

// A filter whose sub-query fails raises its error on the first navigation and again on every
// later one, the SELECT run once.
TEST_P(SubQueryNodes, AFailingSubQueryInAFilterRaisesOnEveryNavigation) {
  for (const std::string filter : {"ID IN (SELECT ID FROM MISSING)", "ID > (SELECT ID FROM TWO)"}) {
    SCOPED_TRACE(filter);
    TVLMTable& table = NewTable("PLANT");
    table.SetFilterText(filter);
    TSubQueryProcessor::Runs = 0;
    int32_t raised = 0;
    int32_t code = 0;
    auto attempt = [&](const std::function<void()>& move) {
      try {
        move();
      } catch (const EVLMException& e) {
        ++raised;
        if (code == 0) code = e.NativeError;
        EXPECT_EQ(code, e.NativeError) << e.Message();
      }
    };
    attempt([&] {
      table.Open();
      table.SetFiltered(true);
    });
    attempt([&] { table.First(); });
    attempt([&] { table.Next(); });
    attempt([&] { table.Last(); });
    EXPECT_GE(raised, 3);
    if (filter.find("TWO") != std::string::npos) {
      EXPECT_EQ(code, 10849);
    }
    EXPECT_EQ(TSubQueryProcessor::Runs, 1);
    table.Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SubQueryNodes, ::testing::ValuesIn(kSubQueryStores),
                         table_test::StoreName);

}  // namespace subquery_test
