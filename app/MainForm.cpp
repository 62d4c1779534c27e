/*
 * TForm1 is the main window: a tool bar of actions, a left tree showing either the twelve months
 * or plants with their varieties, and a details panel hosting one detail form at a time. A change
 * of tree selection goes through TreeView1Change, which by FViewMode picks the ShowXxx method;
 * these reach ShowDetailForm, which offers to save pending edits, swaps the form into DetailsP and
 * calls its Load. Detail forms post private messages back, and Dispatch updates the tree and the
 * button states from them. FLoadedId and FLoadedParentId hold, per form kind, the ids last loaded,
 * and FTreeChangeSuppressed mutes the change handler while the tree is rebuilt or renamed.
 * Start-up runs from the first show and finishes on a posted message; closing writes the window
 * settings.
 */
#include "app/MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "app/AboutForm.h"
#include "app/Application.h"
#include "app/QtText.h"
#include "app/SBBaseForm.h"
#include "app/Services.h"
#include "app/Utils.h"
#include "app/datafile/AppStatement.h"
#include "app/datafile/DataFileSettings.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "platform/Collation.h"
#include "platform/Convert.h"
#include "platform/SysUtils.h"

namespace {

// The role holding a node's id: a plant id, a variety id or a month number from 1 to 12.
constexpr int kNodeDataRole = Qt::UserRole;

// A tree node: its text compares by the fixed 8-bit collation, case counted.
class TTreeNode : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    // The order used by both AddSortedNode and sortChildren; only column 0 is compared.
    return AnsiCompareStr(FromQString(text(0)), FromQString(other.text(0))) < 0;
  }
};

// Appends a node to its parent's (or the tree's) nodes.
QTreeWidgetItem* AddNode(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& text,
                         int data) {
  // With a parent the node becomes its last child, else the tree's last top-level node.
  auto* node = parent != nullptr ? new TTreeNode(parent) : new TTreeNode(tree);
  node->setText(0, ToQString(text));
  node->setData(0, kNodeDataRole, data);
  return node;
}

// Inserts a node in its sorted place among its siblings (after those that do not compare above
// it), by the comparison a renamed node is re-sorted with.
QTreeWidgetItem* AddSortedNode(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& text,
                               int data) {
  // Made without a parent so that it can be inserted at a chosen index below.
  auto* node = new TTreeNode();
  node->setText(0, ToQString(text));
  node->setData(0, kNodeDataRole, data);
  QTreeWidgetItem* siblings = parent != nullptr ? parent : tree->invisibleRootItem();
  // Stops at the first sibling the new node sorts below, so equal texts go after the existing
  // ones: siblings "Bean", "Pea" and a new "Leek" stop at "Pea", index 1.
  int index = 0;
  while (index < siblings->childCount() && !(*node < *siblings->child(index))) ++index;
  // On the invisible root this adds a top-level node.
  siblings->insertChild(index, node);
  return node;
}

int NodeData(const QTreeWidgetItem* node) {
  // A node without data gives 0.
  return node->data(0, kNodeDataRole).toInt();
}

int NodeLevel(const QTreeWidgetItem* node) {
  int level = 0;
  // Counts ancestors: 0 for a top-level node, 1 for its child.
  for (const QTreeWidgetItem* p = node->parent(); p != nullptr; p = p->parent()) ++level;
  return level;
}

// Blanks and control characters removed at both ends.
std::string Trim(const std::string& text) {
  // Every byte up to the blank counts as blank, so "\t Pea \n" gives "Pea" and an all-blank text
  // gives an empty one.
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// The text of the edit control named `name` on `form` (empty when there is none).
std::string EditorText(const QWidget* form, const char* name) {
  if (form == nullptr) return "";
  // Searches all descendants by object name and takes the first match.
  const QWidget* edit = form->findChild<QWidget*>(QLatin1String(name));
  if (edit == nullptr) return "";
  // Read through the "text" property, so any widget exposing it serves; one without it yields an
  // invalid value and so an empty string.
  return Trim(FromQString(edit->property("text").toString()));
}

// The node of the tree's level (0 or 1) with the data `id`, or null.
QTreeWidgetItem* FindNode(QTreeWidget* tree, int level, int id) {
  // Only two levels are searched: 0 matches the roots, any other level the roots' direct children.
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* root = tree->topLevelItem(i);
    if (level == 0) {
      if (NodeData(root) == id) return root;
      continue;
    }
    for (int j = 0; j < root->childCount(); ++j)
      if (NodeData(root->child(j)) == id) return root->child(j);
  }
  return nullptr;
}

// Sets a node's text; its siblings are sorted again, as a sorted tree does when a text changes.
void SetNodeText(QTreeWidget* tree, QTreeWidgetItem* node, const std::string& text) {
  node->setText(0, ToQString(text));
  QTreeWidgetItem* parent = node->parent() != nullptr ? node->parent() : tree->invisibleRootItem();
  // Every sibling is re-sorted with TTreeNode's comparison; callers that must not reload a form
  // raise FTreeChangeSuppressed around this call.
  parent->sortChildren(0, Qt::AscendingOrder);
}

