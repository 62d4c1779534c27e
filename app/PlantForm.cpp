/*
 * Builds the plant editor's controls in code, loads one plant row into them, writes them back as
 * an insert or an update, and removes a plant with a cascade of deletes. Checks and statements
 * read the up-downs' positions, not the edits' texts, and the coupled changing events keep each
 * minimum at or below its maximum. FPlantId, FNotAnnounced and the base form's Editing flag carry
 * state between Load, Save, Cancel and Delete. A successful save, a confirmed cancel and a
 * completed delete each post a message to the main form. All SQL runs through OpenSQL and ExecSQL
 * on the form's one statement.
 */
#include "app/PlantForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <algorithm>

#include "app/Application.h"
#include "app/Messages.h"
#include "app/NumericEdits.h"
#include "app/Services.h"
#include "app/UpDown.h"
#include "app/datafile/DataFileSettings.h"
#include "controls/CustomEdit.h"
#include "controls/PxMaskEdit.h"
#include "engine/access/VLMQuery.h"
#include "platform/SysUtils.h"

using data_file::SQLInt;
using data_file::SQLText;

namespace {

const char kPlantGone[] = "The plant is no longer in the data file";

}  // namespace

TPlantFrm::TPlantFrm(QWidget* parent) : TSBBaseFrm(parent) {
  SetCaption("Plant Details");
  KeepEditsInWindowColour(this);
  CanNew = true;
  CanDelete = true;
  Editing = false;
  // FStatement is built on *FQuery. Because FQuery is declared first, it is destroyed after
  // FStatement.
  FQuery = std::make_unique<TVLMQuery>(nullptr);
  FQuery->SetName("VLMQuery1");
  FQuery->SetDatabaseName(data_file::kDatabaseName);
  FStatement = std::make_unique<data_file::TAppStatement>(*FQuery);

  MakeEditorLabel(this, "Name:", 16, 16);
  NameE = new TCustomEdit(this);
  NameE->setObjectName("NameE");
  NameE->setMaxLength(100);
  NameE->setGeometry(96, 16, 260, kEditHeight);

  VarietyL = MakeEditorLabel(this, "Variety:", 16, 46);
  VarietyL->setObjectName("VarietyL");
  VarietyE = new TCustomEdit(this);
  VarietyE->setObjectName("VarietyE");
  VarietyE->setMaxLength(50);
  VarietyE->setGeometry(96, 46, 190, kEditHeight);
  OptionalL = MakeEditorLabel(this, "(optional)", 294, 46);
  OptionalL->setObjectName("OptionalL");
  // This is read after KeepEditsInWindowColour has set the form's Base colour, so it is the colour
  // SetVarietyUsable restores.
  FWindowColour = VarietyE->palette().color(QPalette::Base);

  MakeEditorLabel(this, "Germination", 16, 86);
  GermMinE = MakeNumericEdit(this, "GermMin", 96, 86, 1, 60, GermMinUD);
  MakeEditorLabel(this, "to", 154, 86);
  GermMaxE = MakeNumericEdit(this, "GermMax", 174, 86, 1, 60, GermMaxUD);
  MakeEditorLabel(this, "days", 232, 86);

  MakeEditorLabel(this, "Harvest", 16, 116);
  MatureMinE = MakeNumericEdit(this, "MatureMin", 96, 116, 1, 52, MatureMinUD);
  MakeEditorLabel(this, "to", 154, 116);
  MatureMaxE = MakeNumericEdit(this, "MatureMax", 174, 116, 1, 52, MatureMaxUD);
  MakeEditorLabel(this, "weeks", 232, 116);

  ThinCB = new QCheckBox("Thin", this);
  ThinCB->setObjectName("ThinCB");
  ThinCB->setGeometry(16, 156, 90, kEditHeight);
  ThinL = MakeEditorLabel(this, "after", 110, 156);
  ThinL->setObjectName("ThinL");
  ThinP = new QWidget(this);
  ThinP->setObjectName("ThinP");
  ThinP->setGeometry(146, 156, 110, kEditHeight);
  // The weeks edit and its up-down sit on the panel because the up-down is looked up among the
  // edit's parent's children. Hiding the panel hides both, with the "weeks" label.
  ThinWksE = MakeNumericEdit(ThinP, "ThinWks", 0, 0, 1, 10, ThinWksUD);
  MakeEditorLabel(ThinP, "weeks", kNumericEditWidth + 8, 0);

  TransplantCB = new QCheckBox("Transplant", this);
  TransplantCB->setObjectName("TransplantCB");
  TransplantCB->setGeometry(16, 186, 90, kEditHeight);
  TransplantL = MakeEditorLabel(this, "after", 110, 186);
  TransplantL->setObjectName("TransplantL");
  TransplantP = new QWidget(this);
  TransplantP->setObjectName("TransplantP");
  TransplantP->setGeometry(146, 186, 110, kEditHeight);
  TransplantWksE = MakeNumericEdit(TransplantP, "TransplantWks", 0, 0, 1, 10, TransplantWksUD);
  MakeEditorLabel(TransplantP, "weeks", kNumericEditWidth + 8, 0);
  for (QWidget* hidden :
       {static_cast<QWidget*>(ThinL), ThinP, static_cast<QWidget*>(TransplantL), TransplantP})
    hidden->hide();

  // Events.
  NameE->OnChange = [this](TObject* sender) { SetEditing(sender); };
  VarietyE->OnChange = [this](TObject* sender) { SetEditing(sender); };
  // These edits reach their up-downs on every keystroke, so typing a minimum above its maximum
  // raises the maximum at once.
  for (TPxMaskEdit* edit : {GermMinE, MatureMinE, ThinWksE, TransplantWksE})
    edit->OnChange = [this](TObject* sender) { ValidateUDControl(sender); };
  for (TPxMaskEdit* edit : {GermMaxE, MatureMaxE}) {
    // A typed maximum counts as an edit at once (the tool bar's Save is offered); it reaches its
    // up-down when the edit is left, or at Save.
    edit->OnChange = [this](TObject* sender) { SetEditing(sender); };
    edit->OnExit = [this](TObject* sender) { ValidateUDControl(sender); };
  }
  OnCheckBoxClick(ThinCB, [this](QObject* sender) { ThinCBClick(sender); });
  OnCheckBoxClick(TransplantCB, [this](QObject* sender) { TransplantCBClick(sender); });
  // Binds each up-down's ChangingEx to a member handler through a pointer to member. Using the
  // form as context drops the connection when the form is destroyed.
  const auto changing = [this](TUpDown* upDown, void (TPlantFrm::*handler)(int)) {
    connect(upDown, &TUpDown::ChangingEx, this,
            [this, handler](int v) { RunGuarded([this, handler, v] { (this->*handler)(v); }); });
  };
  changing(GermMinUD, &TPlantFrm::GermMinUDChangingEx);
  changing(GermMaxUD, &TPlantFrm::GermMaxUDChangingEx);
  changing(MatureMinUD, &TPlantFrm::MatureMinUDChangingEx);
  changing(MatureMaxUD, &TPlantFrm::MatureMaxUDChangingEx);
  resize(383, 240);
}

