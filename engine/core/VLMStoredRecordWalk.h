// Every record a record manager stores, read once in its own order.
//
// VLMForEachStoredRecord reads the records of `Records` for session `SessionID` from the first
// on, into a buffer of the manager's record size that it owns, and calls Visit(buffer, record ID)
// for each; the buffer's bytes are valid only during that call. It stops at the first read that
// does not answer OK (the end); errors of the manager's reads propagate from GetRecordBuffer.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMRecordManager.h"

template <class TVisit>
void VLMForEachStoredRecord(TVLMBaseRecordManager& Records, int32_t SessionID, TVisit&& Visit) {
  std::vector<uint8_t> buffer(static_cast<size_t>(Records.RecordSize()), 0);
  TVLMNavigationInfo info;
  info.SessionID = SessionID;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  for (;;) {
    info.GetRecordResult = grrError;
    Records.GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) break;
    info.FirstPosition = false;
    Visit(static_cast<const uint8_t*>(buffer.data()), info.RecordID);
  }
}
