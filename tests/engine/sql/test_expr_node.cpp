// The node base: the operator enumeration and its names, the default type and size rules, and
// the default walks over the children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExprTestSupport.h"

using namespace expr_test;

namespace {

// Pins the numeric values of operators and other enumerators, because code elsewhere tests ranges
// of them by ordinal; inserting or reordering an enumerator breaks these checks.
TEST(ExprNode, OperatorOrdinalsAreFixed) {
  // The ranges that other code tests by ordinal.
  EXPECT_EQ(doUNDEFINED, 0);
  EXPECT_EQ(doLE, 6);
  EXPECT_EQ(doISNULLFUNCTION, 16);
  EXPECT_EQ(doADD, 21);
  EXPECT_EQ(doSUM, 34);
  EXPECT_EQ(doCOUNTALL, 39);
  EXPECT_EQ(doSYSDATE, 40);
  EXPECT_EQ(doYEAR, 45);
  EXPECT_EQ(doMSECOND, 56);
  EXPECT_EQ(doTOBLOB, 59);
  // doTOBLOB is the last operator, so DataOperatorCount is one past it, 60.
  EXPECT_EQ(DataOperatorCount, doTOBLOB + 1);
  EXPECT_EQ(bvfHEX, 1);
  EXPECT_EQ(sgnMinus, 2);
  EXPECT_EQ(entNull, 4);
}

TEST(ExprNode, OperatorNamesForEveryOperator) {
  // Indexed by ordinal, all 60.
  // clang-format off
  const std::vector<std::string> expected = {
      "unknown", "=", "<>", ">", "<", ">=", "<=", "NOT", "AND", "OR",                    // 0-9
      "unknown", "unknown", "unknown", "unknown", "LIKE", "NOT LIKE",                    // 10-15
      "ISNULL", "IS NULL", "IS NOT NULL", "unknown", "unknown",                          // 16-20
      "+", "-", "*", "/", "||", "UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM",              // 21-30
      "unknown", "unknown", "unknown",                                                   // 31-33
      "SUM", "AVG", "MIN", "MAX", "COUNT", "COUNT(*)",                                   // 34-39
      "unknown", "unknown", "unknown", "unknown", "unknown",                             // 40-44
      "unknown", "unknown", "unknown", "unknown", "unknown", "unknown", "unknown",       // 45-51
      "unknown", "unknown", "unknown", "unknown", "unknown", "unknown", "unknown",       // 52-58
      "unknown"};                                                                        // 59
  // clang-format on
  ASSERT_EQ(expected.size(), static_cast<size_t>(DataOperatorCount));
  // Every ordinal from 0 to 59 goes through GetOperatorName; ordinals with no name in the table,
  // such as 40 onward and the gaps between named groups, give "unknown".
  for (int op = 0; op < DataOperatorCount; ++op)
    EXPECT_EQ(GetOperatorName(static_cast<TVLMDataOperator>(op)), expected[static_cast<size_t>(op)])
        << "ordinal " << op;
  // doSUBSTRING has no name either and also maps to "unknown".
  EXPECT_EQ(GetOperatorName(doSUBSTRING), "unknown");
}

// One row for a node: its type and its size, each checked separately, so a type error does not
// hide the size.
struct TTypeCase {
  const char* Name;
  std::function<TNode()> Build;
  std::string Type;  // AftToStr of GetDataType, or the error as Outcome shows it
  std::string Size;  // GetDataSize, or the error
};

// TypeOf and SizeOf run the getter under Outcome, which returns "ok" when nothing was thrown and
// the error text otherwise; the result is then the value or that error.
std::string TypeOf(TVLMExprNode& n) {
  std::string t;
  const std::string o = Outcome([&] { t = AftToStr(n.GetDataType()); });
  return o == "ok" ? t : o;
}
std::string SizeOf(TVLMExprNode& n) {
  std::string s;
  const std::string o = Outcome([&] { s = std::to_string(n.GetDataSize()); });
  return o == "ok" ? s : o;
}

TEST(ExprNode, TypesAndSizes) {
  // strCol(size) makes a factory for a string column of that declared size; as the 258 results
  // below show, 0 and -1 both count as an unknown size.
  auto strCol = [](int32_t size) { return [size] { return Column(aftString, size); }; };
  const std::vector<TTypeCase> cases = {
      // Predicates report their operands' common type, not a logical type.
      {"int IN (int, int)",
       [] {
         // A predicate reports its operands' common type and size 0, not a logical type.
         return Logic(doIN, Make({[] { return Column(aftInteger); }, [] { return I32(1); },
                                  [] { return I32(2); }}));
       },
       "SIGNEDINT32", "0"},
      {"smallint BETWEEN int AND largeint",
       [] {
         // smallint, an int32 literal and Int's 64-bit literal widen to SIGNEDINT64.
         return Logic(doBETWEEN, Make({[] { return Column(aftSmallint); }, [] { return I32(1); },
                                       [] { return Int(9); }}));
       },
       "SIGNEDINT64", "0"},
      {"string LIKE string",
       [=] {
         return Logic(doLIKE, Make({strCol(20), [] { return Str("a%"); }}));
       },
       "STRING", "0"},
      {"NOT integer", [] { return Logic(doNOT, Make({[] { return Column(aftInteger); }})); },
       "SIGNEDINT32", "0"},
      {"AND of an integer and a date",
       [] {
         // A connective also reports its operands' common type: integer with date gives DATE.
         return Logic(doAND, Make({[] { return I32(1); }, [] { return Date(5); }}));
       },
       "DATE", "0"},
      {"AND of an integer and a BLOB",
       [] {
         // Integer and BLOB have no common type, so the type getter raises E30283 while the size
         // is still 0.
         return Logic(doAND, Make({[] { return I32(1); },
                                   [] {
                                     return TNode(std::make_unique<TVLMExprNodeBLOBFunction>(
                                         doTOBLOB, "00", bvfHEX));
                                   }}));
       },
       "E30283", "0"},
      {"Boolean node without children", [] { return Logic(doAND, {}); }, "E30283", "0"},
      // String sums: an unknown size counts 255.
      {"string + string (20 + 3)",
       [=] {
         // String + sums the declared sizes: 20 + 3 = 23.
         return Arith(doADD, Make({strCol(20), [] { return Str("abc"); }}));
       },
       "STRING", "23"},
      {"string + string (unknown + 3)",
       [=] {
         // An unknown size counts as 255: 255 + 3 = 258.
         return Arith(doADD, Make({strCol(0), [] { return Str("abc"); }}));
       },
       "STRING", "258"},
      {"integer + integer",
       [] {
         return Arith(doADD, Make({[] { return I32(1); }, [] { return I32(2); }}));
       },
       "SIGNEDINT32", "0"},
      {"string * string",
       [=] {
         // * has no string size rule and reports 0.
         return Arith(doMUL, Make({strCol(20), [] { return Str("abc"); }}));
       },
       "STRING", "0"},
      {"CONCAT 20 || 3",
       [=] {
         return StrFn(doCONCAT, Make({strCol(20), [] { return Str("abc"); }}));
       },
       "STRING", "23"},
      {"CONCAT unknown || 3",
       [=] {
         // A negative size is unknown too: 255 + 3 = 258.
         return StrFn(doCONCAT, Make({strCol(-1), [] { return Str("abc"); }}));
       },
       "STRING", "258"},
      {"CONCAT of three",
       [=] {
         // Sizes add over any number of operands: 10 + 20 + 30 = 60.
         return StrFn(doCONCAT, Make({strCol(10), strCol(20), strCol(30)}));
       },
       "STRING", "60"},
      {"CONCAT whose size passes int32",
       [=] {
         // 0x7FFFFFF0 + 0x20 = 0x80000010, above int32's maximum of 0x7FFFFFFF, so GetDataSize
         // throws instead of wrapping round.
         return StrFn(doCONCAT, Make({strCol(0x7FFFFFF0), strCol(0x20)}));
       },
       "STRING", "Integer overflow"},
      {"UPPER of 20", [=] { return StrFn(doUPPER, Make({strCol(20)})); }, "STRING", "20"},
      {"SUBSTRING of 20",
       [=] {
         // SUBSTRING keeps the source's size of 20, whatever the start.
         return StrFn(doSUBSTRING, Make({strCol(20), [] { return Int(2); }}));
       },
       "STRING", "20"},
      {"LENGTH", [=] { return StrFn(doLENGTH, Make({strCol(20)})); }, "SIGNEDINT32", "0"},
      {"POSITION",
       [=] {
         // LENGTH and POSITION give SIGNEDINT32 with size 0, whatever the operand sizes.
         return StrFn(doPOS, Make({strCol(3), strCol(20)}));
       },
       "SIGNEDINT32", "0"},
      {"wide constant counts two per character", [] { return WStr(u"ab"); }, "WIDESTRING", "4"},
      {"8-bit constant", [] { return Str("abcd"); }, "STRING", "4"},
      {"NULL literal", [] { return Null(); }, "SIGNEDINT32", "0"},
      {"integer literal", [] { return Int(7); }, "SIGNEDINT64", "0"},
      {"CAST integer AS VARCHAR: unknown size",
       [] { return TNode(std::make_unique<TVLMExprNodeCast>(I32(5), aftString)); }, "STRING",
       "255"},
      {"CAST string(20) AS CHAR",
       [=] { return TNode(std::make_unique<TVLMExprNodeCast>(strCol(20)(), aftChar)); }, "CHAR",
       "20"},
      {"CAST string(20) AS INTEGER",
       [=] { return TNode(std::make_unique<TVLMExprNodeCast>(strCol(20)(), aftInteger)); },
       "SIGNEDINT32", "0"},
      {"ISNULL(a)",
       [] {
         // One-argument ISNULL is LOGICAL even for a date argument.
         return TNode(std::make_unique<TVLMExprNodeIsNullFunction>(doISNULLFUNCTION,
                                                                   Column(aftDate), nullptr));
       },
       "LOGICAL", "0"},
      {"ISNULL(string 20, string 30)",
       [=] {
         // The two-argument form with a string of 20 and a string of 30 reports STRING with size
         // 30.
         return TNode(std::make_unique<TVLMExprNodeIsNullFunction>(doISNULLFUNCTION, strCol(20)(),
                                                                   strCol(30)()));
       },
       "STRING", "30"},
      {"TOSTRING with a mask",
       [] {
         // Size follows the mask: 2 + 1 + 9 + 1 + 4 = 17, with MONTH counted at 9, as MONTHNAME
         // is.
         return TNode(
             std::make_unique<TVLMExprNodeDateFunction>(doTOSTRING, Date(1), "DD MONTH YYYY"));
       },
       "STRING", "17"},
      {"DAYNAME",
       [] { return TNode(std::make_unique<TVLMExprNodeDateFunction>(doDAYNAME, Date(1), "")); },
       "STRING", "9"},
      {"MONTHNAME",
       [] { return TNode(std::make_unique<TVLMExprNodeDateFunction>(doMONTHNAME, Date(1), "")); },
       "STRING", "9"},
      {"YEAR",
       [] { return TNode(std::make_unique<TVLMExprNodeDateFunction>(doYEAR, Date(1), "")); },
       "UNSIGNEDINT16", "0"},
      {"SYSDATE",
       [] { return TNode(std::make_unique<TVLMExprNodeDateFunction>(doSYSDATE, nullptr, "")); },
       "DATETIME", "0"},
      {"CURRENT_DATE",
       [] {
         // SYSDATE and CURRENT_DATE take no child (nullptr) and report DATETIME.
         return TNode(std::make_unique<TVLMExprNodeDateFunction>(doCURRENT_DATE, nullptr, ""));
       },
       "DATETIME", "0"},
      {"TODATE",
       [] { return TNode(std::make_unique<TVLMExprNodeDateFunction>(doTODATE, Str("1"), "D")); },
       "DATETIME", "0"},
      {"date node with a foreign operator",
       [] { return TNode(std::make_unique<TVLMExprNodeDateFunction>(doADD, Date(1), "")); },
       "E30287", "0"},
      {"TOBLOB",
       [] { return TNode(std::make_unique<TVLMExprNodeBLOBFunction>(doTOBLOB, "00", bvfHEX)); },
       "BLOB", "0"},
  };
  // A date node built with doADD raises E30287 for its type but still gives size 0.
  for (const TTypeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNode node = c.Build();
    EXPECT_EQ(TypeOf(*node), c.Type);
    EXPECT_EQ(SizeOf(*node), c.Size);
  }
}

TEST(ExprNode, DefaultWalks) {
  // An AND of integer 1 and the text 'true' checks the base defaults: not aggregated, not
  // COUNT(*), assignable, not a join condition, precision 0.
  TNode node = Logic(doAND, Make({[] { return Int(1); }, [] { return Str("true"); }}));
  EXPECT_FALSE(node->IsAggregated());
  EXPECT_FALSE(node->IsCountAll());
  EXPECT_TRUE(node->CanBeAssigned(nullptr));
  EXPECT_FALSE(node->IsJoinCondition(nullptr, nullptr));
  EXPECT_EQ(node->GetPrecision(), 0);
  // The binding walks reach every child without harm where no column is bound.
  node->PatchWideStrings();
  node->Init();
  node->Accumulate();
  node->AssignAO(nullptr);
  node->AssignCursor(nullptr);
  node->AssignCursorBuffer(nullptr);
  // nullptr and -1 are passed where no cursor, buffer or pseudonym applies.
  node->ReplacePseudonyms(nullptr, -1);
  // After every walk the node still evaluates, and both operands read as true.
  EXPECT_EQ(Eval(*node), "TRUE");
}

TEST(ExprNode, BaseEvaluationIsAbstract) {
  // The base node with doUNDEFINED has no evaluation of its own: GetDataValue throws
  // EAbstractError and GetDataType raises E30283, while the flags come back as given.
  TVLMExprNode node(doUNDEFINED, true, false);
  EXPECT_THROW(node.GetDataValue(), EAbstractError);
  EXPECT_EQ(Outcome([&] { node.GetDataType(); }), "E30283");
  EXPECT_TRUE(node.CaseInsensitive());
  EXPECT_FALSE(node.PartialCompare());
}

TEST(ExprNode, ConstructorsAppendChildrenInOrder) {
  // The constructors with one, two or three children append them in argument order; the last two
  // bools are CaseInsensitive and PartialCompare.
  TVLMExprNodeBoolean three(doBETWEEN, Int(1), Int(2), Int(3), false, true);
  ASSERT_EQ(three.ChildCount(), 3);
  // Child i evaluates to i + 1, which proves the order 1, 2, 3.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Eval(three.Child(i)), std::to_string(i + 1));
  EXPECT_EQ(three.Operator(), doBETWEEN);
  EXPECT_FALSE(three.CaseInsensitive());
  EXPECT_TRUE(three.PartialCompare());
  TVLMExprNodeBoolean two(doLIKE, Str("a"), Str("b"), true, false);
  EXPECT_EQ(two.ChildCount(), 2);
  TVLMExprNodeBoolean one(doNOT, Bool(true), true, false);
  EXPECT_EQ(Eval(one), "FALSE");
  // The constructor with flags only leaves the operator as doUNDEFINED and adds no children.
  TVLMExprNodeBoolean none(true, false);
  EXPECT_EQ(none.Operator(), doUNDEFINED);
  EXPECT_EQ(none.ChildCount(), 0);
}

}  // namespace
