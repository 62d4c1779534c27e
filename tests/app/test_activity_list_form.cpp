// The activity list on the data file: its columns, the month's activities with their captions
// and dates, the first item selected, a real double click that asks for the activity (or beeps),
// and Delete through the shared DeleteActivity, answered by the scripted services.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/ActivityListForm.h"
#include "app/Application.h"
#include "app/QtText.h"
#include "app/datafile/AppStatement.h"
#include "tests/app/support/DataFileFixture.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"

namespace activity_list_form_test {

using data_file::SQLInt;
using data_file::SQLText;
using Log = std::vector<std::string>;

TEST(ActivityListText, SelectCaptionsAndDates) {
  // The joins are left outer joins, so an activity with no plant or no variety of its own is still
  // listed. The month filter matches on sow_mth or harvest_mth, so an activity spanning months
  // appears under both.
  EXPECT_EQ(ActivityListSQL(11),
            "select a.activity_id, t.activity_type, a.variety_id, v.variety_name, p.plant_name "
            "plant_name, p2.plant_name var_plant_name, a.sow_mth, a.sow_wk, a.harvest_mth, "
            "a.harvest_wk from activity a left outer join activity_type t on "
            "t.activity_type_id = a.activity_type_id left outer join variety v on v.variety_id = "
            "a.variety_id left outer join plant p2 on p2.plant_id = v.plant_id left outer join "
            "plant p on p.plant_id = a.plant_id where a.sow_mth = 11 or a.harvest_mth = 11 "
            "order by p.plant_name, p2.plant_name, v.variety_name, a.sow_mth, a.sow_wk, "
            "t.activity_type");
  struct Case {
    const char *plant, *varietyPlant, *variety, *caption;
  };
  // When a variety is given, its plant's name wins over the activity's own plant: "Bean", "Pea",
  // "Runner" gives "Pea (Runner)". With neither plant name, the caption keeps its leading space.
  for (const Case& c : {Case{"Bean", "", "", "Bean"}, Case{"", "Bean", "Runner", "Bean (Runner)"},
                        Case{"Bean", "Pea", "Runner", "Pea (Runner)"},
                        Case{"", "", "Runner", " (Runner)"}})
    EXPECT_EQ(ActivityListCaption(c.plant, c.varietyPlant, c.variety), c.caption);
  // Month 0 has no name, so only " week 1" is left; months 3 and 12 give the short names "Mar" and
  // "Dec".
  EXPECT_EQ(ActivityListDate(3, 2), "Mar week 2");
  EXPECT_EQ(ActivityListDate(12, 4), "Dec week 4");
  EXPECT_EQ(ActivityListDate(0, 1), " week 1");
}

class ActivityList : public app_test::DataFileTest {
 protected:
  // The data file is opened and the logging form made the main form before the list is built.
  // Whatever the list posts then lands in log.
  void SetUp() override {
    app_test::DataFileTest::SetUp();
    OpenDataFile();
    Application()->SetMainForm(&FMain);
    window = std::make_unique<QWidget>();
    window->resize(500, 300);
    form = std::make_unique<TActivityListFrm>(window.get());
    window->show();
  }
  // The form is freed before its parent window. Freeing the window first would delete the form as
  // a Qt child, and the form's unique_ptr would then delete it again.
  void TearDown() override {
    form.reset();
    window.reset();
    Application()->SetMainForm(nullptr);
    app_test::DataFileTest::TearDown();
  }

  // An activity sown at sowMonth/sowWeek with its harvest from harvestMonth/harvestWeek, and a
  // schedule row for its sowing.
  int32_t Activity(int32_t plant, int32_t variety, int sowMonth, int sowWeek, int harvestMonth,
                   int harvestWeek) {
    // The insert and lastautoinc run as one statement text, so FirstInt reads back the id just
    // given to the new activity.
    const int32_t id = FirstInt(
        "insert into activity(plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk) "
        "values(" +
            SQLInt(plant) + ", " + SQLInt(variety) + ", " + SQLInt(sowMonth) + ", " +
            SQLInt(sowWeek) + ", " + SQLInt(harvestMonth) + ", " + SQLInt(harvestWeek) +
            ");\nselect lastautoinc(activity, activity_id) activity_id from activity",
        "activity_id");
    // Activity type 1 starting at the sow month and week gives each activity exactly one schedule
    // row. The delete test counts these rows.
    Statement().Exec("insert into schedule(activity_id, activity_type_id, plant_id, variety_id, "
                     "mth_start, wk_start) values(" +
                     SQLInt(id) + ", 1, " + SQLInt(plant) + ", " + SQLInt(variety) + ", " +
                     SQLInt(sowMonth) + ", " + SQLInt(sowWeek) + ")");
    return id;
  }

