// Query expressions parsed: golden tables of texts to tree shapes (precedence and
// associativity, ALL, CORRESPONDING [BY], parenthesised operands, INTO of a single SELECT) and
// of refused texts to their messages with line and column; the dispatcher sends SELECT and "("
// to the query expression.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SQLStatementSupport.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "engine/sql/VLMSQLUnion.h"

namespace sql_union_parse_test {

using statement_test::MessageOf;
using statement_test::TFixedOwner;

// A leaf shows its first table's name; an operator "(left OP[ ALL][ CORR[ BY a,b]] right)".
std::string Shape(const TVLMQueryExprNode& Node) {
  // A leaf is shown by the name of its first table reference; a SELECT with no table references
  // shows "?".
  if (Node.NodeType == qetSelect) {
    const TVLMSQLSelect& select = *Node.Select;
    return select.TableReferences.empty() ? "?" : select.TableReferences[0]->TableName;
  }
  // The array is indexed directly by NodeType, so its order has to follow the node-type values;
  // the leaf case has already returned above.
  static const char* kNames[] = {"SELECT", "UNION", "EXCEPT", "INTERSECT"};
  // Both operands are shaped recursively, left before right, so nesting shows as nested
  // parentheses; for example, "t union u intersect v" parsed as UNION over (u INTERSECT v) gives
  // "(t UNION (u INTERSECT v))".
  std::string s = "(" + Shape(*Node.Left) + " " + kNames[Node.NodeType];
  if (Node.All) s += " ALL";
  if (Node.Corresponding) s += " CORR";
  // The BY list appears only when the column list pointer is set; CORRESPONDING without BY leaves
  // it null, so just " CORR" is added. Names are joined by commas without quotes, so a quoted "b
  // c" reads as b c.
  if (Node.CorrespondingColumns != nullptr) {
    s += " BY ";
    for (size_t i = 0; i < Node.CorrespondingColumns->size(); ++i)
      s += (i > 0 ? "," : "") + (*Node.CorrespondingColumns)[i];
  }
  return s + " " + Shape(*Node.Right) + ")";
}

// The first command of `text` parsed as a query expression: its shape, or the error's message.
std::string Parsed(const std::string& Text) {
  TFixedOwner owner;
  TVLMLexer lexer(Text, nullptr);
  try {
    // A text with no tokens yields no command, and no statement is built for it.
    if (!lexer.GetNextCommand()) return "no command";
    // The statement is built from the lexer's current command only. Any parse error raises
    // EVLMException, which is returned as its message below, so one table can hold both shapes and
    // refusals.
    auto statement = VLMMakeStatement<TVLMSQLUnion>(&lexer, nullptr, &owner);
    return Shape(*statement->Root);
  } catch (const EVLMException& e) {
    return e.Message();
  }
}

// Chains Count SELECTs with Operator over tables t0 to t(Count-1); for example, Count 3 with
// "union" gives "select a from t0 union select a from t1 union select a from t2". Count 1 or less
// gives the single first SELECT.
std::string Selects(const std::string& Operator, int32_t Count) {
  std::string text = "select a from t0";
  for (int32_t i = 1; i < Count; ++i)
    text += " " + Operator + " select a from t" + std::to_string(i);
  return text;
}

TEST(SQLUnionParse, TreeShapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select a from t", "t"},
      {"select a from t union select a from u", "(t UNION u)"},
      {"select a from t union all select a from u", "(t UNION ALL u)"},
      {"select a from t except select a from u", "(t EXCEPT u)"},
      {"select a from t minus select a from u", "(t EXCEPT u)"},
      {"select a from t intersect all select a from u", "(t INTERSECT ALL u)"},
      // UNION, EXCEPT and MINUS to the left; INTERSECT first.
      {"select a from t union select a from u intersect select a from v",
       "(t UNION (u INTERSECT v))"},
      {"select a from t intersect select a from u union select a from v",
       "((t INTERSECT u) UNION v)"},
      {"select a from t except select a from u except select a from v", "((t EXCEPT u) EXCEPT v)"},
      {"select a from t union all select a from u minus select a from v",
       "((t UNION ALL u) EXCEPT v)"},
      {"select a from t intersect select a from u intersect select a from v",
       "((t INTERSECT u) INTERSECT v)"},
      {"select a from t except select a from u intersect select a from v union select a from w",
       "((t EXCEPT (u INTERSECT v)) UNION w)"},
      // Parenthesised operands.
      {"(select a from t) union (select a from u)", "(t UNION u)"},
      {"((select a from t))", "t"},
      {"select a from t except (select a from u except select a from v)",
       "(t EXCEPT (u EXCEPT v))"},
      {"(select a from t union select a from u) intersect select a from v",
       "((t UNION u) INTERSECT v)"},
      // A member's own clauses end at the operator.
      {"select a from t where a > 1 order by a union select b from u group by b", "(t UNION u)"},
      {"select a from t union corresponding select a, b from u", "(t UNION CORR u)"},
      {"select a from t union all corresponding by (a, \"b c\") select a from u",
       "(t UNION ALL CORR BY a,b c u)"},
      {"select a from t\nintersect corresponding by (a)\nselect a from u",
       "(t INTERSECT CORR BY a u)"},
  };
  // Each text is parsed separately and is streamed with any failure so the failing case can be
  // identified.
  for (const auto& [text, shape] : cases) EXPECT_EQ(Parsed(text), shape) << text;
  // The 201 members joined by UNION are accepted and associate to the left, so the shape opens
  // with a run of parentheses. Only its first 14 characters are compared.
  EXPECT_EQ(Parsed(Selects("union", 201)).substr(0, 14), "((((((((((((((");
}

