// The main window at work: the plant tree and the month views, the tree's change, click and
// right-click, the hosting of the detail forms with the "Confirm Save" question, the actions and
// the private messages of the detail forms, driven by mouse clicks on stub detail forms over a
// data file made by the builder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "app/AboutForm.h"
#include "app/MainForm.h"
#include "app/Messages.h"
#include "app/Utils.h"
#include "platform/SysUtils.h"
#include "tests/app/test_main_form_fixture.h"

namespace main_form_tree_test {

using main_form_test::MainFormFixture;
using main_form_test::TStubDetailForm;
using Calls = std::vector<std::string>;

// The twelve months, December selected (the fixture's today is 9 December 2025).
std::string MonthsDecember() {
  std::string months;
  for (int m = 1; m <= 12; ++m) months += (m > 1 ? " " : "") + MonthName(m, false);
  return months + "*";
}

// A data file with Beetroot (variety Bolthardy), Carrot (Nantes, Autumn King) and Leek; the
// window started and showing the plants.
class PlantTreeFixture : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    carrot = AddPlant("Carrot");
    beetroot = AddPlant("Beetroot");
    leek = AddPlant("Leek");
    nantes = AddVariety(carrot, "Nantes");
    autumnKing = AddVariety(carrot, "Autumn King");
    bolthardy = AddVariety(beetroot, "Bolthardy");
  }
  template <typename Form = TForm1>
  Form& StartOnPlants() {
    Form& form = StartMainForm<Form>();
    QTest::mouseClick(form.PlantsSB, Qt::LeftButton);
    DeliverPosted();
    return form;
  }
  std::string Load(const char* kind, int id, int parentId) {
    return std::string(kind) + " Load " + std::to_string(id) + " " + std::to_string(parentId);
  }
  TStubDetailForm* PlantForm() { return Stub(TDetailFormKind::Plant); }
  TStubDetailForm* VarietyForm() { return Stub(TDetailFormKind::Variety); }

  int carrot = 0, beetroot = 0, leek = 0, nantes = 0, autumnKing = 0, bolthardy = 0;
};

using MainFormTree = PlantTreeFixture;
using MainFormDetails = PlantTreeFixture;
using MainFormActions = PlantTreeFixture;
using MainFormMessages = PlantTreeFixture;

// ---------------------------------------------------------------------------------------------
// The views

TEST_F(MainFormTree, PlantsAndVarietiesFromTheQuery) {
  TForm1& form = StartMainForm();
  TakeCalls();
  QTest::mouseClick(form.PlantsSB, Qt::LeftButton);
  EXPECT_TRUE(form.PlantsSB->isChecked());
  EXPECT_FALSE(form.ScheduleSB->isChecked());
  EXPECT_EQ(form.ViewMode(), TViewMode::PlantsAndVarieties);
  EXPECT_EQ(Tree(), "Beetroot*(Bolthardy) Carrot(Autumn King,Nantes) Leek");
  EXPECT_EQ(form.TreeView1->topLevelItem(1)->data(0, Qt::UserRole).toInt(), carrot);
  EXPECT_EQ(Node("Nantes")->data(0, Qt::UserRole).toInt(), nantes);
  EXPECT_EQ(TakeCalls(), Calls{Load("plant", beetroot, -1)});
  EXPECT_EQ(form.CurrentDetailForm(), PlantForm());
  EXPECT_EQ(form.NewAct->toolTip(), "Add plant or variety");
  EXPECT_EQ(form.DeleteAct->toolTip(), "Delete the selected plant or variety");
  EXPECT_FALSE(form.VLMQuery1->Active());

  // Back to the months: the same twelve nodes, the grid for December, the hints of the grid.
  QTest::mouseClick(form.ScheduleSB, Qt::LeftButton);
  EXPECT_EQ(Tree(), MonthsDecember());
  EXPECT_EQ(TakeCalls(), Calls{"schedule Load 12 0"});
  EXPECT_EQ(form.NewAct->toolTip(), "Add activity");

  // The activity-list view (only the hidden button calls it): the months, the list for December;
  // the hints stay.
  form.ShowActivityListView();
  EXPECT_EQ(form.ViewMode(), TViewMode::ActivityList);
  EXPECT_EQ(Tree(), MonthsDecember());
  EXPECT_EQ(TakeCalls(), Calls{"list Load 12 -1"});
  EXPECT_EQ(form.NewAct->toolTip(), "Add activity");

  // The hidden panel's buttons call the same three views.
  form.BitBtn1->click();
  EXPECT_EQ(form.ViewMode(), TViewMode::PlantsAndVarieties);
  EXPECT_EQ(TakeCalls(), Calls{Load("plant", beetroot, -1)});
  form.BitBtn2->click();
  EXPECT_EQ(form.ViewMode(), TViewMode::ActivityList);
  EXPECT_EQ(TakeCalls(), Calls{"list Load 12 -1"});
  form.BitBtn3->click();
  EXPECT_EQ(form.ViewMode(), TViewMode::Schedule);
  EXPECT_EQ(TakeCalls(), Calls{"schedule Load 12 0"});

  // No plants: an empty tree and no form shown.
  form.ShowPlantTree();
  TakeCalls();
  Run("delete from variety");
  Run("delete from plant");
  form.ShowPlantTree();
  EXPECT_EQ(Tree(), "");
  EXPECT_TRUE(TakeCalls().empty());
}

