// The local cursor over a scripted disk engine: what it forwards to the table data, the record
// statuses it leaves, the definition operations' table-data handling, index, constraint and lock
// refusals, session registration and the saved position.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "tests/engine/core/LocalCursorTestSupport.h"

namespace {

using namespace localcursor_test;

class LocalCursorScripted : public ScriptedFixture {};

// No cursor is registered with the disk session after the failed open, and no table data is bound
// to the cursor.
TEST_F(LocalCursorScripted, OpeningAMissingDiskTableRaises10028AndLeavesTheCursorClosed) {
  auto cursor = DiskCursor("GONE");
  // CodeOf runs the lambda and yields the code of the exception it raises, which is how each
  // refusal in this file is checked.
  EXPECT_EQ(CodeOf([&] { cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr); }), 10028);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(cursor->TableData(), nullptr);
  EXPECT_TRUE(Disk->Cursors().empty());
}

TEST_F(LocalCursorScripted, OpenBindsRegistersAndLaysOutTheRecordBuffer) {
  auto cursor = OpenDiskCursor("T");
  ASSERT_TRUE(cursor->IsOpen());
  ScriptedTableData* table = Table("T");
  ASSERT_NE(table, nullptr);
  // The binding is checked from both sides: the table data lists the cursor as an opener, and the
  // session's cursor list holds just this cursor.
  EXPECT_TRUE(table->IsOpenedBy(cursor.get()));
  EXPECT_EQ(Disk->Cursors(), std::vector<TVLMCursor*>{cursor.get()});
  // ID (4 bytes) and NAME (10 + terminator) after one null-flag byte; bookmark behind them.
  const int32_t fieldsEnd = table->GetRecordBufferSize();
  // The bookmark is placed right after the table's record layout, so its offset equals the table
  // data's record buffer size.
  EXPECT_EQ(cursor->FBookmarkOffset, fieldsEnd);
  EXPECT_EQ(cursor->FRecordBufferSize, fieldsEnd + 7);
  // A key buffer has the size of a record buffer, so the same field setters can fill either.
  EXPECT_EQ(cursor->FKeyBufferSize, cursor->FRecordBufferSize);
  EXPECT_EQ(cursor->FFieldDataOffset, 1);
  // No projection: no list of shown fields, the table's are shown.
  EXPECT_EQ(cursor->FVisibleFieldDefs, nullptr);
  // With no projection, the cursor's field numbers map straight onto the table's field numbers.
  EXPECT_EQ(cursor->FFieldDefs->GetDef(1)->TableFieldNo, 1);
  ASSERT_NE(cursor->GetIndexDefs(), nullptr);
  EXPECT_EQ(cursor->GetIndexDefs()->GetCount(), 1);
  ASSERT_NE(cursor->RecordBitmap(), nullptr);
  // The search state points at the cursor's own bitmap rather than a copy.
  EXPECT_EQ(cursor->SearchState.RecordBitmap, cursor->RecordBitmap());
  // Opening an open cursor does nothing.
  World.Calls.clear();
  // Calls is cleared first so that any call made by this second open would show up; an empty log
  // means the open returned early.
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  EXPECT_TRUE(World.Calls.empty());

  // Closing removes both registrations and frees the field definitions and the bitmap.
  cursor->CloseTable();
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_FALSE(table->IsOpenedBy(cursor.get()));
  EXPECT_TRUE(Disk->Cursors().empty());
  EXPECT_EQ(cursor->FFieldDefs, nullptr);
  EXPECT_EQ(cursor->RecordBitmap(), nullptr);
  cursor->CloseTable();  // closing twice is harmless
}

TEST_F(LocalCursorScripted, AFailedOpenLeavesNothingBehind) {
  // The file exists but the scripted open fails, so the failure comes after the missing-file
  // check.
  World.Files.insert("T");
  World.OpenFailure = 99001;
  auto cursor = DiskCursor("T");
  EXPECT_EQ(CodeOf([&] { cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr); }), 99001);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_TRUE(Disk->Cursors().empty());
  // An open count of zero shows that the cursor was not left in the table's opener list when the
  // open raised.
  EXPECT_EQ(Table("T")->OpenCount(), 0);
}

