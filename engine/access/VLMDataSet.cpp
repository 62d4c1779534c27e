// TVLMDataSet: names, the DB-flag protocol, the cursor, open and close, index information and
// key buffers.
#include "engine/access/VLMDataSet.h"

#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMSessions.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMNameSet.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/Collation.h"
#include "platform/db/DBError.h"

namespace {

constexpr char kMemoryDatabaseName[] = "MEMORY";
constexpr char kTemporaryDatabaseName[] = "TEMP";

}  // namespace

TVLMDataSet::TVLMDataSet(TComponent* AOwner)
    : TDataSet(AOwner), FIndexDefs(this), FSecondIndexDefs(this) {
  if (VLMDatasets != nullptr) VLMDatasets->Add(this);
}

TVLMDataSet::~TVLMDataSet() {
  try {
    Close();
  } catch (...) {
    // A destructor reports nothing; the cursor and the database reference go below.
  }
  FreeKeyBuffers();
  FHandle.reset();
  try {
    while (FDBFlags != 0) {
      int32_t flag = 0;
      while (!DBFlag(flag)) ++flag;
      SetDBFlag(flag, false);
    }
  } catch (...) {
    // Giving a reference back cannot be reported from here.
  }
  if (VLMDatasets != nullptr) VLMDatasets->Remove(this);
}

// ---- Names ---------------------------------------------------------------------------------

void TVLMDataSet::SetDatabaseName(const std::string& Name) {
  if (ComponentState().Contains(csLoading)) {
    FDatabaseName = Name;
    FInMemory = AnsiSameText(Name, kMemoryDatabaseName);
    return;
  }
  if (Name == FDatabaseName) return;
  CheckInactive();
  if (FDatabase != nullptr) {
    DatabaseError("Cannot perform this operation on an open database", this);
  }
  FDatabaseName = Name;
  FInMemory = AnsiSameText(Name, kMemoryDatabaseName);
  DataEvent(dePropertyChange, 0);
}

void TVLMDataSet::SetSessionName(const std::string& Name) {
  CheckInactive();
  FSessionName = Name;
  DataEvent(dePropertyChange, 0);
}

void TVLMDataSet::SetInMemory(bool Value) {
  CheckInactive();
  FInMemory = Value;
  if (Value) FDatabaseName = kMemoryDatabaseName;
}

std::string TVLMDataSet::CurrentVersion() const {
  char digits[32];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, kVLMEngineVersion, std::chars_format::fixed, 2);
  return std::string(digits, result.ptr) + " ";
}

// ---- Database and session ------------------------------------------------------------------

TVLMDatabase* TVLMDataSet::OpenDatabase(std::string* FailureCause) {
  TVLMSession* session = Sessions->GetSessionByName(FSessionName);
  return session->DoOpenDatabase(FDatabaseName, Owner(), FailureCause);
}

void TVLMDataSet::CloseDatabase(TVLMDatabase* Database) {
  if (Database != nullptr) Database->Session()->CloseDatabase(Database);
}

void TVLMDataSet::CheckDBSessionName() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TVLMSession* session = Sessions->FindSession(FSessionName);
  if (session == nullptr || session->DoFindDatabase(FDatabaseName, this) != nullptr) return;
  if (DefaultSession == nullptr) return;
  TVLMDatabase* database = DefaultSession->FindDatabase(FDatabaseName);
  if (database != nullptr) database->CheckSessionName(true);
}

void TVLMDataSet::SetDBFlag(int32_t Flag, bool Value) {
  const auto bit = static_cast<TVLMDBFlags>(1u << Flag);
  if (Value) {
    if ((FDBFlags & bit) != 0) return;
    if (FDBFlags == 0) {
      CheckDBSessionName();
      std::string cause;
      TVLMDatabase* database = OpenDatabase(&cause);
      if (database == nullptr) VLMRaiseCannotOpenDatabase(FDatabaseName, cause);
      FDatabase = database;
      FDatabase->AddDataSet(this);
    }
    FDBFlags |= bit;
    return;
  }
  if ((FDBFlags & bit) == 0) return;
  FDBFlags &= static_cast<TVLMDBFlags>(~bit);
  if (FDBFlags != 0) return;
  TVLMDatabase* database = FDatabase;
  FDatabase = nullptr;
  database->RemoveDataSet(this);
  CloseDatabase(database);
}

