// TVLMSQLUnion: every command that starts with SELECT or "(": a query expression, a tree of
// SELECTs joined by the set operators, parsed into TVLMQueryExprNode records and planned as one
// operator tree (each SELECT's own plan, a TVLMAOUnion per operator). A single SELECT is a tree
// of one leaf and its plan is that SELECT's plan. Execution, INTO, the read-only rule and the
// result cursor are TVLMSQLCursorCommand's.
//
// Grammar (upper-case words are reserved words):
//   expression := term {(UNION | EXCEPT | MINUS) [ALL] [corresponding] term}
//   term       := primary {INTERSECT [ALL] [corresponding] primary}
//   primary    := "(" expression ")" | query specification (TVLMSQLSelect, from SELECT)
//   corresponding := CORRESPONDING [BY "(" column {"," column} ")"]
// UNION, EXCEPT and MINUS (EXCEPT's other spelling) associate to the left and INTERSECT binds
// tighter: "a UNION b INTERSECT c EXCEPT d" is ((a UNION (b INTERSECT c)) EXCEPT d). Each
// further operand is added with AddNode, which builds a left-deep tree. A token left after the
// whole expression is refused.
// INTO: honoured for a single SELECT (its INTO settings become the statement's); the INTO of a
// SELECT under a set operator has no effect.
//
// Plan (BuildAOTree): a leaf is its SELECT's BuildAOTree (a single SELECT is given the
// statement's request for a live result; the members under a set operator are not); an operator
// node is TVLMAOUnion(left plan, right plan, autUnion / autExcept / autIntersect, CORRESPONDING,
// distinct = not ALL, the BY list or none). The operator locks and runs its two operands as it
// is made.
//
// Errors (EVLMException with the found token's text, line and column; at the end of the
// command 30161 "Unexpected end of SQL command found at line %d, column %d" at the last token
// read):
//   30194 "Token '%s' expected, but '%s' found at line %d, column %d"  ('SELECT') an operand
//         that is neither "(" nor SELECT
//   30193 the same ('(')   BY not followed by "("
//   30423 the same (')')   a parenthesised operand not closed
//   30424 the same (')')   a BY list not closed
//   30425 "Expression nested too deeply at line %d, column %d"   operands nested in more "("
//         than the expression grammar allows (TVLMExprParser::MaxNestingDepth), or more set
//         operators than that in one expression (the tree is as deep as it has operators)
//   30387 "Unexpected token '%s' found at line %d, column %d"   a token after the expression
//   the member SELECTs' errors, and at execution the operators' (VLMAOUnion.h).
// A failure frees the partly built tree with the statement.
//
// Ownership: a node owns its operands, its SELECT and its BY list; the statement owns the root.
// Threads: one statement on one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMSQLSelect.h"

class TVLMAO;

// A node of a query expression: a SELECT (qetSelect) or a set operator over two nodes.
class TVLMQueryExprNode {
 public:
  TVLMQueryExprNode() = default;
  TVLMQueryExprNode(const TVLMQueryExprNode&) = delete;
  TVLMQueryExprNode& operator=(const TVLMQueryExprNode&) = delete;

  // Turns this node into an operator node in place: its content moves into a new Left node,
  // Right becomes the right operand, and the operator's settings are set (Select is then nil).
  // The BY list is taken over (one owner).
  void AddNode(TVLMQueryExprType Type, std::unique_ptr<TVLMQueryExprNode> RightNode, bool AllFlag,
               bool CorrespondingFlag, std::unique_ptr<std::vector<std::string>> Columns);

  TVLMQueryExprType NodeType = qetSelect;
  std::unique_ptr<TVLMQueryExprNode> Left;
  std::unique_ptr<TVLMQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::unique_ptr<std::vector<std::string>> CorrespondingColumns;  // the BY list; nil without
  std::unique_ptr<TVLMSQLSelect> Select;                           // a leaf's
};

class TVLMSQLUnion : public TVLMSQLCursorCommand {
 public:
  TVLMSQLUnion(TVLMLexer* Lexer, TDataSet* Dataset, const TVLMSQLStatementOwner* Owner);
  ~TVLMSQLUnion() override;

  void Parse() override;
  std::unique_ptr<TVLMAO> BuildAOTree(TDataSet* Dataset) override;
  // Passed on to the SELECT of every leaf.
  void LockAllTables() override;
  void UnlockAllTables() override;

  std::unique_ptr<TVLMQueryExprNode> Root;

 private:
  std::unique_ptr<TVLMQueryExprNode> ParseQueryExpression();
  std::unique_ptr<TVLMQueryExprNode> ParseQueryTerm();
  std::unique_ptr<TVLMQueryExprNode> ParseQueryPrimary();
  std::unique_ptr<TVLMQueryExprNode> ParseQuerySpecification();
  // [CORRESPONDING [BY "(" columns ")"]] from the current token.
  void ParseCorresponding(bool& Corresponding, std::unique_ptr<std::vector<std::string>>& Columns);
  // Reads the lexer's current token after a member SELECT has parsed; at the end of the command
  // the last token of the command counts as the last one read.
  void SyncToken();
  // Counts a set operator; raises 30425 beyond TVLMExprParser::MaxNestingDepth of them.
  void CountOperator();
  std::unique_ptr<TVLMAO> BuildAO(TVLMQueryExprNode& Node);
  void ForEachSelect(TVLMQueryExprNode& Node, void (*Action)(TVLMSQLSelect&));

  TDataSet* FDataset = nullptr;
  int32_t FDepth = 0;      // "(" of operands open
  int32_t FOperators = 0;  // set operators read
};
