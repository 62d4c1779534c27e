// TVLMSQLInsert: INSERT INTO [MEMORY] table [PASSWORD 'text'] [(column {, column})]
// (VALUES (value {, value}) | SELECT ...). The dispatcher makes it for a command led by INSERT;
// Parse starts at that word.
//
// Parsing (EVLMException with the token's text, line and column; "Unexpected end" with the
// last token's line and column):
//   30204 "Blank SQL command"                   no token at all
//   30205 "Unexpected end ..."                  nothing after INSERT
//   30206 "Token 'INTO' expected, but ..."      INTO missing
//   30207 / 30208 "Table name expected ..."     no name (or reserved word) for the table, after
//                                               INTO / after MEMORY
//   30209 / 30211 / 30213 "Unexpected end ..."  the command ends after the table, the password,
//                                               the column list
//   30210 "Quoted password expected ..."        PASSWORD without a quoted string
//   2156  "Field name expected ..."             a column of the list that is no name
//   30212 "')' or ',' symbol expected ..."      after a column of the list
//   30214 "'(' symbol expected ..."             VALUES without "("
//   30203 "Unexpected end ..."                  the values list ends early
//   30357 "Error parsing parameter '%s' ..."    a value that is no value expression
//   30215 "')' or ',' symbol expected ..."      two values without "," between them
//   30391 "%d columns named for %d values ..."  a column list whose length differs from the
//                                               number of values (at the list's "(")
//   30387 "Unexpected token ..."                a token after the values list or after the
//                                               SELECT, or anything else than VALUES or SELECT
//                                               after the table (the end is 30209 / 30211 / 30213)
// The SELECT after the table is parsed by TVLMSQLSelect on the same lexer, with its own errors.
// Every "," of a list is required: no value goes into a column that nobody named.
//
// Running (ExecSQL): a table component is made on the owner's database and session (MEMORY when
// the statement or the owner says so), given the owning query as its SQLOwner and opened; it is closed and freed at the end in every
// case. VALUES: one record is inserted; value i goes into the field named by column i, or, with
// no column list, into field i of the table (more values than the table has fields raise 30395
// "%d values for table %s of %d fields" before anything is inserted); each value is computed once (a NULL clears the
// field) and stored with SetVLMVariantIntoField; the record is posted (the database component's
// insert events fire; a Before event vetoes with its error); RowsAffected := 1. A failure before
// or in the post cancels the insert: nothing is written. SELECT: the SELECT runs as a read-only
// result and its rows are appended by the dataset copy (fields matched by name); RowsAffected :=
// the rows added; a copy log that is not empty raises 11350 "Error - INSERT from SELECT failed,
// table name = %s, error log: %s". A column list with SELECT raises 30393 at the list's "(" (the
// copy matches fields by name, so the list could not be honoured).
// Errors of the table component (an unknown column or table, a field index past the table's
// fields, constraint and key violations) pass on unchanged.
//
// Ownership: the statement owns its column list, its value expressions and its SELECT.
// Threads: one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/VLMSQLCommand.h"
#include "engine/sql/VLMSQLExpression.h"

class TVLMSQLSelect;

class TVLMSQLInsert : public TVLMSQLCommand {
 public:
  TVLMSQLInsert(TVLMLexer* Lexer, TDataSet* Dataset, const TVLMSQLStatementOwner* Owner);
  ~TVLMSQLInsert() override;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;

  bool InMemory = false;
  std::string TableName;
  std::string Password;
  std::vector<std::string> Columns;
  std::vector<std::unique_ptr<TVLMSQLExpression>> Values;
  std::unique_ptr<TVLMSQLSelect> Select;

 private:
  void ParseColumns();
  void ParseValues();
  void InsertValues(TDataSet& Table);
  void InsertSelected(TDataSet& Table);

  int32_t FColumnsLine = 0;  // the column list's "("
  int32_t FColumnsColumn = 0;
};

// What UPDATE, DELETE and INSERT read as a table name: a name token or a reserved word.
bool VLMIsTableNameToken(const TToken& Token);
// A value expression of a statement: the owner's session, database and in-memory flag, the
// lexer's parameters.
std::unique_ptr<TVLMSQLExpression> VLMNewStatementExpression(const TVLMSQLCommand& Statement);
