// The data-file builder and its tool: the made file's settings, schema and rows; the program's
// password opens it and another is refused; the file is whole or absent when any step fails; an
// existing file is never touched; the tool's exit codes and lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/datafile/DataFileBuilder.h"
#include "app/datafile/DataFileSettings.h"
#include "app/password/DataFilePassword.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMSessions.h"
#include "engine/access/VLMTable.h"
#include "platform/StringList.h"
#include "platform/db/IndexDefs.h"
#include "tests/app/support/DataFileFixture.h"
#include "tests/support/ScratchFolder.h"

namespace datafile_builder_test {

namespace fs = std::filesystem;
using data_file::TBuildResult;
using data_file::TBuildStep;

// The names in a folder, sorted, joined by " ".
std::string FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

class DataFileBuilder : public app_test::DataFileTest {
 protected:
  // "fields/pu" of each index of `table`, in definition order.
  std::string Indexes(const std::string& table) {
    OpenDataFile();
    TVLMTable data(nullptr);
    data.SetDatabaseName(app_test::kAppDatabaseName);
    data.SetTableName(table);
    data.IndexDefs().Update();
    std::string text;
    for (int32_t i = 0; i < data.IndexDefs().Count(); ++i) {
      const TIndexDef& def = *data.IndexDefs()[i];
      text += (text.empty() ? "" : " ") + def.Fields() + "/" +
              (def.Options().Contains(ixPrimary) ? "p" : "") +
              (def.Options().Contains(ixUnique) ? "u" : "");
    }
    return text;
  }
};

// The file lies where the program looks, keyed with the program's password and made with the
// settings of the data file, with the six tables, their indexes and the four activity kinds.
TEST_F(DataFileBuilder, MakesTheSchemaAndTheActivityKinds) {
  EXPECT_EQ(FFile, FFolder.File("Brackwell/Sowbrook/sowbrook.vdb"));
  EXPECT_EQ(FolderNames(FFolder.Path() / "Brackwell/Sowbrook"), "sowbrook.vdb");
  TVLMDatabase& database = OpenDataFile();
  EXPECT_EQ(database.FormatVersion(), 4.2);
  TStringList tables;
  database.GetTablesList(&tables);
  std::vector<std::string> names;
  for (int32_t i = 0; i < tables.Count(); ++i) names.push_back(tables[i]);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"activity", "activity_type", "plant", "schedule",
                                             "setting", "variety"}));

  EXPECT_EQ(Rows("select activity_type_id, activity_type, colour_value, sort_order from "
                 "activity_type order by activity_type_id",
                 {"activity_type_id", "activity_type", "colour_value", "sort_order"}),
            "1/Sow/Plant/8894686/1 | 2/Transplant/9419919/2 | 3/Harvest/55295/3 | "
            "4/Thin/16443110/4");
  for (const char* table : {"plant", "variety", "activity", "schedule", "setting"})
    EXPECT_EQ(FirstInt(std::string("select count(*) n from ") + table, "n"), 0) << table;

  EXPECT_EQ(Indexes("plant"), "plant_id/p");
  EXPECT_EQ(Indexes("variety"), "variety_id/p plant_id/");
  EXPECT_EQ(Indexes("activity"), "activity_id/p plant_id/ variety_id/");
  EXPECT_EQ(Indexes("activity_type"), "activity_type_id/p");
  EXPECT_EQ(Indexes("schedule"), "activity_id/ plant_id/ variety_id/ mth_start;wk_start/");
  EXPECT_EQ(Indexes("setting"), "setting_key/u");

  // The column types as the program's values need them: the default kind of an activity, the
  // names' limits, a note longer than any VARCHAR, 32-bit integers at both ends.
  data_file::TAppStatement& statement = Statement();
  statement.Exec(
      "insert into activity(plant_id, variety_id, sow_mth, sow_wk, harvest_mth, "
      "harvest_wk) values(1, 0, 3, 2, 6, 4)");
  EXPECT_EQ(FirstInt("select activity_type_id from activity", "activity_type_id"), 1);
  const std::string name100(100, 'p');
  const std::string name50(50, 'v');
  const std::string note(5000, 'n');
  statement.Exec(
      "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
      "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(" +
      data_file::SQLText(name100) + ", -2147483648, 2147483647, 1, 52, 0, 0)");
  statement.Exec(
      "insert into variety(plant_id, variety_name, dys_germination_start, "
      "dys_germination_end, wks_mature_start, wks_mature_end, wks_thin, wks_transplant, "
      "notes) values(1, " +
      data_file::SQLText(name50) + ", 0, 0, 0, 0, -1, 0, " + data_file::SQLText(note) + ")");
  EXPECT_EQ(Rows("select plant_name, dys_germination_start, dys_germination_end from plant",
                 {"plant_name", "dys_germination_start", "dys_germination_end"}),
            name100 + "/-2147483648/2147483647");
  EXPECT_EQ(Rows("select variety_name, notes from variety", {"variety_name", "notes"}),
            name50 + "/" + note);
  // One row per setting key.
  statement.Exec("insert into setting(setting_key, setting_value) values('window_top', '1')");
  EXPECT_ANY_THROW(
      statement.Exec("insert into setting(setting_key, setting_value) values('window_top', '2')"));
  EXPECT_FALSE(statement.Active());
}

