// The controls' events: the class library's method pointers, in one form for the whole library.
//
// An event is a TEvent<Args...>: empty until a handler is assigned, and whether one is assigned
// is observable (Assigned), because some controls act differently when nobody listens (a combo
// rejects a new item when it has no OnNewItem handler). A var argument of the class library's
// events is a reference argument here (`int& StartPos`): the handler may change it and the control
// reads the changed value after the call. Calling an event that has no handler does nothing, so a
// control that must know whether anybody answered asks Assigned first.
//
// Senders are the controls themselves, as TObject (a QObject). Texts are 8-bit Windows-1252
// strings (std::string), converted to and from Qt's UTF-16 only at the widget's edge
// (controls/WidgetText.h).
//
// A handler may raise: the control that fires the event lets the exception travel to its event
// guard (controls/Guard.h), which hands it to the application's exception handler.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

class QObject;
using TObject = QObject;

template <class... Args>
class TEvent {
 public:
  using THandler = std::function<void(Args...)>;

  TEvent() = default;
  TEvent(THandler handler) : FHandler(std::move(handler)) {}  // NOLINT: assignable like a property
  TEvent& operator=(THandler handler) {
    FHandler = std::move(handler);
    return *this;
  }
  TEvent& operator=(std::nullptr_t) {
    FHandler = nullptr;
    return *this;
  }

  bool Assigned() const { return static_cast<bool>(FHandler); }
  // Runs the handler, when there is one, with the arguments as given (references stay references).
  void operator()(Args... args) const {
    if (FHandler) FHandler(std::forward<Args>(args)...);
  }

 private:
  THandler FHandler;
};

// The shift state of a key or mouse event (a set of the class library's ssShift, ssAlt, ...).
using TShiftState = uint8_t;
constexpr TShiftState ssShift = 0x01;
constexpr TShiftState ssAlt = 0x02;
constexpr TShiftState ssCtrl = 0x04;
constexpr TShiftState ssLeft = 0x08;
constexpr TShiftState ssRight = 0x10;
constexpr TShiftState ssMiddle = 0x20;
constexpr TShiftState ssDouble = 0x40;

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
using enum TMouseButton;

using TNotifyEvent = TEvent<TObject*>;
// Key: a virtual-key code (controls/Controls.h); setting it to 0 consumes the key.
using TKeyEvent = TEvent<TObject*, uint16_t& /*Key*/, TShiftState>;
// Key: the typed character in Windows-1252; setting it to 0 consumes it, another character
// is typed instead.
using TKeyPressEvent = TEvent<TObject*, char& /*Key*/>;
using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int /*X*/, int /*Y*/>;
using TMouseMoveEvent = TEvent<TObject*, TShiftState, int /*X*/, int /*Y*/>;
