#include <array>
#include <cstdint>

#include "engine/foundation/VLMVariantCast.h"

namespace {

// kCommonType[first][second], storage-type ordinals; 0 (bftUnknown) means no common type.
// Rows and columns of bftUnknown, bftBlob, bftBytes, bftVarBytes and bftBFile are all 0.
//
// The table is not symmetric where the operand order is meant to matter: a text type followed
// by bftClob meets in bftChar while bftClob followed by a text type meets in that type; wide
// memo with text meets in the wide form of the text; a numeric type followed by currency meets
// in currency, currency followed by a floating-point type in that type (so `1.1 * price` is a
// currency amount, `price * 1.1` a float). Arithmetic follows the table as it stands.
// Comparison must not depend on the order, and does not: it compares currency and the
// floating-point types by their exact values (VLMVariantCompare.cpp) instead of through this
// table. Currency meets every integer type in bftCurrency in either order, so that an amount
// is never truncated to the integer's type by the order of the operands.
//
//                                     second:
//  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25
constexpr std::array<std::array<uint8_t, BaseFieldTypeCount>, BaseFieldTypeCount> kCommonType{{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                    // 0
    {0, 1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 15, 16, 17, 0, 1, 2, 1, 1, 0, 0, 0},                 // 1 Char
    {0, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 15, 16, 17, 0, 1, 2, 2, 2, 0, 0, 0},                 // 2 WideChar
    {0, 3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 15, 16, 17, 0, 1, 2, 3, 3, 0, 0, 0},                 // 3 Varchar
    {0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 15, 16, 17, 0, 1, 2, 4, 4, 0, 0, 0},                 // 4 WideVarchar
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 6, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 5, 22, 0, 0, 0},             // 5 SignedInt8
    {0, 1, 2, 3, 4, 6, 6, 7, 8, 6, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 6, 22, 0, 0, 0},             // 6 SignedInt16
    {0, 1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 7, 22, 0, 0, 0},             // 7 SignedInt32
    {0, 1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 8, 22, 0, 0, 0},             // 8 SignedInt64
    {0, 1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 9, 22, 0, 0, 0},           // 9 UnsignedInt8
    {0, 1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 10, 22, 0, 0, 0},         // 10 UnsignedInt16
    {0, 1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 11, 22, 0, 0, 0},         // 11 UnsignedInt32
    {0, 1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, 0, 0, 0, 12, 22, 0, 0, 0},     // 12 Single
    {0, 1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, 0, 0, 0, 13, 22, 0, 0, 0},     // 13 Double
    {0, 1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 0, 0, 0, 14, 22, 0, 0, 0},     // 14 Extended
    {0, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 15, 0, 0, 0, 0, 0, 0, 0, 0},   // 15 Date
    {0, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0},   // 16 Time
    {0, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 15, 16, 17, 0, 0, 0, 0, 0, 0, 0, 0},   // 17 DateTime
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                    // 18 Blob
    {0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 20, 0, 0, 0, 0, 0},                  // 19 Clob
    {0, 2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 20, 0, 0, 0, 0, 0},                  // 20 WideClob
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0, 0},              // 21 Logical
    {0, 1, 2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0, 0},         // 22 Currency
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                    // 23 Bytes
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                    // 24 VarBytes
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                    // 25 BFile
}};

}  // namespace

TVLMBaseFieldType GetCommonDataType(TVLMBaseFieldType first, TVLMBaseFieldType second) {
  if (first >= BaseFieldTypeCount || second >= BaseFieldTypeCount) return bftUnknown;
  return static_cast<TVLMBaseFieldType>(kCommonType[first][second]);
}

TVLMAdvancedFieldType GetCommonDataType(TVLMAdvancedFieldType first, TVLMAdvancedFieldType second) {
  const TVLMBaseFieldType firstBase = AdvancedFieldTypeToBaseFieldType(first);
  const TVLMBaseFieldType secondBase = AdvancedFieldTypeToBaseFieldType(second);
  const TVLMBaseFieldType common = GetCommonDataType(firstBase, secondBase);
  if (common == bftUnknown) return aftUnknown;
  if (common == firstBase) return first;
  if (common == secondBase) return second;
  return BaseFieldTypeToAdvancedFieldType(common);
}
