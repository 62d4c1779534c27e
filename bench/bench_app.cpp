// The waits a user feels, on a large garden: a data file made by the builder with 500 plants,
// 2,000 varieties (four to a plant) and 5,000 activities with their schedule rows (harvest windows
// of 1 to 8 weeks, the rows listed by the activity editor's own schedule_build::ScheduleRows),
// opened by the real main window with the program's detail forms, offscreen.
//
// Each wait is measured from the user's action to the window painted complete (grab() of the
// whole main window, which paints every visible widget):
//   - the first window of a process: the bench started again as a fresh process (as a user
//     starts the program), from its launch to its main window painted; its steps are printed
//     apart (loading, Qt's application object, the window built, shown, the start-up message,
//     the paint), and its SQL is the start-up's statements run in another fresh process;
//   - start-up: the main window made and shown, its start-up message delivered, the first paint;
//   - plant node: in the plants view, another plant's node selected (the plant editor loads it);
//   - plants view: the "Plants & Varieties" button from the schedule view (the tree rebuilt);
//   - month node: in the schedule view with 12 months shown, another month's node selected
//     (the grid filled from the database);
//   - save activity: a new activity saved in the activity editor (its schedule rows written),
//     the main window's messages delivered (the tree rebuilt, the grid refreshed), the paint;
//   - grid paint: the schedule grid of 12 months painted again (no database work).
// The time in SQL is measured apart: the statements the wait runs, replayed on a second database
// component on the same file, every row read through every column; the widgets' time is the
// wait less that. Google Benchmark reports the wall time of each wait (manual time); the summary
// prints, for each wait, the median and range of its runs, and the medians of SQL and widgets,
// in milliseconds beside the target of 100 ms.
// Runs offscreen (QT_QPA_PLATFORM=offscreen unless set); the data file goes to a scratch folder
// under SOWBROOK_BENCH_DIR (or the system's temporary folder), removed at the end.
// --make-garden only makes the data file and prints its folder, which stays; --first-window
// [--shot FILE] (with SOWBROOK_COMMON_APPDATA at such a folder) is one first window on it, its
// picture saved to FILE when asked (to compare what the user sees before and after a change).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "app/AboutForm.h"
#include "app/ActivityForm.h"
#include "app/Application.h"
#include "app/DetailForms.h"
#include "app/MainForm.h"
#include "app/ScheduleBuild.h"
#include "app/ScheduleForm.h"
#include "app/datafile/AppStatement.h"
#include "app/datafile/DataFileBuilder.h"
#include "app/datafile/DataFileSettings.h"
#include "app/password/Codec.h"
#include "controls/IncCombo.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"
#include "platform/ProcessStats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPlants = 500;
constexpr int kVarietiesPerPlant = 4;
constexpr int kActivities = 5000;
constexpr double kTargetMs = 100.0;
// Runs of each wait: the summary gives their median and range (a loaded machine spreads them).
constexpr int kRuns = 9;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* const kPlantWords[] = {"Bean",  "Beet",   "Cabbage", "Carrot", "Chard",
                                   "Kale",  "Leek",   "Lettuce", "Onion",  "Parsnip",
                                   "Pea",   "Radish", "Spinach", "Squash", "Tomato"};

// The figures of plant p: maturity from 8 to 14 weeks, a harvest window of 1 to 8 weeks.
schedule_build::TGrowingFigures PlantFigures(int p) {
  const int start = 8 + p % 7;
  const int window = 1 + p % 8;
  return {p % 3 == 0 ? 2 : 0, p % 4 == 0 ? 4 : 0, start, start + window - 1};
}

