#include "app/Form.h"

#include "app/QtText.h"

TForm::TForm(QWidget* parent) : QWidget(parent) {}

std::string TForm::Caption() const { return FromQString(windowTitle()); }

void TForm::SetCaption(const std::string& caption) { setWindowTitle(ToQString(caption)); }

void TForm::Dispatch(TMessage& message) { DefaultHandler(message); }

void TForm::DefaultHandler(TMessage& /*message*/) {}

bool TForm::event(QEvent* event) {
  if (event->type() == TPrivateMessageEvent::EventType()) {
    Dispatch(static_cast<TPrivateMessageEvent*>(event)->Message());
    return true;
  }
  return QWidget::event(event);
}
