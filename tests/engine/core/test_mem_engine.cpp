// The in-memory engine's database data and table data: table creation, opening and closing,
// dropping, emptying, renaming, sessions, record numbers, sequences and read locks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMSession.h"
#include "tests/engine/core/MemEngineTestSupport.h"

namespace {

using namespace memengine_test;

// Connecting a session overwrites its SessionID with 0, whether it held a positive or a negative
// value, and the database then holds both sessions.
TEST(MemoryDatabase, EverySessionItConnectsHasSessionIdZero) {
  TVLMMemoryDatabaseData db;
  TVLMBaseSession first;
  TVLMBaseSession second;
  first.SessionID = 17;
  second.SessionID = -1;
  db.ConnectSession(&first);
  db.ConnectSession(&second);
  EXPECT_EQ(first.SessionID, 0);
  EXPECT_EQ(second.SessionID, 0);
  EXPECT_EQ(db.SessionCount(), 2);
  EXPECT_TRUE(db.HasSession(&second));
}

TEST(MemoryDatabase, DestructionDropsEveryTableAlsoOneStillOpen) {
  // The BLOB store is shared, so its block count is taken first as a baseline and the checks count
  // only what this fixture stores.
  const size_t blocksBefore = BLOBValues().BlockCount();
  {
    // The fixture sits on the heap inside a block so that its database is destroyed before the
    // check after the block.
    auto fixture = std::make_unique<MemTable>();
    fixture->PutOwnedDoc("kept");
    fixture->Insert(1);
    fixture->Table->OpenTable(&fixture->Cursor);  // refused by DeleteTable: freed directly
    TVLMTableDataRequest request;
    request.TableName = "Other";
    fixture->Db.CreateTableData(request);
    EXPECT_EQ(fixture->Db.TableDataCount(), 2);
    // One block beyond the baseline: the value put by PutOwnedDoc for the single inserted record.
    EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore + 1);
  }
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);  // the stored value went with its table
}

TEST(MemoryTable, CreateTableMakesTheManagersAndGivesTheCursorItsLayout) {
  MemTable t(10);
  EXPECT_EQ(t.Table->TableName, "Plants");
  ASSERT_NE(t.Table->FieldManager(), nullptr);
  ASSERT_NE(t.Table->ConstraintManager(), nullptr);
  ASSERT_NE(t.Table->SequenceManager(), nullptr);
  ASSERT_NE(t.Table->GetIndexManager(), nullptr);
  ASSERT_NE(t.Table->MemoryRecordManager(), nullptr);
  // The 10 passed to MemTable reaches the record manager as its AllocBy.
  EXPECT_EQ(t.Table->MemoryRecordManager()->AllocBy(), 10);
  // The record manager's record size, the table's buffer size and the cursor's buffer size must
  // all be equal.
  EXPECT_EQ(t.Table->MemoryRecordManager()->RecordSize(), t.Table->GetRecordBufferSize());
  EXPECT_EQ(t.Cursor.FRecordBufferSize, t.Table->GetRecordBufferSize());
  // The cursor's field data starts where the first field, kId, sits in the record.
  EXPECT_EQ(t.Cursor.FFieldDataOffset, t.Field(kId).MemoryOffset);
  // True because the fixture's fields include the Doc BLOB field.
  EXPECT_TRUE(t.Table->HasBLOBFields);
  EXPECT_TRUE(t.Table->IsInMemory());
  EXPECT_FALSE(t.Table->IsTemporary());
  // The fixture defines two indexes; IndexOrder(0) and IndexOrder(1) read their entries in these
  // tests.
  EXPECT_EQ(t.Table->GetIndexManager()->IndexDefs().GetCount(), 2);
  // Every definition got an object ID of the database.
  EXPECT_GT(t.Table->FieldDefs()->GetDef(0)->ObjectId, 0);
  EXPECT_GT(t.Table->GetIndexManager()->IndexDefs().GetDef(1)->ObjectId, 0);
  // A record can be stored right after CreateTable, before any cursor has opened the table.
  t.Insert(1);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 1u);
}

