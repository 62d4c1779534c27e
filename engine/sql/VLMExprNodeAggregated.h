// The set-function and system nodes as the parser builds them: TVLMExprNodeAggregated (SUM, AVG,
// MIN, MAX, COUNT with an argument and a DISTINCT flag, and COUNT(*) without children) and
// TVLMExprNodeSystem (LASTAUTOINC(table, column)).
//
// They hold what the text said. Computing them belongs to grouping and to the engine session's
// last auto-increment value; until those are there, evaluating one of these nodes raises the
// abstract-call error (EAbstractError) of the node base. IsAggregated is true for an aggregate
// (so a select list can tell grouped items), IsCountAll for COUNT(*).
//
// Ownership: an aggregate owns its argument (its only child). Built with the flags
// case-insensitive true, partial false.
#pragma once

#include <string>

#include "engine/sql/VLMExprNode.h"

class TVLMExprNodeAggregated : public TVLMExprNode {
 public:
  // `argument` is null for doCOUNTALL.
  TVLMExprNodeAggregated(TVLMDataOperator op, TChild argument, bool distinct);

  bool IsAggregated() override { return true; }
  bool IsCountAll() override { return FOperator == doCOUNTALL; }
  bool Distinct() const { return FDistinct; }

 private:
  bool FDistinct;
};

class TVLMExprNodeSystem : public TVLMExprNode {
 public:
  TVLMExprNodeSystem(TVLMDataOperator op, const std::string& tableName,
                     const std::string& columnName, bool inMemory, const std::string& sessionName,
                     const std::string& databaseName);

  const std::string& TableName() const { return FTableName; }
  const std::string& ColumnName() const { return FColumnName; }
  bool InMemory() const { return FInMemory; }
  const std::string& SessionName() const { return FSessionName; }
  const std::string& DatabaseName() const { return FDatabaseName; }

 private:
  std::string FTableName;
  std::string FColumnName;
  bool FInMemory;
  std::string FSessionName;
  std::string FDatabaseName;
};
