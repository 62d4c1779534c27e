// TVLMIndex: the abstract index that a table's index manager opens. Its one implementation is
// the B-tree index (TVLMBTreeIndex); the index manager, the scans and the write paths reach every
// index through this interface only.
//
// Ownership: an index keeps a private copy of its index definition (absent until CreateIndex or
// OpenIndex) and refers to its index manager (not owned). Position objects and search infos are
// made and freed by the index that hands them out (CreateIndexPosition / FreeIndexPosition,
// CreateSearchInfo / FreeSearchInfo); callers treat them as opaque.
//
// Every operation the base leaves abstract raises the abstract-call error (EAbstractError).
// Threads: an index is used under its table data object's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMRecords.h"

class TVLMCursor;
class TVLMRecordBitmap;
class TVLMScanSearchCondition;
class TVLMBaseIndexManager;

// An index position (the path to one entry), handed out by CreateIndexPosition.
class TVLMIndexPosition {
 public:
  virtual ~TVLMIndexPosition() = default;
};

// The state of a sequence of FindRecord calls, handed out by CreateSearchInfo.
class TVLMIndexSearchInfo {
 public:
  virtual ~TVLMIndexSearchInfo() = default;
};

class TVLMIndex {
 public:
  // Requires: IndexManager outlives the index (it may be nil in tests that need no manager).
  explicit TVLMIndex(TVLMBaseIndexManager* IndexManager) : FIndexManager(IndexManager) {}
  virtual ~TVLMIndex() = default;
  TVLMIndex(const TVLMIndex&) = delete;
  TVLMIndex& operator=(const TVLMIndex&) = delete;

