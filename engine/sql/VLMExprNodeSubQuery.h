// The sub-query nodes of an expression: the scalar sub-query "(SELECT ...)"
// (TVLMExprNodeSubQuery), "x [NOT] IN (SELECT ...)" (TVLMExprNodeSubQueryIN) and
// "[NOT] EXISTS (SELECT ...)" (TVLMExprNodeSubQueryExists).
//
// The parser gives each node the SQL text of its SELECT, rebuilt from the tokens
// (VLMExprParser.h), the settings its query will run with (parameter list, in-memory flag,
// database and session names), the NOT flag and, for IN, the left operand, which becomes the
// node's only child. A node runs its SELECT once, through a query component (TVLMQuery) of its
// own, on its first evaluation; a sub-query is not correlated with the outer rows.
//
// The query: made on the first evaluation (EAbstractError, a failure like any other, when the
// access layer is not started), without owner, with the node's text, database name,
// session name and in-memory flag; prepared; each of its parameters that the outer list holds
// by name (case ignored) takes that value (null, BLOB bytes, or the value as a Variant); then
// opened. A node that nobody evaluates therefore never opens a database, so that parse-only
// callers (ParseStatements, the parser's tests and fuzz targets) need none.
// Where the names come from: a node of a dataset filter is parsed without database and session
// names; the parser then hands it the cursor it parses for
// (SetFilterCursor), and a node with no database name and not in-memory takes them from that
// cursor: "MEMORY" for a cursor on an in-memory table, else the database component (and its
// session) whose engine session is the cursor's.
//
// Evaluation (GetDataValue):
//   scalar  first call: opens the query and counts its records: none raises 10848 "Subquery
//           returns no rows", more than one 10849 "Subquery returns multiple rows"; else the
//           first column of the record becomes FValue and the query is freed. Later calls
//           return FValue as stored.
//   IN      first call: opens the query, which stays open until the node is freed. Every call:
//           without an operand 10850 "Error parsing subquery with IN - no argumnet passed";
//           otherwise the operand's value (a class-library Variant, null for NULL) is searched
//           with the query's Locate on the name of its first field, without options (case-
//           sensitive, whole value; a NULL operand finds a NULL row; Locate needs the expression
//           engine registered). FValue := found, negated with NOT, as a logical value. The IN
//           form never yields NULL. The query's rows are a copy made when it opened (it never
//           asks for a live result), so an operand value (type and bytes) searched before is
//           answered from the node's memory of what its search found, without a new Locate
//           (at most kINMemory values are kept; past that the memory starts again).
//   EXISTS  first call: opens the query; FValue := whether it has a record (negated with NOT);
//           the query is freed. Later calls return FValue.
//
// Type and size (GetDataType, GetDataSize): the scalar form answers with the type and declared
// size of the first result column of its query's field definitions, never from the value (a NULL
// value has no storage type). The result columns of the outer statement are set up before any
// row is evaluated, so the first type question opens the query when it is not open yet; that
// open query is the one the first evaluation then counts and reads (the SELECT still runs once),
// and a query nobody evaluates (an empty outer table) is never counted: no 10848/10849. A
// failure to open it is kept like a failed first evaluation. The answer is kept (also by the
// first evaluation, before it frees the query), so a later question returns it. A column whose
// type the query cannot tell raises 30283 "Cannot determine expression type" (the base rule). The IN and EXISTS forms are logical: aftBoolean,
// size 0, without running anything.
//
// States: not run --first evaluation--> run (scalar and EXISTS: the value kept, no query; IN:
// the query open) or failed. A first evaluation fails when making, preparing, opening, counting
// or reading the query raises: the query is freed and the error is kept, and every later
// evaluation raises that same error again (a node never answers from a half-done run, nor
// searches a query it has freed). An IN node's Locate that raises (a value that does not compare
// with the column) changes no state.
//
// Ownership: the node owns its query and its IN operand (through its child list); the parameter
// list and the filter cursor are borrowed and must outlive the node. The query is freed before
// the base. Built with the flags case-insensitive true, partial false. Threads: one at a time.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/foundation/VLMLexerParams.h"
#include "engine/sql/VLMExprNode.h"

