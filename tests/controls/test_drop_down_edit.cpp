// The drop-down edit base: defaults and options, keys, focus, the drop-down window's life and
// placement, the button under the mouse, and OnChange.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "controls/DialogKeys.h"
#include "controls/FocusExit.h"
#include "controls/sdiBase.h"
#include "tests/controls/TestDropDownEdit.h"
#include "tests/support/ControlsFixture.h"

namespace {

// The shown context menu's action for a command ("Undo", "Paste", ...), or null.
QAction* MenuAction(const QString& command) {
  // A shown QMenu is a top-level window of its own, so every top-level widget is scanned; menus
  // left hidden by earlier opens are skipped, so only the visible menu can answer.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* menu = qobject_cast<QMenu*>(w);
    if (!menu || !menu->isVisible()) continue;
    for (QAction* action : menu->actions()) {
      // Mnemonic ampersands are stripped and the part after a tab (the shortcut text) is dropped,
      // so "&Paste\tCtrl+V" matches the command "Paste".
      QString text = action->text().remove(QLatin1Char('&'));
      if (text.section(QLatin1Char('\t'), 0, 0) == command) return action;
    }
  }
  // Callers ASSERT on the result before using it, because a missing command or a menu that never
  // opened both give null here.
  return nullptr;
}

// Closes every menu, visible or not, then lets the close events run, so no menu outlives the test
// that opened it.
void CloseMenus() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(w)) menu->close();
  }
  QApplication::processEvents();
}

// Real mouse events, through the window system: they move Qt's button state as a user's do.
QPoint InWindow(QWidget* w, QPoint p) {
  // The window-handle overloads of Qt Test take points in the top-level window's coordinates, so
  // widget-local points are translated first.
  return w->mapTo(w->window(), p);
}
void Press(QWidget* w, QPoint p) {
  QTest::mousePress(w->window()->windowHandle(), Qt::LeftButton, {}, InWindow(w, p));
}
void Release(QWidget* w, QPoint p) {
  QTest::mouseRelease(w->window()->windowHandle(), Qt::LeftButton, {}, InWindow(w, p));
}
// A press and a release at the same point with no move between them.
void Click(QWidget* w, QPoint p) {
  Press(w, p);
  Release(w, p);
}
// No button is named here; a move between Press and Release counts as a drag with the button still
// down.
void Move(QWidget* w, QPoint p) {
  QTest::mouseMove(w->window()->windowHandle(), InWindow(w, p));
}

// A window at (100, 100) with the edit E, a plain edit B, the default button OK and the cancel
// button Cancel, in this tab order.
class DropDownEdit : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // Qt Test's widget double click leaves its button down in Qt Test's own state; no press of
    // an earlier test may reach these.
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    FWindow = std::make_unique<QWidget>();
    // The window's screen origin, and the edit's (10, 10) inside it, are what the placement test
    // moves from.
    FWindow->setGeometry(100, 100, 400, 300);
    // Every control is a child of FWindow, so resetting FWindow in TearDown deletes them; the raw
    // pointers are never freed on their own.
    E = new TTestDropDownEdit(FWindow.get());
    E->setGeometry(10, 10, 150, 24);
    B = new QLineEdit(FWindow.get());
    B->setGeometry(10, 200, 150, 24);
    OK = new QPushButton(QStringLiteral("OK"), FWindow.get());
    OK->setGeometry(200, 200, 80, 28);
    // The default button is the one a closed edit's Enter reaches in the key table.
    OK->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("Cancel"), FWindow.get());
    Cancel->setGeometry(300, 200, 80, 28);
    // Cancel is registered as the button that Escape reaches when the edit has nothing to undo.
    SetCancelButton(FWindow.get(), Cancel);
    QObject::connect(OK, &QPushButton::clicked, [this] { ++OKClicks; });
    QObject::connect(Cancel, &QPushButton::clicked, [this] { ++CancelClicks; });
    // The text is set before the window shows, so the first focus entry records "Peas" as the undo
    // text.
    E->SetText("Peas");
    ShowActive(*FWindow);
  }

  void TearDown() override {
    // The window and its children go before the base fixture tears down.
    FWindow.reset();
    ControlsTest::TearDown();
  }

  void FocusE() {
    // processEvents delivers the focus-in, so the edit's entry handling (Inits, undo text,
    // select-all) has run before the test goes on.
    E->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(E->hasFocus());
  }

  QPoint ButtonCentre() const {
    // The midpoint of the button's rectangle; with the 150 x 24 edit the rectangle is (132, 2,
    // 148, 22), so the centre is (140, 12).
    const TRect r = E->ButtonRect();
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }

  std::unique_ptr<QWidget> FWindow;
  TTestDropDownEdit* E = nullptr;
  QLineEdit* B = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  // Incremented only by the clicked connections made in SetUp; the key table's OK and Cancel
  // columns are compared with these.
  int OKClicks = 0;
  int CancelClicks = 0;
};

