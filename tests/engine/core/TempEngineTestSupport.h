// A temporary table on an in-memory, fault-injecting file system with an injected free-memory
// figure, and a plain cursor that writes through it, for the tests of the temporary engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMTempEngine.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FaultFileSystem.h"
#include "tests/support/TestSeed.h"

namespace temp_test {

using test_support::CodeOf;

// Fields: 0 "Id" integer, 1 "Name" string of 12; with a BLOB, 2 "Doc" BLOB.
inline void AddFields(TVLMFieldDefs& Defs, bool WithBlob,
                      TVLMCompressionAlgorithm Algorithm = acaZLIB) {
  auto add = [&](const std::string& name, TVLMAdvancedFieldType type, int32_t size) {
    TVLMFieldDef* field = Defs.AddCreated();
    field->Name = name;
    field->SetFieldDefDataType(type, size);
    return field;
  };
  add("Id", aftInteger, 0);
  add("Name", aftString, 12);
  if (WithBlob) {
    TVLMFieldDef* doc = add("Doc", aftBlob, 0);
    doc->BLOBCompressionAlgorithm = Algorithm;
    doc->BLOBCompressionLevel = Algorithm == acaNone ? 0 : 1;
    doc->BLOBBlockSize = 64;  // small blocks: values of a few hundred bytes make chains
  }
}

// The record buffer size of those fields.
inline int32_t RecordSizeOf(bool WithBlob) {
  TVLMFieldDefs defs;
  AddFields(defs, WithBlob);
  defs.RecalcFieldOffsets();
  const TVLMFieldDef& last = *defs.GetDef(defs.GetCount() - 1);
  return last.MemoryOffset + last.MemoryDataSize;
}

// The free memory that gives a record manager of RecordSize bytes a limit of Limit records.
inline uint64_t FreeMemoryFor(int64_t Limit, int32_t RecordSize) {
  return static_cast<uint64_t>(Limit) * 10u * static_cast<uint64_t>(RecordSize) + 9u;
}

struct TableOptions {
  int64_t MemoryLimit = 1000;  // records kept in memory
  int32_t RecordsPerPage = 3;
  int32_t GrowthStep = 2;
  bool WithBlob = false;
  TVLMCompressionAlgorithm Algorithm = acaZLIB;
  bool WithIndex = false;              // a descending index "ByName" on Name, Id
  uint64_t PageFreeMemory = 1u << 30;  // the page manager's figure (0: every page in the file)
};

// One table of a "TEMP" database on its own file system. The free-memory function answers
// FreeBytes for record managers and PageFreeMemory for page managers (the page manager asks
// first, when the table is made; the record manager when the table is created).
class TempTable {
 public:
  TempTable() : TempTable(TableOptions()) {}
  explicit TempTable(const TableOptions& Options) : Options(Options) {
    FreeBytes = FreeMemoryFor(Options.MemoryLimit, RecordSizeOf(Options.WithBlob));
    Db = std::make_unique<TVLMTemporaryDatabaseData>(TVLMRandomGenerator{}, Files,
                                                     [this] { return NextFreeMemory(); });
    Table = NewTable("T");
    Create(*Table);
    Buffer.assign(static_cast<size_t>(Table->GetRecordBufferSize()), 0);
    Cursor.FCurrentRecordBuffer = Buffer.data();
  }
  ~TempTable() {
    Cursor.FCurrentRecordBuffer = nullptr;
    Db.reset();
  }

  // A new table data object of the database (owned by it), with this fixture's page sizes.
  TVLMTemporaryTableData* NewTable(const std::string& Name) {
    PageTurn = true;
    auto* table = new TVLMTemporaryTableData(
        Db.get(), Files, [this] { return NextFreeMemory(); }, Options.RecordsPerPage,
        Options.GrowthStep);
    table->TableName = Name;
    Db->AddTableData(table);
    return table;
  }
  void Create(TVLMTemporaryTableData& Target, TVLMCursor* With = nullptr) {
    TVLMFieldDefs fields;
    AddFields(fields, Options.WithBlob, Options.Algorithm);
    TVLMIndexDefs indexes;
    if (Options.WithIndex) {
      TVLMIndexDef* def = indexes.AddCreated();
      def->Name = "ByName";
      def->SetColumnCount(2);
      def->GetIndexColumn(0).FieldName = "Name";
      def->GetIndexColumn(0).Descending = true;
      def->GetIndexColumn(1).FieldName = "Id";
    }
    TVLMConstraintDefs constraints;
    Target.CreateTable(With, &fields, &indexes, &constraints);
  }

