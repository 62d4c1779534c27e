/*
 * Manages a database component that connects to a local database through a session, either by
 * borrowing a handle another component already opened under the same name or by creating,
 * connecting and owning its own handle. FHandle always points at the handle in use; FOwnHandle
 * holds it only when this component owns it, and FHandleBorrowed tells the two cases apart.
 * Closing first closes the registered datasets and, for an owner, every component borrowing its
 * handle, before the handle is disconnected. Names are checked against the other databases in the
 * same session, and moving to another session re-runs that check.
 */
#include "engine/access/VLMDatabase.h"

#include <algorithm>

#include "engine/access/VLMAccessCodes.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/Format.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"

// Set once any database is created with a designing owner; nothing here resets it.
bool VLMDesignTimeFlag = false;

TVLMDatabase::TVLMDatabase(TComponent* AOwner)
    : TComponent(AOwner),
      FDatabaseName(GetTemporaryName(kDefaultNamePrefix)),
      FBackupParams(std::make_unique<TVLMBackupParamsEditor>()),
      FLockParams(std::make_unique<TVLMLockParamsEditor>()),
      FOptions(std::make_unique<TVLMOptionsEditor>()),
      FCryptoParams(std::make_unique<TVLMCryptoParamsEditor>()),
      FConnectionParams(std::make_unique<TVLMConnectionParamsEditor>()) {
  // The owning session comes first and DefaultSession second; with neither, construction throws.
  TVLMSession* session = dynamic_cast<TVLMSession*>(AOwner);
  if (session == nullptr) session = DefaultSession;
  if (session == nullptr)
    throw EVLMException(kVLMCodeEngineNotInitialized, ErrorAEngineNotInitialized);
  FSession = session;
  FSessionName = session->SessionName();
  // Registration puts this component in the session's list, which ValidateName and CloseBorrowers
  // scan.
  session->AddDatabase(this);
  if (AOwner != nullptr && AOwner->ComponentState().Contains(csDesigning)) VLMDesignTimeFlag = true;
}

TVLMDatabase::~TVLMDatabase() {
  try {
    Close();
  } catch (...) {
    // A destructor never throws; Close has let the handle go all the same.
  }
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  FSession = nullptr;
}

// ---- Connection -----------------------------------------------------------------------------

std::unique_ptr<TVLMLocalSession> TVLMDatabase::CreateHandle() {
  // Without a local database there is no handle: Open turns this into an error, Exists into false.
  if (!FLocalDatabase) return nullptr;
  auto handle = std::make_unique<TVLMLocalSession>();
  handle->DatabaseName = FDatabaseName;
  handle->DatabaseFileName = FDatabaseFileName;
  handle->LockParams = FLockParams->GetLockParams();
  handle->Settings = FOptions->GetOptions();
  handle->CryptoInfo = FCryptoParams->GetCryptoParams();
  FHandleBorrowed = false;
  return handle;
}

void TVLMDatabase::Open() {
  // An open database makes Open a no-op, and BeforeConnect does not fire.
  if (FHandle != nullptr) return;
  if (BeforeConnect) BeforeConnect(this);
  CheckDatabaseName();
  CheckSessionName(true);
  // A shared handle found under the same name is borrowed as it is, with no dbOpen notification
  // and no copy of its settings back into the editors.
  if (FHandleShared) {
    if (TVLMLocalSession* shared = FSession->FindDatabaseHandle(FDatabaseName)) {
      FHandle = shared;
      FHandleBorrowed = true;
      if (AfterConnect) AfterConnect(this);
      return;
    }
  }
  {
    // The session lock covers creation, connection and notification; AfterConnect runs after it is
    // released.
    TVLMSessionLockGuard lock(*FSession);
    std::unique_ptr<TVLMLocalSession> handle = CreateHandle();
    if (handle == nullptr) DatabaseError(ErrorADatabaseOpenError, this);
    handle->ReadOnly = FReadOnly;
    handle->Exclusive = FExclusive;
    handle->SetConnected(true);  // a failure frees the unconnected handle on the way out
    // Connecting may change these values, so the actual values are copied back into the
    // component's own state.
    FReadOnly = handle->ReadOnly;
    FOptions->SetOptions(handle->Settings);
    FCryptoParams->SetCryptoParams(handle->CryptoInfo);
    // Ownership is taken only after a successful connect, so a failure leaves FHandle null and the
    // component closed.
    FOwnHandle = std::move(handle);
    FHandle = FOwnHandle.get();
    FSession->DBNotification(dbOpen, this);
  }
  if (AfterConnect) AfterConnect(this);
}

