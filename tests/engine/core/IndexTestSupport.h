// An in-memory table with a real index manager, and a cursor that writes through it, for the
// tests of the index manager and the B-tree index.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMBTree.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMException.h"
#include "tests/support/TestSeed.h"

namespace index_test {

// A memory table whose index pages live in a page manager of the chosen page size (small pages
// make deep trees out of few records).
class IndexedTable : public TVLMMemoryTableData {
 public:
  IndexedTable(TVLMDatabaseData* Db, int32_t PageSize)
      : TVLMMemoryTableData(Db, 8), Pages(PageSize) {}
  ~IndexedTable() override { FIndexManager.reset(); }
  TVLMPageManager* GetPageManager() override {
    return PagesInUse != nullptr ? PagesInUse : &Pages;
  }
  // Whether a clean index page is read again once the store's state moved past it (a store
  // another process writes); a memory table's pages never are.
  bool IsSynchronizationRequired(uint32_t /*State*/) override { return Synchronized; }
  // Puts Manager (made for this table) in place of the table's index manager.
  void UseIndexManager(std::unique_ptr<TVLMBaseIndexManager> Manager) {
    FIndexManager = std::move(Manager);
  }

  TVLMMemoryPageManager Pages;
  // When set (before the indexes are made), the index pages live there instead (not owned).
  TVLMPageManager* PagesInUse = nullptr;
  bool Synchronized = false;
};

struct Column {
  std::string Field;
  bool Descending = false;
  bool CaseInsensitive = false;
};

inline void AddIndexDef(TVLMIndexDefs& Defs, const std::string& Name,
                        const std::vector<Column>& Columns, bool Unique = false) {
  TVLMIndexDef* def = Defs.AddCreated();
  def->Name = Name;
  def->Unique = Unique;
  def->SetColumnCount(static_cast<int32_t>(Columns.size()));
  for (size_t i = 0; i < Columns.size(); ++i) {
    TVLMIndexColumn& column = def->GetIndexColumn(static_cast<int32_t>(i));
    column.FieldName = Columns[i].Field;
    column.Descending = Columns[i].Descending;
    column.CaseInsensitive = Columns[i].CaseInsensitive;
  }
}

// Fields: 0 "Id" integer, 1 "Name" string of 12, 2 "Grp" integer.
struct TableFixture {
  explicit TableFixture(int32_t PageSize = 4096) {
    Db = std::make_unique<TVLMMemoryDatabaseData>();
    Table = std::make_unique<IndexedTable>(Db.get(), PageSize);
    Table->TableName = "T";
    TVLMFieldDefs fields;
    AddField(fields, "Id", aftInteger);
    AddField(fields, "Name", aftString, 12);
    AddField(fields, "Grp", aftInteger);
    Table->CreateSequenceManager();
    Table->CreateFieldManager(fields);
    TVLMConstraintDefs constraints;
    Table->CreateConstraintManager(constraints);
    Table->CreateRecordManager(Table->GetRecordBufferSize());
    Buffer.assign(static_cast<size_t>(Table->GetRecordBufferSize()), 0);
    Cursor.FCurrentRecordBuffer = Buffer.data();
  }
  ~TableFixture() { Cursor.FCurrentRecordBuffer = nullptr; }

  static void AddField(TVLMFieldDefs& Defs, const std::string& Name, TVLMAdvancedFieldType Type,
                       int32_t Size = 0) {
    TVLMFieldDef* field = Defs.AddCreated();
    field->Name = Name;
    field->SetFieldDefDataType(Type, Size);
  }

  void CreateIndexes(TVLMIndexDefs& Defs) { Table->CreateIndexManager(Defs); }
  TVLMBaseIndexManager& Manager() { return *Table->GetIndexManager(); }
  int32_t IndexID(int32_t Position) { return Manager().IndexDefs().GetDef(Position)->ObjectId; }
  TVLMBTreeIndex& BTree(int32_t Position) {
    return dynamic_cast<TVLMBTreeIndex&>(*Manager().OpenIndex(IndexID(Position)));
  }

