// TVLMDataSet: the data-provider support (see VLMDataSet.h and VLMProvider.h).
#include <memory>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMProvider.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/core/VLMSession.h"

// Gives a data provider what it needs from the dataset: whether a transaction is open, starting
// and ending one, an update-handler hook, and running SQL through a temporary query. The provider
// DB flag is raised around starting a transaction and running a statement. It is lowered
// afterwards unless it was already set. On failure, errors from restoring the flag are swallowed
// so the original exception is rethrown.
bool TVLMDataSet::PSInTransaction() {
  // The lookup order is the cursor's session, then the dataset's database, then a database found
  // by name in the default session.
  if (FHandle != nullptr && FHandle->FSession != nullptr) return FHandle->FSession->GetInTransaction();
  if (FDatabase != nullptr) return FDatabase->Connected() && FDatabase->InTransaction();
  if (DefaultSession == nullptr) return false;
  TVLMDatabase* database = DefaultSession->DoFindDatabase(FDatabaseName, nullptr);
  return database != nullptr && database->Connected() && database->InTransaction();
}

void TVLMDataSet::PSStartTransaction() {
  // Remembers whether the flag was already set, so a flag raised by the caller stays raised.
  const bool held = DBFlag(kVLMDBFlagProvider);
  SetDBFlag(kVLMDBFlagProvider, true);
  try {
    FDatabase->StartTransaction();
  } catch (...) {
    if (!held) {
      try {
        SetDBFlag(kVLMDBFlagProvider, false);
      } catch (...) {
        // The transaction's error is the one to report.
      }
    }
    throw;
  }
}

// Unlike start, this lowers the flag whether or not it was set before, on success and on failure.
void TVLMDataSet::PSEndTransaction(bool Commit) {
  try {
    if (FDatabase == nullptr) SetDBFlag(kVLMDBFlagProvider, true);
    if (Commit)
      FDatabase->Commit(true);
    else
      FDatabase->Rollback();
  } catch (...) {
    try {
      SetDBFlag(kVLMDBFlagProvider, false);
    } catch (...) {
      // The transaction's error is the one to report.
    }
    throw;
  }
  SetDBFlag(kVLMDBFlagProvider, false);
}

bool TVLMDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) {
  // A handler that leaves action unchanged yields uaFail, so the result is false.
  if (!OnUpdateRecord) return false;
  TUpdateAction action = uaFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == uaApplied;
}

int32_t TVLMDataSet::PSExecuteStatement(const std::string& SQL, const TParams* Params,
                                        std::unique_ptr<TDataSet>* ResultSet) {
  const bool held = DBFlag(kVLMDBFlagProvider);
  SetDBFlag(kVLMDBFlagProvider, true);
  auto restore = [&]() {
    if (!held) SetDBFlag(kVLMDBFlagProvider, false);
  };
  int32_t rows = 0;
  try {
    // The query is freed on return unless it is moved into ResultSet.
    auto query = std::make_unique<TVLMQuery>(nullptr);
    if (FInMemory) query->SetInMemory(true);
    query->SetDatabaseName(FDatabaseName);
    query->SetSessionName(FSessionName);
    TStringList lines;
    lines.SetText(FixNames(SQL));
    query->SetQuery(lines);
    if (Params != nullptr) {
      query->Params().Assign(*Params);
      if (Params->Count() > 0) FixParams(*query);
    }
    query->ExecSQL();
    rows = query->RowsAffected();
    // The caller receives the query only after ExecSQL succeeds.
    if (ResultSet != nullptr) *ResultSet = std::move(query);
  } catch (...) {
    try {
      restore();
    } catch (...) {
      // The statement's error is the one to report.
    }
    throw;
  }
  restore();
  return rows;
}
