// The arithmetic node: sums of any length, products, quotients and negation over integer,
// float, currency and date operands, "+" on strings, NULL operands, and the errors of overflow
// and division by zero (never a wrapped result). SQLite checks what both engines compute alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

using namespace expr_test;

namespace {

TMake I(int64_t v) {
  return [v] { return Int(v); };
}
TMake I4(int32_t v) {
  return [v] { return I32(v); };
}
TMake D(double v) {
  return [v] { return Dbl(v); };
}
TMake C(double v) {
  return [v] { return Cur(v); };
}
TMake S(const std::string& s) {
  return [s] { return Str(s); };
}
TMake Day(int32_t d) {
  return [d] { return Date(d); };
}
TMake Neg(TMake operand) {
  return [operand] {
    return TNode(std::make_unique<TVLMExprNodeArithmetic>(doSUB, operand(), true, false));
  };
}
const TMake NullInt = [] { return Null(); };

struct TCase {
  const char* Name;
  TVLMDataOperator Op;
  std::vector<TMake> Operands;
  std::string Expected;       // Show of the result, or the error as Outcome gives it
  std::string Type;           // storage type name of a result, empty for an error
  const char* Sql = nullptr;  // the same in SQL text where SQLite computes the same
};

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

TEST(ExprArithmetic, Operators) {
  const std::vector<TCase> cases = {
      {"1 + 2", doADD, {I(1), I(2)}, "3", "SIGNEDINT64", "1 + 2"},
      {"1 + 2 + 3 + 4 in one node",
       doADD,
       {I(1), I(2), I(3), I(4)},
       "10",
       "SIGNEDINT64",
       "1 + 2 + 3 + 4"},
      {"10 - 4 as 10 + (-4)", doADD, {I(10), Neg(I(4))}, "6", "SIGNEDINT64", "10 - 4"},
      {"integer32 + integer64", doADD, {I4(1), I(2)}, "3", "SIGNEDINT64", nullptr},
      {"2 * 3 * 4", doMUL, {I(2), I(3), I(4)}, "24", "SIGNEDINT64", "2 * 3 * 4"},
      {"7 / 2", doDIV, {I(7), I(2)}, "3", "SIGNEDINT64", "7 / 2"},
      {"-7 / 2", doDIV, {Neg(I(7)), I(2)}, "-3", "SIGNEDINT64", "-7 / 2"},
      {"7.0 / 2", doDIV, {D(7), I(2)}, "3.5", "FLOAT", "7.0 / 2"},
      {"2.5 * 4", doMUL, {D(2.5), I(4)}, "10", "FLOAT", "2.5 * 4"},
      {"1.5 + 1", doADD, {D(1.5), I(1)}, "2.5", "FLOAT", "1.5 + 1"},
      {"-(5)", doSUB, {I(5)}, "-5", "SIGNEDINT64", "-(5)"},
      {"-(2.5)", doSUB, {D(2.5)}, "-2.5", "FLOAT", "-(2.5)"},
      {"currency + integer", doADD, {C(1.25), I(2)}, "cur:3.25", "CURRENCY"},
      {"integer * currency", doMUL, {I(3), C(1.5)}, "cur:4.5", "CURRENCY"},
      {"currency / integer", doDIV, {C(10), I(4)}, "cur:2.5", "CURRENCY"},
      {"-(currency)", doSUB, {C(2.5)}, "cur:-2.5", "CURRENCY"},
      {"date + 1", doADD, {Day(738000), I(1)}, "date:738001", "DATE"},
      {"date - 1", doADD, {Day(738000), Neg(I(1))}, "date:737999", "DATE"},
      {"date + 1 + 30", doADD, {Day(738000), I(1), I(30)}, "date:738031", "DATE"},
      {"'ab' + 'cd' concatenates", doADD, {S("ab"), S("cd")}, "abcd", "STRING", "'ab' || 'cd'"},
      {"'a' + 1 concatenates", doADD, {S("a"), I(1)}, "a1", "STRING", "'a' || 1"},
      {"NULL + 1", doADD, {NullInt, I(1)}, "NULL", "", "NULL + 1"},
      {"1 + NULL", doADD, {I(1), NullInt}, "NULL", "", "1 + NULL"},
      {"1 + NULL + 2", doADD, {I(1), NullInt, I(2)}, "NULL", "", "1 + NULL + 2"},
      {"NULL + 'a'", doADD, {NullInt, S("a")}, "NULL", "", "NULL || 'a'"},
      {"NULL * 2", doMUL, {NullInt, I(2)}, "NULL", "", "NULL * 2"},
      {"2 * NULL", doMUL, {I(2), NullInt}, "NULL", "", "2 * NULL"},
      {"NULL / 0", doDIV, {NullInt, I(0)}, "NULL", "", "NULL / 0"},
      {"-(NULL)", doSUB, {NullInt}, "NULL", "", "-(NULL)"},
      // Overflow raises; nothing wraps.
      {"max64 + 1", doADD, {I(kMax64), I(1)}, "Integer overflow", ""},
      {"min64 + -1", doADD, {I(kMin64), Neg(I(1))}, "Integer overflow", ""},
      {"max64 * 2", doMUL, {I(kMax64), I(2)}, "Integer overflow", ""},
      {"-(min64)", doSUB, {I(kMin64)}, "Integer overflow", ""},
      {"max32 + 1 in 32 bits", doADD, {I4(kMax32), I4(1)}, "Range check error", ""},
      {"1e308 * 10", doMUL, {D(1e308), I(10)}, "Floating point overflow", ""},
      {"currency overflow", doMUL, {C(1e308), C(10)}, "Floating point overflow", ""},
      {"max64 + 1 + -2 stops at the overflow",
       doADD,
       {I(kMax64), I(1), Neg(I(2))},
       "Integer overflow",
       ""},
      // Division by zero and the quotient that does not fit: 30128.
      {"1 / 0", doDIV, {I(1), I(0)}, "E30128", ""},
      {"1.0 / 0", doDIV, {D(1), I(0)}, "E30128", ""},
      {"0.0 / 0.0", doDIV, {D(0), D(0)}, "E30128", ""},
      {"currency / 0", doDIV, {C(5), I(0)}, "E30128", ""},
      {"min64 / -1", doDIV, {I(kMin64), Neg(I(1))}, "E30128", ""},
      // Operand types without the operator.
      {"'a' * 2", doMUL, {S("a"), I(2)}, "E30126", ""},
      {"'a' / 2", doDIV, {S("a"), I(2)}, "E30127", ""},
      {"-('a')", doSUB, {S("a")}, "E30123", ""},
  };
  TSqlitePeer sqlite;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMExprNodeArithmetic node(c.Op, true, false);
    for (TNode& operand : Make(c.Operands)) node.AddNode(std::move(operand));
    EXPECT_EQ(EvalOrError(node), c.Expected);
    if (!c.Type.empty()) {
      EXPECT_EQ(BftToStr(node.GetDataValue().DataType), c.Type);
    }
    if (c.Sql != nullptr) {
      EXPECT_EQ(sqlite.Eval(c.Sql), c.Expected);
    }
  }
}