  // ---- Virtual operations, in slot order --------------------------------------------------
  // Base: the private copy becomes a copy of IndexDef and takes its temporary flag. An
  // implementation then builds the empty structure and records its root page number in IndexDef.
  virtual void CreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef);
  // Releases all of the index's storage.
  virtual void DropIndex(int32_t SessionID);
  // Base: the private copy becomes a copy of IndexDef and takes its temporary flag.
  virtual void OpenIndex(const TVLMIndexDef& IndexDef);
  // Reads the next or prior record in index order from the info's record, or the first or last
  // one; sets the info's record ID and result.
  virtual void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo);
  virtual std::unique_ptr<TVLMIndexPosition> CreateIndexPosition();
  virtual void FreeIndexPosition(std::unique_ptr<TVLMIndexPosition>& Position);
  // Fills Position with the place of the record (RecordID, whose key is in RecordBuffer).
  virtual void GetIndexPosition(int32_t SessionID, const TVLMRecordID& RecordID,
                                const uint8_t* RecordBuffer, TVLMIndexPosition& Position);
  // Negative, 0 or positive in index order.
  virtual int32_t CompareRecordPositionsInIndex(const TVLMIndexPosition& Position1,
                                                const TVLMIndexPosition& Position2);
  // The 1-based number of the record in index order among the bitmap's records (all records
  // when Bitmap is nil), and the inverse.
  virtual int64_t GetRecNoByRecordID(int32_t SessionID, const TVLMRecordID& RecordID,
                                     const uint8_t* RecordBuffer, TVLMRecordBitmap* Bitmap);
  virtual TVLMRecordID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo,
                                          TVLMRecordBitmap* Bitmap);
  // Keeps one record per distinct key in the bitmap.
  virtual void ApplyDistinctToRecordBitmap(int32_t SessionID, TVLMRecordBitmap& Bitmap);
  virtual std::unique_ptr<TVLMIndexSearchInfo> CreateSearchInfo();
  virtual void FreeSearchInfo(std::unique_ptr<TVLMIndexSearchInfo>& SearchInfo);
  // With Restart, the first key at StartCondition's bound in the direction of the scan;
  // otherwise the next key after the previous hit. False past EndCondition (may be nil) or the
  // index's end. RecordBuffer receives the key; RecordID the record found.
  virtual bool FindRecord(int32_t SessionID, bool Restart, bool Forward,
                          const TVLMScanSearchCondition* StartCondition,
                          const TVLMScanSearchCondition* EndCondition, uint8_t* RecordBuffer,
                          TVLMRecordID& RecordID, TVLMIndexSearchInfo& SearchInfo);
  // The records a forward FindRecord from the edge over StartCondition and EndCondition (may
  // be nil) reaches, in the same order, appended to RecordIDs without reading a record: the
  // walk of a record bitmap's fill. False (nothing appended) when the index offers no such
  // walk; the caller then walks with FindRecord.
  virtual bool CollectRange(int32_t SessionID, const TVLMScanSearchCondition& StartCondition,
                            const TVLMScanSearchCondition* EndCondition,
                            std::vector<TVLMRecordID>& RecordIDs);
  // Compares the two records' keys over the first KeyFieldCount columns, in index order
  // (descending columns already reversed): negative, 0 or positive.
  virtual int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                              int32_t KeyFieldCount);
  // Orders two bound conditions.
  virtual int32_t CompareConditions(const TVLMScanSearchCondition& Condition1,
                                    const TVLMScanSearchCondition& Condition2);
  // An estimate of the records between the two bounds (the same condition twice for one bound).
  virtual int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                            const TVLMScanSearchCondition& Condition1,
                                            const TVLMScanSearchCondition& Condition2);
  // False when a unique index already holds the key.
  virtual bool CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer);
  virtual bool CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                               const uint8_t* NewRecordBuffer);
  // Add, remove, or move from its old key to its new key, the cursor's record.
  virtual void InsertRecord(TVLMCursor* Cursor);
  virtual void DeleteRecord(TVLMCursor* Cursor);
  virtual void UpdateRecord(TVLMCursor* Cursor);

  // ---- Position lookups (used by the table search) ------------------------------------------
  // Whether the last GetIndexPosition found the record's entry (GetIndexPosition itself answers
  // nothing; a position not found is not to be compared).
  virtual bool GetIndexPositionFound() const;
  // GetRecordBuffer's grmNext / grmPrior from the info's record, when the index can answer it
  // without the record's key (the info's record buffer is not read, only written; with a nil
  // buffer only the record ID is answered): true when answered as GetRecordBuffer would, false
  // when nothing was done. The base answers nothing. Requires: the caller holds the table data
  // object's lock (the record is read through GetRecordBufferUnderTableLock).
  virtual bool StepWithoutKey(int32_t /*SessionID*/, TVLMNavigationInfo& /*NavigationInfo*/) {
    return false;
  }
  // The record a step starts from, for StepFromRecord: Exists answers whether ReadKey would
  // find it, without reading it; ReadKey reads it into the info's buffer (its key for a search),
  // true when it is there.
  class TStepRecord {
   public:
    virtual bool Exists() = 0;
    virtual bool ReadKey() = 0;

   protected:
    ~TStepRecord() = default;
  };
  // GetRecordBuffer's grmNext / grmPrior from the info's record, as when Record.ReadKey is
  // called first and, when it finds the record, GetRecordBuffer (a record not found: nothing
  // else done). The base does just that; an index may read the record only when it needs its key
  // or when the step reads no other record into the buffer.
  virtual void StepFromRecord(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                              TStepRecord& Record) {
    if (Record.ReadKey()) GetRecordBuffer(SessionID, NavigationInfo);
  }

  // ---- Bulk building ------------------------------------------------------------------------
  // Fills the empty index from Records (every record the record manager holds for the session,
  // in record-manager order) as one sorted pass rather than one insert per record. The tree
  // holds the same (key, record) entries that inserting the records one by one would give it.
  // FirstDuplicate receives, for a unique or primary index, the 0-based number in that order of
  // the first record whose key equals an earlier record's (the record whose insert a unique
  // check would refuse), else -1; the index is built either way. The base raises the abstract
  // call error. Requires: the index holds no entry.
  struct TBuildRecords {
    int32_t RecordSize = 0;
    std::vector<uint8_t> Buffers;  // RecordSize bytes per record, one after the other
    std::vector<TVLMRecordID> IDs;
  };
  virtual void BuildSorted(int32_t SessionID, const TBuildRecords& Records,
                           int64_t& FirstDuplicate);
  // CreateIndex with the records already stored entered as one sorted pass (an index that
  // knows its key fields reads only those of each record): the same (key, record) entries, equal keys in record-manager order (one insert per record leaves them in
  // an order that depends on the tree's history). The base calls CreateIndex.
  virtual void CreateIndexSorted(TVLMCursor* Cursor, TVLMIndexDef& IndexDef);
  // Flags in Fields (by field number, grown to hold them) the fields the index's keys are made
  // of, for a build that reads only those; false when the index cannot tell (then every field
  // is to be read). Requires: created or opened. The base answers false.
  virtual bool MarkKeyFields(std::vector<bool>& /*Fields*/) const { return false; }
  // A deferred index is left alone by the index manager's record maintenance until it is built
  // (TVLMBaseIndexManager::DeferIndexes); meanwhile its unique check lets every key in (the
  // build checks them).
  bool Deferred() const { return FDeferred; }
  void SetDeferred(bool Value) { FDeferred = Value; }

  // ---- Shared state ---------------------------------------------------------------------------
  // The private copy of the definition; nil until CreateIndex or OpenIndex.
  const TVLMIndexDef* IndexDef() const { return FIndexDef.get(); }
  TVLMBaseIndexManager* IndexManager() const { return FIndexManager; }
  bool Temporary() const { return FTemporary; }

 protected:
  std::unique_ptr<TVLMIndexDef> FIndexDef;
  TVLMBaseIndexManager* FIndexManager;
  bool FTemporary = false;
  bool FDeferred = false;
};
