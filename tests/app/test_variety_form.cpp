/*
 * Tests the variety editor, first hosted alone on a data file made by the builder and then inside
 * the main window with the real plant and variety editors. The fixture's helpers write plants,
 * varieties and activities straight into the file, load the form, and render its visible state as
 * short strings (Figures, Weeks) that each case compares whole. LoadClean empties both the
 * posted-event log and the form's recorded Statements after a load, so later assertions see only
 * what the case itself did. Failures are forced through the form's FailPrefix and FailUnknown, or
 * made real by dropping a table or by deleting a row from a second connection to the same file.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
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
#include "controls/IncCombo.h"
#include "controls/PxMaskEdit.h"
#include "platform/SysUtils.h"
#include "tests/app/support/DetailFormFixture.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"
#include "tests/app/test_main_form_fixture.h"

namespace {

using VarietyLog = std::vector<std::string>;
using VarietyTexts = std::vector<std::string>;

using WatchedVarietyFrm = app_test::TWatchedFrm<TVarietyFrm>;

// The variety editor hosted in a window of its own on the builder's data file.
class VarietyFrmTest : public app_test::DetailFrmTest<WatchedVarietyFrm, 402> {
 public:
  // A variety with the stored figures given (notes "Sweet").
  int AddVariety(int plantId, const std::string& name, int germMin, int germMax, int matureMin,
                 int matureMax, int thin, int transplant) {
    // The insert and the lastautoinc select run as one Open, so the id read back is the row just
    // written. The notes are always 'Sweet'. The name goes through SQLText and the numbers through
    // std::to_string, so stored week values such as -1 go in exactly as given.
    Statement().Open(
        "insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(" +
        std::to_string(plantId) + ", " + data_file::SQLText(name) + ", " + std::to_string(germMin) +
        ", " + std::to_string(germMax) + ", " + std::to_string(matureMin) + ", " +
        std::to_string(matureMax) + ", " + std::to_string(thin) + ", " +
        std::to_string(transplant) +
        ", 'Sweet');\nselect lastautoinc(variety, variety_id) variety_id from variety");
    const int id = Statement().Int("variety_id");
    // The shared statement is closed once the id is read, so the next Exec or Open in the test
    // starts on a closed statement.
    Statement().Close();
    return id;
  }
  // The seven stored columns, joined by "/" as Rows renders them: AddVariety(plant, "Nantes", 0,
  // 1, 0, 1, 0, 0) reads back as "Nantes/0/1/0/1/0/0".
  std::string Variety(int id) {
    return Rows(
        "select variety_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant from variety where "
        "variety_id = " +
            std::to_string(id),
        {"variety_name", "dys_germination_start", "dys_germination_end", "wks_mature_start",
         "wks_mature_end", "wks_thin", "wks_transplant"});
  }

  // DeliverPosted runs first, so whatever Load posted reaches the log before it is cleared. A new
  // variety's load, for one, leaves "8002 0 0" (LoadANewVariety), and this helper discards it so
  // the case's own expectations start from an empty log.
  void LoadClean(int id, int parentId) {
    form->Load(id, parentId);
    DeliverPosted();
    log.clear();
    form->Statements.clear();
  }
  // Picks a combo's item by typing its first letter: "A" (After) or "S" (Same as Plant...).
  static void Pick(TIncCombo* combo, const char* letter) {
    // The focus and the full selection come before the letter, so the letter replaces the combo's
    // text rather than being appended to it, and the combo settles on the item that starts with
    // that letter.
    combo->setFocus();
    combo->selectAll();
    QTest::keyClicks(combo, letter);
  }

  // "germ <min>-<max> [label|panel], mature <min>-<max> [label|panel]".
  std::string Figures() const {
    // Uses isHidden rather than isVisible, so the answer depends only on what the form has hidden,
    // not on whether its window is on screen. A state where both or neither are shown never
    // matches an expected "panel" or "label".
    const auto shown = [](QWidget* panel, QWidget* label) {
      if (!panel->isHidden() && label->isHidden()) return std::string("panel");
      if (panel->isHidden() && !label->isHidden()) return std::string("label");
      return std::string("both or neither");
    };
    // Example: stored figures 0-5 and 3-8 read "germ 0-5 label, mature 3-8 panel".
    return "germ " + form->GermMinE->Text() + "-" + form->GermMaxE->Text() + " " +
           shown(form->GermP, form->GermL) + ", mature " + form->MatureMinE->Text() + "-" +
           form->MatureMaxE->Text() + " " + shown(form->MatureP, form->MatureL);
  }
  // "thin: <no | same | after N> ..., transplant: ..." with what is shown.
  std::string Weeks() const {
    // An unchecked box reads "no" whatever the combo holds. A checked box reads "after N" only
    // while the combo is on kAfterItem, otherwise "same". Markers are added for a shown combo and
    // a shown weeks panel, so a checked box on After with weeks "4" reads "after 4 [combo]
    // [weeks]".
    const auto one = [](QCheckBox* box, TIncCombo* combo, QWidget* panel, TPxMaskEdit* weeks) {
      std::string s;
      if (!box->isChecked()) {
        s = "no";
      } else if (combo->ItemIndex() == TVarietyFrm::kAfterItem) {
        s = "after " + weeks->Text();
      } else {
        s = "same";
      }
      if (!combo->isHidden()) s += " [combo]";
      if (!panel->isHidden()) s += " [weeks]";
      return s;
    };
    return "thin " + one(form->ThinCB, form->ThinIC, form->ThinP, form->ThinWksE) +
           ", transplant " +
           one(form->TransplantCB, form->TransplantIC, form->TransplantP, form->TransplantWksE);
  }
};

}  // namespace

// ---- The controls ----

TEST_F(VarietyFrmTest, ControlsAsDesigned) {
  EXPECT_EQ(form->Caption(), "Variety Details");
  // The height matches the 402 given to the fixture's template.
  EXPECT_EQ(form->size(), QSize(383, 402));
  EXPECT_TRUE(form->CanNew);
  EXPECT_TRUE(form->CanDelete);
  EXPECT_FALSE(form->Editing);
  EXPECT_EQ(form->findChild<QLineEdit*>("NameE")->maxLength(), 50);
  struct Number {
    const char* name;
    int min, max;
  };
  // Each name gives an edit with suffix E and an up-down with suffix UD (GermMin gives GermMinE
  // and GermMinUD). All six start at position 1, whatever their range.
  for (const Number& n :
       {Number{"GermMin", 0, 60}, Number{"GermMax", 1, 60}, Number{"MatureMin", 0, 52},
        Number{"MatureMax", 1, 52}, Number{"ThinWks", 1, 10}, Number{"TransplantWks", 1, 10}}) {
    SCOPED_TRACE(n.name);
    auto* edit = form->findChild<TPxMaskEdit*>(QString(n.name) + "E");
    auto* upDown = form->findChild<TUpDown*>(QString(n.name) + "UD");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(upDown, nullptr);
    EXPECT_EQ(edit->PxMask(), "*#");
    EXPECT_EQ(upDown->Associate(), edit);
    EXPECT_EQ(upDown->Min(), n.min);
    EXPECT_EQ(upDown->Max(), n.max);
    EXPECT_EQ(upDown->Position(), 1);
  }
  // The maximum edits sit inside the panels that Figures reports as shown or hidden.
  EXPECT_EQ(form->GermMaxE->parentWidget(), form->GermP);
  EXPECT_EQ(form->MatureMaxE->parentWidget(), form->MatureP);
  for (const char* name : {"ThinIC", "TransplantIC"}) {
    auto* combo = form->findChild<TIncCombo*>(name);
    ASSERT_NE(combo, nullptr) << name;
    EXPECT_EQ(combo->Items().Count(), 2);
    EXPECT_EQ(combo->Items()[1], "After");
  }
  // At construction the labels, both combos and both weeks panels are hidden.
  for (const char* hidden : {"GermL", "ThinIC", "ThinP", "TransplantIC", "TransplantP", "MatureL"})
    EXPECT_TRUE(form->findChild<QWidget*>(hidden)->isHidden()) << hidden;
  EXPECT_NE(form->findChild<QPlainTextEdit*>("NotesM"), nullptr);
  EXPECT_NE(form->findChild<QLabel*>("PlantL"), nullptr);
}

// ---- Load ----

TEST_F(VarietyFrmTest, LoadANewVariety) {
  // The plant's figures follow the same order as AddVariety's: germination 7-14, maturity 10-12,
  // thin 0, transplant 1. That is why thinning reads "N/A" and transplanting "1 week" below.
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 1);
  form->Load(-1, plant);
  EXPECT_EQ(form->NameE->GetWindowText(), "New Variety");
  EXPECT_EQ(form->NameE->selectedText(), "New Variety");
  EXPECT_EQ(QApplication::focusWidget(), form->NameE);
  EXPECT_EQ(form->PlantL->text(), "Carrot");
  // A new variety starts at 0-1 for both figures, with the minimum 0, so the labels show the
  // plant's figures instead of the panels.
  EXPECT_EQ(Figures(), "germ 0-1 label, mature 0-1 label");
  EXPECT_EQ(form->GermL->text(), "(Same as Plant: 7-14 days)");
  EXPECT_EQ(form->MatureL->text(), "(Same as Plant: 10-12 weeks)");
  EXPECT_EQ(Weeks(), "thin no, transplant no");
  EXPECT_EQ(form->ThinIC->ItemIndex(), 0);
  EXPECT_EQ(form->ThinIC->GetText(), "Same as Plant: N/A");
  EXPECT_EQ(form->TransplantIC->GetText(), "Same as Plant: 1 week");
  EXPECT_EQ(form->NotesM->toPlainText(), "");
  EXPECT_EQ(form->VarietyId, -1);
  EXPECT_EQ(form->PlantId, plant);
  EXPECT_TRUE(form->Editing);
  // The load of a new variety leaves the form editing and posts one entry.
  DeliverPosted();
  EXPECT_EQ(log, (VarietyLog{"8002 0 0"}));
  EXPECT_TRUE(services.Calls.empty());
}

TEST_F(VarietyFrmTest, LoadStoredWeeks) {
  struct Case {
    int thin, transplant;
    std::string weeks;
  };
  // A stored 0 reads as an unchecked box, -1 as "same as plant" and a positive number as "after
  // N". When both thin and transplant are non-zero, only transplanting is shown and the thin box
  // stays clear.
  const Case cases[] = {
      {0, 0, "thin no, transplant no"},
      {-1, 0, "thin same [combo], transplant no"},
      {4, 0, "thin after 4 [combo] [weeks], transplant no"},
      {9, 0, "thin after 6 [combo] [weeks], transplant no"},  // clamped to the latest week
      {0, -1, "thin no, transplant same [combo]"},
      {0, 2, "thin no, transplant after 2 [combo] [weeks]"},
      {3, -1, "thin no, transplant same [combo]"},  // both stored: only Transplant
      {2, 5, "thin no, transplant after 5 [combo] [weeks]"},
  };
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 2, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weeks);
    // Each case adds its own row. Its germination minimum is 0 and its maturity minimum 3, so the
    // first pair shows the label and the second the panel, as Figures expects.
    const int id = AddVariety(plant, "Nantes", 0, 5, 3, 8, c.thin, c.transplant);
    form->Load(id, -1);
    EXPECT_EQ(form->NameE->GetWindowText(), "Nantes");
    EXPECT_EQ(form->PlantId, plant);
    EXPECT_EQ(form->PlantL->text(), "Carrot");
    EXPECT_EQ(Figures(), "germ 0-5 label, mature 3-8 panel");
    EXPECT_EQ(Weeks(), c.weeks);
    // A week up-down keeps its position 1 when the stored value is not a positive week count.
    if (c.thin <= 0) {
      EXPECT_EQ(form->ThinWksUD->Position(), 1);
    }
    if (c.transplant <= 0) {
      EXPECT_EQ(form->TransplantWksUD->Position(), 1);
    }
    EXPECT_EQ(form->NotesM->toPlainText(), "Sweet");
    // The control changes made during Load do not set Editing.
    EXPECT_FALSE(form->Editing) << "the change events of Load count for nothing";
    // Exactly two reads: the variety row, then the plant whose id came from that row, since the
    // load was given -1 as the parent.
    ASSERT_EQ(form->Statements.size(), 2u);
    EXPECT_EQ(form->Statements[0],
              "select plant_id, variety_name, dys_germination_start, dys_germination_end, "
              "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes from variety "
              "where variety_id = " +
                  std::to_string(id));
    EXPECT_EQ(form->Statements[1],
              "select plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
              "wks_mature_end, wks_thin, wks_transplant from plant where plant_id = " +
                  std::to_string(plant));
    // Load is called directly here rather than through LoadClean, so the recorded statements are
    // cleared by hand for the next case.
    form->Statements.clear();
  }
  DeliverPosted();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(services.Calls.empty());
}

// The plant's figures, as the texts that stand in for "same as plant".
TEST_F(VarietyFrmTest, ThePlantsFiguresAsTexts) {
  struct Case {
    int germMin, germMax, matureMin, matureMax, thin, transplant;
    std::string germ, mature, thinItem, transplantItem;
  };
  // A range whose two ends are equal collapses to one number, and 1 takes the singular: 1-1 gives
  // "1 day", 3-3 gives "3 days". A thin or transplant value of 0 reads "N/A".
  const Case cases[] = {
      {7, 14, 10, 12, 0, 3, "(Same as Plant: 7-14 days)", "(Same as Plant: 10-12 weeks)",
       "Same as Plant: N/A", "Same as Plant: 3 weeks"},
      {1, 1, 1, 1, 1, 0, "(Same as Plant: 1 day)", "(Same as Plant: 1 week)",
       "Same as Plant: 1 week", "Same as Plant: N/A"},
      {3, 3, 5, 5, 2, 0, "(Same as Plant: 3 days)", "(Same as Plant: 5 weeks)",
       "Same as Plant: 2 weeks", "Same as Plant: N/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.germ);
    const int plant =
        AddPlant("Carrot", c.germMin, c.germMax, c.matureMin, c.matureMax, c.thin, c.transplant);
    // The variety stores thin as -1, so ThinIC shows item 0, and the check after the loop proves
    // its shown text follows that item's new text.
    const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, -1, 0);
    form->Load(id, -1);
    EXPECT_EQ(form->GermL->text().toStdString(), c.germ);
    EXPECT_EQ(form->MatureL->text().toStdString(), c.mature);
    EXPECT_EQ(form->ThinIC->Items()[0], c.thinItem);
    EXPECT_EQ(form->TransplantIC->Items()[0], c.transplantItem);
    EXPECT_EQ(form->ThinIC->GetText(), c.thinItem) << "the shown text follows the new item";
  }
}

// A failing read of the plant leaves the plain texts; a missing plant an empty name.
TEST_F(VarietyFrmTest, ThePlantsFiguresWhenThePlantCannotBeRead) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 2, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, -1, 0);
  form->Load(id, -1);
  // The first load succeeds. With the plant table dropped, the second load still reads the variety
  // but not its plant.
  Statement().Exec("drop table plant");
  form->Load(id, -1);
  // Without the plant's figures, the texts fall back to "(Same as Plant)" with nothing after it.
  EXPECT_EQ(form->GermL->text(), "(Same as Plant)");
  EXPECT_EQ(form->MatureL->text(), "(Same as Plant)");
  EXPECT_EQ(form->ThinIC->Items()[0], "Same as Plant");
  EXPECT_EQ(form->TransplantIC->Items()[0], "Same as Plant");
  EXPECT_EQ(form->ThinIC->GetText(), "Same as Plant");
  EXPECT_EQ(form->PlantL->text(), "");
  EXPECT_EQ(form->NameE->GetWindowText(), "Nantes") << "the variety itself was read";
  EXPECT_TRUE(services.Calls.empty()) << "no message for the plant's figures";
}

TEST_F(VarietyFrmTest, LoadFailureIsShownAndTheFormStaysUsable) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);
  // With the variety table gone, only the variety read fails. The plant is still read from the
  // parent id passed to Load.
  Statement().Exec("drop table variety");
  services.AnswerMessageBox(idOk, "Application Error");
  form->Load(id, plant);
  EXPECT_EQ(
      services.Calls,
      (std::vector<TScriptedServices::TCall>{
          {"MessageBox", "Unable to retrieve the Variety details", "Application Error", 16}}));
  EXPECT_EQ(form->PlantL->text(), "Carrot") << "the load went on with the plant";
  // Loading is cleared even though the load failed, which is why typing afterwards counts as an
  // edit.
  EXPECT_FALSE(form->Loading);
  EXPECT_EQ(QApplication::focusWidget(), form->NameE);
  Type(form->NameE, "Chantenay");
  EXPECT_TRUE(form->Editing);
}

TEST_F(VarietyFrmTest, NewIsAnotherNewVarietyOfTheSamePlant) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 2, 3, 4, 5, 0, 0);
  form->Load(id, -1);
  // New starts a fresh variety (VarietyId -1) on the plant of the variety that was shown.
  form->New();
  EXPECT_EQ(form->VarietyId, -1);
  EXPECT_EQ(form->PlantId, plant);
  EXPECT_EQ(form->NameE->GetWindowText(), "New Variety");
  EXPECT_EQ(form->PlantL->text(), "Carrot");
}

// ---- The up-down rules and the boxes ----

TEST_F(VarietyFrmTest, UpDownRules) {
  struct Case {
    const char* name;
    std::function<void(VarietyFrmTest&)> act;
    std::string figures;
  };
  const auto click = [](TUpDown* upDown, bool up) {
    QTest::mouseClick(up ? upDown->UpButton() : upDown->DownButton(), Qt::LeftButton);
  };
  // Every case starts from a new variety at 0-1 for both figures. A minimum rising above its
  // maximum lifts the maximum. A maximum lowered below its minimum lowers the minimum, unless that
  // minimum is 0. A non-zero minimum shows the panel, and a minimum of 0 shows the label.
  const Case cases[] = {
      {"germination minimum leaves 0",
       [click](VarietyFrmTest& t) { click(t.form->GermMinUD, true); },
       "germ 1-1 panel, mature 0-1 label"},
      {"germination minimum typed above its maximum",
       [](VarietyFrmTest& t) { Type(t.form->GermMinE, "20"); },
       "germ 20-20 panel, mature 0-1 label"},
      {"germination minimum back to 0",
       [click](VarietyFrmTest& t) {
         // Up then Down returns the minimum to 0, and with it the label.
         click(t.form->GermMinUD, true);
         click(t.form->GermMinUD, false);
       },
       "germ 0-1 label, mature 0-1 label"},
      {"maturity minimum by the Up key",
       [](VarietyFrmTest& t) {
         t.form->MatureMinE->setFocus();
         QTest::keyClick(t.form->MatureMinE, Qt::Key_Up);
         QTest::keyClick(t.form->MatureMinE, Qt::Key_Up);
       },
       "germ 0-1 label, mature 2-2 panel"},
      {"maturity maximum lowers a larger minimum",
       [](VarietyFrmTest& t) {
         Type(t.form->MatureMinE, "9");
         Type(t.form->MatureMaxE, "4");
         // Tab ends the entry in the maximum edit before Figures reads the result, 4-4.
         QTest::keyClick(t.form->MatureMaxE, Qt::Key_Tab);
       },
       "germ 0-1 label, mature 4-4 panel"},
      {"a maximum never lowers a 0",
       [](VarietyFrmTest& t) {
         Type(t.form->GermMinE, "5");
         Type(t.form->GermMinE, "0");
         // Lowering the minimum from 5 back to 0 leaves the maximum at 5, and the maximum of 1 set
         // next leaves the 0 alone.
         EXPECT_EQ(t.form->GermMaxUD->Position(), 5);
         t.form->GermMaxUD->SetPosition(1);
       },
       "germ 0-1 label, mature 0-1 label"},
  };
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadClean(-1, plant);
    c.act(*this);
    EXPECT_EQ(Figures(), c.figures);
  }
  EXPECT_TRUE(services.Calls.empty());
}

TEST_F(VarietyFrmTest, BoxesAndCombos) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  LoadClean(AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0), -1);
  // Checking a box shows its combo on item 0, "same". Picking After shows the weeks panel at 1.
  ClickBox(form->ThinCB);
  EXPECT_EQ(Weeks(), "thin same [combo], transplant no");
  EXPECT_TRUE(form->Editing);
  Pick(form->ThinIC, "A");
  EXPECT_EQ(form->ThinIC->GetText(), "After");
  EXPECT_EQ(Weeks(), "thin after 1 [combo] [weeks], transplant no");
  Pick(form->ThinIC, "S");
  EXPECT_EQ(Weeks(), "thin same [combo], transplant no");
  Pick(form->ThinIC, "A");
  ClickBox(form->TransplantCB);
  // The two boxes exclude each other: checking Transplant clears Thin, and later checking Thin
  // clears Transplant.
  EXPECT_EQ(Weeks(), "thin no, transplant same [combo]");
  Pick(form->TransplantIC, "A");
  EXPECT_EQ(Weeks(), "thin no, transplant after 1 [combo] [weeks]");
  ClickBox(form->ThinCB);
  // Thin comes back on After with 1 week, so its combo kept the choice while the box was clear.
  EXPECT_EQ(Weeks(), "thin after 1 [combo] [weeks], transplant no");
  ClickBox(form->ThinCB);
  EXPECT_EQ(Weeks(), "thin no, transplant no");
  DeliverPosted();
  // All these changes leave a single entry in the log.
  EXPECT_EQ(log, (VarietyLog{"8002 0 0"}));
}

TEST_F(VarietyFrmTest, ChangesMakeTheFormEditing) {
  struct Case {
    const char* name;
    std::function<void(VarietyFrmTest&)> change;
  };
  const Case cases[] = {
      {"name", [](VarietyFrmTest& t) { Type(t.form->NameE, "Early"); }},
      {"notes",
       [](VarietyFrmTest& t) {
         t.form->NotesM->setFocus();
         QTest::keyClicks(t.form->NotesM, "x");
       }},
      {"minimum", [](VarietyFrmTest& t) { Type(t.form->GermMinE, "3"); }},
      {"maximum", [](VarietyFrmTest& t) { Type(t.form->MatureMaxE, "7"); }},
      {"box", [](VarietyFrmTest& t) { ClickBox(t.form->TransplantCB); }},
  };
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 3, 5, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Editing is reset before each load, so each case proves that its own change sets it.
    form->Editing = false;
    LoadClean(id, -1);
    c.change(*this);
    EXPECT_TRUE(form->Editing);
    DeliverPosted();
    EXPECT_EQ(log, (VarietyLog{"8002 0 0"}));
  }
}

// ---- Save ----

TEST_F(VarietyFrmTest, SaveChecksInOrder) {
  struct Case {
    const char* name;
    std::function<void(VarietyFrmTest&)> set;
    const char* focus;
    const char* message;
  };
  const auto after = [](VarietyFrmTest&, QCheckBox* box, TIncCombo* combo, TPxMaskEdit* weeks,
                        const char* n) {
    ClickBox(box);
    Pick(combo, "A");
    Type(weeks, n);
  };
  // The cases follow the order of Save's checks. Each one breaks a single rule and leaves the rest
  // at the loaded values, so the message and the focus are that check's own. Each failure shows
  // "Invalid Data" with style 16, runs no statement and keeps the form editing.
  const Case cases[] = {
      {"blank name", [](VarietyFrmTest& t) { Type(t.form->NameE, "  "); }, "NameE",
       "You must enter the variety name"},
      {"germination maximum typed below the minimum, saved from the tool bar",
       [](VarietyFrmTest& t) {
         Type(t.form->GermMinE, "8");
         Type(t.form->GermMaxE, "6");
       },
       "GermMaxUD",
       "The minimum germination days cannot be greater than the maximum germination days"},
      {"both boxes",
       [](VarietyFrmTest& t) {
         t.form->ThinCB->setChecked(true);
         // The blocker keeps TransplantCB's handler from clearing ThinCB, so both boxes end up
         // checked, a state clicking cannot reach (BoxesAndCombos).
         QSignalBlocker quiet(t.form->TransplantCB);
         t.form->TransplantCB->setChecked(true);
       },
       "TransplantCB", "You cannot choose both Thin and Transplant"},
      {"thin after 7 weeks",
       [after](VarietyFrmTest& t) {
         after(t, t.form->ThinCB, t.form->ThinIC, t.form->ThinWksE, "7");
       },
       "ThinWksE", "The week for thinning must be from 1 to 6"},
      {"transplant after 9 weeks",
       [after](VarietyFrmTest& t) {
         after(t, t.form->TransplantCB, t.form->TransplantIC, t.form->TransplantWksE, "9");
       },
       "TransplantWksE", "The week for transplanting must be from 1 to 6"},
      {"maturity maximum typed below the minimum",
       [](VarietyFrmTest& t) {
         Type(t.form->MatureMinE, "10");
         Type(t.form->MatureMaxE, "8");
       },
       "MatureMaxUD",
       "The minimum maturity weeks cannot be greater than the maximum maturity weeks"},
      {"thin after 3 weeks with the plant's maturity",
       [after](VarietyFrmTest& t) {
         after(t, t.form->ThinCB, t.form->ThinIC, t.form->ThinWksE, "3");
       },
       "MatureMinE", "The week to start harvesting must be after thinning"},
      {"transplant after 4 weeks, harvest from week 4",
       [after](VarietyFrmTest& t) {
         // Harvesting from week 4 with transplanting after 4 weeks fails: an equal week does not
         // count as after.
         Type(t.form->MatureMinE, "4");
         after(t, t.form->TransplantCB, t.form->TransplantIC, t.form->TransplantWksE, "4");
       },
       "MatureMinE", "The week to start harvesting must be after transplanting"},
  };
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->Editing = false;
    LoadClean(id, -1);
    c.set(*this);
    services.AnswerMessageBox(idOk, "Invalid Data");
    form->Save();
    ASSERT_FALSE(services.Calls.empty());
    EXPECT_EQ(services.Calls.back(),
              (TScriptedServices::TCall{"MessageBox", c.message, "Invalid Data", 16}));
    EXPECT_EQ(FocusName(), c.focus);
    EXPECT_TRUE(form->Editing);
    EXPECT_TRUE(form->Statements.empty());
    DeliverPosted();
    EXPECT_EQ(log, (VarietyLog{"8002 0 0"}));
  }
  // No case wrote anything: the stored row is still as it was added.
  EXPECT_EQ(Variety(id), "Nantes/0/1/0/1/0/0");
}

// A "same as plant" choice is not range-checked: its weeks are not stored.
TEST_F(VarietyFrmTest, SameAsPlantIsNotRangeChecked) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);
  LoadClean(id, -1);
  ClickBox(form->ThinCB);
  Pick(form->ThinIC, "A");
  // Nine weeks is out of range, but the combo then goes back to "same". Save stores -1 without
  // checking the weeks, and the form stops editing.
  Type(form->ThinWksE, "9");
  Pick(form->ThinIC, "S");
  form->Save();
  EXPECT_EQ(Variety(id), "Nantes/0/1/0/1/-1/0");
  EXPECT_FALSE(form->Editing);
}

TEST_F(VarietyFrmTest, SaveAnExistingVariety) {
  struct Case {
    const char* name;
    std::function<void(VarietyFrmTest&)> set;
    std::string thin, transplant;
  };
  // Thin stores -1 for "same" and N for "after N". Transplant follows the same rule.
  const Case cases[] = {
      {"not thinned", [](VarietyFrmTest&) {}, "0", "0"},
      {"thinned as the plant", [](VarietyFrmTest& t) { ClickBox(t.form->ThinCB); }, "-1", "0"},
      {"transplanted after 3 weeks",
       [](VarietyFrmTest& t) {
         ClickBox(t.form->TransplantCB);
         Pick(t.form->TransplantIC, "A");
         Type(t.form->TransplantWksE, "3");
       },
       "0", "3"},
  };
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);
  const int other = AddVariety(plant, "Chantenay", 2, 3, 4, 5, 0, 0);
  AddActivity(plant, id);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->Editing = false;
    LoadClean(id, -1);
    // The stored name is trimmed. The germination minimum of 5 also lifts the maximum from 1 to 5,
    // so the update writes 5 for both.
    Type(form->NameE, " Early Nantes ");
    Type(form->GermMinE, "5");
    Type(form->MatureMinE, "8");
    Type(form->MatureMaxE, "11");
    c.set(*this);
    form->NotesM->setPlainText("Sweet");
    form->Save();
    // One update writes every column of the row, keyed by the variety's id.
    EXPECT_EQ(form->Statements,
              (VarietyTexts{"update variety set variety_name='Early Nantes', "
                            "dys_germination_start=5, dys_germination_end=5, "
                            "wks_mature_start=8, wks_mature_end=11, wks_thin=" +
                            c.thin + ", wks_transplant=" + c.transplant +
                            ", notes='Sweet' where variety_id=" + std::to_string(id)}));
    EXPECT_EQ(Variety(id), "Early Nantes/5/5/8/11/" + c.thin + "/" + c.transplant);
    EXPECT_FALSE(form->Editing);
    DeliverPosted();
    // The first entry comes from the first edit after the clean load, the second from the save.
    EXPECT_EQ(log, (VarietyLog{"8002 0 0", "8016 " + std::to_string(id) + " 0"}));
  }
  EXPECT_EQ(Variety(other), "Chantenay/2/3/4/5/0/0");
  EXPECT_EQ(Count("schedule"), 2) << "saving leaves the schedule rows as they are";
}

TEST_F(VarietyFrmTest, SaveANewVariety) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);  // the new id is read back, not counted
  LoadClean(-1, plant);
  Type(form->NameE, "Chantenay");
  ClickBox(form->ThinCB);
  Pick(form->ThinIC, "A");
  Type(form->ThinWksE, "2");
  Type(form->MatureMinE, "6");
  // The insert and the lastautoinc select are sent as one statement, and the new id is read back
  // into VarietyId.
  form->Save();
  ASSERT_GT(form->VarietyId, 0);
  const std::string id = std::to_string(form->VarietyId);
  EXPECT_EQ(form->Statements,
            (VarietyTexts{"insert into variety(plant_id, variety_name, dys_germination_start, "
                          "dys_germination_end, wks_mature_start, wks_mature_end, wks_thin, "
                          "wks_transplant, notes) values(" +
                          std::to_string(plant) +
                          ", 'Chantenay', 0, 1, 6, 6, 2, 0, '');\nselect "
                          "lastautoinc(variety, variety_id) variety_id from variety"}));
  // The maturity minimum of 6 lifted the maximum to 6, and thinning after 2 weeks is stored as 2.
  EXPECT_EQ(Variety(form->VarietyId), "Chantenay/0/1/6/6/2/0");
  EXPECT_EQ(FirstInt("select plant_id from variety where variety_id = " + id, "plant_id"), plant);
  EXPECT_FALSE(form->Editing);
  DeliverPosted();
  // The load of a new variety already made the form editing, and LoadClean cleared that entry, so
  // only the save's entry remains.
  EXPECT_EQ(log, (VarietyLog{"8015 " + id + " 0"}));
}

TEST_F(VarietyFrmTest, NotesAndNamesWithQuotesAndLineBreaksComeBackExactly) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  LoadClean(-1, plant);
  Type(form->NameE, "Grower's Pride");
  form->NotesM->setFocus();
  form->NotesM->selectAll();
  QTest::keyClicks(form->NotesM, "It's sweet");
  QTest::keyClick(form->NotesM, Qt::Key_Return);
  QTest::keyClicks(form->NotesM, "sow 'thinly'");
  form->Save();
  const int id = form->VarietyId;
  EXPECT_EQ(Rows("select variety_name, notes from variety where variety_id = " + std::to_string(id),
                 {"variety_name", "notes"}),
            "Grower's Pride/It's sweet\r\nsow 'thinly'");
  LoadClean(id, -1);
  EXPECT_EQ(form->NameE->GetWindowText(), "Grower's Pride");
  EXPECT_EQ(form->NotesM->toPlainText(), "It's sweet\nsow 'thinly'");
}

TEST_F(VarietyFrmTest, SaveFailures) {
  struct Case {
    const char* name;
    bool newVariety;
    bool unknown;
    std::string message;
  };
  // FailPrefix makes the form's statement that starts with that text fail. FailUnknown selects the
  // failure that shows the generic text instead of the one whose message, "Forced failure", is
  // appended.
  const Case cases[] = {
      {"insert, Exception", true, false, "Failed to save the variety details: Forced failure"},
      {"insert, anything else", true, true, "Unknown error while saving variety details"},
      {"update, Exception", false, false, "Failed to save the variety details: Forced failure"},
      {"update, anything else", false, true, "Unknown error while saving variety details"},
  };
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->Editing = false;
    LoadClean(c.newVariety ? -1 : id, plant);
    Type(form->NameE, "Parsnip");
    form->FailPrefix = c.newVariety ? "insert into variety" : "update variety";
    form->FailUnknown = c.unknown;
    services.AnswerMessageBox(idOk, "Save Error");
    form->Save();
    EXPECT_EQ(services.Calls.back(),
              (TScriptedServices::TCall{"MessageBox", c.message, "Save Error", 16}));
    EXPECT_TRUE(form->Editing);
    // A failed insert leaves VarietyId at -1, and a failed update keeps the loaded id.
    EXPECT_EQ(form->VarietyId, c.newVariety ? -1 : id);
    DeliverPosted();
    for (const std::string& m : log) EXPECT_TRUE(m.starts_with("8002")) << m;
    // Cleared so the next case's load and save run without a forced failure.
    form->FailPrefix.clear();
  }
  EXPECT_EQ(Variety(id), "Nantes/0/1/0/1/0/0");
  EXPECT_EQ(Count("variety"), 1);
}

// Another program deletes the variety while it is shown: the save writes nothing and says so;
// the form stays editing and posts nothing.
TEST_F(VarietyFrmTest, SavingAVarietyAnotherProgramDeletedFails) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);
  const int kept = AddVariety(plant, "Chantenay", 2, 3, 4, 5, 0, 0);
  LoadClean(id, -1);
  Type(form->NameE, "Early Nantes");
  DeliverPosted();
  // The typing entry is cleared, so an empty log after Save proves that the save posted nothing.
  log.clear();
  {
    // A second connection to the same file deletes the row. The block closes it before Save runs.
    main_form_test::TOtherProgram other(FFile);
    EXPECT_EQ(other.Exec("delete from variety where variety_id = " + std::to_string(id)), 1);
  }
  services.AnswerMessageBox(idOk, "Save Error");
  form->Save();
  ASSERT_FALSE(services.Calls.empty()) << "no save failure shown";
  // The update matches no row, and Save reports this as a failure rather than as a saved variety.
  EXPECT_EQ(services.Calls.back(),
            (TScriptedServices::TCall{
                "MessageBox",
                "Failed to save the variety details: The variety is no longer in the data file",
                "Save Error", 16}));
  EXPECT_TRUE(form->Editing);
  EXPECT_EQ(form->VarietyId, id);
  DeliverPosted();
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(Count("variety"), 1);
  EXPECT_EQ(Variety(kept), "Chantenay/2/3/4/5/0/0");
}

// ---- Cancel and Delete ----

TEST_F(VarietyFrmTest, CancelAsks) {
  struct Case {
    bool newVariety;
    int answer;
    const char* question;
    VarietyLog posted;
  };
  // The question depends on whether the variety is new. "Yes" ends the editing and posts "8017 0
  // 0", and "No" keeps the edits and posts nothing.
  const Case cases[] = {
      {true, idYes, "Are you sure you want to delete this new variety?", {"8017 0 0"}},
      {true, idNo, "Are you sure you want to delete this new variety?", {}},
      {false, idYes, "Are you sure you want to cancel your changes?", {"8017 0 0"}},
      {false, idNo, "Are you sure you want to cancel your changes?", {}},
  };
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question + std::string(c.answer == idYes ? " yes" : " no"));
    LoadClean(c.newVariety ? -1 : id, plant);
    // Editing is set for both kinds, so every case starts from the same state.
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

TEST_F(VarietyFrmTest, DeleteOfANewVariety) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  LoadClean(-1, plant);
  services.AnswerMessageBox(idYes, "Confirm Cancel");
  // For a new variety, Delete asks the cancel question under "Confirm Cancel".
  form->Delete();
  EXPECT_EQ(services.Calls.back().Text, "Are you sure you want to delete this new variety?");
  DeliverPosted();
  EXPECT_EQ(log, (VarietyLog{"8017 0 0"}));
  log.clear();
  services.AnswerMessageBox(idOk, "Invalid Action");
  // Once cancelled, the form holds no variety, so a second Delete only reports that there is
  // nothing to delete and runs no statement.
  form->Delete();
  EXPECT_EQ(
      services.Calls.back(),
      (TScriptedServices::TCall{"MessageBox", "There is nothing to delete", "Invalid Action", 16}));
  EXPECT_TRUE(form->Statements.empty());
}

TEST_F(VarietyFrmTest, DeleteRemovesTheVarietyItsActivitiesAndTheirScheduleRows) {
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);
  const int other = AddVariety(plant, "Chantenay", 0, 1, 0, 1, 0, 0);
  AddActivity(plant, id);
  AddActivity(plant, other);
  LoadClean(id, -1);

  services.AnswerMessageBox(idNo, "Confirm Delete");
  // Answering No runs no statement.
  form->Delete();
  EXPECT_EQ(services.Calls.back(),
            (TScriptedServices::TCall{"MessageBox",
                                      "This will remove any associated activities and "
                                      "schedules.  Are you sure you want to continue?",
                                      "Confirm Delete", 36}));
  EXPECT_TRUE(form->Statements.empty());

  form->Editing = true;
  services.AnswerMessageBox(idYes, "Confirm Delete");
  form->Delete();
  const std::string v = std::to_string(id);
  // The three deletes run in this order, each keyed by the variety id, so the schedule rows go
  // before their activities and the activities before the variety.
  EXPECT_EQ(form->Statements, (VarietyTexts{"delete from schedule where variety_id = " + v,
                                            "delete from activity where variety_id = " + v,
                                            "delete from variety where variety_id = " + v}));
  EXPECT_EQ(Rows("select variety_name from variety", {"variety_name"}), "Chantenay");
  EXPECT_EQ(Count("plant"), 1);
  // The other variety keeps its activity and its two schedule rows, and the plant stays.
  EXPECT_EQ(Count("activity", "variety_id = " + std::to_string(other)), 1);
  EXPECT_EQ(Count("schedule"), 2);
  EXPECT_FALSE(form->Editing);
  DeliverPosted();
  EXPECT_EQ(log, (VarietyLog{"8018 0 0"}));
}

TEST_F(VarietyFrmTest, DeleteStopsAtTheFailingStep) {
  struct Case {
    const char* prefix;
    bool unknown;
    std::string message;
    int schedules, activities, varieties;  // left afterwards
  };
  // The counts show that each step before the failing one took effect and no later step ran. When
  // the activity step fails, for one, the schedule rows are already gone while the activity and
  // the variety stay.
  const Case cases[] = {
      {"delete from schedule", false,
       "Failed to remove the schedule items for this Variety: Forced failure", 2, 1, 1},
      {"delete from schedule", true,
       "An unknown error occurred while removing the schedule items for this Variety", 2, 1, 1},
      {"delete from activity", false,
       "Failed to remove the activities for this Variety: Forced failure", 0, 1, 1},
      {"delete from activity", true,
       "An unknown error occurred while removing the activities for this Variety", 0, 1, 1},
      {"delete from variety", false, "Failed to remove the Variety details: Forced failure", 0, 0,
       1},
      {"delete from variety", true, "An unknown error occurred while removing the Variety details",
       0, 0, 1},
  };
  const int plant = AddPlant("Carrot", 7, 14, 10, 12, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case adds its own variety and activity, and the loop's end empties all three tables, so
    // the counts start from zero again.
    const int id = AddVariety(plant, "Nantes", 0, 1, 0, 1, 0, 0);
    AddActivity(plant, id);
    LoadClean(id, -1);
    form->Editing = true;
    form->FailPrefix = c.prefix;
    form->FailUnknown = c.unknown;
    services.AnswerMessageBox(idYes, "Confirm Delete");
    services.AnswerMessageBox(idOk, "Delete Error");
    form->Delete();
    EXPECT_EQ(services.Calls.back(),
              (TScriptedServices::TCall{"MessageBox", c.message, "Delete Error", 16}));
    // The failing statement is the last one recorded.
    EXPECT_TRUE(form->Statements.back().starts_with(c.prefix)) << "no later step";
    EXPECT_EQ(Count("schedule"), c.schedules);
    EXPECT_EQ(Count("activity"), c.activities);
    EXPECT_EQ(Count("variety"), c.varieties);
    EXPECT_TRUE(form->Editing);
    DeliverPosted();
    EXPECT_TRUE(log.empty());
    for (const char* table : {"schedule", "activity", "variety"})
      Statement().Exec(std::string("delete from ") + table);
  }
  EXPECT_EQ(Count("plant"), 1);
}

// ---- In the main window ----

namespace {

// The main window with the real plant and variety editors in place of the stubs.
class VarietyEditorInMainWindow : public app_test::DetailEditorInMainWindow {
 protected:
  TVarietyFrm* VarietyEditor() {
    // Null when the main window's variety detail form is not a TVarietyFrm.
    return dynamic_cast<TVarietyFrm*>(DetailForm(TDetailFormKind::Variety));
  }
  // Exactly one node in the whole tree must match. After the selection changes, DeliverPosted runs
  // so the events that the change posts are handled before the test goes on.
  void Select(const char* text) {
    const QList<QTreeWidgetItem*> found =
        Main().TreeView1->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << text;
    Main().TreeView1->setCurrentItem(found[0]);
    DeliverPosted();
  }
  // Carrot's varieties in alphabetical order, "*" after the selected one.
  std::string CarrotVarieties() {
    // Only the top-level Carrot node's children are listed. The names are sorted so the tree's own
    // order does not matter, and the "*" is added before sorting.
    const QList<QTreeWidgetItem*> found = Main().TreeView1->findItems("Carrot", Qt::MatchExactly);
    if (found.size() != 1) return "(no Carrot)";
    std::vector<std::string> names;
    for (int i = 0; i < found[0]->childCount(); ++i) {
      const QTreeWidgetItem* node = found[0]->child(i);
      names.push_back(FromQString(node->text(0)) +
                      (node == Main().TreeView1->currentItem() ? "*" : ""));
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
    return text;
  }
};

}  // namespace

// Another variety chosen while the editor holds edits: no question, the edits dropped, the form
// clean with its buttons, and leaving it later asks nothing.
TEST_F(VarietyEditorInMainWindow, ChoosingAnotherVarietyDropsTheEditsAndLeavesItClean) {
  const int carrot = AddPlant("Carrot");
  const int nantes = AddVariety(carrot, "Nantes");
  AddVariety(carrot, "Chantenay");
  TForm1& main = StartMainForm();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  Press(main.PlantsSB);
  main.TreeView1->expandAll();
  // The first round edits an existing variety. The second adds a new variety from the Nantes node
  // and then edits it.
  for (bool newVariety : {false, true}) {
    SCOPED_TRACE(newVariety ? "a new variety" : "an existing variety");
    Select("Nantes");
    if (newVariety) {
      main.AddVarietyActExecute();
      DeliverPosted();
    }
    TVarietyFrm* editor = VarietyEditor();
    ASSERT_NE(editor, nullptr);
    TypeInto(editor->NameE, "Early Nantes");
    EXPECT_TRUE(main.SaveSB->isEnabled());
    // Choosing another node shows Chantenay with no question. The dropped edits also turn off Save
    // and Cancel.
    ClickNode("Chantenay");
    DeliverPosted();
    EXPECT_EQ(editor->NameE->GetWindowText(), "Chantenay");
    EXPECT_FALSE(editor->Editing);
    EXPECT_FALSE(main.SaveSB->isEnabled());
    EXPECT_FALSE(main.CancelSB->isEnabled());
  }
  // Leaving the editor later asks nothing either.
  Press(main.ScheduleSB);
  EXPECT_EQ(main.CurrentDetailForm(), DetailForm(TDetailFormKind::Schedule));
  EXPECT_TRUE(services.CallsOf("MessageBox").empty()) << services.CallsOf("MessageBox")[0].Text;
  // Reads through the main window's query, so it sees what the program wrote to the file.
  data_file::TAppStatement stored(*main.VLMQuery1);
  stored.Open("select variety_name from variety where variety_id = " + std::to_string(nantes));
  EXPECT_EQ(stored.Text("variety_name"), "Nantes") << "the dropped edits were never saved";
  stored.Close();
}

// New Variety on a plant node and on a variety node, saved, renamed, deleted; the tree follows.
TEST_F(VarietyEditorInMainWindow, VarietiesAddedRenamedAndDeleted) {
  const int carrot = AddPlant("Carrot");
  AddVariety(carrot, "Nantes");
  AddPlant("Leek");
  TForm1& main = StartMainForm();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  Press(main.PlantsSB);
  // Carrot starts selected, with its one variety under it.
  EXPECT_EQ(Tree(), "Carrot*(Nantes) Leek");

  // On a plant node, New Variety starts a variety of that plant.
  main.AddVarietyActExecute();  // on the plant node
  DeliverPosted();
  TVarietyFrm* editor = VarietyEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->NameE->palette().color(QPalette::Base),
            QApplication::palette().color(QPalette::Base))
      << "the edits keep the window colour inside the window's green panel";
  EXPECT_EQ(editor->PlantL->text(), "Carrot");
  EXPECT_EQ(editor->GermL->text(), "(Same as Plant: 7-14 days)");
  TypeInto(editor->NameE, "Autumn King");
  Press(main.SaveSB);
  // The saved variety joins the tree and becomes the selected node.
  EXPECT_EQ(CarrotVarieties(), "Autumn King*,Nantes");

  Select("Nantes");
  // On a variety node, New Variety takes that variety's plant.
  main.AddVarietyActExecute();  // on a variety node: a variety of its plant
  DeliverPosted();
  EXPECT_EQ(editor->PlantId, carrot);
  TypeInto(editor->NameE, "Chantenay");
  Press(main.SaveSB);
  EXPECT_EQ(CarrotVarieties(), "Autumn King,Chantenay*,Nantes");

  // Saving again renames the selected node in place.
  TypeInto(editor->NameE, "Chantenay Red");
  Press(main.SaveSB);
  EXPECT_EQ(CarrotVarieties(), "Autumn King,Chantenay Red*,Nantes");

  services.AnswerMessageBox(idYes, "Confirm Delete");
  Press(main.DeleteSB);
  // The search covers the whole string, so neither "Chantenay" nor "Chantenay Red" may remain
  // anywhere in the tree.
  EXPECT_EQ(CarrotVarieties().find("Chantenay"), std::string::npos) << Tree();
}
