// The main road through the components: an encrypted database file (Blowfish/CTS with a
// password, as the application keys it) opened through a database component; a table on it
// filled, navigated in two index orders, edited and restricted to a range; a detail table
// following it; the dataset and database events in their order; the components closed and
// opened again with the data intact; and a second process that reads the file and sees the
// posted rows and none of the cancelled ones, the consistency checker clean on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "platform/Component.h"
#include "platform/db/DataLinks.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/CursorBuilder.h"

namespace table_main_road_test {

constexpr char kPassword[] = "the grower's own key";

// The peer process: an engine session of its own on the file. "open", "plants" (NAME:HEIGHT of
// every stored plant, sorted), "sowings" (PLANT_ID:WEEK, sorted), "check" (the consistency
// checker: "clean" or its report), "close".
test_support::ChildPeer::Handler Peer(const std::string& File) {
  auto session = std::make_shared<std::unique_ptr<TVLMLocalSession>>();
  return [session, File](const std::string& command) -> std::string {
    if (command == "open") {
      auto made = std::make_unique<TVLMLocalSession>();
      made->DatabaseName = "Peer";
      made->DatabaseFileName = File;
      made->Settings = TVLMOptions();
      made->LockParams = TVLMLockParams{2, 1};
      made->CryptoInfo.CryptoAlgorithm = craBlowfish;
      made->CryptoInfo.CryptoMode = acmCTS;
      made->CryptoInfo.Password = kPassword;
      made->SetConnected(true);
      *session = std::move(made);
      return "1";
    }
    if (command == "plants" || command == "sowings") {
      const bool plants = command == "plants";
      auto cursor = test_support::CursorBuilder(**session)
                        .Engine(TVLMEngineKind::Disk)
                        .Table(plants ? "PLANT" : "SOWING")
                        .Open();
      std::vector<std::string> rows;
      (*cursor)->InternalFirst();
      while ((*cursor)->GetRecordBuffer(grmNext) == grrOK) {
        TVLMVariant first;
        TVLMVariant second;
        (*cursor)->GetFieldValue(first, plants ? 1 : 0, true, true);
        (*cursor)->GetFieldValue(second, plants ? 2 : 1, true, true);
        rows.push_back(first.GetDataAsString() + ":" + second.GetDataAsString());
      }
      std::sort(rows.begin(), rows.end());
      std::string text;
      for (const std::string& row : rows) text += (text.empty() ? "" : " ") + row;
      return text;
    }
    if (command == "check") {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>((*session)->GetDatabaseData());
      if (data == nullptr) return "E:no disk database";
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      return report.IsClean() ? "clean" : report.ToString();
    }
    if (command == "close") {
      session->reset();
      return "1";
    }
    return "E:unknown command";
  };
}

class TableMainRoad : public access_test::AccessTest {
 protected:
  // The database component of the application, its events written to FEvents.
  TVLMDatabase& OpenDatabase() {
    FDatabase = NewComponent<TVLMDatabase>(&FForm);
    FDatabase->SetDatabaseName("Garden");
    FDatabase->SetDatabaseFileName(FFile);
    FDatabase->LockParams().SetLockParams({2, 1});
    FDatabase->CryptoParams().SetCryptoAlgorithm(craBlowfish);
    FDatabase->CryptoParams().SetCryptoMode(acmCTS);
    FDatabase->CryptoParams().SetPassword(kPassword);
    FDatabase->BeforeConnect = [this](TVLMDatabase*) { Log("db.BeforeConnect"); };
    FDatabase->AfterConnect = [this](TVLMDatabase*) { Log("db.AfterConnect"); };
    FDatabase->BeforeDisconnect = [this](TVLMDatabase*) { Log("db.BeforeDisconnect"); };
    FDatabase->AfterDisconnect = [this](TVLMDatabase*) { Log("db.AfterDisconnect"); };
    FDatabase->BeforeInsertRecord = [this](TVLMDataSet*, const std::string& Table,
                                           const TVLMFieldValues&,
                                           bool&) { Log("db.BeforeInsertRecord " + Table); };
    FDatabase->AfterInsertRecord = [this](TVLMDataSet*, const std::string& Table,
                                          const TVLMFieldValues&) {
      Log("db.AfterInsertRecord " + Table);
    };
    FDatabase->BeforeUpdateRecord = [this](TVLMDataSet*, const std::string& Table,
                                           const TVLMFieldValues&, const TVLMFieldValues&,
                                           bool&) { Log("db.BeforeUpdateRecord " + Table); };
    FDatabase->AfterUpdateRecord = [this](TVLMDataSet*, const std::string& Table,
                                          const TVLMFieldValues&, const TVLMFieldValues& New) {
      Log("db.AfterUpdateRecord " + Table + " " + New[2]->GetDataAsString());
    };
    FDatabase->Open();
    return *FDatabase;
  }

