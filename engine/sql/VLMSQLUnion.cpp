/*
 * Parses a query expression by recursive descent into a tree of TVLMQueryExprNode records and
 * plans it bottom-up. Expressions read terms joined by UNION, EXCEPT or MINUS, terms read
 * primaries joined by INTERSECT, and a primary is a parenthesised expression or a member SELECT
 * parsed on the shared lexer, after which SyncToken rereads the current token. FDepth and
 * FOperators bound the recursion while parsing. BuildAOTree keeps the dataset in FDataset, and
 * BuildAO plans both operands of a node before it makes the TVLMAOUnion.
 */
#include "engine/sql/VLMSQLUnion.h"

#include <utility>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMAOUnion.h"
#include "engine/sql/VLMExprParser.h"

namespace {

constexpr int32_t kUnionByParenthesis = 30193;
constexpr int32_t kUnionSelectExpected = 30194;
constexpr int32_t kUnionUnclosedOperand = 30423;
constexpr int32_t kUnionUnclosedByList = 30424;
constexpr int32_t kUnionNestedTooDeeply = 30425;
constexpr int32_t kUnionTrailingToken = 30387;

constexpr char kNestedTooDeeply[] = "Expression nested too deeply at line %d, column %d";

}  // namespace

// ---- Query-expression nodes -------------------------------------------------------------------

void TVLMQueryExprNode::AddNode(TVLMQueryExprType Type,
                                std::unique_ptr<TVLMQueryExprNode> RightNode, bool AllFlag,
                                bool CorrespondingFlag,
                                std::unique_ptr<std::vector<std::string>> Columns) {
  // The node's old content moves into a new left child, so the tree grows to the left: a UNION b,
  // then EXCEPT c, gives EXCEPT(UNION(a, b), c).
  auto left = std::make_unique<TVLMQueryExprNode>();
  left->NodeType = NodeType;
  left->Left = std::move(Left);
  left->Right = std::move(Right);
  left->All = All;
  left->Corresponding = Corresponding;
  left->CorrespondingColumns = std::move(CorrespondingColumns);
  left->Select = std::move(Select);
  Left = std::move(left);
  Right = std::move(RightNode);
  NodeType = Type;
  All = AllFlag;
  Corresponding = CorrespondingFlag;
  CorrespondingColumns = std::move(Columns);
}

// ---- Parsing ----------------------------------------------------------------------------------

TVLMSQLUnion::TVLMSQLUnion(TVLMLexer* Lexer, TDataSet* Dataset, const TVLMSQLStatementOwner* Owner)
    : TVLMSQLCursorCommand(Lexer, Dataset, Owner) {}

TVLMSQLUnion::~TVLMSQLUnion() {
  // The plan reads the members' expressions: it goes before the tree.
  Plan.reset();
  Root.reset();
}

void TVLMSQLUnion::SyncToken() {
  // At the end of the command there is no current token, so the last token's position is used for
  // end-of-command errors; an empty token list leaves the position as it was.
  if (GetCurrentToken()) return;
  const std::vector<TToken>& tokens = Lexer->Tokens();
  if (tokens.empty()) return;
  LastLine = tokens.back().Line;
  LastColumn = tokens.back().Column;
}

void TVLMSQLUnion::Parse() {
  GetCurrentToken();
  Root = ParseQueryExpression();
  // Anything left after the whole expression, such as a ")" that closes no operand, raises 30387.
  if (HaveToken())
    throw EVLMException(kUnionTrailingToken, ErrorGUnexpectedToken, Token.Text, Token.Line,
                        Token.Column);
  // Only a single SELECT passes its INTO settings up; an operator root leaves them unset here.
  if (Root->NodeType == qetSelect) {
    IntoTableName = Root->Select->IntoTableName;
    IntoDatabaseName = Root->Select->IntoDatabaseName;
    IntoInMemory = Root->Select->IntoInMemory;
  }
}

std::unique_ptr<TVLMQueryExprNode> TVLMSQLUnion::ParseQueryExpression() {
  std::unique_ptr<TVLMQueryExprNode> node = ParseQueryTerm();
  while (IsWord(rwUNION) || IsWord(rwEXCEPT) || IsWord(rwMINUS)) {
    CountOperator();
    // MINUS has no node type of its own: it becomes qetExcept.
    const TVLMQueryExprType type = IsWord(rwUNION) ? qetUnion : qetExcept;
    GetNextToken();
    const bool all = IsWord(rwALL);
    if (all) GetNextToken();
    bool corresponding = false;
    std::unique_ptr<std::vector<std::string>> columns;
    ParseCorresponding(corresponding, columns);
    // The right operand is parsed only after ALL and CORRESPONDING, which sit between the operator
    // and its operand.
    node->AddNode(type, ParseQueryTerm(), all, corresponding, std::move(columns));
  }
  return node;
}

std::unique_ptr<TVLMQueryExprNode> TVLMSQLUnion::ParseQueryTerm() {
  std::unique_ptr<TVLMQueryExprNode> node = ParseQueryPrimary();
  // Looping here makes INTERSECT bind tighter: b INTERSECT c is finished as one term before a
  // following UNION is seen.
  while (IsWord(rwINTERSECT)) {
    CountOperator();
    GetNextToken();
    const bool all = IsWord(rwALL);
    if (all) GetNextToken();
    bool corresponding = false;
    std::unique_ptr<std::vector<std::string>> columns;
    ParseCorresponding(corresponding, columns);
    node->AddNode(qetIntersect, ParseQueryPrimary(), all, corresponding, std::move(columns));
  }
  return node;
}

