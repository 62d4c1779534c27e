// The in-memory engine's record writes: slots, record numbers, index upkeep, the cursor's
// position and record bitmap, BLOB value ownership between buffers and stored records, and the
// faults of the write path (a record deleted by another cursor, a double delete).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMBTree.h"
#include "engine/core/VLMMemEngine.h"
#include "tests/engine/core/MemEngineTestSupport.h"
#include "tests/support/FailingIndexManager.h"

namespace {

using namespace memengine_test;
using Ids = std::vector<std::optional<int32_t>>;

TVLMRecordID Slot(uint32_t slot) {
  return TVLMRecordID{slot, 0};
}

TEST(MemoryTableRecords, SlotsGrowByTheAllocationStepAndFreedTailSlotsAreReused) {
  MemTable t(10);
  EXPECT_EQ(t.Insert(0).PageNo, 0u);
  for (int32_t id = 1; id < 10; ++id) t.Insert(id);
  EXPECT_EQ(t.Table->MemoryRecordManager()->SlotCount(), 10);
  EXPECT_EQ(t.Insert(10).PageNo, 10u);  // the eleventh record grows the store by 10 slots
  EXPECT_EQ(t.Table->MemoryRecordManager()->SlotCount(), 20);

  MemTable three(4);
  three.Insert(0);
  three.Insert(1);
  three.Insert(2);
  EXPECT_TRUE(three.Delete(Slot(2)));
  EXPECT_EQ(three.Table->MemoryRecordManager()->LastUsedSlot(), 1);
  EXPECT_EQ(three.Insert(3).PageNo, 2u);
  EXPECT_EQ(three.StorageOrder(), (Ids{0, 1, 3}));
  EXPECT_EQ(three.Table->GetBitmapSize(0), 3u);
}

TEST(MemoryTableRecords, RecordNumbersFollowTheLiveSlots) {
  MemTable t;
  t.Insert(0);
  t.Insert(1);
  t.Insert(2);
  ASSERT_TRUE(t.Delete(Slot(1)));
  t.Table->InternalSetRecNo(&t.Cursor, 2);
  EXPECT_EQ(t.Cursor.FCurrentRecordID.PageNo, 2u);
  EXPECT_EQ(t.Table->InternalGetRecNo(&t.Cursor), 2);
  t.Cursor.FCurrentRecordID = Slot(1);  // the freed slot is no record
  EXPECT_EQ(t.Table->InternalGetRecNo(&t.Cursor), -1);
  t.Cursor.FCurrentRecordID = Slot(std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(t.Table->InternalGetRecNo(&t.Cursor), -1);
  // Numbers that name no record leave the cursor where it is, whatever their size.
  for (int64_t recNo : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min(), int64_t{3},
                        std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(recNo);
    t.Cursor.FCurrentRecordID = Slot(0);
    t.Table->InternalSetRecNo(&t.Cursor, recNo);
    EXPECT_EQ(t.Cursor.FCurrentRecordID.PageNo, 0u);
  }
  EXPECT_EQ(t.Table->GetBitmapRecNoByRecordID(Slot(7)), 7);
  EXPECT_EQ(t.Table->GetRecordIDByBitmapRecNo(9).PageNo, 9u);
  EXPECT_THROW(t.Table->GetRecordIDByBitmapRecNo(-1), ERangeError);
  EXPECT_THROW(t.Table->GetRecordIDByBitmapRecNo(int64_t{1} << 32), ERangeError);

  TVLMTableDataRequest request;
  request.TableName = "Bare";
  TVLMTableData* bare = t.Db.CreateTableData(request);
  EXPECT_EQ(CodeOf([&] { bare->InternalSetRecNo(&t.Cursor, 1); }), 10074);
  EXPECT_EQ(CodeOf([&] { bare->InternalGetRecNo(&t.Cursor); }), 10033);
  EXPECT_EQ(CodeOf([&] { bare->InsertRecord(&t.Cursor); }), 10010);
  EXPECT_EQ(CodeOf([&] { bare->UpdateRecord(&t.Cursor); }), 10014);
  EXPECT_EQ(CodeOf([&] { bare->DeleteRecord(&t.Cursor); }), 10013);
  EXPECT_EQ(CodeOf([&] { bare->DeleteVisibleRecords(&t.Cursor); }), 11312);
  EXPECT_EQ(CodeOf([&] { bare->UpdateVisibleRecords(&t.Cursor, {}, {}, false); }), 11450);
  EXPECT_EQ(CodeOf([&] { t.Table->DeleteVisibleRecords(nullptr); }), 11509);
  TestCursor unbuffered("Plants");
  EXPECT_EQ(CodeOf([&] { t.Table->InsertRecord(&unbuffered); }), 10018);
  EXPECT_EQ(CodeOf([&] { t.Table->UpdateRecord(&unbuffered); }), 10017);
  EXPECT_EQ(CodeOf([&] { t.Table->DeleteRecord(&unbuffered); }), 10013);
}

TEST(MemoryTableRecords, InsertStoresTheRecordInEveryIndexAndPositionsTheCursor) {
  MemTable t;
  t.Cursor.FBOF = true;
  t.Cursor.FEOF = true;
  const TVLMRecordID id = t.Insert(2, "beta");
  EXPECT_FALSE(t.Cursor.FBOF);
  EXPECT_FALSE(t.Cursor.FEOF);
  EXPECT_EQ(t.IdOf(t.Stored(id).data()), 2);
  t.Insert(1, "gamma");
  t.Insert(3, "alpha");
  EXPECT_EQ(t.IndexOrder(0), (Ids{1, 2, 3}));
  EXPECT_EQ(t.IndexOrder(1), (Ids{3, 2, 1}));
  EXPECT_EQ(t.StorageOrder(), (Ids{2, 1, 3}));
}

TEST(MemoryTableRecords, UpdateMovesEveryIndexEntryToTheNewKeys) {
  MemTable t;
  t.Insert(1, "a");
  const TVLMRecordID two = t.Insert(2, "b");
  t.Insert(3, "c");
  ASSERT_TRUE(t.Read(two));
  t.Put(9, "z");
  EXPECT_TRUE(t.Table->UpdateRecord(&t.Cursor));
  EXPECT_EQ(t.IndexOrder(0), (Ids{1, 3, 9}));
  EXPECT_EQ(t.IndexOrder(1), (Ids{1, 3, 9}));
  EXPECT_EQ(t.IdOf(t.Stored(two).data()), 9);
}

// An update or delete of a record that another cursor deleted touches nothing and answers
// false: no index carries a key of a record that was not written.
TEST(MemoryTableRecords, WritesToARecordDeletedByAnotherCursorChangeNothing) {
  MemTable t;
  t.PutOwnedDoc("one");
  const TVLMRecordID one = t.Insert(1, "a");
  t.Cursor.ClearBuffer(*t.Table);
  t.Insert(2, "b");
  TestCursor other("Plants");
  other.AllocateBuffer(*t.Table);
  ASSERT_TRUE(t.Read(one));
  std::memcpy(other.FCurrentRecordBuffer, t.Cursor.FCurrentRecordBuffer,
              static_cast<size_t>(t.Cursor.FRecordBufferSize));
  other.FCurrentRecordID = one;
  const uint64_t freedBefore = BLOBValues().FreedCount();

  ASSERT_TRUE(t.Table->DeleteRecord(&other));
  EXPECT_EQ(BLOBValues().FreedCount(), freedBefore + 1);

  t.Cursor.FCurrentRecordID = one;
  t.Put(5, "e");
  EXPECT_FALSE(t.Table->UpdateRecord(&t.Cursor));
  EXPECT_EQ(t.IndexOrder(0), (Ids{2}));
  EXPECT_EQ(t.IndexOrder(1), (Ids{2}));
  // A second delete of the same record (the first cursor still holds its buffer, with the
  // handle of the freed block) frees nothing and raises nothing.
  ASSERT_TRUE(t.Read(Slot(1)));
  t.Cursor.FCurrentRecordID = one;
  t.PutInto(t.Cursor.FCurrentRecordBuffer, 1, "a");
  EXPECT_FALSE(t.Table->DeleteRecord(&t.Cursor));
  EXPECT_EQ(BLOBValues().FreedCount(), freedBefore + 1);
  EXPECT_EQ(t.StorageOrder(), (Ids{2}));
  EXPECT_EQ(t.IndexOrder(0), (Ids{2}));
}

TEST(MemoryTableRecords, TheStoredRecordTakesOverTheBlocksItsBufferOwned) {
  MemTable t;
  const uint32_t doc = t.PutOwnedDoc("doc");
  const TVLMRecordID id = t.Insert(1);
  EXPECT_EQ(BLOBValues().ReferenceCount(doc), 1);
  EXPECT_FALSE(t.DocModified(t.Cursor.FCurrentRecordBuffer));  // the buffer now borrows it
  EXPECT_EQ(t.DocHandle(t.Stored(id).data()), doc);
  EXPECT_FALSE(t.DocModified(t.Stored(id).data()));
  t.Table->CancelRecord(&t.Cursor, false);  // a later cancel frees only what the buffer owns
  EXPECT_EQ(BLOBValues().ReferenceCount(doc), 1);

  // A buffer that borrows the block (a copy of the record) stored again: the new record holds a
  // reference of its own.
  ASSERT_TRUE(t.Read(id));
  t.Put(2);
  const TVLMRecordID copy = t.Insert(2);
  EXPECT_EQ(t.DocHandle(t.Stored(copy).data()), doc);
  EXPECT_EQ(BLOBValues().ReferenceCount(doc), 2);
  ASSERT_TRUE(t.Delete(id));
  EXPECT_EQ(BLOBValues().ReferenceCount(doc), 1);
  ASSERT_TRUE(t.Read(copy));
  ASSERT_TRUE(t.Delete(copy));
  EXPECT_EQ(BLOBValues().ReferenceCount(doc), 0);
}

TEST(MemoryTableRecords, UpdateReleasesTheReplacedValuesOnce) {
  MemTable t;
  const uint32_t first = t.PutOwnedDoc("first");
  const TVLMRecordID id = t.Insert(1);
  ASSERT_TRUE(t.Read(id));
  // Unchanged value: the block stays.
  t.Put(1, "same doc");
  ASSERT_TRUE(t.Table->UpdateRecord(&t.Cursor));
  EXPECT_EQ(BLOBValues().ReferenceCount(first), 1);
  // A new value: the old block goes, the new one passes to the record.
  const uint32_t second = t.PutOwnedDoc("second");
  ASSERT_TRUE(t.Table->UpdateRecord(&t.Cursor));
  EXPECT_EQ(BLOBValues().ReferenceCount(first), 0);
  EXPECT_EQ(BLOBValues().ReferenceCount(second), 1);
  EXPECT_EQ(t.DocHandle(t.Stored(id).data()), second);
  EXPECT_FALSE(t.DocModified(t.Cursor.FCurrentRecordBuffer));
  EXPECT_FALSE(t.DocModified(t.Stored(id).data()));
  // Null: the value goes.
  SetNullFlag(true, kDoc, t.Cursor.FCurrentRecordBuffer);
  ASSERT_TRUE(t.Table->UpdateRecord(&t.Cursor));
  EXPECT_EQ(BLOBValues().ReferenceCount(second), 0);
  EXPECT_EQ(t.DocHandle(t.Stored(id).data()), 0u);
  // An update that borrows a block that is gone is refused before anything changes.
  const uint32_t stale = t.PutOwnedDoc("stale");
  TVLMTableData::SetBLOBModified(false, t.Cursor.FCurrentRecordBuffer, t.Field(kDoc));
  BLOBValues().Release(stale, 1);
  t.Put(4, "four");
  EXPECT_EQ(CodeOf([&] { t.Table->UpdateRecord(&t.Cursor); }), 10118);
  EXPECT_EQ(t.IdOf(t.Stored(id).data()), 1);
  EXPECT_EQ(t.IndexOrder(0), (Ids{1}));
}

TEST(MemoryTableRecords, DeleteMovesTheCursorToTheNeighbourAndReleasesItsBlobs) {
  MemTable t;
  const size_t blocksBefore = BLOBValues().BlockCount();
  std::vector<TVLMRecordID> ids;
  for (int32_t id = 0; id < 3; ++id) {
    t.PutOwnedDoc("doc" + std::to_string(id));
    ids.push_back(t.Insert(id));
  }
  ASSERT_TRUE(t.Read(ids[1]));
  const uint32_t edited = t.PutOwnedDoc("an edit the delete discards");
  ASSERT_TRUE(t.Table->DeleteRecord(&t.Cursor));
  EXPECT_EQ(BLOBValues().ReferenceCount(edited), 0);
  EXPECT_TRUE(CheckNullFlag(kDoc, t.Cursor.FCurrentRecordBuffer));
  EXPECT_EQ(t.Cursor.FCurrentRecordID.PageNo, ids[2].PageNo);  // the next record
  EXPECT_FALSE(t.Cursor.FBOF);
  EXPECT_FALSE(t.Cursor.FEOF);

  ASSERT_TRUE(t.Read(ids[2]));
  ASSERT_TRUE(t.Table->DeleteRecord(&t.Cursor));
  EXPECT_EQ(t.Cursor.FCurrentRecordID.PageNo, ids[0].PageNo);  // no next one: the prior one

  ASSERT_TRUE(t.Read(ids[0]));
  ASSERT_TRUE(t.Table->DeleteRecord(&t.Cursor));
  EXPECT_TRUE(t.Cursor.FBOF);  // none left
  EXPECT_FALSE(t.Cursor.FEOF);
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
  EXPECT_TRUE(t.IndexOrder(0).empty());
}

TEST(MemoryTableRecords, TheCursorsActiveBitmapFollowsItsWrites) {
  MemTable t;
  t.Insert(1);
  t.Insert(2);
  TVLMRecordBitmap& bitmap = t.Cursor.UseBitmap(*t.Table);
  t.Table->BuildCursorRecordBitmap(&t.Cursor);
  ASSERT_TRUE(bitmap.Active());
  ASSERT_EQ(bitmap.GetRecordCount(), 2);
  const TVLMRecordID three = t.Insert(3);
  EXPECT_EQ(bitmap.GetRecordCount(), 3);
  EXPECT_NE(bitmap.GetRecNoByRecordID(three), -1);
  ASSERT_TRUE(t.Read(Slot(0)));
  ASSERT_TRUE(t.Table->DeleteRecord(&t.Cursor));
  EXPECT_EQ(bitmap.GetRecordCount(), 2);
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Slot(0)), -1);
}

