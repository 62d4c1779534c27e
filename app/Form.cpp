/*
 * Gives TForm its caption through the window title and delivers posted private messages to
 * Dispatch.
 */
#include "app/Form.h"

#include "app/Application.h"
#include "app/QtText.h"

TForm::TForm(QWidget* parent) : QWidget(parent) {}

std::string TForm::Caption() const {
  return FromQString(windowTitle());
}

void TForm::SetCaption(const std::string& caption) {
  setWindowTitle(ToQString(caption));
}

void TForm::Dispatch(TMessage& message) {
  DefaultHandler(message);
}

void TForm::DefaultHandler(TMessage& /*message*/) {}

bool TForm::event(QEvent* event) {
  if (event->type() == TPrivateMessageEvent::EventType()) {
    TMessage& message = static_cast<TPrivateMessageEvent*>(event)->Message();
    // The event counts as handled even when the handler threw; RunGuarded has shown the error.
    RunGuarded([this, &message] { Dispatch(message); });
    return true;
  }
  return QWidget::event(event);
}
