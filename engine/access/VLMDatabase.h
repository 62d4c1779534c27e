// TVLMDatabase: the component through which an application, and every table and query
// component, reaches one database: a database file, or one of the built-in databases "MEMORY"
// and "TEMP".
//
// It holds the connection settings (file name, the exclusive and read-only flags and the
// settings groups of VLMSettingsGroups.h), owns the engine session (TVLMLocalSession) while it is
// connected, and keeps the list of datasets that work through it.
//
// Ownership
//   Owns its settings groups and, while connected, its engine session (Handle) - unless the
//   handle is borrowed: with HandleShared set, Open takes over the handle of another connected
//   database component of the same session with the same DatabaseName (Handle is then that
//   component's; the borrower owns nothing). A borrowed handle never outlives its owner: when
//   the owner closes (or is freed), it first closes every component of its session that
//   borrowed its handle.
//   A database belongs to exactly one session component (Session()) and is in that session's
//   list of databases from its constructor to its destructor. The datasets in DataSets are not
//   owned.
//
// States: Disconnected (Handle() nil) -> Open -> Connected -> Close -> Disconnected. Open on a
//   connected component and Close on a disconnected one do nothing and fire nothing. While
//   connected, DatabaseName and SessionName cannot change.
//   Events, in order: BeforeConnect, (the session hears dbOpen), AfterConnect; BeforeDisconnect,
//   (the session hears dbClose), AfterDisconnect. A failed Open fires no AfterConnect and leaves
//   no handle.
//
// Locks: Open and the database-wide operations run under the session's lock (LockSession,
//   VLMSessions.h); the engine takes DBDataList's lock inside it.
//
// Failures: component-state errors are the class library's database error with this component
//   as source ("Database name missing", "Cannot perform this operation on an open database",
//   "Database is not opened", "Database open error"); the engine's errors (a missing or damaged
//   file, a wrong key) pass on as EVLMException with their codes. Destructors never throw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMSessions.h"
#include "engine/access/VLMSettingsGroups.h"
#include "engine/core/VLMLocalSession.h"
#include "platform/Component.h"
#include "platform/SyncObjs.h"

class TDataSet;
class TVLMDatabase;

using TVLMDatabaseNotify = std::function<void(TVLMDatabase* Sender)>;

// Set by the first database component made while its owner is being designed; false after the
// access layer's start-up. (This system has no design time: it stays false.)
extern bool VLMDesignTimeFlag;

class TVLMDatabase : public TComponent {
 public:
  // The prefix of the default DatabaseName, followed by a random number.
  static constexpr char kDefaultNamePrefix[] = "VellumarkDB_";
  // The FormatVersion answered while disconnected.
  static constexpr double kClosedFormatVersion = 4.2;

  // Joins AOwner when it is a session, else DefaultSession (none: EVLMException 20007);
  // KeepConnection true, LocalDatabase true, not connected, DatabaseName "VellumarkDB_" and a
  // random number; creates the settings groups with their defaults.
  explicit TVLMDatabase(TComponent* AOwner);
  // Closes (errors swallowed), frees the settings groups and leaves the session.
  ~TVLMDatabase() override;

  // ---- Connection -----------------------------------------------------------------------------
  // See the header comment and the steps in the .cpp. Failure: the database errors above, 20002
  // for an unknown SessionName, the engine's errors of connecting.
  void Open();
  // Failure: the engine's error of disconnecting passes on, with the component disconnected.
  void Close();
  bool Connected() const { return FHandle != nullptr; }
  // While loading, only remembers Value; otherwise opens or closes when it differs.
  void SetConnected(bool Value);
  // The engine session while connected (owned or borrowed), else nil.
  TVLMLocalSession* Handle() const { return FHandle; }
  bool HandleBorrowed() const { return FHandleBorrowed; }
  // Whether the database's file exists, asked through the handle or a temporary one (false for
  // a database that is not local).
  bool Exists();
  // FormatVersion of the connected database, else 4.2.
  double FormatVersion();

