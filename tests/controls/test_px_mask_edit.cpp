// The picture-mask edit driven by real key and mouse events: what typing does to the text, the
// caret, the beeps and the modified flag; Esc and the saved text; validation on Enter and on
// leaving; OnChange.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "controls/PxMaskEdit.h"
#include "tests/controls/TestControls.h"
#include "tests/support/ControlsFixture.h"

namespace {

constexpr char kCtrlV = '\x16';

// Types `keys` into `widget`: printable characters as their keys, '\b' Backspace, '\r' Enter,
// '\x1b' Esc, kCtrlV Ctrl+V.
void Type(QWidget* widget, const std::string& keys) {
  for (char c : keys) {
    switch (c) {
      case '\b':
        QTest::keyClick(widget, Qt::Key_Backspace);
        break;
      case '\r':
        QTest::keyClick(widget, Qt::Key_Return);
        break;
      case '\x1b':
        QTest::keyClick(widget, Qt::Key_Escape);
        break;
      case kCtrlV:  // with the control character a real keyboard types
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_V, QString(QChar(0x16)),
                            Qt::ControlModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_V, QString(QChar(0x16)),
                            Qt::ControlModifier);
        break;
      default:
        QTest::keyClick(widget, c);
    }
  }
}

class PxMaskEdit : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    FWindow = std::make_unique<QDialog>();
    FWindow->resize(300, 120);
    Edit = new TPxMaskEdit(FWindow.get());
    Edit->setGeometry(10, 10, 150, 24);
    Other = new TTestEdit(FWindow.get());
    Other->setGeometry(10, 50, 150, 24);
    Edit->SetPxMask("*#");
    Edit->OnChange = [this](TObject*) { ++Changes; };
    ShowActive(*FWindow);
    Edit->setFocus();
    Settle();
    ASSERT_TRUE(Edit->hasFocus());
  }

  void TearDown() override {
    FWindow.reset();
    ControlsTest::TearDown();
  }

  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // Sets the text as the program does and places the selection.
  void Start(const std::string& text, int selStart, int selLength) {
    Edit->SetText(text);
    Edit->setSelection(selStart, selLength);
    if (selLength == 0) Edit->setCursorPosition(selStart);
    Beeps.Kinds.clear();
    Errors.Messages.clear();
    Changes = 0;
  }

  std::unique_ptr<QDialog> FWindow;
  TPxMaskEdit* Edit = nullptr;
  TTestEdit* Other = nullptr;
  int Changes = 0;
};

TEST_F(PxMaskEdit, TypingAgainstTheMask) {
  struct TCase {
    const char* Mask;
    const char* Text;
    int SelStart;
    int SelLength;
    std::string Keys;
    const char* Result;
    int Caret;
    std::vector<uint32_t> Beeps;
    bool Modified;
    int Changes;
  };
  const TCase cases[] = {
      // A letter at the end is refused; the caret goes before the fault.
      {"*#", "12", 2, 0, "a", "12", 2, {0xFFFF}, false, 0},
      {"*#", "12", 2, 0, "3a4", "1234", 4, {0xFFFF}, true, 2},
      {"*#", "12", 1, 0, "a", "12", 1, {0xFFFF}, false, 0},
      // A digit in the middle goes in without the rest being checked.
      {"*#", "1x", 1, 0, "5", "15x", 2, {}, true, 1},
      // A selection that reaches the end: the beginning is checked again with auto-fill and the
      // normalised text written back.
      {"&&-##", "ab-12", 1, 4, "c", "AC-", 3, {}, true, 1},
      {"&&-##", "", 0, 0, "xy1", "XY-1", 4, {}, true, 3},
      {"##/##", "", 0, 0, "123", "12/3", 4, {}, true, 3},
      {"##/##", "12", 2, 0, " ", "12/", 3, {}, true, 1},  // a typed space takes the literal
      {"##/##", "12/34", 0, 5, "9", "9", 1, {}, true, 1},
      // & stores the upper-case letter, also typed in the middle.
      {"&&&", "AB", 1, 0, "x", "AXB", 2, {}, true, 1},
      {"&&&", "AB", 1, 0, "1", "AB", 1, {0xFFFF}, false, 0},
      // Backspace and paste are not checked.
      {"##/##", "12/34", 3, 0, "\b", "1234", 2, {}, true, 1},
      {"*#", "12", 2, 0, std::string(1, kCtrlV), "12ab", 4, {}, true, 1},
      // Without a mask it is a plain edit.
      {"", "12", 2, 0, "ab", "12ab", 4, {}, true, 2},
  };
  QApplication::clipboard()->setText(QStringLiteral("ab"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mask) + " / " + c.Text + " / " + c.Keys);
    Edit->SetPxMask(c.Mask);
    Start(c.Text, c.SelStart, c.SelLength);
    Type(Edit, c.Keys);
    EXPECT_EQ(Edit->Text(), c.Result);
    EXPECT_EQ(Edit->SelStart(), c.Caret);
    EXPECT_EQ(Beeps.Kinds, c.Beeps);
    EXPECT_EQ(Edit->Modified(), c.Modified);
    EXPECT_EQ(Changes, c.Changes);
    EXPECT_TRUE(Errors.Messages.empty());
  }
}