TEST_F(LocalCursorScripted, PostLeavesTheStatusOfEachOutcome) {
  auto cursor = OpenDiskCursor("T");
  uint8_t* buffer = cursor->FCurrentRecordBuffer;
  // flag is the index of the bookmark's flag byte in the record buffer, kVLMBookmarkFlagOffset
  // bytes past the bookmark start.
  const int32_t flag = cursor->FBookmarkOffset + kVLMBookmarkFlagOffset;

  // Insert: the bookmark carries the new record's ID and the flag 3.
  cursor->InternalPost(true);
  EXPECT_EQ(cursor->FStatusCode, 0);
  EXPECT_EQ(cursor->FStatusMessage, "");
  EXPECT_EQ(BookmarkOf(*cursor, buffer), (TVLMRecordID{1, 9}));
  EXPECT_EQ(buffer[flag], 3);
  // The post runs the constraint check against T before the insert; the script logs that check as
  // Check.
  EXPECT_TRUE(World.Called("Check 5 1 0 0 T"));

  // Each case arranges one failure in a fresh World, posts, and then checks the status code, the
  // start of the message, and one call that must not have happened.
  struct Case {
    const char* Name;
    bool Insert;
    std::function<void()> Arrange;
    int32_t Status;
    std::string Message;
    // MustNotCall is an empty string when no call is excluded; the loop tests its first character.
    const char* MustNotCall;
  };
  const std::vector<Case> cases = {
      {"constraint", true, [&] { World.ConstraintFailure = 99002; }, -8, "field must not be null",
       "Insert T"},
      {"insert refused", true, [&] { World.InsertAnswer = false; }, -1, "Error adding record", ""},
      {"update refused", false, [&] { World.UpdateAnswer = false; }, -2,
       "Error updating record: ", ""},
      {"update raises", false, [&] { World.UpdateFailure = 99003; }, -2,
       "Error updating record: record was deleted", ""},
      {"update constraint", false, [&] { World.ConstraintFailure = 99004; }, -8,
       "field must not be null", "Update 4:2 T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // World is reset for each case, so a failure set by one case cannot leak into the next; the
    // reset world needs T added again.
    World = ScriptWorld{};
    World.Files.insert("T");
    c.Arrange();
    // Every case posts against bookmark {4, 2}, which is why the update constraint case names
    // Update 4:2.
    SetBookmark(*cursor, buffer, {4, 2});
    // The stale message must be overwritten by each outcome, even the refused update, whose
    // message ends right after the colon.
    cursor->FStatusMessage = "stale";
    cursor->InternalPost(c.Insert);
    EXPECT_EQ(cursor->FStatusCode, c.Status);
    // rfind at position 0 tests only for a prefix, so a message with engine detail after the fixed
    // text still matches.
    EXPECT_EQ(cursor->FStatusMessage.rfind(c.Message, 0), 0u) << cursor->FStatusMessage;
    // In the constraint cases the named insert or update must never be forwarded once the check
    // fails.
    if (*c.MustNotCall != 0) {
      EXPECT_FALSE(World.Called(c.MustNotCall));
    }
  }
  // An update works on the record the bookmark names.
  World = ScriptWorld{};
  SetBookmark(*cursor, buffer, {6, 1});
  cursor->InternalPost(false);
  EXPECT_EQ(cursor->FStatusCode, 0);
  // The update is forwarded for 6:1, the record taken from the bookmark.
  EXPECT_TRUE(World.Called("Update 6:1 T"));
  // Only an exception of the insert itself passes on.
  World.InsertFailure = 99005;
  // The refusals above become status codes, but an exception from the insert itself leaves
  // InternalPost.
  EXPECT_EQ(CodeOf([&] { cursor->InternalPost(true); }), 99005);
}

TEST_F(LocalCursorScripted, DeleteEditAndCancelStatuses) {
  auto cursor = OpenDiskCursor("T");
  uint8_t* buffer = cursor->FCurrentRecordBuffer;
  // The delete takes its target from the bookmark and, on success, sets FCurrentRecordID to that
  // record.
  SetBookmark(*cursor, buffer, {3, 0});
  cursor->InternalDelete();
  EXPECT_EQ(cursor->FStatusCode, 0);
  EXPECT_TRUE(World.Called("Delete 3:0 T"));
  EXPECT_EQ(cursor->FCurrentRecordID, (TVLMRecordID{3, 0}));

  World.DeleteAnswer = false;
  cursor->InternalDelete();
  // A refused delete gives -3 and leaves the message empty.
  EXPECT_EQ(cursor->FStatusCode, -3);
  EXPECT_EQ(cursor->FStatusMessage, "");
  World.DeleteFailure = 99006;
  cursor->InternalDelete();
  // A delete that raises also gives -3, with the exception's text carried into FStatusMessage.
  EXPECT_EQ(cursor->FStatusCode, -3);
  EXPECT_NE(cursor->FStatusMessage.find("record is gone"), std::string::npos);

  cursor->InternalEdit();
  EXPECT_EQ(cursor->FStatusCode, 0);
  EXPECT_TRUE(World.Called("Edit T"));
  cursor->InternalCancel(true);
  EXPECT_EQ(cursor->FStatusCode, 0);
  // The 1 in the logged Cancel is the true passed in.
  EXPECT_TRUE(World.Called("Cancel 1 T"));
  cursor->InternalInsert();  // nothing to do
}

TEST_F(LocalCursorScripted, ATemporaryTableRefusesEditDeleteAndCancelThroughTheStatus) {
  // Temporary is set before the open, so the cursor opens on a temporary table.
  World.Temporary = true;
  auto cursor = OpenDiskCursor("T");
  World.Calls.clear();
  cursor->FStatusMessage = "kept";
  cursor->InternalEdit();
  EXPECT_EQ(cursor->FStatusCode, -9);
  cursor->InternalDelete();
  EXPECT_EQ(cursor->FStatusCode, -10);
  cursor->InternalCancel(false);
  EXPECT_EQ(cursor->FStatusCode, -11);
  // Each refusal has its own status code, and no call reaches the table data.
  EXPECT_TRUE(World.Calls.empty());
}

TEST_F(LocalCursorScripted, RecordOperationsForward) {
  auto cursor = OpenDiskCursor("T");
  World.RecordCount = 12;
  // The count comes from the scripted table data; the cursor does not walk records.
  EXPECT_EQ(cursor->GetRecordCount(), 12);
  EXPECT_TRUE(World.Called("Count 0 T"));
  cursor->SetRecNo(3);
  EXPECT_EQ(cursor->GetRecNo(), 3);
  // Record numbers start at 1: below that nothing moves.
  World.Calls.clear();
  for (int64_t bad : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
    // 0, -1 and INT64_MIN all raise the same code before any call is made, and record number 3
    // stays current.
    EXPECT_EQ(CodeOf([&] { cursor->SetRecNo(bad); }), 10580);
  }
  EXPECT_TRUE(World.Calls.empty());
  EXPECT_EQ(cursor->GetRecNo(), 3);

  TVLMVariant seven(bftSignedInt32);
  int32_t v = 7;
  // seven carries a non-null 32-bit value, while none stays null, so the forwarded call shows one
  // value and one null.
  seven.SetData(&v, sizeof v, bftSignedInt32, true);
  TVLMVariant none(bftSignedInt32);
  cursor->UpdateVisibleRecords({"ID", "NAME"}, {&seven, &none}, 2, true);
  EXPECT_TRUE(World.Called("UpdateVisible ID=7 NAME=null 1 T"));
  cursor->DeleteVisibleRecords();
  EXPECT_TRUE(World.Called("DeleteVisible T"));
  // 1001 is the scripted answer for field 1, and the cursor passes it through unchanged.
  EXPECT_EQ(cursor->LastAutoincValue(1), 1001);
  cursor->SetLastAutoincValue(55, 0);
  EXPECT_TRUE(World.Called("SetLastAutoinc 55 0 T"));
  cursor->LockTableForRead();
  cursor->UnlockTableForRead();
  EXPECT_TRUE(World.Called("LockForRead 5 T"));
  EXPECT_TRUE(World.Called("UnlockForRead 5 T"));

  cursor->CloseTable();
  EXPECT_EQ(CodeOf([&] { cursor->GetRecordCount(); }), 10523);
}

TEST_F(LocalCursorScripted, LocksOutsideAndInsideATransaction) {
  auto cursor = OpenDiskCursor("T");
  // Outside a transaction each lock call is forwarded; the number passed is absent from the log
  // and only appears as NativeError on refusal.
  cursor->LockTableS(91);
  cursor->LockTableIRW(92);
  cursor->UnlockTableRW(93);
  EXPECT_TRUE(World.Called("LockS T"));
  EXPECT_TRUE(World.Called("LockIRW T"));
  EXPECT_TRUE(World.Called("UnlockRW T"));
  // RefusedLocks makes the script refuse these two operations so that the cursor's error path
  // runs.
  World.RefusedLocks = {"LockRW", "UnlockIRW"};
  try {
    cursor->LockTableRW(94);
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    // The caller's number comes back as NativeError, and the message names the mode and the table.
    EXPECT_EQ(e.NativeError, 94);
    EXPECT_EQ(e.Message().rfind("Error - cannot lock table in 'RW' mode, table name = 'T'", 0), 0u)
        << e.Message();
  }
  try {
    cursor->UnlockTableIRW(95);
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 95);
    EXPECT_EQ(e.Message().rfind("Error - cannot unlock table in 'IRW' mode", 0), 0u);
  }
  // The Try variants report a refusal as false instead of raising; S is not refused.
  EXPECT_FALSE(cursor->TryToLockTableRW());
  EXPECT_TRUE(cursor->TryToLockTableS());

  Disk->StartTransaction();
  World.Calls.clear();
  // Inside a transaction the same calls make no lock call at all, even the refused ones, and the
  // Try variants answer true.
  cursor->LockTableRW(94);
  cursor->UnlockTableIRW(95);
  EXPECT_TRUE(cursor->TryToLockTableRW());
  EXPECT_TRUE(cursor->TryToUnlockTableIRW());
  for (const std::string& call : World.Calls) {
    EXPECT_EQ(call.find("Lock"), std::string::npos) << call;
  }
  // Rolling back ends the transaction for the rest of the test.
  Disk->Rollback();
}

