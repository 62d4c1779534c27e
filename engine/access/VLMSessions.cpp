/*
 * Keeps the process-wide list of sessions and, for each session, its databases. The session list
 * owns SessionListLock; a session can only be built while the list exists, and the first session
 * added becomes DefaultSession. Starting the default session creates its component manager and
 * sets EngineInitialized; any other session starts the default session first and then needs that
 * flag. CurrentSessionHandle names the manager of the session made current most recently.
 * DoOpenDatabase finds a database or makes a temporary one and counts a reference, and
 * CloseDatabase releases that reference and closes or frees the database once it is unused.
 */
#include "engine/access/VLMSessions.h"

#include <algorithm>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/foundation/VLMConst.h"
#include "platform/Format.h"
#include "platform/Text1252.h"
#include "platform/db/DBError.h"

// The constructor of TVLMSession raises while this is null.
TVLMSessionList* Sessions = nullptr;
TVLMSession* DefaultSession = nullptr;
// Created by the session list's constructor and deleted by its destructor; it guards session
// numbers, starting, stopping and LockSession.
TCriticalSection* SessionListLock = nullptr;
// Compared with each session's Handle() by CurrentSession; it is null when no session is current.
TVLMSessionComponentManager* CurrentSessionHandle = nullptr;
// Set when the default session starts and cleared when it stops; other sessions cannot start while
// it is false.
bool EngineInitialized = false;

// Every name lookup in this file goes through this single comparison.
bool VLMSameName(const std::string& A, const std::string& B) {
  return AnsiSameName(A, B);
}

namespace {

// Requires a live session list, since SessionListLock exists only between the list's construction
// and destruction.
class TSessionListLockGuard {
 public:
  TSessionListLockGuard() { SessionListLock->Enter(); }
  ~TSessionListLockGuard() { SessionListLock->Leave(); }
  TSessionListLockGuard(const TSessionListLockGuard&) = delete;
  TSessionListLockGuard& operator=(const TSessionListLockGuard&) = delete;
};

}  // namespace

// ---- TVLMSessionList ------------------------------------------------------------------------

TVLMSessionList::TVLMSessionList() {
  SessionListLock = new TCriticalSection();
}

TVLMSessionList::~TVLMSessionList() {
  CloseAll();
  // Deleted only after CloseAll, because each session takes this lock while it stops.
  delete SessionListLock;
  SessionListLock = nullptr;
}

void TVLMSessionList::AddSession(TVLMSession* Session) {
  TThreadListGuard<TVLMSession> guard(FSessions);
  // The first session added becomes the default. Later additions never change it, and only that
  // session's destructor clears it.
  if (guard.List().empty()) {
    Session->FDefault = true;
    DefaultSession = Session;
  }
  FSessions.Add(Session);
}

void TVLMSessionList::RemoveSession(TVLMSession* Session) {
  FSessions.Remove(Session);
}

void TVLMSessionList::CloseAll() noexcept {
  // The last session is taken under the list's lock and freed outside it: a session stops under
  // SessionListLock, which comes before the list's lock. Each session leaves the list in its
  // destructor.
  for (;;) {
    TVLMSession* last = nullptr;
    {
      TThreadListGuard<TVLMSession> guard(FSessions);
      if (guard.List().empty()) return;
      last = guard.List().back();
    }
    // The session's destructor removes it from the list, so each pass shrinks the list and the
    // loop ends.
    delete last;
  }
}

int32_t TVLMSessionList::Count() {
  return FSessions.Count();
}

TVLMSession* TVLMSessionList::Sessions(int32_t Index) {
  return FSessions.Items(Index);
}

TVLMSession* TVLMSessionList::FindSession(const std::string& Name) {
  // An empty name gives the default session, which may be null.
  if (Name.empty()) return DefaultSession;
  TThreadListGuard<TVLMSession> guard(FSessions);
  for (TVLMSession* session : guard.List())
    if (VLMSameName(session->SessionName(), Name)) return session;
  return nullptr;
}