// ---- Index failures --------------------------------------------------------------------------

using test_support::FailingIndexManager;
using test_support::FailSwitch;

// A memory table whose indexes fail on demand.
class FailingTable : public TVLMMemoryTableData {
 public:
  FailingTable(TVLMDatabaseData* Db, FailSwitch& Switch)
      : TVLMMemoryTableData(Db, 4), FSwitch(Switch) {}
  // A table of Db (which owns it) with the tests' fields and the unique index "ById" on Id,
  // created through Cursor, which then holds a record buffer of its layout.
  static FailingTable* Create(TVLMMemoryDatabaseData& Db, FailSwitch& Switch, TestCursor& Cursor) {
    auto* table = new FailingTable(&Db, Switch);
    Db.AddTableData(table);
    TVLMFieldDefs fields;
    memengine_test::AddFields(fields);
    TVLMIndexDefs indexes;
    memengine_test::AddIndex(indexes, "ById", "Id", true);
    table->CreateTable(&Cursor, &fields, &indexes, nullptr);
    Cursor.AllocateBuffer(*table);
    return table;
  }
  void CreateIndexManager(TVLMIndexDefs& IndexDefs) override {
    FillDefsByObjectId(IndexDefs);
    auto manager = std::make_unique<FailingIndexManager>(this, FSwitch);
    manager->CreateIndexDefs(IndexDefs);
    FIndexManager = std::move(manager);
  }

