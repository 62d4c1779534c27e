// TVLMSQLUpdate and TVLMSQLDelete: UPDATE [MEMORY] table [PASSWORD 'text'] SET column = value
// {, column = value} [WHERE ...] and DELETE FROM ... (every clause a SELECT takes after its
// select list). The dispatcher makes them for a command led by UPDATE / DELETE; Parse starts at
// that word.
//
// Row selection: neither statement selects rows itself. Each rewrites its command in the lexer's
// token list into "select * from [MEMORY] table WHERE ..." (UPDATE: the tokens before WHERE are
// replaced, their parameter values dropped first; DELETE: the word DELETE becomes "select *")
// and parses it as a TVLMSQLSelect (Select). Running it with a live (editable) result gives the
// stored table itself as a table component restricted to the rows of the condition.
//
// Parsing errors (EVLMException with the token's text, line and column; "Unexpected end" at the
// last token read):
//   UPDATE  30216 blank; 30217 / 30218 no table name (after UPDATE / after MEMORY); 30219
//           PASSWORD without a quoted string; 30220 "Token 'SET' expected ..."; 30221 "Token '='
//           expected ..."; 30357 "Error parsing parameter ..." a value that is no value
//           expression; 30222 "Token ',' expected ..." between assignments; 30223 the command
//           ends after ","; 30161 the command ends where a token is required.
//   DELETE  30224 "Unexpected end ..." nothing after DELETE.
//   Both    the SELECT's errors for the rewritten text (positions of the original tokens); 30387
//           "Unexpected token ..." for a token the SELECT leaves (a set operator).
//
// Running:
//   The SELECT runs with a live result. A result that is not the stored table itself (a join,
//   grouping, DISTINCT, an order no index serves: the rows were copied) raises 30225 and
//   changes nothing.
//   UPDATE holds the intent-read-write lock of the table for its whole run (LockTableIRW 10677,
//   released with UnlockTableIRW 10678 in every case) and sets the owning query as the table's
//   SQLOwner (the record events' Sender shows it). A SET target the table does not have
//   raises 11590 "Cannot find field %s in table %s" before anything is changed. Bulk (one
//   UpdateVisibleRecords call, no record events) when the database component has neither a
//   BeforeUpdateRecord nor an AfterUpdateRecord handler, every value is constant and no target
//   is a BLOB or memo field; RowsAffected := the rows of the result. Otherwise row by row: the
//   record IDs of the result are taken first, then each of those rows is edited exactly once
//   (whatever the new values do to its place in the scan order or to the condition); all SET
//   values of a row are computed from the row as it was before the statement changed it, then
//   all are stored (SET a = b, b = a swaps); the post fires the update events (a Before veto
//   raises "Update record is blocked by database event"); RowsAffected += 1 per row posted.
//   DELETE with a BeforeDeleteRecord or AfterDeleteRecord handler: the owning query becomes the
//   table's SQLOwner, then row by row under the intent-read-write lock (10679, released with 10680 in every case), each delete firing the
//   events; RowsAffected += 1 per row. Otherwise one DeleteVisibleRecords call, RowsAffected :=
//   the rows of the result.
//   A failure part way (a key violation, a veto) leaves the rows changed before it changed
//   (inside a transaction ROLLBACK takes them back); the row in hand is cancelled. The SELECT
//   with its table is freed at the end of the run in every case.
//
// Ownership: each statement owns its SET lists, value expressions and SELECT.
// Threads: one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/VLMSQLCommand.h"
#include "engine/sql/VLMSQLExpression.h"

class TVLMSQLSelect;
class TVLMTable;

class TVLMSQLUpdate : public TVLMSQLCommand {
 public:
  TVLMSQLUpdate(TVLMLexer* Lexer, TDataSet* Dataset, const TVLMSQLStatementOwner* Owner);
  ~TVLMSQLUpdate() override;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;

  bool InMemory = false;
  std::string TableName;
  std::string Password;
  std::vector<std::string> Columns;
  std::vector<std::unique_ptr<TVLMSQLExpression>> Values;
  std::unique_ptr<TVLMSQLSelect> Select;
  // How the last run changed its rows: true in bulk, false row by row.
  bool RanInBulk = false;

 private:
  void UpdateInBulk(TVLMTable& Table);
  void UpdateRowByRow(TVLMTable& Table);
};

class TVLMSQLDelete : public TVLMSQLCommand {
 public:
  TVLMSQLDelete(TVLMLexer* Lexer, TDataSet* Dataset, const TVLMSQLStatementOwner* Owner);
  ~TVLMSQLDelete() override;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;

  std::unique_ptr<TVLMSQLSelect> Select;
  bool RanInBulk = false;
};
