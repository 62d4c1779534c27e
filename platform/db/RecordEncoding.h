// The dataset model's record encoding: how one field value stands in a record buffer, as
// fields read it with GetFieldData and write it with SetFieldData. A dataset whose store keeps
// values otherwise (the engine cursor) converts on the way in and out.
//
//   type                      bytes          encoding (little-endian)
//   ftString, ftFixedChar     Size + 1       Windows-1252 characters, then zero bytes to the end
//   ftWideString              (Size + 1) * 2 UTF-16 code units, then zero units to the end
//   ftSmallint                2              int16
//   ftWord                    2              uint16
//   ftInteger, ftAutoInc      4              int32
//   ftLargeint                8              int64
//   ftBoolean                 2              int16: 0 false, -1 true (any other non-zero reads true)
//   ftFloat                   8              double
//   ftCurrency                8              double holding the amount
//   ftBCD                     8              int64: the amount times 10000 (Currency's raw form)
//   ftDate                    4              int32: whole days of the date-time + 693594
//                                            (days since 0001-01-01 as day 1)
//   ftTime                    4              int32: milliseconds since midnight (rounded)
//   ftDateTime                8              double: milliseconds since 0001-01-01 00:00, that is
//                                            day number * 86400000 + milliseconds of the day
//   ftTimeStamp               16             Year int16, Month, Day, Hour, Minute, Second uint16,
//                                            Fractions uint32 (milliseconds)
//   ftBytes                   Size           the bytes
//   ftVarBytes                Size + 2       uint16 length, then the bytes
//   ftBlob, ftMemo, ftGraphic, ftFmtMemo     no record form: through the dataset's BLOB streams
//
// A date-time before 1899-12-30 is negative with the time of day as the absolute value of its
// fraction (-1.25 is 1899-12-29 06:00): the day number is its whole part (toward zero) plus
// 693594 and the milliseconds come from the absolute fraction, never (value + 693594) * ms per
// day, which would move such a date-time back by twice its time of day.
//
// Texts longer than Size characters are cut to Size; byte values longer than Size likewise.
// Failures: a value that does not convert to the field's type raises the Variant's errors
// (EVariantTypeCastError, EVariantError "Variant overflow"); a date-time outside the time
// stamp range raises EInvalidOp; a stored ftDateTime that is not finite or out of that range,
// or an ftTime outside a day, raises EInvalidOp when read; a stored ftTimeStamp that is no
// valid date and time raises EConvertError.
#pragma once

#include <cstdint>

#include "platform/DB.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"

// The bytes of the record form of a value of that type (0: none).
int32_t NativeDataSize(TFieldType DataType, int32_t Size);
// ftBlob, ftMemo, ftGraphic, ftFmtMemo.
bool IsBlobFieldType(TFieldType DataType);

int32_t DateTimeToNativeDate(TDateTime Value);
int32_t DateTimeToNativeTime(TDateTime Value);
double DateTimeToNativeDateTime(TDateTime Value);
TDateTime NativeDateToDateTime(int32_t Days);
TDateTime NativeTimeToDateTime(int32_t Milliseconds);
TDateTime NativeDateTimeToDateTime(double Milliseconds);

// Writes Value (not null or empty) in the record form of the type into Dest, which holds
// NativeDataSize bytes. Requires: a type with a record form.
void VariantToNative(TFieldType DataType, int32_t Size, const Variant& Value, uint8_t* Dest);
// The value of the record form at Source: varString, varOleStr, varSmallint, varWord,
// varInteger, varInt64, varBoolean, varDouble (ftFloat), varCurrency (ftCurrency, ftBCD),
// varDate (dates, times, date-times, time stamps), a byte array (ftBytes, ftVarBytes).
Variant NativeToVariant(TFieldType DataType, int32_t Size, const uint8_t* Source);
