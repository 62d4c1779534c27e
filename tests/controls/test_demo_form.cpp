// The demo form's scenarios as one table. Each row drives the dialog with real key and mouse
// events and states what a person would see: the text, ItemIndex and Value of one control,
// whether its list is open, the counts of its events, the beeps, the messages shown, where the
// focus stands and whether the dialog closed. The file runs twice: offscreen among the widget
// tests, and in a real X server (demo_xserver_tests, tests/controls/demo/XServerMain.cpp), where
// the pointer and the keys go through the server (demo/ServerMouse.h) and the screen after each
// row is saved in the build folder. A few pixels of the screen are probed in both runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "controls/IncCombo.h"
#include "controls/date/DatBase.h"
#include "tests/controls/DemoForm.h"
#include "tests/controls/demo/ServerMouse.h"
#include "tests/support/ControlsFixture.h"

namespace demo_form_test {

constexpr int kNoIndex = -2;  // the control has no ItemIndex (an edit)
constexpr int kOpen = -1;     // the dialog is still shown

class DemoForm;

// What the dialog shows after a scenario.
struct TExpect {
  const char* Control;
  std::string Text;
  int ItemIndex;
  std::string Value;
  bool Dropped;
  TDemoCounts Counts;
  size_t Beeps;
  size_t Messages;
  const char* Focus;  // the object name of the focused control ("" when the dialog is gone)
  int Result;         // kOpen, QDialog::Accepted or QDialog::Rejected
};

struct TScenario {
  const char* Name;
  std::function<void(DemoForm&)> Steps;  // may make checks of its own
  TExpect Expect;
};

void PrintTo(const TScenario& s, std::ostream* out) { *out << s.Name; }

bool RealScreen() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

class DemoForm : public ControlsTest, public ::testing::WithParamInterface<TScenario> {
 public:
  void SetUp() override {
    ControlsTest::SetUp();
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    Form = std::make_unique<TDemoForm>();
    ShowActive(*Form);
    Form->Month->setFocus();
    Settle();
    ASSERT_TRUE(Form->Month->hasFocus());
    Form->ResetCounts();
  }
  void TearDown() override {
    Form.reset();
    for (QWidget* w : Others) delete w;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ControlsTest::TearDown();
  }

  static void Settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  QWindow* Window() const { return Form->windowHandle(); }

