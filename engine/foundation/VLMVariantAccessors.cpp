// TVLMVariant's typed accessors and its bridge to the class library's Variant.
#include <cstring>
#include <string>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMConverts.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/CheckedMath.h"
#include "platform/Convert.h"

namespace {

// Stores a value of a fixed-size type. SetDataValue reads its buffer as a std::string or a
// std::u16string when the type is a text type, a test made out of line in another file; with
// SetDataValue inlined beside a scalar argument (a unity build does that), the compiler cannot
// rule that branch out and takes the scalar for a string it would read past. Kept out of line,
// the value reaches SetDataValue as the opaque buffer it is in a file-by-file build.
[[gnu::noinline]] void SetFixed(TVLMVariant& variant, const void* value, TVLMBaseFieldType type) {
  // Only fixed-size values come through here; the string setters call SetDataValue directly
  // because their pointer really is a std::string or std::u16string.
  variant.SetDataValue(value, type);
}

// Reads the stored data in the given type into a fresh T and returns it by value; each typed
// getter below is a one-line call to this.
template <class T>
T Get(const TVLMVariant& value, TVLMBaseFieldType type) {
  // Value-initialised, so any bytes GetDataValue leaves unwritten read as zero and not as stack
  // garbage.
  T result{};
  value.GetDataValue(&result, type);
  return result;
}

}  // namespace

// Each setter stores its argument under one fixed engine type, and its paired getter reads back
// the same type: SetDataAsUnsignedInt16(7) stores bftUnsignedInt16, and GetDataAsUnsignedInt16
// returns 7.
void TVLMVariant::SetDataAsSignedInt8(int8_t value) { SetFixed(*this, &value, bftSignedInt8); }
int8_t TVLMVariant::GetDataAsSignedInt8() const { return Get<int8_t>(*this, bftSignedInt8); }
void TVLMVariant::SetDataAsSignedInt16(int16_t value) { SetFixed(*this, &value, bftSignedInt16); }
int16_t TVLMVariant::GetDataAsSignedInt16() const { return Get<int16_t>(*this, bftSignedInt16); }
void TVLMVariant::SetDataAsSignedInt32(int32_t value) { SetFixed(*this, &value, bftSignedInt32); }
int32_t TVLMVariant::GetDataAsSignedInt32() const { return Get<int32_t>(*this, bftSignedInt32); }
void TVLMVariant::SetDataAsSignedInt64(int64_t value) { SetFixed(*this, &value, bftSignedInt64); }
int64_t TVLMVariant::GetDataAsSignedInt64() const { return Get<int64_t>(*this, bftSignedInt64); }
void TVLMVariant::SetDataAsUnsignedInt8(uint8_t value) { SetFixed(*this, &value, bftUnsignedInt8); }
uint8_t TVLMVariant::GetDataAsUnsignedInt8() const { return Get<uint8_t>(*this, bftUnsignedInt8); }
void TVLMVariant::SetDataAsUnsignedInt16(uint16_t value) { SetFixed(*this, &value, bftUnsignedInt16); }
uint16_t TVLMVariant::GetDataAsUnsignedInt16() const { return Get<uint16_t>(*this, bftUnsignedInt16); }
void TVLMVariant::SetDataAsUnsignedInt32(uint32_t value) { SetFixed(*this, &value, bftUnsignedInt32); }
uint32_t TVLMVariant::GetDataAsUnsignedInt32() const { return Get<uint32_t>(*this, bftUnsignedInt32); }

// The argument's address is passed as the buffer, which SetDataValue reads as a string for the
// text types.
void TVLMVariant::SetDataAsString(const std::string& value) { SetDataValue(&value, bftVarchar); }
std::string TVLMVariant::GetDataAsString() const { return Get<std::string>(*this, bftVarchar); }
void TVLMVariant::SetDataAsWideString(const std::u16string& value) { SetDataValue(&value, bftWideVarchar); }
std::u16string TVLMVariant::GetDataAsWideString() const { return Get<std::u16string>(*this, bftWideVarchar); }

