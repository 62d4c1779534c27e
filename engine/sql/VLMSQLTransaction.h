// The transaction statements: START TRANSACTION (TVLMStartTransaction), COMMIT [NOFLUSH]
// (TVLMCommit) and ROLLBACK (TVLMRollback). The dispatcher makes them for a command whose first
// word is START, COMMIT or ROLLBACK; Parse starts at that word.
//
// Each runs on the database component of the dataset that executes it (the query component, a
// TVLMDataSet whose database is open while it executes): StartTransaction, Commit(Flush) and
// Rollback. None returns a result cursor; RowsAffected stays 0.
//
// Parsing: after START a token must follow (10845 "Unexpected end of SQL command found at line
// %d, column %d" at START) and must be the word TRANSACTION (10846 "SQL token expected, but '%s'
// found at line %d, column %d" at that token). COMMIT reads one more token: NOFLUSH makes Flush
// false; any other word after COMMIT is ignored, as is everything after ROLLBACK.
//
// Failure while running: the database component's errors pass on unchanged (10831 on MEMORY or
// TEMP, 10814 when a transaction is open already, 10816 / 10818 when none is). A dataset that is
// no access-component dataset or has no database raises 10320 "Nil pointer occured".
//
// Ownership: the dataset and its database are borrowed. Threads: one at a time.
#pragma once

#include "engine/sql/VLMSQLCommand.h"

class TVLMStartTransaction : public TVLMSQLCommand {
 public:
  using TVLMSQLCommand::TVLMSQLCommand;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;
};

class TVLMCommit : public TVLMSQLCommand {
 public:
  using TVLMSQLCommand::TVLMSQLCommand;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;

  bool Flush = true;  // false after NOFLUSH
};

class TVLMRollback : public TVLMSQLCommand {
 public:
  using TVLMSQLCommand::TVLMSQLCommand;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;
};
