// TVLMDiskTableTransactions: a disk table's transactions, read locks and page synchronisation.
//
// A disk table is shared by the sessions of the process and by other processes working on the
// same file. The disk table data object holds one of these per table and calls it from its
// transaction, read-lock and record operations; it keeps:
//   - the transactions running on the table: the sessions that started one and have not ended
//     it (their number is the transaction count, tc), and the one session whose changes of a
//     transaction are on the table (the active session, -1 for none);
//   - two saved page-map states (VLMPfsMapFile.h): the shared state, the last committed map,
//     which every session but the active one works on while tc > 0 (and which an exclusive table
//     keeps), and the transaction state, the active session's own map; each with the index
//     roots that go with it (the table data's index definitions: the sessions of the process
//     share them, and the roots of the active session's changes name pages only it can read),
//     saved and put back with the map;
//   - the read locks (rl, with the S table lock held for the first), the record count cached
//     while the table is exclusive, read-locked or in a transaction;
//   - the change-counter values (the database header's counter, VLMDiskPageManager.h) at which
//     the first transaction started and the first read lock was taken, from which
//     IsSynchronizationRequired tells the page cache whether a cached page of the table can be
//     used without looking at the file again.
//
// Choice of saved state: an operation given a session ID works on the transaction state when
// that session is the active one, on the shared state otherwise. Saving a state saves the index
// roots with it (hook IndexRoots); restoring one puts them back (hook RestoreIndexRoots, which
// reopens the indexes) when they differ from the table's. Restoring the state the map list was
// last saved into or restored from, while the list has not changed since (its change count,
// TVLMTablePFSMapFile::ListChanges), copies nothing: the list is that state already. Every
// record step of a transaction restores its state, mostly over the list its last step left.
//
// Operations (ex: the table is open exclusively by this process):
//   StartTransaction(s)     | s already in a transaction here: nothing. Else, the first one
//                           | (tc = 0): when not ex, the start state := the counter now (read
//                           | first), the most-updated data and the map read; in both cases the
//                           | map saved as the shared state. s joins (tc + 1).
//   SetActiveTransaction(s) | another session active: 11616. s active already: nothing. A
//                           | session that has not started a transaction here starts one first;
//                           | the map saved as the transaction state; s is active.
//   Commit(s)               | s active: (not ex) the transaction state restored into the map and
//                           | freed; the most-updated data and the map written for s; no session
//                           | active; the map saved as the new shared state; the index changes
//                           | applied. s leaves (tc - 1); the last one out (not ex) frees the
//                           | shared state.
//   Rollback(s)             | s active: the transaction state freed, no session active, the
//                           | shared state (the last committed map) restored; the kept data of
//                           | the most-updated and PFS-map files forgotten (and an exclusive
//                           | table's most-updated data read again); the index changes
//                           | cancelled. s leaves (tc - 1) exactly as Commit does; the last one
//                           | out (not ex) frees the shared state.
//   LockTableForRead(s)     | the S table lock (retried) or kReadLockFailedCode, nothing counted;
//                           | the first read lock (rl = 0): the map read when tc = 0, the cached
//                           | record count taken, the read-lock state := the counter now; a
//                           | failure there gives the S lock back. rl + 1.
//   UnlockTableForRead(s)   | no read lock: kReadUnlockFailedCode. rl - 1; the S lock released
//                           | (refused: kReadUnlockFailedCode).
//
// While a session is active (from SetActiveTransaction to its Commit or Rollback, or Reset) the
// page cache's free-space manager takes new pages in runs (VLMFreeSpaceManager.h: BeginPageRuns
// when the table gets an active session, EndPageRuns when it has none again, after a commit
// EndPageRunsAfterCommit; the run's unused pages are given back when no table of the file has an
// active session). A commit whose giving
// back fails raises that failure (the pages stay recorded as used); a rollback does not.
//
// A commit whose pages then fail to reach the file is followed by Rollback(s) of the same
// session (the engine's transaction rolls back when ApplyChanges fails): the map as committed
// before that commit is put back then, as if the commit had not happened.
//
// IsSynchronizationRequired(page state), the page's counter value when the cache read it:
//   ex and page state >= exclusive state          -> false (read since the table was opened
//                                                    exclusively: no other process has it)
//   tc > 0 and page state >= start state          -> false (read inside the transactions: the
//                                                    transactions' S locks keep writers out)
//   rl > 0 and page state >= read-lock state      -> false (read under the read lock's S lock)
//   otherwise                                     -> true (compare with the file's counter)
// Comparisons are unsigned (the counter never wraps: it refuses to pass 2^32 - 1).
//
// Record-operation helpers for the table data object's record operations:
//   PrepareMap(s)      | (not ex) tc = 0 and rl = 0: the map read from the file; tc > 0: the
//                      | chosen state restored
//   KeepMapChanges(s)  | tc = 0: the map written to the PFS-map file; else (not ex) saved into
//                      | the chosen state
//   RecordCount()      | not ex, tc = 0 and rl = 0: the map's record total; else the cached count
//
// What the table data object supplies: the page cache (the counter), the table's lock road
// (VLMDiskTableLocks.h), the record manager and the most-updated file of the open table
// (Attach), and the hooks for the most-updated data and the index manager's changes.
//
// Failures (EVLMException):
//   11616 "Cannot set active transaction for table '%s'. FActiveTransactionSessionID = %d,
//         aSessionID = %d"   SetActiveTransaction while another session is active
//   10840 "Nil pointer occured"   restoring a state that was never saved
//   kReadLockFailedCode (10510) "Error - cannot lock table in '%s' mode, table name = '%s'"
//         LockTableForRead: the S lock refused
//   kReadUnlockFailedCode (10514) "Error - cannot unlock table in '%s' mode, table name = '%s'"
//         UnlockTableForRead without a read lock, or the S lock not released
//   kNoRecordManagerCode (10516) "Nil pointer occured"   a map operation with no record manager
// and those of the record manager, the internal files, the hooks and the page cache.
//
// Concurrency: no lock of its own. The callers hold the table data object's critical section
// around every operation (LockTableForRead and UnlockTableForRead included). The page cache
// calls IsSynchronizationRequired under its own lock while a caller holds the table's; the
// fields it reads are atomic all the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMTableData.h"
#include "engine/disk/VLMPfsMapFile.h"

