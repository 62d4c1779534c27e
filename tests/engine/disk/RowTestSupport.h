// Shared helpers of the row and value tests: a table's field definitions, record buffers filled
// field by field, and a disk record manager over a table of a test database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMTableFiles.h"
#include "platform/ByteOrder.h"
#include "platform/Classes.h"
#include "tests/engine/disk/PageMapTestSupport.h"

namespace disk_test {

struct TFieldSpec {
  const char* Name;
  TVLMAdvancedFieldType Type;
  int32_t Size = 0;
  TVLMCompressionAlgorithm Algorithm = acaNone;
  uint8_t Level = 0;
};

inline void BuildFields(TVLMFieldDefs& fields, const std::vector<TFieldSpec>& specs) {
  for (const TFieldSpec& spec : specs) {
    TVLMFieldDef* field = fields.AddCreated();
    field->Name = spec.Name;
    field->SetFieldDefDataType(spec.Type, spec.Size);
    field->BLOBCompressionAlgorithm = spec.Algorithm;
    field->BLOBCompressionLevel = spec.Level;
  }
  fields.RecalcFieldOffsets();
}

inline int32_t MemorySize(const TVLMFieldDefs& fields) {
  const TVLMFieldDef& last = *fields.GetDef(fields.GetCount() - 1);
  return last.MemoryOffset + last.MemoryDataSize;
}
inline int32_t DiskSize(const TVLMFieldDefs& fields) {
  const TVLMFieldDef& last = *fields.GetDef(fields.GetCount() - 1);
  return last.DiskOffset + last.DiskDataSize;
}

// A table of the test database with its field definitions and record manager.
struct TRowTable {
  TRowTable(TTestDatabase& db, const std::string& name, const std::vector<TFieldSpec>& specs)
      : Db(db), Item(db.AddTable(name)) {
    BuildFields(Fields, specs);
    WriteMetadata();
    Open();
  }
  // The table's metadata file holds its field definitions and no constraints, as the engine
  // stores them (the checker reads the row layout from it).
  void WriteMetadata() {
    TVLMBaseFieldManager manager(nullptr, nullptr);
    manager.FieldDefs.Assign(Fields);
    TMemoryStream stream;
    manager.SaveToStream(stream);
    TVLMConstraintDefs().SaveToStream(stream);
    TVLMTableMetadataFile(*Db.Manager).WriteFile(-2, Item.MetadataFirstPageNo, stream);
    Db.Manager->ApplyChanges(-2);
  }
  void Open() {
    TVLMDiskRecordTable table;
    table.TableID = Item.TableID;
    table.TableName = Item.Name.str();
    table.FieldDefs = &Fields;
    Rows = std::make_unique<TVLMDiskRecordManager>(Item.PFSMapFirstPageNo, MemorySize(Fields),
                                                   DiskSize(Fields), *Db.Manager, table);
    Rows->ReadTablePFSMapFile(kWorkSession);
  }
  std::vector<uint8_t> NewBuffer() const {
    std::vector<uint8_t> buffer(static_cast<size_t>(MemorySize(Fields)), 0);
    for (int32_t i = 0; i < Fields.GetCount(); ++i) SetNullFlag(true, i, buffer.data());
    return buffer;
  }
  const TVLMFieldDef& Field(int32_t i) const { return *Fields.GetDef(i); }
  void SetInt(std::vector<uint8_t>& buffer, int32_t i, int32_t value) const {
    StoreLEInt32(buffer.data() + Field(i).MemoryOffset, value);
    SetNullFlag(false, i, buffer.data());
  }
  int32_t GetInt(const std::vector<uint8_t>& buffer, int32_t i) const {
    return LoadLEInt32(buffer.data() + Field(i).MemoryOffset);
  }
  void SetText(std::vector<uint8_t>& buffer, int32_t i, const std::string& text) const {
    uint8_t* slot = buffer.data() + Field(i).MemoryOffset;
    std::memset(slot, 0, static_cast<size_t>(Field(i).MemoryDataSize));
    std::memcpy(slot, text.data(), text.size());
    SetNullFlag(false, i, buffer.data());
  }
  std::string GetText(const std::vector<uint8_t>& buffer, int32_t i) const {
    return std::string(reinterpret_cast<const char*>(buffer.data() + Field(i).MemoryOffset));
  }
  // A modified BLOB value: a block of the 12-byte header and the bytes, owned by the buffer.
  void SetBLOB(std::vector<uint8_t>& buffer, int32_t i, const std::vector<uint8_t>& bytes,
               uint32_t header0 = 0x01020304, uint64_t header4 = 0x1122334455667788ull) const {
    const uint32_t handle = BLOBValues().Allocate(static_cast<uint32_t>(bytes.size() + 12));
    const TVLMBLOBBlock block = BLOBValues().Get(handle, 1);
    StoreLE32(block.Data, header0);
    StoreLE64(block.Data + 4, header4);
    if (!bytes.empty()) std::memcpy(block.Data + 12, bytes.data(), bytes.size());
    StoreLE32(buffer.data() + Field(i).MemoryOffset, handle);
    TVLMTableData::SetBLOBModified(true, buffer.data(), Field(i));
    SetNullFlag(false, i, buffer.data());
  }
  TVLMRecordID Add(std::vector<uint8_t>& buffer) {
    TVLMRecordID id{0, 0};
    Rows->AddRecord(buffer.data(), id, kWorkSession);
    return id;
  }
  // Reads record id through navigation as the current record into buffer (sized here); the
  // answer (no record: grrError).
  TVLMGetRecordResult ReadInto(const TVLMRecordID& id, std::vector<uint8_t>& buffer) {
    buffer.assign(static_cast<size_t>(MemorySize(Fields)), 0);
    TVLMNavigationInfo info;
    info.SessionID = kWorkSession;
    info.GetRecordMode = grmCurrent;
    info.RecordID = id;
    info.RecordBuffer = buffer.data();
    Rows->GetRecordBuffer(info);
    return info.GetRecordResult;
  }
  // The answer of reading record id as the current record.
  TVLMGetRecordResult Read(const TVLMRecordID& id) {
    std::vector<uint8_t> buffer;
    return ReadInto(id, buffer);
  }
  // The row read through navigation as the current record (it must be there).
  std::vector<uint8_t> Load(const TVLMRecordID& id) {
    std::vector<uint8_t> buffer;
    EXPECT_EQ(ReadInto(id, buffer), grrOK);
    return buffer;
  }
  void Commit() {
    Rows->WriteTablePFSMapFile(kWorkSession);
    Db.Manager->ApplyChanges(kWorkSession);
  }
  // Points field `field` of the stored row `id` at `value` (a committed patch of its page).
  void PatchReference(const TVLMRecordID& id, int32_t field, const TVLMRecordID& value) {
    const int32_t slotOffset = VLMRowLayoutFor(Rows->DiskRecordBufferSize(), Db.PageDataSize()).BitmapSize +
                               id.PageItemNo * Rows->DiskRecordBufferSize();
    PatchPage(*Db.Manager, static_cast<int32_t>(id.PageNo), [&](uint8_t* page) {
      uint8_t* reference = page + VLMPageHeaderSize + slotOffset + Field(field).DiskOffset;
      StoreLE32(reference, value.PageNo);
      StoreLE16(reference + 4, value.PageItemNo);
    });
  }

  TTestDatabase& Db;
  TVLMTableListItem Item;
  TVLMFieldDefs Fields;
  std::unique_ptr<TVLMDiskRecordManager> Rows;
};

}  // namespace disk_test
