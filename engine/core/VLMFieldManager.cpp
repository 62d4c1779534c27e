#include "engine/core/VLMFieldManager.h"

#include <algorithm>
#include <cstring>

#include "engine/core/VLMSequences.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "platform/ByteOrder.h"

namespace {

constexpr int32_t kCodeBLOBDefaultRefused = 30041;

bool IsWideTextType(TVLMBaseFieldType type) {
  return type == bftWideChar || type == bftWideVarchar;
}

bool IsNarrowTextType(TVLMBaseFieldType type) {
  return type == bftChar || type == bftVarchar;
}

// Copies Value (already of the field's type) into Dest of Size bytes.
void CopyValueBytes(const TVLMVariant& Value, TVLMBaseFieldType type, uint8_t* Dest, int32_t Size) {
  const auto* source = static_cast<const uint8_t*>(Value.Data);
  std::memset(Dest, 0, static_cast<size_t>(Size));
  if (IsNarrowTextType(type)) {
    const int32_t room = std::max(Size - 1, 0);
    const int32_t chars = std::clamp(Value.StrLen(), 0, room);
    std::memcpy(Dest, source, static_cast<size_t>(chars));
  } else if (IsWideTextType(type)) {
    const int32_t room = std::max(Size / 2 - 1, 0);
    const int32_t chars = std::clamp(Value.StrLen(), 0, room);
    std::memcpy(Dest, source, static_cast<size_t>(chars) * 2);
  } else {
    std::memcpy(Dest, source, static_cast<size_t>(std::clamp(Value.DataSize, 0, Size)));
  }
}

}  // namespace

void VLMStoreValueInRecordBuffer(const TVLMFieldDefs& FieldDefs, int32_t FieldNo,
                                 const TVLMVariant& Value, uint8_t* Buffer) {
  const TVLMFieldDef& field = *FieldDefs.GetDef(FieldNo);
  if (IsBLOBFieldType(field.BaseFieldType)) {
    throw EVLMException(kCodeBLOBDefaultRefused, ErrorL_CS_ErrorApplyDefaultValuesFailed,
                        field.Name.str());
  }
  uint8_t* dest = Buffer + field.MemoryOffset;
  TVLMVariant converted;
  const TVLMVariant* source = &Value;
  if (Value.DataType != field.BaseFieldType) {
    converted.Assign(Value, true);
    converted.Cast(field.BaseFieldType);
    source = &converted;
  }
  if (source->GetIsNull()) return;  // nothing to store: the field keeps its state
  CopyValueBytes(*source, field.BaseFieldType, dest, field.MemoryDataSize);
  SetNullFlag(false, FieldNo, Buffer);
}

TVLMBaseFieldManager::TVLMBaseFieldManager(TVLMTableData* TableData,
                                           TVLMBaseSequenceManager* SequenceManager)
    : FTableData(TableData), FSequenceManager(SequenceManager) {}

void TVLMBaseFieldManager::LoadFromStream(TStream& Stream) {
  FieldDefs.FormatVersion = FormatVersion;
  FieldDefs.LoadFromStream(Stream);
  FieldDefs.RecalcFieldOffsets();
}

void TVLMBaseFieldManager::SaveToStream(TStream& Stream) {
  FieldDefs.FormatVersion = FormatVersion;
  FieldDefs.SaveToStream(Stream);
}

void TVLMBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TVLMSessionSequenceValues* Session,
                                                            uint8_t* RecordBuffer,
                                                            bool ApplyAutoinc) {
  if (!FieldDefs.HasAutoincFields() && !FieldDefs.HasDefaultValues()) return;
  const int32_t count = FieldDefs.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const TVLMFieldDef& field = *FieldDefs.GetDef(i);
    if (!field.DefaultValue.GetIsNull() && IsBLOBFieldType(field.BaseFieldType)) {
      throw EVLMException(kCodeBLOBDefaultRefused, ErrorL_CS_ErrorApplyDefaultValuesFailed,
                          field.Name.str());
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const TVLMFieldDef& field = *FieldDefs.GetDef(i);
    if (!field.DefaultValue.GetIsNull()) {
      VLMStoreValueInRecordBuffer(FieldDefs, i, field.DefaultValue, RecordBuffer);
    }
    if (ApplyAutoinc && IsAutoincFieldType(field.AdvancedFieldType)) {
      if (FSequenceManager == nullptr) throw EVLMException(10258, ErrorLNilPointer);
      const int64_t value = FSequenceManager->GetNextVal(Session, field.SequenceObjectId);
      uint8_t bytes[8];
      StoreLE64(bytes, static_cast<uint64_t>(value));
      uint8_t* dest = RecordBuffer + field.MemoryOffset;
      const int32_t size = std::clamp(field.MemoryDataSize, 0, 8);
      std::memset(dest, 0, static_cast<size_t>(field.MemoryDataSize));
      std::memcpy(dest, bytes, static_cast<size_t>(size));
      SetNullFlag(false, i, RecordBuffer);
    }
  }
}
