// Two programs on one data file: two child processes, each this test program started again in
// its program mode (TwoPrograms.ProgramOnStandardInput, skipped in a normal run), running the real
// main window with the program's editors offscreen on the parent's data file, driven by key and
// mouse events on the commands the test writes to its standard input (one a line; each answered
// by a line "REPLY ..." on its standard output). The platform's fork seam does not serve here: a
// forked child closes the descriptors it inherited, the application object's wake-up descriptor
// among them, and Qt's next wake-up then writes into whatever reuses that number. Each adds a plant and an activity in turn and sees the other's after
// switching views; their new keys differ; one deletes the plant the other shows, and the other's
// next refresh no longer shows it; both close, writing their settings; the consistency checker
// passes on the file with the program's password (the fixture's TearDown).
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include "tests/app/test_app_end_to_end_fixture.h"

namespace two_programs_test {

using namespace end_to_end_test;

constexpr int32_t kReplyTimeoutMs = 60000;

class TwoPrograms : public EndToEndFixture {
 protected:
  // One program: its window, answering the commands until "quit".
  void RunProgram() {
    TForm1& form = Start();
    for (std::string line; std::getline(std::cin, line);) {
      std::istringstream command(line);
      std::string verb, name;
      command >> verb;
      std::getline(command >> std::ws, name);
      const std::string answer = Answer(form, verb, name);
      std::printf("REPLY %s\n", answer.c_str());
      std::fflush(stdout);
      if (verb == "quit") return;
    }
  }

  std::string Answer(TForm1& form, const std::string& verb, const std::string& name) {
    if (verb == "plant") {  // a new plant by the plant editor; its key
      Click(form.PlantsSB);
      QWidget* tree = form.TreeView1->viewport();
      Click(tree, QPoint(20, tree->height() - 4), Qt::RightButton);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return "no menu";
      Click(menu, menu->actionGeometry(form.AddPlantAct).center());
      auto* plant = Detail<TPlantFrm>(TDetailFormKind::Plant);
      if (plant == nullptr) return "no plant editor";
      TypeInto(plant->NameE, name);
      Click(form.SaveSB);
      if (plant->Editing) return "not saved";
      return WindowRows("select plant_id from plant where plant_name = '" + name + "'");
    }
    if (verb == "activity") {  // a new activity of the plant, sown March "First"; its key
      Click(form.ScheduleSB);
      Click(form.NewSB);
      auto* activity = Detail<TActivityFrm>(TDetailFormKind::Activity);
      if (activity == nullptr || !activity->isVisible()) return "no activity editor";
      Click(activity->VarietyIC);
      QTest::keyClicks(activity->VarietyIC, ToQString(name));
      Tab();
      Click(activity->SowMonthIC);
      QTest::keyClicks(activity->SowMonthIC, "March");
      Tab();
      Click(activity->SowWeekIC);
      QTest::keyClicks(activity->SowWeekIC, "First");
      Tab();
      Click(form.SaveSB);
      if (activity->Editing) return "not saved";
      return std::to_string(activity->ActivityId);
    }
    if (verb == "plants") {  // the plants view entered again: its root nodes
      Click(form.ScheduleSB);
      Click(form.PlantsSB);
      std::string nodes;
      for (int i = 0; i < form.TreeView1->topLevelItemCount(); ++i)
        nodes += (i ? " " : "") + FromQString(form.TreeView1->topLevelItem(i)->text(0));
      return nodes;
    }
    if (verb == "march") {  // the schedule view, March's first week: its bands
      Click(form.ScheduleSB);
      ClickNode("March");
      auto* grid = Detail<TScheduleFrm>(TDetailFormKind::Schedule);
      if (grid == nullptr) return "no grid";
      std::string names;
      std::istringstream lines(grid->Grid().Cell(1, 1));
      for (std::string line; std::getline(lines, line);) {
        // "0001 Name id type": the name.
        const size_t first = line.find(' ');
        const size_t type = line.rfind(' ');
        const size_t id = line.rfind(' ', type - 1);
        names += (names.empty() ? "" : ",") + line.substr(first + 1, id - first - 1);
      }
      return names;
    }
    if (verb == "delete") {  // the plant deleted by the plant editor, its question answered
      Click(form.PlantsSB);
      ClickNode(name);
      services.AnswerMessageBox(idYes, std::string("Confirm Delete"));
      Click(form.DeleteSB);
      return form.TreeView1->findItems(ToQString(name), Qt::MatchExactly).isEmpty() ? "deleted"
                                                                                    : "still there";
    }
    if (verb == "quit") {
      const bool closed = form.close();
      Stop();
      return closed ? "closed" : "not closed";
    }
    return "unknown command " + verb;
  }

