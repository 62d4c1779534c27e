/*
 * Reads and writes one field of a record buffer and its null flag. Each entry point checks the
 * field number, then the layout, and only then touches the flag or the bytes. Reads reach the
 * inline CheckedFieldIfNotNull for the checks and the flag. SetFieldData does its layout check
 * through CheckLayout. SetFieldDataFromValue turns a TVLMVariant into SetFieldData's source form:
 * it zeroes string fields first and widens short fixed-size values.
 */
#include "engine/core/VLMFieldAccess.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMTypes.h"

namespace {

// A read and a write have separate codes, and the layout error also depends on whether the field
// is a string, as the header's error table lists.
constexpr int32_t kGetBadFieldNo = 10000;
constexpr int32_t kGetFixedData = 10002;
constexpr int32_t kGetStringData = 10733;
constexpr int32_t kSetBadFieldNo = 10004;
constexpr int32_t kSetFixedData = 10732;
constexpr int32_t kSetStringData = 10734;

bool IsNarrowString(TVLMBaseFieldType type) {
  return type == bftChar || type == bftVarchar;
}
bool IsWideString(TVLMBaseFieldType type) {
  return type == bftWideChar || type == bftWideVarchar;
}
// Byte count of a string's zero terminator: one for 8-bit text, two for UTF-16.
int32_t TerminatorSize(TVLMBaseFieldType type) {
  return IsWideString(type) ? 2 : 1;
}
// IsBLOBFieldType in place: asked on every read of a fixed-size field.
bool IsBLOBType(TVLMBaseFieldType type) {
  return type == bftBlob || type == bftClob || type == bftWideClob;
}

// Valid numbers are 0..count-1: with 5 fields, fieldNo 5 raises `code` with 5 and 5.
const TVLMFieldDef& CheckedField(int32_t fieldNo, const TVLMFieldDefs& fieldDefs, int32_t code) {
  if (fieldNo < 0 || fieldNo >= fieldDefs.GetCount()) {
    throw EVLMException(code, ErrorLInvalidFieldNumber, fieldNo, fieldDefs.GetCount());
  }
  return *fieldDefs.GetDef(fieldNo);
}

// Refuses a nil buffer and a layout that would put the field's bytes over the null flags or
// give a string no room for its terminator.
void CheckLayout(int32_t fieldNo, const TVLMFieldDefs& fieldDefs, const TVLMFieldDef& field,
                 const void* buffer, int32_t code) {
  if (!IsFieldLayoutUsable(field, fieldDefs.GetCount(), buffer)) {
    throw EVLMException(code, ErrorLErrorGettingFieldData, fieldNo, field.MemoryOffset,
                        field.MemoryDataSize);
  }
}

// Bytes of the 8-bit text at `text` before its zero byte, looking at no more than `limit` bytes.
int32_t BoundedLength(const uint8_t* text, int32_t limit) {
  // memchr stops after `limit` bytes, so a text with no zero in range counts as `limit` long; e.g.
  // limit 9 and no zero in the first 9 bytes gives 9.
  const void* zero = std::memchr(text, 0, static_cast<size_t>(limit));
  return zero != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - text) : limit;
}

}  // namespace

const TVLMFieldDef* FieldIfNotNull(int32_t fieldNo, const TVLMFieldDefs& fieldDefs,
                                   const void* buffer) {
  return CheckedFieldIfNotNull(fieldNo, fieldDefs, CheckedField(fieldNo, fieldDefs, kGetBadFieldNo),
                               buffer);
}

// 8-bit strings get 10733; every other type, wide strings included, gets 10002.
void RaiseUnusableFieldLayout(int32_t fieldNo, const TVLMFieldDef& field) {
  throw EVLMException(IsNarrowString(field.BaseFieldType) ? kGetStringData : kGetFixedData,
                      ErrorLErrorGettingFieldData, fieldNo, field.MemoryOffset,
                      field.MemoryDataSize);
}

bool GetFieldData(int32_t fieldNo, const TVLMFieldDefs& fieldDefs, void* dest, const void* buffer) {
  return GetCheckedFieldData(fieldNo, fieldDefs, CheckedField(fieldNo, fieldDefs, kGetBadFieldNo),
                             dest, buffer);
}

bool GetCheckedFieldData(int32_t fieldNo, const TVLMFieldDefs& fieldDefs,
                         const TVLMFieldDef& field, void* dest, const void* buffer) {
  // A null field answers false before dest is looked at, but the layout checks raise even when
  // dest is nil.
  if (CheckedFieldIfNotNull(fieldNo, fieldDefs, field, buffer) == nullptr) return false;
  const TVLMBaseFieldType type = field.BaseFieldType;
  if (dest == nullptr) return true;

  // The strings first: no string type is a BLOB type.
  const uint8_t* data = static_cast<const uint8_t*>(buffer) + field.MemoryOffset;
  if (IsNarrowString(type)) {
    // A limit of MemoryDataSize - 1 keeps room for the zero written at dest[length]; the layout
    // check guarantees a size of at least 1, so the limit is never negative.
    const int32_t length = BoundedLength(data, field.MemoryDataSize - 1);
    std::memcpy(dest, data, static_cast<size_t>(length));
    static_cast<uint8_t*>(dest)[length] = 0;
  } else if (IsWideString(type)) {
    const void* address = data;
    // memcpy stores the address into the pointer variable dest points to, without assuming
    // anything about dest's alignment.
    std::memcpy(dest, &address, sizeof address);
  } else if (!IsBLOBType(type)) {
    // BLOB types fall through here with nothing copied and still answer true.
    CopyFieldBytes(dest, data, field.MemoryDataSize);
  }
  return true;
}

