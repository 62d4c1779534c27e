// The dataset's records through its engine cursor, on MEMORY, TEMP and database files (plain
// and encrypted): the record buffer and its bookmark, fetching with its short-cuts, bookmarks
// and record numbers, field data in both directions, inserting, editing, posting and deleting
// with the record events of the database component, the cursor's statuses as errors, a second
// process changing the record being edited, and bad input refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "platform/ByteOrder.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/FieldValues.h"

namespace dataset_records_test {

// A local cursor that counts its fetches and, when told to, leaves a status of its own after
// a write instead of writing (or answers grrError to a fetch).
class TCountingCursor : public TVLMLocalCursor {
 public:
  TVLMGetRecordResult GetRecordBuffer(TVLMGetRecordMode Mode) override {
    ++Fetches;
    if (FailFetch) return grrError;
    return TVLMLocalCursor::GetRecordBuffer(Mode);
  }
  void InternalEdit() override {
    if (!Force()) TVLMLocalCursor::InternalEdit();
  }
  void InternalPost(bool Flag) override {
    if (!Force()) TVLMLocalCursor::InternalPost(Flag);
  }
  void InternalDelete() override {
    if (!Force()) TVLMLocalCursor::InternalDelete();
  }
  void InternalCancel(bool Flag) override {
    if (!Force()) TVLMLocalCursor::InternalCancel(Flag);
  }

  int32_t Fetches = 0;
  bool FailFetch = false;
  int32_t ForcedStatus = 0;  // 0: none

 private:
  bool Force() {
    if (ForcedStatus == 0) return false;
    FStatusCode = ForcedStatus;
    FStatusMessage = "status text " + std::to_string(ForcedStatus);
    return true;
  }
};

class TTestDataSet : public TVLMDataSet {
 public:
  explicit TTestDataSet(TComponent* AOwner) : TVLMDataSet(AOwner) {}
  ~TTestDataSet() override { Close(); }

  TCountingCursor& Cursor() const { return *static_cast<TCountingCursor*>(Handle()); }
  using TVLMDataSet::GetRecord;
  using TVLMDataSet::GetRecordBufferSize;

  std::string TableName = "PLANT";
  std::string IndexName;

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    auto cursor = std::make_unique<TCountingCursor>();
    std::unique_ptr<TVLMCursor> made = NewCursor(TableName, IndexName);
    // Take over the open parameters NewCursor chose.
    TVLMCursorOpenParams params;
    params.Session = made->FSession;
    params.TableName = made->FTableName;
    params.IndexName = IndexName;
    params.InMemory = made->FInMemory;
    params.Temporary = made->FTemporary;
    params.Exclusive = made->FExclusive;
    cursor->SetOpenParams(std::move(params));
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return cursor;
  }
  // The key state writes the lookup key buffer.
  TRecordBuffer GetStateBuffer(TDataSetState State) const override {
    return State == dsSetKey ? KeyBuffer(kiLookup) : nullptr;
  }
};

struct Store {
  const char* Name;
  const char* DatabaseName;
  TVLMEngineKind Kind;
  bool Encrypted;
};

const Store kStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"Temp", "TEMP", TVLMEngineKind::Temporary, false},
    {"PlainFile", "Garden", TVLMEngineKind::Disk, false},
    {"EncryptedFile", "Garden", TVLMEngineKind::Disk, true},
};

constexpr char kPassword[] = "garden-key";

test_support::CursorBuilder PlantTable(TVLMBaseSession& Session, TVLMEngineKind Kind) {
  return test_support::CursorBuilder(Session)
      .Engine(Kind)
      .Table("PLANT")
      .Field("ID", aftAutoInc)
      .Field("NAME", aftString, 20)
      .Field("HEIGHT", aftInteger)
      .Field("SOWN", aftDate)
      .Index("PK_PLANT", {"ID"}, true, true)
      .Index("BY_NAME", {"NAME"});
}

