// The expression grammar as a golden table: texts and the trees they parse into, in the compact
// nested form of ParserTestSupport.h.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ParserTestSupport.h"

using parser_test::ConditionTree;
using parser_test::ValueTree;

namespace {

struct TTreeCase {
  std::string Text;
  std::string Tree;
};

void CheckConditions(const std::vector<TTreeCase>& cases, bool partial = false) {
  for (const TTreeCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ConditionTree(c.Text, partial), c.Tree);
  }
}

void CheckValues(const std::vector<TTreeCase>& cases) {
  for (const TTreeCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ValueTree(c.Text), c.Tree);
  }
}

TEST(ParserTrees, LogicalOperatorsAndTheirPrecedence) {
  CheckConditions({
      // OR nests to the left as binary nodes; AND is one n-ary node.
      {"a = 1 OR b = 2 OR c = 3", "OR(OR(=(a,1),=(b,2)),=(c,3))"},
      {"a = 1 AND b = 2 AND c = 3", "AND(=(a,1),=(b,2),=(c,3))"},
      // NOT binds tighter than AND, AND tighter than OR.
      {"a = 1 OR b = 2 AND c = 3", "OR(=(a,1),AND(=(b,2),=(c,3)))"},
      {"a = 1 AND b = 2 OR c = 3", "OR(AND(=(a,1),=(b,2)),=(c,3))"},
      {"NOT a = 1 AND b = 2", "AND(NOT(=(a,1)),=(b,2))"},
      {"NOT (a = 1 OR b = 2)", "NOT(OR(=(a,1),=(b,2)))"},
      {"(a = 1 OR b = 2) AND c = 3", "AND(OR(=(a,1),=(b,2)),=(c,3))"},
      {"((a = 1))", "=(a,1)"},
      // Keywords in any case.
      {"a = 1 or not b = 2 and c = 3", "OR(=(a,1),AND(NOT(=(b,2)),=(c,3)))"},
      // IS [NOT] TRUE, FALSE, UNKNOWN.
      {"a = 1 IS TRUE", "=(a,1)"},
      {"a = 1 IS NOT FALSE", "=(a,1)"},
      {"a = 1 IS FALSE", "NOT(=(a,1))"},
      {"a = 1 IS NOT TRUE", "NOT(=(a,1))"},
      {"a = 1 IS UNKNOWN", "ISNULL(=(a,1))"},
      {"(a = 1) IS NOT UNKNOWN", "ISNOTNULL(=(a,1))"},
      {"TRUE", "TRUE"},
      {"NOT FALSE", "NOT(FALSE)"},
      {"flag = TRUE", "=(flag,TRUE)"},
  });
}

TEST(ParserTrees, Predicates) {
  CheckConditions({
      {"a <> 1", "<>(a,1)"},
      {"a < 1 AND a > 1 AND a <= 1 AND a >= 1", "AND(<(a,1),>(a,1),<=(a,1),>=(a,1))"},
      {"name LIKE 'B%'", "LIKE(name,'B%')"},
      {"name NOT LIKE '_x'", "NOTLIKE(name,'_x')"},
      {"a IS NULL", "ISNULL(a)"},
      {"a IS NOT NULL", "ISNOTNULL(a)"},
      {"a BETWEEN 1 AND 5", "BETWEEN(a,1,5)"},
      {"a NOT BETWEEN 1 AND 5 AND b = 2", "AND(NOTBETWEEN(a,1,5),=(b,2))"},
      {"a IN (1, 2, 3)", "IN(a,1,2,3)"},
      {"a NOT IN ('x')", "NOTIN(a,'x')"},
      {"a IN (NULL, 1)", "IN(a,NULL,1)"},
      {"a = NULL", "=(a,NULL)"},
      {"NULL = a", "=(NULL,a)"},
      {"ISNULL(a)", "ISNULLFN(a)"},
      {"0 = ISNULL(a, 0)", "=(0,ISNULLFN(a,0))"},
  });
}

