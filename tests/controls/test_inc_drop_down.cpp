// The incremental-search combo's drop-down list: its options, that it never takes the focus, its
// painting (a grab() probe), its layout, the column widths, auto-scrolling on the test timer and
// closing from inside its own mouse handler.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <memory>
#include <string>
#include <vector>

#include "controls/IncBase.h"
#include "controls/WidgetText.h"
#include "platform/SysUtils.h"
#include "tests/controls/TestIncCombo.h"
#include "tests/support/ControlsFixture.h"

namespace {

// Each entry has two cells split by ';', a first column "Item i" and a second "x", so Items(3)
// gives "Item 0;x", "Item 1;x", "Item 2;x". A count of 0 gives an empty list, which the layout
// test still drops down.
std::vector<std::string> Items(int count) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) items.push_back("Item " + std::to_string(i) + ";" + "x");
  return items;
}

// A window with the combo C (150 x 24) and a plain edit B.
class IncDropDown : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // Clears Qt Test's record of held mouse buttons, so a press left by an earlier test cannot
    // make this test's first synthesized move count as a drag.
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    FWindow = std::make_unique<QWidget>();
    FWindow->setGeometry(100, 100, 400, 300);
    // C and B are children of FWindow, which owns and deletes them; the raw pointers only refer to
    // them.
    C = new TTestIncCombo(FWindow.get());
    C->setGeometry(10, 10, 150, 24);
    C->Entries = {"Peas", "Potatoes", "Beans", "Cabbage"};
    B = new QLineEdit(FWindow.get());
    B->setGeometry(10, 200, 150, 24);
    // The window is shown and made active before C takes the focus, and pending events are
    // processed, so every test starts with C holding the focus.
    ShowActive(*FWindow);
    C->setFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Resetting the window deletes C and B first. The posted deferred deletes are then flushed so
    // a list that closed this way is gone before the base fixture tears down.
    FWindow.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ControlsTest::TearDown();
  }

  void ClickButton() {
    // ButtonRect is in C's coordinates, while QTest::mouseClick on a QWindow takes window
    // coordinates, so the centre is mapped up to FWindow. A rect from 126 to 150 across and 0 to
    // 24 down, say, gives (138, 12) in C, shifted by C's place at (10, 10).
    const TRect r = C->ButtonRect();
    const QPoint p =
        C->mapTo(FWindow.get(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    QTest::mouseClick(FWindow->windowHandle(), Qt::LeftButton, {}, p);
  }
  // The middle of a data row of the open list, in the list's coordinates.
  QPoint RowPoint(int row) const {
    // CellRect takes the column first, then the row, and counts the title row when titles are on.
    // The point sits 5 pixels in from the cell's left edge and halfway down it.
    const TRect r = C->List->CellRect(0, row);
    return QPoint(r.Left + 5, (r.Top + r.Bottom) / 2);
  }
  // These helpers send to the list's own window handle with points in the list's coordinates,
  // whereas ClickButton and the drag test go through FWindow's window.
  void PressList(QPoint p) { QTest::mousePress(C->List->windowHandle(), Qt::LeftButton, {}, p); }
  void MoveList(QPoint p) { QTest::mouseMove(C->List->windowHandle(), p); }
  void ReleaseList(QPoint p) {
    QTest::mouseRelease(C->List->windowHandle(), Qt::LeftButton, {}, p);
  }

  std::unique_ptr<QWidget> FWindow;
  TTestIncCombo* C = nullptr;
  QLineEdit* B = nullptr;
};

TEST_F(IncDropDown, OptionDefaultsAndTheOrderOfReApplying) {
  const TDropDownOptions& o = C->Options;
  EXPECT_EQ(o.Color(), clWindow);
  EXPECT_EQ(o.MaxRows(), 7);
  EXPECT_TRUE(o.ThumbTracking());
  EXPECT_EQ(o.Width(), 0);
  EXPECT_FALSE(o.ColLines());
  EXPECT_FALSE(o.RowLines());
  EXPECT_FALSE(o.Titles());
  EXPECT_EQ(o.TitleColor(), clBtnFace);
  EXPECT_EQ(o.TitleFont(), C->font());
  EXPECT_FALSE(o.ParentColor());
  EXPECT_TRUE(o.ParentFont());
  EXPECT_EQ(C->ButtonStyle(), bsComboAuto);
  EXPECT_EQ(C->Style(), csIncSearch);
  EXPECT_EQ(C->ShowComboButton(), scAlways);
  C->SetShowComboButton(scFocused);
  EXPECT_EQ(C->ButtonDisplay(), bdFocused);

  // With Log set, each option the list is given is recorded by name, and clearing the log after
  // the setters leaves only what DropDown applies.
  std::vector<std::string> log;
  C->Options.Log = &log;
  C->Options.SetColLines(true);
  C->Options.SetMaxRows(3);
  C->Options.SetThumbTracking(false);
  C->Options.SetTitles(true);
  C->Options.SetTitleColor(clYellow);
  C->Options.SetWidth(-1);
  log.clear();
  C->DropDown(dsUserAction);
  ASSERT_TRUE(C->List);
  // The log holds every option, set here or not, in one fixed order that differs from the order of
  // the setters above, so DropDown re-applies all of them in its own order.
  EXPECT_EQ(log,
            (std::vector<std::string>{"Color", "ColLines", "RowLines", "MaxRows", "ThumbTracking",
                                      "Titles", "TitleColor", "TitleFont", "Width"}));
  TIncDropDown* l = C->List;
  EXPECT_EQ(l->Color(), clWindow);
  EXPECT_TRUE(l->ColLines());
  // Column lines show up as goVertLine in the list's grid options. Thumb tracking turned off both
  // drops goThumbTracking and stops the scroll bar from tracking.
  EXPECT_TRUE(l->Options().Contains(goVertLine));
  EXPECT_FALSE(l->Options().Contains(goThumbTracking));
  EXPECT_FALSE(l->ScrollBar()->hasTracking());
  EXPECT_EQ(l->MaxRows(), 3);
  EXPECT_TRUE(l->Titles());
  // Titles on gives the list one fixed row, which pushes each data row down by one.
  EXPECT_EQ(l->FixedRows(), 1);
  EXPECT_EQ(l->TitleColor(), clYellow);
  // A Width of -1 makes the list exactly as wide as the combo, 150 pixels.
  EXPECT_EQ(l->width(), C->width());
  // A change while open reaches the list.
  const int h = l->height();
  // Set while the list is open, MaxRows reaches it at once and the list gets shorter. goRowSelect
  // and goFixedHorzLine, never set here, stay on.
  C->Options.SetMaxRows(2);
  EXPECT_EQ(l->MaxRows(), 2);
  EXPECT_LT(l->height(), h);
  EXPECT_TRUE(l->Options().Contains(goRowSelect));
  EXPECT_TRUE(l->Options().Contains(goFixedHorzLine));
}

TEST_F(IncDropDown, TheListNeverTakesTheFocusAndKeysReachTheEdit) {
  ClickButton();
  ASSERT_TRUE(C->List);
  EXPECT_TRUE(C->List->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), C);
  // NoFocus keeps the list from taking the focus, and even a direct SetFocus call leaves it on C,
  // so typed keys keep reaching the edit.
  EXPECT_EQ(C->List->focusPolicy(), Qt::NoFocus);
  C->List->SetFocus();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), C);
  // "Ca" completes to "Cabbage" with SelStart at 2, just after the typed characters. The open list
  // moves to Cabbage's row, 3, its index in Entries.
  QTest::keyClicks(C, QStringLiteral("Ca"));
  EXPECT_EQ(C->GetText(), "Cabbage");
  EXPECT_EQ(C->SelStart(), 2);
  EXPECT_TRUE(C->DroppedDown());
  EXPECT_EQ(C->List->Row(), 3) << "the search moved the list's row";
  EXPECT_EQ(QApplication::focusWidget(), C);
  // A click on a row: the list sets the text with the program's flag on, then closes, from
  // inside its own mouse handler; it goes once its message returns.
  QPointer<TIncDropDown> list = C->List;
  const QPoint row1 = RowPoint(1);
  PressList(row1);
  // The press alone selects row 1; the release does the pick.
  EXPECT_EQ(list->Row(), 1);
  ReleaseList(row1);
  EXPECT_EQ(C->ClickSawProgramFlag, std::vector<bool>{true});
  EXPECT_FALSE(C->TextSetByProgram());
  EXPECT_EQ(C->GetText(), "Potatoes");
  EXPECT_FALSE(C->List) << "the combo has let it go";
  EXPECT_EQ(C->CloseUpInListMessage, std::vector<bool>{true}) << "closed in its own handler";
  // Deleted once its message returned (Qt Test's release has run the event loop since).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(list);
  EXPECT_TRUE(C->hasFocus());
  EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(IncDropDown, ADragFromTheButtonPicksARowOnRelease) {
  // The press on the button drops the list down while the button is still held, so the move and
  // release that follow form one drag.
  const TRect r = C->ButtonRect();
  QWindow* window = FWindow->windowHandle();
  // 12 is half of C's 24-pixel height, the vertical middle of the button.
  const QPoint button = C->mapTo(FWindow.get(), QPoint((r.Left + r.Right) / 2, 12));
  QTest::mousePress(window, Qt::LeftButton, {}, button);
  ASSERT_TRUE(C->DroppedDown());
  // Into the list, onto its third row, and released there: all through the edit's window.
  const QPoint onRow = FWindow->mapFromGlobal(C->List->mapToGlobal(RowPoint(2)));
  QTest::mouseMove(window, onRow);
  // Moving over row 2 selects it before any release. Releasing there picks "Beans", entry 2, and
  // closes the list with the focus still on C.
  EXPECT_EQ(C->List->Row(), 2);
  QTest::mouseRelease(window, Qt::LeftButton, {}, onRow);
  EXPECT_FALSE(C->List);
  EXPECT_EQ(C->GetText(), "Beans");
  EXPECT_EQ(C->ClickSawProgramFlag, std::vector<bool>{true});
  EXPECT_TRUE(C->hasFocus());
}

