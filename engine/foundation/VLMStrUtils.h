// Case tables and sort ranks for single-byte text, and wide-string case conversion.
//
// The three 256-byte tables are indexed by byte value and built once, on first use (thread-safe):
//   ToUpperChars  c -> the upper case of c in the fixed Windows-1252 mapping (AnsiUpperChar);
//   ToLowerChars  c -> the lower case of c (AnsiLowerChar);
//   OrderedChars  c -> how many byte values sort below c: the count of b for which the 8-bit
//                 collation (CompareStringA without flags) puts the one-character text c after
//                 the one-character text b. Bytes that compare equal share a rank, so ranks are
//                 not a permutation; the bytes the collation ignores (controls, soft hyphen) rank
//                 0.
// None of them depends on the process locale.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using TVLMCharTable = std::array<uint8_t, 256>;

const TVLMCharTable& ToUpperChars();
const TVLMCharTable& ToLowerChars();
const TVLMCharTable& OrderedChars();

// Convert the zero-terminated text at s in place through ToUpperChars / ToLowerChars; nullptr
// does nothing.
void ToUpperCase(char* s);
void ToLowerCase(char* s);
// The same through the caller's table.
void ChangeCaseCustom(char* s, const TVLMCharTable& Table);

// Copies of w upper- or lower-cased by Unicode simple case mapping.
std::u16string VLMWideUpperCase(std::u16string_view w);
std::u16string VLMWideLowerCase(std::u16string_view w);