TEST_F(DropDownEdit, DefaultsAndTheEnumerationsInTheirOrder) {
  EXPECT_EQ(E->ButtonStyle(), bsComboAuto);
  EXPECT_EQ(E->ButtonDisplay(), bdAlways);
  EXPECT_EQ(E->AutoDropDown(), adNever);
  EXPECT_EQ(E->ButtonCursor(), crDefault);
  EXPECT_EQ(E->ButtonWidth(), 16) << "the scroll bar's width";
  EXPECT_FALSE(E->CanBeBlank());
  EXPECT_FALSE(E->ReadOnly());
  EXPECT_TRUE(E->IsBlank());
  EXPECT_EQ(E->ButtonBitmap(), LoadButtonGlyph("SDICOMBONEWBUTTON"))
      << "new-style controls are always on";
  const TsdiDropDownOptions& o = E->Options;
  EXPECT_EQ(o.AlignHorizontally(), daLeft);
  EXPECT_EQ(o.AlignVertically(), daBottom);
  EXPECT_EQ(o.Color(), clBtnFace);
  EXPECT_TRUE(o.Ctl3D());
  EXPECT_EQ(o.Cursor(), crDefault);
  EXPECT_FALSE(o.ParentColor());
  EXPECT_TRUE(o.ParentCtl3D());
  EXPECT_TRUE(o.ParentFont());

  // Pins the ordinal of the enumerations' values, so reordering any of these enums makes this test
  // fail.
  EXPECT_EQ(static_cast<int>(bsMemo), 6);
  EXPECT_EQ(static_cast<int>(bsCustom), 4);
  EXPECT_EQ(static_cast<int>(bdFocused), 2);
  EXPECT_EQ(static_cast<int>(adChanged), 2);
  EXPECT_EQ(static_cast<int>(dsUserAction), 2);
  EXPECT_EQ(static_cast<int>(daRight), 1);
  EXPECT_EQ(static_cast<int>(daBottom), 1);
}

TEST_F(DropDownEdit, InitDropDownAppliesTheOptionsInOrderAndKeepsTheParentFlags) {
  std::vector<std::string> log;
  E->Options.Log = &log;
  FocusE();
  E->DropDown(dsUserAction);
  // The four values are applied once each, then the three Parent flags; ParentCtl3D and ParentFont
  // each log a second Ctl3D or Font after their flag, while ParentColor logs no second Color.
  EXPECT_EQ(log, (std::vector<std::string>{"Color", "Ctl3D", "Cursor", "Font", "ParentColor",
                                           "ParentCtl3D", "Ctl3D", "ParentFont", "Font"}));
  EXPECT_TRUE(E->Options.ParentFont()) << "SetParentFont stores its flag after the assignment";
  EXPECT_TRUE(E->Options.ParentCtl3D());
  // The window exists only once DropDown has run; the ASSERT keeps the lines below from
  // dereferencing null.
  ASSERT_TRUE(E->Window);
  EXPECT_EQ(E->Window->Color(), clBtnFace);
  EXPECT_EQ(E->Window->font(), E->font());
}