// The bench's data file and the database component that fills it and replays the waits' SQL.
class TGarden {
 public:
  TGarden() {
    const char* base = std::getenv("SOWBROOK_BENCH_DIR");
    FFolder = std::filesystem::path(base != nullptr && *base ? base
                                                             : std::filesystem::temp_directory_path()
                                                                   .string()) /
              ("sowbrook-bench-app-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(FFolder / data_file::kCompanyFolder /
                                        data_file::kProductFolder);
    setenv("SOWBROOK_COMMON_APPDATA", FFolder.string().c_str(), 1);
    FFile = data_file::DataFilePath(FFolder.string());
    const data_file::TBuildOutcome outcome = data_file::BuildDataFile(FFile);
    if (outcome.Result != data_file::TBuildResult::Made) {
      std::fprintf(stderr, "the data file was not made: %s\n", outcome.Message.c_str());
      std::exit(1);
    }
  }
  ~TGarden() {
    Close();
    if (FKept) return;
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  // The folder stays when the garden goes (for a profile of the program on it).
  void Keep() { FKept = true; }
  const std::filesystem::path& Folder() const { return FFolder; }

  // Opened shared as the program opens it, or exclusive (no other process may open it then).
  void Open(bool exclusive = false) {
    FDatabase = std::make_unique<TVLMDatabase>(DefaultSession);
    FDatabase->SetDatabaseName("BenchReplay");
    FDatabase->SetDatabaseFileName(FFile);
    data_file::ApplyDataFileSettings(*FDatabase);
    FDatabase->SetExclusive(exclusive);
    FDatabase->Open();
    FQuery = std::make_unique<TVLMQuery>(nullptr);
    FQuery->SetDatabaseName("BenchReplay");
    FStatement = std::make_unique<data_file::TAppStatement>(*FQuery);
  }
  void Close() {
    FStatement.reset();
    FQuery.reset();
    FDatabase.reset();
  }

  // 500 plants, 2,000 varieties, 5,000 activities and their rows, in one transaction.
  void Fill() {
    Open();
    data_file::TAppStatement& sql = *FStatement;
    FDatabase->StartTransaction();
    std::vector<int> plantIds;
    std::vector<std::pair<int, int>> varietyIds;  // (variety, plant index)
    for (int p = 0; p < kPlants; ++p) {
      const schedule_build::TGrowingFigures f = PlantFigures(p);
      const std::string name = std::string(kPlantWords[p % 15]) + " " + std::to_string(1000 + p);
      sql.Open("insert into plant(plant_name, dys_germination_start, dys_germination_end, "
               "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(" +
               data_file::SQLText(name) + ", 7, 14, " + std::to_string(f.MatureStartWeeks) +
               ", " + std::to_string(f.MatureEndWeeks) + ", " + std::to_string(f.ThinWeeks) +
               ", " + std::to_string(f.TransplantWeeks) +
               ");\nselect lastautoinc(plant, plant_id) plant_id from plant");
      plantIds.push_back(sql.Int("plant_id"));
      sql.Close();
      for (int v = 0; v < kVarietiesPerPlant; ++v) {
        // Every other variety keeps the plant's figures (maturity 0: "same as plant").
        const bool own = v % 2 == 1;
        const int start = own ? 6 + (p + v) % 9 : 0;
        const int end = own ? start + (p + v) % 8 : 0;
        sql.Open("insert into variety(plant_id, variety_name, dys_germination_start, "
                 "dys_germination_end, wks_mature_start, wks_mature_end, wks_thin, "
                 "wks_transplant, notes) values(" +
                 std::to_string(plantIds.back()) + ", " +
                 data_file::SQLText("Variety " + std::to_string(v + 1)) + ", 0, 0, " +
                 std::to_string(start) + ", " + std::to_string(end) +
                 ", -1, -1, '');\nselect lastautoinc(variety, variety_id) variety_id from variety");
        varietyIds.emplace_back(sql.Int("variety_id"), p);
        sql.Close();
        FVarietyFigures[varietyIds.back().first] = schedule_build::VarietyFigures(
            {-1, -1, start, end}, PlantFigures(p));
      }
    }
    FFirstVariety = varietyIds.front().first;
    for (int a = 0; a < kActivities; ++a) {
      // One activity in five is of a plant, the others of a variety.
      const bool ofPlant = a % 5 == 0;
      const int p = (a * 7) % kPlants;
      const auto& variety = varietyIds[static_cast<size_t>((a * 13) % (kPlants * kVarietiesPerPlant))];
      const schedule_build::TGrowingFigures figures =
          ofPlant ? PlantFigures(p) : FVarietyFigures[variety.first];
      const schedule_build::TCalendarWeek sow{1 + a % 12, 1 + (a / 12) % 4};
      const schedule_build::TCalendarWeek harvest =
          schedule_build::StepForward(sow, figures.MatureStartWeeks);
      const int plantId = ofPlant ? plantIds[static_cast<size_t>(p)] : 0;
      const int varietyId = ofPlant ? 0 : variety.first;
      sql.Open("insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, "
               "variety_id) values(" +
               std::to_string(sow.Month) + ", " + std::to_string(sow.Week) + ", " +
               std::to_string(harvest.Month) + ", " + std::to_string(harvest.Week) + ", " +
               std::to_string(plantId) + ", " + std::to_string(varietyId) +
               ");\nselect lastautoinc(activity, activity_id) activity_id from activity");
      const int activityId = sql.Int("activity_id");
      sql.Close();
      const schedule_build::TActivityDates dates{
          activityId, ofPlant ? -plantId : varietyId, sow, harvest};
      for (const schedule_build::TScheduleRow& row : schedule_build::ScheduleRows(dates, figures)) {
        sql.Exec(schedule_build::InsertScheduleRowSQL(row));
        ++FScheduleRows;
      }
    }
    FDatabase->Commit();
    Close();
  }

  // Replays the statements, reading every row through every column; the milliseconds taken.
  double Replay(const std::vector<std::string>& statements) {
    const Clock::time_point start = Clock::now();
    TVLMQuery& query = FStatement->Query();
    for (const std::string& text : statements) {
      if (text.rfind("select", 0) != 0) {
        FStatement->Exec(text);
        continue;
      }
      FStatement->Open(text);
      TFields& fields = query.Fields();
      for (FStatement->First(); !FStatement->Eof(); FStatement->Next())
        for (int32_t f = 0; f < fields.Count(); ++f)
          benchmark::DoNotOptimize(fields[f]->AsString());
      FStatement->Close();
    }
    return MsSince(start);
  }

  int FirstVariety() const { return FFirstVariety; }
  int ScheduleRows() const { return FScheduleRows; }
  const std::string& File() const { return FFile; }

 private:
  std::filesystem::path FFolder;
  std::string FFile;
  std::unique_ptr<TVLMDatabase> FDatabase;
  std::unique_ptr<TVLMQuery> FQuery;
  std::unique_ptr<data_file::TAppStatement> FStatement;
  std::map<int, schedule_build::TGrowingFigures> FVarietyFigures;
  int FFirstVariety = 0;
  int FScheduleRows = 0;
  bool FKept = false;
};

TGarden* GGarden = nullptr;

void Deliver() {
  for (int round = 0; round < 10; ++round) QCoreApplication::sendPostedEvents();
}

// The schedule grid's fill from `month` over 12 months, as the form runs it.
std::string ScheduleFillSQL(int month) {
  const int end = month == 1 ? 12 : month - 1;
  const std::string condition =
      month == 1 ? " where s.mth_start >= 1 and s.mth_start <= 12"
                 : " where s.mth_start >= " + std::to_string(month) + " or s.mth_start <= " +
                       std::to_string(end);
  return "select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
         "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, t.sort_order "
         "from schedule s left outer join activity_type t on t.activity_type_id = "
         "s.activity_type_id left outer join variety v on v.variety_id = s.variety_id left outer "
         "join plant vp on vp.plant_id = v.plant_id left outer join plant p on p.plant_id = "
         "s.plant_id" +
         condition + " order by s.mth_start, s.wk_start, t.sort_order";
}
const char kPlantTreeSQL[] =
    "select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer join "
    "variety v on v.plant_id = p.plant_id order by plant_name, variety_name";

struct TWait {
  std::string Name;
  std::vector<double> Total;
  std::vector<double> Sql;
};
std::vector<TWait> GWaits;

TWait& WaitNamed(const std::string& name) {
  for (TWait& w : GWaits)
    if (w.Name == name) return w;
  GWaits.push_back({name, {}, {}});
  return GWaits.back();
}

void Record(benchmark::State& state, const std::string& name, double totalMs, double sqlMs) {
  state.SetIterationTime(totalMs / 1000.0);
  TWait& wait = WaitNamed(name);
  wait.Total.push_back(totalMs);
  wait.Sql.push_back(sqlMs);
}

// The main window on the garden, as the program's entry makes it.
std::unique_ptr<TForm1> StartMainWindow() {
  auto form = std::make_unique<TForm1>();
  Application()->SetMainForm(form.get());
  form->show();
  Deliver();
  return form;
}
void StopMainWindow(std::unique_ptr<TForm1>& form) {
  Application()->SetMainForm(nullptr);
  form.reset();
  FreeDetailForms();
}
void Paint(QWidget& w) { benchmark::DoNotOptimize(w.grab()); }

int CurrentMonth(const TForm1& form) {
  const QTreeWidgetItem* node = form.TreeView1->currentItem();
  return node == nullptr ? 1 : node->data(0, Qt::UserRole).toInt();
}

void BM_StartUp(benchmark::State& state) {
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::unique_ptr<TForm1> form = StartMainWindow();
    Paint(*form);
    const double total = MsSince(start);
    const int month = CurrentMonth(*form);
    StopMainWindow(form);
    // Opening the file is the component's (counted with the widgets); the legend, the window
    // settings and one fill (the first show's load waits for the start-up message's).
    const double sql = GGarden->Replay(
        {"select activity_type_id, colour_value from activity_type",
         "select setting_key, setting_value from setting where setting_key like 'window%'",
         ScheduleFillSQL(month)});
    Record(state, "start-up to the first paint", total, sql);
  }
}

