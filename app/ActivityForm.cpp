/*
 * Implements the activity detail form: five value combos (plant or variety, sow month and week,
 * harvest month and week) backed by one query the form owns. Load sets the combos from the stored
 * activity, refills the plant/variety list and reads the growing figures. After that, the user's
 * combo changes drive HarvestFromSow or SowFromHarvest, which step one date from the other by
 * MatureStartWeeks. The Loading flag, held by TLoadingScope around every change the program makes,
 * keeps the handlers from reacting to values the form sets itself. Save validates and writes the
 * activity row; BuildSchedule then deletes and regenerates its schedule rows before a message is
 * posted to the main form.
 */
#include "app/ActivityForm.h"

#include <QApplication>
#include <QLabel>
#include <string>

#include "app/Application.h"
#include "app/Messages.h"
#include "app/QtText.h"
#include "app/ScheduleBuild.h"
#include "app/Services.h"
#include "app/Utils.h"
#include "app/datafile/AppStatement.h"
#include "app/datafile/DataFileSettings.h"
#include "controls/IncCombo.h"
#include "engine/access/VLMQuery.h"
#include "platform/Convert.h"
#include "platform/SysUtils.h"

namespace activity_frm {

constexpr int kClientWidth = 380;
constexpr int kClientHeight = 244;
// The layout: labels at the left, the combos in two columns.
constexpr int kLabelLeft = 16;
// The left labels run from kLabelLeft to 4 pixels short of the combo column, so they are 120 - 16
// - 4 = 100 pixels wide (see MakeCombo).
constexpr int kComboLeft = 120;
constexpr int kWeekLabelLeft = 232;
constexpr int kWeekComboLeft = 272;
constexpr int kRowHeight = 24;
constexpr int kMonthWidth = 104;
constexpr int kWeekWidth = 92;

// Index m holds the name of month m + 1, matching the values "1" to "12" that the constructor adds
// beside it.
const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
const char* const kWeeks[] = {"First", "Second", "Third", "Fourth"};

// Save appends the caught exception's message to this prefix.
const char kFailedToSave[] = "Failed to save the activity details: ";
const char kUnknownSaveError[] = "Unknown error while saving activity details";
const char kActivityGone[] = "The activity is no longer in the data file";

}  // namespace activity_frm

// The scope restores the previous value instead of clearing the flag on exit, so scopes can nest.
// The scope inside FillPlantVarietyCombo, which runs under Load's scope, restores true rather than
// false.
class TActivityFrm::TLoadingScope {
 public:
  explicit TLoadingScope(TActivityFrm& form) : FForm(form), FWas(form.Loading) {
    form.Loading = true;
  }
  ~TLoadingScope() { FForm.Loading = FWas; }
  TLoadingScope(const TLoadingScope&) = delete;
  TLoadingScope& operator=(const TLoadingScope&) = delete;

 private:
  TActivityFrm& FForm;
  bool FWas;
};

