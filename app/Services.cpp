/*
 * Chooses the services in force: the innermost scope's implementation, or else a real one built on
 * first use; each scope saves the previous pointer and puts it back when destroyed.
 */
#include "app/Services.h"

#include "app/QtServices.h"

namespace {
TAppServices* gCurrent = nullptr;
}

TAppServices& Services() {
  if (gCurrent != nullptr) return *gCurrent;
  static TQtServices real;
  return real;
}

TServicesScope::TServicesScope(TAppServices& services) : FPrevious(gCurrent) {
  gCurrent = &services;
}

TServicesScope::~TServicesScope() {
  gCurrent = FPrevious;
}

std::optional<std::string> ResolveCommonAppDataFolder(const char* variableValue) {
  if (variableValue == nullptr) return std::string(kDefaultCommonAppDataFolder);
  const std::string value = variableValue;
  // "data" and "" both give nothing; only a leading slash counts as absolute.
  if (value.empty() || value.front() != '/') return std::nullopt;
  return value;
}
