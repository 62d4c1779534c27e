// Model-based test of the node pages: seeded random inserts and deletes with many duplicate and
// null keys on small pages (deep trees, merges across parents), checked after every batch
// against an ordered multiset of (key, record ID): the leaf walk, every search operator for the
// first and the last match, lookups by reference, CheckIntegrity and the tree's structure.
// The seed is printed; SOWBROOK_TEST_SEED repeats a run, SOWBROOK_BTREE_MODEL_ROUNDS multiplies
// the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "platform/Collation.h"
#include "tests/engine/core/BTreeTestSupport.h"

namespace {

using namespace btree_test;

int32_t Rounds() {
  const char* text = std::getenv("SOWBROOK_BTREE_MODEL_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : 1;
}

// The tree's order of an int32 key with nulls: null first, then by value; reversed when the
// column is descending.
struct TModelOrder {
  bool Descending;
  int Compare(const std::optional<int32_t>& a, const std::optional<int32_t>& b) const {
    int r;
    if (!a || !b)
      r = (!a && !b) ? 0 : (!a ? -1 : 1);
    else
      r = *a < *b ? -1 : (*b < *a ? 1 : 0);
    return Descending ? -r : r;
  }
};

bool Matches(int c /* entry against key */, TVLMSearchCondition condition) {
  switch (condition) {
    case scEqual:
      return c == 0;
    case scLower:
      return c < 0;
    case scGreater:
      return c > 0;
    case scLowerEqual:
      return c <= 0;
    case scGreaterEqual:
      return c >= 0;
    default:
      return true;
  }
}

struct TModelCase {
  const char* Name;
  int32_t PageSize;
  int32_t KeyRange;  // keys drawn from 0..KeyRange-1 (and some nulls)
  bool Descending;
  int32_t Batches;
};

class BTreeModel : public ::testing::TestWithParam<TModelCase> {};

TEST_P(BTreeModel, RandomInsertsAndDeletesMatchAMultiset) {
  const TModelCase& param = GetParam();
  const uint32_t seed = ModelSeed(20261210u + static_cast<uint32_t>(param.PageSize));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const TModelOrder order{param.Descending};

  TTestTree tree(param.PageSize, {Part(0, bftSignedInt32, 4, param.Descending)});
  tree.Create();
  tree.Apply();
  const int32_t rootPageNo = tree.RootPageNo;

  // The model: (key, record number) pairs.
  std::multimap<int64_t, uint32_t> model;  // key: null as INT64_MIN
  auto toModel = [](const std::optional<int32_t>& k) { return k ? int64_t{*k} : INT64_MIN; };
  auto fromModel = [](int64_t k) {
    return k == INT64_MIN ? std::optional<int32_t>()
                          : std::optional<int32_t>(static_cast<int32_t>(k));
  };
  uint32_t nextRid = 1;
  int32_t maxDepth = 0;
  const int32_t batches = param.Batches * Rounds();

  for (int32_t batch = 0; batch < batches; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    // Grow in the first half of the run, shrink in the second, with noise both ways.
    const bool growing = batch < batches / 2;
    const int32_t steps = 1 + static_cast<int32_t>(rng() % 40);
    for (int32_t s = 0; s < steps; ++s) {
      const bool insert = model.empty() || (rng() % 100) < (growing ? 70u : 30u);
      if (insert) {
        std::optional<int32_t> k;
        if (rng() % 16 != 0)
          k = static_cast<int32_t>(rng() % static_cast<uint32_t>(param.KeyRange)) - 3;
        const uint32_t n = nextRid++;
        tree.Insert(IntKey(k), Rid(n));
        model.emplace(toModel(k), n);
      } else {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        const std::optional<int32_t> k = fromModel(it->first);
        ASSERT_TRUE(tree.Delete(IntKey(k), Rid(it->second)));
        model.erase(it);
      }
    }
    // A delete of something absent finds nothing and changes nothing.
    EXPECT_FALSE(tree.Delete(IntKey(7), Rid(0)));

    ASSERT_EQ(RaisedCode([&] { tree.CheckIntegrity(); }), 0);
    tree.Apply();
    ASSERT_EQ(tree.RootPageNo, rootPageNo);
    maxDepth = std::max(maxDepth, tree.CheckStructure(true));

    // The leaf walk holds the model's entries, in key order.
    const std::vector<TLeafEntry> walk = tree.LeafWalk();
    ASSERT_EQ(walk.size(), model.size());
    std::multimap<int64_t, uint32_t> seen;
    for (size_t i = 0; i < walk.size(); ++i) {
      if (i > 0) {
        ASSERT_LE(order.Compare(IntOfKey(walk[i - 1].Key.data()), IntOfKey(walk[i].Key.data())), 0);
      }
      ASSERT_EQ(walk[i].Reference.PageNo % 7, walk[i].Reference.PageItemNo);
      seen.emplace(toModel(IntOfKey(walk[i].Key.data())), walk[i].Reference.PageNo);
    }
    std::vector<std::pair<int64_t, uint32_t>> a(seen.begin(), seen.end()),
        b(model.begin(), model.end());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);

    // First and last positions are the ends of the walk.
    for (const bool first : {true, false}) {
      TVLMKeyPath path;
      TVLMBTreePagePtr root = tree.Root();
      const bool found = first ? root->GetFirstPosition(TTestTree::kSession, path)
                               : root->GetLastPosition(TTestTree::kSession, path);
      root.reset();
      ASSERT_EQ(found, !walk.empty());
      if (!found) continue;
      const TLeafEntry e = tree.EntryAt(path);
      ASSERT_EQ(e.PageNo, (first ? walk.front() : walk.back()).PageNo);
      ASSERT_EQ(e.EntryNo, (first ? walk.front() : walk.back()).EntryNo);
    }

    // Every operator, first and last match, equals brute force over the walk.
    std::vector<std::optional<int32_t>> probes{std::nullopt, -5, param.KeyRange + 1};
    for (int32_t t = 0; t < 6; ++t)
      probes.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(param.KeyRange + 4)) - 4);
    {
      for (const std::optional<int32_t> key : probes) {
        const Bytes keyBytes = IntKey(key);
        for (TVLMSearchCondition condition :
             {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual, scNone}) {
          int64_t firstIndex = -1, lastIndex = -1;
          for (size_t i = 0; i < walk.size(); ++i) {
            if (Matches(order.Compare(IntOfKey(walk[i].Key.data()), key), condition)) {
              if (firstIndex < 0) firstIndex = static_cast<int64_t>(i);
              lastIndex = static_cast<int64_t>(i);
            }
          }
          for (const bool first : {true, false}) {
            TVLMKeyPath path;
            const bool found = tree.Find(first, condition, &keyBytes, path);
            const int64_t expected = first ? firstIndex : lastIndex;
            ASSERT_EQ(found, expected >= 0) << "condition " << int(condition) << " first " << first
                                            << " key " << (key ? std::to_string(*key) : "null");
            if (!found) continue;
            const TLeafEntry e = tree.EntryAt(path);
            const TLeafEntry& want = walk[static_cast<size_t>(expected)];
            ASSERT_EQ(e.PageNo, want.PageNo)
                << "condition " << int(condition) << " first " << first;
            ASSERT_EQ(e.EntryNo, want.EntryNo)
                << "condition " << int(condition) << " first " << first;
          }
        }
      }
    }