void BM_PlantNode(benchmark::State& state) {
  std::unique_ptr<TForm1> form = StartMainWindow();
  form->PlantsSB->click();
  Deliver();
  int node = 0;
  for (auto _ : state) {
    node = (node + 37) % form->TreeView1->topLevelItemCount();
    QTreeWidgetItem* item = form->TreeView1->topLevelItem(node);
    const Clock::time_point start = Clock::now();
    form->TreeView1->setCurrentItem(item);
    Deliver();
    Paint(*form);
    const double total = MsSince(start);
    const double sql = GGarden->Replay(
        {"select plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
         "wks_mature_end, wks_thin, wks_transplant from plant where plant_id = " +
         std::to_string(item->data(0, Qt::UserRole).toInt())});
    Record(state, "switching plant nodes", total, sql);
  }
  StopMainWindow(form);
}

void BM_PlantsView(benchmark::State& state) {
  std::unique_ptr<TForm1> form = StartMainWindow();
  for (auto _ : state) {
    form->ScheduleSB->click();
    Deliver();
    const Clock::time_point start = Clock::now();
    form->PlantsSB->click();
    Deliver();
    Paint(*form);
    const double total = MsSince(start);
    const double sql = GGarden->Replay({kPlantTreeSQL});
    Record(state, "switching to the plants view", total, sql);
  }
  StopMainWindow(form);
}

