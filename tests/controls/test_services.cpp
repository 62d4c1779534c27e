// The services: beeps by kind, window timers (by hand and on Qt), screen metrics and the
// exception handler's message box.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "controls/Application.h"
#include "controls/Services.h"
#include "tests/controls/TestControls.h"
#include "tests/support/ControlsFixture.h"

namespace {

using Services = ControlsTest;

// Installs the Qt implementation of one service for the scope, keeping the recorders of the rest.
class TQtService {
 public:
  explicit TQtService(TServices services) : FPrevious(SetServices(services)) {}
  ~TQtService() { SetServices(FPrevious); }

 private:
  TServices FPrevious;
};

TEST_F(Services, BeepKindsAreToldApartFromRealKeys) {
  QWidget window;
  auto* edit = new TTestEdit(&window);
  // Digits pass, letters beep the simple beep, anything else the default sound and kind 1.
  edit->OnKeyPress = [](TObject*, char& key) {
    if (key >= '0' && key <= '9') return;
    MessageBeep(key >= 'a' && key <= 'z' ? 0xFFFF : key == '!' ? 1 : 0);
    key = 0;
  };
  ShowActive(window);
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("1a!2?"));
  EXPECT_EQ(edit->text(), QStringLiteral("12"));
  EXPECT_EQ(Beeps.Kinds, (std::vector<uint32_t>{0xFFFF, 1, 0}));

  TQtService qt({nullptr, &Timers, &Screen, &Errors});
  MessageBeep(0);  // QApplication::beep: nothing to see offscreen, but it must not fail
  EXPECT_EQ(Beeps.Kinds.size(), 3u);
}

TEST_F(Services, ManualTimersFireByIntervalAndStopWhenKilledOrDestroyed) {
  struct TCase {
    const char* Name;
    uint32_t Interval;
    uint32_t Advance;
    size_t Ticks;
  };
  const TCase cases[] = {
      {"zero runs at the shortest interval, 10 ms", 0, 9, 0},
      {"zero, at 10 ms", 0, 10, 1},
      {"below the shortest", 3, 30, 3},
      {"180 ms held button", 180, 540, 3},
      {"not yet due", 250, 249, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestEdit edit;
    edit.SetTimer(1, c.Interval);
    EXPECT_EQ(Timers.TimerInterval(&edit, 1), EffectiveTimerInterval(c.Interval));
    Timers.Advance(c.Advance);
    EXPECT_EQ(edit.Ticks.size(), c.Ticks);
  }
  EXPECT_EQ(Timers.RunningCount(), 0u) << "a destroyed control kills its timers";

  // Killed from its own tick: no further tick. Restarted: the new interval counts from now.
  TTestEdit edit;
  edit.OnTick = [&](uint32_t id) {
    if (id == 1) edit.KillTimer(1);
  };
  edit.SetTimer(1, 10);
  edit.SetTimer(2, 25);
  Timers.Advance(100);
  EXPECT_EQ(edit.Ticks, (std::vector<uint32_t>{1, 2, 2, 2, 2}));
  edit.SetTimer(2, 40);
  EXPECT_EQ(Timers.TimerInterval(&edit, 2), 40);
  EXPECT_EQ(Timers.TimerInterval(&edit, 1), -1);
  edit.Ticks.clear();
  Timers.Advance(39);
  EXPECT_TRUE(edit.Ticks.empty());
  Timers.Advance(1);
  EXPECT_EQ(edit.Ticks, std::vector<uint32_t>{2});

  // A control destroyed from inside its own tick: the other control's timer goes on.
  auto doomed = std::make_unique<TTestEdit>();
  TTestEdit survivor;
  doomed->OnTick = [&](uint32_t) { doomed.reset(); };
  doomed->SetTimer(3, 10);
  survivor.SetTimer(3, 10);
  Timers.Advance(30);
  EXPECT_EQ(doomed, nullptr);
  EXPECT_EQ(survivor.Ticks.size(), 3u);

  // An exception from a tick goes to the handler; the timer keeps running.
  survivor.OnTick = [](uint32_t) { throw Exception("Tick failed"); };
  Timers.Advance(20);
  EXPECT_EQ(Errors.Messages, (std::vector<std::string>{"Tick failed", "Tick failed"}));
}

TEST_F(Services, QtTimersRunAtTheShortestIntervalAndDieWithTheirControl) {
  TQtService qt({&Beeps, nullptr, &Screen, &Errors});
  TTestEdit edit;
  edit.SetTimer(1, 0);
  EXPECT_EQ(TimerService().TimerInterval(&edit, 1), 10) << "never a zero timer";
  edit.OnTick = [&](uint32_t) {
    edit.KillTimer(1);  // killed from inside its own tick
    throw Exception("Tick failed");
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.Ticks.empty(); }, 2000));
  EXPECT_EQ(TimerService().TimerInterval(&edit, 1), -1);
  EXPECT_EQ(Errors.Messages, std::vector<std::string>{"Tick failed"});

  // A control destroyed while its timer runs: nothing fires on it afterwards (ASan would see it).
  auto doomed = std::make_unique<TTestEdit>();
  doomed->SetTimer(5, 10);
  doomed.reset();
  TTestEdit witness;
  witness.SetTimer(1, 30);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !witness.Ticks.empty(); }, 2000));
  witness.KillTimer(1);
  EXPECT_EQ(Errors.Messages.size(), 1u);
}

TEST_F(Services, ScreenMetrics) {
  struct TCase {
    int Index;
    int Fixed;
  };
  const TCase cases[] = {{SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768}, {SM_CXVSCROLL, 16},
                         {SM_CYHSCROLL, 16},  {SM_CXBORDER, 1},   {SM_CYBORDER, 1},
                         {SM_CXEDGE, 2},      {SM_CYEDGE, 2},     {999, 0}};
  const int scrollBar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    EXPECT_EQ(GetSystemMetrics(c.Index), c.Fixed);
    TQtService qt({&Beeps, &Timers, nullptr, &Errors});
    const bool scroll = c.Index == SM_CXVSCROLL || c.Index == SM_CYHSCROLL;
    EXPECT_EQ(GetSystemMetrics(c.Index), scroll ? scrollBar : c.Fixed) << "the Qt screen and style";
  }
  Screen.Set(SM_CYSCREEN, 600);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
}

TEST_F(Services, QtExceptionHandlerShowsAMessageBox) {
  TQtService qt({&Beeps, &Timers, &Screen, nullptr});
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = static_cast<int>(box->standardButtons());
    box->accept();
  });
  GuardedCall([] { throw Exception("Data file is read-only"); });
  EXPECT_EQ(title, QStringLiteral("Sowbrook"));
  EXPECT_EQ(text, QStringLiteral("Data file is read-only"));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, static_cast<int>(QMessageBox::Ok));
}

}  // namespace