// The program's password opens the file, after it was closed; any other is refused.
TEST_F(DataFileBuilder, OpensWithTheProgramsPasswordOnly) {
  const std::string password = BuildDataFilePassword();
  ASSERT_EQ(password.size(), 32u);
  for (const std::string& other : {std::string(""), std::string("sowbrook"),
                                   password.substr(0, 31) + "0", std::string(32, 'A')}) {
    if (other == password) continue;
    SCOPED_TRACE(other);
    EXPECT_ANY_THROW(OpenDataFile(&other));
    EXPECT_FALSE(FDatabase->Connected());
  }
  OpenDataFile(&password);
  EXPECT_EQ(FirstInt("select count(*) n from activity_type", "n"), 4);
  // Bytes of the file never hold the names in plain text.
  CloseDataFile(true);
  const std::string bytes = test_support::ReadWholeFile<std::string>(FFile);
  EXPECT_EQ(bytes.find("activity_type"), std::string::npos);
  EXPECT_EQ(bytes.find("Transplant"), std::string::npos);
}

// A failure at any step leaves nothing at the path and nothing beside it; the next build makes
// the file.
TEST_F(DataFileBuilder, IsWholeOrAbsentWhenAStepFails) {
  const std::string path = FFolder.File("fresh.vdb");
  for (const TBuildStep failing : data_file::kBuildSteps) {
    SCOPED_TRACE(data_file::BuildStepName(failing));
    const data_file::TBuildOutcome outcome =
        data_file::BuildDataFile(path, [failing](TBuildStep step) {
          if (step == failing) throw std::runtime_error("injected failure");
        });
    EXPECT_EQ(outcome.Result, TBuildResult::Failed);
    EXPECT_EQ(outcome.Message, "cannot make " + path + " (" + data_file::BuildStepName(failing) +
                                   "): injected failure");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(FolderNames(FFolder.Path()), "Brackwell");
  }
  EXPECT_EQ(data_file::BuildDataFile(path).Result, TBuildResult::Made);
  EXPECT_EQ(FolderNames(FFolder.Path()), "Brackwell fresh.vdb");
}