TActivityFrm::TActivityFrm(QWidget* parent)
    : TSBBaseFrm(parent), VLMQuery1(std::make_unique<TVLMQuery>(nullptr)) {
  SetCaption("Activity Details");
  resize(activity_frm::kClientWidth, activity_frm::kClientHeight);

  // VarietyIC runs from the combo column to the right edge of the week combos: 272 + 92 - 120 =
  // 244 pixels.
  VarietyIC =
      MakeCombo("VarietyIC", "Plant/Variety:", activity_frm::kComboLeft, 24,
                activity_frm::kWeekComboLeft + activity_frm::kWeekWidth - activity_frm::kComboLeft);
  SowMonthIC = MakeCombo("SowMonthIC", "Sow/Plant:", activity_frm::kComboLeft, 64,
                         activity_frm::kMonthWidth);
  // The week combos get no left label. Their "Week:" labels are made separately below because they
  // sit between the two columns.
  SowWeekIC =
      MakeCombo("SowWeekIC", nullptr, activity_frm::kWeekComboLeft, 64, activity_frm::kWeekWidth);
  HarvestMthIC = MakeCombo("HarvestMthIC", "Harvest (start):", activity_frm::kComboLeft, 104,
                           activity_frm::kMonthWidth);
  HarvestWeekIC = MakeCombo("HarvestWeekIC", nullptr, activity_frm::kWeekComboLeft, 104,
                            activity_frm::kWeekWidth);
  MakeLabel("Week:", activity_frm::kWeekLabelLeft, 64,
            activity_frm::kWeekComboLeft - activity_frm::kWeekLabelLeft);
  MakeLabel("Week:", activity_frm::kWeekLabelLeft, 104,
            activity_frm::kWeekComboLeft - activity_frm::kWeekLabelLeft);

  // Both month combos get the same twelve items. Shown text and values are kept in two parallel
  // lists, so Items and Values must always be added to together.
  for (TIncCombo* months : {SowMonthIC, HarvestMthIC}) {
    for (int m = 0; m < 12; ++m) {
      months->Items().Add(activity_frm::kMonths[m]);
      months->Values().Add(IntToStr(m + 1));
    }
    months->DropDownOptions().SetMaxRows(12);
  }
  for (TIncCombo* weeks : {SowWeekIC, HarvestWeekIC}) {
    for (int w = 0; w < 4; ++w) {
      weeks->Items().Add(activity_frm::kWeeks[w]);
      weeks->Values().Add(IntToStr(w + 1));
    }
  }

  // Sow month and week share one handler, and harvest month and week share the other, because
  // changing either half changes the whole date.
  VarietyIC->OnChange = [this](TObject* sender) { VarietyICChange(sender); };
  SowMonthIC->OnChange = [this](TObject* sender) { SowMonthICChange(sender); };
  SowWeekIC->OnChange = [this](TObject* sender) { SowMonthICChange(sender); };
  HarvestMthIC->OnChange = [this](TObject* sender) { HarvestMthICChange(sender); };
  HarvestWeekIC->OnChange = [this](TObject* sender) { HarvestMthICChange(sender); };

  VLMQuery1->SetName("VLMQuery1");
  VLMQuery1->SetDatabaseName(data_file::kDatabaseName);
  VLMQuery1->SetParamCheck(false);

  CanNew = true;
  CanDelete = true;
  Editing = false;
  Loading = false;
}

TActivityFrm::~TActivityFrm() = default;

QLabel* TActivityFrm::MakeLabel(const char* text, int x, int y, int width) {
  auto* label = new QLabel(ToQString(text), this);
  // The label sits 4 pixels below the combo's top and is 6 pixels shorter than a row (18 pixels),
  // which lines its text up with the combo's.
  label->setGeometry(x, y + 4, width, activity_frm::kRowHeight - 6);
  return label;
}

TIncCombo* TActivityFrm::MakeCombo(const char* name, const char* label, int x, int y, int width) {
  if (label != nullptr)
    MakeLabel(label, activity_frm::kLabelLeft, y, x - activity_frm::kLabelLeft - 4);
  auto* combo = new TIncCombo(this);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setGeometry(x, y, width, activity_frm::kRowHeight);
  // The rest of the form reads and sets the combos only through Value and SetValue, using the
  // strings held in Values.
  combo->SetUseValues(true);
  return combo;
}

// ---- The plant/variety list and the figures -----------------------------------------------------

