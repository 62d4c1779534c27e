/*
 * MD5 reuses all of THash_MD4's buffering, padding, initial words and digest size, and replaces
 * only Transform. Transform runs four rounds of sixteen steps over a copy of the block and adds
 * the result back into the first four digest words. Each step helper updates its first argument,
 * and the callers rotate the roles of a, b, c and d so the same four variables serve every step.
 */
#include "crypto/HashMD5.h"

#include <bit>
#include <cstring>

namespace {

std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_MD5>(std::move(protection));
}

constexpr THashClassInfo kInfo("THash_MD5", &THash_MD4::Class, &Create);

// MD5 of GetTestVector().
constexpr uint8_t kTestVector[16] = {
    0x80, 0x2A, 0x89, 0xF4, 0x76, 0x83, 0x68, 0x84, 0x4C, 0x17, 0x41, 0x1C,
    0xA5, 0x7D, 0x60, 0x55};

// RFC 1321: T[i] = floor(2^32 * |sin(i + 1)|).
constexpr uint32_t kT[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

// FF takes c where b has a bit set and d elsewhere. Each helper adds the message word x and the
// constant t, rotates by S and adds b.
template <int S>
inline void FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a = b + std::rotl(a + (d ^ (b & (c ^ d))) + x + t, S);
}
template <int S>
inline void GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a = b + std::rotl(a + (c ^ (d & (b ^ c))) + x + t, S);
}
template <int S>
inline void HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a = b + std::rotl(a + (b ^ c ^ d) + x + t, S);
}
template <int S>
inline void II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a = b + std::rotl(a + (c ^ (b | ~d)) + x + t, S);
}

}  // namespace

THashClass THash_MD5::Class() { return &kInfo; }
THashClass THash_MD5::ClassType() const { return Class(); }
const void* THash_MD5::TestVector() const { return kTestVector; }

void THash_MD5::Transform(const uint8_t* block) {
  uint32_t x[16];
  std::memcpy(x, block, 64);
  uint32_t a = FDigest[0];
  uint32_t b = FDigest[1];
  uint32_t c = FDigest[2];
  uint32_t d = FDigest[3];

#pragma GCC unroll 4
  // Step k, counting from 0, uses kT[k]. Round one reads the words in order 0 to 15.
  for (int i = 0; i < 16; i += 4) {
    FF<7>(a, b, c, d, x[i], kT[i]);
    FF<12>(d, a, b, c, x[i + 1], kT[i + 1]);
    FF<17>(c, d, a, b, x[i + 2], kT[i + 2]);
    FF<22>(b, c, d, a, x[i + 3], kT[i + 3]);
  }
#pragma GCC unroll 4
  // Step k reads word (5k + 1) mod 16; for k = 16 to 19 that gives words 1, 6, 11, 0.
  for (int i = 16; i < 32; i += 4) {
    GG<5>(a, b, c, d, x[(5 * i + 1) % 16], kT[i]);
    GG<9>(d, a, b, c, x[(5 * i + 6) % 16], kT[i + 1]);
    GG<14>(c, d, a, b, x[(5 * i + 11) % 16], kT[i + 2]);
    GG<20>(b, c, d, a, x[(5 * i + 16) % 16], kT[i + 3]);
  }
#pragma GCC unroll 4
  // Step k reads word (3k + 5) mod 16; for k = 32 to 35 that gives words 5, 8, 11, 14.
  for (int i = 32; i < 48; i += 4) {
    HH<4>(a, b, c, d, x[(3 * i + 5) % 16], kT[i]);
    HH<11>(d, a, b, c, x[(3 * i + 8) % 16], kT[i + 1]);
    HH<16>(c, d, a, b, x[(3 * i + 11) % 16], kT[i + 2]);
    HH<23>(b, c, d, a, x[(3 * i + 14) % 16], kT[i + 3]);
  }
#pragma GCC unroll 4
  // Step k reads word 7k mod 16; for k = 48 to 51 that gives words 0, 7, 14, 5.
  for (int i = 48; i < 64; i += 4) {
    II<6>(a, b, c, d, x[(7 * i) % 16], kT[i]);
    II<10>(d, a, b, c, x[(7 * i + 7) % 16], kT[i + 1]);
    II<15>(c, d, a, b, x[(7 * i + 14) % 16], kT[i + 2]);
    II<21>(b, c, d, a, x[(7 * i + 21) % 16], kT[i + 3]);
  }
  FDigest[0] += a;
  FDigest[1] += b;
  FDigest[2] += c;
  FDigest[3] += d;
}
