#include "engine/sql/VLMAOResultTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "engine/access/VLMDatabase.h"
#include "engine/core/VLMBTreeKey.h"
#include "engine/core/VLMFieldAccess.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTempEngine.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMExprNodeString.h"
#include "platform/Memory.h"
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
    field.NullByte = static_cast<size_t>(tableFieldNo / 8);
    field.NullBit = static_cast<uint8_t>(1u << (tableFieldNo % 8));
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
  PlanCopies();
  FAppendCursor = &cursor;
}

namespace {

// The null flags lead the record, one bit a field (SetNullFlag, here without a call): the
// planned field's byte and bit.
template <typename TField>
inline void ClearAppendedNullFlag(uint8_t* Record, const TField& Field) {
  Record[Field.NullByte] = static_cast<uint8_t>(Record[Field.NullByte] & ~Field.NullBit);
}
template <typename TField>
inline void SetAppendedNullFlag(uint8_t* Record, const TField& Field) {
  Record[Field.NullByte] = static_cast<uint8_t>(Record[Field.NullByte] | Field.NullBit);
}

}  // namespace

void TVLMAOResultTable::TKeptRecords::TFree::operator()(uint8_t* Bytes) const noexcept {
  SysFreeMem(Bytes);
}

void TVLMAOResultTable::TKeptRecords::Grow(size_t Size) {
  constexpr size_t kMost = std::numeric_limits<size_t>::max() / 2;
  if (Size > kMost || FSize > kMost - Size) throw std::bad_alloc();
  const size_t capacity = std::max({FSize + Size, FCapacity * 2, size_t{4096}});
  void* bytes = SysReallocMem(FBytes.get(), capacity);
  if (bytes == nullptr) throw std::bad_alloc();
  (void)FBytes.release();
  FBytes.reset(static_cast<uint8_t*>(bytes));
  FCapacity = capacity;
}

[[gnu::always_inline]] inline void TVLMAOResultTable::StoreField(uint8_t* Record,
                                                                  const TAppendField& Field,
                                                                  TVLMVariant& Value,
                                                                  const TAppendBytes* Bytes,
                                                                  const TVLMFieldDefs& Defs) {
  if (Bytes != nullptr && Bytes->Record != nullptr) {
    // A record's field: copied as the value a lent read of it gives would be (below), or made
    // that value where the copy does not apply.
    const TVLMFieldDef& source = *Bytes->Field;
    const TVLMFieldDef& stored = *Field.Stored;
    if (CheckNullFlag(Bytes->TableFieldNo, Bytes->Record)) {
      SetAppendedNullFlag(Record, Field);
      return;
    }
    const uint8_t* data = Bytes->Record + source.MemoryOffset;
    if (!Field.Text && !Field.CheckText && source.BaseFieldType == stored.BaseFieldType &&
        source.MemoryDataSize >= stored.MemoryDataSize) {
      CopyFieldBytes(Record + stored.MemoryOffset, data, stored.MemoryDataSize);
      ClearAppendedNullFlag(Record, Field);
      return;
    }
    Value.SetData(data, source.MemoryDataSize, source.BaseFieldType, false);
  }
  // A kept value is read where it is, or lent to Value where it must be converted.
  const TVLMVariant* given = &Value;
  if (Bytes != nullptr && Bytes->Record == nullptr && Bytes->Value != nullptr)
    given = Bytes->Value;
  // A text refused by CheckTextFits is longer than the shown field's size; its length is at
  // most its data size less the terminator, so a value within that is not tested.
  if (Field.CheckText && !given->GetIsNull() && given->DataSize - 1 > Field.Shown->Size)
    CheckTextFits(*given, *Field.Shown);
  if (given->GetIsNull()) {
    SetAppendedNullFlag(Record, Field);
    return;
  }
  const TVLMFieldDef& stored = *Field.Stored;
  const TVLMBaseFieldType type = stored.BaseFieldType;
  if (given->DataType != type) {
    if (given != &Value) {
      Value.Assign(*given, false);
      given = &Value;
    }
    Value.Cast(type);
  }
  if (!Field.Text && given->DataType == type && given->DataSize >= stored.MemoryDataSize) {
    CopyFieldBytes(Record + stored.MemoryOffset, given->Data, stored.MemoryDataSize);
    ClearAppendedNullFlag(Record, Field);
  } else if (Field.NarrowText && (given->DataType == bftChar || given->DataType == bftVarchar) &&
             given->DataSize > 0 && given->Data != nullptr) {
    // SetFieldDataFromValue's 8-bit text into a zero field: the text up to its zero byte, cut
    // to the field less its terminator; an empty one leaves the field null.
    // A kept text whose zero byte is known to be its last is not searched for it.
    const size_t room = static_cast<size_t>(stored.MemoryDataSize - 1);
    const bool tight = Bytes != nullptr && Bytes->TightText && given == Bytes->Value;
    const size_t length =
        tight ? std::min(room, static_cast<size_t>(given->DataSize - 1))
              : strnlen(static_cast<const char*>(given->Data),
                        std::min(room, static_cast<size_t>(given->DataSize)));
    if (length > 0) {
      std::memcpy(Record + stored.MemoryOffset, given->Data, length);
      ClearAppendedNullFlag(Record, Field);
    }
  } else {
    SetFieldDataFromValue(Field.TableFieldNo, Defs, *given, Record);
  }
}

