// Logical nodes: three-valued NOT, AND and OR; IN, BETWEEN, LIKE, IS NULL and their negations;
// the ISNULL function; whole-string comparison in IN and BETWEEN, checked against SQLite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExprTestSupport.h"

using namespace expr_test;

namespace {

// Each TMake is a callable that builds a new operand node whenever it is called, so every node
// built from a case gets children of its own; T and F are logical constants.
const TMake T = [] { return Bool(true); };
const TMake F = [] { return Bool(false); };
// N is a NULL of the logical type for the NOT/AND/OR cases, while NullInt is Null() with no
// argument, which TypesAndSizes reports as SIGNEDINT32.
const TMake N = [] { return Null(bftLogical); };
TMake I(int64_t v) {
  return [v] { return Int(v); };
}
TMake S(const std::string& s) {
  return [s] { return Str(s); };
}
const TMake NullInt = [] { return Null(); };

// One ThreeValuedLogic row: Name is the trace label, Operands are in operator order (for IN the
// tested value and then the list, for BETWEEN value, low, high), and Expected is EvalOrError's
// text: TRUE, FALSE, NULL or an error code.
struct TLogicCase {
  const char* Name;
  TVLMDataOperator Op;
  std::vector<TMake> Operands;
  std::string Expected;
};

TEST(ExprLogic, ThreeValuedLogic) {
  // AND is FALSE once any operand is FALSE, whatever its position, and otherwise NULL if any is
  // NULL; OR mirrors this with TRUE. IN with no match but a NULL in the list gives FALSE here (2
  // IN (NULL, 1)), so the matching NOT IN is TRUE. A low bound above the high bound gives FALSE (7
  // BETWEEN 9 AND 5).
  const std::vector<TLogicCase> cases = {
      {"NOT TRUE", doNOT, {T}, "FALSE"},
      {"NOT FALSE", doNOT, {F}, "TRUE"},
      {"NOT NULL", doNOT, {N}, "NULL"},
      {"TRUE AND TRUE", doAND, {T, T}, "TRUE"},
      {"NULL AND FALSE", doAND, {N, F}, "FALSE"},
      {"FALSE AND NULL", doAND, {F, N}, "FALSE"},
      {"NULL AND TRUE", doAND, {N, T}, "NULL"},
      {"TRUE AND NULL AND TRUE", doAND, {T, N, T}, "NULL"},
      {"NULL OR TRUE", doOR, {N, T}, "TRUE"},
      {"NULL OR FALSE", doOR, {N, F}, "NULL"},
      {"FALSE OR FALSE", doOR, {F, F}, "FALSE"},
      {"FALSE OR NULL OR TRUE", doOR, {F, N, T}, "TRUE"},
      {"an integer read as a condition", doAND, {I(5), T}, "TRUE"},
      {"zero read as a condition", doOR, {I(0), F}, "FALSE"},
      {"1 IN (NULL, 1)", doIN, {I(1), NullInt, I(1)}, "TRUE"},
      {"2 IN (NULL, 1)", doIN, {I(2), NullInt, I(1)}, "FALSE"},
      {"NULL IN (1)", doIN, {NullInt, I(1)}, "NULL"},
      {"NULL IN (NULL)", doIN, {NullInt, NullInt}, "NULL"},
      {"2 NOT IN (NULL, 1)", doNOTIN, {I(2), NullInt, I(1)}, "TRUE"},
      {"1 NOT IN (1, 3)", doNOTIN, {I(1), I(1), I(3)}, "FALSE"},
      {"NULL NOT IN (1)", doNOTIN, {NullInt, I(1)}, "NULL"},
      {"3 IN (1, 2, 3)", doIN, {I(3), I(1), I(2), I(3)}, "TRUE"},
      {"5 BETWEEN 5 AND 5", doBETWEEN, {I(5), I(5), I(5)}, "TRUE"},
      {"4 BETWEEN 5 AND 9", doBETWEEN, {I(4), I(5), I(9)}, "FALSE"},
      {"9 BETWEEN 5 AND 9", doBETWEEN, {I(9), I(5), I(9)}, "TRUE"},
      {"10 BETWEEN 5 AND 9", doBETWEEN, {I(10), I(5), I(9)}, "FALSE"},
      {"7 BETWEEN 9 AND 5", doBETWEEN, {I(7), I(9), I(5)}, "FALSE"},
      {"5 BETWEEN NULL AND 9", doBETWEEN, {I(5), NullInt, I(9)}, "NULL"},
      {"NULL BETWEEN 1 AND 9", doBETWEEN, {NullInt, I(1), I(9)}, "NULL"},
      {"5 BETWEEN 1 AND NULL", doBETWEEN, {I(5), I(1), NullInt}, "NULL"},
      {"4 NOT BETWEEN 5 AND 9", doNOTBETWEEN, {I(4), I(5), I(9)}, "TRUE"},
      {"5 NOT BETWEEN NULL AND 9", doNOTBETWEEN, {I(5), NullInt, I(9)}, "NULL"},
      {"1.5 BETWEEN 1 AND 2", doBETWEEN, {[] { return Dbl(1.5); }, I(1), I(2)}, "TRUE"},
      {"NULL IS NULL", doISNULL, {NullInt}, "TRUE"},
      {"1 IS NULL", doISNULL, {I(1)}, "FALSE"},
      {"NULL IS NOT NULL", doISNOTNULL, {NullInt}, "FALSE"},
      {"'a' IS NOT NULL", doISNOTNULL, {S("a")}, "TRUE"},
      {"'' IS NULL (an empty text is NULL)", doISNULL, {S("")}, "TRUE"},
  };
  for (const TLogicCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new node for each case, so no result value carries over from one case to the next.
    TNode node = Logic(c.Op, Make(c.Operands));
    EXPECT_EQ(EvalOrError(*node), c.Expected);
    // Evaluating again gives the same (the result value is overwritten, not accumulated).
    EXPECT_EQ(EvalOrError(*node), c.Expected);
  }
}

// AND stops at its first FALSE operand and OR at its first TRUE one; NULL and the non-deciding
// value go on to the next operand.
TEST(ExprLogic, AndAndOrStopAtTheDecidingOperand) {
  struct TCase {
    TVLMDataOperator Op;
    std::vector<TMake> Operands;
    // How often the last operand was evaluated: 0 when the first operand decides the result, 1
    // otherwise.
    int ExpectedEvaluationsOfLast;
  };
  const std::vector<TCase> cases = {
      {doAND, {F, T}, 0}, {doAND, {N, T}, 1},  // NULL does not stop AND
      {doAND, {T, T}, 1}, {doOR, {T, F}, 0},  {doOR, {N, F}, 1}, {doOR, {F, F}, 1},
  };
  for (const TCase& c : cases) {
    int count = 0;
    // Built directly rather than through Logic, so that the second child can be wrapped; the two
    // flags are CaseInsensitive and PartialCompare, as ConstructorsAppendChildrenInOrder shows.
    auto node = std::make_unique<TVLMExprNodeBoolean>(c.Op, true, false);
    node->AddNode(c.Operands[0]());
    // The wrapper records into count how often the wrapped operand is evaluated, which is what the
    // expectation checks.
    node->AddNode(std::make_unique<TCountingNode>(c.Operands[1](), &count));
    // Only the effect on count matters here; the result is not looked at.
    node->GetDataValue();
    EXPECT_EQ(count, c.ExpectedEvaluationsOfLast) << GetOperatorName(c.Op);
  }
}

// Each case is checked twice, by the engine through Build and by SQLite through Sql, and both must
// give Expected.
struct TStringCase {
  std::string Sql;  // the same predicate in SQL text, for SQLite
  std::function<TNode()> Build;
  std::string Expected;
};

// First child is the tested value and each later child one list entry; passing doNOTIN as op turns
// it into NOT IN.
TNode In(const std::string& value, const std::vector<std::string>& list,
         TVLMDataOperator op = doIN) {
  auto node = std::make_unique<TVLMExprNodeBoolean>(op, true, false);
  node->AddNode(Str(value));
  for (const std::string& entry : list) node->AddNode(Str(entry));
  return node;
}
// The three-child constructor takes value, low and high in that order.
TNode Between(const std::string& value, const std::string& low, const std::string& high) {
  return std::make_unique<TVLMExprNodeBoolean>(doBETWEEN, Str(value), Str(low), Str(high), true,
                                               false);
}

// IN and BETWEEN compare whole strings with case respected, as SQLite does: a list entry that
// is a prefix of the value is not equal to it.
TEST(ExprLogic, InAndBetweenCompareWholeStringsAsSqliteDoes) {
  // The prefix cases run both ways ('Beans' against 'Bean' and the reverse), so neither side's
  // length decides a match. BETWEEN orders by characters: 'ab' lies between 'a' and 'b' because
  // 'a' < 'ab' < 'b', while 'carrotz' is past 'carrots' because 'z' > 's'.
  const std::vector<TStringCase> cases = {
      {"'Beans' IN ('Bean')", [] { return In("Beans", {"Bean"}); }, "FALSE"},
      {"'Bean' IN ('Beans')", [] { return In("Bean", {"Beans"}); }, "FALSE"},
      {"'Beanstalk' IN ('Bean', 'Pea')",
       [] {
         return In("Beanstalk", {"Bean", "Pea"});
       },
       "FALSE"},
      {"'Bean' IN ('Pea', 'Bean')",
       [] {
         return In("Bean", {"Pea", "Bean"});
       },
       "TRUE"},
      {"'bean' IN ('Bean')", [] { return In("bean", {"Bean"}); }, "FALSE"},
      {"'Beans' NOT IN ('Bean')", [] { return In("Beans", {"Bean"}, doNOTIN); }, "TRUE"},
      {"'bz' BETWEEN 'a' AND 'b'", [] { return Between("bz", "a", "b"); }, "FALSE"},
      {"'b' BETWEEN 'a' AND 'b'", [] { return Between("b", "a", "b"); }, "TRUE"},
      {"'a' BETWEEN 'ab' AND 'b'", [] { return Between("a", "ab", "b"); }, "FALSE"},
      {"'ab' BETWEEN 'a' AND 'b'", [] { return Between("ab", "a", "b"); }, "TRUE"},
      {"'carrot' BETWEEN 'carrot' AND 'carrots'",
       [] { return Between("carrot", "carrot", "carrots"); }, "TRUE"},
      {"'carrotz' BETWEEN 'carrot' AND 'carrots'",
       [] { return Between("carrotz", "carrot", "carrots"); }, "FALSE"},
  };
  // One SQLite connection serves every case; Truth gives the predicate's result in the same text
  // form as EvalOrError.
  TSqlitePeer sqlite;
  for (const TStringCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    TNode node = c.Build();
    EXPECT_EQ(EvalOrError(*node), c.Expected);
    EXPECT_EQ(sqlite.Truth(c.Sql), c.Expected);
  }
}

// The same value and pattern are run through LIKE and NOT LIKE, with or without case, and against
// SQLite where its answer must agree.
TEST(ExprLogic, Like) {
  struct TCase {
    const char* Name;
    TMake Value;
    TMake Pattern;
    bool CaseInsensitive;
    std::string Expected;
    bool AskSqlite;  // SQLite (case-insensitive for ASCII) gives the same answer
  };
  // E is EmptyStr(), an empty text that is not NULL, unlike S(""), which the engine reads as NULL:
  // for LIKE '%' the first gives TRUE and the second NULL.
  const auto E = [] { return EmptyStr(); };
  // % matches any run of characters, including none, and _ exactly one; the pattern must cover the
  // whole value, so '__' and '____' both fail on 'abc'. Backslash is an ordinary character. 123 is
  // matched on its text, and a wide value against an 8-bit pattern character by character. E30120
  // comes from integer, date or logical operands that meet in a non-text type.
  const std::vector<TCase> cases = {
      {"'abc' LIKE 'abc'", S("abc"), S("abc"), true, "TRUE", true},
      {"'abc' LIKE 'A%'", S("abc"), S("A%"), true, "TRUE", true},
      {"'abc' LIKE 'A%' respecting case", S("abc"), S("A%"), false, "FALSE", false},
      {"'abc' LIKE 'a%' respecting case", S("abc"), S("a%"), false, "TRUE", false},
      {"'abc' LIKE '%c'", S("abc"), S("%c"), true, "TRUE", true},
      {"'abc' LIKE '%b%'", S("abc"), S("%b%"), true, "TRUE", true},
      {"'abc' LIKE '%x%'", S("abc"), S("%x%"), true, "FALSE", true},
      {"'abc' LIKE '_b_'", S("abc"), S("_b_"), true, "TRUE", true},
      {"'abc' LIKE '__'", S("abc"), S("__"), true, "FALSE", true},
      {"'abc' LIKE '____'", S("abc"), S("____"), true, "FALSE", true},
      {"'abc' LIKE 'abcd'", S("abc"), S("abcd"), true, "FALSE", true},
      {"'abc' LIKE 'abc%'", S("abc"), S("abc%"), true, "TRUE", true},
      {"'abc' LIKE '%abc'", S("abc"), S("%abc"), true, "TRUE", true},
      {"'abc' LIKE '%'", S("abc"), S("%"), true, "TRUE", true},
      {"'abc' LIKE 'a\\_c' (no escape character)", S("abc"), S("a\\_c"), true, "FALSE", false},
      {"empty value LIKE '%'", E, S("%"), true, "TRUE", false},
      {"empty value LIKE '_'", E, S("_"), true, "FALSE", false},
      {"empty value LIKE empty pattern", E, E, true, "TRUE", false},
      {"'a' LIKE empty pattern", S("a"), E, true, "FALSE", false},
      {"'' LIKE '%' ('' is NULL)", S(""), S("%"), true, "NULL", false},
      {"NULL LIKE '%'", NullInt, S("%"), true, "NULL", false},
      {"'a' LIKE NULL", S("a"), NullInt, true, "NULL", false},
      {"123 LIKE '1%'", I(123), S("1%"), true, "TRUE", true},
      {"wide value, 8-bit pattern", [] { return WStr(u"\u00e9t\u00e9"); }, S("_t%"), true, "TRUE",
       false},
      {"1 LIKE 1", I(1), I(1), true, "E30120", false},
      {"date LIKE 'x' (they meet in a date)", [] { return Date(5); }, S("x"), true, "E30120",
       false},
      {"TRUE LIKE TRUE", T, T, true, "E30120", false},
  };
  TSqlitePeer sqlite;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // CaseInsensitive is passed through, so the same pattern is checked both with and without
    // case.
    TVLMExprNodeBoolean like(doLIKE, c.Value(), c.Pattern(), c.CaseInsensitive, false);
    EXPECT_EQ(EvalOrError(like), c.Expected);
    // Only cases whose Name is valid SQL and whose answer does not hang on case go to SQLite,
    // which folds ASCII case in LIKE.
    if (c.AskSqlite) {
      EXPECT_EQ(sqlite.Truth(c.Name), c.Expected);
    }
    // NOT LIKE needs operand nodes of its own, hence the second call of each TMake.
    TVLMExprNodeBoolean notLike(doNOTLIKE, c.Value(), c.Pattern(), c.CaseInsensitive, false);
    // TRUE and FALSE swap; NULL and error codes pass through unchanged, so E30120 stays E30120.
    const std::string negated = c.Expected == "TRUE"    ? "FALSE"
                                : c.Expected == "FALSE" ? "TRUE"
                                                        : c.Expected;
    EXPECT_EQ(EvalOrError(notLike), negated);
  }
}

