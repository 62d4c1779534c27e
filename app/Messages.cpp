/*
 * Wraps a private message in a Qt event of one registered type and queues it on the receiver. Qt's
 * post queue takes ownership of the heap event and deletes it after delivery.
 */
#include "app/Messages.h"

#include <QCoreApplication>
#include <QObject>

TPrivateMessageEvent::TPrivateMessageEvent(const TMessage& message)
    : QEvent(EventType()), FMessage(message) {}

QEvent::Type TPrivateMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool PostMessage(QObject* receiver, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (receiver == nullptr) return false;
  QCoreApplication::postEvent(receiver, new TPrivateMessageEvent({msg, wParam, lParam, 0}));
  return true;
}
