// TVLMTable: opening, definitions, index selection, the master link and the auto-increment
// accessors. Keys and ranges: VLMTableKeys.cpp.
#include "engine/access/VLMTable.h"

#include <utility>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMSessions.h"
#include "engine/access/VLMTableScopes.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/Collation.h"
#include "platform/db/DBError.h"

namespace {

using vlm_table_scopes::TDBFlagScope;
using vlm_table_scopes::TFlagScope;

// Compared case-insensitively with the database name in GetHandle: "MEMORY" opens the table in
// memory. "TEMP" marks it temporary and is the name SetTemporary(true) assigns.
constexpr char kMemoryName[] = "MEMORY";
constexpr char kTemporaryName[] = "TEMP";

}  // namespace

TVLMTable::TVLMTable(TComponent* AOwner)
    : TVLMDataSet(AOwner), FMasterLink(std::make_unique<TMasterDataLink>(this)) {
  // The link's events are bound to this table. A change of the master's record moves the detail
  // range, and the link going inactive cancels it.
  FMasterLink->OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
}

TVLMTable::~TVLMTable() {
  // Close runs first, while the master link and the table's hooks still exist. Any error is
  // swallowed so that destruction continues.
  try {
    Close();
  } catch (...) {
    // A destructor reports nothing.
  }
  // Detached only after closing, so the link no longer refers to the data source once the table is
  // gone.
  FMasterLink->SetDataSource(nullptr);
}

// ---- Names and flags -----------------------------------------------------------------------

void TVLMTable::SetTableName(const std::string& Value) {
  // While loading, the name is stored without the closed-table check and without the
  // property-change event.
  if (ComponentState().Contains(csLoading)) {
    FTableName = Value;
    return;
  }
  // The comparison is exact: "Orders" after "orders" counts as a change and needs the table
  // closed.
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  // Through the DataEvent override, this marks the index definitions stale, so the next Update
  // reads those of the new table.
  DataEvent(dePropertyChange, 0);
}

void TVLMTable::SetExclusive(bool Value) {
  CheckInactive();
  FExclusive = Value;
}

void TVLMTable::SetTemporary(bool Value) {
  CheckInactive();
  FTemporary = Value;
  // False leaves DatabaseName as it is.
  if (Value) SetDatabaseName(kTemporaryName);
}

void TVLMTable::CheckBlankTableName() const {
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
}

