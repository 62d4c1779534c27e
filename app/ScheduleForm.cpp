/*
 * Shows the schedule in a hand-drawn scroll grid with a settings panel, the grid with a floating
 * details box, and a colour legend. TScheduleStringGrid keeps its own left column and top row,
 * draws a fixed header row and column, hands every cell to OnDrawCell and lets the user drag
 * header borders. TScheduleFrm fills a TScheduleGridModel from the data file through FStatement
 * and sizes each week row to the bands its cells hold. A load may defer the fill by posting a
 * low-priority event; Grid() and the grid's BeforeRead run a waiting fill before any read. A left
 * double-click on a band posts WM_SB_SHOW_ACTIVITY to the main form, and a right click shows that
 * activity's timetable in DetailsBox.
 */
#include "app/ScheduleForm.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <charconv>
#include <string_view>

#include "app/Application.h"
#include "app/Messages.h"
#include "app/QtText.h"
#include "app/Utils.h"
#include "app/datafile/AppStatement.h"
#include "app/datafile/DataFileSettings.h"
#include "engine/access/VLMQuery.h"

namespace {

// The one-pixel line after each column and row, counted in every position and width sum below.
constexpr int kGridLineWidth = 1;

// On a release event Qt's buttons() no longer holds the released button, so a mouse-up's shift
// state lists only the buttons still held.
TShiftState GridShiftOf(const QMouseEvent* event, bool doubleClick) {
  TShiftState shift = 0;
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  const Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  if (doubleClick) shift |= ssDouble;
  return shift;
}

// Other buttons, such as back or forward, give nullopt, and MouseEvent then drops the event.
std::optional<TMouseButton> GridButtonOf(const QMouseEvent* event) {
  switch (event->button()) {
    case Qt::LeftButton:
      return mbLeft;
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return std::nullopt;
  }
}

// Child widgets do not paint their Window colour unless autoFillBackground is set, so the palette
// alone would not show.
void SetScheduleBackground(QWidget* widget, const QColor& colour) {
  QPalette colours = widget->palette();
  colours.setColor(QPalette::Window, colour);
  widget->setPalette(colours);
  widget->setAutoFillBackground(true);
}

// The posted request of a waiting fill.
QEvent::Type ScheduleFillEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QColor ScheduleMoneyGreen() {
  return QColor(kMoneyGreenRed, kMoneyGreenGreen, kMoneyGreenBlue);
}

// The combo's value as an integer, 1 when it is not a number.
int ScheduleIntOrOne(const std::string& text) {
  int value = 1;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return 1;
  return value;
}

}  // namespace

// The low byte is red, the next green and the third blue; for example 0x00FF0000 gives pure blue.
QColor ColourValueToQColor(int32_t colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// ---- TScheduleStringGrid ----

TScheduleStringGrid::TScheduleStringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  // A sunken two-pixel frame around a white viewport; mouse tracking delivers moves with no button
  // held, so mouseMoveEvent can change the cursor over a border.
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(2);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette colours = viewport()->palette();
  colours.setColor(QPalette::Window, Qt::white);
  viewport()->setPalette(colours);
  viewport()->setAutoFillBackground(true);
  viewport()->setMouseTracking(true);
  SetColCount(5);
  SetRowCount(5);
}

void TScheduleStringGrid::SetColCount(int value) {
  // At least one column is kept, and new columns take the default width; SetLeftCol then clamps
  // the left column to the new count.
  FColWidths.resize(std::max(value, 1), DefaultColWidth());
  SetLeftCol(FLeftCol);
  UpdateScrollBars();
  viewport()->update();
}

void TScheduleStringGrid::SetRowCount(int value) {
  FRowHeights.resize(std::max(value, 1), DefaultRowHeight());
  SetTopRow(FTopRow);
  UpdateScrollBars();
  viewport()->update();
}

int TScheduleStringGrid::ColWidth(int col) const {
  // An index outside the columns reads as width 0, which the sums below rely on.
  Prepare();
  return col >= 0 && col < ColCount() ? FColWidths[col] : 0;
}