TVLMSession* TVLMSessionList::GetSessionByName(const std::string& Name) {
  TVLMSession* session = FindSession(Name);
  if (session == nullptr)
    throw EVLMException(kVLMCodeInvalidSessionName, ErrorAInvalidSessionName, Name);
  return session;
}

TVLMSession* TVLMSessionList::OpenSession(const std::string& Name) {
  TVLMSession* session = FindSession(Name);
  if (session == nullptr) {
    auto made = std::make_unique<TVLMSession>(nullptr);
    made->SetSessionName(Name);
    // If SetSessionName raises above (for example, on a duplicate name), the unique_ptr deletes
    // the session, and its destructor takes it out of the list again.
    session = made.release();  // the list frees it from now on
  }
  // A session that is already active is left as it is.
  session->SetActive(true);
  return session;
}

TVLMSession* TVLMSessionList::CurrentSession() {
  TThreadListGuard<TVLMSession> guard(FSessions);
  if (CurrentSessionHandle == nullptr) return nullptr;
  for (TVLMSession* session : guard.List())
    if (session->Handle() == CurrentSessionHandle) return session;
  return nullptr;
}

void TVLMSessionList::SetCurrentSession(TVLMSession* Session) {
  // A null session clears the current session.
  CurrentSessionHandle = Session != nullptr ? Session->Handle() : nullptr;
}

