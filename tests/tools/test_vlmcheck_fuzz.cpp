// vlmcheck over many copies of a small database with random bytes changed (and some cut short):
// every run ends with code 0, 1 or 2 and the output that goes with it, never a crash, a hang or
// an exception. The seed is printed (SOWBROOK_TEST_SEED repeats a run); SOWBROOK_FUZZ_ROUNDS
// sets the number of files (default 400).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestSeed.h"
#include "tests/tools/VLMCheckTestSupport.h"

namespace {

using namespace vlmcheck_test;

constexpr size_t kHeaderAndLockArea = 298;

TEST(VLMCheckToolFuzz, RandomByteChangesGiveACodeNeverACrash) {
  const uint32_t seed = test_support::ModelSeed(20261215);
  const char* roundsText = std::getenv("SOWBROOK_FUZZ_ROUNDS");
  const int32_t rounds = roundsText != nullptr ? std::atoi(roundsText) : 400;
  TSampleDatabase sample(1024, 60);
  const std::vector<uint8_t> sound = sample.Bytes();
  ASSERT_EQ(RunToolOnBytes(sound).Code, kVLMCheckClean);

  std::mt19937 rng(seed);
  int32_t codes[3] = {0, 0, 0};
  for (int32_t round = 0; round < rounds; ++round) {
    std::vector<uint8_t> bytes = sound;
    const uint32_t changes = 1 + rng() % 8;
    for (uint32_t i = 0; i < changes; ++i) {
      // One change in four goes to the header and the lock area, which a uniform pick would
      // hardly ever meet.
      const size_t at = rng() % 4 == 0 ? rng() % kHeaderAndLockArea : rng() % bytes.size();
      bytes[at] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    if (rng() % 16 == 0) bytes.resize(rng() % bytes.size());
    const TToolRun run = RunToolOnBytes(bytes);
    ASSERT_TRUE(run.Code >= kVLMCheckClean && run.Code <= kVLMCheckCannotOpen)
        << "round " << round << " of seed " << seed << ": code " << run.Code;
    ++codes[run.Code];
    const char* expected = run.Code == kVLMCheckClean        ? "Result      consistent\n"
                           : run.Code == kVLMCheckViolations ? " violation"
                                                             : "";
    const std::string& text = run.Code == kVLMCheckCannotOpen ? run.Err : run.Out;
    EXPECT_NE(text.find(run.Code == kVLMCheckCannotOpen ? "vlmcheck: cannot " : expected),
              std::string::npos)
        << "round " << round << " of seed " << seed << ":\n" << run.Out << run.Err;
    EXPECT_EQ(run.After, bytes) << "round " << round << ": the check wrote to the file";
  }
  std::printf("%d files: %d consistent, %d with violations, %d not opened\n", rounds, codes[0],
              codes[1], codes[2]);
}

}  // namespace
