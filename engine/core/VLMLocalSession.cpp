/*
 * Implements the local session, which attaches to the one database data in DBDataList that matches
 * its database, creating it there when none exists. Lookup and creation run under DBDataList's
 * lock, which TDBDataListLock holds for a scope; nested calls take it again, as
 * FindOrCreateDatabaseData does through FindDatabaseData. Connecting stores FDatabaseData before
 * ConnectSession and clears it on failure. Disconnecting rolls back, detaches and frees unused
 * data, passing on only the first failure. Queries on a detached session go through
 * AttachTemporarily, and the owned transaction is freed after every Commit or Rollback.
 */
#include "engine/core/VLMLocalSession.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMDatabaseDataFactory.h"
#include "engine/core/VLMTransaction.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

// Holds DBDataList's lock for a scope. Failure: 11236 while the engine is stopped.
class TDBDataListLock {
 public:
  // DBDataList is read once and checked before Lock. A throwing constructor runs no destructor, so
  // Unlock only follows a successful Lock.
  TDBDataListLock() : FList(DBDataList) {
    if (FList == nullptr) throw EVLMException(11236, ErrorLNilPointer);
    FList->Lock();
  }
  ~TDBDataListLock() { FList->Unlock(); }
  // Not copyable, so each Lock is matched by exactly one Unlock.
  TDBDataListLock(const TDBDataListLock&) = delete;
  TDBDataListLock& operator=(const TDBDataListLock&) = delete;

 private:
  TVLMDBDataList* FList;
};

}  // namespace

void VLMSetDiskDatabaseDataFactory(TVLMDiskDatabaseDataFactory Factory) {
  if (!Factory) {
    // An empty factory registers an empty Disk maker, so the registration is cleared rather than
    // kept.
    VLMRegisterDatabaseDataFactory(TVLMEngineKind::Disk, {});
    return;
  }
  // Factory is moved into the lambda, which owns it from then on.
  VLMRegisterDatabaseDataFactory(TVLMEngineKind::Disk,
                                 [Factory = std::move(Factory)](const TVLMBaseSession* Session)
                                     -> std::unique_ptr<TVLMDatabaseData> {
                                   // A disk database is always made for a session.
                                   if (Session == nullptr) return nullptr;
                                   return Factory(*Session);
                                 });
}

TVLMLocalSession::TVLMLocalSession(TFileSystem& FileSystem, TVLMDiskDatabaseDataFactory Factory)
    : FFileSystem(FileSystem), FFactory(std::move(Factory)) {}

TVLMLocalSession::~TVLMLocalSession() {
  // FreeTransaction runs after CloseSession and cannot throw, so a transaction still held is freed
  // here as well.
  CloseSession();
  FreeTransaction();
}

// ---- Database data lookup ------------------------------------------------------------------

bool TVLMLocalSession::IsAppropriateDatabaseData(TVLMDatabaseData* Data) {
  if (Data == nullptr) return false;
  // A built-in database is found by its name alone, and only by it.
  if (Data->IsBuiltIn()) return Data->DatabaseName == DatabaseName;
  // A session with a built-in name never matches disk data, even one whose name equals
  // DatabaseFileName.
  if (VLMIsBuiltInDatabaseName(DatabaseName)) return false;
  // The same text names the same file; other texts only when the file system says so
  // (device and inode: case and redundant path parts do not matter, case-only twins differ).
  return Data->DatabaseName == DatabaseFileName ||
         FFileSystem.SameFile(Data->DatabaseName, DatabaseFileName);
}

TVLMDatabaseData* TVLMLocalSession::FindDatabaseData() {
  TDBDataListLock lock;
  // The list cannot change during the scan because the lock is held. The first match wins: of two
  // entries naming the same file, only the earlier is found.
  const int32_t count = DBDataList->Count();
  for (int32_t i = 0; i < count; ++i) {
    TVLMDatabaseData* data = DBDataList->Items(i);
    if (IsAppropriateDatabaseData(data)) return data;
  }
  return nullptr;
}

TVLMDatabaseData* TVLMLocalSession::CreateDatabaseData() {
  TDBDataListLock lock;
  std::unique_ptr<TVLMDatabaseData> data;
  // The session's own maker takes precedence. If it returns null, that raises rather than falling
  // back to the Disk maker.
  if (FFactory) {
    data = FFactory(*this);
    if (data == nullptr) throw EVLMException(kVLMCodeNoDatabaseDataMaker, ErrorGNotImplementedYet);
  } else {
    data = VLMMakeDatabaseData(TVLMEngineKind::Disk, this);
  }
  // Naming it after DatabaseFileName lets later FindDatabaseData calls match it by the exact-text
  // test.
  data->DatabaseName = DatabaseFileName;
  // The pointer is taken before the move; data is empty after Add.
  TVLMDatabaseData* result = data.get();
  DBDataList->Add(std::move(data));
  return result;
}