// Table PLANT (ID auto-increment primary key, NAME, HEIGHT, SOWN; index BY_NAME) with three
// records Bean 10, Pea 20, Leek 30, in the store of the parameter; a disk case ends with the
// consistency checker.
class DataSetRecords : public access_test::AccessTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    const Store& store = GetParam();
    if (store.Kind == TVLMEngineKind::Disk) {
      FFile = Path("garden.vdb");
      CreateWithComponent(FFile, store.Encrypted ? kPassword : nullptr);
    }
  }

  // Opens the database and makes the table; a peer process, when one is wanted, starts first.
  void OpenDatabase() {
    const Store& store = GetParam();
    if (store.Kind == TVLMEngineKind::Disk) {
      FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
      FDatabase->SetDatabaseName("Garden");
      FDatabase->SetDatabaseFileName(FFile);
      FDatabase->LockParams().SetLockParams({2, 1});
      if (store.Encrypted) FDatabase->CryptoParams().SetPassword(kPassword);
      FDatabase->Open();
    } else {
      FDatabase = DefaultSession->OpenDatabase(store.DatabaseName);
      ASSERT_NE(FDatabase, nullptr);
      DefaultSession->CloseDatabase(FDatabase);  // KeepConnection: stays connected
    }
    FKeeper = PlantTable(*FDatabase->Handle(), store.Kind).Create();
    for (const auto& [name, height] :
         std::vector<std::pair<std::string, int32_t>>{{"Bean", 10}, {"Pea", 20}, {"Leek", 30}}) {
      (*FKeeper)->InternalInitRecord(FKeeper->Buffer(), true);
      test_support::SetStringField(**FKeeper, 1, name);
      test_support::SetIntField(**FKeeper, 2, height);
      (*FKeeper)->InternalPost(true);
      ASSERT_EQ((*FKeeper)->FStatusCode, 0) << (*FKeeper)->FStatusMessage;
    }
  }

  void TearDown() override {
    FDataSets.clear();
    FKeeper.reset();
    if (GetParam().Kind == TVLMEngineKind::Disk && FDatabase != nullptr && FDatabase->Connected()) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << "the database is not consistent:\n" << report.ToString();
    }
  }

  TTestDataSet& NewDataSet(const std::string& Table = "PLANT") {
    if (FDatabase == nullptr) OpenDatabase();
    FDataSets.push_back(std::make_unique<TTestDataSet>(nullptr));
    FDataSets.back()->SetDatabaseName(GetParam().DatabaseName);
    FDataSets.back()->TableName = Table;
    return *FDataSets.back();
  }

  // The stored rows as "NAME:HEIGHT", sorted, read through a cursor of their own.
  std::string StoredRows() {
    auto cursor = PlantTable(*FDatabase->Handle(), GetParam().Kind).Open();
    std::vector<std::string> rows;
    (*cursor)->InternalFirst();
    while ((*cursor)->GetRecordBuffer(grmNext) == grrOK) {
      TVLMVariant name;
      (*cursor)->GetFieldValue(name, 1, true, true);
      rows.push_back((name.GetIsNull() ? "null" : name.GetDataAsString()) + ":" +
                     std::to_string(test_support::IntField(**cursor, 2)));
    }
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const std::string& row : rows) text += (text.empty() ? "" : " ") + row;
    return text;
  }
  bool Temporary() const { return GetParam().Kind == TVLMEngineKind::Temporary; }

  std::string FFile;
  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<test_support::BuiltCursor> FKeeper;
  std::vector<std::unique_ptr<TTestDataSet>> FDataSets;
};

// ---- Record buffers, bookmarks, fetching -----------------------------------------------------

