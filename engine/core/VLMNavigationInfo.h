// TVLMNavigationInfo: the request with which every reader of records (record managers, indexes,
// record bitmaps, table data objects) is asked for one record, passed by reference. The caller
// fills the "in" fields; the reader sets the "out" fields. An answer nobody gave reads as
// grrError.
//
// It lives only in memory (never stored or streamed), so its fields keep their natural
// alignment.
#pragma once

#include <cstdint>

#include "engine/foundation/VLMRecords.h"

// Ownership: RecordBuffer belongs to the caller, who makes it hold the table's record buffer
// size.
struct TVLMNavigationInfo {
  int32_t SessionID = 0;                         // the reading session
  TVLMGetRecordMode GetRecordMode = grmCurrent;  // what to read relative to RecordID
  int32_t IndexID = -1;                          // the index whose order next and prior follow;
                                                 // -1 = record manager order
  TVLMRecordID RecordID{0, 0};                   // in: the current record; out: the record read
  uint8_t* RecordBuffer = nullptr;               // receives the record; not owned
  bool FirstPosition = false;                    // in: start before the first record
  bool LastPosition = false;                     // in: start after the last record
  TVLMGetRecordResult GetRecordResult = grrError;  // out
};
