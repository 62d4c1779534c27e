// The activity editor on a data file made by the builder: the combos driven by real keys, the
// statements the form sends (recorded by the database component's BeforeExecuteSQL, which also
// refuses chosen statements to make a step fail), the schedule rows read back by a second query
// and compared with the plain row list, message boxes answered by scripted services and the
// messages posted to a logging main form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ActivityForm.h"
#include "app/Application.h"
#include "app/DetailForms.h"
#include "app/MainForm.h"
#include "app/Messages.h"
#include "app/ScheduleBuild.h"
#include "app/Services.h"
#include "app/datafile/AppStatement.h"
#include "controls/IncCombo.h"
#include "controls/WidgetText.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMQuery.h"
#include "platform/Convert.h"
#include "tests/app/support/DataFileFixture.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"
#include "tests/app/test_main_form_fixture.h"

namespace activity_form_test {

using Log = std::vector<std::string>;
using Texts = std::vector<std::string>;
using data_file::SQLInt;
using data_file::SQLText;
using schedule_build::TGrowingFigures;
using schedule_build::TScheduleRow;

// The refusal the database component's event gives (the class library's database error).
const char kBlocked[] = "Execute SQL script is blocked by database event";

std::string RowText(const TScheduleRow& r) {
  return IntToStr(r.Type) + "/" + IntToStr(r.ActivityId) + "/" + IntToStr(r.PlantId) + "/" +
         IntToStr(r.VarietyId) + "/" + IntToStr(r.Month) + "/" + IntToStr(r.Week);
}

// The schedule rows of `activity` read through `sql`, as RowText, sorted.
Texts ScheduleRowsOf(data_file::TAppStatement& sql, int activity) {
  sql.Open(
      "select activity_id, activity_type_id, plant_id, variety_id, mth_start, wk_start from "
      "schedule where activity_id = " +
      SQLInt(activity));
  Texts rows;
  for (sql.First(); !sql.Eof(); sql.Next())
    rows.push_back(
        RowText({sql.Int("activity_type_id"), sql.Int("activity_id"), sql.Int("plant_id"),
                 sql.Int("variety_id"), sql.Int("mth_start"), sql.Int("wk_start")}));
  sql.Close();
  std::sort(rows.begin(), rows.end());
  return rows;
}

class ActivityFrmTest : public app_test::DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    if (HasFatalFailure()) return;
    OpenDataFile().BeforeExecuteSQL = [this](TVLMQuery* sender, bool& abort) {
      if (Form == nullptr || sender != Form->VLMQuery1.get()) return;
      std::string text;
      for (int i = 0; i < sender->SQL().Count(); ++i)
        text += (i == 0 ? "" : "\n") + sender->SQL()[i];
      Sent.push_back(text);
      if (Refuse && Refuse(text)) abort = true;
    };
    Application()->SetMainForm(&FMain);
    FWindow = std::make_unique<QWidget>();
    FWindow->resize(380, 244);
    Form = new TActivityFrm(FWindow.get());
    FWindow->show();
    FWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
  }
  void TearDown() override {
    DeliverPosted();
    Form = nullptr;
    FWindow.reset();
    Application()->SetMainForm(nullptr);
    if (FDatabase != nullptr) FDatabase->BeforeExecuteSQL = nullptr;
    DataFileTest::TearDown();
  }

  // ---- Rows ----
  int InsertPlant(const std::string& name, TGrowingFigures f) {
    return FirstInt(
        "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(" +
            SQLText(name) + ", 7, 14, " + SQLInt(f.MatureStartWeeks) + ", " +
            SQLInt(f.MatureEndWeeks) + ", " + SQLInt(f.ThinWeeks) + ", " +
            SQLInt(f.TransplantWeeks) +
            ");\nselect lastautoinc(plant, plant_id) plant_id from plant",
        "plant_id");
  }
  int InsertVariety(int plant, const std::string& name, TGrowingFigures f) {
    return FirstInt(
        "insert into variety(plant_id, variety_name, dys_germination_start, "
        "dys_germination_end, wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) "
        "values(" +
            SQLInt(plant) + ", " + SQLText(name) + ", 0, 0, " + SQLInt(f.MatureStartWeeks) + ", " +
            SQLInt(f.MatureEndWeeks) + ", " + SQLInt(f.ThinWeeks) + ", " +
            SQLInt(f.TransplantWeeks) +
            ", '');\nselect lastautoinc(variety, variety_id) variety_id from variety",
        "variety_id");
  }
  int InsertActivity(int plant, int variety, int sowMonth, int sowWeek, int harvestMonth,
                     int harvestWeek) {
    return FirstInt(
        "insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
        "values(" +
            SQLInt(sowMonth) + ", " + SQLInt(sowWeek) + ", " + SQLInt(harvestMonth) + ", " +
            SQLInt(harvestWeek) + ", " + SQLInt(plant) + ", " + SQLInt(variety) +
            ");\nselect lastautoinc(activity, activity_id) activity_id from activity",
        "activity_id");
  }
  void Exec(const std::string& text) { Statement().Exec(text); }
  int Count(const std::string& table) { return FirstInt("select count(*) n from " + table, "n"); }
  // The schedule rows of an activity, as RowText, sorted.
  Texts ScheduleOf(int activity) { return ScheduleRowsOf(Statement(), activity); }
  static Texts Sorted(const std::vector<TScheduleRow>& rows) {
    Texts texts;
    for (const TScheduleRow& r : rows) texts.push_back(RowText(r));
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // The statements a save of the activity's rows sends after its own: the delete, then the
  // inserts in the list's order.
  static Texts ScheduleStatements(int activity, const std::vector<TScheduleRow>& rows) {
    Texts texts{"delete from schedule where activity_id = " + IntToStr(activity)};
    for (const TScheduleRow& r : rows) texts.push_back(schedule_build::InsertScheduleRowSQL(r));
    return texts;
  }

  // ---- The user ----
  // Focuses the combo, selects its text and types `text` (the combo completes the item).
  void Choose(TIncCombo* combo, const std::string& text) {
    combo->setFocus();
    QApplication::processEvents();
    combo->SelectAll();
    QTest::keyClicks(combo, AnsiToQString(text));
  }
  Texts Dates() const {
    return {Form->SowMonthIC->GetText(), Form->SowWeekIC->GetText(), Form->HarvestMthIC->GetText(),
            Form->HarvestWeekIC->GetText()};
  }
  TGrowingFigures Figures() const {
    return {Form->ThinWeeks, Form->TransplantWeeks, Form->MatureStartWeeks, Form->MatureEndWeeks};
  }
  Log Posted() {
    DeliverPosted();
    Log posted = FLog;
    FLog.clear();
    return posted;
  }
  Texts Boxes() const {
    Texts boxes;
    for (const auto& call : services.CallsOf("MessageBox"))
      boxes.push_back(call.Caption + ": " + call.Text + " (" + IntToStr(call.Style) + ")");
    return boxes;
  }
  QString Focused() const {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
  }

  TScriptedServices services;
  TActivityFrm* Form = nullptr;
  Texts Sent;                                      // the form's statements, in order
  std::function<bool(const std::string&)> Refuse;  // which of them the database refuses

 private:
  Log FLog;
  TLoggingForm FMain{FLog};
  std::unique_ptr<QWidget> FWindow;
};

