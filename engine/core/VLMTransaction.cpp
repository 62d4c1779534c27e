#include "engine/core/VLMTransaction.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/Text1252.h"

namespace {

// The textbook kinds that the table-lock kinds stand for.
enum class TGranularity { IS, IX, S, U, X };

TGranularity GranularityOf(TVLMLockType LockType) {
  switch (LockType) {
    case ltIS:
      return TGranularity::IS;
    case ltS:
      return TGranularity::S;
    case ltIRW:
      return TGranularity::IX;
    case ltU:
      return TGranularity::U;
    case ltRW:
    case ltX:
      break;
  }
  return TGranularity::X;
}

}  // namespace

bool VLMTableLocksCompatible(TVLMLockType Held, TVLMLockType Requested) {
  // Rows: held; columns: requested (IS, IX, S, U, X). Symmetric.
  static constexpr bool kMatrix[5][5] = {
      /* IS */ {true, true, true, true, false},
      /* IX */ {true, true, false, false, false},
      /* S  */ {true, false, true, true, false},
      /* U  */ {true, false, true, false, false},
      /* X  */ {false, false, false, false, false},
  };
  return kMatrix[static_cast<int>(GranularityOf(Held))][static_cast<int>(GranularityOf(Requested))];
}

const char* VLMLockTypeName(TVLMLockType LockType) {
  switch (LockType) {
    case ltIS:
      return "IS";
    case ltS:
      return "S";
    case ltIRW:
      return "IRW";
    case ltRW:
      return "RW";
    case ltU:
      return "U";
    case ltX:
      return "X";
  }
  return "?";
}

TVLMTransaction::TVLMTransaction(TVLMLocalSession* Session, TVLMDatabaseData* DatabaseData)
    : FSession(Session), FSessionID(Session->SessionID), FDatabaseData(DatabaseData) {
  TLockItems current;
  bool started = false;
  try {
    FDatabaseData->GetTableLocksListForSession(FSessionID, current);
    for (const auto& item : current) {
      if (item != nullptr) OpenTableForReadAndCheckForOtherLocks(*item);
    }
    // A table that a cursor of the session has open without a lock of its own (its lock went
    // with the end of an earlier transaction) is read-locked too, so that it may be changed.
    for (TVLMTableData* table : CollectTableData()) {
      if (FindLockedTable(AnsiUpperCase(TVLMShortString(table->TableName).str())) == nullptr) {
        OpenTableForRead(table->TableName, false);
      }
    }
    started = true;
    CallStartTransactionInTableData();
    SaveCursorPositions();
  } catch (...) {
    // Nothing of the half-made transaction stays behind: the tables that started are rolled
    // back and the locks taken here are released.
    if (started) {
      try {
        CallRollbackInTableData();
      } catch (...) {
        // The start failure is the one to report.
      }
    }
    FreeCursorPositions();
    FFinished = true;
    std::vector<std::string> released;
    for (const auto& item : FLockedTables) released.push_back(item->TableName.str());
    UnlockTablesQuietly();
    // Releasing a table may release more of the session's locks on it than the start took:
    // take back the IS and X locks that the session held before (the only kinds that let a
    // start go on) as far as they are gone now, so that a failed start leaves the counts as
    // they were however often it is tried.
    TLockItems now;
    try {
      FDatabaseData->GetTableLocksListForSession(FSessionID, now);
    } catch (...) {
      // Counted as released.
    }
    for (const auto& item : current) {
      if (item == nullptr) continue;
      const std::string upperName = AnsiUpperCase(item->TableName.str());
      if (std::find(released.begin(), released.end(), upperName) == released.end()) continue;
      int32_t isHeld = 0;
      int32_t xHeld = 0;
      for (const auto& left : now) {
        if (left == nullptr || AnsiUpperCase(left->TableName.str()) != upperName) continue;
        isHeld = left->LockInfo.ISLockCount;
        xHeld = left->LockInfo.XLockCount;
      }
      TVLMTableLockInfo info;
      try {
        for (int32_t i = isHeld; i < item->LockInfo.ISLockCount; ++i) {
          FDatabaseData->TryToLockTable(item->TableName.str(), FSessionID, ltIS, info);
        }
        for (int32_t i = xHeld; i < item->LockInfo.XLockCount; ++i) {
          FDatabaseData->TryToLockTable(item->TableName.str(), FSessionID, ltX, info);
        }
      } catch (...) {
        // The start failure is the one to report.
      }
    }
    throw;
  }
}

