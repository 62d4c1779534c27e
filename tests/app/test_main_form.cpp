// The main window's start-up and closing: the data file found, keyed and opened (or refused with
// its message and the program ending), the months shown with today's selected, the stored
// geometry restored and written back, and the layout a user sees.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QProxyStyle>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/MainFormSettings.h"
#include "app/Utils.h"
#include "app/password/DataFilePassword.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMSessions.h"
#include "platform/SysUtils.h"
#include "tests/app/harness/AppHarness.h"
#include "tests/app/test_main_form_fixture.h"

namespace main_form_start_test {

using namespace main_form_test;

using StartUp = MainFormFixture;
using WindowSettings = MainFormFixture;
using MainFormLayout = MainFormFixture;

std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the event loop until it is asked to quit; its result (-1 when nothing ended it).
int RunEventLoop() {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  guard.start(5000);
  return QCoreApplication::exec();
}

// The months, today's selected, and the schedule grid hosted for it; the database component as
// the data file's settings make it.
TEST_F(StartUp, OpensTheDataFileAndSelectsTodaysMonth) {
  const struct {
    uint16_t Month;
    const char* Selected;
  } cases[] = {{1, "January"}, {7, "July"}, {12, "December"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Selected);
    services.Today = EncodeDate(2026, c.Month, 28);
    TForm1& form = StartMainForm(false);
    EXPECT_TRUE(form.isVisible());
    std::string months;
    for (int m = 1; m <= 12; ++m) months += (m > 1 ? " " : "") + MonthName(m, false);
    const std::string expected =
        std::string(months).insert(months.find(c.Selected) + std::string(c.Selected).size(), "*");
    EXPECT_EQ(Tree(), expected);
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(form.TreeView1->topLevelItem(i)->data(0, Qt::UserRole).toInt(), i + 1);
    EXPECT_EQ(form.ViewMode(), TViewMode::Schedule);
    EXPECT_EQ(form.NewAct->toolTip(), "Add activity");
    EXPECT_EQ(form.DeleteAct->toolTip(), "Delete the current activity");
    const std::string load = "schedule Load " + std::to_string(c.Month) + " 0";
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{load});
    EXPECT_EQ(form.CurrentDetailForm(), Stub(TDetailFormKind::Schedule));
    EXPECT_EQ(Stub(TDetailFormKind::Schedule)->parentWidget(), form.DetailsP);

    // The posted start-up message shows the months again; not maximised with no settings.
    DeliverPosted();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{load});
    EXPECT_EQ(Tree(), expected);
    EXPECT_FALSE(form.isMaximized());

    TVLMDatabase& database = *form.VLMDatabase1;
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(database.DatabaseName(), "Sowbrook");
    EXPECT_EQ(database.SessionName(), "Default");
    EXPECT_FALSE(database.Exclusive());
    EXPECT_EQ(database.DatabaseFileName(), FFolder.File("Brackwell/Sowbrook/sowbrook.vdb"));
    EXPECT_EQ(database.FormatVersion(), 4.2);
    EXPECT_EQ(database.Options().PageSize(), 4096);
    EXPECT_EQ(database.Options().ExtentPageCount(), 8);
    EXPECT_EQ(database.Options().MaxSessionCount(), 367);
    EXPECT_EQ(database.Options().RandomSearchRetryCount(), 10);
    EXPECT_EQ(database.LockParams().RetryCount(), 10);
    EXPECT_EQ(database.LockParams().Delay(), 500);
    EXPECT_EQ(database.CryptoParams().CryptoAlgorithm(), craBlowfish);
    EXPECT_EQ(database.CryptoParams().CryptoMode(), acmCTS);
    EXPECT_EQ(database.CryptoParams().GetKeySize(), 56);
    EXPECT_FALSE(database.CryptoParams().UseInitVector());
    EXPECT_EQ(database.CryptoParams().Password(), BuildDataFilePassword());
    EXPECT_EQ(form.VLMQuery1->DatabaseName(), "Sowbrook");
    EXPECT_FALSE(form.VLMQuery1->ParamCheck());

    // Opening again closes the component before its file name is set.
    EXPECT_TRUE(form.OpenDataFile());
    EXPECT_TRUE(database.Connected());
    TakeCalls();
    EXPECT_TRUE(services.CallsOf("MessageBox").empty());
    StopMainForm();
  }
}

