/*
 * Numbers weekdays from a date's day count and turns a date mask into tokens, each a reserved mask
 * word or literal text. The constructor parses the mask once into FTokens; GetStringMaxSize bounds
 * a formatted date's length from those tokens and the format settings' names, and
 * DebugGetTokenList lists them.
 */
#include "engine/foundation/VLMDateFormat.h"

#include <string>

#include "platform/CheckedMath.h"
#include "platform/Convert.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

// The remainder lies in 0..6 also for negative input: v = -1 gives -1 % 7 = -1, then (-1 + 7) % 7
// = 6.
int32_t FloorMod7(int32_t v) {
  return ((v % 7) + 7) % 7;
}

// The longest name of a list, but at least `floor` characters.
int32_t LongestName(const std::string* names, size_t count, int32_t floor) {
  size_t longest = static_cast<size_t>(floor);
  for (size_t i = 0; i < count; ++i) longest = std::max(longest, names[i].size());
  return CheckedNarrow<int32_t>(longest);
}

}  // namespace

// Day count 1 gives 1, 7 gives 7 and 8 gives 1 again; VLMDayOfWeek below gives 2, 1 and 2 for the
// same counts.
int32_t VLMDayOfTheWeek(TDateTime dt) {
  return FloorMod7(DateTimeToTimeStamp(dt).Date - 1) + 1;
}

int32_t VLMDayOfWeek(TDateTime dt) {
  return FloorMod7(DateTimeToTimeStamp(dt).Date) + 1;
}

// Matching ignores case; a word's index in DateFormatReservedWords is its token type, and no match
// gives dfText.
TDateFormatType TDateFormater::GetReservedWord(std::string_view s) {
  const std::string upper = AnsiUpperCase(s);
  for (size_t i = 0; i < DateFormatReservedWords.size(); ++i)
    if (DateFormatReservedWords[i] == upper) return static_cast<TDateFormatType>(i);
  return dfText;
}

// Parsing: quoted text is one text token (also when empty); outside quotes the longest mask word
// at each position wins, and characters that start no word collect as pending text.
TDateFormater::TDateFormater(std::string_view Mask) {
  std::string pending;
  auto flushPending = [&] {
    if (!pending.empty()) FTokens.push_back({dfText, std::move(pending)});
    pending.clear();
  };
  // Holds the opening quote character while inside quotes; only the same character closes it, and
  // closing always emits a token, so '' yields an empty text token.
  char quote = 0;
  size_t i = 0;
  while (i < Mask.size()) {
    const char c = Mask[i];
    if (quote != 0) {
      if (c == quote) {
        FTokens.push_back({dfText, std::move(pending)});
        pending.clear();
        quote = 0;
      } else {
        pending += c;
      }
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      flushPending();
      quote = c;
      ++i;
      continue;
    }
    // Tries the longest candidate first, down to one character, so a mask word that begins with a
    // shorter word is taken whole.
    size_t len = std::min(static_cast<size_t>(DateFormatReservedWordsMaxLength), Mask.size() - i);
    for (; len > 0; --len) {
      const TDateFormatType type = GetReservedWord(Mask.substr(i, len));
      if (type != dfText) {
        flushPending();
        FTokens.push_back({type, std::string(Mask.substr(i, len))});
        break;
      }
    }
    if (len > 0) {
      i += len;
    } else {
      pending += c;
      ++i;
    }
  }
  // Emits text left at the end, including that of an unclosed quote.
  flushPending();
}

int32_t TDateFormater::GetStringMaxSize() const {
  const TFormatSettings& fs = FormatSettings();
  int32_t total = 0;
  for (const TDateFormatToken& t : FTokens) {
    int32_t size;
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR:
      case dfRM:
        size = 4;
        break;
      case dfQ:
        size = 1;
        break;
      case dfMONTH:
        // Names shorter than the floor still count as the floor: twelve 7-character names give 9.
        size = LongestName(fs.LongMonthNames, 12, 9);
        break;
      case dfMON:
        size = LongestName(fs.ShortMonthNames, 12, 3);
        break;
      case dfDAY:
        size = LongestName(fs.LongDayNames, 7, 12);
        break;
      case dfDY:
        size = LongestName(fs.ShortDayNames, 7, 3);
        break;
      case dfDDD:
      case dfZZZ:
      case dfZ:
        size = 3;
        break;
      case dfText:
        size = CheckedNarrow<int32_t>(t.Text.size());
        break;
      default:
        size = 2;
        break;
    }
    total = CheckedAdd(total, size);
  }
  return total;
}

std::string TDateFormater::DebugGetTokenList() const {
  std::string out;
  for (size_t i = 0; i < FTokens.size(); ++i) {
    const TDateFormatToken& t = FTokens[i];
    out += IntToStr(static_cast<int64_t>(i) + 1);
    if (t.TokenType < dfText) {
      out += " <df";
      out += DateFormatReservedWords[t.TokenType];
      out += "> = '";
    } else {
      out += " <dfText> = '";
    }
    out += t.Text;
    out += "'\r\n";
  }
  return out;
}