TEST(ParserTrees, ArithmeticAndConcatenation) {
  CheckConditions({
      {"a - b * c = 1", "=(ADD(a,MUL(SUB(b),c)),1)"},
      {"a + b + c = 1", "=(ADD(a,b,c),1)"},
      {"a * b / c = 1", "=(DIV(MUL(a,b),c),1)"},
      {"-a = +1", "=(SUB(a),1)"},
      {"a = (1 + 2) * 3", "=(a,MUL(ADD(1,2),3))"},
      {"x = LENGTH(s) + 1", "=(x,ADD(LENGTH(s),1))"},
      // "||" and "+" both join strings; "+" of two columns is an addition whatever their types.
      {"x = 'x' || 'y'", "=(x,CONCAT('x','y'))"},
      {"x = 'x' + 'y'", "=(x,CONCAT('x','y'))"},
      {"x = a + b", "=(x,ADD(a,b))"},
      {"x = a + b || c", "=(x,CONCAT(a,b,c))"},
      {"x = UPPER(s) + 1", "=(x,CONCAT(UPPER(s),1))"},
      {"x = 'n: ' || TOSTRING(d, 'YYYY')", "=(x,CONCAT('n: ',TOSTRING(d)))"},
  });
}

TEST(ParserTrees, NamesAgainstReservedWords) {
  CheckConditions({
      {"t.a = s.b", "=(t.a,s.b)"},
      {"[first name] = 'Ann'", "=(first name,'Ann')"},
      {"[select] = 1", "=(select,1)"},
      {"[a]]b] = 1", "=(a]b,1)"},
      {"[t 1].[c 2] = 1", "=(t 1.c 2,1)"},
      // A reserved word may qualify a column but never be one.
      {"memory.a = 1", "=(memory.a,1)"},
      // A double-quoted text is a string literal, not a name.
      {"name = \"Ann\"", "=(name,'Ann')"},
      // "?" reaching the grammar is a word like any other.
      {"a = ?", "=(a,?)"},
      {"plant_id = 12", "=(plant_id,12)"},
  });
  EXPECT_EQ(parser_test::ConditionError("select = 1"),
            "Boolean expression expected, but 'select' found at line 1, column 1 - Native error: "
            "30066");
}

TEST(ParserTrees, LiteralsAndParameters) {
  TVLMSQLParams params;
  auto add = [&](const std::string& name) {
    TVLMSQLParam* p = params.AddCreated();
    p->Name = name;
    return p;
  };
  add("n")->SetDataAsSignedInt32(7);
  add("s")->SetDataAsString("Ann");
  add("p 1")->SetDataAsDouble(2.5);
  add("flag")->SetDataAsBoolean(true);
  TVLMSQLParam* day = add("day");
  day->Clear(bftDate);
  day->SetDataAsVLMDate(738000);
  TVLMSQLParam* none = add("none");
  none->Clear(bftVarchar);
  const std::vector<TTreeCase> cases = {
      {"a = 1", "=(a,1:SIGNEDINT64)"},       {"a = 1.5", "=(a,1.5:FLOAT)"},
      {"a = 2E3", "=(a,2000:FLOAT)"},        {"a = 'It''s'", "=(a,'It's':STRING)"},
      {"a = :n", "=(a,7:SIGNEDINT32)"},      {"a = :s", "=(a,'Ann':STRING)"},
      {"a = :\"p 1\"", "=(a,2.5:FLOAT)"},    {"a = :[p 1]", "=(a,2.5:FLOAT)"},
      {"a = :none", "=(a,NULL:STRING)"},     {":flag", "TRUE:LOGICAL"},
      {"d = :day", "=(d,date:738000:DATE)"}, {"a = NULL", "=(a,NULL:SIGNEDINT32)"},
  };
  for (const TTreeCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string tree = ConditionTree(c.Text, false, &params, true);
    // Column references have no type before they are bound.
    EXPECT_EQ(tree, c.Tree);
  }
}

