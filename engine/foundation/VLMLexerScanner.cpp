/*
 * Splits SQL text into the tokens of one command, from a start position up to the first ';'
 * outside a quoted string, or to the end of the text. ScanCommand runs a TCommandScanner whose Run
 * loop peeks at each character, skips whitespace and comments, and sends the rest to StartToken,
 * ContinueToken and EndToken. EndToken sorts each finished token into a float, a parameter or a
 * reserved word, then appends it. The parenthesis depth and the position of an unterminated string
 * are only recorded during the scan; CheckCommandEnd raises them after the loop.
 */
#include "engine/foundation/VLMLexerScanner.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/Text1252.h"

namespace {

// The length of the longest reserved word.
constexpr size_t kLongestReservedWord = [] {
  // Evaluated at compile time over VLMSQLReservedWords; it sizes the stack buffer EndToken uses to
  // upper-case a word.
  size_t longest = 0;
  for (std::string_view word : VLMSQLReservedWords) longest = std::max(longest, word.size());
  return longest;
}();

bool IsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Characters that end the token in progress and start a new one.
bool IsDelimiter(char c) {
  switch (c) {
    case '>':
    case '<':
    case '=':
    case '(':
    case ')':
    case ',':
    case '/':
    case ':':
    case '|':
    case '*':
      return true;
    default:
      return false;
  }
}
// The signs are allowed so an exponent like "1e-3" can stay in one number.
bool IsNumericChar(char c) {
  return IsDigit(c) || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-';
}

class TCommandScanner {
 public:
  TCommandScanner(std::string_view text, TVLMTextPosition start, const TVLMSQLParams* params,
                  std::vector<TToken>& tokens, bool namesOnly)
      : FText(text), FPos(start), FParams(params), FTokens(tokens), FNamesOnly(namesOnly) {}

  TVLMTextPosition Run();

 private:
  bool AtEnd() const { return FPos.Index >= FText.size(); }
  // Returns '\0' past the end, so a check like Peek(1) == '-' on the last character is simply
  // false.
  char Peek(size_t ahead = 0) const {
    return FPos.Index + ahead < FText.size() ? FText[FPos.Index + ahead] : '\0';
  }
  bool HasAhead(size_t ahead) const { return FPos.Index + ahead < FText.size(); }
  // Moves past the current character, keeping line and column.
  void Advance();
  void SkipLineComment();
  void SkipBlockComment();
  void StartToken();
  void ReadQuoted(char closer, const TVLMTextPosition& opening);
  void ContinueToken(char c);
  void EndToken();
  void CheckCommandEnd() const;

  std::string_view FText;
  TVLMTextPosition FPos;
  const TVLMSQLParams* FParams;
  std::vector<TToken>& FTokens;
  bool FNamesOnly;

