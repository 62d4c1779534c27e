/*
 * The Qt implementations of the services and the installed set they back up. Each accessor returns
 * the installed service, or the Qt one when that member is null. The free functions MessageBeep
 * and GetSystemMetrics go through those accessors. TQtWindowTimers maps each (target, id) to its
 * own QTimer. A nesting counter delays freeing a killed timer until no dispatch is running.
 */
#include "controls/Services.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "controls/Application.h"
#include "controls/Guard.h"
#include "controls/WidgetText.h"
#include "platform/SysUtils.h"

namespace {

class TQtBeep final : public IBeep {
 public:
  void MessageBeep(uint32_t) override { QApplication::beep(); }
};

// One QTimer per running (target, id). A timer killed while timers are being dispatched (from
// inside a WMTimer, its own or another's) is stopped at once and deleted once the outermost
// dispatch has returned, so that Qt never deletes the timer whose signal it is emitting.
class TQtWindowTimers final : public IWindowTimers {
 public:
  void SetTimer(ITimerTarget* target, uint32_t id, uint32_t interval) override {
    // operator[] makes an empty slot on first use; the QTimer is then created and connected once,
    // and later calls only restart it.
    auto& timer = FTimers[{target, id}];
    if (!timer) {
      timer = std::make_unique<QTimer>();
      QObject::connect(timer.get(), &QTimer::timeout, [this, target, id] { Dispatch(target, id); });
    }
    // start() on a running QTimer restarts it, giving the "setting a running id restarts it" rule.
    timer->start(static_cast<int>(EffectiveTimerInterval(interval)));
  }

  void KillTimer(ITimerTarget* target, uint32_t id) override {
    auto it = FTimers.find({target, id});
    if (it == FTimers.end()) return;
    // Retired before the erase, because the map entry holds the pointer being moved out.
    Retire(std::move(it->second));
    FTimers.erase(it);
  }

  void KillTimers(ITimerTarget* target) override {
    for (auto it = FTimers.begin(); it != FTimers.end();) {
      if (it->first.first == target) {
        Retire(std::move(it->second));
        // erase returns the next iterator, so the walk continues without touching the removed
        // entry.
        it = FTimers.erase(it);
      } else {
        ++it;
      }
    }
  }

  int64_t TimerInterval(const ITimerTarget* target, uint32_t id) const override {
    // The key holds a non-const pointer, so the lookup needs the cast; nothing is changed through
    // it.
    auto it = FTimers.find({const_cast<ITimerTarget*>(target), id});
    // interval() reports what start() was given, which is already the effective interval.
    return it == FTimers.end() ? -1 : it->second->interval();
  }

 private:
  void Dispatch(ITimerTarget* target, uint32_t id) {
    // The counter counts nested dispatches, since a WMTimer may run the event loop and another
    // timer may fire inside it.
    ++FDispatching;
    GuardedCall([&] { target->WMTimer(id); });
    // Only the outermost return frees retired timers, as the QTimer emitting timeout may be one of
    // them.
    if (--FDispatching == 0) FRetired.clear();
  }

  void Retire(std::unique_ptr<QTimer> timer) {
    // Stopped and disconnected, so a retired timer can never dispatch again; when no dispatch
    // runs, it is destroyed as `timer` leaves scope here.
    timer->stop();
    QObject::disconnect(timer.get(), nullptr, nullptr, nullptr);
    if (FDispatching > 0) FRetired.push_back(std::move(timer));
  }

  std::map<std::pair<ITimerTarget*, uint32_t>, std::unique_ptr<QTimer>> FTimers;
  std::vector<std::unique_ptr<QTimer>> FRetired;
  int FDispatching = 0;
};

class TQtScreenMetrics final : public IScreenMetrics {
 public:
  int GetSystemMetrics(int index) const override {
    switch (index) {
      case SM_CXSCREEN:
      case SM_CYSCREEN: {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen both sizes answer 0.
        if (!screen) return 0;
        return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
      }
      case SM_CXVSCROLL:
      case SM_CYHSCROLL:
        return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
      case SM_CXBORDER:
      case SM_CYBORDER:
        return 1;
      case SM_CXEDGE:
      case SM_CYEDGE:
        return 2;
      default:
        return 0;
    }
  }
};

class TQtExceptionHandler final : public IExceptionHandler {
 public:
  void HandleException(const Exception& error) noexcept override {
    // Any exception thrown while building or showing the box is swallowed, keeping the noexcept
    // promise.
    try {
      QMessageBox box(QMessageBox::Critical, AnsiToQString(ApplicationTitle()),
                      AnsiToQString(error.Message()), QMessageBox::Ok,
                      QApplication::activeWindow());
      box.exec();
    } catch (...) {
      // Showing failed (out of memory): there is nobody left to tell.
    }
  }
};

// Default objects that stand behind every null member of GServices.
TQtBeep GQtBeep;
TQtWindowTimers GQtTimers;
TQtScreenMetrics GQtScreen;
TQtExceptionHandler GQtExceptions;

TServices GServices;

}  // namespace

TServices SetServices(const TServices& services) {
  // Hands back the previous set so a caller can put it back afterwards.
  return std::exchange(GServices, services);
}

IBeep& BeepService() {
  return GServices.Beep ? *GServices.Beep : GQtBeep;
}
IWindowTimers& TimerService() {
  return GServices.Timers ? *GServices.Timers : GQtTimers;
}
IScreenMetrics& ScreenService() {
  return GServices.Screen ? *GServices.Screen : GQtScreen;
}
IExceptionHandler& ExceptionService() {
  return GServices.Exceptions ? *GServices.Exceptions : GQtExceptions;
}

void MessageBeep(uint32_t kind) {
  BeepService().MessageBeep(kind);
}
int GetSystemMetrics(int index) {
  return ScreenService().GetSystemMetrics(index);
}
