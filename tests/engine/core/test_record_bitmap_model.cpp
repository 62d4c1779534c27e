// Model-based test of the record bitmap: seeded random shows, inserts, hides, sorts (record-ID
// order and a key order), clears, activations, show-on-demand questions, record-number lookups
// and navigations, for each engine kind, against a plain vector with its own record-ID order.
// After every step the list, its sorted flag, the record numbers both ways and a navigation
// from every position must agree with the model.
//
// Seed: SOWBROOK_TEST_SEED overrides the fixed one; it is printed and traced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMRecordBitmap.h"
#include "engine/foundation/VLMException.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

namespace {

enum class Kind { Disk, Memory, Temporary };

class ModelTable : public TVLMRecordBitmapTable {
 public:
  explicit ModelTable(Kind kind) : FKind(kind) {}
  TVLMRecordIDOrder RecordIDOrder() const override {
    return FKind == Kind::Memory ? rioMemory : (FKind == Kind::Temporary ? rioTemporary : rioDisk);
  }
  uint64_t InternalGetRecordCount() override { return RecordCount; }
  uint64_t RecordCount = 0;

 private:
  Kind FKind;
};

// The record-ID order of each engine kind, written out independently of the engine's.
int ModelCompare(Kind kind, const TVLMRecordID& a, const TVLMRecordID& b) {
  auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  const int32_t pageA = static_cast<int32_t>(a.PageNo), pageB = static_cast<int32_t>(b.PageNo);
  switch (kind) {
    case Kind::Memory:
      return sign(pageA, pageB);
    case Kind::Temporary:
      return sign((uint64_t{a.PageItemNo} << 32) | a.PageNo,
                  (uint64_t{b.PageItemNo} << 32) | b.PageNo);
    case Kind::Disk:
      break;
  }
  const int byPage = sign(pageA, pageB);
  return byPage != 0 ? byPage : sign(a.PageItemNo, b.PageItemNo);
}

// The plain model: the list as a vector (first occurrence decides where an ID is), the sorted
// flag and last shown ID as the bitmap's rules define them, and the activation state.
struct Model {
  Kind Engine;
  std::vector<TVLMRecordID> Items;
  bool Sorted = true;
  TVLMRecordID LastShown{0, 0};
  bool Active = false;
  bool ShowOnDemand = false;

  int Compare(const TVLMRecordID& a, const TVLMRecordID& b) const {
    return ModelCompare(Engine, a, b);
  }

  int64_t Find(const TVLMRecordID& id) const {
    for (size_t i = 0; i < Items.size(); ++i)
      if (Items[i] == id) return static_cast<int64_t>(i);
    return -1;
  }
  bool Ascending() const {
    for (size_t i = 1; i < Items.size(); ++i)
      if (Compare(Items[i - 1], Items[i]) >= 0) return false;
    return true;
  }
  void SyncLastShown() {
    if (Sorted && !Items.empty()) LastShown = Items.back();
  }

  // Each operation answers the engine code it must raise (0 = none); on a code nothing changes.
  int32_t Show(const TVLMRecordID& id) {
    if (Items.empty()) {
      Items.push_back(id);
      LastShown = id;
      return 0;
    }
    if (!Sorted) {
      Items.push_back(id);
      return 0;
    }
    const int c = Compare(id, LastShown);
    if (c == 0 || (c < 0 && Find(id) >= 0)) return 11328;
    Items.push_back(id);
    if (c > 0)
      LastShown = id;
    else
      Sorted = false;
    return 0;
  }
  int32_t Insert(const TVLMRecordID& id, const TVLMRecordID& after, bool atStart, bool append) {
    if (Find(id) >= 0) return 11328;
    if (append) {
      Items.push_back(id);
    } else if (atStart) {
      Items.insert(Items.begin(), id);
    } else {
      const int64_t i = Find(after);
      if (i < 0) return 11332;
      Items.insert(Items.begin() + i + 1, id);
    }
    Sorted = false;
    return 0;
  }
  int32_t Hide(const TVLMRecordID& id) {
    const int64_t i = Find(id);
    if (i < 0) return 11327;
    Items.erase(Items.begin() + i);
    SyncLastShown();
    return 0;
  }
  void Clear() {
    Items.clear();
    Sorted = true;
  }
  bool IsVisible(const TVLMRecordID& id) {
    const bool listed = Find(id) >= 0;
    if (!ShowOnDemand) return listed;
    if (!listed) {
      EXPECT_EQ(Show(id), 0);
    }
    return true;
  }
  void SortByID() {
    std::stable_sort(Items.begin(), Items.end(), [&](const TVLMRecordID& a, const TVLMRecordID& b) {
      return Compare(a, b) < 0;
    });
    Items.erase(std::unique(Items.begin(), Items.end(),
                            [&](const TVLMRecordID& a, const TVLMRecordID& b) {
                              return Compare(a, b) == 0;
                            }),
                Items.end());
    Sorted = true;
    SyncLastShown();
  }
  template <class Key>
  void SortByKey(Key key) {
    std::stable_sort(Items.begin(), Items.end(),
                     [&](const TVLMRecordID& a, const TVLMRecordID& b) { return key(a) < key(b); });
    Sorted = Ascending();
    SyncLastShown();
  }

