// The record manager: the abstract store of one table's records.
//
// Every engine supplies its own (the disk engine's on pages of the database file, the in-memory
// engine's TVLMMemoryRecordManager of VLMMemRecordManager.h, the temporary engine's); the rest
// of the core reaches records only through the virtual operations here. A record is a memory
// record buffer of the table's record buffer size (VLMTableDefs.h gives the layout); a manager
// stores copies and hands out copies, never its own bytes.
//
// Ownership: the table data object owns its record manager (VLMTableData.h).
// Threads: the manager's lock (Lock / Unlock, re-entrant) guards its store for callers that do
// not hold the table data object's lock. Lock order: table data, then record manager, then page
// cache (VLMDatabaseData.h); never the other way round.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMScratchBuffer.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/Classes.h"
#include "platform/SyncObjs.h"

class TVLMBaseRecordManager {
 public:
  virtual ~TVLMBaseRecordManager() = default;
  TVLMBaseRecordManager(const TVLMBaseRecordManager&) = delete;
  TVLMBaseRecordManager& operator=(const TVLMBaseRecordManager&) = delete;

  virtual const char* ClassName() const { return "TVLMBaseRecordManager"; }

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  int32_t RecordSize() const { return FRecordSize; }

  // The number of records (under the lock).
  virtual int64_t GetRecordCount();
  // The count as the manager keeps it, read without its lock: for a caller that holds the table
  // data object's lock, under which every change of an engine's records is made, of an engine
  // whose GetRecordCount answers that count (the memory and temporary ones).
  int64_t RecordCountUnderTableLock() const { return FRecordCount; }
  // Removes every record.
  virtual void Empty(int32_t SessionID) = 0;
  // Stores a copy of Buffer as a new record; its ID comes back through RecordID.
  // Requires: Buffer holds RecordSize() bytes. Returns whether the record was stored.
  virtual bool AddRecord(const uint8_t* Buffer, TVLMRecordID& RecordID, int32_t SessionID) = 0;
  // Overwrites the record with Buffer. Requires as AddRecord. The base does nothing and answers
  // false ("not done"); an engine answers false for a record that does not exist.
  virtual bool UpdateRecord(uint8_t* Buffer, const TVLMRecordID& RecordID, int32_t SessionID);
  // Removes the record. The base does nothing and answers false.
  virtual bool DeleteRecord(TVLMRecordID& RecordID, int32_t SessionID);
  virtual bool IsRecordExists(const TVLMRecordID& RecordID, int32_t SessionID) = 0;
  // Reads the current, next or prior record in record-ID order, or the first or last one when
  // the info's edge flags say so, into Info.RecordBuffer; sets Info.RecordID and
  // Info.GetRecordResult (grrError when the record does not exist).
  virtual void GetRecordBuffer(TVLMNavigationInfo& Info) = 0;
  // GetRecordBuffer for a caller that holds the table data object's lock (Lock order in
  // VLMDatabaseData.h), under which every change of a table's records is made: an engine whose
  // store changes only there may read without a lock of its own. The base calls GetRecordBuffer.
  virtual void GetRecordBufferUnderTableLock(TVLMNavigationInfo& Info) { GetRecordBuffer(Info); }
  // Reads every record stored for SessionID once, in the order GetRecordBuffer's grmNext steps
  // from the first, and calls Visit(buffer, record ID) for each; the buffer (RecordSize() bytes,
  // the reader's own) is valid only during that call. Fields: nil for every field, else a flag
  // per field number (missing flags are false): a field not flagged may be left unread, its
  // bytes in the buffer undefined (its null flag is right); a reader may read more. Visit may
  // change the table's other structures (its indexes), not its records. Errors of the reads
  // propagate. The base steps GetRecordBuffer; an engine may walk its store directly.
  using TRecordVisitor = std::function<void(const uint8_t* Buffer, const TVLMRecordID& RecordID)>;
  virtual void ForEachRecord(int32_t SessionID, const std::vector<bool>* Fields,
                             const TRecordVisitor& Visit);
  // Hints that a scan's coming records will be read soon: before each record of a scan is read,
  // PrefetchRecord is called for the entries 1..PrefetchDepth() ahead of it (the farthest
  // first), so an engine may ask the processor for their bytes in stages. Nothing is read for
  // an answer and nothing changes; any ID is safe. The base asks for none.
  virtual int32_t PrefetchDepth() const { return 0; }
  virtual void PrefetchRecord(const TVLMRecordID& /*RecordID*/, int32_t /*Ahead*/) {}
  // An estimate of the record's 1-based position in record-ID order, within 1..record count;
  // -1 when the record is not in the table's range.
  virtual int64_t GetApproximateRecNo(const TVLMRecordID& RecordID, int32_t SessionID) = 0;
  virtual void LoadFromStream(TStream& /*Stream*/) {}
  virtual void SaveToStream(TStream& /*Stream*/) {}
  // Adds one record read from a stream; the base does nothing.
  virtual void AddLoadedRecord(const uint8_t* /*Buffer*/, int32_t& /*Slot*/) {}

  // Set by the table data object from the reading cursor before each read (the disk engine
  // consults it when it copies BLOB and varchar values into a record buffer).
  uint8_t ReadOption = 0;

 protected:
  explicit TVLMBaseRecordManager(int32_t RecordSize) : FRecordSize(RecordSize) {}

  TCriticalSection FLock;
  int32_t FRecordSize;
  int64_t FRecordCount = 0;
};

// A zero-filled buffer for one record that is only looked at for a while (the stored record of
// a write, a neighbour read to learn its ID): inline when the record fits, else on the heap.
using TVLMRecordScratch = TVLMScratchBuffer<512>;