TEST_F(DropDownEdit, ParentFlagsFollowTheEditAndSettingAValueTurnsThemOff) {
  QFont big = E->font();
  big.setPixelSize(20);
  E->SetFont(big);
  // With ParentFont on by default, a font set on the edit is copied into the options at once.
  EXPECT_EQ(E->Options.Font(), big) << "ParentFont: the options take the edit's font";
  EXPECT_TRUE(E->Options.ParentFont());
  E->SetCtl3D(false);
  EXPECT_FALSE(E->Options.Ctl3D());
  E->SetColor(clYellow);
  // The edit's colour is not copied while ParentColor is off; turning the flag on picks up the
  // edit's current clYellow at once, and later edit colours follow.
  EXPECT_EQ(E->Options.Color(), clBtnFace) << "ParentColor is off by default";
  E->Options.SetParentColor(true);
  EXPECT_EQ(E->Options.Color(), clYellow);
  E->SetColor(clAqua);
  EXPECT_EQ(E->Options.Color(), clAqua);

  QFont small = big;
  small.setPixelSize(9);
  // Setting any option value directly clears its Parent flag, after which the edit's font, colour
  // and Ctl3D changes below leave the options as they were.
  E->Options.SetFont(small);
  EXPECT_FALSE(E->Options.ParentFont());
  E->Options.SetColor(clRed);
  EXPECT_FALSE(E->Options.ParentColor());
  E->Options.SetCtl3D(true);
  EXPECT_FALSE(E->Options.ParentCtl3D());
  E->SetFont(big);
  E->SetColor(clLime);
  E->SetCtl3D(false);
  EXPECT_EQ(E->Options.Font(), small);
  EXPECT_EQ(E->Options.Color(), clRed);
  EXPECT_TRUE(E->Options.Ctl3D());
}

// ---- Keys ----

enum class TStart { Closed, Open, Editing };

// One row of the key table: the start state, the read-only flag, the key and modifiers sent, then
// the expected text, click counts, close-ups and whether E still has the focus.
struct TKeyCase {
  const char* Name;
  TStart Start;
  bool ReadOnly;
  Qt::Key Key;
  Qt::KeyboardModifiers Modifiers;
  const char* Text;  // the edit's text afterwards
  // Expected values of OKClicks and CancelClicks after the key.
  int OK;
  int Cancel;
  int CloseUps;
  bool FocusInE;
};

// Printing only the name makes a failing row show as its name rather than as the struct's bytes.
std::ostream& operator<<(std::ostream& out, const TKeyCase& c) {
  return out << c.Name;
}

class DropDownEditKeys : public DropDownEdit, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(DropDownEditKeys, KeyActs) {
  const TKeyCase& c = GetParam();
  FocusE();
  // Read-only is set after the focus entry, so the entry has already recorded "Peas" as the undo
  // text.
  E->SetReadOnly(c.ReadOnly);
  if (c.Start == TStart::Editing) E->SetText("Beans");  // a program-set text is editing
  if (c.Start == TStart::Open) E->DropDown(dsUserAction);
  // Position 4 is the end of "Peas", so a typed "x" gives "Peasx" and a paste gives "PeasKale"; it
  // also clears the select-all left by focus entry.
  E->SetSelStart(4);  // the caret after "Peas"/"Bean"
  QApplication::clipboard()->setText(QStringLiteral("Kale"));
  QTest::keyClick(E, c.Key, c.Modifiers);
  QApplication::processEvents();
  EXPECT_EQ(E->GetText(), c.Text);
  EXPECT_EQ(OKClicks, c.OK);
  EXPECT_EQ(CancelClicks, c.Cancel);
  EXPECT_EQ(E->CloseUps, c.CloseUps);
  // Only an Open start with no close-up should still be dropped down, as in
  // TypingWhileOpenReachesTheEdit; every other row ends closed.
  EXPECT_EQ(E->DroppedDown(), c.CloseUps == 0 && c.Start == TStart::Open);
  EXPECT_EQ(E->hasFocus(), c.FocusInE);
}

