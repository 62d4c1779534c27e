/*
 * Turns the lexer's tokens into a tree of expression nodes by recursive descent over SQL search
 * conditions and value expressions. Each rule reads from the current token FToken, which MoveTo
 * keeps in step with the lexer's token number. A rule returns a node when its form matches and
 * nullptr when it does not, and the caller rewinds with SaveState/RestoreState before trying the
 * next alternative; once a rule has read far enough to commit, malformed input raises
 * EVLMException instead. TDepthGuard caps recursion, a generation-stamped memo records
 * rule/position pairs already known to fail so backtracking does not redo them, and FFurthest
 * tracks the furthest token reached so errors can point there. The two functions at the end build
 * a lexer, set the parser's options, parse, and require the text to end.
 */
#include "engine/sql/VLMExprParser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/sql/VLMExprNodeAggregated.h"
#include "engine/sql/VLMExprNodeArithmetic.h"
#include "engine/sql/VLMExprNodeBLOB.h"
#include "engine/sql/VLMExprNodeCast.h"
#include "engine/sql/VLMExprNodeComparison.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeDate.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMExprNodeLogic.h"
#include "engine/sql/VLMExprNodeString.h"
#include "engine/sql/VLMExprNodeSubQuery.h"
#include "engine/sql/VLMSQLText.h"