TEST(ParserTrees, PartialCompareTakesTheTrailingStar) {
  CheckConditions(
      {
          {"name = 'Ann*'", "=*(name,'Ann')"},
          {"'Ann*' = name", "=*('Ann',name)"},
          {"name = 'A*b'", "=(name,'A*b')"},
          {"name = '*'", "=*(name,'')"},
          {"name LIKE 'A*'", "LIKE(name,'A*')"},
          {"n = 5", "=(n,5)"},
      },
      true);
  // Without partial comparison the star is an ordinary character.
  CheckConditions({{"name = 'Ann*'", "=(name,'Ann*')"}});
}

// A whole condition of the form "column op column-or-number" is read without trying the
// grammar's alternatives. Put in parentheses, the same comparison goes the whole way through
// the rules: both readings must give the same tree, types, flags and errors, also when tokens
// follow that continue the condition or the operand (then the rules read it all).
TEST(ParserTrees, PlainComparisonsReadAsTheGrammarReadsThem) {
  TVLMSQLParams params;
  auto add = [&](const std::string& name) {
    TVLMSQLParam* p = params.AddCreated();
    p->Name = name;
    return p;
  };
  add("i")->SetDataAsSignedInt32(7);
  add("f")->SetDataAsDouble(2.5);
  add("s")->SetDataAsString("Ann*");
  add("flag")->SetDataAsBoolean(true);
  add("none")->Clear(bftSignedInt32);
  TVLMSQLParam* day = add("day");
  day->Clear(bftDate);
  day->SetDataAsVLMDate(738000);
  // The tree with every comparison's case and partial flags.
  std::function<std::string(TVLMExprNode&)> flags = [&](TVLMExprNode& node) {
    std::string shown;
    if (dynamic_cast<TVLMExprNodeComparison*>(&node) != nullptr)
      shown += std::string(node.CaseInsensitive() ? "c" : "-") +
               (node.PartialCompare() ? "p" : "-");
    for (int32_t i = 0; i < node.ChildCount(); ++i) shown += flags(node.Child(i));
    return shown;
  };
  // The tree with its types and flags, or the error's message.
  auto read = [&](const std::string& text, bool caseInsensitive, bool partial) -> std::string {
    try {
      auto root = VLMParseConditionText(text, &params, nullptr, caseInsensitive, partial);
      return parser_test::Tree(*root, true) + " " + flags(*root);
    } catch (const EVLMException& e) {
      return e.Message();
    }
  };
  struct TCase {
    std::string Text;
    std::string Tree;  // without flags, case-sensitive and without partial comparison
  };
  const std::vector<TCase> cases = {
      // Read at once.
      {"a = 1", "=(a,1:SIGNEDINT64)"},
      {"t.a <> 2.5", "<>(t.a,2.5:FLOAT)"},
      {"a < :i", "<(a,7:SIGNEDINT32)"},
      {"[my col] >= :f", ">=(my col,2.5:FLOAT)"},
      {"a <= b", "<=(a,b)"},
      {"t.a > u.[b c]", ">(t.a,u.b c)"},
      {"? = 1", "=(?,1:SIGNEDINT64)"},
      // Through the rules: other operands, or tokens that carry the condition on.
      {"a = :none", "=(a,NULL:SIGNEDINT32)"},
      {"a = :s", "=(a,'Ann*':STRING)"},
      {"a = :day", "=(a,date:738000:DATE)"},
      {"a = :flag", "=(a,TRUE:LOGICAL)"},
      {"a = 'x*'", "=(a,'x*':STRING)"},
      {"a = -1", "=(a,SUB(1:SIGNEDINT64))"},
      {"a = 1 + b", "=(a,ADD(1:SIGNEDINT64,b))"},
      {"a = b * 2", "=(a,MUL(b,2:SIGNEDINT64))"},
      {"a = b / 2", "=(a,DIV(b,2:SIGNEDINT64))"},
      {"a = b - 1", "=(a,ADD(b,SUB(1:SIGNEDINT64)))"},
      {"a = b || 'x'", "=(a,CONCAT(b,'x':STRING))"},
      {"a = 1 AND b = 2", "AND(=(a,1:SIGNEDINT64),=(b,2:SIGNEDINT64))"},
      {"a = 1 OR b = 2", "OR(=(a,1:SIGNEDINT64),=(b,2:SIGNEDINT64))"},
      {"a = 1 IS FALSE", "NOT(=(a,1:SIGNEDINT64))"},
      {"a = upper(b)", "=(a,UPPER(b))"},
      {"a = year(d)", "=(a,YEAR(d))"},
      {"a = NULL", "=(a,NULL:SIGNEDINT32)"},
  };
  for (const TCase& c : cases) {
    for (const bool caseInsensitive : {false, true}) {
      for (const bool partial : {false, true}) {
        SCOPED_TRACE(c.Text + (caseInsensitive ? " (case-insensitive)" : "") +
                     (partial ? " (partial)" : ""));
        const std::string plain = read(c.Text, caseInsensitive, partial);
        EXPECT_EQ(plain, read("(" + c.Text + ")", caseInsensitive, partial));
        if (!caseInsensitive && !partial) {
          EXPECT_EQ(plain.substr(0, c.Tree.size() + 1), c.Tree + " ");
        }
      }
    }
  }
  // A partial comparison only shortens a string: the plain forms keep their flags off.
  EXPECT_EQ(read("a = :i", true, true), "=(a,7:SIGNEDINT32) c-");
  // After a plain comparison, a keyword that neither continues it nor the condition ends the
  // text there, as in the rules: the whole text's check refuses it.
  EXPECT_EQ(parser_test::ConditionError("a = 1 ORDER BY a"),
            "Unexpected token 'ORDER' found at line 1, column 7 - Native error: 30387");
  EXPECT_EQ(parser_test::ConditionError("(a = 1) ORDER BY a"),
            "Unexpected token 'ORDER' found at line 1, column 9 - Native error: 30387");
  // A number out of range raises at the number on both readings.
  EXPECT_EQ(parser_test::ConditionError("a = 99999999999999999999"),
            "Unexpected token '99999999999999999999' found at line 1, column 5 - Native error: "
            "30390");
  EXPECT_EQ(parser_test::ConditionError("(a = 99999999999999999999)"),
            "Unexpected token '99999999999999999999' found at line 1, column 6 - Native error: "
            "30390");
}

