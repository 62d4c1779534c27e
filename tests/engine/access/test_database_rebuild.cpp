// Rebuilding a database file: compact, copy, repair and a change of settings (page size,
// encryption) on a database of three tables linked by foreign keys, with its rows, keys and the
// consistency checker after each; an abort at every progress report; the guards; the
// later-operation rule; and the file held by another process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMPage.h"
#include "engine/core/VLMPageHeader.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMExpression.h"
#include "platform/BackgroundClose.h"
#include "platform/ByteOrder.h"
#include "platform/StringList.h"
#include "platform/db/DBError.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/IndexWalkSupport.h"
#include "tests/engine/access/TableTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/StubExpression.h"

namespace rebuild_test {

namespace fs = std::filesystem;

constexpr char kOpenDatabase[] = "Cannot perform this operation on an open database";
constexpr char kOnlyOnDisk[] = "Operation can be performed only on disk database";
constexpr char kPassword[] = "bean-row";
constexpr int32_t kPlants = 60;

std::set<std::string> Files(const fs::path& Folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder))
    names.insert(entry.path().filename().string());
  return names;
}

// One progress report of the database.
struct Report {
  double Percent;
  TVLMDatabaseOperation Operation;
};

class DatabaseRebuild : public access_test::AccessTest {
 protected:
  // Adding a foreign key to a table with rows checks them through the expression interface;
  // the tests' stub builds those checks as the expression engine does.
  void SetUp() override { VLMSetExpressionFactory(&MakeStubExpression); }
  void TearDown() override {
    FTables.clear();
    VLMSetExpressionFactory(nullptr);
  }
  static std::unique_ptr<TVLMExpression> MakeStubExpression() {
    return std::make_unique<test_support::StubExpression>();
  }

  // The database component "Garden" on File (exclusive unless told otherwise).
  TVLMDatabase& Garden(const std::string& File, bool Exclusive = true,
                       const char* Password = nullptr) {
    return ExclusiveComponent(&FForm, File, "Garden" + std::to_string(++FNames), Password,
                              Exclusive);
  }

  TVLMTable& Table(TVLMDatabase& Database, const std::string& Name) {
    auto table = std::make_unique<TVLMTable>(nullptr);
    table->SetDatabaseName(Database.DatabaseName());
    table->SetTableName(Name);
    FTables.push_back(std::move(table));
    return *FTables.back();
  }

  // PLANT <- SOWING <- HARVEST, each key on the table before it; SOWING is made first so that
  // its key names a table listed after it. Every third plant is deleted again, which leaves
  // free pages for a compact.
  std::string MakeGarden(const char* Password = nullptr) {
    const std::string file = Path("garden.vdb");
    CreateWithComponent(file, Password);
    TVLMDatabase& database = Garden(file, true, Password);
    database.Open();
    TVLMTable& sowing = Table(database, "SOWING");
    sowing.FieldDefs().Add("ID", ftInteger, 0, true);
    sowing.FieldDefs().Add("PLANT_ID", ftInteger);
    sowing.FieldDefs().Add("WEEK", ftInteger);
    sowing.IndexDefs().Add("PK_SOWING", "ID", {ixPrimary, ixUnique});
    sowing.CreateTable();
    TVLMTable& plant = Table(database, "PLANT");
    plant.FieldDefs().Add("ID", ftInteger, 0, true);
    plant.FieldDefs().Add("NAME", ftString, 40);
    plant.IndexDefs().Add("PK_PLANT", "ID", {ixPrimary, ixUnique});
    plant.IndexDefs().Add("BY_NAME", "NAME", {});
    plant.CreateTable();
    TVLMTable& harvest = Table(database, "HARVEST");
    harvest.FieldDefs().Add("SOWING_ID", ftInteger);
    harvest.FieldDefs().Add("NOTE", ftMemo);
    harvest.CreateTable();

    plant.Open();
    for (int32_t id = 1; id <= kPlants; ++id) {
      plant.Append();
      plant.FieldByName("ID")->SetAsInteger(id);
      plant.FieldByName("NAME")->SetAsString("Plant " + std::string(30, 'a' + id % 26));
      plant.Post();
    }
    plant.First();
    while (!plant.Eof()) {
      if (plant.FieldByName("ID")->AsInteger() % 3 == 0)
        plant.Delete();
      else
        plant.Next();
    }
    plant.Close();
    sowing.Open();
    for (int32_t id = 1; id <= 10; ++id) {
      sowing.Append();
      sowing.FieldByName("ID")->SetAsInteger(id);
      sowing.FieldByName("PLANT_ID")->SetAsInteger(id * 3 - 1);
      sowing.FieldByName("WEEK")->SetAsInteger(id + 10);
      sowing.Post();
    }
    sowing.Close();
    harvest.Open();
    for (int32_t id : {2, 5}) {
      harvest.Append();
      harvest.FieldByName("SOWING_ID")->SetAsInteger(id);
      harvest.FieldByName("NOTE")->SetAsString("picked " + std::string(500, 'x'));
      harvest.Post();
    }
    harvest.Close();

    for (const auto& [table, name, column, reference] :
         std::vector<std::tuple<TVLMTable*, const char*, const char*, const char*>>{
             {&sowing, "FK_SOWING_PLANT", "PLANT_ID", "PLANT"},
             {&harvest, "FK_HARVEST_SOWING", "SOWING_ID", "SOWING"}}) {
      TVLMForeignKeyDef key;
      key.Name = name;
      key.ColumnNames = column;
      key.ReferenceTableName = reference;
      key.DeleteAction = fkaCascade;
      table->AddForeignKey(key);
    }
    FTables.clear();
    database.Close();
    return file;
  }

