// Sub-query texts rebuilt from their tokens: the text a sub-query node gets must lex into the
// same tokens as the original and parse back into the same tree, whatever strings, names,
// parameters, comments and line breaks it held; a string literal stays data. Also the quoting
// routines that every builder of statement text uses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ParserTestSupport.h"
#include "engine/sql/VLMSQLText.h"

using parser_test::ConditionTree;

namespace {

// The tokens of a text's first command as kind:text, one per entry; "+" and the command count
// when the text holds more than one command.
std::vector<std::string> TokensOf(const std::string& text, const TVLMSQLParams* params) {
  TVLMLexer lexer(text, params);
  std::vector<std::string> tokens;
  if (!lexer.GetNextCommand()) return tokens;
  for (const TToken& t : lexer.Tokens())
    tokens.push_back(std::string(EVLMTokenType[t.TokenType]) + ":" + t.Text);
  int32_t more = 0;
  while (lexer.GetNextCommand()) ++more;
  if (more > 0) tokens.push_back("+" + std::to_string(more));
  return tokens;
}

// The sub-query node at the root (EXISTS form) or under it (IN form, its only child position).
const TVLMExprNodeSubQuery* SubQueryOf(TVLMExprNode& root) {
  if (auto* s = dynamic_cast<TVLMExprNodeSubQuery*>(&root)) return s;
  for (int32_t i = 0; i < root.ChildCount(); ++i)
    if (auto* s = SubQueryOf(root.Child(i))) return s;
  return nullptr;
}

TEST(ParserSubQuery, TextsAreRebuiltFromTheirTokens) {
  struct TCase {
    std::string Condition;
    std::string Tree;
  };
  const std::vector<TCase> cases = {
      {"EXISTS (SELECT * FROM t WHERE t.a = 1)", "EXISTS{SELECT * FROM t WHERE t.a = 1}"},
      {"NOT EXISTS (SELECT a FROM t)", "NOTEXISTS{SELECT a FROM t}"},
      {"x IN (SELECT a FROM t)", "IN{SELECT a FROM t}(x)"},
      {"x NOT IN (SELECT a FROM t WHERE (b > 2))", "NOTIN{SELECT a FROM t WHERE ( b > 2 )}(x)"},
      {"x = (SELECT MAX(a) FROM t)", "=(x,SUBQUERY{SELECT MAX ( a ) FROM t})"},
      // Comments and line breaks go; the tokens stay.
      {"EXISTS (SELECT a -- the key\n  FROM /* plants */ t\n WHERE a<>1)",
       "EXISTS{SELECT a FROM t WHERE a <> 1}"},
      // Strings with apostrophes and double-quoted strings, names with "]".
      {"n IN (SELECT n FROM p WHERE n = 'O''Brien')",
       "IN{SELECT n FROM p WHERE n = 'O''Brien'}(n)"},
      {"n IN (SELECT n FROM p WHERE n = \"say \"\"hi\"\"\")",
       "IN{SELECT n FROM p WHERE n = 'say \"hi\"'}(n)"},
      {"EXISTS (SELECT [a]]b] FROM [my table] WHERE [my table].[x y] = 1)",
       "EXISTS{SELECT [a]]b] FROM [my table] WHERE [my table].[x y] = 1}"},
      // Numbers next to dots keep their blanks.
      {"EXISTS (SELECT t.a, 1.5, .5 FROM t)", "EXISTS{SELECT t.a , 1.5 , .5 FROM t}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Condition);
    EXPECT_EQ(ConditionTree(c.Condition), c.Tree);
  }
}

TEST(ParserSubQuery, ARebuiltTextLexesAndParsesBackTheSame) {
  TVLMSQLParams params;
  TVLMSQLParam* p = params.AddCreated();
  p->Name = std::string("p");
  p->SetDataAsSignedInt32(3);
  TVLMSQLParam* spaced = params.AddCreated();
  spaced->Name = std::string("p 1");
  spaced->SetDataAsString("v");
  TVLMSQLParam* digits = params.AddCreated();
  digits->Name = std::string("1st");
  digits->SetDataAsSignedInt32(1);
  const std::vector<std::string> selects = {
      "SELECT * FROM t WHERE t.a = 1",
      "SELECT n FROM p WHERE n = 'O''Brien' AND m <> 'it''s ''quoted'''",
      "SELECT [a]]b], [c\"d] FROM [t]]] WHERE [t]]].x = \"q\"\"\"",
      "SELECT a FROM t WHERE a = :p OR b = :\"p 1\" OR c = :[p 1] OR d = :[1st]",
      "SELECT a FROM t -- comment ) with a parenthesis\n WHERE /* ( */ b IN (1, 2)",
      "SELECT a\r\nFROM t\r\nWHERE c LIKE '%;%'",
      "SELECT t . a, 1 .x, 2.5E3, x.y.z FROM t WHERE (((a)))",
      "SELECT COUNT(*) FROM t WHERE a = (SELECT MAX(b) FROM u)",
  };
  for (const std::string& select : selects) {
    SCOPED_TRACE(select);
    const std::string condition = "x IN (" + select + ")";
    auto first = VLMParseConditionText(condition, &params, nullptr, false, false);
    const TVLMExprNodeSubQuery* node = SubQueryOf(*first);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(TokensOf(node->SQLText(), &params), TokensOf(select, &params));
    // And the rebuilt text, parsed again, gives the same tree with the same text.
    auto second =
        VLMParseConditionText("x IN (" + node->SQLText() + ")", &params, nullptr, false, false);
    EXPECT_EQ(parser_test::Tree(*second), parser_test::Tree(*first));
  }
}

TEST(ParserSubQuery, AStringStaysDataThroughARebuild) {
  const std::string data = "x'); delete from t; --";
  const std::string condition = "n IN (SELECT n FROM t WHERE n = " + VLMQuoteSQLString(data) + ")";
  auto root = VLMParseConditionText(condition, nullptr, nullptr, false, false);
  const TVLMExprNodeSubQuery* node = SubQueryOf(*root);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->SQLText(), "SELECT n FROM t WHERE n = 'x''); delete from t; --'");
  // One command whose last token is the whole value.
  TVLMLexer lexer(node->SQLText(), nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_EQ(lexer.Tokens().back().TokenType, tktQuotedString);
  EXPECT_EQ(lexer.Tokens().back().Text, data);
  EXPECT_FALSE(lexer.GetNextCommand());
}

TEST(ParserSubQuery, QuotingRoutines) {
  struct TCase {
    std::string Value;
    std::string Quoted;
    std::string Bracketed;
  };
  const std::vector<TCase> cases = {
      {"", "''", "[]"},
      {"plain", "'plain'", "[plain]"},
      {"O'Brien", "'O''Brien'", "[O'Brien]"},
      {"''", "''''''", "['']"},
      {"a]b", "'a]b'", "[a]]b]"},
      {"]]", "']]'", "[]]]]]"},
      {"x'); delete from t; --", "'x''); delete from t; --'", "[x'); delete from t; --]"},
      {std::string("nul\0byte", 8), std::string("'nul\0byte'", 10), std::string("[nul\0byte]", 10)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(VLMQuoteSQLString(c.Value), c.Quoted);
    EXPECT_EQ(VLMQuoteSQLName(c.Value), c.Bracketed);
    if (c.Value.empty() || c.Value.find('\0') != std::string::npos) continue;
    // The lexer reads each back as the value itself.
    EXPECT_EQ(TokensOf(c.Quoted, nullptr), std::vector<std::string>{"tktQuotedString:" + c.Value});
    EXPECT_EQ(TokensOf(c.Bracketed, nullptr),
              std::vector<std::string>{"tktBracketedString:" + c.Value});
  }
}

}  // namespace