  // Clicks `w` at `p` (its own coordinates): through the X server when the run has one, else
  // through the dialog's window.
  void Click(QWidget* w, QPoint p) {
    if (GServerMouse) {
      GServerMouse->Click(w->mapToGlobal(p));
    } else {
      QTest::mouseClick(Window(), Qt::LeftButton, {}, w->mapTo(Form.get(), p));
    }
    Settle();
  }
  static QPoint ButtonPoint(TsdiCustomEdit* c) {
    const TRect r = c->ButtonRect();
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  void ClickButton(TsdiCustomEdit* c) { Click(c, ButtonPoint(c)); }
  // The middle of a data row of c's open list, in the list's coordinates.
  static QPoint RowPoint(TIncCombo* c, int row) {
    const TRect r = c->List()->CellRect(0, row);
    return QPoint(r.Left + 5, (r.Top + r.Bottom) / 2);
  }
  void ClickRow(TIncCombo* c, int row) {
    const QPoint p = RowPoint(c, row);
    if (GServerMouse) {
      GServerMouse->Click(c->List()->mapToGlobal(p));
    } else {
      QWindow* list = c->List()->windowHandle();
      QTest::mousePress(list, Qt::LeftButton, {}, p);
      QTest::mouseRelease(list, Qt::LeftButton, {}, p);
    }
    Settle();
  }
  // Clicks the open calendar of `d` at `p`, a point in the calendar's client coordinates.
  void ClickCalendar(TDateEditPlus* d, QPoint p) {
    TDropDownCalendar* c = d->Calendar();
    ASSERT_NE(c, nullptr);
    p += QPoint(c->ClientOffset(), c->ClientOffset());
    if (GServerMouse) {
      GServerMouse->Click(c->mapToGlobal(p));
    } else {
      QWindow* window = c->window()->windowHandle();
      const QPoint inWindow = c->mapTo(c->window(), p);
      QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
      QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow);
    }
    Settle();
  }
  static QPoint Middle(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
  // The screen rectangle of day `day`'s cell in d's open calendar.
  static QRect DayOnScreen(TDateEditPlus* d, int day) {
    TDropDownCalendar* c = d->Calendar();
    const TRect r = c->ReturnDayRect(day);
    const int o = c->ClientOffset();
    return QRect(c->mapToGlobal(QPoint(r.Left + o, r.Top + o)),
                 QSize(r.Right - r.Left, r.Bottom - r.Top));
  }

  // Presses c's button, drags into the list to `row` and releases there.
  void DragToRow(TIncCombo* c, int row) {
    if (GServerMouse) {
      GServerMouse->Move(c->mapToGlobal(ButtonPoint(c)));
      GServerMouse->Press();
      Settle();
      ASSERT_TRUE(c->DroppedDown());
      const QPoint target = c->List()->mapToGlobal(RowPoint(c, row));
      GServerMouse->Move(target - QPoint(0, 3));
      GServerMouse->Move(target);
      GServerMouse->Release();
      Settle();
      return;
    }
    QTest::mousePress(Window(), Qt::LeftButton, {}, c->mapTo(Form.get(), ButtonPoint(c)));
    Settle();
    ASSERT_TRUE(c->DroppedDown());
    const QPoint p = RowPoint(c, row);
    // Qt delivers a drag to the widget that took the press: moves and release go to the dialog's
    // window, in its coordinates.
    const QPoint inForm = Form->mapFromGlobal(c->List()->mapToGlobal(p));
    QTest::mouseMove(Window(), inForm);
    Settle();
    QTest::mouseRelease(Window(), Qt::LeftButton, {}, inForm);
    Settle();
  }
  // Keys go to the focus: through the X server when the run has one, else Qt Test's.
  void Key(Qt::Key key) {
    if (GServerKeyboard) {
      GServerKeyboard->Key(key);
    } else {
      QTest::keyClick(QApplication::focusWidget(), key);
    }
    Settle();
  }
  void Type(const char* text) {
    if (GServerKeyboard) {
      GServerKeyboard->Type(text);
    } else {
      QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text));
    }
    Settle();
  }
  static std::string FocusName() {
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName().toStdString() : std::string();
  }

  // The whole screen; on a real screen also saved as screenshots/`name`.png in the build folder.
  static QImage Screenshot(const std::string& name) {
    Settle();
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
            QImage::Format_RGB32);
    if (RealScreen()) {
      QDir().mkpath(QStringLiteral("screenshots"));
      EXPECT_TRUE(shot.save(QString::fromStdString("screenshots/" + name + ".png")));
    }
    return shot;
  }
  // The screen rectangle of c's button.
  static QRect ButtonOnScreen(TIncCombo* c) {
    const TRect r = c->ButtonRect();
    return QRect(c->mapToGlobal(QPoint(r.Left, r.Top)), QSize(r.Right - r.Left, r.Bottom - r.Top));
  }
  // How many pixels of `area` in `shot` have the colour `rgb`.
  static int CountOf(const QImage& shot, const QRect& area, QRgb rgb) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if ((shot.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF)) ++n;
    return n;
  }

  std::unique_ptr<TDemoForm> Form;
  std::vector<QWidget*> Others;  // other top-level windows a scenario opened
};

TIncCombo* ComboNamed(TDemoForm& f, const std::string& name) {
  return f.findChild<TIncCombo*>(QString::fromStdString(name));
}

const TDemoCounts kNone{};

