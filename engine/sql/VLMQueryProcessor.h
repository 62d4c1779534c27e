// The SQL processor as the query component's processor: VLMRegisterSQLProcessor installs, through
// VLMSetSQLProcessorFactory (engine/access/VLMQuery.h), a factory that makes for each
// preparation of a query a TVLMLocalSQLProcessor with the query as its dataset and as the owner
// its statements read (database and session names, the in-memory and request-live flags, read
// from the query whenever a statement asks). It is an explicit call made at start-up by whoever
// links the SQL processor (the application, the tests), beside VLMRegisterSQLExpressions.
//
// Ownership: the processor made belongs to the query; the query outlives it.
#pragma once

#include <memory>

#include "engine/access/VLMQuery.h"

// Installs the SQL processor's factory for query components.
void VLMRegisterSQLProcessor();
// The processor that the installed factory makes for Query.
std::unique_ptr<TVLMSQLProcessor> VLMNewQueryProcessor(TVLMQuery& Query);