// The buffer holds the record, then the 7-byte bookmark at the cursor's bookmark offset (u32
// page, u16 item, the flag), then the calculated fields; a new record carries FFFFFFFF/FFFF
// and flag 3.
TEST_P(DataSetRecords, TheRecordBufferHoldsItsBookmark) {
  TTestDataSet& dataSet = NewDataSet();
  dataSet.Open();
  TVLMCursor& cursor = dataSet.Cursor();
  const int32_t offset = cursor.FBookmarkOffset;
  EXPECT_EQ(dataSet.GetRecordSize(), offset);
  EXPECT_EQ(dataSet.GetRecordBufferSize(), offset + 7);
  const uint8_t* active = dataSet.ActiveBuffer();
  ASSERT_NE(active, nullptr);
  TVLMRecordID id;
  dataSet.GetCurrentRecordID(id);
  EXPECT_EQ(LoadLE32(active + offset), id.PageNo);
  EXPECT_EQ(LoadLE16(active + offset + 4), id.PageItemNo);
  EXPECT_EQ(active[offset + 6], 0);
  const TBookmark bookmark = dataSet.GetBookmark();
  ASSERT_EQ(bookmark.size(), 7u);
  EXPECT_EQ(std::memcmp(bookmark.data(), active + offset, 7), 0);

  // The current record fetched again into a buffer of its own.
  std::vector<uint8_t> copy(static_cast<size_t>(dataSet.GetRecordBufferSize()), 0);
  EXPECT_TRUE(dataSet.GetCurrentRecord(copy.data()));
  EXPECT_EQ(std::memcmp(copy.data(), active, static_cast<size_t>(offset)), 0);

  dataSet.Insert();
  EXPECT_FALSE(dataSet.GetCurrentRecord(copy.data()));
  active = dataSet.ActiveBuffer();
  EXPECT_EQ(LoadLE32(active + offset), 0xFFFFFFFFu);
  EXPECT_EQ(LoadLE16(active + offset + 4), 0xFFFFu);
  EXPECT_EQ(active[offset + 6], 3);
  EXPECT_EQ(dataSet.RecNo(), -1);
  dataSet.Cancel();
}

// Bookmarks compare by record number; a bookmark of a deleted record is invalid and counts as
// -1; empty bookmarks stand after every other.
TEST_P(DataSetRecords, BookmarksCompareByRecordNumber) {
  TTestDataSet& dataSet = NewDataSet();
  dataSet.Open();
  const TBookmark first = dataSet.GetBookmark();
  EXPECT_EQ(dataSet.RecNo(), 1);
  dataSet.Next();
  const TBookmark second = dataSet.GetBookmark();
  EXPECT_EQ(dataSet.RecNo(), 2);
  dataSet.Next();
  const TBookmark third = dataSet.GetBookmark();
  EXPECT_EQ(dataSet.RecNo(), 3);
  EXPECT_EQ(dataSet.RecordCount(), 3);

  EXPECT_EQ(dataSet.CompareBookmarks(first, second), -1);
  EXPECT_EQ(dataSet.CompareBookmarks(third, second), 1);
  EXPECT_EQ(dataSet.CompareBookmarks(second, second), 0);
  EXPECT_EQ(dataSet.CompareBookmarks("", second), 1);
  EXPECT_EQ(dataSet.CompareBookmarks(second, ""), -1);
  EXPECT_EQ(dataSet.CompareBookmarks("", ""), 0);
  EXPECT_TRUE(dataSet.BookmarkValid(second));
  EXPECT_FALSE(dataSet.BookmarkValid(""));

  dataSet.GotoBookmark(second);
  EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Pea");
  if (Temporary()) return;  // a temporary table takes no deletes
  dataSet.Delete();
  EXPECT_FALSE(dataSet.BookmarkValid(second));
  EXPECT_EQ(dataSet.CompareBookmarks(second, first), -1);
  EXPECT_EQ(dataSet.CompareBookmarks(first, second), 1);
  // The comparisons left the dataset where it was.
  EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Leek");
  dataSet.SetRecNo(1);
  EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Bean");
  EXPECT_EQ(dataSet.RecordCount(), 2);
}

