// The schedule grid form on the data file: its controls and legend, the first show, the fill
// from a month over a chosen number of months, what it paints (probed on grab() with the pinned
// font), and what real mouse clicks do: a double click on a band posts 0x8029, a right click
// shows the activity's timetable, which scrolling, clicks and fills hide again.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Messages.h"
#include "app/QtText.h"
#include "app/ScheduleForm.h"
#include "app/ScheduleGrid.h"
#include "app/datafile/AppStatement.h"
#include "tests/app/harness/AppHarness.h"
#include "tests/app/support/DataFileFixture.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"

namespace schedule_form_test {

using data_file::SQLInt;
using data_file::SQLText;
using Log = std::vector<std::string>;

// The form hosted in a window on the data file, with a main form that logs what it posts.
class ScheduleForm : public app_test::DataFileTest {
 protected:
  void SetUp() override {
    app_test::DataFileTest::SetUp();
    OpenDataFile();
    Application()->SetMainForm(&FMain);
  }
  void TearDown() override {
    form.reset();
    window.reset();
    Application()->SetMainForm(nullptr);
    app_test::DataFileTest::TearDown();
  }

  // Makes the form in a window of the given size and shows it (the first show).
  void Show(int width = 900, int height = 400) {
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    form = std::make_unique<TScheduleFrm>(window.get());
    window->show();
    QCoreApplication::processEvents();
  }

  // An activity with its schedule rows: {month, week, type} each.
  int32_t Activity(int32_t plant, int32_t variety, TMonthWeek harvest,
                   const std::vector<std::vector<int>>& rows) {
    const int32_t id = FirstInt(
        "insert into activity(plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk) "
        "values(" +
            SQLInt(plant) + ", " + SQLInt(variety) + ", 1, 1, " + SQLInt(harvest.Month) + ", " +
            SQLInt(harvest.Week) +
            ");\nselect lastautoinc(activity, activity_id) activity_id from activity",
        "activity_id");
    for (const std::vector<int>& r : rows)
      Statement().Exec("insert into schedule(activity_id, activity_type_id, plant_id, variety_id, "
                       "mth_start, wk_start) values(" +
                       SQLInt(id) + ", " + SQLInt(r[2]) + ", " + SQLInt(plant) + ", " +
                       SQLInt(variety) + ", " + SQLInt(r[0]) + ", " + SQLInt(r[1]) + ")");
    return id;
  }

  QWidget* Viewport() { return form->StringGrid1->viewport(); }
  // A pixel `dy` below the top of cell (col, row), 2 pixels in from its right edge: past the
  // short names' text.
  QPoint Probe(int col, int row, int dy) {
    const QRect rect = form->StringGrid1->CellRect(col, row);
    return QPoint(rect.right() - 2, rect.top() + dy);
  }
  QImage Grab() { return Viewport()->grab().toImage(); }
  // The point `dy` pixels below the top of cell (col, row), 5 pixels in from its left.
  QPoint InCell(int col, int row, int dy) {
    const QRect rect = form->StringGrid1->CellRect(col, row);
    return QPoint(rect.left() + 5, rect.top() + dy);
  }
  // A real double click: press, release, the double click, release.
  void DoubleClick(Qt::MouseButton button, QPoint at) {
    QTest::mouseClick(Viewport(), button, Qt::NoModifier, at);
    QTest::mouseDClick(Viewport(), button, Qt::NoModifier, at);
    QTest::mouseRelease(Viewport(), button, Qt::NoModifier, at);
  }
  std::vector<std::string> Posted() {
    DeliverPosted();
    return log;
  }
  QColor LabelColour(const QLabel* label) { return label->palette().color(QPalette::Window); }

  TScriptedServices services;
  Log log;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<TScheduleFrm> form;