  // A table component of the application on the database, its dataset events written to
  // FEvents with Prefix.
  TVLMTable* NewTable(const std::string& Name, const std::string& Prefix) {
    auto* table = NewComponent<TVLMTable>(&FForm);
    table->SetDatabaseName("Garden");
    table->SetTableName(Name);
    const auto log = [this, Prefix](const char* Event) {
      return [this, Prefix, Event](TDataSet&) { Log(Prefix + "." + Event); };
    };
    table->BeforeOpen = log("BeforeOpen");
    table->AfterOpen = log("AfterOpen");
    table->BeforeClose = log("BeforeClose");
    table->AfterClose = log("AfterClose");
    table->BeforeInsert = log("BeforeInsert");
    table->AfterInsert = log("AfterInsert");
    table->BeforeEdit = log("BeforeEdit");
    table->AfterEdit = log("AfterEdit");
    table->BeforePost = log("BeforePost");
    table->AfterPost = log("AfterPost");
    table->BeforeCancel = log("BeforeCancel");
    table->AfterCancel = log("AfterCancel");
    table->OnNewRecord = log("OnNewRecord");
    return table;
  }

  void Log(const std::string& Event) { FEvents.push_back(Event); }
  // The events since the last call, one text.
  std::string Events() {
    std::string text;
    for (const std::string& event : FEvents) text += (text.empty() ? "" : " | ") + event;
    FEvents.clear();
    return text;
  }

  void CheckConsistency() {
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << report.ToString();
  }

