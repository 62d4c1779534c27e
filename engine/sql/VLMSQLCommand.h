// TVLMSQLCommand: the base of every SQL statement class, with the token operations their parsers
// share; TVLMSQLStatementOwner: what a statement reads of the query component that runs it.
//
// A statement is made and parsed in one step by VLMMakeStatement<T>(lexer, dataset, owner): the
// object is constructed (nothing parsed yet), then its virtual Parse() runs from the lexer's
// current token. A parse error leaves by the engine exception and the half-parsed object is
// destroyed with everything it had allocated; nothing of it survives.
//
// States: parsed (after VLMMakeStatement), executed (after ExecSQL: RowsAffected set, a cursor
// statement holds its result). A statement is used once.
//
// Token operations:
//   GetCurrentToken() / GetNextToken()   read the lexer's current token into Token, or move to
//       the next token of the command and read it; false when there is none (Token is then the
//       lexer's tktNone token, LastLine/LastColumn keep the last real token's position).
//   GetNextToken(types, code, message)   the checked advance: moves on; at the end of the
//       command (code not -1) raises 30161 "Unexpected end of SQL command found at line %d,
//       column %d" at the last token read; a token whose kind is not in a non-empty `types`
//       (code not -1) raises `code` with `message` and the token's text, line and column.
//   IsName(): an unquoted word (not an operator), a quoted or a bracketed string.
//   ParseColumnList(list)   name {"," name} from the current token into `list` (created when
//       nil): 10408 without a first name, 10406 when a token after "," is no name, 10407 when
//       the command ends after ",". The token after the list is current.
//
// Ownership: the lexer, the dataset and the owner are borrowed; they outlive the statement.
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMLexer.h"

class TDataSet;
class TVLMCursor;

// What a statement reads of the query component that owns it. The query component implements it;
// a nil owner reads as empty names and false flags.
class TVLMSQLStatementOwner {
 public:
  virtual ~TVLMSQLStatementOwner() = default;
  virtual std::string GetDatabaseName() const = 0;
  virtual std::string GetSessionName() const = 0;
  virtual bool GetInMemory() const = 0;
  virtual bool GetRequestLive() const = 0;
};

class TVLMSQLCommand {
 public:
  TVLMSQLCommand(TVLMLexer* Lexer, TDataSet* Dataset, const TVLMSQLStatementOwner* Owner);
  virtual ~TVLMSQLCommand() = default;
  TVLMSQLCommand(const TVLMSQLCommand&) = delete;
  TVLMSQLCommand& operator=(const TVLMSQLCommand&) = delete;

  // Parses the statement from the lexer's current token. Base: nothing.
  virtual void Parse() {}
  // Executes the statement; ReadOnly is written by statements that produce a result set.
  // Base: the class library's abstract error (EAbstractError).
  virtual void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly);
  // The engine cursor of the result, nil without one (base). Owned by the statement.
  virtual TVLMCursor* GetResultCursor() { return nullptr; }
  // The result table component, nil without one (base).
  virtual TDataSet* GetResultDataset() { return nullptr; }

  bool GetCurrentToken();
  bool GetNextToken();
  void GetNextToken(TTokenTypes Types, int32_t ErrorCode, const char* ErrorMessage);
  void ParseColumnList(std::unique_ptr<std::vector<std::string>>& List);

  // The owner's settings (empty / false without an owner).
  std::string OwnerDatabaseName() const;
  std::string OwnerSessionName() const;
  bool OwnerInMemory() const;
  bool OwnerRequestLive() const;

  TVLMLexer* Lexer;
  TToken Token;
  TDataSet* Dataset;
  const TVLMSQLStatementOwner* Owner;
  int32_t RowsAffected = 0;
  // Set before ExecSQL by a runner that reads the result only through GetResultCursor (the
  // query component's own dataset, with fields of its own, takes that cursor): the result
  // table then opens without fields. A statement that itself reads its result through fields
  // (SELECT ... INTO) keeps them.
  bool ResultReadThroughCursor = false;

 protected:
  bool HaveToken() const { return Token.TokenType != tktNone; }
  bool IsWord(TReservedWord Word) const { return IsReservedWord(Token, Word); }
  bool IsName() const;
  // Raises code with message and the current token's text, line and column; at the end of the
  // command 30161 at the last token read.
  [[noreturn]] void RaiseAtToken(int32_t Code, const char* Message) const;
  // The same for the "Token '%s' expected" shape.
  [[noreturn]] void RaiseExpected(int32_t Code, const char* Expected, const char* Message) const;
  [[noreturn]] void RaiseUnexpectedEnd() const;

  int32_t LastLine = 0;  // position of the last real token read
  int32_t LastColumn = 0;
};

// Constructs a T and parses it; a parse error destroys it and passes on.
template <class T, class... A>
std::unique_ptr<T> VLMMakeStatement(TVLMLexer* Lexer, TDataSet* Dataset,
                                    const TVLMSQLStatementOwner* Owner, A&&... Args) {
  auto statement = std::make_unique<T>(Lexer, Dataset, Owner, std::forward<A>(Args)...);
  statement->Parse();
  return statement;
}
