// VLMSortEntries against std::stable_sort of the entries' positions (the order a sort of
// positions gives): the same bytes in the same places and the same origins, for blocks so
// small that the runs are merged over many passes, with counts around the block's multiples
// (a last run shorter than the others, or left without a partner), many equal keys (their
// order kept), keys already in order or in reverse, and an entry wider than the block.
// VLMSortEntriesByInt32Parts against the same stable sort comparing the parts one by one as
// the index's keys compare them (TVLMBTreeKeyRef::CompareInt32Part): nulls whose value bytes
// differ, the extreme values, ascending and descending parts, one part to three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMBTreeKey.h"
#include "engine/core/VLMSortEntries.h"
#include "tests/support/TestSeed.h"

namespace {

enum class TKeys { Random, FewDistinct, Ascending, Descending, AllEqual };

struct SortCase {
  const char* Name;
  size_t Count;
  size_t EntrySize;   // the key is the first 4 bytes, the rest tells the entries apart
  size_t BlockBytes;  // entries per block: BlockBytes / EntrySize, at least 2
  TKeys Keys;
};

std::vector<uint8_t> MakeEntries(const SortCase& c, std::mt19937& random) {
  std::vector<uint8_t> entries(c.Count * c.EntrySize);
  for (size_t i = 0; i < c.Count; ++i) {
    uint8_t* entry = entries.data() + i * c.EntrySize;
    uint32_t key = 0;
    switch (c.Keys) {
      case TKeys::Random:
        key = static_cast<uint32_t>(random());
        break;
      case TKeys::FewDistinct:
        key = static_cast<uint32_t>(random() % 5);
        break;
      case TKeys::Ascending:
        key = static_cast<uint32_t>(i / 2);
        break;
      case TKeys::Descending:
        key = static_cast<uint32_t>(c.Count - i);
        break;
      case TKeys::AllEqual:
        key = 7;
        break;
    }
    std::memcpy(entry, &key, sizeof key);
    for (size_t b = sizeof key; b < c.EntrySize; ++b) entry[b] = static_cast<uint8_t>(random());
  }
  return entries;
}

TEST(SortEntries, AgreesWithAStableSortOfPositions) {
  const SortCase cases[] = {
      {"empty", 0, 8, 64, TKeys::Random},
      {"one entry", 1, 8, 64, TKeys::Random},
      {"one block", 8, 8, 64, TKeys::Random},
      {"two blocks", 16, 8, 64, TKeys::Random},
      {"a short last run", 21, 8, 64, TKeys::Random},
      {"a last run without a partner", 40, 8, 64, TKeys::FewDistinct},
      {"many passes, odd count", 1001, 12, 48, TKeys::Random},
      {"many passes, few distinct keys", 1000, 12, 48, TKeys::FewDistinct},
      {"in order", 999, 8, 64, TKeys::Ascending},
      {"in reverse", 999, 8, 64, TKeys::Descending},
      {"all equal", 777, 8, 64, TKeys::AllEqual},
      {"an entry wider than the block", 50, 40, 16, TKeys::FewDistinct},
      {"the default block", 30000, 24, kVLMSortBlockBytes, TKeys::FewDistinct},
  };
  const uint32_t seed = test_support::ModelSeed(20261215);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> before = MakeEntries(c, random);
    auto keyOf = [](const uint8_t* entry) {
      uint32_t key = 0;
      std::memcpy(&key, entry, sizeof key);
      return key;
    };
    auto less = [&](const uint8_t* a, const uint8_t* b) { return keyOf(a) < keyOf(b); };

    std::vector<uint32_t> expectedOrigin(c.Count);
    std::iota(expectedOrigin.begin(), expectedOrigin.end(), 0U);
    std::stable_sort(expectedOrigin.begin(), expectedOrigin.end(), [&](uint32_t a, uint32_t b) {
      return less(before.data() + a * c.EntrySize, before.data() + b * c.EntrySize);
    });

    std::vector<uint8_t> entries = before;
    std::vector<uint32_t> origin;
    VLMSortEntries(entries, c.Count, c.EntrySize, origin, less, c.BlockBytes);
    ASSERT_EQ(entries.size(), before.size());
    ASSERT_EQ(origin, expectedOrigin);
    for (size_t i = 0; i < c.Count; ++i)
      ASSERT_EQ(std::memcmp(entries.data() + i * c.EntrySize,
                            before.data() + size_t{expectedOrigin[i]} * c.EntrySize, c.EntrySize),
                0)
          << "entry " << i;
  }
}