void TVLMSQLUnion::CountOperator() {
  // The tree is as deep as it has operators; planning and freeing it recurse through it.
  if (FOperators >= TVLMExprParser::MaxNestingDepth)
    throw EVLMException(kUnionNestedTooDeeply, kNestedTooDeeply, Token.Line, Token.Column);
  // FOperators is never decremented, unlike FDepth, so it bounds the operators of the whole
  // statement, not their nesting.
  ++FOperators;
}

std::unique_ptr<TVLMQueryExprNode> TVLMSQLUnion::ParseQueryPrimary() {
  // Any token other than "(" goes to ParseQuerySpecification, which raises 30194 unless it is
  // SELECT.
  if (Token.TokenType != tktLeftParenthesis) return ParseQuerySpecification();
  // Bounded like the expression grammar's nesting, so that no text runs the stack out.
  if (FDepth >= TVLMExprParser::MaxNestingDepth)
    throw EVLMException(kUnionNestedTooDeeply, kNestedTooDeeply, Token.Line, Token.Column);
  ++FDepth;
  GetNextToken();
  std::unique_ptr<TVLMQueryExprNode> node = ParseQueryExpression();
  if (Token.TokenType != tktRightParenthesis)
    RaiseExpected(kUnionUnclosedOperand, ")", ErrorGOtherTokenExpected);
  GetNextToken();
  // Decremented only after the matching ")", so sibling parenthesised operands do not add up.
  --FDepth;
  return node;
}

std::unique_ptr<TVLMQueryExprNode> TVLMSQLUnion::ParseQuerySpecification() {
  if (!IsWord(rwSELECT)) RaiseExpected(kUnionSelectExpected, "SELECT", ErrorGOtherTokenExpected);
  auto node = std::make_unique<TVLMQueryExprNode>();
  // The member SELECT is made on the same lexer and reads its own tokens, so SyncToken then
  // refreshes this statement's Token.
  node->Select = VLMMakeStatement<TVLMSQLSelect>(Lexer, Dataset, Owner);
  SyncToken();
  return node;
}

void TVLMSQLUnion::ParseCorresponding(bool& Corresponding,
                                      std::unique_ptr<std::vector<std::string>>& Columns) {
  // CORRESPONDING alone leaves Columns nil; with BY the list must be parenthesised, or 30193 or
  // 30424 is raised.
  Corresponding = IsWord(rwCORRESPONDING);
  if (!Corresponding) return;
  GetNextToken();
  if (!IsWord(rwBY)) return;
  GetNextToken();
  if (Token.TokenType != tktLeftParenthesis)
    RaiseExpected(kUnionByParenthesis, "(", ErrorGOtherTokenExpected);
  GetNextToken();
  ParseColumnList(Columns);
  if (Token.TokenType != tktRightParenthesis)
    RaiseExpected(kUnionUnclosedByList, ")", ErrorGOtherTokenExpected);
  GetNextToken();
}

// ---- Plan -------------------------------------------------------------------------------------

std::unique_ptr<TVLMAO> TVLMSQLUnion::BuildAOTree(TDataSet* DatasetArg) {
  FDataset = DatasetArg;
  // A single SELECT may give a live result; the rows of a set operation are always copied.
  if (Root->NodeType == qetSelect) Root->Select->RequestLive = RequestLive;
  return BuildAO(*Root);
}

std::unique_ptr<TVLMAO> TVLMSQLUnion::BuildAO(TVLMQueryExprNode& Node) {
  // Leaves are planned with the FDataset that BuildAOTree set; an operator node recurses into both
  // children first.
  if (Node.NodeType == qetSelect) return Node.Select->BuildAOTree(FDataset);
  std::unique_ptr<TVLMAO> left = BuildAO(*Node.Left);
  std::unique_ptr<TVLMAO> right = BuildAO(*Node.Right);
  const TVLMUnionType type = Node.NodeType == qetUnion    ? autUnion
                             : Node.NodeType == qetExcept ? autExcept
                                                          : autIntersect;
  std::unique_ptr<TVLMFields> by;
  if (Node.CorrespondingColumns != nullptr) {
    by = std::make_unique<TVLMFields>();
    for (const std::string& name : *Node.CorrespondingColumns) {
      TVLMSelectListItem item;
      item.FieldName = name;
      by->Append(item);
    }
  }
  // distinct is true unless ALL was given.
  return std::make_unique<TVLMAOUnion>(std::move(left), std::move(right), type, Node.Corresponding,
                                       !Node.All, by.get());
}

void TVLMSQLUnion::ForEachSelect(TVLMQueryExprNode& Node, void (*Action)(TVLMSQLSelect&)) {
  // Visits a node's own SELECT first, then left, then right; after AddNode only leaves hold a
  // SELECT, so each member is reached once.
  if (Node.Select != nullptr) Action(*Node.Select);
  if (Node.Left != nullptr) ForEachSelect(*Node.Left, Action);
  if (Node.Right != nullptr) ForEachSelect(*Node.Right, Action);
}

void TVLMSQLUnion::LockAllTables() {
  if (Root != nullptr) ForEachSelect(*Root, [](TVLMSQLSelect& Select) { Select.LockAllTables(); });
}

void TVLMSQLUnion::UnlockAllTables() {
  if (Root != nullptr)
    ForEachSelect(*Root, [](TVLMSQLSelect& Select) { Select.UnlockAllTables(); });
}
