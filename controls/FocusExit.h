// Leaving a control: the class library's cancellable exit, emulated on Qt, which cannot veto a
// focus change.
//
// A control is a widget that implements IExitControl (every TWinControl); its window keeps an
// active control: the control last entered there and not left since (the class library's
// ActiveControl). Entering runs the control's CMEnter (OnEnter); leaving runs its CMExit, the
// exit: whatever the control checks, then OnExit. The exit refuses by raising: EAbort silently
// (Abort(), usually after RegainFocus), any other exception through the application's exception
// handler (once). A refused exit keeps the control active.
//
// The ways the focus leaves the active control, in a window W:
//  1. Asked first: the exit runs before anything moves, and a refusal stops the change.
//     - Tab or Backtab (Shift+Tab) pressed while the focus is in the active control, unless the
//       control wants Tab itself (WantsTab): the focus goes to the next (previous) widget of W's
//       tab chain that can take it (TabFocus, enabled, visible). When there is none, or it lies
//       inside the active control, the key goes on to Qt and no exit runs.
//     - MoveFocusOn: the same move, for a control that handles Tab itself.
//     - A mouse press or double click in W on a widget that would take the focus by click (the
//       widget or its nearest ancestor with ClickFocus that is enabled, followed through its focus
//       proxy) when that widget lies outside the active control.
//     On a refusal the key or press is eaten: the other widget sees no focus-in, a pressed button
//     is not clicked, and the focus stays. On acceptance the control stops being active, the
//     focus moves, and the control that receives it (if any) is entered.
//  2. After the fact: any other move of the focus to another widget of W (the program's setFocus
//     elsewhere, a widget that takes the focus by itself). The exit runs once Qt has moved the
//     focus. On a refusal the focus is taken back once, queued: the widget that received it is not
//     entered meanwhile (no OnEnter), and giving the focus back runs no exit of its own. While a
//     return is pending, further moves in W are not exits and enter nothing (no second return is
//     queued). When the control can no longer take the focus by the time the return runs, it stops
//     being active and the control that has the focus then is entered.
//  3. No exit: the focus going to another window (a popup, a message box, a drop-down list,
//     another form) or nowhere (W deactivated, focus cleared). The control stays active and is not
//     entered again when the focus comes back to it. When the focus comes back to another control
//     of W instead (the program moved it while a message box was up), that is case 2: no change of
//     focus goes by without the exit that it needs.
//
// Focus changes caused by an exit or an enter while it runs (a message box shown by the exception
// handler, a setFocus from a handler) are not exits themselves. TWinControl::SetFocus called from
// the control's own exit does nothing: during an asked-first exit the focus is still there, and
// after the fact the refusal brings it back.
//
// All of it runs on the user-interface thread, through TControlApplication (controls/Application.h),
// which calls FocusExitsBeforeEvent for every event and installs the focus hook.
#pragma once

class QEvent;
class QObject;
class QWidget;

class IExitControl {
 public:
  virtual ~IExitControl() = default;
  // Entering: runs OnEnter. May raise (handed to the exception handler; the control stays entered).
  virtual void CMEnter() = 0;
  // Leaving: may raise to refuse (above).
  virtual void CMExit() = 0;
  // True when the control takes Tab and Backtab as its own keys.
  virtual bool WantsTab() const { return false; }
};

// The control that contains `widget` (itself or its nearest ancestor in the same window), or null.
QWidget* ExitControlOf(QWidget* widget);
// The active control of `window` (a top-level widget), or null.
QWidget* ActiveControl(QWidget* window);
// True while `control`'s exit runs.
bool ExitRunning(const QWidget* control);

// Moves the focus from `from` to the next (forward) or previous widget of its window's tab chain,
// asking the active control's exit first. Returns true when the focus moved.
bool MoveFocusOn(QWidget* from, bool forward);

// For TControlApplication::notify: asks the exit for a Tab key or a mouse press that would move the
// focus (case 1) and returns true when the event must be eaten.
bool FocusExitsBeforeEvent(QObject* receiver, QEvent* event);
// For TControlApplication's constructor: follows every change of the focus (cases 2 and 3, entering).
void InstallFocusExits();
