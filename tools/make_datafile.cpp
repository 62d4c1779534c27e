// make_datafile PATH: makes the application's data file at PATH as an installer delivers it
// (app/datafile/DataFileBuilder.h). Exits 0 when it made the file, 1 when a file was at PATH
// already (left as it is), 2 when it failed (nothing left at PATH), 3 on wrong arguments; it
// prints one line saying which.
//
// make_datafile --other-password PATH: makes at PATH an empty database file with the data file's
// settings but keyed with a password other than the program's, as the tests of a data file the
// program cannot open need. Same exits.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/datafile/DataFileBuilder.h"
#include "app/datafile/DataFileSettings.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMSessions.h"

namespace {

data_file::TBuildOutcome MakeOtherPasswordFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
    return {data_file::TBuildResult::Exists, path + " exists already; it was left as it is"};
  try {
    TVLMDatabase other(DefaultSession);
    other.SetDatabaseName("OtherPassword");
    other.SetDatabaseFileName(path);
    data_file::ApplyDataFileOptions(other);
    data_file::ApplyDataFileCrypto(other, std::string(32, 'A'));
    other.CreateDatabase();
    other.Close();
  } catch (const std::exception& e) {
    std::filesystem::remove(path, error);
    return {data_file::TBuildResult::Failed, "cannot make " + path + ": " + e.what()};
  }
  return {data_file::TBuildResult::Made, "made " + path + " keyed with another password"};
}

}  // namespace

int main(int argc, char** argv) {
  const bool other = argc == 3 && std::string(argv[1]) == "--other-password";
  const std::string path = argc == 2 || other ? argv[argc - 1] : "";
  if (path.empty() || path.rfind("--", 0) == 0) {
    std::fputs("usage: make_datafile [--other-password] PATH\n", stderr);
    return 3;
  }
  TVLMMainScope access;
  const data_file::TBuildOutcome outcome =
      other ? MakeOtherPasswordFile(path) : data_file::BuildDataFile(path);
  std::FILE* out = outcome.Result == data_file::TBuildResult::Failed ? stderr : stdout;
  std::fprintf(out, "%s\n", outcome.Message.c_str());
  return static_cast<int>(outcome.Result);
}
