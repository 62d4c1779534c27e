// TVLMTableLocksManager: every table lock and record lock that the sessions of this process hold
// on one open database file.
//
// The disk database data owns one while its file is open. Sessions lock a table with a kind
// (TVLMLockType: IS, S, IRW, RW, X) and one record per table (the U lock). The manager decides
// whether a lock is compatible with the locks of the other sessions of the process, and forwards
// the first lock of each kind that a session takes on a table to the table's lock file
// (VLMTableLockFile.h), through which processes exclude each other; repeated locks only count.
//
// Compatibility with another session of the process (the same as between processes):
//
//   requested | refused while another session holds
//   ----------+------------------------------------------------------------
//   IS        | X
//   S         | X or RW
//   IRW       | X, IRW or RW
//   RW        | X, IRW, RW or S
//   X         | anything (any other session's entry refuses it)
//   U         | raises 10746 (a record lock is not a table lock)
//
// Data. One table item per table that some session of the process has locked (the name
// upper-cased with the fixed Windows-1252 table, so names differing in case share it), holding
// the table's lock file (opened on the first file-level lock) and one entry per session with
// locks on it: the session's TVLMTableLockInfo (counts per kind, the record lock) and which of
// its kinds and its record lock are backed by bytes of the lock file. An entry lives while one
// of its counts is not 0; an item while it has entries. The open lock file (of one page) of an
// item that goes is kept idle, holding no byte, and handed to the next item of the same table ID
// and first page instead of opening the file again (LocksFile says why that is the same file);
// at most kIdleLocksFileLimit are kept, the least recently used dropped first.
//
// File level. A database opened exclusively takes no file bytes at all. Otherwise:
//   - a session's first lock of a kind takes the kind's byte (X: the file-wide byte); while the
//     session holds X, other kinds and its record lock only count (X excludes everyone);
//   - a lock of a kind that a byte the session holds covers only counts, too. A byte covers a
//     kind when, held by another slot, it refuses every request that the kind's byte refuses:
//
//       kind | covered by a byte of
//       -----+---------------------
//       IS   | IS, S, IRW, RW
//       S    | S, IRW, RW
//       IRW  | IRW, RW
//       RW   | RW
//
//     (a session that writes the table and reads it holds the IRW byte alone). Every decision
//     of another slot tests whether a byte of a refusing kind is held; while the covering byte
//     is, the answer is the one the kind's own byte would have added to, and the slots holding
//     S, IRW or RW (those a waiting writer waits for) are the same;
//   - when a kind's count drops to 0, its byte is released if it was taken (also while X is
//     held: a byte taken before X does not outlive its lock); the kinds still counted that it
//     covered and no other byte of the session covers take their bytes first, while it is still
//     held (TVLMTableLocksFile::ReleaseCovering), so at no moment does another slot see less;
//   - when X is released, the bytes of the kinds still counted and the record lock, if they
//     were taken under X and no byte the session holds covers them, are taken first, while X
//     is still held, so no other process can slip in between;
//   - a record lock is decided in the file in one step under the file-wide byte (the other
//     slots tested and the session's own U byte taken), so two processes never both lock a
//     record; the record lock of an entry that becomes empty is released with it;
//   - the record lock of a delete by a session holding the table for writing takes no byte
//     (LockRecordForWriteStep): the file is only tested for another slot's lock on the record.
// A refused lock is not an error: LockTable and LockRecord answer false and the caller retries.
// After an in-process refusal LockTable sleeps the lock delay (after leaving the critical
// section) before it answers.
//
// Waiting writers. TryToLockTable is the retry loop of the sessions' table locks (the database
// data's and the table's): its attempts are LockTable's, the spread delay apart, with the
// critical section left between them and no refusal re-tested inside one. A session whose RW
// lock is refused takes the table's wait byte for the rest of its wait (VLMTableLockFile.h: the
// commit byte when it holds IRW, its transaction's commit; the writer byte otherwise; an item's
// WaitSessions say which session of the process holds one). While another session or process
// holds one, S, IRW and RW requests of sessions that hold none of S, IRW, RW and X on the table
// are refused, in the process as in the file, so that the readers a writer waits for drain and
// it gets its turn (a session that holds one of them is waited for anyway: it goes on); the
// byte goes when the RW lock is granted or the wait ends. A wait that cannot
// end while the session holds what it holds ends at once (the caller's transaction rolls back
// and its locks go):
//   - IRW asked by a session that reads the table (S) while a writer waits for the table: the
//     writer waits for that S lock, and a new IRW lock for the writer;
//   - a commit's RW refused while the session reads another table whose commit waits, when that
//     table's lock file comes first in the file (its first page): of two commits that wait for
//     each other's readers, the one on the later table gives up and the other gets its turn.
// The writer that holds the byte is next in line: as no one new comes in, the sessions it waits
// for (S, IRW or RW holders, in the process and in the lock file) only leave, and each one seen
// leaving gives its wait params.RetryCount attempts more (once per session slot), so the wait
// ends when the table has drained rather than after a fixed number of attempts; a holder that
// stays a whole RetryCount still refuses it. Writers are not queued beyond this: of several
// waiting for one table, the one that holds the byte goes first, the others in any order.
//
// Lifecycle. Made when the database file is opened; Close at its closing destroys every item
// that is left (releasing the file bytes it holds, best effort) and then raises 10811 when there
// were any. The destructor does the same quietly (it never throws).
//
// Concurrency. Every public operation runs under the manager's critical section (re-entrant);
// file-level operations run inside it (a decision waits there only for the lock file's
// file-wide byte, at most Delay ms); TryToLockTable sleeps between its attempts outside it.
// RemoveAllLocksForSession holds it for the whole removal.
//
// Failures (EVLMException):
//   10744 / 10755 / 10766 / 10769 "Cannot find session %d for locking table '%s'"
//   10745 / 10747 / 10754 / 10765 / 10768 / 10770 "Invalid item number - ItemNo = %d,
//         ItemCount = %d"   the table has no item (for the session)
//   10746 / 10775 / 10776 / 10777 / 10778 "Error - invalid lock type = %d"   kind U (or none)
//         given to the compatibility test, or to reading, raising, lowering or clearing a count
//   10757 "Error - invalid lock counter = %d, lock type = %d, table name = '%s'"  unlocking
//         more locks of a kind than the session holds
//   10762 "Nil pointer occured"   a file-level unlock for a table whose lock file is not open
//   10767 "Canot lock record - already locked, ..."   the session holds a record lock on the
//         table already
//   10811 "Error - not all locks were removed from database file '%s'"   Close with items left
//   11570 "Error removing all locks for session %d. Error log:\r\n%s"   RemoveAllLocksForSession
//         could not release everything (one line per failure)
// The lock file's errors pass through.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "engine/disk/VLMTableLockFile.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/SyncObjs.h"

