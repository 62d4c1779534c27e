// The SQL lexer: splits an SQL text into commands separated by ";" and each command into tokens.
//
// Tokens (TToken.Text as described):
//   tktString            an identifier, any other unquoted word, or an operator: = + - * / as
//                        one character; || <= <> >= < > ; a word runs until whitespace, a
//                        comment or one of > < = ( ) , / : | * . + -. Other characters
//                        belong to the word ("a!=b" is "a!", "=", "b"; "abc'x'" is one word:
//                        quotes open a string only at a token's start).
//   tktQuotedString      '...', "..." or `...`; Text without the quotes, a doubled closer read
//                        as one ('It''s' is It's).
//   tktBracketedString   [...]; "]]" inside is one "]" ([a]]b] is a]b).
//   tktInt, tktFloat     a digit, or "." followed by a digit, starts a number; it takes digits,
//                        ".", "E"/"e" and a sign right after "E"/"e"; any other character
//                        inside it raises 30062 ("12abc"). With "." or an exponent it is a
//                        tktFloat (1.5, 2E10, 1e-3, .5). Text as written.
//   tktReservedWord      a tktString whose ASCII upper case is a word of VLMSQLReservedWords.
//   tktParameter         ":" followed by a word, a quoted or a bracketed name (:p1, :"p 1");
//                        Text is the name. A quoted or bracketed string whose first character
//                        is ":" is a parameter reference too. The value is looked up in the
//                        lexer's parameter list (case ignored) when the token ends, and the token
//                        holds its own copy of it.
//   tktLeftParenthesis, tktRightParenthesis, tktComma, tktDot.
// Whitespace is blank, tab, CR and LF. "--" starts a comment to the end of the line; "/*" one to
// the next "*/" (or to the end of the text). A ";" inside a string or a comment is text.
//
// Positions: Line and Column count from 1 at the start of the whole text (not of the command);
// LF moves to the next line, CR moves nothing, every other character advances the column by
// one. A token's position is that of its first character.
//
// Commands: GetNextCommand tokenizes the next command; commands without tokens (";;", a
// command holding only a comment or blanks) are skipped, so it returns false only at the end of
// the text. At the end of each command (";" or the end of the text), in this order:
//   30059 ErrorGMissingRightParenthesis     more "(" than ")" (at the last "(")
//   30060 ErrorGUnexpectedRightParenthesis  more ")" than "(" (at the last ")")
//   30061 ErrorGUnterminatedString          a string without its closer (at the opening quote
//                                           or bracket)
// each with the line and column. While tokenizing:
//   30062 ErrorGInvalidNumericSymbol        a foreign character in a number (the text, line and
//                                           column)
//   30358 ErrorGParameterValueNotFound      no parameter of that name (also when the lexer has
//                                           no list)
// After a failure the command has no tokens and the next GetNextCommand reads the same command
// again. Any text either tokenizes or raises one of these errors.
//
// Ownership: the lexer owns its tokens. A token's ParamValue is shared: copies of a token keep
// the value alive, and the lexer drops its references when it frees the command.
// Threads: a lexer is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMLexerParams.h"
#include "engine/foundation/VLMReservedWords.h"
#include "engine/foundation/VLMVariant.h"

enum TTokenType : uint8_t {
  tktNone,
  tktString,
  tktQuotedString,
  tktBracketedString,
  tktInt,
  tktFloat,
  tktReservedWord,
  tktParameter,
  tktLeftParenthesis,
  tktRightParenthesis,
  tktComma,
  tktDot
};

// The names of the token kinds, in the order of TTokenType.
inline constexpr std::array<std::string_view, 12> EVLMTokenType{
    "tktNone",  "tktString",       "tktQuotedString", "tktBracketedString", "tktInt",
    "tktFloat", "tktReservedWord", "tktParameter",    "tktLeftParenthesis", "tktRightParenthesis",
    "tktComma", "tktDot"};

// A set of token kinds.
class TTokenTypes {
 public:
  constexpr TTokenTypes() = default;
  constexpr TTokenTypes(std::initializer_list<TTokenType> types) {
    for (TTokenType t : types) FBits = static_cast<uint16_t>(FBits | (1u << t));
  }
  constexpr bool Contains(TTokenType t) const { return t < 16 && (FBits & (1u << t)) != 0; }
  constexpr bool IsEmpty() const { return FBits == 0; }

 private:
  uint16_t FBits = 0;
};

struct TToken {
  TTokenType TokenType = tktNone;
  TReservedWord ReservedWord = rwNone;  // the word of a tktReservedWord, else rwNone
  std::string Text;
  std::shared_ptr<TVLMVariant> ParamValue;  // tktParameter: a copy of the parameter's value
  int32_t Line = 0;
  int32_t Column = 0;
};

// True when Token is a reserved word and is Word; rwNone stands for any reserved word.
bool IsReservedWord(const TToken& Token, TReservedWord Word);

// The commands of one text as a lexer scanned them, for a caller that runs the same text again
// and again (a prepared statement): a lexer given it reads a command it holds instead of
// scanning the text again, and looks the parameter values up afresh. Kept per command: where it
// starts and ends and its tokens as the scan made them (before a statement rewrote any), without
// parameter values. A text is kept from its second run on: one run alone costs no copy.
class TVLMScannedCommands {
 public:
  void Clear();
  // The commands kept (tests).
  size_t Count() const { return FCommands.size(); }

