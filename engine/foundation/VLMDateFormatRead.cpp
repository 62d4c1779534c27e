// TDateFormater::ToDate.
#include <string>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDateFormat.h"
#include "engine/foundation/VLMDateFormatInternal.h"
#include "engine/foundation/VLMException.h"
#include "platform/Convert.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

// Only ASCII '0'-'9' count as digits.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A cursor over the input text with the conversions of the mask fields.
class TDateReader {
 public:
  explicit TDateReader(std::string_view text) : FText(text) {}

  // Reports the whole input, not the failing piece; every range, match and quarter check below
  // ends here.
  [[noreturn]] void Invalid() const {
    throw EConvertError(Format("'%s' is not a valid date and time", FText));
  }

  // The next `count` characters (fewer at the end of the input).
  std::string_view Take(size_t count) {
    // The length is clamped so that a short input gives a shorter piece instead of throwing from
    // substr; FPos thus stays within the text.
    const std::string_view piece = FText.substr(FPos, std::min(count, FText.size() - FPos));
    FPos += piece.size();
    return piece;
  }

  void Skip(size_t count) { Take(count); }

  int32_t ToInt(std::string_view piece) const {
    const int32_t v = StrToInt(piece);  // EConvertError for a piece that is not a number
    // The 0-65535 range matches the uint16_t casts made before EncodeDate and EncodeTime, so no
    // value wraps there.
    if (v < 0 || v > 65535) Invalid();
    return v;
  }

  // Exactly `count` characters as a number.
  int32_t ReadFixed(size_t count) { return ToInt(Take(count)); }

  // One character, then further digits up to `maxDigits` characters in all, as a number.
  int32_t ReadNumber(size_t maxDigits) {
    const size_t start = FPos;
    // The first character is taken whether or not it is a digit, so a stray character reaches
    // StrToInt and fails there. For example, maxDigits 2 over "7:30" takes "7" and stops at ':'.
    if (FPos < FText.size()) ++FPos;
    while (FPos < FText.size() && FPos - start < maxDigits && IsDigit(FText[FPos])) ++FPos;
    return ToInt(FText.substr(start, FPos - start));
  }

  // Up to four characters of I, V and X (either case) naming a month 1-12.
  int32_t ReadRoman() {
    std::string numeral;
    while (FPos < FText.size() && numeral.size() < 4) {
      // Clearing bit 0x20 maps i, v and x to I, V and X, so the loop stops at the first character
      // that is none of them.
      const char c = static_cast<char>(FText[FPos] & ~0x20);  // ASCII upper case of i, v, x
      if (c != 'I' && c != 'V' && c != 'X') break;
      numeral += c;
      ++FPos;
    }
    // The collected letters must equal one table entry exactly: "viii" becomes "VIII", index 7,
    // month 8, while "XIV" matches nothing.
    for (size_t i = 0; i < RomanMonthNumerals.size(); ++i)
      if (RomanMonthNumerals[i] == numeral) return static_cast<int32_t>(i) + 1;
    Invalid();
  }

  // The index of the longest of `count` names found at the position (case ignored); the input
  // moves past it.
  size_t ReadName(const std::string* names, size_t count) {
    // best == count means no match yet; a name only wins when it is strictly longer than the
    // current best, so among equal lengths the first one stays.
    size_t best = count, bestLength = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t n = names[i].size();
      // Names longer than the rest of the input are skipped so the substr below cannot run past
      // the end.
      if (n <= bestLength || n > FText.size() - FPos) continue;
      if (AnsiUpperCase(FText.substr(FPos, n)) == AnsiUpperCase(names[i])) {
        best = i;
        bestLength = n;
      }
    }
    if (best == count) Invalid();
    FPos += bestLength;
    return best;
  }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

}  // namespace

TDateTime TDateFormater::ToDate(std::string_view s) const {
  const TFormatSettings& fs = FormatSettings();
  TDateReader in(s);
  // For year, month and day, zero means "not read"; the time parts simply default to zero.
  int32_t year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
  enum { kNoHalf, kAM, kPM } half = kNoHalf;

  for (const TDateFormatToken& t : FTokens) {
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR:
        year = in.ReadFixed(4);
        break;
      case dfYY: {
        const int32_t yy = in.ReadFixed(2);
        if (yy > 99) in.Invalid();
        // For example, "29" gives 2029 and "30" gives 1930.
        year = yy < 30 ? 2000 + yy : 1900 + yy;
        break;
      }
      case dfQ: {
        const int32_t q = in.ReadFixed(1);
        if (q < 1 || q > 4) in.Invalid();
        // Quarter 3 gives month 7. A later month token overwrites it, since the last one read
        // wins.
        month = (q - 1) * 3 + 1;
        break;
      }
      case dfMONTH:
        month = static_cast<int32_t>(in.ReadName(fs.LongMonthNames, 12)) + 1;
        break;
      case dfMON:
        month = static_cast<int32_t>(in.ReadName(fs.ShortMonthNames, 12)) + 1;
        break;
      case dfMM:
      case dfM:
        month = in.ReadNumber(2);
        break;
      case dfRM:
        month = in.ReadRoman();
        break;
      case dfDDD:
        // DDD, DAY, DY and DW only move the cursor and check the input; the value is dropped.
        in.ReadNumber(3);
        break;
      case dfDD:
      case dfD:
        day = in.ReadNumber(2);
        break;
      case dfDAY:
        in.ReadName(fs.LongDayNames, 7);
        break;
      case dfDY:
        in.ReadName(fs.ShortDayNames, 7);
        break;
      case dfDW:
        in.ReadNumber(1);
        break;
      case dfHH12:
      case dfHH24:
      case dfHH:
      case dfH12:
      case dfH24:
      case dfH:
        // Every hour word reads 0-99 the same way; the 12-hour adjustment happens after the loop,
        // and only when AMPM was read.
        hour = in.ReadNumber(2);
        break;
      case dfNN:
      case dfN:
        min = in.ReadNumber(2);
        break;
      case dfSS:
      case dfS:
        sec = in.ReadNumber(2);
        break;
      case dfZZZ:
      case dfZ:
        msec = in.ReadNumber(3);
        break;
      case dfAMPM: {
        // Near the end of the input Take returns fewer than two characters, which then fails both
        // comparisons.
        const std::string word = AnsiUpperCase(in.Take(2));
        if (word == "AM") {
          half = kAM;
        } else if (word == "PM") {
          half = kPM;
        } else {
          throw EVLMException(30129, ErrorGAmPmExpected, word);
        }
        break;
      }
      case dfText:
        // The literal's characters are skipped by count, not compared with the input.
        in.Skip(t.Text.size());
        break;
      default:
        throw Exception("Unknown DateFormatType");
    }
  }

  // For example, 3 PM becomes 15, 12 PM stays 12, 12 AM becomes 0, and an hour of 13 with PM stays
  // 13.
  if (half == kPM && hour < 12) hour += 12;
  if (half == kAM && hour == 12) hour = 0;

  // Without a full date the result is time only, on day 0.
  TDateTime date = 0;
  if (year != 0 && month != 0 && day != 0)
    date = EncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                      static_cast<uint16_t>(day));
  const TDateTime time = EncodeTime(static_cast<uint16_t>(hour), static_cast<uint16_t>(min),
                                    static_cast<uint16_t>(sec), static_cast<uint16_t>(msec));
  // Before day 0 the time counts away from zero: date -1 at 06:00 gives -1.25, not -0.75.
  return date >= 0 ? date + time : date - time;
}
