// TVLMDatabase: the database-wide operations, transactions, statistics and the events that the
// datasets and the SQL processor fire through the component.
#include <type_traits>

#include "engine/access/VLMDatabase.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/FileIO.h"
#include "platform/FileSystem.h"
#include "platform/db/DBError.h"

namespace {

// Failure codes of the database-wide operations.
constexpr int32_t kGetTablesListNilCode = 10877;
constexpr int32_t kIsDatabaseEncryptedMissingCode = 10735;
constexpr int32_t kIsEncryptedByPasswordMissingCode = 10736;
constexpr int32_t kIsCryptoParamsValidMissingCode = 10737;
constexpr int32_t kMakeExeMissingCode = 11286;
constexpr int32_t kMakeExeNotExclusiveCode = 11287;
constexpr int32_t kRemoveFromExeMissingCode = 11297;
constexpr int32_t kRemoveFromExeNotExclusiveCode = 11299;

constexpr char kCannotDeleteDatabaseFile[] = "Cannot delete database file '%s': %s";
constexpr char kCannotRenameDatabaseFile[] = "Cannot rename database file '%s' to '%s': %s";

}  // namespace

// Each file, encryption and executable operation below calls this before it creates a handle or
// changes a file, so a bad database or session name fails first.
void TVLMDatabase::CheckNames() {
  CheckDatabaseName();
  CheckSessionName(true);
}

template <typename TOperation>
auto TVLMDatabase::WithHandle(TOperation&& Operation) {
  // The session lock is held for the whole call, including the time the temporary handle exists.
  TVLMSessionLockGuard lock(*FSession);
  // When connected, the operation runs on the open handle. Otherwise a handle from CreateHandle is
  // used just for this call and is destroyed on return. A null handle is reported through
  // DatabaseError.
  if (FHandle != nullptr) return Operation(*FHandle);
  std::unique_ptr<TVLMLocalSession> handle = CreateHandle();
  if (handle == nullptr) DatabaseError(ErrorADatabaseCreate, this);
  return Operation(*handle);
}

template <typename TOperation>
auto TVLMDatabase::WithConnection(TOperation&& Operation) {
  // The caller's connected state is kept. A closed component is opened only for the call and
  // closed afterwards; an already open one is left open.
  const bool wasConnected = Connected();
  if (!wasConnected) Open();
  try {
    // A void result cannot be stored in `auto result`, so the void and value cases need separate
    // branches.
    if constexpr (std::is_void_v<decltype(Operation(*FHandle))>) {
      Operation(*FHandle);
      if (!wasConnected) Close();
    } else {
      auto result = Operation(*FHandle);
      if (!wasConnected) Close();
      return result;
    }
  } catch (...) {
    // On failure, a close that also fails is swallowed so that `throw;` rethrows the operation's
    // own exception.
    if (!wasConnected) {
      try {
        Close();
      } catch (...) {
        // The first error is the one to report.
      }
    }
    throw;
  }
}

// ---- File operations ------------------------------------------------------------------------

void TVLMDatabase::CreateDatabase() {
  CheckNames();
  // CheckConnected guards the operations that work on the file. CheckDisconnected guards the ones
  // that use FHandle directly.
  CheckConnected();
  TVLMSessionLockGuard lock(*FSession);
  // Creation always uses a fresh handle, not FHandle, and drops it on return.
  std::unique_ptr<TVLMLocalSession> handle = CreateHandle();
  if (handle == nullptr) DatabaseError(ErrorADatabaseCreate, this);
  handle->CreateDatabase();
}

void TVLMDatabase::DeleteDatabase() {
  CheckNames();
  CheckConnected();
  // The OS error is read right after the failed call, before another call can replace it.
  if (!PosixFileSystem().Delete(FDatabaseFileName))
    DatabaseErrorFmt(kCannotDeleteDatabaseFile,
                     {FDatabaseFileName, SysErrorMessage(GetLastOSError())}, this);
}

void TVLMDatabase::RenameDatabase(const std::string& NewName) {
  CheckNames();
  CheckConnected();
  if (!PosixFileSystem().Rename(FDatabaseFileName, NewName)) {
    DatabaseErrorFmt(kCannotRenameDatabaseFile,
                     {FDatabaseFileName, NewName, SysErrorMessage(GetLastOSError())}, this);
  }
  // The component now addresses the file under NewName for every later operation.
  FDatabaseFileName = NewName;
}

void TVLMDatabase::FlushFileBuffers() {
  CheckDisconnected();
  // FHandle is used directly, so CheckDisconnected must run first.
  FHandle->FlushFileBuffers();
}

void TVLMDatabase::GetTablesList(TStringList* List) {
  // A null list is rejected before any connection is opened.
  if (List == nullptr) throw EVLMException(kGetTablesListNilCode, ErrorLNilPointer);
  WithConnection([List](TVLMLocalSession& handle) {
    // The list is cleared only once the connection is up, so a failed open leaves its old contents
    // untouched.
    List->Clear();
    handle.GetTablesList(*List);
  });
}

