// Memory tables made through the engine's own table creation, and a cursor for them, for the
// tests of the in-memory engine's table data (test_mem_engine*.cpp).
//
// Table fields: 0 "Id" integer, 1 "Name" string of 20, 2 "Doc" BLOB. Indexes (when asked for):
// "ById" unique on Id, "ByName" on Name. Values are written straight into record buffers;
// a BLOB value is a block of the process-wide value table (VLMBLOBValues.h) whose bytes carry
// a marker, enough to follow references without compressing anything.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMSession.h"
#include "platform/ByteOrder.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

namespace memengine_test {

using test_support::CodeOf;

inline constexpr int32_t kId = 0;
inline constexpr int32_t kName = 1;
inline constexpr int32_t kDoc = 2;

// A cursor with a record buffer of its table's layout and an optional record bitmap.
class TestCursor : public TVLMCursor, public TVLMSearchCursorState {
 public:
  explicit TestCursor(const std::string& TableName) { FTableName = TableName; }
  ~TestCursor() override { FreeRecordBuffer(FCurrentRecordBuffer); }

  // A record buffer of the layout that the table gave the cursor (InitCursor); every field
  // null.
  void AllocateBuffer(TVLMTableData& Table) {
    FreeRecordBuffer(FCurrentRecordBuffer);
    Table.InitCursor(this);
    FKeyBufferSize = FRecordBufferSize;
    FCurrentRecordBuffer = AllocateRecordBuffer();
    ClearBuffer(Table);
  }
  void ClearBuffer(TVLMTableData& Table) {
    std::memset(FCurrentRecordBuffer, 0, static_cast<size_t>(FRecordBufferSize));
    for (int32_t i = 0; i < Table.FieldDefs()->GetCount(); ++i)
      SetNullFlag(true, i, FCurrentRecordBuffer);
  }
  // Restricts the cursor's view to the records whose key in the one-column index IndexID lies
  // in [Low, High]: the index becomes current and Low / High (record buffers holding the key
  // values, kept by the caller) the range bounds over that column.
  void RestrictTo(int32_t IndexID, uint8_t* Low, uint8_t* High) {
    FCurrentIndexID = IndexID;
    FRangeStart = Low;
    FRangeEnd = High;
    SearchState.RangeStartFieldCount = 1;
    SearchState.RangeEndFieldCount = 1;
  }
  // An inactive record bitmap for the cursor.
  TVLMRecordBitmap& UseBitmap(TVLMTableData& Table) {
    Bitmap = std::make_unique<TVLMRecordBitmap>(&Table);
    SearchState.RecordBitmap = Bitmap.get();
    return *Bitmap;
  }

  std::unique_ptr<TVLMRecordBitmap> Bitmap;
};

// The field definitions of the tests' table.
inline void AddFields(TVLMFieldDefs& Fields, bool WithBlob = true) {
  TVLMFieldDef* id = Fields.AddCreated();
  id->Name = "Id";
  id->SetFieldDefDataType(aftInteger, 0);
  TVLMFieldDef* name = Fields.AddCreated();
  name->Name = "Name";
  name->SetFieldDefDataType(aftString, 20);
  if (WithBlob) {
    TVLMFieldDef* doc = Fields.AddCreated();
    doc->Name = "Doc";
    doc->SetFieldDefDataType(aftBlob, 0);
  }
}

inline void AddField(TVLMFieldDefs& Defs, const std::string& Name, TVLMAdvancedFieldType Type,
                     int32_t Size) {
  TVLMFieldDef* field = Defs.AddCreated();
  field->Name = Name;
  field->SetFieldDefDataType(Type, Size);
}

inline void AddIndex(TVLMIndexDefs& Defs, const std::string& Name, const std::string& Field,
                     bool Unique) {
  TVLMIndexDef* def = Defs.AddCreated();
  def->Name = Name;
  def->Unique = Unique;
  def->SetColumnCount(1);
  def->GetIndexColumn(0).FieldName = Field;
}

// A MEMORY database with one table "Plants" made by CreateTable through a cursor.
struct MemTable {
  explicit MemTable(int32_t AllocBy = 4, bool WithIndexes = true, bool WithBlob = true)
      : Cursor("Plants") {
    Cursor.MemoryTableAllocBy = AllocBy;
    TVLMTableDataRequest request;
    request.TableName = "Plants";
    request.MemoryTableAllocBy = AllocBy;
    request.Cursor = &Cursor;
    Table = static_cast<TVLMMemoryTableData*>(Db.CreateTableData(request));
    TVLMFieldDefs fields;
    AddFields(fields, WithBlob);
    TVLMIndexDefs indexes;
    if (WithIndexes) {
      AddIndex(indexes, "ById", "Id", true);
      AddIndex(indexes, "ByName", "Name", false);
    }
    TVLMConstraintDefs constraints;
    Table->CreateTable(&Cursor, &fields, &indexes, &constraints);
    Cursor.AllocateBuffer(*Table);
  }

  const TVLMFieldDef& Field(int32_t FieldNo) const { return *Table->FieldDefs()->GetDef(FieldNo); }