TEST_F(IncDropDown, TheCurrentRowIsPaintedInTheHighlightColours) {
  // With titles on, row 0 is the title row, so "Beans", entry 2, is on row 3.
  C->Options.SetTitles(true);
  C->Titles = "Name";
  C->Options.SetTitleColor(clYellow);
  C->SetText("Beans");
  C->DropDown(dsUserAction);
  ASSERT_TRUE(C->List);
  TIncDropDown* l = C->List;
  ASSERT_EQ(l->Row(), 3) << "Beans, under the title row";
  // Converting to RGB32 fixes the pixel format, and each pixel is masked to its low 24 bits so
  // alpha takes no part in the comparisons.
  const QImage image = l->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPalette& p = l->palette();
  // at samples a pixel dx in from the cell's left edge and one below its top edge, inside the cell
  // rather than on its border.
  auto at = [&](int row, int dx) {
    const TRect r = l->CellRect(0, row);
    return image.pixel(r.Left + dx, r.Top + 1) & 0xFFFFFF;
  };
  // ColorToQColor resolves the system colours through the list's own palette, the one it paints
  // with.
  const QRgb highlight = ColorToQColor(clHighlight, p).rgb() & 0xFFFFFF;
  const QRgb window = ColorToQColor(clWindow, p).rgb() & 0xFFFFFF;
  const QRgb yellow = qRgb(255, 255, 0) & 0xFFFFFF;
  EXPECT_EQ(at(3, 1), highlight) << "as a focused list paints its selection";
  // A pixel two in from the right edge is highlighted too, so the fill covers the whole row and
  // not only the text.
  EXPECT_EQ(at(3, l->CellRect(0, 3).Width() - 2), highlight) << "the whole row";
  EXPECT_EQ(at(1, 1), window);
  EXPECT_EQ(at(2, 1), window);
  EXPECT_EQ(at(0, 1), yellow) << "the title row";
  // The highlighted text is drawn in the highlighted-text colour.
  const QRgb highlightText = ColorToQColor(clHighlightText, p).rgb() & 0xFFFFFF;
  const TRect r3 = l->CellRect(0, 3);
  bool text = false;
  // Glyph positions depend on the font, so the whole cell is scanned for any one pixel in the
  // highlighted-text colour.
  for (int y = r3.Top; y < r3.Bottom; ++y)
    for (int x = r3.Left; x < r3.Right; ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == highlightText) text = true;
  EXPECT_TRUE(text);
  // UnHighlightRow paints the row plain again.
  l->UnHighlightRow(3);
  const QImage plain = l->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(plain.pixel(r3.Left + 1, r3.Top + 1) & 0xFFFFFF, window);
}

