// The field definitions a query shows when it opens on its statement's result cursor: the cursor
// copied its table's definitions as the statement opened it, and the query takes that copy as
// it is (no second copy) when the cursor comes straight from the statement; a cursor the query
// opens again on (a projection of its own) is asked to copy them afresh. Either way the query
// shows the result's columns under their names and the right rows, run after run with new
// parameter values, on a TEMP copy of the result, on a live table cursor, and after the table
// gained a column between two runs (the checker runs after every case). A query opened again
// keeps its field definition objects when the result has as many columns, set in place: after
// every change of the result's shape between runs (a column widened, renamed, retyped or made
// NOT NULL, another text, a parameter of another type, a definition the user set) it shows
// exactly what a query made afresh on the same text shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppStatementSupport.h"

namespace query_result_definitions_test {

using namespace app_statement_test;

// A query that notes, for each handle it opens on, the definitions the cursor held as it was
// handed over.
class TWatchedQuery : public TVLMQuery {
 public:
  TWatchedQuery() : TVLMQuery(nullptr) {}
  const TVLMFieldDefs* HandedOver = nullptr;

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    std::unique_ptr<TVLMCursor> cursor = TVLMQuery::CreateHandle();
    HandedOver = cursor != nullptr ? cursor->FFieldDefs.get() : nullptr;
    return cursor;
  }
};

struct TResultCase {
  const char* Name;
  const char* Text;
  bool Live;
  const char* Fields;         // the fields whose values are read (DataSetRows)
  std::vector<int32_t> Keys;  // one run for each, bound to :a when the text has it
  std::vector<const char*> Expected;  // what each run shows: field names, then rows
};

class QueryResultDefinitions : public AppStatementTest {
 protected:
  void SetUp() override {
    AppStatementTest::SetUp();
    for (const char* row : {"('Bean', 5, 9)", "('Pea', 7, 12)", "('Leek', 10, 14)"})
      Exec(std::string("insert into plant(plant_name, dys_germination_start, "
                       "dys_germination_end) values") +
           row);
  }

  // Opens Query with Key bound (when the text has a parameter); answers the field names and
  // rows and whether the query took the statement's copy of the definitions as it was.
  static std::string OpenAndRead(TWatchedQuery& Query, const std::string& Fields, int32_t Key,
                                 bool& TakenAsIs) {
    if (Query.Params().Count() > 0) Query.Params().Items(0)->SetAsInteger(Key);
    Query.Open();
    std::string names;
    for (int32_t i = 0; i < Query.FieldDefs().Count(); ++i)
      names += (i > 0 ? ";" : "") + Query.FieldDefs().Items(i)->Name();
    TakenAsIs = Query.Handle()->FFieldDefs.get() == Query.HandedOver;
    std::string rows = names + ": " + DataSetRows(Query, Fields);
    Query.Close();
    return rows;
  }
};

TEST_F(QueryResultDefinitions, AStatementsFreshCursorIsTakenAsItIs) {
  const std::vector<TResultCase> cases = {
      {"TEMP copy by key",
       "select plant_name, dys_germination_start from plant where plant_id = :a",
       false,
       "plant_name;dys_germination_start",
       {2, 1, 3, 9},
       {"plant_name;dys_germination_start: Pea/7", "plant_name;dys_germination_start: Bean/5",
        "plant_name;dys_germination_start: Leek/10", "plant_name;dys_germination_start: "}},
      {"TEMP copy with aliases, ordered",
       "select p.dys_germination_end ends, p.plant_name name from plant p where p.plant_id >= :a "
       "order by p.plant_name",
       false,
       "ends;name",
       {2, 1},
       {"ends;name: 14/Leek | 12/Pea", "ends;name: 9/Bean | 14/Leek | 12/Pea"}},
      {"live cursor on the whole table",
       "select * from activity_type",
       true,
       "activity_type;sort_order",
       {0, 0},
       {"activity_type_id;activity_type;colour_value;sort_order: Sow/1 | Transplant/2 | "
        "Harvest/4 | Thin/3",
        "activity_type_id;activity_type;colour_value;sort_order: Sow/1 | Transplant/2 | "
        "Harvest/4 | Thin/3"}},
  };
  for (const TResultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWatchedQuery query;
    query.SetDatabaseName(kDatabaseName);
    query.SetRequestLive(c.Live);
    query.SQL().SetText(c.Text);
    query.Prepare();
    for (size_t run = 0; run < c.Keys.size(); ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      bool takenAsIs = false;
      EXPECT_EQ(OpenAndRead(query, c.Fields, c.Keys[run], takenAsIs), c.Expected[run]);
      EXPECT_TRUE(takenAsIs);
    }
  }
}

