// The end-to-end tests' fixture: the real main window (TForm1) on a data file made by the
// builder, with the program's detail forms (plant editor, activity editor, schedule grid, activity
// list) and scripted services; helpers that click and type as a user does, read rows through the
// window's own query and probe the grid's painted bands.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ActivityForm.h"
#include "app/ActivityListForm.h"
#include "app/Application.h"
#include "app/DetailForms.h"
#include "app/MainForm.h"
#include "app/PlantForm.h"
#include "app/QtText.h"
#include "app/ScheduleForm.h"
#include "app/UpDown.h"
#include "app/datafile/AppStatement.h"
#include "controls/IncCombo.h"
#include "controls/PxMaskEdit.h"
#include "engine/access/VLMQuery.h"
#include "platform/DateTime.h"
#include "tests/app/harness/AppHarness.h"
#include "tests/app/support/DataFileFixture.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"

namespace end_to_end_test {

class EndToEndFixture : public app_test::DataFileTest {
 protected:
  void SetUp() override {
    app_test::DataFileTest::SetUp();
    services.Folder = FFolder.Path().string();
    services.Today = EncodeDate(2026, 3, 10);
    InstallDetailFormMakers();  // the program's own forms
  }
  void TearDown() override {
    Stop();
    for (int k = 0; k < kDetailFormKindCount; ++k)
      SetDetailFormMaker(static_cast<TDetailFormKind>(k), nullptr);
    if (!testing::Test::HasFatalFailure()) OpenDataFile();  // for the checker
    app_test::DataFileTest::TearDown();
  }

  TForm1& Start() {
    CloseDataFile(false);
    FMain = std::make_unique<TForm1>();
    Application()->SetMainForm(FMain.get());
    FMain->show();
    Settle();
    return *FMain;
  }
  void Stop() {
    if (FMain == nullptr) return;
    Application()->SetMainForm(nullptr);
    FMain.reset();
    FreeDetailForms();
  }
  static void Settle() {
    DeliverPosted();
    QApplication::processEvents();
    DeliverPosted();
  }

  // A real click in the middle of the widget (or at `at`, its own coordinates).
  static void Click(QWidget* w, QPoint at = {}, Qt::MouseButton button = Qt::LeftButton) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << FromQString(w->objectName());
    QTest::mouseClick(w, button, {}, at.isNull() ? w->rect().center() : at);
    Settle();
  }
  // Clicks a node of the main window's tree by its text.
  void ClickNode(const std::string& text) {
    QTreeWidget* tree = FMain->TreeView1;
    const QList<QTreeWidgetItem*> found =
        tree->findItems(ToQString(text), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << text;
    tree->scrollToItem(found[0]);
    Click(tree->viewport(), tree->visualItemRect(found[0]).center());
    ASSERT_EQ(tree->currentItem(), found[0]) << text;
  }
  // Types into an edit as a user does: clicked into, its whole text selected, then the keys
  // (which replace the selection).
  static void TypeInto(QLineEdit* edit, const std::string& text) {
    Click(edit);
    edit->selectAll();
    QTest::keyClicks(edit, ToQString(text));
    QApplication::processEvents();
  }
  // Tab on from the focused widget (its exit runs).
  static void Tab() {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Tab);
    Settle();
  }
  // The rows of a statement run on the main window's own query: fields joined by "/", rows by
  // " | ".
  std::string WindowRows(const std::string& text) {
    data_file::TAppStatement statement(*FMain->VLMQuery1);
    statement.Open(text);
    std::string rows;
    TFields& fields = FMain->VLMQuery1->Fields();
    for (statement.First(); !statement.Eof(); statement.Next()) {
      std::string row;
      for (int32_t f = 0; f < fields.Count(); ++f)
        row += (f ? "/" : "") + fields[f]->AsString();
      rows += (rows.empty() ? "" : " | ") + row;
    }
    statement.Close();
    return rows;
  }
  // Every column's text of the list's rows, joined as WindowRows does.
  static std::string ListRows(const QTreeWidget* list) {
    std::string rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      std::string row;
      for (int c = 0; c < list->columnCount(); ++c)
        row += (c ? "/" : "") + FromQString(list->topLevelItem(i)->text(c));
      rows += (rows.empty() ? "" : " | ") + row;
    }
    return rows;
  }
  template <typename Form>
  Form* Detail(TDetailFormKind kind) {
    return dynamic_cast<Form*>(DetailForm(kind));
  }

  // The colour that fills the first band of the grid's cell (col, row): the most frequent colour
  // of its top 17 pixel rows (the band's text covers less), white for a cell without bands.
  QColor Probe(TScheduleFrm* grid, int col, int row) {
    const QImage image = grid->StringGrid1->viewport()->grab().toImage();
    const QRect cell = grid->StringGrid1->CellRect(col, row);
    std::map<QRgb, int> counts;
    for (int y = cell.top(); y < cell.top() + 17 && y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) ++counts[image.pixel(x, y)];
    const auto most = std::max_element(
        counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
  }

  TScriptedServices services;
  std::unique_ptr<TForm1> FMain;
};

}  // namespace end_to_end_test
