// The sub-query nodes of an expression: the scalar sub-query "(SELECT ...)"
// (TVLMExprNodeSubQuery), "x [NOT] IN (SELECT ...)" (TVLMExprNodeSubQueryIN) and
// "[NOT] EXISTS (SELECT ...)" (TVLMExprNodeSubQueryExists).
//
// The parser gives each node the SQL text of its SELECT, rebuilt from the tokens
// (VLMExprParser.h), the settings its query will run with (parameter list, in-memory flag,
// database and session names), the NOT flag and, for IN, the left operand, which becomes the
// node's only child. Running the query belongs to the statement layer: until it is there a sub-
// query node is built, kept and freed, and evaluating one raises the abstract-call error
// (EAbstractError) of the node base.
//
// Ownership: the node owns its IN operand (through its child list); the parameter list is
// borrowed and must outlive the node. Built with the flags case-insensitive true, partial false.
#pragma once

#include <string>

#include "engine/foundation/VLMLexerParams.h"
#include "engine/sql/VLMExprNode.h"

class TVLMExprNodeSubQuery : public TVLMExprNode {
 public:
  // `inOperand` may be null (scalar and EXISTS forms).
  TVLMExprNodeSubQuery(const std::string& sqlText, const TVLMSQLParams* params, bool inMemory,
                       const std::string& databaseName, const std::string& sessionName,
                       bool notFlag, TChild inOperand);

  const std::string& SQLText() const { return FSQLText; }
  const TVLMSQLParams* Params() const { return FParams; }
  bool InMemory() const { return FInMemory; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& SessionName() const { return FSessionName; }
  bool NotFlag() const { return FNot; }
  // The IN operand, or null.
  TVLMExprNode* InOperand() const { return ChildCount() > 0 ? &Child(0) : nullptr; }
  bool Executed() const { return FExecuted; }

 private:
  std::string FSQLText;
  const TVLMSQLParams* FParams;
  bool FInMemory;
  std::string FDatabaseName;
  std::string FSessionName;
  bool FNot;
  bool FExecuted = false;
};

class TVLMExprNodeSubQueryIN : public TVLMExprNodeSubQuery {
 public:
  using TVLMExprNodeSubQuery::TVLMExprNodeSubQuery;
};

class TVLMExprNodeSubQueryExists : public TVLMExprNodeSubQuery {
 public:
  using TVLMExprNodeSubQuery::TVLMExprNodeSubQuery;
};
