#include "engine/core/VLMFieldManager.h"

#include <algorithm>
#include <cstring>

#include "engine/core/VLMFieldAccess.h"
#include "engine/core/VLMSequences.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "platform/ByteOrder.h"

namespace {

constexpr int32_t kCodeBLOBDefaultRefused = 30041;

}  // namespace

void VLMStoreValueInRecordBuffer(const TVLMFieldDefs& FieldDefs, int32_t FieldNo,
                                 const TVLMVariant& Value, uint8_t* Buffer) {
  const TVLMFieldDef& field = *FieldDefs.GetDef(FieldNo);
  if (IsBLOBFieldType(field.BaseFieldType)) {
    throw EVLMException(kCodeBLOBDefaultRefused, ErrorL_CS_ErrorApplyDefaultValuesFailed,
                        field.Name.str());
  }
  TVLMVariant converted;
  const TVLMVariant* source = &Value;
  if (Value.DataType != field.BaseFieldType) {
    converted.Assign(Value, true);
    converted.Cast(field.BaseFieldType);
    source = &converted;
  }
  if (source->GetIsNull()) return;  // nothing to store: the field keeps its state
  SetFieldDataFromValue(FieldNo, FieldDefs, *source, Buffer);
}

TVLMBaseFieldManager::TVLMBaseFieldManager(TVLMTableData* TableData,
                                           TVLMBaseSequenceManager* SequenceManager)
    : FTableData(TableData), FSequenceManager(SequenceManager) {}

void TVLMBaseFieldManager::LoadFromStream(TStream& Stream) {
  const int64_t start = Stream.GetPosition();
  FieldDefs.FormatVersion = FormatVersion;
  FieldDefs.LoadFromStream(Stream);
  // Each size was bounded as it was read; together they must still make a record buffer.
  int64_t memorySize = TVLMFieldDefs::GetNullFlagsSize(FieldDefs.GetCount());
  int64_t diskSize = memorySize;
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    memorySize += FieldDefs.GetDef(i)->MemoryDataSize;
    diskSize += FieldDefs.GetDef(i)->DiskDataSize;
  }
  VLMCheckStored(std::max(memorySize, diskSize), 0, kVLMMaxRecordBufferSize,
                 kVLMCodeLoadedRecordTooLarge, "record size", {-1, start});
  FieldDefs.RecalcFieldOffsets();
}

void TVLMBaseFieldManager::SaveToStream(TStream& Stream) {
  FieldDefs.FormatVersion = FormatVersion;
  FieldDefs.SaveToStream(Stream);
}

void TVLMBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TVLMSessionSequenceValues* Session,
                                                            uint8_t* RecordBuffer,
                                                            bool ApplyAutoinc) {
  // Only the fields the layout lists can take a value; each is still asked what it holds.
  const std::vector<int32_t>& fields = FieldDefs.NewRecordFields();
  if (fields.empty()) return;
  const int32_t count = FieldDefs.GetCount();
  // The BLOB check first, so that a refused default leaves the buffer untouched; a field with a
  // default value is noted on the way, and the second pass stores defaults only when there is one.
  bool defaults = false;
  for (const int32_t i : fields) {
    if (i >= count) break;
    const TVLMFieldDef& field = *FieldDefs.GetDef(i);
    if (field.DefaultValue.GetIsNull()) continue;
    if (IsBLOBFieldType(field.BaseFieldType)) {
      throw EVLMException(kCodeBLOBDefaultRefused, ErrorL_CS_ErrorApplyDefaultValuesFailed,
                          field.Name.str());
    }
    defaults = true;
  }
  if (!defaults && !ApplyAutoinc) return;
  for (const int32_t i : fields) {
    if (i >= count) break;
    const TVLMFieldDef& field = *FieldDefs.GetDef(i);
    if (defaults && !field.DefaultValue.GetIsNull()) {
      VLMStoreValueInRecordBuffer(FieldDefs, i, field.DefaultValue, RecordBuffer);
    }
    // IsAutoincFieldType's range, without a call per field and row.
    if (ApplyAutoinc && field.AdvancedFieldType >= aftAutoInc &&
        field.AdvancedFieldType <= aftAutoIncCardinal) {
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
