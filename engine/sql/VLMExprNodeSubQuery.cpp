#include "engine/sql/VLMExprNodeSubQuery.h"

#include <utility>

TVLMExprNodeSubQuery::TVLMExprNodeSubQuery(const std::string& sqlText, const TVLMSQLParams* params,
                                           bool inMemory, const std::string& databaseName,
                                           const std::string& sessionName, bool notFlag,
                                           TChild inOperand)
    : TVLMExprNode(true, false),
      FSQLText(sqlText),
      FParams(params),
      FInMemory(inMemory),
      FDatabaseName(databaseName),
      FSessionName(sessionName),
      FNot(notFlag) {
  if (inOperand != nullptr) AddNode(std::move(inOperand));
}
