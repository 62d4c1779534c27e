// The list combo's multi-column drop-down list: TListBoxOptions (columns, widths in digits,
// titles, a bad width), what the list paints (grab() probes), selecting by click and drag,
// auto-scroll, the scroll bar, and holding row updates.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollBar>
#include <string>
#include <vector>

#include "controls/IncCombo.h"
#include "platform/SysUtils.h"
#include "tests/controls/TestListCombo.h"

namespace list_combo_drop_down_test {

// Fixture helpers that open the drop-down, find a row's screen point and send mouse events to the
// list, so each test drives the list as a user would.
class ListDropDown : public ListComboTest {
 protected:
  // Focuses before dropping down. A failed DroppedDown check is only recorded, and List() is still
  // returned, so tests ASSERT the result.
  TIncDropDownList* Open() {
    Focus();
    C->DropDown(dsUserAction);
    EXPECT_TRUE(C->DroppedDown());
    return C->List();
  }
  // Returns a point 5 px inside column 0, at the row's vertical middle. For example, a cell with
  // Top 20 and Bottom 36 gives y 28.
  QPoint RowPoint(int row) const {
    const TRect r = C->List()->CellRect(0, row);
    return QPoint(r.Left + 5, (r.Top + r.Bottom) / 2);
  }
  // Events go to the list's own window, so points are in the list's coordinates, the same ones
  // CellRect returns.
  void Press(QPoint p) { QTest::mousePress(C->List()->windowHandle(), Qt::LeftButton, {}, p); }
  void Move(QPoint p) { QTest::mouseMove(C->List()->windowHandle(), p); }
  void Release(QPoint p) { QTest::mouseRelease(C->List()->windowHandle(), Qt::LeftButton, {}, p); }
  // Adds 20 two-cell items, "Item 00;x" to "Item 19;x". Zero-padding keeps every first cell seven
  // characters long.
  void Twenty() {
    for (int i = 0; i < 20; ++i)
      C->Items().Add("Item " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ";x");
  }
  // Masks off alpha, so a palette colour compares equal to a pixel grabbed as RGB32.
  static QRgb Rgb(const QPalette& p, TColor c) { return ColorToQColor(c, p).rgb() & 0xFFFFFF; }
};

TEST_F(ListDropDown, ColumnsComeFromTheWidestItemOrColCountAndWidthsFromDigits) {
  Fill({"Peas;Early;May", "Beans", "Kale;Late"});
  C->DropDownOptions().SetTitleText("Name;Season;Month");
  C->DropDownOptions().SetTitles(true);
  TIncDropDownList* l = Open();
  ASSERT_TRUE(l);
  // "Peas;Early;May" is the widest item with three cells, so three columns are used.
  EXPECT_EQ(C->DropDownOptions().ComputedColCount(), 3);
  EXPECT_EQ(l->ColCount(), 3) << "ColCount 0: the widest item's cells";
  EXPECT_EQ(l->Cell(0, 0), "Name");
  EXPECT_EQ(l->Cell(2, 0), "Month");
  EXPECT_EQ(l->Cell(1, 1), "Early");
  // Row 2 holds "Beans", which has no second cell; row 0 is the title row.
  EXPECT_EQ(l->Cell(1, 2), "") << "a missing cell is empty";
  const QFontMetrics items(C->Font());
  const QFontMetrics titles(C->DropDownOptions().TitleFont());
  // Measured: the widest cell (items and title) + 8, + 4 in the list.
  const int season = std::max(items.horizontalAdvance(QStringLiteral("Early")),
                              std::max(items.horizontalAdvance(QStringLiteral("Late")),
                                       titles.horizontalAdvance(QStringLiteral("Season"))));
  // Column 1 is as wide as the widest of "Early", "Late" and the title "Season".
  EXPECT_EQ(l->ColWidth(1), season + 8 + 4);
  // In digit widths, an empty cell measured.
  const int digit = QFontMetrics(l->font()).horizontalAdvance(QLatin1Char('0'));
  // 12 and 3 are widths in digits. The empty middle entry leaves column 1 measured.
  C->DropDownOptions().SetColWidths("12;;3");
  EXPECT_EQ(l->ColWidth(0), digit * 12 + 4);
  EXPECT_EQ(l->ColWidth(1), season + 8 + 4);
  // A non-zero ColCount overrides the widest item and keeps the title cells.
  C->DropDownOptions().SetColCount(2);
  EXPECT_EQ(l->ColCount(), 2);
  EXPECT_EQ(l->Cell(1, 0), "Season");
  C->CloseUp();
}

TEST_F(ListDropDown, ABadWidthRaisesAndLeavesTheOptionsAsTheyWere) {
  Fill({"Peas;Early", "Beans"});
  C->DropDownOptions().SetColWidths("10;5");
  // Signs, spaces, letters, decimals and a value too big for int are all rejected.
  for (const char* bad : {"x", "10;-1", "+3", " 4", "4 ", "1;a", "99999999999", "3.5"}) {
    try {
      C->DropDownOptions().SetColWidths(bad);
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), "Invalid integer value for a column width.") << bad;
    }
    // A rejected string must not partly apply; the earlier "10;5" stays.
    EXPECT_EQ(C->DropDownOptions().ColWidths(), "10;5") << bad;
  }
  TIncDropDownList* l = Open();
  const int digit = QFontMetrics(l->font()).horizontalAdvance(QLatin1Char('0'));
  // Ten digits plus the list's 4 px.
  EXPECT_EQ(l->ColWidth(0), digit * 10 + 4);
  C->CloseUp();
}