TEST_F(LocalCursorScripted, DefinitionOperationsUseAPrivateTableDataAndFreeIt) {
  World.Files = {"T"};
  // Only T exists and the cursor is never opened, so each definition operation must find the table
  // by itself.
  auto cursor = DiskCursor("T");
  cursor->EmptyTable();
  EXPECT_TRUE(World.Called("EmptyTable T"));
  // AliveTables back at 0 shows that the table data made for the operation was freed.
  EXPECT_EQ(World.AliveTables, 0);
  cursor->RenameField("NAME", "TITLE");
  // RenameField opens its private table data, as the logged open shows, and closes it afterwards.
  EXPECT_TRUE(World.Called("RenameField NAME TITLE open T"));
  EXPECT_TRUE(World.Called("CloseTable T"));
  EXPECT_EQ(World.AliveTables, 0);
  cursor->RenameTable("U");
  // Renaming renames the file and FTableName, and the closed cursor stays closed.
  EXPECT_EQ(cursor->FTableName, "U");
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(World.Files, (std::set<std::string>{"U"}));
  EXPECT_EQ(World.AliveTables, 0);
  cursor->DeleteTable(true);
  // After DeleteTable the file is gone and no table data is left alive.
  EXPECT_TRUE(World.Called("DeleteTable 1 0 U"));
  EXPECT_TRUE(World.Files.empty());
  EXPECT_EQ(World.AliveTables, 0);

  // Missing tables.
  EXPECT_EQ(CodeOf([&] { cursor->DeleteTable(false); }), 10027);
  // Each operation on the deleted table raises a code of its own.
  EXPECT_EQ(CodeOf([&] { cursor->EmptyTable(); }), 10073);
  EXPECT_EQ(CodeOf([&] { cursor->RenameTable("V"); }), 10151);
  EXPECT_EQ(CodeOf([&] { cursor->RenameField("A", "B"); }), 11166);
  // The failed rename leaves FTableName at U.
  EXPECT_EQ(cursor->FTableName, "U");

  // A shared table data (another cursor has the table open) is used and kept.
  auto other = OpenDiskCursor("S");
  auto second = DiskCursor("S");
  // Because another cursor has S open, EmptyTable uses that shared table data and leaves it bound
  // to the other cursor.
  second->EmptyTable();
  EXPECT_EQ(Table("S"), other->TableData());
  EXPECT_TRUE(Table("S")->IsOpenedBy(other.get()));
}

