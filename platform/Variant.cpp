/*
 * Implements the conversions of the tagged Variant. Each As method switches on FType and reads the
 * matching storage field (FInt, FUInt, FDouble, FString, FWide). Integer accessors funnel through
 * ToSigned or ToUnsigned, and floating ones through ToExtended; the result is then checked against
 * the target's range. An impossible conversion raises EVariantTypeCastError, while overflow or a
 * bad array access raises EVariantError. Arrays have one dimension and a low bound, with bytes in
 * FBytes and Variants in FItems. VarAsType, which coerces stored array elements, converts a value
 * into a given kind.
 */
#include "platform/Variant.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

[[noreturn]] void CastError() { throw EVariantTypeCastError(); }
[[noreturn]] void Overflow() { throw EVariantError("Variant overflow"); }
[[noreturn]] void NotArray() { throw EVariantError("Variant is not an array"); }

// Exclusive limits for converting a rounded long double to int64_t or uint64_t; both powers of two
// are exact in long double.
constexpr long double kTwoPow63 = 9223372036854775808.0L;
constexpr long double kTwoPow64 = 18446744073709551616.0L;

// The element kinds VarArrayCreate accepts besides varVariant; varEmpty, varNull and array kinds
// are excluded.
bool IsSimpleKind(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varDate:
    case varOleStr: case varBoolean: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64: case varString:
      return true;
    default:
      return false;
  }
}

// Nearest integer, halves to even.
long double RoundFloat(long double v) {
  // A non-finite value rounds to no integer, so it counts as overflow. Under the default rounding
  // mode nearbyint gives 2 for 2.5 and 4 for 3.5.
  if (!std::isfinite(v)) Overflow();
  return std::nearbyint(v);
}

// Rounds a raw fixed-point amount to whole units, halves to even. With an even Scale, 3 * Scale +
// Scale / 2 gives q 3, r equal to half and odd q, so the result is 4; 2 * Scale + Scale / 2 stays
// 2. Division truncates toward zero, so r takes raw's sign and the second test mirrors the first
// for negatives.
int64_t RoundCurrency(int64_t raw) {
  int64_t q = raw / Currency::Scale;
  const int64_t r = raw % Currency::Scale;  // sign of raw
  const int64_t half = Currency::Scale / 2;
  if (r > half || (r == half && (q & 1) != 0)) ++q;
  if (r < -half || (r == -half && (q & 1) != 0)) --q;
  return q;
}