bool TVLMDatabase::TableExists(const std::string& Name) {
  // This works whether the component is open or closed. A closed one is opened and closed around
  // the lookup.
  return WithConnection([&Name](TVLMLocalSession& handle) { return handle.TableExists(Name); });
}

// ---- Transactions ---------------------------------------------------------------------------

void TVLMDatabase::StartTransaction() {
  CheckDisconnected();
  // All transaction calls go straight to FHandle and need the CheckDisconnected check first.
  FHandle->StartTransaction();
}

void TVLMDatabase::Commit(bool FlushBuffers) {
  CheckDisconnected();
  // FlushBuffers is passed through unchanged to the handle's commit.
  FHandle->Commit(FlushBuffers);
}

void TVLMDatabase::Rollback() {
  CheckDisconnected();
  FHandle->Rollback();
}

bool TVLMDatabase::InTransaction() {
  CheckDisconnected();
  return FHandle->GetInTransaction();
}

void TVLMDatabase::RemoveAllLocks() {
  // Without a handle this does nothing. Unlike the transaction calls, it raises no state error.
  if (FHandle != nullptr) FHandle->RemoveAllLocks();
}

// ---- Statistics -----------------------------------------------------------------------------

int32_t TVLMDatabase::TotalPageCount() {
  // The statistics answer 0 when there is no handle instead of raising.
  return FHandle != nullptr ? FHandle->GetTotalPageCount() : 0;
}

int32_t TVLMDatabase::FreePageCount() {
  return FHandle != nullptr ? FHandle->GetFreePageCount() : 0;
}

int32_t TVLMDatabase::UsedPageCount() {
  if (FHandle == nullptr) return 0;
  // For example, 1000 total pages with 250 free gives 750 used.
  return FHandle->GetTotalPageCount() - FHandle->GetFreePageCount();
}

double TVLMDatabase::Density() {
  if (FHandle == nullptr) return 0;
  const int32_t total = FHandle->GetTotalPageCount();
  // An empty file answers 0, so the division below never divides by zero.
  if (total == 0) return 0;
  const int32_t used = total - FHandle->GetFreePageCount();
  // As a percentage: 750 used of 1000 total gives 75.0.
  return static_cast<double>(used) / static_cast<double>(total) * 100.0;
}

// ---- Encryption queries ---------------------------------------------------------------------

bool TVLMDatabase::IsDatabaseEncrypted() {
  // For a local database, a missing file is raised with its own code before the names are checked.
  // A non-local database goes straight to the handle.
  if (FLocalDatabase && !Exists())
    throw EVLMException(kIsDatabaseEncryptedMissingCode, ErrorLDatabaseFileDoesNotExitst,
                        FDatabaseFileName);
  CheckNames();
  return WithHandle([](TVLMLocalSession& handle) { return handle.IsDatabaseEncrypted(); });
}

bool TVLMDatabase::IsDatabaseEncryptedByPassword() {
  if (FLocalDatabase && !Exists())
    throw EVLMException(kIsEncryptedByPasswordMissingCode, ErrorLDatabaseFileDoesNotExitst,
                        FDatabaseFileName);
  CheckNames();
  return WithHandle(
      [](TVLMLocalSession& handle) { return handle.IsDatabaseEncryptedByPassword(); });
}

bool TVLMDatabase::IsCryptoParamsValid() {
  if (FLocalDatabase && !Exists())
    throw EVLMException(kIsCryptoParamsValidMissingCode, ErrorLDatabaseFileDoesNotExitst,
                        FDatabaseFileName);
  CheckNames();
  return WithHandle([this](TVLMLocalSession& handle) {
    // The component's current crypto parameters are copied into the handle first, so a temporary
    // handle checks these parameters and not its own.
    handle.CryptoInfo = FCryptoParams->GetCryptoParams();
    return handle.IsCryptoParamsValid();
  });
}

