/*
 * Makes the query-backed SQL processor for a query and installs that maker as the query
 * component's processor factory.
 */
#include "engine/sql/VLMQueryProcessor.h"

std::unique_ptr<TVLMSQLProcessor> VLMNewQueryProcessor(TVLMQuery& Query) {
  return std::make_unique<TVLMQuerySQLProcessor>(Query);
}

void VLMRegisterSQLProcessor() { VLMSetSQLProcessorFactory(&VLMNewQueryProcessor); }