void SetFieldData(int32_t fieldNo, const TVLMFieldDefs& fieldDefs, const void* source,
                  void* buffer) {
  // The number is checked before the layout, so a bad number raises 10004 even with a nil buffer.
  const TVLMFieldDef& field = CheckedField(fieldNo, fieldDefs, kSetBadFieldNo);
  const TVLMBaseFieldType type = field.BaseFieldType;
  const bool isString = IsNarrowString(type) || IsWideString(type);
  CheckLayout(fieldNo, fieldDefs, field, buffer, isString ? kSetStringData : kSetFixedData);
  // A nil source only sets the flag; the field's bytes keep what they held.
  if (source == nullptr) {
    SetNullFlag(true, fieldNo, buffer);
    return;
  }

  uint8_t* data = static_cast<uint8_t*>(buffer) + field.MemoryOffset;
  if (!isString) {
    std::memcpy(data, source, static_cast<size_t>(field.MemoryDataSize));
    SetNullFlag(false, fieldNo, buffer);
    return;
  }

  const int32_t terminator = TerminatorSize(type);
  const void* text = source;
  // For wide types, source holds the text's address, which replaces `text`.
  if (IsWideString(type)) std::memcpy(&text, source, sizeof text);
  int32_t length = GetStrLength(text, IsWideString(type) ? aftWideString : aftString);
  // length is a byte count; e.g. a wide field of 9 bytes allows 9 - 2 = 7, masked to 6, which is 3
  // UTF-16 units.
  if (length > field.MemoryDataSize - terminator) {
    length = field.MemoryDataSize - terminator;
    if (IsWideString(type)) length &= ~1;  // whole UTF-16 units only
  }
  // An empty text, or one cut to nothing (a wide field of exactly 2 bytes), makes the field null.
  if (length <= 0) {
    SetNullFlag(true, fieldNo, buffer);
    return;
  }
  // memmove, because the text may lie inside this same buffer, as with the address GetFieldData
  // returns for a wide field.
  std::memmove(data, text, static_cast<size_t>(length));
  std::memset(data + length, 0, static_cast<size_t>(terminator));
  SetNullFlag(false, fieldNo, buffer);
}

void SetFieldDataFromValue(int32_t fieldNo, const TVLMFieldDefs& fieldDefs,
                           const TVLMVariant& value, void* buffer) {
  // A null value takes SetFieldData's nil-source path, so only the flag changes.
  if (value.GetIsNull()) {
    SetFieldData(fieldNo, fieldDefs, nullptr, buffer);
    return;
  }
  const TVLMBaseFieldType type = value.DataType;
  const bool text = type == bftChar || type == bftVarchar || type == bftWideChar ||
                    type == bftWideVarchar;
  // Bytes are zeroed only for a valid number and a given buffer; otherwise SetFieldData raises its
  // own error.
  if (text && buffer != nullptr && fieldNo >= 0 && fieldNo < fieldDefs.GetCount()) {
    // The bytes after the terminator are zero too, so equal values leave equal fields.
    const TVLMFieldDef& field = *fieldDefs.GetDef(fieldNo);
    std::memset(static_cast<uint8_t*>(buffer) + field.MemoryOffset, 0,
                static_cast<size_t>(std::max(field.MemoryDataSize, 0)));
  }
  if (type == bftChar || type == bftVarchar) {
    SetFieldData(fieldNo, fieldDefs, value.Data, buffer);
  } else if (type == bftWideChar || type == bftWideVarchar) {
    const void* text = value.Data;
    // SetFieldData wants the address of a variable holding the text's address, hence the local.
    SetFieldData(fieldNo, fieldDefs, &text, buffer);
  } else if (fieldNo >= 0 && fieldNo < fieldDefs.GetCount() &&
             value.DataSize < fieldDefs.GetDef(fieldNo)->MemoryDataSize) {
    // A shorter value: widen it with zero bytes, so that nothing is read past its data.
    std::vector<uint8_t> widened(static_cast<size_t>(fieldDefs.GetDef(fieldNo)->MemoryDataSize));
    // A negative DataSize copies nothing; the vector's remaining bytes are already zero, e.g. a
    // 4-byte value in an 8-byte field gives 4 data bytes and 4 zeros.
    std::memcpy(widened.data(), value.Data, static_cast<size_t>(std::max(value.DataSize, 0)));
    SetFieldData(fieldNo, fieldDefs, widened.data(), buffer);
  } else {
    // SetFieldData copies only MemoryDataSize bytes of a longer value; an out-of-range number also
    // reaches here and raises 10004.
    SetFieldData(fieldNo, fieldDefs, value.Data, buffer);
  }
}