const TScenario kScenarios[] = {
    {"OpenByTheButton", [](DemoForm& t) { t.ClickButton(t.Form->Month); },
     {"Month", "", -1, "", true, {0, 1, 0, 0}, 0, 0, "Month", kOpen}},
    // A paging key drops a closed list down and selects nothing yet; the next one picks.
    {"OpenByAPagingKey",
     [](DemoForm& t) {
       t.Key(Qt::Key_PageDown);
       EXPECT_TRUE(t.Form->Month->DroppedDown());
       EXPECT_EQ(t.Form->Month->GetText(), "");
       t.Key(Qt::Key_PageDown);
     },
     {"Month", "January", 0, "1", true, {1, 1, 0, 0}, 0, 0, "Month", kOpen}},
    {"TypeWhileOpen",
     [](DemoForm& t) {
       t.ClickButton(t.Form->Month);
       t.Type("ma");
     },
     {"Month", "March", 2, "3", true, {1, 1, 0, 0}, 0, 0, "Month", kOpen}},
    {"PickARowByAClick",
     [](DemoForm& t) {
       t.ClickButton(t.Form->Month);
       t.ClickRow(t.Form->Month, 4);
     },
     {"Month", "May", 4, "5", false, {1, 1, 1, 0}, 0, 0, "Month", kOpen}},
    {"PickARowByADrag", [](DemoForm& t) { t.DragToRow(t.Form->Week, 2); },
     {"Week", "Wednesday", 2, "Wednesday", false, {1, 1, 1, 0}, 0, 0, "Week", kOpen}},
    {"AClickOutsideClosesWithNoChange",
     [](DemoForm& t) {
       t.ClickButton(t.Form->Month);
       t.Click(t.Form.get(), QPoint(500, 400));
     },
     {"Month", "", -1, "", false, {0, 1, 1, 0}, 0, 0, "Month", kOpen}},
    {"TheButtonAgainClosesAndDoesNotReopen",
     [](DemoForm& t) {
       t.ClickButton(t.Form->Month);
       t.ClickButton(t.Form->Month);
     },
     {"Month", "", -1, "", false, {0, 1, 1, 0}, 0, 0, "Month", kOpen}},
    {"TheListNearTheBottomOpensAbove",
     [](DemoForm& t) {
       TIncCombo* c = t.Form->Bottom;
       t.Click(c, QPoint(10, 12));
       t.ClickButton(c);
       ASSERT_TRUE(c->DroppedDown());
       const QRect list = c->List()->frameGeometry();
       const QPoint top = c->mapToGlobal(QPoint(0, 0));
       EXPECT_EQ(list.bottom() + 1, top.y()) << "the list's edge just above its edit";
       EXPECT_EQ(list.left(), top.x());
     },
     {"Bottom", "", -1, "", true, {0, 1, 0, 0}, 0, 0, "Bottom", kOpen}},
    {"TheListNearTheRightEdgeIsRightAligned",
     [](DemoForm& t) {
       TIncCombo* c = t.Form->Right;
       t.Click(c, QPoint(10, 12));
       t.ClickButton(c);
       ASSERT_TRUE(c->DroppedDown());
       const QRect list = c->List()->frameGeometry();
       const QPoint corner = c->mapToGlobal(QPoint(c->width(), c->height()));
       EXPECT_GT(list.width(), c->width()) << "a list wider than its edit";
       EXPECT_EQ(list.right() + 1, corner.x()) << "right-aligned with its edit";
       EXPECT_EQ(list.top(), corner.y()) << "the list's edge just below its edit";
       EXPECT_LE(list.right(), 1023);
     },
     {"Right", "", -1, "", true, {0, 1, 0, 0}, 0, 0, "Right", kOpen}},
    {"TabThroughEveryControl",
     [](DemoForm& t) {
       std::vector<std::string> order;
       for (int i = 0; i < 12; ++i) {
         t.Key(Qt::Key_Tab);
         order.push_back(DemoForm::FocusName());
       }
       const std::vector<std::string> expected = {"Week",   "Crop",  "Free",   "Masked",
                                                  "Dated",  "Plain", "Sown",   "Bottom",
                                                  "Right",  "OK",    "Cancel", "Month"};
       EXPECT_EQ(order, expected);
       for (const char* name : {"Week", "Crop", "Free", "Masked", "Dated", "Plain", "Sown",
                                "Bottom", "Right"})
         EXPECT_EQ(t.Form->Counts(name).Exit, 1) << name;
     },
     {"Month", "", -1, "", false, {0, 0, 0, 1}, 0, 0, "Month", kOpen}},
    {"EscOnceUndoesTwiceCancels",
     [](DemoForm& t) {
       t.Type("ju");
       EXPECT_EQ(t.Form->Month->GetText(), "June");
       t.Key(Qt::Key_Escape);
       EXPECT_TRUE(t.Form->isVisible()) << "the first Esc only undoes";
       EXPECT_EQ(t.Form->Month->GetText(), "");
       t.Key(Qt::Key_Escape);
     },
     // "j" shows January, "u" June, Esc the empty text of entry: three changes.
     {"Month", "", -1, "", false, {3, 0, 0, 0}, 0, 0, "", QDialog::Rejected}},
    {"EnterAccepts",
     [](DemoForm& t) {
       t.Type("ap");
       t.Key(Qt::Key_Return);
     },
     {"Month", "April", 3, "4", false, {1, 0, 0, 0}, 0, 0, "", QDialog::Accepted}},
    {"ALetterIntoADigitMaskBeeps",
     [](DemoForm& t) {
       t.Click(t.Form->Masked, QPoint(40, 12));
       t.Key(Qt::Key_End);
       t.Type("a");
     },
     {"Masked", "1", kNoIndex, "", false, {0, 0, 0, 0}, 1, 0, "Masked", kOpen}},
    {"AnInvalidTextKeepsTheFocusAndShowsTheMessageOnce",
     [](DemoForm& t) {
       t.Click(t.Form->Dated, QPoint(10, 12));
       t.Type("1");
       t.Click(t.Form->Plain, QPoint(10, 12));
       EXPECT_EQ(t.Form->Counts("Plain"), kNone);
     },
     // The message comes with its beep, once.
     {"Dated", "1", kNoIndex, "", false, {1, 0, 0, 0}, 1, 1, "Dated", kOpen}},
    {"AutoFillTypesTheLiteral",
     [](DemoForm& t) {
       t.Click(t.Form->Dated, QPoint(10, 12));
       t.Type("12");
       EXPECT_EQ(t.Form->Dated->Text(), "12-");
       t.Type("3");
     },
     {"Dated", "12-3", kNoIndex, "", false, {3, 0, 0, 0}, 0, 0, "Dated", kOpen}},
    {"AnotherWindowTakingTheFocusClosesTheListWithNoExit",
     [](DemoForm& t) {
       t.ClickButton(t.Form->Month);
       ASSERT_TRUE(t.Form->Month->DroppedDown());
       auto* other = new QWidget;
       t.Others.push_back(other);
       other->setGeometry(10, 10, 60, 40);
       other->show();
       other->activateWindow();
       ASSERT_TRUE(QTest::qWaitForWindowActive(other));
       DemoForm::Settle();
     },
     {"Month", "", -1, "", false, {0, 1, 1, 0}, 0, 0, "", kOpen}},
    // The date edit: its calendar opens by the button, steps a month at once, and a day picked
    // closes it with the text following; the selected day is on the screen in its colour.
    {"DateOpenStepAMonthAndPickADay",
     [](DemoForm& t) {
       TDateEditPlus* d = t.Form->Sown;
       t.ClickButton(d);
       ASSERT_TRUE(d->DroppedDown());
       EXPECT_EQ(d->GetText(), "15/05/2024") << "the edit format with the focus";
       TDropDownCalendar* c = d->Calendar();
       t.ClickCalendar(d, DemoForm::Middle(c->ButtonRect(TCustomCalendarEdit::cbNextMonth)));
       EXPECT_EQ(d->GetText(), "15/06/2024") << "the month at once";
       ASSERT_TRUE(d->DroppedDown());
       const QImage shot = DemoForm::Screenshot("DateCalendarOpen");
       const QRgb blue = qRgb(0, 0, 255);
       EXPECT_GT(DemoForm::CountOf(shot, DemoForm::DayOnScreen(d, 15), blue), 0) << "the selected day in blue";
       EXPECT_EQ(DemoForm::CountOf(shot, DemoForm::DayOnScreen(d, 16), blue), 0) << "the next day not";
       EXPECT_EQ(DemoForm::CountOf(shot, shot.rect(), qRgb(128, 128, 0)), 0) << "no olive";
       t.ClickCalendar(d, DemoForm::Middle(c->ReturnDayRect(20)));
       EXPECT_FALSE(d->DroppedDown());
       EXPECT_EQ(d->Date(), EncodeDate(2024, 6, 20));
     },
     // Changes: the format at entry, the month, the day.
     {"Sown", "20/06/2024", kNoIndex, "", false, {3, 1, 1, 0}, 0, 0, "Sown", kOpen}},
    // Typed cell by cell: a separator moves on to the next cell; leaving shows the long format.
    {"DateTypedWithSeparatorsThenLeft",
     [](DemoForm& t) {
       t.Click(t.Form->Sown, QPoint(10, 12));
       t.Key(Qt::Key_Home);
       t.Type("3/9/25");
       EXPECT_EQ(t.Form->Sown->GetText(), "3/9/25");
       t.Key(Qt::Key_Tab);
       EXPECT_EQ(DemoForm::FocusName(), "Bottom");
     },
     // Entry, 3, 9, 2, 25 and the exit: six changes; 25 is 2025 in the current century.
     {"Sown", "Wednesday, September 3, 2025", kNoIndex, "", false, {6, 0, 0, 1}, 0, 0, "Bottom",
      kOpen}},
    {"DateBadDayIsUndoneOnLeaving",
     [](DemoForm& t) {
       t.Click(t.Form->Sown, QPoint(10, 12));
       t.Key(Qt::Key_Home);
       t.Type("31/2");
       EXPECT_EQ(t.Form->Sown->GetText(), "31/2/2024");
       t.Key(Qt::Key_Tab);
     },
     // Entry, 3, 31, 2, the undo to the entry's date and the exit: six changes.
     {"Sown", "Wednesday, May 15, 2024", kNoIndex, "", false, {6, 0, 0, 1}, 0, 0, "Bottom",
      kOpen}},
};

