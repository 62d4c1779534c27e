/*
 * Binds the edit's 8-bit text, selection and entry behaviour to QLineEdit. The widget's
 * textChanged signal drives Change under the event guard. On each FocusIn, WndProc records whether
 * the mouse gave the focus, and DoEnter skips AutoSelect's select-all when it did.
 */
#include "controls/CustomEdit.h"

#include <QFocusEvent>
#include <algorithm>

#include "controls/Guard.h"
#include "controls/WidgetText.h"

TCustomEdit::TCustomEdit(QWidget* parent) : TWinControl<QLineEdit>(parent) {
  QObject::connect(this, &QLineEdit::textChanged, this,
                   [this] { GuardedCall([this] { Change(); }); });
}

std::string TCustomEdit::GetWindowText() const {
  return QStringToAnsi(text());
}

void TCustomEdit::SetWindowText(std::string_view text) {
  const QString wide = AnsiToQString(text);
  // Comparing first keeps an unchanged text from emitting textChanged, and so running Change, and
  // from clearing Modified.
  if (wide != this->text()) setText(wide);
}

int TCustomEdit::SelStart() const {
  // Without a selection, selectionStart is -1, so the caret position serves as the start.
  return hasSelectedText() ? static_cast<int>(selectionStart())
                           : static_cast<int>(cursorPosition());
}

int TCustomEdit::SelLength() const {
  return static_cast<int>(selectionLength());
}

void TCustomEdit::SetSelStart(int value) {
  deselect();
  // For example, 10 on a 4-character text puts the caret at 4, and -3 puts it at 0.
  setCursorPosition(std::clamp(value, 0, static_cast<int>(text().size())));
}

void TCustomEdit::SetSelLength(int value) {
  setSelection(SelStart(), value);
}

void TCustomEdit::DoEnter() {
  if (FAutoSelect && !FFocusedByMouse) selectAll();
  TWinControl::DoEnter();
}

bool TCustomEdit::WndProc(QEvent* event) {
  if (event->type() == QEvent::FocusIn)
    FFocusedByMouse = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
  return TWinControl::WndProc(event);
}