const TKeyCase kKeyCases[] = {
    {"EnterClosedReachesDefaultButton",
     TStart::Closed,
     false,
     Qt::Key_Return,
     {},
     "Peas",
     1,
     0,
     0,
     true},
    {"EnterOpenCloses", TStart::Open, false, Qt::Key_Return, {}, "Peas", 0, 0, 1, true},
    {"EscOpenCloses", TStart::Open, false, Qt::Key_Escape, {}, "Peas", 0, 0, 1, true},
    {"EscEditingUndoes", TStart::Editing, false, Qt::Key_Escape, {}, "Peas", 0, 0, 0, true},
    {"EscNotEditingReachesCancel",
     TStart::Closed,
     false,
     Qt::Key_Escape,
     {},
     "Peas",
     0,
     1,
     0,
     true},
    {"TabMovesOn", TStart::Closed, false, Qt::Key_Tab, {}, "Peas", 0, 0, 0, false},
    {"BacktabMovesBack", TStart::Closed, false, Qt::Key_Backtab, Qt::ShiftModifier, "Peas", 0, 0, 0,
     false},
    {"TypingTypes", TStart::Closed, false, Qt::Key_X, {}, "Peasx", 0, 0, 0, true},
    {"TypingWhileOpenReachesTheEdit", TStart::Open, false, Qt::Key_X, {}, "Peasx", 0, 0, 0, true},
    {"PasteTypes", TStart::Closed, false, Qt::Key_V, Qt::ControlModifier, "PeasKale", 0, 0, 0,
     true},
    {"CtrlZIsUndoChanges", TStart::Editing, false, Qt::Key_Z, Qt::ControlModifier, "Peas", 0, 0, 0,
     true},
    {"ReadOnlyRefusesTyping", TStart::Closed, true, Qt::Key_X, {}, "Peas", 0, 0, 0, true},
    {"ReadOnlyRefusesBackspace",
     TStart::Closed,
     true,
     Qt::Key_Backspace,
     {},
     "Peas",
     0,
     0,
     0,
     true},
    {"ReadOnlyRefusesDelete", TStart::Closed, true, Qt::Key_Delete, {}, "Peas", 0, 0, 0, true},
    {"ReadOnlyRefusesPaste", TStart::Closed, true, Qt::Key_V, Qt::ControlModifier, "Peas", 0, 0, 0,
     true},
    {"ReadOnlyRefusesCut", TStart::Closed, true, Qt::Key_X, Qt::ControlModifier, "Peas", 0, 0, 0,
     true},
    {"ReadOnlyEnterStillReachesDefault",
     TStart::Closed,
     true,
     Qt::Key_Return,
     {},
     "Peas",
     1,
     0,
     0,
     true},
};

// The row's Name becomes the test name's suffix, so each Name has to be unique and made of
// letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Table, DropDownEditKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DropDownEdit, SecondEscReachesTheCancelButtonAndBothUndo) {
  FocusE();
  // Focus entry selected all of "Peas", so the typing replaces it with "Kale".
  QTest::keyClicks(E, "Kale");  // typing is editing here
  ASSERT_TRUE(E->Editing());
  // The first Escape undoes to the entry text and ends editing without reaching Cancel; only the
  // second, with nothing left to undo, reaches the Cancel button.
  QTest::keyClick(E, Qt::Key_Escape);
  EXPECT_EQ(E->GetText(), "Peas");
  EXPECT_EQ(CancelClicks, 0);
  EXPECT_FALSE(E->Editing());
  QTest::keyClick(E, Qt::Key_Escape);
  EXPECT_EQ(CancelClicks, 1);
  EXPECT_EQ(E->GetText(), "Peas");
}

// ---- OnChange ----

TEST_F(DropDownEdit, OnChangeOncePerRealChangeByTheUserAndNoneForTheProgram) {
  FocusE();
  E->SetSelStart(4);
  // The caret is moved to the end first, so nothing selected is replaced; each keystroke fires one
  // OnChange with the text after it: "Peas" + "e" gives "Pease", then "Peasex".
  QTest::keyClicks(E, "ex");
  EXPECT_EQ(E->Changes, (std::vector<std::string>{"Pease", "Peasex"}));
  E->Changes.clear();
  E->SetText("Kale");
  E->SetText("Kale");
  EXPECT_TRUE(E->Changes.empty()) << "the program's SetText fires no OnChange";
  EXPECT_TRUE(E->Editing());
  // The program's text fires nothing but still becomes the last notified text, so the Escape
  // below, which returns to "Peas", counts as exactly one change.
  EXPECT_EQ(E->LastNotifiedText(), "Kale");
  QTest::keyClick(E, Qt::Key_Escape);  // undoes to the entry text: the user's change
  EXPECT_EQ(E->Changes, (std::vector<std::string>{"Peas"}));
  E->Changes.clear();
  E->SetSelStart(0);
  QTest::keyClick(E, Qt::Key_Left);  // moves the caret, changes nothing
  // The text is already "Peas" after the Escape, so this set is no change, and as a program set it
  // would fire nothing anyway.
  E->SetText("Peas");
  EXPECT_TRUE(E->Changes.empty());
}

