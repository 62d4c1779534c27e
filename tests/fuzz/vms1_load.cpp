// Fuzz target: loading a MEMORY table from a damaged or hostile "VMS1" table stream.
//
// Input: the stream, loaded from position 0 into a table that already holds a small table (an
// integer and a BLOB field, one record with a BLOB value).
// Checks: no crash, no hang, no exception other than EVLMException. A failed load leaves the
// table as it was (name, fields, record, BLOB value) and the process's BLOB table as it was. A
// successful load gives a record store whose invariants hold and whose records all read; the
// loaded table then saves, the saved form loads into a fresh table, and that one saves to the
// same bytes (a save may refuse with an engine error what a damaged stream left, such as an
// auto-increment field without its sequence). Every loaded table can be deleted, giving back
// every BLOB value it held.
// Inputs above 64 KiB, and compressed bodies claimed above 16 MiB, are skipped: the loader
// allows a claim up to what the algorithm can make of the compressed bytes (bzip2: 2 000 000
// bytes per byte), which only costs the fuzzer time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMMemTableStream.h"
#include "engine/core/VLMNavigationInfo.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Contents(TVLMMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return p ? std::vector<uint8_t>(p, p + s.Size()) : std::vector<uint8_t>();
}

void Fill(TVLMMemoryStream& s, const uint8_t* data, size_t size) {
  if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
  s.SetPosition(0);
}

TVLMMemoryTableData* NewTable(TVLMDatabaseData& Db) {
  TVLMTableDataRequest request;
  request.TableName = "previous";
  request.MemoryTableAllocBy = 4;
  return static_cast<TVLMMemoryTableData*>(Db.CreateTableData(request));
}

// The previous table: ID integer, DOC BLOB; one record (ID 42, DOC "kept").
void MakePrevious(TVLMMemoryTableData& Table, TVLMCursor& Cursor, std::vector<uint8_t>& Buffer) {
  TVLMFieldDefs fields;
  TVLMFieldDef* id = fields.AddCreated();
  id->Name = "ID";
  id->SetFieldDefDataType(aftInteger, 0);
  TVLMFieldDef* doc = fields.AddCreated();
  doc->Name = "DOC";
  doc->SetFieldDefDataType(aftBlob, 0);
  doc->BLOBBlockSize = 4096;
  TVLMConstraintDefs constraints;
  TVLMIndexDefs indexes;
  Table.CreateSequenceManager();
  Table.CreateFieldManager(fields);
  Table.CreateConstraintManager(constraints);
  Table.CreateIndexManager(indexes);
  Table.CreateRecordManager(Table.GetRecordBufferSize());
  const TVLMFieldDefs& own = *Table.FieldDefs();
  Buffer.assign(static_cast<size_t>(Table.GetRecordBufferSize()), 0);
  StoreLEInt32(Buffer.data() + own.GetDef(0)->MemoryOffset, 42);
  const uint32_t handle = BLOBValues().Allocate(kVLMBLOBBlockDataOffset + 4);
  const TVLMBLOBBlock block = BLOBValues().Get(handle, 1);
  std::memset(block.Data, 0, kVLMBLOBBlockDataOffset);
  std::memcpy(block.Data + kVLMBLOBBlockDataOffset, "kept", 4);
  StoreLE32(Buffer.data() + own.GetDef(1)->MemoryOffset + kVLMBLOBSlotHandleOffset, handle);
  StoreLE16(Buffer.data() + own.GetDef(1)->MemoryOffset + kVLMBLOBSlotTagOffset,
            kVLMBLOBTagNotModified);
  Cursor.FCurrentRecordBuffer = Buffer.data();
  Check(Table.InsertRecord(&Cursor));
}

// Reads every record through the record manager; returns how many there are.
int64_t ReadAll(TVLMMemoryTableData& Table) {
  std::vector<uint8_t> buffer(static_cast<size_t>(Table.GetRecordBufferSize()));
  TVLMNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  int64_t count = 0;
  for (;;) {
    Table.RecordManager()->GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) break;
    ++count;
  }
  return count;
}

bool Save(TVLMMemoryTableData& Table, TVLMCursor& Cursor, std::vector<uint8_t>& Out) {
  TVLMMemoryStream stream;
  try {
    Table.SaveTableToStream(&Cursor, stream, acaNone, 0, 0);
  } catch (const EVLMException&) {
    return false;
  }
  Out = Contents(stream);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (size >= static_cast<size_t>(kVMS1HeaderSize) && data[kVMS1AlgorithmOffset] != 0 &&
      LoadLEInt64(data + kVMS1UncompressedSizeOffset) > (int64_t{1} << 24)) {
    return 0;
  }
  TVLMMemoryDatabaseData db;
  TVLMCursor cursor;
  std::vector<uint8_t> buffer;
  TVLMMemoryTableData& table = *NewTable(db);
  MakePrevious(table, cursor, buffer);
  TVLMMemoryStream input;
  Fill(input, data, size);
  const size_t blocks = BLOBValues().BlockCount();
  bool loaded = true;
  try {
    table.LoadTableFromStream(&cursor, input);
  } catch (const EVLMException&) {
    loaded = false;
  }
  if (!loaded) {
    Check(table.TableName == "previous");
    Check(table.FieldDefs() != nullptr && table.FieldDefs()->GetCount() == 2);
    Check(table.HasBLOBFields);
    Check(table.InternalGetRecordCount() == 1);
    Check(BLOBValues().BlockCount() == blocks);
    std::vector<uint8_t> record(buffer.size());
    TVLMNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = record.data();
    table.RecordManager()->GetRecordBuffer(info);
    Check(info.GetRecordResult == grrOK && record == buffer);
    cursor.FCurrentRecordBuffer = nullptr;
    return 0;
  }
  Check(table.MemoryRecordManager()->CheckInvariants());
  Check(ReadAll(table) == static_cast<int64_t>(table.InternalGetRecordCount()));
  std::vector<uint8_t> first;
  if (Save(table, cursor, first)) {
    TVLMMemoryDatabaseData again;
    TVLMMemoryTableData& reloaded = *NewTable(again);
    TVLMMemoryStream stream;
    Fill(stream, first.data(), first.size());
    reloaded.LoadTableFromStream(&cursor, stream);
    Check(stream.GetPosition() == static_cast<int64_t>(first.size()));
    std::vector<uint8_t> second;
    Check(Save(reloaded, cursor, second));
    Check(second == first);
  }
  cursor.FCurrentRecordBuffer = nullptr;
  try {
    table.DeleteTable(nullptr, true, false);  // frees the table
  } catch (...) {
    Check(false);
  }
  // The previous value keeps the reference this target allocated it with.
  Check(BLOBValues().BlockCount() == blocks);
  return 0;
}
