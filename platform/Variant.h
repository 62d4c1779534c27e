// The class library's Variant: a value that carries its own OLE type code.
//
// Kinds (VarType()): varEmpty (unassigned; the default), varNull (the database null, distinct
// from empty), varSmallint int16, varInteger int32, varSingle float, varDouble double,
// varCurrency Currency, varDate TDateTime, varOleStr UTF-16 text, varBoolean, varShortInt int8,
// varByte uint8, varWord uint16, varLongWord uint32, varInt64, varUInt64, varString 8-bit
// (Windows-1252) text, and one-dimensional arrays: varArray | element type, with a low and a
// high bound. Arrays of varByte hold their bytes contiguously (ByteData); arrays of any other
// element type hold Variants converted to that type (varVariant elements keep their own type).
// A Variant is a value: copying copies its text or array.
//
// Conversions (the As... accessors, VarAsType) follow the class library:
//   - empty converts to 0, 0.0, false, "" and an empty date (0); null converts to nothing;
//   - floating-point, currency and date values convert to integers rounded to the nearest,
//     halves to even; a boolean is -1 (true) or 0;
//   - text converts through StrToInt64/StrToFloat (an integer text, else a float text that is
//     then rounded), StrToCurr, StrToDateTime and StrToBool with the fixed settings;
//   - to text: IntToStr, FloatToStr, CurrToStr, DateTimeToStr, "True"/"False";
//     8-bit and UTF-16 text convert through the Windows-1252 table ('?' for what it cannot hold).
// Failures: a conversion that does not exist (null, an array, bad text) raises
// EVariantTypeCastError "Invalid variant type conversion"; a value outside the target's range
// raises EVariantError "Variant overflow"; array misuse raises EVariantError with
// "Variant is not an array", "Invalid argument" (dimension) or
// "Variant or safe array index out of bounds".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Convert.h"
#include "platform/DateTime.h"

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;

class Variant {
 public:
  Variant() = default;  // varEmpty
  Variant(int8_t v) : FType(varShortInt), FInt(v) {}  // NOLINT: implicit as in the class library
  Variant(uint8_t v) : FType(varByte), FUInt(v) {}
  Variant(int16_t v) : FType(varSmallint), FInt(v) {}
  Variant(uint16_t v) : FType(varWord), FUInt(v) {}
  Variant(int32_t v) : FType(varInteger), FInt(v) {}
  Variant(uint32_t v) : FType(varLongWord), FUInt(v) {}
  Variant(int64_t v) : FType(varInt64), FInt(v) {}
  Variant(uint64_t v) : FType(varUInt64), FUInt(v) {}
  Variant(long long v) : FType(varInt64), FInt(static_cast<int64_t>(v)) {}
  Variant(unsigned long long v) : FType(varUInt64), FUInt(static_cast<uint64_t>(v)) {}
  Variant(float v) : FType(varSingle), FDouble(v) {}
  Variant(double v) : FType(varDouble), FDouble(v) {}
  Variant(bool v) : FType(varBoolean), FInt(v ? -1 : 0) {}
  Variant(Currency v) : FType(varCurrency), FInt(v.Raw()) {}
  Variant(std::string v) : FType(varString), FString(std::move(v)) {}
  Variant(std::string_view v) : FType(varString), FString(v) {}
  Variant(const char* v) : FType(varString), FString(v ? v : "") {}
  Variant(std::u16string v) : FType(varOleStr), FWide(std::move(v)) {}
  Variant(const char16_t* v) : FType(varOleStr), FWide(v ? v : u"") {}
  Variant(char) = delete;  // a character is not a number: say Variant(std::string(1, c))
  Variant(const void*) = delete;  // no pointer turns silently into a boolean

  static Variant Null();
  static Variant FromDate(TDateTime value);

  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  bool IsArray() const { return (FType & varArray) != 0; }

  int8_t AsShortInt() const;
  uint8_t AsByte() const;
  int16_t AsSmallint() const;
  uint16_t AsWord() const;
  int32_t AsInteger() const;
  uint32_t AsLongWord() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  float AsSingle() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDate() const;
  bool AsBoolean() const;
  std::string AsString() const;
  std::u16string AsOleStr() const;

  // Arrays. Requires: IsArray() (else EVariantError "Variant is not an array").
  int32_t LowBound() const;
  int32_t HighBound() const;
  Variant GetElement(int32_t index) const;
  void SetElement(int32_t index, const Variant& value);  // converted to the element type
  // The bytes of a varArray | varByte array (the class library's VarArrayLock).
  uint8_t* ByteData();
  const uint8_t* ByteData() const;
  size_t ByteCount() const;

 private:
  friend Variant VarArrayCreate(int32_t lowBound, int32_t highBound, TVarType elementType);
  friend Variant VarAsType(const Variant& value, TVarType type);

  int64_t ToSigned(int64_t min, int64_t max) const;
  uint64_t ToUnsigned(uint64_t max) const;
  long double ToExtended() const;
  void RequireArray() const;
  size_t Offset(int32_t index) const;

  TVarType FType = varEmpty;
  union {
    int64_t FInt = 0;  // signed kinds, booleans (-1/0), currency (raw)
    uint64_t FUInt;    // unsigned kinds
    double FDouble;    // single, double, date
  };
  std::string FString;
  std::u16string FWide;
  int32_t FLowBound = 0;
  std::vector<uint8_t> FBytes;    // varArray | varByte
  std::vector<Variant> FItems;    // other arrays
};

// A one-dimensional array of `highBound - lowBound + 1` empty (zero) elements; highBound may be
// lowBound - 1 for an empty array. Raises EVariantError "Unable to create variant array" for
// other bounds or an element type that is not a simple kind or varVariant.
Variant VarArrayCreate(int32_t lowBound, int32_t highBound, TVarType elementType);
// An array of varVariant indexed from 0.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);
// A varArray | varByte array indexed from 0 holding a copy of the bytes.
Variant VarArrayFromBytes(const void* data, size_t size);

TVarType VarType(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsArray(const Variant& v);
int VarArrayDimCount(const Variant& v);  // 0 or 1
int32_t VarArrayLowBound(const Variant& v, int dim);   // dim must be 1
int32_t VarArrayHighBound(const Variant& v, int dim);
// The text of a value; null gives "".
std::string VarToStr(const Variant& v);
// The value converted to a simple kind (or the same array kind); see the header comment.
Variant VarAsType(const Variant& value, TVarType type);