  // What GetRecord answers: the result and, on grrOK, the record.
  std::pair<TVLMGetRecordResult, TVLMRecordID> Navigate(TVLMGetRecordMode mode,
                                                        const TVLMRecordID& from, bool first,
                                                        bool last) const {
    if (!Active) return {grrError, from};
    if (Items.empty()) return {grrEOF, from};
    if (first) {
      if (mode == grmNext) return {grrOK, Items.front()};
      return {mode == grmPrior ? grrBOF : grrError, from};
    }
    if (last) {
      if (mode == grmPrior) return {grrOK, Items.back()};
      return {mode == grmNext ? grrEOF : grrError, from};
    }
    const int64_t i = Find(from);
    if (i < 0) return {grrError, from};
    const int64_t n = static_cast<int64_t>(Items.size());
    switch (mode) {
      case grmCurrent:
        return {grrOK, from};
      case grmNext:
        return i + 1 < n ? std::make_pair(grrOK, Items[static_cast<size_t>(i + 1)])
                         : std::make_pair(grrEOF, from);
      case grmPrior:
        return i > 0 ? std::make_pair(grrOK, Items[static_cast<size_t>(i - 1)])
                     : std::make_pair(grrBOF, from);
    }
    return {grrError, from};
  }
};

std::string IdText(const TVLMRecordID& id) {
  return std::to_string(id.PageNo) + "." + std::to_string(id.PageItemNo);
}

class RecordBitmapModel {
 public:
  RecordBitmapModel(Kind kind, uint32_t seed) : FTable(kind), FBitmap(&FTable), FRandom(seed) {
    FModel.Engine = kind;
  }

  void Run(int steps) {
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const std::string what = Step();
      SCOPED_TRACE("after " + what);
      Check();
      if (::testing::Test::HasFailure()) return;
    }
  }

 private:
  // A record ID from a small space, so that repeats, equal pages and equal items are common.
  // The in-memory engine uses item 0 only.
  TVLMRecordID RandomID() {
    const uint32_t page = Pick(0, 24);
    const uint16_t item = FModel.Engine == Kind::Memory ? 0 : static_cast<uint16_t>(Pick(0, 2));
    return TVLMRecordID{page == 24 ? 0xFFFFFFF0u : page,
                        item};  // one page number negative as int32
  }
  // Mostly a listed record (when there is one), sometimes any.
  TVLMRecordID SomeID() {
    if (!FModel.Items.empty() && Pick(0, 3) != 0)
      return FModel.Items[Pick(0, static_cast<uint32_t>(FModel.Items.size()) - 1)];
    return RandomID();
  }
  uint32_t Pick(uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(FRandom);
  }

