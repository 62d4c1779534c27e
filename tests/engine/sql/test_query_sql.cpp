// The query and table components over the real SQL processor and expression engine (MEMORY and
// a database file, the checker after the disk cases): parameters of every kind, each Open
// running the text again; a provider statement whose three "?" run as P0..P2; a master-detail
// query following its master; NULL keys in Locate and Lookup; and real filter texts beside
// SQLite's WHERE (where NULL plays no part) and by the engine's rules where it does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SelectTestSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMTable.h"
#include "engine/sql/VLMSQLExpression.h"
#include "platform/db/DataLinks.h"
#include "platform/db/Params.h"
#include "tests/engine/access/AccessTestSupport.h"

namespace query_sql_test {

using select_test::DatasetRows;
using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;
using select_test::TSelectStore;

// PLANT (ID, NAME, HEIGHT): 1 Bean 10, 2 Pea 20, 3 Leek NULL, 4 Kale 40, 5 Chard 20.
// VARIETY (ID, PLANT_ID, NAME): 1 1 Broad, 2 1 Runner, 3 2 Sugar, 4 4 Curly, 5 4 Red.
class QuerySQL : public select_test::SelectTest,
                 public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    VLMRegisterSQLExpressions();
    OpenStore(GetParam());
    Make("PLANT", {{"ID", aftInteger}, {"NAME", aftString, 12}, {"HEIGHT", aftInteger}},
         {{"1", "Bean", "10"},
          {"2", "Pea", "20"},
          {"3", "Leek", "null"},
          {"4", "Kale", "40"},
          {"5", "Chard", "20"}},
         {{"BY_ID", "ID", ""}});
    Make("VARIETY", {{"ID", aftInteger}, {"PLANT_ID", aftInteger}, {"NAME", aftString, 12}},
         {{"1", "1", "Broad"},
          {"2", "1", "Runner"},
          {"3", "2", "Sugar"},
          {"4", "4", "Curly"},
          {"5", "4", "Red"}});
  }
  // An open table component on PLANT.
  std::unique_ptr<TVLMTable> PlantTable() {
    auto table = std::make_unique<TVLMTable>(nullptr);
    table->SetDatabaseName(FDatabaseName);
    table->SetTableName("PLANT");
    table->Open();
    return table;
  }
  // The first field of every record from First, sorted, joined by " / ".
  static std::string Names(TDataSet& data) { return Joined(Sorted(DatasetRows(data))); }
};

// Parameters of each kind reach the statement; every Open runs the text again with the values
// as they are then; a NULL parameter compares as NULL.
TEST_P(QuerySQL, ParametersRunWithTheirValuesAtEachOpen) {
  auto query = NewQuery("select name from plant where height > :low and name <> :skip");
  query->ParamByName("low")->SetAsInteger(15);
  query->ParamByName("skip")->SetAsString("Kale");
  query->Open();
  EXPECT_EQ(Names(*query), "Chard / Pea");
  query->Close();
  query->ParamByName("low")->SetAsFloat(5.5);
  query->ParamByName("skip")->SetAsString("Pea");
  query->Open();
  EXPECT_EQ(Names(*query), "Bean / Chard / Kale");
  query->Close();
  query->ParamByName("low")->Clear();
  query->Open();
  EXPECT_EQ(Names(*query), "");
  query->Close();

  // The same parameter twice, and one inside a sub-query.
  auto twice = NewQuery(
      "select name from plant where (height = :h or id = :h) and "
      "id in (select plant_id from variety where name <> :v)");
  twice->ParamByName("h")->SetAsInteger(1);
  twice->ParamByName("v")->SetAsString("Broad");
  twice->Open();
  EXPECT_EQ(Names(*twice), "Bean");
  twice->Close();
  twice->ParamByName("h")->SetAsInteger(20);
  twice->ParamByName("v")->SetAsString("Sugar");
  twice->Open();
  EXPECT_EQ(Names(*twice), "");
  twice->Close();
  twice->ParamByName("v")->SetAsString("Red");
  twice->Open();
  EXPECT_EQ(Names(*twice), "Pea");
  twice->Close();
}

// A provider statement with three "?" runs as P0..P2 with the values in order, and its result
// set reads the rows.
TEST_P(QuerySQL, AProviderStatementRunsItsQuestionMarksAsP0ToP2) {
  auto table = PlantTable();
  TParams params(nullptr);
  params.CreateParam(ftInteger, "")->SetAsInteger(1);
  params.CreateParam(ftInteger, "")->SetAsInteger(30);
  params.CreateParam(ftString, "")->SetAsString("Chard");
  std::unique_ptr<TDataSet> result;
  table->PSExecuteStatement(
      "select name from plant where id > ? and height < ? and name <> ? order by name", &params,
      &result);
  ASSERT_NE(result, nullptr);
  auto* query = dynamic_cast<TVLMQuery*>(result.get());
  ASSERT_NE(query, nullptr);
  ASSERT_EQ(query->Params().Count(), 3);
  EXPECT_EQ(query->Params()[0]->Name(), "P0");
  EXPECT_EQ(query->Params()[2]->Name(), "P2");
  EXPECT_EQ(query->Params()[2]->AsString(), "Chard");
  query->Open();
  EXPECT_EQ(Joined(DatasetRows(*query)), "Pea");
  query->Close();
  // Run without a result set: a SELECT changes no rows.
  EXPECT_EQ(table->PSExecuteStatement("select id from plant where id > ? and id < ? and id <> ?",
                                      &params, nullptr),
            0);
}

