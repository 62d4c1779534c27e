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
#include "engine/sql/VLMSQLProcessor.h"

// What the statements read of the query, read live.
class TVLMQueryStatementOwner : public TVLMSQLStatementOwner {
 public:
  explicit TVLMQueryStatementOwner(const TVLMQuery& Query) : FQuery(Query) {}
  std::string GetDatabaseName() const override { return FQuery.DatabaseName(); }
  std::string GetSessionName() const override { return FQuery.SessionName(); }
  bool GetInMemory() const override { return FQuery.InMemory(); }
  bool GetRequestLive() const override { return FQuery.RequestLive(); }

 private:
  const TVLMQuery& FQuery;
};

// The owner is a base made before the processor, so that the processor may keep its address.
struct TVLMQueryOwnerHolder {
  explicit TVLMQueryOwnerHolder(const TVLMQuery& Query) : FQueryOwner(Query) {}
  TVLMQueryStatementOwner FQueryOwner;
};

// The local processor with the query as its dataset and its statements' owner (what the
// installed factory makes; a caller may derive from it to change how commands are made).
class TVLMQuerySQLProcessor : private TVLMQueryOwnerHolder, public TVLMLocalSQLProcessor {
 public:
  explicit TVLMQuerySQLProcessor(TVLMQuery& Query)
      : TVLMQueryOwnerHolder(Query), TVLMLocalSQLProcessor(&Query, &FQueryOwner) {}
};

// Installs the SQL processor's factory for query components.
void VLMRegisterSQLProcessor();
// The processor that the installed factory makes for Query.
std::unique_ptr<TVLMSQLProcessor> VLMNewQueryProcessor(TVLMQuery& Query);