void SetPanelColour(QWidget* widget) {
  QPalette colours = widget->palette();
  const QColor moneyGreen(kMoneyGreenRed, kMoneyGreenGreen, kMoneyGreenBlue);
  colours.setColor(QPalette::Window, moneyGreen);
  // Base as well as Window, so the tree's item area is painted green too.
  colours.setColor(QPalette::Base, moneyGreen);
  widget->setPalette(colours);
  // Plain QWidgets fill their background only with this set.
  widget->setAutoFillBackground(true);
}

QToolButton* AddToolButton(QWidget* bar, QLayout* layout, const char* name, int width) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setAutoRaise(true);
  // Four pixels less than the bar, leaving room for the bar layout's margins of 2 at top and
  // bottom.
  button->setFixedHeight(kToolBarHeight - 4);
  // At least the design width; wider where the font needs it to show the whole caption.
  if (width > 0) button->setMinimumWidth(width);
  layout->addWidget(button);
  return button;
}

}  // namespace

// The style's whole icon holds images of several sizes, each decoded when the icon is made; the
// button paints one of them.
QIcon ToolButtonIcon(const QStyle& style, QStyle::StandardPixmap kind, const QToolButton& button) {
  // A single-size icon is used only at a device pixel ratio of 1 and only when the style's pixmap
  // already has the button's icon size; otherwise the multi-size icon lets Qt pick.
  if (button.devicePixelRatio() == 1.0) {
    const QPixmap pixmap = style.standardPixmap(kind);
    if (!pixmap.isNull() && pixmap.size() == button.iconSize() && pixmap.devicePixelRatio() == 1.0)
      return QIcon(pixmap);
  }
  return style.standardIcon(kind);
}

// ---------------------------------------------------------------------------------------------
// Construction and layout

TForm1::TForm1(QWidget* parent) : TForm(parent) {
  setObjectName("Form1");
  SetCaption("Sowbrook");
  // Neither object has a Qt parent: the destructor ends them in an order of its own.
  VLMDatabase1 = std::make_unique<TVLMDatabase>(nullptr);
  VLMDatabase1->SetName("VLMDatabase1");
  VLMDatabase1->SetDatabaseName(data_file::kDatabaseName);
  VLMDatabase1->SetSessionName("Default");
  VLMDatabase1->SetExclusive(false);
  // Options go in before any open; the file name is set later, in OpenDataFile.
  data_file::ApplyDataFileOptions(*VLMDatabase1);
  VLMQuery1 = std::make_unique<TVLMQuery>(nullptr);
  VLMQuery1->SetName("VLMQuery1");
  VLMQuery1->SetDatabaseName(data_file::kDatabaseName);
  VLMQuery1->SetParamCheck(false);

  // Actions first: BuildLayout binds the tool buttons to them.
  BuildActions();
  BuildLayout();

  const TScreenSize screen = Services().PrimaryScreenSize();
  setMinimumSize(kMainFormMinWidth, kMainFormMinHeight);
  // Centred on the primary screen, for example a screen 1920 wide and a form 800 wide give left
  // (1920 - 800) / 2 = 560; RestoreWindowSettings may move it later.
  setGeometry((screen.Width - kMainFormWidth) / 2, (screen.Height - kMainFormHeight) / 2,
              kMainFormWidth, kMainFormHeight);
}

TForm1::~TForm1() {
  // The detail forms go first, while the database and the query they may name still exist; then
  // the query before its database.
  FreeDetailForms();
  VLMQuery1.reset();
  VLMDatabase1.reset();
}

