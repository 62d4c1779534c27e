// The errors of the expression nodes with their codes and exact texts, one table per group of
// nodes: the node base, the logical, arithmetic and string nodes, and the cast, date and BLOB
// nodes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "tests/support/EngineErrors.h"

using namespace expr_test;

namespace {

// One expected failure: the code and the exact message that running Raise must produce.
struct TErrorCase {
  int32_t Code;
  // Check hands this same callable to both CodeOf and MessageOf, so it must raise the same error
  // each time it is run.
  std::function<void()> Raise;
  // The full text, including the " - Native error: N" suffix that repeats Code; it is compared
  // exactly.
  std::string Message;
};

// Checks each case in turn; the EXPECT checks let the remaining cases run after a mismatch.
void Check(const std::vector<TErrorCase>& cases) {
  for (const TErrorCase& c : cases) {
    // Several cases share one code, so the trace names only the code; the differing Message tells
    // which case failed.
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(test_support::CodeOf(c.Raise), c.Code);
    EXPECT_EQ(test_support::MessageOf(c.Raise), c.Message);
  }
}

// Both cases ask GetDataType of an addition that has no type: one has no operands, the other adds
// an integer to a hex BLOB.
TEST(ExprErrors, NodeBase) {
  Check({
      {30283, [] { TVLMExprNodeArithmetic(doADD, true, false).GetDataType(); },
       "Cannot determine expression type - Native error: 30283"},
      {30283,
       [] {
         TVLMExprNodeArithmetic(
             doADD, Int(1),
             TNode(std::make_unique<TVLMExprNodeBLOBFunction>(doTOBLOB, "00", bvfHEX)), true, false)
             .GetDataType();
       },
       "Cannot determine expression type - Native error: 30283"},
  });
}

// Operators a node kind does not handle raise "Unknown operator" with the operator's text, or
// 'unknown' where it has none, such as doTRUE; LIKE and NOT LIKE with a non-string operand raise
// 30120, both named 'LIKE'.
TEST(ExprErrors, LogicalArithmeticAndStringNodes) {
  Check({
      {30116, [] { TVLMExprNodeBoolean(doTRUE, true, false).GetDataValue(); },
       "Unknown operator: 'unknown' - Native error: 30116"},
      {30116, [] { TVLMExprNodeBoolean(doEQ, Int(1), Int(1), true, false).GetDataValue(); },
       "Unknown operator: '=' - Native error: 30116"},
      {30120, [] { TVLMExprNodeBoolean(doLIKE, Int(1), Int(1), true, false).GetDataValue(); },
       "Not string argument in function 'LIKE' - Native error: 30120"},
      {30120, [] { TVLMExprNodeBoolean(doNOTLIKE, Date(1), Str("1"), true, false).GetDataValue(); },
       "Not string argument in function 'LIKE' - Native error: 30120"},
      {30121, [] { TVLMExprNodeArithmetic(doNOT, Int(1), true, false).GetDataValue(); },
       "Unknown operator: 'NOT' - Native error: 30121"},
      {30131, [] { TVLMExprNodeStringFunction(doADD, Str("a"), true, false).GetDataValue(); },
       "Unknown operator: '+' - Native error: 30131"},
      {11600,
       [] {
         // A NULL date against a BLOB: the message gives the two operand types by number.
         TVLMExprNodeIsNullFunction(
             doISNULLFUNCTION, Null(bftDate),
             TNode(std::make_unique<TVLMExprNodeBLOBFunction>(doTOBLOB, "00", bvfHEX)))
             .GetDataValue();
       },
       "Types mismatches in SQL function ISNULL: 25, 31 - Native error: 11600"},
  });
}

// The BLOB case with bad hex fails in the constructor itself, without GetDataValue; with no
// argument, UPPER gives the unknown-operator error while YEAR and TOSTRING give 11606.
TEST(ExprErrors, CastDateAndBLOBNodes) {
  Check({
      {30130, [] { TVLMExprNodeDateFunction(doCAST, Date(1), "").GetDataValue(); },
       "Unknown operator: 'unknown' - Native error: 30130"},
      {30130, [] { TVLMExprNodeDateFunction(doUPPER, nullptr, "").GetDataValue(); },
       "Unknown operator: 'UPPER' - Native error: 30130"},
      {30287, [] { TVLMExprNodeDateFunction(doSUM, Date(1), "").GetDataType(); },
       "Unknown operator: 'SUM' - Native error: 30287"},
      {11606, [] { TVLMExprNodeDateFunction(doYEAR, nullptr, "").GetDataValue(); },
       "Argument expected in SQL function unknown - Native error: 11606"},
      {11606, [] { TVLMExprNodeDateFunction(doTOSTRING, nullptr, "YYYY").GetDataValue(); },
       "Argument expected in SQL function unknown - Native error: 11606"},
      {11344, [] { TVLMExprNodeBLOBFunction(doTOBLOB, "not hex", bvfHEX); },
       "Error - cannot convert BLOB value \"not hex\", format = 1 - Native error: 11344"},
      {11343, [] { TVLMExprNodeBLOBFunction(doCAST, "00", bvfHEX).GetDataValue(); },
       "Unknown operator: 'unknown' - Native error: 11343"},
      {30051, [] { TVLMExprNodeCast(Str("x"), aftInteger).GetDataValue(); },
       "Cannot cast from 'STRING' to 'SIGNEDINT32' - Native error: 30051"},
  });
}

}  // namespace