  // One random operation on both; returns its description.
  std::string Step() {
    const uint32_t op = Pick(0, 99);
    if (op < 30) {
      // Fills show IDs mostly in ascending order: a run from above the last one.
      TVLMRecordID id = RandomID();
      if (Pick(0, 2) != 0 && !FModel.Items.empty()) {
        id = FModel.Items.back();
        if (FModel.Engine == Kind::Memory || id.PageItemNo >= 2)
          id = TVLMRecordID{id.PageNo + 1, 0};
        else
          id.PageItemNo = static_cast<uint16_t>(id.PageItemNo + 1);
      }
      const int32_t expected = FModel.Show(id);
      EXPECT_EQ(test_support::CodeOf([&] { FBitmap.ShowRecord(id); }), expected);
      return "ShowRecord " + IdText(id);
    }
    if (op < 42) {
      const TVLMRecordID id = RandomID(), after = SomeID();
      const bool atStart = Pick(0, 4) == 0, append = Pick(0, 4) == 0;
      const int32_t expected = FModel.Insert(id, after, atStart, append);
      EXPECT_EQ(test_support::CodeOf([&] { FBitmap.InsertVisibleRecord(id, after, atStart, append); }), expected);
      return "InsertVisibleRecord " + IdText(id) + " after " + IdText(after) +
             (atStart ? " atStart" : "") + (append ? " append" : "");
    }
    if (op < 58) {
      const TVLMRecordID id = SomeID();
      const int32_t expected = FModel.Hide(id);
      EXPECT_EQ(test_support::CodeOf([&] { FBitmap.HideRecord(id); }), expected);
      return "HideRecord " + IdText(id);
    }
    if (op < 62) {
      FModel.SortByID();
      FBitmap.Sort();
      return "Sort";
    }
    if (op < 66) {
      // An index-like key with ties (stable), or the record-ID order itself.
      const uint32_t modulus = Pick(0, 3) == 0 ? 0 : Pick(2, 6);
      auto key = [&, modulus](const TVLMRecordID& id) -> int64_t {
        if (modulus == 0) {
          const int32_t page = static_cast<int32_t>(id.PageNo);
          return FModel.Engine == Kind::Temporary
                     ? int64_t(id.PageItemNo) * 4294967296LL + id.PageNo
                     : int64_t{page} * 65536 + (FModel.Engine == Kind::Memory ? 0 : id.PageItemNo);
        }
        return (int64_t{id.PageNo} * 7 + id.PageItemNo * 3) % modulus;
      };
      FModel.SortByKey(key);
      FBitmap.SortByKey([&](const TVLMRecordID& a, const TVLMRecordID& b) {
        const int64_t ka = key(a), kb = key(b);
        return ka < kb ? -1 : (ka > kb ? 1 : 0);
      });
      return "SortByKey modulus " + std::to_string(modulus);
    }
    if (op < 68) {
      FModel.Clear();
      FBitmap.ClearVisibleRecords();
      return "ClearVisibleRecords";
    }
    if (op < 71) {
      const bool value = Pick(0, 2) != 0;
      FModel.Active = value;
      if (!value) {
        FModel.Clear();
        FModel.ShowOnDemand = false;
      }
      FBitmap.SetActive(value);
      return value ? "SetActive true" : "SetActive false";
    }
    if (op < 73) {
      FModel.ShowOnDemand = !FModel.ShowOnDemand;
      FBitmap.SetShowOnDemand(FModel.ShowOnDemand);
      return "SetShowOnDemand";
    }
    if (op < 80) {
      const TVLMRecordID id = SomeID();
      const bool expected = FModel.IsVisible(id);
      EXPECT_EQ(FBitmap.IsRecordVisible(id), expected);
      return "IsRecordVisible " + IdText(id);
    }
    if (op < 84) {
      const int64_t count = static_cast<int64_t>(FModel.Items.size());
      const int64_t recNo = static_cast<int64_t>(Pick(0, static_cast<uint32_t>(count) + 2)) - 1;
      const bool inside = recNo >= 1 && recNo <= count;
      std::optional<TVLMRecordID> got;
      EXPECT_EQ(test_support::CodeOf([&] { got = FBitmap.GetRecordIDByRecNo(recNo); }), inside ? 0 : 11326);
      if (inside && got) {
        EXPECT_EQ(*got, FModel.Items[static_cast<size_t>(recNo - 1)]);
      }
      return "GetRecordIDByRecNo " + std::to_string(recNo);
    }
    if (op < 88) {
      // A fill as the table does it: deactivate, size, show the visible records in record-ID
      // order, activate (sometimes in show-on-demand mode instead).
      FModel.Active = false;
      FModel.ShowOnDemand = false;
      FModel.Clear();
      FBitmap.SetActive(false);
      FTable.RecordCount = Pick(0, 3) == 0 ? 0 : uint64_t{Pick(0, 4000000)};
      FBitmap.PrepareBitmapForActivation();
      std::vector<TVLMRecordID> ids;
      for (uint32_t n = Pick(0, 40); n > 0; --n) ids.push_back(RandomID());
      std::sort(ids.begin(), ids.end(), [&](const TVLMRecordID& a, const TVLMRecordID& b) {
        return FModel.Compare(a, b) < 0;
      });
      ids.erase(std::unique(ids.begin(), ids.end(),
                            [&](const TVLMRecordID& a, const TVLMRecordID& b) {
                              return FModel.Compare(a, b) == 0;
                            }),
                ids.end());
      for (const TVLMRecordID& id : ids) {
        EXPECT_EQ(FModel.Show(id), 0);
        EXPECT_EQ(test_support::CodeOf([&] { FBitmap.ShowRecord(id); }), 0);
      }
      if (Pick(0, 4) == 0) {
        FModel.ShowOnDemand = true;
        FBitmap.SetShowOnDemand(true);
      }
      FModel.Active = true;
      FBitmap.SetActive(true);
      return "fill of " + std::to_string(ids.size()) + " for a table of " +
             std::to_string(FTable.RecordCount);
    }
    // A walk by navigation: from an edge through the whole list, as a cursor scrolls.
    const bool forward = Pick(0, 1) == 0;
    TVLMNavigationInfo info;
    info.GetRecordMode = forward ? grmNext : grmPrior;
    info.FirstPosition = forward;
    info.LastPosition = !forward;
    std::vector<TVLMRecordID> walked;
    // A list holding a record twice makes a walk circle; both walks stop after as many steps.
    const size_t limit = FModel.Items.size() + 1;
    for (size_t guard = 0; guard < limit; ++guard) {
      FBitmap.GetRecord(info);
      if (info.GetRecordResult != grrOK) break;
      walked.push_back(info.RecordID);
      info.FirstPosition = info.LastPosition = false;
    }
    std::vector<TVLMRecordID> expected;
    if (FModel.Active) {
      // First occurrences only: a walk from a duplicated ID continues after its first place.
      std::pair<TVLMGetRecordResult, TVLMRecordID> r =
          FModel.Navigate(info.GetRecordMode, {0, 0}, forward, !forward);
      for (size_t guard = 0; r.first == grrOK && guard < limit; ++guard) {
        expected.push_back(r.second);
        r = FModel.Navigate(info.GetRecordMode, r.second, false, false);
      }
    }
    EXPECT_EQ(walked.size(), expected.size());
    EXPECT_TRUE(walked == expected);
    return forward ? "walk forward" : "walk backward";
  }

