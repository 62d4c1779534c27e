// The constraint check of a post: an update posted without the record it replaces (no old-record
// buffer) on a table with a primary key is refused with the engine's nil-pointer error in the
// cursor's status, and nothing is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "tests/engine/disk/DiskTableTestSupport.h"

namespace {

using disk_test::TableFile;

TEST(DiskPostChecks, AnUpdateWithoutItsOldRecordIsRefusedAsANilPointer) {
  TableFile file("postcheck");
  auto session = file.Connect();
  TableFile::CreatePlantsWithKey(*session);
  auto cursor = TableFile::Plants(*session).Open();
  ASSERT_EQ(TableFile::Insert(**cursor, 1, "a"), 0);
  ASSERT_EQ(TableFile::Insert(**cursor, 2, "b"), 0);
  TVLMLocalCursor& c = **cursor;
  c.SetIndexName("");
  c.InternalFirst();
  ASSERT_EQ(c.GetRecordBuffer(grmNext), grrOK);
  uint8_t* at = c.FCurrentRecordBuffer + c.FBookmarkOffset;
  StoreLE32(at + kVLMBookmarkPageNoOffset, c.FCurrentRecordID.PageNo);
  StoreLE16(at + kVLMBookmarkPageItemNoOffset, c.FCurrentRecordID.PageItemNo);
  c.InternalEdit();
  ASSERT_EQ(c.FStatusCode, kVLMStatusOK);
  test_support::SetIntField(c, 0, 7);
  c.FOldRecordBuffer = nullptr;
  c.InternalPost(false);
  EXPECT_EQ(c.FStatusCode, kVLMStatusConstraintFailed);
  EXPECT_NE(c.FStatusMessage.find("Nil pointer occured"), std::string::npos) << c.FStatusMessage;
  EXPECT_NE(c.FStatusMessage.find("11974"), std::string::npos) << c.FStatusMessage;
  c.InternalCancel(false);
  EXPECT_EQ(TableFile::Ids(c, "ById"), (std::vector<int32_t>{1, 2}));
  TableFile::ExpectConsistent(*session);
}

}  // namespace