const TGrowingFigures kBeanFigures{2, 0, 10, 12};  // thin 2, harvest weeks 10 to 12

// ---- Shape --------------------------------------------------------------------------------------

TEST_F(ActivityFrmTest, ShapeAndStateAfterConstruction) {
  TActivityFrm alone;
  EXPECT_EQ(alone.Caption(), "Activity Details");
  EXPECT_EQ(alone.size(), QSize(380, 244));
  EXPECT_TRUE(alone.CanNew);
  EXPECT_TRUE(alone.CanDelete);
  EXPECT_FALSE(alone.Editing);
  EXPECT_FALSE(alone.Loading);
  EXPECT_EQ((TGrowingFigures{alone.ThinWeeks, alone.TransplantWeeks, alone.MatureStartWeeks,
                             alone.MatureEndWeeks}),
            TGrowingFigures{});
  EXPECT_EQ(alone.ActivityId, 0);
  EXPECT_EQ(alone.VLMQuery1->Name(), "VLMQuery1");
  EXPECT_EQ(alone.VLMQuery1->DatabaseName(), "Sowbrook");
  EXPECT_FALSE(alone.VLMQuery1->ParamCheck());

  const char* const names[] = {"VarietyIC", "SowMonthIC", "SowWeekIC", "HarvestMthIC",
                               "HarvestWeekIC"};
  for (const char* name : names) {
    auto* combo = alone.findChild<TIncCombo*>(QString::fromLatin1(name));
    ASSERT_NE(combo, nullptr) << name;
    EXPECT_TRUE(combo->UseValues()) << name;
    EXPECT_EQ(combo->ItemIndex(), -1) << name;
  }
  for (TIncCombo* months : {alone.SowMonthIC, alone.HarvestMthIC}) {
    EXPECT_EQ(months->Items().Text(),
              "January\r\nFebruary\r\nMarch\r\nApril\r\nMay\r\nJune\r\nJuly\r\nAugust\r\n"
              "September\r\nOctober\r\nNovember\r\nDecember\r\n");
    EXPECT_EQ(months->Values().Text(),
              "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n");
    EXPECT_EQ(months->DropDownOptions().MaxRows(), 12);
  }
  for (TIncCombo* weeks : {alone.SowWeekIC, alone.HarvestWeekIC}) {
    EXPECT_EQ(weeks->Items().Text(), "First\r\nSecond\r\nThird\r\nFourth\r\n");
    EXPECT_EQ(weeks->Values().Text(), "1\r\n2\r\n3\r\n4\r\n");
  }
  Texts labels;
  for (QLabel* label : alone.findChildren<QLabel*>())
    labels.push_back(QStringToAnsi(label->text()));
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (Texts{"Harvest (start):", "Plant/Variety:", "Sow/Plant:", "Week:", "Week:"}));
  EXPECT_TRUE(Sent.empty()) << "construction reads nothing";
}

// ---- The plant/variety list ---------------------------------------------------------------------
TEST_F(ActivityFrmTest, PlantVarietyListInNameOrder) {
  const int carrot = InsertPlant("Carrot", kBeanFigures);
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int runner = InsertVariety(bean, "Runner", {-1, -1, 0, 0});
  const int broad = InsertVariety(bean, "Broad", {-1, -1, 0, 0});
  Form->Load(-1, -1);
  TIncCombo* list = Form->VarietyIC;
  EXPECT_EQ(list->Items().Text(), "Bean\r\nBean (Broad)\r\nBean (Runner)\r\nCarrot\r\n");
  EXPECT_EQ(list->Values().Text(), "-" + IntToStr(bean) + "\r\n" + IntToStr(broad) + "\r\n" +
                                       IntToStr(runner) + "\r\n-" + IntToStr(carrot) + "\r\n");
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(Focused(), "VarietyIC");

  // The remembered value is selected again: a plant activity, then a variety activity.
  const int planted = InsertActivity(carrot, 0, 3, 1, 5, 3);
  const int sown = InsertActivity(0, runner, 4, 2, 6, 4);
  Form->Load(planted, -1);
  EXPECT_EQ(list->ItemIndex(), 3);
  EXPECT_EQ(list->GetText(), "Carrot");
  Form->Load(sown, -1);
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(list->GetText(), "Bean (Runner)");
  EXPECT_EQ(list->Value(), IntToStr(runner));
  EXPECT_EQ(list->SelLength(), static_cast<int>(list->GetText().size())) << "all selected";
  EXPECT_TRUE(services.Calls.empty());
}

