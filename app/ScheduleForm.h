// TScheduleFrm: the detail form that shows the schedule as a grid of weeks by months, from a
// chosen month over 1 to 12 months (caption "Schedule Details"). Each data cell lists, one band
// per line, the plants and varieties with a schedule row in that month and week, each band in its
// activity type's legend colour. A double click on a band asks the main window to open the
// activity (WM_SB_SHOW_ACTIVITY, 0x8029, wParam the activity id); a right click shows the
// activity's timetable in DetailsBox. The logic lives in ScheduleGrid.h; the form shows it.
//
// Layout (the form is clBtnFace, borderless, fills its parent): Panel1 on top (37 high) with
// "Months To Show:" and NumToShowIC (the list combo of "1" to "12", its drop-down 12 rows; only
// the user's change of its text, typed or picked, runs NumToShowICChange); Panel2 (border 4) with
// StringGrid1 filling it and DetailsBox (a read-only memo, hidden) above the grid; Panel3 at the
// bottom (28 high) with the legend labels SowL, TransplantL, ThinL and HarvestL, whose colours
// are the colours the bands are painted in.
//
// States: MonthsToShow 12, StartMonth 1, Shown false after construction; the first show sets
// NumToShowIC to "12" and reads the legend's colours from activity_type once. Each change of
// NumToShowIC and each Load refill the grid from the database at once, except a Load that may
// wait (LoadMayWait, the main window's start-up): it asks for a fill, which runs before anything
// reads or shows the grid (Grid(), StringGrid1's geometry, painting, sizing, the mouse, a
// resize while scrolled) or,
// failing that, when the event loop reaches the request (a posted event of low priority), or
// with the next fill. So the start-up's two loads with nothing read between them fill once,
// for the last one's month. The form is never editing (CanNew, not CanDelete). The grid's row
// heights are those the bands need, computed at each fill.
//
// Ownership: the form owns its controls and its query VLMQuery1 (database name
// data_file::kDatabaseName, ParamCheck off), which finds the main window's database by name.
// Every read swallows its failure without a message (ScheduleGrid.h). Main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QFrame>
#include <QPlainTextEdit>
#include <functional>
#include <memory>
#include <vector>

#include "app/SBBaseForm.h"
#include "app/ScheduleGrid.h"
#include "controls/Events.h"
#include "controls/IncCombo.h"

class QLabel;
class TVLMQuery;
namespace data_file {
class TAppStatement;
}

// StringGrid1: a string grid's geometry and events, its cells painted by the form. Column 0 and
// row 0 are fixed; the data columns scroll by whole columns (LeftCol) and the data rows by whole
// rows (TopRow). Every column is its width followed by a grid line of one pixel, every row its
// height followed by one pixel. Coordinates are the grid's client area (inside its border).
//
// Mouse: each press runs OnMouseDown (the second press of a double click with ssDouble in the
// shift state), each release OnMouseUp. A change of LeftCol or TopRow (scroll bars, wheel) runs
// OnTopLeftChanged. Painting runs OnDrawCell for every visible cell, then draws the lines.
//
// Sizing: a left press within 2 pixels of the line after a column, inside the fixed row, sizes
// that column while the button is held (the line follows the pointer); likewise the line after a
// row inside the fixed column sizes the row, down to MinRowHeight(row) when that is set (the room
// the row's content needs). The pointer shows the sizing cursor over such a line.
class TScheduleStringGrid : public QAbstractScrollArea {
 public:
  explicit TScheduleStringGrid(QWidget* parent = nullptr);

  std::function<void(QPainter&, int col, int row, const QRect& rect)> OnDrawCell;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnTopLeftChanged;
  std::function<int(int row)> MinRowHeight;
  // Called before the grid's geometry is read (the accessors below, painting, sizing, the mouse,
  // a resize while scrolled): the owner brings the grid up to date there. It may change the
  // grid.
  std::function<void()> BeforeRead;

  int ColCount() const {
    Prepare();
    return static_cast<int>(FColWidths.size());
  }
  int RowCount() const {
    Prepare();
    return static_cast<int>(FRowHeights.size());
  }
  // New columns and rows take the default width and height.
  void SetColCount(int value);
  void SetRowCount(int value);
  int DefaultColWidth() const { return 64; }
  int DefaultRowHeight() const { return kScheduleDefaultRowHeight; }
  int ColWidth(int col) const;
  int RowHeight(int row) const;
  void SetColWidth(int col, int width);
  void SetRowHeight(int row, int height);