  // This test program again, in its program mode on this test's data file.
  std::unique_ptr<QProcess> StartProgram() {
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable, ToQString(FFolder.Path().string()));
    // The test command's sharding and reports are this run's, not the child's.
    for (const char* name : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE",
                             "GTEST_OUTPUT"})
      environment.remove(name);
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(QCoreApplication::applicationFilePath(),
                   {"--gtest_filter=TwoPrograms.ProgramOnStandardInput"});
    EXPECT_TRUE(program->waitForStarted(kReplyTimeoutMs));
    return program;
  }
  // Writes the command and waits for its reply line.
  static std::string Ask(QProcess& program, const std::string& command) {
    program.write(QByteArray::fromStdString(command + "\n"));
    program.waitForBytesWritten(kReplyTimeoutMs);
    for (;;) {
      while (!program.canReadLine())
        if (!program.waitForReadyRead(kReplyTimeoutMs)) return "(no reply to " + command + ")";
      const std::string line = program.readLine().trimmed().toStdString();
      if (line.rfind("REPLY ", 0) == 0) return line.substr(6);
      if (line == "REPLY") return "";
    }
  }

  static constexpr const char* kChildVariable = "SOWBROOK_TWO_PROGRAMS_FOLDER";
};

// The program mode: runs only as the child of the test below.
TEST_F(TwoPrograms, ProgramOnStandardInput) {
  const char* folder = std::getenv(kChildVariable);
  if (folder == nullptr || *folder == 0) GTEST_SKIP() << "the program of TwoPrograms.Each...";
  services.Folder = std::string(folder);
  RunProgram();
}

TEST_F(TwoPrograms, EachSeesTheOthersWorkAndItsDeletes) {
  std::unique_ptr<QProcess> a = StartProgram();
  std::unique_ptr<QProcess> b = StartProgram();

  const std::string bean = Ask(*a, "plant Bean");
  const std::string leek = Ask(*b, "plant Leek");
  ASSERT_FALSE(bean.empty()) << "A's plant";
  ASSERT_FALSE(leek.empty()) << "B's plant";
  EXPECT_NE(bean, leek) << "their new keys differ";
  EXPECT_EQ(Ask(*a, "plants"), "Bean Leek") << "A sees B's plant after switching views";
  EXPECT_EQ(Ask(*b, "plants"), "Bean Leek") << "B sees A's plant";

  const std::string beanSown = Ask(*b, "activity Bean");
  const std::string leekSown = Ask(*a, "activity Leek");
  EXPECT_NE(beanSown, leekSown) << "their new activity keys differ";
  EXPECT_EQ(Ask(*a, "march"), "Bean,Leek");
  EXPECT_EQ(Ask(*b, "march"), "Bean,Leek");

  // B deletes the plant A shows; A's next refresh no longer shows it, nor its band.
  EXPECT_EQ(Ask(*b, "delete Bean"), "deleted");
  EXPECT_EQ(Ask(*a, "plants"), "Leek");
  EXPECT_EQ(Ask(*a, "march"), "Leek");

  EXPECT_EQ(Ask(*a, "quit"), "closed");
  EXPECT_EQ(Ask(*b, "quit"), "closed");
  for (QProcess* program : {a.get(), b.get()}) {
    program->closeWriteChannel();
    EXPECT_TRUE(program->waitForFinished(kReplyTimeoutMs));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
  }

  // Both wrote their settings; the checker runs on the file at TearDown.
  EXPECT_EQ(Rows("select setting_value from setting where setting_key = 'window_maximised'",
                 {"setting_value"}),
            "0");
}

}  // namespace two_programs_test
