// The form's dialog keys (the class library's CM_DIALOGKEY): a control that keeps Enter and Esc to
// itself hands them to its window when it has no use for them.
//
//   - Enter presses the window's default button: the first QPushButton of the window (in the order
//     of its children) whose isDefault() is set and which is enabled and visible.
//   - Esc presses the window's cancel button, named with SetCancelButton; without one, a QDialog
//     window is rejected.
//   - Tab and Backtab move the focus on (controls/FocusExit.h: MoveFocusOn, which asks the exit).
//
// "Presses" is QAbstractButton::click: clicked() is emitted before DialogKey returns. Everything
// runs on the user-interface thread.
#pragma once

#include <cstdint>

class QPushButton;
class QWidget;

// Makes `button` the cancel button of its window (null: the window has none). The window does not
// own the link: a destroyed button simply stops being the cancel button.
void SetCancelButton(QWidget* window, QPushButton* button);
QPushButton* CancelButton(QWidget* window);
QPushButton* DefaultButton(QWidget* window);

// Hands `key` (VK_RETURN, VK_ESCAPE, VK_TAB; `backward` for Backtab) from `control` to its window.
// Returns true when the window used it.
bool DialogKey(QWidget* control, uint16_t key, bool backward = false);
