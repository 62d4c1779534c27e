/*
 * Converts field values between Variants and the fixed-size record buffer layout, and between
 * TDateTime and the native date, time and date-time numbers. NativeDataSize gives the buffer size
 * each type needs. VariantToNative writes a value into a buffer of that size and NativeToVariant
 * reads it back; both dispatch on the field type. The date helpers go through TTimeStamp, a day
 * number plus the milliseconds of the day, so negative date-times keep their time of day. Types
 * without a record form, such as the BLOB types, raise EInvalidOperation in both directions.
 */
#include "platform/db/RecordEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/SysUtils.h"

namespace {

template <class T>
void Put(uint8_t* dest, T value) {
  // Copying through memcpy lets a value be written at any offset of a record buffer, with no
  // alignment needed for T.
  std::memcpy(dest, &value, sizeof(T));
}

template <class T>
T Get(const uint8_t* source) {
  T value;
  std::memcpy(&value, source, sizeof(T));
  return value;
}

// Bytes of a value for the byte types: a byte array as it is, anything else as its text.
std::string BytesOf(const Variant& value) {
  if (value.VarType() == (varArray | varByte))
    return std::string(reinterpret_cast<const char*>(value.ByteData()), value.ByteCount());
  return value.AsString();
}

// The same bound also keeps the day count well inside int32 before NativeDateTimeToDateTime casts
// it.
constexpr double kMaxStampMilliseconds = 1e8 * MSecsPerDay;  // DateTimeToTimeStamp's range

}  // namespace

bool IsBlobFieldType(TFieldType DataType) {
  return DataType == ftBlob || DataType == ftMemo || DataType == ftGraphic || DataType == ftFmtMemo;
}

int32_t NativeDataSize(TFieldType DataType, int32_t Size) {
  switch (DataType) {
    case ftString:
    case ftFixedChar:
      // One extra byte, or one extra UTF-16 unit below, holds the terminating zero: Size 10 takes
      // 11 bytes, and a wide string of Size 10 takes 22.
      return Size + 1;
    case ftWideString:
      return (Size + 1) * 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
      return 8;
    case ftTimeStamp:
      // The time stamp has six 2-byte parts plus a 4-byte fraction: 6 * 2 + 4 = 16.
      return 16;
    case ftBytes:
      return Size;
    case ftVarBytes:
      // The two extra bytes hold the uint16 length prefix.
      return Size + 2;
    default:
      // Types with no record form, including the BLOB types, get 0.
      return 0;
  }
}

int32_t DateTimeToNativeDate(TDateTime Value) { return DateTimeToTimeStamp(Value).Date; }

int32_t DateTimeToNativeTime(TDateTime Value) { return DateTimeToTimeStamp(Value).Time; }

double DateTimeToNativeDateTime(TDateTime Value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(Value);
  // Example: 0.5 (1899-12-30 12:00) gives Date 693594 and Time 43200000, so the result is 693594 *
  // 86400000 + 43200000 = 59926564800000.
  return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
}

// Gives midnight of that day; for example, 693594 gives 0.0.
TDateTime NativeDateToDateTime(int32_t Days) { return TimeStampToDateTime(TTimeStamp{0, Days}); }

TDateTime NativeTimeToDateTime(int32_t Milliseconds) {
  // Only 0 .. 86399999 are times of day; for example, 43200000 gives 0.5.
  if (Milliseconds < 0 || Milliseconds >= MSecsPerDay) throw EInvalidOp();
  return static_cast<double>(Milliseconds) / MSecsPerDay;
}