// Two plants of one name whose varieties interleave: the first plant's item comes again after the
// second plant's variety, each item with its own plant id.
TEST_F(ActivityFrmTest, TwoPlantsOfOneNameInterleave) {
  const int first = InsertPlant("Pea", kBeanFigures);
  const int second = InsertPlant("Pea", kBeanFigures);
  const int alpha = InsertVariety(first, "Alpha", {-1, -1, 0, 0});
  const int beta = InsertVariety(second, "Beta", {-1, -1, 0, 0});
  const int gamma = InsertVariety(first, "Gamma", {-1, -1, 0, 0});
  const int activity = InsertActivity(first, 0, 3, 1, 5, 3);
  Form->Load(activity, -1);
  TIncCombo* list = Form->VarietyIC;
  EXPECT_EQ(list->Items().Text(),
            "Pea\r\nPea (Alpha)\r\nPea\r\nPea (Beta)\r\nPea\r\nPea (Gamma)\r\n");
  EXPECT_EQ(list->Values().Text(), "-" + IntToStr(first) + "\r\n" + IntToStr(alpha) + "\r\n-" +
                                       IntToStr(second) + "\r\n" + IntToStr(beta) + "\r\n-" +
                                       IntToStr(first) + "\r\n" + IntToStr(gamma) + "\r\n");
  // The fill selects the last item of the value; the combo, entered, re-selects by value (the
  // first such item). Either is the same plant.
  EXPECT_TRUE(list->ItemIndex() == 0 || list->ItemIndex() == 4) << list->ItemIndex();
  EXPECT_EQ(list->Value(), "-" + IntToStr(first));
  EXPECT_EQ(list->GetText(), "Pea");
}

// A list whose query fails shows no message; the form goes on (the rest of Load runs).
TEST_F(ActivityFrmTest, FailingListQueryIsSwallowed) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int activity = InsertActivity(bean, 0, 3, 2, 5, 4);
  Refuse = [](const std::string& text) { return text.starts_with("select p.plant_id"); };
  Form->Load(activity, -1);
  EXPECT_EQ(Form->VarietyIC->Items().Count(), 0);
  EXPECT_EQ(Form->VarietyIC->ItemIndex(), -1);
  EXPECT_EQ(Dates(), (Texts{"March", "Second", "May", "Fourth"}));
  EXPECT_EQ(Form->VarietyIC->Value(), "") << "nothing to select";
  EXPECT_EQ(Figures(), TGrowingFigures{});
  EXPECT_FALSE(Form->Editing);
  EXPECT_FALSE(Form->Loading);
  EXPECT_TRUE(services.Calls.empty());
  EXPECT_FALSE(Form->VLMQuery1->Active());
}

// ---- Growing figures ----------------------------------------------------------------------------
TEST_F(ActivityFrmTest, GrowingFiguresTable) {
  struct Case {
    const char* name;
    TGrowingFigures plant;
    bool variety;  // the variety is chosen, else the plant
    TGrowingFigures own;
    TGrowingFigures effective;
  };
  const Case cases[] = {
      {"a plant activity reads the plant", {0, 3, 8, 9}, false, {}, {0, 3, 8, 9}},
      {"the variety's own", {2, 0, 10, 12}, true, {1, 0, 6, 7}, {1, 0, 6, 7}},
      {"maturity start 0 takes the plant's pair even with its own end set",
       {2, 0, 10, 12},
       true,
       {-1, -1, 0, 30},
       {2, 0, 10, 12}},
      {"thin -1 takes the plant's", {3, 0, 10, 12}, true, {-1, 0, 5, 6}, {3, 0, 5, 6}},
      {"thin 0 means none though the plant thins",
       {3, 0, 10, 12},
       true,
       {0, 0, 5, 6},
       {0, 0, 5, 6}},
      {"transplant -1 takes the plant's", {0, 4, 10, 12}, true, {0, -1, 5, 6}, {0, 4, 5, 6}},
      // Foreign figures from the file are clamped.
      {"a maturity end of two thousand million", {0, 0, 1, 2000000000}, false, {}, {0, 0, 1, 52}},
      {"negative and huge figures of a variety",
       {0, 0, 10, 12},
       true,
       {-7, 900, -4, -2},
       {0, 52, 1, 1}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "Plant" + IntToStr(++n);
    const int plant = InsertPlant(name, c.plant);
    int chosen = -plant;
    if (c.variety) chosen = InsertVariety(plant, "Own", c.own);
    const int activity =
        c.variety ? InsertActivity(0, chosen, 1, 1, 1, 1) : InsertActivity(plant, 0, 1, 1, 1, 1);
    Form->Load(activity, -1);
    EXPECT_EQ(Form->VarietyIC->Value(), IntToStr(chosen));
    EXPECT_EQ(Figures(), c.effective);
  }
  // Nothing chosen: zeros.
  Form->Load(-1, -1);
  EXPECT_EQ(Figures(), TGrowingFigures{});
  Form->Load(0, -1);
  EXPECT_EQ(Figures(), TGrowingFigures{});
}

// ---- The dates follow each other ----------------------------------------------------------------
TEST_F(ActivityFrmTest, UserChangesMoveTheOtherDate) {
  InsertPlant("Bean", kBeanFigures);
  InsertPlant("Leek", {0, 9, 20, 24});
  struct Step {
    const char* combo;
    const char* typed;
    Texts dates;  // sow month, sow week, harvest month, harvest week
  };
  const Step steps[] = {
      // Nothing chosen, figures 0: the harvest chosen first sets the same sow date.
      {"HarvestMthIC", "May", {"", "", "May", ""}},  // an empty week clears the other pair
      {"HarvestWeekIC", "Fourth", {"May", "Fourth", "May", "Fourth"}},
      // Choosing the plant moves the harvest to sow + its first maturity week.
      {"VarietyIC", "Bean", {"May", "Fourth", "August", "Second"}},
      {"SowMonthIC", "March", {"March", "Fourth", "June", "Second"}},
      {"SowWeekIC", "Second", {"March", "Second", "May", "Fourth"}},
      // Back across the year end.
      {"HarvestMthIC", "February", {"December", "Second", "February", "Fourth"}},
      {"HarvestWeekIC", "First", {"November", "Third", "February", "First"}},
      {"VarietyIC", "Leek", {"November", "Third", "April", "Third"}},
  };
  Form->Load(-1, -1);
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.combo) + " " + s.typed);
    Choose(Form->findChild<TIncCombo*>(QString::fromLatin1(s.combo)), s.typed);
    EXPECT_EQ(Dates(), s.dates);
  }
  // A sow month while the sow week is empty clears the harvest pair.
  Form->Load(-1, -1);
  Choose(Form->SowMonthIC, "June");
  EXPECT_EQ(Dates(), (Texts{"June", "", "", ""}));
  EXPECT_FALSE(Form->Loading);
}