  int LeftCol() const {
    Prepare();
    return FLeftCol;
  }
  int TopRow() const {
    Prepare();
    return FTopRow;
  }
  void SetLeftCol(int value);
  void SetTopRow(int value);

  // The cell's rectangle in client coordinates (empty when not shown).
  QRect CellRect(int col, int row) const;
  // The cell under the point (a grid line belongs to the cell before it); -1 for none.
  void MouseToCell(int x, int y, int& col, int& row) const;

 protected:
  // A paint of the frame (which comes before its scroll bars and viewport) reads the grid first.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Prepare() const {
    if (BeforeRead && !FReadsHeld) BeforeRead();
  }
  int MaxLeftCol() const;
  int MaxTopRow() const;
  void UpdateScrollBars();
  void MouseEvent(QMouseEvent* event, bool down, bool doubleClick);
  // The left edge of each shown column (-1 when not shown), likewise the top of each row.
  int ColLeft(int col) const;
  int RowTop(int row) const;

  // The column (row) whose line lies within 2 pixels of the point in the fixed row (column);
  // -1 for none.
  int SizingColAt(QPoint point) const;
  int SizingRowAt(QPoint point) const;

  enum class TSizing { None, Col, Row };
  TSizing FSizing = TSizing::None;
  int FSizingIndex = -1;
  std::vector<int> FColWidths;
  std::vector<int> FRowHeights;
  int FLeftCol = 1;
  int FTopRow = 1;
  bool FUpdatingScrollBars = false;
  bool FReadsHeld = false;  // a resize at the origin: BeforeRead is not called
};

class TScheduleFrm : public TSBBaseFrm {
 public:
  explicit TScheduleFrm(QWidget* parent = nullptr);
  ~TScheduleFrm() override;

  int MonthsToShow() const { return FGrid.MonthsToShow(); }
  int StartMonth() const { return FGrid.StartMonth(); }
  bool Shown() const { return FShown; }
  // The cells, filled first when a fill is waiting.
  const TScheduleGridModel& Grid();
  // Whether a Load's fill is waiting (nothing has read the grid since).
  bool FillWaiting() const { return FFillWaiting; }

  // StartMonth = month (taken from 1 to 12 only), then a fill (at once, or asked for when the
  // Load may wait: above). parentId is not used.
  void Load(int id, int parentId) override;

  // The handlers of the Part's events.
  void NumToShowICChange(TObject* sender);
  void FormShow();
  void StringGrid1DrawCell(QPainter& canvas, int col, int row, const QRect& rect);
  void StringGrid1MouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void StringGrid1MouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void StringGrid1TopLeftChanged(TObject* sender);
  void DetailsBoxMouseUp();

  QFrame* Panel1;
  QLabel* Label1;
  TIncCombo* NumToShowIC;
  QFrame* Panel2;
  TScheduleStringGrid* StringGrid1;
  QPlainTextEdit* DetailsBox;
  QFrame* Panel3;
  QLabel* SowL;
  QLabel* TransplantL;
  QLabel* ThinL;
  QLabel* HarvestL;
  std::unique_ptr<TVLMQuery> VLMQuery1;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  // Asks for a fill (one posted request at a time); runs the waiting one.
  void RequestFill();
  void RunWaitingFill();
  // The legend label of an activity type (1 to 4), or null.
  QLabel* LegendLabel(int activityTypeId) const;
  // The band under the point of the grid, when it is over a data cell's band.
  std::optional<TBandText> BandAt(int x, int y) const;
  int BandHeight() const;

  TScheduleGridModel FGrid;
  bool FShown = false;
  bool FFillWaiting = false;
  std::unique_ptr<data_file::TAppStatement> FStatement;
};

// A colour as the data file and the legend hold it (0x00BBGGRR) on the screen.
QColor ColourValueToQColor(int32_t colour);

// The colour the details box is painted in (the classic scheme's inactive caption text).
inline constexpr int32_t kDetailsBoxColour = 0x00C8D0D4;
