// TVLMBaseIndexManager: the index manager that every table data object owns. It holds the
// table's index definitions, opens index objects on demand and keeps them open, creates, empties
// and drops indexes, keeps every index up to date when a record is inserted, updated or deleted,
// reads records in index order, and compares record buffers by an index's key.
//
// Ownership: the manager owns its index definitions, its open index objects and, once made, its
// temporary page manager (for temporary indexes); the table data object and the table's page
// manager are not owned. Invariant: at most one open index object per index object ID.
//
// Threads: the manager has no lock of its own; it is used under its table data object's lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMIndex.h"
#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMTableDefs.h"
#include "platform/Classes.h"

class TVLMCursor;
class TVLMTableData;
class TVLMPageManager;
class TVLMTemporaryPageManager;

class TVLMBaseIndexManager {
 public:
  // Empty definitions and open list; the page manager is the table's; no temporary page manager.
  // Requires: TableData outlives the manager.
  explicit TVLMBaseIndexManager(TVLMTableData* TableData);
  // DropTemporaryIndexes(-2), then closes the open indexes and frees what the manager owns.
  // Never throws.
  virtual ~TVLMBaseIndexManager();
  TVLMBaseIndexManager(const TVLMBaseIndexManager&) = delete;
  TVLMBaseIndexManager& operator=(const TVLMBaseIndexManager&) = delete;

  // ---- Virtual operations, in slot order --------------------------------------------------
  // The index definitions' stream, then the page manager's own stream, on the same stream.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream);
  // Makes the temporary page manager when absent.
  virtual TVLMTemporaryPageManager* GetTemporaryPageManager();
  // The definitions become a copy of Defs.
  virtual void CreateIndexDefs(const TVLMIndexDefs& Defs);

  // ---- Index objects ------------------------------------------------------------------------
  // The temporary page manager for a temporary index, else the table's page manager.
  TVLMPageManager* GetPageManager(const TVLMIndex& Index);
  // The open index whose definition has that object ID, or nil.
  TVLMIndex* FindOpenIndex(int32_t IndexID);
  // That open index, or InternalOpenIndex. The manager keeps ownership.
  TVLMIndex* OpenIndex(int32_t IndexID) {
    if (FLastOpenIndex != nullptr && FLastOpenIndexID == IndexID) return FLastOpenIndex;
    return OpenOtherIndex(IndexID);
  }
  // Failure: 20018 when no definition has that object ID.
  TVLMIndex* InternalOpenIndex(int32_t IndexID);
  void CloseIndex(int32_t IndexID);
  // Closes every open index; each is opened again from its definition when next used.
  void CloseAllIndexes();
  // The temporary page manager, or nil while none was made.
  TVLMTemporaryPageManager* TemporaryPageManager() const { return FTemporaryPageManager.get(); }

