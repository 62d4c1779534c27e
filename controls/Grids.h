// TStringGrid: the class library's string grid, as far as the drop-down lists use it. It is a
// drop-down window control (controls/sdiBase.h), since its only place is under a drop-down edit.
//
// Model. ColCount columns and RowCount rows of 8-bit texts (Cells); the first FixedRows rows are
// fixed (a title row: always shown at the top, never scrolled, never current). ColWidths and
// RowHeights are per column and per row; SetDefaultRowHeight gives every row that height. Row is
// the current row (a data row, or -1 when there is none); TopRow the first data row shown. Counts
// and indexes outside the grid are clamped, never raised: a cell outside reads as empty and a
// write outside is dropped.
//
// Geometry (widget coordinates). The border is SM_CXEDGE wide with Ctl3D, else SM_CYBORDER. Every
// column is its width followed by a grid line of one pixel, every row its height followed by one
// pixel; the lines are drawn only where Options ask (goVertLine/goHorzLine for data cells,
// goFixedVertLine/goFixedHorzLine for fixed ones), their room is always there. The vertical
// scroll bar (SM_CXVSCROLL wide, inside the border at the right) shows while the data rows do not
// all fit (a range larger than a page); it follows the thumb while dragged with goThumbTracking,
// else on release.
//
// Mouse: a left press on a data row makes it current and starts selecting; a move while selecting
// makes the data row under the mouse current; outside the rows nothing moves, and WMTimer(1)
// (started by the press, at 60 ms) scrolls one row toward the mouse and makes that row current.
// The release stops selecting, kills timer 1 and runs Click (OnClick).
//
// Painting: DrawCell for each visible cell (fixed rows first), then the lines. The default
// DrawCell fills the cell with clBtnFace (fixed) or Color, or clHighlight for the current row with
// goRowSelect, and writes the text 2 pixels in, centred vertically.
//
// Ownership: cells are values. The scroll bar is a child widget. User-interface thread only.
#pragma once

#include <QPointer>
#include <QScrollBar>
#include <string>
#include <vector>

#include "controls/sdiBase.h"
#include "platform/EnumSet.h"

enum class TGridOption : uint8_t {
  goFixedVertLine,
  goFixedHorzLine,
  goVertLine,
  goHorzLine,
  goRowSelect,
  goThumbTracking
};
using enum TGridOption;
using TGridOptions = TEnumSet<TGridOption>;

enum class TGridDrawStateItem : uint8_t { gdSelected, gdFixed };
using enum TGridDrawStateItem;
using TGridDrawState = TEnumSet<TGridDrawStateItem>;

class TStringGrid : public TsdiDropDownControl {
 public:
  explicit TStringGrid(QWidget* parent = nullptr);

  TNotifyEvent OnClick;

  int ColCount() const { return static_cast<int>(FColWidths.size()); }
  void SetColCount(int value);
  int RowCount() const { return static_cast<int>(FRowHeights.size()); }
  void SetRowCount(int value);
  int FixedRows() const { return FFixedRows; }
  void SetFixedRows(int value);
  int DataRowCount() const { return RowCount() - FFixedRows; }

  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, const std::string& text);

  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  int DefaultColWidth() const { return FDefaultColWidth; }
  int DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int value);
  int RowHeight(int row) const;
  void SetRowHeight(int row, int height);

  int Row() const { return FRow; }
  void SetRow(int value);
  int TopRow() const { return FTopRow; }
  void SetTopRow(int value);
  // The data rows that fit whole under the fixed rows.
  int VisibleRowCount() const;

  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions value);

  int BorderWidth() const;
  bool ScrollBarVisible() const { return FScrollBar->isVisible(); }
  QScrollBar* ScrollBar() const { return FScrollBar; }
  // The cell's rectangle in widget coordinates (empty when not shown); the data row under y, or
  // -1.
  TRect CellRect(int col, int row) const;
  int RowAtY(int y) const;

 protected:
  virtual void DrawCell(QPainter& canvas, int col, int row, const TRect& rect,
                        TGridDrawState state);
  virtual void Click() { OnClick(this); }
  // Re-reads the scroll bar's range and visibility after a change of rows or size.
  void UpdateScrollBar();

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void WMTimer(uint32_t id) override;
  bool WndProc(QEvent* event) override;
  bool Selecting() const { return FSelecting; }
  int LastMouseY() const { return FLastMouseY; }

 private:
  void Paint();
  int FirstDataTop() const;

  std::vector<int> FColWidths;
  std::vector<int> FRowHeights;
  std::vector<std::vector<std::string>> FCells;  // [row][col]
  int FFixedRows = 0;
  int FDefaultColWidth = 64;
  int FDefaultRowHeight = 24;
  int FRow = -1;
  int FTopRow = 0;
  TGridOptions FOptions;
  QScrollBar* FScrollBar;
  bool FSelecting = false;
  bool FSettingScroll = false;
  int FLastMouseY = 0;
};
