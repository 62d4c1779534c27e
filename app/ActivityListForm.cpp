/*
 * Lists the activities sown or harvested in one month, one row each with its plant or variety
 * caption and both dates. Load takes the month as its id, and Fill rebuilds the tree from
 * ActivityListSQL through a statement the form keeps for its whole life. Each row stores its
 * activity_id as user data in column 0. A left double-click on the viewport posts the selected id
 * to the main form, and Delete removes the selected activity from the data file and then from the
 * list.
 */
#include "app/ActivityListForm.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/Application.h"
#include "app/Messages.h"
#include "app/QtText.h"
#include "app/Services.h"
#include "app/Utils.h"
#include "app/datafile/AppStatement.h"
#include "app/datafile/DataFileSettings.h"
#include "engine/access/VLMQuery.h"

namespace {

// Null columns come from the outer joins when an activity has no matching type, variety or plant
// row. These helpers read them as 0 or "" instead of converting them.
int ListIntOrZero(data_file::TAppStatement& statement, std::string_view column) {
  return statement.IsNull(column) ? 0 : statement.Int(column);
}

std::string ListTextOrEmpty(data_file::TAppStatement& statement, std::string_view column) {
  return statement.IsNull(column) ? std::string() : statement.Text(column);
}

}  // namespace

// An activity is included when either its sow month or its harvest month matches. One sown and
// harvested in the same month still appears only once, because each activity row is selected a
// single time.
std::string ActivityListSQL(int month) {
  const std::string m = data_file::SQLInt(month);
  return "select a.activity_id, t.activity_type, a.variety_id, v.variety_name, "
         "p.plant_name plant_name, p2.plant_name var_plant_name, a.sow_mth, a.sow_wk, "
         "a.harvest_mth, a.harvest_wk from activity a "
         "left outer join activity_type t on t.activity_type_id = a.activity_type_id "
         "left outer join variety v on v.variety_id = a.variety_id "
         "left outer join plant p2 on p2.plant_id = v.plant_id "
         "left outer join plant p on p.plant_id = a.plant_id "
         "where a.sow_mth = " +
         m + " or a.harvest_mth = " + m +
         " order by p.plant_name, p2.plant_name, v.variety_name, a.sow_mth, a.sow_wk, "
         "t.activity_type";
}

// A variety activity shows its variety's plant and name, as "Bean (Runner)". A plant activity has
// no variety name and shows the plant name alone.
std::string ActivityListCaption(const std::string& plantName, const std::string& varietyPlantName,
                                const std::string& varietyName) {
  if (varietyName.empty()) return plantName;
  return varietyPlantName + " (" + varietyName + ")";
}

// Builds MonthName's text followed by " week " and the number. A null week, read as 0, shows as
// "week 0".
std::string ActivityListDate(int month, int week) {
  return MonthName(month, true) + " week " + std::to_string(week);
}

TActivityListFrm::TActivityListFrm(QWidget* parent) : TSBBaseFrm(parent) {
  SetCaption("Activity List");
  resize(420, 300);
  CanNew = true;
  CanDelete = true;
  Editing = false;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName("ListView1");
  ListView1->setColumnCount(3);
  ListView1->setHeaderLabels({"Plant (Variety)", "Sow/Plant", "Harvest"});
  ListView1->setColumnWidth(0, 200);
  ListView1->setColumnWidth(1, 100);
  ListView1->setColumnWidth(2, 100);
  // The three columns are a fixed 400 pixels inside the 420-wide form, and the last one is not
  // stretched.
  ListView1->header()->setStretchLastSection(false);
  ListView1->header()->setSectionsMovable(false);
  ListView1->setRootIsDecorated(false);
  ListView1->setItemsExpandable(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The filter goes on the viewport rather than the tree, because a tree widget's mouse events
  // arrive at its viewport.
  ListView1->viewport()->installEventFilter(this);
  layout->addWidget(ListView1);

  VLMQuery1 = std::make_unique<TVLMQuery>(nullptr);
  VLMQuery1->SetName("VLMQuery1");
  VLMQuery1->SetDatabaseName(data_file::kDatabaseName);
  // FStatement holds a reference to VLMQuery1, so it must be destroyed first; the destructor
  // resets the two in that order.
  FStatement = std::make_unique<data_file::TAppStatement>(*VLMQuery1);
}

TActivityListFrm::~TActivityListFrm() {
  FStatement.reset();
  VLMQuery1.reset();
}

int TActivityListFrm::ActivityIdOf(const QTreeWidgetItem* item) {
  // No item, or an item without user data, gives 0.
  return item == nullptr ? 0 : item->data(0, Qt::UserRole).toInt();
}

void TActivityListFrm::Load(int id, int /*parentId*/) {
  Loading = true;
  // The month is kept in FMonth, and Fill reads it from there.
  FMonth = id;
  Fill();
  ListView1->setFocus();
  Loading = false;
}

void TActivityListFrm::Fill() {
  // Updates are disabled while the tree is cleared and refilled, then enabled again after the
  // statement is closed.
  ListView1->setUpdatesEnabled(false);
  ListView1->clear();
  try {
    FStatement->Open(ActivityListSQL(FMonth));
    for (FStatement->First(); !FStatement->Eof(); FStatement->Next()) {
      auto* item = new QTreeWidgetItem(ListView1);
      item->setText(0, ToQString(ActivityListCaption(
                           ListTextOrEmpty(*FStatement, "plant_name"),
                           ListTextOrEmpty(*FStatement, "var_plant_name"),
                           ListTextOrEmpty(*FStatement, "variety_name"))));
      item->setData(0, Qt::UserRole, ListIntOrZero(*FStatement, "activity_id"));
      item->setText(1, ToQString(ActivityListDate(ListIntOrZero(*FStatement, "sow_mth"),
                                                  ListIntOrZero(*FStatement, "sow_wk"))));
      item->setText(2, ToQString(ActivityListDate(ListIntOrZero(*FStatement, "harvest_mth"),
                                                  ListIntOrZero(*FStatement, "harvest_wk"))));
    }
  } catch (...) {  // the list shows the rows read; no message
  }
  try {
    // Close has its own guard, so a failing close cannot skip enabling updates again.
    FStatement->Close();
  } catch (...) {
  }
  ListView1->setUpdatesEnabled(true);
  // The first row becomes current so the list has a starting row; an empty list has none.
  if (ListView1->topLevelItemCount() > 0) ListView1->setCurrentItem(ListView1->topLevelItem(0));
}

QTreeWidgetItem* TActivityListFrm::Selected() const {
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

void TActivityListFrm::ListView1DblClick() {
  const QTreeWidgetItem* item = Selected();
  if (item == nullptr) {
    Services().Beep();
    return;
  }
  // The activity id goes as wParam, with lParam 0.
  PostMessageToMainForm(WM_SB_SHOW_ACTIVITY, ActivityIdOf(item), 0);
}

void TActivityListFrm::Delete() {
  QTreeWidgetItem* item = Selected();
  if (item == nullptr) {
    Services().Beep();
    return;
  }
  // If DeleteActivity reports false, the item stays in the list.
  if (!DeleteActivity(ActivityIdOf(item), *VLMQuery1)) return;
  // As a list control deletes an item: the selection goes with it, none moves to a neighbour.
  delete item;
  ListView1->clearSelection();
}

bool TActivityListFrm::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button double-click on the viewport is consumed; everything else goes to the base
  // filter.
  if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    RunGuarded([this] { ListView1DblClick(); });
    return true;
  }
  return TSBBaseFrm::eventFilter(watched, event);
}
