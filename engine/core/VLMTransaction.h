// TVLMTransaction: one session's explicit transaction over one disk database.
//
// The local session (VLMLocalSession.h) creates it on StartTransaction and frees it when Commit
// or Rollback returns or raises. It owns the list of tables it has locked (LockedTables: one
// item per table, the name upper-cased and cut to 255 characters, with this transaction's
// lock counts) and escalates those locks by phase:
//
//   phase                                          | kind taken
//   -----------------------------------------------+--------------------------------------------
//   start, for tables the session already has open | ltX when it held an X lock, else ltIS, ltS
//   a cursor opens a table (OpenTableForRead)      | ltX for an exclusive open, else ltIS, ltS
//   first change of a table (StartTableModification)| ltIRW, once per table
//   commit                                         | ltRW on every table holding ltIRW
//   end (commit or rollback)                       | all of the session's locks on those tables
//                                                  | released
//
// Locks are taken and released only through the database data's lock interface
// (TryToLockTable, UnlockTableAll, GetTableLocksListForSession; VLMDatabaseData.h); which kinds
// may be held together by different sessions is the lock manager's, following the textbook
// multiple-granularity matrix (VLMTableLocksCompatible below).
//
// Work dispatched to the tables: start, commit and rollback go to every table data object of the
// database that one of the session's registered cursors has open (found through the cursors,
// called in table-list order, under no lock of the transaction's); commit and rollback also go
// to every table that a cursor of the session closed during the transaction (TableClosed): the
// session's transaction on a table outlives its cursors there (a disk table that the session
// changed stays open until the transaction ends, VLMDiskTableData.h), and only the table's
// Commit writes the session's map and roots and ends its part in the table's transactions, only
// its Rollback puts the last committed ones back. "Active transaction": the
// first change of a table marks that table, and only it, active for the session (the change
// holds its table's lock; no other table's lock is taken under it): the tables changed keep the
// session's page map and index roots apart from the other sessions' and write them at the
// commit, under the RW lock it takes on exactly those tables. A table the session only reads
// holds its S lock, which refuses every other session's RW lock: no change to it is committed
// meanwhile, and the session reads its committed map and roots like any other reader. Page
// changes are applied or cancelled in the database data's page cache (PageManager; nothing is
// done without one). Cursor positions are saved at the start (SavePosition of every registered
// cursor of the session) and put back by a rollback (RestorePosition); a cursor that
// unregisters drops its saved position (ForgetCursor).
//
// Commit outcome:
//   - RW refused on a modified table: rolled back (no page written, tables rolled back, cursors
//     restored, locks released), then 10826;
//   - a table data's Commit or the cache's checks fail before any page is written: rolled back
//     the same way, the failure passes on;
//   - a store write fails inside ApplyChanges: the cache puts the pages written so far back
//     (the store is as before the commit): rolled back the same way, the cache's 11961 passes
//     on; only when putting them back fails too are some pages left written and the rest
//     dropped: the cache's 11950 passes on ("failed and incomplete"), the locks are released;
//   - otherwise every page is written (and the file flushed when asked).
// In every case the transaction is finished afterwards and holds no locks.
//
// States: active from construction until Commit or Rollback, then finished. A finished
// transaction takes no further calls. Threads: used by its session's thread only.
//
// Failures (EVLMException): 10824 (constructor), 10825 (unlocking at the end of a rollback),
// 10826 (commit), 10827 / 10828 / 10829 (OpenTableForRead: X / IS / S refused), 10830 / 10831
// (StartTableModification: table not opened / IRW refused), 10819 (Free of an unfinished
// transaction).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/foundation/VLMRecords.h"

class TVLMCursor;
class TVLMLocalSession;
class TVLMTableData;

// Whether a lock of kind Requested may be granted to one session while another session holds
// a lock of kind Held on the same table. The kinds follow the multiple-granularity matrix:
// ltIS = IS, ltS = S, ltIRW = IX (intention to write rows), ltRW = X (writing the table at
// commit), ltX = X (exclusive open), and ltU = the update lock (compatible with IS and S only).
// A session's own locks never conflict with each other; that is for the lock manager to skip.
bool VLMTableLocksCompatible(TVLMLockType Held, TVLMLockType Requested);
// "IS", "S", "IRW", "RW", "U", "X".
const char* VLMLockTypeName(TVLMLockType LockType);

class TVLMTransaction {
 public:
  using TLockItems = std::vector<std::unique_ptr<TVLMTableLockItemForSession>>;

