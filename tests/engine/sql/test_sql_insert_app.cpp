// The application's INSERT, UPDATE and DELETE shapes on its own schema (app/data/schema.sql), run
// through a query component as the editors send them, on MEMORY and on an encrypted database file:
// an INSERT with the SELECT of its new key in one text, updates of several columns (a memo among
// them), the settings' update-or-insert, and the deletes of a plant with its varieties,
// activities and schedule rows; RowsAffected of each and the tables afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SQLModifySupport.h"

namespace app_modify_test {

const table_test::Store kAppStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"EncryptedFile", "Garden", TVLMEngineKind::Disk, true},
};

class AppStatements : public modify_test::SQLModifyTest {
 protected:
  void SetUp() override {
    SQLModifyTest::SetUp();
    std::ifstream file(std::string(SOWBROOK_APP_DATA_DIR) + "/schema.sql", std::ios::binary);
    std::ostringstream script;
    script << file.rdbuf();
    ASSERT_FALSE(script.str().empty());
    Run(script.str());
  }
  // Opens Text as the editors do (an INSERT, then the SELECT of its key) and answers the key.
  int32_t InsertWithKey(const std::string& Insert, const std::string& Table,
                        const std::string& Key) {
    TVLMQuery query(nullptr);
    query.SetDatabaseName(GetParam().DatabaseName);
    query.SQL().SetText(Insert + ";\nselect lastautoinc(" + Table + ", " + Key + ") " + Key +
                        " from " + Table);
    query.Open();
    const int32_t key = query.FieldByName(Key)->AsInteger();
    query.Close();
    return key;
  }
  // The settings' update-or-insert of one key.
  void StoreSetting(const std::string& Key, const std::string& Value) {
    if (Run("update setting set setting_value='" + Value + "' where setting_key='" + Key + "'") ==
        0) {
      EXPECT_EQ(Run("insert into setting(setting_key, setting_value) values('" + Key + "', '" +
                    Value + "')"),
                1);
    }
  }
};

TEST_P(AppStatements, TheEditorsStatements) {
  const char* plant =
      "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
      "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(";
  EXPECT_EQ(InsertWithKey(std::string(plant) + "'Pea', 7, 14, 10, 12, 0, -1)", "plant", "plant_id"),
            1);
  EXPECT_EQ(InsertWithKey(std::string(plant) + "'O''Neill''s bean', 5, 9, 8, 10, 3, 0)", "plant",
                          "plant_id"),
            2);
  const char* variety =
      "insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
      "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(";
  EXPECT_EQ(InsertWithKey(std::string(variety) + "1, 'Kelvedon', 0, 0, 0, 0, -1, 0, '')",
                          "variety", "variety_id"),
            1);
  EXPECT_EQ(InsertWithKey(std::string(variety) + "2, 'Runner', 6, 8, 9, 11, 2, 4, 'tall')",
                          "variety", "variety_id"),
            2);
  EXPECT_EQ(Run("update plant set plant_name='Garden pea', dys_germination_start=8, "
                "dys_germination_end=15, wks_mature_start=11, wks_mature_end=13, wks_thin=0, "
                "wks_transplant=-1 where plant_id=1"),
            1);
  EXPECT_EQ(Run("update variety set variety_name='Kelvedon Wonder', dys_germination_start=7, "
                "dys_germination_end=10, wks_mature_start=12, wks_mature_end=14, wks_thin=-1, "
                "wks_transplant=0, notes='Early; sweet' where variety_id=1"),
            1);
  const char* activity =
      "insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
      "values(";
  EXPECT_EQ(InsertWithKey(std::string(activity) + "3, 2, 6, 1, 0, 1)", "activity", "activity_id"),
            1);
  EXPECT_EQ(InsertWithKey(std::string(activity) + "4, 1, 7, 3, 2, 0)", "activity", "activity_id"),
            2);
  const char* schedule =
      "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
      "wk_start) values(";
  for (const char* row : {"1, 1, 0, 1, 3, 2", "1, 4, 0, 1, 6, 1", "2, 1, 2, 0, 4, 1",
                          "2, 2, 2, 0, 5, 2", "2, 4, 2, 0, 7, 3"})
    EXPECT_EQ(Run(std::string(schedule) + row + ")"), 1);
  EXPECT_EQ(Run("update activity set sow_mth=3, sow_wk=3, harvest_mth=6, harvest_wk=2, "
                "plant_id=0, variety_id=1 where activity_id=1"),
            1);
  StoreSetting("window_top", "10");
  StoreSetting("window_left", "20");
  StoreSetting("window_top", "12");

  EXPECT_EQ(RowsBy("plant", "plant_id;plant_name;dys_germination_start;wks_transplant",
                   "plant_id"),
            "1/Garden pea/8/-1 2/O'Neill's bean/5/0");
  EXPECT_EQ(RowsBy("variety", "variety_id;variety_name;notes", "variety_id"),
            "1/Kelvedon Wonder/Early; sweet 2/Runner/tall");
  EXPECT_EQ(RowsBy("activity", "activity_id;activity_type_id;sow_wk;plant_id;variety_id",
                   "activity_id"),
            "1/1/3/0/1 2/1/1/2/0");
  EXPECT_EQ(Rows("setting", "setting_key;setting_value"), "window_top/12 window_left/20");

  // A plant goes with its varieties, activities and schedule rows, the varieties found by a
  // sub-query.
  EXPECT_EQ(Run("delete from schedule where plant_id = 1 or variety_id in (select variety_id "
                "from variety where plant_id = 1)"),
            2);
  EXPECT_EQ(Run("delete from activity where plant_id = 1 or variety_id in (select variety_id "
                "from variety where plant_id = 1)"),
            1);
  EXPECT_EQ(Run("delete from variety where plant_id = 1"), 1);
  EXPECT_EQ(Run("delete from plant where plant_id = 1"), 1);
  // An activity and its schedule rows, as the activity editor removes them.
  EXPECT_EQ(Run("delete from schedule where activity_id = 2"), 3);
  EXPECT_EQ(Run("delete from activity where activity_id = 2"), 1);

  if (IsDisk()) Reopen();
  EXPECT_EQ(Rows("plant", "plant_id;plant_name"), "2/O'Neill's bean");
  EXPECT_EQ(Rows("variety", "variety_id;plant_id"), "2/2");
  EXPECT_EQ(Rows("activity", "activity_id"), "");
  EXPECT_EQ(Rows("schedule", "activity_id"), "");
}