TEST(MemoryTable, CreateTableTakesTheCursorsNameAndBuildsAutoincSequences) {
  TVLMMemoryDatabaseData db;
  TVLMTableDataRequest request;
  request.TableName = "Placeholder";
  // The request's name is only a placeholder: CreateTable takes the cursor's name, "Seeds", in its
  // place.
  auto* table = static_cast<TVLMMemoryTableData*>(db.CreateTableData(request));
  TestCursor cursor("Seeds");
  TVLMFieldDefs fields;
  TVLMFieldDef* id = fields.AddCreated();
  id->Name = "Id";
  // The autoinc field is what makes CreateTable build a sequence; with no index definitions
  // passed, no index is made.
  id->SetFieldDefDataType(aftAutoInc, 0);
  table->CreateTable(&cursor, &fields, nullptr, nullptr);
  EXPECT_EQ(table->TableName, "Seeds");
  // No BLOB field is defined here, so HasBLOBFields stays false.
  EXPECT_FALSE(table->HasBLOBFields);
  // Exactly one sequence, and the field refers to it by that sequence's object ID.
  ASSERT_EQ(table->SequenceManager()->SequenceDefs.GetCount(), 1);
  EXPECT_EQ(table->FieldDefs()->GetDef(0)->SequenceObjectId,
            table->SequenceManager()->SequenceDefs.GetDef(0)->ObjectId);
  EXPECT_EQ(table->GetIndexManager()->IndexDefs().GetCount(), 0);
}

TEST(MemoryTable, CreateTableWithoutFieldsIsRefused) {
  TVLMMemoryDatabaseData db;
  TVLMTableDataRequest request;
  request.TableName = "Empty";
  TVLMTableData* table = db.CreateTableData(request);
  TestCursor cursor("Empty");
  TVLMFieldDefs none;
  // Empty definitions and a null definitions pointer are refused alike, with the same code.
  EXPECT_EQ(CodeOf([&] { table->CreateTable(&cursor, &none, nullptr, nullptr); }), 10025);
  EXPECT_EQ(CodeOf([&] { table->CreateTable(&cursor, nullptr, nullptr, nullptr); }), 10025);
  // Neither refusal left a manager behind on the table.
  EXPECT_EQ(table->FieldManager(), nullptr);
  EXPECT_EQ(table->RecordManager(), nullptr);
}

// A creation that fails half way leaves the table as it was: no half-built managers on a new
// table, the old ones on a table that had them.
TEST(MemoryTable, AFailedCreationLeavesTheTableAsItWas) {
  // The table already holds one record and its managers, so the failed re-creation is checked
  // against state it could lose.
  MemTable t;
  t.Insert(5);
  // The pointers are kept to prove that the very same manager objects remain after the failure.
  TVLMBaseFieldManager* fieldsBefore = t.Table->FieldManager();
  TVLMBaseRecordManager* recordsBefore = t.Table->RecordManager();
  TVLMBaseIndexManager* indexesBefore = t.Table->GetIndexManager();
  TestCursor renamed("Renamed");
  TVLMFieldDefs fields;
  AddFields(fields);
  fields.GetDef(kDoc)->BLOBBlockSize = 0;  // 10421 after the sequence manager was made
  TVLMIndexDefs indexes;
  AddIndex(indexes, "OnName", "Name", false);
  // The new name and the new index definition are passed but not taken: the name, the managers,
  // the two index definitions, the record and its entry for id 5 all stay.
  EXPECT_EQ(CodeOf([&] { t.Table->CreateTable(&renamed, &fields, &indexes, nullptr); }), 10421);
  EXPECT_EQ(t.Table->TableName, "Plants");
  EXPECT_EQ(t.Table->FieldManager(), fieldsBefore);
  EXPECT_EQ(t.Table->RecordManager(), recordsBefore);
  EXPECT_EQ(t.Table->GetIndexManager(), indexesBefore);
  EXPECT_EQ(t.Table->GetIndexManager()->IndexDefs().GetCount(), 2);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 1u);
  EXPECT_EQ(t.IndexOrder(0), (std::vector<std::optional<int32_t>>{5}));

  // A table made by CreateTableData that never had managers, failing at the same step.
  TVLMMemoryDatabaseData db;
  TVLMTableDataRequest request;
  request.TableName = "Fresh";
  TVLMTableData* fresh = db.CreateTableData(request);
  EXPECT_EQ(CodeOf([&] { fresh->CreateTable(&renamed, &fields, nullptr, nullptr); }), 10421);
  EXPECT_EQ(fresh->FieldManager(), nullptr);
  // Even the sequence manager, made before the failing step, is gone again.
  EXPECT_EQ(fresh->SequenceManager(), nullptr);
  EXPECT_EQ(fresh->RecordManager(), nullptr);
  EXPECT_EQ(fresh->TableName, "Fresh");
}

