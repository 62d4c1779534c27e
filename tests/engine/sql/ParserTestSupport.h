// Helpers of the parser tests: the compact nested form of a tree, parsing a text into that form,
// and the code and message of a text that does not parse.
//
// The compact form: a node is written as its operator's name and its children in parentheses,
// e.g. OR(=(a,1),AND(>(b,2),LIKE(c,'x%'))). Column references are their names (t.a with a
// qualifier), string constants are quoted, other constants are shown as the expression tests
// show values (Show), with the type name after a colon where a test asks for types. A
// comparison with the partial flag is written "=*", one with keep-null-results false "=!".
#pragma once

#include <array>
#include <memory>
#include <string>

#include "ExprTestSupport.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/sql/VLMExprNodeAggregated.h"
#include "engine/sql/VLMExprNodeComparison.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMExprNodeSubQuery.h"
#include "engine/sql/VLMExprParser.h"

namespace parser_test {

// The operators' names in the order of TVLMDataOperator.
inline constexpr std::array<const char*, DataOperatorCount> kOperatorNames = {"?",
                                                                              "=",
                                                                              "<>",
                                                                              ">",
                                                                              "<",
                                                                              ">=",
                                                                              "<=",
                                                                              "NOT",
                                                                              "AND",
                                                                              "OR",
                                                                              "IN",
                                                                              "NOTIN",
                                                                              "BETWEEN",
                                                                              "NOTBETWEEN",
                                                                              "LIKE",
                                                                              "NOTLIKE",
                                                                              "ISNULLFN",
                                                                              "ISNULL",
                                                                              "ISNOTNULL",
                                                                              "TRUE",
                                                                              "FALSE",
                                                                              "ADD",
                                                                              "SUB",
                                                                              "MUL",
                                                                              "DIV",
                                                                              "CONCAT",
                                                                              "UPPER",
                                                                              "LOWER",
                                                                              "TRIM",
                                                                              "LTRIM",
                                                                              "RTRIM",
                                                                              "LENGTH",
                                                                              "POS",
                                                                              "SUBSTRING",
                                                                              "SUM",
                                                                              "AVG",
                                                                              "MIN",
                                                                              "MAX",
                                                                              "COUNT",
                                                                              "COUNT(*)",
                                                                              "SYSDATE",
                                                                              "CURRENT_DATE",
                                                                              "CURRENT_TIME",
                                                                              "TODATE",
                                                                              "TOSTRING",
                                                                              "YEAR",
                                                                              "QUARTER",
                                                                              "MONTH",
                                                                              "DAY",
                                                                              "WEEKDAY",
                                                                              "DAYOFWEEK",
                                                                              "DAYNAME",
                                                                              "MONTHNAME",
                                                                              "HOUR",
                                                                              "MINUTE",
                                                                              "SECOND",
                                                                              "MSECOND",
                                                                              "CAST",
                                                                              "LASTAUTOINC",
                                                                              "TOBLOB"};

// Renders a constant leaf. A non-null text constant is wrapped in single quotes, so a varchar
// holding x shows as 'x'. Everything else takes expr_test::Show's form unquoted, so a null text
// constant shows as NULL. With withTypes the base type name from BftToStr follows a colon.
inline std::string ShowConst(TVLMExprNodeConst& node, bool withTypes) {
  TVLMVariant& v = node.Value();
  std::string shown;
  // Blob values are excluded so they keep Show's blob:<hex> form without quotes.
  if (!v.GetIsNull() && v.IsStringDataType() && !v.IsBlobDataType())
    shown = "'" + expr_test::Show(v) + "'";
  else
    shown = expr_test::Show(v);
  if (withTypes) shown += ":" + BftToStr(v.DataType);
  return shown;
}

// Builds the compact form bottom-up. Children are rendered first, comma-joined, and the dynamic
// class of the node then picks the form. The checks run in a fixed order: constant, field,
// sub-query, system, BLOB function, and finally the generic operator form. The earlier kinds
// return before the operator name is looked up.
inline std::string Tree(TVLMExprNode& node, bool withTypes = false) {
  std::string children;
  // The children's text is built for every node, even for the leaf, system and BLOB kinds whose
  // forms below discard it.
  for (int32_t i = 0; i < node.ChildCount(); ++i)
    children += (i > 0 ? "," : "") + Tree(node.Child(i), withTypes);
  // A constant is a leaf. Its text comes from ShowConst alone.
  if (auto* c = dynamic_cast<TVLMExprNodeConst*>(&node)) return ShowConst(*c, withTypes);
  // A column prints as its name, or as qualifier.name when a qualifier is set, e.g. t.a.
  if (auto* f = dynamic_cast<TVLMExprNodeField*>(&node))
    return f->Qualifier().empty() ? f->ColumnName() : f->Qualifier() + "." + f->ColumnName();
  // A sub-query is printed by its own SQL text in braces rather than by its operator name.
  if (auto* s = dynamic_cast<TVLMExprNodeSubQuery*>(&node)) {
    // The IN class is tested before EXISTS. Any other sub-query class is written SUBQUERY.
    std::string kind = dynamic_cast<TVLMExprNodeSubQueryIN*>(&node)       ? "IN"
                       : dynamic_cast<TVLMExprNodeSubQueryExists*>(&node) ? "EXISTS"
                                                                          : "SUBQUERY";
    // The not flag prefixes the kind, giving NOTIN or NOTEXISTS.
    if (s->NotFlag()) kind = "NOT" + kind;
    // Children, such as the operand left of an IN, follow in parentheses only when there are any,
    // e.g. IN{select a from t}(x).
    return kind + "{" + s->SQLText() + "}" + (children.empty() ? "" : "(" + children + ")");
  }
  // The system node prints its table and column, with MEMORY before the table when InMemory is
  // set, e.g. LASTAUTOINC(MEMORY t,id).
  if (auto* sys = dynamic_cast<TVLMExprNodeSystem*>(&node))
    return std::string("LASTAUTOINC(") + (sys->InMemory() ? "MEMORY " : "") + sys->TableName() +
           "," + sys->ColumnName() + ")";
  // A BLOB function node is evaluated here, and its result is shown in Show's blob:<hex> form
  // instead of its children.
  if (auto* b = dynamic_cast<TVLMExprNodeBLOBFunction*>(&node))
    return "TOBLOB(" + expr_test::Show(b->GetDataValue()) + ")";
  // Indexes by the operator's numeric value. This is correct only while kOperatorNames stays in
  // TVLMDataOperator order.
  std::string name = kOperatorNames[node.Operator()];
  // The suffixes are appended in this order. A partial comparison that also drops null results
  // therefore reads =*!.
  if (auto* cmp = dynamic_cast<TVLMExprNodeComparison*>(&node)) {
    if (cmp->PartialCompare()) name += "*";
    if (!cmp->KeepNullResults()) name += "!";
  }
  // DISTINCT is appended to the name, e.g. SUM DISTINCT(a).
  if (auto* agg = dynamic_cast<TVLMExprNodeAggregated*>(&node)) {
    if (agg->Distinct()) name += " DISTINCT";
    // COUNT(*) already carries its parentheses, so it returns with no child list.
    if (node.Operator() == doCOUNTALL) return name;
  }
  // A cast writes its target as a SQL type name after a colon, then its operand in parentheses.
  if (auto* cast = dynamic_cast<TVLMExprNodeCast*>(&node))
    name += ":" + GetFieldTypeSQLName(cast->GetDataType());
  return name + "(" + children + ")";
}

// The tree of a whole condition text (no cursor: columns stay unbound).
inline std::string ConditionTree(const std::string& text, bool partial = false,
                                 const TVLMSQLParams* params = nullptr, bool withTypes = false) {
  // No cursor is passed, so field nodes stay unbound and print by name. params may be null when
  // the text has no parameters.
  auto root = VLMParseConditionText(text, params, nullptr, false, partial);
  // Fails with an unhandled exception when the text does not parse; ConditionError covers that
  // case.
  return Tree(*root, withTypes);
}
inline std::string ValueTree(const std::string& text, const TVLMSQLParams* params = nullptr,
                             bool withTypes = false) {
  // Parses a single value expression the same way, with no cursor.
  auto root = VLMParseValueText(text, params, nullptr);
  return Tree(*root, withTypes);
}

// The message of the engine error a call raises (it ends with the code); "ok" when it returns;
// "other: " and the class-library message of another exception.
template <class F>
std::string ErrorOf(F&& action) {
  // Unlike expr_test::Outcome, this keeps the engine's full message rather than only its code.
  try {
    // An exception of any other type is not caught here and leaves the test.
    action();
  } catch (const EVLMException& e) {
    // The engine error is caught first, so it reports its own message without the other: prefix.
    return e.Message();
  } catch (const Exception& e) {
    return "other: " + e.Message();
  }
  // Reached only when action returned normally.
  return "ok";
}

inline std::string ConditionError(const std::string& text) {
  // The parsed tree is discarded; only the error raised, if any, matters. Parameters and partial
  // comparison are both off.
  return ErrorOf([&] { VLMParseConditionText(text, nullptr, nullptr, false, false); });
}
inline std::string ValueError(const std::string& text) {
  // The same for a value expression.
  return ErrorOf([&] { VLMParseValueText(text, nullptr, nullptr); });
}

}  // namespace parser_test
