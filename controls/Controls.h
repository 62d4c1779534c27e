// TWinControl: the base of every control of the library, over a Qt widget class (QLineEdit for
// the edits, QWidget for panels, ...).
//
// Qt delivers every event to event(), which is final: it runs the control's window procedure,
// WndProc, inside the event guard (controls/Guard.h). Qt's per-kind handlers (keyPressEvent,
// mousePressEvent, paintEvent, ...) are final too, so that no code of a subclass runs outside the
// guard: subclasses override the class library's operations below, or WndProc for anything else,
// and reach Qt's own handling through DefaultHandler (the class library's inherited window
// procedure).
//
// The default WndProc:
//   - key press: KeyDown(Key, Shift) with the virtual-key code (0 when the key has none: it then
//     goes straight to Qt); Key set to 0 consumes the key. Then, for a key that types a character
//     (Delete and the keys without text type none), KeyPress(Key) with the character in
//     Windows-1252 (Backspace 8, Tab 9, Enter 13, Esc 27, Ctrl+letter 1..26; a character the code
//     page cannot hold arrives as '?'); Key set to 0 consumes it, another character is typed
//     instead. What is not consumed goes to Qt's handling, changed as the handlers changed it.
//   - key release: KeyUp(Key, Shift).
//   - mouse: MouseDown (with ssDouble and then DblClick for a double click) and MouseMove before
//     Qt's handling, MouseUp after it; coordinates are the widget's.
//   - everything else: Qt's handling.
// Tab and Backtab reach KeyDown when the control wants them (WantsTab) or when there is no other
// widget of the window to move to; otherwise they move the focus (controls/FocusExit.h). Entering
// and leaving run CMEnter and CMExit as that header says; the defaults fire OnEnter and OnExit.
//
// Window timers (controls/Services.h) fire WMTimer; the destructor kills the control's timers, so
// none fires on a destroyed control.
//
// Ownership: the Qt parent owns the control, as Qt's widgets are owned.
#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cstdint>

#include "controls/Events.h"
#include "controls/FocusExit.h"
#include "controls/Guard.h"
#include "controls/Services.h"

// Virtual-key codes (KeyDown, KeyUp). Digits and letters are their upper-case ASCII codes.
constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_TAB = 9;
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_SHIFT = 16;
constexpr uint16_t VK_CONTROL = 17;
constexpr uint16_t VK_MENU = 18;
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_SPACE = 32;
constexpr uint16_t VK_PRIOR = 33;
constexpr uint16_t VK_NEXT = 34;
constexpr uint16_t VK_END = 35;
constexpr uint16_t VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37;
constexpr uint16_t VK_UP = 38;
constexpr uint16_t VK_RIGHT = 39;
constexpr uint16_t VK_DOWN = 40;
constexpr uint16_t VK_INSERT = 45;
constexpr uint16_t VK_DELETE = 46;
constexpr uint16_t VK_F1 = 112;
constexpr uint16_t VK_F12 = 123;

// The virtual-key code of a Qt key (0 when it has none) and back (0 when none).
uint16_t VirtualKeyOf(int qtKey);
int QtKeyOf(uint16_t virtualKey);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
// The Windows-1252 character a key event types; false when it types none.
bool TypedChar(const QKeyEvent& event, char& ch);
// The UTF-16 character that a Windows-1252 character types.
char16_t KeyCharToWide(char ch);

// The class library's "Cannot focus a disabled or invisible window".
[[noreturn]] void RaiseCannotFocus();

template <class QtBase>
class TWinControl : public QtBase, public IExitControl, public ITimerTarget {
 public:
  explicit TWinControl(QWidget* parent = nullptr) : QtBase(parent) {}
  ~TWinControl() override { TimerService().KillTimers(this); }
  TWinControl(const TWinControl&) = delete;
  TWinControl& operator=(const TWinControl&) = delete;

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnDblClick;

  bool CanFocus() const { return this->isEnabled() && this->isVisible(); }
  bool Focused() const { return this->hasFocus(); }
  // Takes the focus. Does nothing while the control's own exit runs; raises EInvalidOperation
  // when the control is disabled or hidden.
  void SetFocus() {
    if (ExitRunning(this)) return;
    if (!CanFocus()) RaiseCannotFocus();
    this->setFocus(Qt::OtherFocusReason);
  }

  // Window timers of this control (controls/Services.h).
  void SetTimer(uint32_t id, uint32_t interval) { TimerService().SetTimer(this, id, interval); }
  void KillTimer(uint32_t id) { TimerService().KillTimer(this, id); }

  void CMEnter() override { DoEnter(); }
  void CMExit() override { DoExit(); }