// ---- Focus ----

TEST_F(DropDownEdit, EntryInitialisesOncePerFocusPeriodAndSelectsAll) {
  FocusE();
  EXPECT_EQ(E->Inits, 1);
  EXPECT_EQ(E->UndoText(), "Peas");
  EXPECT_EQ(E->SelStart(), 0);
  EXPECT_EQ(E->SelLength(), 4) << "AutoSelect";
  E->DropDown(dsUserAction);  // the window does not take the focus
  E->CloseUp();
  EXPECT_EQ(E->Inits, 1);
  QTest::keyClick(E, Qt::Key_Tab);
  EXPECT_TRUE(B->hasFocus());
  EXPECT_EQ(E->Exits, 1);
  EXPECT_FALSE(E->Editing());
  // (20, 12) lies in the text, well left of the button centred at (140, 12).
  Click(E, QPoint(20, 12));  // a click in the text places the caret
  EXPECT_TRUE(E->hasFocus());
  EXPECT_EQ(E->Inits, 2);
  // Entry by a mouse click leaves the caret where it fell rather than selecting all as the
  // keyboard entry did.
  EXPECT_EQ(E->SelLength(), 0);
  E->SetAutoSelect(false);
  QTest::keyClick(E, Qt::Key_Tab);
  // Turning AutoSelect off during focus does not affect exit counting.
  EXPECT_EQ(E->Exits, 2) << "OnExit once per exit";
}

TEST_F(DropDownEdit, AutoDropDownOnEntryAndAClickOnTheButtonSelectsAll) {
  // adFocused opens the list on focus entry; a button click on an unfocused edit both enters and
  // presses the button.
  E->SetAutoDropDown(adFocused);
  Click(E, ButtonCentre());
  EXPECT_TRUE(E->hasFocus());
  EXPECT_TRUE(E->DroppedDown()) << "the press that entered does not close what the entry opened";
  EXPECT_EQ(E->SelLength(), 4);
  // Only the entry opened the list, so DropDowns has one dsFocused entry and no dsUserAction from
  // the press.
  EXPECT_EQ(E->DropDowns, (std::vector<TDropDownState>{dsFocused}));
}

