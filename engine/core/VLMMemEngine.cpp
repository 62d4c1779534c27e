#include "engine/core/VLMMemEngine.h"

#include <algorithm>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

TVLMMemoryDatabaseData::TVLMMemoryDatabaseData(TVLMRandomGenerator random)
    : TVLMDatabaseData(std::move(random)) {
  DatabaseName = kVLMMemoryDatabaseName;
}

TVLMTableData* TVLMMemoryDatabaseData::CreateTableData(const TVLMTableDataRequest& Request) {
  Lock();
  try {
    auto table = std::make_unique<TVLMMemoryTableData>(this, Request.MemoryTableAllocBy);
    table->TableName = Request.TableName;
    AddTableData(table.get());
    Unlock();
    return table.release();
  } catch (...) {
    Unlock();
    throw;
  }
}

TVLMMemoryTableData::TVLMMemoryTableData(TVLMDatabaseData* DatabaseData, int32_t AllocBy)
    : TVLMTableData(DatabaseData),
      FAllocBy(std::max(AllocBy, 1)),
      FPageManager(std::make_unique<TVLMMemoryPageManager>()) {
  FInMemory = true;
  FTemporary = false;
}

TVLMMemoryTableData::~TVLMMemoryTableData() {
  // The records go before the page store they may refer to.
  FRecordManager.reset();
}

void TVLMMemoryTableData::CreateRecordManager(int32_t RecordSize) {
  Lock();
  try {
    FRecordManager.reset();
    FRecordManager = std::make_unique<TVLMMemoryRecordManager>(this, RecordSize, FAllocBy);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

int32_t TVLMMemoryTableData::CompareRecordID(const TVLMRecordID& RecordID1,
                                             const TVLMRecordID& RecordID2) {
  return ::CompareRecordID(RecordID1, RecordID2, rioMemory);
}

uint64_t TVLMMemoryTableData::InternalGetRecordCount() {
  if (!FRecordManager) throw EVLMException(10009, ErrorLNilPointer);
  return static_cast<uint64_t>(FRecordManager->GetRecordCount());
}