TVLMTransaction::~TVLMTransaction() {
  if (!FFinished) UnlockTablesQuietly();
  FreeCursorPositions();
}

void TVLMTransaction::Free(std::unique_ptr<TVLMTransaction>& Transaction) {
  if (Transaction == nullptr) return;
  if (!Transaction->FFinished) throw EVLMException(10819, ErrorLTransactionIsNotFinished);
  Transaction.reset();
}

// ---- Locks ---------------------------------------------------------------------------------

void TVLMTransaction::OpenTableForReadAndCheckForOtherLocks(
    const TVLMTableLockItemForSession& Item) {
  const TVLMTableLockInfo& info = Item.LockInfo;
  if (info.SLockCount > 0 || info.IRWLockCount > 0 || info.RWLockCount > 0 ||
      info.RecordLocked) {
    throw EVLMException(10824, ErrorLCannotStrartTransaction, Item.TableName.str());
  }
  OpenTableForRead(Item.TableName.str(), info.XLockCount > 0);
}

TVLMTableLockItemForSession* TVLMTransaction::FindLockedTable(std::string_view UpperName) const {
  for (const auto& item : FLockedTables) {
    if (item->TableName == UpperName) return item.get();
  }
  return nullptr;
}

void TVLMTransaction::OpenTableForRead(std::string_view TableName, bool Exclusive) {
  const TVLMShortString upperName(AnsiUpperCase(TableName));
  TVLMTableLockItemForSession* item = FindLockedTable(upperName.str());
  if (item == nullptr) {
    auto created = std::make_unique<TVLMTableLockItemForSession>();
    created->TableName = upperName;
    item = created.get();
    FLockedTables.push_back(std::move(created));
  }
  const std::string name(TableName);
  if (Exclusive) {
    if (!FDatabaseData->TryToLockTable(item->TableName.str(), FSessionID, ltX, item->LockInfo)) {
      throw EVLMException(10827, ErrorLCannotLockTable, "X", name);
    }
    return;
  }
  if (!FDatabaseData->TryToLockTable(item->TableName.str(), FSessionID, ltIS, item->LockInfo)) {
    throw EVLMException(10828, ErrorLCannotLockTable, "IS", name);
  }
  if (!FDatabaseData->TryToLockTable(item->TableName.str(), FSessionID, ltS, item->LockInfo)) {
    throw EVLMException(10829, ErrorLCannotLockTable, "S", name);
  }
}

void TVLMTransaction::StartTableModification(std::string_view TableName) {
  // Every change of a table after its first one: the same name as given last time, whose item
  // still holds the IRW lock (items live until the locks are released), needs no look-up.
  if (FModifiedItem != nullptr && FModifiedItem->LockInfo.IRWLockCount > 0 &&
      FModifiedName == TableName)
    return;
  const TVLMShortString upperName(AnsiUpperCase(TableName));
  TVLMTableLockItemForSession* item = FindLockedTable(upperName.str());
  if (item == nullptr) throw EVLMException(10830, ErrorLTableIsNotOpened, std::string(TableName));
  if (item->LockInfo.IRWLockCount <= 0) {
    if (!FDatabaseData->TryToLockTable(item->TableName.str(), FSessionID, ltIRW, item->LockInfo)) {
      throw EVLMException(10831, ErrorLCannotLockTable, "IRW", std::string(TableName));
    }
    SetActiveTransaction(upperName.str());
  }
  FModifiedItem = item;
  FModifiedName.assign(TableName);
}

bool TVLMTransaction::TryToChangeIRWLockToRWLock() {
  for (const auto& item : FLockedTables) {
    if (item->LockInfo.IRWLockCount <= 0) continue;
    if (!FDatabaseData->TryToLockTable(item->TableName.str(), FSessionID, ltRW, item->LockInfo)) {
      return false;
    }
  }
  return true;
}

void TVLMTransaction::UnlockTables() {
  FModifiedItem = nullptr;
  TLockItems items = std::move(FLockedTables);
  FLockedTables.clear();
  std::string refused;
  bool anyRefused = false;
  for (const auto& item : items) {
    bool released = false;
    try {
      released = FDatabaseData->UnlockTableAll(item->TableName.str(), FSessionID, item->LockInfo);
    } catch (...) {
      released = false;
    }
    if (!released && !anyRefused) {
      anyRefused = true;
      refused = item->TableName.str();
    }
  }
  if (anyRefused) throw EVLMException(10825, ErrorLCannotUnlockTableInTransaction, refused);
}