void BM_MonthNode(benchmark::State& state) {
  std::unique_ptr<TForm1> form = StartMainWindow();
  int month = CurrentMonth(*form);
  for (auto _ : state) {
    month = month % 12 + 1;
    const Clock::time_point start = Clock::now();
    form->TreeView1->setCurrentItem(form->TreeView1->topLevelItem(month - 1));
    Deliver();
    Paint(*form);
    const double total = MsSince(start);
    Record(state, "switching month nodes (12 months shown)", total,
           GGarden->Replay({ScheduleFillSQL(month)}));
  }
  StopMainWindow(form);
}

// The SQL time of each save's writes (the activity, its schedule rows), the fill apart.
std::vector<double> GSaveWrites;

void BM_SaveActivity(benchmark::State& state) {
  std::unique_ptr<TForm1> form = StartMainWindow();
  const int month = CurrentMonth(*form);
  for (auto _ : state) {
    form->NewAct->trigger();
    Deliver();
    auto* editor = dynamic_cast<TActivityFrm*>(DetailForm(TDetailFormKind::Activity));
    if (editor == nullptr || editor->ActivityId != -1) {
      state.SkipWithError("the activity editor did not open for a new activity");
      break;
    }
    editor->VarietyIC->SetValue(std::to_string(GGarden->FirstVariety()));
    editor->VarietyICChange(editor->VarietyIC);
    editor->SowMonthIC->SetValue("3");
    editor->SowWeekIC->SetValue("2");
    editor->SowMonthICChange(editor->SowMonthIC);
    const Clock::time_point start = Clock::now();
    form->SaveAct->trigger();
    Deliver();
    Paint(*form);
    const double total = MsSince(start);
    if (editor->Editing) {
      state.SkipWithError("the activity was not saved");
      break;
    }
    // The save's statements replayed: an activity and its rows written under a key of no
    // activity (taken away again afterwards, untimed), then the grid's fill.
    std::vector<std::string> statements = {
        "insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
        "values(3, 2, 5, 4, 0, " + std::to_string(GGarden->FirstVariety()) + ")",
        "select lastautoinc(activity, activity_id) activity_id from activity",
        "delete from schedule where activity_id = -7"};
    for (const schedule_build::TScheduleRow& row : schedule_build::ScheduleRows(
             {-7, GGarden->FirstVariety(), {3, 2}, {5, 4}},
             {editor->ThinWeeks, editor->TransplantWeeks, editor->MatureStartWeeks,
              editor->MatureEndWeeks}))
      statements.push_back(schedule_build::InsertScheduleRowSQL(row));
    const double writes = GGarden->Replay(statements);
    GSaveWrites.push_back(writes);
    const double sql = writes + GGarden->Replay({ScheduleFillSQL(month)});
    GGarden->Replay({"delete from schedule where activity_id = -7",
                     "delete from activity where sow_mth = 3 and sow_wk = 2 and harvest_mth = 5 "
                     "and harvest_wk = 4 and activity_id > " + std::to_string(editor->ActivityId)});
    Record(state, "saving an activity (tree and grid refreshed)", total, sql);
  }
  StopMainWindow(form);
}