TPlantFrm::~TPlantFrm() = default;

void TPlantFrm::OpenSQL(const std::string& text) {
  FStatement->Open(text);
}

int32_t TPlantFrm::ExecSQL(const std::string& text) {
  return FStatement->Exec(text);
}

// ---- Load ----

void TPlantFrm::ClearControls(bool newPlant) {
  NameE->SetWindowText(newPlant ? "New Plant" : "");
  VarietyE->SetWindowText("");
  SetVarietyUsable(newPlant);
  // Minimums before maximums: lowering a maximum to 1 then moves no minimum.
  for (TUpDown* upDown :
       {GermMinUD, GermMaxUD, MatureMinUD, MatureMaxUD, ThinWksUD, TransplantWksUD})
    upDown->SetPosition(1);
  // setChecked emits toggled only on a real change, so a box that is already clear runs no click
  // handler.
  ThinCB->setChecked(false);
  TransplantCB->setChecked(false);
}

void TPlantFrm::SetVarietyUsable(bool usable) {
  VarietyE->setEnabled(usable);
  VarietyL->setEnabled(usable);
  OptionalL->setEnabled(usable);
  QPalette colours = VarietyE->palette();
  colours.setColor(QPalette::Base, usable ? FWindowColour : QColor::fromRgb(kSilver));
  VarietyE->setPalette(colours);
}

