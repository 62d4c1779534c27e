// Private window messages: WM_APP + n, posted (never sent) to a form as a Qt event that carries
// the number with its wParam and lParam. Posted events to one receiver are delivered in posting
// order by the event loop, so a message's handler runs only after the handler that posted it
// has returned, and several posts from one handler arrive in the order they were made. A
// message posted to a receiver that is destroyed before delivery is dropped.
//
// A receiving form (TForm, Form.h) routes the event to its Dispatch, the message table: each
// level handles the numbers it knows and passes the rest to its base's Dispatch, down to
// DefaultHandler.
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

inline constexpr uint32_t WM_APP = 0x8000;

// The application's private messages (sent by the detail forms and the main window to the
// main window).
inline constexpr uint32_t WM_SB_STARTUP_COMPLETE = WM_APP + 0x01;
inline constexpr uint32_t WM_SB_EDITING = WM_APP + 0x02;
inline constexpr uint32_t WM_SB_PLANT_NEW = WM_APP + 0x0B;
inline constexpr uint32_t WM_SB_PLANT_UPDATED = WM_APP + 0x0C;
inline constexpr uint32_t WM_SB_PLANT_CANCELLED = WM_APP + 0x0D;
inline constexpr uint32_t WM_SB_PLANT_DELETED = WM_APP + 0x0E;
inline constexpr uint32_t WM_SB_VARIETY_NEW = WM_APP + 0x15;
inline constexpr uint32_t WM_SB_VARIETY_UPDATED = WM_APP + 0x16;
inline constexpr uint32_t WM_SB_VARIETY_CANCELLED = WM_APP + 0x17;
inline constexpr uint32_t WM_SB_VARIETY_DELETED = WM_APP + 0x18;
inline constexpr uint32_t WM_SB_ACTIVITY_NEW = WM_APP + 0x1F;
inline constexpr uint32_t WM_SB_ACTIVITY_UPDATED = WM_APP + 0x20;
inline constexpr uint32_t WM_SB_ACTIVITY_CANCELLED = WM_APP + 0x21;
inline constexpr uint32_t WM_SB_ACTIVITY_DELETED = WM_APP + 0x22;
inline constexpr uint32_t WM_SB_SHOW_ACTIVITY = WM_APP + 0x29;

struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

class TPrivateMessageEvent : public QEvent {
 public:
  explicit TPrivateMessageEvent(const TMessage& message);
  // The event type, registered with Qt once.
  static QEvent::Type EventType();
  TMessage& Message() { return FMessage; }

 private:
  TMessage FMessage;
};

// Posts the message to the receiver's event queue; false (nothing posted) for no receiver.
bool PostMessage(QObject* receiver, uint32_t msg, intptr_t wParam, intptr_t lParam);