 private:
  FailSwitch& FSwitch;
};

TEST(MemoryTableRecords, AnIndexFailureLeavesRecordBlobsAndCursorAsTheyWere) {
  TVLMMemoryDatabaseData db;
  FailSwitch failure;
  TestCursor cursor("Plants");
  FailingTable* table = FailingTable::Create(db, failure, cursor);
  const TVLMFieldDef& doc = *table->FieldDefs()->GetDef(kDoc);
  const auto putDoc = [&] {
    const uint32_t handle = BLOBValues().Allocate(16);
    StoreLE32(cursor.FCurrentRecordBuffer + doc.MemoryOffset, handle);
    SetNullFlag(false, kDoc, cursor.FCurrentRecordBuffer);
    TVLMTableData::SetBLOBModified(true, cursor.FCurrentRecordBuffer, doc);
    return handle;
  };
  const auto putId = [&](int32_t id) {
    StoreLE32(cursor.FCurrentRecordBuffer + table->FieldDefs()->GetDef(kId)->MemoryOffset,
              static_cast<uint32_t>(id));
    SetNullFlag(false, kId, cursor.FCurrentRecordBuffer);
  };

  putId(1);
  const uint32_t kept = putDoc();
  ASSERT_TRUE(table->InsertRecord(&cursor));
  const TVLMRecordID stored = cursor.FCurrentRecordID;

  // Insert: nothing stored, the buffer owns its block again, the cursor where it was.
  cursor.ClearBuffer(*table);
  putId(2);
  const uint32_t owned = putDoc();
  failure.Operation = 'I';
  EXPECT_EQ(CodeOf([&] { table->InsertRecord(&cursor); }), 3);
  EXPECT_EQ(table->InternalGetRecordCount(), 1u);
  EXPECT_EQ(cursor.FCurrentRecordID.PageNo, stored.PageNo);
  EXPECT_TRUE(TVLMTableData::IsBLOBModified(cursor.FCurrentRecordBuffer, doc));
  EXPECT_EQ(BLOBValues().ReferenceCount(owned), 1);
  table->CancelRecord(&cursor, false);
  EXPECT_EQ(BLOBValues().ReferenceCount(owned), 0);

  // Delete: the record and its block stay.
  failure.Operation = 'X';
  cursor.FCurrentRecordID = stored;
  EXPECT_EQ(CodeOf([&] { table->DeleteRecord(&cursor); }), 3);
  EXPECT_EQ(table->InternalGetRecordCount(), 1u);
  EXPECT_EQ(BLOBValues().ReferenceCount(kept), 1);

  // Update: the stored record and its block stay, the buffer keeps the block it owns.
  failure.Operation = 'U';
  putId(7);
  const uint32_t replacement = putDoc();
  EXPECT_EQ(CodeOf([&] { table->UpdateRecord(&cursor); }), 3);
  EXPECT_EQ(BLOBValues().ReferenceCount(kept), 1);
  EXPECT_EQ(BLOBValues().ReferenceCount(replacement), 1);
  EXPECT_TRUE(TVLMTableData::IsBLOBModified(cursor.FCurrentRecordBuffer, doc));
  table->CancelRecord(&cursor, false);

  failure.Operation = 0;
  cursor.ClearBuffer(*table);
  putId(1);
  cursor.FCurrentRecordID = stored;
  ASSERT_TRUE(table->DeleteRecord(&cursor));
  EXPECT_EQ(BLOBValues().ReferenceCount(kept), 0);
}

