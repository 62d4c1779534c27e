// TVLMVariant: the engine's typed, nullable value.
//
// Every expression result, SQL parameter, default value and field value that passes between
// the engine's layers is one. A value holds a storage type (TVLMBaseFieldType), a buffer holding
// one value in that type's in-memory encoding (VLMFieldTypes.h) and a null flag.
//
// A value keeps its type: storing a value of another type converts it into the value's own type
// (CastToNewBuffer, VLMVariantCast.h), unless the value's type is still bftUnknown, in which
// case it takes the stored value's type. Storing an empty string leaves no buffer, so the value
// becomes null.
//
// Invariants:
//   - the value is null when IsNullFlag is set or Data is nil (GetIsNull);
//   - DataSize is the byte count of Data (0 without a buffer);
//   - an owned buffer (BorrowedData false) is a MemoryManager block, freed by Clear, by the
//     destructor and whenever the value takes a new buffer; a borrowed buffer belongs to
//     someone else, is never freed and never written through this value;
//   - string values hold their characters and terminator: 8-bit DataSize = characters + 1,
//     wide (characters + 1) * 2; bftLogical values are 2 bytes (0 false, else true; true is
//     written 0xFFFF); bftCurrency values are doubles holding the amount; bftDateTime values
//     are TVLMDateTime.
// CheckInvariants() checks what can be checked.
//
// Stream form (SaveToStream / LoadFromStream), little-endian, each field moved through
// SaveDataToStream / LoadDataFromStream (VLMStreams.h) with its own code:
//
//   offset | size     | field                                      | present          | save  | load
//   -------+----------+--------------------------------------------+------------------+-------+------
//   0      | 1        | DataType (TVLMBaseFieldType ordinal)       | always           | 10179 | 10183
//   1      | 1        | null flag: 0 not null, 0xFF null (any      | always           | 10180 | 10184
//          |          | non-zero byte reads as null)               |                  |       |
//   2      | 4        | DataSize (int32)                           | null flag 0 only | 10181 | 10185
//   6      | DataSize | Data                                       | null flag 0 only | 10182 | 10186
//
// A null value is therefore 2 bytes (a non-null value without a buffer is written as null).
// Loading checks what it reads: a type ordinal above bftBFile raises 10183
// ErrorGUnknownDataType with the ordinal; a size that is negative, larger than the stream's
// remaining bytes, or not a size that the type can hold (the fixed size of a fixed-size type;
// a terminated text of the string types; nothing for bftUnknown and bftBFile) raises 10185
// ErrorLCannotReadFromStreamInvalidReadSize with the size; a string that lacks its terminator
// raises 10186 with the same message. The BLOB
// and byte types take any size. Size 0 loads as a null value of the type.
//
// Failures (EVLMException):
//   30016  ErrorGValueIsNull             reading a null value (GetDataValue, typed getters)
//   20056  ErrorABufferSizeExceeded      a copy would pass the destination: CopyDataToAddress
//                                        with a limit below DataSize, and a typed getter on a
//                                        value whose DataSize exceeds the result's size
//   30113  ErrorGUnsupportedVariantType  SetDataAsVariant of an unsupported variant type
//   30114  ErrorGUnsupportedVariantType  GetDataAsVariant of a non-null value of a storage
//                                        type without a variant form
//   30051, 30052                            failed conversions (VLMVariantCast.h)
//   10179..10186                            stream form, above
// A failed cast inside a setter or getter leaves the value as the failed step left it;
// SetDataType alone swallows a failed cast and leaves a null of the new type.
//
// Threads: a value is not thread-safe; share it only read-only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/foundation/VLMVariantCast.h"
#include "platform/Classes.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"

// The locale identifier that every comparison passes (the user default locale; the collation
// itself is fixed, platform/Collation.h).
inline constexpr uint32_t kVLMUserDefaultLocale = 0x400;

class TVLMVariant {
 public:
  // A null value of `dataType` without a buffer.
  explicit TVLMVariant(TVLMBaseFieldType dataType = bftUnknown);
  // Clear(bftUnknown).
  virtual ~TVLMVariant();
  TVLMVariant(const TVLMVariant&) = delete;
  TVLMVariant& operator=(const TVLMVariant&) = delete;