struct TVLMTableListItem;

inline constexpr int32_t kLocksCannotFindSessionLockCode = 10744;
inline constexpr int32_t kLocksInvalidItemCreateCode = 10745;
inline constexpr int32_t kLocksInvalidLockTypeAllowedCode = 10746;
inline constexpr int32_t kLocksInvalidItemLockCode = 10747;
inline constexpr int32_t kLocksInvalidItemUnlockCode = 10754;
inline constexpr int32_t kLocksCannotFindSessionUnlockCode = 10755;
inline constexpr int32_t kLocksInvalidCounterCode = 10757;
inline constexpr int32_t kLocksNoLocksFileCode = 10762;
inline constexpr int32_t kLocksInvalidItemLockRecordCode = 10765;
inline constexpr int32_t kLocksCannotFindSessionLockRecordCode = 10766;
inline constexpr int32_t kLocksRecordAlreadyLockedCode = 10767;
inline constexpr int32_t kLocksInvalidItemUnlockRecordCode = 10768;
inline constexpr int32_t kLocksCannotFindSessionUnlockRecordCode = 10769;
inline constexpr int32_t kLocksInvalidItemRecordTestCode = 10770;
inline constexpr int32_t kLocksInvalidLockTypeGetCode = 10775;
inline constexpr int32_t kLocksInvalidLockTypeIncCode = 10776;
inline constexpr int32_t kLocksInvalidLockTypeDecCode = 10777;
inline constexpr int32_t kLocksInvalidLockTypeClearCode = 10778;
inline constexpr int32_t kLocksNotAllRemovedCode = 10811;
inline constexpr int32_t kLocksRemoveAllFailedCode = 11570;

// One session's locks on one table.
struct TVLMSessionLockItem {
  int32_t SessionID = -1;
  TVLMTableLockInfo LockInfo;
  TVLMLockKindSet FileKinds = 0;  // kinds IS .. RW whose byte the session holds in the file
                                  // (a kind counted without its byte is covered by one of them,
                                  // or by X)
  bool RecordInFile = false;      // its record lock holds its U byte in the file
  // The page manager's header epoch (TVLMDiskPageManager::HeaderEpoch) when the session's write
  // hold on the table (an IRW, RW or X lock; no other slot can commit to the table while it
  // lasts) began; meaningful while it lasts.
  uint64_t WriteHoldHeaderEpoch = 0;
};

