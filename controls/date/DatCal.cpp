/*
 * The month calendar control. Construction takes the widget font for all four fonts, today's month
 * and year, and no selected day. Every setter stores its value and then re-lays out and repaints
 * as needed. The date is held as day, month and year parts plus a date-time that is re-encoded
 * only when the parts form a valid date. Buttons, keys, the day grid and the title menus all
 * change the date through the low setters and then call UpdateEdit, which reports OnChange only
 * when the triple differs from the last one reported. InitControl (also run at focus entry) saves
 * the parts that UndoChanges restores.
 */
#include "controls/date/DatCal.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/DialogKeys.h"
#include "controls/Guard.h"
#include "controls/WidgetText.h"
#include "controls/date/DatUtils.h"
#include "controls/sdiBase.h"
#include "platform/Convert.h"

namespace {

// Indexed like the four buttons: 0 and 1 are the month buttons, 2 and 3 the year buttons
// (TrackButton's b < 2 test).
const char* const kGlyphNames[4] = {"DateEditPrevMonth", "DateEditNextMonth", "DateEditPrevYear",
                                    "DateEditNextYear"};

// A date-time that the date parts can hold: finite and within 0001-01-01..9999-12-31.
bool InDateRange(TDateTime value) {
  // NaN and the infinities are refused first.
  if (!std::isfinite(value)) return false;
  const TDateTime first = EncodeDate(1, 1, 1);
  // One day is added to the last date, so any time of day on 9999-12-31 still passes.
  const TDateTime last = EncodeDate(9999, 12, 31) + 1;
  return value > first - 1 && value < last;
}

// Only the first ampersand is removed, so a caption carrying an accelerator mark can be compared
// with the plain month and day names.
std::string WithoutFirstAmpersand(const QString& caption) {
  std::string text = QStringToAnsi(caption);
  const size_t amp = text.find('&');
  if (amp != std::string::npos) text.erase(amp, 1);
  return text;
}

// Pages the year menu in place: a click or Enter on "&PREV" or "&NEXT" refills the open menu
// instead of closing it (a menu closed and opened again from its own activation can be closed
// with it by the activation change that follows).
class TYearPager final : public QObject {
 public:
  // Parented to the menu, so the pager is deleted with it.
  TYearPager(QMenu* menu, std::function<bool(QAction*)> page)
      : QObject(menu), FMenu(menu), FPage(std::move(page)) {
    menu->installEventFilter(this);
  }

  // Returning true swallows the release or key, so the menu stays open. FPage returns false for
  // the ordinary year items, so those reach the menu's normal triggered path.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != FMenu) return false;
    QAction* action = nullptr;
    if (event->type() == QEvent::MouseButtonRelease) {
      action = FMenu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
        action = FMenu->activeAction();
    }
    if (action == nullptr) return false;
    bool handled = false;
    GuardedCall([&] { handled = FPage(action); });
    return handled;
  }

 private:
  QMenu* FMenu;
  std::function<bool(QAction*)> FPage;
};

}  // namespace

namespace DatCal {

// Returns the day number of the grid's first cell, which is 1 minus the column of the month's 1st.
// Example: the 1st falls on weekday 4 with startOfWeek 0, so column = 3 and the offset is -2. The
// cells then read -2, -1, 0, 1…, and the first three belong to the previous month. A year or month
// that names no valid date gives 0.
int GridOffset(int year, int month, TStartOfWeek startOfWeek) {
  if (year < 1 || month < 1 ||
      !DatUtils::IsValidDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), 1))
    return 0;
  const int weekday =
      DayOfWeek(EncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), 1));
  // The second modulo keeps the column in 0..6 when weekday - 1 is below startOfWeek.
  const int column = ((weekday - 1 - static_cast<int>(startOfWeek)) % 7 + 7) % 7;
  return 1 - column;
}

// The inverse mapping for 1-based columns. Example: column 1 with startOfWeek 2 gives weekday 3.
int ColumnWeekday(int col, TStartOfWeek startOfWeek) {
  return (col - 1 + static_cast<int>(startOfWeek)) % 7 + 1;
}

}  // namespace DatCal

// ---- Construction ----