bool TVLMTable::Exists() {
  TVLMDatabase* database = Database();
  // A database the table already holds is asked directly. Otherwise one is opened for the question
  // and given back, also when TableExists raises.
  if (database != nullptr) return database->TableExists(FTableName);
  database = OpenDatabase();
  if (database == nullptr) return false;
  bool exists = false;
  try {
    exists = database->TableExists(FTableName);
  } catch (...) {
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
  return exists;
}

// ---- The cursor ----------------------------------------------------------------------------

std::unique_ptr<TVLMCursor> TVLMTable::CreateCursor() {
  if (Database() == nullptr) throw EVLMException(kVLMCodeCreateCursorNoDatabase, ErrorLNilPointer);
  // A non-local database gives nil, which GetHandle turns into 10916.
  if (!Database()->LocalDatabase()) return nullptr;
  return std::make_unique<TVLMLocalCursor>();
}

std::unique_ptr<TVLMCursor> TVLMTable::GetHandle() {
  if (FProjectionFieldDefs) {
    // A projection's field definitions would open the table as narrowed, or not at all (its
    // index definitions name fields they lack): both forgotten, the table's read anew.
    TFlagScope filling(FFillingDefs);
    // The filling flag keeps these clears from setting StoreDefs through DefChanged.
    FieldDefs().Clear();
    MutableVLMFieldDefs().Clear();
    IndexDefs().Clear();
    MutableVLMIndexDefs().Clear();
    FProjectionFieldDefs = false;
  }
  // If any later step throws, the unique_ptr frees the cursor.
  std::unique_ptr<TVLMCursor> cursor = CreateCursor();
  if (cursor == nullptr) throw EVLMException(kVLMCodeCannotCreateCursor, ErrorLCannotCreateCursor);
  const std::string& databaseName = Database()->DatabaseName();
  TVLMCursorOpenParams params;
  params.Session = GetDBHandle();
  params.TableName = FTableName;
  // Exclusive when either the table or its database is.
  params.Exclusive = FExclusive || Database()->Exclusive();
  // AnsiSameText ignores case, so a DatabaseName of "memory" also gives an in-memory table.
  params.InMemory = InMemory() || AnsiSameText(databaseName, kMemoryName);
  params.Temporary = FTemporary || AnsiSameText(databaseName, kTemporaryName);
  params.MemoryTableAllocBy = FMemoryTableAllocBy;
  cursor->SetOpenParams(std::move(params));
  {
    // The component's own definitions: they make a missing in-memory table.
    TFlagScope filling(FFillingDefs);
    for (int32_t i = 0; i < Fields().Count(); ++i) {
      const TField* field = Fields()[i];
      // Only data fields without a definition of that name are added. With FieldDefs empty and one
      // data field "Id", one definition is made; calculated fields and already-defined names are
      // skipped.
      if (field->FieldKind() != fkData || FieldDefs().IndexOf(field->FieldName()) != -1) continue;
      FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
    if (FieldDefs().Count() > 0) ConvertFieldDefsToVLMFieldDefs(FieldDefs(), MutableVLMFieldDefs());
    if (IndexDefs().Count() > 0) {
      ConvertIndexDefsToVLMIndexDefs(IndexDefs(), MutableVLMIndexDefs(), FieldDefs(),
                                     AdvFieldDefs());
      SecondIndexDefs().Assign(IndexDefs());
    }
  }
  // Each list goes to the cursor as nil when it has no entries.
  cursor->OpenTableByFieldDefs(
      MutableVLMFieldDefs().GetCount() > 0 ? &MutableVLMFieldDefs() : nullptr,
      MutableVLMIndexDefs().GetCount() > 0 ? &MutableVLMIndexDefs() : nullptr,
      MutableConstraintDefs().GetCount() > 0 ? &MutableConstraintDefs() : nullptr);
  return cursor;
}

std::unique_ptr<TVLMCursor> TVLMTable::CreateHandle() {
  CheckBlankTableName();
  IndexDefs().SetUpdated(false);
  std::unique_ptr<TVLMCursor> handle;
  // A cursor kept by a projection is adopted instead of opening one. The flag makes the next
  // GetHandle drop the narrowed definitions.
  if (FKeptHandle != nullptr) {
    handle.reset(FKeptHandle);  // the projection's cursor: DestroyHandle gives it back
    FProjectionFieldDefs = true;
  } else {
    handle = GetHandle();
  }
  try {
    TakeIndexDefsFrom(*handle);
    // TakeIndexDefsFrom has just marked IndexDefs updated, so the Update inside GetIndexParams
    // does not read them again.
    const std::string name = GetIndexParams(FIndexSpec, FIndexByFields);
    if (!name.empty()) handle->SetIndexName(name);
  } catch (...) {
    // The kept cursor is released, not deleted, so it is not freed here. A cursor from GetHandle
    // is freed by the unique_ptr.
    if (handle.get() == FKeptHandle) (void)handle.release();
    throw;
  }
  return handle;
}

void TVLMTable::PrepareCursor() {
  CheckMasterRange();
}

// ---- Definitions ---------------------------------------------------------------------------

void TVLMTable::InitFieldDefs() {
  // With an open cursor, the base reads the fields from it.
  if (Handle() != nullptr) {
    TVLMDataSet::InitFieldDefs();
    return;
  }
  TDBFlagScope flag(*this, kVLMDBFlagFieldList);
  CheckBlankTableName();
  std::unique_ptr<TVLMCursor> cursor = GetHandle();  // goes before the flag's database
  cursor->InternalInitFieldDefs();
  // Filled under the filling flag, so StoreDefs stays as it was.
  TFlagScope filling(FFillingDefs);
  TakeFieldDefsFrom(*cursor);
}

void TVLMTable::UpdateIndexDefs() {
  // Read definitions are not read again until a property change or CreateHandle marks them stale.
  if (IndexDefs().Updated()) return;
  TDBFlagScope flag(*this, kVLMDBFlagIndexList);
  std::unique_ptr<TVLMCursor> own;
  TVLMCursor* cursor = Handle();
  if (cursor == nullptr) {
    CheckBlankTableName();
    // The table's own cursor lives in own and is freed at the end of the call, also on failure.
    own = GetHandle();
    cursor = own.get();
  }
  FieldDefs().Update();
  TakeIndexDefsFrom(*cursor);
}

void TVLMTable::TakeIndexDefsFrom(TVLMCursor& cursor) {
  TFlagScope filling(FFillingDefs);
  const TVLMIndexDefs* defs = cursor.GetIndexDefs();
  // A cursor without index definitions leaves both lists empty.
  if (defs != nullptr) {
    ConvertVLMIndexDefsToIndexDefs(*defs, IndexDefs());
    MutableVLMIndexDefs().Assign(*defs);
  } else {
    IndexDefs().Clear();
    MutableVLMIndexDefs().Clear();
  }
  // SecondIndexDefs follows IndexDefs each time they are read.
  SecondIndexDefs().Assign(IndexDefs());
  IndexDefs().SetUpdated(true);
}

void TVLMTable::DefChanged(TDefCollection& /*Sender*/) {
  // Definitions filled by the table itself leave StoreDefs alone. Any other change sets it.
  if (!FFillingDefs) SetStoreDefs(true);
}

void TVLMTable::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == dePropertyChange) IndexDefs().SetUpdated(false);
  TVLMDataSet::DataEvent(Event, Info);
}

// ---- Index selection -----------------------------------------------------------------------

std::string TVLMTable::GetIndexParams(const std::string& Spec, bool ByFields) {
  if (Spec.empty()) return std::string();
  IndexDefs().Update();
  if (!ByFields) return Spec;
  // When no index serves Spec, FindIndexForFields raises, so Name is read only from a found
  // definition.
  return IndexDefs().FindIndexForFields(Spec)->Name();
}