TEST_P(DemoForm, Scenario) {
  const TScenario& s = GetParam();
  s.Steps(*this);
  Screenshot(s.Name);
  const TExpect& e = s.Expect;
  QWidget* control = Form->findChild<QWidget*>(QString::fromLatin1(e.Control));
  ASSERT_NE(control, nullptr);
  if (auto* combo = dynamic_cast<TIncCombo*>(control)) {
    EXPECT_EQ(combo->GetText(), e.Text);
    EXPECT_EQ(combo->ItemIndex(), e.ItemIndex);
    EXPECT_EQ(combo->Value(), e.Value);
    EXPECT_EQ(combo->DroppedDown(), e.Dropped);
  } else if (auto* date = dynamic_cast<TDateEditPlus*>(control)) {
    EXPECT_EQ(date->GetText(), e.Text);
    EXPECT_EQ(date->DroppedDown(), e.Dropped);
    EXPECT_EQ(e.ItemIndex, kNoIndex);
  } else if (auto* edit = dynamic_cast<TPxMaskEdit*>(control)) {
    EXPECT_EQ(edit->Text(), e.Text);
    EXPECT_EQ(e.ItemIndex, kNoIndex);
  }
  EXPECT_EQ(Form->Counts(e.Control), e.Counts);
  EXPECT_EQ(Beeps.Kinds.size(), e.Beeps);
  EXPECT_EQ(Errors.Messages.size(), e.Messages);
  if (e.Result == kOpen) {
    EXPECT_TRUE(Form->isVisible());
    if (*e.Focus) {
      EXPECT_EQ(FocusName(), e.Focus);
    }
  } else {
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->result(), e.Result);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DemoForm, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<TScenario>& info) {
                           return std::string(info.param.Name);
                         });

