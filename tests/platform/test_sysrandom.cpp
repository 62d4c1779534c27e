/*
 * Tests the process-wide pseudo-random generator. Its 32-bit seed is read and set through
 * GetRandSeed/SetRandSeed and advances one step per Random call. The fixture saves the seed before
 * each test and restores it afterwards, because the state is shared by the whole process. The
 * tests check a known sequence from seed 0, the range limits, and that concurrent calls each
 * advance the seed exactly once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/SysRandom.h"

namespace {

// The seed after n steps from `seed` (the generator's rule written out once more).
uint32_t Advance(uint32_t seed, int n) {
  // Unsigned arithmetic wraps modulo 2^32, just like the generator's own state.
  for (int i = 0; i < n; ++i) seed = seed * 0x08088405u + 1u;
  return seed;
}

class SysRandomTest : public ::testing::Test {
 protected:
  void SetUp() override { FSaved = GetRandSeed(); }
  void TearDown() override { SetRandSeed(FSaved); }
  uint32_t FSaved = 0;
};

TEST_F(SysRandomTest, SequenceFromSeedZero) {
  // Values computed independently (Python) from seed 0 with range 2147483647 and range 10.
  SetRandSeed(0);
  const int32_t expected[] = {0, 67387906, 1849087502, 435039309, 586093958};
  for (int32_t value : expected) EXPECT_EQ(Random(2147483647), value);
  // Expected to equal the seed after the five draws above.
  EXPECT_EQ(GetRandSeed(), 0x45DE2B0Du);

  SetRandSeed(0);
  const int32_t small[] = {0, 0, 8, 2, 2};
  for (int32_t value : small) EXPECT_EQ(Random(10), value);
}

TEST_F(SysRandomTest, ValuesStayInRangeAndNonPositiveRangeGivesZero) {
  SetRandSeed(12345);
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = Random(7);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
  }
  const uint32_t before = GetRandSeed();
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  // Ranges of zero or below still take a step each, so two calls advance the seed by two.
  EXPECT_EQ(GetRandSeed(), Advance(before, 2));  // every call draws, whatever the range
  EXPECT_EQ(Random(1), 0);
}

TEST_F(SysRandomTest, ConcurrentDrawsAdvanceOncePerCall) {
  SetRandSeed(0);
  constexpr int kThreads = 4;
  constexpr int kDraws = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kDraws; ++i) Random(100);
    });
  for (auto& thread : threads) thread.join();
  // 4 threads times 2000 draws must advance the seed by exactly 8000 steps; a lost update would
  // leave it elsewhere.
  EXPECT_EQ(GetRandSeed(), Advance(0, kThreads * kDraws));
}

}  // namespace