TEST_F(LocalCursorScripted, DiskDefinitionChangesAreRefusedInsideATransaction) {
  World.Files = {"T"};
  auto cursor = DiskCursor("T");
  // With a transaction open, delete, rename and field rename are refused before the file changes;
  // after the rollback T is untouched and no table data is alive.
  Disk->StartTransaction();
  EXPECT_EQ(CodeOf([&] { cursor->DeleteTable(false); }), 10838);
  EXPECT_EQ(CodeOf([&] { cursor->RenameTable("U"); }), 10839);
  EXPECT_EQ(CodeOf([&] { cursor->RenameField("ID", "KEY"); }), 11165);
  Disk->Rollback();
  EXPECT_EQ(World.Files, (std::set<std::string>{"T"}));
  EXPECT_EQ(World.AliveTables, 0);
}

TEST_F(LocalCursorScripted, CreateTableResetsIndexIdsAndFreesItsDiskTableData) {
  World.AllowCreate = true;
  auto cursor = DiskCursor("N");
  TVLMFieldDefs fields;
  AddTestFields(fields);
  TVLMIndexDefs indexes;
  indexes.AddCreated()->Name = "A";
  // ObjectId is set to 41, so the -1 expected in the logged CreateTable shows that the cursor
  // reset it before creating.
  indexes.GetDef(0)->ObjectId = 41;
  cursor->CreateTable(&fields, &indexes, nullptr);
  EXPECT_TRUE(World.Called("CreateTable 2 -1 N"));
  // Creating frees the table data used to make the file and leaves the cursor closed.
  EXPECT_EQ(World.AliveTables, 0);
  EXPECT_EQ(World.Files, (std::set<std::string>{"N"}));
  EXPECT_FALSE(cursor->IsOpen());
}

