// Every record a record manager stores, read once in its own order.
//
// VLMForEachStoredRecord reads the records of `Records` for session `SessionID` from the first
// on (TVLMBaseRecordManager::ForEachRecord) and calls Visit(buffer, record ID) for each; the
// buffer's bytes (the manager's record size) are valid only during that call. Fields, when not
// nil, flags the fields the visitor reads (by field number); the others may be left unread.
// Visit may change the table's indexes, not its records. Errors of the manager's reads
// propagate.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/VLMRecordManager.h"

template <class TVisit>
void VLMForEachStoredRecord(TVLMBaseRecordManager& Records, int32_t SessionID, TVisit&& Visit,
                            const std::vector<bool>* Fields = nullptr) {
  Records.ForEachRecord(SessionID, Fields,
                        [&Visit](const uint8_t* Buffer, const TVLMRecordID& RecordID) {
                          Visit(Buffer, RecordID);
                        });
}
