// The session list (TVLMSessionList, the global Sessions) and the session component
// (TVLMSession).
//
// A session is the unit within which database components are named and looked up: a dataset
// names its database by DatabaseName and its session by SessionName, and the session finds, or
// creates on demand, the TVLMDatabase of that name (DoOpenDatabase). The access layer's start-up
// (VLMMain.h) creates Sessions and the session "Default" (DefaultSession) before anything else
// uses them, and its shut-down frees them.
//
// Ownership
//   Sessions lists every live session (not owned by the list's entries): a session joins it in
//   its constructor and leaves it in its destructor. A session without an owner belongs to the
//   list in the end: the list frees every session still alive when it is freed (last to first),
//   so whoever frees such a session earlier must do so before the shut-down. A session with an
//   owner component is freed by its owner (or by the list, if the list goes first).
//   A session owns the database components it creates on demand (Temporary ones, owner = the
//   session); the other databases in its list are not owned.
//
// States of a session: Inactive (Handle() nil) -> SetActive(true) -> Active -> SetActive(false)
//   or destruction -> Inactive. Starting any session starts DefaultSession first; the default
//   session's handle is the engine's handle (EngineInitialized follows it). Stopping a session
//   frees its Temporary databases and closes the others, last to first.
//
// Locks. SessionListLock is one process-wide re-entrant critical section, created with the
//   session list and deleted with it. It is held while a session starts or stops, while the
//   automatic-number bit set changes, and for the whole of a LockSession ... UnlockSession
//   bracket (which nests on one thread and keeps every other thread out: the bracket always
//   enters the lock, see LockSession). The list's own lock (a TThreadList) is taken for each list
//   operation. Lock order: SessionListLock, then the session list's lock, then DBDataList's
//   (taken by the engine while a database connects), then the engine's own locks. The database
//   list of a session is not locked: a session and its databases are used by one thread at a
//   time, under LockSession where several threads share them.
//
// Names: session names and database names are compared ignoring case through the fixed
//   Windows-1252 case table (AnsiUpperCase), whatever the process locale.
//
// Failures: EVLMException 20002 / 20007 (VLMAccessCodes.h); the component-state errors are the
//   class library's database error with the session as source. Destructors never throw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMSession.h"
#include "engine/foundation/VLMException.h"
#include "platform/Component.h"
#include "platform/StringList.h"
#include "platform/SyncObjs.h"
#include "platform/ThreadList.h"

class TVLMDatabase;
class TVLMLocalSession;
class TVLMSession;

enum TVLMDatabaseEvent : uint8_t { dbOpen, dbClose, dbAdd, dbRemove };

using TVLMDatabaseNotifyEvent = std::function<void(TVLMDatabaseEvent DBEvent, const void* Param)>;
using TVLMSessionNotifyEvent = std::function<void(TVLMSession* Sender)>;

// Whether two session or database names are equal ignoring case (fixed Windows-1252 table).
bool VLMSameName(const std::string& A, const std::string& B);

class TVLMSessionList {
 public:
  // Empty list, empty bit set; creates SessionListLock.
  TVLMSessionList();
  // CloseAll, then deletes SessionListLock. Never throws.
  ~TVLMSessionList();
  TVLMSessionList(const TVLMSessionList&) = delete;
  TVLMSessionList& operator=(const TVLMSessionList&) = delete;

  // Under the list's lock: the first session added gets the default flag and becomes
  // DefaultSession; appends Session. The session constructor calls it.
  void AddSession(TVLMSession* Session);
  // Takes Session out of the list (nothing when absent). The session destructor calls it.
  void RemoveSession(TVLMSession* Session);
  // Frees every session from the last to the first (each taken under the list's lock, freed
  // outside it). Never throws.
  void CloseAll() noexcept;
  int32_t Count();
  // Failure: EListError "List index out of bounds (%d)".
  TVLMSession* Sessions(int32_t Index);
  // "" : DefaultSession. Otherwise the first session whose SessionName equals Name ignoring
  // case, or nil.
  TVLMSession* FindSession(const std::string& Name);
  // FindSession; none: EVLMException 20002 "Invalid session name '%s'".
  TVLMSession* GetSessionByName(const std::string& Name);
  // FindSession, else a new session without owner named Name; made active and returned.
  // Failure: the session's start errors (a new session stays in the list).
  TVLMSession* OpenSession(const std::string& Name);
  // The session whose Handle is CurrentSessionHandle, or nil.
  TVLMSession* CurrentSession();
  void SetCurrentSession(TVLMSession* Session);
  // Clears List (inside BeginUpdate / EndUpdate) and adds every SessionName in list order.
  void GetSessionNames(TStringList& List);

