// TDateFormater::ToString.
#include <charconv>
#include <string>

#include "engine/foundation/VLMDateFormat.h"
#include "engine/foundation/VLMDateFormatInternal.h"
#include "platform/Convert.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"

namespace {

// v (>= 0) in decimal, zero-padded to at least `width` digits.
void AppendNumber(std::string& out, int32_t v, size_t width) {
  // Sixteen characters hold any int32 in decimal, so to_chars cannot run out of room here.
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  const size_t n = static_cast<size_t>(r.ptr - digits);
  // Pads only up to the width and never cuts: 7 with width 2 gives "07", and 123 with width 1
  // gives "123".
  if (n < width) out.append(width - n, '0');
  out.append(digits, n);
}

int32_t DayOfYear(uint16_t year, uint16_t month, uint16_t day) {
  // Adds the lengths of the earlier months to the day: 2024-03-01 gives 31 + 29 + 1 = 61.
  int32_t days = day;
  for (uint16_t m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days;
}

}  // namespace

std::string TDateFormater::ToString(TDateTime dt) const {
  const TTimeStamp stamp = DateTimeToTimeStamp(dt);
  uint16_t year, month, day;
  // A day number outside the calendar's range fails here, before any token is written.
  if (!DecodeDayNumber(stamp.Date, year, month, day))
    throw EConvertError(Format("'%s' is not a valid date", FloatToStr(dt)));
  // Splits the milliseconds of the day: 45296789 gives 789 ms, 56 s, 34 min and hour 12.
  const int32_t msec = stamp.Time % MSecsPerSec;
  const int32_t sec = stamp.Time / MSecsPerSec % SecsPerMin;
  const int32_t min = stamp.Time / (MSecsPerSec * SecsPerMin) % MinsPerHour;
  const int32_t hour = stamp.Time / (MSecsPerSec * SecsPerMin * MinsPerHour);
  // DAY and DY index the name arrays with this value minus one, while DW uses VLMDayOfTheWeek,
  // which starts on Monday.
  const int32_t dayOfWeek = VLMDayOfWeek(dt);  // 1 = Sunday
  const TFormatSettings& fs = FormatSettings();

  std::string out;
  for (const TDateFormatToken& t : FTokens) {
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR:
        AppendNumber(out, year, 4);
        break;
      case dfYY:
        // Only the last two digits are kept: 2005 gives "05".
        AppendNumber(out, year % 100, 2);
        break;
      case dfQ:
        // Month 8 gives (8 - 1) / 3 + 1 = 3.
        AppendNumber(out, (month - 1) / 3 + 1, 1);
        break;
      case dfMONTH:
        out += fs.LongMonthNames[month - 1];
        break;
      case dfMON:
        out += fs.ShortMonthNames[month - 1];
        break;
      case dfMM:
        AppendNumber(out, month, 2);
        break;
      case dfM:
        AppendNumber(out, month, 1);
        break;
      case dfRM:
        out += RomanMonthNumerals[month - 1];
        break;
      case dfDDD:
        AppendNumber(out, DayOfYear(year, month, day), 1);
        break;
      case dfDD:
        AppendNumber(out, day, 2);
        break;
      case dfD:
        AppendNumber(out, day, 1);
        break;
      case dfDAY:
        out += fs.LongDayNames[dayOfWeek - 1];
        break;
      case dfDY:
        out += fs.ShortDayNames[dayOfWeek - 1];
        break;
      case dfDW:
        AppendNumber(out, VLMDayOfTheWeek(dt), 1);
        break;
      case dfHH12:
      case dfHH:
        // Hour 0 and hour 12 both show as 12, and hour 13 shows as "01".
        AppendNumber(out, hour % 12 == 0 ? 12 : hour % 12, 2);  // 12-hour clock: 12 AM, 1 AM .. 12 PM
        break;
      case dfHH24:
        AppendNumber(out, hour, 2);
        break;
      case dfH12:
      case dfH:
        AppendNumber(out, hour % 12 == 0 ? 12 : hour % 12, 1);
        break;
      case dfH24:
        AppendNumber(out, hour, 1);
        break;
      case dfNN:
        AppendNumber(out, min, 2);
        break;
      case dfN:
        AppendNumber(out, min, 1);
        break;
      case dfSS:
        AppendNumber(out, sec, 2);
        break;
      case dfS:
        AppendNumber(out, sec, 1);
        break;
      case dfZZZ:
        AppendNumber(out, msec, 3);
        break;
      case dfZ:
        AppendNumber(out, msec, 1);
        break;
      case dfAMPM:
        // The choice is made from the 24-hour value, so 12:00 is already PM.
        out += hour >= 12 ? "PM" : "AM";
        break;
      case dfText:
        out += t.Text;
        break;
      default:
        throw Exception("Unknown DateFormatType");
    }
  }
  return out;
}
