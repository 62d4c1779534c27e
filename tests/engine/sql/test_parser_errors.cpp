// Texts the grammar refuses, as a golden table: the exact message of each, which carries the
// code, and the line and column of the offending token. A text that ends early is reported at
// its last token. Nothing of a refused text is evaluated: the parse raises before a tree exists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParserTestSupport.h"

using parser_test::ConditionError;
using parser_test::ValueError;

namespace {

// One row of the golden table: the condition text handed to ConditionError and the whole message
// it must raise. A change to the code number, the wording or the position of any refusal therefore
// shows up as a mismatch.
struct TErrorCase {
  std::string Text;
  std::string Message;
};

// Runs every row through ConditionError and compares the full message. EXPECT_EQ rather than
// ASSERT_EQ lets the loop go on after a failure, so one run lists every row that differs.
void Check(const std::vector<TErrorCase>& cases) {
  for (const TErrorCase& c : cases) {
    // Many rows share a message, so the trace adds the input text to each failure report; without
    // it a mismatch would not say which row failed.
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ConditionError(c.Text), c.Message);
  }
}

// Columns count from 1 and point at a token's first character: in "(price*qty) > 100" the ")" is
// the eleventh character, and "a =" ends after "=", so the report names column 3. Which code is
// raised depends on which rule ran out of text: "a = 1 IS" gives 30067, "a = 1 AND" gives 30069
// and "a = 1 OR" gives 30070.
TEST(ParserErrors, SearchConditions) {
  Check({
      // A leading "(" always opens a search condition; the furthest token reached is blamed.
      {"(price*qty) > 100",
       "Boolean expression expected, but ')' found at line 1, column 11 - Native error: 30066"},
      {"a = = 1",
       "Boolean expression expected, but '=' found at line 1, column 5 - Native error: 30066"},
      {"a =", "Unexpected end of SQL command found at line 1, column 3 - Native error: 30066"},
      {"NOT NOT a = 1",
       "Boolean expression expected, but 'NOT' found at line 1, column 5 - Native error: 30066"},
      {"a = 1 IS MAYBE",
       "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 10 - Native "
       "error: 30067"},
      {"a = 1 IS", "Unexpected end of SQL command found at line 1, column 7 - Native error: 30067"},
      {"NOT", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30068"},
      {"a = 1 AND",
       "Unexpected end of SQL command found at line 1, column 7 - Native error: 30069"},
      {"a = 1 OR", "Unexpected end of SQL command found at line 1, column 7 - Native error: 30070"},
      // Multi-line texts: lines and columns of the whole text.
      {"a = 1\nAND\n  b = = 2",
       "Boolean expression expected, but '=' found at line 3, column 7 - Native error: 30066"},
      {"a = 1 AND\r\n\tb LIKE",
       "Unexpected end of SQL command found at line 2, column 4 - Native error: 30066"},
      // Text the grammar used to read in part: each is refused at its first extra token.
      {"a = 1 b", "Unexpected token 'b' found at line 1, column 7 - Native error: 30387"},
      {"a = 1; delete from t",
       "Unexpected token 'delete' found at line 1, column 8 - Native error: 30387"},
      {"(a = 1 b)", "Token ')' expected, but 'b' found at line 1, column 8 - Native error: 30381"},
      {"a IN (1, 2 3)",
       "')' or ',' symbol expected, but '3' found at line 1, column 12 - Native error: 30386"},
      {"x = 'a' || AND",
       "Expression expected, but 'AND' found at line 1, column 12 - Native error: 30385"},
      {"x = 'a' ||",
       "Unexpected end of SQL command found at line 1, column 9 - Native error: 30385"},
      {"x + -y = 1",
       "Expression expected, but '-' found at line 1, column 5 - Native error: 30385"},
      // The lexer's own errors come first.
      {"a = (1", "Missing symbol ')' at line 1, column 5 - Native error: 30059"},
      {"a = 12abc", "Invalid numeric symbol 'a' at line 1, column 7 - Native error: 30062"},
      {"", "Blank SQL command - Native error: 30119"},
      {"  -- nothing but a comment", "Blank SQL command - Native error: 30119"},
  });
}

// Each function has its own codes for a missing "(", a missing argument and a missing ")", so each
// step gets its own row. Some messages name a function differently from the text: POSITION is
// reported as 'POS', TODATE as 'ToDate' and YEAR as 'unknown'. The rows expect those spellings as
// they stand.
TEST(ParserErrors, ValuesAndFunctions) {
  Check({
      {"a = (1 2)", "Token ')' expected, but '2' found at line 1, column 8 - Native error: 30071"},
      {"a = COUNT(* 1)",
       "Token ')' expected, but '1' found at line 1, column 13 - Native error: 30073"},
      {"a = SUM x", "Token '(' expected, but 'x' found at line 1, column 9 - Native error: 30074"},
      {"a = SUM(x y)",
       "Token ')' expected, but 'y' found at line 1, column 11 - Native error: 30075"},
      {"a = sum()",
       "Argument expected for function 'SUM' at line 1, column 9 - Native error: 30102"},
      {"a = CAST(b AS VARCHAR(20))",
       "Token ')' expected, but '(' found at line 1, column 22 - Native error: 30076"},
      {"a = CAST(b AS BLOB)",
       "Cannot convert an expression to specified type: 'BLOB' - Native error: 30077"},
      {"a = POSITION x",
       "Token '(' expected, but 'x' found at line 1, column 14 - Native error: 30078"},
      {"a = POSITION(, s)",
       "Argument expected for function 'POS' at line 1, column 14 - Native error: 30079"},
      {"a = POSITION('x' s)",
       "Token ',' or 'IN' expected, but 's' found at line 1, column 18 - Native error: 30080"},
      {"a = POS('x' IN )",
       "Argument expected for function 'POS' at line 1, column 16 - Native error: 30081"},
      {"a = POS('x', s t)",
       "Token ')' expected, but 't' found at line 1, column 16 - Native error: 30082"},
      {"a = LENGTH s",
       "Token '(' expected, but 's' found at line 1, column 12 - Native error: 30083"},
      {"a = LENGTH(s t)",
       "Token ')' expected, but 't' found at line 1, column 14 - Native error: 30084"},
      {"a = LENGTH()",
       "Argument expected for function 'LENGTH' at line 1, column 12 - Native error: 30085"},
      {"a = LASTAUTOINC t",
       "Token '(' expected, but 't' found at line 1, column 17 - Native error: 30086"},
      {"a = LASTAUTOINC(t k)",
       "Token ',' expected, but 'k' found at line 1, column 19 - Native error: 30334"},
      {"a = LASTAUTOINC(t, k x)",
       "Token ')' expected, but 'x' found at line 1, column 22 - Native error: 30089"},
      {"a = UPPER s",
       "Token '(' expected, but 's' found at line 1, column 11 - Native error: 30090"},
      {"a = UPPER(s t)",
       "Token ')' expected, but 't' found at line 1, column 13 - Native error: 30091"},
      {"a = UPPER()",
       "String argument expected for function 'UPPER', but ')' found at line 1, column 11 - Native "
       "error: 30092"},
      {"a = TOSTRING d",
       "Token '(' expected, but 'd' found at line 1, column 14 - Native error: 30093"},
      {"a = TOSTRING()",
       "Argument expected for function 'TOSTRING' at line 1, column 14 - Native error: 30094"},
      {"a = TOSTRING(d 'Y')",
       "Token ',' expected, but 'Y' found at line 1, column 16 - Native error: 30095"},
      {"a = TOSTRING(d, YYYY)",
       "Const DateFormat string expected, but 'YYYY' found at line 1, column 17 - Native error: "
       "30096"},
      {"a = TOSTRING(d, 'Y' x)",
       "Token ')' expected, but 'x' found at line 1, column 21 - Native error: 30097"},
      {"a = SUBSTRING s",
       "Token '(' expected, but 's' found at line 1, column 15 - Native error: 30098"},
      {"a = SUBSTRING(,1)",
       "Argument expected for function 'SUBSTRING' at line 1, column 15 - Native error: 30099"},
      {"a = SUBSTRING(s 1)",
       "Token ',' or 'from' expected, but '1' found at line 1, column 17 - Native error: 30100"},
      {"a = SUBSTRING(s FROM 'x')",
       "Argument expected for function 'SUBSTRING' at line 1, column 22 - Native error: 30101"},
      {"a = SUBSTRING(s FROM 1 TO 2)",
       "Token ')' or ',' or 'FOR' expected, but 'TO' found at line 1, column 24 - Native error: "
       "30103"},
      {"a = SUBSTRING(s FROM 1 FOR 2 3)",
       "Token ')' expected, but '3' found at line 1, column 30 - Native error: 30104"},
      {"a = TODATE s",
       "Token '(' expected, but 's' found at line 1, column 12 - Native error: 30105"},
      {"a = TODATE('x', 'Y' 'Z')",
       "Token ')' expected, but 'Z' found at line 1, column 21 - Native error: 30106"},
      {"a = TODATE(, 'Y')",
       "Argument expected for function 'ToDate' at line 1, column 12 - Native error: 30107"},
      {"a = TODATE('x' 'y')",
       "Token ',' expected, but 'y' found at line 1, column 16 - Native error: 30108"},
      {"a = TODATE('x', Y)",
       "Const DateFormat string expected, but 'Y' found at line 1, column 17 - Native error: "
       "30109"},
      {"a = TOBLOB x",
       "Token '(' expected, but 'x' found at line 1, column 12 - Native error: 11345"},
      {"a = TOBLOB(x)",
       "Const BLOB value as quoted string expected, but 'x' found at line 1, column 12 - Native "
       "error: "
       "11346"},
      {"a = TOBLOB('00', BASE32)",
       "BLOB value format expected, but 'BASE32' found at line 1, column 18 - Native error: 11347"},
      {"a = TOBLOB('00' x)",
       "Token ')' expected, but 'x' found at line 1, column 17 - Native error: 11348"},
      {"ISNULL a", "'(' symbol expected, but 'a' found at line 1, column 8 - Native error: 11597"},
      {"ISNULL()",
       "Argument expected for function 'ISNULL' at line 1, column 8 - Native error: 11598"},
      {"ISNULL(a b)", "Missing symbol ')' at line 1, column 10 - Native error: 11599"},
      // ISNULL at the start of a condition is the whole test.
      {"ISNULL(a, 0) = 0", "Unexpected token '=' found at line 1, column 14 - Native error: 30387"},
      {"a = EXTRACT YEAR",
       "Token '(' expected, but 'YEAR' found at line 1, column 13 - Native error: 11601"},
      {"a = EXTRACT(YEAR d)",
       "FROM or ',' expected, but 'd' found at line 1, column 18 - Native error: 11602"},
      {"a = YEAR d",
       "Token '(' expected, but 'd' found at line 1, column 10 - Native error: 11603"},
      {"a = YEAR()",
       "Argument expected for function 'unknown' at line 1, column 10 - Native error: 11604"},
      {"a = EXTRACT(YEAR FROM d e)",
       "Token ')' expected, but 'e' found at line 1, column 25 - Native error: 11605"},
      // Numbers their types cannot hold.
      {"a = 99999999999999999999",
       "Unexpected token '99999999999999999999' found at line 1, column 5 - Native error: 30390"},
      {"a = 1 OR\n b = 1e999",
       "Unexpected token '1e999' found at line 2, column 6 - Native error: 30390"},
      // TOBLOB decodes its text when the node is built.
      {"a = TOBLOB('xyz', HEX)",
       "Error - cannot convert BLOB value \"xyz\", format = 1 - Native error: 11344"},
  });
}

// ValueError parses the text as a lone value expression. A leading "AND" there gets 30388 rather
// than the 30385 a value inside a condition gets, while text left over after a complete value gets
// the same 30387 as a condition.
TEST(ParserErrors, EntryPointsAndValueTexts) {
  EXPECT_EQ(ValueError("AND"),
            "Expression expected, but 'AND' found at line 1, column 1 - Native error: 30388");
  EXPECT_EQ(ValueError("1 2"),
            "Unexpected token '2' found at line 1, column 3 - Native error: 30387");
  // The entry points on a lexer that has no current token.
  TVLMLexer lexer("a", nullptr);
  // The lexer must be moved onto its first command before any token is read; the assert stops the
  // test if the text yielded no command.
  ASSERT_TRUE(lexer.GetNextCommand());
  TToken token;
  // Reading the only token 'a' leaves the lexer with no current token, so both entry points start
  // at the end of the command. The end is still reported at column 1, the position of that last
  // token, and each entry point raises its own code.
  lexer.GetNextToken(token);
  TVLMExprParser parser(lexer);
  EXPECT_EQ(parser_test::ErrorOf([&] { parser.ParseSearchConditionHere(); }),
            "Unexpected end of SQL command found at line 1, column 1 - Native error: 30118");
  EXPECT_EQ(parser_test::ErrorOf([&] { parser.ParseValueExpressionHere(); }),
            "Unexpected end of SQL command found at line 1, column 1 - Native error: 30136");
}

// ParseSearchConditionHere does not behave like the whole-text ConditionError, which refused "a =
// 1 b" with 30387. It stops at the first token the grammar cannot take and leaves that token for
// the caller, here the ORDER BY clause.
TEST(ParserErrors, AStatementParserGoesOnAfterTheCondition) {
  // Inside a statement the condition ends where the grammar ends; the lexer is left on the
  // first token after it.
  TVLMLexer lexer("a = 1 AND b < 2 ORDER BY a", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  // No token is read before the parser is built, so the condition starts at 'a'.
  TVLMExprParser parser(lexer);
  auto root = parser.ParseSearchConditionHere();
  // The tree prints each operator before its operands, so AND holds the two comparisons in text
  // order.
  EXPECT_EQ(parser_test::Tree(*root), "AND(=(a,1),<(b,2))");
  TToken token;
  // The current token is the first one the condition did not consume; a caller that goes on
  // parsing the statement starts from here.
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, "ORDER");
}

}  // namespace
