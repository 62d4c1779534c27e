// Leaving a control: the exit is asked before Tab, Backtab or a click moves the focus, runs after
// a move by the program, and a refusal keeps (or brings back) the focus; popups, message boxes and
// other windows are no exit.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <ostream>
#include <string>

#include "controls/FocusExit.h"
#include "tests/controls/TestControls.h"
#include "tests/support/ControlsFixture.h"

namespace {

// Counts the focus-in events a widget receives.
class TFocusInCounter : public QObject {
 public:
  TFocusInCounter(int* count, QObject* parent) : QObject(parent), FCount(count) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) ++*FCount;
    return false;
  }

 private:
  int* FCount;
};

// A window with two test edits and a button, in this tab order: A, B, OK.
class FocusExit : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    FWindow = std::make_unique<QWidget>();
    FWindow->resize(400, 200);
    A = new TTestEdit(FWindow.get());
    A->setGeometry(10, 10, 150, 24);
    B = new TTestEdit(FWindow.get());
    B->setGeometry(10, 50, 150, 24);
    OK = new QPushButton(QStringLiteral("OK"), FWindow.get());
    OK->setGeometry(10, 90, 80, 28);
    QObject::connect(OK, &QPushButton::clicked, [this] { ++Clicks; });
    ShowActive(*FWindow);
    A->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(A->hasFocus());
    ASSERT_EQ(A->Enters, 1);
    ASSERT_EQ(ActiveControl(FWindow.get()), A);
    A->ResetCounts();
  }

  void TearDown() override {
    FWindow.reset();
    ControlsTest::TearDown();
  }

  // Runs what is queued (a refused exit's return of the focus).
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  std::unique_ptr<QWidget> FWindow;
  TTestEdit* A = nullptr;
  TTestEdit* B = nullptr;
  QPushButton* OK = nullptr;
  int Clicks = 0;
};

enum class TWay { Tab, Backtab, ClickB, ClickButton, MoveFocusOn, ProgramSetsFocus };

std::ostream& operator<<(std::ostream& out, TWay way) {
  const char* names[] = {"Tab",         "Backtab",     "ClickB",
                         "ClickButton", "MoveFocusOn", "ProgramSetsFocus"};
  return out << names[static_cast<int>(way)];
}

struct TLeaveCase {
  TWay Way;
  TExitAnswer Answer;
};

std::ostream& operator<<(std::ostream& out, const TLeaveCase& c) {
  const char* answers[] = {"Accept", "Regain", "Raise"};
  return out << c.Way << "/" << answers[static_cast<int>(c.Answer)];
}