TEST_F(PxMaskEdit, RefusedKeyRaisesWhenAsked) {
  Edit->RaiseInputError = true;
  Start("12", 2, 0);
  Type(Edit, "a3");
  EXPECT_EQ(Edit->Text(), "123") << "the next key is typed as usual";
  EXPECT_EQ(Beeps.Kinds, std::vector<uint32_t>{0xFFFF});
  EXPECT_EQ(Errors.Messages, std::vector<std::string>{"Char does not conform to picture mask:"});
  EXPECT_EQ(Edit->ErrorPos(), 0);
}

TEST_F(PxMaskEdit, EscBringsBackTheSavedTextThenReachesTheDialog) {
  Edit->SetText("5");
  Edit->setCursorPosition(1);
  Type(Edit, "3");
  ASSERT_EQ(Edit->Text(), "53");
  ASSERT_TRUE(Edit->Modified());
  Type(Edit, "\x1b");
  EXPECT_EQ(Edit->Text(), "5") << "the text the program set";
  EXPECT_FALSE(Edit->Modified());
  EXPECT_TRUE(FWindow->isVisible()) << "a modified masked edit keeps Esc";

  // The text at focus entry is the saved one too.
  Other->setFocus();
  Settle();
  Edit->setText(QStringLiteral("7"));  // not through SetText: the entry takes it
  Edit->setFocus();
  Settle();
  Edit->setCursorPosition(1);
  Type(Edit, "8\x1b");
  EXPECT_EQ(Edit->Text(), "7");

  Type(Edit, "\x1b");
  EXPECT_FALSE(FWindow->isVisible()) << "unmodified: Esc reaches the dialog";
  EXPECT_EQ(FWindow->result(), QDialog::Rejected);
}

TEST_F(PxMaskEdit, BadMaskRaisesAndKeepsTheOldOne) {
  try {
    Edit->SetPxMask("{#");
    ADD_FAILURE() << "no error";
  } catch (const EPxMaskError& e) {
    EXPECT_EQ(e.Message(), "Syntax error in picture mask:\r\nUnexpected end : '}' expected");
  }
  EXPECT_EQ(Edit->ErrorPos(), 3);
  EXPECT_EQ(Edit->PxMask(), "*#");
  Start("", 0, 0);
  Type(Edit, "1a");
  EXPECT_EQ(Edit->Text(), "1");
}