    // Some entries are found by reference, with and without their key.
    for (int32_t t = 0; t < 4 && !model.empty(); ++t) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      const Bytes key = IntKey(fromModel(it->first));
      TVLMKeyPath path;
      ASSERT_TRUE(tree.FindEntry(&key, Rid(it->second), path));
      EXPECT_EQ(tree.EntryAt(path).Reference, Rid(it->second));
      ASSERT_TRUE(tree.FindEntry(nullptr, Rid(it->second), path));
      EXPECT_EQ(tree.EntryAt(path).Reference, Rid(it->second));
    }
  }

  // Small pages grow the tree several levels deep.
  if (param.PageSize <= 96) {
    EXPECT_GE(maxDepth, 4);
  }

  // Delete the rest, then free the tree.
  for (const auto& [k, n] : model) ASSERT_TRUE(tree.Delete(IntKey(fromModel(k)), Rid(n)));
  tree.CheckIntegrity();
  tree.Apply();
  EXPECT_TRUE(tree.LeafWalk().empty());
  EXPECT_EQ(tree.RootPageNo, rootPageNo);
  tree.FreeAllPages();
  tree.Apply();
  EXPECT_EQ(tree.Pages.GetPageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, BTreeModel,
                         ::testing::Values(TModelCase{"Tiny", 64, 40, false, 100},
                                           TModelCase{"TinyDescending", 72, 25, true, 80},
                                           TModelCase{"Small", 128, 400, false, 80},
                                           TModelCase{"FewKeys", 96, 4, false, 70},
                                           TModelCase{"ExactFill", 62, 30, false, 120}),
                         [](const ::testing::TestParamInfo<TModelCase>& info) {
                           return std::string(info.param.Name);
                         });

// Equal keys spread over many leaves: every one is found and deleted by its reference, in an
// order that hits leaves at both ends and in the middle.
TEST(BTreeModel, DuplicatesOverManyLeavesAreDeletedByReference) {
  TTestTree tree(64, {Part(0, bftSignedInt32, 4)});
  tree.Create();
  for (uint32_t n = 1; n <= 300; ++n)
    tree.Insert(IntKey(n % 3 == 0 ? 5 : static_cast<int32_t>(n)), Rid(n));
  tree.CheckIntegrity();
  tree.Apply();
  std::vector<int32_t> leaves;
  for (const TLeafEntry& e : tree.LeafWalk())
    if (IntOfKey(e.Key.data()) == 5 && (leaves.empty() || leaves.back() != e.PageNo))
      leaves.push_back(e.PageNo);
  EXPECT_GE(leaves.size(), 10u);
  std::vector<uint32_t> order;
  for (uint32_t n = 3; n <= 300; n += 3) order.push_back(n);
  std::mt19937 rng(ModelSeed(7));
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t n : order) {
    TVLMKeyPath path;
    const Bytes key = IntKey(5);
    ASSERT_TRUE(tree.FindEntry(&key, Rid(n), path)) << n;
    ASSERT_TRUE(tree.Delete(key, Rid(n))) << n;
    ASSERT_FALSE(tree.Delete(key, Rid(n))) << n;
  }
  tree.CheckIntegrity();
  tree.Apply();
  tree.CheckStructure(true);
  EXPECT_EQ(tree.LeafWalk().size(), 200u);
}

}  // namespace

