// The table component opening its table by name on MEMORY, TEMP and database files (plain and
// encrypted): definitions read without opening, the index orders by name and by fields with
// the current record kept, FindIndex, the auto-increment accessors, Exists, the allocation
// step, and the errors of a table without a name, a cursor or a local database.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMTable.h"
#include "platform/StringList.h"
#include "platform/db/DataSet.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace table_open_test {

using table_test::Ascending;
using table_test::Row;

// Opens up what the tests look at from outside.
class TOpenTable : public TVLMTable {
 public:
  explicit TOpenTable(TComponent* AOwner) : TVLMTable(AOwner) {}
  using TVLMTable::CreateCursor;
};

// PLANT: ID auto-increment primary key, NAME, HEIGHT; indexes by name (with and without case),
// by height descending, and by height then name.
class TableOpen : public table_test::TableTest {
 protected:
  // The engine issues the keys, except in TEMP (a query result), which takes them as given.
  Variant Id(int32_t Value) const { return IsTemp() ? Variant(Value) : Variant(); }
  void MakePlants() {
    const table_test::IndexSpec byHeightDesc{"BY_HEIGHT_DESC", {"HEIGHT"}, {"DESC"}, {"CASE"}};
    const table_test::IndexSpec byNameNoCase{"BY_NAME_NOCASE", {"NAME"}, {"ASC"}, {"NO_CASE"}};
    MakeTable("PLANT", {{"ID", aftAutoInc}, {"NAME", aftString, 20}, {"HEIGHT", aftInteger}},
              {Ascending("PK_PLANT", {"ID"}, true, true), Ascending("BY_NAME", {"NAME"}),
               byNameNoCase, byHeightDesc, Ascending("BY_HEIGHT_NAME", {"HEIGHT", "NAME"})},
              {Row{Id(1), "Bean", 10}, Row{Id(2), "Pea", 25}, Row{Id(3), "Leek", 30},
               Row{Id(4), "Chard", 15}});
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, TableOpen, ::testing::ValuesIn(table_test::kTableStores),
                         table_test::StoreName);

// Field and index definitions come from the table while it is closed; the database is held
// only while they are read; definitions read this way are not the application's own.
TEST_P(TableOpen, DefinitionsAreReadWithoutOpening) {
  MakePlants();
  TVLMTable& table = NewTable("PLANT");
  table.FieldDefs().Update();
  ASSERT_EQ(table.FieldDefs().Count(), 3);
  EXPECT_EQ(table.FieldDefs()[1]->Name(), "NAME");
  EXPECT_EQ(table.FieldDefs()[1]->Size(), 20);
  EXPECT_EQ(table.AdvFieldDefs().Count(), 3);
  EXPECT_EQ(table.Database(), nullptr);
  EXPECT_EQ(table.DBFlags(), 0);

  table.IndexDefs().Update();
  ASSERT_EQ(table.IndexDefs().Count(), 5);
  EXPECT_EQ(table.IndexDefs()[0]->Name(), "PK_PLANT");
  EXPECT_TRUE(table.IndexDefs()[0]->Options().Contains(ixPrimary));
  EXPECT_EQ(table.IndexDefs()[3]->DescFields(), "HEIGHT");
  EXPECT_EQ(table.IndexDefs()[4]->Fields(), "HEIGHT;NAME");
  EXPECT_EQ(table.VLMIndexDefs().GetCount(), 5);
  EXPECT_EQ(table.DBFlags(), 0);
  EXPECT_FALSE(table.StoreDefs());

  TStringList names;
  table.GetIndexNames(names);
  EXPECT_EQ(names.Count(), 5);
  EXPECT_EQ(names[2], "BY_NAME_NOCASE");

  table.Open();
  EXPECT_EQ(table.RecordCount(), 4);
  EXPECT_EQ(table_test::Rows(table, "NAME"), "Bean Pea Leek Chard");
  EXPECT_FALSE(table.StoreDefs());
  table.Close();
  EXPECT_EQ(table.DBFlags(), 0);

  // A change of the application's own sets StoreDefs.
  table.IndexDefs().Add("EXTRA", "NAME", {});
  EXPECT_TRUE(table.StoreDefs());
}

// Switching the index on an open table keeps the current record and orders the records anew;
// on a closed table the setting is only stored; field names find the index that serves them.
TEST_P(TableOpen, SwitchingTheIndexKeepsTheCurrentRecord) {
  MakePlants();
  TVLMTable& table = NewTable("PLANT");
  table.SetIndexName("BY_NAME");
  EXPECT_EQ(table.IndexName(), "BY_NAME");
  EXPECT_EQ(table.IndexFieldNames(), "");
  table.Open();
  EXPECT_EQ(table_test::Rows(table, "NAME"), "Bean Chard Leek Pea");
  ASSERT_TRUE(table_test::MoveTo(table, "NAME", "Leek"));

  struct Switch {
    const char* Spec;
    bool ByFields;
    const char* Order;
  };
  const Switch switches[] = {
      {"BY_HEIGHT_DESC", false, "Leek Pea Chard Bean"},
      {"HEIGHT;NAME", true, "Bean Chard Pea Leek"},
      {"PK_PLANT", false, "Bean Pea Leek Chard"},
      {"NAME", true, "Bean Chard Leek Pea"},
  };
  for (const Switch& step : switches) {
    SCOPED_TRACE(step.Spec);
    if (step.ByFields) {
      table.SetIndexFieldNames(step.Spec);
      EXPECT_EQ(table.IndexFieldNames(), step.Spec);
      EXPECT_EQ(table.IndexName(), "");
    } else {
      table.SetIndexName(step.Spec);
    }
    EXPECT_EQ(table_test::Current(table, "NAME"), "Leek");
    EXPECT_EQ(table_test::Rows(table, "NAME"), step.Order);
    ASSERT_TRUE(table_test::MoveTo(table, "NAME", "Leek"));
  }
  // "NAME" as fields is served by the first ascending, case-sensitive index on it.
  EXPECT_EQ(table.Handle()->FIndexName, "BY_NAME");

  // An index no definition serves leaves the order as it was.
  ASSERT_TRUE(table_test::MoveTo(table, "NAME", "Pea"));
  EXPECT_THROW(table.SetIndexFieldNames("ID;HEIGHT"), EDatabaseError);
  EXPECT_EQ(table.IndexFieldNames(), "NAME");
  EXPECT_EQ(table_test::Current(table, "NAME"), "Pea");
  access_test::ExpectEngineError([&] { table.SetIndexName("NO_SUCH"); }, 10325,
                                 "Cannot find index NO_SUCH");
  EXPECT_EQ(table.Handle()->FIndexName, "BY_NAME");
  EXPECT_EQ(table.IndexFieldNames(), "NAME");
  EXPECT_EQ(table_test::Current(table, "NAME"), "Pea");
  EXPECT_EQ(table_test::Rows(table, "NAME"), "Bean Chard Leek Pea");

  // Natural order again.
  table.SetIndexName("");
  EXPECT_EQ(table.Handle()->FIndexName, "");
  EXPECT_EQ(table_test::Rows(table, "NAME"), "Bean Pea Leek Chard");

  // Closed: only stored, resolved at the next open.
  table.Close();
  table.SetIndexFieldNames("HEIGHT;NAME");
  EXPECT_EQ(table.Handle(), nullptr);
  table.Open();
  EXPECT_EQ(table.Handle()->FIndexName, "BY_HEIGHT_NAME");
  EXPECT_EQ(table_test::Rows(table, "NAME"), "Bean Chard Pea Leek");
}

// FindIndex matches an index to ordered field names with ASC / DESC and CASE / NO_CASE; the
// operations the table does not support always fail.
TEST_P(TableOpen, FindIndexMatchesOrderAndCase) {
  MakePlants();
  TVLMTable& table = NewTable("PLANT");
  access_test::ExpectEngineError([&] { table.FindIndex({"NAME"}, {"ASC"}, {"CASE"}); }, 11382,
                                 "Nil pointer occured");
  table.Open();
  const TVLMIndexDefs& defs = table.VLMIndexDefs();
  const auto idOf = [&](const char* Name) { return defs.GetIndexDefByName(Name)->ObjectId; };
  struct Case {
    std::vector<std::string> Fields, AscDescs, Cases;
    const char* Index;  // nullptr: none
  };
  const Case cases[] = {
      {{"NAME"}, {"ASC"}, {"CASE"}, "BY_NAME"},
      {{"name"}, {"ASC"}, {"NO_CASE"}, "BY_NAME_NOCASE"},
      {{"NAME"}, {"DESC"}, {"CASE"}, nullptr},
      {{"HEIGHT"}, {"DESC"}, {""}, "BY_HEIGHT_DESC"},
      {{"HEIGHT"}, {"ASC"}, {""}, "BY_HEIGHT_NAME"},
      {{"HEIGHT", "NAME"}, {"ASC", "ASC"}, {"CASE", "CASE"}, "BY_HEIGHT_NAME"},
      {{"HEIGHT", "NAME"}, {"ASC", "ASC"}, {"CASE", "NO_CASE"}, nullptr},
      {{"NAME", "HEIGHT"}, {"", ""}, {"", ""}, nullptr},
      {{"ID"}, {""}, {""}, "PK_PLANT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fields[0] + " " + c.AscDescs[0] + " " + c.Cases[0]);
    EXPECT_EQ(table.FindIndex(c.Fields, c.AscDescs, c.Cases), c.Index ? idOf(c.Index) : -1);
  }
  access_test::ExpectEngineError([&] { table.FindOrCreateIndex({"NAME"}, {"ASC"}, {"CASE"}); },
                                 11391, "Error - operation is not supported");
  access_test::ExpectEngineError([&] { table.ApplyDistinct({"NAME"}, {"ASC"}, {"CASE"}); }, 11392,
                                 "Error - operation is not supported");
}

// The last auto-increment value issued, by field number and by name; a value set is where the
// sequence goes on.
TEST_P(TableOpen, LastAutoincValueAndItsSetter) {
  if (IsTemp()) GTEST_SKIP() << "a temporary table (a query result) issues no values";
  MakePlants();
  TVLMTable& table = NewTable("PLANT");
  table.Open();
  EXPECT_EQ(table.LastAutoincValue(0), 4);
  EXPECT_EQ(table.LastAutoincValue("ID"), 4);
  table.Append();
  table.FieldByName("NAME")->SetAsString("Kale");
  table.Post();
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 5);
  EXPECT_EQ(table.LastAutoincValue("ID"), 5);
  table.SetLastAutoincValue(100, "ID");
  table.Append();
  table.FieldByName("NAME")->SetAsString("Okra");
  table.Post();
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 101);
  EXPECT_EQ(table.LastAutoincValue(0), 101);
  table.SetLastAutoincValue(200, 0);
  table.Append();
  table.FieldByName("NAME")->SetAsString("Dill");
  table.Post();
  EXPECT_EQ(table.LastAutoincValue("ID"), 201);
  EXPECT_THROW(table.LastAutoincValue("NO_SUCH"), EDatabaseError);
  table.Close();
  EXPECT_THROW(table.LastAutoincValue(0), EDatabaseError);
}

