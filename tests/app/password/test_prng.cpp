/*
 * Tests TPrng: the fixed draws for one seed pair, how seeds are reduced, the bounds RandomInt
 * keeps and the range of Next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/password/Prng.h"

namespace {

// The generator is taken by value, so each call draws from its own copy.
std::vector<long double> Draws(TPrng generator, int count) {
  std::vector<long double> values;
  for (int i = 0; i < count; ++i) values.push_back(generator.Next());
  return values;
}

}  // namespace

// The published test of the algorithm: seeds 1802 and 9373, 20,000 draws, then six values
// that, times 2^24, are these integers exactly.
TEST(Prng, PassesThePublishedRanmarTest) {
  TPrng generator(1802, 9373);
  for (int i = 0; i < 20000; ++i) generator.Next();
  const int64_t expected[] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
  for (int64_t e : expected) {
    // The scaled draws must be whole numbers exactly, so the comparison allows no tolerance.
    const long double scaled = generator.Next() * 16777216.0L;
    EXPECT_EQ(scaled, static_cast<long double>(e));
  }
}

// Seeds are reduced modulo 31329 and 30082, then taken without their sign.
TEST(Prng, SeedsAreReducedThenMadePositive) {
  const auto reference = Draws(TPrng(1802, 9373), 200);
  // 33131 % 31329 = 1802 and 39455 % 30082 = 9373, the reference seeds again.
  EXPECT_EQ(Draws(TPrng(1802 + 31329, 9373 + 30082), 200), reference);
  EXPECT_EQ(Draws(TPrng(-1802, -9373), 200), reference);
  // In C++ % keeps the sign: -64460 % 31329 = -1802, whose absolute value is 1802 again.
  EXPECT_EQ(Draws(TPrng(-1802 - 2 * 31329, 9373), 200), reference);
  EXPECT_NE(Draws(TPrng(1803, 9373), 200), reference);
}

TEST(Prng, RandomIntStaysWithinItsBounds) {
  struct Case {
    int32_t lo, hi;
  };
  const Case cases[] = {{1, 1}, {1, 2}, {1, 82}, {1, 7}, {-3, 3}, {0, 0}};
  TPrng generator(27183, 14142);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    // Each starts at the opposite end, so both reach the bounds only if some draw does; {1, 1} and
    // {0, 0} are ranges of one value.
    int32_t least = c.hi;
    int32_t most = c.lo;
    for (int i = 0; i < 20000; ++i) {
      const int32_t v = generator.RandomInt(c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LE(v, c.hi);
      least = std::min(least, v);
      most = std::max(most, v);
    }
    EXPECT_EQ(least, c.lo);
    EXPECT_EQ(most, c.hi);
  }
}

TEST(Prng, NextStaysBelowOne) {
  TPrng generator(0, 0);
  for (int i = 0; i < 50000; ++i) {
    const long double v = generator.Next();
    ASSERT_GE(v, 0.0L);
    ASSERT_LT(v, 1.0L);
  }
}
