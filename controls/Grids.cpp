/*
 * A string grid that draws rows of text cells, scrolls vertically through its data rows and keeps
 * one selected row. Rows below FFixedRows are fixed: they stay at the top and are never scrolled
 * or selected. FTopRow is the first data row shown, and FRow is the selected row, or -1 when there
 * are no data rows. Every position is found by walking the row heights from the border inward,
 * each row taking its height plus one pixel of grid line. The scroll bar's value mirrors FTopRow -
 * FFixedRows, and FSettingScroll marks the grid's own writes to the bar so that its valueChanged
 * handler does not call back.
 */
#include "controls/Grids.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

#include "controls/WidgetText.h"

TStringGrid::TStringGrid(QWidget* parent)
    : TsdiDropDownControl(parent), FScrollBar(new QScrollBar(Qt::Vertical, this)) {
  FScrollBar->setFocusPolicy(Qt::NoFocus);
  FScrollBar->hide();
  // A move of the bar by the user becomes a top row. Adding FFixedRows undoes the offset that
  // SetTopRow and UpdateScrollBar subtract when they write the value.
  QObject::connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
    if (FSettingScroll) return;
    GuardedCall([this, value] { SetTopRow(FFixedRows + value); });
  });
}

void TStringGrid::SetColCount(int value) {
  value = std::max(value, 0);
  // New columns take the default width, and every existing row of cells is widened or cut to
  // match.
  FColWidths.resize(static_cast<size_t>(value), FDefaultColWidth);
  for (auto& row : FCells) row.resize(static_cast<size_t>(value));
  update();
}

void TStringGrid::SetRowCount(int value) {
  value = std::max(value, 0);
  FRowHeights.resize(static_cast<size_t>(value), FDefaultRowHeight);
  // Each new row gets one empty cell per column.
  FCells.resize(static_cast<size_t>(value), std::vector<std::string>(FColWidths.size()));
  FFixedRows = std::min(FFixedRows, value);
  // The selection is pulled back inside the data rows. With 1 fixed row and RowCount cut from 10
  // to 5, a FRow of 8 becomes 4.
  FRow = DataRowCount() <= 0 ? -1 : std::clamp(FRow, FFixedRows, value - 1);
  // The upper bound never drops below FFixedRows, so clamp gets a valid range even when `value` is
  // 0.
  FTopRow = std::clamp(FTopRow, FFixedRows, std::max(FFixedRows, value - 1));
  UpdateScrollBar();
  update();
}

void TStringGrid::SetFixedRows(int value) {
  // A value above the row count makes every row fixed.
  FFixedRows = std::clamp(value, 0, RowCount());
  FTopRow = std::max(FTopRow, FFixedRows);
  FRow = DataRowCount() <= 0 ? -1 : std::clamp(FRow, FFixedRows, RowCount() - 1);
  UpdateScrollBar();
  update();
}