void TActivityFrm::FillPlantVarietyCombo() {
  // Keeps VarietyICChange from running while the list is cleared and refilled.
  TLoadingScope loading(*this);
  // The current value is kept before the clear so the same entry can be reselected. Plant values
  // carry a leading minus ("-7") and variety values do not ("12"), so a plant id can never match a
  // variety id.
  const std::string remembered = VarietyIC->Value();
  VarietyIC->Items().Clear();
  VarietyIC->Values().Clear();

  data_file::TAppStatement sql(*VLMQuery1);
  // -1 leaves nothing selected when the remembered value is no longer in the list.
  int index = -1;
  try {
    sql.Open(
        "select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer "
        "join variety v on v.plant_id = p.plant_id order by p.plant_name, v.variety_name");
    // The outer join returns one row per variety, or a single row with null variety columns for a
    // plant that has none. Rows arrive grouped by plant, so a plant item is added only when
    // plant_id differs from the previous row's. A bean plant with two varieties gives three items:
    // the plant first, then each variety in name order.
    int previousPlant = -1;
    for (sql.First(); !sql.Eof(); sql.Next()) {
      const int plantId = sql.Int("plant_id");
      const std::string plantName = sql.Text("plant_name");
      if (plantId != previousPlant) {
        const std::string value = "-" + IntToStr(plantId);
        // The index recorded is the position the item is about to take: Count before the Add.
        if (value == remembered) index = VarietyIC->Items().Count();
        VarietyIC->Items().Add(plantName);
        VarietyIC->Values().Add(value);
        previousPlant = plantId;
      }
      if (!sql.IsNull("variety_id")) {
        const std::string value = IntToStr(sql.Int("variety_id"));
        if (value == remembered) index = VarietyIC->Items().Count();
        VarietyIC->Items().Add(plantName + " (" + sql.Text("variety_name") + ")");
        VarietyIC->Values().Add(value);
      }
    }
  } catch (...) {
    // The list keeps the items added so far.
  }
  // Runs after a failure too, since the catch swallows it.
  sql.Close();
  VarietyIC->SetItemIndex(index);
}

void TActivityFrm::LoadGrowingFigures() {
  // The figures are reset first, so leaving through the catch, or finding no row, leaves all four
  // at 0.
  ThinWeeks = TransplantWeeks = MatureStartWeeks = MatureEndWeeks = 0;
  const int choice = schedule_build::ChoiceOf(VarietyIC->Value());
  schedule_build::TGrowingFigures figures;
  data_file::TAppStatement sql(*VLMQuery1);
  try {
    // Choice 0 (nothing chosen) also takes this branch. When no row comes back, figures keeps its
    // default-constructed values.
    if (choice >= 0) {
      sql.Open(
          "select v.wks_mature_start var_wks_mature_start, v.wks_mature_end var_wks_mature_end, "
          "v.wks_thin var_wks_thin, v.wks_transplant var_wks_transplant, p.wks_mature_start "
          "plt_wks_mature_start, p.wks_mature_end plt_wks_mature_end, p.wks_thin plt_wks_thin, "
          "p.wks_transplant plt_wks_transplant from variety v join plant p on p.plant_id = "
          "v.plant_id where v.variety_id = " +
          IntToStr(choice));
      if (!sql.Eof()) {
        // The variety's own figures and its plant's figures come from one joined row.
        // VarietyFigures decides from both which figures apply.
        const schedule_build::TGrowingFigures variety{
            sql.Int("var_wks_thin"), sql.Int("var_wks_transplant"), sql.Int("var_wks_mature_start"),
            sql.Int("var_wks_mature_end")};
        const schedule_build::TGrowingFigures plant{
            sql.Int("plt_wks_thin"), sql.Int("plt_wks_transplant"), sql.Int("plt_wks_mature_start"),
            sql.Int("plt_wks_mature_end")};
        figures = schedule_build::VarietyFigures(variety, plant);
      }
    } else {
      sql.Open(
          "select p.wks_mature_start, p.wks_mature_end, p.wks_thin, p.wks_transplant from plant "
          "p where p.plant_id = " +
          IntToStr(-int64_t{choice}));
      if (!sql.Eof())
        figures =
            schedule_build::ClampFigures({sql.Int("wks_thin"), sql.Int("wks_transplant"),
                                          sql.Int("wks_mature_start"), sql.Int("wks_mature_end")});
    }
  } catch (...) {
    // The figures stay 0.
  }
  sql.Close();
  ThinWeeks = figures.ThinWeeks;
  TransplantWeeks = figures.TransplantWeeks;
  MatureStartWeeks = figures.MatureStartWeeks;
  MatureEndWeeks = figures.MatureEndWeeks;
}

