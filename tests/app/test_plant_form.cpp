/*
 * Tests the plant editor TPlantFrm, first on its own in a detail-form fixture and then inside the
 * main window. The fixture records each SQL text the editor issues in Statements, logs the
 * messages it posts, and answers message boxes through scripted services. Most tests load a plant
 * with LoadClean, act on the controls, then call Save, Cancel or Delete. They compare the recorded
 * statements, the rows read back, the message box shown and the messages posted. FailPrefix and
 * FailUnknown make the statement with that prefix fail, either with an Exception or with something
 * else. A message-box answer must be scripted before the call that shows the box, and posted
 * messages reach the log only after DeliverPosted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DetailForms.h"
#include "app/MainForm.h"
#include "app/PlantForm.h"
#include "app/UpDown.h"
#include "app/VarietyForm.h"
#include "app/datafile/AppStatement.h"
#include "controls/PxMaskEdit.h"
#include "platform/SysUtils.h"
#include "tests/app/support/DetailFormFixture.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"
#include "tests/app/test_main_form_fixture.h"

namespace {

using PlantLog = std::vector<std::string>;
using PlantTexts = std::vector<std::string>;

using WatchedPlantFrm = app_test::TWatchedFrm<TPlantFrm>;

// The plant editor hosted in a window of its own on the builder's data file.
class PlantFrmTest : public app_test::DetailFrmTest<WatchedPlantFrm, 240> {
 public:
  // Inserts a variety with fixed figures: germination 0 to 1, maturity 0 to 1, no thin or
  // transplant weeks and empty notes. The same batch reads the new id back through lastautoinc.
  // The name goes through SQLText, so it may contain quotes.
  int AddVariety(int plantId, const std::string& name) {
    Statement().Open(
        "insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(" +
        std::to_string(plantId) + ", " + data_file::SQLText(name) +
        ", 0, 1, 0, 1, 0, 0, '');\nselect lastautoinc(variety, variety_id) variety_id from "
        "variety");
    const int id = Statement().Int("variety_id");
    Statement().Close();
    return id;
  }

  // Loads the plant and forgets what loading posted and ran.
  void LoadClean(int id) {
    // A plant id of -1 loads a new plant. Delivering and then clearing the log drops whatever
    // loading posted, and clearing Statements leaves only the statements a test's own actions
    // issue.
    form->Load(id, -1);
    DeliverPosted();
    log.clear();
    form->Statements.clear();
  }
  // Returns the seven columns joined by "/", as the tests compare them, for example
  // "Beet/1/2/3/4/0/0".
  std::string Plant(int id) {
    return Rows(
        "select plant_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant from plant where "
        "plant_id = " +
            std::to_string(id),
        {"plant_name", "dys_germination_start", "dys_germination_end", "wks_mature_start",
         "wks_mature_end", "wks_thin", "wks_transplant"});
  }
  // The plant's varieties (the empty notes that the editor writes read back as null, "-").
  std::string Varieties(int plantId) {
    // An empty string when the plant has no variety, as the "no variety" save case expects.
    return Rows(
        "select variety_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes from variety "
        "where plant_id = " +
            std::to_string(plantId),
        {"variety_name", "dys_germination_start", "dys_germination_end", "wks_mature_start",
         "wks_mature_end", "wks_thin", "wks_transplant", "notes"});
  }
};

// Formats the four figures as "germ min-germ max mature min-mature max", for example "7-14 10-12"
// for Carrot.
std::string PlantFigures(const TPlantFrm& f) {
  return f.GermMinE->Text() + "-" + f.GermMaxE->Text() + " " + f.MatureMinE->Text() + "-" +
         f.MatureMaxE->Text();
}

// For example "thin 3 (shown), no transplant". The "(shown)" part reports the panel, not the box,
// so a panel left visible with its box unchecked, or hidden with it checked, makes the string
// differ.
std::string PlantThinAndTransplant(const TPlantFrm& f) {
  std::string s;
  s += f.ThinCB->isChecked() ? "thin " + f.ThinWksE->Text() : "no thin";
  s += f.ThinP->isHidden() ? "" : " (shown)";
  s += f.TransplantCB->isChecked() ? ", transplant " + f.TransplantWksE->Text() : ", no transplant";
  s += f.TransplantP->isHidden() ? "" : " (shown)";
  return s;
}

}  // namespace

// ---- The controls ----

TEST_F(PlantFrmTest, ControlsAsDesigned) {
  EXPECT_EQ(form->Caption(), "Plant Details");
  EXPECT_TRUE(form->CanNew);
  EXPECT_TRUE(form->CanDelete);
  EXPECT_FALSE(form->Editing);
  EXPECT_EQ(form->findChild<QLineEdit*>("NameE")->maxLength(), 100);
  EXPECT_EQ(form->findChild<QLineEdit*>("VarietyE")->maxLength(), 50);
  struct Number {
    const char* name;
    int min, max;
  };
  // Each of the six numbers pairs a "*#" masked edit with an up-down named with the UD suffix. The
  // up-down is attached to the edit, shares its parent, holds the range given here and starts at
  // 1.
  for (const Number& n :
       {Number{"GermMin", 1, 60}, Number{"GermMax", 1, 60}, Number{"MatureMin", 1, 52},
        Number{"MatureMax", 1, 52}, Number{"ThinWks", 1, 10}, Number{"TransplantWks", 1, 10}}) {
    SCOPED_TRACE(n.name);
    auto* edit = form->findChild<TPxMaskEdit*>(QString(n.name) + "E");
    auto* upDown = form->findChild<TUpDown*>(QString(n.name) + "UD");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(upDown, nullptr);
    EXPECT_EQ(edit->PxMask(), "*#");
    EXPECT_EQ(upDown->Associate(), edit);
    EXPECT_EQ(upDown->parentWidget(), edit->parentWidget());
    EXPECT_EQ(upDown->Min(), n.min);
    EXPECT_EQ(upDown->Max(), n.max);
    EXPECT_EQ(upDown->Position(), 1);
    EXPECT_EQ(edit->Text(), "1");
  }
  // The week labels and panels stay hidden until their box is checked.
  for (const char* hidden : {"ThinL", "ThinP", "TransplantL", "TransplantP"})
    EXPECT_TRUE(form->findChild<QWidget*>(hidden)->isHidden()) << hidden;
  EXPECT_EQ(form->ThinCB->text(), "Thin");
  EXPECT_EQ(form->TransplantCB->text(), "Transplant");
  // ThinWksE sits inside ThinP, so hiding the panel hides the week edit with it.
  EXPECT_EQ(form->ThinWksE->parentWidget(), form->ThinP);
}

// ---- Load ----

TEST_F(PlantFrmTest, LoadANewPlant) {
  // A plant id of -1 opens a new plant. The name is selected and focused so that typing replaces
  // it.
  form->Load(-1, -1);
  EXPECT_EQ(form->NameE->GetWindowText(), "New Plant");
  EXPECT_EQ(form->NameE->selectedText(), "New Plant");
  EXPECT_EQ(QApplication::focusWidget(), form->NameE);
  EXPECT_TRUE(form->VarietyE->isEnabled());
  EXPECT_TRUE(form->VarietyL->isEnabled());
  EXPECT_TRUE(form->OptionalL->isEnabled());
  // The variety edit of a new plant lacks the base colour that a stored plant's variety edit gets
  // in LoadStoredRows.
  EXPECT_NE(form->VarietyE->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(PlantFigures(*form), "1-1 1-1");
  EXPECT_EQ(PlantThinAndTransplant(*form), "no thin, no transplant");
  EXPECT_TRUE(form->Editing) << "a new plant is editing at once";
  EXPECT_FALSE(form->Loading);
  // Loading a new plant reads nothing from the data file.
  EXPECT_TRUE(form->Statements.empty());
  // The message that marks the start of editing only shows up after delivery, even though Editing
  // was already true at load.
  DeliverPosted();
  EXPECT_EQ(log, (PlantLog{"8002 0 0"}));
}

TEST_F(PlantFrmTest, LoadStoredRows) {
  struct Case {
    int thin, transplant;
    std::string shown;
  };
  // A plant stored with both weeks shows only Transplant. A stored week above 6 loads as 6, for
  // example 9 for thinning and 7 for transplanting.
  const Case cases[] = {
      {0, 0, "no thin, no transplant"},
      {3, 0, "thin 3 (shown), no transplant"},
      {0, 4, "no thin, transplant 4 (shown)"},
      {2, 5, "no thin, transplant 5 (shown)"},  // both stored: only Transplant
      {9, 0, "thin 6 (shown), no transplant"},  // clamped to the latest week
      {0, 7, "no thin, transplant 6 (shown)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const int id = AddPlant("Carrot", 7, 14, 10, 12, c.thin, c.transplant);
    form->Load(id, -1);
    EXPECT_EQ(form->NameE->GetWindowText(), "Carrot");
    EXPECT_EQ(PlantFigures(*form), "7-14 10-12");
    EXPECT_EQ(PlantThinAndTransplant(*form), c.shown);
    EXPECT_FALSE(form->VarietyE->isEnabled());
    EXPECT_FALSE(form->VarietyL->isEnabled());
    EXPECT_FALSE(form->OptionalL->isEnabled());
    EXPECT_EQ(form->VarietyE->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    // The change signals that Load itself fires do not count as edits, so a stored plant loads
    // with Editing false.
    EXPECT_FALSE(form->Editing) << "the change events of Load count for nothing";
    EXPECT_EQ(form->Statements,
              (PlantTexts{"select plant_name, dys_germination_start, dys_germination_end, "
                          "wks_mature_start, wks_mature_end, wks_thin, wks_transplant from plant "
                          "where plant_id = " +
                          std::to_string(id)}));
    form->Statements.clear();
  }
  DeliverPosted();
  // Loading stored plants posts nothing and shows no message box.
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(services.Calls.empty());
}

// A new plant, then an existing one: the variety edit is closed again, the figures cleared.
TEST_F(PlantFrmTest, LoadAfterANewPlant) {
  form->Load(-1, -1);
  Type(form->VarietyE, "Nantes");
  ClickBox(form->ThinCB);
  // No row has id 999. The form clears the name and the variety, resets the figures to 1 and both
  // boxes to unchecked, and shows no error.
  LoadClean(999);  // no such row
  EXPECT_EQ(form->NameE->GetWindowText(), "");
  EXPECT_EQ(form->VarietyE->GetWindowText(), "");
  EXPECT_FALSE(form->VarietyE->isEnabled());
  EXPECT_EQ(PlantFigures(*form), "1-1 1-1");
  EXPECT_EQ(PlantThinAndTransplant(*form), "no thin, no transplant");
  EXPECT_TRUE(services.Calls.empty());
}

TEST_F(PlantFrmTest, LoadFailureIsShownAndTheFormStaysUsable) {
  const int id = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  // Dropping the table makes Load's select throw. The answer is scripted beforehand because the
  // failure shows a message box.
  Statement().Exec("drop table plant");
  services.AnswerMessageBox(idOk, "Application Error");
  form->Load(id, -1);
  EXPECT_EQ(services.CallsOf("MessageBox"),
            (std::vector<TScriptedServices::TCall>{
                {"MessageBox", "Failed to retrieve the Plant details", "Application Error", 16}}));
  // Loading has ended even after the failure, so the typing below counts as an edit.
  EXPECT_FALSE(form->Loading);
  EXPECT_FALSE(form->Editing);
  EXPECT_EQ(QApplication::focusWidget(), form->NameE);
  Type(form->NameE, "Beet");
  EXPECT_TRUE(form->Editing);
}

// ---- Editing ----

TEST_F(PlantFrmTest, ChangesMakeTheFormEditingOnce) {
  struct Case {
    const char* name;
    std::function<void(PlantFrmTest&)> change;
  };
  const Case cases[] = {
      {"name", [](PlantFrmTest& t) { Type(t.form->NameE, "Beet"); }},
      {"minimum typed", [](PlantFrmTest& t) { Type(t.form->GermMinE, "5"); }},
      {"maximum typed", [](PlantFrmTest& t) { Type(t.form->MatureMaxE, "15"); }},
      {"arrow", [](PlantFrmTest& t) { Click(t.form->MatureMinUD->UpButton()); }},
      {"thin box", [](PlantFrmTest& t) { ClickBox(t.form->ThinCB); }},
      {"transplant box", [](PlantFrmTest& t) { ClickBox(t.form->TransplantCB); }},
  };
  const int id = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset directly so that each case starts from a form that is not editing.
    form->Editing = false;
    LoadClean(id);
    c.change(*this);
    EXPECT_TRUE(form->Editing);
    DeliverPosted();
    // Exactly one start-of-editing message, even when typing "15" fires more than one change.
    EXPECT_EQ(log, (PlantLog{"8002 0 0"}));
  }
}

// The coupled limits: a minimum raised above its maximum takes the maximum along, a maximum
// lowered below its minimum takes the minimum along, by the arrows, by the keys and by typing.
TEST_F(PlantFrmTest, CoupledLimits) {
  struct Case {
    const char* name;
    std::function<void(PlantFrmTest&)> act;
    std::string figures;
  };
  // The plant is loaded as 5-6 8-9. For the first maturity-minimum case, two arrow clicks take the
  // minimum 8 to 9 and then to 10, which drags the maximum 9 along to 10. Typing 75 clamps to the
  // germination limit of 60, and the maximum follows. A typed maximum only pulls the minimum down
  // when the field is left, as the pair of "3" cases shows with 3-3 against 8-3. A typed minimum
  // pulls the maximum up at once.
  const Case cases[] = {
      {"germination minimum's arrow", [](PlantFrmTest& t) { Click(t.form->GermMinUD->UpButton()); },
       "6-6 8-9"},
      {"germination maximum's arrow",
       [](PlantFrmTest& t) { Click(t.form->GermMaxUD->DownButton()); }, "5-5 8-9"},
      {"maturity minimum's arrows",
       [](PlantFrmTest& t) {
         Click(t.form->MatureMinUD->UpButton());
         Click(t.form->MatureMinUD->UpButton());
       },
       "5-6 10-10"},
      {"maturity maximum's Down key",
       [](PlantFrmTest& t) {
         t.form->MatureMaxE->setFocus();
         QTest::keyClick(t.form->MatureMaxE, Qt::Key_Down);
         QTest::keyClick(t.form->MatureMaxE, Qt::Key_Down);
       },
       "5-6 7-7"},
      {"germination minimum typed", [](PlantFrmTest& t) { Type(t.form->GermMinE, "30"); },
       "30-30 8-9"},
      {"germination minimum typed past its limit",
       [](PlantFrmTest& t) { Type(t.form->GermMinE, "75"); }, "60-60 8-9"},
      {"maturity maximum typed and left by Tab",
       [](PlantFrmTest& t) {
         Type(t.form->MatureMaxE, "3");
         QTest::keyClick(t.form->MatureMaxE, Qt::Key_Tab);
       },
       "5-6 3-3"},
      {"maturity maximum typed, not yet left",
       [](PlantFrmTest& t) { Type(t.form->MatureMaxE, "3"); }, "5-6 8-3"},
      {"minimums raised within the maximum",
       [](PlantFrmTest& t) {
         Click(t.form->MatureMinUD->UpButton());
         Type(t.form->GermMinE, "6");
       },
       "6-6 9-9"},
  };
  const int id = AddPlant("Carrot", 5, 6, 8, 9, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadClean(id);
    c.act(*this);
    EXPECT_EQ(PlantFigures(*form), c.figures);
  }
  // None of these adjustments shows a message box.
  EXPECT_TRUE(services.Calls.empty());
}

TEST_F(PlantFrmTest, ThinAndTransplantExcludeEachOther) {
  LoadClean(AddPlant("Carrot", 5, 6, 8, 9, 0, 0));
  // Checking Thin reveals its label and panel with the week at 1.
  ClickBox(form->ThinCB);
  EXPECT_EQ(PlantThinAndTransplant(*form), "thin 1 (shown), no transplant");
  EXPECT_FALSE(form->ThinL->isHidden());
  // Checking Transplant unchecks Thin and hides the thin label and panel.
  ClickBox(form->TransplantCB);
  EXPECT_EQ(PlantThinAndTransplant(*form), "no thin, transplant 1 (shown)");
  EXPECT_TRUE(form->ThinL->isHidden());
  EXPECT_FALSE(form->TransplantL->isHidden());
  ClickBox(form->ThinCB);
  EXPECT_EQ(PlantThinAndTransplant(*form), "thin 1 (shown), no transplant");
  // Unchecking the only checked box hides its panel again, leaving neither week.
  ClickBox(form->ThinCB);
  EXPECT_EQ(PlantThinAndTransplant(*form), "no thin, no transplant");
  EXPECT_TRUE(form->ThinL->isHidden());
}

// ---- Save: the checks ----

TEST_F(PlantFrmTest, SaveChecksInOrder) {
  struct Case {
    const char* name;
    std::function<void(PlantFrmTest&)> set;
    const char* focus;
    const char* message;
  };
  const auto thin = [](PlantFrmTest& t, const char* weeks) {
    ClickBox(t.form->ThinCB);
    Type(t.form->ThinWksE, weeks);
  };
  const auto transplant = [](PlantFrmTest& t, const char* weeks) {
    ClickBox(t.form->TransplantCB);
    Type(t.form->TransplantWksE, weeks);
  };
  // The plant is loaded as 5-6 4-9, so the first harvest week is 4. A thin week of 7 would also
  // fail the harvest-after-thinning check, and the range message shows that the range check comes
  // first. A thin week of 4 fails because thinning must come strictly before the first harvest
  // week.
  const Case cases[] = {
      {"blank name", [](PlantFrmTest& t) { Type(t.form->NameE, "   "); }, "NameE",
       "You must enter the plant name"},
      {"germination maximum typed below the minimum, saved from the tool bar",
       [](PlantFrmTest& t) { Type(t.form->GermMaxE, "4"); }, "GermMaxUD",
       "The minimum germination days cannot be greater than the maximum germination days"},
      {"both boxes",
       [](PlantFrmTest& t) {
         t.form->ThinCB->setChecked(true);
         // Blocking Transplant's signals stops the handler from unchecking Thin. This is the only
         // way to reach the state with both boxes checked.
         QSignalBlocker quiet(t.form->TransplantCB);
         t.form->TransplantCB->setChecked(true);
       },
       "TransplantCB", "You cannot choose both Thin and Transplant"},
      {"thin week 7", [thin](PlantFrmTest& t) { thin(t, "7"); }, "ThinWksE",
       "The week for thinning must be from 1 to 6"},
      {"transplant week 10", [transplant](PlantFrmTest& t) { transplant(t, "10"); },
       "TransplantWksE", "The week for transplanting must be from 1 to 6"},
      {"maturity maximum typed below the minimum",
       [](PlantFrmTest& t) { Type(t.form->MatureMaxE, "3"); }, "MatureMaxUD",
       "The minimum maturity weeks cannot be greater than the maximum maturity weeks"},
      {"thin in the first harvest week", [thin](PlantFrmTest& t) { thin(t, "4"); }, "MatureMinE",
       "The week to start harvesting must be after thinning"},
      {"transplant after the first harvest week",
       [transplant](PlantFrmTest& t) { transplant(t, "5"); }, "MatureMinE",
       "The week to start harvesting must be after transplanting"},
      {"the first failing check wins",
       [](PlantFrmTest& t) {
         Type(t.form->NameE, "");
         Type(t.form->MatureMaxE, "1");
       },
       "NameE", "You must enter the plant name"},
  };
  const int id = AddPlant("Carrot", 5, 6, 4, 9, 0, 0);
  const std::string stored = Plant(id);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadClean(id);
    c.set(*this);
    services.AnswerMessageBox(idOk, "Invalid Data");
    // Each failing check shows one box, leaves the form editing and issues no statement.
    form->Save();
    ASSERT_FALSE(services.Calls.empty());
    EXPECT_EQ(services.Calls.back(),
              (TScriptedServices::TCall{"MessageBox", c.message, "Invalid Data", 16}));
    EXPECT_EQ(FocusName(), c.focus);
    EXPECT_TRUE(form->Editing);
    EXPECT_TRUE(form->Statements.empty());
    DeliverPosted();
    EXPECT_EQ(log, (PlantLog{"8002 0 0"})) << "only the start of editing";
    // Reset directly so that the next case's change posts the start-of-editing message again.
    form->Editing = false;
  }
  // The stored row is unchanged by every one of the refused saves.
  EXPECT_EQ(Plant(id), stored);
}

// Weeks at the edges that pass: thinning in week 6 before a harvest from week 7.
TEST_F(PlantFrmTest, SaveAcceptsTheLatestWeek) {
  const int id = AddPlant("Carrot", 5, 6, 7, 9, 0, 0);
  LoadClean(id);
  ClickBox(form->ThinCB);
  // Week 6 is both the highest allowed week and lower than the first harvest week 7, so the save
  // goes through and stores 6 as the thin week.
  Type(form->ThinWksE, "6");
  form->Save();
  EXPECT_EQ(Plant(id), "Carrot/5/6/7/9/6/0");
  EXPECT_FALSE(form->Editing);
}

// ---- Save: the statements ----

TEST_F(PlantFrmTest, SaveANewPlantWithItsFirstVariety) {
  struct Case {
    const char* name;
    const char* variety;
    bool thin, transplant;
    std::string thinAndTransplant;  // the plant's stored weeks
    std::string varietyRow;
  };
  // The name and the variety are stored trimmed. A variety row stores its figures as 0, and -1 in
  // a week column where the plant thins or transplants. A blank variety inserts no variety row and
  // posts a variety id of 0.
  const Case cases[] = {
      {"thinned", "  Nantes  ", true, false, "2/0", "Nantes/0/0/0/0/-1/0/-"},
      {"transplanted", "Nantes", false, true, "0/2", "Nantes/0/0/0/0/0/-1/-"},
      {"neither", "Nantes", false, false, "0/0", "Nantes/0/0/0/0/0/0/-"},
      {"no variety", "   ", true, false, "2/0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset directly so that the new plant loaded below starts from a form that is not editing.
    form->Editing = false;
    LoadClean(-1);
    Type(form->NameE, "  Carrot  ");
    Type(form->VarietyE, c.variety);
    Type(form->GermMinE, "7");
    Type(form->GermMaxE, "14");
    Type(form->MatureMinE, "10");
    Type(form->MatureMaxE, "12");
    if (c.thin) {
      ClickBox(form->ThinCB);
      Type(form->ThinWksE, "2");
    }
    if (c.transplant) {
      ClickBox(form->TransplantCB);
      Type(form->TransplantWksE, "2");
    }
    form->Save();
    const int plantId = form->PlantId();
    ASSERT_GT(plantId, 0);
    // Turns a stored form such as "2/0" into "2, 0", the way the insert's values clause writes the
    // two weeks.
    const std::string weeks =
        c.thinAndTransplant.substr(0, 1) + ", " + c.thinAndTransplant.substr(2, 1);
    PlantTexts expected{
        "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values('Carrot', 7, 14, "
        "10, 12, " +
        weeks + ");\nselect lastautoinc(plant, plant_id) plant_id from plant"};
    int varietyId = 0;
    if (!c.varietyRow.empty()) {
      varietyId =
          FirstInt("select variety_id from variety where plant_id = " + std::to_string(plantId),
                   "variety_id");
      expected.push_back(
          "insert into variety(plant_id, variety_name, dys_germination_start, "
          "dys_germination_end, wks_mature_start, wks_mature_end, wks_thin, wks_transplant, "
          "notes) values(" +
          std::to_string(plantId) + ", 'Nantes', 0, 0, 0, 0" + (c.thin ? ", -1" : ", 0") +
          (c.transplant ? ", -1" : ", 0") +
          ", '');\nselect lastautoinc(variety, variety_id) variety_id from variety");
    }
    EXPECT_EQ(form->Statements, expected);
    EXPECT_EQ(Plant(plantId), "Carrot/7/14/10/12/" + c.thinAndTransplant);
    EXPECT_EQ(Varieties(plantId), c.varietyRow);
    EXPECT_FALSE(form->Editing);
    EXPECT_FALSE(form->VarietyE->isEnabled()) << "the plant exists now";
    // The untrimmed text stays in the edit, for example "  Nantes  ".
    EXPECT_EQ(form->VarietyE->GetWindowText(), c.variety) << "kept for the main window";
    DeliverPosted();
    // A new plant posts one message carrying the plant id and the variety id. The start of editing
    // came at load and was cleared by LoadClean.
    EXPECT_EQ(log, (PlantLog{"800B " + std::to_string(plantId) + " " + std::to_string(varietyId)}));
  }
  EXPECT_TRUE(services.Calls.empty());
}

TEST_F(PlantFrmTest, SaveAnExistingPlant) {
  const int id = AddPlant("Carrot", 5, 6, 8, 9, 3, 0);
  const int other = AddPlant("Beet", 1, 2, 3, 4, 0, 0);
  LoadClean(id);
  Type(form->NameE, " Early Carrot ");
  Click(form->GermMaxUD->UpButton());
  // Checking Transplant unchecks the stored thin week 3, so the update writes wks_thin=0 next to
  // the transplant week 4.
  ClickBox(form->TransplantCB);
  Type(form->TransplantWksE, "4");
  form->Save();
  EXPECT_EQ(form->Statements,
            (PlantTexts{"update plant set plant_name='Early Carrot', dys_germination_start=5, "
                        "dys_germination_end=7, wks_mature_start=8, wks_mature_end=9, wks_thin=0, "
                        "wks_transplant=4 where plant_id=" +
                        std::to_string(id)}));
  EXPECT_EQ(Plant(id), "Early Carrot/5/7/8/9/0/4");
  // The where clause touches only the edited row.
  EXPECT_EQ(Plant(other), "Beet/1/2/3/4/0/0");
  EXPECT_FALSE(form->Editing);
  DeliverPosted();
  // The typed name posts the start of editing, and the update then posts the plant id with 0.
  EXPECT_EQ(log, (PlantLog{"8002 0 0", "800C " + std::to_string(id) + " 0"}));
}

// What is checked is what is written: an emptied maximum saved from the tool bar is its
// up-down's position, never an empty number in the statement.
TEST_F(PlantFrmTest, SaveWritesTheCheckedPositions) {
  const int id = AddPlant("Carrot", 1, 6, 1, 9, 0, 0);
  LoadClean(id);
  Type(form->MatureMaxE, "99");
  // Emptying the edit leaves its up-down at 1, its minimum, not at the loaded 6. That position is
  // what gets checked, written and shown back. The typed 99 above is likewise written as 52.
  Type(form->GermMaxE, "");  // not left: the save comes from the tool bar
  form->Save();
  EXPECT_EQ(Plant(id), "Carrot/1/1/1/52/0/0");
  EXPECT_EQ(form->GermMaxE->Text(), "1");
  EXPECT_EQ(form->MatureMaxE->Text(), "52");
}

TEST_F(PlantFrmTest, NamesWithQuotesSaveAndLoadBackExactly) {
  LoadClean(-1);
  Type(form->NameE, "Grower's Pride");
  // Both kinds of quote are written and read back unchanged.
  Type(form->VarietyE, "O'Hara's \"Best\"");
  form->Save();
  const int id = form->PlantId();
  EXPECT_EQ(Plant(id), "Grower's Pride/1/1/1/1/0/0");
  EXPECT_EQ(Varieties(id), "O'Hara's \"Best\"/0/0/0/0/0/0/-");
  LoadClean(id);
  EXPECT_EQ(form->NameE->GetWindowText(), "Grower's Pride");
}

TEST_F(PlantFrmTest, SaveFailures) {
  struct Case {
    const char* name;
    bool newPlant;
    bool unknown;
    std::string message;
  };
  const Case cases[] = {
      {"insert, Exception", true, false, "Failed to save the plant details: Forced failure"},
      {"insert, anything else", true, true, "Unknown error while saving plant details"},
      {"update, Exception", false, false, "Failed to save the plant details: Forced failure"},
      {"update, anything else", false, true, "Unknown error while saving plant details"},
  };
  // This single row is the only plant the cases leave behind. Failed inserts add none, and failed
  // updates leave it as stored.
  const int id = AddPlant("Carrot", 5, 6, 8, 9, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->Editing = false;
    LoadClean(c.newPlant ? -1 : id);
    Type(form->NameE, "Parsnip");
    // The statement beginning with this text fails. With FailUnknown it throws something other
    // than an Exception, which gives the unknown-error message.
    form->FailPrefix = c.newPlant ? "insert into plant" : "update plant";
    form->FailUnknown = c.unknown;
    services.AnswerMessageBox(idOk, "Save Error");
    form->Save();
    EXPECT_EQ(services.Calls.back(),
              (TScriptedServices::TCall{"MessageBox", c.message, "Save Error", 16}));
    EXPECT_TRUE(form->Editing);
    // A failed insert leaves the form without an id, so the next save inserts again.
    EXPECT_EQ(form->PlantId(), c.newPlant ? -1 : id);
    DeliverPosted();
    // Only the start-of-editing message may be posted. A failed save announces nothing.
    for (const std::string& m : log) EXPECT_TRUE(m.starts_with("8002")) << m;
    // Cleared so that the next case fails only the statement it names.
    form->FailPrefix.clear();
  }
  EXPECT_EQ(Count("plant"), 1);
  EXPECT_EQ(Plant(id), "Carrot/5/6/8/9/0/0");
}

// The engine's own failure reaches the message: the plant table is gone.
TEST_F(PlantFrmTest, SaveFailureCarriesTheEnginesMessage) {
  LoadClean(-1);
  Statement().Exec("drop table plant");
  services.AnswerMessageBox(idOk, "Save Error");
  form->Save();
  const std::string shown = services.Calls.back().Text;
  EXPECT_TRUE(shown.starts_with("Failed to save the plant details: ")) << shown;
  // Some engine text follows the fixed prefix.
  EXPECT_GT(shown.size(), std::string("Failed to save the plant details: ").size());
  EXPECT_TRUE(form->Editing);
}

// Another program deletes the plant while it is shown: the save writes nothing (no plant comes
// back) and says so; the form stays editing and posts nothing. So does a plant whose variety
// failed, deleted before the next save.
TEST_F(PlantFrmTest, SavingAPlantAnotherProgramDeletedFails) {
  const int id = AddPlant("Carrot", 5, 6, 8, 9, 0, 0);
  const int kept = AddPlant("Beet", 1, 2, 3, 4, 0, 0);
  const std::string gone =
      "Failed to save the plant details: The plant is no longer in the data file";
  // There are two routes to a plant that is already gone. One is a plant loaded normally. The
  // other is a new plant whose variety insert failed, so the form kept the plant's id.
  for (bool unannounced : {false, true}) {
    SCOPED_TRACE(unannounced ? "inserted, its variety failed" : "loaded");
    int plant = id;
    if (unannounced) {
      LoadClean(-1);
      Type(form->NameE, "Parsnip");
      Type(form->VarietyE, "Tender");
      form->FailPrefix = "insert into variety";
      services.AnswerMessageBox(idOk, "Save Error");
      form->Save();
      form->FailPrefix.clear();
      plant = form->PlantId();
      ASSERT_GT(plant, 0);
    } else {
      LoadClean(id);
      Type(form->NameE, "Early Carrot");
    }
    // Drains what the setup posted, so that the check below sees only what the failing save posts.
    DeliverPosted();
    log.clear();
    {
      main_form_test::TOtherProgram other(FFile);
      EXPECT_EQ(other.Exec("delete from plant where plant_id = " + std::to_string(plant)), 1);
    }
    services.AnswerMessageBox(idOk, "Save Error");
    // The update finds no row. The save reports the plant as gone instead of inserting the pending
    // variety for it.
    form->Save();
    ASSERT_FALSE(services.Calls.empty()) << "no save failure shown";
    EXPECT_EQ(services.Calls.back(),
              (TScriptedServices::TCall{"MessageBox", gone, "Save Error", 16}));
    EXPECT_TRUE(form->Editing);
    DeliverPosted();
    // gtest evaluates the streamed log.front() only when the check fails, which is when the log is
    // not empty.
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(Count("plant", "plant_id = " + std::to_string(plant)), 0);
    EXPECT_EQ(Count("variety"), 0) << "no variety for a plant that is gone";
  }
  EXPECT_EQ(Plant(kept), "Beet/1/2/3/4/0/0");
}

// The plant went in, its variety did not: the form keeps the plant's id and stays editing; the
// next Save updates the plant, inserts the variety still named and announces both.
TEST_F(PlantFrmTest, AVarietyThatFailsIsInsertedByTheNextSave) {
  LoadClean(-1);
  Type(form->NameE, "Carrot");
  Type(form->VarietyE, "Nantes");
  form->FailPrefix = "insert into variety";
  services.AnswerMessageBox(idOk, "Save Error");
  // The plant insert succeeds and the variety insert fails, so the form keeps the new id and stays
  // editing.
  form->Save();
  EXPECT_EQ(services.Calls.back().Text, "Failed to save the plant details: Forced failure");
  const int plantId = form->PlantId();
  ASSERT_GT(plantId, 0);
  EXPECT_EQ(Count("plant"), 1);
  EXPECT_EQ(Count("variety"), 0);
  EXPECT_TRUE(form->Editing);
  DeliverPosted();
  // A new plant is editing from load, so typing posts nothing. The failed save posts nothing
  // either, not even the plant id.
  EXPECT_TRUE(log.empty()) << "nothing posted by the failed save";

  form->FailPrefix.clear();
  form->Statements.clear();
  // Because the plant now has an id, the retry updates it and then inserts the variety the edit
  // still names.
  form->Save();
  ASSERT_EQ(form->Statements.size(), 2u);
  EXPECT_TRUE(form->Statements[0].starts_with("update plant set plant_name='Carrot'"));
  EXPECT_TRUE(form->Statements[1].starts_with("insert into variety"));
  EXPECT_EQ(Count("plant"), 1);
  const int varietyId = FirstInt("select variety_id from variety", "variety_id");
  EXPECT_EQ(Varieties(plantId), "Nantes/0/0/0/0/0/0/-");
  DeliverPosted();
  // This is the message a new plant's first successful save posts, carrying both ids, even though
  // the plant row came from the earlier save.
  EXPECT_EQ(log, (PlantLog{"800B " + std::to_string(plantId) + " " + std::to_string(varietyId)}));
  EXPECT_FALSE(form->Editing);

  // Announced once: a later save is a plain update.
  Type(form->NameE, "Carrots");
  form->Save();
  DeliverPosted();
  // Once announced, the plant is saved by a plain update, which posts the plant id with 0 and
  // inserts no second variety.
  EXPECT_EQ(log.back(), "800C " + std::to_string(plantId) + " 0");
  EXPECT_EQ(Count("variety"), 1);
}

// A plant whose first variety failed is not in the tree yet: deleting it removes no node, the
// selected node's form is reloaded instead.
TEST_F(PlantFrmTest, DeletingAPlantTheTreeNeverHeardOf) {
  LoadClean(-1);
  Type(form->NameE, "Carrot");
  Type(form->VarietyE, "Nantes");
  form->FailPrefix = "insert into variety";
  services.AnswerMessageBox(idOk, "Save Error");
  // Leaves a plant in the data file that the form holds but never announced.
  form->Save();
  form->FailPrefix.clear();
  ASSERT_GT(form->PlantId(), 0);
  // The plant exists in the data file, so Delete asks the Confirm Delete question.
  services.AnswerMessageBox(idYes, "Confirm Delete");
  form->Delete();
  EXPECT_EQ(Count("plant"), 0);
  DeliverPosted();
  // Posts the message that a confirmed cancel posts, not the one that DeleteRemovesThePlant sees.
  EXPECT_EQ(log, (PlantLog{"800D 0 0"}));
}

// ---- Cancel ----

TEST_F(PlantFrmTest, CancelAsks) {
  struct Case {
    bool newPlant;
    int answer;
    const char* question;
    PlantLog posted;
  };
  // A new plant and a changed stored plant are asked different questions. Answering yes ends
  // editing and posts a message. Answering no keeps editing and posts nothing.
  const Case cases[] = {
      {true, idYes, "Are you sure you want to delete this new plant?", {"800D 0 0"}},
      {true, idNo, "Are you sure you want to delete this new plant?", {}},
      {false, idYes, "Are you sure you want to cancel your changes?", {"800D 0 0"}},
      {false, idNo, "Are you sure you want to cancel your changes?", {}},
  };
  const int id = AddPlant("Carrot", 5, 6, 8, 9, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question + std::string(c.answer == idYes ? " yes" : " no"));
    LoadClean(c.newPlant ? -1 : id);
    // Set directly so that Cancel has changes to ask about. The "no" cases show that setting the
    // field posts nothing by itself.
    form->Editing = true;
    services.AnswerMessageBox(c.answer, "Confirm Cancel");
    form->Cancel();
    EXPECT_EQ(services.Calls.back(),
              (TScriptedServices::TCall{"MessageBox", c.question, "Confirm Cancel", 36}));
    EXPECT_EQ(form->Editing, c.answer != idYes);
    DeliverPosted();
    EXPECT_EQ(log, c.posted);
  }
}

// ---- Delete ----

TEST_F(PlantFrmTest, DeleteOfANewPlant) {
  // While a new plant is being edited, Delete behaves as Cancel and asks the cancel question.
  LoadClean(-1);  // editing: Delete is the cancel
  services.AnswerMessageBox(idYes, "Confirm Cancel");
  form->Delete();
  EXPECT_EQ(services.Calls.back().Text, "Are you sure you want to delete this new plant?");
  DeliverPosted();
  EXPECT_EQ(log, (PlantLog{"800D 0 0"}));

  log.clear();
  ASSERT_FALSE(form->Editing);
  services.AnswerMessageBox(idOk, "Invalid Action");
  // Once the new plant is dropped, nothing is loaded, so Delete refuses without asking or running
  // any statement.
  form->Delete();
  EXPECT_EQ(
      services.Calls.back(),
      (TScriptedServices::TCall{"MessageBox", "There is nothing to delete", "Invalid Action", 16}));
  EXPECT_TRUE(form->Statements.empty());
  DeliverPosted();
  EXPECT_TRUE(log.empty());
}

TEST_F(PlantFrmTest, DeleteRemovesThePlantAndAllThatHangsOnIt) {
  const int id = AddPlant("Carrot", 5, 6, 8, 9, 0, 0);
  const int nantes = AddVariety(id, "Nantes");
  const int chantenay = AddVariety(id, "Chantenay");
  AddActivity(id, 0);
  AddActivity(0, nantes);  // an activity of a variety only: its schedule rows go too
  AddActivity(0, chantenay);
  const int other = AddPlant("Beet", 1, 2, 3, 4, 0, 0);
  const int otherVariety = AddVariety(other, "Boltardy");
  AddActivity(other, 0);
  AddActivity(0, otherVariety);
  LoadClean(id);

  // Answering no runs nothing and leaves both plants.
  services.AnswerMessageBox(idNo, "Confirm Delete");
  form->Delete();
  EXPECT_EQ(services.Calls.back(),
            (TScriptedServices::TCall{"MessageBox",
                                      "This will remove any associated activities and "
                                      "schedules.  Are you sure you want to continue?",
                                      "Confirm Delete", 36}));
  EXPECT_TRUE(form->Statements.empty());
  EXPECT_EQ(Count("plant"), 2);

  // Set directly to show that a completed delete ends editing.
  form->Editing = true;
  services.AnswerMessageBox(idYes, "Confirm Delete");
  form->Delete();
  const std::string p = std::to_string(id);
  // Runs dependents first: schedule, then activity, then variety, then plant. The subselects also
  // catch rows tied only to one of the plant's varieties.
  EXPECT_EQ(
      form->Statements,
      (PlantTexts{
          "delete from schedule where plant_id = " + p +
              " or variety_id in (select variety_id from variety where plant_id = " + p + ")",
          "delete from activity where plant_id = " + p +
              " or variety_id in (select variety_id from variety where plant_id = " + p + ")",
          "delete from variety where plant_id = " + p, "delete from plant where plant_id = " + p}));
  EXPECT_EQ(Rows("select plant_name from plant", {"plant_name"}), "Beet");
  EXPECT_EQ(Rows("select variety_name from variety", {"variety_name"}), "Boltardy");
  EXPECT_EQ(Count("activity"), 2);
  // Only Beet's rows survive: its two activities and the schedule rows that hang on them.
  EXPECT_EQ(Count("schedule"), 4);
  EXPECT_EQ(Count("schedule", "plant_id = " + p), 0);
  EXPECT_FALSE(form->Editing);
  DeliverPosted();
  EXPECT_EQ(log, (PlantLog{"800E 0 0"}));
}

// A step that fails: its message, the earlier steps done, the later ones not run, nothing posted.
TEST_F(PlantFrmTest, DeleteStopsAtTheFailingStep) {
  struct Case {
    const char* prefix;
    bool unknown;
    std::string message;
    int schedules, activities, varieties, plants;  // left afterwards
  };
  // Each case sets up one plant, one variety, two activities and four schedule rows. The counts
  // left show that the steps before the failing one were done and the later ones never ran.
  const Case cases[] = {
      {"delete from schedule", false,
       "Failed to remove the schedule items for this Plant: Forced failure", 4, 2, 1, 1},
      {"delete from schedule", true,
       "An unknown error occurred while removing the schedule items for this Plant", 4, 2, 1, 1},
      {"delete from activity", false,
       "Failed to remove the activities for this Plant: Forced failure", 0, 2, 1, 1},
      {"delete from activity", true,
       "An unknown error occurred while removing the activities for this Plant", 0, 2, 1, 1},
      {"delete from variety", false,
       "Failed to remove the varieties for this Plant: Forced failure", 0, 0, 1, 1},
      {"delete from variety", true,
       "An unknown error occurred while removing the varieties for this Plant", 0, 0, 1, 1},
      {"delete from plant", false, "Failed to remove the Plant details: Forced failure", 0, 0, 0,
       1},
      {"delete from plant", true, "An unknown error occurred while removing the Plant details", 0,
       0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const int id = AddPlant("Carrot", 5, 6, 8, 9, 0, 0);
    AddActivity(id, 0);
    AddActivity(0, AddVariety(id, "Nantes"));
    LoadClean(id);
    form->Editing = true;
    form->FailPrefix = c.prefix;
    form->FailUnknown = c.unknown;
    // Both answers are scripted in the order the boxes appear: the confirmation first, then the
    // error.
    services.AnswerMessageBox(idYes, "Confirm Delete");
    services.AnswerMessageBox(idOk, "Delete Error");
    form->Delete();
    EXPECT_EQ(services.Calls.back(),
              (TScriptedServices::TCall{"MessageBox", c.message, "Delete Error", 16}));
    EXPECT_TRUE(form->Statements.back().starts_with(c.prefix)) << "no later step";
    EXPECT_EQ(Count("schedule"), c.schedules);
    EXPECT_EQ(Count("activity"), c.activities);
    EXPECT_EQ(Count("variety"), c.varieties);
    EXPECT_EQ(Count("plant"), c.plants);
    // A failed delete leaves the form editing.
    EXPECT_TRUE(form->Editing);
    DeliverPosted();
    EXPECT_TRUE(log.empty());
    // Clean up for the next case.
    for (const char* table : {"schedule", "activity", "variety", "plant"})
      Statement().Exec(std::string("delete from ") + table);
  }
}

// The engine's own failure: the activity table is gone; the schedule rows went first.
TEST_F(PlantFrmTest, DeleteFailureCarriesTheEnginesMessage) {
  const int id = AddPlant("Carrot", 5, 6, 8, 9, 0, 0);
  AddActivity(id, 0);
  LoadClean(id);
  // Makes the activity step throw, with the schedule step already done.
  Statement().Exec("drop table activity");
  services.AnswerMessageBox(idYes, "Confirm Delete");
  services.AnswerMessageBox(idOk, "Delete Error");
  form->Delete();
  const std::string shown = services.Calls.back().Text;
  EXPECT_TRUE(shown.starts_with("Failed to remove the activities for this Plant: ")) << shown;
  EXPECT_EQ(Count("schedule"), 0);
  EXPECT_EQ(Count("plant"), 1);
}

// ---- In the main window ----

namespace {

// The main window with the real plant and variety editors in place of the stubs.
class PlantEditorInMainWindow : public app_test::DetailEditorInMainWindow {
 protected:
  // Null if the plant slot holds some other form, which the tests check before using it.
  TPlantFrm* PlantEditor() { return dynamic_cast<TPlantFrm*>(DetailForm(TDetailFormKind::Plant)); }
};

}  // namespace

// Another plant chosen while the editor holds edits: no question, the edits dropped, the form
// clean with its buttons, and leaving it later asks nothing.
TEST_F(PlantEditorInMainWindow, ChoosingAnotherPlantDropsTheEditsAndLeavesItClean) {
  const int beet = AddPlant("Beet");
  AddPlant("Carrot");
  TForm1& main = StartMainForm();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  Press(main.PlantsSB);
  TPlantFrm* editor = PlantEditor();
  ASSERT_NE(editor, nullptr);
  const struct {
    const char* Name;
    bool NewPlant;
    // Down moves from Beet to Carrot because Beet comes first in the tree.
    bool ByKeyboard;  // the arrow key in the tree, else a click on the node
  } cases[] = {
      {"an existing plant, then a click", false, false},
      {"a new plant, then a click", true, false},
      {"an existing plant, then the arrow key", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from Beet, which discards whatever the previous case left loaded.
    ClickNode("Beet");
    DeliverPosted();
    if (c.NewPlant) {
      main.AddPlantActExecute();
      DeliverPosted();
    }
    TypeInto(editor->NameE, "Beetroot");
    EXPECT_TRUE(main.SaveSB->isEnabled());
    if (c.ByKeyboard) {
      main.TreeView1->setFocus();
      QTest::keyClick(main.TreeView1, Qt::Key_Down);
    } else {
      ClickNode("Carrot");
    }
    // Another plant is chosen without any question. The edits are dropped, and Save and Cancel are
    // disabled.
    DeliverPosted();
    EXPECT_EQ(editor->NameE->GetWindowText(), "Carrot");
    EXPECT_FALSE(editor->Editing);
    EXPECT_FALSE(main.SaveSB->isEnabled());
    EXPECT_FALSE(main.CancelSB->isEnabled());
  }
  // A new plant loaded over edits is editing from the start.
  TypeInto(editor->NameE, "Carrots");
  // A new plant loaded over edits asks nothing and is editing from the start.
  main.AddPlantActExecute();
  DeliverPosted();
  EXPECT_EQ(editor->NameE->GetWindowText(), "New Plant");
  EXPECT_TRUE(editor->Editing);
  EXPECT_TRUE(main.SaveSB->isEnabled());
  ClickNode("Carrot");
  DeliverPosted();
  // Leaving after the drop asks nothing, because Carrot was loaded clean.
  Press(main.ScheduleSB);
  EXPECT_EQ(main.CurrentDetailForm(), DetailForm(TDetailFormKind::Schedule));
  // The streamed first call is evaluated only when the check fails, that is, when a box was shown.
  EXPECT_TRUE(services.CallsOf("MessageBox").empty()) << services.CallsOf("MessageBox")[0].Text;
  // Read through the main window's own query, to show that Beet's row kept its name.
  data_file::TAppStatement stored(*main.VLMQuery1);
  stored.Open("select plant_name from plant where plant_id = " + std::to_string(beet));
  EXPECT_EQ(stored.Text("plant_name"), "Beet") << "the dropped edits were never saved";
  stored.Close();
}

// A user adds a plant with its first variety, renames it and deletes it; the tree follows.
TEST_F(PlantEditorInMainWindow, ANewPlantSavedRenamedAndDeleted) {
  AddPlant("Beet");
  TForm1& main = StartMainForm();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  Press(main.PlantsSB);
  EXPECT_EQ(Tree(), "Beet*");

  main.AddPlantActExecute();
  DeliverPosted();
  TPlantFrm* editor = PlantEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(main.SaveSB->isEnabled()) << "a new plant is editing at once";
  TypeInto(editor->NameE, "Carrot");
  TypeInto(editor->VarietyE, "Nantes");
  Press(main.SaveSB);
  // The new Carrot appears with Nantes in parentheses, and the star moves from Beet to Carrot.
  EXPECT_EQ(Tree(), "Beet Carrot*(Nantes)");
  EXPECT_FALSE(main.SaveSB->isEnabled());
  EXPECT_FALSE(editor->VarietyE->isEnabled()) << "the plant exists now";

  TypeInto(editor->NameE, "Carrots");
  EXPECT_TRUE(main.SaveSB->isEnabled());
  Press(main.SaveSB);
  EXPECT_EQ(Tree(), "Beet Carrots*(Nantes)");

  services.AnswerMessageBox(idYes, "Confirm Delete");
  Press(main.DeleteSB);
  EXPECT_EQ(Tree().find("Carrots"), std::string::npos) << Tree();
  // The scripted confirmation is the only box shown in the whole sequence.
  EXPECT_EQ(services.CallsOf("MessageBox").size(), 1u);
}
