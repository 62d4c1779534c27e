// Windows-1252 texts at the widget's edge, the class library's key events with their var arguments,
// and events whose assignment is observable.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/Events.h"
#include "controls/WidgetText.h"
#include "platform/Text1252.h"
#include "tests/controls/TestControls.h"
#include "tests/support/ControlsFixture.h"

namespace {

// Types a text key by key: ASCII through Qt Test's key table, anything else as a key without a
// key code of its own that types the character (as a dead key or a national key does).
void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(widget, static_cast<char>(c.unicode()));
    } else {
      QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

class KeysAndText : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    FWindow = std::make_unique<QWidget>();
    Edit = new TTestEdit(FWindow.get());
    Edit->setGeometry(10, 10, 200, 24);
    ShowActive(*FWindow);
    Edit->setFocus();
  }

  void TearDown() override {
    FWindow.reset();
    ControlsTest::TearDown();
  }

  std::unique_ptr<QWidget> FWindow;
  TTestEdit* Edit = nullptr;
};

TEST_F(KeysAndText, EveryByteCrossesTheWidgetEdgeAndBack) {
  std::string all;
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(QStringToAnsi(AnsiToQString(all)), all);
  EXPECT_EQ(AnsiToQString("\x80\xE9"),
            QString::fromUtf8("\xE2\x82\xAC\xC3\xA9"));  // euro sign, e acute
  EXPECT_EQ(QStringToAnsi(QString::fromUtf8("\xCE\xA9")), "?")
      << "Greek omega is not in the code page";
}

TEST_F(KeysAndText, TypedCharactersArriveInTheCodePage) {
  struct TCase {
    const char* TypedUtf8;
    std::string Text;   // the control's 8-bit text afterwards
    std::string Chars;  // what KeyPress saw
  };
  const TCase cases[] = {
      {"abc", "abc", "abc"},
      {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9", "\xE9t\xE9"},  // été
      {"5\xE2\x82\xAC", "5\x80", "5\x80"},              // 5€
      {"\xCE\xA9!", "?!", "?!"},  // Ω cannot be held: '?' for handlers and widget
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.TypedUtf8);
    Edit->clear();
    std::string seen;
    Edit->OnKeyPress = [&](TObject*, char& key) { seen += key; };
    TypeText(Edit, QString::fromUtf8(c.TypedUtf8));
    EXPECT_EQ(QStringToAnsi(Edit->text()), c.Text);
    EXPECT_EQ(Edit->text(), AnsiToQString(c.Text)) << "the widget holds what the handlers saw";
    EXPECT_EQ(seen, c.Chars);
  }
}

TEST_F(KeysAndText, HandlersChangeTheirVarArguments) {
  // KeyPress: upper-case letters, refuse digits; KeyDown: swallow Home, turn Up into End.
  Edit->OnKeyPress = [](TObject*, char& key) {
    if (key >= '0' && key <= '9') {
      key = 0;
    } else {
      key = AnsiUpperChar(key);
    }
  };
  Edit->OnKeyDown = [](TObject*, uint16_t& key, TShiftState) {
    if (key == VK_HOME) key = 0;
    if (key == VK_UP) key = VK_END;
  };
  TypeText(Edit, QString::fromUtf8("s0w \xC3\xA9t\xC3\xA9 2"));
  EXPECT_EQ(QStringToAnsi(Edit->text()), "SW \xC9T\xC9 ");
  QTest::keyClick(Edit, Qt::Key_Home);
  EXPECT_EQ(Edit->cursorPosition(), Edit->text().size()) << "Home was consumed";
  QTest::keyClick(Edit, Qt::Key_Left);
  QTest::keyClick(Edit, Qt::Key_Left);
  QTest::keyClick(Edit, Qt::Key_Up);
  EXPECT_EQ(Edit->cursorPosition(), Edit->text().size()) << "Up became End";
}

