/*
 * Converts one raw value of an engine field type into a newly allocated buffer of another field
 * type. CastToNewBuffer wraps the source bytes in a TSource, and Dispatch reads them by source
 * kind into a string, a UTF-16 string, an int64_t, a long double, a currency double, a logical
 * word, a date, a time or a date-time. The matching CastFrom function then picks the target's form
 * and writes it into a TTarget through AllocMemAndSetData. Any failure during the conversion is
 * raised as 30051. A pair with no conversion leaves the TTarget without data, and that is raised
 * as 30052.
 */
#include "engine/foundation/VLMVariantCast.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMConverts.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/CheckedMath.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/Text1252.h"

namespace {


// These range tests depend on the enum order: the integer types run from bftSignedInt8 to
// bftUnsignedInt32, with bftSignedInt64 among them, and the floating types run from bftSingle to
// bftExtended.
bool IsText8Type(TVLMBaseFieldType t) { return t == bftChar || t == bftVarchar; }
bool IsTextWideType(TVLMBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }
bool IsTextType(TVLMBaseFieldType t) { return IsText8Type(t) || IsTextWideType(t); }
bool IsIntegerType(TVLMBaseFieldType t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; }
bool IsFloatType(TVLMBaseFieldType t) { return t >= bftSingle && t <= bftExtended; }

// ---- Reading the source ------------------------------------------------------------------

// The source bytes and how many of them may be read (-1: as the encoding says).
struct TSource {
  // Not owned; it points at the caller's data.
  const unsigned char* Bytes;
  // A known size bounds every read; -1 lets text run to its terminator and lets fixed reads go
  // unchecked.
  int32_t Size;
};

template <class T>
T ReadFixed(const TSource& source, size_t size = sizeof(T)) {
  // With a known size, a source too short for the value raises ERangeError; for example, Size 2
  // read as int32_t.
  if (source.Size != -1 && static_cast<size_t>(source.Size) < size) throw ERangeError();
  T value{};
  std::memcpy(&value, source.Bytes, size);
  return value;
}

// Reads the ten extended bytes into a zeroed long double, checking only those ten against the
// size.
long double ReadExtended(const TSource& source) { return ReadFixed<long double>(source, 10); }

std::string ReadText8(const TSource& source) {
  const char* text = reinterpret_cast<const char*>(source.Bytes);
  if (source.Size == -1) return std::string(text);
  const void* zero = std::memchr(text, 0, static_cast<size_t>(source.Size));
  // With a known size, the text stops at the first zero byte or at Size bytes; for example, Size 5
  // over "ab\0cd" yields "ab".
  return std::string(text, zero ? static_cast<const char*>(zero) - text : source.Size);
}

std::u16string ReadTextWide(const TSource& source) {
  std::u16string text;
  // An odd trailing byte is ignored, since the limit counts whole 16-bit units.
  const size_t limit = source.Size == -1 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(source.Size) / 2;
  for (size_t i = 0; i < limit; ++i) {
    // Units are little-endian: the bytes 0x41 0x00 give 'A'.
    const char16_t unit = static_cast<char16_t>(source.Bytes[2 * i] | (source.Bytes[2 * i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Widens every integer type to int64_t, which holds the whole unsigned 32-bit range; the default
// branch serves bftUnsignedInt32, because Dispatch passes only integer types.
int64_t ReadInteger(const TSource& source, TVLMBaseFieldType type) {
  switch (type) {
    case bftSignedInt8: return ReadFixed<int8_t>(source);
    case bftSignedInt16: return ReadFixed<int16_t>(source);
    case bftSignedInt32: return ReadFixed<int32_t>(source);
    case bftSignedInt64: return ReadFixed<int64_t>(source);
    case bftUnsignedInt8: return ReadFixed<uint8_t>(source);
    case bftUnsignedInt16: return ReadFixed<uint16_t>(source);
    default: return ReadFixed<uint32_t>(source);
  }
}

// Single and double widen exactly to long double; the default branch is bftExtended.
long double ReadFloat(const TSource& source, TVLMBaseFieldType type) {
  switch (type) {
    case bftSingle: return ReadFixed<float>(source);
    case bftDouble: return ReadFixed<double>(source);
    default: return ReadExtended(source);
  }
}

// ---- Making the target buffer ------------------------------------------------------------

// The buffer being built; stays empty when the pair has no conversion or the text is empty.
class TTarget {
 public:
  explicit TTarget(TVLMBaseFieldType type) : FType(type) {}
  TVLMBaseFieldType Type() const { return FType; }

  template <class T>
  void Fixed(const T& value) {
    // Each store replaces Data and Size with the new buffer from AllocMemAndSetData.
    AllocMemAndSetData(FType, &value, Data, Size);
  }
  void Extended(long double value) {
    // A zeroed 16-byte buffer holding the ten extended bytes, so the rest reads as zero.
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &value, 10);
    AllocMemAndSetData(FType, bytes, Data, Size);
  }
  void Text8(const std::string& text) { AllocMemAndSetData(FType, &text, Data, Size); }
  void TextWide(const std::u16string& text) { AllocMemAndSetData(FType, &text, Data, Size); }

  // Stays null until a store succeeds; CastToNewBuffer reads null as "no conversion".
  void* Data = nullptr;
  int32_t Size = 0;

 private:
  TVLMBaseFieldType FType;
};

// Range-tests into the target type and raises on overflow (300 into bftSignedInt8 raises); a
// non-integer target stores nothing.
void StoreInteger(TTarget& target, int64_t value) {
  switch (target.Type()) {
    case bftSignedInt8: target.Fixed(CheckedNarrow<int8_t>(value)); break;
    case bftSignedInt16: target.Fixed(CheckedNarrow<int16_t>(value)); break;
    case bftSignedInt32: target.Fixed(CheckedNarrow<int32_t>(value)); break;
    case bftSignedInt64: target.Fixed(value); break;
    case bftUnsignedInt8: target.Fixed(CheckedNarrow<uint8_t>(value)); break;
    case bftUnsignedInt16: target.Fixed(CheckedNarrow<uint16_t>(value)); break;
    case bftUnsignedInt32: target.Fixed(CheckedNarrow<uint32_t>(value)); break;
    default: break;
  }
}

// A float narrowed to a smaller floating type: a finite value that does not fit overflows.
template <std::floating_point To>
To NarrowCastFloat(long double value) {
  const To result = static_cast<To>(value);
  // Only a finite value that becomes infinite counts as overflow; an infinite or NaN source passes
  // through unchanged.
  if (std::isinf(result) && std::isfinite(value)) throw EOverflow();
  return result;
}

void StoreFloat(TTarget& target, long double value) {
  switch (target.Type()) {
    case bftSingle: target.Fixed(NarrowCastFloat<float>(value)); break;
    case bftDouble:
    // Currency is stored as a double, the same form as bftDouble.
    case bftCurrency: target.Fixed(NarrowCastFloat<double>(value)); break;
    case bftExtended: target.Extended(value); break;
    default: break;
  }
}

// Matches TVLMVariant's 16-bit logical word: kVLMLogicalTrue or 0.
void StoreLogical(TTarget& target, bool value) { target.Fixed(static_cast<uint16_t>(value ? kVLMLogicalTrue : 0)); }

void StoreDateTime(TTarget& target, int32_t date, int32_t time) { target.Fixed(TVLMDateTime{date, time}); }

// 8-bit text to a text target (converted to UTF-16 for the wide ones).
void StoreText(TTarget& target, const std::string& text) {
  // Non-text targets store nothing here; the callers route only text types to it.
  if (IsText8Type(target.Type())) {
    target.Text8(text);
  } else if (IsTextWideType(target.Type())) {
    target.TextWide(AnsiToWide(text));
  }
}

// ---- Conversions by source kind ----------------------------------------------------------

void CastFromText8(const std::string& text, TTarget& target) {
  switch (target.Type()) {
    case bftChar:
    case bftVarchar:
    case bftBlob:
    case bftClob: target.Text8(text); break;
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob: target.TextWide(AnsiToWide(text)); break;
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftUnsignedInt8:
    // These targets are parsed as int and then range-tested; "300" into bftSignedInt8 raises.
    case bftUnsignedInt16: StoreInteger(target, StrToInt(text)); break;
    // The whole unsigned 32-bit range: parsed as 64-bit, then range-tested.
    case bftUnsignedInt32:
    case bftSignedInt64: StoreInteger(target, StrToInt64(text)); break;
    case bftSingle:
    case bftDouble:
    // The decimal separator is always '.', so "2.5" parses whatever the locale.
    case bftExtended: StoreFloat(target, StrToFloat(text, '.')); break;
    case bftCurrency: target.Fixed(StrToCurr(text).ToDouble()); break;
    case bftDate: target.Fixed(DateToVLMDate(StrToDate(text))); break;
    case bftTime: target.Fixed(TimeToVLMTime(StrToTime(text))); break;
    case bftDateTime: target.Fixed(DateTimeToVLMDateTime(StrToDateTime(text))); break;
    case bftLogical: {
      // Upper-casing makes "true" and "True" match; any other text, for example "yes" or "0",
      // gives false.
      const std::string upper = AnsiUpperCase(text);
      StoreLogical(target, upper == "1" || upper == "TRUE");
      break;
    }
    // bftBytes and other unlisted targets store nothing, which ends in 30052.
    default: break;
  }
}

void CastFromTextWide(const std::u16string& text, TTarget& target) {
  switch (target.Type()) {
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob: target.TextWide(text); break;
    case bftBlob: {
      // The UTF-16 bytes; the buffer adds one zero byte, this adds the other of the terminator.
      std::string bytes;
      // Empty text gets no extra zero byte, so the buffer holds only the terminator it adds.
      if (!text.empty()) {
        for (char16_t unit : text) {
          bytes.push_back(static_cast<char>(unit & 0xFF));
          bytes.push_back(static_cast<char>(unit >> 8));
        }
        bytes.push_back('\0');
      }
      target.Text8(bytes);
      break;
    }
    // Every other target goes through the 8-bit text path after WideToAnsi.
    default: CastFromText8(WideToAnsi(text), target); break;
  }
}

void CastFromInteger(int64_t value, TTarget& target) {
  const TVLMBaseFieldType type = target.Type();
  if (IsTextType(type)) {
    StoreText(target, IntToStr(value));
  } else if (IsIntegerType(type)) {
    StoreInteger(target, value);
  } else if (IsFloatType(type) || type == bftCurrency) {
    StoreFloat(target, static_cast<long double>(value));
  } else if (type == bftDate || type == bftTime) {
    // A date or time target takes the integer as the raw count, checked to fit int32_t.
    target.Fixed(CheckedNarrow<int32_t>(value));
  } else if (type == bftDateTime) {
    // The integer becomes the date, with a null time.
    StoreDateTime(target, CheckedNarrow<int32_t>(value), kVLMTimeIsNull);
  } else if (type == bftLogical) {
    // Any nonzero integer is true.
    StoreLogical(target, value != 0);
  }
}

// The time of day of a day count's fraction, truncated, never 24:00 nor negative.
int32_t TruncatedTimeOfDay(long double value) {
  // The fraction is taken as an absolute value, so -2.25 and 2.25 both give 0.25 of a day.
  const long double fraction = std::fabs(value - std::trunc(value));
  const int32_t time = CheckedTrunc<int32_t>(fraction * MSecsPerDay);
  // Truncating 0.75 gives 64800000 ms; a product that reaches a full day is clamped to its last
  // millisecond.
  return time < MSecsPerDay ? time : MSecsPerDay - 1;
}

void CastFromFloat(long double value, TTarget& target) {
  const TVLMBaseFieldType type = target.Type();
  if (IsTextType(type)) {
    StoreText(target, FloatToStr(value));
  } else if (IsIntegerType(type)) {
    // Truncated toward zero and then range-tested: 3.9 becomes 3, and -3.9 becomes -3.
    StoreInteger(target, CheckedTrunc<int64_t>(value));
  } else if (IsFloatType(type) || type == bftCurrency) {
    StoreFloat(target, value);
  } else if (type == bftDate) {
    target.Fixed(CheckedTrunc<int32_t>(value));
  } else if (type == bftTime) {
    // The fraction of the day, rounded to the millisecond as every TDateTime time is.
    target.Fixed(TimeToVLMTime(static_cast<double>(CheckedFloat(value))));
  } else if (type == bftDateTime) {
    // 2.75 becomes date 2 with time 64800000, and -2.25 becomes date -2 with time 21600000.
    StoreDateTime(target, CheckedTrunc<int32_t>(value), TruncatedTimeOfDay(value));
  } else if (type == bftLogical) {
    StoreLogical(target, value != 0);
  }
}

void CastFromCurrency(double amount, TTarget& target) {
  const TVLMBaseFieldType type = target.Type();
  if (IsTextType(type)) {
    // Text is written in currency format, after the double is turned back into a Currency.
    StoreText(target, CurrToStr(Currency::FromDouble(amount)));
  } else if (IsIntegerType(type) || IsFloatType(type) || type == bftLogical) {
    // Integer, floating and logical targets take the amount as a float; date and time targets
    // store nothing, which ends in 30052.
    CastFromFloat(amount, target);
  } else if (type == bftCurrency) {
    target.Fixed(amount);
  }
}

void CastFromLogical(uint16_t word, TTarget& target) {
  const TVLMBaseFieldType type = target.Type();
  const bool value = word != 0;
  if (IsTextType(type)) {
    StoreText(target, BoolToStr(value, true));
  } else if (IsIntegerType(type)) {
    StoreInteger(target, value ? 1 : 0);
  } else if (IsFloatType(type)) {
    StoreFloat(target, value ? 1.0L : 0.0L);
  } else if (type == bftLogical) {
    // The word is copied as stored, so a nonzero word other than kVLMLogicalTrue keeps its value.
    target.Fixed(word);
  }
}

void CastFromDate(int32_t date, TTarget& target) {
  const TVLMBaseFieldType type = target.Type();
  if (IsTextType(type)) {
    // A null date writes no text, so the cast fails with 30052.
    if (date != DATE_IS_NULL) StoreText(target, DateToStr(VLMDateToDate(date)));
  } else if (IsIntegerType(type)) {
    StoreInteger(target, date);
  } else if (IsFloatType(type) || type == bftCurrency) {
    StoreFloat(target, date);
  } else if (type == bftDate) {
    target.Fixed(date);
  } else if (type == bftTime) {
    // A null date has no time either.
    target.Fixed(date == DATE_IS_NULL ? kVLMTimeIsNull : date % MSecsPerDay);
  } else if (type == bftDateTime) {
    StoreDateTime(target, date, kVLMTimeIsNull);
  } else if (type == bftLogical) {
    StoreLogical(target, date != DATE_IS_NULL);
  }
}

void CastFromTime(int32_t time, TTarget& target) {
  const TVLMBaseFieldType type = target.Type();
  if (IsTextType(type)) {
    // A null time writes no text, so the cast fails with 30052.
    if (time != kVLMTimeIsNull) StoreText(target, TimeToStr(VLMTimeToTime(time)));
  } else if (IsIntegerType(type)) {
    StoreInteger(target, time);
  } else if (IsFloatType(type) || type == bftCurrency) {
    StoreFloat(target, time);
  } else if (type == bftDate || type == bftTime) {
    target.Fixed(time);
  } else if (type == bftDateTime) {
    // A time alone gives a date-time with a null date.
    StoreDateTime(target, DATE_IS_NULL, time);
  } else if (type == bftLogical) {
    StoreLogical(target, time != kVLMTimeIsNull);
  }
}

void CastFromDateTime(const TVLMDateTime& value, TTarget& target) {
  const TVLMBaseFieldType type = target.Type();
  const bool noDate = value.Date == DATE_IS_NULL;
  const bool noTime = value.Time == kVLMTimeIsNull;
  long double days = 0;
  if (!noDate) days += value.Date;
  // A null part adds nothing, so a date-time with both parts null counts as 0 days.
  if (!noTime) days += static_cast<long double>(value.Time) / MSecsPerDay;
  if (IsTextType(type)) {
    // Text is written only when at least one part is set; otherwise the cast fails with 30052.
    if (!noDate || !noTime) StoreText(target, DateTimeToStr(VLMDateTimeToDateTime(value)));
  } else if (IsIntegerType(type)) {
    // Integer targets take only the date part; the time is dropped.
    StoreInteger(target, value.Date);
  } else if (IsFloatType(type)) {
    StoreFloat(target, days);
  } else if (type == bftCurrency) {
    // Goes through Currency, so the day count is rounded to currency precision before it is stored
    // as a double.
    target.Fixed(Currency::FromDouble(static_cast<double>(days)).ToDouble());
  } else if (type == bftDate) {
    target.Fixed(value.Date);
  } else if (type == bftTime) {
    target.Fixed(value.Time);
  } else if (type == bftDateTime) {
    target.Fixed(value);
  } else if (type == bftLogical) {
    StoreLogical(target, !noDate || !noTime);
  }
}

// Reads the source in its own type and passes the value to the converter for its kind; an unlisted
// source leaves the target empty.
void Dispatch(const TSource& source, TVLMBaseFieldType sourceType, TTarget& target) {
  switch (sourceType) {
    case bftChar:
    case bftVarchar:
    case bftBlob:
    case bftClob: CastFromText8(ReadText8(source), target); break;
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob: CastFromTextWide(ReadTextWide(source), target); break;
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32: CastFromInteger(ReadInteger(source, sourceType), target); break;
    case bftSingle:
    case bftDouble:
    case bftExtended: CastFromFloat(ReadFloat(source, sourceType), target); break;
    case bftCurrency: CastFromCurrency(ReadFixed<double>(source), target); break;
    case bftLogical: CastFromLogical(ReadFixed<uint16_t>(source), target); break;
    case bftDate: CastFromDate(ReadFixed<int32_t>(source), target); break;
    case bftTime: CastFromTime(ReadFixed<int32_t>(source), target); break;
    case bftDateTime: CastFromDateTime(ReadFixed<TVLMDateTime>(source), target); break;
    default: break;  // bftUnknown, bftBytes, bftVarBytes, bftBFile: no conversion
  }
}

bool IsConvertible(TVLMBaseFieldType type) {
  // Relies on the enum order: bftBFile and every type after it are excluded.
  return type != bftUnknown && type != bftBytes && type != bftVarBytes && type < bftBFile;
}

}  // namespace

// Returns the buffer filled by AllocMemAndSetData and sets size to its size; sourceSize is either
// a byte limit or -1 for no limit.
void* CastToNewBuffer(const void* source, TVLMBaseFieldType sourceType, TVLMBaseFieldType targetType,
                      int32_t& size, int32_t sourceSize) {
  TTarget target(targetType);
  if (IsConvertible(sourceType) && IsConvertible(targetType)) {
    try {
      // These checks sit inside the try, so a null source or a size below -1 is also raised as
      // 30051.
      if (!source) throw EInvalidPointer();
      if (sourceSize < -1) throw ERangeError();
      Dispatch(TSource{static_cast<const unsigned char*>(source), sourceSize}, sourceType, target);
    } catch (...) {
      throw EVLMException(30051, ErrorGCastError, BftToStr(sourceType), BftToStr(targetType));
    }
  }
  // No buffer means the pair, or this value, had no conversion.
  if (!target.Data) throw EVLMException(30052, ErrorGCastError, BftToStr(sourceType), BftToStr(targetType));
  size = target.Size;
  return target.Data;
}

// For callers that don't need the size: sourceSize takes its declared default, and the size is
// dropped.
void* CastToNewBuffer(const void* source, TVLMBaseFieldType sourceType, TVLMBaseFieldType targetType) {
  int32_t size = 0;
  return CastToNewBuffer(source, sourceType, targetType, size);
}