void TVLMDatabase::Close() {
  if (FHandle == nullptr || FClosing) return;
  if (BeforeDisconnect) BeforeDisconnect(this);
  if (FSession != nullptr) FSession->DBNotification(dbClose, this);
  {
    // A dataset that closes gives its reference back, which must not close (or free) this
    // component a second time from inside this close.
    FClosing = true;
    // The guard restores FClosing even when a dataset's Close throws.
    struct TReset {
      bool& Flag;
      ~TReset() { Flag = false; }
    } reset{FClosing};
    CloseDataSets();
  }
  FRefCount = 0;
  // A borrower only drops its pointer, and the owner keeps the handle open.
  if (FHandleBorrowed) {
    FHandleBorrowed = false;
    FHandle = nullptr;
  } else {
    // Borrowers are closed while the handle still exists; otherwise they would keep a pointer to a
    // freed handle.
    CloseBorrowers();
    std::unique_ptr<TVLMLocalSession> handle = std::move(FOwnHandle);
    FHandle = nullptr;
    // Disconnecting rolls an open transaction back and lets the file go; when it raises the
    // handle is freed on the way out and the component is closed all the same.
    handle->SetConnected(false);
  }
  if (AfterDisconnect) AfterDisconnect(this);
}

void TVLMDatabase::CloseBorrowers() noexcept {
  if (FSession == nullptr || FHandle == nullptr) return;
  // The loop walks a copy, so changes to the session's list during a Close cannot invalidate it.
  const std::vector<TVLMDatabase*> databases = FSession->FDatabases;
  for (TVLMDatabase* database : databases) {
    if (database == this || !database->FHandleBorrowed || database->FHandle != FHandle) continue;
    try {
      database->Close();
    } catch (...) {
      // A borrower owns nothing: its Close cannot fail in the engine.
    }
  }
}

void TVLMDatabase::SetConnected(bool Value) {
  // While loading, the value is only stored, and Loaded applies it.
  if (Loading()) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == Connected()) return;
  if (Value)
    Open();
  else
    Close();
}

bool TVLMDatabase::Exists() {
  if (FHandle != nullptr) return FHandle->GetDatabaseExists();
  // A closed database asks a temporary handle, which is freed on return.
  std::unique_ptr<TVLMLocalSession> handle = CreateHandle();
  return handle != nullptr && handle->GetDatabaseExists();
}

double TVLMDatabase::FormatVersion() {
  return FHandle != nullptr ? FHandle->GetFormatVersion() : kClosedFormatVersion;
}

void TVLMDatabase::Loaded() {
  TComponent::Loaded();
  if (FStreamedConnected)
    SetConnected(true);
  else
    CheckSessionName(false);
}

// ---- Names and session ----------------------------------------------------------------------

void TVLMDatabase::SetDatabaseName(const std::string& Value) {
  // Name checks are skipped while the component is loading from a stream.
  if (!Loading()) {
    CheckInactive();
    ValidateName(Value);
  }
  FDatabaseName = Value;
}

void TVLMDatabase::SetSessionName(const std::string& Value) {
  if (Loading()) {
    FSessionName = Value;
    return;
  }
  CheckInactive();
  FSessionName = Value;
  CheckSessionName(false);
}

void TVLMDatabase::SetDatabaseFileName(const std::string& Value) {
  // A different file name closes an open database, while the same name leaves it open.
  if (!Loading() && Value != FDatabaseFileName) Close();
  FDatabaseFileName = Value;
}

void TVLMDatabase::CheckDatabaseName() {
  // An empty name is accepted only for a temporary database.
  if (FDatabaseName.empty() && !FTemporary) DatabaseError(ErrorADatabaseNameMissing, this);
}

