// The in-memory engine end to end through a local session and local cursors: a MEMORY table
// created by opening it, filled, navigated in natural and index order, numbered, reopened by a
// second cursor and dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/foundation/VLMEngine.h"
#include "tests/engine/core/MemEngineTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace {

using namespace memengine_test;

class MemoryTableThroughCursors : public ::testing::Test {
 protected:
  void SetUp() override {
    Session.DatabaseName = kVLMMemoryDatabaseName;
    Session.SetConnected(true);
  }
  void TearDown() override {
    for (auto& cursor : Cursors) {
      cursor->CloseTable();
      cursor->FreeRecordBuffer(cursor->FCurrentRecordBuffer);
    }
    Cursors.clear();
    Session.SetConnected(false);
  }

  // An open cursor on the MEMORY table "Herbs" (made by the first open) with a record buffer.
  TVLMLocalCursor& Open() {
    std::unique_ptr<TVLMLocalCursor> cursor =
        test_support::CursorBuilder(Session).Engine(TVLMEngineKind::Memory).Table("Herbs").Closed();
    TVLMFieldDefs fields;
    AddFields(fields, false);
    TVLMIndexDefs indexes;
    AddIndex(indexes, "ByName", "Name", false);
    cursor->OpenTableByFieldDefs(&fields, &indexes, nullptr);
    cursor->FCurrentRecordBuffer = cursor->AllocateRecordBuffer();
    Cursors.push_back(std::move(cursor));
    return *Cursors.back();
  }
  static void Append(TVLMLocalCursor& cursor, int32_t id, const std::string& name) {
    cursor.InternalInitRecord(cursor.FCurrentRecordBuffer, false);
    cursor.SetFieldData(kId, cursor.FCurrentRecordBuffer, &id);
    cursor.SetFieldData(kName, cursor.FCurrentRecordBuffer, name.c_str());
    cursor.InternalPost(true);
    ASSERT_EQ(cursor.FStatusCode, kVLMStatusOK) << cursor.FStatusMessage;
  }
  static int32_t Id(TVLMLocalCursor& cursor) {
    int32_t id = 0;
    EXPECT_TRUE(cursor.GetFieldData(kId, cursor.FCurrentRecordBuffer, &id));
    return id;
  }
  static std::vector<int32_t> Walk(TVLMLocalCursor& cursor) {
    std::vector<int32_t> ids;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) ids.push_back(Id(cursor));
    return ids;
  }

  TVLMEngineScope Engine;
  TVLMLocalSession Session;
  std::vector<std::unique_ptr<TVLMLocalCursor>> Cursors;
};

TEST_F(MemoryTableThroughCursors, CreatedByOpeningFilledNavigatedAndNumbered) {
  EXPECT_EQ(Session.SessionID, 0);
  TVLMLocalCursor& cursor = Open();
  TVLMDatabaseData* memory = DBDataList->Find(kVLMMemoryDatabaseName);
  ASSERT_NE(memory, nullptr);
  ASSERT_NE(memory->FindTableData("herbs"), nullptr);
  Append(cursor, 3, "thyme");
  Append(cursor, 1, "basil");
  Append(cursor, 2, "sage");
  Append(cursor, 4, "mint");
  EXPECT_EQ(cursor.GetRecordCount(), 4);
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{3, 1, 2, 4}));
  cursor.SetIndexName("ByName");
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 4, 2, 3}));
  cursor.SetIndexName("");
  cursor.InternalFirst();
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);  // on a record: numbers move from there
  cursor.SetRecNo(3);
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(Id(cursor), 2);
  EXPECT_EQ(cursor.GetRecNo(), 3);
  EXPECT_NE(CodeOf([&] { cursor.SetRecNo(0); }), 0);  // refused, no crash
  EXPECT_EQ(cursor.GetRecNo(), 3);

  // Deleting the record numbered 2 renumbers the ones after it. The delete names its record by
  // the buffer's bookmark, which the component writes after each read.
  cursor.SetRecNo(2);
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  uint8_t* bookmark = cursor.FCurrentRecordBuffer + cursor.FBookmarkOffset;
  StoreLE32(bookmark + kVLMBookmarkPageNoOffset, cursor.FCurrentRecordID.PageNo);
  StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, cursor.FCurrentRecordID.PageItemNo);
  cursor.InternalDelete();
  ASSERT_EQ(cursor.FStatusCode, kVLMStatusOK) << cursor.FStatusMessage;
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{3, 2, 4}));
  cursor.InternalFirst();
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
  cursor.SetRecNo(2);
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(Id(cursor), 2);
}

TEST_F(MemoryTableThroughCursors, ASecondCursorSeesTheTableAndADropRemovesIt) {
  TVLMLocalCursor& first = Open();
  Append(first, 7, "dill");
  Append(first, 8, "chive");
  TVLMLocalCursor& second = Open();
  EXPECT_EQ(Walk(second), (std::vector<int32_t>{7, 8}));
  first.CloseTable();
  second.CloseTable();
  TVLMDatabaseData* memory = DBDataList->Find(kVLMMemoryDatabaseName);
  ASSERT_NE(memory->FindTableData("Herbs"), nullptr);  // closed, still there
  TVLMLocalCursor& third = Open();
  EXPECT_EQ(Walk(third), (std::vector<int32_t>{7, 8}));
  third.DeleteTable(false);
  EXPECT_EQ(memory->FindTableData("Herbs"), nullptr);
  EXPECT_FALSE(Session.TableExists("Herbs"));
}

}  // namespace