// ---- One date from the other --------------------------------------------------------------------
void TActivityFrm::HarvestFromSow() {
  // A fallback of 0 makes a blank or non-numeric combo count as missing.
  const schedule_build::TCalendarWeek sow{schedule_build::NumberOf(SowMonthIC->Value(), 0),
                                          schedule_build::NumberOf(SowWeekIC->Value(), 0)};
  // With only half a sow date, the harvest is blanked rather than guessed.
  if (sow.Month == 0 || sow.Week == 0) {
    HarvestMthIC->SetItemIndex(-1);
    HarvestWeekIC->SetItemIndex(-1);
    return;
  }
  const schedule_build::TCalendarWeek harvest = schedule_build::StepForward(sow, MatureStartWeeks);
  HarvestMthIC->SetValue(IntToStr(harvest.Month));
  HarvestWeekIC->SetValue(IntToStr(harvest.Week));
}

void TActivityFrm::SowFromHarvest() {
  const schedule_build::TCalendarWeek harvest{schedule_build::NumberOf(HarvestMthIC->Value(), 0),
                                              schedule_build::NumberOf(HarvestWeekIC->Value(), 0)};
  if (harvest.Month == 0 || harvest.Week == 0) {
    SowMonthIC->SetItemIndex(-1);
    SowWeekIC->SetItemIndex(-1);
    return;
  }
  // The inverse of HarvestFromSow, stepping back by the same MatureStartWeeks.
  const schedule_build::TCalendarWeek sow = schedule_build::StepBack(harvest, MatureStartWeeks);
  SowMonthIC->SetValue(IntToStr(sow.Month));
  SowWeekIC->SetValue(IntToStr(sow.Week));
}

void TActivityFrm::VarietyICChange(TObject* sender) {
  if (Loading) return;
  // The figures are read again before stepping, because the new choice may mature after a
  // different number of weeks. The harvest then follows the sow date.
  LoadGrowingFigures();
  {
    // The scope covers only the step, so the harvest combos' own OnChange returns at once, and
    // SetEditing still runs afterwards with Loading restored.
    TLoadingScope loading(*this);
    HarvestFromSow();
  }
  SetEditing(sender);
}

void TActivityFrm::SowMonthICChange(TObject* sender) {
  if (Loading) return;
  {
    TLoadingScope loading(*this);
    HarvestFromSow();
  }
  SetEditing(sender);
}

void TActivityFrm::HarvestMthICChange(TObject* sender) {
  if (Loading) return;
  {
    TLoadingScope loading(*this);
    SowFromHarvest();
  }
  SetEditing(sender);
}

// ---- Load ---------------------------------------------------------------------------------------