// One cursor fetch per step; the record a post produced comes back without a fetch, and
// after a delete the next record is fetched from where the cursor stands.
TEST_P(DataSetRecords, OneFetchPerStep) {
  TTestDataSet& dataSet = NewDataSet();
  dataSet.Open();
  TCountingCursor& cursor = dataSet.Cursor();
  cursor.Fetches = 0;
  dataSet.Next();
  EXPECT_EQ(cursor.Fetches, 1);
  if (Temporary()) return;  // a temporary table takes no edits
  dataSet.Edit();
  dataSet.FieldByName("HEIGHT")->SetAsInteger(21);
  cursor.Fetches = 0;
  dataSet.Post();
  EXPECT_EQ(cursor.Fetches, 0);
  EXPECT_EQ(dataSet.FieldByName("HEIGHT")->AsInteger(), 21);
  dataSet.Next();
  EXPECT_EQ(cursor.Fetches, 1);
  EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Leek");
  dataSet.Prior();
  EXPECT_EQ(cursor.Fetches, 2);
  EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Pea");
  cursor.Fetches = 0;
  dataSet.Delete();
  EXPECT_EQ(cursor.Fetches, 1);
  EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Leek");

  // Past the end nothing moves.
  dataSet.Last();
  dataSet.Next();
  EXPECT_TRUE(dataSet.Eof());
  EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Leek");
  // A failed fetch with the check raises 10026.
  cursor.FailFetch = true;
  access_test::ExpectEngineError([&] { dataSet.GetRecord(dataSet.ActiveBuffer(), gmNext, true); },
                                 10026, "Cannot retreive record");
  EXPECT_EQ(dataSet.GetRecord(dataSet.ActiveBuffer(), gmNext, false), grError);
  cursor.FailFetch = false;
}

// ---- Inserting, editing, posting, deleting ---------------------------------------------------

// A temporary table (the TEMP database holds query results) takes inserts, refuses edits and
// deletes.
TEST_P(DataSetRecords, TemporaryTablesRefuseEditAndDelete) {
  if (!Temporary()) GTEST_SKIP() << "only TEMP holds query results";
  TTestDataSet& dataSet = NewDataSet();
  dataSet.Open();
  access_test::ExpectDatabaseError([&] { dataSet.Edit(); },
                                   "Cannot update record in temporary mode");
  EXPECT_EQ(dataSet.State(), dsBrowse);
  EXPECT_EQ(dataSet.EditBuffer(), nullptr);
  access_test::ExpectDatabaseError([&] { dataSet.Delete(); },
                                   "Cannot delete record in temporary mode");
  dataSet.Append();
  dataSet.FieldByName("NAME")->SetAsString("Kale");
  dataSet.FieldByName("HEIGHT")->SetAsInteger(40);
  dataSet.Post();
  EXPECT_EQ(dataSet.RecordCount(), 4);
  EXPECT_EQ(StoredRows(), "Bean:10 Kale:40 Leek:30 Pea:20");
}

TEST_P(DataSetRecords, InsertEditPostAndDelete) {
  if (Temporary()) GTEST_SKIP() << "a temporary table takes no edits and deletes";
  TTestDataSet& dataSet = NewDataSet();
  dataSet.Open();
  dataSet.Append();
  dataSet.FieldByName("NAME")->SetAsString("Kale");
  dataSet.FieldByName("HEIGHT")->SetAsInteger(40);
  dataSet.Post();
  EXPECT_EQ(dataSet.State(), dsBrowse);
  EXPECT_EQ(dataSet.RecordCount(), 4);
  EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Kale");
  EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), 4);  // the engine's auto-increment

  dataSet.First();
  dataSet.Edit();
  dataSet.FieldByName("HEIGHT")->SetAsInteger(11);
  EXPECT_NE(dataSet.EditBuffer(), nullptr);
  dataSet.Post();
  EXPECT_EQ(dataSet.EditBuffer(), nullptr);

  dataSet.Next();
  dataSet.Edit();
  dataSet.FieldByName("HEIGHT")->SetAsInteger(99);
  dataSet.Cancel();
  EXPECT_EQ(dataSet.FieldByName("HEIGHT")->AsInteger(), 20);

  dataSet.Delete();
  EXPECT_EQ(dataSet.RecordCount(), 3);
  EXPECT_EQ(StoredRows(), "Bean:11 Kale:40 Leek:30");

  // The field cannot be written outside the editing states.
  access_test::ExpectEngineError([&] { dataSet.FieldByName("HEIGHT")->SetAsInteger(1); }, 10007,
                                 "Dataset not in edit or insert mode");

  // A ready record added in insert state is stored.
  dataSet.Insert();
  dataSet.FieldByName("NAME")->SetAsString("Chard");
  dataSet.InternalAddRecord(dataSet.ActiveBuffer(), false);
  dataSet.Cancel();
  EXPECT_EQ(dataSet.RecordCount(), 4);

  // The set-wide update and delete.
  TVLMVariant seven;
  seven.SetDataAsSignedInt32(7);
  dataSet.UpdateVisibleRecords({"HEIGHT"}, {&seven});
  EXPECT_EQ(StoredRows(), "Bean:7 Chard:7 Kale:7 Leek:7");
  EXPECT_EQ(dataSet.FieldByName("HEIGHT")->AsInteger(), 7);
  dataSet.DeleteVisibleRecords();
  EXPECT_EQ(dataSet.RecordCount(), 0);
  EXPECT_TRUE(dataSet.IsEmpty());
  EXPECT_EQ(StoredRows(), "");
}

