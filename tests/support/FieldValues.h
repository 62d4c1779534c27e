// Field values of a local cursor's record buffer in tests: integers and strings set and read
// through the cursor's SetFieldValue / GetFieldValue (the current record buffer unless another
// is given).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMVariant.h"

namespace test_support {

inline void SetIntField(TVLMLocalCursor& Cursor, int32_t FieldNo, int32_t Value,
                        uint8_t* Buffer = nullptr) {
  TVLMVariant value;
  value.SetDataAsSignedInt32(Value);
  Cursor.SetFieldValue(value, FieldNo, true, Buffer);
}

inline void SetStringField(TVLMLocalCursor& Cursor, int32_t FieldNo, const std::string& Value) {
  TVLMVariant value;
  value.SetDataAsString(Value);
  Cursor.SetFieldValue(value, FieldNo, true, nullptr);
}

// The field's integer; Null for a null field.
inline int32_t IntField(TVLMLocalCursor& Cursor, int32_t FieldNo, int32_t Null = -1) {
  TVLMVariant value;
  Cursor.GetFieldValue(value, FieldNo, true, true);
  return value.GetIsNull() ? Null : value.GetDataAsSignedInt32();
}

}  // namespace test_support