// The program's own values never move a date: Load shows the stored harvest (not sow + maturity),
// the fill and the steps do not count as changes, also when every programmatic change of a
// combo's text reaches the handlers (as a combo that reports them would).
TEST_F(ActivityFrmTest, OnlyTheUsersChangeMovesTheOtherDate) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int activity = InsertActivity(bean, 0, 3, 2, 9, 1);  // harvest not at sow + 10 weeks
  for (TIncCombo* combo : {Form->VarietyIC})
    QObject::connect(combo, &QLineEdit::textChanged, Form, [this] { Form->VarietyICChange(Form); });
  for (TIncCombo* combo : {Form->SowMonthIC, Form->SowWeekIC})
    QObject::connect(combo, &QLineEdit::textChanged, Form,
                     [this] { Form->SowMonthICChange(Form); });
  for (TIncCombo* combo : {Form->HarvestMthIC, Form->HarvestWeekIC})
    QObject::connect(combo, &QLineEdit::textChanged, Form,
                     [this] { Form->HarvestMthICChange(Form); });

  Form->Load(activity, -1);
  EXPECT_EQ(Dates(), (Texts{"March", "Second", "September", "First"}));
  EXPECT_FALSE(Form->Editing);
  EXPECT_EQ(Posted(), Log{});

  // The user's change moves the harvest; the harvest set by the step moves nothing back.
  Choose(Form->SowWeekIC, "Third");
  EXPECT_EQ(Dates(), (Texts{"March", "Third", "June", "First"}));
  EXPECT_TRUE(Form->Editing);
  EXPECT_EQ(Posted(), Log{"8002 0 0"});
  Choose(Form->HarvestWeekIC, "Third");
  EXPECT_EQ(Dates(), (Texts{"April", "First", "June", "Third"}));
  EXPECT_EQ(Posted(), Log{}) << "one stretch of editing posts once";

  // A new activity's empty form: editing at once, nothing moved.
  Form->Load(-1, -1);
  EXPECT_EQ(Dates(), (Texts{"", "", "", ""}));
  EXPECT_TRUE(Form->Editing);
  EXPECT_EQ(Posted(), Log{"8002 0 0"});
}

// ---- Load ---------------------------------------------------------------------------------------
TEST_F(ActivityFrmTest, LoadTable) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int runner = InsertVariety(bean, "Runner", {-1, -1, 6, 8});
  const int planted = InsertActivity(bean, 0, 12, 3, 2, 4);
  const int sown = InsertActivity(0, runner, 4, 1, 5, 3);
  struct Case {
    const char* name;
    int id;
    std::string item;
    std::string value;
    Texts dates;
    bool editing;
    Log posted;
  };
  const Case cases[] = {
      {"a plant activity",
       planted,
       "Bean",
       "-" + IntToStr(bean),
       {"December", "Third", "February", "Fourth"},
       false,
       {}},
      {"a variety activity",
       sown,
       "Bean (Runner)",
       IntToStr(runner),
       {"April", "First", "May", "Third"},
       false,
       {}},
      {"0: an empty form, not editing", 0, "", "", {"", "", "", ""}, false, {}},
      {"-1: a new activity, editing at once", -1, "", "", {"", "", "", ""}, true, {"8002 0 0"}},
      {"an id that is not there: empty, not editing", 999, "", "", {"", "", "", ""}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form->Load(c.id, 77);
    EXPECT_EQ(Form->ActivityId, c.id);
    EXPECT_EQ(Form->VarietyIC->GetText(), c.item);
    EXPECT_EQ(Form->VarietyIC->Value(), c.value);
    EXPECT_EQ(Dates(), c.dates);
    EXPECT_EQ(Form->Editing, c.editing);
    EXPECT_FALSE(Form->Loading);
    EXPECT_EQ(Posted(), c.posted);
    EXPECT_FALSE(Form->VLMQuery1->Active());
  }
  EXPECT_TRUE(services.Calls.empty());
}

