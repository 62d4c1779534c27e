// The data-file builder: makes the application's data file as an installer delivers it.
//
// BuildDataFile(path) creates the database file through a database component with the data-file
// settings (DataFileSettings.h), runs the application's schema script (app/data/schema.sql,
// built into the library) and inserts the four activity kinds. The file is whole or absent: it
// is written under a temporary name in the same folder (".sowbrook.vdb.<random>.tmp"), closed,
// flushed to the disk, and then linked to `path` without replacing anything, after which the
// temporary name is removed. A file already at `path` is never touched (result Exists, also when
// one appears while the file is being made); any failure removes the temporary file and its
// journal files and leaves nothing at `path` (result Failed).
//
// Requires the access layer to be started (TVLMMainScope or the application's start-up); the
// builder installs the SQL processor itself. Never raises: every failure is in the outcome's
// one-line Message. The steps are named so that tests can make each one fail (`hook` is called
// before each step; an exception from it fails the build there).
#pragma once

#include <functional>
#include <string>

namespace data_file {

enum class TBuildResult { Made = 0, Exists = 1, Failed = 2 };

enum class TBuildStep {
  CreateDatabase,
  OpenDatabase,
  RunSchema,
  InsertActivityTypes,
  CloseDatabase,
  Flush,
  Link,
};
inline constexpr TBuildStep kBuildSteps[] = {TBuildStep::CreateDatabase,
                                             TBuildStep::OpenDatabase,
                                             TBuildStep::RunSchema,
                                             TBuildStep::InsertActivityTypes,
                                             TBuildStep::CloseDatabase,
                                             TBuildStep::Flush,
                                             TBuildStep::Link};
const char* BuildStepName(TBuildStep step);

struct TBuildOutcome {
  TBuildResult Result;
  std::string Message;  // one line: what was made, or why not
};

using TBuildHook = std::function<void(TBuildStep)>;

// The application's schema script, as kept in the repository.
const std::string& SchemaScript();
// The four activity_type inserts, one statement each.
const char* const* ActivityTypeInserts();
inline constexpr int kActivityTypeCount = 4;

TBuildOutcome BuildDataFile(const std::string& path, const TBuildHook& hook = {});

}  // namespace data_file
