#include "engine/core/VLMRecordManager.h"

int64_t TVLMBaseRecordManager::GetRecordCount() {
  TCriticalSectionGuard guard(FLock);
  return FRecordCount;
}

bool TVLMBaseRecordManager::UpdateRecord(uint8_t* /*Buffer*/, const TVLMRecordID& /*RecordID*/,
                                         int32_t /*SessionID*/) {
  return false;
}

bool TVLMBaseRecordManager::DeleteRecord(TVLMRecordID& /*RecordID*/, int32_t /*SessionID*/) {
  return false;
}
