// The engine's dates and times, SQL LIKE matching, reserved-word text and the hexadecimal and
// Base64 forms of binary values.
//
// Engine date: int32 day number, 0001-01-01 being day 1, so that the class library's TDateTime
// 0 (1899-12-30) is day 693594 (DateDelta); DATE_IS_NULL (the smallest int32) is the null date.
// Engine time: int32 milliseconds since midnight, 0 to 86399999; kVLMTimeIsNull (-1) means no
// time. TVLMDateTime (VLMTypes.h) is the pair, date first.
//
// A TDateTime before 1899-12-30 is negative with the time of day as the absolute value of its
// fraction (-1.25 is 1899-12-29 06:00); the conversions keep that convention both ways, so an
// engine time is never negative.
//
// Failures: the date conversions raise ERangeError when a day number leaves the int32 range and
// EInvalidOp for a NaN or infinite TDateTime; GetReservedWord raises ERangeError for a value
// that is no reserved word; the binary decoders raise ERangeError for empty text and
// EStringFormat (crypto/StringFormats.h) for text that is not valid hexadecimal or Base64.
// The LIKE matchers raise nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/VLMReservedWords.h"
#include "engine/foundation/VLMTypes.h"
#include "platform/DateTime.h"

// The engine time value that stands for "no time".
inline constexpr int32_t kVLMTimeIsNull = -1;

// trunc(x) + 693594.
int32_t DateToVLMDate(TDateTime x);
// 0 for DATE_IS_NULL, else d - 693594.
TDateTime VLMDateToDate(int32_t d);
// The time of day of x in milliseconds: |frac(x)| * 86400000 rounded to the nearest integer,
// halves to even. A time that rounds up to 24:00 gives 86399999 (a bare time has no next day to
// carry into; DateTimeToVLMDateTime carries instead).
int32_t TimeToVLMTime(TDateTime x);
// 0 for kVLMTimeIsNull, else the fraction of t / 86400000.
TDateTime VLMTimeToTime(int32_t t);
// {DateToVLMDate(x), TimeToVLMTime(x)}, except that a time that rounds up to 24:00 becomes 0 on
// the next day.
TVLMDateTime DateTimeToVLMDateTime(TDateTime x);
// VLMDateToDate(Date) alone when Time is kVLMTimeIsNull; otherwise that plus the time of day
// (minus it for a day before 1899-12-30; a null date contributes 0).
TDateTime VLMDateTimeToDateTime(const TVLMDateTime& value);

// SQL LIKE: "%" matches any run of characters, "_" exactly one, and there is no escape
// character. Other characters match when the collation (platform/Collation.h, SORT_STRINGSORT,
// plus NORM_IGNORECASE when caseInsensitive) finds the two single characters equal. The text
// and the pattern end at their first zero character. Two details are part of the contract:
// a single trailing "%" matches the empty rest of the text, but a trailing run of two or more
// "%" needs at least one more character ("abc" matches "abc%", not "abc%%"; "abcd" matches
// both), so the empty text matches "%" but not "%%". The wide matcher compares the whole rest
// of the pattern with "%" through the collation ignoring case, where the 8-bit one compares
// bytes.
// Time: at most proportional to text length times pattern length.
bool IsStrMatchPattern(std::string_view text, std::string_view pattern, bool caseInsensitive);
bool IsWideStrMatchPattern(std::u16string_view text, std::u16string_view pattern,
                           bool caseInsensitive);

// The word's text, from VLMSQLReservedWords. Failure: ERangeError for rwNone and above.
std::string GetReservedWord(TReservedWord word);

// `count` bytes at `buffer` as upper-case hexadecimal text (format 16) / Base64 text (format
// 0x1064). A count of 0 or a nil buffer gives "". Failure: ERangeError for count < 0.
std::string VLMBinaryToHEX(const void* buffer, int32_t count);
std::string VLMBinaryToMIME64(const void* buffer, int32_t count);
// Decodes the text into a new MemoryManager block, or nil when it decodes to nothing; the block
// records its size (MemoryManager.GetMemoryBufferSize). The caller owns and frees the block.
// Failure: ERangeError for empty text; EStringFormat for invalid text; the memory manager's
// errors.
void* VLMHEXToBinary(std::string_view text);
void* VLMMIME64ToBinary(std::string_view text);