TDateTime NativeDateTimeToDateTime(double Milliseconds) {
  // NaN, infinities and magnitudes past the time stamp range are rejected before any value is cast
  // to int32.
  if (!std::isfinite(Milliseconds) || std::fabs(Milliseconds) > kMaxStampMilliseconds) throw EInvalidOp();
  // Floor rather than truncation means a negative count still leaves milliseconds of the day in 0
  // .. 86399999.
  const double days = std::floor(Milliseconds / MSecsPerDay);
  const double time = std::round(Milliseconds - days * MSecsPerDay);
  TTimeStamp stamp{static_cast<int32_t>(time), static_cast<int32_t>(days)};
  // For example, 693594 * 86400000 + 86399999.6 rounds to Time 86400000 and becomes Date 693595,
  // Time 0, which is 1.0.
  if (stamp.Time >= MSecsPerDay) {  // rounded up to the next midnight
    stamp.Time = 0;
    ++stamp.Date;
  }
  return TimeStampToDateTime(stamp);
}

void VariantToNative(TFieldType DataType, int32_t Size, const Variant& Value, uint8_t* Dest) {
  // A negative Size counts as 0.
  const auto length = static_cast<size_t>(std::max(Size, 0));
  switch (DataType) {
    case ftString:
    case ftFixedChar: {
      const std::string text = Value.AsString();
      // The buffer is zeroed first, so the bytes after a short text are zero. A longer text is
      // cut: "abcdefg" with Size 5 stores "abcde" and then a zero.
      std::memset(Dest, 0, length + 1);
      std::memcpy(Dest, text.data(), std::min(text.size(), length));
      return;
    }
    case ftWideString: {
      const std::u16string text = Value.AsOleStr();
      std::memset(Dest, 0, (length + 1) * 2);
      // Code units are copied at two bytes each and cut at Size units.
      std::memcpy(Dest, text.data(), std::min(text.size(), length) * 2);
      return;
    }
    case ftSmallint:
      return Put(Dest, Value.AsSmallint());
    case ftWord:
      return Put(Dest, Value.AsWord());
    case ftInteger:
    case ftAutoInc:
      return Put(Dest, Value.AsInteger());
    case ftLargeint:
      return Put(Dest, Value.AsInt64());
    case ftBoolean:
      return Put(Dest, static_cast<int16_t>(Value.AsBoolean() ? -1 : 0));
    case ftFloat:
      return Put(Dest, Value.AsDouble());
    case ftCurrency:
      return Put(Dest, Value.AsCurrency().ToDouble());
    case ftBCD:
      return Put(Dest, Value.AsCurrency().Raw());
    case ftDate:
      return Put(Dest, DateTimeToNativeDate(Value.AsDate()));
    case ftTime:
      return Put(Dest, DateTimeToNativeTime(Value.AsDate()));
    case ftDateTime:
      return Put(Dest, DateTimeToNativeDateTime(Value.AsDate()));
    case ftTimeStamp: {
      // Example: Time 45296789 splits into hour 12, minute 34, second 56 and 789 milliseconds.
      const TTimeStamp stamp = DateTimeToTimeStamp(Value.AsDate());
      uint16_t year = 0, month = 0, day = 0;
      DecodeDayNumber(stamp.Date, year, month, day);
      Put(Dest, static_cast<int16_t>(year));
      Put(Dest + 2, month);
      Put(Dest + 4, day);
      Put(Dest + 6, static_cast<uint16_t>(stamp.Time / 3600000));
      Put(Dest + 8, static_cast<uint16_t>(stamp.Time / 60000 % 60));
      Put(Dest + 10, static_cast<uint16_t>(stamp.Time / 1000 % 60));
      Put(Dest + 12, static_cast<uint32_t>(stamp.Time % 1000));
      return;
    }
    case ftBytes: {
      const std::string bytes = BytesOf(Value);
      std::memset(Dest, 0, length);
      std::memcpy(Dest, bytes.data(), std::min(bytes.size(), length));
      return;
    }
    case ftVarBytes: {
      const std::string bytes = BytesOf(Value);
      // The count is capped at 65535 so it fits the uint16 prefix, and at Size so it fits the
      // buffer.
      const auto n = static_cast<uint16_t>(std::min({bytes.size(), length, size_t{65535}}));
      std::memset(Dest, 0, length + 2);
      Put(Dest, n);
      std::memcpy(Dest + 2, bytes.data(), n);
      return;
    }
    default:
      throw EInvalidOperation("The field type has no record form");
  }
}

