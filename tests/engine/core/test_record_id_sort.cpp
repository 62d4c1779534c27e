// The record list's sort (the one a WHERE scan's records go through) against a plain sort by
// the engine kind's comparison: lists already in order, reversed, with IDs listed twice, and
// random ones whose page numbers cross the sign bit and whose item numbers reach 0xFFFF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/VLMContainersRecordID.h"
#include "engine/foundation/VLMRecords.h"

namespace record_id_sort_test {

struct TKind {
  const char* Name;
  bool Memory;
  bool Temporary;
};

std::vector<TVLMRecordID> Sorted(const std::vector<TVLMRecordID>& ids, const TKind& kind) {
  TVLMRecordIDArray list(0, 1024, 64);
  list.SetIsMemoryEngine(kind.Memory);
  list.SetIsTemporaryEngine(kind.Temporary);
  list.SetIsSorted(false);
  for (const TVLMRecordID& id : ids) list.Append(id);
  list.Sort();
  EXPECT_TRUE(list.IsSorted());
  return {list.Items().begin(), list.Items().end()};
}

std::vector<TVLMRecordID> BruteForce(std::vector<TVLMRecordID> ids, const TKind& kind) {
  const TVLMRecordIDOrder order = RecordIDOrderFor(kind.Memory, kind.Temporary);
  std::stable_sort(ids.begin(), ids.end(), [order](const TVLMRecordID& a, const TVLMRecordID& b) {
    return CompareRecordID(a, b, order) < 0;
  });
  return ids;
}

std::string Text(const std::vector<TVLMRecordID>& ids) {
  std::string text;
  for (const TVLMRecordID& id : ids)
    text += std::to_string(id.PageNo) + ":" + std::to_string(id.PageItemNo) + " ";
  return text;
}

TEST(RecordIDSort, AgreesWithASortByTheKindsComparison) {
  std::mt19937 random(20261213);
  const auto randomID = [&random]() {
    const uint32_t pages[] = {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    const uint32_t page = random() % 3 == 0 ? pages[random() % 6] : static_cast<uint32_t>(random());
    const uint16_t items[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
    const uint16_t item = random() % 2 == 0 ? items[random() % 5] : static_cast<uint16_t>(random());
    return TVLMRecordID{page, item};
  };
  std::vector<std::pair<std::string, std::vector<TVLMRecordID>>> lists;
  std::vector<TVLMRecordID> big;
  for (int i = 0; i < 5000; ++i) big.push_back(randomID());
  lists.emplace_back("random", big);
  std::vector<TVLMRecordID> twice = big;
  twice.insert(twice.end(), big.begin(), big.begin() + 700);
  std::shuffle(twice.begin(), twice.end(), random);
  lists.emplace_back("listed twice", twice);
  lists.emplace_back("one", std::vector<TVLMRecordID>{TVLMRecordID{7, 3}});
  lists.emplace_back("empty", std::vector<TVLMRecordID>{});
  lists.emplace_back("same page, items across the sign bit",
                     std::vector<TVLMRecordID>{{5, 0xFFFF}, {5, 0x8000}, {5, 1}, {5, 0x7FFF}});
  for (const TKind& kind : {TKind{"disk", false, false}, TKind{"temporary", false, true},
                            TKind{"memory", true, false}}) {
    SCOPED_TRACE(kind.Name);
    // In order already, and reversed: from the brute-force order of the random list.
    const std::vector<TVLMRecordID> ordered = BruteForce(big, kind);
    std::vector<std::pair<std::string, std::vector<TVLMRecordID>>> cases = lists;
    cases.emplace_back("in order", ordered);
    cases.emplace_back("reversed", std::vector<TVLMRecordID>(ordered.rbegin(), ordered.rend()));
    for (const auto& [name, ids] : cases) {
      SCOPED_TRACE(name);
      const std::vector<TVLMRecordID> got = Sorted(ids, kind);
      if (kind.Memory) {
        // The memory order ties IDs of one page: only the page numbers' order is fixed.
        ASSERT_EQ(got.size(), ids.size());
        const TVLMRecordIDOrder order = RecordIDOrderFor(true, false);
        for (size_t i = 1; i < got.size(); ++i)
          ASSERT_LE(CompareRecordID(got[i - 1], got[i], order), 0) << i;
        continue;
      }
      const std::vector<TVLMRecordID> expected = BruteForce(ids, kind);
      ASSERT_EQ(Text(got), Text(expected));
    }
  }
}

}  // namespace record_id_sort_test
