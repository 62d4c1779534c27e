// MEMORY tables for the tests of the "VMS1" table stream: a table with an integer, a text, a
// BLOB, a CLOB and an auto-increment field, two indexes and a NOT NULL constraint, filled
// through the table's own record writes; snapshots of everything a stream carries, to compare a
// table before saving with the table loaded back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMMemTableStream.h"
#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "tests/support/EngineErrors.h"

namespace stream_test {

using test_support::CodeOf;

// Field numbers.
inline constexpr int32_t kId = 0;
inline constexpr int32_t kName = 1;
inline constexpr int32_t kDoc = 2;
inline constexpr int32_t kNote = 3;
inline constexpr int32_t kSeq = 4;

struct Shape {
  bool Blobs = true;    // the DOC and NOTE fields
  bool Indexes = true;  // a unique index on ID, one on NAME
};

inline std::vector<uint8_t> Bytes(TVLMMemoryStream& Stream) {
  const auto* p = static_cast<const uint8_t*>(Stream.Memory());
  return p ? std::vector<uint8_t>(p, p + Stream.Size()) : std::vector<uint8_t>();
}

inline std::unique_ptr<TVLMMemoryStream> StreamOf(const std::vector<uint8_t>& Data) {
  auto stream = std::make_unique<TVLMMemoryStream>();
  if (!Data.empty()) stream->WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  stream->SetPosition(0);
  return stream;
}

// One table of a MEMORY database. The database owns the table; the fixture owns the database.
class StreamTable {
 public:
  // A table named Name without managers (the state a cursor creates before loading).
  explicit StreamTable(const std::string& Name = "plants", int32_t AllocBy = 8) {
    TVLMTableDataRequest request;
    request.TableName = Name;
    request.MemoryTableAllocBy = AllocBy;
    FTable = static_cast<TVLMMemoryTableData*>(Db.CreateTableData(request));
  }
  ~StreamTable() { Cursor.FCurrentRecordBuffer = nullptr; }

  TVLMMemoryTableData& Table() { return *FTable; }
  // Frees the table as its one owner would (the database then no longer lists it).
  void FreeTable() {
    delete FTable;
    FTable = nullptr;
  }

  // Creates the managers the way the engine's table creation does.
  void Create(const Shape& S = {}) {
    TVLMFieldDefs fields;
    AddField(fields, "ID", aftInteger);
    AddField(fields, "NAME", aftString, 16);
    if (S.Blobs) {
      AddField(fields, "DOC", aftBlob)->BLOBBlockSize = 4096;
      TVLMFieldDef* note = AddField(fields, "NOTE", aftMemo);
      note->BLOBBlockSize = 512;
      note->BLOBCompressionAlgorithm = acaZLIB;
      note->BLOBCompressionLevel = 6;
    }
    AddField(fields, "SEQ", aftAutoIncInteger);
    TVLMConstraintDefs constraints;
    constraints.AddNotNull()->FieldPair.Name = "ID";
    TVLMIndexDefs indexes;
    if (S.Indexes) {
      AddIndex(indexes, "BY_ID", "ID", true);
      AddIndex(indexes, "BY_NAME", "NAME", false);
    }
    FTable->CreateSequenceManager();
    FTable->CreateFieldManager(fields);
    FTable->BuildSequences();
    FTable->CreateConstraintManager(constraints);
    FTable->CreateIndexManager(indexes);
    FTable->CreateRecordManager(FTable->GetRecordBufferSize());
    Buffer.assign(static_cast<size_t>(FTable->GetRecordBufferSize()), 0);
    Cursor.FCurrentRecordBuffer = Buffer.data();
  }

