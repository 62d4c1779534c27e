// THash_RipeMD256: RIPEMD-256 (Dobbertin, Bosselaers, Preneel), a 32-byte digest.
#pragma once

#include "crypto/HashMD4.h"

// Only the initial words, Transform and the 32-byte digest size differ from THash_MD4; Init, Calc
// and Done are inherited.
class THash_RipeMD256 : public THash_MD4 {
 public:
  using THash_MD4::THash_MD4;
  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;
  int32_t DigestKeySize() const override;

 protected:
  void Transform(const uint8_t* block) override;
  void LoadInitialDigest() override;
};
