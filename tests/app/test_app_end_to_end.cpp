// The program as a user meets it, in-process and offscreen: the real main window on a data file
// made by the builder, with the program's detail forms, driven by QTest key and mouse events,
// message boxes answered by the test. A plant with its first variety is made in the plant editor,
// an activity of it in the activity editor (the harvest follows the sow date); the schedule grid
// paints its bands where the rows fall (probes on grab()), a right click shows the timetable; the
// activity list shows the month's activities; deleting the plant takes its bands away; the window
// closed comes back where it was.
#include "tests/app/test_app_end_to_end_fixture.h"

namespace end_to_end_steps_test {

using namespace end_to_end_test;

using EndToEnd = EndToEndFixture;

TEST_F(EndToEnd, PlantActivityScheduleListDeleteAndRestart) {
  TForm1& form = Start();
  ASSERT_TRUE(form.isVisible());

  // Plants & Varieties; New, "New Plant".
  Click(form.PlantsSB);
  EXPECT_EQ(form.ViewMode(), TViewMode::PlantsAndVarieties);
  // The tree is empty: no plant editor is hosted yet, so New would start an activity (the grid is
  // still the current form); a right click in the tree offers "New Plant".
  Click(form.TreeView1->viewport(), QPoint(20, 20), Qt::RightButton);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "a right click offers the plant menu";
  Click(menu, menu->actionGeometry(form.AddPlantAct).center());
  auto* plant = Detail<TPlantFrm>(TDetailFormKind::Plant);
  ASSERT_NE(plant, nullptr);
  ASSERT_TRUE(plant->isVisible());

  // Bean (Runner), germination 7 to 14 days, harvest 10 to 12 weeks, thinned after 2 weeks.
  TypeInto(plant->NameE, "Bean");
  TypeInto(plant->VarietyE, "Runner");
  TypeInto(plant->GermMinE, "7");
  Tab();
  TypeInto(plant->GermMaxE, "14");
  Tab();
  TypeInto(plant->MatureMinE, "10");
  Tab();
  TypeInto(plant->MatureMaxE, "12");
  Tab();
  Click(plant->ThinCB);
  EXPECT_TRUE(plant->ThinCB->isChecked());
  TypeInto(plant->ThinWksE, "2");
  Tab();
  Click(form.SaveSB);
  EXPECT_FALSE(plant->Editing) << "saved";
  EXPECT_TRUE(services.CallsOf("MessageBox").empty());
  EXPECT_EQ(WindowRows("select plant_name, dys_germination_start, dys_germination_end, "
                       "wks_mature_start, wks_mature_end, wks_thin from plant"),
            "Bean/7/14/10/12/2");
  EXPECT_NE(form.TreeView1->findItems("Runner", Qt::MatchExactly | Qt::MatchRecursive).size(), 0)
      << "the tree shows the new plant with its variety";

  // Schedule; New; "Bean (Runner)" typed, sown March "Second": the harvest moves to May "Fourth".
  Click(form.ScheduleSB);
  EXPECT_EQ(form.ViewMode(), TViewMode::Schedule);
  Click(form.NewSB);
  auto* activity = Detail<TActivityFrm>(TDetailFormKind::Activity);
  ASSERT_NE(activity, nullptr);
  ASSERT_TRUE(activity->isVisible());
  Click(activity->VarietyIC);
  QTest::keyClicks(activity->VarietyIC, "Bean (Runner)");
  Tab();
  EXPECT_EQ(activity->VarietyIC->GetText(), "Bean (Runner)");
  Click(activity->SowMonthIC);
  QTest::keyClicks(activity->SowMonthIC, "March");
  Tab();
  Click(activity->SowWeekIC);
  QTest::keyClicks(activity->SowWeekIC, "Second");
  Tab();
  // The sow week's change moves the harvest too (the month's change did already).
  EXPECT_EQ(activity->HarvestMthIC->GetText(), "May");
  EXPECT_EQ(activity->HarvestWeekIC->GetText(), "Fourth");
  Click(form.SaveSB);
  EXPECT_FALSE(activity->Editing) << "saved";
  EXPECT_TRUE(services.CallsOf("MessageBox").empty());

  // March in the month tree: the bands where the rows fall, white elsewhere.
  ClickNode("March");
  auto* grid = Detail<TScheduleFrm>(TDetailFormKind::Schedule);
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(grid->isVisible());
  EXPECT_EQ(grid->StartMonth(), 3);
  const QColor sow(222, 184, 135), thin(230, 230, 250), harvest(255, 215, 0), white(Qt::white);
  const struct {
    int Col, Row;
    QColor Colour;
  } probes[] = {{1, 2, sow},     {1, 4, thin},    {3, 4, harvest}, {4, 1, harvest},
                {4, 2, harvest}, {1, 1, white},   {1, 3, white},   {2, 2, white},
                {3, 3, white},   {4, 3, white},   {5, 1, white}};
  for (const auto& p : probes)
    EXPECT_EQ(Probe(grid, p.Col, p.Row), p.Colour) << "column " << p.Col << ", week " << p.Row;

  // A right click on the sow band shows the timetable.
  const QRect sowCell = grid->StringGrid1->CellRect(1, 2);
  QTest::mouseClick(grid->StringGrid1->viewport(), Qt::RightButton, {},
                    sowCell.topLeft() + QPoint(5, 5));
  Settle();
  ASSERT_TRUE(grid->DetailsBox->isVisible());
  EXPECT_EQ(FromQString(grid->DetailsBox->toPlainText()),
            "Bean (Runner)\nSow: March week 2\nThin: March week 4\nHarvest: May week 4 to June "
            "week 2");

  // The activity list of March and of May (its button stays hidden: reached by the view).
  form.ShowActivityListView();
  Settle();
  for (const char* month : {"March", "May"}) {
    ClickNode(month);
    auto* list = Detail<TActivityListFrm>(TDetailFormKind::ActivityList);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible()) << month;
    ASSERT_EQ(list->ListView1->topLevelItemCount(), 1) << ListRows(list->ListView1);
    EXPECT_NE(ListRows(list->ListView1).find("Bean"), std::string::npos)
        << month << ": " << ListRows(list->ListView1);
  }

  // The plant deleted, its question answered; March is white again.
  Click(form.PlantsSB);
  ClickNode("Bean");
  services.AnswerMessageBox(idYes, std::string("Confirm Delete"));
  Click(form.DeleteSB);
  EXPECT_TRUE(form.TreeView1->findItems("Bean", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
  Click(form.ScheduleSB);
  ClickNode("March");
  grid = Detail<TScheduleFrm>(TDetailFormKind::Schedule);
  ASSERT_NE(grid, nullptr);
  for (const auto& p : probes)
    EXPECT_EQ(Probe(grid, p.Col, p.Row), white) << "column " << p.Col << ", week " << p.Row;

  // Moved, closed by a close request, started again: it comes back where it was.
  form.move(100, 60);
  form.resize(800, 560);
  Settle();
  const QRect where = form.geometry();
  EXPECT_TRUE(form.close());
  Stop();
  TForm1& again = Start();
  EXPECT_EQ(again.geometry(), where);
}

}  // namespace end_to_end_steps_test
