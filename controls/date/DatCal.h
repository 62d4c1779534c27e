// The month calendar: TCustomCalendarEdit, a self-painted panel that shows one month and lets the
// user pick a day, and TsdiCalendar, the form control that publishes it.
//
// From top to bottom: a title bar (the date in the title format, between the previous- and
// next-month buttons on the outside and the previous- and next-year buttons on the inside), a
// row of two-letter day-name headers, and a grid of 7 columns by 6 rows of day cells. Month and
// year change by the buttons (repeating every 180 ms while held, window timer id 1), by pop-up
// menus opened from the month, day-name and year parts of the title, and by keys; a day is picked
// by clicking or dragging over the grid.
//
// ---- State ----
// The date-time and its parts Day, Month, Year (Day 0: no day selected). The parts may disagree
// with the date-time: moving January 31 to February keeps Day 31, selects no visible cell and
// leaves the date-time on January 31 until a valid day is chosen. The date-time always lies in
// 0001-01-01..9999-12-31 and Year in 1..9999: no button, repeat, key or menu steps outside
// those years (a step that would is ignored), and a program-set year above 9999 or a date-time
// outside the range is ignored too.
//
// Editing: set by every change of a part, cleared by InitControl (entering the control, and
// construction) and by UndoChanges, which restores the parts saved by InitControl.
// OnChange fires from CheckForOnChange (UpdateEdit, SetDay, SetMonth, SetYear, SetDate) once for
// each change of day, month or year since the last report, never without one. The Low setters
// change without reporting.
//
// ---- Layout (client coordinates: the widget's less one pixel all round for a single border) ----
// Computed by ResetSize (property changes, showing, font changes) and again at each paint; W and H
// are the computed width and height, MB the month bevel's width (0 without a bevel), X0 the left
// of header and grid: 5 with AutoSize, else W/2 - (7 x column width + 2 x MB)/2 - 2 (centred).
//   title bar   sample = the title format filled with 9999-09-29, text width + 4, height + 2 in
//               DateFont; month buttons max half-width of their glyphs + 10 wide, the bar max
//               glyph height + 8 tall; previous month from x 5, next month ending at W - 7,
//               the year buttons inside them, the title between the year buttons;
//   headers     column width (W - (2MB + 13)) / 7 (rounded up with AutoSize), at least the width
//               of "We" + 4; height of "We" + 2;
//   grid        the same column width in DayFont; row height the height of "9" + 2, or the rows
//               share the height left (rounded up with AutoSize) when that is larger.
// With AutoSize the widget takes the computed size. The day under a point (ReturnDayNum) is found
// from the same origin the grid is painted from (X0 + MB), so a click selects the day painted
// there whether or not the grid is centred.
//
// ---- Input ----
// Mouse (left button): a press on a shown button presses it (one step at once, then one per tick;
// dragging off releases it and stops the repeat, dragging back presses it again with one step);
// a press or drag on the grid selects the day under it, OnDayClick on release, OnDayDblClick on a
// double click; a grey neighbouring-month day (NonMonthDays and NonMonthDaysSelectable) moves to
// that month and selects the day there. The title's month, day-name and year parts light up under
// the pointer and open their menu on a press (ShowTitleButtons). ReadOnly makes buttons, days and
// menus inert. Keys: Page Up/Down a month, Left/Right a day, Up/Down a week (day 1 first when no
// day is selected); Esc undoes to the state at entry and, when not editing, goes to the window's
// cancel button (controls/DialogKeys.h).
//
// The title menus are made by MenuFactory (a plain QMenu by default), owned by the calendar until
// they close (then deleted later), and shown with popup(): no modal loop runs; a choice arrives
// while the event loop runs. The year menu lists ten years from the year - 4 (moved as a whole to
// stay within 1..9999) between "&PREV" and "&NEXT"; a click or Enter on those two pages the open
// menu ten years back or on (their mnemonic reopens it, queued, at the same point). A month item
// sets the month; a day name moves the date within its week (day 1 first when the date is not
// valid), a year item sets the year; each reports once.
//
// Painting: the background in Color, the shown buttons (not with ReadOnly) by the drop-down
// edit's DrawButton, the title (the hot part as a flat raised button behind it), the header row
// (Sunday and Saturday in their colours), the grid: cells outside the month first (blank unless
// NonMonthDays), then the month, then the selected day once more (in SelectedDayColor, its font
// and bevel). Disabled, every text is clGrayText. While focused, the selected day (day 1 when none
// is selected) carries a dotted focus mark. BeginUpdate/EndUpdate hold all drawing back.
//
// Ownership: the parent owns the calendar (Qt's rule); the calendar owns its title items, glyphs
// and open menu. Raises: nothing of its own; a handler's exception travels to the event guard.
// User-interface thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/Controls.h"
#include "controls/Graphics.h"
#include "controls/date/DatMisc.h"
#include "platform/DateTime.h"

