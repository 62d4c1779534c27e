// A temporary table through the local cursor: the statuses of the operations a temporary table
// refuses (-9 edit, -10 delete, -11 cancel), appends and reads, and the drop at the last close.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/MemoryFile.h"
#include "tests/engine/core/TempEngineTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace {

using namespace temp_test;

// A session of the "TEMP" database with one table "Result" (Id, Name) made in it.
struct TempSession {
  // The session is named "TEMP" and marked connected before its database data is fetched, and
  // "Result" is created with field definitions only (no indexes or constraints), so every cursor
  // opened later finds the table already in that data.
  TempSession() {
    Session.DatabaseName = "TEMP";
    Session.SetConnected(true);
    Data = Session.GetDatabaseData();
    TVLMTableDataRequest request;
    request.TableName = "Result";
    auto* table = static_cast<TVLMTemporaryTableData*>(Data->CreateTableData(request));
    TVLMFieldDefs fields;
    AddFields(fields, false);
    table->CreateTable(nullptr, &fields, nullptr, nullptr);
  }
  // A local cursor open on "Result", with a record buffer of its own.
  std::unique_ptr<TVLMLocalCursor> Open(bool Keep = false) {
    // The builder hands back a closed cursor on the temporary engine; KeepTable decides whether
    // this cursor's last close leaves "Result" in the database data or drops it, as the two tests
    // show.
    std::unique_ptr<TVLMLocalCursor> cursor = test_support::CursorBuilder(Session)
                                                  .Engine(TVLMEngineKind::Temporary)
                                                  .Table("Result")
                                                  .KeepTable(Keep)
                                                  .Closed();
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    // The record buffer belongs to the cursor only until Close, which frees it again after
    // CloseTable.
    cursor->FCurrentRecordBuffer = cursor->AllocateRecordBuffer();
    return cursor;
  }
  static void Close(TVLMLocalCursor& Cursor) {
    // The buffer pointer is taken before CloseTable and freed only after it, then cleared so the
    // cursor holds no freed buffer.
    uint8_t* buffer = Cursor.FCurrentRecordBuffer;
    Cursor.CloseTable();
    Cursor.FreeRecordBuffer(buffer);
    Cursor.FCurrentRecordBuffer = nullptr;
  }
  static void Post(TVLMLocalCursor& Cursor, int32_t Id) {
    // Only field 0 (Id) is set after the record is initialised, so Name keeps whatever
    // InternalInitRecord put there; InternalPost(true) then appends the record.
    Cursor.InternalInitRecord(Cursor.FCurrentRecordBuffer, true);
    TVLMVariant value;
    value.SetDataAsSignedInt32(Id);
    Cursor.SetFieldValue(value, 0, true, nullptr);
    Cursor.InternalPost(true);
  }

  // Members are built in declaration order: Files must exist before Session, which is constructed
  // with it.
  TVLMEngineScope Engine;
  TMemoryFileSystem Files;
  TVLMLocalSession Session{Files};
  TVLMDatabaseData* Data = nullptr;
};

TEST(TempEngineCursor, RefusedOperationsLeaveTheirStatusesAndChangeNothing) {
  TempSession s;
  std::unique_ptr<TVLMLocalCursor> cursor = s.Open();
  for (int32_t id = 1; id <= 3; ++id) {
    TempSession::Post(*cursor, id * 10);
    ASSERT_EQ(cursor->FStatusCode, kVLMStatusOK);
  }
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  cursor->InternalFirst();
  // From the first position, two grmNext calls land on the second record, which GetRecNo later
  // reports as 2.
  ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
  ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
  cursor->InternalEdit();
  EXPECT_EQ(cursor->FStatusCode, kVLMStatusTemporaryEdit);
  cursor->InternalDelete();
  EXPECT_EQ(cursor->FStatusCode, kVLMStatusTemporaryDelete);
  cursor->InternalCancel(false);
  EXPECT_EQ(cursor->FStatusCode, kVLMStatusTemporaryCancel);
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  EXPECT_EQ(cursor->GetRecNo(), 2);
  cursor->SetRecNo(3);
  ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
  int32_t id = 0;
  // Id is field 0, a 4-byte integer at its MemoryOffset in the buffer; record 3 was posted with 3
  // * 10 = 30.
  std::memcpy(&id, cursor->FCurrentRecordBuffer + cursor->FFieldDefs->GetDef(0)->MemoryOffset, 4);
  EXPECT_EQ(id, 30);
  TempSession::Close(*cursor);
  EXPECT_EQ(s.Data->FindTableData("Result"), nullptr);  // the last close dropped it
}

TEST(TempEngineCursor, AKeepingCursorLeavesTheTableForTheNextOne) {
  TempSession s;
  // The first cursor keeps the table, so its close leaves the row; the second, opened without
  // Keep, drops the table at its close.
  std::unique_ptr<TVLMLocalCursor> first = s.Open(true);
  TempSession::Post(*first, 7);
  TempSession::Close(*first);
  ASSERT_NE(s.Data->FindTableData("Result"), nullptr);
  std::unique_ptr<TVLMLocalCursor> second = s.Open();
  EXPECT_EQ(second->GetRecordCount(), 1);
  TempSession::Close(*second);
  EXPECT_EQ(s.Data->FindTableData("Result"), nullptr);
}

}  // namespace