TVLMDatabaseData* TVLMLocalSession::FindOrCreateDatabaseData() {
  TDBDataListLock lock;
  // Find and create run under one hold of the lock, so two sessions cannot both add data for the
  // same file.
  if (TVLMDatabaseData* data = FindDatabaseData()) return data;
  return CreateDatabaseData();
}

template <typename TOperation>
auto TVLMLocalSession::AttachTemporarily(TOperation&& Operation) {
  TDBDataListLock lock;
  if (FDatabaseData != nullptr) return Operation(FDatabaseData);
  TVLMDatabaseData* data = FindDatabaseData();
  // A database data made only for this call leaves again (its destructor takes it out of
  // DBDataList) before the list's lock is released, also when the operation raises.
  struct TCreatedHere {
    TVLMDatabaseData* Data = nullptr;
    ~TCreatedHere() { delete Data; }
  } created;
  if (data == nullptr) {
    data = CreateDatabaseData();
    created.Data = data;
  }
  return Operation(data);
}

// ---- Connection ----------------------------------------------------------------------------

bool TVLMLocalSession::GetConnected() {
  return FDatabaseData != nullptr;
}

void TVLMLocalSession::SetConnected(bool Value) {
  // Setting the current state again does nothing and takes no lock.
  if (GetConnected() == Value) return;
  TDBDataListLock lock;
  if (Value) {
    // A transaction left from an earlier attachment is dropped before attaching.
    FreeTransaction();
    TVLMDatabaseData* data = FindOrCreateDatabaseData();
    // Set before ConnectSession; the catch below resets it and SessionID to -1, so a failed
    // connect ends detached.
    FDatabaseData = data;
    try {
      data->ConnectSession(this);
    } catch (...) {
      FDatabaseData = nullptr;
      SessionID = -1;
      try {
        // Data that has no connected session left after the failed connect is freed.
        data->FreeIfNoSessionsConnected();
      } catch (...) {
        // The connect failure is the one to report.
      }
      throw;
    }
    return;
  }
  // Disconnect: every step runs; the first failure passes on once the session is detached.
  std::exception_ptr failure;
  if (FTransaction != nullptr) {
    try {
      FTransaction->Rollback();
    } catch (...) {
      failure = std::current_exception();
    }
    // The transaction is freed even when its rollback raised.
    FreeTransaction();
  }
  // The pointer is copied before FDatabaseData is cleared so the free step can still reach the
  // data.
  TVLMDatabaseData* data = FDatabaseData;
  try {
    data->DisconnectSession(this);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  FDatabaseData = nullptr;
  SessionID = -1;
  try {
    data->FreeIfNoSessionsConnected();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TVLMLocalSession::CreateDatabase() {
  TDBDataListLock lock;
  // Checking and creating under one lock keeps another session from adding this database in
  // between.
  if (FindDatabaseData() != nullptr) throw EVLMException(20092, ErrorADatabaseAlreadyOpen);
  TVLMDatabaseData* data = CreateDatabaseData();
  try {
    data->CreateDatabase(this);
  } catch (...) {
    try {
      data->FreeIfNoSessionsConnected();
    } catch (...) {
      // The creation failure is the one to report.
    }
    throw;
  }
  // On success the data is also freed when no session is connected; a failure here reaches the
  // caller.
  data->FreeIfNoSessionsConnected();
}

void TVLMLocalSession::FlushFileBuffers() {
  if (FDatabaseData == nullptr) throw EVLMException(11235, ErrorLNilPointer);
  FDatabaseData->FlushFileBuffers();
}

// ---- Database-level queries ----------------------------------------------------------------

double TVLMLocalSession::GetFormatVersion() {
  return AttachTemporarily([this](TVLMDatabaseData* data) { return data->GetFormatVersion(this); });
}

int32_t TVLMLocalSession::GetTotalPageCount() {
  return AttachTemporarily(
      [this](TVLMDatabaseData* data) { return data->GetTotalPageCount(this); });
}

int32_t TVLMLocalSession::GetFreePageCount() {
  return AttachTemporarily([this](TVLMDatabaseData* data) { return data->GetFreePageCount(this); });
}

bool TVLMLocalSession::IsDatabaseEncrypted() {
  return AttachTemporarily(
      [this](TVLMDatabaseData* data) { return data->IsDatabaseEncrypted(this); });
}

bool TVLMLocalSession::IsDatabaseEncryptedByPassword() {
  return AttachTemporarily(
      [this](TVLMDatabaseData* data) { return data->IsDatabaseEncryptedByPassword(this); });
}

bool TVLMLocalSession::IsCryptoParamsValid() {
  return AttachTemporarily(
      [this](TVLMDatabaseData* data) { return data->IsCryptoParamsValid(this); });
}

bool TVLMLocalSession::GetDatabaseExists() {
  // Asks only the file system; no database data is looked up or locked.
  return FFileSystem.Exists(DatabaseFileName);
}

void TVLMLocalSession::GetTablesList(TStringList& List) {
  AttachTemporarily([&List](TVLMDatabaseData* data) { data->GetTablesList(List); });
}

bool TVLMLocalSession::TableExists(const std::string& Name) {
  return AttachTemporarily([&Name](TVLMDatabaseData* data) { return data->TableExists(Name); });
}

void TVLMLocalSession::MakeExeDatabase(const std::string& FileName1, const std::string& FileName2) {
  AttachTemporarily(
      [&](TVLMDatabaseData* data) { data->MakeExeDatabase(this, FileName1, FileName2); });
}

void TVLMLocalSession::RemoveDatabaseFromExe() {
  AttachTemporarily([this](TVLMDatabaseData* data) { data->RemoveDatabaseFromExe(this); });
}

bool TVLMLocalSession::IsVellumarkDatabaseFile() {
  return AttachTemporarily(
      [this](TVLMDatabaseData* data) { return data->IsVellumarkDatabaseFile(this); });
}

// ---- Transactions --------------------------------------------------------------------------

bool TVLMLocalSession::GetInTransaction() {
  return FTransaction != nullptr;
}

void TVLMLocalSession::StartTransaction() {
  TDBDataListLock lock;
  // The checks run in order: detached, already open, then a built-in name or no transaction
  // support. The transaction exists only after all of them pass.
  if (FDatabaseData == nullptr) throw EVLMException(10813, ErrorLNilPointer);
  if (FTransaction != nullptr) {
    throw EVLMException(10814, ErrorLTransactionAlreadyStarted, FDatabaseData->DatabaseName);
  }
  if (VLMIsBuiltInDatabaseName(FDatabaseData->DatabaseName) ||
      !FDatabaseData->SupportsTransactions()) {
    throw EVLMException(10831, ErrorLTransactionOnNotDiskDatabase);
  }
  FTransaction = std::make_unique<TVLMTransaction>(this, FDatabaseData);
}

void TVLMLocalSession::Commit(bool Flush) {
  if (FDatabaseData == nullptr) throw EVLMException(10815, ErrorLNilPointer);
  if (FTransaction == nullptr) {
    throw EVLMException(10816, ErrorLTransactionIsNotStarted, FDatabaseData->DatabaseName);
  }
  // The transaction ends here whatever its commit does: it has written everything, rolled
  // back, or reported an incomplete write, and holds no locks any more.
  struct TFreeAtExit {
    TVLMLocalSession* Session;
    ~TFreeAtExit() { Session->FreeTransaction(); }
  } freeAtExit{this};
  FTransaction->Commit(Flush);
}

void TVLMLocalSession::Rollback() {
  if (FDatabaseData == nullptr) throw EVLMException(10817, ErrorLNilPointer);
  if (FTransaction == nullptr) {
    throw EVLMException(10818, ErrorLTransactionIsNotStarted, FDatabaseData->DatabaseName);
  }
  struct TFreeAtExit {
    TVLMLocalSession* Session;
    ~TFreeAtExit() { Session->FreeTransaction(); }
  } freeAtExit{this};
  // The same guard as Commit: freeAtExit frees the transaction whether Rollback returns or raises.
  FTransaction->Rollback();
}

void TVLMLocalSession::RemoveAllLocks() {
  // A detached session has nothing to remove, so this does nothing then.
  if (FDatabaseData != nullptr) FDatabaseData->RemoveAllLocks(SessionID);
}

void TVLMLocalSession::FreeTransaction() noexcept {
  FTransaction.reset();
}

// ---- Cursors -------------------------------------------------------------------------------

void TVLMLocalSession::AddCursor(TVLMCursor* Cursor) {
  if (Cursor == nullptr) return;
  // The linear search keeps one entry per cursor; a null cursor is never added.
  if (std::find(FCursors.begin(), FCursors.end(), Cursor) == FCursors.end()) {
    FCursors.push_back(Cursor);
  }
}

void TVLMLocalSession::RemoveCursor(TVLMCursor* Cursor) {
  const auto it = std::find(FCursors.begin(), FCursors.end(), Cursor);
  // An unregistered cursor leaves the list unchanged, yet an open transaction is still told to
  // forget it.
  if (it != FCursors.end()) FCursors.erase(it);
  if (FTransaction != nullptr) FTransaction->ForgetCursor(Cursor);
}