TEST_F(PxMaskEdit, InvalidTextIsRefusedOnEnterAndOnLeaving) {
  struct TCase {
    const char* Mask;
    const char* Text;
    int Caret;  // where the keys are typed
    std::string Keys;
    int ErrorPos;
    int FaultCaret;  // where validation leaves the caret: at ErrorPos, within the text
  };
  const TCase cases[] = {
      {"*3#", "", 0, "12", 3, 2},   // incomplete
      {"*#", "1x2", 0, "5", 3, 3},  // a fault after the typed key
  };
  const char* kMessage = "Input does not conform to picture:";
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mask) + " / " + c.Text);
    Edit->SetPxMask(c.Mask);
    Start(c.Text, c.Caret, 0);
    Type(Edit, c.Keys);
    const std::string text = Edit->Text();

    Type(Edit, "\r");
    EXPECT_EQ(Beeps.Kinds, std::vector<uint32_t>{0});
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{kMessage});
    EXPECT_EQ(Edit->ErrorPos(), c.ErrorPos);
    EXPECT_EQ(Edit->SelStart(), c.FaultCaret);
    EXPECT_TRUE(FWindow->isVisible()) << "Enter pressed no default button";

    // Tab and a click on the other edit are refused; the caret stands at the fault.
    Edit->setCursorPosition(0);
    QTest::keyClick(Edit, Qt::Key_Tab);
    Settle();
    EXPECT_TRUE(Edit->hasFocus());
    EXPECT_EQ(Edit->SelStart(), c.FaultCaret);
    QTest::mouseClick(Other, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
    Settle();
    EXPECT_TRUE(Edit->hasFocus());
    EXPECT_EQ(Errors.Messages, std::vector<std::string>(3, kMessage));
    EXPECT_EQ(Other->Enters, 0);
    EXPECT_EQ(Edit->Text(), text);
  }

  // An empty text validates, even against a mask that needs characters; the focus moves on.
  Edit->selectAll();
  Type(Edit, "\b");
  ASSERT_TRUE(Edit->Modified());
  Errors.Messages.clear();
  QTest::keyClick(Edit, Qt::Key_Tab);
  Settle();
  EXPECT_TRUE(Other->hasFocus());
  EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(PxMaskEdit, ValidTextLeavesAndWithoutAutoValidateAnyTextDoes) {
  Edit->SetPxMask("*3#");
  Start("", 0, 0);
  Type(Edit, "123\r");
  EXPECT_TRUE(Errors.Messages.empty());
  QTest::keyClick(Edit, Qt::Key_Tab);
  Settle();
  EXPECT_TRUE(Other->hasFocus());

  Edit->setFocus();
  Settle();
  Edit->AutoValidate = false;
  Start("", 0, 0);
  Type(Edit, "1");
  QTest::keyClick(Edit, Qt::Key_Tab);
  Settle();
  EXPECT_TRUE(Other->hasFocus());
  EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(PxMaskEdit, OnChangeOncePerRealChange) {
  Start("1", 1, 0);
  Edit->SetText("7");
  Edit->SetText("7");
  EXPECT_EQ(Changes, 1) << "the same text again is no change";
  Edit->setCursorPosition(1);
  Type(Edit, "2a3");
  EXPECT_EQ(Changes, 3);
  Edit->SetPxMask("##-#");
  Start("", 0, 0);
  Type(Edit, "12");  // "12-": auto-fill is part of the same change
  EXPECT_EQ(Edit->Text(), "12-");
  EXPECT_EQ(Changes, 2);

  // A handler that raises: the program's SetText hears of it, typing hands it to the
  // application's handler.
  Edit->OnChange = [](TObject*) { throw EConvertError("'x' is not a valid integer value"); };
  EXPECT_THROW(Edit->SetText("9"), EConvertError);
  EXPECT_EQ(Edit->Text(), "9");
  EXPECT_TRUE(Errors.Messages.empty());
  Edit->setCursorPosition(1);
  Type(Edit, "8");
  EXPECT_EQ(Edit->Text(), "98-");
  EXPECT_EQ(Errors.Messages, std::vector<std::string>{"'x' is not a valid integer value"});
}

// Entering selects the whole text (AutoSelect), so that a typed character replaces it and is
// checked from the start of the mask; entering by a click places the caret instead.
TEST_F(PxMaskEdit, EntrySelectsTheTextUnlessByAClick) {
  Edit->SetText("12");
  Other->setFocus();
  Settle();
  Edit->setFocus();
  Settle();
  EXPECT_EQ(Edit->SelStart(), 0);
  EXPECT_EQ(Edit->SelLength(), 2);
  Type(Edit, "5");
  EXPECT_EQ(Edit->Text(), "5");

  Other->setFocus();
  Settle();
  QTest::mouseClick(Edit, Qt::LeftButton, Qt::NoModifier, QPoint(2, 12));
  Settle();
  ASSERT_TRUE(Edit->hasFocus());
  EXPECT_EQ(Edit->SelLength(), 0);
}

TEST_F(PxMaskEdit, ReadOnlyRefusesTypingButNotTheProgram) {
  Start("12", 2, 0);
  Edit->SetReadOnly(true);
  Type(Edit, "3a\b");
  EXPECT_EQ(Edit->Text(), "12");
  EXPECT_TRUE(Beeps.Kinds.empty());
  EXPECT_FALSE(Edit->Modified());
  EXPECT_EQ(Changes, 0);
  Edit->SetText("7");
  EXPECT_EQ(Edit->Text(), "7");
  EXPECT_EQ(Changes, 1);
}

// The forms' number fields: mask "*#", text "1", the text written by an up-down control.
TEST_F(PxMaskEdit, NumberFieldWithItsUpDown) {
  Edit->SetPxMask("*#");
  Start("1", 1, 0);
  std::vector<std::string> seen;
  Edit->OnChange = [&](TObject*) { seen.push_back(Edit->Text()); };
  Edit->SetText("2");  // the up-down's step
  Type(Edit, "5x");
  EXPECT_EQ(Edit->Text(), "25");
  Type(Edit, "\x1b");
  EXPECT_EQ(Edit->Text(), "2") << "Esc goes back to the text the up-down wrote";
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "25", "2"}));
  EXPECT_EQ(Beeps.Kinds, std::vector<uint32_t>{0xFFFF});
}

}  // namespace