// A projection of the query's own re-opens it on the cursor it holds: the cursor is asked for
// its definitions again, and the query shows the projected columns.
TEST_F(QueryResultDefinitions, AProjectionReopenCopiesTheDefinitionsAgain) {
  TWatchedQuery query;
  query.SetDatabaseName(kDatabaseName);
  query.SQL().SetText("select plant_id, plant_name from plant where plant_id <= 2");
  query.Open();
  query.ApplyProjection({"PLANT_NAME"}, {"CROP"});
  EXPECT_NE(query.Handle()->FFieldDefs.get(), query.HandedOver);
  ASSERT_EQ(query.FieldDefs().Count(), 1);
  EXPECT_EQ(query.FieldDefs().Items(0)->Name(), "CROP");
  EXPECT_EQ(DataSetRows(query, "CROP", true), "Bean | Pea");
  query.Close();
  // The next run is the statement's fresh result again, whole.
  bool takenAsIs = false;
  EXPECT_EQ(OpenAndRead(query, "plant_id;plant_name", 0, takenAsIs),
            "plant_id;plant_name: 1/Bean | 2/Pea");
  EXPECT_TRUE(takenAsIs);
}

// A column added between two runs of the same prepared text: the second run shows it.
TEST_F(QueryResultDefinitions, AColumnAddedBetweenRunsIsShown) {
  TWatchedQuery query;
  query.SetDatabaseName(kDatabaseName);
  query.SQL().SetText("select * from activity_type where activity_type_id = :a");
  query.Prepare();
  bool takenAsIs = false;
  EXPECT_EQ(OpenAndRead(query, "activity_type", 3, takenAsIs),
            "activity_type_id;activity_type;colour_value;sort_order: Harvest");
  Exec("alter table activity_type add (note varchar(20))");
  Exec("update activity_type set note = 'late' where activity_type_id = 3");
  EXPECT_EQ(OpenAndRead(query, "activity_type;note", 3, takenAsIs),
            "activity_type_id;activity_type;colour_value;sort_order;note: Harvest/late");
  EXPECT_TRUE(takenAsIs);
}

// Everything a query shows of its columns: each field definition (name, type, size, precision,
// Required, number) and each field (name, type, size, data size, Required, number).
std::string ShapeOf(TDataSet& Data) {
  std::string text;
  for (int32_t i = 0; i < Data.FieldDefs().Count(); ++i) {
    const TFieldDef& def = *Data.FieldDefs().Items(i);
    text += def.Name() + ":" + std::to_string(static_cast<int>(def.DataType())) + ":" +
            std::to_string(def.Size()) + ":" + std::to_string(def.Precision()) + ":" +
            (def.Required() ? "R" : "-") + ":" + std::to_string(def.FieldNo()) + " ";
  }
  text += "| ";
  for (int32_t i = 0; i < Data.Fields().Count(); ++i) {
    const TField& field = *Data.Fields()[i];
    text += field.FieldName() + ":" + std::to_string(static_cast<int>(field.DataType())) + ":" +
            std::to_string(field.Size()) + ":" + std::to_string(field.DataSize()) + ":" +
            (field.Required() ? "R" : "-") + ":" + std::to_string(field.FieldNo()) + " ";
  }
  return text;
}

// The shape and rows of an open query, all its fields read.
std::string ShapeAndRows(TVLMQuery& Query) {
  std::string names;
  for (int32_t i = 0; i < Query.Fields().Count(); ++i)
    names += (i > 0 ? ";" : "") + Query.Fields()[i]->FieldName();
  return ShapeOf(Query) + "= " + DataSetRows(Query, names);
}

struct TReopenStep {
  const char* Name;
  std::vector<std::string> Changes;  // statements run before the step
  const char* Text;                  // nullptr: the text stays
  bool SetByUser;                    // a definition's number and precision set while closed
  bool TextParam;                    // :b bound as text, else as an integer
};