// Exists asks the database without opening the table; the allocation step reaches the cursor.
TEST_P(TableOpen, ExistsAndTheAllocationStep) {
  MakePlants();
  TVLMTable& table = NewTable("PLANT");
  EXPECT_TRUE(table.Exists());
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.DBFlags(), 0);
  TVLMTable& missing = NewTable("NO_SUCH_TABLE");
  EXPECT_FALSE(missing.Exists());

  EXPECT_EQ(table.MemoryTableAllocBy(), 1000);
  table.Open();
  EXPECT_EQ(table.Handle()->MemoryTableAllocBy, 1000);
  EXPECT_TRUE(table.Exists());
  table.Close();
  table.SetMemoryTableAllocBy(64);
  table.Open();
  EXPECT_EQ(table.Handle()->MemoryTableAllocBy, 64);

  TStringList tables;
  table.GetTableNames(tables);
  EXPECT_NE(tables.IndexOf("PLANT"), -1);
}

// The name, the cursor and the local database: each missing one has its error, and a failed
// open leaves no database held.
TEST_P(TableOpen, OpeningErrors) {
  MakePlants();
  TOpenTable& table = NewTable<TOpenTable>("");
  access_test::ExpectDatabaseError([&] { table.Open(); }, "Missing TableName property");
  access_test::ExpectDatabaseError([&] { table.FieldDefs().Update(); },
                                   "Missing TableName property");
  EXPECT_EQ(table.DBFlags(), 0);
  access_test::ExpectEngineError([&] { (void)table.CreateCursor(); }, 10915, "Nil pointer occured");

  // Not a table of the database: the engine's error; nothing is held.
  table.SetTableName("NO_SUCH_TABLE");
  if (GetParam().Kind != TVLMEngineKind::Memory) {
    EXPECT_THROW(table.Open(), EVLMException);
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.DBFlags(), 0);
  }

  // A name cannot change while open.
  table.SetTableName("PLANT");
  table.Open();
  EXPECT_THROW(table.SetTableName("OTHER"), EDatabaseError);
  table.SetTableName("PLANT");  // the same name: nothing
  table.Close();

  // A database that is not local makes no cursor (MEMORY and TEMP do not even open then).
  if (!IsDisk()) return;
  Database().SetLocalDatabase(false);
  access_test::ExpectEngineError([&] { table.Open(); }, 10916, "Error - cannot create cursor");
  Database().SetLocalDatabase(true);
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.DBFlags(), 0);
}

// A table missing from MEMORY is made from the component's field and index definitions when it
// opens.
TEST_P(TableOpen, AMissingMemoryTableIsMadeFromTheDefinitions) {
  if (GetParam().Kind != TVLMEngineKind::Memory) GTEST_SKIP() << "only MEMORY makes tables on open";
  TVLMTable& table = NewTable("SEED");
  table.FieldDefs().Add("CODE", ftInteger);
  table.FieldDefs().Add("LABEL", ftString, 12);
  table.IndexDefs().Add("BY_LABEL", "LABEL", {});
  table.SetIndexName("BY_LABEL");
  table.Open();
  for (const char* label : {"rye", "oat", "flax"}) {
    table.Append();
    table.FieldByName("LABEL")->SetAsString(label);
    table.Post();
  }
  EXPECT_EQ(table_test::Rows(table, "LABEL"), "flax oat rye");
  table.Close();
  table.IndexDefs().Update();
  EXPECT_EQ(table.IndexDefs().Count(), 1);
  EXPECT_TRUE(table.Exists());
}

}  // namespace table_open_test
