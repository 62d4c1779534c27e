#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/UpDown.h"
#include "controls/PxMaskEdit.h"

namespace {

// A window with one picture-mask edit (digits only) bound to an up-down.
class UpDownWindow {
 public:
  UpDownWindow(int min, int max, int position) {
    window.resize(200, 60);
    edit = new TPxMaskEdit(&window);
    edit->SetPxMask("*#");
    edit->setGeometry(10, 10, 60, 21);
    upDown = new TUpDown(&window);
    upDown->SetLimits(min, max);
    upDown->SetPosition(position);
    upDown->SetAssociate(edit);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
  }

  // Runs one action: "Up"/"Down" (the keys in the edit), "+"/"-" (a click on an arrow),
  // "=N" (the program's SetPosition(N)), "type T" (the edit's text selected and T typed),
  // "clear" (the text selected and deleted).
  void Do(const std::string& action) {
    if (action == "Up") {
      QTest::keyClick(edit, Qt::Key_Up);
    } else if (action == "Down") {
      QTest::keyClick(edit, Qt::Key_Down);
    } else if (action == "+") {
      QTest::mouseClick(upDown->UpButton(), Qt::LeftButton);
    } else if (action == "-") {
      QTest::mouseClick(upDown->DownButton(), Qt::LeftButton);
    } else if (action.starts_with("=")) {
      upDown->SetPosition(std::stoi(action.substr(1)));
    } else if (action == "clear") {
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Backspace);
    } else if (action.starts_with("type ")) {
      edit->selectAll();
      QTest::keyClicks(edit, QString::fromStdString(action.substr(5)));
    } else {
      ADD_FAILURE() << "unknown action " << action;
    }
  }

  QWidget window;
  TPxMaskEdit* edit;
  TUpDown* upDown;
};

std::vector<int> UpDownReported(const QSignalSpy& spy) {
  std::vector<int> values;
  for (const QList<QVariant>& args : spy) values.push_back(args.at(0).toInt());
  return values;
}

}  // namespace

