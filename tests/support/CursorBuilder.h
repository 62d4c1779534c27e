// The tests' one way to make a local cursor (VLMLocalCursor.h): the settings its creator gives
// it (session, table name, engine flags, exclusive and keep-table flags, allocation step) and
// the definitions an open or a creation uses, set by name and built on demand.
//
//   auto cursor = CursorBuilder(session).Engine(TVLMEngineKind::Memory).Table("PLANTS")
//                     .Field("ID", aftInteger).Field("NAME", aftString, 20)
//                     .Index("BYID", {"ID"}, /*Unique=*/true)
//                     .Open();          // opened (a missing MEMORY table is created)
//   cursor->InternalFirst();
//
// Open and Create answer a BuiltCursor, which owns a current record buffer of the cursor's
// record size and closes the cursor before the buffer goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableDefs.h"

namespace test_support {

// A local cursor with a current record buffer of its own.
class BuiltCursor {
 public:
  explicit BuiltCursor(std::unique_ptr<TVLMLocalCursor> Cursor) : FCursor(std::move(Cursor)) {}
  ~BuiltCursor() {
    try {
      FCursor->CloseTable();
    } catch (...) {
      // A test that cares closes the cursor itself and sees the failure.
    }
    FCursor->FCurrentRecordBuffer = nullptr;
    FCursor->FreeRecordBuffer(FBuffer);
  }
  BuiltCursor(const BuiltCursor&) = delete;
  BuiltCursor& operator=(const BuiltCursor&) = delete;

  TVLMLocalCursor* operator->() const { return FCursor.get(); }
  TVLMLocalCursor& operator*() const { return *FCursor; }
  TVLMLocalCursor* get() const { return FCursor.get(); }
  uint8_t* Buffer() const { return FBuffer; }
  // A new zeroed current record buffer of the cursor's record size (the old one freed).
  void GiveBuffer() {
    FCursor->FCurrentRecordBuffer = nullptr;
    FCursor->FreeRecordBuffer(FBuffer);
    FBuffer = FCursor->AllocateRecordBuffer();
    FCursor->FCurrentRecordBuffer = FBuffer;
  }

 private:
  std::unique_ptr<TVLMLocalCursor> FCursor;
  uint8_t* FBuffer = nullptr;
};

class CursorBuilder {
 public:
  // Session must outlive the cursors made.
  explicit CursorBuilder(TVLMBaseSession& Session) : FSession(&Session) {}

  // The engine flags the cursor's creator sets for a table of that engine's database.
  CursorBuilder& Engine(TVLMEngineKind Kind) {
    FKind = Kind;
    return *this;
  }
  CursorBuilder& Table(std::string Name) {
    FTableName = std::move(Name);
    return *this;
  }
  CursorBuilder& Exclusive(bool Value = true) {
    FExclusive = Value;
    return *this;
  }
  CursorBuilder& KeepTable(bool Value = true) {
    FKeepTable = Value;
    return *this;
  }
  CursorBuilder& AllocBy(int32_t Value) {
    FAllocBy = Value;
    return *this;
  }
  // A field of the definitions (in order).
  CursorBuilder& Field(std::string Name, TVLMAdvancedFieldType Type, int32_t Size = 0) {
    FFields.push_back({std::move(Name), Type, Size});
    return *this;
  }
  // An ascending, case-sensitive index of the definitions over Columns.
  CursorBuilder& Index(std::string Name, std::vector<std::string> Columns, bool Unique = false,
                       bool Primary = false) {
    FIndexes.push_back({std::move(Name), std::move(Columns), Unique, Primary});
    return *this;
  }

  // A closed cursor with the settings.
  std::unique_ptr<TVLMLocalCursor> Closed() const {
    auto cursor = std::make_unique<TVLMLocalCursor>();
    TVLMCursorOpenParams params;
    params.Session = FSession;
    params.TableName = FTableName;
    params.InMemory = FKind == TVLMEngineKind::Memory;
    params.Temporary = FKind == TVLMEngineKind::Temporary;
    params.Exclusive = FExclusive;
    params.KeepTable = FKeepTable;
    params.MemoryTableAllocBy = FAllocBy;
    cursor->SetOpenParams(std::move(params));
    return cursor;
  }
  // The definitions as engine lists.
  void BuildDefinitions(TVLMFieldDefs& Fields, TVLMIndexDefs& Indexes) const {
    for (const FieldSpec& spec : FFields) {
      TVLMFieldDef* field = Fields.AddCreated();
      field->Name = spec.Name;
      field->SetFieldDefDataType(spec.Type, spec.Size);
    }
    for (const IndexSpec& spec : FIndexes) {
      TVLMIndexDef* index = Indexes.AddCreated();
      index->Name = spec.Name;
      index->AssignByNames(spec.Columns, std::vector<std::string>(spec.Columns.size(), "ASC"),
                           std::vector<std::string>(spec.Columns.size(), "CASE"));
      index->Unique = spec.Unique || spec.Primary;
      index->Primary = spec.Primary;
    }
  }
  // Opened (OpenTableByFieldDefs with the definitions, nil lists when none were given), with a
  // record buffer of its own. Failure: the open's.
  std::unique_ptr<BuiltCursor> Open() const {
    auto built = std::make_unique<BuiltCursor>(Closed());
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    BuildDefinitions(fields, indexes);
    (*built)->OpenTableByFieldDefs(FFields.empty() ? nullptr : &fields,
                                   FIndexes.empty() ? nullptr : &indexes, nullptr);
    built->GiveBuffer();
    return built;
  }
  // CreateTable with the definitions through a closed cursor, then Open. Failure: the
  // creation's and the open's.
  std::unique_ptr<BuiltCursor> Create() const {
    {
      auto creator = Closed();
      TVLMFieldDefs fields;
      TVLMIndexDefs indexes;
      BuildDefinitions(fields, indexes);
      creator->CreateTable(&fields, &indexes, nullptr);
    }
    return Open();
  }

 private:
  struct FieldSpec {
    std::string Name;
    TVLMAdvancedFieldType Type;
    int32_t Size;
  };
  struct IndexSpec {
    std::string Name;
    std::vector<std::string> Columns;
    bool Unique;
    bool Primary;
  };

  TVLMBaseSession* FSession;
  TVLMEngineKind FKind = TVLMEngineKind::Disk;
  std::string FTableName;
  bool FExclusive = false;
  bool FKeepTable = false;
  int32_t FAllocBy = 0;
  std::vector<FieldSpec> FFields;
  std::vector<IndexSpec> FIndexes;
};

}  // namespace test_support
