// The database data object, DBDataList with its "MEMORY" and "TEMP" entries, and the table data
// object's factories, sequences and shared record buffer.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMDatabaseDataFactory.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMTempEngine.h"
#include "engine/core/VLMSession.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMStreams.h"
#include "tests/engine/core/TableDataTestSupport.h"

namespace {

using namespace tabledata_test;

// Real cursors and sessions: a memory table writes its name into a cursor that opens it, and
// the memory database the session ID of a session it connects.
TVLMCursor* CursorAt(int n) {
  // Eight cursors shared by every test in the file, so n must lie in 0..7. The same n always
  // yields the same object, which lets a table tell up to eight openers apart by address.
  static TVLMCursor cursors[8];
  return &cursors[n];
}
// Sessions work the same way as the cursors: SessionAt(5) below is a session that was never
// connected, and it is still a real object.
TVLMBaseSession* SessionAt(int n) {
  static TVLMBaseSession sessions[8];
  return &sessions[n];
}

TVLMTableDataRequest Request(const std::string& name,
                             int32_t allocBy = VLMDefaultMemoryTableAllocBy) {
  TVLMTableDataRequest r;
  r.TableName = name;
  r.MemoryTableAllocBy = allocBy;
  return r;
}

TEST(DatabaseData, ObjectIdsStartAtOne) {
  TVLMMemoryDatabaseData db;
  // Each call hands out the next ID, so two calls give 1 and then 2.
  EXPECT_EQ(db.GetNewObjectId(), 1);
  EXPECT_EQ(db.GetNewObjectId(), 2);
}

TEST(DatabaseData, OneTableDataPerTableNameWhateverTheCase) {
  TVLMMemoryDatabaseData db;
  TVLMTableData* orders = db.FindOrCreateTableData(Request("ORDERS"));
  // Names are matched without regard to case, so "Orders" finds the data made for "ORDERS", and a
  // second request under another case returns the same object instead of making a new one.
  EXPECT_EQ(db.FindTableData("Orders"), orders);
  EXPECT_EQ(db.FindOrCreateTableData(Request("orders")), orders);
  TVLMTableData* items = db.FindOrCreateTableData(Request("Items"));
  EXPECT_NE(items, orders);
  EXPECT_EQ(db.TableDataCount(), 2);
  EXPECT_EQ(db.FindTableData("Nothing"), nullptr);
  EXPECT_TRUE(db.TableExists("items"));
  EXPECT_FALSE(db.TableExists("Nothing"));
  TStringList names;
  db.GetTablesList(names);
  ASSERT_EQ(names.Count(), 2);
  // The list keeps the order in which the tables were made and the spelling of the first request.
  // "Items" would come first in either a case-sensitive or a case-blind sort.
  EXPECT_EQ(names[0], "ORDERS");
  EXPECT_EQ(names[1], "Items");
  delete orders;  // a table data object takes itself out of its database's list
  EXPECT_EQ(db.TableDataCount(), 1);
  EXPECT_EQ(db.FindTableData("orders"), nullptr);
}

TEST(DatabaseData, SessionsConnectAndDisconnect) {
  TVLMMemoryDatabaseData db;
  db.ConnectSession(SessionAt(0));
  db.ConnectSession(SessionAt(1));
  EXPECT_EQ(db.SessionCount(), 2);
  db.DisconnectSession(SessionAt(0));
  // Disconnecting a session that was never connected is ignored: the count stays at 1, not 0 or an
  // error.
  db.DisconnectSession(SessionAt(5));
  EXPECT_EQ(db.SessionCount(), 1);
  EXPECT_TRUE(db.HasSession(SessionAt(1)));
  EXPECT_FALSE(db.HasSession(SessionAt(0)));
}

TEST(DatabaseData, BaseOperationsAreHarmless) {
  TVLMMemoryDatabaseData db;
  TVLMTableLockInfo info;
  // A lock on a table that does not exist still succeeds, and unlocking all leaves an exclusive
  // lock count of zero.
  EXPECT_TRUE(db.TryToLockTable("T", 1, ltX, info));
  EXPECT_TRUE(db.UnlockTableAll("T", 1, info));
  EXPECT_EQ(info.XLockCount, 0);
  std::vector<std::unique_ptr<TVLMTableLockItemForSession>> locks;
  db.GetTableLocksListForSession(1, locks);
  EXPECT_TRUE(locks.empty());
  // The memory database reports format version 0 and has no page manager of its own.
  EXPECT_EQ(db.GetFormatVersion(nullptr), 0.0);
  EXPECT_FALSE(db.IsDatabaseEncrypted(nullptr));
  EXPECT_TRUE(db.IsDatabaseEncryptedByPassword(nullptr));
  EXPECT_TRUE(db.IsCryptoParamsValid(nullptr));
  EXPECT_EQ(db.PageManager, nullptr);
}

TEST(DBDataList, StartUpMakesMemoryAndTempAndShutDownFreesThem) {
  // Outside an engine scope the global list does not exist, and each scope below builds and tears
  // it down in turn.
  ASSERT_FALSE(VLMEngineStarted());
  EXPECT_EQ(DBDataList, nullptr);
  {
    TVLMEngineScope engine;
    ASSERT_NE(DBDataList, nullptr);
    EXPECT_EQ(DBDataList->Count(), 2);
    // The list finds its entries without regard to case, so "memory" finds the MEMORY entry.
    TVLMDatabaseData* memory = DBDataList->Find("memory");
    ASSERT_NE(memory, nullptr);
    EXPECT_STREQ(memory->ClassName(), "TVLMMemoryDatabaseData");
    TVLMDatabaseData* temp = DBDataList->Find("TEMP");
    ASSERT_NE(temp, nullptr);
    // Temporary tables left at shut-down go with their database too.
    EXPECT_STREQ(temp->CreateTableData(Request("T"))->ClassName(), "TVLMTemporaryTableData");
    // In-memory tables left at shut-down are freed with their database (ASan sees leaks).
    TVLMTableData* table = memory->FindOrCreateTableData(Request("Left"));
    TVLMFieldDefs fields;
    AddField(fields, "A", aftInteger);
    TVLMConstraintDefs none;
    BuildTable(*table, fields, none);
    // The table is opened by CursorAt(0) and never closed, so shut-down has to free a table that
    // still has an opener.
    table->OpenTable(CursorAt(0));
  }
  EXPECT_EQ(DBDataList, nullptr);
  TVLMEngineScope again;
  ASSERT_NE(DBDataList, nullptr);
  EXPECT_EQ(DBDataList->Find("MEMORY")->TableDataCount(), 0);
}

TEST(DBDataList, ADestroyedDatabaseDataLeavesTheListWithItsTables) {
  TVLMEngineScope engine;
  auto owned = std::make_unique<TVLMMemoryDatabaseData>();
  owned->DatabaseName = "C:\\Data\\File.vdb";
  TVLMDatabaseData* db = owned.get();
  DBDataList->Add(std::move(owned));
  // A path-like database name is also matched without regard to case, in its drive, folders and
  // file name alike.
  EXPECT_EQ(DBDataList->Find("c:\\data\\FILE.VDB"), db);
  db->FindOrCreateTableData(Request("A"));
  db->FindOrCreateTableData(Request("B"));
  // Deleting the database data removes it from the list and takes its tables A and B with it. The
  // count returns to the two built-in entries, and index 2 is then out of range.
  delete db;
  EXPECT_EQ(DBDataList->Find("C:\\Data\\File.vdb"), nullptr);
  EXPECT_EQ(DBDataList->Count(), 2);
  EXPECT_THROW(DBDataList->Items(2), EListError);
}

// ---- Table data -------------------------------------------------------------------------

TEST(TableData, TheSharedRecordBufferLivesFromTheFirstOpenToTheLastClose) {
  TVLMMemoryDatabaseData db;
  TVLMTableData* table = db.FindOrCreateTableData(Request("T"));
  // Opening before any fields are defined raises 10131 and leaves the open count at 0, so a failed
  // open is not counted.
  EXPECT_EQ(CodeOf([&] { table->OpenTable(CursorAt(0)); }), 10131);  // no fields yet
  EXPECT_EQ(table->OpenCount(), 0);
  TVLMFieldDefs fields;
  AddField(fields, "A", aftInteger);
  AddField(fields, "B", aftString, 20);
  TVLMConstraintDefs none;
  BuildTable(*table, fields, none);
  // With one integer and one 20-character string, the test expects one leading byte, 4 for the
  // integer and 21 for the string: 26 in all.
  EXPECT_EQ(table->GetRecordBufferSize(), 1 + 4 + 21);
  EXPECT_EQ(table->SharedRecordBuffer(), nullptr);
  table->OpenTable(CursorAt(0));
  ASSERT_NE(table->SharedRecordBuffer(), nullptr);
  // The shared buffer is exactly the record buffer size, 26 bytes, as the memory manager reports
  // it.
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(table->SharedRecordBuffer()), 26u);
  table->OpenTable(CursorAt(1));
  EXPECT_EQ(table->OpenCount(), 2);
  EXPECT_TRUE(table->IsOpenedBy(CursorAt(1)));
  table->CloseTable(CursorAt(0));
  // The buffer survives while any opener is left, is freed when the last cursor closes, and is
  // made again on the next open.
  EXPECT_NE(table->SharedRecordBuffer(), nullptr);
  table->CloseTable(CursorAt(1));
  EXPECT_EQ(table->SharedRecordBuffer(), nullptr);
  table->OpenTable(CursorAt(2));
  EXPECT_NE(table->SharedRecordBuffer(), nullptr);
  table->CloseTable(CursorAt(2));
}