TVLMSession* TVLMDataSet::GetDBSession() const {
  if (FDatabase != nullptr) return FDatabase->Session();
  if (Sessions != nullptr) {
    if (TVLMSession* session = Sessions->FindSession(FSessionName)) return session;
  }
  return DefaultSession;
}

TVLMLocalSession* TVLMDataSet::GetDBHandle() const {
  return FDatabase != nullptr ? FDatabase->Handle() : nullptr;
}

void TVLMDataSet::SetActive(bool Value) {
  if (!Value && (State() == dsEdit || State() == dsInsert)) InternalCancel();
  TDataSet::SetActive(Value);
}

// ---- Cursor --------------------------------------------------------------------------------

void TVLMDataSet::DestroyHandle() {
  if (FHandle == nullptr) return;
  if (FHandle.get() == FKeptHandle) {
    (void)FHandle.release();  // the projection owns it
    return;
  }
  FHandle.reset();
}

void TVLMDataSet::ForgetHandle() noexcept {
  FreeKeyBuffers();
  (void)FHandle.release();
  FKeptHandle = nullptr;
}

std::unique_ptr<TVLMCursor> TVLMDataSet::NewCursor(const std::string& TableName,
                                                   const std::string& IndexName) const {
  auto cursor = std::make_unique<TVLMLocalCursor>();
  TVLMCursorOpenParams params;
  params.Session = GetDBHandle();
  params.TableName = TableName;
  params.IndexName = IndexName;
  if (FDatabase != nullptr) {
    params.InMemory = AnsiSameText(FDatabase->DatabaseName(), kMemoryDatabaseName);
    params.Temporary = AnsiSameText(FDatabase->DatabaseName(), kTemporaryDatabaseName);
    params.Exclusive = FDatabase->Exclusive();
  }
  cursor->SetOpenParams(std::move(params));
  return cursor;
}

// ---- Open and close ------------------------------------------------------------------------

void TVLMDataSet::OpenCursor(bool InfoQuery) {
  FCursorPositioned = false;
  SetDBFlag(kVLMDBFlagOpen, true);
  if (FDatabase->ReadOnly()) FReadOnly = true;
  FHandleDefinitionsFresh = false;
  if (FHandle == nullptr) {
    const bool kept = FKeptHandle != nullptr;
    FHandle = CreateHandle();
    // A cursor of the dataset's own (a kept handle may have been shaped by its owner) that
    // holds its copy of the definitions from opening the table.
    // A statement's result cursor counts when its record holds the table's fields alone (no
    // calculated fields of the dataset that opened it on the way).
    const bool own = !kept && !KeepsHandle() && FHandle.get() != FKeptHandle;
    FHandleDefinitionsFresh =
        FHandle != nullptr && !FProjectionApplied && FHandle->FFieldDefs != nullptr &&
        (own || (HandleJustOpened() &&
                 FHandle->FRecordBufferSize == FHandle->FBookmarkOffset + kVLMBookmarkSize));
  }
  if (FHandle == nullptr) throw EVLMException(kVLMCodeHandleError, ErrorAHandleError);
  try {
    TDataSet::OpenCursor(InfoQuery);
  } catch (...) {
    FHandleDefinitionsFresh = false;
    throw;
  }
  FHandleDefinitionsFresh = false;
}

void TVLMDataSet::CloseCursor() {
  FCursorPositioned = false;
  // BLOB streams an application still holds are detached, nothing written back.
  if (FHandle != nullptr) {
    FHandle->FCurrentRecordBuffer = nullptr;
    try {
      FHandle->ClearBLOBStreams(false);
    } catch (...) {
      // Closing goes on; the streams are ended.
    }
  }
  TDataSet::CloseCursor();
  // Local databases: the cursor goes before the database reference it needs.
  DestroyHandle();
  SetDBFlag(kVLMDBFlagOpen, false);
  // A pending restructure copy takes the definitions over instead of copying them; definitions
  // still to be made are made for it when it is asked for, from the same engine definitions.
  if (FStoredAdvFieldDefsPending) {
    if (FAdvFieldDefsToMake)
      FStoredAdvFieldDefsToMake = true;
    else
      FStoredAdvFieldDefs.Swap(FAdvFieldDefs);
    FStoredAdvFieldDefsPending = false;
  }
  FAdvFieldDefs.Clear();
  FAdvFieldDefsToMake = false;
  FVLMIndexDefs.Clear();
}

void TVLMDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (Fields().Count() == 0 && MakesDefaultFields()) CreateFields();
  BindFields(true);
  FCalcFieldsOffset = FHandle->FRecordBufferSize;
  if (CalcFieldsSize() > 0) FHandle->FRecordBufferSize += CalcFieldsSize();
  if (Filtered()) {
    FHandle->ActivateFilters(Filter(), FilterOptions().Contains(foCaseInsensitive),
                             !FilterOptions().Contains(foNoPartialCompare));
  } else {
    FHandle->DeactivateFilters();
  }
  AllocKeyBuffers();
  ResetCursorRange();
  PrepareCursor();
  FCurrentRecordReady = false;
}

void TVLMDataSet::InternalInitFieldDefs() {
  if (FHandle == nullptr) {
    FieldDefs().Clear();
    return;
  }
  // The definitions of the last open stay until they are taken again (TakeFieldDefsFrom updates
  // them in place when the cursor has as many: ConvertVLMFieldDefsToFieldDefs): a failure on the way leaves none, as before.
  try {
    // A cursor just made for this open copied the definitions already (OpenCursor).
    if (!FProjectionApplied && !FHandleDefinitionsFresh) FHandle->InternalInitFieldDefs();
    FHandleDefinitionsFresh = false;
    TakeFieldDefsFrom(*FHandle);
  } catch (...) {
    FHandleDefinitionsFresh = false;
    FieldDefs().Clear();
    throw;
  }
  CreateOldNewFieldValues();
}

void TVLMDataSet::InternalClose() {
  FreeOldNewFieldValues();
  if (FHandle != nullptr) FreeKeyBuffers();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexFieldCount = 0;
  FIndexFieldMap.clear();
  FKeySize = 0;
  FCalcFieldsOffset = -1;
  FProjectionApplied = false;
}

// ---- Index information ---------------------------------------------------------------------

void TVLMDataSet::GetIndexInfo() {
  FIndexFieldMap.clear();
  FIndexFieldCount = 0;
  FKeySize = 0;
  if (FHandle == nullptr || FHandle->FIndexName.empty()) return;
  const TVLMIndexDefs* indexes = FHandle->GetIndexDefs();
  const TVLMIndexDef* index =
      indexes != nullptr ? indexes->GetIndexDefByName(FHandle->FIndexName) : nullptr;
  if (index == nullptr)
    throw EVLMException(kVLMCodeCannotFindIndex, ErrorLCannotFindIndex, FHandle->FIndexName);
  const TVLMFieldDefs* shown = FHandle->FVisibleFieldDefs != nullptr
                                   ? FHandle->FVisibleFieldDefs.get()
                                   : FHandle->FFieldDefs.get();
  FIndexFieldCount = index->GetColumnCount();
  for (int32_t i = 0; i < FIndexFieldCount; ++i) {
    const std::string& name = index->GetIndexColumn(i).FieldName;
    const int32_t fieldNo = shown != nullptr ? shown->GetDefNumberByName(name) : -1;
    // A column that no shown field has (a projection left it out) maps to 0 and adds nothing.
    FIndexFieldMap.push_back(static_cast<uint16_t>(fieldNo + 1));
    if (fieldNo >= 0) FKeySize += shown->GetDef(fieldNo)->MemoryDataSize;
  }
}

void TVLMDataSet::SwitchToIndex(const std::string& IndexName) {
  ResetCursorRange();
  UpdateCursorPos();
  FHandle->DisableRecordBitmap();
  FHandle->SetIndexName(IndexName);
  FKeySize = 0;
  FIndexFieldCount = 0;
  GetIndexInfo();
}

