// Small controls for the harness's tests: an edit and a paint box on TWinControl, with counters
// and switchable answers.
#pragma once

#include <QLineEdit>
#include <QPainter>
#include <functional>
#include <vector>

#include "controls/Controls.h"
#include "controls/Graphics.h"
#include "platform/SysUtils.h"

// How a TTestEdit's exit answers.
enum class TExitAnswer { Accept, Regain, Raise };

inline constexpr const char* kInvalidValueText = "Value is not valid";

class TTestEdit : public TWinControl<QLineEdit> {
 public:
  explicit TTestEdit(QWidget* parent = nullptr) : TWinControl<QLineEdit>(parent) {
    OnEnter = [this](TObject*) { ++Enters; };
    OnExit = [this](TObject*) { ++OnExits; };
  }

  TExitAnswer ExitAnswer = TExitAnswer::Accept;
  int Exits = 0;    // exits run (accepted or not)
  int OnExits = 0;  // OnExit fired
  int Enters = 0;   // OnEnter fired
  std::vector<uint32_t> Ticks;
  std::function<void(uint32_t)> OnTick;  // runs after a tick is recorded

  void ResetCounts() { Exits = OnExits = Enters = 0; }

  void CMExit() override {
    ++Exits;
    switch (ExitAnswer) {
      case TExitAnswer::Accept:
        TWinControl::CMExit();
        break;
      case TExitAnswer::Regain:
        RegainFocus();
        break;
      case TExitAnswer::Raise:
        throw Exception(kInvalidValueText);
    }
  }

  // Keeps the focus: the silent abort after asking for the focus back.
  void RegainFocus() {
    SetFocus();
    Abort();
  }

 protected:
  void WMTimer(uint32_t id) override {
    Ticks.push_back(id);
    if (OnTick) OnTick(id);
  }
};

// Paints through a handler, on the control's own palette.
class TPaintBox : public TWinControl<QWidget> {
 public:
  explicit TPaintBox(QWidget* parent = nullptr) : TWinControl<QWidget>(parent) {}
  std::function<void(QPainter&)> OnPaint;

 protected:
  bool WndProc(QEvent* event) override {
    if (event->type() == QEvent::Paint && OnPaint) {
      QPainter painter(this);
      OnPaint(painter);
      return true;
    }
    return TWinControl::WndProc(event);
  }
};