void TVLMTable::SetIndex(const std::string& Spec, bool ByFields) {
  // The browse-mode check runs even when the spec turns out unchanged.
  if (Active()) CheckBrowseMode();
  // Only the same spec of the same kind returns. IndexName "A" followed by IndexFieldNames "A"
  // differs in kind and goes through.
  if (Spec == FIndexSpec && ByFields == FIndexByFields) return;
  if (Active()) {
    const std::string name = GetIndexParams(Spec, ByFields);
    // An index the cursor does not have changes nothing (the switch would leave the cursor
    // named after it in natural order).
    const TVLMIndexDefs* indexes = Handle()->GetIndexDefs();
    if (!name.empty() && (indexes == nullptr || indexes->GetIndexDefByName(name) == nullptr))
      throw EVLMException(kVLMCodeCannotFindIndex, ErrorLCannotFindIndex, name);
    // The switch comes before the spec is stored, so a failure leaves the old spec in place.
    SwitchToIndex(name);
    // The master range is set again, since master fields match the new index's fields in order.
    CheckMasterRange();
  }
  FIndexSpec = Spec;
  FIndexByFields = ByFields;
  // Re-reads the window around the record that was current.
  if (Active()) Resync({});
}

void TVLMTable::GetIndexNames(TStringList& List) {
  IndexDefs().Update();
  List.BeginUpdate();
  List.Clear();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) List.Add(IndexDefs()[i]->Name());
  List.EndUpdate();
}

void TVLMTable::GetTableNames(TStringList& List) {
  TVLMSession* session = GetDBSession();
  // Without a session the list is left untouched.
  if (session != nullptr) session->GetTableNames(DatabaseName(), List);
}

int32_t TVLMTable::FindIndex(const std::vector<std::string>& FieldNames,
                             const std::vector<std::string>& AscDescs,
                             const std::vector<std::string>& CaseInsensitivities) {
  if (Handle() == nullptr) throw EVLMException(kVLMCodeFindIndexNoCursor, ErrorLNilPointer);
  return Handle()->FindIndex(FieldNames, AscDescs, CaseInsensitivities);
}

int32_t TVLMTable::FindOrCreateIndex(const std::vector<std::string>& /*FieldNames*/,
                                     const std::vector<std::string>& /*AscDescs*/,
                                     const std::vector<std::string>& /*CaseInsensitivities*/) {
  throw EVLMException(kVLMCodeFindOrCreateIndex, ErrorLOperationIsNotSupported);
}

void TVLMTable::ApplyDistinct(const std::vector<std::string>& /*FieldNames*/,
                              const std::vector<std::string>& /*AscDescs*/,
                              const std::vector<std::string>& /*CaseInsensitivities*/) {
  throw EVLMException(kVLMCodeApplyDistinct, ErrorLOperationIsNotSupported);
}

// ---- Master-detail -------------------------------------------------------------------------

void TVLMTable::SetMasterSource(TDataSource* Value) {
  // IsLinkedTo rejects a source whose chain leads back to this table.
  if (Value != nullptr && Value->IsLinkedTo(this))
    DatabaseError("Circular datalinks are not allowed", this);
  FMasterLink->SetDataSource(Value);
}

void TVLMTable::CheckMasterRange() {
  // Needs an active link and at least one master field. Otherwise any range in force stays.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    SetLinkRanges(FMasterLink->Fields());
    SetCursorRange();
  }
}

void TVLMTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink->Fields());
  // ApplyRange goes to the first record only when the range actually changed.
  ApplyRange();
}

void TVLMTable::MasterDisabled() {
  CancelRange();
}

void TVLMTable::DoOnNewRecord() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const std::vector<TField*>& master = FMasterLink->Fields();
    // Master field i goes into index field i. More master fields than index fields raise "Field
    // index out of range" in GetIndexField.
    for (size_t i = 0; i < master.size(); ++i) SetIndexField(static_cast<int32_t>(i), *master[i]);
  }
  TVLMDataSet::DoOnNewRecord();
}

// ---- Auto-increment values -----------------------------------------------------------------

int64_t TVLMTable::LastAutoincValue(int32_t FieldNo) {
  // CheckActive raises on a closed table, so Handle is not nil below.
  CheckActive();
  return Handle()->LastAutoincValue(FieldNo);
}

int64_t TVLMTable::LastAutoincValue(const std::string& FieldName) {
  // FieldByName raises for an unknown name. TableFieldNo turns the dataset field into the table's
  // field number.
  return LastAutoincValue(TableFieldNo(*FieldByName(FieldName)));
}

void TVLMTable::SetLastAutoincValue(int64_t Value, int32_t FieldNo) {
  CheckActive();
  Handle()->SetLastAutoincValue(Value, FieldNo);
}

void TVLMTable::SetLastAutoincValue(int64_t Value, const std::string& FieldName) {
  SetLastAutoincValue(Value, TableFieldNo(*FieldByName(FieldName)));
}

void TVLMTable::DoOnProgress(double Progress, TVLMTableOperation Operation, bool& Abort) {
  // Without a handler, Abort stays as the caller set it.
  if (OnProgress) OnProgress(this, Progress, Operation, Abort);
}