TEST_F(IncDropDown, LayoutOverRowLinesTitlesRowCountsAndWidths) {
  const QFont font = C->font();
  // w is the line height of "W" in the combo's font; every expected height below is built from it.
  const int w = QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("W")).height();
  // Every combination is tried, 2 x 2 x 2 x 5 x 3 x 2 = 240 drop-downs, each closed again at the
  // end of its pass.
  for (bool rowLines : {false, true})
    for (bool titles : {false, true})
      for (bool colLines : {false, true})
        for (int rows : {0, 3, 7, 8, 20})
          for (int width : {0, -1, 200})
            for (const char* widths : {"30;40", "100;120"}) {
              SCOPED_TRACE("row lines " + std::to_string(rowLines) + " titles " +
                           std::to_string(titles) + " col lines " + std::to_string(colLines) +
                           " rows " + std::to_string(rows) + " width " + std::to_string(width) +
                           " widths " + widths);
              C->Entries = Items(rows);
              C->Columns = 2;
              C->ColumnWidths = widths;
              C->Options.SetRowLines(rowLines);
              C->Options.SetTitles(titles);
              C->Options.SetColLines(colLines);
              C->Options.SetWidth(width);
              C->DropDown(dsUserAction);
              ASSERT_TRUE(C->List);
              TIncDropDown* l = C->List;
              // With w = 16, three rows, no lines and no titles, the row height is 19 and the list
              // height 3 x 20 + 4 = 64. Titles add 16 + 4 + 1, giving 85.
              const int rowHeight = w + 3 + (rowLines ? 1 : 0);
              // MaxRows defaults to 7, so at most seven rows are visible, and 0 rows leaves a list
              // 4 pixels high.
              const int visible = std::min(rows, 7);
              int height = visible * (rowHeight + 1) + 4;
              if (titles) height += w + 4 + 1;
              EXPECT_EQ(l->height(), height);
              EXPECT_EQ(l->DefaultRowHeight(), rowHeight);
              if (titles) {
                EXPECT_EQ(l->RowHeight(0), w + 4);
              }
              EXPECT_EQ(l->VisibleRowCount(), visible);
              // Only more than seven entries bring the scroll bar, whose maximum is the number of
              // hidden rows: 13 for 20 entries.
              const bool scroll = rows > 7;
              EXPECT_EQ(l->ScrollBarVisible(), scroll);
              if (scroll) {
                EXPECT_EQ(l->ScrollBar()->maximum(), rows - 7);
              }
              // Only two widths texts are used, so their first character tells them apart.
              const int a = widths[0] == '3' ? 30 : 100;
              const int b = widths[0] == '3' ? 40 : 120;
              // For "100;120" with column lines and 20 rows, needed is 220 + 2 + 4 + 16 + 1 = 243.
              // A Width of 0 then gives max(152, 243) = 243, -1 keeps the combo's 150, and 200
              // stays 200.
              const int needed = a + b + (colLines ? 2 : 0) + 2 * 2 + (scroll ? 16 : 0) + 1;
              int expected = width;
              if (width == -1) expected = 150;
              if (width == 0) expected = std::max(150 + 2, needed);
              EXPECT_EQ(l->width(), expected);
              EXPECT_EQ(l->ColWidth(0), a);
              // The last column takes the gap between the list's width and the needed width,
              // clamped at 0. With "30;40", no lines and 3 rows, needed is 75 and the list 152, so
              // column 1 gets 40 + 77 = 117. At width 200 with needed 243 it gets 120 - 43 = 77.
              EXPECT_EQ(l->ColWidth(1), std::max(b + expected - needed, 0))
                  << "the last column takes the difference";
              C->CloseUp();
            }
  // The closed lists' posted deferred deletes are flushed here once for all passes.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(IncDropDown, ColumnWidthsTextIsCheckedAndEmptyCellsRepeat) {
  C->Columns = 3;
  C->Options.SetWidth(500);
  C->DropDown(dsUserAction);
  TIncDropDown* l = C->List;
  ASSERT_TRUE(l);
  // Each case gives the first two widths; the third, last column is checked against the needed
  // width instead.
  struct TCase {
    const char* Text;
    int W0, W1;  // the last column absorbs the rest
  };
  // An empty cell repeats the width before it, and a leading one gives 0: "40;;10" gives 40, 40
  // and ";25;" gives 0, 25. A tab also separates cells, the empty text gives 0 throughout, and the
  // text is kept exactly as given.
  const TCase good[] = {{"40;;10", 40, 40}, {";25;", 0, 25},    {"", 0, 0},
                        {"7\t\t9", 7, 7},   {"1;2;3;zz", 1, 2}, {"0;0", 0, 0}};
  for (const TCase& c : good) {
    SCOPED_TRACE(c.Text);
    l->SetColumnWidths(c.Text);
    EXPECT_EQ(l->ColumnWidthsText(), c.Text);
    EXPECT_EQ(l->ColWidth(0), c.W0);
    EXPECT_EQ(l->ColWidth(1), c.W1);
    // This holds only when NeededWidth equals 500, so in each case the last column makes the
    // columns fill the list's fixed width.
    EXPECT_EQ(l->ColWidth(2), 500 - l->NeededWidth() + l->ColWidth(2));
    EXPECT_EQ(l->width(), 500);
  }
  l->SetColumnWidths("40;50;60");
  // Letters, a sign, spaces, a decimal point and a number too large are each refused with
  // EInvalidOperation. The "40;50;60" set just before stays in force.
  for (const char* bad : {"40;x", "-3", "4 0", "+4", " 4", "40;;1.5", "99999999999"}) {
    SCOPED_TRACE(bad);
    try {
      l->SetColumnWidths(bad);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), "Invalid integer value for a column width.");
    }
    EXPECT_EQ(l->ColumnWidthsText(), "40;50;60") << "the widths stay";
    EXPECT_EQ(l->ColWidth(1), 50);
  }
}