  // ---- Virtual slots (TVLMSQLParam overrides all three) ----------------------------------
  // Clear(bftUnknown), then reads the stream form (header table). Failure: 10183..10186; the
  // value is then a null value (of the type read, when the type byte was valid).
  virtual void LoadFromStream(TStream& stream);
  // Writes the stream form. Failure: 10179..10182.
  virtual void SaveToStream(TStream& stream) const;
  // Clear(bftUnknown); copies DataType, DataSize and the null flag from source; with copy a
  // new owned buffer receives a copy of source's data, without copy this value borrows
  // source's buffer (which must outlive this value's use of it). Assigning a value to itself
  // changes nothing.
  virtual void Assign(const TVLMVariant& source, bool copy);

  // ---- Life and state --------------------------------------------------------------------
  // Frees an owned buffer; then Data nil, DataType = type, DataSize 0, BorrowedData false, null.
  void Clear(TVLMBaseFieldType type = bftUnknown);
  // Sets the null flag only: type and buffer stay. The argument is not used.
  void SetNull(TVLMBaseFieldType type = bftUnknown);
  // A size of 0: SetNull. Otherwise DataSize = size, the buffer is resized (the first
  // min(old, new) bytes kept, new bytes undefined) or taken new, and the null flag cleared. A
  // borrowed buffer is replaced by an owned copy first.
  // Failure: ERangeError for size < 0; the memory manager's errors (value unchanged then).
  void SetDataSize(int32_t size);
  // A null value is retyped (Clear(type) when it has a buffer). A non-null value is Cast to
  // type; if the cast raises, the exception is swallowed and the value becomes Clear(type).
  void SetDataType(TVLMBaseFieldType type);
  // Converts the value into type: nothing when DataType = type; a null value is retyped
  // (Clear(type)); otherwise the data is converted with CastToNewBuffer and the value then
  // owns the new buffer. Failure: 30051/30052, the value unchanged.
  void Cast(TVLMBaseFieldType type);

  bool GetIsNull() const { return IsNullFlag || Data == nullptr; }
  // Failure: 30016 ErrorGValueIsNull when GetIsNull.
  void CheckDataForNull() const;

  // The storage-type predicates of VLMFieldTypes.h applied to DataType (IsStringDataType is
  // true for bftClob and bftWideClob too).
  bool IsNumericDataType() const;
  bool IsStringDataType() const;
  bool IsWideStringDataType() const;
  bool IsBlobDataType() const;
  bool IsDateTimeDataType() const;

  // Characters of a non-null string value without the terminator (DataSize - 1 for 8-bit,
  // DataSize / 2 - 1 for wide types); -1 for a null value or a type that is not a string type.
  int32_t StrLen() const;

  // ---- Setting data ----------------------------------------------------------------------
  // With copy: an owned buffer of exactly size bytes is reused, else the value is cleared and
  // a new buffer taken; size bytes are copied from buffer. Without copy: the value is cleared
  // and borrows buffer itself (never freed nor written through this value).
  // Then DataSize = size, DataType = type, the null flag cleared, BorrowedData = !copy.
  // A size of 0 leaves a null value of `type` without a buffer.
  // Requires: buffer holds size bytes; size >= 0 (ERangeError otherwise); without copy, buffer
  // is not this value's own buffer.
  void SetData(const void* buffer, int32_t size, TVLMBaseFieldType type, bool copy);
  // The one path of the typed setters. `buffer` points to one value of `type`; for bftChar and
  // bftVarchar to a std::string, for bftWideChar and bftWideVarchar to a std::u16string.
  // Same type with an owned buffer and a fixed-size type: the data is overwritten in place.
  // Otherwise the buffer is dropped (the type stays, or becomes type when it was bftUnknown)
  // and the value is converted into DataType (CastToNewBuffer) or copied (AllocMemAndSetData).
  // An empty string leaves a null value whatever the value's type (nothing is converted).
  // Failure: 30051/30052 and AllocMemAndSetData's errors; the value is then null.
  void SetDataValue(const void* buffer, TVLMBaseFieldType type);

  // ---- Reading data ----------------------------------------------------------------------
  // Reads the value as type into destination: a std::string for bftChar, bftVarchar, bftBlob
  // and bftClob; a std::u16string for bftWideChar, bftWideVarchar and bftWideClob; otherwise
  // GetDataSizeInMemory(type, 0) bytes. Another type is converted first (CastResultToType),
  // except between string types of the same width. 8-bit text ends at its first zero byte,
  // wide text at its first two-byte zero, and neither reads past DataSize.
  // Failure: 30016 when null; 20056 when DataSize exceeds the destination's size (a fixed-size
  // type, or bftBytes/bftVarBytes whose destination size is 0); 30051/30052.
  void GetDataValue(void* destination, TVLMBaseFieldType type) const;
  // Converts a copy of the data into type and stores it in destination as GetDataValue does.
  // Failure: 30051/30052; 20056 as GetDataValue.
  void CastResultToType(TVLMBaseFieldType type, void* destination) const;
  // False when null. Otherwise copies DataSize bytes to destination and returns true.
  // A limit of -1: no limit (destination must hold DataSize bytes).
  // Failure: 20056 ErrorABufferSizeExceeded when limit is not -1 and DataSize exceeds it.
  bool CopyDataToAddress(void* destination, int32_t limit) const;

