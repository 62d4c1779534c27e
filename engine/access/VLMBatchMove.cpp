#include "engine/access/VLMBatchMove.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMErrorText.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMTypes.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"

namespace {

constexpr size_t kBatchMoveSourceNameLimit = 255;

bool BatchMoveIsText(const Variant& Value) {
  const TVarType type = Value.VarType() & varTypeMask;
  return type == varString || type == varOleStr;
}

// Whether the value written reads back as the value given: null equals null, texts compare
// exactly, arrays (a binary BLOB's bytes) element by element, other values by their text.
bool BatchMoveSameValue(const Variant& Written, const Variant& Given) {
  const bool writtenNull = Written.IsNull() || Written.IsEmpty();
  const bool givenNull = Given.IsNull() || Given.IsEmpty();
  if (writtenNull || givenNull) return writtenNull == givenNull;
  if (Written.IsArray() || Given.IsArray()) {
    if (!Written.IsArray() || !Given.IsArray()) return false;
    const TVarType bytes = varArray | varByte;
    if (Written.VarType() == bytes && Given.VarType() == bytes)
      return Written.ByteCount() == Given.ByteCount() &&
             (Written.ByteCount() == 0 ||
              std::memcmp(Written.ByteData(), Given.ByteData(), Written.ByteCount()) == 0);
    const int32_t count = Written.HighBound() - Written.LowBound();
    if (count != Given.HighBound() - Given.LowBound()) return false;
    for (int32_t i = 0; i <= count; ++i)
      if (!BatchMoveSameValue(Written.GetElement(Written.LowBound() + i),
                              Given.GetElement(Given.LowBound() + i)))
        return false;
    return true;
  }
  if (BatchMoveIsText(Written) && BatchMoveIsText(Given))
    return Written.AsString() == Given.AsString();
  return VarToStr(Written) == VarToStr(Given);
}

// Copies From's fields into To's by position, for the fields both have; non-null large
// integers as int64, the others by assignment (a null clears).
void BatchMoveCopyByPosition(TDataSet& From, TDataSet& To) {
  const int32_t count = std::min(From.Fields().Count(), To.Fields().Count());
  for (int32_t i = 0; i < count; ++i) {
    const TField& source = *From.Fields()[i];
    TField& dest = *To.Fields()[i];
    if (source.DataType() == ftLargeint && !source.IsNull())
      dest.SetAsLargeInt(source.AsLargeInt());
    else
      dest.Assign(source);
  }
}

// The engine field behind a data field of DataSet's cursor: the table field (engine records
// have the table's layout) and its number; nil when the cursor shows no such field or its
// shown definition differs from the table's in storage.
const TVLMFieldDef* BatchMoveEngineField(const TVLMDataSet& DataSet, const TField& Field,
                                         int32_t& TableFieldNo) {
  const TVLMCursor* cursor = DataSet.Handle();
  if (cursor == nullptr) return nullptr;
  // Without a list of its own the cursor shows the table's fields.
  const TVLMFieldDefs* shownList = cursor->FVisibleFieldDefs != nullptr
                                       ? cursor->FVisibleFieldDefs.get()
                                       : cursor->FFieldDefs.get();
  if (shownList == nullptr || cursor->FFieldDefs == nullptr || Field.FieldNo() <= 0 ||
      Field.FieldNo() > shownList->GetCount())
    return nullptr;
  const TVLMFieldDef* shown = shownList->GetDef(Field.FieldNo() - 1);
  if (shown == nullptr) return nullptr;
  TableFieldNo = cursor->FVisibleFieldDefs != nullptr ? shown->TableFieldNo : Field.FieldNo() - 1;
  if (TableFieldNo < 0 || TableFieldNo >= cursor->FFieldDefs->GetCount()) return nullptr;
  const TVLMFieldDef* table = cursor->FFieldDefs->GetDef(TableFieldNo);
  if (table == nullptr || table->BaseFieldType != shown->BaseFieldType ||
      table->AdvancedFieldType != shown->AdvancedFieldType ||
      table->MemoryDataSize != shown->MemoryDataSize)
    return nullptr;
  return table;
}

// Whether the record form of an integer field kind holds every value of an integer storage.
bool BatchMoveRecordIntHolds(TFieldType Kind, TVLMBaseFieldType Storage) {
  switch (Kind) {
    case ftSmallint:
      return Storage == bftSignedInt8 || Storage == bftSignedInt16 || Storage == bftUnsignedInt8;
    case ftWord:
      return Storage == bftUnsignedInt8 || Storage == bftUnsignedInt16;
    case ftInteger:
    case ftAutoInc:
      return Storage == bftSignedInt8 || Storage == bftSignedInt16 || Storage == bftSignedInt32 ||
             Storage == bftUnsignedInt8 || Storage == bftUnsignedInt16;
    case ftLargeint:
      return Storage != bftUnknown;
    default:
      return false;
  }
}

// The engine values of a date and of a time of day whose conversion to the record form and
// back (VLMDataSetRecords.cpp) gives the same value: a day at most 1e8 days from 1899-12-30 (the
// time stamp's limit; it raises beyond), a millisecond of the day (others change).
constexpr int32_t kBatchMoveDateReach = 100000000;
constexpr int32_t kBatchMoveLowestDate = DateDelta - kBatchMoveDateReach;
constexpr int32_t kBatchMoveHighestDate = DateDelta + kBatchMoveDateReach;
constexpr int32_t kBatchMoveLastMillisecond = MSecsPerDay - 1;

// Whether a date or time field is stored as the engine's 4-byte date or time of day, which moves
// Bounded (Low..High are then its bounds).
bool BatchMoveBoundedKind(const TField& Field, const TVLMFieldDef& Def, int64_t& Low,
                          int64_t& High) {
  if (Def.MemoryDataSize != 4 || Field.DataSize() != 4) return false;
  if (Field.DataType() == ftDate && Def.BaseFieldType == bftDate &&
      Def.AdvancedFieldType == aftDate) {
    Low = kBatchMoveLowestDate;
    High = kBatchMoveHighestDate;
    return true;
  }
  if (Field.DataType() == ftTime && Def.BaseFieldType == bftTime &&
      Def.AdvancedFieldType == aftTime) {
    Low = 0;
    High = kBatchMoveLastMillisecond;
    return true;
  }
  return false;
}

// The bytes of an integer storage type, 0 for the others.
int32_t BatchMoveIntWidth(TVLMBaseFieldType Base) {
  return IsIntegerFieldType(Base) ? GetDataSizeInMemory(Base, 0) : 0;
}

// The integer kinds that move between storages (an auto-increment field keeps to its own).
bool BatchMoveIsIntegerKind(TFieldType Kind) {
  return Kind == ftSmallint || Kind == ftWord || Kind == ftInteger || Kind == ftLargeint;
}

// Whether two integer fields' record forms hold every value of their storages (the
// field-by-field way then moves the source's value exactly, and writes every value of the
// destination's storage as it is), and then how the value moves Bounded: the source's
// signedness, the destination's bytes and its storage's range as the bounds.
bool BatchMoveIntegerBounds(const TField& Source, const TVLMFieldDef& SourceDef, const TField& Dest,
                            const TVLMFieldDef& DestDef, bool& Signed, int32_t& DestSize,
                            int64_t& Low, int64_t& High) {
  const int32_t sourceWidth = BatchMoveIntWidth(SourceDef.BaseFieldType);
  const int32_t destWidth = BatchMoveIntWidth(DestDef.BaseFieldType);
  if (sourceWidth == 0 || destWidth == 0 || SourceDef.MemoryDataSize != sourceWidth ||
      DestDef.MemoryDataSize != destWidth ||
      !BatchMoveRecordIntHolds(Source.DataType(), SourceDef.BaseFieldType) ||
      !BatchMoveRecordIntHolds(Dest.DataType(), DestDef.BaseFieldType))
    return false;
  Signed = SourceDef.BaseFieldType <= bftSignedInt64;
  DestSize = destWidth;
  if (destWidth == 8) {
    Low = std::numeric_limits<int64_t>::min();
    High = std::numeric_limits<int64_t>::max();
  } else if (DestDef.BaseFieldType <= bftSignedInt64) {
    High = (int64_t{1} << (8 * destWidth - 1)) - 1;
    Low = -High - 1;
  } else {
    Low = 0;
    High = (int64_t{1} << (8 * destWidth)) - 1;
  }
  return true;
}

// An integer of Size bytes (1, 2, 4 or 8; little-endian), Signed or not.
inline int64_t BatchMoveLoadInt(const uint8_t* From, int32_t Size, bool Signed) {
  uint64_t bits = 0;
  std::memcpy(&bits, From, static_cast<size_t>(Size));
  if (Size == 8 || !Signed) return static_cast<int64_t>(bits);
  const int shift = 64 - 8 * Size;
  return static_cast<int64_t>(bits << shift) >> shift;
}

// How a raw step may move between the engine records: where the dataset's conversion of the
// field to its record form and back is the identity (see the conversions of
// VLMDataSetRecords.cpp), else None.
TVLMBatchMove::TEngineCopy BatchMoveEngineKind(const TField& Field, const TVLMFieldDef& Def) {
  using Kind = TVLMBatchMove::TEngineCopy;
  int64_t low = 0;
  int64_t high = 0;
  if (BatchMoveBoundedKind(Field, Def, low, high)) return Kind::Bounded;
  const TVLMBaseFieldType base = Def.BaseFieldType;
  if (Def.MemoryDataSize <= 0 || Field.DataSize() <= 0 || IsBLOBFieldType(base) ||
      base == bftBFile || base == bftUnknown || base == bftWideChar || base == bftWideVarchar ||
      base == bftSingle || base == bftExtended || base == bftDate || base == bftTime ||
      base == bftDateTime || Def.AdvancedFieldType == aftSingle ||
      Def.AdvancedFieldType == aftExtended || Def.AdvancedFieldType == aftTimeStamp)
    return Kind::None;
  switch (Field.DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return Kind::None;
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
      if (base >= bftSignedInt8 && base <= bftUnsignedInt32)
        return BatchMoveRecordIntHolds(Field.DataType(), base) ? Kind::Bytes : Kind::None;
      break;
    default:
      break;
  }
  if (base == bftChar || base == bftVarchar)
    return std::min(Field.DataSize(), Def.MemoryDataSize) > 1 ? Kind::Text : Kind::None;
  // The dataset copies the others as bytes: whole when the record form holds them all.
  return Field.DataSize() >= Def.MemoryDataSize ? Kind::Bytes : Kind::None;
}

// SetNullFlag in place: the copy of every row sets one flag per field.
inline void BatchMoveSetNullFlag(bool Value, int32_t FieldNo, uint8_t* Buffer) {
  uint8_t& byte = Buffer[FieldNo / 8];
  const auto mask = static_cast<uint8_t>(1u << (FieldNo % 8));
  byte = Value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// Drops a dataset's pending insert, edit or key, back to browse mode (a rolled-back batch must
// leave no record that a later move or close would post); never throws.
void BatchMoveCancelPending(TDataSet* DataSet) noexcept {
  try {
    if (DataSet != nullptr && (DataSet->State() == dsInsert || DataSet->State() == dsEdit ||
                               DataSet->State() == dsSetKey))
      DataSet->Cancel();
  } catch (...) {
  }
}

}  // namespace

TVLMBatchMove::TVLMBatchMove(TComponent* AOwner) : TComponent(AOwner) {}

TVLMBatchMove::~TVLMBatchMove() {
  SetSource(nullptr);
  SetDestination(nullptr);
}

void TVLMBatchMove::SetDestination(TVLMTable* Value) {
  if (Value == FDestination) return;
  if (FDestination != nullptr && FDestination != FSource) RemoveFreeNotification(FDestination);
  FDestination = Value;
  if (FDestination != nullptr) FreeNotification(FDestination);
}

void TVLMBatchMove::SetSource(TVLMDataSet* Value) {
  if (Value == FSource) return;
  if (FSource != nullptr && FSource != FDestination) RemoveFreeNotification(FSource);
  FSource = Value;
  if (FSource != nullptr) FreeNotification(FSource);
}

void TVLMBatchMove::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FDestination) FDestination = nullptr;
  if (AComponent == FSource) FSource = nullptr;
}