// Load empties every combo, also the one the user is in (a focused strict combo would otherwise
// take its first item), and gives VarietyIC the focus.
TEST_F(ActivityFrmTest, LoadEmptiesTheFocusedCombo) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  InsertPlant("Carrot", kBeanFigures);
  const int activity = InsertActivity(bean, 0, 3, 2, 5, 4);
  for (const char* name :
       {"VarietyIC", "SowMonthIC", "SowWeekIC", "HarvestMthIC", "HarvestWeekIC"}) {
    SCOPED_TRACE(name);
    Form->Load(activity, -1);
    auto* combo = Form->findChild<TIncCombo*>(QString::fromLatin1(name));
    combo->setFocus();
    QApplication::processEvents();
    Form->Load(-1, -1);
    EXPECT_EQ(Dates(), (Texts{"", "", "", ""}));
    EXPECT_EQ(Form->VarietyIC->GetText(), "");
    EXPECT_EQ(Form->VarietyIC->Value(), "");
    EXPECT_EQ(Focused(), "VarietyIC");
    Form->Load(0, -1);
    EXPECT_EQ(Dates(), (Texts{"", "", "", ""}));
  }
}

TEST_F(ActivityFrmTest, LoadReadFailure) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int activity = InsertActivity(bean, 0, 3, 2, 5, 4);
  Refuse = [](const std::string& text) { return text.starts_with("select plant_id"); };
  services.AnswerMessageBox(idOk, "Application Error");
  Form->Load(activity, -1);
  EXPECT_EQ(Boxes(), Texts{"Application Error: Unable to retrieve the Activity details (16)"});
  EXPECT_EQ(Form->VarietyIC->Items().Text(), "Bean\r\n") << "the list is filled";
  EXPECT_EQ(Dates(), (Texts{"", "", "", ""}));
  EXPECT_FALSE(Form->Editing);
  EXPECT_FALSE(Form->Loading);
  EXPECT_FALSE(Form->VLMQuery1->Active());
  // The form is usable.
  Choose(Form->VarietyIC, "Bean");
  EXPECT_EQ(Form->VarietyIC->Value(), "-" + IntToStr(bean));
  EXPECT_TRUE(Form->Editing);
}

// ---- Save ---------------------------------------------------------------------------------------
TEST_F(ActivityFrmTest, SaveValidationInOrder) {
  InsertPlant("Bean", kBeanFigures);
  auto* elsewhere = new QLineEdit(Form->parentWidget());  // where the focus waits
  // The user fills the plant and the sow date; the harvest combos, which the user cannot empty
  // again, are emptied by code.
  struct Step {
    std::function<void()> before;
    const char* focused;
    const char* message;
  };
  const Step steps[] = {
      {[] {}, "VarietyIC", "You must select the plant/variety"},
      {[this] { Choose(Form->VarietyIC, "Bean"); }, "SowMonthIC",
       "You must specify the sowing/planting month"},
      {[this] { Choose(Form->SowMonthIC, "March"); }, "SowWeekIC",
       "You must specify the sowing/planting week"},
      {[this] {
         Choose(Form->SowWeekIC, "Second");
         Form->HarvestMthIC->SetItemIndex(-1);
       },
       "HarvestMthIC", "You must specify the harvest month"},
      {[this] {
         Form->HarvestMthIC->SetValue("5");
         Form->HarvestWeekIC->SetItemIndex(-1);
       },
       "HarvestWeekIC", "You must specify the harvest week"},
  };
  Form->Load(-1, -1);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.message);
    s.before();
    elsewhere->setFocus();
    Sent.clear();
    services.Calls.clear();
    services.AnswerMessageBox(idOk, "Invalid Data");
    Form->Save();
    EXPECT_EQ(Boxes(), Texts{std::string("Invalid Data: ") + s.message + " (16)"});
    EXPECT_EQ(Focused(), s.focused);
    EXPECT_TRUE(Form->Editing);
    EXPECT_TRUE(Sent.empty()) << "nothing is written";
  }
  EXPECT_EQ(Count("activity"), 0);
  EXPECT_EQ(Count("schedule"), 0);
}

