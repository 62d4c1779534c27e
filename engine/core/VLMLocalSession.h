// TVLMLocalSession: the engine's session (the implementation of TVLMBaseSession, VLMSession.h).
//
// A database component creates one per open database, fills in the base session's settings
// (DatabaseName, DatabaseFileName, options, lock parameters, CryptoInfo) and connects it.
// Connecting attaches the session to the one shared database data object (VLMDatabaseData.h)
// of its database, found in or added to DBDataList (VLMDBDataList.h); disconnecting detaches
// it, and a disk database data then frees itself when no session is left. The session also
// owns its one transaction (VLMTransaction.h) and forwards the database-level queries.
//
// Which database data is the session's:
//   - DatabaseName exactly "MEMORY" or "TEMP": the built-in database data (IsBuiltIn) of that
//     name (case-sensitive: a session named "memory" is a disk database of its file);
//   - otherwise a disk database data whose DatabaseName names the same file as DatabaseFileName:
//     the same text, or a name that the file system reports as the same file (device and inode,
//     TFileSystem::SameFile). Names are never upper-cased: "data.vdb" and "Data.vdb" are two
//     files.
//
// Injected dependencies: the file system (GetDatabaseExists, matching files) and the maker of
// disk database data. The disk engine lives in a layer above this one; it registers its maker
// with the database data factory (VLMDatabaseDataFactory.h, kind Disk; or through
// VLMSetDiskDatabaseDataFactory), and a test passes its own fake to the constructor. The maker
// returns a new, unconnected, unlisted object and copies the session's CryptoInfo into it; the
// session names it after DatabaseFileName and appends it to DBDataList.
//
// States: detached (GetDatabaseData() nil) -> SetConnected(true) -> attached -> StartTransaction
// -> attached with a transaction -> Commit / Rollback -> attached; SetConnected(false) returns
// to detached from either attached state, rolling an open transaction back first. The
// database-level queries on a detached session attach it only for the call (see
// "attach temporarily" below): they never leave it attached without a ConnectSession.
//
// Cursors: the session's cursors register with it (AddCursor / RemoveCursor) while they are
// open; a transaction reaches the session's table data and cursor positions through them.
//
// Lock order: DBDataList, then a database data object (VLMDatabaseData.h). Every operation
// that looks up or creates a database data, connects, disconnects, creates a database or starts
// a transaction holds DBDataList's (re-entrant) lock. Requires: the engine is started
// (VLMEngine.h); while it is stopped there is no DBDataList and those operations raise 11236
// (ErrorLNilPointer).
//
// Failures: EVLMException with the codes named at each operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMSession.h"
#include "platform/FileSystem.h"

class TVLMCursor;
class TVLMTransaction;

// Makes a new disk database data for Session (not connected, not in DBDataList), with the
// session's CryptoInfo copied into it.
using TVLMDiskDatabaseDataFactory =
    std::function<std::unique_ptr<TVLMDatabaseData>(const TVLMBaseSession& Session)>;

// Registers Factory as the database data factory's Disk maker, used by sessions constructed
// without one (empty = none). Set it while no session is being connected.
void VLMSetDiskDatabaseDataFactory(TVLMDiskDatabaseDataFactory Factory);

class TVLMLocalSession : public TVLMBaseSession {
 public:
  // Detached, no transaction. FileSystem must outlive the session. An empty Factory uses the
  // process-wide one (VLMSetDiskDatabaseDataFactory) at the time a disk database data is made.
  explicit TVLMLocalSession(TFileSystem& FileSystem = PosixFileSystem(),
                            TVLMDiskDatabaseDataFactory Factory = {});
  // Disconnects (rolling an open transaction back), swallowing any failure.
  ~TVLMLocalSession() override;