  // A record buffer with the given values (nullopt = null).
  std::vector<uint8_t> Record(std::optional<int32_t> Id, std::optional<std::string> Name = {},
                              std::optional<int32_t> Grp = {}) {
    std::vector<uint8_t> buffer(static_cast<size_t>(Table->GetRecordBufferSize()), 0);
    PutInt(buffer, 0, Id);
    PutText(buffer, 1, Name);
    PutInt(buffer, 2, Grp);
    return buffer;
  }
  void PutInt(std::vector<uint8_t>& B, int32_t FieldNo, std::optional<int32_t> Value) {
    SetNullFlag(!Value.has_value(), FieldNo, B.data());
    if (Value)
      std::memcpy(B.data() + Table->FieldDefs()->GetDef(FieldNo)->MemoryOffset, &*Value, 4);
  }
  void PutText(std::vector<uint8_t>& B, int32_t FieldNo, const std::optional<std::string>& Value) {
    SetNullFlag(!Value.has_value(), FieldNo, B.data());
    const TVLMFieldDef* field = Table->FieldDefs()->GetDef(FieldNo);
    std::memset(B.data() + field->MemoryOffset, 0, static_cast<size_t>(field->MemoryDataSize));
    if (Value) {
      std::memcpy(B.data() + field->MemoryOffset, Value->data(),
                  std::min<size_t>(Value->size(), static_cast<size_t>(field->MemoryDataSize) - 1));
    }
  }
  int32_t IdOf(const uint8_t* B) {
    int32_t v = 0;
    std::memcpy(&v, B + Table->FieldDefs()->GetDef(0)->MemoryOffset, 4);
    return v;
  }

  TVLMRecordID Insert(const std::vector<uint8_t>& Values) {
    Buffer = Values;
    Cursor.FCurrentRecordBuffer = Buffer.data();
    Table->InsertRecord(&Cursor);
    return Cursor.FCurrentRecordID;
  }
  bool Update(const TVLMRecordID& Id, const std::vector<uint8_t>& Values) {
    Buffer = Values;
    Cursor.FCurrentRecordBuffer = Buffer.data();
    Cursor.FCurrentRecordID = Id;
    return Table->UpdateRecord(&Cursor);
  }
  bool Delete(const TVLMRecordID& Id) {
    Cursor.FCurrentRecordID = Id;
    Cursor.FCurrentRecordBuffer = Buffer.data();
    return Table->DeleteRecord(&Cursor);
  }

  // The record IDs in the order of the index at Position, walked through the manager forward
  // (or backward, reversed back into index order).
  std::vector<TVLMRecordID> Walk(int32_t Position, bool Backward = false) {
    std::vector<TVLMRecordID> ids;
    std::vector<uint8_t> buffer(static_cast<size_t>(Table->GetRecordBufferSize()), 0);
    TVLMNavigationInfo info;
    info.IndexID = IndexID(Position);
    info.GetRecordMode = Backward ? grmPrior : grmNext;
    info.FirstPosition = !Backward;
    info.LastPosition = Backward;
    info.RecordBuffer = buffer.data();
    for (;;) {
      Manager().GetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK) break;
      ids.push_back(info.RecordID);
      if (ids.size() > 100000) break;
    }
    if (Backward) std::reverse(ids.begin(), ids.end());
    return ids;
  }

  std::unique_ptr<TVLMMemoryDatabaseData> Db;
  std::unique_ptr<IndexedTable> Table;
  TVLMCursor Cursor;
  std::vector<uint8_t> Buffer;
};

template <class F>
int32_t CodeOf(F&& Body) {
  try {
    Body();
  } catch (const EVLMException& e) {
    return e.NativeError;
  }
  return 0;
}

}  // namespace index_test