// The rows of a table text (blank-separated) in sorted order, for tables without a key.
std::string SortedRows(const std::string& Rows) {
  std::vector<std::string> rows;
  std::istringstream in(Rows);
  for (std::string row; in >> row;) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  std::string text;
  for (const std::string& row : rows) text += (text.empty() ? "" : " ") + row;
  return text;
}

// The plant editor's deletes, plant by plant, of two plants with varieties, activities and
// schedule rows linked to the plant or to one of its varieties: each RowsAffected and the rows
// left as SQLite has them.
TEST_P(AppStatements, ThePlantEditorsDeletesAsSQLite) {
  modify_test::TSqliteOracle sqlite;
  for (const char* create :
       {"create table plant (plant_id integer primary key, plant_name text)",
        "create table variety (variety_id integer primary key, plant_id integer, "
        "variety_name text)",
        "create table activity (activity_id integer primary key, plant_id integer, "
        "variety_id integer)",
        "create table schedule (activity_id integer, plant_id integer, variety_id integer, "
        "mth_start integer)"})
    EXPECT_EQ(sqlite.Exec(create), 0);
  std::vector<std::string> inserts = {
      "insert into plant(plant_name) values('Pea')",
      "insert into plant(plant_name) values('Bean')",
      "insert into variety(plant_id, variety_name) values(1, 'Kelvedon')",
      "insert into variety(plant_id, variety_name) values(2, 'Runner')",
      "insert into variety(plant_id, variety_name) values(1, 'Onward')",
  };
  // Activities: of plant 1, of its varieties 1 and 3, of plant 2, of its variety 2.
  const int activities[][2] = {{1, 0}, {0, 1}, {0, 3}, {2, 0}, {0, 2}};
  int month = 1;
  int activityId = 0;
  for (const auto& activity : activities) {
    const std::string ids = std::to_string(activity[0]) + ", " + std::to_string(activity[1]);
    inserts.push_back("insert into activity(plant_id, variety_id) values(" + ids + ")");
    const std::string id = std::to_string(++activityId);
    for (int row = 0; row < 2; ++row) {
      inserts.push_back("insert into schedule(activity_id, plant_id, variety_id, mth_start) "
                        "values(" + id + ", " + ids + ", " + std::to_string(month++) + ")");
    }
  }
  for (const std::string& insert : inserts) {
    EXPECT_EQ(Run(insert), 1) << insert;
    EXPECT_EQ(sqlite.Exec(insert), 1) << insert;
  }
  for (const char* plant : {"1", "2"}) {
    SCOPED_TRACE(plant);
    const std::string p(plant);
    const std::string varieties = " or variety_id in (select variety_id from variety where "
                                  "plant_id = " + p + ")";
    for (const std::string& text :
         {"delete from schedule where plant_id = " + p + varieties,
          "delete from activity where plant_id = " + p + varieties,
          "delete from variety where plant_id = " + p, "delete from plant where plant_id = " + p}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(Run(text), sqlite.Exec(text));
    }
    if (IsDisk()) Reopen();
    EXPECT_EQ(SortedRows(Rows("schedule", "activity_id;plant_id;variety_id;mth_start")),
              SortedRows(sqlite.Rows("select activity_id, plant_id, variety_id, mth_start "
                                     "from schedule")));
    EXPECT_EQ(RowsBy("activity", "activity_id;plant_id;variety_id", "activity_id"),
              sqlite.Rows("select activity_id, plant_id, variety_id from activity order by 1"));
    EXPECT_EQ(RowsBy("variety", "variety_id;plant_id;variety_name", "variety_id"),
              sqlite.Rows("select variety_id, plant_id, variety_name from variety order by 1"));
    EXPECT_EQ(Rows("plant", "plant_id;plant_name"),
              sqlite.Rows("select plant_id, plant_name from plant order by 1"));
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, AppStatements, ::testing::ValuesIn(kAppStores),
                         modify_test::ModifyStoreName);

}  // namespace app_modify_test