TEST(TableData, FactoriesGiveFreshObjectIdsAndBuildOneSequencePerAutoincField) {
  TVLMMemoryDatabaseData db;
  TVLMTableData* table = db.FindOrCreateTableData(Request("People"));
  TVLMFieldDefs fields;
  TVLMFieldDef* id = AddField(fields, "Id", aftAutoInc);
  id->AutoincInitialValue = 100;
  id->AutoincIncrement = 10;
  id->AutoincMaxValue = 1000;
  id->AutoincCycled = true;
  AddField(fields, "Name", aftString, 10);
  AddField(fields, "Serial", aftAutoIncLargeint);
  TVLMConstraintDefs none;
  BuildTable(*table, fields, none);
  // Fields get object IDs 1, 2 and 3 in order, and these are written back into the caller's
  // definitions as well as the table's copy.
  EXPECT_EQ(fields.GetDef(0)->ObjectId, 1);  // the caller's definitions got the IDs too
  const TVLMFieldDefs& own = *table->FieldDefs();
  EXPECT_EQ(own.GetDef(2)->ObjectId, 3);
  TVLMBaseSequenceManager& sequences = *table->SequenceManager();
  ASSERT_EQ(sequences.SequenceDefs.GetCount(), 2);
  const int32_t first = own.GetDef(0)->SequenceObjectId;
  const int32_t second = own.GetDef(2)->SequenceObjectId;
  EXPECT_NE(first, second);
  // Sequences are numbered after the fields, so each sequence ID is above 3, and each of the two
  // autoinc fields gets its own ID.
  EXPECT_GT(first, 3);
  const TVLMSequenceDef* s = sequences.GetSequenceDef(first);
  // A sequence is named "$S_Autoinc$" followed by the table, "$" and the field, and takes the
  // initial value, increment, maximum and cycling from the field.
  EXPECT_EQ(s->Name, "$S_Autoinc$People$Id");
  EXPECT_EQ(s->Value, 100);
  EXPECT_EQ(s->Increment, 10);
  EXPECT_EQ(s->MaxValue, 1000);
  EXPECT_TRUE(s->Cycled);
  EXPECT_EQ(s->ValueType, own.GetDef(0)->BaseFieldType);
  EXPECT_EQ(sequences.GetSequenceDef(second)->Name, "$S_Autoinc$People$Serial");
  // A field that is not autoinc keeps -1 as its sequence ID.
  EXPECT_EQ(own.GetDef(1)->SequenceObjectId, -1);
}

