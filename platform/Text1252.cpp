/*
 * Builds four 256-entry tables at compile time (UTF-16 unit, upper case, lower case and character
 * class of each byte) and answers every 8-bit query from them. Conversions out of UTF-8 or UTF-16
 * go through Transcode, which steps a decoder over the input and passes each code point, or
 * kInvalid for a bad sequence, to an append routine that writes '?', U+FFFD or the encoded form.
 * Wide case mapping decodes the same way and hands each code point to ICU.
 */
#include "platform/Text1252.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>

namespace {

// Code points of the bytes 0x80-0x9F; the undefined five keep their own value (C1 controls).
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Only bytes 0x80-0x9F go through the table; every other byte is its own code point.
constexpr char16_t ToWide(uint8_t b) {
  return (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80] : static_cast<char16_t>(b);
}

// The two letter ranges sit 0x20 apart, as in ASCII. 0xF7 is skipped, as LowerOf skips 0xD7, so
// neither gains a case partner. The switch covers the pairs outside that pattern.
constexpr uint8_t UpperOf(uint8_t b) {
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 0x20);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<uint8_t>(b - 0x20);
  switch (b) {
    case 0x9A: return 0x8A;  // š Š
    case 0x9C: return 0x8C;  // œ Œ
    case 0x9E: return 0x8E;  // ž Ž
    case 0xFF: return 0x9F;  // ÿ Ÿ
    default: return b;
  }
}

// Inverse of UpperOf for every pair it maps, e.g. 0x41 to 0x61 and 0xC9 to 0xE9.
constexpr uint8_t LowerOf(uint8_t b) {
  if (b >= 'A' && b <= 'Z') return static_cast<uint8_t>(b + 0x20);
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<uint8_t>(b + 0x20);
  switch (b) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return b;
  }
}

// Listed explicitly rather than derived from UpperOf, because 0x83, 0xAA, 0xB5, 0xBA and 0xDF have
// no upper partner and would otherwise be missed.
constexpr bool IsLowerLetter(uint8_t b) {
  return (b >= 'a' && b <= 'z') || b == 0x83 || b == 0x9A || b == 0x9C || b == 0x9E || b == 0xAA ||
         b == 0xB5 || b == 0xBA || (b >= 0xDF && b != 0xF7);
}

// A byte counts as upper case exactly when it has a lower-case partner, so caseless bytes are
// never upper.
constexpr bool IsUpperLetter(uint8_t b) { return LowerOf(b) != b; }

// A letter carries kAlpha together with its case bit, so one mask can test several classes at
// once.
enum : uint8_t { kAlpha = 1, kUpper = 2, kLower = 4, kDigit = 8 };

struct Tables {
  std::array<char16_t, 256> Wide{};
  std::array<uint8_t, 256> Upper{};
  std::array<uint8_t, 256> Lower{};
  std::array<uint8_t, 256> Class{};
};

// Evaluated at compile time (kTables is constexpr), so every lookup is a plain array read with no
// startup work.
constexpr Tables MakeTables() {
  Tables t;
  for (int i = 0; i < 256; ++i) {
    const auto b = static_cast<uint8_t>(i);
    t.Wide[i] = ToWide(b);
    t.Upper[i] = UpperOf(b);
    t.Lower[i] = LowerOf(b);
    uint8_t c = 0;
    if (IsUpperLetter(b)) c |= kUpper | kAlpha;
    if (IsLowerLetter(b)) c |= kLower | kAlpha;
    if (b == 0x88) c |= kAlpha;  // modifier letter circumflex: a letter without case
    if (b >= '0' && b <= '9') c |= kDigit;
    t.Class[i] = c;
  }
  return t;
}

constexpr Tables kTables = MakeTables();

// Converting through uint8_t makes bytes 0x80-0xFF index 128-255 even where char is signed.
inline uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// For example, U+00E9 takes the two-byte branch: 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// U+1F600 minus 0x10000 is 0xF600. Its top ten bits 0x3D give 0xD83D, and its low ten bits 0x200
// give 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at s[i], advancing i. An ill-formed sequence gives kInvalid and
// consumes its maximal subpart (at least one byte), as the Unicode standard recommends.
char32_t NextUtf8(std::string_view s, size_t& i) {
  // Lead bytes 0xC0, 0xC1, those above 0xF4 and stray continuation bytes reach the final else and
  // consume one byte.
  const uint8_t b0 = Byte(s[i++]);
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return kInvalid;
  }
  // Only the first continuation byte uses the narrowed range. A bad byte is left unread, so E2 82
  // 41 yields kInvalid for E2 82 and then 'A'.
  for (int k = 0; k < need; ++k) {
    if (i >= s.size()) return kInvalid;
    const uint8_t b = Byte(s[i]);
    if (b < lo || b > hi) return kInvalid;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

// Decodes one code point of UTF-16 at s[i], advancing i; an unpaired surrogate gives kInvalid.
char32_t NextUtf16(std::u16string_view s, size_t& i) {
  const char16_t c = s[i++];
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    const char16_t low = s[i++];
    // 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
  }
  // A low surrogate first, or a high one not followed by a low one, consumes only that unit.
  return kInvalid;
}

