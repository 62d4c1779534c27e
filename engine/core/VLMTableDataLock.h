// TVLMTableDataLock: holds a table data object's lock (TVLMTableData::Lock / Unlock) for a scope.
//
// Leave / Enter let the lock go for a while inside the scope and take it back (the foreign-key
// checks open other tables through the database data, whose lock comes first); the destructor
// unlocks only when the lock is held. The table data object must outlive the guard.
#pragma once

#include "engine/core/VLMTableData.h"

class TVLMTableDataLock {
 public:
  explicit TVLMTableDataLock(TVLMTableData& Table) : FTable(Table) { FTable.Lock(); }
  ~TVLMTableDataLock() {
    if (FHeld) FTable.Unlock();
  }
  TVLMTableDataLock(const TVLMTableDataLock&) = delete;
  TVLMTableDataLock& operator=(const TVLMTableDataLock&) = delete;

  // Lets the lock go; nothing when it is not held.
  void Leave() {
    if (!FHeld) return;
    FTable.Unlock();
    FHeld = false;
  }
  // Takes the lock again; nothing when it is held.
  void Enter() {
    if (FHeld) return;
    FTable.Lock();
    FHeld = true;
  }

 private:
  TVLMTableData& FTable;
  bool FHeld = true;
};
