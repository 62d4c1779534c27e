/*
 * Tests the checked arithmetic helpers: integer add, subtract, multiply, divide, modulo, negate
 * and narrowing, plus float multiply, divide, subtract, truncation and rounding. Each must raise
 * one particular exception class exactly at its boundary and return normally just inside it.
 * TrapOf turns whichever exception escapes into a Trap tag, so one table of cases can be checked
 * in a single loop. The second test checks the Message text of each exception kind.
 */
#include "platform/CheckedMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// None means the operation returned normally; each other value names the exception class TrapOf
// caught.
enum class Trap { None, IntOverflow, DivByZero, Range, Overflow, InvalidOp, ZeroDivide };

// Runs f and reports the first matching catch clause; clauses are tried in order, and an exception
// of any other type leaves the test uncaught.
Trap TrapOf(const std::function<void()>& f) {
  try {
    f();
    return Trap::None;
  } catch (const EIntOverflow&) {
    return Trap::IntOverflow;
  } catch (const EDivByZero&) {
    return Trap::DivByZero;
  } catch (const ERangeError&) {
    return Trap::Range;
  } catch (const EOverflow&) {
    return Trap::Overflow;
  } catch (const EInvalidOp&) {
    return Trap::InvalidOp;
  } catch (const EZeroDivide&) {
    return Trap::ZeroDivide;
  }
}

TEST(CheckedMath, RaisesTheMatchingExceptionAtEachBoundary) {
  struct Case {
    const char* name;
    std::function<void()> op;
    Trap expected;
  };
  // Volatile stops the compiler from folding 0.0/0.0 and 1.0/0.0 into constants, so the divisions
  // happen inside CheckedFloatDiv at run time.
  volatile double zero = 0.0;
  // Cases expecting None check the returned value inside their lambda. For example, INT_MIN mod -1
  // gives 0 while INT_MIN / -1 traps, 2147483647.9 truncates to INT32_MAX while 2147483648.0 is
  // invalid, and rounding sends ties to even: 2.5 gives 2 and -3.5 gives -4.
  const Case cases[] = {
      {"INT_MIN / -1", [] { CheckedDiv<int32_t>(kMin32, -1); }, Trap::IntOverflow},
      {"INT_MIN mod -1 is 0", [] { EXPECT_EQ(0, CheckedMod<int32_t>(kMin32, -1)); }, Trap::None},
      {"2147483647 + 1", [] { CheckedAdd<int32_t>(kMax32, 1); }, Trap::IntOverflow},
      {"2147483646 + 1", [] { EXPECT_EQ(kMax32, CheckedAdd<int32_t>(kMax32 - 1, 1)); }, Trap::None},
      {"INT_MIN - 1", [] { CheckedSub<int32_t>(kMin32, 1); }, Trap::IntOverflow},
      {"-INT_MIN", [] { CheckedNeg<int32_t>(kMin32); }, Trap::IntOverflow},
      {"int64 max * 2", [] { CheckedMul<int64_t>(kMax64, 2); }, Trap::IntOverflow},
      {"int64 min / -1", [] { CheckedDiv<int64_t>(kMin64, -1); }, Trap::IntOverflow},
      {"int8 127 + 1", [] { CheckedAdd<int8_t>(127, 1); }, Trap::IntOverflow},
      {"uint16 0 - 1", [] { CheckedSub<uint16_t>(0, 1); }, Trap::IntOverflow},
      {"5 / 0", [] { CheckedDiv<int32_t>(5, 0); }, Trap::DivByZero},
      {"5 mod 0", [] { CheckedMod<int64_t>(5, 0); }, Trap::DivByZero},
      {"300 to uint8", [] { CheckedNarrow<uint8_t>(300); }, Trap::Range},
      {"-1 to uint32", [] { CheckedNarrow<uint32_t>(-1); }, Trap::Range},
      {"2^31 to int32", [] { CheckedNarrow<int32_t>(int64_t{1} << 31); }, Trap::Range},
      {"255 to uint8", [] { EXPECT_EQ(255, CheckedNarrow<uint8_t>(255)); }, Trap::None},
      {"1e308 * 10", [] { CheckedFloatMul(1e308, 10.0); }, Trap::Overflow},
      {"0.0 / 0.0", [&] { CheckedFloatDiv(double(zero), double(zero)); }, Trap::InvalidOp},
      {"1.0 / 0.0", [&] { CheckedFloatDiv(1.0, double(zero)); }, Trap::ZeroDivide},
      {"inf - inf", [] { CheckedFloatSub(HUGE_VAL, HUGE_VAL); }, Trap::InvalidOp},
      {"1e20 to int64", [] { CheckedTrunc<int64_t>(1e20); }, Trap::InvalidOp},
      {"2^63 to int64", [] { CheckedTrunc<int64_t>(9223372036854775808.0); }, Trap::InvalidOp},
      {"-2^63 to int64", [] { EXPECT_EQ(kMin64, CheckedTrunc<int64_t>(-9223372036854775808.0)); }, Trap::None},
      {"2147483647.9 to int32", [] { EXPECT_EQ(kMax32, CheckedTrunc<int32_t>(2147483647.9)); }, Trap::None},
      {"2147483648.0 to int32", [] { CheckedTrunc<int32_t>(2147483648.0); }, Trap::InvalidOp},
      {"-2.7 truncates to -2", [] { EXPECT_EQ(-2, CheckedTrunc<int32_t>(-2.7)); }, Trap::None},
      {"NaN to int32", [] { CheckedTrunc<int32_t>(std::nan("")); }, Trap::InvalidOp},
      {"round 2.5 to even", [] { EXPECT_EQ(2, CheckedRound<int32_t>(2.5)); }, Trap::None},
      {"round -3.5 to even", [] { EXPECT_EQ(-4, CheckedRound<int32_t>(-3.5)); }, Trap::None},
  };
  // The enums are compared as ints so a mismatch prints numbers; c.name labels the failing row.
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(c.expected), static_cast<int>(TrapOf(c.op))) << c.name;
}

TEST(CheckedMath, MessagesAreTheClassLibraryTexts) {
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[] { CheckedAdd<int32_t>(std::numeric_limits<int32_t>::max(), 1); }, "Integer overflow"},
      {[] { CheckedDiv<int32_t>(1, 0); }, "Division by zero"},
      {[] { CheckedNarrow<int8_t>(1000); }, "Range check error"},
      {[] { CheckedFloatMul(1e308, 1e10); }, "Floating point overflow"},
      {[] { CheckedFloatDiv(1.0, 0.0); }, "Floating point division by zero"},
      {[] { CheckedTrunc<int32_t>(1e10); }, "Invalid floating point operation"},
  };
  // An operation that returns normally fails the test with its expected text. Otherwise the error
  // is caught through the Exception base, and its Message must match exactly.
  for (const auto& [op, text] : cases) {
    try {
      op();
      ADD_FAILURE() << text;
    } catch (const Exception& e) {
      EXPECT_EQ(text, e.Message());
    }
  }
}

}  // namespace