TCustomCalendarEdit::TCustomCalendarEdit(QWidget* parent) : TWinControl<QWidget>(parent) {
  // Moves then arrive without a held button, which the hot highlighting of buttons and title items
  // needs.
  setMouseTracking(true);
  FDateFont.Font = FDayFont.Font = FDayHeaderFont.Font = FSelectedDayFont.Font = font();
  FDayHeaderFont.Font.setBold(true);
  FSelectedDayFont.Color = clWhite;
  FCustomDateFormat = FormatSettings().LongDateFormat;
  for (int i = 0; i < 4; ++i) FGlyphs[i] = LoadCalendarGlyph(kGlyphNames[i]);
  // FDate holds today, but FDay is 0, so no day is selected until one is set.
  FDate = ::Date();
  uint16_t y = 0, m = 0, d = 0;
  DecodeDate(FDate, y, m, d);
  FYear = y;
  FMonth = m;
  FDay = 0;
  // The last-reported triple starts equal to the parts, so construction reports no OnChange.
  FLastDay = FDay;
  FLastMonth = FMonth;
  FLastYear = FYear;
  InitControl();
  SetFocusPolicyFromFlags();
  ResetSize();
}

TCustomCalendarEdit::~TCustomCalendarEdit() = default;

// ---- Properties ----

void TCustomCalendarEdit::SetBorderStyle(TCalendarBorderStyle value) {
  FBorderStyle = value;
  ResetSize();
  update();
}

void TCustomCalendarEdit::SetBevelInner(TBevelCut value) {
  FBevelInner = value;
  update();
}

void TCustomCalendarEdit::SetBevelOuter(TBevelCut value) {
  FBevelOuter = value;
  update();
}

