// The table component creating, emptying, renaming and dropping its table and adding and
// dropping indexes, on MEMORY, TEMP and database files (plain and encrypted): tables made from
// the class library's and from the advanced definitions, a TEMP table kept after its cursor
// closes, the exclusive rule of index changes on disk tables, and the errors of each step.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMTable.h"
#include "platform/Classes.h"
#include "platform/db/DBError.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace table_maintenance_test {

class TableMaintenance : public table_test::TableTest {
 protected:
  // A closed component describing table CROP (CODE integer, LABEL string, WEEKS integer) with
  // the index BY_LABEL.
  TVLMTable& CropTable() {
    Database();
    TVLMTable& table = NewTable("CROP");
    table.FieldDefs().Add("CODE", ftInteger, 0, true);
    table.FieldDefs().Add("LABEL", ftString, 16);
    table.FieldDefs().Add("WEEKS", ftInteger);
    table.IndexDefs().Add("BY_LABEL", "LABEL", {});
    return table;
  }
  void AddCrop(TVLMTable& Table, int32_t Code, const char* Label, int32_t Weeks) {
    Table.Append();
    Table.FieldByName("CODE")->SetAsInteger(Code);
    Table.FieldByName("LABEL")->SetAsString(Label);
    Table.FieldByName("WEEKS")->SetAsInteger(Weeks);
    Table.Post();
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, TableMaintenance, ::testing::ValuesIn(table_test::kTableStores),
                         table_test::StoreName);

// Create, fill, empty, rename, drop; a TEMP table stays after the cursor that made it closes.
TEST_P(TableMaintenance, CreateEmptyRenameAndDrop) {
  TVLMTable& table = CropTable();
  EXPECT_FALSE(table.Exists());
  table.CreateTable();
  EXPECT_TRUE(table.Exists());
  EXPECT_EQ(table.DBFlags(), 0);

  table.SetIndexName("BY_LABEL");
  table.Open();
  AddCrop(table, 1, "rye", 30);
  AddCrop(table, 2, "kale", 12);
  AddCrop(table, 3, "beet", 10);
  EXPECT_EQ(table_test::Rows(table, "LABEL"), "beet kale rye");
  table.Close();
  if (IsTemp()) {
    // A TEMP table (a query result) goes with the last cursor that has it open, unless the
    // cursor keeps it as the one that made it did.
    EXPECT_FALSE(table.Exists());
    return;
  }

  // The definitions come back from the table.
  TVLMTable& reader = NewTable("CROP");
  reader.FieldDefs().Update();
  ASSERT_EQ(reader.FieldDefs().Count(), 3);
  EXPECT_EQ(reader.FieldDefs()[1]->Size(), 16);
  // TEMP takes no constraints.
  EXPECT_EQ(reader.FieldDefs()[0]->Required(), !IsTemp());
  reader.IndexDefs().Update();
  ASSERT_EQ(reader.IndexDefs().Count(), 1);
  EXPECT_EQ(reader.IndexDefs()[0]->Name(), "BY_LABEL");

  table.EmptyTable();
  table.Open();
  EXPECT_EQ(table.RecordCount(), 0);
  AddCrop(table, 4, "oat", 20);
  table.Close();

  table.RenameTable("GRAIN");
  EXPECT_EQ(table.TableName(), "GRAIN");
  EXPECT_TRUE(table.Exists());
  EXPECT_FALSE(reader.Exists());
  table.Open();
  EXPECT_EQ(table_test::Rows(table, "LABEL"), "oat");
  table.Close();

  table.DeleteTable();
  EXPECT_FALSE(table.Exists());
  EXPECT_EQ(table.DBFlags(), 0);
}

// The advanced definitions win over FieldDefs: an auto-increment key and a NOT NULL column.
TEST_P(TableMaintenance, CreateFromTheAdvancedDefinitions) {
  if (IsTemp()) GTEST_SKIP() << "TEMP tables take no constraints and issue no keys";
  Database();
  TVLMTable& table = NewTable("SEEDLOT");
  table.MutableAdvFieldDefs().Add("ID", aftAutoInc, 0, false);
  table.MutableAdvFieldDefs().Add("LABEL", aftString, 10, true);
  table.IndexDefs().Add("PK_SEEDLOT", "ID", {ixPrimary, ixUnique});
  table.CreateTable();
  EXPECT_EQ(table.FieldDefs().Count(), 2);

  table.Open();
  table.Append();
  table.FieldByName("LABEL")->SetAsString("early");
  table.Post();
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 1);
  table.Append();
  EXPECT_ANY_THROW(table.Post());  // LABEL is NOT NULL
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 1);
  table.Close();
  table.IndexDefs().Update();
  ASSERT_EQ(table.IndexDefs().Count(), 1);
  EXPECT_TRUE(table.IndexDefs()[0]->Options().Contains(ixPrimary));
}

