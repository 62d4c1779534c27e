// TVLMLocalSQLProcessor: the local engine's SQL processor, the statement dispatcher behind a query
// component's OpenQuery.
//
// OpenQuery runs the SQL text command by command (";"-separated, through the lexer; commands
// without tokens are skipped by the lexer): it frees the previous command, chooses the
// statement class by the command's leading word or words, makes and parses the statement, runs
// its ExecSQL(dataset, true, RequestLive, ReadOnly), adds its RowsAffected to the processor's
// (int64; EIntOverflow past the range) and takes its result cursor, positioned before its first
// record. The result is the last command's cursor, nil when it has none; the cursor belongs to
// the current command, which lives until the next OpenQuery or the destructor.
//
// Dispatch (first token, then the second where it decides):
//   "(" or SELECT -> AddSelectQuery       INSERT -> AddInsertQuery
//   UPDATE -> AddUpdateQuery              DELETE -> AddDeleteQuery
//   CREATE TABLE -> AddCreateTableQuery   CREATE UNIQUE / CREATE INDEX -> AddCreateIndex (the
//                                         lexer stays on UNIQUE / INDEX)
//   DROP TABLE / DROP INDEX, ALTER TABLE  RENAME [TABLE] (TABLE consumed when present)
//   START, COMMIT, ROLLBACK
// For two-word forms the statement starts on the second word. Errors (EVLMException, text, line,
// column of the token in hand; for an end of command, of the last token read):
//   30146 "Blank SQL command"; 30147 / 30148 CREATE followed by another token / by nothing;
//   30149 / 30150 the same for DROP; 30151 / 30152 for ALTER; 30353 RENAME at the end;
//   30153 another reserved word first; 30154 any other token first.
// Errors of the lexer and of a statement pass through unchanged. A statement whose parse fails
// is destroyed and the current command stays nil; one whose execution fails stays current. The
// commands before a failing one stay executed and RowsAffected holds their sum.
//
// AddSelectQuery makes one SELECT (TVLMSQLSelect); a token it leaves raises 30387 "Unexpected
// token '%s' found at line %d, column %d" (set operations are not built yet).
//
// The factories are virtual so that statements not built yet in this engine can be supplied
// (tests put doubles there). Until then a factory without its statement class makes a plain
// TVLMSQLCommand: it parses nothing and raises EAbstractError when executed.
//
// ParseStatements: the same lex-and-dispatch-and-parse over every command of the text, without
// executing anything; each parsed statement is freed before the next command. It raises what
// OpenQuery's parse steps raise.
//
// Ownership: owns the current command and, through it, the result cursor; the dataset and the
// owner are borrowed. Threads: one thread at a time.
#pragma once

#include <memory>

#include "engine/core/VLMSession.h"
#include "engine/sql/VLMSQLCommand.h"

class TVLMLocalSQLProcessor : public TVLMSQLProcessor {
 public:
  TVLMLocalSQLProcessor(TDataSet* Owner, const TVLMSQLStatementOwner* StatementOwner);
  ~TVLMLocalSQLProcessor() override;

  TVLMCursor* OpenQuery() override;
  void ParseStatements();

  TVLMSQLCommand* CurrentCommand() const { return FCurrentCommand.get(); }
  const TVLMSQLStatementOwner* StatementOwner() const { return FStatementOwner; }

 protected:
  using TCommand = std::unique_ptr<TVLMSQLCommand>;
  virtual TCommand AddSelectQuery(TVLMLexer* Lexer);
  virtual TCommand AddInsertQuery(TVLMLexer* Lexer);
  virtual TCommand AddUpdateQuery(TVLMLexer* Lexer);
  virtual TCommand AddDeleteQuery(TVLMLexer* Lexer);
  virtual TCommand AddCreateTableQuery(TVLMLexer* Lexer);
  virtual TCommand AddDropTableQuery(TVLMLexer* Lexer);
  virtual TCommand AddAlterTableQuery(TVLMLexer* Lexer);
  virtual TCommand AddRenameTableQuery(TVLMLexer* Lexer);
  virtual TCommand AddCreateIndex(TVLMLexer* Lexer);
  virtual TCommand AddDropIndexQuery(TVLMLexer* Lexer);
  virtual TCommand AddStartTransactionQuery(TVLMLexer* Lexer);
  virtual TCommand AddCommitQuery(TVLMLexer* Lexer);
  virtual TCommand AddRollbackQuery(TVLMLexer* Lexer);

  // A plain, unparsed statement for a class not built yet.
  TCommand AddUnbuiltQuery(TVLMLexer* Lexer);

 private:
  // Chooses and makes the statement of the lexer's current command.
  TCommand DispatchCommand(TVLMLexer* Lexer);

  const TVLMSQLStatementOwner* FStatementOwner;
  std::unique_ptr<TVLMSQLCommand> FCurrentCommand;
  // The room of the last run's token lists, handed to the next run's lexer (no contents).
  std::vector<TToken> FTokenRoom;
  // The commands of the text as scanned, read again by the next runs of the same text.
  TVLMScannedCommands FScanned;
};

// Parse-only: every command of `text` lexed, dispatched and parsed by a processor with no
// dataset and no parameters, nothing executed. Raises what the parse steps raise.
void VLMParseSQLText(const std::string& text, const TVLMSQLStatementOwner* owner);
