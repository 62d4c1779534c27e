// The shared form routines: the month names, and DeleteActivity on a data file made by the
// builder, its question answered by the test.
#include <gtest/gtest.h>

#include <string>

#include "app/Services.h"
#include "app/Utils.h"
#include "app/datafile/AppStatement.h"
#include "engine/access/VLMQuery.h"
#include "tests/app/support/DataFileFixture.h"
#include "tests/app/support/ScriptedServices.h"

namespace utils_test {

using data_file::SQLInt;

TEST(MonthName, EveryMonthInBothFormsAndNothingOutside) {
  const struct {
    int Month;
    const char* Full;
    const char* Short;
  } cases[] = {
      {1, "January", "Jan"},
      {2, "February", "Feb"},
      {3, "March", "Mar"},
      {4, "April", "Apr"},
      {5, "May", "May"},
      {6, "June", "Jun"},
      {7, "July", "Jul"},
      {8, "August", "Aug"},
      {9, "September", "Sep"},
      {10, "October", "Oct"},
      {11, "November", "Nov"},
      {12, "December", "Dec"},
      {0, "", ""},
      {13, "", ""},
      {-1, "", ""},
      {-2147483647 - 1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MonthName(c.Month, false), c.Full) << c.Month;
    EXPECT_EQ(MonthName(c.Month, true), c.Short) << c.Month;
  }
}

constexpr char kDeleteQuestion[] =
    "This will remove all associated schedules.  Are you sure you want to continue?";

class DeleteActivityTest : public app_test::DataFileTest {
 protected:
  void SetUp() override {
    app_test::DataFileTest::SetUp();
    FFormQuery.SetDatabaseName(app_test::kAppDatabaseName);
    // Two activities of one plant, each with two schedule rows.
    Statement().Exec(
        "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) "
        "values('Carrot', 7, 14, 10, 12, 0, 0)");
    for (int activity = 0; activity < 2; ++activity) {
      const int id = FirstInt(
          "insert into activity(plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk) "
          "values(1, 0, 3, 1, 7, 2);\nselect lastautoinc(activity, activity_id) activity_id "
          "from activity",
          "activity_id");
      for (int week = 1; week <= 2; ++week)
        Statement().Exec(
            "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, "
            "mth_start, wk_start) values(" +
            SQLInt(id) + ", 1, 1, 0, 3, " + SQLInt(week) + ")");
    }
  }
  void TearDown() override {
    FFormQuery.Close();
    app_test::DataFileTest::TearDown();
  }
  // "activities a, schedule rows s" for the activity `id`.
  std::string Left(int id) {
    return "activities " +
           std::to_string(
               FirstInt("select count(*) n from activity where activity_id = " + SQLInt(id), "n")) +
           ", schedule rows " +
           std::to_string(
               FirstInt("select count(*) n from schedule where activity_id = " + SQLInt(id), "n"));
  }

  TScriptedServices services;
  TVLMQuery FFormQuery{nullptr};  // the calling form's query
};

TEST_F(DeleteActivityTest, NoChangesNothingYesDeletesSchedulesAndActivity) {
  for (int answer : {idNo, idCancel}) {
    services.AnswerMessageBox(answer, "Confirm Delete");
    EXPECT_FALSE(DeleteActivity(1, FFormQuery)) << answer;
    EXPECT_EQ(Left(1), "activities 1, schedule rows 2");
  }
  const auto boxes = services.CallsOf("MessageBox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0],
            (TScriptedServices::TCall{"MessageBox", kDeleteQuestion, "Confirm Delete", 36}));

  services.AnswerMessageBox(idYes, "Confirm Delete");
  EXPECT_TRUE(DeleteActivity(1, FFormQuery));
  EXPECT_EQ(Left(1), "activities 0, schedule rows 0");
  EXPECT_EQ(Left(2), "activities 1, schedule rows 2") << "the other activity is kept";
  EXPECT_FALSE(FFormQuery.Active());
  EXPECT_FALSE(FFormQuery.ParamCheck());
  EXPECT_EQ(services.CallsOf("MessageBox").size(), 3u) << "no message after a good delete";

  // An id that names no activity deletes nothing and succeeds.
  services.AnswerMessageBox(idYes, "Confirm Delete");
  EXPECT_TRUE(DeleteActivity(99, FFormQuery));
  EXPECT_EQ(Left(2), "activities 1, schedule rows 2");
}

// A failure of either statement: its message with "Delete Error", false, and the first step's
// work kept. The failures are real: the table that the step deletes from is dropped first.
TEST_F(DeleteActivityTest, AFailingStepShowsItsMessageAndStops) {
  const auto expectRefused = [&](const std::string& lead) {
    services.AnswerMessageBox(idYes, "Confirm Delete");
    services.AnswerMessageBox(idOk, "Delete Error");
    EXPECT_FALSE(DeleteActivity(1, FFormQuery));
    const auto boxes = services.CallsOf("MessageBox");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().Style, 16);
    EXPECT_EQ(boxes.back().Text.rfind(lead, 0), 0u) << boxes.back().Text;
    EXPECT_GT(boxes.back().Text.size(), lead.size()) << "the engine's message follows";
    EXPECT_FALSE(FFormQuery.Active());
  };

  // The second step fails: the activity's schedule rows are gone, the other activity's kept.
  Statement().Exec("drop table activity");
  expectRefused("Failed to remove the Activity details: ");
  EXPECT_EQ(FirstInt("select count(*) n from schedule where activity_id = 1", "n"), 0);
  EXPECT_EQ(FirstInt("select count(*) n from schedule where activity_id = 2", "n"), 2);

  // The first step fails: the second is not run (it would fail too, with its own message).
  Statement().Exec("drop table schedule");
  expectRefused("Failed to remove the schedule items for this Activity: ");
  EXPECT_EQ(services.CallsOf("MessageBox").size(), 4u);
}

}  // namespace utils_test
