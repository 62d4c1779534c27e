// The constants from which the data-file password is made. The program and the data-file
// builder both take them from here: the delivered data file is keyed with the password they
// give, so changing any of them locks every delivered data file out (a test freezes the
// resulting password).
#pragma once

#include <cstdint>
#include <string_view>

// The product name that the password is made from.
inline constexpr std::string_view kProductName = "Sowbrook";

// The codec's base character set is A-Z, a-z, 0-9 and then these 20 punctuation characters in
// this order (blank first, ASCII only).
inline constexpr std::string_view kBaseSetPunctuation = " !#$%&()*+,-./:;<=>?";
inline constexpr size_t kBaseSetLength = 26 + 26 + 10 + kBaseSetPunctuation.size();
static_assert(kBaseSetPunctuation.size() == 20);
static_assert(kBaseSetLength == 82);

// The two seeds of the generator that shuffles the codec's alphabets.
inline constexpr int32_t kAlphabetSeedIJ = 27183;
inline constexpr int32_t kAlphabetSeedKL = 14142;