// A file at the path (a data file, any other file, a dangling link) is left byte for byte as it
// was, also when it appears while the file is being made; a missing folder fails.
TEST_F(DataFileBuilder, NeverReplacesAFile) {
  const std::string before = test_support::ReadWholeFile<std::string>(FFile);
  data_file::TBuildOutcome outcome = data_file::BuildDataFile(FFile);
  EXPECT_EQ(outcome.Result, TBuildResult::Exists);
  EXPECT_EQ(outcome.Message, FFile + " exists already; it was left as it is");
  EXPECT_EQ(test_support::ReadWholeFile<std::string>(FFile), before);

  const std::string other = FFolder.File("other.vdb");
  test_support::WriteWholeFile(other, std::string_view("not a database"));
  EXPECT_EQ(data_file::BuildDataFile(other).Result, TBuildResult::Exists);
  EXPECT_EQ(test_support::ReadWholeFile<std::string>(other), "not a database");

  const std::string link = FFolder.File("link.vdb");
  fs::create_symlink(FFolder.File("nowhere"), link);
  EXPECT_EQ(data_file::BuildDataFile(link).Result, TBuildResult::Exists);
  EXPECT_FALSE(fs::exists(FFolder.File("nowhere")));

  const std::string late = FFolder.File("late.vdb");
  outcome = data_file::BuildDataFile(late, [&](TBuildStep step) {
    if (step == TBuildStep::Link) test_support::WriteWholeFile(late, std::string_view("theirs"));
  });
  EXPECT_EQ(outcome.Result, TBuildResult::Exists);
  EXPECT_EQ(test_support::ReadWholeFile<std::string>(late), "theirs");

  outcome = data_file::BuildDataFile(FFolder.File("missing/sowbrook.vdb"));
  EXPECT_EQ(outcome.Result, TBuildResult::Failed);
  EXPECT_EQ(outcome.Message, "cannot make " + FFolder.File("missing/sowbrook.vdb") +
                                 ": the folder " + FFolder.File("missing") + " does not exist");
  EXPECT_EQ(FolderNames(FFolder.Path()), "Brackwell late.vdb link.vdb other.vdb");
}

struct ToolRun {
  int Code;
  std::string Out;
  std::string Err;
};

// Runs `command` (a shell command line) with its output in files of `scratch`.
ToolRun RunCommand(const test_support::ScratchFolder& scratch, const std::string& command) {
  const std::string out = scratch.File("tool.out");
  const std::string err = scratch.File("tool.err");
  const std::string code = scratch.File("tool.code");
  const std::string line =
      "(" + command + ") >'" + out + "' 2>'" + err + "'; echo $? >'" + code + "'";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  ToolRun run{std::stoi(test_support::ReadWholeFile<std::string>(code)),
              test_support::ReadWholeFile<std::string>(out),
              test_support::ReadWholeFile<std::string>(err)};
  for (const std::string& file : {out, err, code}) fs::remove(file);
  return run;
}

ToolRun RunTool(const test_support::ScratchFolder& scratch, const std::string& arguments) {
  return RunCommand(scratch, "'" SOWBROOK_MAKE_DATAFILE "' " + arguments);
}

// The installing script with SOWBROOK_COMMON_APPDATA set to `folder`.
ToolRun RunInstall(const test_support::ScratchFolder& scratch, const std::string& folder) {
  return RunCommand(scratch, "SOWBROOK_COMMON_APPDATA='" + folder + "' '" +
                                 SOWBROOK_INSTALL_DATAFILE "' '" SOWBROOK_MAKE_DATAFILE "'");
}

