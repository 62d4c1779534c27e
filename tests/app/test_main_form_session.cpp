// The main window with the program's own detail forms, as a user works with it: a plant with its
// first variety, an activity for the variety, the views switched, the plant deleted; real mouse
// clicks and keys on a data file made by the builder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "app/ActivityForm.h"
#include "app/DetailForms.h"
#include "app/MainForm.h"
#include "app/PlantForm.h"
#include "app/ScheduleForm.h"
#include "app/ScheduleGrid.h"
#include "app/Utils.h"
#include "app/VarietyForm.h"
#include "app/datafile/AppStatement.h"
#include "controls/CustomEdit.h"
#include "controls/IncCombo.h"
#include "tests/app/test_main_form_fixture.h"

namespace main_form_session_test {

class MainFormSession : public main_form_test::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    InstallDetailFormMakers();
  }
  template <typename Form>
  Form* Editor(TDetailFormKind kind) {
    return dynamic_cast<Form*>(DetailForm(kind));
  }
  static void TypeInto(QWidget* edit, const char* text) {
    edit->setFocus();
    QApplication::processEvents();
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
    QTest::keyClicks(edit, text);
    DeliverPosted();
  }
  // "Add Plant" from the tree's menu, opened by a right click on the tree's empty top.
  static void AddPlantFromTheTreeMenu(TForm1& main) {
    QTest::mouseClick(main.TreeView1->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_TRUE(main.PlantPUM->isVisible());
    QTest::mouseClick(main.PlantPUM, Qt::LeftButton, {},
                      main.PlantPUM->actionGeometry(main.AddPlantAct).center());
    DeliverPosted();
  }
  int Count(const std::string& table) {
    data_file::TAppStatement statement(*Main().VLMQuery1);
    statement.Open("select count(*) n from " + table);
    const int n = statement.Int("n");
    statement.Close();
    return n;
  }
};

TEST_F(MainFormSession, PlantVarietyActivityThenDelete) {
  TForm1& main = StartMainForm();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  EXPECT_EQ(main.CurrentDetailForm(), DetailForm(TDetailFormKind::Schedule));

  // A new plant with its first variety, from the empty tree's menu.
  Press(main.PlantsSB);
  EXPECT_EQ(Tree(), "");
  ASSERT_NO_FATAL_FAILURE(AddPlantFromTheTreeMenu(main));
  auto* plant = Editor<TPlantFrm>(TDetailFormKind::Plant);
  ASSERT_NE(plant, nullptr);
  TypeInto(plant->NameE, "Carrot");
  TypeInto(plant->VarietyE, "Nantes");
  Press(main.SaveSB);
  EXPECT_EQ(Tree(), "Carrot*(Nantes)");
  EXPECT_FALSE(main.SaveSB->isEnabled());

  // A second variety from the New button's menu, on the first variety.
  ClickNode("Nantes");
  DeliverPosted();
  Press(main.NewSB);
  ASSERT_TRUE(main.PlantVarPUM->isVisible());
  QTest::mouseClick(main.PlantVarPUM, Qt::LeftButton, {},
                    main.PlantVarPUM->actionGeometry(main.AddVarietyAct).center());
  DeliverPosted();
  auto* variety = Editor<TVarietyFrm>(TDetailFormKind::Variety);
  ASSERT_NE(variety, nullptr);
  EXPECT_EQ(main.CurrentDetailForm(), variety);
  TypeInto(variety->NameE, "Autumn King");
  Press(main.SaveSB);
  EXPECT_EQ(Tree(), "Carrot(Autumn King*,Nantes)");

  // An activity for Nantes from the schedule view.
  Press(main.ScheduleSB);
  EXPECT_TRUE(services.CallsOf("MessageBox").empty());
  Press(main.NewSB);
  auto* activity = Editor<TActivityFrm>(TDetailFormKind::Activity);
  ASSERT_NE(activity, nullptr);
  EXPECT_EQ(main.CurrentDetailForm(), activity);
  TypeInto(activity->VarietyIC, "Carrot (N");
  TypeInto(activity->SowMonthIC, "March");
  TypeInto(activity->SowWeekIC, "Second");
  Press(main.SaveSB);
  EXPECT_EQ(main.CurrentDetailForm(), DetailForm(TDetailFormKind::Schedule));
  EXPECT_EQ(Count("activity"), 1);
  EXPECT_GT(Count("schedule"), 1);

  // Back to the plants: the plant deleted with all that hangs on it.
  Press(main.PlantsSB);
  EXPECT_EQ(Tree(), "Carrot*(Autumn King,Nantes)");
  EXPECT_EQ(main.CurrentDetailForm(), plant);
  EXPECT_FALSE(main.SaveSB->isEnabled());
  services.AnswerMessageBox(idYes, "Confirm Delete");
  Press(main.DeleteSB);
  EXPECT_EQ(Tree(), "");
  EXPECT_EQ(Count("plant"), 0);
  EXPECT_EQ(Count("variety"), 0);
  EXPECT_EQ(Count("activity"), 0);
  EXPECT_EQ(Count("schedule"), 0);
  Press(main.ScheduleSB);
  EXPECT_EQ(main.CurrentDetailForm(), DetailForm(TDetailFormKind::Schedule));
  EXPECT_EQ(services.CallsOf("MessageBox").size(), 1u);
}

