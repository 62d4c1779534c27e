/*
 * Each conversion finds its row of SQLFieldTypes through one of three 256-slot indexes built at
 * compile time, one per key column; each slot holds the first row carrying that byte value. A key
 * without a row gets an "unknown" answer: an unknown type, "Unknown" or empty text, except in
 * FieldTypeToVLMAdvFieldType, which raises. SQLTypeNameToAdvFieldType scans the names instead. The
 * predicates test fixed sets or ordinal ranges, so they depend on the enumerations' order.
 */
#include "engine/foundation/VLMFieldTypes.h"

#include <charconv>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/Text1252.h"

namespace {

constexpr int kNoRow = -1;

// For every byte value of a key, the index of the first SQLFieldTypes row carrying it, or kNoRow.
template <class Key>
constexpr std::array<int, 256> FirstRowIndex(Key TSQLFieldType::*member) {
  std::array<int, 256> index{};
  index.fill(kNoRow);
  // Walking backwards lets an earlier row overwrite a later one, so each slot ends on the first
  // row. For example, aftDouble is written by "DOUBLE" and then by "FLOAT", so AftToStr(aftDouble)
  // gives "FLOAT".
  for (int row = SQLFieldTypeCount - 1; row >= 0; --row) {
    // The byte value of the key picks the slot, so every key lands inside the 256 entries.
    index[static_cast<uint8_t>(SQLFieldTypes[row].*member)] = row;
  }
  return index;
}

// These are constexpr, so the indexes exist before any code runs and lookups never wait on
// initialization.
constexpr std::array<int, 256> kRowOfAdvanced = FirstRowIndex(&TSQLFieldType::AdvancedFieldType);
constexpr std::array<int, 256> kRowOfBase = FirstRowIndex(&TSQLFieldType::BaseFieldType);
constexpr std::array<int, 256> kRowOfFieldType = FirstRowIndex(&TSQLFieldType::FieldType);

// The key is a byte, so any value, including one outside the enumeration, indexes the array; a
// slot without a row yields nullptr.
const TSQLFieldType* RowOf(const std::array<int, 256>& index, uint8_t key) {
  const int row = index[key];
  return row == kNoRow ? nullptr : &SQLFieldTypes[row];
}

constexpr char kUnknownName[] = "Unknown";

}  // namespace

TVLMBaseFieldType AdvancedFieldTypeToBaseFieldType(TVLMAdvancedFieldType type) {
  const TSQLFieldType* row = RowOf(kRowOfAdvanced, type);
  return row ? row->BaseFieldType : bftUnknown;
}

TVLMAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TVLMBaseFieldType type) {
  const TSQLFieldType* row = RowOf(kRowOfBase, type);
  return row ? row->AdvancedFieldType : aftUnknown;
}

TVLMAdvancedFieldType FieldTypeToVLMAdvFieldType(TFieldType type) {
  const TSQLFieldType* row = RowOf(kRowOfFieldType, type);
  if (!row) {
    // The ordinal is written as decimal digits without a closing zero, and the view passes exactly
    // those digits to the message.
    char digits[4];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(type)).ptr;
    throw EVLMException(30289, ErrorGUnknownDataType, std::string_view(digits, end - digits));
  }
  return row->AdvancedFieldType;
}

TFieldType VLMAdvFieldTypeToFieldType(TVLMAdvancedFieldType type) {
  const TSQLFieldType* row = RowOf(kRowOfAdvanced, type);
  return row ? row->FieldType : ftUnknown;
}

std::string AftToStr(TVLMAdvancedFieldType type) {
  const TSQLFieldType* row = RowOf(kRowOfAdvanced, type);
  // Gives "Unknown" where GetFieldTypeSQLName gives empty text.
  return std::string(row ? row->Name : kUnknownName);
}

std::string GetFieldTypeSQLName(TVLMAdvancedFieldType type) {
  const TSQLFieldType* row = RowOf(kRowOfAdvanced, type);
  return row ? std::string(row->Name) : std::string();
}

std::string BftToStr(TVLMBaseFieldType type) {
  const TSQLFieldType* row = RowOf(kRowOfBase, type);
  return std::string(row ? row->Name : kUnknownName);
}

TVLMAdvancedFieldType SQLTypeNameToAdvFieldType(std::string_view name) {
  // The name is upper-cased and compared whole, so " INTEGER" with a blank finds nothing. The
  // first equal row wins.
  const std::string upper = AnsiUpperCase(name);
  for (const TSQLFieldType& row : SQLFieldTypes) {
    if (row.Name == upper) return row.AdvancedFieldType;
  }
  return aftUnknown;
}

bool IsBLOBFieldType(TVLMBaseFieldType type) {
  return type == bftBlob || type == bftClob || type == bftWideClob;
}

bool IsBLOBFieldType(TVLMAdvancedFieldType type) {
  switch (type) {
    case aftBlob:
    case aftGraphic:
    case aftMemo:
    case aftFormattedMemo:
    case aftWideMemo:
      return true;
    default:
      return false;
  }
}

bool IsVarcharFieldType(TVLMBaseFieldType type) { return type == bftVarchar || type == bftWideVarchar; }

bool IsVarcharFieldType(TVLMAdvancedFieldType type) { return type == aftString || type == aftWideString; }

bool IsStringFieldType(TVLMBaseFieldType type) {
  switch (type) {
    case bftChar:
    case bftWideChar:
    case bftVarchar:
    case bftWideVarchar:
    case bftClob:
    case bftWideClob:
      return true;
    default:
      return false;
  }
}

bool IsStringFieldType(TVLMAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString;
}

bool IsWideStringFieldType(TVLMBaseFieldType type) {
  return type == bftWideChar || type == bftWideVarchar || type == bftWideClob;
}

bool IsWideStringFieldType(TVLMAdvancedFieldType type) {
  return type == aftWideChar || type == aftWideString || type == aftWideMemo;
}

bool IsBytesFieldType(TVLMBaseFieldType type) { return type == bftBytes || type == bftVarBytes; }

bool IsBytesFieldType(TVLMAdvancedFieldType type) { return type == aftBytes || type == aftVarBytes; }

// Relies on the auto-increment types holding the contiguous ordinals 12 through 19.
bool IsAutoincFieldType(TVLMAdvancedFieldType type) { return type >= aftAutoInc && type <= aftAutoIncCardinal; }

bool IsNumericFieldType(TVLMBaseFieldType type) {
  // The range 5 through 14 covers the signed, unsigned and floating types; bftCurrency (22) lies
  // outside it and is added separately.
  return (type >= bftSignedInt8 && type <= bftExtended) || type == bftCurrency;
}

bool IsIntegerFieldType(TVLMBaseFieldType type) { return type >= bftSignedInt8 && type <= bftUnsignedInt32; }

bool IsDateTimeFieldType(TVLMBaseFieldType type) {
  return type == bftDate || type == bftTime || type == bftDateTime;
}

// Ordinals 1 through 28 cover the character, numeric, boolean, currency and date types, but not
// bytes or BLOB types.
bool IsConvertableFieldType(TVLMAdvancedFieldType type) { return type >= aftChar && type <= aftTimeStamp; }
