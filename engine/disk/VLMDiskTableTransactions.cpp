#include "engine/disk/VLMDiskTableTransactions.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/core/VLMTransaction.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMDiskTableLocks.h"
#include "engine/disk/VLMFreeSpaceManager.h"
#include "engine/disk/VLMScopedLock.h"
#include "engine/disk/VLMTableFiles.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

// Runs one step of a sequence that must go on after a failure; the first failure is kept.
template <class TStep>
void RunStep(std::exception_ptr& failure, TStep&& step) noexcept {
  try {
    step();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

// The sum of the state's record totals (what the map's record count is with the state put back).
int64_t RecordTotal(const TVLMPFSMapState& state) {
  int64_t total = 0;
  for (const TVLMPFSMapItem& item : state.Items) total += item.RecordTotal;
  return total;
}

}  // namespace

TVLMDiskTableTransactions::TVLMDiskTableTransactions(TVLMPageManager& pageManager,
                                                     TVLMDiskTableLocks& locks,
                                                     TVLMDiskTableTransactionHooks hooks)
    : FPageManager(pageManager),
      FDiskPages(dynamic_cast<TVLMDiskPageManager*>(&pageManager)),
      FLocks(locks),
      FHooks(std::move(hooks)) {}

TVLMDiskTableTransactions::~TVLMDiskTableTransactions() { EndPageRunsQuietly(); }

void TVLMDiskTableTransactions::Attach(TVLMDiskRecordManager* recordManager,
                                       TVLMTableMostUpdatedFile* mostUpdatedFile) {
  FRecordManager = recordManager;
  FMostUpdatedFile = mostUpdatedFile;
  FMapRead.Forget();
  ForgetListState();
}

void TVLMDiskTableTransactions::HoldPageRuns(bool hold, bool committed) {
  if (FHoldsPageRuns == hold) return;
  FHoldsPageRuns = hold;
  auto* diskPages = dynamic_cast<TVLMDiskPageManager*>(&FPageManager);
  if (diskPages == nullptr) return;
  TVLMScopedLock<TVLMPageManager> guard(FPageManager);
  TVLMFreeSpaceManager* freeSpace = diskPages->FreeSpaceManager();
  if (freeSpace == nullptr) return;
  if (hold)
    freeSpace->BeginPageRuns();
  else if (committed)
    freeSpace->EndPageRunsAfterCommit();
  else
    freeSpace->EndPageRuns();
}

void TVLMDiskTableTransactions::EndPageRunsQuietly() noexcept {
  try {
    HoldPageRuns(false);
  } catch (...) {
    // The run's unused pages stay recorded as used; the failure that led here is the one
    // reported.
  }
}

void TVLMDiskTableTransactions::Reset() {
  EndPageRunsQuietly();
  FTransactionSessions.clear();
  FTransactionCount = 0;
  FActiveTransactionSessionID = -1;
  FReadLockCount = 0;
  FMapRead.Forget();
  FreeStates();
}

void TVLMDiskTableTransactions::FreeStates() {
  ForgetListState();
  FSharedState.reset();
  FTransactionState.reset();
  ForgetCommit();
}

void TVLMDiskTableTransactions::ForgetCommit() {
  FCommittedSessionID = -1;
  FStateBeforeCommit.reset();
}

TVLMDiskRecordManager& TVLMDiskTableTransactions::RecordManager() const {
  if (FRecordManager == nullptr) throw EVLMException(kNoRecordManagerCode, ErrorLNilPointer);
  return *FRecordManager;
}

std::unique_ptr<TVLMPFSMapState>& TVLMDiskTableTransactions::ChosenState(int32_t sessionID) {
  return sessionID == FActiveTransactionSessionID ? FTransactionState : FSharedState;
}

TVLMIndexRoots& TVLMDiskTableTransactions::ChosenRoots(int32_t sessionID) {
  return sessionID == FActiveTransactionSessionID ? FTransactionRoots : FSharedRoots;
}

void TVLMDiskTableTransactions::TakeCurrentRoots(TVLMIndexRoots& into) const {
  if (FHooks.IndexRoots)
    FHooks.IndexRoots(into);
  else
    into.Clear();
}

void TVLMDiskTableTransactions::PutRootsBack(const TVLMIndexRoots& roots) {
  if (FHooks.RestoreIndexRoots) FHooks.RestoreIndexRoots(roots);
}

bool TVLMDiskTableTransactions::InTransaction(int32_t sessionID) const {
  return std::find(FTransactionSessions.begin(), FTransactionSessions.end(), sessionID) !=
         FTransactionSessions.end();
}

// ---- Page-map states ----

void TVLMDiskTableTransactions::ReadTablePFSMapFile(int32_t sessionID) {
  FMapRead.Forget();
  RecordManager().ReadTablePFSMapFile(sessionID);
}

void TVLMDiskTableTransactions::ReadTablePFSMapFileIfChanged(int32_t sessionID) {
  ReadTablePFSMapFileIfChanged(sessionID, TVLMFileReadMemo::Take(FPageManager, sessionID));
}

void TVLMDiskTableTransactions::ReadTablePFSMapFileIfChanged(int32_t sessionID,
                                                             const TVLMFileReadMemo& now) {
  if (FMapRead.Same(now)) return;
  ReadTablePFSMapFile(sessionID);
  FMapRead = now;
}

void TVLMDiskTableTransactions::WriteTablePFSMapFile(int32_t sessionID) {
  FMapRead.Forget();
  RecordManager().WriteTablePFSMapFile(sessionID);
}

void TVLMDiskTableTransactions::SaveTablePFSMapFileState(int32_t sessionID) {
  TVLMDiskRecordManager& records = RecordManager();
  std::unique_ptr<TVLMPFSMapState>& chosen = ChosenState(sessionID);
  if (chosen) {
    // Saved over the state kept (each record write of a transaction saves it again); a failed
    // save leaves no state, as a failed fresh one does.
    try {
      records.SaveStateInto(*chosen);
    } catch (...) {
      ForgetListState();
      chosen.reset();
      throw;
    }
  } else {
    ForgetListState();
    chosen = records.SaveState();
  }
  NoteListIsState(chosen.get());
  // A state without its roots is no state: a failed taking frees it as a failed save does.
  try {
    TakeCurrentRoots(ChosenRoots(sessionID));
  } catch (...) {
    ForgetListState();
    chosen.reset();
    throw;
  }
}

void TVLMDiskTableTransactions::RestoreTablePFSMapFileState(int32_t sessionID) {
  FMapRead.Forget();
  TVLMDiskRecordManager& records = RecordManager();
  const TVLMPFSMapState* state = ChosenState(sessionID).get();
  // Each record step of a transaction puts its state back, mostly over the list it left.
  if (state == nullptr || state != FListState || &records != FListStateRecords ||
      records.MapListChanges() != FListStateChanges) {
    records.RestoreState(state);
    NoteListIsState(state);
  }
  // The map is the state now: its record total is the map's.
  if (!Exclusive()) FCachedRecordCount = RecordTotal(*state);
  PutRootsBack(ChosenRoots(sessionID));
}

void TVLMDiskTableTransactions::NoteListIsState(const TVLMPFSMapState* state) {
  FListState = state;
  FListStateRecords = FRecordManager;
  FListStateChanges = FRecordManager != nullptr ? FRecordManager->MapListChanges() : 0;
}

void TVLMDiskTableTransactions::FreeTablePFSMapFileState(int32_t sessionID) {
  ForgetListState();
  ChosenState(sessionID).reset();
}

// ---- Read locks ----

void TVLMDiskTableTransactions::LockTableForRead(int32_t sessionID) {
  // A refused S lock stops here: a scan must not run unprotected against writers, and a read
  // lock that was never taken must not be released later.
  if (!FLocks.TryToLockTable(sessionID, ltS))
    throw EVLMException(kReadLockFailedCode, ErrorLCannotLockTable, VLMLockTypeName(ltS),
                        FLocks.TableName());
  if (ReadLockCount() == 0) {
    try {
      // The counter is taken first: with the S lock held no writer can commit to the table,
      // so every page read from here on can be trusted while the read lock lasts (and one look
      // at the header serves the map's pages, and the operation that waits for this lock).
      TVLMHeaderSnapshot::ArmWaiting(FDiskPages);
      TVLMHeaderSnapshot snapshot(FDiskPages);
      // One look serves the lock's state, the map's read and the most-updated data's (a later
      // look of the same read could only be newer: the data read after this one is never older
      // than it says).
      FReadLockLook = TVLMFileReadMemo::Take(FPageManager, sessionID);
      FReadLockState = FReadLockLook.State;
      if (TransactionCount() <= 0) ReadTablePFSMapFileIfChanged(sessionID, FReadLockLook);
      FCachedRecordCount = RecordCount();
    } catch (...) {
      try {
        FLocks.TryToUnlockTable(sessionID, ltS);
      } catch (...) {
        // The first failure is the one reported.
      }
      throw;
    }
  }
  ++FReadLockCount;
}

void TVLMDiskTableTransactions::UnlockTableForRead(int32_t sessionID) {
  if (ReadLockCount() <= 0)
    throw EVLMException(kReadUnlockFailedCode, ErrorLCannotUnlockTable, VLMLockTypeName(ltS),
                        FLocks.TableName());
  --FReadLockCount;
  if (!FLocks.TryToUnlockTable(sessionID, ltS))
    throw EVLMException(kReadUnlockFailedCode, ErrorLCannotUnlockTable, VLMLockTypeName(ltS),
                        FLocks.TableName());
}

// ---- Transactions ----

void TVLMDiskTableTransactions::StartTransaction(int32_t sessionID) {
  ForgetCommit();
  if (InTransaction(sessionID)) return;
  if (TransactionCount() <= 0) {
    if (!Exclusive()) {
      FTransactionStartState = FPageManager.GetState();
      if (FHooks.ReadMostUpdatedData) FHooks.ReadMostUpdatedData(sessionID);
      ReadTablePFSMapFile(sessionID);
    }
    SaveTablePFSMapFileState(sessionID);  // the shared state: no session is active yet
  }
  FTransactionSessions.push_back(sessionID);
  FTransactionCount = static_cast<int32_t>(FTransactionSessions.size());
}

void TVLMDiskTableTransactions::SetActiveTransaction(int32_t sessionID) {
  ForgetCommit();
  if (FActiveTransactionSessionID != -1) {
    if (FActiveTransactionSessionID == sessionID) return;
    throw EVLMException(kActiveTransactionSetCode, ErrorLActiveTransactionAlreadySet,
                        FLocks.TableName(), FActiveTransactionSessionID, sessionID);
  }
  // A session that changes the table inside a transaction is one of its transactions, so that
  // the shared state exists and its end is counted.
  if (!InTransaction(sessionID)) StartTransaction(sessionID);
  ForgetListState();
  FTransactionState = RecordManager().SaveState();
  NoteListIsState(FTransactionState.get());
  TakeCurrentRoots(FTransactionRoots);
  FActiveTransactionSessionID = sessionID;
  HoldPageRuns(true);
}

void TVLMDiskTableTransactions::EndTransaction(int32_t sessionID) {
  const auto it =
      std::find(FTransactionSessions.begin(), FTransactionSessions.end(), sessionID);
  if (it != FTransactionSessions.end()) FTransactionSessions.erase(it);
  FTransactionCount = static_cast<int32_t>(FTransactionSessions.size());
  if (TransactionCount() <= 0 && !Exclusive()) {
    ForgetListState();
    FSharedState.reset();
  }
}

void TVLMDiskTableTransactions::Commit(int32_t sessionID) {
  ForgetCommit();
  if (FActiveTransactionSessionID == sessionID) {
    // The runs end with the commit's last step (the index changes may take pages): a failure to
    // give the unused pages back fails the commit. A commit that fails before it gives up the
    // active session ends them at the rollback that follows; one that fails after, here.
    struct TEndRunsOnFailure {
      TVLMDiskTableTransactions& Owner;
      ~TEndRunsOnFailure() {
        if (Owner.FActiveTransactionSessionID == -1) Owner.EndPageRunsQuietly();
      }
    } endRuns{*this};
    // Kept until the next transaction step, for a rollback that follows this commit when its
    // pages fail to reach the file.
    FStateBeforeCommit = FSharedState ? std::make_unique<TVLMPFSMapState>(*FSharedState) : nullptr;
    FRootsBeforeCommit = FSharedRoots;
    FCommittedSessionID = sessionID;
    if (!Exclusive()) RestoreTablePFSMapFileState(sessionID);
    FreeTablePFSMapFileState(sessionID);
    if (FHooks.WriteMostUpdatedData) FHooks.WriteMostUpdatedData(sessionID);
    WriteTablePFSMapFile(sessionID);
    FActiveTransactionSessionID = -1;
    SaveTablePFSMapFileState(sessionID);  // the new shared state
    if (FHooks.ApplyIndexChanges) FHooks.ApplyIndexChanges(sessionID);
    HoldPageRuns(false, true);
  }
  EndTransaction(sessionID);
}

void TVLMDiskTableTransactions::ForgetRolledBackData(int32_t sessionID) {
  std::exception_ptr failure;
  FMapRead.Forget();
  // Kept data of the session's writes is gone with the pages: the next read reads the file.
  if (FMostUpdatedFile != nullptr) FMostUpdatedFile->File().Unload();
  if (FRecordManager != nullptr) FRecordManager->UnloadTablePFSMapFile();
  if (Exclusive() && FHooks.ReadMostUpdatedData)
    RunStep(failure, [&] { FHooks.ReadMostUpdatedData(sessionID); });
  if (FHooks.CancelIndexChanges)
    RunStep(failure, [&] { FHooks.CancelIndexChanges(sessionID); });
  if (failure) std::rethrow_exception(failure);
}

void TVLMDiskTableTransactions::Rollback(int32_t sessionID) {
  std::exception_ptr failure;
  bool tookBack = false;
  if (FActiveTransactionSessionID == sessionID) {
    ForgetCommit();
    ForgetListState();
    FTransactionState.reset();
    FActiveTransactionSessionID = -1;
    tookBack = true;
    RunStep(failure, [&] {
      RestoreTablePFSMapFileState(sessionID);  // the shared state
      // An exclusive table counts its rows in memory: the rolled-back ones are gone.
      FCachedRecordCount = RecordManager().GetRecordCount();
    });
  } else if (FCommittedSessionID == sessionID) {
    // The session's commit reached this table but its pages not the file: the map as it was
    // committed before.
    std::unique_ptr<TVLMPFSMapState> before = std::move(FStateBeforeCommit);
    const TVLMIndexRoots rootsBefore = FRootsBeforeCommit;
    ForgetCommit();
    tookBack = true;
    RunStep(failure, [&] {
      if (before) {
        TVLMDiskRecordManager& records = RecordManager();
        records.RestoreState(before.get());
        FCachedRecordCount = records.GetRecordCount();
        PutRootsBack(rootsBefore);
        if (Exclusive() || TransactionCount() > 0) {
          ForgetListState();
          FSharedState = std::move(before);
          FSharedRoots = rootsBefore;
        }
      }
    });
  }
  if (tookBack) RunStep(failure, [&] { ForgetRolledBackData(sessionID); });
  if (FActiveTransactionSessionID == -1) EndPageRunsQuietly();
  // A rollback ends the session's transaction on the table as a commit does.
  EndTransaction(sessionID);
  if (failure) std::rethrow_exception(failure);
}

// ---- Page synchronisation ----

// ---- Record-operation helpers ----

void TVLMDiskTableTransactions::PrepareMap(int32_t sessionID) {
  if (Exclusive()) return;
  if (TransactionCount() < 1) {
    if (ReadLockCount() == 0) ReadTablePFSMapFileIfChanged(sessionID);
  } else {
    RestoreTablePFSMapFileState(sessionID);
  }
}

void TVLMDiskTableTransactions::KeepMapChanges(int32_t sessionID) {
  FMapRead.Forget();
  if (TransactionCount() <= 0)
    WriteTablePFSMapFile(sessionID);
  else if (!Exclusive())
    SaveTablePFSMapFileState(sessionID);
}

int64_t TVLMDiskTableTransactions::RecordCount() {
  if (!Exclusive() && TransactionCount() < 1 && ReadLockCount() == 0)
    return RecordManager().GetRecordCount();
  return FCachedRecordCount;
}