// A new activity of a plant and of a variety: the insert-and-select, the schedule's statements in
// the list's order, the rows read back, 0x801F with the new id; saved again, the update text and
// 0x8020.
TEST_F(ActivityFrmTest, SaveNewThenExisting) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int runner = InsertVariety(bean, "Runner", {-1, 4, 6, 7});  // thin 2 and transplant 4
  struct Case {
    const char* name;
    const char* item;
    std::string plantVariety;  // in the insert's values
    std::string updateChoice;  // in the update's assignments
    int choice;
    TGrowingFigures figures;
  };
  const Case cases[] = {
      {"a plant", "Bean", IntToStr(bean) + ", 0", ", plant_id=" + IntToStr(bean) + ", variety_id=0",
       -bean, kBeanFigures},
      {"a variety",
       "Bean (Runner)",
       "0, " + IntToStr(runner),
       ", plant_id=0, variety_id=" + IntToStr(runner),
       runner,
       {2, 4, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form->Load(-1, -1);
    Posted();
    Choose(Form->VarietyIC, c.item);
    Choose(Form->SowMonthIC, "December");
    Choose(Form->SowWeekIC, "Third");
    EXPECT_EQ(Figures(), c.figures);
    const Texts dates = Dates();
    Sent.clear();
    Form->Save();
    const int id = Form->ActivityId;
    ASSERT_GT(id, 0);
    const schedule_build::TActivityDates shown{
        id, c.choice, {12, 3}, schedule_build::StepForward({12, 3}, c.figures.MatureStartWeeks)};
    const std::vector<TScheduleRow> rows = schedule_build::ScheduleRows(shown, c.figures);
    Texts expected{
        "insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, "
        "variety_id) values(12, 3, " +
        IntToStr(shown.Harvest.Month) + ", " + IntToStr(shown.Harvest.Week) + ", " +
        c.plantVariety + ");\nselect lastautoinc(activity, activity_id) activity_id from activity"};
    for (const std::string& s : ScheduleStatements(id, rows)) expected.push_back(s);
    EXPECT_EQ(Sent, expected);
    EXPECT_EQ(ScheduleOf(id), Sorted(rows));
    EXPECT_EQ(FirstInt("select variety_id from activity where activity_id = " + IntToStr(id),
                       "variety_id"),
              c.choice > 0 ? c.choice : 0);
    EXPECT_FALSE(Form->Editing);
    EXPECT_EQ(Posted(), Log{"801F " + IntToStr(id) + " 0"});
    EXPECT_EQ(Dates(), dates);

    // Saved again after a change of the harvest week alone (the sow date follows): an update,
    // and every row rewritten.
    Choose(Form->HarvestWeekIC, "Second");
    EXPECT_EQ(Posted(), Log{"8002 0 0"});
    const schedule_build::TCalendarWeek harvest{shown.Harvest.Month, 2};
    const schedule_build::TCalendarWeek sow =
        schedule_build::StepBack(harvest, c.figures.MatureStartWeeks);
    const std::vector<TScheduleRow> again =
        schedule_build::ScheduleRows({id, c.choice, sow, harvest}, c.figures);
    Sent.clear();
    Form->Save();
    expected = {"update activity set sow_mth=" + IntToStr(sow.Month) +
                ", sow_wk=" + IntToStr(sow.Week) + ", harvest_mth=" + IntToStr(harvest.Month) +
                ", harvest_wk=2" + c.updateChoice + " where activity_id=" + IntToStr(id)};
    for (const std::string& s : ScheduleStatements(id, again)) expected.push_back(s);
    EXPECT_EQ(Sent, expected);
    EXPECT_EQ(ScheduleOf(id), Sorted(again));
    EXPECT_EQ(Form->ActivityId, id);
    EXPECT_EQ(Posted(), Log{"8020 " + IntToStr(id) + " 0"});
  }
  EXPECT_EQ(Count("activity"), 2);
  EXPECT_TRUE(services.Calls.empty());
}

// Saving an existing activity deletes all of its rows, also rows the list would not make, and no
// other activity's.
TEST_F(ActivityFrmTest, SaveRewritesAllRowsOfTheActivityOnly) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int mine = InsertActivity(bean, 0, 3, 2, 5, 4);
  const int other = InsertActivity(bean, 0, 6, 1, 8, 3);
  for (int id : {mine, other})
    for (int i = 0; i < 3; ++i)
      Exec(
          "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
          "wk_start) values(" +
          IntToStr(id) + ", 3, " + IntToStr(bean) + ", 0, 7, " + IntToStr(i + 1) + ")");
  const Texts others = ScheduleOf(other);
  Form->Load(mine, -1);
  Choose(Form->HarvestWeekIC, "Third");  // the harvest week alone (the sow date follows)
  Form->Save();
  const schedule_build::TCalendarWeek sow = schedule_build::StepBack({5, 3}, 10);
  EXPECT_EQ(ScheduleOf(mine),
            Sorted(schedule_build::ScheduleRows({mine, -bean, sow, {5, 3}}, kBeanFigures)));
  EXPECT_EQ(ScheduleOf(other), others);
}

// At most 52 harvest rows, whatever the file says about the plant.
TEST_F(ActivityFrmTest, ForeignFiguresWriteAtMost52HarvestRows) {
  const int huge = InsertPlant("Huge", {0, 0, 1, 2000000000});
  Form->Load(-1, -1);
  Choose(Form->VarietyIC, "Huge");
  Choose(Form->SowMonthIC, "January");
  Choose(Form->SowWeekIC, "First");
  Form->Save();
  const int id = Form->ActivityId;
  EXPECT_EQ(
      FirstInt("select count(*) n from schedule where activity_type_id = 3 and activity_id = " +
                   IntToStr(id),
               "n"),
      52);
  EXPECT_EQ(ScheduleOf(id),
            Sorted(schedule_build::ScheduleRows({id, -huge, {1, 1}, {1, 2}}, {0, 0, 1, 52})));
}

// A refused insert of the activity: "Save Error" with the message, editing kept, nothing posted,
// the activity still new; the next save inserts it.
TEST_F(ActivityFrmTest, SaveFailureKeepsEditing) {
  InsertPlant("Bean", kBeanFigures);
  Form->Load(-1, -1);
  Choose(Form->VarietyIC, "Bean");
  Choose(Form->SowMonthIC, "March");
  Choose(Form->SowWeekIC, "Second");
  Posted();
  Refuse = [](const std::string& text) { return text.starts_with("insert into activity"); };
  services.AnswerMessageBox(idOk, "Save Error");
  Form->Save();
  EXPECT_EQ(Boxes(), Texts{std::string("Save Error: Failed to save the activity details: ") +
                           kBlocked + " (16)"});
  EXPECT_TRUE(Form->Editing);
  EXPECT_EQ(Form->ActivityId, -1);
  EXPECT_EQ(Posted(), Log{});
  EXPECT_FALSE(Form->VLMQuery1->Active());
  EXPECT_EQ(Count("activity"), 0);

  Refuse = nullptr;
  Form->Save();
  EXPECT_GT(Form->ActivityId, 0);
  EXPECT_EQ(Posted(), Log{"801F " + IntToStr(Form->ActivityId) + " 0"});
}

