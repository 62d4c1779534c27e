// A table operator whose statement asks for no live result reads its table only through the
// table component's cursor, so the component opens without fields; a statement asking for a
// live result keeps them (UPDATE and DELETE change the rows through them). Every statement
// shape that reads tables (one table with and without a filter an index serves, an order with
// and without an index, DISTINCT, expressions, every kind of join with and without indexes,
// grouping, a union, sub-queries, TOP) gives the same rows either way and SQLite's; the
// changes through live tables and a copy into another table still land. Likewise the
// statement's result table: read by the query component only through its cursor, it opens
// without fields, with the rows it gives read through its fields. MEMORY and a database file
// (checked at the end).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SQLStatementSupport.h"
#include "SelectTestSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMTable.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "engine/sql/VLMSQLSelect.h"
#include "engine/sql/VLMSQLUnion.h"

namespace select_source_fields_test {

using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;
using select_test::TSelectStore;

// Statements over every shape that reads tables (the fixture's PLANT, VARIETY and NOTE).
const char* const kStatements[] = {
    "select plant_name, wks from plant where plant_id = 7",
    "select plant_name, wks from plant where plant_id = 99",
    "select * from plant where plant_id >= 25 and kind = 1",
    "select plant_id, plant_name from plant where wks = 2",
    "select plant_id from plant order by plant_name, plant_id",
    "select plant_id, wks from plant order by wks desc, plant_id",
    "select distinct wks from plant order by wks",
    "select plant_id * 2 + wks, upper(plant_name) from plant where plant_id < 6 order by 1",
    "select v.variety_name, p.plant_name from variety v join plant p on p.plant_id = "
    "v.plant_id where v.variety_id = 12",
    "select v.variety_id, p.plant_name from variety v join plant p on p.plant_id = v.plant_id "
    "order by v.variety_id",
    "select v.variety_id, p.plant_id from variety v left outer join plant p on p.plant_id = "
    "v.plant_id order by v.variety_id",
    "select p.plant_id, v.variety_id from plant p left outer join variety v on v.plant_id = "
    "p.plant_id order by p.plant_id, v.variety_id",
    "select v.variety_id, p.plant_id from variety v right outer join plant p on p.plant_id = "
    "v.plant_id order by p.plant_id, v.variety_id",
    "select n.text, p.plant_name from note n join plant p on p.plant_id = n.plant_id order by "
    "n.text",
    "select n.text, v.variety_id from note n join variety v on v.plant_id = n.plant_id order "
    "by n.text, v.variety_id",
    "select p.plant_id, n.text, v.variety_id from plant p left outer join note n on "
    "n.plant_id = p.plant_id left outer join variety v on v.plant_id = p.plant_id where "
    "p.plant_id <= 8 order by p.plant_id, n.text, v.variety_id",
    "select kind, count(*), sum(wks) from plant group by kind order by kind",
    "select p.kind, count(v.variety_id) from plant p join variety v on v.plant_id = "
    "p.plant_id group by p.kind order by p.kind",
    "select plant_id from plant where plant_id < 4 union select plant_id from variety where "
    "variety_id > 66 order by 1",
    "select plant_name from plant where plant_id in (select plant_id from note) order by 1",
    "select variety_id from variety where plant_id in (select plant_id from plant where kind "
    "= 2) and wks > 1 order by variety_id",
    "select count(*) from variety where plant_id = 3",
};

class SelectSourceFields : public select_test::SelectTest,
                           public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    OpenStore(GetParam());
    if (FDatabase != nullptr) FDatabase->StartTransaction();
    std::vector<ao_test::TRow> plants, varieties;
    for (int p = 1; p <= 30; ++p) {
      const std::string name = p % 11 == 0 ? "null" : "plant " + std::to_string((p * 7) % 30);
      plants.push_back({std::to_string(p), name, std::to_string(p % 4), std::to_string(p % 3)});
    }
    for (int v = 1; v <= 70; ++v) {
      // Varieties of plants 1..35: a few name no plant, a few plants have none.
      const int plant = (v * 13) % 35 + 1;
      varieties.push_back({std::to_string(v), std::to_string(plant),
                           v % 17 == 0 ? "null" : "variety " + std::to_string(v % 9),
                           std::to_string(v % 5)});
    }
    Make("PLANT",
         {{"PLANT_ID", aftInteger}, {"PLANT_NAME", aftString, 20}, {"WKS", aftInteger},
          {"KIND", aftInteger}},
         plants, {{"P_BY_ID", "PLANT_ID", ""}, {"P_BY_NAME", "PLANT_NAME", ""}});
    Make("VARIETY",
         {{"VARIETY_ID", aftInteger}, {"PLANT_ID", aftInteger}, {"VARIETY_NAME", aftString, 20},
          {"WKS", aftInteger}},
         varieties, {{"V_BY_ID", "VARIETY_ID", ""}});
    // No index at all.
    Make("NOTE", {{"PLANT_ID", aftInteger}, {"TEXT", aftString, 12}},
         {{"3", "tall"}, {"7", "short"}, {"3", "early"}, {"40", "lost"}, {"null", "none"}});
    if (FDatabase != nullptr) FDatabase->Commit();
  }

  TRows Rows(const std::string& Text, bool Live) {
    auto query = NewQuery(Text, Live);
    query->Open();
    TRows rows = select_test::DatasetRows(*query);
    query->Close();
    return rows;
  }
  // Text run as INSERT ... SELECT runs its select: the statement itself, nobody telling it
  // that its result is read through the cursor, and its result dataset read through the
  // fields it has then. Fields answers their count.
  TRows RowsThroughResultFields(const std::string& Text, int32_t& Fields) {
    auto query = NewQuery(Text);
    statement_test::TFixedOwner owner;
    owner.DatabaseName = FDatabaseName;
    owner.SessionName = query->SessionName();
    TVLMLexer lexer(Text, nullptr);
    EXPECT_TRUE(lexer.GetNextCommand());
    auto statement = VLMMakeStatement<TVLMSQLUnion>(&lexer, nullptr, &owner);
    bool readOnly = false;
    statement->ExecSQL(nullptr, true, false, readOnly);
    TDataSet* result = statement->GetResultDataset();
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    Fields = result->Fields().Count();
    return select_test::DatasetRows(*result);
  }
  // The plan of the statement a query component has open.
  static TVLMAO* PlanOf(TVLMQuery& Query) {
    auto* processor = dynamic_cast<TVLMLocalSQLProcessor*>(Query.Statement());
    auto* command = processor != nullptr
                        ? dynamic_cast<TVLMSQLCursorCommand*>(processor->CurrentCommand())
                        : nullptr;
    return command != nullptr ? command->Plan.get() : nullptr;
  }
};