 protected:
  virtual void DoEnter() { OnEnter(this); }
  virtual void DoExit() { OnExit(this); }
  virtual void KeyDown(uint16_t& Key, TShiftState Shift) { OnKeyDown(this, Key, Shift); }
  virtual void KeyUp(uint16_t& Key, TShiftState Shift) { OnKeyUp(this, Key, Shift); }
  virtual void KeyPress(char& Key) { OnKeyPress(this, Key); }
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    OnMouseDown(this, Button, Shift, X, Y);
  }
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    OnMouseUp(this, Button, Shift, X, Y);
  }
  virtual void MouseMove(TShiftState Shift, int X, int Y) { OnMouseMove(this, Shift, X, Y); }
  virtual void DblClick() { OnDblClick(this); }
  void WMTimer(uint32_t) override {}

  virtual bool WndProc(QEvent* event) {
    switch (event->type()) {
      case QEvent::KeyPress:
        return KeyPressMessage(static_cast<QKeyEvent*>(event));
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        uint16_t vk = VirtualKeyOf(key->key());
        if (vk != 0) {
          KeyUp(vk, ShiftStateOf(key->modifiers(), Qt::NoButton));
          if (vk == 0) return true;
        }
        return DefaultHandler(event);
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        TMouseButton button = mbLeft;
        if (!ButtonOf(mouse->button(), button)) return DefaultHandler(event);
        TShiftState shift = ShiftStateOf(mouse->modifiers(), mouse->buttons());
        const bool twice = event->type() == QEvent::MouseButtonDblClick;
        if (twice) shift |= ssDouble;
        const QPoint p = mouse->position().toPoint();
        MouseDown(button, shift, p.x(), p.y());
        if (twice) DblClick();
        return DefaultHandler(event);
      }
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool result = DefaultHandler(event);
        TMouseButton button = mbLeft;
        if (ButtonOf(mouse->button(), button)) {
          const QPoint p = mouse->position().toPoint();
          MouseUp(button, ShiftStateOf(mouse->modifiers(), mouse->buttons()), p.x(), p.y());
        }
        return result;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        MouseMove(ShiftStateOf(mouse->modifiers(), mouse->buttons()), p.x(), p.y());
        return DefaultHandler(event);
      }
      default:
        return DefaultHandler(event);
    }
  }

  // Qt's own handling of the event (the widget class's event()).
  bool DefaultHandler(QEvent* event) { return QtBase::event(event); }

  // Qt's entry points, final: see the header comment.
  bool event(QEvent* event) final {
    bool handled = true;
    GuardedCall([&] { handled = WndProc(event); });
    return handled;
  }
  void keyPressEvent(QKeyEvent* e) final { QtBase::keyPressEvent(e); }
  void keyReleaseEvent(QKeyEvent* e) final { QtBase::keyReleaseEvent(e); }
  void mousePressEvent(QMouseEvent* e) final { QtBase::mousePressEvent(e); }
  void mouseReleaseEvent(QMouseEvent* e) final { QtBase::mouseReleaseEvent(e); }
  void mouseDoubleClickEvent(QMouseEvent* e) final { QtBase::mouseDoubleClickEvent(e); }
  void mouseMoveEvent(QMouseEvent* e) final { QtBase::mouseMoveEvent(e); }
  void focusInEvent(QFocusEvent* e) final { QtBase::focusInEvent(e); }
  void focusOutEvent(QFocusEvent* e) final { QtBase::focusOutEvent(e); }
  void paintEvent(QPaintEvent* e) final { QtBase::paintEvent(e); }
  void resizeEvent(QResizeEvent* e) final { QtBase::resizeEvent(e); }
  void timerEvent(QTimerEvent* e) final { QtBase::timerEvent(e); }
  void changeEvent(QEvent* e) final { QtBase::changeEvent(e); }
  void wheelEvent(QWheelEvent* e) final { QtBase::wheelEvent(e); }
  void contextMenuEvent(QContextMenuEvent* e) final { QtBase::contextMenuEvent(e); }
  void showEvent(QShowEvent* e) final { QtBase::showEvent(e); }
  void hideEvent(QHideEvent* e) final { QtBase::hideEvent(e); }

 private:
  static bool ButtonOf(Qt::MouseButton qtButton, TMouseButton& button) {
    switch (qtButton) {
      case Qt::LeftButton:
        button = mbLeft;
        return true;
      case Qt::RightButton:
        button = mbRight;
        return true;
      case Qt::MiddleButton:
        button = mbMiddle;
        return true;
      default:
        return false;
    }
  }

  bool KeyPressMessage(QKeyEvent* event) {
    const uint16_t original = VirtualKeyOf(event->key());
    uint16_t key = original;
    if (key != 0) {
      KeyDown(key, ShiftStateOf(event->modifiers(), Qt::NoButton));
      if (key == 0) return true;
    }
    char ch = 0;
    if (TypedChar(*event, ch)) {
      const char typed = ch;
      KeyPress(ch);
      if (ch == 0) return true;
      // A character the code page cannot hold was '?' for the handlers, and is '?' for Qt too.
      const bool exact =
          event->text().size() == 1 && event->text()[0].unicode() == KeyCharToWide(typed);
      if (ch != typed || !exact)
        return ChangedKey(event, key == original ? event->key() : QtKeyOf(key), ch);
    }
    if (key != original) return ChangedKey(event, QtKeyOf(key), 0);
    return DefaultHandler(event);
  }

  // Qt's handling of the key as the handlers left it: another key, another character, or both.
  bool ChangedKey(QKeyEvent* event, int qtKey, char ch) {
    QKeyEvent changed(event->type(), qtKey, event->modifiers(),
                      ch != 0 ? QString(QChar(KeyCharToWide(ch))) : QString(),
                      event->isAutoRepeat(), static_cast<quint16>(event->count()));
    const bool result = DefaultHandler(&changed);
    event->setAccepted(changed.isAccepted());
    return result;
  }
};
