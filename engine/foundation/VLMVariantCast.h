// Conversions of one engine value between storage types, and the type in which two values meet.
//
// CastToNewBuffer is the one conversion routine of the engine: TVLMVariant's Cast and typed
// accessors, comparison and arithmetic all convert through it. The text forms are the class
// library's with the fixed format settings (platform/Convert.h), with the engine's own rules:
//   - floating-point text is always parsed with "." as the decimal separator;
//   - text converts to bftLogical as true exactly when its upper-cased form is "1" or "TRUE";
//   - a null date, a missing time and a date-time with neither give empty text, so their
//     conversion to text fails with 30052.
//
// Failures (EVLMException, both ErrorGCastError with BftToStr of the source and the target
// type):
//   30051  the conversion raised: bad text, a value outside the target's range, an overflow, a
//          floating-point fault, or a source buffer shorter than its type's encoding;
//   30052  the pair has no conversion, or the conversion gave no buffer (empty text).
// The source is never changed; no buffer is returned by a failed conversion.
#pragma once

#include <cstdint>

#include "engine/foundation/VLMTypes.h"

// How a stored bftLogical word says true (any non-zero word reads as true).
inline constexpr uint16_t kVLMLogicalTrue = 0xFFFF;

// Converts one value of sourceType at source into targetType and returns a new MemoryManager
// block holding it (owned by the caller, freed through MemoryManager.FreeAndNilMem); size
// receives its byte count. Never returns nullptr.
//
// Encodings of `source` (VLMFieldTypes.h): for bftChar, bftVarchar, bftBlob, bftClob and
// bftWideClob it points to 8-bit characters, for bftWideChar and bftWideVarchar to UTF-16 code
// units (need not be aligned); otherwise to one value of the type.
// `sourceSize` bounds what is read: text ends at its first zero or after sourceSize bytes,
// whichever comes first (the BLOB types need no terminator); a fixed-size type needs at least
// its size (else 30051). sourceSize -1 trusts the encoding: text must then be zero-terminated.
// Results: a text target holds the characters and a terminator; a BLOB target holds the text
// with its terminator (8-bit for bftBlob/bftClob, and for bftWideClob from 8-bit sources;
// UTF-16 from wide sources); other targets hold GetDataSizeInMemory(target, 0) bytes.
// Requires: source is not nil (else 30051), sourceSize >= -1.
void* CastToNewBuffer(const void* source, TVLMBaseFieldType sourceType, TVLMBaseFieldType targetType,
                      int32_t& size, int32_t sourceSize = -1);
// The same, discarding the size.
void* CastToNewBuffer(const void* source, TVLMBaseFieldType sourceType, TVLMBaseFieldType targetType);

// The storage type in which operands of the two types are compared or combined; bftUnknown when
// there is none. The table is not symmetric everywhere (see VLMVariantCommonType.cpp): e.g. a
// text type followed by bftClob meets in bftChar, bftClob followed by a text type in that type;
// a numeric type followed by bftCurrency meets in bftCurrency, bftCurrency followed by a
// floating-point type in that type. Currency meets any integer type in bftCurrency, in either
// order.
TVLMBaseFieldType GetCommonDataType(TVLMBaseFieldType first, TVLMBaseFieldType second);

// The same on advanced types: first when the storage-type result is first's storage type, else
// second when it is second's, else the advanced type of the result (so two auto-increment
// operands keep their own type, and a pair without a common type gives aftUnknown).
TVLMAdvancedFieldType GetCommonDataType(TVLMAdvancedFieldType first, TVLMAdvancedFieldType second);
