// No exception unwinds through Qt: thrown from a key, mouse, focus, timer or queued handler, it
// reaches the application's handler once (EAbort: not at all) and the program goes on.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "controls/Guard.h"
#include "controls/WidgetText.h"
#include "tests/controls/TestControls.h"
#include "tests/support/ControlsFixture.h"

namespace {

class EventGuard : public ControlsTest {
 public:
  void SetUp() override {
    ControlsTest::SetUp();
    FWindow = std::make_unique<QWidget>();
    FWindow->resize(300, 120);
    Edit = new TTestEdit(FWindow.get());
    Edit->setGeometry(10, 10, 150, 24);
    Other = new TTestEdit(FWindow.get());
    Other->setGeometry(10, 50, 150, 24);
    ShowActive(*FWindow);
    Edit->setFocus();
    QApplication::processEvents();
  }

  void TearDown() override {
    FWindow.reset();
    ControlsTest::TearDown();
  }

  std::unique_ptr<QWidget> FWindow;
  TTestEdit* Edit = nullptr;
  TTestEdit* Other = nullptr;
  std::function<void()> QueuedRaise;
  using ControlsTest::Errors;
};

// What a handler throws, and what the application's handler then shows (nothing for EAbort).
struct TThrow {
  const char* Name;
  std::function<void()> Raise;
  std::vector<std::string> Shown;
};

std::vector<TThrow> Throws() {
  return {
      {"Exception",
       [] { throw EConvertError("'x' is not a valid integer value"); },
       {"'x' is not a valid integer value"}},
      {"EAbort", [] { Abort(); }, {}},
      {"std::exception", [] { throw std::runtime_error("bad state"); }, {"bad state"}},
      {"anything else", [] { throw 42; }, {kUnknownExceptionText}},
  };
}

// Where the handler that throws sits, and how a test sets it off.
struct TSource {
  const char* Name;
  std::function<void(EventGuard&, const std::function<void()>&)>
      Arm;  // installs the throwing handler
  std::function<void(EventGuard&)> Fire;
};

std::vector<TSource> Sources(TManualTimers& timers) {
  return {
      {"key down",
       [](EventGuard& t, const std::function<void()>& raise) {
         t.Edit->OnKeyDown = [raise](TObject*, uint16_t& key, TShiftState) {
           if (key == VK_F1 + 4) raise();
         };
       },
       [](EventGuard& t) { QTest::keyClick(t.Edit, Qt::Key_F5); }},
      {"key press",
       [](EventGuard& t, const std::function<void()>& raise) {
         t.Edit->OnKeyPress = [raise](TObject*, char& key) {
           if (key == '#') raise();
         };
       },
       [](EventGuard& t) { QTest::keyClick(t.Edit, '#'); }},
      {"mouse",
       [](EventGuard& t, const std::function<void()>& raise) {
         t.Edit->OnMouseDown = [raise](TObject*, TMouseButton, TShiftState, int, int) { raise(); };
       },
       [](EventGuard& t) {
         QTest::mouseClick(t.Edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
       }},
      {"focus",
       [](EventGuard& t, const std::function<void()>& raise) {
         t.Other->OnEnter = [raise](TObject*) { raise(); };
       },
       [](EventGuard& t) {
         QTest::keyClick(t.Edit, Qt::Key_Tab);
         t.Edit->setFocus();
       }},
      {"timer",
       [](EventGuard& t, const std::function<void()>& raise) {
         t.Edit->OnTick = [raise](uint32_t) { raise(); };
         t.Edit->SetTimer(7, 100);
       },
       [&timers](EventGuard& t) {
         timers.Advance(100);
         t.Edit->KillTimer(7);
       }},
      {"queued", [](EventGuard&, const std::function<void()>&) {},
       [](EventGuard& t) {
         QueueCall(t.Edit, t.QueuedRaise);
         QApplication::processEvents();
       }},
  };
}

TEST_F(EventGuard, ExceptionFromAHandlerReachesTheHandlerOnceAndTheProgramGoesOn) {
  for (const TSource& source : Sources(Timers)) {
    for (const TThrow& thrown : Throws()) {
      SCOPED_TRACE(std::string(source.Name) + " / " + thrown.Name);
      Edit->setFocus();
      QApplication::processEvents();
      Edit->clear();
      Errors.Messages.clear();
      QueuedRaise = thrown.Raise;
      source.Arm(*this, thrown.Raise);

      source.Fire(*this);
      EXPECT_EQ(Errors.Messages, thrown.Shown);

      // Disarm, then show that the control still works.
      Edit->OnKeyDown = nullptr;
      Edit->OnKeyPress = nullptr;
      Edit->OnMouseDown = nullptr;
      Edit->OnTick = nullptr;
      Other->OnEnter = nullptr;
      Edit->setFocus();
      QApplication::processEvents();
      Edit->clear();
      QTest::keyClicks(Edit, QStringLiteral("ok"));
      EXPECT_EQ(QStringToAnsi(Edit->text()), "ok");
      EXPECT_EQ(Errors.Messages, thrown.Shown) << "nothing more was handled";
    }
  }
}

// The control's own guard catches what its handlers raise, before Qt's notify would see it.
TEST_F(EventGuard, TheControlsGuardCatchesWithoutTheBackstop) {
  Edit->OnKeyDown = [](TObject*, uint16_t&, TShiftState) { throw Exception("Key refused"); };
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QObject* asObject = Edit;
  bool handled = false;
  EXPECT_NO_THROW(handled = asObject->event(&press));
  EXPECT_TRUE(handled) << "an event whose handling raised counts as handled";
  EXPECT_EQ(Errors.Messages, std::vector<std::string>{"Key refused"});
  EXPECT_TRUE(Edit->text().isEmpty());
}

TEST_F(EventGuard, QueuedCallsRunInPostingOrderAndNotAfterTheirContextIsGone) {
  std::string order;
  auto context = std::make_unique<QObject>();
  QueueCall(Edit, [&] { order += "1"; });
  QueueCall(context.get(), [&] { order += "x"; });
  QCoreApplication::postEvent(Edit, new QEvent(QEvent::User));  // an ordinary posted event between
  QueueCall(Other, [&] { order += "2"; });
  context.reset();
  QApplication::processEvents();
  EXPECT_EQ(order, "12");
}

// A handler that a form connects to a Qt signal itself is not the library's: the application's
// notify is the backstop that keeps its exception out of Qt's event loop.
TEST_F(EventGuard, NotifyIsTheBackstopForHandlersOutsideTheLibrary) {
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [] { throw Exception("Form handler failed"); });
  timer.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Errors.Messages.empty(); }, 2000));
  EXPECT_EQ(Errors.Messages, std::vector<std::string>{"Form handler failed"});
  QTest::keyClicks(Edit, QStringLiteral("on"));
  EXPECT_EQ(QStringToAnsi(Edit->text()), "on");
}

}  // namespace