std::string TStringGrid::Cell(int col, int row) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return {};
  return FCells[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void TStringGrid::SetCell(int col, int row, const std::string& text) {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return;
  FCells[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
  update();
}

int TStringGrid::ColWidth(int col) const {
  return col >= 0 && col < ColCount() ? FColWidths[static_cast<size_t>(col)] : 0;
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col < 0 || col >= ColCount()) return;
  FColWidths[static_cast<size_t>(col)] = std::max(width, 0);
  update();
}

void TStringGrid::SetDefaultRowHeight(int value) {
  FDefaultRowHeight = std::max(value, 0);
  // Every row is reset to the new default, including rows that were given their own height.
  std::fill(FRowHeights.begin(), FRowHeights.end(), FDefaultRowHeight);
  UpdateScrollBar();
  update();
}

int TStringGrid::RowHeight(int row) const {
  return row >= 0 && row < RowCount() ? FRowHeights[static_cast<size_t>(row)] : 0;
}

void TStringGrid::SetRowHeight(int row, int height) {
  if (row < 0 || row >= RowCount()) return;
  FRowHeights[static_cast<size_t>(row)] = std::max(height, 0);
  UpdateScrollBar();
  update();
}

int TStringGrid::BorderWidth() const {
  return GetSystemMetrics(Ctl3D() ? SM_CXEDGE : SM_CYBORDER);
}

int TStringGrid::FirstDataTop() const {
  int y = BorderWidth();
  // Each row adds one pixel for its grid line. With a border of 2 and two fixed rows of 20, data
  // starts at 2 + 21 + 21 = 44.
  for (int r = 0; r < FFixedRows; ++r) y += RowHeight(r) + 1;
  return y;
}

int TStringGrid::VisibleRowCount() const {
  const int bottom = height() - BorderWidth();
  int y = FirstDataTop();
  int n = 0;
  for (int r = FTopRow; r < RowCount(); ++r) {
    y += RowHeight(r) + 1;
    // A row counts only when its cells end at or above the inner bottom edge, so a partly visible
    // last row is not counted.
    if (y - 1 > bottom) break;
    ++n;
  }
  return n;
}

void TStringGrid::SetRow(int value) {
  if (DataRowCount() <= 0) {
    FRow = -1;
    return;
  }
  value = std::clamp(value, FFixedRows, RowCount() - 1);
  FRow = value;
  // Scrolls only as far as needed: up, making the selected row the top row, or down, making it the
  // last fully visible row. With FTopRow 1, five rows visible and FRow 8, the top row becomes 4.
  if (FRow < FTopRow) {
    SetTopRow(FRow);
  } else {
    // The minimum of one means a grid too short to show any row still scrolls the selection to the
    // top.
    const int visible = std::max(VisibleRowCount(), 1);
    if (FRow >= FTopRow + visible) SetTopRow(FRow - visible + 1);
  }
  update();
}

void TStringGrid::SetTopRow(int value) {
  const int visible = std::max(VisibleRowCount(), 1);
  // The last top row still fills the final page. With 20 rows, 1 fixed and 5 visible, it is 15;
  // the max keeps the range valid when all rows fit.
  const int last = std::max(FFixedRows, RowCount() - visible);
  FTopRow = std::clamp(value, FFixedRows, last);
  // setValue emits valueChanged, and the flag stops that handler from calling SetTopRow again.
  FSettingScroll = true;
  FScrollBar->setValue(FTopRow - FFixedRows);
  FSettingScroll = false;
  update();
}

void TStringGrid::SetOptions(TGridOptions value) {
  FOptions = value;
  // Without goThumbTracking, the bar reports a dragged thumb only when it is released, so the grid
  // scrolls then.
  FScrollBar->setTracking(value.Contains(goThumbTracking));
  update();
}

void TStringGrid::UpdateScrollBar() {
  const int b = BorderWidth();
  // The rows that fit decide the range; the bar's own room does not change the height.
  int fit = 0;
  {
    const int bottom = height() - b;
    int y = FirstDataTop();
    // Unlike VisibleRowCount, this counts from the first data row rather than from FTopRow, so the
    // range does not change with the scroll position.
    for (int r = FFixedRows; r < RowCount(); ++r) {
      y += RowHeight(r) + 1;
      if (y - 1 > bottom) break;
      ++fit;
    }
  }
  // The rows that do not fit: 20 data rows with 5 fitting give a maximum of 15, which is FTopRow -
  // FFixedRows on the last page.
  const int range = DataRowCount() - fit;
  FSettingScroll = true;
  FScrollBar->setRange(0, std::max(range, 0));
  FScrollBar->setPageStep(std::max(fit, 1));
  FScrollBar->setSingleStep(1);
  FScrollBar->setGeometry(width() - b - GetSystemMetrics(SM_CXVSCROLL), b,
                          GetSystemMetrics(SM_CXVSCROLL), std::max(height() - 2 * b, 0));
  // The bar shows only while some data rows do not fit.
  FScrollBar->setVisible(range > 0);
  FScrollBar->setValue(FTopRow - FFixedRows);
  FSettingScroll = false;
}

TRect TStringGrid::CellRect(int col, int row) const {
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return {};
  int y = BorderWidth();
  if (row < FFixedRows) {
    for (int r = 0; r < row; ++r) y += RowHeight(r) + 1;
  } else {
    // A data row scrolled above the top has no rectangle, and gets the same empty TRect as
    // out-of-range arguments.
    if (row < FTopRow) return {};
    y = FirstDataTop();
    for (int r = FTopRow; r < row; ++r) y += RowHeight(r) + 1;
  }
  int x = BorderWidth();
  for (int c = 0; c < col; ++c) x += ColWidth(c) + 1;
  // The one-pixel grid line lies at Right and Bottom, just outside the returned rectangle.
  return {x, y, x + ColWidth(col), y + RowHeight(row)};
}

int TStringGrid::RowAtY(int y) const {
  int top = FirstDataTop();
  const int bottom = height() - BorderWidth();
  // A point over the fixed rows, the top border or the bottom border hits no row.
  if (y < top || y >= bottom) return -1;
  for (int r = FTopRow; r < RowCount(); ++r) {
    const int next = top + RowHeight(r) + 1;
    if (y < next) return r;
    top = next;
  }
  return -1;
}

// Mouse

void TStringGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The last Y is kept for WMTimer, which scrolls the selection while the pointer is above or
  // below the data rows; MouseUp stops that timer.
  FLastMouseY = Y;
  if (Button == mbLeft) {
    const int r = RowAtY(Y);
    if (r >= 0) SetRow(r);
    FSelecting = true;
    SetTimer(1, 60);
  }
  TsdiDropDownControl::MouseDown(Button, Shift, X, Y);
}