int TScheduleStringGrid::RowHeight(int row) const {
  Prepare();
  return row >= 0 && row < RowCount() ? FRowHeights[row] : 0;
}

void TScheduleStringGrid::SetColWidth(int col, int width) {
  // An index out of range or a negative width is ignored.
  if (col < 0 || col >= ColCount() || width < 0) return;
  FColWidths[col] = width;
  UpdateScrollBars();
  viewport()->update();
}

void TScheduleStringGrid::SetRowHeight(int row, int height) {
  if (row < 0 || row >= RowCount() || height < 0) return;
  FRowHeights[row] = height;
  UpdateScrollBars();
  viewport()->update();
}

// Walks leftward from the last column while one more column still fits in the room beside the
// fixed column, and returns the smallest left column that still shows the last column whole.
// Example: viewport 200 and column 0 at 50 leave 149; with four 64-pixel columns (65 with the
// line) the walk stops at column 3, since 84 - 65 < 65.
int TScheduleStringGrid::MaxLeftCol() const {
  int room = viewport()->width() - (ColWidth(0) + kGridLineWidth);
  int col = ColCount() - 1;
  while (col > 1 && room - (ColWidth(col) + kGridLineWidth) >= ColWidth(col - 1) + kGridLineWidth) {
    room -= ColWidth(col) + kGridLineWidth;
    --col;
  }
  return std::max(col, 1);
}

int TScheduleStringGrid::MaxTopRow() const {
  int room = viewport()->height() - (RowHeight(0) + kGridLineWidth);
  int row = RowCount() - 1;
  while (row > 1 && room - (RowHeight(row) + kGridLineWidth) >= RowHeight(row - 1) + kGridLineWidth) {
    room -= RowHeight(row) + kGridLineWidth;
    --row;
  }
  return std::max(row, 1);
}

void TScheduleStringGrid::SetLeftCol(int value) {
  // The fixed column 0 is never the left column; an unchanged value returns early, so
  // OnTopLeftChanged fires only on a real change.
  const int col = std::clamp(value, 1, std::max(1, ColCount() - 1));
  if (col == FLeftCol) return;
  FLeftCol = col;
  UpdateScrollBars();
  viewport()->update();
  OnTopLeftChanged(this);
}

void TScheduleStringGrid::SetTopRow(int value) {
  const int row = std::clamp(value, 1, std::max(1, RowCount() - 1));
  if (row == FTopRow) return;
  FTopRow = row;
  UpdateScrollBars();
  viewport()->update();
  OnTopLeftChanged(this);
}

void TScheduleStringGrid::UpdateScrollBars() {
  // setValue makes Qt call scrollContentsBy, which would set the left column and top row back from
  // the bars; the flag stops that loop. Bar value = left column - 1 with a page step of 1, so each
  // bar step moves one column or row.
  if (FUpdatingScrollBars) return;
  FUpdatingScrollBars = true;
  horizontalScrollBar()->setRange(0, MaxLeftCol() - 1);
  horizontalScrollBar()->setPageStep(1);
  horizontalScrollBar()->setValue(FLeftCol - 1);
  verticalScrollBar()->setRange(0, MaxTopRow() - 1);
  verticalScrollBar()->setPageStep(1);
  verticalScrollBar()->setValue(FTopRow - 1);
  FUpdatingScrollBars = false;
}

void TScheduleStringGrid::scrollContentsBy(int /*dx*/, int /*dy*/) {
  if (FUpdatingScrollBars) return;
  Prepare();
  RunGuarded([this] {
    // The user moved a bar: the left column and top row follow its value + 1.
    SetLeftCol(horizontalScrollBar()->value() + 1);
    SetTopRow(verticalScrollBar()->value() + 1);
  });
}

