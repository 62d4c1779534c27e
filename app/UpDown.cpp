/*
 * Implements the up-down. Arrow clicks, Up and Down keys caught on the associate by the event
 * filter, and the same keys pressed on the up-down itself all go through Step, which passes the
 * new figure to SetPosition. SetPosition emits ChangingEx before it stores the value, and
 * ShowPosition then writes the position into the associate. Every use of the associate first
 * checks the guard pointer, which reads null once the edit is gone.
 */
#include "app/UpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <algorithm>
#include <string>

#include "app/Application.h"
#include "controls/CustomEdit.h"
#include "platform/Convert.h"

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), FUp(new QToolButton(this)), FDown(new QToolButton(this)) {
  setFocusPolicy(Qt::NoFocus);
  for (QToolButton* button : {FUp, FDown}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRaise(false);
  }
  FUp->setArrowType(Qt::UpArrow);
  FDown->setArrowType(Qt::DownArrow);
  FUp->setObjectName("Up");
  FDown->setObjectName("Down");
  connect(FUp, &QToolButton::clicked, this, [this] { RunGuarded([this] { Step(+1); }); });
  connect(FDown, &QToolButton::clicked, this, [this] { RunGuarded([this] { Step(-1); }); });
  // The height is only a starting size: resizeEvent shares whatever height the up-down gets
  // between the two arrows.
  resize(kWidth, 21);
}

void TUpDown::SetLimits(int min, int max) {
  FMin = min;
  FMax = max;
  // std::clamp requires min <= max, so limits given the wrong way round are not allowed.
  FPosition = std::clamp(FPosition, FMin, FMax);
  ShowPosition();
}

void TUpDown::SetPosition(int value) {
  const int clamped = std::clamp(value, FMin, FMax);
  // Emitting before the assignment lets handlers still read the old value through Position(); an
  // unchanged value emits nothing.
  if (clamped != FPosition) {
    emit ChangingEx(clamped);
    FPosition = clamped;
  }
  ShowPosition();
}

TCustomEdit* TUpDown::Associate() const {
  // The raw pointer is handed out only while the guard is non-null, so a destroyed edit is never
  // returned.
  return FAssociateWidget != nullptr ? FAssociate : nullptr;
}

void TUpDown::SetAssociate(TCustomEdit* edit) {
  if (Associate() != nullptr) FAssociate->removeEventFilter(this);
  FAssociate = edit;
  FAssociateWidget = edit;
  if (edit == nullptr) return;
  edit->installEventFilter(this);
  const QRect box = edit->geometry();
  // The edit gives up kWidth of its width, e.g. 60 becomes 44, and the up-down is placed at x + 44
  // with width 16; max keeps an edit narrower than 16 at width 0.
  edit->resize(std::max(0, box.width() - kWidth), box.height());
  setGeometry(box.x() + edit->width(), box.y(), kWidth, box.height());
  FollowAssociate();
  ShowPosition();
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched != nullptr && watched == FAssociateWidget.data()) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Up || key == Qt::Key_Down) {
        RunGuarded([this, key] { Step(key == Qt::Key_Up ? +1 : -1); });
        // Returning true consumes the key, so the edit never sees it.
        return true;
      }
    } else if (event->type() == QEvent::EnabledChange) {
      FollowAssociate();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TUpDown::resizeEvent(QResizeEvent* event) {
  // With a height of 21, the up arrow gets 10 pixels and the down arrow 11.
  const int half = height() / 2;
  FUp->setGeometry(0, 0, width(), half);
  FDown->setGeometry(0, half, width(), height() - half);
  QWidget::resizeEvent(event);
}

void TUpDown::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    const int delta = event->key() == Qt::Key_Up ? +1 : -1;
    RunGuarded([this, delta] { Step(delta); });
    return;
  }
  QWidget::keyPressEvent(event);
}

void TUpDown::Step(int delta) {
  int from = FPosition;
  if (Associate() != nullptr) {
    int32_t shown = 0;
    // When the edit shows "7" while the position is still 5, the step starts from 7 and Up gives
    // 8; text that is not an integer leaves the step starting from the position.
    if (TryStrToInt(FAssociate->GetWindowText(), shown)) from = shown;
  }
  // No overflow at the ends of int: the limits clamp anyway.
  const long long next = static_cast<long long>(from) + delta;
  SetPosition(static_cast<int>(std::clamp<long long>(next, FMin, FMax)));
}

void TUpDown::ShowPosition() {
  if (Associate() == nullptr) return;
  const std::string text = std::to_string(FPosition);
  // Writing only when the text differs avoids firing the edit's change event for a figure it
  // already shows.
  if (FAssociate->GetWindowText() != text) FAssociate->SetWindowText(text);
}

void TUpDown::FollowAssociate() {
  if (Associate() != nullptr) setEnabled(FAssociate->isEnabled());
}

int EditInteger(const std::string& text) {
  // Any text that is not an integer gives -1, the same as a typed "-1".
  return StrToIntDef(text, -1);
}