// Whether the lock info holds the table for writing (IRW, RW or X).
inline bool VLMHoldsTableForWrite(const TVLMTableLockInfo& info) {
  return info.IRWLockCount > 0 || info.RWLockCount > 0 || info.XLockCount > 0;
}

// The locks of the process's sessions on one table.
struct TVLMTableLockItem {
  std::string TableName;  // upper-cased
  int32_t LocksFilePageNo = -1;  // the first page of the table's lock file (its list item's)
  int32_t TableID = 0;           // the table's ID (its list item's)
  std::unique_ptr<TVLMTableLocksFile> LocksFile;  // opened on the first file-level lock
  std::vector<std::unique_ptr<TVLMSessionLockItem>> Sessions;
  // By wait byte (kTableLocksWriterWaitByte, kTableLocksCommitWaitByte): the session of the
  // process that holds it while it waits for its RW lock, -1 for none. An item stays while a
  // session holds one, also without entries.
  std::array<int32_t, 3> WaitSessions{-1, -1, -1};
};

// Counts of a lock info by kind (IS, S, IRW, RW, X); kind U raises `code`.
int32_t VLMGetTableLockCount(const TVLMTableLockInfo& info, TVLMLockType kind,
                             int32_t code = kLocksInvalidLockTypeGetCode);
bool VLMIsLockInfoEmpty(const TVLMTableLockInfo& info);
// Whether a session may take `kind` while `other` (another session's entry) holds its locks;
// kind U raises 10746.
bool VLMIsTableLockAllowed(const TVLMTableLockInfo& other, TVLMLockType kind);

class TVLMTableLocksManager {
 public:
  // The page manager (not owned) outlives the manager; whether the file is open exclusively is
  // taken from it now. fileName is the database's, for 10811.
  TVLMTableLocksManager(TVLMDiskPageManager& pageManager, const TVLMLockParams& lockParams,
                        std::string fileName);
  // Destroys the items left, releasing their file bytes; never throws.
  ~TVLMTableLocksManager();
  TVLMTableLocksManager(const TVLMTableLocksManager&) = delete;
  TVLMTableLocksManager& operator=(const TVLMTableLocksManager&) = delete;

  // Destroys the items left (releasing their file bytes) and raises 10811 when there were any.
  void Close();

  // One attempt to lock the table for the session; attempt is the caller's 1-based retry
  // number (the lock file retries a refusal a little longer on the last one). tableListItem
  // names the table's lock file. On success the entry's count of the kind and, when given,
  // *lockInfo's are raised. False: refused (nothing changed), also when the table's lock file
  // could not be opened because another process held its X lock throughout the bounded wait.
  bool LockTable(int32_t attempt, const TVLMTableListItem& tableListItem,
                 std::string_view tableName, int32_t sessionID, TVLMLockType lockType,
                 TVLMTableLockInfo* lockInfo);
  // Up to params.RetryCount attempts of LockTable, the spread delay apart on `clock`, for a
  // session that waits for the lock (see "Waiting writers"): the refused RW lock's waiter holds
  // the table's wait byte until the lock is granted or the wait ends (while it holds it, each
  // holder of the table seen leaving gives params.RetryCount attempts more), no attempt re-tests a
  // refusal while holding the critical section, and a wait that cannot end while the session
  // holds what it holds ends at once. False when refused (nothing changed).
  bool TryToLockTable(const TVLMTableListItem& tableListItem, std::string_view tableName,
                      int32_t sessionID, TVLMLockType lockType, TVLMTableLockInfo* lockInfo,
                      const TVLMLockParams& params, TVLMWaitClock& clock);
  // Lowers the session's count of the kind by lockInfo's count of it (1 without lockInfo), or
  // with `all` clears it; an entry whose counts are all 0 goes, with its record lock. A
  // lockInfo without counts or record lock (and not all) answers true at once. False: the file
  // refused to release (nothing changed).
  bool UnlockTable(std::string_view tableName, int32_t sessionID, TVLMLockType lockType,
                   const TVLMTableLockInfo* lockInfo, bool all);
  // UnlockTable for S, IRW, RW, IS and X in this order, each while the session still has an
  // entry on the table; `all` exactly when no lockInfo is given. False when one was refused.
  bool UnlockTableAll(std::string_view tableName, int32_t sessionID,
                      const TVLMTableLockInfo* lockInfo);

