// THash_SHA: the Secure Hash Algorithm as first published (FIPS 180, message expansion without
// rotation). It shares the five-word state and padding of the family, with big-endian words:
// input words are read big-endian, the length is written big-endian and the digest bytes are
// the big-endian bytes of the five words.
#pragma once

#include "crypto/HashRipeMD160.h"

class THash_SHA : public THash_RipeMD160 {
 public:
  using THash_RipeMD160::THash_RipeMD160;
  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;

 protected:
  void Transform(const uint8_t* block) override;
  bool BigEndianLength() const override { return true; }
  void FinishDigest() override;

  uint32_t FRotate = 0;  // 1 selects the SHA-1 message expansion (rotation by one)
};