  // The garden's tables, rows and keys through Database, and the consistency checker.
  void ExpectGarden(TVLMDatabase& Database) {
    Database.Open();
    TStringList names;
    Database.GetTablesList(&names);
    std::set<std::string> tables;
    for (int32_t i = 0; i < names.Count(); ++i) tables.insert(names[i]);
    EXPECT_EQ(tables, (std::set<std::string>{"HARVEST", "PLANT", "SOWING"}));

    TVLMTable& plant = Table(Database, "PLANT");
    plant.SetIndexName("PK_PLANT");
    plant.Open();
    std::string expected;
    for (int32_t id = 1; id <= kPlants; ++id)
      if (id % 3 != 0) expected += (expected.empty() ? "" : " ") + std::to_string(id);
    EXPECT_EQ(table_test::Rows(plant, "ID"), expected);
    ASSERT_TRUE(table_test::MoveTo(plant, "ID", "7"));
    EXPECT_EQ(table_test::Current(plant, "NAME"), "Plant " + std::string(30, 'h'));
    EXPECT_EQ(plant.IndexDefs().Count(), 2);
    plant.Close();
    TVLMTable& sowing = Table(Database, "SOWING");
    sowing.Open();
    EXPECT_EQ(table_test::Rows(sowing, "ID;PLANT_ID;WEEK"),
              "1/2/11 2/5/12 3/8/13 4/11/14 5/14/15 6/17/16 7/20/17 8/23/18 9/26/19 10/29/20");
    sowing.Close();
    TVLMTable& harvest = Table(Database, "HARVEST");
    harvest.Open();
    EXPECT_EQ(table_test::Rows(harvest, "SOWING_ID"), "2 5");
    harvest.First();
    EXPECT_EQ(harvest.FieldByName("NOTE")->AsString(), "picked " + std::string(500, 'x'));
    harvest.Close();

    for (const auto& [table, key, reference] :
         std::vector<std::tuple<TVLMTable*, const char*, const char*>>{
             {&sowing, "FK_SOWING_PLANT", "PLANT"}, {&harvest, "FK_HARVEST_SOWING", "SOWING"}}) {
      table->FieldDefs().SetUpdated(false);
      table->FieldDefs().Update();
      ASSERT_EQ(table->ForeignKeyDefs().Count(), 1) << table->TableName();
      EXPECT_EQ(table->ForeignKeyDefs().Defs(0)->Name, key);
      EXPECT_EQ(table->ForeignKeyDefs().Defs(0)->ReferenceTableName, reference);
      EXPECT_EQ(table->ForeignKeyDefs().Defs(0)->DeleteAction, fkaCascade);
    }
    FTables.clear();

    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(Database.Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << report.ToString();
    Database.Close();
  }

  // The page size in the file's header.
  static int32_t PageSizeOf(const std::string& File, TVLMDatabase& Database) {
    Database.Open();
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(Database.Handle()->GetDatabaseData());
    const int32_t size = data != nullptr ? data->DiskPageManager()->Header().PageSize : -1;
    Database.Close();
    EXPECT_TRUE(fs::exists(File));
    return size;
  }

  // Records every progress report of Database; Abort is set at report number AbortAt.
  void Watch(TVLMDatabase& Database, int32_t AbortAt = -1) {
    FReports.clear();
    Database.OnProgress = [this, AbortAt](TComponent* /*Sender*/, double Percent,
                                          TVLMDatabaseOperation Operation, bool& Abort) {
      if (static_cast<int32_t>(FReports.size()) == AbortAt) Abort = true;
      FReports.push_back({Percent, Operation});
      // The second component is in the session while the new file is built.
      FSecondName.clear();
      for (int32_t i = 0; i < DefaultSession->DatabaseCount(); ++i) {
        const std::string& name = DefaultSession->Databases(i)->DatabaseName();
        if (name.rfind("TempDatabase", 0) == 0) FSecondName = name;
      }
    };
  }

  std::vector<double> Percents() const {
    std::vector<double> out;
    for (const Report& report : FReports) out.push_back(report.Percent);
    return out;
  }

  TComponent FForm{nullptr};
  std::vector<std::unique_ptr<TVLMTable>> FTables;
  std::vector<Report> FReports;
  std::string FSecondName;
  int32_t FNames = 0;
};

TEST_F(DatabaseRebuild, CompactKeepsRowsAndKeysAndDropsFreeSpace) {
  const std::string file = MakeGarden();
  const auto before = fs::file_size(file);
  TVLMDatabase& database = Garden(file);
  Watch(database);
  database.CompactDatabase();

  EXPECT_LE(fs::file_size(file), before);
  EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"garden.vdb"}));
  EXPECT_EQ(Percents(), (std::vector<double>{0, 100.0 / 3, 200.0 / 3, 100, 100}));
  for (const Report& report : FReports) EXPECT_EQ(report.Operation, dbopCompact);
  // "TempDatabase" and a decimal number below 2147483647.
  ASSERT_GT(FSecondName.size(), 12u);
  const std::string digits = FSecondName.substr(12);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << FSecondName;
  EXPECT_LT(std::stoll(digits), 2147483647LL);
  EXPECT_FALSE(database.Connected());
  ExpectGarden(database);
  // Compacted again, the file stays as it is in content.
  database.CompactDatabase();
  ExpectGarden(database);
}