void TActivityFrm::Load(int id, int /*parentId*/) {
  // Editing is cleared before anything else, so every Load starts clean, whatever the id.
  ActivityId = id;
  Editing = false;
  {
    TLoadingScope loading(*this);
    // A focused combo that may not be blank takes its first item instead of an empty value: the
    // focus waits on the form while the combos are emptied, then goes to VarietyIC.
    QWidget* focused = QApplication::focusWidget();
    // isAncestorOf limits the focus move to focus held inside this form.
    if (focused != nullptr && isAncestorOf(focused)) setFocus();
    // All five combos are blanked before the read, so a missing row or a failed read leaves an
    // empty form.
    for (TIncCombo* combo : {VarietyIC, SowMonthIC, SowWeekIC, HarvestMthIC, HarvestWeekIC})
      combo->SetValue("");

    // Only positive ids are read. Both 0 and -1 keep the blank combos.
    if (id > 0) {
      data_file::TAppStatement sql(*VLMQuery1);
      try {
        sql.Open(
            "select plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk from activity "
            "where activity_id = " +
            IntToStr(id));
        if (!sql.Eof()) {
          const int varietyId = sql.Int("variety_id");
          // A variety_id below 1 marks a whole-plant activity, stored in the plant form "-" +
          // plant_id; plant 7 gives "-7".
          VarietyIC->SetValue(varietyId < 1 ? "-" + IntToStr(sql.Int("plant_id"))
                                            : IntToStr(varietyId));
          SowMonthIC->SetValue(IntToStr(sql.Int("sow_mth")));
          SowWeekIC->SetValue(IntToStr(sql.Int("sow_wk")));
          HarvestMthIC->SetValue(IntToStr(sql.Int("harvest_mth")));
          HarvestWeekIC->SetValue(IntToStr(sql.Int("harvest_wk")));
        }
        sql.Close();
      } catch (...) {
        sql.Close();
        Services().MessageBox("Unable to retrieve the Activity details", "Application Error",
                              kStyleErrorOk);
      }
    }

    // The list is filled after the values are set, so the value FillPlantVarietyCombo remembers is
    // the stored choice, and it reselects that entry by index.
    FillPlantVarietyCombo();
    VarietyIC->setFocus();
    VarietyIC->SelectAll();
    // The figures are read last, for the choice the list now shows. The stored harvest date is not
    // recomputed from them.
    LoadGrowingFigures();
  }
  // This runs outside the scope, so SetEditing sees Loading restored. Only a new activity (-1)
  // starts out editing.
  if (id < 0) SetEditing(this);
}

// ---- Save, schedule, cancel, delete -------------------------------------------------------------
void TActivityFrm::Save() {
  struct TCheck {
    TIncCombo* Combo;
    const char* Text;
  };
  // The combos are checked in this order, and the first empty one stops the save.
  const TCheck checks[] = {
      {VarietyIC, "You must select the plant/variety"},
      {SowMonthIC, "You must specify the sowing/planting month"},
      {SowWeekIC, "You must specify the sowing/planting week"},
      {HarvestMthIC, "You must specify the harvest month"},
      {HarvestWeekIC, "You must specify the harvest week"},
  };
  for (const TCheck& check : checks) {
    if (!check.Combo->Value().empty()) continue;
    check.Combo->setFocus();
    Services().MessageBox(check.Text, "Invalid Data", kStyleErrorOk);
    return;
  }

  data_file::TAppStatement sql(*VLMQuery1);
  std::string error;
  try {
    const std::string& value = VarietyIC->Value();
    const int choice = schedule_build::ChoiceOf(value);
    const std::string dates = SowMonthIC->Value() + ", " + SowWeekIC->Value() + ", " +
                              HarvestMthIC->Value() + ", " + HarvestWeekIC->Value();
    uint32_t message = 0;
    if (ActivityId >= 0) {
      // The choice decides which id column gets the value and which is written as 0: variety 12
      // gives plant_id=0, variety_id=12, while plant choice -7 gives plant_id=7, variety_id=0.
      const int32_t changed = sql.Exec(
          "update activity set sow_mth=" + SowMonthIC->Value() + ", sow_wk=" + SowWeekIC->Value() +
          ", harvest_mth=" + HarvestMthIC->Value() + ", harvest_wk=" + HarvestWeekIC->Value() +
          (choice > 0 ? ", plant_id=0, variety_id=" + value
                      : ", plant_id=" + IntToStr(-int64_t{choice}) + ", variety_id=0") +
          " where activity_id=" + IntToStr(ActivityId));
      // Another program may have deleted the activity since it was loaded: its schedule rows
      // would belong to nothing.
      if (changed == 0) throw Exception(activity_frm::kActivityGone);
      message = WM_SB_ACTIVITY_UPDATED;
    } else {
      // The insert and the read-back of its new key are sent as one statement text, so the opened
      // result holds the new activity_id.
      sql.Open(
          "insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
          "values(" +
          dates + (choice > 0 ? ", 0, " + value : ", " + IntToStr(-int64_t{choice}) + ", 0") +
          ");\nselect lastautoinc(activity, activity_id) activity_id from activity");
      // ActivityId is set before BuildSchedule so the schedule rows use the new key. If a later
      // step fails, the id stays set, and the next Save updates this row instead of inserting
      // another.
      ActivityId = sql.Int("activity_id");
      sql.Close();
      message = WM_SB_ACTIVITY_NEW;
    }
    // A failure in BuildSchedule lands in the catches below, so Editing stays set and nothing is
    // posted.
    BuildSchedule();
    Editing = false;
    PostMessageToMainForm(message, ActivityId, 0);
    return;
  } catch (const Exception& e) {
    error = activity_frm::kFailedToSave + e.Message();
  } catch (...) {
    error = activity_frm::kUnknownSaveError;
  }
  // This covers a failure between the insert's Open and its Close.
  sql.Close();
  Services().MessageBox(error, "Save Error", kStyleErrorOk);
}

