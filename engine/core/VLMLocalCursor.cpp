// The local cursor: construction, opening and closing, the record layout and the table-level
// definition operations. Records: VLMLocalCursorRecords.cpp; views, BLOB fields and locks:
// VLMLocalCursorViews.cpp.
#include "engine/core/VLMLocalCursor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMBulkCopy.h"
#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTableExport.h"
#include "engine/core/VLMTransaction.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"
#include "platform/Format.h"

namespace {

constexpr int32_t kCodeNoDatabaseData = 10523;
constexpr int32_t kCodeDeleteNotFound = 10027;
constexpr int32_t kCodeOpenNotFound = 10028;
constexpr int32_t kCodeEmptyNotFound = 10073;
constexpr int32_t kCodeRenameNotFound = 10151;
constexpr int32_t kCodeStreamNotFound = 10154;
constexpr int32_t kCodeLoadNameTaken = 11170;
constexpr int32_t kCodeDeleteInTransaction = 10838;
constexpr int32_t kCodeRenameInTransaction = 10839;
constexpr int32_t kCodeRenameFieldInTransaction = 11165;
constexpr int32_t kCodeRenameFieldNotFound = 11166;
constexpr int32_t kCodeRepairNotExclusive = 11165;
constexpr int32_t kCodeRepairForward = 11167;
constexpr int32_t kCodeRepairBackward = 11168;
constexpr int32_t kCodeRepairCannotInsert = 11169;
constexpr int32_t kCodeForeignKeyNotFound = 11582;
constexpr int32_t kCodeForeignKeyNotExclusive = 11583;
constexpr int32_t kCodeConstraintNotFound = 11484;
constexpr int32_t kCodeConstraintNotExclusive = 11486;
constexpr int32_t kCodeIndexNotFound = 20021;
constexpr int32_t kCodeIndexExists = 20022;
constexpr int32_t kCodeFindOrCreateIndex = 11394;

// Copies of a table data's definitions. The index manager writes an index's root page number
// into the stored definition when a record gives an empty index its first page, on behalf of
// any session and under the table's lock; every copy a cursor takes is taken under that lock
// too, so that no cursor reads a definition while another session's insert writes it.
void CopyIndexDefs(TVLMTableData& Table, TVLMIndexDefs& Target) {
  TVLMTableDataLock lock(Table);
  if (const TVLMIndexDefs* defs = Table.GetIndexDefs())
    Target.Assign(*defs);
  else
    Target.Clear();
}

void CopyConstraintDefs(TVLMTableData& Table, TVLMConstraintDefs& Target) {
  TVLMTableDataLock lock(Table);
  if (const TVLMBaseConstraintManager* manager = Table.ConstraintManager())
    Target.Assign(manager->ConstraintDefs);
}

// Holds a database data object's lock for a scope.
class TDatabaseDataGuard {
 public:
  explicit TDatabaseDataGuard(TVLMDatabaseData& Data) : FData(Data) { FData.Lock(); }
  ~TDatabaseDataGuard() { FData.Unlock(); }
  TDatabaseDataGuard(const TDatabaseDataGuard&) = delete;
  TDatabaseDataGuard& operator=(const TDatabaseDataGuard&) = delete;

 private:
  TVLMDatabaseData& FData;
};

bool IsListed(TVLMDatabaseData& Data, const TVLMTableData* TableData) {
  const std::vector<TVLMTableData*> list = Data.TableDataSnapshot();
  return std::find(list.begin(), list.end(), TableData) != list.end();
}

}  // namespace

TVLMLocalCursor::TVLMLocalCursor(TVLMMemoryManager& memory) : TVLMCursor(memory) {}

TVLMLocalCursor::~TVLMLocalCursor() {
  try {
    CloseTable();
  } catch (...) {
    // A destructor never throws; CloseTable has released what it could.
  }
  try {
    FreeSavedPosition();
  } catch (...) {
    // The memory manager reports a damaged block through its counters.
  }
}

// ---- Binding ------------------------------------------------------------------------------

TVLMTableData& TVLMLocalCursor::BoundTableData() const {
  if (FTableData == nullptr) throw EVLMException(kCodeNoDatabaseData, ErrorLNilPointer);
  return *FTableData;
}

TVLMTableData& TVLMLocalCursor::ViewTableData() {
  TVLMTableData& table = BoundTableData();
  if (FBitmapIndexID != FCurrentIndexID) {
    DisableRecordBitmap();
    FBitmapIndexID = FCurrentIndexID;
  }
  return table;
}

TVLMDatabaseData& TVLMLocalCursor::SessionDatabaseData() {
  auto* session = dynamic_cast<TVLMLocalSession*>(FSession);
  TVLMDatabaseData* data = session == nullptr ? nullptr : session->GetDatabaseData();
  if (data == nullptr) throw EVLMException(kCodeNoDatabaseData, ErrorLNilPointer);
  FDatabaseData = data;
  return *data;
}

bool TVLMLocalCursor::InTransaction() const {
  return FSession != nullptr && FSession->GetInTransaction();
}

TVLMTableData* TVLMLocalCursor::AcquireTableData(TVLMDatabaseData& Data, bool CreateDisk,
                                                 bool& Private) {
  Private = false;
  TVLMTableData* table = Data.FindTableData(FTableName);
  if (table != nullptr || Data.ListsEveryTable() || !CreateDisk) return table;
  TVLMTableDataRequest request;
  request.TableName = FTableName;
  request.MemoryTableAllocBy = MemoryTableAllocBy;
  request.Cursor = this;
  table = Data.CreateTableData(request);
  Private = table != nullptr;
  return table;
}

void TVLMLocalCursor::ReleaseTableData(TVLMDatabaseData& Data, bool Private) noexcept {
  TVLMTableData* table = FTableData;
  FTableData = nullptr;
  if (!Private || table == nullptr) return;
  try {
    if (IsListed(Data, table)) delete table;
  } catch (...) {
    // The snapshot failed to allocate: the object stays with its database data.
  }
}