TEST_F(DatabaseRebuild, AnEmptyDatabaseCompactsWithProgressZeroThenHundred) {
  const std::string file = Path("empty.vdb");
  CreateWithComponent(file);
  TVLMDatabase& database = Garden(file);
  Watch(database);
  database.CompactDatabase();
  EXPECT_EQ(Percents(), (std::vector<double>{0, 100}));
  EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"empty.vdb"}));
  TStringList names;
  database.GetTablesList(&names);
  EXPECT_EQ(names.Count(), 0);
}

TEST_F(DatabaseRebuild, CopyLeavesTheOriginalAndReplacesATargetOnlyWhenComplete) {
  const std::string file = MakeGarden();
  const auto original = test_support::ReadWholeFile(file);
  test_support::WriteWholeFile(Path("copy.vdb"), {1, 2, 3});
  // Copying does not need the database exclusively.
  TVLMDatabase& database = Garden(file, false);
  Watch(database);
  std::string log = "old text";
  EXPECT_TRUE(database.CopyDatabase(log, Path("copy.vdb")));
  EXPECT_EQ(log, "");
  for (const Report& report : FReports) EXPECT_EQ(report.Operation, dbopCopy);
  EXPECT_EQ(test_support::ReadWholeFile(file), original);
  EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"copy.vdb", "garden.vdb"}));
  ExpectGarden(Garden(Path("copy.vdb")));
  ExpectGarden(database);

  // The target is this database's file, under its name or another, or held by another process:
  // refused, nothing changed.
  fs::create_hard_link(file, Path("alias.vdb"));
  for (const std::string& target : {file, Path("alias.vdb")})
    access_test::ExpectDatabaseError([&] { database.CopyDatabase(target); }, kOpenDatabase);
  ASSERT_TRUE(fs::remove(Path("alias.vdb")));
  {
    const auto copied = test_support::ReadWholeFile(Path("copy.vdb"));
    test_support::ChildPeer peer(access_test::FileHoldingPeer(Path("copy.vdb")));
    ASSERT_EQ(peer.Ask("open"), "1");
    access_test::ExpectDatabaseError([&] { database.CopyDatabase(Path("copy.vdb")); },
                                     kOpenDatabase);
    ASSERT_EQ(peer.Ask("close"), "1");
    EXPECT_EQ(test_support::ReadWholeFile(Path("copy.vdb")), copied);
  }
  EXPECT_EQ(test_support::ReadWholeFile(file), original);
  EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"copy.vdb", "garden.vdb"}));

  // Connected or not local: refused.
  database.Open();
  access_test::ExpectDatabaseError([&] { database.CopyDatabase(Path("other.vdb")); },
                                   kOpenDatabase);
  database.Close();
  database.SetLocalDatabase(false);
  access_test::ExpectDatabaseError([&] { database.CopyDatabase(Path("other.vdb")); },
                                   "Error - operation is not supported");
  EXPECT_FALSE(fs::exists(Path("other.vdb")));
}

TEST_F(DatabaseRebuild, RepairOfASoundDatabaseKeepsEverythingAndLeavesNoBackupBehind) {
  const std::string file = MakeGarden();
  TVLMDatabase& database = Garden(file);
  for (int32_t round = 0; round < 2; ++round) {
    Watch(database);
    std::string log;
    EXPECT_TRUE(database.RepairDatabase(log, false));
    EXPECT_EQ(log, "");
    for (const Report& report : FReports) EXPECT_EQ(report.Operation, dbopRepair);
    EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"garden.vdb"}));
    ExpectGarden(database);
  }
}

// The engine's cursor repairs each table into the new file, plain and encrypted: every row,
// index and foreign key comes back (the keys once every table exists), the log stays empty, the
// checker finds nothing, and the original is gone once the repaired file is in place.
TEST_F(DatabaseRebuild, RepairByTheEnginesCursorKeepsEveryTableRowIndexAndKey) {
  for (const char* password : {static_cast<const char*>(nullptr), kPassword}) {
    SCOPED_TRACE(password != nullptr ? "encrypted" : "plain");
    const std::string file = MakeGarden(password);
    TVLMDatabase& database = Garden(file, true, password);
    Watch(database);
    std::string log = "old text";
    EXPECT_TRUE(database.RepairDatabase(log, true));
    EXPECT_EQ(log, "");
    EXPECT_EQ(Percents(), (std::vector<double>{0, 100.0 / 3, 200.0 / 3, 100, 100}));
    for (const Report& report : FReports) EXPECT_EQ(report.Operation, dbopRepair);
    EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"garden.vdb"}));
    EXPECT_EQ(database.IsDatabaseEncrypted(), password != nullptr);
    ExpectGarden(database);
    // The keys work on the repaired file: deleting a plant cascades to its sowings and their
    // harvests.
    database.Open();
    TVLMTable& plant = Table(database, "PLANT");
    plant.SetIndexName("PK_PLANT");
    plant.Open();
    ASSERT_TRUE(table_test::MoveTo(plant, "ID", "5"));
    plant.Delete();
    plant.Close();
    TVLMTable& harvest = Table(database, "HARVEST");
    harvest.Open();
    EXPECT_EQ(table_test::Rows(harvest, "SOWING_ID"), "5");
    harvest.Close();
    FTables.clear();
    database.Close();
    ASSERT_TRUE(fs::remove(file));
  }
}