[[gnu::always_inline]] inline bool TVLMAOResultTable::StoreKeptAsItIs(uint8_t* Record,
                                                                      const TAppendField& Field,
                                                                      const TAppendBytes& Given) {
  const TVLMVariant& given = *Given.Value;
  if (given.GetIsNull()) {
    SetAppendedNullFlag(Record, Field);
    return true;
  }
  const TVLMFieldDef& stored = *Field.Stored;
  if (given.DataType != stored.BaseFieldType) return false;
  if (!Field.Text) {
    if (Field.CheckText || given.DataSize < stored.MemoryDataSize) return false;
    CopyFieldBytes(Record + stored.MemoryOffset, given.Data, stored.MemoryDataSize);
    ClearAppendedNullFlag(Record, Field);
    return true;
  }
  // A text CheckTextFits would look at goes through StoreField.
  if (!Field.NarrowText || !Given.TightText || given.DataSize <= 0 || given.Data == nullptr ||
      (Field.CheckText && given.DataSize - 1 > Field.Shown->Size))
    return false;
  const size_t length = std::min(static_cast<size_t>(stored.MemoryDataSize - 1),
                                 static_cast<size_t>(given.DataSize - 1));
  if (length > 0) {
    std::memcpy(Record + stored.MemoryOffset, given.Data, length);
    ClearAppendedNullFlag(Record, Field);
  }
  return true;
}

void TVLMAOResultTable::AppendRecord(TVLMVariant* Values, const TAppendBytes* Bytes) {
  AppendRecord(Values, Bytes, nullptr);
}