void TForm1::BuildActions() {
  const auto makeAction = [this](const char* name, const char* caption, const char* hint,
                                 void (TForm1::*handler)()) {
    auto* action = new QAction(ToQString(caption), this);
    action->setObjectName(name);
    if (hint != nullptr) action->setToolTip(ToQString(hint));
    // Each trigger runs inside RunGuarded, so an exception is shown and never unwinds through Qt.
    connect(action, &QAction::triggered, this,
            [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
    return action;
  };
  // The hints of New and Delete are replaced when the view changes.
  NewAct = makeAction("NewAct", "New", "Add activity", &TForm1::NewActExecute);
  DeleteAct =
      makeAction("DeleteAct", "Delete", "Delete the current activity", &TForm1::DeleteActExecute);
  SaveAct = makeAction("SaveAct", "Save", "Save changes", &TForm1::SaveActExecute);
  CancelAct = makeAction("CancelAct", "Cancel", "Cancel changes", &TForm1::CancelActExecute);
  AboutAct = makeAction("AboutAct", "About", "About Sowbrook", &TForm1::AboutActExecute);
  AddPlantAct = makeAction("AddPlantAct", "&New Plant", nullptr, &TForm1::AddPlantActExecute);
  AddVarietyAct =
      makeAction("AddVarietyAct", "New &Variety", nullptr, &TForm1::AddVarietyActExecute);
  AddActivityAct =
      makeAction("AddActivityAct", "&New Activity", nullptr, &TForm1::AddActivityActExecute);
  // The actions' icons are set with their tool buttons (BuildLayout), at the size they show.

  PlantPUM = new QMenu(this);
  PlantPUM->setObjectName("PlantPUM");
  // PlantPUM is the tree's right-click menu; PlantVarPUM appears below the New button. Both share
  // the same actions, so one enabled state serves both.
  PlantPUM->addAction(AddPlantAct);
  PlantPUM->addSeparator();
  PlantPUM->addAction(AddVarietyAct);
  PlantVarPUM = new QMenu(this);
  PlantVarPUM->setObjectName("PlantVarPUM");
  PlantVarPUM->addAction(AddPlantAct);
  PlantVarPUM->addAction(AddVarietyAct);
}

void TForm1::BuildLayout() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The tool bar.
  ToolBarP = new QWidget(this);
  ToolBarP->setObjectName("ToolBarP");
  ToolBarP->setFixedHeight(kToolBarHeight);
  auto* bar = new QHBoxLayout(ToolBarP);
  bar->setContentsMargins(2, 2, 2, 2);
  bar->setSpacing(2);
  PlantsSB = AddToolButton(ToolBarP, bar, "PlantsSB", kViewButtonWidth);
  // The doubled ampersand shows one "&"; a single one would mark a mnemonic.
  PlantsSB->setText(QStringLiteral("Plants && Varieties"));
  ScheduleSB = AddToolButton(ToolBarP, bar, "ScheduleSB", kViewButtonWidth);
  ScheduleSB->setText(QStringLiteral("Schedule"));
  for (QToolButton* button : {PlantsSB, ScheduleSB}) {
    button->setCheckable(true);
    // Within their shared parent, checking one unchecks the other.
    button->setAutoExclusive(true);
  }
  // The schedule view is the one OpenDataFile shows first.
  ScheduleSB->setChecked(true);
  connect(PlantsSB, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { ShowPlantTree(); }); });
  connect(ScheduleSB, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { ShowScheduleView(); }); });
  bar->addSpacing(8);
  NewSB = AddToolButton(ToolBarP, bar, "NewSB", 0);
  DeleteSB = AddToolButton(ToolBarP, bar, "DeleteSB", 0);
  SaveSB = AddToolButton(ToolBarP, bar, "SaveSB", 0);
  CancelSB = AddToolButton(ToolBarP, bar, "CancelSB", 0);
  bar->addSpacing(8);
  AboutSB = AddToolButton(ToolBarP, bar, "AboutSB", 0);
  const struct {
    QToolButton* Button;
    QAction* Action;
    QStyle::StandardPixmap Icon;
  } bound[] = {{NewSB, NewAct, QStyle::SP_FileIcon},
               {DeleteSB, DeleteAct, QStyle::SP_TrashIcon},
               {SaveSB, SaveAct, QStyle::SP_DialogSaveButton},
               {CancelSB, CancelAct, QStyle::SP_DialogCancelButton},
               {AboutSB, AboutAct, QStyle::SP_MessageBoxInformation}};
  for (const auto& [button, action, icon] : bound) {
    // The icon is chosen against the finished button so that its size and pixel ratio are known;
    // the button then takes it with the action.
    action->setIcon(ToolButtonIcon(*style(), icon, *button));
    // The button takes the action's text, icon, hint and enabled state, and triggers it when
    // clicked.
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  bar->addStretch(1);
  layout->addWidget(ToolBarP);

  // The left panel, the splitter and the details panel.
  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(kSplitterWidth);
  // Neither panel can be dragged down to nothing.
  Splitter1->setChildrenCollapsible(false);
  SetPanelColour(Splitter1);
  layout->addWidget(Splitter1, 1);

  LeftP = new QWidget(Splitter1);
  LeftP->setObjectName("LeftP");
  LeftP->setMinimumWidth(kLeftPanelMinWidth);
  auto* left = new QVBoxLayout(LeftP);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);

  Panel2 = new QWidget(LeftP);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(kPanel2Height);
  auto* buttons = new QVBoxLayout(Panel2);
  buttons->setContentsMargins(2, 2, 2, 2);
  const auto addButton = [&](const char* name, const char* caption, void (TForm1::*handler)()) {
    auto* button = new QPushButton(ToQString(caption), Panel2);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
    buttons->addWidget(button);
    return button;
  };
  BitBtn1 = addButton("BitBtn1", "Plants", &TForm1::ShowPlantTree);
  BitBtn2 = addButton("BitBtn2", "Activities", &TForm1::ShowActivityListView);
  BitBtn3 = addButton("BitBtn3", "Schedule", &TForm1::ShowScheduleView);
  BitBtn2->setVisible(false);
  Panel2->setVisible(false);
  left->addWidget(Panel2);

  TreeView1 = new QTreeWidget(LeftP);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setColumnCount(1);
  TreeView1->setFrameShape(QFrame::NoFrame);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
  TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Order comes only from insertion, AddSortedNode and SetNodeText's re-sort.
  TreeView1->setSortingEnabled(false);
  SetPanelColour(TreeView1);
  {
    // The selection stays visible when the tree loses the focus.
    QPalette colours = TreeView1->palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    TreeView1->setPalette(colours);
  }
  connect(TreeView1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { RunGuarded([&] { TreeView1Change(node); }); });
  connect(TreeView1, &QTreeWidget::itemClicked, this,
          [this] { RunGuarded([this] { TreeView1Click(); }); });
  // Mouse events reach the viewport, not the tree widget itself.
  TreeView1->viewport()->installEventFilter(this);
  left->addWidget(TreeView1, 1);

  DetailsP = new QWidget(Splitter1);
  DetailsP->setObjectName("DetailsP");
  SetPanelColour(DetailsP);

  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  // The left panel's width, and the rest less the splitter handle.
  Splitter1->setSizes({kLeftPanelWidth, kMainFormWidth - kLeftPanelWidth - kSplitterWidth});
  SetPanelColour(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::MouseButton button = mouse->button();
    const QPoint point = mouse->position().toPoint();
    // Right-click menus open on release; the event is still passed on below.
    RunGuarded([&] { TreeView1MouseUp(button, point); });
  }
  // Nothing is consumed here, so the tree handles the release as usual.
  return TForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Start-up and closing

