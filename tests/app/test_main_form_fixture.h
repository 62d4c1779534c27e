// The main window's test fixture: a data file made by the builder in a scratch common
// application-data folder, scripted services (the folder, today's date, the screen, the message
// boxes), and stub detail forms in place of the editors: each records what the window asks of it
// and carries the edit controls NameE and VarietyE whose texts the window reads.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DetailForms.h"
#include "app/MainForm.h"
#include "app/QtText.h"
#include "app/SBBaseForm.h"
#include "app/datafile/AppStatement.h"
#include "app/datafile/DataFileSettings.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMQuery.h"
#include "platform/DateTime.h"
#include "tests/app/support/DataFileFixture.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"

namespace main_form_test {

// A detail form that records the calls the main window makes ("Load 3 -1", "Save", ...), with
// its flags set by the test.
class TStubDetailForm : public TSBBaseFrm {
 public:
  TStubDetailForm(std::string kind, std::vector<std::string>& log)
      : FKind(std::move(kind)), FLog(log) {
    NameE = new QLineEdit(this);
    NameE->setObjectName("NameE");
    VarietyE = new QLineEdit(this);
    VarietyE->setObjectName("VarietyE");
    CanNew = true;
    CanDelete = true;
  }
  void Load(int id, int parentId) override {
    Record("Load " + std::to_string(id) + " " + std::to_string(parentId));
    Loading = false;
    Editing = false;
  }
  void New() override { Record("New"); }
  void Delete() override { Record("Delete"); }
  void Save() override {
    Record("Save");
    if (SaveSucceeds) Editing = false;
    if (OnSave) OnSave();
  }
  void Cancel() override { Record("Cancel"); }

  QLineEdit* NameE;
  QLineEdit* VarietyE;
  bool SaveSucceeds = true;      // a failed save leaves Editing set
  std::function<void()> OnSave;  // what the editor does after saving (posts its message)

 private:
  void Record(const std::string& call) { FLog.push_back(FKind + " " + call); }
  std::string FKind;
  std::vector<std::string>& FLog;
};

// Another program on the data file: a database component of its own (by another database name)
// opened on the same file, as a second copy of the program would, with a query bound to it. It
// closes the file when it goes.
class TOtherProgram {
 public:
  explicit TOtherProgram(const std::string& file) {
    FDatabase = std::make_unique<TVLMDatabase>(nullptr);
    FDatabase->SetDatabaseName("OtherProgram");
    FDatabase->SetDatabaseFileName(file);
    FDatabase->SetExclusive(false);
    data_file::ApplyDataFileSettings(*FDatabase);
    FDatabase->Open();
    FQuery = std::make_unique<TVLMQuery>(nullptr);
    FQuery->SetDatabaseName("OtherProgram");
  }
  ~TOtherProgram() {
    FQuery.reset();
    FDatabase->Close();
  }
  TOtherProgram(const TOtherProgram&) = delete;
  TOtherProgram& operator=(const TOtherProgram&) = delete;

  // Runs a statement without a result; the rows it changed.
  int Exec(const std::string& text) { return data_file::TAppStatement(*FQuery).Exec(text); }

 private:
  std::unique_ptr<TVLMDatabase> FDatabase;
  std::unique_ptr<TVLMQuery> FQuery;
};

inline const char* KindName(TDetailFormKind kind) {
  static const char* const names[] = {"plant", "variety", "activity", "schedule", "list"};
  return names[static_cast<int>(kind)];
}

class MainFormFixture : public app_test::DataFileTest {
 protected:
  void SetUp() override {
    app_test::DataFileTest::SetUp();
    services.Folder = FFolder.Path().string();
    services.Today = EncodeDate(2025, 12, 9);
    for (int k = 0; k < kDetailFormKindCount; ++k) {
      const auto kind = static_cast<TDetailFormKind>(k);
      SetDetailFormMaker(kind, [this, kind]() -> std::unique_ptr<TSBBaseFrm> {
        return std::make_unique<TStubDetailForm>(KindName(kind), calls);
      });
    }
  }
  void TearDown() override {
    StopMainForm();
    for (int k = 0; k < kDetailFormKindCount; ++k)
      SetDetailFormMaker(static_cast<TDetailFormKind>(k), nullptr);
    if (checkFileAtEnd && !testing::Test::HasFatalFailure()) OpenDataFile();  // for the checker
    app_test::DataFileTest::TearDown();
  }