// A table the new file has already under its name is not replaced: the engine's copy answers
// false with its line, and the repair goes on with the other tables. Here the cursor repair of a
// single table runs into a database holding that name.
TEST_F(DatabaseRebuild, TheEnginesCursorDoesNotReplaceATableOfTheNameInTheOtherDatabase) {
  const std::string file = MakeGarden();
  const std::string other = Path("other.vdb");
  CreateWithComponent(other);
  TVLMDatabase& target = Garden(other);
  target.Open();
  TVLMTable& taken = Table(target, "HARVEST");
  taken.FieldDefs().Add("X", ftInteger);
  taken.CreateTable();
  FTables.clear();
  TVLMDatabase& database = Garden(file);
  database.Open();
  for (const char* name : {"HARVEST", "PLANT"}) {
    SCOPED_TRACE(name);
    TVLMTable& table = Table(database, name);
    table.SetExclusive(true);
    std::string log;
    const bool copied = table.RepairTableByCursor(log, &target);
    if (std::string(name) == "HARVEST") {
      EXPECT_FALSE(copied);
      EXPECT_EQ(log, "Error - repair table failed. Cannot create new table: HARVEST\r\n");
    } else {
      EXPECT_TRUE(copied);
      EXPECT_EQ(log, "");
    }
  }
  FTables.clear();
  // The target has its own HARVEST and the copied PLANT; the source is as it was.
  TVLMTable& harvest = Table(target, "HARVEST");
  harvest.FieldDefs().Update();
  EXPECT_EQ(harvest.FieldDefs().Count(), 1);
  TVLMTable& plant = Table(target, "PLANT");
  plant.SetIndexName("BY_NAME");
  plant.Open();
  EXPECT_EQ(plant.RecordCount(), kPlants - kPlants / 3);
  plant.Close();
  FTables.clear();
  auto* data = dynamic_cast<TVLMDiskDatabaseData*>(target.Handle()->GetDatabaseData());
  ASSERT_NE(data, nullptr);
  const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
  EXPECT_TRUE(report.IsClean()) << report.ToString();
  target.Close();
  database.Close();
  ExpectGarden(database);
}

// Repaired in place by the engine's cursor, an indexed table gets indexes of its own: the
// checker finds every index whole after the original's pages are freed.
TEST_F(DatabaseRebuild, ATableRepairedInPlaceByTheEnginesCursorHasIndexesOfItsOwn) {
  const std::string file = Path("beds.vdb");
  CreateWithComponent(file);
  TVLMDatabase& database = Garden(file);
  database.Open();
  TVLMTable& bed = Table(database, "BED");
  bed.FieldDefs().Add("ID", ftInteger, 0, true);
  bed.FieldDefs().Add("NAME", ftString, 30);
  bed.IndexDefs().Add("PK_BED", "ID", {ixPrimary, ixUnique});
  bed.IndexDefs().Add("BY_NAME", "NAME", {});
  bed.CreateTable();
  bed.Open();
  database.StartTransaction();
  for (int32_t id = 1; id <= 40; ++id) {
    bed.Append();
    bed.FieldByName("ID")->SetAsInteger(id);
    bed.FieldByName("NAME")->SetAsString("Bed " + std::to_string(1000 - id));
    bed.Post();
  }
  database.Commit(false);
  bed.Close();
  bed.SetExclusive(true);
  std::string log;
  EXPECT_TRUE(bed.RepairTableByCursor(log));
  EXPECT_EQ(log, "");
  bed.SetIndexName("BY_NAME");
  bed.Open();
  EXPECT_EQ(bed.RecordCount(), 40);
  bed.First();
  EXPECT_EQ(table_test::Current(bed, "ID"), "40");
  bed.Close();
  FTables.clear();
  auto* data = dynamic_cast<TVLMDiskDatabaseData*>(database.Handle()->GetDatabaseData());
  ASSERT_NE(data, nullptr);
  const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
  EXPECT_TRUE(report.IsClean()) << report.ToString();
  database.Close();
}

// Page size and encryption, each way: the rows, keys and checker on the new file, which the
// component then opens with the new settings.
TEST_F(DatabaseRebuild, ChangeOfSettingsRebuildsWithTheNewPageSizeAndCipher) {
  const std::string file = MakeGarden();
  TVLMDatabase& database = Garden(file);
  const int32_t oldPageSize = PageSizeOf(file, database);
  const int32_t newPageSize = oldPageSize == 8192 ? 2048 : 8192;

  TVLMOptionsEditor options;
  options.Assign(database.Options());
  options.SetPageSize(newPageSize);
  Watch(database);
  EXPECT_TRUE(database.ChangeDatabaseSettings(&options, nullptr));
  for (const Report& report : FReports) EXPECT_EQ(report.Operation, dbopChangeDatabaseSettings);
  EXPECT_EQ(PageSizeOf(file, database), newPageSize);
  EXPECT_FALSE(database.IsDatabaseEncrypted());
  ExpectGarden(database);

  TVLMCryptoParamsEditor crypto;
  crypto.SetCryptoAlgorithm(craBlowfish);
  crypto.SetCryptoMode(acmCTS);
  crypto.SetPassword(kPassword);
  EXPECT_TRUE(database.ChangeDatabaseSettings(nullptr, &crypto));
  EXPECT_TRUE(database.IsDatabaseEncrypted());
  EXPECT_TRUE(database.IsDatabaseEncryptedByPassword());
  EXPECT_EQ(PageSizeOf(file, database), newPageSize);
  ExpectGarden(database);
  // A component with the old, plain settings cannot read it; one with the password can.
  EXPECT_THROW(Garden(file).Open(), EVLMException);
  ExpectGarden(Garden(file, true, kPassword));

  TVLMCryptoParamsEditor plain;
  EXPECT_TRUE(database.ChangeDatabaseSettings(nullptr, &plain));
  EXPECT_FALSE(database.IsDatabaseEncrypted());
  ExpectGarden(Garden(file));
  EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"garden.vdb"}));
}

