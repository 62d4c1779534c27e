/*
 * Converts between the class library's TDateTime and the engine's day and millisecond integers,
 * and wraps hexadecimal and Base64 encoding and decoding around StrToFormat and FormatToStr. The
 * date and time conversions share RoundedTimeOfDay. DateTimeToVLMDateTime carries a time of 24:00
 * into the next day, while TimeToVLMTime clamps it.
 */
#include "engine/foundation/VLMConverts.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "crypto/VLMHash.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/CheckedMath.h"

// These two codes are passed straight to the format routines, so they must keep these values.
static_assert(fmtHEX == 16 && fmtMIME64 == 0x1064);

namespace {

// The time of day of x in milliseconds, 0 to 86400000 (24:00 when it rounds up to the next day).
int32_t RoundedTimeOfDay(TDateTime x) {
  // fabs turns the fraction of a negative TDateTime positive: -1.25 gives 0.25, which is 21600000
  // ms (06:00).
  const double fraction = std::fabs(x - std::trunc(x));
  // A fraction close to 1 can round to 86400000, which each caller must either clamp or carry.
  return CheckedRound<int32_t>(fraction * MSecsPerDay);
}

int32_t NextDay(int32_t day) {
  if (day == std::numeric_limits<int32_t>::max()) throw ERangeError();
  return day + 1;
}

std::string BinaryToText(const void* Buffer, int32_t Count, int32_t Format) {
  if (Count < 0) throw ERangeError();
  return StrToFormat(Buffer, Count, Format);
}

void* TextToBinary(std::string_view Text, int32_t Format) {
  if (Text.empty()) throw ERangeError();
  const std::string bytes = FormatToStr(Text.data(), CheckedNarrow<int32_t>(Text.size()), Format);
  // Text that decodes to no bytes gives nil rather than a zero-size block.
  if (bytes.empty()) return nullptr;
  void* block = MemoryManager.GetMem(CheckedNarrow<uint32_t>(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

}  // namespace

int32_t DateToVLMDate(TDateTime x) {
  int64_t day = 0;
  // Example: TDateTime 1.5 truncates to 1, giving day 693595. The sum is formed in int64 and then
  // narrowed, so a day outside int32 throws rather than wrapping.
  if (__builtin_add_overflow(CheckedTrunc<int64_t>(x), int64_t{DateDelta}, &day))
    throw ERangeError();
  return CheckedNarrow<int32_t>(day);
}

TDateTime VLMDateToDate(int32_t d) {
  if (d == DATE_IS_NULL) return 0;
  return static_cast<double>(d) - DateDelta;
}

int32_t TimeToVLMTime(TDateTime x) {
  const int32_t time = RoundedTimeOfDay(x);
  return time < MSecsPerDay ? time : MSecsPerDay - 1;
}

TDateTime VLMTimeToTime(int32_t t) {
  if (t == kVLMTimeIsNull) return 0;
  const double days = static_cast<double>(t) / MSecsPerDay;
  // Only the fraction is kept, so a t of 86400000 or more wraps within the day.
  return days - std::trunc(days);
}

TVLMDateTime DateTimeToVLMDateTime(TDateTime x) {
  TVLMDateTime result{DateToVLMDate(x), RoundedTimeOfDay(x)};
  // Example: x = 2.9999999999 rounds to 86400000 ms, so the date moves from 693596 to 693597 and
  // the time becomes 0.
  if (result.Time == MSecsPerDay) {
    result.Date = NextDay(result.Date);
    result.Time = 0;
  }
  return result;
}

TDateTime VLMDateTimeToDateTime(const TVLMDateTime& value) {
  const TDateTime date = VLMDateToDate(value.Date);
  if (value.Time == kVLMTimeIsNull) return date;
  const TDateTime time = VLMTimeToTime(value.Time);
  // Before 1899-12-30 the time is subtracted: day 693593 with 06:00 gives -1 - 0.25 = -1.25.
  return date < 0 ? date - time : date + time;
}

std::string GetReservedWord(TReservedWord word) {
  // Values at or above ReservedWordCount have no entry in VLMSQLReservedWords.
  if (word >= ReservedWordCount) throw ERangeError();
  return std::string(VLMSQLReservedWords[word]);
}

std::string VLMBinaryToHEX(const void* buffer, int32_t count) {
  return BinaryToText(buffer, count, fmtHEX);
}

std::string VLMBinaryToMIME64(const void* buffer, int32_t count) {
  return BinaryToText(buffer, count, fmtMIME64);
}

void* VLMHEXToBinary(std::string_view text) {
  return TextToBinary(text, fmtHEX);
}

void* VLMMIME64ToBinary(std::string_view text) {
  return TextToBinary(text, fmtMIME64);
}
