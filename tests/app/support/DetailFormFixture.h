// The fixture of the plant and variety editors' tests: the editor (its statements recorded and
// failed on demand) hosted in a window of its own on the builder's data file, with the main form
// logging what the editor posts and the message boxes scripted; and the data and key helpers the
// cases of both editors use. DetailEditorInMainWindow: the main window with both editors as its
// detail forms, for the cases that reach an editor through the tree.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DetailForms.h"
#include "app/PlantForm.h"
#include "app/VarietyForm.h"
#include "app/datafile/AppStatement.h"
#include "platform/SysUtils.h"
#include "tests/app/support/DataFileFixture.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"
#include "tests/app/test_main_form_fixture.h"

namespace app_test {

// An editor with its statements recorded, and failed on demand: a statement that starts with
// FailPrefix raises an Exception ("Forced failure") or, with FailUnknown, an int.
template <class Form>
class TWatchedFrm : public Form {
 public:
  using Form::Form;
  std::vector<std::string> Statements;
  std::string FailPrefix;
  bool FailUnknown = false;

 protected:
  void OpenSQL(const std::string& text) override {
    Watch(text);
    Form::OpenSQL(text);
  }
  int32_t ExecSQL(const std::string& text) override {
    Watch(text);
    return Form::ExecSQL(text);
  }

 private:
  void Watch(const std::string& text) {
    Statements.push_back(text);
    if (FailPrefix.empty() || !text.starts_with(FailPrefix)) return;
    if (FailUnknown) throw 7;
    throw Exception("Forced failure");
  }
};

// The editor `Watched` in a host window 383 wide and `HostHeight` high, shown and active.
template <class Watched, int HostHeight>
class DetailFrmTest : public DataFileTest {
 public:  // the cases' lambdas reach the form through the fixture
  void SetUp() override {
    DataFileTest::SetUp();
    OpenDataFile();
    Application()->SetMainForm(&FMain);
    host = std::make_unique<QWidget>();
    host->resize(383, HostHeight);
    form = new Watched(host.get());
    host->show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  }
  void TearDown() override {
    host.reset();
    Application()->SetMainForm(nullptr);
    DataFileTest::TearDown();
  }

  // A plant row; its id.
  int AddPlant(const std::string& name, int germMin, int germMax, int matureMin, int matureMax,
               int thin, int transplant) {
    Statement().Open(
        "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(" +
        data_file::SQLText(name) + ", " + std::to_string(germMin) + ", " + std::to_string(germMax) +
        ", " + std::to_string(matureMin) + ", " + std::to_string(matureMax) + ", " +
        std::to_string(thin) + ", " + std::to_string(transplant) +
        ");\nselect lastautoinc(plant, plant_id) plant_id from plant");
    const int id = Statement().Int("plant_id");
    Statement().Close();
    return id;
  }
  // An activity of the plant or of the variety (the other id null) with two schedule rows.
  void AddActivity(int plantId, int varietyId) {
    const std::string plant = plantId > 0 ? std::to_string(plantId) : "null";
    const std::string variety = varietyId > 0 ? std::to_string(varietyId) : "null";
    Statement().Open(
        "insert into activity(plant_id, variety_id, sow_mth, sow_wk, harvest_mth, "
        "harvest_wk) values(" +
        plant + ", " + variety +
        ", 3, 1, 6, 2);\nselect lastautoinc(activity, activity_id) activity_id from "
        "activity");
    const int id = Statement().Int("activity_id");
    Statement().Close();
    for (int week = 1; week <= 2; ++week)
      Statement().Exec(
          "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, "
          "mth_start, wk_start) values(" +
          std::to_string(id) + ", 1, " + plant + ", " + variety + ", 3, " + std::to_string(week) +
          ")");
  }
  int Count(const std::string& table, const std::string& where = "") {
    return FirstInt("select count(*) n from " + table + (where.empty() ? "" : " where " + where),
                    "n");
  }

  std::string FocusName() const {
    QWidget* focus = QApplication::focusWidget();
    return focus == nullptr ? "(none)" : focus->objectName().toStdString();
  }
  // Selects all of the edit's text and types `text` with real keys.
  static void Type(QLineEdit* edit, const std::string& text) {
    edit->setFocus();
    edit->selectAll();
    if (text.empty()) {
      QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(edit, QString::fromStdString(text));
    }
  }
  static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
  static void ClickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }

  TScriptedServices services;
  std::vector<std::string> log;
  std::unique_ptr<QWidget> host;
  Watched* form = nullptr;

 private:
  TLoggingForm FMain{log};
};

// The main window with the plant and variety editors as its detail forms.
class DetailEditorInMainWindow : public main_form_test::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    SetDetailFormMaker(TDetailFormKind::Plant, DetailFormMakerOf<TPlantFrm>());
    SetDetailFormMaker(TDetailFormKind::Variety, DetailFormMakerOf<TVarietyFrm>());
  }
  // Selects the edit's text and types `text`, then lets the window hear of it.
  static void TypeInto(QLineEdit* edit, const char* text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    DeliverPosted();
  }
};

}  // namespace app_test
