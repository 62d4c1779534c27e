// ApplyProjection and the table read lock of a dataset, on a MEMORY table and a database file;
// the one table of the dataset's cursor-hook errors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableData.h"
#include "platform/Component.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace dataset_projection_test {

// A dataset on SEED (ID, NAME, HEIGHT, NOTE) that re-opens on the kept cursor while a projection
// re-opens it, as the components do; DropCursor lets a test take the cursor of an open dataset
// away.
class TSeedDataSet : public TVLMDataSet {
 public:
  TSeedDataSet() : TVLMDataSet(nullptr) {}
  ~TSeedDataSet() override { Close(); }
  int32_t Opens = 0;
  void DropCursor() {
    FreeKeyBuffers();
    DestroyHandle();
  }

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    ++Opens;
    if (FKeptHandle != nullptr) return std::unique_ptr<TVLMCursor>(FKeptHandle);
    std::unique_ptr<TVLMCursor> cursor = NewCursor("SEED", "");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return cursor;
  }
};

struct Store {
  const char* Name;
  bool Disk;
};
const Store kStores[] = {{"Memory", false}, {"PlainFile", true}};

class DataSetProjection : public access_test::AccessTest,
                          public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    if (GetParam().Disk) {
      FDatabase = OpenNewFile("seeds.vdb", "Seeds");
    } else {
      FDatabase = KeepBuiltIn("MEMORY");
      ASSERT_NE(FDatabase, nullptr);
    }
    test_support::CursorBuilder builder =
        test_support::CursorBuilder(*FDatabase->Handle())
            .Engine(GetParam().Disk ? TVLMEngineKind::Disk : TVLMEngineKind::Memory)
            .Table("SEED")
            .Field("ID", aftAutoInc)
            .Field("NAME", aftString, 20)
            .Field("HEIGHT", aftInteger)
            .Field("NOTE", aftBlob)
            .Index("PK_SEED", {"ID"}, true, true);
    FKeeper = GetParam().Disk ? builder.Create() : builder.Open();
    FDataSet = std::make_unique<TSeedDataSet>();
    FDataSet->SetDatabaseName(GetParam().Disk ? "Seeds" : "MEMORY");
    FDataSet->Open();
    for (const auto& [name, height] : std::vector<std::pair<std::string, int32_t>>{
             {"Bean", 10}, {"Pea", 20}, {"Leek", 30}}) {
      FDataSet->Append();
      FDataSet->FieldByName("NAME")->SetAsString(name);
      FDataSet->FieldByName("HEIGHT")->SetAsInteger(height);
      FDataSet->Post();
    }
    FDataSet->First();
  }

  void TearDown() override {
    FDataSet.reset();
    FKeeper.reset();
    if (GetParam().Disk) ExpectFileConsistent(FDatabase);
  }

  std::string FieldNames() const {
    std::string names;
    for (int32_t i = 0; i < FDataSet->Fields().Count(); ++i)
      names += (i > 0 ? "," : "") + FDataSet->Fields()[i]->FieldName();
    return names;
  }
  TVLMTableData* TableData() const {
    auto* cursor = dynamic_cast<TVLMLocalCursor*>(FDataSet->Handle());
    return cursor != nullptr ? cursor->TableData() : nullptr;
  }

  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<test_support::BuiltCursor> FKeeper;
  std::unique_ptr<TSeedDataSet> FDataSet;
};

// The fields the dataset shows already change nothing; other names re-open the dataset on the
// same cursor with the projection's fields; a later re-open makes a cursor of the whole table.
TEST_P(DataSetProjection, ReopensOnTheKeptCursorOnlyWhenTheFieldsDiffer) {
  FDataSet->Next();
  const int32_t opens = FDataSet->Opens;
  FDataSet->ApplyProjection({"ID", "name", "HEIGHT", "NOTE"}, {"", "NAME", "", ""});
  EXPECT_EQ(FDataSet->Opens, opens);
  EXPECT_EQ(FDataSet->FieldByName("NAME")->AsString(), "Pea");  // not moved

  TVLMCursor* cursor = FDataSet->Handle();
  FDataSet->ApplyProjection({"HEIGHT", "NAME"}, {"H", ""});
  EXPECT_EQ(FDataSet->Opens, opens + 1);
  EXPECT_EQ(FDataSet->Handle(), cursor);
  EXPECT_EQ(FieldNames(), "H,NAME");
  EXPECT_EQ(FDataSet->FieldByName("H")->AsInteger(), 10);
  EXPECT_EQ(FDataSet->DBFlags(), 1);  // the database held only by the open again
  FDataSet->Last();
  EXPECT_EQ(FDataSet->FieldByName("NAME")->AsString(), "Leek");

  // The projection's own names applied again: nothing happens.
  FDataSet->ApplyProjection({"HEIGHT", "NAME"}, {"H", "NAME"});
  EXPECT_EQ(FDataSet->Opens, opens + 1);

  FDataSet->Close();
  FDataSet->Open();
  EXPECT_EQ(FieldNames(), "ID,NAME,HEIGHT,NOTE");
  EXPECT_NE(FDataSet->Handle(), nullptr);
}