void TForm1::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Only shows made by the program count, not the window system's after a restore; FormShow acts
  // only on the first.
  if (!event->spontaneous()) RunGuarded([this] { FormShow(); });
}

void TForm1::FormShow() {
  if (FShownOnce) return;
  FShownOnce = true;
  FStartingUp = true;
  if (OpenDataFile()) {
    // Posted, so StartUpComplete runs from the loop after the show has finished; until then
    // FStartingUp stays true and ShowDetailForm passes it on as LoadMayWait.
    PostMessage(this, WM_SB_STARTUP_COMPLETE, 0, 0);
  } else {
    FStartingUp = false;
    setEnabled(false);
    hide();
    // The window is disabled and hidden so that it takes no input before the quit arrives.
    Terminate();
  }
}

void TForm1::Terminate() {
  // Queued: the quit runs from the event loop, after the current handler has returned.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                            Qt::QueuedConnection);
}

void TForm1::OpenDatabase() {
  VLMDatabase1->Open();
}

bool TForm1::OpenDataFile() {
  const std::optional<std::string> folder = Services().CommonAppDataFolder();
  if (!folder) {
    Services().MessageBox(kNoCommonAppDataMessage, kDataFileErrorCaption, kStyleErrorOk);
    return false;
  }
  const std::string path = data_file::DataFilePath(*folder);
  try {
    // Any open connection goes before the file name changes.
    VLMDatabase1->Close();
    std::error_code error;
    // The error_code overload answers false for a missing or unreadable path instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
      Services().MessageBox(kNoDataFileMessage, kNoDataFileCaption, kStyleErrorOk);
      return false;
    }
    VLMDatabase1->SetDatabaseFileName(path);
    // Settings for the file go in after its name and before the open.
    data_file::ApplyDataFileSettings(*VLMDatabase1);
    OpenDatabase();
  } catch (const Exception& e) {
    Services().MessageBox(std::string(kOpenDataFileFailedMessage) + ": " + e.Message(),
                          kDataFileErrorCaption, kStyleErrorOk);
    return false;
  } catch (...) {
    Services().MessageBox(kOpenDataFileFailedMessage, kDataFileErrorCaption, kStyleErrorOk);
    return false;
  }
  // The months fill the tree before the stored size and place are applied.
  ShowScheduleView();
  RestoreWindowSettings();
  return true;
}

TWindowGeometry TForm1::Geometry() const {
  const QRect rect = geometry();
  // TWindowGeometry takes the top first, then the left, width and height.
  return {rect.y(), rect.x(), rect.width(), rect.height()};
}

void TForm1::RestoreWindowSettings() {
  const TScreenSize screen = Services().PrimaryScreenSize();
  const TWindowGeometry window = Geometry();
  TStoredWindow stored;
  try {
    data_file::TAppStatement statement(*VLMQuery1);
    statement.Open(
        "select setting_key, setting_value from setting where setting_key like 'window%'");
    for (statement.First(); !statement.Eof(); statement.Next())
      ReadWindowSetting(stored, statement.Text("setting_key"), statement.Text("setting_value"),
                        window, screen);
    statement.Close();
  } catch (...) {
    // A failing read keeps what was read before it; the query is closed for its next use.
    VLMQuery1->Close();
  }
  // Kept for StartUpComplete: the maximised state is applied only after the show.
  FStoredMaximised = stored.Maximised;
  const TWindowGeometry restored = ApplyStoredWindow(stored, window);
  setGeometry(restored.Left, restored.Top, restored.Width, restored.Height);
}