  // ---- Slots of TVLMBaseSession ----------------------------------------------------------
  // Whether the session is attached (connected) to its database data.
  bool GetConnected() override;
  // Connect: find or create the database data and ConnectSession on it (which gives a disk
  // session its SessionID; a session of the in-memory database gets 0); when that raises, the
  // data's FreeIfNoSessionsConnected runs and the session stays detached (the error passes on).
  // Disconnect: roll back and free an open transaction (its failure passes on after the
  // session has still been detached), DisconnectSession, FreeIfNoSessionsConnected, SessionID
  // := -1. Failure: 11236 without DBDataList.
  void SetConnected(bool Value) override;
  // 20092 when the database data already exists (also for "MEMORY" and "TEMP"); otherwise a
  // new disk database data's CreateDatabase, after which it is freed when no session uses it.
  void CreateDatabase() override;
  void DeleteDatabase() override {}
  void RenameDatabase(const std::string& /*NewName*/) override {}
  // Failure: 11235 when detached.
  void FlushFileBuffers() override;
  // Attach temporarily, then the database data's answer.
  double GetFormatVersion() override;
  int32_t GetTotalPageCount() override;
  int32_t GetFreePageCount() override;
  bool IsDatabaseEncrypted() override;
  bool IsDatabaseEncryptedByPassword() override;
  bool IsCryptoParamsValid() override;
  // Whether the file system has a file named DatabaseFileName.
  bool GetDatabaseExists() override;
  void GetTablesList(TStringList& List) override;
  bool TableExists(const std::string& Name) override;
  void MakeExeDatabase(const std::string& FileName1, const std::string& FileName2) override;
  void RemoveDatabaseFromExe() override;
  bool IsVellumarkDatabaseFile() override;
  bool GetInTransaction() override;
  // Failure: 10813 when detached; 10814 with a transaction open; 10831 for "MEMORY" or "TEMP";
  // the transaction's constructor errors (10824, 10827-10829; no transaction is left then).
  void StartTransaction() override;
  // Commits and frees the transaction. The transaction is freed and cleared whether the commit
  // returns or raises (it has then rolled back or reported an incomplete commit, 11950), so a
  // new transaction can start. Failure: 10815 when detached; 10816 without a transaction; the
  // transaction's commit errors.
  void Commit(bool Flush) override;
  // Rolls back and frees the transaction, also when the rollback raises. Failure: 10817 when
  // detached; 10818 without a transaction; the rollback's errors (10825).
  void Rollback() override;
  // The database data's RemoveAllLocks(SessionID) when attached.
  void RemoveAllLocks() override;

  // ---- Database data lookup --------------------------------------------------------------
  // Whether Data is this session's database (header comment).
  bool IsAppropriateDatabaseData(TVLMDatabaseData* Data);
  // The first matching object of DBDataList, or nil (under its lock). Failure: 11236 without
  // DBDataList.
  TVLMDatabaseData* FindDatabaseData();
  // A new disk database data named DatabaseFileName, appended to DBDataList: made by the
  // session's own maker, else by the factory's Disk maker. Failure: 30048 when no maker is
  // known or it makes none; 11236 without DBDataList; the maker's errors.
  TVLMDatabaseData* CreateDatabaseData();
  // FindDatabaseData, else CreateDatabaseData, under DBDataList's lock.
  TVLMDatabaseData* FindOrCreateDatabaseData();

  // The attached database data (owned by DBDataList), nil when detached.
  TVLMDatabaseData* GetDatabaseData() const { return FDatabaseData; }
  // The open transaction (owned by the session), nil when none. Table data objects call its
  // OpenTableForRead and StartTableModification.
  TVLMTransaction* GetTransaction() const { return FTransaction.get(); }

  // ---- Cursors ---------------------------------------------------------------------------
  // A cursor of this session registers while it has its table open (not owned). Removing a
  // cursor also drops the position an open transaction saved for it. Adding twice keeps one.
  void AddCursor(TVLMCursor* Cursor);
  void RemoveCursor(TVLMCursor* Cursor);
  // A snapshot of the registered cursors, in registration order.
  std::vector<TVLMCursor*> Cursors() const { return FCursors; }

 private:
  // Runs Operation on the attached database data, or, when detached, on the found or a newly
  // created one, which is freed again afterwards when it was created here; all under
  // DBDataList's lock. The session stays detached.
  template <typename TOperation>
  auto AttachTemporarily(TOperation&& Operation);
  // Frees the transaction (finished or not: its destructor releases what it still holds).
  void FreeTransaction() noexcept;

  TFileSystem& FFileSystem;
  TVLMDiskDatabaseDataFactory FFactory;
  TVLMDatabaseData* FDatabaseData = nullptr;  // not owned: DBDataList owns it
  std::unique_ptr<TVLMTransaction> FTransaction;
  std::vector<TVLMCursor*> FCursors;  // not owned
};
