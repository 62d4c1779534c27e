// THash_Square against an independent computation of its construction: the Square cipher in
// ECB (its published vectors are checked in test_cipher_vectors.cpp) keyed with the digest,
// the last round key derived here from the key-evolution rule, and the feed-forward of the
// block buffer's first four bytes, including blocks taken directly from the input.
#include <gtest/gtest.h>

#include <cstring>

#include "CipherTestSupport.h"
#include "crypto/CipherSquare.h"
#include "crypto/HashSquare.h"

namespace {

using namespace ciphertest;

uint32_t LE(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The model: a 16-byte digest, a buffer that keeps its earlier bytes.
class TSquareHashModel {
 public:
  Bytes Digest(const Bytes& message, const std::vector<size_t>& splits) {
    uint32_t d[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    uint8_t buffer[16] = {};
    uint32_t count = 0;
    auto transform = [&](const uint8_t* block) {
      uint8_t key[16];
      for (int i = 0; i < 4; ++i) std::memcpy(key + 4 * i, &d[i], 4);
      uint32_t k[4] = {LE(key), LE(key + 4), LE(key + 8), LE(key + 12)};
      for (int t = 1; t <= 8; ++t) {  // K8 by the key-evolution rule
        k[0] ^= ((k[3] >> 8) | (k[3] << 24)) ^ (1u << (t - 1));
        k[1] ^= k[0];
        k[2] ^= k[1];
        k[3] ^= k[2];
      }
      TCipher_Square cipher;
      cipher.SetMode(cmECB);
      cipher.Init(key, 16, nullptr);
      uint8_t out[16];
      std::memcpy(out, block, 16);
      cipher.Encode(out);
      for (int i = 0; i < 4; ++i) d[i] = LE(out + 4 * i) ^ k[i] ^ buffer[i];
    };
    // Feed in the given pieces, each as one Calc call.
    size_t pos = 0;
    for (size_t piece : splits) {
      const uint8_t* p = message.data() + pos;
      size_t n = piece;
      pos += piece;
      size_t used = count % 16;
      count += static_cast<uint32_t>(n);
      if (used != 0) {
        const size_t fill = std::min(n, 16 - used);
        std::memcpy(buffer + used, p, fill);
        p += fill;
        n -= fill;
        if (used + fill < 16) continue;
        transform(buffer);
      }
      for (; n >= 16; n -= 16, p += 16) transform(p);
      if (n != 0) std::memcpy(buffer, p, n);
    }
    size_t used = count % 16;
    buffer[used++] = 0x80;
    if (used > 8) {
      std::memset(buffer + used, 0, 16 - used);
      transform(buffer);
      used = 0;
    }
    std::memset(buffer + used, 0, 16 - used);
    const uint32_t bits = count * 8;
    std::memcpy(buffer + 8, &bits, 4);
    transform(buffer);
    Bytes result(16);
    std::memcpy(result.data(), d, 16);
    return result;
  }
};

Bytes HashPieces(const Bytes& message, const std::vector<size_t>& splits) {
  THash_Square h;
  h.Init();
  size_t pos = 0;
  for (size_t piece : splits) {
    h.Calc(message.data() + pos, static_cast<int32_t>(piece));
    pos += piece;
  }
  h.Done();
  const auto* d = static_cast<const uint8_t*>(h.DigestKey());
  return Bytes(d, d + 16);
}

TEST(HashSquare, PassesItsSelfTestAndIsRegistered) {
  EXPECT_TRUE(THash_Square::Class()->SelfTest());
  EXPECT_EQ(THash_Square::Class()->DigestKeySize(), 16);
  EXPECT_EQ(GetHashClass("Square"), THash_Square::Class());
  EXPECT_EQ(GetHashName(THash_Square::Class()), "Square");
}

TEST(HashSquare, MatchesTheModelForEveryPaddingCase) {
  TSquareHashModel model;
  const Bytes message = RandomBytes(100, 21);
  for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 100}) {
    const Bytes m(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(ToHex(HashPieces(m, {n})), ToHex(model.Digest(m, {n}))) << n;
  }
}

// Whole blocks taken straight from the input use the buffer's earlier bytes in their
// feed-forward, so how the input is split into Calc calls can change the digest; the model
// follows the same rule.
TEST(HashSquare, SplitCallsFollowTheBufferRule) {
  TSquareHashModel model;
  const Bytes message = RandomBytes(70, 22);
  const std::vector<std::vector<size_t>> splits = {{70}, {3, 67}, {16, 16, 38}, {5, 11, 54}, {1, 69}};
  for (const auto& s : splits) EXPECT_EQ(ToHex(HashPieces(message, s)), ToHex(model.Digest(message, s)));
  // Splits at block boundaries after a full buffer agree with one call.
  EXPECT_EQ(HashPieces(message, {16, 54}), HashPieces(message, {70}));
}

}  // namespace