TEST_F(KeysAndText, KeyDownSeesVirtualKeysAndShiftState) {
  struct TCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    uint16_t VirtualKey;
    TShiftState Shift;
    bool TypesChar;
  };
  const TCase cases[] = {
      {Qt::Key_A, Qt::NoModifier, 'A', 0, true},
      {Qt::Key_A, Qt::ShiftModifier, 'A', ssShift, true},
      {Qt::Key_7, Qt::NoModifier, '7', 0, true},
      {Qt::Key_Left, Qt::ShiftModifier, VK_LEFT, ssShift, false},
      {Qt::Key_Delete, Qt::NoModifier, VK_DELETE, 0, false},
      {Qt::Key_Delete, Qt::ControlModifier, VK_DELETE, ssCtrl, false},
      {Qt::Key_Backspace, Qt::NoModifier, VK_BACK, 0, true},
      {Qt::Key_Return, Qt::NoModifier, VK_RETURN, 0, true},
      {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE, 0, true},
      {Qt::Key_PageDown, Qt::NoModifier, VK_NEXT, 0, false},
      {Qt::Key_F5, Qt::AltModifier, static_cast<uint16_t>(VK_F1 + 4), ssAlt, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.VirtualKey);
    std::vector<std::pair<uint16_t, TShiftState>> downs, ups;
    int presses = 0;
    // The modifier keys come as keys of their own, as they do on the system: left out here.
    const auto record = [](std::vector<std::pair<uint16_t, TShiftState>>& log) {
      return [&log](TObject*, uint16_t& key, TShiftState shift) {
        if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) log.emplace_back(key, shift);
      };
    };
    Edit->OnKeyDown = record(downs);
    Edit->OnKeyUp = record(ups);
    Edit->OnKeyPress = [&](TObject*, char&) { ++presses; };
    QTest::keyClick(Edit, c.Key, c.Modifiers);
    const std::vector<std::pair<uint16_t, TShiftState>> expected{{c.VirtualKey, c.Shift}};
    EXPECT_EQ(downs, expected);
    EXPECT_EQ(ups, expected);
    EXPECT_EQ(presses, c.TypesChar ? 1 : 0);
  }
}

TEST_F(KeysAndText, MouseEventsCarryButtonShiftAndPosition) {
  std::vector<std::string> log;
  Edit->OnMouseDown = [&](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
    log.push_back("down " + std::to_string(static_cast<int>(button)) + " " + std::to_string(shift) +
                  " " + std::to_string(x) + "," + std::to_string(y));
  };
  Edit->OnMouseUp = [&](TObject*, TMouseButton button, TShiftState, int x, int y) {
    log.push_back("up " + std::to_string(static_cast<int>(button)) + " " + std::to_string(x) + "," +
                  std::to_string(y));
  };
  Edit->OnDblClick = [&](TObject*) { log.push_back("double"); };
  QTest::mouseClick(Edit, Qt::RightButton, Qt::ControlModifier, QPoint(7, 9));
  QTest::mouseDClick(Edit, Qt::LeftButton, Qt::NoModifier, QPoint(30, 5));
  const std::string ctrlRight = std::to_string(ssCtrl | ssRight);
  const std::string leftDouble = std::to_string(ssLeft | ssDouble);
  // Qt Test's double click delivers the double-click press alone.
  EXPECT_EQ(log, (std::vector<std::string>{"down 1 " + ctrlRight + " 7,9", "up 1 7,9",
                                           "down 0 " + leftDouble + " 30,5", "double"}));
}

TEST(Events, AssignmentIsObservableAndVarArgumentsComeBack) {
  // The shape of a search-comparison event: texts in, a position and a flag that the handler may
  // change.
  using TCompare = TEvent<TObject*, const std::string&, int&, bool&>;
  TCompare onCompare;
  EXPECT_FALSE(onCompare.Assigned());
  int start = 3;
  bool found = false;
  onCompare(nullptr, "Peas", start, found);  // no handler: nothing happens
  EXPECT_EQ(start, 3);
  EXPECT_FALSE(found);

  onCompare = [](TObject*, const std::string& text, int& startPos, bool& isFound) {
    startPos = static_cast<int>(text.size());
    isFound = true;
  };
  EXPECT_TRUE(onCompare.Assigned());
  onCompare(nullptr, "Peas", start, found);
  EXPECT_EQ(start, 4);
  EXPECT_TRUE(found);

  onCompare = nullptr;
  EXPECT_FALSE(onCompare.Assigned());
}

}  // namespace
