#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPalette>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Messages.h"
#include "app/SBBaseForm.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"

namespace {

using Log = std::vector<std::string>;

// A detail form that overrides nothing but records the loads its base makes.
class LoadRecordingForm : public TSBBaseFrm {
 public:
  using TSBBaseFrm::TSBBaseFrm;
  void Load(int id, int parentId) override {
    Loads.push_back({id, parentId});
    TSBBaseFrm::Load(id, parentId);
  }
  std::vector<std::pair<int, int>> Loads;
};

// A main form that logs what the detail forms post to it, installed for the test's length.
class MainFormFixture : public testing::Test {
 protected:
  MainFormFixture() : FMain(log) { Application()->SetMainForm(&FMain); }
  ~MainFormFixture() override { Application()->SetMainForm(nullptr); }

  TScriptedServices services;
  Log log;

 private:
  TLoggingForm FMain;
};

using SBBaseFrm = MainFormFixture;

}  // namespace

TEST_F(SBBaseFrm, StateAndShapeAfterConstruction) {
  TSBBaseFrm form;
  EXPECT_FALSE(form.CanNew);
  EXPECT_FALSE(form.CanDelete);
  EXPECT_FALSE(form.Editing);
  EXPECT_TRUE(form.Loading);
  EXPECT_EQ(form.Caption(), "Base Form");
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form.autoFillBackground());
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0xC0, 0xDC, 0xC0));
  EXPECT_TRUE(services.Calls.empty());
}

// A test window hosts a detail form: the form fills it and follows its size.
TEST_F(SBBaseFrm, FillsItsParent) {
  QWidget window;
  QWidget other;  // parents before the form: they outlive it
  window.resize(600, 400);
  window.show();
  TSBBaseFrm form;
  form.setParent(&window);
  form.show();
  EXPECT_EQ(form.geometry(), window.rect());
  window.resize(700, 480);
  EXPECT_EQ(form.geometry(), QRect(0, 0, 700, 480));

  other.resize(320, 200);
  form.setParent(&other);
  window.resize(500, 500);
  EXPECT_EQ(form.geometry(), QRect(0, 0, 320, 200)) << "the old parent is no longer followed";

  auto* made = new TSBBaseFrm(&window);
  EXPECT_EQ(made->geometry(), window.rect());
}

TEST_F(SBBaseFrm, BaseOperations) {
  LoadRecordingForm form;
  form.Load(5, 2);
  form.New();
  EXPECT_EQ(form.Loads, (std::vector<std::pair<int, int>>{{5, 2}, {-1, -1}}));
  EXPECT_EQ(services.BeepCount(), 0);
  form.Delete();
  form.Save();
  form.Cancel();
  EXPECT_EQ(services.BeepCount(), 3);
  EXPECT_TRUE(services.CallsOf("MessageBox").empty());
  EXPECT_FALSE(form.Editing);
  DeliverPosted();
  EXPECT_TRUE(log.empty());
}

TEST_F(SBBaseFrm, SetEditingTable) {
  struct Case {
    const char* name;
    bool loading, editing;
    bool editingAfter;
    Log posted;
  };
  const Case cases[] = {
      {"loading", true, false, false, {}},
      {"already editing", false, true, true, {}},
      {"loading and editing", true, true, true, {}},
      {"neither", false, false, true, {"8002 0 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    TSBBaseFrm form;
    form.Loading = c.loading;
    form.Editing = c.editing;
    form.SetEditing(&form);
    EXPECT_EQ(form.Editing, c.editingAfter);
    EXPECT_TRUE(log.empty()) << "posted, not sent";
    form.SetEditing(&form);  // a second change in the same stretch
    DeliverPosted();
    EXPECT_EQ(log, c.posted);
    EXPECT_EQ(form.Loading, c.loading) << "Loading is not touched";
  }
}

// Bound to an edit's change event: changes while loading count for nothing, the first change
// after it posts once, later ones nothing, and a new stretch after a save posts again.
TEST_F(SBBaseFrm, BoundToAnEditsChangeEvent) {
  TSBBaseFrm form;
  auto* edit = new QLineEdit(&form);
  QObject::connect(edit, &QLineEdit::textChanged, &form, [&form, edit] { form.SetEditing(edit); });

  edit->setText("Carrot");  // the form is loading
  form.Loading = false;
  edit->setText("Carrots");
  edit->setText("Carrots!");
  DeliverPosted();
  EXPECT_EQ(log, (Log{"8002 0 0"}));

  form.Editing = false;  // what a subclass's save does
  edit->setText("Beet");
  DeliverPosted();
  EXPECT_EQ(log, (Log{"8002 0 0", "8002 0 0"}));
}

TEST(SBBaseFrmWithoutMainForm, SetEditingPostsNothing) {
  ASSERT_EQ(Application()->MainForm(), nullptr);
  TSBBaseFrm form;
  form.Loading = false;
  form.SetEditing(nullptr);
  EXPECT_TRUE(form.Editing);
}