// ---- Index definitions -----------------------------------------------------------------------

uint32_t PageCount(TVLMTableData& Table) {
  return static_cast<uint32_t>(
      static_cast<TVLMMemoryPageManager*>(Table.GetPageManager())->MemoryStore().GetPageCount());
}

TEST(MemoryTableIndexes, AnAddedIndexHoldsTheRecordsAndItsDropReleasesItsPages) {
  MemTable t;
  for (int32_t id = 0; id < 60; ++id) t.Insert(60 - id, "n" + std::to_string(id % 9));
  const uint32_t pagesBefore = PageCount(*t.Table);
  const int32_t constraintsBefore = t.Table->ConstraintManager()->ConstraintDefs.GetCount();
  TVLMIndexDef primary;
  primary.Name = "PK_Plants";
  primary.Primary = true;
  primary.Unique = true;
  primary.SetColumnCount(1);
  primary.GetIndexColumn(0).FieldName = "Id";
  t.Table->AddIndex(primary, &t.Cursor);
  ASSERT_EQ(t.Table->GetIndexManager()->IndexDefs().GetCount(), 3);
  EXPECT_GT(PageCount(*t.Table), pagesBefore);
  EXPECT_EQ(t.IndexOrder(2), t.IndexOrder(0));
  EXPECT_EQ(t.IndexOrder(2).size(), 60u);
  ASSERT_EQ(t.Table->ConstraintManager()->ConstraintDefs.GetCount(), constraintsBefore + 1);
  // The new index is kept up to date like the others.
  t.Insert(100, "x");
  EXPECT_EQ(t.IndexOrder(2).back(), 100);
  // Dropping the primary key drops its index and gives its pages back.
  t.Table->DeleteConstraint(&t.Cursor, "PK_Plants", false, false);
  EXPECT_EQ(t.Table->GetIndexManager()->IndexDefs().GetCount(), 2);
  EXPECT_EQ(t.Table->ConstraintManager()->ConstraintDefs.GetCount(), constraintsBefore);
  t.Cursor.ClearBuffer(*t.Table);
  ASSERT_TRUE(t.Delete(t.Cursor.FCurrentRecordID));
  EXPECT_EQ(PageCount(*t.Table), pagesBefore);
}

