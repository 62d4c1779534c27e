#include "engine/sql/VLMAOResultTable.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/access/VLMDatabase.h"
#include "engine/core/VLMFieldAccess.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTempEngine.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMExprNodeString.h"
#include "platform/StringList.h"
#include "platform/Text1252.h"
#include "platform/db/DBError.h"

namespace {

constexpr int32_t kCodeKeyFieldNumber = 10306;
constexpr int32_t kCodeNoKeyIndex = 10325;
constexpr char kTempDatabaseName[] = "TEMP";

std::vector<std::string> SplitNames(const std::string& Text) {
  TStringList list;
  FillFieldNames(list, Text);
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (!list[i].empty()) names.push_back(list[i]);
  }
  return names;
}

}  // namespace

TVLMAOResultTable::TVLMAOResultTable() : TVLMDataSet(nullptr) {}

TVLMAOResultTable::~TVLMAOResultTable() {
  FreeProbe();
  try {
    Close();
  } catch (...) {
    // A destructor does not raise; the cursor goes below all the same.
  }
  if (FKeptCursor != nullptr) {
    FKeptHandle = nullptr;
    try {
      FKeptCursor->CloseTable();
    } catch (...) {
      // As above.
    }
    FKeptCursor.reset();
  }
  if (FAttached) {
    try {
      SetDBFlag(kVLMDBFlagTableOperation, false);
    } catch (...) {
      // As above.
    }
  }
}

void TVLMAOResultTable::SetTableName(const std::string& Name) {
  CheckInactive();
  FreeProbe();
  FTableName = Name;
}

void TVLMAOResultTable::SetTemporary(bool Value) {
  CheckInactive();
  FTemporary = Value;
  if (Value) {
    SetInMemory(false);
    SetDatabaseName(kTempDatabaseName);
  }
}

void TVLMAOResultTable::Attach() {
  if (FAttached) return;
  SetDBFlag(kVLMDBFlagTableOperation, true);
  FAttached = true;
}

bool TVLMAOResultTable::TableExists(const std::string& Name) {
  Attach();
  return Database()->TableExists(Name);
}

void TVLMAOResultTable::ClearDefinitions() {
  FNewFields.Clear();
  FNewIndexes.Clear();
}

TVLMFieldDef& TVLMAOResultTable::AddFieldDef(const std::string& Name, TVLMAdvancedFieldType Type,
                                             int32_t Size) {
  TVLMFieldDef* field = FNewFields.AddCreated();
  field->Name = Name;
  field->SetFieldDefDataType(Type, Size);
  return *field;
}

TVLMFieldDef* TVLMAOResultTable::FindFieldDef(const std::string& Name) const {
  return FNewFields.GetFieldDefByName(Name);
}

void TVLMAOResultTable::AddIndexDef(const std::string& Name, const std::string& Fields,
                                    const std::string& DescFields,
                                    const std::string& CaseInsFields) {
  const std::vector<std::string> fields = SplitNames(Fields);
  const std::vector<std::string> desc = SplitNames(DescFields);
  const std::vector<std::string> noCase = SplitNames(CaseInsFields);
  std::vector<std::string> directions, cases;
  for (const std::string& field : fields) {
    bool isDesc = false, isNoCase = false;
    for (const std::string& d : desc) isDesc = isDesc || d == field;
    for (const std::string& c : noCase) isNoCase = isNoCase || c == field;
    directions.push_back(isDesc ? "DESC" : "ASC");
    cases.push_back(isNoCase ? "NO_CASE" : "CASE");
  }
  TVLMIndexDef* index = FNewIndexes.AddCreated();
  index->Name = Name;
  index->AssignByNames(fields, directions, cases);
}

void TVLMAOResultTable::CreateTable() {
  CheckInactive();
  Attach();
  std::unique_ptr<TVLMCursor> creator = NewCursor(FTableName, "");
  // A TEMP table's field definitions go as they are: its engine copies them into the table and
  // only numbers them on the way. Other engines get a copy, as the index definitions always do.
  TVLMFieldDefs copied;
  if (!FTemporary) copied.Assign(FNewFields);
  TVLMIndexDefs indexes;
  indexes.Assign(FNewIndexes);
  creator->CreateTable(FTemporary ? &FNewFields : &copied,
                       indexes.GetCount() > 0 ? &indexes : nullptr, nullptr);
  FCreated = true;
}

void TVLMAOResultTable::DeleteTable() {
  FreeProbe();
  Close();
  if (FKeptCursor != nullptr) {
    FKeptHandle = nullptr;
    FKeptCursor->CloseTable();
    FKeptCursor.reset();
  }
  Attach();
  if (!Database()->TableExists(FTableName)) return;
  std::unique_ptr<TVLMCursor> deleter = NewCursor(FTableName, "");
  deleter->DeleteTable(true);
}

