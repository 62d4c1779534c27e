/*
 * Implements the drop-down edit: a single-line edit with a button at its right edge and a window
 * that a subclass creates, shows and destroys. WndProc sends paint, mouse, context-menu, drag,
 * focus-loss, deactivation and geometry events to their handlers. MouseMessage tracks presses on
 * the button to open or close the window, and carries a drag from the button into the open window.
 * While the window is shown, a TPressWatcher filter on the application closes it when a press
 * lands anywhere else. Text writes go through SetText, SetTextLow and Change, which share
 * FLastNotified and FChangeTracking so that OnChange fires once for each distinct user change.
 */
#include "controls/sdiBase.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "controls/DialogKeys.h"
#include "controls/Guard.h"
#include "controls/WidgetText.h"

// ---- The edit: presses elsewhere while the drop-down window is open ----

class TsdiCustomEdit::TPressWatcher final : public QObject {
 public:
  // The filter sits on the whole application, so it sees presses in every widget for as long as it
  // lives; DoDropDown creates it and DoCloseUp or the destructor removes it.
  explicit TPressWatcher(TsdiCustomEdit* edit) : FEdit(edit) { qApp->installEventFilter(this); }
  ~TPressWatcher() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* receiver, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
        type == QEvent::NonClientAreaMouseButtonPress) {
      // CloseUp can run OnCloseUp and DestroyDropDown, which may delete the receiver. The QPointer
      // detects that, and the event is then consumed so that Qt never delivers it to a deleted
      // object.
      QPointer<QObject> guard(receiver);
      FEdit->ClosingOutside(receiver);
      if (!guard) return true;
    }
    // Otherwise the press still reaches its target, so a click elsewhere both closes the window
    // and acts where it lands.
    return false;
  }

 private:
  TsdiCustomEdit* FEdit;
};

// Only widgets count. A press on the edit, on the drop-down window, or on a child of either leaves
// the window open.
void TsdiCustomEdit::ClosingOutside(QObject* receiver) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) return;
  QWidget* d = BaseDropDownControl();
  if (widget == this || isAncestorOf(widget)) return;
  if (d && (widget == d || d->isAncestorOf(widget))) return;
  GuardedCall([this] { CloseUp(); });
}

// ---- The edit ----

TsdiCustomEdit::TsdiCustomEdit(QWidget* parent) : TCustomEdit(parent) {
  // The button is as wide as a vertical scroll bar, and its glyph is the new combo glyph that goes
  // with the default style bsComboAuto.
  FButtonWidth = GetSystemMetrics(SM_CXVSCROLL);
  FButtonBitmap = LoadButtonGlyph("SDICOMBONEWBUTTON");
  // Mouse tracking delivers MouseMove with no button held, which MouseMessage needs to switch the
  // cursor over the button.
  setMouseTracking(true);
  QPalette p = palette();
  p.setColor(QPalette::Base, ColorToQColor(FColor, QApplication::palette()));
  setPalette(p);
  SetEditRect();
}

TsdiCustomEdit::~TsdiCustomEdit() {
  // Removing the application filter first means no press is filtered into an edit that is partly
  // destroyed.
  FWatcher.reset();
}

bool TsdiCustomEdit::DroppedDown() const {
  // The const_cast is there because BaseDropDownControl is a non-const pure virtual.
  QWidget* d = const_cast<TsdiCustomEdit*>(this)->BaseDropDownControl();
  return d && d->isVisible();
}

void TsdiCustomEdit::SetReadOnly(bool value) {
  FReadOnly = value;
  update();
}

void TsdiCustomEdit::SetColor(TColor value) {
  FColor = value;
  QPalette p = palette();
  p.setColor(QPalette::Base, ColorToQColor(value, QApplication::palette()));
  setPalette(p);
  // Setting ParentColor again while it is on makes the options take the edit's new colour; options
  // with their own colour keep it.
  if (TsdiDropDownOptions* o = BaseDropDownOptions(); o && o->ParentColor())
    o->SetParentColor(true);
  update();
}

