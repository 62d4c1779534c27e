// The program's character-substitution codec, which turns the product name into the text that
// the data-file password is the MD5 of (DataFilePassword.h). Used for nothing else.
//
// Alphabets: the source and the target alphabet are two permutations of the base set (A-Z,
// a-z, 0-9, then kBaseSetPunctuation: 82 characters). Both are made by one TPrng seeded with
// kAlphabetSeedIJ and kAlphabetSeedKL: first the source is shuffled, then the target with the
// same generator. A shuffle draws the character at position RandomInt(1, remaining length) of
// what is left, appends it to the new text and removes it, until nothing is left.
//
// Life: the alphabets are built on the first call of CodecAlphabets() (a function-local
// object, so no static initialisation order is involved) and are read-only afterwards. The
// program's entry calls InitCodec() before it creates the main window, so they are built on
// the main thread before any form exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TCodecAlphabets {
  std::string Source;
  std::string Target;
};

// The base set in its fixed order.
std::string CodecBaseSet();
// The two alphabets that a generator with these seeds makes from the base set.
TCodecAlphabets BuildCodecAlphabets(int32_t seedIJ, int32_t seedKL);
// The program's alphabets (seeds from PasswordConstants.h), built once.
const TCodecAlphabets& CodecAlphabets();
// Builds the program's alphabets now, if they are not built yet.
void InitCodec();

// Positions p counted from 1: with k the 1-based position of the character in the source
// alphabet, q = k + p, reduced modulo 82 when it exceeds 82; the output character is the target
// alphabet's character at q, where a q of 0 takes the first one. The result has the input's
// length; the empty text for an empty input and for an input holding any character outside the
// base set.
std::string EncodeText(std::string_view text);
std::string EncodeText(std::string_view text, const TCodecAlphabets& alphabets);