// A compact, copy or repair keeps the file's own page size and cipher, also through a component
// that holds only the password (the header names the cipher) and default page options.
TEST_F(DatabaseRebuild, TheFilesOwnSettingsAreKept) {
  const std::string file = MakeGarden(kPassword);
  {
    TVLMDatabase& setter = Garden(file, true, kPassword);
    TVLMOptionsEditor options;
    options.Assign(setter.Options());
    options.SetPageSize(8192);
    ASSERT_TRUE(setter.ChangeDatabaseSettings(&options, nullptr));
  }
  auto passwordOnly = [&]() -> TVLMDatabase& {
    TVLMDatabase& database = Garden(file);
    database.CryptoParams().SetPassword(kPassword);
    return database;
  };
  passwordOnly().CompactDatabase();
  std::string log;
  EXPECT_TRUE(passwordOnly().RepairDatabase(log, false)) << log;
  EXPECT_TRUE(passwordOnly().CopyDatabase(log, Path("copy.vdb"))) << log;
  for (const std::string& name : {file, Path("copy.vdb")}) {
    SCOPED_TRACE(name);
    TVLMDatabase& reader = Garden(name, true, kPassword);
    EXPECT_TRUE(reader.IsDatabaseEncryptedByPassword());
    EXPECT_EQ(PageSizeOf(name, reader), 8192);
    ExpectGarden(reader);
    EXPECT_THROW(Garden(name).Open(), EVLMException);
  }
}

// An abort at each report - at 0, after each table, and at 100 - leaves the database file as
// it was and no new file, for a compact, a repair and a copy alike.
TEST_F(DatabaseRebuild, AnAbortAtEachProgressReportKeepsTheOldFile) {
  const std::string file = MakeGarden();
  const auto original = test_support::ReadWholeFile(file);
  TVLMDatabase& database = Garden(file);
  for (int32_t at = 0; at < 5; ++at) {
    SCOPED_TRACE("abort at report " + std::to_string(at));
    // Every report for a compact; a repair and a copy at the first, a middle and the last.
    const bool others = at % 2 == 0;
    Watch(database, at);
    try {
      database.CompactDatabase();
      ADD_FAILURE() << "the compact did not fail";
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, kVLMCodeCompactDatabaseFailed);
      const std::string start = "Cannot compact database file '" + file +
                                "', repair database is recommended. Error log: ";
      EXPECT_EQ(e.Message().rfind(start, 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find("Operation aborted - Native error: 10739"), std::string::npos)
          << e.Message();
    }
    EXPECT_EQ(static_cast<int32_t>(FReports.size()), at + 1);

    if (others) {
      Watch(database, at);
      std::string log;
      EXPECT_FALSE(database.RepairDatabase(log, false));
      EXPECT_EQ(log, "\r\nOperation aborted");

      Watch(database, at);
      EXPECT_FALSE(database.CopyDatabase(log, Path("copy.vdb")));
      EXPECT_EQ(log, "\r\nOperation aborted");
    }

    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(test_support::ReadWholeFile(file), original);
    EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"garden.vdb"}));
  }
  database.OnProgress = nullptr;
  ExpectGarden(database);
}

// A table whose copy fails (here: its own progress aborts the copy of its rows) stops a compact,
// which raises 10739 with the log and keeps the old file; a repair goes on with the other tables,
// names the table in its log, and keeps the original beside the repaired file.
TEST_F(DatabaseRebuild, ATableThatFailsStopsACompactButNotARepair) {
  const std::string file = MakeGarden();
  const auto original = test_support::ReadWholeFile(file);
  TVLMDatabase& database = Garden(file);
  database.OnTableProgress = [](TComponent* Sender, double, TVLMTableOperation, bool& Abort) {
    if (auto* table = dynamic_cast<TVLMTable*>(Sender); table && table->TableName() == "PLANT")
      Abort = true;
  };
  try {
    database.CompactDatabase();
    ADD_FAILURE() << "the compact did not fail";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, kVLMCodeCompactDatabaseFailed);
    EXPECT_NE(e.Message().find("Error log: Error - repair table 'PLANT' failed."),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(test_support::ReadWholeFile(file), original);
  EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"garden.vdb"}));

  std::string log;
  EXPECT_TRUE(database.RepairDatabase(log, false));
  EXPECT_EQ(log.rfind("Error - repair table 'PLANT' failed.", 0), 0u) << log;
  std::set<std::string> files = Files(FDir.Path());
  ASSERT_EQ(files.size(), 2u);
  files.erase("garden.vdb");
  const std::string kept = *files.begin();
  EXPECT_EQ(kept.rfind("garden.vdb.", 0), 0u);
  EXPECT_EQ(kept.substr(kept.size() - 4), ".bak");
  EXPECT_NE(log.find("The original database file is kept as '" + Path(kept) + "'"),
            std::string::npos)
      << log;
  EXPECT_EQ(test_support::ReadWholeFile(Path(kept)), original);
  // The repaired file has the other tables whole.
  database.OnTableProgress = nullptr;
  database.Open();
  TVLMTable& sowing = Table(database, "SOWING");
  sowing.Open();
  EXPECT_EQ(sowing.RecordCount(), 10);
  sowing.Close();
  TVLMTable& harvest = Table(database, "HARVEST");
  harvest.Open();
  EXPECT_EQ(harvest.RecordCount(), 2);
  harvest.Close();
  FTables.clear();
  database.Close();
  // The original, under its own name again, is whole.
  ASSERT_TRUE(fs::remove(file));
  fs::rename(Path(kept), file);
  ExpectGarden(database);
}

