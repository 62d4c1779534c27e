// A month calendar on a shown form for the calendar's tests, with helpers that address the
// calendar in its client coordinates and press, move and release the mouse and keys on it.
#pragma once

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/date/DatCal.h"
#include "platform/DateTime.h"
#include "tests/support/ControlsFixture.h"

class CalendarTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    Form = std::make_unique<QWidget>();
    Form->resize(400, 320);
    Calendar = new TsdiCalendar(Form.get());
    Calendar->move(10, 10);
    Calendar->OnChange = [this](TObject*) {
      ++Changes;
      Reported.push_back({Calendar->Day(), Calendar->Month(), Calendar->Year()});
    };
  }

  void TearDown() override {
    Form.reset();
    ControlsTest::TearDown();
  }

  void Show() { ShowActive(*Form); }

  // A point given in the calendar's client coordinates, in the widget's.
  QPoint At(int x, int y) const {
    const int offset = Calendar->ClientOffset();
    return {x + offset, y + offset};
  }
  QPoint Centre(const TRect& r) const { return At((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }

  void Press(const QPoint& p) { QTest::mousePress(Calendar, Qt::LeftButton, Qt::NoModifier, p); }
  void Release(const QPoint& p) {
    QTest::mouseRelease(Calendar, Qt::LeftButton, Qt::NoModifier, p);
  }
  void Click(const QPoint& p) { QTest::mouseClick(Calendar, Qt::LeftButton, Qt::NoModifier, p); }
  // A move with the left button held (QTest's mouseMove carries no buttons).
  void Drag(const QPoint& p) {
    QMouseEvent move(QEvent::MouseMove, p, Calendar->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Calendar, &move);
  }
  void Hover(const QPoint& p) {
    QMouseEvent move(QEvent::MouseMove, p, Calendar->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Calendar, &move);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Calendar, key, modifiers);
  }

  // The calendar as painted; saved three times enlarged as a PNG under SOWBROOK_SAVE_GRABS when
  // that is set, to be looked at.
  QImage Grab(const char* name = nullptr) {
    const QImage image = Calendar->grab().toImage();
    if (const char* folder = std::getenv("SOWBROOK_SAVE_GRABS"); folder && name)
      image.scaled(image.size() * 3).save(QString::fromUtf8(folder) + "/" + name + ".png");
    return image;
  }
  QRgb PixelAt(const QImage& image, int x, int y) const {
    const QPoint p = At(x, y);
    return image.pixel(p.x(), p.y()) & 0xFFFFFF;
  }
  static QRgb Rgb(TColor color) {
    return ColorToQColor(color, QApplication::palette()).rgb() & 0xFFFFFF;
  }

  struct TReport {
    int Day, Month, Year;
    bool operator==(const TReport&) const = default;
  };

  std::unique_ptr<QWidget> Form;
  TsdiCalendar* Calendar = nullptr;
  int Changes = 0;
  std::vector<TReport> Reported;
};