class TVLMQuery;

class TVLMExprNodeSubQuery : public TVLMExprNode {
 public:
  // `inOperand` may be null (scalar and EXISTS forms).
  TVLMExprNodeSubQuery(const std::string& sqlText, const TVLMSQLParams* params, bool inMemory,
                       const std::string& databaseName, const std::string& sessionName,
                       bool notFlag, TChild inOperand);
  ~TVLMExprNodeSubQuery() override;

  // See the header comment.
  TVLMVariant& GetDataValue() override;
  // See the header comment (raises what opening the query raises, or the kept error).
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // Remembers the cursor (also for SetFilterCursor), then the base passes the call on.
  void AssignCursor(TVLMCursor* cursor) override;

  // The cursor whose database a node without database name runs in (nil: none). Borrowed.
  void SetFilterCursor(TVLMCursor* cursor) { FFilterCursor = cursor; }

  const std::string& SQLText() const { return FSQLText; }
  const TVLMSQLParams* Params() const { return FParams; }
  bool InMemory() const { return FInMemory; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& SessionName() const { return FSessionName; }
  bool NotFlag() const { return FNot; }
  // The IN operand, or null.
  TVLMExprNode* InOperand() const { return ChildCount() > 0 ? &Child(0) : nullptr; }
  // True from the first evaluation on, also when it failed.
  bool Executed() const { return FExecuted; }
  // The first evaluation raised; every evaluation raises its error again.
  bool Failed() const { return FError != nullptr; }
  // The node's query: the IN form's open query after its first evaluation, else nil.
  TVLMQuery* Query() const { return FQuery.get(); }

 protected:
  // The first evaluation's work of the form, with FQuery open (scalar: count and read, then
  // free). What it raises makes the node failed.
  virtual void Run();
  // Raises the kept error when failed; on the first call makes and opens the query and calls
  // Run, keeping any error it raises (and raising it).
  void EnsureRun();
  // Raises the kept error when failed; otherwise makes and opens the query when there is none and
  // the node has not run, keeping any error it raises (and raising it).
  void EnsureOpen();
  // Frees the query (closing it); never raises.
  void FreeQuery() noexcept;

  std::unique_ptr<TVLMQuery> FQuery;

 private:
  void OpenQuery();
  // Keeps the first result column's type and size from the open query's field definitions
  // (nothing when already kept or without a query).
  void KeepResultType();
  // Copies the outer parameters into the query's of the same names.
  void CopyParams();

  std::string FSQLText;
  const TVLMSQLParams* FParams;
  bool FInMemory;
  std::string FDatabaseName;
  std::string FSessionName;
  bool FNot;
  bool FExecuted = false;
  // The scalar form's result type and size, once asked (aftUnknown: not yet).
  TVLMAdvancedFieldType FResultType = aftUnknown;
  int32_t FResultSize = 0;
  std::exception_ptr FError;
  TVLMCursor* FFilterCursor = nullptr;
};

class TVLMExprNodeSubQueryIN : public TVLMExprNodeSubQuery {
 public:
  using TVLMExprNodeSubQuery::TVLMExprNodeSubQuery;
  TVLMVariant& GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override { return aftBoolean; }
  int32_t GetDataSize() override { return 0; }

  // The operand values whose search is remembered, at most.
  static constexpr size_t kINMemory = 65536;
  // The searches made with the query's Locate (for tests).
  int64_t Searches() const { return FSearches; }

 protected:
  // Keeps the query open.
  void Run() override {}

 private:
  // What the search found for each operand value searched: the key is the value's type, its
  // null flag and its bytes.
  std::unordered_map<std::string, bool> FFound;
  int64_t FSearches = 0;
};

class TVLMExprNodeSubQueryExists : public TVLMExprNodeSubQuery {
 public:
  using TVLMExprNodeSubQuery::TVLMExprNodeSubQuery;
  TVLMAdvancedFieldType GetDataType() override { return aftBoolean; }
  int32_t GetDataSize() override { return 0; }

 protected:
  void Run() override;
};
