// A memory table for the tests of the base definition changes: its definition slots run the
// base bodies (whatever the memory engine overrides), its index pages live in a page cache over
// a store that can be made to fail, and the steps that reach other tables (partner constraints,
// reference renames) are recorded instead.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PageTestSupport.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMException.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

namespace definition_test {

using test_support::CodeOf;

// A page store in a map whose next page adds or reads can be made to fail.
class FaultPageStore : public page_test::TTestPageStore {
 public:
  explicit FaultPageStore(uint16_t PageSize) : TTestPageStore(PageSize, 0) {}

  void InternalAddPage(TVLMPage& Page) override {
    if (FailAddIn > 0 && --FailAddIn == 0) throw EVLMException(99010, "add failed (planned)");
    TTestPageStore::InternalAddPage(Page);
  }
  void InternalReadPage(TVLMPage& Page) override {
    if (FailReadIn > 0 && --FailReadIn == 0) throw EVLMException(99011, "read failed (planned)");
    TTestPageStore::InternalReadPage(Page);
  }

  // > 0: the FailAddIn-th add / FailReadIn-th read from now raises.
  int32_t FailAddIn = 0;
  int32_t FailReadIn = 0;
};

// One call of the partner-constraint step.
struct PartnerCall {
  TVLMBaseSession* Session;
  std::string OtherTable;
  std::string Partner;
};

class DefinitionTable : public TVLMMemoryTableData {
 public:
  DefinitionTable(TVLMDatabaseData* Db, uint16_t PageSize) : TVLMMemoryTableData(Db, 8) {
    auto store = std::make_unique<FaultPageStore>(PageSize);
    Store = store.get();
    Pages = std::make_unique<TVLMPageManager>(std::move(store));
  }
  ~DefinitionTable() override {
    FIndexManager.reset();
    FRecordManager.reset();
  }
  TVLMPageManager* GetPageManager() override { return Pages.get(); }

  // The base bodies.
  void DeleteTable(TVLMBaseSession* Session, bool Flag1, bool Flag2) override {
    TVLMTableData::DeleteTable(Session, Flag1, Flag2);
  }
  void EmptyTable(TVLMCursor* Cursor) override { TVLMTableData::EmptyTable(Cursor); }
  void RenameTable(TVLMCursor* Cursor, const std::string& NewName) override {
    TVLMTableData::RenameTable(Cursor, NewName);
  }
  void DeleteConstraint(TVLMCursor* Cursor, const std::string& Name, bool Flag1,
                        bool Flag2) override {
    TVLMTableData::DeleteConstraint(Cursor, Name, Flag1, Flag2);
  }
  void LoadTableFromStream(TVLMCursor* Cursor, TStream& Stream) override {
    TVLMTableData::LoadTableFromStream(Cursor, Stream);
  }
  void SaveTableToStream(TVLMCursor* Cursor, TStream& Stream, TVLMCompressionAlgorithm Algorithm,
                         uint8_t Level, int32_t Mode) override {
    TVLMTableData::SaveTableToStream(Cursor, Stream, Algorithm, Level, Mode);
  }
  void AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) override {
    TVLMTableData::AddIndex(IndexDef, Cursor);
  }
  void DeleteIndex(int32_t IndexObjectId, TVLMCursor* Cursor) override {
    TVLMTableData::DeleteIndex(IndexObjectId, Cursor);
  }
  void CreateIndexManager(TVLMIndexDefs& IndexDefs) override {
    TVLMTableData::CreateIndexManager(IndexDefs);
  }
  void OpenTable(TVLMCursor* Cursor) override { TVLMTableData::OpenTable(Cursor); }
  void CloseTable(TVLMCursor* Cursor) override { TVLMTableData::CloseTable(Cursor); }
  // nil while HideIndexDefs is set: a definition that cannot be linked to its index.
  const TVLMIndexDefs* GetIndexDefs() const override {
    return HideIndexDefs ? nullptr : TVLMTableData::GetIndexDefs();
  }