void TVLMAOResultTable::AppendRecord(TVLMVariant* Values, const TAppendBytes* Bytes,
                                     const uint8_t* const* Records) {
  TVLMCursor& cursor = *Handle();
  if (FAppendCursor != &cursor) PlanAppend();
  // A record a sorted fill keeps is built where it is kept, at the end of the kept records
  // (taken back if building it fails); any other in the append buffer.
  const size_t size = FAppendTemplate.size();
  const bool keep = FKeepingRecords && FKeptRecords.size() + size <= VLMSortedFillMemoryLimit();
  const size_t keptAt = FKeptRecords.size();
  uint8_t* record = FAppendBuffer.data();
  if (keep) {
    record = FKeptRecords.Extend(size);
    std::memcpy(record, FAppendTemplate.data(), size);
  } else {
    std::memcpy(record, FAppendTemplate.data(), size);
  }
  const TVLMFieldDefs& defs = *cursor.FFieldDefs;
  try {
    // Each field as the cursor's SetFieldValue writes it into a record of this layout, its
    // table field found once. The record's fields are null and zero to begin with.
    const TAppendField* const plan = FAppendPlan.data();
    // Field i as StoreField stores it, a kept value that can be stored as it is without its tests.
    const auto store = [&](size_t i) __attribute__((always_inline)) {
      if (Bytes != nullptr && Bytes[i].Record == nullptr && Bytes[i].Value != nullptr &&
          StoreKeptAsItIs(record, plan[i], Bytes[i]))
        return;
      StoreField(record, plan[i], Values[i], Bytes != nullptr ? &Bytes[i] : nullptr, defs);
    };
    if (Records == nullptr) {
      const size_t fields = FAppendPlan.size();
      for (size_t i = 0; i < fields; ++i) store(i);
    } else {
      // The planned copies as StoreField makes them of their records' bytes, without its
      // tests; then every other field as StoreField stores it.
      const TRecordCopy* const members = FRecordCopies.data();
      for (const TCopyRun& run : FCopyRuns) {
        const TRecordCopy& whole = run.Whole;
        const uint8_t* from = Records[whole.Slot];
        if ((from[whole.SourceNullByte] & whole.SourceNullBit) == 0) {
          CopyFieldBytes(record + whole.Offset, from + whole.SourceOffset, whole.Size);
          ClearAppendedNullFlag(record, whole);
          continue;
        }
        for (size_t m = run.First; m < run.First + run.Count; ++m) {
          const TRecordCopy& copy = members[m];
          if ((from[copy.SourceNullByte] & copy.SourceNullBit) != 0) {
            SetAppendedNullFlag(record, copy);
            continue;
          }
          CopyFieldBytes(record + copy.Offset, from + copy.SourceOffset, copy.Size);
          ClearAppendedNullFlag(record, copy);
        }
      }
      const TCopyRequest* const requests = FCopyRequests.data();
      const size_t requested = FCopyRequests.size();
      for (const size_t i : FOtherFields) {
        if (i < requested && requests[i].Source != nullptr) {
          const TCopyRequest& request = requests[i];
          const TAppendBytes given{Records[request.Slot], request.Source, request.SourceNullNo,
                                   nullptr};
          StoreField(record, plan[i], Values[i], &given, defs);
        } else {
          store(i);
        }
      }
    }
  } catch (...) {
    if (keep) FKeptRecords.Shorten(keptAt);
    throw;
  }
  if (keep) return;
  // Past the memory limit: the kept records go to the table, then this one.
  if (FKeepingRecords) StopKeepingRecords();
  PostAppended(record);
}

void TVLMAOResultTable::PlanRecordCopy(int32_t FieldNo, const TVLMFieldDef& Source,
                                       int32_t SourceNullNo, size_t Slot) {
  if (FieldNo < 0 || SourceNullNo < 0) return;
  const auto field = static_cast<size_t>(FieldNo);
  if (FCopyRequests.size() <= field) FCopyRequests.resize(field + 1);
  FCopyRequests[field] = TCopyRequest{&Source, SourceNullNo, Slot};
  // The copies are made again with the next append's plan.
  FAppendCursor = nullptr;
}

void TVLMAOResultTable::ForgetRecordCopies() {
  FCopyRequests.clear();
  FRecordCopies.clear();
  FCopyRuns.clear();
  FOtherFields.clear();
  for (size_t i = 0; i < FAppendPlan.size(); ++i) FOtherFields.push_back(i);
}

