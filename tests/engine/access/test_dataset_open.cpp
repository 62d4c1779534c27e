// The dataset over an engine cursor: the DB-flag protocol, opening and closing its cursor
// through its session and database (on MEMORY, TEMP and database files, plain and encrypted),
// the index information and the key buffers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMMain.h"
#include "engine/core/VLMLocalCursor.h"
#include "platform/Component.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FieldValues.h"

namespace {

using test_support::CodeOf;

// A dataset on table TableName that logs the steps of opening and closing. Its cursor is made
// the way a component makes one (NewCursor), then opened.
class TLoggedDataSet : public TVLMDataSet {
 public:
  explicit TLoggedDataSet(TComponent* AOwner) : TVLMDataSet(AOwner) {}
  ~TLoggedDataSet() override { Close(); }

  void SetDBFlag(int32_t Flag, bool Value) override {
    Log.push_back("SetDBFlag(" + std::to_string(Flag) + (Value ? ",on)" : ",off)"));
    TVLMDataSet::SetDBFlag(Flag, Value);
  }
  using TVLMDataSet::CloseCursor;
  using TVLMDataSet::OpenCursor;

  std::string TableName = "PLANT";
  std::string IndexName;
  bool NoCursor = false;
  std::vector<std::string> Log;

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    Log.push_back("CreateHandle");
    if (NoCursor) return nullptr;
    std::unique_ptr<TVLMCursor> cursor = NewCursor(TableName, IndexName);
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return cursor;
  }
  void DestroyHandle() override {
    Log.push_back("DestroyHandle");
    TVLMDataSet::DestroyHandle();
  }
  void PrepareCursor() override { Log.push_back("PrepareCursor"); }
  void OpenCursor(bool InfoQuery) override {
    Log.push_back("OpenCursor");
    TVLMDataSet::OpenCursor(InfoQuery);
  }
  void CloseCursor() override {
    Log.push_back("CloseCursor");
    TVLMDataSet::CloseCursor();
  }
  void InternalOpen() override {
    Log.push_back("InternalOpen");
    TVLMDataSet::InternalOpen();
  }
  void InternalClose() override {
    Log.push_back("InternalClose");
    TVLMDataSet::InternalClose();
  }
  void InternalInitFieldDefs() override {
    Log.push_back("InternalInitFieldDefs");
    TVLMDataSet::InternalInitFieldDefs();
  }
};

// Where the dataset's table lives.
struct Store {
  const char* Name;
  const char* DatabaseName;  // what the dataset names
  TVLMEngineKind Kind;
  bool Encrypted;
};

const Store kStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"Temp", "TEMP", TVLMEngineKind::Temporary, false},
    {"PlainFile", "Garden", TVLMEngineKind::Disk, false},
    {"EncryptedFile", "Garden", TVLMEngineKind::Disk, true},
};

// Each test starts with table PLANT (ID primary key, NAME, HEIGHT; index BY_NAME) holding two
// records, in the store of its parameter; a disk case ends with the consistency checker.
class DataSetOpen : public access_test::AccessTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    const Store& store = GetParam();
    if (store.Kind == TVLMEngineKind::Disk) {
      FDatabase = OpenNewFile("garden.vdb", "Garden", store.Encrypted ? "garden-key" : nullptr);
    } else {
      FDatabase = KeepBuiltIn(store.DatabaseName);
      ASSERT_NE(FDatabase, nullptr);
    }
    ASSERT_TRUE(FDatabase->Connected());
    FKeeper = PlantTableIn(*FDatabase, store.Kind).Index("BY_NAME", {"NAME"}).Create();
    AddBeanAndPea(*FKeeper);
  }

  void TearDown() override {
    FDataSets.clear();
    FKeeper.reset();
    if (GetParam().Kind == TVLMEngineKind::Disk)
      ExpectFileConsistent(FDatabase, "the database is not consistent:\n");
  }

  TLoggedDataSet& NewDataSet() {
    FDataSets.push_back(std::make_unique<TLoggedDataSet>(nullptr));
    FDataSets.back()->SetDatabaseName(GetParam().DatabaseName);
    return *FDataSets.back();
  }

  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<test_support::BuiltCursor> FKeeper;
  std::vector<std::unique_ptr<TLoggedDataSet>> FDataSets;
};

