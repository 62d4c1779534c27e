// The record writes of every engine: the one insert, update and delete skeleton of the table data
// (VLMTableDataWrites.cpp) over each engine's hooks. Each test runs on every engine that does
// what it states: an insert stores the record with an entry in every index and positions the
// cursor; an update moves the entries; a delete moves the cursor to the neighbour; an index that
// fails after its own work leaves the table, its indexes and the cursor as they were; a store of
// query results answers false to updates and deletes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTempEngine.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskTableData.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/EngineUnderTest.h"
#include "tests/support/FailingIndexManager.h"

namespace {

using test_support::CodeOf;
using test_support::EngineName;
using test_support::EnginesWith;
using test_support::EngineUnderTest;
using test_support::FailSwitch;
using Ids = std::vector<int32_t>;

constexpr int32_t kId = 0;
constexpr int32_t kName = 1;

// An engine's table data whose indexes fail on demand (test_support::FailingIndexManager).
template <typename TEngineTable>
class FailingIndexesTable : public TEngineTable {
 public:
  template <typename... TArgs>
  explicit FailingIndexesTable(FailSwitch& Switch, TArgs&&... Args)
      : TEngineTable(std::forward<TArgs>(Args)...), FSwitch(Switch) {}
  void CreateIndexManager(TVLMIndexDefs& IndexDefs) override {
    this->FillDefsByObjectId(IndexDefs);
    auto manager = std::make_unique<test_support::FailingIndexManager>(this, FSwitch);
    manager->CreateIndexDefs(IndexDefs);
    this->FIndexManager = std::move(manager);
  }

 private:
  FailSwitch& FSwitch;
};

// A table data of the engine's kind with failing indexes, listed in Data, named Name.
TVLMTableData* NewFailingIndexesTable(TVLMEngineKind Kind, TVLMDatabaseData& Data,
                                      const std::string& Name, FailSwitch& Switch) {
  std::unique_ptr<TVLMTableData> table;
  switch (Kind) {
    case TVLMEngineKind::Memory:
      table = std::make_unique<FailingIndexesTable<TVLMMemoryTableData>>(Switch, &Data, 4);
      break;
    case TVLMEngineKind::Temporary: {
      auto& temp = static_cast<TVLMTemporaryDatabaseData&>(Data);
      table = std::make_unique<FailingIndexesTable<TVLMTemporaryTableData>>(
          Switch, &Data, temp.FileSystem(), temp.FreeMemory());
      break;
    }
    case TVLMEngineKind::Disk:
      table = std::make_unique<FailingIndexesTable<TVLMDiskTableData>>(
          Switch, &static_cast<TVLMDiskDatabaseData&>(Data));
      break;
  }
  if (!table) throw std::logic_error("no failing-index table for this engine");
  table->TableName = Name;
  Data.AddTableData(table.get());
  return table.release();
}

class RecordWrites : public test_support::EngineSuite {
 protected:
  // Table "Plants": Id integer, Name string of 20; unique index ById, index ByName.
  test_support::CursorBuilder Plants() const {
    return Builder()
        .Table("Plants")
        .KeepTable()
        .Field("Id", aftInteger)
        .Field("Name", aftString, 20)
        .Index("ById", {"Id"}, true)
        .Index("ByName", {"Name"});
  }
  std::unique_ptr<test_support::BuiltCursor> Create() { return Plants().Create(); }
  // The table made as the engine makes it, but with indexes that fail as Switch says; a cursor
  // open on it.
  std::unique_ptr<test_support::BuiltCursor> CreateWithFailingIndexes(FailSwitch& Switch) {
    TVLMTableData* table =
        NewFailingIndexesTable(Kind(), *Session().GetDatabaseData(), "Plants", Switch);
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    Plants().BuildDefinitions(fields, indexes);
    table->CreateTable(Plants().Closed().get(), &fields, &indexes, nullptr);
    return Plants().Open();
  }