TEST(TableData, SequencesRoundTripThroughTheirStream) {
  TVLMMemoryDatabaseData db;
  TVLMTableData* table = db.FindOrCreateTableData(Request("T"));
  TVLMFieldDefs fields;
  AddField(fields, "Id", aftAutoInc)->AutoincInitialValue = 41;
  TVLMConstraintDefs none;
  BuildTable(*table, fields, none);
  FakeSession session;
  const int32_t sequence = table->FieldDefs()->GetDef(0)->SequenceObjectId;
  // The initial value is 41, and the first value drawn is 42.
  EXPECT_EQ(table->SequenceManager()->GetNextVal(&session, sequence), 42);
  TVLMMemoryStream stream;
  table->SaveSequencesToStream(stream);
  stream.SetPosition(0);
  table->CreateSequenceManager();
  table->LoadSequencesFromStream(stream);
  // Saving, making a fresh manager and loading gives 43: the drawn value 42 survived the round
  // trip, not just the definition.
  EXPECT_EQ(table->SequenceManager()->GetNextVal(&session, sequence), 43);

  TVLMTableData* plain = db.FindOrCreateTableData(Request("Plain"));
  TVLMFieldDefs plainFields;
  AddField(plainFields, "A", aftInteger);
  BuildTable(*plain, plainFields, none);
  TVLMMemoryStream empty;
  plain->SaveSequencesToStream(empty);
  // A table without sequences still writes 4 bytes, and reading them back yields zero sequences.
  EXPECT_EQ(empty.GetSize(), 4);
  empty.SetPosition(0);
  plain->LoadSequencesFromStream(empty);
  EXPECT_EQ(plain->SequenceManager()->SequenceDefs.GetCount(), 0);
}