// The hosted form may put off the reads of a Load only between the first showing and the
// start-up message, which loads it again; every later Load reads at once.
TEST_F(StartUp, OnlyTheFirstShowingsLoadMayWait) {
  services.Today = EncodeDate(2026, 4, 2);
  TForm1& form = StartMainForm(false);
  TStubDetailForm* schedule = Stub(TDetailFormKind::Schedule);
  ASSERT_NE(schedule, nullptr);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"schedule Load 4 0"});
  EXPECT_TRUE(schedule->LoadMayWait);
  DeliverPosted();
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"schedule Load 4 0"});
  EXPECT_FALSE(schedule->LoadMayWait);
  ClickNode("June");
  const std::vector<std::string> clicked = TakeCalls();
  ASSERT_FALSE(clicked.empty());
  EXPECT_EQ(clicked.back(), "schedule Load 6 0");
  EXPECT_FALSE(schedule->LoadMayWait);
  EXPECT_TRUE(form.OpenDataFile());
  EXPECT_FALSE(schedule->LoadMayWait) << "opening again is no start-up";
}

// A window whose database opening raises something outside the Exception family.
class TFormOpeningBadly : public TForm1 {
 protected:
  void OpenDatabase() override { throw 42; }
};

// Each refused start-up: its message box, the window never usable, the event loop ended by a
// queued quit with 0, and the data file's bytes as they were.
TEST_F(StartUp, RefusedDataFilesEndTheProgram) {
  checkFileAtEnd = false;
  CloseDataFile(false);
  const std::string good = ReadBytes(FFile);
  const std::string folder = FFolder.Path().string();
  enum class TSetUp {
    NoFolder,
    NoFile,
    FolderAtPath,
    OtherPassword,
    NotADatabase,
    CutShort,
    Empty,
    NonException
  };
  const struct {
    TSetUp SetUp;
    const char* Text;  // the whole text, or its start where the engine's message follows
    bool EngineMessage;
    const char* Caption;
  } cases[] = {
      {TSetUp::NoFolder, "Unable to determine the common application data location", false,
       "Data File Error"},
      {TSetUp::NoFile, "The data file does not exist.  Please reinstall the application", false,
       "No Data File"},
      {TSetUp::FolderAtPath, "The data file does not exist.  Please reinstall the application",
       false, "No Data File"},
      {TSetUp::OtherPassword, "Failed to open the data file: ", true, "Data File Error"},
      {TSetUp::NotADatabase, "Failed to open the data file: ", true, "Data File Error"},
      {TSetUp::CutShort, "Failed to open the data file: ", true, "Data File Error"},
      {TSetUp::Empty, "Failed to open the data file: ", true, "Data File Error"},
      {TSetUp::NonException, "Failed to open the data file", false, "Data File Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text + std::to_string(static_cast<int>(c.SetUp)));
    std::filesystem::remove_all(FFile);
    services.Folder = folder;
    switch (c.SetUp) {
      case TSetUp::NoFolder:
        services.Folder.reset();
        break;
      case TSetUp::NoFile:
        break;
      case TSetUp::FolderAtPath:
        std::filesystem::create_directory(FFile);
        break;
      case TSetUp::OtherPassword: {
        TVLMDatabase other(DefaultSession);
        other.SetDatabaseName("Other");
        other.SetDatabaseFileName(FFile);
        data_file::ApplyDataFileOptions(other);
        data_file::ApplyDataFileCrypto(other, std::string(32, 'A'));
        other.CreateDatabase();
        other.Close();
        break;
      }
      case TSetUp::NotADatabase:
        test_support::WriteWholeFile(FFile, std::string(8192, 'x'));
        break;
      case TSetUp::CutShort:
        test_support::WriteWholeFile(FFile, good.substr(0, good.size() / 2));
        break;
      case TSetUp::Empty:
        test_support::WriteWholeFile(FFile, std::string());
        break;
      case TSetUp::NonException:
        test_support::WriteWholeFile(FFile, good);
        break;
    }
    const bool isFile = std::filesystem::is_regular_file(FFile);
    const std::string before = isFile ? ReadBytes(FFile) : "";

    services.AnswerMessageBox(idOk, c.Caption);
    TForm1& form = c.SetUp == TSetUp::NonException ? StartMainForm<TFormOpeningBadly>(false)
                                                   : StartMainForm(false);
    const auto boxes = services.CallsOf("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Style, 16);
    if (c.EngineMessage) {
      EXPECT_EQ(boxes[0].Text.rfind(c.Text, 0), 0u) << boxes[0].Text;
      EXPECT_GT(boxes[0].Text.size(), std::string(c.Text).size()) << "the engine's message";
    } else {
      EXPECT_EQ(boxes[0].Text, c.Text);
    }
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.isEnabled());
    EXPECT_FALSE(form.VLMDatabase1->Connected());
    EXPECT_EQ(form.TreeView1->topLevelItemCount(), 0);
    EXPECT_TRUE(TakeCalls().empty()) << "no detail form was shown";

    EXPECT_EQ(RunEventLoop(), 0) << "the loop ends by the queued quit";
    EXPECT_EQ(form.TreeView1->topLevelItemCount(), 0) << "no start-up message was posted";
    if (isFile) {
      EXPECT_EQ(ReadBytes(FFile), before) << "the file's bytes are unchanged";
    }
    StopMainForm();
    services.Calls.clear();
  }
}

// ---------------------------------------------------------------------------------------------
// The stored geometry

// The restore rule on its own: the rows, the window as designed, the screen; the geometry after
// the stored values and the stored maximised state.
TEST(WindowSettingsRule, RowsBecomeTheGeometry) {
  const TScreenSize screen{1280, 1024};
  const TWindowGeometry design{272, 292, 696, 480};  // top, left, width, height
  const struct {
    const char* Name;
    TSettingRows Rows;
    TWindowGeometry Window;
    TWindowGeometry Expected;
    bool Maximised;
  } cases[] = {
      {"empty table", {}, design, design, false},
      {"all stored",
       {{"window_top", "10"},
        {"window_left", "20"},
        {"window_height", "400"},
        {"window_width", "600"},
        {"window_maximised", "1"}},
       design,
       {10, 20, 600, 400},
       true},
      {"negative top and left give 0",
       {{"window_top", "-20"}, {"window_left", "-1"}},
       design,
       {0, 0, 696, 480},
       false},
      {"top not an integer: centred",
       {{"window_top", "abc"}},
       {100, 292, 696, 480},
       {(1024 - 480) / 2, 292, 696, 480},
       false},
      {"left not an integer: centred",
       {{"window_left", "1.5"}},
       {272, 0, 695, 480},
       {272, (1280 - 695) / 2, 695, 480},
       false},
      {"height above screen + top",
       {{"window_height", "5000"}},
       {144, 292, 696, 480},
       {144, 292, 696, 1168},
       false},
      {"width above screen + left",
       {{"window_width", "9999"}},
       {272, 292, 696, 480},
       {272, 292, 1280 + 292, 480},
       false},
      {"negative width and height leave the design",
       {{"window_width", "-5"}, {"window_height", "-1"}},
       design,
       design,
       false},
      {"sizes not integers keep the design",
       {{"window_width", "wide"}, {"window_height", ""}},
       design,
       design,
       false},
      {"a later row overrides",
       {{"window_top", "5"},
        {"window_top", "7"},
        {"window_maximised", "1"},
        {"window_maximised", "0"}},
       design,
       {7, 292, 696, 480},
       false},
      {"keys are case-sensitive and whole",
       {{"Window_top", "1"}, {"window_top ", "2"}, {"window_topx", "3"}, {"windows", "4"}},
       design,
       design,
       false},
      {"maximised: any integer but 0", {{"window_maximised", "-3"}}, design, design, true},
      {"maximised: not an integer", {{"window_maximised", "yes"}}, design, design, false},
      {"extreme values",
       {{"window_top", "2147483647"}, {"window_height", "2147483647"}},
       design,
       {2147483647, 292, 696, 1024 + 272},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TStoredWindow stored = ReadWindowSettings(c.Rows, c.Window, screen);
    const TWindowGeometry g = ApplyStoredWindow(stored, c.Window);
    EXPECT_EQ(g.Top, c.Expected.Top);
    EXPECT_EQ(g.Left, c.Expected.Left);
    EXPECT_EQ(g.Width, c.Expected.Width);
    EXPECT_EQ(g.Height, c.Expected.Height);
    EXPECT_EQ(stored.Maximised, c.Maximised);
  }
}

TEST(WindowSettingsRule, RowsToWrite) {
  EXPECT_EQ(WindowSettingsToWrite(true, {1, 2, 3, 4}), (TSettingRows{{"window_maximised", "1"}}));
  EXPECT_EQ(WindowSettingsToWrite(false, {-1, 2, 3, 4}), (TSettingRows{{"window_maximised", "0"},
                                                                       {"window_top", "-1"},
                                                                       {"window_left", "2"},
                                                                       {"window_height", "4"},
                                                                       {"window_width", "3"}}));
}

// Through the window: stored rows restore it on the pinned screen; closing writes them back
// (inserted the first time, updated later); closed and opened again the window keeps its place.
TEST_F(WindowSettings, RestoredAtStartAndWrittenAtClose) {
  const std::string keys = "select setting_key, setting_value from setting order by setting_key";
  const std::vector<const char*> columns = {"setting_key", "setting_value"};

  // Empty table: the design, centred, not maximised.
  TForm1* form = &StartMainForm();
  EXPECT_EQ(form->geometry(),
            QRect((kHarnessScreenWidth - 696) / 2, (kHarnessScreenHeight - 480) / 2, 696, 480));
  EXPECT_FALSE(form->isMaximized());
  form->setGeometry(40, 30, 700, 500);
  EXPECT_TRUE(form->close());
  StopMainForm();
  EXPECT_EQ(Rows(keys, {"setting_key", "setting_value"}),
            "window_height/500 | window_left/40 | window_maximised/0 | window_top/30 | "
            "window_width/700");

  // Opened again: the same place and size, and closing updates the rows in place.
  for (int round = 0; round < 2; ++round) {
    form = &StartMainForm();
    EXPECT_EQ(form->geometry(), QRect(40, 30, 700, 500)) << "round " << round;
    EXPECT_TRUE(form->close());
    StopMainForm();
    EXPECT_EQ(FirstInt("select count(*) n from setting", "n"), 5);
  }

  // Closed maximised: only window_maximised is written; the next start restores the normal
  // geometry, then maximises.
  form = &StartMainForm();
  form->showMaximized();
  EXPECT_TRUE(form->close());
  StopMainForm();
  EXPECT_EQ(Rows(keys, {"setting_key", "setting_value"}),
            "window_height/500 | window_left/40 | window_maximised/1 | window_top/30 | "
            "window_width/700");
  form = &StartMainForm(false);
  EXPECT_EQ(form->geometry(), QRect(40, 30, 700, 500));
  EXPECT_TRUE(form->StoredMaximised());
  EXPECT_FALSE(form->isMaximized());
  TakeCalls();
  DeliverPosted();
  EXPECT_TRUE(form->isMaximized());
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"schedule Load 12 0"})
      << "the months shown again";
  StopMainForm();
}

