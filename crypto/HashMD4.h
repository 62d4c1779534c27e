// THash_MD4 (RFC 1320) and the block-hash machinery of the MD4 family.
//
// The family buffers input in 64-byte blocks and runs Transform on each full block (whole blocks
// are taken straight from the caller's buffer, at any alignment). Done pads with 0x80, zeros and
// the 64-bit message length in bits (little-endian here; big-endian for SHA), which needs an
// extra block when fewer than 8 bytes remain after the 0x80.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/Hash.h"

class THash_MD4 : public THash {
 public:
  explicit THash_MD4(std::shared_ptr<TProtection> protection = nullptr);
  ~THash_MD4() override;

  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;
  void Init() override;
  void Calc(const void* buffer, int32_t size) override;
  void Done() override;
  void* DigestKey() override;
  int32_t DigestKeySize() const override;

 protected:
  // Processes one 64-byte block. Requires: block points to 64 readable bytes (any alignment).
  virtual void Transform(const uint8_t* block);
  // Loads the algorithm's initial digest words (here the four MD4 words).
  virtual void LoadInitialDigest();
  // Whether Done writes the bit length big-endian.
  virtual bool BigEndianLength() const { return false; }
  // Turns the final digest words into the digest bytes (little-endian words: nothing to do).
  virtual void FinishDigest() {}

  uint64_t FCount = 0;       // bytes fed since Init
  uint8_t FBuffer[64] = {};  // the partial block
  uint32_t FDigest[10] = {};
};