void TVLMAOResultTable::PlanCopies() {
  FRecordCopies.clear();
  FCopyRuns.clear();
  FOtherFields.clear();
  for (size_t i = 0; i < FAppendPlan.size(); ++i) {
    const TAppendField& field = FAppendPlan[i];
    if (i < FCopyRequests.size() && FCopyRequests[i].Source != nullptr) {
      const TCopyRequest& request = FCopyRequests[i];
      const TVLMFieldDef& source = *request.Source;
      const TVLMFieldDef& stored = *field.Stored;
      // StoreField's test for a record's bytes stored as they stand, made once.
      if (!field.Text && !field.CheckText && source.BaseFieldType == stored.BaseFieldType &&
          source.MemoryDataSize >= stored.MemoryDataSize) {
        TRecordCopy copy;
        copy.Slot = request.Slot;
        copy.SourceNullByte = static_cast<size_t>(request.SourceNullNo / 8);
        copy.SourceNullBit = static_cast<uint8_t>(1u << (request.SourceNullNo % 8));
        copy.NullByte = field.NullByte;
        copy.NullBit = field.NullBit;
        copy.SourceOffset = source.MemoryOffset;
        copy.Offset = stored.MemoryOffset;
        copy.Size = stored.MemoryDataSize;
        FRecordCopies.push_back(copy);
        continue;
      }
    }
    FOtherFields.push_back(i);
  }
  // The copies in runs: a copy joins the run before it where its bytes and null flag follow
  // that run's in both records.
  for (size_t m = 0; m < FRecordCopies.size(); ++m) {
    const TRecordCopy& copy = FRecordCopies[m];
    if (!FCopyRuns.empty()) {
      TCopyRun& run = FCopyRuns.back();
      TRecordCopy& whole = run.Whole;
      if (copy.Slot == whole.Slot && copy.SourceNullByte == whole.SourceNullByte &&
          copy.NullByte == whole.NullByte && copy.SourceOffset == whole.SourceOffset + whole.Size &&
          copy.Offset == whole.Offset + whole.Size) {
        whole.Size += copy.Size;
        whole.SourceNullBit = static_cast<uint8_t>(whole.SourceNullBit | copy.SourceNullBit);
        whole.NullBit = static_cast<uint8_t>(whole.NullBit | copy.NullBit);
        ++run.Count;
        continue;
      }
    }
    FCopyRuns.push_back(TCopyRun{copy, m, 1});
  }
}

