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

#include "engine/access/VLMBackup.h"
#include "engine/access/VLMSessions.h"
#include "engine/access/VLMSettingsGroups.h"
#include "engine/core/VLMLocalSession.h"
#include "platform/Component.h"
#include "platform/StringList.h"
#include "platform/SyncObjs.h"

class TDataSet;
class TStream;
class TVLMDatabase;
class TVLMDataSet;
class TVLMQuery;
class TVLMStream;
class TVLMVariant;

// The operation that a progress event of a database-wide or a table-wide operation reports.
enum TVLMDatabaseOperation : uint8_t {
  dbopCompact,
  dbopRepair,
  dbopCopy,
  dbopChangeDatabaseSettings,
  dbopBackup,
  dbopRestore
};
enum TVLMTableOperation : uint8_t {
  tbopImport,
  tbopExport,
  tbopCopy,
  tbopRestructure,
  tbopRepair,
  tbopBatchAppend,
  tbopBatchUpdate,
  tbopBatchAppendUpdate,
  tbopBatchCopy,
  tbopBatchDelete
};

using TVLMDatabaseNotify = std::function<void(TVLMDatabase* Sender)>;
using TVLMOnError = std::function<void(TComponent* Sender, int32_t ErrorCode, int32_t NativeError,
                                       const std::string& ErrorMessage)>;
// The field values of a record, in field order (not owned).
using TVLMFieldValues = std::vector<TVLMVariant*>;
using TVLMBeforeInsertRecord = std::function<void(TVLMDataSet* Sender, const std::string& TableName,
                                                  const TVLMFieldValues& FieldValues, bool& Abort)>;
using TVLMBeforeDeleteRecord = TVLMBeforeInsertRecord;
using TVLMBeforeUpdateRecord = std::function<void(
    TVLMDataSet* Sender, const std::string& TableName, const TVLMFieldValues& OldFieldValues,
    const TVLMFieldValues& NewFieldValues, bool& Abort)>;
using TVLMAfterInsertRecord = std::function<void(TVLMDataSet* Sender, const std::string& TableName,
                                                 const TVLMFieldValues& FieldValues)>;
using TVLMAfterDeleteRecord = TVLMAfterInsertRecord;
using TVLMAfterUpdateRecord = std::function<void(TVLMDataSet* Sender, const std::string& TableName,
                                                 const TVLMFieldValues& OldFieldValues,
                                                 const TVLMFieldValues& NewFieldValues)>;
using TVLMBeforeExecuteSQL = std::function<void(TVLMQuery* Sender, bool& Abort)>;
using TVLMAfterExecuteSQL = std::function<void(TVLMQuery* Sender)>;
using TVLMDatabaseProgress = std::function<void(TComponent* Sender, double Progress,
                                                TVLMDatabaseOperation Operation, bool& Abort)>;
using TVLMTableProgress = std::function<void(TComponent* Sender, double Progress,
                                             TVLMTableOperation Operation, bool& Abort)>;