 private:
  TLoggingForm FMain{log};
};

TEST_F(ScheduleForm, ControlsAndStateAfterConstruction) {
  TScheduleFrm made;
  EXPECT_EQ(made.Caption(), "Schedule Details");
  EXPECT_TRUE(made.CanNew);
  EXPECT_FALSE(made.CanDelete);
  EXPECT_FALSE(made.Editing);
  EXPECT_EQ(made.MonthsToShow(), 12);
  EXPECT_EQ(made.StartMonth(), 1);
  EXPECT_FALSE(made.Shown());
  EXPECT_EQ(made.VLMQuery1->Name(), "VLMQuery1");
  EXPECT_FALSE(made.VLMQuery1->ParamCheck());
  for (const char* name : {"Panel1", "Panel2", "Panel3", "NumToShowIC", "StringGrid1",
                           "DetailsBox", "SowL", "TransplantL", "ThinL", "HarvestL"})
    EXPECT_NE(made.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(made.Panel1->height(), 37);
  EXPECT_EQ(made.Panel3->height(), 28);
  EXPECT_TRUE(made.DetailsBox->isHidden());
  EXPECT_TRUE(made.DetailsBox->isReadOnly());
  EXPECT_EQ(made.findChild<QLabel*>("Label1")->text(), "Months To Show:");
  ASSERT_EQ(made.NumToShowIC->Items().Count(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(made.NumToShowIC->Items()[i], std::to_string(i + 1));
  EXPECT_EQ(made.NumToShowIC->DropDownOptions().MaxRows(), 12);
  EXPECT_EQ(made.NumToShowIC->GetText(), "");
  struct Legend {
    const QLabel* label;
    const char* text;
    QColor colour;
  };
  for (const Legend& l : {Legend{made.SowL, "Sow/Plant", QColor(222, 184, 135)},
                          Legend{made.TransplantL, "Transplant", QColor(143, 188, 143)},
                          Legend{made.ThinL, "Thin", QColor(230, 230, 250)},
                          Legend{made.HarvestL, "Harvest", QColor(255, 215, 0)}}) {
    EXPECT_EQ(l.label->text(), l.text);
    EXPECT_EQ(l.label->width(), 60);
    EXPECT_EQ(l.label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(LabelColour(l.label), l.colour) << l.text;
  }
}

// The first show sets "12" and reads the file's colours; later shows read nothing again.
TEST_F(ScheduleForm, LegendIsReadOnceAtTheFirstShow) {
  Statement().Exec("update activity_type set colour_value = 255 where activity_type_id = 1");
  Statement().Exec("update activity_type set colour_value = 16711680 where activity_type_id = 4");
  Show();
  EXPECT_TRUE(form->Shown());
  EXPECT_EQ(form->NumToShowIC->GetText(), "12");
  EXPECT_EQ(form->NumToShowIC->ItemIndex(), 11);
  EXPECT_EQ(form->Grid().Cell(1, 0), "") << "the program's \"12\" fills nothing";
  EXPECT_EQ(LabelColour(form->SowL), QColor(255, 0, 0));
  EXPECT_EQ(LabelColour(form->ThinL), QColor(0, 0, 255));
  EXPECT_EQ(LabelColour(form->HarvestL), QColor(255, 215, 0));
  EXPECT_FALSE(form->VLMQuery1->Active());

  Statement().Exec("update activity_type set colour_value = 65280 where activity_type_id = 1");
  window->hide();
  window->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(LabelColour(form->SowL), QColor(255, 0, 0));

  // The bands take the legend's colour: a sow band paints red.
  const int32_t pea = InsertPlant("Pea");
  Activity(pea, 0, {5, 1}, {{3, 2, 1}});
  form->Load(3, 0);
  EXPECT_EQ(Grab().pixelColor(Probe(1, 2, 8)), QColor(255, 0, 0));
}

TEST_F(ScheduleForm, WithoutTheTypeTableTheLegendKeepsItsColours) {
  Statement().Exec("drop table activity_type");
  Show();
  EXPECT_EQ(LabelColour(form->SowL), QColor(222, 184, 135));
  EXPECT_EQ(LabelColour(form->HarvestL), QColor(255, 215, 0));
  // The fill's join needs the table too: it fails without a word and keeps its labels.
  const int32_t pea = InsertPlant("Pea");
  Activity(pea, 0, {5, 1}, {{3, 2, 1}});
  form->Load(3, 0);
  EXPECT_EQ(form->Grid().Cell(1, 0), "Mar");
  EXPECT_EQ(form->Grid().Cell(0, 2), "Week 2");
  EXPECT_EQ(form->Grid().Cell(1, 2), "");
  EXPECT_FALSE(form->VLMQuery1->Active());
  EXPECT_TRUE(services.Calls.empty());
}

// November over four months, chosen by the user in the combo.
TEST_F(ScheduleForm, ChoosingTheMonthCountRefills) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t runner = InsertVariety(bean, "Runner");
  const int32_t a = Activity(0, runner, {1, 2}, {{11, 3, 1}, {1, 2, 3}, {3, 1, 3}});
  Show();
  form->Load(11, 0);
  EXPECT_EQ(form->StringGrid1->ColCount(), 13);
  // The user types "4": the combo completes it and the grid refills.
  form->NumToShowIC->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(form->NumToShowIC->hasFocus());
  QTest::keyClick(form->NumToShowIC, Qt::Key_4);
  EXPECT_EQ(form->NumToShowIC->GetText(), "4");
  EXPECT_EQ(form->MonthsToShow(), 4);
  EXPECT_EQ(form->StringGrid1->ColCount(), 5);
  EXPECT_EQ(form->StringGrid1->RowCount(), 5);
  std::vector<std::string> headers;
  for (int col = 1; col <= 4; ++col) headers.push_back(form->Grid().Cell(col, 0));
  EXPECT_EQ(headers, (std::vector<std::string>{"Nov", "Dec", "Jan", "Feb"}));
  const std::string id = std::to_string(a);
  EXPECT_EQ(form->Grid().Cell(1, 3), "0001 Bean (Runner) " + id + " 1\n");
  EXPECT_EQ(form->Grid().Cell(3, 2), "0003 Bean (Runner) " + id + " 3\n") << "January: column 3";
  EXPECT_EQ(form->StringGrid1->ColWidth(0), 64);
  EXPECT_EQ(form->StringGrid1->RowHeight(0), 18);
  EXPECT_EQ(form->StringGrid1->ColWidth(4), 64);

  // The user picks "6" with the mouse: the button drops the list of twelve rows down, all shown.
  TIncCombo* combo = form->NumToShowIC;
  const TRect button = combo->ButtonRect();
  const QPoint onButton = combo->mapTo(window.get(), QPoint((button.Left + button.Right) / 2,
                                                             (button.Top + button.Bottom) / 2));
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onButton);
  QCoreApplication::processEvents();
  ASSERT_NE(combo->List(), nullptr);
  ASSERT_TRUE(combo->List()->isVisible());
  EXPECT_EQ(combo->List()->VisibleRowCount(), 12);
  const TRect six = combo->List()->CellRect(0, 5);
  const QPoint onSix(six.Left + 5, (six.Top + six.Bottom) / 2);
  QTest::mousePress(combo->List()->windowHandle(), Qt::LeftButton, {}, onSix);
  QTest::mouseRelease(combo->List()->windowHandle(), Qt::LeftButton, {}, onSix);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(combo->GetText(), "6");
  EXPECT_EQ(form->MonthsToShow(), 6);
  EXPECT_EQ(form->StringGrid1->ColCount(), 7);
  EXPECT_EQ(form->Grid().Cell(6, 0), "Apr");
  // Down drops the list down again, a second Down steps to "7".
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(form->MonthsToShow(), 6);
  QTest::keyClick(combo, Qt::Key_Down);
  QTest::keyClick(combo, Qt::Key_Return);
  EXPECT_EQ(combo->GetText(), "7");
  EXPECT_EQ(form->MonthsToShow(), 7);
  EXPECT_EQ(form->StringGrid1->ColCount(), 8);

  // A month outside 1 to 12 keeps the window where it was.
  form->Load(0, 0);
  EXPECT_EQ(form->StartMonth(), 11);
  form->Load(13, 0);
  EXPECT_EQ(form->StartMonth(), 11);
  EXPECT_EQ(form->Grid().Cell(3, 2), "0003 Bean (Runner) " + id + " 3\n");
  EXPECT_TRUE(Posted().empty());
}

// Pixel probes with the pinned font: fixed cells, their texts, white data cells and the bands.
TEST_F(ScheduleForm, PaintsFixedCellsDataCellsAndBands) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t runner = InsertVariety(bean, "Runner");
  const int32_t leek = InsertPlant("Leek");
  Activity(0, runner, {3, 2}, {{3, 2, 3}});
  Activity(leek, 0, {5, 1}, {{3, 2, 1}, {3, 3, 2}});
  Activity(bean, 0, {5, 1}, {{3, 2, 4}, {3, 1, 99}});
  Show();
  form->Load(3, 0);
  ASSERT_EQ(QFontMetrics(form->StringGrid1->font()).height() + 2 <= 17, true)
      << "the pinned font gives bands of the least height";
  EXPECT_EQ(form->StringGrid1->RowHeight(2), 51) << "three bands";
  EXPECT_EQ(form->StringGrid1->RowHeight(1), 17);
  EXPECT_EQ(form->StringGrid1->RowHeight(3), 17);
  const QImage image = Grab();
  const QColor face = form->StringGrid1->palette().color(QPalette::Button);
  const QColor white(255, 255, 255);

  // Fixed cells: the face colour around their text.
  EXPECT_EQ(image.pixelColor(2, 2), face);
  EXPECT_EQ(image.pixelColor(62, 16), face);
  EXPECT_EQ(image.pixelColor(InCell(1, 0, 1)), face);
  EXPECT_EQ(image.pixelColor(InCell(0, 3, 1)), face);
  // The dark pixels of a text: their columns' first and last, rows' first and last.
  const auto ink = [&image](const QRect& cell) {
    QRect found;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x)
        if (image.pixelColor(x, y).lightness() < 128) found |= QRect(x, y, 1, 1);
    return found;
  };
  const QRect header = form->StringGrid1->CellRect(2, 0);  // "Apr"
  const QRect headerInk = ink(header);
  ASSERT_FALSE(headerInk.isEmpty());
  EXPECT_LE(std::abs((headerInk.left() - header.left()) - (header.right() - headerInk.right())),
            2)
      << "centred across the column";
  const QRect week = form->StringGrid1->CellRect(0, 2);  // "Week 2", in a row of 51
  const QRect weekInk = ink(week);
  ASSERT_FALSE(weekInk.isEmpty());
  EXPECT_EQ(weekInk.left(), week.left() + 1) << "1 pixel from the left edge";
  EXPECT_LE(std::abs((weekInk.top() - week.top()) - (week.bottom() - weekInk.bottom())), 4)
      << "centred in the tall row";

  // Data cells: white where nothing is, each band in its type's legend colour, 17 high, in
  // line order: sow (1), harvest (3), thin (4).
  EXPECT_EQ(image.pixelColor(Probe(2, 2, 8)), white);
  EXPECT_EQ(image.pixelColor(Probe(1, 4, 8)), white);
  struct Band {
    int top;
    QColor colour;
  };
  for (const Band& b : {Band{0, LabelColour(form->SowL)}, Band{17, LabelColour(form->HarvestL)},
                        Band{34, LabelColour(form->ThinL)}}) {
    EXPECT_EQ(image.pixelColor(InCell(1, 2, b.top)), b.colour) << b.top;
    EXPECT_EQ(image.pixelColor(InCell(1, 2, b.top + 16)), b.colour) << b.top;
    EXPECT_EQ(image.pixelColor(Probe(1, 2, b.top + 16)), b.colour) << b.top;
  }
  EXPECT_EQ(image.pixelColor(Probe(1, 3, 8)), LabelColour(form->TransplantL));
  EXPECT_EQ(image.pixelColor(Probe(1, 1, 8)), white) << "a type with no legend: white";
  // A band's text starts 1 pixel right of and below its corner (the name, not its numbers).
  const QRect cell = form->StringGrid1->CellRect(1, 2);
  const QRect firstBandInk = ink(QRect(cell.left(), cell.top(), cell.width(), 17));
  ASSERT_FALSE(firstBandInk.isEmpty());
  EXPECT_LE(firstBandInk.left() - cell.left(), 2);
  EXPECT_GE(firstBandInk.top() - cell.top(), 1);

  // The next fill resets the row heights.
  Statement().Exec("delete from schedule");
  form->Load(3, 0);
  EXPECT_EQ(form->StringGrid1->RowHeight(2), 17);
  EXPECT_EQ(Grab().pixelColor(Probe(1, 2, 8)), white);
}

// A double click on a band posts 0x8029 with its activity; the band is picked by the pixel row.
TEST_F(ScheduleForm, DoubleClickOnABandAsksForItsActivity) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t leek = InsertPlant("Leek");
  const int32_t first = Activity(bean, 0, {5, 1}, {{3, 2, 1}});
  const int32_t second = Activity(leek, 0, {5, 1}, {{3, 2, 3}});
  Show();
  form->Load(3, 0);
  struct Case {
    const char* what;
    QPoint at;
    Log posted;
  };
  const Case cases[] = {
      {"top pixel row of the first band", InCell(1, 2, 0),
       {"8029 " + std::to_string(first) + " 0"}},
      {"last pixel row of the first band", InCell(1, 2, 16),
       {"8029 " + std::to_string(first) + " 0"}},
      {"top pixel row of the second band", InCell(1, 2, 17),
       {"8029 " + std::to_string(second) + " 0"}},
      {"below the last band", InCell(1, 2, 34), {}},
      {"an empty cell", InCell(2, 2, 2), {}},
      {"a week label", InCell(0, 2, 2), {}},
      {"a month name", InCell(1, 0, 2), {}},
  };
  for (const Case& c : cases) {
    log.clear();
    DoubleClick(Qt::LeftButton, c.at);
    EXPECT_EQ(Posted(), c.posted) << c.what;
  }
  log.clear();
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, InCell(1, 2, 2));
  DoubleClick(Qt::RightButton, InCell(1, 2, 2));
  EXPECT_TRUE(Posted().empty()) << "a single click and a right double click open nothing";
}

