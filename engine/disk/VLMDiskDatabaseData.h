// TVLMDiskDatabaseData: the disk engine's database data object (engine/core/VLMDatabaseData.h),
// one per database file in a process, shared by every session and component that uses the file.
//
// The local session (engine/core/VLMLocalSession.h) makes it through the database data factory
// (kind Disk; VLMRegisterDiskEngine below) when a session first names a file that no other
// session of the process has open (found by file identity, device and inode, never by an
// upper-cased name), names it after the file and lists it in DBDataList. It opens the file when
// the first session connects and closes it when the last one disconnects, gives the sessions
// their IDs, creates new databases, answers questions about a file that may be closed, appends a
// database to an executable and removes it again, and routes the table list and the table locks
// to the table list file (VLMTableListFile.h) and the table locks manager
// (VLMTableLocksManager.h).
//
// What it holds while the file is open (all owned; none while it is closed):
//   page manager        TVLMDiskPageManager: the page cache over the file (also PageManager of
//                       the base)
//   system directory    TVLMSystemDirectory, loaded at open
//   session-slot file   TVLMActiveSessionsFile (VLMSessionSlots.h)
//   table list          TVLMTableListFile
//   table locks manager TVLMTableLocksManager
// and always: the lock parameters, the settings (MaxSessionCount = the file's slot count,
// PageSize, ExtentPageCount from the header, RandomSearchRetryCount from the session) and the
// crypto settings (the file's algorithm and mode with the session's key).
//
// States: closed (no page manager) -> the first ConnectSession opens the file -> open while
// sessions are connected -> the last DisconnectSession closes it -> closed;
// FreeIfNoSessionsConnected then frees the object. CreateDatabase runs on a closed object and
// leaves it closed; a question about a closed file opens it for its own time only (read-only,
// shared, without the key check).
//
// Sessions. Connecting opens the file when it is the first session (read-only when asked or
// when the file is read-only, exclusive when asked; the session's ReadOnly and CryptoInfo come
// back as the file has them), then gives the session its ID: on a shared file the number of
// the lowest free slot of the session-slot file, held locked for the life of the session (so
// the IDs of all processes on the file differ); on an exclusive file the lowest positive number
// no connected session holds (1, 2, 3, ...). The session's Settings become the file's, and a
// session joining a file open read-only is read-only too. A connect
// that fails after the slot was taken gives the slot back, and closes the file when it opened
// it. Disconnecting removes the session's table and record locks, gives its slot back and
// closes the file after the last session.
//
// Object IDs. The identifiers of a disk database's fields, indexes, constraints and sequences
// are stored in its tables' metadata and must never be handed out twice, whichever process or
// session of whichever run creates the object. The database keeps the last identifier it
// handed out in its header (LastObjectID, VLMDBHeader.h); GetNewObjectId takes the next one
// under the free-space lock byte, above both the stored one and this process's generator
// (which loading a table's metadata raises to the highest identifier found, RaiseObjectIdValue),
// and writes it back at once. A file opened read-only hands out identifiers from its generator,
// started at the stored value, without storing them (it stores no object either).
//
// Locks. The object's critical section (the base's) guards the sessions, opening and closing.
// The table list has a critical section of its own, ranked after the table data objects' (see
// VLMDatabaseData.h): it is held with the table-list lock byte (InternalLockTables to
// InternalUnlockTables, so every read or change of the list by the table data objects too), by
// the list look-up of the table-lock entry points, by GetNewObjectId, and while the open file's
// parts are made or freed. A table's transactional write takes its table lock through
// TryToLockTable, and a definition change of a table opened exclusively takes object IDs, both
// holding the table data's lock: those entry points never take the object's critical section,
// which a cursor's open holds before it takes a table data's. In order: the object's critical
// section, a table data's, the table list's, the table locks manager's, the page cache's, the
// object-ID generator's. Between processes: the table-list lock byte around table-list reads,
// the free-space lock byte around header changes, the session slots and the table-locks files.
// An exclusively opened database takes no byte locks and numbers its sessions itself.
//
// Failures (EVLMException), besides those of the page manager, the files and the lock manager,
// which pass through:
//   10498 "Error - database file %s is in use."            opening while open
//   10499 "Error - database file is not closed"             FreeIfNoSessionsConnected while the
//                                                            file is still open
//   11334 / 10843 "Cannot connect session, maximum number of connections exceeded.
//         MaxSessionCount = %d"                              an ID above the limit / all places
//                                                            taken
//   10612 / 10614 "Error locking Tables in database '%s'"   GetTablesList / TableExists
//   10613 / 10615 "Error unlocking Tables in database '%s'"
//   kDiskDatabaseClosedCode (10497) "Error - database file is not opened."  a table-list or
//         table-lock operation on a closed database
//   kObjectIdLockCode / kObjectIdUnlockCode (10486 / 10487) "Error locking / unlocking State in
//         database '%s'"                                     the free-space lock byte around an
//                                                            object ID
//   kMakeExeSameFileCode (10488) ErrorLMakeExeSameFile       MakeExeDatabase writing over its
//                                                            executable or its database
//   kMakeExeReadCode / kMakeExeWriteCode (10489 / 10490)     MakeExeDatabase: a read or write
//         of the copy failed (the file's read / write message)
// A failed first connect leaves the object closed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/FileSystem.h"

