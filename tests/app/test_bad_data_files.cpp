// Data files that the program opens but cannot write as it should, met by the real main window
// with the program's editors: a file without the `plant` table (the program starts, and saving a
// plant shows its "Save Error" text), and a file whose mode bits forbid writing (the data shows,
// each save shows its "Save Error" text with the engine's message, and nothing is lost). The
// files the program refuses to open (none, a folder, another password, not a database, cut short,
// empty) are met by the program itself in tools/e2e-xvfb.sh and by the main window's start-up
// tests.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/test_app_end_to_end_fixture.h"

namespace bad_data_files_test {

using namespace end_to_end_test;

class BadDataFiles : public EndToEndFixture {
 protected:
  // Right click in the plants view's tree, "New Plant": the plant editor for a new plant.
  TPlantFrm* NewPlant(TForm1& form) {
    Click(form.PlantsSB);
    QWidget* tree = form.TreeView1->viewport();
    Click(tree, QPoint(20, tree->height() - 4), Qt::RightButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return nullptr;
    Click(menu, menu->actionGeometry(form.AddPlantAct).center());
    return Detail<TPlantFrm>(TDetailFormKind::Plant);
  }
  // The message boxes shown since the last call, as "caption: text".
  std::vector<std::string> TakeBoxes() {
    std::vector<std::string> boxes;
    for (const TScriptedServices::TCall& call : services.CallsOf("MessageBox"))
      boxes.push_back(call.Caption + ": " + call.Text);
    services.Calls.clear();
    return boxes;
  }
};

TEST_F(BadDataFiles, WithoutThePlantTableTheProgramStartsAndAPlantsSaveShowsItsError) {
  Statement().Exec("drop table plant");
  TForm1& form = Start();
  ASSERT_TRUE(form.isVisible()) << "the program starts";
  EXPECT_EQ(form.TreeView1->topLevelItemCount(), 12);

  TPlantFrm* plant = NewPlant(form);
  ASSERT_NE(plant, nullptr);
  EXPECT_TRUE(TakeBoxes().empty());
  TypeInto(plant->NameE, "Bean");
  services.AnswerMessageBox(idOk, std::string("Save Error"));
  Click(form.SaveSB);
  const std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string start = "Save Error: Failed to save the plant details: ";
  EXPECT_EQ(boxes[0].rfind(start, 0), 0u) << boxes[0];
  EXPECT_GT(boxes[0].size(), start.size()) << "the engine's message follows";
  EXPECT_TRUE(plant->Editing) << "the edit stays for another try";
}

// The plants view after its query failed: an empty tree, not the month nodes of the schedule
// view (a click on "March" there would ask the plant editor for plant 3).
TEST_F(BadDataFiles, AFailedPlantQueryLeavesNoMonthNodesInThePlantsView) {
  Statement().Exec("drop table plant");
  TForm1& form = Start();
  ASSERT_TRUE(form.isVisible());
  Click(form.PlantsSB);
  EXPECT_EQ(form.ViewMode(), TViewMode::PlantsAndVarieties);
  EXPECT_EQ(form.TreeView1->topLevelItemCount(), 0);
  EXPECT_TRUE(form.TreeView1->findItems("March", Qt::MatchExactly).isEmpty());
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(BadDataFiles, AFileThatMayNotBeWrittenShowsItsDataAndEachSaveShowsItsError) {
  const int32_t leek = FirstInt(
      "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
      "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values('Leek', 7, 14, 10, 12, "
      "0, 0);\nselect lastautoinc(plant, plant_id) plant_id from plant",
      "plant_id");
  CloseDataFile(true);
  namespace fs = std::filesystem;
  const fs::perms before = fs::status(FFile).permissions();
  fs::permissions(FFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct TRestore {
    std::string File;
    fs::perms Perms;
    ~TRestore() { fs::permissions(File, Perms); }
  } restore{FFile, before};
  if (std::ofstream(FFile, std::ios::app)) {
    GTEST_SKIP() << "this user writes files whatever their mode bits (run it as another user than "
                    "root)";
  }

  TForm1& form = Start();
  ASSERT_TRUE(form.isVisible()) << "the data shows";
  Click(form.PlantsSB);
  ASSERT_EQ(form.TreeView1->topLevelItemCount(), 1);
  ClickNode("Leek");
  auto* plant = Detail<TPlantFrm>(TDetailFormKind::Plant);
  ASSERT_NE(plant, nullptr);
  EXPECT_EQ(plant->NameE->GetWindowText(), "Leek");

  // A change of the plant, then a new plant: each save refused with the engine's message.
  TakeBoxes();
  TypeInto(plant->NameE, "Leeks");
  for (int attempt = 0; attempt < 2; ++attempt) {
    services.AnswerMessageBox(idOk, std::string("Save Error"));
    Click(form.SaveSB);
    const std::vector<std::string> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u) << attempt;
    const std::string start = "Save Error: Failed to save the plant details: ";
    EXPECT_EQ(boxes[0].rfind(start, 0), 0u) << boxes[0];
    EXPECT_GT(boxes[0].size(), start.size()) << "the engine's message follows";
    EXPECT_TRUE(plant->Editing);
  }
  EXPECT_EQ(WindowRows("select plant_id, plant_name from plant"),
            std::to_string(leek) + "/Leek")
      << "nothing is lost";
  Stop();
}

}  // namespace bad_data_files_test