// Bound to its edit: the edit shows the position and gives the up-down its right end.
TEST(UpDown, BoundToItsEdit) {
  UpDownWindow w(1, 60, 1);
  EXPECT_EQ(w.edit->Text(), "1");
  EXPECT_EQ(w.edit->geometry(), QRect(10, 10, 60 - TUpDown::kWidth, 21));
  EXPECT_EQ(w.upDown->geometry(), QRect(10 + 60 - TUpDown::kWidth, 10, TUpDown::kWidth, 21));
  EXPECT_EQ(w.upDown->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(w.upDown->UpButton()->focusPolicy(), Qt::NoFocus);

  w.edit->setEnabled(false);
  EXPECT_FALSE(w.upDown->isEnabled()) << "the arrows follow the edit";
  w.edit->setEnabled(true);
  EXPECT_TRUE(w.upDown->isEnabled());
}

TEST(UpDown, Defaults) {
  TUpDown upDown;
  EXPECT_EQ(upDown.Min(), 0);
  EXPECT_EQ(upDown.Max(), 100);
  EXPECT_EQ(upDown.Position(), 0);
  EXPECT_EQ(upDown.Associate(), nullptr);
}

// Every way of moving the position reports the value it will take, clamped, and never wraps.
TEST(UpDown, KeySequencesAndPositions) {
  struct Case {
    const char* name;
    int min, max, start;
    std::vector<std::string> actions;
    int position;
    std::string text;
    std::vector<int> reported;
  };
  const Case cases[] = {
      {"up key", 1, 60, 1, {"Up", "Up"}, 3, "3", {2, 3}},
      {"down key stops at the minimum", 1, 60, 2, {"Down", "Down", "Down"}, 1, "1", {1}},
      {"up key stops at the maximum, no wrap", 1, 10, 9, {"Up", "Up", "Up"}, 10, "10", {10}},
      {"arrows", 1, 52, 5, {"+", "+", "-"}, 6, "6", {6, 7, 6}},
      {"down arrow at the minimum does nothing", 1, 52, 1, {"-"}, 1, "1", {}},
      {"up arrow at the maximum does nothing", 0, 60, 60, {"+"}, 60, "60", {}},
      {"code is clamped to the maximum", 1, 60, 1, {"=70"}, 60, "60", {60}},
      {"code is clamped to the minimum", 1, 60, 30, {"=-1"}, 1, "1", {1}},
      {"code to the same value reports nothing", 1, 60, 7, {"=7"}, 7, "7", {}},
      {"a step starts from the typed number", 1, 60, 1, {"type 12", "Up"}, 13, "13", {13}},
      {"a typed number above the maximum steps down from it",
       1,
       60,
       1,
       {"type 75", "Down"},
       60,
       "60",
       {60}},
      {"typed digits replace the text and the steps follow them",
       1,
       60,
       4,
       {"type 9", "Down", "Up"},
       9,
       "9",
       {8, 9}},
      {"an emptied edit steps from the position", 1, 60, 4, {"clear", "Up"}, 5, "5", {5}},
      {"a minimum of 0 is reachable", 0, 52, 1, {"Down", "Down"}, 0, "0", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpDownWindow w(c.min, c.max, c.start);
    QSignalSpy spy(w.upDown, &TUpDown::ChangingEx);
    for (const std::string& action : c.actions) w.Do(action);
    EXPECT_EQ(w.upDown->Position(), c.position);
    EXPECT_EQ(w.edit->Text(), c.text);
    EXPECT_EQ(UpDownReported(spy), c.reported);
  }
}

// The changing event sees the old position beside the value that is coming, and the edit still
// showing the old one.
TEST(UpDown, ChangingComesBeforeTheChange) {
  UpDownWindow w(1, 60, 5);
  std::vector<std::string> seen;
  QObject::connect(w.upDown, &TUpDown::ChangingEx, [&](int v) {
    seen.push_back(std::to_string(w.upDown->Position()) + "->" + std::to_string(v) + " shows " +
                   w.edit->Text());
  });
  w.Do("Up");
  w.Do("=2");
  w.Do("-");
  EXPECT_EQ(seen, (std::vector<std::string>{"5->6 shows 5", "6->2 shows 6", "2->1 shows 2"}));
}

// A handler that moves another up-down (the forms' coupled limits) moves it through its own
// changing event.
TEST(UpDown, HandlersMayMoveOtherUpDowns) {
  UpDownWindow low(1, 60, 1);
  UpDownWindow high(1, 60, 3);
  QObject::connect(low.upDown, &TUpDown::ChangingEx, [&](int v) {
    if (high.upDown->Position() < v) high.upDown->SetPosition(v);
  });
  QSignalSpy highSpy(high.upDown, &TUpDown::ChangingEx);
  low.Do("=2");
  low.Do("=5");
  EXPECT_EQ(high.upDown->Position(), 5);
  EXPECT_EQ(high.edit->Text(), "5");
  EXPECT_EQ(UpDownReported(highSpy), (std::vector<int>{5}));
}

// New limits clamp the position quietly, and the edit follows.
TEST(UpDown, NewLimitsClampQuietly) {
  UpDownWindow w(1, 60, 50);
  QSignalSpy spy(w.upDown, &TUpDown::ChangingEx);
  w.upDown->SetLimits(1, 10);
  EXPECT_EQ(w.upDown->Position(), 10);
  EXPECT_EQ(w.edit->Text(), "10");
  EXPECT_EQ(spy.count(), 0);
}

// Focused itself (a form points at a refused figure), the up-down steps by the keys too.
TEST(UpDown, KeysOnTheFocusedUpDown) {
  UpDownWindow w(1, 60, 5);
  QSignalSpy spy(w.upDown, &TUpDown::ChangingEx);
  w.upDown->setFocus();
  ASSERT_TRUE(w.upDown->hasFocus());
  QTest::keyClick(w.upDown, Qt::Key_Up);
  QTest::keyClick(w.upDown, Qt::Key_Up);
  QTest::keyClick(w.upDown, Qt::Key_Down);
  EXPECT_EQ(UpDownReported(spy), (std::vector<int>{6, 7, 6}));
  EXPECT_EQ(w.edit->Text(), "6");
}

// Other keys reach the edit; Up and Down do not.
TEST(UpDown, OtherKeysReachTheEdit) {
  UpDownWindow w(1, 60, 1);
  w.edit->SetSelStart(1);
  QTest::keyClick(w.edit, Qt::Key_Backspace);
  EXPECT_EQ(w.edit->Text(), "");
  QTest::keyClick(w.edit, Qt::Key_4);
  QTest::keyClick(w.edit, Qt::Key_A);  // refused by the mask
  EXPECT_EQ(w.edit->Text(), "4");
  EXPECT_EQ(w.upDown->Position(), 1) << "typing alone does not move the position";
}

TEST(UpDown, EditIntegerTable) {
  struct Case {
    const char* text;
    int value;
  };
  for (const Case& c : {Case{"12", 12}, Case{"0", 0}, Case{"", -1}, Case{"1a", -1},
                        Case{"99999999999", -1}, Case{"007", 7}}) {
    EXPECT_EQ(EditInteger(c.text), c.value) << c.text;
  }
}