  // Everything the bitmap shows must match the model.
  void Check() {
    const auto items = FBitmap.VisibleRecords().Items();
    ASSERT_EQ(items.size(), FModel.Items.size());
    for (size_t i = 0; i < items.size(); ++i)
      ASSERT_TRUE(items[i] == FModel.Items[i])
          << "item " << i << ": " << IdText(items[i]) << " vs " << IdText(FModel.Items[i]);
    ASSERT_EQ(FBitmap.VisibleRecords().IsSorted(), FModel.Sorted);
    if (FModel.Sorted) {
      ASSERT_TRUE(FModel.Ascending());
    }
    ASSERT_TRUE(FBitmap.CheckInvariants());
    ASSERT_EQ(FBitmap.Active(), FModel.Active);
    ASSERT_EQ(FBitmap.ShowOnDemand(), FModel.ShowOnDemand);
    ASSERT_EQ(FBitmap.GetRecordCount(), static_cast<int64_t>(FModel.Items.size()));

    // Record numbers both ways, and a navigation from every listed record in every mode.
    for (size_t i = 0; i < FModel.Items.size(); ++i) {
      const TVLMRecordID id = FModel.Items[i];
      const int64_t recNo = static_cast<int64_t>(i) + 1;
      ASSERT_TRUE(FBitmap.GetRecordIDByRecNo(recNo) == id);
      ASSERT_EQ(FBitmap.GetRecNoByRecordID(id), FModel.Find(id) + 1) << IdText(id);
      for (TVLMGetRecordMode mode : {grmCurrent, grmNext, grmPrior}) {
        TVLMNavigationInfo info;
        info.GetRecordMode = mode;
        info.RecordID = id;
        FBitmap.GetRecord(info);
        const auto expected = FModel.Navigate(mode, id, false, false);
        ASSERT_EQ(info.GetRecordResult, expected.first) << IdText(id) << " mode " << int(mode);
        ASSERT_TRUE(info.RecordID == expected.second) << IdText(id) << " mode " << int(mode);
      }
    }
    // A record not listed.
    const TVLMRecordID absent{0x7FFFFFFFu, 9};
    ASSERT_EQ(FBitmap.GetRecNoByRecordID(absent), -1);
    TVLMNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.RecordID = absent;
    FBitmap.GetRecord(info);
    ASSERT_EQ(info.GetRecordResult, FModel.Navigate(grmNext, absent, false, false).first);
  }

  ModelTable FTable;
  TVLMRecordBitmap FBitmap;
  Model FModel{};
  std::mt19937 FRandom;
};

}  // namespace

TEST(RecordBitmapModel, RandomOperationsMatchAPlainList) {
  const uint32_t seed = test_support::ModelSeed(20261210);
  for (Kind kind : {Kind::Disk, Kind::Memory, Kind::Temporary}) {
    for (uint32_t round = 0; round < 4; ++round) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " engine " +
                   std::to_string(static_cast<int>(kind)) + " round " + std::to_string(round));
      RecordBitmapModel model(kind, seed + round * 7919 + static_cast<uint32_t>(kind));
      model.Run(1500);
      if (::testing::Test::HasFailure()) return;
    }
  }
}