TEST_F(ScheduleForm, RightClickShowsTheTimetableAndItHidesAgain) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t runner = InsertVariety(bean, "Runner");
  // Harvest rows stored out of order, as a table reusing freed places may return them.
  const int32_t a = Activity(0, runner, {5, 4},
                             {{6, 2, 3}, {3, 2, 1}, {6, 3, 3}, {4, 1, 4}, {5, 4, 3}, {6, 1, 3}});
  Activity(bean, 0, {5, 4}, {{3, 2, 1}, {5, 4, 3}});
  Activity(bean, 0, {5, 4}, {{4, 2, 1}, {5, 4, 3}});  // one band beside two
  Show();
  form->Load(3, 0);
  QPlainTextEdit* box = form->DetailsBox;

  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, InCell(1, 2, 3));
  ASSERT_TRUE(box->isVisible());
  EXPECT_EQ(FromQString(box->toPlainText()),
            "Bean (Runner)\nSow: March week 2\nThin: April week 1\n"
            "Harvest: May week 4 to June week 3");
  const QFontMetrics metrics = form->StringGrid1->fontMetrics();
  EXPECT_EQ(box->width(),
            metrics.horizontalAdvance("Harvest: May week 4 to June week 3") + 10);
  EXPECT_EQ(box->height(), metrics.height() + 2 + 3 * metrics.height() + 10);
  EXPECT_EQ(box->pos(), Viewport()->mapTo(form->Panel2, InCell(1, 2, 3)));
  EXPECT_FALSE(form->VLMQuery1->Active());

  // The plant's own band: one harvest row, no " to ".
  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, InCell(1, 2, 20));
  EXPECT_EQ(FromQString(box->toPlainText()), "Bean\nSow: March week 2\nHarvest: May week 4");

  // What hides it again.
  const auto shown = [&] {
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, InCell(1, 2, 3));
    return box->isVisible();
  };
  ASSERT_TRUE(shown());
  QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(box->isVisible()) << "a click on the box";
  ASSERT_TRUE(shown());
  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, InCell(2, 2, 20));
  EXPECT_FALSE(box->isVisible()) << "a right click below the last band";
  ASSERT_TRUE(shown());
  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, InCell(3, 2, 3));
  EXPECT_FALSE(box->isVisible()) << "a right click on an empty cell";
  ASSERT_TRUE(shown());
  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, InCell(0, 2, 3));
  EXPECT_FALSE(box->isVisible()) << "a right click on a week label";
  ASSERT_TRUE(shown());
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, InCell(1, 2, 3));
  EXPECT_FALSE(box->isVisible()) << "another button's release";
  ASSERT_TRUE(shown());
  form->Load(3, 0);
  EXPECT_FALSE(box->isVisible()) << "a fill";
  Statement().Exec("delete from schedule where activity_id = " + SQLInt(a) +
                   " and activity_type_id = 1");
  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, InCell(1, 2, 3));
  EXPECT_FALSE(box->isVisible()) << "no sow row left";
  EXPECT_TRUE(Posted().empty());
}