void TStringGrid::MouseMove(TShiftState Shift, int X, int Y) {
  FLastMouseY = Y;
  if (FSelecting) {
    const int r = RowAtY(Y);
    if (r >= 0 && r != FRow) SetRow(r);
  }
  TsdiDropDownControl::MouseMove(Shift, X, Y);
}

void TStringGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  const bool selecting = FSelecting && Button == mbLeft;
  if (selecting) {
    // One last move applies the release position before the selection ends.
    MouseMove(Shift, X, Y);
    FSelecting = false;
    KillTimer(1);
  }
  // The QPointer turns null if the grid is destroyed during the base MouseUp, and Click is then
  // skipped.
  const QPointer<QObject> alive(this);
  TsdiDropDownControl::MouseUp(Button, Shift, X, Y);
  if (selecting && alive) Click();
}

void TStringGrid::WMTimer(uint32_t id) {
  if (id != 1 || !FSelecting || DataRowCount() <= 0) return;
  const int bottom = height() - BorderWidth();
  if (FLastMouseY < FirstDataTop()) {
    // Above the data: selects one row above whichever of FRow and FTopRow is higher, never a fixed
    // row. With FRow 5 and FTopRow 3, row 2 is selected.
    SetRow(std::max(std::min(FRow, FTopRow) - 1, FFixedRows));
  } else if (FLastMouseY >= bottom) {
    // Below the data: selects one past the later of FRow and the last fully visible row, which is
    // FTopRow 3 with 5 visible and FRow 4 giving 8. SetRow clamps it and scrolls.
    SetRow(std::max(FRow, FTopRow + VisibleRowCount() - 1) + 1);
  }
}

// Painting

void TStringGrid::DrawCell(QPainter& canvas, int col, int row, const TRect& rect,
                           TGridDrawState state) {
  TColor brush = Color();
  TColor text = clWindowText;
  // A fixed cell keeps its fixed colours even in the selected row.
  if (state.Contains(gdFixed)) {
    brush = clBtnFace;
    text = clBtnText;
  } else if (state.Contains(gdSelected)) {
    brush = clHighlight;
    text = clHighlightText;
  }
  FillRect(canvas, palette(), rect, brush);
  canvas.save();
  canvas.setClipRect(rect.ToQRect());
  canvas.setPen(ColorToQColor(text, palette()));
  const QFontMetrics metrics(canvas.font());
  // The text starts 2 pixels in and is centred vertically by placing its baseline at the top, plus
  // half of the spare height, plus the ascent.
  canvas.drawText(rect.Left + 2,
                  rect.Top + (rect.Height() - metrics.height()) / 2 + metrics.ascent(),
                  AnsiToQString(Cell(col, row)));
  canvas.restore();
}