// The tool: 0 made, 1 a file there already, 2 failed, 3 wrong arguments, each with one line.
TEST(DataFileTool, ExitCodes) {
  test_support::ScratchFolder scratch("sowbrook-tool");
  const std::string path = scratch.File("sowbrook.vdb");
  ToolRun run = RunTool(scratch, "'" + path + "'");
  EXPECT_EQ(run.Code, 0);
  EXPECT_EQ(run.Out, "made " + path + "\n");
  EXPECT_EQ(run.Err, "");
  const std::string made = test_support::ReadWholeFile<std::string>(path);

  run = RunTool(scratch, "'" + path + "'");
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Out, path + " exists already; it was left as it is\n");
  EXPECT_EQ(test_support::ReadWholeFile<std::string>(path), made);

  run = RunTool(scratch, "'" + scratch.File("no/sowbrook.vdb") + "'");
  EXPECT_EQ(run.Code, 2);
  EXPECT_EQ(run.Err, "cannot make " + scratch.File("no/sowbrook.vdb") + ": the folder " +
                         scratch.File("no") + " does not exist\n");

  for (const std::string& arguments : {std::string(""), std::string("--other-password"),
                                       "--other '" + path + "'", "'" + path + "' '" + path + "'"}) {
    SCOPED_TRACE(arguments);
    run = RunTool(scratch, arguments);
    EXPECT_EQ(run.Code, 3);
    EXPECT_EQ(run.Err, "usage: make_datafile [--other-password] PATH\n");
  }
  EXPECT_EQ(FolderNames(scratch.Path()), "sowbrook.vdb");

  // A file keyed with another password: the data file's settings with the program's password
  // cannot open it, the other password can; a file already there is left as it is.
  const std::string other = scratch.File("other.vdb");
  run = RunTool(scratch, "--other-password '" + other + "'");
  EXPECT_EQ(run.Code, 0);
  EXPECT_EQ(run.Out, "made " + other + " keyed with another password\n");
  const auto opens = [&other](const std::string& password) {
    TVLMMainScope access;
    TVLMDatabase database(DefaultSession);
    database.SetDatabaseName("ToolCheck");
    database.SetDatabaseFileName(other);
    data_file::ApplyDataFileOptions(database);
    data_file::ApplyDataFileCrypto(database, password);
    try {
      database.Open();
    } catch (const Exception&) {
      return false;
    }
    database.Close();
    return true;
  };
  EXPECT_FALSE(opens(BuildDataFilePassword()));
  EXPECT_TRUE(opens(std::string(32, 'A')));
  run = RunTool(scratch, "--other-password '" + path + "'");
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(test_support::ReadWholeFile<std::string>(path), made);
}

// The installing script that run.sh calls: a new file readable and writable by everyone in a
// folder everyone may write (its journal goes there) below one only the installer may change; an
// existing file left byte for byte; a folder that cannot be used named, with the variable.
TEST(DataFileInstall, InstallsOnceAndNamesTheVariable) {
  test_support::ScratchFolder scratch("sowbrook-install");
  const fs::path appData = scratch.Path() / "appdata";
  fs::create_directory(appData);
  const fs::path file = appData / "Brackwell/Sowbrook/sowbrook.vdb";
  ToolRun run = RunInstall(scratch, appData.string());
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "made " + file.string() + "\nInstalled a new data file at " + file.string() + ".\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0666));
  EXPECT_EQ(fs::status(appData / "Brackwell/Sowbrook").permissions() & fs::perms::all,
            fs::perms(0777));
  EXPECT_EQ(fs::status(appData / "Brackwell").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(FolderNames(appData / "Brackwell/Sowbrook"), "sowbrook.vdb");

  const std::string made = test_support::ReadWholeFile<std::string>(file);
  run = RunInstall(scratch, appData.string());
  EXPECT_EQ(run.Code, 0);
  EXPECT_EQ(run.Out, "The data file is " + file.string() + " (left as it is).\n");
  EXPECT_EQ(test_support::ReadWholeFile<std::string>(file), made);

  test_support::WriteWholeFile(file, std::string_view("someone's data"));
  EXPECT_EQ(RunInstall(scratch, appData.string()).Code, 0);
  EXPECT_EQ(test_support::ReadWholeFile<std::string>(file), "someone's data");

  const std::string plainFile = scratch.File("plain");
  test_support::WriteWholeFile(plainFile, std::string_view("x"));
  for (const std::string& folder : {std::string(""), std::string("relative/folder"), plainFile}) {
    SCOPED_TRACE(folder);
    run = RunInstall(scratch, folder);
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Err.find("SOWBROOK_COMMON_APPDATA"), std::string::npos) << run.Err;
  }
  EXPECT_EQ(FolderNames(scratch.Path()), "appdata plain");
}

}  // namespace datafile_builder_test