// Rows that name no activity (id 0) or whose plant is gone (an empty name) show their bands but
// open no timetable; only the one with an activity can be asked for.
TEST_F(ScheduleForm, BandsWithoutActivityOrNameOpenNoTimetable) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t a = Activity(bean, 0, {5, 4}, {{3, 2, 1}, {5, 4, 3}});
  Statement().Exec("insert into schedule(activity_id, activity_type_id, plant_id, variety_id, "
                   "mth_start, wk_start) values(0, 1, " + SQLInt(bean) + ", 0, 3, 1)");
  Statement().Exec("insert into schedule(activity_id, activity_type_id, plant_id, variety_id, "
                   "mth_start, wk_start) values(" + SQLInt(a) + ", 1, 999, 0, 3, 3)");
  Show();
  form->Load(3, 0);
  ASSERT_EQ(form->Grid().Cell(1, 1), "0001 Bean 0 1\n");
  ASSERT_EQ(form->Grid().Cell(1, 3), "0001  " + std::to_string(a) + " 1\n");
  QPlainTextEdit* box = form->DetailsBox;
  struct Case {
    const char* what;
    QPoint at;
    bool boxShown;
    Log posted;
  };
  const Case cases[] = {
      {"the activity's own band", InCell(1, 2, 3), true, {"8029 " + std::to_string(a) + " 0"}},
      {"activity 0", InCell(1, 1, 3), false, {}},
      {"no name", InCell(1, 3, 3), false, {"8029 " + std::to_string(a) + " 0"}},
  };
  for (const Case& c : cases) {
    log.clear();
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, InCell(1, 2, 3));
    ASSERT_TRUE(box->isVisible());
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, c.at);
    EXPECT_EQ(box->isVisible(), c.boxShown) << c.what;
    DoubleClick(Qt::LeftButton, c.at);
    EXPECT_EQ(Posted(), c.posted) << c.what;
  }
}