void TScheduleStringGrid::resizeEvent(QResizeEvent* event) {
  // Scrolled, the new left column and top row depend on the content: the owner brings it up to
  // date first. At the origin they stay there whatever the content, and the scroll bars set
  // here are set again by any change of the content: the owner's update may wait.
  const bool atOrigin = FLeftCol == 1 && FTopRow == 1;
  if (!atOrigin) Prepare();
  const bool held = FReadsHeld;
  // At the origin reads stay held through the resize; the earlier setting is restored at the end,
  // so a nested resize does not release an outer hold.
  FReadsHeld = held || atOrigin;
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  // A wider view may show every column again: the left column follows the scroll bar.
  SetLeftCol(std::min(FLeftCol, MaxLeftCol()));
  // The top row follows the taller view in the same way.
  SetTopRow(std::min(FTopRow, MaxTopRow()));
  FReadsHeld = held;
}

// Column 0 is always at x 0; a column left of the scroll position or past the end gives -1.
// Example: column 0 at 50, left column 2 and 64-pixel columns give ColLeft(4) = 51 + 65 + 65 =
// 181.
int TScheduleStringGrid::ColLeft(int col) const {
  if (col == 0) return 0;
  if (col < FLeftCol || col >= ColCount()) return -1;
  int x = ColWidth(0) + kGridLineWidth;
  for (int c = FLeftCol; c < col; ++c) x += ColWidth(c) + kGridLineWidth;
  return x;
}

int TScheduleStringGrid::RowTop(int row) const {
  if (row == 0) return 0;
  if (row < FTopRow || row >= RowCount()) return -1;
  int y = RowHeight(0) + kGridLineWidth;
  for (int r = FTopRow; r < row; ++r) y += RowHeight(r) + kGridLineWidth;
  return y;
}

// An empty QRect for a cell that is scrolled out of view or out of range.
QRect TScheduleStringGrid::CellRect(int col, int row) const {
  Prepare();
  const int left = ColLeft(col);
  const int top = RowTop(row);
  if (left < 0 || top < 0) return {};
  return QRect(left, top, ColWidth(col), RowHeight(row));
}

void TScheduleStringGrid::MouseToCell(int x, int y, int& col, int& row) const {
  Prepare();
  col = -1;
  row = -1;
  int left = 0;
  // Visits column 0, then jumps to the left column and walks right; an x past the last column
  // leaves col at -1.
  for (int c = 0; c < ColCount(); c = (c == 0 ? FLeftCol : c + 1)) {
    const int right = left + ColWidth(c) + kGridLineWidth;
    if (x >= left && x < right) col = c;
    left = right;
    if (c == 0 && FLeftCol >= ColCount()) break;
  }
  int top = 0;
  // Rows follow the same order: row 0, then the top row onward.
  for (int r = 0; r < RowCount(); r = (r == 0 ? FTopRow : r + 1)) {
    const int bottom = top + RowHeight(r) + kGridLineWidth;
    if (y >= top && y < bottom) row = r;
    top = bottom;
    if (r == 0 && FTopRow >= RowCount()) break;
  }
}

bool TScheduleStringGrid::event(QEvent* event) {
  if (event->type() == QEvent::Paint) Prepare();
  return QAbstractScrollArea::event(event);
}

