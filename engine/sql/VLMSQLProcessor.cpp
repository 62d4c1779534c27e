/*
 * Turns SQL text into statement objects and runs them one command at a time. DispatchCommand reads
 * the leading word, and for CREATE, DROP, ALTER and RENAME the second word, to choose a factory.
 * Each factory builds one statement class on the processor's dataset and statement owner.
 * OpenQuery executes each command in order, keeps only the latest command alive, sums the rows
 * changed, and returns the last command's result cursor. ParseStatements and VLMParseSQLText run
 * the same dispatch with nothing executed.
 */
#include "engine/sql/VLMSQLProcessor.h"

#include <limits>

#include "engine/core/VLMCursor.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMSQLDDL.h"
#include "engine/sql/VLMSQLInsert.h"
#include "engine/sql/VLMSQLModify.h"
#include "engine/sql/VLMSQLSelect.h"
#include "engine/sql/VLMSQLTransaction.h"
#include "engine/sql/VLMSQLUnion.h"
#include "platform/SysUtils.h"

TVLMLocalSQLProcessor::TVLMLocalSQLProcessor(TDataSet* Owner,
                                             const TVLMSQLStatementOwner* StatementOwner)
    : TVLMSQLProcessor(Owner), FStatementOwner(StatementOwner) {}

TVLMLocalSQLProcessor::~TVLMLocalSQLProcessor() = default;

TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddUnbuiltQuery(TVLMLexer* Lexer) {
  // The base command class, for a factory whose statement class is not built yet.
  return VLMMakeStatement<TVLMSQLCommand>(Lexer, GetDataset(), FStatementOwner);
}

TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddSelectQuery(TVLMLexer* Lexer) {
  // A query expression: one SELECT, or SELECTs joined by set operators.
  return VLMMakeStatement<TVLMSQLUnion>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddInsertQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMSQLInsert>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddUpdateQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMSQLUpdate>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddDeleteQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMSQLDelete>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddCreateTableQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMDDLCreateTable>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddDropTableQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMDDLDropTable>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddAlterTableQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMDDLAlterTable>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddRenameTableQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMDDLRenameTable>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddCreateIndex(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMDDLCreateIndex>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddDropIndexQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMDDLDropIndex>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddStartTransactionQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMStartTransaction>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddCommitQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMCommit>(Lexer, GetDataset(), FStatementOwner);
}
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::AddRollbackQuery(TVLMLexer* Lexer) {
  return VLMMakeStatement<TVLMRollback>(Lexer, GetDataset(), FStatementOwner);
}

// The lexer stands on the command's first token. The two-word forms move it one token further, so
// the chosen statement starts on the second word.
TVLMLocalSQLProcessor::TCommand TVLMLocalSQLProcessor::DispatchCommand(TVLMLexer* Lexer) {
  TToken first;
  if (!Lexer->GetCurrentToken(first)) throw EVLMException(30146, ErrorGBlankSqlCommand);
  // A command that opens with "(" is taken as a parenthesised query expression.
  if (first.TokenType == tktLeftParenthesis) return AddSelectQuery(Lexer);
  if (first.TokenType != tktReservedWord) {
    throw EVLMException(30154, ErrorGSQLCommandExpected, first.Text, first.Line, first.Column);
  }
  // The second word of a two-word command; `atEnd` when the command has none.
  TToken second;
  // Returns false both when the lexer has no more tokens and when it hands back a tktNone token,
  // so either case counts as an end of command.
  auto advance = [&]() { return Lexer->GetNextToken(second) && second.TokenType != tktNone; };
  // The end-of-command errors report the line and column of the leading word, since there is no
  // second token to point at.
  auto endAt = [&](int32_t code) -> EVLMException {
    return EVLMException(code, ErrorGUnexpectedEndOfCommand, first.Line, first.Column);
  };
  switch (first.ReservedWord) {
    case rwSELECT:
      return AddSelectQuery(Lexer);
    case rwINSERT:
      return AddInsertQuery(Lexer);
    case rwUPDATE:
      return AddUpdateQuery(Lexer);
    case rwDELETE:
      return AddDeleteQuery(Lexer);
    case rwCREATE:
      if (!advance()) throw endAt(30148);
      if (IsReservedWord(second, rwTABLE)) return AddCreateTableQuery(Lexer);
      // The lexer stays on UNIQUE or INDEX, so the index statement reads that word itself.
      if (IsReservedWord(second, rwUNIQUE) || IsReservedWord(second, rwINDEX)) {
        return AddCreateIndex(Lexer);
      }
      throw EVLMException(30147, ErorrGObjectTypeKeywordExpected, second.Text, second.Line,
                          second.Column);
    case rwDROP:
      if (!advance()) throw endAt(30150);
      if (IsReservedWord(second, rwTABLE)) return AddDropTableQuery(Lexer);
      if (IsReservedWord(second, rwINDEX)) return AddDropIndexQuery(Lexer);
      throw EVLMException(30149, ErorrGObjectTypeKeywordExpected, second.Text, second.Line,
                          second.Column);
    case rwALTER:
      if (!advance()) throw endAt(30152);
      if (IsReservedWord(second, rwTABLE)) return AddAlterTableQuery(Lexer);
      throw EVLMException(30151, ErorrGObjectTypeKeywordExpected, second.Text, second.Line,
                          second.Column);
    case rwRENAME:
      if (!advance()) throw endAt(30353);
      // An optional TABLE is skipped, so "RENAME TABLE a ..." and "RENAME a ..." both reach the
      // rename statement on the same token.
      if (IsReservedWord(second, rwTABLE)) Lexer->GetNextToken(second);
      return AddRenameTableQuery(Lexer);
    case rwSTART:
      return AddStartTransactionQuery(Lexer);
    case rwCOMMIT:
      return AddCommitQuery(Lexer);
    case rwROLLBACK:
      return AddRollbackQuery(Lexer);
    default:
      throw EVLMException(30153, ErrorGSQLCommandExpected, first.Text, first.Line, first.Column);
  }
}

// The base OpenQuery's cursor is returned only when the text has no command at all. Any command
// replaces it with its own cursor, or with nullptr when it has none.
TVLMCursor* TVLMLocalSQLProcessor::OpenQuery() {
  TVLMCursor* result = TVLMSQLProcessor::OpenQuery();
  // The previous run's command and its cursor are freed before anything new is lexed.
  FCurrentCommand.reset();
  TVLMLexer lexer(GetSQL(), &Params());
  // The lexer borrows the token storage and the scanned-command record kept from earlier runs, and
  // hands the storage back after the loop.
  lexer.AdoptTokenRoom(std::move(FTokenRoom));
  lexer.SetScannedCommands(&FScanned);
  while (lexer.GetNextCommand()) {
    // Resetting before DispatchCommand means that a parse error leaves no current command, and the
    // previous command's cursor is not returned.
    FCurrentCommand.reset();
    result = nullptr;
    FCurrentCommand = DispatchCommand(&lexer);
    // This is set before ExecSQL; a SELECT passes it on to its plan only when it has no INTO.
    FCurrentCommand->ResultReadThroughCursor = true;
    FCurrentCommand->ExecSQL(GetDataset(), true, RequestLive, ReadOnly);
    const int64_t rows = FCurrentCommand->RowsAffected;
    // The check runs before the addition so the sum cannot wrap. For example, with RowsAffected at
    // max-2, a command reporting 3 throws EIntOverflow and the total stays at max-2.
    if ((rows > 0 && RowsAffected > std::numeric_limits<int64_t>::max() - rows) ||
        (rows < 0 && RowsAffected < std::numeric_limits<int64_t>::min() - rows)) {
      throw EIntOverflow();
    }
    RowsAffected += rows;
    result = FCurrentCommand->GetResultCursor();
    // The cursor is moved to its first record before the next command, if any, frees it.
    if (result != nullptr) result->InternalFirst();
  }
  FTokenRoom = lexer.ReleaseTokenRoom();
  return result;
}

// Lexes and dispatches every command with nothing executed and RowsAffected left untouched. Errors
// propagate exactly as they do from OpenQuery's dispatch step.
void TVLMLocalSQLProcessor::ParseStatements() {
  FCurrentCommand.reset();
  TVLMLexer lexer(GetSQL(), &Params());
  while (lexer.GetNextCommand()) {
    // Each statement is a local that goes out of scope at the end of its iteration, so only one
    // exists at a time.
    TCommand statement = DispatchCommand(&lexer);
  }
}

// The processor has no dataset (nullptr) and lives only for this call. PrepareStatement must come
// first so that ParseStatements has text to lex.
void VLMParseSQLText(const std::string& text, const TVLMSQLStatementOwner* owner) {
  TVLMLocalSQLProcessor processor(nullptr, owner);
  processor.PrepareStatement(text.c_str());
  processor.ParseStatements();
}