// The record events: Before events veto; values are captured only when a handler is
// assigned, and cleared in every case; After events see the engine's auto-increment value.
TEST_P(DataSetRecords, RecordEventsVetoAndSeeTheStoredValues) {
  if (Temporary()) GTEST_SKIP() << "a temporary table takes no edits and deletes";
  TTestDataSet& dataSet = NewDataSet();
  dataSet.Open();
  const auto allNull = [&] {
    for (const auto& value : dataSet.OldFieldValues())
      if (!value->GetIsNull()) return false;
    for (const auto& value : dataSet.NewFieldValues())
      if (!value->GetIsNull()) return false;
    return true;
  };

  // No handler: nothing is read for events.
  dataSet.Edit();
  dataSet.FieldByName("HEIGHT")->SetAsInteger(12);
  dataSet.Post();
  EXPECT_TRUE(dataSet.ValuesChanged());

  std::vector<std::string> log;
  bool veto = true;
  FDatabase->BeforeInsertRecord = [&](TVLMDataSet* Sender, const std::string& Table,
                                      const TVLMFieldValues& Values, bool& Abort) {
    EXPECT_EQ(Sender, &dataSet);
    log.push_back("BeforeInsert " + Table + " " + Values[1]->GetDataAsString());
    Abort = veto;
  };
  FDatabase->AfterInsertRecord = [&](TVLMDataSet*, const std::string&,
                                     const TVLMFieldValues& Values) {
    log.push_back("AfterInsert ID=" + std::to_string(Values[0]->GetDataAsSignedInt32()));
  };
  dataSet.Append();
  dataSet.FieldByName("NAME")->SetAsString("Kale");
  access_test::ExpectDatabaseError([&] { dataSet.Post(); },
                                   "Insert record is blocked by database event");
  EXPECT_EQ(dataSet.State(), dsInsert);
  EXPECT_TRUE(allNull());
  EXPECT_EQ(dataSet.RecordCount(), 3);
  veto = false;
  dataSet.Post();
  EXPECT_FALSE(dataSet.ValuesChanged());
  EXPECT_TRUE(allNull());
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert PLANT Kale", "BeforeInsert PLANT Kale",
                                           "AfterInsert ID=4"}));

  log.clear();
  veto = true;
  FDatabase->BeforeUpdateRecord = [&](TVLMDataSet*, const std::string&, const TVLMFieldValues& Old,
                                      const TVLMFieldValues& New, bool& Abort) {
    log.push_back("BeforeUpdate " + std::to_string(Old[2]->GetDataAsSignedInt32()) + "->" +
                  std::to_string(New[2]->GetDataAsSignedInt32()));
    Abort = veto;
  };
  FDatabase->AfterUpdateRecord = [&](TVLMDataSet*, const std::string&, const TVLMFieldValues& Old,
                                     const TVLMFieldValues& New) {
    log.push_back("AfterUpdate " + std::to_string(Old[2]->GetDataAsSignedInt32()) + "->" +
                  std::to_string(New[2]->GetDataAsSignedInt32()));
  };
  dataSet.First();
  dataSet.Edit();
  dataSet.FieldByName("HEIGHT")->SetAsInteger(13);
  access_test::ExpectDatabaseError([&] { dataSet.Post(); },
                                   "Update record is blocked by database event");
  EXPECT_EQ(dataSet.State(), dsEdit);
  EXPECT_TRUE(allNull());
  veto = false;
  dataSet.Post();
  EXPECT_TRUE(allNull());
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeUpdate 12->13", "BeforeUpdate 12->13",
                                           "AfterUpdate 12->13"}));

  log.clear();
  veto = true;
  FDatabase->BeforeDeleteRecord = [&](TVLMDataSet*, const std::string&,
                                      const TVLMFieldValues& Values, bool& Abort) {
    log.push_back("BeforeDelete " + Values[1]->GetDataAsString());
    Abort = veto;
  };
  FDatabase->AfterDeleteRecord = [&](TVLMDataSet*, const std::string&,
                                     const TVLMFieldValues& Values) {
    log.push_back("AfterDelete " + Values[1]->GetDataAsString());
  };
  access_test::ExpectDatabaseError([&] { dataSet.Delete(); },
                                   "Delete record is blocked by database event");
  EXPECT_EQ(dataSet.RecordCount(), 4);
  EXPECT_TRUE(allNull());
  veto = false;
  dataSet.Delete();
  EXPECT_EQ(dataSet.RecordCount(), 3);
  EXPECT_TRUE(allNull());
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeDelete Bean", "BeforeDelete Bean",
                                           "AfterDelete Bean"}));
  EXPECT_EQ(StoredRows(), "Kale:-1 Leek:30 Pea:20");

  // The set-wide operations fire no record events.
  log.clear();
  dataSet.DeleteVisibleRecords();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(dataSet.RecordCount(), 0);
}

