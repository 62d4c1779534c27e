// A window holding the list combo C (150 x 24) and a plain edit B to leave it for, for the list
// combo's tests. OnChange records the text, ItemIndex and Value it sees.
#pragma once

#include <QLineEdit>
#include <QTest>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "controls/IncCombo.h"
#include "controls/WidgetText.h"
#include "tests/support/ControlsFixture.h"

// One OnChange report: the text, item index and value the combo had when the event fired.
struct TListComboChange {
  std::string Text;
  int ItemIndex;
  std::string Value;
  bool operator==(const TListComboChange&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TListComboChange& c) {
  return out << "{\"" << c.Text << "\", " << c.ItemIndex << ", \"" << c.Value << "\"}";
}

class ListComboTest : public ControlsTest {
 protected:
  // Clears the mouse buttons QTest counts as held, so a button state from an earlier test does not
  // carry into this test's clicks; B takes the focus before the combo is made, so C starts
  // unfocused.
  void SetUp() override {
    ControlsTest::SetUp();
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    FWindow = std::make_unique<QWidget>();
    FWindow->setGeometry(100, 100, 400, 300);
    B = new QLineEdit(FWindow.get());
    B->setGeometry(10, 250, 150, 24);
    ShowActive(*FWindow);
    B->setFocus();
    QApplication::processEvents();
    MakeCombo();
  }
  // Resetting the window deletes C and B with it; the posted deferred deletes are then run, so
  // nothing queued outlives the test.
  void TearDown() override {
    FWindow.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ControlsTest::TearDown();
  }

  // A fresh combo, not focused.
  void MakeCombo() {
    // On the first call C is null and the delete does nothing; later calls replace the combo and
    // clear the reports, so Changes holds only the new combo's reports.
    delete C;
    C = new TIncCombo(FWindow.get());
    C->setGeometry(10, 10, 150, 24);
    C->show();
    C->OnChange = [this](TObject*) {
      Changes.push_back({C->GetText(), C->ItemIndex(), C->Value()});
    };
    Changes.clear();
  }
  // Items and values are added in order and pair up by position; an empty values list adds none.
  void Fill(const std::vector<std::string>& items, const std::vector<std::string>& values = {}) {
    for (const std::string& s : items) C->Items().Add(s);
    for (const std::string& s : values) C->Values().Add(s);
  }
  void Months() {
    Fill({"January", "February", "March", "April", "May", "June", "July", "August", "September",
          "October", "November", "December"},
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
    C->SetUseValues(true);
  }
  // Events are processed so the focus change takes effect; if C did not get the focus, the
  // assertion records a fatal failure and returns from this helper.
  void Focus() {
    C->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(C->hasFocus());
  }
  void Leave() {
    B->setFocus();
    QApplication::processEvents();
  }
  void Type(const std::string& text) { QTest::keyClicks(C, AnsiToQString(text)); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(C, key, modifiers);
  }
  // The same three values as a report, read now, for comparison with the recorded Changes.
  TListComboChange Now() const { return {C->GetText(), C->ItemIndex(), C->Value()}; }

  std::unique_ptr<QWidget> FWindow;
  TIncCombo* C = nullptr;
  QLineEdit* B = nullptr;
  std::vector<TListComboChange> Changes;
};