void TsdiCustomEdit::SetFont(const QFont& value) {
  setFont(value);
  if (TsdiDropDownOptions* o = BaseDropDownOptions(); o && o->ParentFont()) o->SetParentFont(true);
  update();
}

void TsdiCustomEdit::SetCtl3D(bool value) {
  FCtl3D = value;
  if (TsdiDropDownOptions* o = BaseDropDownOptions(); o && o->ParentCtl3D())
    o->SetParentCtl3D(true);
  update();
}

// With a frame edge of 2 on a 100 x 20 widget, this gives {2, 2, 98, 18}; without a frame it is
// the whole widget.
TRect TsdiCustomEdit::ClientRect() const {
  const int edge = hasFrame() ? GetSystemMetrics(SM_CXEDGE) : 0;
  return {edge, edge, width() - edge, height() - edge};
}

TRect TsdiCustomEdit::ButtonRect() const {
  if (!const_cast<TsdiCustomEdit*>(this)->GetDropDownButtonVisible()) return {};
  const TRect client = ClientRect();
  // Example: a button width of 17 in the client rectangle {2, 2, 98, 18} gives {81, 2, 98, 18}.
  return {client.Right - FButtonWidth, client.Top, client.Right, client.Bottom};
}

void TsdiCustomEdit::SetEditRect() {
  int right = 0;
  if (GetDropDownButtonVisible()) {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const int frame =
        hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this) : 0;
    // Example: width 100, frame 2 and a button left edge of 81 give a right margin of 17, which
    // keeps the text out of the button; a hidden button gives 0.
    right = width() - frame - ButtonRect().Left;
  }
  if (textMargins().right() != right) setTextMargins(0, 0, right, 0);
}

void TsdiCustomEdit::ButtonsOrFocusChanged() {
  SetEditRect();
  update();
}

// Text

void TsdiCustomEdit::SetText(const std::string& value) {
  // The previous flag is restored, on a throw as well, so that a drop-down window that already
  // holds the flag keeps it after a nested SetText.
  const bool saved = FSettingByProgram;
  FSettingByProgram = true;
  try {
    SetTextLow(value);
  } catch (...) {
    FSettingByProgram = saved;
    throw;
  }
  FSettingByProgram = saved;
}

void TsdiCustomEdit::SetTextLow(const std::string& value) {
  // FInitialised guards against re-entry: a SetTextLow reached while the window text is being
  // written returns at once.
  if (!FInitialised) return;
  FInitialised = false;
  const bool tracking = FChangeTracking;
  // With tracking off, any Change raised by the window write only moves FLastNotified and fires no
  // OnChange.
  FChangeTracking = false;
  if (FSettingByProgram) SetEditing(true);
  const std::string before = FLastNotified;
  SetWindowText(value);
  // The user's change (an undo, a subclass's completion) is reported once by the Change below.
  if (!FSettingByProgram) FLastNotified = before;
  FChangeTracking = tracking;
  FInitialised = true;
  Change();
}

// Change moves FLastNotified even while tracking is off. Restoring it afterwards keeps the edits
// made by `work` unreported until the next tracked Change, which then compares against the text
// from before.
void TsdiCustomEdit::EditQuietly(const std::function<void()>& work) {
  const bool tracking = FChangeTracking;
  const std::string before = FLastNotified;
  FChangeTracking = false;
  try {
    work();
  } catch (...) {
    FChangeTracking = tracking;
    FLastNotified = before;
    throw;
  }
  FChangeTracking = tracking;
  FLastNotified = before;
}

// Example: with FLastNotified "12" and the text "123", OnChange fires and FLastNotified becomes
// "123"; a second Change with the same text fires nothing.
void TsdiCustomEdit::Change() {
  const std::string text = GetWindowText();
  if (FChangeTracking && text != FLastNotified) {
    FLastNotified = text;
    TCustomEdit::Change();
  }
  // This runs whether or not anything was reported, so untracked writes are absorbed and never
  // reported later.
  FLastNotified = GetWindowText();
}