TEST(SQLUnionParse, RefusedTextsWithTheirPositions) {
  // Positions are the line and column of the offending token; for example, "update" starts at
  // column 23 of the first case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select a from t union update t set a = 1",
       "Token 'SELECT' expected, but 'update' found at line 1, column 23 - Native error: 30194"},
      {"(insert into t values (1))",
       "Token 'SELECT' expected, but 'insert' found at line 1, column 2 - Native error: 30194"},
      {"select a from t union\n  corresponding by a select a from u",
       "Token '(' expected, but 'a' found at line 2, column 20 - Native error: 30193"},
      {"(select a from t union corresponding by (a select a from u))",
       "Token ')' expected, but 'select' found at line 1, column 44 - Native error: 30424"},
      {"select a from t union corresponding by () select a from u",
       "Field name expected, but ')' found at line 1, column 41 - Native error: 10408"},
      // A parenthesised operand must be closed where it ends (the lexer has already refused
      // parentheses that do not balance).
      {"(select a from t select a from u)",
       "Token ')' expected, but 'select' found at line 1, column 18 - Native error: 30423"},
      {"((select a from t) select a from u)",
       "Token ')' expected, but 'select' found at line 1, column 20 - Native error: 30423"},
      {"select a from t\nunion",
       "Unexpected end of SQL command found at line 2, column 1 - Native error: 30161"},
      {"select a from t union all",
       "Unexpected end of SQL command found at line 1, column 23 - Native error: 30161"},
      {"select a from t union select a from u 'x'",
       "Unexpected token 'x' found at line 1, column 39 - Native error: 30387"},
      {"(select a from t) (select a from u)",
       "Unexpected token '(' found at line 1, column 19 - Native error: 30387"},
      {std::string(201, '(') + "select a from t" + std::string(201, ')'),
       "Expression nested too deeply at line 1, column 201 - Native error: 30425"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(Parsed(text), message) << text;
  // The 202 members joined by INTERSECT are refused as nested too deeply. The reported column is
  // not fixed here, so only the message prefix and the native code are checked.
  const std::string many = Selects("intersect", 202);
  EXPECT_EQ(Parsed(many).substr(0, 47), "Expression nested too deeply at line 1, column ");
  EXPECT_NE(Parsed(many).find("Native error: 30425"), std::string::npos);
}

TEST(SQLUnionParse, IntoBelongsToASingleSelect) {
  TFixedOwner owner;
  // Each lexer must be advanced to its first command before the statement is built from it.
  const auto parsed = [&owner](TVLMLexer& Lexer) {
    Lexer.GetNextCommand();
    return VLMMakeStatement<TVLMSQLUnion>(&Lexer, nullptr, &owner);
  };
  // A single SELECT's INTO is carried onto the statement: the database and table are split at the
  // dot, and MEMORY sets the in-memory flag.
  TVLMLexer single("select a into memory db.x from t", nullptr);
  auto one = parsed(single);
  EXPECT_EQ(one->IntoTableName, "x");
  EXPECT_EQ(one->IntoDatabaseName, "db");
  EXPECT_TRUE(one->IntoInMemory);
  // Under a set operator, neither member's INTO reaches the statement, which keeps an empty table
  // name and no in-memory flag.
  TVLMLexer both("select a into x from t union select a into y from u", nullptr);
  auto two = parsed(both);
  EXPECT_EQ(two->IntoTableName, "");
  EXPECT_FALSE(two->IntoInMemory);
}

TEST(SQLUnionParse, TheDispatcherSendsSelectAndParenthesisToTheQueryExpression) {
  TFixedOwner owner;
  // The third text holds two commands split by a semicolon; the second begins with "(" and must
  // still be taken as a query expression.
  for (const std::string text :
       {"(select a from t) union (select a from u)", "select a from t minus select a from u",
        "select a from t; (select b from u) intersect corresponding by (b) select b from v"}) {
    // An empty message means parsing the whole text raised nothing.
    EXPECT_EQ(MessageOf([&] { VLMParseSQLText(text, &owner); }), "") << text;
  }
  // Because "(" is routed to the query expression, an UPDATE inside it is refused as a missing
  // SELECT at column 2, just after the parenthesis.
  EXPECT_EQ(MessageOf([&] { VLMParseSQLText("(update t set a = 1)", &owner); }),
            "Token 'SELECT' expected, but 'update' found at line 1, column 2 - Native error: "
            "30194");
}

}  // namespace sql_union_parse_test