  // The list's rows: "caption | sow | harvest".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = form->ListView1->topLevelItem(i);
      // Each row's columns 0 to 2 are joined with " | ", the form the tests compare against.
      rows.push_back(FromQString(item->text(0)) + " | " + FromQString(item->text(1)) + " | " +
                     FromQString(item->text(2)));
    }
    return rows;
  }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i)
      ids.push_back(TActivityListFrm::ActivityIdOf(form->ListView1->topLevelItem(i)));
    return ids;
  }
  QPoint RowPoint(int index) {
    // visualItemRect is in viewport coordinates, which is where DoubleClick sends its events.
    return form->ListView1->visualItemRect(form->ListView1->topLevelItem(index)).center();
  }
  // A real double click: press, release, the double click, release.
  void DoubleClick(QPoint at) {
    QWidget* viewport = form->ListView1->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
  }
  std::vector<std::string> Posted() {
    // Posted messages reach FMain, and so log, only once they are delivered. Reading log without
    // this step would miss them.
    DeliverPosted();
    return log;
  }

  TScriptedServices services;
  Log log;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<TActivityListFrm> form;

 private:
  // FMain is declared after log, so log is already constructed when FMain takes a reference to it.
  TLoggingForm FMain{log};
};

TEST_F(ActivityList, ControlsAndStateAfterConstruction) {
  EXPECT_EQ(form->Caption(), "Activity List");
  EXPECT_TRUE(form->CanNew);
  EXPECT_TRUE(form->CanDelete);
  EXPECT_FALSE(form->Editing);
  EXPECT_EQ(form->VLMQuery1->Name(), "VLMQuery1");
  EXPECT_FALSE(form->VLMQuery1->ParamCheck());
  EXPECT_EQ(form->geometry(), window->rect());
  QTreeWidget* list = form->ListView1;
  // The form fills the 500 by 300 window, so the list sits at (4, 4) with a size of 492 by 292.
  EXPECT_EQ(list->geometry(), form->rect().adjusted(4, 4, -4, -4)) << "a border of 4";
  ASSERT_EQ(list->columnCount(), 3);
  const QTreeWidgetItem* header = list->headerItem();
  EXPECT_EQ(header->text(0), "Plant (Variety)");
  EXPECT_EQ(header->text(1), "Sow/Plant");
  EXPECT_EQ(header->text(2), "Harvest");
  EXPECT_EQ(list->columnWidth(0), 200);
  EXPECT_EQ(list->columnWidth(1), 100);
  EXPECT_EQ(list->columnWidth(2), 100);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(list->rootIsDecorated());
}

TEST_F(ActivityList, TheMonthsActivitiesSownOrHarvestedInIt) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t runner = InsertVariety(bean, "Runner");
  const int32_t leek = InsertPlant("Leek");
  const int32_t carrot = InsertPlant("Carrot");
  // Sown in November and harvested in February, this activity shows for both Load(2, 0) and
  // Load(11, 0).
  const int32_t winter = Activity(0, runner, 11, 3, 2, 1);  // November to February
  const int32_t quick = Activity(leek, 0, 2, 1, 2, 4);      // sown and harvested in February
  const int32_t carrots = Activity(carrot, 0, 2, 2, 5, 1);
  // Sown in March and harvested in June, it never shows for the months loaded here.
  Activity(bean, 0, 3, 2, 6, 1);  // neither month

  form->Load(2, 0);
  EXPECT_EQ(form->Month(), 2);
  // A variety activity has no plant of its own: it sorts before the plants (an empty name).
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Bean (Runner) | Nov week 3 | Feb week 1",
                                              "Carrot | Feb week 2 | May week 1",
                                              "Leek | Feb week 1 | Feb week 4"}));
  // Carrot's activity was inserted after Leek's but comes first, because the rows follow the
  // query's order by plant name.
  EXPECT_EQ(Ids(), (std::vector<int>{winter, carrots, quick}));
  // After a load that finds rows, the first row is selected and the list has the focus.
  ASSERT_EQ(form->ListView1->selectedItems().size(), 1);
  EXPECT_EQ(form->ListView1->selectedItems().first(), form->ListView1->topLevelItem(0));
  EXPECT_EQ(window->focusWidget(), form->ListView1);
  // The query is closed once the rows are read, so it holds nothing open between loads.
  EXPECT_FALSE(form->VLMQuery1->Active());

  form->Load(11, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Bean (Runner) | Nov week 3 | Feb week 1"}));
  // July matches nothing: the earlier rows are cleared and no selection is left.
  form->Load(7, 0);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(form->ListView1->selectedItems().isEmpty());
  EXPECT_TRUE(services.Calls.empty());
  EXPECT_TRUE(Posted().empty());
}