 private:
  friend class TVLMLexer;
  struct TCommand {
    size_t Start = 0;  // index of the text where its scan began
    size_t EndIndex = 0;  // the position after it, as the scan answered it
    int32_t EndLine = 1;
    int32_t EndColumn = 1;
    std::vector<TToken> Tokens;
  };
  std::string FText;    // the text the commands come from
  bool FKeep = false;   // the text has run before: its commands are kept
  std::vector<TCommand> FCommands;
};

class TVLMLexer {
 public:
  // Tokenizes nothing yet. Params is not owned and may be nil; it must outlive the lexer's
  // GetNextCommand calls. Failure: ERangeError for a text longer than the int32 range.
  TVLMLexer(std::string SQLText, const TVLMSQLParams* Params);

  // Frees the current command, then tokenizes the next command that has tokens and makes its
  // first token current. False (no tokens) at the end of the text. Failure: see the header.
  bool GetNextCommand();
  // Drops the current command's parameter values (the tokens stay).
  void FreeCurrentCommand();
  // Names only: parameter references become tktParameter tokens without a value (ParamValue
  // nil) and are never looked up, so no 30358; for reading a text's parameter names and for
  // rewriting a text token by token. Off by default.
  void SetNamesOnly(bool Value) { FNamesOnly = Value; }
  // Reads the commands Scanned holds for this text instead of scanning them again, and keeps
  // there the ones it scans. Scanned is not owned and must outlive the lexer's GetNextCommand
  // calls; when it holds another text it is emptied and takes this one. A command whose
  // parameter is missing now is scanned (and raises 30358) as without it. A names-only lexer
  // (SetNamesOnly first) neither reads nor keeps. Tokens, positions and errors are the same
  // with it as without it.
  void SetScannedCommands(TVLMScannedCommands* Scanned);

  // Copies token CurrentTokenNo into Token; past either end Token.TokenType is tktNone and the
  // result false.
  bool GetCurrentToken(TToken& Token) const;
  // The same for token CurrentTokenNo + 1, without moving.
  bool LookNextToken(TToken& Token) const;
  // LookNextToken, then moves to the next token (also past the end).
  bool GetNextToken(TToken& Token);
  int32_t GetCurrentTokenNo() const { return FCurrentTokenNo; }
  // Moves to token No (backtracking or forward) and returns GetCurrentToken.
  bool SetCurrentTokenNo(int32_t No, TToken& Token);

  // The current command's token list. Statements may rewrite it (insert, replace, shift
  // tokens); the lexer reads on from it. The token count is its size.
  std::vector<TToken>& Tokens() { return FTokens; }
  const std::vector<TToken>& Tokens() const { return FTokens; }
  int32_t GetTokenCount() const { return static_cast<int32_t>(FTokens.size()); }

  // Room for the token lists: a caller that tokenizes texts again and again hands over the room
  // an earlier lexer gave back, so a command's tokens go into a list that already has room
  // instead of a fresh one (a large allocation) per command. The lists' contents are unchanged.
  // Adopting: Room is emptied (its capacity kept) and serves the next command's list.
  void AdoptTokenRoom(std::vector<TToken> Room);
  // Giving back: the largest list the lexer holds, emptied. Requires: the lexer is done (the
  // current command's tokens are gone afterwards).
  std::vector<TToken> ReleaseTokenRoom();

  const std::string& GetSQLText() const { return FSQLText; }
  const TVLMSQLParams* GetParams() const { return FParams; }
  int32_t GetTextLength() const { return FTextLength; }
  // 0-based index in the text where the next command begins.
  int32_t GetNextPosition() const { return FNextPosition; }
  // The number of the current command, -1 before the first GetNextCommand.
  int32_t GetCommandNo() const { return FCommandNo; }
  // GetNextCommand calls so far.
  int32_t GetCommandCount() const { return FCommandCount; }

 private:
  bool TokenAt(int64_t no, TToken& token) const;
  // Fills Tokens (empty) with the kept command that starts at Index, its parameter values
  // looked up now, and answers where it ends; false (Tokens empty) when none is kept or a
  // parameter is missing.
  bool ReadScanned(size_t Index, std::vector<TToken>& Tokens, size_t& EndIndex, int32_t& EndLine,
                   int32_t& EndColumn) const;

  std::string FSQLText;
  const TVLMSQLParams* FParams;
  int32_t FTextLength;
  int32_t FNextPosition = 0;
  int32_t FNextLine = 1;  // position of FNextPosition
  int32_t FNextColumn = 1;
  int32_t FCommandNo = -1;
  std::vector<TToken> FTokens;
  std::vector<TToken> FSpareTokens;  // empty; its room serves the next command's list
  int32_t FCurrentTokenNo = 0;
  int32_t FCommandCount = 0;
  bool FNamesOnly = false;
  TVLMScannedCommands* FScanned = nullptr;
};

// The lexer's parameter scan: the names of the parameter references of SQLText in order of
// appearance (a name as often as it is referenced), read in names-only mode. A text that does
// not tokenize stops the scan at the command that fails: the names of the commands before it
// are returned and the error is not raised (it comes when the text is run).
std::vector<std::string> VLMScanParamNames(const std::string& SQLText);