// ---- Execute -----------------------------------------------------------------------------------

void TVLMBatchMove::Execute() {
  if (FDestination == nullptr || FSource == nullptr ||
      static_cast<TDataSet*>(FDestination) == static_cast<TDataSet*>(FSource))
    DatabaseError("Invalid batch move parameters", this);
  if (FUseTransactions && FCommitCount < 1) DatabaseError("Invalid batch move commit count", this);

  TVLMTable& dest = *FDestination;
  TVLMDataSet& source = *FSource;
  const bool sourceWasActive = source.Active();
  const bool destWasActive = dest.Active();
  FProblemTable.reset();
  FKeyViolTable.reset();
  FChangedTable.reset();
  FFieldMap.clear();
  source.DisableControls();
  dest.DisableControls();
  TBookmark sourcePosition;

  // The mapping lines: (destination name, source name cut to its limit).
  std::vector<std::pair<std::string, std::string>> lines;
  for (int32_t i = 0; i < FMappings.Count(); ++i) {
    const std::string& line = FMappings[i];
    const size_t at = line.find('=');
    std::string destName = at == std::string::npos ? line : line.substr(0, at);
    std::string sourceName = at == std::string::npos ? line : line.substr(at + 1);
    if (sourceName.size() > kBatchMoveSourceNameLimit) sourceName.resize(kBatchMoveSourceNameLimit);
    lines.emplace_back(std::move(destName), std::move(sourceName));
  }

  auto cleanUp = [&] {
    FFieldMap.clear();
    FCopySteps.clear();
    FKeyPlan.clear();
    FLocateFields.clear();
    if (destWasActive && dest.Active()) dest.First();
    if (sourceWasActive && source.Active() && !sourcePosition.empty() &&
        source.BookmarkValid(sourcePosition))
      source.GotoBookmark(sourcePosition);
    if (!destWasActive) dest.Close();
    if (!sourceWasActive) source.Close();
    FProblemTable.reset();
    FKeyViolTable.reset();
    FChangedTable.reset();
    dest.EnableControls();
    source.EnableControls();
  };

  bool moving = false;
  try {
    if (!sourceWasActive) source.Open();
    source.CheckBrowseMode();
    if (sourceWasActive) sourcePosition = source.GetBookmark();
    // Every source name must exist before anything is created or written.
    for (const auto& [destName, sourceName] : lines) (void)source.FieldByName(sourceName);

    if (FMode == batCopy) CreateDestinationTable(lines);
    dest.Open();
    dest.CheckBrowseMode();
    if ((FMode == batUpdate || FMode == batAppendUpdate) && dest.IndexFieldCount() < 1)
      DatabaseError("Invalid batch move - destination table should have active index for this mode",
                    this);
    BuildFieldMap(lines);

    if (!FProblemTableName.empty())
      FProblemTable = MakeSideTable(FProblemTableName, source.AdvFieldDefs());
    if (!FKeyViolTableName.empty())
      FKeyViolTable = MakeSideTable(FKeyViolTableName, source.AdvFieldDefs());
    if (!FChangedTableName.empty())
      FChangedTable = MakeSideTable(FChangedTableName, dest.AdvFieldDefs());

    if (FUseTransactions) dest.Database()->StartTransaction();
    moving = true;
    CopyRecords();
  } catch (...) {
    BatchMoveCancelPending(&dest);
    BatchMoveCancelPending(FProblemTable.get());
    BatchMoveCancelPending(FKeyViolTable.get());
    BatchMoveCancelPending(FChangedTable.get());
    try {
      if (moving && FUseTransactions && dest.Database() != nullptr &&
          dest.Database()->InTransaction())
        dest.Database()->Rollback();
    } catch (...) {
    }
    try {
      cleanUp();
    } catch (...) {
    }
    throw;
  }
  cleanUp();
}

