// TVLMDiskTableLocks: the road from one disk table to its table and record locks.
//
// The disk table data object holds one per table and takes every lock of the table through it.
// It maps the table's lock entry points onto the database's table locks manager
// (VLMTableLocksManager.h), which decides between the sessions of the process and forwards to
// the table's lock file, through which processes exclude each other:
//
//   entry point                 | table locks manager
//   ----------------------------+---------------------------------------------------------------
//   InternalLockTable(kind)     | LockTable(attempt, list item, name, session, kind, no lock info)
//   InternalUnlockTable(kind)   | UnlockTable(name, session, kind, no lock info, not all)
//   TryToLockTable(kind)        | TryToLockTable(list item, name, session, kind, no lock info,
//                               | the lock parameters): up to RetryCount attempts, about Delay
//                               | ms apart, as a waiting writer (VLMTableLocksManager.h)
//   TryToUnlockTable(kind)      | InternalUnlockTable, once
//   LockRecordU / UnlockRecordU | LockRecord / UnlockRecord(name, session, record-lock target)
//   TryToLockRecordUFor...      | LockRecordForWriteStep(name, session, target), retried
//
// Kinds are the table-lock kinds IS, S, IRW, RW and X (U is the record lock's). Every entry
// point names the session it works for; the table data object passes its current session ID.
// The *OrRaise forms raise the table's lock errors with the caller's code:
//   "Error - cannot lock table in '%s' mode, table name = '%s'"
//   "Error - cannot unlock table in '%s' mode, table name = '%s'"
// (the kind's name and the table name), so that every operation that takes a table lock reports
// a refusal the same way.
//
// Lifecycle: made with the database's locks manager (which outlives it) and lock parameters;
// SetTable names the table (its list item identifies the table's lock file) before the first
// lock. No lock of its own: the callers hold the table data object's critical section, and the
// locks manager guards itself.
//
// Failures (EVLMException): the locks manager's and the lock file's pass through; the
// *OrRaise forms raise the caller's code as above.
#pragma once

#include <cstdint>
#include <string>

#include "engine/disk/VLMTableListFile.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMRecords.h"

class TVLMTableLocksManager;

class TVLMDiskTableLocks {
 public:
  TVLMDiskTableLocks(TVLMTableLocksManager& locksManager, const TVLMLockParams& lockParams,
                     TVLMWaitClock& clock = VLMSystemWaitClock());

  // The table's list item (its lock file) and name.
  void SetTable(const TVLMTableListItem& item, const std::string& tableName);
  const std::string& TableName() const { return FTableName; }
  const TVLMTableListItem& Item() const { return FItem; }
  const TVLMLockParams& LockParams() const { return FLockParams; }

  // One attempt (attempt: the caller's 1-based retry number); true when granted.
  bool InternalLockTable(int32_t sessionID, TVLMLockType kind, int32_t attempt = 1);
  // True when released.
  bool InternalUnlockTable(int32_t sessionID, TVLMLockType kind);
  // Retried with the lock parameters; true when granted.
  bool TryToLockTable(int32_t sessionID, TVLMLockType kind);
  // Once; true when released.
  bool TryToUnlockTable(int32_t sessionID, TVLMLockType kind);
  // TryToLockTable / TryToUnlockTable, raising `code` with the lock or unlock message when
  // refused.
  void TryToLockTableOrRaise(int32_t sessionID, TVLMLockType kind, int32_t code);
  void TryToUnlockTableOrRaise(int32_t sessionID, TVLMLockType kind, int32_t code);

  // The record that LockRecordU and UnlockRecordU address.
  void SetRecordLockTarget(const TVLMRecordID& recordID) { FRecordLockTarget = recordID; }
  const TVLMRecordID& RecordLockTarget() const { return FRecordLockTarget; }
  // One attempt at the session's record lock on the target; true when granted (the attempt
  // number is not used: a record lock decides in one step).
  bool LockRecordU(int32_t sessionID, int32_t attempt = 1);
  bool UnlockRecordU(int32_t sessionID);
  // LockRecordU retried with the lock parameters.
  bool TryToLockRecordU(int32_t sessionID);
  // The same for the record lock of one write step (TVLMTableLocksManager::
  // LockRecordForWriteStep: no byte of the lock file taken while the session holds the table
  // for writing).
  bool TryToLockRecordUForWriteStep(int32_t sessionID);

 private:
  TVLMTableLocksManager& FLocksManager;
  TVLMLockParams FLockParams;
  TVLMWaitClock& FClock;
  TVLMTableListItem FItem;
  std::string FTableName;
  TVLMRecordID FRecordLockTarget{0, 0};
};