class TVLMActiveSessionsFile;
class TVLMDiskPageManager;
class TVLMSystemDirectory;
class TVLMTableListFile;
class TVLMTableLocksManager;
struct TVLMTableListItem;

inline constexpr int32_t kDiskDatabaseInUseCode = 10498;
inline constexpr int32_t kDiskDatabaseNotClosedCode = 10499;
inline constexpr int32_t kDiskDatabaseClosedCode = 10497;
inline constexpr int32_t kSessionIDAboveLimitCode = 11334;
inline constexpr int32_t kSessionListFullCode = 10843;
inline constexpr int32_t kTablesListLockCode = 10612;
inline constexpr int32_t kTablesListUnlockCode = 10613;
inline constexpr int32_t kTableExistsLockCode = 10614;
inline constexpr int32_t kTableExistsUnlockCode = 10615;
inline constexpr int32_t kObjectIdLockCode = 10486;
inline constexpr int32_t kObjectIdUnlockCode = 10487;
inline constexpr int32_t kMakeExeSameFileCode = 10488;
inline constexpr int32_t kMakeExeReadCode = 10489;   // reading the executable or the database
inline constexpr int32_t kMakeExeWriteCode = 10490;  // writing the new executable
inline constexpr int32_t kMakeExeCopyBlockSize = 65536;

// The most sessions of one database in one process, whatever the slot count says.
inline constexpr int32_t kMaxSessionIDLimit = 1000000;

inline constexpr char ErrorLMakeExeSameFile[] =
    "Cannot make executable database '%s': it would overwrite '%s'";

class TVLMDiskDatabaseData : public TVLMDatabaseData {
 public:
  // A closed object. The file system and the wait clock (not owned) outlive it.
  explicit TVLMDiskDatabaseData(TFileSystem& fileSystem = PosixFileSystem(),
                                TVLMWaitClock& waitClock = VLMSystemWaitClock());
  // Closes an open file quietly (pending page changes are lost) and wipes the crypto settings.
  ~TVLMDiskDatabaseData() override;
  const char* ClassName() const override { return "TVLMDiskDatabaseData"; }

  // ---- Sessions (see above) ----
  void ConnectSession(TVLMBaseSession* Session) override;
  void DisconnectSession(TVLMBaseSession* Session) override;
  // Frees the object (it leaves DBDataList) when no session is connected; 10499 when the file
  // is still open then (the object stays). Requires: the object was made with new (DBDataList
  // owns it).
  void FreeIfNoSessionsConnected() override;
  // The lowest positive number that no connected session holds.
  int32_t GetNewSessionID();

