/*
 * Implements MD4 together with the block machinery its subclasses reuse. Calc gathers input into
 * 64-byte blocks, Done pads them and appends the bit count, and both pass each block to the
 * virtual Transform, which folds it into FDigest. Init must precede Calc, and Done follows the
 * last Calc. Subclasses override Transform, LoadInitialDigest, BigEndianLength and FinishDigest
 * and keep the buffering unchanged.
 */
#include "crypto/HashMD4.h"

#include <bit>
#include <cstring>

#include "crypto/Buffers.h"

namespace {

std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_MD4>(std::move(protection));
}

constexpr THashClassInfo kInfo("THash_MD4", &THash::Class, &Create);

// MD4 of GetTestVector().
constexpr uint8_t kTestVector[16] = {
    0xBF, 0x3A, 0x3E, 0xAB, 0x1A, 0xCE, 0x80, 0xE5, 0x2A, 0x2E, 0x8C, 0x37,
    0xFC, 0xDC, 0x8B, 0xD9};

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

}  // namespace

THash_MD4::THash_MD4(std::shared_ptr<TProtection> protection) : THash(std::move(protection)) {}

// Clears the digest and the partial block so the released object holds no hash state.
THash_MD4::~THash_MD4() {
  WipeMemory(FDigest, sizeof FDigest);
  WipeMemory(FBuffer, sizeof FBuffer);
  FCount = 0;
}

THashClass THash_MD4::Class() { return &kInfo; }
THashClass THash_MD4::ClassType() const { return Class(); }
const void* THash_MD4::TestVector() const { return kTestVector; }
void* THash_MD4::DigestKey() { return FDigest; }
int32_t THash_MD4::DigestKeySize() const { return 16; }

void THash_MD4::LoadInitialDigest() {
  FDigest[0] = 0x67452301u;
  FDigest[1] = 0xEFCDAB89u;
  FDigest[2] = 0x98BADCFEu;
  FDigest[3] = 0x10325476u;
}

// Zeroing all ten words first leaves at zero any word that a subclass's LoadInitialDigest does not
// set. The base Init runs last, once the state is ready.
void THash_MD4::Init() {
  FCount = 0;
  std::memset(FBuffer, 0, sizeof FBuffer);
  std::memset(FDigest, 0, sizeof FDigest);
  LoadInitialDigest();
  THash::Init();
}

// FCount % 64 is the number of bytes already waiting in FBuffer. Example: with FCount 60 and size
// 10, four bytes complete the buffer, which is transformed, and the remaining six start a new
// buffer, matching 70 % 64 = 6.
void THash_MD4::Calc(const void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const auto* p = static_cast<const uint8_t*>(buffer);
  auto remaining = static_cast<size_t>(size);
  const auto used = static_cast<size_t>(FCount % 64);
  FCount += remaining;
  if (used != 0) {
    const size_t fill = std::min(remaining, 64 - used);
    std::memcpy(FBuffer + used, p, fill);
    p += fill;
    remaining -= fill;
    if (used + fill < 64) return;
    Transform(FBuffer);
  }
  for (; remaining >= 64; remaining -= 64, p += 64) Transform(p);
  if (remaining != 0) std::memcpy(FBuffer, p, remaining);
}

// Example: with FCount 55 the 0x80 lands at byte 55 and the length fits at 56. With FCount 56 it
// lands at byte 56, used becomes 57 > 56, and a block of padding is transformed before the length
// block.
void THash_MD4::Done() {
  auto used = static_cast<size_t>(FCount % 64);
  FBuffer[used++] = 0x80;
  if (used > 56) {
    std::memset(FBuffer + used, 0, 64 - used);
    Transform(FBuffer);
    used = 0;
  }
  std::memset(FBuffer + used, 0, 56 - used);
  uint64_t bits = FCount * 8;
  if (BigEndianLength()) bits = __builtin_bswap64(bits);
  std::memcpy(FBuffer + 56, &bits, 8);  // little-endian host
  Transform(FBuffer);
  std::memset(FBuffer, 0, sizeof FBuffer);
  FinishDigest();
  THash::Done();
}

void THash_MD4::Transform(const uint8_t* block) {
  uint32_t x[16];
  std::memcpy(x, block, 64);
  uint32_t a = FDigest[0];
  uint32_t b = FDigest[1];
  uint32_t c = FDigest[2];
  uint32_t d = FDigest[3];

  constexpr int s1[4] = {3, 7, 11, 19};
#pragma GCC unroll 16
  for (int i = 0; i < 16; i += 4) {
    a = std::rotl(a + F(b, c, d) + x[i], s1[0]);
    d = std::rotl(d + F(a, b, c) + x[i + 1], s1[1]);
    c = std::rotl(c + F(d, a, b) + x[i + 2], s1[2]);
    b = std::rotl(b + F(c, d, a) + x[i + 3], s1[3]);
  }
  constexpr uint32_t k2 = 0x5A827999u;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    a = std::rotl(a + G(b, c, d) + x[i] + k2, 3);
    d = std::rotl(d + G(a, b, c) + x[i + 4] + k2, 5);
    c = std::rotl(c + G(d, a, b) + x[i + 8] + k2, 9);
    b = std::rotl(b + G(c, d, a) + x[i + 12] + k2, 13);
  }
  constexpr uint32_t k3 = 0x6ED9EBA1u;
  // With the offsets 0, 8, 4, 12 below, this visits the words in the order 0, 8, 4, 12, 2, 10, 6,
  // 14, 1, 9, 5, 13, 3, 11, 7, 15.
  constexpr int order3[4] = {0, 2, 1, 3};
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    const int i = order3[j];
    a = std::rotl(a + H(b, c, d) + x[i] + k3, 3);
    d = std::rotl(d + H(a, b, c) + x[i + 8] + k3, 9);
    c = std::rotl(c + H(d, a, b) + x[i + 4] + k3, 11);
    b = std::rotl(b + H(c, d, a) + x[i + 12] + k3, 15);
  }
  FDigest[0] += a;
  FDigest[1] += b;
  FDigest[2] += c;
  FDigest[3] += d;
}