void TVLMLocalCursor::OpenTable(TVLMTableData* TableData) {
  FreeSavedPosition();
  if (TableData == nullptr) throw EVLMException(kCodeNoDatabaseData, ErrorLNilPointer);
  FTableData = TableData;
  FDatabaseData = TableData->DatabaseData();
  try {
    BindDefinitions();
  } catch (...) {
    UnbindDefinitions();
    FTableData = nullptr;
    throw;
  }
  FOpenedDirectly = true;
  FActive = true;
}

void TVLMLocalCursor::BindDefinitions() {
  FIndexDefs = std::make_unique<TVLMIndexDefs>();
  CopyIndexDefs(*FTableData, *FIndexDefs);
  FBLOBStreams = std::make_unique<TVLMLocalBLOBStreamList>();
  // Copies the constraints too (FConstraintDefs), with the field definitions.
  InternalInitFieldDefs();
  FRecordBitmap = std::make_unique<TVLMRecordBitmap>(FTableData);
  SearchState.RecordBitmap = FRecordBitmap.get();
}

void TVLMLocalCursor::UnbindDefinitions() noexcept {
  SearchState.RecordBitmap = nullptr;
  FRecordBitmap.reset();
  FFirstFilter.reset();
  FSecondFilter.reset();
  FSQLFilter.reset();
  FFieldDefs.reset();
  FVisibleFieldDefs.reset();
  DefinitionsChanged();
  FProjection = false;
  FIndexDefs.reset();
  FBLOBStreams.reset();
  FConstraintDefs.reset();
}

// ---- Opening and closing ------------------------------------------------------------------

void TVLMLocalCursor::OpenTableByFieldDefs(TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                                           TVLMConstraintDefs* ConstraintDefs) {
  if (FActive) return;
  FreeSavedPosition();
  TVLMDatabaseData& data = SessionDatabaseData();
  TDatabaseDataGuard guard(data);
  bool createdHere = false;
  if (data.ListsEveryTable()) {
    FTableData = data.FindTableData(FTableName);
  } else {
    TVLMTableDataRequest request{FTableName, MemoryTableAllocBy, this};
    FTableData = data.FindOrCreateTableData(request);
  }
  if (FTableData == nullptr) {
    if (!data.CreatesTablesOnOpen())
      throw EVLMException(kCodeOpenNotFound, ErrorLTableDataNotFound, FTableName);
    TVLMTableDataRequest request{FTableName, MemoryTableAllocBy, this};
    FTableData = data.CreateTableData(request);
    if (FTableData == nullptr) throw EVLMException(kCodeNoDatabaseData, ErrorLNilPointer);
    createdHere = true;
    if (IndexDefs != nullptr)
      for (int32_t i = 0; i < IndexDefs->GetCount(); ++i) IndexDefs->GetDef(i)->ObjectId = -1;
    try {
      FTableData->CreateTable(this, FieldDefs, IndexDefs, ConstraintDefs);
    } catch (...) {
      // A table that could not be made is not left listed half made.
      ReleaseTableData(data, true);
      throw;
    }
  }
  TVLMTableData* table = FTableData;
  try {
    table->OpenTable(this);
  } catch (...) {
    ReleaseTableData(data, createdHere);
    throw;
  }
  try {
    BindDefinitions();
    if (auto* session = dynamic_cast<TVLMLocalSession*>(FSession)) {
      session->AddCursor(this);
      FRegistered = true;
    }
  } catch (...) {
    UnbindDefinitions();
    try {
      table->CloseTable(this);
    } catch (...) {
      // Leaving the cursor list does not fail in practice; the first error is the one reported.
    }
    ReleaseTableData(data, createdHere);
    throw;
  }
  FOpenedDirectly = false;
  FActive = true;
}