  // The cursor's buffer holds these values (nullopt = null); Doc is left as it is.
  void Put(std::optional<int32_t> Id, std::optional<std::string> Name = std::nullopt) {
    PutInto(Cursor.FCurrentRecordBuffer, Id, Name);
  }
  void PutInto(uint8_t* Buffer, std::optional<int32_t> Id, std::optional<std::string> Name) {
    SetNullFlag(!Id.has_value(), kId, Buffer);
    if (Id) StoreLE32(Buffer + Field(kId).MemoryOffset, static_cast<uint32_t>(*Id));
    const TVLMFieldDef& name = Field(kName);
    std::memset(Buffer + name.MemoryOffset, 0, static_cast<size_t>(name.MemoryDataSize));
    SetNullFlag(!Name.has_value(), kName, Buffer);
    if (Name) std::memcpy(Buffer + name.MemoryOffset, Name->data(), Name->size());
  }
  // A new block owned by the cursor's buffer (tag modified) as Doc's value; returns its handle.
  uint32_t PutOwnedDoc(const std::string& Marker) {
    const uint32_t handle = BLOBValues().Allocate(static_cast<uint32_t>(12 + Marker.size()));
    const TVLMBLOBBlock block = BLOBValues().Get(handle, 1);
    std::memset(block.Data, 0, 12);
    std::memcpy(block.Data + 12, Marker.data(), Marker.size());
    uint8_t* slot = Cursor.FCurrentRecordBuffer + Field(kDoc).MemoryOffset;
    StoreLE32(slot, handle);
    SetNullFlag(false, kDoc, Cursor.FCurrentRecordBuffer);
    TVLMTableData::SetBLOBModified(true, Cursor.FCurrentRecordBuffer, Field(kDoc));
    return handle;
  }
  uint32_t DocHandle(const uint8_t* Buffer) const {
    return CheckNullFlag(kDoc, Buffer) ? 0 : LoadLE32(Buffer + Field(kDoc).MemoryOffset);
  }
  bool DocModified(const uint8_t* Buffer) const {
    return TVLMTableData::IsBLOBModified(Buffer, Field(kDoc));
  }
  std::optional<int32_t> IdOf(const uint8_t* Buffer) const {
    if (CheckNullFlag(kId, Buffer)) return std::nullopt;
    return static_cast<int32_t>(LoadLE32(Buffer + Field(kId).MemoryOffset));
  }

  // A record buffer holding only Id (the key of the "ById" index).
  std::vector<uint8_t> IdKey(int32_t Id) {
    std::vector<uint8_t> key(static_cast<size_t>(Cursor.FRecordBufferSize), 0);
    for (int32_t i = 0; i < Table->FieldDefs()->GetCount(); ++i) SetNullFlag(true, i, key.data());
    PutInto(key.data(), Id, std::nullopt);
    return key;
  }
  int32_t IndexID(int32_t Position) {
    return Table->GetIndexManager()->IndexDefs().GetDef(Position)->ObjectId;
  }

  // Record writes of the cursor's buffer.
  TVLMRecordID Insert(std::optional<int32_t> Id, std::optional<std::string> Name = "n") {
    Put(Id, Name);
    EXPECT_TRUE(Table->InsertRecord(&Cursor));
    return Cursor.FCurrentRecordID;
  }
  bool Delete(const TVLMRecordID& RecordID) {
    Cursor.FCurrentRecordID = RecordID;
    Cursor.FBOF = Cursor.FEOF = false;
    return Table->DeleteRecord(&Cursor);
  }
  // Reads the stored record into the cursor's buffer (as a cursor's read does).
  bool Read(const TVLMRecordID& RecordID) {
    TVLMNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = RecordID;
    info.RecordBuffer = Cursor.FCurrentRecordBuffer;
    Table->RecordManager()->GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) return false;
    Cursor.FCurrentRecordID = RecordID;
    Cursor.FBOF = Cursor.FEOF = false;
    return true;
  }
  // The stored record of RecordID; empty when there is none.
  std::vector<uint8_t> Stored(const TVLMRecordID& RecordID) {
    std::vector<uint8_t> buffer(static_cast<size_t>(Table->GetRecordBufferSize()));
    TVLMNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = RecordID;
    info.RecordBuffer = buffer.data();
    Table->RecordManager()->GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) buffer.clear();
    return buffer;
  }
  // The Ids in the order of index Position (0 ById, 1 ByName), read through the index manager.
  std::vector<std::optional<int32_t>> IndexOrder(int32_t Position) {
    std::vector<std::optional<int32_t>> ids;
    TVLMBaseIndexManager& manager = *Table->GetIndexManager();
    std::vector<uint8_t> buffer(static_cast<size_t>(Table->GetRecordBufferSize()));
    TVLMNavigationInfo info;
    info.IndexID = manager.IndexDefs().GetDef(Position)->ObjectId;
    info.RecordBuffer = buffer.data();
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    for (;;) {
      manager.GetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK) break;
      ids.push_back(IdOf(buffer.data()));
      info.FirstPosition = false;
    }
    return ids;
  }
  // The Ids in storage order.
  std::vector<std::optional<int32_t>> StorageOrder() {
    std::vector<std::optional<int32_t>> ids;
    std::vector<uint8_t> buffer(static_cast<size_t>(Table->GetRecordBufferSize()));
    TVLMNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    for (;;) {
      Table->RecordManager()->GetRecordBuffer(info);
      if (info.GetRecordResult != grrOK) break;
      ids.push_back(IdOf(buffer.data()));
      info.FirstPosition = false;
    }
    return ids;
  }

  TVLMMemoryDatabaseData Db;
  TVLMMemoryTableData* Table = nullptr;  // owned by Db
  TestCursor Cursor;
};

}  // namespace memengine_test