  // Inserts a record; nullopt makes a field null. BLOB values become blocks of the process's
  // BLOB table holding the text as the engine stores it (PutBlob).
  TVLMRecordID Insert(int32_t Id, std::optional<std::string> Name = {},
                      std::optional<std::string> Doc = {}, std::optional<std::string> Note = {}) {
    const TVLMFieldDefs& fields = *FTable->FieldDefs();
    std::vector<uint8_t> record(static_cast<size_t>(FTable->GetRecordBufferSize()), 0);
    for (int32_t i = 0; i < fields.GetCount(); ++i) SetNullFlag(true, i, record.data());
    StoreLEInt32(record.data() + fields.GetDef(kId)->MemoryOffset, Id);
    SetNullFlag(false, kId, record.data());
    if (Name) {
      std::memcpy(record.data() + fields.GetDef(kName)->MemoryOffset, Name->data(),
                  std::min<size_t>(Name->size(), 16));
      SetNullFlag(false, kName, record.data());
    }
    const int32_t seq = fields.GetCount() - 1;
    StoreLEInt32(record.data() + fields.GetDef(seq)->MemoryOffset, Id * 10);
    SetNullFlag(false, seq, record.data());
    if (FTable->HasBLOBFields) {
      PutBlob(record, kDoc, Doc);
      PutBlob(record, kNote, Note);
    }
    Buffer = record;
    Cursor.FCurrentRecordBuffer = Buffer.data();
    EXPECT_TRUE(FTable->InsertRecord(&Cursor));
    return Cursor.FCurrentRecordID;
  }
  bool Delete(const TVLMRecordID& Id) {
    Cursor.FCurrentRecordID = Id;
    Cursor.FCurrentRecordBuffer = Buffer.data();
    return FTable->DeleteRecord(&Cursor);
  }

  std::vector<uint8_t> Save(TVLMCompressionAlgorithm Algorithm = acaNone, uint8_t Level = 0,
                            int32_t BlockSize = 4096) {
    TVLMMemoryStream stream;
    FTable->SaveTableToStream(&Cursor, stream, Algorithm, Level, BlockSize);
    return Bytes(stream);
  }
  // Loads Data from position 0; the engine's error code, 0 on success.
  int32_t Load(const std::vector<uint8_t>& Data) {
    auto stream = StreamOf(Data);
    return CodeOf([&] { FTable->LoadTableFromStream(&Cursor, *stream); });
  }

  TVLMMemoryDatabaseData Db;
  TVLMCursor Cursor;
  std::vector<uint8_t> Buffer;

 private:
  static TVLMFieldDef* AddField(TVLMFieldDefs& Defs, const std::string& Name,
                                TVLMAdvancedFieldType Type, int32_t Size = 0) {
    TVLMFieldDef* field = Defs.AddCreated();
    field->Name = Name;
    field->SetFieldDefDataType(Type, Size);
    return field;
  }
  static void AddIndex(TVLMIndexDefs& Defs, const std::string& Name, const std::string& Field,
                       bool Unique) {
    TVLMIndexDef* def = Defs.AddCreated();
    def->Name = Name;
    def->Unique = Unique;
    def->SetColumnCount(1);
    def->GetIndexColumn(0).FieldName = Field;
  }
  // The value is written as the engine writes one (a compressed chain for a compressed field),
  // so that the block reads back.
  void PutBlob(std::vector<uint8_t>& Record, int32_t FieldNo,
               const std::optional<std::string>& Value) {
    const TVLMFieldDef& field = *FTable->FieldDefs()->GetDef(FieldNo);
    uint8_t* slot = Record.data() + field.MemoryOffset;
    if (!Value) {
      std::memset(slot, 0xA5, kVLMBLOBSlotSize);  // a null field's bytes travel as they are
      return;
    }
    TVLMMemoryStream raw;
    TVLMBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = field.BLOBCompressionAlgorithm;
    descriptor.CompressionLevel = field.BLOBCompressionLevel;
    descriptor.BlockSize = static_cast<uint32_t>(field.BLOBBlockSize);
    TVLMCompressedBLOBStream chain(raw, descriptor, false, true);
    if (!Value->empty()) chain.WriteBuffer(Value->data(), static_cast<int32_t>(Value->size()));
    const auto rawSize = static_cast<uint32_t>(raw.Size());
    const uint32_t handle = BLOBValues().Allocate(kVLMBLOBBlockDataOffset + rawSize);
    const TVLMBLOBBlock block = BLOBValues().Get(handle, 1);
    StoreLE32(block.Data + kVLMBLOBBlockUncompressedSizeOffset,
              static_cast<uint32_t>(chain.Descriptor().UncompressedSize));
    StoreLE32(block.Data + kVLMBLOBBlockChainBlockSizeOffset, chain.Descriptor().BlockSize);
    StoreLE32(block.Data + kVLMBLOBBlockChainBlockCountOffset,
              static_cast<uint32_t>(chain.Descriptor().BlockCount));
    if (rawSize > 0) std::memcpy(block.Data + kVLMBLOBBlockDataOffset, raw.Memory(), rawSize);
    StoreLE32(slot + kVLMBLOBSlotHandleOffset, handle);
    StoreLE16(slot + kVLMBLOBSlotTagOffset, kVLMBLOBTagNotModified);
    StoreLE16(slot + kVLMBLOBSlotTagOffset + 2, 0);
    SetNullFlag(false, FieldNo, Record.data());
  }

