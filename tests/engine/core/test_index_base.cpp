// The abstract index: what the base keeps of a definition, and the slots it leaves abstract.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/VLMIndex.h"
#include "engine/core/VLMNavigationInfo.h"
#include "engine/foundation/VLMContainersScan.h"
#include "platform/SysUtils.h"

namespace {

// Fills a definition whose three name lists pair up by position, so column 0 is "name" ascending
// and column 1 is "id" descending; only the Temporary flag differs between callers.
void FillDef(TVLMIndexDef& def, bool temporary) {
  def.Name = "by_name";
  def.ObjectId = 7;
  def.Unique = true;
  def.Temporary = temporary;
  def.AssignByNames({"name", "id"}, {"ASC", "DESC"}, {"NO_CASE", "CASE"});
}

TEST(IndexBase, CreateAndOpenKeepAPrivateCopyWithItsTemporaryFlag) {
  // Runs all four combinations, so both CreateIndex and OpenIndex are checked for copying the
  // definition and taking its Temporary flag.
  for (bool temporary : {false, true}) {
    for (bool create : {false, true}) {
      TVLMIndex index(nullptr);
      // A fresh index has no definition until it is created or opened.
      EXPECT_EQ(index.IndexDef(), nullptr);
      TVLMIndexDef def;
      FillDef(def, temporary);
      if (create) {
        index.CreateIndex(nullptr, def);
      } else {
        index.OpenIndex(def);
      }
      ASSERT_NE(index.IndexDef(), nullptr);
      // Pointer inequality shows the index holds its own copy rather than the caller's object.
      EXPECT_NE(index.IndexDef(), &def);
      EXPECT_EQ(index.Temporary(), temporary);
      EXPECT_EQ(index.IndexDef()->ObjectId, 7);
      EXPECT_TRUE(index.IndexDef()->Unique);
      ASSERT_EQ(index.IndexDef()->GetColumnCount(), 2);
      // Column 1 is "id", which was given "DESC".
      EXPECT_TRUE(index.IndexDef()->GetIndexColumn(1).Descending);
      // Later changes of the caller's definition do not reach the copy.
      def.SetColumnCount(0);
      EXPECT_EQ(index.IndexDef()->GetColumnCount(), 2);
    }
  }
}

// Each lambda calls one slot with placeholder arguments; their values do not matter, because every
// call is expected to throw EAbstractError.
TEST(IndexBase, EveryOtherSlotIsAbstract) {
  TVLMIndex index(nullptr);
  TVLMNavigationInfo info;
  TVLMRecordID id{1, 0};
  TVLMScanSearchCondition condition;
  uint8_t buffer[8] = {};
  std::unique_ptr<TVLMIndexPosition> position;
  std::unique_ptr<TVLMIndexSearchInfo> search;
  TVLMIndexSearchInfo searchInfo;
  TVLMIndexPosition place;
  const std::vector<std::function<void()>> slots = {
      [&] { index.DropIndex(0); },
      [&] { index.GetRecordBuffer(0, info); },
      [&] { index.CreateIndexPosition(); },
      [&] { index.FreeIndexPosition(position); },
      [&] { index.GetIndexPosition(0, id, buffer, place); },
      [&] { index.CompareRecordPositionsInIndex(place, place); },
      [&] { index.GetRecNoByRecordID(0, id, buffer, nullptr); },
      [&] { index.GetRecordIDByRecNo(0, 1, nullptr); },
      [&] { index.CreateSearchInfo(); },
      [&] { index.FreeSearchInfo(search); },
      [&] { index.FindRecord(0, true, true, &condition, nullptr, buffer, id, searchInfo); },
      [&] { index.CompareRecordBuffersByIndex(buffer, buffer, 1); },
      [&] { index.CompareConditions(condition, condition); },
      [&] { index.GetApproxRangeRecordCount(0, 10, condition, condition); },
      [&] { index.CanInsertRecord(0, buffer); },
      [&] { index.CanUpdateRecord(0, buffer, buffer); },
      [&] { index.InsertRecord(nullptr); },
      [&] { index.DeleteRecord(nullptr); },
      [&] { index.UpdateRecord(nullptr); },
  };
  for (size_t i = 0; i < slots.size(); ++i) {
    // The trace carries the lambda's position in the list, so a failure names the slot that did
    // not throw.
    SCOPED_TRACE(i);
    EXPECT_THROW(slots[i](), EAbstractError);
  }
}

}  // namespace