// Bad input gets the engine's error with its code; nothing is written.
TEST_P(DataSetRecords, BadInputIsRefusedAndNothingIsWritten) {
  TTestDataSet& dataSet = NewDataSet();
  dataSet.Open();
  const std::string before = StoredRows();
  TVLMVariant longText;
  longText.SetDataAsString(std::string(25, 'x'));
  if (!Temporary()) {
    dataSet.Edit();
    access_test::ExpectEngineError([&] { dataSet.SetFieldValue(longText, 1, false); }, 10319,
                                   "String value too long, size (bytes) = 25, maximum size (bytes) "
                                   "= 20");
    TVLMVariant huge;
    huge.SetDataAsSignedInt64(int64_t{1} << 40);
    EXPECT_THROW(
        try { dataSet.SetFieldValue(huge, 2, false); } catch (const EVLMException& e) {
          EXPECT_EQ(e.NativeError, 30051) << e.Message();
          throw;
        },
        EVLMException);
    TVLMVariant badDate;
    badDate.SetDataAsString("2026-02-30");
    EXPECT_THROW(
        try { dataSet.SetFieldValue(badDate, 3, false); } catch (const EVLMException& e) {
          EXPECT_EQ(e.NativeError, 30051) << e.Message();
          throw;
        },
        EVLMException);
    EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Bean");
    EXPECT_EQ(dataSet.FieldByName("HEIGHT")->AsInteger(), 10);
    EXPECT_TRUE(dataSet.FieldByName("SOWN")->IsNull());
    dataSet.Post();
  }
  dataSet.Append();
  access_test::ExpectEngineError([&] { dataSet.SetFieldValue(longText, 1, false); }, 10319,
                                 "String value too long, size (bytes) = 25, maximum size (bytes) "
                                 "= 20");
  dataSet.Cancel();
  EXPECT_EQ(dataSet.RecordCount(), 3);
  EXPECT_EQ(StoredRows(), before);
}