  // ---- The file ----
  // Creates the database file of Session (DatabaseFileName, Settings, CryptoInfo, LockParams):
  // the header, the bitmap pages, the system directory, a session-slot file of MaxSessionCount
  // slots and an empty table list; the file is closed afterwards. A creation that fails
  // deletes the file it began. Refused (10498) while this object has its file open.
  void CreateDatabase(TVLMBaseSession* Session) override;
  void FlushFileBuffers() override;
  // Questions about the file, open or not (see above). Without the file: GetFormatVersion,
  // GetTotalPageCount and GetFreePageCount raise the open's error; IsDatabaseEncrypted and
  // IsDatabaseEncryptedByPassword answer false; IsCryptoParamsValid answers true. The free-page
  // count of a closed encrypted file needs the session's key (10712 otherwise): it reads the
  // enciphered bitmap pages.
  double GetFormatVersion(TVLMBaseSession* Session) override;
  int32_t GetTotalPageCount(TVLMBaseSession* Session) override;
  int32_t GetFreePageCount(TVLMBaseSession* Session) override;
  bool IsDatabaseEncrypted(TVLMBaseSession* Session) override;
  bool IsDatabaseEncryptedByPassword(TVLMBaseSession* Session) override;
  // True when the file is not encrypted or the session's key opens it. On a closed file this
  // object's and the session's CryptoInfo become the file's algorithm and mode with the
  // session's key.
  bool IsCryptoParamsValid(TVLMBaseSession* Session) override;
  // Writes newExeFileName: a copy of exeFileName (read shared) followed by the whole database
  // file (read exclusively, so not while it is open anywhere). The new file opens as a
  // database. Refused (kMakeExeSameFileCode) when newExeFileName is one of the two sources; a
  // copy that fails deletes the new file.
  void MakeExeDatabase(TVLMBaseSession* Session, const std::string& exeFileName,
                       const std::string& newExeFileName) override;
  // Cuts the session's file at its database header (TVLMDiskPageManager::RemoveDatabaseFromExe):
  // refused while the file is open here or elsewhere.
  void RemoveDatabaseFromExe(TVLMBaseSession* Session) override;
  // True while the file is open; otherwise whether the file exists and holds a database header.
  bool IsVellumarkDatabaseFile(TVLMBaseSession* Session) override;

  // ---- Tables ----
  // The table list's names, under the table-list lock byte (10612 / 10613).
  void GetTablesList(TStringList& List) override;
  // Under the table-list lock byte (10614 / 10615); names compared without regard to case.
  bool TableExists(std::string_view TableName) override;
  // The table's list item, read without the lock byte (under the table list's critical section
  // only); false when there is none.
  bool GetTableItemIfExists(std::string_view TableName, TVLMTableListItem& Item);
  // A closed TVLMDiskTableData (VLMDiskTableData.h) named after the request's table, appended to
  // the table-data list, under the lock. kDiskDatabaseClosedCode while the file is closed.
  TVLMTableData* CreateTableData(const TVLMTableDataRequest& Request) override;
  // Frees every table data object named Name (case ignored) other than Keep that no cursor has
  // open: after a rename, a closed object left from an earlier table of the new name would
  // otherwise stand for the same table as Keep. Requires: the caller holds the lock.
  void DropClosedTableData(std::string_view Name, const TVLMTableData* Keep);
  // The table-list lock byte (one attempt each), with the table list's critical section: a
  // granted lock enters it, the unlock leaves it (also when the byte's release fails or
  // raises), so that the callers' reads and changes of the list are the process's only ones.
  bool InternalLockTables();
  bool InternalUnlockTables();

  // ---- Table locks (VLMTableLocksManager.h) ----
  void GetTableLocksListForSession(
      int32_t SessionID, std::vector<std::unique_ptr<TVLMTableLockItemForSession>>& List) override;
  // False when the table list has no such table; otherwise up to RetryCount attempts, Delay ms
  // apart, and false when none was granted (also with a RetryCount below 1). Takes no lock
  // ranked before the table list's (a table data's may be held).
  bool TryToLockTable(std::string_view TableName, int32_t SessionID, TVLMLockType LockType,
                      TVLMTableLockInfo& LockInfo) override;
  bool UnlockTableAll(std::string_view TableName, int32_t SessionID,
                      TVLMTableLockInfo& LockInfo) override;
  // Nothing while the file is closed.
  void RemoveAllLocks(int32_t SessionID) override;

