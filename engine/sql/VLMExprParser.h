// TVLMExprParser: the expression grammar of the SQL dialect and of dataset filters, a recursive
// descent over the SQL lexer's tokens (VLMLexer.h) that builds a tree of expression nodes.
//
// One operation per grammar rule. Alternatives are tried in a fixed order; when one fails the
// parser goes back to the token number where it began and tries the next (backtracking by
// token number). The order is part of the grammar: it decides which reading wins. A rule that
// does not match returns null; a rule that has seen its keyword and then meets a wrong token
// raises its error with the position of the token. In short (keywords are reserved words;
// [x] optional, {x} repeated, "|" alternatives in the order tried):
//
//   search condition  term {OR term}                   OR nests to the left: OR(OR(a, b), c)
//   term              factor {AND factor}              one n-ary AND node
//   factor            EXISTS predicate | [NOT] test
//   test              ISNULL(...) | primary [IS [NOT] (TRUE | FALSE | UNKNOWN)]
//   primary           "(" search condition ")" | predicate
//                     (a leading "(" always opens a search condition: "(a * b) > 1" is an
//                     error, 30066, at the ")")
//   predicate         TRUE | FALSE | logical parameter
//                     | row value comp-op row value            comp-op: = <> < > <= >=
//                     | row value [NOT] LIKE row value
//                     | row value IS [NOT] NULL
//                     | row value [NOT] BETWEEN row value AND row value
//                     | row value [NOT] IN "(" sub-query | value {"," value} ")"
//                     | [NOT] EXISTS sub-query
//   row value         NULL | value expression
//   value expression  numeric | string | TOBLOB(...) | datetime | TRUE | FALSE | NULL
//   numeric           term {("+" | "-") term}          one n-ary ADD; "-" negates its term's
//                                                      first factor; fails before "||"
//   numeric term      factor {("*" | "/") factor}      MUL / DIV nest to the left
//   numeric factor    ["+" | "-"] numeric primary      "-" gives SUB(x); two signs fail
//   numeric primary   value primary (not a non-numeric constant) | POSITION | POS | LENGTH
//                     | LASTAUTOINC | ISNULL
//   value primary     literal | column reference | "(" SELECT ... ")" | set function
//                     | "(" value expression ")" | CAST
//   string            factor {("||" | "+") factor}     one n-ary CONCAT
//   string factor     value primary | UPPER LOWER TRIM LTRIM RTRIM SUBSTRING TOSTRING
//   datetime          SYSDATE | NOW | CURRENT_TIMESTAMP | CURRENT_TIME | CURRENT_DATE
//                     | TODATE(...) | EXTRACT(part FROM|"," value) | part(value)
//                     | date, time or date-time parameter
//   column reference  name ["." name]                  not when the last name is a reserved
//                                                      word or is followed by "("
// A name is an unquoted word, a bracketed name ([first name]) or, as a qualifier, a reserved
// word; a double-quoted text is a string literal. Literals: integers (bftSignedInt64), floats
// (bftDouble), quoted strings (bftVarchar), ":name" parameters (a copy of the value). A "?"
// reaching the grammar is an unquoted word like any other (the components rename "?"
// placeholders to named parameters before a text is parsed).
//
// Comparisons take the parser's KeepNullResults, CaseInsensitive and PartialCompare; LIKE the
// last two. With PartialCompare each side of a comparison that is a string constant ending in
// "*" loses the "*" and the comparison compares prefixes ('*' alone becomes the empty text and
// matches every non-NULL string). Sub-queries: "(" SELECT ... ")" is not parsed here: its tokens
// up to the matching ")" are written back into SQL text (VLMSQLText.h quotes strings and names;
// comments and line breaks are dropped) and given to a sub-query node (VLMExprNodeSubQuery.h).
//
// Errors (EVLMException), each with the text and the line and column of the offending token
// (of the last token of the command when the command ends early; the message then reads
// "Unexpected end of SQL command found at line %d, column %d"): the codes of the grammar, among
// them 30066-30070 (a Boolean expression expected; 30066 names the furthest token the attempted
// predicates reached, so "(a * b) > 1" is refused at its ")"), 30071-30109 and 11345-11348,
// 11597-11605 (functions, parentheses, separators, arguments), 30077 (CAST to a type that cannot be
// converted to), 30118 / 30136 (the entry points without a token), and these, which guard
// against text that would otherwise be read silently in part:
//   30380  "Expression nested too deeply at line %d, column %d"   more than MaxNestingDepth
//          levels of parentheses, NOTs or function arguments (no stack overflow)
//   30381  "Token ')' expected, but '%s' found ..."   the token after a parenthesised condition
//   30385  "Expression expected, but '%s' found ..."  no operand after "||" or "+" of a string
//          expression
//   30386  "')' or ',' symbol expected, but '%s' found ..."   IN list elements without ","
//   30387  "Unexpected token '%s' found ..."   tokens after a whole condition or value text, or
//          a further command
//   30388  "Expression expected, but '%s' found ..."   a value text that is no value expression
//   30390  "Unexpected token '%s' found ..."   a number that its type cannot hold (an integer
//          beyond int64, a float beyond double)
// A column reference bound to a cursor while parsing raises the node's 30115 for an unknown
// column. Nodes raise their own construction errors (11344 for TOBLOB text that does not
// decode).
//
// Cost: failed attempts of the value-expression rules are remembered per token for one entry
// call, so backtracking stays polynomial in the text's length.
//
// Ownership: the lexer, the cursor and the parameter list are borrowed; every node built is
// handed to the caller (or freed when a rule fails or raises). The lexer is left on the first
// token after what was parsed.
// Threads: one parser is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMLexer.h"
#include "engine/sql/VLMExprNode.h"