  // The cursor's buffer holds Id and Name.
  static void Put(TVLMLocalCursor& Cursor, int32_t Id, const std::string& Name) {
    Cursor.InternalInitRecord(Cursor.FCurrentRecordBuffer, false);
    TVLMVariant id;
    id.SetDataAsSignedInt32(Id);
    Cursor.SetFieldValue(id, kId, true, nullptr);
    TVLMVariant name;
    name.SetDataAsString(Name);
    Cursor.SetFieldValue(name, kName, true, nullptr);
  }
  // Inserts through the table data's write; the record ID it got.
  static TVLMRecordID Insert(TVLMLocalCursor& Cursor, int32_t Id, const std::string& Name) {
    Put(Cursor, Id, Name);
    EXPECT_TRUE(Cursor.TableData()->InsertRecord(&Cursor));
    return Cursor.FCurrentRecordID;
  }
  // Reads the record RecordID into the cursor's buffer and makes it current.
  static void Read(TVLMLocalCursor& Cursor, const TVLMRecordID& RecordID) {
    Cursor.FCurrentRecordID = RecordID;
    Cursor.FBOF = Cursor.FEOF = false;
    ASSERT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
  }
  static int32_t IdOf(TVLMLocalCursor& Cursor) {
    TVLMVariant value;
    Cursor.GetFieldValue(value, kId, true, true);
    return value.GetIsNull() ? -1 : value.GetDataAsSignedInt32();
  }
  // The Ids in the order of the index (empty name: storage order), read by a second cursor.
  Ids Order(const std::string& Index) {
    auto reader = Plants().Open();
    (*reader)->SetIndexName(Index);
    Ids ids;
    (*reader)->InternalFirst();
    while ((*reader)->GetRecordBuffer(grmNext) == grrOK) ids.push_back(IdOf(**reader));
    return ids;
  }
};

class RecordUpdates : public RecordWrites {};
class QueryResultWrites : public RecordWrites {};

TEST_P(RecordWrites, AnInsertStoresTheRecordInEveryIndexAndPositionsTheCursor) {
  auto cursor = Create();
  (*cursor)->FBOF = true;
  (*cursor)->FEOF = true;
  Insert(**cursor, 2, "beta");
  EXPECT_FALSE((*cursor)->FBOF);
  EXPECT_FALSE((*cursor)->FEOF);
  EXPECT_EQ(IdOf(**cursor), 2);
  Insert(**cursor, 1, "gamma");
  Insert(**cursor, 3, "alpha");
  EXPECT_EQ(Order("ById"), (Ids{1, 2, 3}));
  EXPECT_EQ(Order("ByName"), (Ids{3, 2, 1}));
  EXPECT_EQ(Order(""), (Ids{2, 1, 3}));
}

TEST_P(RecordWrites, AnIndexThatFailsTakesTheInsertBack) {
  FailSwitch failure;
  auto cursor = CreateWithFailingIndexes(failure);
  const TVLMRecordID one = Insert(**cursor, 1, "one");
  for (const FailSwitch& fails : {FailSwitch("ById", 'I'), FailSwitch("ByName", 'I')}) {
    SCOPED_TRACE(fails.Index);
    failure = fails;
    Put(**cursor, 2, "two");
    (*cursor)->FCurrentRecordID = one;
    EXPECT_EQ(CodeOf([&] { (*cursor)->TableData()->InsertRecord(cursor->get()); }),
              test_support::kIndexFailureCode);
    EXPECT_EQ((*cursor)->FCurrentRecordID, one);
    failure = {};
    EXPECT_EQ(Order(""), (Ids{1}));
    EXPECT_EQ(Order("ById"), (Ids{1}));
    EXPECT_EQ(Order("ByName"), (Ids{1}));
  }
  Insert(**cursor, 2, "two");
  EXPECT_EQ(Order("ByName"), (Ids{1, 2}));
}

TEST_P(RecordUpdates, AnUpdateMovesEveryIndexEntryToTheNewKeys) {
  auto cursor = Create();
  Insert(**cursor, 1, "a");
  const TVLMRecordID two = Insert(**cursor, 2, "b");
  Insert(**cursor, 3, "c");
  Read(**cursor, two);
  Put(**cursor, 9, "z");
  EXPECT_TRUE((*cursor)->TableData()->UpdateRecord(cursor->get()));
  EXPECT_EQ(Order("ById"), (Ids{1, 3, 9}));
  EXPECT_EQ(Order("ByName"), (Ids{1, 3, 9}));
  EXPECT_EQ(Order(""), (Ids{1, 9, 3}));
}

TEST_P(RecordUpdates, ADeleteMovesTheCursorToTheNeighbourInItsOrder) {
  auto cursor = Create();
  const TVLMRecordID one = Insert(**cursor, 1, "c");
  const TVLMRecordID two = Insert(**cursor, 2, "b");
  const TVLMRecordID three = Insert(**cursor, 3, "a");
  (*cursor)->SetIndexName("ByName");  // order 3, 2, 1
  Read(**cursor, two);
  EXPECT_TRUE((*cursor)->TableData()->DeleteRecord(cursor->get()));
  EXPECT_EQ((*cursor)->FCurrentRecordID, one);
  EXPECT_FALSE((*cursor)->FBOF);
  Read(**cursor, one);
  EXPECT_TRUE((*cursor)->TableData()->DeleteRecord(cursor->get()));
  EXPECT_EQ((*cursor)->FCurrentRecordID, three);  // no next one: the prior one
  Read(**cursor, three);
  EXPECT_TRUE((*cursor)->TableData()->DeleteRecord(cursor->get()));
  EXPECT_TRUE((*cursor)->FBOF);
  EXPECT_EQ(Order(""), Ids{});
  // A record already gone: false, nothing touched.
  (*cursor)->FCurrentRecordID = three;
  EXPECT_FALSE((*cursor)->TableData()->DeleteRecord(cursor->get()));
}

TEST_P(RecordUpdates, AnIndexThatFailsTakesTheUpdateAndTheDeleteBack) {
  FailSwitch failure;
  auto cursor = CreateWithFailingIndexes(failure);
  Insert(**cursor, 1, "one");
  const TVLMRecordID two = Insert(**cursor, 2, "two");
  for (const FailSwitch& fails : {FailSwitch("ById", 'U'), FailSwitch("ByName", 'U'),
                                  FailSwitch("ById", 'X'), FailSwitch("ByName", 'X')}) {
    SCOPED_TRACE(fails.Index + fails.Operation);
    Read(**cursor, two);
    Put(**cursor, 0, "zero");
    failure = fails;
    TVLMTableData& table = *(*cursor)->TableData();
    EXPECT_EQ(CodeOf([&] {
                fails.Operation == 'U' ? table.UpdateRecord(cursor->get())
                                       : table.DeleteRecord(cursor->get());
              }),
              test_support::kIndexFailureCode);
    failure = {};
    EXPECT_EQ(Order(""), (Ids{1, 2}));
    EXPECT_EQ(Order("ById"), (Ids{1, 2}));
    EXPECT_EQ(Order("ByName"), (Ids{1, 2}));
  }
}

TEST_P(QueryResultWrites, UpdatesAndDeletesAnswerFalseAndChangeNothing) {
  auto cursor = Create();
  const TVLMRecordID one = Insert(**cursor, 1, "one");
  EXPECT_TRUE((*cursor)->TableData()->HoldsQueryResults());
  Read(**cursor, one);
  Put(**cursor, 5, "five");
  EXPECT_FALSE((*cursor)->TableData()->UpdateRecord(cursor->get()));
  EXPECT_FALSE((*cursor)->TableData()->DeleteRecord(cursor->get()));
  EXPECT_EQ(Order("ById"), (Ids{1}));
}

// Every engine; those that update single records; those that hold query results.
INSTANTIATE_TEST_SUITE_P(Engines, RecordWrites, EnginesWith(), EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, RecordUpdates, EnginesWith({&EngineUnderTest::UpdatesRecords}),
                         EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, QueryResultWrites,
                         test_support::EnginesWithout(&EngineUnderTest::UpdatesRecords),
                         EngineName);

}  // namespace