TEST(TableData, FactoryAndRecordBufferErrors) {
  TVLMMemoryDatabaseData db;
  TVLMTableData* table = db.FindOrCreateTableData(Request("T"));
  EXPECT_EQ(CodeOf([&] { table->GetRecordBufferSize(); }), 10131);
  TVLMFieldDefs fields;
  AddField(fields, "A", aftInteger);
  AddField(fields, "Notes", aftMemo)->BLOBBlockSize = 0;
  // A memo with block size 0 is refused with 10421. The manager still keeps its copy of both
  // fields and marks the table as holding BLOBs.
  EXPECT_EQ(CodeOf([&] { table->CreateFieldManager(fields); }), 10421);
  EXPECT_TRUE(table->HasBLOBFields);
  EXPECT_EQ(table->FieldDefs()->GetCount(), 2);  // the manager stays with its copy
  TVLMFieldDefs none;
  table->CreateFieldManager(none);
  // Replacing the definitions with an empty set clears the BLOB mark, and asking for the record
  // buffer size then fails again with 10131.
  EXPECT_EQ(CodeOf([&] { table->GetRecordBufferSize(); }), 10131);
  EXPECT_FALSE(table->HasBLOBFields);
  // A record manager with an allocation step of 0 is refused with 10011.
  EXPECT_EQ(CodeOf([&] { table->CreateRecordManager(0); }), 10011);
}