class QAction;
class QPainter;

enum class TsdiDayAlignment : uint8_t {
  daTopLeft,
  daTopRight,
  daBottomLeft,
  daBottomRight,
  daCenter
};
using enum TsdiDayAlignment;

// A border: none, or a one-pixel clWindowFrame line.
enum class TCalendarBorderStyle : uint8_t { bsNone, bsSingle };
using enum TCalendarBorderStyle;

using TsdiDayClickEvent = TEvent<TObject*, int /*Day*/, int /*Month*/, int /*Year*/>;
using TsdiDrawDayCellEvent = TEvent<TObject*, const TRect& /*CellRect*/, int /*DayNum*/,
                                    bool /*IsNonMonthDay*/, bool /*Selected*/>;

// A font with its colour (the class library's TFont).
struct TCalendarFont {
  QFont Font;
  TColor Color = clWindowText;
  bool operator==(const TCalendarFont&) const = default;
};

// One clickable part of the title text: its cell type, its start and end x from the left of the
// title text, and its text.
struct TButtonWidthItem {
  TCellType CellType = ctUnknown;
  int StartPos = 0;
  int EndPos = 0;
  std::string Text;
};

// The glyphs "DateEditPrevMonth", "DateEditNextMonth", "DateEditPrevYear", "DateEditNextYear":
// two images of equal width side by side (enabled left, disabled right) on olive, the drop-down
// edit's transparent colour. A null image for any other name.
QImage LoadCalendarGlyph(const char* name);

namespace DatCal {
// The day number shown in the grid's first cell for the month: 1 - c, c the column (0..6) of the
// month's 1st in a week beginning on `startOfWeek`; 0 when the 1st is not a valid date.
int GridOffset(int year, int month, TStartOfWeek startOfWeek);
// The weekday (1 Sunday .. 7 Saturday) of grid column `col` (1..7).
int ColumnWeekday(int col, TStartOfWeek startOfWeek);
}  // namespace DatCal

class TCustomCalendarEdit : public TWinControl<QWidget> {
 public:
  // The buttons, in this order everywhere.
  enum TCalendarButton : uint8_t { cbPrevMonth, cbNextMonth, cbPrevYear, cbNextYear };
  static constexpr uint32_t kRepeatTimerId = 1;
  static constexpr uint32_t kRepeatInterval = 180;

  explicit TCustomCalendarEdit(QWidget* parent = nullptr);
  ~TCustomCalendarEdit() override;

  TNotifyEvent OnChange;
  TsdiDayClickEvent OnDayClick;
  TsdiDayClickEvent OnDayDblClick;
  TsdiDrawDayCellEvent OnDrawDayCell;
  // Makes the title menus; the calendar takes ownership. Null: a plain QMenu.
  std::function<QMenu*(QWidget* parent)> MenuFactory;

  // ---- Date ----
  TDateTime Date() const { return FDate; }
  int Day() const { return FDay; }
  int Month() const { return FMonth; }
  int Year() const { return FYear; }
  bool Editing() const { return FEditing; }