// Cells are drawn first, each clipped to its own rect, and the grid lines go over them.
void TScheduleStringGrid::paintEvent(QPaintEvent* /*event*/) {
  Prepare();
  QPainter canvas(viewport());
  canvas.setFont(font());
  const QColor fixedLine = palette().color(QPalette::Dark);
  const QColor dataLine(192, 192, 192);
  const int width = viewport()->width();
  const int height = viewport()->height();
  std::vector<int> cols{0};
  for (int c = FLeftCol; c < ColCount(); ++c) cols.push_back(c);
  std::vector<int> rows{0};
  for (int r = FTopRow; r < RowCount(); ++r) rows.push_back(r);
  int gridRight = 0;
  int gridBottom = 0;
  for (int row : rows) {
    for (int col : cols) {
      const QRect rect = CellRect(col, row);
      // Cells starting past the viewport are skipped and do not widen gridRight or gridBottom, so
      // the lines stop at the last painted cell.
      if (rect.left() >= width || rect.top() >= height) continue;
      canvas.save();
      canvas.setClipRect(rect);
      if (OnDrawCell) RunGuarded([&] { OnDrawCell(canvas, col, row, rect); });
      canvas.restore();
      // The extent of the painted cells, line included, bounds the data-line lengths below.
      gridRight = std::max(gridRight, rect.left() + rect.width() + kGridLineWidth);
      gridBottom = std::max(gridBottom, rect.top() + rect.height() + kGridLineWidth);
    }
  }
  // The line after each column and each row: the fixed cells' part in the shadow colour.
  const int fixedRight = ColWidth(0);
  const int fixedBottom = RowHeight(0);
  for (int col : cols) {
    const int right = CellRect(col, 0).left() + ColWidth(col);
    canvas.fillRect(QRect(right, 0, 1, fixedBottom + 1), fixedLine);
    canvas.fillRect(QRect(right, fixedBottom + 1, 1, gridBottom - fixedBottom - 1),
                    col == 0 ? fixedLine : dataLine);
  }
  for (int row : rows) {
    const int bottom = CellRect(0, row).top() + RowHeight(row);
    canvas.fillRect(QRect(0, bottom, fixedRight + 1, 1), fixedLine);
    canvas.fillRect(QRect(fixedRight + 1, bottom, gridRight - fixedRight - 1, 1),
                    row == 0 ? fixedLine : dataLine);
  }
}

// Presses and double-clicks both report as mouse-down; only a double-click adds ssDouble.
void TScheduleStringGrid::MouseEvent(QMouseEvent* event, bool down, bool doubleClick) {
  const std::optional<TMouseButton> button = GridButtonOf(event);
  if (!button) return;
  const QPoint point = event->position().toPoint();
  const TShiftState shift = GridShiftOf(event, doubleClick);
  RunGuarded([&] {
    if (down) {
      OnMouseDown(this, *button, shift, point.x(), point.y());
    } else {
      OnMouseUp(this, *button, shift, point.x(), point.y());
    }
  });
}

// Only in the header row: a column whose right edge lies within 2 pixels of the pointer is the one
// to size; the walk stops at the first column out of view.
int TScheduleStringGrid::SizingColAt(QPoint point) const {
  if (point.y() < 0 || point.y() >= RowHeight(0)) return -1;
  for (int col = 0; col < ColCount(); col = (col == 0 ? FLeftCol : col + 1)) {
    const QRect rect = CellRect(col, 0);
    if (rect.isNull()) break;
    if (std::abs(point.x() - (rect.left() + rect.width())) <= 2) return col;
  }
  return -1;
}

// The same test for row borders inside the fixed column.
int TScheduleStringGrid::SizingRowAt(QPoint point) const {
  if (point.x() < 0 || point.x() >= ColWidth(0)) return -1;
  for (int row = 0; row < RowCount(); row = (row == 0 ? FTopRow : row + 1)) {
    const QRect rect = CellRect(0, row);
    if (rect.isNull()) break;
    if (std::abs(point.y() - (rect.top() + rect.height())) <= 2) return row;
  }
  return -1;
}

void TScheduleStringGrid::mousePressEvent(QMouseEvent* event) {
  // A left press on a border starts sizing, and the press is still passed on to OnMouseDown.
  Prepare();
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    if (const int col = SizingColAt(point); col >= 0) {
      FSizing = TSizing::Col;
      FSizingIndex = col;
    } else if (const int row = SizingRowAt(point); row >= 0) {
      FSizing = TSizing::Row;
      FSizingIndex = row;
    }
  }
  MouseEvent(event, true, false);
}

void TScheduleStringGrid::mouseMoveEvent(QMouseEvent* event) {
  Prepare();
  const QPoint point = event->position().toPoint();
  if (FSizing == TSizing::Col) {
    // The new width is the pointer's distance from the column's left edge, at least 1.
    SetColWidth(FSizingIndex, std::max(1, point.x() - CellRect(FSizingIndex, 0).left()));
  } else if (FSizing == TSizing::Row) {
    int height = std::max(1, point.y() - CellRect(0, FSizingIndex).top());
    // MinRowHeight keeps a week row tall enough for its bands.
    if (MinRowHeight) height = std::max(height, MinRowHeight(FSizingIndex));
    SetRowHeight(FSizingIndex, height);
  } else if (SizingColAt(point) >= 0) {
    viewport()->setCursor(Qt::SplitHCursor);
  } else if (SizingRowAt(point) >= 0) {
    viewport()->setCursor(Qt::SplitVCursor);
  } else {
    viewport()->unsetCursor();
  }
}

void TScheduleStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  MouseEvent(event, true, true);
}

void TScheduleStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing the left button ends any drag, before the release is passed on.
  if (event->button() == Qt::LeftButton) FSizing = TSizing::None;
  MouseEvent(event, false, false);
}

// ---- TScheduleFrm ----

TScheduleFrm::TScheduleFrm(QWidget* parent) : TSBBaseFrm(parent) {
  SetCaption("Schedule Details");
  resize(560, 320);
  // The main window enables New and keeps Delete disabled for this form.
  CanNew = true;
  CanDelete = false;
  Editing = false;
  SetScheduleBackground(this, palette().color(QPalette::Button));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(37);
  SetScheduleBackground(Panel1, ScheduleMoneyGreen());
  Label1 = new QLabel("Months To Show:", Panel1);
  Label1->setObjectName("Label1");
  Label1->adjustSize();
  Label1->move(8, (37 - Label1->height()) / 2);
  NumToShowIC = new TIncCombo(Panel1);
  NumToShowIC->setObjectName("NumToShowIC");
  NumToShowIC->setGeometry(Label1->geometry().right() + 8, 8, 56, 21);
  // The combo offers 1 to 12 months, all shown in its list at once.
  for (int count = 1; count <= 12; ++count) NumToShowIC->Items().Add(std::to_string(count));
  NumToShowIC->DropDownOptions().SetMaxRows(12);
  // The combo fires OnChange for the user's changes only, inside its own event guard.
  NumToShowIC->OnChange = [this](TObject* sender) { NumToShowICChange(sender); };
  layout->addWidget(Panel1);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  SetScheduleBackground(Panel2, ScheduleMoneyGreen());
  auto* gridLayout = new QVBoxLayout(Panel2);
  gridLayout->setContentsMargins(4, 4, 4, 4);
  StringGrid1 = new TScheduleStringGrid(Panel2);
  StringGrid1->setObjectName("StringGrid1");
  gridLayout->addWidget(StringGrid1);
  StringGrid1->OnDrawCell = [this](QPainter& canvas, int col, int row, const QRect& rect) {
    StringGrid1DrawCell(canvas, col, row, rect);
  };
  StringGrid1->OnMouseDown = [this](TObject* sender, TMouseButton button, TShiftState shift,
                                    int x, int y) { StringGrid1MouseDown(sender, button, shift, x, y); };
  StringGrid1->OnMouseUp = [this](TObject* sender, TMouseButton button, TShiftState shift, int x,
                                  int y) { StringGrid1MouseUp(sender, button, shift, x, y); };
  StringGrid1->OnTopLeftChanged = [this](TObject* sender) { StringGrid1TopLeftChanged(sender); };
  // A week row keeps room for its bands, as painting would grow it back.
  StringGrid1->MinRowHeight = [this](int row) {
    // Row 0 has no bands; a week row needs RowBandCount times the band height.
    return row < 1 ? 0 : FGrid.RowBandCount(row) * BandHeight();
  };
  DetailsBox = new QPlainTextEdit(Panel2);
  DetailsBox->setObjectName("DetailsBox");
  DetailsBox->setReadOnly(true);
  DetailsBox->setFrameStyle(QFrame::Panel | QFrame::Raised);
  DetailsBox->setLineWidth(2);
  DetailsBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DetailsBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DetailsBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  DetailsBox->document()->setDocumentMargin(2);
  {
    QPalette colours = DetailsBox->palette();
    colours.setColor(QPalette::Base, ColourValueToQColor(kDetailsBoxColour));
    DetailsBox->setPalette(colours);
  }
  // The filter on the box's viewport lets a click on the box close it.
  DetailsBox->viewport()->installEventFilter(this);
  // The box stays hidden until a right-click on a band.
  DetailsBox->hide();
  layout->addWidget(Panel2, 1);

  Panel3 = new QFrame(this);
  Panel3->setObjectName("Panel3");
  Panel3->setFixedHeight(28);
  SetScheduleBackground(Panel3, ScheduleMoneyGreen());
  const auto legend = [this](const char* name, const char* text, int left, int32_t colour) {
    auto* label = new QLabel(text, Panel3);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(left, 6, 60, 17);
    SetScheduleBackground(label, ColourValueToQColor(colour));
    return label;
  };
  SowL = legend("SowL", "Sow/Plant", 8, kDefaultSowColour);
  TransplantL = legend("TransplantL", "Transplant", 76, kDefaultTransplantColour);
  ThinL = legend("ThinL", "Thin", 144, kDefaultThinColour);
  HarvestL = legend("HarvestL", "Harvest", 212, kDefaultHarvestColour);
  layout->addWidget(Panel3);

  VLMQuery1 = std::make_unique<TVLMQuery>(nullptr);
  VLMQuery1->SetName("VLMQuery1");
  VLMQuery1->SetDatabaseName(data_file::kDatabaseName);
  // FStatement is built on *VLMQuery1 and is released before it in the destructor.
  FStatement = std::make_unique<data_file::TAppStatement>(*VLMQuery1);

  // The grid takes the model's size before any fill.
  StringGrid1->SetColCount(FGrid.ColCount());
  StringGrid1->SetRowCount(FGrid.RowCount());
  // A read by the grid runs a waiting fill first, so it never works on stale content.
  StringGrid1->BeforeRead = [this] { RunWaitingFill(); };
}

