// Internal to the RIPEMD hash classes: the word orders, rotation amounts, constants and round
// functions of RIPEMD-128/160/256/320 (Dobbertin, Bosselaers, Preneel, "RIPEMD-160: A
// Strengthened Version of RIPEMD"). Not part of the library's interface.
#pragma once

#include <bit>
#include <cstdint>

namespace ripemd {

// Word selection of the left (kRL) and right (kRR) lines, per round.
inline constexpr uint8_t kRL[5][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8},
    {3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12},
    {1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2},
    {4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13}};
inline constexpr uint8_t kRR[5][16] = {
    {5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12},
    {6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2},
    {15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13},
    {8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14},
    {12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11}};
// Rotation amounts.
inline constexpr uint8_t kSL[5][16] = {
    {11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8},
    {7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12},
    {11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5},
    {11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12},
    {9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6}};
inline constexpr uint8_t kSR[5][16] = {
    {8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6},
    {9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11},
    {9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5},
    {15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8},
    {8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11}};

// Left-line constants (all variants) and right-line constants of the 5-round and 4-round
// variants.
inline constexpr uint32_t kKL[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
inline constexpr uint32_t kKR5[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};
inline constexpr uint32_t kKR4[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

// The five boolean functions f1..f5 (index 0..4).
template <int N>
inline uint32_t Fn(uint32_t x, uint32_t y, uint32_t z) {
  if constexpr (N == 0) return x ^ y ^ z;
  else if constexpr (N == 1) return z ^ (x & (y ^ z));
  else if constexpr (N == 2) return (x | ~y) ^ z;
  else if constexpr (N == 3) return y ^ (z & (x ^ y));
  else return x ^ (y | ~z);
}

// One round (16 steps) of a five-register line (RIPEMD-160/320).
template <int Round, int Func>
inline void Round5(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                   const uint32_t* x, const uint8_t (&r)[16], const uint8_t (&s)[16], uint32_t k) {
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    const uint32_t t = std::rotl(a + Fn<Func>(b, c, d) + x[r[j]] + k, s[j]) + e;
    a = e;
    e = d;
    d = std::rotl(c, 10);
    c = b;
    b = t;
  }
}

// One round (16 steps) of a four-register line (RIPEMD-128/256).
template <int Round, int Func>
inline void Round4(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x,
                   const uint8_t (&r)[16], const uint8_t (&s)[16], uint32_t k) {
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    const uint32_t t = std::rotl(a + Fn<Func>(b, c, d) + x[r[j]] + k, s[j]);
    a = d;
    d = c;
    c = b;
    b = t;
  }
}

}  // namespace ripemd
