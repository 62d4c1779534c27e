/*
 * Produces uniform reals in [0, 1) by subtracting two lagged entries of a 97-entry table and then
 * a separate carry sequence. Seed fills the table from two integers. Next advances both table
 * indices and the carry on every call. RandomInt scales one Next value onto an integer range.
 */
#include "app/password/Prng.h"

#include <cstdlib>

namespace {
constexpr long double kTwoTo24 = 16777216.0L;
constexpr long double kC = 362436.0L / kTwoTo24;
constexpr long double kCD = 7654321.0L / kTwoTo24;
constexpr long double kCM = 16777213.0L / kTwoTo24;
}  // namespace

TPrng::TPrng(int32_t ij, int32_t kl) {
  Seed(ij % 31329, kl % 30082);
}

void TPrng::Seed(int32_t ij, int32_t kl) {
  ij = std::abs(ij);  // 0..31328
  kl = std::abs(kl);  // 0..30081
  // i and j fall in 2..178, k in 1..178 and l in 0..168; for example, ij=0 gives i=j=2.
  int i = (ij / 177) % 177 + 2;
  int j = ij % 177 + 2;
  int k = (kl / 169) % 178 + 1;
  int l = kl % 169;
  for (int entry = 1; entry <= 97; ++entry) {
    long double s = 0;
    long double t = 0.5L;
    for (int bit = 0; bit < 24; ++bit) {
      const int m = ((i * j) % 179 * k) % 179;
      i = j;
      j = k;
      k = m;
      l = (53 * l + 1) % 169;
      if ((l * m) % 64 >= 32) s += t;
      t *= 0.5L;
    }
    FU[entry] = s;
  }
  FI = 97;
  FJ = 33;
  FC = kC;
}

long double TPrng::Next() {
  long double u = FU[FI] - FU[FJ];
  if (u <= 0) u += 1;
  FU[FI] = u;
  if (--FI == 0) FI = 97;
  if (--FJ == 0) FJ = 97;
  FC -= kCD;
  if (FC < 0) FC += kCM;
  u -= FC;
  if (u < 0) u += 1;
  return u;
}

int32_t TPrng::RandomInt(int32_t lo, int32_t hi) {
  const int64_t width = int64_t{hi} - lo + 1;
  // For example, lo=1 and hi=6 give width 6, and Next()=0.5 then yields 1+3=4.
  return static_cast<int32_t>(lo + static_cast<int64_t>(Next() * static_cast<long double>(width)));
}