Variant NativeToVariant(TFieldType DataType, int32_t Size, const uint8_t* Source) {
  const auto length = static_cast<size_t>(std::max(Size, 0));
  switch (DataType) {
    case ftString:
    case ftFixedChar: {
      // Only the first Size bytes are searched for the terminator; if there is none, all Size
      // bytes are taken.
      const auto* end = static_cast<const uint8_t*>(std::memchr(Source, 0, length));
      return Variant(std::string(reinterpret_cast<const char*>(Source), end != nullptr ? end - Source : length));
    }
    case ftWideString: {
      std::u16string text;
      for (size_t i = 0; i < length; ++i) {
        const auto unit = Get<char16_t>(Source + 2 * i);
        // Reading stops at the first zero unit, or after Size units.
        if (unit == 0) break;
        text.push_back(unit);
      }
      return Variant(std::move(text));
    }
    case ftSmallint:
      return Variant(Get<int16_t>(Source));
    case ftWord:
      return Variant(Get<uint16_t>(Source));
    case ftInteger:
    case ftAutoInc:
      return Variant(Get<int32_t>(Source));
    case ftLargeint:
      return Variant(Get<int64_t>(Source));
    case ftBoolean:
      return Variant(Get<int16_t>(Source) != 0);
    case ftFloat:
      return Variant(Get<double>(Source));
    case ftCurrency:
      return Variant(Currency::FromDouble(Get<double>(Source)));
    case ftBCD:
      return Variant(Currency::FromRaw(Get<int64_t>(Source)));
    case ftDate:
      return Variant::FromDate(NativeDateToDateTime(Get<int32_t>(Source)));
    case ftTime:
      return Variant::FromDate(NativeTimeToDateTime(Get<int32_t>(Source)));
    case ftDateTime:
      return Variant::FromDate(NativeDateTimeToDateTime(Get<double>(Source)));
    case ftTimeStamp: {
      const auto year = Get<int16_t>(Source);
      // The year is checked before the cast to uint16, which would turn a negative year into a
      // large one; year 0 is rejected here too.
      if (year < 1) throw EConvertError("Invalid argument to date encode");
      const TDateTime date = EncodeDate(static_cast<uint16_t>(year), Get<uint16_t>(Source + 2), Get<uint16_t>(Source + 4));
      const uint32_t fractions = Get<uint32_t>(Source + 12);
      // The fraction is checked while still 32-bit, because narrowing it to uint16 would drop its
      // high bits.
      if (fractions > 999) throw EConvertError("Invalid argument to time encode");
      const TDateTime time = EncodeTime(Get<uint16_t>(Source + 6), Get<uint16_t>(Source + 8), Get<uint16_t>(Source + 10),
                                        static_cast<uint16_t>(fractions));
      // Date and time are joined through a time stamp rather than by adding the two date-times:
      // for 1899-12-29 06:00, adding -1 and 0.25 would give -0.75 instead of -1.25.
      const TTimeStamp stamp{DateTimeToTimeStamp(time).Time, DateTimeToTimeStamp(date).Date};
      return Variant::FromDate(TimeStampToDateTime(stamp));
    }
    case ftBytes:
      return VarArrayFromBytes(Source, length);
    case ftVarBytes:
      // The stored length is capped at Size, so a larger prefix cannot read past the field's
      // bytes.
      return VarArrayFromBytes(Source + 2, std::min<size_t>(Get<uint16_t>(Source), length));
    default:
      // The BLOB types reach this case, as does every other type that NativeDataSize sizes as 0.
      throw EInvalidOperation("The field type has no record form");
  }
}
