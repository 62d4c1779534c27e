/*
 * Gives each detail form its borderless money-green look and keeps it covering its parent.
 * FollowParent watches the current parent's resize events, and event() runs it again on every
 * parent change. The default operations only beep, and SetEditing reports the first change of an
 * editing stretch to the main form.
 */
#include "app/SBBaseForm.h"

#include <QColor>
#include <QEvent>
#include <QPalette>

#include "app/Application.h"
#include "app/Messages.h"
#include "app/Services.h"

TSBBaseFrm::TSBBaseFrm(QWidget* parent) : TForm(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  SetCaption("Base Form");
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(kMoneyGreenRed, kMoneyGreenGreen, kMoneyGreenBlue));
  setPalette(colours);
  setAutoFillBackground(true);
  FollowParent();
}

void TSBBaseFrm::Load(int /*id*/, int /*parentId*/) {}

void TSBBaseFrm::New() {
  Load(-1, -1);
}

void TSBBaseFrm::Delete() {
  Services().Beep();
}

void TSBBaseFrm::Save() {
  Services().Beep();
}

void TSBBaseFrm::Cancel() {
  Services().Beep();
}

void TSBBaseFrm::SetEditing(QObject* /*sender*/) {
  if (Loading || Editing) return;
  Editing = true;
  PostMessageToMainForm(WM_SB_EDITING, 0, 0);
}

bool TSBBaseFrm::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) FollowParent();
  return TForm::event(event);
}

bool TSBBaseFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FFollowed && event->type() == QEvent::Resize) setGeometry(FFollowed->rect());
  return TForm::eventFilter(watched, event);
}

void TSBBaseFrm::FollowParent() {
  // The filter leaves the old parent first, or that parent's resizes would keep moving this form
  // after a reparent; FFollowed is a QPointer, so a destroyed parent reads as null here.
  if (FFollowed != nullptr) FFollowed->removeEventFilter(this);
  FFollowed = parentWidget();
  if (FFollowed != nullptr) {
    FFollowed->installEventFilter(this);
    setGeometry(FFollowed->rect());
  }
}
