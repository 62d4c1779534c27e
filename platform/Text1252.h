// Text in the fixed 8-bit code page (Windows-1252), its conversions and its case mapping.
//
// Every 8-bit string of the system (std::string) holds Windows-1252 bytes. Conversions to UTF-16
// and UTF-8 happen only at the edges (widgets, terminal, file paths) and use our own fixed
// 256-entry table, never the process locale:
//   - 0x00-0x7F and 0xA0-0xFF are the code points of the same value;
//   - 0x80-0x9F are the Windows-1252 punctuation and letters (0x80 is U+20AC, 0x8A is U+0160, ...);
//     the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
//     C1 controls of the same value, so that every byte survives a round trip through UTF-16.
// A character that Windows-1252 cannot hold becomes '?' when converting to 8 bits; a surrogate
// pair counts as one character, and so does each ill-formed UTF-8 sequence (its maximal subpart)
// or unpaired surrogate.
//
// Case mapping never depends on the process locale:
//   - 8-bit: fixed tables. Upper-casing maps a-z, à-þ (not ÷), š œ ž ÿ to A-Z, À-Þ (not ×),
//     Š Œ Ž Ÿ; lower-casing is the inverse. ß, µ, ƒ, ª and º have no 8-bit partner and stay.
//     AnsiUpperCase is the "locale" upper-casing of names that the engine compares
//     case-insensitively (table, field, index and database names).
//   - ASCII: UpperCase/LowerCase change only a-z/A-Z (SQL keywords; a Turkish locale cannot
//     turn "insert" into "İNSERT").
//   - UTF-16: Unicode simple case mapping, one code point to one code point (ICU u_toupper /
//     u_tolower); a surrogate pair is mapped as one code point.
//
// Character classes (fixed): IsCharAlpha is true for the Unicode letters of the code page
// (A-Z, a-z, ƒ ˆ Š Œ Ž š œ ž Ÿ ª µ º, À-Ö, Ø-ö, ø-ÿ); IsCharAlphaNumeric adds the digits 0-9;
// IsCharUpper is true for the letters that have a lower-case partner (A-Z, Š Œ Ž Ÿ, À-Þ but ×);
// IsCharLower for the lower-case letters (a-z, ƒ š œ ž ª µ º, ß-ö, ø-ÿ).
#pragma once

#include <string>
#include <string_view>

// The UTF-16 code unit of one Windows-1252 byte.
char16_t AnsiCharToWide(char c);
// The Windows-1252 byte of a code point; false (and `out` unchanged) when the code page cannot
// hold it.
bool TryWideCharToAnsi(char32_t codePoint, char& out);

std::u16string AnsiToWide(std::string_view s);
std::string WideToAnsi(std::u16string_view s);  // unmappable -> '?'
std::string AnsiToUtf8(std::string_view s);
std::string Utf8ToAnsi(std::string_view s);  // unmappable or ill-formed -> '?'
std::string WideToUtf8(std::u16string_view s);  // unpaired surrogate -> U+FFFD
std::u16string Utf8ToWide(std::string_view s);  // ill-formed -> U+FFFD

char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(std::string_view s);
// Whether two names are one under AnsiUpperCase (how the dataset model matches the names of
// fields, indexes and parameters).
bool AnsiSameName(std::string_view a, std::string_view b);
std::string AnsiLowerCase(std::string_view s);
// In place over `length` bytes (the class library's CharUpperBuffA / CharLowerBuffA).
// Requires: buffer holds at least `length` bytes (nullptr allowed when length is 0).
void AnsiUpperBuff(char* buffer, size_t length);
void AnsiLowerBuff(char* buffer, size_t length);

std::string UpperCase(std::string_view s);  // ASCII only
std::string LowerCase(std::string_view s);  // ASCII only

char16_t WideUpperChar(char16_t c);  // a lone surrogate code unit is returned unchanged
char16_t WideLowerChar(char16_t c);
std::u16string WideUpperCase(std::u16string_view s);
std::u16string WideLowerCase(std::u16string_view s);

bool IsCharAlpha(char c);
bool IsCharAlphaNumeric(char c);
bool IsCharUpper(char c);
bool IsCharLower(char c);
