// Text collation: the order of 8-bit and UTF-16 text in comparisons, sorting and B-tree indexes.
//
// Index order and unique-key equality are stored in database files, so the collation is fixed
// forever: it never depends on LANG, LC_ALL, the process locale or the machine.
//
// UTF-16 (CompareStringW, WideCompareStr/Text): the root collator of ICU with pinned attributes:
// tertiary strength (secondary when case is ignored), punctuation and symbols not ignorable
// ("non-ignorable" alternate handling), no French secondary order, no case-first or case level,
// no numeric ordering, normalization check off (the root default).
//
// 8-bit (CompareStringA, AnsiCompareStr/Text): our own weight table over Windows-1252,
// CollationTable.cpp. Each byte maps to 0 to 3 collation elements of three weights; "l·" and
// "L·" (l and the middle dot 0xB7) form one contraction. Two texts are compared on the primary
// weights of all their elements first, then on the secondary weights, then on the tertiary
// weights (a weight of 0 is skipped at its level; the text whose weights run out first is the
// lower). Ignoring case stops after the secondary level. The table was taken once from the
// root collation above and is frozen; a test checks that both collations agree on text that
// Windows-1252 can hold. Its levels:
//   Level 1 (primary: the base character, without case and accents):
//     0        ignorable: the control characters except TAB LF VT FF CR, DEL, the undefined
//              bytes 0x81 0x8D 0x8F 0x90 0x9D and the soft hyphen 0xAD;
//     1-5      TAB, LF, VT, FF, CR;
//     6        space and no-break space;
//     7-72     punctuation and symbols, in this order: _ - – — , ; : ! ¡ ? ¿ . · ' ‘ ’ ‚ ‹ › " “ ” „
//              « » ( ) [ ] { } § ¶ @ * / \ & # % ‰ † ‡ • ` ´ ˜ ^ ¯ ¨ ¸ ˆ ° © ® + ± ÷ × < = > ¬ | ¦ ~;
//     73       the fraction slash (only inside ¼ ½ ¾);
//     74-79    currency signs ¤ ¢ $ £ ¥ €;
//     80-89    digits 0-9 (¹ ² ³ weigh as 1 2 3; ¼ ½ ¾ expand to digit, fraction slash, digit);
//     90-116   letters a-z, with ƒ (96) between f and g; accented letters weigh as their base
//              letter; ª as a, º as o, ð and Ð as d; ß expands to s s, æ to a e, œ to o e,
//              ™ to t m, … to three full stops;
//     117-118  þ Þ, then µ.
//   Level 2 (secondary: accents): 1 none, 2 the first element of æ œ ß ð (variant letter),
//     3 acute, 4 grave, 5 circumflex, 6 caron, 7 ring, 8 diaeresis, 9 tilde, 10 stroke (ø),
//     11 cedilla, 12 the middle dot of l· (an accent there, not punctuation).
//   Level 3 (tertiary: case and form; lower before upper): 1 lower case and caseless, 2 µ,
//     3 lower ligature tail (the second element of æ œ ß), 4 the dots of …, 5 upper case,
//     6 upper W Ð Þ and the first element of Æ Œ, 7 upper ligature tail, 8 superscript digits,
//     9 no-break space, 10 ª º ™, 11 the digits of ¼ ½ ¾.
// So: punctuation < digits < letters; "co-op" < "coop" < "Coop" < "cop"; "a" < "á" < "b";
// "ss" < "ß" < "st"; "10" < "9"; "" < "a" < "ab"; the ignorable characters make no difference
// ("a\x01b" equals "ab").
//
// Results: CompareStringA/W return CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, or 0 when the
// call fails (a length below -1, a null text with a non-zero length, flags other than
// NORM_IGNORECASE and SORT_STRINGSORT, or the UTF-16 collator unavailable). A length of -1 means
// the text ends at its first zero; an explicit length counts every unit, and a zero unit inside
// it is ignorable. The comparison is always the "string sort": SORT_STRINGSORT may be given or
// not, with the same result. The Ansi/Wide helpers return -1, 0 or 1.
// All functions are thread-safe.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint32_t NORM_IGNORECASE = 0x00000001;
constexpr uint32_t SORT_STRINGSORT = 0x00001000;
constexpr int CSTR_LESS_THAN = 1, CSTR_EQUAL = 2, CSTR_GREATER_THAN = 3;

// Requires: s1 and s2 hold at least len1 and len2 units (or are zero-terminated for -1).
int CompareStringA(uint32_t flags, const char* s1, int len1, const char* s2, int len2);
int CompareStringW(uint32_t flags, const char16_t* s1, int len1, const char16_t* s2, int len2);

// 8-bit collation; -1, 0 or 1.
int AnsiCompareStr(std::string_view s1, std::string_view s2);
// Two zero-terminated texts: the order CompareStringA gives them with both lengths -1, as -1,
// 0 or 1, for callers that compare many keys (no argument checks, no result codes).
// Requires: s1 and s2 are not null.
int AnsiCompareTerminated(const char* s1, const char* s2, bool ignoreCase);
int AnsiCompareText(std::string_view s1, std::string_view s2);  // case ignored
bool AnsiSameStr(std::string_view s1, std::string_view s2);
bool AnsiSameText(std::string_view s1, std::string_view s2);

// The order of many 8-bit texts taken apart from their first characters (a sort): a prefix of
// each text, made once, decides most comparisons without the text.
// AnsiPrimaryPrefix packs the primary weights of the first 8 characters of `text` (`length`
// bytes, no terminator looked for) into one value, the first character in the highest byte:
// a character with exactly one collation element and no part in an "l·" contraction gives
// its primary weight (1 to 118); past the end of the text the bytes are 0; from the first
// other character (ignorable, expanding, or an l before a middle dot) on, every byte is
// kAnsiPrefixOpen (0xFF), so such a text is decided only before that character.
// AnsiPrimaryPrefixesDecide: when the two prefixes differ at a byte where neither is
// kAnsiPrefixOpen, the texts differ at the primary level there and Result is -1 or 1, the
// sign of AnsiCompareStr and of AnsiCompareText alike (case is a lower level); otherwise false
// and the texts must be compared in full. An empty text (and a null, sorting first, given as
// one) has the prefix 0.
// Only the first kAnsiPrefixTextBytes bytes of a text are read (the ninth for an l·
// contraction at the eighth): a longer length gives the prefix that kAnsiPrefixTextBytes gives.
constexpr uint8_t kAnsiPrefixOpen = 0xFF;
constexpr size_t kAnsiPrefixTextBytes = 9;
uint64_t AnsiPrimaryPrefix(const char* text, size_t length);
inline bool AnsiPrimaryPrefixesDecide(uint64_t a, uint64_t b, int& Result) {
  const uint64_t difference = a ^ b;
  if (difference == 0) return false;
  const int shift = 56 - (std::countl_zero(difference) & ~7);
  if (((a >> shift) & 0xFF) == kAnsiPrefixOpen || ((b >> shift) & 0xFF) == kAnsiPrefixOpen)
    return false;
  Result = a < b ? -1 : 1;
  return true;
}

// Ordinal byte comparison with a-z folded to A-Z (nothing else folded); -1, 0 or 1.
int CompareText(std::string_view s1, std::string_view s2);
bool SameText(std::string_view s1, std::string_view s2);

// UTF-16 collation; -1, 0 or 1. A failing collator (ICU data missing) raises EConvertError.
int WideCompareStr(std::u16string_view s1, std::u16string_view s2);
int WideCompareText(std::u16string_view s1, std::u16string_view s2);  // case ignored