// The file a rebuild replaces (the old database, a copy's earlier target, a repair's original
// under its backup name) is freed once its last handle closes, on the platform's helper
// thread: after waiting for that thread no handle on a file without a name is left.
TEST_F(DatabaseRebuild, TheReplacedFilesLastHandleIsClosed) {
  const std::string file = MakeGarden();
  TVLMDatabase& database = Garden(file);
  test_support::WriteWholeFile(Path("copy.vdb"), {1, 2, 3});
  const struct {
    const char* Name;
    std::function<void()> Run;
  } cases[] = {
      {"compact", [&] { database.CompactDatabase(); }},
      {"repair", [&] { EXPECT_TRUE(database.RepairDatabase(false)); }},
      {"copy over a file", [&] { EXPECT_TRUE(database.CopyDatabase(Path("copy.vdb"))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Run();
    WaitForBackgroundCloses();
    EXPECT_EQ(access_test::DeletedFilesHeld(FDir.Path()), 0);
    EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"copy.vdb", "garden.vdb"}));
    ExpectGarden(database);
  }
  ExpectGarden(Garden(Path("copy.vdb")));
}

// The operation is repair or compact, then a change of settings, then a copy: the later rule
// wins, and with it what it needs.
TEST_F(DatabaseRebuild, TheLaterOperationRuleWins) {
  const std::string file = MakeGarden();
  const auto original = test_support::ReadWholeFile(file);
  TVLMDatabase& database = Garden(file, false);
  TVLMOptionsEditor options;
  options.Assign(database.Options());

  // Repair with settings and a new file name is a copy: no exclusive use, the file untouched.
  Watch(database);
  std::string log;
  EXPECT_TRUE(
      database.InternalRepairDatabase(true, log, true, &options, nullptr, Path("copy.vdb")));
  ASSERT_FALSE(FReports.empty());
  for (const Report& report : FReports) EXPECT_EQ(report.Operation, dbopCopy);
  EXPECT_EQ(test_support::ReadWholeFile(file), original);
  ExpectGarden(Garden(Path("copy.vdb")));

  // Repair with settings is a change of settings, which needs the database exclusively.
  access_test::ExpectEngineError(
      [&] { database.InternalRepairDatabase(true, log, true, &options, nullptr, ""); },
      kVLMCodeRebuildNotExclusive,
      "Database '" + database.DatabaseName() + "' is not opened in exclusive mode");
  database.SetExclusive(true);
  Watch(database);
  EXPECT_TRUE(database.InternalRepairDatabase(true, log, true, &options, nullptr, ""));
  ASSERT_FALSE(FReports.empty());
  for (const Report& report : FReports) EXPECT_EQ(report.Operation, dbopChangeDatabaseSettings);
  ExpectGarden(database);
}

TEST_F(DatabaseRebuild, GuardsRefuseBeforeAnyFileIsMade) {
  const std::string file = MakeGarden();
  const auto original = test_support::ReadWholeFile(file);

  // Not exclusive: compact, repair and a change of settings.
  TVLMDatabase& shared = Garden(file, false);
  const std::string notExclusive =
      "Database '" + shared.DatabaseName() + "' is not opened in exclusive mode";
  TVLMOptionsEditor options;
  std::string log;
  access_test::ExpectEngineError([&] { shared.CompactDatabase(); }, kVLMCodeRebuildNotExclusive,
                                 notExclusive);
  access_test::ExpectEngineError([&] { shared.RepairDatabase(log, false); },
                                 kVLMCodeRebuildNotExclusive, notExclusive);
  access_test::ExpectEngineError([&] { shared.ChangeDatabaseSettings(&options, nullptr); },
                                 kVLMCodeRebuildNotExclusive, notExclusive);

  // Connected.
  TVLMDatabase& database = Garden(file);
  database.Open();
  access_test::ExpectDatabaseError([&] { database.CompactDatabase(); }, kOpenDatabase);
  database.Close();

  // Held by another component of this process, then by another process.
  shared.Open();
  access_test::ExpectDatabaseError([&] { database.CompactDatabase(); }, kOpenDatabase);
  shared.Close();
  test_support::ChildPeer peer(access_test::FileHoldingPeer(file));
  ASSERT_EQ(peer.Ask("open"), "1");
  access_test::ExpectDatabaseError([&] { database.CompactDatabase(); }, kOpenDatabase);
  access_test::ExpectDatabaseError([&] { database.RepairDatabase(log, false); }, kOpenDatabase);
  access_test::ExpectDatabaseError([&] { database.ChangeDatabaseSettings(&options, nullptr); },
                                   kOpenDatabase);
  EXPECT_EQ(test_support::ReadWholeFile(file), original);
  EXPECT_EQ(Files(FDir.Path()), (std::set<std::string>{"garden.vdb"}));
  ASSERT_EQ(peer.Ask("close"), "1");
  database.CompactDatabase();
  ExpectGarden(database);

  // The built-in databases.
  for (const char* name : {"MEMORY", "TEMP"}) {
    SCOPED_TRACE(name);
    TVLMDatabase* builtIn = DefaultSession->OpenDatabase(name);
    ASSERT_NE(builtIn, nullptr);
    DefaultSession->CloseDatabase(builtIn);
    access_test::ExpectEngineError([&] { builtIn->CompactDatabase(); }, kVLMCodeCompactNotOnDisk,
                                   kOnlyOnDisk);
    access_test::ExpectEngineError([&] { builtIn->RepairDatabase(log, false); },
                                   kVLMCodeRepairNotOnDisk, kOnlyOnDisk);
    access_test::ExpectEngineError([&] { builtIn->ChangeDatabaseSettings(&options, nullptr); },
                                   kVLMCodeChangeSettingsNotOnDisk, kOnlyOnDisk);
  }
}