// Stored values applied through the window on the pinned 1280 x 1024 screen.
TEST_F(WindowSettings, StoredValuesOnThePinnedScreen) {
  Seed("insert into setting(setting_key, setting_value) values('window_top', '-20')");
  Seed("insert into setting(setting_key, setting_value) values('window_left', 'abc')");
  Seed("insert into setting(setting_key, setting_value) values('window_height', '5000')");
  Seed("insert into setting(setting_key, setting_value) values('Window_width', '300')");
  TForm1& form = StartMainForm();
  const int centredTop = (kHarnessScreenHeight - 480) / 2;
  EXPECT_EQ(form.geometry(),
            QRect((kHarnessScreenWidth - 696) / 2, 0, 696, kHarnessScreenHeight + centredTop));
}

// A window that records the statements its own query runs.
class TFormRecordingSQL : public TForm1 {
 public:
  TFormRecordingSQL() {
    VLMDatabase1->BeforeExecuteSQL = [this](TVLMQuery* query, bool& /*abort*/) {
      if (query != VLMQuery1.get()) return;
      std::string text;
      for (int32_t i = 0; i < query->SQL().Count(); ++i) text += query->SQL()[i];
      Statements.push_back(text);
    };
  }
  std::vector<std::string> Statements;
};

// The statements exactly: the read at start-up; at closing a count per key, then an insert for a
// key not stored yet or an update for one that is.
TEST_F(WindowSettings, TheStatements) {
  Seed("insert into setting(setting_key, setting_value) values('window_top', '40')");
  auto* form = &StartMainForm<TFormRecordingSQL>();
  EXPECT_EQ(form->Statements,
            std::vector<std::string>{"select setting_key, setting_value from setting where "
                                     "setting_key like 'window%'"});
  form->Statements.clear();
  form->setGeometry(20, 40, 600, 400);
  form->close();
  const auto count = [](const char* key) {
    return "select count(*) key_exists from setting where setting_key='" + std::string(key) + "'";
  };
  const auto insert = [](const char* key, const char* value) {
    return "insert into setting(setting_key, setting_value) values('" + std::string(key) + "', '" +
           value + "')";
  };
  EXPECT_EQ(
      form->Statements,
      (std::vector<std::string>{
          count("window_maximised"), insert("window_maximised", "0"), count("window_top"),
          "update setting set setting_value='40' where setting_key='window_top'",
          count("window_left"), insert("window_left", "20"), count("window_height"),
          insert("window_height", "400"), count("window_width"), insert("window_width", "600")}));
  StopMainForm();

  form = &StartMainForm<TFormRecordingSQL>();
  form->Statements.clear();
  form->showMaximized();
  form->close();
  EXPECT_EQ(form->Statements,
            (std::vector<std::string>{
                count("window_maximised"),
                "update setting set setting_value='1' where setting_key='window_maximised'"}));
}