  // ---- Properties ----
  bool AutoSize() const { return FAutoSize; }
  TCalendarBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TCalendarBorderStyle value);
  TBevelCut BevelInner() const { return FBevelInner; }
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelInner(TBevelCut value);
  void SetBevelOuter(TBevelCut value);
  bool CanGetFocus() const { return FCanGetFocus; }
  void SetCanGetFocus(bool value);
  bool TabStop() const { return FCanGetFocus && FTabStop; }
  void SetTabStop(bool value);
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool value);
  bool ParentCtl3D() const { return FParentCtl3D; }
  void SetParentCtl3D(bool value);
  TDateFormat DateFormat() const { return FDateFormat; }
  void SetDateFormat(TDateFormat value);
  // The format in force for DateFormat.
  std::string CustomDateFormat() const;
  // Also switches DateFormat to cfCustom.
  void SetCustomDateFormat(const std::string& value);
  const TCalendarFont& DateFont() const { return FDateFont; }
  const TCalendarFont& DayFont() const { return FDayFont; }
  const TCalendarFont& DayHeaderFont() const { return FDayHeaderFont; }
  const TCalendarFont& SelectedDayFont() const { return FSelectedDayFont; }
  void SetDateFont(const TCalendarFont& value);
  void SetDayFont(const TCalendarFont& value);
  void SetDayHeaderFont(const TCalendarFont& value);
  void SetSelectedDayFont(const TCalendarFont& value);
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool value);
  TsdiDayAlignment DayAlignment() const { return FDayAlignment; }
  void SetDayAlignment(TsdiDayAlignment value) {
    FDayAlignment = value;
    update();
  }
  TBevelCut DayBevel() const { return FDayBevel; }
  void SetDayBevel(TBevelCut value) {
    FDayBevel = value;
    update();
  }
  int DayBevelWidth() const { return FDayBevelWidth; }
  void SetDayBevelWidth(int value) {
    FDayBevelWidth = value;
    update();
  }
  TCalendarBorderStyle DayBorderStyle() const { return FDayBorderStyle; }
  void SetDayBorderStyle(TCalendarBorderStyle value) {
    FDayBorderStyle = value;
    update();
  }
  TColor DayColor() const { return FDayColor; }
  void SetDayColor(TColor value) {
    FDayColor = value;
    update();
  }
  TBevelCut DayHeaderBevel() const { return FDayHeaderBevel; }
  void SetDayHeaderBevel(TBevelCut value) {
    FDayHeaderBevel = value;
    update();
  }
  int DayHeaderBevelWidth() const { return FDayHeaderBevelWidth; }
  void SetDayHeaderBevelWidth(int value) {
    FDayHeaderBevelWidth = value;
    update();
  }
  TColor DayHeaderColor() const { return FDayHeaderColor; }
  void SetDayHeaderColor(TColor value) {
    FDayHeaderColor = value;
    update();
  }
  TBevelCut MonthBevel() const { return FMonthBevel; }
  void SetMonthBevel(TBevelCut value);
  int MonthBevelWidth() const { return FMonthBevelWidth; }
  void SetMonthBevelWidth(int value);
  bool NonMonthDays() const { return FNonMonthDays; }
  void SetNonMonthDays(bool value) {
    FNonMonthDays = value;
    update();
  }
  TBevelCut NonMonthDaysBevel() const { return FNonMonthDaysBevel; }
  void SetNonMonthDaysBevel(TBevelCut value) {
    FNonMonthDaysBevel = value;
    update();
  }
  int NonMonthDaysBevelWidth() const { return FNonMonthDaysBevelWidth; }
  void SetNonMonthDaysBevelWidth(int value) {
    FNonMonthDaysBevelWidth = value;
    update();
  }
  TColor NonMonthDaysColorBK() const { return FNonMonthDaysColorBK; }
  void SetNonMonthDaysColorBK(TColor value) {
    FNonMonthDaysColorBK = value;
    update();
  }
  TColor NonMonthDaysColorText() const { return FNonMonthDaysColorText; }
  void SetNonMonthDaysColorText(TColor value) {
    FNonMonthDaysColorText = value;
    update();
  }
  bool NonMonthDaysSelectable() const { return FNonMonthDaysSelectable; }
  void SetNonMonthDaysSelectable(bool value) { FNonMonthDaysSelectable = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) {
    FReadOnly = value;
    update();
  }
  TColor SaturdayTextColor() const { return FSaturdayTextColor; }
  void SetSaturdayTextColor(TColor value) {
    FSaturdayTextColor = value;
    update();
  }
  TColor SundayTextColor() const { return FSundayTextColor; }
  void SetSundayTextColor(TColor value) {
    FSundayTextColor = value;
    update();
  }
  TBevelCut SelectedDayBevel() const { return FSelectedDayBevel; }
  void SetSelectedDayBevel(TBevelCut value) {
    FSelectedDayBevel = value;
    update();
  }
  int SelectedDayBevelWidth() const { return FSelectedDayBevelWidth; }
  void SetSelectedDayBevelWidth(int value) {
    FSelectedDayBevelWidth = value;
    update();
  }
  TCalendarBorderStyle SelectedDayBorderStyle() const { return FSelectedDayBorderStyle; }
  void SetSelectedDayBorderStyle(TCalendarBorderStyle value) {
    FSelectedDayBorderStyle = value;
    update();
  }
  TColor SelectedDayColor() const { return FSelectedDayColor; }
  void SetSelectedDayColor(TColor value) {
    FSelectedDayColor = value;
    update();
  }
  bool ShowButtonsFlat() const { return FShowButtonsFlat; }
  void SetShowButtonsFlat(bool value) {
    FShowButtonsFlat = value;
    update();
  }
  bool ShowMonthButtons() const { return FShowMonthButtons; }
  void SetShowMonthButtons(bool value);
  bool ShowYearButtons() const { return FShowYearButtons; }
  void SetShowYearButtons(bool value);
  bool ShowTitleButtons() const { return FShowTitleButtons; }
  void SetShowTitleButtons(bool value) {
    FShowTitleButtons = value;
    update();
  }
  TStartOfWeek StartOfWeek() const { return FStartOfWeek; }
  void SetStartOfWeek(TStartOfWeek value) {
    FStartOfWeek = value;
    update();
  }

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void ButtonWidthsClear() { FTitleItems.clear(); }

  // ---- The layout of the last pass (client coordinates) ----
  TRect TitleRect() const { return FTitleRect; }
  TRect DayHeaderRect() const { return FDayHeaderRect; }
  TRect DayGridRect() const { return FDayGridRect; }
  TRect ButtonRect(TCalendarButton button) const { return FButtonRects[button]; }
  TRect SelectedDayRect() const { return FSelectedDayRect; }
  int ColumnWidth() const { return FColumnWidth; }
  int RowHeight() const { return FRowHeight; }
  int GridTop() const { return FGridTop; }
  int GridLeft() const;  // X0
  int AutoWidth() const { return FAutoWidth; }
  int AutoHeight() const { return FAutoHeight; }
  // The widget's offset of the client area (1 for a single border).
  int ClientOffset() const { return FBorderStyle == bsSingle ? 1 : 0; }
  // The text of the title as shown, and its items as last painted; the left of the title text.
  std::string TitleText() const;
  const std::vector<TButtonWidthItem>& TitleItems() const { return FTitleItems; }
  int TitleTextLeft() const { return FTitleTextLeft; }
  int HotTitleItem() const { return FHotTitleItem; }
  bool ButtonDown(TCalendarButton button) const { return FButtonDown[button]; }
  bool ButtonHot(TCalendarButton button) const { return FButtonHot[button]; }
  // The title menu that is open, or null.
  QMenu* TitleMenu() const { return FTitleMenu; }
  // The day number of grid cell (col, row), both from 1.
  int DayNumberOfCell(int col, int row) const;

  // ---- The slot operations ----
  virtual void InitControl();
  virtual void UpdateEdit();
  virtual void CheckForOnChange();
  virtual void SetEditing(bool value);
  virtual bool CanSelectDay() { return true; }
  virtual void SetAutoSize(bool value);
  virtual void ResetSize();
  virtual void StopButtonTracking();
  virtual void StopDayTracking();
  virtual void TrackButtonMouseMove(int x, int y);
  virtual bool TrackButton(int x, int y);
  virtual bool TrackDay(int x, int y);
  virtual void TrackTitleButton(int x, int y, bool click);
  virtual void CreateTitleMenu(TCellType cellType, const TRect& rect);
  virtual void DoPrevMonth();
  virtual void DoNextMonth();
  virtual void DoPrevDay();
  virtual void DoNextDay();
  virtual void DoPrevYear();
  virtual void DoNextYear();
  virtual void DoPrevWeek();
  virtual void DoNextWeek();
  virtual int ReturnDayNum(int x, int y);
  virtual TRect ReturnDayRect(int day);
  virtual void DoDrawDayCell(const TRect& rect, int day, bool selected, bool nonMonth);
  virtual void DoDayClick(int day, int month, int year);
  virtual void DoDayDblClick(int day, int month, int year);
  virtual void OnMenuMonthClick(QAction* item);
  virtual void OnMenuDayClick(QAction* item);
  virtual void OnMenuYearClick(QAction* item);
  virtual void SetDate(TDateTime value);
  virtual TDateTime GetDateLow() { return FDate; }
  virtual void SetDateLow(TDateTime value);
  virtual void SetDay(int value);
  virtual int GetDayLow() { return FDay; }
  virtual void SetDayLow(int value);
  virtual void SetMonth(int value);
  virtual int GetMonthLow() { return FMonth; }
  virtual void SetMonthLow(int value);
  virtual void SetYear(int value);
  virtual int GetYearLow() { return FYear; }
  virtual void SetYearLow(int value);
  virtual bool CanModify() { return !FReadOnly; }
  virtual void UndoChanges();

  void CMEnter() override;

 protected:
  // The paint passes: each takes the vertical position and adds its height; `painter` null for
  // the layout alone.
  virtual void PaintButtonBar(QPainter* painter, int& position);
  virtual void PaintDate(QPainter* painter);
  virtual void PaintDayHeaders(QPainter* painter, int& position);
  virtual void PaintDayCells(QPainter* painter, int& position);
  virtual void PaintDay(QPainter& painter, int dayNum);
  virtual void Paint(QPainter& painter);

  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void WMTimer(uint32_t id) override;
  bool WndProc(QEvent* event) override;

 private:
  void RunPasses(QPainter* painter);
  void CreateYearPopup(const QPoint& point, int year);
  void SetYearItems(QMenu* menu, int year);
  QMenu* NewMenu();
  void ShowMenu(QMenu* menu, const QPoint& point);
  void MenuClosed();
  void RunButtonAction(int button);
  void FontChanged();
  void SetFocusPolicyFromFlags();
  std::string FormatTitle(int year, int month, int day) const;
  QColor QtColor(TColor color) const;
  TCalendarFont* Fonts(int index);
  TRect HotTitleRect() const;
  void ClearHot();

  TDateTime FDate = 0;
  int FDay = 0, FMonth = 0, FYear = 0;
  int FLastDay = 0, FLastMonth = 0, FLastYear = 0;
  int FSavedDay = 0, FSavedMonth = 0, FSavedYear = 0;
  bool FEditing = false;
  bool FCanSetEditing = true;
  int FUpdateCount = 0;

  TRect FTitleRect, FDayHeaderRect, FDayGridRect, FSelectedDayRect;
  std::array<TRect, 4> FButtonRects{};
  TRect FSundayRect, FSaturdayRect;
  int FGridTop = 0, FColumnWidth = 0, FRowHeight = 0, FHeaderColumnWidth = 0;
  int FAutoWidth = 0, FAutoHeight = 0;
  int FTitleTextLeft = 0;
  std::array<bool, 4> FButtonDown{};
  std::array<bool, 4> FButtonHot{};
  bool FButtonTracking = false;
  bool FDayTracking = false;
  std::vector<TButtonWidthItem> FTitleItems;
  int FHotTitleItem = -1;
  bool FTitleMenuOpen = false;
  QPoint FYearMenuPoint;
  QPointer<QMenu> FTitleMenu;
  std::array<QImage, 4> FGlyphs;
  bool FSizing = false;
  bool FResizing = false;

  bool FAutoSize = true;
  TCalendarBorderStyle FBorderStyle = bsSingle;
  TBevelCut FBevelInner = bvRaised;
  TBevelCut FBevelOuter = bvRaised;
  bool FCanGetFocus = false;
  bool FTabStop = false;
  TColor FColor = clBtnFace;
  bool FCtl3D = false;
  bool FParentCtl3D = true;
  TDateFormat FDateFormat = cfWindowsLong;
  std::string FCustomDateFormat;
  TCalendarFont FDateFont, FDayFont, FDayHeaderFont, FSelectedDayFont;
  bool FParentFont = true;
  TsdiDayAlignment FDayAlignment = daCenter;
  TBevelCut FDayBevel = bvNone;
  int FDayBevelWidth = 1;
  TCalendarBorderStyle FDayBorderStyle = bsNone;
  TColor FDayColor = clBtnFace;
  TBevelCut FDayHeaderBevel = bvRaised;
  int FDayHeaderBevelWidth = 1;
  TColor FDayHeaderColor = clBtnFace;
  TBevelCut FMonthBevel = bvNone;
  int FMonthBevelWidth = 1;
  bool FNonMonthDays = false;
  TBevelCut FNonMonthDaysBevel = bvNone;
  int FNonMonthDaysBevelWidth = 1;
  TColor FNonMonthDaysColorBK = clBtnFace;
  TColor FNonMonthDaysColorText = clBlack;
  bool FNonMonthDaysSelectable = false;
  bool FReadOnly = false;
  TColor FSaturdayTextColor = clBlack;
  TColor FSundayTextColor = clBlack;
  TBevelCut FSelectedDayBevel = bvRaised;
  int FSelectedDayBevelWidth = 1;
  TCalendarBorderStyle FSelectedDayBorderStyle = bsSingle;
  TColor FSelectedDayColor = clBlue;
  bool FShowButtonsFlat = false;
  bool FShowMonthButtons = true;
  bool FShowYearButtons = true;
  bool FShowTitleButtons = true;
  TStartOfWeek FStartOfWeek = swSunday;
};

// The form control: publishes the calendar and adds nothing.
class TsdiCalendar : public TCustomCalendarEdit {
 public:
  using TCustomCalendarEdit::TCustomCalendarEdit;
};