  // Starts the transaction for Session (SessionID copied now) on DatabaseData: takes the
  // session's current table locks again through OpenTableForRead (ltX when it held X, else
  // ltIS and ltS), read-locks (ltIS, ltS) every other table that a cursor of the session has
  // open, starts the transaction in the tables and saves the cursor positions.
  // Failure: 10824 naming the first table on which the session holds an S, IRW or RW lock or
  // whose lock flag is set; 10827-10829; the tables' errors. On failure the tables that were
  // started are rolled back and the session's locks on the tables it went through are released
  // and its earlier IS and X locks on them taken again (as many as it held).
  // Requires: both not nil; both outlive the transaction.
  TVLMTransaction(TVLMLocalSession* Session, TVLMDatabaseData* DatabaseData);
  // Frees the lock items and saved positions. An unfinished transaction (only after a failure
  // elsewhere) also releases its locks, quietly. Never throws; see Free for the check.
  ~TVLMTransaction();
  TVLMTransaction(const TVLMTransaction&) = delete;
  TVLMTransaction& operator=(const TVLMTransaction&) = delete;

  // Frees Transaction and sets it to nil. Failure: 10819 when it is neither committed nor
  // rolled back (it is then kept).
  static void Free(std::unique_ptr<TVLMTransaction>& Transaction);

  // A cursor of the session opens TableName: ltX when Exclusive, else ltIS then ltS; the table
  // gets its LockedTables item first (kept also when a lock is refused).
  // Failure: 10827 ("X"), 10828 ("IS"), 10829 ("S").
  void OpenTableForRead(std::string_view TableName, bool Exclusive);
  // Before each change of TableName: the first one takes ltIRW and marks the table active for
  // the session (SetActiveTransaction); later ones do nothing. The caller may hold the table
  // data's lock: nothing here takes the database data's lock or another table's (with every
  // cursor of the session bound).
  // Failure: 10830 when the transaction has not opened the table; 10831 ("IRW") when refused.
  void StartTableModification(std::string_view TableName);
  // Ends the transaction, writing the session's changes (outcomes in the header comment).
  // Flush: flush the database file after writing. Failure: 10826; the tables' and the cache's
  // errors (11961 for a write that failed and was put back, 11950 for an incomplete write).
  void Commit(bool Flush);
  // Cancels the session's page changes, rolls the tables back, restores the cursor positions
  // and releases the locks; the later steps run also when an earlier one raised, whose error
  // then passes on. Failure: the cache's and tables' errors; 10825 when a lock release is
  // refused (every item is dropped all the same).
  void Rollback();

  // Drops the position saved for Cursor (when the cursor closes during the transaction).
  void ForgetCursor(TVLMCursor* Cursor);
  // A cursor of the session is closing TableData: its commit or rollback reaches the table
  // all the same. Only the pointer is kept (never followed before it is found in the database's
  // table list again).
  void TableClosed(TVLMTableData* TableData);

  bool Finished() const { return FFinished; }
  int32_t SessionID() const { return FSessionID; }
  TVLMDatabaseData* DatabaseData() const { return FDatabaseData; }
  const TLockItems& LockedTables() const { return FLockedTables; }

 private:
  void OpenTableForReadAndCheckForOtherLocks(const TVLMTableLockItemForSession& Item);
  TVLMTableLockItemForSession* FindLockedTable(std::string_view UpperName) const;
  bool TryToChangeIRWLockToRWLock();
  // Raises 10825 for the first refusal; every item is dropped in any case.
  void UnlockTables();
  void UnlockTablesQuietly() noexcept;
  void SaveCursorPositions();
  void RestoreCursorPositions() noexcept;
  void FreeCursorPositions() noexcept;
  // The session's cursors (its SessionID) and the table data they have open, in table order.
  std::vector<TVLMCursor*> SessionCursors() const;
  // IncludeClosed: also the tables of TableClosed (the end of the transaction).
  std::vector<TVLMTableData*> CollectTableData(bool IncludeClosed = false) const;
  // The same tables in the cursors' order, found without the database data's lock as long as
  // every cursor of the session is bound to its table (else CollectTableData).
  std::vector<TVLMTableData*> OpenedTableData() const;
  void CallStartTransactionInTableData();
  void CallCommitInTableData();
  void CallRollbackInTableData();
  // The first change of the table named UpperName: that table (among those the session has
  // open) is marked active for the session.
  void SetActiveTransaction(std::string_view UpperName);
  // Cancels the page changes and rolls the tables back; the first failure is returned.
  std::exception_ptr UndoChanges() noexcept;

  TVLMLocalSession* FSession;
  int32_t FSessionID;
  TVLMDatabaseData* FDatabaseData;
  bool FFinished = false;
  TLockItems FLockedTables;
  // The item and the name as given of the last StartTableModification that returned (the
  // item holds its IRW lock then); nil once the items are released.
  const TVLMTableLockItemForSession* FModifiedItem = nullptr;
  std::string FModifiedName;
  std::vector<std::pair<TVLMCursor*, TVLMSavedPosition>> FSavedPositions;  // one per cursor
  std::vector<TVLMTableData*> FClosedTables;  // not owned; see TableClosed
};
