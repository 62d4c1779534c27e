// A query prepared once and run again and again, as the forms run theirs: each run takes the
// parameters as they are at that run (their values and their types: an integer, a string, a
// float, a date, a logical value, NULL, one after the other on the same parameter), sees the
// definitions this session changed since the previous run (a table altered, dropped and made
// anew with other columns, an index made and dropped under a read by key and under an order),
// and a run after a failed one (a key violation, a value that does not convert, a table that is
// gone) starts afresh: nothing of the failed run's values, rows or plan shows in the next.
// Changes by another process or another session are in test_prepared_table_changes.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppStatementSupport.h"
#include "engine/foundation/VLMException.h"
#include "platform/DateTime.h"

namespace prepared_reruns_test {

using namespace app_statement_test;

// One parameter value: its kind ('i' integer, 's' string, 'f' float, 'd' date "yyyy-mm-dd",
// 'b' logical "1" / "0", 'n' NULL) and its text.
struct TValue {
  char Kind;
  const char* Text;
};

// One run of the prepared text: the values of its parameters in order, and its rows (DataSetRows
// of the text's Fields) or, for a text without a result, its RowsAffected; "E:" and the code
// for a run that raises.
struct TRun {
  std::vector<TValue> Values;
  const char* Expected;
};

struct TRerunCase {
  const char* Text;
  const char* Fields;  // nil: run with ExecSQL
  std::vector<TRun> Runs;
};

void SetValue(TParam& Param, const TValue& Value) {
  const std::string text = Value.Text;
  switch (Value.Kind) {
    case 'i':
      Param.SetAsInteger(std::stoi(text));
      break;
    case 's':
      Param.SetAsString(text);
      break;
    case 'f':
      Param.SetAsFloat(std::stod(text));
      break;
    case 'd':
      Param.SetAsDate(EncodeDate(static_cast<uint16_t>(std::stoi(text.substr(0, 4))),
                                 static_cast<uint16_t>(std::stoi(text.substr(5, 2))),
                                 static_cast<uint16_t>(std::stoi(text.substr(8, 2)))));
      break;
    case 'b':
      Param.SetAsBoolean(text == "1");
      break;
    default:
      Param.Clear();
      break;
  }
}

class PreparedReruns : public access_test::AccessTest {
 protected:
  void SetUp() override {
    VLMRegisterSQLProcessor();
    VLMRegisterSQLExpressions();
    FDatabase = OpenNewFile("crops.vdb", kDatabaseName);
    Exec("create table crop (id integer, name varchar(20), sown date, weight float)");
    Exec("create unique index crop_id on crop (id)");
    Exec(
        "insert into crop(id, name, sown, weight) values(1, 'Pea', todate('2026-03-01', "
        "'YYYY-MM-DD'), 1.5)");
    Exec(
        "insert into crop(id, name, sown, weight) values(2, 'Bean', todate('2026-04-15', "
        "'YYYY-MM-DD'), 2)");
    Exec("insert into crop(id, name, sown, weight) values(3, 'Leek', null, 0.5)");
  }
  void TearDown() override {
    FQuery.reset();
    if (FDatabase != nullptr) {
      CheckConsistency(FDatabase);
      FDatabase->Close();
    }
    delete FDatabase;
    FDatabase = nullptr;
    VLMSetSQLProcessorFactory(nullptr);
    VLMSetExpressionFactory(nullptr);
  }