TEST(MemoryTable, OpenGivesTheCursorTheTablesNameAndCloseForgetsIt) {
  MemTable t;
  TestCursor other("whatever");
  // Opening writes the table's name over the cursor's "whatever", and the first open creates the
  // shared record buffer.
  t.Table->OpenTable(&other);
  EXPECT_EQ(other.FTableName, "Plants");
  EXPECT_EQ(t.Table->OpenCount(), 1);
  ASSERT_NE(t.Table->SharedRecordBuffer(), nullptr);
  t.Table->OpenTable(&t.Cursor);
  // With one cursor still open the shared buffer stays; it is released only when OpenCount falls
  // to 0.
  t.Table->CloseTable(&other);
  EXPECT_FALSE(t.Table->IsOpenedBy(&other));
  EXPECT_NE(t.Table->SharedRecordBuffer(), nullptr);
  t.Table->CloseTable(&t.Cursor);
  EXPECT_EQ(t.Table->OpenCount(), 0);
  EXPECT_EQ(t.Table->SharedRecordBuffer(), nullptr);
}

TEST(MemoryTable, DeleteTableDropsTheIndexesAndFreesTheTable) {
  MemTable t;
  // Forty records with distinct names, so the indexes need pages in the memory page store.
  for (int32_t id = 0; id < 40; ++id) t.Insert(id, "name" + std::to_string(id));
  const TVLMMemoryPageStore& store =
      static_cast<TVLMMemoryPageManager*>(t.Table->GetPageManager())->MemoryStore();
  EXPECT_GT(store.GetPageCount(), 0);
  TVLMBaseSession session;
  session.SessionID = 0;
  // With no cursor open the table removes itself from the database and is freed, so the fixture's
  // pointer is cleared at once and the name lookup finds nothing.
  t.Table->DeleteTable(&session, false, false);
  t.Table = nullptr;
  EXPECT_EQ(t.Db.TableDataCount(), 0);
  EXPECT_EQ(t.Db.FindTableData("Plants"), nullptr);
}

// With ignoreOpen set and cursors open, the table drops its indexes but stays, for the owner
// that frees it after the last close; without open cursors it frees itself.
TEST(MemoryTable, DeleteTableOfAnOpenTableLeavesTheFreeingToItsOwner) {
  MemTable t;
  for (int32_t id = 0; id < 40; ++id) t.Insert(id, "name" + std::to_string(id));
  auto& store = static_cast<TVLMMemoryPageManager*>(t.Table->GetPageManager())->MemoryStore();
  t.Table->OpenTable(&t.Cursor);
  // A null session is accepted here.
  t.Table->DeleteTable(nullptr, true, true);
  ASSERT_EQ(t.Db.TableDataCount(), 1);
  EXPECT_EQ(t.Table->GetIndexManager()->IndexDefs().GetCount(), 0);
  EXPECT_EQ(store.GetPageCount(), 0);  // every index page was released
  t.Table->CloseTable(&t.Cursor);
  t.Table->DeleteTable(nullptr, true, true);  // nothing open now: frees itself
  t.Table = nullptr;
  EXPECT_EQ(t.Db.TableDataCount(), 0);
}

TEST(MemoryTable, DeleteTableReleasesTheStoredBlobValues) {
  const size_t blocksBefore = BLOBValues().BlockCount();
  MemTable t;
  for (int32_t id = 0; id < 3; ++id) {
    // Each of the three records gets its own stored value, three blocks beyond the baseline.
    t.PutOwnedDoc("doc" + std::to_string(id));
    t.Insert(id);
  }
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore + 3);
  // Deleting the table releases all three blocks.
  t.Table->DeleteTable(nullptr, true, false);
  t.Table = nullptr;
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
}

