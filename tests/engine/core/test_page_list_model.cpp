// The page cache's list of page objects against a plain vector: seeded random appends (with
// repeated page numbers now and then), takes by object and by position, moves to the end and
// clears, checking after every step the order, positional access, Find (the first object of a
// number), Contains and the list's links and index.
//
// Seed: SOWBROOK_TEST_SEED overrides the fixed one; it is printed and traced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/VLMMemPageManager.h"
#include "engine/core/VLMPage.h"
#include "engine/core/VLMPageCache.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using page_test::ModelSeed;

void ExpectSameAsModel(const TVLMPageList& list, const std::vector<TVLMPage*>& model,
                       int32_t maxNumber) {
  ASSERT_TRUE(list.CheckLinks());
  ASSERT_EQ(list.Count(), static_cast<int32_t>(model.size()));
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(list[static_cast<int32_t>(i)], model[i]) << "position " << i;
    ASSERT_TRUE(list.Contains(model[i]));
  }
  for (int32_t n = -1; n <= maxNumber; ++n) {
    const auto it = std::find_if(model.begin(), model.end(),
                                 [n](const TVLMPage* p) { return p->PageNo == n; });
    ASSERT_EQ(list.Find(n), it != model.end() ? *it : nullptr) << "number " << n;
  }
}

TEST(PageListModel, OrderFindAndLinksFollowAPlainVector) {
  const uint32_t seed = ModelSeed(20261210);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::printf("page list model seed %u\n", seed);
  std::mt19937 rng(seed);
  TVLMMemoryPageManager manager;
  TVLMPageList list;
  TVLMPageList other;
  std::vector<TVLMPage*> model;
  constexpr int32_t kMaxNumber = 40;
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const uint32_t op = rng() % 100;
    if (op < 40 || model.empty()) {
      auto page = std::make_unique<TVLMPage>(manager);
      // Mostly fresh numbers; one in ten repeats a listed one.
      page->PageNo = (rng() % 10 == 0 && !model.empty())
                         ? model[pick(model.size())]->PageNo
                         : static_cast<int32_t>(rng() % (kMaxNumber + 1));
      model.push_back(page.get());
      list.Append(std::move(page));
    } else if (op < 60) {
      const size_t i = pick(model.size());
      std::unique_ptr<TVLMPage> taken = list.Take(model[i]);
      ASSERT_EQ(taken.get(), model[i]);
      ASSERT_EQ(taken->PageList(), nullptr);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      // Now and then the object moves to another list and comes back at the end.
      if (rng() % 2 == 0) {
        TVLMPage* page = taken.get();
        other.Append(std::move(taken));
        ASSERT_FALSE(list.Contains(page));
        ASSERT_TRUE(other.Contains(page));
        list.Append(other.Take(page));
        model.push_back(page);
      }
    } else if (op < 70) {
      const size_t i = pick(model.size());
      ASSERT_EQ(list.Take(static_cast<int32_t>(i)).get(), model[i]);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (op < 97) {
      const size_t i = pick(model.size());
      TVLMPage* page = model[i];
      list.MoveToEnd(page);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      model.push_back(page);
    } else if (op < 99) {
      std::vector<std::unique_ptr<TVLMPage>> all = list.TakeAll();
      ASSERT_EQ(all.size(), model.size());
      for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].get(), model[i]);
      model.clear();
    } else {
      list.Clear();
      model.clear();
    }
    ExpectSameAsModel(list, model, kMaxNumber);
    ASSERT_TRUE(other.CheckLinks());
    ASSERT_EQ(other.Count(), 0);
  }
}

}  // namespace
