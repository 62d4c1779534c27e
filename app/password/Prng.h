// TPrng: the universal random number generator of Marsaglia and Zaman (RANMAR), in extended
// precision. It shuffles the codec's alphabets (Codec.h) and is used for nothing else; its
// output is part of the data-file password, so it must never change.
//
// State: a table of 97 reals, each a 24-bit binary fraction; two 1-based table indices (start
// 97 and 33); the carry c with its constants cd and cm (362436, 7654321 and 16777213, each
// divided by 2^24). Every value involved is a multiple of 2^-24, so the arithmetic is exact.
//
// Not thread-safe: one object per user.
#pragma once

#include <array>
#include <cstdint>

class TPrng {
 public:
  // Seeds with ij mod 31329 and kl mod 30082 (C++ remainders, so a negative seed gives a
  // negative remainder), then with their absolute values.
  TPrng(int32_t ij, int32_t kl);

  // The next value, in [0, 1) (0 itself only when the carry equals the drawn difference).
  long double Next();
  // lo + (Next() * (hi - lo + 1)) truncated toward zero: lo..hi.
  // Requires: lo <= hi.
  int32_t RandomInt(int32_t lo, int32_t hi);

 private:
  void Seed(int32_t ij, int32_t kl);

  std::array<long double, 98> FU{};  // FU[1..97]; FU[0] unused
  int FI = 97;
  int FJ = 33;
  long double FC = 0;
};
