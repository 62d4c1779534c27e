/*
 * Builds the data file under a hidden temporary name beside the target, then links it into place.
 * Each stage is recorded through `at`, which sets `step` and calls the hook, so any exception is
 * reported with the stage it happened in. The database component and the query live in nested
 * scopes, so they are gone before the file is flushed and linked. Every failure path removes the
 * temporary file and its side files.
 */
#include "app/datafile/DataFileBuilder.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "app/datafile/AppStatement.h"
#include "app/datafile/DataFileSettings.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

namespace data_file {

namespace {

// The schema text is compiled in from an include file and run as a single Exec.
const char kSchemaText[] =
#include "DataFileSchema.inc"
    ;

// These run in this order after the schema, each as its own Exec.
const char* const kActivityTypes[kActivityTypeCount] = {
    "insert into activity_type(activity_type_id, activity_type, colour_value, sort_order) "
    "values(1, 'Sow/Plant', 8894686, 1)",
    "insert into activity_type(activity_type_id, activity_type, colour_value, sort_order) "
    "values(2, 'Transplant', 9419919, 2)",
    "insert into activity_type(activity_type_id, activity_type, colour_value, sort_order) "
    "values(3, 'Harvest', 55295, 3)",
    "insert into activity_type(activity_type_id, activity_type, colour_value, sort_order) "
    "values(4, 'Thin', 16443110, 4)",
};

// A name of its own, distinct from kDatabaseName, by which the builder's query finds the builder's
// database component.
constexpr char kBuilderDatabaseName[] = "SowbrookDataFileBuilder";

// A free temporary name beside `path`.
std::string TemporaryName(const std::filesystem::path& path) {
  // Up to 100 random names are tried; a name whose existence check itself fails is skipped like an
  // existing one.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = (path.parent_path() / ("." + path.filename().string() + "." +
                                                    std::to_string(random()) + ".tmp"))
                                 .string();
    std::error_code error;
    if (!std::filesystem::exists(name, error) && !error) return name;
  }
  throw Exception("no free temporary name beside " + path.string());
}

// Removes the file and the engine's two side files; errors are ignored, so names that were never
// created cost nothing.
void RemoveTemporary(const std::string& name) {
  std::error_code ignored;
  for (const char* suffix : {"", "-journal", "-alloc"})
    std::filesystem::remove(name + suffix, ignored);
}

// Reduces any exception to one line: the library's message, what(), or "unknown error".
std::string Reason(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

const char* BuildStepName(TBuildStep step) {
  switch (step) {
    case TBuildStep::CreateDatabase:
      return "creating the database";
    case TBuildStep::OpenDatabase:
      return "opening the database";
    case TBuildStep::RunSchema:
      return "running the schema script";
    case TBuildStep::InsertActivityTypes:
      return "inserting the activity types";
    case TBuildStep::CloseDatabase:
      return "closing the database";
    case TBuildStep::Flush:
      return "flushing the file";
    case TBuildStep::Link:
      return "moving the file into place";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

const std::string& SchemaScript() {
  static const std::string script(kSchemaText);
  return script;
}

const char* const* ActivityTypeInserts() {
  return kActivityTypes;
}

TBuildOutcome BuildDataFile(const std::string& path, const TBuildHook& hook) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code error;
  // symlink_status does not follow links, so even a dangling link at `path` counts as existing and
  // is left alone.
  if (fs::exists(fs::symlink_status(target, error)) || fs::is_symlink(target, error))
    return {TBuildResult::Exists, path + " exists already; it was left as it is"};
  // A bare file name has no parent, so the current folder is checked, e.g. "data.vdb" checks ".".
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!fs::is_directory(folder, error))
    return {TBuildResult::Failed,
            "cannot make " + path + ": the folder " + folder.string() + " does not exist"};

  std::string temporary;
  TBuildStep step = TBuildStep::CreateDatabase;
  // The step is set before the hook runs, so an exception thrown by the hook is reported under the
  // step it was about to start.
  const auto at = [&](TBuildStep next) {
    step = next;
    if (hook) hook(next);
  };
  try {
    // If no free name is found the failure is reported as "creating the database", `step`'s
    // initial value, and nothing is removed because `temporary` is still empty.
    temporary = TemporaryName(target);
    VLMRegisterSQLProcessor();
    {
      at(TBuildStep::CreateDatabase);
      std::unique_ptr<TVLMDatabase> database(new TVLMDatabase(DefaultSession));
      database->SetDatabaseName(kBuilderDatabaseName);
      database->SetDatabaseFileName(temporary);
      ApplyDataFileSettings(*database);
      database->CreateDatabase();

      at(TBuildStep::OpenDatabase);
      database->SetExclusive(true);
      database->Open();
      {
        // The query and its statement end with this scope, before the database is closed.
        TVLMQuery query(nullptr);
        query.SetDatabaseName(kBuilderDatabaseName);
        TAppStatement statement(query);
        at(TBuildStep::RunSchema);
        statement.Exec(SchemaScript());
        at(TBuildStep::InsertActivityTypes);
        for (const char* insert : kActivityTypes) statement.Exec(insert);
      }
      at(TBuildStep::CloseDatabase);
      database->Close();
    }

    at(TBuildStep::Flush);
    // The temporary file is flushed to disk before any link is made, so `path` never names
    // unflushed data.
    PosixFileSystem().Open(temporary, false)->Sync();

    at(TBuildStep::Link);
    // A hard link fails with file_exists instead of replacing, so a file that appears meanwhile is
    // never overwritten.
    fs::create_hard_link(temporary, target, error);
    if (error) {
      RemoveTemporary(temporary);
      if (error == std::errc::file_exists)
        return {TBuildResult::Exists,
                path + " appeared while it was being made; it was left as it is"};
      return {TBuildResult::Failed, "cannot make " + path + ": " + error.message()};
    }
    // After the link both names refer to the same file; dropping the temporary name leaves only
    // `path`.
    RemoveTemporary(temporary);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (!temporary.empty()) RemoveTemporary(temporary);
    return {TBuildResult::Failed,
            "cannot make " + path + " (" + BuildStepName(step) + "): " + Reason(failure)};
  }
  return {TBuildResult::Made, "made " + path};
}

}  // namespace data_file
