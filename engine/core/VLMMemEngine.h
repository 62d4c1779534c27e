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

  int32_t AllocBy() const { return FAllocBy; }
  TVLMMemoryRecordManager* MemoryRecordManager() const {
    return static_cast<TVLMMemoryRecordManager*>(FRecordManager.get());
  }

 private:
  int32_t FAllocBy;
  std::unique_ptr<TVLMMemoryPageManager> FPageManager;
};