// A key whose writing fails does not stop the keys after it, and the window closes.
class TFormFailingOneKey : public TForm1 {
 protected:
  void WriteSetting(const std::string& key, const std::string& value) override {
    if (key == "window_left") {
      data_file::TAppStatement(*VLMQuery1).Open("select * from setting");
      throw Exception("the disk is full");
    }
    TForm1::WriteSetting(key, value);
  }
};

TEST_F(WindowSettings, AFailingKeyDoesNotStopTheOthers) {
  TForm1& form = StartMainForm<TFormFailingOneKey>();
  form.setGeometry(50, 60, 610, 410);
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.VLMQuery1->Active());
  StopMainForm();
  EXPECT_EQ(Rows("select setting_key, setting_value from setting order by setting_key",
                 {"setting_key", "setting_value"}),
            "window_height/410 | window_maximised/0 | window_top/60 | window_width/610");
  EXPECT_TRUE(services.CallsOf("MessageBox").empty());
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(MainFormLayout, AsDesigned) {
  TForm1& form = StartMainForm();
  EXPECT_EQ(form.Caption(), "Sowbrook");
  EXPECT_EQ(form.size(), QSize(696, 480));
  EXPECT_EQ(form.minimumSize(), QSize(540, 350));
  EXPECT_EQ(form.ToolBarP->height(), 30);
  EXPECT_EQ(form.PlantsSB->text(), "Plants && Varieties");
  EXPECT_GE(form.PlantsSB->width(), 90);
  EXPECT_EQ(form.ScheduleSB->width(), 90);
  EXPECT_GE(form.PlantsSB->width(),
            form.PlantsSB->fontMetrics().horizontalAdvance("Plants & Varieties"))
      << "the whole caption shows";
  EXPECT_TRUE(form.ScheduleSB->isChecked());
  EXPECT_FALSE(form.PlantsSB->isChecked());
  EXPECT_EQ(form.LeftP->width(), 153);
  EXPECT_EQ(form.LeftP->minimumWidth(), 96);
  EXPECT_EQ(form.Splitter1->handleWidth(), 8);
  EXPECT_EQ(form.DetailsP->x(), 153 + 8);
  EXPECT_EQ(form.DetailsP->width(), 696 - 153 - 8);
  EXPECT_FALSE(form.Panel2->isVisible());
  EXPECT_EQ(form.BitBtn1->text(), "Plants");
  EXPECT_EQ(form.BitBtn2->text(), "Activities");
  EXPECT_EQ(form.BitBtn3->text(), "Schedule");
  EXPECT_TRUE(form.BitBtn2->isHidden());
  EXPECT_EQ(form.AddPlantAct->text(), "&New Plant");
  EXPECT_EQ(form.AddVarietyAct->text(), "New &Variety");
  EXPECT_EQ(form.AddActivityAct->text(), "&New Activity");
  EXPECT_EQ(form.SaveAct->toolTip(), "Save changes");
  EXPECT_EQ(form.CancelAct->toolTip(), "Cancel changes");
  EXPECT_EQ(form.AboutAct->toolTip(), "About Sowbrook");
  EXPECT_EQ(form.NewSB->defaultAction(), form.NewAct);
  EXPECT_EQ(form.AboutSB->defaultAction(), form.AboutAct);
  for (const char* name :
       {"TreeView1", "DetailsP", "Panel2", "BitBtn1", "NewSB", "DeleteSB", "SaveSB", "CancelSB",
        "NewAct", "DeleteAct", "SaveAct", "CancelAct", "AboutAct", "AddPlantAct", "AddVarietyAct",
        "AddActivityAct", "PlantPUM", "PlantVarPUM"}) {
    EXPECT_NE(form.findChild<QObject*>(name), nullptr) << name;
  }

  // The left panel keeps its width when the window grows; the details panel takes the rest.
  form.resize(900, 600);
  EXPECT_EQ(form.LeftP->width(), 153);
  EXPECT_EQ(form.DetailsP->width(), 900 - 153 - 8);
  EXPECT_EQ(Stub(TDetailFormKind::Schedule)->size(), form.DetailsP->size());
}

