/*
 * The keying steps that THash::Init and THash::Done call on a TMAC protection. TMAC XORs a digest
 * of the key into the fresh digest. TMAC_RFC2104 feeds the inner pad at Init and, at Done, hashes
 * the outer pad and inner digest in a second object of the same class. Both skip keying for an
 * empty key.
 */
#include "crypto/HMAC.h"

#include <algorithm>
#include <array>

#include "crypto/Buffers.h"
#include "crypto/Hash.h"

namespace {

constexpr size_t kBlockLength = 64;

void WipeString(std::string& s) {
  if (s.empty()) return;
  // Three passes, 0xAA, 0x55 and then zero, so the buffer ends as all zeros.
  WipeMemory(s.data(), s.size(), 0xAA);
  WipeMemory(s.data(), s.size(), 0x55);
  WipeMemory(s.data(), s.size(), 0x00);
}

}  // namespace

TMAC::TMAC(std::string password, std::shared_ptr<TProtection> protection)
    : TProtection(std::move(protection)), FPassword(std::move(password)) {}

TMAC::~TMAC() { WipeString(FPassword); }

void TMAC::Init(THash& hash) {
  if (FPassword.empty()) return;
  std::string key = hash.ClassType()->CalcString(FPassword, Protection(), fmtCOPY);
  // XORs at most the digest length, and nothing when that size is negative.
  const auto n = static_cast<int32_t>(std::min<size_t>(key.size(), static_cast<size_t>(std::max(hash.DigestKeySize(), 0))));
  XORBuffers(hash.DigestKey(), key.data(), n, hash.DigestKey());
  WipeString(key);
}

void TMAC::Done(THash& hash) {
  if (Protection()) Protection()->CodeBuffer(hash.DigestKey(), hash.DigestKeySize(), paScramble);
}

namespace {

// The 64-byte pad: the key (or the digest of a key longer than a block) XOR c, filled with c.
std::array<uint8_t, kBlockLength> Pad(const THash& hash, const std::string& password, uint8_t c) {
  // Longer keys are hashed with no protection, so building the pad never calls back into this MAC.
  std::string key = password.size() <= kBlockLength
                        ? password
                        : hash.ClassType()->CalcString(password, nullptr, fmtCOPY);
  std::array<uint8_t, kBlockLength> pad;
  pad.fill(c);
  for (size_t i = 0; i < std::min(key.size(), kBlockLength); ++i)
    pad[i] = static_cast<uint8_t>(static_cast<uint8_t>(key[i]) ^ c);
  WipeString(key);
  return pad;
}

}  // namespace

void TMAC_RFC2104::Init(THash& hash) {
  if (FPassword.empty()) return;
  auto pad = Pad(hash, FPassword, 0x36);
  hash.Calc(pad.data(), static_cast<int32_t>(pad.size()));
  WipeMemory(pad.data(), pad.size());
}

void TMAC_RFC2104::Done(THash& hash) {
  if (!FPassword.empty()) {
    auto pad = Pad(hash, FPassword, 0x5C);
    // Created with no protection, so its Done does not call back into this MAC.
    std::unique_ptr<THash> outer = hash.ClassType()->Create();
    outer->Init();
    outer->Calc(pad.data(), static_cast<int32_t>(pad.size()));
    outer->Calc(hash.DigestKey(), hash.DigestKeySize());
    outer->Done();
    std::copy_n(static_cast<const uint8_t*>(outer->DigestKey()),
                std::max(hash.DigestKeySize(), 0), static_cast<uint8_t*>(hash.DigestKey()));
    WipeMemory(pad.data(), pad.size());
  }
  // Afterwards the MAC's own protection, if any, scrambles the final digest.
  TMAC::Done(hash);
}
