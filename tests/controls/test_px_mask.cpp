// The picture-mask language without a window: the syntax check's faults with their messages and
// positions, and the matcher's results, error positions and rewritten inputs.
#include <gtest/gtest.h>

#include <string>

#include "controls/PxMask.h"

namespace {

const std::string kLead = std::string("Syntax error in picture mask:") + "\r\n";

TEST(PxMaskSyntax, FaultsCarryTheirMessageAndPosition) {
  struct TCase {
    std::string Mask;
    int ErrPos;
    std::string Message;  // after the lead line
  };
  const TCase cases[] = {
      {"#}", 2, "Bracket CLOSE without bracket OPEN : '}'"},
      {"a]", 2, "Bracket CLOSE without bracket OPEN : ']'"},
      {"{#]", 3, "Bracket error : expecting '}'"},
      {"[{#]}", 4, "Bracket error : expecting '}'"},
      {std::string(33, '[') + "#" + std::string(33, ']'), 33, "Too much brackets"},
      {"{}", 2, "Brackets may not be empty"},
      {"#[]", 3, "Brackets may not be empty"},
      {"#*", 3, "Expecting char to iterate"},
      {"*12", 4, "Expecting char to iterate"},
      {"{*}", 3, "Expecting char to iterate"},
      {"[*3]", 4, "Expecting char to iterate"},
      {"**#", 2, "Expecting char to iterate"},
      {"{*,#}", 3, "Expecting char to iterate"},  // an empty element would repeat for ever
      {"{#", 3, "Unexpected end : '}' expected"},
      {"{[#]", 5, "Unexpected end : '}' expected"},
      {"[{#}", 5, "Unexpected end : ']' expected"},
      {"#;", 2, "Unexpected end after ';' : expecting literal char"},
      // An escaped ';' and then a lone one; an escaped ';' does not hide the empty brackets.
      {";;;", 3, "Unexpected end after ';' : expecting literal char"},
      {";;{}", 4, "Brackets may not be empty"},
      {";{}", 3, "Bracket CLOSE without bracket OPEN : '}'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask);
    int errPos = -1;
    try {
      PxMaskCheckSyntax(c.Mask, errPos);
      ADD_FAILURE() << "no error";
    } catch (const EPxMaskError& e) {
      EXPECT_EQ(e.Message(), kLead + c.Message);
    }
    EXPECT_EQ(errPos, c.ErrPos);
  }
}

TEST(PxMaskSyntax, WellFormedMasksPass) {
  for (const std::string& mask :
       {std::string(), std::string("*#"), std::string(";;"), std::string(";{#;}"),
        std::string("[a,b]{c,*3#}"), std::string("*{#-}"),
        std::string(32, '{') + "#" + std::string(32, '}'), std::string("{;,,a}")}) {
    SCOPED_TRACE(mask);
    int errPos = -1;
    EXPECT_NO_THROW(PxMaskCheckSyntax(mask, errPos));
    EXPECT_EQ(errPos, 0);
  }
}

TEST(PxMaskMatcher, ResultsPositionsAndRewrittenInput) {
  struct TCase {
    std::string Mask;
    std::string Input;
    bool AutoFill;
    int Result;
    int ErrPos;
    std::string Rewritten;
  };
  const TCase cases[] = {
      // Any number of digits, as the forms use it.
      {"*#", "", false, 2, 1, ""},
      {"*#", "12", false, 0, 3, "12"},
      {"*#", "12a", false, 3, 3, "12a"},
      {"*#", "a", false, 3, 1, "a"},
      // A fixed count.
      {"*3#", "12", false, 1, 3, "12"},
      {"*3#", "123", false, 0, 4, "123"},
      {"*3#", "1234", false, 3, 4, "1234"},
      // Letters and case.
      {"&&", "ab", false, 0, 3, "AB"},
      {"~~", "A\xC9", false, 0, 3, "a\xE9"},
      {"??", "a1", false, 3, 2, "a1"},
      {"&", "1", false, 3, 1, "1"},
      {"!@", "aa", false, 0, 3, "Aa"},
      // Literals: either case or a typed space, stored as the mask writes them.
      {"ab-#", "AB-1", false, 0, 5, "ab-1"},
      {"a-#", "A 1", false, 0, 4, "a-1"},
      {"x", "y", false, 3, 1, "y"},
      // Escapes.
      {";#", "#", false, 0, 2, "#"},
      {";#", "1", false, 3, 1, "1"},
      {";&x", "&X", false, 0, 3, "&x"},
      {";;", ";", false, 0, 2, ";"},
      // Auto-fill of the literals that follow.
      {"##)", "12", true, 0, 4, "12)"},
      {"##)", "12", false, 1, 3, "12"},
      {"###-##", "123", true, 1, 5, "123-"},
      {"#;*;,", "1", true, 0, 4, "1*,"},
      {"*#)", "12", true, 1, 3, "12"},  // more digits may come: nothing is filled in
      // Optional and required groups.
      {"#[a]#", "12", false, 0, 3, "12"},
      {"#[a]#", "1A2", false, 0, 4, "1a2"},
      {"#{a}#", "12", false, 3, 2, "12"},
      {"#[a]", "1", false, 0, 2, "1"},
      // Alternatives: ErrPos grows in each one tried.
      {"{ab,ac}", "ac", false, 0, 4, "ac"},
      {"{ab,ac}", "ad", false, 3, 3, "ad"},
      {"ab,ac,ae", "af", false, 3, 4, "af"},
      {"{12,1}", "1", false, 0, 3, "1"},
      {"{123,1}", "12", false, 1, 4, "12"},
      {"{&1,?2}", "a2", false, 0, 4, "a2"},  // a failed alternative's case change is undone
      // Optional elements at an alternative's end count up to that end.
      {"{1[a],b}", "1", false, 0, 2, "1"},
      // Counted and uncounted repeats.
      {"*2{#-}", "1-2-", false, 0, 5, "1-2-"},
      {"*2{#-}", "1", true, 1, 3, "1-"},
      {"*{ab}", "abab", false, 0, 5, "abab"},
      {"*{ab}", "abac", false, 3, 4, "abac"},
      {"*[a]b", "aab", false, 0, 4, "aab"},
      {"*99999999999[a]", "b", false, 3, 1, "b"},
      // A bad mask: 4 at the fault, whatever the input.
      {"{*3}", "1", false, 4, 4, "1"},
      {";;;", "x", false, 4, 3, "x"},
      // An empty mask takes anything.
      {"", "abc", false, 0, 1, "abc"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask + " / " + c.Input + (c.AutoFill ? " / auto-fill" : ""));
    std::string input = c.Input;
    int errPos = -1;
    EXPECT_EQ(PxMaskMatch(c.Mask, input, c.AutoFill, errPos), c.Result);
    EXPECT_EQ(errPos, c.ErrPos);
    EXPECT_EQ(input, c.Rewritten);
  }
}

TEST(PxMaskMatcher, TypingAcceptsABeginningAndValidatingDoesNot) {
  struct TCase {
    std::string Mask;
    std::string Text;
    int CheckInput;
    int Validate;
  };
  const TCase cases[] = {
      {"*3#", "12", 0, 3}, {"*3#", "123", 0, 0}, {"*#", "12a", 3, 3},
      {"*#", "", 0, 0},    {"###", "", 0, 0},    {"{*3}", "1", 4, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask + " / " + c.Text);
    std::string input = c.Text;
    EXPECT_EQ(PxMaskCheckInput(c.Mask, input, false), c.CheckInput);
    EXPECT_EQ(PxMaskValidate(c.Mask, c.Text), c.Validate);
  }
}

}  // namespace
