/*
 * Routes one table's lock requests to the shared table locks manager, always passing the caller's
 * session and the table name stored by SetTable. SetTable must therefore run before any lock or
 * unlock call. Single-attempt calls go straight to the manager. Retried calls are paced by the
 * lock parameters and clock fixed at construction. Record locks act on whatever record
 * SetRecordLockTarget last set.
 */
#include "engine/disk/VLMDiskTableLocks.h"

#include "engine/core/VLMTransaction.h"
#include "engine/disk/VLMTableLocksManager.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMConst.h"

TVLMDiskTableLocks::TVLMDiskTableLocks(TVLMTableLocksManager& locksManager,
                                       const TVLMLockParams& lockParams, TVLMWaitClock& clock)
    : FLocksManager(locksManager), FLockParams(lockParams), FClock(clock) {}

void TVLMDiskTableLocks::SetTable(const TVLMTableListItem& item, const std::string& tableName) {
  FItem = item;
  FTableName = tableName;
}

bool TVLMDiskTableLocks::InternalLockTable(int32_t sessionID, TVLMLockType kind, int32_t attempt) {
  // The attempt number is handed through unchanged, with null lock info, so the manager decides
  // using its own state.
  return FLocksManager.LockTable(attempt, FItem, FTableName, sessionID, kind, nullptr);
}

bool TVLMDiskTableLocks::InternalUnlockTable(int32_t sessionID, TVLMLockType kind) {
  return FLocksManager.UnlockTable(FTableName, sessionID, kind, nullptr, false);
}

bool TVLMDiskTableLocks::TryToLockTable(int32_t sessionID, TVLMLockType kind) {
  return FLocksManager.TryToLockTable(FItem, FTableName, sessionID, kind, nullptr, FLockParams,
                                      FClock);
}

// Unlocking is never retried: one call to InternalUnlockTable, whose result is returned as is.
bool TVLMDiskTableLocks::TryToUnlockTable(int32_t sessionID, TVLMLockType kind) {
  return InternalUnlockTable(sessionID, kind);
}

void TVLMDiskTableLocks::TryToLockTableOrRaise(int32_t sessionID, TVLMLockType kind,
                                               int32_t code) {
  // A refused lock becomes an exception carrying the caller's code, the kind's name and the table
  // name.
  if (!TryToLockTable(sessionID, kind))
    throw EVLMException(code, ErrorLCannotLockTable, VLMLockTypeName(kind), FTableName);
}

void TVLMDiskTableLocks::TryToUnlockTableOrRaise(int32_t sessionID, TVLMLockType kind,
                                                 int32_t code) {
  if (!TryToUnlockTable(sessionID, kind))
    throw EVLMException(code, ErrorLCannotUnlockTable, VLMLockTypeName(kind), FTableName);
}

// The attempt number is ignored, so every retry sends the same request for the current target.
bool TVLMDiskTableLocks::LockRecordU(int32_t sessionID, int32_t /*attempt*/) {
  return FLocksManager.LockRecord(FTableName, sessionID, FRecordLockTarget);
}

bool TVLMDiskTableLocks::UnlockRecordU(int32_t sessionID) {
  return FLocksManager.UnlockRecord(FTableName, sessionID, FRecordLockTarget);
}

bool TVLMDiskTableLocks::TryToLockRecordU(int32_t sessionID) {
  // Each retry goes through LockRecordU with the same session, paced by FLockParams and FClock.
  return TryUsingTimeOutForTableLocks(
      [&](int32_t attempt) { return LockRecordU(sessionID, attempt); }, FLockParams, FClock);
}

bool TVLMDiskTableLocks::TryToLockRecordUForWriteStep(int32_t sessionID) {
  return TryUsingTimeOutForTableLocks(
      [&](int32_t /*attempt*/) {
        return FLocksManager.LockRecordForWriteStep(FTableName, sessionID, FRecordLockTarget);
      },
      FLockParams, FClock);
}