// Decodes the whole of s with `next` (NextUtf8 or NextUtf16) and hands each code point
// (kInvalid for an ill-formed sequence) to `put` with the output.
template <class Out, class View, class Put>
Out Transcode(View s, char32_t (*next)(View, size_t&), Put put) {
  Out out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) put(out, next(s, i));
  return out;
}

// Appends the Windows-1252 character of the code point, "?" when there is none.
void AppendAnsi(std::string& out, char32_t cp) {
  char c = '?';
  // On failure TryWideCharToAnsi leaves c untouched, so the '?' set above survives.
  if (cp != kInvalid) TryWideCharToAnsi(cp, c);
  out += c;
}

// The UTF-8 and UTF-16 forms, with U+FFFD for an ill-formed sequence.
void AppendUtf8OrReplacement(std::string& out, char32_t cp) {
  AppendUtf8(out, cp == kInvalid ? 0xFFFD : cp);
}
void AppendUtf16OrReplacement(std::u16string& out, char32_t cp) {
  AppendUtf16(out, cp == kInvalid ? 0xFFFD : cp);
}

// ICU returns a code point that has no simple mapping unchanged.
char32_t SimpleCase(char32_t cp, bool upper) {
  return static_cast<char32_t>(upper ? u_toupper(static_cast<UChar32>(cp)) : u_tolower(static_cast<UChar32>(cp)));
}

std::u16string WideCase(std::u16string_view s, bool upper) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const char32_t cp = NextUtf16(s, i);
    if (cp == kInvalid) {
      // An unpaired surrogate is copied through as its original unit rather than replaced by
      // U+FFFD.
      out += s[start];
    } else {
      AppendUtf16(out, SimpleCase(cp, upper));
    }
  }
  return out;
}

std::string MapBytes(std::string_view s, const std::array<uint8_t, 256>& table) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(table[Byte(c)]);
  return out;
}

}  // namespace

char16_t AnsiCharToWide(char c) { return kTables.Wide[Byte(c)]; }

bool TryWideCharToAnsi(char32_t codePoint, char& out) {
  // Code points 0x00-0x7F and 0xA0-0xFF share the byte value. Others match only if one of the 32
  // entries for 0x80-0x9F holds them.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    out = static_cast<char>(codePoint);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == codePoint) {
      out = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

std::u16string AnsiToWide(std::string_view s) {
  std::u16string out(s.size(), u'\0');
  for (size_t i = 0; i < s.size(); ++i) out[i] = kTables.Wide[Byte(s[i])];
  return out;
}

std::string WideToAnsi(std::u16string_view s) {
  return Transcode<std::string>(s, NextUtf16, AppendAnsi);
}

std::string AnsiToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Every byte has a code point, so this conversion never substitutes anything.
  for (char c : s) AppendUtf8(out, kTables.Wide[Byte(c)]);
  return out;
}

std::string Utf8ToAnsi(std::string_view s) {
  return Transcode<std::string>(s, NextUtf8, AppendAnsi);
}

std::string WideToUtf8(std::u16string_view s) {
  return Transcode<std::string>(s, NextUtf16, AppendUtf8OrReplacement);
}

std::u16string Utf8ToWide(std::string_view s) {
  return Transcode<std::u16string>(s, NextUtf8, AppendUtf16OrReplacement);
}

char AnsiUpperChar(char c) { return static_cast<char>(kTables.Upper[Byte(c)]); }
char AnsiLowerChar(char c) { return static_cast<char>(kTables.Lower[Byte(c)]); }
std::string AnsiUpperCase(std::string_view s) { return MapBytes(s, kTables.Upper); }

bool AnsiSameName(std::string_view a, std::string_view b) {
  // The mapping is byte for byte, so names of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (kTables.Upper[Byte(a[i])] != kTables.Upper[Byte(b[i])]) return false;
  return true;
}
std::string AnsiLowerCase(std::string_view s) { return MapBytes(s, kTables.Lower); }

void AnsiUpperBuff(char* buffer, size_t length) {
  for (size_t i = 0; i < length; ++i) buffer[i] = AnsiUpperChar(buffer[i]);
}

void AnsiLowerBuff(char* buffer, size_t length) {
  for (size_t i = 0; i < length; ++i) buffer[i] = AnsiLowerChar(buffer[i]);
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  // Where char is signed, bytes 0x80-0xFF are negative and fail the range test, so they stay
  // unchanged.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return out;
}

char16_t WideUpperChar(char16_t c) {
  // A surrogate unit is only half a code point, so it is returned as is rather than mapped.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return static_cast<char16_t>(SimpleCase(c, true));
}

char16_t WideLowerChar(char16_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return static_cast<char16_t>(SimpleCase(c, false));
}

std::u16string WideUpperCase(std::u16string_view s) { return WideCase(s, true); }
std::u16string WideLowerCase(std::u16string_view s) { return WideCase(s, false); }

// 0x88 carries kAlpha without a case bit, so it passes IsCharAlpha but neither IsCharUpper nor
// IsCharLower.
bool IsCharAlpha(char c) { return (kTables.Class[Byte(c)] & kAlpha) != 0; }
bool IsCharAlphaNumeric(char c) { return (kTables.Class[Byte(c)] & (kAlpha | kDigit)) != 0; }
bool IsCharUpper(char c) { return (kTables.Class[Byte(c)] & kUpper) != 0; }
bool IsCharLower(char c) { return (kTables.Class[Byte(c)] & kLower) != 0; }
