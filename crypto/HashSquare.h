// THash_Square: the library's 16-byte hash built on the Square cipher (CipherSquare.h).
//
// State: a u32 count of the bytes fed, a 16-byte block buffer and four u32 digest words
// (the digest is their little-endian bytes). Init loads 0x67452301, 0xEFCDAB89, 0x98BADCFE,
// 0x10325476. Transform(block): the digest's 16 bytes are the Square key; the block is
// enciphered under it; result word i is XORed with word i of the last round key (K8) and with
// byte i of the block buffer (widened) and becomes digest word i. Blocks taken directly from the
// caller's input leave the buffer as it was, so its earlier bytes enter that feed-forward.
// Done appends 0x80, transforms an extra block when more than 8 bytes are then used, writes
// count * 8 (computed in 32 bits) as a 64-bit little-endian number into bytes 8-15 and
// transforms the last block.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/Hash.h"

class THash_Square : public THash {
 public:
  explicit THash_Square(std::shared_ptr<TProtection> protection = nullptr);
  ~THash_Square() override;

  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;
  void Init() override;
  void Calc(const void* buffer, int32_t size) override;
  void Done() override;
  void* DigestKey() override;
  int32_t DigestKeySize() const override;

 private:
  // Requires: block points to 16 readable bytes (any alignment).
  void Transform(const uint8_t* block);

  uint32_t FCount = 0;
  uint8_t FBuffer[16] = {};
  uint32_t FDigest[4] = {};
};
