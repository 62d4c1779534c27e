// The engine's type declarations: field types (VLMFieldTypes.h), the date-time pair, and the
// in-memory sizes and buffers of one value of a storage type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/foundation/VLMFieldTypes.h"

// A bftDateTime value: the engine day number (0001-01-01 is day 1), then milliseconds since
// midnight. 8 bytes, date first, both little-endian.
struct TVLMDateTime {
  int32_t Date;
  int32_t Time;
};
static_assert(sizeof(TVLMDateTime) == 8);

// In-memory size of one value of `type` with the declared `length` (characters for the four
// string types, bytes for bftBytes/bftVarBytes, ignored otherwise); see the table in
// VLMFieldTypes.h.
// Failure: bftUnknown, bftBFile and values above bftBFile raise EVLMException 30050
// ErrorGUnknownDataType with BftToStr(type); a negative length of a sized type raises ERangeError;
// a size beyond int32 raises EIntOverflow.
int32_t GetDataSizeInMemory(TVLMBaseFieldType type, int32_t length);

// In-memory size of the value at `data`: for bftChar/bftVarchar the size for the length of
// the zero-terminated 8-bit text, for bftWideChar/bftWideVarchar the size for the length of
// the zero-terminated UTF-16 text (read byte-wise; `data` need not be aligned), otherwise
// GetDataSizeInMemory(type, 0). A nil `data` counts as empty text.
// Failure: as above.
int32_t GetDataSizeInMemory(TVLMBaseFieldType type, const void* data);

// Makes a new buffer from the engine memory manager holding one value of `type`.
// For the four string types and the three BLOB types (whose engine values hold the BLOB's
// bytes, not the 8-byte record reference) `source` points to a string variable: a std::string
// for bftChar/bftVarchar/bftBlob/bftClob, a std::u16string for bftWideChar/bftWideVarchar/
// bftWideClob. An empty string gives data = nullptr and size = 0; otherwise size = the bytes of
// the string's characters plus their terminator, and both are copied. For every other type
// size = GetDataSizeInMemory(type, 0) and that many bytes are copied from `source`. A size of 0
// (bftBytes/bftVarBytes, an empty or nil string) gives data = nullptr and size = 0: nothing is
// allocated.
// Ownership: the caller frees `data` through MemoryManager (VLMMemory.h).
// Requires: `source` points to at least size bytes (or to the string) as described.
// Failure: as GetDataSizeInMemory; the memory manager's errors; EInvalidPointer for a nil
// `source` of a type with a size. `data` and `size` are unchanged then.
void AllocMemAndSetData(TVLMBaseFieldType type, const void* source, void*& data, int32_t& size);

// Byte length of a zero-terminated text: for a wide advanced type (IsWideStringFieldType) the
// count of bytes before the first two-byte zero at an even offset, otherwise the count of bytes
// before the first zero byte. A nil `text` gives 0.
int32_t GetStrLength(const void* text, TVLMAdvancedFieldType type);