// Runs on the first entry of each focus period: it takes the undo text as the text the control
// holds on entering and clears editing.
void TsdiCustomEdit::InitControl() {
  FInitialised = true;
  FChangeTracking = true;
  FUndoText = GetWindowText();
  FEditing = false;
}

void TsdiCustomEdit::UndoChanges() {
  // Unless a program flag is already held, the restore counts as a user change, so OnChange hears
  // of it through SetTextLow's final Change.
  SetTextLow(FUndoText);
  SetEditing(false);
}

void TsdiCustomEdit::SetIsBlank(bool value) {
  SetEditing(true);
  SetIsBlankLow(value);
}

std::string TsdiCustomEdit::GetDisplayText(bool /*focused*/) {
  return GetText();
}

// Example: start 2, length 3 gives SelStart 5 and SelLength -3, covering characters 2 to 4 from
// the end backwards.
void TsdiCustomEdit::HighlightText(int start, int length) {
  SetSelStart(start + length);
  SetSelLength(-length);
}

// Button

void TsdiCustomEdit::SetButtonDisplay(TButtonDisplay value) {
  FButtonDisplay = value;
  ButtonsOrFocusChanged();
}

void TsdiCustomEdit::SetButtonBitmap(const QImage& value) {
  FButtonBitmap = value;
  // A directly assigned bitmap switches the style to bsCustom, which is what makes IsBitmapStored
  // true.
  FButtonStyle = bsCustom;
  update();
}

void TsdiCustomEdit::SetButtonStyle(TDropDownButtonStyle value) {
  FButtonStyle = value;
  switch (value) {
    case bsCalendar:
      FButtonBitmap = LoadButtonGlyph("SDICALENDARBUTTON");
      break;
    case bsComboAuto:
    case bsComboNew:
      FButtonBitmap = LoadButtonGlyph("SDICOMBONEWBUTTON");
      break;
    case bsComboOld:
      FButtonBitmap = LoadButtonGlyph("SDICOMBOOLDBUTTON");
      break;
    case bsCustom:
      // Choosing bsCustom through this setter clears the bitmap, so a custom bitmap must be
      // assigned after the style.
      FButtonBitmap = QImage();
      break;
    case bsEllipsis:
      FButtonBitmap = LoadButtonGlyph("SDIELLIPSISBUTTON");
      break;
    case bsMemo:
      FButtonBitmap = LoadButtonGlyph("SDIMEMOBUTTON");
      break;
  }
  update();
}

bool TsdiCustomEdit::GetDropDownButtonVisible() {
  switch (FButtonDisplay) {
    case bdAlways:
      return true;
    case bdNever:
      return false;
    case bdFocused:
      // With bdFocused the button shows while the edit has the focus or its window is open; the
      // false after the switch covers values outside the enum.
      return hasFocus() || DroppedDown();
  }
  return false;
}

void TsdiCustomEdit::SetDropDownButtonPressed(bool value) {
  if (FButtonPressed == value) return;
  FButtonPressed = value;
  // repaint paints at once rather than queueing an update.
  repaint();
}

// Painting

void TsdiCustomEdit::SetCanvasBackGroundColors(TColor& brush, TColor& font) {
  brush = FColor;
  // A disabled edit draws its text in mid grey, RGB 128, 128, 128.
  font = isEnabled() ? ColorToRGB(clWindowText, palette()) : RGBColor(128, 128, 128);
}

void TsdiCustomEdit::SetCanvasTextColors(TColor& brush, TColor& font) {
  SetCanvasBackGroundColors(brush, font);
}

void TsdiCustomEdit::DefaultTextRect(QPainter& canvas, const TRect& rect, int x, int y,
                                     const std::string& text) {
  canvas.save();
  // Clipping to the rectangle stops the text from spilling over the button.
  canvas.setClipRect(rect.ToQRect());
  canvas.drawText(QPoint(x, y), AnsiToQString(text));
  canvas.restore();
}