  TToken FToken;  // the token in progress
  bool FInProgress = false;
  int32_t FDepth = 0;
  TVLMTextPosition FLastOpen, FLastClose;
  bool FUnterminated = false;
  TVLMTextPosition FUnterminatedAt;
};

void TCommandScanner::Advance() {
  const char c = FText[FPos.Index++];
  if (c == '\n') {
    ++FPos.Line;
    FPos.Column = 1;
  } else if (c != '\r') {
    ++FPos.Column;
  }
}

// The newline is consumed with the comment, so it also advances the line count.
void TCommandScanner::SkipLineComment() {
  while (!AtEnd()) {
    const char c = Peek();
    Advance();
    if (c == '\n') return;
  }
}

void TCommandScanner::SkipBlockComment() {
  Advance();  // "/"
  Advance();  // "*"
  while (!AtEnd()) {
    if (Peek() == '*' && Peek(1) == '/') {
      Advance();
      Advance();
      return;
    }
    Advance();
  }
}

TVLMTextPosition TCommandScanner::Run() {
  while (!AtEnd()) {
    const char c = Peek();
    // Quoted text is consumed by ReadQuoted, so only a ';' outside quotes gets here. The returned
    // position lies after it, where the next command starts.
    if (c == ';') {
      EndToken();
      Advance();
      break;
    }
    // Comment starts are checked before anything else and end the token in progress: "a--x" yields
    // only "a".
    if (c == '-' && Peek(1) == '-') {
      EndToken();
      SkipLineComment();
      continue;
    }
    if (c == '/' && Peek(1) == '*') {
      EndToken();
      SkipBlockComment();
      continue;
    }
    // With no token in progress, whitespace is skipped and any other character starts a token.
    if (!FInProgress) {
      if (IsWhitespace(c))
        Advance();
      else
        StartToken();
      continue;
    }
    if (IsWhitespace(c)) {
      EndToken();
      Advance();
    } else if (IsDelimiter(c)) {
      EndToken();
      StartToken();
    } else if (c == '.') {
      // A '.' continues a number ("1.5") but splits names: "t.c" gives t, ., c.
      if (FToken.TokenType == tktInt) {
        ContinueToken(c);
      } else {
        EndToken();
        StartToken();
      }
    } else if (FToken.TokenType == tktDot) {
      if (IsDigit(c)) {
        FToken.TokenType = tktInt;
        ContinueToken(c);
      } else {
        EndToken();
        StartToken();
      }
    } else if ((c == '+' || c == '-') &&
               (FToken.TokenType == tktString ||
                (FToken.TokenType == tktInt && FToken.Text.back() != 'E' &&
                 FToken.Text.back() != 'e'))) {
      EndToken();
      StartToken();
    } else {
      // Inside a number, a non-numeric character raises 30062 at its own position, as in "12x".
      ContinueToken(c);
    }
  }
  EndToken();  // at ";" there is none left; at the end of the text the last one ends here
  CheckCommandEnd();
  return FPos;
}

// Starts a token at the current character and consumes what belongs to it at once. A ":" takes
// the next character with it, and that character decides the kind.
void TCommandScanner::StartToken() {
  FToken = TToken();
  FToken.Line = FPos.Line;
  FToken.Column = FPos.Column;
  FToken.Text.assign(1, Peek());
  // A ':' takes the next character with it. ":name" ends up as a string starting with ':', and
  // ":'a b'" as a quoted string that keeps its ':'; EndToken turns both into parameters.
  if (Peek() == ':' && HasAhead(1)) {
    Advance();
    FToken.Text += Peek();
  }
  // This is the position of the character that decides the kind. Parenthesis and
  // unterminated-string errors report it.
  const TVLMTextPosition kindAt = FPos;
  const char c = Peek();
  Advance();
  FInProgress = true;

  // '(' , ')' and ',' are complete at once. '(' and ')' also move the depth and record where they
  // are.
  switch (c) {
    case '\'':
    case '"':
    case '`':
    case '[':
      FToken.TokenType = c == '[' ? tktBracketedString : tktQuotedString;
      FToken.Text.resize(FToken.Text.size() - 1);  // keeps only a parameter's ":"
      ReadQuoted(c == '[' ? ']' : c, kindAt);
      return;
    case '(':
      FToken.TokenType = tktLeftParenthesis;
      ++FDepth;
      FLastOpen = kindAt;
      EndToken();
      return;
    case ')':
      FToken.TokenType = tktRightParenthesis;
      --FDepth;
      FLastClose = kindAt;
      EndToken();
      return;
    case ',':
      FToken.TokenType = tktComma;
      EndToken();
      return;
    // The '.' stays in progress so that a digit after it can make a number.
    case '.':
      FToken.TokenType = tktDot;
      return;
    default:
      break;
  }
  // The first character decides between tktInt and tktString. Operators are ended at once, and
  // "||", "<=", "<>" and ">=" are taken as single tokens.
  FToken.TokenType = IsDigit(c) ? tktInt : tktString;
  switch (c) {
    case '-':
    case '+':
    case '/':
    case '=':
    case '*':
      EndToken();
      return;
    case '|':
      if (Peek() == '|' && !AtEnd()) {
        FToken.Text += '|';
        Advance();
      }
      EndToken();
      return;
    case '<':
      if (!AtEnd() && (Peek() == '=' || Peek() == '>')) {
        FToken.Text += Peek();
        Advance();
      }
      EndToken();
      return;
    case '>':
      if (!AtEnd() && Peek() == '=') {
        FToken.Text += '=';
        Advance();
      }
      EndToken();
      return;
    default:
      return;
  }
}

// Reads a quoted or bracketed string after its opening character; a doubled closer is one
// closer. Without its closer the string runs to the end of the text and is reported at the end
// of the command.
void TCommandScanner::ReadQuoted(char closer, const TVLMTextPosition& opening) {
  while (!AtEnd()) {
    const char c = Peek();
    // At a closer, the next character decides the case. A second closer is appended as one literal
    // closer ('it''s' gives it's); anything else ends the string.
    if (c == closer) {
      Advance();
      if (AtEnd() || Peek() != closer) {
        EndToken();
        return;
      }
    }
    FToken.Text += c;
    Advance();
  }
  // The whole rest of the text was consumed, so Run stops. The error waits for CheckCommandEnd,
  // and the partial string is dropped.
  FUnterminated = true;
  FUnterminatedAt = opening;
  FInProgress = false;  // an unterminated string never becomes a token
}

void TCommandScanner::ContinueToken(char c) {
  // The check is made per character, so the error points at the first bad one.
  if ((FToken.TokenType == tktInt || FToken.TokenType == tktFloat) && !IsNumericChar(c))
    throw EVLMException(30062, ErrorGInvalidNumericSymbol, std::string(1, c), FPos.Line,
                        FPos.Column);
  FToken.Text += c;
  Advance();
}

void TCommandScanner::EndToken() {
  if (!FInProgress) return;
  FInProgress = false;
  TToken& t = FToken;
  // Only the finished text decides between int and float: "1.5" and "2e3" become tktFloat.
  if (t.TokenType == tktInt && t.Text.find_first_of(".Ee") != std::string::npos)
    t.TokenType = tktFloat;
  const bool stringKind = t.TokenType == tktString || t.TokenType == tktQuotedString ||
                          t.TokenType == tktBracketedString;
  // A word or quoted string starting with ':' is a parameter. Its value is looked up
  // case-insensitively; if it is missing, or there is no list, 30358 is raised with the name.
  if (stringKind && !t.Text.empty() && t.Text[0] == ':') {
    std::string name = t.Text.substr(1);
    if (!FNamesOnly) {
      const TVLMSQLParam* param = FParams != nullptr ? FParams->GetParamByName(name) : nullptr;
      if (param == nullptr) throw EVLMException(30358, ErrorGParameterValueNotFound, name);
      // The value is copied into a new variant held by the token, so later changes to the
      // parameter list do not reach it.
      auto value = std::make_shared<TVLMVariant>();
      value->Assign(*param, true);
      t.ParamValue = std::move(value);
    }
    t.TokenType = tktParameter;
    t.Text = std::move(name);
  } else if (t.TokenType == tktString && t.Text.size() <= kLongestReservedWord) {
    // A word longer than every reserved word is a name; a shorter one is upper-cased (ASCII)
    // on the stack and looked up.
    std::array<char, kLongestReservedWord> upper;
    for (size_t i = 0; i < t.Text.size(); ++i) {
      const char c = t.Text[i];
      upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
    }
    // The buffer is upper-cased, so "select" is looked up as "SELECT". rwNone leaves the token a
    // plain tktString.
    const TReservedWord word = FindReservedWord(std::string_view(upper.data(), t.Text.size()));
    if (word != rwNone) {
      t.TokenType = tktReservedWord;
      t.ReservedWord = word;
    }
  }
  // The moved-from FToken is reset by the next StartToken before it is used again.
  FTokens.push_back(std::move(t));
}

// Only one error is raised, in this order: missing ')', unexpected ')', unterminated string.
void TCommandScanner::CheckCommandEnd() const {
  if (FDepth > 0)
    throw EVLMException(30059, ErrorGMissingRightParenthesis, FLastOpen.Line, FLastOpen.Column);
  if (FDepth < 0)
    throw EVLMException(30060, ErrorGUnexpectedRightParenthesis, FLastClose.Line,
                        FLastClose.Column);
  if (FUnterminated)
    throw EVLMException(30061, ErrorGUnterminatedString, FUnterminatedAt.Line,
                        FUnterminatedAt.Column);
}

}  // namespace

// A fresh scanner per call, so depth and error state never carry over between commands.
TVLMTextPosition ScanCommand(std::string_view text, TVLMTextPosition start,
                             const TVLMSQLParams* params, std::vector<TToken>& tokens,
                             bool namesOnly) {
  return TCommandScanner(text, start, params, tokens, namesOnly).Run();
}