  // ---- Definitions ------------------------------------------------------------------------
  // Gives IndexDef a new object ID, appends a copy and builds the index (InternalCreateIndex,
  // the stored records entered by one sorted build: TVLMIndex::CreateIndexSorted); returns the
  // object ID. All or nothing: when the build fails, the copy is deleted again.
  int32_t CreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef);
  // Builds the index of IndexDef (its root page number goes to IndexDef and the stored copy),
  // the stored records entered one insert each in record-manager order (TVLMIndex::CreateIndex),
  // or by one sorted build when Sorted. When the build fails part way, the pages it added (the
  // session's changed pages that were not changed before the build) are noted as freed with the
  // session's changes, and IndexDef's root is -1 again.
  void InternalCreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef, bool Sorted = false);
  void EmptyIndex(int32_t SessionID, int32_t IndexID);
  void EmptyAllIndexes(int32_t SessionID);
  // Empties the index and deletes its definition; a deferred one is no longer deferred.
  void DropIndex(int32_t SessionID, int32_t IndexID);
  void DropAllIndexes(int32_t SessionID);
  void DropTemporaryIndexes(int32_t SessionID);
  bool IsIndexExists(const std::vector<std::string>* FieldNames,
                     const std::vector<std::string>* AscDescs,
                     const std::vector<std::string>* CaseInsensitivities);
  int32_t FindIndex(const std::vector<std::string>* FieldNames,
                    const std::vector<std::string>* AscDescs,
                    const std::vector<std::string>* CaseInsensitivities);
  // Always raise 11389 / 11390 (not supported).
  int32_t CreateTemporaryIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNames,
                               const std::vector<std::string>& AscDescs,
                               const std::vector<std::string>& CaseInsensitivities);
  int32_t FindOrCreateIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNames,
                            const std::vector<std::string>& AscDescs,
                            const std::vector<std::string>& CaseInsensitivities);

  // ---- Records ----------------------------------------------------------------------------
  // Reads in the order of the info's index (see the implementation's header notes).
  void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo);
  // Index maintenance for the cursor's record, every index in definition order. Insert runs
  // after the record manager stored the record (Cursor->FCurrentRecordID is its ID); update and
  // delete run while the record manager still holds the stored record, and touch no index when
  // it holds no record of that ID. All or nothing: when an index fails, the indexes already
  // maintained get their entries back as they were (the failing index's own pages are left to
  // the session's CancelChanges) and the failure propagates. Delete finds the entries by the
  // stored record's keys, whatever the cursor's buffer holds. A temporary index outside a
  // transaction has its pages applied at once. Requires: Cursor is not nil (10009).
  void InsertRecord(TVLMCursor* Cursor);
  void UpdateRecord(TVLMCursor* Cursor);
  void DeleteRecord(TVLMCursor* Cursor);
  // DeleteRecord with the stored record already read (StoredRecordBuffer, of the record
  // manager's record size, as the record manager holds it now) by a caller that holds the
  // table's lock since.
  void DeleteRecord(TVLMCursor* Cursor, uint8_t* StoredRecordBuffer);
  // Undo for a write path whose record manager step failed after the indexes were maintained:
  // every index moves the record's entry from the key of the cursor's buffer back to the key of
  // OldRecordBuffer (an update), or gets the entry of StoredRecordBuffer again (a delete). Never
  // raises: an index that cannot be restored is skipped.
  void RestoreRecordKeys(TVLMCursor* Cursor, uint8_t* OldRecordBuffer, int32_t Count = -1) noexcept;
  void ReinsertRecordKeys(TVLMCursor* Cursor, uint8_t* StoredRecordBuffer) noexcept;
  // ---- Deferred building (a bulk load into a new table) ---------------------------------------
  // Defers every index that is neither primary nor temporary: record maintenance (insert,
  // update, delete and their undo) leaves it alone, and its unique check lets every key in,
  // until BuildDeferredIndexes builds it from the stored records. When every index is deferred,
  // an insert does not look at the indexes at all. Requires: those indexes hold no entry (a
  // table just created), nothing reads them before they are built, and the definitions change
  // meanwhile only through this manager (CreateIndexDefs, CreateIndex, DropIndex).
  void DeferIndexes();
  bool HasDeferredIndexes() const { return !FDeferredIDs.empty(); }
  // Whether every index is deferred (a record write then has no index to maintain): the
  // definitions counted as when they were deferred.
  bool EveryIndexDeferred() const {
    return FEveryDeferredCount >= 0 && FIndexDefs->GetCount() == FEveryDeferredCount;
  }
  // Whether the index of IndexID is deferred (its unique check then lets every key in).
  bool IsDeferred(int32_t IndexID) const {
    return std::find(FDeferredIDs.begin(), FDeferredIDs.end(), IndexID) != FDeferredIDs.end();
  }
  // Builds each deferred index once from the records stored for Cursor's session (read once
  // for all of them, only the fields of their keys, and held in memory meanwhile), sorted by key (TVLMIndex::BuildSorted), in
  // definition order; the indexes are no longer deferred
  // afterwards, whether or not a build fails. Returns, for each unique or primary index among
  // them that holds equal keys, its object ID and the 0-based number (in record-manager order)
  // of the first record whose key equals an earlier one's: the caller decides what a duplicate
  // means. Failure: a build's errors (the pages it changed are left to the session's
  // CancelChanges). Requires: Cursor is not nil (10009).
  struct TDuplicateKey {
    int32_t IndexID = -1;
    int64_t RecordNo = -1;
  };
  std::vector<TDuplicateKey> BuildDeferredIndexes(TVLMCursor* Cursor);
  // As above, from Records instead of the records read back: a writer that stored every record
  // of the table itself (a bulk load into a new table, inserts only) and held each as it was
  // posted (the manager's record size of the cursor's buffer, and its record ID) hands them
  // over, in record-manager order. Requires: Records holds exactly the stored records, in that
  // order. Failure: ERangeError when its RecordSize is not the record manager's (nothing
  // changes: the indexes stay deferred).
  std::vector<TDuplicateKey> BuildDeferredIndexes(TVLMCursor* Cursor,
                                                  const TVLMIndex::TBuildRecords& Records);

  // KeyFieldCount 0 means every column of the index. Failure: 11497 when no definition has
  // IndexID. The index is opened for the comparison and closed again on every path.
  int32_t CompareRecordBuffersByIndex(int32_t IndexID, const uint8_t* Buffer1,
                                      const uint8_t* Buffer2, int32_t KeyFieldCount);

  // The session the manager and its indexes work under for Cursor: its session's ID, 0 for a
  // nil cursor or one without a session.
  static int32_t CursorSessionID(const TVLMCursor* Cursor);

  TVLMIndexDefs& IndexDefs() { return *FIndexDefs; }
  const TVLMIndexDefs& IndexDefs() const { return *FIndexDefs; }
  TVLMTableData* TableData() const { return FTableData; }

 protected:
  // Makes a new, unopened index object for this manager: a TVLMBTreeIndex. Tests override it to
  // put fake indexes behind the manager.
  virtual std::unique_ptr<TVLMIndex> NewIndexObject();

  // Reads the record of Cursor->FCurrentRecordID from the record manager into Buffer (record
  // size bytes); false when it holds no such record.
  bool ReadStoredRecord(TVLMCursor* Cursor, uint8_t* Buffer);
  void ApplyTemporaryChanges(TVLMCursor* Cursor, bool AnyTemporary);
  // Delete / insert the cursor's buffer's entries in the first Count indexes, last first.
  void RemoveRecordKeys(TVLMCursor* Cursor, int32_t Count) noexcept;
  void AddRecordKeys(TVLMCursor* Cursor, int32_t Count) noexcept;

  TVLMTableData* FTableData;
  std::unique_ptr<TVLMIndexDefs> FIndexDefs;
  // Changed only through OpenIndex, CloseIndex, CloseAllIndexes and the destructor, which keep
  // the last index opened (below) in step with it.
  std::vector<std::unique_ptr<TVLMIndex>> FOpenIndexes;
  TVLMPageManager* FPageManager;
  std::unique_ptr<TVLMTemporaryPageManager> FTemporaryPageManager;

 private:
  void ForgetLastOpenIndex();
  // OpenIndex of an index other than the one it answered last.
  TVLMIndex* OpenOtherIndex(int32_t IndexID);
  // The two BuildDeferredIndexes once the records are at hand.
  std::vector<TDuplicateKey> BuildDeferredFrom(TVLMCursor* Cursor,
                                               const TVLMIndex::TBuildRecords& Records);
  // The index OpenIndex answered last and its ID (every move of a cursor asks for its index).
  TVLMIndex* FLastOpenIndex = nullptr;
  int32_t FLastOpenIndexID = -1;
  // The object IDs of the deferred indexes (an index object opened again takes its mark).
  std::vector<int32_t> FDeferredIDs;
  // The count of definitions when DeferIndexes deferred every one of them, else -1; reset by
  // the builds and by this manager's changes of the definitions.
  int32_t FEveryDeferredCount = -1;
};