void TCustomCalendarEdit::SetFocusPolicyFromFlags() {
  if (!FCanGetFocus) {
    setFocusPolicy(Qt::NoFocus);
  } else {
    setFocusPolicy(FTabStop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void TCustomCalendarEdit::SetCanGetFocus(bool value) {
  FCanGetFocus = value;
  SetFocusPolicyFromFlags();
}

void TCustomCalendarEdit::SetTabStop(bool value) {
  // While CanGetFocus is off, the value is discarded rather than kept for later.
  if (!FCanGetFocus) return;
  FTabStop = value;
  SetFocusPolicyFromFlags();
}

void TCustomCalendarEdit::SetColor(TColor value) {
  FColor = value;
  update();
}

// An explicit 3D setting turns ParentCtl3D off and sets both bevels together.
void TCustomCalendarEdit::SetCtl3D(bool value) {
  FParentCtl3D = false;
  FCtl3D = value;
  FBevelInner = FBevelOuter = value ? bvRaised : bvNone;
  update();
}

void TCustomCalendarEdit::SetParentCtl3D(bool value) {
  if (!value) {
    FParentCtl3D = false;
    return;
  }
  // The parent's look: a calendar's own, a form's 3D.
  const auto* parent = dynamic_cast<const TCustomCalendarEdit*>(parentWidget());
  // SetCtl3D clears FParentCtl3D, so the flag must be set after this call.
  SetCtl3D(parent ? parent->Ctl3D() : true);
  FParentCtl3D = true;
}

void TCustomCalendarEdit::SetDateFormat(TDateFormat value) {
  FDateFormat = value;
  ResetSize();
  update();
}

std::string TCustomCalendarEdit::CustomDateFormat() const {
  return DatMisc::DateFormatText(FDateFormat, FCustomDateFormat);
}

void TCustomCalendarEdit::SetCustomDateFormat(const std::string& value) {
  FCustomDateFormat = value;
  FDateFormat = cfCustom;
  ResetSize();
  update();
}

// Turning ParentFont off keeps a later FontChange of the widget from overwriting the fonts just
// set.
void TCustomCalendarEdit::FontChanged() {
  FParentFont = false;
  ResetSize();
  update();
}

void TCustomCalendarEdit::SetDateFont(const TCalendarFont& value) {
  FDateFont = value;
  FontChanged();
}

void TCustomCalendarEdit::SetDayFont(const TCalendarFont& value) {
  FDayFont = value;
  FontChanged();
}

void TCustomCalendarEdit::SetDayHeaderFont(const TCalendarFont& value) {
  FDayHeaderFont = value;
  FontChanged();
}

void TCustomCalendarEdit::SetSelectedDayFont(const TCalendarFont& value) {
  FSelectedDayFont = value;
  FontChanged();
}

// Only true does anything beyond storing: it rebuilds the four fonts exactly as construction does.
void TCustomCalendarEdit::SetParentFont(bool value) {
  FParentFont = value;
  if (!value) return;
  FDateFont.Font = FDayFont.Font = FDayHeaderFont.Font = FSelectedDayFont.Font = font();
  FDayHeaderFont.Font.setBold(true);
  FSelectedDayFont.Color = clWhite;
  ResetSize();
  update();
}

void TCustomCalendarEdit::SetMonthBevel(TBevelCut value) {
  FMonthBevel = value;
  ResetSize();
  update();
}

void TCustomCalendarEdit::SetMonthBevelWidth(int value) {
  // A negative width is clamped to 0.
  FMonthBevelWidth = std::max(0, value);
  ResetSize();
  update();
}

void TCustomCalendarEdit::SetShowMonthButtons(bool value) {
  FShowMonthButtons = value;
  ResetSize();
  update();
}

void TCustomCalendarEdit::SetShowYearButtons(bool value) {
  FShowYearButtons = value;
  ResetSize();
  update();
}

void TCustomCalendarEdit::SetAutoSize(bool value) {
  FAutoSize = value;
  ResetSize();
  update();
}

// The count never goes below 0. A repaint happens whenever the count is 0, including a call made
// with no matching begin.
void TCustomCalendarEdit::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) update();
}

QColor TCustomCalendarEdit::QtColor(TColor color) const {
  return ColorToQColor(color, palette());
}

// Formats with the calendar's own date format; the format map is discarded.
std::string TCustomCalendarEdit::FormatTitle(int year, int month, int day) const {
  std::string text, map;
  DatMisc::_CopyFormat(text, map, CustomDateFormat(), year, month, day);
  return text;
}

std::string TCustomCalendarEdit::TitleText() const {
  return FormatTitle(FYear, FMonth, FDay);
}

// Takes 1-based column and row, unlike ReturnDayNum's 0-based cells. Example: with offset -2,
// column 1 of row 1 gives -2.
int TCustomCalendarEdit::DayNumberOfCell(int col, int row) const {
  return DatCal::GridOffset(FYear, FMonth, FStartOfWeek) + (row - 1) * 7 + col - 1;
}

void TCustomCalendarEdit::DoDrawDayCell(const TRect& rect, int day, bool selected, bool nonMonth) {
  OnDrawDayCell(this, rect, day, nonMonth, selected);
}

void TCustomCalendarEdit::DoDayClick(int day, int month, int year) {
  OnDayClick(this, day, month, year);
}

void TCustomCalendarEdit::DoDayDblClick(int day, int month, int year) {
  OnDayDblClick(this, day, month, year);
}

// ---- The date ----

void TCustomCalendarEdit::CheckForOnChange() {
  // A change followed by a change back before any report produces no OnChange at all.
  if (FDay == FLastDay && FMonth == FLastMonth && FYear == FLastYear) return;
  FLastDay = FDay;
  FLastMonth = FMonth;
  FLastYear = FYear;
  OnChange(this);
}

// The base only reports; the drop-down calendar overrides this to push the date into its edit.
void TCustomCalendarEdit::UpdateEdit() {
  CheckForOnChange();
}

void TCustomCalendarEdit::InitControl() {
  FEditing = false;
  FSavedMonth = FMonth;
  FSavedDay = FDay;
  FSavedYear = FYear;
}

// FCanSetEditing is off so the low setters' SetEditing(true) does not mark the undo as an edit.
// The day goes last, so its encoding uses the restored month and year. FCanSetEditing is set back
// to true afterwards whatever it was before.
void TCustomCalendarEdit::UndoChanges() {
  FCanSetEditing = false;
  SetMonthLow(FSavedMonth);
  SetYearLow(FSavedYear);
  SetDayLow(FSavedDay);
  UpdateEdit();
  FCanSetEditing = true;
  FEditing = false;
}

void TCustomCalendarEdit::SetEditing(bool value) {
  if (FCanSetEditing) FEditing = value;
}

void TCustomCalendarEdit::SetDate(TDateTime value) {
  SetDateLow(value);
}

// An out-of-range value is ignored entirely. FDate takes the value first, so a part that is
// unchanged (its setter returns early) still leaves FDate correct, time of day included.
void TCustomCalendarEdit::SetDateLow(TDateTime value) {
  if (!InDateRange(value)) return;
  FDate = value;
  uint16_t y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  SetYearLow(y);
  SetMonthLow(m);
  SetDayLow(d);
  CheckForOnChange();
}

void TCustomCalendarEdit::SetDay(int value) {
  SetDayLow(value);
  CheckForOnChange();
}

void TCustomCalendarEdit::SetMonth(int value) {
  SetMonthLow(value);
  CheckForOnChange();
}

void TCustomCalendarEdit::SetYear(int value) {
  SetYearLow(value);
  CheckForOnChange();
}

void TCustomCalendarEdit::SetDayLow(int value) {
  // Accepts 0..31, and 0 is "no day". FDay is stored even when the triple is no valid date. In
  // that case FDate keeps its last valid value; for example, day 30 in February leaves FDate where
  // it was.
  if (value == FDay || value < 0 || value > 31) return;
  if (DatUtils::IsValidDate(static_cast<uint16_t>(FYear), static_cast<uint16_t>(FMonth),
                            static_cast<uint16_t>(value)))
    FDate =
        DatUtils::EncodeDateKeepTime(FDate, static_cast<uint16_t>(FYear),
                                     static_cast<uint16_t>(FMonth), static_cast<uint16_t>(value));
  FDay = value;
  update();
  SetEditing(true);
}

void TCustomCalendarEdit::SetMonthLow(int value) {
  // Month 0 stands for the current month; after that, only 1..12 is accepted.
  if (value == 0) {
    uint16_t y = 0, m = 0, d = 0;
    DecodeDate(::Date(), y, m, d);
    value = m;
  }
  if (value == FMonth || value < 1 || value > 12) return;
  if (DatUtils::IsValidDate(static_cast<uint16_t>(FYear), static_cast<uint16_t>(value),
                            static_cast<uint16_t>(FDay)))
    FDate = DatUtils::EncodeDateKeepTime(FDate, static_cast<uint16_t>(FYear),
                                         static_cast<uint16_t>(value), static_cast<uint16_t>(FDay));
  FMonth = value;
  update();
  SetEditing(true);
}

void TCustomCalendarEdit::SetYearLow(int value) {
  // Year 0 stands for the current year; after that, only 1..9999 is accepted.
  if (value == 0) {
    uint16_t y = 0, m = 0, d = 0;
    DecodeDate(::Date(), y, m, d);
    value = y;
  }
  if (value == FYear || value < 1 || value > 9999) return;
  if (DatUtils::IsValidDate(static_cast<uint16_t>(value), static_cast<uint16_t>(FMonth),
                            static_cast<uint16_t>(FDay)))
    FDate =
        DatUtils::EncodeDateKeepTime(FDate, static_cast<uint16_t>(value),
                                     static_cast<uint16_t>(FMonth), static_cast<uint16_t>(FDay));
  FYear = value;
  update();
  // Marks the calendar as edited, unless FCanSetEditing is off or a subclass refuses.
  SetEditing(true);
}

void TCustomCalendarEdit::DoPrevMonth() {
  // January wraps to December of the year before. At January of year 1 nothing moves, but
  // UpdateEdit still runs and simply reports nothing.
  if (FMonth <= 1) {
    if (FYear > 1) {
      SetMonthLow(12);
      SetYearLow(FYear - 1);
    }
  } else {
    SetMonthLow(FMonth - 1);
  }
  UpdateEdit();
}

void TCustomCalendarEdit::DoNextMonth() {
  // December wraps to January of the next year; December 9999 stays put.
  if (FMonth >= 12) {
    if (FYear < 9999) {
      SetMonthLow(1);
      SetYearLow(FYear + 1);
    }
  } else {
    SetMonthLow(FMonth + 1);
  }
  UpdateEdit();
}

void TCustomCalendarEdit::DoPrevYear() {
  if (FYear > 1) SetYearLow(FYear - 1);
  UpdateEdit();
}

void TCustomCalendarEdit::DoNextYear() {
  if (FYear < 9999) SetYearLow(FYear + 1);
  UpdateEdit();
}

namespace {
// With no day selected, day 1 is selected instead of stepping. Otherwise FDate is moved and
// decoded back into the parts, so a step can cross months and years; for example, Jan 31 plus 1
// gives Feb 1. A step that leaves the date range changes nothing.
void StepDays(TCustomCalendarEdit& calendar, int days) {
  if (calendar.Day() == 0) {
    calendar.SetDayLow(1);
  } else {
    const TDateTime moved = calendar.GetDateLow() + days;
    if (InDateRange(moved)) calendar.SetDateLow(moved);
  }
  calendar.UpdateEdit();
}
}  // namespace

void TCustomCalendarEdit::DoPrevDay() {
  StepDays(*this, -1);
}

void TCustomCalendarEdit::DoNextDay() {
  StepDays(*this, 1);
}

void TCustomCalendarEdit::DoPrevWeek() {
  StepDays(*this, -7);
}

void TCustomCalendarEdit::DoNextWeek() {
  StepDays(*this, 7);
}

// ---- Buttons ----

void TCustomCalendarEdit::RunButtonAction(int button) {
  switch (button) {
    case cbPrevMonth:
      DoPrevMonth();
      break;
    case cbNextMonth:
      DoNextMonth();
      break;
    case cbPrevYear:
      DoPrevYear();
      break;
    case cbNextYear:
      DoNextYear();
      break;
    default:
      break;
  }
}

// A button is down when it is shown, the calendar is modifiable and the point is inside it. Its
// action runs once on each transition to down, so dragging off and back runs it again. The result
// tells whether any button's state changed, which MouseDown uses to start button tracking instead
// of day or title handling.
bool TCustomCalendarEdit::TrackButton(int x, int y) {
  bool changed = false, anyDown = false, wentDown = false;
  for (int b = 0; b < 4; ++b) {
    const bool shown = b < 2 ? FShowMonthButtons : FShowYearButtons;
    const bool down = shown && CanModify() && FButtonRects[b].Contains(x, y);
    if (down != FButtonDown[b]) {
      FButtonDown[b] = down;
      update();
      changed = true;
      if (down) {
        wentDown = true;
        RunButtonAction(b);
      }
    }
    anyDown = anyDown || FButtonDown[b];
  }
  // The repeat restarts when a button goes down, not on every move over a held button (which
  // would hold the repeat back for as long as the pointer moves).
  if (!anyDown) {
    KillTimer(kRepeatTimerId);
  } else if (wentDown) {
    SetTimer(kRepeatTimerId, kRepeatInterval);
  }
  return changed;
}

// Each held button repeats its action every interval until no button is down.
void TCustomCalendarEdit::WMTimer(uint32_t id) {
  if (id != kRepeatTimerId) return;
  for (int b = 0; b < 4; ++b)
    if (FButtonDown[b]) RunButtonAction(b);
}

void TCustomCalendarEdit::StopButtonTracking() {
  // (-1, -1) lies outside every button, so all go up and the repeat timer stops.
  TrackButton(-1, -1);
  FButtonTracking = false;
}

void TCustomCalendarEdit::StopDayTracking() {
  FDayTracking = false;
}

// The hot state changes only the look of flat buttons; a held button is not repainted for it.
void TCustomCalendarEdit::TrackButtonMouseMove(int x, int y) {
  for (int b = 0; b < 4; ++b) {
    const bool shown = b < 2 ? FShowMonthButtons : FShowYearButtons;
    const bool hot = shown && FButtonRects[b].Contains(x, y);
    if (hot == FButtonHot[b]) continue;
    FButtonHot[b] = hot;
    if (!FButtonDown[b] && FShowButtonsFlat) update();
  }
}

void TCustomCalendarEdit::ClearHot() {
  bool changed = FHotTitleItem >= 0;
  FHotTitleItem = -1;
  for (bool& hot : FButtonHot) {
    changed = changed || hot;
    hot = false;
  }
  if (changed) update();
}

// ---- Days ----

int TCustomCalendarEdit::ReturnDayNum(int x, int y) {
  // Returns 0 outside the 7×6 grid. Otherwise the number may be 0 or less, or above the month's
  // length, for non-month cells. Example: offset -2 with column 0 of row 1 gives 5.
  if (FColumnWidth <= 0 || FRowHeight <= 0) return 0;
  // The cells start inside the month bevel, when one is drawn.
  const int mb = FMonthBevel != bvNone ? FMonthBevelWidth : 0;
  const int dx = x - (GridLeft() + mb);
  const int dy = y - (FGridTop + mb);
  if (dx < 0 || dy < 0) return 0;
  const int col = dx / FColumnWidth;
  const int row = dy / FRowHeight;
  if (col > 6 || row > 5) return 0;
  return DatCal::GridOffset(FYear, FMonth, FStartOfWeek) + row * 7 + col;
}

// An in-month cell selects its day. A non-month cell changes the month only when non-month days
// are shown and selectable, and only on the press, since FDayTracking is still false then;
// dragging over them never flips months. DoNextMonth and DoPrevMonth run UpdateEdit themselves, so
// the month change may be reported before the day is set.
bool TCustomCalendarEdit::TrackDay(int x, int y) {
  if (!FDayGridRect.Contains(x, y) || FColumnWidth <= 0 || FRowHeight <= 0) return false;
  const int mb = FMonthBevel != bvNone ? FMonthBevelWidth : 0;
  const int dx = x - (GridLeft() + mb);
  const int dy = y - (FGridTop + mb);
  if (dx < 0 || dy < 0 || dx / FColumnWidth > 6 || dy / FRowHeight > 5) return false;
  // Day number 0 (the previous month's last day) is a cell too: the number is worked out here
  // rather than through ReturnDayNum, whose 0 means "no cell".
  const int dayNum =
      DatCal::GridOffset(FYear, FMonth, FStartOfWeek) + (dy / FRowHeight) * 7 + dx / FColumnWidth;
  const int days =
      DatUtils::DaysInMonthAndYear(static_cast<uint16_t>(FMonth), static_cast<uint16_t>(FYear));
  if (dayNum >= 1 && dayNum <= days) {
    SetDayLow(dayNum);
    UpdateEdit();
    return true;
  }
  if (!FNonMonthDaysSelectable || !FNonMonthDays || FDayTracking) return false;
  const int month = FMonth, year = FYear;
  // Example: dayNum 33 in a 31-day month moves to the next month, day 2.
  if (dayNum > days) {
    DoNextMonth();
    // At the ends of the range the month cannot move, so the press selects nothing.
    if (FMonth == month && FYear == year) return false;
    SetDayLow(dayNum - days);
  } else {
    DoPrevMonth();
    if (FMonth == month && FYear == year) return false;
    // dayNum 0 becomes the previous month's last day, and -2 becomes that day minus 2.
    SetDayLow(dayNum + DatUtils::DaysInMonthAndYear(static_cast<uint16_t>(FMonth),
                                                    static_cast<uint16_t>(FYear)));
  }
  UpdateEdit();
  return true;
}

// ---- Title menus ----

void TCustomCalendarEdit::TrackTitleButton(int x, int y, bool click) {
  int item = -1;
  // Item positions are relative to FTitleTextLeft; no item is hot while title buttons are hidden.
  if (FShowTitleButtons && FTitleRect.Contains(x, y)) {
    for (size_t i = 0; i < FTitleItems.size(); ++i) {
      if (x >= FTitleTextLeft + FTitleItems[i].StartPos &&
          x < FTitleTextLeft + FTitleItems[i].EndPos) {
        item = static_cast<int>(i);
        break;
      }
    }
  }
  if (item != FHotTitleItem) {
    FHotTitleItem = item;
    update();
  }
  if (item < 0 || !click) return;
  FTitleMenuOpen = true;
  update();
  // HotTitleRect follows FHotTitleItem, which was set just above.
  CreateTitleMenu(FTitleItems[item].CellType, HotTitleRect());
}

QMenu* TCustomCalendarEdit::NewMenu() {
  // A factory returning null falls back to a plain menu. The menu is reparented to the calendar
  // while keeping its window flags.
  QMenu* menu = MenuFactory ? MenuFactory(this) : new QMenu(this);
  if (!menu) menu = new QMenu(this);
  if (menu->parent() != this) menu->setParent(this, menu->windowFlags());
  FTitleMenu = menu;
  // deleteLater avoids deleting the menu while it is still emitting. Only the latest menu clears
  // FTitleMenu and runs MenuClosed, so a menu replaced by a newer one, as in year paging, leaves
  // the newer one tracked.
  QObject::connect(menu, &QMenu::aboutToHide, this, [this, menu] {
    GuardedCall([this, menu] {
      menu->deleteLater();
      if (FTitleMenu == menu) {
        FTitleMenu = nullptr;
        MenuClosed();
      }
    });
  });
  return menu;
}

void TCustomCalendarEdit::ShowMenu(QMenu* menu, const QPoint& point) {
  FTitleMenuOpen = true;
  update();
  // popup does not block; the selection arrives later through triggered.
  menu->popup(point);
}

// No moves arrive while the menu has the pointer, so the hot state is worked out again from the
// cursor, converted by ClientOffset like the mouse handlers.
void TCustomCalendarEdit::MenuClosed() {
  FTitleMenuOpen = false;
  const int offset = ClientOffset();
  const QPoint p = mapFromGlobal(QCursor::pos()) - QPoint(offset, offset);
  TrackButtonMouseMove(p.x(), p.y());
  TrackTitleButton(p.x(), p.y(), false);
  update();
}

void TCustomCalendarEdit::CreateTitleMenu(TCellType cellType, const TRect& rect) {
  const int offset = ClientOffset();
  // The menu opens at the bottom-left of the title item, in global coordinates.
  const QPoint point = mapToGlobal(QPoint(rect.Left + offset, rect.Bottom + offset));
  if (DatMisc::IsMonthType(cellType)) {
    QMenu* menu = NewMenu();
    for (int m = 0; m < 12; ++m) {
      QAction* action = menu->addAction(AnsiToQString(FormatSettings().LongMonthNames[m]));
      QObject::connect(action, &QAction::triggered, this, [this, action] {
        GuardedCall([this, action] { OnMenuMonthClick(action); });
      });
    }
    ShowMenu(menu, point);
  } else if (DatMisc::IsDayType(cellType)) {
    QMenu* menu = NewMenu();
    for (int k = 0; k < 7; ++k) {
      // Rotates the 0-based name index by StartOfWeek; for example, with start 1, the first entry
      // is LongDayNames[1].
      const int weekday = (k + static_cast<int>(FStartOfWeek)) % 7;
      QAction* action = menu->addAction(AnsiToQString(FormatSettings().LongDayNames[weekday]));
      QObject::connect(action, &QAction::triggered, this,
                       [this, action] { GuardedCall([this, action] { OnMenuDayClick(action); }); });
    }
    ShowMenu(menu, point);
  } else if (DatMisc::IsYearType(cellType)) {
    CreateYearPopup(point, FYear);
  } else {
    // Any other cell type opens no menu, so the open flag set by TrackTitleButton is withdrawn.
    FTitleMenuOpen = false;
  }
}

// Builds twelve entries: PREV, ten years, NEXT. The point is kept so a queued reopen appears in
// the same place. A release or Enter on PREV or NEXT is paged in place by the pager; a press it
// lets through, such as the accelerator letter, triggers OnMenuYearClick, which reopens the menu
// instead.
void TCustomCalendarEdit::CreateYearPopup(const QPoint& point, int year) {
  FYearMenuPoint = point;
  QMenu* menu = NewMenu();
  for (int i = 0; i < 12; ++i) {
    QAction* action = menu->addAction(i == 0    ? QStringLiteral("&PREV")
                                      : i == 11 ? QStringLiteral("&NEXT")
                                                : QString());
    QObject::connect(action, &QAction::triggered, this,
                     [this, action] { GuardedCall([this, action] { OnMenuYearClick(action); }); });
  }
  SetYearItems(menu, year);
  new TYearPager(menu, [this, menu](QAction* action) {
    const std::string caption = QStringToAnsi(action->text());
    if (caption != "&PREV" && caption != "&NEXT") return false;
    // PREV holds centre - 4, so the new centre is centre - 10, and the items become the ten years
    // just before. NEXT holds centre + 5, so the new centre is centre + 10, and the items become
    // the ten just after. Without CanModify the press is swallowed and nothing pages.
    if (CanModify()) SetYearItems(menu, action->data().toInt() + (caption == "&PREV" ? -6 : 5));
    return true;
  });
  ShowMenu(menu, point);
}

void TCustomCalendarEdit::SetYearItems(QMenu* menu, int year) {
  // Ten years from year - 4, moved as a whole to stay within 1..9999.
  const int centre = std::clamp(year, 5, 9994);
  const QList<QAction*> actions = menu->actions();
  // A menu that does not hold exactly twelve actions is left as it is.
  if (actions.size() != 12) return;
  actions[0]->setData(centre - 4);
  for (int i = 1; i <= 10; ++i) {
    actions[i]->setText(QString::number(centre - 5 + i));
    actions[i]->setData(centre - 5 + i);
  }
  actions[11]->setData(centre + 5);
}

void TCustomCalendarEdit::OnMenuMonthClick(QAction* item) {
  if (!CanModify()) return;
  const std::string caption = WithoutFirstAmpersand(item->text());
  for (int m = 0; m < 12; ++m) {
    // A caption matching no long month name changes nothing.
    if (FormatSettings().LongMonthNames[m] != caption) continue;
    SetMonthLow(m + 1);
    UpdateEdit();
    return;
  }
}

void TCustomCalendarEdit::OnMenuDayClick(QAction* item) {
  if (!CanModify()) return;
  const std::string caption = WithoutFirstAmpersand(item->text());
  // chosen is 1-based, so 1 means LongDayNames[0]. On duplicate names, the last match wins.
  int chosen = 0;
  for (int d = 0; d < 7; ++d)
    if (FormatSettings().LongDayNames[d] == caption) chosen = d + 1;
  if (chosen == 0) return;
  // When the parts name no valid date, day 1 is selected first so that FDate is valid for the
  // move.
  if (!DatUtils::IsValidDate(static_cast<uint16_t>(FYear), static_cast<uint16_t>(FMonth),
                             static_cast<uint16_t>(FDay)))
    SetDayLow(1);
  const int first = static_cast<int>(FStartOfWeek) + 1;
  // FDate moves by the difference of the two ReturnDayOfWeek values, both computed against the
  // week's first day numbered like DayOfWeek. A result outside the range is dropped.
  const TDateTime moved = FDate + DatUtils::ReturnDayOfWeek(chosen, first) -
                          DatUtils::ReturnDayOfWeek(DayOfWeek(FDate), first);
  if (InDateRange(moved)) SetDateLow(moved);
  UpdateEdit();
}

void TCustomCalendarEdit::OnMenuYearClick(QAction* item) {
  if (!CanModify()) return;
  const std::string caption = QStringToAnsi(item->text());
  // The data holds the year of a year item. For PREV it holds centre - 4, so tag - 6 gives the
  // same centre as the pager.
  const int tag = item->data().toInt();
  // The next menu opens once the chosen one has finished closing (from inside its own
  // activation a new pop-up would be closed with it).
  if (caption == "&PREV") {
    QueueCall(this, [this, tag] { CreateYearPopup(FYearMenuPoint, tag - 6); });
  } else if (caption == "&NEXT") {
    QueueCall(this, [this, tag] { CreateYearPopup(FYearMenuPoint, tag + 5); });
  } else {
    SetYearLow(tag);
    UpdateEdit();
  }
}

// ---- Events ----

void TCustomCalendarEdit::CMEnter() {
  // Each focus entry saves the parts for Esc's undo and clears the editing flag.
  InitControl();
  update();
  TWinControl::CMEnter();
}

void TCustomCalendarEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  // With nothing edited, Esc also goes to the dialog. The undo runs either way, and Key is zeroed
  // so nothing else sees it.
  if (Key == VK_ESCAPE) {
    if (!FEditing) DialogKey(this, VK_ESCAPE);
    UndoChanges();
    Key = 0;
    return;
  }
  TWinControl::KeyDown(Key, Shift);
  // A key the base consumed, or one with Shift, Ctrl or Alt, is left alone. Page Up/Down step
  // months, and the arrows step days and weeks.
  if (Key == 0 || (Shift & (ssShift | ssCtrl | ssAlt)) != 0) return;
  switch (Key) {
    case VK_PRIOR:
      DoPrevMonth();
      break;
    case VK_NEXT:
      DoNextMonth();
      break;
    case VK_LEFT:
      DoPrevDay();
      break;
    case VK_RIGHT:
      DoNextDay();
      break;
    case VK_UP:
      DoPrevWeek();
      break;
    case VK_DOWN:
      DoNextWeek();
      break;
    default:
      // An unhandled key keeps its value for later handlers.
      return;
  }
  Key = 0;
}

void TCustomCalendarEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Converts to client coordinates, which exclude the border the way the layout rectangles do.
  const int x = X - ClientOffset();
  const int y = Y - ClientOffset();
  if (Button == mbLeft) {
    // The first press has already selected the day, so a double-click on an in-month cell reports
    // the current parts.
    if (Shift & ssDouble) {
      if (CanSelectDay() && FDayGridRect.Contains(x, y)) {
        const int dayNum = ReturnDayNum(x, y);
        const int days = DatUtils::DaysInMonthAndYear(static_cast<uint16_t>(FMonth),
                                                      static_cast<uint16_t>(FYear));
        if (dayNum >= 1 && dayNum <= days) DoDayDblClick(FDay, FMonth, FYear);
      }
    } else {
      if (FCanGetFocus && !hasFocus() && CanFocus()) SetFocus();
      // The order of precedence is buttons, then days, then title items; an unmodifiable calendar
      // reacts to none of them.
      if (CanModify()) {
        if (TrackButton(x, y)) {
          FButtonTracking = true;
        } else if (CanSelectDay() && TrackDay(x, y)) {
          FDayTracking = true;
        } else {
          TrackTitleButton(x, y, true);
        }
      }
    }
  }
  TWinControl::MouseDown(Button, Shift, X, Y);
}

