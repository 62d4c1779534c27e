// A copy of a table's rows into a new table of its own in one transaction, as the rebuilds of a
// database and the repair by cursor into another database make it: the new table's secondary
// indexes deferred (TVLMBaseIndexManager::DeferIndexes) and each built once from the copied rows
// sorted by key, the rows posted without the constraint check where that check can refuse
// nothing, and the inserts run as one insert run of the table (TVLMTableData::BeginInsertRun:
// the record write's begin taken once, the pages filled in order). The primary index and the
// order of the records are as the inserts leave them. Should the source's rows not be unique
// where the new table's unique keys are, the copy fails as a row-by-row insert would: at the
// first record whose insert a primary or unique constraint would refuse, with that constraint's
// message (BuildDeferredIndexes). Defined in VLMLocalCursor.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/VLMIndex.h"

class TVLMBaseIndexManager;
class TVLMLocalCursor;
class TVLMTableData;

namespace vlm_bulk_copy {

// Whether Source's fields include a BLOB (its rows then go in with their streams, checked).
bool HasBlobFields(const TVLMLocalCursor& Source);

// Whether the source's records can be read by walking its record manager's store
// (TVLMBaseRecordManager::ForEachRecord) instead of stepping the cursor: the same records in the
// same order, when the source table is held exclusively (no other writer, its page map as
// loaded), its rows hold no BLOB (whose values are read through the cursor's current record)
// and a stored record is the cursor's record up to its bookmark.
bool CanWalkStoredRecords(TVLMLocalCursor& Source, bool HasBlobs);

// A read lock of the source table for the walk of its records, released however it ends (a
// failing release is not reported: the copy's own outcome is).
struct TSourceReadLock {
  explicit TSourceReadLock(TVLMLocalCursor& Source);
  ~TSourceReadLock();
  TSourceReadLock(const TSourceReadLock&) = delete;
  TSourceReadLock& operator=(const TSourceReadLock&) = delete;
  TVLMTableData& Table;
  const int32_t Session;
};

// The indexes of Target's table. Failure: 10258 without a table or an index manager.
TVLMBaseIndexManager& IndexesOf(TVLMLocalCursor& Target);

// Defers the secondary indexes of Target's table (just created: they hold no entry), under its
// lock.
void DeferIndexes(TVLMLocalCursor& Target);

// The rows copied so far as they were posted, for the index builds: the new table's records
// are then not read back. Held only while the copy is a plain run of inserts into the fresh
// table whose records the record manager keeps in the order of their IDs (each new one after
// the one before) and whose rows hold no BLOB (a posted BLOB field holds no stored value);
// otherwise the builds read the stored records.
class THeldRecords {
 public:
  // Count: the rows expected (room reserved for them), 0 when unknown.
  THeldRecords(TVLMLocalCursor& Target, bool HasBlobs, int64_t Count);
  // After each successful insert by Target.
  void Add(const TVLMLocalCursor& Target);
  bool Usable() const { return FHolding; }

  TVLMIndex::TBuildRecords Records;

 private:
  void Drop();
  bool FHolding = false;
};

// A refused record: its 0-based number in copy order and the message of its refusal.
struct TRefusal {
  int64_t RecordNo = -1;
  std::string Message;
};

// Builds the target's deferred indexes from the rows copied so far; the first of those rows
// that a primary or unique constraint would have refused (the constraint first in definition
// order among those refusing that row), or RecordNo -1 when none would. Failure: the builds'
// (the indexes are then no longer deferred).
TRefusal BuildDeferredIndexes(TVLMLocalCursor& Target, const THeldRecords& Held);

// Whether the constraint check of a post can refuse no record of Target whatever it holds: each
// constraint of its table is a unique key over a deferred index (whose check lets every key in;
// the deferred build checks the keys and the refusal is reported as the post's would be) or a
// foreign-key action (nothing to check on an insert). A primary key, a foreign key, NOT NULL or
// a range check keeps the check. Requires: Target's indexes deferred.
bool PostCheckCannotRefuse(TVLMLocalCursor& Target);

// Target's InternalPost of an insert without the hold and the constraint check around it, for a
// copy whose check can refuse nothing (PostCheckCannotRefuse) in a transaction of Target's
// session (the hold there only repeats what the write's own begin does: the table's
// modification started, a file opened read-only refused), of rows without BLOB values (no
// stream to hand over). The status, the record ID and the bookmark as InternalPost leaves them.
void PostUnchecked(TVLMLocalCursor& Target);

// The inserts of a copy that posts without the constraint check (PostUnchecked) as one insert
// run of the target's cursor (TVLMTableData::BeginInsertRun): the record write's begin taken
// once for the rows between two pauses. Ended on every path (a failure of the end then is not
// reported: the copy's own outcome is); Pause ends it where something else than the inserts may
// use the table (a progress handler, an index build), Resume begins it again.
class TInsertRun {
 public:
  // Usable false: nothing is begun, the inserts take their own begins.
  TInsertRun(TVLMLocalCursor& Target, bool Usable);
  ~TInsertRun();
  TInsertRun(const TInsertRun&) = delete;
  TInsertRun& operator=(const TInsertRun&) = delete;
  // Failure: the end's (the run is over all the same).
  void Pause();
  void Resume();

 private:
  TVLMLocalCursor& FTarget;
  TVLMTableData* const FTable;  // nil when the inserts take their own begins
  bool FBegun = false;
};

}  // namespace vlm_bulk_copy
