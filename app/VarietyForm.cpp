/*
 * Detail form for one variety of a plant. The constructor builds the controls and wires edits,
 * check boxes, combos and up-downs to handlers. Load fills the controls from the variety row, or
 * with defaults for a new one (id -1), and LoadPlantFigures then shows the parent plant's own
 * figures as "Same as Plant" texts. The up-down ChangingEx handlers keep each minimum no greater
 * than its maximum and switch between range panels and plant labels. Save pulls typed text into
 * the up-downs, checks it, then updates or inserts the row and posts a message to the main form.
 * VarietyId, PlantId, Editing and one statement over FQuery are shared by all these steps.
 */
#include "app/VarietyForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <algorithm>

#include "app/Application.h"
#include "app/Messages.h"
#include "app/NumericEdits.h"
#include "app/QtText.h"
#include "app/Services.h"
#include "app/UpDown.h"
#include "app/datafile/DataFileSettings.h"
#include "controls/CustomEdit.h"
#include "controls/IncCombo.h"
#include "controls/PxMaskEdit.h"
#include "engine/access/VLMQuery.h"
#include "platform/SysUtils.h"

using data_file::SQLInt;
using data_file::SQLText;

namespace {

// The item text for the thin and transplant combos; the bracketed form below is the label text
// shown in place of a germination or harvest range.
constexpr char kVarietySameAsPlant[] = "Same as Plant";
constexpr char kVarietySameAsPlantFigures[] = "(Same as Plant)";

// "s day(s)" or "s-e days" for the plant's figures, with "day" or "week".
std::string VarietyFigureSpan(int start, int end, const char* unit) {
  // For example (3, 3, "day") gives "3 days", (1, 1, "day") gives "1 day", and (3, 7, "week")
  // gives "3-7 weeks"; a range is always plural.
  if (start == end) return std::to_string(start) + " " + unit + (start == 1 ? "" : "s");
  return std::to_string(start) + "-" + std::to_string(end) + " " + unit + "s";
}

std::string VarietyPlantWeeksText(int weeks) {
  // A stored 0 gives "Same as Plant: N/A", and 2 gives "Same as Plant: 2 weeks".
  if (weeks == 0) return std::string(kVarietySameAsPlant) + ": N/A";
  return std::string(kVarietySameAsPlant) + ": " + std::to_string(weeks) + " week" +
         (weeks == 1 ? "" : "s");
}

// A thin or transplant list combo: the plant's text, then "After".
TIncCombo* MakeVarietyWeeksCombo(QWidget* parent, const char* name, int x, int y) {
  auto* combo = new TIncCombo(parent);
  combo->setObjectName(name);
  combo->setGeometry(x, y, 150, kEditHeight);
  combo->Items().Add(kVarietySameAsPlant);
  combo->Items().Add("After");
  combo->SetItemIndex(TVarietyFrm::kSameAsPlantItem);
  // The combo stays hidden until its check box is ticked (ShowState, BoxClick).
  combo->hide();
  return combo;
}

QWidget* MakeVarietyPanel(QWidget* parent, const char* name, int x, int y, int width) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  panel->setGeometry(x, y, width, kEditHeight);
  return panel;
}