void TsdiCustomEdit::EraseWindow(QPainter& canvas) {
  QStyleOptionFrame option;
  initStyleOption(&option);
  // The focus state is cleared, so the unfocused paint never draws a focus frame.
  option.state &= ~QStyle::State_HasFocus;
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &canvas, this);
}

bool TsdiCustomEdit::PaintMessage(QEvent* event) {
  // Focused, the edit paints its own text (and caret and selection).
  if (hasFocus()) TCustomEdit::WndProc(event);
  QPainter canvas(this);
  if (!hasFocus()) {
    EraseWindow(canvas);
    // Where QLineEdit puts its text: the contents less the margins, 2 pixels in, centred lines.
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    r = r.marginsRemoved(textMargins());
    const std::string text = GetDisplayText(false);
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight =
        std::max(metrics.boundingRect(AnsiToQString(text)).height(), metrics.height());
    // Example: r.y 3, r.height 14 and lineHeight 13 give top = 3 + (14 - 13 + 1) / 2 = 4.
    const int top = r.y() + (r.height() - lineHeight + 1) / 2;
    TColor brush = FColor;
    TColor fontColor = clWindowText;
    SetCanvasTextColors(brush, fontColor);
    canvas.setPen(ColorToQColor(fontColor, palette()));
    canvas.setFont(font());
    DefaultTextRect(canvas, TRect::FromQRect(r), r.x() + 2, top + metrics.ascent(), text);
  }
  const TRect button = ButtonRect();
  if (!button.IsEmpty()) {
    // The enabled half of the glyph is used only when the edit is enabled and CanDropDown is true;
    // hot, flat and sunken are always false here.
    DrawButton(button, canvas, palette(), &FButtonBitmap, clBtnFace, CanDropDown() && isEnabled(),
               FButtonPressed, false, false, false);
  }
  return true;
}

// Keys

void TsdiCustomEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The base runs first, so OnKeyDown sees the key before it is turned into a move, an undo or
  // nothing.
  TCustomEdit::KeyDown(Key, Shift);
  if (Key == VK_TAB && !(Shift & ssAlt)) {
    DialogKey(this, VK_TAB, (Shift & ssShift) != 0);
    // Zeroing the key keeps QLineEdit from handling it as well.
    Key = 0;
    return;
  }
  if (Key == 'Z' && (Shift & ssCtrl)) {  // undo (and redo with Shift) is the control's own
    if (!(Shift & ssShift)) UndoChanges();
    Key = 0;
    return;
  }
  // Ctrl+Y and Ctrl+Shift+Z are consumed, so QLineEdit's own redo never runs against the undo
  // text.
  if (Key == 'Y' && (Shift & ssCtrl)) {
    Key = 0;
    return;
  }
  // When CanModify is false, every key except Enter and Esc is consumed, arrows included.
  if (Key != 0 && Key != VK_RETURN && Key != VK_ESCAPE && !CanModify()) Key = 0;
}

void TsdiCustomEdit::KeyPress(char& Key) {
  TCustomEdit::KeyPress(Key);
  // The key is consumed before the window hears of it: a button's handler may close the form.
  if (Key == '\r') {
    Key = 0;
    if (DroppedDown()) {
      CloseUp();
    } else {
      DialogKey(this, VK_RETURN);
    }
  } else if (Key == '\x1B') {
    Key = 0;
    if (DroppedDown()) {
      CloseUp();
    } else {
      // Pressing the cancel button may destroy the edit; UndoChanges runs only if the edit still
      // exists.
      const QPointer<QObject> alive(this);
      if (!GetEditing()) DialogKey(this, VK_ESCAPE);
      if (alive) UndoChanges();
    }
  } else if (Key == '\t') {
    Key = 0;
  } else if (Key != 0 && !CanModify()) {
    Key = 0;
  }
}

// Focus

void TsdiCustomEdit::CMEnter() {
  SetFocused(true);
  TWinControl::DoEnter();
}

void TsdiCustomEdit::DoEnter() {
  TWinControl::DoEnter();
}

