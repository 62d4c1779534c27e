// Included before every other header (a forced include) by the executable that runs storage-
// engine suites a second time on the real expression engine: whatever expression factory such a
// suite installs, the SQL processor's is installed instead, and removing a factory removes it.
// The suites are compiled from their own folder, unchanged.
#pragma once

#include "engine/foundation/VLMExpression.h"
#include "engine/sql/VLMSQLExpression.h"

namespace real_expressions {

inline void InstallInstead(TVLMExpressionFactory factory) {
  if (factory == nullptr) {
    VLMSetExpressionFactory(nullptr);
  } else {
    VLMRegisterSQLExpressions();
  }
}

}  // namespace real_expressions

#define VLMSetExpressionFactory(factory) ::real_expressions::InstallInstead(factory)