// One query opened again after each step against a query made afresh for it: both show the
// same definitions, fields and rows, on a TEMP copy and on a live cursor (which shows the
// table's NOT NULL constraints as Required).
TEST_F(QueryResultDefinitions, AReopenShowsWhatAFreshQueryShows) {
  const char* const kText = "select * from bed where id = :a";
  const std::vector<TReopenStep> steps = {
      {"the same run again", {}, nullptr, false, false},
      {"a column widened", {"alter table bed modify (name varchar(40))"}, nullptr, false, false},
      {"a column renamed", {"alter table bed rename column note to remark"}, nullptr, false,
       false},
      {"a column retyped", {"alter table bed modify (remark integer)"}, nullptr, false, false},
      {"a column made NOT NULL",
       {"alter table bed alter column (name varchar(40) not null)"},
       nullptr,
       false,
       false},
      {"a definition set by the user", {}, nullptr, true, false},
      {"a column dropped and another added",
       {"alter table bed drop column remark", "alter table bed add (later char(3))"},
       nullptr,
       false,
       false},
      {"another text of as many columns", {}, "select later, name, id from bed where id = :a",
       false, false},
      {"another text, the columns in another order", {},
       "select id, later, name from bed where id = :a", false, false},
      {"a parameter of one type", {}, "select id, :b kind, name from bed where id = :a", false,
       false},
      {"the parameter of another type", {}, nullptr, false, true},
  };
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "TEMP copy");
    Exec("create table bed (id integer not null, name varchar(10), note varchar(5))");
    Exec("insert into bed(id, name, note) values(1, 'North', '12')");
    Exec("insert into bed(id, name, note) values(2, 'South', null)");
    TVLMQuery query(nullptr);
    query.SetDatabaseName(kDatabaseName);
    query.SetRequestLive(live);
    query.SQL().SetText(kText);
    query.Prepare();
    std::string text = kText;
    for (const TReopenStep& step : steps) {
      SCOPED_TRACE(step.Name);
      // A live result keeps its table in use while prepared: the change waits for the release.
      if (live && !step.Changes.empty()) query.UnPrepare();
      for (const std::string& change : step.Changes) Exec(change);
      if (step.Text != nullptr) {
        text = step.Text;
        query.SQL().SetText(text);
      }
      if (step.SetByUser) {
        query.FieldDefs().Items(1)->SetFieldNo(7);
        query.FieldDefs().Items(1)->SetPrecision(3);
      }
      TVLMQuery fresh(nullptr);
      fresh.SetDatabaseName(kDatabaseName);
      fresh.SetRequestLive(live);
      fresh.SQL().SetText(text);
      for (TVLMQuery* q : {&query, &fresh}) {
        q->Params().ParamByName("a")->SetAsInteger(1);
        if (TParam* b = q->Params().FindParam("b")) {
          if (step.TextParam)
            b->SetAsString("tall");
          else
            b->SetAsInteger(42);
        }
      }
      query.Open();
      fresh.Open();
      EXPECT_EQ(ShapeAndRows(query), ShapeAndRows(fresh));
      fresh.Close();
      query.Close();
    }
    Exec("drop table bed");
  }
}

// A table component opened again after its table's columns were made NOT NULL, then nullable
// again, shows the Required flags a table component made afresh shows.
TEST_F(QueryResultDefinitions, ATableReopenShowsTheRequiredFlagsOfTheDefinitionsThen) {
  Exec("create table bed (id integer not null, name varchar(10), note varchar(5))");
  const auto openTable = [](TVLMTable& Table) {
    Table.SetDatabaseName(kDatabaseName);
    Table.SetTableName("bed");
    Table.Open();
  };
  TVLMTable table(nullptr);
  openTable(table);
  table.Close();
  for (const char* change : {"alter table bed alter column (name varchar(10) not null)",
                             "alter table bed alter column (id integer null)"}) {
    SCOPED_TRACE(change);
    Exec(change);
    TVLMTable fresh(nullptr);
    openTable(fresh);
    table.Open();
    EXPECT_EQ(ShapeOf(table), ShapeOf(fresh));
    table.Close();
    fresh.Close();
  }
  Exec("drop table bed");
}

}  // namespace query_result_definitions_test