void TsdiCustomEdit::SetFocused(bool value) {
  if (value) {
    if (FUnfocused) {
      InitControl();
      // Example: a left press in the text brings the focus with FTracking off. That skips the
      // select-all and sets FEnteredByPress, and MouseMessage selects all later if the press turns
      // out to be on the button.
      const bool leftDown = FocusedByMouse();
      if (AutoSelect() && (FTracking || !leftDown)) SelectAll();
      FEnteredByPress = leftDown && !FTracking;
    }
    FUnfocused = false;
    // SetFocus can fail, and the drop-down and button refresh then wait for a real focus.
    if (!hasFocus()) SetFocus();
    if (hasFocus()) {
      if (FAutoDropDown == adFocused) DropDown(dsFocused);
      // Re-assigning the same display recomputes the margins and repaints, since with bdFocused
      // the button depends on the focus.
      SetButtonDisplay(FButtonDisplay);
    }
  } else {
    StopTracking();
    SetDropDownButtonPressed(false);
    SetButtonDisplay(FButtonDisplay);
    FEditing = false;
    // FUnfocused makes the next entry run InitControl again.
    FUnfocused = true;
  }
}

void TsdiCustomEdit::CMExit() {
  FRegain = false;
  DoDefaultExit();
}

void TsdiCustomEdit::DoDefaultExit() {
  // When a regain was requested, the focus is taken back and Abort ends the exit, so neither
  // SetFocused(false) nor OnExit runs.
  if (!FRegain) {
    SetFocused(false);
    DoExit();
  } else {
    RegainFocus();
    Abort();
  }
}

void TsdiCustomEdit::RegainFocus() {
  FRegain = true;
  if (CanFocus()) SetFocus();
}

// Drop-down

void TsdiCustomEdit::DropDown(TDropDownState state) {
  // The window is created lazily, at the first drop-down.
  if (!BaseDropDownControl()) CreateDropDown();
  TsdiDropDownControl* d = BaseDropDownControl();
  // OnDropDown fires only when the window is not already visible, so a repeated DropDown while it
  // is open does not fire it again.
  if (d && !d->isVisible() && OnDropDown.Assigned()) OnDropDown(this, state);
  try {
    DoDropDown(state);
  } catch (...) {
    OnCloseUp(this);
    DoCloseUp();
    throw;
  }
}

void TsdiCustomEdit::DoDropDown(TDropDownState /*state*/) {
  TsdiDropDownControl* d = BaseDropDownControl();
  TsdiDropDownOptions* options = BaseDropDownOptions();
  if (!d || !options || d->isVisible()) return;
  options->InitDropDown();
  const int w = d->width();
  const int h = d->height();
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const int below = origin.y() + height();
  const int above = origin.y() - h;
  // Example: the edit at screen y 700 with height 20, a 200-high window and a 768-high screen.
  // With daBottom, y is 720; since 720 + 200 > 768 and the space above (500) is not negative, y
  // becomes 500.
  int y = options->AlignVertically() == daTop && above >= 0 ? above : below;
  if (y + h > GetSystemMetrics(SM_CYSCREEN) && above >= 0) y = above;
  // Example: x 100, edit width 120 and window width 150 give 70. daLeft keeps x at 100 unless 100
  // + 150 runs past the screen; daRight takes 70 because it is at least 1.
  const int rightAligned = origin.x() + width() - w;
  int x = origin.x();
  if (options->AlignHorizontally() == daLeft) {
    if (origin.x() + w > GetSystemMetrics(SM_CXSCREEN)) x = rightAligned;
  } else if (rightAligned >= 1) {
    x = rightAligned;
  }
  d->setGeometry(x, y, w, h);
  d->show();
  if (!FWatcher) FWatcher = std::make_unique<TPressWatcher>(this);
  ButtonsOrFocusChanged();
  // The focus goes back to the edit, because the window never takes keys.
  if (!hasFocus() && CanFocus()) SetFocus();
}