TEST(TableData, TheAllocationStepOfTheRequestReachesTheRecordManager) {
  TVLMMemoryDatabaseData db;
  auto* table = static_cast<TVLMMemoryTableData*>(db.FindOrCreateTableData(Request("T", 7)));
  TVLMFieldDefs fields;
  AddField(fields, "A", aftInteger);
  TVLMConstraintDefs none;
  BuildTable(*table, fields, none);
  EXPECT_TRUE(table->IsInMemory());
  EXPECT_FALSE(table->IsTemporary());
  EXPECT_NE(table->GetPageManager(), nullptr);
  std::vector<uint8_t> record = NullRecord(*table);
  TVLMRecordID id{};
  table->RecordManager()->AddRecord(record.data(), id, 0);
  // The allocation step of 7 from the request sets the slot count after the first record.
  EXPECT_EQ(table->MemoryRecordManager()->SlotCount(), 7);
  EXPECT_EQ(table->InternalGetRecordCount(), 1u);
  EXPECT_EQ(table->GetBitmapSize(0), 1u);
  EXPECT_EQ(table->CompareRecordID(TVLMRecordID{1, 0}, TVLMRecordID{2, 0}), -1);
  // The comparison looks only at the page number: {2,5} and {2,0} compare equal, and page 1 sorts
  // before page 2.
  EXPECT_EQ(table->CompareRecordID(TVLMRecordID{2, 5}, TVLMRecordID{2, 0}), 0);
}

TEST(TableData, BaseHooksSucceedWithoutEffect) {
  TVLMMemoryDatabaseData db;
  TVLMTableData* table = db.FindOrCreateTableData(Request("T"));
  // The base table has no ID (-1), and its lock hooks succeed without doing anything.
  EXPECT_EQ(table->GetTableID(), -1);
  EXPECT_TRUE(table->TryToLockTableX());
  EXPECT_TRUE(table->TryToUnlockTableIS());
  EXPECT_FALSE(table->IsSynchronizationRequired(7));
  EXPECT_EQ(table->TVLMTableData::LastAutoincValue(0, nullptr), 0);
  table->LockTableForRead(1);
  table->LockTableForRead(2);
  table->UnlockTableForRead(1);
  // Read locks are counted per caller: two locks and one unlock leave one.
  EXPECT_EQ(table->ReadLockCount(), 1);
  TVLMFieldDefs fields;
  AddField(fields, "A", aftInteger);
  TVLMConstraintDefs none;
  BuildTable(*table, fields, none);
  std::vector<uint8_t> record = NullRecord(*table);
  const TVLMRecordID id{0, 0};
  // Without records nothing can be duplicated; with records the base has no index to ask.
  EXPECT_FALSE(table->IsUniqueConstraintFailed(0, 1, record.data(), nullptr, true, id));
  TVLMRecordID added{};
  table->RecordManager()->AddRecord(record.data(), added, 0);
  // Once a record exists the base class has no index to check uniqueness against, so it raises
  // 30043 rather than answering.
  EXPECT_EQ(
      CodeOf([&] { table->IsUniqueConstraintFailed(0, 1, record.data(), nullptr, true, id); }),
      30043);
  TVLMConstraintDefForeignKey fk;
  // The base class cannot check a foreign key either and raises 30042.
  EXPECT_EQ(CodeOf([&] { table->IsForeignKeyConstraintFailed(nullptr, fk); }), 30042);
}

// ---- The database data factory and the engines' answers ---------------------------------------

// Puts the makers back as they were when the scope ends.
class SavedMakers {
 public:
  SavedMakers() {
    // Captures the current maker for each of the three kinds, in the order of kKinds, so the
    // destructor can register them back. This keeps a test that replaces a maker from affecting
    // the tests after it.
    for (TVLMEngineKind kind : kKinds) FMakers.push_back(VLMDatabaseDataFactoryFor(kind));
  }
  ~SavedMakers() {
    for (size_t i = 0; i < kKinds.size(); ++i) VLMRegisterDatabaseDataFactory(kKinds[i], FMakers[i]);
  }

 private:
  static constexpr std::array<TVLMEngineKind, 3> kKinds = {
      TVLMEngineKind::Disk, TVLMEngineKind::Memory, TVLMEngineKind::Temporary};
  std::vector<TVLMDatabaseDataFactory> FMakers;
};

