// Comparison of engine values: CompareValueBuffers, CompareValueBuffersForOrder and
// TVLMVariant::Compare. This order is the order of B-tree keys and the equality of unique keys,
// so it is stored in database files: nulls first, text by the fixed collation
// (platform/Collation.h), numbers by value, date-times by date then time.
//
// Every read is bounded: a buffer comes with its size when the caller knows it (a value's
// DataSize, a converted buffer's size) and with -1 when the encoding alone bounds it (text
// zero-terminated, fixed-size types their size). A character BLOB's bytes need no terminator.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/Collation.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

// One operand: its bytes and how many may be read (-1: the encoding bounds the read).
struct TOperand {
  const void* Data;
  int32_t Size;
  TVLMBaseFieldType Type;
};

bool IsText8Kind(TVLMBaseFieldType t) { return t == bftChar || t == bftVarchar || t == bftClob || t == bftBlob; }
bool IsTextWideKind(TVLMBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar || t == bftWideClob; }

// ---- Text operands ---------------------------------------------------------------------

// Text of one operand in the width of the comparison. Points into the operand's own buffer
// when no conversion or realignment is needed, else into its own storage.
class TTextOperand {
 public:
  const char* Text8 = nullptr;
  const char16_t* TextWide = nullptr;
  int32_t Length = 0;  // characters, without terminator

  void SetText8(const void* data, int32_t size) {
    Text8 = static_cast<const char*>(data);
    if (size == -1) {
      Length = static_cast<int32_t>(std::strlen(Text8));
    } else {
      const void* zero = std::memchr(Text8, 0, static_cast<size_t>(size));
      Length = zero ? static_cast<int32_t>(static_cast<const char*>(zero) - Text8) : size;
    }
  }

  void SetTextWide(const void* data, int32_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const size_t limit = size == -1 ? SIZE_MAX / 2 : static_cast<size_t>(size) / 2;
    size_t count = 0;
    while (count < limit && (bytes[2 * count] | bytes[2 * count + 1]) != 0) ++count;
    Length = static_cast<int32_t>(count);
    if (reinterpret_cast<uintptr_t>(data) % alignof(char16_t) == 0) {
      TextWide = static_cast<const char16_t*>(data);
    } else {
      FOwnWide.resize(count);
      std::memcpy(FOwnWide.data(), data, count * 2);
      TextWide = FOwnWide.data();
    }
  }

  void WidenFrom8() {
    FOwnWide = AnsiToWide(std::string_view(Text8, static_cast<size_t>(Length)));
    TextWide = FOwnWide.data();
    Length = static_cast<int32_t>(FOwnWide.size());
  }

  void NarrowFromWide() {
    FOwn8 = WideToAnsi(std::u16string_view(TextWide, static_cast<size_t>(Length)));
    Text8 = FOwn8.data();
    Length = static_cast<int32_t>(FOwn8.size());
  }

 private:
  std::string FOwn8;
  std::u16string FOwnWide;
};

// The operand's text in the comparison's width. Text and character-BLOB operands are read in
// their own width and then widened or narrowed; any other operand is converted to the common
// type first.
void LoadTextOperand(const TOperand& operand, TVLMBaseFieldType common, bool wide, TTextOperand& text,
                     TVLMMemPtr& converted) {
  TVLMBaseFieldType type = operand.Type;
  const void* data = operand.Data;
  int32_t size = operand.Size;
  if (!IsText8Kind(type) && !IsTextWideKind(type)) {
    int32_t newSize = 0;
    converted.reset(static_cast<uint8_t*>(CastToNewBuffer(data, type, common, newSize, size)));
    data = converted.get();
    size = newSize;
    type = common;
  }
  if (IsTextWideKind(type)) {
    text.SetTextWide(data, size);
    if (!wide) text.NarrowFromWide();
  } else {
    text.SetText8(data, size);
    if (wide) text.WidenFrom8();
  }
}