TScheduleFrm::~TScheduleFrm() {
  FStatement.reset();
  VLMQuery1.reset();
}

// The id is the month the schedule starts at; Loading stays set throughout, so nothing done here
// counts as an edit.
void TScheduleFrm::Load(int id, int /*parentId*/) {
  Loading = true;
  FGrid.SetStartMonth(id);
  if (LoadMayWait) {
    // The details box goes at once, as the fill would take it away.
    DetailsBox->hide();
    RequestFill();
  } else {
    Fill();
  }
  Loading = false;
}

void TScheduleFrm::NumToShowICChange(TObject* /*sender*/) {
  // A new month count refills at once, without deferral.
  FGrid.SetMonthsToShow(ScheduleIntOrOne(NumToShowIC->Value()));
  Fill();
}

// Runs any waiting fill first, so the caller sees current content.
const TScheduleGridModel& TScheduleFrm::Grid() {
  RunWaitingFill();
  return FGrid;
}

void TScheduleFrm::RequestFill() {
  // At most one fill event is pending at a time; low priority lets the events already queued run
  // before it.
  if (FFillWaiting) return;
  FFillWaiting = true;
  QCoreApplication::postEvent(this, new QEvent(ScheduleFillEventType()), Qt::LowEventPriority);
}

void TScheduleFrm::RunWaitingFill() {
  if (FFillWaiting) Fill();
}

bool TScheduleFrm::event(QEvent* event) {
  // The fill event is consumed here; every other event goes to the base.
  if (event->type() != ScheduleFillEventType()) return TSBBaseFrm::event(event);
  RunGuarded([this] { RunWaitingFill(); });
  return true;
}

void TScheduleFrm::showEvent(QShowEvent* event) {
  TSBBaseFrm::showEvent(event);
  // The first showing runs FormShow once.
  if (!FShown) RunGuarded([this] { FormShow(); });
}

void TScheduleFrm::FormShow() {
  if (FShown) return;
  FShown = true;
  // The combo shows the model's month count.
  NumToShowIC->SetValue(std::to_string(FGrid.MonthsToShow()));
  TScheduleLegend legend;
  // Legend colours come from the data file, one for each activity type 1 to 4, and recolour the
  // legend labels.
  legend.Read(*FStatement);
  for (int type = 1; type <= 4; ++type)
    SetScheduleBackground(LegendLabel(type), ColourValueToQColor(*legend.Colour(type)));
  // Bands take their colours from the legend labels, so the grid is repainted with the new
  // colours.
  StringGrid1->viewport()->update();
}

