// make_datafile PATH: makes the application's data file at PATH as an installer delivers it
// (app/datafile/DataFileBuilder.h). Exits 0 when it made the file, 1 when a file was at PATH
// already (left as it is), 2 when it failed (nothing left at PATH), 3 on wrong arguments; it
// prints one line saying which.
#include <cstdio>
#include <string>

#include "app/datafile/DataFileBuilder.h"
#include "engine/access/VLMMain.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).empty()) {
    std::fputs("usage: make_datafile PATH\n", stderr);
    return 3;
  }
  TVLMMainScope access;
  const data_file::TBuildOutcome outcome = data_file::BuildDataFile(argv[1]);
  std::FILE* out = outcome.Result == data_file::TBuildResult::Failed ? stderr : stdout;
  std::fprintf(out, "%s\n", outcome.Message.c_str());
  return static_cast<int>(outcome.Result);
}