void TVLMVariant::SetDataAsSingle(float value) { SetFixed(*this, &value, bftSingle); }
float TVLMVariant::GetDataAsSingle() const { return Get<float>(*this, bftSingle); }
void TVLMVariant::SetDataAsDouble(double value) { SetFixed(*this, &value, bftDouble); }
double TVLMVariant::GetDataAsDouble() const { return Get<double>(*this, bftDouble); }

// Only the ten bytes of the 80-bit extended format are stored; the zeroed buffer keeps any padding
// bytes of a wider long double out of the value.
void TVLMVariant::SetDataAsExtended(long double value) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &value, 10);
  SetFixed(*this, bytes, bftExtended);
}
// The ten stored bytes are copied back into a zeroed long double, so any padding stays zero.
long double TVLMVariant::GetDataAsExtended() const {
  unsigned char bytes[sizeof(long double)] = {};
  GetDataValue(bytes, bftExtended);
  long double result = 0;
  std::memcpy(&result, bytes, 10);
  return result;
}

void TVLMVariant::SetDataAsVLMDate(int32_t value) { SetFixed(*this, &value, bftDate); }
int32_t TVLMVariant::GetDataAsVLMDate() const { return Get<int32_t>(*this, bftDate); }
// TDateTime setters and getters convert through the engine's 32-bit date, time and date-time
// forms, which are what is stored.
void TVLMVariant::SetDataAsTDate(TDateTime value) { SetDataAsVLMDate(DateToVLMDate(value)); }
TDateTime TVLMVariant::GetDataAsTDate() const { return VLMDateToDate(GetDataAsVLMDate()); }

void TVLMVariant::SetDataAsVLMTime(int32_t value) { SetFixed(*this, &value, bftTime); }
int32_t TVLMVariant::GetDataAsVLMTime() const { return Get<int32_t>(*this, bftTime); }
void TVLMVariant::SetDataAsTTime(TDateTime value) { SetDataAsVLMTime(TimeToVLMTime(value)); }
TDateTime TVLMVariant::GetDataAsTTime() const { return VLMTimeToTime(GetDataAsVLMTime()); }

void TVLMVariant::SetDataAsVLMDateTime(const TVLMDateTime& value) { SetFixed(*this, &value, bftDateTime); }
TVLMDateTime TVLMVariant::GetDataAsVLMDateTime() const { return Get<TVLMDateTime>(*this, bftDateTime); }
void TVLMVariant::SetDataAsTDateTime(TDateTime value) { SetDataAsVLMDateTime(DateTimeToVLMDateTime(value)); }
TDateTime TVLMVariant::GetDataAsTDateTime() const { return VLMDateTimeToDateTime(GetDataAsVLMDateTime()); }

// Logical values are stored as a 16-bit word: kVLMLogicalTrue for true, 0 for false.
void TVLMVariant::SetDataAsBoolean(bool value) {
  const uint16_t word = value ? kVLMLogicalTrue : 0;
  SetFixed(*this, &word, bftLogical);
}
// Any nonzero word reads as true, not only kVLMLogicalTrue.
bool TVLMVariant::GetDataAsBoolean() const { return Get<uint16_t>(*this, bftLogical) != 0; }

void TVLMVariant::SetDataAsCurrency(double value) { SetFixed(*this, &value, bftCurrency); }
double TVLMVariant::GetDataAsCurrency() const { return Get<double>(*this, bftCurrency); }

