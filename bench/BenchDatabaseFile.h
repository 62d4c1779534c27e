// Helpers of the benchmark programs that work on a database file through the database
// component: a new empty file, and the application's schema script (app/data/schema.sql, from
// the folder SOWBROOK_APP_DATA_DIR names; a program that includes this header defines it).
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/access/VLMDatabase.h"
#include "platform/Component.h"

namespace bench_support {

// Creates an empty database file at File through a database component of its own (named
// "Creator", freed before the return). Failure: the component's.
inline void CreateDatabaseFile(TComponent& Owner, const std::string& File) {
  auto* creator = NewComponent<TVLMDatabase>(&Owner);
  creator->SetDatabaseName("Creator");
  creator->SetDatabaseFileName(File);
  creator->CreateDatabase();
  delete creator;
}

#ifdef SOWBROOK_APP_DATA_DIR
// The text of the application's schema script. Failure: std::runtime_error when it cannot be
// read.
inline std::string AppSchemaScript() {
  std::ifstream file(std::string(SOWBROOK_APP_DATA_DIR) + "/schema.sql", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (text.str().empty()) throw std::runtime_error("the schema script could not be read");
  return text.str();
}
#endif

}  // namespace bench_support