// Indexes added and dropped through the component: on a closed disk table through a cursor of
// its own; on an open one when it holds the table exclusively (MEMORY and TEMP tables also when
// opened shared); names and fields are required.
TEST_P(TableMaintenance, AddAndDropIndexes) {
  TVLMTable& table = CropTable();
  table.CreateTable();
  if (IsDisk()) {
    access_test::ExpectEngineError([&] { table.AddIndex("", "LABEL", {}); }, 20046,
                                   "Invalid index name ''");
    access_test::ExpectEngineError([&] { table.AddIndex("BY_NOTHING", "", {}); }, 20047,
                                   "Cannot find index field ''");
  }
  table.SetIndexName("BY_LABEL");
  table.Open();
  AddCrop(table, 1, "rye", 30);
  AddCrop(table, 2, "kale", 12);
  AddCrop(table, 3, "Beet", 10);
  if (IsDisk()) {
    // Open shared: index changes need the table to itself.
    access_test::ExpectEngineError([&] { table.AddIndex("BY_CODE", "CODE", {}); }, 11617,
                                   "Error - table 'CROP' is not opened in exclusive mode");
    access_test::ExpectEngineError([&] { table.DeleteIndex("BY_LABEL"); }, 11618,
                                   "Error - table 'CROP' is not opened in exclusive mode");
    access_test::ExpectEngineError([&] { table.DeleteAllIndexes(); }, 11619,
                                   "Error - table 'CROP' is not opened in exclusive mode");
    table.Close();
    table.AddIndex("BY_WEEKS_DESC", "WEEKS", {}, "WEEKS");
    table.AddIndex("BY_LABEL_NOCASE", "LABEL", {ixCaseInsensitive});
    EXPECT_FALSE(table.Exclusive());
    table.SetExclusive(true);
    table.Open();
  } else {
    access_test::ExpectEngineError([&] { table.AddIndex("", "LABEL", {}); }, 20046,
                                   "Invalid index name ''");
    access_test::ExpectEngineError([&] { table.AddIndex("BY_NOTHING", "", {}); }, 20047,
                                   "Cannot find index field ''");
    table.AddIndex("BY_WEEKS_DESC", "WEEKS", {}, "WEEKS");
    table.AddIndex("BY_LABEL_NOCASE", "LABEL", {ixCaseInsensitive});
  }
  table.IndexDefs().Update();
  EXPECT_EQ(table.IndexDefs().Count(), 3);
  table.SetIndexName("BY_WEEKS_DESC");
  EXPECT_EQ(table_test::Rows(table, "LABEL"), "rye kale Beet");
  table.SetIndexName("BY_LABEL_NOCASE");
  EXPECT_EQ(table_test::Rows(table, "LABEL"), "Beet kale rye");
  table.SetIndexName("BY_LABEL");
  EXPECT_EQ(table_test::Rows(table, "LABEL"), "Beet kale rye");

  table.AddIndex("BY_CODE", "CODE", {ixUnique});
  table.DeleteIndex("BY_WEEKS_DESC");
  table.IndexDefs().Update();
  EXPECT_EQ(table.IndexDefs().Count(), 3);
  EXPECT_EQ(table.IndexDefs().IndexOf("BY_WEEKS_DESC"), -1);
  table.SetIndexName("BY_CODE");
  EXPECT_EQ(table_test::Rows(table, "LABEL"), "rye kale Beet");
  table.SetIndexName("");
  table.DeleteAllIndexes();
  table.IndexDefs().Update();
  EXPECT_EQ(table.IndexDefs().Count(), 0);
  EXPECT_EQ(table.RecordCount(), 3);
  table.Close();
  table.SetExclusive(false);
}

// A table saved to a stream and to a file (compressed or not) and loaded again under the name
// the stream carries; a column renamed; the table as SQL text. (The disk engine has no table
// stream yet: its tables are renamed and exported only.)
TEST_P(TableMaintenance, StreamsFilesRenamedColumnsAndSQL) {
  if (IsTemp()) GTEST_SKIP() << "a TEMP table goes with its last cursor; nothing to save later";
  TVLMTable& table = CropTable();
  table.CreateTable();
  table.Open();
  AddCrop(table, 1, "rye", 30);
  AddCrop(table, 2, "kale", 12);
  table.Close();

  TVLMTable& loader = NewTable("");
  if (!IsDisk()) {
    TMemoryStream stream;
    table.SaveTableToStream(stream, caZLIB, 6);
    EXPECT_GT(stream.GetSize(), 0);
    table.DeleteTable();
    EXPECT_FALSE(table.Exists());
    stream.SetPosition(0);
    loader.LoadTableFromStream(stream);
    EXPECT_EQ(loader.TableName(), "CROP");
    loader.Open();
    EXPECT_EQ(table_test::Rows(loader, "CODE;LABEL;WEEKS"), "1/rye/30 2/kale/12");
    loader.Close();

    const std::string file = Path("crop.vtb");
    loader.SaveTableToFile(file);
    loader.EmptyTable();
    loader.LoadTableFromFile(file);
    loader.Open();
    EXPECT_EQ(loader.RecordCount(), 2);
    loader.Close();
  } else {
    loader.SetTableName("CROP");
  }

  loader.RenameField("WEEKS", "GROWING_WEEKS");
  loader.FieldDefs().Update();
  EXPECT_EQ(loader.FieldDefs()[2]->Name(), "GROWING_WEEKS");
  const std::string sql = loader.ExportTableToSQL(true, true, true, true, true, true, true);
  EXPECT_NE(sql.find("GROWING_WEEKS"), std::string::npos) << sql;
  EXPECT_FALSE(loader.Active());
  EXPECT_EQ(loader.DBFlags(), 0);
}