// A detail query on a master data source follows the master's record.
TEST_P(QuerySQL, ADetailQueryFollowsItsMaster) {
  auto master = PlantTable();
  TDataSource source(nullptr);
  source.SetDataSet(master.get());
  auto detail = NewQuery("select name from variety where plant_id = :ID order by name");
  detail->SetDataSource(&source);
  detail->Open();
  const std::vector<std::string> expected = {"Broad / Runner", "Sugar", "", "Curly / Red", ""};
  master->First();
  for (const std::string& rows : expected) {
    SCOPED_TRACE(master->FieldByName("NAME")->AsString());
    EXPECT_EQ(Joined(DatasetRows(*detail)), rows);
    master->Next();
  }
  detail->Close();
  detail->SetDataSource(nullptr);
}

// Locate and Lookup through the expression engine: a NULL key finds a NULL field; case and
// partial options; several fields at once; on a table and on a query's result.
TEST_P(QuerySQL, LocateAndLookupFindNullKeys) {
  auto table = PlantTable();
  auto query = NewQuery("select id, name, height from plant order by id desc");
  query->Open();
  for (TVLMDataSet* data :
       {static_cast<TVLMDataSet*>(table.get()), static_cast<TVLMDataSet*>(query.get())}) {
    struct TCase {
      std::string Fields;
      Variant Key;
      TLocateOptions Options;
      std::string Found;  // the NAME of the record found, "" when none
    };
    const std::vector<TCase> cases = {
        {"HEIGHT", Variant::Null(), {}, "Leek"},
        {"HEIGHT", 20, {}, data == table.get() ? "Pea" : "Chard"},
        {"NAME", "kale", {}, ""},
        {"NAME", "kale", TLocateOptions{loCaseInsensitive}, "Kale"},
        {"NAME", "Le", {}, ""},
        {"NAME", "Le", TLocateOptions{loPartialKey}, "Leek"},
        {"NAME;HEIGHT", VarArrayOf({"Leek", Variant::Null()}), {}, "Leek"},
        {"NAME;HEIGHT", VarArrayOf({"Kale", Variant::Null()}), {}, ""},
        {"ID;HEIGHT", VarArrayOf({5, 20}), {}, "Chard"},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Fields + " " + c.Found);
      data->First();
      const bool found = data->Locate(c.Fields, c.Key, c.Options);
      EXPECT_EQ(found, !c.Found.empty());
      if (found) {
        EXPECT_EQ(data->FieldByName("NAME")->AsString(), c.Found);
      }
    }
    data->First();
    EXPECT_EQ(VarToStr(data->Lookup("HEIGHT", Variant::Null(), "ID")), "3");
    EXPECT_TRUE(data->Lookup("HEIGHT", 99, "ID").IsNull());
    EXPECT_EQ(data->FieldByName("ID")->AsString(), data == table.get() ? "1" : "5")
        << "Lookup does not move";
  }
  query->Close();
}

// Real filter texts on a table component: SQLite's rows where NULL plays no part, the engine's
// own answers where it does (a comparison with NULL is false, <> with NULL true).
TEST_P(QuerySQL, FilterTextsSelectTheRowsTheirConditionsSay) {
  struct TCase {
    std::string Filter;
    std::string Expected;  // "" : SQLite's rows of the same WHERE
  };
  const std::vector<TCase> cases = {
      {"HEIGHT > 15", ""},
      {"NAME = 'Pea' OR ID >= 4", ""},
      {"NAME LIKE 'K%' OR NAME LIKE '%a%'", ""},
      {"UPPER(NAME) = 'BEAN' OR (ID BETWEEN 2 AND 3 AND HEIGHT IS NOT NULL)", ""},
      {"ID IN (1, 3, 5) AND NOT (NAME = 'Leek')", ""},
      {"HEIGHT + ID * 2 = 22 OR LENGTH(NAME) = 5", ""},
      {"ID IN (SELECT PLANT_ID FROM VARIETY WHERE NAME <> 'Sugar')", ""},
      {"HEIGHT IS NULL", "Leek"},
      {"HEIGHT <> 20", "Bean / Kale / Leek"},
      {"NOT (HEIGHT = 20)", "Bean / Kale / Leek"},
      {"HEIGHT < 30", "Bean / Chard / Pea"},
  };
  auto table = PlantTable();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    table->SetFiltered(false);
    table->SetFilterText(c.Filter);
    table->SetFiltered(true);
    TRows names;
    table->First();
    while (!table->Eof()) {
      names.push_back(table->FieldByName("NAME")->AsString());
      table->Next();
    }
    const std::string expected =
        c.Expected.empty()
            ? Joined(Sorted(Oracle.Query("select name from plant where " + c.Filter)))
            : c.Expected;
    EXPECT_EQ(Joined(Sorted(names)), expected);
  }
  table->SetFiltered(false);
}

// A query on a database component that is not local never reaches the SQL processor: no remote
// engine exists here, so the database does not open ("SQL processor is switched off" cannot be
// reached), and the query stays unprepared.
TEST_P(QuerySQL, AQueryOnANonLocalDatabaseStopsAtOpeningIt) {
  auto* remote = NewComponent<TVLMDatabase>(DefaultSession);
  remote->SetDatabaseName("Remote");
  remote->SetLocalDatabase(false);
  {
    TVLMQuery query(nullptr);
    query.SetDatabaseName("Remote");
    query.SQL().SetText("select name from plant");
    access_test::ExpectEngineError([&] { query.Prepare(); }, 11245,
                                   "Cannot open database 'Remote'");
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.Statement(), nullptr);
  }
  delete remote;
}

INSTANTIATE_TEST_SUITE_P(Stores, QuerySQL,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace query_sql_test