// Integer text, else float text rounded.
long double TextToNumber(std::string_view s, bool& integral, int64_t& integer) {
  // Integer text keeps full 64-bit precision; only other text goes through the float parser and
  // gets rounded.
  integral = TryStrToInt64(s, integer);
  if (integral) return static_cast<long double>(integer);
  double d;
  if (!TryStrToFloat(s, d)) CastError();
  return RoundFloat(d);
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

Variant Variant::FromDate(TDateTime value) {
  Variant v;
  v.FType = varDate;
  v.FDouble = value;
  return v;
}

// Gathers the value as int64_t from numeric, boolean, currency or text kinds, then checks it
// against [min, max]. varEmpty returns 0 before that check.
int64_t Variant::ToSigned(int64_t min, int64_t max) const {
  int64_t r = 0;
  switch (FType) {
    case varEmpty:
      return 0;
    case varSmallint: case varInteger: case varShortInt: case varInt64: case varBoolean:
      r = FInt;
      break;
    case varByte: case varWord: case varLongWord: case varUInt64:
      // Unsigned values above INT64_MAX cannot fit in r, so they overflow before the range check.
      if (FUInt > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) Overflow();
      r = static_cast<int64_t>(FUInt);
      break;
    case varSingle: case varDouble: case varDate: {
      const long double v = RoundFloat(FDouble);
      // -2^63 itself is allowed because it equals INT64_MIN exactly.
      if (v >= kTwoPow63 || v < -kTwoPow63) Overflow();
      r = static_cast<int64_t>(v);
      break;
    }
    case varCurrency:
      r = RoundCurrency(FInt);
      break;
    case varString: case varOleStr: {
      bool integral;
      // For integral text, TextToNumber writes r directly. Otherwise the rounded float is
      // bounds-checked and converted like the float case.
      const long double v = TextToNumber(AsString(), integral, r);
      if (!integral) {
        if (v >= kTwoPow63 || v < -kTwoPow63) Overflow();
        r = static_cast<int64_t>(v);
      }
      break;
    }
    default:
      CastError();
  }
  // For example, AsShortInt of varInteger 200 passes the switch and fails here against 127.
  if (r < min || r > max) Overflow();
  return r;
}

// Unsigned kinds pass straight through, and floats and text are checked against [0, 2^64). Every
// other kind goes through the full int64_t range of ToSigned and is rejected if negative.
uint64_t Variant::ToUnsigned(uint64_t max) const {
  uint64_t r = 0;
  switch (FType) {
    case varByte: case varWord: case varLongWord: case varUInt64:
      r = FUInt;
      break;
    case varSingle: case varDouble: case varDate: {
      const long double v = RoundFloat(FDouble);
      if (v < 0 || v >= kTwoPow64) Overflow();
      r = static_cast<uint64_t>(v);
      break;
    }
    case varString: case varOleStr: {
      bool integral;
      int64_t integer;
      const long double v = TextToNumber(AsString(), integral, integer);
      if (v < 0 || v >= kTwoPow64) Overflow();
      r = integral ? static_cast<uint64_t>(integer) : static_cast<uint64_t>(v);
      break;
    }
    default: {
      const int64_t s = ToSigned(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
      if (s < 0) Overflow();
      r = static_cast<uint64_t>(s);
      break;
    }
  }
  // For example, AsByte of varInteger 300 arrives as 300 and fails here against 255.
  if (r > max) Overflow();
  return r;
}

// Floats come back unrounded. Text uses only the float parser, so integer text beyond double
// precision loses digits.
long double Variant::ToExtended() const {
  switch (FType) {
    case varEmpty:
      return 0;
    case varSmallint: case varInteger: case varShortInt: case varInt64: case varBoolean:
      return static_cast<long double>(FInt);
    case varByte: case varWord: case varLongWord: case varUInt64:
      return static_cast<long double>(FUInt);
    case varSingle: case varDouble: case varDate:
      return FDouble;
    case varCurrency:
      return Currency::FromRaw(FInt).ToExtended();
    case varString: case varOleStr: {
      double d;
      if (!TryStrToFloat(AsString(), d)) CastError();
      return d;
    }
    default:
      CastError();
  }
}

int8_t Variant::AsShortInt() const { return static_cast<int8_t>(ToSigned(INT8_MIN, INT8_MAX)); }
uint8_t Variant::AsByte() const { return static_cast<uint8_t>(ToUnsigned(UINT8_MAX)); }
int16_t Variant::AsSmallint() const { return static_cast<int16_t>(ToSigned(INT16_MIN, INT16_MAX)); }
uint16_t Variant::AsWord() const { return static_cast<uint16_t>(ToUnsigned(UINT16_MAX)); }
int32_t Variant::AsInteger() const { return static_cast<int32_t>(ToSigned(INT32_MIN, INT32_MAX)); }
uint32_t Variant::AsLongWord() const { return static_cast<uint32_t>(ToUnsigned(UINT32_MAX)); }
int64_t Variant::AsInt64() const { return ToSigned(INT64_MIN, INT64_MAX); }
uint64_t Variant::AsUInt64() const { return ToUnsigned(UINT64_MAX); }

float Variant::AsSingle() const {
  const long double v = ToExtended();
  // Infinities and NaN pass through; only finite values beyond FLT_MAX, such as 1e39, count as
  // overflow.
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) Overflow();
  return static_cast<float>(v);
}

double Variant::AsDouble() const {
  const long double v = ToExtended();
  if (std::isfinite(v) && std::fabs(v) > DBL_MAX) Overflow();
  return static_cast<double>(v);
}

// Integer kinds go through AsInt64 first, so varUInt64 above INT64_MAX overflows there. The catch
// blocks turn EIntOverflow or EInvalidOp raised while building the Currency into the variant
// overflow error. Overflow never returns, so control cannot fall into the next case.
Currency Variant::AsCurrency() const {
  switch (FType) {
    case varEmpty:
      return Currency();
    case varCurrency:
      return Currency::FromRaw(FInt);
    case varSmallint: case varInteger: case varShortInt: case varInt64: case varBoolean:
    case varByte: case varWord: case varLongWord: case varUInt64:
      try {
        return Currency::FromInt(AsInt64());
      } catch (const EIntOverflow&) {
        Overflow();
      }
    case varSingle: case varDouble: case varDate:
      try {
        return Currency::FromDouble(FDouble);
      } catch (const EInvalidOp&) {
        Overflow();
      }
    case varString: case varOleStr: {
      Currency c;
      if (!TryStrToCurr(AsString(), c)) CastError();
      return c;
    }
    default:
      CastError();
  }
}

TDateTime Variant::AsDate() const {
  // Text is parsed as a date-time; every other kind takes AsDouble's numeric path.
  if (FType == varString || FType == varOleStr) {
    TDateTime d;
    if (!TryStrToDateTime(AsString(), d)) CastError();
    return d;
  }
  return AsDouble();
}

bool Variant::AsBoolean() const {
  switch (FType) {
    case varEmpty:
      return false;
    case varSmallint: case varInteger: case varShortInt: case varInt64: case varBoolean: case varCurrency:
      return FInt != 0;
    case varByte: case varWord: case varLongWord: case varUInt64:
      return FUInt != 0;
    case varSingle: case varDouble: case varDate:
      return FDouble != 0;
    case varString: case varOleStr: {
      bool b;
      if (!TryStrToBool(AsString(), b)) CastError();
      return b;
    }
    default:
      CastError();
  }
}

// varOleStr goes through WideToAnsi, so characters outside Windows-1252 become '?'. Null and array
// kinds raise the cast error.
std::string Variant::AsString() const {
  switch (FType) {
    case varEmpty:
      return std::string();
    case varSmallint: case varInteger: case varShortInt: case varInt64:
      return IntToStr(FInt);
    case varByte: case varWord: case varLongWord: case varUInt64:
      return UIntToStr(FUInt);
    case varSingle: case varDouble:
      return FloatToStr(FDouble);
    case varCurrency:
      return CurrToStr(Currency::FromRaw(FInt));
    case varDate:
      return DateTimeToStr(FDouble);
    case varBoolean:
      return BoolToStr(FInt != 0, true);
    case varString:
      return FString;
    case varOleStr:
      return WideToAnsi(FWide);
    default:
      CastError();
  }
}

// A wide string is returned as stored; any other kind is rendered as 8-bit text, then widened byte
// by byte.
std::u16string Variant::AsOleStr() const {
  if (FType == varOleStr) return FWide;
  return AnsiToWide(AsString());
}

void Variant::RequireArray() const {
  if (!IsArray()) NotArray();
}

// The subtraction runs in 64 bits, so index and FLowBound at opposite int32 extremes cannot
// overflow. With low bound 5 and three elements, indexes 5-7 give positions 0-2, and index 8
// raises the bounds error.
size_t Variant::Offset(int32_t index) const {
  RequireArray();
  const int64_t offset = static_cast<int64_t>(index) - FLowBound;
  const size_t count = (FType & varTypeMask) == varByte ? FBytes.size() : FItems.size();
  if (offset < 0 || static_cast<uint64_t>(offset) >= count) throw EVariantError("Variant or safe array index out of bounds");
  return static_cast<size_t>(offset);
}

int32_t Variant::LowBound() const {
  RequireArray();
  return FLowBound;
}

int32_t Variant::HighBound() const {
  RequireArray();
  const size_t count = (FType & varTypeMask) == varByte ? FBytes.size() : FItems.size();
  // An empty array with low bound 0 reports -1.
  return static_cast<int32_t>(FLowBound + static_cast<int64_t>(count) - 1);
}

Variant Variant::GetElement(int32_t index) const {
  const size_t i = Offset(index);
  if ((FType & varTypeMask) == varByte) return Variant(FBytes[i]);
  return FItems[i];
}

void Variant::SetElement(int32_t index, const Variant& value) {
  // Elements keep the array's type. Bytes go through AsByte (so 256 overflows), varVariant
  // elements are copied as given, and other kinds are converted by VarAsType.
  const size_t i = Offset(index);
  const TVarType element = FType & varTypeMask;
  if (element == varByte) {
    FBytes[i] = value.AsByte();
  } else if (element == varVariant) {
    FItems[i] = value;
  } else {
    FItems[i] = VarAsType(value, element);
  }
}

uint8_t* Variant::ByteData() {
  RequireArray();
  if ((FType & varTypeMask) != varByte) CastError();
  return FBytes.data();
}

// The const_cast only lets the const overload share the checks of the non-const one.
const uint8_t* Variant::ByteData() const { return const_cast<Variant*>(this)->ByteData(); }

size_t Variant::ByteCount() const {
  RequireArray();
  if ((FType & varTypeMask) != varByte) CastError();
  return FBytes.size();
}

Variant VarArrayCreate(int32_t lowBound, int32_t highBound, TVarType elementType) {
  // count is computed in 64 bits. highBound = lowBound - 1 gives an empty array, and anything
  // lower is refused. Typed elements start as the empty Variant converted to their kind, such as
  // 0, false or an empty string.
  const int64_t count = static_cast<int64_t>(highBound) - lowBound + 1;
  if (count < 0 || !(IsSimpleKind(elementType) || elementType == varVariant)) {
    throw EVariantError("Unable to create variant array");
  }
  Variant v;
  v.FType = static_cast<TVarType>(varArray | elementType);
  v.FLowBound = lowBound;
  if (elementType == varByte) {
    v.FBytes.assign(static_cast<size_t>(count), 0);
  } else {
    const Variant initial = elementType == varVariant ? Variant() : VarAsType(Variant(), elementType);
    v.FItems.assign(static_cast<size_t>(count), initial);
  }
  return v;
}

Variant VarArrayOf(const std::vector<Variant>& values) {
  // An empty vector gives bounds 0 to -1, which makes an empty array.
  Variant v = VarArrayCreate(0, static_cast<int32_t>(values.size()) - 1, varVariant);
  for (size_t i = 0; i < values.size(); ++i) v.SetElement(static_cast<int32_t>(i), values[i]);
  return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return VarArrayOf(std::vector<Variant>(values)); }

Variant VarArrayFromBytes(const void* data, size_t size) {
  // Sizes beyond INT32_MAX cannot be addressed by int32_t indexes.
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw EVariantError("Unable to create variant array");
  Variant v = VarArrayCreate(0, static_cast<int32_t>(size) - 1, varByte);
  // For size 0 the copy is skipped, so data is not read.
  if (size > 0) std::memcpy(v.ByteData(), data, size);
  return v;
}

Variant VarAsType(const Variant& value, TVarType type) {
  // Otherwise the target's As method converts with its own range checks. An array target type
  // reaches default and raises the cast error.
  if (value.VarType() == type) return value;
  switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint: return Variant(value.AsSmallint());
    case varInteger: return Variant(value.AsInteger());
    case varSingle: return Variant(value.AsSingle());
    case varDouble: return Variant(value.AsDouble());
    case varCurrency: return Variant(value.AsCurrency());
    case varDate: return Variant::FromDate(value.AsDate());
    case varOleStr: return Variant(value.AsOleStr());
    case varBoolean: return Variant(value.AsBoolean());
    case varShortInt: return Variant(value.AsShortInt());
    case varByte: return Variant(value.AsByte());
    case varWord: return Variant(value.AsWord());
    case varLongWord: return Variant(value.AsLongWord());
    case varInt64: return Variant(value.AsInt64());
    case varUInt64: return Variant(value.AsUInt64());
    case varString: return Variant(value.AsString());
    default: CastError();
  }
}

TVarType VarType(const Variant& v) { return v.VarType(); }
bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
bool VarIsNull(const Variant& v) { return v.IsNull(); }
bool VarIsArray(const Variant& v) { return v.IsArray(); }
// Arrays here have one dimension, so the bound functions accept only dim 1.
int VarArrayDimCount(const Variant& v) { return v.IsArray() ? 1 : 0; }

int32_t VarArrayLowBound(const Variant& v, int dim) {
  if (!v.IsArray()) NotArray();
  if (dim != 1) throw EVariantError("Invalid argument");
  return v.LowBound();
}

int32_t VarArrayHighBound(const Variant& v, int dim) {
  if (!v.IsArray()) NotArray();
  if (dim != 1) throw EVariantError("Invalid argument");
  return v.HighBound();
}

// Null gives an empty string instead of the cast error that AsString would raise.
std::string VarToStr(const Variant& v) { return v.IsNull() ? std::string() : v.AsString(); }