TEST_F(ListDropDown, TitlesAreRaisedInTheirColourAndOnlyTheItemIndexRowIsHighlighted) {
  Twenty();
  C->DropDownOptions().SetTitles(true);
  C->DropDownOptions().SetTitleText("Name;Kind");
  C->DropDownOptions().SetTitleColor(clYellow);
  C->SetStyle(csIncSearchEdit);
  C->SetValue("Item 03");
  TIncDropDownList* l = Open();
  ASSERT_TRUE(l);
  // The title row takes row 0, so item index 3 shows in row 4.
  ASSERT_EQ(l->Row(), 4) << "item 3 under the title row";
  const QPalette& p = l->palette();
  QImage image = l->grab().toImage().convertToFormat(QImage::Format_RGB32);
  auto at = [&](int col, int row, int dx, int dy) {
    const TRect r = l->CellRect(col, row);
    return image.pixel(r.Left + dx, r.Top + dy) & 0xFFFFFF;
  };
  const TRect title = l->CellRect(0, 0);
  // A raised title has a light top-left pixel and a shadowed bottom-right one; inside, it is
  // painted in TitleColor.
  EXPECT_EQ(at(0, 0, 0, 0), Rgb(p, clBtnHighlight)) << "raised: light top left";
  EXPECT_EQ(at(0, 0, title.Width() - 1, title.Height() - 1), Rgb(p, clBtnShadow));
  EXPECT_EQ(at(0, 0, title.Width() - 3, 2), qRgb(255, 255, 0) & 0xFFFFFF);
  EXPECT_EQ(at(1, 0, 0, 0), Rgb(p, clBtnHighlight));
  // Of visible rows 1 to 7, only row 4, the ItemIndex row, is highlighted.
  for (int row = 1; row < 8; ++row) {
    const QRgb expected = Rgb(p, row == 4 ? clHighlight : clWindow);
    EXPECT_EQ(at(0, row, 1, 1), expected) << "row " << row;
    EXPECT_EQ(at(1, row, 1, 1), expected) << "row " << row;
  }
  // Free text that matches nothing: ItemIndex -1, no row highlighted.
  Type("zz");
  ASSERT_EQ(C->ItemIndex(), -1);
  // Grabbed again, because the earlier image predates the typing.
  image = l->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int row = l->TopRow(); row < l->TopRow() + l->VisibleRowCount(); ++row)
    EXPECT_EQ(at(0, row, 1, 1), Rgb(p, clWindow)) << "row " << row;
  C->CloseUp();
}