  // Automatic session numbers (under SessionListLock): the lowest clear bit, now set; and
  // clearing a bit. Numbers start at 0.
  int32_t AllocateSessionNumber();
  void ReleaseSessionNumber(int32_t Number);
  bool SessionNumberInUse(int32_t Number);

 private:
  TThreadList<TVLMSession> FSessions;
  std::vector<bool> FSessionNumbers;
};

// Process-wide state of the access layer (start-up: VLMMain.h). Nil / false while stopped.
extern TVLMSessionList* Sessions;
extern TVLMSession* DefaultSession;
extern TCriticalSection* SessionListLock;
// The handle of the session that is current for this process (not owned: a session owns its
// handle), or nil.
extern TVLMSessionComponentManager* CurrentSessionHandle;
// True while the default session's handle (the engine's handle) exists.
extern bool EngineInitialized;

class TVLMSession : public TComponent {
 public:
  // Requires: Sessions exists (else EVLMException 20007). ValidateAutoSession(Owner, false);
  // joins Sessions; KeepConnections true; inactive.
  explicit TVLMSession(TComponent* AOwner);
  // Stops the session (errors swallowed), gives its automatic number back, frees the databases
  // it owns, detaches the others (they are closed, their SessionName cleared, and they move to
  // DefaultSession), and leaves Sessions.
  ~TVLMSession() override;

  // ---- Activity ------------------------------------------------------------------------------
  bool Active() const { return FHandle != nullptr; }
  // While loading, only remembers Value; otherwise StartSession(Value) when it differs.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TVLMSessionComponentManager* Handle() const { return FHandle.get(); }
  // Active: makes the handle current; inactive: SetActive(true). Returns the handle.
  TVLMSessionComponentManager* GetHandle();
  // Inactive: SetActive(true); active: CurrentSessionHandle := Handle.
  void MakeCurrent();
  // Active: database error "Cannot perform this operation on an active session".
  void CheckInactive();
  bool IsDefault() const { return FDefault; }

  // Re-entrant session lock: enters SessionListLock, counts, and on the first level makes the
  // session current (when that raises, the count and the lock are given back and the error
  // passes on). Every LockSession needs its UnlockSession on the same thread.
  void LockSession();
  void UnlockSession();
  int32_t LockCount() const { return FLockCount; }

  // ---- Databases -----------------------------------------------------------------------------
  // Appends Database, then DBNotification(dbAdd, Database).
  void AddDatabase(TVLMDatabase* Database);
  // Removes Database, then DBNotification(dbRemove, Database).
  void RemoveDatabase(TVLMDatabase* Database);
  void DBNotification(TVLMDatabaseEvent DBEvent, const void* Param);
  int32_t DatabaseCount() const { return static_cast<int32_t>(FDatabases.size()); }
  // Failure: EListError "List index out of bounds (%d)".
  TVLMDatabase* Databases(int32_t Index) const;
  // The first database whose DatabaseName is non-empty (or which is Temporary) and equals Name
  // ignoring case; else nil.
  TVLMDatabase* FindDatabase(const std::string& Name) const;
  // With Owner: first a database of this session owned by Owner, with HandleShared, named Name;
  // then FindDatabase(Name).
  TVLMDatabase* DoFindDatabase(const std::string& Name, TComponent* Owner) const;
  // The engine handle of the first connected database named Name with HandleShared; else nil.
  TVLMLocalSession* FindDatabaseHandle(const std::string& Name) const;
  TVLMDatabase* OpenDatabase(const std::string& Name) { return DoOpenDatabase(Name, nullptr); }
  // Finds the database named Name (DoFindDatabase) or makes a Temporary one owned by this
  // session, opens it and counts one more reference. Returns nil, without raising, when the
  // database is not connected and its file does not exist, or opening fails in any way (a
  // connected database is not asked again: it holds its file open, also when the name was
  // deleted or replaced in the folder since); an on-demand database is freed
  // again then. FailureCause (when given) receives the message of the error that was dropped
  // ("" when none was: the file does not exist), for the caller's own error (see
  // VLMRaiseCannotOpenDatabase). Failure: only LockSession's errors pass on.
  TVLMDatabase* DoOpenDatabase(const std::string& Name, TComponent* Owner,
                               std::string* FailureCause = nullptr);
  // One reference less (not below 0); at 0 with KeepConnection false: closes a database that is
  // not Temporary, frees a Temporary one (unless it is being freed already). Nothing more while
  // the database is closing its datasets (TVLMDatabase::Closing).
  void CloseDatabase(TVLMDatabase* Database);
  // Frees, last to first, every Temporary database without references.
  void DropConnections();
  // Every DatabaseName of the session, sorted, each once.
  void GetDatabaseNames(TStringList& List) const;
  // Clears List; OpenDatabase(DatabaseName); when connected, the table names; CloseDatabase.
  void GetTableNames(const std::string& DatabaseName, TStringList& List);