int32_t TVLMAOResultTable::IndexCount() {
  if (Handle() != nullptr && Handle()->GetIndexDefs() != nullptr)
    return Handle()->GetIndexDefs()->GetCount();
  return FNewIndexes.GetCount();
}

std::string TVLMAOResultTable::IndexNameAt(int32_t Index) {
  if (Handle() != nullptr && Handle()->GetIndexDefs() != nullptr)
    return Handle()->GetIndexDefs()->GetDef(Index)->Name;
  return FNewIndexes.GetDef(Index)->Name;
}

void TVLMAOResultTable::SetIndexName(const std::string& Name) {
  FreeProbe();
  FIndexName = Name;
  if (Handle() == nullptr) return;
  CheckBrowseMode();
  Handle()->SetIndexName(Name);
  GetIndexInfo();
  First();
}

std::unique_ptr<TVLMCursor> TVLMAOResultTable::CreateHandle() {
  if (FKeptCursor != nullptr) {
    FKeptHandle = FKeptCursor.get();
    return std::unique_ptr<TVLMCursor>(FKeptCursor.get());
  }
  std::unique_ptr<TVLMCursor> cursor = NewCursor(FTableName, FIndexName);
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  // The index is resolved against the definitions the open read.
  cursor->SetIndexName(FIndexName);
  return cursor;
}

TRecordBuffer TVLMAOResultTable::GetStateBuffer(TDataSetState State) const {
  return State == dsSetKey ? KeyBuffer(kiLookup) : nullptr;
}

// ---- Key search -----------------------------------------------------------------------------

void TVLMAOResultTable::FreeProbe() noexcept {
  if (FProbe == nullptr) return;
  FProbe->SearchState.KeyRecordBuffer = nullptr;
  FProbe->FCurrentRecordBuffer = nullptr;
  FProbe->FreeRecordBuffer(FProbeRecord);
  FProbe->FreeRecordBuffer(FProbeKey);
  try {
    FProbe->CloseTable();
  } catch (...) {
    // The probe only read; it goes all the same.
  }
  FProbe.reset();
}

void TVLMAOResultTable::OpenProbe() {
  if (FProbe != nullptr) return;
  CheckActive();
  if (FIndexName.empty()) throw EVLMException(kCodeNoKeyIndex, ErrorLCannotFindIndex, FIndexName);
  std::unique_ptr<TVLMCursor> made = NewCursor(FTableName, FIndexName);
  FProbe.reset(static_cast<TVLMLocalCursor*>(made.release()));
  try {
    FProbe->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FProbe->SetIndexName(FIndexName);
    if (!FProbe->IsIndexApplied())
      throw EVLMException(kCodeNoKeyIndex, ErrorLCannotFindIndex, FIndexName);
    FProbeRecord = FProbe->AllocateRecordBuffer();
    FProbe->FCurrentRecordBuffer = FProbeRecord;
    FProbeKey = FProbe->AllocateKeyRecordBuffer();
  } catch (...) {
    FreeProbe();
    throw;
  }
}

void TVLMAOResultTable::SetKey() {
  OpenProbe();
  FProbe->InternalInitKeyBuffer(FProbeKey);
}

void TVLMAOResultTable::SetKeyFieldValue(const TVLMVariant& Value, int32_t FieldNo) {
  OpenProbe();
  const int32_t count = FieldCount();
  if (FieldNo < 0 || FieldNo >= count)
    throw EVLMException(kCodeKeyFieldNumber, ErrorLInvalidFieldNumber, FieldNo, count);
  int32_t tableFieldNo = FieldNo;
  if (Handle()->FVisibleFieldDefs != nullptr)
    tableFieldNo = Handle()->FVisibleFieldDefs->GetDef(FieldNo)->TableFieldNo;
  TVLMVariant value;
  value.Assign(Value, true);
  FProbe->SetFieldValue(value, tableFieldNo, true, FProbeKey);
}

bool TVLMAOResultTable::GotoKey() {
  OpenProbe();
  FProbe->SearchState.KeyRecordBuffer = FProbeKey;
  // Every column of the index takes part.
  const TVLMIndexDef* index = FProbe->GetIndexDefs()->GetIndexDefByName(FIndexName);
  FProbe->SearchState.KeyFieldCount = index != nullptr ? index->GetColumnCount() : 0;
  const bool found = FProbe->FindKey(scEqual);
  FProbe->SearchState.KeyRecordBuffer = nullptr;
  return found;
}