struct Int32PartsCase {
  const char* Name;
  size_t Count;
  std::vector<TVLMInt32SortPart> Parts;  // each part 5 bytes; the entry's last 3 bytes tell apart
  uint32_t Distinct;                     // values per part drawn from (0: any 32-bit value)
  bool InOrder;                          // the first part's values ascending with the place
};

TEST(SortEntries, Int32PartsAgreeWithAStableSortByTheKeyComparison) {
  const Int32PartsCase cases[] = {
      {"empty", 0, {{0, false}}, 0, false},
      {"one entry", 1, {{0, false}}, 0, false},
      {"one part, any values", 5000, {{0, false}}, 0, false},
      {"one part, few values", 5000, {{0, false}}, 4, false},
      {"one part, in order", 3000, {{0, false}}, 0, true},
      {"one part descending", 5000, {{0, true}}, 6, false},
      {"one part after a leading byte", 2000, {{1, false}}, 9, false},
      {"two parts, the second descending", 6000, {{0, false}, {5, true}}, 5, false},
      {"three parts", 6000, {{10, true}, {0, false}, {5, false}}, 3, false},
      {"all equal", 999, {{0, false}, {5, false}}, 1, false},
  };
  const uint32_t seed = test_support::ModelSeed(20261216);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  for (const Int32PartsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    size_t entrySize = 0;
    for (const TVLMInt32SortPart& part : c.Parts) entrySize = std::max(entrySize, part.Offset + 5);
    entrySize += 3;
    std::vector<uint8_t> before(c.Count * entrySize);
    for (size_t i = 0; i < c.Count; ++i) {
      uint8_t* entry = before.data() + i * entrySize;
      for (size_t b = 0; b < entrySize; ++b) entry[b] = static_cast<uint8_t>(random());
      for (size_t p = 0; p < c.Parts.size(); ++p) {
        uint8_t* part = entry + c.Parts[p].Offset;
        int32_t value = 0;
        if (p == 0 && c.InOrder)
          value = static_cast<int32_t>(i / 2) - 1000;
        else if (c.Distinct != 0)
          value = extremes[random() % c.Distinct % std::size(extremes)];
        else
          value = static_cast<int32_t>(random());
        std::memcpy(part + 1, &value, sizeof value);
        part[0] = random() % 6 == 0 ? 1 : static_cast<uint8_t>(random() % 2 == 0 ? 0 : 2);
      }
    }
    auto less = [&](const uint8_t* a, const uint8_t* b) {
      for (const TVLMInt32SortPart& part : c.Parts) {
        const int32_t r = TVLMBTreeKeyRef::CompareInt32Part(a + part.Offset, b + part.Offset);
        if (r != 0) return part.Descending ? r > 0 : r < 0;
      }
      return false;
    };
    std::vector<uint32_t> expectedOrigin(c.Count);
    std::iota(expectedOrigin.begin(), expectedOrigin.end(), 0U);
    std::stable_sort(expectedOrigin.begin(), expectedOrigin.end(), [&](uint32_t a, uint32_t b) {
      return less(before.data() + a * entrySize, before.data() + b * entrySize);
    });

    std::vector<uint8_t> entries = before;
    std::vector<uint32_t> origin;
    VLMSortEntriesByInt32Parts(entries, c.Count, entrySize, c.Parts, origin);
    ASSERT_EQ(entries.size(), before.size());
    ASSERT_EQ(origin, expectedOrigin);
    for (size_t i = 0; i < c.Count; ++i)
      ASSERT_EQ(std::memcmp(entries.data() + i * entrySize,
                            before.data() + size_t{expectedOrigin[i]} * entrySize, entrySize),
                0)
          << "entry " << i;
  }
}

}  // namespace
