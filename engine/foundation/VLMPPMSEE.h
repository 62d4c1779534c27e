// Adaptive probability estimates of the PPM model: the escape estimation (SEE) contexts used in
// contexts reached after an escape, and the tables that pick an estimate.
#pragma once

#include <array>
#include <cstdint>

// One escape-estimation entry: a running sum scaled by 2^Shift; Count counts down the uses until
// the scale grows (Shift stops at 7).
struct TPPMSee2Context {
  uint16_t Summ;
  uint8_t Shift;
  uint8_t Count;

  void Init(uint16_t summ) {
    Summ = summ;
    Shift = 3;
    Count = 3;
  }
  // The escape frequency (1 to 1023) estimated for one use; the estimate leaves the sum.
  uint32_t Mean() {
    const uint32_t mean = static_cast<uint32_t>(Summ >> Shift);
    Summ = static_cast<uint16_t>(Summ - mean);
    const uint32_t escape = mean & 0x3FF;
    return escape != 0 ? escape : 1;
  }
  // A symbol was found after the estimate was used.
  void Update() {
    if (Shift < 7 && --Count == 0) {
      Summ = static_cast<uint16_t>(Summ + Summ);
      Count = static_cast<uint8_t>(3 << Shift++);
    }
  }
  // An escape was coded with `scale` as the total.
  void AddEscape(uint32_t scale) { Summ = static_cast<uint16_t>(Summ + scale); }
};

// Initial escape estimates of binary contexts, by the column of the binary table.
inline constexpr std::array<uint16_t, 16> kPPMInitBinEsc = {
    15581, 7999,  22975, 18675, 24571, 21829, 25553, 23965,
    25761, 23228, 26162, 24657, 26870, 21659, 27594, 15024};

// Initial escape of a context that grows from one symbol, by the binary estimate's top bits.
inline constexpr std::array<uint8_t, 16> kPPMExpEscape = {25, 14, 9, 7, 5, 5, 4, 4,
                                                          4,  3,  3, 3, 2, 2, 2, 2};

// Row of the escape-estimation table for a count of unmasked symbols n + 1.
inline constexpr std::array<uint8_t, 256> kPPMNS2Indx = [] {
  std::array<uint8_t, 256> t{};
  for (int n = 0; n < 256; ++n) {
    if (n < 4)
      t[n] = static_cast<uint8_t>(n);
    else if (n < 12)
      t[n] = static_cast<uint8_t>(4 + (n - 4) / 2);
    else if (n < 44)
      t[n] = static_cast<uint8_t>(8 + (n - 12) / 4);
    else
      t[n] = static_cast<uint8_t>(16 + (n - 44) / 8);
  }
  return t;
}();
static_assert(kPPMNS2Indx[255] == 42);

// Column group of the binary table for a suffix of n + 1 symbols.
inline constexpr std::array<uint8_t, 256> kPPMNS2BSIndx = [] {
  std::array<uint8_t, 256> t{};
  for (int n = 0; n < 256; ++n) t[n] = static_cast<uint8_t>(n < 6 ? 2 * n : n < 50 ? 12 : 14);
  return t;
}();