// ---- Bulk fill ------------------------------------------------------------------------------

TVLMTemporaryTableData* TVLMAOResultTable::TemporaryTableData() const {
  const auto* cursor = dynamic_cast<const TVLMLocalCursor*>(Handle());
  return cursor != nullptr ? dynamic_cast<TVLMTemporaryTableData*>(cursor->TableData()) : nullptr;
}

bool TVLMAOResultTable::DeferIndexes() {
  if (!Active() || FProbe != nullptr || !FIndexName.empty()) return false;
  TVLMTemporaryTableData* data = TemporaryTableData();
  return data != nullptr && data->DeferIndexes();
}

void TVLMAOResultTable::BuildDeferredIndexes() {
  TVLMTemporaryTableData* data = TemporaryTableData();
  if (data != nullptr) data->BuildDeferredIndexes(Handle());
}

// ---- Direct append --------------------------------------------------------------------------

namespace {

// The fields a dataset shows through Cursor, in their order.
const TVLMFieldDefs* ShownFields(const TVLMCursor& Cursor) {
  return Cursor.FVisibleFieldDefs != nullptr ? Cursor.FVisibleFieldDefs.get()
                                             : Cursor.FFieldDefs.get();
}

}  // namespace

bool TVLMAOResultTable::CanAppendDirect() {
  if (!Active() || State() != dsBrowse || FProbe != nullptr || FProjectionApplied) return false;
  const TVLMCursor* cursor = Handle();
  if (cursor == nullptr || ShownFields(*cursor) == nullptr || TemporaryTableData() == nullptr)
    return false;
  if (BeforeInsert || AfterInsert || BeforePost || AfterPost || OnNewRecord || BeforeScroll ||
      AfterScroll || IsBeforeInsertRecordAssigned() || IsAfterInsertRecordAssigned())
    return false;
  const TVLMFieldDefs& fields = *ShownFields(*cursor);
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    if (IsBLOBFieldType(fields.GetDef(i)->BaseFieldType)) return false;
  return fields.GetCount() == FieldCount();
}

void TVLMAOResultTable::PlanAppend() {
  TVLMCursor& cursor = *Handle();
  const TVLMFieldDefs& shown = *ShownFields(cursor);
  FAppendPlan.clear();
  for (int32_t i = 0; i < shown.GetCount(); ++i) {
    const TVLMFieldDef& def = *shown.GetDef(i);
    // The table field a shown field number stands for, as the cursor resolves it.
    const int32_t tableFieldNo = cursor.FVisibleFieldDefs != nullptr ? def.TableFieldNo : i;
    if (tableFieldNo < 0 || tableFieldNo >= cursor.FFieldDefs->GetCount())
      throw EVLMException(kCodeKeyFieldNumber, ErrorLInvalidFieldNumber, tableFieldNo,
                          cursor.FFieldDefs->GetCount());
    const TVLMFieldDef& stored = *cursor.FFieldDefs->GetDef(tableFieldNo);
    const TVLMBaseFieldType type = stored.BaseFieldType;
    TAppendField field;
    field.Shown = &def;
    field.Stored = &stored;
    field.TableFieldNo = tableFieldNo;
    field.Text = type == bftChar || type == bftVarchar || type == bftWideChar ||
                 type == bftWideVarchar;
    // CheckTextFits refuses a text for a shown text field only.
    const TVLMBaseFieldType shownType = def.BaseFieldType;
    field.CheckText = shownType == bftChar || shownType == bftVarchar ||
                      shownType == bftWideChar || shownType == bftWideVarchar;
    FAppendPlan.push_back(field);
  }
  FAppendBuffer.assign(static_cast<size_t>(GetRecordBufferSize()), 0);
  // Every record starts as InitRecord leaves one: a TEMP table holds query results, which take
  // no default values, so that is the same record every time (all fields null and zero).
  FAppendTemplate.assign(FAppendBuffer.size(), 0);
  InitRecord(FAppendTemplate.data());
  const int32_t fieldCount = cursor.FFieldDefs->GetCount();
  for (TAppendField& field : FAppendPlan) {
    const TVLMFieldDef& stored = *field.Stored;
    // An 8-bit text field written in place: its layout as SetFieldData checks it, and inside
    // the record (the null flag's byte included).
    field.NarrowText =
        (stored.BaseFieldType == bftChar || stored.BaseFieldType == bftVarchar) &&
        IsFieldLayoutUsable(stored, fieldCount, FAppendBuffer.data()) &&
        static_cast<size_t>(stored.MemoryOffset) + static_cast<size_t>(stored.MemoryDataSize) <=
            FAppendBuffer.size() &&
        static_cast<size_t>(field.TableFieldNo / 8) < FAppendBuffer.size();
  }
  FAppendCursor = &cursor;
}