// Open and close run their steps in order; the cursor goes before the database reference.
TEST_P(DataSetOpen, OpenAndCloseFollowTheirOrder) {
  TLoggedDataSet& dataSet = NewDataSet();
  dataSet.Open();
  EXPECT_EQ(dataSet.Log,
            (std::vector<std::string>{"OpenCursor", "SetDBFlag(0,on)", "CreateHandle",
                                      "InternalOpen", "InternalInitFieldDefs", "PrepareCursor"}));
  ASSERT_TRUE(dataSet.Active());
  ASSERT_NE(dataSet.Handle(), nullptr);
  EXPECT_EQ(dataSet.Database(), FDatabase);
  EXPECT_EQ(FDatabase->RefCount(), 1);
  EXPECT_EQ(FDatabase->DataSetCount(), 1);
  EXPECT_TRUE(dataSet.DBFlag(0));

  // The definitions came from the cursor, converted both ways.
  ASSERT_EQ(dataSet.FieldDefs().Count(), 3);
  EXPECT_EQ(dataSet.FieldDefs()[1]->Name(), "NAME");
  EXPECT_EQ(dataSet.FieldDefs()[1]->DataType(), ftString);
  EXPECT_EQ(dataSet.FieldDefs()[1]->Size(), 20);
  ASSERT_EQ(dataSet.AdvFieldDefs().Count(), 3);
  EXPECT_EQ(dataSet.AdvFieldDefs().Defs(0)->DataType, aftInteger);
  EXPECT_EQ(dataSet.StoredAdvFieldDefs().Count(), 3);
  EXPECT_EQ(dataSet.VLMFieldDefs().GetCount(), 3);
  EXPECT_EQ(dataSet.OldFieldValues().size(), 3u);
  EXPECT_EQ(dataSet.NewFieldValues().size(), 3u);
  EXPECT_EQ(dataSet.Fields().Count(), 3);
  // The records can be walked.
  int32_t records = 0;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) ++records;
  EXPECT_EQ(records, 2);
  for (int32_t i = 0; i < kVLMKeyBufferCount; ++i) {
    EXPECT_NE(dataSet.KeyBuffer(static_cast<TVLMKeyIndex>(i)), nullptr) << i;
  }

  dataSet.Log.clear();
  dataSet.Close();
  EXPECT_EQ(dataSet.Log, (std::vector<std::string>{"CloseCursor", "InternalClose", "DestroyHandle",
                                                   "SetDBFlag(0,off)"}));
  EXPECT_EQ(dataSet.Handle(), nullptr);
  EXPECT_EQ(dataSet.Database(), nullptr);
  EXPECT_EQ(dataSet.DBFlags(), 0);
  EXPECT_EQ(dataSet.AdvFieldDefs().Count(), 0);
  EXPECT_EQ(dataSet.OldFieldValues().size(), 0u);
  EXPECT_EQ(dataSet.KeyBuffer(kiLookup), nullptr);
  EXPECT_EQ(FDatabase->RefCount(), 0);
  EXPECT_EQ(FDatabase->DataSetCount(), 0);
  EXPECT_TRUE(FDatabase->Connected());  // KeepConnection

  // Opened again, it works as the first time.
  dataSet.Open();
  EXPECT_EQ(dataSet.FieldDefs().Count(), 3);
  dataSet.Close();
}

// The DB flags as a table: each flag, set alone, holds the database; the first one set opens it
// through the session, the last one cleared gives it back; setting a set flag or clearing a
// clear one changes nothing.
TEST_P(DataSetOpen, EveryDBFlagHoldsTheDatabase) {
  for (const int32_t flag : {0, 1, 2, 3, 4, 5, 10}) {
    SCOPED_TRACE(flag);
    TLoggedDataSet& dataSet = NewDataSet();
    dataSet.SetDBFlag(flag, true);
    EXPECT_EQ(dataSet.Database(), FDatabase);
    EXPECT_EQ(dataSet.DBFlags(), 1u << flag);
    EXPECT_EQ(FDatabase->RefCount(), 1);
    dataSet.SetDBFlag(flag, true);
    EXPECT_EQ(FDatabase->RefCount(), 1);
    dataSet.SetDBFlag(flag == 0 ? 1 : 0, false);  // clear already
    EXPECT_EQ(dataSet.Database(), FDatabase);
    dataSet.SetDBFlag(flag, false);
    EXPECT_EQ(dataSet.Database(), nullptr);
    EXPECT_EQ(dataSet.DBFlags(), 0);
    EXPECT_EQ(FDatabase->RefCount(), 0);
    EXPECT_EQ(FDatabase->DataSetCount(), 0);
  }

  // Clearing flag 0 while flag 1 is set keeps the database referenced.
  TLoggedDataSet& prepared = NewDataSet();
  prepared.SetDBFlag(kVLMDBFlagPrepared, true);
  prepared.Open();
  prepared.Close();
  EXPECT_EQ(prepared.Database(), FDatabase);
  EXPECT_EQ(FDatabase->RefCount(), 1);
  EXPECT_EQ(FDatabase->DataSetCount(), 1);
  prepared.SetDBFlag(kVLMDBFlagPrepared, false);
  EXPECT_EQ(FDatabase->RefCount(), 0);
}