void TsdiCustomEdit::CloseUp() {
  TsdiDropDownControl* d = BaseDropDownControl();
  // Only a visible window is closed, so later calls from FocusOut or WindowDeactivate do nothing.
  if (d && d->isVisible()) {
    OnCloseUp(this);
    DoCloseUp();
  }
}

void TsdiCustomEdit::DoCloseUp() {
  // The watcher goes first, so no further press is filtered while the window is being torn down.
  FWatcher.reset();
  FForwarding = false;
  if (TsdiDropDownControl* d = BaseDropDownControl(); d && d->isVisible()) d->hide();
  DestroyDropDown();
  // The margins are recomputed because the button visibility under bdFocused depends on
  // DroppedDown.
  ButtonsOrFocusChanged();
}

// Mouse

bool TsdiCustomEdit::TrackButton(int x, int y) {
  bool pressed = false;
  const TRect button = ButtonRect();
  if (!button.IsEmpty()) {
    pressed = button.Contains(x, y);
    if (pressed != FButtonPressed) SetDropDownButtonPressed(pressed);
  }
  return pressed;
}

void TsdiCustomEdit::StopTracking() {
  // The point (-1, -1) lies outside any button rectangle, which starts at or after 0, so this
  // always releases the pressed look.
  TrackButton(-1, -1);
  FTracking = false;
}

void TsdiCustomEdit::ForwardToDropDown(QMouseEvent* event, QEvent::Type type) {
  TsdiDropDownControl* d = BaseDropDownControl();
  if (!d || !d->isVisible()) return;
  const QPointF global = event->globalPosition();
  const QPointF local = d->mapFromGlobal(global);
  // The forwarded event is a left-button event in the window's coordinates; on a release the
  // held-buttons state is NoButton.
  QMouseEvent forwarded(type, local, local, global, Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                        event->modifiers());
  QApplication::sendEvent(d, &forwarded);
}

bool TsdiCustomEdit::MouseMessage(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint p = mouse->position().toPoint();
  const bool left = mouse->button() == Qt::LeftButton;
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      // Qt turns a quick second press into a double click; on the button it is a press like any
      // other (an open list closes), elsewhere the edit's own (a word selected).
      if (!left || !ButtonRect().Contains(p.x(), p.y())) return TCustomEdit::WndProc(event);
      [[fallthrough]];
    case QEvent::MouseButtonPress: {
      // Qt gives the focus before the press arrives: a press that entered the control counts as
      // entering by the button when it lands there.
      const bool enteredByPress = FEnteredByPress;
      FEnteredByPress = false;
      if (mouse->button() == Qt::MiddleButton && !CanModify()) return true;  // no selection paste
      if (!left) return TCustomEdit::WndProc(event);
      // A window just opened by adFocused on this same entering press does not count as open, so
      // the press opens it rather than closing it.
      const bool wasVisible = DroppedDown() && !enteredByPress;
      if (!TrackButton(p.x(), p.y())) return TCustomEdit::WndProc(event);
      FTracking = true;
      SetFocused(true);
      // If the focus could not be taken, the button press is undone and nothing opens.
      if (!hasFocus()) {
        StopTracking();
        SetFocused(false);
        return true;
      }
      if (enteredByPress && AutoSelect()) SelectAll();
      MouseDown(mbLeft, ShiftStateOf(mouse->modifiers(), mouse->buttons()), p.x(), p.y());
      if (wasVisible && DroppedDown()) {
        CloseUp();
      } else {
        DropDown(dsUserAction);
      }
      return true;
    }
    case QEvent::MouseMove:
      if (FForwarding) {
        ForwardToDropDown(mouse, QEvent::MouseMove);
        return true;
      }
      if (FTracking) {
        TrackButton(p.x(), p.y());
        TsdiDropDownControl* d = BaseDropDownControl();
        if (d && d->isVisible()) {
          const QPoint inD = d->mapFromGlobal(mouse->globalPosition().toPoint());
          // Dragging from the button into the open window ends tracking and starts forwarding,
          // with a synthetic press followed by the moves and the release.
          if (d->rect().contains(inD)) {
            StopTracking();
            FForwarding = true;
            ForwardToDropDown(mouse, QEvent::MouseButtonPress);
          }
        }
        return true;
      }
      {
        const bool result = TCustomEdit::WndProc(event);
        setCursor(ButtonRect().Contains(p.x(), p.y()) ? CursorShapeOf(FButtonCursor)
                                                      : Qt::IBeamCursor);
        return result;
      }
    case QEvent::MouseButtonRelease:
      if (FForwarding && left) {
        FForwarding = false;
        ForwardToDropDown(mouse, QEvent::MouseButtonRelease);
        return true;
      }
      if (FTracking && left) {
        StopTracking();
        return true;
      }
      return TCustomEdit::WndProc(event);
    default:
      return TCustomEdit::WndProc(event);
  }
}