void TVLMBatchMove::CreateDestinationTable(
    const std::vector<std::pair<std::string, std::string>>& Lines) {
  TVLMTable& dest = *FDestination;
  const TVLMAdvFieldDefs& sourceDefs = FSource->AdvFieldDefs();
  dest.Close();
  TVLMAdvFieldDefs& defs = dest.MutableAdvFieldDefs();
  if (Lines.empty()) {
    defs.Assign(sourceDefs);
  } else {
    defs.Clear();
    for (const auto& [destName, sourceName] : Lines) {
      const TVLMAdvFieldDef* def = sourceDefs.Find(sourceName);
      if (def == nullptr) DatabaseErrorFmt("Field '%s' not found", {sourceName}, FSource);
      defs.Add(destName, def->DataType, def->Size, def->Required);
    }
  }
  dest.SetIndexDefs(FSource->IndexDefs());
  dest.FieldDefs().Clear();
  dest.CreateTable();
}

std::unique_ptr<TVLMTable> TVLMBatchMove::MakeSideTable(const std::string& Name,
                                                        const TVLMAdvFieldDefs& Defs) {
  auto table = std::make_unique<TVLMTable>(nullptr);
  table->SetDatabaseName(FDestination->DatabaseName());
  if (FDestination->InMemory()) table->SetInMemory(true);
  if (FDestination->Temporary()) table->SetTemporary(true);
  table->SetTableName(Name);
  table->SetExclusive(true);
  table->MutableAdvFieldDefs().Assign(Defs);
  table->CreateTable();
  table->Open();
  return table;
}