  // ---- Object IDs (see above) ----
  int32_t GetNewObjectId() override;

  // ---- What it holds (nil while closed) ----
  TVLMDiskPageManager* DiskPageManager() const { return FPageManager.get(); }
  TVLMTableLocksManager* TableLocksManager() const { return FTableLocksManager.get(); }
  TVLMActiveSessionsFile* ActiveSessionsFile() const { return FActiveSessionsFile.get(); }
  TVLMTableListFile* TableListFile() const { return FTableListFile.get(); }
  const TVLMLockParams& LockParams() const { return FLockParams; }
  const TVLMOptions& Settings() const { return FSettings; }
  const TVLMCryptoInfo& CryptoInfo() const { return FCryptoInfo; }
  TVLMWaitClock& WaitClock() const { return FWaitClock; }
  // The crypto settings of a closed object (the maker copies the session's in).
  void SetCryptoInfo(const TVLMCryptoInfo& cryptoInfo);

 private:
  void OpenDatabase(TVLMBaseSession& Session);
  // Frees the lock manager, the files and the directory, drops the session's temporary indexes
  // and closes the page manager; every step runs, the first failure passes on.
  // When no session of any process is connected afterwards (the last one out), the allocation
  // mark (VLMLeakedPages.h) is deleted once the page manager has closed.
  void CloseDatabase(TVLMBaseSession* Session);
  // At open, writable: when the allocation mark is there and no session of any process is
  // connected, the pages left taken by a process that stopped are given back and the mark
  // deleted (under the session-slot file's lock, so that no one connects meanwhile). A failure
  // leaves both as they are.
  void ReclaimLeakedPages() noexcept;
  // Whether no session slot is taken (false when it cannot be told, or the file is read-only).
  bool NoSessionConnected() noexcept;
  void FreeOpenParts() noexcept;
  void CheckOpened() const;
  // Runs ask(page manager) on the open page manager (its header read again first), or on one
  // opened for the question (see above; with keyCheck the session's key is checked as a
  // connect checks it). When that opening fails: nothing with withoutFileIsAnswer, else its
  // error passes on.
  template <class TAsk>
  auto AskFile(TVLMBaseSession& Session, bool withoutFileIsAnswer, bool keyCheck, TAsk&& ask)
      -> std::optional<decltype(ask(std::declval<TVLMDiskPageManager&>()))>;
  // Runs read(table list) under the table-list lock byte (lockCode / unlockCode).
  template <class TRead>
  auto UnderTableListLock(int32_t lockCode, int32_t unlockCode, TRead&& read);
  std::unique_ptr<TVLMDiskPageManager> NewPageManager(const TVLMLockParams& lockParams,
                                                      const TVLMCryptoInfo& cryptoInfo) const;

  TFileSystem& FFileSystem;
  TVLMWaitClock& FWaitClock;
  // The table list's critical section (rank 4 of VLMDatabaseData.h): the table list file, and
  // the pointers to the open file's parts that the table-lock entry points read under it.
  TCriticalSection FTableListLock;
  std::unique_ptr<TVLMDiskPageManager> FPageManager;
  std::unique_ptr<TVLMSystemDirectory> FSystemDirectory;
  std::unique_ptr<TVLMActiveSessionsFile> FActiveSessionsFile;
  std::unique_ptr<TVLMTableListFile> FTableListFile;
  std::unique_ptr<TVLMTableLocksManager> FTableLocksManager;
  TVLMLockParams FLockParams{0, 0};
  TVLMOptions FSettings;
  TVLMCryptoInfo FCryptoInfo;
  std::map<const TVLMBaseSession*, int32_t> FSessionIDs;  // the ID each connected session got
};

// Registers the Disk maker with the database data factory (VLMDatabaseDataFactory.h): a new
// TVLMDiskDatabaseData on the process's file system with the session's CryptoInfo, lock
// parameters and settings copied in. Also done by the engine's start-up once this file is
// linked; idempotent; a maker registered already (a test's) is left in place.
void VLMRegisterDiskEngine();