class TVLMDiskPageManager;
class TVLMDiskRecordManager;
class TVLMDiskTableLocks;
class TVLMTableMostUpdatedFile;

inline constexpr int32_t kActiveTransactionSetCode = 11616;
inline constexpr int32_t kReadLockFailedCode = 10510;
inline constexpr int32_t kReadUnlockFailedCode = 10514;
inline constexpr int32_t kNoRecordManagerCode = 10516;

// What IsSynchronizationRequired decides from.
struct TVLMTableSyncState {
  bool Exclusive = false;
  uint32_t ExclusiveState = 0;
  int32_t TransactionCount = 0;
  uint32_t TransactionStartState = 0;
  int32_t ReadLockCount = 0;
  uint32_t ReadLockState = 0;
};

// The rule of the table above (inline: the page cache asks it on every get of a shared page).
inline bool VLMIsSynchronizationRequired(const TVLMTableSyncState& state, uint32_t pageState) {
  if (state.Exclusive && pageState >= state.ExclusiveState) return false;
  if (state.TransactionCount > 0 && pageState >= state.TransactionStartState) return false;
  if (state.ReadLockCount > 0 && pageState >= state.ReadLockState) return false;
  return true;
}

// The table data object's parts of the transaction steps (each may be empty).
struct TVLMDiskTableTransactionHooks {
  std::function<void(int32_t sessionID)> ReadMostUpdatedData;
  std::function<void(int32_t sessionID)> WriteMostUpdatedData;
  // The index manager's temporary page manager: apply or cancel the session's changes (empty
  // when the table has no indexes).
  std::function<void(int32_t sessionID)> ApplyIndexChanges;
  std::function<void(int32_t sessionID)> CancelIndexChanges;
  // The index definitions' roots now, taken into the object given (over what it held: every
  // record write of a transaction saves them again), and putting saved ones back (nothing when
  // they are the table's already).
  std::function<void(TVLMIndexRoots& into)> IndexRoots;
  std::function<void(const TVLMIndexRoots& roots)> RestoreIndexRoots;
};

// What a read of a table's kept data from the file (its page map, its most-updated data) saw:
// the session, the file's change counter and the page cache's change stamp. While all three are
// the same, no process has committed since (the counter) and no session of this process has
// changed, applied or cancelled a page (the stamp), so the data kept in memory is what the read
// would give again and the read may be skipped. Taken under the table's S lock (a header
// snapshot serves the counter), so no other process can commit to the table meanwhile.
struct TVLMFileReadMemo {
  bool Valid = false;
  int32_t SessionID = 0;
  uint32_t State = 0;
  uint64_t Stamp = 0;

  // The current look: the counter first (a counter seen to move moves the stamp), then the stamp.
  static TVLMFileReadMemo Take(TVLMPageManager& pages, int32_t sessionID) {
    TVLMFileReadMemo memo;
    memo.Valid = true;
    memo.SessionID = sessionID;
    memo.State = pages.GetState();
    memo.Stamp = pages.ChangeStamp();
    return memo;
  }
  bool Same(const TVLMFileReadMemo& now) const {
    return Valid && now.Valid && SessionID == now.SessionID && State == now.State &&
           Stamp == now.Stamp;
  }
  void Forget() { Valid = false; }
};