TEST_F(LocalCursorScripted, IndexesAndConstraints) {
  auto cursor = OpenDiskCursor("T");
  TVLMIndexDef existing;
  existing.Name = "byid";  // names compare case-insensitively
  World.Calls.clear();
  // The name clash is refused before any call reaches the table data, and one index remains.
  EXPECT_EQ(CodeOf([&] { cursor->AddIndex(existing); }), 20022);
  EXPECT_TRUE(World.Calls.empty());
  EXPECT_EQ(cursor->GetIndexDefs()->GetCount(), 1);

  TVLMIndexDef added;
  added.Name = "BYNAME";
  added.AssignByNames({"NAME"}, {"ASC"}, {"CASE"});
  cursor->AddIndex(added);
  ASSERT_EQ(cursor->FIndexDefs->GetCount(), 2);
  const int32_t id = cursor->FIndexDefs->GetIndexDefByName("BYNAME")->ObjectId;
  // SetIndexName stores the chosen index's ObjectId in FCurrentIndexID; the ID is read after
  // AddIndex assigned it.
  cursor->SetIndexName("BYNAME");
  EXPECT_EQ(cursor->FCurrentIndexID, id);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteIndex("NOPE"); }), 20021);
  // The lowercase name finds BYNAME, and the delete is forwarded by its ObjectId.
  cursor->DeleteIndex("byname");
  EXPECT_TRUE(World.Called("DeleteIndex " + std::to_string(id) + " T"));
  EXPECT_EQ(cursor->FIndexDefs->GetCount(), 1);
  EXPECT_EQ(cursor->FCurrentIndexID, -1);  // the current index went with it
  cursor->DeleteAllIndexes();
  EXPECT_EQ(cursor->FIndexDefs->GetCount(), 0);
  // With no indexes left, FindOrCreateIndex and ApplyDistinct are each refused with their own
  // code.
  EXPECT_EQ(CodeOf([&] { cursor->FindOrCreateIndex({"ID"}, {"ASC"}, {"CASE"}); }), 11394);
  EXPECT_EQ(CodeOf([&] { cursor->ApplyDistinct({"ID"}, {"ASC"}, {"CASE"}); }), 11393);

  TVLMConstraintDefForeignKey key;
  // Constraint changes are refused while FExclusive is false and forwarded once it is set.
  EXPECT_EQ(CodeOf([&] { cursor->AddForeignKey(key); }), 11583);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteConstraint("C", true, false); }), 11486);
  cursor->FExclusive = true;
  cursor->AddForeignKey(key);
  cursor->DeleteConstraint("C", true, false);
  EXPECT_TRUE(World.Called("AddForeignKey T"));
  EXPECT_TRUE(World.Called("DeleteConstraint C 1 0 T"));
  cursor->CloseTable();
  // FExclusive is still set, but a closed cursor gets codes of its own.
  EXPECT_EQ(CodeOf([&] { cursor->AddForeignKey(key); }), 11582);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteConstraint("C", true, false); }), 11484);
}