void TActivityFrm::BuildSchedule() {
  // A new, unsaved activity has no key for schedule rows to refer to.
  if (ActivityId < 0) return;
  data_file::TAppStatement sql(*VLMQuery1);
  try {
    sql.Exec("delete from schedule where activity_id = " + IntToStr(ActivityId));
    // Here a missing month or week becomes -1 rather than the 0 used by the date steps.
    const schedule_build::TActivityDates dates{
        ActivityId,
        schedule_build::ChoiceOf(VarietyIC->Value()),
        {schedule_build::NumberOf(SowMonthIC->Value(), -1),
         schedule_build::NumberOf(SowWeekIC->Value(), -1)},
        {schedule_build::NumberOf(HarvestMthIC->Value(), -1),
         schedule_build::NumberOf(HarvestWeekIC->Value(), -1)}};
    const schedule_build::TGrowingFigures figures{ThinWeeks, TransplantWeeks, MatureStartWeeks,
                                                  MatureEndWeeks};
    // The delete's statement is closed before the inserts, each of which opens its own
    // TAppStatement on the same query.
    sql.Close();
    // Each row is written by its own statement. The first one that throws ends the loop, and the
    // rethrow below passes it on to Save.
    for (const schedule_build::TScheduleRow& row : schedule_build::ScheduleRows(dates, figures))
      InsertScheduleRow(row.Type, row.ActivityId, row.PlantId, row.VarietyId, row.Month, row.Week);
  } catch (...) {
    sql.Close();
    throw;
  }
  sql.Close();
}

void TActivityFrm::InsertScheduleRow(int type, int activityId, int plantId, int varietyId,
                                     int month, int week) {
  data_file::TAppStatement sql(*VLMQuery1);
  sql.Exec(
      schedule_build::InsertScheduleRowSQL({type, activityId, plantId, varietyId, month, week}));
}

void TActivityFrm::Cancel() {
  // The question depends on whether the activity has ever been saved.
  const char* question = ActivityId < 0 ? "Are you sure you want to delete this new activity?"
                                        : "Are you sure you want to cancel your changes?";
  // Any answer other than Yes leaves the form editing and posts nothing.
  if (Services().MessageBox(question, "Confirm Cancel", kStyleQuestionYesNo) != idYes) return;
  Editing = false;
  PostMessageToMainForm(WM_SB_ACTIVITY_CANCELLED, 0, 0);
}

void TActivityFrm::Delete() {
  // A new activity has no stored row to delete.
  if (ActivityId < 0) {
    if (Editing) {
      Cancel();
    } else {
      Services().MessageBox("There is nothing to delete", "Invalid Action", kStyleErrorOk);
    }
    return;
  }
  // When DeleteActivity reports false, the form and its flags are left as they were.
  if (!DeleteActivity(ActivityId, *VLMQuery1)) return;
  Editing = false;
  PostMessageToMainForm(WM_SB_ACTIVITY_DELETED, 0, 0);
}