using TVLMOnClientReceiveTextMessage = std::function<void(const std::string& Text)>;
using TVLMOnClientReceiveBinaryMessage = std::function<void(const char* Buffer, int32_t Size)>;
using TVLMOnClientReceiveStreamMessage = std::function<void(TStream* Stream)>;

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
  // True while Close closes the datasets: a reference given back then neither closes nor frees
  // the component (the session's CloseDatabase leaves it alone).
  bool Closing() const { return FClosing; }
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

  // ---- Database-wide operations (each checks the names first: CheckDatabaseName, then
  // CheckSessionName(true)) ------------------------------------------------------------------
  // Requires disconnected. Under the session's lock a temporary handle creates the file with
  // Options and CryptoParams; an existing file of that name is emptied first (the engine's
  // create). Failure: "Cannot create database" (not local); the engine's errors.
  void CreateDatabase();
  // Requires disconnected. Deletes the file DatabaseFileName. Failure: the database error
  // "Cannot delete database file '%s': %s" with the file and the operating system's reason.
  void DeleteDatabase();
  // Requires disconnected. Renames the file to NewName; only then DatabaseFileName := NewName.
  // Failure: "Cannot rename database file '%s' to '%s': %s" (file, new name, the operating
  // system's reason); DatabaseFileName stays.
  void RenameDatabase(const std::string& NewName);
  // Requires connected ("Database is not opened").
  void FlushFileBuffers();
  // List := the names of the database's tables. Connects for the call when disconnected (and
  // disconnects again afterwards). List nil: EVLMException 10877 "Nil pointer occured".
  void GetTablesList(TStringList* List);
  bool TableExists(const std::string& Name);
  // Require connected. One transaction per engine session, on disk databases only: 10831
  // (MEMORY, TEMP), 10814 (started already), 10816 / 10818 (none started). Commit passes
  // FlushBuffers to the engine, which then also flushes the file's buffers.
  void StartTransaction();
  void Commit(bool FlushBuffers = true);
  void Rollback();
  bool InTransaction();
  // Connected: the engine drops every lock this session holds.
  void RemoveAllLocks();
  // 0 when disconnected.
  int32_t TotalPageCount();
  int32_t FreePageCount();
  int32_t UsedPageCount();
  // Used / total x 100; 0 when disconnected or the total is 0.
  double Density();
  // On a closed database these ask a temporary handle, which reads the file's header without
  // opening the database, and leave the component closed. A local database whose file does not
  // exist: 10735 / 10736 / 10737 "Database file '%s' does not exists". IsCryptoParamsValid first
  // copies CryptoParams into the handle.
  bool IsDatabaseEncrypted();
  bool IsDatabaseEncryptedByPassword();
  bool IsCryptoParamsValid();
  // False when the file does not exist; else whether it carries the database signature. Not
  // local: "Error - operation is not supported".
  bool IsVellumarkDatabaseFile();
  // Require disconnected and Exclusive. Writes NewExeFileName: ExeFileName followed by the
  // database file. Failure: not local "Error - operation is not supported"; 11286 the database
  // file does not exist; 11287 "Database '%s' is not opened in exclusive mode"; the engine's.
  void MakeExeDatabase(const std::string& ExeFileName, const std::string& NewExeFileName);
  // Cuts DatabaseFileName at its database header. Failure: as above with 11297 / 11299.
  void RemoveDatabaseFromExe();
  // Client/server messages: require connected; a local database raises "Error - operation is not
  // supported".
  void SendTextMessage(const std::string& Text);
  void SendBinaryMessage(const char* Buffer, int32_t Size);
  void SendStreamMessage(TStream* Stream);
  void ReceiveMessage();
  // No effect: a database that is not local never connects.
  void DisconnectAllRemoteDatasets() {}

  // ---- Backup and restore (the file format: VLMBackup.h) --------------------------------------
  // Each works on a local database only ("Error - operation is not supported") and requires it
  // closed (CheckInactive). They take the database file exclusively through the file system's
  // share modes: while any other handle holds it (a connected component, another process) they
  // raise "Cannot perform this operation on an open database" and change nothing. Progress
  // goes to OnProgress as dbopBackup / dbopRestore; Abort in it stops after the current block.
  //
  // Writes a backup of DatabaseFileName with BackupParams (its table names read through
  // GetTablesList first). The backup is written under a temporary name in BackupFileName's
  // folder and renamed to BackupFileName when complete, so a failed or aborted backup leaves no
  // partial file and an older file of that name as it was. A BackupFileName that names the
  // database file itself is refused as the file in use. An older backup that the rename
  // replaces is closed on the platform's helper thread, as the restore's replaced file is.
  // Failure: the engine's and the file system's errors; an abort raises "Operation aborted".
  void Backup(const std::string& BackupFileName);
  // Replaces DatabaseFileName with the database file held in the backup. The key of
  // BackupParams.CryptoParams (with the backup's algorithm and mode) opens an encrypted one.
  // The file is restored into a temporary file in the database's folder, its size checked
  // against the header's DatabaseSize, synced, and renamed over the database file in one step
  // (a leftover rollback journal of the old file is removed first, so that it is never played
  // onto the restored one). Failure, with the database file untouched: "Error - backup file
  // does not exists"; "Error - invalid backup file" (short, wrong signature, a length out of
  // bounds, a cut or damaged data part); "Error - invalid crypto parameters for the backup
  // file" (checked before the database file is opened); "Operation aborted"; the file system's
  // errors. After the rename the replaced file's handle is closed on the platform's helper
  // thread (BackgroundClose.h), so that freeing its blocks does not hold up the return.
  void Restore(const std::string& BackupFileName);
  // The backup's header and, when TablesList is given, its table names (see LoadBackupHeader).
  // A key that does not open an encrypted backup gives only the two flags. Failure: "Error -
  // backup file does not exists", "Error - invalid backup file".
  TVLMBackupInfo GetBackupInfo(const std::string& BackupFileName, TStringList* TablesList);
  // The file exists, holds at least 306 bytes and begins with "VLMB". No error for a missing
  // or unreadable file (false).
  bool IsVellumarkBackupFile(const std::string& BackupFileName);
  // IsVellumarkBackupFile, and the key of BackupParams.CryptoParams (with the file's algorithm
  // and mode) opens its crypto header (always, when not encrypted). False for an unknown
  // algorithm or mode.
  bool IsVellumarkBackupFileCryptoParamsValid(const std::string& BackupFileName);
  // Reads the header from position 0 of Stream and decrypts it with BackupParams.CryptoParams
  // (taking the header's algorithm and mode), then, when InfoLength is above 0, the info block:
  // Description, and the table names into TablesList (cleared first; may be nil). Every length
  // is checked as VLMBackup.h says. Requires: the key opens the header (unchecked here).
  // Failure: 11356 .. 11359 on short reads; "Error - invalid backup file".
  void LoadBackupHeader(TStream& Stream, TVLMBackupHeader& Header, std::string& Description,
                        TStringList* TablesList);
  // Forward to OnProgress with this database as Sender.
  void DoOnBackupProgress(TVLMStream* Sender, double PercentDone, bool& Abort);
  void DoOnRestoreProgress(TVLMStream* Sender, double PercentDone, bool& Abort);

  // ---- Table streams and SQL text of the whole database (VLMDatabaseStreams.cpp) ------------
  // Each works through a temporary table component on this database (VLMTable.h), which reaches
  // the database through the session by DatabaseName (opening it when it is closed).
  //
  // The all-tables stream: the table count as a little-endian int32, then each table in its own
  // stream form (the engine cursor's, TVLMTable::SaveTableToStream), back to back.
  //
  // Writes TableNames->Count() and then each named table, in list order, with Algorithm, Level
  // and Value (handed to each table's save unchanged). Failure: 11609 "Nil pointer occured" for
  // no list (nothing written); 11339 "Cannot write to stream. ..." when the count is not written
  // whole; each table's errors. A failed save that was appending to Stream (it began at the
  // stream's end) cuts Stream back to where it began; one that wrote over bytes of the stream
  // leaves what it wrote.
  void SaveTablesToStream(TStringList* TableNames, TStream& Stream,
                          TCompressionAlgorithm Algorithm = caNone, uint8_t Level = 0,
                          int32_t Value = 0);
  // SaveTablesToStream of GetTablesList.
  void SaveAllTablesToStream(TStream& Stream, TCompressionAlgorithm Algorithm = caNone,
                             uint8_t Level = 0, int32_t Value = 0);
  // Reads the count, then loads that many tables one after another, each as a new table under
  // the name its stream carries. The count is checked before any table is made: a short read,
  // a negative count or one that the rest of the stream cannot hold (each table's stream takes
  // at least kMinTableStreamSize bytes) raise 11342. A damaged table stream raises the engine's
  // error and leaves no part of that table; the tables loaded before it stay complete. A name
  // that a table of the database has already is refused (11170) the same way. On "TEMP" each
  // loaded table takes a new "TEMPORARY_TABLE_" name (the temporary form carries none) and is
  // kept after the load, until it is dropped or a cursor that does not keep it closes it.
  void LoadAllTablesFromStream(TStream& Stream);
  // The same through a file: created (replacing one of that name) for saving; opened with mode
  // 0x20 (read access, others may not write) for loading. The file stream opens it read-only and
  // does not enforce the sharing bits on this platform (VLMStreams.h): POSIX has no share modes,
  // so another process can still write the file while it is read. Failure: the file stream's
  // (10104 / 10105) besides the above.
  void SaveTablesToFile(TStringList* TableNames, const std::string& FileName,
                        TCompressionAlgorithm Algorithm = caNone, uint8_t Level = 0);
  void SaveAllTablesToFile(const std::string& FileName, TCompressionAlgorithm Algorithm = caNone,
                           uint8_t Level = 0);
  void LoadAllTablesFromFile(const std::string& FileName);
  // The SQL text of every table in GetTablesList order (TVLMTable::ExportTableToSQL with the
  // seven flags unchanged), separated by a line break ("\r\n"). Opens the database for the call
  // when it is closed (and closes it again).
  std::string ExportDatabaseToSQL(bool Flag1, bool Flag2, bool Flag3, bool Flag4, bool Flag5,
                                  bool Flag6, bool Flag7);
  // The fewest bytes one table's stream form can take (the temporary engine's smallest form
  // ends with an 8-byte length; the in-memory one's header alone is longer).
  static constexpr int64_t kMinTableStreamSize = 8;

  // ---- Rebuild: compact, repair, copy, change of settings (VLMDatabaseRebuild.cpp) ------------
  // Each builds a new database file table by table through InternalRepairDatabase. Guards:
  // CompactDatabase, RepairDatabase and ChangeDatabaseSettings on "MEMORY" or "TEMP" raise
  // 10740, 10741 and 50029 "Operation can be performed only on disk database"; CopyDatabase
  // raises "Error - operation is not supported" on a database that is not local and "Cannot
  // perform this operation on an open database" while connected.
  // CompactDatabase: InternalRepairDatabase(false, ...); a false result raises 10739 "Cannot
  // compact database file '%s', repair database is recommended. Error log: %s".
  void CompactDatabase();
  // Repairs every table into the new file (Flag: the engine cursor's repair of each table); a
  // table that fails is logged by name and the rest go on.
  bool RepairDatabase(std::string& Log, bool Flag);
  bool RepairDatabase(bool Flag);
  // Copies the database into NewFileName (an existing file of that name is replaced only once
  // the copy is complete); this database's file is not touched. A NewFileName that is this
  // database's file, or a file that another handle holds, is refused as "Cannot perform this
  // operation on an open database".
  bool CopyDatabase(std::string& Log, const std::string& NewFileName);
  bool CopyDatabase(const std::string& NewFileName);
  // Rebuilds the file with Options and CryptoParams (a nil group: the file's own settings); on
  // success this component's groups take the new settings, so that it opens the new file.
  bool ChangeDatabaseSettings(TVLMOptionsEditor* Options, TVLMCryptoParamsEditor* CryptoParams);
  // The routine behind the four. The operation: repair when Repair, else compact; a change of
  // settings when Options or CryptoParams is given; a copy when NewFileName is given (the later
  // rule wins); Flag counts only for a repair. Requires the database closed (CheckInactive)
  // and, unless copying, Exclusive (10743 "Database '%s' is not opened in exclusive mode");
  // while any other handle holds the file (another component, another process) it raises
  // "Cannot perform this operation on an open database". These raise before any file exists.
  // A second database component "TempDatabase" + a random number creates the new file under a
  // temporary name in the folder of the file it is to replace (of NewFileName for a copy), with
  // the settings the file has (its header's page options and cipher, read by opening it first;
  // this component's groups before the open may differ) unless they are being changed,
  // the tables are copied into it, then their foreign keys added (a compact, copy or change of
  // settings moves each record as it is, BLOB values by their bytes, into a table of the same
  // engine definitions, each auto-increment counter where it stood, with the table's progress
  // in OnTableProgress as tbopRepair; a repair copies through the table's RepairTable, by the
  // engine's cursor with Flag); the new file is then renamed
  // over the old one (NewFileName) in one step. Nothing is deleted before: every failure, and
  // Abort in OnProgress at any report (0, one per table, 100 before the file is put in place),
  // deletes the new file and leaves the old one as it was. A repair keeps the original also
  // under a backup name ("<file>.<random>.bak") until the new file is in place. Failures of
  // the steps are lines of Log and a false result ("Operation aborted" last after an abort);
  // a compact, copy or change of settings stops at the first table that fails or loses rows.
  // A failure of the final rename raises, with the old file in place. The replaced file's
  // handle is closed on the platform's helper thread, as the restore's is.
  bool InternalRepairDatabase(bool Repair, std::string& Log, bool Flag,
                              TVLMOptionsEditor* Options, TVLMCryptoParamsEditor* CryptoParams,
                              const std::string& NewFileName);

  // ---- Events ---------------------------------------------------------------------------------
  // Call the event when assigned (OnProgress with this database as Sender).
  void DoOnProgress(double Progress, TVLMDatabaseOperation Operation, bool& Abort);
  void DoOnTableProgress(TComponent* Sender, double Progress, TVLMTableOperation Operation,
                         bool& Abort);
  // Abort := false, then the event when assigned.
  void DoBeforeInsertRecord(TVLMDataSet* Sender, const std::string& TableName,
                            const TVLMFieldValues& Values, bool& Abort);
  void DoBeforeUpdateRecord(TVLMDataSet* Sender, const std::string& TableName,
                            const TVLMFieldValues& OldValues, const TVLMFieldValues& NewValues,
                            bool& Abort);
  void DoBeforeDeleteRecord(TVLMDataSet* Sender, const std::string& TableName,
                            const TVLMFieldValues& Values, bool& Abort);
  void DoBeforeExecuteSQL(TVLMQuery* Sender, bool& Abort);
  // The event when assigned.
  void DoAfterInsertRecord(TVLMDataSet* Sender, const std::string& TableName,
                           const TVLMFieldValues& Values);
  void DoAfterUpdateRecord(TVLMDataSet* Sender, const std::string& TableName,
                           const TVLMFieldValues& OldValues, const TVLMFieldValues& NewValues);
  void DoAfterDeleteRecord(TVLMDataSet* Sender, const std::string& TableName,
                           const TVLMFieldValues& Values);
  void DoAfterExecuteSQL(TVLMQuery* Sender);
  void DoOnError(TComponent* Sender, int32_t ErrorCode, int32_t NativeError,
                 const std::string& ErrorMessage);

  TVLMDatabaseNotify BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  // Client/server events: never fired here.
  TVLMDatabaseNotify AfterServerShutdown, BeforeServerShutdown, AfterConnectionLost,
      BeforeConnectionLost;
  TVLMOnError OnError;
  TVLMBeforeInsertRecord BeforeInsertRecord;
  TVLMBeforeUpdateRecord BeforeUpdateRecord;
  TVLMBeforeDeleteRecord BeforeDeleteRecord;
  TVLMBeforeExecuteSQL BeforeExecuteSQL;
  TVLMAfterInsertRecord AfterInsertRecord;
  TVLMAfterUpdateRecord AfterUpdateRecord;
  TVLMAfterDeleteRecord AfterDeleteRecord;
  TVLMAfterExecuteSQL AfterExecuteSQL;
  TVLMDatabaseProgress OnProgress;
  TVLMTableProgress OnTableProgress;
  TVLMOnClientReceiveTextMessage OnReceiveTextMessage;
  TVLMOnClientReceiveBinaryMessage OnReceiveBinaryMessage;
  TVLMOnClientReceiveStreamMessage OnReceiveStreamMessage;

 protected:
  void Loaded() override;

 private:
  friend class TVLMSession;

  // A new engine session with this component's settings (nil when not LocalDatabase).
  std::unique_ptr<TVLMLocalSession> CreateHandle();
  // CheckDatabaseName, CheckSessionName(true).
  void CheckNames();
  // Under the session's lock: Operation on the connected handle, or on a temporary one made
  // here and freed afterwards (none: "Cannot create database").
  template <typename TOperation>
  auto WithHandle(TOperation&& Operation);
  // Connects for Operation when disconnected, and disconnects again afterwards.
  template <typename TOperation>
  auto WithConnection(TOperation&& Operation);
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
  bool FClosing = false;                // Close is closing the datasets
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