// Two datasets on one name share one component with two references; closing the component
// disconnects them.
TEST_P(DataSetOpen, TwoDataSetsShareOneDatabase) {
  TLoggedDataSet& first = NewDataSet();
  TLoggedDataSet& second = NewDataSet();
  first.Open();
  second.Open();
  EXPECT_EQ(first.Database(), second.Database());
  EXPECT_EQ(FDatabase->RefCount(), 2);
  EXPECT_EQ(FDatabase->DataSetCount(), 2);
  second.Close();
  EXPECT_EQ(FDatabase->RefCount(), 1);

  // The database closing closes its datasets; without KeepConnection the reference they give
  // back does not close (or free) the component a second time from inside its close.
  second.Open();
  FKeeper.reset();  // the keeper's cursor needs the handle that the close frees
  FDatabase->SetKeepConnection(false);
  FDatabase->Close();
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(first.Database(), nullptr);
  EXPECT_EQ(FDatabase->RefCount(), 0);
  FDatabase->SetKeepConnection(true);
  if (GetParam().Kind != TVLMEngineKind::Temporary) {
    FDatabase->Open();  // for the checker; the table is still there
    first.Open();
    EXPECT_EQ(first.Database(), FDatabase);
    first.Close();
  }
}

// Without KeepConnection the database closes only when the second of two datasets closes: a
// file's component is closed, an on-demand (Temporary) one is freed.
TEST_P(DataSetOpen, WithoutKeepConnectionTheLastDataSetClosesTheDatabase) {
  if (GetParam().Kind == TVLMEngineKind::Temporary) {
    GTEST_SKIP() << "a TEMP table goes with its last cursor";
  }
  TLoggedDataSet& first = NewDataSet();
  TLoggedDataSet& second = NewDataSet();
  FKeeper.reset();
  FDatabase->SetKeepConnection(false);
  first.Open();
  second.Open();
  first.Close();
  EXPECT_TRUE(FDatabase->Connected());
  EXPECT_EQ(FDatabase->RefCount(), 1);
  second.Close();
  if (GetParam().Kind == TVLMEngineKind::Disk) {
    EXPECT_FALSE(FDatabase->Connected());
    FDatabase->SetKeepConnection(true);
    FDatabase->Open();  // for the checker
  } else {
    EXPECT_EQ(DefaultSession->FindDatabase(GetParam().DatabaseName), nullptr);
    FDatabase = nullptr;
  }
}

// The index information follows the cursor's index; a column that the shown fields lack (a
// projection left it out) maps to 0 and counts no key bytes; an unknown index raises 10325.
TEST_P(DataSetOpen, IndexInformationFollowsTheCursorsIndex) {
  TLoggedDataSet& dataSet = NewDataSet();
  dataSet.IndexName = "BY_NAME";
  dataSet.Open();
  EXPECT_EQ(dataSet.IndexFieldCount(), 1);
  EXPECT_EQ(dataSet.IndexFieldMap(), (std::vector<uint16_t>{2}));
  EXPECT_GT(dataSet.KeySize(), 0);
  EXPECT_TRUE(dataSet.GetIsIndexField(*dataSet.FieldByName("NAME")));
  EXPECT_FALSE(dataSet.GetIsIndexField(*dataSet.FieldByName("ID")));

  dataSet.Handle()->ApplyProjection({"ID", "HEIGHT"}, {"", ""});
  dataSet.GetIndexInfo();
  EXPECT_EQ(dataSet.IndexFieldCount(), 1);
  EXPECT_EQ(dataSet.IndexFieldMap(), (std::vector<uint16_t>{0}));
  EXPECT_EQ(dataSet.KeySize(), 0);

  dataSet.Handle()->SetIndexName("GONE");
  access_test::ExpectEngineError([&] { dataSet.GetIndexInfo(); }, 10325, "Cannot find index GONE");
  dataSet.Close();

  dataSet.IndexName = "NOT_THERE";
  access_test::ExpectEngineError([&] { dataSet.Open(); }, 10325, "Cannot find index NOT_THERE");
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(dataSet.Handle(), nullptr);
  EXPECT_EQ(dataSet.DBFlags(), 0);
  EXPECT_EQ(FDatabase->RefCount(), 0);
}