namespace {

// The null flags lead the record, one bit a field (SetNullFlag).
inline void ClearAppendedNullFlag(uint8_t* Record, int32_t FieldNo) {
  Record[FieldNo / 8] = static_cast<uint8_t>(Record[FieldNo / 8] & ~(1u << (FieldNo % 8)));
}

}  // namespace

void TVLMAOResultTable::AppendRecord(TVLMVariant* Values) {
  TVLMCursor& cursor = *Handle();
  if (FAppendCursor != &cursor) PlanAppend();
  uint8_t* record = FAppendBuffer.data();
  std::memcpy(record, FAppendTemplate.data(), FAppendTemplate.size());
  const TVLMFieldDefs& defs = *cursor.FFieldDefs;
  // Each field as the cursor's SetFieldValue writes it into a record of this layout, its
  // table field found once. The record's fields are null and zero to begin with.
  for (size_t i = 0; i < FAppendPlan.size(); ++i) {
    const TAppendField& field = FAppendPlan[i];
    TVLMVariant& value = Values[i];
    if (field.CheckText) CheckTextFits(value, *field.Shown);
    if (value.GetIsNull()) {
      SetNullFlag(true, field.TableFieldNo, record);
      continue;
    }
    const TVLMFieldDef& stored = *field.Stored;
    const TVLMBaseFieldType type = stored.BaseFieldType;
    value.Cast(type);
    if (!field.Text && value.DataType == type && value.DataSize >= stored.MemoryDataSize) {
      std::memcpy(record + stored.MemoryOffset, value.Data,
                  static_cast<size_t>(stored.MemoryDataSize));
      ClearAppendedNullFlag(record, field.TableFieldNo);
    } else if (field.NarrowText && (value.DataType == bftChar || value.DataType == bftVarchar) &&
               value.DataSize > 0 && value.Data != nullptr) {
      // SetFieldDataFromValue's 8-bit text into a zero field: the text up to its zero byte,
      // cut to the field less its terminator; an empty one leaves the field null.
      const size_t room = static_cast<size_t>(stored.MemoryDataSize - 1);
      const size_t length =
          strnlen(static_cast<const char*>(value.Data),
                  std::min(room, static_cast<size_t>(value.DataSize)));
      if (length > 0) {
        std::memcpy(record + stored.MemoryOffset, value.Data, length);
        ClearAppendedNullFlag(record, field.TableFieldNo);
      }
    } else {
      SetFieldDataFromValue(field.TableFieldNo, defs, value, record);
    }
  }
  struct TBuffers {
    TVLMCursor& Cursor;
    uint8_t* Current;
    uint8_t* Old;
    ~TBuffers() {
      Cursor.FCurrentRecordBuffer = Current;
      Cursor.FOldRecordBuffer = Old;
    }
  } restore{cursor, cursor.FCurrentRecordBuffer, cursor.FOldRecordBuffer};
  cursor.FCurrentRecordBuffer = record;
  cursor.FOldRecordBuffer = nullptr;
  try {
    cursor.InternalPost(true);
  } catch (const std::exception& e) {
    DatabaseError(std::string(ErrorLInsertingRecord) + e.what(), this);
  } catch (...) {
    DatabaseError(ErrorLInsertingRecord, this);
  }
  if (cursor.FStatusCode != kVLMStatusOK) DatabaseError(cursor.FStatusMessage, this);
}

// ---- Rows -----------------------------------------------------------------------------------

int64_t TVLMAOResultTable::RecordCount64() {
  CheckActive();
  return Handle()->GetRecordCount();
}

std::string TVLMAOResultTable::FieldName(int32_t FieldNo) {
  return FieldDefs().Items(FieldNo)->Name();
}

void TVLMAOResultTable::ApplyProjection(const std::vector<std::string>& SourceNames,
                                        const std::vector<std::string>& ResultNames) {
  CheckActive();
  bool same = static_cast<int32_t>(ResultNames.size()) == FieldCount();
  for (size_t i = 0; same && i < ResultNames.size(); ++i)
    same = FieldName(static_cast<int32_t>(i)) == ResultNames[i] && SourceNames[i] == ResultNames[i];
  if (same) return;
  FreeProbe();
  TVLMCursor* cursor = Handle();
  if (FKeptCursor == nullptr) {
    FKeptCursor.reset(cursor);
    FKeptHandle = cursor;
  }
  Close();  // leaves the kept cursor (and its table) open
  cursor->ApplyProjection(SourceNames, ResultNames);
  FProjectionApplied = true;
  Open();
}