bool TVLMDatabase::IsVellumarkDatabaseFile() {
  // Only local databases are accepted. A missing file answers false instead of raising, unlike the
  // three queries above.
  if (!FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
  if (!Exists()) return false;
  CheckNames();
  return WithHandle([](TVLMLocalSession& handle) { return handle.IsVellumarkDatabaseFile(); });
}

// ---- Executable databases -------------------------------------------------------------------

void TVLMDatabase::MakeExeDatabase(const std::string& ExeFileName,
                                   const std::string& NewExeFileName) {
  CheckNames();
  CheckConnected();
  // The checks run in order: names, connection state, local database, file present, exclusive
  // mode. Each later failure raises with its own code.
  if (!FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
  if (!Exists())
    throw EVLMException(kMakeExeMissingCode, ErrorLDatabaseFileDoesNotExitst, FDatabaseFileName);
  if (!FExclusive)
    throw EVLMException(kMakeExeNotExclusiveCode, ErrorLDatabaseIsNotInExclusiveMode,
                        FDatabaseName);
  // When the component is closed, this runs on a temporary handle; the checks above guarantee the
  // file exists and exclusive mode is set.
  WithHandle(
      [&](TVLMLocalSession& handle) { handle.MakeExeDatabase(ExeFileName, NewExeFileName); });
}

void TVLMDatabase::RemoveDatabaseFromExe() {
  CheckNames();
  CheckConnected();
  if (!FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
  if (!Exists())
    throw EVLMException(kRemoveFromExeMissingCode, ErrorLDatabaseFileDoesNotExitst,
                        FDatabaseFileName);
  if (!FExclusive)
    throw EVLMException(kRemoveFromExeNotExclusiveCode, ErrorLDatabaseIsNotInExclusiveMode,
                        FDatabaseName);
  // Here the same checks as MakeExeDatabase run first, each with its own failure code.
  WithHandle([](TVLMLocalSession& handle) { handle.RemoveDatabaseFromExe(); });
}

// ---- Client/server messages -----------------------------------------------------------------

void TVLMDatabase::SendTextMessage(const std::string& /*Text*/) {
  CheckDisconnected();
  // On a local database, each of the four message calls raises ErrorLOperationIsNotSupported once
  // the connection check has passed.
  if (FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
}

void TVLMDatabase::SendBinaryMessage(const char* /*Buffer*/, int32_t /*Size*/) {
  CheckDisconnected();
  if (FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
}

void TVLMDatabase::SendStreamMessage(TStream* /*Stream*/) {
  CheckDisconnected();
  if (FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
}

void TVLMDatabase::ReceiveMessage() {
  CheckDisconnected();
  if (FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
}

// ---- Events ---------------------------------------------------------------------------------

void TVLMDatabase::DoOnProgress(double Progress, TVLMDatabaseOperation Operation, bool& Abort) {
  // The handler gets this component as sender. Abort is passed through unchanged, so the caller's
  // initial value stands when no handler is set.
  if (OnProgress) OnProgress(this, Progress, Operation, Abort);
}

void TVLMDatabase::DoOnTableProgress(TComponent* Sender, double Progress,
                                     TVLMTableOperation Operation, bool& Abort) {
  // The sender is the table component that reported, not this database.
  if (OnTableProgress) OnTableProgress(Sender, Progress, Operation, Abort);
}

void TVLMDatabase::DoBeforeInsertRecord(TVLMDataSet* Sender, const std::string& TableName,
                                        const TVLMFieldValues& Values, bool& Abort) {
  // Abort is reset before the handler runs, so the operation proceeds when no handler is assigned.
  Abort = false;
  if (BeforeInsertRecord) BeforeInsertRecord(Sender, TableName, Values, Abort);
}

void TVLMDatabase::DoBeforeUpdateRecord(TVLMDataSet* Sender, const std::string& TableName,
                                        const TVLMFieldValues& OldValues,
                                        const TVLMFieldValues& NewValues, bool& Abort) {
  Abort = false;
  if (BeforeUpdateRecord) BeforeUpdateRecord(Sender, TableName, OldValues, NewValues, Abort);
}

void TVLMDatabase::DoBeforeDeleteRecord(TVLMDataSet* Sender, const std::string& TableName,
                                        const TVLMFieldValues& Values, bool& Abort) {
  Abort = false;
  if (BeforeDeleteRecord) BeforeDeleteRecord(Sender, TableName, Values, Abort);
}

void TVLMDatabase::DoBeforeExecuteSQL(TVLMQuery* Sender, bool& Abort) {
  // The same reset applies to SQL execution, so a query runs unless a handler sets Abort.
  Abort = false;
  if (BeforeExecuteSQL) BeforeExecuteSQL(Sender, Abort);
}

void TVLMDatabase::DoAfterInsertRecord(TVLMDataSet* Sender, const std::string& TableName,
                                       const TVLMFieldValues& Values) {
  // After-events carry no abort flag and do nothing without a handler.
  if (AfterInsertRecord) AfterInsertRecord(Sender, TableName, Values);
}

void TVLMDatabase::DoAfterUpdateRecord(TVLMDataSet* Sender, const std::string& TableName,
                                       const TVLMFieldValues& OldValues,
                                       const TVLMFieldValues& NewValues) {
  if (AfterUpdateRecord) AfterUpdateRecord(Sender, TableName, OldValues, NewValues);
}

void TVLMDatabase::DoAfterDeleteRecord(TVLMDataSet* Sender, const std::string& TableName,
                                       const TVLMFieldValues& Values) {
  if (AfterDeleteRecord) AfterDeleteRecord(Sender, TableName, Values);
}

void TVLMDatabase::DoAfterExecuteSQL(TVLMQuery* Sender) {
  if (AfterExecuteSQL) AfterExecuteSQL(Sender);
}

void TVLMDatabase::DoOnError(TComponent* Sender, int32_t ErrorCode, int32_t NativeError,
                             const std::string& ErrorMessage) {
  // The engine code, native code and message are handed on exactly as received.
  if (OnError) OnError(Sender, ErrorCode, NativeError, ErrorMessage);
}
