// THash_MD5: MD5 (RFC 1321).
#pragma once

#include "crypto/HashMD4.h"

class THash_MD5 : public THash_MD4 {
 public:
  using THash_MD4::THash_MD4;
  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;

 protected:
  // This is the only algorithmic override; Init, Calc, Done and the 16-byte digest come from
  // THash_MD4.
  void Transform(const uint8_t* block) override;
};