  // ---- Typed accessors -------------------------------------------------------------------
  // Setters store through SetDataValue with the type named; getters read through GetDataValue
  // (so a getter on a null value raises 30016 and on a value of another type converts).
  void SetDataAsSignedInt8(int8_t value);
  int8_t GetDataAsSignedInt8() const;
  void SetDataAsSignedInt16(int16_t value);
  int16_t GetDataAsSignedInt16() const;
  void SetDataAsSignedInt32(int32_t value);
  int32_t GetDataAsSignedInt32() const;
  void SetDataAsSignedInt64(int64_t value);
  int64_t GetDataAsSignedInt64() const;
  void SetDataAsUnsignedInt8(uint8_t value);
  uint8_t GetDataAsUnsignedInt8() const;
  void SetDataAsUnsignedInt16(uint16_t value);
  uint16_t GetDataAsUnsignedInt16() const;
  void SetDataAsUnsignedInt32(uint32_t value);
  uint32_t GetDataAsUnsignedInt32() const;
  // bftVarchar (Windows-1252 text).
  void SetDataAsString(const std::string& value);
  std::string GetDataAsString() const;
  // bftWideVarchar.
  void SetDataAsWideString(const std::u16string& value);
  std::u16string GetDataAsWideString() const;
  void SetDataAsSingle(float value);
  float GetDataAsSingle() const;
  void SetDataAsDouble(double value);
  double GetDataAsDouble() const;
  // bftExtended: the 10 bytes of the x87 80-bit value.
  void SetDataAsExtended(long double value);
  long double GetDataAsExtended() const;
  // bftDate: the engine day number.
  void SetDataAsVLMDate(int32_t value);
  int32_t GetDataAsVLMDate() const;
  // bftDate through DateToVLMDate / VLMDateToDate (VLMConverts.h).
  void SetDataAsTDate(TDateTime value);
  TDateTime GetDataAsTDate() const;
  // bftTime: milliseconds since midnight.
  void SetDataAsVLMTime(int32_t value);
  int32_t GetDataAsVLMTime() const;
  // bftTime through TimeToVLMTime / VLMTimeToTime.
  void SetDataAsTTime(TDateTime value);
  TDateTime GetDataAsTTime() const;
  void SetDataAsVLMDateTime(const TVLMDateTime& value);
  TVLMDateTime GetDataAsVLMDateTime() const;
  // bftDateTime through DateTimeToVLMDateTime / VLMDateTimeToDateTime.
  void SetDataAsTDateTime(TDateTime value);
  TDateTime GetDataAsTDateTime() const;
  // bftLogical: true is stored as 0xFFFF; any non-zero word reads as true.
  void SetDataAsBoolean(bool value);
  bool GetDataAsBoolean() const;
  // bftCurrency: the amount as a double.
  void SetDataAsCurrency(double value);
  double GetDataAsCurrency() const;

  // The class library's Variant, by its type code: null -> SetNull; varSmallint, varInteger,
  // varSingle, varDouble, varCurrency (as a double), varDate (SetDataAsTDateTime), varOleStr,
  // varBoolean, varShortInt, varByte, varWord, varLongWord, varInt64 -> the matching setter;
  // 0x100..0x11F -> SetDataAsString; an array of varByte -> a bftBytes value of its bytes.
  // Failure: 30113 ErrorGUnsupportedVariantType (with the variant type code) for anything
  // else (empty included).
  void SetDataAsVariant(const Variant& value);
  // By DataType: text and bftBlob -> varString, wide text -> varOleStr, integers -> their
  // variant kinds (bftSignedInt64 varInt64), floating types and currency -> varDouble, bftDate
  // and bftTime -> varDouble of the TDateTime, bftDateTime -> varDate, bftLogical -> varBoolean,
  // bftBytes -> a varByte array indexed from 0 (empty variant when null); other types: a null
  // variant when null, else 30114. A null value of the first kinds raises 30016.
  Variant GetDataAsVariant() const;