void TPlantFrm::Load(int id, int /*parentId*/) {
  FPlantId = id;
  FNotAnnounced = false;
  // The edits go with the content they were made on: the loaded plant starts clean.
  Editing = false;
  // The catch below swallows every failure, so focus, the Loading reset and the new-plant editing
  // mark always run.
  Loading = true;
  try {
    if (id != -1) {
      ClearControls(false);
      OpenSQL(
          "select plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
          "wks_mature_end, wks_thin, wks_transplant from plant where plant_id = " +
          SQLInt(id));
      data_file::TAppStatement& row = Statement();
      // With no row, the controls stay cleared and FPlantId stays id. A later Save then takes the
      // update path and fails with kPlantGone.
      if (!row.Eof()) {
        NameE->SetWindowText(row.Text("plant_name"));
        // The minimum is set first, while FSyncing is false. Stored 10 and 14 raise the maximum
        // from 1 to 10, then set it to 14. Stored 10 and 5 raise it to 10, then setting 5 lowers
        // the minimum to 5.
        GermMinUD->SetPosition(row.Int("dys_germination_start"));
        GermMaxUD->SetPosition(row.Int("dys_germination_end"));
        const int thin = row.Int("wks_thin");
        // Checking a box runs its click handler, which unchecks the other box. A row with both
        // weeks stored therefore loads with only Transplant checked, because that line runs
        // second.
        ThinCB->setChecked(thin > 0);
        // A stored 0 or less leaves the box clear with position 1. Above kLatestThinWeek the week
        // is capped, so 8 shows as 6.
        ThinWksUD->SetPosition(thin > 0 ? std::min(thin, kLatestThinWeek) : 1);
        const int transplant = row.Int("wks_transplant");
        TransplantCB->setChecked(transplant > 0);
        TransplantWksUD->SetPosition(transplant > 0 ? std::min(transplant, kLatestThinWeek) : 1);
        MatureMinUD->SetPosition(row.Int("wks_mature_start"));
        MatureMaxUD->SetPosition(row.Int("wks_mature_end"));
      }
      row.Close();
    } else {
      ClearControls(true);
    }
  } catch (...) {
    Statement().Close();
    Services().MessageBox("Failed to retrieve the Plant details", "Application Error",
                          kStyleErrorOk);
  }
  NameE->setFocus();
  NameE->selectAll();
  Loading = false;
  if (id == -1) SetEditing(this);
}

void TPlantFrm::New() {
  TSBBaseFrm::New();
}

// ---- Events ----

void TPlantFrm::ShowWeeksOf(QCheckBox* box, QLabel* label, QWidget* panel) {
  label->setVisible(box->isChecked());
  panel->setVisible(box->isChecked());
}

void TPlantFrm::ThinCBClick(QObject* sender) {
  ShowWeeksOf(ThinCB, ThinL, ThinP);
  // Unchecking TransplantCB runs TransplantCBClick inside this call. That handler finds its box
  // clear, so it leaves ThinCB alone and the two handlers never loop.
  if (ThinCB->isChecked()) TransplantCB->setChecked(false);
  SetEditing(sender);
}

void TPlantFrm::TransplantCBClick(QObject* sender) {
  ShowWeeksOf(TransplantCB, TransplantL, TransplantP);
  if (TransplantCB->isChecked()) ThinCB->setChecked(false);
  SetEditing(sender);
}

void TPlantFrm::ValidateUDControl(QObject* sender) {
  ::ValidateUDControl(*this, sender);
}

void TPlantFrm::GermMinUDChangingEx(int newValue) {
  // The raised maximum's own event sees the old minimum and moves nothing back. Save sets
  // FSyncing, so a typed minimum of 5 and maximum of 3 reach the check instead of moving the
  // maximum.
  if (!FSyncing && GermMaxUD->Position() < newValue) GermMaxUD->SetPosition(newValue);
}

void TPlantFrm::GermMaxUDChangingEx(int newValue) {
  if (!FSyncing && GermMinUD->Position() > newValue) GermMinUD->SetPosition(newValue);
}

void TPlantFrm::MatureMinUDChangingEx(int newValue) {
  if (!FSyncing && MatureMaxUD->Position() < newValue) MatureMaxUD->SetPosition(newValue);
}