// A second process changes, then deletes the record that the dataset shows: editing and
// deleting it are refused with the engine's reasons, and nothing is written.
TEST_P(DataSetRecords, AnotherProcessChangedOrDeletedTheRecord) {
  if (GetParam().Kind != TVLMEngineKind::Disk) GTEST_SKIP() << "one process only";
  const std::string file = FFile;
  const bool encrypted = GetParam().Encrypted;
  // The peer starts before this process opens the file.
  auto session = std::make_shared<std::unique_ptr<TVLMLocalSession>>();
  test_support::ChildPeer peer([session, file, encrypted](const std::string& command) {
    if (command == "open") {
      auto made = std::make_unique<TVLMLocalSession>();
      made->DatabaseName = "Peer";
      made->DatabaseFileName = file;
      made->Settings = TVLMOptions();
      made->LockParams = TVLMLockParams{2, 1};
      if (encrypted) {
        made->CryptoInfo.CryptoAlgorithm = craBlowfish;
        made->CryptoInfo.CryptoMode = acmCTS;
        made->CryptoInfo.Password = kPassword;
      }
      made->SetConnected(true);
      *session = std::move(made);
      return std::string("1");
    }
    // "set NAME HEIGHT" or "delete NAME".
    const bool remove = command.rfind("delete ", 0) == 0;
    const std::string rest = command.substr(command.find(' ') + 1);
    const std::string name = remove ? rest : rest.substr(0, rest.find(' '));
    auto cursor = PlantTable(**session, TVLMEngineKind::Disk).Open();
    (*cursor)->InternalFirst();
    while ((*cursor)->GetRecordBuffer(grmNext) == grrOK) {
      TVLMVariant value;
      (*cursor)->GetFieldValue(value, 1, true, true);
      if (value.GetDataAsString() != name) continue;
      // The cursor's writes take the record from the buffer's bookmark.
      uint8_t* bookmark = cursor->Buffer() + (*cursor)->FBookmarkOffset;
      StoreLE32(bookmark, (*cursor)->FCurrentRecordID.PageNo);
      StoreLE16(bookmark + 4, (*cursor)->FCurrentRecordID.PageItemNo);
      if (remove) {
        (*cursor)->InternalDelete();
      } else {
        (*cursor)->InternalEdit();
        test_support::SetIntField(**cursor, 2, std::stoi(rest.substr(rest.find(' ') + 1)));
        (*cursor)->InternalPost(false);
      }
      return std::to_string((*cursor)->FStatusCode) +
             ((*cursor)->FStatusCode == 0 ? "" : " " + (*cursor)->FStatusMessage);
    }
    return std::string("E:not found");
  });
  OpenDatabase();
  TTestDataSet& dataSet = NewDataSet();
  dataSet.Open();
  FKeeper.reset();
  ASSERT_EQ(peer.Ask("open"), "1");
  EXPECT_EQ(dataSet.FieldByName("NAME")->AsString(), "Bean");

  ASSERT_EQ(peer.Ask("set Bean 15"), "0");
  access_test::ExpectDatabaseError([&] { dataSet.Edit(); },
                                   "Error updating record - record was modified by other process");
  EXPECT_EQ(dataSet.State(), dsBrowse);
  access_test::ExpectDatabaseError([&] { dataSet.Delete(); },
                                   "Error deleting record - record was modified by other process");

  dataSet.Next();
  ASSERT_EQ(peer.Ask("delete Pea"), "0");
  access_test::ExpectDatabaseError([&] { dataSet.Edit(); },
                                   "Error updating record - record was deleted by other process");
  access_test::ExpectDatabaseError([&] { dataSet.Delete(); },
                                   "Error deleting record - record was deleted by other process");
  EXPECT_EQ(StoredRows(), "Bean:15 Leek:30");

  // Read again, the record can be changed.
  dataSet.Refresh();
  dataSet.First();
  EXPECT_EQ(dataSet.FieldByName("HEIGHT")->AsInteger(), 15);
  dataSet.Edit();
  dataSet.FieldByName("HEIGHT")->SetAsInteger(16);
  // While the dataset edits the record, the other process cannot change it.
  const std::string refused = peer.Ask("set Bean 50");
  EXPECT_EQ(refused.rfind("E:Error editing record - cannot lock record", 0), 0u) << refused;
  dataSet.Post();
  EXPECT_EQ(StoredRows(), "Bean:16 Leek:30");
  // Once posted, it can.
  EXPECT_EQ(peer.Ask("set Bean 50"), "0");
  EXPECT_EQ(StoredRows(), "Bean:50 Leek:30");
}

INSTANTIATE_TEST_SUITE_P(Stores, DataSetRecords, ::testing::ValuesIn(kStores),
                         [](const ::testing::TestParamInfo<Store>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace dataset_records_test
