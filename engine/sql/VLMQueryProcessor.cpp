#include "engine/sql/VLMQueryProcessor.h"

#include <string>

#include "engine/sql/VLMSQLProcessor.h"

namespace {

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

class TVLMQuerySQLProcessor : private TVLMQueryOwnerHolder, public TVLMLocalSQLProcessor {
 public:
  explicit TVLMQuerySQLProcessor(TVLMQuery& Query)
      : TVLMQueryOwnerHolder(Query), TVLMLocalSQLProcessor(&Query, &FQueryOwner) {}
};

}  // namespace

std::unique_ptr<TVLMSQLProcessor> VLMNewQueryProcessor(TVLMQuery& Query) {
  return std::make_unique<TVLMQuerySQLProcessor>(Query);
}

void VLMRegisterSQLProcessor() { VLMSetSQLProcessorFactory(&VLMNewQueryProcessor); }
