// The engine's three systems of field types and the one table that ties them together.
//
//   TVLMBaseFieldType      the 26 storage types: how a value lies in a record buffer and in an
//                          engine value;
//   TVLMAdvancedFieldType  the 36 types that SQL, the metadata definitions and the components
//                          see (several share one storage type; 8 are auto-increment types);
//   TFieldType             the class library's dataset field type (platform/DB.h).
//
// Every conversion between them scans SQLFieldTypes from its first row and takes the first
// matching row, so the row order below decides each result and each type name in messages.
// The ordinals of all three enumerations are stored in files and streams: never reorder them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DB.h"

// Storage types (one byte). In-memory size for a declared length n:
//   bftUnknown, bftBFile      none (GetDataSizeInMemory raises 30050)
//   bftChar, bftVarchar       n + 1        8-bit characters and one zero byte
//   bftWideChar, bftWideVarchar (n + 1) * 2 UTF-16 code units and a two-byte zero
//   bftSignedInt8..64         1, 2, 4, 8   two's complement, little-endian
//   bftUnsignedInt8..32       1, 2, 4      little-endian
//   bftSingle, bftDouble      4, 8         IEEE 754
//   bftExtended               10           x87 80-bit extended
//   bftDate                   4            int32 day number from 0001-01-01 = 1; null 0x80000000
//   bftTime                   4            int32 milliseconds since midnight; no time -1
//   bftDateTime               8            TVLMDateTime: Date int32, then Time int32
//   bftBlob, bftClob, bftWideClob 8        record buffer: the BLOB reference; value: the bytes
//   bftLogical                2            16-bit boolean: 0 false, else true (0xFFFF written)
//   bftCurrency               8            IEEE 754 double holding the amount itself
//   bftBytes, bftVarBytes     n            raw bytes
enum TVLMBaseFieldType : uint8_t {
  bftUnknown = 0,
  bftChar = 1,
  bftWideChar = 2,
  bftVarchar = 3,
  bftWideVarchar = 4,
  bftSignedInt8 = 5,
  bftSignedInt16 = 6,
  bftSignedInt32 = 7,
  bftSignedInt64 = 8,
  bftUnsignedInt8 = 9,
  bftUnsignedInt16 = 10,
  bftUnsignedInt32 = 11,
  bftSingle = 12,
  bftDouble = 13,
  bftExtended = 14,
  bftDate = 15,
  bftTime = 16,
  bftDateTime = 17,
  bftBlob = 18,
  bftClob = 19,
  bftWideClob = 20,
  bftLogical = 21,
  bftCurrency = 22,
  bftBytes = 23,
  bftVarBytes = 24,
  bftBFile = 25,
};
inline constexpr int BaseFieldTypeCount = 26;

// SQL-visible field types (one byte).
enum TVLMAdvancedFieldType : uint8_t {
  aftUnknown = 0,
  aftChar = 1,
  aftString = 2,
  aftWideChar = 3,
  aftWideString = 4,
  aftShortint = 5,
  aftSmallint = 6,
  aftInteger = 7,
  aftLargeint = 8,
  aftByte = 9,
  aftWord = 10,
  aftCardinal = 11,
  aftAutoInc = 12,
  aftAutoIncShortint = 13,
  aftAutoIncSmallint = 14,
  aftAutoIncInteger = 15,
  aftAutoIncLargeint = 16,
  aftAutoIncByte = 17,
  aftAutoIncWord = 18,
  aftAutoIncCardinal = 19,
  aftSingle = 20,
  aftDouble = 21,
  aftExtended = 22,
  aftBoolean = 23,
  aftCurrency = 24,
  aftDate = 25,
  aftTime = 26,
  aftDateTime = 27,
  aftTimeStamp = 28,
  aftBytes = 29,
  aftVarBytes = 30,
  aftBlob = 31,
  aftGraphic = 32,
  aftMemo = 33,
  aftFormattedMemo = 34,
  aftWideMemo = 35,
};
inline constexpr int AdvancedFieldTypeCount = 36;

// One SQL type name with the three types it stands for.
struct TSQLFieldType {
  std::string_view Name;
  TVLMAdvancedFieldType AdvancedFieldType;
  TVLMBaseFieldType BaseFieldType;
  TFieldType FieldType;
};

// The SQL dialect's type names. No row carries aftUnknown, bftUnknown or bftBFile. The order
// decides every "first row" result below.
inline constexpr int SQLFieldTypeCount = 58;
inline constexpr std::array<TSQLFieldType, SQLFieldTypeCount> SQLFieldTypes{{
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftVarchar, ftString},
    {"VARCHAR", aftString, bftVarchar, ftString},
    {"VARCHAR2", aftString, bftVarchar, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, ftSmallint},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, ftWord},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, ftFloat},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftDouble, bftDouble, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftClob, ftMemo},
    {"CLOB", aftMemo, bftClob, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, ftMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, ftMemo},
}};