void TForm1::StartUpComplete() {
  FStartingUp = false;
  // OR keeps the other state flags while adding maximised.
  if (FStoredMaximised) setWindowState(windowState() | Qt::WindowMaximized);
  // Shown again now that FStartingUp is false; with the months kept, SelectCurrentMonth reloads
  // the month's form.
  ShowScheduleView();
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  // canClose is set true before anything can throw, so a failing query lets the window close.
  RunGuarded([&] { FormCloseQuery(canClose); });
  if (canClose) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1::FormCloseQuery(bool& canClose) {
  canClose = true;
  // Without an open database, as after a failed start, the window closes with nothing written.
  if (VLMDatabase1 == nullptr || !VLMDatabase1->Connected()) return;
  const bool maximised = (windowState() & Qt::WindowMaximized) != 0;
  // Each setting is written on its own: a failure closes the query and goes on to the next.
  for (const auto& [key, value] : WindowSettingsToWrite(maximised, Geometry())) {
    try {
      WriteSetting(key, value);
    } catch (...) {
      VLMQuery1->Close();
    }
  }
}

void TForm1::WriteSetting(const std::string& key, const std::string& value) {
  data_file::TAppStatement statement(*VLMQuery1);
  // count(*) yields exactly one row, for example key_exists 1 chooses the update below and 0 the
  // insert.
  statement.Open("select count(*) key_exists from setting where setting_key=" +
                 data_file::SQLText(key));
  const bool exists = statement.Int("key_exists") > 0;
  statement.Close();
  statement.Exec(exists ? "update setting set setting_value=" + data_file::SQLText(value) +
                              " where setting_key=" + data_file::SQLText(key)
                        : "insert into setting(setting_key, setting_value) values(" +
                              data_file::SQLText(key) + ", " + data_file::SQLText(value) + ")");
}

// ---------------------------------------------------------------------------------------------
// The tree

void TForm1::ShowPlantTree() {
  FViewMode = TViewMode::PlantsAndVarieties;
  // The old nodes go before the query runs, so that a query that fails shows no stale nodes
  // (the months) in this view; one that fails midway keeps the nodes added before.
  FTreeChangeSuppressed = true;
  // No repaint while the tree is emptied and refilled.
  TreeView1->setUpdatesEnabled(false);
  TreeView1->clear();
  try {
    data_file::TAppStatement statement(*VLMQuery1);
    statement.Open(
        "select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer "
        "join variety v on v.plant_id = p.plant_id order by plant_name, variety_name");
    // Rows come sorted by plant name, a plant's rows together, and the left join gives a plant
    // without varieties one row with a null variety; rows (1 Bean 10 Broad), (1 Bean 11 Runner),
    // (2 Pea null) give Bean with two children and Pea with none.
    int lastPlant = -1;
    QTreeWidgetItem* root = nullptr;
    for (statement.First(); !statement.Eof(); statement.Next()) {
      const int plant = statement.Int("plant_id");
      // The null root makes the first row start a plant node whatever its id.
      if (plant != lastPlant || root == nullptr) {
        root = AddNode(TreeView1, nullptr, statement.Text("plant_name"), plant);
        lastPlant = plant;
      }
      if (!statement.IsNull("variety_id"))
        AddNode(TreeView1, root, statement.Text("variety_name"), statement.Int("variety_id"));
      // A hook run after each row; it does nothing here.
      AfterPlantTreeRow();
    }
  } catch (...) {
  }
  // Closed whether the fill ended or failed.
  VLMQuery1->Close();
  FTreeChangeSuppressed = false;
  TreeView1->setUpdatesEnabled(true);
  // After the clear no node is current, so this raises a change event and shows the first plant.
  if (TreeView1->topLevelItemCount() > 0) TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
  NewAct->setToolTip(QStringLiteral("Add plant or variety"));
  DeleteAct->setToolTip(QStringLiteral("Delete the selected plant or variety"));
}

void TForm1::AfterPlantTreeRow() {}

bool TForm1::MonthsShown() const {
  // True only for exactly twelve childless top-level nodes holding 1 to 12, with the month names,
  // in order.
  if (TreeView1->topLevelItemCount() != 12) return false;
  for (int month = 1; month <= 12; ++month) {
    const QTreeWidgetItem* node = TreeView1->topLevelItem(month - 1);
    if (node->childCount() != 0 || NodeData(node) != month ||
        FromQString(node->text(0)) != MonthName(month, false))
      return false;
  }
  return true;
}

void TForm1::FillMonths() {
  // The twelve nodes as the fill would make them stay; the month is selected afresh all the same
  // (SelectCurrentMonth).
  if (MonthsShown()) return;
  // So that clearing and adding nodes load no form for each node.
  FTreeChangeSuppressed = true;
  TreeView1->setUpdatesEnabled(false);
  try {
    TreeView1->clear();
    for (int month = 1; month <= 12; ++month)
      AddNode(TreeView1, nullptr, MonthName(month, false), month);
  } catch (...) {
  }
  FTreeChangeSuppressed = false;
  TreeView1->setUpdatesEnabled(true);
}

void TForm1::SelectCurrentMonth() {
  // The "m" format gives 1 to 12, so March gives index 2; text that is not a number falls back to
  // January.
  int index = StrToIntDef(FormatDateTime("m", Services().Date()), 1) - 1;
  // Clamped to the last node; an empty tree gives -1 and nothing is selected.
  if (index >= TreeView1->topLevelItemCount()) index = TreeView1->topLevelItemCount() - 1;
  if (index < 0) return;
  QTreeWidgetItem* node = TreeView1->topLevelItem(index);
  // Another node: selecting it raises the change event, which shows its form.
  if (node != TreeView1->currentItem()) {
    TreeView1->setCurrentItem(node);
    return;
  }
  // Kept nodes (FillMonths): the month's node is current already, so selecting it raises no
  // change event; its form is shown as the change event would.
  TreeView1->setCurrentItem(node);
  RunGuarded([&] { TreeView1Change(node); });
}

void TForm1::ShowScheduleView() {
  FViewMode = TViewMode::Schedule;
  FillMonths();
  SelectCurrentMonth();
  NewAct->setToolTip(QStringLiteral("Add activity"));
  DeleteAct->setToolTip(QStringLiteral("Delete the current activity"));
}

// The New and Delete hints stay those of the view shown before.
void TForm1::ShowActivityListView() {
  FViewMode = TViewMode::ActivityList;
  FillMonths();
  SelectCurrentMonth();
}

void TForm1::TreeView1Change(QTreeWidgetItem* node) {
  // Ignored while the tree is being rebuilt or renamed, and when the selection is cleared.
  if (FTreeChangeSuppressed || node == nullptr) return;
  const int level = NodeLevel(node);
  switch (FViewMode) {
    case TViewMode::PlantsAndVarieties:
      if (level == 0) ShowPlant(NodeData(node));
      // A plant id of -1 leaves the variety's plant to be found from its own id.
      if (level == 1) ShowVariety(NodeData(node), -1);
      break;
    case TViewMode::ActivityList:
      if (level == 0) ShowActivityList(NodeData(node));
      break;
    case TViewMode::Schedule:
      if (level == 0) ShowSchedule(NodeData(node));
      // A child node shows its parent's month.
      if (level == 1) ShowSchedule(NodeData(node->parent()));
      break;
  }
}

void TForm1::TreeView1Click() {
  TreeView1Change(TreeView1->currentItem());
}

void TForm1::TreeView1MouseUp(Qt::MouseButton button, const QPoint& point) {
  // Only the right button, and only in the plants view.
  if (button != Qt::RightButton || FViewMode != TViewMode::PlantsAndVarieties) return;
  QTreeWidgetItem* node = TreeView1->itemAt(point);
  // The node under the cursor is selected first, and its change event shows its form.
  if (node != nullptr && node != TreeView1->currentItem()) TreeView1->setCurrentItem(node);
  const int level = node != nullptr ? NodeLevel(node) : -1;
  // On empty space only New Plant is enabled; on a plant both; on a variety only New Variety.
  AddPlantAct->setEnabled(level == -1 || level == 0);
  AddVarietyAct->setEnabled(level == 0 || level == 1);
  // The point is in viewport coordinates, so it is mapped from the viewport.
  PlantPUM->popup(TreeView1->viewport()->mapToGlobal(point));
}

// ---------------------------------------------------------------------------------------------
// Detail forms

void TForm1::ShowDetailKind(TDetailFormKind kind, const char* failureMessage, int id,
                            int parentId) {
  TSBBaseFrm* form = nullptr;
  try {
    // Any failure in making the form is reported with the kind's message, and the current form
    // stays.
    form = &MakeDetailForm(kind);
  } catch (...) {
    Services().MessageBox(failureMessage, "Application Error", kStyleErrorOk);
    return;
  }
  ShowDetailForm(*form, id, parentId);
}

void TForm1::ShowPlant(int id) {
  ShowDetailKind(TDetailFormKind::Plant, "Unable to display the Plant details", id, -1);
}

void TForm1::ShowVariety(int id, int plantId) {
  ShowDetailKind(TDetailFormKind::Variety, "Unable to display the Variety details", id, plantId);
}

void TForm1::ShowActivity(int id) {
  ShowDetailKind(TDetailFormKind::Activity, "Unable to display the Activity details", id, -1);
}

void TForm1::ShowSchedule(int month) {
  if (month < 1 || month > 12) return;
  // The schedule form is loaded with a parent id of 0, the others with -1.
  ShowDetailKind(TDetailFormKind::Schedule, "Unable to display the Schedule details", month, 0);
}

void TForm1::ShowActivityList(int month) {
  if (month < 1 || month > 12) return;
  ShowDetailKind(TDetailFormKind::ActivityList, "Unable to display the Activity list", month, -1);
}

void TForm1::ShowDetailForm(TSBBaseFrm& form, int id, int parentId) {
  // The same form again needs no save question: it is only loaded with the new ids.
  if (&form != FCurrentDetailForm) {
    if (FCurrentDetailForm != nullptr && FCurrentDetailForm->Editing) {
      const int answer = Services().MessageBox("Do you want to save your changes?", "Confirm Save",
                                               kStyleQuestionYesNoCancel);
      // Cancel keeps the old form and its edits; No goes on without saving.
      if (answer == idCancel) return;
      if (answer == idYes) {
        FCurrentDetailForm->Save();
        // Still editing after Save means the save did not finish, so the old form stays.
        if (FCurrentDetailForm != nullptr && FCurrentDetailForm->Editing) return;
      }
    }
    if (FCurrentDetailForm != nullptr) FCurrentDetailForm->hide();
    FCurrentDetailForm = nullptr;
    // Reparented into DetailsP so the main window's destruction takes the form too; setParent
    // hides a widget, so it is shown again.
    form.setParent(DetailsP);
    form.show();
    FCurrentDetailForm = &form;
  }
  RefreshButtons();
  for (int kind = 0; kind < kDetailFormKindCount; ++kind) {
    if (DetailForm(static_cast<TDetailFormKind>(kind)) == &form) {
      // Kept per kind for the messages that follow: PlantNew, RecordDeleted and
      // AddVarietyActExecute read them.
      FLoadedId[kind] = id;
      FLoadedParentId[kind] = parentId;
    }
  }
  // True only between the first show and StartUpComplete.
  form.LoadMayWait = FStartingUp;
  form.Load(id, parentId);
  // The buttons as the Load left the form: another record loaded over edits is clean again.
  if (&form == FCurrentDetailForm) RefreshButtons();
}

void TForm1::RefreshButtons() {
  // Null also when the form has been destroyed.
  const TSBBaseFrm* form = FCurrentDetailForm.data();
  if (form == nullptr) return;
  // Through the buttons' actions: a button takes its action's state whenever the action changes
  // (a new hint), so the state lives in the action.
  NewAct->setEnabled(form->CanNew);
  DeleteAct->setEnabled(form->CanDelete);
  SaveAct->setEnabled(form->Editing);
  CancelAct->setEnabled(form->Editing);
}

// ---------------------------------------------------------------------------------------------
// Actions

void TForm1::SaveActExecute() {
  if (FCurrentDetailForm == nullptr) return Services().Beep();
  FCurrentDetailForm->Save();
}

void TForm1::CancelActExecute() {
  if (FCurrentDetailForm == nullptr) return Services().Beep();
  FCurrentDetailForm->Cancel();
}

void TForm1::DeleteActExecute() {
  if (FCurrentDetailForm == nullptr) return Services().Beep();
  FCurrentDetailForm->Delete();
}

void TForm1::NewActExecute() {
  TSBBaseFrm* form = FCurrentDetailForm.data();
  if (form == nullptr) return Services().Beep();
  // The plant and variety editors offer both kinds of new record in a menu; the schedule and the
  // activity list open a new activity; any other form makes its own.
  if (form == DetailForm(TDetailFormKind::Plant) || form == DetailForm(TDetailFormKind::Variety)) {
    AddPlantAct->setEnabled(true);
    AddVarietyAct->setEnabled(true);
    // Below the button, at its bottom-left corner.
    PlantVarPUM->popup(NewSB->mapToGlobal(QPoint(0, NewSB->height())));
  } else if (form == DetailForm(TDetailFormKind::Schedule) ||
             form == DetailForm(TDetailFormKind::ActivityList)) {
    AddActivityAct->trigger();
  } else {
    form->New();
  }
}

void TForm1::AddPlantActExecute() {
  ShowPlant(-1);
}

void TForm1::AddVarietyActExecute() {
  int plant = -1;
  const TSBBaseFrm* form = FCurrentDetailForm.data();
  const int plantKind = static_cast<int>(TDetailFormKind::Plant);
  const int varietyKind = static_cast<int>(TDetailFormKind::Variety);
  // A loaded plant editor with a saved plant (id above 0) names that plant; a new plant has none
  // yet.
  if (form != nullptr && form == DetailForm(TDetailFormKind::Plant) && FLoadedId[plantKind] > 0) {
    plant = FLoadedId[plantKind];
  } else if (form != nullptr && form == DetailForm(TDetailFormKind::Variety)) {
    plant = VarietyPlant(FLoadedId[varietyKind], FLoadedParentId[varietyKind]);
  }
  if (plant <= 0) {
    // No editor names a plant: the selected node's, in the plants view only.
    const QTreeWidgetItem* node = TreeView1->currentItem();
    if (node == nullptr || FViewMode != TViewMode::PlantsAndVarieties) return;
    // A variety node's parent, or the plant node itself.
    plant = NodeData(node->parent() != nullptr ? node->parent() : node);
  }
  ShowVariety(-1, plant);
}

int TForm1::VarietyPlant(int varietyId, int parentId) {
  // A new variety has no id yet: its plant is the parent id it was opened with.
  if (varietyId <= 0) return parentId;
  // The plants view answers from the tree without a query.
  if (const QTreeWidgetItem* node = FindNode(TreeView1, 1, varietyId);
      node != nullptr && FViewMode == TViewMode::PlantsAndVarieties)
    return NodeData(node->parent());
  try {
    data_file::TAppStatement statement(*VLMQuery1);
    statement.Open("select plant_id from variety where variety_id = " +
                   data_file::SQLInt(varietyId));
    // No row for the variety gives -1.
    const int plant = statement.Eof() ? -1 : statement.Int("plant_id");
    statement.Close();
    return plant;
  } catch (...) {
    // A failing read gives -1 with the query closed.
    VLMQuery1->Close();
    return -1;
  }
}

void TForm1::AddActivityActExecute() {
  ShowActivity(-1);
}

void TForm1::AboutActExecute() {
  std::unique_ptr<TAboutForm> about;
  try {
    // A form that cannot be made leaves about null, reported below.
    about = MakeAboutForm();
  } catch (...) {
  }
  if (about == nullptr) {
    Services().MessageBox("Unable to display About Box", "Application Error", kStyleErrorOk);
    return;
  }
  // Modal; the form is destroyed when about goes out of scope.
  about->exec();
}

std::unique_ptr<TAboutForm> TForm1::MakeAboutForm() {
  return std::make_unique<TAboutForm>(this);
}

// ---------------------------------------------------------------------------------------------
// Messages

void TForm1::Dispatch(TMessage& message) {
  // Both parameters are narrowed to int.
  const int wParam = static_cast<int>(message.WParam);
  const int lParam = static_cast<int>(message.LParam);
  switch (message.Msg) {
    case WM_SB_STARTUP_COMPLETE:
      StartUpComplete();
      break;
    case WM_SB_EDITING:
      RefreshButtons();
      break;
    case WM_SB_PLANT_NEW:
      PlantNew(wParam, lParam);
      break;
    case WM_SB_PLANT_UPDATED:
      PlantUpdated(wParam);
      break;
    case WM_SB_PLANT_DELETED:
      // Plants are found among the top-level nodes, varieties among their children.
      RecordDeleted(TDetailFormKind::Plant, 0);
      RefreshButtons();
      break;
    case WM_SB_VARIETY_NEW:
      VarietyNew(wParam);
      break;
    case WM_SB_VARIETY_UPDATED:
      VarietyUpdated(wParam);
      break;
    case WM_SB_VARIETY_DELETED:
      RecordDeleted(TDetailFormKind::Variety, 1);
      RefreshButtons();
      break;
    case WM_SB_PLANT_CANCELLED:
    case WM_SB_VARIETY_CANCELLED:
    case WM_SB_ACTIVITY_CANCELLED:
    case WM_SB_ACTIVITY_DELETED:
      // The selected node's form is loaded again, showing its saved state.
      ReloadSelected();
      // With nothing selected (an empty tree) no form is shown again: the buttons follow the
      // form as its cancel or delete left it, clean.
      RefreshButtons();
      break;
    case WM_SB_ACTIVITY_NEW:
    case WM_SB_ACTIVITY_UPDATED:
      // From any view the months are shown and the current month's schedule loaded.
      ShowScheduleView();
      RefreshButtons();
      break;
    case WM_SB_SHOW_ACTIVITY:
      // wParam carries the activity id, as from the activity list's double click.
      ShowActivity(wParam);
      break;
    default:
      // Unknown numbers go to TForm, which passes them to DefaultHandler.
      TForm::Dispatch(message);
      break;
  }
}

void TForm1::ReloadSelected() {
  // As a click on the current node would.
  TreeView1Change(TreeView1->currentItem());
}

void TForm1::PlantNew(int plantId, int varietyId) {
  const int kind = static_cast<int>(TDetailFormKind::Plant);
  // The saved plant's id, for a later delete or new variety.
  FLoadedId[kind] = plantId;
  if (FViewMode == TViewMode::PlantsAndVarieties) {
    const QWidget* editor = DetailForm(TDetailFormKind::Plant);
    QTreeWidgetItem* root = FindNode(TreeView1, 0, plantId);
    // A plant saved again may already have its node: then only its text changes.
    if (root == nullptr) {
      root = AddSortedNode(TreeView1, nullptr, EditorText(editor, "NameE"), plantId);
    } else {
      FTreeChangeSuppressed = true;
      SetNodeText(TreeView1, root, EditorText(editor, "NameE"));
      FTreeChangeSuppressed = false;
    }
    // A varietyId of 0 means no variety came with the plant; an existing variety node is not added
    // twice.
    if (varietyId != 0 && FindNode(TreeView1, 1, varietyId) == nullptr)
      AddSortedNode(TreeView1, root, EditorText(editor, "VarietyE"), varietyId);
    // Selecting shows the plant through the change event (the editor loads the saved plant).
    TreeView1->setCurrentItem(root);
    // Expanded so that a new variety is visible.
    root->setExpanded(true);
  }
  RefreshButtons();
}

void TForm1::PlantUpdated(int plantId) {
  if (FViewMode == TViewMode::PlantsAndVarieties) {
    // The name as the plant editor holds it after its save.
    const std::string name = EditorText(DetailForm(TDetailFormKind::Plant), "NameE");
    FTreeChangeSuppressed = true;
    if (QTreeWidgetItem* node = FindNode(TreeView1, 0, plantId)) {
      SetNodeText(TreeView1, node, name);
    } else {
      // A plant missing from the tree is added in its sorted place.
      AddSortedNode(TreeView1, nullptr, name, plantId);
    }
    FTreeChangeSuppressed = false;
  }
  RefreshButtons();
}

void TForm1::VarietyNew(int varietyId) {
  const int kind = static_cast<int>(TDetailFormKind::Variety);
  // With an id of -1, VarietyPlant returns the parent id the variety form was loaded with.
  const int plantId = VarietyPlant(-1, FLoadedParentId[kind]);
  FLoadedId[kind] = varietyId;
  if (FViewMode == TViewMode::PlantsAndVarieties) {
    QTreeWidgetItem* plant = FindNode(TreeView1, 0, plantId);
    QTreeWidgetItem* node = FindNode(TreeView1, 1, varietyId);
    const std::string name = EditorText(DetailForm(TDetailFormKind::Variety), "NameE");
    // Without its plant's node nothing is added and nothing selected.
    if (node == nullptr && plant != nullptr)
      node = AddSortedNode(TreeView1, plant, name, varietyId);
    if (node != nullptr) {
      // Selecting shows the variety through the change event.
      TreeView1->setCurrentItem(node);
      if (node->parent() != nullptr) node->parent()->setExpanded(true);
    }
  }
  RefreshButtons();
}

void TForm1::VarietyUpdated(int varietyId) {
  if (FViewMode == TViewMode::PlantsAndVarieties) {
    // A variety missing from the tree leaves it as it is.
    if (QTreeWidgetItem* node = FindNode(TreeView1, 1, varietyId)) {
      FTreeChangeSuppressed = true;
      SetNodeText(TreeView1, node, EditorText(DetailForm(TDetailFormKind::Variety), "NameE"));
      FTreeChangeSuppressed = false;
    }
  }
  RefreshButtons();
}

void TForm1::RecordDeleted(TDetailFormKind kind, int level) {
  if (FViewMode != TViewMode::PlantsAndVarieties) return;
  // The id that kind's form was last loaded with.
  const int id = FLoadedId[static_cast<int>(kind)];
  QTreeWidgetItem* node = FindNode(TreeView1, level, id);
  if (node == nullptr) return;
  // The tree then selects a neighbour, whose form its change event shows.
  delete node;
  // If the delete left no node current, the first root is selected; an empty tree selects nothing.
  if (TreeView1->currentItem() == nullptr && TreeView1->topLevelItemCount() > 0)
    TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
}