void BM_GridPaint(benchmark::State& state) {
  std::unique_ptr<TForm1> form = StartMainWindow();
  auto* grid = dynamic_cast<TScheduleFrm*>(DetailForm(TDetailFormKind::Schedule));
  if (grid == nullptr) {
    state.SkipWithError("no schedule grid is shown");
    StopMainWindow(form);
    return;
  }
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Paint(*grid->StringGrid1->viewport());
    Record(state, "painting the grid (12 months)", MsSince(start), 0.0);
  }
  StopMainWindow(form);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string FormatRange(double low, double high) {
  char text[40];
  std::snprintf(text, sizeof text, "%.1f-%.1f", low, high);
  return text;
}

// One line: the name, the median and the range of the values.
void PrintMedianAndRange(const char* name, const std::vector<double>& values) {
  if (values.empty()) return;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  std::printf("%-46s %10.1f %15s\n", name, Median(values), FormatRange(*low, *high).c_str());
}

// ---- The first window of a process ----
// The program started afresh, as a user starts it: the bench runs itself again with
// --first-window, which does what the program's entry does (the engine's registrations, the
// application object, the main window made and shown, its start-up message delivered) and paints
// the window once; it prints the steady clock at its entry and the milliseconds to the end of
// each step. The SQL of that start is measured in another fresh process (--first-sql): the data
// file opened by a database component of its own with the program's settings, then the start-up's
// statements (the legend, the window settings, the fill of the current month's 12 months), every
// row read through every column.

