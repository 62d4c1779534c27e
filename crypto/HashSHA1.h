// THash_SHA1: SHA-1 (FIPS 180-1): THash_SHA with the rotation in the message expansion.
#pragma once

#include "crypto/HashSHA.h"

class THash_SHA1 : public THash_SHA {
 public:
  explicit THash_SHA1(std::shared_ptr<TProtection> protection = nullptr);
  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;
};