TVLMCompareResult FromCollation(int result, int32_t errorCode) {
  switch (result) {
    case CSTR_LESS_THAN: return cmprLower;
    case CSTR_EQUAL: return cmprEqual;
    case CSTR_GREATER_THAN: return cmprGreater;
    default: throw EVLMException(errorCode, ErrorGUnknownReturnCode, result);
  }
}

TVLMCompareResult CompareText(const TOperand& a, const TOperand& b, TVLMBaseFieldType common, int32_t length,
                              bool caseInsensitive) {
  const bool wide = IsTextWideKind(common);
  const int32_t errorCode = wide ? 30046 : 30045;
  // A length below -1 is refused by the collation itself.
  if (length < -1) return FromCollation(0, errorCode);
  TTextOperand textA, textB;
  TVLMMemPtr convertedA, convertedB;
  LoadTextOperand(a, common, wide, textA, convertedA);
  LoadTextOperand(b, common, wide, textB, convertedB);
  // Each text is compared over at most `length` characters and never past its own end.
  const int32_t lengthA = length == -1 ? textA.Length : std::min(length, textA.Length);
  const int32_t lengthB = length == -1 ? textB.Length : std::min(length, textB.Length);
  const uint32_t flags = SORT_STRINGSORT | (caseInsensitive ? NORM_IGNORECASE : 0);
  const int result = wide ? CompareStringW(flags, textA.TextWide, lengthA, textB.TextWide, lengthB)
                          : CompareStringA(flags, textA.Text8, lengthA, textB.Text8, lengthB);
  return FromCollation(result, errorCode);
}

// ---- Fixed-size operands -----------------------------------------------------------------

// The operand converted to the common type (when it has another type); `holder` keeps a
// converted buffer alive.
TOperand InCommonType(const TOperand& operand, TVLMBaseFieldType common, TVLMMemPtr& holder) {
  if (operand.Type == common) return operand;
  int32_t size = 0;
  holder.reset(static_cast<uint8_t*>(CastToNewBuffer(operand.Data, operand.Type, common, size, operand.Size)));
  return {holder.get(), size, common};
}

// Reads `bytes` bytes of the operand into a value of T (zero-extended).
template <class T>
T ReadValue(const TOperand& operand, size_t bytes = sizeof(T)) {
  if (operand.Size != -1 && static_cast<size_t>(operand.Size) < bytes) {
    throw EVLMException(20056, ErrorABufferSizeExceeded);
  }
  T value{};
  std::memcpy(&value, operand.Data, bytes);
  return value;
}

template <class T>
TVLMCompareResult Order(T a, T b) {
  if (a < b) return cmprLower;
  if (b < a) return cmprGreater;
  return cmprEqual;
}

int64_t ReadSigned(const TOperand& operand) {
  switch (operand.Type) {
    case bftSignedInt8: return ReadValue<int8_t>(operand);
    case bftSignedInt16: return ReadValue<int16_t>(operand);
    case bftSignedInt64: return ReadValue<int64_t>(operand);
    default: return ReadValue<int32_t>(operand);  // bftSignedInt32, bftDate, bftTime
  }
}

uint32_t ReadUnsigned(const TOperand& operand) {
  switch (operand.Type) {
    case bftUnsignedInt8: return ReadValue<uint8_t>(operand);
    case bftUnsignedInt16: return ReadValue<uint16_t>(operand);
    default: return ReadValue<uint32_t>(operand);
  }
}

// Single, double, currency and the 10 bytes of an extended, exactly, as long double. A NaN has
// no place in the order and raises EInvalidOp, as the floating-point unit's trap did.
long double ReadFloat(const TOperand& operand) {
  long double value;
  switch (operand.Type) {
    case bftSingle: value = ReadValue<float>(operand); break;
    case bftExtended: value = ReadValue<long double>(operand, 10); break;
    default: value = ReadValue<double>(operand); break;  // bftDouble, bftCurrency
  }
  if (value != value) throw EInvalidOp();
  return value;
}