TEST_F(FocusExit, WaysOfLeavingAcceptedAndRefused) {
  const TWay ways[] = {TWay::Tab,         TWay::Backtab,     TWay::ClickB,
                       TWay::ClickButton, TWay::MoveFocusOn, TWay::ProgramSetsFocus};
  for (TWay way : ways) {
    for (TExitAnswer answer : {TExitAnswer::Accept, TExitAnswer::Regain, TExitAnswer::Raise}) {
      const TLeaveCase c{way, answer};
      SCOPED_TRACE(testing::PrintToString(c));
      // Start each case from A, entered and active, with clean counts.
      A->ExitAnswer = TExitAnswer::Accept;
      A->setFocus();
      Settle();
      ASSERT_TRUE(A->hasFocus());
      A->ResetCounts();
      B->ResetCounts();
      Clicks = 0;
      Errors.Messages.clear();
      A->ExitAnswer = answer;

      // Where the focus goes when the exit accepts: B, or the button (Backtab wraps round to it).
      QWidget* target =
          (way == TWay::Backtab || way == TWay::ClickButton) ? static_cast<QWidget*>(OK) : B;
      switch (way) {
        case TWay::Tab:
          QTest::keyClick(A, Qt::Key_Tab);
          break;
        case TWay::Backtab:
          QTest::keyClick(A, Qt::Key_Backtab, Qt::ShiftModifier);
          break;
        case TWay::ClickB:
          QTest::mouseClick(B, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
          break;
        case TWay::ClickButton:
          QTest::mouseClick(OK, Qt::LeftButton, Qt::NoModifier, QPoint(20, 14));
          break;
        case TWay::MoveFocusOn:
          EXPECT_EQ(MoveFocusOn(A, true), answer == TExitAnswer::Accept);
          break;
        case TWay::ProgramSetsFocus:
          B->setFocus();
          break;
      }
      Settle();

      const bool accepted = answer == TExitAnswer::Accept;
      EXPECT_EQ(A->Exits, 1) << "the exit runs once";
      EXPECT_EQ(A->OnExits, accepted ? 1 : 0);
      EXPECT_EQ(QApplication::focusWidget(), accepted ? target : static_cast<QWidget*>(A));
      EXPECT_EQ(
          ActiveControl(FWindow.get()),
          accepted ? (target == B ? static_cast<QWidget*>(B) : nullptr) : static_cast<QWidget*>(A));
      EXPECT_EQ(B->Enters, accepted && target == B ? 1 : 0) << "the other control's OnEnter";
      EXPECT_EQ(B->Exits, 0);
      EXPECT_EQ(A->Enters, 0) << "keeping or getting back the focus is no new entry";
      EXPECT_EQ(Clicks, accepted && way == TWay::ClickButton ? 1 : 0)
          << "a refused press clicks nothing";
      const std::vector<std::string> raised{kInvalidValueText};
      EXPECT_EQ(Errors.Messages,
                answer == TExitAnswer::Raise ? raised : std::vector<std::string>{});
    }
  }
}

TEST_F(FocusExit, RefusedAskedExitGivesTheOtherControlNoFocusIn) {
  A->ExitAnswer = TExitAnswer::Regain;
  int focusIns = 0;
  B->installEventFilter(new TFocusInCounter(&focusIns, B));
  QTest::keyClick(A, Qt::Key_Tab);
  QTest::mouseClick(B, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
  Settle();
  EXPECT_EQ(focusIns, 0);
  EXPECT_EQ(A->Exits, 2);
  EXPECT_TRUE(A->hasFocus());
}

TEST_F(FocusExit, PopupMessageBoxAndOtherWindowAreNoExit) {
  A->ExitAnswer = TExitAnswer::Raise;  // any exit would show up as an error

  QMenu menu(FWindow.get());
  menu.addAction(QStringLiteral("Sow"));
  menu.popup(FWindow->mapToGlobal(QPoint(20, 40)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  menu.close();
  Settle();

  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  QMessageBox::information(FWindow.get(), QStringLiteral("Note"), QStringLiteral("Seeds ordered"));
  Settle();

  QWidget other;
  auto* otherEdit = new TTestEdit(&other);
  ShowActive(other);
  otherEdit->setFocus();
  Settle();
  FWindow->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
  Settle();

  EXPECT_EQ(A->Exits, 0);
  EXPECT_EQ(A->Enters, 0) << "coming back is no new entry";
  EXPECT_EQ(ActiveControl(FWindow.get()), A);
  EXPECT_TRUE(A->hasFocus());
  EXPECT_EQ(otherEdit->Enters, 1) << "the other window has its own active control";
  EXPECT_TRUE(Errors.Messages.empty());
}

// The program moves the focus while a message box is up: when the box closes, the focus lands on
// B, and A's exit still runs; refused, the focus goes back to A.
TEST_F(FocusExit, FocusMovedWhileAMessageBoxIsUpRunsTheExitAfterwards) {
  for (TExitAnswer answer : {TExitAnswer::Accept, TExitAnswer::Regain}) {
    SCOPED_TRACE(answer == TExitAnswer::Accept ? "Accept" : "Regain");
    A->ExitAnswer = TExitAnswer::Accept;
    A->setFocus();
    Settle();
    A->ResetCounts();
    B->ResetCounts();
    A->ExitAnswer = answer;
    QTimer::singleShot(0, [this] {
      B->setFocus();
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    QMessageBox::information(FWindow.get(), QStringLiteral("Note"),
                             QStringLiteral("Seeds ordered"));
    // The offscreen platform does not give the activation back by itself, as a desktop does.
    FWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    Settle();
    const bool accepted = answer == TExitAnswer::Accept;
    EXPECT_EQ(A->Exits, 1);
    EXPECT_EQ(QApplication::focusWidget(),
              accepted ? static_cast<QWidget*>(B) : static_cast<QWidget*>(A));
    EXPECT_EQ(B->Enters, accepted ? 1 : 0);
    EXPECT_EQ(B->Exits, 0);
  }
}

// A refused exit after the fact brings the focus back once, even when the control that got it
// refuses to be left too: no ping-pong between two refusing controls.
TEST_F(FocusExit, ReturnAfterTheFactHappensOnceWithoutReentry) {
  A->ExitAnswer = TExitAnswer::Regain;
  B->ExitAnswer = TExitAnswer::Regain;
  B->setFocus();
  Settle();
  EXPECT_TRUE(A->hasFocus());
  EXPECT_EQ(A->Exits, 1);
  EXPECT_EQ(B->Enters, 0);
  EXPECT_EQ(B->Exits, 0) << "B was never entered, so leaving it is no exit";
  // And the same again works the same way.
  B->setFocus();
  Settle();
  EXPECT_TRUE(A->hasFocus());
  EXPECT_EQ(A->Exits, 2);
}

// A control destroyed while its refused exit's return is pending: the return finds nobody to
// give the focus to, and whoever has the focus is entered.
TEST_F(FocusExit, ControlDestroyedBeforeTheFocusReturns) {
  A->ExitAnswer = TExitAnswer::Regain;
  B->setFocus();
  delete A;
  A = nullptr;
  Settle();
  EXPECT_TRUE(B->hasFocus());
  EXPECT_EQ(ActiveControl(FWindow.get()), B);
  EXPECT_EQ(B->Enters, 1);
}

TEST_F(FocusExit, SetFocusOnAHiddenOrDisabledControlRaises) {
  B->hide();
  EXPECT_THROW(B->SetFocus(), EInvalidOperation);
  B->show();
  B->setEnabled(false);
  EXPECT_THROW(B->SetFocus(), EInvalidOperation);
  B->setEnabled(true);
  B->SetFocus();
  Settle();
  EXPECT_TRUE(B->hasFocus());
  EXPECT_EQ(A->Exits, 1);
  EXPECT_EQ(B->Enters, 1);
}

TEST_F(FocusExit, ControlThatWantsTabHearsItAndMovesOnItself) {
  class TTabEdit : public TTestEdit {
   public:
    using TTestEdit::TTestEdit;
    bool WantsTab() const override { return true; }
    int TabsSeen = 0;

   protected:
    void KeyDown(uint16_t& Key, TShiftState Shift) override {
      TTestEdit::KeyDown(Key, Shift);
      if (Key == VK_TAB) {
        ++TabsSeen;
        Key = 0;
        MoveFocusOn(this, (Shift & ssShift) == 0);
      }
    }
  };
  auto* tabEdit = new TTabEdit(FWindow.get());
  tabEdit->setGeometry(200, 10, 150, 24);
  tabEdit->show();
  tabEdit->setFocus();
  Settle();
  tabEdit->ResetCounts();
  QTest::keyClick(tabEdit, Qt::Key_Tab);
  Settle();
  EXPECT_EQ(tabEdit->TabsSeen, 1);
  EXPECT_EQ(tabEdit->Exits, 1);
  EXPECT_NE(QApplication::focusWidget(), tabEdit);
}

}  // namespace