// The lines in the fixed cells size columns and rows; a week row keeps room for its bands, and
// the next fill puts the default sizes back.
TEST_F(ScheduleForm, DraggingFixedLinesSizesColumnsAndRows) {
  const int32_t pea = InsertPlant("Pea");
  Activity(pea, 0, {5, 1}, {{3, 2, 1}, {3, 2, 3}, {3, 2, 4}});
  Show();
  form->Load(3, 0);
  TScheduleStringGrid* grid = form->StringGrid1;
  const auto drag = [this](QPoint from, QPoint to) {
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(Viewport(), to);
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, to);
  };
  const QRect header = grid->CellRect(1, 0);
  const int line = header.left() + header.width();
  drag(QPoint(line, 5), QPoint(line + 30, 5));
  EXPECT_EQ(grid->ColWidth(1), 94);
  EXPECT_EQ(grid->ColWidth(2), 64);
  const QRect data = grid->CellRect(2, 1);
  drag(QPoint(data.left() - 1, data.top() + 5), QPoint(data.left() + 40, data.top() + 5));
  EXPECT_EQ(grid->ColWidth(1), 94) << "a data cell's line sizes nothing";

  const QRect week1 = grid->CellRect(0, 1);
  drag(QPoint(10, week1.top() + week1.height()), QPoint(10, week1.top() + 40));
  EXPECT_EQ(grid->RowHeight(1), 40);
  const QRect week2 = grid->CellRect(0, 2);
  ASSERT_EQ(week2.height(), 51);
  drag(QPoint(10, week2.top() + week2.height()), QPoint(10, week2.top() + 20));
  EXPECT_EQ(grid->RowHeight(2), 51) << "three bands need 51";
  drag(QPoint(10, week2.top() + week2.height()), QPoint(10, week2.top() + 60));
  EXPECT_EQ(grid->RowHeight(2), 60);

  form->Load(3, 0);
  EXPECT_EQ(grid->ColWidth(1), 64);
  EXPECT_EQ(grid->RowHeight(1), 17);
  EXPECT_EQ(grid->RowHeight(2), 51);
  EXPECT_TRUE(Posted().empty());
}

