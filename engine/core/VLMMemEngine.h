// The in-memory engine's database data and table data: the "MEMORY" database, whose tables
// keep their records in process memory (TVLMMemoryRecordManager, VLMMemRecordManager.h) and
// their index pages in a memory page store of their own.
//
// Exactly one TVLMMemoryDatabaseData exists while the engine is started: the start-up creates
// it in DBDataList (VLMDBDataList.h) and the shut-down frees it, and with it every in-memory
// table.
//
// Lock order as in VLMDatabaseData.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMMemPageManager.h"
#include "engine/core/VLMMemRecordManager.h"
#include "engine/core/VLMTableData.h"

inline constexpr char kVLMMemoryDatabaseName[] = "MEMORY";

class TVLMMemoryDatabaseData : public TVLMDatabaseData {
 public:
  // Named "MEMORY"; no page manager of its own.
  explicit TVLMMemoryDatabaseData(TVLMRandomGenerator random = {});
  const char* ClassName() const override { return "TVLMMemoryDatabaseData"; }

  // A TVLMMemoryTableData named after the request's table, growing by the request's
  // MemoryTableAllocBy slots, appended to the table-data list (under the lock).
  TVLMTableData* CreateTableData(const TVLMTableDataRequest& Request) override;
};

class TVLMMemoryTableData : public TVLMTableData {
 public:
  // AllocBy: record slots added at each growth of the table's record manager (below 1: 1).
  TVLMMemoryTableData(TVLMDatabaseData* DatabaseData, int32_t AllocBy);
  ~TVLMMemoryTableData() override;
  const char* ClassName() const override { return "TVLMMemoryTableData"; }

  TVLMPageManager* GetPageManager() override { return FPageManager.get(); }
  // Replaces the record manager by a TVLMMemoryRecordManager. Failure: 10011 for RecordSize 0.
  void CreateRecordManager(int32_t RecordSize) override;
  // Record IDs compare by slot: -1, 0, 1.
  int32_t CompareRecordID(const TVLMRecordID& RecordID1, const TVLMRecordID& RecordID2) override;
  // The record manager's count. Failure: 10009 without a record manager.
  uint64_t InternalGetRecordCount() override;

  // ---- Record writes with index maintenance (under the lock) ------------------------------
  // All or nothing: afterwards the record is stored with one entry in every index, or neither
  // the record nor any entry of it changed. The cursor's session names the pages' session (0
  // without one); its page changes are applied after the record and its entries are written.
  // Insert (always true): the record manager stores a copy of the cursor's record buffer and its ID becomes
  // the cursor's FCurrentRecordID; then every index gets its entry. When an index fails, the
  // record is deleted again and the failure propagates.
  // Update and delete of the record Cursor->FCurrentRecordID: false, with nothing touched, when
  // the table holds no such record; else the indexes first (update: from the stored record's
  // keys to those of the cursor's buffer; delete: the stored record's entries), then the record
  // manager; when that step fails the entries are put back. After any failure the session's
  // index page changes of this write are discarded as well, so that an index that failed half
  // way through a split or merge leaves no changed page behind. True when done.
  // Requires: a record manager (10009), an index manager (10009), a cursor with a record
  // buffer (10009).
  bool InsertRecord(TVLMCursor* Cursor) override;
  bool UpdateRecord(TVLMCursor* Cursor) override;
  bool DeleteRecord(TVLMCursor* Cursor) override;

  int32_t AllocBy() const { return FAllocBy; }
  TVLMMemoryRecordManager* MemoryRecordManager() const {
    return static_cast<TVLMMemoryRecordManager*>(FRecordManager.get());
  }

  // ---- stream: the "VMS1" table stream (VLMMemTableStream.h, VLMMemTableStream.cpp) -------
  // Loading is all or nothing and never frees the table: the contract for callers is in
  // VLMMemTableStream.h. Failure: the codes listed there.
  void LoadTableFromStream(TVLMCursor* Cursor, TStream& Stream) override;
  // Saves the table under its lock at the stream's position. CompressionMode is the block
  // size recorded in the header of a body that is not compressed.
  void SaveTableToStream(TVLMCursor* Cursor, TStream& Stream,
                         TVLMCompressionAlgorithm CompressionAlgorithm, uint8_t CompressionLevel,
                         int32_t CompressionMode) override;
  friend class TVLMMemTableStreamLoader;
  // ---- end stream ----

 private:
  void CheckWritable(TVLMCursor* Cursor) const;
  // The stored record of Cursor->FCurrentRecordID; false when there is none.
  bool ReadStored(TVLMCursor* Cursor, std::vector<uint8_t>& Buffer);
  // The root page numbers of the index definitions, in order.
  std::vector<int32_t> IndexRoots() const;
  // After a failed write: the session's index page changes are discarded (the table's and the
  // temporary page manager's; both were applied after the previous write, so only this write's
  // are pending), the definitions get Roots back and every open index is closed, to be reopened
  // from them.
  void CancelIndexChanges(int32_t SessionID, const std::vector<int32_t>& Roots) noexcept;

  int32_t FAllocBy;
  std::unique_ptr<TVLMMemoryPageManager> FPageManager;
};