void TVLMDatabase::CheckSessionName(bool Required) {
  TVLMSession* session = nullptr;
  if (::Sessions != nullptr) {
    // GetSessionByName is used only when a session is required, and FindSession may return null,
    // in which case nothing changes.
    session = Required ? ::Sessions->GetSessionByName(FSessionName)
                       : ::Sessions->FindSession(FSessionName);
  } else if (Required) {
    throw EVLMException(kVLMCodeEngineNotInitialized, ErrorAEngineNotInitialized);
  }
  if (session == nullptr) return;
  // After a move to another session, the name is re-checked against that session's databases.
  if (session != FSession) {
    MoveToSession(session);
    ValidateName(FDatabaseName);
  }
  if (Required) session->SetActive(true);
}

void TVLMDatabase::MoveToSession(TVLMSession* Session) {
  if (Session == FSession) return;
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  FSession = Session;
  if (Session != nullptr) Session->AddDatabase(this);
}

void TVLMDatabase::SessionDestroying(TVLMSession* Gone) noexcept {
  try {
    Close();
  } catch (...) {
    // The session is going either way.
  }
  FSessionName.clear();
  // The database moves to DefaultSession unless that is the session being destroyed, in which case
  // it is left without one.
  TVLMSession* next =
      (DefaultSession != nullptr && DefaultSession != Gone) ? DefaultSession : nullptr;
  Gone->RemoveDatabase(this);
  FSession = nullptr;
  if (next != nullptr) {
    FSession = next;
    next->FDatabases.push_back(this);  // no notification: the move is the session's, not the user's
  }
}

void TVLMDatabase::CheckConnected() {
  if (Connected()) DatabaseError(ErrorADatabaseOpen, this);
}

void TVLMDatabase::CheckDisconnected() {
  if (!Connected()) DatabaseError(ErrorLDatabaseIsNotOpened, this);
}

void TVLMDatabase::CheckInactive() {
  if (!Connected()) return;
  // At design time an open database is closed instead of raising.
  if (ComponentState().Contains(csDesigning))
    Close();
  else
    DatabaseError(ErrorADatabaseOpen, this);
}

void TVLMDatabase::ValidateName(const std::string& Name) {
  if (FSession == nullptr || Name.empty()) return;
  const std::vector<TVLMDatabase*> databases = FSession->FDatabases;
  for (TVLMDatabase* other : databases) {
    if (other == this || !VLMSameName(other->DatabaseName(), Name)) continue;
    // Two components that both share handles may carry the same name.
    if (FHandleShared && other->HandleShared()) continue;
    // An unreferenced temporary database with the same name is deleted to free the name; the loop
    // runs over a copy, so it can go on.
    if (other->Temporary() && other->RefCount() == 0) {
      delete other;
      continue;
    }
    // Any other component with the same name makes the check fail.
    DatabaseError(ErrorADatabaseOpen, this);
  }
}

// ---- Flags ----------------------------------------------------------------------------------

void TVLMDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  // Turning KeepConnection off closes the database only when nothing holds a reference (FRefCount
  // is 0).
  if (!Value && FRefCount == 0) Close();
}

// ---- Datasets -------------------------------------------------------------------------------

void TVLMDatabase::AddDataSet(TDataSet* DataSet) {
  TCriticalSectionGuard guard(FLock);
  // Adding the same dataset twice leaves a single entry.
  if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end())
    FDataSets.push_back(DataSet);
}

void TVLMDatabase::RemoveDataSet(TDataSet* DataSet) {
  TCriticalSectionGuard guard(FLock);
  const auto it = std::find(FDataSets.begin(), FDataSets.end(), DataSet);
  if (it != FDataSets.end()) FDataSets.erase(it);
}

TDataSet* TVLMDatabase::DataSets(int32_t Index) const {
  // With three datasets, index 3 raises "List index out of bounds (3)".
  if (Index < 0 || Index >= DataSetCount())
    throw EListError(Format("List index out of bounds (%d)", Index));
  return FDataSets[static_cast<size_t>(Index)];
}

void TVLMDatabase::CloseDataSets() {
  TCriticalSectionGuard guard(FLock);
  while (!FDataSets.empty()) {
    // Datasets close from the last to the first; each pass removes that dataset if it is still
    // listed.
    TDataSet* last = FDataSets.back();
    last->Close();
    RemoveDataSet(last);  // a dataset that left the list on its own is not there any more
  }
}