// The main window with its database open timed.
class TTimedForm1 : public TForm1 {
 public:
  double OpenMs = 0.0;

 protected:
  void OpenDatabase() override {
    const Clock::time_point start = Clock::now();
    TForm1::OpenDatabase();
    OpenMs = MsSince(start);
  }
};

int64_t SteadyNs(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

int FirstWindowChild(int argc, char** argv) {
  const Clock::time_point entered = Clock::now();
  // --first-window --shot FILE: the painted window is also saved as a picture (after the times).
  const std::string shot = argc >= 4 && std::string(argv[2]) == "--shot" ? argv[3] : "";
  TVLMMainScope access;
  VLMRegisterSQLProcessor();
  VLMRegisterSQLExpressions();
  InitCodec();
  const double engine = MsSince(entered);
  TApplication application(argc, argv);
  TApplication::setWindowIcon(ProgramIcon());
  InstallDetailFormMakers();
  const double qtApplication = MsSince(entered);
  double built = 0.0, shown = 0.0, delivered = 0.0, painted = 0.0, opened = 0.0;
  int month = 0;
  bool saved = true;
  {
    TTimedForm1 form;
    built = MsSince(entered);
    application.SetMainForm(&form);
    RunGuarded([&] { form.show(); });
    shown = MsSince(entered);
    Deliver();
    delivered = MsSince(entered);
    Paint(form);
    painted = MsSince(entered);
    opened = form.OpenMs;
    month = CurrentMonth(form);
    if (!shot.empty() && !form.grab().save(QString::fromStdString(shot))) {
      std::fprintf(stderr, "the picture was not saved: %s\n", shot.c_str());
      saved = false;
    }
    application.SetMainForm(nullptr);
  }
  FreeDetailForms();
  std::printf("main_ns %lld engine %.3f qt_application %.3f built %.3f shown %.3f open %.3f "
              "delivered %.3f painted %.3f month %d\n",
              static_cast<long long>(SteadyNs(entered)), engine, qtApplication, built, shown,
              opened, delivered, painted, month);
  return saved ? 0 : 1;
}

long MinorFaults() { return static_cast<long>(ProcessMinorFaults()); }

int FirstSqlChild(int month) {
  TVLMMainScope access;
  VLMRegisterSQLProcessor();
  VLMRegisterSQLExpressions();
  InitCodec();
  const char* folder = std::getenv("SOWBROOK_COMMON_APPDATA");
  const Clock::time_point start = Clock::now();
  TVLMDatabase database(DefaultSession);
  database.SetDatabaseName("BenchFirst");
  database.SetDatabaseFileName(data_file::DataFilePath(folder != nullptr ? folder : ""));
  data_file::ApplyDataFileSettings(database);
  database.Open();
  const double open = MsSince(start);
  TVLMQuery query(nullptr);
  query.SetDatabaseName("BenchFirst");
  data_file::TAppStatement statement(query);
  // The fill twice: the first on the fresh process, the second as a month switch meets it.
  double statements[4] = {};
  long faults[4] = {};  // the kernel's page faults of each statement (fresh memory touched)
  const std::string texts[4] = {
      "select activity_type_id, colour_value from activity_type",
      "select setting_key, setting_value from setting where setting_key like 'window%'",
      ScheduleFillSQL(month), ScheduleFillSQL(month)};
  for (int i = 0; i < 4; ++i) {
    const long faultsBefore = MinorFaults();
    const Clock::time_point at = Clock::now();
    statement.Open(texts[i]);
    TFields& fields = query.Fields();
    for (statement.First(); !statement.Eof(); statement.Next())
      for (int32_t f = 0; f < fields.Count(); ++f) benchmark::DoNotOptimize(fields[f]->AsString());
    statement.Close();
    statements[i] = MsSince(at);
    faults[i] = MinorFaults() - faultsBefore;
  }
  std::printf("open %.3f legend %.3f settings %.3f fill %.3f fill_again %.3f fill_faults %ld "
              "fill_again_faults %ld\n",
              open, statements[0], statements[1], statements[2], statements[3], faults[2], faults[3]);
  return 0;
}

// The child's "key value" pairs.
std::map<std::string, double> RunChild(const QStringList& arguments, int64_t* launchNs) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const Clock::time_point launch = Clock::now();
  child.start(QCoreApplication::applicationFilePath(), arguments);
  std::map<std::string, double> values;
  if (!child.waitForFinished(60000) || child.exitCode() != 0) return values;
  if (launchNs != nullptr) *launchNs = SteadyNs(launch);
  std::istringstream line(child.readAllStandardOutput().toStdString());
  std::string key;
  double value = 0.0;
  while (line >> key >> value) values[key] = value;
  return values;
}

