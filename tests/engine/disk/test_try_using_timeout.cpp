// The retry of lock attempts: attempts counted, sleeps between them and never after the last,
// on an injected clock that takes no real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/disk/VLMTryUsingTimeOut.h"
#include "platform/SysUtils.h"

namespace {

class FakeClock : public TVLMWaitClock {
 public:
  void Sleep(int32_t milliseconds) override {
    Sleeps.push_back(milliseconds);
    Now += static_cast<uint32_t>(milliseconds);
  }
  uint32_t TickCount() override { return Now; }
  std::vector<int32_t> Sleeps;
  uint32_t Now = 0;
};

TEST(TryUsingTimeOut, CountsAttemptsAndSleepsOnlyBetweenThem) {
  struct Case {
    int32_t RetryCount;
    int32_t SucceedAt;  // 0: never
    bool Result;
    int32_t Attempts;
    int32_t Sleeps;
  };
  const Case cases[] = {{0, 1, false, 0, 0}, {-3, 1, false, 0, 0}, {1, 0, false, 1, 0},
                        {3, 0, false, 3, 2}, {3, 1, true, 1, 0},   {3, 3, true, 3, 2},
                        {10, 4, true, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "RetryCount " << c.RetryCount << ", success at "
                                    << c.SucceedAt);
    FakeClock clock;
    int32_t attempts = 0;
    const bool result = TryUsingTimeOut([&] { return ++attempts == c.SucceedAt; },
                                        TVLMLockParams{c.RetryCount, 500}, clock);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(attempts, c.Attempts);
    EXPECT_EQ(clock.Sleeps, std::vector<int32_t>(static_cast<size_t>(c.Sleeps), 500));
  }
}

TEST(TryUsingTimeOut, TableLockAttemptsLearnTheirNumber) {
  FakeClock clock;
  std::vector<int32_t> numbers;
  EXPECT_FALSE(TryUsingTimeOutForTableLocks(
      [&](int32_t attemptNo) {
        numbers.push_back(attemptNo);
        return false;
      },
      TVLMLockParams{4, 20}, clock));
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4}));
  // Three waits, each spread around the delay.
  ASSERT_EQ(clock.Sleeps.size(), 3u);
  for (const int32_t sleep : clock.Sleeps) {
    EXPECT_GE(sleep, 10);
    EXPECT_LE(sleep, 30);
  }
}

TEST(TryUsingTimeOut, TableLockWaitsSpreadAroundTheDelay) {
  struct Case {
    int32_t Delay;
    int32_t Low;
    int32_t High;
  };
  for (const Case c :
       {Case{0, 0, 0}, Case{-5, 0, 0}, Case{1, 0, 2}, Case{2, 1, 3}, Case{500, 250, 750}}) {
    SCOPED_TRACE(c.Delay);
    int64_t sum = 0;
    int32_t low = c.High;
    int32_t high = c.Low;
    constexpr int32_t kDraws = 2000;
    for (int32_t i = 0; i < kDraws; ++i) {
      const int32_t wait = VLMSpreadLockDelay(c.Delay);
      ASSERT_GE(wait, c.Low);
      ASSERT_LE(wait, c.High);
      low = std::min(low, wait);
      high = std::max(high, wait);
      sum += wait;
    }
    // The draws come near both ends (a small range reaches them: 2000 draws miss one of three
    // values about once in 10^350 runs; a wide one comes within 5 % of its width, missed less
    // than once in 10^40), and the waits average about the delay.
    const int32_t slack = (c.High - c.Low) / 20;
    EXPECT_LE(low, c.Low + slack);
    EXPECT_GE(high, c.High - slack);
    if (c.Delay > 0) {
      EXPECT_NEAR(static_cast<double>(sum) / kDraws, c.Delay, c.Delay * 0.1 + 0.1);
    }
  }
}

TEST(TryUsingTimeOut, AnExceptionOfTheAttemptPassesThrough) {
  FakeClock clock;
  int32_t attempts = 0;
  EXPECT_THROW(TryUsingTimeOut(
                   [&]() -> bool {
                     ++attempts;
                     throw Exception("lock call failed");
                   },
                   TVLMLockParams{5, 1}, clock),
               Exception);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(clock.Sleeps.empty());
}

TEST(TryUsingTimeOut, TheSystemClockSleepsForReal) {
  TVLMWaitClock& clock = VLMSystemWaitClock();
  const uint32_t before = clock.TickCount();
  clock.Sleep(5);
  EXPECT_GE(clock.TickCount() - before, 4u);
  clock.Sleep(-1);  // nothing
}

}  // namespace