QLabel* TScheduleFrm::LegendLabel(int activityTypeId) const {
  switch (activityTypeId) {
    case kActivityTypeSow:
      return SowL;
    case kActivityTypeTransplant:
      return TransplantL;
    case kActivityTypeHarvest:
      return HarvestL;
    case kActivityTypeThin:
      return ThinL;
    default:
      return nullptr;
  }
}

int TScheduleFrm::BandHeight() const {
  // One band's height follows the height of the grid's font.
  return ScheduleBandHeight(StringGrid1->fontMetrics().height());
}

void TScheduleFrm::Fill() {
  // Cleared first: the grid's own reads below must not start this fill again.
  FFillWaiting = false;
  // The bands may change, so a box that describes one of them goes.
  DetailsBox->hide();
  FGrid.Fill(*FStatement, &MonthName);
  StringGrid1->SetColCount(FGrid.ColCount());
  StringGrid1->SetRowCount(FGrid.RowCount());
  StringGrid1->SetColWidth(0, kScheduleFixedColWidth);
  StringGrid1->SetRowHeight(0, kScheduleFixedRowHeight);
  // Data columns return to the default width, which undoes any width the user dragged.
  for (int col = 1; col < FGrid.ColCount(); ++col)
    StringGrid1->SetColWidth(col, StringGrid1->DefaultColWidth());
  // Each week row as high as its fullest cell's bands, at least the default height.
  for (int row = 1; row < FGrid.RowCount(); ++row)
    StringGrid1->SetRowHeight(row, std::max(StringGrid1->DefaultRowHeight(),
                                            FGrid.RowBandCount(row) * BandHeight()));
  StringGrid1->viewport()->update();
}

void TScheduleFrm::StringGrid1DrawCell(QPainter& canvas, int col, int row, const QRect& rect) {
  const QFontMetrics metrics(canvas.font());
  canvas.setPen(Qt::black);
  // Header cells: the button colour behind, text centred vertically; the header row is also
  // centred across, and column 0 sits 1 pixel from the left.
  if (row == 0 || col == 0) {
    canvas.fillRect(rect, StringGrid1->palette().color(QPalette::Button));
    const std::string& text = FGrid.Cell(col, row);
    const QString shown = ToQString(text);
    // The text height is capped below the default row height, so a tall font still centres within
    // a default row.
    const int textHeight = std::min(metrics.height(), StringGrid1->DefaultRowHeight() - 1);
    const int top = rect.top() + (rect.height() - textHeight) / 2;
    const int left = row == 0 ? rect.left() + (rect.width() - metrics.horizontalAdvance(shown)) / 2
                              : rect.left() + 1;
    canvas.drawText(left, top + metrics.ascent(), shown);
    return;
  }
  canvas.fillRect(rect, Qt::white);
  // A cell may hold hundreds of bands: those from the viewport's bottom (or the cell's) on are
  // not drawn, as nothing of them would show.
  const int bottom = std::min(rect.top() + rect.height(), StringGrid1->viewport()->height());
  const int height = ScheduleBandHeight(metrics.height());
  int top = rect.top();
  std::string_view cell = FGrid.Cell(col, row);
  // Each line of the cell is one band, drawn top down with a fixed height.
  while (!cell.empty() && top < bottom) {
    const size_t feed = cell.find('\n');
    const std::string_view line = cell.substr(0, feed);
    cell.remove_prefix(feed == std::string_view::npos ? cell.size() : feed + 1);
    if (line.empty()) continue;  // not painted (CellLines)
    const TBandText band = ParseBandLine(line);
    const QLabel* label = LegendLabel(band.ActivityTypeId);
    // A band's colour is its legend label's colour, so the bands always match the legend; an
    // unknown type is white.
    const QColor colour = label != nullptr ? label->palette().color(QPalette::Window) : Qt::white;
    const QString shown = ToQString(band.Name);
    const QRect bandRect(rect.left(), top, rect.width(), height);
    canvas.save();
    // Clipped to both the band and the cell, so a band cut off at the cell's bottom stays inside
    // the cell.
    canvas.setClipRect(bandRect.intersected(rect));
    canvas.fillRect(bandRect, colour);
    canvas.drawText(rect.left() + 1, top + 1 + metrics.ascent(), shown);
    canvas.restore();
    top += height;
  }
}