  // ---- Names ---------------------------------------------------------------------------------
  const std::string& SessionName() const { return FSessionName; }
  // Database errors: "Cannot modify SessionName while AutoSessionName is enabled" (unless the
  // session assigns its own automatic name); the CheckInactive error; "Duplicate session name
  // '%s'" when another session has Name (ignoring case).
  void SetSessionName(const std::string& Name);
  bool AutoSessionName() const { return FAutoSessionName; }
  // true: CheckInactive; ValidateAutoSession(Owner, true); takes the lowest free automatic
  // number; UpdateAutoSessionName. false: gives the number back. The same value does nothing.
  void SetAutoSessionName(bool Value);
  // The automatic number (from 0), -1 when none.
  int32_t SessionNumber() const { return FSessionNumber; }
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  // Component rename; with AutoSessionName the session name follows.
  void SetName(const std::string& NewName) override;

  TVLMDatabaseNotifyEvent OnDatabaseNotify;
  TVLMSessionNotifyEvent OnStartup;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TVLMSessionList;
  friend class TVLMDatabase;

  // Under SessionListLock: starts or stops (see States).
  void StartSession(bool Value);
  // SessionName := Name "_" number + 1, then SetSessionNames.
  void UpdateAutoSessionName();
  // Every database component of the owner whose SessionName differs gets this session's name.
  void SetSessionNames();
  // Database errors when automatic names and several sessions of Owner meet.
  void ValidateAutoSession(TComponent* AOwner, bool AllSessions);
  // Frees the session's automatic number, when it has one.
  void ReleaseSessionNumber() noexcept;

  std::unique_ptr<TVLMSessionComponentManager> FHandle;
  std::vector<TVLMDatabase*> FDatabases;  // in joining order; not owned (see Ownership)
  bool FStreamedActive = false;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::string FSessionName;
  int32_t FSessionNumber = -1;
  int32_t FLockCount = 0;  // changed only under SessionListLock
};

// Holds a session's lock for its own life.
class TVLMSessionLockGuard {
 public:
  explicit TVLMSessionLockGuard(TVLMSession& Session) : FSession(Session) {
    FSession.LockSession();
  }
  ~TVLMSessionLockGuard() { FSession.UnlockSession(); }
  TVLMSessionLockGuard(const TVLMSessionLockGuard&) = delete;
  TVLMSessionLockGuard& operator=(const TVLMSessionLockGuard&) = delete;

 private:
  TVLMSession& FSession;
};

// The error that a dataset raises when its database cannot be opened: EVLMException 11245
// "Cannot open database '%s'" with Name, carrying the message of the error that DoOpenDatabase
// dropped as Cause ("" when none was dropped); the message itself is unchanged by it.
class EVLMCannotOpenDatabase : public EVLMException {
 public:
  EVLMCannotOpenDatabase(const std::string& Name, std::string Cause);
  const std::string& Cause() const { return FCause; }

 private:
  std::string FCause;
};
[[noreturn]] void VLMRaiseCannotOpenDatabase(const std::string& Name, const std::string& Cause);