void TVLMTransaction::UnlockTablesQuietly() noexcept {
  try {
    UnlockTables();
  } catch (...) {
    // Every item is dropped all the same; the caller has a failure of its own to report.
  }
}

// ---- Tables and cursors --------------------------------------------------------------------

std::vector<TVLMCursor*> TVLMTransaction::SessionCursors() const {
  std::vector<TVLMCursor*> result;
  for (TVLMCursor* cursor : FSession->Cursors()) {
    if (cursor == nullptr || cursor->FSession == nullptr) continue;
    if (cursor->FSession->SessionID == FSessionID) result.push_back(cursor);
  }
  return result;
}

std::vector<TVLMTableData*> TVLMTransaction::OpenedTableData() const {
  std::vector<TVLMTableData*> opened;
  for (TVLMCursor* cursor : SessionCursors()) {
    const auto* local = dynamic_cast<const TVLMLocalCursor*>(cursor);
    if (local == nullptr || !local->IsOpen() || local->TableData() == nullptr)
      return CollectTableData();  // a cursor that is not bound: the tables' lists are asked
    if (std::find(opened.begin(), opened.end(), local->TableData()) == opened.end())
      opened.push_back(local->TableData());
  }
  return opened;
}

std::vector<TVLMTableData*> TVLMTransaction::CollectTableData(bool IncludeClosed) const {
  // A table data's lock is not taken under the database data's: a table operation takes them
  // the other way round (a transactional write holds its table data's lock while it locks the
  // table and marks the session's tables active). A cursor the session opened knows the table
  // data it is in the cursor list of (bound before it joins the list, unbound before it
  // leaves), so only the database's table list is read, in its order. A cursor that joined a
  // table's list without being bound to it is looked for in the tables' lists.
  std::vector<TVLMTableData*> opened;
  std::vector<TVLMCursor*> unbound;
  for (TVLMCursor* cursor : SessionCursors()) {
    const auto* local = dynamic_cast<const TVLMLocalCursor*>(cursor);
    if (local != nullptr && local->IsOpen() && local->TableData() != nullptr)
      opened.push_back(local->TableData());
    else
      unbound.push_back(cursor);
  }
  // A table the session closed is taken only when the database still lists it, so a pointer of
  // one freed since is never followed. None is freed between the listing and its Commit or
  // Rollback: a disk table data leaves the list when its database closes (not while this
  // session is connected) or when a table renamed to its name replaces it, and the locks this
  // transaction holds on the table until it ends keep every session and process from deleting
  // it (this session may not delete or rename tables inside a transaction).
  if (IncludeClosed) opened.insert(opened.end(), FClosedTables.begin(), FClosedTables.end());
  std::vector<TVLMTableData*> result;
  if (unbound.empty()) {
    for (TVLMTableData* table : FDatabaseData->TableDataSnapshot()) {
      if (table != nullptr && std::find(opened.begin(), opened.end(), table) != opened.end())
        result.push_back(table);
    }
    return result;
  }
  FDatabaseData->Lock();
  try {
    for (TVLMTableData* table : FDatabaseData->TableDataSnapshot()) {
      if (table == nullptr) continue;
      const bool used =
          std::find(opened.begin(), opened.end(), table) != opened.end() ||
          std::any_of(unbound.begin(), unbound.end(),
                      [table](TVLMCursor* cursor) { return table->IsOpenedBy(cursor); });
      if (used) result.push_back(table);
    }
  } catch (...) {
    FDatabaseData->Unlock();
    throw;
  }
  FDatabaseData->Unlock();
  return result;
}

void TVLMTransaction::CallStartTransactionInTableData() {
  for (TVLMTableData* table : CollectTableData()) table->StartTransaction(FSessionID);
}

void TVLMTransaction::CallCommitInTableData() {
  for (TVLMTableData* table : CollectTableData(true)) table->Commit(FSessionID);
}

void TVLMTransaction::CallRollbackInTableData() {
  for (TVLMTableData* table : CollectTableData(true)) table->Rollback(FSessionID);
}