void TVLMBatchMove::BuildFieldMap(const std::vector<std::pair<std::string, std::string>>& Lines) {
  FFieldMap.clear();
  if (Lines.empty()) {
    const int32_t count = std::min(FSource->Fields().Count(), FDestination->Fields().Count());
    for (int32_t i = 0; i < count; ++i)
      FFieldMap.push_back({FSource->Fields()[i], FDestination->Fields()[i]});
    return;
  }
  for (const auto& [destName, sourceName] : Lines)
    FFieldMap.push_back({FSource->FieldByName(sourceName), FDestination->FieldByName(destName)});
}

// ---- Moving records ----------------------------------------------------------------------------

bool TVLMBatchMove::Finished(int64_t Processed) const {
  return FSource->Eof() || (FRecordCount > 0 && Processed >= FRecordCount);
}

void TVLMBatchMove::CopyRecords() {
  TVLMDatabase& database = *FDestination->Database();
  FSource->First();
  const int64_t toProcess = FRecordCount > 0 ? FRecordCount : FSource->RecordCount();
  FMovedCount = 0;
  FProblemCount = 0;
  FKeyViolCount = 0;
  FChangedCount = 0;
  int64_t processed = 0;
  BuildCopySteps();
  BuildKeyPlan();
  const auto operation = static_cast<TVLMTableOperation>(static_cast<int32_t>(tbopBatchAppend) +
                                                         static_cast<int32_t>(FMode));
  while (!Finished(processed)) {
    if (FUseTransactions && !database.InTransaction()) database.StartTransaction();
    switch (FMode) {
      case batAppend:
      case batCopy:
        AppendRecord();
        break;
      case batUpdate:
      case batAppendUpdate:
        UpdateRecord();
        break;
      case batDelete:
        DeleteRecord();
        break;
    }
    FSource->Next();
    ++processed;
    if (FUseTransactions && FCommitCount > 0 && processed % FCommitCount == 0)
      database.Commit(Finished(processed));
    bool abort = false;
    if (OnProgress) {
      const double progress =
          toProcess > 0 ? std::min(1.0, static_cast<double>(processed) / toProcess) : 1.0;
      OnProgress(this, progress, operation, abort);
    }
    if (abort) {
      if (FUseTransactions && database.InTransaction()) database.Rollback();
      return;
    }
  }
  if (FUseTransactions && database.InTransaction()) database.Commit(true);
}

