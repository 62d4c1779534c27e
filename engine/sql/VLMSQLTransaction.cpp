/*
 * Parses and runs the three transaction statements; each ExecSQL ignores its materialize, live and
 * read-only arguments, finds the running dataset's database through DatabaseOf and calls the
 * matching database method.
 */
#include "engine/sql/VLMSQLTransaction.h"

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

// The database component of the dataset that runs the statement.
TVLMDatabase& DatabaseOf(TDataSet* Dataset) {
  // The cast gives nil for a dataset that is no TVLMDataSet, so that case and a dataset without a
  // database both raise 10320.
  auto* dataset = dynamic_cast<TVLMDataSet*>(Dataset);
  if (dataset == nullptr || dataset->Database() == nullptr) {
    throw EVLMException(10320, ErrorLNilPointer);
  }
  return *dataset->Database();
}

}  // namespace

void TVLMStartTransaction::Parse() {
  GetCurrentToken();  // START
  if (!GetNextToken()) {
    throw EVLMException(10845, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
  }
  if (!IsWord(rwTRANSACTION)) {
    throw EVLMException(10846, ErrorGSQLCommandExpected, Token.Text, Token.Line, Token.Column);
  }
}

void TVLMStartTransaction::ExecSQL(TDataSet* Dataset, bool, bool, bool&) {
  DatabaseOf(Dataset).StartTransaction();
}

void TVLMCommit::Parse() {
  GetCurrentToken();  // COMMIT
  Flush = true;
  // At the end of the command GetNextToken fails and Flush stays true; a word other than NOFLUSH
  // raises nothing.
  if (GetNextToken() && IsWord(rwNOFLUSH)) Flush = false;
}

void TVLMCommit::ExecSQL(TDataSet* Dataset, bool, bool, bool&) {
  DatabaseOf(Dataset).Commit(Flush);
}

void TVLMRollback::ExecSQL(TDataSet* Dataset, bool, bool, bool&) {
  DatabaseOf(Dataset).Rollback();
}