// The repair by the engine's cursor into another database (its indexes built once at the end)
// against the same repair in place (row by row, each row's keys checked as it is posted), on a
// table whose stored rows were damaged: a unique key made a duplicate by changing a row's bytes
// on its page, a row page made unreadable, or both. Both answer alike, log the same lines (a
// duplicate found by the build fails the copy at that row, so a read failure met only after it
// is not logged) and leave the same rows in the same orders; the checker finds both files clean.
TEST_F(DatabaseRebuild, TheCursorsRepairIntoAnotherFileAnswersAsTheRepairInPlace) {
  constexpr int32_t kRows = 60;
  // Stored values whose bytes are found on the row pages only where they are.
  const auto code = [](int32_t Id) { return 0x3C3C0000 + Id; };
  const auto key = [](int32_t Id) { return 0x5B5B0000 + Id; };
  struct Case {
    const char* Name;
    int32_t DuplicateOf;  // the row whose CODE the row Duplicate takes; 0: none
    int32_t Duplicate;
    int32_t DamagedPage;  // the 0-based row page made unreadable; -1: none
    bool Keyed = false;   // ID the primary key (the rows then posted with their check)
    int32_t IdDuplicateOf = 0;  // as above, for ID
    int32_t IdDuplicate = 0;
  };
  const std::vector<Case> cases = {
      {"a duplicate", 2, 5, -1},
      {"a duplicate before a damaged page", 2, 5, 2},
      {"a damaged page, then a duplicate read backwards", 59, 58, 1},
      {"a duplicate across the damaged page", 2, 59, 1},
      {"a duplicate of a row read later", 40, 3, -1},
      {"a damaged page alone", 0, 0, 1},
      {"a primary key and a duplicate", 2, 5, -1, true},
      {"a primary key and a duplicate before a damaged page", 2, 5, 2, true},
      {"a duplicate before a row the primary key refuses", 2, 5, -1, true, 20, 30},
      {"a row the primary key refuses alone", 0, 0, -1, true, 20, 30},
  };
  int32_t round = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    const std::string file = Path("plot" + std::to_string(++round) + ".vdb");
    const std::string other = Path("other" + std::to_string(round) + ".vdb");
    CreateWithComponent(file);
    CreateWithComponent(other);
    TVLMDatabase& database = Garden(file);
    database.Open();
    TVLMTable& plot = Table(database, "PLOT");
    plot.FieldDefs().Add("ID", ftInteger);
    plot.FieldDefs().Add("CODE", ftInteger);
    plot.FieldDefs().Add("NOTE", ftFixedChar, 300);
    if (test.Keyed) plot.IndexDefs().Add("PK_PLOT", "ID", {ixPrimary, ixUnique});
    plot.IndexDefs().Add("UQ_CODE", "CODE", {ixUnique});
    plot.IndexDefs().Add("BY_NOTE", "NOTE", {});
    plot.CreateTable();
    plot.Open();
    for (int32_t id = 1; id <= kRows; ++id) {
      plot.Append();
      plot.FieldByName("ID")->SetAsInteger(key(id));
      plot.FieldByName("CODE")->SetAsInteger(code(id));
      plot.FieldByName("NOTE")->SetAsString(std::string(200, static_cast<char>('a' + id % 5)));
      plot.Post();
    }
    plot.Close();
    FTables.clear();

    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(database.Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    TVLMDiskPageManager& pages = *data->DiskPageManager();
    std::vector<int32_t> rowPages;
    for (int32_t no = 0; no < pages.GetPageCount(); ++no) {
      TVLMPage* page = pages.GetPage(9, no);
      if (VLMGetPageType(page->GetPageHeader()) == 12) rowPages.push_back(no);
      pages.PutPage(page);
    }
    ASSERT_GE(rowPages.size(), 4u);
    // The row Of's value given to the row Row: its stored bytes changed in place.
    auto duplicate = [&](int32_t Row, int32_t Of) {
      uint8_t from[4], to[4];
      StoreLE32(from, static_cast<uint32_t>(Row));
      StoreLE32(to, static_cast<uint32_t>(Of));
      int32_t found = 0;
      for (int32_t no : rowPages) {
        TVLMPage* page = pages.GetPage(9, no);
        uint8_t* bytes = page->GetPageHeader();
        for (int32_t at = 0; at + 4 <= page->GetPageSize(); ++at) {
          if (std::memcmp(bytes + at, from, 4) != 0) continue;
          std::memcpy(bytes + at, to, 4);
          page->IsDirty = true;
          ++found;
        }
        pages.PutPage(page);
      }
      pages.ApplyChanges(9);
      ASSERT_EQ(found, 1);
    };
    if (test.Duplicate != 0) duplicate(code(test.Duplicate), code(test.DuplicateOf));
    if (test.IdDuplicate != 0) duplicate(key(test.IdDuplicate), key(test.IdDuplicateOf));
    if (test.DamagedPage >= 0) {
      TVLMPage* page = pages.GetPage(9, rowPages[static_cast<size_t>(test.DamagedPage)]);
      VLMSetPageType(page->GetPageHeader(), 11);
      page->IsDirty = true;
      pages.PutPage(page);
      pages.ApplyChanges(9);
    }

    TVLMDatabase& target = Garden(other);
    target.Open();
    TVLMTable& into = Table(database, "PLOT");
    into.SetExclusive(true);
    std::string bulkLog;
    const bool bulk = into.RepairTableByCursor(bulkLog, &target);
    FTables.clear();
    TVLMTable& inPlace = Table(database, "PLOT");
    inPlace.SetExclusive(true);
    std::string rowLog;
    const bool rowByRow = inPlace.RepairTableByCursor(rowLog);
    FTables.clear();
    EXPECT_EQ(bulk, rowByRow);
    EXPECT_EQ(bulkLog, rowLog);
    // A read failure is logged unless the duplicate before it ended the copy.
    EXPECT_EQ(bulkLog.find("is out of range") != std::string::npos,
              test.DamagedPage >= 0 &&
                  std::string(test.Name).find("before a damaged page") == std::string::npos)
        << bulkLog;
    if (test.Duplicate != 0) {
      EXPECT_FALSE(bulk);
      EXPECT_NE(bulkLog.find("Constraint unique 'UQ_CODE' violated. Duplicate found."),
                std::string::npos)
          << bulkLog;
    } else if (test.IdDuplicate != 0) {
      EXPECT_FALSE(bulk);
      EXPECT_NE(bulkLog.find("'PK_PLOT'"), std::string::npos) << bulkLog;
    } else {
      EXPECT_TRUE(bulk) << bulkLog;
    }

    // The rows in their own order and by each index, in both files; a failed repair leaves
    // the damaged table as it was and nothing in the other file.
    auto rows = [&](TVLMDatabase& Database, const char* Index) {
      TVLMTable& table = Table(Database, "PLOT");
      table.SetIndexName(Index);
      table.Open();
      const std::string text = table_test::Rows(table, "ID;CODE;NOTE");
      table.Close();
      return text;
    };
    TStringList names;
    target.GetTablesList(&names);
    EXPECT_EQ(names.Count(), bulk ? 1 : 0);
    names.Clear();
    database.GetTablesList(&names);
    EXPECT_EQ(names.Count(), 1);
    // Equal NOTE keys: the copy built by the sort has them in the order of its rows, the one
    // made row by row in an order its tree's history decides; the runs hold the same rows.
    auto byNote = [&](TVLMDatabase& Database) {
      std::vector<access_test::KeyedRow> walk;
      TVLMTable& table = Table(Database, "PLOT");
      table.SetIndexName("BY_NOTE");
      table.Open();
      for (table.First(); !table.Eof(); table.Next())
        walk.emplace_back(table_test::Current(table, "NOTE"), table_test::Current(table, "ID"));
      table.Close();
      return walk;
    };
    if (bulk) {
      for (const char* index : {"", "UQ_CODE"}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(rows(target, index), rows(database, index));
      }
      access_test::ExpectSameWalk(byNote(database), byNote(target));
    }
    FTables.clear();
    // The source is checked once the repair in place has replaced its damaged table.
    for (TVLMDatabase* checked : bulk ? std::vector<TVLMDatabase*>{&database, &target}
                                      : std::vector<TVLMDatabase*>{&target}) {
      auto* disk = dynamic_cast<TVLMDiskDatabaseData*>(checked->Handle()->GetDatabaseData());
      ASSERT_NE(disk, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*disk->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << report.ToString();
    }
    target.Close();
    database.Close();
  }
}

// A file that cannot be opened ends the routine with the log line and false (a compact with
// 10739), and the new file is gone.
TEST_F(DatabaseRebuild, AFileThatCannotBeOpenedIsLoggedAndLeavesNothing) {
  const std::string file = Path("missing.vdb");
  TVLMDatabase& database = Garden(file);
  std::string log;
  EXPECT_FALSE(database.RepairDatabase(log, false));
  EXPECT_EQ(log.rfind("Cannot open database file '" + file + "' due to error: ", 0), 0u) << log;
  for (const auto& name : Files(FDir.Path())) ADD_FAILURE() << name;
  EXPECT_TRUE(Files(FDir.Path()).empty());
  EXPECT_THROW(database.CompactDatabase(), EVLMException);
  EXPECT_TRUE(Files(FDir.Path()).empty());
}

}  // namespace rebuild_test