void TVLMBatchMove::BuildKeyPlan() {
  FKeyPlan.clear();
  FLocateFields.clear();
  if (FMode == batUpdate || FMode == batAppendUpdate) {
    const std::vector<uint16_t>& indexFields = FDestination->IndexFieldMap();
    const int32_t columns =
        std::min(FDestination->IndexFieldCount(), static_cast<int32_t>(indexFields.size()));
    for (int32_t k = 0; k < columns; ++k) {
      const auto entry = std::find_if(
          FFieldMap.begin(), FFieldMap.end(),
          [&](const TFieldPair& Pair) { return Pair.DestField->FieldNo() == indexFields[k]; });
      if (entry != FFieldMap.end()) FKeyPlan.emplace_back(k, entry->SourceField);
    }
  }
  if (FMode == batDelete)
    for (const TFieldPair& pair : FFieldMap)
      FLocateFields += (FLocateFields.empty() ? "" : ";") + pair.DestField->FieldName();
}

void TVLMBatchMove::BuildCopySteps() {
  FCopySteps.clear();
  size_t bytes = 0;
  const int32_t count = std::min(FSource->Fields().Count(), FDestination->Fields().Count());
  // A field change computes the destination's calculated fields: with any, every value goes
  // through its field.
  bool engine = true;
  for (int32_t i = 0; i < FDestination->Fields().Count(); ++i)
    if (FDestination->Fields()[i]->Calculated()) engine = false;
  for (int32_t i = 0; i < count; ++i) {
    const TField& source = *FSource->Fields()[i];
    TField& dest = *FDestination->Fields()[i];
    // Plain: two data fields of one type (texts may differ in size); raw: of one size too.
    const bool data = !source.Calculated() && !dest.Calculated() && !source.IsBlob() &&
                      !dest.IsBlob() && source.DataSize() > 0 && dest.DataSize() > 0;
    const bool plain = data && source.DataType() == dest.DataType();
    const bool integers = data && BatchMoveIsIntegerKind(source.DataType()) &&
                          BatchMoveIsIntegerKind(dest.DataType());
    const bool raw = plain && source.Size() == dest.Size();
    if (raw) bytes = std::max(bytes, static_cast<size_t>(source.DataSize()));
    TCopyStep step{&source, &dest, raw};
    int32_t sourceNo = 0;
    int32_t destNo = 0;
    const TVLMFieldDef* sourceDef =
        (plain || integers) && engine ? BatchMoveEngineField(*FSource, source, sourceNo) : nullptr;
    const TVLMFieldDef* destDef =
        sourceDef != nullptr ? BatchMoveEngineField(*FDestination, dest, destNo) : nullptr;
    if (destDef != nullptr) {
      const TEngineCopy kind = BatchMoveEngineKind(source, *sourceDef);
      const bool sameStorage = sourceDef->BaseFieldType == destDef->BaseFieldType &&
                               sourceDef->AdvancedFieldType == destDef->AdvancedFieldType;
      if (raw && sameStorage && sourceDef->MemoryDataSize == destDef->MemoryDataSize)
        step.Engine = kind;
      else if (plain && sameStorage && kind == TEngineCopy::Text &&
               BatchMoveEngineKind(dest, *destDef) == kind)
        step.Engine = kind;  // texts of two sizes: a text that fits moves, the others do not
      if (step.Engine == TEngineCopy::Bounded) {
        BatchMoveBoundedKind(source, *sourceDef, step.Low, step.High);
        step.Signed = true;
        step.DestSize = 4;
      } else if (step.Engine == TEngineCopy::None && integers &&
                 BatchMoveIntegerBounds(source, *sourceDef, dest, *destDef, step.Signed,
                                        step.DestSize, step.Low, step.High)) {
        step.Engine = TEngineCopy::Bounded;  // integers of two storages: a value that fits moves
      }
      step.SourceNo = sourceNo;
      step.DestNo = destNo;
      step.SourceOffset = sourceDef->MemoryOffset;
      step.DestOffset = destDef->MemoryOffset;
      step.Size = sourceDef->MemoryDataSize;
      step.TextLimit = std::min(source.DataSize(), sourceDef->MemoryDataSize) - 1;
      step.DestTextLimit = std::min(dest.DataSize(), destDef->MemoryDataSize) - 1;
    }
    FCopySteps.push_back(step);
  }
  FSourceBytes.assign(bytes, 0);
  FDestBytes.assign(bytes, 0);
}

