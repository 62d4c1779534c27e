#include "engine/sql/VLMExprNodeAggregated.h"

#include <utility>

TVLMExprNodeAggregated::TVLMExprNodeAggregated(TVLMDataOperator op, TChild argument, bool distinct)
    : TVLMExprNode(op, true, false), FDistinct(distinct) {
  if (argument != nullptr) AddNode(std::move(argument));
}

TVLMExprNodeSystem::TVLMExprNodeSystem(TVLMDataOperator op, const std::string& tableName,
                                       const std::string& columnName, bool inMemory,
                                       const std::string& sessionName,
                                       const std::string& databaseName)
    : TVLMExprNode(op, true, false),
      FTableName(tableName),
      FColumnName(columnName),
      FInMemory(inMemory),
      FSessionName(sessionName),
      FDatabaseName(databaseName) {}