  TVLMMemoryTableData* FTable;
};

// What a stream carries of a table, comparable across tables.
struct Snapshot {
  std::string Name;
  std::vector<std::string> Fields;     // name and advanced type
  std::vector<std::string> Sequences;  // name, object ID, value
  std::vector<std::string> Indexes;    // name, object ID, root page
  int32_t ConstraintCount = 0;
  std::map<uint32_t, std::vector<uint8_t>> Records;    // by slot; BLOB slots zeroed
  std::map<uint32_t, std::vector<std::string>> Blobs;  // by slot: whole blocks, "" for null
  std::vector<std::vector<uint32_t>> IndexOrder;       // slots in each index's order
  bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(TVLMMemoryTableData& Table) {
  Snapshot s;
  s.Name = Table.TableName;
  if (Table.FieldDefs() == nullptr) return s;
  const TVLMFieldDefs& fields = *Table.FieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    s.Fields.push_back(fields.GetDef(i)->Name.str() + ":" +
                       std::to_string(static_cast<int>(fields.GetDef(i)->AdvancedFieldType)));
  }
  const TVLMSequenceDefs& sequences = Table.SequenceManager()->SequenceDefs;
  for (int32_t i = 0; i < sequences.GetCount(); ++i) {
    const TVLMSequenceDef& q = *sequences.GetDef(i);
    s.Sequences.push_back(q.Name.str() + ":" + std::to_string(q.ObjectId) + ":" +
                          std::to_string(q.Value));
  }
  s.ConstraintCount = Table.ConstraintManager()->ConstraintDefs.GetCount();
  TVLMBaseIndexManager& indexes = *Table.GetIndexManager();
  std::vector<uint8_t> buffer(static_cast<size_t>(Table.GetRecordBufferSize()));
  for (int32_t i = 0; i < indexes.IndexDefs().GetCount(); ++i) {
    const TVLMIndexDef& def = *indexes.IndexDefs().GetDef(i);
    s.Indexes.push_back(def.Name.str() + ":" + std::to_string(def.ObjectId) + ":" +
                        std::to_string(def.RootPageNo));
    std::vector<uint32_t> order;
    TVLMNavigationInfo info;
    info.IndexID = def.ObjectId;
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = buffer.data();
    for (;;) {
      indexes.GetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK || order.size() > 100000) break;
      order.push_back(info.RecordID.PageNo);
    }
    s.IndexOrder.push_back(order);
  }
  TVLMNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  for (;;) {
    Table.RecordManager()->GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) break;
    std::vector<uint8_t> record = buffer;
    std::vector<std::string> blobs;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TVLMFieldDef& field = *fields.GetDef(i);
      if (!IsBLOBFieldType(field.BaseFieldType)) continue;
      if (CheckNullFlag(i, record.data())) {
        blobs.emplace_back();
        continue;
      }
      uint8_t* slot = record.data() + field.MemoryOffset;
      const TVLMBLOBBlock block = BLOBValues().Get(LoadLE32(slot), 1);
      blobs.emplace_back(reinterpret_cast<const char*>(block.Data), block.Size);
      std::memset(slot, 0, kVLMBLOBSlotSize);
    }
    s.Records[info.RecordID.PageNo] = record;
    s.Blobs[info.RecordID.PageNo] = blobs;
  }
  return s;
}

// A table with four live records in slots 0, 2, 4 and 5 of eight (slots 1 and 3 deleted), BLOB
// values of several sizes (one empty, some null), and its sequence advanced.
inline void Fill(StreamTable& T, const Shape& S = {}) {
  T.Create(S);
  const std::string big(3000, 'x');
  T.Insert(7, std::string("fern"), std::string("doc of seven"), std::string("note 7"));
  const TVLMRecordID gone1 = T.Insert(3, std::string("ash"));
  T.Insert(11, std::string("birch"), big, std::string());
  const TVLMRecordID gone2 = T.Insert(5, std::optional<std::string>());
  T.Insert(2, std::string("cedar"), std::string("d"), std::optional<std::string>());
  T.Insert(9, std::string("alder"));
  EXPECT_TRUE(T.Delete(gone1));
  EXPECT_TRUE(T.Delete(gone2));
  TVLMSequenceDefs& sequences = T.Table().SequenceManager()->SequenceDefs;
  for (int32_t i = 0; i < sequences.GetCount(); ++i) sequences.GetDef(i)->Value = 41 + i;
}

}  // namespace stream_test
