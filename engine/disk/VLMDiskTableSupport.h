// Helpers of the disk table data object's files (internal to engine/disk).
//
// TVLMDiskTablesLock holds the database's table-list lock byte (TVLMDiskDatabaseData::
// InternalLockTables) for a scope: taken with the lock parameters' retries when made (refused:
// lockCode, ErrorLCannotLockTables with the database's name), released by Release (refused:
// unlockCode, ErrorLCannotUnlockTables) or, quietly, when the scope ends without Release (a
// failure inside it is the one reported).
#pragma once

#include <cstdint>

#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMTableData.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

// Whether the index roots of the table's definitions (TVLMTableData::IndexRoots, none without an
// index manager) are `roots`, looked at in place.
inline bool VLMIndexRootsAre(const TVLMBaseIndexManager* indexes, const TVLMIndexRoots& roots) {
  return indexes == nullptr ? roots.Size() == 0 : roots.Match(indexes->IndexDefs());
}

// Runs Step and swallows its failure (clean-up after an error that is the one reported).
template <class TStep>
void Quietly(TStep&& Step) noexcept {
  try {
    Step();
  } catch (...) {
    // The first failure is the one reported.
  }
}

class TVLMDiskTablesLock {
 public:
  TVLMDiskTablesLock(TVLMDiskDatabaseData& database, const TVLMLockParams& lockParams,
                     int32_t lockCode, int32_t unlockCode)
      : FDatabase(database), FUnlockCode(unlockCode) {
    if (!TryUsingTimeOut([this] { return FDatabase.InternalLockTables(); }, lockParams,
                         database.WaitClock()))
      throw EVLMException(lockCode, ErrorLCannotLockTables, FDatabase.DatabaseName);
    FHeld = true;
  }
  ~TVLMDiskTablesLock() {
    if (!FHeld) return;
    try {
      FDatabase.InternalUnlockTables();
    } catch (...) {
      // The failure inside the scope is the one reported.
    }
  }
  TVLMDiskTablesLock(const TVLMDiskTablesLock&) = delete;
  TVLMDiskTablesLock& operator=(const TVLMDiskTablesLock&) = delete;

  void Release() {
    if (!FHeld) return;
    FHeld = false;
    if (!FDatabase.InternalUnlockTables())
      throw EVLMException(FUnlockCode, ErrorLCannotUnlockTables, FDatabase.DatabaseName);
  }

 private:
  TVLMDiskDatabaseData& FDatabase;
  int32_t FUnlockCode;
  bool FHeld = false;
};