namespace {

// Two-part keys (a string of 6 characters by the fixed collation, then a descending integer)
// over words that differ in case, accents and punctuation: the tree's order and every search
// agree with the collation applied by hand.
struct TWordKey {
  std::string Word;
  int32_t Number;
};

Bytes WordKey(const TWordKey& k) {
  Bytes key(13, 0);
  std::memcpy(key.data() + 1, k.Word.data(), k.Word.size());
  StoreLEInt32(key.data() + 9, k.Number);
  return key;
}

TWordKey WordOfKey(const uint8_t* key) {
  const char* text = reinterpret_cast<const char*>(key + 1);
  return {std::string(text, strnlen(text, 7)), LoadLEInt32(key + 9)};
}

int CompareWords(const TWordKey& a, const TWordKey& b) {
  const int c = AnsiCompareStr(a.Word, b.Word);
  if (c != 0) return c;
  return a.Number < b.Number ? 1 : (b.Number < a.Number ? -1 : 0);
}

TEST(BTreeModel, CollatedTwoPartKeysMatchTheModel) {
  const uint32_t seed = ModelSeed(4242);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::vector<std::string> words = {"coop", "Coop", "co-op", "cop",  "a",    "\xE1",
                                          "b",    "ss",   "\xDF",  "st",   "10",   "9",
                                          "",     "Kale", "kale",  "KALE", "leek", "l\xB7l"};
  TTestTree tree(96, {Part(0, bftChar, 7), Part(8, bftSignedInt32, 4, true)});
  tree.Create();
  std::vector<std::pair<TWordKey, uint32_t>> model;
  uint32_t nextRid = 1;
  for (int32_t batch = 0; batch < 60 * Rounds(); ++batch) {
    for (int32_t s = 0; s < 12; ++s) {
      if (model.empty() || rng() % 100 < (batch < 30 ? 70u : 35u)) {
        const TWordKey k{words[rng() % words.size()], static_cast<int32_t>(rng() % 3)};
        tree.Insert(WordKey(k), Rid(nextRid));
        model.emplace_back(k, nextRid++);
      } else {
        const size_t i = rng() % model.size();
        ASSERT_TRUE(tree.Delete(WordKey(model[i].first), Rid(model[i].second)));
        model.erase(model.begin() + static_cast<long>(i));
      }
    }
    tree.CheckIntegrity();
    tree.Apply();
    tree.CheckStructure(true);
    const std::vector<TLeafEntry> walk = tree.LeafWalk();
    ASSERT_EQ(walk.size(), model.size());
    std::vector<uint32_t> seen, expected;
    for (size_t i = 0; i < walk.size(); ++i) {
      if (i > 0) {
        ASSERT_LE(CompareWords(WordOfKey(walk[i - 1].Key.data()), WordOfKey(walk[i].Key.data())),
                  0);
      }
      seen.push_back(walk[i].Reference.PageNo);
    }
    for (const auto& e : model) expected.push_back(e.second);
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(seen, expected);
    for (int32_t t = 0; t < 4; ++t) {
      const TWordKey probe{words[rng() % words.size()], static_cast<int32_t>(rng() % 3)};
      const Bytes probeKey = WordKey(probe);
      for (TVLMSearchCondition condition :
           {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual}) {
        int64_t firstIndex = -1, lastIndex = -1;
        for (size_t i = 0; i < walk.size(); ++i)
          if (Matches(CompareWords(WordOfKey(walk[i].Key.data()), probe), condition)) {
            if (firstIndex < 0) firstIndex = static_cast<int64_t>(i);
            lastIndex = static_cast<int64_t>(i);
          }
        for (const bool first : {true, false}) {
          TVLMKeyPath path;
          const bool found = tree.Find(first, condition, &probeKey, path);
          const int64_t want = first ? firstIndex : lastIndex;
          ASSERT_EQ(found, want >= 0) << probe.Word << " " << int(condition);
          if (!found) continue;
          const TLeafEntry e = tree.EntryAt(path);
          ASSERT_EQ(e.PageNo, walk[static_cast<size_t>(want)].PageNo);
          ASSERT_EQ(e.EntryNo, walk[static_cast<size_t>(want)].EntryNo);
        }
      }
    }
  }
}

}  // namespace