// Inline: CopyFields runs it for every field of every row.
inline bool TVLMBatchMove::CopyEngineField(const TCopyStep& Step, const uint8_t* From,
                                           uint8_t* To) {
  if (CheckNullFlag(Step.SourceNo, From)) {
    BatchMoveSetNullFlag(true, Step.DestNo, To);
    return true;
  }
  const uint8_t* source = From + Step.SourceOffset;
  uint8_t* dest = To + Step.DestOffset;
  if (Step.Engine == TEngineCopy::Text) {
    // The text and its terminator, the bytes after it as they were (the engine's store).
    const auto* end = static_cast<const uint8_t*>(
        std::memchr(source, 0, static_cast<size_t>(Step.TextLimit)));
    const size_t length =
        end != nullptr ? static_cast<size_t>(end - source) : static_cast<size_t>(Step.TextLimit);
    if (length == 0 || length > static_cast<size_t>(Step.DestTextLimit)) return false;
    std::memmove(dest, source, length);
    dest[length] = 0;
  } else if (Step.Engine == TEngineCopy::Bounded) {
    const int64_t value = BatchMoveLoadInt(source, Step.Size, Step.Signed);
    if (value < Step.Low || value > Step.High) return false;
    // Its low bytes (little-endian): the value in the destination's width.
    std::memcpy(dest, &value, static_cast<size_t>(Step.DestSize));
  } else {
    // Two records (CopyFields copies only between different buffers).
    CopyFieldBytes(dest, source, Step.Size);
  }
  BatchMoveSetNullFlag(false, Step.DestNo, To);
  return true;
}