  // Recorded: the other table's answer is simulated by Others (by upper-case name), whose
  // DeleteConstraint gets the partner's name with the partner step skipped.
  void DeletePartnerConstraint(TVLMBaseSession* Session,
                               const TVLMConstraintDefForeignKeyAction& Def) override {
    if (RealPartnerStep) return TVLMTableData::DeletePartnerConstraint(Session, Def);
    Partners.push_back({Session, Def.Pair1.Name.str(), Def.Pair2.Name.str()});
    if (FailPartnerCall == static_cast<int32_t>(Partners.size())) {
      throw EVLMException(99020, "partner table failed (planned)");
    }
    for (auto& [name, other] : Others) {
      if (IsSameName(name, Def.Pair1.Name.str())) {
        other->DeleteConstraint(nullptr, Def.Pair2.Name.str(), true, true);
      }
    }
  }
  void RenameReferenceTableName(TVLMCursor* Cursor, const std::string& OldName,
                                const std::string& NewName) override {
    Renames.push_back(OldName + ">" + NewName);
    TVLMTableData::RenameReferenceTableName(Cursor, OldName, NewName);
  }

  FaultPageStore* Store;
  std::unique_ptr<TVLMPageManager> Pages;
  std::vector<PartnerCall> Partners;
  int32_t FailPartnerCall = 0;  // > 0: that call (1-based) raises
  std::map<std::string, TVLMTableData*> Others;
  std::vector<std::string> Renames;
  bool HideIndexDefs = false;
  bool RealPartnerStep = false;  // the base's step through a local cursor instead
};

struct IndexSpec {
  std::string Name;
  std::vector<std::string> Fields;
  bool Unique = false;
  bool Primary = false;
  bool Temporary = false;
};

inline void AddIndexDef(TVLMIndexDefs& Defs, const IndexSpec& Spec) {
  TVLMIndexDef* def = Defs.AddCreated();
  def->Name = Spec.Name;
  def->Unique = Spec.Unique || Spec.Primary;
  def->Primary = Spec.Primary;
  def->Temporary = Spec.Temporary;
  def->SetColumnCount(static_cast<int32_t>(Spec.Fields.size()));
  for (size_t i = 0; i < Spec.Fields.size(); ++i) {
    def->GetIndexColumn(static_cast<int32_t>(i)).FieldName = Spec.Fields[i];
  }
}

// Def becomes the definition Spec describes.
inline void FillIndexDef(TVLMIndexDef& Def, const IndexSpec& Spec) {
  TVLMIndexDefs defs;
  AddIndexDef(defs, Spec);
  Def.Assign(*defs.GetDef(0));
}

using IndexSpecs = std::vector<IndexSpec>;