class TVLMDiskTableTransactions {
 public:
  // The page cache and the lock road outlive the object.
  TVLMDiskTableTransactions(TVLMPageManager& pageManager, TVLMDiskTableLocks& locks,
                            TVLMDiskTableTransactionHooks hooks = {});
  // Ends the page runs it holds.
  ~TVLMDiskTableTransactions();
  TVLMDiskTableTransactions(const TVLMDiskTableTransactions&) = delete;
  TVLMDiskTableTransactions& operator=(const TVLMDiskTableTransactions&) = delete;

  // The open table's record manager and most-updated file (either may be nil; both outlive
  // their use here). Attaching nil when the table closes.
  void Attach(TVLMDiskRecordManager* recordManager, TVLMTableMostUpdatedFile* mostUpdatedFile);
  void SetExclusive(bool value) { FExclusive.store(value, std::memory_order_relaxed); }
  bool Exclusive() const { return FExclusive.load(std::memory_order_relaxed); }
  // Notes the counter once the exclusive table's X lock is held, before its first page read:
  // pages the cache read earlier (another process may have written them since) are compared
  // with the file's counter at their next use.
  void NoteExclusiveStart() { FExclusiveState = FPageManager.GetState(); }
  // A table being opened: no transactions, no active session, no read locks, no states.
  void Reset();
  // Frees both saved states (a table being closed).
  void FreeStates();

  // ---- Page-map states ----
  void ReadTablePFSMapFile(int32_t sessionID);
  // The read above, skipped when the memo of the last one says nothing changed since (see
  // TVLMFileReadMemo). Every change of the map in memory other than a read forgets the memo.
  void ReadTablePFSMapFileIfChanged(int32_t sessionID);
  // The same against `now`, a look at the file taken (TVLMFileReadMemo::Take) just before, under
  // the lock that keeps the table as it was then.
  void ReadTablePFSMapFileIfChanged(int32_t sessionID, const TVLMFileReadMemo& now);
  void ForgetMapRead() { FMapRead.Forget(); }
  // The memo of the last read, and one put in its place by a caller that knows the map in memory
  // is what the file holds at `look`: a commit of its own, outside every transaction, that wrote
  // the map or left it alone, looked at right after under the table's RW lock.
  const TVLMFileReadMemo& MapRead() const { return FMapRead; }
  void NoteMapInStep(const TVLMFileReadMemo& look) { FMapRead = look; }
  void WriteTablePFSMapFile(int32_t sessionID);
  void SaveTablePFSMapFileState(int32_t sessionID);
  // 10840 when the chosen state was never saved; then (not ex) the cached record count := the
  // map's record total.
  void RestoreTablePFSMapFileState(int32_t sessionID);
  void FreeTablePFSMapFileState(int32_t sessionID);

  // ---- Read locks, transactions ----
  void LockTableForRead(int32_t sessionID);
  void UnlockTableForRead(int32_t sessionID);
  // The look at the file (counter, then stamp) that the first of the read locks held took right
  // after its S lock; meaningful while rl > 0 and the lock was taken on a shared table.
  const TVLMFileReadMemo& ReadLockLook() const { return FReadLockLook; }
  void StartTransaction(int32_t sessionID);
  void SetActiveTransaction(int32_t sessionID);
  void Commit(int32_t sessionID);
  void Rollback(int32_t sessionID);

  // ---- Page synchronisation ----
  // The rule of VLMIsSynchronizationRequired, each value loaded only when its test is reached
  // (the page cache asks on every get of a shared page; the loads are relaxed, so loading them
  // all first gave no more consistent a view).
  bool IsSynchronizationRequired(uint32_t pageState) const {
    if (Exclusive() && pageState >= FExclusiveState.load(std::memory_order_relaxed)) return false;
    if (TransactionCount() > 0 &&
        pageState >= FTransactionStartState.load(std::memory_order_relaxed))
      return false;
    if (ReadLockCount() > 0 && pageState >= FReadLockState.load(std::memory_order_relaxed))
      return false;
    return true;
  }
  // IsSynchronizationRequired as the page cache takes it (valid while this object lives).
  TVLMSynchronizationPredicate SynchronizationPredicate() {
    return [this](uint32_t pageState) { return IsSynchronizationRequired(pageState); };
  }
  TVLMTableSyncState SyncState() const {
    TVLMTableSyncState state;
    state.Exclusive = Exclusive();
    state.ExclusiveState = FExclusiveState.load(std::memory_order_relaxed);
    state.TransactionCount = TransactionCount();
    state.TransactionStartState = FTransactionStartState.load(std::memory_order_relaxed);
    state.ReadLockCount = ReadLockCount();
    state.ReadLockState = FReadLockState.load(std::memory_order_relaxed);
    return state;
  }