TVLMCompareResult CompareFixed(const TOperand& a, const TOperand& b) {
  switch (a.Type) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftDate:
    case bftTime: return Order(ReadSigned(a), ReadSigned(b));
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32: return Order(ReadUnsigned(a), ReadUnsigned(b));
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: return Order(ReadFloat(a), ReadFloat(b));
    case bftDateTime: {
      const TVLMDateTime x = ReadValue<TVLMDateTime>(a), y = ReadValue<TVLMDateTime>(b);
      const TVLMCompareResult dates = Order(x.Date, y.Date);
      return dates != cmprEqual ? dates : Order(x.Time, y.Time);
    }
    case bftLogical: return Order(ReadValue<uint16_t>(a) != 0, ReadValue<uint16_t>(b) != 0);
    default: throw EVLMException(30047, ErrorGUnknownDataType, BftToStr(a.Type));
  }
}

bool IsFloatOrCurrency(TVLMBaseFieldType t) { return (t >= bftSingle && t <= bftExtended) || t == bftCurrency; }

bool IsComparableFixedType(TVLMBaseFieldType t) {
  return (t >= bftSignedInt8 && t <= bftDateTime) || t == bftLogical || t == bftCurrency;
}

// CompareValueBuffers with bounded operands.
TVLMCompareResult CompareOperands(const TOperand& a, const TOperand& b, bool isNullA, bool isNullB, int32_t length,
                                  bool caseInsensitive) {
  if (isNullA && isNullB) return cmprBothNull;
  if (isNullA) return cmprLeftNull;
  if (isNullB) return cmprRightNull;

  // Currency and the floating-point types are compared by their exact values, which is the
  // same as comparing in the wider of the two types. The common-type table would convert one
  // operand to the other's type, and with currency that type depends on the operand order
  // (single 0.1 against currency 0.1 would be equal one way round and greater the other).
  if (a.Type != b.Type && IsFloatOrCurrency(a.Type) && IsFloatOrCurrency(b.Type)) {
    if (a.Data == nullptr || b.Data == nullptr) throw EVLMException(30140, ErrorGValueIsNull);
    return Order(ReadFloat(a), ReadFloat(b));
  }
  const TVLMBaseFieldType common = a.Type == b.Type ? a.Type : GetCommonDataType(a.Type, b.Type);
  if (common == bftUnknown) {
    throw EVLMException(30044, ErrorGCatnnotCompareIncompatibleDataTypes, BftToStr(a.Type), BftToStr(b.Type));
  }
  if (a.Data == nullptr || b.Data == nullptr) throw EVLMException(30140, ErrorGValueIsNull);

  if (IsText8Kind(common) || IsTextWideKind(common)) {
    if (common == bftBlob) throw EVLMException(30047, ErrorGUnknownDataType, BftToStr(common));
    return CompareText(a, b, common, length, caseInsensitive);
  }
  if (!IsComparableFixedType(common)) throw EVLMException(30047, ErrorGUnknownDataType, BftToStr(common));
  TVLMMemPtr holderA, holderB;
  return CompareFixed(InCommonType(a, common, holderA), InCommonType(b, common, holderB));
}

// The text of a character BLOB value in the width of `stringType`, zero-terminated.
// bftWideClob holds UTF-16, bftClob and bftBlob 8-bit text; neither needs a terminator.
void MemoTextFor(const TVLMVariant& memo, TVLMBaseFieldType stringType, std::string& text8, std::u16string& textWide) {
  TTextOperand text;
  const bool wide = IsWideStringFieldType(stringType);
  if (memo.DataType == bftWideClob) {
    text.SetTextWide(memo.Data, memo.DataSize);
    if (!wide) text.NarrowFromWide();
  } else {
    text.SetText8(memo.Data, memo.DataSize);
    if (wide) text.WidenFrom8();
  }
  if (wide) {
    textWide.assign(text.TextWide, static_cast<size_t>(text.Length));
  } else {
    text8.assign(text.Text8, static_cast<size_t>(text.Length));
  }
}