  static void CheckConsistency(TVLMDatabase* Database) {
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(Database->Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << "the database is not consistent:\n" << report.ToString();
  }

  // A statement run here by a query of its own.
  void Exec(const std::string& Text) { ExecOnce(kDatabaseName, Text); }
  std::string Rows(const std::string& Text, const std::string& Fields) {
    return RowsOnce(kDatabaseName, Text, Fields);
  }

  // The kept query: prepared from Text on its first use (or when Text differs from the last).
  TVLMQuery& Kept(const std::string& Text) {
    if (FQuery == nullptr || FQuery->SQL().Text() != Text + "\r\n") {
      FQuery = std::make_unique<TVLMQuery>(nullptr);
      FQuery->SetDatabaseName(kDatabaseName);
      FQuery->SQL().SetText(Text);
      FQuery->Prepare();
    }
    return *FQuery;
  }
  // One run of the kept query: its rows (Fields given) or its RowsAffected, or "E:" and the
  // code it raised.
  std::string RunKept(const std::string& Text, const char* Fields,
                      const std::vector<TValue>& Values) {
    TVLMQuery& query = Kept(Text);
    EXPECT_EQ(query.Params().Count(), static_cast<int32_t>(Values.size()));
    for (size_t i = 0; i < Values.size(); ++i)
      SetValue(*query.Params().Items(static_cast<int32_t>(i)), Values[i]);
    try {
      if (Fields == nullptr) {
        query.ExecSQL();
        return std::to_string(query.RowsAffected());
      }
      query.Open();
    } catch (const EVLMException& e) {
      return "E:" + std::to_string(e.NativeError);
    } catch (const std::exception& e) {
      return std::string("X:") + e.what();
    }
    std::string rows = DataSetRows(query, Fields);
    query.Close();
    return rows;
  }
  void Check(const TRerunCase& Case) {
    SCOPED_TRACE(Case.Text);
    int run = 0;
    for (const TRun& step : Case.Runs) {
      SCOPED_TRACE("run " + std::to_string(++run));
      EXPECT_EQ(RunKept(Case.Text, Case.Fields, step.Values), step.Expected);
    }
  }

  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<TVLMQuery> FQuery;
};

TEST_F(PreparedReruns, EachRunTakesItsParametersValuesAndTypes) {
  const std::vector<TRerunCase> cases = {
      // A read by key through the index, the key given as each kind in turn.
      {"select name from crop where id = :a",
       "name",
       {{{{'i', "2"}}, "Bean"},
        {{{'f', "1"}}, "Pea"},
        {{{'n', ""}}, ""},
        {{{'i', "3"}}, "Leek"},
        {{{'i', "4"}}, ""},
        {{{'i', "1"}}, "Pea"}}},
      // A value computed with the parameter: the result column's type follows the parameter's.
      {"select id + :a v from crop where id = 1",
       "v",
       {{{{'i', "1"}}, "2"},
        {{{'f', "0.5"}}, "1.5"},
        // NULL without a type has none to add with: the run fails, the next one does not.
        {{{'n', ""}}, "E:30283"},
        {{{'i', "10"}}, "11"}}},
      // A logical parameter is a condition of its own.
      {"select name from crop where :a and id < 3 order by id",
       "name",
       {{{{'b', "1"}}, "Pea | Bean"}, {{{'b', "0"}}, ""}, {{{'b', "1"}}, "Pea | Bean"}}},
      // A date parameter, then NULL, then the date again.
      {"select name from crop where sown = :a",
       "name",
       {{{{'d', "2026-04-15"}}, "Bean"}, {{{'n', ""}}, ""}, {{{'d', "2026-03-01"}}, "Pea"}}},
      // Two parameters, a range and a pattern.
      {"select id from crop where id between :a and :b and name like :c order by id",
       "id",
       {{{{'i', "1"}, {'i', "3"}, {'s', "%e%"}}, "1 | 2 | 3"},
        {{{'i', "2"}, {'f', "2.5"}, {'s', "%e%"}}, "2"},
        {{{'i', "1"}, {'i', "3"}, {'s', "P%"}}, "1"},
        {{{'n', ""}, {'i', "3"}, {'s', "%"}}, ""}}},
  };
  for (const TRerunCase& c : cases) Check(c);
}

// A change of this session between two runs of the same prepared texts, each run with the
// same parameter value.
struct TDefinitionStep {
  const char* Change;   // "" for none
  const char* Row;      // "select * from crop where id = :a" with :a = 2
  const char* Ordered;  // "select id from crop where id >= :a order by id desc" with :a = 2
  const char* Update;   // "update crop set weight = weight + :a where id = 2", RowsAffected
};

TEST_F(PreparedReruns, EachRunSeesTheDefinitionsThisSessionChanged) {
  const char* row = "select * from crop where id = :a";
  const char* ordered = "select id from crop where id >= :a order by id desc";
  const char* update = "update crop set weight = weight + :a where id = 2";
  std::unique_ptr<TVLMQuery> rowQuery, orderedQuery, updateQuery;
  // Each prepared text in a query of its own, kept over all the steps.
  auto run = [&](std::unique_ptr<TVLMQuery>& query, const char* text, const char* fields) {
    std::swap(FQuery, query);
    std::string result = RunKept(text, fields, {{'i', "2"}});
    std::swap(FQuery, query);
    return result;
  };
  auto all = [&](TVLMQuery& query) {
    std::string rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string one;
      for (int32_t i = 0; i < query.Fields().Count(); ++i) {
        TField* field = query.Fields()[i];
        one += (i == 0 ? "" : "/") + field->FieldName() + "=" +
               (field->IsNull() ? std::string("-") : field->AsString());
      }
      rows += (rows.empty() ? "" : " | ") + one;
    }
    return rows;
  };
  auto readRow = [&]() {
    std::swap(FQuery, rowQuery);
    std::string result;
    TVLMQuery& query = Kept(row);
    query.Params().Items(0)->SetAsInteger(2);
    try {
      query.Open();
      result = all(query);
      query.Close();
    } catch (const EVLMException& e) {
      result = "E:" + std::to_string(e.NativeError);
    }
    std::swap(FQuery, rowQuery);
    return result;
  };
  const std::vector<TDefinitionStep> steps = {
      {"", "id=2/name=Bean/sown=4/15/2026/weight=4", "3 | 2", "1"},
      {"alter table crop rename column name to label", "id=2/label=Bean/sown=4/15/2026/weight=6",
       "3 | 2", "1"},
      {"drop index crop.crop_id", "id=2/label=Bean/sown=4/15/2026/weight=8", "3 | 2", "1"},
      {"insert into crop(id, label, weight) values(4, 'Kale', 1)",
       "id=2/label=Bean/sown=4/15/2026/weight=10", "4 | 3 | 2", "1"},
      {"create index crop_id_desc on crop (id desc)", "id=2/label=Bean/sown=4/15/2026/weight=12",
       "4 | 3 | 2", "1"},
      {"alter table crop drop column sown", "id=2/label=Bean/weight=14", "4 | 3 | 2", "1"},
      {"alter table crop add (note varchar(10))", "id=2/label=Bean/weight=16/note=-", "4 | 3 | 2",
       "1"},
      // The weight gone: the update's SET target no longer exists.
      {"alter table crop drop column weight", "id=2/label=Bean/note=-", "4 | 3 | 2", "E:11590"},
      {"drop table crop", "E:10303", "E:10303", "E:10303"},
      // Made anew with the key as text: the same parameter now compares with strings.
      {"create table crop (id varchar(5), weight integer)", "", "", "0"},
      {"insert into crop(id, weight) values('2', 7)", "id=2/weight=9", "2", "1"},
      {"insert into crop(id, weight) values('10', 1)", "id=2/weight=11", "2", "1"},
  };
  for (const TDefinitionStep& step : steps) {
    SCOPED_TRACE(step.Change);
    if (*step.Change != '\0') Exec(step.Change);
    // The update first, so that the read shows its new weight.
    EXPECT_EQ(run(updateQuery, update, nullptr), step.Update);
    EXPECT_EQ(readRow(), step.Row);
    EXPECT_EQ(run(orderedQuery, ordered, "id"), step.Ordered);
  }
}

TEST_F(PreparedReruns, ARunAfterAFailedRunStartsAfresh) {
  const std::vector<TRerunCase> cases = {
      // A key violation, then the next key: the failed row is not there, the next one is.
      {"insert into crop(id, name) values(:a, :b)",
       nullptr,
       {{{{'i', "4"}, {'s', "Kale"}}, "1"},
        {{{'i', "4"}, {'s', "Chard"}},
         "X:Constraint unique 'crop_id' violated. Duplicate found. - Native error: 30320"},
        {{{'i', "5"}, {'s', "Chard"}}, "1"}}},
      // A value that does not convert, then one that does.
      {"select name from crop where id = cast(:a as integer)",
       "name",
       {{{{'s', "x"}}, "E:30051"},
        {{{'s', "2"}}, "Bean"},
        {{{'s', "y"}}, "E:30051"},
        {{{'s', "5"}}, "Chard"}}},
      // An update whose new key collides changes nothing; the next run changes its row.
      {"update crop set id = :a where name = :b",
       nullptr,
       {{{{'i', "1"}, {'s', "Chard"}}, "E:30320"}, {{{'i', "6"}, {'s', "Chard"}}, "1"}}},
  };
  for (const TRerunCase& c : cases) Check(c);
  EXPECT_EQ(Rows("select id, name from crop order by id", "id;name"),
            "1/Pea | 2/Bean | 3/Leek | 4/Kale | 6/Chard");

  // The table gone under a prepared read, then back with rows of its own.
  const char* read = "select name from crop where id = :a";
  EXPECT_EQ(RunKept(read, "name", {{'i', "6"}}), "Chard");
  Exec("drop table crop");
  EXPECT_EQ(RunKept(read, "name", {{'i', "6"}}), "E:10303");
  EXPECT_EQ(RunKept(read, "name", {{'i', "6"}}), "E:10303");
  Exec("create table crop (id integer, name varchar(20))");
  Exec("insert into crop(id, name) values(6, 'Endive')");
  EXPECT_EQ(RunKept(read, "name", {{'i', "6"}}), "Endive");
}

}  // namespace prepared_reruns_test
