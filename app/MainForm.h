// TForm1: the application's one main window. Its left side is a tree of either the plants with
// their varieties or the twelve months; its right side (DetailsP) hosts one detail form at a time
// (DetailForms.h), chosen by the selected node. A tool bar switches the views and carries the
// New, Delete, Save, Cancel and About buttons, which act on the hosted form through the detail
// form base (SBBaseForm.h). The detail forms report their saves, cancels and deletes by posting
// private messages (Messages.h), which Dispatch turns into changes of the tree.
//
// Layout: caption "Sowbrook", 696 x 480 (client area) centred on the primary screen, at least
// 540 x 350; from the top: the tool bar (30 high; the radio pair "Plants && Varieties" and
// "Schedule", 90 wide each or as wide as the caption needs, "Schedule" down; NewSB, DeleteSB,
// SaveSB, CancelSB and AboutSB, each showing its action NewAct ... AboutAct), then
// the left panel (153 wide, at least 96: the hidden Panel2 with BitBtn1 to BitBtn3 over the tree
// TreeView1), an 8-pixel splitter and DetailsP. The object names are the designer's names.
//
// Components: the database component VLMDatabase1 (database name data_file::kDatabaseName, the
// data file's design settings, DataFileSettings.h) and the window's own query VLMQuery1; the
// window owns both, and the database stays open from the first showing to the window's end.
//
// Start-up (the first showing, FormShow): OpenDataFile finds, keys and opens the data file, shows
// the months and restores the stored geometry (MainFormSettings.h), then 0x8001 is posted to the
// window; its handler maximises when the stored state says so and shows the months again. When
// OpenDataFile fails (its message shown, style 16), the window is hidden and disabled and the
// application is asked to quit once the event loop runs (a queued quit: the loop returns 0).
// Closing (FormCloseQuery) writes the geometry into the `setting` table and always allows it;
// a hosted form's unsaved edits are dropped.
//
// The tree: node data is the record's id (plant, variety or month). A view's fill adds its nodes
// in the order given (the query's, the months'); a plant or variety node that an editor's message
// adds goes into its sorted place among its siblings, and a renamed one is sorted again among
// them (8-bit collation, case counted, equal texts in the order they came). The months are never
// re-sorted. While the window fills the tree its change event does nothing. The month views keep
// the twelve month nodes when the tree holds them already (the same nodes as a fill would make),
// and select the month again, which shows its form as a new node's selection would.
//
// Hosting (ShowDetailForm): leaving a form whose Editing is set asks "Do you want to save your
// changes?" (style 35): Cancel stays, Yes saves and moves on unless Editing is still set, No
// drops the edits. The New, Delete, Save and Cancel buttons follow the hosted form's CanNew,
// CanDelete and Editing through their actions' enabled states, before the form's Load and again
// after it (a Load leaves the form clean, or editing for a new record), and after each editor's
// cancel and delete message (also when no node is selected to show again).
//
// The messages act on the record the message names, not on whatever node happens to be
// selected: a plant or variety node is found by its id (wParam; for the delete messages, which
// carry none, the record the editor last loaded or saved), a node that is missing is added (a
// new variety under its plant: the plant the variety editor was opened for), and while the tree
// shows months the plant and variety messages only refresh the buttons. The node texts are read
// from the editors' edit controls by object name ("NameE", "VarietyE"), blanks trimmed.
//
// Exceptions: handlers run inside RunGuarded (Application.h); detail forms that cannot be made
// give "Unable to display the ..." with "Application Error". Main thread only.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QStyle>
#include <cstdint>
#include <memory>
#include <string>

#include "app/DetailForms.h"
#include "app/Form.h"
#include "app/MainFormSettings.h"
#include "app/SBBaseForm.h"

class QAction;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAboutForm;
class TVLMDatabase;
class TVLMQuery;

// The icon `kind` of `style` as `button` shows it: an icon of the style's pixmap alone when that
// pixmap has the button's icon size and the screen does not scale (the same pixels in every mode
// and state as the style's whole icon, without decoding its other sizes), else the style's whole
// icon.
QIcon ToolButtonIcon(const QStyle& style, QStyle::StandardPixmap kind, const QToolButton& button);

// The tree's three views (the stored values of the view mode).
enum class TViewMode : uint8_t { PlantsAndVarieties = 0, ActivityList = 1, Schedule = 2 };

// The common application-data folder's own error and the data file's ones.
inline constexpr char kNoCommonAppDataMessage[] =
    "Unable to determine the common application data location";
inline constexpr char kNoDataFileMessage[] =
    "The data file does not exist.  Please reinstall the application";
inline constexpr char kOpenDataFileFailedMessage[] = "Failed to open the data file";
inline constexpr char kDataFileErrorCaption[] = "Data File Error";
inline constexpr char kNoDataFileCaption[] = "No Data File";

// The design size of the main window's client area.
inline constexpr int kMainFormWidth = 696;
inline constexpr int kMainFormHeight = 480;
inline constexpr int kMainFormMinWidth = 540;
inline constexpr int kMainFormMinHeight = 350;
inline constexpr int kToolBarHeight = 30;
inline constexpr int kViewButtonWidth = 90;
inline constexpr int kLeftPanelWidth = 153;
inline constexpr int kLeftPanelMinWidth = 96;
inline constexpr int kPanel2Height = 73;
inline constexpr int kSplitterWidth = 8;

class TForm1 : public TForm {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  // Frees the detail forms (they work on this window's database) before the database goes.
  ~TForm1() override;