TEST_P(SelectSourceFields, StatementsGiveTheSameRowsWhetherTheirTablesHaveFieldsOrNot) {
  for (const char* text : kStatements) {
    SCOPED_TRACE(text);
    const TRows copied = Rows(text, false);
    const TRows live = Rows(text, true);
    const TRows expected = Oracle.Query(text);
    EXPECT_EQ(Joined(copied), Joined(expected));
    EXPECT_EQ(Joined(live), Joined(expected));
  }
  // TOP has no SQLite text: the first rows of the ordered statement.
  EXPECT_EQ(Joined(Rows("select top 3 plant_id from plant order by plant_id desc", false)),
            "30 / 29 / 28");
  EXPECT_EQ(Joined(Rows("select top 3 plant_id from plant order by plant_id desc", true)),
            "30 / 29 / 28");
}

// The plan's table operator: without a request for a live result its table component has no
// field, with one it has the table's (and a live result is the component itself).
TEST_P(SelectSourceFields, OnlyALiveRequestOpensTheTableWithFields) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live);
    auto query = NewQuery("select plant_name, wks from plant where plant_id >= 3", live);
    query->Open();
    auto* processor = dynamic_cast<TVLMLocalSQLProcessor*>(query->Statement());
    ASSERT_NE(processor, nullptr);
    auto* command = dynamic_cast<TVLMSQLCursorCommand*>(processor->CurrentCommand());
    ASSERT_NE(command, nullptr);
    auto* table = dynamic_cast<TVLMAOTable*>(command->Plan.get());
    ASSERT_NE(table, nullptr);
    if (live) {
      ASSERT_TRUE(table->IsLive());
      ASSERT_NE(table->SourceTable(), nullptr);
      // The projection shows two of them.
      EXPECT_EQ(table->SourceTable()->Fields().Count(), 2);
    } else {
      // The copy freed the component.
      EXPECT_FALSE(table->IsLive());
      EXPECT_EQ(table->SourceTable(), nullptr);
    }
    EXPECT_EQ(select_test::DatasetFieldNames(*query), "plant_name,wks");
    EXPECT_EQ(select_test::DatasetRows(*query).size(), 28u);
    query->Close();
  }
  // A join's sides read live for the join: no fields without a live request.
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live);
    auto parsed = ao_test::ParseSelect("select * from plant");
    TVLMAOTable op(FDatabaseName, "", "PLANT", "", !OnDisk(), live, "");
    ASSERT_NE(op.SourceTable(), nullptr);
    EXPECT_EQ(op.SourceTable()->Fields().Count(), live ? 4 : 0);
    op.SetResultFields(parsed.Items(), parsed.High(), false);
    op.LockTable();
    op.Execute(false);
    op.UnlockTable();
    ASSERT_TRUE(op.IsLive());
    EXPECT_EQ(op.GetRecordCount(), 30);
    EXPECT_EQ(op.SourceTable()->Fields().Count(), live ? 4 : 0);
  }
}