TEST_F(IncDropDown, AutoScrollRunsOnTimerOneAndAReleaseOutsideKeepsTheListOpen) {
  C->Entries = Items(20);
  C->DropDown(dsUserAction);
  ASSERT_TRUE(C->List);
  TIncDropDown* l = C->List;
  const int h = l->height();
  PressList(RowPoint(2));
  EXPECT_EQ(l->Row(), 2);
  // A press on a row starts timer 1 at 250 ms.
  EXPECT_EQ(Timers.TimerInterval(l, 1), 250);
  struct TCase {
    int Y;
    int64_t Interval;
  };
  // The interval stays 250 ms from 1 to 3 pixels above the list and from h to h + 2 below it.
  // Beyond that it drops 15 ms per pixel to a floor of 10. y = -10 is 7 pixels past -3, giving 250
  // - 105 = 145; h + 12 is 10 past h + 2, giving 100.
  const TCase cases[] = {{-1, 250},    {-3, 250},     {-4, 235},    {-10, 145},
                         {-19, 10},    {-20, 10},     {-300, 10},   {h + 2, 250},
                         {h + 3, 235}, {h + 12, 100}, {h / 2, 250}, {h - 1, 250}};
  for (const TCase& c : cases) {
    MoveList(QPoint(40, c.Y));
    EXPECT_EQ(Timers.TimerInterval(l, 1), c.Interval) << "y " << c.Y;
  }
  // Held below the list: one row further down on every tick.
  MoveList(QPoint(40, h + 2));
  const int top = l->TopRow();
  Timers.Advance(250);
  EXPECT_EQ(l->Row(), 7);
  EXPECT_EQ(l->TopRow(), top + 1);
  Timers.Advance(250);
  EXPECT_EQ(l->Row(), 8);
  // Above it, back up.
  MoveList(QPoint(40, -3));
  Timers.Advance(250);
  EXPECT_EQ(l->Row(), 1);
  EXPECT_EQ(l->TopRow(), 1);
  // Moves select by y alone, wherever x is.
  MoveList(QPoint(-50, RowPoint(4).y()));
  EXPECT_EQ(l->Row(), 4);
  // Released outside: the timer stops and the list stays.
  ReleaseList(QPoint(40, h + 40));
  EXPECT_EQ(Timers.TimerInterval(l, 1), -1);
  EXPECT_TRUE(C->DroppedDown());
  EXPECT_EQ(C->ClickSawProgramFlag, std::vector<bool>{false});
  // Released inside: closed.
  PressList(RowPoint(3));
  ReleaseList(RowPoint(3));
  EXPECT_FALSE(C->List);
  EXPECT_EQ(C->GetText(), "Item 3");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Errors.Messages.empty());
}

}  // namespace
