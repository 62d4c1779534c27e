// TActivityListFrm: the detail form that lists the activities of one month (caption "Activity
// List"): every activity sown, or whose harvest starts, in that month, one row each, with the
// plant (and variety), the sow date and the harvest start. A double click asks the main window to
// open the selected activity (WM_SB_SHOW_ACTIVITY, 0x8029, wParam the activity id); Delete removes
// it with its schedule rows through DeleteActivity (Utils.h) and tells the main window nothing.
//
// Layout: borderless, clMoneyGreen, fills its parent; ListView1 fills it inside a border of 4, a
// read-only report list with whole-row selection (one row at a time) and the columns "Plant
// (Variety)" (200 pixels), "Sow/Plant" (100) and "Harvest" (100). Each item holds its activity id
// (Qt::UserRole of column 0).
//
// States: CanNew and CanDelete set, never editing. Each Load refills the list from the database
// and selects its first item; a failing read is swallowed and the list keeps the rows added
// before it. Ownership: the form owns its controls and its query VLMQuery1 (database name
// data_file::kDatabaseName, ParamCheck off). Main thread only.
#pragma once

#include <QTreeWidget>
#include <memory>
#include <string>

#include "app/SBBaseForm.h"

class TVLMQuery;
namespace data_file {
class TAppStatement;
}

// The SELECT of a month's activities: those sown in it or harvested from it, by plant, variety's
// plant, variety, sow date and activity type.
std::string ActivityListSQL(int month);
// An item's caption: the plant for a plant activity (no variety name), else "Bean (Runner)".
std::string ActivityListCaption(const std::string& plantName, const std::string& varietyPlantName,
                                const std::string& varietyName);
// A date column: the month's three-letter name, " week ", the week ("Mar week 2").
std::string ActivityListDate(int month, int week);

class TActivityListFrm : public TSBBaseFrm {
 public:
  explicit TActivityListFrm(QWidget* parent = nullptr);
  ~TActivityListFrm() override;

  int Month() const { return FMonth; }

  // The month shown = id; fill; ListView1 takes the focus. parentId is not used.
  void Load(int id, int parentId) override;
  // With no item selected a beep; else DeleteActivity(its id, VLMQuery1), and the item goes
  // when that returns true, leaving no item selected.
  void Delete() override;
  // Posts 0x8029 with the selected item's activity id; with none selected a beep.
  void ListView1DblClick();

  // The activity id an item holds.
  static int ActivityIdOf(const QTreeWidgetItem* item);

  QTreeWidget* ListView1;
  std::unique_ptr<TVLMQuery> VLMQuery1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  QTreeWidgetItem* Selected() const;

  int FMonth = 0;
  std::unique_ptr<data_file::TAppStatement> FStatement;
};
