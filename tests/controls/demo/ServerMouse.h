// The mouse of the X-server run: when set (tests/controls/demo/XServerMain.cpp sets it), the
// demo form's tests move and click the pointer through the server's XTEST extension, so that the
// server itself delivers the events: the drop-down list's pointer grab, a click outside it and
// the window under the pointer are the server's. Each call returns once the program has
// received the event (a bounded wait on that condition); a call whose event never arrives fails
// the running test. Unset (offscreen), the tests send Qt Test's events instead.
#pragma once

#include <Qt>
#include <QPoint>

class IServerMouse {
 public:
  virtual ~IServerMouse() = default;
  virtual void Move(QPoint global) = 0;
  virtual void Press() = 0;
  virtual void Release() = 0;
  void Click(QPoint global) {
    Move(global);
    Press();
    Release();
  }
};

inline IServerMouse* GServerMouse = nullptr;

// The keyboard of the X-server run, likewise: each key is pressed and released through the
// server (XTEST), and each call returns once the program has received both (or the window that
// took the press has gone, as a dialog's does on Enter). Unset, the tests send Qt Test's keys.
class IServerKeyboard {
 public:
  virtual ~IServerKeyboard() = default;
  // A key of the scenarios with no character (Tab, Return, Escape, End, the arrows, paging).
  virtual void Key(Qt::Key key) = 0;
  // A printable ASCII character, with Shift where the server's keyboard has it shifted.
  virtual void Char(char c) = 0;
  void Type(const char* text) {
    for (; *text; ++text) Char(*text);
  }
};

inline IServerKeyboard* GServerKeyboard = nullptr;