TEST_F(DropDownEdit, RegainFocusKeepsTheFocusThroughTheExit) {
  FocusE();
  // RegainOnExit makes the edit refuse to let the focus go: the Tab leaves E focused and OnExit
  // uncounted.
  E->RegainOnExit = true;
  QTest::keyClick(E, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(E->hasFocus());
  EXPECT_EQ(E->Exits, 0);
  EXPECT_TRUE(Errors.Messages.empty()) << "the abort is silent";
  B->setFocus();  // after the fact: the focus comes back
  // Several passes of the event loop give a deferred return of the focus time to arrive.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_TRUE(E->hasFocus());
  E->RegainOnExit = false;
  QTest::keyClick(E, Qt::Key_Tab);
  EXPECT_TRUE(B->hasFocus());
  EXPECT_EQ(E->Exits, 1);
}

// ---- The drop-down window ----

TEST_F(DropDownEdit, MadeOnceAndOnDropDownOnlyWhileHidden) {
  FocusE();
  E->DropDown(dsUserAction);
  // A second DropDown while shown neither creates the window again nor records another OnDropDown.
  E->DropDown(dsChanged);
  EXPECT_EQ(E->Creates, 1);
  EXPECT_EQ(E->DropDowns, (std::vector<TDropDownState>{dsUserAction}));
  E->CloseUp();
  // A CloseUp on a list already closed does nothing: CloseUps and Destroys stay at one.
  E->CloseUp();
  EXPECT_EQ(E->CloseUps, 1);
  EXPECT_EQ(E->Destroys, 1);
  // Reopening with dsChanged is recorded, while Creates staying at one shows creation is skipped
  // when the window still exists.
  E->DropDown(dsChanged);
  EXPECT_EQ(E->Creates, 1) << "the subclass kept its window";
  EXPECT_EQ(E->DropDowns, (std::vector<TDropDownState>{dsUserAction, dsChanged}));
  EXPECT_TRUE(E->hasFocus());
  // Pointer comparison: the top-level window, not the drop-down, is still the active one.
  EXPECT_TRUE(QApplication::activeWindow() == FWindow.get()) << "the window never activates";
}

TEST_F(DropDownEdit, AnExceptionWhileShowingClosesAndReachesTheCaller) {
  FocusE();
  // RaiseOnShow makes showing the window throw; the edit closes up and destroys before the
  // exception reaches this caller.
  E->RaiseOnShow = true;
  EXPECT_THROW(E->DropDown(dsUserAction), Exception);
  EXPECT_FALSE(E->DroppedDown());
  EXPECT_EQ(E->CloseUps, 1);
  EXPECT_EQ(E->Destroys, 1);
}

enum class TCloseWay { ClickElsewhere, FocusLoss, Deactivation, SecondButtonPress };

class DropDownEditCloses : public DropDownEdit, public ::testing::WithParamInterface<TCloseWay> {};

TEST_P(DropDownEditCloses, WithOneCloseUp) {
  FocusE();
  // Each way of closing starts from a list opened by the user's button click, so CloseUps starts
  // at zero.
  Click(E, ButtonCentre());
  ASSERT_TRUE(E->DroppedDown());
  switch (GetParam()) {
    case TCloseWay::ClickElsewhere:
      // (390, 290) lies inside the 400 x 300 window, away from both edits and both buttons.
      Click(FWindow.get(), QPoint(390, 290));
      break;
    case TCloseWay::FocusLoss:
      B->setFocus();
      break;
    case TCloseWay::Deactivation: {
      // Showing and activating another top-level window deactivates FWindow; `other` is destroyed
      // at the end of this block.
      QWidget other;
      other.setGeometry(600, 500, 100, 100);
      ShowActive(other);
      QApplication::processEvents();
      break;
    }
    case TCloseWay::SecondButtonPress:
      // A second press on the button toggles the open list shut.
      Click(E, ButtonCentre());
      break;
  }
  QApplication::processEvents();
  EXPECT_FALSE(E->DroppedDown());
  EXPECT_EQ(E->CloseUps, 1);
  // In every way the list was opened once, by the first click only.
  EXPECT_EQ(E->DropDowns.size(), 1u) << "the second press does not open it again";
}

INSTANTIATE_TEST_SUITE_P(Ways, DropDownEditCloses,
                         ::testing::Values(TCloseWay::ClickElsewhere, TCloseWay::FocusLoss,
                                           TCloseWay::Deactivation, TCloseWay::SecondButtonPress));

// One placement row: where the edit sits on the screen, the drop-down's size, both alignments and
// the window geometry expected.
struct TPlacement {
  const char* Name;
  QPoint EditAt;  // on the screen
  QSize DropDown;
  TDropDownAlignHorizontally Horizontal;
  TDropDownAlignVertically Vertical;
  QRect Expected;
};

class DropDownEditPlacement : public DropDownEdit,
                              public ::testing::WithParamInterface<TPlacement> {};

TEST_P(DropDownEditPlacement, OnThePinnedScreen) {
  const TPlacement& c = GetParam();
  // Subtracts the edit's (10, 10) inside the window, so the edit's top-left lands on EditAt on the
  // screen.
  FWindow->move(c.EditAt - E->pos());
  QApplication::processEvents();
  // Stops the row early if the window system placed the window somewhere else.
  ASSERT_EQ(E->mapToGlobal(QPoint(0, 0)), c.EditAt);
  E->DropDownSize = c.DropDown;
  E->Options.SetAlignHorizontally(c.Horizontal);
  E->Options.SetAlignVertically(c.Vertical);
  FocusE();
  E->DropDown(dsUserAction);
  ASSERT_TRUE(E->Window);
  // Worked rows: Below puts y at 100 + 24 = 124; TooTallBelowGoesAbove has 724 + 80 past 768, so y
  // is 700 - 80 = 620; FittingNeitherStaysBelow fits neither way and keeps 324;
  // LeftPastTheRightEdge has 900 + 200 past 1024, so x is 900 + 150 - 200 = 850; RightAtXBelowOne
  // gives 20 + 150 - 200 = -30, so it left-aligns at 20, while RightAtXOne gives exactly 1 and
  // stays right-aligned.
  EXPECT_EQ(E->Window->geometry(), c.Expected);
}

// The edit is 150 x 24; the screen 1024 x 768.
const TPlacement kPlacements[] = {
    {"Below", {100, 100}, {120, 80}, daLeft, daBottom, {100, 124, 120, 80}},
    {"TopAboveWhenItFits", {100, 100}, {120, 80}, daLeft, daTop, {100, 20, 120, 80}},
    {"TopBelowWhenNot", {100, 50}, {120, 80}, daLeft, daTop, {100, 74, 120, 80}},
    {"TooTallBelowGoesAbove", {100, 700}, {120, 80}, daLeft, daBottom, {100, 620, 120, 80}},
    {"FittingNeitherStaysBelow", {100, 300}, {120, 700}, daLeft, daBottom, {100, 324, 120, 700}},
    {"LeftPastTheRightEdgeRightAligns",
     {900, 100},
     {200, 80},
     daLeft,
     daBottom,
     {850, 124, 200, 80}},
    {"RightAligned", {300, 100}, {200, 80}, daRight, daBottom, {250, 124, 200, 80}},
    {"RightAtXBelowOneLeftAligns", {20, 100}, {200, 80}, daRight, daBottom, {20, 124, 200, 80}},
    {"RightAtXOneStays", {51, 100}, {200, 80}, daRight, daBottom, {1, 124, 200, 80}},
};

INSTANTIATE_TEST_SUITE_P(Table, DropDownEditPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The mouse ----

TEST_F(DropDownEdit, PressOnTheButtonOpensAndShowsItPressedWhileOnIt) {
  FocusE();
  const QPoint centre = ButtonCentre();
  // The press alone opens the list, before any release.
  Press(E, centre);
  EXPECT_TRUE(E->DroppedDown());
  EXPECT_TRUE(E->DropDownButtonPressed());
  Move(E, QPoint(20, 12));  // off the button, not into the window below
  EXPECT_FALSE(E->DropDownButtonPressed());
  Move(E, centre);
  EXPECT_TRUE(E->DropDownButtonPressed());
  // The release on the button ends the pressed look without changing the text.
  Release(E, centre);
  EXPECT_FALSE(E->DropDownButtonPressed());
  EXPECT_TRUE(E->DroppedDown()) << "the press opened it; the release leaves it open";
  EXPECT_EQ(E->GetText(), "Peas");
}

TEST_F(DropDownEdit, ADragFromTheButtonContinuesInTheDropDown) {
  FocusE();
  Press(E, ButtonCentre());
  ASSERT_TRUE(E->Window);
  // The window lies below the edit: (5, 10) inside it is (5, 24 + 10) in the edit.
  Move(E, QPoint(5, 34));
  // The window logs its own local coordinates, so the drag arrives with the edit's 24-pixel height
  // taken off: (5, 34) becomes (5, 10).
  Release(E, QPoint(5, 34));
  EXPECT_FALSE(E->DropDownButtonPressed());
  EXPECT_EQ(E->Window->Mouse, (std::vector<std::string>{"down 5,10", "up 5,10"}));
}

// Qt turns a quick second press into a double click: on the button it counts as the press it is.
TEST_F(DropDownEdit, DoubleClickOnTheButtonIsASecondPress) {
  FocusE();
  // Through the window handle Qt sees a press, a release, a second press and a release; the first
  // press opens the list and the second closes it.
  QTest::mouseDClick(E->window()->windowHandle(), Qt::LeftButton, {}, InWindow(E, ButtonCentre()));
  QApplication::processEvents();
  EXPECT_EQ(E->DropDowns.size(), 1u) << "opened by the first press, never a second time";
  EXPECT_FALSE(E->DroppedDown()) << "closed by the second";
  EXPECT_EQ(E->CloseUps, 1);
}

TEST_F(DropDownEdit, DoubleClickOnTheButtonOfAnOpenListClosesIt) {
  FocusE();
  Press(E, ButtonCentre());
  Release(E, ButtonCentre());
  ASSERT_TRUE(E->DroppedDown());
  // This double click is sent to the widget itself, unlike the window-handle one in the test
  // above.
  QTest::mouseDClick(E, Qt::LeftButton, {}, ButtonCentre());
  QApplication::processEvents();
  EXPECT_FALSE(E->DroppedDown());
  EXPECT_EQ(E->DropDowns.size(), 1u) << "not reopened";
  EXPECT_EQ(E->CloseUps, 1);
  // A double click on the text is the edit's own: the list stays shut.
  QTest::mouseDClick(E, Qt::LeftButton, {}, QPoint(20, 12));
  EXPECT_FALSE(E->DroppedDown());
  EXPECT_EQ(E->DropDowns.size(), 1u);
}

TEST_F(DropDownEdit, ButtonCursorOverTheButton) {
  E->SetButtonCursor(crHandPoint);
  Move(E, QPoint(60, 12));  // a move to where the pointer already is brings no event
  Move(E, ButtonCentre());
  // Over the button the cursor is the ButtonCursor, crHandPoint shown as Qt's pointing hand.
  EXPECT_EQ(E->cursor().shape(), Qt::PointingHandCursor);
  Move(E, QPoint(20, 12));
  // Over the text the line edit's own I-beam returns.
  EXPECT_EQ(E->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(DropDownEdit, ReadOnlyRefusesTheMiddleButtonAndTheContextMenuPaste) {
  FocusE();
  E->SetReadOnly(true);
  // The middle button pastes from the selection clipboard where the platform has one; read-only
  // must refuse it.
  QApplication::clipboard()->setText(QStringLiteral("Kale"), QClipboard::Selection);
  QTest::mouseClick(E->window()->windowHandle(), Qt::MiddleButton, {}, InWindow(E, QPoint(20, 12)));
  EXPECT_EQ(E->GetText(), "Peas");
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 12), E->mapToGlobal(QPoint(20, 12)));
  QApplication::sendEvent(E, &event);
  // In read-only only Undo stays enabled; every command that changes the text is disabled.
  for (const char* command : {"Cut", "Paste", "Delete", "Undo"}) {
    QAction* action = MenuAction(QLatin1String(command));
    ASSERT_TRUE(action) << command;
    EXPECT_EQ(action->isEnabled(), std::string(command) == "Undo") << command;
  }
  ASSERT_TRUE(MenuAction(QStringLiteral("Paste")));
  MenuAction(QStringLiteral("Paste"))->trigger();  // a disabled action does nothing
  EXPECT_EQ(E->GetText(), "Peas");
  // Closes the menu so it stays out of later tests' menu lookups.
  CloseMenus();
}

// A drop of text: the edit inserts it where it falls, unless it may not be changed.
void DropText(QWidget* target, const QString& text) {
  QMimeData data;
  data.setText(text);
  // (30, 12) falls in the text, left of the button.
  const QPointF at(30, 12);
  // The enter is sent before the drop, in the order a real drag delivers them.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

TEST_F(DropDownEdit, ADropFollowsTheSameRules) {
  FocusE();
  E->Changes.clear();
  E->SetReadOnly(true);
  DropText(E, QStringLiteral("Kale"));
  EXPECT_EQ(E->GetText(), "Peas");
  EXPECT_TRUE(E->Changes.empty());
  E->SetReadOnly(false);
  DropText(E, QStringLiteral("Kale"));
  // Only the presence of "Kale" is checked, since where it lands depends on the character under x
  // 30.
  EXPECT_NE(E->GetText().find("Kale"), std::string::npos);
  EXPECT_EQ(E->Changes.size(), 1u);
}

TEST_F(DropDownEdit, TheContextMenusUndoIsUndoChanges) {
  FocusE();
  QTest::keyClicks(E, "Kale");
  ASSERT_EQ(E->GetText(), "Kale");
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 12), E->mapToGlobal(QPoint(20, 12)));
  QApplication::sendEvent(E, &event);
  QAction* undo = MenuAction(QStringLiteral("Undo"));
  ASSERT_TRUE(undo);
  // The menu's Undo restores the focus-entry text and ends editing, as Escape did in the key
  // table.
  undo->trigger();
  EXPECT_EQ(E->GetText(), "Peas") << "back to the text at focus entry";
  EXPECT_FALSE(E->Editing());
  CloseMenus();
}

TEST_F(DropDownEdit, HighlightTextLeavesTheCaretAtTheStart) {
  FocusE();
  E->HighlightText(1, 2);
  EXPECT_EQ(E->SelStart(), 1);
  EXPECT_EQ(E->SelLength(), 2);
  // After highlighting, the caret sits at the selection's start, equal to SelStart, not at its
  // end.
  EXPECT_EQ(E->cursorPosition(), 1);
}

}  // namespace