// With one argument the node tests for NULL and gives a logical result. With two it gives the
// first argument unless that is NULL, and otherwise the second converted to the first argument's
// type.
TEST(ExprLogic, IsNullFunction) {
  struct TCase {
    const char* Name;
    TMake First;
    TMake Second;  // empty: the one-argument form
    std::string Expected;
    std::string Type;  // AftToStr of the result's type
  };
  // Worked cases: ISNULL(NULL, '7') with an integer first argument converts '7' to 7 and reports
  // SIGNEDINT32, while 'x' fails the conversion with E30051. A NULL date with a BLOB second
  // argument fails with E11600, but a non-NULL date is returned as it is. ISNULL(NULL, NULL) stays
  // NULL with the first argument's type.
  const std::vector<TCase> cases = {
      {"ISNULL(NULL)", NullInt, nullptr, "TRUE", "LOGICAL"},
      {"ISNULL(1)", I(1), nullptr, "FALSE", "LOGICAL"},
      {"ISNULL('a', 'x')", S("a"), S("x"), "a", "STRING"},
      {"ISNULL(NULL string, 'x')", [] { return Null(bftVarchar); }, S("x"), "x", "STRING"},
      {"ISNULL(NULL, 'x') cast to the first argument's integer", NullInt, S("7"), "7",
       "SIGNEDINT32"},
      {"ISNULL(NULL, 'x') that does not convert", NullInt, S("x"), "E30051", ""},
      {"ISNULL(NULL date, 1)", [] { return Null(bftDate); }, I(1), "date:1", "DATE"},
      {"ISNULL(NULL date, TOBLOB)", [] { return Null(bftDate); },
       [] { return TNode(std::make_unique<TVLMExprNodeBLOBFunction>(doTOBLOB, "00", bvfHEX)); },
       "E11600", ""},
      {"ISNULL(date, TOBLOB) with a date", [] { return Date(3); },
       [] { return TNode(std::make_unique<TVLMExprNodeBLOBFunction>(doTOBLOB, "00", bvfHEX)); },
       "date:3", "DATE"},
      {"ISNULL(NULL, NULL)", NullInt, NullInt, "NULL", "SIGNEDINT32"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty Second passes nullptr, which selects the one-argument form.
    TVLMExprNodeIsNullFunction node(doISNULLFUNCTION, c.First(), c.Second ? c.Second() : nullptr);
    EXPECT_EQ(EvalOrError(node), c.Expected);
    // Error cases carry an empty Type and skip the type check.
    if (!c.Type.empty()) {
      // The type is read from the evaluated value and mapped from the base to the advanced field
      // type so that AftToStr can name it.
      EXPECT_EQ(AftToStr(BaseFieldTypeToAdvancedFieldType(node.GetDataValue().DataType)), c.Type);
    }
  }
  // A third argument leaves the result as it is.
  TVLMExprNodeIsNullFunction three(doISNULLFUNCTION, NullInt(), I(1)());
  // A third child makes a form the node does not handle: it evaluates to NULL with type aftUnknown
  // and size 0, and does not take the first argument's type.
  three.AddNode(I(2)());
  EXPECT_EQ(Eval(three), "NULL");
  EXPECT_EQ(three.GetDataType(), aftUnknown);
  EXPECT_EQ(three.GetDataSize(), 0);
}

}  // namespace
