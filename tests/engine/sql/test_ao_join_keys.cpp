// The keyed join's look-up: the flat table of one-integer keys answers as the general map does
// (and as a std::map model), over seeded keys with duplicates, extremes, keys that collide in
// the table and rows whose key is NULL (never entered, as the join leaves them out); wider keys
// stay in the map.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "engine/sql/VLMAOJoinKeys.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

std::vector<int32_t> RowsOf(const TVLMAOJoinKeys& Keys, int64_t Key) {
  const std::vector<int32_t>* rows = Keys.Find(&Key);
  return rows == nullptr ? std::vector<int32_t>{} : *rows;
}

TEST(AOJoinKeys, FlatTableAnswersAsTheMapOverSeededKeys) {
  struct Case {
    const char* What;
    int32_t Rows;
    int64_t Range;   // keys drawn from [-Range, Range]
    int64_t Stride;  // spacing of the drawn keys (multiples of a power of two collide)
  };
  const Case cases[] = {
      {"empty", 0, 10, 1},
      {"one row", 1, 10, 1},
      {"many duplicates", 3000, 20, 1},
      {"few duplicates, past several growths", 5000, 100000, 1},
      {"keys a power of two apart", 4000, 2000, int64_t{1} << 20},
      {"wide range", 2000, int64_t{1} << 40, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const uint32_t seed = 20261213U + static_cast<uint32_t>(c.Rows);
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int64_t> draw(-c.Range, c.Range);
    TVLMAOJoinKeys flat;
    TVLMAOJoinKeys map;
    flat.Reset(1);
    map.Reset(1, false);
    ASSERT_TRUE(flat.Flat());
    ASSERT_FALSE(map.Flat());
    std::map<int64_t, std::vector<int32_t>> model;
    std::vector<int64_t> probes = {0, -1, 1, kMin, kMax};
    for (int32_t row = 0; row < c.Rows; ++row) {
      std::optional<int64_t> key;
      if (row % 9 != 4) key = draw(random) * c.Stride;
      if (row % 97 == 5) key = row % 2 == 0 ? kMin : kMax;
      if (!key) continue;  // a NULL key
      flat.Add(&*key, row);
      map.Add(&*key, row);
      model[*key].push_back(row);
      probes.push_back(*key);
      probes.push_back(static_cast<int64_t>(static_cast<uint64_t>(*key) + 1U));  // wraps
    }
    for (const int64_t key : probes) {
      const auto expected = model.find(key);
      const std::vector<int32_t> rows = RowsOf(flat, key);
      EXPECT_EQ(rows, expected == model.end() ? std::vector<int32_t>{} : expected->second)
          << "key " << key;
      EXPECT_EQ(rows, RowsOf(map, key)) << "key " << key;
    }
    // Emptied, nothing is found and the table takes keys again.
    flat.Clear();
    EXPECT_TRUE(flat.Flat());
    for (const int64_t key : probes) EXPECT_EQ(flat.Find(&key), nullptr);
    const int64_t key = 42;
    flat.Add(&key, 7);
    EXPECT_EQ(RowsOf(flat, 42), std::vector<int32_t>{7});
  }
}

TEST(AOJoinKeys, LookUpsBetweenAddsAnswerAsTheModel) {
  // Adds and look-ups mixed, a key often looked up again at once (as the rows of one scanned key
  // come together), a key looked up before it is added and after each add to it, and a Clear
  // between: each answer as the model's at that moment.
  std::mt19937_64 random(20261214U);
  std::uniform_int_distribution<int> step(0, 9);
  std::uniform_int_distribution<int64_t> draw(-6, 6);
  TVLMAOJoinKeys keys;
  keys.Reset(1);
  ASSERT_TRUE(keys.Flat());
  std::map<int64_t, std::vector<int32_t>> model;
  int64_t last = 0;
  for (int32_t i = 0; i < 3000; ++i) {
    const int kind = step(random);
    if (i == 1500) {
      keys.Clear();
      model.clear();
    }
    const int64_t key = kind < 5 ? last : draw(random) * 1000003;
    if (kind == 4 || kind >= 7) {  // 4: to the key just looked up
      keys.Add(&key, i);
      model[key].push_back(i);
    }
    const auto expected = model.find(key);
    EXPECT_EQ(RowsOf(keys, key),
              expected == model.end() ? std::vector<int32_t>{} : expected->second)
        << "step " << i << " key " << key;
    last = key;
  }
}

TEST(AOJoinKeys, WiderKeysCompareEveryPart) {
  TVLMAOJoinKeys keys;
  keys.Reset(2);
  EXPECT_FALSE(keys.Flat());
  const int64_t a[] = {1, 2}, b[] = {2, 1}, c[] = {1, 3};
  keys.Add(a, 0);
  keys.Add(b, 1);
  keys.Add(a, 2);
  ASSERT_NE(keys.Find(a), nullptr);
  EXPECT_EQ(*keys.Find(a), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(*keys.Find(b), std::vector<int32_t>{1});
  EXPECT_EQ(keys.Find(c), nullptr);
}

}  // namespace