  // The record buffer for (Id, Name); Name nullopt = null.
  std::vector<uint8_t> Record(int32_t Id, std::optional<std::string> Name = {}) const {
    std::vector<uint8_t> b(static_cast<size_t>(Table->GetRecordBufferSize()), 0);
    const TVLMFieldDefs& defs = *Table->FieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) SetNullFlag(true, i, b.data());
    std::memcpy(b.data() + defs.GetDef(0)->MemoryOffset, &Id, 4);
    SetNullFlag(false, 0, b.data());
    if (Name) {
      std::memcpy(b.data() + defs.GetDef(1)->MemoryOffset, Name->data(),
                  std::min<size_t>(Name->size(), 12));
      SetNullFlag(false, 1, b.data());
    }
    return b;
  }
  int32_t IdOf(const uint8_t* B) const {
    int32_t v = 0;
    std::memcpy(&v, B + Table->FieldDefs()->GetDef(0)->MemoryOffset, 4);
    return v;
  }
  std::string NameOf(const uint8_t* B) const {
    if (CheckNullFlag(1, B)) return "<null>";
    return std::string(
        reinterpret_cast<const char*>(B + Table->FieldDefs()->GetDef(1)->MemoryOffset));
  }

  TVLMRecordID Insert(const std::vector<uint8_t>& Values) {
    std::memcpy(Buffer.data(), Values.data(), Buffer.size());
    Table->InsertRecord(&Cursor);
    return Cursor.FCurrentRecordID;
  }
  TVLMTemporaryRecordManager& Records() const { return *Table->TemporaryRecordManager(); }

  // The Ids in the table's order, read forwards (or backwards) through the record manager.
  std::vector<int32_t> Scan(bool Backwards = false) const {
    std::vector<int32_t> ids;
    std::vector<uint8_t> b(Buffer.size());
    TVLMNavigationInfo info;
    info.RecordBuffer = b.data();
    info.FirstPosition = !Backwards;
    info.LastPosition = Backwards;
    info.GetRecordMode = Backwards ? grmPrior : grmNext;
    for (;;) {
      Records().GetRecordBuffer(info);
      if (info.GetRecordResult != grrOK) break;
      ids.push_back(IdOf(b.data()));
    }
    EXPECT_EQ(info.GetRecordResult, Backwards ? grrBOF : grrEOF);
    return ids;
  }
  // The Ids in the order of index Position.
  std::vector<int32_t> IndexScan(int32_t Position = 0) const {
    std::vector<int32_t> ids;
    std::vector<uint8_t> b(Buffer.size());
    TVLMNavigationInfo info;
    info.IndexID = Table->GetIndexManager()->IndexDefs().GetDef(Position)->ObjectId;
    info.RecordBuffer = b.data();
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    for (;;) {
      Table->GetIndexManager()->GetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK) break;
      ids.push_back(IdOf(b.data()));
    }
    return ids;
  }

  // Writes Content as the BLOB of the cursor's record buffer (field 2).
  void PutBlob(const std::string& Content) {
    std::unique_ptr<TVLMLocalBLOBStream> stream(
        Table->InternalCreateBlobStream(&Cursor, true, 2, bomWrite));
    if (!Content.empty()) stream->WriteBuffer(Content.data(), static_cast<int32_t>(Content.size()));
    stream->SetModified(true);
    Table->WriteBLOBFieldToRecordBuffer(&Cursor, 2, *stream);
  }
  // The BLOB of field 2 of Buffer; nullopt for null.
  std::optional<std::string> GetBlob(const std::vector<uint8_t>& Record) {
    if (CheckNullFlag(2, Record.data())) return std::nullopt;
    std::vector<uint8_t> saved = Buffer;
    std::memcpy(Buffer.data(), Record.data(), Buffer.size());
    std::unique_ptr<TVLMLocalBLOBStream> stream(
        Table->InternalCreateBlobStream(&Cursor, true, 2, bomRead));
    std::string content(static_cast<size_t>(stream->GetSize()), '\0');
    if (!content.empty()) stream->ReadBuffer(content.data(), static_cast<int32_t>(content.size()));
    Buffer = saved;
    return content;
  }
  std::vector<uint8_t> Read(int64_t N) const {
    std::vector<uint8_t> b(Buffer.size());
    Records().ReadRecord(b.data(), N);
    return b;
  }

  TableOptions Options;
  uint64_t FreeBytes;
  bool PageTurn = true;  // the next free-memory call is the page manager's
  test_support::FaultFileSystem Files;
  std::unique_ptr<TVLMTemporaryDatabaseData> Db;
  TVLMTemporaryTableData* Table = nullptr;  // owned by Db
  TVLMCursor Cursor;
  std::vector<uint8_t> Buffer;

 private:
  uint64_t NextFreeMemory() {
    const bool page = PageTurn;
    PageTurn = false;
    return page ? Options.PageFreeMemory : FreeBytes;
  }
};

// Content of a given size that compresses a little.
inline std::string Text(size_t Size, uint32_t Seed) {
  std::string s(Size, ' ');
  uint32_t x = Seed * 2654435761u + 1;
  for (size_t i = 0; i < Size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>('a' + (x >> 16) % 7);
  }
  return s;
}

}  // namespace temp_test