  // ---- Record-operation helpers ----
  void PrepareMap(int32_t sessionID);
  void KeepMapChanges(int32_t sessionID);
  int64_t RecordCount();
  int64_t CachedRecordCount() const { return FCachedRecordCount; }
  void SetCachedRecordCount(int64_t value) { FCachedRecordCount = value; }

  int32_t TransactionCount() const { return FTransactionCount.load(std::memory_order_relaxed); }
  int32_t ActiveTransactionSessionID() const { return FActiveTransactionSessionID; }
  int32_t ReadLockCount() const { return FReadLockCount.load(std::memory_order_relaxed); }
  // Whether the session started a transaction on the table that has not ended.
  bool InTransaction(int32_t sessionID) const;
  bool HasSharedState() const { return FSharedState != nullptr; }
  bool HasTransactionState() const { return FTransactionState != nullptr; }

 private:
  TVLMDiskRecordManager& RecordManager() const;
  std::unique_ptr<TVLMPFSMapState>& ChosenState(int32_t sessionID);
  TVLMIndexRoots& ChosenRoots(int32_t sessionID);
  // The table's roots now into `into` (none without the hook).
  void TakeCurrentRoots(TVLMIndexRoots& into) const;
  void PutRootsBack(const TVLMIndexRoots& roots);
  // The session leaves the transactions; the last one out (not ex) frees the shared state.
  void EndTransaction(int32_t sessionID);
  // After a session's changes were taken back: forget what the kept files loaded, and read an
  // exclusive table's most-updated data again.
  void ForgetRolledBackData(int32_t sessionID);
  void ForgetCommit();
  // The map list is `state` now (just saved into it or restored from it).
  void NoteListIsState(const TVLMPFSMapState* state);
  // Forgets which state the list is (a state freed or replaced).
  void ForgetListState() noexcept { FListState = nullptr; }
  // Begins or ends this table's hold on the page runs of the page cache's free-space manager
  // (begun when a session becomes active, ended when none is active any more: see above).
  // Ending can raise the free-space manager's errors (the hold ends all the same); ended by a
  // commit (committed), the pages given back stay at the file's end for the next transaction.
  void HoldPageRuns(bool hold, bool committed = false);
  void EndPageRunsQuietly() noexcept;

  TVLMPageManager& FPageManager;
  TVLMDiskPageManager* FDiskPages;  // FPageManager when it is a database file's, else nil
  TVLMDiskTableLocks& FLocks;
  TVLMDiskTableTransactionHooks FHooks;
  TVLMDiskRecordManager* FRecordManager = nullptr;
  TVLMTableMostUpdatedFile* FMostUpdatedFile = nullptr;

  std::atomic<bool> FExclusive{false};
  std::vector<int32_t> FTransactionSessions;  // tc = its size
  std::atomic<int32_t> FTransactionCount{0};
  int32_t FActiveTransactionSessionID = -1;
  bool FHoldsPageRuns = false;
  std::unique_ptr<TVLMPFSMapState> FSharedState;
  std::unique_ptr<TVLMPFSMapState> FTransactionState;
  TVLMIndexRoots FSharedRoots;       // saved with FSharedState
  TVLMIndexRoots FTransactionRoots;  // saved with FTransactionState
  std::atomic<uint32_t> FTransactionStartState{0};
  std::atomic<uint32_t> FReadLockState{0};
  std::atomic<uint32_t> FExclusiveState{0};
  std::atomic<int32_t> FReadLockCount{0};
  int64_t FCachedRecordCount = 0;
  TVLMFileReadMemo FMapRead;  // the last read of the map from the file
  TVLMFileReadMemo FReadLockLook;
  // The last commit of an active session, until the next transaction step: the session and the
  // map as committed before it, for a rollback that follows a commit whose pages failed.
  int32_t FCommittedSessionID = -1;
  std::unique_ptr<TVLMPFSMapState> FStateBeforeCommit;
  TVLMIndexRoots FRootsBeforeCommit;
  // The saved state the record manager's map list was last saved into or restored from, and the
  // list's change count then (TVLMTablePFSMapFile::ListChanges): while the count stands, the list
  // is that state and restoring it again changes nothing. Nil: no such state known.
  const TVLMPFSMapState* FListState = nullptr;
  const TVLMDiskRecordManager* FListStateRecords = nullptr;
  uint64_t FListStateChanges = 0;
};
