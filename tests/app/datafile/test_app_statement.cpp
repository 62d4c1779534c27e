// The statement helper on a made data file: the forms' statement shapes (insert-and-select of a
// new key, the setting writer, the plant delete), texts carried through the one quoting routine,
// integers in decimal, and a failed Open that leaves the query closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/datafile/AppStatement.h"
#include "platform/Text1252.h"
#include "tests/app/support/DataFileFixture.h"

namespace app_statement_helper_test {

using data_file::SQLInt;
using data_file::SQLText;

class AppStatementHelper : public app_test::DataFileTest {
 protected:
  // The plant editor's insert-and-select text; answers the new key read from the first row.
  int32_t InsertPlant(const std::string& name, int32_t thin = 0, int32_t transplant = 0) {
    return FirstInt(
        "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(" +
            SQLText(name) + ", 7, 14, 10, 12, " + SQLInt(thin) + ", " + SQLInt(transplant) +
            ");\nselect lastautoinc(plant, plant_id) plant_id from plant",
        "plant_id");
  }
  int32_t InsertVariety(int32_t plant, const std::string& name) {
    return FirstInt(
        "insert into variety(plant_id, variety_name, dys_germination_start, "
        "dys_germination_end, wks_mature_start, wks_mature_end, wks_thin, "
        "wks_transplant, notes) values(" +
            SQLInt(plant) + ", " + SQLText(name) +
            ", 0, 0, 0, 0, 0, 0, '');\nselect lastautoinc(variety, variety_id) "
            "variety_id from variety",
        "variety_id");
  }
  // An activity of a plant (variety 0) or of a variety (plant 0) and one schedule row of it.
  int32_t InsertActivity(int32_t plant, int32_t variety) {
    const int32_t id = FirstInt(
        "insert into activity(plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk) "
        "values(" +
            SQLInt(plant) + ", " + SQLInt(variety) +
            ", 3, 1, 7, 2);\nselect lastautoinc(activity, activity_id) activity_id from activity",
        "activity_id");
    Statement().Exec(
        "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, "
        "mth_start, wk_start) values(" +
        SQLInt(id) + ", 1, " + SQLInt(plant) + ", " + SQLInt(variety) + ", 3, 1)");
    return id;
  }
  // The main window's WriteSetting.
  void WriteSetting(const std::string& key, const std::string& value) {
    data_file::TAppStatement& statement = Statement();
    statement.Open("select count(*) key_exists from setting where setting_key=" + SQLText(key));
    const bool exists = statement.Int("key_exists") > 0;
    statement.Close();
    statement.Exec(exists ? "update setting set setting_value=" + SQLText(value) +
                                " where setting_key=" + SQLText(key)
                          : "insert into setting(setting_key, setting_value) values(" +
                                SQLText(key) + ", " + SQLText(value) + ")");
  }
};

TEST(AppStatementText, IntegersAndTexts) {
  EXPECT_EQ(SQLInt(0), "0");
  EXPECT_EQ(SQLInt(-1), "-1");
  EXPECT_EQ(SQLInt(2147483647), "2147483647");
  EXPECT_EQ(SQLInt(-2147483648LL), "-2147483648");
  EXPECT_EQ(SQLText(""), "''");
  EXPECT_EQ(SQLText("O'Brien's"), "'O''Brien''s'");
  EXPECT_EQ(SQLText("a:b"), "'a:b'");
}

// The new key comes back in the first row with older rows present, and after the newest row
// was deleted the next insert still gets its own key.
TEST_F(AppStatementHelper, InsertAndSelectAnswersTheNewKey) {
  EXPECT_EQ(InsertPlant("Carrot"), 1);
  EXPECT_EQ(InsertPlant("Leek"), 2);
  EXPECT_EQ(InsertPlant("Onion"), 3);
  Statement().Exec("delete from plant where plant_id = 3");
  const int32_t next = InsertPlant("Parsnip");
  EXPECT_NE(next, 1);
  EXPECT_NE(next, 2);
  EXPECT_EQ(Rows("select plant_id, plant_name from plant where plant_id = " + SQLInt(next),
                 {"plant_id", "plant_name"}),
            SQLInt(next) + "/Parsnip");
  EXPECT_EQ(InsertVariety(next, "Tender and True"), 1);
  EXPECT_EQ(InsertVariety(next, "Gladiator"), 2);
  EXPECT_EQ(FirstInt("select count(*) n from plant", "n"), 3);
}

// A missing key is inserted, an existing one updated in place (still one row).
TEST_F(AppStatementHelper, WriteSettingInsertsOrUpdates) {
  WriteSetting("window_top", "120");
  WriteSetting("window_left", "80");
  EXPECT_EQ(Rows("select setting_key, setting_value from setting order by setting_key",
                 {"setting_key", "setting_value"}),
            "window_left/80 | window_top/120");
  WriteSetting("window_top", "-4");
  WriteSetting("Window_top", "7");  // keys are compared case-sensitively
  EXPECT_EQ(
      Rows("select setting_value from setting where setting_key = 'window_top'", {"setting_value"}),
      "-4");
  EXPECT_EQ(
      Rows("select setting_value from setting where setting_key = 'Window_top'", {"setting_value"}),
      "7");
  EXPECT_EQ(FirstInt("select count(*) n from setting", "n"), 3);
  EXPECT_EQ(Rows("select setting_key, setting_value from setting where setting_key like "
                 "'window%' order by setting_key",
                 {"setting_key", "setting_value"}),
            "window_left/80 | window_top/-4");
}

// The plant editor's delete removes the plant's own and its varieties' activities and schedule
// rows, its varieties and the plant, and nothing of another plant.
TEST_F(AppStatementHelper, DeletingAPlantRemovesItsRowsOnly) {
  const int32_t gone = InsertPlant("Bean");
  const int32_t kept = InsertPlant("Pea");
  const int32_t goneVariety = InsertVariety(gone, "Runner");
  const int32_t keptVariety = InsertVariety(kept, "Kelvedon");
  InsertActivity(gone, 0);
  InsertActivity(0, goneVariety);
  const int32_t keptPlantActivity = InsertActivity(kept, 0);
  const int32_t keptVarietyActivity = InsertActivity(0, keptVariety);

  const std::string p = SQLInt(gone);
  data_file::TAppStatement& statement = Statement();
  EXPECT_EQ(statement.Exec(
                "delete from schedule where plant_id = " + p +
                " or variety_id in (select variety_id from variety where plant_id = " + p + ")"),
            2);
  EXPECT_EQ(statement.Exec(
                "delete from activity where plant_id = " + p +
                " or variety_id in (select variety_id from variety where plant_id = " + p + ")"),
            2);
  EXPECT_EQ(statement.Exec("delete from variety where plant_id = " + p), 1);
  EXPECT_EQ(statement.Exec("delete from plant where plant_id = " + p), 1);

  EXPECT_EQ(Rows("select plant_id, plant_name from plant", {"plant_id", "plant_name"}),
            SQLInt(kept) + "/Pea");
  EXPECT_EQ(Rows("select variety_id from variety", {"variety_id"}), SQLInt(keptVariety));
  EXPECT_EQ(Rows("select activity_id, plant_id, variety_id from activity order by activity_id",
                 {"activity_id", "plant_id", "variety_id"}),
            SQLInt(keptPlantActivity) + "/" + SQLInt(kept) + "/0 | " + SQLInt(keptVarietyActivity) +
                "/0/" + SQLInt(keptVariety));
  EXPECT_EQ(Rows("select activity_id from schedule order by activity_id", {"activity_id"}),
            SQLInt(keptPlantActivity) + " | " + SQLInt(keptVarietyActivity));
}

// Texts are stored and read back exactly: a quote inside one no longer ends it (nor runs what
// follows it as a statement), a colon is text, and a character Windows-1252 cannot hold is "?"
// already in the program's text.
TEST_F(AppStatementHelper, TextsComeBackAsTyped) {
  const struct {
    std::string Typed;
    std::string Stored;
  } kCases[] = {
      {"Love-in-a-mist", "Love-in-a-mist"},
      {"Bull's Blood", "Bull's Blood"},
      {"''", "''"},
      {"Ratio 1:2 :name", "Ratio 1:2 :name"},
      {"x'); delete from plant; --", "x'); delete from plant; --"},
      {WideToAnsi(u"Cr\u00e8me br\u00fbl\u00e9e \u20ac"),
       "Cr\xe8me br\xfbl\xe9"
       "e \x80"},
      {WideToAnsi(u"Pak choi \u767d\u83dc"), "Pak choi ??"},
  };
  InsertPlant("Witness");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Stored);
    const int32_t id = InsertPlant(c.Typed);
    EXPECT_EQ(Rows("select plant_name from plant where plant_id = " + SQLInt(id), {"plant_name"}),
              c.Stored);
    EXPECT_EQ(FirstInt("select count(*) n from plant where plant_name = " + SQLText(c.Typed), "n"),
              1);
    const int32_t variety = InsertVariety(id, c.Typed);
    Statement().Exec("update variety set notes = " + SQLText(c.Typed + "\r\n" + c.Typed) +
                     " where variety_id = " + SQLInt(variety));
    EXPECT_EQ(Rows("select notes from variety where variety_id = " + SQLInt(variety), {"notes"}),
              c.Stored + "\r\n" + c.Stored);
  }
  EXPECT_EQ(FirstInt("select count(*) n from plant", "n"), 1 + std::size(kCases));
}

// A failed Open leaves the query closed and the next statement runs; a statement of another
// shape reads its own columns.
TEST_F(AppStatementHelper, AFailedOpenClosesTheQuery) {
  data_file::TAppStatement& statement = Statement();
  statement.Open("select activity_type_id, activity_type from activity_type order by sort_order");
  EXPECT_EQ(statement.Text("activity_type"), "Sow/Plant");
  EXPECT_ANY_THROW(statement.Open("select nothing from nowhere"));
  EXPECT_FALSE(statement.Active());
  EXPECT_ANY_THROW(statement.Exec("update nowhere set a = 1"));
  EXPECT_FALSE(statement.Active());
  statement.Open("select count(*) key_exists from setting");
  EXPECT_EQ(statement.Int("key_exists"), 0);
  EXPECT_ANY_THROW(statement.Int("activity_type"));
  statement.Close();
  EXPECT_FALSE(statement.Active());
}

}  // namespace app_statement_helper_test