  // The session's record lock on the table (it must hold a table lock there). False: another
  // session or process holds that record. 10767 when the session holds one already.
  bool LockRecord(std::string_view tableName, int32_t sessionID, const TVLMRecordID& recordID);
  // The record lock of one write step (a delete) of a session that holds the table for writing
  // (IRW, RW or X): decided as LockRecord, but when the session holds IRW or RW its U byte is
  // not taken in the file: the lock file is only asked whether another slot holds the record
  // (TVLMTableLocksFile::IsRecordFreeOfOthers, one region test while no slot holds a record
  // lock), and the lock is kept in the process (refusing its other sessions as before) until
  // UnlockRecord. Without a write hold it is LockRecord.
  //
  // Why another process cannot tell the difference. While the session holds IRW, RW or X on
  // the table, no other slot can change a record of it (every write takes IRW or RW first,
  // which the hold refuses), and what the step changes stays in the session's cache until its
  // commit: during the step the table's stored records are exactly what they were before it.
  // The U byte of the step would therefore only (a) refuse the step when another slot holds the
  // record (kept: the test above, retried as before), and (b) make another slot's record lock
  // or record test on that record wait or answer "locked" while the step runs. Such a request
  // granted during the step finds the same stored record, the same locks and the same outcome
  // later on (its edit's post waits for the write hold either way) as one made just after the
  // step's unlock, which the byte would have granted: the step behaves as one whose lock was
  // taken and released at the moment of the test. An X request is refused by the write hold
  // itself. A lock kept this way that outlives the session's X lock is taken in the file then,
  // as any record lock taken under X.
  bool LockRecordForWriteStep(std::string_view tableName, int32_t sessionID,
                              const TVLMRecordID& recordID);
  // Releases the session's record lock on the table; false when it holds none (or the file
  // refused).
  bool UnlockRecord(std::string_view tableName, int32_t sessionID, const TVLMRecordID& recordID);
  // Whether some session of the process (the caller included) or another process holds a
  // record lock on the record. The table must have an item (10770).
  bool IsRecordLocked(std::string_view tableName, int32_t sessionID, const TVLMRecordID& recordID);

  // Appends one item per table on which the session has an entry (the name, its lock info).
  void GetTableLocksListForSession(int32_t sessionID,
                                   std::vector<std::unique_ptr<TVLMTableLockItemForSession>>& list);
  // Releases every record and table lock of the session, byte and count; what could not be
  // released is collected and raised as 11570 at the end.
  void RemoveAllLocksForSession(int32_t sessionID);

  void Lock() { FLock.Enter(); }
  // Every leave of the critical section counts as a change (Changes), whatever the operation did.
  void Unlock() {
    NoteChange();
    FLock.Leave();
  }
  // A number that has moved since an earlier call whenever some session's locks may have changed
  // in between, in any manager of the process (a manager that is made or destroyed moves it too):
  // an answer of FindSessionItem taken while it had a value holds as long as it keeps it. The
  // number moves when an operation leaves the critical section, so an answer taken after the
  // value was read is at least as recent as the value. FindSessionItem itself does not move it.
  static uint64_t Changes();

  bool Exclusive() const { return FExclusive; }
  // For tests and checks.
  int32_t TableLockItemCount();
  // The lock files kept open for items that went (see Data).
  size_t IdleLocksFileCount();
  // The session's entry on the table, or nullptr (a copy's pointer is valid until the next call).
  const TVLMSessionLockItem* FindSessionItem(std::string_view tableName, int32_t sessionID);