// The query component takes its statement's result cursor and reads it through fields of its
// own, so the statement's result table opens without fields; run as INSERT ... SELECT runs its
// select, the result table has its fields. Both give the same rows for every statement shape
// (each root operator: table copy, join, grouping, union, DISTINCT, TOP over an order).
TEST_P(SelectSourceFields, AResultReadOnlyThroughItsCursorHasNoFields) {
  std::vector<std::string> texts(std::begin(kStatements), std::end(kStatements));
  texts.push_back("select top 3 plant_id, wks from plant order by plant_id desc");
  texts.push_back(
      "select top 2 p.plant_id, v.variety_id from plant p join variety v on "
      "v.plant_id = p.plant_id order by v.variety_id");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto query = NewQuery(text);
    query->Open();
    TVLMAO* plan = PlanOf(*query);
    ASSERT_NE(plan, nullptr);
    auto* result = dynamic_cast<TVLMAOResultTable*>(plan->ResultDataSet());
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->Active());
    EXPECT_EQ(result->Fields().Count(), 0);
    EXPECT_GT(query->Fields().Count(), 0);
    const TRows read = select_test::DatasetRows(*query);
    query->Close();
    int32_t fields = 0;
    const TRows throughFields = RowsThroughResultFields(text, fields);
    EXPECT_EQ(fields, query->FieldDefs().Count());
    EXPECT_GT(fields, 0);
    EXPECT_EQ(Joined(read), Joined(throughFields));
  }
  // SELECT ... INTO reads its own result through fields: the rows land.
  auto into = NewQuery("select plant_id, plant_name into copied from plant where plant_id < 4");
  into->ExecSQL();
  EXPECT_EQ(Joined(Sorted(Stored("COPIED"))),
            Joined(Sorted(Oracle.Query("select plant_id, plant_name from plant where plant_id "
                                       "< 4"))));
}

// Changes read their rows through live tables and the fields of those tables: they land as
// SQLite's; a copy into another table (INSERT ... SELECT) reads the copied result's fields.
TEST_P(SelectSourceFields, ChangesThroughLiveTablesAndCopiesStillLand) {
  const char* const changes[] = {
      "update plant set wks = wks + 10, plant_name = 'renamed' where plant_id = 4",
      "update variety set wks = 0 where plant_id in (select plant_id from note)",
      "delete from variety where variety_id > 60",
      "delete from plant where kind = 2 and plant_id > 20",
      "insert into note select plant_id, plant_name text from plant where plant_id < 3",
  };
  for (const char* text : changes) {
    SCOPED_TRACE(text);
    auto query = NewQuery(text);
    query->ExecSQL();
    Oracle.Exec(text);
  }
  for (const char* table : {"PLANT", "VARIETY", "NOTE"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Joined(Sorted(Stored(table))),
              Joined(Sorted(Oracle.Query(std::string("select * from ") + table))));
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectSourceFields,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_source_fields_test