  // ---- Names and session ----------------------------------------------------------------------
  const std::string& DatabaseName() const { return FDatabaseName; }
  // CheckInactive, ValidateName, then assigns (only assigns while loading).
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const { return FSessionName; }
  // CheckInactive, assigns, CheckSessionName(false) (only assigns while loading).
  void SetSessionName(const std::string& Value);
  TVLMSession* Session() const { return FSession; }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  // Closes first when the value differs (only assigns while loading).
  void SetDatabaseFileName(const std::string& Value);

  // "Database name missing" for an empty DatabaseName unless Temporary.
  void CheckDatabaseName();
  // Finds the session named SessionName (Required: GetSessionByName, raising 20002; else
  // FindSession, doing nothing when there is none); moves to it when it is another one and
  // validates the name there; with Required the session is then made active.
  void CheckSessionName(bool Required);
  // Connected: "Cannot perform this operation on an open database".
  void CheckConnected();
  // Not connected: "Database is not opened".
  void CheckDisconnected();
  // Connected: "Cannot perform this operation on an open database".
  void CheckInactive();
  // Another database of the session named Name (ignoring case): allowed when both have
  // HandleShared; freed when it is Temporary and unreferenced; otherwise "Cannot perform this
  // operation on an open database".
  void ValidateName(const std::string& Name);

  // ---- Flags ----------------------------------------------------------------------------------
  bool KeepConnection() const { return FKeepConnection; }
  // false closes the database when no dataset holds it (reference count 0).
  void SetKeepConnection(bool Value);
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool Value) { FHandleShared = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool LocalDatabase() const { return FLocalDatabase; }
  void SetLocalDatabase(bool Value) { FLocalDatabase = Value; }
  // The dataset openings that hold the connection (kept by the session and the datasets).
  int32_t RefCount() const { return FRefCount; }
  void AddRef() { ++FRefCount; }
  // One less, not below 0.
  void Release() {
    if (FRefCount > 0) --FRefCount;
  }

  // ---- Datasets -------------------------------------------------------------------------------
  // The datasets attached to this database (not owned; each at most once).
  void AddDataSet(TDataSet* DataSet);
  void RemoveDataSet(TDataSet* DataSet);
  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
  TDataSet* DataSets(int32_t Index) const;
  // While the list is not empty: its last dataset is closed and leaves the list.
  void CloseDataSets();

  // ---- Settings groups ------------------------------------------------------------------------
  TVLMBackupParamsEditor& BackupParams() { return *FBackupParams; }
  TVLMLockParamsEditor& LockParams() { return *FLockParams; }
  TVLMOptionsEditor& Options() { return *FOptions; }
  TVLMCryptoParamsEditor& CryptoParams() { return *FCryptoParams; }
  TVLMConnectionParamsEditor& ConnectionParams() { return *FConnectionParams; }

  TVLMDatabaseNotify BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  void Loaded() override;

 private:
  friend class TVLMSession;

  // A new engine session with this component's settings (nil when not LocalDatabase).
  std::unique_ptr<TVLMLocalSession> CreateHandle();
  // Closes every other database of the session that borrowed this one's handle.
  void CloseBorrowers() noexcept;
  // The session is going: close, forget its name, move to DefaultSession (or to none).
  void SessionDestroying(TVLMSession* Gone) noexcept;
  // Moves this database from its session to Session (either may be nil).
  void MoveToSession(TVLMSession* Session);
  bool Loading() const { return ComponentState().Contains(csLoading); }

  std::vector<TDataSet*> FDataSets;
  bool FKeepConnection = true;
  bool FTemporary = false;
  bool FStreamedConnected = false;
  bool FHandleBorrowed = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  int32_t FRefCount = 0;
  TVLMLocalSession* FHandle = nullptr;  // owned through FOwnHandle unless borrowed
  std::unique_ptr<TVLMLocalSession> FOwnHandle;
  TVLMSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  bool FExclusive = false;
  bool FLocalDatabase = true;
  TCriticalSection FLock;  // guards the dataset list while datasets are disconnected
  std::unique_ptr<TVLMBackupParamsEditor> FBackupParams;
  std::unique_ptr<TVLMLockParamsEditor> FLockParams;
  std::unique_ptr<TVLMOptionsEditor> FOptions;
  std::unique_ptr<TVLMCryptoParamsEditor> FCryptoParams;
  std::unique_ptr<TVLMConnectionParamsEditor> FConnectionParams;
};