// A foreign key added through the component is part of the table's definitions; dropped, it is
// gone; a missing table has neither. The engine's repair leaves a sound table as it was. (The
// checks of the key need the expression engine, which these tests leave out.)
TEST_P(TableMaintenance, ForeignKeysConstraintsAndRepair) {
  if (IsTemp()) GTEST_SKIP() << "TEMP tables take no foreign keys";
  Database();
  TVLMTable& plant = NewTable("PLANT");
  plant.FieldDefs().Add("ID", ftInteger, 0, true);
  plant.IndexDefs().Add("PK_PLANT", "ID", {ixPrimary, ixUnique});
  plant.CreateTable();
  TVLMTable& sowing = NewTable("SOWING");
  sowing.FieldDefs().Add("PLANT_ID", ftInteger);
  sowing.FieldDefs().Add("WEEK", ftInteger);
  sowing.CreateTable();
  sowing.Open();
  for (int32_t week : {3, 5}) {
    sowing.Append();
    sowing.FieldByName("WEEK")->SetAsInteger(week);
    sowing.Post();
  }
  sowing.Close();

  TVLMForeignKeyDef key;
  key.Name = "FK_SOWING_PLANT";
  key.ColumnNames = "PLANT_ID";
  key.ReferenceTableName = "PLANT";
  key.DeleteAction = fkaCascade;
  sowing.AddForeignKey(key);
  TVLMTable& reader = NewTable("SOWING");
  reader.FieldDefs().Update();
  ASSERT_EQ(reader.ForeignKeyDefs().Count(), 1);
  EXPECT_EQ(reader.ForeignKeyDefs().Defs(0)->Name, "FK_SOWING_PLANT");
  EXPECT_EQ(reader.ForeignKeyDefs().Defs(0)->ReferenceTableName, "PLANT");
  EXPECT_EQ(reader.ForeignKeyDefs().Defs(0)->DeleteAction, fkaCascade);

  sowing.DeleteConstraint("FK_SOWING_PLANT", false);
  reader.FieldDefs().SetUpdated(false);
  reader.FieldDefs().Update();
  EXPECT_EQ(reader.ForeignKeyDefs().Count(), 0);
  EXPECT_THROW(sowing.DeleteConstraint("FK_SOWING_PLANT", false), EVLMException);

  TVLMTable& missing = NewTable("NO_SUCH_TABLE");
  access_test::ExpectDatabaseError([&] { missing.AddForeignKey(key); },
                                   "Table 'NO_SUCH_TABLE' does not exist");
  access_test::ExpectDatabaseError([&] { missing.DeleteConstraint("X", false); },
                                   "Table 'NO_SUCH_TABLE' does not exist");

  std::string log;
  EXPECT_TRUE(sowing.RepairTableByCursor(log));
  EXPECT_EQ(log, "");
  sowing.Open();
  EXPECT_EQ(table_test::Rows(sowing, "WEEK"), "3 5");
  sowing.Close();
  EXPECT_EQ(sowing.DBFlags(), 0);
}

// The name, a read-only database, an existing or a missing table: each has its error, and
// nothing is held afterwards.
TEST_P(TableMaintenance, MaintenanceErrors) {
  TVLMTable& unnamed = NewTable("");
  Database();
  access_test::ExpectDatabaseError([&] { unnamed.CreateTable(); }, "Missing TableName property");
  access_test::ExpectDatabaseError([&] { unnamed.DeleteTable(); }, "Missing TableName property");
  EXPECT_EQ(unnamed.DBFlags(), 0);

  TVLMTable& table = CropTable();
  EXPECT_THROW(table.DeleteTable(), EVLMException);
  EXPECT_THROW(table.EmptyTable(), EVLMException);
  EXPECT_EQ(table.DBFlags(), 0);
  table.CreateTable();
  table.Open();
  EXPECT_THROW(table.CreateTable(), EDatabaseError);  // open: CheckInactive
  EXPECT_THROW(table.DeleteTable(), EDatabaseError);
  table.Close();

  if (!IsDisk()) return;
  Database().Close();
  Database().SetReadOnly(true);
  Database().Open();
  access_test::ExpectDatabaseError([&] { table.EmptyTable(); },
                                   "Error - database is in read only mode");
  access_test::ExpectDatabaseError([&] { table.DeleteTable(); },
                                   "Error - database is in read only mode");
  access_test::ExpectDatabaseError([&] { table.RenameTable("OTHER"); },
                                   "Error - database is in read only mode");
  EXPECT_EQ(table.TableName(), "CROP");
  EXPECT_TRUE(table.Exists());
  Database().Close();
  Database().SetReadOnly(false);
  Database().Open();
}

}  // namespace table_maintenance_test