  // ---- Components, owned by the window ----
  std::unique_ptr<TVLMDatabase> VLMDatabase1;
  std::unique_ptr<TVLMQuery> VLMQuery1;

  QWidget* ToolBarP = nullptr;
  QToolButton* PlantsSB = nullptr;    // "Plants && Varieties"
  QToolButton* ScheduleSB = nullptr;  // "Schedule"
  QToolButton* NewSB = nullptr;
  QToolButton* DeleteSB = nullptr;
  QToolButton* SaveSB = nullptr;
  QToolButton* CancelSB = nullptr;
  QToolButton* AboutSB = nullptr;
  QWidget* LeftP = nullptr;
  QWidget* Panel2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QTreeWidget* TreeView1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* DetailsP = nullptr;

  QAction* NewAct = nullptr;
  QAction* DeleteAct = nullptr;
  QAction* SaveAct = nullptr;
  QAction* CancelAct = nullptr;
  QAction* AboutAct = nullptr;
  QAction* AddPlantAct = nullptr;
  QAction* AddVarietyAct = nullptr;
  QAction* AddActivityAct = nullptr;
  QMenu* PlantPUM = nullptr;
  QMenu* PlantVarPUM = nullptr;

  // ---- Start-up and closing ----
  // The first showing only: OpenDataFile; on success posts 0x8001 to the window, else
  // Terminate.
  void FormShow();
  // Finds, keys and opens the data file, shows the months and restores the geometry; false
  // (after its message) when the file cannot be opened.
  bool OpenDataFile();
  // Writes the geometry (each key on its own, failures swallowed) and allows the close.
  void FormCloseQuery(bool& canClose);
  // Stores one key: a count query, then an UPDATE or an INSERT. Raises the engine's error.
  virtual void WriteSetting(const std::string& key, const std::string& value);

  // ---- The tree ----
  void ShowPlantTree();
  void ShowScheduleView();
  void ShowActivityListView();
  void TreeView1Change(QTreeWidgetItem* node);
  void TreeView1Click();
  // The right button in the plants-and-varieties view: selects the node at `point` (the tree's
  // viewport coordinates), sets AddPlantAct and AddVarietyAct by what is there and pops up
  // PlantPUM at the pointer.
  void TreeView1MouseUp(Qt::MouseButton button, const QPoint& point);

  // ---- Detail forms ----
  void ShowPlant(int id);
  void ShowVariety(int id, int plantId);
  void ShowActivity(int id);
  void ShowSchedule(int month);
  void ShowActivityList(int month);
  void ShowDetailForm(TSBBaseFrm& form, int id, int parentId);

  // ---- Actions ----
  void NewActExecute();
  void DeleteActExecute();
  void SaveActExecute();
  void CancelActExecute();
  void AboutActExecute();
  void AddPlantActExecute();
  void AddVarietyActExecute();
  void AddActivityActExecute();

  void Dispatch(TMessage& message) override;

  // ---- State, for the tests and the forms ----
  TViewMode ViewMode() const { return FViewMode; }
  TSBBaseFrm* CurrentDetailForm() const { return FCurrentDetailForm.data(); }
  bool StoredMaximised() const { return FStoredMaximised; }
  bool TreeChangeSuppressed() const { return FTreeChangeSuppressed; }

 protected:
  // Opens VLMDatabase1 (step 6 of OpenDataFile); a seam for the tests.
  virtual void OpenDatabase();
  // Makes the About box (a seam for the tests: a maker that raises).
  virtual std::unique_ptr<TAboutForm> MakeAboutForm();
  // Asks the application to quit when its event loop next runs.
  virtual void Terminate();
  // Called after each row of ShowPlantTree's query has made its nodes; nothing (a seam for the
  // tests: a failure midway through the rows).
  virtual void AfterPlantTreeRow();

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void BuildActions();
  void RestoreWindowSettings();
  void StartUpComplete();
  void RefreshButtons();
  // Whether the tree holds exactly the twelve month nodes that FillMonths makes.
  bool MonthsShown() const;
  void FillMonths();
  void SelectCurrentMonth();
  void ShowDetailKind(TDetailFormKind kind, const char* failureMessage, int id, int parentId);
  TWindowGeometry Geometry() const;

  // Message handlers for the plant and variety editors.
  void PlantNew(int plantId, int varietyId);
  void PlantUpdated(int plantId);
  void VarietyNew(int varietyId);
  void VarietyUpdated(int varietyId);
  void RecordDeleted(TDetailFormKind kind, int level);
  // The plant of a variety: the tree's parent node, else the data file; `parentId` for a new
  // variety (id -1 or 0); -1 when unknown.
  int VarietyPlant(int varietyId, int parentId);
  void ReloadSelected();

  bool FShownOnce = false;
  // From the first showing to the start-up message: the hosted form's Loads may wait
  // (TSBBaseFrm::LoadMayWait), as the message loads it again.
  bool FStartingUp = false;
  bool FTreeChangeSuppressed = false;
  QPointer<TSBBaseFrm> FCurrentDetailForm;
  TViewMode FViewMode = TViewMode::PlantsAndVarieties;
  bool FStoredMaximised = false;
  // The record each plant or variety editor last loaded (id, parentId), kept by ShowDetailForm,
  // for the messages that name none.
  int FLoadedId[kDetailFormKindCount] = {};
  int FLoadedParentId[kDetailFormKindCount] = {};
};