// Display name of an advanced type. No operation reads this table; it is kept for callers
// that list the types to a user.
struct TVLMFieldTypeDesc {
  std::string_view Name;
  TVLMAdvancedFieldType AdvancedFieldType;
};

inline constexpr int VLMFieldTypeCount = 35;
inline constexpr std::array<TVLMFieldTypeDesc, VLMFieldTypeCount> VLMFieldTypes{{
    {"Char", aftChar},
    {"Varchar", aftString},
    {"WideChar", aftWideChar},
    {"WideVarchar", aftWideString},
    {"ShortInt", aftShortint},
    {"SmallInt", aftSmallint},
    {"Integer", aftInteger},
    {"LargeInt", aftLargeint},
    {"Byte", aftByte},
    {"Word", aftWord},
    {"Cardinal", aftCardinal},
    {"AutoInc", aftAutoInc},
    {"AutoIncShortInt", aftAutoIncShortint},
    {"AutoIncSmallInt", aftAutoIncSmallint},
    {"AutoIncInteger", aftAutoIncInteger},
    {"AutoIncLargeInt", aftAutoIncLargeint},
    {"AutoIncByte", aftAutoIncByte},
    {"AutoIncWord", aftAutoIncWord},
    {"AutoIncCardinal", aftAutoIncCardinal},
    {"Single", aftSingle},
    {"Double", aftDouble},
    {"Extended", aftExtended},
    {"Boolean", aftBoolean},
    {"Currency", aftCurrency},
    {"Date", aftDate},
    {"Time", aftTime},
    {"DateTime", aftDateTime},
    {"TimeStamp", aftTimeStamp},
    {"Memo", aftMemo},
    {"WideMemo", aftWideMemo},
    {"FormattedMemo", aftFormattedMemo},
    {"BLOB", aftBlob},
    {"Graphic", aftGraphic},
    {"Bytes", aftBytes},
    {"VarBytes", aftVarBytes},
}};

// ---- Conversions (first matching row of SQLFieldTypes) ----------------------------------
// Values outside an enumeration's range are answered like a type without a row.

// Storage type of the first row with `type`; bftUnknown when there is none.
TVLMBaseFieldType AdvancedFieldTypeToBaseFieldType(TVLMAdvancedFieldType type);
// Advanced type of the first row with `type`; aftUnknown when there is none
// (bftSignedInt32 gives aftInteger, never an auto-increment type).
TVLMAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TVLMBaseFieldType type);
// Advanced type of the first row with `type`.
// Failure: no row raises EVLMException 30289 ErrorGUnknownDataType with the ordinal.
TVLMAdvancedFieldType FieldTypeToVLMAdvFieldType(TFieldType type);
// Class-library type of the first row with `type`; ftUnknown when there is none.
TFieldType VLMAdvFieldTypeToFieldType(TVLMAdvancedFieldType type);
// Name of the first row with `type`; "Unknown" when there is none.
std::string AftToStr(TVLMAdvancedFieldType type);
// The SQL type name of `type` for SQL text the engine writes (table export): the name of the
// first row with `type`, or empty text when there is none (AftToStr says "Unknown" there).
std::string GetFieldTypeSQLName(TVLMAdvancedFieldType type);
std::string BftToStr(TVLMBaseFieldType type);
// Advanced type of a type name of SQL text: the first row whose Name equals the upper-cased
// `name` exactly (no trimming); aftUnknown when there is none. "BLOB" gives aftBlob, "FLOAT"
// aftDouble.
TVLMAdvancedFieldType SQLTypeNameToAdvFieldType(std::string_view name);

// ---- Predicates --------------------------------------------------------------------------
// On storage types the string predicate includes bftClob and bftWideClob; on advanced types
// it does not (memo types are BLOB types there).
bool IsBLOBFieldType(TVLMBaseFieldType type);
bool IsBLOBFieldType(TVLMAdvancedFieldType type);
bool IsVarcharFieldType(TVLMBaseFieldType type);
bool IsVarcharFieldType(TVLMAdvancedFieldType type);
bool IsStringFieldType(TVLMBaseFieldType type);
bool IsStringFieldType(TVLMAdvancedFieldType type);
bool IsWideStringFieldType(TVLMBaseFieldType type);
bool IsWideStringFieldType(TVLMAdvancedFieldType type);
bool IsBytesFieldType(TVLMBaseFieldType type);
bool IsBytesFieldType(TVLMAdvancedFieldType type);
// aftAutoInc .. aftAutoIncCardinal.
bool IsAutoincFieldType(TVLMAdvancedFieldType type);
// bftSignedInt8 .. bftExtended and bftCurrency; not bftLogical.
bool IsNumericFieldType(TVLMBaseFieldType type);
// bftSignedInt8 .. bftUnsignedInt32.
bool IsIntegerFieldType(TVLMBaseFieldType type);
// bftDate, bftTime, bftDateTime.
bool IsDateTimeFieldType(TVLMBaseFieldType type);
// aftChar .. aftTimeStamp.
bool IsConvertableFieldType(TVLMAdvancedFieldType type);