  // ---- Comparison (implemented in VLMVariantCompare.cpp) ---------------------------------
  // This value (left) against other (right). With partial, text is compared over the smaller
  // of the two StrLen values. A character BLOB against a non-BLOB string is compared as text of
  // the string's width. With nullResults the null results are returned; without, nulls sort
  // first (left null: cmprLower, right null: cmprGreater, both: cmprEqual).
  // Failure: as CompareValueBuffers.
  TVLMCompareResult Compare(const TVLMVariant& other, bool nullResults, bool caseInsensitive, bool partial) const;

  // ---- Arithmetic (implemented in VLMVariantArithmetic.cpp) ------------------------------
  // This value (left, changed) op value (right). Right null: left becomes null. Left null: Add
  // copies the right value, the others leave left null. Otherwise left is cast to
  // GetCommonDataType(left, right) and combined with right read in that type.
  // Failure: ErrorGNotNumericDataType with code 30124 ("+"), 30125 ("-"), 30126 ("*") or 30127
  // ("/") for a type without the operator; 30128 ErrorGDivisionError for any non-engine
  // failure of Division; the range and overflow errors of platform/CheckedMath.h; 30051/30052
  // from the cast.
  void Add(const TVLMVariant& value);
  void Sub(const TVLMVariant& value);
  void Mul(const TVLMVariant& value);
  void Division(const TVLMVariant& value);
  // Unary minus; a null value is unchanged. Failure: 30123 ErrorGCannotInvertValue; a
  // range/overflow error when negating a type's minimum.
  void InvertValue();

  // For tests: true when the fields agree with the invariants above.
  bool CheckInvariants() const;

  // ---- Fields ----------------------------------------------------------------------------
  // Public: record managers and the expression engine read them directly.
  // Change them only through the operations above.
  TVLMBaseFieldType DataType = bftUnknown;
  int32_t DataSize = 0;
  void* Data = nullptr;
  bool BorrowedData = false;
  bool IsNullFlag = true;

 private:
  void FreeOwnedData();
  void CastAndSetData(const void* buffer, TVLMBaseFieldType type);
  void TakeBuffer(void* buffer, int32_t size, TVLMBaseFieldType type);
};

// ---- Comparison of raw value buffers (implemented in VLMVariantCompare.cpp) --------------
// Compares one value of type1 at buffer1 with one of type2 at buffer2 (encodings of
// VLMFieldTypes.h; text zero-terminated unless length limits it).
//   1. Null flags: both -> cmprBothNull, first -> cmprLeftNull, second -> cmprRightNull.
//   2. Two different types among bftSingle, bftDouble, bftExtended and bftCurrency are
//      compared by their exact values (so the result does not depend on the operand order;
//      a nil buffer raises 30140). Otherwise the common type: type1 when equal, else
//      GetCommonDataType(type1, type2); bftUnknown raises 30044
//      ErrorGCatnnotCompareIncompatibleDataTypes with both type names.
//   3. Buffers of another type are converted (CastToNewBuffer; 30051/30052 pass through).
//   4. A nil buffer raises 30140 ErrorGValueIsNull.
//   5. Text by the fixed collation (CompareStringA/W, SORT_STRINGSORT, plus NORM_IGNORECASE
//      when caseInsensitive) over length characters (-1: whole text), failures 30045/30046;
//      integers, dates and times as signed or unsigned integers; floating types and currency
//      numerically; date-times by date then time; logical false < true; anything else raises
//      30047 ErrorGUnknownDataType.
// The locale is accepted for the callers' sake; every caller passes kVLMUserDefaultLocale.
TVLMCompareResult CompareValueBuffers(const void* buffer1, const void* buffer2, TVLMBaseFieldType type1,
                                      TVLMBaseFieldType type2, bool isNull1, bool isNull2, int32_t length,
                                      bool caseInsensitive, uint32_t locale = kVLMUserDefaultLocale);
// CompareValueBuffers folded for sorting and index keys: -1 for cmprLower and cmprLeftNull,
// 1 for cmprGreater and cmprRightNull, 0 for cmprEqual and cmprBothNull.
int32_t CompareValueBuffersForOrder(const void* buffer1, const void* buffer2, TVLMBaseFieldType type1,
                                    TVLMBaseFieldType type2, bool isNull1, bool isNull2, int32_t length,
                                    bool caseInsensitive, uint32_t locale = kVLMUserDefaultLocale);