TEST(ParserTrees, FunctionsCastsAndDates) {
  CheckValues({
      {"CAST(x AS VARCHAR2)", "CAST:STRING(x)"},
      {"CAST(x, INTEGER)", "CAST:SIGNEDINT32(x)"},
      {"CAST(NULL AS INTEGER)", "CAST:SIGNEDINT32(NULL)"},
      {"POSITION('a' IN s)", "POS('a',s)"},
      {"POS('a', s)", "POS('a',s)"},
      {"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(s,2,3)"},
      {"SUBSTRING(s, 2)", "SUBSTRING(s,2)"},
      {"TRIM(LOWER(s))", "TRIM(LOWER(s))"},
      {"LTRIM(s) || RTRIM(s)", "CONCAT(LTRIM(s),RTRIM(s))"},
      {"TODATE('2024-01-31', 'YYYY-MM-DD')", "TODATE('2024-01-31')"},
      {"EXTRACT(YEAR FROM d)", "YEAR(d)"},
      {"EXTRACT(YEAR, d)", "YEAR(d)"},
      {"YEAR(d)", "YEAR(d)"},
      {"MONTHNAME(d)", "MONTHNAME(d)"},
      {"SYSDATE", "SYSDATE()"},
      {"NOW", "SYSDATE()"},
      {"CURRENT_TIMESTAMP", "SYSDATE()"},
      {"CURRENT_DATE", "CURRENT_DATE()"},
      {"TOBLOB('414243', HEX)", "TOBLOB(blob:414243)"},
      {"TOBLOB('QUJD')", "TOBLOB(blob:414243)"},
      {"SUM(DISTINCT x)", "SUM DISTINCT(x)"},
      {"SUM DISTINCT (x)", "SUM DISTINCT(x)"},
      {"COUNT(*)", "COUNT(*)"},
      {"COUNT(x) + 1", "ADD(COUNT(x),1)"},
      {"LASTAUTOINC(plant, plant_id)", "LASTAUTOINC(plant,plant_id)"},
      {"LASTAUTOINC(MEMORY t, k)", "LASTAUTOINC(MEMORY t,k)"},
      {"ISNULL(a, 'none')", "ISNULLFN(a,'none')"},
  });
}