bool TVLMBatchMove::CopyFields() {
  const uint8_t* from = FSource->ActiveBuffer();
  uint8_t* to = FDestination->ActiveBuffer();
  const bool records = from != nullptr && to != nullptr && from != to;
  for (const TCopyStep& step : FCopySteps) {
    if (records && step.Engine != TEngineCopy::None && CopyEngineField(step, from, to)) continue;
    const TField& source = *step.SourceField;
    TField& dest = *step.DestField;
    if (step.Raw) {
      const auto size = static_cast<size_t>(source.DataSize());
      std::memset(FSourceBytes.data(), 0, size);
      if (!source.GetData(FSourceBytes.data())) {
        dest.Clear();
        if (!dest.IsNull()) return false;
        continue;
      }
      dest.SetData(FSourceBytes.data());
      std::memset(FDestBytes.data(), 0, size);
      if (dest.GetData(FDestBytes.data()) &&
          std::memcmp(FDestBytes.data(), FSourceBytes.data(), size) == 0)
        continue;
      // Other bytes may still be the same value (0 and -0); the values decide.
      if (!BatchMoveSameValue(dest.Value(), source.Value())) return false;
      continue;
    }
    if (source.DataType() == ftLargeint) {
      if (source.IsNull()) {
        // An update must not keep the old value where the source has none.
        dest.Clear();
        continue;
      }
      dest.SetAsLargeInt(source.AsLargeInt());
      if (dest.IsNull() || dest.AsLargeInt() != source.AsLargeInt()) return false;
    } else {
      dest.Assign(source);
      if (!BatchMoveSameValue(dest.Value(), source.Value())) return false;
    }
  }
  return true;
}