namespace {

// Whether the advanced field definitions of a table with these constraints need the table's own
// field definitions: a NOT NULL or CHECK constraint names its field by object number in them
// (a missing one raises), and a constraint of another kind than those and the keys raises. Keys
// (primary, unique, foreign, their actions) leave the advanced definitions alone.
// Target := a copy of Source, as TVLMMetaObjectDefs::Assign makes it (the same definitions in
// the same order; a name met twice raises 10424 from Assign itself, nothing copied in place).
// When Target holds as many definitions as Source they are copied into in place instead of
// being freed and made again: a dataset opened again on a cursor of the same shape (a prepared
// statement run again, a result table reopened under its projection) allocates nothing here.
// A definition copied into ends as a new one would: TVLMFieldDef::Assign leaves TableFieldNo and
// FormatVersion alone, so those take a new definition's values.
void CopyShownFieldDefs(TVLMFieldDefs& Target, const TVLMFieldDefs& Source) {
  const int32_t count = Source.GetCount();
  if (&Target == &Source) return;
  if (Target.GetCount() != count) {
    Target.Assign(Source);
    return;
  }
  TVLMNameSet names;
  for (int32_t i = 0; i < count; ++i) {
    if (!names.Insert(Source.GetDef(i)->Name.str())) {
      Target.Assign(Source);  // raises 10424 for the name
      return;
    }
  }
  static const TVLMFieldDef fresh;
  for (int32_t i = 0; i < count; ++i) {
    TVLMFieldDef& def = *Target.GetDef(i);
    def.Assign(*Source.GetDef(i));
    def.TableFieldNo = fresh.TableFieldNo;
    def.FormatVersion = fresh.FormatVersion;
  }
}

bool AdvFieldDefsNeedTable(const TVLMConstraintDefs& Constraints) {
  for (int32_t i = 0; i < Constraints.GetCount(); ++i) {
    if (!ConstraintLeavesAdvFieldDefs(Constraints.GetDef(i)->GetConstraintType())) return true;
  }
  return false;
}

}  // namespace

void TVLMDataSet::TakeFieldDefsFrom(TVLMCursor& Cursor) {
  const TVLMFieldDefs& shown =
      Cursor.FVisibleFieldDefs != nullptr ? *Cursor.FVisibleFieldDefs : *Cursor.FFieldDefs;
  const TVLMFieldDefs& table = Cursor.FFieldDefs != nullptr ? *Cursor.FFieldDefs : shown;
  TVLMConstraintDefs noConstraints;
  const TVLMConstraintDefs& constraints =
      Cursor.FConstraintDefs != nullptr ? *Cursor.FConstraintDefs : noConstraints;
  const bool now = AdvFieldDefsNeedTable(constraints);
  // The conversion below may raise once the engine definitions were replaced: a restructure
  // copy still to be made from them is made first.
  if (now && FStoredAdvFieldDefsToMake) KeepStoredAdvFieldDefs();
  CopyShownFieldDefs(FVLMFieldDefs, shown);
  // A dataset read only through its cursor, with no field, keeps no field definitions of its
  // own: its readers take the engine definitions (VLMFieldDefs), which name the same columns.
  if (Fields().Count() == 0 && !MakesDefaultFields()) {
    if (FieldDefs().Count() > 0) FieldDefs().Clear();
  } else {
    ConvertVLMFieldDefsToFieldDefs(shown, constraints, FieldDefs());
  }
  if (now) {
    FAdvFieldDefsToMake = false;
    ConvertVLMFieldDefsToAdvFieldDefs(shown, table, constraints, FAdvFieldDefs);
  } else {
    FAdvFieldDefs.Clear();
  }
  ConvertConstraintDefsToForeignKeyDefs(constraints, FForeignKeyDefs);
  FConstraintDefs.Assign(constraints);
  // Without a constraint on a field the advanced definitions are the engine definitions' copy
  // converted (BuildAdvFieldDefs): made when first asked for, as most opens never read them.
  FAdvFieldDefsToMake = !now;
  // The restructure copy of the advanced definitions is made only when it is asked for or
  // before they change: most opens never read it.
  FStoredAdvFieldDefsPending = true;
  FStoredAdvFieldDefsToMake = false;
  FStoredForeignKeyDefs.Assign(FForeignKeyDefs);
}

void TVLMDataSet::BuildAdvFieldDefs() const {
  // Only while no constraint names a field (TakeFieldDefsFrom): the table's field definitions
  // take no part in the conversion then, and the shown ones stand in for them.
  ConvertVLMFieldDefsToAdvFieldDefs(FVLMFieldDefs, FVLMFieldDefs, FConstraintDefs, FAdvFieldDefs);
  FAdvFieldDefsToMake = false;
}

const TVLMAdvFieldDefs& TVLMDataSet::StoredAdvFieldDefs() const {
  KeepStoredAdvFieldDefs();
  return FStoredAdvFieldDefs;
}