 private:
  // The index of the item of the name, in any case (sessionID -1: any; otherwise one where the
  // session has an entry), -1 when none.
  int32_t FindTableLockItem(std::string_view tableName, int32_t sessionID) const;
  // The item in which the session has an entry, and the entry; itemCode when there is none
  // (sessionCode when the item has no entry of the session).
  struct TEntryRef {
    size_t ItemIndex;
    TVLMTableLockItem& Item;
    TVLMSessionLockItem& Entry;
  };
  TEntryRef FindEntryOrRaise(std::string_view tableName, int32_t sessionID, int32_t itemCode,
                             int32_t sessionCode);
  TVLMTableLockItem& CreateTableLockItem(const std::string& upperName, int32_t sessionID);
  void DestroyTableLockItem(size_t index) noexcept;
  static TVLMSessionLockItem* FindSession(TVLMTableLockItem& item, int32_t sessionID);
  static void RemoveSession(TVLMTableLockItem& item, int32_t sessionID);
  TVLMTableLocksFile& LocksFile(TVLMTableLockItem& item);
  enum class TAttempt { Granted, Refused, Futile };
  // One attempt of LockTable; `waiting`: an attempt of TryToLockTable (wait bytes taken, no
  // re-test of a refusal in the lock file, Futile when the wait cannot end).
  TAttempt AttemptLock(int32_t attempt, const TVLMTableListItem& tableListItem,
                       std::string_view tableName, int32_t sessionID, TVLMLockType lockType,
                       TVLMTableLockInfo* lockInfo, bool waiting);
  // Whether the wait bytes refuse a request of the kind by a session holding `own` (none: nil).
  static bool WaitBytesRefuse(TVLMLockType lockType, const TVLMTableLockInfo* own);
  // Whether the locks hold the table against a writer (S, IRW, RW or X): a waiting writer waits
  // for them anyway, so the wait bytes do not refuse their holder.
  static bool HoldsAgainstWriter(const TVLMTableLockInfo& info);
  static TVLMWaitByteSet WaitsOf(const TVLMTableLockItem& item, int32_t sessionID);
  static bool HasWaits(const TVLMTableLockItem& item);
  // Whether a session of the process other than sessionID, or another process, holds the byte.
  bool WaitHeldByOther(TVLMTableLockItem& item, int32_t sessionID, int32_t byte);
  // After a refused attempt of a waiting session: the RW lock's wait byte taken, and whether
  // the wait is futile.
  TAttempt WaitAfterRefusal(TVLMTableLockItem& item, int32_t sessionID, TVLMLockType lockType);
  // For a session waiting for its RW lock: when it holds a wait byte of the table, notes who
  // holds the table against it now (S, IRW or RW; `seen` gathers them) and answers whether one
  // seen before has left since (each counted once, in `gone`). False without a wait byte.
  bool NoteLeavingHolders(std::string_view tableName, int32_t sessionID, std::vector<int32_t>& seen,
                          std::vector<int32_t>& gone);
  // Releases the wait bytes the session holds on the item; never throws.
  void ReleaseWaits(TVLMTableLockItem& item, int32_t sessionID) noexcept;
  // The end of a wait of TryToLockTable: its wait bytes released, an item left without entries
  // and waits destroyed; never throws.
  void EndWait(std::string_view tableName, int32_t sessionID) noexcept;
  // Drops an entry whose counts are all 0 and an item without entries.
  void DropIfEmpty(size_t itemIndex, int32_t sessionID);
  // LockRecord, or with writeStep LockRecordForWriteStep.
  bool LockRecordIn(std::string_view tableName, int32_t sessionID, const TVLMRecordID& recordID,
                    bool writeStep);
  // Releases the bytes an entry holds in the file; never throws.
  static void ReleaseFileBytesQuietly(TVLMTableLockItem& item, TVLMSessionLockItem& entry) noexcept;
  // Releases the entry's record lock in the file (when it holds its U byte) and in memory.
  bool ReleaseRecordLock(TVLMTableLockItem& item, TVLMSessionLockItem& entry);
  // Destroys every item; true when there were any.
  bool DestroyAll() noexcept;

  // An open lock file of an item that went, holding no byte of this process any more (its
  // entries' bytes and its waits were released with the item), kept for the next lock of its
  // table so that a statement that locks the same table again does not open the file again
  // (a test of the first page's lock byte, a read of the page and its checks each time).
  struct TIdleLocksFile {
    int32_t TableID = 0;
    std::unique_ptr<TVLMTableLocksFile> File;
  };
  static constexpr size_t kIdleLocksFileLimit = 32;
  // Keeps the item's open lock file among the idle ones (the oldest dropped beyond the limit);
  // never throws.
  void KeepIdleLocksFile(TVLMTableLockItem& item) noexcept;

  static void NoteChange();

  TCriticalSection FLock;
  TVLMDiskPageManager& FPageManager;
  TVLMLockParams FLockParams;
  std::string FFileName;
  bool FExclusive;
  std::vector<std::unique_ptr<TVLMTableLockItem>> FTableLockItems;
  std::vector<TIdleLocksFile> FIdleLocksFiles;  // most recently used last
};