void TVLMSessionList::GetSessionNames(TStringList& List) {
  // EndUpdate runs on failure as well, so List never stays in update mode.
  List.BeginUpdate();
  try {
    List.Clear();
    TThreadListGuard<TVLMSession> guard(FSessions);
    for (TVLMSession* session : guard.List()) List.Add(session->SessionName());
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

int32_t TVLMSessionList::AllocateSessionNumber() {
  TSessionListLockGuard guard;
  // Takes the lowest free number. For example, [true,false,true] gives 1, while [true,true]
  // appends and gives 2.
  const auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const auto number = static_cast<size_t>(free - FSessionNumbers.begin());
  if (free == FSessionNumbers.end())
    FSessionNumbers.push_back(true);
  else
    *free = true;
  return static_cast<int32_t>(number);
}

void TVLMSessionList::ReleaseSessionNumber(int32_t Number) {
  TSessionListLockGuard guard;
  // Numbers out of range are ignored.
  if (Number >= 0 && static_cast<size_t>(Number) < FSessionNumbers.size())
    FSessionNumbers[static_cast<size_t>(Number)] = false;
}

bool TVLMSessionList::SessionNumberInUse(int32_t Number) {
  TSessionListLockGuard guard;
  return Number >= 0 && static_cast<size_t>(Number) < FSessionNumbers.size() &&
         FSessionNumbers[static_cast<size_t>(Number)];
}

// ---- TVLMSession ----------------------------------------------------------------------------

TVLMSession::TVLMSession(TComponent* AOwner) : TComponent(AOwner) {
  if (::Sessions == nullptr)
    throw EVLMException(kVLMCodeEngineNotInitialized, ErrorAEngineNotInitialized);
  // Raises when another session of the same owner already uses an auto name.
  ValidateAutoSession(AOwner, false);
  ::Sessions->AddSession(this);
}

TVLMSession::~TVLMSession() {
  try {
    SetActive(false);
  } catch (...) {
    // A destructor never throws; stopping frees or closes the databases all the same.
  }
  // The number is released before the components go, so a new session may reuse it at once.
  ReleaseSessionNumber();
  // The databases it owns go while the session is still whole; the others stay, without it.
  DestroyComponents();
  while (!FDatabases.empty()) FDatabases.back()->SessionDestroying(this);
  if (::Sessions != nullptr) ::Sessions->RemoveSession(this);
  if (DefaultSession == this) DefaultSession = nullptr;
}

void TVLMSession::SetActive(bool Value) {
  // While loading, the value is stored and applied later in Loaded.
  if (ComponentState().Contains(csLoading)) {
    FStreamedActive = Value;
    return;
  }
  if (Value != Active()) StartSession(Value);
}

void TVLMSession::StartSession(bool Value) {
  TSessionListLockGuard guard;
  if (Value) {
    // OnStartup runs before the name check, so a handler can still supply a missing name.
    if (OnStartup) OnStartup(this);
    if (FSessionName.empty()) DatabaseError(ErrorASessionNameMissing, this);
    if (DefaultSession != this) {
      // The default session carries the engine: it starts first.
      if (DefaultSession != nullptr) DefaultSession->SetActive(true);
      // A session other than the default cannot start without a started default session, for
      // example when there is no default session at all.
      if (!EngineInitialized)
        throw EVLMException(kVLMCodeEngineNotInitialized, ErrorAEngineNotInitialized);
      FHandle = std::make_unique<TVLMSessionComponentManager>();
    } else {
      // The default session becomes current and marks the engine as initialized.
      auto handle = std::make_unique<TVLMSessionComponentManager>();
      CurrentSessionHandle = handle.get();
      EngineInitialized = true;
      FHandle = std::move(handle);
    }
    return;
  }
  // The stopping session is made current while its databases close.
  CurrentSessionHandle = FHandle.get();
  // Last to first; a freed Temporary database leaves the list itself.
  for (size_t i = FDatabases.size(); i > 0; --i) {
    // When a close or delete removes more than one entry, the index can pass the end and is
    // skipped.
    if (i > FDatabases.size()) continue;
    TVLMDatabase* database = FDatabases[i - 1];
    if (database->Temporary())
      delete database;
    else
      database->Close();
  }
  if (DefaultSession != this) {
    FHandle.reset();
    // Stopping a non-default session hands the current session back to the default one.
    CurrentSessionHandle = DefaultSession != nullptr ? DefaultSession->Handle() : nullptr;
  } else {
    FHandle.reset();
    CurrentSessionHandle = nullptr;
    // Stopping the default session stops the engine, so other sessions cannot start until the
    // default session starts again.
    EngineInitialized = false;
  }
}

TVLMSessionComponentManager* TVLMSession::GetHandle() {
  // A started session is made current; an unstarted one is started, which sets the current session
  // itself.
  if (FHandle != nullptr)
    CurrentSessionHandle = FHandle.get();
  else
    SetActive(true);
  return FHandle.get();
}

void TVLMSession::MakeCurrent() {
  if (!Active())
    SetActive(true);
  else
    CurrentSessionHandle = FHandle.get();
}

void TVLMSession::CheckInactive() {
  if (Active()) DatabaseError(ErrorASessionActive, this);
}

void TVLMSession::LockSession() {
  SessionListLock->Enter();
  // The lock is taken on every call, but MakeCurrent runs only on the first nesting level; on
  // failure both the count and the lock are undone.
  if (++FLockCount == 1) {
    try {
      MakeCurrent();
    } catch (...) {
      --FLockCount;
      SessionListLock->Leave();
      throw;
    }
  }
}

void TVLMSession::UnlockSession() {
  // Each LockSession must be paired with one UnlockSession, since every call entered the lock
  // once.
  --FLockCount;
  SessionListLock->Leave();
}

void TVLMSession::AddDatabase(TVLMDatabase* Database) {
  FDatabases.push_back(Database);
  DBNotification(dbAdd, Database);
}

void TVLMSession::RemoveDatabase(TVLMDatabase* Database) {
  const auto it = std::find(FDatabases.begin(), FDatabases.end(), Database);
  // An unknown database is ignored and sends no notification.
  if (it == FDatabases.end()) return;
  FDatabases.erase(it);
  DBNotification(dbRemove, Database);
}

void TVLMSession::DBNotification(TVLMDatabaseEvent DBEvent, const void* Param) {
  if (OnDatabaseNotify) OnDatabaseNotify(DBEvent, Param);
}

TVLMDatabase* TVLMSession::Databases(int32_t Index) const {
  if (Index < 0 || Index >= DatabaseCount())
    throw EListError(Format("List index out of bounds (%d)", Index));
  return FDatabases[static_cast<size_t>(Index)];
}

TVLMDatabase* TVLMSession::FindDatabase(const std::string& Name) const {
  for (TVLMDatabase* database : FDatabases) {
    // A database with an empty name matches only when it is temporary.
    if ((!database->DatabaseName().empty() || database->Temporary()) &&
        VLMSameName(database->DatabaseName(), Name))
      return database;
  }
  return nullptr;
}

TVLMDatabase* TVLMSession::DoFindDatabase(const std::string& Name, TComponent* Owner) const {
  // A shared database of the same owner is preferred before the search by name alone.
  if (Owner != nullptr) {
    for (TVLMDatabase* database : FDatabases) {
      if (database->Owner() == Owner && database->HandleShared() &&
          VLMSameName(database->DatabaseName(), Name))
        return database;
    }
  }
  return FindDatabase(Name);
}

TVLMLocalSession* TVLMSession::FindDatabaseHandle(const std::string& Name) const {
  for (TVLMDatabase* database : FDatabases) {
    if (database->Handle() != nullptr && VLMSameName(database->DatabaseName(), Name) &&
        database->HandleShared())
      return database->Handle();
  }
  return nullptr;
}

TVLMDatabase* TVLMSession::DoOpenDatabase(const std::string& Name, TComponent* Owner,
                                          std::string* FailureCause) {
  // Cleared so that a caller sees no cause on success or when the file is missing.
  if (FailureCause != nullptr) FailureCause->clear();
  TVLMSessionLockGuard lock(*this);
  TVLMDatabase* database = nullptr;
  TVLMDatabase* made = nullptr;  // the on-demand database, owned by this session
  try {
    database = DoFindDatabase(Name, Owner);
    if (database == nullptr) {
      // The session owns the new database; it is temporary and takes the session's KeepConnections
      // setting.
      made = NewComponent<TVLMDatabase>(this);
      made->SetDatabaseName(Name);
      made->SetKeepConnection(FKeepConnections);
      made->SetTemporary(true);
      database = made;
    }
    // A connected database holds its file open and locked: it keeps serving what it opened,
    // whatever happens to the name in the folder, so only a database still to be connected
    // asks the file system whether its file is there.
    if (!database->Connected() &&
        (!database->LocalDatabase() || !database->DatabaseFileName().empty()) &&
        !database->Exists()) {
      // made is null when an existing database was found, and deleting null does nothing.
      delete made;
      return nullptr;
    }
    database->Open();
    // Each successful open counts one reference, which CloseDatabase releases.
    database->AddRef();
  } catch (const std::exception& e) {
    // Dropped on purpose: the caller reports its own error and may name this one as its cause.
    if (FailureCause != nullptr) *FailureCause = e.what();
    delete made;
    return nullptr;
  }
  return database;
}

void TVLMSession::CloseDatabase(TVLMDatabase* Database) {
  Database->Release();
  // A database that is still referenced, keeps its connection or is already closing is left open.
  if (Database->RefCount() != 0 || Database->KeepConnection() || Database->Closing()) return;
  // A named database is only closed; a temporary one is freed unless it is already being
  // destroyed.
  if (!Database->Temporary())
    Database->Close();
  else if (!Database->ComponentState().Contains(csDestroying))
    delete Database;
}

void TVLMSession::DropConnections() {
  for (size_t i = FDatabases.size(); i > 0; --i) {
    if (i > FDatabases.size()) continue;
    TVLMDatabase* database = FDatabases[i - 1];
    // Temporary databases still referenced by an open caller stay.
    if (database->Temporary() && database->RefCount() == 0) delete database;
  }
}

void TVLMSession::GetDatabaseNames(TStringList& List) const {
  TStringList names;
  names.SetSorted(true);
  // Sorted with dupIgnore, each name appears once in alphabetical order, and List is replaced
  // whole.
  names.SetDuplicates(dupIgnore);
  for (TVLMDatabase* database : FDatabases) names.Add(database->DatabaseName());
  List.Assign(names);
}

void TVLMSession::GetTableNames(const std::string& DatabaseName, TStringList& List) {
  List.BeginUpdate();
  try {
    List.Clear();
    TVLMDatabase* database = OpenDatabase(DatabaseName);
    if (database != nullptr) {
      try {
        if (database->Handle() != nullptr) database->Handle()->GetTablesList(List);
      } catch (...) {
        // The database opened above is closed on both paths, so its reference count is returned.
        CloseDatabase(database);
        throw;
      }
      CloseDatabase(database);
    }
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

// ---- Names ----------------------------------------------------------------------------------

void TVLMSession::SetSessionName(const std::string& Name) {
  // While the auto name is on, only UpdateAutoSessionName may set the name.
  if (FAutoSessionName && !FUpdatingAutoSessionName) DatabaseError(ErrorAAutoSessionActive, this);
  CheckInactive();
  if (!Name.empty()) {
    TVLMSession* other = ::Sessions->FindSession(Name);
    // An empty name skips the duplicate check, and keeping a session's own name is allowed.
    if (other != nullptr && other != this)
      DatabaseErrorFmt(ErrorADuplicateSessionName, {Name}, this);
  }
  FSessionName = Name;
}

void TVLMSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckInactive();
    ValidateAutoSession(Owner(), true);
    FSessionNumber = ::Sessions->AllocateSessionNumber();
    FAutoSessionName = true;
    try {
      UpdateAutoSessionName();
    } catch (...) {
      // A failure undoes both the flag and the allocated number.
      FAutoSessionName = false;
      ReleaseSessionNumber();
      throw;
    }
    return;
  }
  ReleaseSessionNumber();
  FAutoSessionName = false;
}

void TVLMSession::ReleaseSessionNumber() noexcept {
  if (FSessionNumber < 0) return;
  if (::Sessions != nullptr && SessionListLock != nullptr)
    ::Sessions->ReleaseSessionNumber(FSessionNumber);
  FSessionNumber = -1;
}

void TVLMSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    // For example, a component "Session1" with number 0 becomes "Session1_1".
    SetSessionName(Format("%s_%d", Name(), FSessionNumber + 1));
  } catch (...) {
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
  // Databases of the same owner then take the new session name.
  SetSessionNames();
}

void TVLMSession::SetName(const std::string& NewName) {
  TComponent::SetName(NewName);
  // A rename keeps the auto name in step with the component's name.
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TVLMSession::SetSessionNames() {
  TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    if (auto* database = dynamic_cast<TVLMDatabase*>(owner->Components(i))) {
      if (!VLMSameName(database->SessionName(), FSessionName))
        database->SetSessionName(FSessionName);
    }
  }
}

void TVLMSession::ValidateAutoSession(TComponent* AOwner, bool AllSessions) {
  if (AOwner == nullptr) return;
  for (int32_t i = 0; i < AOwner->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TVLMSession*>(AOwner->Components(i));
    if (other == nullptr || other == this) continue;
    // Turning the auto name on requires being the owner's only session; otherwise only another
    // auto-named session raises.
    if (AllSessions) DatabaseError(ErrorAAutoSessionExclusive, this);
    if (other->AutoSessionName()) DatabaseErrorFmt(ErrorAAutoSessionExists, {other->Name()}, this);
  }
}

void TVLMSession::Loaded() {
  TComponent::Loaded();
  if (FAutoSessionName) SetSessionNames();
  // Applies the Active value stored while the session was loading.
  if (FStreamedActive) SetActive(true);
}

void TVLMSession::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // While the auto name is on, databases inserted into the same owner join this session under its
  // name.
  if (Operation != opInsert || !FAutoSessionName || AComponent == this) return;
  if (AComponent->Owner() != Owner()) return;
  if (auto* database = dynamic_cast<TVLMDatabase*>(AComponent)) {
    database->FSessionName = FSessionName;
    database->MoveToSession(this);
  }
}

// ---- The dataset's open error ---------------------------------------------------------------

EVLMCannotOpenDatabase::EVLMCannotOpenDatabase(const std::string& Name, std::string Cause)
    : EVLMException(kVLMCodeCannotOpenDatabase, ErrorLCannotOpenDatabase, Name),
      FCause(std::move(Cause)) {}

void VLMRaiseCannotOpenDatabase(const std::string& Name, const std::string& Cause) {
  // Always raises, carrying the cause text alongside the database name.
  throw EVLMCannotOpenDatabase(Name, Cause);
}