void TStringGrid::Paint() {
  QPainter canvas(this);
  canvas.setFont(font());
  const int b = BorderWidth();
  const TRect client{0, 0, width(), height()};
  FillRect(canvas, palette(), client, Color());
  // The clip stops short of the scroll bar while the bar is shown.
  const int right = ScrollBarVisible() ? width() - b - FScrollBar->width() : width() - b;
  const int bottom = height() - b;
  canvas.save();
  canvas.setClipRect(QRect(b, b, std::max(right - b, 0), std::max(bottom - b, 0)));
  const QColor line = ColorToQColor(clBtnFace, palette());
  const QColor fixedLine = ColorToQColor(clBtnShadow, palette());
  auto drawRow = [&](int r) {
    const bool fixed = r < FFixedRows;
    for (int c = 0; c < ColCount(); ++c) {
      const TRect cell = CellRect(c, r);
      // An empty cell is skipped, unless its column has zero width; in that case its grid lines
      // are still drawn.
      if (cell.IsEmpty() && ColWidth(c) > 0) continue;
      TGridDrawState state;
      if (fixed) state.Include(gdFixed);
      if (!fixed && r == FRow && FOptions.Contains(goRowSelect)) state.Include(gdSelected);
      if (!cell.IsEmpty()) DrawCell(canvas, c, r, cell, state);
      const bool vert = FOptions.Contains(fixed ? goFixedVertLine : goVertLine);
      const bool horz = FOptions.Contains(fixed ? goFixedHorzLine : goHorzLine);
      canvas.setPen(fixed ? fixedLine : line);
      // Grid lines go on the cell's outside Right and Bottom: the one pixel that the geometry
      // reserves per column and row.
      if (vert) canvas.drawLine(cell.Right, cell.Top, cell.Right, cell.Bottom);
      if (horz) canvas.drawLine(cell.Left, cell.Bottom, cell.Right, cell.Bottom);
    }
  };
  for (int r = 0; r < FFixedRows; ++r) drawRow(r);
  const int firstData = FirstDataTop();
  // From here on, painting is limited to the area below the fixed rows and above the bottom
  // border.
  canvas.setClipRect(QRect(b, firstData, std::max(right - b, 0), std::max(bottom - firstData, 0)));
  int y = firstData;
  // Stops at the first row that starts at or below the bottom border. The last row drawn may be
  // cut off by the clip.
  for (int r = FTopRow; r < RowCount() && y < bottom; ++r) {
    drawRow(r);
    y += RowHeight(r) + 1;
  }
  canvas.restore();
  // The border: a sunken edge with Ctl3D, else a frame.
  TRect edge = client;
  if (Ctl3D()) {
    // Two rings make a sunken edge: shadow over highlight outside, then dark shadow over light
    // inside.
    Frame3D(canvas, palette(), edge, clBtnShadow, clBtnHighlight, 1);
    Frame3D(canvas, palette(), edge, cl3DDkShadow, cl3DLight, 1);
  } else {
    Frame3D(canvas, palette(), edge, clWindowFrame, clWindowFrame, 1);
  }
}

bool TStringGrid::WndProc(QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      Paint();
      return true;
    case QEvent::Resize: {
      const bool result = TsdiDropDownControl::WndProc(event);
      // After a resize, the bar is placed and ranged again, and SetTopRow clamps FTopRow anew,
      // since more or fewer rows may now fit.
      UpdateScrollBar();
      SetTopRow(FTopRow);
      return result;
    }
    default:
      return TsdiDropDownControl::WndProc(event);
  }
}