// The dialog's fixed parts: the version as the program's version block gives it, the default
// and cancel buttons, the counts of items.
class DemoDialog : public DemoForm {};

TEST_F(DemoDialog, ShowsTheVersionAndItsButtons) {
  const TFileVersionInfo info;
  ASSERT_FALSE(info.FileVersion.empty()) << "the program is stamped with its version";
  EXPECT_EQ(Form->Version->text().toStdString(), "Version " + info.FileVersion);
  EXPECT_TRUE(Form->Ok->isDefault());
  EXPECT_EQ(DefaultButton(Form.get()), Form->Ok);
  EXPECT_EQ(CancelButton(Form.get()), Form->Cancel);
  EXPECT_EQ(Form->Month->Items().Count(), 12);
  EXPECT_EQ(Form->Crop->Items().Count(), 30);
  EXPECT_EQ(Form->Masked->Text(), "1");
  EXPECT_FALSE(Form->Disabled->isEnabled());
  Screenshot("Dialog");
}

// What a person looks for on the screen: the buttons' faces with no olive (the glyph's
// transparent colour) anywhere, the disabled half of the glyph on the disabled combo, a list's
// edge right below its edit, and the highlight on the row of the picked item.
TEST_F(DemoDialog, TheScreenShowsFacesGlyphsAndTheHighlightedRow) {
  const QRgb kOlive = qRgb(128, 128, 0);
  const QRgb kBlack = qRgb(0, 0, 0);
  QImage shot = Screenshot("Faces");
  ASSERT_EQ(shot.size(), QSize(1024, 768));
  EXPECT_EQ(DemoForm::CountOf(shot, shot.rect(), kOlive), 0) << "olive shows through a glyph";
  const QRect enabled = ButtonOnScreen(Form->Month);
  const QRect disabled = ButtonOnScreen(Form->Disabled);
  EXPECT_GT(DemoForm::CountOf(shot, enabled, kBlack), 0) << "the enabled glyph is black";
  EXPECT_EQ(DemoForm::CountOf(shot, disabled, kBlack), 0) << "the disabled half has no black";
  const QRgb face = shot.pixel(disabled.left() + 2, disabled.top() + 2) & 0xFFFFFF;
  int drawn = 0;  // pixels of the disabled glyph: neither the face nor black
  for (int y = disabled.top() + 3; y < disabled.bottom() - 2; ++y)
    for (int x = disabled.left() + 3; x < disabled.right() - 2; ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) != face) ++drawn;
  EXPECT_GT(drawn, 0) << "the disabled glyph is drawn";

  // The two-column list with titles and a scroll bar, its edge just below its edit; the picked
  // row highlighted.
  TIncCombo* c = Form->Crop;
  Click(c, QPoint(10, 12));
  ClickButton(c);
  ASSERT_TRUE(c->DroppedDown());
  ASSERT_TRUE(c->hasFocus());
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(c->GetText(), "Crop 04");
  EXPECT_EQ(c->ItemIndex(), 3);
  shot = Screenshot("CropListOpen");
  const QRect list = c->List()->frameGeometry();
  const QPoint editBottom = c->mapToGlobal(QPoint(c->width() / 2, c->height()));
  EXPECT_EQ(list.top(), editBottom.y()) << "the list's edge just below its edit";
  const QRgb window = Form->palette().color(QPalette::Window).rgb() & 0xFFFFFF;
  EXPECT_NE(shot.pixel(editBottom.x(), list.top()) & 0xFFFFFF, window)
      << "the list's edge is drawn there";
  EXPECT_EQ(shot.pixel(editBottom.x(), list.top() - 3) & 0xFFFFFF, Form->Crop->palette().color(
                QPalette::Base).rgb() & 0xFFFFFF)
      << "the edit's own face above it";
  const int row = c->List()->Row();
  const TRect cell = c->List()->CellRect(0, row);
  const QPoint inRow = c->List()->mapToGlobal(QPoint(cell.Left + 1, (cell.Top + cell.Bottom) / 2));
  const QRgb highlight = c->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF;
  EXPECT_EQ(shot.pixel(inRow) & 0xFFFFFF, highlight) << "the picked row is highlighted";
  const TRect other = c->List()->CellRect(0, row + 1);
  const QPoint inOther =
      c->List()->mapToGlobal(QPoint(other.Left + 1, (other.Top + other.Bottom) / 2));
  EXPECT_NE(shot.pixel(inOther) & 0xFFFFFF, highlight) << "only the picked row";
  EXPECT_TRUE(c->List()->isVisible());
  Key(Qt::Key_Escape);
}

}  // namespace demo_form_test
