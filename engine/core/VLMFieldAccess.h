// Reading and writing one field of a record buffer with its null flag.
//
// A record buffer has the layout that TVLMFieldDefs::RecalcFieldOffsets computes:
//   offset            | size                   | content
//   ------------------+------------------------+-----------------------------------------------
//   0                 | GetNullFlagsSize(n)    | null flags, one bit per field number f: bit
//                     |                        | f mod 8 of byte f div 8, a set bit = null
//                     |                        | (CheckNullFlag / SetNullFlag, VLMRecords.h)
//   MemoryOffset of f | MemoryDataSize of f    | the data of field f, in field order
// Within its bytes a string field holds its text and a zero terminator: one zero byte for
// bftChar and bftVarchar, a two-byte zero for bftWideChar and bftWideVarchar (UTF-16, little
// endian). A BLOB field (bftBlob, bftClob, bftWideClob) holds a reference to its value, which
// these routines move as raw bytes and never interpret. Every other type holds one value in the
// in-memory encoding of VLMFieldTypes.h.
//
// Errors (EVLMException, texts of VLMConst.h):
//   10000 / 10004  "Invalid field number - FieldNo = %d, FieldCount = %d": fieldNo outside
//                  0..count-1 (GetFieldData / SetFieldData); checked before anything else, the
//                  null flag included.
//   10002 / 10733  "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize
//                  = %d" (GetFieldData: fixed-size / 8-bit string field)
//   10732 / 10734  the same text (SetFieldData: non-string / string field)
//                  raised for a nil buffer or a field whose layout cannot be used (MemoryOffset
//                  inside the null flags, a negative MemoryDataSize, a string field too small
//                  for its terminator), before anything is read or written.
// Nothing is changed by a call that raises.
#pragma once

#include <cstdint>

#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMVariant.h"

// Reads field fieldNo of `buffer`. Returns false when the field is null (dest untouched), true
// otherwise; when dest is not nil it receives, by the field's storage type:
//   bftBlob, bftClob, bftWideClob   nothing;
//   bftWideChar, bftWideVarchar     the address of the text inside `buffer`: dest points to a
//                                   `const void*` variable (no copy);
//   bftChar, bftVarchar             the text and its zero byte (at most MemoryDataSize bytes;
//                                   a text that fills its field without a terminator is cut
//                                   to MemoryDataSize - 1 characters);
//   any other type                  MemoryDataSize bytes.
// Requires: buffer has the layout of fieldDefs (RecalcFieldOffsets done); dest holds the bytes
// named above. Failure: header comment.
bool GetFieldData(int32_t fieldNo, const TVLMFieldDefs& fieldDefs, void* dest, const void* buffer);
// GetFieldData's checks and null flag without a copy: the field's definition, nil when the field
// is null in `buffer`. Requires and failure: as GetFieldData.
const TVLMFieldDef* FieldIfNotNull(int32_t fieldNo, const TVLMFieldDefs& fieldDefs,
                                   const void* buffer);
// Whether GetFieldData can read field `field` of a buffer with fieldCount fields: a buffer is
// given, the field's bytes lie after the null flags, and a string field holds its terminator.
inline bool IsFieldLayoutUsable(const TVLMFieldDef& field, int32_t fieldCount,
                                const void* buffer) {
  const TVLMBaseFieldType type = field.BaseFieldType;
  const int32_t minimumSize = (type == bftWideChar || type == bftWideVarchar) ? 2
                              : (type == bftChar || type == bftVarchar)       ? 1
                                                                              : 0;
  // GetNullFlagsSize's bytes, in unsigned arithmetic for a count that cannot be negative (a
  // signed division and remainder cost a dozen instructions on every field read).
  const int32_t nullFlagsSize =
      fieldCount >= 0 ? static_cast<int32_t>((static_cast<uint32_t>(fieldCount) + 7u) >> 3)
                      : TVLMFieldDefs::GetNullFlagsSize(fieldCount);
  return buffer != nullptr && field.MemoryOffset >= nullFlagsSize &&
         field.MemoryDataSize >= minimumSize;
}
// Raises GetFieldData's error for a field whose layout IsFieldLayoutUsable refuses.
[[noreturn]] void RaiseUnusableFieldLayout(int32_t fieldNo, const TVLMFieldDef& field);

// FieldIfNotNull for a field whose number the caller has already checked against fieldDefs:
// `field` is fieldDefs.GetDef(fieldNo). The layout checks and the null flag as FieldIfNotNull;
// inline, as every field read of a scan comes here.
inline const TVLMFieldDef* CheckedFieldIfNotNull(int32_t fieldNo, const TVLMFieldDefs& fieldDefs,
                                                 const TVLMFieldDef& field, const void* buffer) {
  // No definition list overrides GetCount: the base's, without the virtual call.
  if (!IsFieldLayoutUsable(field, fieldDefs.TVLMMetaObjectDefs::GetCount(), buffer))
    RaiseUnusableFieldLayout(fieldNo, field);
  // CheckNullFlag's bit, in unsigned arithmetic: the number was checked, it is not negative.
  const auto bit = static_cast<uint32_t>(fieldNo);
  const bool null = ((static_cast<const uint8_t*>(buffer)[bit >> 3] >> (bit & 7u)) & 1u) != 0;
  return null ? nullptr : &field;
}

// GetFieldData for a field whose number the caller has already checked against fieldDefs:
// `field` is fieldDefs.GetDef(fieldNo). Answers, copies and failures as GetFieldData (the
// number's own check aside).
bool GetCheckedFieldData(int32_t fieldNo, const TVLMFieldDefs& fieldDefs,
                         const TVLMFieldDef& field, void* dest, const void* buffer);

// Writes field fieldNo of `buffer`. A nil `source` sets the field's null flag and nothing else.
// Otherwise, by the field's storage type:
//   bftChar, bftVarchar             source is a zero-terminated 8-bit text;
//   bftWideChar, bftWideVarchar     source points to a `const void*` variable holding the address
//                                   of a zero-terminated UTF-16 text;
//   a longer text than the field holds is cut to MemoryDataSize minus the terminator's bytes
//   (whole UTF-16 units); a text of length 0 (as given or as cut) makes the field null; else
//   the text and its terminator are copied and the null flag cleared;
//   any other type (BLOB references included): MemoryDataSize bytes are copied from source and
//   the null flag cleared.
// Requires: buffer has the layout of fieldDefs; source holds what is named above.
// Failure: header comment.
void SetFieldData(int32_t fieldNo, const TVLMFieldDefs& fieldDefs, const void* source,
                  void* buffer);

// Writes an engine value that already has the field's storage type into field fieldNo of
// `buffer`, by the rules of SetFieldData: a null value sets the null flag; strings are cut with
// their terminator (an empty one gives null) and the field's bytes after it are zero; other values are copied up to MemoryDataSize bytes
// and the rest of the field is zero-filled (a shorter value never reads past its own data).
// Requires: value.DataType is the field's storage type, and not a BLOB type (callers refuse
// those first). Failure: as SetFieldData.
void SetFieldDataFromValue(int32_t fieldNo, const TVLMFieldDefs& fieldDefs,
                           const TVLMVariant& value, void* buffer);