// Table "Plants" (or Name): fields 0 "Id" integer, 1 "Name" string of 12, 2 "Grp" integer,
// 3 "Note" string of 20; the indexes and constraints a test gives (constraints may name the
// indexes); records written through the memory engine's InsertRecord with a plain cursor. The
// table is in the fixture's own database data, or, given a Database, listed there (it leaves
// the list when the fixture goes).
struct TableFixture {
  explicit TableFixture(const IndexSpecs& Indexes = {},
                        const std::function<void(TVLMConstraintDefs&)>& Constraints = {},
                        uint16_t PageSize = 512, TVLMDatabaseData* Database = nullptr,
                        const std::string& Name = "Plants") {
    if (Database == nullptr) {
      Db = std::make_unique<TVLMMemoryDatabaseData>();
      Database = Db.get();
    }
    Table = std::make_unique<DefinitionTable>(Database, PageSize);
    Table->TableName = Name;
    if (Db == nullptr) Database->AddTableData(Table.get());
    TVLMFieldDefs fields;
    AddField(fields, "Id", aftInteger);
    AddField(fields, "Name", aftString, 12);
    AddField(fields, "Grp", aftInteger);
    AddField(fields, "Note", aftString, 20);
    Table->CreateSequenceManager();
    Table->CreateFieldManager(fields);
    TVLMIndexDefs indexes;
    for (const IndexSpec& spec : Indexes) AddIndexDef(indexes, spec);
    Table->CreateIndexManager(indexes);
    TVLMConstraintDefs constraints;
    if (Constraints) Constraints(constraints);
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

  TVLMBaseIndexManager& Indexes() { return *Table->GetIndexManager(); }
  TVLMConstraintDefs& Constraints() { return Table->ConstraintManager()->ConstraintDefs; }
  int32_t IndexID(const std::string& Name) {
    const TVLMMetaObjectDef* def = Indexes().IndexDefs().GetDefByName(Name);
    return def != nullptr ? def->ObjectId : -1;
  }
  // Names of the index / constraint definitions, in order.
  std::vector<std::string> IndexNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Indexes().IndexDefs().GetCount(); ++i)
      names.push_back(Indexes().IndexDefs().GetDef(i)->Name.str());
    return names;
  }
  std::vector<std::string> ConstraintNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Constraints().GetCount(); ++i)
      names.push_back(Constraints().GetDef(i)->Name.str());
    return names;
  }

  void Insert(int32_t Id, const std::string& Name, int32_t Grp) {
    std::vector<uint8_t> record(Buffer.size(), 0);
    const TVLMFieldDefs& fields = *Table->FieldDefs();
    std::memcpy(record.data() + fields.GetDef(0)->MemoryOffset, &Id, 4);
    std::memcpy(record.data() + fields.GetDef(1)->MemoryOffset, Name.data(),
                std::min<size_t>(Name.size(), 12));
    std::memcpy(record.data() + fields.GetDef(2)->MemoryOffset, &Grp, 4);
    Buffer = record;
    Cursor.FCurrentRecordBuffer = Buffer.data();
    Table->InsertRecord(&Cursor);
  }

  // The Id values in the order of the index, read through the index manager.
  std::vector<int32_t> IdsInOrder(const std::string& IndexName) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(Buffer.size(), 0);
    TVLMNavigationInfo info;
    info.IndexID = IndexID(IndexName);
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = buffer.data();
    for (;;) {
      Indexes().GetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK) break;
      info.FirstPosition = false;
      int32_t id = 0;
      std::memcpy(&id, buffer.data() + Table->FieldDefs()->GetDef(0)->MemoryOffset, 4);
      ids.push_back(id);
      if (ids.size() > 100000) break;
    }
    return ids;
  }

  std::unique_ptr<TVLMMemoryDatabaseData> Db;
  std::unique_ptr<DefinitionTable> Table;
  TVLMCursor Cursor;
  std::vector<uint8_t> Buffer;
};

// A ctFK (IsAction false) or ctFKAction definition named Name whose other table is OtherTable
// and whose partner is Partner, over the columns Columns of the detail table.
inline TVLMConstraintDefForeignKeyAction* AddForeignKeyHalf(
    TVLMConstraintDefs& Defs, bool IsAction, const std::string& Name, const std::string& OtherTable,
    const std::string& Partner, const std::vector<std::string>& Columns) {
  TVLMConstraintDefForeignKeyAction* def =
      IsAction ? Defs.AddFKAction() : static_cast<TVLMConstraintDefForeignKeyAction*>(Defs.AddFK());
  def->Name = Name;
  def->Pair1.Name = OtherTable;
  def->Pair2.Name = Partner;
  for (const std::string& column : Columns) {
    TVLMConstraintColumn entry;
    entry.FieldName = column;
    def->Columns.push_back(entry);
  }
  return def;
}

// A ctPK (Primary) or ctUnique definition named after its index, over Fields.
inline TVLMConstraintDefUnique* AddKeyConstraint(TVLMConstraintDefs& Defs, bool Primary,
                                                 const std::string& IndexName,
                                                 const std::vector<std::string>& Fields) {
  TVLMConstraintDefUnique* def =
      Primary ? static_cast<TVLMConstraintDefUnique*>(Defs.AddPK()) : Defs.AddUnique();
  def->Name = IndexName;
  def->IndexPair.Name = IndexName;
  for (const std::string& field : Fields) {
    TVLMConstraintColumn column;
    column.FieldName = field;
    def->Columns.push_back(column);
  }
  return def;
}

}  // namespace definition_test