  // Makes the main window (of type Form) and shows it, as the program's entry does, then
  // delivers the posted start-up message. The fixture's own database component is closed
  // first: the window's holds the database name.
  template <typename Form = TForm1>
  Form& StartMainForm(bool deliver = true) {
    CloseDataFile(false);
    auto form = std::make_unique<Form>();
    Form& result = *form;
    FMainForm = std::move(form);
    Application()->SetMainForm(FMainForm.get());
    FMainForm->show();
    if (deliver) DeliverPosted();
    return result;
  }
  void StopMainForm() {
    if (FMainForm == nullptr) return;
    Application()->SetMainForm(nullptr);
    FMainForm.reset();
    FreeDetailForms();
  }
  TForm1& Main() { return *FMainForm; }

  // The stub form of a kind (null when not made).
  TStubDetailForm* Stub(TDetailFormKind kind) {
    return static_cast<TStubDetailForm*>(DetailForm(kind));
  }

  // The tree as text: "Carrot(Early,Late) Leek", with "*" after the selected node.
  std::string Tree() {
    const QTreeWidget* tree = Main().TreeView1;
    std::string text;
    const auto nodeText = [tree](const QTreeWidgetItem* node) {
      return FromQString(node->text(0)) + (node == tree->currentItem() ? "*" : "");
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* root = tree->topLevelItem(i);
      text += (text.empty() ? "" : " ") + nodeText(root);
      if (root->childCount() == 0) continue;
      text += "(";
      for (int j = 0; j < root->childCount(); ++j)
        text += (j ? "," : "") + nodeText(root->child(j));
      text += ")";
    }
    return text;
  }
  // The node whose text is `text` (null when there is none).
  QTreeWidgetItem* Node(const std::string& text) {
    const auto found =
        Main().TreeView1->findItems(ToQString(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  // Clicks a node (by its text) with the mouse button, as a user does.
  void ClickNode(const std::string& text, Qt::MouseButton button = Qt::LeftButton) {
    QTreeWidgetItem* node = Node(text);
    ASSERT_NE(node, nullptr) << text;
    QTreeWidget* tree = Main().TreeView1;
    QTest::mouseClick(tree->viewport(), button, {}, tree->visualItemRect(node).center());
  }
  // Clicks the button, which must be enabled, then lets the window hear of it.
  static void Press(QWidget* button) {
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    DeliverPosted();
  }
  // Starts editing on the hosted stub as its controls would: Editing set, 0x8002 posted.
  void StartEditing(TStubDetailForm* form) {
    form->Loading = false;
    form->Editing = false;
    form->SetEditing(nullptr);
    DeliverPosted();
  }
  void Post(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0) {
    PostMessageToMainForm(msg, wParam, lParam);
    DeliverPosted();
  }

  // The calls recorded since the last Take, and forgets them.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }

  // Runs a statement on the main window's own query, while the window holds the data file.
  void Run(const std::string& text) { data_file::TAppStatement(*Main().VLMQuery1).Exec(text); }
  // Runs a statement on the data file while no main window holds it.
  void Seed(const std::string& text) { Statement().Exec(text); }
  int AddPlant(const std::string& name) {
    return FirstInt(
        "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(" +
            data_file::SQLText(name) +
            ", 7, 14, 10, 12, 0, 0);\nselect lastautoinc(plant, plant_id) plant_id "
            "from plant",
        "plant_id");
  }
  int AddVariety(int plant, const std::string& name) { return InsertVariety(plant, name); }

  TScriptedServices services;
  std::vector<std::string> calls;
  bool checkFileAtEnd = true;  // off where a case leaves no good data file

 private:
  std::unique_ptr<TForm1> FMainForm;
};

}  // namespace main_form_test