class TVLMCursor;

// Whether the grammar reads `token` as a name in a column reference: an unquoted word that is
// not an operator symbol, or a bracketed name.
bool VLMIsColumnNameToken(const TToken& token);

class TVLMExprParser {
 public:
  using TNode = std::unique_ptr<TVLMExprNode>;

  // Levels of nesting (parenthesised conditions, NOT, value expressions and function
  // arguments, counted together) beyond which a text raises 30380: about 100 parentheses or
  // functions deep, with room to spare on the stack.
  static constexpr int32_t MaxNestingDepth = 200;

  explicit TVLMExprParser(TVLMLexer& lexer);
  TVLMExprParser(const TVLMExprParser&) = delete;
  TVLMExprParser& operator=(const TVLMExprParser&) = delete;

  // ---- Settings, read while parsing -----------------------------------------------------
  TVLMCursor* Cursor = nullptr;  // column references are bound to it; may be nil
  bool CaseInsensitive = false;
  bool PartialCompare = false;
  bool KeepNullResults = true;
  bool InMemory = false;  // given to sub-query and LASTAUTOINC nodes
  std::string DatabaseName;
  std::string SessionName;
  const TVLMSQLParams* Params = nullptr;  // given to sub-query nodes

  // ---- Entry points -----------------------------------------------------------------------
  // A search condition from the lexer's current token. Never null. Failure: 30118 without a
  // current token, and the grammar's errors.
  TNode ParseSearchConditionHere();
  // A value expression from the lexer's current token, or null when the tokens do not form one.
  // Failure: 30136 without a current token, and the grammar's errors.
  TNode ParseValueExpressionHere();
  // The lexer must be at the end of its command, and the text must hold no further command;
  // otherwise 30387 at the first token left.
  void CheckEndOfText();

 private:
  class TDepthGuard;
  enum TMemoRule : int32_t { mrValue, mrNumeric, mrString, mrRuleCount };

  // ---- Tokens -------------------------------------------------------------------------------
  void LoadCurrent();
  // Makes token tokenNo current (past either end: none, at the last token's position).
  void MoveTo(int32_t tokenNo);
  void Next();
  // The token after the current one, without moving; nil past the end.
  const TToken* PeekNext() const;
  int32_t SaveState() const;
  void RestoreState(int32_t state);
  bool AtEnd() const { return !FHaveToken; }
  bool IsKind(TTokenType kind) const { return FHaveToken && FToken.TokenType == kind; }
  bool IsWord(TReservedWord word) const { return FHaveToken && IsReservedWord(FToken, word); }
  bool IsSymbol(std::string_view text) const;
  bool IsNameToken() const;

