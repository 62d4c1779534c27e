// Where the plan puts each part of WHERE, ON and HAVING, shown as a table of plans (the
// operators of the tree with their filters, join columns and join predicates) next to the rows
// of the same statements beside SQLite's: inner, left, right and full joins and grouping. And
// the planning errors: a part no operator can evaluate (30144, in WHERE, ON and HAVING), an
// ORDER BY column that is not there (30195), an ambiguous join column (10404 / 10405).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SQLStatementSupport.h"
#include "SelectTestSupport.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/sql/VLMAOGroupBy.h"
#include "engine/sql/VLMAOJoin.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMAOTop.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMSQLSelect.h"

namespace select_placement_test {

using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;

std::string NodeText(const TVLMExprNode& Node) {
  if (const auto* field = dynamic_cast<const TVLMExprNodeField*>(&Node))
    return (field->Qualifier().empty() ? "" : field->Qualifier() + ".") + field->ColumnName();
  if (const auto* constant = dynamic_cast<const TVLMExprNodeConst*>(&Node))
    return constant->Value().GetIsNull() ? "null" : constant->Value().GetDataAsString();
  const TVLMDataOperator op = Node.Operator();
  if (op >= doEQ && op <= doLE && Node.ChildCount() == 2)
    return NodeText(Node.Child(0)) + " " + GetOperatorName(op) + " " + NodeText(Node.Child(1));
  if (op == doAND) {
    std::string text;
    for (int32_t i = 0; i < Node.ChildCount(); ++i)
      text += (i > 0 ? " and " : "") + NodeText(Node.Child(i));
    return text;
  }
  if (op == doCOUNTALL) return "COUNT(*)";
  std::string text = GetOperatorName(op) + "(";
  for (int32_t i = 0; i < Node.ChildCount(); ++i)
    text += (i > 0 ? ", " : "") + NodeText(Node.Child(i));
  return text + ")";
}

std::string ConditionText(const TVLMSQLExpression* Condition, const char* Open, const char* Close) {
  if (Condition == nullptr || Condition->Root() == nullptr) return "";
  return Open + NodeText(*Condition->Root()) + Close;
}

// The plan: a table as its name as written, a join as TYPE(left, right on columns){predicate},
// grouping as GROUP(child), TOP as TOP(child); each followed by its filter in brackets.
std::string PlanText(TVLMAO& AO) {
  std::string text;
  if (auto* join = dynamic_cast<TVLMAOJoin*>(&AO)) {
    static const char* const kTypes[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
    text = std::string(kTypes[join->JoinType()]) + "(" + PlanText(*AO.Left) + ", " +
           PlanText(*AO.Right);
    for (size_t k = 0; k < join->LeftJoinFieldNames().size(); ++k)
      text += (k == 0 ? " on " : ",") + join->LeftJoinFieldNames()[k] + "=" +
              join->RightJoinFieldNames()[k];
    text += ")" + ConditionText(join->JoinPredicate(), "{", "}");
  } else if (dynamic_cast<TVLMAOGroupBy*>(&AO) != nullptr) {
    text = "GROUP(" + PlanText(*AO.Left) + ")";
  } else if (dynamic_cast<TVLMAOSQLTopRowCount*>(&AO) != nullptr) {
    text = "TOP(" + PlanText(*AO.Left) + ")";
  } else {
    text = AO.TableName;
  }
  return text + ConditionText(AO.Filter.get(), "[", "]");
}

class SelectPlacement : public select_test::SelectTest {
 protected:
  void SetUp() override {
    OpenStore(select_test::TSelectStore::Memory);
    Owner.DatabaseName = "MEMORY";
    Make("A", {{"K", aftInteger}, {"F", aftInteger}, {"NAME", aftString, 10}},
         {{"1", "1", "pea"},
          {"2", "2", "bean"},
          {"3", "1", "kale"},
          {"null", "1", "leek"},
          {"2", "1", "beet"}});
    Make("B", {{"K", aftInteger}, {"F", aftInteger}, {"V", aftInteger}},
         {{"1", "1", "10"},
          {"2", "1", "20"},
          {"2", "2", "21"},
          {"4", "1", "40"},
          {"3", "null", "30"}});
    Make("C", {{"K", aftInteger}, {"W", aftInteger}}, {{"1", "100"}, {"2", "200"}, {"4", "400"}});
  }
  // The plan of Text as BuildAOTree makes it (not executed).
  std::string Plan(const std::string& Text) {
    TVLMLexer lexer(Text, nullptr);
    lexer.GetNextCommand();
    auto select = VLMMakeStatement<TVLMSQLSelect>(&lexer, nullptr, &Owner);
    std::unique_ptr<TVLMAO> root = select->BuildAOTree(nullptr);
    return PlanText(*root);
  }

  statement_test::TFixedOwner Owner;
};

TEST_F(SelectPlacement, EachPartWhereItsJoinAllowsIt) {
  struct Case {
    const char* Text;
    const char* Plan;
    const char* Sqlite = nullptr;  // the same join in SQLite's words, where they differ
  };
  const Case cases[] = {
      // Inner joins: single-table parts go down, equalities become join columns, the rest stays
      // at the join.
      {"select a.name from a, b where a.f = 1 and b.v > 2 and a.k = b.k and a.f < b.f",
       "INNER(a[a.f = 1], b[b.v > 2] on K=K)[a.f < b.f]"},
      {"select a.name from a join b on a.k = b.k and a.f = 1 and a.f < b.f where b.v > 2",
       "INNER(a[a.f = 1], b[b.v > 2] on K=K)[a.f < b.f]"},
      {"select a.name from a, b where a.f = 2", "CROSS(a[a.f = 2], b)"},
      {"select a.name from a join b on a.f < b.f", "CROSS(a, b)[a.f < b.f]"},
      // LEFT: ON parts of the right side into the right, the left side's into the predicate;
      // WHERE's parts of the left side into the left, the others above the join.
      {"select a.name from a left join b on a.k = b.k and a.f = 1 and b.f = 1",
       "LEFT(a, b[b.f = 1] on K=K){a.f = 1}"},
      {"select a.name from a left join b on a.k = b.k and a.f < b.f",
       "LEFT(a, b on K=K){a.f < b.f}"},
      {"select a.name from a left join b on a.k = b.k where a.f = 1 and b.f = 1",
       "LEFT(a[a.f = 1], b on K=K)[b.f = 1]"},
      {"select a.name from a left join b on a.k = b.k where a.f = b.f",
       "LEFT(a, b on K=K)[a.f = b.f]"},
      // RIGHT mirrors LEFT.
      {"select a.name from a right join b on a.k = b.k and a.f = 1 and b.f = 1 where "
       "a.k = b.v and b.v = 1",
       "RIGHT(a[a.f = 1], b[b.v = 1] on K=K){b.f = 1}[a.k = b.v]"},
      // FULL: nothing goes below the join.
      {"select a.name from a full join b on a.k = b.k and a.f = 1 and b.f = 2 where b.v = 1",
       "FULL(a, b on K=K){a.f = 1 and b.f = 2}[b.v = 1]"},
      // An inner join on the NULL-supplying side of an outer join takes no WHERE equality; one
      // above it does.
      {"select a.name from a left join (b join c on b.k = c.k) on a.k = b.k where b.f = c.w",
       "LEFT(a, INNER(b, c on K=K) on K=K)[b.f = c.w]"},
      {"select a.name from a left join b on a.k = b.k join c on c.k = b.k where c.w > 1 and "
       "a.f = 1",
       "INNER(LEFT(a[a.f = 1], b on K=K), c[c.w > 1] on K_1=K)"},
      {"select a.name from a left join b on a.k = b.k, c where c.k = b.k and a.f = c.w",
       "INNER(LEFT(a, b on K=K), c on K_1=K,F=W)"},
      // An outer join without an equality across its sides has no join column: its ON parts
      // go into the NULL-supplying side or the predicate as with one.
      {"select a.name from a left join b on a.f < b.f and b.f = 1 and a.f = 1",
       "LEFT(a, b[b.f = 1]){a.f < b.f and a.f = 1}"},
      {"select a.name from a right join b on a.f = 2 where b.v > 20",
       "RIGHT(a[a.f = 2], b[b.v > 20])"},
      {"select a.name from a full join b on a.k < b.k and b.f = 2",
       "FULL(a, b){a.k < b.k and b.f = 2}"},
      // A join without ON takes the equalities across its sides from an inner operand's ON, and
      // (inner itself) the operand's other parts over its sides as its filter.
      {"select a.name from a join (b join c on b.k = c.k and a.k = b.k and c.w > 1)",
       "INNER(a, INNER(b, c[c.w > 1] on K=K) on K=K)",
       "select a.name from a join b join c on b.k = c.k and a.k = b.k and c.w > 1"},
      {"select a.name from (a join b on a.f = b.f and b.k = c.k) join c",
       "INNER(INNER(a, b on F=F), c on K_1=K)",
       "select a.name from a join b join c on a.f = b.f and b.k = c.k"},
      {"select a.name from a join (b join c on b.k = c.k and a.f < b.f)",
       "CROSS(a, INNER(b, c on K=K))[a.f < b.f]",
       "select a.name from a join b join c on b.k = c.k and a.f < b.f"},
      {"select a.name from a left join (b join c on b.k = c.k and b.k = a.k)",
       "LEFT(a, INNER(b, c on K=K) on K=K)",
       "select a.name from a left join (select b.k as bk from b join c on b.k = c.k) x on "
       "x.bk = a.k"},
      {"select a.name from a join (b join c on b.k = c.k and a.k = b.k) on a.f = b.f",
       "INNER(a, INNER(b, c on K=K) on F=F)[a.k = b.k]",
       "select a.name from a join b join c on b.k = c.k and a.k = b.k and a.f = b.f"},
      // HAVING stays on the grouping operator; WHERE goes below it; TOP wraps a table.
      {"select a.k, count(*) from a where a.f = 1 group by a.k having count(*) > 1",
       "GROUP(a[a.f = 1])[COUNT(*) > 1]"},
      {"select a.k, count(*) from a join b on a.k = b.k group by a.k having a.k > 1",
       "GROUP(INNER(a, b on K=K))[a.k > 1]"},
      {"select top 2 a.name from a where a.f = 1", "TOP(a[a.f = 1])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Plan(c.Text), c.Plan);
    if (std::string(c.Text).find("top") != std::string::npos) continue;
    EXPECT_EQ(Joined(Sorted(Select(c.Text))),
              Joined(Sorted(Oracle.Query(c.Sqlite != nullptr ? c.Sqlite : c.Text))));
  }
}

TEST_F(SelectPlacement, PartsThatFindNoPlaceAreRefused) {
  struct Case {
    const char* Text;
    int32_t Code;
    const char* Message;
  };
  const Case cases[] = {
      {"select name from a where zz = 1", 30144, "Search condition is not applicable"},
      {"select a.name from a, b where a.k = b.k and c.w = 1", 30144,
       "Search condition is not applicable"},
      {"select a.name from a left join b on a.k = b.k and c.w = 1 join c on c.k = a.k", 30144,
       "Search condition is not applicable"},
      {"select a.name from a join b on a.k = b.k and zz = 1", 30144,
       "Search condition is not applicable"},
      {"select a.name from a full join b on a.k = b.k and zz = 1", 30144,
       "Search condition is not applicable"},
      // A nested ON part over an outer table finds a place only as the join column or the
      // filter of an enclosing inner join without ON; never across or inside an outer join.
      {"select a.name from a left join (b join c on b.k = c.k and a.f < b.f)", 30144,
       "Search condition is not applicable"},
      {"select a.name from a join (b left join c on b.k = c.k and a.k = c.k)", 30144,
       "Search condition is not applicable"},
      {"select k, count(*) from a group by k having zz > 1", 30144,
       "Search condition is not applicable"},
      {"select name from a order by zz", 30195, "Column 'zz' from ORDER BY clause not found"},
      {"select a.name from a, b where k = b.k", 10404, "Ambiguous field reference to 'k'"},
      {"select a.name from a, b where a.k = f", 10405, "Ambiguous field reference to 'f'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(CodeOf(c.Text), c.Code);
    EXPECT_EQ(statement_test::MessageOf([&] { Plan(c.Text); }),
              std::string(c.Message) + " - Native error: " + std::to_string(c.Code));
  }
}

}  // namespace select_placement_test