// An index that cannot be built leaves no definition, no pages and no changed index behind.
TEST(MemoryTableIndexes, AFailedAddIndexLeavesTheTableAsItWas) {
  TVLMMemoryDatabaseData db;
  FailSwitch failure;
  TestCursor cursor("Plants");
  FailingTable* table = FailingTable::Create(db, failure, cursor);
  for (int32_t id = 0; id < 80; ++id) {
    cursor.ClearBuffer(*table);
    StoreLE32(cursor.FCurrentRecordBuffer + table->FieldDefs()->GetDef(kId)->MemoryOffset,
              static_cast<uint32_t>(id));
    SetNullFlag(false, kId, cursor.FCurrentRecordBuffer);
    ASSERT_TRUE(table->InsertRecord(&cursor));
  }
  const uint32_t pagesBefore = PageCount(*table);
  const int32_t constraintsBefore = table->ConstraintManager()->ConstraintDefs.GetCount();
  TVLMIndexDef byName;
  byName.Name = "ByName";
  byName.Unique = true;
  byName.SetColumnCount(1);
  byName.GetIndexColumn(0).FieldName = "Name";
  failure.Operation = 'C';
  EXPECT_EQ(CodeOf([&] { table->AddIndex(byName, &cursor); }), 3);
  EXPECT_EQ(table->GetIndexManager()->IndexDefs().GetCount(), 1);
  EXPECT_EQ(table->ConstraintManager()->ConstraintDefs.GetCount(), constraintsBefore);
  EXPECT_EQ(PageCount(*table), pagesBefore);
  EXPECT_TRUE(static_cast<TVLMMemoryPageManager*>(table->GetPageManager())->CheckInvariants());
  failure.Operation = 0;
  table->AddIndex(byName, &cursor);
  EXPECT_EQ(table->GetIndexManager()->IndexDefs().GetCount(), 2);
  EXPECT_GT(PageCount(*table), pagesBefore);
}