// Another program deletes the activity (with its schedule rows) while it is shown: the update
// finds no row, so no schedule row is written for it, and the save fails with its message; the
// form stays editing and posts nothing.
TEST_F(ActivityFrmTest, SavingAnActivityAnotherProgramDeletedFails) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int id = InsertActivity(bean, 0, 3, 2, 5, 4);
  const int kept = InsertActivity(bean, 0, 6, 1, 8, 3);
  Form->Load(id, -1);
  Choose(Form->HarvestWeekIC, "Third");
  EXPECT_EQ(Posted(), Log{"8002 0 0"});
  {
    main_form_test::TOtherProgram other(FFile);
    other.Exec("delete from schedule where activity_id = " + IntToStr(id));
    EXPECT_EQ(other.Exec("delete from activity where activity_id = " + IntToStr(id)), 1);
  }
  Sent.clear();
  services.AnswerMessageBox(idOk, "Save Error");
  Form->Save();
  EXPECT_EQ(Boxes(), Texts{"Save Error: Failed to save the activity details: The activity is no "
                           "longer in the data file (16)"});
  ASSERT_FALSE(Sent.empty());
  EXPECT_TRUE(Sent[0].starts_with("update activity set ")) << Sent[0];
  EXPECT_EQ(Sent.size(), 1u) << Sent.back();
  EXPECT_EQ(ScheduleOf(id), Texts{}) << "no rows for an activity that is gone";
  EXPECT_EQ(Count("activity"), 1);
  EXPECT_EQ(FirstInt("select count(*) n from activity where activity_id = " + IntToStr(kept), "n"),
            1);
  EXPECT_TRUE(Form->Editing);
  EXPECT_EQ(Form->ActivityId, id);
  EXPECT_EQ(Posted(), Log{});
  EXPECT_FALSE(Form->VLMQuery1->Active());
}

// The schedule's failures end the save as a save failure (a failed delete of the old rows, then a
// failed insert of one row): editing kept, nothing posted, a new activity keeps its id, and the
// next save updates it and writes all of its rows.
TEST_F(ActivityFrmTest, ScheduleFailureIsASaveFailure) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> refuse;
    size_t rowsLeft;  // schedule rows of the activity after the failed save
  };
  int inserts = 0;
  const Case cases[] = {
      {"the delete of the old rows",
       [](const std::string& text) { return text.starts_with("delete from schedule"); }, 0},
      {"the second row's insert",
       [&inserts](const std::string& text) {
         return text.starts_with("insert into schedule") && ++inserts == 2;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form->Load(-1, -1);
    Choose(Form->VarietyIC, "Bean");
    Choose(Form->SowMonthIC, "March");
    Choose(Form->SowWeekIC, "Second");
    Posted();
    Refuse = c.refuse;
    services.AnswerMessageBox(idOk, "Save Error");
    Form->Save();
    EXPECT_EQ(Boxes(), Texts{std::string("Save Error: Failed to save the activity details: ") +
                             kBlocked + " (16)"});
    services.Calls.clear();
    const int id = Form->ActivityId;
    ASSERT_GT(id, 0) << "the new activity keeps the id its insert gave";
    EXPECT_TRUE(Form->Editing);
    EXPECT_EQ(Posted(), Log{});
    EXPECT_FALSE(Form->VLMQuery1->Active());
    EXPECT_EQ(ScheduleOf(id).size(), c.rowsLeft);

    Refuse = nullptr;
    Sent.clear();
    Form->Save();
    ASSERT_FALSE(Sent.empty());
    EXPECT_TRUE(Sent[0].starts_with("update activity set ")) << Sent[0];
    EXPECT_EQ(Form->ActivityId, id);
    EXPECT_EQ(ScheduleOf(id),
              Sorted(schedule_build::ScheduleRows({id, -bean, {3, 2}, {5, 4}}, kBeanFigures)));
    EXPECT_FALSE(Form->Editing);
    EXPECT_EQ(Posted(), Log{"8020 " + IntToStr(id) + " 0"});
  }
  EXPECT_EQ(Count("activity"), 2);
}

// ---- Cancel and delete --------------------------------------------------------------------------
TEST_F(ActivityFrmTest, CancelTable) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int activity = InsertActivity(bean, 0, 3, 2, 5, 4);
  struct Case {
    const char* name;
    int id;
    int answer;
    const char* question;
    bool editingAfter;
    Log posted;
  };
  const Case cases[] = {
      {"a new activity, Yes",
       -1,
       idYes,
       "Are you sure you want to delete this new activity?",
       false,
       {"8021 0 0"}},
      {"a new activity, No",
       -1,
       idNo,
       "Are you sure you want to delete this new activity?",
       true,
       {}},
      {"an existing one, Yes",
       activity,
       idYes,
       "Are you sure you want to cancel your changes?",
       false,
       {"8021 0 0"}},
      {"an existing one, No",
       activity,
       idNo,
       "Are you sure you want to cancel your changes?",
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form->Load(c.id, -1);
    if (c.id > 0) Choose(Form->SowWeekIC, "Third");
    Posted();
    services.Calls.clear();
    services.AnswerMessageBox(c.answer, "Confirm Cancel");
    Form->Cancel();
    EXPECT_EQ(Boxes(), Texts{std::string("Confirm Cancel: ") + c.question + " (36)"});
    EXPECT_EQ(Form->Editing, c.editingAfter);
    EXPECT_EQ(Posted(), c.posted);
  }
  EXPECT_EQ(Count("activity"), 1);
}

TEST_F(ActivityFrmTest, DeleteTable) {
  const int bean = InsertPlant("Bean", kBeanFigures);
  const int activity = InsertActivity(bean, 0, 3, 2, 5, 4);
  Exec(
      "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
      "wk_start) values(" +
      IntToStr(activity) + ", 1, " + IntToStr(bean) + ", 0, 3, 2)");
  const std::string deleteQuestion =
      "Confirm Delete: This will remove all associated schedules.  Are you sure you want to "
      "continue? (36)";

  // An unsaved activity that is not editing: nothing to delete.
  Form->Load(-1, -1);
  services.AnswerMessageBox(idYes, "Confirm Cancel");
  Form->Cancel();
  Posted();
  services.Calls.clear();
  services.AnswerMessageBox(idOk, "Invalid Action");
  Form->Delete();
  EXPECT_EQ(Boxes(), Texts{"Invalid Action: There is nothing to delete (16)"});
  EXPECT_EQ(Posted(), Log{});

  // An unsaved activity being edited: Delete is Cancel.
  Form->Load(-1, -1);
  Posted();
  services.Calls.clear();
  services.AnswerMessageBox(idYes, "Confirm Cancel");
  Form->Delete();
  EXPECT_EQ(Boxes(),
            Texts{"Confirm Cancel: Are you sure you want to delete this new activity? (36)"});
  EXPECT_EQ(Posted(), Log{"8021 0 0"});

  // A stored one, answered No: nothing changes.
  Form->Load(activity, -1);
  Choose(Form->SowWeekIC, "Third");
  Posted();
  services.Calls.clear();
  services.AnswerMessageBox(idNo, "Confirm Delete");
  Form->Delete();
  EXPECT_EQ(Boxes(), Texts{deleteQuestion});
  EXPECT_TRUE(Form->Editing);
  EXPECT_EQ(Posted(), Log{});
  EXPECT_EQ(Count("activity"), 1);

  // Yes: the activity and its rows are gone, the form is clean, 0x8022.
  services.Calls.clear();
  services.AnswerMessageBox(idYes, "Confirm Delete");
  Form->Delete();
  EXPECT_EQ(Boxes(), Texts{deleteQuestion});
  EXPECT_FALSE(Form->Editing);
  EXPECT_EQ(Posted(), Log{"8022 0 0"});
  EXPECT_EQ(Count("activity"), 0);
  EXPECT_EQ(Count("schedule"), 0);
}

}  // namespace activity_form_test