struct TFirstWindows {
  std::vector<double> Launch, Engine, QtApplication, Built, Shown, Open, Delivered, Painted;
  std::vector<double> SqlOpen, Legend, Settings, Fill, FillAgain;
};

// kRuns first windows, each followed by a fresh process's start-up SQL; recorded as a wait.
TFirstWindows RunFirstWindows() {
  TFirstWindows runs;
  TWait& wait = WaitNamed("the first window of a process");
  for (int r = 0; r < kRuns; ++r) {
    int64_t launchNs = 0;
    std::map<std::string, double> w = RunChild({"--first-window"}, &launchNs);
    if (w.count("painted") == 0) {
      std::fprintf(stderr, "the first window's process failed\n");
      std::exit(1);
    }
    std::map<std::string, double> s =
        RunChild({"--first-sql", QString::number(static_cast<int>(w["month"]))}, nullptr);
    if (s.count("fill") == 0) {
      std::fprintf(stderr, "the first SQL's process failed\n");
      std::exit(1);
    }
    const double launch = static_cast<double>(static_cast<int64_t>(w["main_ns"]) - launchNs) / 1e6;
    runs.Launch.push_back(launch);
    runs.Engine.push_back(w["engine"]);
    runs.QtApplication.push_back(w["qt_application"] - w["engine"]);
    runs.Built.push_back(w["built"] - w["qt_application"]);
    runs.Shown.push_back(w["shown"] - w["built"]);
    runs.Open.push_back(w["open"]);
    runs.Delivered.push_back(w["delivered"] - w["shown"]);
    runs.Painted.push_back(w["painted"] - w["delivered"]);
    runs.SqlOpen.push_back(s["open"]);
    runs.Legend.push_back(s["legend"]);
    runs.Settings.push_back(s["settings"]);
    runs.Fill.push_back(s["fill"]);
    runs.FillAgain.push_back(s["fill_again"]);
    wait.Total.push_back(launch + w["painted"]);
    wait.Sql.push_back(s["open"] + s["legend"] + s["settings"] + s["fill"]);
  }
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (argc >= 2 && std::string(argv[1]) == "--first-window") return FirstWindowChild(argc, argv);
  if (argc >= 3 && std::string(argv[1]) == "--first-sql") return FirstSqlChild(std::atoi(argv[2]));
  TVLMMainScope access;
  VLMRegisterSQLProcessor();
  VLMRegisterSQLExpressions();
  InitCodec();
  TApplication application(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "--make-garden") {
    // The garden alone, kept: SOWBROOK_COMMON_APPDATA=<the folder printed> with --first-window
    // starts the program's first window on it (under a profiler, say).
    TGarden garden;
    garden.Fill();
    garden.Keep();
    std::printf("%s\n", garden.Folder().string().c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);

  std::printf("Filling the garden: %d plants, %d varieties, %d activities...\n", kPlants,
              kPlants * kVarietiesPerPlant, kActivities);
  TGarden garden;
  GGarden = &garden;
  const Clock::time_point fillStart = Clock::now();
  garden.Fill();
  std::printf("  %d schedule rows, filled in %.0f ms\n", garden.ScheduleRows(), MsSince(fillStart));
  // The first windows come first, with no other process on the file (as a user starts it).
  const TFirstWindows first = RunFirstWindows();
  garden.Open();

  InstallDetailFormMakers();

  const auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(kRuns)->Unit(
        benchmark::kMillisecond);
  };
  add("start-up", BM_StartUp);
  add("plant node", BM_PlantNode);
  add("plants view", BM_PlantsView);
  add("month node", BM_MonthNode);
  add("save activity", BM_SaveActivity);
  add("grid paint", BM_GridPaint);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-46s %10s %15s %10s %10s  %s\n",
              ("wait (median of " + std::to_string(kRuns) + ")").c_str(), "total ms", "range ms",
              "SQL ms", "widgets ms", "target 100 ms");
  for (const TWait& w : GWaits) {
    const double total = Median(w.Total);
    const double sql = std::min(Median(w.Sql), total);
    const auto [low, high] = std::minmax_element(w.Total.begin(), w.Total.end());
    const std::string range = w.Total.empty() ? std::string("-")
                                              : FormatRange(*low, *high);
    std::printf("%-46s %10.1f %15s %10.1f %10.1f  %s\n", w.Name.c_str(), total, range.c_str(), sql,
                total - sql, total < kTargetMs ? "under" : "ABOVE");
  }

  // Where the first window's time goes.
  std::printf("\n%-46s %10s %15s\n", "the first window's steps (median)", "ms", "range ms");
  const std::pair<const char*, const std::vector<double>*> steps[] = {
      {"process start to main (loading)", &first.Launch},
      {"engine registrations", &first.Engine},
      {"Qt's application object", &first.QtApplication},
      {"main window built", &first.Built},
      {"shown (file opened, months, grid form)", &first.Shown},
      {"  of which the data file's open", &first.Open},
      {"start-up message (grid filled)", &first.Delivered},
      {"first paint", &first.Painted},
      {"fresh process: the data file's open", &first.SqlOpen},
      {"fresh process: legend", &first.Legend},
      {"fresh process: window settings", &first.Settings},
      {"fresh process: the grid's fill", &first.Fill},
      {"fresh process: the same fill again", &first.FillAgain}};
  for (const auto& [name, values] : steps) PrintMedianAndRange(name, *values);

  if (!GSaveWrites.empty()) {
    std::printf("\n");
    PrintMedianAndRange("a save's writes (SQL, the fill apart)", GSaveWrites);
  }

  // Where the grid's fill spends its SQL time: the schedule rows alone, the rows with their four
  // joins, and the same on the file opened exclusive (no locks among processes to take or check).
  const std::vector<std::pair<const char*, std::string>> parts = {
      {"schedule rows alone (30,400)",
       "select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id from "
       "schedule s"},
      {"the grid's fill (four outer joins, ordered)", ScheduleFillSQL(3)}};
  std::printf("\n%-46s %10s %10s\n", "the grid's SQL (median of 3)", "shared ms", "exclusive ms");
  std::vector<double> shared[2], exclusive[2];
  for (int pass = 0; pass < 2; ++pass) {
    garden.Close();
    garden.Open(pass == 1);
    for (size_t i = 0; i < parts.size(); ++i)
      for (int r = 0; r < 3; ++r)
        (pass == 0 ? shared : exclusive)[i].push_back(garden.Replay({parts[i].second}));
  }
  for (size_t i = 0; i < parts.size(); ++i)
    std::printf("%-46s %10.1f %10.1f\n", parts[i].first, Median(shared[i]), Median(exclusive[i]));
  garden.Close();
  return 0;
}