void TVLMLocalCursor::CloseTable() {
  FreeSavedPosition();
  // Every step runs; the first failure passes on afterwards.
  std::exception_ptr failure;
  // Streams first: an owner's close of its field still needs the table data.
  try {
    if (FBLOBStreams) ClearBLOBStreams(false);
  } catch (...) {
    failure = std::current_exception();
  }
  TVLMTableData* table = FTableData;
  FTableData = nullptr;
  if (table != nullptr && FActive && !FOpenedDirectly) {
    // The session's transaction on the table outlives this cursor: its end must still reach
    // the table, which the transaction no longer finds through the session's cursors.
    try {
      if (auto* session = dynamic_cast<TVLMLocalSession*>(FSession);
          FRegistered && session != nullptr && session->GetTransaction() != nullptr)
        session->GetTransaction()->TableClosed(table);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    try {
      // Asked before the close: a table may free itself with its last cursor.
      const bool dropWithLastCursor =
          FDeleteTableOnClose && table->DatabaseData()->CreatesTablesOnOpen();
      table->CloseTable(this);
      if (dropWithLastCursor && table->OpenCount() == 0) {
        table->DeleteTable(FSession, true, false);
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (FRegistered) {
    FRegistered = false;
    if (auto* session = dynamic_cast<TVLMLocalSession*>(FSession)) session->RemoveCursor(this);
  }
  UnbindDefinitions();
  FActive = false;
  FOpenedDirectly = false;
  if (failure) std::rethrow_exception(failure);
}

void TVLMLocalCursor::InternalInitFieldDefs() {
  TVLMTableData& table = BoundTableData();
  const TVLMFieldDefs* source = table.FieldDefs();
  if (source == nullptr || source->GetCount() == 0) throw EVLMException(10131, ErrorLNoFields);
  auto fields = std::make_unique<TVLMFieldDefs>();
  {
    TVLMTableDataLock lock(table);
    fields->Assign(*source);
  }
  fields->RecalcFieldOffsets();
  for (int32_t i = 0; i < fields->GetCount(); ++i) fields->GetDef(i)->TableFieldNo = i;
  const TVLMFieldDef& last = *fields->GetDef(fields->GetCount() - 1);
  const int32_t bookmark = CheckedAdd<int32_t>(last.MemoryOffset, last.MemoryDataSize);
  const int32_t size = CheckedAdd<int32_t>(bookmark, kVLMBookmarkSize);
  auto constraints = std::make_unique<TVLMConstraintDefs>();
  CopyConstraintDefs(table, *constraints);
  // Nothing raises from here on.
  FFieldDefs = std::move(fields);
  // Without a projection that keeps its own list the cursor shows the table's fields as they
  // stand: no list of its own (a copy would be the same definitions again, field for field).
  if (!FProjection || !FVisibleFieldDefs) {
    FVisibleFieldDefs.reset();
    FProjection = false;
  }
  DefinitionsChanged();
  FConstraintDefs = std::move(constraints);
  FFieldDataOffset = FFieldDefs->GetDef(0)->MemoryOffset;
  FBookmarkOffset = bookmark;
  FRecordBufferSize = size;
  FKeyBufferSize = size;
}

void TVLMLocalCursor::UpdateTableDefinitions() {
  if (!FActive || FTableData == nullptr) return;
  RefreshIndexAndConstraintDefs();
  InternalInitFieldDefs();
}

void TVLMLocalCursor::RefreshIndexAndConstraintDefs() {
  TVLMTableData& table = BoundTableData();
  auto indexes = std::make_unique<TVLMIndexDefs>();
  CopyIndexDefs(table, *indexes);
  auto constraints = std::make_unique<TVLMConstraintDefs>();
  CopyConstraintDefs(table, *constraints);
  FIndexDefs = std::move(indexes);
  FConstraintDefs = std::move(constraints);
  // The current index may have gone or changed its object ID.
  SetIndexName(FIndexName);
}

void TVLMLocalCursor::InternalInitRecord(uint8_t* Buffer, bool Flag) {
  const int32_t count = FFieldDefs ? FFieldDefs->GetCount() : 0;
  std::memset(Buffer, 0xFF, static_cast<size_t>(TVLMFieldDefs::GetNullFlagsSize(count)));
  if (!Flag) return;
  TVLMTableData& table = BoundTableData();
  if (!table.HoldsQueryResults()) table.ApplyDefaultValuesToRecordBuffer(FSession, Buffer, Flag);
}

// ---- Definition operations ----------------------------------------------------------------

void TVLMLocalCursor::CreateTable(TVLMFieldDefs* FieldDefs, TVLMIndexDefs* IndexDefs,
                                  TVLMConstraintDefs* ConstraintDefs) {
  CloseTable();
  TVLMDatabaseData& data = SessionDatabaseData();
  TDatabaseDataGuard guard(data);
  // One look at the list serves the replacement, the question whether the table data existed
  // and the table data itself: the lock held keeps the list as it is meanwhile.
  TVLMTableData* listed = data.FindTableData(FTableName);
  if (listed != nullptr && data.ListsEveryTable()) {
    DeleteTable(false);
    listed = data.FindTableData(FTableName);
  }
  const bool existed = listed != nullptr;
  TVLMTableDataRequest request{FTableName, MemoryTableAllocBy, this};
  FTableData = existed ? listed : data.CreateTableData(request);
  if (FTableData == nullptr) throw EVLMException(kCodeNoDatabaseData, ErrorLNilPointer);
  if (IndexDefs != nullptr)
    for (int32_t i = 0; i < IndexDefs->GetCount(); ++i) IndexDefs->GetDef(i)->ObjectId = -1;
  // A table data made on demand for the operation goes again afterwards.
  const bool madeOnDemand = !data.ListsEveryTable() && !existed;
  try {
    FTableData->CreateTable(this, FieldDefs, IndexDefs, ConstraintDefs);
  } catch (...) {
    // A table that could not be made is not left listed half made.
    ReleaseTableData(data, !existed);
    throw;
  }
  ReleaseTableData(data, madeOnDemand);
}

void TVLMLocalCursor::DeleteTable(bool Flag) {
  CloseTable();
  TVLMDatabaseData& data = SessionDatabaseData();
  TDatabaseDataGuard guard(data);
  if (data.SupportsTransactions() && InTransaction())
    throw EVLMException(kCodeDeleteInTransaction,
                        ErrorLCannotPerformThisOperationInsideATransaction);
  bool isPrivate = false;
  FTableData = AcquireTableData(data, true, isPrivate);
  if (FTableData == nullptr)
    throw EVLMException(kCodeDeleteNotFound, ErrorLTableDataNotFound, FTableName);
  try {
    FTableData->DeleteTable(FSession, Flag, false);
  } catch (...) {
    ReleaseTableData(data, isPrivate);
    throw;
  }
  // An in-memory or temporary table data frees itself; a private one is freed when it is still
  // listed.
  ReleaseTableData(data, isPrivate);
}

void TVLMLocalCursor::EmptyTable() {
  CloseTable();
  TVLMDatabaseData& data = SessionDatabaseData();
  TDatabaseDataGuard guard(data);
  bool isPrivate = false;
  FTableData = AcquireTableData(data, true, isPrivate);
  if (FTableData == nullptr)
    throw EVLMException(kCodeEmptyNotFound, ErrorLTableDataNotFound, FTableName);
  try {
    FTableData->EmptyTable(this);
  } catch (...) {
    ReleaseTableData(data, isPrivate);
    throw;
  }
  ReleaseTableData(data, isPrivate);
}

void TVLMLocalCursor::RenameTable(const std::string& NewName) {
  CloseTable();
  TVLMDatabaseData& data = SessionDatabaseData();
  TDatabaseDataGuard guard(data);
  if (data.SupportsTransactions() && InTransaction())
    throw EVLMException(kCodeRenameInTransaction,
                        ErrorLCannotPerformThisOperationInsideATransaction);
  bool isPrivate = false;
  FTableData = AcquireTableData(data, true, isPrivate);
  if (FTableData == nullptr)
    throw EVLMException(kCodeRenameNotFound, ErrorLTableDataNotFound, FTableName);
  try {
    FTableData->RenameTable(this, NewName);
  } catch (...) {
    ReleaseTableData(data, isPrivate);
    throw;
  }
  ReleaseTableData(data, isPrivate);
  FTableName = NewName;
}

void TVLMLocalCursor::RenameField(const std::string& OldName, const std::string& NewName) {
  CloseTable();
  TVLMDatabaseData& data = SessionDatabaseData();
  TDatabaseDataGuard guard(data);
  if (data.SupportsTransactions() && InTransaction())
    throw EVLMException(kCodeRenameFieldInTransaction,
                        ErrorLCannotPerformThisOperationInsideATransaction);
  bool isPrivate = false;
  FTableData = AcquireTableData(data, true, isPrivate);
  if (FTableData == nullptr)
    throw EVLMException(kCodeRenameFieldNotFound, ErrorLTableDataNotFound, FTableName);
  TVLMTableData* table = FTableData;
  try {
    table->OpenTable(this);
    try {
      table->RenameField(this, OldName, NewName);
    } catch (...) {
      table->CloseTable(this);
      throw;
    }
    table->CloseTable(this);
  } catch (...) {
    ReleaseTableData(data, isPrivate);
    throw;
  }
  ReleaseTableData(data, isPrivate);
}

void TVLMLocalCursor::AddForeignKey(TVLMConstraintDefForeignKey& ForeignKeyDef) {
  if (FTableData == nullptr)
    throw EVLMException(kCodeForeignKeyNotFound, ErrorLTableDataNotFound, FTableName);
  if (!FExclusive)
    throw EVLMException(kCodeForeignKeyNotExclusive, ErrorLTableIsNotOpenedExclusively, FTableName);
  FTableData->AddForeignKey(this, ForeignKeyDef);
}

void TVLMLocalCursor::DeleteConstraint(const std::string& Name, bool Flag1, bool Flag2) {
  if (FTableData == nullptr)
    throw EVLMException(kCodeConstraintNotFound, ErrorLTableDataNotFound, FTableName);
  if (!FExclusive)
    throw EVLMException(kCodeConstraintNotExclusive, ErrorLTableIsNotOpenedExclusively, FTableName);
  FTableData->DeleteConstraint(this, Name, Flag1, Flag2);
}

void TVLMLocalCursor::LoadTableFromStream(TStream& Stream) {
  struct TLoadingFlag {
    bool& Flag;
    explicit TLoadingFlag(bool& f) : Flag(f) { Flag = true; }
    ~TLoadingFlag() { Flag = false; }
  } loading(FLoading);
  TVLMDatabaseData& data = SessionDatabaseData();
  TDatabaseDataGuard guard(data);
  // An existing table is loaded into in place: the engines load all or nothing, so a damaged
  // stream leaves its previous contents (dropping it first would lose them).
  TVLMTableData* existing = data.FindTableData(FTableName);
  if (existing != nullptr) {
    FTableData = existing;
  } else {
    TVLMTableDataRequest request{FTableName, MemoryTableAllocBy, this};
    FTableData = data.FindOrCreateTableData(request);
  }
  if (FTableData == nullptr)
    throw EVLMException(kCodeStreamNotFound, ErrorLTableDataNotFound, FTableName);
  try {
    FTableData->LoadTableFromStream(this, Stream);
  } catch (...) {
    // A table data made for the load goes again (unless a cursor has it open meanwhile).
    ReleaseTableData(data, existing == nullptr && FTableData->OpenCount() == 0);
    throw;
  }
  if (existing == nullptr) {
    // The new table took the stream's name: two tables of one name would hide one of them.
    const TVLMTableData* first = data.FindTableData(FTableData->TableName);
    if (first != nullptr && first != FTableData) {
      const std::string name = FTableData->TableName;
      ReleaseTableData(data, FTableData->OpenCount() == 0);
      throw EVLMException(kCodeLoadNameTaken, ErrorLTableExists, name);
    }
  }
  FTableName = FTableData->TableName;
  FTableData = nullptr;
}

void TVLMLocalCursor::SaveTableToStream(TStream& Stream,
                                        TVLMCompressionAlgorithm CompressionAlgorithm,
                                        uint8_t CompressionLevel, int32_t Value) {
  if (FActive) {
    // Open here: the table data saves an open table or refuses (10153); either way the cursor
    // stays open and bound.
    BoundTableData().SaveTableToStream(this, Stream, CompressionAlgorithm, CompressionLevel, Value);
    return;
  }
  TVLMDatabaseData& data = SessionDatabaseData();
  TDatabaseDataGuard guard(data);
  // A table of a file that no cursor of the process has opened yet has no table data: one is
  // made for the save and goes again.
  bool isPrivate = false;
  TVLMTableData* table = AcquireTableData(data, true, isPrivate);
  if (table == nullptr)
    throw EVLMException(kCodeStreamNotFound, ErrorLTableDataNotFound, FTableName);
  FTableData = table;
  try {
    table->SaveTableToStream(this, Stream, CompressionAlgorithm, CompressionLevel, Value);
    table->CloseTable(this);
  } catch (...) {
    ReleaseTableData(data, isPrivate);
    throw;
  }
  ReleaseTableData(data, isPrivate);
}

std::string TVLMLocalCursor::ExportTableToSQL(bool Flag1, bool Flag2, bool Flag3, bool Flag4,
                                              bool Flag5, bool Flag6, bool Flag7) {
  TVLMSQLExporter exporter(*this, FInMemory);
  return exporter.ExportTableToSQL(Flag1, Flag2, Flag3, Flag4, Flag5, Flag6, Flag7);
}

// ---- Indexes ------------------------------------------------------------------------------

TVLMIndexDefs* TVLMLocalCursor::GetIndexDefs() {
  if (FTableData != nullptr) {
    // Refreshed in place: a collection pointer handed out before stays valid.
    if (!FIndexDefs) FIndexDefs = std::make_unique<TVLMIndexDefs>();
    CopyIndexDefs(*FTableData, *FIndexDefs);
  }
  return TVLMCursor::GetIndexDefs();
}

void TVLMLocalCursor::AddIndex(TVLMIndexDef& IndexDef) {
  if (FIndexDefs && FIndexDefs->GetIndexDefByName(IndexDef.Name.str()) != nullptr)
    throw EVLMException(kCodeIndexExists, ErrorAIndexAlreadyExists, IndexDef.Name.str());
  BoundTableData().AddIndex(IndexDef, this);
  RefreshIndexAndConstraintDefs();
}

void TVLMLocalCursor::DeleteIndex(const std::string& Name) {
  const TVLMIndexDef* def = FIndexDefs ? FIndexDefs->GetIndexDefByName(Name) : nullptr;
  if (def == nullptr) throw EVLMException(kCodeIndexNotFound, ErrorACannotDeleteIndex, Name);
  BoundTableData().DeleteIndex(def->ObjectId, this);
  RefreshIndexAndConstraintDefs();
}

void TVLMLocalCursor::DeleteAllIndexes() {
  BoundTableData().DeleteAllIndexes(this);
  RefreshIndexAndConstraintDefs();
}

int32_t TVLMLocalCursor::FindIndex(const std::vector<std::string>& FieldNames,
                                   const std::vector<std::string>& AscDescs,
                                   const std::vector<std::string>& CaseInsensitivities) {
  TVLMTableData& table = BoundTableData();
  const std::string name = table.FindIndex(this, FieldNames, AscDescs, CaseInsensitivities);
  if (name.empty()) return -1;
  TVLMTableDataLock lock(table);
  const TVLMIndexDefs* defs = table.GetIndexDefs();
  const TVLMIndexDef* def = defs == nullptr ? nullptr : defs->GetIndexDefByName(name);
  return def == nullptr ? -1 : def->ObjectId;
}

int32_t TVLMLocalCursor::FindOrCreateIndex(const std::vector<std::string>&,
                                           const std::vector<std::string>&,
                                           const std::vector<std::string>&) {
  throw EVLMException(kCodeFindOrCreateIndex, ErrorLOperationIsNotSupported);
}

// ---- Repair -------------------------------------------------------------------------------

namespace {

// A record that could not be read, as opposed to one that could not be written.
class ERepairReadError : public EVLMException {
 public:
  using EVLMException::EVLMException;
};

// Reads the next record of Cursor's walk; a read that fails (an error result or an exception)
// becomes ERepairReadError with Code.
TVLMGetRecordResult RepairRead(TVLMLocalCursor& Cursor, TVLMGetRecordMode Mode, int32_t Code) {
  TVLMGetRecordResult result;
  try {
    result = Cursor.GetRecordBuffer(Mode);
  } catch (const std::exception& e) {
    throw ERepairReadError(Code, std::string(e.what()));
  }
  if (result == grrError) {
    throw ERepairReadError(Code,
                           Format(ErrorLRepairTableCannotGetRecord, Cursor.FCurrentRecordID.PageNo,
                                  Cursor.FCurrentRecordID.PageItemNo) +
                               Cursor.FTableName);
  }
  return result;
}

}  // namespace

void TVLMLocalCursor::CopyRecordForRepair(TVLMLocalCursor& Target,
                                          std::vector<TAutoincCarry>& Autoinc) {
  uint8_t* target = Target.FCurrentRecordBuffer;
  std::memcpy(target, FCurrentRecordBuffer, static_cast<size_t>(Target.FBookmarkOffset));
  // A BLOB slot names a block of this table: the copy gets blocks of its own.
  for (int32_t i = 0; i < FFieldDefs->GetCount(); ++i) {
    const TVLMFieldDef& field = *FFieldDefs->GetDef(i);
    if (!IsBLOBFieldType(field.BaseFieldType)) continue;
    SetNullFlag(true, i, target);
    std::memset(target + field.MemoryOffset, 0, static_cast<size_t>(field.MemoryDataSize));
    if (CheckNullFlag(i, FCurrentRecordBuffer)) continue;
    try {
      TVLMStream* source = InternalCreateBlobStream(true, i, bomRead);
      TVLMStream* copy = Target.InternalCreateBlobStream(false, i, bomWrite);
      if (source != nullptr && copy != nullptr) {
        std::vector<uint8_t> chunk(64 * 1024);
        for (;;) {
          const int32_t read = source->Read(chunk.data(), static_cast<int32_t>(chunk.size()));
          if (read <= 0) break;
          copy->WriteBuffer(chunk.data(), read);
        }
      }
      Target.InternalCloseBLOB(i);
      InternalCloseBLOB(i);
    } catch (...) {
      Target.ClearBLOBStreams(false);
      ClearBLOBStreams(false);
      throw;
    }
  }
  Target.InternalPost(true);
  CarryPostedRecord(Target, Autoinc);
}

void TVLMLocalCursor::CarryPostedRecord(const TVLMLocalCursor& Target,
                                        std::vector<TAutoincCarry>& Autoinc) {
  if (Target.FStatusCode != kVLMStatusOK) {
    throw EVLMException(kCodeRepairCannotInsert, std::string(ErrorLRepairTableCannotInsertRecord) +
                                                     FTableName + " - " + Target.FStatusMessage);
  }
  for (TAutoincCarry& carry : Autoinc) {
    if (CheckNullFlag(carry.FieldNo, FCurrentRecordBuffer)) continue;
    TVLMVariant value;
    GetFieldValue(value, carry.FieldNo, true, true);
    const int64_t copied = value.GetDataAsSignedInt64();
    if (!carry.Value || copied > *carry.Value) carry.Value = copied;
  }
}

bool TVLMLocalCursor::RepairTable(std::string& Log, TVLMBaseSession* Session) {
  static constexpr char kCRLF[] = "\r\n";
  // A session's database without stored tables has nothing to repair.
  if (auto* session = dynamic_cast<TVLMLocalSession*>(FSession)) {
    if (const TVLMDatabaseData* data = session->GetDatabaseData();
        data != nullptr && !data->TablesCanNeedRepair())
      return true;
  }
  if (!FExclusive)
    throw EVLMException(kCodeRepairNotExclusive, ErrorLTableIsNotOpenedExclusively, FTableName);
  try {
    OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    InternalInitFieldDefs();
  } catch (...) {
    return false;
  }
  const std::string tableName = FTableName;
  // Auto-increment fields: the copy gets the table's last value, or the largest value it copied
  // when that is larger (the last value of a damaged table may be unreadable or behind).
  std::vector<TAutoincCarry> autoinc;
  for (int32_t i = 0; i < FFieldDefs->GetCount(); ++i) {
    if (!IsAutoincFieldType(FFieldDefs->GetDef(i)->AdvancedFieldType)) continue;
    TAutoincCarry carry{i, std::nullopt};
    try {
      carry.Value = LastAutoincValue(i);
    } catch (...) {
      // Unreadable: the largest value copied stands in for it.
    }
    autoinc.push_back(carry);
  }
  TVLMBaseSession* session = Session != nullptr ? Session : FSession;
  // A copy into another database leaves the original as it is and takes the table's own name
  // there, which must be free.
  bool elsewhere = false;
  if (session != FSession) {
    auto* own = dynamic_cast<TVLMLocalSession*>(FSession);
    auto* target = dynamic_cast<TVLMLocalSession*>(session);
    elsewhere = own == nullptr || target == nullptr ||
                own->GetDatabaseData() != target->GetDatabaseData();
  }
  if (elsewhere && session->TableExists(tableName)) {
    Log += ErrorLRepairTableCannotCreateTable + tableName + kCRLF;
    CloseTable();
    return false;
  }
  auto repaired = std::make_unique<TVLMLocalCursor>(Memory());
  {
    TVLMCursorOpenParams params;
    params.Session = session;
    params.Exclusive = true;
    do {
      params.TableName = GetTemporaryName(tableName + "_REPAIRED_");
    } while (session->TableExists(params.TableName));
    repaired->SetOpenParams(std::move(params));
  }

  // The new table, with copies of the definitions (creating a table renumbers them).
  bool created = false;
  try {
    TVLMFieldDefs fields;
    fields.Assign(*FFieldDefs);
    TVLMIndexDefs indexes;
    if (const TVLMIndexDefs* own = GetIndexDefs()) indexes.Assign(*own);
    // The copies are built anew: a root page copied with them is the original's tree (every
    // key of the copy would be found there, a duplicate), and a temporary index is the
    // cursor's own.
    for (int32_t i = indexes.GetCount() - 1; i >= 0; --i) {
      if (indexes.GetDef(i)->Temporary) {
        indexes.Delete(i);
      } else {
        indexes.GetDef(i)->RootPageNo = -1;
      }
    }
    TVLMConstraintDefs constraints;
    if (FConstraintDefs) constraints.Assign(*FConstraintDefs);
    // In another database the tables a foreign key links may not exist yet: the copy has none,
    // and the caller adds them once every table is there.
    if (elsewhere) {
      for (int32_t i = constraints.GetCount() - 1; i >= 0; --i) {
        const TVLMConstraintType type = constraints.GetDef(i)->GetConstraintType();
        if (type == ctFK || type == ctFKAction) constraints.Delete(i);
      }
    }
    repaired->CreateTable(&fields, &indexes, &constraints);
    created = true;
    repaired->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    repaired->InternalInitFieldDefs();
  } catch (...) {
    Log += ErrorLRepairTableCannotCreateTable + repaired->FTableName + kCRLF;
    if (created) {
      try {
        repaired->DeleteTable(false);
      } catch (...) {
        // The empty copy stays under its temporary name; the original is untouched.
      }
    }
    return false;
  }

  // Both cursors read and write through buffers of the repair's own.
  uint8_t* const ownBuffer = FCurrentRecordBuffer;
  uint8_t* const ownOld = FOldRecordBuffer;
  uint8_t* readBuffer = AllocateRecordBuffer();
  uint8_t* writeBuffer = repaired->AllocateRecordBuffer();
  FCurrentRecordBuffer = readBuffer;
  FOldRecordBuffer = nullptr;
  repaired->FCurrentRecordBuffer = writeBuffer;
  FRepairing = true;
  bool complete = true;
  // In another database the copy's rows go in one transaction there, not a commit (and a
  // flush) each: nothing reads the copy before it takes the table's name.
  const bool batched = elsewhere && !session->GetInTransaction();
  const bool hasBlobs = vlm_bulk_copy::HasBlobFields(*this);
  // The rows then go in as a bulk copy (VLMBulkCopy.h): the copy's secondary indexes built
  // once at the end, the rows posted without the constraint check where it can refuse nothing,
  // in one insert run. A duplicate key the builds find fails the copy as the insert of that
  // row would have: the log then holds only the lines a row-by-row copy would have written
  // before that insert (Marks: the rows copied when each line was written, and the log's size
  // before it).
  std::optional<vlm_bulk_copy::THeldRecords> held;
  std::optional<vlm_bulk_copy::TInsertRun> run;
  std::vector<std::pair<int64_t, size_t>> marks;
  int64_t copied = 0;
  bool unchecked = false;
  // Fails the copy at the refused row RecordNo as its insert would have.
  auto refuse = [&](const vlm_bulk_copy::TRefusal& Refusal) {
    for (const auto& [rows, size] : marks) {
      if (rows > Refusal.RecordNo) {
        Log.resize(size);
        break;
      }
    }
    throw EVLMException(kCodeRepairCannotInsert, std::string(ErrorLRepairTableCannotInsertRecord) +
                                                     FTableName + " - " + Refusal.Message);
  };
  auto copyRecord = [&] {
    if (!held) {
      CopyRecordForRepair(*repaired, autoinc);
      return;
    }
    try {
      if (unchecked) {
        std::memcpy(repaired->FCurrentRecordBuffer, FCurrentRecordBuffer,
                    static_cast<size_t>(repaired->FBookmarkOffset));
        vlm_bulk_copy::PostUnchecked(*repaired);
        CarryPostedRecord(*repaired, autoinc);
      } else {
        CopyRecordForRepair(*repaired, autoinc);
      }
    } catch (const std::exception&) {
      // A row before this one that a unique key refuses would have stopped the copy there.
      const std::exception_ptr failure = std::current_exception();
      vlm_bulk_copy::TRefusal earlier;
      try {
        run->Pause();
        earlier = vlm_bulk_copy::BuildDeferredIndexes(*repaired, *held);
      } catch (...) {
        std::rethrow_exception(failure);
      }
      if (earlier.RecordNo >= 0) refuse(earlier);
      std::rethrow_exception(failure);
    }
    held->Add(*repaired);
    ++copied;
  };
  auto logReadError = [&](const ERepairReadError& e) {
    if (held) marks.emplace_back(copied, Log.size());
    Log += tableName + kCRLF + e.Message() + kCRLF;
  };
  try {
    if (batched) {
      session->StartTransaction();
      vlm_bulk_copy::DeferIndexes(*repaired);
      unchecked = !hasBlobs && session->GetInTransaction() &&
                  vlm_bulk_copy::PostCheckCannotRefuse(*repaired);
      int64_t count = 0;
      try {
        count = GetRecordCount();
      } catch (...) {
        // A damaged table's count: the held rows grow as they come.
      }
      held.emplace(*repaired, hasBlobs, count);
      run.emplace(*repaired, unchecked);
    }
    // The last record the forward pass copied: the backward pass ends there.
    std::optional<TVLMRecordID> lastCopied;
    bool forwardFailed = false;
    InternalFirst();
    // A bulk copy of rows without BLOB values whose stored image is the cursor's record up to
    // its bookmark reads forwards by walking the record manager's store (the table is held
    // exclusively: the same records in the same order as the cursor's steps). A record the
    // walk cannot read hands over to the cursor, which reads on from the last record copied
    // and meets the failure as its own steps would.
    bool walked = false;
    if (held && vlm_bulk_copy::CanWalkStoredRecords(*this, hasBlobs)) {
      struct TCopyFailed {};
      std::exception_ptr copyFailure;
      const auto size = static_cast<size_t>(FBookmarkOffset);
      try {
        const vlm_bulk_copy::TSourceReadLock readLock(*this);
        FTableData->RecordManager()->ForEachRecord(
            readLock.Session, nullptr, [&](const uint8_t* Buffer, const TVLMRecordID& ID) {
              std::memcpy(FCurrentRecordBuffer, Buffer, size);
              FCurrentRecordID = ID;
              try {
                copyRecord();
              } catch (...) {
                copyFailure = std::current_exception();
                throw TCopyFailed{};
              }
              lastCopied = ID;
            });
        walked = true;
      } catch (const TCopyFailed&) {
        std::rethrow_exception(copyFailure);
      } catch (const std::exception&) {
        // The cursor reads on from the last record copied.
      }
      if (!walked) {
        if (lastCopied)
          SetPosition(false, false, *lastCopied);
        else
          InternalFirst();
      }
    }
    if (!walked) {
      try {
        for (;;) {
          if (RepairRead(*this, grmNext, kCodeRepairForward) != grrOK) break;
          copyRecord();
          lastCopied = FCurrentRecordID;
        }
      } catch (const ERepairReadError& e) {
        forwardFailed = true;
        logReadError(e);
      }
    }
    if (forwardFailed) {
      InternalLast();
      try {
        for (;;) {
          if (RepairRead(*this, grmPrior, kCodeRepairBackward) != grrOK) break;
          if (lastCopied && FCurrentRecordID == *lastCopied) break;
          copyRecord();
        }
      } catch (const ERepairReadError& e) {
        logReadError(e);
      }
    }
    if (held) {
      run->Pause();
      const vlm_bulk_copy::TRefusal refusal = vlm_bulk_copy::BuildDeferredIndexes(*repaired, *held);
      if (refusal.RecordNo >= 0) refuse(refusal);
    }
    for (const TAutoincCarry& carry : autoinc) {
      if (carry.Value) repaired->SetLastAutoincValue(*carry.Value, carry.FieldNo);
    }
    if (batched) session->Commit(false);
  } catch (const std::exception& e) {
    run.reset();
    // A record that could not be written (a constraint, a full disk): the copy is incomplete,
    // so the original stays.
    if (batched && session->GetInTransaction()) {
      try {
        session->Rollback();
      } catch (...) {
        // The copy is dropped below all the same.
      }
    }
    complete = false;
    Log += tableName + kCRLF + e.what() + kCRLF;
  }
  FRepairing = false;
  FCurrentRecordBuffer = ownBuffer;
  FOldRecordBuffer = ownOld;
  repaired->FCurrentRecordBuffer = nullptr;

  repaired->CloseTable();
  repaired->FreeRecordBuffer(writeBuffer);
  CloseTable();
  FreeRecordBuffer(readBuffer);
  if (!complete) {
    repaired->DeleteTable(false);
    return false;
  }
  if (elsewhere) {
    repaired->RenameTable(tableName);
    return true;
  }
  DeleteTable(false);
  repaired->RenameTable(tableName);
  FTableName = tableName;
  return true;
}

// ---- Bulk copy (VLMBulkCopy.h) ----------------------------------------------------------------

namespace vlm_bulk_copy {

bool HasBlobFields(const TVLMLocalCursor& Source) {
  const TVLMFieldDefs& fields = *Source.FFieldDefs;
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    if (IsBLOBFieldType(fields.GetDef(i)->BaseFieldType)) return true;
  return false;
}

bool CanWalkStoredRecords(TVLMLocalCursor& Source, bool HasBlobs) {
  TVLMTableData* table = Source.TableData();
  const TVLMBaseRecordManager* records = table != nullptr ? table->RecordManager() : nullptr;
  return !HasBlobs && records != nullptr && Source.FExclusive &&
         records->RecordSize() == Source.FBookmarkOffset;
}

TSourceReadLock::TSourceReadLock(TVLMLocalCursor& Source)
    : Table(*Source.TableData()), Session(Source.SessionIDOr(0)) {
  Table.LockTableForRead(Session);
}

TSourceReadLock::~TSourceReadLock() {
  try {
    Table.UnlockTableForRead(Session);
  } catch (...) {
    // The copy's own outcome is the one reported.
  }
}

TVLMBaseIndexManager& IndexesOf(TVLMLocalCursor& Target) {
  TVLMTableData* table = Target.TableData();
  TVLMBaseIndexManager* indexes = table != nullptr ? table->GetIndexManager() : nullptr;
  if (indexes == nullptr) throw EVLMException(10258, ErrorLNilPointer);
  return *indexes;
}

void DeferIndexes(TVLMLocalCursor& Target) {
  TVLMTableDataLock lock(*Target.TableData());
  IndexesOf(Target).DeferIndexes();
}

THeldRecords::THeldRecords(TVLMLocalCursor& Target, bool HasBlobs, int64_t Count) {
  TVLMTableData* table = Target.TableData();
  TVLMBaseRecordManager* manager = table != nullptr ? table->RecordManager() : nullptr;
  FHolding = !HasBlobs && manager != nullptr && manager->RecordSize() >= 0 &&
             manager->RecordSize() <= Target.FBookmarkOffset;
  if (!FHolding) return;
  Records.RecordSize = manager->RecordSize();
  if (Count <= 0) return;
  try {
    Records.Buffers.reserve(static_cast<size_t>(Count) * static_cast<size_t>(Records.RecordSize));
    Records.IDs.reserve(static_cast<size_t>(Count));
  } catch (const std::exception&) {
    // Room for a count read from a damaged table may not be had: the vectors grow as they go.
  }
}

void THeldRecords::Add(const TVLMLocalCursor& Target) {
  if (!FHolding) return;
  const TVLMRecordID& id = Target.FCurrentRecordID;
  if (!Records.IDs.empty()) {
    const TVLMRecordID& last = Records.IDs.back();
    if (id.PageNo < last.PageNo || (id.PageNo == last.PageNo && id.PageItemNo <= last.PageItemNo)) {
      Drop();
      return;
    }
  }
  const uint8_t* buffer = Target.FCurrentRecordBuffer;
  Records.Buffers.insert(Records.Buffers.end(), buffer, buffer + Records.RecordSize);
  Records.IDs.push_back(id);
}

void THeldRecords::Drop() {
  FHolding = false;
  std::vector<uint8_t>().swap(Records.Buffers);
  std::vector<TVLMRecordID>().swap(Records.IDs);
}

TRefusal BuildDeferredIndexes(TVLMLocalCursor& Target, const THeldRecords& Held) {
  std::vector<TVLMBaseIndexManager::TDuplicateKey> duplicates;
  {
    TVLMTableDataLock lock(*Target.TableData());
    duplicates = Held.Usable() ? IndexesOf(Target).BuildDeferredIndexes(&Target, Held.Records)
                               : IndexesOf(Target).BuildDeferredIndexes(&Target);
  }
  TRefusal refusal;
  if (duplicates.empty() || Target.FConstraintDefs == nullptr) return refusal;
  const TVLMConstraintDefs& constraints = *Target.FConstraintDefs;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TVLMConstraintDef& def = *constraints.GetDef(i);
    const TVLMConstraintType type = def.GetConstraintType();
    if (type != ctPK && type != ctUnique) continue;
    const int32_t indexID = static_cast<const TVLMConstraintDefUnique&>(def).IndexPair.ObjectId;
    for (const auto& duplicate : duplicates) {
      if (duplicate.IndexID != indexID) continue;
      if (refusal.RecordNo >= 0 && duplicate.RecordNo >= refusal.RecordNo) continue;
      refusal.RecordNo = duplicate.RecordNo;
      const EVLMException error =
          type == ctPK ? EVLMException(30319, ErrorGConstraintPrimaryKeyViolated, def.Name.str())
                       : EVLMException(30320, ErrorGConstraintUniqueViolated, def.Name.str());
      refusal.Message = error.what();
    }
  }
  return refusal;
}

bool PostCheckCannotRefuse(TVLMLocalCursor& Target) {
  TVLMTableData* table = Target.TableData();
  if (table == nullptr || table->ConstraintManager() == nullptr) return false;
  const TVLMBaseIndexManager& indexes = IndexesOf(Target);
  TVLMTableDataLock lock(*table);
  const TVLMConstraintDefs& constraints = table->ConstraintManager()->ConstraintDefs;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TVLMConstraintDef& def = *constraints.GetDef(i);
    switch (def.GetConstraintType()) {
      case ctUnique:
        if (!indexes.IsDeferred(static_cast<const TVLMConstraintDefUnique&>(def).IndexPair.ObjectId))
          return false;
        break;
      case ctFKAction:
        break;
      default:
        return false;
    }
  }
  return true;
}

void PostUnchecked(TVLMLocalCursor& Target) {
  Target.FStatusMessage.clear();
  if (Target.TableData()->InsertRecord(&Target)) {
    Target.FStatusCode = kVLMStatusOK;
  } else {
    Target.FStatusCode = kVLMStatusInsertFailed;
    Target.FStatusMessage = ErrorLAddingRecord;
  }
  uint8_t* bookmark = Target.FCurrentRecordBuffer + Target.FBookmarkOffset;
  StoreLE32(bookmark + kVLMBookmarkPageNoOffset, Target.FCurrentRecordID.PageNo);
  StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, Target.FCurrentRecordID.PageItemNo);
  bookmark[kVLMBookmarkFlagOffset] = abfInserted;
}

TInsertRun::TInsertRun(TVLMLocalCursor& Target, bool Usable)
    : FTarget(Target), FTable(Usable ? Target.TableData() : nullptr) {
  Resume();
}

TInsertRun::~TInsertRun() {
  try {
    if (FBegun) FTable->EndInsertRun(&FTarget, false);
  } catch (...) {
    // The copy's own outcome is the one reported.
  }
}

void TInsertRun::Pause() {
  if (std::exchange(FBegun, false)) FTable->EndInsertRun(&FTarget, true);
}

void TInsertRun::Resume() {
  if (FTable != nullptr && !FBegun) FBegun = FTable->BeginInsertRun(&FTarget);
}

}  // namespace vlm_bulk_copy