namespace {

// The parser's own message: nesting beyond the parser's depth limit.
constexpr char kErrorNestedTooDeeply[] = "Expression nested too deeply at line %d, column %d";

// Error codes for this parser's own failures; the other codes are written at their raise sites.
constexpr int32_t kCodeTooDeep = 30380;
constexpr int32_t kCodeConditionRightParenthesis = 30381;
constexpr int32_t kCodeConcatOperand = 30385;
constexpr int32_t kCodeInListSeparator = 30386;
constexpr int32_t kCodeTrailingTokens = 30387;
constexpr int32_t kCodeNoValueExpression = 30388;
constexpr int32_t kCodeNumberOutOfRange = 30390;

using TNode = TVLMExprParser::TNode;

// Builds a node of type T from forwarded arguments and returns it as the base TNode, so every rule
// can return any node type through one owning pointer.
template <class T, class... A>
TNode Make(A&&... args) {
  return std::make_unique<T>(std::forward<A>(args)...);
}

// A one-operand boolean node (NOT, IS NULL, IS NOT NULL) around child, with the same trailing
// true, false flags most boolean and arithmetic nodes here get.
TNode Logic(TVLMDataOperator op, TNode child) {
  return Make<TVLMExprNodeBoolean>(op, std::move(child), true, false);
}

// A constant with a copy of a value.
TNode ConstOf(const TVLMVariant& value) {
  auto node = std::make_unique<TVLMExprNodeConst>();
  node->Value().Assign(value, true);
  return node;
}

// Clear gives the value a type and leaves it null, so the constant keeps a type, such as a
// parameter's own type, without holding data.
TNode NullConst(TVLMBaseFieldType type) {
  auto node = std::make_unique<TVLMExprNodeConst>();
  node->Value().Clear(type);
  return node;
}

// The type is set to logical before the data, so the boolean is stored into a value of the right
// type.
TNode BoolConst(bool value) {
  auto node = std::make_unique<TVLMExprNodeConst>();
  node->Value().Clear(bftLogical);
  node->Value().SetDataAsBoolean(value);
  return node;
}

// Only a parameter token with a value of logical type; a parameter without a ParamValue is
// rejected here and left to other rules.
bool IsLogicalParameter(const TToken& token) {
  return token.TokenType == tktParameter && token.ParamValue != nullptr &&
         token.ParamValue->DataType == bftLogical;
}

// Maps a date-part keyword to its operator; any other word gives doUNDEFINED, which
// ParseDateTimeExtractFunction reads as "no date-part function here".
TVLMDataOperator DatePartOf(TReservedWord word) {
  switch (word) {
    case rwYEAR:
      return doYEAR;
    case rwQUARTER:
      return doQUARTER;
    case rwMONTH:
      return doMONTH;
    case rwDAY:
      return doDAY;
    case rwWEEKDAY:
      return doWEEKDAY;
    case rwDAYOFWEEK:
      return doDAYOFWEEK;
    case rwDAYNAME:
      return doDAYNAME;
    case rwMONTHNAME:
      return doMONTHNAME;
    case rwHOUR:
      return doHOUR;
    case rwMINUTE:
      return doMINUTE;
    case rwSECOND:
      return doSECOND;
    case rwMSECOND:
      return doMSECOND;
    default:
      return doUNDEFINED;
  }
}

// A parameter name that reads back after ":" as a plain word (a digit first would start a
// number).
bool IsPlainName(const std::string& name) {
  // An empty name, or one such as "1a" that starts with a digit, fails and is written back quoted.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// A token written back as SQL text that the lexer reads as the same token.
std::string TokenText(const TToken& token) {
  // Quoted strings and bracketed names are requoted and a parameter regains its colon, so the
  // sub-query text rebuilt from the tokens lexes back into the same tokens; every other token is
  // its own text.
  switch (token.TokenType) {
    case tktQuotedString:
      return VLMQuoteSQLString(token.Text);
    case tktBracketedString:
      return VLMQuoteSQLName(token.Text);
    case tktParameter:
      return ":" + (IsPlainName(token.Text) ? token.Text : VLMQuoteSQLName(token.Text));
    default:
      return token.Text;
  }
}

bool IsNumberToken(const TToken& token) {
  return token.TokenType == tktInt || token.TokenType == tktFloat;
}

// Matching is by whole token text, so "<" never matches a "<=" token and the order of the entries
// does not matter; the fast path and ParseCompOp share this table.
constexpr struct {
  std::string_view Text;
  TVLMDataOperator Op;
} kComparisonOps[] = {{"=", doEQ}, {"<>", doNE}, {"<", doLT}, {">", doGT}, {"<=", doLE}, {">=", doGE}};

// A whole condition of the commonest form, `column op column` or `column op number`, a column
// being `name` or `name.name` and a number an integer, a float or a parameter holding a non-null
// number: where its tokens begin and end. Only where the grammar reads exactly that comparison
// and stops after it: the token after it (if any) is a keyword other than IS, AND and OR, which
// neither the value rules nor the condition rules would read on.
struct TPlainComparison {
  size_t LeftName = 0;      // the left column's name; its qualifier one token before when qualified
  // When true the column was written qualifier.name, and the column builder reads the qualifier at
  // LeftName - 2, past the dot.
  bool LeftQualified = false;
  // Stays doUNDEFINED until the operator token equals an entry of kComparisonOps.
  TVLMDataOperator Op = doUNDEFINED;
  size_t Right = 0;         // the right operand's first token
  // False when the right side is a number or a numeric parameter; then it is the single token at
  // Right and End is Right + 1.
  bool RightIsColumn = false;
  bool RightQualified = false;
  size_t End = 0;           // the first token after the comparison
};

// The token after a column reference from tokens[at] on, or 0 when none starts there.
size_t ColumnReferenceEnd(const std::vector<TToken>& tokens, size_t at, bool& qualified) {
  // Cleared first, so a caller that gets 0 never sees a true left from an earlier call.
  qualified = false;
  if (at >= tokens.size() || !VLMIsColumnNameToken(tokens[at])) return 0;
  // A dot after the name makes that name a qualifier: "t.a" spans three tokens and ends at at + 3,
  // while a dot with no name after it gives 0, so "t." alone is no column.
  if (at + 1 < tokens.size() && tokens[at + 1].TokenType == tktDot) {
    if (at + 2 >= tokens.size() || !VLMIsColumnNameToken(tokens[at + 2])) return 0;
    qualified = true;
    return at + 3;
  }
  return at + 1;
}

// Example: tokens k, =, :p with :p a non-null numeric parameter: the column ends at 1 so op is 1
// and LeftName 0; "=" gives doEQ; Right is 2; a parameter is no column name, so the number test
// applies and End is 3, which equals the token count, so it matches.
bool FindPlainComparison(const std::vector<TToken>& tokens, size_t start, TPlainComparison& found) {
  const size_t op = ColumnReferenceEnd(tokens, start, found.LeftQualified);
  // The operator must be an unquoted string token; a lone column, or a column followed by a
  // keyword or parenthesis, is not this form.
  if (op == 0 || op >= tokens.size() || tokens[op].TokenType != tktString) return false;
  found.LeftName = op - 1;
  found.Op = doUNDEFINED;
  for (const auto& candidate : kComparisonOps)
    if (tokens[op].Text == candidate.Text) found.Op = candidate.Op;
  if (found.Op == doUNDEFINED) return false;
  found.Right = op + 1;
  // An operator at the end of the tokens has nothing to compare with; the general rules take over
  // and report it.
  if (found.Right >= tokens.size()) return false;
  found.End = ColumnReferenceEnd(tokens, found.Right, found.RightQualified);
  found.RightIsColumn = found.End != 0;
  // A non-column operand qualifies only as an int or float token or a parameter holding a non-null
  // number; a null parameter or a string literal sends the text through the general rules.
  if (!found.RightIsColumn) {
    const TToken& value = tokens[found.Right];
    const bool number =
        IsNumberToken(value) ||
        (value.TokenType == tktParameter && value.ParamValue != nullptr &&
         !value.ParamValue->GetIsNull() && value.ParamValue->IsNumericDataType());
    if (!number) return false;
    found.End = found.Right + 1;
  }
  // The comparison ends the command.
  if (found.End == tokens.size()) return true;
  const TToken& after = tokens[found.End];
  // Any non-keyword token after the operand, as "+" in "a = 1 + 2" or a ")", makes this fail,
  // because the general rules would read on from there.
  return after.TokenType == tktReservedWord && !IsReservedWord(after, rwIS) &&
         !IsReservedWord(after, rwAND) && !IsReservedWord(after, rwOR);
}

// Tokens that may stand right after a dot in rebuilt sub-query text with no blank between: any
// word, bracketed name or quoted string.
bool IsNameLike(const TToken& token) {
  return token.TokenType == tktString || token.TokenType == tktReservedWord ||
         token.TokenType == tktBracketedString || token.TokenType == tktQuotedString;
}

}  // namespace

bool VLMIsColumnNameToken(const TToken& token) {
  // A bracketed name is always a column name; an unquoted string is one unless it is an operator
  // symbol.
  if (token.TokenType == tktBracketedString) return true;
  if (token.TokenType != tktString) return false;
  // The operators the lexer gives as unquoted strings are no names; none is longer than two.
  static constexpr std::string_view kSymbols[] = {
      "=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/", "||"};
  // Text of three or more characters cannot be any of the symbols, so "abc" is a name at once;
  // "<>" fails in the loop and "ab" passes it.
  if (token.Text.size() > 2) return true;
  for (const std::string_view symbol : kSymbols)
    if (token.Text == symbol) return false;
  return true;
}

// Counts one level of nesting for the life of a rule's call.
class TVLMExprParser::TDepthGuard {
 public:
  // The limit is checked before counting, so a throw leaves FDepth unchanged and no destructor
  // runs for the unbuilt guard; the error carries the current token's position.
  explicit TDepthGuard(TVLMExprParser& parser) : FParser(parser) {
    if (FParser.FDepth >= MaxNestingDepth)
      throw EVLMException(kCodeTooDeep, kErrorNestedTooDeeply, FParser.FToken.Line,
                          FParser.FToken.Column);
    ++FParser.FDepth;
  }
  // The decrement runs on normal return and on exception unwinding alike, so FDepth tracks the
  // number of live guards.
  ~TDepthGuard() { --FParser.FDepth; }
  // Not copyable, so no copy can decrement FDepth a second time.
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  TVLMExprParser& FParser;
};

// Starts on whatever token the lexer is at, which for the entry functions below is the first token
// of the command GetNextCommand moved to.
TVLMExprParser::TVLMExprParser(TVLMLexer& lexer) : FLexer(lexer) {
  LoadCurrent();
}

// ---- Tokens ---------------------------------------------------------------------------------

void TVLMExprParser::LoadCurrent() {
  // Resynchronises FToken with the lexer's position, needed at each entry and after
  // GetNextCommand, when the lexer may have moved without the parser.
  MoveTo(FLexer.GetCurrentTokenNo());
}

// The token is copied once, straight into FToken.
void TVLMExprParser::MoveTo(int32_t tokenNo) {
  // SetCurrentTokenNo fills FToken and reports whether a token exists at that number.
  FHaveToken = FLexer.SetCurrentTokenNo(tokenNo, FToken);
  if (!FHaveToken) {
    // Past the end: no token, at the position of the command's last token.
    FToken = TToken();
    // With no tokens at all, the empty token keeps its default position.
    if (FLexer.GetTokenCount() > 0) {
      const TToken& last = FLexer.Tokens().back();
      FToken.Line = last.Line;
      FToken.Column = last.Column;
    }
  }
  // FFurthest only grows here; ParseBooleanTest and ParseExistsPredicate save and reset it around
  // their attempts, so it shows how far a failed attempt got.
  FFurthest = std::max(FFurthest, FLexer.GetCurrentTokenNo());
}

void TVLMExprParser::Next() {
  // As the lexer's GetNextToken: the number stops at the int32 limit.
  const int32_t tokenNo = FLexer.GetCurrentTokenNo();
  // At the int32 limit the number stays put instead of overflowing.
  MoveTo(tokenNo < std::numeric_limits<int32_t>::max() ? tokenNo + 1 : tokenNo);
}

const TToken* TVLMExprParser::PeekNext() const {
  // Looks one token ahead without moving; the int64 sum keeps the +1 from overflowing, and any
  // number outside the token array, including one past the last token, gives nullptr.
  const int64_t tokenNo = int64_t{FLexer.GetCurrentTokenNo()} + 1;
  if (tokenNo < 0 || tokenNo >= FLexer.GetTokenCount()) return nullptr;
  return &FLexer.Tokens()[static_cast<size_t>(tokenNo)];
}

// The saved state is just the token number: RestoreState brings back neither FFurthest nor the
// memo, so rules that care about FFurthest save it themselves.
int32_t TVLMExprParser::SaveState() const {
  return FLexer.GetCurrentTokenNo();
}

void TVLMExprParser::RestoreState(int32_t state) {
  MoveTo(state);
}

bool TVLMExprParser::IsSymbol(std::string_view text) const {
  // The lexer gives operators as unquoted string tokens, so a symbol is recognised by kind and
  // exact text; a quoted '+' never matches.
  return FHaveToken && FToken.TokenType == tktString && FToken.Text == text;
}

// The current token read as a name in a column reference.
bool TVLMExprParser::IsNameToken() const {
  return FHaveToken && VLMIsColumnNameToken(FToken);
}

// ---- Errors ---------------------------------------------------------------------------------

void TVLMExprParser::RaiseAt(int32_t code, const char* format, const std::string* expected,
                             const TToken& token, bool atEnd) const {
  // At the end of the command every error becomes the unexpected-end message at the token's
  // position, whatever format was passed, which is why callers may pass a null format when atEnd
  // is true.
  if (atEnd) throw EVLMException(code, ErrorGUnexpectedEndOfCommand, token.Line, token.Column);
  // With expected text, the format takes both the expected and the found text; without it, only
  // the found text.
  if (expected != nullptr)
    throw EVLMException(code, format, *expected, token.Text, token.Line, token.Column);
  throw EVLMException(code, format, token.Text, token.Line, token.Column);
}

void TVLMExprParser::RaiseTokenExpected(int32_t code, const std::string& expected) const {
  RaiseAt(code, ErrorGOtherTokenExpected, &expected, FToken, AtEnd());
}

void TVLMExprParser::RaiseWithFound(int32_t code, const char* format) const {
  RaiseAt(code, format, nullptr, FToken, AtEnd());
}

void TVLMExprParser::RaiseArgumentExpected(int32_t code, const std::string& function) const {
  // The same end-of-command rule as RaiseAt; otherwise the message names the function rather than
  // the token found.
  if (AtEnd()) RaiseAt(code, nullptr, nullptr, FToken, true);
  throw EVLMException(code, ErrorGArgumentExpected, function, FToken.Line, FToken.Column);
}

// Reports "boolean expression expected" at a chosen token number instead of the current token, so
// ParseBooleanTest can point at the furthest token an attempt reached.
void TVLMExprParser::RaiseBooleanExpectedAt(int32_t code, int32_t tokenNo) const {
  TToken token;
  // No tokens at all: the end-of-command error at FToken's default position.
  if (FLexer.GetTokenCount() == 0) RaiseAt(code, nullptr, nullptr, FToken, true);
  // A number at or past the token count means the attempt ran off the end, reported as an
  // unexpected end at the last token.
  if (tokenNo >= FLexer.GetTokenCount()) {
    token = FLexer.Tokens().back();
    RaiseAt(code, nullptr, nullptr, token, true);
  }
  token = FLexer.Tokens()[static_cast<size_t>(tokenNo)];
  RaiseAt(code, ErrorGBooleanExpressionExpected, nullptr, token, false);
}

// Both helpers raise with the given code when the parenthesis is missing and consume it when
// present.
void TVLMExprParser::ExpectLeft(int32_t code) {
  if (!IsKind(tktLeftParenthesis)) RaiseTokenExpected(code, "(");
  Next();
}

void TVLMExprParser::ExpectRight(int32_t code) {
  if (!IsKind(tktRightParenthesis)) RaiseTokenExpected(code, ")");
  Next();
}

// ---- Memo of failed attempts ------------------------------------------------------------------

// An entry holds the number of the entry call that recorded it, so that starting a new call
// forgets every entry without touching them.
bool TVLMExprParser::MemoFailed(TMemoRule rule, int32_t tokenNo) const {
  // Each token number owns mrRuleCount slots, one per memoised rule: rule r at token t is slot t *
  // mrRuleCount + r.
  const size_t index = static_cast<size_t>(tokenNo) * mrRuleCount + rule;
  // A negative token number is never memoised, and a slot beyond the vector has nothing recorded
  // yet.
  return tokenNo >= 0 && index < FMemo.size() && FMemo[index] == FGeneration;
}

void TVLMExprParser::MemoFail(TMemoRule rule, int32_t tokenNo) {
  if (tokenNo < 0) return;
  const size_t index = static_cast<size_t>(tokenNo) * mrRuleCount + rule;
  // The vector grows lazily to cover every token plus the position one past the last, where rules
  // fail at the end of text; new slots are zero, which matches no generation in use.
  if (index >= FMemo.size()) {
    const size_t wanted = static_cast<size_t>(FLexer.GetTokenCount() + 1) * mrRuleCount;
    FMemo.resize(std::max(index + 1, wanted), 0);
  }
  // Stamping with the current generation marks the failure for this entry call only.
  FMemo[index] = FGeneration;
}

void TVLMExprParser::ResetMemo() {
  // A new generation invalidates every old stamp at once; if the counter wraps to 0, the value
  // fresh slots hold, the vector is zeroed and counting restarts at 1 so no stale stamp can match.
  if (++FGeneration == 0) {
    std::fill(FMemo.begin(), FMemo.end(), 0);
    FGeneration = 1;
  }
}

// ---- Entry points ---------------------------------------------------------------------------

TNode TVLMExprParser::ParseSearchConditionHere() {
  // The lexer may have moved since construction, so FToken is resynchronised first.
  LoadCurrent();
  // An empty command raises unexpected end with the condition entry's own code.
  if (AtEnd()) throw EVLMException(30118, ErrorGUnexpectedEndOfCommand, FToken.Line, FToken.Column);
  // "key = :value", "a.k = b.k": the comparison the rules below would build, built from the
  // tokens at once instead of through a dozen rules and their failed alternatives. The nodes
  // are made in the rules' order (left column, right operand, comparison), so that a column
  // unknown to the cursor or a number out of range raises as it would there.
  const auto& tokens = FLexer.Tokens();
  TPlainComparison plain;
  // Works from the lexer's token array at the current position, before anything has moved the
  // parser.
  if (FindPlainComparison(tokens, static_cast<size_t>(SaveState()), plain)) {
    // Builds a field node for the cursor; a qualified column takes its qualifier from two tokens
    // before the name.
    const auto column = [&](size_t name, bool qualified) {
      return Make<TVLMExprNodeField>(Cursor, qualified ? tokens[name - 2].Text : std::string(),
                                     tokens[name].Text);
    };
    TNode left = column(plain.LeftName, plain.LeftQualified);
    TNode right;
    if (plain.RightIsColumn) {
      // End - 1 is the right column's name token whether or not it is qualified, since End is one
      // past the name.
      right = column(plain.End - 1, plain.RightQualified);
    } else {
      // The number goes through ParseUnsignedLiteral, which reads FToken, so the parser is first
      // moved onto that token; an out-of-range literal then raises exactly as in the general
      // rules.
      MoveTo(static_cast<int32_t>(plain.Right));
      right = ParseUnsignedLiteral();
    }
    // Leaves the parser just past the comparison, where CheckEndOfText or the caller continues.
    MoveTo(static_cast<int32_t>(plain.End));
    bool partial = false;
    if (PartialCompare) {
      // Both strips run into separate constants, so neither is skipped by short-circuit evaluation
      // and both operands lose a trailing star.
      const bool leftShortened = StripPartialStar(*left);
      const bool rightShortened = StripPartialStar(*right);
      partial = leftShortened || rightShortened;
    }
    return Make<TVLMExprNodeComparison>(plain.Op, std::move(left), std::move(right),
                                        KeepNullResults, CaseInsensitive, partial);
  }
  // Only the general path uses the memo, so only it starts a new generation.
  ResetMemo();
  TNode root = ParseSearchCondition();
  // A null root means no condition started here; the error points at the current token.
  if (root == nullptr) RaiseBooleanExpectedAt(30066, SaveState());
  return root;
}

TNode TVLMExprParser::ParseValueExpressionHere() {
  LoadCurrent();
  // The value entry has its own end-of-command code; a null result is left for the caller to
  // report, as VLMParseValueText does.
  if (AtEnd()) throw EVLMException(30136, ErrorGUnexpectedEndOfCommand, FToken.Line, FToken.Column);
  ResetMemo();
  return ParseValueExpression();
}

void TVLMExprParser::CheckEndOfText() {
  // Anything left in this command is rejected first.
  if (!AtEnd()) RaiseWithFound(kCodeTrailingTokens, ErrorGUnexpectedToken);
  // A further command in the same text is rejected too; LoadCurrent moves FToken onto its first
  // token so the error names that token.
  if (FLexer.GetNextCommand()) {
    LoadCurrent();
    RaiseWithFound(kCodeTrailingTokens, ErrorGUnexpectedToken);
  }
}

// ---- Search conditions ------------------------------------------------------------------------

TNode TVLMExprParser::ParseSearchCondition() {
  // Each parenthesised condition re-enters here through ParseBooleanPrimary, so nesting such as
  // "((a = 1))" costs a depth level per parenthesis.
  TDepthGuard depth(*this);
  TNode left = ParseBooleanTerm();
  if (left == nullptr) return nullptr;
  while (IsWord(rwOR)) {
    Next();
    // Once OR has been read the input is committed: a missing term raises instead of returning
    // nullptr.
    if (AtEnd()) RaiseWithFound(30070, ErrorGBooleanExpressionExpected);
    TNode right = ParseBooleanTerm();
    if (right == nullptr) RaiseWithFound(30070, ErrorGBooleanExpressionExpected);
    // Left-associative: "a OR b OR c" builds OR(OR(a, b), c).
    left = Make<TVLMExprNodeBoolean>(doOR, std::move(left), std::move(right), true, false);
  }
  return left;
}

TNode TVLMExprParser::ParseBooleanTerm() {
  TNode first = ParseBooleanFactor();
  if (first == nullptr) return nullptr;
  // A lone factor is returned unwrapped; a chain such as "a AND b AND c" becomes one doAND node
  // with three children, and since terms are joined by ParseSearchCondition, AND binds tighter
  // than OR.
  if (!IsWord(rwAND)) return first;
  auto node = std::make_unique<TVLMExprNodeBoolean>(doAND, true, false);
  node->AddNode(std::move(first));
  while (IsWord(rwAND)) {
    Next();
    if (AtEnd()) RaiseWithFound(30069, ErrorGBooleanExpressionExpected);
    TNode next = ParseBooleanFactor();
    if (next == nullptr) RaiseWithFound(30069, ErrorGBooleanExpressionExpected);
    node->AddNode(std::move(next));
  }
  return node;
}

TNode TVLMExprParser::ParseBooleanFactor() {
  TDepthGuard depth(*this);
  const int32_t start = SaveState();
  // EXISTS is tried first with its own optional NOT, so "NOT EXISTS (SELECT ...)" becomes one
  // sub-query node carrying the flag rather than NOT around it.
  if (TNode exists = ParseExistsPredicate()) return exists;
  // Rewinds any NOT the EXISTS attempt read without finding a sub-query.
  RestoreState(start);
  bool negated = false;
  if (IsWord(rwNOT)) {
    negated = true;
    Next();
    // A NOT at the very end of the command raises at once.
    if (AtEnd()) RaiseWithFound(30068, ErrorGBooleanExpressionExpected);
  }
  TNode test = ParseBooleanTest();
  if (test == nullptr) RaiseWithFound(30068, ErrorGBooleanExpressionExpected);
  return negated ? Logic(doNOT, std::move(test)) : std::move(test);
}

TNode TVLMExprParser::ParseBooleanTest() {
  // ISNULL at the start of a test is the function form, parsed directly rather than through the
  // predicates.
  if (IsWord(rwISNULL)) return ParseIsNullExpression();
  const int32_t outerFurthest = FFurthest;
  // FFurthest is narrowed to this test's start so an error reports how far this test got, not an
  // earlier one; the outer value is merged back on success.
  FFurthest = SaveState();
  TNode primary = ParseBooleanPrimary();
  // Example: for "a = )" the comparison reads a and "=", reaching ")" before it fails, so the
  // error names ")" rather than "a".
  if (primary == nullptr) RaiseBooleanExpectedAt(30066, FFurthest);
  FFurthest = std::max(FFurthest, outerFurthest);
  if (!IsWord(rwIS)) return primary;
  Next();
  bool negated = false;
  if (IsWord(rwNOT)) {
    negated = true;
    Next();
  }
  // "x IS TRUE" is x itself and "x IS NOT TRUE" is NOT x.
  if (IsWord(rwTRUE)) {
    Next();
    return negated ? Logic(doNOT, std::move(primary)) : std::move(primary);
  }
  // FALSE swaps the cases: "x IS FALSE" is NOT x and "x IS NOT FALSE" is x.
  if (IsWord(rwFALSE)) {
    Next();
    return negated ? std::move(primary) : Logic(doNOT, std::move(primary));
  }
  // UNKNOWN tests the value for null: IS UNKNOWN is IS NULL and IS NOT UNKNOWN is IS NOT NULL.
  if (IsWord(rwUNKNOWN)) {
    Next();
    return Logic(negated ? doISNOTNULL : doISNULL, std::move(primary));
  }
  // Anything else after IS raises; the rule does not return here.
  RaiseTokenExpected(30067, "TRUE, FALSE or UNKNOWN");
}

TNode TVLMExprParser::ParseBooleanPrimary() {
  // An opening parenthesis here commits to a nested search condition: once it is read, a missing
  // condition or ")" raises rather than backing off.
  if (IsKind(tktLeftParenthesis)) {
    Next();
    TNode inner = ParseSearchCondition();
    if (inner == nullptr) RaiseBooleanExpectedAt(30066, SaveState());
    if (!IsKind(tktRightParenthesis)) RaiseTokenExpected(kCodeConditionRightParenthesis, ")");
    Next();
    return inner;
  }
  return ParsePredicate();
}

// ---- Predicates -------------------------------------------------------------------------------

TNode TVLMExprParser::ParsePredicate() {
  using TRule = TNode (TVLMExprParser::*)();
  // Predicates are tried in this order from the same start, each after a rewind, and the first
  // non-null wins; LIKE, IS NULL, BETWEEN and IN each begin by reparsing the same row value.
  static constexpr TRule kPredicates[] = {
      &TVLMExprParser::ParseTrueFalseConst,   &TVLMExprParser::ParseComparisonPredicate,
      &TVLMExprParser::ParseLikePredicate,    &TVLMExprParser::ParseNullPredicate,
      &TVLMExprParser::ParseBetweenPredicate, &TVLMExprParser::ParseInPredicate,
      &TVLMExprParser::ParseExistsPredicate};
  const int32_t start = SaveState();
  for (TRule rule : kPredicates) {
    RestoreState(start);
    if (TNode node = (this->*rule)()) return node;
  }
  // A failed search leaves the position where it started.
  RestoreState(start);
  return nullptr;
}

TNode TVLMExprParser::ParseTrueFalseConst() {
  if (IsWord(rwTRUE) || IsWord(rwFALSE)) {
    const bool value = IsWord(rwTRUE);
    Next();
    return BoolConst(value);
  }
  // A logical parameter is a whole predicate, as in a condition written ":flag".
  if (FHaveToken && IsLogicalParameter(FToken)) {
    TNode node = ConstOf(*FToken.ParamValue);
    Next();
    return node;
  }
  return nullptr;
}

TVLMDataOperator TVLMExprParser::ParseCompOp() {
  // The operator token is consumed only on a match; doUNDEFINED leaves it in place.
  for (const auto& op : kComparisonOps) {
    if (IsSymbol(op.Text)) {
      Next();
      return op.Op;
    }
  }
  return doUNDEFINED;
}

// With PartialCompare, a trailing "*" on a non-null string constant marks a prefix match: 'ab*'
// becomes 'ab' and the caller gets true; non-constants, nulls, blobs and other types are left as
// they are.
bool TVLMExprParser::StripPartialStar(TVLMExprNode& operand) const {
  auto* constant = AsConstNode(&operand);
  if (constant == nullptr) return false;
  TVLMVariant& value = constant->Value();
  if (value.GetIsNull() || !value.IsStringDataType() || value.IsBlobDataType()) return false;
  if (value.IsWideStringDataType()) {
    std::u16string text = value.GetDataAsWideString();
    if (text.empty() || text.back() != u'*') return false;
    text.pop_back();
    // A non-null text even when it is now empty: a prefix of nothing matches every text.
    std::vector<char16_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    // The size is in bytes and includes the terminating zero: "ab" is three char16_t units, so 6
    // bytes.
    value.SetData(bytes.data(), static_cast<int32_t>(bytes.size() * 2), value.DataType, true);
    return true;
  }
  std::string text = value.GetDataAsString();
  if (text.empty() || text.back() != '*') return false;
  text.pop_back();
  // Narrow text: 'ab*' becomes "ab", stored as 3 bytes with its terminator.
  value.SetData(text.c_str(), static_cast<int32_t>(text.size() + 1), value.DataType, true);
  return true;
}

TNode TVLMExprParser::ParseComparisonPredicate() {
  // Both sides are row values, so NULL may stand on either side; any failure returns nullptr so
  // ParsePredicate can try the next form.
  TNode left = ParseRowValueConstructor();
  if (left == nullptr) return nullptr;
  const TVLMDataOperator op = ParseCompOp();
  if (op == doUNDEFINED) return nullptr;
  TNode right = ParseRowValueConstructor();
  if (right == nullptr) return nullptr;
  bool partial = false;
  if (PartialCompare) {
    const bool leftShortened = StripPartialStar(*left);
    const bool rightShortened = StripPartialStar(*right);
    partial = leftShortened || rightShortened;
  }
  return Make<TVLMExprNodeComparison>(op, std::move(left), std::move(right), KeepNullResults,
                                      CaseInsensitive, partial);
}

// NOT is read only after the value, as in "a NOT LIKE b"; the node takes CaseInsensitive and
// PartialCompare where most other boolean nodes get true, false.
TNode TVLMExprParser::ParseLikePredicate() {
  TNode value = ParseRowValueConstructor();
  if (value == nullptr) return nullptr;
  bool negated = false;
  if (IsWord(rwNOT)) {
    negated = true;
    Next();
  }
  if (!IsWord(rwLIKE)) return nullptr;
  Next();
  TNode pattern = ParseRowValueConstructor();
  if (pattern == nullptr) return nullptr;
  return Make<TVLMExprNodeBoolean>(negated ? doNOTLIKE : doLIKE, std::move(value),
                                   std::move(pattern), CaseInsensitive, PartialCompare);
}

TNode TVLMExprParser::ParseNullPredicate() {
  TNode value = ParseRowValueConstructor();
  // Fails unless IS follows and then [NOT] NULL; other words after IS are left to ParseBooleanTest
  // once some other predicate has matched.
  if (value == nullptr || !IsWord(rwIS)) return nullptr;
  Next();
  bool negated = false;
  if (IsWord(rwNOT)) {
    negated = true;
    Next();
  }
  if (!IsWord(rwNULL)) return nullptr;
  Next();
  return Logic(negated ? doISNOTNULL : doISNULL, std::move(value));
}

// The AND between the bounds belongs to BETWEEN: in "x BETWEEN 1 AND 5 AND y = 2" the bounds are 1
// and 5, and the second AND is left for ParseBooleanTerm.
TNode TVLMExprParser::ParseBetweenPredicate() {
  TNode value = ParseRowValueConstructor();
  if (value == nullptr) return nullptr;
  bool negated = false;
  if (IsWord(rwNOT)) {
    negated = true;
    Next();
  }
  if (!IsWord(rwBETWEEN)) return nullptr;
  Next();
  TNode low = ParseRowValueConstructor();
  if (low == nullptr || !IsWord(rwAND)) return nullptr;
  Next();
  TNode high = ParseRowValueConstructor();
  if (high == nullptr) return nullptr;
  // Three children in the order value, low bound, high bound.
  return Make<TVLMExprNodeBoolean>(negated ? doNOTBETWEEN : doBETWEEN, std::move(value),
                                   std::move(low), std::move(high), true, false);
}

TNode TVLMExprParser::ParseInPredicate() {
  TNode value = ParseRowValueConstructor();
  if (value == nullptr) return nullptr;
  bool negated = false;
  if (IsWord(rwNOT)) {
    negated = true;
    Next();
  }
  if (!IsWord(rwIN)) return nullptr;
  Next();
  if (!IsKind(tktLeftParenthesis)) return nullptr;
  const int32_t open = SaveState();
  // The value is passed by pointer so a sub-query node can own it as its operand; ParseSubQuery
  // moves it only after the sub-query text has been scanned.
  if (TNode subQuery = ParseSubQuery(false, true, negated, &value)) return subQuery;
  RestoreState(open);
  if (value == nullptr) return nullptr;  // taken by a sub-query node that failed: cannot happen
  // Steps past "(" for the literal list.
  Next();
  auto node = std::make_unique<TVLMExprNodeBoolean>(negated ? doNOTIN : doIN, true, false);
  node->AddNode(std::move(value));
  for (;;) {
    // Each element is a value expression; an empty list "()" fails here, and "x IN (1, 2)" gives
    // an IN node with children x, 1 and 2.
    TNode element = ParseValueExpression();
    if (element == nullptr) return nullptr;
    node->AddNode(std::move(element));
    if (IsKind(tktRightParenthesis)) {
      Next();
      return node;
    }
    // After an element, anything but "," or ")" raises, since the list is committed by then.
    if (!IsKind(tktComma))
      RaiseWithFound(kCodeInListSeparator, ErrorGRightParenthesisOrCommaExpected);
    Next();
  }
}

TNode TVLMExprParser::ParseExistsPredicate() {
  // Both the position and FFurthest are saved, and both are restored on any failure.
  const int32_t start = SaveState();
  const int32_t furthest = FFurthest;
  bool negated = false;
  if (IsWord(rwNOT)) {
    negated = true;
    Next();
  }
  if (IsWord(rwEXISTS)) {
    Next();
    if (TNode node = ParseSubQuery(true, false, negated, nullptr)) return node;
  }
  RestoreState(start);
  FFurthest = furthest;  // looking for EXISTS is no progress
  return nullptr;
}

// NULL becomes a null constant typed bftSignedInt32.
TNode TVLMExprParser::ParseNullConst() {
  if (!IsWord(rwNULL)) return nullptr;
  Next();
  return NullConst(bftSignedInt32);
}

TNode TVLMExprParser::ParseRowValueConstructor() {
  // NULL is taken at once instead of after every alternative of ParseValueExpression fails.
  if (IsWord(rwNULL)) return ParseNullConst();
  return ParseValueExpression();
}

// ---- Value expressions ------------------------------------------------------------------------

TNode TVLMExprParser::ParseValueExpression() {
  // Alternatives are tried in order and the first match wins; a lone column or parameter is taken
  // by the numeric rule, because ParseNumericPrimary accepts any primary that is not a non-numeric
  // constant.
  if (AtEnd()) return nullptr;
  const int32_t start = SaveState();
  // A value already known to fail at this token returns at once, before a depth level is counted.
  if (MemoFailed(mrValue, start)) return nullptr;
  TDepthGuard depth(*this);
  using TRule = TNode (TVLMExprParser::*)();
  static constexpr TRule kAlternatives[] = {
      &TVLMExprParser::ParseNumericValueExpression, &TVLMExprParser::ParseStringValueExpression,
      &TVLMExprParser::ParseBLOBValueFunction,      &TVLMExprParser::ParseDatetimeValueExpression,
      &TVLMExprParser::ParseTrueFalseConst,         &TVLMExprParser::ParseNullConst};
  for (TRule rule : kAlternatives) {
    RestoreState(start);
    if (TNode node = (this->*rule)()) return node;
  }
  RestoreState(start);
  MemoFail(mrValue, start);
  return nullptr;
}

// Terms joined by "+" or "-" go into one n-ary doADD node whose children carry their own signs: "a
// - b + c" becomes ADD(a, SUB(b), c).
TNode TVLMExprParser::ParseNumericValueExpression() {
  const int32_t start = SaveState();
  if (MemoFailed(mrNumeric, start)) return nullptr;
  TDepthGuard depth(*this);
  TNode first = ParseTerm();
  TNode result;
  if (first != nullptr) {
    std::vector<TNode> terms;
    terms.push_back(std::move(first));
    bool failed = false;
    // The "+" or "-" stays for the next term's first factor to read as its sign.
    while (IsSymbol("+") || IsSymbol("-")) {
      TNode term = ParseTerm();
      if (term == nullptr) {
        failed = true;
        break;
      }
      terms.push_back(std::move(term));
    }
    // A "||" after the terms means a concatenation: the numeric rule fails and the string rule
    // reparses from the start; so does a term missing after a sign.
    if (!failed && !IsSymbol("||")) {
      if (terms.size() == 1) {
        result = std::move(terms.front());
      } else {
        auto sum = std::make_unique<TVLMExprNodeArithmetic>(doADD, true, false);
        for (TNode& term : terms) sum->AddNode(std::move(term));
        result = std::move(sum);
      }
    }
  }
  // Only failures are memoised; a success is rebuilt if it is asked for again.
  if (result == nullptr) MemoFail(mrNumeric, start);
  return result;
}

TNode TVLMExprParser::ParseTerm() {
  // "*" and "/" fold left into binary nodes: "a * b / c" becomes DIV(MUL(a, b), c); a factor
  // missing after the operator fails the whole term.
  TNode left = ParseFactor();
  if (left == nullptr) return nullptr;
  while (IsSymbol("*") || IsSymbol("/")) {
    const TVLMDataOperator op = IsSymbol("*") ? doMUL : doDIV;
    Next();
    TNode right = ParseFactor();
    if (right == nullptr) return nullptr;
    left = Make<TVLMExprNodeArithmetic>(op, std::move(left), std::move(right), true, false);
  }
  return left;
}

TSign TVLMExprParser::ParseSign() {
  if (IsSymbol("+")) {
    Next();
    return sgnPlus;
  }
  if (IsSymbol("-")) {
    Next();
    return sgnMinus;
  }
  return sgnUndefined;
}

TNode TVLMExprParser::ParseFactor() {
  const TSign sign = ParseSign();
  // A second sign right after the first, as in "- -5", fails the factor.
  if (sign != sgnUndefined && (IsSymbol("+") || IsSymbol("-"))) return nullptr;
  TNode primary = ParseNumericPrimary();
  if (primary == nullptr) return nullptr;
  // Unary minus is a one-child doSUB node; a plus sign leaves the primary as it is.
  if (sign == sgnMinus) return Make<TVLMExprNodeArithmetic>(doSUB, std::move(primary), true, false);
  return primary;
}

TNode TVLMExprParser::ParseNumericPrimary() {
  const int32_t start = SaveState();
  if (TNode primary = ParseValueExpressionPrimary()) {
    // A string or other non-numeric constant is rejected so the string rules can take it; columns,
    // sub-queries and other non-constant primaries pass whatever their type.
    auto* constant = AsConstNode(primary.get());
    if (constant == nullptr || constant->Value().IsNumericDataType()) return primary;
  }
  RestoreState(start);
  return ParseNumericValueFunction();
}

TNode TVLMExprParser::ParseValueExpressionPrimary() {
  // Tries, in order, a literal, a column, a sub-query, an aggregate, a parenthesised value and
  // CAST, rewinding before each one.
  if (AtEnd()) return nullptr;
  const int32_t start = SaveState();
  if (TNode literal = ParseUnsignedLiteral()) return literal;
  RestoreState(start);
  // ParseColumnReference rejects a name followed by "(" and a bare keyword, so function calls such
  // as COUNT(...) fall through to the later alternatives.
  if (TNode column = ParseColumnReference()) return column;
  RestoreState(start);
  if (TNode subQuery = ParseSubQuery(false, false, false, nullptr)) return subQuery;
  RestoreState(start);
  if (TNode setFunction = ParseSetFunctionSpecification()) return setFunction;
  RestoreState(start);
  if (IsKind(tktLeftParenthesis)) {
    Next();
    TNode inner = ParseValueExpression();
    if (inner != nullptr) {
      // Once a value has been read inside the parenthesis, a missing ")" raises.
      if (!IsKind(tktRightParenthesis)) RaiseTokenExpected(30071, ")");
      Next();
      return inner;
    }
  }
  // A "(" that did not lead to a value is rewound, so CAST is tried from the start.
  RestoreState(start);
  return ParseCastSpecification();
}

TNode TVLMExprParser::ParseUnsignedLiteral() {
  if (AtEnd()) return nullptr;
  switch (FToken.TokenType) {
    case tktInt:
    case tktFloat: {
      auto node = std::make_unique<TVLMExprNodeConst>();
      // An int token becomes an int64 constant and a float token a double, each parsed from the
      // token's text.
      node->Value().Clear(FToken.TokenType == tktInt ? bftSignedInt64 : bftDouble);
      try {
        node->Value().SetDataAsString(FToken.Text);
      } catch (const EVLMException&) {
        // A number the value type cannot hold (beyond int64, beyond double): the token's error.
        RaiseWithFound(kCodeNumberOutOfRange, ErrorGUnexpectedToken);
      }
      Next();
      return node;
    }
    case tktParameter: {
      const TVLMVariant& value = *FToken.ParamValue;
      // A null parameter gives a null constant of the parameter's own type.
      if (value.GetIsNull()) {
        TNode node = NullConst(value.DataType);
        Next();
        return node;
      }
      const bool bytes = value.DataType == bftBytes;
      if (value.IsNumericDataType() || bytes || value.IsStringDataType() ||
          value.IsBlobDataType()) {
        TNode node = ConstOf(value);
        Next();
        return node;
      }
      // Other parameter types, logical and date-time, are not literals here; ParseTrueFalseConst
      // and ParseDatetimeValueExpression read them.
      return nullptr;
    }
    case tktQuotedString: {
      auto node = std::make_unique<TVLMExprNodeConst>();
      // A quoted string becomes a varchar constant holding the token's text.
      node->Value().Clear(bftVarchar);
      node->Value().SetDataAsString(FToken.Text);
      Next();
      return node;
    }
    default:
      return nullptr;
  }
}

TNode TVLMExprParser::ParseColumnReference() {
  // A keyword is allowed at first only as a possible qualifier before a dot; without a dot it
  // fails.
  if (!IsNameToken() && !IsKind(tktReservedWord)) return nullptr;
  const TToken* look = PeekNext();
  const bool qualified = look != nullptr && look->TokenType == tktDot;
  std::string qualifier;
  if (qualified) {
    qualifier = FToken.Text;
    Next();  // the dot
    Next();
    if (!IsNameToken() && !IsKind(tktReservedWord)) return nullptr;
  }
  // Decided before moving on, so that a keyword is not read past.
  if (IsKind(tktReservedWord)) return nullptr;
  const std::string name = FToken.Text;
  look = PeekNext();
  // A name followed by "(" is a function call, so "foo(x)" is no column and the parser stays on
  // it.
  if (look != nullptr && look->TokenType == tktLeftParenthesis) return nullptr;
  Next();
  return Make<TVLMExprNodeField>(Cursor, qualifier, name);
}

TNode TVLMExprParser::ParseSubQuery(bool existsForm, bool inForm, bool notFlag, TNode* inOperand) {
  // Only "(" directly followed by SELECT starts a sub-query.
  if (!IsKind(tktLeftParenthesis)) return nullptr;
  const TToken* look = PeekNext();
  if (look == nullptr || !IsReservedWord(*look, rwSELECT)) return nullptr;
  Next();  // on SELECT
  // The sub-query is not parsed here: the tokens up to the matching ")" are written back as text,
  // so "(SELECT a FROM t WHERE t.b = 1)" gives the text "SELECT a FROM t WHERE t.b = 1".
  std::string text = FToken.Text;
  TToken previous = FToken;
  int32_t depth = 1;
  for (;;) {
    Next();
    // Running off the end before the matching ")" returns nullptr and the caller rewinds.
    if (AtEnd()) return nullptr;
    // Nested parentheses are counted, so only the ")" that brings the count back to 0 ends the
    // scan.
    if (IsKind(tktLeftParenthesis)) ++depth;
    if (IsKind(tktRightParenthesis) && --depth == 0) break;
    // One blank between tokens, except around a dot where the lexer reads the same tokens
    // without it: "t.a", but "1 .x" and "t. 5" (a number would swallow the dot).
    const bool glue = (FToken.TokenType == tktDot && !IsNumberToken(previous)) ||
                      (previous.TokenType == tktDot && IsNameLike(FToken));
    if (!glue) text += ' ';
    text += TokenText(FToken);
    previous = FToken;
  }
  Next();  // past the matching ")"
  // The IN operand is taken only now, after a successful scan, so a failed scan leaves the
  // caller's value in place.
  TNode operand = inOperand != nullptr ? std::move(*inOperand) : nullptr;
  std::unique_ptr<TVLMExprNodeSubQuery> node;
  // One of three node kinds by the form flags; each gets the same text, parameters, database and
  // session settings.
  if (existsForm)
    node = std::make_unique<TVLMExprNodeSubQueryExists>(text, Params, InMemory, DatabaseName,
                                                        SessionName, notFlag, std::move(operand));
  else if (inForm)
    node = std::make_unique<TVLMExprNodeSubQueryIN>(text, Params, InMemory, DatabaseName,
                                                    SessionName, notFlag, std::move(operand));
  else
    node = std::make_unique<TVLMExprNodeSubQuery>(text, Params, InMemory, DatabaseName, SessionName,
                                                  notFlag, std::move(operand));
  // A filter's or a Locate's sub-query runs in the database of the cursor it is parsed for.
  node->SetFilterCursor(Cursor);
  return node;
}

TNode TVLMExprParser::ParseSetFunctionSpecification() {
  // COUNT(*) is tried first and rewound when "(" and "*" do not follow, so COUNT(x) goes through
  // the general aggregate path.
  if (IsWord(rwCOUNT)) {
    const int32_t start = SaveState();
    Next();
    if (IsKind(tktLeftParenthesis)) {
      Next();
      if (IsSymbol("*")) {
        Next();
        ExpectRight(30073);
        return Make<TVLMExprNodeAggregated>(doCOUNTALL, nullptr, false);
      }
    }
    RestoreState(start);
  }
  // COUNT, AVG, MAX, MIN and SUM share one path; the name for error messages comes from the
  // operator.
  TVLMDataOperator op = doUNDEFINED;
  if (IsWord(rwCOUNT))
    op = doCOUNT;
  else if (IsWord(rwAVG))
    op = doAVG;
  else if (IsWord(rwMAX))
    op = doMAX;
  else if (IsWord(rwMIN))
    op = doMIN;
  else if (IsWord(rwSUM))
    op = doSUM;
  if (op == doUNDEFINED) return nullptr;
  const std::string name = GetOperatorName(op);
  Next();
  bool distinct = false;
  // DISTINCT is accepted before or after the parenthesis: both "COUNT DISTINCT (a)" and
  // "COUNT(DISTINCT a)" set it.
  if (IsWord(rwDISTINCT)) {
    distinct = true;
    Next();
  }
  ExpectLeft(30074);
  if (IsWord(rwDISTINCT)) {
    distinct = true;
    Next();
  }
  TNode argument = ParseValueExpression();
  if (argument == nullptr) RaiseArgumentExpected(30102, name);
  ExpectRight(30075);
  return Make<TVLMExprNodeAggregated>(op, std::move(argument), distinct);
}

TNode TVLMExprParser::ParseCastSpecification() {
  // Backs off with nullptr until the type name is reached; after that, a type that cannot be
  // converted raises.
  if (!IsWord(rwCAST)) return nullptr;
  Next();
  if (!IsKind(tktLeftParenthesis)) return nullptr;
  Next();
  TNode operand = IsWord(rwNULL) ? ParseNullConst() : ParseValueExpression();
  if (operand == nullptr) return nullptr;
  // Both CAST(x AS type) and CAST(x, type) are accepted.
  if (!IsWord(rwAS) && !IsKind(tktComma)) return nullptr;
  Next();
  if (AtEnd()) return nullptr;
  // The type name is taken from the token's text whatever the token's kind.
  const std::string typeName = FToken.Text;
  const TVLMAdvancedFieldType type = SQLTypeNameToAdvFieldType(typeName);
  if (!IsConvertableFieldType(type))
    throw EVLMException(30077, ErrorGNotApplicableCastType, typeName);
  Next();
  ExpectRight(30076);
  return Make<TVLMExprNodeCast>(std::move(operand), type);
}

// ---- Numeric functions --------------------------------------------------------------------------

TNode TVLMExprParser::ParseNumericValueFunction() {
  // Each function rule is chosen by its keyword and, once called, raises on malformed input
  // instead of backing off.
  if (IsWord(rwPOSITION) || IsWord(rwPOS)) return ParsePositionExpression();
  if (IsWord(rwLENGTH)) return ParseLengthExpression();
  if (IsWord(rwLAST_AUTOINC)) return ParseLastAutoIncExpression();
  if (IsWord(rwISNULL)) return ParseIsNullExpression();
  return nullptr;
}

TNode TVLMExprParser::ParsePositionExpression() {
  TDepthGuard depth(*this);
  Next();
  ExpectLeft(30078);
  TNode needle = ParseStringValueExpression();
  if (needle == nullptr) RaiseArgumentExpected(30079, "POS");
  // The arguments may be separated by a comma or by IN: "POS(a, b)" and "POSITION(a IN b)" both
  // give a node with needle then haystack.
  if (!IsKind(tktComma) && !IsWord(rwIN)) RaiseTokenExpected(30080, ",' or 'IN");
  Next();
  TNode haystack = ParseStringValueExpression();
  if (haystack == nullptr) RaiseArgumentExpected(30081, "POS");
  ExpectRight(30082);
  return Make<TVLMExprNodeStringFunction>(doPOS, std::move(needle), std::move(haystack), true,
                                          false);
}

TNode TVLMExprParser::ParseLengthExpression() {
  TDepthGuard depth(*this);
  Next();
  ExpectLeft(30083);
  TNode text = ParseStringValueExpression();
  if (text == nullptr) RaiseArgumentExpected(30085, "LENGTH");
  ExpectRight(30084);
  return Make<TVLMExprNodeStringFunction>(doLENGTH, std::move(text), true, false);
}

TNode TVLMExprParser::ParseLastAutoIncExpression() {
  // Skips LAST_AUTOINC; the table and column are taken as raw token text of any kind.
  Next();
  ExpectLeft(30086);
  bool memory = false;
  if (IsWord(rwMEMORY)) {
    memory = true;
    Next();
  }
  if (AtEnd()) RaiseTokenExpected(30334, ",");
  const std::string table = FToken.Text;
  Next();
  if (!IsKind(tktComma)) RaiseTokenExpected(30334, ",");
  Next();
  if (AtEnd()) RaiseTokenExpected(30089, ")");
  const std::string column = FToken.Text;
  Next();
  ExpectRight(30089);
  // Either a MEMORY word in the call or the parser's InMemory setting marks the lookup as in
  // memory.
  return Make<TVLMExprNodeSystem>(doLASTAUTOINC, table, column, InMemory || memory, SessionName,
                                  DatabaseName);
}

TNode TVLMExprParser::ParseIsNullExpression() {
  TDepthGuard depth(*this);
  Next();
  if (!IsKind(tktLeftParenthesis)) RaiseWithFound(11597, ErrorGLeftParenthesisExpected);
  Next();
  TNode first = ParseValueExpression();
  if (first == nullptr) RaiseArgumentExpected(11598, "ISNULL");
  // Stays null for the one-argument form ISNULL(a); ISNULL(a, b) fills it.
  TNode second;
  if (IsKind(tktComma)) {
    Next();
    second = ParseValueExpression();
    if (second == nullptr) RaiseArgumentExpected(11598, "ISNULL");
  }
  if (!IsKind(tktRightParenthesis)) {
    // At the end of the command the end-of-command error takes precedence over the
    // missing-parenthesis one.
    if (AtEnd()) RaiseAt(11599, nullptr, nullptr, FToken, true);
    throw EVLMException(11599, ErrorGMissingRightParenthesis, FToken.Line, FToken.Column);
  }
  Next();
  return Make<TVLMExprNodeIsNullFunction>(doISNULLFUNCTION, std::move(first), std::move(second));
}

// ---- String expressions
// ---------------------------------------------------------------------------

TNode TVLMExprParser::ParseStringValueExpression() {
  if (AtEnd()) return nullptr;
  const int32_t start = SaveState();
  if (MemoFailed(mrString, start)) return nullptr;
  TDepthGuard depth(*this);
  // Called directly by the string functions as well, so inside, for example, UPPER(a + b) the "+"
  // is read as concatenation without a numeric attempt.
  TNode first = ParseCharacterFactor();
  if (first == nullptr) {
    MemoFail(mrString, start);
    return nullptr;
  }
  // A single factor is returned as it is; factors joined by "||" or "+" go into one n-ary doCONCAT
  // node.
  if (!IsSymbol("||") && !IsSymbol("+")) return first;
  auto node = std::make_unique<TVLMExprNodeStringFunction>(doCONCAT, true, false);
  node->AddNode(std::move(first));
  while (IsSymbol("||") || IsSymbol("+")) {
    Next();
    TNode factor = ParseCharacterFactor();
    // After a concatenation operator a missing factor raises.
    if (factor == nullptr) RaiseWithFound(kCodeConcatOperand, ErrorGExpressionExpected);
    node->AddNode(std::move(factor));
  }
  return node;
}

TNode TVLMExprParser::ParseCharacterFactor() {
  const int32_t start = SaveState();
  // A primary of any type is accepted before the string functions are tried.
  if (TNode primary = ParseValueExpressionPrimary()) return primary;
  RestoreState(start);
  return ParseStringValueFunction();
}

TNode TVLMExprParser::ParseStringValueFunction() {
  if (IsWord(rwUPPER)) return ParseSimpleStringFunction(doUPPER);
  if (IsWord(rwLOWER)) return ParseSimpleStringFunction(doLOWER);
  if (IsWord(rwTRIM)) return ParseSimpleStringFunction(doTRIM);
  if (IsWord(rwLTRIM)) return ParseSimpleStringFunction(doLTRIM);
  if (IsWord(rwRTRIM)) return ParseSimpleStringFunction(doRTRIM);
  if (IsWord(rwSUBSTRING)) return ParseSubstringFunction();
  if (IsWord(rwTOSTRING)) return ParseToStringFunction();
  return nullptr;
}

TNode TVLMExprParser::ParseSimpleStringFunction(TVLMDataOperator op) {
  TDepthGuard depth(*this);
  const std::string name = GetOperatorName(op);
  Next();
  ExpectLeft(30090);
  TNode argument = ParseStringValueExpression();
  if (argument == nullptr) {
    // At the end of the command the end-of-command error takes precedence; otherwise the message
    // names the function and the token found.
    if (AtEnd()) RaiseAt(30092, nullptr, nullptr, FToken, true);
    throw EVLMException(30092, ErrorGStringArgumentExpected, name, FToken.Text, FToken.Line,
                        FToken.Column);
  }
  ExpectRight(30091);
  return Make<TVLMExprNodeStringFunction>(op, std::move(argument), true, false);
}

TNode TVLMExprParser::ParseSubstringFunction() {
  TDepthGuard depth(*this);
  Next();
  ExpectLeft(30098);
  TNode text = ParseStringValueExpression();
  if (text == nullptr) RaiseArgumentExpected(30099, "SUBSTRING");
  // Both SUBSTRING(s, 2, 3) and SUBSTRING(s FROM 2 FOR 3) are accepted; start and length are
  // numeric value expressions.
  if (!IsKind(tktComma) && !IsWord(rwFROM)) RaiseTokenExpected(30100, ",' or 'from");
  Next();
  TNode start = ParseNumericValueExpression();
  if (start == nullptr) RaiseArgumentExpected(30101, "SUBSTRING");
  TNode length;
  if (IsKind(tktComma) || IsWord(rwFOR)) {
    Next();
    length = ParseNumericValueExpression();
    if (length == nullptr) RaiseArgumentExpected(30101, "SUBSTRING");
  } else if (!IsKind(tktRightParenthesis)) {
    RaiseTokenExpected(30103, ")' or ',' or 'FOR");
  }
  ExpectRight(30104);
  // The node has three children with a length and two without.
  if (length != nullptr)
    return Make<TVLMExprNodeStringFunction>(doSUBSTRING, std::move(text), std::move(start),
                                            std::move(length), true, false);
  return Make<TVLMExprNodeStringFunction>(doSUBSTRING, std::move(text), std::move(start), true,
                                          false);
}

TNode TVLMExprParser::ParseToStringFunction() {
  TDepthGuard depth(*this);
  Next();
  ExpectLeft(30093);
  TNode value = ParseValueExpression();
  if (value == nullptr) RaiseArgumentExpected(30094, "TOSTRING");
  if (!IsKind(tktComma) && !IsWord(rwFROM)) RaiseTokenExpected(30095, ",");
  Next();
  // The format mask must be a quoted string literal; it is kept as text in a date-function node.
  if (!IsKind(tktQuotedString)) RaiseWithFound(30096, ErrorGConstDateFormatExpected);
  const std::string mask = FToken.Text;
  Next();
  ExpectRight(30097);
  return Make<TVLMExprNodeDateFunction>(doTOSTRING, std::move(value), mask);
}

TNode TVLMExprParser::ParseBLOBValueFunction() {
  if (!IsWord(rwTOBLOB)) return nullptr;
  Next();
  ExpectLeft(11345);
  if (!IsKind(tktQuotedString)) RaiseWithFound(11346, ErrorLConstBLOBValueExpected);
  const std::string text = FToken.Text;
  Next();
  // Without a format word the text is read as MIME64; HEX must be named.
  TVLMBLOBValueFormat format = bvfMIME64;
  if (IsKind(tktComma)) {
    Next();
    if (IsWord(rwHEX))
      format = bvfHEX;
    else if (!IsWord(rwMIME64))
      RaiseWithFound(11347, ErrorLBLOBValueFormatExpected);
    Next();
  }
  ExpectRight(11348);
  return Make<TVLMExprNodeBLOBFunction>(doTOBLOB, text, format);
}

// ---- Date and time ------------------------------------------------------------------------------

TNode TVLMExprParser::ParseDatetimeValueExpression() {
  // SYSDATE, NOW and CURRENT_TIMESTAMP all build the same doSYSDATE node with no argument.
  if (IsWord(rwSYSDATE) || IsWord(rwNOW) || IsWord(rwCURRENT_TIMESTAMP)) {
    Next();
    return Make<TVLMExprNodeDateFunction>(doSYSDATE, nullptr, "");
  }
  if (IsWord(rwCURRENT_TIME)) {
    Next();
    return Make<TVLMExprNodeDateFunction>(doCURRENT_TIME, nullptr, "");
  }
  if (IsWord(rwCURRENT_DATE)) {
    Next();
    return Make<TVLMExprNodeDateFunction>(doCURRENT_DATE, nullptr, "");
  }
  if (IsWord(rwTODATE)) return ParseToDateFunction();
  if (TNode extract = ParseDateTimeExtractFunction()) return extract;
  // A non-null date-time parameter becomes a constant holding a copy of its value.
  if (FHaveToken && FToken.TokenType == tktParameter && !FToken.ParamValue->GetIsNull() &&
      FToken.ParamValue->IsDateTimeDataType()) {
    TNode node = ConstOf(*FToken.ParamValue);
    Next();
    return node;
  }
  return nullptr;
}

TNode TVLMExprParser::ParseToDateFunction() {
  TDepthGuard depth(*this);
  Next();
  ExpectLeft(30105);
  TNode text = ParseStringValueExpression();
  if (text == nullptr) RaiseArgumentExpected(30107, "ToDate");
  if (!IsKind(tktComma)) RaiseTokenExpected(30108, ",");
  Next();
  // The date mask must be a quoted string literal.
  if (!IsKind(tktQuotedString)) RaiseWithFound(30109, ErrorGConstDateFormatExpected);
  const std::string mask = FToken.Text;
  Next();
  ExpectRight(30106);
  return Make<TVLMExprNodeDateFunction>(doTODATE, std::move(text), mask);
}

TNode TVLMExprParser::ParseDateTimeExtractFunction() {
  const int32_t start = SaveState();
  TVLMDataOperator op = doUNDEFINED;
  bool extractForm = false;
  // Two forms: EXTRACT(part FROM value) or EXTRACT(part, value), and part(value), as in YEAR(d).
  if (IsWord(rwEXTRACT)) {
    extractForm = true;
    Next();
    ExpectLeft(11601);
    if (FHaveToken && FToken.TokenType == tktReservedWord) op = DatePartOf(FToken.ReservedWord);
    // EXTRACT followed by no date-part keyword rewinds to before EXTRACT and fails; the "(" has
    // already been checked and raises if missing.
    if (op == doUNDEFINED) {
      RestoreState(start);
      return nullptr;
    }
    Next();
    if (!IsWord(rwFROM) && !IsKind(tktComma)) RaiseWithFound(11602, ErrorLFromOrCommaExpected);
    Next();
  } else {
    if (FHaveToken && FToken.TokenType == tktReservedWord) op = DatePartOf(FToken.ReservedWord);
    // In the short form a word that is no date part fails without moving.
    if (op == doUNDEFINED) return nullptr;
    Next();
    ExpectLeft(11603);
  }
  // The depth is counted only around the argument.
  TDepthGuard depth(*this);
  TNode value = ParseValueExpression();
  if (value == nullptr) RaiseArgumentExpected(11604, GetOperatorName(op));
  ExpectRight(11605);
  (void)extractForm;
  return Make<TVLMExprNodeDateFunction>(op, std::move(value), "");
}

// ---- Whole texts
// ------------------------------------------------------------------------------------

std::unique_ptr<TVLMExprNode> VLMParseConditionText(const std::string& text,
                                                    const TVLMSQLParams* params, TVLMCursor* cursor,
                                                    bool caseInsensitive, bool partialCompare) {
  // Lexes the text with its parameters and moves to the first command; a text with no command
  // raises the blank-command error.
  TVLMLexer lexer(text, params);
  if (!lexer.GetNextCommand()) throw EVLMException(30119, ErrorGBlankSqlCommand);
  TVLMExprParser parser(lexer);
  parser.Cursor = cursor;
  parser.CaseInsensitive = caseInsensitive;
  parser.PartialCompare = partialCompare;
  parser.Params = params;
  // The fast path and the general rules both run inside this call; CheckEndOfText then rejects
  // anything left over.
  TNode root = parser.ParseSearchConditionHere();
  parser.CheckEndOfText();
  // PatchWideStrings is applied only when a cursor is given.
  if (cursor != nullptr) root->PatchWideStrings();
  return root;
}

std::unique_ptr<TVLMExprNode> VLMParseValueText(const std::string& text,
                                                const TVLMSQLParams* params, TVLMCursor* cursor) {
  TVLMLexer lexer(text, params);
  if (!lexer.GetNextCommand()) throw EVLMException(30119, ErrorGBlankSqlCommand);
  // CaseInsensitive and PartialCompare are not set here, so the parser's defaults apply to value
  // texts.
  TVLMExprParser parser(lexer);
  parser.Cursor = cursor;
  parser.Params = params;
  TNode root = parser.ParseValueExpressionHere();
  TToken current;
  // A null root means no value expression started; the error names the lexer's current token,
  // which the failed attempts have rewound to their start.
  if (root == nullptr) {
    lexer.GetCurrentToken(current);
    throw EVLMException(kCodeNoValueExpression, ErrorGExpressionExpected, current.Text,
                        current.Line, current.Column);
  }
  parser.CheckEndOfText();
  if (cursor != nullptr) root->PatchWideStrings();
  return root;
}
