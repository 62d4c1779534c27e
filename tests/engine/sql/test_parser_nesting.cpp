// Deep nesting: the parser counts its levels (TVLMExprParser::MaxNestingDepth, 200 rule levels)
// and refuses deeper text with 30380 and the position where the limit was passed, instead of
// running out of stack; texts just inside the limit parse. Backtracking over nested value
// expressions stays cheap (failed attempts are remembered), so a deep text that needs every
// alternative finishes.
#include <gtest/gtest.h>

#include <string>

#include "ParserTestSupport.h"

using parser_test::ConditionError;

namespace {

std::string Repeat(const std::string& piece, int32_t count) {
  std::string out;
  out.reserve(piece.size() * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out += piece;
  return out;
}

// "(" count times, the core, ")" count times.
std::string Nested(const std::string& open, const std::string& core, int32_t count) {
  return Repeat(open, count) + core + Repeat(")", count);
}

TEST(ParserNesting, HundredThousandLevelsRaiseWithAPosition) {
  const int32_t deep = 100000;
  // Conditions nest two rule levels per parenthesis: the limit is passed at the 101st "(".
  EXPECT_EQ(ConditionError(Nested("(", "a = 1", deep)),
            "Expression nested too deeply at line 1, column 101 - Native error: 30380");
  EXPECT_EQ(ConditionError(Nested("NOT (", "a = 1", deep)),
            "Expression nested too deeply at line 1, column 501 - Native error: 30380");
  // Values and function arguments.
  EXPECT_EQ(ConditionError("a = " + Nested("(", "1", deep)),
            "Expression nested too deeply at line 1, column 104 - Native error: 30380");
  const int32_t beyond = 1000;  // past the limit all the same
  EXPECT_EQ(ConditionError("a = " + Nested("UPPER(", "s", beyond)),
            "Expression nested too deeply at line 1, column 593 - Native error: 30380");
  EXPECT_EQ(ConditionError("a = " + Nested("CAST(", "1 AS INTEGER", beyond)).substr(0, 28),
            "Expression nested too deeply");
  // A chain of NOTs without parentheses is no nesting: the second NOT is refused.
  EXPECT_EQ(
      ConditionError(Repeat("NOT ", deep) + "a = 1"),
      "Boolean expression expected, but 'NOT' found at line 1, column 5 - Native error: 30066");
}

TEST(ParserNesting, TextsInsideTheLimitParse) {
  EXPECT_EQ(parser_test::ConditionTree(Nested("(", "a = 1", 98)), "=(a,1)");
  EXPECT_EQ(parser_test::ConditionTree("a = " + Nested("(", "1", 98)), "=(a,1)");
  EXPECT_EQ(parser_test::ConditionTree("a = " + Nested("UPPER(", "s", 97)).substr(0, 16),
            "=(a,UPPER(UPPER(");
  EXPECT_EQ(parser_test::ConditionTree(Nested("NOT (", "a = 1", 97)).substr(0, 12), "NOT(NOT(NOT(");
}

TEST(ParserNesting, BacktrackingOverNestedValuesStaysPolynomial) {
  // Each level of a parenthesised string is first tried as a number, then as a string: without
  // remembering the failed attempts this takes 2^60 steps.
  EXPECT_EQ(parser_test::ConditionTree("a = " + Nested("(", "'x'", 60)), "=(a,'x')");
  EXPECT_EQ(parser_test::ConditionTree("a = " + Nested("(", "'x' || 'y'", 60)),
            "=(a,CONCAT('x','y'))");
  EXPECT_EQ(parser_test::ConditionTree("a IN (" + Nested("(", "'x'", 60) + ", 1)"), "IN(a,'x',1)");
}

}  // namespace