void TVLMTransaction::SetActiveTransaction(std::string_view UpperName) {
  // Only the changed table, whose lock the caller holds (taken again here). Marking the session's
  // other tables too would take their locks under this one's, in the order this session changes
  // tables, while another session changing them the other way round takes them the other way
  // round. And a table marked active writes its page map and most-updated data at the commit,
  // which takes the RW lock only of the tables changed: another session reading the table
  // under its S lock would meet those pages being written.
  for (TVLMTableData* table : OpenedTableData()) {
    if (AnsiUpperCase(TVLMShortString(table->TableName).str()) == UpperName)
      table->SetActiveTransaction(FSessionID);
  }
}

void TVLMTransaction::SaveCursorPositions() {
  FreeCursorPositions();
  for (TVLMCursor* cursor : SessionCursors()) {
    FSavedPositions.emplace_back(cursor, cursor->SavedPosition());
  }
}

void TVLMTransaction::RestoreCursorPositions() noexcept {
  const std::vector<TVLMCursor*> cursors = SessionCursors();
  for (auto& [cursor, position] : FSavedPositions) {
    if (!position.Holds()) continue;
    if (std::find(cursors.begin(), cursors.end(), cursor) == cursors.end()) continue;
    try {
      position.Restore();
    } catch (...) {
      // A position that cannot be put back leaves that cursor where it is.
    }
  }
}

void TVLMTransaction::FreeCursorPositions() noexcept {
  FSavedPositions.clear();
}

void TVLMTransaction::ForgetCursor(TVLMCursor* Cursor) {
  for (auto it = FSavedPositions.begin(); it != FSavedPositions.end(); ++it) {
    if (it->first != Cursor) continue;
    FSavedPositions.erase(it);
    return;
  }
}

void TVLMTransaction::TableClosed(TVLMTableData* TableData) {
  if (TableData == nullptr) return;
  if (std::find(FClosedTables.begin(), FClosedTables.end(), TableData) == FClosedTables.end())
    FClosedTables.push_back(TableData);
}

// ---- Ending --------------------------------------------------------------------------------

std::exception_ptr TVLMTransaction::UndoChanges() noexcept {
  std::exception_ptr failure;
  try {
    if (FDatabaseData->PageManager != nullptr)
      FDatabaseData->PageManager->CancelChanges(FSessionID);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    CallRollbackInTableData();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  return failure;
}

void TVLMTransaction::Rollback() {
  std::exception_ptr failure = UndoChanges();
  RestoreCursorPositions();
  FFinished = true;
  if (failure) {
    UnlockTablesQuietly();
    std::rethrow_exception(failure);
  }
  UnlockTables();
}

void TVLMTransaction::Commit(bool Flush) {
  // Before any page is written, a failure leaves the database as a rollback does.
  auto rollBackAndRethrow = [this]() {
    std::exception_ptr failure = std::current_exception();
    (void)UndoChanges();
    RestoreCursorPositions();
    FFinished = true;
    UnlockTablesQuietly();
    std::rethrow_exception(failure);
  };
  bool upgraded = false;
  try {
    upgraded = TryToChangeIRWLockToRWLock();
  } catch (...) {
    rollBackAndRethrow();
  }
  if (!upgraded) {
    try {
      Rollback();
    } catch (...) {
      // The rollback has finished the transaction and dropped its locks; the refused commit
      // is what the caller must hear of.
    }
    throw EVLMException(10826, ErrorLTransactionCannotBeCommittedDueToOtherTableLocks);
  }
  try {
    CallCommitInTableData();
  } catch (...) {
    rollBackAndRethrow();
  }
  TVLMPageManager* pages = FDatabaseData->PageManager;
  if (pages != nullptr) {
    try {
      pages->ApplyChanges(FSessionID);
    } catch (const EVLMException& error) {
      // 11950: some pages are written and the cache has dropped the rest; nothing is left to
      // cancel. Any other failure left the store as it was before the commit (11961 among
      // them: the cache put the written pages back), with the changes pending: rolled back.
      if (error.NativeError != kApplyChangesIncompleteCode) rollBackAndRethrow();
      FFinished = true;
      UnlockTablesQuietly();
      throw;
    } catch (...) {
      rollBackAndRethrow();
    }
  }
  FFinished = true;
  try {
    if (Flush && pages != nullptr) pages->FlushFileBuffers();
  } catch (...) {
    UnlockTablesQuietly();
    throw;
  }
  UnlockTablesQuietly();
}