void TVLMDataSet::KeepStoredAdvFieldDefs() const {
  if (FStoredAdvFieldDefsPending) {
    // Definitions still to be made go into the copy straight from the engine definitions.
    if (FAdvFieldDefsToMake)
      ConvertVLMFieldDefsToAdvFieldDefs(FVLMFieldDefs, FVLMFieldDefs, FConstraintDefs,
                                        FStoredAdvFieldDefs);
    else
      FStoredAdvFieldDefs.Assign(FAdvFieldDefs);
    FStoredAdvFieldDefsPending = false;
  }
  if (FStoredAdvFieldDefsToMake) {
    ConvertVLMFieldDefsToAdvFieldDefs(FVLMFieldDefs, FVLMFieldDefs, FConstraintDefs,
                                      FStoredAdvFieldDefs);
    FStoredAdvFieldDefsToMake = false;
  }
}

bool TVLMDataSet::GetIsIndexField(const TField& Field) const {
  if (Field.FieldNo() <= 0) return false;
  for (const uint16_t entry : FIndexFieldMap) {
    if (entry == Field.FieldNo()) return true;
  }
  return false;
}

// ---- Key buffers ---------------------------------------------------------------------------

void TVLMDataSet::AllocKeyBuffers() {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeAllocKeyBuffersNoCursor, ErrorLNilPointer);
  FreeKeyBuffers();
  FKeyBuffersAllowed = true;
}

uint8_t* TVLMDataSet::MakeKeyBuffer(TVLMKeyIndex Index) const {
  if (FHandle == nullptr) return nullptr;
  uint8_t* buffer = FHandle->AllocateKeyRecordBuffer();
  try {
    FHandle->InternalInitKeyBuffer(buffer);
  } catch (...) {
    FHandle->FreeRecordBuffer(buffer);
    throw;
  }
  FKeyBuffers[Index] = buffer;
  return buffer;
}

void TVLMDataSet::FreeKeyBuffers() noexcept {
  FKeyBuffersAllowed = false;
  for (uint8_t*& buffer : FKeyBuffers) {
    if (buffer != nullptr && FHandle != nullptr) FHandle->FreeRecordBuffer(buffer);
    buffer = nullptr;
  }
}

void TVLMDataSet::InitKeyBuffer(uint8_t* Buffer) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeInitKeyBufferNoCursor, ErrorLNilPointer);
  FHandle->InternalInitKeyBuffer(Buffer);
}

int32_t TVLMDataSet::KeyHeaderOffset() const {
  return FHandle != nullptr ? FHandle->FBookmarkOffset : -1;
}

bool TVLMDataSet::ResetCursorRange() {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeResetRangeNoCursor, ErrorLNilPointer);
  if (FHandle->FSQLFilter != nullptr) return false;
  bool reset = false;
  uint8_t* start = FKeyBuffers[kiCurRangeStart];
  uint8_t* end = FKeyBuffers[kiCurRangeEnd];
  const int32_t modified = KeyHeaderOffset() + kVLMKeyModifiedOffset;
  if ((start != nullptr && start[modified] != 0) || (end != nullptr && end[modified] != 0)) {
    if (start != nullptr) InitKeyBuffer(start);
    if (end != nullptr) InitKeyBuffer(end);
    reset = true;
  }
  FHandle->ResetRange();
  return reset;
}

// ---- Old and new values --------------------------------------------------------------------

void TVLMDataSet::CreateOldNewFieldValues() {
  FreeOldNewFieldValues();
  // One value a field of the advanced definitions: one a shown engine field definition.
  FOldNewValuesToMake = FAdvFieldDefsToMake ? FVLMFieldDefs.GetCount() : FAdvFieldDefs.Count();
}

void TVLMDataSet::MakeOldNewFieldValues() const {
  if (FOldNewValuesToMake < 0) return;
  std::vector<std::unique_ptr<TVLMVariant>> oldValues, newValues;
  oldValues.reserve(static_cast<size_t>(FOldNewValuesToMake));
  newValues.reserve(static_cast<size_t>(FOldNewValuesToMake));
  for (int32_t i = 0; i < FOldNewValuesToMake; ++i) {
    oldValues.push_back(std::make_unique<TVLMVariant>());
    newValues.push_back(std::make_unique<TVLMVariant>());
  }
  FOldValues = std::move(oldValues);
  FNewValues = std::move(newValues);
  FOldNewValuesToMake = -1;
}

void TVLMDataSet::FreeOldNewFieldValues() noexcept {
  FOldValues.clear();
  FNewValues.clear();
  FOldNewValuesToMake = -1;
}

