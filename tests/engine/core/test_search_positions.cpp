// The scan through a condition's index for a cursor ordered by another index takes each
// record's position in the cursor's index; an index that has no entry for the cursor's record
// or for a hit raises a code of its own for each place, and the scan frees every position and
// search information it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SearchTestSupport.h"
#include "engine/foundation/VLMException.h"

namespace {

using namespace search_test;

struct SearchPositions : ::testing::Test {
  TVLMMemoryDatabaseData Db;
  SearchTable Table{&Db, {"a", "b"}};
  int32_t IA = -1;  // the condition's index, on (a)
  int32_t IB = -1;  // the cursor's index, on (b)
  std::vector<TVLMRecordID> Ids;
  OwnedCondition Below{Table.L, 0, scLower, {{0, 9}}, 1};  // a < 9: every record
  TVLMScanSearchConditionArray List;

  void SetUp() override {
    IA = Table.AddIndex({0});
    IB = Table.AddIndex({1});
    for (int32_t i = 0; i < 5; ++i) Ids.push_back(Table.Add({i, 4 - i}));
    Below.Condition.IndexID = IA;
    List.AddCondition(Below.Condition);
  }
  // The cursor's index loses its entry for `id`.
  void DropFromCursorIndex(const TVLMRecordID& id) {
    auto& entries = Table.Index(IB).Entries;
    entries.erase(std::find_if(entries.begin(), entries.end(),
                               [&](const FakeIndex::Entry& e) { return e.ID == id; }));
  }
  // The code the scan raises (its message names the cursor's index and `missing`), 0 when it
  // raises nothing.
  int32_t ScanCode(const TVLMRecordID& start, bool fromEdge, bool withBitmap,
                   const TVLMRecordID& missing) {
    TVLMRecordBitmap bitmap(&Table);
    TVLMRecordID found{0, 0};
    try {
      Table.FindRecordByScan(0, List, 0, -1, IB, nullptr, nullptr, start, fromEdge, true, &found,
                             withBitmap ? &bitmap : nullptr, false, false);
    } catch (const EVLMException& e) {
      const uint32_t page = missing.PageNo;
      const uint16_t item = missing.PageItemNo;
      EXPECT_EQ(e.Message(), "Cannot find record position in index " + std::to_string(IB) +
                                 ", RecordID = " + std::to_string(page) + " " +
                                 std::to_string(item) +
                                 " - Native error: " + std::to_string(e.NativeError));
      return e.NativeError;
    }
    return 0;
  }
};

TEST_F(SearchPositions, EachPlaceRaisesItsCodeWhenTheCursorsIndexLacksTheRecord) {
  // Consistent indexes: from record 2 (b = 2) the next in b order is record 1 (b = 3).
  TVLMRecordID found{0, 0};
  ASSERT_TRUE(Table.FindRecordByScan(0, List, 0, -1, IB, nullptr, nullptr, Ids[2], false, true,
                                     &found, nullptr, false, false));
  EXPECT_EQ(found, Ids[1]);

  DropFromCursorIndex(Ids[2]);
  EXPECT_EQ(ScanCode(Ids[2], false, false, Ids[2]), 10386);  // the cursor's own record
  EXPECT_EQ(ScanCode(Ids[0], false, false, Ids[2]), 10415);  // a hit, looking for the nearest
  EXPECT_EQ(ScanCode(Ids[0], true, false, Ids[2]), 10415);
  EXPECT_EQ(ScanCode(Ids[0], true, true, Ids[2]), 10414);  // a hit, filling a bitmap
  // The cursor's record cannot even be read.
  const TVLMRecordID gone{9999, 0};
  EXPECT_EQ(ScanCode(gone, false, false, gone), 10387);

  for (int32_t id : {IA, IB}) {
    EXPECT_EQ(Table.Index(id).LivePositions, 0);
    EXPECT_EQ(Table.Index(id).LiveSearchInfos, 0);
  }
}

// An index whose walk never ends (each step answers the same entry again) is stopped with
// 10432 after more steps than the table has records.
TEST_F(SearchPositions, AWalkThatDoesNotEndRaises) {
  struct Looping : FakeIndex {
    using FakeIndex::FakeIndex;
    bool FindRecord(int32_t, bool, bool, const TVLMScanSearchCondition*,
                    const TVLMScanSearchCondition*, uint8_t* buffer, TVLMRecordID& id,
                    TVLMIndexSearchInfo&) override {
      std::copy(Entries[0].Record.begin(), Entries[0].Record.end(), buffer);
      id = Entries[0].ID;
      return true;
    }
  };
  auto looping = std::make_unique<Looping>(Table.L, std::vector<int32_t>{0});
  looping->OpenIndex(*Table.Defs.GetIndexDef(0));
  looping->Rebuild(Table.Records);
  Table.Indexes[IA] = std::move(looping);
  TVLMRecordID found{0, 0};
  try {
    Table.FindRecordByScan(0, List, 0, -1, -1, nullptr, nullptr, {0, 0}, true, true, &found,
                           nullptr, false, false);
    FAIL() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 10432);
  }
}

}  // namespace