  // The events outlive the form, whose components may still report while it frees them.
  std::vector<std::string> FEvents;
  std::string FFile = Path("garden.vdb");
  TComponent FForm{nullptr};
  TVLMDatabase* FDatabase = nullptr;
};

TEST_F(TableMainRoad, AnEncryptedDatabaseThroughTheComponents) {
  CreateWithComponent(FFile, kPassword);
  test_support::ChildPeer peer(Peer(FFile));  // started before this process opens the file

  TVLMDatabase& database = OpenDatabase();
  EXPECT_EQ(Events(), "db.BeforeConnect | db.AfterConnect");
  EXPECT_TRUE(database.IsDatabaseEncrypted());
  {
    // The tables of the application: structural work through engine cursors of the database.
    auto plants = test_support::CursorBuilder(*database.Handle())
                      .Table("PLANT")
                      .Field("ID", aftAutoInc)
                      .Field("NAME", aftString, 20)
                      .Field("HEIGHT", aftInteger)
                      .Index("PK_PLANT", {"ID"}, true, true)
                      .Index("BY_NAME", {"NAME"})
                      .Index("BY_HEIGHT", {"HEIGHT"})
                      .Create();
    auto sowings = test_support::CursorBuilder(*database.Handle())
                       .Table("SOWING")
                       .Field("PLANT_ID", aftInteger)
                       .Field("WEEK", aftInteger)
                       .Index("BY_PLANT", {"PLANT_ID", "WEEK"})
                       .Create();
  }

  TVLMTable* plant = NewTable("PLANT", "plant");
  plant->SetIndexName("PK_PLANT");
  plant->Open();
  EXPECT_EQ(Events(), "plant.BeforeOpen | plant.AfterOpen");
  struct Plant {
    const char* Name;
    int32_t Height;
  };
  for (const Plant& p : {Plant{"Pea", 120}, Plant{"Bean", 90}, Plant{"Leek", 60},
                         Plant{"Chard", 45}, Plant{"Onion", 30}}) {
    plant->Append();
    plant->FieldByName("NAME")->SetAsString(p.Name);
    plant->FieldByName("HEIGHT")->SetAsInteger(p.Height);
    plant->Post();
  }
  // One insert's events, in order.
  const std::string oneInsert =
      "plant.BeforeInsert | plant.OnNewRecord | plant.AfterInsert | plant.BeforePost | "
      "db.BeforeInsertRecord PLANT | db.AfterInsertRecord PLANT | plant.AfterPost";
  EXPECT_EQ(Events(), oneInsert + " | " + oneInsert + " | " + oneInsert + " | " + oneInsert +
                          " | " + oneInsert);

  // A cancelled insert writes nothing and tells the database nothing.
  plant->Append();
  plant->FieldByName("NAME")->SetAsString("Weed");
  plant->Cancel();
  EXPECT_EQ(Events(),
            "plant.BeforeInsert | plant.OnNewRecord | plant.AfterInsert | plant.BeforeCancel | "
            "plant.AfterCancel");

  // Two index orders; the record stays current across the switch.
  EXPECT_EQ(table_test::Rows(*plant, "NAME"), "Pea Bean Leek Chard Onion");
  ASSERT_TRUE(plant->FindKey({3}));
  EXPECT_EQ(plant->FieldByName("NAME")->AsString(), "Leek");
  plant->SetIndexName("BY_NAME");
  EXPECT_EQ(plant->FieldByName("NAME")->AsString(), "Leek");
  plant->Next();
  EXPECT_EQ(plant->FieldByName("NAME")->AsString(), "Onion");
  EXPECT_EQ(table_test::Rows(*plant, "NAME"), "Bean Chard Leek Onion Pea");
  plant->SetIndexFieldNames("HEIGHT");
  EXPECT_EQ(table_test::Rows(*plant, "NAME;HEIGHT"), "Onion/30 Chard/45 Leek/60 Bean/90 Pea/120");

  // An edit found by key.
  plant->FindNearest({50});
  EXPECT_EQ(plant->FieldByName("NAME")->AsString(), "Leek");
  plant->Edit();
  plant->FieldByName("HEIGHT")->SetAsInteger(75);
  plant->Post();
  EXPECT_EQ(Events(),
            "plant.BeforeEdit | plant.AfterEdit | plant.BeforePost | "
            "db.BeforeUpdateRecord PLANT | db.AfterUpdateRecord PLANT 75 | plant.AfterPost");
  // A cancelled edit.
  plant->Edit();
  plant->FieldByName("HEIGHT")->SetAsInteger(1);
  plant->Cancel();
  EXPECT_EQ(plant->FieldByName("HEIGHT")->AsInteger(), 75);

  // A range on height.
  plant->SetRange({40}, {80});
  EXPECT_EQ(table_test::Rows(*plant, "NAME"), "Chard Leek");
  plant->CancelRange();
  EXPECT_EQ(plant->RecordCount(), 5);
  Events();

  // A detail table following the plants.
  plant->SetIndexName("PK_PLANT");
  TDataSource plantSource(nullptr);
  plantSource.SetDataSet(plant);
  TVLMTable* sowing = NewTable("SOWING", "sowing");
  sowing->SetIndexName("BY_PLANT");
  sowing->SetMasterSource(&plantSource);
  sowing->SetMasterFields("ID");
  sowing->Open();
  plant->First();
  for (int32_t week : {12, 16}) {
    sowing->Append();
    sowing->FieldByName("WEEK")->SetAsInteger(week);
    sowing->Post();
  }
  plant->Next();
  EXPECT_EQ(table_test::Rows(*sowing, "WEEK"), "");
  sowing->Append();
  sowing->FieldByName("WEEK")->SetAsInteger(20);
  sowing->Post();
  sowing->Append();
  sowing->FieldByName("WEEK")->SetAsInteger(99);
  sowing->Cancel();
  plant->First();
  EXPECT_EQ(table_test::Rows(*sowing, "PLANT_ID;WEEK"), "1/12 1/16");
  plant->Next();
  EXPECT_EQ(table_test::Rows(*sowing, "PLANT_ID;WEEK"), "2/20");
  Events();

  // The other process sees the posted rows only.
  ASSERT_EQ(peer.Ask("open"), "1");
  EXPECT_EQ(peer.Ask("plants"), "Bean:90 Chard:45 Leek:75 Onion:30 Pea:120");
  EXPECT_EQ(peer.Ask("sowings"), "1:12 1:16 2:20");
  EXPECT_EQ(peer.Ask("check"), "clean");
  EXPECT_EQ(peer.Ask("close"), "1");

  // Closed and opened again: the data as it was.
  sowing->Close();
  plant->Close();
  database.Close();
  EXPECT_EQ(Events(),
            "sowing.BeforeClose | sowing.AfterClose | plant.BeforeClose | plant.AfterClose | "
            "db.BeforeDisconnect | db.AfterDisconnect");
  database.Open();
  plant->Open();
  sowing->Open();
  EXPECT_EQ(Events(),
            "db.BeforeConnect | db.AfterConnect | plant.BeforeOpen | plant.AfterOpen | "
            "sowing.BeforeOpen | sowing.AfterOpen");
  EXPECT_EQ(table_test::Rows(*plant, "ID;NAME;HEIGHT"),
            "1/Pea/120 2/Bean/90 3/Leek/75 4/Chard/45 5/Onion/30");
  plant->First();
  EXPECT_EQ(table_test::Rows(*sowing, "WEEK"), "12 16");
  CheckConsistency();

  ASSERT_EQ(peer.Ask("open"), "1");
  EXPECT_EQ(peer.Ask("plants"), "Bean:90 Chard:45 Leek:75 Onion:30 Pea:120");
  EXPECT_EQ(peer.Ask("check"), "clean");
  EXPECT_EQ(peer.Ask("close"), "1");
  sowing->Close();
  plant->Close();
}

}  // namespace table_main_road_test