// On an empty tree nothing is selected to show again: a new plant cancelled, or the only plant
// deleted while it was being edited, leaves the editor clean, and the buttons say so (a Save
// there would store the plant the user just dropped).
TEST_F(MainFormSession, ButtonsFollowACancelOrDeleteWithNothingSelected) {
  TForm1& main = StartMainForm();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  Press(main.PlantsSB);
  ASSERT_EQ(Tree(), "");
  ASSERT_NO_FATAL_FAILURE(AddPlantFromTheTreeMenu(main));
  auto* plant = Editor<TPlantFrm>(TDetailFormKind::Plant);
  ASSERT_NE(plant, nullptr);
  TypeInto(plant->NameE, "Carrot");
  services.AnswerMessageBox(idYes, "Confirm Cancel");
  Press(main.CancelSB);
  EXPECT_FALSE(plant->Editing);
  EXPECT_FALSE(main.SaveSB->isEnabled());
  EXPECT_FALSE(main.CancelSB->isEnabled());
  EXPECT_EQ(Count("plant"), 0);

  // The only plant, saved, edited and deleted.
  ASSERT_NO_FATAL_FAILURE(AddPlantFromTheTreeMenu(main));
  TypeInto(plant->NameE, "Carrot");
  Press(main.SaveSB);
  EXPECT_EQ(Tree(), "Carrot*");
  TypeInto(plant->NameE, "Carrots");
  EXPECT_TRUE(main.SaveSB->isEnabled());
  services.AnswerMessageBox(idYes, "Confirm Delete");
  Press(main.DeleteSB);
  EXPECT_EQ(Tree(), "");
  EXPECT_FALSE(plant->Editing);
  EXPECT_FALSE(main.SaveSB->isEnabled());
  EXPECT_FALSE(main.CancelSB->isEnabled());
  EXPECT_EQ(Count("plant"), 0);
}

// Saving a new activity writes it and its schedule rows, then the main window shows the schedule
// again: the grid's query runs once, after every row is in the file, and the grid shows what a
// fill of the file shows afterwards, the new activity's sow line among it.
TEST_F(MainFormSession, ASavedActivityIsInTheGridFilledOnceAfterItsRows) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t runner = InsertVariety(bean, "Runner");
  TForm1& main = StartMainForm();
  auto* grid = Editor<TScheduleFrm>(TDetailFormKind::Schedule);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(main.CurrentDetailForm(), grid);
  ASSERT_EQ(grid->StartMonth(), 12);  // the fixture's today is in December
  Press(main.NewSB);
  auto* activity = Editor<TActivityFrm>(TDetailFormKind::Activity);
  ASSERT_NE(activity, nullptr);
  activity->VarietyIC->SetValue(std::to_string(runner));
  activity->VarietyICChange(activity->VarietyIC);
  activity->SowMonthIC->SetValue("12");
  activity->SowWeekIC->SetValue("2");
  activity->SowMonthICChange(activity->SowMonthIC);

  // The schedule rows in the file each time the grid's query opens.
  std::vector<int> rowsAtEachFill;
  grid->VLMQuery1->AfterOpen = [&](TDataSet&) {
    if (grid->VLMQuery1->SQL().Text().rfind("select s.mth_start", 0) == 0)
      rowsAtEachFill.push_back(Count("schedule"));
  };
  Press(main.SaveSB);
  grid->VLMQuery1->AfterOpen = nullptr;
  ASSERT_FALSE(activity->Editing);
  EXPECT_EQ(main.CurrentDetailForm(), grid);
  const int rows = Count("schedule");
  EXPECT_GT(rows, 2);
  EXPECT_EQ(rowsAtEachFill, std::vector<int>{rows});

  TScheduleGridModel expected;
  expected.SetStartMonth(12);
  data_file::TAppStatement statement(*main.VLMQuery1);
  expected.Fill(statement, &MonthName);
  for (int row = 0; row < expected.RowCount(); ++row)
    for (int col = 0; col < expected.ColCount(); ++col)
      EXPECT_EQ(grid->Grid().Cell(col, row), expected.Cell(col, row)) << col << "," << row;
  EXPECT_NE(grid->Grid().Cell(1, 2).find("0001 Bean (Runner) " +
                                         std::to_string(activity->ActivityId) + " 1\n"),
            std::string::npos);
}

}  // namespace main_form_session_test
