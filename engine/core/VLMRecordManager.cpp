/*
 * Default record-manager operations: the count read under the manager's lock, update and delete
 * that change nothing and answer false, and a visit of every record that steps GetRecordBuffer
 * forward from the first record through one reused buffer.
 */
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

void TVLMBaseRecordManager::ForEachRecord(int32_t SessionID, const std::vector<bool>* /*Fields*/,
                                          const TRecordVisitor& Visit) {
  std::vector<uint8_t> buffer(static_cast<size_t>(FRecordSize), 0);
  TVLMNavigationInfo info;
  info.SessionID = SessionID;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  for (;;) {
    // Reset first, so a read that sets no result ends the walk.
    info.GetRecordResult = grrError;
    GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) break;
    // Later reads step from the RecordID the previous read left in info.
    info.FirstPosition = false;
    Visit(buffer.data(), info.RecordID);
  }
}