void TPlantFrm::MatureMaxUDChangingEx(int newValue) {
  if (!FSyncing && MatureMinUD->Position() > newValue) MatureMinUD->SetPosition(newValue);
}

// ---- Save ----

bool TPlantFrm::CheckControls() {
  const bool thin = ThinCB->isChecked();
  const bool transplant = TransplantCB->isChecked();
  // A week is valid from 1 to kLatestThinWeek, although the weeks up-downs accept up to 10.
  const auto outside = [](int week) { return week < 1 || week > kLatestThinWeek; };
  return PassEditorChecks({
      {TrimBlanks(NameE->GetWindowText()).empty(), NameE, "You must enter the plant name"},
      {GermMinUD->Position() > GermMaxUD->Position(), GermMaxUD,
       "The minimum germination days cannot be greater than the maximum germination days"},
      {thin && transplant, TransplantCB, "You cannot choose both Thin and Transplant"},
      {thin && outside(ThinWksUD->Position()), ThinWksE,
       "The week for thinning must be from 1 to 6"},
      {transplant && outside(TransplantWksUD->Position()), TransplantWksE,
       "The week for transplanting must be from 1 to 6"},
      {MatureMinUD->Position() > MatureMaxUD->Position(), MatureMaxUD,
       "The minimum maturity weeks cannot be greater than the maximum maturity weeks"},
      {thin && ThinWksUD->Position() >= MatureMinUD->Position(), MatureMinE,
       "The week to start harvesting must be after thinning"},
      {transplant && TransplantWksUD->Position() >= MatureMinUD->Position(), MatureMinE,
       "The week to start harvesting must be after transplanting"},
  });
}

void TPlantFrm::Save() {
  // The up-downs clamp what arrives, so an edit reading 99 in a 1 to 60 range is checked and saved
  // as 60.
  BringEditsIntoUpDowns({GermMinE, GermMaxE, MatureMinE, MatureMaxE, ThinWksE, TransplantWksE},
                        FSyncing);
  if (!CheckControls()) return;
  const std::string name = TrimBlanks(NameE->GetWindowText());
  Statement().Close();
  try {
    if (FPlantId < 0) {
      InsertPlant(name);
    } else {
      UpdatePlant(name);
    }
  } catch (const Exception& e) {
    ShowSaveError("Failed to save the plant details: " + e.Message());
  } catch (...) {
    ShowSaveError("Unknown error while saving plant details");
  }
}

namespace {

std::string PlantFigures(const TPlantFrm& f) {
  // The order must match the insert's column list. An unchecked box writes 0 whatever its up-down
  // holds.
  return SQLInt(f.GermMinUD->Position()) + ", " + SQLInt(f.GermMaxUD->Position()) + ", " +
         SQLInt(f.MatureMinUD->Position()) + ", " + SQLInt(f.MatureMaxUD->Position()) + ", " +
         SQLInt(f.ThinCB->isChecked() ? f.ThinWksUD->Position() : 0) + ", " +
         SQLInt(f.TransplantCB->isChecked() ? f.TransplantWksUD->Position() : 0);
}

}  // namespace

void TPlantFrm::InsertPlant(const std::string& name) {
  // One text inserts the row and selects the new id through lastautoinc, so the id is read from
  // the open result.
  OpenSQL(
      "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
      "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(" +
      SQLText(name) + ", " + PlantFigures(*this) +
      ");\nselect lastautoinc(plant, plant_id) plant_id from plant");
  // FPlantId holds the new id before the variety insert. If that insert raises, FNotAnnounced and
  // Editing stay true, and the next Save goes to UpdatePlant, which finishes the variety and the
  // message.
  FPlantId = Statement().Int("plant_id");
  Statement().Close();
  FNotAnnounced = true;
  const int varietyId = InsertFirstVariety();
  FNotAnnounced = false;
  Editing = false;
  SetVarietyUsable(false);
  PostMessageToMainForm(WM_SB_PLANT_NEW, FPlantId, varietyId);
}