// ---- In the running program ---------------------------------------------------------------------
namespace activity_form_program_test {

using activity_form_test::RowText;
using activity_form_test::Texts;

using ActivityInTheProgram = main_form_test::MainFormFixture;

// The user adds an activity from the schedule view with the New button, picks the plant by typing
// and the sow month from the drop-down list with the mouse, and saves with the Save button: the
// activity's schedule rows, the ones the grid draws, are in the file, and the window shows the
// schedule again.
TEST_F(ActivityInTheProgram, UserRecordsASowing) {
  const int bean = AddPlant("Bean");  // harvest 10 to 12 weeks after sowing
  SetDetailFormMaker(TDetailFormKind::Activity, DetailFormMakerOf<TActivityFrm>());
  TForm1& window = StartMainForm();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  QTest::mouseClick(window.NewSB, Qt::LeftButton);
  DeliverPosted();
  auto* form = dynamic_cast<TActivityFrm*>(DetailForm(TDetailFormKind::Activity));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(form->isVisible());
  EXPECT_EQ(form->ActivityId, -1);
  EXPECT_TRUE(window.SaveSB->isEnabled());

  form->VarietyIC->setFocus();
  QTest::keyClicks(form->VarietyIC, QStringLiteral("Bean"));
  form->SowMonthIC->setFocus();
  QTest::keyClick(form->SowMonthIC, Qt::Key_Down);  // drops the list down
  TIncDropDownList* list = form->SowMonthIC->List();
  ASSERT_NE(list, nullptr);
  const TRect april = list->CellRect(0, 3);
  const QPoint at(april.Left + 5, (april.Top + april.Bottom) / 2);
  QTest::mousePress(list->windowHandle(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(list->windowHandle(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  EXPECT_EQ(form->SowMonthIC->GetText(), "April");
  form->SowWeekIC->setFocus();
  QTest::keyClicks(form->SowWeekIC, QStringLiteral("Third"));
  EXPECT_EQ(form->HarvestMthIC->GetText(), "July");
  EXPECT_EQ(form->HarvestWeekIC->GetText(), "First");

  QTest::mouseClick(window.SaveSB, Qt::LeftButton);
  DeliverPosted();
  const int id = form->ActivityId;
  ASSERT_GT(id, 0);
  EXPECT_FALSE(form->Editing);
  EXPECT_FALSE(form->isVisible()) << "the schedule view is shown again";
  EXPECT_FALSE(window.SaveSB->isEnabled());

  TVLMQuery query(nullptr);  // on the window's database, by its name
  query.SetDatabaseName(app_test::kAppDatabaseName);
  data_file::TAppStatement sql(query);
  const Texts rows = activity_form_test::ScheduleRowsOf(sql, id);
  EXPECT_EQ(rows, (Texts{"1/" + IntToStr(id) + "/" + IntToStr(bean) + "/0/4/3",
                         "3/" + IntToStr(id) + "/" + IntToStr(bean) + "/0/7/1",
                         "3/" + IntToStr(id) + "/" + IntToStr(bean) + "/0/7/2",
                         "3/" + IntToStr(id) + "/" + IntToStr(bean) + "/0/7/3"}));
  EXPECT_TRUE(services.CallsOf("MessageBox").empty());
}

}  // namespace activity_form_program_test