std::optional<TBandText> TScheduleFrm::BandAt(int x, int y) const {
  int col = -1;
  int row = -1;
  StringGrid1->MouseToCell(x, y, col, row);
  // The fixed header cells hold no bands.
  if (col < 1 || row < 1) return std::nullopt;
  // The pointer's y offset inside the cell picks the band.
  return FGrid.BandAt(col, row, y - StringGrid1->CellRect(col, row).top(), BandHeight());
}

void TScheduleFrm::StringGrid1MouseDown(TObject* /*sender*/, TMouseButton button,
                                        TShiftState shift, int x, int y) {
  // Only a left double-click on a band with an activity id above 0 opens that activity.
  if (button != mbLeft || !(shift & ssDouble)) return;
  const std::optional<TBandText> band = BandAt(x, y);
  if (band && band->ActivityId > 0) PostMessageToMainForm(WM_SB_SHOW_ACTIVITY, band->ActivityId, 0);
}

void TScheduleFrm::StringGrid1MouseUp(TObject* /*sender*/, TMouseButton button,
                                      TShiftState /*shift*/, int x, int y) {
  // Any release other than the right button, or a right release away from a named band, hides the
  // box.
  const std::optional<TBandText> band = button == mbRight ? BandAt(x, y) : std::nullopt;
  if (!band || band->ActivityId < 1 || band->Name.empty()) {
    DetailsBox->hide();
    return;
  }
  TActivityTimetable timetable;
  // The timetable is read for that one activity at each right click.
  timetable.Read(*FStatement, band->ActivityId);
  const std::vector<std::string> lines = ScheduleDetailsLines(band->Name, timetable, &MonthName);
  if (lines.empty()) {
    DetailsBox->hide();
    return;
  }
  // Sized from its lines with the grid's font; placed at the pointer, inside the grid.
  const QFontMetrics metrics = StringGrid1->fontMetrics();
  QString text;
  int width = 0;
  for (const std::string& line : lines) {
    const QString shown = ToQString(line);
    width = std::max(width, metrics.horizontalAdvance(shown));
    text += (text.isEmpty() ? QString() : QString("\n")) + shown;
  }
  width += 10;
  // Example: three lines at 15 pixels give 15 + 2 + 30 + 10 = 57.
  const int height =
      metrics.height() + 2 + static_cast<int>(lines.size() - 1) * metrics.height() + 10;
  const QRect grid = StringGrid1->geometry();
  // The box is a child of Panel2, so the pointer is mapped from the grid's viewport into Panel2's
  // coordinates.
  const QPoint at = StringGrid1->viewport()->mapTo(Panel2, QPoint(x, y));
  // Shifted left or up where needed, so the box ends inside the grid's rect.
  const int left = std::min(at.x(), grid.left() + grid.width() - width);
  const int top = std::min(at.y(), grid.top() + grid.height() - height);
  DetailsBox->setFont(StringGrid1->font());
  DetailsBox->setGeometry(left, top, width, height);
  DetailsBox->setPlainText(text);
  DetailsBox->raise();
  DetailsBox->show();
}

void TScheduleFrm::StringGrid1TopLeftChanged(TObject* /*sender*/) {
  // After a scroll the box would no longer sit over its band.
  DetailsBox->hide();
}

void TScheduleFrm::DetailsBoxMouseUp() {
  DetailsBox->hide();
}

bool TScheduleFrm::eventFilter(QObject* watched, QEvent* event) {
  // A click release on the box hides it.
  if (watched == DetailsBox->viewport() && event->type() == QEvent::MouseButtonRelease)
    RunGuarded([this] { DetailsBoxMouseUp(); });
  return TSBBaseFrm::eventFilter(watched, event);
}
