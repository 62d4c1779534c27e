// TActivityFrm: the detail form that records one sowing activity: which plant, or which variety
// of a plant, is sown, in which month and week, and in which month and week its harvest starts.
// The two dates follow each other through the chosen plant's or variety's growing figures (a
// change of the sow date by the user moves the harvest date, a change of the harvest date the sow
// date). Every save rewrites the activity's rows of `schedule` (ScheduleBuild.h lists them), which
// the schedule grid draws.
//
// Shape: caption "Activity Details", client 380 x 244 (the base fills its parent), five list
// combos with their labels: VarietyIC ("Plant/Variety:"), SowMonthIC ("Sow/Plant:") and
// SowWeekIC ("Week:"), HarvestMthIC ("Harvest (start):") and HarvestWeekIC ("Week:"); all with
// UseValues. The month combos hold "January" .. "December" with the values "1" .. "12" and drop
// down 12 rows; the week combos "First" .. "Fourth" with "1" .. "4". VarietyIC holds one item per
// plant ("Bean", value "-" + plant_id) followed by its varieties in name order ("Bean (Runner)",
// value variety_id); its value read as an integer (schedule_build::ChoiceOf) is < 0 for a plant,
// > 0 for a variety, 0 for nothing chosen.
//
// Database: the form owns its query VLMQuery1 (database name data_file::kDatabaseName, ParamCheck
// off) and runs every statement as text through data_file::TAppStatement.
//
// States (TSBBaseFrm's flags): after construction Loading and Editing are clear, CanNew and
// CanDelete set, ActivityId 0. Load(id): id > 0 shows the stored activity (the harvest as stored)
// and is clean; 0 an empty form, clean; -1 an empty form for a new activity, editing at once
// (0x8002). Any Load clears Editing first. A user's change: editing (0x8002 once). Save: clean,
// 0x801F (new, ActivityId then the new key) or 0x8020 (existing) with wParam ActivityId. Cancel
// confirmed: clean, 0x8021. Delete done: clean, 0x8022. A failed Save stays editing and posts
// nothing.
//
// Loading guards the change handlers: values set by Load, by the list fill and by the step of
// one date from the other never move a date, whether or not the combo reports a change made by
// the program; only the user's own change does. The flag is set for such a stretch and restored
// to what it was afterwards.
//
// Growing figures: read from the file by LoadGrowingFigures and clamped into the schema's ranges
// (maturity 1 to 52, thin and transplant 0 to 52); all 0 when nothing is chosen or the read
// fails.
//
// Failures: the list fill and the figures' read swallow theirs (the items added so far stay; the
// figures stay 0). Load's read shows "Unable to retrieve the Activity details" ("Application
// Error") and goes on. Save's failures, the schedule's included, show "Failed to save the activity
// details: " + the message (or "Unknown error while saving activity details"), "Save Error": the
// form stays editing, nothing is posted, a new activity keeps the id its insert gave, and the next
// Save updates it and writes all its schedule rows again. An update that finds no row (another
// program deleted the activity) is such a failure ("The activity is no longer in the data file"),
// and no schedule row is written for it. Message boxes go through Services().
// Main thread only.
#pragma once

#include <memory>

#include "app/SBBaseForm.h"
#include "controls/Events.h"

class QLabel;
class TIncCombo;
class TVLMQuery;

class TActivityFrm : public TSBBaseFrm {
 public:
  explicit TActivityFrm(QWidget* parent = nullptr);
  ~TActivityFrm() override;

  // Shows activity `id` (> 0), an empty form (0), or a new activity (-1, editing at once).
  // parentId is not used.
  void Load(int id, int parentId) override;
  // Validates (the first empty combo gets the focus and "Invalid Data"), then updates the
  // activity or inserts it (reading its new key back), rewrites its schedule rows and posts
  // 0x8020 or 0x801F. See Failures above.
  void Save() override;
  // Asks "Are you sure you want to delete this new activity?" (a new one) or "Are you sure you
  // want to cancel your changes?", "Confirm Cancel"; Yes: clean, 0x8021.
  void Cancel() override;
  // A new activity: Cancel while editing, else "There is nothing to delete" ("Invalid Action").
  // Otherwise DeleteActivity (Utils.h) and, when it deleted, clean and 0x8022.
  void Delete() override;

  // The change handlers bound to the combos' OnChange: nothing while Loading; otherwise the
  // other date follows (VarietyIC: the figures are read again and the harvest follows the sow
  // date), then SetEditing.
  void VarietyICChange(TObject* sender);
  void SowMonthICChange(TObject* sender);
  void HarvestMthICChange(TObject* sender);

  // The activity shown: -1 for a new, unsaved one.
  int ActivityId = 0;
  // The effective growing figures (weeks from sowing).
  int ThinWeeks = 0;
  int TransplantWeeks = 0;
  int MatureStartWeeks = 0;
  int MatureEndWeeks = 0;

  // Owned by the form (Qt's parent ownership).
  TIncCombo* VarietyIC;
  TIncCombo* SowMonthIC;
  TIncCombo* SowWeekIC;
  TIncCombo* HarvestMthIC;
  TIncCombo* HarvestWeekIC;
  std::unique_ptr<TVLMQuery> VLMQuery1;

 private:
  // Sets Loading for its life and restores what it was.
  class TLoadingScope;

  void FillPlantVarietyCombo();
  void LoadGrowingFigures();
  void HarvestFromSow();
  void SowFromHarvest();
  // Deletes the activity's schedule rows and writes them again; nothing for ActivityId < 0.
  // Raises the first failure (the rows after it are not tried); the query is closed in any case.
  void BuildSchedule();
  void InsertScheduleRow(int type, int activityId, int plantId, int varietyId, int month, int week);

  TIncCombo* MakeCombo(const char* name, const char* label, int x, int y, int width);
  QLabel* MakeLabel(const char* text, int x, int y, int width);
};