TEST(MemoryTable, EmptyTableRemovesRecordsEntriesAndBlobValues) {
  const size_t blocksBefore = BLOBValues().BlockCount();
  MemTable t;
  for (int32_t id = 0; id < 30; ++id) {
    // Thirty records, each with its own block, all of which EmptyTable releases.
    t.PutOwnedDoc("doc");
    t.Insert(id, "n" + std::to_string(id));
  }
  t.Table->EmptyTable(&t.Cursor);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 0u);
  EXPECT_TRUE(t.IndexOrder(0).empty());
  EXPECT_TRUE(t.IndexOrder(1).empty());
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
  // The cursor's buffer still borrows a block of the last record, which is gone: storing it
  // would refer to nothing, so it is refused and nothing is stored.
  t.Put(7);
  EXPECT_EQ(CodeOf([&] { t.Table->InsertRecord(&t.Cursor); }), 10118);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 0u);
  // The emptied table takes records again, from slot 0.
  t.Cursor.ClearBuffer(*t.Table);
  // PageNo is the record's slot; after emptying, numbering starts again at 0.
  EXPECT_EQ(t.Insert(7).PageNo, 0u);
  EXPECT_EQ(t.IndexOrder(0), (std::vector<std::optional<int32_t>>{7}));
}

TEST(MemoryTable, EmptyTableOfAMasterWithADeleteActionIsRefused) {
  MemTable t;
  t.Insert(1);
  TVLMConstraintDefs constraints;
  // One foreign-key action that cascades on delete is enough for EmptyTable to be refused and the
  // record kept.
  TVLMConstraintDefForeignKeyAction* action = constraints.AddFKAction();
  action->Name = "FK_Detail";
  action->OnDeleteAction = cfkaCascade;
  action->OnUpdateAction = cfkaNoAction;
  t.Table->ConstraintManager()->ConstraintDefs.Assign(constraints);
  EXPECT_EQ(CodeOf([&] { t.Table->EmptyTable(&t.Cursor); }), 11494);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 1u);
  // An action that does nothing on delete does not hold the table.
  static_cast<TVLMConstraintDefForeignKeyAction*>(
      t.Table->ConstraintManager()->ConstraintDefs.GetDef(0))
      ->OnDeleteAction = cfkaNoAction;
  t.Table->EmptyTable(&t.Cursor);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 0u);
}

TEST(MemoryTable, RenameToTheNameOfAnotherTableIsRefused) {
  MemTable t;
  TVLMTableDataRequest request;
  request.TableName = "Seeds";
  t.Db.CreateTableData(request);
  // Table names compare without regard to case: "SEEDS" clashes with "Seeds", and "bulbs" finds
  // "Bulbs".
  EXPECT_EQ(CodeOf([&] { t.Table->RenameTable(&t.Cursor, "SEEDS"); }), 11491);
  EXPECT_EQ(t.Table->TableName, "Plants");
  t.Table->RenameTable(&t.Cursor, "Bulbs");
  EXPECT_EQ(t.Table->TableName, "Bulbs");
  EXPECT_EQ(t.Db.FindTableData("bulbs"), t.Table);
}

}  // namespace

namespace {

// Creating the table again replaces what it held: the old records' values and index pages go.
TEST(MemoryTable, CreatingATableAgainReleasesWhatItHeld) {
  const size_t blocksBefore = BLOBValues().BlockCount();
  MemTable t;
  for (int32_t id = 0; id < 40; ++id) {
    t.PutOwnedDoc("doc");
    t.Insert(id, "n" + std::to_string(id));
  }
  auto& store = static_cast<TVLMMemoryPageManager*>(t.Table->GetPageManager())->MemoryStore();
  EXPECT_GT(store.GetPageCount(), 0);
  TVLMFieldDefs fields;
  AddFields(fields);
  // Only field definitions are passed: the 40 records, their 40 BLOB blocks and every index page
  // go, and with no index definitions the store ends with no pages.
  t.Table->CreateTable(&t.Cursor, &fields, nullptr, nullptr);
  EXPECT_EQ(store.GetPageCount(), 0);
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 0u);
}

}  // namespace
