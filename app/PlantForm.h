// TPlantFrm: the plant editor, a detail form (SBBaseForm.h) that shows and edits one row of the
// plant table: the name, the germination days, the harvest weeks and whether and when the plant
// is thinned or transplanted. For a new plant it also takes the name of an optional first
// variety, created in the same save. It deletes a plant with everything that depends on it.
//
// Controls (object names are part of the contract: the main window reads NameE and VarietyE by
// name, and ValidateUDControl finds "XxxUD" from "XxxE"):
//   NameE (at most 100 characters), VarietyE (at most 50; usable only for a new plant, else
//   disabled and silver), GermMinE/GermMinUD and GermMaxE/GermMaxUD (1-60 days),
//   MatureMinE/MatureMinUD and MatureMaxE/MatureMaxUD (1-52 weeks), ThinCB with ThinL "after" and
//   the panel ThinP holding ThinWksE/ThinWksUD (1-10) "weeks", TransplantCB with TransplantL and
//   TransplantP holding TransplantWksE/TransplantWksUD. The numeric edits are picture-mask edits
//   with the mask "*#" (digits); every up-down starts at 1.
// Events: NameE, VarietyE and the maximum edits' changes mark the form as editing (SetEditing);
// the minimum and weeks edits' changes and the maximum edits' exits run ValidateUDControl; the
// check boxes run ThinCBClick / TransplantCBClick whenever their state changes (also by code);
// the four day and week up-downs keep minimum <= maximum as their changing events:
//   GermMinUD (or MatureMinUD) about to take v raises GermMaxUD (MatureMaxUD) to v when below;
//   GermMaxUD (or MatureMaxUD) about to take v lowers GermMinUD (MatureMinUD) to v when above.
//
// The plant id: -1 for a new plant (Load(-1, ...)); the loaded id; after a new plant's insert, the
// new id.
//
// Database: every statement runs on the form's own query component VLMQuery1 (database name
// data_file::kDatabaseName, ParamCheck off) through OpenSQL / ExecSQL; texts are quoted by the one
// quoting routine (data_file::SQLText). Failures never escape Load, Save or Delete: each is shown
// in a message box with its caption (Services.h) and the form stays usable. An update that finds
// no row (another program deleted the plant) is a save failure: "Failed to save the plant
// details: The plant is no longer in the data file", the form still editing.
//
// States: every Load drops what the form held, edits included: an existing plant (or a missing
// one) is clean after it, a new plant editing at once (0x8002). A change by the user makes it
// editing; a save, a confirmed cancel or a delete makes it clean.
//
// Messages posted to the application's main form: 0x800B (new plant: its id, the first
// variety's id or 0), 0x800C (plant updated: its id, 0), 0x800D (cancel confirmed), 0x800E
// (plant deleted).
//
// Save, in short: every numeric edit is first brought into its up-down (without the coupled
// limits, so that a maximum typed below its minimum is refused, not silently moved); then the
// eight checks; then the insert (and the first variety) or the update, writing the up-downs'
// positions. When the plant's insert succeeded and the variety's failed, the form keeps the new
// id and stays editing; the next Save updates the plant, inserts the variety still named in
// VarietyE (if any) and posts 0x800B then, as the tree has no node for the plant yet; deleting
// such a plant posts 0x800D in place of 0x800E, as there is no node to remove. Once the plant is
// in (0x800B posted), VarietyE is disabled as for an existing plant, its text kept for the main
// window to read: a later variety name could no longer be saved with the plant.
#pragma once

#include <QColor>
#include <cstdint>
#include <memory>
#include <string>

#include "app/SBBaseForm.h"
#include "app/datafile/AppStatement.h"

class QCheckBox;
class QLabel;
class QWidget;
class TCustomEdit;
class TPxMaskEdit;
class TUpDown;
class TVLMQuery;

class TPlantFrm : public TSBBaseFrm {
 public:
  explicit TPlantFrm(QWidget* parent = nullptr);
  ~TPlantFrm() override;

  void Load(int id, int parentId) override;
  void New() override;
  void Save() override;
  void Cancel() override;
  void Delete() override;

  // The current plant id (-1 for a new plant not yet inserted).
  int PlantId() const { return FPlantId; }

  // Event handlers (bound in the constructor).
  void ThinCBClick(QObject* sender);
  void TransplantCBClick(QObject* sender);
  void ValidateUDControl(QObject* sender);
  void GermMinUDChangingEx(int newValue);
  void GermMaxUDChangingEx(int newValue);
  void MatureMinUDChangingEx(int newValue);
  void MatureMaxUDChangingEx(int newValue);

  // The controls.
  TCustomEdit* NameE;
  TCustomEdit* VarietyE;
  QLabel* VarietyL;
  QLabel* OptionalL;
  TPxMaskEdit* GermMinE;
  TUpDown* GermMinUD;
  TPxMaskEdit* GermMaxE;
  TUpDown* GermMaxUD;
  TPxMaskEdit* MatureMinE;
  TUpDown* MatureMinUD;
  TPxMaskEdit* MatureMaxE;
  TUpDown* MatureMaxUD;
  QCheckBox* ThinCB;
  QLabel* ThinL;
  QWidget* ThinP;
  TPxMaskEdit* ThinWksE;
  TUpDown* ThinWksUD;
  QCheckBox* TransplantCB;
  QLabel* TransplantL;
  QWidget* TransplantP;
  TPxMaskEdit* TransplantWksE;
  TUpDown* TransplantWksUD;

  // The colour of VarietyE for an existing plant (the class library's clSilver), as 0xRRGGBB.
  static constexpr unsigned kSilver = 0xC0C0C0;

 protected:
  // The statements, for a test to watch or fail: OpenSQL runs a text with a result (read through
  // Statement()), ExecSQL one without and answers the rows it changed. Both raise what the engine
  // raises.
  virtual void OpenSQL(const std::string& text);
  virtual int32_t ExecSQL(const std::string& text);
  data_file::TAppStatement& Statement() { return *FStatement; }

 private:
  void ClearControls(bool newPlant);
  // VarietyE with its labels enabled in the window colour, or disabled and silver.
  void SetVarietyUsable(bool usable);
  void ShowWeeksOf(QCheckBox* box, QLabel* label, QWidget* panel);
  // The eight checks of Save; false (message shown, focus moved) at the first failure.
  bool CheckControls();
  void InsertPlant(const std::string& name);
  void UpdatePlant(const std::string& name);
  // Inserts the first variety named in VarietyE (when there is one): its id, or 0.
  int InsertFirstVariety();
  void ShowSaveError(const std::string& text);

  std::unique_ptr<TVLMQuery> FQuery;
  std::unique_ptr<data_file::TAppStatement> FStatement;
  int FPlantId = -1;
  // Inserted by a Save whose variety insert then failed: the tree has not heard of it yet.
  bool FNotAnnounced = false;
  // Save is bringing the edits into their up-downs: the coupled limits stand still.
  bool FSyncing = false;
  QColor FWindowColour;
};