// A projection that only moves fields under each other's names is a real change: the dataset
// shows NAME's values in the field called ID (with the field names ignored it would show IDs).
TEST_P(DataSetProjection, SwappedFieldsUnderTheSameNamesReopen) {
  FDataSet->ApplyProjection({"NAME", "ID", "HEIGHT", "NOTE"}, {"ID", "NAME", "", ""});
  EXPECT_EQ(FieldNames(), "ID,NAME,HEIGHT,NOTE");
  EXPECT_EQ(FDataSet->FieldByName("ID")->AsString(), "Bean");
}

// Bad names are refused with the engine's codes, and the dataset stays as it was.
TEST_P(DataSetProjection, BadNamesLeaveTheDatasetAsItWas) {
  FDataSet->Next();
  access_test::ExpectEngineError([&] { FDataSet->ApplyProjection({"NAME", "COLOUR"}, {"", ""}); },
                                 10323, "Cannot find field COLOUR");
  access_test::ExpectEngineError([&] { FDataSet->ApplyProjection({"NAME"}, {"", ""}); }, 10321,
                                 "Error - different lists length. L1 = 1, L2 = 2");
  access_test::ExpectEngineError([&] { FDataSet->ApplyProjection({}, {}); }, 10322,
                                 "No fields were specified while setting projection");
  EXPECT_EQ(FieldNames(), "ID,NAME,HEIGHT,NOTE");
  EXPECT_EQ(FDataSet->FieldByName("NAME")->AsString(), "Pea");
  EXPECT_EQ(FDataSet->DBFlags(), 1);
}

// LockTable and UnlockTable take and give back the cursor's read lock of the table; both need
// an open dataset.
TEST_P(DataSetProjection, LockTableTakesTheReadLock) {
  ASSERT_NE(TableData(), nullptr);
  EXPECT_EQ(TableData()->ReadLockCount(), 0);
  FDataSet->LockTable();
  FDataSet->LockTable();
  EXPECT_EQ(TableData()->ReadLockCount(), 2);
  FDataSet->UnlockTable();
  FDataSet->UnlockTable();
  EXPECT_EQ(TableData()->ReadLockCount(), 0);
  FDataSet->Close();
  access_test::ExpectDatabaseError([&] { FDataSet->LockTable(); },
                                   "Cannot perform this operation on a closed dataset");
  access_test::ExpectDatabaseError([&] { FDataSet->UnlockTable(); },
                                   "Cannot perform this operation on a closed dataset");
}

// Every cursor hook of the dataset: its code and text, in one table. The first group runs on
// an open dataset whose cursor was taken away, the second on a closed one, the last two on the
// open dataset itself.
TEST_P(DataSetProjection, CursorHookErrors) {
  TSeedDataSet cursorless;
  cursorless.SetDatabaseName(GetParam().Disk ? "Seeds" : "MEMORY");
  cursorless.Open();
  cursorless.DropCursor();
  TSeedDataSet closed;
  TField& note = *FDataSet->FieldByName("NOTE");
  const struct {
    const char* Name;
    std::function<void()> Action;
    int32_t Code;
    const char* Text;
  } cases[] = {
      {"SetFilterData", [&] { cursorless.SetFilterText("HEIGHT>1"); }, 10266,
       "Nil pointer occured"},
      {"SetFiltered", [&] { cursorless.SetFiltered(true); }, 10267, "Nil pointer occured"},
      {"FindRecord", [&] { (void)cursorless.FindFirst(); }, 10268, "Nil pointer occured"},
      {"SetOnFilterRecord", [&] { cursorless.SetOnFilterRecord([](TDataSet&, bool&) {}); }, 10275,
       "Nil pointer occured"},
      {"ActivateFilters", [&] { closed.ActivateFilters(); }, 10269, "Nil pointer occured"},
      {"DeactivateFilters", [&] { closed.DeactivateFilters(); }, 10270, "Nil pointer occured"},
      {"LocateRecord", [&] { (void)closed.LocateRecord("ID", Variant(1), TLocateOptions{}); },
       10271, "Nil pointer occured"},
      {"IsRangeApplied", [&] { (void)closed.IsRangeApplied(); }, 10298, "Nil pointer occured"},
      {"SetSQLFilter", [&] { closed.SetSQLFilter(nullptr); }, 10300, "Nil pointer occured"},
      {"ApplyProjection", [&] { closed.ApplyProjection({"NAME"}, {""}); }, 10320,
       "Nil pointer occured"},
      {"IsDistinctApplied", [&] { (void)closed.IsDistinctApplied(); }, 10326,
       "Nil pointer occured"},
      {"IsIndexApplied", [&] { (void)closed.IsIndexApplied(); }, 10381, "Nil pointer occured"},
      {"InternalCreateBlobStream",
       [&] { (void)FDataSet->InternalCreateBlobStream(note, bmWrite); }, 10111,
       "Dataset not in edit or insert mode"},
      {"CreateBlobStream",
       [&] {
         FDataSet->SetReadOnly(true);
         (void)FDataSet->CreateBlobStream(note, bmReadWrite);
       },
       10107, "Dataset is in read only mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    access_test::ExpectEngineError(c.Action, c.Code, c.Text);
  }
  EXPECT_FALSE(cursorless.Filtered());
  EXPECT_EQ(cursorless.Filter(), "");
  cursorless.Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, DataSetProjection, ::testing::ValuesIn(kStores),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace dataset_projection_test