// Every node of a tree answers the tag casts (AsFieldNode, AsConstNode) as a type query does:
// the comparisons choose index reads and patch constants by them.
void CheckTagCasts(TVLMExprNode& node, int& fields, int& constants) {
  SCOPED_TRACE(parser_test::Tree(node));
  EXPECT_EQ(AsFieldNode(&node), dynamic_cast<TVLMExprNodeField*>(&node));
  EXPECT_EQ(AsConstNode(&node), dynamic_cast<TVLMExprNodeConst*>(&node));
  const TVLMExprNode& shown = node;
  EXPECT_EQ(AsFieldNode(&shown), dynamic_cast<const TVLMExprNodeField*>(&shown));
  EXPECT_EQ(AsConstNode(&shown), dynamic_cast<const TVLMExprNodeConst*>(&shown));
  if (dynamic_cast<TVLMExprNodeField*>(&node) != nullptr) ++fields;
  if (dynamic_cast<TVLMExprNodeConst*>(&node) != nullptr) ++constants;
  for (int32_t i = 0; i < node.ChildCount(); ++i) CheckTagCasts(node.Child(i), fields, constants);
}

TEST(ParserTrees, TagCastsAgreeWithTypeQueriesOnEveryNodeKind) {
  TVLMSQLParams params;
  TVLMSQLParam* n = params.AddCreated();
  n->Name = "n";
  n->SetDataAsSignedInt32(7);
  struct TCase {
    std::string Text;
    int Fields;
    int Constants;
  };
  const std::vector<TCase> conditions = {
      {"a = 1 and b <> 'x' or not c > -2.5", 3, 3},
      {"t.a like 'p%' and b is null and d is not null", 3, 1},
      {"a in (1, 2, :n) and b between 1 and 9", 2, 5},
      {"a + b * 2 - c / 4 >= :n and a = NULL", 4, 4},
      {"a in (select x from t) and exists (select y from u where y = 1)", 1, 0},
  };
  // Functions, casts, aggregates and the system values, as value texts.
  const std::vector<TCase> values = {
      {"upper(a) || lower(b) || trim(c)", 3, 0},
      {"CAST(x AS INTEGER)", 1, 0},
      {"YEAR(d)", 1, 0},
      {"ISNULL(a, 'none')", 1, 1},
      {"SUM(DISTINCT x)", 1, 0},
      {"COUNT(*)", 0, 0},
      {"COUNT(x) + 1", 1, 1},
      {"LASTAUTOINC(plant, plant_id)", 0, 0},
      {"SYSDATE", 0, 0},
      {"TOBLOB('QUJD')", 0, 0},
      {"-5", 0, 1},
  };
  for (const bool condition : {true, false}) {
    for (const TCase& c : condition ? conditions : values) {
      SCOPED_TRACE(c.Text);
      auto root = condition ? VLMParseConditionText(c.Text, &params, nullptr, false, false)
                            : VLMParseValueText(c.Text, &params, nullptr);
      int fields = 0;
      int constants = 0;
      CheckTagCasts(*root, fields, constants);
      EXPECT_EQ(fields, c.Fields);
      EXPECT_EQ(constants, c.Constants);
    }
  }
  EXPECT_EQ(AsFieldNode(static_cast<TVLMExprNode*>(nullptr)), nullptr);
  EXPECT_EQ(AsConstNode(static_cast<const TVLMExprNode*>(nullptr)), nullptr);
}

TEST(ParserTrees, AValueTextKeepsItsNodesAndTypes) {
  // The date alternative takes YEAR(d) and leaves "+ 1": not a whole value text.
  EXPECT_EQ(parser_test::ValueError("YEAR(d) + 1"),
            "Unexpected token '+' found at line 1, column 9 - Native error: 30387");
  EXPECT_EQ(ValueTree("-5", nullptr, true), "SUB(5:SIGNEDINT64)");
}

}  // namespace