// Resetting the range re-initialises the current range's keys only when one was modified.
TEST_P(DataSetOpen, ResetCursorRangeClearsAModifiedCurrentRange) {
  TLoggedDataSet& dataSet = NewDataSet();
  dataSet.IndexName = "BY_NAME";
  dataSet.Open();
  const int32_t modified = dataSet.KeyHeaderOffset() + kVLMKeyModifiedOffset;
  EXPECT_FALSE(dataSet.ResetCursorRange());
  dataSet.KeyBuffer(kiCurRangeEnd)[modified] = 1;
  dataSet.KeyBuffer(kiLookup)[modified] = 1;
  EXPECT_TRUE(dataSet.ResetCursorRange());
  EXPECT_EQ(dataSet.KeyBuffer(kiCurRangeEnd)[modified], 0);
  EXPECT_EQ(dataSet.KeyBuffer(kiLookup)[modified], 1);  // not part of the range
  EXPECT_FALSE(dataSet.ResetCursorRange());
  dataSet.Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, DataSetOpen, ::testing::ValuesIn(kStores),
                         [](const ::testing::TestParamInfo<Store>& info) {
                           return std::string(info.param.Name);
                         });

// ---- Without a table ------------------------------------------------------------------------

class DataSetErrors : public access_test::AccessTest {};

// The errors of opening, and that each leaves the dataset closed, with no flag, no cursor and
// no Temporary component behind.
TEST_F(DataSetErrors, FailedOpensLeaveNothingBehind) {
  const std::string missing = Path("missing.vdb");
  {
    TLoggedDataSet dataSet(nullptr);
    dataSet.SetDatabaseName("NoSuchDatabase");
    auto* named = NewComponent<TVLMDatabase>(DefaultSession);
    named->SetDatabaseName("Missing");
    named->SetDatabaseFileName(missing);
    const int32_t before = DefaultSession->DatabaseCount();
    access_test::ExpectEngineError([&] { dataSet.Open(); }, 11245,
                                   "Cannot open database 'NoSuchDatabase'");
    EXPECT_EQ(DefaultSession->DatabaseCount(), before);
    dataSet.SetDatabaseName("Missing");
    access_test::ExpectEngineError([&] { dataSet.Open(); }, 11245,
                                   "Cannot open database 'Missing'");
    EXPECT_FALSE(dataSet.Active());
    EXPECT_EQ(dataSet.DBFlags(), 0);
    EXPECT_EQ(dataSet.Database(), nullptr);
    EXPECT_EQ(DefaultSession->DatabaseCount(), before);
    delete named;
  }
  {
    TLoggedDataSet dataSet(nullptr);
    dataSet.SetDatabaseName("MEMORY");
    dataSet.SetSessionName("Nobody");
    access_test::ExpectEngineError([&] { dataSet.Open(); }, 20002, "Invalid session name 'Nobody'");
    EXPECT_EQ(dataSet.DBFlags(), 0);
  }
  {
    TLoggedDataSet dataSet(nullptr);
    dataSet.SetDatabaseName("MEMORY");
    dataSet.NoCursor = true;
    access_test::ExpectEngineError([&] { dataSet.Open(); }, 20001, "Error creating table handle");
    EXPECT_EQ(dataSet.DBFlags(), 0);
    EXPECT_EQ(dataSet.Database(), nullptr);
    TVLMDatabase* memory = DefaultSession->FindDatabase("MEMORY");
    ASSERT_NE(memory, nullptr);  // KeepConnection keeps the on-demand component
    EXPECT_EQ(memory->RefCount(), 0);
  }
  {
    TLoggedDataSet dataSet(nullptr);
    dataSet.SetDatabaseName("MEMORY");
    dataSet.TableName = "NO_TABLE";
    EXPECT_NE(CodeOf([&] { dataSet.Open(); }), 0);
    EXPECT_EQ(dataSet.DBFlags(), 0);
    EXPECT_EQ(dataSet.Handle(), nullptr);
  }
}

// The key-buffer operations need a cursor.
TEST_F(DataSetErrors, KeyBuffersNeedACursor) {
  TLoggedDataSet dataSet(nullptr);
  uint8_t buffer[16] = {};
  access_test::ExpectEngineError([&] { dataSet.InitKeyBuffer(buffer); }, 10280,
                                 "Nil pointer occured");
  access_test::ExpectEngineError([&] { dataSet.AllocKeyBuffers(); }, 10281, "Nil pointer occured");
  access_test::ExpectEngineError([&] { dataSet.ResetCursorRange(); }, 10287, "Nil pointer occured");
  dataSet.FreeKeyBuffers();  // nothing to free
}

