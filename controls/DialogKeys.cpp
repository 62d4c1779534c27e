/*
 * Routes dialog keys to a window's buttons. The cancel button is held as a QPointer in a dynamic
 * property of the window. The default button is found by scanning the window's push buttons.
 * DialogKey maps Enter and Esc onto these buttons, or Esc onto rejecting a dialog, and Tab onto
 * moving the focus.
 */
#include "controls/DialogKeys.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include "controls/Controls.h"
#include "controls/FocusExit.h"

namespace {

constexpr const char* kCancelButtonProperty = "sowbrookCancelButton";

bool Usable(const QPushButton* button) {
  return button && button->isEnabled() && button->isVisible();
}

}  // namespace

void SetCancelButton(QWidget* window, QPushButton* button) {
  if (!window) return;
  // The QPointer turns null when the button is destroyed, so CancelButton then returns null rather
  // than a dangling pointer.
  window->setProperty(kCancelButtonProperty, QVariant::fromValue(QPointer<QObject>(button)));
}

QPushButton* CancelButton(QWidget* window) {
  if (!window) return nullptr;
  const QVariant value = window->property(kCancelButtonProperty);
  if (!value.isValid()) return nullptr;
  return qobject_cast<QPushButton*>(value.value<QPointer<QObject>>().data());
}

QPushButton* DefaultButton(QWidget* window) {
  if (!window) return nullptr;
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    // findChildren also reaches buttons inside nested windows, so only buttons whose own window is
    // this one count.
    if (button->window() == window && button->isDefault() && Usable(button)) return button;
  }
  return nullptr;
}

bool DialogKey(QWidget* control, uint16_t key, bool backward) {
  if (!control) return false;
  QWidget* window = control->window();
  switch (key) {
    case VK_RETURN:
      if (QPushButton* button = DefaultButton(window)) {
        button->click();
        return true;
      }
      return false;
    case VK_ESCAPE:
      // An unusable or absent cancel button falls through to rejecting a QDialog instead of
      // consuming Esc.
      if (QPushButton* button = CancelButton(window); Usable(button)) {
        button->click();
        return true;
      }
      if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->reject();
        return true;
      }
      return false;
    case VK_TAB:
      // MoveFocusOn takes a forward flag, hence the negation of backward.
      return MoveFocusOn(control, !backward);
    default:
      return false;
  }
}