// A window whose tree query fails after its second row.
class TFormFailingMidway : public TForm1 {
 protected:
  void AfterPlantTreeRow() override {
    if (++FRows == 2) throw Exception("the disk is gone");
  }

 private:
  int FRows = 0;
};

TEST_F(MainFormTree, AFailingQueryKeepsTheNodesAddedAndFinishes) {
  TForm1& form = StartOnPlants<TFormFailingMidway>();
  EXPECT_EQ(Tree(), "Beetroot*(Bolthardy) Carrot(Autumn King)");
  EXPECT_FALSE(form.VLMQuery1->Active());
  EXPECT_FALSE(form.TreeChangeSuppressed());
  EXPECT_EQ(form.DeleteAct->toolTip(), "Delete the selected plant or variety");
  EXPECT_TRUE(services.CallsOf("MessageBox").empty()) << "swallowed";

  // A query that fails at once leaves an empty tree in this view (no months as plants).
  Run("drop table variety");
  TakeCalls();
  form.ShowScheduleView();
  TakeCalls();
  form.ShowPlantTree();
  EXPECT_EQ(Tree(), "");
  EXPECT_TRUE(TakeCalls().empty());
}

// The change event by view and level; a click on a node loads its form again, a click on
// empty space does nothing.
TEST_F(MainFormTree, ChangeAndClick) {
  TForm1& form = StartOnPlants();
  TakeCalls();
  ClickNode("Carrot");  // the change, then the click's reload
  EXPECT_EQ(TakeCalls(), (Calls{Load("plant", carrot, -1), Load("plant", carrot, -1)}));
  form.TreeView1->expandAll();
  ClickNode("Nantes");
  EXPECT_EQ(TakeCalls(), (Calls{Load("variety", nantes, -1), Load("variety", nantes, -1)}));
  EXPECT_EQ(form.CurrentDetailForm(), VarietyForm());
  QTest::mouseClick(form.TreeView1->viewport(), Qt::LeftButton, {},
                    QPoint(40, form.TreeView1->viewport()->height() - 5));
  EXPECT_TRUE(TakeCalls().empty()) << "empty space";
  EXPECT_EQ(Tree(), "Beetroot(Bolthardy) Carrot(Autumn King,Nantes*) Leek");

  // Deeper nodes show nothing in any view.
  QTreeWidgetItem* deeper = new QTreeWidgetItem(Node("Nantes"), QStringList("deeper"));
  deeper->setData(0, Qt::UserRole, 77);
  form.TreeView1Change(deeper);
  EXPECT_TRUE(TakeCalls().empty());
  form.TreeView1Change(nullptr);
  EXPECT_TRUE(TakeCalls().empty());

  // The months: a root shows its month; a child (none is made, but the rule holds) its
  // parent's month; the activity-list view shows the list for roots only.
  form.ShowScheduleView();
  TakeCalls();
  ClickNode("March");
  EXPECT_EQ(TakeCalls(), (Calls{"schedule Load 3 0", "schedule Load 3 0"}));
  QTreeWidgetItem* week = new QTreeWidgetItem(Node("March"), QStringList("week"));
  week->setData(0, Qt::UserRole, 9);
  form.TreeView1Change(week);
  EXPECT_EQ(TakeCalls(), Calls{"schedule Load 3 0"});
  form.TreeView1Change(new QTreeWidgetItem(week, QStringList("day")));
  EXPECT_TRUE(TakeCalls().empty());
  form.ShowActivityListView();
  TakeCalls();
  ClickNode("May");
  EXPECT_EQ(TakeCalls(), (Calls{"list Load 5 -1", "list Load 5 -1"}));
  QTreeWidgetItem* child = new QTreeWidgetItem(Node("May"), QStringList("child"));
  form.TreeView1Change(child);
  EXPECT_TRUE(TakeCalls().empty());

  // Months outside 1 to 12 show nothing.
  for (int month : {0, 13, -1}) {
    form.ShowSchedule(month);
    form.ShowActivityList(month);
  }
  EXPECT_TRUE(TakeCalls().empty());
}