void TCustomCalendarEdit::MouseMove(TShiftState Shift, int X, int Y) {
  const int x = X - ClientOffset();
  const int y = Y - ClientOffset();
  // While tracking, a button lifts when the pointer leaves it, and the day follows the pointer.
  // Title hover is suppressed while a menu exists.
  if (CanModify()) {
    if (FButtonTracking) {
      TrackButton(x, y);
    } else if (FDayTracking) {
      TrackDay(x, y);
    } else {
      TrackButtonMouseMove(x, y);
      if (!FTitleMenu) TrackTitleButton(x, y, false);
    }
  }
  TWinControl::MouseMove(Shift, X, Y);
}

void TCustomCalendarEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    if (FButtonTracking) {
      StopButtonTracking();
    } else if (FDayTracking) {
      // StopDayTracking is virtual, so subclasses act on the release. UpdateEdit runs before
      // OnDayClick, so the change is reported first.
      StopDayTracking();
      UpdateEdit();
      DoDayClick(FDay, FMonth, FYear);
    }
  }
  TWinControl::MouseUp(Button, Shift, X, Y);
}

bool TCustomCalendarEdit::WndProc(QEvent* event) {
  switch (event->type()) {
    // Paint is fully handled here and returns without calling the base.
    case QEvent::Paint: {
      QPainter painter(this);
      Paint(painter);
      return true;
    }
    case QEvent::Leave:
      // The pointer moving into an open menu produces a Leave, so the hot state is kept while a
      // menu exists.
      if (!FTitleMenu) ClearHot();
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
      update();
      break;
    case QEvent::FontChange:
      if (FParentFont) SetParentFont(true);
      break;
    case QEvent::ParentChange:
    case QEvent::Show:
      ResetSize();
      break;
    case QEvent::Resize:
      // A resize re-lays out the calendar unless FResizing is set.
      if (!FResizing) ResetSize();
      break;
    default:
      break;
  }
  return TWinControl::WndProc(event);
}