TEST_F(LocalCursorScripted, StreamsSaveAndLoadInPlace) {
  auto cursor = OpenDiskCursor("T");
  TMemoryStream stream;
  // An open cursor saves through its own table data and stays open.
  cursor->SaveTableToStream(stream, acaNone, 1, 2);
  // The last argument of the save shows up in the logged Save.
  EXPECT_TRUE(World.Called("Save 2 T"));
  EXPECT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->TableData(), Table("T"));
  EXPECT_TRUE(Table("T")->IsOpenedBy(cursor.get()));
  cursor->CloseTable();
  // A closed one finds the table and stays unbound.
  World.Calls.clear();
  // The closed cursor saves without binding the table it found.
  cursor->SaveTableToStream(stream, acaNone, 1, 3);
  EXPECT_TRUE(World.Called("Save 3 T"));
  EXPECT_EQ(cursor->TableData(), nullptr);
  EXPECT_FALSE(cursor->IsOpen());

  // An existing table is loaded into in place, not dropped first.
  auto loader = DiskCursor("T");
  World.AllowCreate = true;
  ScriptedTableData* existing = Table("T");
  // The loader is closed and T already has a table data, so the load writes into that object
  // without deleting the table first; the object then sits under the loaded name LOADED.
  loader->LoadTableFromStream(stream);
  EXPECT_FALSE(World.Called("DeleteTable 1 0 T"));
  EXPECT_TRUE(World.Called("Load T"));
  EXPECT_EQ(loader->FTableName, "LOADED");
  EXPECT_EQ(Disk->GetDatabaseData()->FindTableData("LOADED"), existing);
  EXPECT_FALSE(loader->IsLoading());

  // A load that fails keeps an existing table and frees one made for it.
  World.LoadFailure = 99007;
  const int32_t alive = World.AliveTables;
  // A failed load leaves the existing table data under LOADED.
  EXPECT_EQ(CodeOf([&] { loader->LoadTableFromStream(stream); }), 99007);
  EXPECT_EQ(Disk->GetDatabaseData()->FindTableData("LOADED"), existing);
  auto failing = DiskCursor("F");
  EXPECT_EQ(CodeOf([&] { failing->LoadTableFromStream(stream); }), 99007);
  // For F the table data made for the load is freed, so AliveTables returns to its earlier count.
  EXPECT_EQ(World.AliveTables, alive);
  EXPECT_EQ(Disk->GetDatabaseData()->FindTableData("F"), nullptr);
  EXPECT_FALSE(failing->IsLoading());

  // A table of the file that no cursor has opened yet: a table data is made for the save and
  // goes again; none can be made: 10154.
  auto missing = DiskCursor("M");
  World.Calls.clear();
  missing->SaveTableToStream(stream, acaNone, 1, 0);
  EXPECT_TRUE(World.Called("Save 0 M"));
  // The table data made for M's save is gone again afterwards.
  EXPECT_EQ(Disk->GetDatabaseData()->FindTableData("M"), nullptr);
  World.AllowCreate = false;
  EXPECT_EQ(CodeOf([&] { missing->SaveTableToStream(stream, acaNone, 1, 0); }), 10154);
}