// A character BLOB against a string that is not a BLOB: the BLOB's text, in the string's
// width, compared with the string as the string's type. memoIsLeft keeps Compare's order.
TVLMCompareResult CompareMemoAndString(const TVLMVariant& memo, const TVLMVariant& str, bool memoIsLeft, bool partial,
                                       bool caseInsensitive) {
  std::string text8;
  std::u16string textWide;
  MemoTextFor(memo, str.DataType, text8, textWide);
  const bool wide = IsWideStringFieldType(str.DataType);
  const int32_t memoLength = static_cast<int32_t>(wide ? textWide.size() : text8.size());
  const TOperand memoOperand{wide ? static_cast<const void*>(textWide.c_str()) : text8.c_str(),
                             wide ? (memoLength + 1) * 2 : memoLength + 1, str.DataType};
  const TOperand strOperand{str.Data, str.DataSize, str.DataType};
  const int32_t length = partial ? std::min(memoLength, str.StrLen()) : -1;
  return memoIsLeft ? CompareOperands(memoOperand, strOperand, false, false, length, caseInsensitive)
                    : CompareOperands(strOperand, memoOperand, false, false, length, caseInsensitive);
}

bool IsPlainString(const TVLMVariant& v) { return v.IsStringDataType() && !v.IsBlobDataType(); }

// Characters that a partial comparison may use: StrLen for strings; for a non-null character
// BLOB, whose data has no terminator, all of its characters.
int32_t PartialLength(const TVLMVariant& v) {
  if (v.GetIsNull() || (v.DataType != bftClob && v.DataType != bftWideClob)) return v.StrLen();
  return v.DataType == bftWideClob ? v.DataSize / 2 : v.DataSize;
}

}  // namespace

TVLMCompareResult CompareValueBuffers(const void* buffer1, const void* buffer2, TVLMBaseFieldType type1,
                                      TVLMBaseFieldType type2, bool isNull1, bool isNull2, int32_t length,
                                      bool caseInsensitive, uint32_t locale) {
  (void)locale;  // the collation is fixed
  return CompareOperands({buffer1, -1, type1}, {buffer2, -1, type2}, isNull1, isNull2, length, caseInsensitive);
}

int32_t CompareValueBuffersForOrder(const void* buffer1, const void* buffer2, TVLMBaseFieldType type1,
                                    TVLMBaseFieldType type2, bool isNull1, bool isNull2, int32_t length,
                                    bool caseInsensitive, uint32_t locale) {
  switch (CompareValueBuffers(buffer1, buffer2, type1, type2, isNull1, isNull2, length, caseInsensitive, locale)) {
    case cmprLower:
    case cmprLeftNull: return -1;
    case cmprGreater:
    case cmprRightNull: return 1;
    default: return 0;
  }
}

TVLMCompareResult TVLMVariant::Compare(const TVLMVariant& other, bool nullResults, bool caseInsensitive,
                                       bool partial) const {
  const bool isNull = GetIsNull();
  const bool otherIsNull = other.GetIsNull();
  TVLMCompareResult result;
  if (!isNull && !otherIsNull && other.IsBlobDataType() && IsPlainString(*this)) {
    result = CompareMemoAndString(other, *this, false, partial, caseInsensitive);
  } else if (!isNull && !otherIsNull && IsBlobDataType() && IsPlainString(other)) {
    result = CompareMemoAndString(*this, other, true, partial, caseInsensitive);
  } else {
    const int32_t length = partial ? std::min(PartialLength(*this), PartialLength(other)) : -1;
    result = CompareOperands({Data, DataSize, DataType}, {other.Data, other.DataSize, other.DataType}, isNull,
                             otherIsNull, length, caseInsensitive);
  }
  if (nullResults) return result;
  switch (result) {
    case cmprLeftNull: return cmprLower;
    case cmprRightNull: return cmprGreater;
    case cmprBothNull: return cmprEqual;
    default: return result;
  }
}