// ---- Visible records, sequences, read locks ---------------------------------------------------

TEST(MemoryTableRecords, DeletingEveryVisibleRecordEmptiesTheTableAtOnce) {
  const size_t blocksBefore = BLOBValues().BlockCount();
  MemTable t;
  for (int32_t id = 0; id < 25; ++id) {
    t.PutOwnedDoc("doc");
    t.Insert(id, "n" + std::to_string(id % 7));
  }
  t.Cursor.FEOF = true;
  t.Table->DeleteVisibleRecords(&t.Cursor);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 0u);
  EXPECT_TRUE(t.IndexOrder(0).empty());
  EXPECT_TRUE(t.IndexOrder(1).empty());
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
  EXPECT_TRUE(t.Cursor.FBOF);
  EXPECT_FALSE(t.Cursor.FEOF);
  // With an active bitmap holding every record, the same.
  t.Cursor.ClearBuffer(*t.Table);
  for (int32_t id = 0; id < 5; ++id) t.Insert(id);
  TVLMRecordBitmap& bitmap = t.Cursor.UseBitmap(*t.Table);
  t.Table->BuildCursorRecordBitmap(&t.Cursor);
  t.Table->DeleteVisibleRecords(&t.Cursor);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 0u);
  EXPECT_EQ(bitmap.GetRecordCount(), 0);
  // Nothing visible: nothing happens but the move to BOF.
  t.Table->DeleteVisibleRecords(&t.Cursor);
  EXPECT_TRUE(t.Cursor.FBOF);
}