TEST_F(LocalCursorScripted, SavedPosition) {
  auto cursor = OpenDiskCursor("T");
  uint8_t* buffer = cursor->FCurrentRecordBuffer;
  cursor->RestoreSavedPosition();  // nothing saved: nothing happens
  EXPECT_EQ(cursor->FCurrentRecordBuffer, buffer);

  cursor->FCurrentRecordID = {8, 0};
  buffer[1] = 0x5A;
  // The save records FCurrentRecordID, FEOF and the bytes of the record buffer.
  cursor->SaveCurrentPosition();
  EXPECT_TRUE(cursor->HasSavedPosition());
  cursor->FCurrentRecordID = {9, 0};
  cursor->FEOF = true;
  buffer[1] = 0;
  // Restoring writes the ID, FEOF and the bytes back into the same buffer, and uses up the saved
  // position.
  cursor->RestoreSavedPosition();
  EXPECT_FALSE(cursor->HasSavedPosition());
  EXPECT_EQ(cursor->FCurrentRecordID, (TVLMRecordID{8, 0}));
  EXPECT_FALSE(cursor->FEOF);
  EXPECT_EQ(buffer[1], 0x5A);

  // Saved without a record buffer: restoring clears the reference.
  cursor->FCurrentRecordBuffer = nullptr;
  // A null buffer pointer is recorded too, so restoring sets the pointer back to null even though
  // one was set in between.
  cursor->SaveCurrentPosition();
  cursor->FCurrentRecordBuffer = buffer;
  cursor->RestoreSavedPosition();
  EXPECT_EQ(cursor->FCurrentRecordBuffer, nullptr);

  // Closing drops a saved position.
  cursor->FCurrentRecordBuffer = buffer;
  cursor->SaveCurrentPosition();
  // Closing the table drops the saved position.
  cursor->CloseTable();
  EXPECT_FALSE(cursor->HasSavedPosition());
}

}  // namespace

namespace {

using namespace localcursor_test;

TEST_F(LocalCursorScripted, ARegisteredCursorIsPutBackByARollback) {
  auto cursor = OpenDiskCursor("T");
  cursor->FCurrentRecordID = {3, 0};
  // The transaction captures the state of the registered cursor, so the rollback restores the ID
  // and EOF flag it had when the transaction began.
  Disk->StartTransaction();
  cursor->FCurrentRecordID = {4, 0};
  cursor->FEOF = true;
  Disk->Rollback();
  EXPECT_EQ(cursor->FCurrentRecordID, (TVLMRecordID{3, 0}));
  EXPECT_FALSE(cursor->FEOF);
}

TEST_F(LocalCursorScripted, BindingDirectlyToATableData) {
  World.Files.insert("T");
  World.AllowCreate = true;
  TVLMTableDataRequest request{"T", 10, nullptr};
  // The table data is made through the database data, not through a cursor.
  TVLMTableData* table = Disk->GetDatabaseData()->FindOrCreateTableData(request);
  TVLMLocalCursor cursor;
  cursor.FSession = Disk.get();
  // OpenTable with a table data binds without registering anywhere: neither the table's opener
  // list nor the session lists the cursor.
  cursor.OpenTable(table);
  EXPECT_TRUE(cursor.IsOpen());
  EXPECT_EQ(cursor.TableData(), table);
  EXPECT_EQ(table->OpenCount(), 0);  // not in the table's list
  EXPECT_TRUE(Disk->Cursors().empty());
  EXPECT_EQ(cursor.FFieldDefs->GetCount(), 2);
  World.Calls.clear();
  cursor.CloseTable();
  EXPECT_TRUE(World.Calls.empty());  // the table data is left alone
  EXPECT_FALSE(cursor.IsOpen());
  // A null table data raises the same code as calling GetRecordCount on a closed cursor.
  EXPECT_EQ(CodeOf([&] { cursor.OpenTable(nullptr); }), 10523);
}

TEST_F(LocalCursorScripted, InitialisingARecordSetsTheNullFlagsOnly) {
  auto cursor = OpenDiskCursor("T");
  // Filling the buffer with 0x11 shows which bytes the init touches.
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor->FRecordBufferSize), 0x11);
  cursor->InternalInitRecord(buffer.data(), false);
  EXPECT_EQ(buffer[0], 0xFF);  // two fields: one byte of flags
  // The first field byte and the last byte keep 0x11, so the init touched only the flag byte.
  EXPECT_EQ(buffer[1], 0x11);
  EXPECT_EQ(buffer.back(), 0x11);
}

}  // namespace
