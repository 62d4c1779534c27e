#include "crypto/CRC.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kCRC32Polynomial = 0xEDB88320u;
constexpr uint16_t kCRC16Polynomial = 0xA001u;

// kCRC32Slices[0] is the byte table; slice k advances a byte k further positions, so eight
// bytes are folded per step (same result as the byte-wise loop).
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCRC32Slices() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCRC32Polynomial : c >> 1;
    t[0][i] = c;
  }
  for (int s = 1; s < 8; ++s)
    for (uint32_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr std::array<uint16_t, 256> MakeCRC16Table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCRC16Polynomial : c >> 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}

constexpr auto kCRC32Slices = MakeCRC32Slices();
// Runs at least this long are folded when the processor multiplies without carries: from here
// on folding takes less time than the tables (bench_hash: 48 bytes in about 0.75 of the tables'
// time, 60 in 0.8, 64 in 0.65, 128 in 0.37; at 32 both take the same).
constexpr size_t kCRC32FoldFrom = 48;
// Runs of whole blocks at least this long are folded on 256-bit registers where the processor
// has them (FoldedWide); shorter ones as FoldedVex folds them (bench_hash, processor time against
// FoldedVex: 256 bytes about the same, 512 in 0.8, a 4096-byte page in 0.5).
constexpr size_t kCRC32WideFrom = 256;
constexpr auto kCRC16Table = MakeCRC16Table();

uint32_t CRC32Slicing(uint32_t crc, const uint8_t* p, size_t size) noexcept {
  const auto& t = kCRC32Slices;
  while (size >= 8) {
    uint32_t lo;
    uint32_t hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= crc;  // little-endian load: byte 0 in the low bits
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define CRC32_CARRYLESS 1

// The CRC of a run of whole 16-byte blocks (size a multiple of 16, at least 16) by folding with
// carry-less multiplication: from 64 bytes on, four 128-bit lanes are folded forward 512 bits at
// a time, then into one lane; the rest is folded into that lane (a shorter run's only one) 128
// bits at a time, and the last 128 bits are reduced to 32 (64-bit fold, 32-bit
// fold, Barrett reduction). The constants are powers of x modulo the polynomial, bit-reflected
// and shifted left by one as the reflected product needs:
//   k1 = x^(4*128+32) mod P, k2 = x^(4*128-32) mod P   (fold by 512 bits)
//   k3 = x^(128+32) mod P,   k4 = x^(128-32) mod P     (fold by 128 bits)
//   k5 = x^64 mod P                                     (64 to 32 bits)
//   p = P (33 bits), u = x^64 div P                      (Barrett)
// Same result as the table loop for every start value and input.
__attribute__((target("pclmul,sse2"), always_inline)) inline __m128i Load128(
    const uint8_t* at) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x folded forward by the distance of the pair k and added to `next`.
__attribute__((target("pclmul,sse2"), always_inline)) inline __m128i Fold128(
    __m128i x, __m128i k, __m128i next) noexcept {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The lane x1 (the fold of everything before p) folded over the remaining whole 16-byte blocks
// (size a multiple of 16, possibly 0), then reduced to the CRC.
__attribute__((target("pclmul,sse2"), always_inline)) inline uint32_t FoldRestAndReduce(
    __m128i x1, const uint8_t* p, size_t size) noexcept {
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
  const __m128i pu = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  while (size >= 16) {
    x1 = Fold128(x1, k3k4, Load128(p));
    p += 16;
    size -= 16;
  }
  // 128 to 64 bits (k4 times the low half, added to the high half), then 64 to 32 (k5).
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x1, 0x01), _mm_srli_si128(x1, 8));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00),
                     _mm_srli_si128(x1, 4));
  // Barrett: the quotient's estimate from u, its product with P, the remainder in bits 32..63.
  const __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), pu, 0x10);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(t, mask32), pu, 0x00), x1);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

// The folding itself, compiled into each instruction encoding below.
__attribute__((target("pclmul,sse2"), always_inline)) inline uint32_t FoldBlocks(
    uint32_t crc, const uint8_t* p, size_t size) noexcept {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  if (size >= 64) {
    __m128i x2 = Load128(p + 16);
    __m128i x3 = Load128(p + 32);
    __m128i x4 = Load128(p + 48);
    p += 64;
    size -= 64;
#pragma GCC unroll 2
    while (size >= 64) {
      x1 = Fold128(x1, k1k2, Load128(p));
      x2 = Fold128(x2, k1k2, Load128(p + 16));
      x3 = Fold128(x3, k1k2, Load128(p + 32));
      x4 = Fold128(x4, k1k2, Load128(p + 48));
      p += 64;
      size -= 64;
    }
    x1 = Fold128(x1, k3k4, x2);
    x1 = Fold128(x1, k3k4, x3);
    x1 = Fold128(x1, k3k4, x4);
  } else {
    // Under four blocks: one lane from the first block on.
    p += 16;
    size -= 16;
  }
  return FoldRestAndReduce(x1, p, size);
}

__attribute__((target("pclmul,sse2"))) uint32_t CRC32Folded(uint32_t crc, const uint8_t* p,
                                                            size_t size) noexcept {
  return FoldBlocks(crc, p, size);
}

// The same instructions in their three-operand (VEX) encoding: no register copies before the
// multiplications and the loads taken into the additions, about a third fewer instructions a
// block.
__attribute__((target("avx,pclmul"))) uint32_t CRC32FoldedVex(uint32_t crc, const uint8_t* p,
                                                              size_t size) noexcept {
  return FoldBlocks(crc, p, size);
}