// Near the grid's right and bottom edges the box moves left and up to stay inside; scrolling
// hides it.
TEST_F(ScheduleForm, DetailsBoxStaysInsideTheGridAndScrollingHidesIt) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t runner = InsertVariety(bean, "Runner");
  Activity(0, runner, {6, 2}, {{3, 4, 1}, {6, 2, 3}, {6, 3, 3}});
  Show(420, 200);  // room for five columns: the grid scrolls sideways
  form->Load(3, 0);
  QPlainTextEdit* box = form->DetailsBox;
  const QRect cell = form->StringGrid1->CellRect(1, 4);
  ASSERT_FALSE(cell.isEmpty());
  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier,
                    QPoint(cell.right() - 1, cell.bottom() - 1));
  ASSERT_TRUE(box->isVisible());
  const QRect grid = form->StringGrid1->geometry();
  EXPECT_LE(box->geometry().bottom(), grid.bottom());
  EXPECT_LE(box->geometry().right(), grid.right());
  EXPECT_EQ(box->geometry().bottom(), grid.bottom()) << "moved up to end at the grid's bottom";

  QScrollBar* bar = form->StringGrid1->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->value() + 1);
  EXPECT_EQ(form->StringGrid1->LeftCol(), 2);
  EXPECT_FALSE(box->isVisible());
}