// The memo's text as the class library keeps it (lines ended by CR LF) and back.
std::string VarietyMemoText(const QString& plain) {
  std::string text;
  for (char c : FromQString(plain)) {
    // "a\nb" becomes "a\r\nb"; every LF gets a CR in front of it.
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

QString VarietyPlainText(const std::string& memo) {
  std::string text;
  for (size_t i = 0; i < memo.size(); ++i) {
    // A CR is dropped only when an LF follows it: "a\r\nb" gives "a\nb", while a lone CR is kept.
    if (memo[i] == '\r' && i + 1 < memo.size() && memo[i + 1] == '\n') continue;
    text += memo[i];
  }
  return ToQString(text);
}

}  // namespace

TVarietyFrm::TVarietyFrm(QWidget* parent) : TSBBaseFrm(parent) {
  SetCaption("Variety Details");
  KeepEditsInWindowColour(this);
  CanNew = true;
  CanDelete = true;
  Editing = false;
  FQuery = std::make_unique<TVLMQuery>(nullptr);
  FQuery->SetName("VLMQuery1");
  FQuery->SetDatabaseName(data_file::kDatabaseName);
  // The statement wraps the query it is given, so the query must exist before it.
  FStatement = std::make_unique<data_file::TAppStatement>(*FQuery);

  MakeEditorLabel(this, "Plant:", 16, 16);
  PlantL = MakeEditorLabel(this, "", 96, 16);
  PlantL->setObjectName("PlantL");
  QFont bold = PlantL->font();
  bold.setBold(true);
  PlantL->setFont(bold);
  PlantL->resize(270, PlantL->sizeHint().height());

  MakeEditorLabel(this, "Name:", 16, 44);
  NameE = new TCustomEdit(this);
  NameE->setObjectName("NameE");
  NameE->setMaxLength(50);
  NameE->setGeometry(96, 44, 270, kEditHeight);

  MakeEditorLabel(this, "Germination", 16, 80);
  GermMinE = MakeNumericEdit(this, "GermMin", 96, 80, 0, 60, GermMinUD);
  GermP = MakeVarietyPanel(this, "GermP", 150, 80, 150);
  MakeEditorLabel(GermP, "to", 4, 0);
  GermMaxE = MakeNumericEdit(GermP, "GermMax", 24, 0, 1, 60, GermMaxUD);
  MakeEditorLabel(GermP, "days", 82, 0);
  // The label sits on the same row as GermP and takes its place: exactly one of the two is shown,
  // depending on whether the minimum is 0.
  GermL = MakeEditorLabel(this, kVarietySameAsPlantFigures, 154, 80);
  GermL->setObjectName("GermL");
  GermL->resize(220, kEditHeight - 3);

  ThinCB = new QCheckBox("Thin", this);
  ThinCB->setObjectName("ThinCB");
  ThinCB->setGeometry(16, 116, 90, kEditHeight);
  ThinIC = MakeVarietyWeeksCombo(this, "ThinIC", 106, 116);
  ThinP = MakeVarietyPanel(this, "ThinP", 262, 116, 110);
  ThinWksE = MakeNumericEdit(ThinP, "ThinWks", 0, 0, 1, 10, ThinWksUD);
  MakeEditorLabel(ThinP, "weeks", kNumericEditWidth + 6, 0);

  TransplantCB = new QCheckBox("Transplant", this);
  TransplantCB->setObjectName("TransplantCB");
  TransplantCB->setGeometry(16, 146, 90, kEditHeight);
  TransplantIC = MakeVarietyWeeksCombo(this, "TransplantIC", 106, 146);
  TransplantP = MakeVarietyPanel(this, "TransplantP", 262, 146, 110);
  TransplantWksE = MakeNumericEdit(TransplantP, "TransplantWks", 0, 0, 1, 10, TransplantWksUD);
  MakeEditorLabel(TransplantP, "weeks", kNumericEditWidth + 6, 0);

  MakeEditorLabel(this, "Harvest", 16, 182);
  MatureMinE = MakeNumericEdit(this, "MatureMin", 96, 182, 0, 52, MatureMinUD);
  MatureP = MakeVarietyPanel(this, "MatureP", 150, 182, 150);
  MakeEditorLabel(MatureP, "to", 4, 0);
  MatureMaxE = MakeNumericEdit(MatureP, "MatureMax", 24, 0, 1, 52, MatureMaxUD);
  MakeEditorLabel(MatureP, "weeks", 82, 0);
  MatureL = MakeEditorLabel(this, kVarietySameAsPlantFigures, 154, 182);
  MatureL->setObjectName("MatureL");
  MatureL->resize(220, kEditHeight - 3);

  MakeEditorLabel(this, "Notes:", 16, 218);
  NotesM = new QPlainTextEdit(this);
  NotesM->setObjectName("NotesM");
  NotesM->setGeometry(96, 218, 270, 168);
  // These start hidden; ShowState, called from Load, sets the real visibility.
  for (QWidget* hidden :
       {static_cast<QWidget*>(GermL), ThinP, TransplantP, static_cast<QWidget*>(MatureL)})
    hidden->hide();

  // Events.
  NameE->OnChange = [this](TObject* sender) { SetEditing(sender); };
  connect(NotesM, &QPlainTextEdit::textChanged, this,
          [this] { RunGuarded([this] { SetEditing(NotesM); }); });
  // A minimum or week figure goes into its up-down at every keystroke. Typing "5" into the
  // germination minimum sets its up-down to 5, whose handler can raise the maximum at once.
  for (TPxMaskEdit* edit : {GermMinE, MatureMinE, ThinWksE, TransplantWksE})
    edit->OnChange = [this](TObject* sender) { ValidateUDControl(sender); };
  for (TPxMaskEdit* edit : {GermMaxE, MatureMaxE}) {
    // A typed maximum counts as an edit at once; it reaches its up-down when the edit is left,
    // or at Save.
    edit->OnChange = [this](TObject* sender) { SetEditing(sender); };
    // Pushing a maximum at every keystroke would pass through its first digit. Typing "12" with a
    // minimum of 5 would set the maximum to 1 first, and its handler would drag the minimum down
    // to 1.
    edit->OnExit = [this](TObject* sender) { ValidateUDControl(sender); };
  }
  OnCheckBoxClick(ThinCB, [this](QObject* sender) { ThinCBClick(sender); });
  OnCheckBoxClick(TransplantCB, [this](QObject* sender) { TransplantCBClick(sender); });
  ThinIC->OnChange = [this](TObject* sender) { ThinICChange(sender); };
  TransplantIC->OnChange = [this](TObject* sender) { TransplantICChange(sender); };
  // Binds an up-down's ChangingEx to a member handler, and runs the handler inside RunGuarded.
  const auto changing = [this](TUpDown* upDown, void (TVarietyFrm::*handler)(int)) {
    connect(upDown, &TUpDown::ChangingEx, this,
            [this, handler](int v) { RunGuarded([this, handler, v] { (this->*handler)(v); }); });
  };
  changing(GermMinUD, &TVarietyFrm::GermMinUDChangingEx);
  changing(GermMaxUD, &TVarietyFrm::GermMaxUDChangingEx);
  changing(MatureMinUD, &TVarietyFrm::MatureMinUDChangingEx);
  changing(MatureMaxUD, &TVarietyFrm::MatureMaxUDChangingEx);
  resize(383, 402);
}

TVarietyFrm::~TVarietyFrm() = default;

void TVarietyFrm::OpenSQL(const std::string& text) {
  FStatement->Open(text);
}

int32_t TVarietyFrm::ExecSQL(const std::string& text) {
  return FStatement->Exec(text);
}

// ---- Load ----

void TVarietyFrm::ClearControls() {
  NameE->SetWindowText("");
  // Minimums before maximums: lowering a maximum to 1 then moves no minimum.
  for (TUpDown* upDown :
       {GermMinUD, GermMaxUD, MatureMinUD, MatureMaxUD, ThinWksUD, TransplantWksUD})
    upDown->SetPosition(1);
  ThinCB->setChecked(false);
  TransplantCB->setChecked(false);
  ThinIC->SetItemIndex(kSameAsPlantItem);
  TransplantIC->SetItemIndex(kSameAsPlantItem);
  NotesM->clear();
}

void TVarietyFrm::LoadVariety(int id) {
  try {
    // Closing first ensures the statement is not still open from an earlier query when the new
    // select opens it.
    Statement().Close();
    OpenSQL(
        "select plant_id, variety_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes from variety where "
        "variety_id = " +
        SQLInt(id));
    data_file::TAppStatement& row = Statement();
    // When there is no row, the controls keep ClearControls' values and PlantId keeps the parent
    // id given to Load.
    if (!row.Eof()) {
      // The stored plant replaces the given one, so LoadPlantFigures reads the plant this variety
      // belongs to.
      PlantId = row.Int("plant_id");
      NameE->SetWindowText(row.Text("variety_name"));
      // The minimum is set before the maximum. With stored figures 5 to 10, a minimum of 5 can
      // first raise the maximum from 1 to 5 through GermMinUDChangingEx, and the maximum then
      // takes 10.
      GermMinUD->SetPosition(row.Int("dys_germination_start"));
      GermMaxUD->SetPosition(row.Int("dys_germination_end"));
      const auto weeks = [](int stored, QCheckBox* box, TIncCombo* combo, TUpDown* upDown) {
        // A stored week of 0 means the box is unticked, a negative one means same as plant, and a
        // positive one means After that many weeks, capped at kLatestThinWeek; StoredWeeks writes
        // the same codes.
        box->setChecked(stored != 0);
        if (stored > 0) {
          combo->SetItemIndex(kAfterItem);
          upDown->SetPosition(std::min(stored, kLatestThinWeek));
        } else {
          // A stored 0 leaves the combo on the same-as-plant item that ClearControls chose.
          if (stored < 0) combo->SetItemIndex(kSameAsPlantItem);
          upDown->SetPosition(1);
        }
      };
      weeks(row.Int("wks_thin"), ThinCB, ThinIC, ThinWksUD);
      weeks(row.Int("wks_transplant"), TransplantCB, TransplantIC, TransplantWksUD);
      MatureMinUD->SetPosition(row.Int("wks_mature_start"));
      MatureMaxUD->SetPosition(row.Int("wks_mature_end"));
      // A null note leaves the memo empty; stored CR LF line ends become plain LFs.
      NotesM->setPlainText(row.IsNull("notes") ? QString() : VarietyPlainText(row.Text("notes")));
    }
    row.Close();
  } catch (...) {
    Statement().Close();
    Services().MessageBox("Unable to retrieve the Variety details", "Application Error",
                          kStyleErrorOk);
  }
}

void TVarietyFrm::LoadPlantFigures() {
  // The selections to come back to (a new item text may not match the text shown before it).
  const int thinIndex = ThinIC->ItemIndex();
  const int transplantIndex = TransplantIC->ItemIndex();
  // The plant-free texts are set first, so a missing plant row or a failed query leaves "(Same as
  // Plant)" and "Same as Plant" showing.
  GermL->setText(kVarietySameAsPlantFigures);
  MatureL->setText(kVarietySameAsPlantFigures);
  ThinIC->Items().SetStrings(kSameAsPlantItem, kVarietySameAsPlant);
  TransplantIC->Items().SetStrings(kSameAsPlantItem, kVarietySameAsPlant);
  std::string plantName;
  try {
    Statement().Close();
    OpenSQL(
        "select plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
        "wks_mature_end, wks_thin, wks_transplant from plant where plant_id = " +
        SQLInt(PlantId));
    data_file::TAppStatement& row = Statement();
    if (!row.Eof()) {
      // With no plant row the name stays empty, and PlantL ends up blank.
      plantName = row.Text("plant_name");
      GermL->setText(ToQString("(Same as Plant: " +
                               VarietyFigureSpan(row.Int("dys_germination_start"),
                                                 row.Int("dys_germination_end"), "day") +
                               ")"));
      MatureL->setText(ToQString(
          "(Same as Plant: " +
          VarietyFigureSpan(row.Int("wks_mature_start"), row.Int("wks_mature_end"), "week") + ")"));
      ThinIC->Items().SetStrings(kSameAsPlantItem, VarietyPlantWeeksText(row.Int("wks_thin")));
      TransplantIC->Items().SetStrings(kSameAsPlantItem,
                                       VarietyPlantWeeksText(row.Int("wks_transplant")));
    }
    row.Close();
  } catch (...) {
    Statement().Close();
  }
  // The shown text follows the new first item.
  ThinIC->SetItemIndex(-1);
  ThinIC->SetItemIndex(thinIndex);
  TransplantIC->SetItemIndex(-1);
  TransplantIC->SetItemIndex(transplantIndex);
  PlantL->setText(ToQString(plantName));
}

void TVarietyFrm::Load(int id, int parentId) {
  VarietyId = id;
  PlantId = parentId;
  // The edits go with the content they were made on: the loaded variety starts clean.
  Editing = false;
  // Editing is cleared and Loading is set while the fill fires the controls' change events.
  Loading = true;
  if (id == -1) {
    NameE->SetWindowText("New Variety");
    // A new variety starts with germination and harvest minimums of 0, so the plant's figures show
    // instead of a range.
    GermMinUD->SetPosition(0);
    GermMaxUD->SetPosition(1);
    ThinCB->setChecked(false);
    TransplantCB->setChecked(false);
    ThinIC->SetItemIndex(kSameAsPlantItem);
    TransplantIC->SetItemIndex(kSameAsPlantItem);
    ThinWksUD->SetPosition(1);
    TransplantWksUD->SetPosition(1);
    MatureMinUD->SetPosition(0);
    MatureMaxUD->SetPosition(1);
    NotesM->clear();
  } else {
    ClearControls();
    LoadVariety(id);
  }
  LoadPlantFigures();
  ShowState();
  NameE->setFocus();
  NameE->selectAll();
  Loading = false;
  // A new variety is marked as editing only after Loading is cleared, so it counts as unsaved from
  // the start.
  if (VarietyId < 0) SetEditing(this);
}

void TVarietyFrm::New() {
  // Loads the defaults for a new variety under the current plant.
  Load(-1, PlantId);
}

// ---- Events ----

void TVarietyFrm::ShowState() {
  // A minimum of 0 means the plant's figures apply: the range panel hides and the plant label
  // shows.
  GermP->setVisible(GermMinUD->Position() != 0);
  GermL->setVisible(GermMinUD->Position() == 0);
  MatureP->setVisible(MatureMinUD->Position() != 0);
  MatureL->setVisible(MatureMinUD->Position() == 0);
  ThinIC->setVisible(ThinCB->isChecked());
  // The weeks panel shows only when the box is ticked and After is chosen.
  ThinP->setVisible(ThinCB->isChecked() && ThinIC->ItemIndex() == kAfterItem);
  TransplantIC->setVisible(TransplantCB->isChecked());
  TransplantP->setVisible(TransplantCB->isChecked() && TransplantIC->ItemIndex() == kAfterItem);
}

void TVarietyFrm::BoxClick(QCheckBox* box, TIncCombo* combo, QWidget* panel, QCheckBox* other,
                           QObject* sender) {
  combo->setVisible(box->isChecked());
  panel->setVisible(box->isChecked() && combo->ItemIndex() == kAfterItem);
  // Thin and Transplant exclude each other: ticking one unticks the other, while unticking one
  // leaves the other alone.
  if (box->isChecked()) other->setChecked(false);
  SetEditing(sender);
}

void TVarietyFrm::ThinCBClick(QObject* sender) {
  BoxClick(ThinCB, ThinIC, ThinP, TransplantCB, sender);
}

void TVarietyFrm::TransplantCBClick(QObject* sender) {
  BoxClick(TransplantCB, TransplantIC, TransplantP, ThinCB, sender);
}

void TVarietyFrm::ThinICChange(QObject* sender) {
  // The combo is visible only while its box is ticked, so its state is not checked again here.
  ThinP->setVisible(ThinIC->ItemIndex() == kAfterItem);
  SetEditing(sender);
}

void TVarietyFrm::TransplantICChange(QObject* sender) {
  TransplantP->setVisible(TransplantIC->ItemIndex() == kAfterItem);
  SetEditing(sender);
}

void TVarietyFrm::ValidateUDControl(QObject* sender) {
  ::ValidateUDControl(*this, sender);
}

void TVarietyFrm::GermMinUDChangingEx(int newValue) {
  // The handler uses newValue, because Position() still holds the old figure during ChangingEx.
  GermP->setVisible(newValue != 0);
  GermL->setVisible(newValue == 0);
  // Raises the maximum to match the minimum: a maximum of 3 becomes 4 when the minimum moves to 4.
  // A minimum of 0 (same as plant) and FSyncing both skip this.
  if (!FSyncing && newValue != 0 && GermMaxUD->Position() < newValue)
    GermMaxUD->SetPosition(newValue);
}

void TVarietyFrm::GermMaxUDChangingEx(int newValue) {
  // Pulls the minimum down to the new maximum: a minimum of 5 becomes 3 when the maximum moves to
  // 3.
  if (!FSyncing && GermMinUD->Position() > newValue) GermMinUD->SetPosition(newValue);
}

void TVarietyFrm::MatureMinUDChangingEx(int newValue) {
  MatureP->setVisible(newValue != 0);
  MatureL->setVisible(newValue == 0);
  if (!FSyncing && newValue != 0 && MatureMaxUD->Position() < newValue)
    MatureMaxUD->SetPosition(newValue);
}

void TVarietyFrm::MatureMaxUDChangingEx(int newValue) {
  if (!FSyncing && MatureMinUD->Position() > newValue) MatureMinUD->SetPosition(newValue);
}

// ---- Save ----

int TVarietyFrm::StoredWeeks(QCheckBox* box, TIncCombo* combo, TUpDown* weeks) const {
  // An unticked box stores 0 and a box on same as plant stores -1; otherwise the week figure is
  // stored.
  if (!box->isChecked()) return 0;
  if (combo->ItemIndex() != kAfterItem) return -1;
  return weeks->Position();
}

std::string TVarietyFrm::Notes() const {
  return VarietyMemoText(NotesM->toPlainText());
}

bool TVarietyFrm::CheckControls() {
  const bool thinAfter = ThinCB->isChecked() && ThinIC->ItemIndex() == kAfterItem;
  const bool transplantAfter = TransplantCB->isChecked() && TransplantIC->ItemIndex() == kAfterItem;
  const auto outside = [](int week) { return week < 1 || week > kLatestThinWeek; };
  // Each entry pairs a failing condition with the control to point at and its message. For
  // example, thinning After week 3 with a harvest minimum of 3 fails, because harvest must start
  // strictly later.
  return PassEditorChecks({
      {TrimBlanks(NameE->GetWindowText()).empty(), NameE, "You must enter the variety name"},
      {GermMinUD->Position() > GermMaxUD->Position(), GermMaxUD,
       "The minimum germination days cannot be greater than the maximum germination days"},
      {ThinCB->isChecked() && TransplantCB->isChecked(), TransplantCB,
       "You cannot choose both Thin and Transplant"},
      {thinAfter && outside(ThinWksUD->Position()), ThinWksE,
       "The week for thinning must be from 1 to 6"},
      {transplantAfter && outside(TransplantWksUD->Position()), TransplantWksE,
       "The week for transplanting must be from 1 to 6"},
      {MatureMinUD->Position() > MatureMaxUD->Position(), MatureMaxUD,
       "The minimum maturity weeks cannot be greater than the maximum maturity weeks"},
      {thinAfter && ThinWksUD->Position() >= MatureMinUD->Position(), MatureMinE,
       "The week to start harvesting must be after thinning"},
      {transplantAfter && TransplantWksUD->Position() >= MatureMinUD->Position(), MatureMinE,
       "The week to start harvesting must be after transplanting"},
  });
}

void TVarietyFrm::Save() {
  // Typed text is brought in first so that the checks and the SQL see it, especially the maximums,
  // which otherwise reach their up-downs only when the edit is left.
  BringEditsIntoUpDowns({GermMinE, GermMaxE, MatureMinE, MatureMaxE, ThinWksE, TransplantWksE},
                        FSyncing);
  // Positions may have just changed, so the panels and labels are set again before the checks.
  ShowState();
  if (!CheckControls()) return;
  // The name is trimmed before quoting, so the stored name has no blanks at either end.
  const std::string name = SQLText(TrimBlanks(NameE->GetWindowText()));
  const std::string thin = SQLInt(StoredWeeks(ThinCB, ThinIC, ThinWksUD));
  const std::string transplant = SQLInt(StoredWeeks(TransplantCB, TransplantIC, TransplantWksUD));
  const std::string notes = SQLText(Notes());
  try {
    Statement().Close();
    uint32_t message = WM_SB_VARIETY_UPDATED;
    // A stored variety is updated; a new one (VarietyId -1) is inserted.
    if (VarietyId >= 0) {
      const int32_t changed =
          ExecSQL("update variety set variety_name=" + name +
                  ", dys_germination_start=" + SQLInt(GermMinUD->Position()) +
                  ", dys_germination_end=" + SQLInt(GermMaxUD->Position()) +
                  ", wks_mature_start=" + SQLInt(MatureMinUD->Position()) +
                  ", wks_mature_end=" + SQLInt(MatureMaxUD->Position()) + ", wks_thin=" + thin +
                  ", wks_transplant=" + transplant + ", notes=" + notes +
                  " where variety_id=" + SQLInt(VarietyId));
      // Another program may have deleted the variety since it was loaded: nothing was written.
      if (changed == 0) throw Exception("The variety is no longer in the data file");
    } else {
      // One Open runs both the insert and the select of the new key, and its result row carries
      // the new variety_id.
      OpenSQL(
          "insert into variety(plant_id, variety_name, dys_germination_start, "
          "dys_germination_end, wks_mature_start, wks_mature_end, wks_thin, wks_transplant, "
          "notes) values(" +
          SQLInt(PlantId) + ", " + name + ", " + SQLInt(GermMinUD->Position()) + ", " +
          SQLInt(GermMaxUD->Position()) + ", " + SQLInt(MatureMinUD->Position()) + ", " +
          SQLInt(MatureMaxUD->Position()) + ", " + thin + ", " + transplant + ", " + notes +
          ");\nselect lastautoinc(variety, variety_id) variety_id from variety");
      // The new key replaces -1, so a later Save updates this row instead of inserting another.
      VarietyId = Statement().Int("variety_id");
      Statement().Close();
      message = WM_SB_VARIETY_NEW;
    }
    // Editing is cleared only after a successful write; a failure leaves it set and shows why.
    Editing = false;
    PostMessageToMainForm(message, VarietyId, 0);
  } catch (const Exception& e) {
    Statement().Close();
    Services().MessageBox("Failed to save the variety details: " + e.Message(), "Save Error",
                          kStyleErrorOk);
  } catch (...) {
    Statement().Close();
    Services().MessageBox("Unknown error while saving variety details", "Save Error",
                          kStyleErrorOk);
  }
}

// ---- Cancel and Delete ----

void TVarietyFrm::Cancel() {
  // The question depends on whether the variety was ever stored.
  const char* question = VarietyId < 0 ? "Are you sure you want to delete this new variety?"
                                       : "Are you sure you want to cancel your changes?";
  // Any answer but Yes keeps the form as it is, still editing.
  if (Services().MessageBox(question, "Confirm Cancel", kStyleQuestionYesNo) != idYes) return;
  Editing = false;
  PostMessageToMainForm(WM_SB_VARIETY_CANCELLED, 0, 0);
}

void TVarietyFrm::Delete() {
  if (!ConfirmEditorDelete(VarietyId >= 0, Editing, [this] { Cancel(); })) return;
  const std::string v = SQLInt(VarietyId);
  // Schedule rows and activities that refer to the variety are deleted before the variety row
  // itself.
  const bool deleted = RunDeleteSteps(
      {
          {"delete from schedule where variety_id = " + v,
           "Failed to remove the schedule items for this Variety: ",
           "An unknown error occurred while removing the schedule items for this Variety"},
          {"delete from activity where variety_id = " + v,
           "Failed to remove the activities for this Variety: ",
           "An unknown error occurred while removing the activities for this Variety"},
          {"delete from variety where variety_id = " + v, "Failed to remove the Variety details: ",
           "An unknown error occurred while removing the Variety details"},
      },
      [this](const std::string& text) { return ExecSQL(text); }, Statement());
  // When a step fails, Editing is left as it was and the main form is not told.
  if (!deleted) return;
  Editing = false;
  PostMessageToMainForm(WM_SB_VARIETY_DELETED, 0, 0);
}