void TVLMAOResultTable::PostAppended(uint8_t* Record) {
  TVLMCursor& cursor = *Handle();
  struct TBuffers {
    TVLMCursor& Cursor;
    uint8_t* Current;
    uint8_t* Old;
    ~TBuffers() {
      Cursor.FCurrentRecordBuffer = Current;
      Cursor.FOldRecordBuffer = Old;
    }
  } restore{cursor, cursor.FCurrentRecordBuffer, cursor.FOldRecordBuffer};
  cursor.FCurrentRecordBuffer = Record;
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

bool TVLMAOResultTable::AppendKeptInOrder(const std::vector<uint32_t>& Order) {
  TVLMTemporaryTableData* data = TemporaryTableData();
  if (data == nullptr) return false;
  try {
    return data->AppendRecords(Handle(), FKeptRecords.data(), FAppendBuffer.size(), Order.data(),
                               Order.size());
  } catch (const std::exception& e) {
    DatabaseError(std::string(ErrorLInsertingRecord) + e.what(), this);
  } catch (...) {
    DatabaseError(ErrorLInsertingRecord, this);
  }
  return false;
}

int64_t TVLMAOResultTable::AppendLastAgain(int64_t Count) {
  TVLMCursor* cursor = Handle();
  TVLMTemporaryTableData* data = TemporaryTableData();
  if (Count <= 0 || data == nullptr || cursor == nullptr || FAppendCursor != cursor ||
      FKeepingRecords || FAppendBuffer.empty())
    return 0;
  // The record's number in each run of the store: always the one record in the append buffer.
  static constexpr uint32_t kSameRecord[512] = {};
  constexpr auto run = static_cast<int64_t>(std::size(kSameRecord));
  int64_t stored = 0;
  try {
    while (stored < Count) {
      const int64_t n = std::min(run, Count - stored);
      if (!data->AppendRecords(cursor, FAppendBuffer.data(), FAppendBuffer.size(), kSameRecord,
                               static_cast<size_t>(n)))
        break;
      stored += n;
    }
  } catch (const std::exception& e) {
    DatabaseError(std::string(ErrorLInsertingRecord) + e.what(), this);
  } catch (...) {
    DatabaseError(ErrorLInsertingRecord, this);
  }
  return stored;
}

// ---- Sorted fill ----------------------------------------------------------------------------

std::atomic<size_t>& VLMSortedFillMemoryLimit() {
  static std::atomic<size_t> limit{size_t{32} << 20};
  return limit;
}

namespace {

// The storage types a sorted fill orders, as the index compares them (TVLMBTreeKeyRef): each
// read at its own width, signed or not; 0 for any other type.
int32_t SortedPartWidth(TVLMBaseFieldType Type) {
  switch (Type) {
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
      return 8;
    default:
      return 0;
  }
}

bool SortedPartSigned(TVLMBaseFieldType Type) {
  return Type == bftSignedInt8 || Type == bftSignedInt16 || Type == bftSignedInt32 ||
         Type == bftSignedInt64 || Type == bftDate || Type == bftTime;
}

// The key layout of Order over the open table's fields, when every part is one a sorted fill
// orders (its width as its type's); else nothing.
std::optional<TVLMBTreeKeyRef> SortedKeyLayout(const TVLMIndexDef& Order, const TVLMCursor& Cursor) {
  if (Cursor.FFieldDefs == nullptr) return std::nullopt;
  TVLMBTreeKeyRef layout;
  layout.Assign(Order, Cursor.FFieldDefs.get());
  for (const TVLMKeyPart& part : layout.Parts) {
    const int32_t width = SortedPartWidth(part.BaseType);
    if (width == 0 || part.Size - 1 != width) return std::nullopt;
  }
  return layout;
}

// One part of a sorted fill's key, read from a record where the index reads it
// (TVLMBTreeKeyRef::MakeKeyFromRecordBuffer, then its comparison).
// Its null flag's byte and bit, the bits turned in its value (the sign bit of a signed one,
// every bit of a descending one) and the shift that brings its Width bytes to the top of a word
// are found once.
struct TSortedPart {
  size_t RecordOffset;
  int32_t FieldNo;  // its null flag
  uint32_t Width;
  bool Signed;
  bool Descending;
  size_t NullByte;
  uint8_t NullBit;
  uint64_t SignFlip;
  uint64_t Flip;
  uint32_t Shift;
};

std::vector<TSortedPart> SortedParts(const TVLMBTreeKeyRef& Layout) {
  std::vector<TSortedPart> parts;
  for (const TVLMKeyPart& part : Layout.Parts) {
    TSortedPart sorted{};
    sorted.RecordOffset = static_cast<size_t>(part.RecordOffset);
    sorted.FieldNo = part.FieldNo;
    sorted.Width = static_cast<uint32_t>(part.Size - 1);
    sorted.Signed = SortedPartSigned(part.BaseType);
    sorted.Descending = part.Descending;
    sorted.NullByte = static_cast<size_t>(part.FieldNo / 8);
    sorted.NullBit = static_cast<uint8_t>(1u << (part.FieldNo % 8));
    sorted.SignFlip = sorted.Signed ? uint64_t{1} << (sorted.Width * 8 - 1) : 0;
    sorted.Flip = sorted.Descending ? ~uint64_t{0} : 0;
    sorted.Shift = 64 - sorted.Width * 8;
    parts.push_back(sorted);
  }
  return parts;
}

// Writes the record's key so that the bytes compare (memcmp) as the index compares the keys: per
// part its null byte (a null first: 0, else 1) and the value big-endian, a signed value with its
// sign bit turned (a null's value bytes zero); a descending part with every byte inverted. Out
// has room for the key's bytes (the widths + 1 each) and 8 more, which are written over.
void WriteOrderedKey(const std::vector<TSortedPart>& Parts, const uint8_t* Record, uint8_t* Out) {
  size_t at = 0;
  for (const TSortedPart& part : Parts) {
    // CheckNullFlag's bit: the null flags lead the record, one a field.
    const bool null = (Record[part.NullByte] & part.NullBit) != 0;
    uint64_t value = 0;
    if (!null) {
      // The record's own byte order, as the index reads the value.
      switch (part.Width) {
        case 1:
          value = Record[part.RecordOffset];
          break;
        case 2: {
          uint16_t v;
          std::memcpy(&v, Record + part.RecordOffset, 2);
          value = v;
          break;
        }
        case 4: {
          uint32_t v;
          std::memcpy(&v, Record + part.RecordOffset, 4);
          value = v;
          break;
        }
        default:
          std::memcpy(&value, Record + part.RecordOffset, 8);
          break;
      }
      value ^= part.SignFlip;
    }
    const uint64_t flip = part.Flip;
    Out[at] = static_cast<uint8_t>((null ? 0u : 1u) ^ (flip & 0xFFu));
    // The value's Width bytes, most significant first, then zeros up to 8.
    const uint64_t bigEndian = __builtin_bswap64((value ^ flip) << part.Shift);
    std::memcpy(Out + at + 1, &bigEndian, 8);
    at += 1 + part.Width;
  }
}

// Below this many rows a comparison sort is as cheap as the radix sort's counting.
constexpr size_t kRadixSortRows = 64;

// OrderOfKeys by a least-significant-digit-first radix sort. The byte places where some key
// differs from the first are found first (a word of places at a time), and only those are
// counted. At such a place only the bits up to its highest varying one vary (above it every key
// has the first key's bits), so those low bits order the keys there; the places' low bits, the
// last place's lowest, are packed into digits of a few places each (as many bits as the rows
// make worth counting, at most 16), and each digit is a stable distribution of the rows by its
// value, the last digit first. A place where every key has the same byte leaves the order as it
// is. Equal keys keep their places (each pass is stable and the rows start in their own order),
// so the order is the comparison sort's.
std::vector<uint32_t> RadixOrderOfKeys(const std::vector<uint8_t>& Keys, size_t KeySize,
                                       size_t Rows) {
  std::vector<uint32_t> order(Rows);
  for (size_t r = 0; r < Rows; ++r) order[r] = static_cast<uint32_t>(r);
  if (Rows < 2 || KeySize == 0) return order;
  const uint8_t* keys = Keys.data();
  // Per place, the bits where a key's byte differs from the first key's.
  std::vector<uint8_t> differs(KeySize, 0);
  if (Keys.size() >= Rows * KeySize + 8) {
    // Read a word at each 8th place of a key: the bytes past the key (the next key's, or the
    // slack after the last) fall on places >= KeySize, which are not looked at.
    const size_t words = (KeySize + 7) / 8;
    std::vector<uint64_t> first(words), seen(words, 0);
    for (size_t w = 0; w < words; ++w) std::memcpy(&first[w], keys + w * 8, 8);
    for (size_t r = 1; r < Rows; ++r) {
      const uint8_t* key = keys + r * KeySize;
      for (size_t w = 0; w < words; ++w) {
        uint64_t word;
        std::memcpy(&word, key + w * 8, 8);
        seen[w] |= word ^ first[w];
      }
    }
    // The words hold the places in the keys' byte order.
    std::memcpy(differs.data(), seen.data(), KeySize);
  } else {
    for (size_t r = 1; r < Rows; ++r)
      for (size_t b = 0; b < KeySize; ++b) differs[b] |= keys[r * KeySize + b] ^ keys[b];
  }
  // A digit's bits: about the rows' own count (a counting pass costs its values as well as its
  // rows), at least a byte's, at most 16.
  const auto digitBits = static_cast<uint32_t>(
      std::clamp(static_cast<int>(std::bit_width(Rows)) - 1, 8, 16));
  // The places of the digit being gathered: where each lies in the key, its varying low bits,
  // and where they go in the digit (the last place's lowest).
  constexpr size_t kMostPlaces = 16;  // a place varies in one bit at least
  size_t at[kMostPlaces];
  uint32_t mask[kMostPlaces];
  uint32_t shift[kMostPlaces];
  size_t places = 0;
  std::vector<uint32_t> next(Rows);
  std::vector<uint16_t> digits(Rows);
  std::vector<uint32_t> count;
  // One stable distribution of the rows by the digit of the gathered places.
  const auto pass = [&](uint32_t bits) {
    count.assign(size_t{1} << bits, 0u);
    for (size_t r = 0; r < Rows; ++r) {
      const uint8_t* key = keys + r * KeySize;
      uint32_t digit = 0;
      for (size_t p = 0; p < places; ++p) digit |= (key[at[p]] & mask[p]) << shift[p];
      digits[r] = static_cast<uint16_t>(digit);
      ++count[digit];
    }
    uint32_t start = 0;
    for (uint32_t& n : count) {
      const uint32_t here = n;
      n = start;
      start += here;
    }
    for (const uint32_t r : order) next[count[digits[r]]++] = r;
    order.swap(next);
    places = 0;
  };
  uint32_t gathered = 0;
  for (size_t b = KeySize; b-- > 0;) {
    if (differs[b] == 0) continue;
    const auto bits = static_cast<uint32_t>(std::bit_width(differs[b]));
    if (gathered + bits > digitBits) {
      pass(gathered);
      gathered = 0;
    }
    at[places] = b;
    mask[places] = (1u << bits) - 1u;
    shift[places] = gathered;
    ++places;
    gathered += bits;
  }
  if (places > 0) pass(gathered);
  return order;
}

// The order of Rows keys of KeySize bytes each (one after another in Keys): ascending by the
// bytes, equal keys by their place.
std::vector<uint32_t> OrderOfKeys(const std::vector<uint8_t>& Keys, size_t KeySize, size_t Rows) {
  if (Rows >= kRadixSortRows) return RadixOrderOfKeys(Keys, KeySize, Rows);
  std::vector<uint32_t> order(Rows);
  if (KeySize <= 16) {
    // Two words a key, compared as numbers: the same order as the bytes.
    struct TPacked {
      uint64_t High;
      uint64_t Low;
      uint32_t Row;
    };
    std::vector<TPacked> packed(Rows);
    for (size_t r = 0; r < Rows; ++r) {
      uint8_t bytes[16] = {};
      std::memcpy(bytes, Keys.data() + r * KeySize, KeySize);
      uint64_t high = 0, low = 0;
      std::memcpy(&high, bytes, 8);
      std::memcpy(&low, bytes + 8, 8);
      packed[r] = {__builtin_bswap64(high), __builtin_bswap64(low), static_cast<uint32_t>(r)};
    }
    std::sort(packed.begin(), packed.end(), [](const TPacked& a, const TPacked& b) {
      if (a.High != b.High) return a.High < b.High;
      if (a.Low != b.Low) return a.Low < b.Low;
      return a.Row < b.Row;
    });
    for (size_t r = 0; r < Rows; ++r) order[r] = packed[r].Row;
    return order;
  }
  for (size_t r = 0; r < Rows; ++r) order[r] = static_cast<uint32_t>(r);
  const uint8_t* keys = Keys.data();
  std::sort(order.begin(), order.end(), [keys, KeySize](uint32_t a, uint32_t b) {
    const int c = std::memcmp(keys + a * KeySize, keys + b * KeySize, KeySize);
    return c < 0 || (c == 0 && a < b);
  });
  return order;
}

}  // namespace

bool TVLMAOResultTable::TakeOrderForSortedFill() {
  if (VLMSortedFillMemoryLimit() == 0 || FCreated || FNewIndexes.GetCount() != 1) return false;
  const TVLMIndexDef& order = *FNewIndexes.GetIndexDef(0);
  if (order.Unique || order.Primary || order.GetColumnCount() == 0) return false;
  for (int32_t i = 0; i < FNewFields.GetCount(); ++i)
    if (IsBLOBFieldType(FNewFields.GetDef(i)->BaseFieldType)) return false;
  for (int32_t i = 0; i < order.GetColumnCount(); ++i) {
    const TVLMFieldDef* field = FNewFields.GetFieldDefByName(order.GetIndexColumn(i).FieldName);
    if (field == nullptr || SortedPartWidth(field->BaseFieldType) == 0) return false;
  }
  FSortOrder = std::make_unique<TVLMIndexDef>();
  FSortOrder->Assign(order);
  FNewIndexes.Delete(0);
  return true;
}

void TVLMAOResultTable::AddKeptIndex() {
  if (FSortOrder == nullptr) return;
  const std::unique_ptr<TVLMIndexDef> order = std::move(FSortOrder);
  Handle()->AddIndex(*order);
}

bool TVLMAOResultTable::BeginSortedFill() {
  FSortedWithoutIndex = false;
  FSortFellBack = false;
  FKeepingRecords = false;
  if (FSortOrder == nullptr) return false;
  // Where the records cannot be kept, the table takes its index as CreateTable would have
  // given it (the table is empty: nothing to build).
  if (!CanAppendDirect() || RecordCount64() != 0 || !SortedKeyLayout(*FSortOrder, *Handle())) {
    AddKeptIndex();
    return false;
  }
  FKeptRecords.Release();
  FKeepingRecords = true;
  return true;
}

void TVLMAOResultTable::StopKeepingRecords() {
  FKeepingRecords = false;
  FSortFellBack = true;
  AddKeptIndex();
  // The table is still empty: its index is built once, when the fill ends.
  DeferIndexes();
  const size_t size = FAppendBuffer.size();
  for (size_t at = 0; size > 0 && at + size <= FKeptRecords.size(); at += size)
    PostAppended(FKeptRecords.data() + at);
  FKeptRecords.Release();
}

bool TVLMAOResultTable::EndSortedFill() {
  if (!FKeepingRecords) {
    if (FSortFellBack) BuildDeferredIndexes();
    return false;
  }
  FKeepingRecords = false;
  const std::optional<TVLMBTreeKeyRef> layout = SortedKeyLayout(*FSortOrder, *Handle());
  if (!layout) throw EVLMException(kCodeNoKeyIndex, ErrorLCannotFindIndex, FSortOrder->Name.str());
  const size_t size = FAppendBuffer.size();
  const size_t rows = size == 0 ? 0 : FKeptRecords.size() / size;
  const std::vector<TSortedPart> parts = SortedParts(*layout);
  size_t keySize = 0;
  for (const TSortedPart& part : parts) keySize += 1 + part.Width;
  // Each key written over the slack the one before left; 8 bytes of it after the last.
  std::vector<uint8_t> keys(rows * keySize + 8);
  for (size_t r = 0; r < rows; ++r)
    WriteOrderedKey(parts, FKeptRecords.data() + r * size, keys.data() + r * keySize);
  const std::vector<uint32_t> order = OrderOfKeys(keys, keySize, rows);
  if (!AppendKeptInOrder(order)) {
    for (const uint32_t r : order) PostAppended(FKeptRecords.data() + static_cast<size_t>(r) * size);
  }
  FKeptRecords.Release();
  FSortOrder.reset();
  FSortedWithoutIndex = true;
  return true;
}

// ---- Rows -----------------------------------------------------------------------------------

int64_t TVLMAOResultTable::RecordCount64() {
  CheckActive();
  return Handle()->GetRecordCount();
}

std::string TVLMAOResultTable::FieldName(int32_t FieldNo) {
  return VLMFieldDefs().GetDef(FieldNo)->Name.str();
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