// Loads that may wait, in a row with nothing read between them, fill once, for the last month;
// each way of reading the grid runs the waiting fill first, and what it reads is what a fill at
// once (the month count's change) shows.
TEST_F(ScheduleForm, AWaitingFillRunsBeforeAnythingReadsTheGrid) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t runner = InsertVariety(bean, "Runner");
  Activity(0, runner, {6, 2}, {{3, 2, 1}, {6, 2, 3}});
  Activity(bean, 0, {5, 1}, {{3, 2, 1}, {5, 1, 3}, {5, 1, 4}});
  const struct {
    const char* Read;
    std::function<void(TScheduleFrm&)> Run;
    bool Fills = true;  // whether it runs the waiting fill (else a later read does)
  } cases[] = {
      {"the cells", [](TScheduleFrm& f) { (void)f.Grid().Cell(1, 1); }},
      {"a row's height", [](TScheduleFrm& f) { (void)f.StringGrid1->RowHeight(1); }},
      {"a cell's place", [](TScheduleFrm& f) { (void)f.StringGrid1->CellRect(1, 2); }},
      {"the counts", [](TScheduleFrm& f) { (void)f.StringGrid1->RowCount(); }},
      {"the cell under a point",
       [](TScheduleFrm& f) {
         int col = 0, row = 0;
         f.StringGrid1->MouseToCell(70, 30, col, row);
       }},
      {"a paint", [](TScheduleFrm& f) { (void)f.StringGrid1->viewport()->grab(); }},
      {"the posted request", [](TScheduleFrm&) { QCoreApplication::processEvents(); }},
      {"a resize at the origin",
       [](TScheduleFrm& f) { f.StringGrid1->resize(f.StringGrid1->size() + QSize(0, 9)); }, false},
      {"a resize while scrolled",
       [](TScheduleFrm& f) {
         f.StringGrid1->SetLeftCol(3);
         f.StringGrid1->resize(f.StringGrid1->size() + QSize(0, 9));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Read);
    form.reset();
    window.reset();
    Show();
    // The reference: May over twelve months filled at once, as the month count's change does.
    form->Load(5, 0);
    form->NumToShowICChange(nullptr);
    EXPECT_FALSE(form->FillWaiting());
    std::vector<std::string> expected;
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 13; ++col) expected.push_back(form->Grid().Cell(col, row));
    std::vector<int> heights;
    for (int row = 0; row < 5; ++row) heights.push_back(form->StringGrid1->RowHeight(row));
    ASSERT_GT(heights[1], 17) << "May's first week holds two bands";

    // March, then May again, as the main window's start-up loads: one fill, May's.
    form->LoadMayWait = true;
    form->Load(3, 0);
    form->Load(5, 0);
    EXPECT_TRUE(form->FillWaiting());
    c.Run(*form);
    EXPECT_EQ(form->FillWaiting(), !c.Fills);
    std::vector<std::string> cells;
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 13; ++col) cells.push_back(form->Grid().Cell(col, row));
    EXPECT_EQ(cells, expected);
    for (int row = 0; row < 5; ++row) EXPECT_EQ(form->StringGrid1->RowHeight(row), heights[row]) << row;
    EXPECT_FALSE(form->VLMQuery1->Active());
  }
  // A load that may not wait reads at once: a row written after it does not show.
  form->LoadMayWait = false;
  form->Load(5, 0);
  EXPECT_FALSE(form->FillWaiting());
  Activity(bean, 0, {5, 2}, {{5, 2, 1}});
  EXPECT_EQ(form->Grid().Cell(1, 2), "");
  form->Load(5, 0);
  EXPECT_NE(form->Grid().Cell(1, 2), "");
}

// A cell of more bands than the viewport shows: the band that the viewport's bottom cuts is
// painted as far as it shows.
TEST_F(ScheduleForm, BandsPastTheViewportsBottomPaintAsFarAsTheyShow) {
  const int32_t bean = InsertPlant("Bean");
  for (int i = 0; i < 20; ++i) Activity(bean, 0, {5, 1}, {{3, 1, 1}});
  Show(600, 260);
  form->Load(3, 0);
  const QRect cell = form->StringGrid1->CellRect(1, 1);
  const int viewportHeight = Viewport()->height();
  ASSERT_GT(cell.top() + cell.height(), viewportHeight) << "the cell runs past the bottom";
  // Rows from the viewport's bottom up: one in each of the last bands and one in the band cut.
  const QImage image = Grab();
  for (int y = viewportHeight - 1; y > viewportHeight - 40; y -= 3)
    EXPECT_EQ(image.pixelColor(cell.right() - 2, y), LabelColour(form->SowL)) << y;
}

}  // namespace schedule_form_test