TEST(MemoryTableRecords, AVisibleCountAboveTheRecordCountIsRefused) {
  MemTable t;
  t.Insert(1);
  std::vector<uint8_t> low = t.IdKey(0);
  std::vector<uint8_t> high = t.IdKey(9);
  t.Cursor.RestrictTo(t.IndexID(0), low.data(), high.data());
  TVLMRecordBitmap& bitmap = t.Cursor.UseBitmap(*t.Table);
  t.Table->BuildCursorRecordBitmap(&t.Cursor);
  bitmap.ShowRecord(Slot(40));  // a damaged view: a record the table does not hold
  EXPECT_EQ(CodeOf([&] { t.Table->DeleteVisibleRecords(&t.Cursor); }), 11311);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 1u);
}

TEST(MemoryTableRecords, AutoincValuesAndReadLocks) {
  TVLMMemoryDatabaseData db;
  TVLMTableDataRequest request;
  request.TableName = "Seeds";
  auto* table = static_cast<TVLMMemoryTableData*>(db.CreateTableData(request));
  TestCursor cursor("Seeds");
  TVLMFieldDefs fields;
  TVLMFieldDef* id = fields.AddCreated();
  id->Name = "Id";
  id->SetFieldDefDataType(aftAutoInc, 0);
  TVLMFieldDef* name = fields.AddCreated();
  name->Name = "Name";
  name->SetFieldDefDataType(aftString, 10);
  table->CreateTable(&cursor, &fields, nullptr, nullptr);
  TVLMBaseSession session;
  const int32_t sequence = table->FieldDefs()->GetDef(0)->SequenceObjectId;
  table->SetLastAutoincValue(41, 0, &cursor);
  EXPECT_EQ(table->SequenceManager()->GetSequenceDef(sequence)->Value, 41);
  EXPECT_EQ(table->SequenceManager()->GetNextVal(&session, sequence), 42);
  EXPECT_EQ(table->LastAutoincValue(0, &session), 42);
  EXPECT_EQ(CodeOf([&] { table->LastAutoincValue(2, &session); }), 30335);
  EXPECT_EQ(CodeOf([&] { table->LastAutoincValue(-1, &session); }), 30335);
  EXPECT_EQ(CodeOf([&] { table->SetLastAutoincValue(1, 2, &cursor); }), 10575);
  EXPECT_EQ(CodeOf([&] { table->SetLastAutoincValue(1, 1, &cursor); }), 30013);  // no sequence

  table->LockTableForRead(0);
  table->LockTableForRead(0);
  table->UnlockTableForRead(0);
  EXPECT_EQ(table->ReadLockCount(), 1);
}

}  // namespace