__attribute__((target("avx2,pclmul,vpclmulqdq"), always_inline)) inline __m256i Load256(
    const uint8_t* at) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2,pclmul,vpclmulqdq"), always_inline)) inline __m256i Fold256(
    __m256i x, __m256i k, __m256i next) noexcept {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)),
      next);
}

// Folding on 256-bit registers (two 128-bit lanes a multiplication): four registers, 128 bytes,
// folded forward 1024 bits at a time; then into one register (256 bits at a time), its two
// lanes into one (128 bits), and the rest as FoldRestAndReduce does. Each lane is folded as
// FoldBlocks folds one, by the constants of its distance (same form as k1..k4):
//   x^(8*128+32) mod P, x^(8*128-32) mod P   (fold by 1024 bits)
//   x^(256+32) mod P,   x^(256-32) mod P     (fold by 256 bits)
// Requires: size a multiple of 16, at least 128.
__attribute__((target("avx2,pclmul,vpclmulqdq"))) uint32_t CRC32FoldedWide(uint32_t crc,
                                                                           const uint8_t* p,
                                                                           size_t size) noexcept {
  const __m256i k1024 =
      _mm256_set_epi64x(0x14a7fe880LL, 0x1e88ef372LL, 0x14a7fe880LL, 0x1e88ef372LL);
  const __m256i k256 =
      _mm256_set_epi64x(0x15a546366LL, 0x0f1da05aaLL, 0x15a546366LL, 0x0f1da05aaLL);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  __m256i y1 =
      _mm256_xor_si256(Load256(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc)));
  __m256i y2 = Load256(p + 32);
  __m256i y3 = Load256(p + 64);
  __m256i y4 = Load256(p + 96);
  p += 128;
  size -= 128;
  while (size >= 128) {
    y1 = Fold256(y1, k1024, Load256(p));
    y2 = Fold256(y2, k1024, Load256(p + 32));
    y3 = Fold256(y3, k1024, Load256(p + 64));
    y4 = Fold256(y4, k1024, Load256(p + 96));
    p += 128;
    size -= 128;
  }
  y1 = Fold256(y1, k256, y2);
  y1 = Fold256(y1, k256, y3);
  y1 = Fold256(y1, k256, y4);
  const __m128i x1 = Fold128(_mm256_castsi256_si128(y1), k3k4, _mm256_extracti128_si256(y1, 1));
  return FoldRestAndReduce(x1, p, size);
}

#endif

// The route the processor allows: folding needs carry-less multiplication, its VEX encoding
// also the AVX state enabled by the system, the 256-bit folding AVX2 and VPCLMULQDQ (read once).
TCRC32Route BestRoute() noexcept {
#ifdef CRC32_CARRYLESS
  if (__builtin_cpu_supports("pclmul") == 0) return TCRC32Route::Tables;
  if (__builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("vpclmulqdq") != 0)
    return TCRC32Route::FoldedWide;
  return __builtin_cpu_supports("avx") != 0 ? TCRC32Route::FoldedVex : TCRC32Route::Folded;
#else
  return TCRC32Route::Tables;
#endif
}

TCRC32Route Route() noexcept {
  static const TCRC32Route route = BestRoute();
  return route;
}

uint32_t CRC32By(TCRC32Route route, uint32_t crc, const uint8_t* p, size_t size) noexcept {
#ifdef CRC32_CARRYLESS
  // Runs of 48 bytes and more by folding (their last 0-15 bytes through the tables), shorter
  // ones through the tables.
  if (size >= kCRC32FoldFrom && route != TCRC32Route::Tables) {
    const size_t whole = size & ~size_t{15};
    if (route == TCRC32Route::FoldedWide)
      crc =
          whole >= kCRC32WideFrom ? CRC32FoldedWide(crc, p, whole) : CRC32FoldedVex(crc, p, whole);
    else
      crc = route == TCRC32Route::FoldedVex ? CRC32FoldedVex(crc, p, whole)
                                            : CRC32Folded(crc, p, whole);
    p += whole;
    size -= whole;
  }
#else
  (void)route;
#endif
  return CRC32Slicing(crc, p, size);
}

}  // namespace

uint32_t CRC32Update(uint32_t start, const void* buffer, size_t size) noexcept {
  if (buffer == nullptr || size == 0) return start;
  return CRC32By(Route(), start, static_cast<const uint8_t*>(buffer), size);
}

bool CRC32RouteAvailable(TCRC32Route route) noexcept {
  switch (route) {
    case TCRC32Route::Tables:
      return true;
    case TCRC32Route::Folded:
      return Route() != TCRC32Route::Tables;
    case TCRC32Route::FoldedVex:
      return Route() == TCRC32Route::FoldedVex || Route() == TCRC32Route::FoldedWide;
    case TCRC32Route::FoldedWide:
      return Route() == TCRC32Route::FoldedWide;
  }
  return false;
}

uint32_t CRC32UpdateBy(TCRC32Route route, uint32_t start, const void* buffer,
                       size_t size) noexcept {
  if (buffer == nullptr || size == 0) return start;
  if (!CRC32RouteAvailable(route)) route = TCRC32Route::Tables;
  return CRC32By(route, start, static_cast<const uint8_t*>(buffer), size);
}

uint32_t CRC32(uint32_t start, const void* buffer, int32_t size) noexcept {
  if (size < 1) return start;
  return CRC32Update(start, buffer, static_cast<size_t>(size));
}

uint16_t CRC16(uint16_t start, const void* buffer, int32_t size) noexcept {
  if (buffer == nullptr || size < 1) return start;
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint16_t crc = start;
  for (int32_t i = 0; i < size; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCRC16Table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

const uint32_t* CRC32Table() noexcept { return kCRC32Slices[0].data(); }
const uint16_t* CRC16Table() noexcept { return kCRC16Table.data(); }