TEST(ExprArithmetic, DivisionErrorTexts) {
  TVLMExprNodeArithmetic integer(doDIV, Int(1), Int(0), true, false);
  EXPECT_EQ(test_support::MessageOf([&] { integer.GetDataValue(); }),
            "Division error: Division by zero - Native error: 30128");
  TVLMExprNodeArithmetic floating(doDIV, Dbl(1), Int(0), true, false);
  EXPECT_EQ(test_support::MessageOf([&] { floating.GetDataValue(); }),
            "Division error: Floating point division by zero - Native error: 30128");
}

TEST(ExprArithmetic, UnknownOperator) {
  TVLMExprNodeArithmetic node(doCONCAT, Int(1), Int(2), true, false);
  EXPECT_EQ(test_support::MessageOf([&] { node.GetDataValue(); }),
            "Unknown operator: '||' - Native error: 30121");
}

}  // namespace

namespace {

// A random integer expression, built both as nodes and as SQL text for SQLite: sums of two to
// four terms (subtraction as the sum of a negated term, as the parser builds it), products and
// quotients, nested up to three levels, over integers between -100 and 100 (so that no result
// passes 64 bits, where SQLite would go over to floating point).
struct TRandomExpression {
  TNode Node;
  std::string Sql;
};

TRandomExpression RandomExpression(std::mt19937& random, int depth) {
  std::uniform_int_distribution<int> kind(0, depth == 0 ? 0 : 4);
  std::uniform_int_distribution<int64_t> value(-100, 100);
  switch (kind(random)) {
    case 0: {
      const int64_t v = value(random);
      return {Int(v), "(" + std::to_string(v) + ")"};
    }
    case 1:
    case 2: {
      auto sum = std::make_unique<TVLMExprNodeArithmetic>(doADD, true, false);
      std::string sql = "(";
      const int terms = std::uniform_int_distribution<int>(2, 4)(random);
      for (int i = 0; i < terms; ++i) {
        TRandomExpression term = RandomExpression(random, depth - 1);
        const bool negate = i > 0 && random() % 2 == 0;
        if (i > 0) sql += negate ? " - " : " + ";
        sql += term.Sql;
        if (negate)
          sum->AddNode(
              std::make_unique<TVLMExprNodeArithmetic>(doSUB, std::move(term.Node), true, false));
        else
          sum->AddNode(std::move(term.Node));
      }
      return {std::move(sum), sql + ")"};
    }
    default: {
      const bool multiply = random() % 2 == 0;
      TRandomExpression left = RandomExpression(random, depth - 1);
      TRandomExpression right = RandomExpression(random, depth - 1);
      return {
          std::make_unique<TVLMExprNodeArithmetic>(multiply ? doMUL : doDIV, std::move(left.Node),
                                                   std::move(right.Node), true, false),
          "(" + left.Sql + (multiply ? " * " : " / ") + right.Sql + ")"};
    }
  }
}

TEST(ExprArithmetic, RandomIntegerExpressionsAgreeWithSqlite) {
  std::mt19937 random(test_support::ModelSeed(71));
  TSqlitePeer sqlite;
  for (int i = 0; i < 300; ++i) {
    TRandomExpression e = RandomExpression(random, 3);
    SCOPED_TRACE(e.Sql);
    const std::string engine = EvalOrError(*e.Node);
    // SQLite answers a division by zero with NULL where the engine raises 30128.
    const std::string peer = sqlite.Eval(e.Sql);
    EXPECT_EQ(engine == "E30128" ? "NULL" : engine, peer);
  }
}

}  // namespace
