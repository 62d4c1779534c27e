// The memory of this process's writes (TVLMWrittenRowMemo): a seeded model run against a
// std::map through growth, overwrites and clears, with keys laid out as record keys are (page
// number above, slot below: long runs of neighbours).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "engine/disk/VLMDiskRecordManager.h"

namespace {

struct TMemoCase {
  const char* Name;
  uint32_t Seed;
  int Steps;
  uint64_t PageSpan;  // page numbers drawn below this
  uint64_t SlotSpan;  // slots drawn below this
  int ClearEvery;     // a Clear each this many steps (0: none)
};

// Every key the model holds is found with its value; keys it lacks are not.
void ExpectSameAs(const TVLMWrittenRowMemo& memo, const std::map<uint64_t, uint64_t>& model,
                  std::mt19937_64& random, uint64_t PageSpan, uint64_t SlotSpan) {
  ASSERT_EQ(memo.Size(), model.size());
  for (const auto& [key, value] : model) {
    const uint64_t* found = memo.Find(key);
    ASSERT_NE(found, nullptr) << key;
    ASSERT_EQ(*found, value) << key;
  }
  for (int i = 0; i < 200; ++i) {
    const uint64_t key = ((random() % (2 * PageSpan)) << 16) | (random() % SlotSpan);
    if (model.count(key) == 0) {
      ASSERT_EQ(memo.Find(key), nullptr) << key;
    }
  }
}

TEST(WrittenRowMemo, KeepsWhatAMapKeepsThroughGrowthOverwritesAndClears) {
  const TMemoCase cases[] = {
      {"one page, few slots", 1, 3000, 1, 40, 0},
      {"record keys, growing past several doublings", 2, 40000, 3000, 40, 0},
      {"record keys with clears", 3, 30000, 500, 400, 7000},
      {"wide page numbers", 4, 20000, uint64_t{1} << 31, 3605, 0},
      {"the largest keys", 5, 5000, uint64_t{1} << 47, 65536, 1500},
  };
  for (const TMemoCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Name << ", seed " << c.Seed);
    std::mt19937_64 random(c.Seed);
    TVLMWrittenRowMemo memo;
    std::map<uint64_t, uint64_t> model;
    EXPECT_EQ(memo.Find(0), nullptr);
    for (int step = 1; step <= c.Steps; ++step) {
      if (c.ClearEvery > 0 && step % c.ClearEvery == 0) {
        memo.Clear();
        model.clear();
        continue;
      }
      const uint64_t key = ((random() % c.PageSpan) << 16) | (random() % c.SlotSpan);
      // Zero is a value too (a deleted record).
      const uint64_t value = random() % 4 == 0 ? 0 : random();
      memo.Set(key, value);
      model[key] = value;
      if (step % 997 == 0) ExpectSameAs(memo, model, random, c.PageSpan, c.SlotSpan);
    }
    ExpectSameAs(memo, model, random, c.PageSpan, c.SlotSpan);
  }
}

TEST(WrittenRowMemo, ClearForgetsEveryKeyAndTheMemoServesAgain) {
  TVLMWrittenRowMemo memo;
  // Neighbouring record keys of a few pages, the top bits set for some (slots probed past the
  // array's end on the way).
  for (uint64_t key = 0; key < 5000; ++key) memo.Set(key ^ ((key % 3) << 62), key + 1);
  ASSERT_EQ(memo.Size(), 5000u);
  memo.Clear();
  EXPECT_EQ(memo.Size(), 0u);
  for (uint64_t key = 0; key < 5000; ++key) EXPECT_EQ(memo.Find(key ^ ((key % 3) << 62)), nullptr);
  memo.Set(5, 0);
  memo.Set(5, 9);
  ASSERT_EQ(memo.Size(), 1u);
  ASSERT_NE(memo.Find(5), nullptr);
  EXPECT_EQ(*memo.Find(5), 9u);
}

}  // namespace