// Names: InMemory follows "MEMORY" in any case; setting InMemory names MEMORY; a name cannot
// change while a database is attached or while open.
TEST_F(DataSetErrors, NamesAndInMemory) {
  TLoggedDataSet dataSet(nullptr);
  dataSet.SetDatabaseName("memory");
  EXPECT_TRUE(dataSet.InMemory());
  dataSet.SetDatabaseName("Garden");
  EXPECT_FALSE(dataSet.InMemory());
  dataSet.SetInMemory(true);
  EXPECT_EQ(dataSet.DatabaseName(), "MEMORY");
  EXPECT_TRUE(dataSet.InMemory());
  dataSet.SetDBFlag(kVLMDBFlagTableOperation, true);
  access_test::ExpectDatabaseError([&] { dataSet.SetDatabaseName("TEMP"); },
                                   "Cannot perform this operation on an open database");
  EXPECT_EQ(dataSet.DatabaseName(), "MEMORY");
  dataSet.SetDatabaseName("MEMORY");  // the same name: no check
  dataSet.SetDBFlag(kVLMDBFlagTableOperation, false);
  dataSet.ChangeCurrentDatabaseName("TEMP");
  EXPECT_EQ(dataSet.DatabaseName(), "TEMP");
  EXPECT_EQ(dataSet.GetDBSession(), DefaultSession);
  EXPECT_EQ(dataSet.GetDBHandle(), nullptr);
}

// CurrentVersion is "4.20 " also under a locale whose decimal separator is a comma.
TEST_F(DataSetErrors, CurrentVersionIgnoresTheLocale) {
  TLoggedDataSet dataSet(nullptr);
  const char* comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (comma == nullptr) comma = std::setlocale(LC_NUMERIC, "de_DE.utf8");
  EXPECT_EQ(dataSet.CurrentVersion(), "4.20 ");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(dataSet.CurrentVersion(), "4.20 ");
  if (comma == nullptr) GTEST_SKIP() << "no comma locale on this machine";
}

// A dataset that was opened once on a read-only database stays ReadOnly, also when it is opened
// again on a writable one.
TEST_F(DataSetErrors, ReadOnlyStaysAfterAReadOnlyDatabase) {
  const std::string file = Path("locked.vdb");
  access_test::CreateDatabaseFile(file);
  {
    auto* writer = NewComponent<TVLMDatabase>(DefaultSession);
    writer->SetDatabaseName("Writer");
    writer->SetDatabaseFileName(file);
    writer->Open();
    test_support::CursorBuilder(*writer->Handle()).Table("PLANT").Field("ID", aftInteger).Create();
    delete writer;
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  auto* locked = NewComponent<TVLMDatabase>(DefaultSession);
  locked->SetDatabaseName("Locked");
  locked->SetDatabaseFileName(file);
  {
    TVLMDatabase* memory = DefaultSession->OpenDatabase("MEMORY");
    test_support::CursorBuilder(*memory->Handle())
        .Engine(TVLMEngineKind::Memory)
        .Table("PLANT")
        .Field("ID", aftInteger)
        .Create();
    DefaultSession->CloseDatabase(memory);
  }
  TLoggedDataSet dataSet(nullptr);
  dataSet.SetDatabaseName("MEMORY");
  dataSet.Open();
  EXPECT_FALSE(dataSet.ReadOnly());
  dataSet.Close();
  dataSet.SetDatabaseName("Locked");
  dataSet.Open();
  EXPECT_TRUE(locked->ReadOnly());
  EXPECT_TRUE(dataSet.ReadOnly());
  dataSet.Close();
  dataSet.SetDatabaseName("MEMORY");
  dataSet.Open();
  EXPECT_TRUE(dataSet.ReadOnly());
  dataSet.Close();
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Every dataset is in VLMDatasets from its construction to its destruction.
TEST_F(DataSetErrors, DataSetsJoinTheProcessList) {
  const int32_t before = VLMDatasets->Count();
  {
    TLoggedDataSet first(nullptr);
    TLoggedDataSet second(nullptr);
    EXPECT_EQ(VLMDatasets->Count(), before + 2);
  }
  EXPECT_EQ(VLMDatasets->Count(), before);
}

}  // namespace