// The right button in the plants view selects the node under it and offers the actions that fit
// it; in the month views it does nothing.
TEST_F(MainFormTree, RightClickMenu) {
  TForm1& form = StartOnPlants();
  form.TreeView1->expandAll();
  new QTreeWidgetItem(Node("Nantes"), QStringList("deeper"));
  const struct {
    const char* Node;  // null: empty space
    bool AddPlant;
    bool AddVariety;
  } cases[] = {
      {nullptr, true, false},
      {"Leek", true, true},
      {"Bolthardy", false, true},
      {"deeper", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Node ? c.Node : "empty space");
    QPoint point(40, form.TreeView1->viewport()->height() - 5);
    if (c.Node != nullptr) point = form.TreeView1->visualItemRect(Node(c.Node)).center();
    QTest::mouseClick(form.TreeView1->viewport(), Qt::RightButton, {}, point);
    EXPECT_EQ(form.AddPlantAct->isEnabled(), c.AddPlant);
    EXPECT_EQ(form.AddVarietyAct->isEnabled(), c.AddVariety);
    EXPECT_TRUE(form.PlantPUM->isVisible());
    EXPECT_EQ(form.PlantPUM->pos(), form.TreeView1->viewport()->mapToGlobal(point));
    if (c.Node != nullptr) {
      EXPECT_EQ(form.TreeView1->currentItem(), Node(c.Node));
    }
    form.PlantPUM->hide();
  }

  form.ShowScheduleView();
  const QPoint point = form.TreeView1->visualItemRect(Node("April")).center();
  QTest::mouseClick(form.TreeView1->viewport(), Qt::RightButton, {}, point);
  EXPECT_FALSE(form.PlantPUM->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Hosting a detail form

TEST_F(MainFormDetails, ConfirmSaveWhenLeavingAnEditingForm) {
  TForm1& form = StartOnPlants();
  form.TreeView1->expandAll();
  const struct {
    int Answer;
    bool SaveSucceeds;
    Calls Expected;
    bool Moved;
  } cases[] = {
      {idCancel, true, {}, false},
      {idYes, false, {"plant Save"}, false},  // invalid data: the editor stays
      {idYes, true, {"plant Save", "variety Load 0 -1"}, true},
      {idNo, true, {"variety Load 0 -1"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    ClickNode("Beetroot");
    StartEditing(PlantForm());
    EXPECT_TRUE(form.SaveSB->isEnabled());
    TakeCalls();
    PlantForm()->SaveSucceeds = c.SaveSucceeds;
    services.AnswerMessageBox(c.Answer, "Confirm Save");
    form.TreeView1->setCurrentItem(Node("Bolthardy"));
    const auto box = services.CallsOf("MessageBox").back();
    EXPECT_EQ(box.Text, "Do you want to save your changes?");
    EXPECT_EQ(box.Style, 35);
    Calls expected = c.Expected;
    if (c.Moved) expected.back() = Load("variety", bolthardy, -1);
    EXPECT_EQ(TakeCalls(), expected);
    EXPECT_EQ(form.CurrentDetailForm(), c.Moved ? VarietyForm() : PlantForm());
    EXPECT_EQ(PlantForm()->isVisible(), !c.Moved);
    if (!c.Moved) {
      EXPECT_TRUE(PlantForm()->Editing) << "the edits are kept";
    }
    EXPECT_EQ(form.TreeView1->currentItem(), Node("Bolthardy")) << "as the user left it";
    PlantForm()->SaveSucceeds = true;
    PlantForm()->Editing = false;
  }

  // The same form with another record asks nothing: the edits are replaced.
  ClickNode("Beetroot");
  StartEditing(PlantForm());
  TakeCalls();
  const size_t boxes = services.CallsOf("MessageBox").size();
  ClickNode("Leek");
  EXPECT_EQ(services.CallsOf("MessageBox").size(), boxes);
  EXPECT_EQ(TakeCalls(), (Calls{Load("plant", leek, -1), Load("plant", leek, -1)}));
  // The buttons as the Load left the form: clean, so nothing to save or cancel.
  EXPECT_FALSE(PlantForm()->Editing);
  EXPECT_FALSE(form.SaveSB->isEnabled());
  EXPECT_FALSE(form.CancelSB->isEnabled());
}

// The buttons follow the hosted form's flags, on hosting and on 0x8002.
TEST_F(MainFormDetails, ButtonsFollowTheForm) {
  TForm1& form = StartMainForm();
  TStubDetailForm* schedule = Stub(TDetailFormKind::Schedule);
  EXPECT_TRUE(form.NewSB->isEnabled());
  EXPECT_TRUE(form.DeleteSB->isEnabled());
  EXPECT_FALSE(form.SaveSB->isEnabled());
  EXPECT_FALSE(form.CancelSB->isEnabled());
  schedule->CanNew = false;
  schedule->CanDelete = false;
  StartEditing(schedule);
  EXPECT_FALSE(form.NewSB->isEnabled());
  EXPECT_FALSE(form.DeleteSB->isEnabled());
  EXPECT_TRUE(form.SaveSB->isEnabled());
  EXPECT_TRUE(form.CancelSB->isEnabled());
  QTest::mouseClick(form.SaveSB, Qt::LeftButton);
  QTest::mouseClick(form.CancelSB, Qt::LeftButton);
  // A view switch sets the hints after the form is shown: the buttons keep their states.
  schedule->Editing = false;
  QTest::mouseClick(form.PlantsSB, Qt::LeftButton);
  EXPECT_TRUE(form.NewSB->isEnabled());
  QTest::mouseClick(form.ScheduleSB, Qt::LeftButton);
  EXPECT_FALSE(form.NewSB->isEnabled());
  EXPECT_FALSE(form.DeleteSB->isEnabled());
  EXPECT_FALSE(form.SaveSB->isEnabled());
  EXPECT_EQ(form.NewSB->toolTip(), "Add activity");
  // Shown at start-up and again by the start-up message; then the two buttons.
  EXPECT_EQ(TakeCalls(),
            (Calls{"schedule Load 12 0", "schedule Load 12 0", "schedule Save", "schedule Cancel",
                   Load("plant", beetroot, -1), "schedule Load 12 0"}));
}

// A detail form that cannot be made: its message, nothing hosted.
TEST_F(MainFormDetails, FormsThatCannotBeMade) {
  TForm1& form = StartMainForm();
  TakeCalls();
  const struct {
    TDetailFormKind Kind;
    const char* Message;
  } cases[] = {
      {TDetailFormKind::Plant, "Unable to display the Plant details"},
      {TDetailFormKind::Variety, "Unable to display the Variety details"},
      {TDetailFormKind::Activity, "Unable to display the Activity details"},
      {TDetailFormKind::Schedule, "Unable to display the Schedule details"},
      {TDetailFormKind::ActivityList, "Unable to display the Activity list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    FreeDetailForms();
    SetDetailFormMaker(
        c.Kind, []() -> std::unique_ptr<TSBBaseFrm> { throw Exception("out of window handles"); });
    services.AnswerMessageBox(idOk, "Application Error");
    switch (c.Kind) {
      case TDetailFormKind::Plant:
        form.ShowPlant(1);
        break;
      case TDetailFormKind::Variety:
        form.ShowVariety(1, 1);
        break;
      case TDetailFormKind::Activity:
        form.ShowActivity(1);
        break;
      case TDetailFormKind::Schedule:
        form.ShowSchedule(1);
        break;
      case TDetailFormKind::ActivityList:
        form.ShowActivityList(1);
        break;
    }
    const auto box = services.CallsOf("MessageBox").back();
    EXPECT_EQ(box.Text, c.Message);
    EXPECT_EQ(box.Style, 16);
    EXPECT_EQ(form.CurrentDetailForm(), nullptr);
    EXPECT_EQ(DetailForm(c.Kind), nullptr);
    EXPECT_TRUE(TakeCalls().empty());
  }
  // With no form hosted the actions beep.
  form.NewActExecute();
  form.DeleteActExecute();
  form.SaveActExecute();
  form.CancelActExecute();
  EXPECT_EQ(services.BeepCount(), 4);
}

// ---------------------------------------------------------------------------------------------
// Actions

// New: the plant and variety editors pop up the plant menu under NewSB; the grid and the list add
// an activity; any other form makes its own new record.
TEST_F(MainFormActions, NewByTheHostedForm) {
  TForm1& form = StartMainForm();
  TakeCalls();
  QTest::mouseClick(form.NewSB, Qt::LeftButton);
  EXPECT_EQ(TakeCalls(), Calls{"activity Load -1 -1"}) << "from the grid";
  QTest::mouseClick(form.NewSB, Qt::LeftButton);
  EXPECT_EQ(TakeCalls(), Calls{"activity New"});
  QTest::mouseClick(form.DeleteSB, Qt::LeftButton);
  EXPECT_EQ(TakeCalls(), Calls{"activity Delete"});

  form.ShowActivityListView();
  TakeCalls();
  QTest::mouseClick(form.NewSB, Qt::LeftButton);
  EXPECT_EQ(TakeCalls(), Calls{"activity Load -1 -1"}) << "from the list";

  QTest::mouseClick(form.PlantsSB, Qt::LeftButton);
  TakeCalls();
  for (bool varietyHosted : {false, true}) {
    if (varietyHosted) {
      form.TreeView1->expandAll();
      ClickNode("Nantes");
      TakeCalls();
    }
    QTest::mouseClick(form.NewSB, Qt::LeftButton);
    EXPECT_TRUE(form.PlantVarPUM->isVisible());
    EXPECT_EQ(form.PlantVarPUM->pos(), form.NewSB->mapToGlobal(QPoint(0, form.NewSB->height())));
    EXPECT_TRUE(TakeCalls().empty());
    form.PlantVarPUM->hide();
  }

  // The menu's items: a new plant, a new variety of the hosted variety's plant.
  QTest::mouseClick(form.NewSB, Qt::LeftButton);
  QTest::mouseClick(form.PlantVarPUM, Qt::LeftButton, {},
                    form.PlantVarPUM->actionGeometry(form.AddVarietyAct).center());
  EXPECT_EQ(TakeCalls(), Calls{Load("variety", -1, carrot)});
  QTest::mouseClick(form.NewSB, Qt::LeftButton);
  QTest::mouseClick(form.PlantVarPUM, Qt::LeftButton, {},
                    form.PlantVarPUM->actionGeometry(form.AddPlantAct).center());
  EXPECT_EQ(TakeCalls(), Calls{"plant Load -1 -1"});
}

// AddVarietyAct from the right-click menu: a plant node's plant, a variety node's plant.
TEST_F(MainFormActions, AddVarietyFromTheTree) {
  TForm1& form = StartOnPlants();
  form.TreeView1->expandAll();
  for (const char* node : {"Carrot", "Autumn King"}) {
    SCOPED_TRACE(node);
    TakeCalls();
    ClickNode(node, Qt::RightButton);
    ASSERT_TRUE(form.PlantPUM->isVisible());
    QTest::mouseClick(form.PlantPUM, Qt::LeftButton, {},
                      form.PlantPUM->actionGeometry(form.AddVarietyAct).center());
    const Calls calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), Load("variety", -1, carrot));
  }
}

// About: the box shown modally and freed; one that cannot be made gives its message.
class TFormWithoutAbout : public TForm1 {
 protected:
  std::unique_ptr<TAboutForm> MakeAboutForm() override { throw Exception("out of window handles"); }
};

TEST_F(MainFormActions, About) {
  TForm1& form = StartMainForm();
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* box = dynamic_cast<TAboutForm*>(QApplication::activeModalWidget());
    shown = box != nullptr && box->isModal();
    if (box != nullptr) QTest::mouseClick(box->OkBtn, Qt::LeftButton);
  });
  QTest::mouseClick(form.AboutSB, Qt::LeftButton);
  EXPECT_TRUE(shown);
  EXPECT_EQ(form.findChild<TAboutForm*>(), nullptr) << "freed";
  StopMainForm();

  TForm1& other = StartMainForm<TFormWithoutAbout>();
  services.AnswerMessageBox(idOk, "Application Error");
  QTest::mouseClick(other.AboutSB, Qt::LeftButton);
  EXPECT_EQ(services.CallsOf("MessageBox").back().Text, "Unable to display About Box");
  EXPECT_EQ(services.CallsOf("MessageBox").back().Style, 16);
}

// ---------------------------------------------------------------------------------------------
// Messages

TEST_F(MainFormMessages, PlantAndVarietyMessages) {
  TForm1& form = StartOnPlants();
  form.TreeView1->expandAll();
  TakeCalls();

  // A new plant with a variety: the node with one child, the plant selected and loaded.
  ClickNode("Leek", Qt::RightButton);
  QTest::mouseClick(form.PlantPUM, Qt::LeftButton, {},
                    form.PlantPUM->actionGeometry(form.AddPlantAct).center());
  EXPECT_EQ(TakeCalls().back(), "plant Load -1 -1");
  PlantForm()->NameE->setText("  Parsnip ");
  PlantForm()->VarietyE->setText(" Tender ");
  Post(WM_SB_PLANT_NEW, 40, 41);
  EXPECT_EQ(Tree(), "Beetroot(Bolthardy) Carrot(Autumn King,Nantes) Leek Parsnip*(Tender)");
  EXPECT_TRUE(Node("Parsnip")->isExpanded());
  EXPECT_EQ(Node("Tender")->data(0, Qt::UserRole).toInt(), 41);
  EXPECT_EQ(TakeCalls(), Calls{Load("plant", 40, -1)});

  // Renamed: the node takes the editor's text and moves among its siblings.
  ClickNode("Carrot");
  TakeCalls();
  PlantForm()->NameE->setText("Artichoke ");
  Post(WM_SB_PLANT_UPDATED, carrot);
  EXPECT_EQ(Tree(), "Artichoke*(Autumn King,Nantes) Beetroot(Bolthardy) Leek Parsnip(Tender)");
  EXPECT_TRUE(TakeCalls().empty());

  // A variety renamed re-sorts its siblings, case counted after the letters.
  ClickNode("Autumn King");
  TakeCalls();
  VarietyForm()->NameE->setText("paris");
  Post(WM_SB_VARIETY_UPDATED, autumnKing);
  EXPECT_EQ(Tree(), "Artichoke(Nantes,paris*) Beetroot(Bolthardy) Leek Parsnip(Tender)");
  VarietyForm()->NameE->setText("Nantes");
  Post(WM_SB_VARIETY_UPDATED, autumnKing);
  EXPECT_EQ(Tree(), "Artichoke(Nantes,Nantes*) Beetroot(Bolthardy) Leek Parsnip(Tender)");
  VarietyForm()->NameE->setText("nantes");
  Post(WM_SB_VARIETY_UPDATED, autumnKing);
  EXPECT_EQ(Tree(), "Artichoke(nantes*,Nantes) Beetroot(Bolthardy) Leek Parsnip(Tender)");

  // A new variety of Beetroot: under its plant, selected and loaded.
  ClickNode("Beetroot", Qt::RightButton);
  QTest::mouseClick(form.PlantPUM, Qt::LeftButton, {},
                    form.PlantPUM->actionGeometry(form.AddVarietyAct).center());
  EXPECT_EQ(TakeCalls().back(), Load("variety", -1, beetroot));
  VarietyForm()->NameE->setText("Detroit");
  Post(WM_SB_VARIETY_NEW, 50);
  EXPECT_EQ(Tree(), "Artichoke(nantes,Nantes) Beetroot(Bolthardy,Detroit*) Leek Parsnip(Tender)");
  EXPECT_EQ(TakeCalls(), Calls{Load("variety", 50, -1)});

  // Cancelled: the selected node's form loaded again.
  Post(WM_SB_VARIETY_CANCELLED);
  Post(WM_SB_PLANT_CANCELLED);
  EXPECT_EQ(TakeCalls(), (Calls{Load("variety", 50, -1), Load("variety", 50, -1)}));

  // Deleted: the record's node goes; the tree's new selection shows its form.
  Post(WM_SB_VARIETY_DELETED);
  EXPECT_EQ(Tree(), "Artichoke(nantes,Nantes) Beetroot(Bolthardy*) Leek Parsnip(Tender)");
  EXPECT_EQ(TakeCalls(), Calls{Load("variety", bolthardy, -1)});
  ClickNode("Leek");
  TakeCalls();
  Post(WM_SB_PLANT_DELETED);
  EXPECT_EQ(Tree().find("Leek"), std::string::npos) << Tree();
  EXPECT_EQ(form.TreeView1->topLevelItemCount(), 3);
  EXPECT_EQ(TakeCalls().size(), 1u) << "the new selection's form";

  // 0x8002 refreshes the buttons.
  PlantForm()->CanDelete = false;
  Post(WM_SB_EDITING);
  EXPECT_FALSE(form.DeleteSB->isEnabled());
}

// A node that a message adds goes into its sorted place among its siblings, as a renamed one
// does, whatever place the user chose the new record from; equal texts keep the order they came.
TEST_F(MainFormMessages, AddedNodesGoToTheirSortedPlace) {
  TForm1& form = StartOnPlants();
  form.TreeView1->expandAll();
  const struct {
    const char* Name;
    const char* From;  // the node right-clicked for the menu
    bool Plant;        // New Plant, else New Variety
    const char* Text;
    const char* Variety;  // a new plant's first variety
    int Id;
    const char* Tree;
  } cases[] = {
      {"a plant before the others", "Leek", true, "Artichoke", "", 80,
       "Artichoke* Beetroot(Bolthardy) Carrot(Autumn King,Nantes) Leek"},
      {"a plant with its variety between two", "Leek", true, "Cabbage", "Savoy", 81,
       "Artichoke Beetroot(Bolthardy) Cabbage*(Savoy) Carrot(Autumn King,Nantes) Leek"},
      {"a variety before its plant's first", "Carrot", false, "Amsterdam", "", 82,
       "Artichoke Beetroot(Bolthardy) Cabbage(Savoy) Carrot(Amsterdam*,Autumn King,Nantes) Leek"},
      {"a variety between two, chosen from a variety node", "Nantes", false, "Berlicum", "", 83,
       "Artichoke Beetroot(Bolthardy) Cabbage(Savoy) Carrot(Amsterdam,Autumn King,Berlicum*,"
       "Nantes) Leek"},
      {"lower case before the same capital", "Carrot", false, "nantes", "", 84,
       "Artichoke Beetroot(Bolthardy) Cabbage(Savoy) Carrot(Amsterdam,Autumn King,Berlicum,"
       "nantes*,Nantes) Leek"},
      {"an equal text after the one there", "Carrot", false, "Nantes", "", 85,
       "Artichoke Beetroot(Bolthardy) Cabbage(Savoy) Carrot(Amsterdam,Autumn King,Berlicum,"
       "nantes,Nantes,Nantes*) Leek"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ClickNode(c.From, Qt::RightButton);
    QAction* action = c.Plant ? form.AddPlantAct : form.AddVarietyAct;
    QTest::mouseClick(form.PlantPUM, Qt::LeftButton, {},
                      form.PlantPUM->actionGeometry(action).center());
    TStubDetailForm* editor = c.Plant ? PlantForm() : VarietyForm();
    editor->NameE->setText(c.Text);
    editor->VarietyE->setText(c.Variety);
    Post(c.Plant ? WM_SB_PLANT_NEW : WM_SB_VARIETY_NEW, c.Id, *c.Variety ? c.Id + 100 : 0);
    EXPECT_EQ(Tree(), c.Tree);
    ASSERT_NE(form.TreeView1->currentItem(), nullptr);
    EXPECT_EQ(form.TreeView1->currentItem()->data(0, Qt::UserRole).toInt(), c.Id);
  }
  // A rename still moves the node; the months' order stays the calendar's.
  ClickNode("Artichoke");
  PlantForm()->NameE->setText("Swede");
  Post(WM_SB_PLANT_UPDATED, 80);
  EXPECT_EQ(Tree().substr(Tree().size() - 11), "Leek Swede*");
  QTest::mouseClick(form.ScheduleSB, Qt::LeftButton);
  EXPECT_EQ(Tree(), MonthsDecember());
}

TEST_F(MainFormMessages, DeletingTheOnlyPlantLeavesAnEmptyTree) {
  Seed("delete from variety");
  Seed("delete from plant where plant_id <> " + std::to_string(leek));
  TForm1& form = StartOnPlants();
  EXPECT_EQ(Tree(), "Leek*");
  TakeCalls();
  Post(WM_SB_PLANT_DELETED);
  EXPECT_EQ(Tree(), "");
  EXPECT_TRUE(TakeCalls().empty());
  QTest::mouseClick(form.TreeView1->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(TakeCalls().empty()) << "a click on an empty tree does nothing";
}

TEST_F(MainFormMessages, ActivityMessages) {
  TForm1& form = StartMainForm();
  ClickNode("March");
  TakeCalls();
  Post(WM_SB_SHOW_ACTIVITY, 5);
  EXPECT_EQ(TakeCalls(), Calls{"activity Load 5 -1"});
  Post(WM_SB_ACTIVITY_CANCELLED);
  Post(WM_SB_ACTIVITY_DELETED);
  EXPECT_EQ(TakeCalls(), (Calls{"schedule Load 3 0", "schedule Load 3 0"}));
  Post(WM_SB_SHOW_ACTIVITY, 5);
  for (uint32_t message : {WM_SB_ACTIVITY_NEW, WM_SB_ACTIVITY_UPDATED}) {
    TakeCalls();
    Post(message, 5);
    EXPECT_EQ(Tree(), MonthsDecember()) << "the months rebuilt, today's selected";
    EXPECT_EQ(TakeCalls(), Calls{"schedule Load 12 0"});
    EXPECT_EQ(form.CurrentDetailForm(), Stub(TDetailFormKind::Schedule));
    ClickNode("March");
  }
}

// The month views keep the twelve month nodes where the tree holds them: the same nodes, today's
// month selected (again, where it was current but not selected), and its form shown once, as a
// rebuilt tree shows it; from the plants view the months are made anew.
TEST_F(MainFormMessages, MonthNodesAreKeptWhereTheTreeHoldsThem) {
  enum class TFrom { OtherMonth, TodaysMonth, TodaysMonthNotSelected, Plants, ActivityList };
  const struct {
    const char* What;
    TFrom From;
    uint32_t Message;  // 0: the "Schedule" button
    bool SameNodes;
    const char* Shown;
  } cases[] = {
      {"saved, March current", TFrom::OtherMonth, WM_SB_ACTIVITY_NEW, true, "schedule Load 12 0"},
      {"updated, December current", TFrom::TodaysMonth, WM_SB_ACTIVITY_UPDATED, true,
       "schedule Load 12 0"},
      {"saved, December current but not selected", TFrom::TodaysMonthNotSelected,
       WM_SB_ACTIVITY_NEW, true, "schedule Load 12 0"},
      {"the button from the plants", TFrom::Plants, 0, false, "schedule Load 12 0"},
      {"the button from the activity list", TFrom::ActivityList, 0, true, "schedule Load 12 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    StopMainForm();
    TForm1& form = StartMainForm();
    switch (c.From) {
      case TFrom::OtherMonth:
        ClickNode("March");
        break;
      case TFrom::TodaysMonth:
        ClickNode("December");
        break;
      case TFrom::TodaysMonthNotSelected:
        form.TreeView1->currentItem()->setSelected(false);
        break;
      case TFrom::Plants:
        Press(form.PlantsSB);
        break;
      case TFrom::ActivityList:
        form.ShowActivityListView();
        break;
    }
    if (c.Message != 0) Post(WM_SB_SHOW_ACTIVITY, 5);
    std::vector<const QTreeWidgetItem*> before;
    for (int i = 0; i < form.TreeView1->topLevelItemCount(); ++i)
      before.push_back(form.TreeView1->topLevelItem(i));
    TakeCalls();
    if (c.Message != 0) {
      Post(c.Message, 5);
    } else {
      Press(form.ScheduleSB);
    }
    EXPECT_EQ(Tree(), MonthsDecember());
    EXPECT_TRUE(form.TreeView1->currentItem()->isSelected());
    EXPECT_EQ(form.ViewMode(), TViewMode::Schedule);
    EXPECT_EQ(TakeCalls(), Calls{c.Shown});
    EXPECT_EQ(form.CurrentDetailForm(), Stub(TDetailFormKind::Schedule));
    std::vector<const QTreeWidgetItem*> after;
    for (int i = 0; i < form.TreeView1->topLevelItemCount(); ++i)
      after.push_back(form.TreeView1->topLevelItem(i));
    EXPECT_EQ(after == before, c.SameNodes);
  }
}

// The editors' messages act on the record they name, whatever node is selected or showing.
// Each row: what the user does (a click, a question answered), then what the editor posts.
TEST_F(MainFormMessages, ActOnTheEditedRecordNotTheSelectedNode) {
  enum class TStep {
    EditCarrotThenClickBolthardyYes,
    EditCarrotThenScheduleCancel,
    NewPlantThenScheduleCancel,
    EditBolthardyThenClickCarrotYes
  };
  const struct {
    const char* Name;
    TStep Step;
    uint32_t Message;
    int WParam;  // -1: the edited record's id
    int LParam;
    const char* Tree;  // afterwards ("" : the months, December selected)
  } cases[] = {
      {"saved after clicking another node renames the edited plant",
       TStep::EditCarrotThenClickBolthardyYes, WM_SB_PLANT_UPDATED, -1, 0,
       "Beetroot(Bolthardy*) Carrots(Autumn King,Nantes) Leek"},
      {"saved after a view switch leaves the months alone", TStep::EditCarrotThenScheduleCancel,
       WM_SB_PLANT_UPDATED, -1, 0, ""},
      {"deleted after a view switch leaves the months alone", TStep::EditCarrotThenScheduleCancel,
       WM_SB_PLANT_DELETED, 0, 0, ""},
      {"a new plant after a view switch lands nowhere among the months",
       TStep::NewPlantThenScheduleCancel, WM_SB_PLANT_NEW, 60, 61, ""},
      {"a variety saved after clicking a plant renames the variety",
       TStep::EditBolthardyThenClickCarrotYes, WM_SB_VARIETY_UPDATED, -1, 0,
       "Beetroot(Carrots) Carrot*(Autumn King,Nantes) Leek"},
      {"a variety deleted after clicking a plant removes the variety",
       TStep::EditBolthardyThenClickCarrotYes, WM_SB_VARIETY_DELETED, 0, 0,
       "Beetroot Carrot*(Autumn King,Nantes) Leek"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TForm1& form = StartOnPlants();
    form.TreeView1->expandAll();
    int edited = 0;
    switch (c.Step) {
      case TStep::EditCarrotThenClickBolthardyYes:
        ClickNode("Carrot");
        edited = carrot;
        StartEditing(PlantForm());
        services.AnswerMessageBox(idYes, "Confirm Save");
        ClickNode("Bolthardy");
        break;
      case TStep::EditCarrotThenScheduleCancel:
      case TStep::NewPlantThenScheduleCancel:
        ClickNode("Carrot");
        edited = carrot;
        if (c.Step == TStep::NewPlantThenScheduleCancel) {
          form.AddPlantActExecute();
          edited = -1;
        }
        StartEditing(PlantForm());
        services.AnswerMessageBox(idCancel, "Confirm Save");
        QTest::mouseClick(form.ScheduleSB, Qt::LeftButton);
        EXPECT_EQ(form.CurrentDetailForm(), PlantForm());
        break;
      case TStep::EditBolthardyThenClickCarrotYes:
        ClickNode("Bolthardy");
        edited = bolthardy;
        StartEditing(VarietyForm());
        services.AnswerMessageBox(idYes, "Confirm Save");
        ClickNode("Carrot");
        break;
    }
    PlantForm()->NameE->setText("Carrots");
    if (VarietyForm() != nullptr) VarietyForm()->NameE->setText("Carrots");
    Post(c.Message, c.WParam == -1 ? edited : c.WParam, c.LParam);
    EXPECT_EQ(Tree(), *c.Tree ? std::string(c.Tree) : MonthsDecember());
    EXPECT_EQ(form.TreeView1->topLevelItemCount(), *c.Tree ? 3 : 12);
    StopMainForm();
    TakeCalls();
  }
}

// AddVarietyAct with the plant editor hosted while the months show takes the editor's plant.
TEST_F(MainFormMessages, NewVarietyWhileTheMonthsShowTakesTheEditorsPlant) {
  TForm1& form = StartOnPlants();
  ClickNode("Carrot");
  StartEditing(PlantForm());
  services.AnswerMessageBox(idCancel, "Confirm Save");
  QTest::mouseClick(form.ScheduleSB, Qt::LeftButton);
  TakeCalls();
  QTest::mouseClick(form.NewSB, Qt::LeftButton);
  ASSERT_TRUE(form.PlantVarPUM->isVisible());
  services.AnswerMessageBox(idNo, "Confirm Save");
  QTest::mouseClick(form.PlantVarPUM, Qt::LeftButton, {},
                    form.PlantVarPUM->actionGeometry(form.AddVarietyAct).center());
  EXPECT_EQ(TakeCalls(), Calls{Load("variety", -1, carrot)});

  // Its save lands under Carrot once the plants show again, not among the months.
  VarietyForm()->NameE->setText("Chantenay");
  Post(WM_SB_VARIETY_NEW, 70);
  EXPECT_EQ(Tree(), MonthsDecember());
}

}  // namespace main_form_tree_test
