#include "controls/FocusExit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "controls/Guard.h"

namespace {

// The focus bookkeeping of one window, kept as a child object of the window so that it goes with
// it.
class TWindowFocus final : public QObject {
 public:
  explicit TWindowFocus(QWidget* window) : QObject(window) {}

  QPointer<QWidget> Active;    // the active control
  QPointer<QWidget> Exiting;   // the control whose exit runs
  bool InHandler = false;      // an exit or an enter runs
  bool ReturnPending = false;  // a refused exit's return of the focus is queued
};

TWindowFocus* FindWindowFocus(QWidget* window) {
  if (!window) return nullptr;
  for (QObject* child : window->children()) {
    if (auto* state = dynamic_cast<TWindowFocus*>(child)) return state;
  }
  return nullptr;
}

TWindowFocus& WindowFocus(QWidget* window) {
  TWindowFocus* state = FindWindowFocus(window);
  return state ? *state : *new TWindowFocus(window);  // owned by the window
}

bool Contains(const QWidget* outer, const QWidget* inner) {
  return outer && inner && (outer == inner || outer->isAncestorOf(inner));
}

IExitControl* AsControl(QWidget* widget) {
  return dynamic_cast<IExitControl*>(widget);
}

// Runs the active control's exit; true when it accepted (the control is then no longer active).
// The exit may destroy anything, the window and this bookkeeping included.
bool RunExit(TWindowFocus& state) {
  QPointer<QWidget> control = state.Active;
  if (!control) return true;
  QPointer<TWindowFocus> guard(&state);
  state.InHandler = true;
  state.Exiting = control;
  const bool accepted = GuardedCall([&] { AsControl(control)->CMExit(); });
  if (!guard) return true;
  state.Exiting = nullptr;
  state.InHandler = false;
  if (accepted || !control) state.Active = nullptr;
  return accepted || !control;
}

void Enter(TWindowFocus& state, QWidget* control) {
  QPointer<TWindowFocus> guard(&state);
  state.Active = control;
  state.InHandler = true;
  GuardedCall([&] { AsControl(control)->CMEnter(); });
  if (guard) state.InHandler = false;
}

// Case 1: asks the exit before the focus moves from the active control to `target`.
bool AskExit(QWidget* focus, QWidget* target) {
  if (!focus || !target || focus->window() != target->window()) return true;
  TWindowFocus* state = FindWindowFocus(focus->window());
  if (!state || !state->Active || state->InHandler || state->ReturnPending) return true;
  if (!Contains(state->Active, focus) || Contains(state->Active, target)) return true;
  return RunExit(*state);
}

// The next widget of the tab chain after (before) `from` that can take the focus by Tab.
QWidget* NextTabTarget(QWidget* from, bool forward) {
  QWidget* window = from->window();
  QWidget* w = from;
  // The chain is a ring through the window's widgets; the bound only guards against a broken one.
  for (qsizetype steps = window->findChildren<QWidget*>().size() + 1; steps > 0; --steps) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == from) return nullptr;
    if (w->window() != window || w->focusProxy()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() &&
        w->isVisibleTo(window))
      return w;
  }
  return nullptr;
}

// The widget that a press on `receiver` gives the focus to, or null.
QWidget* ClickFocusTarget(QWidget* receiver) {
  for (QWidget* w = receiver; w; w = w->parentWidget()) {
    if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
      while (w->focusProxy()) w = w->focusProxy();
      return w;
    }
    if (w->isWindow()) break;
  }
  return nullptr;
}

void ReturnFocus(QPointer<QWidget> window, QPointer<QWidget> control) {
  TWindowFocus* state = FindWindowFocus(window);
  if (!state) return;
  state->ReturnPending = false;
  if (control && state->Active == control && control->isEnabled() && control->isVisible()) {
    control->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The control went away or cannot take the focus: whoever has it now is entered.
  state->Active = nullptr;
  QWidget* now = QApplication::focusWidget();
  if (now && now->window() == window) {
    if (QWidget* entered = ExitControlOf(now)) Enter(*state, entered);
  }
}

void FocusChanged(QWidget* /*old*/, QWidget* now) {
  if (!now) return;  // window deactivated or focus cleared: no exit
  QWidget* window = now->window();
  const QPointer<QWidget> control = ExitControlOf(now);
  TWindowFocus* found = FindWindowFocus(window);
  if (!found && !control) return;  // no control of this window was ever entered
  const QPointer<TWindowFocus> state = found ? found : &WindowFocus(window);
  if (state->InHandler || state->ReturnPending) return;
  if (state->Active) {
    if (state->Active == control) return;  // back to the active control (or still inside it)
    const bool accepted = RunExit(*state);
    if (!state) return;  // the exit took the window away
    if (!accepted) {
      // Refused after the fact: give the focus back once, queued.
      state->ReturnPending = true;
      QueueCall(state,
                [window = QPointer<QWidget>(window), active = QPointer<QWidget>(state->Active)] {
                  ReturnFocus(window, active);
                });
      return;
    }
  }
  if (control) Enter(*state, control);
}

}  // namespace

QWidget* ExitControlOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (AsControl(w)) return w;
    if (w->isWindow()) break;
  }
  return nullptr;
}

QWidget* ActiveControl(QWidget* window) {
  TWindowFocus* state = FindWindowFocus(window);
  return state ? state->Active.data() : nullptr;
}

bool ExitRunning(const QWidget* control) {
  if (!control) return false;
  TWindowFocus* state = FindWindowFocus(const_cast<QWidget*>(control)->window());
  return state && state->Exiting == control;
}

bool MoveFocusOn(QWidget* from, bool forward) {
  if (!from) return false;
  QWidget* target = NextTabTarget(from, forward);
  if (!target) return false;
  if (!AskExit(from, target)) return false;
  target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool FocusExitsBeforeEvent(QObject* receiver, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
      if (!tab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
      QWidget* focus = QApplication::focusWidget();
      if (!focus || receiver != focus) return false;
      QWidget* active = ActiveControl(focus->window());
      if (!active || !Contains(active, focus) || AsControl(active)->WantsTab()) return false;
      QWidget* target = NextTabTarget(focus, key->key() == Qt::Key_Tab);
      if (!target || Contains(active, target)) return false;
      MoveFocusOn(focus, key->key() == Qt::Key_Tab);
      return true;  // moved or refused: either way the key is spent
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      if (!receiver->isWidgetType()) return false;
      QWidget* target = ClickFocusTarget(static_cast<QWidget*>(receiver));
      QWidget* focus = QApplication::focusWidget();
      if (!target || !focus || target == focus) return false;
      return !AskExit(focus, target);
    }
    default:
      return false;
  }
}

void InstallFocusExits() {
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget* old, QWidget* now) {
    GuardedCall([&] { FocusChanged(old, now); });
  });
}
