// A date edit on a shown form beside a plain edit to leave to, with counters of its events and
// helpers that type keys (with a few named keys), click and open its calendar by real events.
#pragma once

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/date/DatBase.h"
#include "platform/DateTime.h"
#include "tests/support/ControlsFixture.h"

class DateEditTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    MakeForm();
  }

  // A new form with a new date edit, the counters and recorders cleared.
  void MakeForm() {
    Form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Changes = BadDates = CloseUps = 0;
    BadAction = daContinue;
    Beeps.Kinds.clear();
    Errors.Messages.clear();
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    Form = std::make_unique<QWidget>();
    Form->resize(420, 320);
    Edit = new TDateEditPlus(Form.get());
    Edit->setObjectName(QStringLiteral("Date"));
    Edit->setGeometry(10, 10, 200, 24);
    Other = new QLineEdit(Form.get());
    Other->setObjectName(QStringLiteral("Other"));
    Other->setGeometry(10, 280, 100, 24);
    Edit->OnChange = [this](TObject*) { ++Changes; };
    Edit->OnBadDate = [this](TObject*, TBadDateAction& action) {
      ++BadDates;
      action = BadAction;
    };
    Edit->OnCloseUp = [this](TObject*) { ++CloseUps; };
  }

  void TearDown() override {
    Form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ControlsTest::TearDown();
  }

  static TDateTime Ymd(int y, int m, int d) {
    return EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m),
                      static_cast<uint16_t>(d));
  }

  // Shows the form with the focus in the other edit, then tabs into the date edit; counts the
  // changes from the tab on.
  void ShowAndEnter() {
    ShowActive(*Form);
    Other->setFocus();
    QApplication::processEvents();
    Changes = 0;  // the showing entered the date edit first
    QTest::keyClick(Other, Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_TRUE(Edit->hasFocus());
  }
  void Settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Types `keys` into the focused widget: characters as they stand, and {L} {R} {Home} {End}
  // {Del} {BS} {Esc} {Tab} {^A} for the keys of those names (^A: Ctrl+A).
  void Keys(const std::string& keys) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '{') {
        const size_t close = keys.find('}', i);
        const std::string name = keys.substr(i + 1, close - i - 1);
        i = close;
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        if (name == "L") key = Qt::Key_Left;
        if (name == "R") key = Qt::Key_Right;
        if (name == "Home") key = Qt::Key_Home;
        if (name == "End") key = Qt::Key_End;
        if (name == "Del") key = Qt::Key_Delete;
        if (name == "BS") key = Qt::Key_Backspace;
        if (name == "Esc") key = Qt::Key_Escape;
        if (name == "Tab") key = Qt::Key_Tab;
        if (name == "^A") {
          key = Qt::Key_A;
          modifiers = Qt::ControlModifier;
        }
        ASSERT_NE(key, Qt::Key_unknown) << name;
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
      } else {
        QTest::keyClick(QApplication::focusWidget(), keys[i]);
      }
    }
    QApplication::processEvents();
  }

  std::string Text() const { return Edit->GetText(); }
  std::string Selected() const { return Edit->selectedText().toStdString(); }

  // The calendar's client point (x, y) in its widget's coordinates.
  static QPoint CalendarPoint(TCustomCalendarEdit* c, int x, int y) {
    return {x + c->ClientOffset(), y + c->ClientOffset()};
  }
  static QPoint Centre(TCustomCalendarEdit* c, const TRect& r) {
    return CalendarPoint(c, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  void ClickEditButton() {
    const TRect r = Edit->ButtonRect();
    QTest::mouseClick(Edit, Qt::LeftButton, Qt::NoModifier,
                      QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    QApplication::processEvents();
  }
  void ClickCalendar(const QPoint& p) {
    QTest::mousePress(Edit->Calendar(), Qt::LeftButton, Qt::NoModifier, p);
    if (Edit->Calendar()) QTest::mouseRelease(Edit->Calendar(), Qt::LeftButton, Qt::NoModifier, p);
    QApplication::processEvents();
  }

  // Saves `image` three times enlarged under SOWBROOK_SAVE_GRABS when that is set.
  static void Save(const QImage& image, const char* name) {
    if (const char* folder = std::getenv("SOWBROOK_SAVE_GRABS"))
      image.scaled(image.size() * 3).save(QString::fromUtf8(folder) + "/" + name + ".png");
  }

  std::unique_ptr<QWidget> Form;
  TDateEditPlus* Edit = nullptr;
  QLineEdit* Other = nullptr;
  int Changes = 0;
  int BadDates = 0;
  int CloseUps = 0;
  TBadDateAction BadAction = daContinue;
};