// The tool buttons' icons, each made from the one size a button paints where the style has it,
// paint what the style's whole icon paints, in every mode and state; where the style's pixmap is
// of another size than the button paints, the whole icon is taken.
namespace {

// The style's images, except that its pixmap of the file icon is the 32-pixel one.
class TLargePixmapStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QPixmap standardPixmap(StandardPixmap kind, const QStyleOption* option,
                         const QWidget* widget) const override {
    if (kind == SP_FileIcon) return baseStyle()->standardIcon(kind).pixmap(QSize(32, 32));
    return QProxyStyle::standardPixmap(kind, option, widget);
  }
};

// Whether the icons paint the same pixels at the button's icon size in every mode and state.
::testing::AssertionResult SamePixels(const QIcon& shown, const QIcon& whole, QSize size) {
  for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
    for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
      const QImage a = shown.pixmap(size, mode, state).toImage();
      const QImage b = whole.pixmap(size, mode, state).toImage();
      if (a.isNull() || a != b)
        return ::testing::AssertionFailure() << "mode " << mode << " state " << state;
    }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(MainFormLayout, ToolButtonIconsPaintAsTheStylesWholeIcons) {
  TForm1& form = StartMainForm();
  const struct {
    QToolButton* Button;
    QStyle::StandardPixmap Kind;
  } buttons[] = {{form.NewSB, QStyle::SP_FileIcon},
                 {form.DeleteSB, QStyle::SP_TrashIcon},
                 {form.SaveSB, QStyle::SP_DialogSaveButton},
                 {form.CancelSB, QStyle::SP_DialogCancelButton},
                 {form.AboutSB, QStyle::SP_MessageBoxInformation}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.Button->objectName().toStdString());
    EXPECT_EQ(b.Button->icon().cacheKey(), b.Button->defaultAction()->icon().cacheKey());
    EXPECT_TRUE(SamePixels(b.Button->icon(), form.style()->standardIcon(b.Kind),
                           b.Button->iconSize()));
  }

  // A pixmap of another size than the button paints: the whole icon, whose own image of the
  // button's size is not the larger pixmap scaled down.
  TLargePixmapStyle style(QStyleFactory::create(form.style()->name()));
  const QSize size = form.NewSB->iconSize();
  const QIcon whole = style.standardIcon(QStyle::SP_FileIcon);
  ASSERT_FALSE(SamePixels(QIcon(style.standardPixmap(QStyle::SP_FileIcon, nullptr, nullptr)),
                          whole, size))
      << "the case tells the two apart";
  EXPECT_TRUE(SamePixels(ToolButtonIcon(style, QStyle::SP_FileIcon, *form.NewSB), whole, size));
  EXPECT_TRUE(SamePixels(ToolButtonIcon(style, QStyle::SP_TrashIcon, *form.NewSB),
                         style.standardIcon(QStyle::SP_TrashIcon), size));
}

}  // namespace main_form_start_test