// Picks the engine type from the Variant's type code; most cases map one to one, and the others
// either get special handling or raise an error.
void TVLMVariant::SetDataAsVariant(const Variant& value) {
  const TVarType type = value.VarType();
  switch (type) {
    case varNull: SetNull(); return;
    case varSmallint: SetDataAsSignedInt16(value.AsSmallint()); return;
    case varInteger: SetDataAsSignedInt32(value.AsInteger()); return;
    case varSingle: SetDataAsSingle(value.AsSingle()); return;
    case varDouble: SetDataAsDouble(value.AsDouble()); return;
    case varCurrency: SetDataAsCurrency(value.AsCurrency().ToDouble()); return;
    // varDate becomes bftDateTime, keeping both its date and its time.
    case varDate: SetDataAsTDateTime(value.AsDate()); return;
    case varOleStr: SetDataAsWideString(value.AsOleStr()); return;
    case varBoolean: SetDataAsBoolean(value.AsBoolean()); return;
    case varShortInt: SetDataAsSignedInt8(value.AsShortInt()); return;
    case varByte: SetDataAsUnsignedInt8(value.AsByte()); return;
    case varWord: SetDataAsUnsignedInt16(value.AsWord()); return;
    case varLongWord: SetDataAsUnsignedInt32(value.AsLongWord()); return;
    case varInt64: SetDataAsSignedInt64(value.AsInt64()); return;
    // A byte array becomes raw bftBytes data; its length is narrowed into int32_t and checked.
    case varArray | varByte: {
      const int32_t count = CheckedNarrow<int32_t>(value.ByteCount());
      // An empty array leaves a bftBytes value with no data instead of a zero-size buffer.
      if (count == 0) {
        Clear(bftBytes);
        return;
      }
      // The buffer is sized before the type is set and the bytes are copied, so the copy has count
      // bytes to write into.
      SetDataSize(count);
      DataType = bftBytes;
      std::memcpy(Data, value.ByteData(), static_cast<size_t>(count));
      return;
    }
    default:
      // Every type code from varString through varString + 0x1F is read as 8-bit text.
      if (type >= varString && type <= varString + 0x1F) {
        SetDataAsString(value.AsString());
        return;
      }
      // Any other Variant type raises 30113 with the numeric type code.
      throw EVLMException(30113, ErrorGUnsupportedVariantType, IntToStr(type));
  }
}

// The reverse mapping: the Variant's kind follows the stored DataType, so a value set from a
// Variant of varLongWord comes back as an unsigned 32-bit Variant.
Variant TVLMVariant::GetDataAsVariant() const {
  switch (DataType) {
    case bftChar:
    case bftVarchar:
    // Blob data is returned as an 8-bit string Variant.
    case bftBlob: return Variant(GetDataAsString());
    case bftWideChar:
    case bftWideVarchar: return Variant(GetDataAsWideString());
    case bftSignedInt8: return Variant(GetDataAsSignedInt8());
    case bftSignedInt16: return Variant(GetDataAsSignedInt16());
    case bftSignedInt32: return Variant(GetDataAsSignedInt32());
    case bftSignedInt64: return Variant(GetDataAsSignedInt64());
    case bftUnsignedInt8: return Variant(GetDataAsUnsignedInt8());
    case bftUnsignedInt16: return Variant(GetDataAsUnsignedInt16());
    case bftUnsignedInt32: return Variant(GetDataAsUnsignedInt32());
    case bftSingle:
    case bftDouble:
    case bftExtended:
    // Every floating type and currency is read through the double getter and returned as a double
    // Variant.
    case bftCurrency: return Variant(GetDataAsDouble());
    case bftDate: return Variant(GetDataAsTDate());
    case bftTime: return Variant(GetDataAsTTime());
    case bftDateTime: return Variant::FromDate(GetDataAsTDateTime());
    case bftLogical: return Variant(GetDataAsBoolean());
    case bftBytes:
      // Null bytes give an empty Variant, while the default branch gives Variant::Null() for a
      // null value of an unlisted type.
      if (GetIsNull()) return Variant();
      // Copies DataSize bytes from Data into a byte array Variant.
      return VarArrayFromBytes(Data, static_cast<size_t>(DataSize));
    default:
      // Only a null value of an unlisted type escapes the error below.
      if (GetIsNull()) return Variant::Null();
      throw EVLMException(30114, ErrorGUnsupportedVariantType, BftToStr(DataType));
  }
}