void TPlantFrm::UpdatePlant(const std::string& name) {
  const int32_t changed = ExecSQL(
      "update plant set plant_name=" + SQLText(name) + ", dys_germination_start=" +
      SQLInt(GermMinUD->Position()) + ", dys_germination_end=" + SQLInt(GermMaxUD->Position()) +
      ", wks_mature_start=" + SQLInt(MatureMinUD->Position()) +
      ", wks_mature_end=" + SQLInt(MatureMaxUD->Position()) +
      ", wks_thin=" + SQLInt(ThinCB->isChecked() ? ThinWksUD->Position() : 0) +
      ", wks_transplant=" + SQLInt(TransplantCB->isChecked() ? TransplantWksUD->Position() : 0) +
      " where plant_id=" + SQLInt(FPlantId));
  // Another program may have deleted the plant since it was loaded: nothing was written.
  if (changed == 0) throw Exception(kPlantGone);
  if (FNotAnnounced) {
    // The plant went in by an earlier Save whose variety failed: the tree has neither node yet.
    const int varietyId = InsertFirstVariety();
    FNotAnnounced = false;
    Editing = false;
    SetVarietyUsable(false);
    PostMessageToMainForm(WM_SB_PLANT_NEW, FPlantId, varietyId);
    return;
  }
  Editing = false;
  PostMessageToMainForm(WM_SB_PLANT_UPDATED, FPlantId, 0);
}

int TPlantFrm::InsertFirstVariety() {
  const std::string variety = TrimBlanks(VarietyE->GetWindowText());
  if (variety.empty()) return 0;
  OpenSQL(
      "insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
      "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(" +
      SQLInt(FPlantId) + ", " + SQLText(variety) + ", 0, 0, 0, 0" +
      (ThinCB->isChecked() ? ", -1" : ", 0") + (TransplantCB->isChecked() ? ", -1" : ", 0") +
      ", '');\nselect lastautoinc(variety, variety_id) variety_id from variety");
  const int varietyId = Statement().Int("variety_id");
  Statement().Close();
  return varietyId;
}

void TPlantFrm::ShowSaveError(const std::string& text) {
  Statement().Close();
  Services().MessageBox(text, "Save Error", kStyleErrorOk);
}

// ---- Cancel and Delete ----

void TPlantFrm::Cancel() {
  // FPlantId is below 0 only before the plant's insert. A plant whose variety insert failed
  // already has an id, so it gets the question about changes.
  const char* question = FPlantId < 0 ? "Are you sure you want to delete this new plant?"
                                      : "Are you sure you want to cancel your changes?";
  if (Services().MessageBox(question, "Confirm Cancel", kStyleQuestionYesNo) != idYes) return;
  Editing = false;
  PostMessageToMainForm(WM_SB_PLANT_CANCELLED, 0, 0);
}

void TPlantFrm::Delete() {
  if (!ConfirmEditorDelete(FPlantId >= 0, Editing, [this] { Cancel(); })) return;
  const std::string p = SQLInt(FPlantId);
  // With p as "7", this reads " or variety_id in (select variety_id from variety where plant_id =
  // 7)", so rows tied to the plant's varieties go as well.
  const std::string ofVarieties =
      " or variety_id in (select variety_id from variety where "
      "plant_id = " +
      p + ")";
  // Schedules and activities go before varieties because their clause reads the variety table. The
  // plant row goes last.
  const bool deleted = RunDeleteSteps(
      {
          {"delete from schedule where plant_id = " + p + ofVarieties,
           "Failed to remove the schedule items for this Plant: ",
           "An unknown error occurred while removing the schedule items for this Plant"},
          {"delete from activity where plant_id = " + p + ofVarieties,
           "Failed to remove the activities for this Plant: ",
           "An unknown error occurred while removing the activities for this Plant"},
          {"delete from variety where plant_id = " + p,
           "Failed to remove the varieties for this Plant: ",
           "An unknown error occurred while removing the varieties for this Plant"},
          {"delete from plant where plant_id = " + p, "Failed to remove the Plant details: ",
           "An unknown error occurred while removing the Plant details"},
      },
      [this](const std::string& text) { return ExecSQL(text); }, Statement());
  // Steps that ran before a failed one stay done, because nothing here undoes them.
  if (!deleted) return;
  Editing = false;
  // A plant the tree never heard of has no node to remove: the selected node's form is reloaded.
  PostMessageToMainForm(FNotAnnounced ? WM_SB_PLANT_CANCELLED : WM_SB_PLANT_DELETED, 0, 0);
  // The flag is cleared only after posting, because it chose the message above.
  FNotAnnounced = false;
}
