// VLMSortEntries against std::stable_sort of the entries' positions (the order a sort of
// positions gives): the same bytes in the same places and the same origins, for blocks so
// small that the runs are merged over many passes, with counts around the block's multiples
// (a last run shorter than the others, or left without a partner), many equal keys (their
// order kept), keys already in order or in reverse, and an entry wider than the block.
// VLMSortEntriesByInt32Parts against the same stable sort comparing the parts one by one as
// the index's keys compare them (TVLMBTreeKeyRef::CompareInt32Part): nulls whose value bytes
// differ, the extreme values, ascending and descending parts, one part to three.
// VLMSortByPrefixNumbers against std::stable_sort by the prefix (ascending, or descending as
// its complement): prefixes that differ only in their highest bits, only in their lowest,
// in a byte far below a shared beginning, texts' weights (a few values a byte), few distinct
// values and all equal, sizes from one item to many buckets of the recursion, a lower byte
// count; the same (prefix, place) items in the same order.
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

enum class TPrefixes {
  Random,
  HighBits,
  LowBits,
  SharedBeginning,
  Weights,
  FewDistinct,
  AllEqual,
  DenseRun,
  Spaced,
  DenseRunAndOutliers
};

struct PrefixCase {
  const char* Name;
  size_t Count;
  TPrefixes Prefixes;
  int Bytes;
};

TEST(SortEntries, PrefixNumbersAgreeWithAStableSortByPrefix) {
  const PrefixCase cases[] = {
      {"empty", 0, TPrefixes::Random, 8},
      {"one item", 1, TPrefixes::Random, 8},
      {"a few, sorted by insertion", 7, TPrefixes::Random, 8},
      {"random 64-bit", 20000, TPrefixes::Random, 8},
      {"only the highest bits differ", 5000, TPrefixes::HighBits, 8},
      {"only the lowest bits differ", 5000, TPrefixes::LowBits, 8},
      {"a shared beginning, then one byte", 3000, TPrefixes::SharedBeginning, 8},
      {"text weights", 30000, TPrefixes::Weights, 8},
      {"few distinct", 9000, TPrefixes::FewDistinct, 8},
      {"all equal", 777, TPrefixes::AllEqual, 8},
      {"five bytes (numbers)", 12000, TPrefixes::Random, 5},
      {"one byte", 3000, TPrefixes::Random, 1},
      // Numbers of a run with few gaps and some repeats (counted keys): the differing bits
      // fit in one spread. Every eighth number, their three low bits shared; a run as wide as
      // the count allows one spread and no more; a run with a few numbers far from it.
      {"a dense run, shuffled", 20000, TPrefixes::DenseRun, 5},
      {"every eighth number", 20000, TPrefixes::Spaced, 5},
      {"a run just within one spread", 16384, TPrefixes::DenseRun, 5},
      {"a dense run and far outliers", 20000, TPrefixes::DenseRunAndOutliers, 8},
      {"a small dense run", 40, TPrefixes::DenseRun, 5},
  };
  struct TItem {
    uint64_t Prefix;
    uint32_t Place;
  };
  const uint32_t seed = test_support::ModelSeed(20261217);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  for (const PrefixCase& c : cases) {
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (descending ? ", descending" : ", ascending"));
      const uint64_t mask = c.Bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * c.Bytes)) - 1;
      std::vector<TItem> before(c.Count);
      for (size_t i = 0; i < c.Count; ++i) {
        uint64_t prefix = 0;
        switch (c.Prefixes) {
          case TPrefixes::Random:
            prefix = random();
            break;
          case TPrefixes::HighBits:
            prefix = (random() % 64) << 58;
            break;
          case TPrefixes::LowBits:
            prefix = 0x0123456789ABC000ULL | (random() % 4096);
            break;
          case TPrefixes::SharedBeginning:
            prefix = 0x4142434445460000ULL | ((random() % 200) << 8) | (random() % 2);
            break;
          case TPrefixes::Weights:
            // Eight characters of 8 to 40 letters weighted 40 to 65, zero past a text's end.
            for (int b = 0, length = static_cast<int>(8 + random() % 33); b < 8; ++b)
              prefix = (prefix << 8) | (b < length ? 40 + random() % 26 : 0);
            break;
          case TPrefixes::FewDistinct:
            prefix = (random() % 5) * 0x0101010101010101ULL;
            break;
          case TPrefixes::AllEqual:
            prefix = 0x7766554433221100ULL;
            break;
          case TPrefixes::DenseRun:
            prefix = 0x80000000ULL + random() % (c.Count + c.Count / 3);
            break;
          case TPrefixes::Spaced:
            prefix = 0x80000001ULL + 8 * (random() % c.Count);
            break;
          case TPrefixes::DenseRunAndOutliers:
            prefix = random() % 64 == 0 ? random() : 0x1000 + random() % c.Count;
            break;
        }
        before[i] = TItem{prefix & mask, static_cast<uint32_t>(i)};
      }
      std::vector<TItem> expected = before;
      std::stable_sort(expected.begin(), expected.end(), [&](const TItem& a, const TItem& b) {
        return descending ? a.Prefix > b.Prefix : a.Prefix < b.Prefix;
      });
      std::vector<TItem> items = before;
      VLMSortByPrefixNumbers(items, descending, c.Bytes);
      ASSERT_EQ(items.size(), expected.size());
      for (size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(items[i].Prefix, expected[i].Prefix) << "item " << i;
        ASSERT_EQ(items[i].Place, expected[i].Place) << "item " << i;
      }
    }
  }
}

}  // namespace

// The entries laid out in a given order, in place, hold what a copy of each entry from its
// place before would: the identity, a reversal (pairs swapped), one cycle through every place,
// random permutations, entry sizes of 1, 3 and 48 bytes, 0 to 2,000 entries; the bytes past the
// entries stay.
TEST(SortEntries, LayOutInPlaceMovesEachEntryAsACopyWould) {
  struct TPlaced {
    uint64_t Prefix;
    uint32_t Place;
  };
  std::mt19937 random(test_support::ModelSeed(20261214));
  for (const size_t entrySize : {size_t{1}, size_t{3}, size_t{48}}) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{2000}}) {
      for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(testing::Message() << "size " << entrySize << ", count " << count << ", kind " << kind);
        std::vector<uint32_t> places(count);
        std::iota(places.begin(), places.end(), 0u);
        if (kind == 1) std::reverse(places.begin(), places.end());
        if (kind == 2 && count > 1) std::rotate(places.begin(), places.begin() + 1, places.end());
        if (kind == 3) std::shuffle(places.begin(), places.end(), random);
        std::vector<TPlaced> order;
        for (uint32_t place : places) order.push_back(TPlaced{0, place});
        std::vector<uint8_t> entries(count * entrySize + 5);
        for (uint8_t& b : entries) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> expected = entries;
        for (size_t i = 0; i < count; ++i)
          std::memcpy(expected.data() + i * entrySize, entries.data() + places[i] * entrySize, entrySize);
        std::vector<uint32_t> origin{7, 7, 7};
        VLMLayOutEntries(entries, count, entrySize, order, origin);
        EXPECT_EQ(entries, expected);
        EXPECT_EQ(origin, places);
      }
    }
  }
}
