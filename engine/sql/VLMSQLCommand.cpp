/*
 * Implements the token stepping and error raising shared by all statement parsers. The constructor
 * loads the lexer's current token, and each advance records the position of the last real token
 * read. The Raise helpers report the current token or, at the end of the command, that remembered
 * position. ParseColumnList and the Owner accessors are built on these.
 */
#include "engine/sql/VLMSQLCommand.h"

#include <string_view>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/SysUtils.h"

TVLMSQLCommand::TVLMSQLCommand(TVLMLexer* Lexer, TDataSet* Dataset,
                               const TVLMSQLStatementOwner* Owner)
    : Lexer(Lexer), Dataset(Dataset), Owner(Owner) {
  // Loading the token here lets Parse start from Token at once.
  GetCurrentToken();
}

void TVLMSQLCommand::ExecSQL(TDataSet*, bool, bool, bool&) {
  AbstractErrorProc();
}

bool TVLMSQLCommand::GetCurrentToken() {
  const bool found = Lexer->GetCurrentToken(Token);
  if (found) {
    LastLine = Token.Line;
    LastColumn = Token.Column;
  }
  return found;
}

bool TVLMSQLCommand::GetNextToken() {
  // The next token is copied once, straight into Token.
  const int32_t tokenNo = Lexer->GetCurrentTokenNo();
  // At or beyond the token count it does not advance and only re-reads the current token, so
  // repeated advances at the end stay put.
  if (tokenNo >= Lexer->GetTokenCount()) return GetCurrentToken();
  const bool found = Lexer->SetCurrentTokenNo(tokenNo + 1, Token);
  if (found) {
    LastLine = Token.Line;
    LastColumn = Token.Column;
  }
  return found;
}

void TVLMSQLCommand::GetNextToken(TTokenTypes Types, int32_t ErrorCode, const char* ErrorMessage) {
  const bool found = GetNextToken();
  // Code -1 means advance without any check, even at the end of the command.
  if (ErrorCode == -1) return;
  if (!found) RaiseUnexpectedEnd();
  if (!Types.IsEmpty() && !Types.Contains(Token.TokenType)) RaiseAtToken(ErrorCode, ErrorMessage);
}

bool TVLMSQLCommand::IsName() const {
  if (Token.TokenType == tktQuotedString || Token.TokenType == tktBracketedString) return true;
  if (Token.TokenType != tktString) return false;
  // The lexer gives operators as unquoted strings; they are no names.
  static constexpr std::string_view kSymbols[] = {
      "=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/", "||"};
  // Every listed operator has at most two characters, so a longer text is a name without scanning
  // them.
  if (Token.Text.size() > 2) return true;
  for (const std::string_view symbol : kSymbols)
    if (Token.Text == symbol) return false;
  return true;
}

void TVLMSQLCommand::RaiseUnexpectedEnd() const {
  throw EVLMException(30161, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
}

void TVLMSQLCommand::RaiseAtToken(int32_t Code, const char* Message) const {
  // At the end, Token has no text or position of its own, so the end-of-command error with
  // LastLine/LastColumn is raised instead.
  if (!HaveToken()) RaiseUnexpectedEnd();
  throw EVLMException(Code, Message, Token.Text, Token.Line, Token.Column);
}

void TVLMSQLCommand::RaiseExpected(int32_t Code, const char* Expected, const char* Message) const {
  if (!HaveToken()) RaiseUnexpectedEnd();
  throw EVLMException(Code, Message, Expected, Token.Text, Token.Line, Token.Column);
}

void TVLMSQLCommand::ParseColumnList(std::unique_ptr<std::vector<std::string>>& List) {
  if (!List) List = std::make_unique<std::vector<std::string>>();
  if (!IsName()) RaiseAtToken(10408, ErrorLFieldNameExpected);
  for (;;) {
    List->push_back(Token.Text);
    GetNextToken();
    if (Token.TokenType != tktComma) return;
    // With no token after the ",", 10407 is thrown with empty text at the last position, since no
    // token remains to report.
    if (!GetNextToken())
      throw EVLMException(10407, ErrorLFieldNameExpected, "", LastLine, LastColumn);
    if (!IsName()) RaiseAtToken(10406, ErrorLUnexpectedToken);
  }
}

std::string TVLMSQLCommand::OwnerDatabaseName() const {
  // Without an owner, the names are empty and the flags false.
  return Owner != nullptr ? Owner->GetDatabaseName() : std::string();
}
std::string TVLMSQLCommand::OwnerSessionName() const {
  return Owner != nullptr ? Owner->GetSessionName() : std::string();
}
bool TVLMSQLCommand::OwnerInMemory() const {
  return Owner != nullptr && Owner->GetInMemory();
}
bool TVLMSQLCommand::OwnerRequestLive() const {
  return Owner != nullptr && Owner->GetRequestLive();
}