  // ---- Errors (all raise) -------------------------------------------------------------------
  [[noreturn]] void RaiseAt(int32_t code, const char* format, const std::string* expected,
                            const TToken& token, bool atEnd) const;
  [[noreturn]] void RaiseTokenExpected(int32_t code, const std::string& expected) const;
  [[noreturn]] void RaiseWithFound(int32_t code, const char* format) const;
  [[noreturn]] void RaiseArgumentExpected(int32_t code, const std::string& function) const;
  [[noreturn]] void RaiseBooleanExpectedAt(int32_t code, int32_t tokenNo) const;
  // Expects "(" / ")" and moves past it, else raises code.
  void ExpectLeft(int32_t code);
  void ExpectRight(int32_t code);

  bool MemoFailed(TMemoRule rule, int32_t tokenNo) const;
  void MemoFail(TMemoRule rule, int32_t tokenNo);
  void ResetMemo();

  // ---- Rules ----------------------------------------------------------------------------------
  TNode ParseSearchCondition();
  TNode ParseBooleanTerm();
  TNode ParseBooleanFactor();
  TNode ParseBooleanTest();
  TNode ParseBooleanPrimary();
  TNode ParsePredicate();
  TNode ParseComparisonPredicate();
  TVLMDataOperator ParseCompOp();
  TNode ParseLikePredicate();
  TNode ParseNullPredicate();
  TNode ParseBetweenPredicate();
  TNode ParseInPredicate();
  TNode ParseExistsPredicate();
  TNode ParseTrueFalseConst();
  TNode ParseNullConst();
  TNode ParseRowValueConstructor();
  TNode ParseValueExpression();
  TNode ParseNumericValueExpression();
  TNode ParseTerm();
  TNode ParseFactor();
  TSign ParseSign();
  TNode ParseNumericPrimary();
  TNode ParseValueExpressionPrimary();
  TNode ParseUnsignedLiteral();
  TNode ParseColumnReference();
  TNode ParseSubQuery(bool existsForm, bool inForm, bool notFlag, TNode* inOperand);
  TNode ParseSetFunctionSpecification();
  TNode ParseCastSpecification();
  TNode ParseNumericValueFunction();
  TNode ParsePositionExpression();
  TNode ParseLengthExpression();
  TNode ParseLastAutoIncExpression();
  TNode ParseIsNullExpression();
  TNode ParseStringValueExpression();
  TNode ParseCharacterFactor();
  TNode ParseStringValueFunction();
  TNode ParseSimpleStringFunction(TVLMDataOperator op);
  TNode ParseSubstringFunction();
  TNode ParseToStringFunction();
  TNode ParseBLOBValueFunction();
  TNode ParseDatetimeValueExpression();
  TNode ParseToDateFunction();
  TNode ParseDateTimeExtractFunction();

  // Applies PartialCompare to a comparison operand; true when it was shortened.
  bool StripPartialStar(TVLMExprNode& operand) const;

  TVLMLexer& FLexer;
  TToken FToken;
  bool FHaveToken = false;
  int32_t FDepth = 0;
  int32_t FFurthest = 0;        // the furthest token number read since the current test began
  std::vector<uint32_t> FMemo;  // failed attempts: FGeneration at the rule's token
  uint32_t FGeneration = 0;
};

// The whole of `text` (its first command, which must be its only one) as a search condition
// over `cursor` (may be nil), with the flags given; when a cursor is given the tree gets
// PatchWideStrings. Failure: 30119 "Blank SQL command" for a text without tokens, the lexer's
// errors, the grammar's, 30387 for anything after the condition.
std::unique_ptr<TVLMExprNode> VLMParseConditionText(const std::string& text,
                                                    const TVLMSQLParams* params, TVLMCursor* cursor,
                                                    bool caseInsensitive, bool partialCompare);
// The same for a value expression; 30388 when the text does not start with one.
std::unique_ptr<TVLMExprNode> VLMParseValueText(const std::string& text,
                                                const TVLMSQLParams* params, TVLMCursor* cursor);