TEST_F(ActivityList, AFailedReadShowsNothingAndSaysNothing) {
  const int32_t leek = InsertPlant("Leek");
  Activity(leek, 0, 2, 1, 2, 4);
  form->Load(2, 0);
  ASSERT_EQ(Rows().size(), 1u);
  // Without activity_type the query's join fails. The reload then clears the old row and shows no
  // message box.
  Statement().Exec("drop table activity_type");
  form->Load(2, 0);
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(form->VLMQuery1->Active());
  EXPECT_TRUE(services.Calls.empty());
}

TEST_F(ActivityList, DoubleClickAsksForTheActivityOrBeeps) {
  const int32_t leek = InsertPlant("Leek");
  const int32_t carrot = InsertPlant("Carrot");
  const int32_t second = Activity(leek, 0, 2, 1, 2, 4);
  const int32_t first = Activity(carrot, 0, 2, 2, 5, 1);
  form->Load(2, 0);
  // Row 1 is Leek's activity, since Carrot sorts before it. The posted entry carries that row's
  // activity id as its first parameter.
  DoubleClick(RowPoint(1));
  EXPECT_EQ(Posted(), (Log{"8029 " + std::to_string(second) + " 0"}));
  log.clear();
  DoubleClick(RowPoint(0));
  EXPECT_EQ(Posted(), (Log{"8029 " + std::to_string(first) + " 0"}));
  EXPECT_EQ(services.BeepCount(), 0);

  log.clear();
  // August has no activities, so (20, 20) lands on no item; the double click beeps and posts
  // nothing.
  form->Load(8, 0);  // nothing in August
  DoubleClick(QPoint(20, 20));
  EXPECT_EQ(services.BeepCount(), 1);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(ActivityList, DeleteRemovesTheActivityThroughTheSharedDelete) {
  const int32_t leek = InsertPlant("Leek");
  const int32_t carrot = InsertPlant("Carrot");
  const int32_t kept = Activity(leek, 0, 2, 1, 2, 4);
  const int32_t gone = Activity(carrot, 0, 2, 2, 5, 1);
  form->Load(2, 0);
  ASSERT_EQ(Ids(), (std::vector<int>{gone, kept}));

  // Answering No leaves both the list and the table unchanged.
  services.AnswerMessageBox(idNo, "Confirm Delete");
  form->Delete();
  EXPECT_EQ(Ids(), (std::vector<int>{gone, kept})) << "No changes nothing";
  EXPECT_EQ(FirstInt("select count(*) n from activity", "n"), 2);

  // Answering Yes deletes the selected activity, the first row, together with its schedule rows.
  // The kept activity's schedule row stays.
  services.AnswerMessageBox(idYes, "Confirm Delete");
  form->Delete();
  EXPECT_EQ(Ids(), (std::vector<int>{kept}));
  EXPECT_EQ(FirstInt("select count(*) n from activity where activity_id = " + SQLInt(gone), "n"),
            0);
  EXPECT_EQ(FirstInt("select count(*) n from schedule where activity_id = " + SQLInt(gone), "n"),
            0);
  EXPECT_EQ(FirstInt("select count(*) n from schedule where activity_id = " + SQLInt(kept), "n"),
            1);
  EXPECT_FALSE(form->Editing);
  EXPECT_TRUE(Posted().empty()) << "the main window is not told";
  // There are two boxes, one for each Delete call; boxes[1] is the one answered Yes.
  const std::vector<TScriptedServices::TCall> boxes = services.CallsOf("MessageBox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].Text,
            "This will remove all associated schedules.  Are you sure you want to continue?");
  EXPECT_EQ(boxes[1].Style, 36);

  // The deleted item took the selection with it: nothing to delete or open.
  EXPECT_TRUE(form->ListView1->selectedItems().isEmpty());
  // With nothing selected, Delete and the double-click handler each beep instead of asking. The
  // message box count stays at 2 and the list is unchanged.
  form->Delete();
  EXPECT_EQ(services.BeepCount(), 1);
  form->ListView1DblClick();
  EXPECT_EQ(services.BeepCount(), 2);
  EXPECT_EQ(services.CallsOf("MessageBox").size(), 2u);
  EXPECT_EQ(Ids(), (std::vector<int>{kept}));
}

}  // namespace activity_list_form_test