TEST_F(ListDropDown, AClickSelectsAndClosesADragSelectsUnderThePointer) {
  Twenty();
  TIncDropDownList* l = Open();
  ASSERT_TRUE(l);
  // Without titles, row and item index coincide.
  Press(RowPoint(2));
  EXPECT_EQ(C->ItemIndex(), 2) << "the press selects";
  EXPECT_TRUE(l->Tracking());
  Move(RowPoint(4));
  EXPECT_EQ(C->ItemIndex(), 4) << "the drag selects under the pointer";
  Move(RowPoint(5));
  Release(RowPoint(5));
  EXPECT_FALSE(C->DroppedDown());
  EXPECT_EQ(Now(), (TListComboChange{"Item 05", 5, "Item 05"}));
  // One change per new row: the press, the move to row 4 and the move to row 5. The release on row
  // 5 adds nothing.
  EXPECT_EQ(Changes,
            (std::vector<TListComboChange>{
                {"Item 02", 2, "Item 02"}, {"Item 04", 4, "Item 04"}, {"Item 05", 5, "Item 05"}}));
  EXPECT_TRUE(C->hasFocus());
  // Held below the list, it scrolls and selects on timer 1.
  l = Open();
  Changes.clear();
  Press(RowPoint(l->TopRow() + 1));
  // 2 px below the list's bottom edge, so the pointer is outside the rows.
  Move(QPoint(5, l->height() + 2));
  // After the first 250 ms tick, the index is TopRow + VisibleRowCount - 1; each later tick moves
  // one row on.
  Timers.Advance(250);
  const int first = C->ItemIndex();
  EXPECT_EQ(first, l->TopRow() + l->VisibleRowCount() - 1) << "the row below the window";
  Timers.Advance(250);
  EXPECT_EQ(C->ItemIndex(), first + 1);
  EXPECT_EQ(Changes.back(), Now());
  Release(QPoint(5, l->height() + 2));
  EXPECT_TRUE(C->DroppedDown()) << "released outside: stays open";
  C->CloseUp();
  // Runs deferred deletions so that errors raised while the closed list is destroyed reach Errors
  // before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(ListDropDown, APressWhileHiddenOrReadOnlySelectsNothing) {
  Twenty();
  C->SetItemIndex(1);
  TIncDropDownList* l = Open();
  ASSERT_TRUE(l);
  l->hide();
  // The event is built and sent directly because the list is hidden; the press must leave index 1
  // and start no tracking.
  const QPoint p = RowPoint(3);
  QMouseEvent press(QEvent::MouseButtonPress, p, l->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                    {});
  QApplication::sendEvent(l, &press);
  EXPECT_EQ(C->ItemIndex(), 1);
  EXPECT_FALSE(l->Tracking());
  C->CloseUp();
  // When read-only, the list opens, but a click selects nothing and records no change.
  C->SetReadOnly(true);
  l = Open();
  Press(RowPoint(3));
  Release(RowPoint(3));
  EXPECT_EQ(C->ItemIndex(), 1);
  EXPECT_EQ(Changes, std::vector<TListComboChange>{});
  C->CloseUp();
}

TEST_F(ListDropDown, TheScrollBarFollowsTheTopRowAndTracksOnlyWithThumbTracking) {
  Twenty();
  C->SetItemIndex(10);
  TIncDropDownList* l = Open();
  ASSERT_TRUE(l);
  QScrollBar* bar = l->ScrollBar();
  EXPECT_TRUE(l->ScrollBarVisible());
  EXPECT_EQ(bar->minimum(), 0);
  // 20 items in 7 visible rows leave 13 positions, so the maximum is 13.
  EXPECT_EQ(bar->maximum(), 20 - 7) << "the rows that do not fit";
  EXPECT_EQ(bar->pageStep(), 7);
  // Item 10 centred in seven rows: 10 - 3 = 7.
  EXPECT_EQ(l->TopRow(), 7) << "item 10 in the middle of seven rows";
  EXPECT_EQ(bar->value(), l->TopRow());
  Key(Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), l->TopRow());
  bar->setValue(2);
  EXPECT_EQ(l->TopRow(), 2) << "the bar moves the list";
  EXPECT_TRUE(bar->hasTracking());
  C->DropDownOptions().SetThumbTracking(false);
  EXPECT_FALSE(bar->hasTracking());
  C->CloseUp();
  // Opened near the end, the window is full.
  C->SetItemIndex(19);
  l = Open();
  // Item 19 would centre at 16, but the top row stops at 20 - 7 = 13, so the window stays full.
  EXPECT_EQ(l->TopRow(), 13);
  EXPECT_EQ(l->VisibleRowCount(), 7);
  C->CloseUp();
}

TEST_F(ListDropDown, BeginUpdateHoldsRowAndTopRowUntilTheLastEndUpdate) {
  Twenty();
  TIncDropDownList* l = Open();
  ASSERT_TRUE(l);
  // Nested twice, so only the second EndUpdate applies the held Row and TopRow.
  l->BeginUpdate();
  l->BeginUpdate();
  C->SetItemIndex(15);
  l->SetListTopRow(12);
  EXPECT_EQ(l->Row(), 0);
  EXPECT_EQ(l->TopRow(), 0);
  l->EndUpdate();
  EXPECT_EQ(l->Row(), 0);
  l->EndUpdate();
  EXPECT_EQ(l->Row(), 15);
  EXPECT_EQ(l->TopRow(), 12);
  // Typing holds the list's updates around each key.
  Type("Item 0");
  EXPECT_EQ(l->Row(), C->ItemIndex());
  C->CloseUp();
}

}  // namespace list_combo_drop_down_test
