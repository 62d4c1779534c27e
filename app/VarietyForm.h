// TVarietyFrm: the variety editor, a detail form (SBBaseForm.h) that shows and edits one row of
// the variety table: the name, the germination days, whether and when the variety is thinned or
// transplanted, the harvest weeks and free notes. Each growing figure may be "same as plant",
// stored as:
//   dys_germination_start, wks_mature_start: 0 = same as plant, else the minimum (the maximum
//     columns are written whatever the minimum is);
//   wks_thin, wks_transplant: 0 = not done, -1 = same as plant, n >= 1 = after n weeks.
// Beside a "same as plant" figure the form shows the plant's own (GermL, MatureL, the first item
// of ThinIC and TransplantIC). It deletes a variety with its activities and their schedule rows.
//
// Controls (object names are part of the contract: the main window reads NameE by name, and
// ValidateUDControl finds "XxxUD" from "XxxE"):
//   PlantL (the plant's name); NameE (at most 50 characters); GermMinE/GermMinUD (0-60); the
//   panel GermP with GermMaxE/GermMaxUD (1-60), and GermL in its place; ThinCB, the list combo
//   ThinIC (the plant's thin text, "After"), the panel ThinP with ThinWksE/ThinWksUD (1-10);
//   TransplantCB, TransplantIC, TransplantP with TransplantWksE/TransplantWksUD;
//   MatureMinE/MatureMinUD (0-52); the panel MatureP with MatureMaxE/MatureMaxUD (1-52), and
//   MatureL in its place; NotesM (a memo). Every up-down starts at 1.
// Shown state: GermP when GermMinUD is not 0, else GermL (the same for MatureP and MatureL);
// ThinIC exactly when ThinCB is checked; ThinP exactly when ThinCB is checked and "After" is
// selected (the same for the transplant controls).
// Events: NameE, NotesM and the maximum edits' changes mark the form as editing; the minimum and
// weeks edits' changes and the maximum edits' exits run ValidateUDControl; the boxes run
// ThinCBClick / TransplantCBClick on every change of state (checking one unchecks the other);
// the combos' user changes run ThinICChange / TransplantICChange; the up-downs' changing events:
//   GermMinUD (MatureMinUD) about to take v: v not 0 shows GermP (MatureP) and raises a smaller
//     maximum to v; v = 0 shows GermL (MatureL);
//   GermMaxUD (MatureMaxUD) about to take v lowers a larger minimum to v (never a 0: v >= 1).
//
// Ids: VarietyId (-1 for a new variety) and PlantId (the plant of a new variety, as Load was
// given; for an existing one, the plant its row names).
//
// Database: every statement runs on the form's own query component VLMQuery1 (database name
// data_file::kDatabaseName, ParamCheck off) through OpenSQL / ExecSQL; texts are quoted by the one
// quoting routine (data_file::SQLText). Failures never escape Load, Save or Delete: each is shown
// with its caption (Services.h), except the plant's figures, whose failure leaves the plain
// "(Same as Plant)" texts. An update that finds no row (another program deleted the variety) is a
// save failure: "Failed to save the variety details: The variety is no longer in the data file",
// the form still editing. Saving never touches the schedule rows of the variety's activities.
//
// States: every Load drops what the form held, edits included: an existing variety (or a missing
// one) is clean after it, a new variety editing at once (0x8002). A change by the user makes it
// editing; a save, a confirmed cancel or a delete makes it clean.
//
// Messages posted to the application's main form: 0x8015 (new variety saved: its id, 0), 0x8016
// (variety updated: its id, 0), 0x8017 (cancel confirmed), 0x8018 (variety deleted).
//
// Save brings every numeric edit into its up-down first (without moving the coupled figures, so a
// maximum typed below its minimum is refused, not stored), runs the eight checks and writes the
// positions it checked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/SBBaseForm.h"
#include "app/datafile/AppStatement.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QWidget;
class TCustomEdit;
class TIncCombo;
class TPxMaskEdit;
class TUpDown;
class TVLMQuery;

class TVarietyFrm : public TSBBaseFrm {
 public:
  explicit TVarietyFrm(QWidget* parent = nullptr);
  ~TVarietyFrm() override;

  void Load(int id, int parentId) override;
  // Load(-1, PlantId): another new variety of the same plant.
  void New() override;
  void Save() override;
  void Cancel() override;
  void Delete() override;

  int VarietyId = -1;
  int PlantId = -1;

  // Event handlers (bound in the constructor).
  void ThinCBClick(QObject* sender);
  void TransplantCBClick(QObject* sender);
  void ThinICChange(QObject* sender);
  void TransplantICChange(QObject* sender);
  void ValidateUDControl(QObject* sender);
  void GermMinUDChangingEx(int newValue);
  void GermMaxUDChangingEx(int newValue);
  void MatureMinUDChangingEx(int newValue);
  void MatureMaxUDChangingEx(int newValue);

  // The controls.
  QLabel* PlantL;
  TCustomEdit* NameE;
  TPxMaskEdit* GermMinE;
  TUpDown* GermMinUD;
  QWidget* GermP;
  TPxMaskEdit* GermMaxE;
  TUpDown* GermMaxUD;
  QLabel* GermL;
  QCheckBox* ThinCB;
  TIncCombo* ThinIC;
  QWidget* ThinP;
  TPxMaskEdit* ThinWksE;
  TUpDown* ThinWksUD;
  QCheckBox* TransplantCB;
  TIncCombo* TransplantIC;
  QWidget* TransplantP;
  TPxMaskEdit* TransplantWksE;
  TUpDown* TransplantWksUD;
  TPxMaskEdit* MatureMinE;
  TUpDown* MatureMinUD;
  QWidget* MatureP;
  TPxMaskEdit* MatureMaxE;
  TUpDown* MatureMaxUD;
  QLabel* MatureL;
  QPlainTextEdit* NotesM;

  // The combos' items.
  static constexpr int kSameAsPlantItem = 0;
  static constexpr int kAfterItem = 1;

 protected:
  // The statements, for a test to watch or fail: OpenSQL runs a text with a result (read through
  // Statement()), ExecSQL one without and answers the rows it changed. Both raise what the engine
  // raises.
  virtual void OpenSQL(const std::string& text);
  virtual int32_t ExecSQL(const std::string& text);
  data_file::TAppStatement& Statement() { return *FStatement; }

 private:
  void ClearControls();
  void LoadVariety(int id);
  void LoadPlantFigures();
  // The shown state of the header comment, from the controls' values.
  void ShowState();
  // The boxes' handler: `box` with its combo and panel; `other` is unchecked when `box` is.
  void BoxClick(QCheckBox* box, TIncCombo* combo, QWidget* panel, QCheckBox* other,
                QObject* sender);
  bool CheckControls();
  // The stored thin or transplant value: 0, -1 or the weeks.
  int StoredWeeks(QCheckBox* box, TIncCombo* combo, TUpDown* weeks) const;
  std::string Notes() const;

  std::unique_ptr<TVLMQuery> FQuery;
  std::unique_ptr<data_file::TAppStatement> FStatement;
  // Save is bringing the edits into their up-downs: the coupled limits stand still.
  bool FSyncing = false;
};