// The command of an action of QLineEdit's standard context menu: its text without the mnemonic
// marker and the shortcut ("Undo", "Cut", "Paste", "Delete", ...). The program carries no
// translation of Qt's texts.
static QString MenuCommand(const QAction* action) {
  // Example: "&Undo\tCtrl+Z" becomes "Undo". The matching below therefore relies on Qt's
  // untranslated English texts.
  return action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
}

void TsdiCustomEdit::ContextMenu(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // The menu deletes itself when closed, since popup returns without waiting for it.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool modify = CanModify();
  for (QAction* action : menu->actions()) {
    const QString command = MenuCommand(action);
    if (command == QLatin1String("Undo")) {
      QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
      QObject::connect(action, &QAction::triggered, this,
                       [this] { GuardedCall([this] { UndoChanges(); }); });
      // Undo is always enabled and runs UndoChanges instead of QLineEdit's undo stack; Redo is
      // always disabled. Copy and the other entries are left as they are.
      action->setEnabled(true);
    } else if (command == QLatin1String("Redo")) {
      action->setEnabled(false);
    } else if (command == QLatin1String("Cut") || command == QLatin1String("Paste") ||
               command == QLatin1String("Delete")) {
      if (!modify) {
        action->setEnabled(false);
        continue;
      }
      // The edit commands go through the control's own handlers.
      QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
      // WMClear is the handler for "Delete" and is replaced only for Cut and Paste.
      void (TsdiCustomEdit::*handler)() = &TsdiCustomEdit::WMClear;
      if (command == QLatin1String("Cut")) handler = &TsdiCustomEdit::WMCut;
      if (command == QLatin1String("Paste")) handler = &TsdiCustomEdit::WMPaste;
      QObject::connect(action, &QAction::triggered, this,
                       [this, handler] { GuardedCall([this, handler] { (this->*handler)(); }); });
    }
  }
  menu->popup(event->globalPos());
}

void TsdiCustomEdit::WMCut() {
  if (CanModify()) cut();
}

void TsdiCustomEdit::WMPaste() {
  if (CanModify()) paste();
}

void TsdiCustomEdit::WMClear() {
  if (CanModify()) del();
}

bool TsdiCustomEdit::WndProc(QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      return PaintMessage(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      return MouseMessage(event);
    case QEvent::ContextMenu:
      ContextMenu(static_cast<QContextMenuEvent*>(event));
      return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      if (!CanModify()) {
        // An ignored drag event refuses the drop when CanModify is false.
        event->ignore();
        return true;
      }
      return TCustomEdit::WndProc(event);
    case QEvent::FocusOut:
      CloseUp();
      return TCustomEdit::WndProc(event);
    case QEvent::WindowDeactivate:
      CloseUp();
      return TCustomEdit::WndProc(event);
    case QEvent::Resize:
    case QEvent::FontChange:
    case QEvent::StyleChange: {
      // The base handles the new size, font or style first, so SetEditRect computes the margins
      // from the updated geometry.
      const bool result = TCustomEdit::WndProc(event);
      SetEditRect();
      return result;
    }
    case QEvent::EnabledChange: {
      const bool result = TCustomEdit::WndProc(event);
      update();
      return result;
    }
    default:
      return TCustomEdit::WndProc(event);
  }
}
