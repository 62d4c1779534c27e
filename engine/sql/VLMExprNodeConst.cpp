/*
 * Derives a constant node's type and text size from its stored value.
 */
#include "engine/sql/VLMExprNodeConst.h"

TVLMAdvancedFieldType TVLMExprNodeConst::GetDataType() {
  return BaseFieldTypeToAdvancedFieldType(FValue.DataType);
}

int32_t TVLMExprNodeConst::GetDataSize() {
  if (FValue.GetIsNull() || !FValue.IsStringDataType()) return 0;
  const int32_t terminator = FValue.IsWideStringDataType() ? 2 : 1;
  // Wide DataSize 8 gives 6; a size below the terminator gives 0.
  return FValue.DataSize >= terminator ? FValue.DataSize - terminator : 0;
}

bool TVLMExprNodeConst::CanBeAssigned(TVLMAO*) {
  return true;
}