void TVLMBatchMove::FinishRecord(bool FieldsOk) {
  if (!FieldsOk) {
    if (FAbortOnProblem)
      DatabaseError("Batch move aborted due to problem with fields trimming in destination table",
                    this);
    FDestination->Cancel();
    WriteSideRecord(FProblemTable.get(), FProblemCount, *FSource);
    return;
  }
  try {
    FDestination->Post();
  } catch (...) {
    const std::string message = VLMErrorMessageOf(std::current_exception());
    FDestination->Cancel();
    KeyViolation(message);
    return;
  }
  ++FMovedCount;
}

void TVLMBatchMove::KeyViolation(const std::string& Message) {
  if (FAbortOnKeyViol)
    DatabaseError(
        "Batch move aborted due to key violation in destination table. Error message: " + Message,
        this);
  WriteSideRecord(FKeyViolTable.get(), FKeyViolCount, *FSource);
}

void TVLMBatchMove::AppendRecord() {
  FDestination->Insert();
  FinishRecord(CopyFields());
}

void TVLMBatchMove::UpdateRecord() {
  TVLMTable& dest = *FDestination;
  dest.SetKey();
  for (const auto& [column, source] : FKeyPlan) {
    if (source->IsNull()) continue;
    TField& keyField = *dest.GetIndexField(column);
    if (keyField.DataType() == ftLargeint)
      keyField.SetAsLargeInt(source->AsLargeInt());
    else
      keyField.Assign(*source);
  }
  if (dest.GotoKey()) {
    WriteSideRecord(FChangedTable.get(), FChangedCount, dest);
    dest.Edit();
  } else {
    if (FMode == batUpdate) return;
    dest.Insert();
  }
  FinishRecord(CopyFields());
}

void TVLMBatchMove::DeleteRecord() {
  if (FFieldMap.empty()) return;
  std::vector<Variant> values;
  values.reserve(FFieldMap.size());
  for (const TFieldPair& pair : FFieldMap) values.push_back(pair.SourceField->Value());
  const Variant keyValues = values.size() == 1 ? values.front() : VarArrayOf(values);
  if (!FDestination->Locate(FLocateFields, keyValues, TLocateOptions{})) return;
  WriteSideRecord(FChangedTable.get(), FChangedCount, *FDestination);
  try {
    FDestination->Delete();
  } catch (...) {
    KeyViolation(VLMErrorMessageOf(std::current_exception()));
    return;
  }
  ++FMovedCount;
}

void TVLMBatchMove::WriteSideRecord(TVLMTable* Table, int64_t& Counter, TDataSet& From) {
  ++Counter;
  if (Table == nullptr) return;
  Table->Insert();
  BatchMoveCopyByPosition(From, *Table);
  Table->Post();
}

int64_t TVLMTable::BatchMove(TVLMDataSet& Source, TVLMBatchMode Mode) {
  TVLMBatchMove move(nullptr);
  move.SetDestination(this);
  move.SetSource(&Source);
  move.SetMode(Mode);
  move.OnProgress = OnProgress;
  move.Execute();
  return move.MovedCount();
}