TEST(DatabaseDataFactory, TheStartUpMakesTheBuiltInDatabasesThroughTheirMakers) {
  ASSERT_FALSE(VLMEngineStarted());
  SavedMakers saved;
  VLMRegisterBuiltInEngines();
  int32_t made = 0;
  const TVLMDatabaseDataFactory memory = VLMDatabaseDataFactoryFor(TVLMEngineKind::Memory);
  VLMRegisterDatabaseDataFactory(TVLMEngineKind::Memory,
                                 [&](const TVLMBaseSession* Session) {
                                   ++made;
                                   EXPECT_EQ(Session, nullptr);
                                   return memory(Session);
                                 });
  TVLMEngineScope engine;
  EXPECT_EQ(made, 1);
  TVLMDatabaseData* data = DBDataList->Find(kVLMMemoryDatabaseName);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->EngineKind(), TVLMEngineKind::Memory);
}

TEST(DatabaseDataFactory, AKindWithoutAMakerIsRefused) {
  SavedMakers saved;
  // An empty maker and a maker that returns null are refused with the same code.
  VLMRegisterDatabaseDataFactory(TVLMEngineKind::Disk, {});
  EXPECT_EQ(CodeOf([] { VLMMakeDatabaseData(TVLMEngineKind::Disk, nullptr); }),
            kVLMCodeNoDatabaseDataMaker);
  VLMRegisterDatabaseDataFactory(TVLMEngineKind::Disk,
                                 [](const TVLMBaseSession*) { return nullptr; });
  EXPECT_EQ(CodeOf([] { VLMMakeDatabaseData(TVLMEngineKind::Disk, nullptr); }),
            kVLMCodeNoDatabaseDataMaker);
}

// What generic code asks of a database instead of its kind, engine by engine.
TEST(DatabaseDataFactory, EachEngineAnswersForItsDatabase) {
  struct Row {
    TVLMEngineKind Kind;
    bool BuiltIn, Transactions, ListsEveryTable, CreatesOnOpen, CanNeedRepair;
  };
  SavedMakers saved;
  VLMRegisterBuiltInEngines();
  VLMRegisterDatabaseDataFactory(TVLMEngineKind::Disk, [](const TVLMBaseSession*) {
    // The disk kind is served by the base class, so its row checks the base class's answers.
    return std::make_unique<TVLMDatabaseData>();  // the base answers as the disk engine does
  });
  for (const Row& row : {Row{TVLMEngineKind::Disk, false, true, false, false, true},
                         Row{TVLMEngineKind::Memory, true, false, true, true, false},
                         Row{TVLMEngineKind::Temporary, true, false, true, false, false}}) {
    SCOPED_TRACE(VLMEngineKindName(row.Kind));
    const std::unique_ptr<TVLMDatabaseData> data = VLMMakeDatabaseData(row.Kind, nullptr);
    EXPECT_EQ(data->EngineKind(), row.Kind);
    EXPECT_EQ(data->IsBuiltIn(), row.BuiltIn);
    EXPECT_EQ(data->SupportsTransactions(), row.Transactions);
    EXPECT_EQ(data->ListsEveryTable(), row.ListsEveryTable);
    EXPECT_EQ(data->CreatesTablesOnOpen(), row.CreatesOnOpen);
    EXPECT_EQ(data->TablesCanNeedRepair(), row.CanNeedRepair);
    // Table data is checked only for the built-in kinds. The disk row stops after its database
    // answers.
    if (row.Kind == TVLMEngineKind::Disk) continue;
    TVLMTableData* table = data->CreateTableData(Request("T"));
    EXPECT_EQ(table->EngineKind(), row.Kind);
    EXPECT_EQ(table->RecordIDOrder(),
              row.Kind == TVLMEngineKind::Memory ? rioMemory : rioTemporary);
    EXPECT_FALSE(table->ListsRecordsOnDemand());
    EXPECT_EQ(table->HoldsQueryResults(), row.Kind == TVLMEngineKind::Temporary);
  }
}

}  // namespace
